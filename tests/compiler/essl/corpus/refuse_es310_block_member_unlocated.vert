#version 310 es
#extension GL_OES_shader_io_blocks : require
out Block {
    layout(location = 0) vec4 a;
    vec4 b;
} blk;
void main()
{
    blk.b = vec4(0.0);
    gl_Position = vec4(0.0);
}
