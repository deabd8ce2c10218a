#ifndef VEXA_GLES_TEX_IMAGE_H
#define VEXA_GLES_TEX_IMAGE_H

// The checks of whole-image uploads (glTexImage*) shared with the sub-image paths.

#include <GLES3/gl32.h>

#include "gles/objects/vexa_gles_format.h"

struct gles_context;

// The internal format of glTexImage*, or 0 after recording the error of
// the refused combination.
gles_format gles_validate_tex_image_formats(gles_context *ctx, GLint internalformat, GLenum format, GLenum type);
// Depth and stencil data only go into 2D images, 2D arrays and, outside
// OpenGL ES 1.1, cube maps and cube map arrays.
bool gles_check_depth_format_target(gles_context *ctx, uint32_t kind, GLenum format);
// Sizes, border, level, target and the size limits of the 3D image paths.
bool gles_validate_image_3d(gles_context *ctx, GLenum target, GLint level, GLsizei width, GLsizei height, GLsizei depth,
                            GLint border, int32_t *kind);
// glCompressedTexImage2D of GL_PALETTE* formats, past the format and size
// checks.
void gles_compressed_paletted_tex_image_2d(gles_context *ctx, GLenum target, GLint level, GLsizei width, GLsizei height,
                                           GLsizei depth, GLint border, gles_spf format, const void *data,
                                           GLsizei imageSize);

#endif
