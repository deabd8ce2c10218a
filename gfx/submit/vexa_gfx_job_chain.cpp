// Job chain records, the list a command buffer records into, and linking.

#include <string.h>

#include "gfx/blit/vexa_blit_chain.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

namespace {

// Links GPU jobs into chains and chains into the list a command buffer records, and readies a
// recorded list for another submission. Jobs are placed from a cursor with a prefix in front,
// written, then linked; the prefix later supplies the kind when headers are reset. Lists also
// track nested lists and executed secondaries, whose generation numbers show whether they were
// re-initialised since. Writes that the GPU may need to see again pass through the optional sync
// callback, and nothing is synced without one.
void gfxp_sync(const gfx_job_sync *sync, void *cpu, uint64_t size)
{
    if (sync != nullptr && sync->sync_range != nullptr)
        sync->sync_range(sync->target, cpu, size);
}

// Word 0 is the owning chunk and word 1 the kind, so the job must come with the prefix
// gfx_job_place writes.
uint64_t gfxp_prefix_word(const uint8_t *job, uint32_t word)
{
    return gfx_desc_get(job - GFX_JOB_PREFIX_SIZE, {static_cast<uint16_t>(8 * word), 0, 64});
}

// Slot of a pending record type, or -1.
int gfxp_record_slot(uint32_t type)
{
    switch (type) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 5:
        return 2;
    default:
        return -1;
    }
}

} // namespace

void gfx_job_chain_list_init(gfx_job_chain_list *list)
{
    // The nesting link, holder, sync target and configuration flag belong
    // to the list's owner and stay.
    list->event_group_count = 0;
    list->word2 = 0;
    list->framebuffer_block = nullptr;
    list->submitted = 0;
    list->first = list->last = list->current = nullptr;
    list->count = 0;
    list->first_nested = list->last_nested = nullptr;
    list->is_static = 0;
    list->force_large = 0;
    memset(list->pending, 0, sizeof list->pending);
    memset(list->view_records, 0, sizeof list->view_records);
    list->patch_nodes = nullptr;
    list->view_aux_nodes = nullptr;
    list->draw_block_counter = 0;
    list->kinds = 0;
    list->draw_blocks = list->last_draw_block = nullptr;
    list->executed = 0;
    // Raised, not zeroed: nodes in other lists hold the older value, and the mismatch is how
    // gfxp_list_current finds them stale. The field must hold a value before the first call.
    list->generation++;
    list->first_executed = list->last_executed = nullptr;
}

// The chain becomes the current one. It inherits the list's sync only if it has none of its own.
void gfx_job_chain_append(gfx_job_chain_list *list, gfx_job_chain *chain)
{
    chain->prev = list->last;
    chain->next = nullptr;
    if (list->last != nullptr)
        list->last->next = chain;
    else
        list->first = chain;
    list->last = chain;
    list->current = chain;
    list->count++;
    if (chain->sync == nullptr)
        chain->sync = list->sync;
}

// Nested lists are linked through their own `next`, so a list can be nested in one place at a
// time.
void gfx_job_chain_list_add_nested(gfx_job_chain_list *list, gfx_job_chain_list *nested, uint8_t kinds)
{
    nested->next = nullptr;
    if (list->last_nested != nullptr)
        list->last_nested->next = nested;
    else
        list->first_nested = nested;
    list->last_nested = nested;
    list->kinds |= kinds;
}

// Moves the chains of `other` to the end in order, without copying them. Its nested lists, draw
// blocks and executed secondaries stay behind.
void gfx_job_chain_list_splice(gfx_job_chain_list *list, gfx_job_chain_list *other)
{
    if (other->first != nullptr) {
        // Chains that came without a sync take this list's, as gfx_job_chain_append would have
        // given them.
        for (gfx_job_chain *c = other->first; c != nullptr; c = c->next)
            if (c->sync == nullptr)
                c->sync = list->sync;
        other->first->prev = list->last;
        if (list->last != nullptr)
            list->last->next = other->first;
        else
            list->first = other->first;
        list->last = other->last;
        list->count += other->count;
    }
    // Cleared even when `other` had no chains, so no chain counts as current until the next
    // append.
    list->current = nullptr;
    // The chains now belong to this list only.
    other->first = other->last = other->current = nullptr;
    other->count = 0;
}

void gfx_job_chain_list_take_nested(gfx_job_chain_list *list, gfx_job_chain_list *other)
{
    // Without this return an empty `other` would overwrite last_nested with null and lose the
    // tail.
    if (other->first_nested == nullptr)
        return;
    if (list->last_nested != nullptr)
        list->last_nested->next = other->first_nested;
    else
        list->first_nested = other->first_nested;
    list->last_nested = other->last_nested;
    other->first_nested = other->last_nested = nullptr;
}

void gfx_job_chain_list_add_executed(gfx_job_chain_list *list, gfx_executed_list *node, gfx_job_chain_list *secondary)
{
    node->next = nullptr;
    node->list = secondary;
    // A snapshot, to be compared later with the secondary's live value.
    node->generation = secondary->generation;
    if (list->last_executed != nullptr)
        list->last_executed->next = node;
    else
        list->first_executed = node;
    list->last_executed = node;
}

namespace {

// Secondaries executing secondaries nest this deep at most; a deeper (or
// circular) nesting is treated as stale.
constexpr uint32_t GFXP_NESTING_DEPTH = 8;

// Walks the executed secondaries depth first. A list at depth 8 passes only if it executed
// nothing, which also ends a circular nesting with false. The generation is compared before
// descending, so the nodes of a re-initialised secondary are not followed.
bool gfxp_list_current(const gfx_job_chain_list *list, uint32_t depth)
{
    for (const gfx_executed_list *e = list->first_executed; e != nullptr; e = e->next) {
        if (depth == GFXP_NESTING_DEPTH || e->list->generation != e->generation ||
            !gfxp_list_current(e->list, depth + 1))
            return false;
    }
    return true;
}

void gfxp_sync_patch_nodes(const gfx_job_chain_list *owner, const gfx_job_sync *sync)
{
    if (owner->is_static)
        return;
    for (gfx_patch_node *p = owner->patch_nodes; p != nullptr; p = p->next)
        gfxp_sync(sync, p->record, 32);
}

// What a list keeps for its secondaries apart from the chains' jobs: the
// draw blocks' ranges and the patch records, of the secondary itself, of
// its nested lists and of what it executed in turn.
void gfxp_prepare_executed(const gfx_job_chain_list *secondary, const gfx_job_sync *sync, uint32_t depth)
{
    // The direct secondaries start at depth 0 here but at 1 in gfxp_list_current, so this limit is
    // not reached for a list that passed that check.
    if (depth == GFXP_NESTING_DEPTH)
        return;
    for (gfx_draw_block *b = secondary->draw_blocks; b != nullptr; b = gfx_draw_block_next(b))
        gfx_draw_block_reset_ranges(b, sync);
    gfxp_sync_patch_nodes(secondary, sync);
    for (const gfx_job_chain_list *n = secondary->first_nested; n != nullptr; n = n->next)
        gfxp_sync_patch_nodes(n, sync);
    for (const gfx_executed_list *e = secondary->first_executed; e != nullptr; e = e->next)
        gfxp_prepare_executed(e->list, sync, depth + 1);
}

} // namespace

bool gfx_job_chain_list_current(const gfx_job_chain_list *list)
{
    return gfxp_list_current(list, 0);
}

// Walks from the first job through the next links. Those lie behind the bytes being cleared, so
// they are still there to follow.
void gfx_job_chain_reset_jobs(gfx_job_chain *chain)
{
    for (uint8_t *job = chain->first_job; job != nullptr;) {
        gfx_job_header_clear_gpu_words(job);
        uint64_t kind = gfxp_prefix_word(job, 1);
        // Keeps bit 0 and takes the kind from the prefix, not from the header: kind 9 with bit 0
        // set restores 0x13.
        job[GFX_JOB_TYPE.byte] = static_cast<uint8_t>((job[GFX_JOB_TYPE.byte] & 1u) | (kind & 0x7fu) << 1);
        gfxp_sync(chain->sync, job, GFX_JOB_HEADER_SIZE);
        // Stops at the chain's own last job, whatever its next link holds.
        if (job == chain->last_job)
            break;
        // The link is a GPU address used directly as a CPU pointer, so command memory must have
        // the same address on both sides.
        job = reinterpret_cast<uint8_t *>(gfx_desc_get(job, GFX_JOB_NEXT));
    }
}

// The secondaries reached here must not have been re-initialised; gfx_job_chain_list_current
// answers that.
void gfx_job_chain_list_prepare(gfx_job_chain_list *list)
{
    if (!list->submitted) {
        // From here on the pending-record functions do nothing, so
        // gfx_job_chain_list_flush_records has to run before the first call.
        list->submitted = 1;
        return;
    }
    for (gfx_job_chain *c = list->first; c != nullptr; c = c->next)
        gfx_job_chain_reset_jobs(c);
    for (gfx_draw_block *b = list->draw_blocks; b != nullptr; b = gfx_draw_block_next(b))
        gfx_draw_block_reset_ranges(b, list->sync);
    for (gfx_job_chain_list *n = list->first_nested; n != nullptr; n = n->next)
        gfxp_sync_patch_nodes(n, list->sync);
    for (const gfx_executed_list *e = list->first_executed; e != nullptr; e = e->next)
        gfxp_prepare_executed(e->list, list->sync, 0);
}

// Syncs what is still pending and empties the slots, so a second call finds nothing to do.
void gfx_job_chain_list_flush_records(gfx_job_chain_list *list)
{
    if (list->submitted)
        return;
    for (uint32_t i = 0; i < GFX_PENDING_RECORDS; i++) {
        if (list->pending[i] != nullptr)
            gfxp_sync(list->sync, list->pending[i], GFX_PENDING_RECORD_SIZE);
        list->pending[i] = nullptr;
    }
}

void gfx_job_chain_list_set_record(gfx_job_chain_list *list, uint32_t type, uint8_t *record)
{
    int slot = gfxp_record_slot(type);
    if (list->submitted || slot < 0)
        return;
    // A record is synced once it is replaced, when its writes are taken as finished. Setting the
    // same record again leaves it pending.
    if (list->pending[slot] != nullptr && list->pending[slot] != record)
        gfxp_sync(list->sync, list->pending[slot], GFX_PENDING_RECORD_SIZE);
    list->pending[slot] = record;
}

// Puts the node at the front, so the newest object is visited first. The cursor needs room for the
// node, as the bump does not check for it.
bool gfx_job_chain_attach(gfx_job_chain *chain, gfx_cmd_cursor *cursor, void *object)
{
    if (cursor->host == nullptr)
        return false;
    gfx_attach_node *node = static_cast<gfx_attach_node *>(gfxp_cursor_take_host(cursor, sizeof(gfx_attach_node)));
    node->object = object;
    node->next = chain->attached;
    chain->attached = node;
    return true;
}

// Puts the whole list in front in its own order. The nodes must not be on the chain already, or
// the links would form a circle.
void gfx_job_chain_attach_list(gfx_job_chain *chain, gfx_attach_node *nodes)
{
    if (nodes == nullptr)
        return;
    gfx_attach_node *tail = nodes;
    while (tail->next != nullptr)
        tail = tail->next;
    tail->next = chain->attached;
    chain->attached = nodes;
}

void gfx_job_chain_notify(gfx_job_chain *chain, cmar_event *event)
{
    for (gfx_attach_node *n = chain->attached; n != nullptr; n = n->next)
        gfx_chain_object_notify(n->object, event);
}

// The job's header must be written before this call, and both jobs need their prefixes. With the
// counter starting at 1, the first job gets dependency 1 and index 2, the second dependency 2 and
// index 3.
uint16_t gfx_job_link(gfx_job_chain *chain, uint8_t *job)
{
    uint8_t *last = chain->last_job;
    if (last != nullptr) {
        gfx_desc_set(last, GFX_JOB_NEXT, reinterpret_cast<uint64_t>(job));
        // A job in an earlier chunk may have been made visible already.
        if (gfxp_prefix_word(last, 0) != gfxp_prefix_word(job, 0))
            gfxp_sync(chain->sync, last, 40);
    } else {
        chain->first_job = job;
    }
    chain->last_job = job;
    // Ends the chain here until another job is linked.
    gfx_desc_set(job, GFX_JOB_NEXT, 0);
    // The jobs of a fragment chain do not wait for one another; elsewhere
    // a job waits for the one linked before it.
    gfx_desc_set(job, GFX_JOB_DEPENDENCY1, chain->kind == GFX_CHAIN_FRAGMENT ? 1u : chain->job_counter);
    // Raised after the dependency is written, since the dependency is the old value and the index
    // the new one.
    chain->job_counter++;
    gfx_desc_set(job, GFX_JOB_INDEX, chain->job_counter);
    return chain->job_counter;
}

uint8_t *gfx_job_place(gfx_cmd_cursor *cursor, uint32_t size, uint32_t kind)
{
    // The prefix is skipped before aligning, so 16 free bytes always lie in front of the job: from
    // 0x1008 the cursor goes to 0x1018, the job to 0x1040 and the prefix to 0x1030.
    cursor->gpu += GFX_JOB_PREFIX_SIZE;
    uint8_t *job = gfxp_cursor_take_gpu(cursor, size, GFX_JOB_ALIGNMENT);
    uint64_t chunk = 0;
    if (cursor->memory != nullptr && cursor->memory->gpu_stream.chunk_count != 0) {
        const gfx_cmd_stream *s = &cursor->memory->gpu_stream;
        // The newest chunk's start, found in a ring, so the index wraps. gfx_job_link compares
        // this word to tell whether two jobs share a chunk; it stays 0 without a stream.
        chunk = reinterpret_cast<uint64_t>(s->chunk_start[(s->chunk_count - 1u) % GFX_CMD_STREAM_RING]);
    }
    gfx_job_prefix_write(job - GFX_JOB_PREFIX_SIZE, chunk, kind);
    return job;
}

void *gfxp_cursor_take_host(gfx_cmd_cursor *cursor, size_t size)
{
    // Rounds up to 8 bytes: 0x1003 becomes 0x1008.
    uintptr_t at = (reinterpret_cast<uintptr_t>(cursor->host) + 7u) & ~static_cast<uintptr_t>(7u);
    cursor->host = reinterpret_cast<uint8_t *>(at + size);
    return reinterpret_cast<void *>(at);
}

uint8_t *gfxp_cursor_take_gpu(gfx_cmd_cursor *cursor, size_t size, uintptr_t alignment)
{
    // The mask works only for a power of two; an alignment of 0 would not do.
    uintptr_t at = (reinterpret_cast<uintptr_t>(cursor->gpu) + alignment - 1u) & ~(alignment - 1u);
    cursor->gpu = reinterpret_cast<uint8_t *>(at + size);
    gfx_cmd_cursor_check(cursor);
    return reinterpret_cast<uint8_t *>(at);
}

namespace {

// Adds the most that aligning can waste, so the sum holds wherever the cursor stands: 100 bytes on
// 64 add 163. An alignment of 0 or 1 adds no slack.
void gfxp_add(uint32_t *size, uint32_t *alignment, uint32_t add, uint32_t align)
{
    *size += add + (align > 1 ? align - 1u : 0u);
    if (*alignment < align)
        *alignment = align;
}

} // namespace

void gfx_mem_requirements_add_gpu(gfx_mem_requirements *requirements, uint32_t size, uint32_t alignment)
{
    gfxp_add(&requirements->gpu_size, &requirements->gpu_alignment, size, alignment);
}

void gfx_mem_requirements_add_host(gfx_mem_requirements *requirements, uint32_t size, uint32_t alignment)
{
    gfxp_add(&requirements->host_size, &requirements->host_alignment, size, alignment);
}

// Sizes can simply be summed because each already includes its own alignment slack.
void gfx_mem_requirements_merge(gfx_mem_requirements *requirements, const gfx_mem_requirements *other)
{
    auto max = [](uint32_t *a, uint32_t b) {
        if (*a < b)
            *a = b;
    };
    requirements->host_size += other->host_size;
    max(&requirements->host_alignment, other->host_alignment);
    requirements->gpu_size += other->gpu_size;
    max(&requirements->gpu_alignment, other->gpu_alignment);
    // Thread storage saturates: a wrapped size would reserve too little.
    requirements->heap_size = gfx_mem_size_saturate(uint64_t(requirements->heap_size) + other->heap_size);
    max(&requirements->heap_alignment, other->heap_alignment);
    requirements->thread_storage_mask |= other->thread_storage_mask;
    // Added in 64 bits so that the saturation sees the true sum.
    requirements->dedicated_size =
        gfx_mem_size_saturate(uint64_t(requirements->dedicated_size) + other->dedicated_size);
    max(&requirements->dedicated_extra, other->dedicated_extra);
    requirements->flags |= other->flags;
    requirements->arena_size += other->arena_size;
    max(&requirements->arena_alignment, other->arena_alignment);
}

// Matches the worst case of gfx_job_place: a 128-byte job counts 128 + 16 + 63 = 207 bytes.
void gfx_job_size_add(gfx_mem_requirements *requirements, uint32_t size)
{
    gfx_mem_requirements_add_gpu(requirements, size + GFX_JOB_PREFIX_SIZE, GFX_JOB_ALIGNMENT);
}
