#version 300 es
// Words that ESSL 3.00 makes keywords, operators it no longer reserves, and
// words it gives back as names.
in vec4 position;
flat out uint selected;
uniform int mode;

int packed(int value)
{
    int buffer = value % 3;
    buffer <<= 1;
    buffer >>= 1;
    buffer |= 1;
    buffer &= 7;
    buffer ^= 2;
    buffer %= 5;
    return ~buffer;
}

void main()
{
    uint u = 0u;
    switch (mode) {
    case 0:
        u = 1u;
        break;
    default:
        u = uint(packed(mode));
        break;
    }
    selected = u;
    mat2x3 m = mat2x3(1.0);
    gl_Position = position + vec4(m[0], 0.0);
}
