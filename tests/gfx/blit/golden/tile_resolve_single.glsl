#version 310 es
#extension GL_QOR_shader_framebuffer_fetch_raw_explicit : enable
#extension GL_QOR_increased_rt : enable
precision highp float;
precision highp int;
layout(location = 0) out vec4 color0;
#define R0(i) color0 += tileBufferReadRGBA16QOR(0, i)
layout(location = 1) out vec4 color1;
#define R1(i) color1 += tileBufferReadRGBA32QOR(1, i)
void main()
{
color0 = vec4(0);
R0(0);
color0 *= 1.000000;
color1 = vec4(0);
R1(0);
color1 *= 1.000000;
}
