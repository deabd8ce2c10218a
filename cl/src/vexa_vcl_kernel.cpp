// Kernel objects: creation from a program's kernel names, the agreement of
// the device kernels, destruction, and the kernel and work-group queries.

#include "cl/src/vexa_vcl_kernel.h"

#include <string.h>

#include "cinstr/src/vexa_cinstr.h"
#include "cl/src/vexa_vcl_clcc_program.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_enqueue_cache.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_mem_kernel_cache.h"
#include "cl/src/vexa_vcl_module.h"
#include "cl/src/vexa_vcl_notify.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// A null string counts as empty, so a name that is null in one table agrees with an empty one in
// the other.
bool vclp_same_text(const char *a, const char *b)
{
    return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// Whether the argument tables of two device kernels describe one kernel.
bool vclp_tables_agree(const vcl_device_kernel *a, const vcl_device_kernel *b)
{
    // The counts must match before the loop, which uses the count of `a` to index both tables.
    if (a->arg_count != b->arg_count)
        return false;
    for (uint32_t i = 0; i < a->arg_count; i++) {
        const vcl_device_kernel_arg_info &x = a->arg_info[i];
        const vcl_device_kernel_arg_info &y = b->arg_info[i];
        // The size matters only for arguments passed by value; for other kinds a difference in
        // value_size is no disagreement.
        if (x.kind != y.kind || x.access != y.access || (x.kind == VCL_ARG_VALUE && x.value_size != y.value_size))
            return false;
        // The compiler's description is compared only when both sides have one, so a device kernel
        // without it can still agree on kind, access and value size alone.
        if (x.compiler.available && y.compiler.available &&
            (x.compiler.address_qualifier != y.compiler.address_qualifier ||
             x.compiler.access_qualifier != y.compiler.access_qualifier ||
             x.compiler.type_qualifier != y.compiler.type_qualifier ||
             !vclp_same_text(x.compiler.type_name, y.compiler.type_name) ||
             !vclp_same_text(x.compiler.arg_name, y.compiler.arg_name)))
            return false;
    }
    return true;
}

// Walks the kernel's own device list in order and skips devices whose slot is still null; NULL
// when no device has a kernel. The two arrays are indexed differently: `devices` is packed by
// position, `device_kernels` is indexed by device_index.
vcl_device_kernel *vclp_first_device_kernel(const vcl_kernel *kernel)
{
    for (uint64_t i = 0; i < kernel->device_count; i++)
        if (vcl_device_kernel *dk = kernel->device_kernels[kernel->devices[i]->device_index])
            return dk;
    return nullptr;
}

} // namespace

// Also runs on a kernel whose creation stopped halfway, because vcl_kernel_create releases it on
// failure. Each step therefore tests what was reached: the name, sets_made, attached and program.
// A new resource needs a similar test, or a null default its release can handle.
vcl_kernel::~vcl_kernel()
{
    // Both caches drop the kernel first, while its name, arguments and device kernels are still
    // there.
    vcl_device_enqueue_cache_remove_kernel(this);
    vcl_mem_kernel_cache_remove_kernel(this);
    // The argument arrays are allocated only after the name, so without a name there are no arrays
    // to free.
    if (name != nullptr) {
        cmem_heap_free(name);
        cmem_heap_free(args);
        cmem_heap_free(resource_args);
    }
    if (sets_made) {
        cutils_ptrdict_term(&sampler_set);
        cutils_ptrdict_term(&read_image_set);
        cutils_ptrdict_term(&write_image_set);
        cutils_ptrdict_term(&read_write_image_set);
    }
    // Covers every slot of the array, not just the kernel's devices, so device kernels made before
    // a later device failed are destroyed too.
    for (vcl_device_kernel *&dk : device_kernels) {
        vcl_device_kernel_destroy(dk);
        dk = nullptr;
    }
    vcl_svm_allocation_list_free(&svm_allocations);
    // The counter lives in the program, so it has to go down before the program's reference is
    // dropped below.
    if (attached)
        program->attached_kernel_count.fetch_sub(1);
    if (cinstr_tl_objects_selected())
        cinstr_tl_del_kernel(this);
    if (program != nullptr)
        vcl_object_release(program);
    poison();
}

// The context is read into a local first, because no member may be read once the destructor has
// run and the block is freed.
void vcl_kernel::on_last_release()
{
    vcl_context *owner = holds_context ? context : nullptr;
    // The block came from the context's heap and not from operator new, so destruction and freeing
    // are two explicit steps.
    this->~vcl_kernel();
    cmem_heap_free(this);
    if (owner != nullptr)
        vcl_object_release(owner);
}

// Works in stages: the object with its references, the devices that can run it, the name, the
// device kernels, then the argument records. Once the object exists, every failure takes the same
// exit, where one release undoes whatever was done. The caller owns the reference of the kernel
// returned.
vcl_kernel *vcl_kernel_create(vcl_program *program, const char *name, uint32_t *status)
{
    vcl_context *context = program->context;
    cctx_device_context *ctx = context->device_context;
    vcl_kernel *kernel = vcl_heap_new<vcl_kernel>(ctx);
    if (kernel == nullptr) {
        *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    kernel->device_context = ctx;
    kernel->svm_allocations.ctx = ctx;
    kernel->context = context;
    // A kernel of an internal program may wait in the memory commands'
    // cache for as long as its context lives: like its program, it must not
    // keep that context alive.
    kernel->holds_context = program->is_internal == 0;
    if (kernel->holds_context)
        vcl_object_retain(context);
    // The dictionaries take their memory from the context's heap through `ctx`. sets_made is
    // raised right after them, as the destructor may terminate only initialised dictionaries.
    for (cutils_ptrdict *set :
         {&kernel->sampler_set, &kernel->read_image_set, &kernel->write_image_set, &kernel->read_write_image_set})
        cutils_ptrdict_init(set, ctx, vcl_heap_dict_alloc, vcl_heap_dict_free);
    kernel->sets_made = true;
    kernel->program = program;
    vcl_object_retain(program);

    // The attached count, the building list and the choice of devices are handled in one hold of
    // the program's mutex, so a thread taking the same mutex can't change the list between the
    // warning and the choice.
    pthread_mutex_lock(&program->mutex);
    program->attached_kernel_count.fetch_add(1);
    kernel->attached = true;
    // This only warns: creation goes on with the devices that are not building.
    if (program->building_count != 0)
        vcl_context_notify(&context->notifier, VCL_NOTIFY_WARNING,
                           "Kernel being created while some devices are still building");
    for (uint64_t i = 0; i < program->device_count; i++) {
        vcl_device *device = program->devices[i];
        bool building = false;
        // The scan is bounded by VCL_PROGRAM_MAX_DEVICES as well as by the count, so it never
        // reads past that many entries.
        for (uint64_t j = 0; j < program->building_count && j < VCL_PROGRAM_MAX_DEVICES; j++)
            building = building || program->building_devices[j] == device;
        // A device is taken only if it is not being built and its last build succeeded. The list
        // is packed: with three devices and the second still building, `devices` holds the first
        // and third and device_count is 2.
        if (!building && program->program_of(device)->build_status.load() == VCL_BUILD_SUCCESS)
            kernel->devices[kernel->device_count++] = device;
    }
    pthread_mutex_unlock(&program->mutex);
    uint32_t s = kernel->device_count == 0 ? VCL_STATUS_INVALID_PROGRAM_EXECUTABLE : VCL_STATUS_SUCCESS;
    if (s == VCL_STATUS_SUCCESS) {
        // The terminator is counted, so the copy below is a complete string and the caller's
        // buffer need not outlive the call.
        const size_t length = strlen(name) + 1;
        kernel->name = static_cast<char *>(cmem_heap_alloc(&vclp_state(ctx)->memory.heap, length));
        if (kernel->name == nullptr)
            s = VCL_STATUS_OUT_OF_HOST_MEMORY;
        else
            memcpy(kernel->name, name, length);
    }
    // The order is fixed: device kernels are created from kernel->name, and the argument records
    // are derived from the tables of the device kernels.
    if (s == VCL_STATUS_SUCCESS)
        s = vcl_kernel_create_device_kernels(kernel);
    if (s == VCL_STATUS_SUCCESS)
        s = vcl_kernel_init_args(kernel);
    if (s != VCL_STATUS_SUCCESS) {
        vcl_object_release(kernel);
        *status = s;
        return nullptr;
    }
    if (cinstr_tl_objects_selected())
        cinstr_tl_kernel_created(true, true, kernel, kernel->name);
    *status = VCL_STATUS_SUCCESS;
    return kernel;
}

vcl_kernel *vcl_kernel_create_by_name(vcl_program *program, const char *name, uint32_t *status)
{
    return vcl_kernel_create(program, name, status);
}

// The program is shared by later calls, but each call makes a new kernel that the caller must
// release. If making the program yields NULL, the context's pointer stays null and the next call
// tries again.
vcl_kernel *vcl_context_get_builtin_kernel(vcl_context *context, const char *name, uint32_t *status)
{
    // Made once per context, checked again under the mutex so that racing
    // first users share one program.
    pthread_mutex_lock(&context->builtin_program_mutex);
    uint32_t made = VCL_STATUS_SUCCESS;
    if (context->builtin_program == nullptr)
        context->builtin_program = vcl_program_create_builtin(context, &made);
    vcl_program *program = static_cast<vcl_program *>(context->builtin_program);
    // The mutex covers only the making of the program; the kernel is created after it is released,
    // so a slow kernel creation does not hold up other users of the built-in program.
    pthread_mutex_unlock(&context->builtin_program_mutex);
    // A missing program is an error even if no status was reported; it then becomes out of host
    // memory.
    if (program == nullptr) {
        *status = made != VCL_STATUS_SUCCESS ? made : VCL_STATUS_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    return vcl_kernel_create_by_name(program, name, status);
}

void vcl_kernel_release(vcl_kernel *kernel)
{
    if (kernel != nullptr)
        vcl_object_release(kernel);
}

namespace {

// Copies each key with its count. On failure the target keeps the entries inserted so far;
// vcl_kernel_clone then releases the whole kernel.
uint32_t vclp_copy_set(cutils_ptrdict *to, const cutils_ptrdict *from)
{
    cutils_ptrdict_iter it;
    cutils_ptrdict_iter_init(&it, from);
    uintptr_t key = 0;
    void *value = nullptr;
    while (cutils_ptrdict_iter_next(&it, &key, &value) == 0)
        if (cutils_ptrdict_insert(to, key, value) != 0)
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
    return VCL_STATUS_SUCCESS;
}

} // namespace

// The clone goes through ordinary creation and then receives the source's argument state. Its
// devices are thus chosen from the program's present build state and may differ from the source's.
vcl_kernel *vcl_kernel_clone(vcl_kernel *source, uint32_t *status)
{
    vcl_kernel *kernel = vcl_kernel_create(source->program, source->name, status);
    if (kernel == nullptr)
        return nullptr;
    uint32_t s = VCL_STATUS_SUCCESS;
    // The program's kernel may have changed since the source was made, so the counts are compared
    // before the copy; the byte copy would otherwise run past one of the arrays.
    if (kernel->arg_count != source->arg_count)
        s = VCL_STATUS_INVALID_KERNEL_DEFINITION;
    else if (kernel->arg_count != 0)
        memcpy(kernel->args, source->args, sizeof(vcl_kernel_arg) * kernel->arg_count);
    const cutils_ptrdict *from[4] = {&source->sampler_set, &source->read_image_set, &source->write_image_set,
                                     &source->read_write_image_set};
    cutils_ptrdict *to[4] = {&kernel->sampler_set, &kernel->read_image_set, &kernel->write_image_set,
                             &kernel->read_write_image_set};
    for (int i = 0; i < 4 && s == VCL_STATUS_SUCCESS; i++)
        s = vclp_copy_set(to[i], from[i]);
    // Argument state is copied only for devices that both kernels have. A device present in just
    // one of them is skipped without an error.
    for (uint64_t i = 0; i < kernel->device_count && s == VCL_STATUS_SUCCESS; i++) {
        const int32_t d = kernel->devices[i]->device_index;
        vcl_device_kernel *mine = kernel->device_kernels[d];
        const vcl_device_kernel *theirs = source->device_kernels[d];
        if (mine != nullptr && theirs != nullptr)
            s = mine->copy_args_from(theirs, false);
    }
    kernel->scheduling_modifier = source->scheduling_modifier;
    if (s != VCL_STATUS_SUCCESS) {
        vcl_object_release(kernel);
        *status = s;
        return nullptr;
    }
    return kernel;
}

// Fills the slots device by device and stops at the first failure. Slots already filled stay in
// the kernel, whose destructor destroys them, so nothing is undone here.
uint32_t vcl_kernel_create_device_kernels(vcl_kernel *kernel)
{
    bool any_within_limit = false;
    for (uint64_t i = 0; i < kernel->device_count; i++) {
        vcl_device *device = kernel->devices[i];
        vcl_clcc_program *per_device = kernel->program->program_of(device);
        vcl_device_context_data *data = kernel->context->device_data[device->device_index];
        if (data == nullptr)
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
        const vcl_device_kernel_creation creation = {kernel->name};
        vcl_device_kernel *dk = nullptr;
        // The per-device program's mutex is held only for the creation itself and is released
        // before the build log is refreshed.
        pthread_mutex_lock(&per_device->mutex);
        uint32_t status = per_device->create_kernel(data, &creation, &dk);
        pthread_mutex_unlock(&per_device->mutex);
        // A kernel compile files its reasons in the compiler's log, which
        // the application reads from the program.
        vcl_clcc_program_refresh_build_log(per_device);
        if (status != VCL_STATUS_SUCCESS)
            return status;
        // The device kernel names the kernel's own copy of the name.
        dk->creation.name = kernel->name;
        kernel->device_kernels[device->device_index] = dk;
        // One device within its constant argument limit is enough. With 10 constant buffer
        // arguments and limits of 8 and 16 the kernel is made; with 8 on both devices the result
        // is out of resources.
        any_within_limit = any_within_limit || dk->constant_buffer_arg_count <= device->max_constant_args();
    }
    return any_within_limit ? VCL_STATUS_SUCCESS : VCL_STATUS_OUT_OF_RESOURCES;
}

// Checks every device kernel against the first, then builds one shared set of records from the
// first one's table. Needs vcl_kernel_create_device_kernels to have run.
uint32_t vcl_kernel_init_args(vcl_kernel *kernel)
{
    const vcl_device_kernel *first = vclp_first_device_kernel(kernel);
    if (first == nullptr)
        return VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    for (uint64_t i = 0; i < kernel->device_count; i++) {
        const vcl_device_kernel *dk = kernel->device_kernels[kernel->devices[i]->device_index];
        if (dk != nullptr && !vclp_tables_agree(first, dk))
            return VCL_STATUS_INVALID_KERNEL_DEFINITION;
    }
    kernel->arg_count = first->arg_count;
    // A kernel without arguments keeps both arrays null, so code must test arg_count before
    // touching them.
    if (kernel->arg_count == 0)
        return VCL_STATUS_SUCCESS;
    cmem_heap *heap = &vclp_state(kernel->device_context)->memory.heap;
    kernel->args = static_cast<vcl_kernel_arg *>(cmem_heap_alloc(heap, sizeof(vcl_kernel_arg) * kernel->arg_count));
    // Sized for the case that every argument is a resource; resource_arg_count tells how many
    // entries are in use.
    kernel->resource_args = static_cast<uint32_t *>(cmem_heap_alloc(heap, sizeof(uint32_t) * kernel->arg_count));
    if (kernel->args == nullptr || kernel->resource_args == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    for (uint32_t i = 0; i < kernel->arg_count; i++) {
        const vcl_device_kernel_arg_info &info = first->arg_info[i];
        // The heap block is cleared record by record, which leaves is_set at 0 and the pointers
        // null until an argument is set.
        kernel->args[i] = {};
        kernel->args[i].kind = static_cast<int32_t>(info.kind);
        kernel->args[i].access = static_cast<int32_t>(info.access);
        kernel->args[i].size = info.value_size;
        // Relies on the order of the kinds: VCL_ARG_GLOBAL and those after it are resources. For
        // the kinds value, global, value, global the list becomes 1, 3 and the count 2.
        if (info.kind >= VCL_ARG_GLOBAL)
            kernel->resource_args[kernel->resource_arg_count++] = i;
    }
    return VCL_STATUS_SUCCESS;
}

// Either counts or creates. The names come from the first device with a successful build, and each
// kernel is then made by vcl_kernel_create for all devices that qualify.
uint32_t vcl_kernel_create_all(vcl_program *program, uint32_t capacity, cl_kernel *out, uint32_t *count)
{
    *count = 0;
    vcl_clcc_program *per_device = nullptr;
    for (uint64_t i = 0; i < program->device_count && per_device == nullptr; i++)
        if (program->program_of(program->devices[i])->build_status.load() == VCL_BUILD_SUCCESS)
            per_device = program->program_of(program->devices[i]);
    if (per_device == nullptr)
        return VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    const char *const *compiled = nullptr;
    uint32_t names = 0;
    pthread_mutex_lock(&per_device->mutex);
    uint32_t status = per_device->get_kernels(&compiled, &names);
    pthread_mutex_unlock(&per_device->mutex);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    // Without an output array the answer is the number of names. The creating path can report
    // fewer, since it skips names whose device kernels disagree.
    if (out == nullptr || names == 0) {
        *count = names;
        return VCL_STATUS_SUCCESS;
    }
    if (capacity == 0)
        return VCL_STATUS_INVALID_VALUE;
    uint32_t made = 0;
    for (uint32_t i = 0; i < names && status == VCL_STATUS_SUCCESS; i++) {
        uint32_t s = VCL_STATUS_SUCCESS;
        vcl_kernel *kernel = vcl_kernel_create(program, compiled[i], &s);
        if (kernel == nullptr) {
            // Disagreeing device kernels only drop this name from the result. Any other failure is
            // kept in `status`, which ends the loop.
            if (s != VCL_STATUS_INVALID_KERNEL_DEFINITION)
                status = s;
            continue;
        }
        out[made++] = kernel->handle();
        // Full with names still to come is an error. With 3 names and a capacity of 2, after the
        // second kernel i + 1 is 2, below 3, and made is 2, so the call fails and both kernels are
        // released.
        if (i + 1 < names && made >= capacity)
            status = VCL_STATUS_INVALID_VALUE;
    }
    // All or nothing: the kernels made so far are released and their entries nulled, so the caller
    // is left with no stale handles. *count is still the 0 set at the start.
    if (status != VCL_STATUS_SUCCESS) {
        for (uint32_t i = 0; i < made; i++) {
            vcl_object_release(vcl_kernel::from_handle(out[i]));
            out[i] = nullptr;
        }
        return status;
    }
    *count = made;
    return VCL_STATUS_SUCCESS;
}

// Each case hands its value and exact size to vcl_info_copy, which deals with the caller's buffer
// and size_ret. String sizes include the terminator.
uint32_t vcl_kernel_get_info(vcl_kernel *kernel, uint32_t index, size_t size, void *value, size_t *size_ret)
{
    union {
        cl_uint u32;
        cl_context context;
        cl_program program;
    } reply;
    switch (index) {
    case 0:
        return vcl_info_copy(kernel->name, strlen(kernel->name) + 1, size, value, size_ret);
    case 1:
        reply.u32 = kernel->arg_count;
        return vcl_info_copy(&reply, sizeof reply.u32, size, value, size_ret);
    case 2:
        // A snapshot: other threads may retain or release the kernel right after the load.
        reply.u32 = static_cast<cl_uint>(kernel->refcount.load());
        return vcl_info_copy(&reply, sizeof reply.u32, size, value, size_ret);
    case 3:
        reply.context = kernel->context->handle();
        return vcl_info_copy(&reply, sizeof reply.context, size, value, size_ret);
    case 4:
        reply.program = kernel->program->handle();
        return vcl_info_copy(&reply, sizeof reply.program, size, value, size_ret);
    // Every index above 4 lands here and gets the attribute text. Without a compiled kernel the
    // reply is the empty string, of size 1.
    default: {
        const vcl_device_kernel *dk = vclp_first_device_kernel(kernel);
        const std::string *text = dk != nullptr && dk->compiled != nullptr ? &dk->compiled->attributes() : nullptr;
        if (text == nullptr)
            return vcl_info_copy("", 1, size, value, size_ret);
        return vcl_info_copy(text->c_str(), text->size() + 1, size, value, size_ret);
    }
    }
}

uint32_t vcl_kernel_get_arg_info(vcl_kernel *kernel, uint32_t arg, uint32_t index, size_t size, void *value,
                                 size_t *size_ret)
{
    if (arg >= kernel->arg_count)
        return VCL_STATUS_INVALID_ARG_INDEX;
    const clcc::kernel_arg_reply *info = nullptr;
    // The first device kernel that has compiler information answers for the whole kernel, so one
    // device with it is enough for the query to succeed.
    for (uint64_t i = 0; i < kernel->device_count && info == nullptr; i++) {
        const vcl_device_kernel *dk = kernel->device_kernels[kernel->devices[i]->device_index];
        if (dk != nullptr && dk->arg_info != nullptr && dk->arg_info[arg].compiler.available)
            info = &dk->arg_info[arg].compiler;
    }
    if (info == nullptr)
        return VCL_STATUS_KERNEL_ARG_INFO_NOT_AVAILABLE;
    union {
        cl_uint u32;
        cl_ulong u64;
    } reply;
    switch (index) {
    case 0:
        // Maps the compiler's own numbers to the OpenCL constants; whatever is not 1, 2 or 3 is
        // reported as private.
        switch (info->address_qualifier) {
        case 1:
            reply.u32 = CL_KERNEL_ARG_ADDRESS_GLOBAL;
            break;
        case 2:
            reply.u32 = CL_KERNEL_ARG_ADDRESS_CONSTANT;
            break;
        case 3:
            reply.u32 = CL_KERNEL_ARG_ADDRESS_LOCAL;
            break;
        default:
            reply.u32 = CL_KERNEL_ARG_ADDRESS_PRIVATE;
            break;
        }
        return vcl_info_copy(&reply, sizeof reply.u32, size, value, size_ret);
    case 1:
        // Relies on the compiler numbering access in the order of the OpenCL constants, which are
        // consecutive: 0 gives read only, 1 write only, 2 read write and 3 none.
        reply.u32 = CL_KERNEL_ARG_ACCESS_READ_ONLY + info->access_qualifier;
        return vcl_info_copy(&reply, sizeof reply.u32, size, value, size_ret);
    case 3:
        reply.u64 = info->type_qualifier;
        return vcl_info_copy(&reply, sizeof reply.u64, size, value, size_ret);
    default: {
        // Index 2 is the type name and any index from 4 on the argument's name. Either can be
        // missing even when the rest of the information is there.
        const char *text = index == 2 ? info->type_name : info->arg_name;
        if (text == nullptr)
            return VCL_STATUS_KERNEL_ARG_INFO_NOT_AVAILABLE;
        return vcl_info_copy(text, strlen(text) + 1, size, value, size_ret);
    }
    }
}

uint32_t vcl_kernel_get_work_group_info(vcl_kernel *kernel, vcl_device *device, uint32_t index, size_t size,
                                        void *value, size_t *size_ret)
{
    // Without a device the kernel's own first device is used, which had a successful build when
    // the kernel was created. A device that this kernel was not made for has a null slot and gives
    // invalid device.
    vcl_device *chosen = device != nullptr ? device : (kernel->device_count != 0 ? kernel->devices[0] : nullptr);
    const vcl_device_kernel *dk = chosen != nullptr ? kernel->device_kernels[chosen->device_index] : nullptr;
    if (dk == nullptr)
        return VCL_STATUS_INVALID_DEVICE;
    union {
        size_t sizes[3];
        cl_ulong u64;
    } reply;
    switch (index) {
    case 0:
        reply.sizes[0] = static_cast<size_t>(dk->max_work_group_size);
        return vcl_info_copy(&reply, sizeof(size_t), size, value, size_ret);
    case 1:
        // The reply is always three sizes, 24 bytes where size_t has 8, whatever the number of
        // dimensions the kernel is run with.
        for (int d = 0; d < 3; d++)
            reply.sizes[d] = static_cast<size_t>(dk->required_size[d]);
        return vcl_info_copy(&reply, sizeof reply.sizes, size, value, size_ret);
    case 2:
        reply.u64 = dk->total_local_memory;
        return vcl_info_copy(&reply, sizeof reply.u64, size, value, size_ret);
    case 3:
        reply.sizes[0] = static_cast<size_t>(dk->preferred_multiple);
        return vcl_info_copy(&reply, sizeof(size_t), size, value, size_ret);
    default:
        reply.u64 = dk->private_memory_size;
        return vcl_info_copy(&reply, sizeof reply.u64, size, value, size_ret);
    }
}

namespace {

// A sub-group query's input: a non-empty array of size_t.
bool vclp_sizes_input(size_t input_size, const void *input)
{
    // With a size_t of 8 bytes, 8, 16 and 24 pass while 0 and 12 do not. The callers can then read
    // at least one whole element.
    return input != nullptr && input_size != 0 && input_size % sizeof(size_t) == 0;
}

} // namespace

uint32_t vcl_kernel_get_sub_group_info(vcl_kernel *kernel, vcl_device *device, uint32_t index, size_t input_size,
                                       const void *input, size_t size, void *value, size_t *size_ret)
{
    vcl_device *chosen = device != nullptr ? device : kernel->program->devices[0];
    const vcl_device_kernel *dk = chosen != nullptr ? kernel->device_kernels[chosen->device_index] : nullptr;
    if (dk == nullptr)
        return VCL_STATUS_INVALID_DEVICE;
    const uint32_t s = chosen->sub_group_size(kernel->program->program_of(chosen));
    // Without a compiler there is no sub-group size to divide by.
    if (s == 0)
        return VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    // Starts as zeros, which is already the answer for a sub-group count that cannot be met and
    // for index 4.
    size_t reply[3] = {0, 0, 0};
    switch (index) {
    case 0:
        reply[0] = s;
        return vcl_info_copy(reply, sizeof(size_t), size, value, size_ret);
    case 1: {
        if (!vclp_sizes_input(input_size, input))
            return VCL_STATUS_INVALID_VALUE;
        uint32_t product = 1;
        for (size_t i = 0; i < input_size / sizeof(size_t); i++) {
            size_t local;
            // Copied bytewise, since the application's pointer need not be aligned for size_t.
            memcpy(&local, static_cast<const uint8_t *>(input) + i * sizeof(size_t), sizeof local);
            product *= static_cast<uint32_t>(local);
        }
        // Rounds up, as a partly filled sub-group counts as one. A local size of 10 by 7 with
        // sub-groups of 32 is 70 items: 70 / 32 is 2 with 6 left over, so the reply is 3.
        reply[0] = product / s + (product % s != 0 ? 1 : 0);
        return vcl_info_copy(reply, sizeof(size_t), size, value, size_ret);
    }
    case 2: {
        if (!vclp_sizes_input(input_size, input))
            return VCL_STATUS_INVALID_VALUE;
        size_t count;
        // Only the first element is read; further ones are accepted and ignored.
        memcpy(&count, input, sizeof count);
        // A product past 64 bits is beyond every work-group as well.
        uint64_t items = 0;
        const bool fits = vcl_size_mul(&items, s, count) == VCL_STATUS_SUCCESS;
        // The answer is one-dimensional. With sub-groups of 32 and a largest work-group of 256, a
        // count of 4 gives 128, 1, 1, while a count of 16 needs 512 items and leaves the zeros.
        if (fits && items <= dk->max_work_group_size) {
            reply[0] = static_cast<size_t>(items);
            reply[1] = 1;
            reply[2] = 1;
        }
        // The local size has as many dimensions as the application's
        // array holds (at most three): the value is that many size_t, and
        // that is its size. Asked for the size alone, the three.
        size_t dimensions = size / sizeof(size_t);
        // With 8-byte sizes, a buffer of 16 bytes gets two dimensions and one of 40 bytes is cut
        // from five to three. A null value with size 0 is the size query and is told 24.
        if (dimensions > 3 || (value == nullptr && dimensions == 0))
            dimensions = 3;
        // Reached when there is a buffer but it is too small for even one size_t.
        if (dimensions == 0)
            return VCL_STATUS_INVALID_VALUE;
        return vcl_info_copy(reply, dimensions * sizeof(size_t), size, value, size_ret);
    }
    case 4:
        // No kernel of this compiler asks for a number of sub-groups: the
        // value OpenCL 2.1 gives a kernel without one.
        return vcl_info_copy(reply, sizeof(size_t), size, value, size_ret);
    default: {
        const uint32_t most = static_cast<uint32_t>(dk->max_work_group_size);
        // Rounded up like the count for a local size: a largest work-group of 1000 with sub-groups
        // of 32 gives 31 full ones and 8 items left, so 32.
        reply[0] = most / s + (most % s != 0 ? 1 : 0);
        return vcl_info_copy(reply, sizeof(size_t), size, value, size_ret);
    }
    }
}
