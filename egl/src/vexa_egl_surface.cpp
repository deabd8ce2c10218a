// EGL surface records: validation against the display's list, reference
// counting with the destroy semaphore, deferred destruction of surfaces
// deleted while current, the description of a surface's buffers handed to
// GLES (with the multisample companion and depth/stencil images), and the
// binding steps eglMakeCurrent takes.

#include "egl/src/vexa_egl_api.h"

#include <errno.h>
#include <stddef.h>

#include "base/src/vexa_base.h"
#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_surface.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_surface.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// The attribute eglp_surface_protection asks the window system for when a surface has no colour
// buffer to inspect.
constexpr int32_t kProtectedContent = 0x32C0;
constexpr uint32_t kTextureChannel = 8;
constexpr uint32_t kColourLayoutFlags = 285;
constexpr uint32_t kDepthLayoutFlags = 29;
// eglp_surface_buffers_desc_build picks one of these three formats from the depth and stencil
// sizes of the configuration.
constexpr uint64_t kDepthStencilFormat = 0x884D010;
constexpr uint64_t kDepthFormat = 0x8883010;
constexpr uint64_t kStencilFormat = 0x885E010;

// Steps back from the embedded list node to the record that holds it, so the node must be the link
// member of an eglp_surface.
eglp_surface *eglp_surface_from_link(cutils_list_node *node)
{
    return reinterpret_cast<eglp_surface *>(reinterpret_cast<char *>(node) - offsetof(eglp_surface, link));
}

// Surface mutex held. Handles come from applications: compared with the
// listed records, never followed.
eglp_surface *eglp_surface_find(egl_display *display, const void *handle)
{
    // A NULL handle ends the loop before the first node is looked at and so is reported as not
    // found.
    for (cutils_list_node *n = display->surfaces.head; handle != nullptr && n != nullptr; n = n->next)
        if (eglp_surface_from_link(n) == handle)
            return eglp_surface_from_link(n);
    return nullptr;
}

bool eglp_is_placeholder(const void *surface)
{
    return surface == EGLP_SURFACE_PLACEHOLDER;
}

// Clears the four layout bits, 23 to 26, and writes the tiled layout there; all other bits of the
// format stay as they were.
uint64_t eglp_with_tiled_layout(uint64_t format)
{
    return (format & ~(static_cast<uint64_t>(0xF) << 23)) | static_cast<uint64_t>(COBJ_LAYOUT_TILED) << 23;
}

// Combines the memory group with one of two base flag sets. Group 3 gives 0xC00000, so the result
// is 0xC0020F unprotected and 0xC1000E protected. A group of 16 or more does not fit the field and
// adds nothing.
uint64_t eglp_surface_memory_flags(uint32_t is_protected)
{
    uint8_t group = cctx_get_mem_group_id(kTextureChannel);
    uint64_t flags = group < 16 ? static_cast<uint64_t>(group) << 22 : 0;
    return flags | (is_protected ? 0x1000Eu : 0x20Fu);
}

// Retains the new template before releasing the old one, so that replacing a slot with the
// template it already holds cannot drop the last count. A NULL template just empties the slot. The
// slot must hold NULL or a counted template on entry.
void eglp_replace(cobj_template **slot, cobj_template *tmpl)
{
    if (tmpl != nullptr)
        cobj_template_retain(tmpl);
    if (*slot != nullptr)
        cobj_template_release(*slot);
    *slot = tmpl;
}

// The protection of a surface for binding: its colour buffer's flag, else
// the window system's answer (-1 when it cannot tell).
int32_t eglp_surface_protection(const eglp_surface *s)
{
    egl_color_buffer *b = eglp_surface_render_buffer(s);
    if (b != nullptr)
        return egl_color_buffer_is_protected(b) != 0 ? 1 : 0;
    eglp_winsys_query_window_fn query = eglp_winsys_get_query_window(s->display->winsys);
    return query != nullptr ? query(s->winsys_surface, kProtectedContent) : -1;
}

} // namespace

// ---- References ----

int32_t eglp_surface_validate_and_retain(egl_display *display, const void *surface)
{
    // The placeholder succeeds without a count being taken. eglp_surface_release ignores it too,
    // so callers can pair the two calls without a special case.
    if (eglp_is_placeholder(surface))
        return EGL_SUCCESS;
    // Lookup and retain share one critical section. eglp_surface_destroy needs the same mutex to
    // unlink a record before freeing it, so a record found here stays allocated until its count is
    // raised.
    osup_mutex_lock(&display->surface_mutex);
    eglp_surface *s = eglp_surface_find(display, surface);
    int32_t result = EGL_SUCCESS;
    // A deleted surface is refused even while it is still current somewhere and its record still
    // exists. On either error no reference is taken, so the caller must not release.
    if (s == nullptr || s->deleted)
        result = EGL_BAD_SURFACE;
    else if (s->type == EGLP_SURFACE_WINDOW && !__atomic_load_n(&s->window_valid, __ATOMIC_ACQUIRE))
        result = EGL_BAD_NATIVE_WINDOW;
    else
        eglp_surface_retain(s);
    osup_mutex_unlock(&display->surface_mutex);
    return result;
}

// The caller must already hold a reference, or the surface mutex with the record on the list; the
// count alone does not keep a record from being freed before this call.
void eglp_surface_retain(void *surface)
{
    if (surface == nullptr || eglp_is_placeholder(surface))
        return;
    __atomic_add_fetch(&static_cast<eglp_surface *>(surface)->refcount, 1, __ATOMIC_ACQ_REL);
}

void eglp_surface_release(void *surface)
{
    if (surface == nullptr || eglp_is_placeholder(surface))
        return;
    auto *s = static_cast<eglp_surface *>(surface);
    // Only the thread that takes the count to zero runs the release hook. The memory is not freed
    // here: eglp_surface_destroy waits on the destroyed semaphore and frees it, so nothing may
    // touch the record after the hook.
    if (__atomic_sub_fetch(&s->refcount, 1, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        s->release(s);
    }
}

// Needs a real record, not NULL or the placeholder, because it reads the display from it. The
// reference taken here is the one eglp_surface_unbind_current drops.
void eglp_surface_bind_current(void *surface)
{
    auto *s = static_cast<eglp_surface *>(surface);
    eglp_surface_retain(s);
    osup_mutex_lock(&s->display->surface_mutex);
    s->current = 1;
    osup_mutex_unlock(&s->display->surface_mutex);
}

void eglp_surface_unbind_current(void *surface)
{
    auto *s = static_cast<eglp_surface *>(surface);
    egl_display *d = s->display;
    osup_mutex_lock(&d->surface_mutex);
    s->current = 0;
    // The flag is copied while the binding's reference still protects the record. Once that
    // reference is gone, another thread may free a surface that was not marked deleted here, so it
    // must not be read again.
    bool deleted = s->deleted != 0;
    osup_mutex_unlock(&d->surface_mutex);
    // Changed outside the surface mutex, so it relies on the caller holding static mutex 10.
    d->current_binding_count--;
    eglp_surface_release(s);
    // Deletion of a current surface was put off by eglp_surface_mark_deleted, and this is where it
    // is completed. The reference has to be dropped first, since the destroy call waits for the
    // count to reach zero.
    if (deleted)
        eglp_surface_destroy(s);
}

// Example with a surface that is current once: the count is 2, this call makes it 1 and answers 0,
// and the later unbind makes it 0 and destroys the record. For a surface that is not current the
// answer is 1 and the caller must call eglp_surface_destroy itself.
uint32_t eglp_surface_mark_deleted(eglp_surface *surface)
{
    egl_display *d = surface->display;
    osup_mutex_lock(&d->surface_mutex);
    surface->deleted = 1;
    // Read in the same critical section that sets the deleted flag, and kept in a local because
    // the record may not be read after the release below.
    bool current = surface->current != 0;
    osup_mutex_unlock(&d->surface_mutex);
    eglp_surface_release(surface);
    return current ? 0 : 1;
}

void eglp_surface_list_destroy_all(cutils_list *detached)
{
    for (cutils_list_node *n = detached->head; n != nullptr;) {
        eglp_surface *s = eglp_surface_from_link(n);
        // Advances before the body runs, because the current record may be unlinked and freed in
        // it.
        n = n->next;
        // Termination may meet a surface eglDestroySurface already marked.
        if (s->deleted)
            continue;
        s->deleted = 1;
        eglp_surface_release(s);
        // A surface that is still current stays on the detached list, marked deleted;
        // eglp_surface_unbind_current destroys it when its binding ends.
        if (!s->current) {
            cutils_list_remove(detached, &s->link);
            eglp_surface_destroy(s);
        }
    }
}

// The creation reference must have been dropped before this call, and the calling thread must hold
// no reference of its own, or the wait below never ends.
void eglp_surface_destroy(eglp_surface *s)
{
    // A signal can interrupt the wait, so it is repeated; going on early would free a record that
    // others still use.
    while (osup_sem_wait(&s->destroyed) == EINTR) {
    }
    egl_display *d = s->display;
    // The texture is released while the colour buffer still exists, and only if the calling thread
    // has a GLES context to release it through.
    if (eglp_surface_bound(s) && gles_current_context != nullptr)
        eglp_gles_release_tex_image(gles_current_context, s);
    // A window gives back what it acquired and has shown nothing of.
    eglp_window_surface_term(s);
    if (s->surface_buffer != nullptr)
        egl_color_buffer_release(s->surface_buffer);
    if (s->intermediate_buffer != nullptr)
        egl_color_buffer_release(s->intermediate_buffer);
    if (s->stream_valid)
        base_stream_destroy(&s->stream_fd);
    // The GLES record goes before the tracker, because the depth and stencil slots were described
    // to GLES with this surface's tracker.
    gles_surface_buffers_destroy(d->device_context, s->gles_buffers);
    cdeps_tracker_term(s->tracker);
    cmem_heap_free(s->tracker);
    if (s->winsys_surface != nullptr) {
        eglp_winsys_destroy_surface_fn destroy = eglp_winsys_get_destroy_surface(d->winsys);
        if (destroy != nullptr)
            destroy(d->winsys_display, s->winsys_surface);
    }
    // Display termination works on a detached list, so the record may not be on the display's own
    // list. Unlinking it from a list it is not on would damage that list, hence the lookup first.
    osup_mutex_lock(&d->surface_mutex);
    if (eglp_surface_find(d, s) != nullptr)
        cutils_list_remove(&d->surfaces, &s->link);
    osup_mutex_unlock(&d->surface_mutex);
    osup_sem_term(&s->destroyed);
    osup_sem_term(&s->throttle);
    cmem_heap_free(s);
}

// ---- State the binding reads ----

uint32_t eglp_surface_is_current(const void *surface)
{
    const auto *s = static_cast<const eglp_surface *>(surface);
    osup_mutex_lock(&s->display->surface_mutex);
    uint32_t current = s->current;
    osup_mutex_unlock(&s->display->surface_mutex);
    return current;
}

uint32_t eglp_surface_is_deleted(const void *surface)
{
    const auto *s = static_cast<const eglp_surface *>(surface);
    osup_mutex_lock(&s->display->surface_mutex);
    uint32_t deleted = s->deleted;
    osup_mutex_unlock(&s->display->surface_mutex);
    return deleted;
}

// Takes any pointer, even a stale one, since it is only compared. The two queries above read the
// record at once and need a live one. The answer can be out of date as soon as the mutex is
// released.
uint32_t eglp_surface_is_listed(egl_display *display, const void *surface)
{
    osup_mutex_lock(&display->surface_mutex);
    bool listed = eglp_surface_find(display, surface) != nullptr;
    osup_mutex_unlock(&display->surface_mutex);
    return listed ? 1 : 0;
}

// The result is borrowed, with no count added. It can be NULL, for example for a window that has
// not yet acquired a buffer, so callers check it.
egl_color_buffer *eglp_surface_render_buffer(const eglp_surface *surface)
{
    if (surface->buffer_mode == EGLP_BUFFER_SURFACE)
        return surface->surface_buffer;
    if (surface->buffer_mode == EGLP_BUFFER_INTERMEDIATE)
        return surface->intermediate_buffer;
    return nullptr;
}

void eglp_surface_get_size(const void *surface, int32_t *width, int32_t *height)
{
    const auto *s = static_cast<const eglp_surface *>(surface);
    egl_color_buffer *b = eglp_surface_render_buffer(s);
    if (b == nullptr) {
        // With no colour buffer the window system is asked, and its answer is stored as it is,
        // without the rotation step below.
        eglp_winsys_query_window_fn query = eglp_winsys_get_query_window(s->display->winsys);
        *width = query != nullptr ? query(s->winsys_surface, EGL_WIDTH) : 0;
        *height = query != nullptr ? query(s->winsys_surface, EGL_HEIGHT) : 0;
        return;
    }
    int32_t w = s->zero_width ? 0 : static_cast<int32_t>(egl_color_buffer_get_width(b));
    int32_t h = s->zero_height ? 0 : static_cast<int32_t>(egl_color_buffer_get_height(b));
    uint32_t rotation = egl_color_buffer_get_rotation(b);
    // Quarter turns swap the sides: a 1280 by 720 buffer at 90 or 270 is reported as 720 by 1280,
    // while at 0 or 180 it stays as it is. Zeroed sides are swapped along with the others.
    bool turned = rotation == 90 || rotation == 270;
    *width = turned ? h : w;
    *height = turned ? w : h;
}

int32_t eglp_surface_get_render_buffer(const void *surface)
{
    return static_cast<const eglp_surface *>(surface)->render_buffer;
}

int32_t eglp_surface_check_bindable(egl_display *, const void *draw, const void *read)
{
    const auto *d = static_cast<const eglp_surface *>(draw);
    const auto *r = static_cast<const eglp_surface *>(read);
    // The placeholder has no buffers to bind.
    if (eglp_is_placeholder(d) || eglp_is_placeholder(r))
        return EGL_BAD_SURFACE;
    // One surface used for both roles cannot leak protected content into an unprotected one, so
    // the window system need not be asked.
    if (r != d) {
        int32_t read_protected = eglp_surface_protection(r);
        int32_t draw_protected = eglp_surface_protection(d);
        // An unknown read protection is none; an unknown draw protection
        // matches nothing.
        if (read_protected == 1 && draw_protected != 1)
            return EGL_BAD_ACCESS;
    }
    if ((d->type == EGLP_SURFACE_PBUFFER && eglp_surface_bound(d)) ||
        (r->type == EGLP_SURFACE_PBUFFER && eglp_surface_bound(r)))
        return EGL_BAD_ACCESS;
    return EGL_SUCCESS;
}

uint32_t eglp_surface_bind_to_gles(gles_context *gles, void *read, void *draw)
{
    auto *r = static_cast<eglp_surface *>(read);
    auto *d = static_cast<eglp_surface *>(draw);
    uint32_t status =
        eglp_gles_bind_surfaces(gles, r->gles_buffers, r->config, r->srgb, d->gles_buffers, d->config, d->srgb);
    // The index is also the number GLES is given for the framebuffer: 0 is draw and 1 is read. A
    // surface in both roles is handled twice, once for each.
    eglp_surface *roles[2] = {d, r};
    for (uint32_t which = 0; which < 2; which++) {
        egl_color_buffer *b = eglp_surface_render_buffer(roles[which]);
        if (b != nullptr)
            gles_default_framebuffer_set_orientation(gles, which, egl_color_buffer_get_rotation(b),
                                                     static_cast<uint8_t>(egl_color_buffer_get_y_inversion(b)));
        // A window acquires its buffer only once GLES first needs it.
        else if (roles[which]->type == EGLP_SURFACE_WINDOW)
            gles_default_framebuffer_set_acquire_callback(gles, which, eglp_window_surface_acquire_callback,
                                                          roles[which]);
    }
    return status;
}

uint32_t eglp_gles_bind_surfaces(gles_context *gles, void *read, const void *read_config, uint32_t read_flag,
                                 void *draw, const void *draw_config, uint32_t draw_flag)
{
    return gles_context_bind_egl_surfaces(gles, static_cast<gles_surface_buffers *>(read), read_config, read_flag,
                                          static_cast<gles_surface_buffers *>(draw), draw_config, draw_flag);
}

uint32_t eglp_gles_unbind_surfaces(gles_context *gles)
{
    return gles_context_unbind_egl_surfaces(gles);
}

// GLES takes the pbuffer's colour surface at the mipmap level and answers
// with the name of the texture it went to, which the binding records.
uint32_t eglp_gles_bind_tex_image(gles_context *gles, eglp_surface *surface, uint32_t *texture)
{
    *texture = 0;
    return gles_context_bind_tex_image(gles, surface->surface_buffer->surface, surface->tracker,
                                       static_cast<uint32_t>(surface->mipmap_level),
                                       surface->mipmap_texture != 0 ? 1 : 0, texture);
}

uint32_t eglp_gles_release_tex_image(gles_context *gles, eglp_surface *surface)
{
    // Uses the texture name recorded when the pbuffer was bound, so that name must still be in the
    // record when this is called.
    return gles_context_release_tex_image(gles, surface->bound_texture, static_cast<uint32_t>(surface->mipmap_level));
}

// ---- Buffers handed to GLES ----

uint64_t eglp_call_config_get_color_buffer_format(const eglp_config *config)
{
    // YUV configurations already carry their fourcc, so the channel sizes are not looked at.
    if (config->color_buffer_type == EGL_YUV_BUFFER_EXT)
        return egl_cobj_surface_format_create(config->yuv_fourcc, 0, config->yuv_conversion);
    struct {
        int32_t r, g, b, a;
        char fourcc[5];
    } static const kSizes[] = {{8, 8, 8, 8, "AB24"}, {8, 8, 8, 0, "BG24"}, {5, 6, 5, 0, "RG16"},
                               {4, 4, 4, 4, "RA12"}, {5, 5, 5, 1, "RA15"}, {10, 10, 10, 2, "AB30"}};
    // The match must be exact in all four sizes: 5, 6, 5, 0 gives RG16, while 5, 6, 5, 1 matches
    // no row and the function answers 0. Float configurations are kept apart and have one accepted
    // form, 16 bits in each channel.
    const int32_t sizes[4] = {config->red_size, config->green_size, config->blue_size, config->alpha_size};
    uint32_t fourcc = 0;
    if (config->component_type == EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT) {
        if (sizes[0] == 16 && sizes[1] == 16 && sizes[2] == 16 && sizes[3] == 16)
            fourcc = eglp_fourcc('A', 'B', '4', 'H');
    } else {
        for (const auto &k : kSizes)
            if (k.r == sizes[0] && k.g == sizes[1] && k.b == sizes[2] && k.a == sizes[3])
                fourcc = eglp_fourcc(k.fourcc[0], k.fourcc[1], k.fourcc[2], k.fourcc[3]);
    }
    return fourcc != 0 ? egl_cobj_surface_format_create(fourcc, 0, 0) : 0;
}

void eglp_surface_buffers_desc_init(eglp_surface_buffers_desc *desc)
{
    *desc = eglp_surface_buffers_desc{};
}

// Also leaves the slots NULL, so a second call does nothing.
void eglp_surface_buffers_desc_release(eglp_surface_buffers_desc *desc)
{
    for (eglp_surface_buffers_slot &slot : desc->slots) {
        eglp_replace(&slot.surface, nullptr);
        eglp_replace(&slot.multisample_surface, nullptr);
        eglp_replace(&slot.secondary_surface, nullptr);
    }
}

// The description must have been initialised, since slots are replaced and their old values
// released. After an answer of 0 it can be partly filled, so the caller releases it in either
// case, as eglp_surface_setup_gles_buffers does.
uint32_t eglp_surface_buffers_desc_build(eglp_surface *surface, uint8_t kind, uint32_t make_depth_stencil,
                                         uint32_t single_buffer, eglp_surface_buffers_desc *out)
{
    egl_color_buffer *buffer = eglp_surface_render_buffer(surface);
    const eglp_config *config = surface->config;
    cctx_device_context *device = surface->display->device_context;
    eglp_surface_buffers_slot &colour = out->slots[GLES_SURFACE_SLOT_COLOUR];
    colour.present = 1;
    colour.surface = eglp_color_buffer_get_surface(buffer);
    colour.tracker = eglp_color_buffer_get_tracker(buffer);
    colour.kind = kind;
    if (colour.surface == nullptr)
        return 0;
    // A surface told to discard its samples is treated as single-sampled even when its
    // configuration has sample buffers.
    const bool multisample = config->sample_buffers != 0 && surface->discard_samples == 0;
    const uint32_t is_protected = egl_color_buffer_is_protected(buffer);
    const uint32_t width = cobj_surface_get_width(colour.surface);
    const uint32_t height = cobj_surface_get_height(colour.surface);
    if (multisample && gles_surface_msaa_supported()) {
        colour.multisample = 1;
        colour.multisample_surface = eglp_color_buffer_get_msaa_surface(buffer);
        // The companion is made once and remembered on the colour buffer, so later builds for the
        // same buffer reuse it. It copies the colour format and size but with the tiled layout.
        if (colour.multisample_surface == nullptr) {
            auto *made = cobj_image_surface_create(
                device, eglp_surface_memory_flags(is_protected), width, height, static_cast<uint32_t>(config->samples),
                eglp_with_tiled_layout(egl_color_buffer_get_format(buffer)), kColourLayoutFlags);
            if (made == nullptr)
                return 0;
            colour.multisample_surface = &made->base;
            eglp_color_buffer_set_msaa_surface(buffer, colour.multisample_surface);
        }
    }
    // Rendering goes to the intermediate buffer here, so the surface's own buffer is passed along
    // as the secondary one.
    if (surface->buffer_mode == EGLP_BUFFER_INTERMEDIATE) {
        colour.secondary_surface = eglp_color_buffer_get_surface(surface->surface_buffer);
        colour.secondary_tracker = eglp_color_buffer_get_tracker(surface->surface_buffer);
    }
    out->single_buffer = single_buffer;

    const bool depth = config->depth_size > 0;
    const bool stencil = config->stencil_size > 0;
    // Having no depth or stencil to make counts as success, as does an empty colour surface.
    if (!make_depth_stencil || width < 1 || height < 1 || (!depth && !stencil))
        return 1;
    // With both sizes above zero one combined image serves both slots. Depth 16 with stencil 0
    // picks the depth format and fills the depth slot alone.
    const uint64_t format = depth && stencil ? kDepthStencilFormat : depth ? kDepthFormat : kStencilFormat;
    const uint64_t flags = eglp_surface_memory_flags(is_protected);
    auto *single = cobj_image_surface_create(device, flags, width, height, 1, format, kDepthLayoutFlags);
    if (single == nullptr)
        return 0;
    cobj_image_surface_template *many = nullptr;
    if (colour.multisample) {
        many = cobj_image_surface_create(device, flags, width, height, static_cast<uint32_t>(config->samples), format,
                                         kDepthLayoutFlags);
        if (many == nullptr) {
            // No slot refers to the single-sampled image yet, so releasing the description would
            // not free it; it has to be dropped here.
            cobj_template_release(&single->base);
            return 0;
        }
    }
    const uint32_t slots[2] = {GLES_SURFACE_SLOT_DEPTH, GLES_SURFACE_SLOT_STENCIL};
    const bool wanted[2] = {depth, stencil};
    for (uint32_t i = 0; i < 2; i++) {
        if (!wanted[i])
            continue;
        eglp_surface_buffers_slot &slot = out->slots[slots[i]];
        slot.present = 1;
        // Each wanted slot takes its own count. With depth and stencil the image goes from 1 to 3,
        // and the release after the loop leaves 2, one for each slot.
        eglp_replace(&slot.surface, &single->base);
        if (many != nullptr)
            eglp_replace(&slot.multisample_surface, &many->base);
        slot.multisample = colour.multisample;
        // Depth and stencil use the surface's tracker, whereas colour uses the tracker of its
        // buffer.
        slot.tracker = surface->tracker;
        slot.kind = kind;
    }
    // The slots hold their own counts.
    cobj_template_release(&single->base);
    if (many != nullptr)
        cobj_template_release(&many->base);
    return 1;
}

int32_t eglp_surface_setup_gles_buffers(eglp_surface *surface)
{
    if (eglp_color_buffer_set_srgb(surface->surface_buffer, surface->srgb) != 0)
        return EGL_BAD_ALLOC;
    eglp_surface_buffers_desc desc;
    eglp_surface_buffers_desc_init(&desc);
    uint32_t built = eglp_surface_buffers_desc_build(surface, GLES_SURFACE_KIND_SINGLE, 1, 0, &desc);
    // The 3 only stands for a failure, as any status other than 0 becomes EGL_BAD_ALLOC below.
    // GLES is not called with a description that was not completed.
    uint32_t status = built ? gles_surface_buffers_set(surface->gles_buffers, &desc) : 3;
    eglp_surface_buffers_desc_release(&desc);
    return status == 0 ? EGL_SUCCESS : EGL_BAD_ALLOC;
}

// ---- Exports ----

int32_t egl_check_surface_valid_and_retain(egl_display *display, void *surface)
{
    return eglp_surface_validate_and_retain(display, surface);
}

void egl_surface_release(void *surface)
{
    eglp_surface_release(surface);
}

// The result is borrowed from the surface, so the caller must keep its reference while using it.
void *egl_get_winsys_surface(egl_display *, void *surface)
{
    if (surface == nullptr || eglp_is_placeholder(surface))
        return nullptr;
    return static_cast<eglp_surface *>(surface)->winsys_surface;
}

uint32_t vexa_egl_surface_get_front_buffer_rendering_supported(void *surface, uint32_t *compressed)
{
    *compressed = 0;
    if (surface == nullptr || eglp_is_placeholder(surface))
        return 0;
    egl_color_buffer *b = eglp_surface_render_buffer(static_cast<eglp_surface *>(surface));
    if (b == nullptr)
        return 0;
    const uint64_t format = egl_color_buffer_get_format(b);
    // Any layout other than the compressed one can be shown while rendered to, and the flag stays
    // 0.
    if (cobj_format_layout(format) != COBJ_LAYOUT_QFBC)
        return 1;
    *compressed = 1;
    // For the compressed layout bit 35 of the format decides; if it is clear the answer is 0 with
    // the flag at 1, which tells this case from a missing buffer, where both are 0.
    return (format >> 35) & 1 ? 1 : 0;
}
