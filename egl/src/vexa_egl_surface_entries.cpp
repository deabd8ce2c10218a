// The surface entry points: pbuffer and pixmap creation, destruction,
// queries and attributes, texture images of pbuffers, copies into native
// pixmaps and the eglWait* entries. The placeholder surface passes the
// validity check but has no state, so every call that needs state answers
// EGL_BAD_SURFACE for it.

#include "egl/src/vexa_egl_api.h"

#include <GLES2/gl2.h>

#include "cmar/src/vexa_cmar.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_surface.h"
#include "egl/src/vexa_egl_surface_entry.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_surface.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "surfaces/vexa_cobj_host_image.h"
#include "surfaces/vexa_cobj_region.h"

namespace {

// Implements the EGL calls that create, destroy, query and change surfaces, bind pbuffers as
// textures, copy into pixmaps and wait. Creation funnels into eglp_create_entry, and the calls on
// an existing surface mostly go through eglp_surface_entry with a lambda, whose flag asks for the
// static bindings mutex. The helpers return EGL error codes, which the entries leave in the thread
// state. Texture binding is shared state: the bound flag, texture name and share group stored by
// eglp_bind_tex_image are what eglp_release_tex_image and eglp_release_tex_image_binding later
// compare with.
constexpr int32_t kEsBits = EGL_OPENGL_ES_BIT | EGL_OPENGL_ES2_BIT | EGL_OPENGL_ES3_BIT_KHR;
constexpr uint32_t kNativePixmap = 0x30B0;
constexpr uint32_t kPlatformPairs = 32;
constexpr int32_t kSurfaceCompression = 0x34B0;

bool eglp_renders_es(const eglp_surface *s)
{
    // One shared bit is enough: a config for any of the ES versions counts.
    return (s->config->renderable_type & kEsBits) != 0;
}

gles_context *eglp_current_gles(const eglp_thread_state *state)
{
    auto *c = static_cast<egl_context *>(state->context);
    // Null when the thread has no current context, which the texture-image calls treat as nothing
    // to do.
    return c != nullptr ? c->gles : nullptr;
}

EGLSurface eglp_create_entry(EGLDisplay dpy, EGLConfig config, uint64_t native, const EGLint *attributes, uint32_t type)
{
    eglp_thread_state *state = eglp_thread_state_get();
    // Without a thread state there is nowhere to record an error, so the bare EGL_NO_SURFACE is
    // all the caller gets.
    if (state == nullptr)
        return EGL_NO_SURFACE;
    auto *d = static_cast<egl_display *>(dpy);
    int32_t result = egl_check_display_valid_and_retain(d);
    eglp_surface *made = nullptr;
    if (result == EGL_SUCCESS) {
        result = eglp_surface_create(d, config, native, attributes, type, &made);
        // The reference taken by the validity check covers the creation and is dropped whether or
        // not that succeeded.
        egl_display_release(d);
    }
    // Written on success too, which replaces the error of an earlier call. made is still null
    // after a failure and so reads as EGL_NO_SURFACE.
    state->error = static_cast<uint32_t>(result);
    return made;
}

int32_t eglp_query(eglp_thread_state *state, eglp_surface *s, EGLint attribute, EGLint *value)
{
    const bool pbuffer = s->type == EGLP_SURFACE_PBUFFER;
    const bool window = s->type == EGLP_SURFACE_WINDOW;
    int32_t v = 0;
    // Turns false for pbuffer attributes asked of another type: the query then succeeds but leaves
    // *value as it was.
    bool answered = true;
    switch (attribute) {
    case EGL_CONFIG_ID:
        v = s->config->config_id;
        break;
    case EGL_WIDTH:
    case EGL_HEIGHT: {
        int32_t w = 0, h = 0;
        eglp_surface_get_size(s, &w, &h);
        v = attribute == EGL_WIDTH ? w : h;
        break;
    }
    case EGL_LARGEST_PBUFFER:
        v = s->largest_pbuffer;
        answered = pbuffer;
        break;
    case EGL_TEXTURE_FORMAT:
        v = s->texture_format;
        answered = pbuffer;
        break;
    case EGL_MIPMAP_TEXTURE:
        v = s->mipmap_texture;
        answered = pbuffer;
        break;
    case EGL_MIPMAP_LEVEL:
        v = s->mipmap_level;
        answered = pbuffer;
        break;
    case EGL_TEXTURE_TARGET:
        // The target is not kept in the record. It follows from the format, because
        // eglp_pbuffer_init refuses a texture format without a target and a target without a
        // format.
        v = s->texture_format == EGL_NO_TEXTURE ? EGL_NO_TEXTURE : EGL_TEXTURE_2D;
        answered = pbuffer;
        break;
    case EGL_RENDER_BUFFER:
        v = window ? s->requested_render_buffer : s->render_buffer;
        break;
    case EGL_VG_COLORSPACE:
        // A constant answer: neither VG attribute is stored by the pbuffer or pixmap set-up.
        v = EGL_VG_COLORSPACE_sRGB;
        break;
    case EGL_VG_ALPHA_FORMAT:
        v = EGL_VG_ALPHA_FORMAT_NONPRE;
        break;
    case EGL_HORIZONTAL_RESOLUTION:
    case EGL_VERTICAL_RESOLUTION:
    case EGL_PIXEL_ASPECT_RATIO: {
        eglp_winsys_query_window_fn query = eglp_winsys_get_query_window(s->display->winsys);
        // The value -1 is EGL_UNKNOWN, given for pbuffers and pixmaps and when the window system
        // has no query slot.
        v = window && query != nullptr ? query(s->winsys_surface, attribute) : -1;
        break;
    }
    case EGL_SWAP_BEHAVIOR:
        v = s->swap_behavior;
        break;
    case EGL_MULTISAMPLE_RESOLVE:
        v = s->multisample_resolve;
        break;
    case EGL_BUFFER_AGE_KHR: {
        // The age concerns the frame being drawn, so the surface must be the calling thread's
        // current draw surface.
        if (state->draw_surface != s)
            return EGL_BAD_SURFACE;
        if (window) {
            // The age is that of the buffer the frame renders into.
            if (eglp_window_surface_acquire_callback(s) != 0)
                return EGL_BAD_ALLOC;
            v = s->buffer_age;
        } else {
            egl_color_buffer *b = eglp_surface_render_buffer(s);
            // Age 0 tells the application that the buffer's contents are undefined and everything
            // has to be redrawn, which also suits a surface without a buffer.
            v = b != nullptr ? egl_color_buffer_get_age(b) : 0;
        }
        // Reached only when an age was determined; the error returns above leave the flag alone.
        s->age_queried = 1;
        break;
    }
    case EGLP_DISCARD_SAMPLES:
        v = static_cast<int32_t>(s->discard_samples);
        break;
    case kSurfaceCompression: {
        // In a build without the feature the attribute is answered like an unknown one, before the
        // surface is looked at.
        if (!eglp_build_has_surface_compression())
            return EGL_BAD_ATTRIBUTE;
        if (state->draw_surface != s)
            return EGL_BAD_SURFACE;
        if (window && eglp_window_surface_acquire_callback(s) != 0)
            return EGL_BAD_ALLOC;
        // Only windows are compressed at a fixed rate.
        eglp_winsys_query_window_fn query = eglp_winsys_get_query_window(s->display->winsys);
        v = window && query != nullptr ? query(s->winsys_surface, attribute)
                                       : EGL_SURFACE_COMPRESSION_FIXED_RATE_NONE_EXT;
        break;
    }
    default:
        return EGL_BAD_ATTRIBUTE;
    }
    // Nowhere to write the answer: refused like other output pointers.
    if (value == nullptr)
        return EGL_BAD_PARAMETER;
    // The answer is written at the very end, so a failed query does not change the caller's
    // variable.
    if (answered)
        *value = v;
    return EGL_SUCCESS;
}

int32_t eglp_surface_attrib(eglp_surface *s, EGLint attribute, EGLint value)
{
    const int32_t surface_type = s->config->surface_type;
    switch (attribute) {
    case EGL_SWAP_BEHAVIOR:
        // The config's ability is tested before the value's validity, so EGL_BUFFER_PRESERVED on a
        // config without the bit gives EGL_BAD_MATCH, and an unknown value gives
        // EGL_BAD_ATTRIBUTE.
        if (value == EGL_BUFFER_PRESERVED && (surface_type & EGL_SWAP_BEHAVIOR_PRESERVED_BIT) == 0)
            return EGL_BAD_MATCH;
        if (value != EGL_BUFFER_PRESERVED && value != EGL_BUFFER_DESTROYED)
            return EGL_BAD_ATTRIBUTE;
        s->swap_behavior = value;
        return EGL_SUCCESS;
    case EGL_MULTISAMPLE_RESOLVE:
        // Same order of tests as for the swap behaviour: box resolve needs its bit in the config's
        // surface type.
        if (value == EGL_MULTISAMPLE_RESOLVE_BOX && (surface_type & EGL_MULTISAMPLE_RESOLVE_BOX_BIT) == 0)
            return EGL_BAD_MATCH;
        if (value != EGL_MULTISAMPLE_RESOLVE_BOX && value != EGL_MULTISAMPLE_RESOLVE_DEFAULT)
            return EGL_BAD_ATTRIBUTE;
        s->multisample_resolve = value;
        return EGL_SUCCESS;
    case EGL_MIPMAP_LEVEL:
        if (!eglp_renders_es(s))
            return EGL_BAD_PARAMETER;
        // The level is clamped to 0 to 13, so -2 is stored as 0 and 20 as 13. While the pbuffer is
        // bound to a texture the request succeeds without changing the level.
        if (!eglp_surface_bound(s))
            s->mipmap_level = value < 0 ? 0 : value > 13 ? 13 : value;
        return EGL_SUCCESS;
    default:
        return EGL_BAD_ATTRIBUTE;
    }
}

// The checks both texture-image entries share, before their own.
int32_t eglp_tex_image_check(const eglp_surface *s, EGLint buffer)
{
    // The buffer argument is judged first, so a wrong buffer on a wrong surface reports
    // EGL_BAD_PARAMETER.
    if (buffer != EGL_BACK_BUFFER)
        return EGL_BAD_PARAMETER;
    if (s->type != EGLP_SURFACE_PBUFFER || !eglp_renders_es(s))
        return EGL_BAD_SURFACE;
    return EGL_SUCCESS;
}

int32_t eglp_bind_tex_image(eglp_thread_state *state, eglp_surface *s, EGLint buffer)
{
    int32_t result = eglp_tex_image_check(s, buffer);
    if (result != EGL_SUCCESS)
        return result;
    // Being able to bind either format is enough here; that the chosen format suits the config was
    // settled when the pbuffer was created.
    if (s->config->bind_to_texture_rgb != 1 && s->config->bind_to_texture_rgba != 1)
        return EGL_BAD_SURFACE;
    if (s->texture_format == EGL_NO_TEXTURE)
        return EGL_BAD_MATCH;
    // A pbuffer cannot be a texture twice, nor a texture and a current surface at once. The entry
    // holds the bindings mutex, so the flag does not change between this test and the update
    // below.
    if (eglp_surface_bound(s) || eglp_surface_is_current(s))
        return EGL_BAD_ACCESS;
    gles_context *gles = eglp_current_gles(state);
    // No context means no texture to attach to: the call succeeds and the surface stays unbound.
    if (gles == nullptr)
        return EGL_SUCCESS;
    uint32_t texture = 0;
    uint32_t status = eglp_gles_bind_tex_image(gles, s, &texture);
    // Status 3 is the one GLES refusal reported as a mismatch; other non-zero results count as
    // failed allocations.
    if (status == 3)
        return EGL_BAD_MATCH;
    if (status != 0)
        return EGL_BAD_ALLOC;
    // The record changes only after GLES has accepted the image, so a failed bind leaves the
    // surface unbound.
    eglp_surface_set_bound(s, 1);
    // Stays set after a release, unlike the bound flag. That lets eglp_release_tex_image tell a
    // surface that was not bound before, an error, from one already released, which is harmless.
    s->was_bound = 1;
    s->bound_texture = texture;
    s->bound_share_group = gles_context_get_share_group(gles);
    return EGL_SUCCESS;
}

int32_t eglp_release_tex_image(eglp_thread_state *state, eglp_surface *s, EGLint buffer)
{
    int32_t result = eglp_tex_image_check(s, buffer);
    if (result != EGL_SUCCESS)
        return result;
    if (s->texture_format == EGL_NO_TEXTURE)
        return EGL_BAD_MATCH;
    if (!s->was_bound)
        return EGL_BAD_SURFACE;
    gles_context *gles = eglp_current_gles(state);
    if (!eglp_surface_bound(s) || gles == nullptr)
        return EGL_SUCCESS;
    // Texture names mean something only within their share group, so a context from another group
    // cannot undo the binding.
    if (gles_context_get_share_group(gles) != s->bound_share_group)
        return EGL_BAD_SURFACE;
    uint32_t status = eglp_gles_release_tex_image(gles, s);
    if (status == 3)
        return EGL_BAD_SURFACE;
    if (status != 0)
        return EGL_BAD_ALLOC;
    // The texture name and share group keep their old values; they count only while the bound flag
    // is set.
    eglp_surface_set_bound(s, 0);
    return EGL_SUCCESS;
}

bool eglp_same_components(uint64_t a, uint64_t b)
{
    // Compares component sizes and nothing else, so two formats that merely order their components
    // differently still pass.
    int32_t x[4], y[4];
    egl_color_buffer_get_yuva_comp_sizes(a, x);
    egl_color_buffer_get_yuva_comp_sizes(b, y);
    for (uint32_t i = 0; i < 4; i++)
        if (x[i] != y[i])
            return false;
    return true;
}

bool eglp_copyable_format(uint64_t format)
{
    // YUV formats and the QFBC layout are ruled out for both ends of the copy.
    return eglp_format_is_supported(format) && !gles_surface_format_is_yuv(format) &&
           cobj_format_layout(format) != COBJ_LAYOUT_QFBC;
}

// The render buffer read back into the mapped pixmap buffer once the
// context's work on it is done.
int32_t eglp_copy_into(gles_context *gles, egl_color_buffer *source, egl_color_buffer *target)
{
    // A failed mapping returns at once, as there is nothing to unmap yet; after this point every
    // path reaches the unmap at the end.
    if (egl_color_buffer_map(target) != EGL_SUCCESS)
        return EGL_BAD_ALLOC;
    const uint64_t format = egl_color_buffer_get_format(target);
    cobj_host_image host{};
    host.base = reinterpret_cast<uintptr_t>(egl_color_buffer_get_mapped_address(target, 0));
    // Pitches are counted in bits. A 100-pixel row of 32-bit pixels holds 3200 bits, but if the
    // mapping's stride is 448 bytes the row pitch becomes 448 * 8 = 3584.
    host.element_pitch = static_cast<int32_t>(egl_color_buffer_rgb_format_get_bpp(format));
    // The mapping's own row stride: rows of a padded pixmap do not follow
    // each other at width x pixel size.
    host.row_pitch = static_cast<int32_t>(egl_color_buffer_get_line_stride(target, 0) * 8);
    host.slice_pitch = 0;
    host.format = format;
    int32_t result = EGL_BAD_ALLOC;
    cmar_event *event = nullptr;
    // The two flushes signal success in opposite ways, the first by non-zero and the second by
    // zero. A null event means there is nothing to wait for. The read below must not start before
    // the rendering has finished, or it would copy an incomplete frame.
    if (gles_context_flush_for_egl(gles, 1, 0) != 0 && gles_context_flush_for_present(gles, nullptr, &event, 1) == 0 &&
        (event == nullptr || cmar_wait_for_events(1, &event) == 0)) {
        cobj_instance *instance = cobj_template_get_instance(source->surface);
        if (instance != nullptr) {
            cobj_region region;
            cobj_region_init(&region, instance);
            // Reads from the source's surface into the memory described by host. The instance is
            // released afterwards whatever the outcome.
            if (cobj_region_read(&host, &region) == 0)
                result = EGL_SUCCESS;
            cobj_instance_release(instance);
        }
    }
    // The event may exist even if the flush or the wait failed, so its release does not depend on
    // the result.
    if (event != nullptr)
        cmar_event_release(event);
    // Makes the pixels written by the CPU visible to the GPU. It needs the live mapping and so
    // comes before the unmap; after a failed read there is nothing worth publishing.
    if (result == EGL_SUCCESS)
        egl_color_buffer_flush_mapping_to_gpu(target);
    egl_color_buffer_unmap(target);
    return result;
}

int32_t eglp_copy_buffers(eglp_thread_state *state, eglp_surface *s, EGLNativePixmapType target)
{
    if (state->draw_surface != s)
        return EGL_BAD_SURFACE;
    if (s->type == EGLP_SURFACE_WINDOW) {
        osup_mutex_lock(&s->mutex);
        // A window may not have a buffer yet in this frame. Test and acquisition share the
        // surface's mutex, so that two callers do not both acquire one.
        int32_t acquired = eglp_surface_render_buffer(s) == nullptr ? eglp_window_surface_acquire_buffer(s) : 0;
        osup_mutex_unlock(&s->mutex);
        if (acquired != 0)
            return EGL_BAD_SURFACE;
    }
    egl_color_buffer *source = eglp_surface_render_buffer(s);
    if (source == nullptr)
        return EGL_BAD_SURFACE;
    // Protected content must not end up in an ordinary pixmap that the CPU can read.
    if (egl_color_buffer_is_protected(source))
        return EGL_BAD_ACCESS;
    egl_display *d = s->display;
    eglp_winsys_color_buffers_fn buffers = eglp_winsys_get_color_buffers(d->winsys);
    void *pixmap = reinterpret_cast<void *>(
        static_cast<uintptr_t>(eglp_native_pixmap_from_handle(static_cast<uintptr_t>(target))));
    egl_color_buffer_group *group = nullptr;
    // The null tests stand before the call, so the slot is used only when it exists and a pixmap
    // was named. A failure here returns without a group to release.
    if (target == 0 || buffers == nullptr ||
        buffers(d->winsys_display, kNativePixmap, nullptr, pixmap, nullptr, &group) != EGL_SUCCESS)
        return EGL_BAD_NATIVE_PIXMAP;
    int32_t result = EGL_SUCCESS;
    egl_color_buffer *dest = egl_color_buffer_group_get_layer(group, 0);
    // A pixmap made of several layers, or of none, is no valid target for the copy.
    if (egl_color_buffer_group_get_num_layers(group) != 1 || dest == nullptr)
        result = EGL_BAD_NATIVE_PIXMAP;
    if (result == EGL_SUCCESS) {
        const uint64_t from = egl_color_buffer_get_format(source), to = egl_color_buffer_get_format(dest);
        const int64_t w = egl_color_buffer_get_width(source), h = egl_color_buffer_get_height(source);
        // The copy neither scales nor converts between component sizes, so both buffers need
        // equal, non-zero dimensions and matching formats.
        if (w == 0 || h == 0 || w != egl_color_buffer_get_width(dest) || h != egl_color_buffer_get_height(dest) ||
            !eglp_copyable_format(from) || !eglp_copyable_format(to) || !eglp_same_components(from, to))
            result = EGL_BAD_MATCH;
    }
    if (result == EGL_SUCCESS)
        result = eglp_copy_into(eglp_current_gles(state), source, dest);
    // Runs after success and failure alike, since the query gave a reference on each layer. dest
    // belongs to the group and must not be used beyond this loop.
    for (uint32_t i = 0; i < egl_color_buffer_group_get_num_layers(group); i++)
        if (egl_color_buffer_group_get_layer(group, i) != nullptr)
            egl_color_buffer_release(egl_color_buffer_group_get_layer(group, i));
    egl_color_buffer_group_free(group);
    return result;
}

// A platform window or pixmap through the table's conversion slot, when
// it has one; the slot reads pointer-sized pairs.
void *eglp_convert_platform(void *(*convert)(void *, const void *, void *, const intptr_t *), void *native,
                            const void *config, const EGLint *attrib_list)
{
    // Without a conversion slot the handle is used as it came.
    if (convert == nullptr)
        return native;
    intptr_t pairs[kPlatformPairs * 2 + 1];
    uint32_t n = 0;
    // Widens the 32-bit EGLint values to pointer size. At most 32 pairs are taken, so the
    // terminator fits even then, at index 64 of 65. A null list yields just EGL_NONE.
    for (const EGLint *p = attrib_list; p != nullptr && p[0] != EGL_NONE && n < kPlatformPairs; p += 2, n++) {
        pairs[2 * n] = p[0];
        pairs[2 * n + 1] = p[1];
    }
    pairs[2 * n] = EGL_NONE;
    return convert(native, config, native, pairs);
}

} // namespace

EGLSurface eglCreatePbufferSurface(EGLDisplay dpy, EGLConfig config, const EGLint *attrib_list)
{
    // A pbuffer has no native object behind it, hence the 0.
    return eglp_create_entry(dpy, config, 0, attrib_list, EGLP_SURFACE_PBUFFER);
}

EGLSurface eglCreatePixmapSurface(EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap,
                                  const EGLint *attrib_list)
{
    return eglp_create_entry(dpy, config, eglp_native_pixmap_from_handle(static_cast<uintptr_t>(pixmap)), attrib_list,
                             EGLP_SURFACE_PIXMAP);
}

EGLSurface eglCreatePlatformPixmapSurfaceEXT(EGLDisplay dpy, EGLConfig config, void *native_pixmap,
                                             const EGLint *attrib_list)
{
    auto *d = static_cast<egl_display *>(dpy);
    void *pixmap = native_pixmap;
    // The window system is consulted only for a valid display. For any other the handle passes
    // through unconverted, and eglp_create_entry reports the display error.
    if (eglp_display_is_valid(d) && d->winsys != nullptr)
        pixmap = eglp_convert_platform(eglp_winsys_get_convert_pixmap(d->winsys), native_pixmap, config, attrib_list);
    return eglp_create_entry(dpy, config, eglp_native_pixmap_from_handle(reinterpret_cast<uintptr_t>(pixmap)),
                             attrib_list, EGLP_SURFACE_PIXMAP);
}

EGLSurface eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                                  const EGLint *attrib_list)
{
    return eglp_create_entry(dpy, config, reinterpret_cast<uintptr_t>(window), attrib_list, EGLP_SURFACE_WINDOW);
}

EGLSurface eglCreatePlatformWindowSurfaceEXT(EGLDisplay dpy, EGLConfig config, void *native_window,
                                             const EGLint *attrib_list)
{
    auto *d = static_cast<egl_display *>(dpy);
    void *window = native_window;
    // Follows the pixmap variant: an invalid display skips the conversion and gets its error from
    // eglp_create_entry.
    if (eglp_display_is_valid(d) && d->winsys != nullptr) {
        eglp_winsys_window_slots slots;
        eglp_winsys_get_window_slots(d->winsys, &slots);
        window = eglp_convert_platform(slots.convert_window, native_window, config, attrib_list);
    }
    return eglp_create_entry(dpy, config, reinterpret_cast<uintptr_t>(window), attrib_list, EGLP_SURFACE_WINDOW);
}

EGLSurface eglCreatePbufferFromClientBuffer(EGLDisplay dpy, EGLenum, EGLClientBuffer, EGLConfig, const EGLint *)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_NO_SURFACE;
    auto *d = static_cast<egl_display *>(dpy);
    int32_t result = egl_check_display_valid_and_retain(d);
    if (result == EGL_SUCCESS)
        egl_display_release(d);
    state->error = static_cast<uint32_t>(result);
    return EGL_NO_SURFACE;
}

EGLBoolean eglDestroySurface(EGLDisplay dpy, EGLSurface surface)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_FALSE;
    auto *d = static_cast<egl_display *>(dpy);
    int32_t result = egl_check_display_valid_and_retain(d);
    if (result != EGL_SUCCESS)
        return eglp_finish(state, result);
    pthread_mutex_t *bindings = osup_mutex_static_get(EGLP_MUTEX_BINDINGS);
    // Held across validation, marking and destruction, so no other thread can bind or destroy the
    // surface between these steps.
    osup_mutex_lock(bindings);
    // The placeholder has no record to take apart; destroying it simply succeeds.
    if (surface != EGLP_SURFACE_PLACEHOLDER) {
        // Static mutex 10 keeps the listed, undeleted surface so until it
        // is marked.
        result = eglp_surface_validate_and_retain(d, surface);
        // A lost window is still the application's to destroy; static
        // mutex 10 keeps it listed meanwhile.
        if (result == EGL_BAD_NATIVE_WINDOW) {
            eglp_surface_retain(surface);
            result = EGL_SUCCESS;
        }
        if (result == EGL_SUCCESS) {
            auto *s = static_cast<eglp_surface *>(surface);
            // The reference was needed only for the validation. It can be given back before s is
            // used again because the mutex still keeps the surface listed.
            eglp_surface_release(s);
            // Marking decides who finishes the job: the surface is destroyed here only when it
            // reports true, and otherwise it just stays marked.
            if (eglp_surface_mark_deleted(s))
                eglp_surface_destroy(s);
        } else {
            result = EGL_BAD_SURFACE;
        }
    }
    osup_mutex_unlock(bindings);
    // Comes after the surface's destruction, which may still need the display.
    egl_display_release(d);
    return eglp_finish(state, result);
}

EGLBoolean eglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint *value)
{
    // Passes false because eglp_query does not look at the bound flag and so needs no bindings
    // mutex.
    return eglp_surface_entry(dpy, surface, false, [&](eglp_thread_state *state, eglp_surface *s) {
        return eglp_query(state, s, attribute, value);
    });
}

EGLBoolean eglSurfaceAttrib(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint value)
{
    // Static mutex 10: the bound flag is read.
    return eglp_surface_entry(dpy, surface, true, [&](eglp_thread_state *, eglp_surface *s) {
        return eglp_surface_attrib(s, attribute, value);
    });
}

EGLBoolean eglBindTexImage(EGLDisplay dpy, EGLSurface surface, EGLint buffer)
{
    // The bound flag is tested and then set, so the bindings mutex has to span the whole call.
    return eglp_surface_entry(dpy, surface, true, [&](eglp_thread_state *state, eglp_surface *s) {
        return eglp_bind_tex_image(state, s, buffer);
    });
}

EGLBoolean eglReleaseTexImage(EGLDisplay dpy, EGLSurface surface, EGLint buffer)
{
    // Needs the bindings mutex for the same reason as binding: the flag is read first and cleared
    // later.
    return eglp_surface_entry(dpy, surface, true, [&](eglp_thread_state *state, eglp_surface *s) {
        return eglp_release_tex_image(state, s, buffer);
    });
}

EGLBoolean eglCopyBuffers(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target)
{
    // Runs without the bindings mutex: the copy does not use the bound flag, and its wait for the
    // GPU would hold up binds and destructions elsewhere.
    return eglp_surface_entry(dpy, surface, false, [&](eglp_thread_state *state, eglp_surface *s) {
        return eglp_copy_buffers(state, s, target);
    });
}

void eglp_release_tex_image_binding(uint32_t texture, gles_share_group *group)
{
    // Only a texture name and its share group are given, not the display, so all displays are
    // searched until a match turns up.
    for (egl_display *d = eglp_display_next(nullptr); d != nullptr; d = eglp_display_next(d)) {
        osup_mutex_lock(&d->mutex);
        bool initialised = d->state == 1;
        // Unlocked before the surface mutex is taken. eglp_surface_build locks the two the other
        // way round, so holding both here could deadlock.
        osup_mutex_unlock(&d->mutex);
        if (!initialised)
            continue;
        bool found = false;
        osup_mutex_lock(&d->surface_mutex);
        for (cutils_list_node *n = d->surfaces.head; n != nullptr && !found; n = n->next) {
            auto *s = reinterpret_cast<eglp_surface *>(reinterpret_cast<char *>(n) - offsetof(eglp_surface, link));
            // Name and share group must both match: texture 5 can exist in two groups, and only
            // the binding from this group may be cleared.
            if (s->type == EGLP_SURFACE_PBUFFER && eglp_surface_bound(s) && s->bound_texture == texture &&
                s->bound_share_group == group) {
                eglp_surface_set_bound(s, 0);
                found = true;
            }
        }
        osup_mutex_unlock(&d->surface_mutex);
        // One texture image has one pbuffer behind it, so the first match ends the search over the
        // remaining displays.
        if (found)
            return;
    }
}

EGLBoolean eglWaitClient(void)
{
    eglp_thread_state *state = eglp_thread_state_get();
    // Waiting has no failure to report here, so a thread without state still gets EGL_TRUE.
    if (state == nullptr)
        return EGL_TRUE;
    // Without a current context glFinish has nothing to finish.
    glFinish();
    state->error = EGL_SUCCESS;
    return EGL_TRUE;
}

EGLBoolean eglWaitGL(void)
{
    // OpenGL ES is the only API, so the bound API is already the one to wait
    // for and stays as it is.
    EGLenum saved = eglQueryAPI();
    eglBindAPI(EGL_OPENGL_ES_API);
    eglWaitClient();
    // EGL_NONE is no API that could be bound again, so in that case there is nothing to restore.
    if (saved != EGL_NONE)
        eglBindAPI(saved);
    return EGL_TRUE;
}

EGLBoolean eglWaitNative(EGLint engine)
{
    eglp_thread_state *state = eglp_thread_state_get();
    // Without a current context there is no display to ask, and the wait counts as done.
    if (state == nullptr || state->context == nullptr)
        return EGL_TRUE;
    auto *c = static_cast<egl_context *>(state->context);
    egl_display *d = c->display;
    // A display that has become invalid has nothing left to wait for either, so this is reported
    // as success and not as a display error.
    if (egl_check_display_valid_and_retain(d) != EGL_SUCCESS) {
        state->error = EGL_SUCCESS;
        return EGL_TRUE;
    }
    EGLBoolean result = EGL_TRUE;
    eglp_winsys_wait_native_fn wait = eglp_winsys_get_wait_native(d->winsys);
    if (wait != nullptr) {
        int32_t answer = wait(d->winsys_display, engine);
        // The window system answers 1 for success; anything else is recorded as a bad engine, and
        // the answer itself becomes the return value.
        state->error = answer == 1 ? EGL_SUCCESS : EGL_BAD_PARAMETER;
        result = static_cast<EGLBoolean>(answer);
    }
    egl_display_release(d);
    gles_context_wait_native(c->gles, d);
    return result;
}
