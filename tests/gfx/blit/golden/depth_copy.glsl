#version 310 es
#extension GL_QOR_framebuffer_write : enable
#extension GL_OES_shader_multisample_interpolation : enable
#extension GL_QOR_integer_fragment_position : enable
#pragma disable_alpha_to_coverage
layout(early_fragment_tests) in;
precision highp int;
precision highp float;
in vec2 texcoord;
layout(binding = 0) uniform highp sampler2D depth_sampler;
void main()
{
gl_FragDepth = texture(depth_sampler, texcoord).x;
}
