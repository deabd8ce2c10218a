precision mediump float;

void main()
{
    float a = 1.0;
    goto done;
    gl_FragColor = vec4(a);
}
