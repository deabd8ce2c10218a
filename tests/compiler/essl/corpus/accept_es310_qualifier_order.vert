#version 310 es
highp const float x = 1.0;
out highp centroid vec4 v;
void main()
{
    v = vec4(x);
    gl_Position = v;
}
