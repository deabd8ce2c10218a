#ifndef VEXA_VCL_DEVICE_H
#define VEXA_VCL_DEVICE_H

// The runtime's one device: the GPU of the process-wide device context. It
// is created on first need, owned by the platform and lives as long as it.

#include <stdint.h>

#include <mutex>

#include "cl/src/vexa_vcl_device_context_data.h"
#include "cl/src/vexa_vcl_image_format_table.h"
#include "cl/src/vexa_vcl_object.h"
#include "cl/src/vexa_vcl_sampler_descriptor.h"

class vcl_clcc_program;
class vcl_device_kernel;
class vcl_dispatch_payload;
struct vcl_dispatch_record;

// The extension mask of the device: every entry but cl_khr_fp64, the two
// 64-bit atomics (no GPU model has a 64-bit atomic message), the protected
// and Android hardware-buffer imports and three of the integer dot
// products.
#define VCL_DEVICE_EXTENSION_MASK 0xC4FFFFE3Full

// CL_DEVICE_MAX_PARAMETER_SIZE: the bytes all by-value arguments of a
// kernel may take together.
#define VCL_DEVICE_MAX_PARAMETER_SIZE 1024u

// Capability flags.
enum : uint32_t {
    VCL_DEVICE_IMAGE_SUPPORT = 0x1,
    VCL_DEVICE_EGL_IMAGE_SHARING = 0x4,
};

class vcl_device final : public vcl_object {
  public:
    vcl_device();
    ~vcl_device() override {}
    void on_last_release() override { delete this; }

    cl_device_id handle() { return vcl_object::handle<cl_device_id>(); }
    static vcl_device *from_handle(cl_device_id handle)
    {
        return static_cast<vcl_device *>(vcl_object_checked(handle, VCL_TAG_DEVICE));
    }

    // The largest single allocation, each computed once per process.
    virtual const uint64_t &max_alloc_size_ref();
    // Constant-buffer arguments of a kernel.
    virtual uint32_t max_constant_args();
    virtual uint64_t max_alloc_size();
    // Whether a parameter index (CL name - 0x1000) is in the device
    // information table.
    virtual bool has_info_param(uint32_t index);
    // The per-context data of this device for `context`, or NULL when it
    // cannot be made.
    virtual vcl_device_context_data *attach_context(vcl_context *context);
    // NULL is ignored.
    virtual void detach_context(vcl_device_context_data *data);
    // Status 0; the device is always available.
    virtual uint32_t is_available(bool *available);
    // Table-driven device information (vcl_device_get_table_info).
    virtual uint32_t get_table_info(uint32_t index, size_t size, void *value, size_t *size_ret);
    // The storage of on-device queue `queue` in `context`: an internal
    // buffer of `size` bytes starting with {size - 24, 0, 0, the queue} and
    // zeroed after, stored in the queue. 0, 9 without storage, 18 for a size
    // that does not hold that header, or the creation's status.
    virtual uint32_t create_device_queue_storage(vcl_context *context, uint32_t size, vcl_command_queue *queue);
    virtual void release_device_queue_storage(vcl_command_queue *queue);
    // The GPU's maximum threads per work group.
    virtual uint32_t max_work_group_size();
    // The descriptor pair of a sampler (addressing mode - 0x1130, filter
    // mode - 0x1140), from the OpenCL heap of `ctx`: 0, or 2 when the heap
    // is exhausted. The pair goes back with free_block.
    virtual uint32_t create_sampler_descriptor(cctx_device_context *ctx, bool normalized, uint32_t addressing_index,
                                               uint32_t filter_index, vcl_sampler_descriptor **out);
    // A pair of create_sampler_descriptor back to its heap; NULL is ignored.
    virtual void release_sampler_descriptor(vcl_sampler_descriptor *pair);
    // A block of the device context's OpenCL heap; NULL is ignored.
    virtual void free_block(void *block);
    // The formats of the image format table that grant `access` for `kind`,
    // in table order, as a fresh array of the OpenCL heap of `ctx` (NULL when
    // there are none): 0, or 2 when the array cannot be allocated.
    virtual uint32_t list_image_formats(cctx_device_context *ctx, uint32_t access, uint32_t kind,
                                        vcl_image_format **formats, uint32_t *count);
    // 0 when `format` is in the list and granted `access` for `kind`, else 13.
    virtual uint32_t check_image_format(const vcl_image_format &format, uint32_t access, uint32_t kind,
                                        const vcl_image_format *list, uint32_t count);
    // An object of the OpenCL heap, through its own destructor.
    virtual void destroy_object(vcl_refcounted *object);
    // The CL_DEVICE_NAME text into `buffer` when `size` holds it with its
    // terminator (status 0); otherwise nothing is written and the status is
    // 18, or 2 without a device context.
    virtual uint32_t copy_device_name(char *buffer, size_t size);
    // The sub-group size of the kernels of `program`, as its compiler has
    // them (4, 8 or 16); 0 without a compiler.
    virtual uint32_t sub_group_size(vcl_clcc_program *program);
    // The core group whose core count is reported as compute units.
    virtual uint32_t compute_unit_group();
    // The per-device program object of a program of this device on `ctx`,
    // or NULL when it cannot be made.
    virtual vcl_clcc_program *create_program_object(cctx_device_context *ctx);
    // The kernel instance and payload of one dispatch
    // (vcl_device_prepare_dispatch).
    virtual uint32_t prepare_dispatch(vcl_device_context_data *data, vcl_dispatch_payload **out,
                                      vcl_device_kernel *kernel, const vcl_dispatch_record *sizes);

    // Object data, as set at creation.
    int32_t device_index = 0;
    uint64_t extension_mask = VCL_DEVICE_EXTENSION_MASK;
    uint64_t device_type = CL_DEVICE_TYPE_GPU;
    uint32_t address_bits = 64;
    uint32_t capabilities = VCL_DEVICE_IMAGE_SUPPORT | VCL_DEVICE_EGL_IMAGE_SHARING;
    uint64_t queue_properties_host = CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_PROFILING_ENABLE;
    uint32_t mem_base_addr_align = 1024; // bits
    uint64_t image_max_array_size = 2048;
    uint64_t image_max_buffer_size = 65536;
    uint64_t image2d_max_width = 65536;
    uint64_t image2d_max_height = 65536;
    uint64_t image3d_max_width = 65536;
    uint64_t image3d_max_height = 65536;
    uint64_t image3d_max_depth = 65536;
    uint32_t max_work_item_dimensions = 3;
    uint32_t max_samplers = 16;
    uint32_t max_read_image_args = 128;
    uint32_t max_write_image_args = 64;
    uint32_t max_read_write_image_args = 64;
    uint32_t image_pitch_alignment = 64;
    uint32_t image_base_address_alignment = 32;
    uint32_t max_pipe_args = 16;
    uint32_t pipe_max_active_reservations = 1;
    uint32_t pipe_max_packet_size = 1024;
    uint64_t queue_properties_device = CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_PROFILING_ENABLE;
    uint32_t max_on_device_queues = 1;
    uint32_t queue_on_device_preferred_size = 0x200000;
    uint32_t queue_on_device_max_size = 0x1000000;
    // Storage of memory objects comes in whole multiples of it.
    uint32_t allocation_granule;

  private:
    std::once_flag max_alloc_size_ref_once_;
    uint64_t max_alloc_size_ref_value_ = 0;
    std::once_flag max_alloc_size_once_;
    uint64_t max_alloc_size_value_ = 0;
};

// The least common multiple of the element size times the block width of
// every format that 2D images can be read in.
uint32_t vcl_device_compute_granule(void);

// The largest single allocation for a GPU memory size: 128 MiB up to
// 0x20000003 bytes, else a quarter of the size limited to 4 GiB.
uint64_t vcl_device_max_alloc_size_for(uint64_t memory_size);
// The same for the GPU of the process-wide device context (a memory size
// of 0 when there is none).
uint64_t vcl_device_get_max_alloc_size(void);
// 2 full coherency, 1 IO coherency, 0 none.
uint32_t vcl_device_get_coherency_level(void);
// 11 (coarse- and fine-grain buffers, atomics) with full coherency, else 1.
uint64_t vcl_device_get_svm_capabilities(void);
// The bit length of the GPU's shader-core mask.
uint32_t vcl_device_get_core_count(void);

#endif
