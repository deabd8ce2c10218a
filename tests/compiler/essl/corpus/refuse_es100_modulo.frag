precision mediump float;
uniform int mode;

void main()
{
    // '%' is a reserved operator in ESSL 1.00.
    int m = mode % 2;
    gl_FragColor = vec4(float(m));
}
