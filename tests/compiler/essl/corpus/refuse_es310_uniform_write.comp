#version 310 es
layout(local_size_x = 1) in;

uniform float limit;

void main()
{
    limit = 2.0;
}
