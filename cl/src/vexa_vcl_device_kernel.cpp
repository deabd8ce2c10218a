/*
 * Keeps the arguments of a kernel as a device sees them and caches the kernel's compiled variants.
 * vcl_device_kernel_build_args turns the program's argument descriptions into records with their
 * storage, after which the set_arg_ methods fill the records and forward each value through
 * payload_ops, when that is present, to the dispatch payload. Local memory arguments depend on one
 * another, so changing one lays all of them out again. Variants live in a linked list that threads
 * search and extend without a lock; the list owns them until it is cleared.
 */
#include "cl/src/vexa_vcl_device_kernel.h"

#include <string.h>

#include <new>

#include "cl/src/vexa_vcl_clcc_program.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// Kind of the image type indexes 1 to 24, three accesses each; the depth
// images share the kinds of their plain forms.
constexpr uint32_t vclp_image_kinds[8] = {
    VCL_ARG_IMAGE_1D,       VCL_ARG_IMAGE_1D_BUFFER, VCL_ARG_IMAGE_1D_ARRAY, VCL_ARG_IMAGE_2D,
    VCL_ARG_IMAGE_2D_ARRAY, VCL_ARG_IMAGE_3D,        VCL_ARG_IMAGE_2D,       VCL_ARG_IMAGE_2D_ARRAY,
};

// The step in which local memory is handed out. It must stay a power of two, because the rounding
// below works with a bit mask.
constexpr uint64_t vclp_local_align = 128;

// Relies on the image kinds being numbered without a gap, with 1D first and 3D last. A new image
// kind has to go between those two to be recognised.
bool vclp_is_image(uint32_t kind)
{
    return kind >= VCL_ARG_IMAGE_1D && kind <= VCL_ARG_IMAGE_3D;
}

// Tells which kinds have a vcl_arg_range_storage behind their storage pointer, so build, set and
// copy must agree on it before casting. For local arguments the pair is offset and size, for the
// others address and size.
bool vclp_has_range(uint32_t kind)
{
    return kind == VCL_ARG_LOCAL || kind == VCL_ARG_GLOBAL || kind == VCL_ARG_CONSTANT || kind == VCL_ARG_PIPE ||
           kind == VCL_ARG_QUEUE;
}

// Rounds up to a multiple of 128: 0 stays 0, 1 and 128 give 128, and 129 gives 256. Callers first
// limit the size to 32 bits, so the addition cannot wrap.
uint64_t vclp_round_local(uint64_t size)
{
    return (size + vclp_local_align - 1) & ~(vclp_local_align - 1);
}

} // namespace

// Translates an argument's type index, and for uniform arguments its type descriptor, into the
// kind, access and value size used by the records. The size is nonzero just for by-value
// arguments. A type that cannot be a kernel argument gives VCL_STATUS_INVALID_KERNEL_DEFINITION.
uint32_t vcl_device_kernel_arg_class(uint32_t type_index, const cpom_cl_type *descriptor, uint32_t *kind,
                                     uint8_t *access, uint32_t *value_size)
{
    *value_size = 0;
    if (type_index == CPOM_CL_ARG_SAMPLER) {
        *kind = VCL_ARG_SAMPLER;
        *access = VCL_ARG_ACCESS_READ;
        return VCL_STATUS_SUCCESS;
    }
    // Image indexes count from 1 and run through three accesses per kind. Index 11 gives 10 / 3 =
    // 3, a 2D image, with access 10 % 3 + 1 = 2; index 24 gives entry 7, a 2D array, with access
    // 3.
    if (type_index <= 24) {
        *kind = vclp_image_kinds[(type_index - 1) / 3];
        *access = static_cast<uint8_t>((type_index - 1) % 3 + 1);
        return VCL_STATUS_SUCCESS;
    }
    // Indexes above the uniform one carry no value of their own. They keep size 0 and no access,
    // and vcl_device_kernel_build_args gives them no storage.
    if (type_index > CPOM_CL_ARG_UNIFORM) {
        *kind = VCL_ARG_VALUE;
        *access = VCL_ARG_ACCESS_NONE;
        return VCL_STATUS_SUCCESS;
    }
    // From here on the answer depends on the descriptor, and callers pass NULL for anything but a
    // uniform argument.
    if (descriptor == nullptr)
        return VCL_STATUS_INVALID_KERNEL_DEFINITION;
    switch (descriptor->kind) {
    case CPOM_CL_FLOAT:
    case CPOM_CL_INT:
    case CPOM_CL_BOOL:
    case CPOM_CL_UINT:
    case CPOM_CL_STRUCT:
    case CPOM_CL_ARRAY:
        *kind = VCL_ARG_VALUE;
        *access = VCL_ARG_ACCESS_READ;
        *value_size = descriptor->byte_size;
        return VCL_STATUS_SUCCESS;
    case CPOM_CL_POINTER:
        // The pointer's address space decides the kind. Constant memory is read-only, while global
        // and local pointers count as read and written because the type does not say which the
        // kernel does.
        switch (descriptor->pointer.address_space) {
        case VCL_ADDRESS_GLOBAL:
            *kind = VCL_ARG_GLOBAL;
            *access = VCL_ARG_ACCESS_READ_WRITE;
            return VCL_STATUS_SUCCESS;
        case VCL_ADDRESS_LOCAL:
            *kind = VCL_ARG_LOCAL;
            *access = VCL_ARG_ACCESS_READ_WRITE;
            return VCL_STATUS_SUCCESS;
        case VCL_ADDRESS_CONSTANT:
            *kind = VCL_ARG_CONSTANT;
            *access = VCL_ARG_ACCESS_READ;
            return VCL_STATUS_SUCCESS;
        default:
            return VCL_STATUS_INVALID_KERNEL_DEFINITION;
        }
    case VCL_TYPE_CLASS_PIPE_READ:
    case VCL_TYPE_CLASS_PIPE_WRITE:
        *kind = VCL_ARG_PIPE;
        *access = descriptor->kind == VCL_TYPE_CLASS_PIPE_READ ? VCL_ARG_ACCESS_READ : VCL_ARG_ACCESS_WRITE;
        return VCL_STATUS_SUCCESS;
    case VCL_TYPE_CLASS_QUEUE:
        *kind = VCL_ARG_QUEUE;
        *access = VCL_ARG_ACCESS_WRITE;
        return VCL_STATUS_SUCCESS;
    default:
        return VCL_STATUS_INVALID_KERNEL_DEFINITION;
    }
}

// Works out the alignment in bytes that a value of the type needs. The result is at least 1, so it
// can be used as a divisor.
uint64_t vcl_type_alignment(const cpom_cl_type *descriptor)
{
    // Member and element chains of a binary are finite, but a bound keeps a
    // malformed record from recursing without end.
    for (uint32_t depth = 0; descriptor != nullptr && depth < 64; depth++) {
        switch (descriptor->kind) {
        case CPOM_CL_FLOAT:
        case CPOM_CL_INT:
        case CPOM_CL_BOOL:
        case CPOM_CL_UINT: {
            // Three-element vectors align as four.
            uint64_t lanes = 1;
            // Rounds the vector size up to a power of two, with 64 as the ceiling: 3 becomes 4, 16
            // stays 16, and a scalar counts as one lane.
            while (lanes < descriptor->basic.vector_size && lanes < 64)
                lanes <<= 1;
            // The scalar size is a logarithm. A three-element vector of 4-byte floats has scalar
            // size 2 and four lanes, so it aligns to 4 * 4 = 16 bytes.
            return (uint64_t(1) << (descriptor->basic.scalar_size & 7)) * lanes;
        }
        // A structure aligns as its strictest member; one without members aligns to 1.
        case CPOM_CL_STRUCT: {
            uint64_t largest = 1;
            for (uint32_t i = 0; i < descriptor->structure.member_count; i++) {
                uint64_t a = vcl_type_alignment(descriptor->structure.members[i]);
                if (a > largest)
                    largest = a;
            }
            return largest;
        }
        case CPOM_CL_ARRAY:
            // An array aligns as its element, so the loop moves on to the element type in place of
            // a recursive call.
            descriptor = descriptor->array.element;
            continue;
        case CPOM_CL_POINTER:
            return uint64_t(1) << (descriptor->pointer.log2_size & 7);
        default:
            return 1;
        }
    }
    // Reached with no descriptor, or after 64 nested array levels. An alignment of 1 accepts any
    // address.
    return 1;
}

uint32_t vcl_device_kernel_static_local(uint32_t declared, bool has_local_arg, uint32_t *out)
{
    // 0xFFFFFF80 is the largest multiple of 128 that fits in 32 bits. One byte more would round up
    // to 0x100000000 and become 0 in the 32-bit result.
    if (declared >= 0xFFFFFF81u)
        return VCL_STATUS_OUT_OF_RESOURCES;
    // A kernel with local arguments but no local variables of its own still reserves the first 128
    // bytes. The first argument then starts at offset 128, so no local argument is given offset 0.
    if (declared == 0)
        *out = has_local_arg ? static_cast<uint32_t>(vclp_local_align) : 0;
    else
        *out = static_cast<uint32_t>(vclp_round_local(declared));
    return VCL_STATUS_SUCCESS;
}

// Also cleans up after a build that failed midway: arg_count covers the records begun so far, and
// the record array was zeroed. A by-value argument has two allocations, and its buffer must go
// before the storage that points to it. The interface is released just when this kernel owns it.
vcl_device_kernel::~vcl_device_kernel()
{
    vcl_payload_pool_term(&pool);
    if (args != nullptr) {
        for (uint32_t i = 0; i < arg_count; i++) {
            if (args[i].kind == VCL_ARG_VALUE && args[i].storage != nullptr)
                cmem_heap_free(static_cast<vcl_arg_value_storage *>(args[i].storage)->buffer);
            cmem_heap_free(args[i].storage);
        }
        cmem_heap_free(args);
    }
    if (owns_interface && kernel_interface != nullptr)
        cpom_object_release(const_cast<cpom_cl_kernel *>(kernel_interface));
    cmem_heap_free(arg_info);
}

// Without payload_ops the value stays in the argument's storage alone, so setting arguments works
// before a payload exists. Slots 0 to arg_count - 1 belong to the arguments, and the interface
// symbols follow them.
void vcl_device_kernel::write_slot(uint32_t index, const void *bytes, uint32_t size)
{
    if (payload_ops != nullptr)
        payload_ops->write_value(payload_target, index, bytes, size);
}

void vcl_device_kernel::write_image(uint32_t index, const vcl_arg_image_storage *image, uint8_t access)
{
    if (payload_ops != nullptr && payload_ops->write_image != nullptr)
        payload_ops->write_image(payload_target, index, image, access);
}

// Address of the uniform data inside the first block of the pool's head payload. It is 0 when the
// pool is not initialised, has no such block or shape, or the layout has no uniform data, so
// callers must treat 0 as having no address.
uint64_t vcl_device_kernel::get_interface_address()
{
    if (!pool.initialised)
        return 0;
    vcl_dispatch_payload *head = vcl_payload_pool_head(&pool);
    if (head == nullptr || head->first_block == nullptr || head->shape == nullptr ||
        head->shape->layout.ubo_data_offset == 0)
        return 0;
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(head->first_block)) + head->shape->layout.ubo_data_offset;
}

void vcl_device_kernel::set_interface_value(uint64_t value, uint32_t symbol)
{
    // Interface values sit behind the arguments: with 5 arguments, symbol 2 goes to slot 7. A
    // symbol out of range is ignored without an error.
    if (symbol < VCL_INTERFACE_SYMBOL_COUNT)
        write_slot(arg_count + symbol, &value, sizeof(value));
}

void vcl_device_kernel::set_interface_backing(vcl_mem_backing *backing, uint32_t symbol)
{
    set_interface_value(backing != nullptr ? backing->gpu_address() : 0, symbol);
}

// Gives the kernel the address of the program's global variables on this device. Where the program
// has no such buffer, or the buffer has no storage on the device, the slot keeps what it held.
void vcl_device_kernel::bind_program_globals(vcl_device *device)
{
    if (program == nullptr || program->program_scope_buffer == nullptr)
        return;
    vcl_mem_backing *storage = vcl_mem_object_get_storage(program->program_scope_buffer, device);
    if (storage != nullptr)
        set_interface_value(storage->gpu_address(), VCL_SYMBOL_PSV_STRUCT_PTR);
}

// Fills the argument's image record from the source and hands it to the payload. As in the other
// setters that use args[index] directly, the index is not checked here and must be below
// arg_count.
uint32_t vcl_device_kernel::set_arg_image(uint32_t index, const vcl_arg_image_source *image)
{
    vcl_arg_record &arg = args[index];
    if (!vclp_is_image(arg.kind) || arg.storage == nullptr)
        return VCL_STATUS_INVALID_VALUE;
    auto *record = static_cast<vcl_arg_image_storage *>(arg.storage);
    record->width = image->width;
    record->height = image->height;
    record->depth = image->depth;
    record->row_pitch = image->row_pitch;
    record->slice_pitch = image->slice_pitch;
    record->bytes_per_pixel = image->bytes_per_pixel;
    // A read-only argument samples through the texture descriptor and records format 0. Writable
    // ones use the image descriptor and need the real pixel format.
    const bool writable = arg.access == VCL_ARG_ACCESS_WRITE || arg.access == VCL_ARG_ACCESS_READ_WRITE;
    record->pixel_format = writable ? image->pixel_format : 0;
    const uint8_t *own = writable ? image->image : image->texture;
    // A missing descriptor is replaced by zeros, so nothing from an image set earlier stays in the
    // record. The properties below are treated alike.
    if (own != nullptr)
        memcpy(record->descriptors[0], own, VCL_PAYLOAD_DESCRIPTOR_SIZE);
    else
        memset(record->descriptors[0], 0, VCL_PAYLOAD_DESCRIPTOR_SIZE);
    if (image->properties != nullptr)
        memcpy(record->properties, image->properties, sizeof(record->properties));
    else
        memset(record->properties, 0, sizeof(record->properties));
    // Read-write arguments need a second descriptor besides the one chosen above. The mask keeps
    // the low 11 bits of the view and drops the format of an earlier set: view 6 with format 5
    // gives 6 | 5 << 11 = 10246.
    if (arg.access == VCL_ARG_ACCESS_READ_WRITE) {
        vcl_image_attribute_descriptor(image, record->descriptors[1]);
        // The format joins the image number above the view bits.
        record->views[0] = (record->views[0] & 0x7FFu) | (image->pixel_format << 11);
    }
    // The entries pack the address and the view into one word. The low 10 bits of the address make
    // room for the view, so address 0x12345400 with view 6 gives 0x12345406. Masking the view
    // keeps the format, which starts at bit 11, out of the address.
    const uint64_t data = image->gpu_address & ~uint64_t(0x3FF);
    record->buffer_entries[0] = data | (record->views[0] & 0x3FFu);
    record->buffer_entries[1] = data | (record->views[1] & 0x3FFu);
    arg.is_set = 1;
    write_image(index, record, arg.access);
    return VCL_STATUS_SUCCESS;
}

// The number of bytes read from value is the size fixed when the kernel was built, so the caller
// must have checked its own size against it. A zero-sized argument copies nothing but still
// becomes set.
uint32_t vcl_device_kernel::set_arg_value(uint32_t index, const void *value)
{
    vcl_arg_record &arg = args[index];
    auto *storage = static_cast<vcl_arg_value_storage *>(arg.storage);
    if (arg.kind != VCL_ARG_VALUE || storage == nullptr)
        return VCL_STATUS_INVALID_VALUE;
    if (storage->size != 0)
        memcpy(storage->buffer, value, storage->size);
    arg.is_set = 1;
    write_slot(index, storage->buffer, storage->size);
    return VCL_STATUS_SUCCESS;
}

// A new size can move all local arguments behind this one, so the complete layout is redone with
// the new size in place.
uint32_t vcl_device_kernel::set_arg_local_size(uint32_t index, uint64_t size)
{
    vcl_arg_record &arg = args[index];
    if (arg.kind != VCL_ARG_LOCAL)
        return VCL_STATUS_INVALID_VALUE;
    auto *storage = static_cast<vcl_arg_range_storage *>(arg.storage);
    // Kept because the layout reads sizes from the records, so the new size has to be stored
    // before it is known to fit. On failure the old size and set flag come back; the other
    // arguments were not touched.
    const vcl_arg_range_storage before = *storage;
    const uint8_t was_set = arg.is_set;
    storage->second = size;
    arg.is_set = 1;
    uint32_t status = layout_local_memory(this);
    if (status != VCL_STATUS_SUCCESS) {
        *storage = before;
        arg.is_set = was_set;
    }
    return status;
}

uint32_t vcl_device_kernel::set_arg_buffer(uint32_t index, vcl_mem_backing *backing, uint64_t offset)
{
    vcl_arg_record &arg = args[index];
    // Local arguments have the same storage type but no buffer behind them; their offset comes
    // from the layout.
    if (!vclp_has_range(arg.kind) || arg.kind == VCL_ARG_LOCAL)
        return VCL_STATUS_INVALID_VALUE;
    uint64_t address = 0, size = 0;
    // Without a backing the argument is set to address 0 and size 0. A backing whose base is 0
    // also yields 0, so the offset is not mistaken for an address. With 4096 bytes of content,
    // offset 1024 leaves 3072 and offset 5000 leaves 0.
    if (backing != nullptr) {
        const uint64_t base = backing->gpu_address();
        const uint64_t whole = backing->content_size();
        address = base != 0 ? base + offset : 0;
        // An offset past the end leaves nothing, rather than wrapping round.
        size = whole > offset ? whole - offset : 0;
    }
    auto *storage = static_cast<vcl_arg_range_storage *>(arg.storage);
    storage->first = address;
    storage->second = size;
    arg.is_set = 1;
    // The payload slot receives the address alone; the size stays in the record.
    write_slot(index, &address, sizeof(address));
    return VCL_STATUS_SUCCESS;
}

// Changes the recorded size and leaves the address as it is, so no slot has to be written. Other
// kinds of argument are ignored.
void vcl_device_kernel::set_arg_constant_size(uint32_t index, uint64_t size)
{
    vcl_arg_record &arg = args[index];
    if (arg.kind == VCL_ARG_CONSTANT && arg.storage != nullptr)
        static_cast<vcl_arg_range_storage *>(arg.storage)->second = size;
}

uint32_t vcl_device_kernel::set_arg_sampler(uint32_t index, const uint8_t *descriptor)
{
    vcl_arg_record &arg = args[index];
    if (arg.kind != VCL_ARG_SAMPLER)
        return VCL_STATUS_INVALID_VALUE;
    // Samplers are kept inside the record itself and have no separate storage to allocate or free.
    memcpy(arg.sampler, descriptor, VCL_SAMPLER_DESCRIPTOR_SIZE);
    arg.is_set = 1;
    if (payload_ops != nullptr)
        payload_ops->write_sampler(payload_target, index, arg.sampler);
    return VCL_STATUS_SUCCESS;
}

// True when the pointer suits the pointed-to type of a pointer argument. Anything else, including
// an index out of range or an argument that is no pointer, gives false. A null pointer passes, as
// 0 is a multiple of every alignment.
bool vcl_device_kernel::check_arg_alignment(uint32_t index, uint64_t pointer) const
{
    if (kernel_interface == nullptr || index >= arg_count || index >= kernel_interface->arg_count)
        return false;
    const cpom_cl_kernel_arg &a = kernel_interface->args[index];
    if (a.kind != CPOM_CL_ARG_UNIFORM || a.uniform == nullptr || a.uniform->kind != CPOM_CL_POINTER)
        return false;
    return pointer % vcl_type_alignment(a.uniform->pointer.pointee) == 0;
}

// Places the local arguments one after another behind the static local memory, taking the sizes
// from sizes_of, which may be this kernel or another with the same arguments. With 128 static
// bytes and sizes 100 and 300, the offsets are 128 and 256 and the total is 256 + 384 = 640.
uint32_t vcl_device_kernel::layout_local_memory(const vcl_device_kernel *sizes_of)
{
    // The whole layout is worked out before anything is written, so a
    // layout that does not fit changes nothing.
    uint64_t end = static_local_memory;
    for (uint32_t i = 0; i < arg_count; i++) {
        if (args[i].kind != VCL_ARG_LOCAL)
            continue;
        const uint64_t size = static_cast<const vcl_arg_range_storage *>(sizes_of->args[i].storage)->second;
        // Limiting each size to 32 bits means that neither the rounding nor the 64-bit sum can
        // wrap, so the test of the total after the loop is reliable.
        if (size > 0xFFFFFFFFull)
            return VCL_STATUS_OUT_OF_LOCAL_MEMORY;
        end += vclp_round_local(size);
    }
    if (end > 0xFFFFFFFFull)
        return VCL_STATUS_OUT_OF_LOCAL_MEMORY;
    uint64_t offset = static_local_memory;
    for (uint32_t i = 0; i < arg_count; i++) {
        if (args[i].kind != VCL_ARG_LOCAL)
            continue;
        auto *storage = static_cast<vcl_arg_range_storage *>(args[i].storage);
        const uint64_t size = static_cast<const vcl_arg_range_storage *>(sizes_of->args[i].storage)->second;
        storage->first = offset;
        storage->second = size;
        // The slot of a local argument is a 32-bit offset, not a 64-bit address. The narrowing
        // loses nothing, since the total was just shown to fit.
        const uint32_t slot = static_cast<uint32_t>(offset);
        write_slot(i, &slot, sizeof(slot));
        offset += vclp_round_local(size);
    }
    total_local_memory = static_cast<uint32_t>(end);
    return VCL_STATUS_SUCCESS;
}

// Takes over the set arguments of another instance of the kernel and writes them to this one's
// payload. Arguments that are unset there or of another kind here keep their present state.
// Storage is copied by content, so the two kernels share no memory afterwards.
uint32_t vcl_device_kernel::copy_args_from(const vcl_device_kernel *other, bool skip_images)
{
    if (other == this)
        return VCL_STATUS_SUCCESS;
    // Records are matched by position, so differing counts are refused before anything is copied.
    if (other->arg_count != arg_count)
        return VCL_STATUS_UNREPRESENTABLE;
    for (uint32_t i = 0; i < arg_count; i++) {
        const vcl_arg_record &from = other->args[i];
        vcl_arg_record &to = args[i];
        if (from.is_set == 0 || from.kind != to.kind)
            continue;
        if (from.kind == VCL_ARG_VALUE) {
            auto *src = static_cast<const vcl_arg_value_storage *>(from.storage);
            auto *dst = static_cast<vcl_arg_value_storage *>(to.storage);
            // By-value storage has a fixed size, so a differing one cannot be filled and the
            // argument is passed over.
            if (src == nullptr || dst == nullptr || src->size != dst->size)
                continue;
            if (dst->size != 0)
                memcpy(dst->buffer, src->buffer, dst->size);
            to.is_set = 1;
            write_slot(i, dst->buffer, dst->size);
        } else if (from.kind == VCL_ARG_LOCAL) {
            to.is_set = 1; // placed by the layout below
        } else if (vclp_has_range(from.kind)) {
            *static_cast<vcl_arg_range_storage *>(to.storage) =
                *static_cast<const vcl_arg_range_storage *>(from.storage);
            to.is_set = 1;
            const uint64_t address = static_cast<const vcl_arg_range_storage *>(from.storage)->first;
            write_slot(i, &address, sizeof(address));
        } else if (vclp_is_image(from.kind)) {
            // Leaves the image arguments as they are, for a caller that sets them on this kernel
            // itself.
            if (skip_images)
                continue;
            auto *image = static_cast<vcl_arg_image_storage *>(to.storage);
            *image = *static_cast<const vcl_arg_image_storage *>(from.storage);
            to.is_set = 1;
            write_image(i, image, from.access);
        } else if (from.kind == VCL_ARG_SAMPLER) {
            memcpy(to.sampler, from.sampler, VCL_SAMPLER_DESCRIPTOR_SIZE);
            to.is_set = 1;
            if (payload_ops != nullptr)
                payload_ops->write_sampler(payload_target, i, to.sampler);
        }
    }
    // Runs last because it needs the sizes of all local arguments together. The returned status
    // speaks for this layout alone.
    return layout_local_memory(other);
}

namespace {

// The by-value arguments of `interface` within what a kernel may be passed,
// judged before any storage is made for them: their sizes come from the
// program binary, which the application may have written.
uint32_t vclp_check_value_sizes(const cpom_cl_kernel *interface)
{
    // Summed in 64 bits and tested after each addition, so large 32-bit sizes cannot wrap back
    // below the limit. The limit is the one applications are told as CL_DEVICE_MAX_PARAMETER_SIZE.
    uint64_t total = 0;
    for (uint32_t i = 0; i < interface->arg_count; i++) {
        const cpom_cl_kernel_arg &a = interface->args[i];
        if (a.kind != CPOM_CL_ARG_UNIFORM)
            continue;
        uint32_t kind = 0, value_size = 0;
        uint8_t access = 0;
        uint32_t status = vcl_device_kernel_arg_class(a.kind, a.uniform, &kind, &access, &value_size);
        if (status != VCL_STATUS_SUCCESS)
            return status;
        if (kind != VCL_ARG_VALUE)
            continue;
        total += value_size;
        if (total > VCL_DEVICE_MAX_PARAMETER_SIZE)
            return VCL_STATUS_INVALID_PROGRAM_EXECUTABLE;
    }
    return VCL_STATUS_SUCCESS;
}

} // namespace

// Creates the argument records for a kernel interface. On failure it returns at once and leaves
// what it has allocated in the kernel, where the destructor frees it. The interface is kept by
// pointer and must live as long as the kernel uses it.
uint32_t vcl_device_kernel_build_args(vcl_device_kernel *kernel, cmem_heap *heap, const cpom_cl_kernel *interface)
{
    kernel->heap = heap;
    kernel->kernel_interface = interface;
    kernel->arg_count = 0;
    const uint32_t count = interface->arg_count;
    const uint32_t checked = vclp_check_value_sizes(interface);
    if (checked != VCL_STATUS_SUCCESS)
        return checked;
    if (count != 0) {
        kernel->args = static_cast<vcl_arg_record *>(cmem_heap_alloc(heap, sizeof(vcl_arg_record) * count));
        if (kernel->args == nullptr)
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
        // Zeroing gives every record a null storage pointer and an unset flag, which the
        // destructor and the setters rely on.
        memset(kernel->args, 0, sizeof(vcl_arg_record) * count);
    }
    bool has_local = false;
    for (uint32_t i = 0; i < count; i++) {
        const cpom_cl_kernel_arg &a = interface->args[i];
        // The count grows before the record gets its storage, so a failure further down still
        // leaves this record within the destructor's reach.
        vcl_arg_record &rec = kernel->args[kernel->arg_count++];
        uint32_t value_size = 0;
        uint32_t status = vcl_device_kernel_arg_class(a.kind, a.kind == CPOM_CL_ARG_UNIFORM ? a.uniform : nullptr,
                                                      &rec.kind, &rec.access, &value_size);
        if (status != VCL_STATUS_SUCCESS)
            return status;
        rec.required = a.flag;
        if (a.kind > CPOM_CL_ARG_UNIFORM)
            continue;
        if (a.kind == CPOM_CL_ARG_UNIFORM && rec.kind == VCL_ARG_VALUE) {
            auto *s = static_cast<vcl_arg_value_storage *>(cmem_heap_alloc(heap, sizeof(vcl_arg_value_storage)));
            if (s == nullptr)
                return VCL_STATUS_OUT_OF_HOST_MEMORY;
            // The storage is attached before its buffer is allocated, so it is not lost if the
            // second allocation fails.
            rec.storage = s;
            s->size = value_size;
            // At least one byte is requested, so a null result can be read as lack of memory even
            // for an empty value.
            s->buffer = static_cast<uint8_t *>(cmem_heap_alloc(heap, value_size != 0 ? value_size : 1));
            if (s->buffer == nullptr)
                return VCL_STATUS_OUT_OF_HOST_MEMORY;
            memset(s->buffer, 0, value_size != 0 ? value_size : 1);
        } else if (vclp_has_range(rec.kind)) {
            rec.storage = cmem_heap_alloc(heap, sizeof(vcl_arg_range_storage));
            if (rec.storage == nullptr)
                return VCL_STATUS_OUT_OF_HOST_MEMORY;
            memset(rec.storage, 0, sizeof(vcl_arg_range_storage));
            has_local = has_local || rec.kind == VCL_ARG_LOCAL;
        } else if (vclp_is_image(rec.kind)) {
            auto *s = static_cast<vcl_arg_image_storage *>(cmem_heap_alloc(heap, sizeof(vcl_arg_image_storage)));
            if (s == nullptr)
                return VCL_STATUS_OUT_OF_HOST_MEMORY;
            rec.storage = s;
            memset(s, 0, sizeof(*s));
            const uint32_t number = static_cast<uint32_t>(a.first_slot_value);
            // The image number goes into bits 1 to 8 of the view: number 3 gives 6 for the first
            // view and 8 for the second. That stays below the 10 bits that set_arg_image merges
            // into the buffer entries.
            s->views[0] = (number & 0xFFu) << 1;
            s->views[1] = ((number + 1) & 0xFFu) << 1;
        }
        if (rec.kind == VCL_ARG_CONSTANT)
            kernel->constant_buffer_arg_count++;
    }
    // Has to follow the loop, because whether any local argument exists decides if a kernel
    // without static local memory reserves 128 bytes.
    uint32_t status =
        vcl_device_kernel_static_local(interface->workgroup_local_size, has_local, &kernel->static_local_memory);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    kernel->total_local_memory = kernel->static_local_memory;
    return VCL_STATUS_SUCCESS;
}

namespace {

// The node of `owner`'s variant `key`, or NULL with the last node walked
// (NULL for an empty list) in *last.
vcl_kernel_instance_node *vclp_instance_find(const std::atomic<void *> *cache, const vcl_device_kernel *owner,
                                             const vcl_variant_key &key, vcl_kernel_instance_node **last)
{
    *last = nullptr;
    // The acquire loads pair with the release in the append, so a node that can be seen here also
    // has its instance and owner filled in.
    auto *node = static_cast<vcl_kernel_instance_node *>(cache->load(std::memory_order_acquire));
    for (; node != nullptr; node = node->next.load(std::memory_order_acquire)) {
        // One list may hold the variants of several kernels, so the key alone does not identify a
        // node.
        if (node->owner == owner && vcl_variant_key_equal(node->instance->variant_key, key))
            return node;
        *last = node;
    }
    return nullptr;
}

// Appends `node` after `last`, the end the search saw: false when another
// thread appended there since, so that the search must be made again.
bool vclp_instance_append(std::atomic<void *> *cache, vcl_kernel_instance_node *last, vcl_kernel_instance_node *node)
{
    // An empty list has no last node, so the head itself is swapped from null.
    if (last == nullptr) {
        void *expected = nullptr;
        return cache->compare_exchange_strong(expected, node, std::memory_order_acq_rel, std::memory_order_acquire);
    }
    vcl_kernel_instance_node *expected = nullptr;
    // Succeeds just while the last node seen still has no successor. Nodes are added at the end
    // alone, so success also proves that the search saw the entire list and that the variant is
    // not entered twice.
    return last->next.compare_exchange_strong(expected, node, std::memory_order_acq_rel, std::memory_order_acquire);
}

} // namespace

// Finds the variant of a kernel for a key, or makes it and adds it to the list. The instance
// returned belongs to the list, or is the kernel itself, so the caller must not destroy it.
uint32_t vcl_kernel_instance_get(std::atomic<void *> *cache, cmem_heap *heap, vcl_device_kernel *kernel,
                                 const vcl_variant_key *key, const vcl_kernel_instance_maker *maker,
                                 vcl_device_kernel **out)
{
    // The kernel serves as its own first variant and is not entered in the list.
    if (vcl_variant_key_equal(kernel->variant_key, *key)) {
        *out = kernel;
        return VCL_STATUS_SUCCESS;
    }
    for (;;) {
        vcl_kernel_instance_node *last = nullptr;
        if (vcl_kernel_instance_node *found = vclp_instance_find(cache, kernel, *key, &last)) {
            *out = found->instance;
            return VCL_STATUS_SUCCESS;
        }
        vcl_device_kernel *instance = nullptr;
        // The variant is made before it is known whether it will be needed. Two threads may thus
        // make the same one at once, and the one that appends second discards its own.
        uint32_t status = maker->create(maker->user, kernel, key, &instance);
        if (status != VCL_STATUS_SUCCESS)
            return status;
        auto *node = static_cast<vcl_kernel_instance_node *>(cmem_heap_alloc(heap, sizeof(vcl_kernel_instance_node)));
        if (node == nullptr) {
            maker->destroy(maker->user, instance);
            return VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
        node->instance = instance;
        node->owner = kernel;
        // The node comes from the heap as raw memory, so its atomic member has to be constructed
        // before another thread can reach it.
        new (&node->next) std::atomic<vcl_kernel_instance_node *>(nullptr);
        if (vclp_instance_append(cache, last, node)) {
            *out = instance;
            return VCL_STATUS_SUCCESS;
        }
        // Another thread appended first, perhaps this very variant.
        maker->destroy(maker->user, instance);
        // The new search starts from the head and finds the other thread's node, which is either
        // the wanted variant or the new end to append to.
        cmem_heap_free(node);
    }
}

// Destroys all cached variants, including those handed out earlier. No thread may still use one or
// be inside vcl_kernel_instance_get on this cache, as a search would walk nodes being freed here.
void vcl_kernel_instance_cache_clear(std::atomic<void *> *cache, const vcl_kernel_instance_maker *maker)
{
    // Detaching the list first leaves the cache empty and ready for use again, and a second clear
    // finds nothing to free.
    auto *node = static_cast<vcl_kernel_instance_node *>(cache->exchange(nullptr, std::memory_order_acq_rel));
    while (node != nullptr) {
        // Read before the node is freed, since the link lies inside it.
        vcl_kernel_instance_node *next = node->next.load(std::memory_order_acquire);
        maker->destroy(maker->user, node->instance);
        cmem_heap_free(node);
        node = next;
    }
}
