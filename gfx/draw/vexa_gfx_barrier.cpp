// Pipeline barriers and cache flushes, and the completion callbacks of
// submitted work.

#include "gfx/draw/vexa_gfx_barrier.h"

#include <string.h>

#include "base/src/vexa_base.h"
#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/blit/vexa_blit_sync.h"
#include "gfx/draw/vexa_gfx_draw_jobs.h"
#include "memory/vexa_cmem.h"

namespace {

// Barriers take one of two routes, depending on whether the current chain carries the vertex and
// tiler stream, which marks an open pass. Outside a pass, a reused or new GPU chain receives an
// optional cache flush, value writes and gate inputs. Inside one, only by-region barriers act, as
// a tile rectangle for fragment work or a cache flush for vertex and tiler work. The memory
// requirements follow the same branches as the emit function, so a change to one needs the
// matching change in the other. The completion callbacks at the end are independent of this.
constexpr uint32_t GFXP_BARRIER_GPU = 144;
constexpr uint32_t GFXP_FLUSH_GPU = 120;
constexpr uint32_t GFXP_WRITE_GPU = 136;
constexpr uint32_t GFXP_AUX_NODE_HOST = 56;
constexpr uint8_t GFXP_TILE_DEPTH_FLAGS = 2;   // byte 17 of the template
constexpr uint8_t GFXP_TILE_DEPTH_ALWAYS = 7;  // byte 35: compare always, no writes
constexpr uint64_t GFXP_EMPTY_BUFFER_DESC = 3; // low bits of an empty buffer descriptor

bool gfxp_in_pass(const gfx_job_chain_list *list)
{
    return list->current != nullptr && (list->current->stream_mask & GFX_STREAM_VERTEX_TILER) != 0;
}

// Sizes add up while the alignment only grows to the strictest one asked for.
void gfxp_add_sized(uint32_t *size, uint32_t *alignment, uint32_t add, uint32_t align)
{
    *size += add;
    if (*alignment < align)
        *alignment = align;
}

// Room for the chain, one flush and one write per entry: two entries need 120 + 2 * 136 = 392 GPU
// bytes.
void gfxp_new_chain_size(gfx_mem_requirements *r, uint32_t entries)
{
    gfxp_add_sized(&r->host_size, &r->host_alignment, uint32_t(sizeof(gfx_job_chain)) + 8, 8);
    gfxp_add_sized(&r->gpu_size, &r->gpu_alignment, GFXP_FLUSH_GPU + GFXP_WRITE_GPU * entries, 64);
}

bool gfxp_multiview(const gfx_draw_state *state, const gfx_barrier_record *record)
{
    return record->view_mask != 0 || state->pass.view_count > 1;
}

void gfxp_cache_flush(gfx_cmd_cursor *cursor, gfx_job_chain *chain, const gfx_barrier_record *record)
{
    uint8_t *job = gfx_job_place(cursor, GFX_JOB_SIZE_CACHE_FLUSH, GFX_JOB_CACHE_FLUSH);
    gfx_job_header header = {};
    gfx_cache_flush_job_write(job, &header, (record->flags & GFX_BARRIER_FLAG_CACHE) != 0);
    gfx_job_link(chain, job);
    // The dependency is 1 only on a fragment chain, which the flush inside a pass may meet;
    // outside a pass the chosen chain is a GPU chain.
    gfx_desc_set(job, GFX_JOB_DEPENDENCY1, chain->kind == GFX_CHAIN_FRAGMENT ? 1u : 0u);
}

gfx_job_chain *gfxp_new_chain(gfx_cmd_cursor *cursor, gfx_job_chain_list *list)
{
    gfx_job_chain *chain = gfx_job_chain_new(cursor, GFX_CHAIN_GPU, 0, 0);
    gfx_job_chain_append(list, chain);
    return chain;
}

// The chain a barrier's waits go to: the current one when it can take
// them, else NULL for a new one.
gfx_job_chain *gfxp_choose_chain(gfx_job_chain *current, const gfx_barrier_record *record)
{
    if (current == nullptr)
        return nullptr;
    const uint8_t source = record->source;
    // When the chain already carries a destination stream, it is reused only if the source streams
    // all lie in its stream mask or all in its exclusive mask. With stream mask 0x04, exclusive
    // mask 0, destination 0x04 and source 0x08, a new chain is needed; had the exclusive mask held
    // 0x08, this one would do.
    if ((current->stream_mask & record->destination) != 0) {
        if ((source & ~current->stream_mask) != 0 && (source & ~current->exclusive_mask) != 0)
            return nullptr;
        if (current->kind != GFX_CHAIN_GPU)
            return nullptr;
        // Choosing a chain changes it here: the source is recorded so that a later barrier with
        // the same source can reuse the chain.
        current->exclusive_mask |= source;
        return current;
    }
    return current->kind == GFX_CHAIN_GPU ? current : nullptr;
}

} // namespace

void gfx_barrier_object_init(gfx_barrier_object *barrier, gfx_device *device)
{
    barrier->device = device;
    // The 80-byte tile record at its alignment, and the rectangle's job.
    barrier->requirements = {};
    gfxp_add_sized(&barrier->requirements.gpu_size, &barrier->requirements.gpu_alignment, GFXP_BARRIER_GPU, 64);
    gfx_job_chain_size_rect(&barrier->requirements, false);
    memset(barrier->rect_job, 0, sizeof barrier->rect_job);
    barrier->rect_job[GFX_JOB_TYPE.byte] = GFX_BARRIER_RECT_JOB_KIND;
    memset(barrier->tile_state, 0, sizeof barrier->tile_state);
    barrier->tile_state[17] = GFXP_TILE_DEPTH_FLAGS;
    barrier->tile_state[35] = GFXP_TILE_DEPTH_ALWAYS;
}

gfx_mem_requirements gfx_barrier_mem_requirements(const gfx_barrier_object *barrier, const gfx_job_chain_list *list,
                                                  const gfx_draw_state *state, const gfx_barrier_record *record)
{
    gfx_mem_requirements r = {};
    // Space for a new chain is counted even though emit may find the current one usable.
    if (!gfxp_in_pass(list)) {
        gfxp_new_chain_size(&r, record->count);
        return r;
    }
    if (record->by_region == 0)
        return r;
    const uint8_t both = record->source & record->destination;
    if ((both & GFX_STREAM_FRAGMENT) != 0) {
        gfx_mem_requirements_merge(&r, &barrier->requirements);
        if (gfxp_multiview(state, record)) {
            const uint32_t views = gfx_bit_count_or(state->pass.view_count, record->view_mask);
            // Starts at 1 because the barrier's own requirements already include the first
            // rectangle; three views add two more.
            for (uint32_t v = 1; v < views; v++)
                gfx_job_chain_size_rect(&r, true);
        } else {
            gfxp_add_sized(&r.host_size, &r.host_alignment, GFXP_AUX_NODE_HOST, 8);
        }
    } else if ((both & GFX_STREAM_VERTEX_TILER) != 0) {
        gfxp_new_chain_size(&r, 0);
    }
    return r;
}

uint32_t gfx_barrier_emit(gfx_barrier_object *barrier, gfx_cmd_cursor *cursor, gfx_job_chain_list *list,
                          gfx_draw_state *state, const gfx_barrier_record *record)
{
    if (gfxp_in_pass(list)) {
        if (record->by_region == 0)
            return 0;
        const uint8_t both = record->source & record->destination;
        if ((both & GFX_STREAM_FRAGMENT) != 0) {
            gfx_barrier_tile_emit(barrier, cursor, list, state, record);
            return 1;
        }
        if ((both & GFX_STREAM_VERTEX_TILER) != 0) {
            gfx_barrier_flush_emit(cursor, list, state, record);
            return 1;
        }
        return 0;
    }
    // Without both a source and a destination there is nothing to gate, but value entries still
    // have to be written, so a nonzero count carries on.
    if ((record->source == 0 || record->destination == 0) && record->count == 0)
        return 0;

    gfx_job_chain *chain = gfxp_choose_chain(list->current, record);
    if (chain == nullptr)
        chain = gfxp_new_chain(cursor, list);
    // A flush is added only to a chain that already holds jobs and carries streams of both sides.
    if (chain->first_job != nullptr && (chain->stream_mask & record->source) != 0 &&
        (chain->stream_mask & record->destination) != 0)
        gfxp_cache_flush(cursor, chain, record);
    bool any = false;
    // Entries with address 0 ask for no write; if all are 0, no write jobs are made and the masks
    // stay as they are.
    for (uint32_t i = 0; i < record->count; i++)
        any = any || record->entries[i].address != 0;
    if (any) {
        gfx_blit_write_value_jobs(cursor, list, record->count, record->entries, chain);
        chain->exclusive_mask |= record->source;
        chain->gate_update_mask |= record->destination;
    }
    // Each destination stream gets the whole source mask: destination 0x05 with source 0x02 sets
    // inputs 0 and 2 to 0x02.
    for (uint32_t k = 0; k < GFX_BARRIER_STREAMS; k++) {
        if ((record->destination & (1u << k)) != 0)
            chain->gate_inputs[k] = record->source;
    }
    return 1;
}

void gfx_barrier_tile_emit(gfx_barrier_object *barrier, gfx_cmd_cursor *cursor, gfx_job_chain_list *list,
                           gfx_draw_state *state, const gfx_barrier_record *record)
{
    // The job refers to this record by address, so it is taken from the cursor's GPU memory. The
    // render state comes first and an empty buffer descriptor directly after it.
    uint8_t *tile = gfxp_cursor_take_gpu(cursor, GFX_BARRIER_TILE_RECORD_SIZE, 64);
    memcpy(tile, barrier->tile_state, GFX_RENDER_STATE_SIZE);
    memset(tile + GFX_RENDER_STATE_SIZE, 0, GFX_BARRIER_TILE_RECORD_SIZE - GFX_RENDER_STATE_SIZE);
    gfx_desc_set(tile + GFX_RENDER_STATE_SIZE, {0, 0, 64}, GFXP_EMPTY_BUFFER_DESC);

    const gfx_pass_views &views = state->pass;
    const gfx_rect_source rect = {int32_t(views.area[0]), int32_t(views.area[1]), int32_t(views.area[2]),
                                  int32_t(views.area[3])};
    uint8_t *job = gfx_tiler_rect_job_write(&rect, nullptr, cursor);
    gfx_desc_set(job, {GFX_TILER_JOB_RENDER_STATE, 0, 64}, reinterpret_cast<uint64_t>(tile));
    gfx_desc_set(job, {GFX_TILER_JOB_LOCAL_STORAGE, 0, 64}, reinterpret_cast<uint64_t>(views.local_storage[0]));
    gfx_job_sorter_add(&state->sorter, job);
    if (gfxp_multiview(state, record)) {
        const uint32_t count = gfx_bit_count_or(views.view_count, record->view_mask);
        // View 0 uses the job already given to the sorter, so copies start at 1. The second bound
        // keeps the index inside the chain array, and views without a chain are skipped.
        for (uint32_t v = 1; v < count && v < GFX_PASS_MAX_VIEWS; v++) {
            if (views.vertex_chain[v] == nullptr)
                continue;
            uint8_t *copy = gfx_job_copy_template(cursor, job);
            gfx_job_link(views.vertex_chain[v], copy);
        }
        return;
    }
    // A list run inside another pass makes the per-view copies then.
    auto *node = static_cast<gfx_view_aux_node *>(gfxp_cursor_take_host(cursor, sizeof(gfx_view_aux_node)));
    memset(node, 0, sizeof *node);
    node->kind = 0;
    node->draw_record = job;
    // The node keeps a pointer into the barrier object, which must therefore outlive any use of
    // the node.
    node->reserved[0] = reinterpret_cast<uint64_t>(barrier->rect_job);
    gfx_view_aux_node_append(list, node);
}

void gfx_barrier_flush_emit(gfx_cmd_cursor *cursor, gfx_job_chain_list *list, gfx_draw_state *state,
                            const gfx_barrier_record *record)
{
    gfx_dispatch_memory memory = {cursor, nullptr, {cursor->heap_address, cursor->dedicated_address}};
    // The sorter is finished before the flush so that its pending jobs come ahead of it. The
    // current chain is read only afterwards, since the sorter is handed the list.
    gfx_job_sorter_finish(&state->sorter, list, &memory);
    gfx_job_chain *chain = list->current;
    if (chain != nullptr && chain->first_job != nullptr && (chain->stream_mask & record->source) != 0 &&
        (chain->stream_mask & record->destination) != 0)
        gfxp_cache_flush(cursor, chain, record);
}

void gfx_cb_signal_event(void *, int32_t status, void *data)
{
    if (status > 0)
        return;
    (void)gfx_sync_signal(static_cast<gfx_sync *>(data));
}

void gfx_cb_run_and_free(void *, int32_t status, void *data)
{
    if (status > 0)
        return;
    auto *call = static_cast<gfx_cb_call *>(data);
    // The function runs before the free because it and its argument are stored in that block. With
    // a positive status the block is kept for a later call.
    call->fn(call->argument);
    cmem_heap_free(call);
}

void gfx_cb_close_fence_and_free(void *, int32_t status, void *data)
{
    if (status > 0)
        return;
    // The fence lies in the heap block, so it is terminated before the block is freed.
    base_fence_term(static_cast<base_fence *>(data));
    cmem_heap_free(data);
}

void gfx_cb_release(void *, int32_t status, void *data)
{
    if (status > 0)
        return;
    auto *counted = static_cast<gfx_cb_counted *>(data);
    // Only the call that brings the count to 0 destroys the object: from 2, the first leaves 1 and
    // the second destroys. The acquire and release ordering makes the other holders' writes
    // visible to it. The object may be gone after destroy, so nothing touches it afterwards.
    if (__atomic_sub_fetch(&counted->count, 1u, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        counted->destroy(counted);
    }
}

// Clears the low 12 bits, rounding down to a 4096-byte boundary: 0x12345 becomes 0x12000.
uint64_t gfx_page_base(uint64_t address)
{
    return address & ~uint64_t(4095);
}
