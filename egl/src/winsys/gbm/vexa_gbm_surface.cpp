// GBM surfaces as their clients see them: creation, and the lock and
// release of the buffer EGL presented last.

#include <stdlib.h>

#include "egl/src/winsys/gbm/vexa_gbm.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// Other usage bits make gbm_surface_create fail. The flags are only checked, not kept in the
// surface.
constexpr uint32_t kSurfaceFlags = GBM_BO_USE_SCANOUT | GBM_BO_USE_RENDERING;

// With the surface mutex held: the newest buffer object in state front.
gbm_bo *gbmp_front_locked(gbm_surface *surface)
{
    // The first match from the head wins, so the order of the list decides which buffer counts as
    // newest.
    for (winsys_list_node *n = surface->buffers.head; n != nullptr; n = n->next) {
        gbm_bo *bo = gbmp_bo_from_link(n);
        if (bo->surface_state == GBMP_BO_FRONT)
            return bo;
    }
    return nullptr;
}

} // namespace

VEXA_EXPORT gbm_surface *gbm_surface_create(gbm_device *gbm, uint32_t width, uint32_t height, uint32_t format,
                                            uint32_t flags)
{
    if ((flags & ~kSurfaceFlags) != 0)
        return nullptr;
    // The NULL list means that no modifier was chosen. The checks of device, size and format are
    // left to the callee.
    return gbm_surface_create_with_modifiers(gbm, width, height, format, nullptr, 0);
}

VEXA_EXPORT gbm_surface *gbm_surface_create_with_modifiers(gbm_device *gbm, uint32_t width, uint32_t height,
                                                           uint32_t format, const uint64_t *modifiers,
                                                           const unsigned int count)
{
    if (gbm == nullptr || width == 0 || height == 0 || format == GBMP_FORMAT_LEGACY)
        return nullptr;
    // The record keeps signed sizes.
    if (width > INT32_MAX || height > INT32_MAX)
        return nullptr;
    // Without a list the surface keeps GBMP_MOD_INVALID. With one, the first supported entry wins,
    // so clients should put their preferred modifier first.
    uint64_t modifier = GBMP_MOD_INVALID;
    if (modifiers != nullptr) {
        bool found = false;
        for (unsigned int i = 0; i < count && !found; i++) {
            if (gbmp_format_supported(format, modifiers[i])) {
                modifier = modifiers[i];
                found = true;
            }
        }
        // A list that is empty or has no supported entry fails, with no fallback to a surface
        // without modifier.
        if (!found || modifier == GBMP_MOD_INVALID)
            return nullptr;
    } else if (!gbmp_format_supported(format, GBMP_MOD_INVALID)) {
        return nullptr;
    }
    // Zeroed memory makes the buffer list start out empty, so a lock before the first present
    // finds no buffer and returns NULL.
    auto *s = static_cast<gbm_surface *>(calloc(1, sizeof(gbm_surface)));
    if (s == nullptr)
        return nullptr;
    if (pthread_mutex_init(&s->mutex, nullptr) != 0) {
        free(s);
        return nullptr;
    }
    // The device is retained only after the last step that can fail, so the error paths above have
    // no reference to return.
    gbmp_device_retain(gbm);
    s->device = gbm;
    s->width = static_cast<int32_t>(width);
    s->height = static_cast<int32_t>(height);
    s->format = format;
    s->modifier = modifier;
    __atomic_store_n(&s->refcount, 1, __ATOMIC_RELEASE);
    return s;
}

// Moves the front buffer to locked and gives the client a reference, to be returned with
// gbm_surface_release_buffer. A second call does not return the same buffer while it is locked,
// and NULL means that none is in state front.
VEXA_EXPORT gbm_bo *gbm_surface_lock_front_buffer(gbm_surface *surface)
{
    if (surface == nullptr)
        return nullptr;
    pthread_mutex_lock(&surface->mutex);
    gbm_bo *bo = gbmp_front_locked(surface);
    if (bo != nullptr) {
        bo->surface_state = GBMP_BO_LOCKED;
        // The reference is taken while the mutex is still held, so the buffer found cannot be let
        // go between the search and the retain.
        gbmp_bo_retain(bo);
    }
    pthread_mutex_unlock(&surface->mutex);
    return bo;
}

// Neither the state nor the count changes, so the pointer is only lent: it must not be passed to
// gbm_surface_release_buffer as if it had been locked.
VEXA_EXPORT gbm_bo *gbm_surface_nolock_front_buffer(gbm_surface *surface)
{
    if (surface == nullptr)
        return nullptr;
    pthread_mutex_lock(&surface->mutex);
    gbm_bo *bo = gbmp_front_locked(surface);
    pthread_mutex_unlock(&surface->mutex);
    return bo;
}

VEXA_EXPORT void gbm_surface_release_buffer(gbm_surface *surface, gbm_bo *bo)
{
    if (surface == nullptr || bo == nullptr)
        return;
    pthread_mutex_lock(&surface->mutex);
    // Only a lock gave the client a reference: releasing a buffer twice, or
    // one it never locked, must not take the one its colour buffer holds.
    bool locked = gbmp_surface_has_buffer(&surface->buffers, &bo->link) != 0 && bo->surface_state == GBMP_BO_LOCKED;
    if (locked)
        bo->surface_state = GBMP_BO_FREE;
    pthread_mutex_unlock(&surface->mutex);
    // The reference is dropped outside the mutex, because the final gbmp_surface_release locks and
    // then destroys this same mutex.
    if (locked)
        gbmp_bo_release(bo);
}

VEXA_EXPORT int gbm_surface_has_free_buffers(gbm_surface *surface)
{
    if (surface == nullptr)
        return 0;
    pthread_mutex_lock(&surface->mutex);
    int any = surface->buffers.head != nullptr ? 1 : 0;
    pthread_mutex_unlock(&surface->mutex);
    return any;
}

VEXA_EXPORT void gbm_surface_destroy(gbm_surface *surface)
{
    // Only the client's reference goes here. The surface and its device reference last until every
    // other holder has released the surface.
    if (surface != nullptr)
        gbmp_surface_release(surface);
}
