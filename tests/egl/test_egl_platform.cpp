// What one build's EGL front accepts: its platforms and its client
// extension list.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include "egl/src/vexa_egl_display.h"

namespace {

// Checks the client extension string and the accepted platforms against one expectation record
// picked by the preprocessor. Each window-system macro selects its own kBuild, and without one no
// platform is expected. The tests read only that record, so a change to a build's platforms has to
// be made in its branch here.
struct Build {
    const char *client_extensions;
    bool x11, gbm, wayland;
};

#if defined(VEXA_WINSYS_X11)
const Build kBuild = {"EGL_EXT_client_extensions EGL_EXT_platform_base EGL_KHR_client_get_all_proc_addresses "
                      "EGL_KHR_platform_x11 EGL_EXT_platform_x11 EGL_KHR_platform_gbm",
                      true, true, false};
#elif defined(VEXA_WINSYS_WAYLAND)
const Build kBuild = {"EGL_EXT_client_extensions EGL_EXT_platform_base EGL_KHR_client_get_all_proc_addresses "
                      "EGL_KHR_platform_gbm EGL_KHR_platform_wayland EGL_EXT_platform_wayland",
                      false, true, true};
#elif defined(VEXA_WINSYS_GBM)
const Build kBuild = {"EGL_EXT_client_extensions EGL_EXT_platform_base EGL_KHR_client_get_all_proc_addresses "
                      "EGL_KHR_platform_gbm",
                      false, true, false};
#else
const Build kBuild = {"EGL_EXT_client_extensions EGL_EXT_platform_base EGL_KHR_client_get_all_proc_addresses", false,
                      false, false};
#endif

class EglPlatformTest : public ::testing::Test {
  protected:
    // Ends the thread's EGL state after each test, so a stored error cannot leak into the next
    // one.
    void TearDown() override { EXPECT_EQ(eglReleaseThread(), EGL_TRUE); }
};

} // namespace

TEST_F(EglPlatformTest, ClientExtensionsAreTheBuilds)
{
    EXPECT_STREQ(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), kBuild.client_extensions);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
}

TEST_F(EglPlatformTest, OnlyTheBuildsPlatformsGiveDisplays)
{
    struct Case {
        EGLenum platform;
        bool accepted;
        // A display for EGL_DEFAULT_DISPLAY: not on GBM, whose native
        // displays are devices.
        bool display;
    };
    // GBM is the row where the two flags differ: the platform is known, yet the default display
    // yields none. Such a call must return EGL_NO_DISPLAY with EGL_SUCCESS, while an unknown
    // platform sets EGL_BAD_PARAMETER.
    const Case cases[] = {
        {EGL_PLATFORM_X11_KHR, kBuild.x11, kBuild.x11},
        {EGL_PLATFORM_GBM_KHR, kBuild.gbm, false},
        {EGL_PLATFORM_WAYLAND_KHR, kBuild.wayland, kBuild.wayland},
        {EGL_PLATFORM_DEVICE_EXT, false, false},
        {0, false, false},
    };
    auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    ASSERT_NE(get, nullptr);
    for (const Case &c : cases) {
        EGLDisplay d = get(c.platform, EGL_DEFAULT_DISPLAY, nullptr);
        EXPECT_EQ(d != EGL_NO_DISPLAY, c.display) << std::hex << c.platform;
        EXPECT_EQ(eglGetError(), c.accepted ? EGL_SUCCESS : EGL_BAD_PARAMETER) << std::hex << c.platform;
        if (c.display) {
            // Asking twice with the same platform and native display must give the same handle,
            // not a second display.
            EXPECT_EQ(get(c.platform, EGL_DEFAULT_DISPLAY, nullptr), d) << "found again";
        }
    }
}
