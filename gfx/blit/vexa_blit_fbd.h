#ifndef VEXA_BLIT_FBD_H
#define VEXA_BLIT_FBD_H

// The framebuffer descriptor every fragment job points at: a 128-byte head,
// an optional 64-byte depth/stencil and CRC extension and one 64-byte
// render-target entry per colour target. The template is built once per
// set of targets (all format lookups, the tile-buffer layout and the
// depth/stencil classification happen there); the writer copies it into
// command memory per pass and view and fills what changes.

#include <stddef.h>
#include <stdint.h>

#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_surface_desc.h"
#include "surfaces/vexa_cobj_clear.h"

struct gfx_device;

#define GFX_FBD_TARGETS 8u
#define GFX_FBD_HEAD_BYTES 128u
#define GFX_FBD_EXTENSION_BYTES 64u
#define GFX_FBD_TARGET_BYTES 64u
// Head, extension and eight targets.
#define GFX_FBD_DESCRIPTOR_BYTES 704u
#define GFX_FBD_TILER_BLOCK_BYTES 192u
#define GFX_FBD_PRE_FRAME_BYTES 384u
#define GFX_FBD_NO_INDEX 255u

// Write-back modes of a target description.
#define GFX_FBD_WRITE_BACK 0u
#define GFX_FBD_DISCARD 1u
#define GFX_FBD_ABSENT 2u

// Per-view action codes, one nibble per view.
#define GFX_FBD_ACTION_DEFAULT 0x88888881u

// One colour target, or the depth/stencil target, as the caller sees it.
struct gfx_fbd_target {
    const uint8_t *yuv; // kind, range, siting; or NULL
    uint16_t format;    // 0: none
    uint8_t enabled;    // colour: 1 when the target exists
    uint8_t write_back; // GFX_FBD_*: of the colour, or of the depth
    uint8_t stencil_write_back;
    uint8_t source;      // GFX_FBD_NO_INDEX: the target's own surface, else an alternate surface
    uint8_t alias;       // GFX_FBD_NO_INDEX, or the colour target whose tile-buffer space this one shares
    uint8_t resolve;     // average the samples on write-back
    uint8_t flags;       // first colour target, bit 0: its surface is the description's override
    uint32_t actions[2]; // per-view words: colour in [0]; depth in [0], stencil in [1]
};
static_assert(offsetof(gfx_fbd_target, write_back) == 11 && offsetof(gfx_fbd_target, source) == 13 &&
                  offsetof(gfx_fbd_target, alias) == 14,
              "the builder reads the bytes at 11 to 14");

// Template flags.
#define GFX_FBD_NOTHING_KEPT 0x01u
#define GFX_FBD_DEPTH_STENCIL_ACTION 0x02u
#define GFX_FBD_CRC 0x04u
#define GFX_FBD_OVERRIDE 0x08u

// The CPU image of a framebuffer descriptor. The owner sets the kind (0:
// pre-frame draw array, 2: tiler blocks too, other: neither) and keeps the
// leading bytes; the builder derives everything else.
struct gfx_fbd_template {
    uint8_t owner[4];
    uint8_t kind;
    uint8_t flags; // GFX_FBD_*
    uint8_t x_alignment, y_alignment;
    uint8_t unused[4];
    uint32_t view_mask;
    uint8_t sources[GFX_FBD_TARGETS];
    uint8_t aliases[GFX_FBD_TARGETS];
    uint8_t depth_stencil_source;
    uint8_t count;
    uint16_t depth_stencil_format;
    uint8_t head[GFX_FBD_HEAD_BYTES];
    uint8_t extension[GFX_FBD_EXTENSION_BYTES];
    uint8_t targets[GFX_FBD_TARGETS][GFX_FBD_TARGET_BYTES];
    uint16_t formats[GFX_FBD_TARGETS];
    uint8_t extension_present;
    uint8_t extent_rounding;
};

// 0 to 8 colour targets; `crc` asks for the CRC extension, which the build
// drops when the tile size is too small (read back flags bit 2).
void gfx_fbd_template_build(gfx_fbd_template *fbd, const gfx_device *device, uint32_t count,
                            const gfx_fbd_target *colour, const gfx_fbd_target *depth_stencil, uint32_t samples,
                            uint8_t crc, uint32_t view_mask, uint8_t extent_rounding);
void gfx_fbd_template_set_colour_targets(gfx_fbd_template *fbd, uint32_t count, const gfx_fbd_target *colour,
                                         uint32_t samples);
// The descriptor bytes of one framebuffer of the template, or of the kind.
void gfx_fbd_template_size(const gfx_fbd_template *fbd, gfx_mem_requirements *requirements);
void gfx_fbd_size_for_kind(uint8_t kind, gfx_mem_requirements *requirements);

// One plane of a surface's view.
struct gfx_fbd_plane {
    uint64_t address;
    uint32_t size;
    uint32_t body_offset; // of a compressed surface's body from its header
    uint32_t row_stride;
    uint32_t surface_stride;
};
static_assert(sizeof(gfx_fbd_plane) == 24, "three planes of a view in 72 bytes");
// A surface's planes as the writer reads them, their layer stride as the
// surface stride; a compressed body stays with its header.
void gfx_fbd_planes_from(gfx_fbd_plane out[GFX_PLANES], const gfx_plane planes[GFX_PLANES]);

struct gfx_fbd_crc_entry {
    uint64_t address; // of the CRC buffer
    uint32_t value;
    uint32_t row_stride;
};

// Surface layouts.
#define GFX_FBD_LINEAR 0u
#define GFX_FBD_TILED 1u
#define GFX_FBD_COMPRESSED 2u

struct gfx_fbd_surface {
    const gfx_fbd_plane *planes;  // three per view
    const gfx_fbd_crc_entry *crc; // one per view, or NULL
    uint8_t layout;               // GFX_FBD_LINEAR, _TILED, _COMPRESSED
    uint32_t actions;             // per-view action word
    uint32_t flags;               // compression options: bits 1, 2, 4, 6 and the layout bits of the stride
};

// What the writer takes of a pass.
struct gfx_framebuffer_desc {
    uint32_t width, height, layers;
    uint8_t sample_set;
    uint32_t area[4]; // min x, min y, max x, max y inclusive
    gfx_fbd_surface colour[GFX_FBD_TARGETS];
    gfx_fbd_surface alternate[GFX_FBD_TARGETS];
    gfx_fbd_surface depth, stencil;
    gfx_fbd_surface alternate_depth, alternate_stencil;
    cobj_clear_colour_block clear;
    uint32_t parameter_word;
    uint8_t parameter_byte;
    gfx_fbd_surface override_surface; // target 0's, with template flags bit 3
};

// Result flags.
#define GFX_FBD_RESULT_ROUNDED 0x01u
#define GFX_FBD_RESULT_NOTHING_KEPT 0x02u
#define GFX_FBD_RESULT_COMPRESSED 0x04u
#define GFX_FBD_RESULT_SECOND_STORAGE 0x08u

// What the writer leaves for one view; GPU addresses are the command
// memory's CPU addresses.
struct gfx_fbd_result {
    uint64_t kind2_block; // 48 bytes
    uint64_t descriptor;
    uint64_t storage[2]; // the two thread-storage descriptors
    uint64_t tagged;     // for the fragment job
    uint64_t tiler_block;
    uint64_t view_tiler_block;
    uint64_t tiler_data; // the tiler block's 32-byte block
    uint64_t pre_frame;  // three 128-byte draw descriptors
    uint32_t area[4];
    uint64_t crc_entry;
    uint8_t flags; // GFX_FBD_RESULT_*
};

// One view into the descriptor the result names. `crc` -1: none.
void gfx_fbd_write_view(const gfx_fbd_template *fbd, const gfx_device *device, const gfx_framebuffer_desc *desc,
                        gfx_cmd_cursor *cursor, gfx_fbd_result *result, uint8_t second_storage, uint32_t view,
                        uint32_t plane, int32_t crc);
// The descriptor of one view at the cursor and the blocks of its kind.
void gfx_fbd_emit(const gfx_fbd_template *fbd, const gfx_device *device, const gfx_framebuffer_desc *desc,
                  gfx_cmd_cursor *cursor, gfx_fbd_result *result, uint8_t second_storage, uint32_t view, uint32_t plane,
                  int32_t crc);
// The kind-2 blocks of a written descriptor: the 48-byte block, the
// pre-frame array, the tiler block (unless the result has one) and its
// 32-byte block.
void gfx_fbd_write_tiler_blocks(gfx_cmd_cursor *cursor, gfx_fbd_result *result);
// Every view of the view mask (every layer without one): descriptors 704
// bytes apart, then a tiler block per view, then each view's blocks.
// `planes` may be NULL; `crc` holds one target per view (-1 none).
void gfx_fbd_emit_views(const gfx_fbd_template *fbd, const gfx_device *device, const gfx_framebuffer_desc *desc,
                        gfx_cmd_cursor *cursor, uint8_t second_storage, const uint32_t *planes, const int32_t *crc,
                        gfx_fbd_result *results);

// Private: formats whose samples a write-back must not average, the block
// format of a surface layout, and the CRC clear signature.
bool gfxp_fbd_no_sample_average(uint16_t format);
uint32_t gfxp_fbd_block_format(uint8_t layout);
uint64_t gfxp_fbd_crc_signature(const uint32_t colour[4], uint32_t width, uint32_t height);

#endif
