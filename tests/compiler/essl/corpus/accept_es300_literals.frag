#version 300 es
precision highp float;
precision highp int;
out vec4 colour;
uniform uint mask;

void main()
{
    // Every literal form, with suffixes, at the limits of 32 bits.
    uint a = 0xFFFFFFFFu & 4294967295u;
    uint b = 037777777777u ^ 0x1Fu;
    int c = 017 + 0x7fffffff - 2147483647;
    int d = 00 + 0 + 0x0 + (8u == 8u ? 1 : 0);
    float e = 1.5f + .5 + 5. + 1e-3 + 2E+2F;
    float f = 0.1 * 1.0000000596046447755 + 1e-50 + 3.40282347e+38 * 0.0;
    float g = 12345678901234567890123456789012345678.0e-37;
    colour = vec4(float(a & mask), float(b), float(c + d), e + f + g);
}
