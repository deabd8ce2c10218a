#version 310 es
#extension GL_QOR_increased_rt : enable
precision highp int;
precision highp float;

layout( binding=0, std140 ) uniform clear_colors {
vec4 clear_color_0;
uvec4 clear_color_2;
};
layout(location = 0) out vec4 fragColor0;
layout(location = 2) out uvec4 fragColor2;
void main()
{
	fragColor0 = clear_color_0;
	fragColor2 = clear_color_2;
}
