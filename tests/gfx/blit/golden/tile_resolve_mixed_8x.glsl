#version 310 es
#extension GL_QOR_shader_framebuffer_fetch_raw_explicit : enable
#extension GL_QOR_increased_rt : enable
precision highp float;
precision highp int;
layout(location = 0) out vec4 color0;
#define R0(i) color0 += tileBufferReadRGBA32QOR(0, i)
layout(location = 2) out vec3 color2;
#define R2(i) color2 += tileBufferReadRG11B10QOR(2, i)
layout(location = 5) out vec3 color5;
#define R5(i) color5 += tileBufferReadRGB9E5QOR(5, i)
void main()
{
color0 = vec4(0);
R0(0);R0(1);R0(2);R0(3);R0(4);R0(5);R0(6);R0(7);
color0 *= 0.125000;
color2 = vec3(0);
R2(0);R2(1);R2(2);R2(3);R2(4);R2(5);R2(6);R2(7);
color2 *= 0.125000;
color5 = vec3(0);
R5(0);R5(1);R5(2);R5(3);R5(4);R5(5);R5(6);R5(7);
color5 *= 0.125000;
}
