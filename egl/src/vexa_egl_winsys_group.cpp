// The one-layer colour-buffer group the window-system back ends answer
// native-buffer requests with.

#include "egl/src/vexa_egl_api.h"

#include <stdio.h>

#include "egl/src/vexa_egl_winsys.h"

int32_t eglp_winsys_single_group(egl_display *display, egl_color_buffer *buffer, egl_color_buffer_group **out)
{
    egl_color_buffer_group *group = egl_color_buffer_group_create(display, 1);
    if (group == nullptr) {
        egl_color_buffer_release(buffer);
        fputs("Failed to create buffer_group \n", stderr);
        return EGL_BAD_ALLOC;
    }
    egl_color_buffer_group_set_layer(group, 0, buffer);
    *out = group;
    return EGL_SUCCESS;
}
