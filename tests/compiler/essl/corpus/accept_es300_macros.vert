#version 300 es
// Macro-heavy vertex shader: rescanning, hide sets, #if arithmetic, #line.
#define PASTE_ARGS(a, b) a b
#define TWICE(x) (x) + (x)
#define QUAD(x) TWICE(TWICE(x))
#define SELF SELF
#define LEFT RIGHT
#define RIGHT LEFT
#define APPLY(m, v) m(v)
#define COUNT (1 << 3)
#if (COUNT >> 1) != 4 || -2147483647 - 1 >= 0 || (0xFFFFFFFF >> 31) != -1
#error arithmetic
#endif
#if __VERSION__ == 300 && defined GL_ES
#define LOCATION 1
#endif
layout(location = 0) in vec4 position;
layout(location = LOCATION) in vec4 normal;
uniform mat4 transforms[COUNT];
out vec4 shade;
#line 100
void main()
{
    int SELF = 1;
    int LEFT = 2, RIGHT = 3;
    float q = float(QUAD(SELF) + APPLY(TWICE, RIGHT));
    PASTE_ARGS(vec4, p) = transforms[COUNT - 1] * position;
    shade = normal * q;
    gl_Position = p;
}
