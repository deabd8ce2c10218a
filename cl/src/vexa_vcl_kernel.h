#ifndef VEXA_VCL_KERNEL_H
#define VEXA_VCL_KERNEL_H

// Kernel objects: one kernel function of a built program with the argument
// records the application sets and, for each device the program was built
// for, the device kernel that keeps the compiled kernel and its payload
// pool.

#include <stdint.h>

#include "cl/src/vexa_vcl_object.h"
#include "cl/src/vexa_vcl_program.h"
#include "cl/src/vexa_vcl_svm.h"
#include "cutils/vexa_cutils_dict.h"

class vcl_device;
class vcl_device_kernel;
struct vcl_command;

struct vcl_kernel_arg {
    int32_t kind;
    int32_t access;
    uint64_t size;
    void *object;
    void *sampler;
    void *storage;
    void *queue;
    uint64_t offset;
    uint8_t is_set;
};

class vcl_kernel final : public vcl_object {
  public:
    vcl_kernel() : vcl_object(VCL_TAG_KERNEL) {}
    // Everything but the context reference, which goes last.
    ~vcl_kernel() override;
    // The destructor and the block back to its heap, then the context
    // reference, which may own that heap.
    void on_last_release() override;

    cl_kernel handle() { return vcl_object::handle<cl_kernel>(); }
    static vcl_kernel *from_handle(cl_kernel handle)
    {
        return static_cast<vcl_kernel *>(vcl_object_checked(handle, VCL_TAG_KERNEL));
    }

    vcl_context *context = nullptr; // retained when holds_context
    vcl_program *program = nullptr; // retained, its attached count raised
    uint64_t device_count = 0;
    vcl_device *devices[VCL_PROGRAM_MAX_DEVICES] = {};
    char *name = nullptr;
    uint32_t arg_count = 0;
    vcl_kernel_arg *args = nullptr;
    vcl_device_kernel *device_kernels[VCL_PROGRAM_MAX_DEVICES] = {}; // by device index
    // Samplers and images set as arguments -> how many arguments hold them.
    cutils_ptrdict sampler_set;
    cutils_ptrdict read_image_set;
    cutils_ptrdict write_image_set;
    cutils_ptrdict read_write_image_set;
    bool sets_made = false;
    cctx_device_context *device_context = nullptr;
    vcl_svm_allocation_list svm_allocations = {};
    uint32_t *resource_args = nullptr; // arguments of kind 2 and above
    int32_t resource_arg_count = 0;
    int32_t scheduling_modifier = 0;
    bool attached = false;      // counted in the program's attached kernels
    bool holds_context = false; // every kernel but those of internal programs
};

// A kernel of `name` in `program`: NULL with the status (33-style program
// failures are the caller's), 34 when no device has a built program, 36 for
// device kernels that disagree, 1 when every device has too many constant
// arguments, or the device kernel's status.
vcl_kernel *vcl_kernel_create(vcl_program *program, const char *name, uint32_t *status);
vcl_kernel *vcl_kernel_create_by_name(vcl_program *program, const char *name, uint32_t *status);
// A new kernel of the context's built-in program (the fill kernels), made
// on first need: NULL with the program's or the kernel's status.
vcl_kernel *vcl_context_get_builtin_kernel(vcl_context *context, const char *name, uint32_t *status);
// Drops one reference; NULL is ignored.
void vcl_kernel_release(vcl_kernel *kernel);
uint32_t vcl_kernel_create_device_kernels(vcl_kernel *kernel);
uint32_t vcl_kernel_init_args(vcl_kernel *kernel);
// Kernels of every kernel name of the program into `out` (capacity
// entries): 0 with *count, 18 when `out` has too little room (no kernels
// are left), 34 without a built device, or a creation's status.
uint32_t vcl_kernel_create_all(vcl_program *program, uint32_t capacity, cl_kernel *out, uint32_t *count);

// Argument setting after the entry point's checks: 0, 39, 41, 62, or a
// device kernel's status; a failure leaves `is_set` as it was.
uint32_t vcl_kernel_set_arg(vcl_kernel *kernel, uint32_t index, size_t size, const void *value);
// The same for the runtime's own kernels: no image access rule and no
// 4 GiB limit of local sizes.
uint32_t vcl_kernel_set_arg_unchecked(vcl_kernel *kernel, uint32_t index, size_t size, const void *value);
// A buffer or constant argument: 39 for other kinds, 41 for a constant
// buffer over a device's limit (the fields are stored all the same).
uint32_t vcl_kernel_set_pointer_arg(vcl_kernel *kernel, uint32_t index, void *storage, void *object, uint64_t offset,
                                    uint64_t size);
uint32_t vcl_kernel_set_arg_svm_pointer(vcl_kernel *kernel, uint32_t index, const void *pointer);
// Index 0 SVM pointers, 1 fine-grain system SVM, 2 and 3 the scheduling
// parameters of our extension.
uint32_t vcl_kernel_set_exec_info(vcl_kernel *kernel, uint32_t index, const void *value, size_t size);
// 1 when a memory argument is protected memory.
uint32_t vcl_kernel_uses_protected_memory(const vcl_kernel *kernel);
// The memory of every argument, the printf and event buffers, the
// program's globals, the default on-device queue, the command's enqueue
// counter and the command itself into the device kernel of `device`: 0, 9
// for memory that cannot be had, or the device kernel's status.
uint32_t vcl_kernel_bind_resources(vcl_kernel *kernel, vcl_device *device, vcl_command *command);
// 1 (out of resources) when the device kernel's constant samplers and the
// distinct samplers set, or the distinct images of one access, pass the
// device's limits; else 0.
uint32_t vcl_kernel_check_resource_limits(const vcl_kernel *kernel, const vcl_device_kernel *device_kernel,
                                          const vcl_device *device);

// A kernel of the source's program and name with a copy of its argument
// records, counting dictionaries and the argument state of its device
// kernels: NULL with the status (41 when a local-memory layout passes
// 4 GiB) on failure.
vcl_kernel *vcl_kernel_clone(vcl_kernel *source, uint32_t *status);

// Kernel queries by index from CL_KERNEL_FUNCTION_NAME and from
// CL_KERNEL_WORK_GROUP_SIZE.
uint32_t vcl_kernel_get_info(vcl_kernel *kernel, uint32_t index, size_t size, void *value, size_t *size_ret);
// Argument `arg` from CL_KERNEL_ARG_ADDRESS_QUALIFIER: 38 for an index past
// the arguments, 57 when no device kernel has the information.
uint32_t vcl_kernel_get_arg_info(vcl_kernel *kernel, uint32_t arg, uint32_t index, size_t size, void *value,
                                 size_t *size_ret);
uint32_t vcl_kernel_get_work_group_info(vcl_kernel *kernel, vcl_device *device, uint32_t index, size_t size,
                                        void *value, size_t *size_ret);
// Index 0 CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE, 1 the sub-group count
// of a local size, 2 the local size of a sub-group count, 3
// CL_KERNEL_MAX_NUM_SUB_GROUPS, 4 CL_KERNEL_COMPILE_NUM_SUB_GROUPS;
// `device` NULL means the program's first.
// 18 for an input that is no non-empty array of size_t.
uint32_t vcl_kernel_get_sub_group_info(vcl_kernel *kernel, vcl_device *device, uint32_t index, size_t input_size,
                                       const void *input, size_t size, void *value, size_t *size_ret);

#endif
