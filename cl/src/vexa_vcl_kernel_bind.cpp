// The binding of a kernel's argument resources and of the runtime's
// buffers to the device kernel of one dispatch.

#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_image.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_payload_table.h"
#include "cl/src/vexa_vcl_printf_buffer.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// The offset of imported host memory in its first page, taken from the
// object whose memory this one shares (at most two links away).
uint64_t vclp_page_offset(const vcl_mem_object *object)
{
    const vcl_mem_object *root = object;
    for (int n = 0; n < 2 && root->kind != VCL_MEM_KIND_PIPE && root->has_foreign_root(); n++)
        root = root->root;
    return root->host_page_offset & 0xFFF;
}

// The memory of a buffer or constant argument.
uint32_t vclp_bind_buffer(vcl_device_kernel *dk, uint32_t index, const vcl_kernel_arg &arg, vcl_device *device)
{
    if (arg.storage == nullptr)
        return dk->set_arg_buffer(index, nullptr, 0);
    auto *object = static_cast<vcl_mem_object *>(arg.object);
    if (object == nullptr) {
        // An SVM pointer: the allocation itself.
        vcl_mem_backing *backing = static_cast<vcl_mem_alloc_record *>(arg.storage)->backing;
        if (backing == nullptr)
            return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        return dk->set_arg_buffer(index, backing, arg.offset);
    }
    // Memory shared with an EGL image is reached only through the image.
    if (object->interop_source != nullptr)
        return dk->set_arg_buffer(index, nullptr, 0);
    vcl_mem_backing *backing = vcl_mem_object_get_storage(object, device);
    if (backing == nullptr)
        return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    return dk->set_arg_buffer(index, backing, arg.offset + vclp_page_offset(object));
}

// A memory object's storage as a whole buffer argument.
uint32_t vclp_bind_whole(vcl_device_kernel *dk, uint32_t index, vcl_mem_object *object, vcl_device *device)
{
    vcl_mem_backing *backing = object != nullptr ? vcl_mem_object_get_storage(object, device) : nullptr;
    if (backing == nullptr)
        return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    return dk->set_arg_buffer(index, backing, 0);
}

// `object`'s storage as the value of interface symbol `symbol`.
uint32_t vclp_bind_symbol(vcl_device_kernel *dk, uint32_t symbol, vcl_mem_object *object, vcl_device *device)
{
    vcl_mem_backing *backing = object != nullptr ? vcl_mem_object_get_storage(object, device) : nullptr;
    if (backing == nullptr)
        return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    dk->set_interface_backing(backing, symbol);
    return VCL_STATUS_SUCCESS;
}

// An image argument: the image storage of the device described to the
// device kernel, with the texture descriptor of the storage's composite
// view (format, extents and the surface array that names its memory). A
// writable image is written through the same view: its memory is reached
// through the buffer entries the device kernel makes from its address.
uint32_t vclp_bind_image(vcl_device_kernel *dk, uint32_t index, vcl_mem_object *object, vcl_device *device)
{
    vcl_mem_backing *backing = object != nullptr ? vcl_mem_object_get_storage(object, device) : nullptr;
    if (backing == nullptr || backing->kind != VCL_BACKING_IMAGE)
        return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    auto *storage = static_cast<vcl_image_backing *>(backing);
    const vcl_image_descriptor &d = object->u.image.descriptor;
    vcl_arg_image_source source = {};
    source.width = d.width;
    source.height = d.height != 0 ? d.height : 1;
    source.depth = d.depth != 0 ? d.depth : 1;
    // Layers count as the next dimension up.
    if (object->kind == VCL_MEM_KIND_IMAGE1D_ARRAY)
        source.height = d.array_size;
    else if (object->kind == VCL_MEM_KIND_IMAGE2D_ARRAY)
        source.depth = d.array_size;
    backing->pitches(&source.row_pitch, &source.slice_pitch);
    source.bytes_per_pixel = static_cast<uint32_t>(vcl_image_format_element_size(object->u.image.format));
    source.pixel_format = static_cast<uint32_t>(storage->word);
    source.gpu_address = backing->gpu_address();
    source.allocation_size = backing->content_size();
    source.tile_depth = 1;
    if (storage->composite != nullptr) {
        source.texture = storage->composite->descriptor.bytes;
        source.image = storage->composite->descriptor.bytes;
    }
    return dk->set_arg_image(index, &source);
}

} // namespace

uint32_t vcl_kernel_bind_resources(vcl_kernel *kernel, vcl_device *device, vcl_command *command)
{
    vcl_device_kernel *dk = kernel->device_kernels[device->device_index];
    vcl_device_context_data *data = kernel->context->device_data[device->device_index];
    if (dk == nullptr || data == nullptr)
        return VCL_STATUS_INVALID_DEVICE;
    uint32_t status = VCL_STATUS_SUCCESS;
    for (uint32_t i = 0; i < kernel->arg_count && status == VCL_STATUS_SUCCESS; i++) {
        const vcl_kernel_arg &arg = kernel->args[i];
        switch (arg.kind) {
        case VCL_ARG_GLOBAL:
        case VCL_ARG_CONSTANT:
            status = vclp_bind_buffer(dk, i, arg, device);
            break;
        case VCL_ARG_PIPE:
            status = vclp_bind_whole(dk, i, static_cast<vcl_mem_object *>(arg.object), device);
            break;
        case VCL_ARG_QUEUE: {
            auto *queue = static_cast<vcl_command_queue *>(arg.queue);
            status = vclp_bind_whole(dk, i, queue != nullptr ? queue->device_queue_storage : nullptr, device);
            break;
        }
        case VCL_ARG_VALUE:
        case VCL_ARG_LOCAL:
        case VCL_ARG_SAMPLER:
            break;
        default:
            status = vclp_bind_image(dk, i, static_cast<vcl_mem_object *>(arg.object), device);
            break;
        }
    }
    if (status != VCL_STATUS_SUCCESS)
        return status;
    if ((dk->flags & VCL_KERNEL_USES_PRINTF) != 0) {
        status = vclp_bind_symbol(dk, VCL_SYMBOL_PRINTF_BUFFER, vcl_context_get_printf_buffer(kernel->context, data),
                                  device);
        if (status != VCL_STATUS_SUCCESS)
            return status;
    }
    if (data->buffer_backing == nullptr)
        return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    dk->set_interface_backing(data->buffer_backing, VCL_SYMBOL_EVENT_BUFFER);
    dk->bind_program_globals(device);
    if (vcl_command_queue *queue = data->default_queue.load()) {
        status = vclp_bind_symbol(dk, VCL_SYMBOL_DEFAULT_CMD_QUEUE, queue->device_queue_storage, device);
        if (status != VCL_STATUS_SUCCESS)
            return status;
    }
    if (command->enqueue_counter != nullptr) {
        status = vclp_bind_symbol(dk, VCL_SYMBOL_DSE_COMMIT_PTR, command->enqueue_counter, device);
        if (status != VCL_STATUS_SUCCESS)
            return status;
    }
    dk->set_interface_value(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(command)), VCL_SYMBOL_OWNER_PAYLOAD);
    return VCL_STATUS_SUCCESS;
}
