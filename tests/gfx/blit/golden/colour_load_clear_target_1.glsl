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
layout(location = 0) out uvec4 fragColor0;
layout(binding = 0) uniform highp usampler2D sampler0;
layout(location = 1) out vec4 fragColor1;
layout(binding = 1) uniform highp sampler2D sampler1;
layout(location = 3) out ivec4 fragColor3;
layout(binding = 3) uniform highp isampler2D sampler3;
layout(binding = 0, std140) uniform clear {
	uvec4 clear_color0;
	vec4 clear_color1;
	vec4 clear_color2;
	ivec4 clear_color3;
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
	{
		fragColor0 = textureLod( sampler0, tex_coord,0.0);
	}
	if ((gl_FragPositionQOR.x >= render_area_min_x) &&
	    (gl_FragPositionQOR.x <= render_area_max_x) &&
	    (gl_FragPositionQOR.y >= render_area_min_y) &&
	    (gl_FragPositionQOR.y <= render_area_max_y))
	{
		fragColor1 = clear_color1;
	}
	else
	{
		fragColor1 = textureLod( sampler1, tex_coord,0.0);
	}
	{
		fragColor3 = textureLod( sampler3, tex_coord,0.0);
	}
}
