#ifndef TEST_VCL_EGL_WINSYS_H
#define TEST_VCL_EGL_WINSYS_H

// The window system of the OpenCL-EGL tests: every native display is valid
// and opens to the address of one token, which the tests also hand in as a
// pointer that is no EGL or OpenCL object.

#include "egl/src/vexa_egl_winsys.h"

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

#endif
