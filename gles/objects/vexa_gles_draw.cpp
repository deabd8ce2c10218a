// The draw entry bodies and the checks of gles_draw_common in their order:
// counts, index type or first vertex, the indirect buffer, the stage-mode,
// mode, framebuffer, program, multiview and transform-feedback checks, with
// the set-up and recording steps between them. A draw that fails a check
// records nothing.

#include "gles/objects/vexa_gles_draw.h"

#include <GLES3/gl32.h>
#include <string.h>

#include "gles/api/vexa_gles1_draw.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_draw_commands.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "gles/objects/vexa_gles_vertex_hw.h"
#include "gles/objects/vexa_gles_vertex_messages.h"
#include "memory/vexa_cmem.h"
#include "programs/objects/vexa_cpom_objects.h"

namespace {

// Indexed by GL mode 0..14; primitive code 0xFF marks the modes no draw
// accepts.
struct glesp_mode_codes {
    // Reaches the draw state and the OpenGL ES 1.1 record through gles_draw_common. 0 is a real
    // code here, the one GL_PATCHES has, so only 0xFF may be tested for a refused mode.
    uint8_t primitive;
    // Handed to gles_draw_set_topology once the draw's resources are recorded. In refused rows it
    // is only filler.
    uint8_t topology;
};

// The row's position is the GL mode value, so rows must not be moved or dropped: GL_TRIANGLES is 4
// and finds {8, 4}, GL_PATCHES is 14 and finds {0, 11}. Modes 7 to 9 are the holes in the
// numbering and keep their rows so that the adjacency modes stay at 10 to 13.
const glesp_mode_codes glesp_modes[] = {
    {1, 0},    {2, 1},    {6, 3}, {4, 2}, {8, 4}, {10, 5},  {12, 6}, {0xFF, 0},
    {0xFF, 0}, {0xFF, 0}, {3, 7}, {5, 8}, {9, 9}, {11, 10}, {0, 11},
};

// The classes of primitives a geometry stage takes, by the input-layout
// code of its program.
uint32_t glesp_geometry_input_class(uint32_t code)
{
    // A stage without linked values is passed in as code 0 and so ends in the default, as a stage
    // that takes points.
    switch (code) {
    case 2:
        return GL_LINES;
    case 3:
        return GL_LINES_ADJACENCY;
    case 4:
        return GL_TRIANGLES;
    case 6:
        return GL_TRIANGLES_ADJACENCY;
    default:
        return GL_POINTS;
    }
}

// Whether a draw mode belongs to a class of points, lines, triangles or
// their adjacency forms.
bool glesp_mode_in_class(uint32_t mode, uint32_t primitive_class)
{
    // The class is named by its list mode, and strips, loops and fans count as members because
    // they break up into the same primitives. GL_TRIANGLE_FAN thus fits GL_TRIANGLES, but
    // GL_TRIANGLES_ADJACENCY does not.
    switch (primitive_class) {
    case GL_LINES:
        return mode == GL_LINES || mode == GL_LINE_LOOP || mode == GL_LINE_STRIP;
    case GL_TRIANGLES:
        return mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN;
    case GL_LINES_ADJACENCY:
        return mode == GL_LINES_ADJACENCY || mode == GL_LINE_STRIP_ADJACENCY;
    case GL_TRIANGLES_ADJACENCY:
        return mode == GL_TRIANGLES_ADJACENCY || mode == GL_TRIANGLE_STRIP_ADJACENCY;
    default:
        return mode == GL_POINTS;
    }
}

// The linked stage values of a stage of the set, NULL when it has none.
const cpom_linked_values *glesp_stage_values(const gles_draw_stage_set *stages, uint32_t slot)
{
    // A stage can be present and still have no linked values, so glesp_has_stage being true does
    // not make this result non-null. Callers fall back to one view or to input code 0.
    const gles_link_result *result = stages->results[slot];
    return result != nullptr && result->linked != nullptr ? &result->linked->values : nullptr;
}

bool glesp_has_stage(const gles_draw_stage_set *stages, uint32_t slot)
{
    return stages->results[slot] != nullptr;
}

bool glesp_xfb_running(gles_context *ctx)
{
    // A paused capture counts as not running, so it neither limits the draw's mode nor bars a
    // multiview draw.
    return gles_transform_feedback_is_active(ctx) != 0 && gles_transform_feedback_is_paused(ctx) == 0;
}

bool glesp_fail(gles_context *ctx, uint32_t error, uint32_t message)
{
    // Gives false so that a check can report and fail in one return statement.
    gles_set_error(ctx, error, message);
    return false;
}

// Registers a buffer the draw reads, in job chain 0.
bool glesp_read_buffer(gles_buffer *buffer, gles_draw_call_state *draw)
{
    return gles_buffer_use_for_read(buffer, draw, 0, GLES_DRAW_LIST_READ);
}

// The shifted range [start + base, end + base] of a range draw, which must
// lie in the 32-bit index space; false after the error. This is stricter
// than asking whether the shifted start passes the shifted end modulo 2^32:
// a range shifted wholly past 2^32 (0xFFFFFFF0..0xFFFFFFFF by 0x20 lands on
// 0x10..0x1F) or wholly below 0 keeps its order, yet names no vertex.
bool glesp_range_checks(gles_context *ctx, uint32_t start, uint32_t end, int64_t base_vertex)
{
    // Has to precede the width test below, where end - start would wrap for a reversed range.
    if (end < start)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_END_BEFORE_START);
    // The sums are made in 64 bits so that they cannot wrap before they are compared: start 5 with
    // base vertex -10 gives -5 and is refused, where 32 bits would give 0xFFFFFFFB.
    const int64_t low = static_cast<int64_t>(start) + base_vertex;
    const int64_t high = static_cast<int64_t>(end) + base_vertex;
    // The full range 0..0xFFFFFFFF is refused even unshifted, because its 2^32 vertices do not fit
    // a 32-bit count: end - start + 1 would be 0.
    if (end - start == 0xFFFFFFFFu || low < 0 || high > static_cast<int64_t>(UINT32_MAX))
        return glesp_fail(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    return true;
}

bool glesp_index_code(gles_context *ctx, uint32_t type, uint32_t *code)
{
    switch (type) {
    case GL_UNSIGNED_BYTE:
        *code = GLES_INDEX_U8;
        break;
    case GL_UNSIGNED_SHORT:
        *code = GLES_INDEX_U16;
        break;
    case GL_UNSIGNED_INT:
        *code = GLES_INDEX_U32;
        break;
    default:
        return glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE);
    }
    // Restart is folded into the index code as an offset on top of the width, so one value carries
    // both to the vertex set-up. The width must be stored first.
    if ((ctx->enable_bits & GLES_ENABLE_PRIMITIVE_RESTART) != 0)
        *code += GLES_INDEX_RESTART;
    return true;
}

// Steps 8 to 11 of a draw: the framebuffer, the program checks and the
// texture and program preparation.
bool glesp_prepare(gles_context *ctx, gles_draw_call_state *draw, uint32_t mode, gles1_draw_record *gles1)
{
    // Comes first because the view count compared below is read from the draw framebuffer.
    if (!gles_fb_prepare_draw(ctx))
        return false;
    const bool gles2 = ctx->api_kind != GLES_API_GLES1;
    if (gles2) {
        if (!gles_program_check_draw_vertex_stage(ctx, &draw->stages))
            return false;
        const cpom_linked_values *vertex = glesp_stage_values(&draw->stages, GLES_PIPELINE_SLOT_VERTEX);
        const uint32_t views = ctx->fb.draw->view_count;
        const uint32_t declared = vertex != nullptr ? vertex->view_count : 1;
        // Framebuffers without multiview and programs of one view skip the call. With 0 views and
        // 2 declared, or 2 views and any declared count, it runs and settles the match; it is also
        // what stores the draw's view count.
        if ((views != 0 || declared != 1) && !gles_draw_check_multiview(ctx, draw, views))
            return false;
        // More than a test: on success the captured buffers are added to the draw as writes, so it
        // must run before the resources are recorded.
        if (glesp_xfb_running(ctx) && !gles_draw_check_xfb_mode(ctx, draw, mode))
            return false;
    }
    // Texture changes since the last draw validate the textures again; the
    // byte is cleared once the draw's tables learnt of them.
    if ((draw->program_prepared == 0 || ctx->texture_state->dirty != 0) && !gles_draw_prepare_textures(ctx, draw, 0))
        return false;
    // OpenGL ES 1.1 has no program stages to check and fills the caller's record instead; the
    // caller releases that record whether or not this succeeds.
    return gles2 ? gles_program_prepare_draw(ctx, draw) : gles1_prepare_draw(ctx, gles1);
}

// Steps after the vertex set-up: the accounting the draw still owes, its
// resources as the render batch's dependencies and its topology.
bool glesp_record_resources(gles_context *ctx, gles_draw_call_state *draw, uint32_t topology)
{
    // Only valid after the vertex set-up: when the accounting flushed a full batch, the draw is
    // still to be counted on the batch that the set-up opened.
    gles_draw_account_pending(ctx, draw);
    gles_cmd_batch *batch = ctx->fb.draw != nullptr ? gles_fb_get_render_batch(ctx->fb.draw) : nullptr;
    // The vertex set-up opens the frame; without one there is nothing to
    // record into.
    if (batch == nullptr || !gles_draw_record_batch_resources(ctx, draw, batch, 0)) {
        // Makes the next draw gather its stages and prepare its textures again, since nothing of
        // this preparation reached the batch.
        draw->program_prepared = 0;
        return false;
    }
    // Set only here, after the resources are in the batch. Until then each further draw repeats
    // the gathering and preparation.
    draw->program_prepared = 1;
    gles_draw_set_topology(ctx, topology);
    return true;
}

} // namespace

bool gles_draw_mode_codes(uint32_t mode, uint32_t *primitive, uint32_t *topology)
{
    // The bound is tested first so that the table is never read past its end: mode 15 and above
    // stop there, 7 to 9 stop at the marker. On false the outputs are left unwritten.
    if (mode >= sizeof(glesp_modes) / sizeof(glesp_modes[0]) || glesp_modes[mode].primitive == 0xFF)
        return false;
    *primitive = glesp_modes[mode].primitive;
    *topology = glesp_modes[mode].topology;
    return true;
}

void gles_draw_refresh_program_stages(gles_context *ctx, gles_draw_call_state *draw)
{
    gles_program_state *state = ctx->program_state;
    // A current program takes precedence over a bound pipeline, so the pipeline is considered only
    // when no program is in use.
    gles_program_pipeline *pipeline = state->current == nullptr ? state->bound_pipeline : nullptr;
    // Done before the comparison below, which reads the pipeline's change counter and should see
    // it as the refresh left it.
    if (pipeline != nullptr)
        gles_pipeline_refresh_programs(pipeline);
    // The record's programs are not retained: any change of the current
    // program or of the pipeline's slots gathers them again, and so does a
    // sampler moved to another unit, which the texture preparation checks.
    const gles_draw_stage_set &s = draw->stages;
    // A pipeline is compared by its change counter, a single program by its pointer and its link
    // result. The result matters because the same program can come with a different one, which
    // must be gathered again.
    bool same = draw->program_prepared != 0 && state->program_state_changed == 0 &&
                state->sampler_bindings_changed == 0 && draw->pipeline == pipeline &&
                (pipeline != nullptr ? draw->pipeline_changes == pipeline->change_counter
                                     : s.programs[GLES_PIPELINE_SLOT_ACTIVE] == state->current &&
                                           s.program_result == state->current_result);
    if (same)
        return;
    // From here on the record describes the new stages; the pipeline and its counter are stored
    // with them as the key for the next comparison.
    gles_program_get_draw_stages(ctx, &draw->stages);
    // The GPU program of the stages gathered before goes with them: it
    // points into a program that may be gone by now.
    draw->program = nullptr;
    draw->pipeline = pipeline;
    draw->pipeline_changes = pipeline != nullptr ? pipeline->change_counter : 0;
    // Lets the change flags be cleared just below without losing the change: if this draw fails
    // before it is recorded, the zero still forces the next draw to gather again.
    draw->program_prepared = 0;
    state->program_state_changed = 0;
    state->sampler_bindings_changed = 0;
}

gles_draw_call_state *gles_draw_get_state(gles_context *ctx)
{
    // One record serves all draws of the context, so what it remembers of the last program carries
    // over to the next draw.
    if (ctx->draw_state != nullptr)
        return ctx->draw_state;
    auto *draw = static_cast<gles_draw_call_state *>(cmem_heap_alloc(ctx->heap, sizeof(gles_draw_call_state)));
    if (draw == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return nullptr;
    }
    // Zeroing leaves program_prepared at 0, which makes the first draw gather its stages. It must
    // precede the clearing of the pipeline state, which it would otherwise overwrite.
    memset(draw, 0, sizeof(*draw));
    gfx_graphics_pipeline_state_clear(&draw->graphics_pipeline);
    // The context gets the record only once it is set up, so a failed allocation leaves the
    // pointer null and the next draw tries again.
    ctx->draw_state = draw;
    return draw;
}

void gles_draw_state_release(gles_context *ctx)
{
    // The pipeline state lives inside the record and so has to be ended before the record's memory
    // goes back to the heap. A context that never drew has no record.
    if (ctx->draw_state != nullptr)
        gfx_graphics_pipeline_state_term(&ctx->draw_state->graphics_pipeline);
    cmem_heap_free(ctx->draw_state);
    // Keeps a later gles_draw_get_state from returning freed memory.
    ctx->draw_state = nullptr;
}

// The order decides which error is reported when several apply: sign, then alignment, then a
// missing buffer, then the range.
bool gles_indirect_buffer_check(gles_context *ctx, const gles_buffer *buffer, uint64_t offset,
                                uint8_t negative_offset_flag, uint32_t command_size)
{
    // The offset arrives as the unsigned form of a signed pointer-sized value, so a set top bit
    // means it was negative.
    if (static_cast<int64_t>(offset) < 0) {
        if (negative_offset_flag != 0)
            return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_OFFSET);
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_RANGE_BEYOND_BUFFER);
    }
    // Commands are read as 32-bit words, so the offset must be a multiple of 4: 8 passes, 6 leaves
    // 2 and fails.
    if ((offset & 3u) != 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_OFFSET_ALIGNMENT);
    if (buffer == nullptr)
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_INDIRECT_NOT_BOUND);
    // A buffer without storage counts as empty, so every command range fails on it.
    const uint64_t size = buffer->backing != nullptr ? buffer->size : 0;
    // Written as a subtraction because offset + command_size could wrap; the first test keeps size
    // - offset from wrapping in turn. With 40 bytes and a 20-byte command, offset 20 leaves 20 and
    // passes, 24 leaves 16 and fails.
    if (offset > size || size - offset < command_size)
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_RANGE_BEYOND_BUFFER);
    return true;
}

// Tests the vertex array before the buffer, so a draw from the default vertex array reports that
// even when no indirect buffer is bound.
bool gles_draw_indirect_check(gles_context *ctx, gles_draw_call_state *draw, uint8_t indexed, uint64_t offset)
{
    gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    if (vao->name == 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_INDIRECT_DEFAULT_VAO);
    if (!gles_vertex_array_all_enabled_have_buffers(ctx))
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_INDIRECT_CLIENT_ARRAYS);
    gles_buffer *buffer = ctx->buffer_state->generic[GLES_BUFFER_TARGET_DRAW_INDIRECT];
    // Five 32-bit words for an indexed command, four for the other. This call also refuses an
    // unbound buffer, which is why the buffer can be used without a null test afterwards.
    if (!gles_indirect_buffer_check(ctx, buffer, offset, 0, indexed != 0 ? 20u : 16u))
        return false;
    if (!glesp_read_buffer(buffer, draw))
        return false;
    if (indexed == 0)
        return true;
    gles_buffer *elements = vao->element_buffer;
    if (elements == nullptr)
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_INDIRECT_NO_INDEX_BUFFER);
    // Indices without storage: nothing to draw, and no error.
    return elements->backing != nullptr && glesp_read_buffer(elements, draw);
}

bool gles_draw_check_stage_mode(gles_context *ctx, uint32_t mode, const gles_draw_stage_set *stages)
{
    // A missing vertex stage is left to the program check in glesp_prepare, so that it reports the
    // error.
    if (!glesp_has_stage(stages, GLES_PIPELINE_SLOT_VERTEX))
        return true;
    const bool tessellation = glesp_has_stage(stages, GLES_PIPELINE_SLOT_TESS_EVALUATION);
    if (mode == GL_PATCHES && !tessellation)
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_TESS_DISABLED_MODE);
    if (mode != GL_PATCHES && tessellation)
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_TESS_ENABLED_MODE);
    if (!glesp_has_stage(stages, GLES_PIPELINE_SLOT_GEOMETRY))
        return true;
    const cpom_linked_values *geometry = glesp_stage_values(stages, GLES_PIPELINE_SLOT_GEOMETRY);
    // Without linked values the geometry stage is taken to expect points, so such a draw passes
    // only with GL_POINTS or a tessellator that gives points.
    const uint32_t input = glesp_geometry_input_class(geometry != nullptr ? geometry->geometry_input_mode : 0);
    bool fits;
    if (mode == GL_PATCHES) {
        // The tessellator's output class; isolines give lines, triangles
        // and quads triangles.
        fits = gles_tess_output_primitive(stages->results[GLES_PIPELINE_SLOT_TESS_EVALUATION]) == input;
    } else {
        // Without tessellation the draw's own primitives feed the geometry stage:
        // GL_TRIANGLE_STRIP fits a stage that takes triangles, GL_LINES does not.
        fits = glesp_mode_in_class(mode, input);
    }
    return fits || glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_GEOMETRY_INPUT_MODE);
}

bool gles_draw_check_mode_stages(gles_context *ctx, uint32_t mode, const gles_draw_stage_set *stages)
{
    return gles_draw_check_stage_mode(ctx, mode, stages);
}

uint32_t gles_tess_output_primitive(const gles_link_result *result)
{
    if (result == nullptr || result->linked == nullptr)
        return GL_POINTS;
    const cpom_linked_values *v = &result->linked->values;
    // Point mode overrides the primitive mode, so a quad tessellator with it set gives points.
    if (v->tess_point_mode != 0)
        return GL_POINTS;
    switch (v->tess_primitive_mode) {
    case 1:
        return GL_LINES;
    case 2:
    case 3:
        return GL_TRIANGLES;
    default:
        return GL_POINTS;
    }
}

uint32_t gles_geometry_output_primitive(const gles_link_result *result)
{
    const uint32_t code =
        result != nullptr && result->linked != nullptr ? result->linked->values.geometry_output_mode : 0;
    // Gives strip modes where the tessellation counterpart gives list modes; both kinds of value
    // reach the transform feedback mode check.
    return code == 2 ? GL_LINE_STRIP : code == 3 ? GL_TRIANGLE_STRIP : GL_POINTS;
}

bool gles_draw_check_multiview(gles_context *ctx, gles_draw_call_state *draw, uint32_t views)
{
    const gles_draw_stage_set *stages = &draw->stages;
    const cpom_linked_values *vertex = glesp_stage_values(stages, GLES_PIPELINE_SLOT_VERTEX);
    const uint32_t declared = vertex != nullptr ? vertex->view_count : 1;
    // No multiview framebuffer needs exactly one declared view; otherwise the counts must be
    // equal. 0 with 1 and 2 with 2 pass, 0 with 2 and 2 with 1 fail.
    if ((views == 0 && declared != 1) || (views != 0 && views != declared))
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_MULTIVIEW_VIEWS);
    const bool geometry = glesp_has_stage(stages, GLES_PIPELINE_SLOT_GEOMETRY);
    // Tessellation counts here only with both stages present, whereas the stage-mode check looks
    // at the evaluation stage alone.
    const bool tessellation = glesp_has_stage(stages, GLES_PIPELINE_SLOT_TESS_CONTROL) &&
                              glesp_has_stage(stages, GLES_PIPELINE_SLOT_TESS_EVALUATION);
    if (geometry)
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_MULTIVIEW_GEOMETRY);
    if (glesp_xfb_running(ctx))
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_MULTIVIEW_XFB);
    if (tessellation)
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_MULTIVIEW_TESS);
    // The frame state may not exist yet, so it is tested before its query slots are read.
    if (ctx->frame_state != nullptr && ctx->frame_state->active_queries[3] != nullptr)
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_MULTIVIEW_TIMER);
    // Written only once every multiview rule has passed.
    draw->view_count = views;
    return true;
}

bool gles_draw_check_xfb_mode(gles_context *ctx, gles_draw_call_state *draw, uint32_t mode)
{
    const gles_draw_stage_set *stages = &draw->stages;
    // Capture sees the output of the last stage before rasterization: the geometry stage if there
    // is one, else the tessellation evaluation stage, else the draw's own mode. A GL_PATCHES draw
    // with a triangle tessellator is therefore checked as GL_TRIANGLES.
    uint32_t captured = mode;
    if (glesp_has_stage(stages, GLES_PIPELINE_SLOT_GEOMETRY))
        captured = gles_geometry_output_primitive(stages->results[GLES_PIPELINE_SLOT_GEOMETRY]);
    else if (glesp_has_stage(stages, GLES_PIPELINE_SLOT_TESS_EVALUATION))
        captured = gles_tess_output_primitive(stages->results[GLES_PIPELINE_SLOT_TESS_EVALUATION]);
    if (!gles_transform_feedback_check_draw_mode(ctx, captured))
        return false;
    gles_transform_feedback_add_written_buffers(ctx, draw);
    return true;
}

void gles_draw_common(gles_context *ctx, uint32_t mode, int32_t first, int32_t count, int32_t instance_count,
                      uint32_t index_type, uintptr_t indices, uint32_t range_start, uint32_t range_end,
                      int32_t base_vertex, uint8_t range_given, uint8_t indexed, uint8_t indirect)
{
    gles_draw_call_state *draw = gles_draw_get_state(ctx);
    if (draw == nullptr)
        return;
    gles_draw_call_reset(draw);
    if (ctx->api_kind != GLES_API_GLES1) {
        // Must precede the stage tests below and every later check, which all read the gathered
        // stages.
        gles_draw_refresh_program_stages(ctx, draw);
        const gles_draw_stage_set *s = &draw->stages;
        const bool both_tess = glesp_has_stage(s, GLES_PIPELINE_SLOT_TESS_CONTROL) &&
                               glesp_has_stage(s, GLES_PIPELINE_SLOT_TESS_EVALUATION);
        draw->simple_mode = !both_tess && !glesp_has_stage(s, GLES_PIPELINE_SLOT_GEOMETRY) ? 1 : 0;
    } else {
        draw->simple_mode = 1;
    }
    // Only negative counts stop here. A count of 0 goes on through the remaining checks, so its
    // errors are still reported, and ends just before the vertex set-up.
    if (count < 0 || instance_count < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_DRAW_NEGATIVE_COUNT);
        return;
    }
    uint32_t index_code = 0;
    if (indexed != 0) {
        if (!glesp_index_code(ctx, index_type, &index_code))
            return;
    } else if (first < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_FIRST);
        return;
    }
    if (indirect != 0 && !gles_draw_indirect_check(ctx, draw, indexed, indices))
        return;
    // Draws with neither geometry nor a full tessellation pair skip the stage check unless the
    // mode is GL_PATCHES, which needs an evaluation stage.
    if ((mode == GL_PATCHES || draw->simple_mode == 0) && !gles_draw_check_mode_stages(ctx, mode, &draw->stages))
        return;
    uint32_t primitive, topology;
    if (!gles_draw_mode_codes(mode, &primitive, &topology)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
        return;
    }
    draw->primitive = primitive;
    // OpenGL ES 1.1 estimates the batch's per-vertex memory from the vertex
    // range the draw reads, not its count; a range that cannot be had ends
    // the draw.
    uint8_t range_known = range_given;
    int32_t estimated = count;
    // Skipped when vertices fill no counted output memory, which spares the scan for the index
    // range.
    if (ctx->api_kind == GLES_API_GLES1 && count != 0 && gles_draw_vertex_output_size(ctx) != 0) {
        if (range_known == 0) {
            if (!gles1_draw_index_range(ctx, draw, index_code, indices, count, instance_count, first, base_vertex))
                return;
            // The vertex set-up takes the indices' range as known rather
            // than scanning them again.
            range_start = draw->range_start;
            range_end = draw->range_end;
            range_known = index_code != 0 ? 1 : 0;
        }
        // Indices spanning vertices 10 to 29 count as 20 vertices, even if the draw has 60
        // indices.
        estimated = static_cast<int32_t>(range_end - range_start + 1u);
    }
    if (!gles_draw_account_batch(ctx, draw, estimated, instance_count, indirect))
        return;
    gles1_draw_record gles1 = {};
    gles1.primitive = primitive;
    // From here on a failure clears `ready` instead of returning, so that the record is released
    // at the end on every path.
    bool ready = glesp_prepare(ctx, draw, mode, &gles1);
    // Nothing to draw once every check is made.
    ready = ready && count != 0 &&
            gles_draw_prepare_vertices(ctx, draw, index_code, indices, count, instance_count, first, &range_known,
                                       range_start, range_end, base_vertex, indirect) &&
            glesp_record_resources(ctx, draw, topology);
    if (ready) {
        gles_draw_command command = {};
        // The command starts zeroed, so an indirect draw keeps a count of 0 and a direct one an
        // address of 0.
        if (indirect != 0)
            command.indirect_address =
                gles_buffer_get_gpu_address(ctx->buffer_state->generic[GLES_BUFFER_TARGET_DRAW_INDIRECT]);
        else
            command.count = static_cast<uint32_t>(count);
        command.instance_count = static_cast<uint32_t>(instance_count);
        command.first = static_cast<uint32_t>(first);
        command.base_vertex = base_vertex;
        command.indirect_offset = indirect != 0 ? indices : 0;
        command.draw_count = 1;
        command.indexed = indexed;
        command.indirect = indirect;
        // The vertex set-up received this flag by pointer and may have changed it, so it is read
        // only now.
        command.range_valid = range_known;
        // Taken from the draw state, not from the arguments, so the command carries the range as
        // the set-up left it.
        command.range_start = draw->range_start;
        command.range_end = draw->range_end;
        gles_draw_record(ctx, draw, &command);
    }
    gles1_draw_record_release(&gles1);
}

void gles_draw_arrays(gles_context *ctx, GLenum mode, GLint first, GLsizei count)
{
    gles_draw_common(ctx, mode, first, count, 1, 0, 0, 0, 0, 0, 0, 0, 0);
}

void gles_draw_arrays_instanced(gles_context *ctx, GLenum mode, GLint first, GLsizei count, GLsizei instancecount)
{
    if (instancecount < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_PRIMCOUNT);
        return;
    }
    // Zero instances end without an error and before any other check, so a bad mode goes
    // unreported here, unlike with a count of 0.
    if (instancecount != 0)
        gles_draw_common(ctx, mode, first, count, instancecount, 0, 0, 0, 0, 0, 0, 0, 0);
}

void gles_draw_elements(gles_context *ctx, GLenum mode, GLsizei count, GLenum type, const void *indices)
{
    gles_draw_common(ctx, mode, 0, count, 1, type, reinterpret_cast<uintptr_t>(indices), 0, 0, 0, 0, 1, 0);
}

void gles_draw_elements_instanced(gles_context *ctx, GLenum mode, GLsizei count, GLenum type, const void *indices,
                                  GLsizei instancecount)
{
    gles_draw_elements_instanced_base_vertex(ctx, mode, count, type, indices, instancecount, 0);
}

void gles_draw_range_elements(gles_context *ctx, GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                              const void *indices)
{
    gles_draw_range_elements_base_vertex(ctx, mode, start, end, count, type, indices, 0);
}

void gles_draw_elements_base_vertex(gles_context *ctx, GLenum mode, GLsizei count, GLenum type, const void *indices,
                                    GLint basevertex)
{
    gles_draw_common(ctx, mode, 0, count, 1, type, reinterpret_cast<uintptr_t>(indices), 0, 0, basevertex, 0, 1, 0);
}

void gles_draw_range_elements_base_vertex(gles_context *ctx, GLenum mode, GLuint start, GLuint end, GLsizei count,
                                          GLenum type, const void *indices, GLint basevertex)
{
    // Also guarantees that the two 32-bit sums below equal the true shifted range.
    if (!glesp_range_checks(ctx, start, end, basevertex))
        return;
    // Adding the unsigned form works for negative values too: start 10 with base vertex -4 adds
    // 0xFFFFFFFC and wraps to 6.
    const uint32_t shift = static_cast<uint32_t>(basevertex);
    gles_draw_common(ctx, mode, 0, count, 1, type, reinterpret_cast<uintptr_t>(indices), start + shift, end + shift,
                     basevertex, 1, 1, 0);
}

void gles_draw_elements_instanced_base_vertex(gles_context *ctx, GLenum mode, GLsizei count, GLenum type,
                                              const void *indices, GLsizei instancecount, GLint basevertex)
{
    if (instancecount < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_PRIMCOUNT);
        return;
    }
    // As with arrays, zero instances draw nothing and skip the index type and mode checks.
    if (instancecount != 0)
        gles_draw_common(ctx, mode, 0, count, instancecount, type, reinterpret_cast<uintptr_t>(indices), 0, 0,
                         basevertex, 0, 1, 0);
}

void gles_draw_arrays_indirect(gles_context *ctx, GLenum mode, const void *indirect)
{
    // The placeholder counts pass the count checks; the GPU reads the real ones.
    gles_draw_common(ctx, mode, 0, 3, 2, 0, reinterpret_cast<uintptr_t>(indirect), 0, 0, 0, 0, 0, 1);
}

void gles_draw_elements_indirect(gles_context *ctx, GLenum mode, GLenum type, const void *indirect)
{
    // Count 3 and instance count 2 are placeholders as above. The index type is real and is
    // checked, and the pointer is taken as the byte offset of a 20-byte command.
    gles_draw_common(ctx, mode, 0, 3, 2, type, reinterpret_cast<uintptr_t>(indirect), 0, 0, 0, 0, 1, 1);
}
