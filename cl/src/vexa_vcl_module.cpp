// The OPENCL entry of the device context: the runtime's heap and pools on
// the CL host-memory channel, the GPU heap of kernel code, its back end and
// its mutex, in stages.

#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_executor.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "memory/vexa_cmem_gpu.h"
#include "memory/vexa_cmem_registry.h"

namespace {

// Builds the OpenCL state of a device context in a fixed sequence and notes the last finished step
// in cl->stage. A failed start and the normal shutdown both go through vclp_unwind, which reads
// that number and takes down just what was built, in reverse. The dictionary callbacks draw on the
// heap made in the first stage, so dictionaries using them must live within its lifetime.
constexpr uint64_t vclp_flags = CCTX_MEM_CHANNEL_FLAGS(CCTX_CHANNEL_CL_HOST_MEMORY);
constexpr uint32_t vclp_heap_log2 = 12;
// Both chunk sizes are exponents of two: 10 gives 1024 bytes and 8 gives 256.
constexpr uint32_t vclp_chunk_1k_log2 = 10;
constexpr uint32_t vclp_chunk_256_log2 = 8;
// Kernel code: written by the CPU once, read and run by the GPU.
constexpr uint32_t vclp_code_heap_log2 = 12;
constexpr uint64_t vclp_code_heap_flags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_GPU_PROGRAM) | CMEM_FLAG_GPU_EXECUTE |
                                          CMEM_FLAG_GPU_READ | CMEM_FLAG_CPU_WRITE | CMEM_FLAG_CPU_READ;

// The values are compared by size, so their order must match the order of steps in vcl_module_init
// and be the reverse of vclp_unwind. They start at 1 because 0 means that nothing is built.
enum {
    STAGE_HEAP = 1,
    STAGE_POOL_1K,
    STAGE_POOL_256,
    STAGE_MEM_OBJECTS,
    STAGE_RECORDS,
    STAGE_EVENTS,
    STAGE_CODE_HEAP,
    STAGE_BACK_END,
    STAGE_MUTEX
};

// Undoes the completed stages, last first.
void vclp_unwind(vcl_device_state *cl)
{
    // If the event pool cannot be made, the stage is still STAGE_RECORDS (5): the tests for 9, 8,
    // 7 and 6 fail, and teardown starts with the record pool.
    if (cl->stage >= STAGE_MUTEX)
        pthread_mutex_destroy(&cl->mutex);
    if (cl->stage >= STAGE_BACK_END)
        vcl_sbe_cmar_release();
    if (cl->stage >= STAGE_CODE_HEAP) {
        // Cleared first so that the shared pointer does not outlive the heap it points to.
        cl->memory.code_heap = nullptr;
        cmem_gpu_heap_term(&cl->gpu_code_heap);
    }
    if (cl->stage >= STAGE_EVENTS)
        cmem_slab_term(&cl->event_pool);
    if (cl->stage >= STAGE_RECORDS)
        cmem_slab_term(&cl->alloc_record_pool);
    if (cl->stage >= STAGE_MEM_OBJECTS)
        cmem_slab_term(&cl->mem_object_pool);
    if (cl->stage >= STAGE_POOL_256)
        cmem_chunk_pool_term(&cl->chunk_pool_256);
    if (cl->stage >= STAGE_POOL_1K)
        cmem_chunk_pool_term(&cl->memory.chunk_pool_1k);
    if (cl->stage >= STAGE_HEAP)
        cmem_heap_term(&cl->memory.heap);
    // Makes a second unwind do nothing, for instance vcl_module_term after a failed
    // vcl_module_init.
    cl->stage = 0;
}

} // namespace

void *vcl_heap_dict_alloc(void *ctx, size_t size)
{
    // The opaque argument must be the device context that was given to cutils_ptrdict_init.
    return cmem_heap_alloc(&vclp_state(static_cast<cctx_device_context *>(ctx))->memory.heap, size);
}

void vcl_heap_dict_free(void *block)
{
    cmem_heap_free(block);
}

bool vcl_module_init(cctx_device_context *ctx)
{
    vcl_device_state *cl = vclp_state(ctx);
    cl->stage = 0;
    cl->memory.code_heap = nullptr;
    __atomic_store_n(&cl->counters[0], 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(&cl->counters[1], 0u, __ATOMIC_SEQ_CST);
    // Nothing has been built at this point, so a plain return is enough; later failures have to
    // unwind.
    if (cmem_heap_init(&cl->memory.heap, ctx, vclp_heap_log2, vclp_flags) != VEXA_STATUS_SUCCESS)
        return false;
    // Each stage is recorded only after its step has succeeded, so the unwind never ends something
    // that was not initialised.
    cl->stage = STAGE_HEAP;
    if (cmem_chunk_pool_init(&cl->memory.chunk_pool_1k, ctx, vclp_chunk_1k_log2, vclp_flags) != VEXA_STATUS_SUCCESS)
        goto fail;
    cl->stage = STAGE_POOL_1K;
    if (cmem_chunk_pool_init(&cl->chunk_pool_256, ctx, vclp_chunk_256_log2, vclp_flags) != VEXA_STATUS_SUCCESS)
        goto fail;
    cl->stage = STAGE_POOL_256;
    if (cmem_slab_init(&cl->mem_object_pool, ctx, sizeof(vcl_mem_object), vclp_flags) != VEXA_STATUS_SUCCESS)
        goto fail;
    cl->stage = STAGE_MEM_OBJECTS;
    if (cmem_slab_init(&cl->alloc_record_pool, ctx, sizeof(vcl_mem_alloc_record), vclp_flags) != VEXA_STATUS_SUCCESS)
        goto fail;
    cl->stage = STAGE_RECORDS;
    if (cmem_slab_init(&cl->event_pool, ctx, sizeof(vcl_event), vclp_flags) != VEXA_STATUS_SUCCESS)
        goto fail;
    cl->stage = STAGE_EVENTS;
    if (cmem_gpu_heap_init(&cl->gpu_code_heap, ctx, vclp_code_heap_log2, vclp_code_heap_flags) != VEXA_STATUS_SUCCESS)
        goto fail;
    // Set only once the heap is usable; until then the pointer stays NULL.
    cl->memory.code_heap = &cl->gpu_code_heap;
    cl->stage = STAGE_CODE_HEAP;
    if (vcl_sbe_cmar_acquire(ctx) != VEXA_STATUS_SUCCESS)
        goto fail;
    cl->stage = STAGE_BACK_END;
    if (pthread_mutex_init(&cl->mutex, nullptr) != 0)
        goto fail;
    cl->stage = STAGE_MUTEX;
    cl->context_count = 0;
    return true;
fail:
    vclp_unwind(cl);
    return false;
}

void vcl_module_term(cctx_device_context *ctx)
{
    // Memory objects, records and events must be back in their pools before this, since the pools
    // end here.
    vclp_unwind(vclp_state(ctx));
}
