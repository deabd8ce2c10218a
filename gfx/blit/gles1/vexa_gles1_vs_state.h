#ifndef VEXA_GLES1_VS_STATE_H
#define VEXA_GLES1_VS_STATE_H

// The uniform block the OpenGL ES 1.1 vertex pieces read (uniform buffer 0,
// std140): the byte offset of each member of the template's uniforms, in
// the template's order, and the block's size. The draw path fills it from
// the fixed-function state; vs_sources/vexa_gles1_vs_interface.glsl gives
// what each member means.

#define GLES1_VS_STATE_FOG_FACTOR 0u
#define GLES1_VS_STATE_NUM_LIGHTS 16u
#define GLES1_VS_STATE_LIGHT_ATTENUATION 32u
#define GLES1_VS_STATE_LIGHT_SPOT_COS_CUTOFF 160u
#define GLES1_VS_STATE_LIGHT_SPOT_EXPONENT 288u
#define GLES1_VS_STATE_LIGHT_SPOT_DIRECTION 416u
#define GLES1_VS_STATE_LIGHT_POSITION 544u
#define GLES1_VS_STATE_LIGHT_SPECULAR 672u
#define GLES1_VS_STATE_LIGHT_DIFFUSE 800u
#define GLES1_VS_STATE_LIGHT_AMBIENT 928u
#define GLES1_VS_STATE_SCENE_COLOR 1056u
#define GLES1_VS_STATE_SCENE_AMBIENT 1072u
#define GLES1_VS_STATE_SPECULAR_EXPONENT 1088u
#define GLES1_VS_STATE_MATERIAL_EMISSIVE 1104u
#define GLES1_VS_STATE_DIFFUSE_ALPHA 1120u
#define GLES1_VS_STATE_POINT_ATTENUATION 1136u
#define GLES1_VS_STATE_POINT_PARAMETERS 1152u
#define GLES1_VS_STATE_TEXTURE_MATRICES 1168u
#define GLES1_VS_STATE_CLIP_PLANE 1680u
#define GLES1_VS_STATE_SKINNING_MATRICES 1696u
#define GLES1_VS_STATE_NUM_BONES 3744u
#define GLES1_VS_STATE_VIEWPORT_TRANSFORM 3760u
#define GLES1_VS_STATE_PROJ_VIEWPORT 3792u
#define GLES1_VS_STATE_MVP_VIEWPORT 3856u
#define GLES1_VS_STATE_MODELVIEW 3920u
#define GLES1_VS_STATE_NORMAL_MATRIX 3984u
#define GLES1_VS_STATE_SIZE 4032u

// Array elements (scalars included) and matrix columns are 16 bytes apart.
#define GLES1_VS_STATE_STRIDE 16u
// The blend reads at most this many palette matrices per vertex.
#define GLES1_VS_STATE_MAX_BONES 4u

#endif
