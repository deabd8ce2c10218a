#version 310 es
#extension GL_QOR_increased_rt : enable
precision highp int;
precision highp float;

void main()
{
}
