#ifndef VEXA_VCL_DEVICE_CONTEXT_DATA_H
#define VEXA_VCL_DEVICE_CONTEXT_DATA_H

// What the device keeps for each context it is part of: the printf slot,
// an internal 2 MiB buffer whose first 32 bytes are a start, end and
// current-position header of the data after it, the default on-device
// queue, the two scratch-storage caches, and the three GPU heaps of
// dispatch payloads and scratch storage.

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include "cl/src/vexa_vcl_storage_cache.h"
#include "memory/vexa_cmem_gpu.h"

class vcl_command_queue;
class vcl_context;
class vcl_mem_backing;
class vcl_mem_object;

#define VCL_DEVICE_BUFFER_SIZE 0x200000ull
#define VCL_DEVICE_BUFFER_HEADER_SIZE 32u

struct vcl_device_context_data {
    uint32_t printf_read_position;
    std::atomic<vcl_mem_object *> printf_buffer; // made on first use
    vcl_mem_object *buffer;                      // the internal 2 MiB buffer
    vcl_mem_backing *buffer_backing;
    pthread_mutex_t mutex;
    std::atomic<vcl_command_queue *> default_queue;
    cctx_device_context *device_context;
    vcl_context *context;
    vcl_storage_cache *thread_storage;
    vcl_storage_cache *workgroup_storage;
    cmem_gpu_heap payload_heap;
    cmem_gpu_heap scratch_heap;
    cmem_gpu_heap protected_scratch_heap;
    uint8_t stage; // completed set-up stages
};

// Replaces the default on-device queue with `queue` when it is `expected`;
// the value found either way.
vcl_command_queue *vcl_device_context_data_swap_default_queue(vcl_device_context_data *data, vcl_command_queue *queue,
                                                              vcl_command_queue *expected);

#endif
