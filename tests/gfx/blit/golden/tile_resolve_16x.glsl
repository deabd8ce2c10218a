#version 310 es
#extension GL_QOR_shader_framebuffer_fetch_raw_explicit : enable
#extension GL_QOR_increased_rt : enable
precision highp float;
precision highp int;
layout(location = 0) out vec3 color0;
#define R0(i) color0 += tileBufferReadRG11B10QOR(0, i)
void main()
{
color0 = vec3(0);
R0(0);R0(1);R0(2);R0(3);R0(4);R0(5);R0(6);R0(7);R0(8);R0(9);R0(10);R0(11);R0(12);R0(13);R0(14);R0(15);
color0 *= 0.062500;
}
