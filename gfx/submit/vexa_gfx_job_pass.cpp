// The chains a render pass starts with, the invocation of compute jobs and
// the internal tiler jobs written from templates.

#include <string.h>

#include "gfx/blit/vexa_blit_chain.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

// Tasks a job may be cut into before the split is widened.
constexpr uint32_t GFXP_MAX_TASKS = 7;
constexpr uint32_t GFXP_MAX_TASK_INVOCATIONS = 63;

} // namespace

// Takes the chain from the cursor's host memory and leaves it unlinked; the caller places it in a
// list with gfx_job_chain_append.
gfx_job_chain *gfx_job_chain_new(gfx_cmd_cursor *cursor, uint8_t kind, uint8_t streams, uint32_t layer)
{
    gfx_job_chain *c = static_cast<gfx_job_chain *>(gfxp_cursor_take_host(cursor, sizeof(gfx_job_chain)));
    memset(c, 0, sizeof *c);
    c->job_counter = 1;
    c->external_resources = 1;
    // The memset leaves 0 in both fields, so the value -1 has to be written after it.
    c->event_index = -1;
    c->completion_value = -1;
    c->kind = kind;
    c->stream_mask = streams;
    c->layer_index = layer;
    return c;
}

// Writes the invocation and the task split into a compute job. It returns false for a zero size or
// group count, or when packing fails, and in those cases the job has not been touched yet.
bool gfx_job_encode_invocation(uint8_t *job, const uint32_t local_size[3], const uint32_t groups[3], bool flag)
{
    uint32_t local_bits = 0, total = 0;
    for (uint32_t i = 0; i < 3; i++) {
        if (local_size[i] == 0 || groups[i] == 0)
            return false;
        // Rounded-up bit counts: a local size of 8x8x1 with 10x4x1 groups gives 6 local bits and a
        // total of 6 + 4 + 2 = 12.
        local_bits += gfxp_ceil_log2(local_size[i]);
        total += gfxp_ceil_log2(local_size[i]) + gfxp_ceil_log2(groups[i]);
    }
    // With the flag set the split starts at 3 bits or more, so a 2x1x1 local size with 1 bit is
    // raised to 3.
    uint32_t split = flag && local_bits < 3 ? 3 : local_bits;
    gfx_compute_invocation inv;
    if (!gfx_invocation_pack(local_size, groups, split, &inv))
        return false;
    gfx_job_set_invocation(job, &inv, static_cast<uint32_t>(gfx_desc_get(job, GFX_JOB_TASK_SPLIT)));
    // A total of 0 means every size and count is 1, so there is no work to cut and the split
    // already in the job stays.
    if (!flag && total == 0)
        return true;
    // Widen the task split until the job is cut into few enough tasks, as
    // long as a task stays small and the split still cuts the work.
    for (uint32_t a = split + 1;; a++) {
        gfx_desc_set(job, GFX_JOB_TASK_SPLIT, a);
        gfx_compute_invocation rec;
        memcpy(&rec, job + GFX_JOB_INVOCATION_OFFSET, sizeof rec);
        uint32_t tasks, per_task;
        cobj_invocation_count_jobs(&rec, &tasks, &per_task);
        if (tasks <= GFXP_MAX_TASKS) {
            // The field keeps the last split tried before the task count fell to the limit. If the
            // first try already fits, this puts the starting split back.
            gfx_desc_set(job, GFX_JOB_TASK_SPLIT, a - 1);
            break;
        }
        // Leaving here keeps the split a that was just stored. The test against 31 comes before
        // the shift so that the shift count stays below 32.
        if (per_task > GFXP_MAX_TASK_INVOCATIONS || a >= 31 || (inv.packed >> a) == 0)
            break;
    }
    return true;
}

void gfx_render_pass_chains_size(gfx_mem_requirements *requirements, uint32_t views)
{
    // One chain per view plus the fragment chain, matching what gfx_render_pass_chains_begin
    // takes: 3 views need 4 chains.
    gfx_mem_requirements_add_host(requirements, (views + 1u) * static_cast<uint32_t>(sizeof(gfx_job_chain)), 8);
    gfx_mem_requirements_add_gpu(requirements, GFX_PASS_FRAMEBUFFER_BLOCK_SIZE, 64);
    gfx_blit_view_record_size(requirements, views);
}

// Fills the pass state and appends the view chains in view order, then the fragment chain. A bad
// view count is refused before the state or the list is changed.
uint32_t gfx_render_pass_chains_begin(const gfx_render_pass_desc *, gfx_cmd_cursor *cursor, gfx_pass_chain_state *state,
                                      gfx_job_chain_list *list, uint32_t width, uint32_t height, uint32_t views,
                                      uint32_t layers)
{
    // The list keeps one framebuffer record per view, eight at most.
    if (views == 0 || views > GFX_LIST_VIEWS)
        return GFX_STATUS_FAILED;
    state->width = width;
    state->height = height;
    state->view_count = views;
    state->layer_count = layers;
    state->secondary_marker = 0;
    for (uint32_t v = 0; v < views; v++)
        gfx_blit_view_record_init(list->view_records[v], cursor, 0);
    uint8_t *block = gfxp_cursor_take_gpu(cursor, GFX_PASS_FRAMEBUFFER_BLOCK_SIZE, 64);
    list->framebuffer_block = block;
    state->framebuffer_block = block;

    gfx_job_chain *first = gfx_job_chain_new(cursor, GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, 0);
    gfx_job_chain_append(list, first);
    for (uint32_t v = 1; v < views; v++)
        gfx_job_chain_append(list, gfx_job_chain_new(cursor, GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, v));
    gfx_job_chain *fragment = gfx_job_chain_new(cursor, GFX_CHAIN_FRAGMENT, GFX_STREAM_FRAGMENT, 0);
    gfx_job_chain_append(list, fragment);
    // Jobs go to the first view's chain until this changes; gfx_job_sorter_end_pass appends to
    // whatever chain is current.
    list->current = first;
    state->first_chain = first;
    state->fragment_chain = fragment;
    // Counts the view chains after the first, so a pass with one view stores 0.
    state->view_chain_count = views - 1;
    return 0;
}

uint8_t *gfx_tiler_rect_job_write(const gfx_rect_source *rect, const gfx_stage_resources *resources,
                                  gfx_cmd_cursor *cursor)
{
    uint8_t *job = gfx_job_place(cursor, GFX_JOB_SIZE_TILER, GFX_JOB_TILER);
    memset(job, 0, GFX_JOB_SIZE_TILER);
    job[GFX_JOB_TYPE.byte] = gfx_job_type_byte(GFX_JOB_TILER);
    float *positions = reinterpret_cast<float *>(gfxp_cursor_take_gpu(cursor, 64, 64));
    const float x0 = static_cast<float>(rect->x0), y0 = static_cast<float>(rect->y0);
    // The far edges are inclusive in the source, so one is added: a rectangle from 0 to 15 spans
    // 0.0 to 16.0.
    const float x1 = static_cast<float>(rect->x1) + 1.0f, y1 = static_cast<float>(rect->y1) + 1.0f;
    // Four corners of x, y, z, w in strip order, 16 floats that fill the 64 bytes taken above
    // exactly.
    const float corners[16] = {x0, y0, 0, 1, x1, y0, 0, 1, x0, y1, 0, 1, x1, y1, 0, 1};
    memcpy(positions, corners, sizeof corners);

    gfx_tiler_draw draw = {};
    draw.vertex_count = 4;
    draw.draw_mode = GFX_DRAW_MODE_TRIANGLE_STRIP;
    draw.rectangle = true;
    draw.positions = reinterpret_cast<uint64_t>(positions);
    gfx_tiler_job_set_draw(job, &draw);
    uint8_t *fragment_draw = job + GFX_DRAW_IN_TILER;
    fragment_draw[0] |= GFX_DRAW_FLAG_COMPUTE;
    fragment_draw[0] |= GFX_DRAW_FLAG_VERTEX_SIDE;
    gfx_blit_rect_draw_complete(fragment_draw, resources, cursor);
    return job;
}

void gfx_job_chain_size_rect(gfx_mem_requirements *requirements, bool job_only)
{
    gfx_job_size_add(requirements, GFX_JOB_SIZE_TILER);
    // Room for the corner positions that gfx_tiler_rect_job_write takes from the cursor.
    gfx_mem_requirements_add_gpu(requirements, 64, 64);
    if (job_only)
        return;
    gfx_pipeline_descriptor_size(nullptr, requirements, nullptr);
    gfx_mem_requirements_add_gpu(requirements, 128, 64);
}

uint8_t *gfx_job_copy_template(gfx_cmd_cursor *cursor, const uint8_t template_job[GFX_JOB_TEMPLATE_SIZE])
{
    // The type sits above the lowest bit of its byte, so the shift recovers the kind that
    // gfx_job_place expects.
    uint32_t kind = template_job[GFX_JOB_TYPE.byte] >> 1;
    uint8_t *job = gfx_job_place(cursor, GFX_JOB_TEMPLATE_SIZE, kind);
    memcpy(job, template_job, GFX_JOB_TEMPLATE_SIZE);
    return job;
}
