#version 310 es
#extension GL_EXT_YUV_target : enable
precision highp int;
precision highp float;
layout( binding=0, std140 ) uniform clear_colors {uvec4 color;};
layout(yuv) out uvec4 fragColor;
void main() {
   fragColor = color;
}
