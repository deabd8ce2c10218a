precision highp float;
precision mediump int;

struct Light {
    vec3 direction;
    float strength;
};

attribute vec4 position;
attribute vec3 normal;
uniform Light light;
uniform mat4 transform;
varying float shade;
invariant shade;
invariant gl_Position;

float lit(vec3, float);
float lit(vec3 n, float s)
{
    return max(dot(n, light.direction), 0.0) * s;
}

void main()
{
    float a = 1.0, b, c[2];
    b = a;
    c[0] = b;
    c[1] = lit(normal, light.strength);
    shade = c[0] * c[1];
    gl_Position = transform * position;
}
