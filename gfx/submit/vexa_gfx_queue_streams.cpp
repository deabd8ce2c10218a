// Stream dependency tracking of the GFX queue: every submission gets a
// fresh bit, and the masks of the streams' events say which submissions
// each event is known to follow, so that a covered event is never waited
// for twice.

#include <pthread.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_event.h"
#include "gfx/blit/vexa_blit_query.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_queue.h"

namespace {

// The device flag that makes stream waits propagate failure.
constexpr uint32_t gfxp_flag_data_waits = 0x40u;
// Two masks for each of the seven streams, 14 in all, which is also the most bits a renumbering
// can hand out.
constexpr uint32_t gfxp_pair_masks = 2 * GFX_QUEUE_STREAMS;

struct gfxp_set_entry {
    uint32_t mask;
    cmar_event *event;
};

// The entries are borrowed: the pairs keep the references.
struct gfxp_event_set {
    gfxp_set_entry entries[GFX_QUEUE_GATE_SET_MAX];
    uint32_t count;
    uint32_t capacity;
    uint32_t union_mask;
};

// `capacity` has to cover the worst case of the caller: 14 for a gate and a completion per stream,
// 16 for a gate update, which inserts at most 1 + 7 + 1 = 9 events.
void gfxp_set_init(gfxp_event_set *set, uint32_t capacity)
{
    set->count = 0;
    set->capacity = capacity;
    set->union_mask = 0;
}

// An event whose mask the set already covers adds nothing; one that covers
// entries replaces them.
void gfxp_set_insert(gfxp_event_set *set, uint32_t mask, cmar_event *event)
{
    // Coverage is tested against the union, so several entries together can make an event
    // redundant. With A = 0b011 and B = 0b100 in the set, 0b111 is skipped, while 0b1011 drops A,
    // keeps B and leaves a union of 0b1111. A mask of 0 is skipped too.
    if (event == nullptr || (mask & set->union_mask) == mask)
        return;
    if ((mask & set->union_mask) != 0) {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < set->count; i++) {
            if ((set->entries[i].mask & mask) != set->entries[i].mask)
                set->entries[kept++] = set->entries[i];
        }
        // Dropping entries does not shrink the union: each one dropped was a subset of the mask
        // being added.
        set->count = kept;
    }
    // Cannot overflow: every caller inserts at most `capacity` entries.
    if (set->count < set->capacity)
        set->entries[set->count++] = {mask, event};
    set->union_mask |= mask;
}

bool gfxp_set_has(const gfxp_event_set *set, const cmar_event *event)
{
    for (uint32_t i = 0; i < set->count; i++) {
        if (set->entries[i].event == event)
            return true;
    }
    return false;
}

void gfxp_insert_gate(gfxp_event_set *set, const gfx_stream_pair &pair)
{
    gfxp_set_insert(set, pair.gate_mask, pair.gate);
}

void gfxp_insert_completion(gfxp_event_set *set, const gfx_stream_pair &pair)
{
    gfxp_set_insert(set, pair.completion_mask, pair.completion);
}

// One event that completes after all of `events`.
uint32_t gfxp_join(gfx_queue *queue, uint32_t count, cmar_event *const *events, cmar_event **out)
{
    *out = nullptr;
    // Joins use the ORDER type even on devices whose stream waits are DATA. A join takes no mask
    // bit of its own; callers give its event the combined mask of what went in.
    return cmar_enqueue_work_with_wait_list(gfxp_queue_cmar(queue), queue->executor, count, events, nullptr, out,
                                            CMAR_DEP_TYPE_ORDER);
}

// Even positions are completion masks, odd ones gate masks: position 5 is the gate mask of stream
// 2.
uint32_t *gfxp_mask_at(gfx_queue *queue, uint32_t position)
{
    gfx_stream_pair &pair = queue->pairs[position / 2];
    return position % 2 == 0 ? &pair.completion_mask : &pair.gate_mask;
}

// All 32 bits are used: the masks are numbered afresh from bit 0 keeping
// every subset relation between them.
void gfxp_renumber(gfx_queue *queue)
{
    // Works from a copy, because the subset tests need the old numbering of all masks while the
    // new one is being built.
    uint32_t old_masks[gfxp_pair_masks];
    uint32_t new_masks[gfxp_pair_masks] = {};
    for (uint32_t e = 0; e < gfxp_pair_masks; e++)
        old_masks[e] = *gfxp_mask_at(queue, e);
    uint32_t next = 1;
    for (uint32_t e = 0; e < gfxp_pair_masks; e++) {
        uint32_t m = old_masks[e];
        if (m == 0)
            continue;
        // Each nonzero mask gets one fresh bit, which is then shared with its supersets. Old masks
        // 0b110 and 0b010 first get 0b01 and 0b10; the second is a subset of the first, so the
        // result is 0b11 and 0b10. Equal masks stay equal. A mask that only a union of others
        // covered is no longer covered afterwards, which costs at most a redundant wait.
        new_masks[e] = next;
        next <<= 1;
        for (uint32_t k = 0; k < e; k++) {
            if ((m & old_masks[k]) == m)
                new_masks[k] |= new_masks[e];
            if ((old_masks[k] & m) == old_masks[k])
                new_masks[e] |= new_masks[k];
        }
    }
    for (uint32_t e = 0; e < gfxp_pair_masks; e++)
        *gfxp_mask_at(queue, e) = new_masks[e];
    queue->next_mask_bit = next;
}

// Retains before it releases, so that storing the event a slot already holds cannot drop its last
// reference.
void gfxp_replace(cmar_event **slot, cmar_event *event)
{
    if (event != nullptr)
        cmar_event_retain(event);
    cmar_event_release(*slot);
    *slot = event;
}

} // namespace

bool gfxp_event_final(cmar_event *event)
{
    // Both words are read under one hold of the mutex; either one at 0 or below is enough, and
    // negative values count as final like 0.
    pthread_mutex_lock(&event->mutex);
    bool final = event->status <= 0 || event->requested_status <= 0;
    pthread_mutex_unlock(&event->mutex);
    return final;
}

uint8_t gfxp_queue_wait_type(const gfx_queue *queue)
{
    return (queue->device->flags & gfxp_flag_data_waits) != 0 ? CMAR_DEP_TYPE_DATA : CMAR_DEP_TYPE_ORDER;
}

uint32_t gfx_queue_next_mask_bit(gfx_queue *queue)
{
    // The bit is shifted out to 0 after bit 31 has been handed out. Renumbering rewrites the masks
    // of all pairs, so a mask a caller computed earlier means nothing after this call.
    if (queue->next_mask_bit == 0)
        gfxp_renumber(queue);
    uint32_t bit = queue->next_mask_bit;
    queue->next_mask_bit <<= 1;
    return bit;
}

// Builds the wait list of a chain and the mask its event will carry: a fresh bit plus those of the
// stream events it waits for. Null is a valid list and means there is nothing to wait for; the
// mask is set even then.
uint32_t gfx_queue_collect_waits(gfx_queue *queue, const gfx_job_chain *chain, const gfx_event_slots *slots,
                                 cmar_dependency_list **out_list, uint32_t *out_mask,
                                 cmar_dependency_list *const *stream_deps)
{
    *out_list = nullptr;
    // Drawn before any pair is read, since it may renumber them. For the same reason the resulting
    // mask has to reach gfx_queue_record_chain before another bit is drawn.
    uint32_t b = gfx_queue_next_mask_bit(queue);
    gfxp_event_set set;
    gfxp_set_init(&set, GFX_QUEUE_WAIT_SET_MAX);
    uint32_t noted = 0;
    for (uint32_t i = 0; i < GFX_QUEUE_STREAMS; i++) {
        const uint32_t bit = 1u << i;
        const gfx_stream_pair &pair = queue->pairs[i];
        // An exclusive stream makes the chain wait for all work on it so far; a stream the chain
        // merely runs on makes it wait for the gate only, so chains on one stream can overlap.
        if ((chain->exclusive_mask & bit) != 0) {
            gfxp_insert_gate(&set, pair);
            gfxp_insert_completion(&set, pair);
        } else if ((chain->stream_mask & bit) != 0) {
            gfxp_insert_gate(&set, pair);
        }
        // The caller's own dependencies count only for streams in stream_mask, not for those named
        // in exclusive_mask alone.
        if ((chain->stream_mask & bit) != 0 && stream_deps != nullptr && stream_deps[i] != nullptr)
            noted |= bit;
    }
    *out_mask = set.union_mask | b;
    if (set.count == 0 && noted == 0 && chain->wait_count == 0)
        return 0;

    cmar_dependency_list *list = cmar_dependency_list_get(queue->device->ctx);
    if (list == nullptr)
        return 2;
    uint32_t status = 0;
    for (uint32_t i = 0; i < GFX_QUEUE_STREAMS && status == 0; i++) {
        if ((noted & (1u << i)) != 0)
            status = cmar_dependency_list_append(list, stream_deps[i]);
    }
    const uint8_t type = gfxp_queue_wait_type(queue);
    for (uint32_t i = 0; i < set.count && status == 0; i++)
        status = cmar_dependency_list_add(list, set.entries[i].event, type);
    for (uint32_t i = 0; i < chain->wait_count && status == 0; i++) {
        uint32_t index = chain->wait_slots[i];
        cmar_event *event = slots != nullptr && index < slots->count ? slots->slots[index] : nullptr;
        // Skips events the stream waits already added. Slot events do not contribute to the
        // chain's mask, so later chains may wait for them again.
        if (event != nullptr && !gfxp_set_has(&set, event))
            status = cmar_dependency_list_add(list, event, type);
    }
    if (status != 0) {
        cmar_dependency_list_release(list);
        return status;
    }
    *out_list = list;
    return 0;
}

uint32_t gfx_queue_record_chain(gfx_queue *queue, gfx_job_chain *chain, cmar_event *event, uint32_t mask,
                                gfx_event_slots *slots)
{
    // Completion: a chain that covers what the stream's event covers
    // replaces it; otherwise both are joined.
    for (uint32_t i = 0; i < GFX_QUEUE_STREAMS; i++) {
        if ((chain->stream_mask & (1u << i)) == 0)
            continue;
        gfx_stream_pair &pair = queue->pairs[i];
        // With a completion mask of 0b0011, a chain mask of 0b0111 proves the chain follows that
        // work and its event takes over. A mask of 0b0101 lacks bit 1, so the two are joined and
        // the mask becomes 0b0111.
        if ((pair.completion_mask & mask) == pair.completion_mask || pair.completion == nullptr) {
            gfxp_replace(&pair.completion, event);
            pair.completion_mask = mask;
            continue;
        }
        cmar_event *both[2] = {pair.completion, event};
        cmar_event *joined = nullptr;
        uint32_t status = gfxp_join(queue, event != nullptr ? 2 : 1, both, &joined);
        if (status != 0)
            return status;
        cmar_event_release(pair.completion);
        pair.completion = joined;
        pair.completion_mask |= mask;
    }

    // Gates, all from the pairs as they were before any of them changes.
    gfxp_event_set sets[GFX_QUEUE_STREAMS];
    // The chain's event goes in first so that gates it already waited for are skipped as covered.
    // The stream's own gate goes in last: a gate is never lost, only replaced by something that
    // covers it.
    for (uint32_t i = 0; i < GFX_QUEUE_STREAMS; i++) {
        gfxp_set_init(&sets[i], GFX_QUEUE_GATE_SET_MAX);
        if ((chain->gate_update_mask & (1u << i)) != 0)
            gfxp_set_insert(&sets[i], mask, event);
        for (uint32_t j = 0; j < GFX_QUEUE_STREAMS; j++) {
            if ((chain->gate_inputs[i] & (1u << j)) != 0)
                gfxp_insert_gate(&sets[i], queue->pairs[j]);
        }
        gfxp_insert_gate(&sets[i], queue->pairs[i]);
    }
    // `joined` owns the references of the events made here, while `gates` only points at events
    // held elsewhere.
    cmar_event *gates[GFX_QUEUE_STREAMS] = {};
    cmar_event *joined[GFX_QUEUE_STREAMS] = {};
    uint32_t status = 0;
    for (uint32_t i = 0; i < GFX_QUEUE_STREAMS && status == 0; i++) {
        const gfxp_event_set &set = sets[i];
        if (set.count <= 1) {
            gates[i] = set.count == 1 ? set.entries[0].event : nullptr;
            continue;
        }
        for (uint32_t k = 0; k < i && gates[i] == nullptr; k++) {
            // Equal unions stand for the same submissions, so the earlier stream's gate serves
            // both and a second join is saved. Only lower streams are looked at, as the gates of
            // higher ones are not known yet.
            if (sets[k].count != 0 && sets[k].union_mask == set.union_mask)
                gates[i] = gates[k];
        }
        if (gates[i] != nullptr)
            continue;
        cmar_event *events[GFX_QUEUE_GATE_SET_MAX];
        for (uint32_t k = 0; k < set.count; k++)
            events[k] = set.entries[k].event;
        status = gfxp_join(queue, set.count, events, &joined[i]);
        gates[i] = joined[i];
    }
    // Gates change only once all joins have succeeded; a failed join leaves every stream's gate as
    // it was.
    if (status == 0) {
        for (uint32_t i = 0; i < GFX_QUEUE_STREAMS; i++) {
            gfx_stream_pair &pair = queue->pairs[i];
            if (gates[i] == pair.gate)
                continue;
            gfxp_replace(&pair.gate, gates[i]);
            pair.gate_mask = sets[i].union_mask;
        }
    }
    for (cmar_event *e : joined)
        cmar_event_release(e);
    if (status != 0)
        return status;

    gfx_job_chain_notify(chain, event);
    gfx_job_chain_signal_query_slots(chain, event);
    // A negative event_index means the chain publishes no event. The slot takes its own reference,
    // and an event stored there earlier is released.
    if (chain->event_index >= 0 && slots != nullptr && static_cast<uint32_t>(chain->event_index) < slots->count)
        gfxp_replace(&slots->slots[chain->event_index], event);
    return 0;
}

uint32_t gfx_queue_add_external_wait(gfx_queue *queue, cmar_event *event, uint32_t stream_mask, uint8_t enforce)
{
    // One bit serves all selected streams because they wait for the same event; a chain that has
    // waited through one stream then covers the wait on the others.
    uint32_t b = gfx_queue_next_mask_bit(queue);
    bool joined_any = false;
    uint32_t status = 0;
    for (uint32_t i = 0; i < GFX_QUEUE_STREAMS && status == 0; i++) {
        if ((stream_mask & (1u << i)) == 0)
            continue;
        gfx_stream_pair &pair = queue->pairs[i];
        // A gate that is still pending has to be kept and is joined with the new event. A missing
        // or final one orders nothing any more, so the event replaces it and the older mask bits
        // go with it.
        if (pair.gate != nullptr && !gfxp_event_final(pair.gate)) {
            cmar_event *both[2] = {pair.gate, event};
            cmar_event *joined = nullptr;
            status = gfxp_join(queue, 2, both, &joined);
            if (status != 0)
                break;
            cmar_event_release(pair.gate);
            pair.gate = joined;
            pair.gate_mask |= b;
            joined_any = true;
        } else {
            gfxp_replace(&pair.gate, event);
            pair.gate_mask = b;
        }
    }
    if (status == 0 && enforce != 0 && !joined_any) {
        // No stream carries the wait on: the queue itself waits for it.
        cmar_event *alone = nullptr;
        status = gfxp_join(queue, 1, &event, &alone);
        cmar_event_release(alone);
    }
    // The streams hold references of their own by now, so the caller's is consumed on success and
    // failure alike.
    cmar_event_release(event);
    return status;
}

// Reduces the pending work of the chosen streams to one event in the record, or to null if there
// is none. The streams themselves keep their pending events.
uint32_t gfx_queue_gather_streams(gfx_queue *queue, uint32_t stream_mask, gfx_gather_record *record)
{
    gfxp_event_set set;
    gfxp_set_init(&set, GFX_QUEUE_WAIT_SET_MAX);
    for (uint32_t i = 0; i < GFX_QUEUE_STREAMS; i++) {
        if ((stream_mask & (1u << i)) == 0)
            continue;
        gfx_stream_pair &pair = queue->pairs[i];
        cmar_event **events[2] = {&pair.completion, &pair.gate};
        uint32_t *masks[2] = {&pair.completion_mask, &pair.gate_mask};
        for (uint32_t k = 0; k < 2; k++) {
            // Final events are pruned from the pairs on the way. Their mask becomes 0, a subset of
            // everything, so the next chain recorded on the stream simply replaces the completion.
            if (*events[k] != nullptr && gfxp_event_final(*events[k])) {
                cmar_event_release(*events[k]);
                *events[k] = nullptr;
                *masks[k] = 0;
            } else {
                gfxp_set_insert(&set, *masks[k], *events[k]);
            }
        }
    }
    cmar_event *result = nullptr;
    if (set.count >= 2) {
        cmar_event *events[GFX_QUEUE_WAIT_SET_MAX];
        for (uint32_t k = 0; k < set.count; k++)
            events[k] = set.entries[k].event;
        uint32_t status = gfxp_join(queue, set.count, events, &result);
        if (status != 0)
            return status;
    } else if (set.count == 1) {
        result = set.entries[0].event;
        // The set only borrows from the pairs, so a single event needs a reference for the record;
        // a joined event already comes with one.
        cmar_event_retain(result);
    }
    // Reached only on success: after a failed join the record still holds its previous event.
    cmar_event_release(record->event);
    record->event = result;
    return 0;
}
