// Clip-plane piece: the signed distance of the eye-space vertex to user
// clip plane 0; the fragment shader discards the negative side.
void main()
{
    var_ClipPlaneSignedDist = dot(ClipPlaneCoefficients, gles1_eye_position());
}
