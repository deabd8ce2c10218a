#version 310 es
// CRC_FLAGS_PILOT_DEFAULT and CRC_FLAGS_PILOT_DISABLECRCREAD: the pilots
// of a frame's per-tile checksum flags. The frame set-up keeps their
// program records beside the frame; neither has an input, an output, a
// uniform or a buffer to compute flags from or leave them in, so the
// fragment does nothing of its own, and the variant that reads no stored
// checksum is the same program.
precision mediump float;
void main()
{
}
