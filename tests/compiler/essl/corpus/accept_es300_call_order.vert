#version 300 es
float g(float x) { return x * 2.0; }
float f(float x) { return g(x) + 1.0; }
float h();
float h() { return f(0.5); }
void main()
{
    gl_Position = vec4(f(1.0), g(2.0), h(), 1.0);
}
