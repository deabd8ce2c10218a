// ESSL 1.00 knows none of the later keywords: they are names here.
attribute vec4 position;
varying vec4 colour;

float uint(float layout)
{
    float buffer = layout * 0.5;
    float centroid = buffer + 1.0;
    return centroid;
}

void main()
{
    float smooth = uint(2.0);
    colour = vec4(smooth, .5, 5., 1e-2);
    gl_Position = position;
}
