#version 300 es
float g(float x);
float f(float x) { return g(x) + 1.0; }
float g(float x) { return x > 0.0 ? f(x - 1.0) : 0.0; }
void main()
{
    gl_Position = vec4(f(3.0));
}
