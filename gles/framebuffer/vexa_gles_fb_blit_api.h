#ifndef VEXA_GLES_FB_BLIT_API_H
#define VEXA_GLES_FB_BLIT_API_H

// glBlitFramebuffer above the back end: the checks of the call, and the
// mapping of its rectangles through the orientation of both framebuffers.

#include <stdint.h>

#include "gles/framebuffer/vexa_gles_framebuffer.h"

// How a framebuffer's memory is turned against GL window coordinates:
// quarter turns, y-flip and its stored size. Named framebuffers are not
// turned (all zero).
struct gles_fb_orientation {
    uint32_t rotation;
    uint8_t y_flip;
    int32_t width;
    int32_t height;
};

// What the back end is handed: source bounds in the read surface's
// orientation, the destination rectangle in the draw surface's, and the
// four source corners (x, y pairs) in the corner order of the destination.
struct gles_fb_blit_mapping {
    gfx_rect source;
    gfx_rect destination;
    float corners[8];
};

// The application's source and destination coordinates (x0, y0, x1, y1),
// the readable region of the read framebuffer and the writable region of
// the draw framebuffer (GL window coordinates), the scissor box as edges or
// NULL. False when nothing is left after clipping.
bool gles_fb_blit_map(const int32_t source[4], const int32_t destination[4], const gfx_rect &read_region,
                      const gfx_rect *scissor, const gfx_rect &draw_region, const gles_fb_orientation &read,
                      const gles_fb_orientation &draw, gles_fb_blit_mapping *out);

// {0, 0, W, H} with W x H the smallest size of the points in `mask`
// (attachment bits), in GL window coordinates.
void gles_fb_blit_region(const gles_framebuffer *fb, uint32_t mask, gfx_rect *out);

// The clipping, mapping and back-end call of a blit that passed its checks:
// mask in GL buffer bits, coordinates as the application gave them.
void gles_fb_blit_execute(gles_context *ctx, uint32_t mask, uint8_t nearest, const int32_t source[4],
                          const int32_t destination[4]);

// Whether two points hold the same image. Window-surface buffers are the
// same only on the same EGL surfaces.
bool gles_fb_attachment_same_image(const gles_framebuffer *a, const gles_fb_attachment *pa, const gles_framebuffer *b,
                                   const gles_fb_attachment *pb);

#endif
