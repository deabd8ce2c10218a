#ifndef VEXA_GLES_STATE_FIXTURE_H
#define VEXA_GLES_STATE_FIXTURE_H

// A hand-built context of either API generation whose frame state and draw
// framebuffer the test owns, current on the test's thread; the render-state
// tests drive it through the gl* entries.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_entry.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "tests/gles/vexa_gles_fixture.h"

static const uint32_t kHasBoth = GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL;

// An entry call that must fail with its error and message and change nothing.
struct GlesRejectCase {
    const char *what;
    uint32_t api;
    std::function<void()> call;
    GLenum error;
    uint32_t message;
};

class GlesStateTest : public ::testing::Test {
  protected:
    void SetUp() override { use(GLES_API_GLES2); }

    void TearDown() override
    {
        gles_current_context = nullptr;
        gles_step_hook_set(nullptr);
    }

    void use(uint32_t api, uint8_t debug = 0)
    {
        GlesStepRecorder::get().install();
        memset(&group_, 0, sizeof(group_));
        group_.refcount = 1;
        memset(&fs_, 0, sizeof(fs_));
        gles_frame_state_clear(&fs_);
        memset(&ctx_, 0, sizeof(ctx_));
        ctx_.api_kind = api;
        ctx_.debug_context = debug;
        ctx_.ops = api == GLES_API_GLES1 ? gles_get_ops_table_gles1() : gles_get_ops_table_gles2();
        ctx_.share_group = &group_;
        ctx_.frame_state = &fs_;
        ASSERT_EQ(gles_state_init(&ctx_), 0u);
        gles_vertex_state_defaults(&ctx_);
        gles_current_context = &ctx_;
        fs_.change_mask = 0;
    }

    // A complete framebuffer of name 0 with nothing left to validate, as a
    // default framebuffer with its surface is.
    static gles_framebuffer framebuffer(uint32_t flags)
    {
        gles_framebuffer fb = {};
        fb.attachment_mask = flags;
        fb.draw_buffer_mask = 1u << 2;
        fb.writable_nibbles = 0xFFFF;
        fb.points[0].format = gles_format_from_spf(GLES_SPF_RGBA8);
        fb.width = 64;
        fb.height = 32;
        return fb;
    }

    void bind(gles_framebuffer *fb)
    {
        ctx_.fb.draw = fb;
        ctx_.fb.read = fb;
        gles_state_update_for_draw_framebuffer(&ctx_);
    }

    // Turns GL_DEPTH_TEST and GL_STENCIL_TEST on as their capabilities do
    // (while no depth or stencil buffer is bound), then binds `fb`.
    void enable_tests_and_bind(gles_framebuffer *fb)
    {
        colour_only_ = framebuffer(0);
        bind(&colour_only_);
        ctx_.enable_bits |= GLES_ENABLE_DEPTH_TEST | GLES_ENABLE_STENCIL_TEST;
        bind(fb);
    }

    // Each call reports its error and leaves the context and the state
    // blocks as they were.
    void ExpectRejected(const std::vector<GlesRejectCase> &cases)
    {
        for (const GlesRejectCase &c : cases) {
            SCOPED_TRACE(c.what);
            use(c.api);
            gles_context before = ctx_;
            gles_state_blocks blocks = fs_.blocks;
            c.call();
            EXPECT_EQ(ctx_.error_message, c.message);
            EXPECT_EQ(glGetError(), c.error);
            before.entry_point_id = ctx_.entry_point_id;
            EXPECT_EQ(memcmp(&before, &ctx_, sizeof(ctx_)), 0);
            EXPECT_EQ(memcmp(&blocks, &fs_.blocks, sizeof(blocks)), 0);
            EXPECT_EQ(fs_.change_mask, 0u);
        }
    }

    gles_depth_stencil_block &ds() { return fs_.blocks.depth_stencil_block; }
    gles_blend_block &blend() { return fs_.blocks.blend_block; }

    gles_share_group group_;
    gles_frame_state fs_;
    gles_context ctx_;
    gles_framebuffer colour_only_;
};

#endif
