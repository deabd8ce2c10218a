#ifndef VEXA_GLES_TEX_IMAGE_H
#define VEXA_GLES_TEX_IMAGE_H

// The checks of whole-image uploads (glTexImage*) shared with the sub-image paths.

#include <GLES3/gl32.h>

#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_texture_storage.h"

struct cdeps_tracker;
struct gles_context;
struct gles_image;
struct gles_texture;

// The internal format of glTexImage*, or 0 after recording the error of
// the refused combination.
gles_format gles_validate_tex_image_formats(gles_context *ctx, GLint internalformat, GLenum format, GLenum type);
// Depth and stencil data only go into 2D images, 2D arrays and, outside
// OpenGL ES 1.1, cube maps and cube map arrays.
bool gles_check_depth_format_target(gles_context *ctx, uint32_t kind, GLenum format);
// Sizes, border, level, target and the size limits of the 3D image paths.
bool gles_validate_image_3d(gles_context *ctx, GLenum target, GLint level, GLsizei width, GLsizei height, GLsizei depth,
                            GLint border, int32_t *kind);
// Where the texels come from: a bound unpack buffer at the offset `pixels`
// stands for, else client memory. An empty region reads nothing and checks
// no buffer. False after the buffer's check recorded its error.
struct gles_upload_source {
    gles_unpack_source unpack;
    const void *data;
    uint32_t kind;
    cdeps_tracker *tracker;
};
bool gles_choose_upload_source(gles_context *ctx, gles_format transfer, GLsizei width, GLsizei height, GLsizei depth,
                               const void *pixels, gles_upload_source *out);
// The compressed formats the 3D entry points refuse for the target.
bool gles_compressed_3d_format_refused(GLenum target, gles_spf spf);
// The error of a refused format or type code (GLES_FORMAT_CHECK_*); other
// codes record nothing.
void gles_report_transfer_format_error(gles_context *ctx, uint32_t code);
// Storage shared with EGL takes RGBA or BGRA bytes into its GL_RGBA8 or
// GL_BGRA8_EXT image whatever the format rules say.
bool gles_texture_accepts_egl_rgba_upload(gles_texture *texture, gles_image *image, GLenum format, GLenum type);
// glCompressedTexImage2D of GL_PALETTE* formats, past the format and size
// checks.
void gles_compressed_paletted_tex_image_2d(gles_context *ctx, GLenum target, GLint level, GLsizei width, GLsizei height,
                                           GLsizei depth, GLint border, gles_spf format, const void *data,
                                           GLsizei imageSize);

#endif
