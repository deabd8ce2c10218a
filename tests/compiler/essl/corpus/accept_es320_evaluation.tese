#version 320 es
layout(triangles, equal_spacing, ccw) in;

in vec4 patch_colour[];
out vec4 colour;

void main()
{
    vec3 t = gl_TessCoord;
    colour = patch_colour[0] * t.x + patch_colour[1] * t.y + patch_colour[2] * t.z;
    gl_Position = gl_in[0].gl_Position * t.x + gl_in[1].gl_Position * t.y + gl_in[2].gl_Position * t.z;
}
