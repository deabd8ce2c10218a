// Buffers and sub-buffers.

#include <string.h>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_svm.h"

namespace {

// A CL_MEM_USE_HOST_PTR buffer over shared virtual memory shares the
// allocation that holds its host pointer; false when there is none.
bool vclp_share_svm(vcl_mem_object *buffer, uint32_t *status)
{
    vcl_mem_alloc_record *record;
    uint64_t offset;
    if (!vcl_svm_find_allocation(&buffer->context->svm, buffer->host_ptr, &record, &offset))
        return false;
    buffer->flags |= VCL_MEM_USES_SVM_POINTER;
    buffer->u.buffer.offset = offset;
    buffer->record = record;
    // The sum can wrap, so the second half of the test catches a result smaller than `offset`. A
    // 100-byte buffer at offset 4000 of a 4096-byte allocation ends at 4100 and fails. The failure
    // still returns true: the pointer does lie in shared memory, so the caller must not fall back
    // to the plain host pointer path.
    if (record->size < offset + buffer->size || offset + buffer->size < offset) {
        *status = VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        return true;
    }
    *status = vcl_host_backing_create(buffer->device_context, &buffer->host_backing, record->backing->cpu_pointer());
    return true;
}

} // namespace

vcl_mem_object *vcl_buffer_create(vcl_context *context, const uint64_t *properties, uint64_t flags, uint64_t size,
                                  void *host_ptr, uint32_t *status)
{
    vcl_mem_object *buffer = vcl_mem_object_create(context, VCL_MEM_KIND_BUFFER, size, flags, host_ptr, status);
    if (buffer == nullptr)
        return nullptr;
    // Copies words up to the first zero word and at most VCL_MEM_PROPERTY_WORDS - 1 of them, so
    // the last word of the array is not written here.
    for (uint32_t i = 0; properties != nullptr && properties[i] != 0 && i + 1 < VCL_MEM_PROPERTY_WORDS; i++)
        buffer->u.buffer.properties[i] = properties[i];
    if ((flags & CL_MEM_USE_HOST_PTR) != 0) {
        if (!vclp_share_svm(buffer, status))
            *status = vcl_mem_object_init_use_host_ptr(buffer);
    } else {
        *status = vcl_mem_object_init_contents(buffer, (flags & CL_MEM_COPY_HOST_PTR) != 0 ? host_ptr : nullptr, size);
    }
    // Either path above may leave the object half set up, so a failure drops the new reference and
    // hands back only the status.
    if (*status != VCL_STATUS_SUCCESS) {
        vcl_object_release(buffer);
        return nullptr;
    }
    return buffer;
}

vcl_mem_object *vcl_sub_buffer_create(vcl_mem_object *parent, uint64_t flags, uint64_t origin, uint64_t size,
                                      uint32_t *status)
{
    vcl_mem_object *sub = vcl_mem_object_create(parent->context, VCL_MEM_KIND_BUFFER, size, flags, nullptr, status);
    if (sub == nullptr)
        return nullptr;
    sub->u.buffer.offset = origin;
    sub->u.buffer.parent = parent;
    // A sub-buffer gets no storage of its own: it names the parent's record, which is why the
    // parent is retained below.
    sub->record = parent->record;
    sub->flags |= vcl_mem_object_flags(parent) & (VCL_MEM_USES_SVM_POINTER | VCL_MEM_PROTECTED);
    vcl_object_retain(parent);
    sub->root = parent;
    return sub;
}
