#version 320 es
precision mediump float;

struct Light {
    vec3 direction;
    float strength[2];
};

uniform Light light;
in vec3 normal;
out vec4 colour;

void main()
{
    vec4 c = vec4(0.0);
    c.yx = light.direction.st;
    c.b += light.strength[1] * float(light.strength.length());
    c.a = max(dot(normal, light.direction), 0.0);
    colour = c.rgba;
}
