// The template vertex shader's interface, which every piece declares whole:
// the inputs and outputs at the template's locations, and the uniforms as
// one std140 block in the template's order, bound to uniform buffer 0, so
// that each member's offset is the template's address whichever members a
// piece reads (the default block would be packed per piece). Pieces are
// compiled apart and joined as code, so none can hand a value to another in
// a register: each one computes what it needs from the inputs and uniforms
// and writes only its own outputs.
precision highp float;
precision highp int;

layout(location = 0) in vec3 attr_Normal;
layout(location = 1) in float attr_PointSize;
layout(location = 2) in vec4 attr_Position;
layout(location = 3) in vec4 attr_PrimaryColor;
layout(location = 4) in vec4 attr_SkinningIndices;
layout(location = 5) in vec4 attr_SkinningWeights;
layout(location = 6) in vec4 attr_TexCoord0;
layout(location = 7) in vec4 attr_TexCoord1;
layout(location = 8) in vec4 attr_TexCoord2;
layout(location = 9) in vec4 attr_TexCoord3;
layout(location = 10) in vec4 attr_TexCoord4;
layout(location = 11) in vec4 attr_TexCoord5;
layout(location = 12) in vec4 attr_TexCoord6;
layout(location = 13) in vec4 attr_TexCoord7;

layout(location = 0) out float var_ClipPlaneSignedDist;
layout(location = 1) out float var_FogDist;
layout(location = 2) out vec4 var_PrimaryColor;
// Front colour at 3, back colour at 4: the fragment shader reads both and
// picks one by the facing.
layout(location = 3) out vec4 var_PrimaryColorTwosided[2];
layout(location = 5) out vec4 var_TexCoord0;
layout(location = 6) out vec4 var_TexCoord1;
layout(location = 7) out vec4 var_TexCoord2;
layout(location = 8) out vec4 var_TexCoord3;
layout(location = 9) out vec4 var_TexCoord4;
layout(location = 10) out vec4 var_TexCoord5;
layout(location = 11) out vec4 var_TexCoord6;
layout(location = 12) out vec4 var_TexCoord7;

layout(std140, binding = 0) uniform Gles1VertexState
{
    // Fog: x the linear end, y the linear scale, z the density (not read by the
    // vertex stage, which writes the eye distance only).
    vec4 FogFactor;
    int NumLights;
    // Per light: x constant, y linear, z quadratic attenuation.
    vec4 LightAttenuation[8];
    float LightSpotCosCutoffAngle[8];
    float LightSpotExponent[8];
    vec4 LightSpotDirection[8];
    // Eye space; w = 0 for a directional light.
    vec4 LightPosition[8];
    // Without colour material the light colours are premultiplied by the
    // material's; with it, ambient and diffuse are the light's own and the
    // vertex colour multiplies them here.
    vec4 LightSpecular[8];
    vec4 LightDiffuse[8];
    vec4 LightAmbient[8];
    // Emissive plus scene ambient times material ambient, for the colour
    // without colour material.
    vec4 SceneColor;
    vec4 SceneAmbient;
    float MaterialSpecularExponent;
    vec4 MaterialEmissive;
    float MaterialDiffuseAlpha;
    // x constant, y linear, z quadratic distance coefficient.
    vec4 PointSizeAttenuationCoefs;
    // x size, y minimum, z maximum.
    vec4 PointSizeParameters;
    mat4 TextureMatrices[8];
    vec4 ClipPlaneCoefficients;
    mat4 SkinningMatrices[32];
    int NumBones;
    vec4 ViewportTransform[2];
    mat4 ProjViewport;
    mat4 ModelViewProjViewport;
    mat4 ModelView;
    mat3 NormalMatrix;
};

// The palette matrix of skinning unit i: out-of-range indices take the
// nearest matrix rather than reading past the palette.
mat4 gles1_bone(int i)
{
    return SkinningMatrices[clamp(int(attr_SkinningIndices[i]), 0, 31)];
}

// The eye-space position: with skinning (NumBones units, 0 when the palette
// is off) the vertex through the palette matrices its indices name, blended
// by its weights, else through the modelview. Every piece that reads the
// eye-space position or normal computes it here, so the skinned vertex is
// the one lit, fogged, clipped and sized.
vec4 gles1_skinned_position()
{
    vec4 eye = vec4(0.0);
    for (int i = 0; i < 4; ++i)
        if (i < NumBones)
            eye += (gles1_bone(i) * attr_Position) * attr_SkinningWeights[i];
    return eye;
}

vec4 gles1_eye_position()
{
    return NumBones > 0 ? gles1_skinned_position() : ModelView * attr_Position;
}

// The inverse transpose of a matrix's upper 3x3, from its cofactors; the
// cofactors alone when it is singular.
mat3 gles1_normal_matrix_of(mat4 m)
{
    vec3 c0 = m[0].xyz, c1 = m[1].xyz, c2 = m[2].xyz;
    mat3 cofactors = mat3(cross(c1, c2), cross(c2, c0), cross(c0, c1));
    float det = dot(c0, cofactors[0]);
    return det != 0.0 ? cofactors * (1.0 / det) : cofactors;
}

vec3 gles1_eye_normal()
{
    if (NumBones > 0) {
        vec3 n = vec3(0.0);
        for (int i = 0; i < 4; ++i)
            if (i < NumBones)
                n += (gles1_normal_matrix_of(gles1_bone(i)) * attr_Normal) * attr_SkinningWeights[i];
        return normalize(n);
    }
    return normalize(NormalMatrix * attr_Normal);
}
