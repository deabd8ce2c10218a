#version 320 es

void set_position()
{
    gl_Position = vec4(1.0);
}

out gl_PerVertex {
    vec4 gl_Position;
};

void main()
{
    set_position();
}
