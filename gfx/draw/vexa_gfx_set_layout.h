#ifndef VEXA_GFX_SET_LAYOUT_H
#define VEXA_GFX_SET_LAYOUT_H

// Descriptor set layouts: a set of shader resources is a list of bindings,
// each of one of seven descriptor kinds. A set holds one block per kind it
// uses; a kind's block holds its element arrays one after the other.

#include <stdint.h>

enum gfx_descriptor_kind : uint8_t {
    GFX_DESC_SAMPLER = 0,
    GFX_DESC_TEXTURE = 1,
    GFX_DESC_STORAGE_IMAGE = 2,
    GFX_DESC_UNIFORM_BUFFER = 3,
    GFX_DESC_STORAGE_BUFFER = 4,
    GFX_DESC_BUFFER_ADDRESS = 5,
    GFX_DESC_INLINE_UNIFORMS = 6,
};

#define GFX_DESC_KIND_COUNT 7u
#define GFX_DESC_MAX_ARRAYS 5u
// An offset to be assigned, a binding without a linked binding.
#define GFX_DESC_NONE 0xFFFFFFFFu
// Inline uniform data is counted in units of this many bytes.
#define GFX_DESC_INLINE_UNIT 16u
// Stage mask of a binding every stage uses.
#define GFX_DESC_ALL_STAGES 0x3Fu

// One element array of a kind: bytes per descriptor and the alignment of
// the array within the kind's block.
struct gfx_descriptor_array {
    uint32_t size;
    uint32_t alignment;
};

struct gfx_descriptor_kind_info {
    uint32_t array_count;
    uint32_t block_alignment;
    gfx_descriptor_array arrays[GFX_DESC_MAX_ARRAYS];
};

// Kind 6 is described as one array of 8-byte descriptors (the descriptor at
// the start of each inline block); its blocks hold 16 bytes per unit.
extern const gfx_descriptor_kind_info gfx_descriptor_kinds[GFX_DESC_KIND_COUNT];

struct gfx_descriptor_binding {
    uint32_t offset; // first descriptor within the kind (kind 6: first unit)
    uint32_t count;  // descriptors (kind 6: bytes of inline data)
    uint32_t linked_binding;
    uint32_t stage_mask; // bit 0 vertex ... bit 5 compute
    uint64_t reserved0;
    uint8_t kind;
    uint8_t reserved1[2];
    uint64_t reserved2;
    uint64_t reserved3;
};

struct gfx_descriptor_kind_block {
    uint32_t offset; // bytes from the start of the set
    uint32_t count;  // descriptors (kind 6: units)
};

struct gfx_descriptor_set_layout {
    gfx_descriptor_binding *bindings; // the caller's; offsets may be written
    uint32_t binding_count;
    uint16_t alignment;
    uint16_t kind_mask;
    uint8_t flags;
    uint64_t total_size;
    gfx_descriptor_kind_block kinds[GFX_DESC_KIND_COUNT];
};

// Computes the layout of the bindings in place. With assign_offsets set,
// bindings of one kind get consecutive ranges in array order; otherwise the
// caller's offsets stand. A binding of count 0 or of an unknown kind takes
// no part.
void gfx_descriptor_set_layout_init(gfx_descriptor_set_layout *layout, gfx_descriptor_binding *bindings,
                                    uint32_t binding_count, bool assign_offsets, uint8_t flags);

// Bytes of `count` descriptors over the first `array_count` element arrays
// of the kind, each array rounded up to its alignment.
uint64_t gfx_descriptor_kind_size(uint32_t kind, uint32_t array_count, uint64_t count);
uint64_t gfx_descriptor_element_size(uint32_t kind, uint32_t array_index);

// The layouts of the internal programs: entry n has bindings 0 to n-1, one
// descriptor each, at descriptor indices 0 to n-1. Built once at load.
#define GFX_BUILTIN_STORAGE_BUFFERS 16u
#define GFX_BUILTIN_TEXTURES 16u
#define GFX_BUILTIN_STORAGE_IMAGES 2u
extern gfx_descriptor_set_layout gfx_builtin_storage_buffer_layouts[GFX_BUILTIN_STORAGE_BUFFERS + 1];
extern gfx_descriptor_set_layout gfx_builtin_texture_layouts[GFX_BUILTIN_TEXTURES + 1];
extern gfx_descriptor_set_layout gfx_builtin_storage_image_layouts[GFX_BUILTIN_STORAGE_IMAGES + 1];

void gfx_builtin_set_layouts_init(void);

#endif
