// Utility workers: threads that executors hand CPU jobs to.

#include <errno.h>

#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_context.h"
#include "device/vexa_cctx.h"

// Runs CPU jobs on utility threads, each asleep on its own semaphore until a job is posted. A
// caller acquires a worker, which takes its bit out of the pool's free_mask, then fills the job
// fields through run, whose post wakes the thread. The thread runs the job and sends its result as
// a completion message. Release must wait for that message, because the thread still reads owner
// and completion after the job returns.
void *cmarp_worker_thread(void *arg)
{
    auto *worker = static_cast<cmar_worker *>(arg);
    osup_thread_setname("vexa-utility-worker");
    cctx_thread_bind(worker->pool->ctx);
    for (;;) {
        // A signal can end the wait without a post, so EINTR waits again rather than reading
        // fields that are not filled yet.
        while (sem_wait(&worker->semaphore) != 0 && errno == EINTR) {
        }
        // A post with no job ends the thread.
        if (worker->job == nullptr)
            return reinterpret_cast<void *>(1);
        if (worker->requested_deferrability != worker->current_deferrability) {
            osup_thread_setdeferrability(pthread_self(), worker->requested_deferrability);
            worker->current_deferrability = worker->requested_deferrability;
        }
        void *result = worker->job(worker->argument);
        cmar_executor *owner = worker->owner;
        uint64_t payload[6] = {reinterpret_cast<uint64_t>(owner),
                               reinterpret_cast<uint64_t>(worker->completion),
                               reinterpret_cast<uint64_t>(result),
                               0,
                               0,
                               0};
        (void)cmarp_message_send_blocking(owner->ctx, CMAR_MESSAGE_EXECUTOR_COMPLETION, payload, 0);
    }
}

cmar_worker *cmar_worker_acquire(cmar_executor *executor)
{
    cmar_worker_pool *pool = cmarp_get(executor->ctx)->workers;
    if (pool == nullptr || pool->free_mask == 0)
        return nullptr;
    // Takes the highest free worker. The zero test above matters because __builtin_clz(0) is
    // undefined; mask 0x5 gives 31 - 29 = 2 and leaves 0x1.
    uint32_t i = 31u - static_cast<uint32_t>(__builtin_clz(pool->free_mask));
    pool->free_mask &= ~(1u << i);
    cmar_worker *worker = &pool->workers[i];
    worker->owner = executor;
    return worker;
}

void cmar_worker_run(cmar_worker *worker, void *completion, cmar_worker_job_fn fn, void *argument, uint8_t deferrable)
{
    worker->completion = completion;
    worker->job = fn;
    worker->argument = argument;
    worker->requested_deferrability = deferrable;
    sem_post(&worker->semaphore);
}

void cmar_worker_release(cmar_worker *worker)
{
    // The context is read through owner, so it must be fetched before owner is cleared.
    cctx_device_context *ctx = worker->owner->ctx;
    worker->owner = nullptr;
    worker->completion = nullptr;
    worker->job = nullptr;
    worker->argument = nullptr;
    uint64_t payload[6] = {reinterpret_cast<uint64_t>(worker), 0, 0, 0, 0, 0};
    (void)cmarp_message_send(ctx, CMAR_MESSAGE_WORKER_FREE, payload, 0);
}
