#ifndef VEXA_VCL_MEM_STORAGE_H
#define VEXA_VCL_MEM_STORAGE_H

// Where a memory object's contents live: the storage record that owns its
// GPU memory, its making on first use, the initial contents, and the CPU
// copies of the memory commands.

#include <pthread.h>
#include <stdint.h>

#include "cl/src/vexa_vcl_mem_backing.h"
#include "cutils/vexa_cutils_dict.h"

class vcl_context;
class vcl_device;
class vcl_mem_object;

// One per storage (sub-buffers share their parent's), from the record slab
// pool of the OpenCL state. The dictionary and its mutex keep the
// outstanding maps of a shared virtual memory allocation.
struct vcl_mem_alloc_record {
    uint64_t size;
    vcl_mem_backing *backing;
    uint64_t flags; // the memory object's flags
    cutils_ptrdict maps;
    pthread_mutex_t mutex;
};

// NULL when the pool is empty or the mutex cannot be made.
vcl_mem_alloc_record *vcl_mem_alloc_record_create(cctx_device_context *ctx, uint64_t size, uint64_t flags);
// The mutex, the dictionary, the backing's release, then the record back
// to its pool; NULL is ignored.
void vcl_mem_alloc_record_destroy(vcl_mem_alloc_record *record);
// Map bookkeeping: 0 or 2; and the size mapped at `pointer`, taken out:
// 0, or 18 when `pointer` is not mapped.
uint32_t vcl_mem_alloc_record_add_map(vcl_mem_alloc_record *record, void *pointer, uint64_t size);
uint32_t vcl_mem_alloc_record_take_map(vcl_mem_alloc_record *record, void *pointer, uint64_t *size);

// Access bits of memory flags: 1 device read, 2 device write, 4 and 8 host
// access (always), 32 ALLOC_HOST_PTR, 64 kernel read-and-write, 512 YUV.
uint32_t vcl_mem_access_class(uint64_t flags);
// Allocation bits: 15 (31 for fine-grain memory), 32 for ALLOC_HOST_PTR,
// the memory group, 512 for YUV.
uint64_t vcl_mem_flags_to_cmem_flags(uint64_t flags);

// With `record`: a storage record of `size` bytes for memory objects and
// its backing, over `range` when given (no CPU mapping for protected
// memory) or newly allocated from the context's heaps; *record is NULL on
// failure. Without: an allocation of shared virtual memory, registered with
// the context. The CPU pointer, or NULL (also for protected storage).
void *vcl_context_alloc_storage(vcl_context *context, uint64_t flags, uint64_t size, uint64_t alignment,
                                vcl_mem_alloc_record **record, const cmem_gpu_mem *range);

// `size` rounded up to the context's allocation granule.
uint64_t vcl_context_storage_size(const vcl_context *context, uint64_t size);

// The backing of the object's memory, made on first use; with no device,
// the application's memory when the object has a host backing. NULL when
// it cannot be made.
vcl_mem_backing *vcl_mem_object_get_storage(vcl_mem_object *object, vcl_device *device);
// The same without making anything.
vcl_mem_backing *vcl_mem_object_peek_storage(vcl_mem_object *object);

// Storage for the context's first device, and `size` bytes of initial
// contents from `host_ptr` when given (at most the storage's size): 0, or 9
// without storage.
uint32_t vcl_mem_object_init_contents(vcl_mem_object *object, const void *host_ptr, uint64_t size);
// The host backing and the storage of a CL_MEM_USE_HOST_PTR object, which
// starts as a copy of the application's memory.
uint32_t vcl_mem_object_init_use_host_ptr(vcl_mem_object *object);

// The rows of a region from `src` to `dst`.
void vcl_copy_3d(void *dst, const void *src, const vcl_copy_desc *desc);
// A region between two objects' memory by their backing kinds (an object
// of NULL is plain memory): 0, 2 out of memory, 13 when a backing does no
// image operation, or 3 for any other failure of the region copy.
uint32_t vcl_mem_copy_region(cctx_device_context *ctx, vcl_mem_object *src_object, void *src,
                             vcl_mem_object *dst_object, void *dst, const vcl_copy_desc *desc);

#endif
