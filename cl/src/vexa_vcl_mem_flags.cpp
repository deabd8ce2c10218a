// The memory-flags rule of every creation path, and the access and
// allocation bits that memory flags give.

#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

bool vclp_more_than_one(uint64_t bits)
{
    return (bits & (bits - 1)) != 0;
}

// Whether child flags `c` may not be made from parent flags `p`.
bool vclp_conflicts_with_parent(uint64_t p, uint64_t c)
{
    return ((c & (CL_MEM_READ_WRITE | CL_MEM_READ_ONLY)) != 0 && (p & CL_MEM_WRITE_ONLY) != 0) ||
           ((p & CL_MEM_READ_ONLY) != 0 && (c & (CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY)) != 0) ||
           (c & VCL_MEM_HOST_PTR_BITS) != 0 ||
           ((p & CL_MEM_HOST_WRITE_ONLY) != 0 && (c & CL_MEM_HOST_READ_ONLY) != 0) ||
           ((p & CL_MEM_HOST_READ_ONLY) != 0 && (c & CL_MEM_HOST_WRITE_ONLY) != 0) ||
           ((p & CL_MEM_HOST_NO_ACCESS) != 0 && (c & (CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_READ_ONLY)) != 0);
}

} // namespace

uint32_t vcl_mem_flags_check(const vcl_image_descriptor *descriptor, uint64_t flags, uint64_t *out)
{
    if ((flags & ~VCL_MEM_FLAGS_ACCEPTED) != 0 || vclp_more_than_one(flags & VCL_MEM_ACCESS_BITS) ||
        ((flags & CL_MEM_KERNEL_READ_AND_WRITE) != 0 && (flags & VCL_MEM_ACCESS_BITS) != 0) ||
        vclp_more_than_one(flags & VCL_MEM_HOST_ACCESS_BITS) ||
        ((flags & CL_MEM_USE_HOST_PTR) != 0 && (flags & (CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0))
        return 1;
    const vcl_mem_object *parent = descriptor != nullptr ? descriptor->memory_object : nullptr;
    if (parent == nullptr) {
        if ((flags & VCL_MEM_ACCESS_BITS) == 0)
            flags |= CL_MEM_READ_WRITE;
    } else if (descriptor->kind == VCL_MEM_KIND_IMAGE1D_BUFFER || descriptor->kind == VCL_MEM_KIND_IMAGE2D) {
        uint64_t p = vcl_mem_object_flags(parent);
        if (vclp_conflicts_with_parent(p, flags))
            return 1;
        if ((flags & VCL_MEM_ACCESS_BITS) == 0)
            flags |= p & VCL_MEM_ACCESS_BITS;
        flags |= p & VCL_MEM_HOST_PTR_BITS;
        if ((flags & VCL_MEM_HOST_ACCESS_BITS) == 0)
            flags |= p & VCL_MEM_HOST_ACCESS_BITS;
    }
    *out = flags;
    return 0;
}

uint32_t vcl_mem_access_class(uint64_t flags)
{
    uint32_t access = 4 | 8;
    if ((flags & CL_MEM_KERNEL_READ_AND_WRITE) != 0)
        access |= 64;
    if ((flags & (CL_MEM_READ_WRITE | CL_MEM_READ_ONLY)) != 0)
        access |= 1;
    if ((flags & (CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY)) != 0)
        access |= 2;
    if ((flags & CL_MEM_ALLOC_HOST_PTR) != 0)
        access |= 32;
    if ((flags & VCL_MEM_YUV) != 0)
        access |= 512;
    return access;
}

uint64_t vcl_mem_flags_to_cmem_flags(uint64_t flags)
{
    uint64_t bits = (flags & CL_MEM_SVM_FINE_GRAIN_BUFFER) != 0 ? 31 : 15;
    if ((flags & CL_MEM_ALLOC_HOST_PTR) != 0)
        bits |= 32;
    bits |= flags & VCL_MEM_GROUP_BITS;
    if ((flags & VCL_MEM_YUV) != 0)
        bits |= 512;
    return bits;
}
