#ifndef VEXA_GLES_IMAGE_UNIT_H
#define VEXA_GLES_IMAGE_UNIT_H

// The image units of a context (shader image load/store): their records,
// glBindImageTexture, and what a draw or dispatch makes of them: the
// frame's image slots and the uses recorded for the draw.

#include <stdint.h>

struct cobj_instance;
struct gles_context;
struct gles_draw_call_state;
struct gles_texture;

#define GLES_IMAGE_UNITS 21u

// The slice of a record that binds every layer.
#define GLES_IMAGE_UNIT_ALL_LAYERS (-1)

struct gles_image_unit {
    gles_texture *texture; // retained; NULL: the default record
    uint32_t level;
    uint8_t layered;
    uint32_t layer;
    uint32_t access;
    uint32_t format;
};

// What the frame's image slot is written from.
struct gles_image_unit_record {
    uint32_t kind;
    cobj_instance *layered_view; // NULL: none
    cobj_instance *surface;
    uint32_t format_bits; // the unit format's hardware pixel format
    uint32_t unit;
    int32_t slice; // GLES_IMAGE_UNIT_ALL_LAYERS, or the bound layer
};

// Stores a record: the old texture is released, the new one's reference is
// taken over; with no texture the default record is stored.
void gles_image_unit_set(gles_context *ctx, uint32_t unit, uint32_t level, uint8_t layered, uint32_t layer,
                         uint32_t access, uint32_t format, gles_texture *texture);
void gles_bind_image_texture(gles_context *ctx, uint32_t unit, uint32_t texture, int32_t level, uint8_t layered,
                             int32_t layer, uint32_t access, uint32_t format);
// Every unit of this context holding the texture returns to the default.
void gles_image_units_reset_texture(gles_context *ctx, const gles_texture *texture);
void gles_image_units_init(gles_context *ctx);
void gles_image_units_term(gles_context *ctx);

// Writes the image slots of the units in `mask` for a draw (or, with
// `compute`, a dispatch) and records the images' uses; false after the
// error was recorded.
bool gles_texture_prepare_image_units(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute, uint32_t mask);

// The frame's image slots.
void gles_frame_set_image_unit(gles_context *ctx, const void *unused, const gles_image_unit_record *record);
void gles_frame_clear_image_unit(gles_context *ctx, uint32_t unit);

// Private: what a test sees of each slot write, after the slot is written
// (NULL: nothing).
typedef void (*glesp_image_slot_set_hook_fn)(gles_context *ctx, const gles_image_unit_record *record);
typedef void (*glesp_image_slot_clear_hook_fn)(gles_context *ctx, uint32_t unit);
void glesp_set_image_slot_hooks(glesp_image_slot_set_hook_fn set, glesp_image_slot_clear_hook_fn clear);

#endif
