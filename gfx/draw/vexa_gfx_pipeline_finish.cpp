// Phase two of a graphics pipeline: the arrays draws read, in the memory
// the pipeline's allocator gives.

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_emulation_passes.h"
#include "gfx/draw/vexa_gfx_pipeline.h"

namespace {

// Allocates and fills the arrays that draws read through a pipeline: the view list, the geometry
// table and the blend descriptors with their static render state. gfx_pipeline_finish runs these
// steps in order and stops at the first failure, then snapshots the memory requirements, to which
// the blend step may have added. It relies on the view mask, program, flags and fragment state
// being set beforehand. Everything comes from the caller's linear allocator, so releasing a
// pipeline clears its pointers and frees nothing.
constexpr uint32_t gfxp_view_entry = 16;
// Reserved per draw on top of the descriptors when the fragment state is dynamic.
constexpr uint32_t gfxp_dynamic_blend_extra = 128;
// Depth and stencil beside the colour targets.
constexpr uint32_t gfxp_further_attachments = 2;

bool gfxp_internal_missing(const gfx_pipeline *pipeline)
{
    // An internal program with builtin_id 0 is not in use, so its missing flag does not count.
    auto missing = [](const gfx_pipeline_internal &s) { return s.builtin_id != 0 && s.missing; };
    for (const gfx_pipeline_internal &s : pipeline->tess)
        if (missing(s))
            return true;
    for (const gfx_pipeline_internal &s : pipeline->geometry)
        if (missing(s))
            return true;
    for (const gfx_pipeline_internal &s : pipeline->capture)
        if (missing(s))
            return true;
    return missing(pipeline->index_prep) || missing(pipeline->adjacency);
}

} // namespace

// Writes one 16-byte entry per set bit, with the view's index in the first word and zeros after
// it. Mask 0b1010 gives two entries: word 0 holds 1 and word 4 holds 3. The caller skips this for
// an empty mask.
uint32_t gfx_pipeline_view_list_alloc(gfx_pipeline *pipeline, gfx_linear_allocator *allocator)
{
    const uint32_t mask = pipeline->view_mask;
    const uint32_t views = uint32_t(__builtin_popcount(mask));
    auto *list = static_cast<uint32_t *>(gfx_linear_allocator_alloc_gpu(allocator, views * gfxp_view_entry, 16));
    if (list == nullptr)
        return VEXA_STATUS_OUT_OF_GPU_MEMORY;
    memset(list, 0, views * gfxp_view_entry);
    uint32_t n = 0;
    for (uint32_t m = mask; m != 0; m &= m - 1)
        list[n++ * (gfxp_view_entry / 4)] = uint32_t(__builtin_ctz(m));
    pipeline->view_list = list;
    return VEXA_STATUS_SUCCESS;
}

// Works in two passes: the first call has no table and yields the byte count, the second fills the
// memory allocated from that count. The second takes its capacity in 32-bit words, hence the
// division by 4.
uint32_t gfx_pipeline_geometry_table_alloc(gfx_pipeline *pipeline, gfx_linear_allocator *allocator)
{
    const gfx_pipeline_program *p = pipeline->program;
    // Without a counts array the stream count is forced to 0, so the null pointer is never paired
    // with a length.
    const uint32_t n = p->stream_counts != nullptr ? p->stream_count : 0;
    const uint32_t bytes =
        gfx_geom_static_counts(p->stream_words[0], p->stream_words[1], p->stream_counts, n, nullptr, 0);
    // A count of zero means no table could be sized and is reported as a CPU memory failure.
    if (bytes == 0)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    auto *table = static_cast<uint32_t *>(gfx_linear_allocator_alloc_tracked(allocator, bytes, 64));
    if (table == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    (void)gfx_geom_static_counts(p->stream_words[0], p->stream_words[1], p->stream_counts, n, table, bytes / 4);
    pipeline->geometry_table = table;
    return VEXA_STATUS_SUCCESS;
}

uint32_t gfx_pipeline_blend_arrays_alloc(gfx_pipeline *pipeline, gfx_linear_allocator *allocator,
                                         const gfx_pipeline_create_info *info)
{
    gfx_pipeline_fragment_state &f = pipeline->fragment;
    const gfx_draw_blend_state *blend = info->blend;
    const uint32_t count = blend != nullptr ? gfx_draw_blend_state_descriptor_count(blend) : 0;
    const uint32_t variants = f.has_second ? 2 : 1;
    // With dynamic state the template is not copied to GPU memory here and static_block is not
    // written.
    if (f.dynamic_mask != 0) {
        // Draws write the render state themselves; the descriptors follow
        // it at draw time.
        uint8_t *array = nullptr;
        // Without descriptors no memory is requested; the arrays are then null with a count of 0.
        if (count != 0) {
            array = static_cast<uint8_t *>(gfx_linear_allocator_alloc_tracked(allocator, count * 16ull, 16));
            if (array == nullptr)
                return VEXA_STATUS_OUT_OF_CPU_MEMORY;
            gfx_draw_blend_state_copy_descriptors(blend, array);
        }
        // Both variants share one array, since their descriptors are the same.
        for (uint32_t v = 0; v < variants; v++) {
            f.blend_array[v] = array;
            f.descriptor_count[v] = count;
        }
        // A missing blend or one without targets still reserves a single target: 16 * (1 + 2) +
        // 128 = 176 bytes; four targets take 224.
        uint32_t targets = blend != nullptr && blend->target_count != 0 ? blend->target_count : 1;
        gfxp_pipeline_add(&pipeline->requirements, 16 * (targets + gfxp_further_attachments) + gfxp_dynamic_blend_extra,
                          64);
        return VEXA_STATUS_SUCCESS;
    }
    // Each variant needs its own block because the render states differ. The descriptors follow
    // the render state directly in the same allocation.
    for (uint32_t v = 0; v < variants; v++) {
        const uint64_t size = GFX_RENDER_STATE_SIZE + 16ull * count;
        auto *block = static_cast<uint8_t *>(gfx_linear_allocator_alloc_gpu(allocator, size, 64));
        if (block == nullptr)
            return VEXA_STATUS_OUT_OF_GPU_MEMORY;
        memcpy(block, f.variants[v].render_state, GFX_RENDER_STATE_SIZE);
        if (count != 0)
            gfx_draw_blend_state_copy_descriptors(blend, block + GFX_RENDER_STATE_SIZE);
        f.static_block[v] = block;
        // Set even when count is 0, where it points just past the block, so readers must go by
        // descriptor_count. If the second variant's allocation fails, the first one's pointers
        // stay set.
        f.blend_array[v] = block + GFX_RENDER_STATE_SIZE;
        f.descriptor_count[v] = count;
    }
    return VEXA_STATUS_SUCCESS;
}

uint32_t gfx_pipeline_finish(gfx_pipeline *pipeline, gfx_linear_allocator *allocator,
                             const gfx_pipeline_create_info *info)
{
    // Checked before anything is allocated or stored, so this failure leaves the pipeline
    // unchanged.
    if (gfxp_internal_missing(pipeline))
        return VEXA_STATUS_EXECUTION_FAILED;
    pipeline->vertex_word = info->vertex_word;
    pipeline->resource_word = info->resource_word;
    uint32_t status = VEXA_STATUS_SUCCESS;
    if (pipeline->view_mask != 0)
        status = gfx_pipeline_view_list_alloc(pipeline, allocator);
    // A program with a counting stage gets no static table.
    if (status == VEXA_STATUS_SUCCESS && (pipeline->flags & GFX_PIPELINE_GEOMETRY) != 0 &&
        !gfxp_pipeline_slot(pipeline->program, GFX_PIPELINE_SLOT_COUNTING))
        status = gfx_pipeline_geometry_table_alloc(pipeline, allocator);
    if (status == VEXA_STATUS_SUCCESS)
        status = gfx_pipeline_blend_arrays_alloc(pipeline, allocator, info);
    // Has to follow the blend step, which adds the per-draw descriptor space for dynamic state.
    if (status == VEXA_STATUS_SUCCESS)
        pipeline->saved = pipeline->requirements;
    return status;
}

// Forgets the arrays so that none is used after the allocator's memory goes away. The requirements
// and the other fields stay as they were.
void gfx_pipeline_release(gfx_pipeline *pipeline)
{
    gfx_pipeline_fragment_state &f = pipeline->fragment;
    for (uint32_t v = 0; v < 2; v++) {
        f.static_block[v] = nullptr;
        f.blend_array[v] = nullptr;
        f.descriptor_count[v] = 0;
    }
    pipeline->view_list = nullptr;
    pipeline->geometry_table = nullptr;
    pipeline->vertex_input = nullptr;
}

uint32_t gfx_pipeline_finish_with_create_info(gfx_pipeline_build *build, gfx_linear_allocator *allocator,
                                              const gfx_pipeline_create_info *info, gfx_pipeline *pipeline)
{
    // Linked before the finish, so the build points at the pipeline even when an error is
    // returned.
    build->pipeline = pipeline;
    uint32_t status = gfx_pipeline_finish(pipeline, allocator, info);
    if (status != VEXA_STATUS_SUCCESS)
        return status;
    if (build->vertex_input != nullptr) {
        gfx_vertex_input_template_size(build->vertex_input, &pipeline->requirements);
        // The snapshot made by gfx_pipeline_finish predates the vertex input's needs and has to be
        // taken again.
        pipeline->saved = pipeline->requirements;
    }
    return VEXA_STATUS_SUCCESS;
}
