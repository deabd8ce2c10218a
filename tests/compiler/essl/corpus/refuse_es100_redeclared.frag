precision mediump float;

float level, level;

void main()
{
    gl_FragColor = vec4(level);
}
