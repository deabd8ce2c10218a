#ifndef VEXA_VCL_DEVICE_KERNEL_H
#define VEXA_VCL_DEVICE_KERNEL_H

// The device-side view of one compiled kernel variant: the argument table
// the kernel's CPOM record describes, the storage of the argument values,
// the local-memory layout and the natural alignment of argument types.
// Every value an argument takes is also handed to the kernel's payload
// target, which places it in the GPU memory of the next dispatch.

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "cl/src/vexa_vcl_dispatch_payload.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "programs/cl/vexa_cpom_cl.h"

class vcl_clcc_program;
class vcl_context;
class vcl_device;
class vcl_mem_backing;
struct vcl_device_context_data;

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
    uint8_t descriptors[2][32]; // the image's own; a read-write image's attribute buffer second
    uint64_t buffer_entries[2]; // the image data with the low 10 bits of each view
    uint8_t properties[28];
    uint64_t width;
    uint64_t height;
    uint64_t depth;
    uint64_t row_pitch;
    uint64_t slice_pitch;
    uint32_t bytes_per_pixel;
    uint32_t pixel_format; // writable images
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

// Flags of a device kernel.
enum : uint32_t {
    VCL_KERNEL_USES_PRINTF = 0x1,
    VCL_KERNEL_REQUIRED_SIZE = 0x4,
    VCL_KERNEL_UNIFORM_WORK_GROUPS = 0x8,
    VCL_KERNEL_DEFAULT_QUEUE = 0x10,
    VCL_KERNEL_QUEUE_ARGUMENT = 0x20,
};

// What the kernel object hands over when it has a device kernel made.
struct vcl_device_kernel_creation {
    const char *name;
};

// One argument as clGetKernelArgInfo reports it.
struct vcl_device_kernel_arg_info {
    uint32_t kind;
    uint32_t access;
    uint64_t value_size; // kind 0 only
    clcc::kernel_arg_reply compiler;
};

// What an image argument is given: the image storage's extents and
// pitches, its plane-0 element size, hardware pixel format, GPU memory and
// the tile depth of its layout, and the descriptors the image object made
// for the argument's access.
struct vcl_arg_image_source {
    uint64_t width;
    uint64_t height;
    uint64_t depth;
    uint64_t row_pitch;
    uint64_t slice_pitch;
    uint32_t bytes_per_pixel;
    uint32_t pixel_format;
    uint64_t gpu_address; // base + offset of the storage
    uint64_t allocation_size;
    uint32_t tile_depth;
    const uint8_t *texture;    // 32 bytes; read-only images
    const uint8_t *image;      // 32 bytes; writable images
    const uint8_t *properties; // 28 bytes
};

// The 32-byte attribute-buffer descriptor of a read-write image.
void vcl_image_attribute_descriptor(const vcl_arg_image_source *image, uint8_t *descriptor);

class vcl_device_kernel {
  public:
    vcl_device_kernel() = default;
    vcl_device_kernel(const vcl_device_kernel &) = delete;
    vcl_device_kernel &operator=(const vcl_device_kernel &) = delete;
    // Ends the payload pool, frees the argument storage and information and
    // lets go of the kernel record; the owner gives the block back.
    virtual ~vcl_device_kernel();

    // GPU address of the head payload's interface area (its uniform data),
    // 0 without one.
    virtual uint64_t get_interface_address();
    // 0, or 41 when the layout would end beyond 4 GiB (nothing changes).
    virtual uint32_t set_arg_value(uint32_t index, const void *value);
    virtual uint32_t set_arg_local_size(uint32_t index, uint64_t size);
    // NULL backing: address and size 0.
    virtual uint32_t set_arg_buffer(uint32_t index, vcl_mem_backing *backing, uint64_t offset);
    // Image kinds only: the argument's descriptor record from the image,
    // written by the writer of its access.
    virtual uint32_t set_arg_image(uint32_t index, const vcl_arg_image_source *image);
    // The 32 bytes of the sampler's device descriptor.
    virtual uint32_t set_arg_sampler(uint32_t index, const uint8_t *descriptor);
    // True for a pointer argument and a multiple of its pointee's
    // alignment.
    virtual bool check_arg_alignment(uint32_t index, uint64_t pointer) const;
    // The 64-bit value of interface symbol `symbol` in the payload.
    virtual void set_interface_value(uint64_t value, uint32_t symbol);
    // The backing's GPU address (0 for NULL) as the symbol's value.
    virtual void set_interface_backing(vcl_mem_backing *backing, uint32_t symbol);
    // The address of the program-scope variables, when the program has
    // them.
    virtual void bind_program_globals(vcl_device *device);
    // Every argument `other` has set, then the local-memory layout with its
    // local sizes: 0 or 41. Images stay as they are with `skip_images`.
    virtual uint32_t copy_args_from(const vcl_device_kernel *other, bool skip_images);

    // Lays out the local-memory arguments after the static local memory
    // with the sizes `sizes_of` holds (this kernel or another variant of
    // it): 0, or 41 when the end passes 4 GiB, leaving everything as it
    // was.
    uint32_t layout_local_memory(const vcl_device_kernel *sizes_of);
    // The size of the buffer a constant-buffer argument holds, 0 for none;
    // other kinds are left alone.
    void set_arg_constant_size(uint32_t index, uint64_t size);

    vcl_device_kernel_creation creation = {};
    uint32_t arg_count = 0;
    vcl_device_kernel_arg_info *arg_info = nullptr;
    const void *compiled_data = nullptr;
    uint64_t max_work_group_size = 0;
    uint64_t required_size[3] = {0, 0, 0};
    uint32_t total_local_memory = 0;
    uint64_t preferred_multiple = 8;
    uint64_t private_memory_size = 0; // 16-byte units
    uint32_t constant_sampler_count = 0;
    uint32_t constant_buffer_arg_count = 0;
    uint32_t flags = 0;
    bool uses_protected = false; // set by the kernel object
    vcl_payload_pool pool = {};
    // Serialises the argument copy and payload acquisition of dispatches of
    // this instance; taken before the pool mutex, never inside it.
    std::mutex dispatch_mutex;
    vcl_variant_key variant_key = {};
    clcc::kernel *compiled = nullptr;
    const cpom_cl_kernel *kernel_interface = nullptr;
    bool owns_interface = false; // holds a reference of the record
    vcl_arg_record *args = nullptr;
    vcl_clcc_program *program = nullptr;
    uint32_t static_local_memory = 0;
    vcl_device_context_data *data = nullptr;
    cmem_heap *heap = nullptr;
    const vcl_payload_target_ops *payload_ops = nullptr;
    void *payload_target = nullptr;

  private:
    void write_slot(uint32_t index, const void *bytes, uint32_t size);
    void write_image(uint32_t index, const vcl_arg_image_storage *image, uint8_t access);
};

// The argument records and storage of `interface` into `kernel`, from
// `heap`: 0, 1 for static local memory beyond 0xFFFFFF80 bytes, 2, 34 when
// the by-value arguments together exceed VCL_DEVICE_MAX_PARAMETER_SIZE
// bytes (refused before anything is allocated), or 36. On failure what was
// made stays for the destructor.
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

// A device kernel of variant `key` of `compiled`: its kernel record from the
// variant's binary, the program-scope variables, the argument records, the
// static local memory and the payload pool. 0, 1, 2, 34 (also for a record
// that cannot be made), 36, or the status of the program-scope buffer.
uint32_t vcl_device_kernel_create(vcl_device_kernel **out, vcl_device_context_data *data,
                                  const vcl_device_kernel_creation *creation, vcl_clcc_program *program,
                                  clcc::kernel *compiled, const vcl_variant_key *key);
// NULL is ignored.
void vcl_device_kernel_destroy(vcl_device_kernel *kernel);

// The default-variant device kernel of the kernel `creation` names, with
// its argument information and work-group limits: 0, 2, 35 for a name the
// program has not, or the creation's status.
uint32_t vcl_clcc_program_create_device_kernel(vcl_clcc_program *program, vcl_device_context_data *data,
                                               const vcl_device_kernel_creation *creation, vcl_device_kernel **out);

// The instance of the record's variant of `kernel` in the program's cache:
// `kernel` itself for its own variant. 0 or the creation's status.
uint32_t vcl_clcc_program_get_kernel_instance(std::atomic<void *> *cache, vcl_device_context_data *data,
                                              vcl_device_kernel *kernel, vcl_device_kernel **out,
                                              const vcl_dispatch_record *record);
// The maker of the program's cached instances.
extern const vcl_kernel_instance_maker vcl_device_kernel_instance_maker;

// The program-scope variable buffer of `program` in `context`, made once:
// 0, 2 without device storage, or the buffer creation's status.
uint32_t vcl_clcc_program_setup_globals(vcl_clcc_program *program, vcl_context *context);
// The initial contents of the program-scope variables from the record's
// `__bifl_psv_const_init`, with every pointer moved to the buffer, once.
void vcl_clcc_program_init_global_constants(vcl_clcc_program *program, vcl_context *context,
                                            const cpom_cl_kernel *interface);

// Local sizes for a dispatch that gave none, at most `limit` work-items.
void vcl_choose_local_size(uint64_t *local, const uint64_t *global, uint32_t work_dim, uint64_t limit);

// One dispatch of `kernel`: the work sizes with a chosen local size when
// none was given, the variant (one whose factors divide the sizes first
// when the kernel needs uniform work-groups), its instance with the
// kernel's arguments, and a payload of the instance's pool. 0 and *out, or
// the first failing status.
uint32_t vcl_device_prepare_dispatch(vcl_device *device, vcl_device_context_data *data, vcl_dispatch_payload **out,
                                     vcl_device_kernel *kernel, const vcl_dispatch_record *sizes);

#endif
