#ifndef VEXA_GLES_FB_READ_H
#define VEXA_GLES_FB_READ_H

// glReadPixels and glReadnPixels below their entry points: the format and
// type rules, the client layout of a read under the surface orientation
// and the pack state, and the read itself on the CPU or into a pixel pack
// buffer.

#include <stdint.h>

struct gles_context;
struct gles_framebuffer;

// Clips (x, y, width, height) to [0, W) x [0, H); the sizes never go below
// 0 and the sums cannot overflow.
void gles_fb_clip_read_rect(int32_t *x, int32_t *y, int32_t *width, int32_t *height, int32_t W, int32_t H);

// The read framebuffer's accepted (format, type) pairs; false after the
// error was recorded.
bool gles_fb_check_read_format_type(gles_context *ctx, uint32_t format, uint32_t type);

// The read attachment's storage moved out of the compressed framebuffer
// layout before the CPU reads it: 0 or the status.
uint32_t gles_fb_prepare_read_attachment(gles_framebuffer *fb);

// Where a read's pixels go in client memory: bytes per pixel, the row
// stride and the skip of the pack state, the extent the rows cover from the
// skip, and the step of one surface element along the surface's x and y
// (bytes, signed) from the byte of the region's first element.
struct gles_fb_read_layout {
    uint32_t pixel;
    uint64_t stride;
    uint64_t skip;
    uint64_t extent;
    int64_t x_pitch;
    int64_t y_pitch;
    uint64_t start;
};

// The layout of a width x height read at (x, y) in GL window coordinates
// from a framebuffer of GL size gw x gh turned `rotation` quarter turns
// and y-flipped as told.
void gles_fb_read_layout_compute(gles_fb_read_layout *out, uint32_t pixel, uint32_t row_length, uint32_t alignment,
                                 uint32_t skip_rows, uint32_t skip_pixels, int32_t x, int32_t y, int32_t width,
                                 int32_t height, int32_t gw, int32_t gh, uint32_t rotation, uint8_t y_flip);

// The read after the call's checks; buf_size NULL for glReadPixels. False
// after the error was recorded.
bool gles_fb_read_back(gles_context *ctx, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format,
                       uint32_t type, const int32_t *buf_size, void *data);

#endif
