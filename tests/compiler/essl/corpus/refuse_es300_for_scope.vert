#version 300 es
in vec4 position;

void main()
{
    float sum = 0.0;
    for (int i = 0; i < 4; i++)
        sum += 1.0;
    sum += float(i);
    gl_Position = position * sum;
}
