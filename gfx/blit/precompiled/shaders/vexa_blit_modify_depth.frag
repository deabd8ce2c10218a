#version 310 es
// MODIFY_DEPTH_DEFAULT: writes the fragment's depth, its own interpolated
// depth, so that the draw runs with a shader-written depth (late depth
// testing) and nothing else changes.
precision highp float;
void main()
{
    gl_FragDepth = gl_FragCoord.z;
}
