#version 300 es
layout(std140, row_major) uniform;
layout(location = 0) in vec4 position;
layout(location = 1) in mediump vec2 coord;
layout(std140, column_major) uniform Transform {
    mat4 model;
    highp mat4 view;
};
uniform Extra {
    mat3 normal;
} extra;
flat out int index;
centroid out mediump vec2 texcoord;
invariant gl_Position;
void main()
{
    index = gl_VertexID;
    texcoord = coord;
    gl_Position = view * model * position + vec4(extra.normal[0], 0.0);
}
