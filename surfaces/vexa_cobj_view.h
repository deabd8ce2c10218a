#ifndef VEXA_COBJ_VIEW_H
#define VEXA_COBJ_VIEW_H

// Image views as the GPU sees them: whether a view's surfaces fit together,
// its 32-byte texture descriptor and the array of per-surface descriptors the
// texture descriptor points at.
//
// The operations read a plain description of the view (`cobj_view`) rather
// than the view template, so that the template only has to describe itself
// (under its own mutex) and hand over memory for the array. Slots are read
// through an accessor, which lets the template describe a slot straight from
// its sub-instance without building a copy of every slot first.

#include <stdint.h>

#include "cutils/vexa_status.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_gfx_descriptors.h"

// One plane of a surface: where its memory object lies and how the plane is
// laid out in it. The same fields as a plane record of an image instance,
// without the memory object itself.
struct cobj_view_plane {
    uint64_t address;     // GPU address of the memory object
    uint64_t memory_size; // bytes of the memory object
    int32_t row_stride;   // bytes between rows of tiles
    int32_t slice_stride; // bytes between depth slices (samples)
    uint64_t offset;      // byte offset of the plane in the memory object
};

// One slot of a view: the surface it holds and the region of it in use.
struct cobj_view_slot {
    uint8_t present; // 0: the slot is empty and nothing else is read
    cobj_format format;
    uint32_t width, height, depth; // of the surface, in texels
    uint32_t x, y, z;              // region origin
    uint32_t region_width, region_height, region_depth;
    cobj_view_plane planes[4];
};

// Fills *out with slot `index` (0 <= index < slot_count). Slots the view never
// filled must come back with `present` 0 and a zero origin.
typedef void (*cobj_view_slot_fn)(const void *owner, uint64_t index, cobj_view_slot *out);

// View flags.
enum {
    COBJ_VIEW_DIM_MASK = 0x3, // 1, 2 or 3 dimensions
    COBJ_VIEW_CUBE = 0x4,     // six faces per layer
    COBJ_VIEW_MULTISAMPLED = 0x8,
    COBJ_VIEW_NO_SURFACES = 0x10, // a fixed descriptor without memory
};

struct cobj_view {
    cobj_format format;
    uint32_t swizzle[4]; // channel selects of red, green, blue, alpha
    uint32_t base_width; // level 0
    uint32_t base_height;
    uint32_t base_depth;   // sample count of a multisampled view
    uint32_t crop_enabled; // the dimension code honours only the value 1
    uint32_t crop_x, crop_y, crop_width, crop_height;
    uint32_t layers; // allocated
    uint32_t layers_in_use;
    uint16_t min_lod; // 8.8 fixed point; its integer part is the base level
    uint16_t max_lod;
    uint8_t levels; // allocated
    uint8_t flags;
    // Slot (layer x levels + level) x faces + face, faces 6 for a cube.
    uint64_t slot_count;
    cobj_view_slot_fn slot;
    const void *slot_owner;
};

// Accessor over a plain array of slot_count records (owner = the array).
void cobj_view_array_slot(const void *owner, uint64_t index, cobj_view_slot *out);

// Reasons of the check; 0 means complete and consistent.
enum {
    COBJ_VIEW_REASON_EMPTY_SLOT = 0x1,
    COBJ_VIEW_REASON_SIZE = 0x2,
    COBJ_VIEW_REASON_OFFSET = 0x4,
    COBJ_VIEW_REASON_LAYOUT = 0x8,
    COBJ_VIEW_REASON_SAMPLING = 0x10,
    COBJ_VIEW_REASON_PLACEMENT = 0x20, // outside the surface, origin or address unusable
    COBJ_VIEW_REASON_LEVELS = 0x40,
    COBJ_VIEW_REASON_SRGB = 0x80,
    COBJ_VIEW_REASON_CROP_OUTSIDE = 0x100,
    COBJ_VIEW_REASON_CROP_LAYERS = 0x400,
};

VEXA_MUST_CHECK uint32_t cobj_view_check(const cobj_view *view);

// Levels from 0 to the maximum level of detail rounded up.
uint32_t cobj_view_level_count(const cobj_view *view);
// Mipmap levels of an extent (width, height, depth): the bit length of
// their OR, floor(log2(largest)) + 1, and 0 for an empty extent.
uint32_t cobj_extent_level_count(const uint32_t extent[3]);

// 1 for a one-layer two-dimensional non-cube view not of the three-plane
// YUV code: such a view can start anywhere in its surface, the descriptor
// carrying the offset.
int cobj_view_uses_origin(const cobj_view *view);

// Origin of the base level scaled to level 0, and the size the view covers;
// 1 when the origin is used and moves the size off the base size.
int cobj_view_get_extent(const cobj_view *view, uint32_t size[3], uint32_t origin[3], uint8_t use_origin);

struct cobj_view_array_layout {
    uint64_t size;       // bytes; 0 = the view has no array
    uint32_t log2_align; // alignment of the array's GPU address
    uint32_t entry_size; // 16 or 32
    uint64_t entry_count;
};

// 0, or 3 when the array would not fit in 64 bits.
int cobj_view_get_array_layout(const cobj_view *view, cobj_view_array_layout *out);

void cobj_view_write_header(const cobj_view *view, gfx_texture_descriptor *out, uint64_t array_address, uint32_t planes,
                            uint8_t use_origin);

// Writes the surface array into `array` (the CPU mapping of GPU memory at
// `array_address`, at least the layout's size) and the header pointing at it.
// A view without an array needs no memory. 0, or 3 when the memory given is
// missing or too small (nothing written then).
int cobj_view_build_descriptor(const cobj_view *view, void *array, uint64_t array_capacity, uint64_t array_address,
                               gfx_texture_descriptor *out);

#endif
