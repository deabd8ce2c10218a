#ifndef VEXA_GLES_FB_COPY_SOURCE_H
#define VEXA_GLES_FB_COPY_SOURCE_H

// The read framebuffer as the source of glCopyTex*: its read attachment
// checked against the destination format and handed out as one surface
// region with the tracker its accesses go through.

#include <stdint.h>

#include "surfaces/vexa_cobj.h"

struct cdeps_tracker;
struct gles_context;

struct gles_fb_copy_source {
    // The attachment's surface region (the instance retained while valid).
    cobj_region region;
    uint8_t valid;
};

// The rectangle is in the surface's orientation and already clipped to the
// framebuffer. True with *out filled and *tracker the surface's tracker
// (may be NULL), false after the GL error was recorded.
bool gles_fb_get_copy_source(gles_context *ctx, cobj_format destination, bool unsized, gles_fb_copy_source *out,
                             int32_t x, int32_t y, int32_t width, int32_t height, cdeps_tracker **tracker);
void gles_fb_copy_source_release(gles_fb_copy_source *source);

#endif
