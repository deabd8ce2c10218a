// Creation of EGL surfaces: the record with its semaphores, tracker and
// kernel stream, the attribute list of its type, the pbuffer and pixmap
// set-ups with their colour buffers, the hand-over to GLES, and the staged
// undo of every failure.

#include "egl/src/vexa_egl_api.h"

#include <stddef.h>
#include <string.h>

#include <initializer_list>

#include "base/src/vexa_base.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_surface.h"
#include "gles/api/vexa_gles_surface.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Turns a config, a native handle and an attribute list into a listed EGL surface.
// eglp_surface_create validates, allocates the record, merges the caller's attributes over the
// type's defaults and passes both lists to eglp_surface_build, which runs the set-up of the type
// under the display's surface mutex. A set-up function reports an EGL error code and leaves what
// it has stored in the record; eglp_surface_free_unlisted then takes the record apart according to
// which fields are filled. Insertion into the display's list is the last step, so a failed
// creation has nothing to unlink.
constexpr int32_t kEsBits = EGL_OPENGL_ES_BIT | EGL_OPENGL_ES2_BIT | EGL_OPENGL_ES3_BIT_KHR;
constexpr uint32_t kNativePixmap = 0x30B0;
// Bounds the list on the stack of eglp_surface_create. The longest defaults are the pbuffer's ten
// pairs plus EGL_NONE, 21 values, and the array holds 12 * 2 + 1 = 25. A new default pair has to
// stay within this bound.
constexpr uint32_t kMaxListPairs = 12;

// The type's defaults, which the application's list may only change.
uint32_t eglp_surface_default_list(uint32_t type, int32_t *list)
{
    static const int32_t kPbuffer[] = {EGL_WIDTH,
                                       0,
                                       EGL_HEIGHT,
                                       0,
                                       EGL_LARGEST_PBUFFER,
                                       0,
                                       EGL_TEXTURE_FORMAT,
                                       EGL_NO_TEXTURE,
                                       EGL_TEXTURE_TARGET,
                                       EGL_NO_TEXTURE,
                                       EGL_MIPMAP_TEXTURE,
                                       0,
                                       EGL_VG_COLORSPACE,
                                       EGL_VG_COLORSPACE_sRGB,
                                       EGL_VG_ALPHA_FORMAT,
                                       EGL_VG_ALPHA_FORMAT_NONPRE,
                                       EGL_GL_COLORSPACE_KHR,
                                       EGL_GL_COLORSPACE_LINEAR_KHR,
                                       EGL_COLOR_COMPONENT_TYPE_EXT,
                                       EGL_COLOR_COMPONENT_TYPE_FIXED_EXT,
                                       EGL_NONE};
    static const int32_t kPixmap[] = {EGL_RENDER_BUFFER,
                                      EGL_SINGLE_BUFFER,
                                      EGL_VG_COLORSPACE,
                                      EGL_VG_COLORSPACE_sRGB,
                                      EGL_VG_ALPHA_FORMAT,
                                      EGL_VG_ALPHA_FORMAT_NONPRE,
                                      EGLP_DISCARD_SAMPLES,
                                      0,
                                      EGL_GL_COLORSPACE_KHR,
                                      EGL_GL_COLORSPACE_LINEAR_KHR,
                                      EGL_NONE};
    static const int32_t kWindow[] = {EGL_RENDER_BUFFER,
                                      EGL_BACK_BUFFER,
                                      EGL_GL_COLORSPACE_KHR,
                                      EGL_GL_COLORSPACE_LINEAR_KHR,
                                      EGL_COLOR_COMPONENT_TYPE_EXT,
                                      EGL_COLOR_COMPONENT_TYPE_FIXED_EXT,
                                      EGL_NONE};
    const int32_t *from = type == EGLP_SURFACE_PBUFFER ? kPbuffer : type == EGLP_SURFACE_PIXMAP ? kPixmap : kWindow;
    uint32_t n = type == EGLP_SURFACE_PBUFFER  ? sizeof(kPbuffer) / sizeof(int32_t)
                 : type == EGLP_SURFACE_PIXMAP ? sizeof(kPixmap) / sizeof(int32_t)
                                               : sizeof(kWindow) / sizeof(int32_t);
    // The count includes the EGL_NONE terminator, so the copy is a complete list in itself.
    memcpy(list, from, n * sizeof(int32_t));
    // The display-less build's windows also choose their compression.
    if (type == EGLP_SURFACE_WINDOW && eglp_build_has_surface_compression()) {
        // Overwrites the terminator and writes a new one behind the added pair. The window
        // defaults have n = 7, so the attribute lands at index 6, its value at 7 and EGL_NONE at
        // 8, giving n = 9.
        list[n - 1] = EGL_SURFACE_COMPRESSION_EXT;
        list[n] = EGL_SURFACE_COMPRESSION_FIXED_RATE_NONE_EXT;
        list[n + 1] = EGL_NONE;
        n += 2;
    }
    return n;
}

int32_t eglp_value(const int32_t *list, int32_t attribute)
{
    // The outcome of the search is not looked at, so this 0 is the answer for an attribute the
    // search leaves unwritten. EGLP_DISCARD_SAMPLES, for instance, is missing from the pbuffer and
    // window defaults.
    int32_t v = 0;
    eglp_attrib_list_find(list, attribute, &v);
    return v;
}

int32_t eglp_pbuffer_init(eglp_surface *s, const int32_t *list, const int32_t *user)
{
    const eglp_config *c = s->config;
    if ((c->renderable_type & kEsBits) == 0) {
        // Looks in the caller's own list, because the merged one contains these three attributes
        // from the defaults whether or not the application named them.
        for (int32_t a : {EGL_TEXTURE_FORMAT, EGL_TEXTURE_TARGET, EGL_MIPMAP_TEXTURE})
            if (eglp_check_attribute_present(user, a))
                return EGL_BAD_ATTRIBUTE;
    }
    s->swap_behavior = EGL_BUFFER_DESTROYED;
    s->render_buffer = EGL_BACK_BUFFER;
    s->largest_pbuffer = eglp_value(list, EGL_LARGEST_PBUFFER);
    s->texture_format = eglp_value(list, EGL_TEXTURE_FORMAT);
    s->mipmap_texture = eglp_value(list, EGL_MIPMAP_TEXTURE);
    const int32_t target = eglp_value(list, EGL_TEXTURE_TARGET);
    const int64_t mw = c->max_pbuffer_width, mh = c->max_pbuffer_height;
    int64_t w = eglp_value(list, EGL_WIDTH), h = eglp_value(list, EGL_HEIGHT);
    // A surface meant as a 2D texture shrinks with its proportions kept; other pbuffers have their
    // sides cut independently.
    const bool keep_aspect =
        target == EGL_TEXTURE_2D && (s->texture_format == EGL_TEXTURE_RGB || s->texture_format == EGL_TEXTURE_RGBA);
    // With limits of 4096 x 1024, a texture request of 8192 x 4096 first becomes 4096 x 2048. That
    // height is still too large, so the second step halves both sides to 2048 x 1024. Without
    // EGL_LARGEST_PBUFFER an oversized request is refused instead of shrunk.
    if (w > mw) {
        if (!s->largest_pbuffer)
            return EGL_BAD_ATTRIBUTE;
        if (keep_aspect) {
            h = static_cast<int64_t>(static_cast<float>(h) * static_cast<float>(mw) / static_cast<float>(w));
            w = mw;
            if (h > mh) {
                w = w * mh / h;
                h = mh;
            }
        } else {
            w = mw;
            h = h < mh ? h : mh;
        }
    } else if (h > mh) {
        if (!s->largest_pbuffer)
            return EGL_BAD_ATTRIBUTE;
        // The width must be scaled before h is overwritten, as the ratio needs the requested
        // height: 1000 x 8192 under a height limit of 4096 gives 1000 * 4096 / 8192 = 500.
        if (keep_aspect)
            w = w * mh / h;
        h = mh;
    }
    // A zero side is a legal request, but the colour buffer is made one pixel wide or high, and
    // the flag records that the side was zero.
    if (w == 0) {
        w = 1;
        s->zero_width = 1;
    }
    if (h == 0) {
        h = 1;
        s->zero_height = 1;
    }
    // Format and target have to agree: a texture format needs both a target and a config that can
    // bind that format, while EGL_NO_TEXTURE allows no target. eglp_query relies on this when it
    // derives the target from the format.
    if ((s->texture_format == EGL_TEXTURE_RGB && (c->bind_to_texture_rgb != 1 || target == EGL_NO_TEXTURE)) ||
        (s->texture_format == EGL_TEXTURE_RGBA && (c->bind_to_texture_rgba != 1 || target == EGL_NO_TEXTURE)) ||
        (s->texture_format == EGL_NO_TEXTURE && target != EGL_NO_TEXTURE))
        return EGL_BAD_MATCH;
    // Both sides may be within their own limits while the area is not, so shrinking does not spare
    // a request this test. The product is formed in 64 bits.
    if (w * h > c->max_pbuffer_pixels)
        return EGL_BAD_ATTRIBUTE;
    uint64_t format = eglp_call_config_get_color_buffer_format(c);
    // Replaces the four-bit field at bits 23 to 26 with the tiled layout and keeps the rest of the
    // config's format word.
    format = (format & ~(static_cast<uint64_t>(0xF) << 23)) | static_cast<uint64_t>(COBJ_LAYOUT_TILED) << 23;
    s->surface_buffer = egl_color_buffer_new(s->display, format, static_cast<uint32_t>(w), static_cast<uint32_t>(h), c,
                                             0, 0, 0, nullptr);
    if (s->surface_buffer == nullptr)
        return EGL_BAD_ALLOC;
    s->buffer_mode = EGLP_BUFFER_SURFACE;
    return EGL_SUCCESS;
}

void eglp_group_release(egl_color_buffer_group *group)
{
    // Releases the layers before the group, since freeing the group leaves the layer references
    // alone. Empty slots are skipped.
    for (uint32_t i = 0; i < egl_color_buffer_group_get_num_layers(group); i++) {
        egl_color_buffer *b = egl_color_buffer_group_get_layer(group, i);
        if (b != nullptr)
            egl_color_buffer_release(b);
    }
    egl_color_buffer_group_free(group);
}

// Surface mutex held.
int32_t eglp_pixmap_surface_init(eglp_surface *s, const int32_t *list)
{
    egl_display *d = s->display;
    s->swap_behavior = EGL_BUFFER_DESTROYED;
    s->render_buffer = eglp_value(list, EGL_RENDER_BUFFER);
    // Refuses a second surface for the same native pixmap on this display. The caller holds the
    // surface mutex until the new surface is listed, so two threads cannot both pass this search
    // with one pixmap.
    for (cutils_list_node *n = d->surfaces.head; n != nullptr; n = n->next) {
        // The list links nodes embedded in the records; subtracting the offset of link leads back
        // to the surface.
        auto *other = reinterpret_cast<eglp_surface *>(reinterpret_cast<char *>(n) - offsetof(eglp_surface, link));
        if (other->type == EGLP_SURFACE_PIXMAP && other->native == s->native)
            return EGL_BAD_ALLOC;
    }
    void *pixmap = reinterpret_cast<void *>(static_cast<uintptr_t>(s->native));
    eglp_winsys_create_pixmap_fn create = eglp_winsys_get_create_pixmap(d->winsys);
    if (create == nullptr)
        return EGL_BAD_NATIVE_PIXMAP;
    void *ws = nullptr;
    int32_t result = create(d->winsys_display, pixmap, s, &ws);
    if (result != EGL_SUCCESS)
        return result;
    // Stored only after a successful create, so the common undo does not destroy a window-system
    // surface that was not made.
    s->winsys_surface = ws;
    eglp_winsys_color_buffers_fn buffers = eglp_winsys_get_color_buffers(d->winsys);
    egl_color_buffer_group *group = nullptr;
    result = buffers != nullptr ? buffers(d->winsys_display, kNativePixmap, s->config, pixmap, nullptr, &group)
                                : EGL_BAD_NATIVE_PIXMAP;
    // Whatever error the window system gives is reported as a bad pixmap. After success the pixmap
    // must consist of exactly one present layer, and protected content is denied with
    // EGL_BAD_ACCESS.
    if (result != EGL_SUCCESS)
        result = EGL_BAD_NATIVE_PIXMAP;
    else if (egl_color_buffer_group_get_num_layers(group) != 1 || egl_color_buffer_group_get_layer(group, 0) == nullptr)
        result = EGL_BAD_NATIVE_PIXMAP;
    else if (egl_color_buffer_is_protected(egl_color_buffer_group_get_layer(group, 0)))
        result = EGL_BAD_ACCESS;
    if (result == EGL_SUCCESS) {
        // The group's reference becomes the surface's.
        s->surface_buffer = egl_color_buffer_group_get_layer(group, 0);
        s->buffer_mode = EGLP_BUFFER_SURFACE;
        // Frees the container alone; eglp_group_release here would drop the reference that the
        // surface has just taken over.
        egl_color_buffer_group_free(group);
        return EGL_SUCCESS;
    }
    if (group != nullptr)
        eglp_group_release(group);
    eglp_winsys_destroy_surface_fn destroy = eglp_winsys_get_destroy_surface(d->winsys);
    if (destroy != nullptr)
        destroy(d->winsys_display, ws);
    // Cleared because eglp_surface_free_unlisted runs next for the failed creation and would
    // otherwise destroy the same window-system surface again.
    s->winsys_surface = nullptr;
    return result;
}

void eglp_surface_last_release(eglp_surface *surface)
{
    // Only signals and frees nothing, so the record's memory outlives this call and stays readable
    // for whoever waits on the semaphore.
    osup_sem_post(&surface->destroyed);
}

// The record with its semaphores, tracker and stream; NULL when they cannot
// be made.
eglp_surface *eglp_surface_alloc(egl_display *d, eglp_config *config, uint64_t native, uint32_t type)
{
    cmem_heap *heap = eglp_device_heap(d);
    auto *s = static_cast<eglp_surface *>(cmem_heap_alloc(heap, sizeof(eglp_surface)));
    if (s == nullptr)
        return nullptr;
    // The undo decides by null pointers and zero flags what exists, so the record must start out
    // cleared.
    memset(s, 0, sizeof(*s));
    s->tracker = static_cast<cdeps_tracker *>(cmem_heap_alloc(heap, sizeof(cdeps_tracker)));
    bool destroyed_made = false;
    // The short-circuit order matters: destroyed_made tells the clean-up whether the first
    // semaphore exists when a later step fails. A wait on destroyed blocks until it is posted,
    // whereas throttle lets two waits through before a post is needed.
    if (s->tracker == nullptr || !(destroyed_made = osup_sem_init(&s->destroyed, 0) == 0) ||
        osup_sem_init(&s->throttle, 2) != 0) {
        if (destroyed_made)
            osup_sem_term(&s->destroyed);
        cmem_heap_free(s->tracker);
        cmem_heap_free(s);
        return nullptr;
    }
    cdeps_tracker_init(s->tracker, d->device_context);
    cdeps_tracker_set_state(s->tracker, CDEPS_STATE_RENEWED);
    s->config = config;
    s->display = d;
    s->type = type;
    s->native = native;
    s->refcount = 1;
    s->release = eglp_surface_last_release;
    s->multisample_resolve = EGL_MULTISAMPLE_RESOLVE_DEFAULT;
    s->pending_result = EGL_SUCCESS;
    // Zero would be a valid descriptor number, so the cleared field is replaced by -1 before the
    // stream is attempted.
    s->stream_fd = -1;
    // A surface without a stream is still a surface.
    s->stream_valid = base_stream_create(d->device_context, &s->stream_fd, s) == 0 ? 1 : 0;
    return s;
}

// Undoes a creation that did not reach the display's list.
void eglp_surface_free_unlisted(eglp_surface *s)
{
    // Detaches eglp_surface_last_release first: nobody waits for the destroyed semaphore of a
    // surface that was not handed out.
    s->release = nullptr;
    if (s->gles_buffers != nullptr)
        gles_surface_buffers_destroy(s->display->device_context, s->gles_buffers);
    // Runs for all types and after a failure at any stage, so it can meet a record whose window
    // part was not set up.
    eglp_window_surface_term(s);
    if (s->surface_buffer != nullptr)
        egl_color_buffer_release(s->surface_buffer);
    if (s->winsys_surface != nullptr) {
        eglp_winsys_destroy_surface_fn destroy = eglp_winsys_get_destroy_surface(s->display->winsys);
        if (destroy != nullptr)
            destroy(s->display->winsys_display, s->winsys_surface);
    }
    if (s->stream_valid)
        base_stream_destroy(&s->stream_fd);
    // The tracker and both semaphores need no test, because eglp_surface_alloc returns a record
    // only when all three exist.
    cdeps_tracker_term(s->tracker);
    cmem_heap_free(s->tracker);
    osup_sem_term(&s->throttle);
    osup_sem_term(&s->destroyed);
    cmem_heap_free(s);
}

bool eglp_display_initialised(egl_display *d)
{
    // The mutex covers just this read, so the answer can be outdated on return. eglp_surface_build
    // calls this with the surface mutex held, which fixes the lock order: surface mutex first,
    // then the display's mutex.
    osup_mutex_lock(&d->mutex);
    bool initialised = d->state == 1;
    osup_mutex_unlock(&d->mutex);
    return initialised;
}

int32_t eglp_surface_build(eglp_surface *s, const int32_t *list, const int32_t *user)
{
    egl_display *d = s->display;
    s->discard_samples = static_cast<uint32_t>(eglp_value(list, EGLP_DISCARD_SAMPLES));
    s->srgb = eglp_value(list, EGL_GL_COLORSPACE_KHR) == EGL_GL_COLORSPACE_SRGB_KHR ? 1 : 0;
    // sRGB is accepted only for configs with eight red bits; a config with five, for example,
    // gives EGL_BAD_MATCH.
    if (s->srgb && s->config->red_size != 8)
        return EGL_BAD_MATCH;
    s->gles_buffers = gles_surface_buffers_create(d->device_context);
    if (s->gles_buffers == nullptr)
        return EGL_BAD_ALLOC;
    // Held from the set-up to the insertion, so that the search for a pixmap already in use and
    // the listing of the new surface act as one step.
    osup_mutex_lock(&d->surface_mutex);
    int32_t result = EGL_NOT_INITIALIZED;
    if (eglp_display_initialised(d)) {
        if (s->type == EGLP_SURFACE_WINDOW)
            result = eglp_window_surface_init(s, list);
        else
            result =
                s->type == EGLP_SURFACE_PBUFFER ? eglp_pbuffer_init(s, list, user) : eglp_pixmap_surface_init(s, list);
        // A window hands its buffers over once it has acquired one.
        if (result == EGL_SUCCESS && s->type != EGLP_SURFACE_WINDOW &&
            eglp_surface_setup_gles_buffers(s) != EGL_SUCCESS)
            result = EGL_BAD_ALLOC;
        // Asked again because the display's mutex was free during the set-up and the display may
        // have been terminated meanwhile; the surface must not enter its list then.
        if (result == EGL_SUCCESS && !eglp_display_initialised(d))
            result = EGL_NOT_INITIALIZED;
        if (result == EGL_SUCCESS)
            cutils_list_push_front(&d->surfaces, &s->link);
    }
    osup_mutex_unlock(&d->surface_mutex);
    return result;
}

} // namespace

int32_t eglp_surface_create(egl_display *d, const void *config, uint64_t native, const int32_t *attributes,
                            uint32_t type, eglp_surface **out)
{
    if (eglp_display_check_config(d, config) != EGL_SUCCESS)
        return EGL_BAD_CONFIG;
    auto *c = static_cast<eglp_config *>(const_cast<void *>(config));
    // The surface type constants double as bits of the config's surface_type mask. Up to here
    // nothing has been allocated, so these errors return directly.
    if ((c->surface_type & static_cast<int32_t>(type)) == 0)
        return EGL_BAD_MATCH;
    eglp_surface *s = eglp_surface_alloc(d, c, native, type);
    if (s == nullptr)
        return EGL_BAD_ALLOC;
    int32_t list[kMaxListPairs * 2 + 1];
    eglp_surface_default_list(type, list);
    int32_t result = eglp_attrib_list_merge(attributes, list);
    if (result == EGL_SUCCESS)
        result = eglp_surface_check_attributes(c, list);
    if (result == EGL_SUCCESS && type == EGLP_SURFACE_PIXMAP)
        result = eglp_pixmap_check_config(d, c, reinterpret_cast<void *>(static_cast<uintptr_t>(native)));
    // The caller's list goes along with the merged one, since eglp_pbuffer_init must tell
    // attributes the application gave from defaults.
    if (result == EGL_SUCCESS)
        result = eglp_surface_build(s, list, attributes);
    // From the allocation onwards every failure comes through here, and *out stays untouched.
    if (result != EGL_SUCCESS) {
        eglp_surface_free_unlisted(s);
        return result;
    }
    *out = s;
    return EGL_SUCCESS;
}
