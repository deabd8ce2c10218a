#version 320 es
layout(quads, fractional_odd_spacing, cw, point_mode) in;
patch in vec4 centre;
void main()
{
    gl_Position = centre + vec4(gl_TessCoord, 1.0);
}
