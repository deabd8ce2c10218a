// The stand-in's "GPU": one thread that completes the atoms of every open
// descriptor in dependency order and writes their job events. It runs no
// job chain; an atom's result is the device's setting for its chain.

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "osu/platform_dummy/vexa_osu.h"
#include "platform/kgate/vexa_kgate_internal.h"

namespace {

constexpr uint64_t kgatep_fence_poll_ns = 1000000;

struct kgatep_gpu_settings {
    kgate_completion_mode mode;
    uint64_t delay_ns;
    const kgatep_job_result *results;
};

kgatep_gpu_settings kgatep_gpu_settings_of(uint32_t device)
{
    const kgatep_device &dev = kgatep_state_get()->devices[device];
    // A node removed under open descriptors leaves them a plain device.
    if (!dev.present)
        return {KGATE_COMPLETION_IMMEDIATE, 0, nullptr};
    return {dev.completion, dev.delay_ns, dev.results};
}

uint32_t kgatep_result_of(const kgatep_gpu_settings &settings, uint64_t job_chain)
{
    if (settings.results != nullptr) {
        for (uint32_t i = 0; i < KGATE_JOB_RESULT_MAX; i++) {
            if (settings.results[i].code != 0 && settings.results[i].job_chain == job_chain)
                return settings.results[i].code;
        }
    }
    return KGATE_EVENT_JOB_DONE;
}

bool kgatep_job_is_timestamp(const kgatep_job &job)
{
    return (job.core_requirements & KGATE_CORE_REQ_SOFT_JOB) != 0 &&
           (job.core_requirements & KGATE_SOFT_JOB_KIND_MASK) == KGATE_SOFT_JOB_TIMESTAMP;
}

// Into the memory behind the GPU address, as the GPU would write it: the
// CPU sees it through any mapping of the region.
bool kgatep_timestamp_write(kgatep_file *file, uint64_t address)
{
    for (kgatep_alloc *a = file->allocs; a != nullptr; a = a->next) {
        if (a->memfd < 0 || a->gpu_va == 0 || address < a->gpu_va)
            continue;
        const uint64_t offset = address - a->gpu_va;
        if (offset >= a->va_pages * KGATE_PAGE_SIZE ||
            a->va_pages * KGATE_PAGE_SIZE - offset < sizeof(kgate_timestamp_record))
            continue;
        kgatep_state *state = kgatep_state_get();
        kgate_timestamp_record record = {};
        record.time_ns = kgatep_now_ns();
        record.count = state->timestamps++;
        return pwrite(a->memfd, &record, sizeof record, static_cast<off_t>(offset)) ==
               static_cast<ssize_t>(sizeof record);
    }
    return false;
}

void kgatep_job_unlink(kgatep_file *file, uint8_t number)
{
    kgatep_job &job = file->jobs[number];
    if (job.prev != 0)
        file->jobs[job.prev].next = job.next;
    else
        file->job_head = job.next;
    if (job.next != 0)
        file->jobs[job.next].prev = job.prev;
    else
        file->job_tail = job.prev;
    kgatep_job_fence_signal(&job);
    kgatep_job_fence_wait_close(&job);
    job = {};
    file->jobs_in_flight--;
}

// Data dependents of a failed atom fail in turn; order dependents only wait.
void kgatep_job_fail_dependents(kgatep_file *file, uint8_t number)
{
    const uint64_t serial = file->jobs[number].serial;
    for (uint8_t n = file->jobs[number].next; n != 0; n = file->jobs[n].next) {
        kgatep_job &job = file->jobs[n];
        for (const kgatep_job_dep &dep : job.deps) {
            if (dep.number == number && dep.serial == serial && dep.type == 1)
                job.dep_failed = 1;
        }
    }
}

// False while the pipe is full: the event stays due and the file waits for
// its reader.
bool kgatep_job_event_write(kgatep_file *file, uint8_t number)
{
    const kgatep_job &job = file->jobs[number];
    unsigned char event[24] = {};
    memcpy(event, &job.code, sizeof job.code);
    event[4] = number;
    memcpy(event + 8, job.udata, sizeof job.udata);
    // Less than PIPE_BUF bytes in one write: never half an event.
    ssize_t n = write(file->wfd, event, sizeof event);
    if (n < 0 && errno == EAGAIN)
        return false;
    // Any other failure loses the event, as a dead reader would.
    file->atoms_completed++;
    return true;
}

void kgatep_job_complete(kgatep_file *file, uint8_t number, uint32_t code)
{
    kgatep_job &job = file->jobs[number];
    if (code == KGATE_EVENT_JOB_DONE && kgatep_job_is_timestamp(job) && !kgatep_timestamp_write(file, job.job_chain))
        code = KGATE_EVENT_JOB_FAULT;
    job.done = 1;
    job.code = code;
    kgatep_job_fence_signal(&job);
    if (code != KGATE_EVENT_JOB_DONE)
        kgatep_job_fail_dependents(file, number);
}

// One pass in submission order completes every atom that can complete now:
// a dependency always names an earlier atom. Returns the earliest time a
// delayed atom falls due, or 0.
uint64_t kgatep_gpu_run_file(kgatep_file *file, uint64_t now)
{
    const kgatep_gpu_settings settings = kgatep_gpu_settings_of(file->device);
    uint64_t next_due = 0;
    file->events_stalled = 0;
    for (uint8_t n = file->job_head; n != 0;) {
        kgatep_job &job = file->jobs[n];
        const uint8_t next = job.next;
        if (!job.done) {
            if (kgatep_job_dep_pending(file, &job.deps[0]) || kgatep_job_dep_pending(file, &job.deps[1])) {
                n = next;
                continue;
            }
            // A fence signals without telling the device: look again soon.
            if (!job.dep_failed && kgatep_job_fence_wait_pending(&job)) {
                const uint64_t due = now + kgatep_fence_poll_ns;
                if (next_due == 0 || due < next_due)
                    next_due = due;
                n = next;
                continue;
            }
            if (job.dep_failed) {
                kgatep_job_complete(file, n, KGATE_EVENT_JOB_DEP_FAILED);
            } else if (settings.mode == KGATE_COMPLETION_MANUAL) {
                if (job.released)
                    kgatep_job_complete(file, n, job.code);
            } else if (settings.mode == KGATE_COMPLETION_DELAYED) {
                if (!job.timed) {
                    job.timed = 1;
                    job.due_ns = now + settings.delay_ns;
                }
                if (now >= job.due_ns)
                    kgatep_job_complete(file, n, kgatep_result_of(settings, job.job_chain));
                else if (next_due == 0 || job.due_ns < next_due)
                    next_due = job.due_ns;
            } else {
                kgatep_job_complete(file, n, kgatep_result_of(settings, job.job_chain));
            }
        }
        if (job.done) {
            // Events leave in completion order: a full pipe holds back the
            // rest of this descriptor's completions.
            if (!kgatep_job_event_write(file, n)) {
                file->events_stalled = 1;
                return next_due;
            }
            kgatep_job_unlink(file, n);
        }
        n = next;
    }
    return next_due;
}

void *kgatep_gpu_main(void *arg)
{
    const uint64_t epoch = reinterpret_cast<uintptr_t>(arg);
    osup_thread_setname("vexa-kgate-gpu");
    kgatep_state *state = kgatep_state_get();
    kgatep_lock();
    while (state->gpu.epoch == epoch) {
        const uint64_t now = kgatep_now_ns();
        uint64_t next_due = 0;
        for (kgatep_file *file : state->files) {
            if (file == nullptr || file->job_head == 0)
                continue;
            uint64_t due = kgatep_gpu_run_file(file, now);
            if (due != 0 && (next_due == 0 || due < next_due))
                next_due = due;
        }
        if (next_due == 0) {
            pthread_cond_wait(&state->gpu.cond, &state->mutex);
        } else {
            timespec deadline = {static_cast<time_t>(next_due / 1000000000u),
                                 static_cast<long>(next_due % 1000000000u)};
            pthread_cond_timedwait(&state->gpu.cond, &state->mutex, &deadline);
        }
    }
    kgatep_unlock();
    return nullptr;
}

} // namespace

uint64_t kgatep_now_ns(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

int kgatep_gpu_start(void)
{
    kgatep_gpu &gpu = kgatep_state_get()->gpu;
    if (gpu.running)
        return 0;
    void *arg = reinterpret_cast<void *>(static_cast<uintptr_t>(gpu.epoch));
    if (osup_thread_create(&gpu.thread, kgatep_gpu_main, arg) != 0)
        return -EAGAIN;
    gpu.running = 1;
    return 0;
}

bool kgatep_gpu_stop(pthread_t *thread)
{
    kgatep_gpu &gpu = kgatep_state_get()->gpu;
    if (!gpu.running)
        return false;
    gpu.running = 0;
    gpu.epoch++;
    pthread_cond_broadcast(&gpu.cond);
    *thread = gpu.thread;
    return true;
}

void kgatep_gpu_wake(void)
{
    kgatep_gpu &gpu = kgatep_state_get()->gpu;
    if (gpu.running)
        pthread_cond_broadcast(&gpu.cond);
}

void kgatep_gpu_forked(void)
{
    kgatep_gpu &gpu = kgatep_state_get()->gpu;
    gpu.running = 0;
    gpu.epoch++;
    // The parent's waiter is not in the child; start the condition afresh.
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&gpu.cond, &attr);
    pthread_condattr_destroy(&attr);
}

bool kgate_gpu_thread_running(void)
{
    kgatep_lock();
    bool running = kgatep_state_get()->gpu.running != 0;
    kgatep_unlock();
    return running;
}
