#ifndef VEXA_GLES_STATE_BLOCKS_H
#define VEXA_GLES_STATE_BLOCKS_H

// The render-state blocks of the frame state: the fixed render state in the
// small codes the GPU back end reads, each block followed by its packed
// back-end copy. A block's consumer attaches a 16-bit change mask through
// the header; every change of a value sets the block's bit in it.

#include <stdint.h>

#define GLES_STATE_CHANGE_PRIMITIVE 0x02u
#define GLES_STATE_CHANGE_RASTER 0x04u
#define GLES_STATE_CHANGE_MULTISAMPLE 0x08u
#define GLES_STATE_CHANGE_DEPTH_STENCIL 0x10u
#define GLES_STATE_CHANGE_BLEND 0x20u
#define GLES_STATE_CHANGE_VIEWPORT 0x40u

// The API addresses four draw buffers; the block has room for eight.
#define GLES_STATE_DRAW_BUFFERS 4u
#define GLES_STATE_BLEND_TARGETS 8u

struct gles_state_block_header {
    uint64_t reserved;
    // NULL while no consumer is attached: values are then only recorded.
    uint16_t *change_mask;
};

struct gles_viewport_block {
    gles_state_block_header header;
    float viewport[4];
    float depth_bounds[2];
    int32_t scissor[4];
};

struct gles_blend_target {
    uint8_t src_rgb;
    uint8_t dst_rgb;
    uint8_t equation_rgb;
    uint8_t src_alpha;
    uint8_t dst_alpha;
    uint8_t equation_alpha;
    // The effective mask: the application's nibble and the attachment's
    // writable channels.
    uint8_t color_mask;
    uint8_t blend_enable;
    uint8_t srgb_write;
};

#define GLES_PACKED_TARGET_BLEND 0x01u
#define GLES_PACKED_TARGET_SRGB 0x02u

struct gles_packed_blend_target {
    uint8_t src_rgb;
    uint8_t dst_rgb;
    uint8_t equation_rgb;
    uint8_t src_alpha;
    uint8_t dst_alpha;
    uint8_t equation_alpha;
    uint8_t color_mask;
    uint8_t flags;
};

#define GLES_PACKED_BLEND_LOGIC_OP 0x01u
#define GLES_PACKED_BLEND_DITHER 0x02u
#define GLES_PACKED_BLEND_PLS 0x04u

struct gles_blend_block {
    gles_state_block_header header;
    uint8_t logic_op_enable;
    uint8_t logic_op;
    uint8_t dither;
    uint8_t pixel_local_storage_active;
    float blend_color[4];
    gles_blend_target targets[GLES_STATE_BLEND_TARGETS];
    float packed_blend_color[4];
    uint8_t packed_flags;
    uint8_t packed_logic_op;
    gles_packed_blend_target packed_targets[GLES_STATE_BLEND_TARGETS];
};

// Masks and references are narrowed to their low byte.
struct gles_packed_depth_stencil {
    uint8_t depth_test;
    uint8_t depth_write;
    uint8_t depth_func;
    uint8_t stencil_test;
    uint8_t stencil_fail_op[2];
    uint8_t stencil_pass_op[2];
    uint8_t stencil_depth_fail_op[2];
    uint8_t stencil_func[2];
    uint8_t stencil_value_mask[2];
    uint8_t stencil_write_mask[2];
    uint8_t stencil_ref[2];
};

// Two-entry fields: front, back.
struct gles_depth_stencil_block {
    gles_state_block_header header;
    uint8_t depth_test;
    uint8_t depth_write;
    uint8_t depth_func;
    uint8_t stencil_test;
    uint8_t stencil_fail_op[2];
    uint8_t stencil_pass_op[2];
    uint8_t stencil_depth_fail_op[2];
    uint8_t stencil_func[2];
    uint32_t stencil_value_mask[2];
    uint32_t stencil_write_mask[2];
    uint32_t stencil_ref[2];
    gles_packed_depth_stencil packed;
};

#define GLES_PACKED_MULTISAMPLE 0x01u
#define GLES_PACKED_SAMPLE_SHADING 0x02u
#define GLES_PACKED_ALPHA_TO_COVERAGE 0x04u

struct gles_multisample_block {
    gles_state_block_header header;
    uint8_t multisample_enable;
    uint8_t sample_shading;
    uint8_t alpha_to_coverage;
    uint32_t sample_count;
    uint32_t sample_mask;
    uint32_t packed_sample_count;
    uint32_t packed_sample_mask;
    uint8_t packed_flags;
};

#define GLES_PACKED_RASTER_DISCARD 0x02u
#define GLES_PACKED_POLYGON_OFFSET_FILL 0x04u

struct gles_raster_block {
    gles_state_block_header header;
    uint8_t reserved0;
    uint8_t rasterizer_discard;
    uint8_t cull_mode;
    uint8_t front_face_cw;
    uint8_t polygon_offset_fill;
    float polygon_offset_units;
    float reserved1;
    float polygon_offset_factor;
    uint8_t packed_flags;
    uint8_t packed_cull_mode;
    uint8_t packed_front_face_cw;
    float packed_polygon_offset_units;
    float packed_reserved;
    float packed_polygon_offset_factor;
    // Of lines, or the point size while drawing OpenGL ES 1.1 points.
    float line_width;
    uint8_t reserved2[3];
    float point_size_range[2];
};

// Topology and bounding box are written by the draw path.
struct gles_primitive_block {
    gles_state_block_header header;
    uint8_t primitive_restart;
    uint8_t topology;
    float bounding_box[8];
    uint8_t packed_primitive_restart;
    float packed_bounding_box[8];
};

struct gles_state_blocks {
    gles_viewport_block viewport_block;
    gles_blend_block blend_block;
    gles_depth_stencil_block depth_stencil_block;
    gles_multisample_block multisample_block;
    gles_raster_block raster_block;
    gles_primitive_block primitive_block;
};

#endif
