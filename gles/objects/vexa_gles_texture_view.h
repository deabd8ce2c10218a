#ifndef VEXA_GLES_TEXTURE_VIEW_H
#define VEXA_GLES_TEXTURE_VIEW_H

// What a texture unit samples: the completeness of a per-context texture,
// its base and mipmapped views, the choice between them and the
// placeholder for a unit (with or without a sampler object bound there),
// and the frame's unit slots that follow it.

#include <stdint.h>

#include "gles/objects/vexa_gles_texture.h"

struct gles_sampler_desc;

// Completeness states (per-context flag bits 0-1).
#define GLES_TEXTURE_NOT_COMPUTED 0u
#define GLES_TEXTURE_INCOMPLETE 1u
#define GLES_TEXTURE_BASE_COMPLETE 2u
#define GLES_TEXTURE_MIPMAP_COMPLETE 3u

// A frame's texture-unit slot.
#define GLES_TEXTURE_UNIT_SLOT(kind, unit) ((kind)*GLES_TEXTURE_UNITS + (unit))

uint32_t gles_texture_check_completeness(gles_texture *texture);
void gles_texture_build_views(gles_texture *texture);
// The view a unit samples, or NULL while the texture has none. With
// `build` the views are built first when missing. `mipmapped` (when given)
// says whether the view samples through mipmaps; `own_sampler` (when given)
// whether the texture's own descriptor applies rather than a sampler
// object's.
cobj_instance *gles_texture_get_sampling_view(gles_texture *texture, uint8_t build, uint32_t unit, uint8_t *mipmapped,
                                              uint8_t *own_sampler);
// Rewrites the slots of every unit where the texture is bound.
void gles_texture_refresh_unit_bindings(gles_texture *texture);
// Rewrites one unit's slots of all kinds (its sampler object changed).
void gles_texture_unit_refresh(gles_context *ctx, uint32_t unit);
uint8_t gles_texture_base_is_depth(const gles_texture *texture);
// The device's placeholder sampling view of a texture kind, from the depth
// row when the texture (may be NULL) is complete at its base and its base is
// depth; NULL for an unknown kind.
cobj_instance *gles_texture_placeholder_view(gles_context *ctx, uint32_t kind, const gles_texture *texture);

// Swizzle selectors and depth-stencil mode: 1 when changed (the views are
// dropped), 0 unchanged or after GL_INVALID_ENUM.
uint8_t gles_texture_set_swizzle(gles_texture *texture, uint32_t component, int32_t value);
uint32_t gles_texture_get_swizzle(const gles_texture *texture, uint32_t component);
uint8_t gles_texture_set_depth_stencil_mode(gles_texture *texture, int32_t value);
uint32_t gles_texture_get_depth_stencil_mode(const gles_texture *texture);

// The frame's unit slots and the GPU mipmap generation.
void gles_frame_set_unit_view(gles_context *ctx, uint32_t slot, cobj_instance *view, uint8_t yuv);
void gles_frame_set_unit_sampler(gles_context *ctx, uint32_t slot, gles_sampler_desc *desc);
uint32_t gles_texture_generate_mipmap_back_end(gles_texture *texture, uint8_t *changed);

// Private: what a test sees of each slot write, after the slot is written
// (NULL: nothing).
typedef void (*glesp_unit_view_hook_fn)(gles_context *ctx, uint32_t slot, cobj_instance *view, uint8_t yuv);
typedef void (*glesp_unit_sampler_hook_fn)(gles_context *ctx, uint32_t slot, gles_sampler_desc *desc);
void glesp_set_unit_slot_observers(glesp_unit_view_hook_fn view, glesp_unit_sampler_hook_fn sampler);

#endif
