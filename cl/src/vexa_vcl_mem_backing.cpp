// Memory backings: the defaults of the interface and the GPU-range, host
// and host-image variants.

#include "cl/src/vexa_vcl_mem_backing.h"

#include "cl/src/vexa_vcl_object.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// Backings come from vcl_heap_new, so the destructor is called by hand and the block goes back to
// the heap; plain delete would not match. The backing is gone on return, so a destroy() must touch
// no member after this call.
template <typename T> void vclp_backing_free(T *backing)
{
    backing->~T();
    cmem_heap_free(backing);
}

} // namespace

uint64_t vcl_mem_backing::kernel_handle()
{
    return 0;
}

uint64_t vcl_mem_backing::gpu_address()
{
    return 0;
}

// The host variants inherit this 0, so it does not mean that the memory is empty.
uint64_t vcl_mem_backing::content_size()
{
    return 0;
}

void vcl_mem_backing::sync_to_gpu(uint64_t offset, uint64_t size)
{
    (void)offset;
    (void)size;
}

void vcl_mem_backing::sync_to_cpu(uint64_t offset, uint64_t size)
{
    (void)offset;
    (void)size;
}

// The three variants in this file inherit this answer, the host-image one included: among the
// image operations it overrides only the pitches.
uint32_t vcl_mem_backing::copy_image_region(vcl_mem_backing *other, const vcl_copy_desc *desc)
{
    (void)other;
    (void)desc;
    return VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED;
}

uint32_t vcl_mem_backing::read_image_region(void *pointer, const vcl_copy_desc *desc)
{
    (void)pointer;
    (void)desc;
    return VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED;
}

uint32_t vcl_mem_backing::write_image_region(const void *pointer, const vcl_copy_desc *desc)
{
    (void)pointer;
    (void)desc;
    return VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED;
}

// Writes nothing, so a caller must set both outputs beforehand.
void vcl_mem_backing::pitches(uint64_t *row_pitch, uint64_t *slice_pitch)
{
    (void)row_pitch;
    (void)slice_pitch;
}

uint32_t vcl_mem_backing::init_image(uint64_t allocation_bits, const vcl_image_descriptor *descriptor)
{
    (void)allocation_bits;
    (void)descriptor;
    return VCL_STATUS_UNREPRESENTABLE;
}

void vcl_mem_backing_release(vcl_mem_backing *backing)
{
    if (backing == nullptr)
        return;
    // fetch_sub returns the count before the decrement: 2 leaves one holder, 1 means this was the
    // last. New backings start at 1, the creator's reference.
    if (backing->refcount.fetch_sub(1, std::memory_order_seq_cst) == 1) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        backing->destroy();
    }
}

void vcl_gpu_range_backing::sync_to_gpu(uint64_t offset, uint64_t size)
{
    // Without a CPU mapping there is no CPU address to add the offset to, and nothing to bring in
    // step.
    if (!no_cpu_map)
        cmem_mapping_sync_range_to_gpu(&mapping, static_cast<unsigned char *>(mapping.cpu) + offset, size);
}

void vcl_gpu_range_backing::sync_to_cpu(uint64_t offset, uint64_t size)
{
    if (!no_cpu_map)
        cmem_mapping_sync_range_to_cpu(&mapping, static_cast<unsigned char *>(mapping.cpu) + offset, size);
}

void vcl_gpu_range_backing::destroy()
{
    // The CPU mapping goes before the memory it maps.
    if (!no_cpu_map)
        cmem_mapping_release(&mapping);
    if (owns_memory)
        cmem_gpu_mem_free(&memory);
    vclp_backing_free(this);
}

void vcl_host_backing::destroy()
{
    vclp_backing_free(this);
}

// The descriptor is copied, so the caller's may go away afterwards; the owner is kept as a bare
// pointer with no reference taken.
vcl_host_image_backing::vcl_host_image_backing(void *host, const vcl_image_descriptor *image, vcl_mem_object *owner)
    : pointer(host), descriptor(*image), parent(owner)
{
}

void vcl_host_image_backing::pitches(uint64_t *row_pitch, uint64_t *slice_pitch)
{
    *row_pitch = descriptor.row_pitch;
    *slice_pitch = descriptor.slice_pitch;
}

void vcl_host_image_backing::destroy()
{
    vclp_backing_free(this);
}

uint32_t vcl_gpu_range_backing_create(cctx_device_context *ctx, vcl_mem_backing **out, const cmem_gpu_mem *range,
                                      bool no_cpu_map)
{
    *out = nullptr;
    auto *backing = vcl_heap_new<vcl_gpu_range_backing>(ctx);
    if (backing == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    // Copies the record of the range, not its memory. owns_memory stays false, so destroy leaves
    // the range to its owner unless the flag is set later.
    backing->memory = *range;
    backing->no_cpu_map = no_cpu_map;
    if (!no_cpu_map) {
        uint32_t status = cmem_gpu_mem_map(&backing->memory, &backing->mapping);
        if (status != VCL_STATUS_SUCCESS) {
            // Gives the block back through the usual path; the caller's range is not freed and
            // *out is still null.
            backing->destroy();
            return status;
        }
    }
    *out = backing;
    return VCL_STATUS_SUCCESS;
}

uint32_t vcl_host_backing_create(cctx_device_context *ctx, vcl_mem_backing **out, void *pointer)
{
    *out = vcl_heap_new<vcl_host_backing>(ctx, pointer);
    return *out != nullptr ? VCL_STATUS_SUCCESS : VCL_STATUS_OUT_OF_HOST_MEMORY;
}

uint32_t vcl_host_image_backing_create(cctx_device_context *ctx, vcl_mem_backing **out, void *pointer,
                                       const vcl_image_descriptor *descriptor)
{
    *out = vcl_heap_new<vcl_host_image_backing>(ctx, pointer, descriptor, descriptor->memory_object);
    return *out != nullptr ? VCL_STATUS_SUCCESS : VCL_STATUS_OUT_OF_HOST_MEMORY;
}
