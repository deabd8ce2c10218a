#ifndef TEST_EGL_GBM_FIXTURE_H
#define TEST_EGL_GBM_FIXTURE_H

// A GBM device over the stand-in DRM device, on top of the EGL fixture's
// device context, with checks that no GEM handle, descriptor or
// process-wide device context is left behind.

#include <gbm.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/vexa_cctx.h"
#include "egl/src/winsys/gbm/vexa_gbm.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "platform/drm/vexa_drm.h"
#include "tests/egl/egl_fixture.h"

namespace gbm_test {

constexpr uint32_t kXr24 = gbmp_fourcc("XR24");
constexpr uint32_t kAr24 = gbmp_fourcc("AR24");
constexpr uint32_t kRg24 = gbmp_fourcc("RG24");
constexpr uint32_t kRg16 = gbmp_fourcc("RG16");
constexpr uint32_t kNv12 = gbmp_fourcc("NV12");
constexpr uint64_t kInvalid = (1ull << 56) - 1;

// The count includes the dot entries and the descriptor opendir itself holds, so it is only
// meaningful as a difference between two calls. A failed opendir reads as 0.
inline uint32_t OpenDescriptors(void)
{
    uint32_t count = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return 0;
    while (readdir(dir) != nullptr)
        count++;
    closedir(dir);
    return count;
}

// Compares device and inode, so duplicates of one descriptor match although their numbers differ;
// a failed fstat gives false.
inline bool SameFile(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace gbm_test

class GbmTest : public EglTest {
  protected:
    void SetUp() override
    {
        EglTest::SetUp();
        vexa_drm_override(&vexa_drm_ops_standin);
        vexa_drm_standin_reset();
        // Taken before the DRM descriptor is opened, so TearDown must close that one before it
        // compares.
        fds_before = gbm_test::OpenDescriptors();
        drm_fd = vexa_drm_standin_open();
        ASSERT_GE(drm_fd, 0);
        gbm = gbm_create_device(drm_fd);
        ASSERT_NE(gbm, nullptr);
    }

    void TearDown() override
    {
        gbm_device_destroy(gbm);
        EXPECT_EQ(vexa_drm_standin_handle_count(), 0u) << "GEM handles left open";
        vexa_drm()->close(drm_fd);
        // gbm_bo_map and gbm_bo_write bring up the process-wide context.
        if (cctxp_global_peek() != nullptr) {
            cctxp_global_unload(nullptr);
            osup_deregister_unload_callback(cctxp_global_unload, nullptr);
        }
        EXPECT_EQ(gbm_test::OpenDescriptors(), fds_before) << "descriptors leaked";
        vexa_drm_standin_reset();
        vexa_drm_override(nullptr);
        EglTest::TearDown();
    }

    gbm_bo *Create(uint32_t format, uint32_t width = 64, uint32_t height = 16)
    {
        return gbm_bo_create(gbm, width, height, format, GBM_BO_USE_RENDERING);
    }

    int drm_fd = -1;
    gbm_device *gbm = nullptr;
    uint32_t fds_before = 0;
};

#endif
