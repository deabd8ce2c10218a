// GBM buffer objects: creation over dumb buffers, dma-buf import, the
// getters, and CPU access through the kernel connection's import of the
// buffer's dma-buf.

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <drm.h>

#include "base/src/vexa_base.h"
#include "device/vexa_cctx.h"
#include "egl/src/winsys/gbm/vexa_gbm.h"
#include "osu/platform_dummy/vexa_export.h"

namespace {

// Builds reference-counted buffer objects from new dumb buffers or from duplicated dma-buf
// descriptors, and maps plane 0 for the CPU on demand. Both ways of making one end in gbmp_bo_new,
// which turns each descriptor into a GEM handle on the device's fd and takes the descriptors over
// only on success. gbmp_bo_release undoes all of it when the last reference goes. CPU access
// imports plane 0's descriptor afresh for each mapping and keeps what must be undone in a
// gbmp_map_data.
constexpr uint32_t kUsageBits = 15;
constexpr uint32_t kImportDmaBuf = 2;
constexpr uint32_t kImportFlags = 10;
constexpr uint64_t kPage = 4096;

// What gbm_bo_map hands out as its map data.
struct gbmp_map_data {
    // Held as long as the mapping, since both the unmap and the free need it.
    cctx_device_context *context;
    base_mem_handle memory;
    uint64_t pages; // of the import
    void *address;
    // Can be smaller than pages, because only the rows asked for are mapped. The unmap takes this
    // count, the free takes pages.
    uint64_t mapped_pages; // from page 0
};

bool gbmp_plane_ok(const gbm_bo *bo, int plane)
{
    // The bound is the size of the planes array, not plane_count, so a plane the format does not
    // use passes and reads as the zeros left by calloc.
    return bo != nullptr && plane >= 0 && plane < 4;
}

void gbmp_map_release(gbmp_map_data *m)
{
    // Reverse order of gbmp_map_plane0: the mapping goes before the memory it shows, and the
    // context last because both calls use it.
    base_mem_unmap(m->context, m->memory, m->address, m->mapped_pages);
    base_mem_free(m->context, m->memory, m->pages);
    cctx_release(m->context);
}

// Plane 0 imported and mapped over `bytes` from its start; false with
// nothing held on failure.
bool gbmp_map_plane0(const gbm_bo *bo, uint64_t bytes, gbmp_map_data *out)
{
    cctx_device_context *ctx = cctx_get_global();
    if (ctx == nullptr)
        return false;
    uint64_t pages = 0;
    base_mem_handle memory = base_mem_import(ctx, kImportDmaBuf, &bo->planes[0].fd, kImportFlags, 0, &pages);
    if (memory == 0) {
        cctx_release(ctx);
        return false;
    }
    // Rounds up to whole pages: 10000 bytes give (10000 + 4095) / 4096 = 3.
    uint64_t wanted = (bytes + kPage - 1) / kPage;
    // A stride larger than the buffer would map past its end.
    void *address = wanted <= pages ? base_mem_map_range(ctx, memory, 0, wanted) : nullptr;
    if (address == nullptr) {
        base_mem_free(ctx, memory, pages);
        cctx_release(ctx);
        return false;
    }
    *out = gbmp_map_data{ctx, memory, pages, address, wanted};
    return true;
}

// The first modifier of the list the format supports; false without one.
bool gbmp_choose_modifier(uint32_t format, const uint64_t *modifiers, unsigned int count, uint64_t *out)
{
    for (unsigned int i = 0; i < count; i++) {
        // The caller's order is the preference. An empty list finds nothing, so creation with a
        // non-null list and a count of 0 fails.
        if (gbmp_format_supported(format, modifiers[i])) {
            *out = modifiers[i];
            return true;
        }
    }
    return false;
}

// The GEM handles of the first `count` planes; planes of one dma-buf share
// their handle, which is closed once.
void gbmp_close_handles(const gbm_bo *bo, int32_t fd, int32_t count)
{
    // Each handle is compared with those at lower indexes, so a shared one is closed at its lowest
    // plane. With handles 5, 5, 7 the loop closes 7, skips the second 5, then closes the first.
    for (int32_t i = count - 1; i >= 0; i--) {
        uint32_t handle = bo->planes[i].handle;
        bool shared = false;
        for (int32_t j = 0; j < i; j++)
            shared = shared || bo->planes[j].handle == handle;
        if (handle != 0 && !shared)
            (void)gbmp_gem_close(fd, handle);
    }
}

void gbmp_close_all(const int32_t *fds, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        close(fds[i]);
}

} // namespace

void gbmp_bo_retain(gbm_bo *bo)
{
    // Relaxed order is enough, as the caller must already hold a reference that keeps the object
    // alive.
    __atomic_fetch_add(&bo->refcount, 1, __ATOMIC_RELAXED);
}

void gbmp_bo_release(gbm_bo *bo)
{
    if (!gbmp_release_ref(&bo->refcount))
        return;
    // Runs before anything is torn down, so the callback can still use the getters on the object.
    if (bo->destroy_user_data != nullptr)
        bo->destroy_user_data(bo, bo->user_data);
    for (const gbmp_plane &p : bo->planes)
        if (p.fd >= 0)
            close(p.fd);
    // Passing all four planes is fine, because unused ones have handle 0 and are skipped.
    gbmp_close_handles(bo, bo->device->fd, 4);
    if (bo->surface != nullptr) {
        // The mutex lives inside the surface, so it is unlocked before the reference that keeps
        // the surface alive is dropped.
        pthread_mutex_lock(&bo->surface->mutex);
        winsys_list_remove(&bo->surface->buffers, &bo->link);
        pthread_mutex_unlock(&bo->surface->mutex);
        gbmp_surface_release(bo->surface);
    }
    // Comes after the handles are closed, since that needed the device's fd.
    gbmp_device_release(bo->device);
    free(bo);
}

gbm_bo *gbmp_bo_from_link(winsys_list_node *node)
{
    // Steps back from the embedded link to its record, so the node must be the link of a gbm_bo; a
    // null node does not give null.
    return reinterpret_cast<gbm_bo *>(reinterpret_cast<char *>(node) - offsetof(gbm_bo, link));
}

gbm_bo *gbmp_bo_new(gbm_device *device, const int32_t *fds, uint32_t width, uint32_t height, const uint32_t *strides,
                    const uint32_t *offsets, uint32_t format, uint64_t modifier, int32_t plane_count)
{
    auto *bo = static_cast<gbm_bo *>(calloc(1, sizeof(gbm_bo)));
    if (bo == nullptr)
        return nullptr;
    // Descriptor 0 is valid, so leaving the zeros of calloc here would make the release close a
    // descriptor the object never owned.
    for (gbmp_plane &p : bo->planes)
        p.fd = -1;
    for (int32_t i = 0; i < plane_count; i++) {
        drm_prime_handle prime = {0, 0, fds[i]};
        if (gbmp_ioctl(device->fd, DRM_IOCTL_PRIME_FD_TO_HANDLE, &prime) != 0) {
            // Only the first i planes have handles yet. The descriptors are left open for the
            // caller to close.
            gbmp_close_handles(bo, device->fd, i);
            free(bo);
            return nullptr;
        }
        bo->planes[i] = gbmp_plane{strides[i], offsets[i], fds[i], prime.handle};
    }
    // Taken once nothing more can fail, so the error path above has no device reference to give
    // back.
    gbmp_device_retain(device);
    bo->device = device;
    bo->width = width;
    bo->height = height;
    bo->format = format;
    bo->modifier = modifier;
    bo->plane_count = plane_count;
    bo->surface = nullptr;
    bo->surface_state = GBMP_BO_FREE;
    __atomic_store_n(&bo->refcount, 1, __ATOMIC_RELEASE);
    return bo;
}

VEXA_EXPORT gbm_bo *gbm_bo_create(gbm_device *gbm, uint32_t width, uint32_t height, uint32_t format, uint32_t flags)
{
    // Any value of 16 or more has a bit outside the low four and is refused. Accepted flags are
    // only checked; they do not reach the allocation.
    if (flags > kUsageBits)
        return nullptr;
    return gbm_bo_create_with_modifiers(gbm, width, height, format, nullptr, 0);
}

VEXA_EXPORT gbm_bo *gbm_bo_create_with_modifiers(gbm_device *gbm, uint32_t width, uint32_t height, uint32_t format,
                                                 const uint64_t *modifiers, const unsigned int count)
{
    if (gbm == nullptr)
        return nullptr;
    // Two values are kept because they differ without a list: the object then reports that no
    // modifier was chosen, while the allocator is given 0, the linear layout.
    uint64_t recorded = GBMP_MOD_INVALID;
    uint64_t allocated = 0;
    if (modifiers != nullptr) {
        if (!gbmp_choose_modifier(format, modifiers, count, &recorded) || recorded == GBMP_MOD_INVALID)
            return nullptr;
        allocated = recorded;
    } else if (!gbmp_format_supported(format, GBMP_MOD_INVALID)) {
        return nullptr;
    }
    uint32_t stride = 0, offset = 0;
    int32_t fd = -1;
    if (gbmp_dumb_bo_create(gbm->backend, format, width, height, &stride, &fd, &offset, &allocated) != 0)
        return nullptr;
    gbm_bo *bo =
        gbmp_bo_new(gbm, &fd, width, height, &stride, &offset, format, recorded, gbmp_format_plane_count(format));
    // gbmp_bo_new leaves the descriptor with its caller on failure, so it is closed here.
    if (bo == nullptr)
        close(fd);
    return bo;
}

VEXA_EXPORT gbm_bo *gbm_bo_import(gbm_device *gbm, uint32_t type, void *buffer, uint32_t)
{
    if (gbm == nullptr || buffer == nullptr)
        return nullptr;
    uint32_t width, height, format, count;
    int32_t fds[4] = {-1, -1, -1, -1};
    uint32_t strides[4] = {0, 0, 0, 0}, offsets[4] = {0, 0, 0, 0};
    if (type == GBM_BO_IMPORT_FD) {
        const auto *d = static_cast<const gbm_import_fd_data *>(buffer);
        width = d->width;
        height = d->height;
        format = d->format;
        count = 1;
        fds[0] = d->fd;
        strides[0] = d->stride;
    } else if (type == GBM_BO_IMPORT_FD_MODIFIER) {
        const auto *d = static_cast<const gbm_import_fd_modifier_data *>(buffer);
        width = d->width;
        height = d->height;
        format = d->format;
        count = d->num_fds;
        // The copy stops at the four array entries, while count keeps the client's number for the
        // comparison with the format's plane count below.
        for (uint32_t i = 0; i < count && i < 4; i++) {
            fds[i] = d->fds[i];
            strides[i] = static_cast<uint32_t>(d->strides[i]);
            offsets[i] = static_cast<uint32_t>(d->offsets[i]);
        }
    } else {
        return nullptr;
    }
    if (width == 0 || height == 0 || !gbmp_format_supported(format, GBMP_MOD_INVALID))
        return nullptr;
    int32_t planes = gbmp_format_plane_count(format);
    // The sign is tested before the cast, which would turn a negative count into a large unsigned
    // one.
    if (planes <= 0 || count != static_cast<uint32_t>(planes))
        return nullptr;
    for (uint32_t i = 0; i < count && i < 3; i++)
        if (strides[i] == 0 || fds[i] < 0)
            return nullptr;
    // The buffer object owns duplicates; the caller keeps its descriptors.
    int32_t owned[4] = {-1, -1, -1, -1};
    for (uint32_t i = 0; i < count; i++) {
        owned[i] = dup(fds[i]);
        if (owned[i] < 0) {
            // Entry i is the one that failed, so only the duplicates before it are closed.
            gbmp_close_all(owned, i);
            return nullptr;
        }
    }
    gbm_bo *bo = gbmp_bo_new(gbm, owned, width, height, strides, offsets, format, GBMP_MOD_INVALID, planes);
    if (bo == nullptr)
        gbmp_close_all(owned, count);
    return bo;
}

VEXA_EXPORT void gbm_bo_destroy(gbm_bo *bo)
{
    if (bo == nullptr)
        return;
    // Must come first, as the release may free the object. A reference held elsewhere keeps the
    // object alive past this call.
    gbmp_bo_drop_image_cache(bo);
    gbmp_bo_release(bo);
}

VEXA_EXPORT uint32_t gbm_bo_get_width(gbm_bo *bo)
{
    return bo != nullptr ? bo->width : 0;
}

VEXA_EXPORT uint32_t gbm_bo_get_height(gbm_bo *bo)
{
    return bo != nullptr ? bo->height : 0;
}

VEXA_EXPORT uint32_t gbm_bo_get_format(gbm_bo *bo)
{
    return bo != nullptr ? bo->format : GBMP_FORMAT_LEGACY;
}

VEXA_EXPORT uint64_t gbm_bo_get_modifier(gbm_bo *bo)
{
    // 0 is also the linear modifier, so a null object looks like a linear one here.
    return bo != nullptr ? bo->modifier : 0;
}

VEXA_EXPORT int gbm_bo_get_plane_count(gbm_bo *bo)
{
    return bo != nullptr ? bo->plane_count : 0;
}

VEXA_EXPORT gbm_device *gbm_bo_get_device(gbm_bo *bo)
{
    return bo != nullptr ? bo->device : nullptr;
}

VEXA_EXPORT void *gbm_bo_get_user_data(gbm_bo *bo)
{
    return bo != nullptr ? bo->user_data : nullptr;
}

VEXA_EXPORT void gbm_bo_set_user_data(gbm_bo *bo, void *data, void (*destroy_user_data)(gbm_bo *, void *))
{
    if (bo == nullptr)
        return;
    // Replaces the pair without running the earlier callback, so earlier data stays the caller's
    // to free.
    bo->user_data = data;
    bo->destroy_user_data = destroy_user_data;
}

VEXA_EXPORT uint32_t gbm_bo_get_bpp(gbm_bo *bo)
{
    return bo != nullptr ? gbmp_format_bpp(bo->format) : 0;
}

VEXA_EXPORT uint32_t gbm_bo_get_stride(gbm_bo *bo)
{
    // A multi-plane buffer answers 0 here, as it does for the handle; callers need the per-plane
    // getters for it.
    return bo != nullptr && bo->plane_count == 1 ? bo->planes[0].stride : 0;
}

VEXA_EXPORT gbm_bo_handle gbm_bo_get_handle(gbm_bo *bo)
{
    gbm_bo_handle h;
    // Written through u64 so that the whole union is defined. The handle stays the buffer object's
    // and is closed with it.
    h.u64 = bo != nullptr && bo->plane_count == 1 ? bo->planes[0].handle : 0;
    return h;
}

VEXA_EXPORT int gbm_bo_get_fd(gbm_bo *bo)
{
    // Each call makes a new close-on-exec descriptor that the caller must close; -1 also covers a
    // failed duplication.
    return bo != nullptr && bo->plane_count == 1 ? fcntl(bo->planes[0].fd, F_DUPFD_CLOEXEC, 0) : -1;
}

VEXA_EXPORT uint32_t gbm_bo_get_stride_for_plane(gbm_bo *bo, int plane)
{
    return gbmp_plane_ok(bo, plane) ? bo->planes[plane].stride : 0;
}

VEXA_EXPORT uint32_t gbm_bo_get_offset(gbm_bo *bo, int plane)
{
    return gbmp_plane_ok(bo, plane) ? bo->planes[plane].offset : 0;
}

VEXA_EXPORT gbm_bo_handle gbm_bo_get_handle_for_plane(gbm_bo *bo, int plane)
{
    gbm_bo_handle h;
    h.u64 = gbmp_plane_ok(bo, plane) ? bo->planes[plane].handle : 0;
    return h;
}

VEXA_EXPORT void *gbm_bo_map(gbm_bo *bo, uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t,
                             uint32_t *stride, void **map_data)
{
    if (bo == nullptr || stride == nullptr || map_data == nullptr || width == 0 || height == 0)
        return nullptr;
    // Added in 64 bits, because in 32 bits an x of 4294967295 with a width of 2 would wrap to 1
    // and pass.
    if (static_cast<uint64_t>(x) + width > bo->width || static_cast<uint64_t>(y) + height > bo->height)
        return nullptr;
    uint32_t bpp = gbm_bo_get_bpp(bo);
    if (bpp == 0)
        return nullptr;
    uint64_t line = bo->planes[0].stride;
    gbmp_map_data mapped;
    // Maps from the start of the buffer through the last row asked for, so y = 2 and height = 3
    // with a stride of 256 need 1280 bytes.
    if (!gbmp_map_plane0(bo, (static_cast<uint64_t>(y) + height) * line, &mapped))
        return nullptr;
    auto *record = static_cast<gbmp_map_data *>(malloc(sizeof(gbmp_map_data)));
    // The record has to outlive this call for gbm_bo_unmap, so without memory for it the mapping
    // is undone.
    if (record == nullptr) {
        gbmp_map_release(&mapped);
        return nullptr;
    }
    *record = mapped;
    *stride = bo->planes[0].stride;
    *map_data = record;
    // With 32 bits per pixel, x = 10, y = 2 and a stride of 256 the result is 40 + 512 = 552 bytes
    // into the mapping.
    return static_cast<char *>(mapped.address) + static_cast<uint64_t>(x) * (bpp / 8) + y * line;
}

VEXA_EXPORT void gbm_bo_unmap(gbm_bo *bo, void *map_data)
{
    if (bo == nullptr || map_data == nullptr)
        return;
    // Must be the pointer gbm_bo_map stored, passed once, since it is freed here. The mapping's
    // state comes from this record, not from the buffer object.
    auto *record = static_cast<gbmp_map_data *>(map_data);
    gbmp_map_release(record);
    free(record);
}

VEXA_EXPORT int gbm_bo_write(gbm_bo *bo, const void *buf, size_t count)
{
    if (bo == nullptr || bo->plane_count != 1 || buf == nullptr || count == 0)
        return -1;
    uint64_t size = static_cast<uint64_t>(bo->height) * bo->planes[0].stride;
    // More than the buffer's rows would write past the mapping.
    if (count > size)
        return -1;
    gbmp_map_data mapped;
    if (!gbmp_map_plane0(bo, size, &mapped))
        return -1;
    // A plain copy from the first byte, so the source must carry the row padding: with 400 bytes
    // of pixels per row and a stride of 512, the second row starts at byte 512 of buf.
    memcpy(mapped.address, buf, count);
    gbmp_map_release(&mapped);
    return 0;
}
