#version 300 es
in vec4 position;

void main()
{
    float x = 1.0;
    {
        float x = 2.0;
        x += 1.0;
    }
    for (int i = 0; i < 2; i++) {
        float y = x;
        x = y;
    }
    for (int i = 0; i < 2; i++)
        x += 1.0;
    if (x > 1.0) {
        float z = x;
        x = z;
    } else {
        float z = -x;
        x = z;
    }
    gl_Position = position * x;
}
