#version 300 es
out vec4 a[1073741824];
void main() { gl_Position = vec4(0.0); }
