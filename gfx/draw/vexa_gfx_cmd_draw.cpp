// Pass chains, draws, dispatches and barriers of a command buffer.

#include "gfx/draw/vexa_gfx_cmd_draw.h"

#include <string.h>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/draw/vexa_gfx_clear_rects.h"
#include "gfx/draw/vexa_gfx_render_pass.h"

namespace {

gfx_dispatch_memory gfxp_dispatch_memory(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor)
{
    static uint8_t samplers[GFX_DEFAULT_SAMPLERS * 32];
    static const bool filled = (gfxp_default_samplers(samplers), true);
    (void)filled;
    (void)buffer;
    return {cursor, samplers, {cursor->heap_address, cursor->dedicated_address}};
}

// ---- Pass chains ----------------------------------------------------------

struct gfxp_chains_call {
    gfx_render_pass_desc *desc;
    uint32_t width, height, views, layers;
    uint32_t status;
};

void gfxp_chains_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    auto *call = static_cast<gfxp_chains_call *>(data);
    gfx_pass_chain_state *chains = &buffer->draw.chains;
    call->status = gfx_render_pass_chains_begin(call->desc, cursor, chains, buffer->chains, call->width, call->height,
                                                call->views, call->layers);
    if (call->status != 0)
        return;
    // Draws of the pass find its chains where a begun pass keeps them.
    gfx_pass_views &pass = buffer->draw_state.pass;
    memset(&pass, 0, sizeof pass);
    pass.width = call->width;
    pass.height = call->height;
    pass.layers = call->layers;
    pass.view_mask = call->desc->view_mask;
    pass.view_count = call->views;
    gfx_job_chain *chain = chains->first_chain;
    for (uint32_t v = 0; v < call->views && chain != nullptr; v++, chain = chain->next)
        pass.vertex_chain[v] = chain;
    pass.fragment_chain[0] = chains->fragment_chain;
}

// ---- Closing ----------------------------------------------------------------

void gfxp_close_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *)
{
    gfx_dispatch_memory memory = gfxp_dispatch_memory(buffer, cursor);
    gfx_draw_state_end_pass(buffer, &buffer->draw_state, buffer->chains, &memory, &buffer->draw.chains);
}

// ---- Dispatch ---------------------------------------------------------------

struct gfxp_dispatch_call {
    const gfx_compute_program *program;
    gfx_dispatch_binding *binding;
    const gfx_dispatch_params *params;
    const gfx_dispatch_wls *wls;
};

void gfxp_dispatch_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    auto *call = static_cast<gfxp_dispatch_call *>(data);
    gfx_dispatch_memory memory = gfxp_dispatch_memory(buffer, cursor);
    (void)gfx_dispatch_record(call->program, &memory, call->binding, buffer->context->device, buffer->chains,
                              call->params, call->wls);
}

// The storage areas of a dispatch come from the heap (primary) and the
// dedicated pages (secondary).
void gfxp_storage_to_memory(gfx_dispatch_requirements *r)
{
    // Saturating: a size that wrapped would reserve too little storage.
    const gfx_tls_requirement &primary = r->storage[0], &secondary = r->storage[1];
    if (primary.bytes != 0) {
        r->memory.heap_size =
            gfx_mem_size_saturate(uint64_t(r->memory.heap_size) + primary.bytes + uint64_t(primary.alignment));
        if (r->memory.heap_alignment < primary.alignment)
            r->memory.heap_alignment = primary.alignment;
    }
    if (secondary.bytes != 0)
        r->memory.dedicated_size =
            gfx_mem_size_saturate(uint64_t(r->memory.dedicated_size) + secondary.bytes + uint64_t(secondary.alignment));
}

// ---- Draw -------------------------------------------------------------------

constexpr uint32_t GFXP_VERTEX_RECORD = 0;
constexpr uint32_t GFXP_FRAGMENT_RECORD = 4;

bool gfxp_needs_draw_passes(const gfx_pipeline *pipeline)
{
    if ((pipeline->flags & (GFX_PIPELINE_TESSELLATION | GFX_PIPELINE_GEOMETRY)) != 0)
        return true;
    if (pipeline->adjacency.builtin_id != 0 || pipeline->index_prep.builtin_id != 0)
        return true;
    return pipeline->program != nullptr && pipeline->program->capture != 0;
}

// Brings the shared emission state up to the command buffer's current
// pass and bound state.
void gfxp_draw_refresh(gfx_command_buffer *buffer, gfx_dispatch_memory *memory)
{
    gfx_draw_state *ds = &buffer->draw_state;
    gfx_cmd_draw_context *dc = &buffer->draw;
    gfx_draw_emit_context &jobs = dc->jobs;
    gfx_draw_emit_state &state = dc->state;
    const gfx_pass_views &pass = ds->pass;

    // What draws of another pass shared belongs to that pass.
    if (dc->pass_chain != pass.vertex_chain[0]) {
        dc->pass_chain = pass.vertex_chain[0];
        state.viewport_desc = nullptr;
        ds->viewport_desc = nullptr;
        state.sysvals = nullptr;
        state.patches = {};
        memset(state.view_vertices, 0, sizeof state.view_vertices);
        memset(state.view_used, 0, sizeof state.view_used);
        state.pass_vertices = 0;
        ds->first_draw = 1;
    }

    jobs.device_flags = ds->device->flags;
    jobs.view_count = pass.view_count != 0 ? pass.view_count : 1;
    for (uint32_t v = 0; v < GFX_EMIT_MAX_VIEWS && v < GFX_PASS_MAX_VIEWS; v++) {
        gfx_emit_view &view = jobs.views[v];
        view.chain = pass.vertex_chain[v];
        view.tiler_context = reinterpret_cast<uint64_t>(pass.tiler_context[v]);
        view.local_storage = reinterpret_cast<uint64_t>(pass.local_storage[v]);
        view.flags = pass.alt_storage[v] ? GFX_EMIT_VIEW_ALT_STORAGE : 0;
    }
    jobs.query_active = ds->query_active;
    jobs.first_draw = ds->first_draw;
    jobs.sorter = &ds->sorter;
    jobs.preload = &ds->preload;
    jobs.vertex_resources = &ds->bindings.stages[GFXP_VERTEX_RECORD];
    jobs.fragment_resources = &ds->bindings.stages[GFXP_FRAGMENT_RECORD];

    state.jobs = &jobs;
    state.memory = memory;
    state.passes = nullptr;
    state.device_word = ds->device->flags & GFX_DEVICE_FLAG_GL_CONVENTIONS;
    state.width = pass.width;
    state.height = pass.height;
    state.layer_count = pass.layers != 0 ? pass.layers : 1;
    state.transform = pass.transform;
    // A setter that dropped the draw state's descriptor drops the shared one.
    if (ds->viewport_desc == nullptr)
        state.viewport_desc = nullptr;
    state.viewport = ds->viewport;
    const gfx_cmd_pipelines &bound = buffer->pipelines;
    if (bound.scissor_changed) {
        memcpy(state.scissor, bound.scissor, sizeof state.scissor);
        state.scissor_dirty = 1;
    }
    state.scissor_empty = 0;
    state.query = ds->query_active ? ds->query : nullptr;
    state.fragment_chain = pass.fragment_chain[0];
    for (uint32_t s = 0; s < GFX_DRAW_STAGE_RECORDS; s++)
        state.stages[s] = &ds->bindings.stages[s];
    state.separate_records = 1;
    state.index_buffer = ds->index_buffer;
    state.vertex = &ds->vertex;
    state.first_draw = ds->first_draw;
}

struct gfxp_draw_call {
    const gfx_pipeline *pipeline;
    const gfx_draw_params *params;
    gfx_dispatch_memory *memory;
};

void gfxp_draw_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    auto *call = static_cast<gfxp_draw_call *>(data);
    *call->memory = gfxp_dispatch_memory(buffer, cursor);
    gfx_draw_emit_state *state = &buffer->draw.state;
    gfx_draw_emit(call->pipeline, cursor, state, buffer->chains, call->params);
    // What the draw made the next one share.
    buffer->draw_state.viewport_desc = state->viewport_desc;
    buffer->draw_state.first_draw = 0;
    buffer->pipelines.scissor_changed = 0;
}

// ---- Image rectangle ------------------------------------------------------

constexpr uint32_t GFXP_RECT_LINEAR = 1;

struct gfxp_rect_call {
    gfx_image_rect *rect;
    const gfx_image_view *view;
    const gfx_rect_params *params;
    gfx_dispatch_memory *memory;
};

void gfxp_rect_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    auto *call = static_cast<gfxp_rect_call *>(data);
    *call->memory = gfxp_dispatch_memory(buffer, cursor);
    (void)gfx_image_rect_emit(call->rect, cursor, buffer->chains, &buffer->draw.state, call->view, call->params);
}

// ---- Barrier ------------------------------------------------------------------

struct gfxp_barrier_call {
    gfx_barrier_object *barrier;
    const gfx_barrier_record *record;
};

void gfxp_barrier_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    auto *call = static_cast<gfxp_barrier_call *>(data);
    (void)gfx_barrier_emit(call->barrier, cursor, buffer->chains, &buffer->draw_state, call->record);
}

bool gfxp_in_pass_work(const gfx_job_chain_list *list)
{
    return list->current != nullptr && (list->current->stream_mask & GFX_STREAM_VERTEX_TILER) != 0;
}

} // namespace

uint32_t gfx_cmd_begin_pass_chains(gfx_command_buffer *buffer, gfx_render_pass_desc *desc, uint8_t sized,
                                   uint32_t width, uint32_t height, uint32_t views, uint32_t layers)
{
    // A pass without its size still has the description's views.
    gfxp_chains_call call = {desc, 0, 0, desc->chains.view_count, 0, 0};
    if (sized)
        call = {desc, width, height, views, layers, 0};
    if (call.views == 0 || call.views > GFX_LIST_VIEWS)
        return GFX_STATUS_FAILED;
    gfx_mem_requirements requirements = {};
    gfx_render_pass_chains_size(&requirements, call.views);
    const uint32_t status = gfx_cmd_buffer_record(buffer, &requirements, gfxp_chains_emit, &call);
    if (status != 0)
        return status;
    if (call.status != 0)
        return call.status;
    buffer->current_pass = desc;
    return 0;
}

uint32_t gfx_cmd_close_render_pass(gfx_command_buffer *buffer)
{
    buffer->current_pass = nullptr;
    gfx_mem_requirements requirements = gfx_draw_state_pass_requirements(buffer, &buffer->draw_state);
    gfx_job_sorter_finish_requirements(&buffer->draw_state.sorter, &requirements);
    const uint32_t status = gfx_cmd_buffer_record(buffer, &requirements, gfxp_close_emit, nullptr);
    if (status == 0)
        buffer->draw_state.pass.view_count = 0;
    return status;
}

uint32_t gfx_cmd_dispatch(gfx_command_buffer *buffer, const gfx_dispatch_params *params)
{
    gfx_cmd_draw_context *dc = &buffer->draw;
    const gfx_device *device = buffer->context->device;
    uint8_t taken = 0;
    (void)gfx_cmd_take_dispatch_pipeline(&buffer->pipelines, &dc->dispatch, device, params, &taken);
    const gfx_compute_program *program = dc->dispatch.program;
    if (program == nullptr)
        return GFX_STATUS_FAILED;
    uint32_t status = gfx_dispatch_check_size(program, params);
    if (status != 0)
        return status;
    gfx_dispatch_wls wls = {~uint64_t(0), ~0u};
    gfx_dispatch_wls_size(program, device, params, &wls);

    gfx_dispatch_binding binding = {};
    binding.table = &buffer->draw_state.bindings;
    binding.compute[0] = binding.compute[1] = &buffer->draw_state.bindings.stages[GFX_STAGE_COUNT - 1];
    binding.secondary_storage = buffer->protected_mode;
    gfx_dispatch_requirements requirements = {};
    gfx_dispatch_memory_size_with_chain(&requirements, program, &binding, device, buffer->chains, params, &wls);
    gfxp_storage_to_memory(&requirements);
    gfxp_dispatch_call call = {program, &binding, params, &wls};
    status = gfx_cmd_buffer_record(buffer, &requirements.memory, gfxp_dispatch_emit, &call);
    return status;
}

uint32_t gfx_cmd_draw(gfx_command_buffer *buffer, const gfx_draw_params *params)
{
    const gfx_graphics_pipeline *bound = buffer->pipelines.graphics;
    if (bound == nullptr || bound->pipeline == nullptr || buffer->current_pass == nullptr)
        return GFX_STATUS_FAILED;
    const gfx_pipeline *pipeline = bound->pipeline;
    if (gfxp_needs_draw_passes(pipeline))
        return GFX_STATUS_FAILED;
    gfx_dispatch_memory memory = {};
    gfxp_draw_refresh(buffer, &memory);
    gfx_mem_requirements requirements =
        gfx_draw_mem_requirements(pipeline, &buffer->draw.state, params, buffer->chains);
    gfxp_draw_call call = {pipeline, params, &memory};
    return gfx_cmd_buffer_record(buffer, &requirements, gfxp_draw_emit, &call);
}

uint32_t gfx_cmd_pipeline_barrier(gfx_command_buffer *buffer, const gfx_barrier_record *record)
{
    gfx_barrier_record barrier = *record;
    barrier.view_mask = buffer->current_pass != nullptr ? buffer->current_pass->view_mask : 0;
    gfx_barrier_object *object = &buffer->pipeline_set->barrier;
    gfx_mem_requirements requirements =
        gfx_barrier_mem_requirements(object, buffer->chains, &buffer->draw_state, &barrier);
    // A flush inside the pass's draw work finishes the job sorter first.
    if (gfxp_in_pass_work(buffer->chains) && barrier.by_region)
        gfx_job_sorter_finish_requirements(&buffer->draw_state.sorter, &requirements);
    gfxp_barrier_call call = {object, &barrier};
    return gfx_cmd_buffer_record(buffer, &requirements, gfxp_barrier_emit, &call);
}

uint32_t gfx_cmd_draw_image_rect(gfx_command_buffer *buffer, const gfx_image_view *view, uint32_t layers,
                                 const int32_t destination[4], uint8_t filter, uint32_t flags)
{
    if (buffer->current_pass == nullptr)
        return GFX_STATUS_FAILED;
    void *object = nullptr;
    uint32_t status = gfx_cmd_buffer_aux_object(buffer, GFX_BLIT_AUX_IMAGE_RECT, &object);
    if (status != 0)
        return status;
    auto *rect = static_cast<gfx_image_rect *>(object);
    if (rect->device == nullptr)
        gfx_image_rect_set_device(rect, buffer->context->device);
    gfx_rect_params params = {};
    params.source_size[0] = view->width != 0 ? view->width : 1;
    params.source_size[1] = view->height != 0 ? view->height : 1;
    params.filter = filter == 0 ? GFXP_RECT_LINEAR : 0;
    params.flags = flags;
    params.count = layers != 0 ? layers : 1;
    for (uint32_t i = 0; i < 4; i++)
        params.dest[i] = float(destination[i]);
    status = gfx_image_rect_prepare(rect, &params);
    if (status != 0)
        return status;
    gfx_dispatch_memory memory = {};
    gfxp_draw_refresh(buffer, &memory);
    gfxp_rect_call call = {rect, view, &params, &memory};
    return gfx_cmd_buffer_record(buffer, &rect->requirements, gfxp_rect_emit, &call);
}
