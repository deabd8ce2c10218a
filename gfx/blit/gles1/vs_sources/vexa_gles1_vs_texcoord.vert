// Texture-coordinate pieces of unit UNIT: copied, generated as the eye-space
// normal (normal map) or the reflection vector (reflection map), and with
// MATRIX set taken through texture matrix SLOT.
void main()
{
#if GENERATE == 0
    vec4 coordinate = attr_TexCoord;
#else
    vec3 n = gles1_eye_normal();
#if GENERATE == 1
    vec4 coordinate = vec4(n, 1.0);
#else
    vec3 u = normalize(gles1_eye_position().xyz);
    vec4 coordinate = vec4(reflect(u, n), 1.0);
#endif
#endif
#if MATRIX
    coordinate = TextureMatrices[SLOT] * coordinate;
#endif
    var_TexCoord = coordinate;
}
