#version 310 es
layout(local_size_x = 1) in;

void main()
{
    // buffer is a keyword from ESSL 3.10 on.
    int buffer = 1;
}
