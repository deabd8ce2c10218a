// Back-end jobs and the compile worker thread. The last phase of a compile
// is the expensive one; a two-shader program (the usual vertex and fragment
// pair) runs its second job on one worker thread per process while the
// caller runs the first, without a thread per compile.

#include <stdlib.h>
#include <string.h>

#include <pthread.h>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/lir/vexa_lir.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Process-wide, statically initialised. Lock order: caller, then state.
struct cmpbepp_worker_state {
    // Held by a caller for a whole hand-off.
    pthread_mutex_t caller;
    pthread_mutex_t state;
    // The fields below are the state mutex's.
    cmpbep_backend_job *job;
    // 1 from posting a job until the worker has finished it.
    uint8_t posted;
    uint8_t exit;
    // Whether this process's worker runs; written under both mutexes. A
    // forked child starts without it and makes its own on demand.
    uint8_t started;
    pthread_cond_t job_posted;
    pthread_cond_t job_done;
    // Registers the exit and fork handlers, once per process image.
    pthread_once_t once;
    uint8_t handlers;
    pthread_t thread;
};

cmpbepp_worker_state cmpbepp_worker = {
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, nullptr,           0, 0,  0,
    PTHREAD_COND_INITIALIZER,  PTHREAD_COND_INITIALIZER,  PTHREAD_ONCE_INIT, 0, {},
};

void cmpbepp_job_fail(cmpbep_backend_job *job, int status)
{
    job->entry->binary = nullptr;
    job->entry->binary_size = 0;
    job->status = status;
}

// The state mutex stays held while a job runs: a caller sees its job done
// only once the worker is back waiting.
void *cmpbepp_worker_main(void *)
{
    cmpbepp_worker_state &w = cmpbepp_worker;
    pthread_mutex_lock(&w.state);
    while (!w.posted && !w.exit)
        pthread_cond_wait(&w.job_posted, &w.state);
    while (!w.exit) {
        cmpbep_run_backend_job(w.job);
        pthread_cond_signal(&w.job_done);
        w.posted = 0;
        while (!w.posted && !w.exit)
            pthread_cond_wait(&w.job_posted, &w.state);
    }
    pthread_mutex_unlock(&w.state);
    return nullptr;
}

void cmpbepp_worker_shutdown()
{
    cmpbepp_worker_state &w = cmpbepp_worker;
    pthread_mutex_lock(&w.state);
    if (!w.started) {
        pthread_mutex_unlock(&w.state);
        return;
    }
    w.exit = 1;
    pthread_cond_signal(&w.job_posted);
    pthread_mutex_unlock(&w.state);
    pthread_join(w.thread, nullptr);
}

// Around fork: no hand-off is in flight while the process is copied (the
// worker is back waiting once a caller lets go of the caller mutex).
void cmpbepp_worker_before_fork()
{
    pthread_mutex_lock(&cmpbepp_worker.caller);
    pthread_mutex_lock(&cmpbepp_worker.state);
}

void cmpbepp_worker_after_fork_parent()
{
    pthread_mutex_unlock(&cmpbepp_worker.state);
    pthread_mutex_unlock(&cmpbepp_worker.caller);
}

// The child has no worker thread, and its conditions may still count the
// parent's worker as a waiter: fresh ones, and no worker until a pair asks.
void cmpbepp_worker_after_fork_child()
{
    cmpbepp_worker_state &w = cmpbepp_worker;
    const pthread_cond_t fresh = PTHREAD_COND_INITIALIZER;
    w.job_posted = fresh;
    w.job_done = fresh;
    w.job = nullptr;
    w.posted = 0;
    w.exit = 0;
    w.started = 0;
    pthread_mutex_unlock(&w.state);
    pthread_mutex_unlock(&w.caller);
}

void cmpbepp_worker_register()
{
    if (pthread_atfork(cmpbepp_worker_before_fork, cmpbepp_worker_after_fork_parent, cmpbepp_worker_after_fork_child) !=
            0 ||
        atexit(cmpbepp_worker_shutdown) != 0)
        return;
    cmpbepp_worker.handlers = 1;
}

// Called with the caller mutex held: false when no worker can be had.
bool cmpbepp_worker_ensure()
{
    cmpbepp_worker_state &w = cmpbepp_worker;
    if (w.started)
        return true;
    pthread_mutex_lock(&w.state);
    w.exit = 0;
    w.posted = 0;
    w.started = osup_thread_create(&w.thread, cmpbepp_worker_main, nullptr) == 0 ? 1 : 0;
    pthread_mutex_unlock(&w.state);
    return w.started != 0;
}

} // namespace

void cmpbep_run_backend_job(cmpbep_backend_job *job)
{
    const cmpbe_v2_compile_request *request = job->request;
    lir_context *context = job->context;
    cmpbep_word_buffer output;
    if (!cmpbep_word_buffer_init(&output, job->pool)) {
        cmpbepp_job_fail(job, 3);
        return;
    }
    lir_module *module = context->module;
    if (request->spirv_mode || context->target->options->essl_on_spirv)
        module->request = request;
    if (lir_target_has_structured_buffers(context->target))
        module->structured_buffer_layout = request->structured_buffer_layout;
    lir_run_request run;
    memset(&run, 0, sizeof run);
    run.output = &output;
    run.print = request->print_statistics;
    run.collect = request->print_statistics || request->collect_statistics;
    run.time = request->time_phases;
    run.run_mode = LIR_COMPILE_RUN_LATE;
    lir_compile_result *result = lir_compile_run(context, &run);
    if (result == nullptr || result->status != 0) {
        lir_compile_result_free(result);
        cmpbepp_job_fail(job, 3);
        return;
    }
    // A short binary is no success.
    if (!cmpbep_word_buffer_is_whole(&output)) {
        lir_compile_result_free(result);
        cmpbepp_job_fail(job, 2);
        return;
    }
    uint64_t words = cmpbep_word_buffer_word_count(&output);
    uint64_t size = words * 4;
    void *binary = size <= UINT32_MAX ? request->alloc(uint32_t(size)) : nullptr;
    if (binary == nullptr) {
        lir_compile_result_free(result);
        cmpbepp_job_fail(job, 2);
        return;
    }
    if (size != 0)
        memcpy(binary, cmpbep_word_buffer_words(&output), size);
    job->entry->cycle_records = context->cycle_records;
    job->entry->cycle_record_count = context->cycle_record_count;
    context->cycle_records = nullptr;
    context->cycle_record_count = 0;
    lir_compile_result_free(result);
    job->entry->binary = binary;
    job->entry->binary_size = size;
    job->status = 0;
}

int cmpbep_run_backend_pair(cmpbep_backend_job jobs[2], essl_error_log *second_log, cmpbep_allocator *allocator,
                            cmpbep_pool *pool)
{
    cmpbepp_worker_state &w = cmpbepp_worker;
    if (pthread_once(&w.once, cmpbepp_worker_register) != 0 || !w.handlers)
        return 3;
    pthread_mutex_lock(&w.caller);
    if (!cmpbepp_worker_ensure()) {
        pthread_mutex_unlock(&w.caller);
        return 3;
    }
    pthread_mutex_lock(&w.state);
    cmpbep_allocator_init(allocator, jobs[1].request->alloc, jobs[1].request->free);
    if (!cmpbep_pool_init(pool, 0, allocator)) {
        pthread_mutex_unlock(&w.state);
        pthread_mutex_unlock(&w.caller);
        return 2;
    }
    // The two threads never allocate from one pool.
    second_log->pool = pool;
    jobs[1].pool = pool;
    w.job = &jobs[1];
    w.posted = 1;
    pthread_cond_signal(&w.job_posted);
    pthread_mutex_unlock(&w.state);

    cmpbep_run_backend_job(&jobs[0]);

    pthread_mutex_lock(&w.state);
    while (w.posted)
        pthread_cond_wait(&w.job_done, &w.state);
    w.job = nullptr;
    pthread_mutex_unlock(&w.state);
    pthread_mutex_unlock(&w.caller);
    return jobs[0].status != 0 ? jobs[0].status : jobs[1].status;
}
