// Point-size pieces: the vertex's own size, or the size attenuated by the
// eye distance, clamped to the point size range.
void main()
{
#if ATTENUATION
    float d = length(gles1_eye_position().xyz);
    float size = PointSizeParameters.x *
                 inversesqrt(PointSizeAttenuationCoefs.x + PointSizeAttenuationCoefs.y * d +
                             PointSizeAttenuationCoefs.z * d * d);
#else
    float size = attr_PointSize;
#endif
    gl_PointSize = clamp(size, PointSizeParameters.y, PointSizeParameters.z);
}
