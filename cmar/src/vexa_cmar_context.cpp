// The CMAR module: staged set-up of the context and its undo.

#include <sys/eventfd.h>
#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "cdbg/src/vexa_cdbg.h"
#include "cinstr/src/vexa_cinstr.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

cmarp_seams cmarp_seams_current = {osup_get_number_of_cpu_cores, pthread_setschedparam, nullptr, nullptr, nullptr};

namespace {

// The event-operation pool serves event-job and soft-job requests.
constexpr uint32_t cmarpp_event_operation_size = sizeof(cmar_event_job_request) > sizeof(cmar_soft_job_request)
                                                     ? sizeof(cmar_event_job_request)
                                                     : sizeof(cmar_soft_job_request);

thread_local const cmar_context *cmarpp_backend_of;

bool cmarpp_fault(uint32_t step, uint32_t index)
{
    uint32_t (*hook)(uint32_t, uint32_t) = cmarp_seams_current.stage_fault;
    return hook != nullptr && hook(step, index) != 0;
}

bool cmarpp_mutex(pthread_mutex_t *mutex, uint32_t step)
{
    return !cmarpp_fault(step, 0) && pthread_mutex_init(mutex, nullptr) == 0;
}

bool cmarpp_eventfd(int *fd, uint32_t step)
{
    *fd = -1;
    if (cmarpp_fault(step, 0))
        return false;
    *fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return *fd >= 0;
}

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

cmarp_slab *cmarpp_pool_of_step(cmar_context *cm, uint32_t step)
{
    cmarp_slab *pools[] = {&cm->message_pool,    &cm->flush_chain_pool,     &cm->event_pool,
                           &cm->command_pool,    &cm->event_operation_pool, &cm->jit_alloc_pool,
                           &cm->jit_free_pool,   &cm->queue_pool,           &cm->callback_record_pool};
    return pools[step - 2];
}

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
    pool->free_mask = pool->count >= 32 ? 0xffffffffu : (1u << pool->count) - 1u;
    for (uint32_t i = 0; i < pool->count; i++) {
        cmar_worker *worker = &pool->workers[i];
        memset(worker, 0, sizeof *worker);
        worker->pool = pool;
        worker->index = i;
        // The timeline numbers the utility threads from 3.
        if (cinstr_tl_objects_selected())
            (void)cinstr_tl_lpu_created(true, true, true, worker, pool->ctx, i + 3);
        bool ok = !cmarpp_fault(31, i) && sem_init(&worker->semaphore, 0, 0) == 0;
        if (ok && osup_thread_create(&worker->thread, cmarp_worker_thread, worker) != 0) {
            sem_destroy(&worker->semaphore);
            ok = false;
        }
        if (!ok) {
            *fail_step = i == 0 ? 31 : 32;
            *started = i;
            return false;
        }
    }
    return true;
}

} // namespace

cmar_context *cmarp_get(cctx_device_context *ctx)
{
    return &ctx->cmar;
}

bool cmarp_on_backend_thread(const cmar_context *cm)
{
    return cmarpp_backend_of == cm;
}

void cmarp_backend_thread_mark(const cmar_context *cm)
{
    cmarpp_backend_of = cm;
}

bool cmar_module_init(cctx_device_context *ctx)
{
    cmar_context *cm = cmarp_get(ctx);
    cm->stopped = 0;
    __atomic_store_n(&cm->in_flight, 0u, __ATOMIC_SEQ_CST);
    memset(&cm->staging, 0, sizeof cm->staging);
    cm->staging.atoms = cm->staging.atom_storage;
    cm->staging.works = cm->staging.work_storage;
    cm->staging.atom_capacity = CMARP_STAGING_ATOMS;
    cm->staging.work_capacity = CMARP_STAGING_ATOMS;
    memset(cm->handlers, 0, sizeof cm->handlers);
    cm->executors = nullptr;

    uint32_t step = 1;
    uint32_t started = 0;
    bool ok = true;
    for (; ok && step <= CMARP_INIT_STEPS; step++) {
        switch (step) {
        case 1:
            ok = !cmarpp_fault(step, 0) &&
                 cmarp_heap_init(&cm->heap, ctx, 8, CCTX_MEM_CHANNEL_FLAGS(CMARP_CHANNEL_HOST)) == 0;
            break;
        case 2:
            ok = cmarpp_slab(ctx, &cm->message_pool, sizeof(cmar_message), CMARP_CHANNEL_SIGNAL, step);
            break;
        case 3:
            ok = cmarpp_slab(ctx, &cm->flush_chain_pool, sizeof(cmarp_flush_batch), CMARP_CHANNEL_FLUSH_CHAIN, step);
            break;
        case 4:
            ok = cmarpp_slab(ctx, &cm->event_pool, sizeof(cmar_event), CMARP_CHANNEL_HOST, step);
            break;
        case 5:
            ok = cmarpp_slab(ctx, &cm->command_pool, sizeof(cmar_command), CMARP_CHANNEL_HOST, step);
            break;
        case 6:
            ok = cmarpp_slab(ctx, &cm->event_operation_pool, cmarpp_event_operation_size, CMARP_CHANNEL_HOST, step);
            break;
        case 7:
            ok = cmarpp_slab(ctx, &cm->jit_alloc_pool, sizeof(cmar_jit_request), CMARP_CHANNEL_HOST, step);
            break;
        case 8:
            ok = cmarpp_slab(ctx, &cm->jit_free_pool, sizeof(cmar_jit_request), CMARP_CHANNEL_HOST, step);
            break;
        case 9:
            ok = cmarpp_slab(ctx, &cm->queue_pool, sizeof(cmar_queue), CMARP_CHANNEL_HOST, step);
            break;
        case 10:
            ok = cmarpp_slab(ctx, &cm->callback_record_pool, sizeof(cmarp_callback_record), CMARP_CHANNEL_HOST, step);
            break;
        case 11:
            cm->workers = cmarpp_fault(step, 0)
                              ? nullptr
                              : static_cast<cmar_worker_pool *>(cmarp_heap_alloc(&cm->heap, sizeof(cmar_worker_pool)));
            ok = cm->workers != nullptr;
            if (ok)
                memset(cm->workers, 0, sizeof *cm->workers);
            break;
        case 12: {
            int64_t cores = cmarp_seams_current.cpu_cores();
            uint32_t count = cores <= 0 ? 0u : cores > CMARP_MAX_WORKERS ? CMARP_MAX_WORKERS : static_cast<uint32_t>(cores);
            ok = count != 0 && !cmarpp_fault(step, 0);
            if (ok) {
                cm->workers->workers =
                    static_cast<cmar_worker *>(cmarp_heap_alloc(&cm->heap, count * sizeof(cmar_worker)));
                ok = cm->workers->workers != nullptr;
            }
            if (ok) {
                cm->workers->count = count;
                cm->workers->free_mask = 0;
                cm->workers->ctx = ctx;
            }
            break;
        }
        case 13:
            ok = cmarpp_mutex(&cm->handler_mutex, step);
            break;
        case 14:
            ok = !cmarpp_fault(step, 0) && cmarpp_fill_message_pool(cm);
            break;
        case 15:
            ok = cmarpp_mutex(&cm->message_alloc_mutex, step);
            break;
        case 16:
            ok = !cmarpp_fault(step, 0) && sem_init(&cm->free_message_sem, 0, CMARP_MESSAGE_POOL_BASE) == 0;
            if (ok && sem_init(&cm->completion_throttle, 0, CMARP_COMPLETION_THROTTLE) != 0) {
                sem_destroy(&cm->free_message_sem);
                ok = false;
            }
            break;
        case 17:
            ok = cmarpp_mutex(&cm->free_list_mutex, step);
            break;
        case 18:
            ok = cmarpp_slab(ctx, &cm->dependency_list_pool, sizeof(cmar_dependency_list), CMARP_CHANNEL_HOST, step);
            cm->free_dependency_lists = nullptr;
            break;
        case 19:
            ok = cmarpp_slab(ctx, &cm->callback_list_pool, sizeof(cmar_callback_list), CMARP_CHANNEL_HOST, step);
            cm->free_callback_lists = nullptr;
            break;
        case 20:
            ok = cmarpp_slab(ctx, &cm->metadata_list_pool, sizeof(cmar_metadata_list), CMARP_CHANNEL_METADATA, step);
            break;
        case 21:
            ok = cmarpp_mutex(&cm->atoms.mutex, step);
            break;
        case 22:
            cm->submission_counter = 0;
            cmarp_atom_allocator_reset(&cm->atoms);
            break;
        case 23:
            ok = cmarpp_mutex(&cm->main_mutex, step);
            break;
        case 24:
            cm->messages = cutils_list{nullptr, nullptr};
            ok = cmarpp_mutex(&cm->messages_mutex, step);
            break;
        case 25:
            ok = cmarpp_eventfd(&cm->message_fd, step);
            break;
        case 26:
            cm->deferred_messages = cutils_list{nullptr, nullptr};
            ok = cmarpp_mutex(&cm->deferred_messages_mutex, step);
            break;
        case 27:
            ok = cmarpp_eventfd(&cm->retry_fd, step);
            break;
        case 28:
            ok = cmarpp_eventfd(&cm->callback_fd, step);
            break;
        case 29:
            cm->deferred_callbacks = cutils_list{nullptr, nullptr};
            ok = cmarpp_mutex(&cm->deferred_callbacks_mutex, step);
            break;
        case 30:
            ok = !cmarpp_fault(step, 0) && osup_sync_object_init(&cm->drained) == 0;
            if (ok)
                osup_sync_object_set_and_broadcast(&cm->drained);
            break;
        case 31: {
            uint32_t fail_step = step;
            ok = cmarpp_start_workers(cm, &fail_step, &started);
            if (!ok) {
                cmarp_context_term(ctx, fail_step, started);
                return false;
            }
            started = cm->workers->count;
            break;
        }
        case 32:
            cm->realtime = 0;
            ok = !cmarpp_fault(step, 0) && osup_thread_create(&cm->backend_thread, cmarp_backend_thread, ctx) == 0;
            cm->backend_running = ok ? 1 : 0;
            break;
        default:
            break;
        }
        if (!ok) {
            cmarp_context_term(ctx, step, started);
            return false;
        }
    }
    return true;
}

void cmarp_context_term(cctx_device_context *ctx, uint32_t step, uint32_t started_workers)
{
    cmar_context *cm = cmarp_get(ctx);
    uint32_t s = step;
    // The backend thread runs the executors: it stops before they go.
    if (s > CMARP_INIT_STEPS) {
        if (cmarp_seams_current.undo_trace != nullptr)
            cmarp_seams_current.undo_trace(CMARP_INIT_STEPS);
        if (cm->stopped == 0 && cm->backend_running != 0) {
            uint64_t payload[6] = {};
            (void)cmarp_message_send_blocking(ctx, CMAR_MESSAGE_TERMINATE, payload, 1);
            pthread_join(cm->backend_thread, nullptr);
        }
        cm->backend_running = 0;
        s = CMARP_INIT_STEPS;
    }
    while (cm->executors != nullptr) {
        cmar_executor *executor = cm->executors;
        cm->executors = executor->next;
        cmarp_executor_destroy(executor);
    }
    while (s-- > 1) {
        if (cmarp_seams_current.undo_trace != nullptr)
            cmarp_seams_current.undo_trace(s);
        switch (s) {
        case 31:
            for (uint32_t i = started_workers; i-- > 0;) {
                cmar_worker *worker = &cm->workers->workers[i];
                worker->job = nullptr;
                sem_post(&worker->semaphore);
                pthread_join(worker->thread, nullptr);
                sem_destroy(&worker->semaphore);
            }
            break;
        case 30:
            osup_sync_object_term(&cm->drained);
            break;
        case 29:
            pthread_mutex_destroy(&cm->deferred_callbacks_mutex);
            break;
        case 28:
            cmarpp_close_eventfd(cm->callback_fd, "Failed to close fd to wake backend thread (error %d)",
                                 "In file: ../cmar/src/vexa_cmar_context  line: 302");
            break;
        case 27:
            cmarpp_close_eventfd(cm->retry_fd, "Failed to close fd to wake backend thread (error %d)",
                                 "In file: ../cmar/src/vexa_cmar_context  line: 310");
            break;
        case 26:
            cmarpp_drain_unhandled(ctx, &cm->deferred_messages);
            pthread_mutex_destroy(&cm->deferred_messages_mutex);
            break;
        case 25:
            cmarpp_close_eventfd(cm->message_fd, "Failed to close render list fd for CMAR signal flag (error %d)",
                                 "In file: ../cmar/src/vexa_cmar_context  line: 322");
            break;
        case 24:
            cmarpp_drain_unhandled(ctx, &cm->messages);
            pthread_mutex_destroy(&cm->messages_mutex);
            break;
        case 23:
            pthread_mutex_destroy(&cm->main_mutex);
            break;
        case 21:
            pthread_mutex_destroy(&cm->atoms.mutex);
            break;
        case 17:
            pthread_mutex_destroy(&cm->free_list_mutex);
            break;
        case 15:
            pthread_mutex_destroy(&cm->message_alloc_mutex);
            break;
        case 13:
            pthread_mutex_destroy(&cm->handler_mutex);
            break;
        case 22:
            break;
        case 20:
            cmarp_slab_term(&cm->metadata_list_pool);
            break;
        case 19:
            cmarpp_free_lists(&cm->free_callback_lists, &cm->callback_list_pool);
            cmarp_slab_term(&cm->callback_list_pool);
            break;
        case 18:
            cmarpp_free_lists(&cm->free_dependency_lists, &cm->dependency_list_pool);
            cmarp_slab_term(&cm->dependency_list_pool);
            break;
        case 16:
            sem_destroy(&cm->completion_throttle);
            sem_destroy(&cm->free_message_sem);
            break;
        case 14:
            cmarpp_fill_message_pool_undo(cm);
            break;
        case 12:
            cmarp_heap_free(cm->workers->workers);
            cm->workers->workers = nullptr;
            break;
        case 11:
            cmarp_heap_free(cm->workers);
            cm->workers = nullptr;
            break;
        case 1:
            cmarp_heap_term(&cm->heap);
            break;
        default:
            cmarp_slab_term(cmarpp_pool_of_step(cm, s));
            break;
        }
    }
}

void cmar_module_term(cctx_device_context *ctx)
{
    cmar_context *cm = cmarp_get(ctx);
    cmarp_context_term(ctx, CMARP_INIT_STEPS + 1, cm->workers != nullptr ? cm->workers->count : 0);
    // The executor list held the GL executor.
    ctx->gl_executor = nullptr;
}

void cmar_backend_stop(cctx_device_context *ctx)
{
    cmar_context *cm = cmarp_get(ctx);
    if (cm->stopped != 0 || cm->backend_running == 0)
        return;
    cm->stopped = 1;
    uint64_t payload[6] = {};
    (void)cmarp_message_send_blocking(ctx, CMAR_MESSAGE_TERMINATE, payload, 1);
    pthread_join(cm->backend_thread, nullptr);
}
