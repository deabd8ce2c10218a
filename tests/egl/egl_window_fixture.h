#ifndef TEST_EGL_WINDOW_FIXTURE_H
#define TEST_EGL_WINDOW_FIXTURE_H

// A display over the fake window system with a context and a configuration
// that serves windows (preserved, mutable, swap intervals 0 to 4), window
// surfaces made current, and the GPU work of a frame as a user event the
// test sets as the GFX queue's last event and completes by hand.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_surface.h"
#include "egl/src/vexa_egl_winsys.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "tests/egl/egl_gpu_events.h"
#include "tests/egl/egl_unload.h"
#include "tests/support/vexa_egl_fake_winsys.h"
#include "tests/support/vexa_kgate_fixture.h"

inline constexpr int32_t kMutableRenderBuffer = 0x1000; // EGL_MUTABLE_RENDER_BUFFER_BIT_KHR

class EglWindowTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        fake.install();
        // A display of its own: displays live as long as the process and
        // keep the table they were made with.
        static uintptr_t next = 0x77000;
        d = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(next++));
        ASSERT_NE(d, EGL_NO_DISPLAY);
        ASSERT_EQ(eglInitialize(d, nullptr, nullptr), EGL_TRUE);
        fake.display = static_cast<egl_display *>(d);
        auto *display = static_cast<egl_display *>(d);
        for (uint32_t i = 0; i < display->config_count && c == nullptr; i++)
            if (display->configs[i].config_id == 1)
                c = &display->configs[i];
        ASSERT_NE(c, nullptr);
        const EGLint types[] = {EGL_SURFACE_TYPE,
                                EGL_WINDOW_BIT | EGL_PBUFFER_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT |
                                    kMutableRenderBuffer,
                                EGL_MIN_SWAP_INTERVAL,
                                0,
                                EGL_MAX_SWAP_INTERVAL,
                                4,
                                EGL_NONE};
        eglp_config_set_attributes(c, types);
        const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        ctx = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, version);
        ASSERT_NE(ctx, EGL_NO_CONTEXT);
    }

    void TearDown() override
    {
        gles_step_hook_set(nullptr);
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        for (cmar_event *e : gpu)
            CompleteIfPending(e);
        cmar_event *last = Gles()->frame_state->queue->last_event;
        if (last != nullptr)
            CompleteIfPending(last);
        for (EGLSurface s : windows)
            eglDestroySurface(d, s);
        for (cmar_event *e : gpu)
            cmar_event_release(e);
        if (fake.window_buffer != nullptr)
            egl_color_buffer_release(fake.window_buffer);
        fake.window_buffer = nullptr;
        for (int fd : fences)
            close(fd);
        eglDestroyContext(d, ctx);
        EXPECT_EQ(eglTerminate(d), EGL_TRUE);
        EXPECT_EQ(static_cast<egl_display *>(d)->surfaces.head, nullptr) << "every surface destroyed";
        fake.uninstall();
        egl_test_unload_library();
        KgateTest::TearDown();
    }

    EGLSurface Window(uintptr_t native, std::vector<EGLint> list = {})
    {
        list.push_back(EGL_NONE);
        EGLSurface s = eglCreateWindowSurface(d, c, reinterpret_cast<EGLNativeWindowType>(native), list.data());
        if (s != EGL_NO_SURFACE)
            windows.push_back(s);
        return s;
    }

    EGLSurface Current(uintptr_t native, std::vector<EGLint> list = {})
    {
        EGLSurface s = Window(native, std::move(list));
        EXPECT_NE(s, EGL_NO_SURFACE);
        EXPECT_EQ(eglMakeCurrent(d, s, s, ctx), EGL_TRUE);
        return s;
    }

    gles_context *Gles() const { return static_cast<egl_context *>(ctx)->gles; }

    // The GPU work of the next frame: a user event the queue reports as its
    // last one.
    cmar_event *Gpu()
    {
        cmar_event *e = egl_test_frame_event(Gles(), static_cast<egl_display *>(d));
        gpu.push_back(e);
        return e;
    }

    void CompleteIfPending(cmar_event *e) { egl_test_complete_once(&completed, e); }

    // Completes the frame's GPU work (the queue's last event: a frame GLES
    // began is a batch of its own) and waits until the window shows it.
    void Finish(EGLSurface s, cmar_event *e)
    {
        CompleteIfPending(e);
        cmar_event *last = Gles()->frame_state->queue->last_event;
        if (last != nullptr)
            CompleteIfPending(last);
        eglp_wait_buffer_displayed(static_cast<egl_display *>(d), s);
    }

    static eglp_surface *S(EGLSurface s) { return static_cast<eglp_surface *>(s); }

    EGLint Query(EGLSurface s, EGLint attribute)
    {
        EGLint v = -12345;
        EXPECT_EQ(eglQuerySurface(d, s, attribute, &v), EGL_TRUE) << std::hex << attribute << " " << eglGetError();
        return v;
    }

    egl_fake_winsys fake;
    EGLDisplay d = EGL_NO_DISPLAY;
    eglp_config *c = nullptr;
    EGLContext ctx = EGL_NO_CONTEXT;
    std::vector<EGLSurface> windows;
    std::vector<cmar_event *> gpu;
    std::vector<int> fences;
    std::set<cmar_event *> completed;
};

#endif
