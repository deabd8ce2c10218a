// Transform pieces: the clip-space position, from the vertex or from the
// vertex blended by up to four matrices of the palette (NumBones of them).
// The eye-space position and normal the variants name are recomputed, the
// same way, by the pieces that read them.
void main()
{
#if SKINNING
    gl_Position = ProjViewport * gles1_skinned_position();
#else
    gl_Position = ModelViewProjViewport * attr_Position;
#endif
}
