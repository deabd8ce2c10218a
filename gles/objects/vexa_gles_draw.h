#ifndef VEXA_GLES_DRAW_H
#define VEXA_GLES_DRAW_H

// The checks every draw call passes before it is set up and recorded, and
// the set-up and recording steps between them.

#include <stdint.h>

#include "gles/objects/vexa_gles_draw_call.h"

struct gles_buffer;
struct gles_cmd_batch;
struct gles_context;
struct gles_link_result;

// The one body every draw entry ends in; the arguments as the entries pass
// them (indices: a client pointer or a byte offset, for indirect draws the
// offset into the draw-indirect buffer).
void gles_draw_common(gles_context *ctx, uint32_t mode, int32_t first, int32_t count, int32_t instance_count,
                      uint32_t index_type, uintptr_t indices, uint32_t range_start, uint32_t range_end,
                      int32_t base_vertex, uint8_t range_given, uint8_t indexed, uint8_t indirect);

// The primitive code the draw state keeps and the topology code of the
// primitive state; false for a mode no draw accepts.
bool gles_draw_mode_codes(uint32_t mode, uint32_t *primitive, uint32_t *topology);

// Each check reports its own error and gives false then.
// The indirect check also ends the draw silently (false, no error) when the
// element array buffer has no storage.
bool gles_draw_indirect_check(gles_context *ctx, gles_draw_call_state *draw, uint8_t indexed, uint64_t offset);
// The command of `command_size` bytes at `offset` in `buffer`; with
// `negative_offset_flag` a negative offset is an invalid value (dispatches)
// rather than a region beyond the buffer (draws).
bool gles_indirect_buffer_check(gles_context *ctx, const gles_buffer *buffer, uint64_t offset,
                                uint8_t negative_offset_flag, uint32_t command_size);
bool gles_draw_check_stage_mode(gles_context *ctx, uint32_t mode, const gles_draw_stage_set *stages);
bool gles_draw_check_mode_stages(gles_context *ctx, uint32_t mode, const gles_draw_stage_set *stages);
// `views` is the draw framebuffer's view count (0 without multiview).
bool gles_draw_check_multiview(gles_context *ctx, gles_draw_call_state *draw, uint32_t views);
bool gles_draw_check_xfb_mode(gles_context *ctx, gles_draw_call_state *draw, uint32_t mode);
// The primitive transform feedback sees from a tessellation evaluation or
// geometry stage's program.
uint32_t gles_tess_output_primitive(const gles_link_result *result);
uint32_t gles_geometry_output_primitive(const gles_link_result *result);

// The set-up and recording steps of a draw (false after reporting, or
// silently where the draw just ends).
// `compute`: 1 for a dispatch.
bool gles_draw_prepare_textures(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute);
bool gles_draw_prepare_vertices(gles_context *ctx, gles_draw_call_state *draw, uint32_t index_code, uintptr_t indices,
                                int32_t count, int32_t instance_count, int32_t first, uint8_t *range_known,
                                uint32_t range_start, uint32_t range_end, int32_t base_vertex, uint8_t indirect);
// Records the draw into the draw framebuffer's render batch once its
// resources are the batch's dependencies; false after reporting.
bool gles_draw_record(gles_context *ctx, gles_draw_call_state *draw, const gles_draw_command *command);

// Batch accounting: the draw's estimated vertex memory and, for indirect
// draws, one more draw go to the open render batch; a batch over its
// limits is flushed first and the draw then counts, after its vertex
// set-up, on the batch that opened (gles_draw_account_pending).
bool gles_draw_account_batch(gles_context *ctx, gles_draw_call_state *draw, int32_t count, int32_t instance_count,
                             uint8_t indirect);
void gles_draw_account_pending(gles_context *ctx, gles_draw_call_state *draw);
// The bytes of varying memory each vertex of the current program's GPU
// state fills (0: none counted, as for GLES 1.1 and compute programs).
uint32_t gles_draw_vertex_output_size(gles_context *ctx);
// The draw's or dispatch's reads and writes become dependencies and
// retained objects of `batch` (`compute`: the compute batch), and an open
// batch it must follow is submitted; false after reporting.
bool gles_draw_record_resources(gles_context *ctx, gles_draw_call_state *draw, gles_cmd_batch *batch, uint8_t compute);
// Stores the draw's topology code in the primitive state when it changed.
void gles_draw_set_topology(gles_context *ctx, uint32_t topology);

// Transform feedback's side of a draw: the capture's primitive mode accepts
// the draw's (else the error), and the captured buffers become writes.
bool gles_transform_feedback_check_draw_mode(gles_context *ctx, uint32_t mode);
void gles_transform_feedback_add_written_buffers(gles_context *ctx, gles_draw_call_state *draw);

// The draw state of the context, made on its first draw; NULL after the
// memory error. Freed with the context's vertex state.
gles_draw_call_state *gles_draw_get_state(gles_context *ctx);
void gles_draw_state_release(gles_context *ctx);

// Private: the capture mode of the bound transform feedback object.
void glesp_transform_feedback_set_primitive_mode(gles_context *ctx, uint32_t mode);

#endif
