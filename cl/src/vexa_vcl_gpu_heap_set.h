#ifndef VEXA_VCL_GPU_HEAP_SET_H
#define VEXA_VCL_GPU_HEAP_SET_H

// The GPU heaps of a context's memory objects: a normal and a coherent heap
// per memory group (bits 32-35 of the memory flags), each on the shared
// virtual memory channel with 256 KiB minimum chunks. Group 0's heaps are
// made with the set (the coherent one only on a coherent device); the
// others on first use.

#include <pthread.h>
#include <stdint.h>

#include "cl/src/vexa_vcl_mem_backing.h"
#include "memory/vexa_cmem_gpu.h"

#define VCL_MEM_GROUP_COUNT 16

struct vcl_gpu_heap_set {
    cmem_gpu_heap normal[VCL_MEM_GROUP_COUNT];
    cmem_gpu_heap coherent[VCL_MEM_GROUP_COUNT];
    // Set, with release order, once the heap of the same index is made.
    uint8_t normal_made[VCL_MEM_GROUP_COUNT];
    uint8_t coherent_made[VCL_MEM_GROUP_COUNT];
    pthread_mutex_t mutex; // serialises the making of heaps on first use
};

// The heap flags of group `group`.
uint64_t vcl_gpu_heap_flags(uint32_t group, bool coherent);

// 0, or 2 when the set or one of group 0's heaps cannot be made.
uint32_t vcl_gpu_heap_set_create(cctx_device_context *ctx, vcl_gpu_heap_set **out);
// NULL is ignored.
void vcl_gpu_heap_set_destroy(vcl_gpu_heap_set *set);

// A GPU-range backing that owns `size` bytes aligned to 2^log2_align, mapped
// for the CPU, from the heap the allocation bits choose (their memory group;
// coherent when the set has coherent heaps and the bits ask for host or
// fine-grain access): 0, 1 out of GPU memory, 2, or the heap's status.
uint32_t vcl_gpu_heap_set_alloc(cctx_device_context *ctx, vcl_mem_backing **out, uint64_t allocation_bits,
                                uint64_t size, uint32_t log2_align, vcl_gpu_heap_set *set);

#endif
