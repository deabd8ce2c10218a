// Stand-in until the GPU mipmap generation lands: the call goes to the
// test hook, if one is set; without a hook it prepares the chain and gives
// its levels storage without contents.

#include "gles/objects/vexa_gles_mipmap.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "gles/objects/vexa_gles_texture_view.h"

namespace {

// Gives each level above a texture's base an image for every layer and face, halving the size per
// level. A hook set through glesp_set_unit_slot_hooks takes over the whole call, including what is
// reported in changed. Without one, gles_texture_prepare_mipmap_chain decides whether there is
// anything to do and supplies the base size, layer count and last level for the loops.
glesp_mipmap_hook_fn glesp_mipmap_hook = nullptr;

} // namespace

void glesp_set_unit_slot_hooks(glesp_unit_view_hook_fn view, glesp_unit_sampler_hook_fn sampler,
                               glesp_mipmap_hook_fn mipmap)
{
    glesp_set_unit_slot_observers(view, sampler);
    glesp_mipmap_hook = mipmap;
}

// Without a hook, changed becomes 1 once the chain is prepared, and it stays 1 if a later level
// cannot be specified.
uint32_t gles_texture_generate_mipmap_back_end(gles_texture *texture, uint8_t *changed)
{
    *changed = 0;
    if (glesp_mipmap_hook != nullptr)
        return glesp_mipmap_hook(texture, changed);
    uint8_t views_released = 0;
    uint32_t size[3] = {};
    uint32_t layers = 0;
    uint32_t last = 0;
    if (!gles_texture_prepare_mipmap_chain(texture, &views_released, size, &layers, &last))
        return 0;
    *changed = 1;
    // Immutable storage already has its levels, so nothing is specified again.
    if ((texture->flags & GLES_TEXTURE_FLAG_IMMUTABLE) != 0)
        return 0;
    // The levels get storage of their sizes but no contents.
    const gles_level_storage *base = gles_texture_get_shared(texture)->level_storage[gles_texture_image_index(
        texture->base_level, 0, 0, texture->level_count, texture->face_count)];
    const gles_format format = gles_format_from_spf(base->format);
    const uint32_t base_level = texture->base_level;
    for (uint32_t level = base_level + 1; level <= last; level++) {
        const uint32_t shift = level - base_level;
        uint32_t dims[3];
        // A 10x6 base gives 5x3 at shift 1 and 2x1 at shift 2; a dimension never falls to 0.
        for (uint32_t i = 0; i < 3; i++)
            dims[i] = size[i] >> shift != 0 ? size[i] >> shift : 1;
        // Only 3D textures shrink in depth; array layers are walked by the loop below, one image
        // each.
        if (texture->kind != GLES_TEXTURE_KIND_3D)
            dims[2] = 1;
        for (uint32_t layer = 0; layer < layers; layer++) {
            for (uint32_t face = 0; face < texture->face_count; face++) {
                const uint32_t index =
                    gles_texture_image_index(level, face, layer, texture->level_count, texture->face_count);
                uint8_t one = 0;
                if (gles_texture_specify_image_3d(texture, index, 0, 0, 0, dims[0], dims[1], dims[2], 0, base->format,
                                                  format, nullptr, GLES_SOURCE_CLIENT_MEMORY, nullptr, &one, 0) == 0)
                    return 0;
            }
        }
    }
    return 0;
}
