#version 310 es
#extension GL_QOR_shader_framebuffer_fetch_raw_explicit : enable
#extension GL_QOR_increased_rt : enable
precision highp float;
precision highp int;
layout(location = 0) out vec4 color0;
#define R0(i) color0 += tileBufferReadRGBA16QOR(0, i)
void main()
{
color0 = vec4(0);
R0(0);R0(1);R0(2);R0(3);
color0 *= 0.250000;
}
