precision mediump float;
uniform int mode;

void main()
{
    // switch is reserved in ESSL 1.00.
    switch (mode) {
    default:
        break;
    }
    gl_FragColor = vec4(1.0);
}
