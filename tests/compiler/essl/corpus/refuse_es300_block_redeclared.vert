#version 300 es

uniform Transform {
    mat4 model;
};

uniform Transform {
    mat4 view;
};

void main()
{
    gl_Position = model * view * vec4(1.0);
}
