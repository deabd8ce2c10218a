#version 310 es
#extension GL_OES_shader_multisample_interpolation : enable
#extension GL_QOR_explicit_memory_access : require
#extension GL_QOR_integer_fragment_position : enable
#pragma disable_alpha_to_coverage
layout(early_fragment_tests) in;
precision highp int;
precision highp float;
layout(binding = 0) uniform highp sampler2D default_sampler;
layout(std140, binding = 1) uniform default_uniform_block 
{
  uint store_descriptor;
  uint load_descriptor;
}; 
in vec4 texcoord;
layout(location = 0) out highp vec4 fragColor;

void main()
{
  highp vec4 s = texture(default_sampler, texcoord.xy);
  fragColor = storeLoadConvertQOR(store_descriptor, load_descriptor, s);
}