attribute vec4 position;

void main()
{
    // No unsigned literals in ESSL 1.00: 1u is 1 and then u.
    int n = 1u;
    gl_Position = position * float(n);
}
