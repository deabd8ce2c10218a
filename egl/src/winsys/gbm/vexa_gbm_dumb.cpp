// DRM dumb buffers for buffer objects: the pitch the scan-out engine wants,
// the height a compressed layout needs, and the export as a dma-buf.

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <drm.h>
#include <drm_mode.h>

#include "egl/src/winsys/gbm/vexa_gbm.h"
#include "platform/drm/vexa_drm.h"

namespace {

constexpr uint32_t kBigEndian = 1u << 31;
constexpr uint64_t kModifierWideBlocks = 0x40;
constexpr uint64_t kPage = 4096;

// {fourcc, plane entries, bits per pixel of the one entry}.
struct gbmp_dumb_row {
    uint32_t fourcc;
    uint32_t entries;
    uint32_t bpp;
};

// Rows with 0 entries are known formats that dumb buffers do not serve. They give -EOPNOTSUPP,
// while a fourcc with no row gives -EINVAL.
const gbmp_dumb_row kDumbFormats[] = {
    {gbmp_fourcc("RGB8"), 1, 8},  {gbmp_fourcc("BGR8"), 1, 8},  {gbmp_fourcc("XR12"), 1, 16},
    {gbmp_fourcc("XB12"), 1, 16}, {gbmp_fourcc("RX12"), 1, 16}, {gbmp_fourcc("BX12"), 1, 16},
    {gbmp_fourcc("AR12"), 1, 16}, {gbmp_fourcc("AB12"), 1, 16}, {gbmp_fourcc("RA12"), 1, 16},
    {gbmp_fourcc("BA12"), 1, 16}, {gbmp_fourcc("XR15"), 1, 16}, {gbmp_fourcc("XB15"), 1, 16},
    {gbmp_fourcc("RX15"), 1, 16}, {gbmp_fourcc("BX15"), 1, 16}, {gbmp_fourcc("AR15"), 1, 16},
    {gbmp_fourcc("AB15"), 1, 16}, {gbmp_fourcc("RA15"), 1, 16}, {gbmp_fourcc("BA15"), 1, 16},
    {gbmp_fourcc("RG16"), 1, 16}, {gbmp_fourcc("BG16"), 1, 16}, {gbmp_fourcc("RG24"), 1, 24},
    {gbmp_fourcc("BG24"), 1, 24}, {gbmp_fourcc("XR24"), 1, 32}, {gbmp_fourcc("XB24"), 1, 32},
    {gbmp_fourcc("RX24"), 1, 32}, {gbmp_fourcc("BX24"), 1, 32}, {gbmp_fourcc("AR24"), 1, 32},
    {gbmp_fourcc("AB24"), 1, 32}, {gbmp_fourcc("RA24"), 1, 32}, {gbmp_fourcc("BA24"), 1, 32},
    {gbmp_fourcc("C8  "), 0, 0},  {gbmp_fourcc("XR30"), 0, 0},  {gbmp_fourcc("XB30"), 0, 0},
    {gbmp_fourcc("RX30"), 0, 0},  {gbmp_fourcc("BX30"), 0, 0},  {gbmp_fourcc("AR30"), 0, 0},
    {gbmp_fourcc("AB30"), 0, 0},  {gbmp_fourcc("RA30"), 0, 0},  {gbmp_fourcc("BA30"), 0, 0},
    {gbmp_fourcc("YUYV"), 0, 0},  {gbmp_fourcc("YVYU"), 0, 0},  {gbmp_fourcc("UYVY"), 0, 0},
    {gbmp_fourcc("VYUY"), 0, 0},  {gbmp_fourcc("AYUV"), 0, 0},  {gbmp_fourcc("NV12"), 0, 0},
    {gbmp_fourcc("NV21"), 0, 0},  {gbmp_fourcc("NV16"), 0, 0},  {gbmp_fourcc("NV61"), 0, 0},
    {gbmp_fourcc("YUV9"), 0, 0},  {gbmp_fourcc("YVU9"), 0, 0},  {gbmp_fourcc("YU11"), 0, 0},
    {gbmp_fourcc("YV11"), 0, 0},  {gbmp_fourcc("YU12"), 0, 0},  {gbmp_fourcc("YV12"), 0, 0},
    {gbmp_fourcc("YU16"), 0, 0},  {gbmp_fourcc("YV16"), 0, 0},  {gbmp_fourcc("YU24"), 0, 0},
    {gbmp_fourcc("YV24"), 0, 0},
};
static_assert(sizeof kDumbFormats / sizeof kDumbFormats[0] == 58, "one row per format");

// The align must not be zero but need not be a power of two, since this divides instead of
// masking. round_up(400, 64) is 463 / 64 * 64 = 448, and a value already aligned stays as it is.
uint64_t round_up(uint64_t value, uint64_t align)
{
    return (value + align - 1) / align * align;
}

// The bits per pixel of the format's one plane entry: 0 or a negative errno.
int32_t gbmp_dumb_bpp(uint32_t format, uint32_t *bpp)
{
    // The flag is cleared before the search, so a fourcc with the big-endian bit finds the same
    // row as one without.
    format &= ~kBigEndian;
    for (const gbmp_dumb_row &row : kDumbFormats) {
        if (row.fourcc != format)
            continue;
        // Past this check bpp is at least 8, so callers can divide by bpp / 8.
        if (row.entries != 1)
            return -EOPNOTSUPP;
        *bpp = row.bpp;
        return 0;
    }
    return -EINVAL;
}

} // namespace

int32_t gbmp_ioctl(int32_t fd, unsigned long request, void *arg)
{
    // errno is turned into the return value at once, before another call can overwrite it. All
    // callers here rely on 0 or a negative errno.
    return vexa_drm()->ioctl(fd, request, arg) == 0 ? 0 : -errno;
}

int32_t gbmp_gem_close(int32_t fd, uint32_t handle)
{
    drm_gem_close close_req = {handle, 0};
    return gbmp_ioctl(fd, DRM_IOCTL_GEM_CLOSE, &close_req);
}

// Gives the byte size of pixels plus block headers, and writes *size only on success. For XR24 at
// 100 x 50 with a modifier other than kModifierWideBlocks, both sides become 128, the header is
// 128 / 16 * 128 = 1024 and rounds up to 4096, and the total is 128 * 128 * 4 + 4096 = 69632.
int32_t gbmp_dumb_compressed_size(uint32_t fourcc, uint32_t width, uint32_t height, uint64_t modifier, uint32_t *size)
{
    uint32_t bpp = 0;
    int32_t r = gbmp_dumb_bpp(fourcc, &bpp);
    if (r != 0)
        return r;
    uint64_t w, h;
    // The wide layout aligns to 256 x 64 instead of 128 x 128. Both areas hold 16384 pixels, but
    // their shapes suit different sizes: 100 x 100 becomes 256 x 128 here and 128 x 128 below.
    if (modifier == kModifierWideBlocks) {
        w = round_up(width, 256);
        h = round_up(height, 64);
    } else {
        w = round_up(width, 128);
        h = round_up(height, 128);
    }
    // One 16-byte header per 16 x 16 block. Counted in 64 bits: a size that
    // wrapped would give a buffer far too small for its pixels.
    uint64_t header = round_up(w / 16 * h, kPage);
    uint64_t total = w * h * (bpp / 8) + header;
    if (total > UINT32_MAX)
        return -EINVAL;
    *size = static_cast<uint32_t>(total);
    return 0;
}

// Creates the buffer, exports it as a dma-buf and closes the handle, so the caller ends up owning
// only *fd. The three outputs are written only when every step has succeeded.
int32_t gbmp_dumb_bo_create(uint64_t backend, uint32_t fourcc, uint32_t width, uint32_t height, uint32_t *stride,
                            int32_t *fd, uint32_t *offset, const uint64_t *modifier)
{
    // The backend value is the device's descriptor, as gbmp_device_init stored it.
    int drm_fd = static_cast<int>(backend);
    uint32_t bpp = 0;
    int32_t r = gbmp_dumb_bpp(fourcc, &bpp);
    if (r != 0)
        return r;
    uint32_t bytes = bpp / 8;
    // The pitch must be whole pixels and a multiple of 64 bytes. XR24 at width 100 has 400 bytes,
    // rounded to 448, or 112 pixels. For 24 bits, 300 bytes would round to 320, which is not a
    // whole number of 3-byte pixels, so the width itself is rounded: 128 pixels, 384 bytes.
    uint64_t pitch_pixels =
        bpp == 24 ? round_up(width, 64) : round_up(static_cast<uint64_t>(width) * bytes, 64) / bytes;
    if (pitch_pixels > UINT32_MAX)
        return -EINVAL;
    uint32_t rows = height;
    // No modifier, or a modifier of 0, means a linear layout, and the row count stays at the
    // height asked for.
    if (modifier != nullptr && *modifier != 0) {
        uint32_t size = 0;
        r = gbmp_dumb_compressed_size(fourcc, width, height, *modifier, &size);
        if (r != 0)
            return r;
        rows = static_cast<uint32_t>(size / bytes / pitch_pixels);
    }
    drm_mode_create_dumb create = {};
    create.height = rows;
    // The width passed is the padded one, in pixels. The stride handed back later is the pitch the
    // kernel reports, not this value.
    create.width = static_cast<uint32_t>(pitch_pixels);
    create.bpp = bpp;
    r = gbmp_ioctl(drm_fd, DRM_IOCTL_MODE_CREATE_DUMB, &create);
    if (r != 0)
        return r;
    // The exported descriptor is close-on-exec, so it does not leak into programs the process
    // starts.
    drm_prime_handle prime = {create.handle, DRM_CLOEXEC, -1};
    r = gbmp_ioctl(drm_fd, DRM_IOCTL_PRIME_HANDLE_TO_FD, &prime);
    // The handle would stay open on the DRM descriptor if it were not closed here. The result of
    // that close is dropped so that the caller sees the export's error.
    if (r != 0) {
        (void)gbmp_gem_close(drm_fd, create.handle);
        return r;
    }
    // The dma-buf keeps the memory alive without the handle.
    r = gbmp_gem_close(drm_fd, create.handle);
    // The descriptor is closed too, since a caller that gets an error receives no *fd and could
    // not close it.
    if (r != 0) {
        close(prime.fd);
        return r;
    }
    *fd = prime.fd;
    *stride = create.pitch;
    *offset = 0;
    return 0;
}
