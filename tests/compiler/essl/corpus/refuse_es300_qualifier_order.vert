#version 300 es
highp const float x = 1.0;
void main()
{
    gl_Position = vec4(x);
}
