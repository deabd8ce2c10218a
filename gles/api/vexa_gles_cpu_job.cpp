// CPU jobs run on the command runtime's utility workers through one CPU
// executor per device, and complete on its backend thread.

#include "gles/api/vexa_gles_cpu_job.h"

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "deps/vexa_cdeps.h"
#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_modules.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

namespace {

// The event status that tells dependent work why a job failed.
int32_t glesp_cpu_job_error(uint32_t status)
{
    // Status 1, out of GPU memory, keeps a code of its own, -2, so waiters can tell it apart; a
    // status of 2, for example, becomes -1.
    return status == 1 ? -2 : -1;
}

// Callback for both tracker walks below; `data` has to be the job's cmar_dependency_list.
uint32_t glesp_add_slot(cdeps_slot *slot, void *data)
{
    return cmar_dependency_list_add(static_cast<cmar_dependency_list *>(data), slot->event, CMAR_DEP_TYPE_DATA);
}

uint32_t glesp_settle_queued_writes(gles_context *ctx, cdeps_tracker *tracker)
{
    // Queued writes are dealt with before the caller walks the tracker, so the events it then
    // collects are the ones left after this step.
    if (!gles_tracker_has_queued_write(tracker))
        return 0;
    return gles_tracker_flush_and_wait_all(ctx, tracker);
}

// A reader waits for earlier writes only, so two jobs reading the same source do not wait for each
// other. The job is then recorded as a read, for a later writer to find.
uint32_t glesp_add_source(gles_context *ctx, cdeps_tracker *source, gles_cpu_job *job)
{
    uint32_t status = glesp_settle_queued_writes(ctx, source);
    if (status == 0)
        status = cdeps_tracker_for_each_write(source, glesp_add_slot, job->deps);
    if (status == 0)
        status = cdeps_tracker_add_read(source, job->event, job);
    return status;
}

uint32_t glesp_add_destination(gles_context *ctx, cdeps_tracker *destination, gles_cpu_job *job)
{
    uint32_t status = glesp_settle_queued_writes(ctx, destination);
    // A writer waits for every tracked use, reads as well as writes.
    if (status == 0)
        status = cdeps_tracker_for_each_dependency(destination, glesp_add_slot, job->deps);
    if (status != 0)
        return status;
    // The tracker may be emptied only after all earlier uses are in the job's list. Whoever waits
    // for this job's event then waits for them too.
    cdeps_tracker_clear(destination);
    return cdeps_tracker_add_write(destination, job->event, job);
}

void glesp_release_deps(gles_cpu_job *job)
{
    if (job->deps != nullptr)
        cmar_dependency_list_release(job->deps);
    // Cleared because gles_cpu_job_destroy releases again after a failed step that already did.
    job->deps = nullptr;
}

// A job whose event is still queued completes it, so that nothing waits
// for work that will not run.
void glesp_complete_if_queued(gles_cpu_job *job)
{
    if (cmar_event_get_status(job->event) == 3)
        cmar_event_set_status(job->event, 0);
}

} // namespace

// `size` covers the header and the creator's data behind it. On success the job owns its event and
// dependency list until gles_cpu_job_destroy; on failure whatever was made so far is given back.
gles_cpu_job *gles_cpu_job_create(gles_context *ctx, uint64_t size, gles_cpu_job_fn run, uint8_t deferrable)
{
    if (size < sizeof(gles_cpu_job))
        return nullptr;
    cmar_event *event = cmar_user_event_create(ctx->device_context);
    if (event == nullptr)
        return nullptr;
    auto *job = static_cast<gles_cpu_job *>(cmem_heap_alloc(ctx->heap, size));
    if (job == nullptr) {
        cmar_event_release(event);
        return nullptr;
    }
    // The creator's data starts out zeroed too, not just the header.
    memset(job, 0, size);
    job->deps = cmar_dependency_list_get(ctx->device_context);
    if (job->deps == nullptr) {
        cmar_event_release(event);
        cmem_heap_free(job);
        return nullptr;
    }
    job->event = event;
    job->run = run;
    job->deferrable = deferrable;
    return job;
}

uint32_t gles_cpu_job_add_dependencies(gles_context *ctx, cdeps_tracker *source, cdeps_tracker *destination,
                                       gles_cpu_job *job)
{
    uint32_t status = source != nullptr ? glesp_add_source(ctx, source, job) : 0;
    if (status == 0 && destination != nullptr)
        status = glesp_add_destination(ctx, destination, job);
    // On failure the event gets an error status, so work already waiting for it through a tracker
    // is not left hanging. The job itself is not freed here.
    if (status != 0) {
        glesp_release_deps(job);
        cmar_event_set_status(job->event, glesp_cpu_job_error(status));
    }
    return status;
}

uint32_t gles_cpu_job_submit(gles_context *ctx, gles_cpu_job *job, uint8_t *submitted)
{
    *submitted = 0;
    cmar_executor *executor = gles_device_get_state(ctx->device_context)->cpu_executor;
    // Once queued the job belongs to the executor, which may run and free
    // it at once on another thread: only the event is used from here on.
    cmar_event *event = job->event;
    // Completion drops the job's own reference, possibly before this function ends, so a second
    // one is held until the last use below.
    cmar_event_retain(event);
    uint32_t status = cmar_enqueue_work(ctx->cpu_queue, executor, job, job->deps, nullptr, nullptr, nullptr);
    // The job was not queued, so `*submitted` stays 0 and the caller still has to destroy it.
    // After this point a non-zero status can come back with `*submitted` at 1, and then the job
    // must not be touched.
    if (status != 0) {
        glesp_release_deps(job);
        cmar_event_set_status(event, glesp_cpu_job_error(status));
        cmar_event_release(event);
        return status;
    }
    *submitted = 1;
    (void)cmar_user_event_set_status(event, 2);
    status = cmar_queue_flush(ctx->cpu_queue);
    if (status != 0)
        cmar_event_set_status(event, glesp_cpu_job_error(status));
    else
        status = gles_context_track_gpu_event(ctx, event);
    cmar_event_release(event);
    return status;
}

void gles_cpu_job_destroy(gles_cpu_job *job)
{
    glesp_release_deps(job);
    glesp_complete_if_queued(job);
    cmar_event_release(job->event);
    cmem_heap_free(job);
}

uint32_t gles_cpu_executor_process(cmar_executor *executor, cutils_list *ready)
{
    while (ready->head != nullptr) {
        // The worker is acquired before the command is popped: when none is free, the command
        // stays at the head of `ready` and 1 is returned.
        cmar_worker *worker = cmar_worker_acquire(executor);
        if (worker == nullptr)
            return 1;
        auto *command = reinterpret_cast<cmar_command *>(cutils_list_pop_front(ready));
        auto *job = static_cast<gles_cpu_job *>(command->work);
        // Kept for gles_cpu_executor_complete, which gives the worker back.
        job->worker = worker;
        cmar_command_set_running(command);
        cmar_worker_run(worker, command->event, gles_cpu_job_run, job, job->deferrable);
    }
    return 0;
}

void *gles_cpu_job_run(void *argument)
{
    auto *job = static_cast<gles_cpu_job *>(argument);
    // Sampled before the work runs: an event that already carries a final or error status keeps
    // it, whatever the job returns.
    bool pending = cmar_event_get_status(job->event) > 0;
    uint32_t result = job->run(job);
    if (pending)
        cmar_event_set_status(job->event, result == 0 ? 0 : glesp_cpu_job_error(result));
    // The returned pointer is what gles_cpu_executor_complete receives as `completion`.
    return job;
}

int32_t gles_cpu_executor_complete(cmar_executor *executor, void *completion)
{
    (void)executor;
    auto *job = static_cast<gles_cpu_job *>(completion);
    // Read first, since destroying the job drops its event reference and frees the record.
    int32_t status = cmar_event_get_status(job->event);
    cmar_worker_release(job->worker);
    gles_cpu_job_destroy(job);
    return status;
}

uint32_t gles_cpu_jobs_init(gles_context *ctx)
{
    cctx_device_context *device = ctx->device_context;
    gles_device_state *state = gles_device_get_state(device);
    // The executor is shared by the device's contexts; the lock keeps two of them from each
    // creating one.
    pthread_mutex_lock(&state->mutex);
    if (state->cpu_executor == nullptr)
        state->cpu_executor =
            cmar_executor_create(device, nullptr, nullptr, gles_cpu_executor_process, gles_cpu_executor_complete,
                                 nullptr, nullptr, CMAR_EXECUTOR_PLAIN, nullptr);
    bool have_executor = state->cpu_executor != nullptr;
    pthread_mutex_unlock(&state->mutex);
    if (!have_executor)
        return 2;
    ctx->cpu_queue = cmar_queue_create(device, 1, ctx);
    if (ctx->cpu_queue == nullptr)
        return 2;
    cmar_queue_set_priority(ctx->cpu_queue, ctx->queue_priority);
    return 0;
}

void gles_cpu_jobs_term(gles_context *ctx)
{
    if (ctx->cpu_queue != nullptr)
        cmar_queue_release(ctx->cpu_queue);
    // The executor stays with the device state; only the context's queue goes. Clearing the
    // pointer makes a second call do nothing.
    ctx->cpu_queue = nullptr;
}
