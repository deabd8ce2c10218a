// Packs the lighting state of an OpenGL ES 1.1 context into the constant
// block (half floats, one slot per enabled light, lowest light first) and
// into the lighting bits of the two shader keys.

#include <string.h>

#include "gles/api/vexa_gles1_draw.h"
#include "gles/api/vexa_gles1_state.h"

namespace {

// Vertex key word 0 and fragment key word 0 bits this step owns.
const uint32_t kVkeyLighting = 1u << 1;
const uint32_t kVkeyAttenuation = 1u << 5;
const uint32_t kVkeySpecular = 1u << 6;
const uint32_t kVkeySpotlight = 1u << 7;
const uint32_t kVkeyTwoSided = 1u << 8;
const uint32_t kVkeyCountShift = 9u;
// Two bits at 9 and 10, mask 0x600, holding a class of light count from 0 to 3 rather than the
// count itself.
const uint32_t kVkeyCountMask = 3u << kVkeyCountShift;
const uint32_t kFkeyTwoSided = 1u << 29;
const uint32_t kFkeyColorLit = 10u;
const uint32_t kFkeyColorUnlit = 9u;

// Slot strides of the per-light constants.
const uint32_t kVectorStride = 8u;
// Strides are in bytes: a vector slot holds four halves and a scalar slot one. Slot 2 of a vector
// array starts 16 bytes in, slot 2 of a scalar array 4 bytes in.
const uint32_t kScalarStride = 2u;

// Stores light x material for red, green and blue, or the light colour alone when light_alone is
// set. The caller sets it under colour material, where the stored material colour must not be
// multiplied in.
void glesp_products(uint8_t *block, uint32_t offset, const float *light, const float *material, bool light_alone)
{
    float v[3];
    for (uint32_t i = 0; i < 3; i++)
        v[i] = light_alone ? light[i] : light[i] * material[i];
    gles1_store_halves(block, offset, v, 3);
}

} // namespace

void gles1_lighting_pack(gles_context *ctx)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    const uint32_t color_uses = GLES1_FLAG_LIGHTING | GLES1_FLAG_COLOR_MATERIAL | GLES1_FLAG_COLOR_ARRAY;
    const uint32_t color = (ff->flags & color_uses) != 0 ? kFkeyColorLit : kFkeyColorUnlit;
    // Written before the lighting test because the colour source matters on both paths: colour
    // material or a colour array selects the lit value even with lighting off.
    gles1_set_bits(&ff->fragment_key[0], GLES1_FKEY0_COLOR_MASK, color << GLES1_FKEY0_COLOR_SHIFT);
    if ((ff->flags & GLES1_FLAG_LIGHTING) == 0) {
        ff->fragment_key[0] &= ~kFkeyTwoSided;
        // Returns with the dirty flag still set if it was, so light changes made while lighting is
        // off are packed once it is enabled.
        ff->vertex_key[0] &= ~(kVkeyLighting | kVkeyTwoSided | kVkeyCountMask);
        return;
    }

    uint8_t *block = ff->constants;
    const bool color_material = (ff->flags & GLES1_FLAG_COLOR_MATERIAL) != 0;
    bool attenuation = false;
    bool spotlight = false;
    bool specular = false;
    // Counts enabled lights and doubles as the slot index. With lights 2 and 5 enabled, light 2
    // fills slot 0, light 5 fills slot 1, and k ends at 2.
    uint32_t k = 0;
    for (uint32_t l = 0; l < GLES1_LIGHT_COUNT; l++) {
        if ((ff->light_enables & (1u << l)) == 0)
            continue;
        const gles1_light *light = &ff->lights[l];
        gles1_store_halves(block, GLES1_CB_LIGHT_POSITION + kVectorStride * k, light->eye_position, 4);
        glesp_products(block, GLES1_CB_AMBIENT_PRODUCT + kVectorStride * k, light->ambient, ff->material_ambient,
                       color_material);
        glesp_products(block, GLES1_CB_DIFFUSE_PRODUCT + kVectorStride * k, light->diffuse, ff->material_diffuse,
                       color_material);
        float specular_product[3];
        for (uint32_t i = 0; i < 3; i++)
            specular_product[i] = light->specular[i] * ff->material_specular[i];
        gles1_store_halves(block, GLES1_CB_SPECULAR_PRODUCT + kVectorStride * k, specular_product, 3);

        // A directional light has no distance to fade over, so it gets the neutral factors 1, 0, 0
        // and does not turn on the attenuation bit, whatever its stored factors are.
        const bool directional = light->eye_position[3] == 0.0f;
        float att[3] = {1.0f, 0.0f, 0.0f};
        if (!directional) {
            att[0] = light->constant_attenuation;
            att[1] = light->linear_attenuation;
            att[2] = light->quadratic_attenuation;
            if (att[0] != 1.0f || att[1] != 0.0f || att[2] != 0.0f)
                attenuation = true;
        }
        gles1_store_halves(block, GLES1_CB_ATTENUATION + kVectorStride * k, att, 3);
        gles1_store_half(block, GLES1_CB_SPOT_COS_CUTOFF + kScalarStride * k, light->spot_cos_cutoff);
        gles1_store_half(block, GLES1_CB_SPOT_EXPONENT + kScalarStride * k, light->spot_exponent);
        gles1_store_halves(block, GLES1_CB_SPOT_DIRECTION + kVectorStride * k, light->spot_direction_unit, 3);

        // Accepted cutoffs are 0 to 90 or exactly 180, so anything below 180 is a real cone. Like
        // attenuation and specular, one such light sets the key bit for the whole set.
        if (light->spot_cutoff < 180.0f)
            spotlight = true;
        if (specular_product[0] != 0.0f || specular_product[1] != 0.0f || specular_product[2] != 0.0f)
            specular = true;
        k++;
    }

    const uint16_t count = static_cast<uint16_t>(k);
    // The count goes in as a 16-bit integer, unlike the half floats around it.
    memcpy(block + GLES1_CB_LIGHT_COUNT, &count, sizeof(count));
    // No lights gives 1, one light 2, two or more 3. Class 0 is left for lighting off, so lighting
    // without lights has a key of its own. Two lights give 3 << 9 = 0x600.
    const uint32_t count_class = k == 0 ? 1u : k == 1 ? 2u : 3u;
    uint32_t *vkey = &ff->vertex_key[0];
    *vkey |= kVkeyLighting;
    gles1_set_bits(vkey, kVkeyCountMask, count_class << kVkeyCountShift);
    gles1_set_bits(vkey, kVkeyAttenuation, attenuation ? kVkeyAttenuation : 0);
    gles1_set_bits(vkey, kVkeySpecular, specular ? kVkeySpecular : 0);
    gles1_set_bits(vkey, kVkeySpotlight, spotlight ? kVkeySpotlight : 0);

    // The products carry three components, so the material's diffuse alpha is stored separately.
    gles1_store_half(block, GLES1_CB_DIFFUSE_ALPHA, ff->material_diffuse[3]);
    const bool two_sided = (ff->flags & GLES1_FLAG_LIGHT_MODEL_TWO_SIDE) != 0;
    gles1_set_bits(vkey, kVkeyTwoSided, two_sided ? kVkeyTwoSided : 0);
    gles1_set_bits(&ff->fragment_key[0], kFkeyTwoSided, two_sided ? kFkeyTwoSided : 0);
    // Cleared last, after the constants and both keys match the state.
    ff->flags &= ~GLES1_FLAG_LIGHTING_DIRTY;
}
