// The uniform block the linked OpenGL ES 1.1 vertex pieces read, filled from
// the fixed-function state at every draw: lights packed lowest enabled light
// first (as the constant block packs them), the matrices as
// gles1_upload_constants left them in the constant block, texture matrices
// in the slots the vertex linker hands out, and the palette only while it is
// enabled (NumBones 0 otherwise, which turns skinning off in every piece).

#include <string.h>

#include "gles/api/vexa_gles1_draw.h"
#include "gles/api/vexa_gles1_matrix.h"
#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_context.h"

namespace {

const uint32_t kVkey0Palette = 1u << 3;

void glesp_put(uint8_t *block, uint32_t offset, const float *values, uint32_t count)
{
    memcpy(block + offset, values, count * sizeof(float));
}

void glesp_put_scalar(uint8_t *block, uint32_t offset, float value)
{
    memcpy(block + offset, &value, sizeof(value));
}

void glesp_put_int(uint8_t *block, uint32_t offset, int32_t value)
{
    memcpy(block + offset, &value, sizeof(value));
}

// A 4x4 matrix of the constant block (column-major, like the block).
void glesp_put_matrix(uint8_t *block, uint32_t offset, const uint8_t *constants, uint32_t from)
{
    memcpy(block + offset, constants + from, 16 * sizeof(float));
}

// light × material, or the light's own colour with colour material (the
// vertex colour then multiplies it in the piece).
void glesp_put_product(uint8_t *block, uint32_t offset, const float *light, const float *material, bool light_alone)
{
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < 3; i++)
        v[i] = light_alone ? light[i] : light[i] * material[i];
    glesp_put(block, offset, v, 4);
}

void glesp_pack_lights(const gles1_fixed_state *ff, uint8_t *block)
{
    const bool color_material = (ff->flags & GLES1_FLAG_COLOR_MATERIAL) != 0;
    int32_t k = 0;
    for (uint32_t l = 0; l < GLES1_LIGHT_COUNT; l++) {
        if ((ff->light_enables & (1u << l)) == 0)
            continue;
        const gles1_light *light = &ff->lights[l];
        const uint32_t at = GLES1_VS_STATE_STRIDE * static_cast<uint32_t>(k);
        glesp_put(block, GLES1_VS_STATE_LIGHT_POSITION + at, light->eye_position, 4);
        glesp_put_product(block, GLES1_VS_STATE_LIGHT_AMBIENT + at, light->ambient, ff->material_ambient,
                          color_material);
        glesp_put_product(block, GLES1_VS_STATE_LIGHT_DIFFUSE + at, light->diffuse, ff->material_diffuse,
                          color_material);
        glesp_put_product(block, GLES1_VS_STATE_LIGHT_SPECULAR + at, light->specular, ff->material_specular, false);
        // A directional light is never attenuated.
        float attenuation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        if (light->eye_position[3] != 0.0f) {
            attenuation[0] = light->constant_attenuation;
            attenuation[1] = light->linear_attenuation;
            attenuation[2] = light->quadratic_attenuation;
        }
        glesp_put(block, GLES1_VS_STATE_LIGHT_ATTENUATION + at, attenuation, 4);
        glesp_put_scalar(block, GLES1_VS_STATE_LIGHT_SPOT_COS_CUTOFF + at, light->spot_cos_cutoff);
        glesp_put_scalar(block, GLES1_VS_STATE_LIGHT_SPOT_EXPONENT + at, light->spot_exponent);
        const float direction[4] = {light->eye_spot_direction[0], light->eye_spot_direction[1],
                                    light->eye_spot_direction[2], 0.0f};
        glesp_put(block, GLES1_VS_STATE_LIGHT_SPOT_DIRECTION + at, direction, 4);
        k++;
    }
    glesp_put_int(block, GLES1_VS_STATE_NUM_LIGHTS, k);

    float scene[4] = {0.0f, 0.0f, 0.0f, ff->material_diffuse[3]};
    for (uint32_t i = 0; i < 3; i++)
        scene[i] = ff->material_emission[i] + ff->material_ambient[i] * ff->light_model_ambient[i];
    glesp_put(block, GLES1_VS_STATE_SCENE_COLOR, scene, 4);
    glesp_put(block, GLES1_VS_STATE_SCENE_AMBIENT, ff->light_model_ambient, 4);
    glesp_put_scalar(block, GLES1_VS_STATE_SPECULAR_EXPONENT, ff->material_shininess);
    glesp_put(block, GLES1_VS_STATE_MATERIAL_EMISSIVE, ff->material_emission, 4);
    glesp_put_scalar(block, GLES1_VS_STATE_DIFFUSE_ALPHA, ff->material_diffuse[3]);
}

// Matrix slot m holds the texture matrix of the m-th unit, lowest first,
// that is enabled and has a matrix (vertex key word 1 bits u and 8 + u), as
// the vertex linker counts them.
void glesp_pack_texture_matrices(const gles1_fixed_state *ff, uint8_t *block)
{
    const uint32_t key = ff->vertex_key[1];
    uint32_t slot = 0;
    for (uint32_t u = 0; u < GLES1_TEXTURE_UNITS; u++) {
        if ((key & (1u << u)) == 0 || (key & (1u << (8 + u))) == 0)
            continue;
        glesp_put_matrix(block, GLES1_VS_STATE_TEXTURE_MATRICES + 64 * slot, ff->constants,
                         GLES1_CB_TEXTURE_MATRICES + 64 * u);
        slot++;
    }
}

void glesp_pack_palette(const gles1_fixed_state *ff, uint8_t *block)
{
    int32_t bones = 0;
    if ((ff->vertex_key[0] & kVkey0Palette) != 0) {
        uint32_t units = 0;
        memcpy(&units, ff->constants + GLES1_CB_PALETTE_UNITS, sizeof(units));
        bones = static_cast<int32_t>(units < GLES1_VS_STATE_MAX_BONES ? units : GLES1_VS_STATE_MAX_BONES);
        memcpy(block + GLES1_VS_STATE_SKINNING_MATRICES, ff->constants + GLES1_CB_PALETTE,
               GLES1_PALETTE_MATRICES * 16 * sizeof(float));
    }
    glesp_put_int(block, GLES1_VS_STATE_NUM_BONES, bones);
}

} // namespace

void gles1_vertex_state_pack(gles_context *ctx)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    uint8_t *block = ff->vertex_state;
    memset(block, 0, GLES1_VS_STATE_SIZE);

    const float span = ff->fog_end - ff->fog_start;
    const float fog[4] = {ff->fog_end, span != 0.0f ? 1.0f / span : 0.0f, ff->fog_density, 0.0f};
    glesp_put(block, GLES1_VS_STATE_FOG_FACTOR, fog, 4);
    glesp_pack_lights(ff, block);

    float attenuation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    memcpy(attenuation, ff->constants + GLES1_CB_POINT_ATTENUATION, 3 * sizeof(float));
    glesp_put(block, GLES1_VS_STATE_POINT_ATTENUATION, attenuation, 4);
    const float point[4] = {ff->point_size, ff->point_size_min, ff->point_size_max, 0.0f};
    glesp_put(block, GLES1_VS_STATE_POINT_PARAMETERS, point, 4);

    glesp_pack_texture_matrices(ff, block);
    const float sign = gles1_clip_plane_sign(ff->clip_plane);
    float plane[4];
    for (uint32_t i = 0; i < 4; i++)
        plane[i] = ff->clip_plane[i] * sign;
    glesp_put(block, GLES1_VS_STATE_CLIP_PLANE, plane, 4);
    glesp_pack_palette(ff, block);

    // The viewport rows as the compiler's own viewport transform lays them
    // out: scales in the first, offsets in the second, depth in z.
    const int32_t *r = ctx->viewport_rect;
    const int64_t x0 = r[0], y0 = r[1], x1 = r[2], y1 = r[3];
    const float viewport[8] = {static_cast<float>(x1 - x0) / 2.0f,        static_cast<float>(y1 - y0) / 2.0f,
                               (ctx->depth_far - ctx->depth_near) / 2.0f, 0.0f,
                               static_cast<float>(x1 + x0) / 2.0f,        static_cast<float>(y1 + y0) / 2.0f,
                               (ctx->depth_far + ctx->depth_near) / 2.0f, 0.0f};
    glesp_put(block, GLES1_VS_STATE_VIEWPORT_TRANSFORM, viewport, 8);

    memcpy(block + GLES1_VS_STATE_PROJ_VIEWPORT, ff->prerotated_projection.m, 16 * sizeof(float));
    glesp_put_matrix(block, GLES1_VS_STATE_MVP_VIEWPORT, ff->constants, GLES1_CB_MVP);
    glesp_put_matrix(block, GLES1_VS_STATE_MODELVIEW, ff->constants, GLES1_CB_MODELVIEW);
    // Three columns of four floats: the layout std140 gives a mat3.
    memcpy(block + GLES1_VS_STATE_NORMAL_MATRIX, ff->constants + GLES1_CB_NORMAL_MATRIX, 12 * sizeof(float));
}
