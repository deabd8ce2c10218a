// The shared virtual memory registry of a context.

#include <string.h>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_svm.h"

// Each allocation is kept twice, in a dictionary for lookup by its start address and in a linked
// list for pointers inside it. One mutex guards both, and they are changed together so that they
// hold the same allocations.
uint32_t vcl_svm_registry_init(vcl_svm_registry *registry, cctx_device_context *ctx)
{
    // Clears `ready` first, so that after a failed mutex the term function finds a registry never
    // set up and returns.
    memset(static_cast<void *>(registry), 0, sizeof *registry);
    if (pthread_mutex_init(&registry->mutex, nullptr) != 0)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    registry->ctx = ctx;
    cutils_ptrdict_init(&registry->allocations, ctx, vcl_heap_dict_alloc, vcl_heap_dict_free);
    registry->ready = true;
    return VCL_STATUS_SUCCESS;
}

void vcl_svm_registry_term(vcl_svm_registry *registry)
{
    // The mutex is destroyed without being taken, so no other thread may still be using the
    // registry.
    if (!registry->ready)
        return;
    pthread_mutex_destroy(&registry->mutex);
    cutils_ptrdict_term(&registry->allocations);
    // The ranges of allocations never freed go with the registry; the
    // allocations themselves stay, as the leak report said.
    for (vcl_svm_range *range = registry->head; range != nullptr;) {
        // Read before the range is freed.
        vcl_svm_range *next = range->next;
        cmem_heap_free(range);
        range = next;
    }
    registry->head = registry->tail = nullptr;
    registry->ready = false;
}

void vcl_svm_registry_report_leaks(vcl_svm_registry *registry, vcl_context *context)
{
    pthread_mutex_lock(&registry->mutex);
    bool leaked = registry->allocations.live != 0;
    pthread_mutex_unlock(&registry->mutex);
    // Sent after the mutex is left, so whatever the message reaches may use the registry itself.
    if (leaked)
        vcl_context_notify(&context->notifier, VCL_NOTIFY_INFO,
                           "SVM allocations not freed on termination of CL context.");
}

uint32_t vcl_svm_register(vcl_svm_registry *registry, void *pointer, uint64_t size, vcl_mem_alloc_record *record)
{
    // Allocated before the lock is taken, so running out of memory here leaves the registry
    // untouched.
    auto *range =
        static_cast<vcl_svm_range *>(cmem_heap_alloc(&vclp_state(registry->ctx)->memory.heap, sizeof(vcl_svm_range)));
    if (range == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    range->next = nullptr;
    range->start = reinterpret_cast<uintptr_t>(pointer);
    range->end = range->start + size;
    range->record = record;
    pthread_mutex_lock(&registry->mutex);
    uint32_t status = cutils_ptrdict_insert(&registry->allocations, range->start, record);
    // The range is linked only once the dictionary has accepted the start address. Otherwise it is
    // freed below, and the record stays with the caller.
    if (status == VCL_STATUS_SUCCESS) {
        if (registry->tail != nullptr)
            registry->tail->next = range;
        else
            registry->head = range;
        registry->tail = range;
    }
    pthread_mutex_unlock(&registry->mutex);
    if (status != VCL_STATUS_SUCCESS) {
        cmem_heap_free(range);
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    return VCL_STATUS_SUCCESS;
}

bool vcl_svm_find_allocation(vcl_svm_registry *registry, const void *pointer, vcl_mem_alloc_record **record,
                             uint64_t *offset)
{
    if (pointer == nullptr)
        return false;
    auto address = reinterpret_cast<uintptr_t>(pointer);
    bool found = false;
    pthread_mutex_lock(&registry->mutex);
    void *value = nullptr;
    // A start address, the usual case, is answered without walking the list.
    if (cutils_ptrdict_get(&registry->allocations, address, &value) == 0) {
        *record = static_cast<vcl_mem_alloc_record *>(value);
        *offset = 0;
        found = true;
    } else {
        for (vcl_svm_range *range = registry->head; range != nullptr && !found; range = range->next) {
            // The end is exclusive. For an allocation of 0x100 bytes at 0x1000, the address 0x1080
            // gives offset 0x80, while 0x1100 is outside.
            if (range->start <= address && address < range->end) {
                *record = range->record;
                *offset = address - range->start;
                found = true;
            }
        }
    }
    pthread_mutex_unlock(&registry->mutex);
    // The outputs are written only when this is true. The record comes without a reference, so the
    // caller must not use it past the allocation's release.
    return found;
}

void vcl_svm_free(vcl_context *context, void *pointer)
{
    vcl_svm_registry *registry = &context->svm;
    void *value = nullptr;
    vcl_svm_range *unlinked = nullptr;
    pthread_mutex_lock(&registry->mutex);
    // Removal decides who frees: of two threads passing the same pointer, only one gets the
    // record.
    if (cutils_ptrdict_remove(&registry->allocations, reinterpret_cast<uintptr_t>(pointer), &value) == 0) {
        vcl_svm_range *previous = nullptr;
        for (vcl_svm_range *range = registry->head; range != nullptr; previous = range, range = range->next) {
            if (range->record != value)
                continue;
            if (previous != nullptr)
                previous->next = range->next;
            else
                registry->head = range->next;
            // When the last range goes, its predecessor becomes the tail, or NULL if the list is
            // now empty.
            if (registry->tail == range)
                registry->tail = previous;
            unlinked = range;
            break;
        }
    }
    pthread_mutex_unlock(&registry->mutex);
    if (value == nullptr)
        return;
    cmem_heap_free(unlinked);
    // Destroyed last and outside the lock, when no lookup can find the record any more.
    vcl_mem_alloc_record_destroy(static_cast<vcl_mem_alloc_record *>(value));
}
