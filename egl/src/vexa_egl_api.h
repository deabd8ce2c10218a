#ifndef VEXA_EGL_API_H
#define VEXA_EGL_API_H

// The Khronos EGL declarations, with the extension prototypes. The entry
// points are declared visible here: the build hides everything else, and
// the deliverables' export lists decide which of them leave the library.

#define EGL_NO_X11
#define EGL_EGLEXT_PROTOTYPES
#pragma GCC visibility push(default)
#include <EGL/egl.h>
#include <EGL/eglext.h>
#pragma GCC visibility pop

#endif
