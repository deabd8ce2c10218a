// Device kernels made from a program: the default variant of a kernel name
// with its argument information and limits, further variants found in or
// added to the per-device program's instance cache, the program-scope
// variable buffer the device kernels of a program share, and the
// preparation of one dispatch.

#include <string.h>

#include <atomic>
#include <mutex>

#include "cl/src/vexa_vcl_clcc_program.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_gpu_props.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_object.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// Mask tested against the interface's shader_flags; a hit becomes VCL_KERNEL_USES_PRINTF on the
// device kernel.
constexpr uint32_t vclp_uses_printf = 0x80000;
// Upper bound on the product of the three local sizes when the caller leaves the choice to
// vcl_choose_local_size.
constexpr uint64_t vclp_local_size_limit = 64;

// The key carries just the pointer and size of the variant's code, so that code has to outlive
// every kernel or record that stores the key.
vcl_variant_key vclp_key(const clcc::variant_code &code)
{
    return {code.data, code.size};
}

// Creation callback of the instance cache. The new instance takes its creation parameters, program
// and compiled kernel from the owner and differs by its variant key. A null user falls back to the
// owner's own device data.
uint32_t vclp_instance_create(void *user, const vcl_device_kernel *owner, const vcl_variant_key *key,
                              vcl_device_kernel **out)
{
    auto *data = user != nullptr ? static_cast<vcl_device_context_data *>(user) : owner->data;
    uint32_t status = vcl_device_kernel_create(out, data, &owner->creation, owner->program, owner->compiled, key);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    // The limits and flags of the kernel hold for every variant of it.
    vcl_device_kernel *instance = *out;
    // This has to follow the creation above, because it replaces the flags which that call derived
    // from the variant's interface with the owner's full set.
    instance->flags = owner->flags;
    instance->max_work_group_size = owner->max_work_group_size;
    memcpy(instance->required_size, owner->required_size, sizeof(instance->required_size));
    instance->preferred_multiple = owner->preferred_multiple;
    instance->compiled_data = owner->compiled_data;
    instance->uses_protected = owner->uses_protected;
    return VCL_STATUS_SUCCESS;
}

void vclp_instance_destroy(void *user, vcl_device_kernel *instance)
{
    (void)user;
    vcl_device_kernel_destroy(instance);
}

// Largest power of two not above v, and 1 for v = 0. Comparing with v / 2 instead of doubling p
// first keeps the shift from overflowing. For v = 50 the loop runs while p <= 25, so p goes 1, 2,
// 4, 8, 16, 32 and stops at 32.
uint64_t vclp_floor_power_of_two(uint64_t v)
{
    uint64_t p = 1;
    while (p <= v / 2)
        p <<= 1;
    return p;
}

// The first device of the context stands for it wherever the program-scope buffer's storage is
// looked up; a missing or empty context gives null.
vcl_device *vclp_context_device(vcl_context *context)
{
    return context != nullptr && context->device_count != 0 ? context->devices[0] : nullptr;
}

} // namespace

// The shared table has no user pointer. vcl_clcc_program_get_kernel_instance works on a copy with
// its device data filled in, so this constant stays the same for all callers.
const vcl_kernel_instance_maker vcl_device_kernel_instance_maker = {vclp_instance_create, vclp_instance_destroy,
                                                                    nullptr};

// Fills exactly 32 bytes at descriptor. Fields are written with memcpy at fixed byte offsets, so
// the destination needs no particular alignment.
void vcl_image_attribute_descriptor(const vcl_arg_image_source *image, uint8_t *descriptor)
{
    memset(descriptor, 0, 32);
    // The mask keeps address bits 6 to 55. The low six bits are thereby free for the constant,
    // which also means an address not aligned to 64 bytes would lose its low bits.
    const uint64_t first = 5u | (image->gpu_address & 0x00FFFFFFFFFFFFC0ull);
    memcpy(descriptor, &first, 8);
    const uint32_t element = image->bytes_per_pixel;
    memcpy(descriptor + 8, &element, 4);
    const uint32_t size = static_cast<uint32_t>(image->allocation_size);
    memcpy(descriptor + 12, &size, 4);
    descriptor[16] = 0x20;
    const uint64_t tile = image->tile_depth != 0 ? image->tile_depth : 1;
    const uint64_t depth = image->depth != 0 ? image->depth : 1;
    // Extents are stored minus one, and depth is counted in tiles rounded up. A depth of 10 with a
    // tile depth of 4 gives (10 + 3) / 4 = 3 tiles, stored as 2. Zero depth or tile depth counts
    // as 1, so a flat image stores 0.
    const uint16_t extents[3] = {static_cast<uint16_t>(image->width - 1), static_cast<uint16_t>(image->height - 1),
                                 static_cast<uint16_t>((depth + tile - 1) / tile - 1)};
    memcpy(descriptor + 18, extents, sizeof(extents));
    const uint32_t pitches[2] = {static_cast<uint32_t>(image->row_pitch), static_cast<uint32_t>(image->slice_pitch)};
    memcpy(descriptor + 24, pitches, sizeof(pitches));
}

// Accepts null and also a partly built kernel, which is how the creation functions clean up after
// a failure. The destructor is run by hand because the memory comes from the context's heap and
// not from operator new.
void vcl_device_kernel_destroy(vcl_device_kernel *kernel)
{
    if (kernel == nullptr)
        return;
    kernel->~vcl_device_kernel();
    cmem_heap_free(kernel);
}

// Builds the part common to default kernels and cached variants: interface, argument records and
// payload pool. Argument information and limits are left to the caller. On failure *out stays null
// and everything made so far is destroyed here.
uint32_t vcl_device_kernel_create(vcl_device_kernel **out, vcl_device_context_data *data,
                                  const vcl_device_kernel_creation *creation, vcl_clcc_program *program,
                                  clcc::kernel *compiled, const vcl_variant_key *key)
{
    *out = nullptr;
    cctx_device_context *ctx = data->device_context;
    vcl_device_kernel *kernel = vcl_heap_new<vcl_device_kernel>(ctx);
    if (kernel == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    // Set before anything that can fail, since later allocations for this kernel use this heap.
    kernel->heap = &vclp_state(ctx)->memory.heap;
    kernel->creation = *creation;
    kernel->program = program;
    kernel->compiled = compiled;
    kernel->variant_key = *key;
    kernel->data = data;
    // Must come before the interface is created: it enters the address of the program-scope buffer
    // into program->symbols, which cpom_cl_kernel_create is given.
    uint32_t status = vcl_clcc_program_setup_globals(program, data->context);
    // The interface takes a 32-bit code size, so a larger one is refused here instead of being
    // truncated by the cast below.
    if (status == VCL_STATUS_SUCCESS && (key->code == nullptr || key->size == 0 || key->size > 0xFFFFFFFFu))
        status = VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    cpom_cl_kernel *interface = nullptr;
    if (status == VCL_STATUS_SUCCESS) {
        status = cpom_cl_kernel_create(ctx, &interface, key->code, &program->symbols, static_cast<uint32_t>(key->size));
        // Stored before the status is looked at, so that the destroy on the failure path finds an
        // interface that was already made.
        kernel->kernel_interface = interface;
        kernel->owns_interface = interface != nullptr;
    }
    if (status == VCL_STATUS_SUCCESS) {
        // Only possible now, because the initial contents of the program-scope buffer are
        // described by a symbol in the interface just created.
        vcl_clcc_program_init_global_constants(program, data->context, interface);
        if ((interface->code.shader_flags & vclp_uses_printf) != 0)
            kernel->flags |= VCL_KERNEL_USES_PRINTF;
        kernel->private_memory_size = interface->code.local_storage_units;
        status = vcl_device_kernel_build_args(kernel, kernel->heap, interface);
    }
    if (status == VCL_STATUS_SUCCESS)
        status = vcl_payload_pool_init(&kernel->pool, kernel, data);
    if (status != VCL_STATUS_SUCCESS) {
        vcl_device_kernel_destroy(kernel);
        return status == VCL_STATUS_UNREPRESENTABLE ? VCL_STATUS_INVALID_PROGRAM_EXECUTABLE : status;
    }
    // The target points into the kernel object itself, so a kernel must stay at its address once
    // it has been created.
    kernel->payload_ops = &vcl_payload_pool_target_ops;
    kernel->payload_target = &kernel->pool;
    *out = kernel;
    return VCL_STATUS_SUCCESS;
}

// Makes the default variant, the one later handed to vclp_instance_create as owner; limits and
// flags set here are what its other variants inherit.
uint32_t vcl_clcc_program_create_device_kernel(vcl_clcc_program *program, vcl_device_context_data *data,
                                               const vcl_device_kernel_creation *creation, vcl_device_kernel **out)
{
    *out = nullptr;
    clcc::kernel *compiled = nullptr;
    uint32_t status = program->get_kernel(creation->name, &compiled);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    clcc::variant_code code = {};
    if (clcc::kernel_get_variant_code(compiled, &code) != VCL_STATUS_SUCCESS)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    const vcl_variant_key variant = vclp_key(code);
    vcl_device_kernel *kernel = nullptr;
    status = vcl_device_kernel_create(&kernel, data, creation, program, compiled, &variant);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    const cpom_cl_kernel *interface = kernel->kernel_interface;
    if (kernel->arg_count != 0) {
        // The array parallels kernel->args, one entry per argument. A kernel without arguments
        // allocates nothing.
        kernel->arg_info = static_cast<vcl_device_kernel_arg_info *>(
            cmem_heap_alloc(kernel->heap, sizeof(vcl_device_kernel_arg_info) * kernel->arg_count));
        if (kernel->arg_info == nullptr) {
            vcl_device_kernel_destroy(kernel);
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    for (uint32_t i = 0; i < kernel->arg_count; i++) {
        const vcl_arg_record &arg = kernel->args[i];
        vcl_device_kernel_arg_info &info = kernel->arg_info[i];
        info = {};
        info.kind = arg.kind;
        info.access = arg.access;
        // Only by-value arguments with storage report a size; the rest keep the zero from the
        // reset above.
        if (arg.kind == VCL_ARG_VALUE && arg.storage != nullptr)
            info.value_size = static_cast<const vcl_arg_value_storage *>(arg.storage)->size;
        clcc::kernel_arg_reply_of(*compiled, i, &info.compiler);
        if (arg.kind == VCL_ARG_QUEUE)
            kernel->flags |= VCL_KERNEL_QUEUE_ARGUMENT;
    }
    // Both the symbol and a non-negative slot are required before the kernel counts as using the
    // default device queue.
    int32_t slot = -1;
    if (cpom_cl_find_symbol(&interface->uniforms, vcl_interface_symbol_name(VCL_SYMBOL_DEFAULT_CMD_QUEUE), &slot) !=
            nullptr &&
        slot >= 0)
        kernel->flags |= VCL_KERNEL_DEFAULT_QUEUE;
    const base_gpu_props *props = base_get_gpu_props(data->device_context);
    // Without GPU properties the limit is reported as 0.
    kernel->max_work_group_size = props != nullptr ? vcl_gpu_max_work_group_size(props) : 0;
    if (interface->has_required_size != 0) {
        for (int d = 0; d < 3; d++)
            kernel->required_size[d] = interface->required_size[d];
        kernel->flags |= VCL_KERNEL_REQUIRED_SIZE;
    }
    kernel->preferred_multiple = 8;
    if (clcc::kernel_get_compiler(compiled)->requires_uniform_work_groups())
        kernel->flags |= VCL_KERNEL_UNIFORM_WORK_GROUPS;
    kernel->constant_sampler_count = interface->constant_sampler_count;
    kernel->compiled_data = compiled;
    *out = kernel;
    return VCL_STATUS_SUCCESS;
}

// Looks up the variant named by record->variant, with the given kernel as owner of any instance
// that has to be made. The device data travels to the creation callback through the maker's user
// field.
uint32_t vcl_clcc_program_get_kernel_instance(std::atomic<void *> *cache, vcl_device_context_data *data,
                                              vcl_device_kernel *kernel, vcl_device_kernel **out,
                                              const vcl_dispatch_record *record)
{
    vcl_kernel_instance_maker maker = vcl_device_kernel_instance_maker;
    maker.user = data;
    uint32_t status = vcl_kernel_instance_get(cache, kernel->heap, kernel, &record->variant, &maker, out);
    std::atomic_thread_fence(std::memory_order_release);
    return status;
}

// Creates the program-scope buffer once per program, for whichever device kernel comes first;
// later calls find it under the mutex and return. A program without global variables needs no
// buffer and succeeds at once.
uint32_t vcl_clcc_program_setup_globals(vcl_clcc_program *program, vcl_context *context)
{
    const uint64_t size = program->get_global_variable_total_size();
    if (size == 0)
        return VCL_STATUS_SUCCESS;
    std::lock_guard<std::mutex> hold(program->program_scope_mutex);
    uint32_t status = VCL_STATUS_SUCCESS;
    if (program->program_scope_buffer == nullptr) {
        vcl_mem_object *buffer = vcl_mem_object_create_internal(context, size, &status);
        vcl_mem_backing *storage = nullptr;
        if (buffer != nullptr) {
            storage = vcl_mem_object_get_storage(buffer, vclp_context_device(context));
            status = storage != nullptr ? VCL_STATUS_SUCCESS : VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
        if (status == VCL_STATUS_SUCCESS) {
            const uint64_t address = storage->gpu_address();
            // The symbol table stores pointers, so the GPU address is carried as one. It is not a
            // host pointer and must not be dereferenced.
            void *value = reinterpret_cast<void *>(static_cast<uintptr_t>(address));
            if (cutils_strdict_insert(&program->symbols, vcl_interface_symbol_name(VCL_SYMBOL_PSV_STRUCT_PTR), value,
                                      false) != 0)
                status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
        if (status == VCL_STATUS_SUCCESS) {
            // The buffer is published only after its storage and symbol are in place. After a
            // failure the field stays null and the next kernel creation tries again.
            program->program_scope_buffer = buffer;
            program->program_scope_pending = 1;
        } else if (buffer != nullptr) {
            vcl_object_release(buffer);
        }
    }
    return status;
}

void vcl_clcc_program_init_global_constants(vcl_clcc_program *program, vcl_context *context,
                                            const cpom_cl_kernel *interface)
{
    vcl_mem_object *buffer = nullptr;
    {
        std::lock_guard<std::mutex> hold(program->program_scope_mutex);
        // Reading and clearing the mark under one lock hands the buffer to a single caller, so the
        // initial values are written once and do not overwrite what kernels have stored since.
        if (program->program_scope_pending != 0)
            buffer = program->program_scope_buffer;
        program->program_scope_pending = 0;
    }
    const bool pending = buffer != nullptr;
    if (!pending)
        return;
    int32_t slot = -1;
    const cpom_cl_type *symbol =
        cpom_cl_find_symbol(&interface->uniforms, vcl_interface_symbol_name(VCL_SYMBOL_PSV_CONST_INIT), &slot);
    if (symbol == nullptr || symbol->initialiser == nullptr)
        return;
    vcl_mem_backing *storage = vcl_mem_object_get_storage(buffer, vclp_context_device(context));
    auto *cpu = storage != nullptr ? static_cast<uint8_t *>(storage->cpu_pointer()) : nullptr;
    if (cpu == nullptr)
        return;
    const cpom_cl_initialiser &init = *symbol->initialiser;
    // The initialiser comes from the binary: nothing is written past the
    // buffer.
    const uint64_t capacity = buffer->size;
    // Copies the smaller of the two sizes: 10 words into a 32-byte buffer copy 32 bytes, not 40.
    const uint64_t bytes = uint64_t(init.word_count) * 4 < capacity ? uint64_t(init.word_count) * 4 : capacity;
    memcpy(cpu, init.words, bytes);
    const uint64_t base = storage->gpu_address();
    // Each relocation names an 8-byte word holding an offset, to which the buffer's GPU address is
    // added: 0x40 with a base of 0x10000 becomes 0x10040.
    for (uint32_t i = 0; i < init.relocation_count; i++) {
        const uint64_t at = init.relocations[i].offset;
        // A word must lie wholly within the copied bytes. With 32 bytes, offset 24 is the last one
        // patched and 28 is skipped.
        if (at + 8 > bytes)
            continue;
        uint64_t word;
        memcpy(&word, cpu + at, 8);
        word += base;
        memcpy(cpu + at, &word, 8);
    }
    // Comes after the relocations, so the GPU sees the patched words.
    storage->sync_to_gpu(0, bytes);
}

// Tries powers of two first and stops once the group holds at least 8 items. For global {100, 6}
// and limit 64, 64 is halved to 4, which divides 100; the budget drops to 16, 6 yields 2, and the
// product 8 ends the search with {4, 2, 1}.
void vcl_choose_local_size(uint64_t *local, const uint64_t *global, uint32_t work_dim, uint64_t limit)
{
    const uint32_t dims = work_dim < 3 ? work_dim : 3;
    for (uint32_t d = 0; d < 3; d++)
        local[d] = 1;
    uint64_t budget = limit;
    uint64_t product = 1;
    for (uint32_t d = 0; d < dims; d++) {
        const uint64_t m = budget < global[d] ? budget : global[d];
        uint64_t l = m != 0 ? vclp_floor_power_of_two(m) : 1;
        // A power-of-two global size is divisible by any smaller power of two, so only other sizes
        // need the halving.
        if ((global[d] & (global[d] - 1)) != 0)
            while (l > 1 && global[d] % l != 0)
                l >>= 1;
        local[d] = l;
        product *= l;
        if (product >= 8)
            return;
        budget /= l;
    }
    for (uint32_t d = 0; d < 3; d++)
        local[d] = 1;
    for (uint32_t d = 0; d < dims; d++) {
        if (global[d] >= 8 && global[d] % 8 == 0) {
            local[d] = 8;
            return;
        }
    }
    // The last attempt takes the largest divisor of any kind within the budget. Global {15, 9}
    // ends at 1 in the first pass; here 15 leaves a budget of 64 / 15 = 4, then 3 divides 9,
    // giving {15, 3, 1}. A prime above the budget, such as 67, keeps 1.
    budget = limit;
    product = 1;
    for (uint32_t d = 0; d < dims && product < 26; d++) {
        const uint64_t f = budget < global[d] ? budget : global[d];
        for (uint64_t g = f; g >= 2; g--) {
            if (global[d] % g == 0) {
                local[d] = g;
                product *= g;
                budget /= g;
                break;
            }
        }
    }
}

namespace {

// The dispatch of `record` as the kernel object translated it.
vcl_dispatch_record vclp_record_of(const vcl_dispatch_record &record, const clcc::dispatch_info &chosen)
{
    vcl_dispatch_record out = record;
    for (int d = 0; d < 3; d++) {
        out.global_size[d] = chosen.range.global_size[d];
        out.local_size[d] = chosen.range.local_size[d];
        out.global_offset[d] = chosen.range.global_offset[d];
    }
    out.variant = vclp_key(chosen.code);
    return out;
}

// A kernel with a program gets its instance from the program's cache; one without can run only the
// variant it was created with.
uint32_t vclp_dispatch_variant(vcl_device_context_data *data, vcl_device_kernel *kernel,
                               const vcl_dispatch_record *record, vcl_dispatch_payload **out)
{
    vcl_device_kernel *instance = kernel;
    uint32_t status = VCL_STATUS_SUCCESS;
    if (kernel->program != nullptr)
        status = vcl_clcc_program_get_kernel_instance(&kernel->program->kernel_cache, data, kernel, &instance, record);
    else if (!vcl_variant_key_equal(kernel->variant_key, record->variant))
        status = VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    if (status != VCL_STATUS_SUCCESS)
        return status;
    // Two dispatches of one kernel may share a variant instance: its
    // argument records take one copy at a time.
    std::lock_guard<std::mutex> hold(instance->dispatch_mutex);
    status = instance->copy_args_from(kernel, false);
    // Still under the instance's lock, so no other dispatch can replace the arguments just copied
    // before the payload is acquired.
    if (status == VCL_STATUS_SUCCESS)
        status = vcl_payload_pool_acquire(&instance->pool, record, instance, out);
    return status;
}

} // namespace

uint32_t vcl_device_prepare_dispatch(vcl_device *device, vcl_device_context_data *data, vcl_dispatch_payload **out,
                                     vcl_device_kernel *kernel, const vcl_dispatch_record *sizes)
{
    (void)device;
    *out = nullptr;
    // Sizes are adjusted in a local copy; the caller's record stays as it was.
    vcl_dispatch_record record = *sizes;
    if (record.dimensions > 3)
        return VCL_STATUS_INVALID_VALUE;
    // Unused dimensions become 1 with offset 0, so later code can treat every dispatch as
    // three-dimensional.
    for (uint32_t d = record.dimensions; d < 3; d++) {
        record.global_offset[d] = 0;
        record.global_size[d] = 1;
        record.local_size[d] = 1;
    }
    // A zero first local size asks for a choice to be made here; the other two are not tested.
    if (record.local_size[0] == 0)
        vcl_choose_local_size(record.local_size, record.global_size, record.dimensions, vclp_local_size_limit);
    // Without a compiled kernel there is nothing to select from, so the kernel's own variant is
    // used.
    if (kernel->compiled == nullptr) {
        record.variant = kernel->variant_key;
        return vclp_dispatch_variant(data, kernel, &record, out);
    }
    clcc::ndrange range = {};
    range.work_dim = record.dimensions;
    for (int d = 0; d < 3; d++) {
        range.global_size[d] = record.global_size[d];
        range.local_size[d] = record.local_size[d];
        range.global_offset[d] = record.global_offset[d];
    }
    clcc::dispatch_info chosen = {};
    // A kernel with uniform work-groups may run a variant of its own sizes;
    // when that cannot be set up, the current variant runs instead.
    if ((kernel->flags & VCL_KERNEL_UNIFORM_WORK_GROUPS) != 0 &&
        clcc::kernel_select_variant(kernel->compiled, range, nullptr, &chosen) == VCL_STATUS_SUCCESS) {
        // Kept apart from record, which the fallback below still needs with its original sizes.
        vcl_dispatch_record selected = vclp_record_of(record, chosen);
        if (vclp_dispatch_variant(data, kernel, &selected, out) == VCL_STATUS_SUCCESS)
            return VCL_STATUS_SUCCESS;
    }
    if (clcc::kernel_make_dispatch_info(kernel->compiled, range, nullptr, &chosen) != VCL_STATUS_SUCCESS)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    record = vclp_record_of(record, chosen);
    return vclp_dispatch_variant(data, kernel, &record, out);
}
