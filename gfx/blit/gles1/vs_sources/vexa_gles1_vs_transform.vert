// Transform pieces: the clip-space position, from the vertex or from the
// vertex blended by up to four matrices of the palette. The eye-space
// position and normal the variants name are recomputed by the pieces that
// read them.
void main()
{
#if SKINNING
    vec4 eye = vec4(0.0);
    for (int i = 0; i < 4; ++i)
        eye += (SkinningMatrices[int(attr_SkinningIndices[i])] * attr_Position) * attr_SkinningWeights[i];
    gl_Position = ProjViewport * eye;
#else
    gl_Position = ModelViewProjViewport * attr_Position;
#endif
}
