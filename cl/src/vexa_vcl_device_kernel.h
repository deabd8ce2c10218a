#ifndef VEXA_VCL_DEVICE_KERNEL_H
#define VEXA_VCL_DEVICE_KERNEL_H

// The device-side view of one compiled kernel variant: the argument table
// the kernel's CPOM record describes, the storage of the argument values,
// the local-memory layout and the natural alignment of argument types.
// Every value an argument takes is also handed to the kernel's payload
// target, which places it in the GPU memory of the next dispatch.

#include <stdint.h>

#include <atomic>

#include "programs/cl/vexa_cpom_cl.h"

class vcl_mem_backing;

enum vcl_arg_kind : uint32_t {
    VCL_ARG_VALUE = 0,
    VCL_ARG_LOCAL = 1,
    VCL_ARG_GLOBAL = 2,
    VCL_ARG_IMAGE_1D = 3,
    VCL_ARG_IMAGE_1D_ARRAY = 4,
    VCL_ARG_IMAGE_1D_BUFFER = 5,
    VCL_ARG_IMAGE_2D = 6,
    VCL_ARG_IMAGE_2D_ARRAY = 7,
    VCL_ARG_IMAGE_3D = 8,
    VCL_ARG_SAMPLER = 9,
    VCL_ARG_CONSTANT = 10,
    VCL_ARG_PIPE = 11,
    VCL_ARG_QUEUE = 12,
};

enum vcl_arg_access : uint8_t {
    VCL_ARG_ACCESS_NONE = 0,
    VCL_ARG_ACCESS_READ = 1,
    VCL_ARG_ACCESS_WRITE = 2,
    VCL_ARG_ACCESS_READ_WRITE = 3,
};

// Address spaces of pointer types.
enum : uint8_t {
    VCL_ADDRESS_GLOBAL = 1,
    VCL_ADDRESS_LOCAL = 2,
    VCL_ADDRESS_CONSTANT = 3,
};

// Pipe and queue classes of argument types.
enum : uint8_t {
    VCL_TYPE_CLASS_PIPE_READ = 9,
    VCL_TYPE_CLASS_PIPE_WRITE = 10,
    VCL_TYPE_CLASS_QUEUE = 11,
};

// The type index of a kernel argument (CPOM's argument kind: 0 sampler,
// 1 to 24 images, 25 a value typed by `descriptor`) as argument kind,
// access and, for values, the size of their storage. 0, or 36 for a typed
// argument without a descriptor or with one of no argument class.
uint32_t vcl_device_kernel_arg_class(uint32_t type_index, const cpom_cl_type *descriptor, uint32_t *kind,
                                     uint8_t *access, uint32_t *value_size);

// Natural alignment in bytes: 1 for NULL and for classes without one.
uint64_t vcl_type_alignment(const cpom_cl_type *descriptor);

// Static local memory: the kernel's own size rounded up to 128 bytes, or
// 128 without any when an argument is in local memory. 0, or 1 for 0xFFFFFF81
// bytes and more.
uint32_t vcl_device_kernel_static_local(uint32_t declared, bool has_local_arg, uint32_t *out);

// Where argument values go: the payload of the kernel's next dispatch. An
// entry is the argument's index; each value is written whole.
struct vcl_payload_target_ops {
    void (*write_value)(void *target, uint32_t entry, const void *bytes, uint32_t size);
    void (*write_sampler)(void *target, uint32_t entry, const uint8_t *descriptor);
};

struct vcl_arg_value_storage {
    uint8_t *buffer;
    uint32_t size;
};

// Local memory: offset and size; buffers, pipes and queues: GPU address
// and the bytes from it to the end of the memory.
struct vcl_arg_range_storage {
    uint64_t first;
    uint64_t second;
};

// What the payload writers take from an image argument; the two view words
// start as the image number and the number + 1, each in bits 1 to 8.
struct vcl_arg_image_storage {
    uint32_t views[2];
    uint8_t descriptors[2][32];
    uint64_t buffer_entries[2];
    uint8_t properties[28];
};

#define VCL_SAMPLER_DESCRIPTOR_SIZE 32u

struct vcl_arg_record {
    void *storage; // by kind; NULL for samplers
    uint32_t kind;
    uint8_t access;
    uint8_t required;
    uint8_t is_set;
    uint8_t sampler[VCL_SAMPLER_DESCRIPTOR_SIZE]; // the device descriptor last set
};

// The compiled kernel's key of one variant and the three words that come
// with it.
struct vcl_variant_key {
    uint64_t key;
    uint32_t words[3];
};

inline bool vcl_variant_key_equal(const vcl_variant_key &a, const vcl_variant_key &b)
{
    return a.key == b.key && a.words[0] == b.words[0] && a.words[1] == b.words[1] && a.words[2] == b.words[2];
}

class vcl_device_kernel {
  public:
    vcl_device_kernel() = default;
    vcl_device_kernel(const vcl_device_kernel &) = delete;
    vcl_device_kernel &operator=(const vcl_device_kernel &) = delete;
    // Frees the argument storage; the owner gives the block back.
    virtual ~vcl_device_kernel();

    // 0, or 41 when the layout would end beyond 4 GiB (nothing changes).
    virtual uint32_t set_arg_value(uint32_t index, const void *value);
    virtual uint32_t set_arg_local_size(uint32_t index, uint64_t size);
    // NULL backing: address and size 0.
    virtual uint32_t set_arg_buffer(uint32_t index, vcl_mem_backing *backing, uint64_t offset);
    // The 32 bytes of the sampler's device descriptor.
    virtual uint32_t set_arg_sampler(uint32_t index, const uint8_t *descriptor);
    // True for a pointer argument and a multiple of its pointee's
    // alignment.
    virtual bool check_arg_alignment(uint32_t index, uint64_t pointer) const;
    // Every argument `other` has set, then the local-memory layout with its
    // local sizes: 0 or 41. Images stay as they are with `skip_images`.
    virtual uint32_t copy_args_from(const vcl_device_kernel *other, bool skip_images);

    // Lays out the local-memory arguments after the static local memory
    // with the sizes `sizes_of` holds (this kernel or another variant of
    // it): 0, or 41 when the end passes 4 GiB, leaving everything as it
    // was.
    uint32_t layout_local_memory(const vcl_device_kernel *sizes_of);

    vcl_variant_key variant_key = {};
    uint32_t arg_count = 0;
    uint32_t total_local_memory = 0;
    uint32_t static_local_memory = 0;
    uint32_t constant_buffer_arg_count = 0;
    const cpom_cl_kernel *kernel_interface = nullptr;
    vcl_arg_record *args = nullptr;
    cmem_heap *heap = nullptr;
    const vcl_payload_target_ops *payload_ops = nullptr;
    void *payload_target = nullptr;

  private:
    void write_slot(uint32_t index, const void *bytes, uint32_t size);
};

// The argument records and storage of `interface` into `kernel`, from
// `heap`: 0, 1 for static local memory beyond 0xFFFFFF80 bytes, 2, or 36.
// On failure what was made stays for the destructor.
uint32_t vcl_device_kernel_build_args(vcl_device_kernel *kernel, cmem_heap *heap, const cpom_cl_kernel *interface);

// The kernel instances of a per-device program: an append-only list of
// {instance, owner, next} that readers walk without a lock. Instances are
// made and unmade by the caller's maker, so the list does not depend on how
// a variant is built.
struct vcl_kernel_instance_node {
    vcl_device_kernel *instance;
    const vcl_device_kernel *owner;
    std::atomic<vcl_kernel_instance_node *> next;
};

struct vcl_kernel_instance_maker {
    // 0 and *out, or a status.
    uint32_t (*create)(void *user, const vcl_device_kernel *owner, const vcl_variant_key *key, vcl_device_kernel **out);
    void (*destroy)(void *user, vcl_device_kernel *instance);
    void *user;
};

// The instance of variant `key` of `kernel`: the kernel itself for its own
// key, else the cached instance, else a new one appended by compare-and-swap;
// a thread that loses the race destroys its instance and searches again.
// 0, 2 when a node cannot be had, or the maker's status.
uint32_t vcl_kernel_instance_get(std::atomic<void *> *cache, cmem_heap *heap, vcl_device_kernel *kernel,
                                 const vcl_variant_key *key, const vcl_kernel_instance_maker *maker,
                                 vcl_device_kernel **out);
// Destroys every cached instance and node; no reader may walk the list any
// more.
void vcl_kernel_instance_cache_clear(std::atomic<void *> *cache, const vcl_kernel_instance_maker *maker);

#endif
