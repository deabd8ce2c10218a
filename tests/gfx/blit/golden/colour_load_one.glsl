#version 310 es
#extension GL_QOR_increased_rt : enable
#extension GL_OES_sample_variables : enable
#extension GL_OES_shader_multisample_interpolation : enable
#extension GL_QOR_integer_fragment_position : enable
#pragma disable_alpha_to_coverage
layout(early_fragment_tests) in;
precision highp int;
precision highp float;
sample in vec2 tex_coord;
layout(location = 0) out vec4 fragColor0;
layout(binding = 0) uniform highp sampler2D sampler0;
void main()
{
	{
		fragColor0 = textureLod( sampler0, tex_coord,0.0);
	}
}
