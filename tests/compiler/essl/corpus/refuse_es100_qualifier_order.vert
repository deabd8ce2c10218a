varying invariant vec4 v;
void main()
{
    v = vec4(0.0);
    gl_Position = v;
}
