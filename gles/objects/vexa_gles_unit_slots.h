#ifndef VEXA_GLES_UNIT_SLOTS_H
#define VEXA_GLES_UNIT_SLOTS_H

// The frame's texture-unit and image-unit descriptor slots that draws and
// dispatches read: per (kind x 96 + unit) the sampled view and the sampler
// descriptor in use, per image unit the storage-image descriptor of what it
// binds. The slot writers live with the texture code that decides what
// goes in them.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_resource_desc.h"
#include "surfaces/vexa_cobj.h"

struct gles_frame_state;
struct gles_sampler_desc;

#define GLES_FRAME_TEXTURE_SLOTS (9u * 96u)
#define GLES_FRAME_IMAGE_SLOTS 21u

// Bits of the frame's descriptor-dirty flags.
#define GLES_FRAME_DESCRIPTORS_TEXTURES 0x1u
#define GLES_FRAME_DESCRIPTORS_IMAGES 0x10u

struct gles_frame_texture_slot {
    // Held, so that the descriptor the slot points at outlives the slot's
    // use; NULL until a view is written.
    cobj_instance *view;
    cobj_format format;
    const gfx_texture_descriptor *descriptor;
    uint16_t levels;
    uint8_t yuv_valid;
    uint8_t yuv[4];
    gles_sampler_desc *sampler; // NULL: none
    // The sampler descriptor's bytes when the slot was last written: a
    // descriptor rebuilt in place moves the tables as a new one does.
    uint8_t sampler_bytes[GFX_SAMPLER_DESC_BYTES];
};

struct gles_frame_image_slot {
    // What the slot was written from (NULL: the null descriptor); held.
    cobj_instance *surface;
    cobj_instance *layered_view;
    uint32_t dimension; // 1 two-dimensional, 2 3D, 3 cube
    int32_t slice;      // the bound layer, or GLES_IMAGE_UNIT_ALL_LAYERS
    uint32_t layers;    // layers (or layer-faces, or slices) the descriptor covers
    gfx_storage_image_record descriptor;
};

struct gles_frame_unit_slots {
    gles_frame_texture_slot textures[GLES_FRAME_TEXTURE_SLOTS];
    gles_frame_image_slot images[GLES_FRAME_IMAGE_SLOTS];
    uint32_t dirty;
};

// Image slots start as null descriptors; termination drops what the slots
// hold.
void gles_frame_unit_slots_init(gles_frame_unit_slots *slots);
void gles_frame_unit_slots_term(gles_frame_unit_slots *slots);

#endif
