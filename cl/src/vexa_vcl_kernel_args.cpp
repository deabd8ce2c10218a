// Kernel arguments: clSetKernelArg's kind rules and the store into the
// argument records and device kernels, SVM pointer arguments and the
// kernel's execution information.

#include <string.h>

#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_notify.h"
#include "cl/src/vexa_vcl_sampler.h"
#include "cl/src/vexa_vcl_status.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// Records kernel arguments and execution settings in the vcl_kernel and passes them on to its
// device kernels. clSetKernelArg has vclp_check_arg test the value against the argument's kind,
// then vclp_set_arg fills the argument record, calls the device kernels and marks the argument set
// on success. Buffer and SVM arguments meet in vcl_kernel_set_pointer_arg. The kernel's sampler
// and image sets count how many arguments hold each object, and vcl_kernel_check_resource_limits
// compares the number of distinct objects with the device's limits. Memory is not bound here:
// vcl_kernel_bind_resources reads the records for that at dispatch.
constexpr uint32_t vclp_invalid_arg_value = 39;
constexpr uint32_t vclp_invalid_device_queue = 62;

// The memory-object kind an image or pipe argument takes.
int32_t vclp_mem_kind_of(int32_t kind)
{
    switch (kind) {
    case VCL_ARG_IMAGE_1D:
        return VCL_MEM_KIND_IMAGE1D;
    case VCL_ARG_IMAGE_1D_ARRAY:
        return VCL_MEM_KIND_IMAGE1D_ARRAY;
    case VCL_ARG_IMAGE_1D_BUFFER:
        return VCL_MEM_KIND_IMAGE1D_BUFFER;
    case VCL_ARG_IMAGE_2D:
        return VCL_MEM_KIND_IMAGE2D;
    case VCL_ARG_IMAGE_2D_ARRAY:
        return VCL_MEM_KIND_IMAGE2D_ARRAY;
    case VCL_ARG_IMAGE_3D:
        return VCL_MEM_KIND_IMAGE3D;
    case VCL_ARG_PIPE:
        return VCL_MEM_KIND_PIPE;
    default:
        // A negative result doubles as the test for "neither image nor pipe", which vclp_check_arg
        // and vclp_set_arg both use.
        return -1;
    }
}

// Calls f for each of the kernel's devices that has a device kernel. There is no early exit, so
// callers that can fail keep a status outside the lambda and do nothing once it is an error. If no
// device kernel exists, f never runs and that status stays as it was.
template <typename F> void vclp_each_device_kernel(vcl_kernel *kernel, F &&f)
{
    // The two arrays are indexed differently: devices by position, device_kernels by the device's
    // own device_index.
    for (uint64_t i = 0; i < kernel->device_count; i++)
        if (vcl_device_kernel *dk = kernel->device_kernels[kernel->devices[i]->device_index])
            f(kernel->devices[i], dk);
}

// Moves one count of `set` from `before` to `after`.
uint32_t vclp_recount(cutils_ptrdict *set, void *before_object, void *after_object)
{
    const uintptr_t before = reinterpret_cast<uintptr_t>(before_object);
    const uintptr_t after = reinterpret_cast<uintptr_t>(after_object);
    // Setting the same object again must leave its count alone, since the argument still holds it
    // only once.
    if (before == after)
        return VCL_STATUS_SUCCESS;
    // The new object is counted before the old one is dropped, because only this step can fail the
    // call. On failure the old count is untouched and still agrees with the argument record.
    if (after != 0) {
        void *count = nullptr;
        // The count is stored in the dictionary's value pointer itself, not in allocated memory.
        // An object not yet in the set counts as 0, so its first insert stores 1.
        const uintptr_t n = cutils_ptrdict_get(set, after, &count) == 0 ? reinterpret_cast<uintptr_t>(count) : 0;
        if (cutils_ptrdict_insert(set, after, reinterpret_cast<void *>(n + 1)) != 0)
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    if (before != 0) {
        void *count = nullptr;
        if (cutils_ptrdict_get(set, before, &count) == 0) {
            const uintptr_t n = reinterpret_cast<uintptr_t>(count);
            // The last holder removes the key, so the number of keys stays the number of distinct
            // objects. With one sampler in two arguments the count is 2; replacing one leaves 1,
            // replacing the other removes the key.
            if (n <= 1)
                cutils_ptrdict_remove(set, before, nullptr);
            else
                cutils_ptrdict_insert(set, before, reinterpret_cast<void *>(n - 1));
        }
    }
    return VCL_STATUS_SUCCESS;
}

// clSetKernelArg's checks of the value for the argument's kind.
cl_int vclp_check_arg(vcl_kernel *kernel, const vcl_kernel_arg &arg, size_t size, const void *value)
{
    // Read only once the size says the value is a handle.
    auto handle_of = [value]() { return value != nullptr ? *static_cast<const cl_mem *>(value) : nullptr; };
    switch (arg.kind) {
    case VCL_ARG_VALUE:
        if (value == nullptr)
            return CL_INVALID_ARG_VALUE;
        // The size must match exactly, as set_arg_value is later given the pointer without a
        // length.
        return size == arg.size ? CL_SUCCESS : CL_INVALID_ARG_SIZE;
    case VCL_ARG_LOCAL:
        // A local argument has a size but no contents, so here a non-null value is the error.
        if (value != nullptr)
            return CL_INVALID_ARG_VALUE;
        return size != 0 ? CL_SUCCESS : CL_INVALID_ARG_SIZE;
    case VCL_ARG_SAMPLER: {
        if (value == nullptr)
            return CL_INVALID_ARG_VALUE;
        if (size != sizeof(cl_sampler))
            return CL_INVALID_ARG_SIZE;
        // The handle is read from value only after the size check, so no more bytes are read than
        // the caller declared.
        vcl_sampler *sampler = vcl_sampler::from_handle(*static_cast<const cl_sampler *>(value));
        if (sampler == nullptr)
            return CL_INVALID_SAMPLER;
        return sampler->context == kernel->context ? CL_SUCCESS : CL_INVALID_CONTEXT;
    }
    case VCL_ARG_QUEUE:
        if (value == nullptr)
            return CL_INVALID_ARG_VALUE;
        return size == sizeof(cl_command_queue) ? CL_SUCCESS : CL_INVALID_ARG_SIZE;
    case VCL_ARG_GLOBAL:
    case VCL_ARG_CONSTANT: {
        if (size != sizeof(cl_mem))
            return CL_INVALID_ARG_SIZE;
        const cl_mem handle = handle_of();
        // Null is legal for buffers in two forms, a null value or a pointer to a null handle. Both
        // end in vclp_set_arg clearing the argument.
        if (handle == nullptr)
            return CL_SUCCESS;
        vcl_mem_object *object = vcl_mem_object::from_handle(handle);
        if (object == nullptr)
            return CL_INVALID_MEM_OBJECT;
        if (object->context != kernel->context)
            return CL_INVALID_CONTEXT;
        if (arg.kind == VCL_ARG_GLOBAL && object->kind != VCL_MEM_KIND_BUFFER)
            return CL_INVALID_ARG_VALUE;
        return CL_SUCCESS;
    }
    default:
        // The default case also receives kinds that name no memory object; the negative result
        // stops them before value is read.
        if (vclp_mem_kind_of(arg.kind) < 0)
            return CL_INVALID_ARG_VALUE;
        if (value == nullptr)
            return CL_INVALID_ARG_VALUE;
        if (size != sizeof(cl_mem))
            return CL_INVALID_ARG_SIZE;
        const cl_mem handle = handle_of();
        // Unlike a buffer argument, an image or pipe cannot be set to null.
        if (handle == nullptr)
            return CL_INVALID_MEM_OBJECT;
        vcl_mem_object *object = vcl_mem_object::from_handle(handle);
        if (object == nullptr)
            return CL_INVALID_MEM_OBJECT;
        if (object->context != kernel->context || static_cast<int32_t>(object->kind) != vclp_mem_kind_of(arg.kind))
            return CL_INVALID_ARG_VALUE;
        return CL_SUCCESS;
    }
}

} // namespace

uint32_t vcl_kernel_set_pointer_arg(vcl_kernel *kernel, uint32_t index, void *storage, void *object, uint64_t offset,
                                    uint64_t size)
{
    vcl_kernel_arg &arg = kernel->args[index];
    // Only these two kinds take a pointer, so clSetKernelArgSVMPointer on any other kind is
    // refused here.
    if (arg.kind != VCL_ARG_GLOBAL && arg.kind != VCL_ARG_CONSTANT)
        return vclp_invalid_arg_value;
    // Both null means "clear the argument". An SVM pointer has storage but no object, and
    // vclp_bind_buffer relies on that difference to tell the two sorts apart.
    const bool none = storage == nullptr && object == nullptr;
    uint32_t status = VCL_STATUS_SUCCESS;
    // Only constant arguments have their size checked and passed on per device; a global
    // argument's size is not used.
    if (arg.kind == VCL_ARG_CONSTANT) {
        vclp_each_device_kernel(kernel, [&](vcl_device *device, vcl_device_kernel *dk) {
            if (status != VCL_STATUS_SUCCESS)
                return;
            // A size equal to the device's limit still passes. Clearing skips the limit and gives
            // the device kernel size 0.
            if (!none && device->max_alloc_size() < size)
                status = VCL_STATUS_OUT_OF_LOCAL_MEMORY;
            else
                dk->set_arg_constant_size(index, none ? 0 : size);
        });
    }
    arg.storage = none ? nullptr : storage;
    arg.object = none ? nullptr : object;
    arg.offset = none ? 0 : offset;
    return status;
}

namespace {

// The store of both setters; `checked` adds the image access rule and the
// 4 GiB limit of local sizes.
uint32_t vclp_set_arg(vcl_kernel *kernel, uint32_t index, size_t size, const void *value, bool checked)
{
    // The index is not checked here or in the two setters that wrap this function; clSetKernelArg
    // does it beforehand.
    vcl_kernel_arg &arg = kernel->args[index];
    uint32_t status = VCL_STATUS_SUCCESS;
    if (arg.kind == VCL_ARG_LOCAL) {
        // 0xFFFFFFFF bytes still pass, 0x100000000 do not. The test precedes every store, so a
        // refusal leaves the argument unchanged.
        if (checked && size > 0xFFFFFFFFull)
            return VCL_STATUS_OUT_OF_LOCAL_MEMORY;
        arg.offset = 0;
        vclp_each_device_kernel(kernel, [&](vcl_device *, vcl_device_kernel *dk) {
            if (status == VCL_STATUS_SUCCESS)
                status = dk->set_arg_local_size(index, size);
        });
        if (status == VCL_STATUS_SUCCESS)
            arg.is_set = 1;
        return status;
    }
    // Only memory arguments carry a handle; other values are not read as one.
    const uint32_t kind = static_cast<uint32_t>(arg.kind);
    const bool memory = kind == VCL_ARG_GLOBAL || kind == VCL_ARG_CONSTANT || vclp_mem_kind_of(arg.kind) >= 0;
    const cl_mem handle = memory && value != nullptr ? *static_cast<const cl_mem *>(value) : nullptr;
    vcl_mem_object *object = vcl_mem_object::from_handle(handle);
    if (checked && kind >= VCL_ARG_IMAGE_1D && kind <= VCL_ARG_IMAGE_3D && object != nullptr) {
        const uint64_t flags = vcl_mem_object_flags(object);
        // The access declared by the kernel must fit the flags the image was created with. A read
        // argument refuses a CL_MEM_WRITE_ONLY image, for instance, and a read-write argument
        // refuses either one-way flag.
        if ((arg.access == VCL_ARG_ACCESS_READ && (flags & CL_MEM_WRITE_ONLY) != 0) ||
            (arg.access == VCL_ARG_ACCESS_WRITE && (flags & CL_MEM_READ_ONLY) != 0) ||
            (arg.access == VCL_ARG_ACCESS_READ_WRITE && (flags & (CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY)) != 0))
            return vclp_invalid_arg_value;
    }
    // Reset only after the checks above, so a refused image keeps its record. Buffer arguments get
    // their real offset from vcl_kernel_set_pointer_arg below.
    arg.offset = 0;
    switch (arg.kind) {
    case VCL_ARG_VALUE:
        vclp_each_device_kernel(kernel, [&](vcl_device *, vcl_device_kernel *dk) {
            if (status == VCL_STATUS_SUCCESS)
                status = dk->set_arg_value(index, value);
        });
        break;
    case VCL_ARG_GLOBAL:
    case VCL_ARG_CONSTANT:
        if (object == nullptr)
            status = vcl_kernel_set_pointer_arg(kernel, index, nullptr, nullptr, 0, 0);
        else
            status = vcl_kernel_set_pointer_arg(kernel, index, object->record, object,
                                                object->kind == VCL_MEM_KIND_PIPE ? 0 : object->u.buffer.offset,
                                                object->size);
        break;
    case VCL_ARG_PIPE:
        // Only the record is kept; the device kernel receives the pipe's storage in
        // vcl_kernel_bind_resources.
        arg.object = object;
        break;
    case VCL_ARG_QUEUE: {
        vcl_command_queue *queue = vcl_command_queue::from_handle(
            static_cast<cl_command_queue>(value != nullptr ? *static_cast<void *const *>(value) : nullptr));
        // The argument must name an on-device queue; a host queue is refused like a null one.
        if (queue == nullptr || !queue->on_device())
            status = vclp_invalid_device_queue;
        arg.queue = queue;
        break;
    }
    case VCL_ARG_SAMPLER: {
        vcl_sampler *sampler =
            vcl_sampler::from_handle(value != nullptr ? *static_cast<const cl_sampler *>(value) : nullptr);
        if (sampler == nullptr) {
            status = VCL_STATUS_INVALID_VALUE;
            break;
        }
        status = vclp_recount(&kernel->sampler_set, arg.sampler, sampler);
        if (status != VCL_STATUS_SUCCESS)
            break;
        // Stored directly after the recount, so that the record and sampler_set agree even if a
        // device kernel then rejects the descriptor.
        arg.sampler = sampler;
        vclp_each_device_kernel(kernel, [&](vcl_device *device, vcl_device_kernel *dk) {
            // The slot is range-checked before it indexes states. A device for which the sampler
            // has no state makes the call fail with VCL_STATUS_INVALID_OPERATION.
            const int32_t slot = device->device_index;
            const vcl_sampler_descriptor *state =
                slot >= 0 && slot < static_cast<int32_t>(VCL_CONTEXT_MAX_DEVICES) ? sampler->states[slot] : nullptr;
            if (status == VCL_STATUS_SUCCESS)
                status =
                    state != nullptr ? dk->set_arg_sampler(index, state->descriptor) : VCL_STATUS_INVALID_OPERATION;
        });
        break;
    }
    default: {
        // The declared access picks the set, because the device limits read, write and read-write
        // images separately. An argument's access therefore has to stay fixed, or the recount
        // would take the old image out of the wrong set.
        cutils_ptrdict *set = arg.access == VCL_ARG_ACCESS_READ    ? &kernel->read_image_set
                              : arg.access == VCL_ARG_ACCESS_WRITE ? &kernel->write_image_set
                                                                   : &kernel->read_write_image_set;
        status = vclp_recount(set, arg.object, object);
        if (status == VCL_STATUS_SUCCESS)
            arg.object = object;
        break;
    }
    }
    if (status == VCL_STATUS_SUCCESS)
        arg.is_set = 1;
    return status;
}

} // namespace

uint32_t vcl_kernel_set_arg(vcl_kernel *kernel, uint32_t index, size_t size, const void *value)
{
    return vclp_set_arg(kernel, index, size, value, true);
}

// Skips only the image access rule and the local size limit; the sampler, queue and constant size
// checks still apply.
uint32_t vcl_kernel_set_arg_unchecked(vcl_kernel *kernel, uint32_t index, size_t size, const void *value)
{
    return vclp_set_arg(kernel, index, size, value, false);
}

uint32_t vcl_kernel_set_arg_svm_pointer(vcl_kernel *kernel, uint32_t index, const void *pointer)
{
    vcl_mem_alloc_record *record = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
    if (pointer != nullptr) {
        if (!vcl_svm_find_allocation(&kernel->context->svm, pointer, &record, &offset))
            return vclp_invalid_arg_value;
        // The size is what remains from the pointer to the end of the allocation. A pointer 256
        // bytes into a 4096-byte allocation gives offset 256 and size 3840.
        size = record->size - offset;
    } else {
        // A null pointer is accepted with a notice. record stays null, so the call below clears
        // the argument.
        vcl_context_notify(&kernel->context->notifier, VCL_NOTIFY_INFO,
                           "The arg_value used in a call to clSetKernelArgSVMPointer() is NULL. This may not be "
                           "portable to other implementations.");
    }
    vcl_device_kernel *first = nullptr;
    vclp_each_device_kernel(kernel, [&](vcl_device *, vcl_device_kernel *dk) {
        if (first == nullptr)
            first = dk;
    });
    // Alignment is asked of the first device kernel only, and a null pointer is tested too, as
    // address 0. A kernel with no device kernel cannot take an SVM pointer.
    if (first == nullptr ||
        !first->check_arg_alignment(index, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer))))
        return vclp_invalid_arg_value;
    uint32_t status = vcl_kernel_set_pointer_arg(kernel, index, record, nullptr, offset, size);
    if (status == VCL_STATUS_SUCCESS)
        kernel->args[index].is_set = 1;
    return status;
}

uint32_t vcl_kernel_set_exec_info(vcl_kernel *kernel, uint32_t index, const void *value, size_t size)
{
    switch (index) {
    case 0:
        // The value is an array of pointers: with 8-byte pointers, 24 bytes are three entries and
        // 20 are refused.
        if (size % sizeof(void *) != 0)
            return VCL_STATUS_INVALID_VALUE;
        return vcl_svm_collect_allocations(&kernel->svm_allocations, &kernel->context->svm,
                                           static_cast<void *const *>(value), size);
    case 1: {
        if (size != sizeof(cl_bool))
            return VCL_STATUS_INVALID_VALUE;
        cl_bool on;
        memcpy(&on, value, sizeof on);
        // Nothing is stored for this setting: CL_TRUE is refused as an invalid operation, and
        // other values are accepted without effect.
        return on == CL_TRUE ? VCL_STATUS_INVALID_OPERATION : VCL_STATUS_SUCCESS;
    }
    case 3: {
        if (size != sizeof(cl_int))
            return VCL_STATUS_INVALID_VALUE;
        cl_int modifier;
        // Copied rather than dereferenced, since the caller's pointer need not be aligned for
        // cl_int.
        memcpy(&modifier, value, sizeof modifier);
        // Accepts -31 to 31.
        if (modifier >= 32 || modifier <= -32)
            return VCL_STATUS_INVALID_VALUE;
        kernel->scheduling_modifier = modifier;
        return VCL_STATUS_SUCCESS;
    }
    default:
        return VCL_STATUS_INVALID_VALUE;
    }
}

uint32_t vcl_kernel_uses_protected_memory(const vcl_kernel *kernel)
{
    for (uint32_t i = 0; i < kernel->arg_count; i++) {
        const vcl_kernel_arg &arg = kernel->args[i];
        const uint32_t kind = static_cast<uint32_t>(arg.kind);
        const bool memory = (kind >= VCL_ARG_GLOBAL && kind <= VCL_ARG_IMAGE_3D) || kind == VCL_ARG_CONSTANT;
        // Arguments set from an SVM pointer have a null object and are passed over.
        if (memory && arg.object != nullptr &&
            (vcl_mem_object_flags(static_cast<const vcl_mem_object *>(arg.object)) & VCL_MEM_PROTECTED) != 0)
            return 1;
    }
    return 0;
}

namespace {

// Counts keys and ignores the stored counts, so an image held by three arguments counts once.
uint64_t vclp_distinct(const cutils_ptrdict *set)
{
    cutils_ptrdict_iter it;
    cutils_ptrdict_iter_init(&it, set);
    uintptr_t key = 0;
    void *value = nullptr;
    uint64_t n = 0;
    while (cutils_ptrdict_iter_next(&it, &key, &value) == 0)
        n++;
    return n;
}

} // namespace

uint32_t vcl_kernel_check_resource_limits(const vcl_kernel *kernel, const vcl_device_kernel *device_kernel,
                                          const vcl_device *device)
{
    // Samplers declared in the kernel and those passed as arguments share one limit: with a limit
    // of 16, 2 constant and 14 distinct argument samplers fit, and a fifteenth is over. The
    // widening to 64 bits keeps the sum from wrapping.
    const bool over =
        uint64_t{device_kernel->constant_sampler_count} + vclp_distinct(&kernel->sampler_set) > device->max_samplers ||
        vclp_distinct(&kernel->read_image_set) > device->max_read_image_args ||
        vclp_distinct(&kernel->write_image_set) > device->max_write_image_args ||
        vclp_distinct(&kernel->read_write_image_set) > device->max_read_write_image_args;
    return over ? 1u : 0u;
}

VEXA_EXPORT cl_int CL_API_CALL clSetKernelArg(cl_kernel kernel, cl_uint arg_index, size_t arg_size,
                                              const void *arg_value)
{
    vcl_kernel *k = vcl_kernel::from_handle(kernel);
    if (k == nullptr)
        return CL_INVALID_KERNEL;
    // Must precede both the check and the store, which index args directly.
    if (arg_index >= k->arg_count)
        return CL_INVALID_ARG_INDEX;
    cl_int error = vclp_check_arg(k, k->args[arg_index], arg_size, arg_value);
    if (error != CL_SUCCESS)
        return error;
    return vcl_status_to_cl_error(vcl_kernel_set_arg(k, arg_index, arg_size, arg_value));
}
VCL_LOCAL_ALIAS(clSetKernelArg);

VEXA_EXPORT cl_int CL_API_CALL clSetKernelArgSVMPointer(cl_kernel kernel, cl_uint arg_index, const void *arg_value)
{
    vcl_kernel *k = vcl_kernel::from_handle(kernel);
    if (k == nullptr)
        return CL_INVALID_KERNEL;
    if (arg_index >= k->arg_count)
        return CL_INVALID_ARG_INDEX;
    return vcl_status_to_cl_error(vcl_kernel_set_arg_svm_pointer(k, arg_index, arg_value));
}
VCL_LOCAL_ALIAS(clSetKernelArgSVMPointer);

VEXA_EXPORT cl_int CL_API_CALL clSetKernelExecInfo(cl_kernel kernel, cl_kernel_exec_info param_name,
                                                   size_t param_value_size, const void *param_value)
{
    vcl_kernel *k = vcl_kernel::from_handle(kernel);
    if (k == nullptr)
        return CL_INVALID_KERNEL;
    // vcl_kernel_set_exec_info reads through the value without a null test, so null and empty
    // input end here.
    if (param_value == nullptr || param_value_size == 0)
        return CL_INVALID_VALUE;
    uint32_t index;
    switch (param_name) {
    case CL_KERNEL_EXEC_INFO_SVM_PTRS:
        index = 0;
        break;
    case CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM:
        index = 1;
        break;
    case 0x41E5:
        index = 2;
        break;
    case 0x41E6:
        index = 3;
        break;
    default:
        return CL_INVALID_VALUE;
    }
    return vcl_status_to_cl_error(vcl_kernel_set_exec_info(k, index, param_value, param_value_size));
}
VCL_LOCAL_ALIAS(clSetKernelExecInfo);
