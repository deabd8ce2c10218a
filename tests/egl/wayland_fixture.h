#ifndef TEST_EGL_WAYLAND_FIXTURE_H
#define TEST_EGL_WAYLAND_FIXTURE_H

// EGL displays of the Wayland back end against the test compositor: a
// compositor per test (or per script), the application's connections to
// it, and checks that no descriptor, device file or GPU allocation is left.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "egl/src/vexa_egl_display.h"
#include "egl/src/winsys/wayland/vexa_wayland.h"
#include "platform/drm/vexa_drm.h"
#include "tests/egl/egl_unload.h"
#include "tests/egl/gbm_fixture.h"
#include "tests/support/vexa_kgate_fixture.h"
#include "tests/support/vexa_wayland_compositor.h"

namespace wayland_test {

using vexa_test::wayland_compositor;
using vexa_test::wayland_script;

inline const egl_winsys_implementation *Table()
{
    return egl_winsys_get_implementation_wayland();
}

inline wayland_winsys_display *Handle(EGLDisplay display)
{
    return static_cast<wayland_winsys_display *>(egl_get_winsys_display(static_cast<egl_display *>(display)));
}

// The bus id of the stand-in's device.
inline std::string StandinBusid()
{
    int fd = vexa_drm_standin_open();
    char *busid = fd >= 0 ? vexa_drm()->get_busid(fd) : nullptr;
    std::string text = busid != nullptr ? busid : "";
    vexa_drm()->free(busid);
    if (fd >= 0)
        vexa_drm()->close(fd);
    return text;
}

struct CompositorGlobal {
    wl_compositor *compositor = nullptr;
    uint32_t version = 0;
};

inline void BindCompositorGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
                                 uint32_t version)
{
    auto *global = static_cast<CompositorGlobal *>(data);
    if (global == nullptr || strcmp(interface, "wl_compositor") != 0 || global->compositor != nullptr)
        return;
    global->version = version < 4 ? version : 4;
    global->compositor =
        static_cast<wl_compositor *>(wl_registry_bind(registry, name, &wl_compositor_interface, global->version));
}

inline void IgnoreGlobalRemove(void *, wl_registry *, uint32_t) {}

// The compositor's wl_compositor at the version it offers (4 at most), bound
// on the application's default queue; NULL when there is none.
inline wl_compositor *BindCompositor(wl_display *native, wl_registry **registry)
{
    static const wl_registry_listener listener = {BindCompositorGlobal, IgnoreGlobalRemove};
    CompositorGlobal global;
    *registry = wl_display_get_registry(native);
    wl_registry_add_listener(*registry, &listener, &global);
    const int done = wl_display_roundtrip(native);
    wl_registry_set_user_data(*registry, nullptr);
    return done < 0 ? nullptr : global.compositor;
}

// Waits until the thread is blocked in poll, as a dispatch waiting for
// events is, for ten seconds at most; false when it never was. A thread
// that should block but returns instead is caught by its caller.
inline bool WaitInPoll(pid_t tid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        long nr = -1;
        if (FILE *f = fopen(path, "r")) {
            if (fscanf(f, "%ld", &nr) != 1)
                nr = -1;
            fclose(f);
        }
        if (nr == SYS_poll || nr == SYS_ppoll)
            return true;
        std::this_thread::yield();
    }
    return false;
}

inline pid_t ThreadId()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

} // namespace wayland_test

class WaylandTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        unsetenv("WAYLAND_SOCKET");
        vexa_drm_override(&vexa_drm_ops_standin);
        vexa_drm_standin_reset();
        fds_before = gbm_test::OpenDescriptors();
        busid = wayland_test::StandinBusid();
        ASSERT_FALSE(busid.empty());
        ASSERT_TRUE(Start(Script()));
    }

    void TearDown() override
    {
        for (EGLDisplay display : displays)
            EXPECT_EQ(eglTerminate(display), EGL_TRUE);
        egl_test_unload_library();
        for (wl_display *native : natives)
            wl_display_disconnect(native);
        compositor.reset();
        EXPECT_EQ(vexa_drm_standin_handle_count(), 0u);
        EXPECT_EQ(gbm_test::OpenDescriptors(), fds_before) << "descriptors leaked";
        vexa_drm_standin_reset();
        vexa_drm_override(nullptr);
        KgateTest::TearDown();
    }

    wayland_test::wayland_script Script() const
    {
        wayland_test::wayland_script s;
        s.device = busid;
        return s;
    }

    // A compositor of its own for the script's globals.
    bool Start(const wayland_test::wayland_script &script)
    {
        compositor.reset(new wayland_test::wayland_compositor);
        return compositor->start(script);
    }

    // A connection of the application's, disconnected at the end.
    wl_display *Connect()
    {
        int fd = compositor->connect();
        wl_display *native = fd >= 0 ? wl_display_connect_to_fd(fd) : nullptr;
        if (native != nullptr)
            natives.push_back(native);
        return native;
    }

    void Forget(wl_display *native) { natives.erase(std::find(natives.begin(), natives.end(), native)); }

    // An initialised EGL display on a new connection, or EGL_NO_DISPLAY.
    EGLDisplay Initialized(wl_display **native = nullptr)
    {
        wl_display *w = Connect();
        if (native != nullptr)
            *native = w;
        EGLDisplay display = w != nullptr ? eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(w)) : EGL_NO_DISPLAY;
        if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE)
            return EGL_NO_DISPLAY;
        displays.push_back(display);
        return display;
    }

    std::string busid;
    std::unique_ptr<wayland_test::wayland_compositor> compositor;
    std::vector<wl_display *> natives;
    std::vector<EGLDisplay> displays;
    uint32_t fds_before = 0;
};

#endif
