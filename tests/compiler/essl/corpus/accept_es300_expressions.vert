#version 300 es
in vec4 position;
in float weight;
out vec4 colour;
uniform int mode;

float table[3] = float[3](0.25, 0.5, 0.75);

int pick(int a, int b, int c)
{
    return a > b ? a > c ? a : c : b > c ? b : c;
}

void main()
{
    float w = weight;
    w += table[1] * -w;
    w = w - w - 1.0;
    int n = pick(1, 2, 3) + table.length();
    n <<= 1;
    n = (n & 7) | (n ^ 2);
    uint u = 3u;
    u = ~u % 5u;
    bool b = !(n < 2) && (w >= 0.0 || n != 4) ^^ true;
    float f = b ? float[](1.0, 2.0)[1] : vec2(w).y;
    colour = vec4(f, float(n), float(u), 1.0);
    gl_Position = position;
}
