// The GBM buffer manager over the stand-in DRM device: devices, the dumb
// buffers behind buffer objects, imports, descriptors, CPU access, and the
// buffer states of surfaces as EGL and the client move them.

#include "tests/egl/gbm_fixture.h"

#include <errno.h>
#include <string.h>

#include <drm.h>

#include <vector>

using namespace gbm_test;

namespace {

uint32_t Nr(unsigned long request)
{
    return _IOC_NR(request);
}

// pread at offset 0 leaves the descriptor's file position alone, so repeated reads see the same
// bytes. After a short read the expectation fails and the rest of the vector stays zero.
std::vector<uint8_t> ReadAll(int fd, size_t size)
{
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(pread(fd, bytes.data(), size, 0), static_cast<ssize_t>(size));
    return bytes;
}

} // namespace

TEST_F(GbmTest, DeviceNeedsBothPrimeDirections)
{
    EXPECT_EQ(gbm_create_device(-1), nullptr);
    // Import or export alone is not enough, since a buffer object is made by exporting a dumb
    // buffer and importing the result.
    const struct {
        uint64_t caps;
        bool made;
    } cases[] = {
        {0, false},
        {DRM_PRIME_CAP_IMPORT, false},
        {DRM_PRIME_CAP_EXPORT, false},
        {DRM_PRIME_CAP_IMPORT | DRM_PRIME_CAP_EXPORT, true},
    };
    for (const auto &k : cases) {
        // The capabilities are set before each creation, which queries them. The last case leaves
        // both directions on, so the failure tested after the loop comes from the injected fault
        // and not from a missing capability.
        vexa_drm_standin_set_prime_caps(k.caps);
        gbm_device *d = gbm_create_device(drm_fd);
        EXPECT_EQ(d != nullptr, k.made) << k.caps;
        // Reached with null in the refused cases as well, which the destroy function has to
        // accept.
        gbm_device_destroy(d);
    }
    vexa_drm_standin_fault_set(VEXA_DRM_FAULT_IOCTL, Nr(DRM_IOCTL_GET_CAP), EIO, 0, 1);
    EXPECT_EQ(gbm_create_device(drm_fd), nullptr) << "a failed capability query";
    gbm_device_destroy(nullptr);
}

TEST_F(GbmTest, DeviceAnswersItsQueries)
{
    EXPECT_STREQ(gbm_device_get_backend_name(gbm), "qorsoc");
    EXPECT_EQ(gbm_device_get_backend_name(nullptr), nullptr);
    EXPECT_EQ(gbm_device_get_fd(nullptr), -1);
    // Each call hands out a duplicate that the caller closes: a different number, the same open
    // file underneath, and closed on exec.
    int a = gbm_device_get_fd(gbm), b = gbm_device_get_fd(gbm);
    EXPECT_NE(a, drm_fd);
    EXPECT_NE(a, b) << "a new descriptor on every call";
    EXPECT_TRUE(SameFile(a, drm_fd));
    EXPECT_NE(fcntl(a, F_GETFD) & FD_CLOEXEC, 0);
    close(a);
    close(b);

    EXPECT_EQ(gbm_device_is_format_supported(gbm, kXr24, GBM_BO_USE_SCANOUT), 1);
    EXPECT_EQ(gbm_device_is_format_supported(gbm, kNv12, 0), 0) << "YUV formats are refused";
    EXPECT_EQ(gbm_device_is_format_supported(gbm, GBM_BO_FORMAT_ARGB8888, 0), 0);
    EXPECT_EQ(gbm_device_is_format_supported(nullptr, kXr24, 0), 0);
    // The count follows from the format alone: the device is null and the modifier arbitrary, and
    // an unknown fourcc gives 0 planes.
    const struct {
        uint32_t format;
        int planes;
    } counts[] = {{kNv12, 2}, {GBM_FORMAT_YUV420, 3}, {kXr24, 1}, {GBM_FORMAT_C8, 1}, {gbmp_fourcc("ZZZZ"), 0}};
    for (const auto &k : counts)
        EXPECT_EQ(gbm_device_get_format_modifier_plane_count(nullptr, k.format, 12345), k.planes) << k.format;
}

TEST_F(GbmTest, CreationAsksDumbBuffersOfTheScanOutPitch)
{
    // The width asked of the kernel is the rounded pitch turned back into pixels. For 32 bits, 100
    // pixels are 400 bytes, rounded to 448, which is 112 pixels; for 16 bits, 200 bytes become
    // 256, or 128 pixels. For 24 bits the pixels are rounded instead, 100 to 128, as 64 bytes are
    // no whole number of pixels.
    const struct {
        const char *what;
        uint32_t format, width, flags;
        bool made;
        uint32_t dumb_width, bpp;
    } cases[] = {
        {"32 bits: 400 bytes rounded to 448", kXr24, 100, 0, true, 112, 32},
        {"24 bits: 64 pixels at a time", kRg24, 100, 0, true, 128, 24},
        {"16 bits: 200 bytes rounded to 256", kRg16, 100, GBM_BO_USE_SCANOUT | GBM_BO_USE_WRITE, true, 128, 16},
        {"YUV formats are refused", kNv12, 100, 0, false, 0, 0},
        {"the legacy value 1", GBM_BO_FORMAT_ARGB8888, 100, 0, false, 0, 0},
        {"usage beyond the four bits", kXr24, 100, 16, false, 0, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        uint32_t before[4];
        // The return value is compared again after a refused creation: if it is unchanged, the
        // request was turned down before it reached the device.
        uint32_t asked = vexa_drm_standin_last_dumb(before);
        gbm_bo *bo = gbm_bo_create(gbm, k.width, 10, k.format, k.flags);
        ASSERT_EQ(bo != nullptr, k.made);
        uint32_t dumb[4];
        if (!k.made) {
            EXPECT_EQ(vexa_drm_standin_last_dumb(dumb), asked) << "no dumb buffer asked";
            continue;
        }
        vexa_drm_standin_last_dumb(dumb);
        // The three entries read here are height, width and bits per pixel, in that order.
        EXPECT_EQ(dumb[0], 10u);
        EXPECT_EQ(dumb[1], k.dumb_width);
        EXPECT_EQ(dumb[2], k.bpp);
        // 112 pixels of 32 bits give 448 bytes, 128 of 24 bits give 384, and 128 of 16 bits give
        // 256. The width of the buffer object itself stays the 100 that was asked for.
        EXPECT_EQ(gbm_bo_get_stride(bo), k.dumb_width * k.bpp / 8) << "the kernel's pitch";
        EXPECT_EQ(gbm_bo_get_width(bo), k.width);
        EXPECT_EQ(gbm_bo_get_height(bo), 10u);
        EXPECT_EQ(gbm_bo_get_format(bo), k.format);
        EXPECT_EQ(gbm_bo_get_bpp(bo), k.bpp);
        EXPECT_EQ(gbm_bo_get_plane_count(bo), 1);
        EXPECT_EQ(gbm_bo_get_modifier(bo), kInvalid) << "none was chosen";
        EXPECT_EQ(gbm_bo_get_device(bo), gbm);
        EXPECT_NE(gbm_bo_get_handle(bo).u32, 0u);
        EXPECT_EQ(gbm_bo_get_handle(bo).u32, gbm_bo_get_handle_for_plane(bo, 0).u32);
        EXPECT_EQ(gbm_bo_get_offset(bo, 0), 0u);
        // Creation runs from dumb buffer to export to import. The dumb buffer's own handle is
        // closed on the way, so one handle is left for each buffer object.
        EXPECT_EQ(vexa_drm_standin_handle_count(), 1u) << "only the import's handle stays";
        gbm_bo_destroy(bo);
    }
}

TEST_F(GbmTest, ModifierListsTakeTheFirstSupportedEntry)
{
    // A list whose sole entry is the invalid modifier offers no layout to choose, so creation
    // fails instead of falling back to an implicit one.
    const uint64_t invalid[] = {kInvalid};
    EXPECT_EQ(gbm_bo_create_with_modifiers(gbm, 64, 16, kXr24, invalid, 1), nullptr);
    // The first entry is unsupported and is skipped; the second, 0, is the linear layout. The
    // chosen entry is recorded, unlike in a creation without a list, where the modifier reads as
    // invalid.
    const uint64_t linear_second[] = {0x00ffffff12345678ull, 0};
    gbm_bo *bo = gbm_bo_create_with_modifiers(gbm, 64, 16, kXr24, linear_second, 2);
    ASSERT_NE(bo, nullptr);
    EXPECT_EQ(gbm_bo_get_modifier(bo), 0u) << "linear recorded";
    gbm_bo_destroy(bo);
    // The same array with a count of 0: the count decides, not the pointer.
    EXPECT_EQ(gbm_bo_create_with_modifiers(gbm, 64, 16, kXr24, linear_second, 0), nullptr) << "an empty list";
    EXPECT_EQ(gbm_bo_create_with_modifiers(nullptr, 64, 16, kXr24, nullptr, 0), nullptr);
}

TEST_F(GbmTest, DumbBufferFailuresLeaveNothingOpen)
{
    // The cases follow the order of the creation steps, so each one has more to undo than the one
    // before: nothing, then a handle, then a handle and an exported descriptor.
    const struct {
        const char *what;
        unsigned long request;
    } cases[] = {
        {"the dumb buffer", DRM_IOCTL_MODE_CREATE_DUMB},
        {"its export", DRM_IOCTL_PRIME_HANDLE_TO_FD},
        {"the buffer object's import", DRM_IOCTL_PRIME_FD_TO_HANDLE},
    };
    // Taken once with the fixture's device already open, so any growth in the loop comes from a
    // failed creation.
    uint32_t open_before = OpenDescriptors();
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        vexa_drm_standin_fault_set(VEXA_DRM_FAULT_IOCTL, Nr(k.request), ENOMEM, 0, 1);
        EXPECT_EQ(Create(kXr24), nullptr);
        // Disarms the fault, so that one which was not used up cannot strike in the next case.
        vexa_drm_standin_fault_set(VEXA_DRM_FAULT_IOCTL, Nr(k.request), 0, 0, 0);
        EXPECT_EQ(OpenDescriptors(), open_before);
        EXPECT_EQ(vexa_drm_standin_handle_count(), 0u);
    }
    // A handle that cannot be closed stays the device's (its memory is the
    // model's one more descriptor); the export is not kept.
    vexa_drm_standin_fault_set(VEXA_DRM_FAULT_IOCTL, Nr(DRM_IOCTL_GEM_CLOSE), EIO, 0, 1);
    // Creation reports failure although the buffer was made and exported, because its dumb handle
    // could not be closed. That handle remains counted.
    EXPECT_EQ(Create(kXr24), nullptr);
    EXPECT_EQ(vexa_drm_standin_handle_count(), 1u);
    EXPECT_EQ(OpenDescriptors(), open_before + 1);
    vexa_drm_standin_reset();
    drm_fd = vexa_drm_standin_open();
    gbm_device_destroy(gbm);
    gbm = gbm_create_device(drm_fd);
    ASSERT_NE(gbm, nullptr);
    EXPECT_EQ(gbm_bo_create(gbm, 0, 16, kXr24, 0), nullptr) << "no pixels";
}

TEST_F(GbmTest, CompressedSizesAreCountedWithoutWrapping)
{
    // Width and height are rounded up to whole blocks before they are multiplied. 100 x 10 becomes
    // 128 x 128, at 4 bytes a pixel 65536, plus a header of one page, 69632 in all. 40000 becomes
    // 40064 each way, about 6.4 billion bytes, which a 32-bit size cannot hold, so the result is
    // an error and not a wrapped number.
    const struct {
        const char *what;
        uint32_t format, width, height;
        uint64_t modifier;
        int32_t result;
        uint32_t size;
    } cases[] = {
        {"blocks of 128 x 128", kXr24, 100, 10, 1, 0, 128 * 128 * 4 + 4096},
        {"modifier 0x40: 256 x 64", kXr24, 100, 10, 0x40, 0, 256 * 64 * 4 + 4096},
        {"the header rounds to pages", kRg16, 1024, 1024, 1, 0, 1024 * 1024 * 2 + 65536},
        {"beyond 32 bits", kXr24, 40000, 40000, 1, -EINVAL, 0},
        {"no plane entry", GBM_FORMAT_C8, 64, 64, 1, -EOPNOTSUPP, 0},
        {"unknown fourcc", gbmp_fourcc("ZZZZ"), 64, 64, 1, -EINVAL, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        uint32_t size = 0;
        EXPECT_EQ(gbmp_dumb_compressed_size(k.format, k.width, k.height, k.modifier, &size), k.result);
        // The size is compared on success alone; the error cases promise nothing about it.
        if (k.result == 0) {
            EXPECT_EQ(size, k.size);
        }
    }
    // The big-endian flag is ignored by the lookup.
    uint32_t size = 0;
    EXPECT_EQ(gbmp_dumb_compressed_size(kXr24 | GBM_FORMAT_BIG_ENDIAN, 100, 10, 1, &size), 0);

    // A compressed layout asks the rows its size needs at the pitch.
    uint32_t stride = 0, offset = 7;
    // The offset starts at 7 and the descriptor at -1, so the values found later must have been
    // written by the call.
    int32_t fd = -1;
    const uint64_t modifier = 1;
    ASSERT_EQ(gbmp_dumb_bo_create(gbm->backend, kXr24, 100, 10, &stride, &fd, &offset, &modifier), 0);
    uint32_t dumb[4];
    vexa_drm_standin_last_dumb(dumb);
    // The width asked is the same 112 pixels as for a linear buffer; the extra room of the
    // compressed layout comes from more rows.
    EXPECT_EQ(dumb[1], 112u);
    EXPECT_EQ(dumb[0], (128u * 128 * 4 + 4096) / 4 / 112);
    EXPECT_EQ(offset, 0u);
    // The descriptor that comes back belongs to the caller.
    close(fd);
    EXPECT_EQ(gbmp_dumb_bo_create(gbm->backend, kXr24, 40000, 40000, &stride, &fd, &offset, &modifier), -EINVAL);
    // A null modifier asks for the plain layout, and this format is refused there too.
    EXPECT_EQ(gbmp_dumb_bo_create(gbm->backend, GBM_FORMAT_XRGB2101010, 64, 64, &stride, &fd, &offset, nullptr),
              -EOPNOTSUPP);
}

TEST_F(GbmTest, DescriptorsAreTheCallersAndNewOnEveryCall)
{
    gbm_bo *bo = Create(kXr24);
    ASSERT_NE(bo, nullptr);
    int a = gbm_bo_get_fd(bo), b = gbm_bo_get_fd(bo);
    ASSERT_GE(a, 0);
    EXPECT_NE(a, b);
    EXPECT_TRUE(SameFile(a, b));
    close(a);
    close(b);
    // Taken after both earlier copies were closed, which shows that the buffer object keeps a
    // descriptor of its own.
    int c = gbm_bo_get_fd(bo);
    EXPECT_GE(c, 0) << "closing the caller's copies changes nothing";

    // An import of that dma-buf: the caller's descriptor stays open.
    gbm_import_fd_data one = {c, 64, 16, gbm_bo_get_stride(bo), kXr24};
    gbm_bo *imported = gbm_bo_import(gbm, GBM_BO_IMPORT_FD, &one, 0);
    ASSERT_NE(imported, nullptr);
    // The plain descriptor import has no field for a modifier, so the layout reads as unknown.
    EXPECT_EQ(gbm_bo_get_modifier(imported), kInvalid);
    EXPECT_EQ(gbm_bo_get_stride(imported), gbm_bo_get_stride(bo));
    gbm_bo_destroy(imported);
    // F_GETFD fails on a closed descriptor, so any other result means that it is still open.
    EXPECT_NE(fcntl(c, F_GETFD), -1) << "the caller's descriptor after destroy";

    // Each row spoils one property of an import that would otherwise pass. NV12 comes with the two
    // descriptors its two planes need, so it is the format that is refused and not the count.
    const struct {
        const char *what;
        uint32_t format, count, stride, width;
        int fd;
    } refused[] = {
        {"two descriptors for one plane", kXr24, 2, 256, 64, c},
        {"NV12", kNv12, 2, 256, 64, c},
        {"zero stride", kXr24, 1, 0, 64, c},
        {"negative descriptor", kXr24, 1, 256, 64, -1},
        {"zero width", kXr24, 1, 256, 0, c},
    };
    for (const auto &k : refused) {
        SCOPED_TRACE(k.what);
        gbm_import_fd_modifier_data m = {};
        m.width = k.width;
        m.height = 16;
        m.format = k.format;
        m.num_fds = k.count;
        // The same descriptor and stride go into every used plane; the other entries keep the
        // zeros of the initializer.
        for (uint32_t i = 0; i < k.count; i++) {
            m.fds[i] = k.fd;
            m.strides[i] = static_cast<int>(k.stride);
        }
        EXPECT_EQ(gbm_bo_import(gbm, GBM_BO_IMPORT_FD_MODIFIER, &m, 0), nullptr);
    }
    EXPECT_EQ(gbm_bo_import(gbm, 0x5505, &one, 0), nullptr) << "unknown type";
    EXPECT_EQ(gbm_bo_import(gbm, GBM_BO_IMPORT_FD, nullptr, 0), nullptr);
    // The descriptor and record are the ones that were imported successfully above, so the refusal
    // is due to the injected failure.
    vexa_drm_standin_fault_set(VEXA_DRM_FAULT_IOCTL, Nr(DRM_IOCTL_PRIME_FD_TO_HANDLE), EINVAL, 0, 1);
    EXPECT_EQ(gbm_bo_import(gbm, GBM_BO_IMPORT_FD, &one, 0), nullptr);
    close(c);
    gbm_bo_destroy(bo);
}

TEST_F(GbmTest, GettersOfMissingRecordsAndPlanes)
{
    // The format of a null buffer object is 1 and not 0, the same number as the legacy ARGB8888
    // value.
    EXPECT_EQ(gbm_bo_get_format(nullptr), 1u);
    EXPECT_EQ(gbm_bo_get_width(nullptr), 0u);
    EXPECT_EQ(gbm_bo_get_fd(nullptr), -1);
    EXPECT_EQ(gbm_bo_get_handle(nullptr).u64, 0u);
    EXPECT_EQ(gbm_bo_get_device(nullptr), nullptr);
    gbm_bo *bo = Create(kXr24);
    ASSERT_NE(bo, nullptr);
    // One index below the range, the first one beyond GBM's four planes, and one far outside; each
    // must give zeros and not read past the arrays.
    for (int plane : {-1, 4, 100}) {
        EXPECT_EQ(gbm_bo_get_stride_for_plane(bo, plane), 0u) << plane;
        EXPECT_EQ(gbm_bo_get_offset(bo, plane), 0u) << plane;
        EXPECT_EQ(gbm_bo_get_handle_for_plane(bo, plane).u64, 0u) << plane;
    }
    EXPECT_EQ(gbm_bo_get_stride_for_plane(bo, 0), gbm_bo_get_stride(bo));
    gbm_bo_destroy(bo);
}

TEST_F(GbmTest, UserDataIsDestroyedWithTheBufferObject)
{
    gbm_bo *bo = Create(kAr24);
    ASSERT_NE(bo, nullptr);
    // The callback is a plain C function pointer, so the lambda cannot capture, and what it sees
    // goes through statics. They are cleared below because statics outlive a single run of the
    // test.
    static gbm_bo *seen_bo;
    static void *seen_data;
    seen_bo = nullptr;
    seen_data = nullptr;
    int token = 0;
    gbm_bo_set_user_data(bo, &token, [](gbm_bo *b, void *d) {
        seen_bo = b;
        seen_data = d;
    });
    EXPECT_EQ(gbm_bo_get_user_data(bo), &token);
    gbm_bo_destroy(bo);
    // The buffer object is gone by now; its address is compared and not followed.
    EXPECT_EQ(seen_bo, bo);
    EXPECT_EQ(seen_data, &token);
}

TEST_F(GbmTest, WritesAndMappingsReachTheDmaBuf)
{
    gbm_bo *bo = Create(kXr24, 64, 16);
    ASSERT_NE(bo, nullptr);
    const uint32_t stride = gbm_bo_get_stride(bo);
    const size_t size = static_cast<size_t>(stride) * 16;
    std::vector<uint8_t> pattern(size);
    // Seven is odd, so the bytes pass through all 256 values before they repeat, starting from 1.
    for (size_t i = 0; i < size; i++)
        pattern[i] = static_cast<uint8_t>(i * 7 + 1);
    // An oversized write is refused as a whole and not cut to the buffer's 4096 bytes.
    EXPECT_EQ(gbm_bo_write(bo, pattern.data(), size + 1), -1) << "more than the buffer holds";
    EXPECT_EQ(gbm_bo_write(bo, pattern.data(), 0), -1);
    EXPECT_EQ(gbm_bo_write(bo, nullptr, 4), -1);
    ASSERT_EQ(gbm_bo_write(bo, pattern.data(), size), 0);
    int fd = gbm_bo_get_fd(bo);
    // Reading through an exported descriptor shows that the write reached the shared memory and
    // not a private copy.
    EXPECT_EQ(ReadAll(fd, size), pattern);

    uint32_t map_stride = 0;
    void *data = nullptr;
    // The pointer is to the first pixel of the rectangle, while the stride is that of the whole
    // buffer. The data value stands for the mapping and goes back to the unmap call. Pixel (2, 3)
    // lies at 3 * 256 + 2 * 4 = 776, where the pattern holds 57.
    auto *p = static_cast<uint8_t *>(gbm_bo_map(bo, 2, 3, 4, 5, GBM_BO_TRANSFER_READ_WRITE, &map_stride, &data));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(map_stride, stride);
    EXPECT_EQ(p[0], pattern[3 * stride + 2 * 4]) << "pixel (2, 3)";
    p[0] = 0xAB;
    gbm_bo_unmap(bo, data);
    EXPECT_EQ(ReadAll(fd, size)[3 * stride + 8], 0xAB);

    // Empty rectangles, then ones that overrun: 61 + 4 is 65 of 64 columns, and 12 + 5 is 17 of 16
    // rows. In the last, 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a plain sum would let it pass.
    const struct {
        uint32_t x, y, w, h;
    } outside[] = {{0, 0, 0, 1}, {0, 0, 1, 0}, {61, 0, 4, 1}, {0, 12, 1, 5}, {0xFFFFFFFFu, 0, 2, 1}};
    for (const auto &k : outside)
        EXPECT_EQ(gbm_bo_map(bo, k.x, k.y, k.w, k.h, 0, &map_stride, &data), nullptr) << k.x << " " << k.y;
    EXPECT_EQ(gbm_bo_map(bo, 0, 0, 1, 1, 0, nullptr, &data), nullptr);
    close(fd);
    gbm_bo_destroy(bo);
}

TEST_F(GbmTest, SurfacesAreCheckedAndStartEmpty)
{
    EXPECT_EQ(gbm_surface_create(gbm, 64, 32, kXr24, GBM_BO_USE_CURSOR), nullptr);
    EXPECT_EQ(gbm_surface_create(gbm, 0, 32, kXr24, 0), nullptr);
    EXPECT_EQ(gbm_surface_create(gbm, 64, 32, GBM_BO_FORMAT_ARGB8888, 0), nullptr);
    EXPECT_EQ(gbm_surface_create(gbm, 64, 32, kNv12, 0), nullptr);
    EXPECT_EQ(gbm_surface_create(nullptr, 64, 32, kXr24, 0), nullptr);
    const uint64_t invalid[] = {kInvalid};
    EXPECT_EQ(gbm_surface_create_with_modifiers(gbm, 64, 32, kXr24, invalid, 1), nullptr);
    // Buffers are made when EGL acquires them, so a new surface has none: nothing is free and
    // there is no front buffer to lock.
    gbm_surface *s = gbm_surface_create(gbm, 64, 32, kXr24, GBM_BO_USE_SCANOUT | GBM_BO_USE_RENDERING);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(gbm_surface_has_free_buffers(s), 0);
    EXPECT_EQ(gbm_surface_lock_front_buffer(s), nullptr);
    EXPECT_EQ(gbm_surface_nolock_front_buffer(s), nullptr);
    EXPECT_EQ(gbm_surface_has_free_buffers(nullptr), 0);
    gbm_surface_destroy(s);
}

// The buffer states as EGL's back end and the client move them, on the
// back end's own operations.
class GbmSurfaceTest : public GbmTest {
  protected:
    void SetUp() override
    {
        GbmTest::SetUp();
        surface = gbm_surface_create(gbm, 64, 32, kXr24, GBM_BO_USE_RENDERING);
        ASSERT_NE(surface, nullptr);
    }

    void TearDown() override
    {
        // Tests that destroy the surface themselves set the member to null. The colour buffers go
        // first, since they hold the buffer objects, and the surface goes before the base class
        // takes down the device.
        if (surface != nullptr) {
            gbmp_surface_drop_color_buffers(surface);
            gbm_surface_destroy(surface);
        }
        GbmTest::TearDown();
    }

    // Goes from the colour buffer EGL would render to back to its buffer object, which is the
    // colour buffer's private data. Null when the acquisition fails.
    gbm_bo *Acquire()
    {
        egl_color_buffer *b = gbmp_surface_acquire(surface, &display, nullptr);
        return b != nullptr ? static_cast<gbm_bo *>(egl_color_buffer_get_private_data(b)) : nullptr;
    }

    // Counts the surface's buffers in whatever state, so it shows whether an acquisition allocated
    // or reused one.
    uint32_t Buffers()
    {
        uint32_t n = 0;
        for (winsys_list_node *p = surface->buffers.head; p != nullptr; p = p->next)
            n++;
        return n;
    }

    gbm_surface *surface = nullptr;
};

TEST_F(GbmSurfaceTest, OnlyTheNewestPresentationCanBeLockedOnce)
{
    // The two buffers pass through the states in turn: first is presented, second is acquired
    // beside it and presented, which frees first, and second is then locked by the client.
    gbm_bo *first = Acquire();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(gbm_surface_has_free_buffers(surface), 1) << "any buffer counts";
    EXPECT_EQ(gbm_surface_lock_front_buffer(surface), nullptr) << "nothing presented";
    gbmp_bo_set_front(first);
    gbm_bo *second = Acquire();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "the front buffer is not free";
    gbmp_bo_set_front(second);
    EXPECT_EQ(first->surface_state, GBMP_BO_FREE) << "one front buffer at a time";
    EXPECT_EQ(gbm_surface_nolock_front_buffer(surface), second);
    EXPECT_EQ(second->surface_state, GBMP_BO_FRONT) << "nolock changes nothing";

    // Locking takes the buffer out of the front state, so the next lock finds nothing until
    // another buffer is presented.
    EXPECT_EQ(gbm_surface_lock_front_buffer(surface), second);
    EXPECT_EQ(gbm_surface_lock_front_buffer(surface), nullptr) << "no new presentation";
    EXPECT_EQ(gbm_surface_has_free_buffers(surface), 1);
    EXPECT_EQ(Acquire(), first) << "the free one is reused";
    EXPECT_EQ(Buffers(), 2u);

    gbm_surface_release_buffer(surface, second);
    EXPECT_EQ(second->surface_state, GBMP_BO_FREE);
    // The release has just returned the lock's reference. The second one finds the buffer free and
    // must leave the count alone, or the buffer object would be destroyed under the surface.
    int32_t refs = second->refcount;
    gbm_surface_release_buffer(surface, second);
    EXPECT_EQ(second->refcount, refs) << "a second release takes no reference";
    gbm_surface_release_buffer(nullptr, second);
    gbm_surface_release_buffer(surface, nullptr);
}

TEST_F(GbmSurfaceTest, ALockedBufferKeepsTheSurfaceUntilItGoes)
{
    gbm_bo *bo = Acquire();
    ASSERT_NE(bo, nullptr);
    gbmp_bo_set_front(bo);
    ASSERT_EQ(gbm_surface_lock_front_buffer(surface), bo);
    // Cuts the link between the buffer object and its colour buffer as EGL does when the window
    // goes; the client's lock is not affected.
    gbmp_surface_drop_color_buffers(surface);
    EXPECT_EQ(bo->color_buffer, nullptr);
    gbm_surface *s = surface;
    // Cleared so that TearDown does not destroy the surface a second time.
    surface = nullptr;
    gbm_surface_destroy(s);
    // The record can still be read after the destroy call because the locked buffer keeps it alive
    // with the one remaining reference.
    EXPECT_EQ(s->refcount, 1) << "held by the locked buffer";
    EXPECT_EQ(gbm_bo_get_width(bo), 64u);
    EXPECT_EQ(vexa_drm_standin_handle_count(), 1u);
    gbm_surface_release_buffer(s, bo);
    EXPECT_EQ(vexa_drm_standin_handle_count(), 0u) << "the buffer and then the surface went";
}

TEST_F(GbmSurfaceTest, AFailedWrapLeavesTheBufferFreeForTheNextAcquisition)
{
    // Without a display nothing can be wrapped.
    EXPECT_EQ(gbmp_surface_acquire(surface, nullptr, nullptr), nullptr);
    // The wrap fails after the buffer object was made and linked to the surface, so the object
    // stays in the list for another try.
    ASSERT_EQ(Buffers(), 1u);
    gbm_bo *bo = gbmp_bo_from_link(surface->buffers.head);
    EXPECT_EQ(bo->surface_state, GBMP_BO_FREE);
    EXPECT_EQ(Acquire(), bo) << "the same buffer object, wrapped now";
    EXPECT_EQ(Buffers(), 1u);
}
