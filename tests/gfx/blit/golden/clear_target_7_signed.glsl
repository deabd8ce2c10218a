#version 310 es
#extension GL_QOR_increased_rt : enable
precision highp int;
precision highp float;

layout( binding=0, std140 ) uniform clear_colors {
ivec4 clear_color_7;
};
layout(location = 7) out ivec4 fragColor7;
void main()
{
	fragColor7 = clear_color_7;
}
