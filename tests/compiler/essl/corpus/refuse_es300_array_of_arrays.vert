#version 300 es

uniform float grid[2][3];

void main()
{
    gl_Position = vec4(grid[1][2]);
}
