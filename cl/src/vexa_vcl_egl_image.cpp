// OpenCL images over EGL images: the checks, the description, the storage
// over the colour buffer, creation and clCreateFromEGLImageKHR.

#include "cl/src/vexa_vcl_egl_image.h"

#include <string.h>

#include <atomic>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_mem_command.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_status.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

// Null until the EGL side installs its table. Readers load it with acquire order, so whoever sees
// the pointer also sees the functions the table holds.
std::atomic<const vcl_egl_image_ops *> vclp_egl_image_ops{nullptr};

// The memory-layout code of QFBC-compressed surfaces, which the GPU
// cannot write through an image.
constexpr uint64_t vclp_layout_qfbc = 12;
// The coherency of memory that both APIs write.
constexpr uint32_t vclp_shared_coherency = 0x800;

// Null means either that no table is installed or that the display has no device context; the
// callers treat both alike.
cctx_device_context *vclp_display_device_context(void *display)
{
    const vcl_egl_image_ops *ops = vclp_egl_image_ops.load(std::memory_order_acquire);
    return ops != nullptr ? ops->get_device_context(display) : nullptr;
}

// Asks for plane 0. The buffer comes back with a reference that the caller must release.
cobj_template *vclp_retain_color_buffer(void *display, void *image)
{
    const vcl_egl_image_ops *ops = vclp_egl_image_ops.load(std::memory_order_acquire);
    return ops != nullptr ? ops->retain_color_buffer(display, image, 0) : nullptr;
}

// A word with neither bit counts as read-only. clCreateFromEGLImageKHR passes on the flags that
// vcl_mem_flags_check wrote, not the application's own word.
bool vclp_allows_writing(uint64_t flags)
{
    return (flags & (CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY)) != 0;
}

// The colour buffer's current instance with a reference, when it is an
// image surface's; NULL otherwise.
cobj_image_instance *vclp_image_instance(cobj_template *buffer)
{
    // The copy function serves as the type tag: only an instance whose copy is cobj_image_copy may
    // be cast to the image type. Another kind gives its reference back here, so a caller that gets
    // null has nothing to release.
    cobj_instance *instance = cobj_template_get_instance(buffer);
    if (instance != nullptr && instance->ops.copy != cobj_image_copy) {
        cobj_instance_release(instance);
        instance = nullptr;
    }
    return reinterpret_cast<cobj_image_instance *>(instance);
}

// Three things must hold: the instance has memory handles, its format is not YUV, and its layout
// is not the compressed one. The layout sits in bits 23 to 26 of the format word, so code 12
// appears there as 0x6000000.
bool vclp_writable(cobj_image_instance *instance)
{
    const cobj_format format = instance->format;
    return cobj_instance_get_memory_handles(&instance->base, nullptr, 0) != 0 && !cobj_format_is_yuv(&format) &&
           (format >> 23 & 0xF) != vclp_layout_qfbc;
}

// The root's external handles grow by the instance's memory handles.
uint32_t vclp_append_memory_handles(cctx_device_context *ctx, vcl_mem_object *object, cobj_instance *instance)
{
    // With a null array the call only returns the count, which sizes the block below.
    const uint64_t added = cobj_instance_get_memory_handles(instance, nullptr, 0);
    if (added == 0)
        return VCL_STATUS_SUCCESS;
    // The handles are kept on the object that owns the storage, not on the object passed in.
    vcl_mem_object *owner = vcl_mem_object_storage_owner(object);
    const uint64_t count = owner->external_handle_count;
    // Grows by building a new array: with 2 handles present and 1 added, 3 words are allocated,
    // the first 2 copied, and the last zeroed and then written. If the allocation fails, the owner
    // still has its old array and counts.
    auto *grown =
        static_cast<uint64_t *>(cmem_heap_alloc(&vclp_state(ctx)->memory.heap, (count + added) * sizeof(uint64_t)));
    if (grown == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    if (count != 0)
        memcpy(grown, owner->external_handles, count * sizeof(uint64_t));
    // An instance may write fewer words than it counts.
    memset(grown + count, 0, added * sizeof(uint64_t));
    cobj_instance_get_memory_handles(instance, grown + count, added);
    // Only now, with the old words copied, may the old array go.
    cmem_heap_free(owner->external_handles);
    owner->external_handles = grown;
    owner->external_handle_capacity = count + added;
    owner->external_handle_count = count + added;
    return VCL_STATUS_SUCCESS;
}

// Steps of the storage after its allocation: 0 or 2.
uint32_t vclp_storage_fill(vcl_egl_image_storage *s, vcl_mem_object *object)
{
    // Each part is stored in the storage as soon as it is made, because on failure the caller runs
    // destroy(), which can release only what it finds there. Keep that pattern when adding a step.
    s->mutex_made = pthread_mutex_init(&s->mapping_mutex, nullptr) == 0;
    if (!s->mutex_made)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    // This reference belongs to the storage and is dropped in destroy().
    s->color_buffer = vclp_retain_color_buffer(object->u.image.egl_display, object->u.image.egl_image);
    if (s->color_buffer == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    s->memory_flags = s->color_buffer->memory_flags;
    const vcl_image_format format = object->u.image.format;
    s->channel_order = format.order;
    s->channel_type = format.type;
    // The instance's reference is kept in the storage, unlike in vcl_egl_image_check and
    // vcl_egl_image_describe, which release theirs before returning.
    cobj_image_instance *im = vclp_image_instance(s->color_buffer);
    if (im == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    s->instance = &im->base;
    s->word = vcl_image_format_to_cobj(format, VCL_FORMAT_CLASS_EGL);
    // Only an image that kernels may write changes the coherency of the planes' memory; a
    // read-only one leaves it as EGL set it.
    if (vclp_allows_writing(object->flags)) {
        const uint32_t planes = cobj_format_get_plane_count(&im->format);
        // Stops after four planes, even if the format counts more.
        for (uint32_t i = 0; i < planes && i < 4; i++) {
            cmem_gpu_mem memory{im->planes[i].address, static_cast<cmemp_heap_block *>(im->planes[i].memory)};
            if (cmem_gpu_mem_set_coherency(&memory, vclp_shared_coherency) != 0)
                return VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    const vcl_image_descriptor &d = object->u.image.descriptor;
    const uint32_t size[3] = {static_cast<uint32_t>(d.width), static_cast<uint32_t>(d.height), 1};
    // The view is a 2D template in the buffer's own format, and its only sub-instance is the
    // buffer's instance, so kernels reach the same memory and not a copy. The sub-instance must be
    // in place before the composite is asked for.
    if (cobj_image_template_create(&s->view, s->ctx, 2, size, im->format, 1, 1) != 0)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    cobj_template_set_sub_instance(s->view, 0, s->instance);
    s->composite = cobj_image_template_get_instance(s->view);
    if (s->composite == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    s->element_size = vcl_image_format_element_size(format);
    s->row_pitch = d.row_pitch;
    // The descriptor carries a slice pitch of 0, so the real one is worked out here: rows of 256
    // bytes and a height of 64 give 16384.
    s->slice_pitch = d.row_pitch * d.height;
    s->plane_offset = im->planes[0].offset;
    uint32_t status = vclp_append_memory_handles(s->ctx, object, s->instance);
    if (status != VCL_STATUS_SUCCESS)
        return status;
    // destroy() goes by this flag, so a mutex that was never initialised is not destroyed.
    s->acquire_mutex_made = pthread_mutex_init(&s->mutex, nullptr) == 0;
    return s->acquire_mutex_made ? VCL_STATUS_SUCCESS : VCL_STATUS_OUT_OF_HOST_MEMORY;
}

} // namespace

// Only the pointer is stored, so the table must outlive its installation. Installing null makes
// every display unknown again.
const vcl_egl_image_ops *vcl_egl_image_set_ops(const vcl_egl_image_ops *ops)
{
    return vclp_egl_image_ops.exchange(ops, std::memory_order_acq_rel);
}

void vcl_egl_image_storage::destroy()
{
    // The pointer and the mutex flag are reset after use, so neither is released twice. The base
    // class's destroy comes last, while this class's own members are still there for the steps
    // before it.
    if (color_buffer != nullptr)
        cobj_template_release(color_buffer);
    color_buffer = nullptr;
    if (acquire_mutex_made)
        pthread_mutex_destroy(&mutex);
    acquire_mutex_made = false;
    vcl_image_backing::destroy();
}

uint32_t vcl_egl_image_storage::init_image(uint64_t allocation_bits, const vcl_image_descriptor *descriptor)
{
    (void)allocation_bits;
    (void)descriptor;
    return VCL_STATUS_UNREPRESENTABLE;
}

uint32_t vcl_egl_image_check(void *display, void *image, uint64_t flags, vcl_context *context)
{
    cctx_device_context *ctx = vclp_display_device_context(display);
    if (ctx == nullptr)
        return VCL_STATUS_INVALID_VALUE;
    // Compared by identity: the OpenCL context must run on the very device context of the display,
    // since the image's memory is used without a copy.
    if (ctx != context->device_context)
        return VCL_STATUS_INVALID_CONTEXT;
    // Read-only use ends the check here, so a missing colour buffer is not noticed until
    // vcl_egl_image_describe looks for it.
    if (!vclp_allows_writing(flags))
        return VCL_STATUS_SUCCESS;
    cobj_template *buffer = vclp_retain_color_buffer(display, image);
    if (buffer == nullptr)
        return VCL_STATUS_INVALID_EGL_OBJECT;
    cobj_image_instance *instance = vclp_image_instance(buffer);
    // A buffer that is not an image surface gives a null instance and is refused like one that
    // cannot be written.
    uint32_t status = instance != nullptr && vclp_writable(instance) ? VCL_STATUS_SUCCESS : VCL_STATUS_INVALID_VALUE;
    if (instance != nullptr)
        cobj_instance_release(&instance->base);
    cobj_template_release(buffer);
    return status;
}

uint32_t vcl_egl_image_describe(void *display, void *image, vcl_egl_image_description *out)
{
    *out = {};
    // Looked up again, so the function also holds when called without vcl_egl_image_check before
    // it.
    if (vclp_display_device_context(display) == nullptr)
        return VCL_STATUS_INVALID_VALUE;
    cobj_template *buffer = vclp_retain_color_buffer(display, image);
    if (buffer == nullptr)
        return VCL_STATUS_INVALID_EGL_OBJECT;
    cobj_image_instance *instance = vclp_image_instance(buffer);
    const uint64_t width = cobj_surface_get_width(buffer);
    const uint64_t height = cobj_surface_get_height(buffer);
    // Rows stored bottom-up have no pitch an image can describe: a kernel
    // walking them forward would leave the plane.
    const int32_t stride = instance != nullptr ? instance->planes[0].row_stride : 0;
    // The tests run left to right, so the format is read only once the instance is known not to be
    // null. A depth other than 1 is refused because the result is described as a 2D image.
    uint32_t status =
        instance == nullptr || width == 0 || height == 0 || cobj_surface_get_depth(buffer) != 1 || stride < 0
            ? VCL_STATUS_INVALID_EGL_OBJECT
            : vcl_image_format_from_cobj(instance->format, &out->format);
    if (status == VCL_STATUS_SUCCESS) {
        // For 640 by 480 pixels of 4 bytes, packed rows have a pitch of 2560. With a stride of
        // 2688 the pitch becomes 2688, but the size stays 1228800, as it counts pixels without the
        // padding.
        const uint64_t element = vcl_image_format_element_size(out->format);
        vcl_image_descriptor &d = out->descriptor;
        d.kind = VCL_MEM_KIND_IMAGE2D;
        d.width = width;
        d.height = height;
        d.depth = 1;
        d.array_size = 1;
        // A layout that keeps no stride of its own has packed rows.
        d.row_pitch = height == 1 || stride == 0 ? width * element : static_cast<uint64_t>(stride);
        d.slice_pitch = 0;
        out->size = element * width * height;
    }
    if (instance != nullptr)
        cobj_instance_release(&instance->base);
    cobj_template_release(buffer);
    return status;
}

uint32_t vcl_egl_image_storage_create(cctx_device_context *ctx, vcl_mem_object *object)
{
    auto *s = vcl_heap_new<vcl_egl_image_storage>(ctx);
    if (s == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    s->kind = VCL_BACKING_IMAGE;
    s->ctx = ctx;
    uint32_t status = vclp_storage_fill(s, object);
    if (status != VCL_STATUS_SUCCESS) {
        s->destroy();
        return status;
    }
    // Attached only after every step of the fill succeeded, so a failed call leaves the object
    // without a backing. The two equal pointers are what vclp_is_egl_image later recognises.
    object->image_backing = s;
    object->interop_source = s;
    return VCL_STATUS_SUCCESS;
}

vcl_mem_object *vcl_context_create_from_egl_image(vcl_context *context, uint64_t flags, void *display, void *image,
                                                  uint32_t *status)
{
    *status = vcl_egl_image_check(display, image, flags, context);
    if (*status != VCL_STATUS_SUCCESS)
        return nullptr;
    vcl_egl_image_description description;
    *status = vcl_egl_image_describe(display, image, &description);
    if (*status != VCL_STATUS_SUCCESS)
        return nullptr;
    vcl_mem_object *object =
        vcl_mem_object_create(context, VCL_MEM_KIND_IMAGE2D, description.size, flags, nullptr, status);
    if (object == nullptr)
        return nullptr;
    // These fields must be set before the storage is created: vclp_storage_fill takes the display,
    // image, format and descriptor from the object.
    object->u.image.descriptor = description.descriptor;
    object->u.image.format = description.format;
    object->u.image.egl_display = display;
    object->u.image.egl_image = image;
    *status = vcl_egl_image_storage_create(object->device_context, object);
    if (*status == VCL_STATUS_SUCCESS && object->record == nullptr) {
        // Commands reach the storage through the record, as they reach any
        // image's.
        object->record = vcl_mem_alloc_record_create(object->device_context, object->size, object->flags);
        if (object->record != nullptr) {
            // The record holds a reference of its own, next to the object's, so either can let go
            // of the storage first.
            vcl_mem_backing_retain(object->image_backing);
            object->record->backing = object->image_backing;
        } else {
            *status = VCL_STATUS_OUT_OF_HOST_MEMORY;
        }
    }
    // Failures of the storage and of the record meet here, and releasing the object gives up what
    // was attached to it.
    if (*status != VCL_STATUS_SUCCESS) {
        vcl_object_release(object);
        return nullptr;
    }
    return object;
}

cl_mem CL_API_CALL clCreateFromEGLImageKHR(cl_context context, CLeglDisplayKHR display, CLeglImageKHR image,
                                           cl_mem_flags flags, const cl_egl_image_properties_khr *properties,
                                           cl_int *errcode_ret)
{
    cl_int local;
    // Lets the code below write the error without testing the pointer each time.
    if (errcode_ret == nullptr)
        errcode_ret = &local;
    vcl_context *c = vcl_context::from_handle(context);
    if (c == nullptr) {
        *errcode_ret = CL_INVALID_CONTEXT;
        return nullptr;
    }
    uint64_t checked = 0;
    // Flags that involve a host pointer are refused, since the pixels are already in the EGL
    // image. The property list must be null or start with its terminating 0.
    if ((flags & VCL_MEM_HOST_PTR_BITS) != 0 || vcl_mem_flags_check(nullptr, flags, &checked) != 0 ||
        (properties != nullptr && properties[0] != 0)) {
        *errcode_ret = CL_INVALID_VALUE;
        return nullptr;
    }
    uint32_t status;
    vcl_mem_object *object = vcl_context_create_from_egl_image(c, checked, display, image, &status);
    *errcode_ret = vcl_status_to_cl_error(status);
    return object != nullptr ? object->handle() : nullptr;
}
VCL_LOCAL_ALIAS(clCreateFromEGLImageKHR);
