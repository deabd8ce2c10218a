#ifndef TEST_VCL_EGL_H
#define TEST_VCL_EGL_H

// What the OpenCL-EGL tests share: a window system whose every native
// display is valid and opens to the address of one token (which the tests
// also hand in as a pointer that is no EGL or OpenCL object), and a fixture
// with displays of their own, each with one GLES 2 context.

#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>
#include <vector>

#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_winsys.h"
#include "tests/cl/vcl_test_util.h"

inline int vcl_test_native;

inline const egl_winsys_implementation vcl_test_egl_winsys = [] {
    egl_winsys_implementation t{};
    t.probe_native_display = [](void *, const int32_t *, int32_t *valid) -> int32_t {
        *valid = 1;
        return EGL_SUCCESS;
    };
    t.display_init = [](void *, egl_display *, const int32_t *) -> void * { return &vcl_test_native; };
    t.display_term = [](void *) {};
    return t;
}();

class VclEglTest : public VclContextTest {
  protected:
    void SetUp() override
    {
        VclContextTest::SetUp();
        eglp_winsys_set_default(&vcl_test_egl_winsys);
    }
    // The OpenCL contexts go first, then what a test made of the EGL
    // displays (`release_egl_objects`), then their contexts and displays.
    void TearDown() override
    {
        for (cl_context c : made_)
            EXPECT_EQ(clReleaseContext(c), CL_SUCCESS);
        made_.clear();
        release_egl_objects();
        for (size_t i = 0; i < contexts_.size(); i++)
            EXPECT_EQ(eglDestroyContext(displays_[i], contexts_[i]), EGL_TRUE);
        for (EGLDisplay d : displays_)
            EXPECT_EQ(eglTerminate(d), EGL_TRUE);
        EXPECT_EQ(eglReleaseThread(), EGL_TRUE);
        osup_deregister_unload_callback(eglp_library_unload, nullptr);
        eglp_winsys_set_default(nullptr);
        VclContextTest::TearDown();
    }
    virtual void release_egl_objects() {}
    // A display of its own with one GLES 2 context.
    void open()
    {
        static uintptr_t next = 0x71000;
        EGLDisplay d = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(next++));
        ASSERT_NE(d, EGL_NO_DISPLAY);
        ASSERT_EQ(eglInitialize(d, nullptr, nullptr), EGL_TRUE);
        const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        ASSERT_NE(c, EGL_NO_CONTEXT);
        displays_.push_back(d);
        contexts_.push_back(c);
    }

    std::vector<EGLDisplay> displays_;
    std::vector<EGLContext> contexts_;
};

#endif
