precision mediump float;

struct Light {
    vec3 direction;
    float strength;
};

uniform Light lights[4];
uniform sampler2D image;
varying vec2 texture_coordinate;

float shade(vec3 normal, Light light)
{
    return max(dot(normal, light.direction), 0.0) * light.strength;
}

void main()
{
    float total = 0.0;
    for (int i = 0; i < 4; i++) {
        if (lights[i].strength <= 0.0)
            continue;
        else if (total > 1.0)
            break;
        total += shade(vec3(0.0, 0.0, 1.0), lights[i]);
    }
    gl_FragColor = texture2D(image, texture_coordinate) * total;
}
