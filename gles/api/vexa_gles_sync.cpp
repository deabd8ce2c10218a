// Sync objects over command-runtime events: creation from the in-flight
// events, completion, client and server waits, the context's and the share
// group's sync modules.

#include "gles/api/vexa_gles_sync.h"

#include <errno.h>
#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "deps/vexa_cdeps.h"
#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "memory/vexa_cmem_registry.h"

namespace {

const uint64_t glesp_sync_slab_flags = CMEM_CHANNEL_FLAGS(23);

glesp_sync_fault_fn glesp_sync_fault;

// Asks the test hook whether the named step should fail. Without a hook the answer is 0 and the
// step runs normally; a nonzero answer is used as the step's status or makes an allocation count
// as failed.
uint32_t glesp_fault(const char *step)
{
    glesp_sync_fault_fn hook = __atomic_load_n(&glesp_sync_fault, __ATOMIC_ACQUIRE);
    return hook != nullptr ? hook(step) : 0;
}

// sem_wait, again when a signal interrupts it.
void glesp_sem_take(sem_t *sem)
{
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
}

cmar_event **glesp_inflight(gles_context *ctx)
{
    return static_cast<cmar_event **>(ctx->inflight_events.data);
}

// A status of 0 means completed and a negative one means ended with an error; both count as done,
// since neither will change by waiting.
bool glesp_event_done(cmar_event *event)
{
    return cmar_event_get_status(event) <= 0;
}

// Runs when the last reference goes, which can be after the context's own: every sync holds one
// too.
void glesp_fence_record_destroy(gles_fence_record *record)
{
    if (record->server_wait_event != nullptr)
        cmar_event_release(record->server_wait_event);
    sem_destroy(&record->idle);
    cmem_heap_free(record);
}

void glesp_fence_record_retain(gles_fence_record *record)
{
    // A relaxed increment is enough, as the caller already holds a reference that keeps the record
    // alive.
    __atomic_fetch_add(&record->refcount, 1u, __ATOMIC_RELAXED);
}

void glesp_fence_record_release(gles_fence_record *record)
{
    // Null is accepted. The acquire-release decrement lets the thread that destroys the record see
    // what the others wrote before they dropped their references.
    if (record != nullptr && __atomic_sub_fetch(&record->refcount, 1u, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        record->destroy(record);
    }
}

// Counts a sync whose event has not signalled. The first one takes the idle semaphore, so the
// semaphore is available exactly while nothing is pending; further syncs only raise the count.
void glesp_pending_add(gles_fence_record *record)
{
    if (__atomic_fetch_add(&record->pending, 1u, __ATOMIC_ACQ_REL) == 0)
        glesp_sem_take(&record->idle);
}

void glesp_pending_drop(gles_fence_record *record)
{
    // The last pending sync posts the semaphore its first one took, which wakes
    // gles_context_wait_all_fences.
    if (__atomic_sub_fetch(&record->pending, 1u, __ATOMIC_ACQ_REL) == 0)
        sem_post(&record->idle);
}

void glesp_sync_pool_destroy(gles_sync_pool *pool)
{
    cmem_slab_term(&pool->slab);
    cmem_heap_free(pool);
}

void glesp_sync_pool_retain(gles_sync_pool *pool)
{
    __atomic_fetch_add(&pool->refcount, 1u, __ATOMIC_RELAXED);
}

void glesp_sync_pool_release(gles_sync_pool *pool)
{
    if (pool != nullptr && __atomic_sub_fetch(&pool->refcount, 1u, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        pool->destroy(pool);
    }
}

// Completion of the sync's event, on the command runtime's backend thread
// (or at once when the event had already completed).
void glesp_sync_on_signal(void *event, int32_t status, void *data)
{
    (void)event;
    (void)status;
    auto *sync = static_cast<gles_sync *>(data);
    // The record is read out before the sync is released. The flag is stored before the pending
    // count drops, so a thread woken by the semaphore finds the sync signalled. Releasing comes
    // last, because the sync's reference keeps the record alive until then.
    gles_fence_record *record = sync->fence_record;
    __atomic_store_n(&sync->signalled, 1, __ATOMIC_RELEASE);
    glesp_pending_drop(record);
    gles_sync_release(sync);
}

// The implicit-external condition holds once the covered work runs.
void glesp_sync_on_merge_start(void *event, int32_t status, void *data)
{
    (void)event;
    auto *user = static_cast<cmar_event *>(data);
    // A command that fails before it runs still ends the wait, with its error.
    cmar_event_set_status(user, status < 0 ? status : 0);
    cmar_event_release(user);
}

// A GL-executor command waiting on `count` events, flushed at once.
uint32_t glesp_enqueue_wait(gles_context *ctx, uint32_t count, cmar_event *const *events, cmar_callback_list *callbacks,
                            cmar_event **out)
{
    cmar_executor *executor = cctx_get_gl_executor(ctx->device_context);
    uint32_t status =
        cmar_enqueue_work_with_wait_list(ctx->sync_queue, executor, count, events, callbacks, out, CMAR_DEP_TYPE_DATA);
    if (status != 0)
        return status;
    // The command is flushed here because the sync queue is separate from the queues the frames
    // use. If the flush fails, the command's event is released and cleared, so the caller receives
    // an event only together with status 0.
    status = cmar_queue_flush(ctx->sync_queue);
    if (status != 0) {
        cmar_event_release(*out);
        *out = nullptr;
    }
    return status;
}

uint32_t glesp_sync_merge_events(gles_context *ctx, uint32_t kind, cmar_event **out)
{
    auto count = static_cast<uint32_t>(ctx->inflight_events.count);
    // For a fence, the event of a command waiting on all in-flight events is enough, since it
    // completes after them. The other kind needs an event that completes when that command starts,
    // hence the user event and the callback below.
    if (kind == GLES_SYNC_KIND_FENCE)
        return glesp_enqueue_wait(ctx, count, glesp_inflight(ctx), nullptr, out);

    cmar_event *user = cmar_user_event_create(ctx->device_context);
    if (user == nullptr)
        return 2;
    cmar_callback_list *callbacks = cmar_callback_list_get(ctx->device_context);
    if (callbacks == nullptr) {
        cmar_event_release(user);
        return 2;
    }
    // The callback's reference on the user event.
    cmar_event_retain(user);
    uint32_t status = cmar_callback_list_add(callbacks, 1, glesp_sync_on_merge_start, user);
    cmar_event *command = nullptr;
    if (status == 0)
        status = glesp_enqueue_wait(ctx, count, glesp_inflight(ctx), callbacks, &command);
    cmar_callback_list_release(callbacks);
    if (status != 0) {
        cmar_event_release(user);
        cmar_event_release(user);
        return status;
    }
    // The command's own event is not needed further: the callback completes the user event, whose
    // creation reference goes to the caller.
    cmar_event_release(command);
    *out = user;
    return 0;
}

// Finds one event that stands for all work in flight and returns it retained, adding a merge
// command only when no existing event will do.
uint32_t glesp_choose_event(gles_context *ctx, uint32_t kind, cmar_event **out)
{
    uint64_t count = ctx->inflight_events.count;
    cmar_event *only = count == 1 ? glesp_inflight(ctx)[0] : nullptr;
    // With nothing in flight the context's user event is used; if there is none, the merge path is
    // taken with an empty wait list.
    if (count == 0)
        only = ctx->user_event;
    // A single in-flight event serves a fence directly. For the other kind it serves only if
    // already done, because that kind waits for the work to start, not to finish.
    if (only != nullptr && (count == 0 || kind == GLES_SYNC_KIND_FENCE || glesp_event_done(only))) {
        cmar_event_retain(only);
        *out = only;
        return 0;
    }
    return glesp_sync_merge_events(ctx, kind, out);
}

void glesp_release_inflight(gles_context *ctx)
{
    cmar_event **events = glesp_inflight(ctx);
    for (uint64_t i = ctx->inflight_events.count; i-- > 0;)
        cmar_event_release(events[i]);
    // The array keeps its storage; only the references and the count go, so later additions can
    // reuse the space.
    ctx->inflight_events.count = 0;
}

void glesp_sync_release_entry(gles_shared_object *object, void *data)
{
    (void)data;
    gles_sync_release(reinterpret_cast<gles_sync *>(object));
}

} // namespace

void glesp_sync_set_fault_hook(glesp_sync_fault_fn hook)
{
    // Pairs with the acquire load in glesp_fault, so a thread that sees the new hook also sees
    // what was set up before it.
    __atomic_store_n(&glesp_sync_fault, hook, __ATOMIC_RELEASE);
}

// Adds an event to the set the next sync has to cover. Finished events and duplicates return 0
// without being stored, and finished entries met during the search are dropped.
uint32_t gles_context_add_inflight_event(gles_context *ctx, cmar_event *event)
{
    if (glesp_event_done(event))
        return 0;
    cmar_event **events = glesp_inflight(ctx);
    uint64_t i = 0;
    while (i < ctx->inflight_events.count) {
        if (events[i] == event)
            return 0;
        if (glesp_event_done(events[i])) {
            cmar_event_release(events[i]);
            // The last entry fills the gap and the index stays, since the moved entry has not been
            // looked at. With A done in {A, B, C}, the array becomes {C, B} and C is checked next.
            // The order of entries therefore carries no meaning.
            events[i] = events[--ctx->inflight_events.count];
            continue;
        }
        i++;
    }
    uint64_t needed = ctx->inflight_events.count + 1;
    uint32_t status = glesp_fault("inflight_grow");
    if (status == 0)
        status = cmem_array_grow(&ctx->inflight_events, sizeof(cmar_event *), needed, GLES_SYNC_INFLIGHT_GROWTH);
    if (status != 0)
        return status;
    // The reference is taken once there is room, so a failed growth leaves nothing to undo. The
    // array is fetched again because growing may have moved it.
    cmar_event_retain(event);
    glesp_inflight(ctx)[ctx->inflight_events.count++] = event;
    return 0;
}

gles_sync *gles_sync_create(gles_context *ctx, uint32_t kind, uint8_t flush_flag)
{
    gles_sync_pool *pool = ctx->share_group->sync_pool;
    auto *sync = glesp_fault("sync_alloc") == 0 ? static_cast<gles_sync *>(cmem_slab_alloc(&pool->slab)) : nullptr;
    if (sync == nullptr)
        return nullptr;
    memset(sync, 0, sizeof(*sync));
    sync->destroy = gles_sync_destroy;
    // One reference is the caller's, the other belongs to the completion callback, which drops it
    // in glesp_sync_on_signal.
    sync->refcount = 2;
    sync->object_type = 0;
    sync->kind = kind;
    sync->fence_record = ctx->fence_record;
    glesp_fence_record_retain(sync->fence_record);
    sync->pool = pool;
    glesp_sync_pool_retain(pool);

    // The flag is only ever raised here; it stays set until gles_context_clear_sync_flush_all.
    if (gles_fb_sync_needs_flush_all(ctx))
        ctx->sync_flush_all = 1;
    gles_fence_record *record = ctx->fence_record;
    uint32_t status = 0;
    // An outstanding server wait joins the in-flight events, so the new sync cannot signal before
    // it.
    if (record->server_wait_event != nullptr)
        status = gles_context_add_inflight_event(ctx, record->server_wait_event);
    // The flush comes before the event is chosen, so that events it adds to the in-flight set are
    // covered as well.
    if (status == 0)
        status = gles_fb_flush_bound_framebuffers(ctx, 1, flush_flag, 0);
    if (status == 0)
        status = glesp_choose_event(ctx, kind, &sync->event);
    bool pending = false;
    if (status == 0) {
        // The sync is counted before the callback is registered, because the callback can run at
        // once and would otherwise drop a count that was never added.
        glesp_pending_add(record);
        pending = true;
        status = glesp_fault("sync_callback");
        if (status == 0)
            status = cmar_event_add_callback(sync->event, glesp_sync_on_signal, sync, 0);
    }
    if (status != 0) {
        if (pending)
            glesp_pending_drop(record);
        // The callback was not registered, so its reference has to be dropped here along with the
        // caller's.
        gles_sync_release(sync);
        gles_sync_release(sync);
        return nullptr;
    }
    // The sync's event now stands for everything that was in flight, so the single entries can go.
    glesp_release_inflight(ctx);
    // The next sync covers this event again when nothing is submitted meanwhile.
    if (gles_context_add_inflight_event(ctx, sync->event) != 0) {
        // The callback is registered by now and will drop its own reference, so only the caller's
        // is released.
        gles_sync_release(sync);
        return nullptr;
    }
    return sync;
}

void gles_sync_retain(gles_sync *sync)
{
    __atomic_fetch_add(&sync->refcount, 1u, __ATOMIC_RELAXED);
}

void gles_sync_release(gles_sync *sync)
{
    if (sync != nullptr && __atomic_sub_fetch(&sync->refcount, 1u, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        sync->destroy(sync);
    }
}

void gles_sync_destroy(gles_sync *sync)
{
    if (sync->event != nullptr)
        cmar_event_release(sync->event);
    cmem_heap_free(sync->label);
    // Record and pool are read out before the sync's memory goes back to the slab. The pool comes
    // last: it owns that slab, and this may be its final reference.
    gles_fence_record *record = sync->fence_record;
    gles_sync_pool *pool = sync->pool;
    cmem_slab_free(sync);
    glesp_fence_record_release(record);
    glesp_sync_pool_release(pool);
}

cmar_event *gles_sync_get_event(gles_sync *sync)
{
    return sync->event;
}

bool gles_sync_is_signaled(gles_sync *sync)
{
    return __atomic_load_n(&sync->signalled, __ATOMIC_ACQUIRE) != 0;
}

uint32_t gles_sync_client_wait(gles_context *ctx, gles_sync *sync, uint8_t forever, uint64_t timeout_ns,
                               uint8_t flush_first, uint8_t flush_flag)
{
    // This check comes before the flush, so a sync that has already signalled costs no submission.
    if (gles_sync_is_signaled(sync))
        return GLES_SYNC_ALREADY_SIGNALED;
    // The flush needs a context; with a null one the wait goes ahead on what has been submitted so
    // far.
    if (ctx != nullptr && flush_first != 0 && gles_fb_flush_bound_framebuffers(ctx, 1, flush_flag, 0) != 0)
        return GLES_SYNC_WAIT_FAILED;
    if (forever != 0) {
        if (cmar_wait_for_events(1, &sync->event) < 0)
            return GLES_SYNC_WAIT_FAILED;
        return gles_sync_is_signaled(sync) ? GLES_SYNC_CONDITION_SATISFIED : GLES_SYNC_WAIT_FAILED;
    }
    // A zero timeout is a poll: having found the sync unsignalled above, the call returns without
    // waiting.
    if (timeout_ns == 0)
        return GLES_SYNC_TIMEOUT_EXPIRED;
    if (timeout_ns > GLES_SYNC_MAX_TIMEOUT_NS)
        timeout_ns = GLES_SYNC_MAX_TIMEOUT_NS;
    int32_t status = 0;
    // The return value tells whether the wait ran out of time, while the event's own result
    // arrives in status, so work that ended in an error is reported as a failed wait and not as a
    // timeout.
    if (cmar_event_timed_wait(sync->event, &status, timeout_ns) != 0)
        return GLES_SYNC_TIMEOUT_EXPIRED;
    if (status != 0)
        return GLES_SYNC_WAIT_FAILED;
    return gles_sync_is_signaled(sync) ? GLES_SYNC_CONDITION_SATISFIED : GLES_SYNC_WAIT_FAILED;
}

uint32_t gles_sync_server_wait(gles_context *ctx, gles_sync *sync, uint8_t flush_flag)
{
    if (gles_sync_is_signaled(sync))
        return 0;
    // If the flush fails, no wait is installed and an earlier one stays in force.
    uint32_t status = gles_fb_flush_bound_framebuffers(ctx, 1, flush_flag, 0);
    return status != 0 ? status : gles_sync_install_server_wait(ctx, sync->event);
}

uint32_t gles_sync_install_server_wait(gles_context *ctx, cmar_event *event)
{
    if (glesp_event_done(event))
        return 0;
    gles_fence_record *record = ctx->fence_record;
    // The new command waits on the event and on the previous wait, so one event stands for all
    // server waits so far. Waiting on A and then B gives W1 after A, and W2 after B and W1.
    cmar_event *waits[2] = {event, record->server_wait_event};
    uint32_t count = record->server_wait_event != nullptr ? 2 : 1;
    cmar_event *command = nullptr;
    uint32_t status = glesp_enqueue_wait(ctx, count, waits, nullptr, &command);
    if (status != 0)
        return status;
    // The previous wait is released only after the new command exists, so on failure the record
    // still holds it. The new event's reference passes to the record.
    if (record->server_wait_event != nullptr)
        cmar_event_release(record->server_wait_event);
    record->server_wait_event = command;
    return 0;
}

uint32_t gles_sync_add_wait_dependency(gles_context *ctx, cdeps_tracker *tracker)
{
    gles_fence_record *record = ctx->fence_record;
    cmar_event *event = record->server_wait_event;
    if (event == nullptr)
        return 0;
    // A finished wait is dropped here, so later calls return at the null test and no resource is
    // given a needless dependency.
    if (glesp_event_done(event)) {
        cmar_event_release(event);
        record->server_wait_event = nullptr;
        return 0;
    }
    // Work that writes the resource from now on waits for the server wait.
    if (tracker->state == CDEPS_STATE_RENEW)
        cdeps_tracker_set_state(tracker, CDEPS_STATE_RENEWED);
    return cdeps_tracker_add_write(tracker, event, nullptr);
}

uint32_t gles_context_wait_all_fences(gles_context *ctx)
{
    gles_fence_record *record = ctx->fence_record;
    // Taking the semaphore blocks until no sync is pending. It is posted back at once, since the
    // next first pending sync has to find it available.
    glesp_sem_take(&record->idle);
    sem_post(&record->idle);
    if (record->server_wait_event != nullptr && cmar_wait_for_events(1, &record->server_wait_event) < 0)
        return 3;
    return 0;
}

uint8_t gles_context_get_sync_flush_all(const gles_context *ctx)
{
    return ctx->sync_flush_all;
}

void gles_context_clear_sync_flush_all(gles_context *ctx)
{
    ctx->sync_flush_all = 0;
}

gles_sync *gles_sync_lookup(gles_context *ctx, uintptr_t handle)
{
    // Names have 32 bits. Without the upper limit the cast below would cut a larger handle down to
    // some other name: 0x100000001 would find sync 1.
    if (handle == 0 || handle > 0xFFFFFFFFu)
        return nullptr;
    return static_cast<gles_sync *>(gles_namespace_get_object(&ctx->share_group->syncs, static_cast<uint32_t>(handle)));
}

// Sets up the queue, the in-flight array and the fence record in that order. A failure undoes the
// earlier steps, so the context is left with either all three or no queue.
uint32_t gles_sync_context_init(gles_context *ctx)
{
    ctx->sync_queue =
        glesp_fault("sync_queue") == 0 ? cmar_queue_create(ctx->device_context, 1, ctx->device_context) : nullptr;
    if (ctx->sync_queue == nullptr)
        return 2;
    cmar_queue_set_priority(ctx->sync_queue, ctx->queue_priority);
    uint32_t status = glesp_fault("inflight_init");
    if (status == 0)
        status = cmem_array_init(&ctx->inflight_events, ctx->heap, sizeof(cmar_event *), GLES_SYNC_INFLIGHT_CAPACITY);
    if (status != 0) {
        cmar_queue_release(ctx->sync_queue);
        ctx->sync_queue = nullptr;
        return status;
    }
    auto *record = glesp_fault("fence_record") == 0
                       ? static_cast<gles_fence_record *>(cmem_heap_alloc(ctx->heap, sizeof(gles_fence_record)))
                       : nullptr;
    status = record == nullptr ? 2 : 0;
    if (record != nullptr) {
        memset(record, 0, sizeof(*record));
        __atomic_store_n(&record->pending, 0u, __ATOMIC_RELEASE);
        // The semaphore starts at 1 because nothing is pending yet, which lets a wait for all
        // fences pass straight through.
        if (glesp_fault("fence_semaphore") != 0 || sem_init(&record->idle, 0, 1) != 0) {
            cmem_heap_free(record);
            status = 3;
        }
    }
    if (status != 0) {
        cmem_array_term(&ctx->inflight_events);
        cmar_queue_release(ctx->sync_queue);
        ctx->sync_queue = nullptr;
        return status;
    }
    record->refcount = 1;
    record->destroy = glesp_fence_record_destroy;
    ctx->fence_record = record;
    ctx->sync_flush_all = 0;
    return 0;
}

// Expects a context whose initialisation succeeded, as the fence record is used without a null
// test.
void gles_sync_context_term(gles_context *ctx)
{
    glesp_release_inflight(ctx);
    cmem_array_term(&ctx->inflight_events);
    gles_fence_record *record = ctx->fence_record;
    // The outstanding server wait runs on the sync queue, so it is waited for before the queue is
    // released. Its result no longer matters.
    if (record->server_wait_event != nullptr)
        (void)cmar_wait_for_events(1, &record->server_wait_event);
    // Syncs of the share group may still hold the record; it is then freed with the last of them.
    glesp_fence_record_release(record);
    ctx->fence_record = nullptr;
    cmar_queue_release(ctx->sync_queue);
    ctx->sync_queue = nullptr;
}

uint32_t gles_sync_share_group_init(gles_context *ctx, gles_share_group *group)
{
    uint32_t status = gles_namespace_init(ctx, &group->syncs);
    if (status != 0)
        return status;
    auto *pool = glesp_fault("sync_pool") == 0
                     ? static_cast<gles_sync_pool *>(cmem_heap_alloc(ctx->heap, sizeof(gles_sync_pool)))
                     : nullptr;
    if (pool == nullptr) {
        gles_namespace_term(&group->syncs);
        return 2;
    }
    memset(pool, 0, sizeof(*pool));
    status = glesp_fault("sync_slab");
    if (status == 0)
        status = cmem_slab_init(&pool->slab, ctx->device_context, sizeof(gles_sync), glesp_sync_slab_flags);
    if (status != 0) {
        cmem_heap_free(pool);
        gles_namespace_term(&group->syncs);
        return status;
    }
    // This reference is the share group's; every sync adds its own in gles_sync_create.
    pool->refcount = 1;
    pool->destroy = glesp_sync_pool_destroy;
    group->sync_pool = pool;
    return 0;
}

void gles_sync_share_group_term(gles_share_group *group)
{
    // Dropping the group's pool reference first is fine, since each remaining sync holds one. The
    // slab goes away with the last sync, which may be after the group is gone.
    glesp_sync_pool_release(group->sync_pool);
    group->sync_pool = nullptr;
    gles_namespace_for_each_object(&group->syncs, glesp_sync_release_entry, nullptr);
    gles_namespace_term(&group->syncs);
}
