#version 310 es
layout(local_size_x = 1) in;
layout(binding = 0, rgba32i) writeonly uniform highp image2D img;
void main()
{
}
