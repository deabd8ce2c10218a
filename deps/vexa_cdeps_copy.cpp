// Copies of old contents into a fresh instance: a job on the CDEPS copy
// queue that waits for the resource's pending writes and runs on a CMAR
// utility worker; its user event is the write later work waits for.

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "cmar/src/vexa_cmar_event.h"
#include "deps/vexa_cdeps_internal.h"
#include "device/vexa_cctx.h"

namespace {

int32_t cdepspp_copy_status(uint32_t r)
{
    if (r == 0)
        return 0;
    return r == 1 ? -2 : -1;
}

void cdepspp_job_free(cdeps_context *cd, cdeps_copy_job *job)
{
    cd->cobj_ops->instance_release(job->src);
    cd->cobj_ops->instance_release(job->dst);
    cmar_event_release(job->event);
    cmar_dependency_list_release(job->deps);
    cmem_heap_free(job);
}

void cdepspp_copy_done(cdeps_context *cd)
{
    if (__atomic_sub_fetch(&cd->copies_in_flight, 1u, __ATOMIC_SEQ_CST) == 0)
        osup_sync_object_set_and_broadcast(&cd->copies_done);
}

} // namespace

cmar_queue **cdeps_get_copy_queue_slot(cctx_device_context *ctx)
{
    return &cdepsp_get(ctx)->copy_queue;
}

uint32_t cdeps_schedule_copy(cctx_device_context *ctx, cobj_instance *src, cobj_instance *dst, cmar_queue **queue_slot,
                             cdeps_tracker *tracker, const cobj_kept_range *region)
{
    cdeps_context *cd = cdepsp_get(ctx);
    // A slot whose queue is not made yet gets the module's copy queue.
    cmar_queue *queue = queue_slot != nullptr && *queue_slot != nullptr ? *queue_slot : cd->copy_queue;
    if (queue == nullptr || cd->queue_ops == nullptr || cd->cobj_ops == nullptr)
        return 3;
    auto *job = static_cast<cdeps_copy_job *>(cmem_heap_alloc(&cd->heap, sizeof(cdeps_copy_job)));
    if (job == nullptr)
        return 2;
    memset(job, 0, sizeof *job);
    if (region != nullptr) {
        job->region_copy = *region;
        job->region = &job->region_copy;
    }
    job->event = cmar_user_event_create(ctx);
    job->deps = job->event != nullptr ? cmar_dependency_list_get(ctx) : nullptr;
    if (job->deps == nullptr) {
        if (job->event != nullptr)
            cmar_event_release(job->event);
        cmem_heap_free(job);
        return 2;
    }
    cd->cobj_ops->instance_retain(src);
    cd->cobj_ops->instance_retain(dst);
    job->src = src;
    job->dst = dst;
    job->cd = cd;

    uint32_t r = tracker != nullptr ? cdeps_tracker_collect_writes(tracker, job->deps, job->event) : 0;
    if (r == 0) {
        // Counted from here, not from the worker: the terminator must also
        // wait for copies still waiting in the queue, whose jobs live on the
        // heap it is about to release.
        __atomic_add_fetch(&cd->copies_in_flight, 1u, __ATOMIC_SEQ_CST);
        // Once queued, the job belongs to the queue: another thread's flush
        // can run and free it, event reference included, at any moment.
        cmar_event *event = job->event;
        cmar_event_retain(event);
        r = cd->queue_ops->enqueue_work(queue, cd->copy_executor, job, job->deps, nullptr, nullptr, nullptr);
        if (r == 0) {
            uint32_t replaced = tracker != nullptr ? cdeps_tracker_replace_with_write(tracker, event) : 0;
            (void)cmar_user_event_set_status(event, 2);
            (void)cd->queue_ops->flush(queue);
            if (replaced != 0) {
                // Nothing records the copy for later work to wait for, so
                // the copy is over before the resource is handed back.
                (void)cmar_event_wait(event);
            }
            cmar_event_release(event);
            return 0;
        }
        cmar_event_release(event);
        cdepspp_copy_done(cd);
    }
    cmar_event_set_status(job->event, cdepspp_copy_status(r));
    cdepspp_job_free(cd, job);
    return r;
}

uint32_t cdepsp_copy_executor_process(cmar_executor *executor, cutils_list *ready)
{
    auto *cd = static_cast<cdeps_context *>(executor->owner);
    while (ready->head != nullptr) {
        cmar_worker *worker = cmar_worker_acquire(executor);
        if (worker == nullptr)
            return 1;
        auto *command = reinterpret_cast<cmar_command *>(cutils_list_pop_front(ready));
        auto *job = static_cast<cdeps_copy_job *>(command->work);
        job->cd = cd;
        job->worker = worker;
        cmar_worker_run(worker, command->event, cdepsp_copy_job_run, job, 0);
    }
    return 0;
}

void *cdepsp_copy_job_run(void *arg)
{
    auto *job = static_cast<cdeps_copy_job *>(arg);
    uint32_t r = job->cd->cobj_ops->instance_copy_to(job->src, job->dst, job->region);
    cmar_event_set_status(job->event, cdepspp_copy_status(r));
    return job;
}

int32_t cdepsp_copy_executor_complete(cmar_executor *executor, void *completion)
{
    (void)executor;
    auto *job = static_cast<cdeps_copy_job *>(completion);
    cdeps_context *cd = job->cd;
    cmar_worker_release(job->worker);
    cdepspp_job_free(cd, job);
    cdepspp_copy_done(cd);
    // The copy's own result travels in its user event.
    return 0;
}
