// Level storage records and per-context images: their surface slots, the
// trackers an image's GPU work goes to (its own, the stencil surface's, or
// the context's common one of an EGL-shared surface), the export of an
// image's surface and the flush before an attached image is respecified.

#include "gles/objects/vexa_gles_image.h"

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_resources.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "memory/vexa_cmem_registry.h"

// Keeps a context's image in step with the share group's level record: the image takes over the
// record's surfaces, format and size, then picks the tracker for them. A surface shared with EGL
// has one counted tracker record per context, found in a dictionary by the surface's address under
// a mutex. An image holds one count while its active tracker is such a record, so a change of
// surface pairs a take with a give-back. Level records and images must be initialised first, since
// the setters release whatever the slots hold.
static_assert(sizeof(cdeps_tracker) <= GLES_TRACKER_SLAB_OBJECT_SIZE, "the tracker pool's objects hold a tracker");

namespace {

// Points a surface slot at a new surface, moving the reference; true when
// the slot changed.
bool glesp_take_surface(cobj_template **slot, cobj_template *surface)
{
    cobj_template *old = *slot;
    if (old == surface)
        return false;
    // The new surface is retained before the old one is released, so it survives even if the old
    // one held its last other reference.
    if (surface != nullptr)
        cobj_template_retain(surface);
    if (old != nullptr)
        cobj_template_release(old);
    *slot = surface;
    return true;
}

bool glesp_take_image_surface(void **slot, cobj_template *surface)
{
    // Image slots are untyped, so the exchange works on a typed local copy that is stored back
    // afterwards.
    auto *current = static_cast<cobj_template *>(*slot);
    const bool changed = glesp_take_surface(&current, surface);
    *slot = current;
    return changed;
}

bool glesp_is_shared(cobj_template *surface)
{
    return surface != nullptr && cobj_template_is_shared(surface) != 0;
}

bool glesp_uses_shared_tracker(const gles_image *image)
{
    // The active tracker is either the one embedded in the image or one inside a context record,
    // so comparing addresses is enough to tell whether a count is held.
    return image->tracker != &image->own_tracker;
}

cmem_heap *glesp_device_heap(gles_context *ctx)
{
    return &cmemp_state(ctx->device_context)->default_heap;
}

} // namespace

void gles_level_storage_init(gles_level_storage *storage)
{
    // Only for raw memory: on a record in use this would lose its references without releasing
    // them.
    memset(storage, 0, sizeof(*storage));
}

void gles_level_storage_release(gles_level_storage *storage)
{
    // Each setter leaves its slot null, so a second release finds nothing left to drop; format and
    // size keep their old values.
    gles_level_storage_set_event(storage, nullptr);
    (void)gles_level_storage_set_surface(storage, nullptr);
    (void)gles_level_storage_set_secondary_surface(storage, nullptr);
}

uint32_t gles_level_storage_set_surface(gles_level_storage *storage, cobj_template *surface)
{
    return glesp_take_surface(&storage->surface, surface) ? 1u : 0u;
}

uint32_t gles_level_storage_set_secondary_surface(gles_level_storage *storage, cobj_template *surface)
{
    return glesp_take_surface(&storage->secondary, surface) ? 1u : 0u;
}

void gles_level_storage_set_event(gles_level_storage *storage, cmar_event *event)
{
    // Retaining first makes it harmless to set the event already held: a count of 1 goes to 2 and
    // back to 1 instead of reaching 0 in between.
    if (event != nullptr)
        cmar_event_retain(event);
    cmar_event_release(storage->pending_event);
    storage->pending_event = event;
}

gles_shared_tracker *gles_context_get_shared_surface_tracker(gles_context *ctx, cobj_template *surface)
{
    if (surface == nullptr)
        return nullptr;
    const auto key = reinterpret_cast<uintptr_t>(surface);
    // The lock spans both lookup and insertion, so two threads asking for the same surface cannot
    // each make a record.
    pthread_mutex_lock(&ctx->shared_tracker_mutex);
    void *found = nullptr;
    if (cutils_ptrdict_get(&ctx->shared_trackers, key, &found) == 0 && found != nullptr) {
        auto *record = static_cast<gles_shared_tracker *>(found);
        record->refcount++;
        pthread_mutex_unlock(&ctx->shared_tracker_mutex);
        return record;
    }
    auto *record =
        static_cast<gles_shared_tracker *>(cmem_heap_alloc(glesp_device_heap(ctx), sizeof(gles_shared_tracker)));
    if (record != nullptr) {
        cdeps_tracker_init(&record->tracker, ctx->device_context);
        record->refcount = 1;
        // A record that cannot be entered is undone completely, because no later lookup or release
        // could find it; the caller then gets NULL.
        if (cutils_ptrdict_insert(&ctx->shared_trackers, key, record) != 0) {
            cdeps_tracker_term(&record->tracker);
            cmem_heap_free(record);
            record = nullptr;
        } else {
            // Whatever another context did to the surface, the first use
            // here starts from a fresh instance.
            (void)cdeps_tracker_set_state(&record->tracker, 2);
        }
    }
    pthread_mutex_unlock(&ctx->shared_tracker_mutex);
    return record;
}

void gles_context_release_shared_surface_tracker(gles_context *ctx, cobj_template *surface)
{
    const auto key = reinterpret_cast<uintptr_t>(surface);
    pthread_mutex_lock(&ctx->shared_tracker_mutex);
    void *found = nullptr;
    // A surface without a record is passed over silently.
    if (cutils_ptrdict_get(&ctx->shared_trackers, key, &found) == 0 && found != nullptr) {
        auto *record = static_cast<gles_shared_tracker *>(found);
        // The last count removes the entry while the lock is still held, so no lookup can return a
        // record that is being freed.
        if (--record->refcount == 0) {
            (void)cutils_ptrdict_remove(&ctx->shared_trackers, key, nullptr);
            cdeps_tracker_term(&record->tracker);
            cmem_heap_free(record);
        }
    }
    pthread_mutex_unlock(&ctx->shared_tracker_mutex);
}

uint32_t gles_image_init(gles_context *ctx, gles_image *image)
{
    memset(image, 0, sizeof(*image));
    image->context = ctx;
    cdeps_tracker_init(&image->own_tracker, ctx->device_context);
    // This pointer leads into the image itself, so an image must not be moved or copied bytewise
    // after initialisation.
    image->tracker = &image->own_tracker;
    return 0;
}

void gles_image_term(gles_image *image)
{
    // The count goes back before the surface reference is dropped below, since the surface's
    // address is the key to the record.
    if (glesp_uses_shared_tracker(image) && image->surface != nullptr)
        gles_context_release_shared_surface_tracker(image->context, static_cast<cobj_template *>(image->surface));
    // The record may be gone by now, so the pointer must not keep leading into it.
    image->tracker = &image->own_tracker;
    cdeps_tracker_term(&image->own_tracker);
    if (image->second_tracker != nullptr) {
        cdeps_tracker_term(image->second_tracker);
        cmem_slab_free(image->second_tracker);
        image->second_tracker = nullptr;
    }
    (void)glesp_take_image_surface(&image->surface, nullptr);
    (void)glesp_take_image_surface(&image->stencil_surface, nullptr);
    image->surface_view = nullptr;
    image->stencil_view = nullptr;
}

uint32_t gles_image_create_tracker(gles_image *image)
{
    // Repeated calls keep the first tracker.
    if (image->second_tracker != nullptr)
        return 0;
    gles_context *ctx = image->context;
    auto *tracker = static_cast<cdeps_tracker *>(cmem_slab_alloc(&ctx->tracker_pool));
    if (tracker == nullptr)
        return 2;
    cdeps_tracker_init(tracker, ctx->device_context);
    cdeps_tracker_attach(image->tracker, tracker);
    image->second_tracker = tracker;
    return 0;
}

uint32_t gles_image_select_tracker(gles_image *image)
{
    auto *surface = static_cast<cobj_template *>(image->surface);
    // Falling back to the own tracker first means a failure below still leaves a usable one. A
    // count held on an earlier record is not given back here; that is up to the caller.
    image->tracker = &image->own_tracker;
    if (!glesp_is_shared(surface))
        return 0;
    gles_shared_tracker *record = gles_context_get_shared_surface_tracker(image->context, surface);
    if (record == nullptr)
        return 2;
    image->tracker = &record->tracker;
    return 0;
}

bool gles_image_update_from_storage(gles_image *image, const gles_level_storage *storage)
{
    // The count on the old surface's common tracker is given back only
    // after the new one is taken, so a surface kept keeps its record.
    // The old surface is held until then: its address is the record's key.
    cobj_template *old_shared =
        glesp_uses_shared_tracker(image) ? static_cast<cobj_template *>(image->surface) : nullptr;
    if (old_shared != nullptr)
        cobj_template_retain(old_shared);
    // Both takes must run. The primary one stands left of the || because, the other way round, a
    // changed stencil surface would short-circuit it and leave the old primary in place.
    const bool stencil_changed = glesp_take_image_surface(&image->stencil_surface, storage->secondary);
    const bool changed = glesp_take_image_surface(&image->surface, storage->surface) || stencil_changed;
    // The views borrow the surfaces without references of their own, which is why the teardown
    // merely clears them.
    image->surface_view = image->surface;
    image->stencil_view = image->stencil_surface;
    image->format = gles_format_make(storage->format, storage->format_id);
    image->width = storage->width;
    image->height = storage->height;
    image->depth = storage->depth;
    image->samples = storage->samples;
    // On failure the error is recorded and the image goes on with its own tracker; the new
    // surfaces stay in place.
    if (gles_image_select_tracker(image) != 0)
        gles_set_error(image->context, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    if (old_shared != nullptr) {
        // For an unchanged shared surface with a count of 1, the selection raised it to 2 and this
        // brings it back to 1, so the tracker and its recorded work survive.
        gles_context_release_shared_surface_tracker(image->context, old_shared);
        cobj_template_release(old_shared);
    }
    return changed;
}

bool gles_image_update_and_invalidate(gles_image *image, const gles_level_storage *storage)
{
    const bool changed = gles_image_update_from_storage(image, storage);
    // The attachments are left alone when both surfaces stayed the same, even if the record was
    // copied again.
    if (changed)
        gles_fb_attachment_list_invalidate(&image->fb_attachments);
    return changed;
}

uint32_t gles_image_share_surface(gles_image *image)
{
    auto *surface = static_cast<cobj_template *>(image->surface);
    if (surface == nullptr)
        return GLES_IMAGE_NOT_SHAREABLE;
    // An already shared surface is reported before the other conditions are tested, and gains no
    // reference or count.
    if (glesp_is_shared(surface))
        return GLES_IMAGE_ALREADY_SHARED;
    if (image->samples != 0 || image->stencil_surface != nullptr)
        return GLES_IMAGE_NOT_SHAREABLE;
    gles_context *ctx = image->context;
    // The work so far is known to the current tracker and is not carried over to the common one
    // selected below, so it has to finish first.
    uint32_t status = gles_tracker_flush_and_wait_all(ctx, image->tracker);
    if (status != 0)
        return status;
    status = cobj_template_enable_locking(surface);
    if (status != 0)
        return status;
    // This count is the export's: the record stays as long as the context.
    if (gles_context_get_shared_surface_tracker(ctx, surface) == nullptr)
        return 2;
    // The mark must precede the selection, which would otherwise see an unshared surface and stay
    // with the own tracker. After a first export the record counts 2, one for the export and one
    // for this image, so ending the image leaves 1.
    cobj_template_mark_shared(surface);
    status = gles_image_select_tracker(image);
    cobj_template_retain(surface);
    return status;
}

uint32_t gles_image_flush_if_attached(gles_context *ctx, gles_image *image)
{
    gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    // Only the draw framebuffer is considered, and one still awaiting validation is not flushed;
    // both cases report success.
    if (fb == nullptr || fb->needs_validation != 0 || !gles_fb_attachment_list_contains(&image->fb_attachments, fb))
        return 0;
    return gles_fb_flush(fb, 1, 0);
}

uint32_t gles_tracker_acquire_instance(cdeps_tracker *tracker, cobj_template *surface, uint8_t overwrite,
                                       cobj_instance **out)
{
    cobj_instance *instance = nullptr;
    // A nonzero overwrite suits callers that replace the whole content, as the framebuffer blit
    // does; image units pass 0 because shaders may write only part of it.
    const uint32_t status = overwrite != 0
                                ? cdeps_tracker_acquire_instance_fresh(tracker, surface, &instance)
                                : cdeps_tracker_acquire_instance_preserving(tracker, surface, &instance, nullptr, 0);
    if (status == 0)
        *out = instance;
    return status;
}
