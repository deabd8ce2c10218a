// Device context creation, reference counting and the process-wide instance.

#include <cstddef>
#include <cstdlib>

#include "cdbg/src/vexa_cdbg.h"
#include "device/vexa_cctx.h"
#include "device/vexa_cctx_mem_report.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

constexpr uint32_t cctxp_global_mutex = 0;

cctx_device_context *cctxp_global;
const cctxp_creation_ops *cctxp_global_ops_override;

// The context whose module owns the calling thread, if any.
thread_local cctx_device_context *cctxp_thread_owner;

bool cctxp_entry_runs(const cctx_module_desc &m, uint32_t api_mask)
{
    return (m.api_mask & api_mask) != 0;
}

// Terminators of entries [0, end) that ran, last first.
void cctxp_terminate_below(cctx_device_context *ctx, uint32_t end)
{
    for (uint32_t j = end; j-- > 0;) {
        if (cctxp_entry_runs(ctx->ops.modules[j], ctx->api_mask))
            ctx->ops.modules[j].term(ctx);
    }
}

cctx_device_context *cctxp_from_destroy_field(void *field)
{
    return reinterpret_cast<cctx_device_context *>(static_cast<char *>(field) - offsetof(cctx_device_context, destroy));
}

void *cctxp_deferred_destroy(void *arg)
{
    osup_thread_setname("vexa-cctx-reap");
    auto *ctx = static_cast<cctx_device_context *>(arg);
    ctx->destroy(&ctx->destroy);
    return nullptr;
}

// The count reached zero: run the destroy function, unless the calling
// thread belongs to one of the context's modules. Its terminator would then
// join the very thread that runs it, so the destruction moves to a detached
// thread of its own.
void cctxp_destroy_at_zero(cctx_device_context *ctx)
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (cctxp_thread_owner != ctx) {
        ctx->destroy(&ctx->destroy);
        return;
    }
    cctxp_thread_owner = nullptr;
    pthread_t reaper;
    if (osup_thread_create(&reaper, cctxp_deferred_destroy, ctx) != 0)
        CDBG_FATAL("CCTX", "Failed to start the destruction of a device context released by its own thread");
    pthread_detach(reaper);
}

} // namespace

cctx_device_context *cctxp_device_context_create_with(uint32_t api_mask, const cctxp_creation_ops *ops)
{
    // Such a mask would run no module at all, leaving the GL executor
    // without the command runtime it needs.
    if ((api_mask & 0x7fffffffu) == 0)
        return nullptr;
    auto *ctx = static_cast<cctx_device_context *>(calloc(1, sizeof(cctx_device_context)));
    if (ctx == nullptr)
        return nullptr;
    ctx->api_mask = api_mask;
    ctx->destroy = cctx_device_context_destroy;
    ctx->refcount = 1;
    ctx->ops = *ops;

    for (uint32_t i = 0; i < CCTX_MEM_CHANNEL_COUNT; i++) {
        ctx->channels[i] = &ctx->channel_records[i];
        cutils_histogram_init(&ctx->channel_records[i].histogram, cctx_mem_channel_table[i].name,
                              CCTX_MEM_CHANNEL_BUCKETS, cutils_histogram_bucket_bitlen);
    }

    for (uint32_t k = 0; k < ctx->ops.module_count; k++) {
        const cctx_module_desc &m = ctx->ops.modules[k];
        if (!cctxp_entry_runs(m, api_mask))
            continue;
        if (!m.init(ctx)) {
            cctxp_terminate_below(ctx, k);
            free(ctx);
            return nullptr;
        }
    }

    ctx->gl_executor = ops->gl_executor_create(ctx);
    if (ctx->gl_executor == nullptr) {
        cctxp_terminate_below(ctx, ctx->ops.module_count);
        free(ctx);
        return nullptr;
    }

    __atomic_store_n(&ctx->created, 1, __ATOMIC_RELEASE);
    (void)cctxp_mem_report_start();
    return ctx;
}

void cctx_device_context_destroy(void *destroy_field)
{
    cctx_device_context *ctx = cctxp_from_destroy_field(destroy_field);
    // The last release of the process-wide instance clears the pointer under
    // static mutex 0 before it gets here; this covers a direct call.
    cctx_device_context *expected = ctx;
    __atomic_compare_exchange_n(&cctxp_global, &expected, nullptr, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    cctxp_terminate_below(ctx, ctx->ops.module_count);
    free(ctx);
}

void cctx_retain(cctx_device_context *ctx)
{
    __atomic_fetch_add(&ctx->refcount, 1, __ATOMIC_SEQ_CST);
}

void cctx_release(cctx_device_context *ctx)
{
    if (ctx == nullptr)
        return;
    // A context that is not the process-wide one now never becomes it.
    if (ctx != __atomic_load_n(&cctxp_global, __ATOMIC_SEQ_CST)) {
        if (__atomic_sub_fetch(&ctx->refcount, 1, __ATOMIC_SEQ_CST) == 0)
            cctxp_destroy_at_zero(ctx);
        return;
    }
    // The drop to zero and the clearing of the pointer happen together under
    // the mutex; the terminators then run without it, because they join
    // module threads that may themselves be waiting for the mutex.
    pthread_mutex_t *m = osup_mutex_static_get(cctxp_global_mutex);
    osup_mutex_lock(m);
    bool last = __atomic_sub_fetch(&ctx->refcount, 1, __ATOMIC_SEQ_CST) == 0;
    if (last && ctx == __atomic_load_n(&cctxp_global, __ATOMIC_SEQ_CST))
        __atomic_store_n(&cctxp_global, nullptr, __ATOMIC_SEQ_CST);
    osup_mutex_unlock(m);
    if (last)
        cctxp_destroy_at_zero(ctx);
}

cctx_device_context *cctxp_global_get_with(const cctxp_creation_ops *default_ops)
{
    pthread_mutex_t *m = osup_mutex_static_get(cctxp_global_mutex);
    osup_mutex_lock(m);
    cctx_device_context *ctx = cctxp_global;
    if (ctx == nullptr) {
        const cctxp_creation_ops *ops = cctxp_global_ops_override ? cctxp_global_ops_override : default_ops;
        ctx = cctxp_device_context_create_with(CCTX_API_GLES | CCTX_API_OPENCL, ops);
        if (ctx == nullptr) {
            osup_mutex_unlock(m);
            return nullptr;
        }
        __atomic_store_n(&cctxp_global, ctx, __ATOMIC_SEQ_CST);
        if (osup_register_unload_callback(cctxp_global_unload, nullptr) != 0) {
            __atomic_store_n(&cctxp_global, nullptr, __ATOMIC_SEQ_CST);
            osup_mutex_unlock(m);
            if (__atomic_sub_fetch(&ctx->refcount, 1, __ATOMIC_SEQ_CST) == 0)
                cctxp_destroy_at_zero(ctx);
            return nullptr;
        }
    }
    __atomic_fetch_add(&ctx->refcount, 1, __ATOMIC_SEQ_CST);
    osup_mutex_unlock(m);
    return ctx;
}

void cctxp_global_unload(void *data)
{
    (void)data;
    cctx_device_context *ctx = __atomic_load_n(&cctxp_global, __ATOMIC_SEQ_CST);
    if (ctx != nullptr && ctx->ops.unload_prepare != nullptr)
        ctx->ops.unload_prepare(ctx);
    // Every context took a reference of the report; none of them gives it
    // back, so at unload all go at once and the thread stops for sure.
    cctxp_mem_report_shutdown();
    ctx = __atomic_load_n(&cctxp_global, __ATOMIC_SEQ_CST);
    if (ctx != nullptr)
        cctx_release(ctx);
}

void cctxp_global_ops_set(const cctxp_creation_ops *ops)
{
    osup_mutex_lock(osup_mutex_static_get(cctxp_global_mutex));
    cctxp_global_ops_override = ops;
    osup_mutex_unlock(osup_mutex_static_get(cctxp_global_mutex));
}

cctx_device_context *cctxp_global_peek(void)
{
    return __atomic_load_n(&cctxp_global, __ATOMIC_SEQ_CST);
}

void cctx_thread_bind(cctx_device_context *ctx)
{
    cctxp_thread_owner = ctx;
}

cmar_executor *cctx_get_gl_executor(cctx_device_context *ctx)
{
    return ctx->gl_executor;
}

bool cctx_module_array_init(cctx_device_context *ctx, const cctx_module_pair *pairs, uint32_t count)
{
    for (uint32_t k = 0; k < count; k++) {
        if (!pairs[k].init(ctx)) {
            for (uint32_t j = k; j-- > 0;)
                pairs[j].term(ctx);
            return false;
        }
    }
    return true;
}

void cctx_module_array_term(cctx_device_context *ctx, const cctx_module_pair *pairs, uint32_t count)
{
    for (uint32_t j = count; j-- > 0;)
        pairs[j].term(ctx);
}
