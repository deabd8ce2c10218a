#ifndef VEXA_GLES_DRAW_TARGET_H
#define VEXA_GLES_DRAW_TARGET_H

// A complete draw framebuffer for the draw tests: framebuffer 1 bound with
// an 8 x 8 RGBA8 colour attachment, which must outlive the context's use.

#include <gtest/gtest.h>

#include <GLES3/gl32.h>

#include <memory>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_format.h"
#include "tests/support/vexa_gles_fake_image.h"

inline std::unique_ptr<GlesFakeAttachable> gles_test_bind_draw_target(gles_context *ctx, cctx_device_context *device)
{
    auto colour =
        std::make_unique<GlesFakeAttachable>(GLES_TEXTURE_KIND_2D, gles_format_from_spf(GLES_SPF_RGBA8), 8, 8);
    colour->make_surfaces(device);
    gles_bind_framebuffer(ctx, GL_FRAMEBUFFER, 1);
    gles_fb_attach_request request = {};
    EXPECT_EQ(gles_fb_attach_texture(ctx->fb.draw, GLES_FB_COLOUR0, colour->object(), &request), 0u);
    return colour;
}

#endif
