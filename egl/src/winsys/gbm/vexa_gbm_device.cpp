// GBM devices over a DRM descriptor, and the reference counts of the three
// GBM records.

#include <fcntl.h>
#include <stdlib.h>

#include <drm.h>

#include "egl/src/winsys/gbm/vexa_gbm.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

constexpr char kBackendName[] = "qorsoc";

} // namespace

// Returns true only to the caller whose decrement reaches zero, who must then free the record.
// From 2, the first call leaves 1 and returns false, the second leaves 0 and returns true. The
// release order publishes each holder's writes, and the acquire fence makes them visible before
// the teardown.
bool gbmp_release_ref(int32_t *refcount)
{
    if (__atomic_sub_fetch(refcount, 1, __ATOMIC_RELEASE) != 0)
        return false;
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return true;
}

int32_t gbmp_device_init(int32_t fd, uint64_t *backend)
{
    if (fd < 0)
        return -22;
    *backend = static_cast<uint64_t>(fd);
    return 0;
}

int32_t gbmp_device_term(uint64_t)
{
    return 0;
}

void gbmp_device_retain(gbm_device *device)
{
    // Relaxed order is enough: the caller must already hold a reference, so the count cannot reach
    // zero meanwhile.
    __atomic_fetch_add(&device->refcount, 1, __ATOMIC_RELAXED);
}

void gbmp_device_release(gbm_device *device)
{
    // The descriptor is borrowed from the caller of gbm_create_device, so the last release frees
    // the record and leaves the descriptor open.
    if (gbmp_release_ref(&device->refcount))
        free(device);
}

void gbmp_surface_retain(gbm_surface *surface)
{
    __atomic_fetch_add(&surface->refcount, 1, __ATOMIC_RELAXED);
}

void gbmp_surface_release(gbm_surface *surface)
{
    if (!gbmp_release_ref(&surface->refcount))
        return;
    // Whoever dropped the last buffer may still be leaving the mutex.
    pthread_mutex_lock(&surface->mutex);
    pthread_mutex_unlock(&surface->mutex);
    pthread_mutex_destroy(&surface->mutex);
    // This returns the reference taken in gbm_surface_create_with_modifiers, before the free
    // because the pointer is read from the surface.
    gbmp_device_release(surface->device);
    free(surface);
}

VEXA_EXPORT gbm_device *gbm_create_device(int fd)
{
    if (fd < 0)
        return nullptr;
    drm_get_cap cap = {DRM_CAP_PRIME, 0};
    // Both directions are required: a device that can only import or only export is refused.
    const uint64_t both = DRM_PRIME_CAP_IMPORT | DRM_PRIME_CAP_EXPORT;
    if (gbmp_ioctl(fd, DRM_IOCTL_GET_CAP, &cap) != 0 || (cap.value & both) != both)
        return nullptr;
    auto *d = static_cast<gbm_device *>(malloc(sizeof(gbm_device)));
    if (d == nullptr)
        return nullptr;
    d->fd = fd;
    d->backend = 0;
    // The count must be set before gbmp_device_init can fail, because the error path drops this
    // one reference through gbm_device_destroy.
    __atomic_store_n(&d->refcount, 1, __ATOMIC_RELEASE);
    if (gbmp_device_init(fd, &d->backend) != 0) {
        gbm_device_destroy(d);
        return nullptr;
    }
    return d;
}

VEXA_EXPORT void gbm_device_destroy(gbm_device *gbm)
{
    if (gbm == nullptr)
        return;
    (void)gbmp_device_term(gbm->backend);
    // Only the creator's reference goes here. Surfaces and displays hold their own, so the record
    // lives until the last of them releases it.
    gbmp_device_release(gbm);
}

VEXA_EXPORT int gbm_device_get_fd(gbm_device *gbm)
{
    // The caller gets its own close-on-exec duplicate and has to close it. The result is also -1
    // when fcntl fails.
    return gbm != nullptr ? fcntl(gbm->fd, F_DUPFD_CLOEXEC, 0) : -1;
}

VEXA_EXPORT const char *gbm_device_get_backend_name(gbm_device *gbm)
{
    return gbm != nullptr ? kBackendName : nullptr;
}

VEXA_EXPORT int gbm_device_is_format_supported(gbm_device *gbm, uint32_t format, uint32_t)
{
    return gbm != nullptr && gbmp_format_supported(format, 0) ? 1 : 0;
}

VEXA_EXPORT int gbm_device_get_format_modifier_plane_count(gbm_device *, uint32_t format, uint64_t)
{
    return gbmp_format_plane_count(format);
}
