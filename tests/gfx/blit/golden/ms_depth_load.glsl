#version 310 es
#extension GL_OES_sample_variables : enable
#extension GL_QOR_integer_fragment_position : enable
#pragma disable_alpha_to_coverage
layout(early_fragment_tests) in;
precision highp int;
precision highp float;
in vec2 texcoord;
layout(binding = 0) uniform highp sampler2DMS uniform_sampler;

void main()
{
   {
	    gl_FragDepth = texelFetch(uniform_sampler, ivec2(floor(texcoord)), gl_SampleID).x;
   }
}