// Memory-usage report: a thread that turns the memory channels of a device
// context into text for the kernel driver's memory profiling, at most once
// per interval.

#include <errno.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "cdbg/src/vexa_cdbg.h"
#include "cutils/cstr/vexa_cutils_cstr.h"
#include "cutils/vexa_cutils_dict.h"
#include "cutils/vexa_cutils_list.h"
#include "device/vexa_cctx.h"
#include "device/vexa_cctx_mem_report.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

constexpr uint32_t cctxp_report_mutex = 15;
constexpr uint64_t cctxp_report_default_interval_ns = 100000000ull;
constexpr uint64_t cctxp_report_max_outstanding = 10;
constexpr uint32_t cctxp_report_bytes_per_channel = 3664;
constexpr uint32_t cctxp_report_bytes_extra = 120;

struct cctxp_report_node {
    cutils_list_node link;
    cctx_device_context *ctx;
};

struct cctxp_report_state {
    void (*destroy)(cctxp_report_state *state);
    // All references: the device contexts' (users) and those of requests in
    // progress. Both change under static mutex 15.
    int32_t refcount;
    int32_t users;
    pthread_mutex_t mutex;
    pthread_t thread;
    uint8_t wake_pending;
    // Set, under the mutex, once the thread is told to stop: no request is
    // queued after it.
    uint8_t stopping;
    sem_t wake;
    sem_t stop;
    cutils_ptrdict pending;
    uint64_t requests;
    uint64_t completions;
    cutils_list queue;
    uint32_t length;
    uint32_t capacity;
    char *buffer;
    uint64_t interval_ns;
    // Set each time the thread has served a batch; lets tests wait for it.
    osup_sync_object served;
};

cctxp_report_state *cctxp_report;

void *cctxp_report_alloc(void *, size_t size)
{
    return malloc(size);
}

uint32_t cctxp_report_capacity(void)
{
    uint32_t enabled = 0;
    for (const cctx_mem_channel_desc &c : cctx_mem_channel_table)
        enabled += c.enabled ? 1u : 0u;
    return enabled * cctxp_report_bytes_per_channel + cctxp_report_bytes_extra;
}

// Appends to the report; false once a segment does not fit, after which the
// report is abandoned.
bool cctxp_report_append(cctxp_report_state *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool cctxp_report_append(cctxp_report_state *s, const char *format, ...)
{
    size_t room = s->capacity - s->length;
    va_list args;
    va_start(args, format);
    int32_t n = cutils_vsnprintf(s->buffer + s->length, room, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= room)
        return false;
    s->length += static_cast<uint32_t>(n);
    return true;
}

bool cctxp_report_write(cctxp_report_state *s, cctx_device_context *ctx)
{
    s->length = 0;
    if (!cctxp_report_append(s, "%s:\n", program_invocation_short_name))
        return false;
    uint64_t total = 0;
    for (uint32_t i = 0; i < CCTX_MEM_CHANNEL_COUNT; i++) {
        if (!cctx_mem_channel_table[i].enabled)
            continue;
        const cutils_histogram &h = ctx->channels[i]->histogram;
        // One snapshot per bucket: other threads keep counting meanwhile.
        uint32_t used[CUTILS_HISTOGRAM_MAX_BUCKETS];
        uint64_t counts[CUTILS_HISTOGRAM_MAX_BUCKETS], bytes[CUTILS_HISTOGRAM_MAX_BUCKETS];
        uint32_t n = 0;
        uint64_t channel_total = 0;
        for (uint32_t b = 0; b < h.bucket_count; b++) {
            uint64_t count = __atomic_load_n(&h.buckets[b].count, __ATOMIC_RELAXED);
            if (count == 0)
                continue;
            used[n] = b;
            counts[n] = count;
            bytes[n] = __atomic_load_n(&h.buckets[b].bytes, __ATOMIC_RELAXED);
            channel_total += bytes[n];
            n++;
        }
        total += channel_total;
        if (!cctxp_report_append(s, "%s (Total memory: %llu)\n", h.name,
                                 static_cast<unsigned long long>(channel_total)))
            return false;
        if (n == 0 && !cctxp_report_append(s, " (empty)\n"))
            return false;
        for (uint32_t k = 0; k < n; k++) {
            if (!cctxp_report_append(s, " %2u: %20llu / %llu\n", used[k], static_cast<unsigned long long>(counts[k]),
                                     static_cast<unsigned long long>(bytes[k])))
                return false;
        }
        if (!cctxp_report_append(s, "\n"))
            return false;
    }
    return cctxp_report_append(s, "Total allocated memory: %llu\n", static_cast<unsigned long long>(total));
}

void cctxp_report_release_nodes(cutils_list *nodes)
{
    while (nodes->head != nullptr) {
        auto *node = reinterpret_cast<cctxp_report_node *>(cutils_list_pop_front(nodes));
        cctx_release(node->ctx);
        free(node);
    }
}

void *cctxp_report_thread(void *arg)
{
    auto *s = static_cast<cctxp_report_state *>(arg);
    osup_thread_setname("vexa-hist-dump");
    for (;;) {
        osup_sem_wait(&s->wake);

        pthread_mutex_lock(&s->mutex);
        s->wake_pending = 0;
        cutils_list batch = s->queue;
        s->queue = {nullptr, nullptr};
        pthread_mutex_unlock(&s->mutex);

        uint64_t served = 0;
        for (cutils_list_node *n = batch.head; n != nullptr; n = n->next) {
            cctx_device_context *ctx = reinterpret_cast<cctxp_report_node *>(n)->ctx;
            // Only worth reporting while somebody besides this request holds it.
            if (__atomic_load_n(&ctx->refcount, __ATOMIC_SEQ_CST) > 1 && ctx->ops.mem_profile_add != nullptr &&
                cctxp_report_write(s, ctx))
                (void)ctx->ops.mem_profile_add(ctx, s->buffer, s->length);
            served++;
        }

        pthread_mutex_lock(&s->mutex);
        for (cutils_list_node *n = batch.head; n != nullptr; n = n->next)
            cutils_ptrdict_remove(&s->pending,
                                  reinterpret_cast<uintptr_t>(reinterpret_cast<cctxp_report_node *>(n)->ctx), nullptr);
        s->completions += served;
        pthread_mutex_unlock(&s->mutex);
        cctxp_report_release_nodes(&batch);
        osup_sync_object_set_and_broadcast(&s->served);

        if (osup_sem_timedwait(&s->stop, s->interval_ns) == 0)
            return nullptr;
    }
}

// Run by whoever drops the last device-context reference, on its own
// thread. A request in progress on another thread (the purge thread asks
// for reports) never joins: it may be the thread that a context destroyed
// by this thread's last batch is joining.
void cctxp_report_stop(cctxp_report_state *s)
{
    osup_sem_post(&s->stop);
    pthread_mutex_lock(&s->mutex);
    s->stopping = 1;
    if (!s->wake_pending) {
        s->wake_pending = 1;
        osup_sem_post(&s->wake);
    }
    pthread_mutex_unlock(&s->mutex);
    pthread_join(s->thread, nullptr);
    // Requests that arrived after the last batch still hold their contexts.
    pthread_mutex_lock(&s->mutex);
    cutils_list left = s->queue;
    s->queue = {nullptr, nullptr};
    pthread_mutex_unlock(&s->mutex);
    cctxp_report_release_nodes(&left);
}

// The thread has stopped by now; only memory is left.
void cctxp_report_destroy(cctxp_report_state *s)
{
    osup_sem_term(&s->wake);
    osup_sem_term(&s->stop);
    free(s->buffer);
    pthread_mutex_destroy(&s->mutex);
    cutils_ptrdict_term(&s->pending);
    osup_sync_object_term(&s->served);
    free(s);
}

// Staged creation; a failing stage undoes the finished ones.
cctxp_report_state *cctxp_report_create(void)
{
    auto *s = static_cast<cctxp_report_state *>(calloc(1, sizeof(cctxp_report_state)));
    if (s == nullptr)
        return nullptr;
    s->refcount = 1;
    s->users = 1;
    s->destroy = cctxp_report_destroy;
    s->capacity = cctxp_report_capacity();
    s->interval_ns = cctxp_report_default_interval_ns;
    uint64_t interval = 0;
    if (cdbg_env_get_u64("VEXA_REPORT_MEM_USAGE_INTERVAL", &interval) == 2)
        s->interval_ns = interval;

    int stage = 0;
    if (cutils_ptrdict_init(&s->pending, nullptr, cctxp_report_alloc, free) != nullptr) {
        stage = 1;
        if (osup_sem_init(&s->wake, 0) == 0) {
            stage = 2;
            if (osup_sem_init(&s->stop, 0) == 0) {
                stage = 3;
                s->buffer = static_cast<char *>(malloc(s->capacity));
                if (s->buffer != nullptr) {
                    stage = 4;
                    if (pthread_mutex_init(&s->mutex, nullptr) == 0) {
                        stage = 5;
                        if (osup_sync_object_init(&s->served) == 0) {
                            stage = 6;
                            if (osup_thread_create(&s->thread, cctxp_report_thread, s) == 0)
                                return s;
                        }
                    }
                }
            }
        }
    }
    switch (stage) {
    case 6:
        osup_sync_object_term(&s->served);
        [[fallthrough]];
    case 5:
        pthread_mutex_destroy(&s->mutex);
        [[fallthrough]];
    case 4:
        free(s->buffer);
        [[fallthrough]];
    case 3:
        osup_sem_term(&s->stop);
        [[fallthrough]];
    case 2:
        osup_sem_term(&s->wake);
        [[fallthrough]];
    case 1:
        cutils_ptrdict_term(&s->pending);
        [[fallthrough]];
    default:
        free(s);
    }
    return nullptr;
}

// One more reference of ctx unless it is already on its way out.
bool cctxp_try_retain(cctx_device_context *ctx)
{
    int32_t cur = __atomic_load_n(&ctx->refcount, __ATOMIC_SEQ_CST);
    while (cur != 0) {
        if (__atomic_compare_exchange_n(&ctx->refcount, &cur, cur + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            return true;
    }
    return false;
}

// Under the state's mutex: refused when more than 10 are outstanding, when
// the context is queued already, or when it cannot be tracked.
void cctxp_report_enqueue(cctxp_report_state *s, cctx_device_context *ctx)
{
    uintptr_t key = reinterpret_cast<uintptr_t>(ctx);
    if (s->stopping != 0 || s->requests - s->completions > cctxp_report_max_outstanding ||
        cutils_ptrdict_contains(&s->pending, key) || cutils_ptrdict_insert(&s->pending, key, ctx) != 0)
        return;
    auto *node = static_cast<cctxp_report_node *>(calloc(1, sizeof(cctxp_report_node)));
    if (node == nullptr || !cctxp_try_retain(ctx)) {
        free(node);
        cutils_ptrdict_remove(&s->pending, key, nullptr);
        return;
    }
    node->ctx = ctx;
    cutils_list_push_back(&s->queue, &node->link);
    s->requests++;
    if (!s->wake_pending) {
        s->wake_pending = 1;
        osup_sem_post(&s->wake);
    }
}

} // namespace

uint32_t cctxp_mem_report_get(void)
{
    pthread_mutex_t *m = osup_mutex_static_get(cctxp_report_mutex);
    osup_mutex_lock(m);
    if (cctxp_report != nullptr) {
        cctxp_report->refcount++;
        cctxp_report->users++;
        osup_mutex_unlock(m);
        return 1;
    }
    cctxp_report_state *s = cctxp_report_create();
    __atomic_store_n(&cctxp_report, s, __ATOMIC_RELEASE);
    osup_mutex_unlock(m);
    return s != nullptr ? 1 : 0;
}

namespace {

// Drops `users` user references and `temporary` others. The state is
// unpublished with its last user, whose thread also stops the report
// thread, outside the mutex (the thread may itself be releasing a context)
// and holding a reference of its own meanwhile; the last reference of any
// kind frees the memory.
void cctxp_report_drop(cctxp_report_state *s, int32_t users, int32_t temporary)
{
    pthread_mutex_t *m = osup_mutex_static_get(cctxp_report_mutex);
    osup_mutex_lock(m);
    s->users -= users;
    s->refcount -= users + temporary;
    bool stop = users > 0 && s->users == 0;
    if (s->users == 0 && cctxp_report == s)
        __atomic_store_n(&cctxp_report, nullptr, __ATOMIC_RELEASE);
    if (stop)
        s->refcount++;
    bool last = s->refcount == 0;
    osup_mutex_unlock(m);
    if (stop) {
        cctxp_report_stop(s);
        cctxp_report_drop(s, 0, 1);
        return;
    }
    if (last) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        s->destroy(s);
    }
}

// A reference for the duration of one request, so that the state cannot go
// away under it.
cctxp_report_state *cctxp_report_acquire(void)
{
    pthread_mutex_t *m = osup_mutex_static_get(cctxp_report_mutex);
    osup_mutex_lock(m);
    cctxp_report_state *s = cctxp_report;
    if (s != nullptr)
        s->refcount++;
    osup_mutex_unlock(m);
    return s;
}

} // namespace

void cctxp_mem_report_put(void)
{
    cctxp_report_state *s = cctxp_report_acquire();
    if (s != nullptr)
        cctxp_report_drop(s, 1, 1);
}

void cctxp_mem_report_shutdown(void)
{
    pthread_mutex_t *m = osup_mutex_static_get(cctxp_report_mutex);
    osup_mutex_lock(m);
    cctxp_report_state *s = cctxp_report;
    int32_t users = s != nullptr ? s->users : 0;
    osup_mutex_unlock(m);
    if (s != nullptr)
        cctxp_report_drop(s, users, 0);
}

uint32_t cctxp_mem_report_start(void)
{
    uint8_t on = 0;
    uint32_t status = cdbg_env_get_bool("VEXA_REPORT_MEM_USAGE", &on);
    if (status == 1)
        return 1;
    if (status != 2 || !on)
        return 0;
    return cctxp_mem_report_get();
}

void cctx_request_mem_usage_report(cctx_device_context *ctx)
{
    if (!__atomic_load_n(&ctx->created, __ATOMIC_ACQUIRE))
        return;
    cctxp_report_state *s = cctxp_report_acquire();
    if (s == nullptr)
        return;
    pthread_mutex_lock(&s->mutex);
    cctxp_report_enqueue(s, ctx);
    pthread_mutex_unlock(&s->mutex);
    cctxp_report_drop(s, 0, 1);
}

bool cctxp_mem_report_running(void)
{
    return __atomic_load_n(&cctxp_report, __ATOMIC_ACQUIRE) != nullptr;
}

uint64_t cctxp_mem_report_interval(void)
{
    cctxp_report_state *s = __atomic_load_n(&cctxp_report, __ATOMIC_ACQUIRE);
    return s != nullptr ? s->interval_ns : 0;
}

bool cctxp_mem_report_wait_served(uint64_t timeout_ns)
{
    cctxp_report_state *s = __atomic_load_n(&cctxp_report, __ATOMIC_ACQUIRE);
    if (s == nullptr)
        return false;
    bool ok = osup_sync_object_timedwait(&s->served, timeout_ns) == 0;
    osup_sync_object_clear(&s->served);
    return ok;
}

uint64_t cctxp_mem_report_outstanding(void)
{
    cctxp_report_state *s = __atomic_load_n(&cctxp_report, __ATOMIC_ACQUIRE);
    if (s == nullptr)
        return 0;
    pthread_mutex_lock(&s->mutex);
    uint64_t n = s->requests - s->completions;
    pthread_mutex_unlock(&s->mutex);
    return n;
}
