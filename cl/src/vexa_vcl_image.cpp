// Image objects: creation over new storage, over a buffer or another
// image, aliases with another channel order, the device limits and region
// checks, and the image information.

#include <string.h>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_image.h"
#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"

namespace {

// Bytes of the image its descriptor describes: 0, or 29 on overflow.
uint32_t vclp_image_size(const vcl_image_descriptor *d, uint64_t *size)
{
    // The size is one pitch times one count. Kinds without a case of their own keep the row pitch
    // and a count of 1; layered kinds with 2D slices switch to the slice pitch. A 3D image with a
    // slice pitch of 4096 and a depth of 8 gives 32768 bytes, while a 1D array multiplies its row
    // pitch by the array size.
    uint64_t pitch = d->row_pitch, count = 1;
    switch (d->kind) {
    case VCL_IMAGE_KIND_2D:
        count = d->height;
        break;
    case VCL_IMAGE_KIND_3D:
        pitch = d->slice_pitch;
        count = d->depth;
        break;
    case VCL_IMAGE_KIND_2D_ARRAY:
        pitch = d->slice_pitch;
        count = d->array_size;
        break;
    case VCL_IMAGE_KIND_1D_ARRAY:
        count = d->array_size;
        break;
    default:
        break;
    }
    return vcl_size_mul(size, pitch, count) == VCL_STATUS_SUCCESS
               ? static_cast<uint32_t>(VCL_STATUS_SUCCESS)
               : static_cast<uint32_t>(VCL_STATUS_INVALID_IMAGE_SIZE);
}

// The first device of the context that supports images, or NULL.
vcl_device *vclp_image_device(vcl_context *context)
{
    for (uint64_t i = 0; i < context->device_count; i++) {
        if ((context->devices[i]->capabilities & VCL_DEVICE_IMAGE_SUPPORT) != 0)
            return context->devices[i];
    }
    return nullptr;
}

// The storage of an image with a parent: its surface wraps the buffer's
// GPU memory at the image's pitches, or the parent image's surface memory.
uint32_t vclp_storage_over_parent(vcl_mem_object *image, vcl_mem_object *parent, vcl_device *device)
{
    const vcl_image_descriptor *d = &image->u.image.descriptor;
    cobj_memory_range range{};
    vcl_mem_backing *keep = nullptr;
    if (parent->is_image()) {
        // The cast to vcl_image_backing further down is valid only for this backing kind, so the
        // kind is tested before the surface is touched. Plane 0 then supplies address and strides,
        // which makes the new surface follow the parent's layout and not the new descriptor's
        // pitches.
        vcl_mem_backing *storage = vcl_mem_object_get_storage(parent, device);
        if (storage == nullptr || storage->kind != VCL_BACKING_IMAGE)
            return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        auto *surface = reinterpret_cast<cobj_image_instance *>(static_cast<vcl_image_backing *>(storage)->instance);
        range = surface->planes[0];
        keep = storage;
    } else {
        // A sub-buffer has no storage of its own here: the memory and the record are taken from
        // its root, and the sub-buffer adds only an offset.
        vcl_mem_object *owner = parent->root != nullptr ? parent->root : parent;
        if (vcl_mem_object_get_storage(owner, device) == nullptr || owner->record == nullptr)
            return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        // The records of buffers always hold GPU ranges.
        auto *storage = static_cast<vcl_gpu_range_backing *>(owner->record->backing);
        range.address = storage->memory.address;
        range.memory = storage->memory.block;
        // The range spans the whole allocation of the owner; where the pixels begin is told by the
        // offset alone.
        range.size = cmem_gpu_mem_get_size(&storage->memory);
        bool linear = d->kind == VCL_IMAGE_KIND_1D_BUFFER;
        // A 1D buffer image is a single row, so both strides are 0. Other kinds narrow their
        // 64-bit pitches to 32 bits signed.
        range.row_stride = linear ? 0 : static_cast<int32_t>(d->row_pitch);
        range.slice_stride = linear ? 0 : static_cast<int32_t>(d->slice_pitch);
        // Only the part within a 4 KiB page counts from the host offset: 0x1234 contributes 0x234,
        // and a sub-buffer at 0x400 brings the sum to 0x634.
        range.offset = (owner->host_page_offset & 0xFFF) + (parent->has_foreign_root() ? parent->u.buffer.offset : 0);
        keep = storage;
    }
    return vcl_image_backing_create_over(image->device_context, &image->image_backing,
                                         vcl_mem_flags_to_cmem_flags(image->flags), image->u.image.format, d, &range,
                                         keep, nullptr);
}

// The initial contents of a COPY_HOST_PTR image without a parent.
uint32_t vclp_copy_host_ptr(vcl_mem_object *image, const void *host_ptr)
{
    vcl_mem_backing *storage = image->image_backing;
    const vcl_image_descriptor *d = &image->u.image.descriptor;
    if ((image->flags & VCL_MEM_YUV) != 0) {
        void *cpu = storage->cpu_pointer();
        if (cpu == nullptr)
            return VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
        // The surface may be padded beyond the image: only the image's own
        // bytes are read from the application.
        uint64_t bytes = storage->content_size() < image->size ? storage->content_size() : image->size;
        memcpy(cpu, host_ptr, bytes);
        // Runs after the memcpy and over exactly the bytes written, so that the GPU sees what the
        // CPU has put there.
        storage->sync_to_gpu(0, bytes);
        return VCL_STATUS_SUCCESS;
    }
    vcl_copy_desc desc{};
    desc.row_length = d->width;
    // The layers of a 1D array travel as rows, those of a 2D array as slices. A 1D array of width
    // 64 with 10 layers is thus copied as 10 rows of 64 pixels.
    desc.rows = d->kind == VCL_IMAGE_KIND_1D_ARRAY ? d->array_size : d->height;
    desc.slices = d->kind == VCL_IMAGE_KIND_2D_ARRAY ? d->array_size : d->depth;
    // The application's data is read at the descriptor's pitches; the layout of the destination is
    // left to the backing.
    desc.src_row_pitch = d->row_pitch;
    desc.src_slice_pitch = d->slice_pitch;
    return storage->write_image_region(host_ptr, &desc) == 0 ? VCL_STATUS_SUCCESS
                                                             : VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED;
}

// The storage record of an image: commands reach the image's backing
// through it, as they reach a buffer's.
uint32_t vclp_attach_record(vcl_mem_object *image)
{
    image->record = vcl_mem_alloc_record_create(image->device_context, image->size, image->flags);
    if (image->record == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    // The backing is now held twice, by image_backing and by the record, and each holder needs its
    // own reference. It is taken only once the record exists, so the failure above leaves the
    // count as it was.
    vcl_mem_backing_retain(image->image_backing);
    image->record->backing = image->image_backing;
    return VCL_STATUS_SUCCESS;
}

} // namespace

vcl_mem_object *vcl_image_create(vcl_context *context, const uint64_t *properties, uint64_t flags,
                                 const vcl_image_format &format, const vcl_image_descriptor *descriptor, void *host_ptr,
                                 uint32_t *status)
{
    (void)properties; // no entry point takes image properties yet
    // Orders and types are kept as offsets from the OpenCL enum bases, so CL_UNORM_INT8 (0x10D2)
    // is compared as 2. The recursive call below asks for VCL_ORDER_R, which fails this test, so
    // it goes one level deep.
    if (format.order == VCL_ORDER_A && format.type == CL_UNORM_INT8 - 0x10D0u) {
        // Alpha in 8 bits is stored as red and read through an alias.
        vcl_mem_object *red =
            vcl_image_create(context, properties, flags, {VCL_ORDER_R, format.type}, descriptor, host_ptr, status);
        if (red == nullptr)
            return nullptr;
        vcl_mem_object *alias = vcl_image_create_alias(red, VCL_ORDER_A, status);
        // Drops the creator's reference. A red image without a parent lives on as the alias's
        // root; if the alias could not be made, this release is what frees the red image, and the
        // null alias is returned with its status.
        vcl_object_release(red);
        return alias;
    }
    uint64_t size;
    *status = vclp_image_size(descriptor, &size);
    if (*status != VCL_STATUS_SUCCESS)
        return nullptr;
    vcl_mem_object *parent = descriptor->memory_object;
    if (parent != nullptr) {
        if (!parent->is_image() && descriptor->kind == VCL_IMAGE_KIND_2D) {
            uint64_t element = vcl_image_format_element_size(format);
            // The zero test comes first because it guards the division. With 4-byte pixels a
            // buffer of 4098 bytes is refused, as 4098 % 4 is 2.
            if (element == 0 || parent->size % element != 0) {
                *status = VCL_STATUS_INVALID_IMAGE_DESCRIPTOR;
                return nullptr;
            }
        }
        // The surface wraps the parent's memory, so an image that needs more bytes than the parent
        // has would reach past its end. An empty parent is refused whatever the image's size.
        if (parent->size == 0 || parent->size < size) {
            *status = VCL_STATUS_INVALID_MEM_OBJECT;
            return nullptr;
        }
    }
    vcl_mem_object *image = vcl_mem_object_create(context, descriptor->kind, size, flags, host_ptr, status);
    if (image == nullptr)
        return nullptr;
    // Descriptor and format must be in place before the storage steps, which read them back from
    // the image.
    image->u.image.descriptor = *descriptor;
    image->u.image.format = format;
    if (parent != nullptr) {
        // The image's own reference keeps the parent alive after the application has released it.
        vcl_object_retain(parent);
        image->root = parent;
        // Inherited before the storage is made, because image->flags is what gets translated into
        // the allocation flags of the surface.
        if (descriptor->kind == VCL_IMAGE_KIND_1D_BUFFER || descriptor->kind == VCL_IMAGE_KIND_2D)
            image->flags |=
                vcl_mem_object_flags(parent) & (VCL_MEM_USES_SVM_POINTER | VCL_MEM_PROTECTED | VCL_MEM_GROUP_BITS);
    }
    vcl_device *device = vclp_image_device(context);
    // A missing device is reported through the status and not by an early return, so that the
    // half-built image passes through the common release at the end.
    if (device == nullptr) {
        *status = VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    } else if (parent != nullptr) {
        *status = vclp_storage_over_parent(image, parent, device);
        if (*status == VCL_STATUS_SUCCESS)
            *status = vclp_attach_record(image);
    } else {
        *status = vcl_image_backing_create(image->device_context, &image->image_backing,
                                           vcl_mem_flags_to_cmem_flags(image->flags), format, descriptor, nullptr);
        if (*status == VCL_STATUS_SUCCESS)
            *status = vclp_attach_record(image);
        // USE_HOST_PTR is tested first; if both host-pointer flags were set, only this branch
        // would run, and it copies the contents as well.
        if (*status == VCL_STATUS_SUCCESS && (flags & CL_MEM_USE_HOST_PTR) != 0) {
            // The application's memory stays the image's home on the host
            // side; the surface starts as its copy.
            *status = vcl_host_image_backing_create(image->device_context, &image->host_backing, host_ptr, descriptor);
            if (*status == VCL_STATUS_SUCCESS)
                *status = vclp_copy_host_ptr(image, host_ptr);
        } else if (*status == VCL_STATUS_SUCCESS && (flags & CL_MEM_COPY_HOST_PTR) != 0) {
            *status = vclp_copy_host_ptr(image, host_ptr);
        }
    }
    if (*status != VCL_STATUS_SUCCESS) {
        vcl_object_release(image);
        return nullptr;
    }
    return image;
}

vcl_mem_object *vcl_image_create_alias(vcl_mem_object *image, uint32_t order, uint32_t *status)
{
    // An alias is no interop object of its own: never acquired.
    vcl_mem_object *alias = vcl_mem_object_create(image->context, image->kind, image->size,
                                                  vcl_mem_object_flags(image) & ~VCL_MEM_ACQUIRED, nullptr, status);
    if (alias == nullptr)
        return nullptr;
    // The alias takes over the whole image state and changes only the order, so the same bytes are
    // read with another meaning of the channels.
    alias->u.image = image->u.image;
    alias->u.image.format.order = order;
    // Aliases do not stack on an image that has a parent: they attach to that parent directly. An
    // alias of an image over a buffer has the buffer as root and no VCL_MEM_IMAGE_ALIAS, while an
    // alias of a plain image has that image as root and carries the flag, which later hides it
    // from CL_IMAGE_BUFFER.
    vcl_mem_object *parent = image->u.image.descriptor.memory_object;
    if (parent == nullptr) {
        parent = image;
        alias->flags |= VCL_MEM_IMAGE_ALIAS;
    }
    alias->u.image.descriptor.memory_object = parent;
    vcl_object_retain(parent);
    alias->root = parent;
    // The alias shares the image's storage: its surface wraps the image's.
    vcl_mem_backing *storage = image->image_backing;
    if (storage == nullptr || storage->kind != VCL_BACKING_IMAGE) {
        *status = VCL_STATUS_MEM_OBJECT_ALLOCATION_FAILURE;
    } else {
        auto *surface = reinterpret_cast<cobj_image_instance *>(static_cast<vcl_image_backing *>(storage)->instance);
        cobj_memory_range range = surface->planes[0];
        *status = vcl_image_backing_create_over(alias->device_context, &alias->image_backing,
                                                vcl_mem_flags_to_cmem_flags(alias->flags), alias->u.image.format,
                                                &alias->u.image.descriptor, &range, storage, nullptr);
        if (*status == VCL_STATUS_SUCCESS)
            *status = vclp_attach_record(alias);
    }
    if (*status != VCL_STATUS_SUCCESS) {
        vcl_object_release(alias);
        return nullptr;
    }
    return alias;
}

// Compares upper bounds only, so a dimension of 0 passes and has to be caught elsewhere. Plain and
// arrayed 1D images share the 2D width limit, while a 1D buffer image has a limit of its own. An
// unknown kind never fits.
uint32_t vcl_image_descriptor_fits_device(const vcl_image_descriptor *d, vcl_device *device)
{
    bool fits;
    switch (d->kind) {
    case VCL_IMAGE_KIND_2D:
        fits = d->width <= device->image2d_max_width && d->height <= device->image2d_max_height;
        break;
    case VCL_IMAGE_KIND_3D:
        fits = d->width <= device->image3d_max_width && d->height <= device->image3d_max_height &&
               d->depth <= device->image3d_max_depth;
        break;
    case VCL_IMAGE_KIND_2D_ARRAY:
        fits = d->width <= device->image2d_max_width && d->height <= device->image2d_max_height &&
               d->array_size <= device->image_max_array_size;
        break;
    case VCL_IMAGE_KIND_1D:
        fits = d->width <= device->image2d_max_width;
        break;
    case VCL_IMAGE_KIND_1D_ARRAY:
        fits = d->width <= device->image2d_max_width && d->array_size <= device->image_max_array_size;
        break;
    case VCL_IMAGE_KIND_1D_BUFFER:
        fits = d->width <= device->image_max_buffer_size;
        break;
    default:
        fits = false;
        break;
    }
    return fits ? VCL_STATUS_SUCCESS : VCL_STATUS_INVALID_IMAGE_SIZE;
}

uint32_t vcl_image_check_device_limits(vcl_mem_object *image, vcl_device *device)
{
    return vcl_image_descriptor_fits_device(&image->u.image.descriptor, device);
}

// Dimensions a kind lacks must have origin 0 and region 1. With an extent of 12, a region of 10
// allows origins up to 2, so origin 5 fails. Testing the region against the extent first keeps the
// subtraction from wrapping. A region of 0 in a used dimension is accepted.
uint32_t vcl_image_check_region(vcl_mem_object *image, const size_t origin[3], const size_t region[3])
{
    const vcl_image_descriptor *d = &image->u.image.descriptor;
    // Each end compared without overflow: origin <= extent - region.
    auto within = [](uint64_t o, uint64_t r, uint64_t extent) { return r <= extent && o <= extent - r; };
    bool ok;
    switch (d->kind) {
    case VCL_IMAGE_KIND_2D:
        ok = origin[2] == 0 && region[2] == 1 && within(origin[0], region[0], d->width) &&
             within(origin[1], region[1], d->height);
        break;
    case VCL_IMAGE_KIND_1D_ARRAY:
        // The layer of a 1D array is the second coordinate, where a 2D array has it in the third.
        ok = origin[2] == 0 && region[2] == 1 && within(origin[0], region[0], d->width) &&
             within(origin[1], region[1], d->array_size);
        break;
    case VCL_IMAGE_KIND_3D:
        ok = within(origin[0], region[0], d->width) && within(origin[1], region[1], d->height) &&
             within(origin[2], region[2], d->depth);
        break;
    case VCL_IMAGE_KIND_2D_ARRAY:
        ok = within(origin[0], region[0], d->width) && within(origin[1], region[1], d->height) &&
             within(origin[2], region[2], d->array_size);
        break;
    case VCL_IMAGE_KIND_1D:
    case VCL_IMAGE_KIND_1D_BUFFER:
        ok = origin[1] == 0 && origin[2] == 0 && region[1] == 1 && region[2] == 1 &&
             within(origin[0], region[0], d->width);
        break;
    default:
        ok = false;
        break;
    }
    return ok ? VCL_STATUS_SUCCESS : VCL_STATUS_INVALID_VALUE;
}

// The index counts the CL_IMAGE_* queries from CL_IMAGE_FORMAT as 0. Answers of type size_t gather
// in `word` and share the copy at the end; the others return from their case, because the copy
// must have the size of the type the query promises.
uint32_t vcl_image_get_info(vcl_mem_object *image, uint32_t index, size_t size, void *value, size_t *size_ret)
{
    const vcl_image_descriptor *d = &image->u.image.descriptor;
    uint32_t kind = d->kind;
    bool one_d = kind == VCL_IMAGE_KIND_1D || kind == VCL_IMAGE_KIND_1D_ARRAY || kind == VCL_IMAGE_KIND_1D_BUFFER;
    size_t word = 0;
    cl_uint small = 0;
    cl_image_format format{};
    switch (index) {
    case 0: // CL_IMAGE_FORMAT
        // Adds the enum bases back to the stored offsets: type 2 becomes 0x10D2, CL_UNORM_INT8.
        format.image_channel_order = image->u.image.format.order + 0x10B0u;
        format.image_channel_data_type = image->u.image.format.type + 0x10D0u;
        return vcl_info_copy(&format, sizeof format, size, value, size_ret);
    case 1: // CL_IMAGE_ELEMENT_SIZE
        word = vcl_image_format_element_size(image->u.image.format);
        break;
    case 2: // CL_IMAGE_ROW_PITCH
        word = d->row_pitch;
        break;
    case 3: // CL_IMAGE_SLICE_PITCH
        word = kind == VCL_IMAGE_KIND_2D || kind == VCL_IMAGE_KIND_1D || kind == VCL_IMAGE_KIND_1D_BUFFER
                   ? 0
                   : d->slice_pitch;
        break;
    case 4: // CL_IMAGE_WIDTH
        word = d->width;
        break;
    case 5: // CL_IMAGE_HEIGHT
        // The descriptor's height is not reported for 1D kinds, whatever it holds; depth and array
        // size are masked by kind in the same way.
        word = one_d ? 0 : d->height;
        break;
    case 6: // CL_IMAGE_DEPTH
        word = kind == VCL_IMAGE_KIND_3D ? d->depth : 0;
        break;
    case 7: // CL_IMAGE_ARRAY_SIZE
        word = kind == VCL_IMAGE_KIND_2D_ARRAY || kind == VCL_IMAGE_KIND_1D_ARRAY ? d->array_size : 0;
        break;
    case 8: { // CL_IMAGE_BUFFER
        // For a flagged alias the descriptor's memory object is the image it was made from, an
        // internal link, so null is reported in its place.
        cl_mem parent = d->memory_object != nullptr && (vcl_mem_object_flags(image) & VCL_MEM_IMAGE_ALIAS) == 0
                            ? d->memory_object->handle()
                            : nullptr;
        return vcl_info_copy(&parent, sizeof parent, size, value, size_ret);
    }
    case 9: // CL_IMAGE_NUM_MIP_LEVELS
        small = d->mip_levels;
        return vcl_info_copy(&small, sizeof small, size, value, size_ret);
    case 10: // CL_IMAGE_NUM_SAMPLES
        small = d->samples;
        return vcl_info_copy(&small, sizeof small, size, value, size_ret);
    default:
        return VCL_STATUS_INVALID_VALUE;
    }
    return vcl_info_copy(&word, sizeof word, size, value, size_ret);
}

void vcl_resource_set_image_region(vcl_command_resource *slot, vcl_mem_object *image, const uint64_t origin[3],
                                   const uint64_t region[3], uint8_t before, uint8_t after)
{
    vcl_mem_backing *storage = vcl_mem_object_peek_storage(image);
    // A YUV image is tracked as its entire content from offset 0; origin and region are ignored.
    if ((vcl_mem_object_flags(image) & VCL_MEM_YUV) != 0) {
        vcl_resource_set_buffer(slot, image, storage != nullptr ? storage->content_size() : 0, 0, before, after);
        return;
    }
    uint64_t row = 0, slice = 0;
    if (storage != nullptr)
        storage->pitches(&row, &slice);
    uint64_t element = vcl_image_format_element_size(image->u.image.format);
    // Past an image over a buffer, the pixels start at the first buffer's
    // offset in its root.
    uint64_t offset = 0;
    // Climbs the chain of roots to the nearest buffer. An alias or image over another image passes
    // through that image first; if no buffer is met, the offset stays 0.
    for (vcl_mem_object *o = image; o != nullptr && o->has_foreign_root(); o = o->root) {
        if (!o->root->is_image()) {
            offset = o->root->u.buffer.offset;
            break;
        }
    }
    // Only the x coordinate is turned into bytes; rows and slices stay counts that the pitches
    // scale. With 4-byte pixels, x = 10 and a buffer offset of 256 the place is 296, and a region
    // 16 pixels wide spans 64 bytes.
    const uint64_t place[3] = {element * origin[0] + offset, origin[1], origin[2]};
    const uint64_t extent[3] = {element * region[0], region[1], region[2]};
    vcl_resource_set_buffer_rect(slot, image, place, extent, row, slice, before, after);
}
