precision mediump float;
invariant varying vec4 v;
uniform lowp sampler2D s;
const highp float k = 1.0;
struct Light {
    mediump vec3 colour;
    float strength;
};
uniform Light light;
void main()
{
    gl_FragColor = texture2D(s, v.xy) * k * vec4(light.colour * light.strength, 1.0);
}
