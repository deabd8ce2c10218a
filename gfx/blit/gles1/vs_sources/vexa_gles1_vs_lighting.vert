// Lighting pieces: the primary colour (and the back colour when two-sided)
// from the material, the scene and the lights. NUMLIGHTS: 0 lighting off,
// 1 lighting on without a light, 2 light 0 alone, 3 NumLights lights.

vec4 gles1_material_colour()
{
#if COLORMATERIAL
    return attr_PrimaryColor;
#else
    return vec4(1.0);
#endif
}

vec4 gles1_scene_colour()
{
#if COLORMATERIAL
    return vec4(MaterialEmissive.rgb + SceneAmbient.rgb * attr_PrimaryColor.rgb, attr_PrimaryColor.a);
#else
    return vec4(SceneColor.rgb, MaterialDiffuseAlpha);
#endif
}

#if NUMLIGHTS >= 2
// What light i adds to a surface of normal n at eye position p.
vec3 gles1_light(int i, vec3 n, vec3 p)
{
    vec3 to_light = LightPosition[i].xyz - p * LightPosition[i].w;
    float factor = 1.0;
#if ATTENUATION
    if (LightPosition[i].w != 0.0) {
        float d = length(to_light);
        factor = 1.0 / (LightAttenuation[i].x + LightAttenuation[i].y * d + LightAttenuation[i].z * d * d);
    }
#endif
    vec3 l = normalize(to_light);
#if SPOTLIGHT
    float spot = dot(-l, normalize(LightSpotDirection[i].xyz));
    if (LightSpotCosCutoffAngle[i] > -1.0)
        factor *= spot >= LightSpotCosCutoffAngle[i] ? pow(max(spot, 0.0), LightSpotExponent[i]) : 0.0;
#endif
    vec3 colour = gles1_material_colour().rgb;
    float diffuse = max(dot(n, l), 0.0);
    vec3 result = LightAmbient[i].rgb * colour + LightDiffuse[i].rgb * colour * diffuse;
#if SPECULAR
    vec3 h = normalize(l + vec3(0.0, 0.0, 1.0));
    float facing = diffuse > 0.0 ? 1.0 : 0.0;
    result += LightSpecular[i].rgb * facing * pow(max(dot(n, h), 0.0), MaterialSpecularExponent);
#endif
    return result * factor;
}

vec4 gles1_lit(vec3 n, vec3 p)
{
    vec4 colour = gles1_scene_colour();
#if NUMLIGHTS == 2
    colour.rgb += gles1_light(0, n, p);
#else
    for (int i = 0; i < 8; ++i)
        if (i < NumLights)
            colour.rgb += gles1_light(i, n, p);
#endif
    return clamp(colour, 0.0, 1.0);
}
#endif

void main()
{
#if NUMLIGHTS == 0
    var_PrimaryColor = attr_PrimaryColor;
#elif NUMLIGHTS == 1
    var_PrimaryColor = clamp(gles1_scene_colour(), 0.0, 1.0);
#else
    vec3 n = gles1_eye_normal();
    vec3 p = gles1_eye_position().xyz;
#if TWOSIDED
    var_PrimaryColorTwosided[0] = gles1_lit(n, p);
    var_PrimaryColorTwosided[1] = gles1_lit(-n, p);
#else
    var_PrimaryColor = gles1_lit(n, p);
#endif
#endif
}
