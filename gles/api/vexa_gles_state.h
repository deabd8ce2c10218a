#ifndef VEXA_GLES_STATE_H
#define VEXA_GLES_STATE_H

// The fixed render state: the API-side fields of gles_context, the blocks of
// the frame state in back-end codes, and the setters, getters and checks of
// blending, colour masks, depth and stencil, rasterisation, viewport, scissor,
// depth range and multisampling.
//
// Every setter validates first (the first failed check reports and nothing
// changes), then stores a block value only when it differs, and on a change
// also stores the packed copy and sets the block's change bit.

#include <stdint.h>

#include "gles/api/vexa_gles_state_blocks.h"

struct gles_context;
struct gles_pixel_store;
struct gles_framebuffer;
struct cpom_program_executable;

// Bits of enable_bits.
#define GLES_ENABLE_CULL_FACE (1u << 0)
#define GLES_ENABLE_DEBUG_OUTPUT (1u << 1)
#define GLES_ENABLE_DEBUG_OUTPUT_SYNCHRONOUS (1u << 2)
#define GLES_ENABLE_DEPTH_TEST (1u << 3)
#define GLES_ENABLE_DITHER (1u << 4)
#define GLES_ENABLE_POLYGON_OFFSET_FILL (1u << 5)
#define GLES_ENABLE_SAMPLE_ALPHA_TO_COVERAGE (1u << 6)
#define GLES_ENABLE_SAMPLE_COVERAGE (1u << 7)
#define GLES_ENABLE_SCISSOR_TEST (1u << 8)
#define GLES_ENABLE_STENCIL_TEST (1u << 9)
#define GLES_ENABLE_ALPHA_TEST (1u << 10)
#define GLES_ENABLE_MULTISAMPLE (1u << 11)
#define GLES_ENABLE_SAMPLE_ALPHA_TO_ONE (1u << 12)
#define GLES_ENABLE_PRIMITIVE_RESTART (1u << 13)
#define GLES_ENABLE_RASTERIZER_DISCARD (1u << 14)
#define GLES_ENABLE_SHADER_PIXEL_LOCAL_STORAGE (1u << 15)
#define GLES_ENABLE_FETCH_PER_SAMPLE (1u << 16)
#define GLES_ENABLE_SAMPLE_MASK (1u << 18)
#define GLES_ENABLE_BLEND_ADVANCED_COHERENT (1u << 19)
#define GLES_ENABLE_SAMPLE_SHADING (1u << 20)
#define GLES_ENABLE_FB_MULTISAMPLED (1u << 22)
#define GLES_ENABLE_FB_HAS_DEPTH (1u << 23)
#define GLES_ENABLE_FB_HAS_STENCIL (1u << 24)
#define GLES_ENABLE_DEPTH_WRITE (1u << 25)
#define GLES_ENABLE_CULL_FRONT (1u << 26)
#define GLES_ENABLE_CULL_BACK (1u << 27)
#define GLES_ENABLE_COVERAGE_INVERT (1u << 28)

// Bits of draw_flags.
#define GLES_DRAW_RASTERIZER_DISCARD (1u << 2)
#define GLES_DRAW_PLS_ACTIVE (1u << 6)
// The draw's fragment program has the property the per-sample state reads.
#define GLES_DRAW_FRAGMENT_PROPERTY (1u << 7)

// Fields of the three summary words.
#define GLES_SUMMARY_COLOR 0xFFFFu
#define GLES_SUMMARY_STENCIL_SHIFT 16u
#define GLES_SUMMARY_STENCIL (0xFFu << 16)
#define GLES_SUMMARY_DEPTH (1u << 24)
#define GLES_SUMMARY_DITHER (1u << 26)

// Comparison functions are stored as their enum minus GL_NEVER.
#define GLES_FUNC_NEVER 0u
#define GLES_FUNC_ALWAYS 7u
#define GLES_STENCIL_OP_KEEP 0u

// Module 0 of the context.
uint32_t gles_state_init(gles_context *ctx);
void gles_state_term(gles_context *ctx);
// Called by the framebuffer code after every change of the bound draw
// framebuffer or its attachments.
void gles_state_update_for_draw_framebuffer(gles_context *ctx);
// The multisample switch and sample count of the block from the draw
// framebuffer and, on OpenGL ES 1.1, GL_MULTISAMPLE.
void gles_state_update_multisample(gles_context *ctx);

gles_state_blocks *gles_state_get_blocks(gles_context *ctx);
// Sets the block's change bit when a consumer is attached.
void gles_state_mark(const gles_state_block_header *header, uint32_t bit);
// The change protocol: store `value` (and its low byte in the packed copy)
// only when it differs, and then set the block's change bit.
void gles_state_store_u8(const gles_state_block_header *header, uint32_t bit, uint8_t *field, uint8_t *packed,
                         uint8_t value);
void gles_state_store_u32(const gles_state_block_header *header, uint32_t bit, uint32_t *field, uint8_t *packed,
                          uint32_t value);
// The same for a switch kept as 0/1 in `field` and as `flag` in the packed
// flags byte.
void gles_state_store_flag(const gles_state_block_header *header, uint32_t bit, uint8_t *field, uint8_t *packed_flags,
                           uint8_t flag, uint8_t on);
// A switch the back end re-reads on every change: stored and marked without
// comparing.
void gles_state_store_flag_always(const gles_state_block_header *header, uint32_t bit, uint8_t *field,
                                  uint8_t *packed_flags, uint8_t flag, uint8_t on);
// Clamped to [0, 1]: at or below 0 gives 0.0, above 1 or NaN gives 1.0.
float gles_state_clamp_unit(float v);
// value x 65536 toward zero, saturated to 32 bits; a NaN gives 0.
int32_t gles_state_float_to_fixed(float value);
// The GL enum of a comparison code; 0xFFFFFFFF for a code above 7.
uint32_t gles_state_func_enum(uint32_t code);

// Blending and colour masks.
void gles_state_set_blend_enable(gles_context *ctx, uint32_t buf, uint8_t enabled);
void gles_state_set_srgb_write(gles_context *ctx, uint32_t buf, uint8_t enabled);
void gles_state_set_dither(gles_context *ctx, uint8_t enabled);
void gles_state_set_color_write_masks(gles_context *ctx, uint32_t nibble);
void gles_state_set_color_write_mask_i(gles_context *ctx, uint32_t nibble, uint32_t buf);
void gles_state_set_logic_op_enable(gles_context *ctx, uint8_t enabled);
void gles_state_set_logic_op(gles_context *ctx, uint32_t opcode);
void gles_blend_state_init(gles_context *ctx);

uint8_t gles_is_blend_enabled(gles_context *ctx, uint32_t buf);
uint8_t gles_is_srgb_write_enabled(gles_context *ctx, uint32_t buf);
uint32_t gles_get_blend_equation(gles_context *ctx, uint32_t buf, uint32_t rgb);
bool gles_blend_equation_is_advanced(gles_context *ctx, uint32_t buf, uint32_t rgb);
// which: 0 source RGB, 1 destination RGB, 2 source alpha, 3 destination alpha.
uint32_t gles_get_blend_factor(gles_context *ctx, uint32_t buf, uint32_t which);
const float *gles_get_blend_color(gles_context *ctx);
uint32_t gles_get_color_mask(gles_context *ctx, uint32_t buf);
uint8_t gles_is_logic_op_enabled(gles_context *ctx);
uint32_t gles_get_logic_op(gles_context *ctx);
// Run by the draw validation of OpenGL ES 2.0-3.2: true when a draw may
// proceed, else the error is set.
bool gles_validate_blend_for_draw(gles_context *ctx, const gles_framebuffer *fb);

// Depth and stencil; face 0 front, 1 back.
void gles_state_set_depth_test(gles_context *ctx, uint8_t on);
void gles_state_set_depth_write(gles_context *ctx, uint8_t on);
void gles_state_set_stencil_test(gles_context *ctx, uint8_t on);
bool gles_depth_func_reads(gles_context *ctx);
bool gles_stencil_access_predicate(gles_context *ctx);
void gles_depth_stencil_state_init(gles_context *ctx);

uint32_t gles_get_depth_func(gles_context *ctx);
uint32_t gles_get_stencil_func(gles_context *ctx, uint32_t face);
uint32_t gles_get_stencil_ref(gles_context *ctx, uint32_t face);
uint32_t gles_get_stencil_fail_op(gles_context *ctx, uint32_t face);
uint32_t gles_get_stencil_depth_fail_op(gles_context *ctx, uint32_t face);
uint32_t gles_get_stencil_depth_pass_op(gles_context *ctx, uint32_t face);

// Rasterisation, viewport, scissor and depth range.
#define GLES_MAX_VIEWPORT_DIM 16383
#define GLES_LINE_WIDTH_MAX 4095.9375f
void gles_state_set_cull_enable(gles_context *ctx, uint8_t on);
void gles_state_set_polygon_offset_fill(gles_context *ctx, uint8_t on);
void gles_state_set_rasterizer_discard(gles_context *ctx, uint8_t on);
void gles_state_set_primitive_restart(gles_context *ctx, uint8_t on);
void gles_state_set_line_width(gles_context *ctx, float width);
// Recomputes the effective line width from line_width.
void gles_line_width_refresh(gles_context *ctx);
// Copy the context's values into the viewport block.
void gles_state_update_viewport(gles_context *ctx);
void gles_state_update_scissor(gles_context *ctx);
void gles_state_update_depth_range(gles_context *ctx);
void gles_raster_state_init(gles_context *ctx);
void gles_depth_range_reset(gles_context *ctx);

// GL_CCW or GL_CW (0 for a code the setter never stores).
uint32_t gles_get_front_face(gles_context *ctx);
float gles_get_polygon_offset_factor(gles_context *ctx);
float gles_get_polygon_offset_units(gles_context *ctx);

// Multisampling. The sample count is the draw framebuffer's: 0 when it is
// single-sampled, and then the coverage mask keeps its value.
void gles_update_sample_coverage_mask(gles_context *ctx, uint32_t samples);
void gles_state_update_sample_mask(gles_context *ctx);
// `program` is the current program executable or NULL.
void gles_state_update_sample_shading(gles_context *ctx, const cpom_program_executable *program);
void gles_state_set_alpha_to_coverage(gles_context *ctx, uint8_t on);
void gles_state_set_multisample_enable(gles_context *ctx, uint8_t on);

// Capabilities. Each applies cap when it is one of its own (true), else
// changes nothing (false): the switches both API generations have, and the
// rasterisation switches of OpenGL ES 1.1.
bool gles_set_capability(gles_context *ctx, uint32_t cap, uint8_t enabled);
bool gles1_set_raster_capability(gles_context *ctx, uint32_t cap, uint8_t enabled);

// Defaults of the debug output.
uint32_t gles_debug_state_init(gles_context *ctx);
void gles_debug_state_term(gles_context *ctx);

// The pixel store (vexa_gles_pixel_store.cpp): both alignments 4.
void gles_pixel_store_init(gles_context *ctx);
uint32_t gles_get_pack_alignment(gles_context *ctx);
uint32_t gles_get_unpack_alignment(gles_context *ctx);
// GL_PACK_ROW_LENGTH, _SKIP_ROWS, _SKIP_PIXELS and the GL_UNPACK_ ones with
// GL_UNPACK_IMAGE_HEIGHT and _SKIP_IMAGES.
int32_t gles_get_pixel_store_value(gles_context *ctx, uint32_t pname);
// The record of one transfer of width x height: a row length of 0 becomes
// the width; packing, and unpacking outside a 3D upload, use height as the
// image height and skip no image.
void gles_get_pack_state(gles_context *ctx, gles_pixel_store *out, int32_t width, int32_t height);
void gles_get_unpack_state(gles_context *ctx, gles_pixel_store *out, int32_t width, int32_t height);

#endif
