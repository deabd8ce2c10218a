attribute vec4 position;
uniform mat4 transform;
uniform float scale;
varying vec3 shade;

void main()
{
    vec3 v = position.xyz * scale;
    mat2 m = mat2(position);
    vec2 w = m * v.zx + 2.0 * v.yy;
    bool near = v.z < 1.0 && !(w.x == w.y);
    shade = near ? v.bgr : vec3(w, 1.0);
    gl_Position = transform * vec4(v, 1.0);
}
