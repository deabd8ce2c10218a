// The CMAR module: staged set-up of the context and its undo.

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

#include "cdbg/src/vexa_cdbg.h"
#include "cinstr/src/vexa_cinstr.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

// Builds the context as a table of numbered stages and takes it down by running the same table
// backwards. Initialisation stops at the first stage that fails and hands the teardown the step to
// undo from, together with the number of worker threads that are running. Full termination first
// stops the backend thread, then destroys the executors, then undoes the stages. The order of the
// table carries the dependencies: later stages allocate from the heap and pools of earlier ones,
// and the threads start last, once what they share exists.
cmarp_seams cmarp_seams_current = {osup_get_number_of_cpu_cores, pthread_setschedparam, nullptr, nullptr, nullptr};

namespace {

// The event-operation pool serves event-job and soft-job requests.
constexpr uint32_t cmarpp_event_operation_size = sizeof(cmar_event_job_request) > sizeof(cmar_soft_job_request)
                                                     ? sizeof(cmar_event_job_request)
                                                     : sizeof(cmar_soft_job_request);

// Holds the context whose backend loop runs on this thread. It is thread-local, so reading it
// needs no lock, and it stays null on a thread that was not marked.
thread_local const cmar_context *cmarpp_backend_of;

// Asks the optional stage_fault hook whether this step should fail. Callers test it before they
// acquire the resource, so a forced failure leaves as little behind as a real one. The index tells
// apart several items in one step, such as the workers.
bool cmarpp_fault(uint32_t step, uint32_t index)
{
    uint32_t (*hook)(uint32_t, uint32_t) = cmarp_seams_current.stage_fault;
    return hook != nullptr && hook(step, index) != 0;
}

bool cmarpp_mutex(pthread_mutex_t *mutex, uint32_t step)
{
    // The fault test comes first, so a forced failure leaves the mutex uninitialised, which is
    // right because the failed step's own undo does not run.
    return !cmarpp_fault(step, 0) && pthread_mutex_init(mutex, nullptr) == 0;
}

// Creates a counter descriptor starting at zero. It is non-blocking, so reading it while the
// counter is zero fails with EAGAIN instead of stalling the reader, and it is closed across exec.
// On failure the field holds -1.
bool cmarpp_eventfd(int *fd, uint32_t step)
{
    *fd = -1;
    if (cmarpp_fault(step, 0))
        return false;
    *fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return *fd >= 0;
}

// A failed close is treated as fatal: the message, with errno filled into its text, is printed and
// the process is aborted.
void cmarpp_close_eventfd(int fd, const char *text, const char *location)
{
    if (close(fd) != 0) {
        cdbg_print(2, "ERROR", "CMAR", location, "cmarp_context_term", text, errno);
        cdbg_abort();
    }
}

bool cmarpp_slab(cctx_device_context *ctx, cmarp_slab *slab, uint32_t size, uint32_t channel, uint32_t step)
{
    return !cmarpp_fault(step, 0) && cmarp_slab_init(slab, ctx, size, CCTX_MEM_CHANNEL_FLAGS(channel)) == 0;
}

// Returns the free messages to the slab and zeroes both counts. It serves a half-filled pool as
// well as a full one, since it goes by the list and not by a count.
void cmarpp_fill_message_pool_undo(cmar_context *cm)
{
    while (cm->free_messages.head != nullptr)
        cmarp_slab_free(&cm->message_pool, cutils_list_pop_front(&cm->free_messages));
    cm->free_message_count = 0;
    cm->total_message_count = 0;
}

bool cmarpp_fill_message_pool(cmar_context *cm)
{
    cm->free_messages = cutils_list{nullptr, nullptr};
    cm->free_message_count = 0;
    cm->total_message_count = 0;
    for (uint32_t i = 0; i < CMARP_MESSAGE_POOL_BASE; i++) {
        auto *message = static_cast<cmar_message *>(cmarp_slab_alloc(&cm->message_pool));
        // A partly filled pool is emptied here because the undo engine does not undo the step that
        // failed. The total is set only after the whole batch succeeded.
        if (message == nullptr) {
            cmarpp_fill_message_pool_undo(cm);
            return false;
        }
        cutils_list_push_front(&cm->free_messages, &message->node);
        cm->free_message_count++;
    }
    cm->total_message_count = CMARP_MESSAGE_POOL_BASE;
    return true;
}

// Messages nobody handled any more (after the termination notice) go back
// to the pool, so that its undo frees them.
void cmarpp_drain_unhandled(cctx_device_context *ctx, cutils_list *list)
{
    while (list->head != nullptr) {
        auto *message = reinterpret_cast<cmar_message *>(cutils_list_pop_front(list));
        cmarp_message_release(ctx, message);
    }
}

// Empties a chain of recycled lists that are linked through next_free. The head moves on before
// the record is freed, as the link lives inside that record, and the entries array is released
// before the record that points to it.
template <typename List> void cmarpp_free_lists(List **head, cmarp_slab *pool)
{
    while (*head != nullptr) {
        List *list = *head;
        *head = list->next_free;
        cmarp_array_term(&list->entries);
        cmarp_slab_free(pool, list);
    }
}

// Step 31; on failure the step and started count for the undo engine.
bool cmarpp_start_workers(cmar_context *cm, uint32_t *fail_step, uint32_t *started)
{
    cmar_worker_pool *pool = cm->workers;
    // One bit per worker, set while that worker is free: 4 workers give (1 << 4) - 1 = 0xf. A
    // count of 32 takes the other branch, because shifting a 32-bit value by 32 is undefined.
    pool->free_mask = pool->count >= 32 ? 0xffffffffu : (1u << pool->count) - 1u;
    for (uint32_t i = 0; i < pool->count; i++) {
        cmar_worker *worker = &pool->workers[i];
        // The record is cleared and given its pool and index before the thread is created, since
        // the thread receives this record as its argument and may run at once.
        memset(worker, 0, sizeof *worker);
        worker->pool = pool;
        worker->index = i;
        // The timeline numbers the utility threads from 3.
        if (cinstr_tl_objects_selected())
            (void)cinstr_tl_lpu_created(true, true, true, worker, pool->ctx, i + 3);
        bool ok = !cmarpp_fault(31, i) && sem_init(&worker->semaphore, 0, 0) == 0;
        // If the thread cannot be created, the semaphore made just before is destroyed here; the
        // undo covers only workers counted as started, and this one is not.
        if (ok && osup_thread_create(&worker->thread, cmarp_worker_thread, worker) != 0) {
            sem_destroy(&worker->semaphore);
            ok = false;
        }
        // If the first worker fails there is nothing to stop, so the undo begins below step 31. If
        // worker 2 fails, workers 0 and 1 are running: reporting step 32 makes the undo include
        // step 31, and started = 2 limits it to those two.
        if (!ok) {
            *fail_step = i == 0 ? 31 : 32;
            *started = i;
            return false;
        }
    }
    return true;
}

// The context's set-up, one stage per step: a stage sets its part up, or
// fails having left nothing of it behind; its undo takes it down again.
// Set-up runs the stages in order, and a failure or the termination undoes
// the completed ones in reverse (cmarp_context_term).
struct cmarpp_progress {
    // The step being set up or undone. Handlers shared by several table entries use it to find
    // their pool, so both engines set it before each call.
    uint32_t step;
    // How many workers run; the stages below this one are undone on failure.
    uint32_t started_workers;
    // Exclusive upper bound of the undo: the stage with this number is left alone and the ones
    // below it are undone. It defaults to the failing step, and only the worker stage raises it.
    uint32_t undo_from;
};

// Both functions get the same progress record. set_up may write to it, while undo only reads the
// step and the worker count.
struct cmarpp_stage {
    bool (*set_up)(cctx_device_context *ctx, cmar_context *cm, cmarpp_progress *progress);
    void (*undo)(cctx_device_context *ctx, cmar_context *cm, const cmarpp_progress *progress);
};

// The slab pools of steps 2 to 10, 18, 19 and 20: their records and channels.
struct cmarpp_pool_desc {
    // A pointer to member, so that one static table serves any context; it is combined with the
    // context through cm->*.
    cmarp_slab cmar_context::*pool;
    uint32_t size;
    uint32_t channel;
};

// Maps a step number to its pool. Steps 2 to 10 index the first table and 18 to 20 the second, so
// step 6 gives first[4] and step 19 gives lists[1]. Other steps have no entry and must not be
// passed. The order of the rows therefore has to match the order of the stage table.
const cmarpp_pool_desc *cmarpp_pool_of(uint32_t step)
{
    static const cmarpp_pool_desc first[] = {
        {&cmar_context::message_pool, sizeof(cmar_message), CMARP_CHANNEL_SIGNAL},
        {&cmar_context::flush_chain_pool, sizeof(cmarp_flush_batch), CMARP_CHANNEL_FLUSH_CHAIN},
        {&cmar_context::event_pool, sizeof(cmar_event), CMARP_CHANNEL_HOST},
        {&cmar_context::command_pool, sizeof(cmar_command), CMARP_CHANNEL_HOST},
        {&cmar_context::event_operation_pool, cmarpp_event_operation_size, CMARP_CHANNEL_HOST},
        {&cmar_context::jit_alloc_pool, sizeof(cmar_jit_request), CMARP_CHANNEL_HOST},
        {&cmar_context::jit_free_pool, sizeof(cmar_jit_request), CMARP_CHANNEL_HOST},
        {&cmar_context::queue_pool, sizeof(cmar_queue), CMARP_CHANNEL_HOST},
        {&cmar_context::callback_record_pool, sizeof(cmarp_callback_record), CMARP_CHANNEL_HOST},
    };
    static const cmarpp_pool_desc lists[] = {
        {&cmar_context::dependency_list_pool, sizeof(cmar_dependency_list), CMARP_CHANNEL_HOST},
        {&cmar_context::callback_list_pool, sizeof(cmar_callback_list), CMARP_CHANNEL_HOST},
        {&cmar_context::metadata_list_pool, sizeof(cmar_metadata_list), CMARP_CHANNEL_METADATA},
    };
    return step >= 18 ? &lists[step - 18] : &first[step - 2];
}

bool cmarpp_pool_set_up(cctx_device_context *ctx, cmar_context *cm, cmarpp_progress *progress)
{
    const cmarpp_pool_desc *d = cmarpp_pool_of(progress->step);
    return cmarpp_slab(ctx, &(cm->*d->pool), d->size, d->channel, progress->step);
}

// The heap is step 1 because the worker pool and the worker records are allocated from it; undone
// last, it outlives both.
bool cmarpp_heap_set_up(cctx_device_context *ctx, cmar_context *cm, cmarpp_progress *progress)
{
    return !cmarpp_fault(progress->step, 0) &&
           cmarp_heap_init(&cm->heap, ctx, 8, CCTX_MEM_CHANNEL_FLAGS(CMARP_CHANNEL_HOST)) == 0;
}

void cmarpp_heap_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    cmarp_heap_term(&cm->heap);
}

bool cmarpp_worker_pool_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    cm->workers = cmarpp_fault(progress->step, 0)
                      ? nullptr
                      : static_cast<cmar_worker_pool *>(cmarp_heap_alloc(&cm->heap, sizeof(cmar_worker_pool)));
    if (cm->workers == nullptr)
        return false;
    // Clearing the pool leaves the worker pointer null and the count zero until the next step
    // fills them in.
    memset(cm->workers, 0, sizeof *cm->workers);
    return true;
}

void cmarpp_worker_pool_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    cmarp_heap_free(cm->workers);
    cm->workers = nullptr;
}

bool cmarpp_worker_records_set_up(cctx_device_context *ctx, cmar_context *cm, cmarpp_progress *progress)
{
    int64_t cores = cmarp_seams_current.cpu_cores();
    // Clamps the core count to 0..CMARP_MAX_WORKERS. A zero or negative answer from cpu_cores
    // becomes 0 and fails the stage, so a context that came up has at least one worker.
    uint32_t count = cores <= 0 ? 0u : cores > CMARP_MAX_WORKERS ? CMARP_MAX_WORKERS : static_cast<uint32_t>(cores);
    if (count == 0 || cmarpp_fault(progress->step, 0))
        return false;
    cm->workers->workers = static_cast<cmar_worker *>(cmarp_heap_alloc(&cm->heap, count * sizeof(cmar_worker)));
    if (cm->workers->workers == nullptr)
        return false;
    cm->workers->count = count;
    // No worker is offered as free yet; the mask is filled in when the threads are started in step
    // 31.
    cm->workers->free_mask = 0;
    cm->workers->ctx = ctx;
    return true;
}

// Has to run before the worker pool's own undo, since it reaches the records through cm->workers,
// which that undo frees and nulls.
void cmarpp_worker_records_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    cmarp_heap_free(cm->workers->workers);
    cm->workers->workers = nullptr;
}

bool cmarpp_handler_mutex_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    return cmarpp_mutex(&cm->handler_mutex, progress->step);
}

void cmarpp_handler_mutex_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    pthread_mutex_destroy(&cm->handler_mutex);
}

bool cmarpp_message_pool_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    // Draws on the message slab from step 2, so the undo hands the messages back before that slab
    // is terminated.
    return !cmarpp_fault(progress->step, 0) && cmarpp_fill_message_pool(cm);
}

void cmarpp_message_pool_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    cmarpp_fill_message_pool_undo(cm);
}

bool cmarpp_message_alloc_mutex_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    return cmarpp_mutex(&cm->message_alloc_mutex, progress->step);
}

void cmarpp_message_alloc_mutex_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    pthread_mutex_destroy(&cm->message_alloc_mutex);
}

bool cmarpp_semaphores_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    // The semaphore starts at CMARP_MESSAGE_POOL_BASE, the number of messages step 14 put on the
    // free list, so tokens and free messages agree from the start.
    if (cmarpp_fault(progress->step, 0) || sem_init(&cm->free_message_sem, 0, CMARP_MESSAGE_POOL_BASE) != 0)
        return false;
    // The stage owns two semaphores, so when the second one fails it must destroy the first
    // itself.
    if (sem_init(&cm->completion_throttle, 0, CMARP_COMPLETION_THROTTLE) != 0) {
        sem_destroy(&cm->free_message_sem);
        return false;
    }
    return true;
}

void cmarpp_semaphores_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    sem_destroy(&cm->completion_throttle);
    sem_destroy(&cm->free_message_sem);
}

bool cmarpp_free_list_mutex_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    return cmarpp_mutex(&cm->free_list_mutex, progress->step);
}

void cmarpp_free_list_mutex_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    pthread_mutex_destroy(&cm->free_list_mutex);
}

bool cmarpp_dependency_lists_set_up(cctx_device_context *ctx, cmar_context *cm, cmarpp_progress *progress)
{
    cm->free_dependency_lists = nullptr;
    return cmarpp_pool_set_up(ctx, cm, progress);
}

// The recycled lists came from this slab, and each owns an entries array, so they are freed one by
// one before the slab is terminated.
void cmarpp_dependency_lists_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    cmarpp_free_lists(&cm->free_dependency_lists, &cm->dependency_list_pool);
    cmarp_slab_term(&cm->dependency_list_pool);
}

bool cmarpp_callback_lists_set_up(cctx_device_context *ctx, cmar_context *cm, cmarpp_progress *progress)
{
    cm->free_callback_lists = nullptr;
    return cmarpp_pool_set_up(ctx, cm, progress);
}

void cmarpp_callback_lists_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    cmarpp_free_lists(&cm->free_callback_lists, &cm->callback_list_pool);
    cmarp_slab_term(&cm->callback_list_pool);
}

bool cmarpp_atoms_mutex_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    return cmarpp_mutex(&cm->atoms.mutex, progress->step);
}

void cmarpp_atoms_mutex_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    pthread_mutex_destroy(&cm->atoms.mutex);
}

bool cmarpp_atom_numbers_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *)
{
    cm->submission_counter = 0;
    // Runs after step 21 has set up the allocator's mutex. The stage acquires nothing, which is
    // why its undo is empty.
    cmarp_atom_allocator_reset(&cm->atoms);
    return true;
}

bool cmarpp_main_mutex_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    return cmarpp_mutex(&cm->main_mutex, progress->step);
}

void cmarpp_main_mutex_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    pthread_mutex_destroy(&cm->main_mutex);
}

bool cmarpp_messages_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    cm->messages = cutils_list{nullptr, nullptr};
    return cmarpp_mutex(&cm->messages_mutex, progress->step);
}

void cmarpp_messages_undo(cctx_device_context *ctx, cmar_context *cm, const cmarpp_progress *)
{
    // Draining works here because the message pool, its allocation mutex and its semaphores come
    // from earlier steps and are still up. The mutex is not taken: the backend thread and the
    // workers are already gone by this stage.
    cmarpp_drain_unhandled(ctx, &cm->messages);
    pthread_mutex_destroy(&cm->messages_mutex);
}

bool cmarpp_message_fd_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    return cmarpp_eventfd(&cm->message_fd, progress->step);
}

void cmarpp_message_fd_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    cmarpp_close_eventfd(cm->message_fd, "Failed to close render list fd for CMAR signal flag (error %d)",
                         "In file: ../cmar/src/vexa_cmar_context  line: 322");
}

bool cmarpp_deferred_messages_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    cm->deferred_messages = cutils_list{nullptr, nullptr};
    return cmarpp_mutex(&cm->deferred_messages_mutex, progress->step);
}

void cmarpp_deferred_messages_undo(cctx_device_context *ctx, cmar_context *cm, const cmarpp_progress *)
{
    cmarpp_drain_unhandled(ctx, &cm->deferred_messages);
    pthread_mutex_destroy(&cm->deferred_messages_mutex);
}

bool cmarpp_retry_fd_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    return cmarpp_eventfd(&cm->retry_fd, progress->step);
}

void cmarpp_retry_fd_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    cmarpp_close_eventfd(cm->retry_fd, "Failed to close fd to wake backend thread (error %d)",
                         "In file: ../cmar/src/vexa_cmar_context  line: 310");
}

bool cmarpp_callback_fd_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    return cmarpp_eventfd(&cm->callback_fd, progress->step);
}

void cmarpp_callback_fd_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    cmarpp_close_eventfd(cm->callback_fd, "Failed to close fd to wake backend thread (error %d)",
                         "In file: ../cmar/src/vexa_cmar_context  line: 302");
}

bool cmarpp_deferred_callbacks_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    cm->deferred_callbacks = cutils_list{nullptr, nullptr};
    return cmarpp_mutex(&cm->deferred_callbacks_mutex, progress->step);
}

void cmarpp_deferred_callbacks_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    pthread_mutex_destroy(&cm->deferred_callbacks_mutex);
}

bool cmarpp_drained_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    if (cmarpp_fault(progress->step, 0) || osup_sync_object_init(&cm->drained) != 0)
        return false;
    // Starts out signalled, because nothing is in flight in a new context and a waiter has nothing
    // to wait for.
    osup_sync_object_set_and_broadcast(&cm->drained);
    return true;
}

void cmarpp_drained_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *)
{
    osup_sync_object_term(&cm->drained);
}

bool cmarpp_workers_set_up(cctx_device_context *, cmar_context *cm, cmarpp_progress *progress)
{
    // On failure the worker stage writes its own undo bound and started count straight into the
    // progress record, replacing the defaults set by the caller.
    if (cmarpp_start_workers(cm, &progress->undo_from, &progress->started_workers)) {
        // Recorded on success too, so that if the backend thread then fails to start, the undo
        // stops every worker.
        progress->started_workers = cm->workers->count;
        return true;
    }
    return false;
}

void cmarpp_workers_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *progress)
{
    // Goes from the last started worker to the first. Each is woken with no job set and joined,
    // and its semaphore is destroyed only after the join, because the thread may use it until it
    // exits.
    for (uint32_t i = progress->started_workers; i-- > 0;) {
        cmar_worker *worker = &cm->workers->workers[i];
        worker->job = nullptr;
        sem_post(&worker->semaphore);
        pthread_join(worker->thread, nullptr);
        sem_destroy(&worker->semaphore);
    }
}

bool cmarpp_backend_set_up(cctx_device_context *ctx, cmar_context *cm, cmarpp_progress *progress)
{
    cm->realtime = 0;
    bool ok =
        !cmarpp_fault(progress->step, 0) && osup_thread_create(&cm->backend_thread, cmarp_backend_thread, ctx) == 0;
    // Remembers whether there is a thread to join; both the termination and cmar_backend_stop
    // check it before sending the notice.
    cm->backend_running = ok ? 1 : 0;
    return ok;
}

void cmarpp_pool_undo(cctx_device_context *, cmar_context *cm, const cmarpp_progress *progress)
{
    // The step in the progress record selects the pool, so this one function undoes every plain
    // pool stage.
    cmarp_slab_term(&(cm->*cmarpp_pool_of(progress->step)->pool));
}

void cmarpp_nothing_undo(cctx_device_context *, cmar_context *, const cmarpp_progress *) {}

// Step k is entry k - 1. The backend thread (32) is stopped by the
// termination notice before any undo.
const cmarpp_stage cmarpp_stages[CMARP_INIT_STEPS] = {
    {cmarpp_heap_set_up, cmarpp_heap_undo},
    {cmarpp_pool_set_up, cmarpp_pool_undo},
    {cmarpp_pool_set_up, cmarpp_pool_undo},
    {cmarpp_pool_set_up, cmarpp_pool_undo},
    {cmarpp_pool_set_up, cmarpp_pool_undo},
    {cmarpp_pool_set_up, cmarpp_pool_undo},
    {cmarpp_pool_set_up, cmarpp_pool_undo},
    {cmarpp_pool_set_up, cmarpp_pool_undo},
    {cmarpp_pool_set_up, cmarpp_pool_undo},
    {cmarpp_pool_set_up, cmarpp_pool_undo},
    {cmarpp_worker_pool_set_up, cmarpp_worker_pool_undo},
    {cmarpp_worker_records_set_up, cmarpp_worker_records_undo},
    {cmarpp_handler_mutex_set_up, cmarpp_handler_mutex_undo},
    {cmarpp_message_pool_set_up, cmarpp_message_pool_undo},
    {cmarpp_message_alloc_mutex_set_up, cmarpp_message_alloc_mutex_undo},
    {cmarpp_semaphores_set_up, cmarpp_semaphores_undo},
    {cmarpp_free_list_mutex_set_up, cmarpp_free_list_mutex_undo},
    {cmarpp_dependency_lists_set_up, cmarpp_dependency_lists_undo},
    {cmarpp_callback_lists_set_up, cmarpp_callback_lists_undo},
    {cmarpp_pool_set_up, cmarpp_pool_undo},
    {cmarpp_atoms_mutex_set_up, cmarpp_atoms_mutex_undo},
    {cmarpp_atom_numbers_set_up, cmarpp_nothing_undo},
    {cmarpp_main_mutex_set_up, cmarpp_main_mutex_undo},
    {cmarpp_messages_set_up, cmarpp_messages_undo},
    {cmarpp_message_fd_set_up, cmarpp_message_fd_undo},
    {cmarpp_deferred_messages_set_up, cmarpp_deferred_messages_undo},
    {cmarpp_retry_fd_set_up, cmarpp_retry_fd_undo},
    {cmarpp_callback_fd_set_up, cmarpp_callback_fd_undo},
    {cmarpp_deferred_callbacks_set_up, cmarpp_deferred_callbacks_undo},
    {cmarpp_drained_set_up, cmarpp_drained_undo},
    {cmarpp_workers_set_up, cmarpp_workers_undo},
    {cmarpp_backend_set_up, cmarpp_nothing_undo},
};

} // namespace

cmar_context *cmarp_get(cctx_device_context *ctx)
{
    return cctx_slot_get<cmar_context>(ctx->cmar);
}

// True only on the thread marked for this particular context, unlike cmar_on_backend_thread, which
// accepts the backend thread of any context.
bool cmarp_on_backend_thread(const cmar_context *cm)
{
    return cmarpp_backend_of == cm;
}

bool cmar_on_backend_thread(void)
{
    return cmarpp_backend_of != nullptr;
}

// Acts on the calling thread alone, so the backend thread has to call it itself.
void cmarp_backend_thread_mark(const cmar_context *cm)
{
    cmarpp_backend_of = cm;
}

bool cmar_module_init(cctx_device_context *ctx)
{
    cmar_context *cm = cmarp_get(ctx);
    // State that has no stage of its own is reset before the first stage runs, so that both the
    // threads started later and an early undo see defined values.
    cm->stopped = 0;
    __atomic_store_n(&cm->in_flight, 0u, __ATOMIC_SEQ_CST);
    memset(&cm->staging, 0, sizeof cm->staging);
    // The staging arrays begin as the storage embedded in the context. The pointers are set after
    // the memset, which would otherwise wipe them.
    cm->staging.atoms = cm->staging.atom_storage;
    cm->staging.works = cm->staging.work_storage;
    cm->staging.atom_capacity = CMARP_STAGING_ATOMS;
    cm->staging.work_capacity = CMARP_STAGING_ATOMS;
    memset(cm->handlers, 0, sizeof cm->handlers);
    // Must be null before a stage can fail, because the termination walks this list whatever step
    // it starts from.
    cm->executors = nullptr;

    cmarpp_progress progress = {};
    for (uint32_t step = 1; step <= CMARP_INIT_STEPS; step++) {
        progress.step = step;
        // A failed stage has cleaned up after itself, so the undo starts just below it: a failure
        // at step 5 undoes 4, 3, 2 and 1.
        progress.undo_from = step;
        if (!cmarpp_stages[step - 1].set_up(ctx, cm, &progress)) {
            cmarp_context_term(ctx, progress.undo_from, progress.started_workers);
            return false;
        }
    }
    return true;
}

// `step` is the first stage not to undo. Passing CMARP_INIT_STEPS + 1 means the set-up completed,
// and only then is the backend thread stopped here. `started_workers` tells the worker stage how
// many threads to join.
void cmarp_context_term(cctx_device_context *ctx, uint32_t step, uint32_t started_workers)
{
    cmar_context *cm = cmarp_get(ctx);
    uint32_t s = step;
    // The backend thread runs the executors: it stops before they go.
    if (s > CMARP_INIT_STEPS) {
        if (cmarp_seams_current.undo_trace != nullptr)
            cmarp_seams_current.undo_trace(CMARP_INIT_STEPS);
        // Skipped when cmar_backend_stop has already stopped and joined the thread; a second
        // notice would have no reader, and a thread may be joined only once.
        if (cm->stopped == 0 && cm->backend_running != 0) {
            uint64_t payload[6] = {};
            (void)cmarp_message_send_blocking(ctx, CMAR_MESSAGE_TERMINATE, payload, 1);
            pthread_join(cm->backend_thread, nullptr);
        }
        cm->backend_running = 0;
        s = CMARP_INIT_STEPS;
    }
    // Each executor is unlinked before it is destroyed, since its next pointer goes with it. The
    // stages are all still in place here, so a terminate callback can rely on the heap and pools.
    while (cm->executors != nullptr) {
        cmar_executor *executor = cm->executors;
        cm->executors = executor->next;
        cmarp_executor_destroy(executor);
    }
    cmarpp_progress progress = {0, started_workers, 0};
    // The decrement happens in the test, so the body sees step - 1 down to 1: from 32 it undoes 31
    // to 1, and from 1 it undoes nothing.
    while (s-- > 1) {
        if (cmarp_seams_current.undo_trace != nullptr)
            cmarp_seams_current.undo_trace(s);
        progress.step = s;
        cmarpp_stages[s - 1].undo(ctx, cm, &progress);
    }
}

void cmar_module_term(cctx_device_context *ctx)
{
    cmar_context *cm = cmarp_get(ctx);
    // The worker count is read before the call, as the undo frees the pool that holds it.
    cmarp_context_term(ctx, CMARP_INIT_STEPS + 1, cm->workers != nullptr ? cm->workers->count : 0);
    // The executor list held the GL executor.
    ctx->gl_executor = nullptr;
}

// Stops the backend thread ahead of the full termination and leaves the rest of the context
// standing. A repeated call, or one without a running backend, returns at once.
void cmar_backend_stop(cctx_device_context *ctx)
{
    cmar_context *cm = cmarp_get(ctx);
    if (cm->stopped != 0 || cm->backend_running == 0)
        return;
    // Set before the notice goes out, and it stays set, so that cmarp_context_term later skips its
    // own notice and join.
    cm->stopped = 1;
    uint64_t payload[6] = {};
    (void)cmarp_message_send_blocking(ctx, CMAR_MESSAGE_TERMINATE, payload, 1);
    pthread_join(cm->backend_thread, nullptr);
}
