#version 310 es
#extension GL_OES_shader_multisample_interpolation : enable
#extension GL_QOR_framebuffer_write : enable
#extension GL_QOR_integer_fragment_position : enable
#pragma disable_alpha_to_coverage
layout(early_fragment_tests) in;
precision highp int;
precision highp float;
in vec2 texcoord;
layout(rgba8i, location = 0, binding = 0) uniform highp readonly iimage2D uniform_image;
void main()
{
	gl_FragStencil = imageLoad(uniform_image, ivec2(texcoord)).x;
}