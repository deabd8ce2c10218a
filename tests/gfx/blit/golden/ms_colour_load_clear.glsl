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
layout(location = 0) out ivec4 fragColor0;
layout(binding = 0) uniform highp isampler2DMS sampler0;
layout(location = 2) out vec4 fragColor2;
layout(binding = 2) uniform highp sampler2DMS sampler2;
layout(binding = 0, std140) uniform clear {
	ivec4 clear_color0;
	vec4 clear_color1;
	vec4 clear_color2;
	vec4 clear_color3;
	vec4 clear_color4;
	vec4 clear_color5;
	vec4 clear_color6;
	vec4 clear_color7;
	int render_area_min_x;
	int render_area_min_y;
	int render_area_max_x;
	int render_area_max_y;
};
void main()
{
	vec2 iao_coords = interpolateAtOffset(tex_coord, vec2(0.0));
	ivec2 tex_coord_2dms = ivec2(iao_coords);
	if ((gl_FragPositionQOR.x >= render_area_min_x) &&
	    (gl_FragPositionQOR.x <= render_area_max_x) &&
	    (gl_FragPositionQOR.y >= render_area_min_y) &&
	    (gl_FragPositionQOR.y <= render_area_max_y))
	{
		fragColor0 = clear_color0;
	}
	else
	{
		fragColor0 = texelFetch(sampler0, tex_coord_2dms, gl_SampleID);
	}
	{
		fragColor2 = texelFetch(sampler2, tex_coord_2dms, gl_SampleID);
	}
}
