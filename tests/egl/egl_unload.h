#ifndef TEST_EGL_UNLOAD_H
#define TEST_EGL_UNLOAD_H

// What a library unload would give back at the end of an EGL test: the
// thread's state, then the library's and the device's unload callbacks, so
// the next test starts as a freshly loaded library.

#include <gtest/gtest.h>

#include <EGL/egl.h>

#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_display.h"
#include "osu/platform_dummy/vexa_osu.h"

inline void egl_test_unload_library()
{
    EXPECT_EQ(eglReleaseThread(), EGL_TRUE);
    osup_deregister_unload_callback(eglp_library_unload, nullptr);
    if (cctxp_global_peek() != nullptr) {
        cctxp_global_unload(nullptr);
        osup_deregister_unload_callback(cctxp_global_unload, nullptr);
    }
}

#endif
