#ifndef VEXA_VCL_SVM_H
#define VEXA_VCL_SVM_H

// The shared virtual memory registry of a context: the storage record of
// every allocation by its start address, and the allocations' ranges, so
// that any pointer inside one leads back to it.

#include <pthread.h>
#include <stdint.h>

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

#endif
