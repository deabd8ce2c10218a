// Pass chains, draws, dispatches and barriers of a command buffer.

#include "gfx/draw/vexa_gfx_cmd_draw.h"

#include <string.h>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/draw/vexa_gfx_clear_rects.h"
#include "gfx/draw/vexa_gfx_render_pass.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Builds the memory description handed to dispatches and draws from the cursor's addresses. It
// therefore has to be called inside an emit callback, where the reserved memory exists.
gfx_dispatch_memory gfxp_dispatch_memory(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor)
{
    static uint8_t samplers[GFX_DEFAULT_SAMPLERS * 32];
    // The comma expression fills the table and yields true. As the initialiser of a function-local
    // static it runs once, on the first call, even when several threads arrive together; later
    // calls share the filled table.
    static const bool filled = (gfxp_default_samplers(samplers), true);
    (void)filled;
    (void)buffer;
    // The storage order matters: the heap comes first and the dedicated pages second, matching
    // storage[0] and storage[1] in gfxp_storage_to_memory.
    return {cursor, samplers, {cursor->heap_address, cursor->dedicated_address}};
}

// ---- Pass chains ----------------------------------------------------------

struct gfxp_chains_call {
    gfx_render_pass_desc *desc;
    uint32_t width, height, views, layers;
    // Emit callbacks return nothing, so the result of beginning the chains travels back to
    // gfx_cmd_begin_pass_chains here.
    uint32_t status;
};

// Begins the chains, then publishes them in the draw state. On failure it returns before touching
// the draw state's pass, so no half-begun chains are published there.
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
    // Starts from zero so that an earlier pass's tiler contexts, local storage, storage maxima and
    // heap_used do not carry over. The transform is cleared too, so a caller that needs one sets
    // it after the chains are begun, as gfx_cmd_begin_pass_contents does.
    memset(&pass, 0, sizeof pass);
    pass.width = call->width;
    pass.height = call->height;
    pass.layers = call->layers;
    pass.view_mask = call->desc->view_mask;
    pass.view_count = call->views;
    // The vertex chains form a linked list with one entry per view: with two views, slot 0 gets
    // the first chain and slot 1 its successor. If the list is shorter than the view count, the
    // remaining slots stay null.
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
    // Points at locals of gfx_cmd_dispatch, which stay alive while gfx_cmd_buffer_record runs the
    // callback.
    const gfx_compute_program *program;
    gfx_dispatch_binding *binding;
    const gfx_dispatch_params *params;
    const gfx_dispatch_wls *wls;
};

// Emits with the same program, binding, parameters and workgroup storage that sized the
// reservation. Changing one of them between sizing and emission would break the match between what
// is reserved and what is written.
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
        // The alignment is added to the size to leave room for padding at the start: 100 bytes
        // already asked for plus 1000 at alignment 64 make 1164. The heap's own alignment is
        // raised to the larger of the two.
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
// Index of the fragment stage's resource record. Records 1 to 3, between it and the vertex record,
// serve the tessellation and geometry stages in gfxp_passes_refresh.
constexpr uint32_t GFXP_FRAGMENT_RECORD = 4;

constexpr uint8_t GFXP_FEEDBACK_PLAIN_KIND = 7;
// Used as both size and alignment, when gfx_cmd_draw reserves the words and when gfxp_draw_emit
// takes them. The two places have to agree.
constexpr uint32_t GFXP_OFFSET_WORDS = 16; // four 32-bit resume offsets

// Clamps instead of truncating: 0x100000000 becomes 0xFFFFFFFF, where a plain cast would give 0
// and make a huge buffer look empty.
uint32_t gfxp_saturate32(uint64_t v)
{
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
}

// What the draw-time passes read: the pass, the bound index buffer,
// viewport and capture, and the stages of the pipeline's program.
void gfxp_passes_refresh(gfx_command_buffer *buffer, const gfx_pipeline *pipeline, gfx_dispatch_memory *memory)
{
    gfx_draw_state *ds = &buffer->draw_state;
    gfx_cmd_draw_context *dc = &buffer->draw;
    gfx_draw_emit_state &state = dc->state;
    gfx_pass_context &p = dc->passes;
    // Rebuilt for each draw, so offsets_changed, max_tls and max_wls start from zero and describe
    // this draw alone. The function has to run after gfxp_draw_refresh, because it reads the layer
    // count, counter address and stage records set there, and because that function resets
    // state.passes.
    memset(&p, 0, sizeof p);
    p.draw = &dc->jobs;
    p.device = ds->device;
    // Still empty at this point. It is the caller's local, which gfxp_draw_emit fills in place
    // once the cursor exists.
    p.memory = memory;
    p.sync_record = reinterpret_cast<uintptr_t>(ds->pass.sync_record);
    p.layer_count = state.layer_count;
    p.index_address = ds->index_buffer.address + ds->index_buffer.misalignment;
    p.index_buffer_size = gfxp_saturate32(ds->index_buffer.size);
    const gfx_draw_viewport &v = ds->viewport;
    p.viewport[0] = v.x;
    p.viewport[1] = v.y;
    p.viewport[2] = v.width;
    p.viewport[3] = v.height;
    p.depth_range[0] = v.near_depth;
    p.depth_range[1] = v.far_depth;
    p.pass_size[0] = ds->pass.width;
    p.pass_size[1] = ds->pass.height;
    p.line_width = pipeline->line_width;
    p.patch_size = dc->patch_vertices;
    p.counter_address = state.counter_address;

    const gfx_pipeline_program *program = pipeline->program;
    // Without a program, the stage, output and capture fields keep the zeros from the memset.
    if (program != nullptr) {
        // A compiled stage runs as a compute job with its shader descriptor
        // and the draw state's record of its stage (record 0 for all while
        // the records are shared).
        const uint32_t kinds[4] = {GFX_STAGE_KIND_TESS_CONTROL, GFX_STAGE_KIND_TESS_EVAL, GFX_STAGE_KIND_COUNTING,
                                   GFX_STAGE_KIND_GEOMETRY};
        // Stage record for each entry of `kinds`: control uses 1, evaluation 2, and the counting
        // and geometry stages share 3.
        const uint32_t records[4] = {1, 2, 3, 3};
        for (uint32_t i = 0; i < 4; i++) {
            const uint32_t k = kinds[i];
            // A stage absent from the slot mask keeps a zero shader address, but its resource
            // pointer is still set below.
            if ((program->slot_mask >> k & 1u) != 0)
                p.stage_shaders[k] = program->storage_address[k];
            p.stage_resources[k] = state.stages[state.separate_records ? records[i] : 0];
        }
        const gfx_program_pass_facts &f = program->passes;
        p.geometry_invocations = f.geometry_invocations != 0 ? f.geometry_invocations : 1u;
        p.vertex_output_abd = f.vertex.abd;
        p.vertex_output_abd_count = f.vertex.abd_count;
        p.vertex_output_semantics = f.vertex.semantics;
        p.geometry_output_abd = f.geometry.abd;
        p.geometry_output_abd_count = f.geometry.abd_count;
        p.geometry_output_semantics = f.geometry.semantics;
        p.geometry_layered = f.layered;
        p.control_output_vertices = f.control_output_vertices;
        p.control_output_abd = f.control.abd;
        p.control_output_abd_count = f.control.abd_count;
        p.control_output_semantics = f.control.semantics;
        p.eval_output_abd = f.eval.abd;
        p.eval_output_abd_count = f.eval.abd_count;
        p.eval_output_semantics = f.eval.semantics;
        p.position_output = f.position_output;
        p.spacing = f.spacing;
        p.clockwise = f.clockwise;
        p.capture_outputs = f.capture_outputs;
        p.capture_output_count = f.capture_output_count;
        p.capture_input_abd = f.last.abd;
        p.capture_input_ad = f.last.ad;
        const gfx_cmd_capture &capture = dc->capture;
        // Buffer addresses and sizes come from the bound capture, strides from the program. An
        // inactive capture leaves these fields zero and offsets_changed at 0, so gfx_cmd_draw
        // reserves no offset words.
        if (capture.active) {
            for (uint32_t k = 0; k < GFX_XFB_BUFFERS; k++) {
                const gfx_buffer_range &b = capture.state.buffers[k];
                p.capture_buffers[k] = {b.address, gfxp_saturate32(b.size), f.capture_strides[k]};
            }
            p.capture_mode = uint8_t(capture.state.mode);
            p.capture_state = capture.state.record;
            // Resume offsets given at the capture's start go to its first
            // capturing draw, which binds them (their words are written
            // with the draw).
            for (uint32_t k = 0; k < GFX_XFB_BUFFERS; k++)
                if (program->capture && capture.offsets[k] != GFX_XFB_OFFSET_NONE)
                    p.offsets_changed = 1;
        }
    }
    // The capture resumes from the GPU record the capture state keeps.
    state.feedback_bound = dc->capture.active;
    state.feedback_kind = GFXP_FEEDBACK_PLAIN_KIND;
    state.passes = &p;
    // Three states: 0 not asked yet, 1 sized, 2 not available. The answer is kept in the draw
    // context so that later draws skip the query; in state 2 the emission state gets a null
    // requirements pointer.
    if (dc->counter_sized == 0)
        dc->counter_sized = gfx_counter_pass_mem_requirements(ds->device, &dc->counter_requirements) ? 1 : 2;
    state.counter_requirements = dc->counter_sized == 1 ? &dc->counter_requirements : nullptr;
}

// The internal programs' thread storage comes from the heap.
void gfxp_pass_storage(const gfx_pipeline *pipeline, gfx_mem_requirements *r)
{
    const gfx_tls_requirement &storage = pipeline->storage;
    if (storage.bytes == 0)
        return;
    // Room for the storage plus its alignment, as for dispatches, saturating so that a large sum
    // cannot wrap to a small reservation.
    r->heap_size = gfx_mem_size_saturate(uint64_t(r->heap_size) + storage.bytes + uint64_t(storage.alignment));
    if (r->heap_alignment < storage.alignment)
        r->heap_alignment = storage.alignment;
    // Masks are combined, so bits already asked for by the draw itself are kept.
    r->thread_storage_mask |= storage.mask;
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
        // The first vertex chain's address identifies the pass. When it differs, the viewport
        // descriptor, system values, patches and per-view vertex counts are dropped, and
        // first_draw is set so that the next draw counts as the pass's first.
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
    // Bounded by both limits, since the two arrays have separate sizes. Slots past the live views
    // are copied too, which overwrites what an earlier pass left in them.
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
    // Null by default, which is what clears and image rectangles emit with. gfx_cmd_draw then
    // calls gfxp_passes_refresh, which points it at the draw's pass context.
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
    // Copied only after a change. gfxp_draw_emit resets scissor_changed, whereas clears and image
    // rectangles leave it set, so the draw that follows them still copies the scissor.
    if (bound.scissor_changed) {
        memcpy(state.scissor, bound.scissor, sizeof state.scissor);
        state.scissor_dirty = 1;
    }
    state.scissor_empty = 0;
    // An inactive query gives a null pointer, and the counter address below is then 0 instead of
    // being read through it.
    state.query = ds->query_active ? ds->query : nullptr;
    // The counter pass adds the draw's primitives to the query's first counter.
    state.counter_address = state.query != nullptr ? ds->query->counters[0] : 0;
    state.fragment_chain = pass.fragment_chain[0];
    // These are pointers into the command buffer's bindings, not copies, so emission reads the
    // records as they stand at that time.
    for (uint32_t s = 0; s < GFX_DRAW_STAGE_RECORDS; s++)
        state.stages[s] = &ds->bindings.stages[s];
    state.separate_records = 1;
    state.index_buffer = ds->index_buffer;
    state.vertex = &ds->vertex;
    state.first_draw = ds->first_draw;
}

// Arguments of one draw. `memory` is the same object that state.memory and passes.memory already
// point to, so writing through it in the callback updates them all.
struct gfxp_draw_call {
    const gfx_pipeline *pipeline;
    const gfx_draw_params *params;
    gfx_dispatch_memory *memory;
};

// Order matters here: the memory is filled in first, then resume offsets are written and their
// address stored, then the draw is emitted. Results are copied back to the pass last, because
// emission updates them.
void gfxp_draw_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    auto *call = static_cast<gfxp_draw_call *>(data);
    *call->memory = gfxp_dispatch_memory(buffer, cursor);
    gfx_draw_emit_state *state = &buffer->draw.state;
    // Decided before anything is taken from the cursor, as a culled draw has no reservation to
    // take from.
    const bool culled = gfx_draw_culled(call->pipeline, state);
    gfx_pass_context &passes = buffer->draw.passes;
    gfx_cmd_capture &capture = buffer->draw.capture;
    // A culled draw reserved nothing and captures nothing.
    const uint8_t offsets = culled ? 0 : passes.offsets_changed;
    if (offsets != 0) {
        // Takes the words gfx_cmd_draw added to the requirements when offsets_changed was set.
        // Taking them without that addition would overrun the reservation.
        uint8_t *words = gfxp_cursor_take_gpu(cursor, GFXP_OFFSET_WORDS, GFXP_OFFSET_WORDS);
        for (uint32_t k = 0; k < GFX_XFB_BUFFERS; k++) {
            const uint64_t offset = capture.offsets[k];
            // A buffer without a given offset gets 0: an offset of 256 for buffer 0 and none for
            // buffer 1 are written as the words 256 and 0.
            const uint32_t word = offset != GFX_XFB_OFFSET_NONE ? gfxp_saturate32(offset) : 0u;
            memcpy(words + 4 * k, &word, 4);
        }
        passes.offsets_address = reinterpret_cast<uintptr_t>(words);
    }
    gfx_draw_emit(call->pipeline, cursor, state, buffer->chains, call->params);
    // The capture pass took the offsets: later draws go on from the record.
    if (offsets != 0 && passes.offsets_changed == 0)
        for (uint64_t &offset : capture.offsets)
            offset = GFX_XFB_OFFSET_NONE;
    // The pass's storage covers its compute passes' programs too, and its
    // heap record the region the draw's jobs allocate from.
    gfx_pass_views &pass = buffer->draw_state.pass;
    if (!culled)
        pass.heap_used = 1;
    // The pass keeps the largest need of its draws: 4096 followed by 1024 stays 4096, so one
    // storage area covers them all.
    if (pass.max_tls < passes.max_tls)
        pass.max_tls = passes.max_tls;
    if (pass.max_wls < passes.max_wls)
        pass.max_wls = passes.max_wls;
    // What the draw made the next one share.
    buffer->draw_state.viewport_desc = state->viewport_desc;
    // Cleared after emission, since gfxp_draw_refresh handed the flag to this draw. It is set
    // again when the pass's first vertex chain changes.
    buffer->draw_state.first_draw = 0;
    buffer->pipelines.scissor_changed = 0;
}

// ---- Image rectangle ------------------------------------------------------

struct gfxp_rect_call {
    gfx_image_rect *rect;
    const gfx_image_view *view;
    const gfx_rect_params *params;
    gfx_dispatch_memory *memory;
};

// Relies on gfxp_draw_refresh having pointed state.memory at call->memory, so the assignment below
// is what gives the emission its memory.
void gfxp_rect_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    auto *call = static_cast<gfxp_rect_call *>(data);
    *call->memory = gfxp_dispatch_memory(buffer, cursor);
    (void)gfx_image_rect_emit(call->rect, cursor, buffer->chains, &buffer->draw.state, call->view, call->params);
    // Its draw-call job allocates from the pass's region like a draw's.
    buffer->draw_state.pass.heap_used = 1;
}

// ---- Clear -----------------------------------------------------------------------

struct gfxp_clear_call {
    gfx_clear_object *object;
    const gfx_clear_attachments_record *record;
    gfx_dispatch_memory *memory;
};

void gfxp_clear_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    auto *call = static_cast<gfxp_clear_call *>(data);
    *call->memory = gfxp_dispatch_memory(buffer, cursor);
    gfx_clear_rects_emit(call->object, cursor, buffer->chains, &buffer->draw.state, call->record);
    // Its tiler jobs allocate from the pass's region like a draw's.
    buffer->draw_state.pass.heap_used = 1;
}

// What tests are shown of each clear recorded (NULL: none).
struct gfxp_clear_observer {
    gfx_clear_observer_fn fn;
    void *data;
};
// One pair for the whole process, not one per command buffer. It is called after a clear succeeds.
gfxp_clear_observer gfxp_clears = {nullptr, nullptr};

// What tests are shown of each image rectangle recorded (NULL: none).
struct gfxp_image_rect_observer {
    gfx_image_rect_observer_fn fn;
    void *data;
};
gfxp_image_rect_observer gfxp_image_rects = {nullptr, nullptr};

// Widens to 64 bits and replaces negatives with 0: -5 gives 0 and 7 gives 7. The result of an
// int32_t input also fits the unsigned rectangle fields.
int64_t gfxp_clamp0(int32_t v)
{
    return v < 0 ? 0 : v;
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

// True when the current chain carries vertex and tiler work. With no current chain the answer is
// false, and the mask is not read.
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
    // The caller's size replaces the zeros set above. Without a size, layers stays 0, which
    // gfxp_draw_refresh reads as one layer.
    if (sized)
        call = {desc, width, height, views, layers, 0};
    // Checked before sizing, because the view count determines both the reservation and how many
    // vertex chain slots are filled.
    if (call.views == 0 || call.views > GFX_LIST_VIEWS)
        return GFX_STATUS_FAILED;
    gfx_mem_requirements requirements = {};
    gfx_render_pass_chains_size(&requirements, call.views);
    const uint32_t status = gfx_cmd_buffer_record(buffer, &requirements, gfxp_chains_emit, &call);
    if (status != 0)
        return status;
    // Two results are checked: the one above tells whether recording worked, this one whether the
    // chains could be begun inside the callback.
    if (call.status != 0)
        return call.status;
    // Set last, so a failed begin does not open a pass. The pointer is kept rather than a copy:
    // barriers read its view mask and clears its attachments, so the description must stay valid
    // until the pass is closed.
    buffer->current_pass = desc;
    return 0;
}

uint32_t gfx_cmd_close_render_pass(gfx_command_buffer *buffer)
{
    // Cleared before recording, so the command buffer has no open pass afterwards even when the
    // close fails. The draw state still holds the pass's chains, which the requirements and
    // gfxp_close_emit work from.
    buffer->current_pass = nullptr;
    gfx_mem_requirements requirements = gfx_draw_state_pass_requirements(buffer, &buffer->draw_state);
    // Adds room for the job sorter's closing work to what the draw state needs for ending the
    // pass.
    gfx_job_sorter_finish_requirements(&buffer->draw_state.sorter, &requirements);
    const uint32_t status = gfx_cmd_buffer_record(buffer, &requirements, gfxp_close_emit, nullptr);
    // Reset after a successful close alone; on failure the view count stays as it was.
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
    // The result of taking the pipeline is ignored above; a missing program is what shows that
    // there is nothing to dispatch with.
    if (program == nullptr)
        return GFX_STATUS_FAILED;
    // Sizes are checked before anything is reserved, so a rejected dispatch records no jobs.
    uint32_t status = gfx_dispatch_check_size(program, params);
    if (status != 0)
        return status;
    gfx_dispatch_wls wls = {~uint64_t(0), ~0u};
    // Worked out once and passed to both the sizing call and the emission, so that both use the
    // same workgroup storage figures.
    gfx_dispatch_wls_size(program, device, params, &wls);

    gfx_dispatch_binding binding = {};
    binding.table = &buffer->draw_state.bindings;
    // Both compute entries share the last stage record of the bindings.
    binding.compute[0] = binding.compute[1] = &buffer->draw_state.bindings.stages[GFX_STAGE_COUNT - 1];
    binding.secondary_storage = buffer->protected_mode;
    gfx_dispatch_requirements requirements = {};
    gfx_dispatch_memory_size_with_chain(&requirements, program, &binding, device, buffer->chains, params, &wls);
    // Has to come before recording: it folds the two storage areas into the heap and dedicated
    // sizes, the totals gfx_cmd_buffer_record is given.
    gfxp_storage_to_memory(&requirements);
    gfxp_dispatch_call call = {program, &binding, params, &wls};
    status = gfx_cmd_buffer_record(buffer, &requirements.memory, gfxp_dispatch_emit, &call);
    return status;
}

uint32_t gfx_cmd_draw(gfx_command_buffer *buffer, const gfx_draw_params *params)
{
    const gfx_graphics_pipeline *bound = buffer->pipelines.graphics;
    // Three things must be in place: a bound graphics pipeline, its compiled pipeline object and
    // an open pass. They are tested before the shared draw state is touched.
    if (bound == nullptr || bound->pipeline == nullptr || buffer->current_pass == nullptr)
        return GFX_STATUS_FAILED;
    const gfx_pipeline *pipeline = bound->pipeline;
    gfx_dispatch_memory memory = {};
    // The refresh order is fixed: the second call reads state the first one writes, and the first
    // clears the passes pointer the second sets. The requirements are computed from the result of
    // both.
    gfxp_draw_refresh(buffer, &memory);
    gfxp_passes_refresh(buffer, pipeline, &memory);
    gfx_mem_requirements requirements =
        gfx_draw_mem_requirements(pipeline, &buffer->draw.state, params, buffer->chains);
    // A GPU size of 0 means a culled draw. Nothing is added for it, in step with gfxp_draw_emit,
    // which then takes no offset words.
    if (requirements.gpu_size != 0) {
        gfxp_pass_storage(pipeline, &requirements);
        if (buffer->draw.passes.offsets_changed)
            gfx_mem_requirements_add_gpu(&requirements, GFXP_OFFSET_WORDS, GFXP_OFFSET_WORDS);
    }
    gfxp_draw_call call = {pipeline, params, &memory};
    return gfx_cmd_buffer_record(buffer, &requirements, gfxp_draw_emit, &call);
}

void gfx_cmd_set_patch_vertices(gfx_command_buffer *buffer, uint32_t vertices)
{
    // Kept until the next call. gfxp_passes_refresh reads it at each draw, so a change affects the
    // draws recorded after it.
    buffer->draw.patch_vertices = vertices;
}

uint32_t gfx_cmd_pipeline_barrier(gfx_command_buffer *buffer, const gfx_barrier_record *record)
{
    // Works on a copy because the caller's record is const and the view mask is filled in from the
    // open pass, or 0 outside a pass.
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
                                 const int32_t destination[4], uint8_t filter, uint32_t flags, const float source[8])
{
    if (buffer->current_pass == nullptr)
        return GFX_STATUS_FAILED;
    void *object = nullptr;
    uint32_t status = gfx_cmd_buffer_aux_object(buffer, GFX_BLIT_AUX_IMAGE_RECT, &object);
    if (status != 0)
        return status;
    auto *rect = static_cast<gfx_image_rect *>(object);
    // The auxiliary object gets its device on first use; a null device marks one not set up yet.
    if (rect->device == nullptr)
        gfx_image_rect_set_device(rect, buffer->context->device);
    gfx_rect_params params = {};
    // A view with a zero width or height is treated as one texel in that direction.
    params.source_size[0] = view->width != 0 ? view->width : 1;
    params.source_size[1] = view->height != 0 ? view->height : 1;
    // Filter 0 is linear, as for image blits; other values select nearest.
    params.filter = filter == 0 ? GFX_RECT_FILTER_LINEAR : GFX_RECT_FILTER_NEAREST;
    params.flags = flags;
    params.count = layers != 0 ? layers : 1;
    for (uint32_t i = 0; i < 4; i++)
        params.dest[i] = float(destination[i]);
    // Without source coordinates, has_source stays 0 and the zeroed source array is left alone.
    if (source != nullptr) {
        params.has_source = 1;
        memcpy(params.source, source, sizeof params.source);
    }
    // Comes before recording because the reservation below is taken from rect->requirements. A
    // failure here records nothing.
    status = gfx_image_rect_prepare(rect, &params);
    if (status != 0)
        return status;
    gfx_dispatch_memory memory = {};
    gfxp_draw_refresh(buffer, &memory);
    gfxp_rect_call call = {rect, view, &params, &memory};
    status = gfx_cmd_buffer_record(buffer, &rect->requirements, gfxp_rect_emit, &call);
    // The observer hears of rectangles that were recorded successfully, with the parameters they
    // were recorded with.
    if (status == 0 && gfxp_image_rects.fn != nullptr)
        gfxp_image_rects.fn(view, &params, gfxp_image_rects.data);
    return status;
}

// Replaces the previous observer; a null function turns the notification off.
void gfx_cmd_set_image_rect_observer(gfx_image_rect_observer_fn fn, void *data)
{
    gfxp_image_rects = {fn, data};
}

namespace {

// An attachment whose state is not 1, or whose format has no description, counts as having no
// stencil.
bool gfxp_has_stencil(const gfx_attachment_record &a)
{
    if (a.state != 1)
        return false;
    const cobj_gpu_format_desc *desc = cobj_gpu_format_get_desc(a.format);
    return desc != nullptr && (desc->flags & COBJ_GPU_FORMAT_STENCIL) != 0;
}

// One draw of a clear: the colour attachments of `targets`, all with the
// channel mask `write_mask`, and depth and stencil when asked.
uint32_t gfxp_clear_draw(gfx_command_buffer *buffer, gfx_clear_object *object, const gfx_clear_record *record,
                         uint32_t targets, uint8_t write_mask, bool depth, bool stencil, const gfx_clear_rect *rect)
{
    const gfx_render_pass_desc *pass = buffer->current_pass;
    gfx_internal_create_record create = {};
    gfx_clear_attachments_record clear = {};
    // Starts at one sample and rises to the highest count among the targets of this draw.
    // Attachments left out of `targets` do not affect it.
    create.samples = 1;
    // Writes the pass's colour formats into the programs object, from which they are copied to the
    // create record. The program lookup used by the blend setup gets that same object, so this
    // must come first.
    gfx_clear_collect_pass(pass, object->programs.formats, &clear);
    memcpy(create.formats, object->programs.formats, sizeof create.formats);
    for (uint32_t i = 0; i < pass->colour_count && i < GFX_CLEAR_TARGETS; i++) {
        if ((targets & (1u << i)) == 0)
            continue;
        create.target_enables[i] = 1;
        if (pass->colour[i].samples > create.samples)
            create.samples = pass->colour[i].samples;
        clear.colour_flags[i] = 1;
        memcpy(clear.colours[i], record->colour[i], sizeof clear.colours[i]);
    }
    create.write_mask = write_mask;
    if (depth)
        create.flags |= GFX_INTERNAL_DEPTH_WRITE;
    if (stencil) {
        create.flags |= GFX_INTERNAL_STENCIL_WRITE;
        create.stencil_reference = uint8_t(record->stencil_value);
    }
    const gfx_internal_program_table table = {gfx_blit_get_target_program, &object->programs};
    uint32_t status = gfx_internal_blend_setup(&object->blend, &create, &table);
    if (status != 0)
        return status;
    // Done after the blend setup so that the setup cannot overwrite the masks. Both faces get the
    // same value.
    if (stencil) {
        // Only the stencil bits the mask lets through are written.
        gfx_desc_set(object->blend.render_state, GFX_RS_STENCIL_MASK_FRONT, record->stencil_mask);
        gfx_desc_set(object->blend.render_state, GFX_RS_STENCIL_MASK_BACK, record->stencil_mask);
    }
    // A draw for depth or stencil alone carries no colour program.
    object->program = targets != 0 ? &object->programs.clear : nullptr;
    clear.depth_flag = depth ? 1 : 0;
    clear.depth_value = record->depth_value;
    clear.rect_count = 1;
    clear.rects = rect;

    gfx_dispatch_memory dispatch = {};
    gfxp_draw_refresh(buffer, &dispatch);
    gfx_mem_requirements requirements = gfx_clear_rects_mem_requirements(object, &buffer->draw.state, &clear);
    gfxp_clear_call call = {object, &clear, &dispatch};
    return gfx_cmd_buffer_record(buffer, &requirements, gfxp_clear_emit, &call);
}

} // namespace

// Gathers the attachment formats and the attachment word. Formats are written for unused slots
// too, as 0, so values from an earlier pass do not linger in the caller's array.
void gfx_clear_collect_pass(const gfx_render_pass_desc *pass, uint16_t formats[8], gfx_clear_attachments_record *record)
{
    record->depth_format = 0;
    record->attachment_word = 0;
    for (uint32_t i = 0; i < GFX_CLEAR_TARGETS; i++) {
        const bool used = i < pass->colour_count;
        formats[i] = used ? pass->colour[i].format : 0;
        // A later live attachment replaces the word of an earlier one, and a live depth attachment
        // replaces both: with colours 0 and 1 live the word is colour 1's, and with depth live as
        // well it is depth's.
        if (used && pass->colour[i].state == 1)
            record->attachment_word = pass->colour[i].word;
    }
    if (pass->depth.state == 1) {
        record->depth_format = pass->depth.format;
        record->attachment_word = pass->depth.word;
    }
}

uint32_t gfx_cmd_clear_attachments(gfx_command_buffer *buffer, const gfx_clear_record *record)
{
    const gfx_render_pass_desc *pass = buffer->current_pass;
    if (pass == nullptr)
        return GFX_STATUS_FAILED;
    // Inclusive ends; what lies left of or above the surface is not drawn.
    const gfx_rect &r = record->rect;
    // Returns before the clear object is fetched, so an empty clear makes nothing. A rectangle
    // from x -8 to -1 ends here, while one from -8 to 15 goes on and is clamped to 0 to 15.
    if (r.x1 < 0 || r.y1 < 0 || r.x1 < r.x0 || r.y1 < r.y0)
        return 0;
    void *memory = nullptr;
    uint32_t status = gfx_cmd_buffer_aux_object(buffer, GFX_BLIT_AUX_CLEAR, &memory);
    if (status != 0)
        return status;
    auto *object = static_cast<gfx_clear_object *>(memory);
    if (object->device == nullptr)
        gfx_clear_object_init(object, buffer->context->device);
    // Set on every call, as the object is reused and its last clear may have belonged to a pass
    // with other views.
    object->view_mask = pass->view_mask;

    const uint32_t layers = buffer->draw_state.pass.layers;
    // The layer range is inclusive like the corners: four layers give 0 to 3, and a count of 0 or
    // 1 gives layer 0 alone.
    const gfx_clear_rect rect = {
        uint32_t(gfxp_clamp0(r.x0)), uint32_t(gfxp_clamp0(r.y0)), uint32_t(r.x1), uint32_t(r.y1), 0u,
        layers > 1 ? layers - 1 : 0u};
    bool depth = record->depth != 0 && pass->depth.state == 1;
    // A stencil mask of 0 would let no bits through, so the stencil part is dropped. The stencil
    // may sit in either of the pass's two depth attachment records.
    bool stencil = record->stencil != 0 && record->stencil_mask != 0 &&
                   (gfxp_has_stencil(pass->depth) || gfxp_has_stencil(pass->depth2));
    // One draw per distinct channel mask: a blend state writes the same
    // channels of every target it enables. Depth and stencil go with the
    // first draw.
    uint32_t pending = 0;
    for (uint32_t i = 0; i < pass->colour_count && i < GFX_CLEAR_TARGETS; i++)
        if ((record->colour_masks[i] & 0xFu) != 0)
            pending |= 1u << i;
    bool drawn = false;
    // Masks 0xF, 0x7, 0xF make pending 0b111. The first draw takes mask 0xF with targets 0b101,
    // the second takes 0x7 with 0b010, and the loop ends. With no colour pending, depth or stencil
    // still gets one draw with no targets.
    while (status == 0 && (pending != 0 || (!drawn && (depth || stencil)))) {
        uint32_t targets = 0;
        uint8_t mask = 0xF;
        if (pending != 0) {
            // The lowest pending target picks the mask. __builtin_ctz is undefined for 0, hence
            // the test above.
            mask = record->colour_masks[__builtin_ctz(pending)] & 0xFu;
            for (uint32_t i = 0; i < GFX_CLEAR_TARGETS; i++)
                if ((pending & (1u << i)) != 0 && (record->colour_masks[i] & 0xFu) == mask)
                    targets |= 1u << i;
            // The target that chose the mask always matches it, so at least one bit leaves pending
            // and the loop ends.
            pending &= ~targets;
        }
        status = gfxp_clear_draw(buffer, object, record, targets, mask, depth, stencil, &rect);
        // Cleared after the first draw so that later colour groups do not write depth and stencil
        // again.
        depth = stencil = false;
        drawn = true;
    }
    // Called once per clear, not per draw, and also when the masks and attachments left nothing to
    // draw. A rectangle rejected at the top is not reported.
    if (status == 0 && gfxp_clears.fn != nullptr)
        gfxp_clears.fn(record, gfxp_clears.data);
    return status;
}

void gfx_cmd_set_clear_observer(gfx_clear_observer_fn fn, void *data)
{
    gfxp_clears = {fn, data};
}
