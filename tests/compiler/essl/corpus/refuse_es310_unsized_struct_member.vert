#version 310 es

struct Samples {
    float values[];
};

void main()
{
    gl_Position = vec4(0.0);
}
