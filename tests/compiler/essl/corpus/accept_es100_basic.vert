attribute vec4 position;
attribute vec2 coordinate;
uniform mat4 transform;
varying vec2 texture_coordinate;

void main()
{
    texture_coordinate = coordinate * 0.5 + vec2(0.5);
    gl_Position = transform * position;
}
