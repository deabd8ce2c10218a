#version 310 es
layout(local_size_x = 4) in;
layout(local_size_x = 8) in;
void main()
{
}
