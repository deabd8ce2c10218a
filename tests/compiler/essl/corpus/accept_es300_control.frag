#version 300 es
precision highp float;
uniform int selector;
out vec4 result;

void main()
{
    float value = 0.0;
    switch (selector) {
    case 0:
        value = 1.0;
        break;
    case 1:
    case 2: {
        value = 2.0;
        break;
    }
    default:
        value = 3.0;
    }
    int i = 0;
    do {
        i++;
    } while (i < 4);
    while (i > 0) {
        if (i == 2)
            break;
        i--;
    }
    for (;;) {
        value *= 0.5;
        if (value < 0.1)
            break;
    }
    for (int k = 0; k < 2; ++k)
        ;
    if (value < 0.0)
        discard;
    result = vec4(value);
}
