#version 310 es
#extension GL_OES_shader_multisample_interpolation : enable
#extension GL_QOR_integer_fragment_position : enable
#pragma disable_alpha_to_coverage
layout(early_fragment_tests) in;
precision highp int;
precision highp float;
layout(rgba32f, location = 0, binding = 0) uniform highp readonly image2D src_image;
in vec2 texcoord;
layout(location = 0) out vec4 fragColor;
void main()
{
   fragColor = imageLoad(src_image, ivec2(texcoord));
}