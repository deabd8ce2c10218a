#ifndef VEXA_VCL_MODULE_H
#define VEXA_VCL_MODULE_H

// The OPENCL entry of the device context and the state it keeps there.

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"
#include "programs/cl/vexa_cpom_cl.h"

struct cmar_executor;

// The heap of the OpenCL runtime's objects, its chunk pools (2^10 and
// 2^8-byte chunks, the latter for command records), the slab pools of
// memory objects and storage records, its mutex, the count of OpenCL
// contexts that mutex guards and the job-index counters, and the slab pool
// of events.
// Its heap, 1 KB chunk pool and GPU code heap come first, as CPOM's OpenCL
// path reads them (cpom_cl_memory). The runtime's executors on this device
// context are kept here, beside the queues they serve, rather than in the
// process-wide back-end object that every device context shares.
struct vcl_device_state {
    cpom_cl_memory memory;
    cmem_chunk_pool chunk_pool_256;
    cmem_slab_pool mem_object_pool;
    cmem_slab_pool alloc_record_pool;
    cmem_slab_pool event_pool;
    pthread_mutex_t mutex;
    int32_t context_count;
    uint32_t counters[2];
    cmar_executor *gpu_executors[1]; // by device index
    cmar_executor *host_executor;
    cmem_gpu_heap gpu_code_heap; // what memory.code_heap names
    uint8_t stage;               // completed set-up stages
};

static_assert(offsetof(vcl_device_state, memory) == 0, "CPOM reads the memory at the head of the state");

inline vcl_device_state *vclp_state(cctx_device_context *ctx)
{
    return cctx_slot_get<vcl_device_state>(ctx->opencl);
}

// Allocation functions of dictionaries on the OpenCL heap of the device
// context given as user data.
void *vcl_heap_dict_alloc(void *ctx, size_t size);
void vcl_heap_dict_free(void *block);

bool vcl_module_init(cctx_device_context *ctx);
void vcl_module_term(cctx_device_context *ctx);

#endif
