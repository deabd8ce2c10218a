#version 320 es

struct Pair {
    int first;
    float second;
};

void main()
{
    Pair p = Pair(1.0, 2);
    gl_Position = vec4(p.second);
}
