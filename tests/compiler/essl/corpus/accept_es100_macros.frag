// Object-like and function-like macros, nested invocations, conditionals.
precision mediump float;
#define SCALE 0.5
#define HALF(x) ((x) * SCALE)
#define MAX3(a, b, c) max(max(a, b), c)
#define MIX(a, b) mix(a, b, SCALE)
#define CALL(f, x) f(x)
#define IDENTITY(x) x
#define EMPTY
#if defined(GL_ES) && GL_ES == 1 && (2 + 3 * 4) == 14
#define COLOR vec4(1.0, 0.0, 0.0, 1.0)
#elif 1
#define COLOR vec4(0.0)
#else
#error unreachable
#endif
#ifdef NOT_DEFINED
this is skipped #if 1/0
#else
#define FINAL(c) IDENTITY(c) EMPTY
#endif
#undef EMPTY
#define EMPTY
uniform vec4 tint;
varying vec2 uv;

void main()
{
    float h = HALF(uv.x + uv.y);
    float m = MAX3(HALF(uv.x),
                   HALF(uv.y),
                   h);
    vec4 c = MIX(COLOR, tint) * CALL(IDENTITY, m);
    gl_FragColor = FINAL(c) EMPTY;
}
