// Stand-in until the frame GFX state, the draw state and the state-record
// pool are made: clearing a frame state presets only its render-state
// blocks, with the consumer's change mask attached to each.

#include <string.h>

#include "gles/framebuffer/vexa_gles_framebuffer.h"

// Puts a frame state's render-state blocks back to fixed starting values. It zeroes the blocks,
// points six of the block headers at the state's own change mask, then writes the values that
// differ from zero. Several values are stored twice, plain and packed, and both copies must agree.
// Finally it marks the six groups as changed.
void gles_frame_state_clear(gles_frame_state *state)
{
    gles_state_blocks *b = &state->blocks;
    // This also wipes the header pointers, so it has to come before they are attached.
    memset(b, 0, sizeof(*b));
    uint16_t *mask = &state->change_mask;
    b->viewport_block.header.change_mask = mask;
    b->blend_block.header.change_mask = mask;
    b->depth_stencil_block.header.change_mask = mask;
    b->multisample_block.header.change_mask = mask;
    b->raster_block.header.change_mask = mask;
    b->primitive_block.header.change_mask = mask;

    // The lower bound stays 0 from the memset, giving the range 0 to 1.
    b->viewport_block.depth_bounds[1] = 1.0f;
    for (uint32_t i = 0; i < GLES_STATE_BLEND_TARGETS; i++) {
        b->blend_block.targets[i].srgb_write = 1;
        b->blend_block.packed_targets[i].flags = GLES_PACKED_TARGET_SRGB;
    }
    gles_depth_stencil_block *ds = &b->depth_stencil_block;
    ds->depth_func = 7; // GL_ALWAYS
    ds->packed.depth_func = 7;
    for (uint32_t face = 0; face < 2; face++) {
        ds->stencil_func[face] = 7;
        ds->stencil_value_mask[face] = 0xFF;
        ds->stencil_write_mask[face] = 0xFF;
        ds->packed.stencil_func[face] = 7;
        ds->packed.stencil_value_mask[face] = 0xFF;
        ds->packed.stencil_write_mask[face] = 0xFF;
    }
    gles_multisample_block *ms = &b->multisample_block;
    ms->sample_count = 1;
    ms->sample_mask = 0xFFFFFFFFu;
    ms->packed_sample_count = 1;
    ms->packed_sample_mask = 0xFFFFFFFFu;
    gles_raster_block *rs = &b->raster_block;
    rs->cull_mode = 2;
    rs->front_face_cw = 1;
    rs->packed_cull_mode = 2;
    rs->packed_front_face_cw = 1;
    rs->line_width = 1.0f;
    rs->point_size_range[0] = 1.0f;
    rs->point_size_range[1] = 1024.0f;
    // Two xyzw corners: minimum (-1, -1, -1, 1), maximum (1, 1, 1, 1).
    static const float box[8] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    memcpy(b->primitive_block.bounding_box, box, sizeof(box));
    // The mask lies outside the zeroed blocks, so bits already set in it survive.
    state->change_mask |= GLES_STATE_CHANGE_PRIMITIVE | GLES_STATE_CHANGE_RASTER | GLES_STATE_CHANGE_MULTISAMPLE |
                          GLES_STATE_CHANGE_DEPTH_STENCIL | GLES_STATE_CHANGE_BLEND | GLES_STATE_CHANGE_VIEWPORT;
}
