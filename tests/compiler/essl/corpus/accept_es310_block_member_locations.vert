#version 310 es
#extension GL_OES_shader_io_blocks : require
layout(location = 3) out Block {
    vec4 a;
    mat4 b;
    layout(location = 9) vec4 c;
} blk;
void main()
{
    blk.a = vec4(0.0);
    blk.b = mat4(1.0);
    blk.c = vec4(1.0);
    gl_Position = vec4(0.0);
}
