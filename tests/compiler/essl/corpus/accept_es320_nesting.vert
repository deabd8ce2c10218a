#version 320 es
in vec4 position;

void main()
{
    float a = 1.0;
    a = a = 2.0;
    a = (((((((((((a + 1.0))))))))))) * 2.0;
    {{{{{{{{ a += 1.0; }}}}}}}}
    if (a > 0.0) if (a > 1.0) a = 1.0; else a = 0.0;
    gl_Position = position * a;
}
