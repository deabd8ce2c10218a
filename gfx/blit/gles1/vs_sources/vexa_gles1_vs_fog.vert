// Fog distance piece: the eye-space depth, from which the fragment shader
// computes the fog factor.
void main()
{
    var_FogDist = abs(gles1_eye_position().z);
}
