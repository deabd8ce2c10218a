#version 310 es
#extension GL_QOR_shader_framebuffer_fetch_raw_explicit : enable
#extension GL_QOR_increased_rt : enable
precision highp float;
precision highp int;
layout(location = 0) out uvec4 color0;
layout(location = 1) out uvec4 color1;
mediump uvec4 C(vec4 x) {
     return 64u * uvec4(round(clamp(x, vec4(0), vec4(1)) * 1023.0)); }
void main()
{
	color0 = C(tileBufferReadRGBA16QOR(0, 0));
	color1 = C(tileBufferReadRGBA16QOR(1, 0));
}
