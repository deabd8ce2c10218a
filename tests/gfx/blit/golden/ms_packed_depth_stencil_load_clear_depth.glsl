#version 310 es
#extension GL_OES_sample_variables : enable
#extension GL_QOR_framebuffer_write : enable
#extension GL_QOR_integer_fragment_position : enable
#pragma disable_alpha_to_coverage
layout(early_fragment_tests) in;
precision highp int;
precision highp float;
in vec2 texcoord;
layout(binding = 0) uniform highp sampler2DMS uniform_sampler;
layout(binding = 0, std140) uniform clear {
	int render_area_min_x;
	int render_area_min_y;
	int render_area_max_x;
	int render_area_max_y;
	float clear_depth;
	int clear_stencil;
};

void main()
{
	{
		vec4 v = texelFetch(uniform_sampler, ivec2(floor(texcoord)), gl_SampleID).rgba;
		gl_FragDepth = v.r * 255.0 / 16777216.0 + v.g * 255.0 / 65536.0 + v.b * 0.99609381;
		gl_FragStencil = int(v.a * 255.0 + 0.5);
	}

	if ((gl_FragPositionQOR.x >= render_area_min_x) &&
	    (gl_FragPositionQOR.x <= render_area_max_x) &&
	    (gl_FragPositionQOR.y >= render_area_min_y) &&
	    (gl_FragPositionQOR.y <= render_area_max_y))
	{
		gl_FragDepth = clear_depth;
	}
}