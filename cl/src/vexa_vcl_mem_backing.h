#ifndef VEXA_VCL_MEM_BACKING_H
#define VEXA_VCL_MEM_BACKING_H

// The backings through which commands, kernels and maps reach the memory
// of a memory object: a GPU range of a heap, the application's memory, or
// the application's memory described as an image. Backings are blocks of
// the OpenCL heap of a device context, counted, and go with their destroy
// operation at the last release.

#include <stdint.h>

#include <atomic>

#include "cl/src/vexa_vcl_image_descriptor.h"
#include "device/vexa_cctx.h"
#include "memory/vexa_cmem_gpu.h"

// How one region is copied: source x, y, z; destination x, y, z; row
// length, rows, slices; source row and slice pitch; destination row and
// slice pitch. On linear memory x and the row length are bytes; on an image
// side coordinates and extents are pixels.
struct vcl_copy_desc {
    uint64_t src_x, src_y, src_z;
    uint64_t dst_x, dst_y, dst_z;
    uint64_t row_length, rows, slices;
    uint64_t src_row_pitch, src_slice_pitch;
    uint64_t dst_row_pitch, dst_slice_pitch;
};

enum : uint32_t {
    VCL_BACKING_LINEAR = 0,
    VCL_BACKING_IMAGE = 1,
};

class vcl_mem_backing {
  public:
    vcl_mem_backing() = default;
    vcl_mem_backing(const vcl_mem_backing &) = delete;
    vcl_mem_backing &operator=(const vcl_mem_backing &) = delete;

    // Kernel memory handle of imported memory; 0 otherwise.
    virtual uint64_t kernel_handle();
    virtual void *cpu_pointer() = 0;
    virtual uint64_t gpu_address();
    virtual uint64_t content_size();
    // Make CPU writes of [offset, offset + size) visible to the GPU, or GPU
    // writes visible to the CPU.
    virtual void sync_to_gpu(uint64_t offset, uint64_t size);
    virtual void sync_to_cpu(uint64_t offset, uint64_t size);
    // Image operations: 0, a COBJ region result, or 13 when the backing is
    // no image.
    virtual uint32_t copy_image_region(vcl_mem_backing *other, const vcl_copy_desc *desc);
    // Runs the destructor and gives the block back.
    virtual void destroy() = 0;
    virtual uint32_t read_image_region(void *pointer, const vcl_copy_desc *desc);
    virtual uint32_t write_image_region(const void *pointer, const vcl_copy_desc *desc);
    // Row and slice pitch; the outputs stay untouched where there are none.
    virtual void pitches(uint64_t *row_pitch, uint64_t *slice_pitch);
    // Initialise as an image; 3 when the backing cannot be one.
    virtual uint32_t init_image(uint64_t allocation_bits, const vcl_image_descriptor *descriptor);
    virtual ~vcl_mem_backing() = default;

    std::atomic<int32_t> refcount{1};
    uint32_t kind = VCL_BACKING_LINEAR;
};

inline void vcl_mem_backing_retain(vcl_mem_backing *backing)
{
    backing->refcount.fetch_add(1, std::memory_order_seq_cst);
}

// Destroys at the last release; NULL is ignored.
void vcl_mem_backing_release(vcl_mem_backing *backing);

// GPU memory: a range of a heap mapped for the CPU unless it has no CPU
// mapping; it frees the range at the end when it owns it.
class vcl_gpu_range_backing final : public vcl_mem_backing {
  public:
    void *cpu_pointer() override { return mapping.cpu; }
    uint64_t gpu_address() override { return memory.address; }
    uint64_t content_size() override { return cmem_gpu_mem_get_size(&memory); }
    void sync_to_gpu(uint64_t offset, uint64_t size) override;
    void sync_to_cpu(uint64_t offset, uint64_t size) override;
    void destroy() override;

    cmem_gpu_mem memory{};
    cmem_mapping mapping{};
    bool no_cpu_map = false;
    bool owns_memory = false;
};

// The application's memory.
class vcl_host_backing final : public vcl_mem_backing {
  public:
    explicit vcl_host_backing(void *host) : pointer(host) {}
    void *cpu_pointer() override { return pointer; }
    void destroy() override;

    void *pointer;
};

// The application's memory of an image, with the pitches of its
// descriptor.
class vcl_host_image_backing final : public vcl_mem_backing {
  public:
    vcl_host_image_backing(void *host, const vcl_image_descriptor *descriptor, vcl_mem_object *parent);
    void *cpu_pointer() override { return pointer; }
    void pitches(uint64_t *row_pitch, uint64_t *slice_pitch) override;
    void destroy() override;

    void *pointer;
    vcl_image_descriptor descriptor;
    vcl_mem_object *parent; // the descriptor's memory object
};

// A backing over `range` that does not own it, mapped for the CPU unless
// `no_cpu_map`: 0, 2 when the backing cannot be allocated, or the mapping's
// status.
uint32_t vcl_gpu_range_backing_create(cctx_device_context *ctx, vcl_mem_backing **out, const cmem_gpu_mem *range,
                                      bool no_cpu_map);
// 0, or 2.
uint32_t vcl_host_backing_create(cctx_device_context *ctx, vcl_mem_backing **out, void *pointer);
uint32_t vcl_host_image_backing_create(cctx_device_context *ctx, vcl_mem_backing **out, void *pointer,
                                       const vcl_image_descriptor *descriptor);

#endif
