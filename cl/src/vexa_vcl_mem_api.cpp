// Entry points of buffers and of memory objects of every kind.

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// clCreateBuffer and clCreateSubBuffer both end here, with the object or null and the creator's
// status. errcode_ret is written without a test, so callers must first replace a null one with a
// local.
cl_mem vclp_result(vcl_mem_object *object, uint32_t status, cl_int *errcode_ret)
{
    *errcode_ret = vcl_status_to_cl_error(status);
    return object != nullptr ? object->handle() : nullptr;
}

// The flags of a sub-buffer of `parent` given `flags`: access and
// host-access bits as given or inherited, host-pointer bits inherited.
// CL_SUCCESS or CL_INVALID_VALUE.
cl_int vclp_sub_buffer_flags(uint64_t parent, uint64_t flags, uint64_t *out)
{
    // A child may narrow the parent's access but not widen it. With no access bits it inherits
    // them: 0 under a CL_MEM_READ_ONLY parent becomes CL_MEM_READ_ONLY, while CL_MEM_READ_WRITE
    // there is refused.
    if ((flags & VCL_MEM_ACCESS_BITS) == 0)
        flags |= parent & VCL_MEM_ACCESS_BITS;
    else if (((parent & CL_MEM_WRITE_ONLY) != 0 && (flags & (CL_MEM_READ_WRITE | CL_MEM_READ_ONLY)) != 0) ||
             ((parent & CL_MEM_READ_ONLY) != 0 && (flags & (CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY)) != 0))
        return CL_INVALID_VALUE;
    // The caller's own bits must be tested before the parent's are merged in; the other way round,
    // each sub-buffer of a CL_MEM_USE_HOST_PTR parent would be refused.
    if ((flags & VCL_MEM_HOST_PTR_BITS) != 0)
        return CL_INVALID_VALUE;
    flags |= parent & VCL_MEM_HOST_PTR_BITS;
    // Host access narrows in the same way. CL_MEM_HOST_NO_ACCESS passes under any parent, since it
    // asks for nothing the parent denies.
    if ((flags & VCL_MEM_HOST_ACCESS_BITS) == 0)
        flags |= parent & VCL_MEM_HOST_ACCESS_BITS;
    else if (((parent & CL_MEM_HOST_NO_ACCESS) != 0 &&
              (flags & (CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_READ_ONLY)) != 0) ||
             ((parent & CL_MEM_HOST_READ_ONLY) != 0 && (flags & CL_MEM_HOST_WRITE_ONLY) != 0) ||
             ((parent & CL_MEM_HOST_WRITE_ONLY) != 0 && (flags & CL_MEM_HOST_READ_ONLY) != 0))
        return CL_INVALID_VALUE;
    *out = flags;
    return CL_SUCCESS;
}

} // namespace

VEXA_EXPORT cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void *host_ptr,
                                              cl_int *errcode_ret)
{
    cl_int local;
    if (errcode_ret == nullptr)
        errcode_ret = &local;
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr) {
        *errcode_ret = CL_INVALID_CONTEXT;
        return nullptr;
    }
    uint64_t checked;
    if (vcl_mem_flags_check(nullptr, flags, &checked) != 0) {
        *errcode_ret = CL_INVALID_VALUE;
        return nullptr;
    }
    if (size == 0) {
        *errcode_ret = CL_INVALID_BUFFER_SIZE;
        return nullptr;
    }
    // The pointer and the flags must agree both ways: a pointer with neither flag fails, and so
    // does either flag without a pointer. CL_MEM_ALLOC_HOST_PTR alone does not count and needs a
    // null host_ptr.
    bool wants_host_ptr = (flags & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0;
    if ((host_ptr != nullptr) != wants_host_ptr) {
        *errcode_ret = CL_INVALID_HOST_PTR;
        return nullptr;
    }
    uint32_t status;
    vcl_mem_object *buffer = vcl_buffer_create(c, nullptr, checked, size, host_ptr, &status);
    return vclp_result(buffer, status, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateBuffer);

VEXA_EXPORT cl_mem CL_API_CALL clCreateSubBuffer(cl_mem buffer, cl_mem_flags flags,
                                                 cl_buffer_create_type buffer_create_type,
                                                 const void *buffer_create_info, cl_int *errcode_ret)
{
    cl_int local;
    if (errcode_ret == nullptr)
        errcode_ret = &local;
    vcl_mem_object *parent = vcl_mem_object::from_handle(buffer);
    // Only a buffer that does not take its storage from a foreign root can be divided; images are
    // refused by kind.
    if (parent == nullptr || parent->kind != VCL_MEM_KIND_BUFFER || parent->has_foreign_root()) {
        *errcode_ret = CL_INVALID_MEM_OBJECT;
        return nullptr;
    }
    uint64_t combined;
    *errcode_ret = vclp_sub_buffer_flags(vcl_mem_object_flags(parent), flags, &combined);
    if (*errcode_ret != CL_SUCCESS)
        return nullptr;
    uint64_t checked;
    // The check runs on the merged flags, so a combination that arises only by inheritance is
    // judged too. buffer_create_info must be known non-null before it is read as a region below.
    if (vcl_mem_flags_check(nullptr, combined, &checked) != 0 || buffer_create_type != CL_BUFFER_CREATE_TYPE_REGION ||
        buffer_create_info == nullptr) {
        *errcode_ret = CL_INVALID_VALUE;
        return nullptr;
    }
    const auto *region = static_cast<const cl_buffer_region *>(buffer_create_info);
    if (region->size == 0) {
        *errcode_ret = CL_INVALID_BUFFER_SIZE;
        return nullptr;
    }
    // Written as a subtraction so that a huge origin plus size cannot wrap; the first test keeps
    // the subtraction from going below zero. In a 4096-byte parent with origin 1024, a size of
    // 3072 fits and 3073 is refused.
    if (region->origin >= parent->size || region->size > parent->size - region->origin) {
        *errcode_ret = CL_INVALID_VALUE;
        return nullptr;
    }
    vcl_context *context = parent->context;
    for (uint64_t i = 0; i < context->device_count; i++) {
        // mem_base_addr_align is in bits and origin in bytes: 1024 bits give 128 bytes, so origin
        // 256 passes and 192 leaves a remainder of 64. A value below 8 gives 0, which must skip
        // the modulo.
        uint64_t alignment = context->devices[i]->mem_base_addr_align / 8;
        if (alignment != 0 && region->origin % alignment != 0) {
            *errcode_ret = CL_MISALIGNED_SUB_BUFFER_OFFSET;
            return nullptr;
        }
    }
    uint32_t status;
    vcl_mem_object *sub = vcl_sub_buffer_create(parent, checked, region->origin, region->size, &status);
    return vclp_result(sub, status, errcode_ret);
}
VCL_LOCAL_ALIAS(clCreateSubBuffer);

VEXA_EXPORT cl_int CL_API_CALL clRetainMemObject(cl_mem memobj)
{
    // Retaining and releasing share one entry helper and differ only in the operation passed last.
    return vcl_object_count_entry(memobj, VCL_TAG_MEM_OBJECT, CL_INVALID_MEM_OBJECT, vcl_object_retain);
}
VCL_LOCAL_ALIAS(clRetainMemObject);

VEXA_EXPORT cl_int CL_API_CALL clReleaseMemObject(cl_mem memobj)
{
    return vcl_object_count_entry(memobj, VCL_TAG_MEM_OBJECT, CL_INVALID_MEM_OBJECT, vcl_object_release);
}
VCL_LOCAL_ALIAS(clReleaseMemObject);

VEXA_EXPORT cl_int CL_API_CALL clGetMemObjectInfo(cl_mem memobj, cl_mem_info param_name, size_t param_value_size,
                                                  void *param_value, size_t *param_value_size_ret)
{
    return vcl_object_info_entry(memobj, VCL_TAG_MEM_OBJECT, CL_INVALID_MEM_OBJECT, param_name, CL_MEM_TYPE,
                                 CL_MEM_USES_SVM_POINTER, vcl_mem_object_get_info, param_value_size, param_value,
                                 param_value_size_ret);
}
VCL_LOCAL_ALIAS(clGetMemObjectInfo);

VEXA_EXPORT cl_int CL_API_CALL clSetMemObjectDestructorCallback(
    cl_mem memobj, void(CL_CALLBACK *pfn_notify)(cl_mem memobj, void *user_data), void *user_data)
{
    vcl_mem_object *object = vcl_mem_object::from_handle(memobj);
    // The handle is judged first, so a bad handle with a null callback gives
    // CL_INVALID_MEM_OBJECT. user_data is passed on without a check and may be null.
    if (object == nullptr)
        return CL_INVALID_MEM_OBJECT;
    if (pfn_notify == nullptr)
        return CL_INVALID_VALUE;
    return vcl_status_to_cl_error(vcl_mem_object_add_destructor_callback(object, pfn_notify, user_data));
}
VCL_LOCAL_ALIAS(clSetMemObjectDestructorCallback);
