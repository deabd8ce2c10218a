#version 310 es
#extension GL_OES_shader_multisample_interpolation : enable
#extension GL_QOR_integer_fragment_position : enable
#pragma disable_alpha_to_coverage
layout(early_fragment_tests) in;
precision highp int;
precision highp float;
layout(binding = 0) uniform highp sampler2D tex;
in vec4 texcoord;
layout(location = 0) out highp vec4 fragColor;

void main()
{
	fragColor = texture(tex, texcoord.xy);
}