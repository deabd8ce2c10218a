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
layout(binding = 0) uniform highp sampler2DMS sampler0;
void main()
{
	vec2 iao_coords = interpolateAtOffset(tex_coord, vec2(0.0));
	ivec2 tex_coord_2dms = ivec2(iao_coords);
	fragColor0 = texelFetch(sampler0, tex_coord_2dms, 0);
	fragColor0 += texelFetch(sampler0, tex_coord_2dms, 1);
	fragColor0 += texelFetch(sampler0, tex_coord_2dms, 2);
	fragColor0 += texelFetch(sampler0, tex_coord_2dms, 3);
	fragColor0 = fragColor0 / 4.000000;
}
