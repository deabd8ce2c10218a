// The CPOM entry of the device context: host memory for program objects,
// GPU render-state pools and the heap of static program data.

#include <string.h>

#include "device/vexa_cctx.h"
#include "programs/vexa_cpom.h"

namespace {

// Both the chunk pool and the host heap are set up with this value and the same channel flags, so
// a change here affects link-time scratch and long-lived objects alike.
constexpr uint32_t cpomp_host_log2 = 10;
constexpr uint64_t cpomp_host_flags = CCTX_MEM_CHANNEL_FLAGS(CCTX_CHANNEL_CPOM_HOST_MEMORY);
// Shared by both render-state pools and the static data heap: the CPU reads and writes, the GPU is
// given read access and no write flag.
constexpr uint64_t cpomp_access_flags = CMEM_FLAG_CPU_READ | CMEM_FLAG_CPU_WRITE | CMEM_FLAG_GPU_READ;
constexpr uint64_t cpomp_render_state_flags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_CPOM_RENDER_STATE) | cpomp_access_flags;
constexpr uint64_t cpomp_static_data_flags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_CPOM_STATIC_DATA) | cpomp_access_flags;
constexpr uint32_t cpomp_static_data_log2 = 12;

uint32_t cpomp_chunks_init(cpom_module_state *s, cctx_device_context *ctx)
{
    return cmem_chunk_pool_init(&s->host_chunks, ctx, cpomp_host_log2, cpomp_host_flags);
}
void cpomp_chunks_term(cpom_module_state *s)
{
    cmem_chunk_pool_term(&s->host_chunks);
}
uint32_t cpomp_state_a_init(cpom_module_state *s, cctx_device_context *ctx)
{
    return cmem_gpu_slab_init(&s->render_state_a, ctx, 64, cpomp_render_state_flags);
}
void cpomp_state_a_term(cpom_module_state *s)
{
    cmem_gpu_slab_term(&s->render_state_a);
}
uint32_t cpomp_state_b_init(cpom_module_state *s, cctx_device_context *ctx)
{
    return cmem_gpu_slab_init(&s->render_state_b, ctx, 128, cpomp_render_state_flags);
}
void cpomp_state_b_term(cpom_module_state *s)
{
    cmem_gpu_slab_term(&s->render_state_b);
}
uint32_t cpomp_heap_init(cpom_module_state *s, cctx_device_context *ctx)
{
    return cmem_heap_init(&s->host_heap, ctx, cpomp_host_log2, cpomp_host_flags);
}
void cpomp_heap_term(cpom_module_state *s)
{
    cmem_heap_term(&s->host_heap);
}
uint32_t cpomp_static_init(cpom_module_state *s, cctx_device_context *ctx)
{
    return cmem_gpu_heap_init(&s->static_data, ctx, cpomp_static_data_log2, cpomp_static_data_flags);
}
void cpomp_static_term(cpom_module_state *s)
{
    cmem_gpu_heap_term(&s->static_data);
}

} // namespace

// A row's position is its step number, and the stage field counts the rows completed. Each row
// must pair an init with the term that undoes it, and all CPOMP_POOL_STEPS rows must be filled,
// because the set-up loop calls through every one.
const cpomp_pool_step cpomp_pool_steps[CPOMP_POOL_STEPS] = {
    {cpomp_chunks_init, cpomp_chunks_term},   {cpomp_state_a_init, cpomp_state_a_term},
    {cpomp_state_b_init, cpomp_state_b_term}, {cpomp_heap_init, cpomp_heap_term},
    {cpomp_static_init, cpomp_static_term},
};

// Clears the stage without looking at its old value, so it must not run on a context whose pools
// are still set up.
bool cpomp_module_init_with(cctx_device_context *ctx, const cpomp_pool_step *steps)
{
    cpom_module_state *s = cpomp_state(ctx);
    s->stage = 0;
    while (s->stage < CPOMP_POOL_STEPS) {
        // A nonzero result is a failure. The failing step is not counted, so its own term is not
        // called: if step 2 fails, steps 1 and 0 are undone in that order and the stage ends at 0.
        if (steps[s->stage].init(s, ctx) != 0) {
            while (s->stage > 0)
                steps[--s->stage].term(s);
            return false;
        }
        s->stage++;
    }
    return true;
}

void cpomp_module_term_with(cctx_device_context *ctx, const cpomp_pool_step *steps)
{
    if (ctx == nullptr)
        return;
    cpom_module_state *s = cpomp_state(ctx);
    // Set-up order: nothing of one pool refers to another. Only what was
    // set up is torn down, so a context whose init failed terminates too.
    for (uint32_t i = 0; i < s->stage; i++)
        steps[i].term(s);
    // Makes a repeated termination do nothing.
    s->stage = 0;
}

bool cpom_module_init(cctx_device_context *ctx)
{
    return cpomp_module_init_with(ctx, cpomp_pool_steps);
}

void cpom_module_term(cctx_device_context *ctx)
{
    cpomp_module_term_with(ctx, cpomp_pool_steps);
}

void cpom_ref_init(cpom_ref_header *header, cpom_destroy_fn destroy)
{
    header->destroy = destroy;
    header->count.store(1, std::memory_order_relaxed);
}

void cpom_ref_retain(cpom_ref_header *header)
{
    // Relaxed order is enough because the caller must already hold a reference, which keeps the
    // record alive. The count is not checked for zero here.
    header->count.fetch_add(1, std::memory_order_relaxed);
}

void cpom_ref_release(cpom_ref_header *header, void *record)
{
    // A count already at zero is a release too many: refuse it instead of
    // wrapping and destroying the record a second time.
    uint32_t count = header->count.load(std::memory_order_acquire);
    // A failed exchange reloads the count, so the zero test is repeated before every attempt.
    do {
        if (count == 0)
            return;
    } while (
        !header->count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel, std::memory_order_acquire));
    // This is the count before the decrement: 2 means one reference remains, 1 means this call
    // dropped the last.
    if (count != 1)
        return;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // The callback may free the record and the header inside it, so neither may be touched
    // afterwards.
    header->destroy(record);
}

void cpom_object_release(void *record)
{
    if (record == nullptr)
        return;
    // The cast holds only if the header is the record's first member, as in cpom_uniform_storage.
    cpom_ref_release(static_cast<cpom_ref_header *>(record), record);
}

void *cpom_host_alloc(cctx_device_context *ctx, uint64_t size)
{
    void *p = cmem_heap_alloc(&cpomp_state(ctx)->host_heap, size);
    if (p != nullptr)
        memset(p, 0, size);
    return p;
}
