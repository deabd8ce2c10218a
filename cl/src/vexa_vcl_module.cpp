// The OPENCL entry of the device context: the runtime's heap and pools on
// the CL host-memory channel, its back end and its mutex, in stages.

#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_executor.h"

bool vcl_module_init(cctx_device_context *ctx)
{
    vcl_device_state *cl = vclp_state(ctx);
    const uint64_t flags = CCTX_MEM_CHANNEL_FLAGS(CCTX_CHANNEL_CL_HOST_MEMORY);
    __atomic_store_n(&cl->counters[0], 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(&cl->counters[1], 0u, __ATOMIC_SEQ_CST);
    if (cmem_heap_init(&cl->heap, ctx, 12, flags) != 0)
        return false;
    if (cmem_chunk_pool_init(&cl->chunk_pool_1k, ctx, 10, flags) != 0)
        goto undo_heap;
    if (cmem_chunk_pool_init(&cl->chunk_pool_256, ctx, 8, flags) != 0)
        goto undo_pool_1k;
    if (vcl_sbe_cmar_acquire(ctx) != 0)
        goto undo_pool_256;
    if (pthread_mutex_init(&cl->mutex, nullptr) != 0)
        goto undo_executor;
    cl->value = 0;
    return true;

undo_executor:
    vcl_sbe_cmar_release();
undo_pool_256:
    cmem_chunk_pool_term(&cl->chunk_pool_256);
undo_pool_1k:
    cmem_chunk_pool_term(&cl->chunk_pool_1k);
undo_heap:
    cmem_heap_term(&cl->heap);
    return false;
}

void vcl_module_term(cctx_device_context *ctx)
{
    vcl_device_state *cl = vclp_state(ctx);
    pthread_mutex_destroy(&cl->mutex);
    vcl_sbe_cmar_release();
    cmem_chunk_pool_term(&cl->chunk_pool_256);
    cmem_chunk_pool_term(&cl->chunk_pool_1k);
    cmem_heap_term(&cl->heap);
}
