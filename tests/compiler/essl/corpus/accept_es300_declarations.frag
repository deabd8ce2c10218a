#version 300 es
precision mediump float;
precision lowp sampler2D;

struct Ray {
    vec3 origin;
    vec3 direction[2];
};

layout(std140) uniform Scene {
    Ray ray;
    vec4 tint;
} scene;

uniform Camera {
    mat4 view;
    float fov;
};

uniform sampler2D image;
in vec2 coordinate;
out vec4 colour;

vec4 sample_at(vec2, float);
vec4 sample_at(vec2 at, float bias)
{
    return texture(image, at, bias);
}

void main()
{
    float weights[3] = float[3](0.25, 0.5, 0.25);
    colour = sample_at(coordinate, fov) * scene.tint * weights[1] + vec4(scene.ray.direction[1], 0.0);
}
