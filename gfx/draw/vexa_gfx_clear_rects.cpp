// In-pass clears over rectangles and layers, and in-pass image rectangles.

#include "gfx/draw/vexa_gfx_clear_rects.h"

#include <string.h>

#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/submit/vexa_gfx_job_sorter.h"

namespace {

constexpr uint32_t gfxp_job_alignment = 64;
constexpr uint8_t gfxp_tiler_type_byte = 15;
constexpr uint32_t gfxp_colour_bytes = 16;
// Table pointers of a fragment draw descriptor (gfx_draw_desc order).
constexpr uint32_t GFXP_FRAGMENT_TEXTURES = 32;
constexpr uint32_t GFXP_FRAGMENT_SAMPLERS = 40;
constexpr uint32_t GFXP_FRAGMENT_TYPE = 10;
constexpr uint32_t GFXP_FRAGMENT_RENDER_STATE = 56;

uint32_t gfxp_colour_count(const gfx_clear_attachments_record *record)
{
    uint32_t n = 0;
    for (uint32_t a = 0; a < GFX_CLEAR_TARGETS; a++)
        n += record->colour_flags[a] != 0;
    return n;
}

void gfxp_add_program(gfx_mem_requirements *r, const gfx_clear_program *program)
{
    gfx_mem_requirements_merge(r, &program->draw_requirements);
}

// The two triangles of every rectangle reaching the layer; maxima are
// inclusive, so the far edges lie one pixel beyond them.
void gfxp_clear_vertices(const gfx_clear_object *object, const gfx_clear_attachments_record *record, uint32_t layer,
                         float *out)
{
    const float z = record->depth_flag ? record->depth_value : 0.0f;
    const uint32_t views = __builtin_popcount(object->view_mask);
    for (uint32_t i = 0; i < record->rect_count; i++) {
        const gfx_clear_rect &r = record->rects[i];
        if (views == 0 && (layer < r.first_layer || layer > r.last_layer))
            continue;
        const float x0 = float(r.min_x), y0 = float(r.min_y);
        const float x1 = float(r.max_x) + 1.0f, y1 = float(r.max_y) + 1.0f;
        const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x0, y1}, {x1, y0}, {x1, y1}};
        for (const auto &c : corners) {
            out[0] = c[0];
            out[1] = c[1];
            out[2] = z;
            out[3] = 1.0f;
            out += 4;
        }
    }
}

void gfxp_put64(uint8_t *p, uint32_t offset, uint64_t v)
{
    memcpy(p + offset, &v, 8);
}

// The view's tiler context and local storage into a tiler job.
void gfxp_take_view(uint8_t *job, const gfx_emit_view &view)
{
    gfx_desc_set(job, GFX_TILER_CONTEXT, view.tiler_context);
    const bool alt = (view.flags & GFX_EMIT_VIEW_ALT_STORAGE) != 0;
    gfxp_put64(job, GFX_TILER_JOB_LOCAL_STORAGE, alt ? view.local_storage_alt : view.local_storage);
}

// The clear program's resource table, built once for every layer's draw
// into a copy of the draws' fragment record: the draws keep the table they
// built for their own program. The clear values are already in place as
// the push constants.
void gfxp_clear_resources(const gfx_clear_program *program, const gfx_draw_emit_context *jobs, gfx_cmd_cursor *cursor,
                          uint8_t *push, gfx_stage_resources *out)
{
    memset(out, 0, sizeof *out);
    if (jobs->fragment_resources != nullptr)
        *out = *jobs->fragment_resources;
    out->emitted = 0;
    gfx_stage_program stage = program->stage;
    stage.uniform_buffer_count = program->table_entries;
    stage.view_mask = 0; // one table, as the requirements reserve
    gfx_stage_memory memory = {cursor->gpu, nullptr, nullptr};
    gfx_stage_resources_build_ubo_table(out, &memory, &stage);
    cursor->gpu = memory.cursor;
    out->push_uniforms[GFXP_FRAGMENT_TYPE] = push;
    out->emitted |= 1u << (1 + GFXP_FRAGMENT_TYPE);
}

} // namespace

void gfx_clear_object_init(gfx_clear_object *object, gfx_device *device)
{
    object->device = device;
    memset(object->job_template, 0, sizeof object->job_template);
    object->job_template[GFX_CLEAR_JOB_TYPE] = gfxp_tiler_type_byte;
    object->job_template[GFX_CLEAR_JOB_DRAW_MODE] = GFX_DRAW_MODE_TRIANGLES;
    object->job_template[GFX_CLEAR_JOB_FLAGS] |= 0x01;
    gfx_internal_blend_set_device(&object->blend, device);
}

uint32_t gfx_clear_layer_count(const gfx_clear_object *object, const gfx_draw_emit_state *state,
                               const gfx_clear_attachments_record *record)
{
    if (object->view_mask != 0)
        return uint32_t(__builtin_popcount(object->view_mask));
    if (state->layer_count != 0)
        return state->layer_count;
    uint32_t last = 0;
    for (uint32_t i = 0; i < record->rect_count; i++)
        if (record->rects[i].last_layer > last)
            last = record->rects[i].last_layer;
    return last + 1;
}

uint32_t gfx_clear_layer_rects(const gfx_clear_object *object, const gfx_clear_attachments_record *record,
                               uint32_t layer)
{
    if (object->view_mask != 0)
        return record->rect_count;
    uint32_t j = 0;
    for (uint32_t i = 0; i < record->rect_count; i++)
        j += layer >= record->rects[i].first_layer && layer <= record->rects[i].last_layer;
    return j;
}

gfx_mem_requirements gfx_clear_rects_mem_requirements(const gfx_clear_object *object, const gfx_draw_emit_state *state,
                                                      const gfx_clear_attachments_record *record)
{
    gfx_mem_requirements r = {};
    gfxp_pipeline_add(&r, GFX_CLEAR_BASE_SIZE, gfxp_job_alignment);
    const uint32_t layers = gfx_clear_layer_count(object, state, record);
    const uint32_t colours = gfxp_colour_count(record);
    const gfx_clear_program *program = colours > 0 ? object->program : nullptr;
    if (program != nullptr) {
        gfxp_add_program(&r, program);
        gfxp_pipeline_add(&r, gfxp_colour_bytes * colours + 15, 16);
        gfxp_pipeline_add(&r, 8 * program->table_entries + 8 + 7, 8);
    }
    for (uint32_t i = 0; i < layers; i++) {
        const uint32_t j = gfx_clear_layer_rects(object, record, i);
        if (j == 0)
            continue;
        gfxp_pipeline_add(&r, GFX_CLEAR_RECT_VERTEX_BYTES * j + GFX_CLEAR_LAYER_SIZE, gfxp_job_alignment);
        if (program != nullptr)
            gfxp_add_program(&r, program);
        if (i > 0 && object->view_mask == 0 && !state->per_layer_table)
            gfxp_pipeline_add(&r, GFX_CLEAR_AUX_NODE_SIZE, 8);
    }
    return r;
}

void gfx_clear_rects_emit(const gfx_clear_object *object, gfx_cmd_cursor *cursor, gfx_job_chain_list *list,
                          gfx_draw_emit_state *state, const gfx_clear_attachments_record *record)
{
    const uint32_t colours = gfxp_colour_count(record);
    const gfx_clear_program *program = colours > 0 ? object->program : nullptr;
    const uint32_t tls = program != nullptr ? program->tls_bytes : 0u;
    if (state->max_tls < tls)
        state->max_tls = tls;
    gfx_draw_emit_context *jobs = state->jobs;

    // 1: the viewport covers the pass, or waits for its size.
    uint32_t scissor[4] = {0, 0, 0xFFFF, 0xFFFF};
    if (state->width != 0) {
        scissor[2] = state->width - 1;
        scissor[3] = state->height - 1;
    }
    const gfx_draw_viewport saved = state->viewport;
    uint8_t *saved_desc = state->viewport_desc;
    state->viewport.near_depth = 0.0f;
    state->viewport.far_depth = 1.0f;
    uint8_t *viewport = gfx_draw_emit_viewport(cursor, state, scissor);
    // The clear's descriptor is its own: draws keep theirs.
    state->viewport = saved;
    state->viewport_desc = saved_desc;

    // 2: the render state and its blend descriptors.
    const uint32_t targets = object->blend.blend.target_count;
    uint8_t *render_state = gfxp_cursor_take_gpu(cursor, GFX_RENDER_STATE_SIZE + 16u * targets, gfxp_job_alignment);
    memcpy(render_state, object->blend.render_state, GFX_RENDER_STATE_SIZE);
    const gfx_blend_emission emission = {render_state, render_state + GFX_RENDER_STATE_SIZE, 1};
    gfx_blend_state_emit(&object->blend.blend, &emission);

    // The clear values as the program's push constants.
    uint8_t *push = nullptr;
    if (program != nullptr) {
        push = gfxp_cursor_take_gpu(cursor, gfxp_colour_bytes * colours, 16);
        uint32_t k = 0;
        for (uint32_t a = 0; a < GFX_CLEAR_TARGETS; a++)
            if (record->colour_flags[a])
                memcpy(push + gfxp_colour_bytes * k++, record->colours[a], gfxp_colour_bytes);
    }
    gfx_stage_resources resources = {};
    // No slot of the program asks for its push constants anew per draw.
    gfx_draw_program draw;
    memset(&draw, 0, sizeof draw);
    if (program != nullptr)
        gfxp_clear_resources(program, jobs, cursor, push, &resources);
    gfx_cmd_cursor_check(cursor);

    const uint32_t layers = gfx_clear_layer_count(object, state, record);
    for (uint32_t i = 0; i < layers; i++) {
        const uint32_t j = gfx_clear_layer_rects(object, record, i);
        if (j == 0)
            continue;
        float *vertices = reinterpret_cast<float *>(
            gfxp_cursor_take_gpu(cursor, GFX_CLEAR_RECT_VERTEX_BYTES * j, gfxp_job_alignment));
        gfxp_clear_vertices(object, record, i, vertices);
        uint8_t *job = gfx_job_copy_template(cursor, object->job_template);
        gfxp_put64(job, GFX_CLEAR_JOB_VERTICES, reinterpret_cast<uint64_t>(vertices));
        gfxp_put64(job, GFX_TILER_JOB_RENDER_STATE, reinterpret_cast<uint64_t>(render_state));
        gfxp_put64(job, GFX_TILER_JOB_VIEWPORT, reinterpret_cast<uint64_t>(viewport));
        // The program reads the clear values as its push constants and its
        // uniform buffers through the table.
        if (program != nullptr) {
            gfx_stage_memory memory = {cursor->gpu, nullptr, nullptr};
            gfx_stage_resources_fill_draw_descriptor(&resources, &memory, &draw, GFXP_FRAGMENT_TYPE,
                                                     job + GFX_DRAW_IN_TILER);
        }
        const uint32_t count = (6 * j + 3) / 4 * 4 - 1;
        memcpy(job + GFX_CLEAR_JOB_COUNT, &count, 4);
        memcpy(job + GFX_CLEAR_JOB_COUNT2, &count, 4);
        const uint32_t view = i < GFX_EMIT_MAX_VIEWS ? i : GFX_EMIT_MAX_VIEWS - 1;
        if (i == 0) {
            gfxp_take_view(job, jobs->views[0]);
            if (jobs->sorter != nullptr)
                gfx_job_sorter_add(jobs->sorter, job);
        } else if (state->per_layer_table || object->view_mask != 0) {
            gfxp_take_view(job, jobs->views[view]);
            if (jobs->views[view].chain != nullptr)
                gfx_job_link(jobs->views[view].chain, job);
        } else {
            // Copied when the list runs as a secondary list inside a pass.
            auto *node =
                reinterpret_cast<gfx_view_aux_node *>(gfxp_cursor_take_gpu(cursor, sizeof(gfx_view_aux_node), 8));
            memset(node, 0, sizeof *node);
            node->kind = GFX_CLEAR_AUX_KIND;
            node->draw_record = job;
            node->reserved[0] = i;
            gfx_view_aux_node_append(list, node);
        }
        gfx_cmd_cursor_check(cursor);
    }
}

void gfx_image_rect_set_device(gfx_image_rect *rect, gfx_device *device)
{
    rect->device = device;
    gfx_device_get_base_context(&rect->context, device);
}

uint32_t gfx_image_rect_prepare(gfx_image_rect *rect, const gfx_rect_params *params)
{
    uint32_t status =
        gfx_rect_pipeline_prepare(&rect->pipeline, params->source_size, params->filter, params->flags, params->count);
    if (status != 0)
        return status;
    rect->job_kind = GFX_IMAGE_RECT_JOB_KIND;
    rect->requirements = {};
    gfx_rect_pipeline_size(&rect->pipeline, &rect->requirements);
    gfx_job_chain_size_rect(&rect->requirements, false);
    return 0;
}

uint8_t *gfx_image_rect_emit(gfx_image_rect *rect, gfx_cmd_cursor *cursor, gfx_job_chain_list *,
                             gfx_draw_emit_state *state, const void *image_view, const gfx_rect_params *params)
{
    gfx_rect_outputs outputs = {};
    gfx_rect_pipeline_emit(&rect->pipeline, cursor, image_view, params, &outputs);
    const gfx_rect_source source = {int32_t(params->dest[0]), int32_t(params->dest[1]), int32_t(params->dest[2]),
                                    int32_t(params->dest[3])};
    uint8_t *job = gfx_tiler_rect_job_write(&source, rect->resources, cursor);
    // The fragment stage draws with what the pipeline wrote.
    uint8_t *fragment = job + GFX_DRAW_IN_TILER;
    gfxp_put64(fragment, GFXP_FRAGMENT_TEXTURES, outputs.textures);
    gfxp_put64(fragment, GFXP_FRAGMENT_SAMPLERS, outputs.samplers);
    gfxp_put64(fragment, GFXP_FRAGMENT_RENDER_STATE, outputs.render_state);
    gfxp_take_view(job, state->jobs->views[0]);
    if (state->jobs->sorter != nullptr)
        gfx_job_sorter_add(state->jobs->sorter, job);
    gfx_cmd_cursor_check(cursor);
    return job;
}
