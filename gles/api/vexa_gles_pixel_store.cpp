// The pixel store: glPixelStorei into the context's pack and unpack
// records, and the records as the pixel-transfer code reads them for one
// transfer.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_state.h"

namespace {

bool glesp_is_alignment(GLenum pname)
{
    // Alignments are handled apart from the other values: glesp_field does not know them, they
    // allow only 1, 2, 4 and 8, and they fill just the low byte of their field.
    return pname == GL_UNPACK_ALIGNMENT || pname == GL_PACK_ALIGNMENT;
}

// The field of a pname, or NULL for an unknown one.
int32_t *glesp_field(gles_context *ctx, GLenum pname)
{
    gles_pixel_store *p = &ctx->pack_state;
    gles_pixel_store *u = &ctx->unpack_state;
    switch (pname) {
    case GL_PACK_ROW_LENGTH:
        return &p->row_length;
    case GL_PACK_SKIP_ROWS:
        return &p->skip_rows;
    case GL_PACK_SKIP_PIXELS:
        return &p->skip_pixels;
    case GL_UNPACK_ROW_LENGTH:
        return &u->row_length;
    case GL_UNPACK_SKIP_ROWS:
        return &u->skip_rows;
    case GL_UNPACK_SKIP_PIXELS:
        return &u->skip_pixels;
    case GL_UNPACK_IMAGE_HEIGHT:
        return &u->image_height;
    case GL_UNPACK_SKIP_IMAGES:
        return &u->skip_images;
    default:
        return nullptr;
    }
}

} // namespace

void gles_pixel_storei(gles_context *ctx, GLenum pname, GLint param)
{
    const bool alignment = glesp_is_alignment(pname);
    // An OpenGL ES 1.1 context accepts only the two alignments, so another name is an error before
    // its value is looked at.
    if (ctx->api_kind == GLES_API_GLES1 && !alignment) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    // A negative value is refused before the name is looked at.
    if (param < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, alignment ? GLES_MESSAGE_BAD_ALIGNMENT : GLES_MESSAGE_BAD_PARAM);
        return;
    }
    if (alignment) {
        if (param != 1 && param != 2 && param != 4 && param != 8) {
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_ALIGNMENT);
            return;
        }
        // Only the low byte changes: a field of 0x104 with param 8 becomes 0x108. The alignment
        // getters mask with 0xFF for the same reason.
        uint32_t *field = pname == GL_PACK_ALIGNMENT ? &ctx->pack_state.alignment : &ctx->unpack_state.alignment;
        *field = (*field & ~0xFFu) | static_cast<uint32_t>(param);
        return;
    }
    int32_t *field = glesp_field(ctx, pname);
    if (field == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    *field = param;
}

void gles_pixel_store_init(gles_context *ctx)
{
    // Sets the whole field, which clears the bits above the low byte; the other fields of both
    // records are left as they are.
    ctx->pack_state.alignment = 4;
    ctx->unpack_state.alignment = 4;
}

void gles_get_pack_state(gles_context *ctx, gles_pixel_store *out, int32_t width, int32_t height)
{
    *out = ctx->pack_state;
    // A row length of 0 means rows as wide as the transfer: width 64 gives 64, while a set length
    // of 100 stays 100. Only the copy changes.
    if (out->row_length == 0)
        out->row_length = width;
    // glPixelStorei has no pack setting for these two, so they come from the transfer.
    out->image_height = height;
    out->skip_images = 0;
}

void gles_get_unpack_state(gles_context *ctx, gles_pixel_store *out, int32_t width, int32_t height)
{
    *out = ctx->unpack_state;
    if (out->row_length == 0)
        out->row_length = width;
    // Image height and skipped images count only for 3D transfers. With image_height 32 and a
    // height of 16, a 3D transfer gets 32 and a 2D one 16.
    if (ctx->unpack_is_3d != 0) {
        if (out->image_height == 0)
            out->image_height = height;
    } else {
        out->image_height = height;
        out->skip_images = 0;
    }
}

uint32_t gles_get_pack_alignment(gles_context *ctx)
{
    return ctx->pack_state.alignment & 0xFFu;
}

uint32_t gles_get_unpack_alignment(gles_context *ctx)
{
    return ctx->unpack_state.alignment & 0xFFu;
}

int32_t gles_get_pixel_store_value(gles_context *ctx, uint32_t pname)
{
    // Unknown names give 0 without an error, and so do the two alignments, which have getters of
    // their own.
    const int32_t *field = glesp_field(ctx, pname);
    return field != nullptr ? *field : 0;
}
