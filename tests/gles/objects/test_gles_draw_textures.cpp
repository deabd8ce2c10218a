// The texture preparation of draws and dispatches on whole contexts: the
// walk over the program's samplers (the stand-in list) adds each sampling
// view as a read for the batches its stages name, a texture the draw
// framebuffer renders to flushes the framebuffer once, and one tessellation
// stage without the other ends the draw with the missing stage's message.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "gles/api/vexa_gles_standin.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_draw_textures.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_view.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"

namespace {

using Error = std::pair<uint32_t, std::string>;
const Error kNoError = {GLES_ERROR_NONE, ""};

std::atomic<uint32_t> g_flushes{0};
std::atomic<uint32_t> g_flush_status{0};

uint32_t count_flushes(const char *function)
{
    if (strcmp(function, "gles_fb_flush") != 0)
        return 0;
    ++g_flushes;
    return g_flush_status.load();
}

class GlesDrawTexturesTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        gles_current_context = a_;
        g_flushes = 0;
        g_flush_status = 0;
        memset(&list_, 0, sizeof(list_));
        glesp_draw_set_sampler_list(&list_);
        gles_standin_set_hook(count_flushes);
    }

    void TearDown() override
    {
        gles_standin_set_hook(nullptr);
        glesp_draw_set_sampler_list(nullptr);
        gles_current_context = nullptr;
        GlesBufferTest::TearDown();
    }

    // A complete 4x4 2D texture bound on `unit`.
    gles_texture *texture_on(uint32_t unit)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, name);
        std::vector<uint8_t> texels(4 * 4 * 4, 0x80);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        EXPECT_EQ(take_error(a_), kNoError);
        return gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, unit);
    }

    // The texture on unit 0 also bound on unit 1, as the colour attachment
    // of a framebuffer bound for drawing.
    gles_texture *attached_texture()
    {
        gles_texture *texture = texture_on(0);
        GLint name = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
        GLuint fb = 0;
        glGenFramebuffers(1, &fb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, static_cast<GLuint>(name), 0);
        EXPECT_EQ(take_error(a_), kNoError);
        // Only the preparation's flushes count.
        g_flushes = 0;
        return texture;
    }

    void add(uint16_t unit, uint8_t kind, uint8_t stages) { list_.entries[list_.count++] = {unit, kind, stages}; }

    gles_draw_call_state *draw()
    {
        gles_draw_call_state *d = gles_draw_get_state(a_);
        gles_draw_call_reset(d);
        memset(&d->stages, 0, sizeof(d->stages));
        return d;
    }

    gles_draw_sampler_list list_;
};

TEST_F(GlesDrawTexturesTest, EachSamplerReadsItsViewForTheBatchesItsStagesName)
{
    gles_texture *first = texture_on(0);
    gles_texture *second = texture_on(3);
    add(0, GLES_TEXTURE_KIND_2D, GLES_SAMPLER_STAGE_BATCH1);
    add(3, GLES_TEXTURE_KIND_2D, GLES_SAMPLER_STAGE_BATCH0 | GLES_SAMPLER_STAGE_BATCH1);
    gles_draw_call_state *d = draw();
    ASSERT_TRUE(gles_draw_prepare_textures(a_, d, 0));
    EXPECT_EQ(take_error(a_), kNoError);
    cobj_instance *first_view = gles_texture_get_sampling_view(first, 0, 0, nullptr, nullptr);
    cobj_instance *second_view = gles_texture_get_sampling_view(second, 0, 3, nullptr, nullptr);
    ASSERT_NE(first_view, nullptr);
    ASSERT_NE(second_view, nullptr);
    ASSERT_EQ(d->read_count, 3u);
    const struct {
        cobj_instance *view;
        int32_t batch;
    } expected[] = {{first_view, 1}, {second_view, 0}, {second_view, 1}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d->reads[i].instance, expected[i].view) << i;
        EXPECT_EQ(d->reads[i].batch_index, expected[i].batch) << i;
        EXPECT_NE(d->reads[i].tracker, nullptr) << i;
    }
    EXPECT_EQ(g_flushes.load(), 0u);
}

TEST_F(GlesDrawTexturesTest, EntriesBeyondTheBindingTableDropTheDraw)
{
    add(GLES_TEXTURE_UNITS, GLES_TEXTURE_KIND_2D, GLES_SAMPLER_STAGE_BATCH0);
    gles_draw_call_state *d = draw();
    EXPECT_FALSE(gles_draw_prepare_textures(a_, d, 0));
    EXPECT_EQ(d->read_count, 0u);
}

TEST_F(GlesDrawTexturesTest, ARenderedTextureFlushesTheDrawFramebufferOncePerDispatch)
{
    attached_texture();
    add(0, GLES_TEXTURE_KIND_2D, GLES_SAMPLER_STAGE_BATCH0);
    add(1, GLES_TEXTURE_KIND_2D, GLES_SAMPLER_STAGE_BATCH0);
    ASSERT_TRUE(gles_draw_prepare_textures(a_, draw(), 1));
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(g_flushes.load(), 1u);

    // A draw that rasterises does not look for feedback; with rasterizer
    // discard it does.
    g_flushes = 0;
    ASSERT_TRUE(gles_draw_prepare_textures(a_, draw(), 0));
    EXPECT_EQ(g_flushes.load(), 0u);
    glEnable(GL_RASTERIZER_DISCARD);
    g_flushes = 0;
    ASSERT_TRUE(gles_draw_prepare_textures(a_, draw(), 0));
    EXPECT_EQ(g_flushes.load(), 1u);
}

TEST_F(GlesDrawTexturesTest, UnattachedTexturesAndOtherLevelsDoNotFlush)
{
    gles_texture *texture = attached_texture();
    EXPECT_TRUE(gles_texture_is_render_target(a_, texture, 0, 0));
    EXPECT_FALSE(gles_texture_is_render_target(a_, texture, 0, 1));
    texture_on(2);
    add(2, GLES_TEXTURE_KIND_2D, GLES_SAMPLER_STAGE_BATCH0);
    g_flushes = 0;
    ASSERT_TRUE(gles_draw_prepare_textures(a_, draw(), 1));
    EXPECT_EQ(g_flushes.load(), 0u);
}

TEST_F(GlesDrawTexturesTest, AFailedFeedbackFlushIsReportedAndEndsTheDispatch)
{
    attached_texture();
    add(0, GLES_TEXTURE_KIND_2D, GLES_SAMPLER_STAGE_BATCH0);
    g_flush_status = 2;
    gles_draw_call_state *d = draw();
    EXPECT_FALSE(gles_draw_prepare_textures(a_, d, 1));
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
    EXPECT_EQ(d->read_count, 0u);
}

TEST_F(GlesDrawTexturesTest, OneTessellationStageWithoutTheOtherEndsTheDraw)
{
    const Error missing_control = {GLES_ERROR_INVALID_OPERATION,
                                   "There is missing active program for the tessellation control stage"};
    const Error missing_evaluation = {GLES_ERROR_INVALID_OPERATION,
                                      "There is missing active program for the tessellation evaluation stage"};
    const struct {
        uint8_t control, evaluation;
        bool ready;
        Error error;
    } cases[] = {
        {0, 0, true, kNoError},
        {1, 1, true, kNoError},
        {1, 0, false, missing_evaluation},
        {0, 1, false, missing_control},
    };
    texture_on(0);
    add(0, GLES_TEXTURE_KIND_2D, GLES_SAMPLER_STAGE_BATCH0);
    for (const auto &c : cases) {
        EXPECT_EQ(gles_check_tessellation_pair(a_, c.control, c.evaluation), c.ready);
        EXPECT_EQ(take_error(a_), c.error);
        gles_draw_call_state *d = draw();
        d->stages.uses_tess_control = c.control;
        d->stages.uses_tess_evaluation = c.evaluation;
        EXPECT_EQ(gles_draw_prepare_textures(a_, d, 0), c.ready);
        EXPECT_EQ(take_error(a_), c.error);
        EXPECT_EQ(d->read_count, c.ready ? 1u : 0u);
    }
}

} // namespace
