// Sampler objects: pending parameters and their lazily rebuilt descriptor.

#include <stddef.h>
#include <string.h>

#include "gfx/core/vexa_gfx_sampler_object.h"

// Setters compare new bytes with the pending parameters and mark the sampler dirty only on a
// difference; the update then rebuilds the descriptor and raises the owner's bit. The border
// setter copies 20 bytes from the border colour on into the word behind it, which is sound only
// while the two are adjacent, as asserted here.
static_assert(offsetof(gfx_sampler_params, border_kind) + sizeof(uint32_t) - offsetof(gfx_sampler_params, border) ==
                  GFX_SAMPLER_BORDER_BYTES,
              "the border colour and its word are set together");

namespace {

uint8_t gfxp_store_if_changed(gfx_sampler_object *sampler, void *pending, const void *bytes, size_t size)
{
    // The comparison is bytewise, so differing padding also counts as a change.
    if (memcmp(pending, bytes, size) == 0)
        return 0;
    memcpy(pending, bytes, size);
    sampler->dirty = 1;
    return 1;
}

} // namespace

void gfx_sampler_object_init(gfx_sampler_object *sampler, uint8_t *owner_mask, uint8_t owner_bit)
{
    memset(sampler, 0, sizeof *sampler);
    sampler->pending.max_anisotropy = 1.0f;
    sampler->owner_mask = owner_mask;
    sampler->owner_bit = owner_bit;
    sampler->dirty = 1;
}

uint8_t gfx_sampler_set_state(gfx_sampler_object *sampler, const gfx_sampler_params *params)
{
    return gfxp_store_if_changed(sampler, &sampler->pending, params, sizeof *params);
}

uint8_t gfx_sampler_set_params(gfx_sampler_object *sampler, const uint8_t border[GFX_SAMPLER_BORDER_BYTES])
{
    return gfxp_store_if_changed(sampler, sampler->pending.border, border, GFX_SAMPLER_BORDER_BYTES);
}

uint8_t gfx_sampler_update_descriptor(gfx_sampler_object *sampler)
{
    if (!sampler->dirty)
        return 0;
    memset(&sampler->record, 0, sizeof sampler->record);
    sampler->record.params.max_anisotropy = 1.0f;
    gfx_sampler_desc_build(&sampler->record, &sampler->pending);
    sampler->dirty = 0;
    // Owner bit 3 sets 0x08 in the mask; the other bits stay, since several samplers may share it.
    if (sampler->owner_mask != nullptr)
        *sampler->owner_mask |= static_cast<uint8_t>(1u << (sampler->owner_bit & 7u));
    return 1;
}
