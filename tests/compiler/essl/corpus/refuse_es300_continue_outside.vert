#version 300 es
in vec4 position;

void main()
{
    int i = 0;
    switch (i) {
    case 0:
        continue;
    }
    gl_Position = position;
}
