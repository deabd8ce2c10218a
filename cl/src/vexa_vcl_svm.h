#ifndef VEXA_VCL_SVM_H
#define VEXA_VCL_SVM_H

// The shared virtual memory registry of a context: the storage record of
// every allocation by its start address, and the allocations' ranges, so
// that any pointer inside one leads back to it.

#include <pthread.h>
#include <stdint.h>

#include "cl/src/vexa_vcl_cl.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cutils/vexa_cutils_dict.h"

class vcl_context;

struct vcl_svm_range {
    vcl_svm_range *next;
    uintptr_t start;
    uintptr_t end; // start + size
    vcl_mem_alloc_record *record;
};

struct vcl_svm_registry {
    pthread_mutex_t mutex;
    cutils_ptrdict allocations; // start -> record
    vcl_svm_range *head;
    vcl_svm_range *tail;
    cctx_device_context *ctx; // whose OpenCL heap holds entries and ranges
    bool ready;
};

// 0, or 2 when the mutex cannot be made.
uint32_t vcl_svm_registry_init(vcl_svm_registry *registry, cctx_device_context *ctx);
// Leaves the allocations alone; a registry never set up is ignored.
void vcl_svm_registry_term(vcl_svm_registry *registry);
// An Info message to the context when allocations are still registered.
void vcl_svm_registry_report_leaks(vcl_svm_registry *registry, vcl_context *context);

// Records `record` over [pointer, pointer + size): 0, or 2.
uint32_t vcl_svm_register(vcl_svm_registry *registry, void *pointer, uint64_t size, vcl_mem_alloc_record *record);
// The allocation holding `pointer`, by its start first, and the offset of
// `pointer` in it.
bool vcl_svm_find_allocation(vcl_svm_registry *registry, const void *pointer, vcl_mem_alloc_record **record,
                             uint64_t *offset);
// Unregisters and frees the allocation starting at `pointer`; anything else
// is ignored.
void vcl_svm_free(vcl_context *context, void *pointer);

// The coarse-grained allocations a kernel uses through pointers it is given,
// in a growable array on the OpenCL heap (room for 8, doubled as needed).
struct vcl_svm_allocation_list {
    cctx_device_context *ctx;
    uint64_t count;
    uint64_t capacity;
    vcl_mem_alloc_record **entries;
};
// Adds the allocation of each non-NULL pointer of `pointers` (`bytes` long)
// once; fine-grained ones and pointers outside every allocation are
// skipped: 0, or 2.
uint32_t vcl_svm_collect_allocations(vcl_svm_allocation_list *list, vcl_svm_registry *registry, void *const *pointers,
                                     uint64_t bytes);
void vcl_svm_allocation_list_free(vcl_svm_allocation_list *list);

struct vcl_command_resource;
// A slot naming an allocation's record and no memory object.
bool vcl_resource_is_svm(const vcl_command_resource *slot);
// The GPU memory of a slot: the allocation's backing, the memory object's
// current storage, or NULL.
vcl_mem_backing *vcl_resource_get_allocation(const vcl_command_resource *slot);

// The checks of the SVM entry points: CL_SUCCESS or the CL error.
cl_int vcl_check_svm_wait_list(cl_uint count, const cl_event *list, vcl_context *context);
// True when the flags are invalid.
bool vcl_check_svm_map_flags(uint64_t flags);
bool vcl_check_migration_flags(uint64_t flags);

#endif
