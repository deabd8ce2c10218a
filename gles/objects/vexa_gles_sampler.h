#ifndef VEXA_GLES_SAMPLER_H
#define VEXA_GLES_SAMPLER_H

// Sampler objects and the sampler descriptors they share with textures. A
// descriptor holds the back end's sampler object (the state record and the
// hardware descriptor built from it) and the LOD and anisotropy values as
// the application set them. Sampler objects exist twice, like the other
// shared kinds: the shared part every context of the group agrees on, and a
// per-context instance, whose descriptor the texture units use, following
// it by version.

#include <stdint.h>

#include "gfx/core/vexa_gfx_sampler_object.h"
#include "gles/api/vexa_gles_namespace.h"

struct cmem_heap;
struct gles_context;
struct gles_share_group;

// Flags of a sampler (shared and per-context copy).
#define GLES_SAMPLER_FLAG_LINEAR 0x1u
#define GLES_SAMPLER_FLAG_COMPARE 0x2u
#define GLES_SAMPLER_FLAG_MIPMAPPED 0x4u
#define GLES_SAMPLER_FLAG_VIEW_BITS 0x7u
#define GLES_SAMPLER_FLAGS_INITIAL 0x5u

// Wrap codes of the state record.
#define GLES_SAMPLER_WRAP_REPEAT 0u
#define GLES_SAMPLER_WRAP_MIRRORED_REPEAT 1u
#define GLES_SAMPLER_WRAP_CLAMP_TO_EDGE 2u
#define GLES_SAMPLER_WRAP_CLAMP_TO_BORDER 4u

// Mipmap modes of the state record.
#define GLES_SAMPLER_MIPMAP_NEAREST 0u
#define GLES_SAMPLER_MIPMAP_LINEAR 1u
#define GLES_SAMPLER_MIPMAP_NONE 2u

// Border colour tags of the back end's record.
#define GLES_BORDER_FLOAT 0u
#define GLES_BORDER_UNSIGNED 1u
#define GLES_BORDER_SIGNED 2u

// Texture units a sampler can be bound to, as bits of three words.
#define GLES_SAMPLER_UNITS 96u
#define GLES_SAMPLER_UNIT_WORDS 3u

struct gles_sampler_desc {
    // Hardware descriptor, dirty flag, owner's dirty byte and bit, and the
    // state record (`pending`).
    gfx_sampler_object object;
    // sRGB skip-decode: the back end's record has no field for it.
    uint8_t srgb_skip_decode;
    // As the application set them.
    float min_lod;
    float max_lod;
    float max_anisotropy;
    cmem_heap *heap;
};

struct gles_sampler_shared {
    gles_shared_object header;
    uint32_t flags;
    uint32_t border_colour[4];
    gles_sampler_desc *desc;
    gles_share_group *share_group;
};

struct gles_sampler {
    gles_object_instance header;
    uint32_t units[GLES_SAMPLER_UNIT_WORDS];
    uint32_t flags;
    uint32_t border_colour[4];
    gles_sampler_desc *desc;
    // Held for the instance's detaching from the shared list.
    gles_share_group *share_group;
};

// The sampler state of a context.
struct gles_sampler_state {
    uint32_t unit_count;
    gles_sampler *units[GLES_SAMPLER_UNITS];
    gles_name_cache name_cache;
    // The owner byte of the instances' descriptors: bit 0 is set when one
    // rebuilt its hardware descriptor.
    uint8_t dirty;
};

// Descriptors.
gles_sampler_desc *gles_sampler_desc_create(cmem_heap *heap);
void gles_sampler_desc_destroy(gles_sampler_desc *desc);
uint8_t gles_sampler_desc_copy(gles_sampler_desc *dst, const gles_sampler_desc *src);
void gles_sampler_desc_init_defaults(uint8_t *owner_dirty, uint8_t owner_bit, gles_sampler_desc *desc);

// Setters: `desc` changes now (its hardware descriptor is rebuilt), `mirror`
// (NULL for none) takes the same value and is rebuilt when next used. They
// answer whether `desc` changed; errors go to ctx.
uint8_t gles_sampler_desc_set_mag_filter(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                         int32_t value);
uint8_t gles_sampler_desc_set_min_filter(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                         int32_t value, uint8_t *uses_mipmaps);
uint8_t gles_sampler_desc_set_wrap_s(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                     int32_t value);
uint8_t gles_sampler_desc_set_wrap_t(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                     int32_t value);
uint8_t gles_sampler_desc_set_wrap_r(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                     int32_t value);
uint8_t gles_sampler_desc_set_compare_func(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                           int32_t value);
uint8_t gles_sampler_desc_set_srgb_decode(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                          int32_t value);
uint8_t gles_sampler_desc_set_max_anisotropy(gles_sampler_desc *desc, gles_sampler_desc *mirror, float value);
uint8_t gles_sampler_desc_set_texel_coords(gles_sampler_desc *desc, gles_sampler_desc *mirror, int32_t value);
uint8_t gles_sampler_desc_set_min_lod(gles_sampler_desc *desc, gles_sampler_desc *mirror, float value);
uint8_t gles_sampler_desc_set_max_lod(gles_sampler_desc *desc, gles_sampler_desc *mirror, float value);
// Of the state record: 1 when some filter is linear.
uint8_t gles_sampler_desc_is_linear(const gles_sampler_desc *desc);
uint32_t gles_sampler_desc_get_wrap(const gles_sampler_desc *desc, uint32_t axis);
uint32_t gles_sampler_desc_get_compare_func(const gles_sampler_desc *desc);
uint32_t gles_sampler_desc_get_min_filter(const gles_sampler_desc *desc, uint8_t uses_mipmaps);
float gles_sampler_desc_get_min_lod(const gles_sampler_desc *desc);
float gles_sampler_desc_get_max_lod(const gles_sampler_desc *desc);
float gles_sampler_desc_get_max_anisotropy(const gles_sampler_desc *desc);
float gles_sampler_max_anisotropy_limit(void);
// The integer answer of a parameter the descriptor holds (filters, wraps,
// anisotropy, compare mode and function, sRGB decode, texel coordinates),
// with the owner's mipmapped-minification and compare flags; false for
// another pname.
bool gles_sampler_desc_get_param(const gles_sampler_desc *desc, uint32_t pname, uint8_t mipmapped, uint8_t compare,
                                 int32_t *out);
// false after GL_INVALID_ENUM for a value other than GL_NONE and
// GL_COMPARE_REF_TO_TEXTURE.
bool gles_sampler_parse_compare_mode(gles_context *ctx, uint8_t *compare, int32_t value);

// Border colours, for textures and samplers alike: each compares the new
// words and tag with the instance's, stores them in both colours and hands
// the record to both descriptors (the instance's rebuilt now). 1 changed.
uint8_t gles_border_color_set_float(uint32_t colour[4], uint32_t shared_colour[4], gles_sampler_desc *desc,
                                    gles_sampler_desc *shared_desc, const float value[4]);
uint8_t gles_border_color_set_int(uint32_t colour[4], uint32_t shared_colour[4], gles_sampler_desc *desc,
                                  gles_sampler_desc *shared_desc, const int32_t value[4]);
uint8_t gles_border_color_set_signed(uint32_t colour[4], uint32_t shared_colour[4], gles_sampler_desc *desc,
                                     gles_sampler_desc *shared_desc, const uint32_t value[4]);
uint8_t gles_border_color_set_unsigned(uint32_t colour[4], uint32_t shared_colour[4], gles_sampler_desc *desc,
                                       gles_sampler_desc *shared_desc, const uint32_t value[4]);
// Word for word; the two may overlap.
void gles_border_color_copy(const uint32_t source[4], uint32_t destination[4]);

// Objects.
gles_sampler *gles_sampler_get(gles_context *ctx, uint32_t name);
gles_sampler *gles_sampler_lookup_or_create(gles_context *ctx, uint32_t name);
gles_sampler_shared *gles_sampler_get_shared(const gles_sampler *sampler);
void gles_sampler_release(gles_sampler *sampler);
void gles_sampler_sync(gles_sampler *sampler);
void gles_sampler_lock(gles_sampler *sampler, gles_sampler_shared **shared);
void gles_sampler_unlock(gles_sampler *sampler, uint8_t changed);
void gles_sampler_refresh(gles_sampler *sampler);
void gles_sampler_shared_destroy(gles_shared_object *object);
void gles_sampler_destroy(gles_object_instance *instance);
// The unbind callback of deletion: the deleting context's units let go.
void gles_sampler_unbind_from_units(gles_object_instance *instance);
// The sampler object bound to a unit (NULL for none; always NULL on
// OpenGL ES 1.1).
gles_sampler *gles_sampler_get_unit(gles_context *ctx, uint32_t unit);
// Rewrites the views of every unit the sampler is bound on.
void gles_sampler_revalidate_units(gles_context *ctx, gles_sampler *sampler);

#endif
