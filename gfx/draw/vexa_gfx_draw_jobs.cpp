// Vertex, tiler and index-driven jobs of a draw, their primitive words and
// draw descriptors, the dynamic render state block and the per-view copies.

#include "gfx/draw/vexa_gfx_draw_jobs.h"

#include <string.h>

#include "gfx/submit/vexa_gfx_job_sorter.h"

namespace {

constexpr uint32_t gfxp_shader_type_vertex = 1;
constexpr uint32_t gfxp_shader_type_fragment = 10;
constexpr uint32_t gfxp_index_type_special = 3; // geometry, tessellation, adjacency

// A zero view mask still means one job. Otherwise there is one copy per set bit, numbered densely:
// mask 0x5 gives 2 copies, indexed 0 and 1 rather than by bit position.
uint32_t gfxp_view_copies(const gfx_pipeline *pipeline)
{
    return pipeline->view_mask == 0 ? 1u : uint32_t(__builtin_popcount(pipeline->view_mask));
}

// A block of `views` jobs `stride` apart, each with its prefix; the cursor
// ends after the last one.
uint8_t *gfxp_place_jobs(gfx_cmd_cursor *cursor, uint32_t size, uint32_t stride, uint32_t views, uint32_t kind)
{
    // Only the first job gets its prefix from the placement call. The later per-view memcpy starts
    // at the job itself and would not carry the prefix, so it is repeated here in front of each
    // copy.
    uint8_t *job = gfx_job_place(cursor, size, kind);
    for (uint32_t v = 1; v < views; v++)
        memcpy(job + v * stride - GFX_JOB_PREFIX_SIZE, job - GFX_JOB_PREFIX_SIZE, GFX_JOB_PREFIX_SIZE);
    // The block ends at the end of the last job, not at a whole stride: three views end at 2 *
    // stride + size.
    cursor->gpu = job + (views - 1) * stride + size;
    gfx_cmd_cursor_check(cursor);
    return job;
}

void gfxp_draw_header(uint8_t *job, uint32_t kind)
{
    gfx_desc_set(job, GFX_JOB_TYPE, gfx_job_type_byte(kind));
    gfx_desc_set(job, {38, 12, 4}, 3);
}

// A plain range test, which holds only while the adjacency topologies stay numbered next to each
// other.
bool gfxp_adjacency(uint32_t topology)
{
    return topology >= GFX_TOPOLOGY_LINES_ADJACENCY && topology <= GFX_TOPOLOGY_TRIANGLE_STRIP_ADJACENCY;
}

bool gfxp_line_mode(uint8_t mode)
{
    return mode == GFX_DRAW_MODE_LINES || mode == GFX_DRAW_MODE_LINE_STRIP || mode == GFX_DRAW_MODE_LINE_LOOP;
}

// Parity of the low three transform bits. Two set bits cancel each other, so 0x3 leaves the
// winding as it is, while 0x1 and 0x7 reverse it.
bool gfxp_odd_transform(uint8_t transform)
{
    return (__builtin_popcount(transform & 7u) & 1) != 0;
}

// The vertex half's draw descriptor.
void gfxp_vertex_draw(const gfx_draw_emit_context *ctx, uint8_t *desc)
{
    gfx_draw_desc d = {};
    d.flags = GFX_DRAW_FLAG_VERTEX_SIDE;
    d.shader = ctx->vertex_shader;
    // View 0's storage goes in here; gfx_draw_copy_view_jobs overwrites it in the copies made for
    // the other views.
    d.thread_storage = ctx->views[0].local_storage;
    gfx_draw_desc_write(desc, &d);
    if (ctx->vertex_resources != nullptr && ctx->stage_memory != nullptr)
        gfx_stage_resources_fill_draw_descriptor(ctx->vertex_resources, ctx->stage_memory, ctx->draw_program,
                                                 gfxp_shader_type_vertex, desc);
}

// What the draw's block records of its vertex descriptor.
void gfxp_vertex_data(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx, const uint8_t *desc)
{
    if (ctx->sorter == nullptr)
        return;
    const gfx_pipeline_storage_word &w = pipeline->storage_words[0];
    // A storage word with address 0 records no descriptor, but its size class and the output word
    // are still passed on.
    gfx_draw_block_set_data(ctx->sorter, w.address != 0 ? desc : nullptr, w.size_class, ctx->vertex_output_word);
}

// Picks the view's thread storage for the fragment side and reports through `alt` whether the
// alternative one was taken, which the emit functions hand back to their caller.
uint64_t gfxp_view_storage(const gfx_emit_view &view, bool *alt)
{
    *alt = (view.flags & GFX_EMIT_VIEW_ALT_STORAGE) != 0;
    return *alt ? view.local_storage_alt : view.local_storage;
}

// Patches what the variant's dynamic bits name from the draw state.
void gfxp_patch_dynamic(const gfx_pipeline_fragment_state *state, uint8_t *rs, const gfx_dynamic_values &v)
{
    // `rs` must be the draw's own copy of the render state, never the pipeline's variant, because
    // the fields are overwritten in place.
    const uint32_t mask = state->dynamic_mask;
    if (mask & GFX_DYNAMIC_DEPTH_BIAS) {
        float constant = v.bias_constant;
        // The adjustment moves only a positive constant: 2.0 becomes 3.0, while 0.0 and negative
        // values stay as they are.
        if (state->bias_adjust && constant > 0.0f)
            constant += 1.0f;
        gfx_render_state_set_depth_bias(rs, constant, v.bias_slope, v.bias_clamp);
        // Tests the values as set, before the adjustment. The clamp plays no part: with constant
        // and slope both zero the enables are cleared whatever the clamp is.
        if (v.bias_constant == 0.0f && v.bias_slope == 0.0f)
            gfx_desc_set(rs, GFX_RS_DEPTH_BIAS_ENABLES, 0);
    }
    if (mask & GFX_DYNAMIC_STENCIL_COMPARE) {
        // The compare masks share bytes 40 and 44 onward with the references below: bits 8 to 15
        // hold the mask and bits 0 to 7 the reference, so either can be patched without disturbing
        // the other.
        gfx_desc_set(rs, {40, 8, 8}, v.compare_mask[0]);
        gfx_desc_set(rs, {44, 8, 8}, v.compare_mask[1]);
    }
    if (mask & GFX_DYNAMIC_STENCIL_WRITE) {
        gfx_desc_set(rs, GFX_RS_STENCIL_MASK_FRONT, v.write_mask[0]);
        gfx_desc_set(rs, GFX_RS_STENCIL_MASK_BACK, v.write_mask[1]);
    }
    if (mask & GFX_DYNAMIC_STENCIL_REFERENCE) {
        gfx_desc_set(rs, {40, 0, 8}, v.reference[0]);
        gfx_desc_set(rs, {44, 0, 8}, v.reference[1]);
    }
}

} // namespace

// The last stage that produces primitives decides the mode: geometry first, even when tessellation
// is also present, then tessellation, then the input topology.
uint8_t gfx_draw_mode(const gfx_pipeline *pipeline)
{
    const gfx_pipeline_program *p = pipeline->program;
    if (pipeline->flags & GFX_PIPELINE_GEOMETRY) {
        static const uint8_t geometry[3] = {GFX_DRAW_MODE_POINTS, GFX_DRAW_MODE_LINE_STRIP,
                                            GFX_DRAW_MODE_TRIANGLE_STRIP};
        return p->geometry_output < 3 ? geometry[p->geometry_output] : GFX_DRAW_MODE_TRIANGLE_STRIP;
    }
    if (pipeline->flags & GFX_PIPELINE_TESSELLATION) {
        // Point mode is tested before the domain, so an isoline domain in point mode still draws
        // points.
        if (p->tess_point_mode)
            return GFX_DRAW_MODE_POINTS;
        return p->tess_domain == GFX_TESS_DOMAIN_ISOLINES ? GFX_DRAW_MODE_LINE_STRIP : GFX_DRAW_MODE_TRIANGLE_STRIP;
    }
    // Indexed by the topology value, so the entries must stay in the order of that enum. A value
    // of 11 or more falls back to triangles instead of reading past the end.
    static const uint8_t topology[11] = {1, 2, 4, 6, 8, 10, 12, 2, 2, 8, 8};
    uint32_t t = pipeline->input_assembly.topology;
    return t < 11 ? topology[t] : GFX_DRAW_MODE_TRIANGLES;
}

// Returns the all-ones index of the draw's index width, or 0 when no restart index is to be looked
// for: non-indexed draws, restart turned off, or tessellation.
uint32_t gfx_draw_restart_mask(const gfx_pipeline *pipeline, const gfx_draw_emit_context *ctx)
{
    if (!ctx->indexed || !pipeline->input_assembly.restart || (pipeline->flags & GFX_PIPELINE_TESSELLATION))
        return 0;
    const bool counting = gfxp_pipeline_slot(pipeline->program, GFX_PIPELINE_SLOT_COUNTING);
    // Bit 1 of the option suppresses the mask, except when a query is active and the program has
    // no counting stage. With option 2 and such a query, a 2-byte draw still returns 0xFFFF.
    if ((ctx->restart_option & 2u) != 0 && !(ctx->query_active && !counting))
        return 0;
    switch (ctx->index_size) {
    case 1:
        return 0xFFu;
    case 2:
        return 0xFFFFu;
    case 4:
        return 0xFFFFFFFFu;
    default:
        return 0;
    }
}

// Writes the tiler job's primitive words and leaves the restart mask in the context. It must run
// before gfx_draw_fill_fragment_draw, which picks up the line bit set here in the fragment
// descriptor.
void gfx_draw_fill_primitive(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx, uint8_t *job,
                             uint8_t *fragment_draw)
{
    const uint8_t mode = gfx_draw_mode(pipeline);
    gfx_desc_set(job, GFX_TILER_DRAW_MODE, mode);
    // Geometry and tessellation draws take their mode from the program;
    // every other draw, adjacency included, from its topology.
    const bool by_topology = (pipeline->flags & (GFX_PIPELINE_GEOMETRY | GFX_PIPELINE_TESSELLATION)) == 0;
    const bool special = !by_topology || gfxp_adjacency(pipeline->input_assembly.topology);
    uint32_t low = 0;
    // The special type takes the place of the whole five-bit field, so such draws carry neither
    // the real index type nor the point-size bit.
    if (special) {
        low = gfxp_index_type_special;
    } else {
        // The point-size bit needs both a point topology and a shader that outputs a size. A
        // non-indexed draw leaves the index type at 0.
        if (pipeline->input_assembly.topology == GFX_TOPOLOGY_POINTS && ctx->point_size_output)
            low |= 1u << 4;
        if (ctx->indexed)
            low |= ctx->index_type & 7u;
    }
    gfx_desc_set(job, {41, 0, 5}, low);
    const uint32_t fragment = pipeline->program->properties[GFX_PIPELINE_SLOT_FRAGMENT];
    gfx_desc_set(job, GFX_TILER_FRAGMENT_STAGE, by_topology && (fragment & (1u << 14)) ? 3 : 0);

    // Lines take their first vertex by the GL rule on devices that follow
    // it; everything else by the hardware's own.
    const bool lines = gfxp_line_mode(mode);
    const bool gl = (ctx->device_flags & GFX_DEVICE_FLAG_GL_CONVENTIONS) != 0;
    // Without `first_vertex` the field is 1 for every mode. With it, the field is 1 only for lines
    // on a device with the GL flag, and 0 for triangles and points.
    gfx_desc_set(job, GFX_TILER_FIRST_VERTEX, ctx->first_vertex ? (lines && gl) : 1);
    if (fragment_draw != nullptr)
        gfx_desc_set(fragment_draw, {1, 0, 1}, lines && !gl);
    gfx_desc_set(job, {42, 10, 6}, 6);
    gfx_desc_set(job, {42, 0, 2}, 3);
    gfx_desc_set(job, GFX_TILER_PROVOKING_VERTEX, pipeline->provoking_vertex);
    ctx->restart_mask = gfx_draw_restart_mask(pipeline, ctx);
}

// Leaves the context's render state pointing at one of three things: the pipeline's static block
// when nothing is dynamic, a freshly patched copy, or the block an earlier draw left there.
void gfx_dynamic_state_emit(const gfx_pipeline_fragment_state *state, gfx_cmd_cursor *cursor,
                            gfx_draw_emit_context *ctx)
{
    // Variant 1 is used only when the pipeline has a second variant and occlusion counting is on;
    // otherwise it is variant 0.
    const uint32_t v = state->has_second && ctx->occlusion_mode != 0 ? 1 : 0;
    const uint32_t mask = state->dynamic_mask;
    // A first draw has no earlier block to reuse, and a change of variant makes the earlier one
    // stale, so both bypass the dirty test below.
    const bool fresh = ctx->first_draw || (state->has_second && ctx->variant_change);
    if (fresh && mask == 0) {
        ctx->render_state = {state->static_block[v], state->blend_array[v], state->descriptor_count[v]};
        return;
    }
    // Nothing this pipeline treats as dynamic has changed, so the previous draw's block in
    // `ctx->render_state` is kept and no memory is taken.
    if (!fresh && (mask & ctx->dirty) == 0)
        return;
    const uint32_t count = state->descriptor_count[v];
    // The render state and its 16-byte blend descriptors form one block: two descriptors add 32
    // bytes right behind the state, which is where `ctx->render_state` points for them.
    uint8_t *block = gfxp_cursor_take_gpu(cursor, GFX_RENDER_STATE_SIZE + 16u * count, 64);
    memcpy(block, state->variants[v].render_state, GFX_RENDER_STATE_SIZE);
    if (count != 0 && state->blend_array[v] != nullptr)
        memcpy(block + GFX_RENDER_STATE_SIZE, state->blend_array[v], 16u * count);
    // Every dynamic field is patched, not just the dirty ones, because the block has just been
    // copied from the variant and holds none of the draw's values.
    gfxp_patch_dynamic(state, block, ctx->dynamic);
    ctx->render_state = {block, block + GFX_RENDER_STATE_SIZE, count};
}

// Writes view 0's fragment descriptor and returns whether that view used its alternative storage.
bool gfx_draw_fill_fragment_draw(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx, uint8_t *fragment_draw)
{
    // Has to come first: the descriptor's shader address below is the render state block this call
    // chooses.
    gfx_dynamic_state_emit(&pipeline->fragment, ctx->cursor, ctx);
    // An odd number of transform bits mirrors the image and reverses the apparent winding, so a
    // counter-clockwise front face is then given as clockwise.
    const bool ccw = (pipeline->front_ccw != 0) != gfxp_odd_transform(ctx->transform);
    const uint32_t fill_bits = uint32_t(pipeline->line_fill) | uint32_t(pipeline->point_fill) << 1;
    bool alt = false;
    gfx_draw_desc d = {};
    d.flags = gfx_draw_fragment_flags(ctx->occlusion_mode, ccw, fill_bits);
    // Byte 1 already holds the line bit from gfx_draw_fill_primitive. It is read back here because
    // the descriptor is about to be written again from `d`.
    d.line_flags = fragment_draw[1];
    d.shader = reinterpret_cast<uintptr_t>(ctx->render_state.block);
    d.viewport = ctx->viewport;
    if (ctx->occlusion_mode != 0 && ctx->occlusion_slots != 0)
        d.occlusion = ctx->views[0].occlusion;
    d.thread_storage = gfxp_view_storage(ctx->views[0], &alt);
    gfx_draw_desc_write(fragment_draw, &d);
    if (ctx->fragment_resources != nullptr && ctx->stage_memory != nullptr)
        gfx_stage_resources_fill_draw_descriptor(ctx->fragment_resources, ctx->stage_memory, ctx->draw_program,
                                                 gfxp_shader_type_fragment, fragment_draw);
    if (ctx->preload != nullptr && gfxp_pipeline_slot(pipeline->program, 9)) {
        // The preload reads this draw's fragment descriptor with the
        // registers of the slot-9 stage.
        const gfx_pipeline_storage_word &w = pipeline->storage_words[1];
        gfx_preload_source source = {};
        (void)gfx_preload_add(ctx->preload, &source, w.size_class, reinterpret_cast<uintptr_t>(fragment_draw),
                              ctx->cursor);
    }
    return alt;
}

// Reserves room for one job per view but fills only view 0's; gfx_draw_copy_view_jobs later copies
// it into the rest, using `ctx->vertex_job` as the base.
void gfx_draw_emit_vertex_job(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx)
{
    const uint32_t views = gfxp_view_copies(pipeline);
    uint8_t *job = gfxp_place_jobs(ctx->cursor, GFX_JOB_SIZE_VERTEX, GFX_JOB_VIEW_STRIDE_VERTEX, views, GFX_JOB_VERTEX);
    gfxp_draw_header(job, GFX_JOB_VERTEX);
    gfx_desc_set(job, {40, 26, 6}, 5);
    gfxp_vertex_draw(ctx, job + GFX_DRAW_IN_VERTEX);
    gfxp_vertex_data(pipeline, ctx, job + GFX_DRAW_IN_VERTEX);
    ctx->vertex_job = job;
}

namespace {

// The part that tiler and index-driven jobs share. The kind selects size and stride only; the
// primitive words and the fragment descriptor sit at the same offsets in both.
uint8_t *gfxp_tiler_like_job(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx, uint32_t kind)
{
    const bool idvs = kind == GFX_JOB_INDEX_DRIVEN;
    const uint32_t size = idvs ? GFX_JOB_SIZE_INDEX_DRIVEN : GFX_JOB_SIZE_TILER;
    const uint32_t stride = idvs ? GFX_JOB_VIEW_STRIDE_INDEX_DRIVEN : GFX_JOB_VIEW_STRIDE_TILER;
    uint8_t *job = gfxp_place_jobs(ctx->cursor, size, stride, gfxp_view_copies(pipeline), kind);
    gfxp_draw_header(job, kind);
    gfx_desc_set(job, GFX_TILER_VERTEX_COUNT, ctx->vertex_count);
    float width = pipeline->line_width;
    uint32_t bits;
    // The field takes the float's raw bits, not a converted integer: a width of 1.0 is stored as
    // 0x3F800000.
    memcpy(&bits, &width, 4);
    gfx_desc_set(job, GFX_TILER_LINE_WIDTH, bits);
    gfx_desc_set(job, GFX_TILER_CONTEXT, ctx->views[0].tiler_context);
    uint8_t *fragment = job + GFX_DRAW_IN_TILER;
    gfx_draw_fill_primitive(pipeline, ctx, job, fragment);
    ctx->used_alt_storage = gfx_draw_fill_fragment_draw(pipeline, ctx, fragment);
    ctx->tiler_job = job;
    return job;
}

} // namespace

bool gfx_draw_emit_tiler_job(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx)
{
    gfxp_tiler_like_job(pipeline, ctx, GFX_JOB_TILER);
    return ctx->used_alt_storage != 0;
}

// When `with_vertex` is false the vertex half's descriptor is not written here and no vertex data
// is recorded with the sorter.
bool gfx_draw_emit_idvs_job(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx, bool with_vertex, bool secondary)
{
    uint8_t *job = gfxp_tiler_like_job(pipeline, ctx, GFX_JOB_INDEX_DRIVEN);
    gfx_desc_set(job, GFX_TILER_SECONDARY_SHADER, secondary);
    if (with_vertex) {
        gfxp_vertex_draw(ctx, job + GFX_DRAW_IN_INDEX_DRIVEN);
        gfxp_vertex_data(pipeline, ctx, job + GFX_DRAW_IN_INDEX_DRIVEN);
    }
    return ctx->used_alt_storage != 0;
}

namespace {

// Links a copy at the end of its view's chain. `keep`: the dependency
// copied from view 0 stays.
void gfxp_link_copy(gfx_job_chain *chain, uint8_t *job, uint32_t dependency, bool keep)
{
    // Read before linking, so that whatever gfx_job_link puts in the field, the final dependency
    // is the one chosen here.
    const uint64_t copied = gfx_desc_get(job, GFX_JOB_DEPENDENCY1);
    gfx_job_link(chain, job);
    gfx_desc_set(job, GFX_JOB_DEPENDENCY1, keep ? copied : dependency);
}

// Points a copy's draw descriptors at view i's tables.
void gfxp_view_tables(gfx_draw_emit_context *ctx, uint8_t *vertex_draw, uint8_t *fragment_draw, uint32_t view)
{
    // Entry 0 of `view_tables` serves the vertex stage and entry 1 the fragment stage. A null
    // descriptor skips that half, which lets separate vertex and tiler jobs share this function.
    if (vertex_draw != nullptr && ctx->view_tables[0] != nullptr && ctx->vertex_resources != nullptr)
        gfx_stage_resources_fill_view_tables(ctx->vertex_resources, ctx->view_tables[0], gfxp_shader_type_vertex,
                                             vertex_draw, view);
    if (fragment_draw != nullptr && ctx->view_tables[1] != nullptr && ctx->fragment_resources != nullptr)
        gfx_stage_resources_fill_view_tables(ctx->fragment_resources, ctx->view_tables[1], gfxp_shader_type_fragment,
                                             fragment_draw, view);
}

} // namespace

// Call this only once view 0's jobs are complete, since each copy is a memcpy of them followed by
// patches for its own view. The loop starts at 1 and does nothing for a single view.
void gfx_draw_copy_view_jobs(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx)
{
    const uint32_t views = gfxp_view_copies(pipeline);
    for (uint32_t i = 1; i < views && i < GFX_EMIT_MAX_VIEWS; i++) {
        const gfx_emit_view &view = ctx->views[i];
        bool alt = false;
        const uint64_t storage = gfxp_view_storage(view, &alt);
        if (pipeline->uses_index_driven_job) {
            uint8_t *copy = ctx->tiler_job + i * GFX_JOB_VIEW_STRIDE_INDEX_DRIVEN;
            memcpy(copy, ctx->tiler_job, GFX_JOB_SIZE_INDEX_DRIVEN);
            gfxp_view_tables(ctx, copy + GFX_DRAW_IN_INDEX_DRIVEN, copy + GFX_DRAW_IN_TILER, i);
            gfx_desc_set(copy, GFX_TILER_CONTEXT, view.tiler_context);
            gfx_desc_set(copy, {GFX_TILER_JOB_LOCAL_STORAGE, 0, 64}, storage);
            // The vertex half takes the view's ordinary storage even when the fragment half above
            // uses the alternative one.
            gfx_desc_set(copy, {GFX_IDVS_JOB_LOCAL_STORAGE, 0, 64}, view.local_storage);
            // Bits 3 and 4 of the flags byte hold the occlusion mode: mode 2 sets 0x10 and leaves
            // the other bits alone.
            copy[GFX_DRAW_IN_TILER] = uint8_t((copy[GFX_DRAW_IN_TILER] & ~0x18u) | (ctx->occlusion_mode & 3u) << 3);
            if (ctx->occlusion_mode != 0 && i < ctx->occlusion_slots)
                gfx_desc_set(copy, {GFX_TILER_JOB_OCCLUSION, 0, 64}, view.occlusion);
            // A view without a chain still gets its finished copy; the copy is just not linked
            // anywhere.
            if (view.chain == nullptr)
                continue;
            const uint8_t *last = view.chain->last_job;
            const bool other_type =
                last != nullptr && gfx_desc_get(last, GFX_JOB_TYPE) != gfx_desc_get(copy, GFX_JOB_TYPE);
            // The counter is read before the copy is linked, so it names the chain's last job:
            // with the counter at 4, the copy waits for job 4.
            if (other_type)
                gfxp_link_copy(view.chain, copy, view.chain->job_counter, false);
            else if (view.chain->kind == GFX_CHAIN_FRAGMENT)
                gfxp_link_copy(view.chain, copy, 1, false);
            else
                gfxp_link_copy(view.chain, copy, 0, true);
            continue;
        }
        uint8_t *vertex = nullptr;
        if (ctx->vertex_job != nullptr) {
            vertex = ctx->vertex_job + i * GFX_JOB_VIEW_STRIDE_VERTEX;
            memcpy(vertex, ctx->vertex_job, GFX_JOB_SIZE_VERTEX);
            gfxp_view_tables(ctx, vertex + GFX_DRAW_IN_VERTEX, nullptr, i);
            gfx_desc_set(vertex, {GFX_VERTEX_JOB_LOCAL_STORAGE, 0, 64}, view.local_storage);
        }
        uint8_t *tiler = ctx->tiler_job + i * GFX_JOB_VIEW_STRIDE_TILER;
        memcpy(tiler, ctx->tiler_job, GFX_JOB_SIZE_TILER);
        gfxp_view_tables(ctx, nullptr, tiler + GFX_DRAW_IN_TILER, i);
        gfx_desc_set(tiler, GFX_TILER_CONTEXT, view.tiler_context);
        gfx_desc_set(tiler, {GFX_TILER_JOB_LOCAL_STORAGE, 0, 64}, storage);
        tiler[GFX_DRAW_IN_TILER] = uint8_t((tiler[GFX_DRAW_IN_TILER] & ~0x18u) | (ctx->occlusion_mode & 3u) << 3);
        if (ctx->occlusion_mode != 0 && i < ctx->occlusion_slots)
            gfx_desc_set(tiler, {GFX_TILER_JOB_OCCLUSION, 0, 64}, view.occlusion);
        if (view.chain == nullptr)
            continue;
        uint16_t vertex_index = 0;
        if (vertex != nullptr) {
            // The vertex copy is linked first, so that the counter then holds its index. If that
            // is 3, the tiler copy depends on job 3 of its own chain rather than on view 0's
            // vertex job.
            gfxp_link_copy(view.chain, vertex, 0, true);
            vertex_index = view.chain->job_counter;
        }
        gfxp_link_copy(view.chain, tiler, vertex_index, vertex == nullptr);
    }
}

// Walks the address of each link, so an empty list needs no special case. The node's `next` must
// already be null, because it is not cleared here.
void gfx_view_aux_node_append(gfx_job_chain_list *list, gfx_view_aux_node *node)
{
    auto **at = reinterpret_cast<gfx_view_aux_node **>(&list->view_aux_nodes);
    while (*at != nullptr)
        at = &(*at)->next;
    *at = node;
}

// Gives each layer past the first its own tiler job, listed in a table the geometry record points
// to. Without a per-layer table it copies nothing and only queues a node that carries the draw
// record.
void gfx_draw_copy_view_tiler_jobs(const gfx_pipeline *pipeline, gfx_draw_emit_context *ctx)
{
    (void)pipeline;
    const uint32_t layers = ctx->view_count < GFX_EMIT_MAX_VIEWS ? ctx->view_count : GFX_EMIT_MAX_VIEWS;
    if (!ctx->per_layer_table) {
        auto *node = static_cast<gfx_view_aux_node *>(gfxp_cursor_take_host(ctx->cursor, sizeof(gfx_view_aux_node)));
        // Clearing the node also gives it the null `next` that the append relies on.
        memset(node, 0, sizeof *node);
        node->kind = 1;
        node->draw_record = ctx->draw_record;
        if (ctx->list != nullptr)
            gfx_view_aux_node_append(ctx->list, node);
        return;
    }
    uint64_t *table = nullptr;
    // Layer 0 uses the original job and has no entry, so four layers take three entries, 24 bytes.
    // Below two layers the table stays null, and the loop that fills it does not run.
    if (layers >= 2)
        table = reinterpret_cast<uint64_t *>(gfxp_cursor_take_gpu(ctx->cursor, 8u * (layers - 1), 8));
    if (ctx->geometry_record != nullptr) {
        const uint32_t count = layers;
        const uint64_t address = reinterpret_cast<uintptr_t>(table);
        // The count includes layer 0 although the table does not, so a reader of the record finds
        // one entry fewer than the count.
        memcpy(ctx->geometry_record + GFX_GEOMETRY_RECORD_LAYERS, &count, 4);
        memcpy(ctx->geometry_record + GFX_GEOMETRY_RECORD_LAYER_TABLE, &address, 8);
    }
    for (uint32_t l = 1; l < layers; l++) {
        const gfx_emit_view &layer = ctx->views[l];
        // Each copy is placed on its own and gets its own prefix, unlike the per-view jobs, which
        // are reserved together at a fixed stride.
        uint8_t *copy = gfx_job_place(ctx->cursor, GFX_JOB_SIZE_TILER, GFX_JOB_TILER);
        memcpy(copy, ctx->tiler_job, GFX_JOB_SIZE_TILER);
        bool alt = false;
        gfx_desc_set(copy, GFX_TILER_CONTEXT, layer.tiler_context);
        gfx_desc_set(copy, {GFX_TILER_JOB_LOCAL_STORAGE, 0, 64}, gfxp_view_storage(layer, &alt));
        if (layer.chain != nullptr)
            gfxp_link_copy(layer.chain, copy, 0, true);
        // Layer l is stored at entry l - 1, so layer 1 is the table's first entry.
        table[l - 1] = reinterpret_cast<uintptr_t>(copy);
    }
}
