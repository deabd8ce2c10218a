// EGL images: creation from the sources in turn (dma-buf, the hooks, the
// window system, GL objects), the crop rectangle, destruction, the
// accessors GLES and OpenCL use, the getters of companion components and
// the registration of the GLES blob-cache callbacks.

#include "egl/src/vexa_egl_api.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "cdbg/src/vexa_cdbg.h"
#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_image.h"
#include "egl/src/vexa_egl_surface.h"
#include "egl/src/vexa_egl_winsys.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_egl_image.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Stands for "no particular colour space asked for": eglp_requested_colorspace returns it when the
// attribute is absent, and an application may also pass it explicitly.
constexpr int32_t kDefaultColorspace = 0x314D;
// Tested against the surface's format value; a set bit means the format is sRGB.
constexpr uint64_t kSrgbBit = 1ull << 20;

// The list node is embedded in the image, so subtracting the member's offset gives the record's
// start. The node must be the link of an egl_image, since nothing here can check that.
egl_image *eglp_image_from_link(cutils_list_node *node)
{
    return reinterpret_cast<egl_image *>(reinterpret_cast<char *>(node) - offsetof(egl_image, link));
}

// Image mutex held. Handles come from applications: compared with the
// listed records, never followed.
egl_image *eglp_image_find(egl_display *display, const void *handle)
{
    // A null handle ends the loop before the first comparison. A stale or invented handle matches
    // no entry and yields nullptr without being dereferenced.
    for (cutils_list_node *n = display->images.head; handle != nullptr && n != nullptr; n = n->next)
        if (eglp_image_from_link(n) == handle)
            return eglp_image_from_link(n);
    return nullptr;
}

// The image must be off the display's list, or never have been on it. plane_count counts only
// slots already filled, so an image abandoned halfway through creation can be passed here too.
// Only the image's own plane references are dropped.
void eglp_image_free(egl_image *image)
{
    for (uint32_t i = 0; i < image->plane_count; i++)
        if (image->planes[i] != nullptr)
            cobj_template_release(image->planes[i]);
    cmem_heap_free(image->planes);
    cmem_heap_free(image);
}

bool eglp_is_gl_target(uint32_t target)
{
    // The cube map faces form one consecutive range of six enum values, from positive X to
    // negative Z.
    return target == EGL_GL_TEXTURE_2D_KHR || target == EGL_GL_RENDERBUFFER_KHR ||
           (target >= EGL_GL_TEXTURE_CUBE_MAP_POSITIVE_X_KHR && target <= EGL_GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_KHR);
}

// Steps 4 and 5: every name must be known for the target, and the two
// values with fixed choices must be one of them.
int32_t eglp_image_check_attributes(egl_display *display, uint32_t target, const int32_t *list)
{
    auto check = eglp_winsys_get_check_image_target(display->winsys);
    // The list holds name and value pairs, so the terminator is looked for only in name positions.
    // A null list counts as empty.
    for (const int32_t *p = list; p != nullptr && p[0] != EGL_NONE; p += 2) {
        eglp_image_attribute_question q = {nullptr, target, p[0]};
        int32_t answer = eglp_hooks_run_kind3(1, &q);
        if (answer == EGL_BAD_MATCH)
            return EGL_BAD_MATCH;
        // The hooks are asked first, and their EGL_BAD_MATCH is final. After any other refusal the
        // window system's check, if it has one, decides instead; without one the hooks' answer
        // stands.
        if (answer != EGL_SUCCESS) {
            answer = check != nullptr ? check(target, p[0]) : answer;
            if (answer != EGL_SUCCESS)
                return answer;
        }
    }
    int32_t value = 0;
    // This runs after the loop, so an unknown name is reported before a bad value of a known one.
    if (eglp_attrib_list_find(list, EGL_GL_COLORSPACE, &value) && value != EGL_GL_COLORSPACE_SRGB &&
        value != EGL_GL_COLORSPACE_LINEAR && value != kDefaultColorspace)
        return EGL_BAD_PARAMETER;
    if (eglp_attrib_list_find(list, EGL_IMAGE_PRESERVED_KHR, &value) && value != 0 && value != 1)
        return EGL_BAD_ATTRIBUTE;
    return EGL_SUCCESS;
}

int32_t eglp_requested_colorspace(const int32_t *list)
{
    // The lookup's result is ignored, so this preset is what callers get when the list has no
    // colour space entry.
    int32_t value = kDefaultColorspace;
    eglp_attrib_list_find(list, EGL_GL_COLORSPACE, &value);
    return value;
}

// The planes of the group's layers, and from layer 0 the facts consumers
// ask for and its crop rectangle.
int32_t eglp_image_fill_from_color_buffers(egl_display *display, const int32_t *list, egl_image *image,
                                           egl_color_buffer_group *group, int32_t crop[4])
{
    // The caller keeps ownership of the group and its layers. If a layer fails partway, the planes
    // gathered so far stay counted in the image, and eglp_image_free releases them.
    uint32_t count = egl_color_buffer_group_get_num_layers(group);
    // At least one slot is requested, so a group without layers does not turn into a zero-byte
    // allocation whose result could be mistaken for lack of memory.
    image->planes = static_cast<cobj_template **>(
        cmem_heap_alloc(eglp_device_heap(display), sizeof(cobj_template *) * (count != 0 ? count : 1)));
    if (image->planes == nullptr)
        return EGL_BAD_ALLOC;
    int32_t colorspace = eglp_requested_colorspace(list);
    for (uint32_t i = 0; i < count; i++) {
        egl_color_buffer *layer = egl_color_buffer_group_get_layer(group, i);
        // Layers are touched only on an explicit request: sRGB passes true, linear passes false. A
        // layer that cannot be switched makes the whole creation fail with EGL_BAD_MATCH.
        if (colorspace != kDefaultColorspace &&
            eglp_color_buffer_set_srgb(layer, colorspace == EGL_GL_COLORSPACE_SRGB) != 0)
            return EGL_BAD_MATCH;
        // The getter's reference is the image's.
        image->planes[image->plane_count++] = eglp_color_buffer_get_surface(layer);
        // The image has one import type, descriptor, size and crop however many planes it holds,
        // so later layers contribute only their surface.
        if (i == 0) {
            image->import_type = eglp_color_buffer_get_import_type(layer);
            image->dma_buf_fd = eglp_color_buffer_get_dma_buf_fd(layer);
            image->memory_size = eglp_color_buffer_get_memory_size(layer);
            egl_color_buffer_get_crop_rectangle(layer, crop);
        }
    }
    return EGL_SUCCESS;
}

// Fills the image from one colour buffer and gives the buffer back.
int32_t eglp_image_fill_from_color_buffer(egl_display *display, const int32_t *list, egl_image *image,
                                          egl_color_buffer *buffer, int32_t crop[4])
{
    // Wrapping the buffer in a group of one layer lets single buffers and window system groups
    // share the same fill code.
    egl_color_buffer_group *group = egl_color_buffer_group_create(display, 1);
    // Reported when the group cannot be created; otherwise the fill's result overwrites it.
    int32_t error = EGL_BAD_ALLOC;
    if (group != nullptr) {
        egl_color_buffer_group_set_layer(group, 0, buffer);
        error = eglp_image_fill_from_color_buffers(display, list, image, group, crop);
        egl_color_buffer_group_free(group);
    }
    // Released on success and failure alike, so callers must not use the buffer afterwards. The
    // image holds its own reference to the surface, not to the colour buffer.
    egl_color_buffer_release(buffer);
    return error;
}

// The GL object name an EGL client buffer carries.
uint32_t eglp_gl_name(const void *buffer)
{
    // The name is the pointer's value, not something it points to: a client buffer of 0x7 is
    // object 7. Bits above the low 32 are dropped.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
}

int32_t eglp_gl_export_error(uint32_t status)
{
    // Statuses 1 to 3 count as allocation failures and 5 as a bad parameter. Whatever is not
    // listed, such as 4, becomes EGL_BAD_ACCESS.
    switch (status) {
    case 0:
        return EGL_SUCCESS;
    case 1:
    case 2:
    case 3:
        return EGL_BAD_ALLOC;
    case 5:
        return EGL_BAD_PARAMETER;
    default:
        return EGL_BAD_ACCESS;
    }
}

// Source d: a GL object of the given context.
int32_t eglp_image_from_gl(egl_display *display, egl_context *context, uint32_t target, void *buffer,
                           const int32_t *list, egl_image *image)
{
    // This is the last source tried, so its EGL_BAD_PARAMETER is also the final answer for a
    // target that no source accepted.
    if (context == nullptr || !eglp_is_gl_target(target))
        return EGL_BAD_PARAMETER;
    uint32_t name = eglp_gl_name(buffer);
    // Without the attribute, mipmap level 0 is exported. Renderbuffers have no levels, so their
    // export below does not receive it.
    int32_t level = 0;
    eglp_attrib_list_find(list, EGL_GL_TEXTURE_LEVEL_KHR, &level);
    cobj_template *surface = nullptr;
    uint32_t status;
    // For cube maps the face index is the distance from positive X, giving 0 to 5; negative Z, for
    // example, becomes 5.
    if (target == EGL_GL_TEXTURE_2D_KHR)
        status = gles_texture_export_egl_image_2d(context->gles, name, level, &surface);
    else if (target == EGL_GL_RENDERBUFFER_KHR)
        status = gles_renderbuffer_export_egl_image(context->gles, name, &surface);
    else
        status = gles_texture_export_egl_image_cube(context->gles, name,
                                                    target - EGL_GL_TEXTURE_CUBE_MAP_POSITIVE_X_KHR, level, &surface);
    int32_t error = eglp_gl_export_error(status);
    // Success without a surface is treated as an allocation failure, so that planes[0] is never
    // null in a finished GL image.
    if (error == EGL_SUCCESS && surface == nullptr)
        error = EGL_BAD_ALLOC;
    if (error != EGL_SUCCESS)
        return error;
    image->planes = static_cast<cobj_template **>(cmem_heap_alloc(eglp_device_heap(display), sizeof(cobj_template *)));
    if (image->planes == nullptr) {
        // The image does not own the surface yet, so eglp_image_free would miss it and it has to
        // be released here.
        cobj_template_release(surface);
        return EGL_BAD_ALLOC;
    }
    image->planes[0] = surface;
    // Counted before the colour space check, so that when the check fails the caller's
    // eglp_image_free releases the surface.
    image->plane_count = 1;
    int32_t colorspace = eglp_requested_colorspace(list);
    bool srgb = (cobj_surface_get_format(surface) & kSrgbBit) != 0;
    // Unlike colour buffers, a GL object is not switched to the requested colour space, only
    // compared with it. Asking for linear on an sRGB format fails, while the default accepts
    // either.
    if ((colorspace == EGL_GL_COLORSPACE_SRGB && !srgb) || (colorspace == EGL_GL_COLORSPACE_LINEAR && srgb))
        return EGL_BAD_MATCH;
    return EGL_SUCCESS;
}

// Step 7: the sources in turn; one answering EGL_BAD_PARAMETER declines.
int32_t eglp_image_from_sources(egl_display *display, egl_context *context, uint32_t target, void *buffer,
                                const int32_t *list, egl_image *image, int32_t crop[4])
{
    egl_color_buffer *color = nullptr;
    int32_t error = EGL_BAD_PARAMETER;
    if (target == EGL_LINUX_DMA_BUF_EXT) {
        error = eglp_image_import_dma_buf(display, buffer, list, &color);
        // Once a source has delivered a buffer, the result of filling is final: a failure there
        // does not move on to the next source.
        if (error == EGL_SUCCESS)
            return eglp_image_fill_from_color_buffer(display, list, image, color, crop);
        if (error != EGL_BAD_PARAMETER)
            return error;
    }
    // The hook returns its buffer through the pointer to color, the last field of the question.
    eglp_image_source_question q = {nullptr, display, buffer, target, list, &color};
    error = eglp_hooks_run_kind0(1, &q);
    // Success without a buffer does not count as a claim; the search goes on with the window
    // system.
    if (error == EGL_SUCCESS && color != nullptr)
        return eglp_image_fill_from_color_buffer(display, list, image, color, crop);
    if (error != EGL_SUCCESS && error != EGL_BAD_PARAMETER)
        return error;
    auto native = eglp_winsys_get_color_buffers(display->winsys);
    if (native != nullptr) {
        egl_color_buffer_group *group = nullptr;
        error = native(display->winsys_display, target, nullptr, buffer, list, &group);
        if (error == EGL_SUCCESS && group != nullptr) {
            error = eglp_image_fill_from_color_buffers(display, list, image, group, crop);
            // The fill took references to the surfaces only, so each layer's colour buffer is
            // given back here. This must come before the group is freed, because the layers are
            // read from it.
            for (uint32_t i = 0; i < egl_color_buffer_group_get_num_layers(group); i++)
                egl_color_buffer_release(egl_color_buffer_group_get_layer(group, i));
            egl_color_buffer_group_free(group);
            return error;
        }
        if (error != EGL_SUCCESS && error != EGL_BAD_PARAMETER)
            return error;
    }
    return eglp_image_from_gl(display, context, target, buffer, list, image);
}

// Step 8: the configured crop replaces the source's when it lies inside the
// image; a crop of the whole image is no crop.
void eglp_image_set_crop(egl_image *image, const int32_t source[4])
{
    // A source without a crop leaves the zeros from creation in place. The source size is set only
    // here, so the configured crop below changes the rectangle but not source_width and
    // source_height.
    if (source[2] > 0 && source[3] > 0) {
        memcpy(image->crop, source, sizeof(image->crop));
        image->source_width = source[2];
        image->source_height = source[3];
    }
    if (image->plane_count == 0)
        return;
    // The sums below are done in 64 bits: x = 2147483647 with w = 1 gives 2147483648 and is
    // rejected, where 32-bit arithmetic would overflow.
    auto width = static_cast<int64_t>(cobj_surface_get_width(image->planes[0]));
    auto height = static_cast<int64_t>(cobj_surface_get_height(image->planes[0]));
    char text[50];
    int32_t x, y, w, h;
    // All four numbers must parse; %i also accepts hexadecimal and octal. For a 1920x1080 image
    // "100,50,1820,1030" ends exactly at 1920 and 1080 and is used, while "101,50,1820,1030" ends
    // at 1921 and is ignored.
    if (cdbg_env_get("VEXA_CROP_RECTANGLE", text, sizeof(text)) >= 0 &&
        sscanf(text, "%i,%i,%i,%i", &x, &y, &w, &h) == 4 && x >= 0 && y >= 0 && w > 0 && h > 0 &&
        static_cast<int64_t>(x) + w <= width && static_cast<int64_t>(y) + h <= height) {
        image->crop[0] = x;
        image->crop[1] = y;
        image->crop[2] = w;
        image->crop[3] = h;
    }
    // Zero width and height are the mark for "no crop" that eglp_image_get_crop tests. On a
    // 1920x1080 image, 0,0,1920,1080 is therefore stored as 0,0,0,0.
    if (image->crop[0] == 0 && image->crop[1] == 0 && image->crop[2] == width && image->crop[3] == height) {
        image->crop[2] = 0;
        image->crop[3] = 0;
    }
}

// The caller must hold a reference to the display. When the context is refused, the function
// returns before writing *out, so the caller has to preset it.
int32_t eglp_image_create(eglp_thread_state *, egl_display *display, EGLContext ctx, EGLenum target,
                          EGLClientBuffer buffer, const EGLint *list, egl_image **out)
{
    egl_context *context = nullptr;
    if (ctx != EGL_NO_CONTEXT) {
        // The handle is used as a context only after validation. The reference taken here lasts
        // until the end of the function, keeping the context alive during the GL calls.
        if (eglp_context_validate_and_retain(display, ctx) != EGL_SUCCESS)
            return EGL_BAD_CONTEXT;
        context = static_cast<egl_context *>(ctx);
    }
    int32_t error = EGL_SUCCESS;
    // The order matters: the second test rejects GL targets without a context, so the renderbuffer
    // test after it can dereference context.
    if (context != nullptr && target == EGL_NATIVE_PIXMAP_KHR)
        error = EGL_BAD_PARAMETER;
    else if (context == nullptr && eglp_is_gl_target(target))
        error = EGL_BAD_CONTEXT;
    // A multisampled renderbuffer has no single image to share.
    else if (target == EGL_GL_RENDERBUFFER_KHR &&
             gles_renderbuffer_get_samples(context->gles, eglp_gl_name(buffer)) != 0)
        error = EGL_BAD_PARAMETER;
    if (error == EGL_SUCCESS)
        error = eglp_image_check_attributes(display, target, list);
    egl_image *image = nullptr;
    if (error == EGL_SUCCESS) {
        image = static_cast<egl_image *>(cmem_heap_alloc(eglp_device_heap(display), sizeof(egl_image)));
        error = image != nullptr ? EGL_SUCCESS : EGL_BAD_ALLOC;
    }
    int32_t crop[4] = {0, 0, 0, 0};
    if (error == EGL_SUCCESS) {
        // Zeroing gives a null planes array and a plane count of 0, so the image can be freed
        // whichever source fails, and fields a source does not set read as zero.
        memset(image, 0, sizeof(*image));
        error = eglp_image_from_sources(display, context, target, buffer, list, image, crop);
    }
    if (error == EGL_SUCCESS) {
        eglp_image_set_crop(image, crop);
        osup_mutex_lock(&display->image_mutex);
        // The display may have left state 1 while the image was being built, so the state is read
        // again here. Insertion comes last: other threads can find the image only once it is
        // complete.
        if (display->state == 1)
            cutils_list_push_front(&display->images, &image->link);
        else
            error = EGL_NOT_INITIALIZED;
        osup_mutex_unlock(&display->image_mutex);
    }
    // Every failure leaves the image off the list, so it can be freed without the mutex.
    if (error != EGL_SUCCESS && image != nullptr)
        eglp_image_free(image);
    if (context != nullptr)
        eglp_context_release(context);
    *out = error == EGL_SUCCESS ? image : nullptr;
    return error;
}

// The display of the calling thread's current context, NULL without one.
egl_display *eglp_current_context_display(void)
{
    eglp_thread_state *state = eglp_thread_state_get();
    auto *context = state != nullptr ? static_cast<egl_context *>(state->context) : nullptr;
    return context != nullptr ? context->display : nullptr;
}

// The exported getters' frame: the image on the current context's
// display's list, looked up under the image mutex, and the error stored.
template <typename T, typename Body> uint32_t eglp_image_getter(void *handle, T *out, Body body)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_FALSE;
    egl_display *display = eglp_current_context_display();
    // Covers a missing current context, a null out pointer and a handle that is not on the list.
    int32_t error = EGL_BAD_PARAMETER;
    bool ok = false;
    if (display != nullptr && out != nullptr) {
        osup_mutex_lock(&display->image_mutex);
        egl_image *image = eglp_image_find(display, handle);
        if (image != nullptr) {
            error = EGL_SUCCESS;
            // The body runs with the mutex held, so the image cannot be destroyed under it by
            // eglDestroyImageKHR. Its return value says whether *out was written, and it may
            // replace the preset EGL_SUCCESS.
            ok = body(image, out, &error);
        }
        osup_mutex_unlock(&display->image_mutex);
    }
    state->error = static_cast<uint32_t>(error);
    return ok ? EGL_TRUE : EGL_FALSE;
}

} // namespace

EGLImageKHR eglCreateImageKHR(EGLDisplay dpy, EGLContext ctx, EGLenum target, EGLClientBuffer buffer,
                              const EGLint *attrib_list)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_NO_IMAGE_KHR;
    auto *display = static_cast<egl_display *>(dpy);
    // On success this holds a reference, so the display outlives the creation even if another
    // thread lets go of it; it is released below whether or not an image was made.
    int32_t error = egl_check_display_valid_and_retain(display);
    egl_image *image = nullptr;
    if (error == EGL_SUCCESS) {
        error = eglp_image_create(state, display, ctx, target, buffer, attrib_list, &image);
        egl_display_release(display);
    }
    state->error = static_cast<uint32_t>(error);
    // The handle is the record's own address, which eglp_image_find later compares with the list
    // entries.
    return image != nullptr ? image : EGL_NO_IMAGE_KHR;
}

EGLBoolean eglDestroyImageKHR(EGLDisplay dpy, EGLImageKHR handle)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_FALSE;
    auto *display = static_cast<egl_display *>(dpy);
    int32_t error = egl_check_display_valid_and_retain(display);
    if (error == EGL_SUCCESS) {
        osup_mutex_lock(&display->image_mutex);
        // Finding and unlinking happen under one lock, so of two threads destroying the same
        // handle only one gets the image; the other ends with EGL_BAD_PARAMETER.
        egl_image *image = eglp_image_find(display, handle);
        if (image != nullptr)
            cutils_list_remove(&display->images, &image->link);
        osup_mutex_unlock(&display->image_mutex);
        // Once unlinked, the image can no longer be looked up, so its planes are released outside
        // the mutex.
        if (image != nullptr)
            eglp_image_free(image);
        else
            error = EGL_BAD_PARAMETER;
        egl_display_release(display);
    }
    state->error = static_cast<uint32_t>(error);
    return error == EGL_SUCCESS ? EGL_TRUE : EGL_FALSE;
}

void eglp_display_destroy_images(egl_display *display)
{
    // The list is emptied before the first image is freed, so the display never points at freed
    // records. No mutex is taken here; the caller has to keep other threads off the list.
    cutils_list images = display->images;
    display->images = cutils_list{};
    for (cutils_list_node *n = images.head; n != nullptr;) {
        egl_image *image = eglp_image_from_link(n);
        // The node lives inside the image, so the next pointer has to be read before the image is
        // freed.
        n = n->next;
        eglp_image_free(image);
    }
}

cobj_template *eglp_image_retain_color_buffer_for_display(egl_display *display, void *handle, uint32_t plane)
{
    if (display == nullptr || !eglp_display_is_valid(display))
        return nullptr;
    osup_mutex_lock(&display->image_mutex);
    egl_image *image = eglp_image_find(display, handle);
    // An index past the last plane yields nullptr: with two planes, 0 and 1 are accepted and 2 is
    // not.
    cobj_template *surface = image != nullptr && plane < image->plane_count ? image->planes[plane] : nullptr;
    // Retained while the mutex is still held; otherwise a concurrent destroy could release the
    // plane between lookup and retain. The caller owns this reference and must release it.
    if (surface != nullptr)
        cobj_template_retain(surface);
    osup_mutex_unlock(&display->image_mutex);
    return surface;
}

cobj_template *eglp_image_retain_color_buffer(void *image, uint32_t plane)
{
    // Without a current context the display is null, which the called function answers with
    // nullptr.
    return eglp_image_retain_color_buffer_for_display(eglp_current_context_display(), image, plane);
}

uint32_t eglp_image_get_num_color_buffers(const void *image)
{
    // Reads the record directly, without a list lookup, so a non-null argument must be a live
    // image.
    return image != nullptr ? static_cast<const egl_image *>(image)->plane_count : 0;
}

uint32_t eglp_image_get_crop(const void *handle, int32_t *x, int32_t *y, int32_t *width, int32_t *height,
                             int32_t *source_width, int32_t *source_height)
{
    const auto *image = static_cast<const egl_image *>(handle);
    // The outputs are written only when 1 is returned; a caller that gets 0 finds its variables
    // unchanged.
    if (image == nullptr || image->crop[2] == 0 || image->crop[3] == 0)
        return 0;
    *x = image->crop[0];
    *y = image->crop[1];
    *width = image->crop[2];
    *height = image->crop[3];
    *source_width = image->source_width;
    *source_height = image->source_height;
    return 1;
}

cctx_device_context *eglp_display_get_device_context(egl_display *display)
{
    if (display == nullptr || !eglp_display_is_valid(display))
        return nullptr;
    osup_mutex_lock(&display->mutex);
    // Outside state 1 the caller gets nullptr, even if the field still holds a context.
    cctx_device_context *ctx = display->state == 1 ? display->device_context : nullptr;
    osup_mutex_unlock(&display->mutex);
    return ctx;
}

uint32_t vexa_egl_image_get_buffer_ext_type(void *handle, void *, int32_t *out)
{
    return eglp_image_getter(handle, out, [](egl_image *image, int32_t *o, int32_t *) {
        *o = image->import_type;
        return true;
    });
}

uint32_t vexa_egl_image_get_buffer_ext_phandle(void *handle, void *, int32_t *out)
{
    return eglp_image_getter(handle, out, [](egl_image *image, int32_t *o, int32_t *error) {
        // An image made from a GL object fails here, because that path leaves the descriptor
        // pointer null.
        if (image->import_type != EGLP_IMPORT_DMA_BUF || image->dma_buf_fd == nullptr) {
            *error = EGL_BAD_PARAMETER;
            return false;
        }
        // The caller receives its own duplicate and must close it; the image's descriptor stays
        // open and unaffected.
        int fd = dup(*image->dma_buf_fd);
        if (fd < 0)
            return false;
        *o = fd;
        return true;
    });
}

uint32_t vexa_egl_image_get_buffer_size(void *handle, void *, uint64_t *out)
{
    // The size reported is that of layer 0 alone; images made from GL objects report 0.
    return eglp_image_getter(handle, out, [](egl_image *image, uint64_t *o, int32_t *) {
        *o = image->memory_size;
        return true;
    });
}

int32_t egl_register_gles_blob_cache_callbacks(egl_display *display, egl_blob_set_fn set, egl_blob_get_fn get)
{
    eglp_thread_state *state = eglp_thread_state_get();
    int32_t error = egl_check_display_valid_and_retain(display);
    if (error == EGL_SUCCESS) {
        osup_mutex_lock(&display->mutex);
        // Both callbacks are required, and a display accepts them only once: a second registration
        // is refused and the first pair stays. Checking and storing under one lock keeps two
        // threads from both succeeding.
        if (set == nullptr || get == nullptr || display->blob_cache_set != nullptr ||
            display->blob_cache_get != nullptr) {
            error = EGL_BAD_PARAMETER;
        } else {
            display->blob_cache_set = reinterpret_cast<void *>(set);
            display->blob_cache_get = reinterpret_cast<void *>(get);
        }
        osup_mutex_unlock(&display->mutex);
        auto *context = state != nullptr ? static_cast<egl_context *>(state->context) : nullptr;
        // The calling thread's current context is given the callbacks at once, after the display
        // mutex has been released.
        if (error == EGL_SUCCESS && context != nullptr && context->gles != nullptr)
            gles_context_set_blob_cache_callbacks(context->gles, set, get);
        egl_display_release(display);
    }
    // Missing thread state does not stop the registration; the error then reaches the caller only
    // through the return value.
    if (state != nullptr)
        state->error = static_cast<uint32_t>(error);
    return error;
}
