#ifndef VEXA_GFX_PIPELINE_LAYOUT_H
#define VEXA_GFX_PIPELINE_LAYOUT_H

// Pipeline layouts: the numbering a shader stage sees of the descriptors of
// all the sets its program uses, one combined table per kind. Uniform
// buffers 0 to 13 belong to the driver; set uniform buffers start at 14 and
// inline blocks follow them in the same table.

#include <stdint.h>

#include "gfx/core/vexa_gfx_linear.h"
#include "gfx/draw/vexa_gfx_set_layout.h"

// Set indices a pipeline layout has room for, and sets it combines.
#define GFX_PIPELINE_SET_SLOTS 6u
#define GFX_PIPELINE_MAX_SETS 5u
// Uniform-buffer indices the driver keeps for its own buffers.
#define GFX_RESERVED_UNIFORM_BUFFERS 14u
// Type byte of a pipeline layout that was never initialised.
#define GFX_PIPELINE_LAYOUT_UNSET 4u
// Resource layout mode with one pipeline layout per stage.
#define GFX_RESOURCE_LAYOUT_PER_STAGE 1u
#define GFX_STAGE_COUNT 6u

struct gfx_pipeline_layout_set {
    uint32_t *binding_indices; // first combined index of each binding
    uint32_t *linked_indices;  // the linked binding's entry, or GFX_DESC_NONE
    uint32_t binding_count;
    uint32_t counts[GFX_DESC_KIND_COUNT];       // kind 6 in units
    uint32_t last_indices[GFX_DESC_KIND_COUNT]; // GFX_DESC_NONE until the set is added
};

struct gfx_pipeline_layout_kind {
    uint8_t sets[GFX_PIPELINE_MAX_SETS]; // set indices with descriptors of the kind, in order added
    uint8_t set_count;
    uint32_t total_count;        // kind 3 without the reserved indices, kind 6 in units
    uint64_t merged_size;        // 0 when the one set that has the kind is used in place
    uint32_t inline_block_count; // kind 6 only
};

struct gfx_pipeline_layout {
    uint8_t type;
    uint8_t flag;
    uint8_t layout_flags;
    uint32_t kind_mask;
    uint32_t set_count;
    uint32_t set_mask;
    gfx_pipeline_layout_set sets[GFX_PIPELINE_SET_SLOTS];
    gfx_pipeline_layout_kind kinds[GFX_DESC_KIND_COUNT];
};

struct gfx_resource_layout {
    uint8_t mode;
    uint32_t stage_mask;
    gfx_pipeline_layout layouts[GFX_STAGE_COUNT]; // vertex ... fragment, compute
};

// 0, 2 when a set's index arrays could not be allocated (the sets before it
// stay done), 3 for more than five sets or a set index above 5.
uint32_t gfx_pipeline_layout_init(gfx_pipeline_layout *layout, gfx_linear_allocator *allocator,
                                  const gfx_descriptor_set_layout *const *set_layouts, const uint32_t *set_indices,
                                  uint32_t set_count, uint8_t flag, uint8_t type);

void gfx_resource_layout_init(gfx_resource_layout *layout, uint8_t mode);
// The status of gfx_pipeline_layout_init; 3 for a stage above 5.
uint32_t gfx_resource_layout_add(gfx_resource_layout *layout, gfx_linear_allocator *allocator,
                                 const gfx_descriptor_set_layout *const *set_layouts, const uint32_t *set_indices,
                                 uint32_t set_count, uint8_t flag, uint8_t type, uint32_t stage);

#endif
