// The GFX queue: set-up over a command-runtime queue, submission of job
// chain lists under the device semaphore, markers and host callbacks.

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cutils/vexa_cutils_histogram.h"
#include "device/vexa_cctx.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "memory/vexa_cmem.h"
#include "memory/vexa_cmem_gpu.h"
#include "osu/platform_dummy/vexa_osu.h"

// Submits job chain lists to the GPU through a command-runtime queue and keeps the events that
// tell when the work is done. For each list, gfx_queue_submit walks the chains: it gathers a
// chain's waits, builds its resource list, enqueues it as GPU work or a soft event, then records
// the resulting event for later chains. Lists of one submission share a gfxp_submission, which
// carries the event slots, the last event and the ownership of the caller's out pair. The queue
// must be set up by gfx_queue_init before use, and gfx_queue_term finishes outstanding work before
// it frees the page and the runtime queue.
gfxp_queue_seams gfxp_queue_seams_current = {};

namespace {

// Size used for histogram accounting; it has to match the single page that gfx_queue_init
// allocates.
constexpr uint64_t gfxp_page_bytes = 4096;
// Clears the low 12 bits of the page handle. Bit 0 of a resource entry marks exclusive access, so
// the masked page goes in as a shared entry.
constexpr uint64_t gfxp_page_handle_mask = ~uint64_t{0xfff};
// Streams whose chains take the queue's page in their resource list.
constexpr uint32_t gfxp_page_streams = 0x4eu;
// Kind-0 chains on none of these streams give their event to out[1].
constexpr uint32_t gfxp_out_last_streams = 0x4cu;

static_assert(sizeof(cmar_gl_work_record) <= sizeof(gfx_job_chain::work), "the work record lives in the chain");

cctx_device_context *gfxp_ctx(const gfx_queue *queue)
{
    return queue->device->ctx;
}

void *gfxp_heap_alloc(const gfx_queue *queue, uint64_t size)
{
    return cmem_heap_alloc(&cmemp_state(gfxp_ctx(queue))->default_heap, size);
}

// Moves the page in or out of the memory histogram and asks for a usage report. It reads
// page_context, so that must be set before the first call; with no channel 0 nothing is counted or
// reported.
void gfxp_page_account(gfx_queue *queue, bool add)
{
    cctx_mem_channel *channel = queue->page_context->channels[0];
    if (channel == nullptr)
        return;
    cutils_histogram *histogram = &channel->histogram;
    if (add)
        cutils_histogram_add(histogram, gfxp_page_bytes);
    else
        cutils_histogram_sub(histogram, gfxp_page_bytes);
    cctx_request_mem_usage_report(queue->page_context);
}

// Completion callback that gives back the holder reference taken for one enqueued chain. Zero
// (done) and negative (failed) statuses both release it, so a failed job does not keep the holder
// alive.
void gfxp_holder_drop(void *event, int32_t status, void *holder)
{
    (void)event;
    if (status <= 0)
        gfx_holder_release(static_cast<gfx_holder *>(holder));
}

// Heap record that carries a host callback to its event. Once the marker is enqueued,
// gfxp_host_callback_run owns it and frees it.
struct gfxp_host_callback {
    void (*fn)(void *data);
    void *data;
};

void gfxp_host_callback_run(void *event, int32_t status, void *record)
{
    (void)event;
    // A positive status means the event has not finished. Zero and errors both go on, so the host
    // function also runs when the marker ends in failure.
    if (status > 0)
        return;
    auto *callback = static_cast<gfxp_host_callback *>(record);
    callback->fn(callback->data);
    cmem_heap_free(callback);
}

// Picks the chain's sequence number. An advance asked for by one chain takes effect on the next:
// with the sequence at 5, a GPU chain with the ADVANCE bit gets 5 and sets the flag, and the
// following chain gets 6, or still 5 if it carries SAME_SEQ.
uint64_t gfxp_sequence_value(gfx_queue *queue, const gfx_job_chain *chain)
{
    uint64_t value = __atomic_load_n(&queue->sequence, __ATOMIC_ACQUIRE);
    if ((chain->stream_mask & GFX_STREAM_BIT_SAME_SEQ) == 0 && queue->sequence_advance != 0)
        value = __atomic_add_fetch(&queue->sequence, 1, __ATOMIC_ACQ_REL);
    bool gpu_chain = chain->kind == GFX_CHAIN_GPU && chain->first_job != nullptr;
    // Rewritten for every chain that gets here, so a request lasts for one successor. A fragment
    // chain or one without jobs clears it.
    queue->sequence_advance = gpu_chain && (chain->stream_mask & GFX_STREAM_BIT_ADVANCE) != 0 ? 1 : 0;
    return value;
}

// Kinds 0 and 1: the chain becomes one work command of the GL executor.
// Consumes `deps`.
uint32_t gfxp_enqueue_chain(gfx_queue *queue, gfx_job_chain_list *list, gfx_job_chain *chain,
                            cmar_dependency_list *deps, uint64_t *resources, cmar_event **out)
{
    // The jobs read the status word through an address stored in their own memory. It is written
    // here, since it depends on the queue, and synced so that the GPU sees it before the chain is
    // enqueued.
    if (chain->patch_allocator != nullptr && chain->patch_location != nullptr) {
        uint64_t address = reinterpret_cast<uint64_t>(queue->status_word);
        memcpy(chain->patch_location, &address, sizeof address);
        cmem_linear_sync_range_to_gpu(static_cast<cmem_linear_view *>(chain->patch_allocator), chain->patch_location,
                                      sizeof address);
    }
    if (chain->heap_counts[0] != 0) {
        // Takes the address of deps because the allocation may change the list; from here on the
        // updated pointer is the one to pass on and release.
        uint32_t status = gfx_queue_alloc_heaps(queue, chain, &deps, list->force_large);
        if (status != 0) {
            cmar_dependency_list_release(deps);
            return status;
        }
    }
    cmar_callback_list *callbacks = cmar_callback_list_get(gfxp_ctx(queue));
    if (callbacks == nullptr) {
        cmar_dependency_list_release(deps);
        return 2;
    }

    // Clears the whole storage, so fields of the work record that are not set below are zero.
    memset(chain->work, 0, sizeof chain->work);
    auto *work = reinterpret_cast<cmar_gl_work_record *>(chain->work);
    work->job_chain = reinterpret_cast<uint64_t>(chain->first_job);
    gfxp_queue_work_class(chain, &work->core_requirements, &work->job_slot);
    work->sequence = gfxp_sequence_value(queue, chain);

    auto *holder = static_cast<gfx_holder *>(list->holder);
    uint32_t status = 0;
    if (holder != nullptr && cmar_callback_list_add(callbacks, 2, gfxp_holder_drop, holder) != 0)
        status = 2;
    cmar_metadata_list *metadata = nullptr;
    // An empty list counts as none. This happens when the page was the sole entry and the caller
    // lowered the count to 0 for a chain that does not take it.
    if (status == 0 && resources != nullptr && resources[0] != 0) {
        status = cmar_metadata_list_set(queue->metadata, CMAR_SLOT_EXTERNAL_RESOURCES, resources);
        metadata = queue->metadata;
    }
    if (status != 0) {
        cmar_callback_list_release(callbacks);
        cmar_dependency_list_release(deps);
        return status;
    }
    // Optional hook, run just before the enqueue. It sees the resource list with the page already
    // left out where the chain does not take it.
    if (gfxp_queue_seams_current.enqueued != nullptr)
        gfxp_queue_seams_current.enqueued(chain, resources);
    status = cmar_enqueue_work(gfxp_queue_cmar(queue), queue->executor, work, deps, callbacks, metadata, out);
    cmar_callback_list_release(callbacks);
    cmar_dependency_list_release(deps);
    (void)cmar_metadata_list_set(queue->metadata, CMAR_SLOT_EXTERNAL_RESOURCES, nullptr);
    if (status != 0)
        return status;
    if (holder != nullptr)
        gfx_holder_retain(holder);
    cmar_event_retain(*out);
    return gfx_queue_free_heaps_after(queue, chain, *out);
}

// Soft-event kinds: set, reset or wait on the chain's event word.
uint32_t gfxp_enqueue_soft_event(gfx_queue *queue, gfx_job_chain *chain, cmar_dependency_list *deps, cmar_event **out)
{
    typedef uint32_t (*soft_fn)(cmar_queue *, cmar_executor *, cmar_dependency_list *, cmar_callback_list *, uint64_t,
                                cmar_event **);
    // Indexed by the chain kind less GFX_CHAIN_SOFT_SET, so the order must follow the kind values.
    // The caller passes no kind above GFX_CHAIN_SOFT_WAIT, which keeps the index within the three
    // entries.
    static const soft_fn fns[3] = {cmar_enqueue_event_job_206, cmar_enqueue_event_job_207, cmar_enqueue_event_job_205};
    uint32_t status = fns[chain->kind - GFX_CHAIN_SOFT_SET](gfxp_queue_cmar(queue), queue->executor, deps, nullptr,
                                                            chain->soft_event_address, out);
    cmar_dependency_list_release(deps);
    return status;
}

// The chain's external resources: those of its streams, each exclusive,
// and the queue's page, shared. NULL with a zero count.
// Whether the chain takes stream i's resource array: it runs on the stream,
// and no lower stream of the chain gave the same array (a caller may give
// one array for several streams; each of its entries goes in once).
bool gfxp_takes_resources(const gfx_job_chain *chain, const uint64_t *const *resources, uint32_t i)
{
    if ((chain->stream_mask & (1u << i)) == 0 || resources[i] == nullptr)
        return false;
    // Looks at lower streams that the chain runs on, so the lowest one takes a shared array. If
    // streams 1 and 3 give the same array and the chain runs on 3 alone, stream 3 still takes it.
    for (uint32_t k = 0; k < i; k++)
        if ((chain->stream_mask & (1u << k)) != 0 && resources[k] == resources[i])
            return false;
    return true;
}

// Builds the list in two passes, one to count and one to fill. Both use gfxp_takes_resources, so
// the entries written match the size allocated. A chain without external resources, or with
// nothing to list, succeeds with a null list.
uint32_t gfxp_resource_list(gfx_queue *queue, const gfx_job_chain *chain, uint8_t page_flag,
                            const uint64_t *const *resources, const uint32_t *counts, uint64_t **out)
{
    *out = nullptr;
    if (chain->external_resources == 0)
        return 0;
    uint64_t count = page_flag != 0 ? 1 : 0;
    for (uint32_t i = 0; i < GFX_QUEUE_STREAMS; i++) {
        if (resources != nullptr && counts != nullptr && gfxp_takes_resources(chain, resources, i))
            count += counts[i];
    }
    if (count == 0)
        return 0;
    // Word 0 holds the count and the entries follow from word 1. Three entries ask for 3 * 8 + 16
    // = 40 bytes, of which 32 are written.
    auto *list = static_cast<uint64_t *>(cmar_queue_alloc_command_memory(queue->cmar, count * 8 + 16));
    if (list == nullptr)
        return 2;
    uint64_t at = 1;
    for (uint32_t i = 0; i < GFX_QUEUE_STREAMS; i++) {
        if (resources == nullptr || counts == nullptr || !gfxp_takes_resources(chain, resources, i))
            continue;
        // Bit 0 marks the entry as exclusive.
        for (uint32_t k = 0; k < counts[i]; k++)
            list[at++] = resources[i][k] | 1u;
    }
    // The page must stay the last entry: gfxp_submit_list leaves it out for a chain by lowering
    // the count by one.
    if (page_flag != 0)
        list[at++] = queue->page & gfxp_page_handle_mask;
    list[0] = count;
    *out = list;
    return 0;
}

// State carried over the lists of one gfx_queue_submit call. It owns one reference to `last`, the
// newest event, which is needed both to wait after a failure and to become the queue's last event.
struct gfxp_submission {
    gfx_event_slots slots;
    uint32_t enqueued;
    cmar_event *last;
    // What the caller's out pair held is the caller's; only what an earlier
    // list of this submission stored there is released when replaced.
    bool out_set[2];
};

// Takes over the caller's reference to `event`. The first store into an index overwrites without
// releasing; a second store, from a later list, releases the event the first one left.
void gfxp_out_store(gfxp_submission *sub, cmar_event **out_pair, uint32_t index, cmar_event *event)
{
    if (sub->out_set[index])
        cmar_event_release(out_pair[index]);
    out_pair[index] = event;
    sub->out_set[index] = true;
}

// The events of a list's chains on the output streams, as out[0].
uint32_t gfxp_out_first(gfx_queue *queue, gfxp_submission *sub, cmar_event **events, uint32_t count,
                        cmar_event **out_pair)
{
    if (count == 0)
        return 0;
    // A single event needs no join. Its reference moves to the out pair, and the entry is nulled
    // so that the caller's release loop does not drop it again.
    if (count == 1) {
        gfxp_out_store(sub, out_pair, 0, events[0]);
        events[0] = nullptr;
        return 0;
    }
    cmar_event *joined = nullptr;
    // Several events are joined by an enqueued item that waits for them all, so out[0] stays one
    // event. The inputs keep their references, which the caller releases.
    uint32_t status = cmar_enqueue_work_with_wait_list(gfxp_queue_cmar(queue), queue->executor, count, events, nullptr,
                                                       &joined, CMAR_DEP_TYPE_DATA);
    if (status == 0)
        gfxp_out_store(sub, out_pair, 0, joined);
    return status;
}

// Steps over the chains of one list.
uint32_t gfxp_submit_list(gfx_queue *queue, gfxp_submission *sub, gfx_job_chain_list *list, uint8_t page_flag,
                          cmar_dependency_list *const *stream_deps, const uint64_t *const *resources,
                          const uint32_t *counts, cmar_event **out_pair, uint32_t output_mask)
{
    cmar_event **outputs = nullptr;
    uint32_t output_count = 0;
    if (out_pair != nullptr && list->count != 0) {
        // One place per chain is enough, because a chain adds its event at most once.
        outputs = static_cast<cmar_event **>(gfxp_heap_alloc(queue, sizeof(cmar_event *) * list->count));
        if (outputs == nullptr)
            return 2;
    }
    gfx_job_chain_list_prepare(list);
    cmar_event *last_out = nullptr;
    uint32_t status = 0;
    for (gfx_job_chain *chain = list->first; chain != nullptr && status == 0; chain = chain->next) {
        cmar_dependency_list *deps = nullptr;
        uint32_t mask = 0;
        // The dependency list made here is handed to whichever enqueue step follows, and that step
        // releases it. Paths that enqueue nothing have to release it themselves.
        status = gfx_queue_collect_waits(queue, chain, &sub->slots, &deps, &mask, stream_deps);
        if (status != 0)
            break;
        uint64_t *resource_list = nullptr;
        status = gfxp_resource_list(queue, chain, page_flag, resources, counts, &resource_list);
        if (status != 0) {
            cmar_dependency_list_release(deps);
            break;
        }
        // Chains on none of the page's streams leave the page out.
        bool without_page = resource_list != nullptr && page_flag != 0 && (chain->stream_mask & gfxp_page_streams) == 0;
        // Hides the trailing page entry while this chain is enqueued; the count is put back
        // afterwards.
        if (without_page)
            resource_list[0]--;
        cmar_event *event = nullptr;
        if (chain->kind <= GFX_CHAIN_FRAGMENT)
            status = gfxp_enqueue_chain(queue, list, chain, deps, resource_list, &event);
        else if (chain->kind <= GFX_CHAIN_SOFT_WAIT)
            status = gfxp_enqueue_soft_event(queue, chain, deps, &event);
        else
            cmar_dependency_list_release(deps);
        if (without_page)
            resource_list[0]++;
        // A chain with an event is enqueued, even when a later step of its
        // enqueue failed: the failure path must wait for it.
        if (event != nullptr) {
            // The new event's reference moves into sub->last and the previous one is dropped.
            // Later uses of `event` in this loop are covered by that reference, while those that
            // outlive the step take their own.
            cmar_event_release(sub->last);
            sub->last = event;
            sub->enqueued++;
        }
        if (status != 0)
            break;
        status = gfx_queue_record_chain(queue, chain, event, mask, &sub->slots);
        if (status != 0)
            break;
        if (out_pair != nullptr && event != nullptr) {
            // Each match replaces the one before, so out[1] ends up with the event of the last
            // such chain. The same chain may also count towards out[0] through output_mask.
            if (chain->kind == GFX_CHAIN_GPU && (chain->stream_mask & gfxp_out_last_streams) == 0) {
                cmar_event_retain(event);
                cmar_event_release(last_out);
                last_out = event;
            }
            if ((chain->stream_mask & output_mask) != 0) {
                cmar_event_retain(event);
                outputs[output_count++] = event;
            }
        }
        // The list ends at its recorded last chain, whatever that chain's next pointer holds.
        if (chain == list->last)
            break;
    }
    if (out_pair != nullptr) {
        // Done whatever the status, which hands over the reference held in last_out instead of
        // losing it. The join for out[0] is made on success alone, as it enqueues more work.
        if (last_out != nullptr)
            gfxp_out_store(sub, out_pair, 1, last_out);
        if (status == 0)
            status = gfxp_out_first(queue, sub, outputs, output_count, out_pair);
        for (uint32_t i = 0; i < output_count; i++)
            cmar_event_release(outputs[i]);
    }
    cmem_heap_free(outputs);
    // The slots are emptied after each list, failed or not, so the next list starts with no events
    // from this one although it uses the same array.
    for (uint32_t i = 0; i < sub->slots.count; i++) {
        cmar_event_release(sub->slots.slots[i]);
        sub->slots.slots[i] = nullptr;
    }
    return status;
}

} // namespace

// Access to the runtime queue for enqueuing: it marks the queue busy first, and a successful
// gfxp_queue_finish clears the mark.
cmar_queue *gfxp_queue_cmar(gfx_queue *queue)
{
    queue->busy = 1;
    return queue->cmar;
}

uint32_t gfxp_queue_finish(gfx_queue *queue)
{
    // On failure busy stays set, since the work cannot be taken as done.
    uint32_t status = cmar_queue_finish(queue->cmar);
    if (status == 0)
        queue->busy = 0;
    return status;
}

void gfx_holder_retain(gfx_holder *holder)
{
    __atomic_add_fetch(&holder->count, 1u, __ATOMIC_SEQ_CST);
}

// Accepts null, because a list may have no holder. Whoever drops the last reference runs destroy,
// so the holder must not be touched after this call.
void gfx_holder_release(gfx_holder *holder)
{
    if (holder == nullptr)
        return;
    if (__atomic_sub_fetch(&holder->count, 1u, __ATOMIC_SEQ_CST) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        holder->destroy(holder);
    }
}

// Chooses the core requirements and job slot. Fragment chains use slot 0. Others are compute on
// slot 0, unless the chain is on no stream and its first job is a cache flush, which goes to slot
// 2. A chain without jobs gets zeros.
void gfxp_queue_work_class(const gfx_job_chain *chain, uint32_t *core_requirements, uint8_t *job_slot)
{
    *core_requirements = 0;
    *job_slot = 0;
    if (chain->first_job == nullptr)
        return;
    if (chain->kind == GFX_CHAIN_FRAGMENT) {
        *core_requirements = GFX_CORE_REQ_FRAGMENT;
    } else {
        // The job's kind is read from the descriptor prefix in front of the job address, so
        // first_job must point just past a prefix of GFX_JOB_PREFIX_SIZE bytes.
        uint64_t kind = gfx_desc_get(chain->first_job - GFX_JOB_PREFIX_SIZE, {8, 0, 64});
        bool flush_only = chain->stream_mask == 0 && kind == GFX_JOB_CACHE_FLUSH;
        *core_requirements = flush_only ? GFX_CORE_REQ_CACHE_FLUSH : GFX_CORE_REQ_COMPUTE;
        *job_slot = flush_only ? 2 : 0;
    }
    if ((chain->stream_mask & GFX_STREAM_BIT_SERIAL) != 0)
        *core_requirements |= GFX_CORE_REQ_SERIAL;
}

// Puts a queue into its empty state without releasing anything, so it must not be used on one that
// still owns objects. The stream and the next mask bit are the two fields that do not start at
// zero.
void gfx_queue_clear(gfx_queue *queue)
{
    memset(static_cast<void *>(queue), 0, sizeof *queue);
    queue->stream = -1;
    queue->next_mask_bit = 1;
}

// Creates the queue's objects in order and returns at the first failure, leaving the earlier ones
// in place. gfx_queue_term checks the runtime queue and the page before using them, so it can
// follow a partial set-up.
uint32_t gfx_queue_init(gfx_queue *queue, gfx_device *device, uint32_t priority_kind, uint8_t page_flag)
{
    uint32_t status = gfx_queue_base_init(queue, device, page_flag);
    if (status != 0)
        return status;
    cctx_device_context *ctx = device->ctx;
    queue->executor = cctx_get_gl_executor(ctx);
    if (queue->executor == nullptr)
        return 2;
    queue->cmar = cmar_queue_create(ctx, CMAR_QUEUE_OUT_OF_ORDER, nullptr);
    if (queue->cmar == nullptr)
        return 2;
    // Maps priority kinds 0, 1 and 2 to runtime priorities 2, 0 and 1. A larger kind leaves the
    // runtime's default.
    static const uint8_t priorities[3] = {2, 0, 1};
    if (priority_kind < 3)
        cmar_queue_set_priority(queue->cmar, priorities[priority_kind]);
    if (page_flag != 0) {
        queue->page = base_mem_alloc(ctx, 1, 1, 0, GFX_QUEUE_PAGE_FLAGS);
        if (queue->page == 0)
            return 2;
        queue->page_context = ctx;
        gfxp_page_account(queue, true);
    }
    queue->metadata = cmar_metadata_list_create(ctx);
    if (queue->metadata == nullptr)
        return 2;
    // A user event completed at once stands in until the first submission, so
    // gfx_queue_get_last_event has a finished event to return on an idle queue.
    queue->last_event = cmar_user_event_create(ctx);
    if (queue->last_event == nullptr)
        return 2;
    cmar_event_set_status(queue->last_event, 0);
    return 0;
}

void gfx_queue_term(gfx_queue *queue)
{
    // Heaps still reserved go back to the device with their identifiers,
    // which later queues would otherwise never get again.
    if (queue->cmar != nullptr && queue->heap_count != 0)
        (void)gfx_queue_release_heaps(queue, true);
    // Must come before the page is freed: work still in flight may name it in its resource list.
    if (queue->cmar != nullptr)
        (void)gfxp_queue_finish(queue);
    if (queue->page != 0) {
        base_mem_free(queue->page_context, queue->page, 1);
        gfxp_page_account(queue, false);
        queue->page = 0;
    }
    cmar_metadata_list_free(queue->metadata);
    queue->metadata = nullptr;
    if (queue->cmar != nullptr)
        cmar_queue_release(queue->cmar);
    queue->cmar = nullptr;
    for (uint32_t i = GFX_QUEUE_STREAMS; i-- > 0;) {
        gfx_stream_pair &pair = queue->pairs[i];
        cmar_event_release(pair.gate);
        cmar_event_release(pair.completion);
        pair = gfx_stream_pair{};
    }
    cmar_event_release(queue->last_event);
    queue->last_event = nullptr;
    gfx_queue_base_term(queue);
}

// Submits the lists in order and, on success with something enqueued, makes the last event the
// queue's own. Past the initial check it drops one holder reference per list, whether or not the
// submission succeeds; the early return leaves those references alone.
uint32_t gfx_queue_submit(gfx_queue *queue, gfx_job_chain_list *const *lists, uint32_t list_count, uint8_t page_flag,
                          cmar_dependency_list *const *stream_deps, const uint64_t *const *resources,
                          const uint32_t *resource_counts, cmar_event **out_pair, uint32_t output_mask)
{
    // A list whose executed secondary was reset since would run jobs from
    // the command memory that secondary gave back: nothing is enqueued.
    for (uint32_t i = 0; i < list_count; i++)
        if (!gfx_job_chain_list_current(lists[i]))
            return GFX_STATUS_SECONDARY_RESET;
    queue->page_in_resource_lists = page_flag;
    for (gfx_stream_pair &pair : queue->pairs) {
        // Forgets events that have already finished, together with their masks, so chains of this
        // submission need not wait on them.
        if (pair.completion != nullptr && gfxp_event_final(pair.completion)) {
            cmar_event_release(pair.completion);
            pair.completion = nullptr;
            pair.completion_mask = 0;
        }
        if (pair.gate != nullptr && gfxp_event_final(pair.gate)) {
            cmar_event_release(pair.gate);
            pair.gate = nullptr;
            pair.gate_mask = 0;
        }
    }
    (void)osup_sem_wait(&queue->device->semaphore);

    uint32_t status = 0;
    gfxp_submission sub = {{queue->inline_slots, 0}, 0, nullptr, {false, false}};
    bool heap_slots = false;
    if (queue->heap_count != 0)
        status = gfx_queue_release_heaps(queue, true);
    if (status == 0 && list_count != 0) {
        uint32_t groups = 1;
        for (uint32_t i = 0; i < list_count; i++)
            groups = lists[i]->event_group_count > groups ? lists[i]->event_group_count : groups;
        // Three slots per event group, sized for the list with the most groups and for at least
        // one group. Lists with 2 and 4 groups give 12 slots, taken from the heap if that exceeds
        // the inline array.
        sub.slots.count = 3 * groups;
        if (sub.slots.count > GFX_QUEUE_INLINE_SLOTS) {
            sub.slots.slots =
                static_cast<cmar_event **>(gfxp_heap_alloc(queue, sizeof(cmar_event *) * sub.slots.count));
            heap_slots = true;
            if (sub.slots.slots == nullptr)
                status = 2;
        }
        if (status == 0) {
            memset(sub.slots.slots, 0, sizeof(cmar_event *) * sub.slots.count);
            queue->usage_counter = 0;
        }
        for (uint32_t i = 0; i < list_count && status == 0; i++)
            status = gfxp_submit_list(queue, &sub, lists[i], page_flag, stream_deps, resources, resource_counts,
                                      out_pair, output_mask);
        if (heap_slots)
            cmem_heap_free(sub.slots.slots);
    }
    if (status != 0) {
        // What was enqueued must be done before its heaps and slots go.
        if (queue->heap_count != 0) {
            (void)gfx_queue_release_heaps(queue, sub.enqueued != 0);
        } else if (sub.enqueued != 0 && gfxp_queue_finish(queue) != 0) {
            (void)cmar_queue_flush(queue->cmar);
            if (sub.last != nullptr)
                (void)cmar_wait_for_events(1, &sub.last);
        }
    }
    // The reference in sub.last passes to the queue. A submission that enqueued nothing keeps the
    // previous last event.
    if (status == 0 && sub.last != nullptr) {
        cmar_event_release(queue->last_event);
        queue->last_event = sub.last;
    } else {
        cmar_event_release(sub.last);
    }
    osup_sem_post(&queue->device->semaphore);
    for (uint32_t i = 0; i < list_count; i++)
        gfx_holder_release(static_cast<gfx_holder *>(lists[i]->holder));
    return status;
}

uint32_t gfx_queue_finish(gfx_queue *queue)
{
    return gfxp_queue_finish(queue);
}

// Gives the caller its own reference, to be released by the caller. A null queue yields a null
// event and status 2.
uint32_t gfx_queue_get_last_event(gfx_queue *queue, cmar_event **out)
{
    *out = queue != nullptr ? queue->last_event : nullptr;
    if (*out == nullptr)
        return 2;
    cmar_event_retain(*out);
    return 0;
}

uint32_t gfx_queue_enqueue_marker(gfx_queue *queue, cmar_event **out)
{
    *out = nullptr;
    uint32_t status = cmar_enqueue_marker(gfxp_queue_cmar(queue), 0, nullptr, nullptr, out);
    if (status != 0)
        return status;
    // Flushed at once so that the marker is sent without waiting for a later submission. If that
    // fails, the event is released and the caller gets null.
    status = cmar_queue_flush(queue->cmar);
    if (status != 0) {
        cmar_event_release(*out);
        *out = nullptr;
    }
    return status;
}

// Runs fn(data) once a marker enqueued now finishes. A null fn succeeds without enqueuing
// anything.
uint32_t gfx_queue_add_host_callback(gfx_queue *queue, void (*fn)(void *data), void *data)
{
    if (fn == nullptr)
        return 0;
    cmar_callback_list *callbacks = cmar_callback_list_get(gfxp_ctx(queue));
    if (callbacks == nullptr)
        return 2;
    auto *record = static_cast<gfxp_host_callback *>(gfxp_heap_alloc(queue, sizeof(gfxp_host_callback)));
    if (record == nullptr) {
        cmar_callback_list_release(callbacks);
        return 2;
    }
    *record = {fn, data};
    uint32_t status = cmar_callback_list_add(callbacks, 2, gfxp_host_callback_run, record);
    cmar_event *event = nullptr;
    if (status == 0)
        status = cmar_enqueue_marker(gfxp_queue_cmar(queue), 0, nullptr, callbacks, &event);
    cmar_callback_list_release(callbacks);
    if (status != 0) {
        // No marker was enqueued to run the callback, so the record is freed here. Past this point
        // it belongs to the callback, which may already have freed it, even if the flush below
        // fails.
        cmem_heap_free(record);
        return status;
    }
    cmar_event_release(event);
    return cmar_queue_flush(queue->cmar);
}
