#version 320 es
layout(vertices = 3) out;

in vec4 colour[];
out vec4 patch_colour[];
patch out float level;

void main()
{
    gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;
    patch_colour[gl_InvocationID] = colour[gl_InvocationID];
    barrier();
    if (gl_InvocationID == 0) {
        gl_TessLevelOuter[0] = 2.0;
        gl_TessLevelOuter[1] = 2.0;
        gl_TessLevelOuter[2] = 2.0;
        gl_TessLevelInner[0] = 3.0;
        level = 1.0;
    }
}
