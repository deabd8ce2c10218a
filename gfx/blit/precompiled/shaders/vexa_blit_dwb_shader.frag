#version 310 es
// DWB_SHADER_DEFAULT: the fragment shader of the tile resolve's pre-pass and
// of the write-back draw set-up, which read and write nothing of their own:
// the fragment only has to exist for the renderer state around it.
precision mediump float;
void main()
{
}
