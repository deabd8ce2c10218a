// The texture preparation of draws and dispatches on whole contexts: the
// walk over the samplers of the stage set's programs (link results made
// here) adds each sampling view as a read for the batches its stages name,
// buffer textures share one view and buffer per draw, storage shared with
// EGL orders the work after every image, a texture the draw framebuffer
// renders to flushes the framebuffer once, and one tessellation stage
// without the other ends the draw with the missing stage's message. Also
// the frame helpers the preparation and submission use.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_draw_textures.h"
#include "gles/objects/vexa_gles_image_unit.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_params.h"
#include "gles/objects/vexa_gles_texture_view.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "surfaces/vexa_cobj.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"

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

std::vector<uint32_t> g_cleared_image_units;

void record_image_clear(gles_context *, uint32_t unit)
{
    g_cleared_image_units.push_back(unit);
}

// A sampler cell as the program side keeps it: unit, target class, stage
// bits (bit 1 graphics, bit 0 compute).
uint32_t cell(uint32_t unit, uint32_t kind, uint32_t stages)
{
    return unit | kind << 16 | stages << 24;
}

// What the preparation reads of a program's link result: its sampler cells
// and the image units of its linked program.
struct FakeProgram {
    gles_link_result result{};
    cpom_linked_program linked{};
    std::vector<uint32_t> cells;

    FakeProgram() { result.linked = &linked; }
    void add(uint32_t unit, uint32_t kind, uint32_t stages)
    {
        cells.push_back(cell(unit, kind, stages));
        result.sampler_cells = cells.data();
        result.sampler_count = static_cast<uint32_t>(cells.size());
    }
};

class GlesDrawTexturesTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        gles_current_context = a_;
        g_flushes = 0;
        g_flush_status = 0;
        g_cleared_image_units.clear();
        gles_step_hook_set(count_flushes);
        glesp_set_image_slot_hooks(nullptr, record_image_clear);
    }

    void TearDown() override
    {
        // The stage set points at this fixture's programs.
        memset(&gles_draw_get_state(a_)->stages, 0, sizeof(gles_draw_stage_set));
        glesp_set_image_slot_hooks(nullptr, nullptr);
        gles_step_hook_set(nullptr);
        gles_current_context = nullptr;
        GlesBufferTest::TearDown();
    }

    // A complete 4x4 2D texture bound on `unit` (with `levels` levels,
    // sampled through mipmaps when more than one).
    gles_texture *texture_on(uint32_t unit, uint32_t levels = 1)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, name);
        std::vector<uint8_t> texels(4 * 4 * 4, 0x80);
        for (uint32_t level = 0; level < levels; ++level)
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, 4 >> level, 4 >> level, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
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

    // A sampler of the graphics program (stage mask: the batches) and of
    // the compute program (any mask: the dispatch's batch).
    void add(uint16_t unit, uint8_t kind, uint8_t stages)
    {
        graphics_.add(unit, kind, stages);
        compute_.add(unit, kind, 1);
    }

    gles_draw_call_state *draw()
    {
        gles_draw_call_state *d = gles_draw_get_state(a_);
        gles_draw_call_reset(d);
        memset(&d->stages, 0, sizeof(d->stages));
        d->stages.results[GLES_PIPELINE_SLOT_VERTEX] = &graphics_.result;
        d->stages.results[GLES_PIPELINE_SLOT_FRAGMENT] = &graphics_.result;
        d->stages.results[GLES_PIPELINE_SLOT_COMPUTE] = &compute_.result;
        return d;
    }

    FakeProgram graphics_;
    FakeProgram compute_;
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

// The stage set's programs give the list: the graphics stages' cells (a
// program in several slots once, the fragment program's image units), the
// compute program's for a dispatch.
TEST_F(GlesDrawTexturesTest, TheStageSetsProgramsGiveTheSamplerList)
{
    FakeProgram vertex, fragment;
    vertex.add(4, GLES_TEXTURE_KIND_3D, 2);
    fragment.add(7, GLES_TEXTURE_KIND_CUBE_MAP, 2);
    fragment.add(95, GLES_TEXTURE_KIND_BUFFER, 3);
    fragment.linked.values.image_unit_mask = 0x5;
    compute_.add(9, GLES_TEXTURE_KIND_2D_ARRAY, 1);
    compute_.linked.values.image_unit_mask = 0x20;
    gles_draw_call_state *d = draw();
    d->stages.results[GLES_PIPELINE_SLOT_VERTEX] = &vertex.result;
    d->stages.results[GLES_PIPELINE_SLOT_GEOMETRY] = &fragment.result;
    d->stages.results[GLES_PIPELINE_SLOT_FRAGMENT] = &fragment.result;

    gles_draw_sampler_list list;
    gles_program_get_used_samplers(a_, d, 0, &list);
    ASSERT_EQ(list.count, 3u);
    const gles_draw_sampler expected[] = {
        {4, GLES_TEXTURE_KIND_3D, GLES_SAMPLER_STAGE_BATCH0},
        {7, GLES_TEXTURE_KIND_CUBE_MAP, GLES_SAMPLER_STAGE_BATCH0},
        {95, GLES_TEXTURE_KIND_BUFFER, GLES_SAMPLER_STAGE_BATCH0 | GLES_SAMPLER_STAGE_BATCH1},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list.entries[i].unit, expected[i].unit) << i;
        EXPECT_EQ(list.entries[i].kind, expected[i].kind) << i;
        EXPECT_EQ(list.entries[i].stage_mask, expected[i].stage_mask) << i;
    }
    EXPECT_EQ(list.image_unit_mask, 0x5u);

    gles_program_get_used_samplers(a_, d, 1, &list);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.entries[0].unit, 9u);
    EXPECT_EQ(list.entries[0].kind, GLES_TEXTURE_KIND_2D_ARRAY);
    EXPECT_EQ(list.entries[0].stage_mask, GLES_SAMPLER_STAGE_BATCH1);
    EXPECT_EQ(list.image_unit_mask, 0x20u);

    // No compute program: nothing for a dispatch.
    d->stages.results[GLES_PIPELINE_SLOT_COMPUTE] = nullptr;
    gles_program_get_used_samplers(a_, d, 1, &list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.image_unit_mask, 0u);
}

// A texture bound on a unit the program does not sample adds nothing; the
// program's image units are prepared on the way.
TEST_F(GlesDrawTexturesTest, OnlySampledUnitsAndTheProgramsImageUnitsArePrepared)
{
    texture_on(0);
    gles_texture *sampled = texture_on(2);
    add(2, GLES_TEXTURE_KIND_2D, GLES_SAMPLER_STAGE_BATCH1);
    graphics_.linked.values.image_unit_mask = 0x6;
    gles_draw_call_state *d = draw();
    ASSERT_TRUE(gles_draw_prepare_textures(a_, d, 0));
    EXPECT_EQ(take_error(a_), kNoError);
    ASSERT_EQ(d->read_count, 1u);
    EXPECT_EQ(d->reads[0].instance, gles_texture_get_sampling_view(sampled, 0, 2, nullptr, nullptr));
    EXPECT_EQ(g_cleared_image_units, (std::vector<uint32_t>{1, 2}));

    g_cleared_image_units.clear();
    graphics_.linked.values.image_unit_mask = 0;
    ASSERT_TRUE(gles_draw_prepare_textures(a_, draw(), 0));
    EXPECT_TRUE(g_cleared_image_units.empty());
}

// Whether any sampled texture goes through mipmaps is the frame's.
TEST_F(GlesDrawTexturesTest, TheFrameLearnsWhetherTheDrawSamplesMipmaps)
{
    texture_on(0);
    texture_on(1, 3);
    ASSERT_NE(a_->frame_state, nullptr);
    add(0, GLES_TEXTURE_KIND_2D, GLES_SAMPLER_STAGE_BATCH1);
    ASSERT_TRUE(gles_draw_prepare_textures(a_, draw(), 0));
    EXPECT_EQ(a_->frame_state->texture_usage & GLES_FRAME_TEXTURES_UNMIPMAPPED, GLES_FRAME_TEXTURES_UNMIPMAPPED);
    add(1, GLES_TEXTURE_KIND_2D, GLES_SAMPLER_STAGE_BATCH1);
    ASSERT_TRUE(gles_draw_prepare_textures(a_, draw(), 0));
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(a_->frame_state->texture_usage & GLES_FRAME_TEXTURES_UNMIPMAPPED, 0u);
}

// Storage shared with EGL: every image of the level range orders the work;
// a missing one ends the preparation without an error.
TEST_F(GlesDrawTexturesTest, EglSharedStorageReadsEveryImageOfTheLevelRange)
{
    gles_texture *texture = texture_on(0, 3);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 1);
    ASSERT_EQ(take_error(a_), kNoError);
    const gles_draw_sampler samplers[] = {
        {0, GLES_TEXTURE_KIND_2D, GLES_SAMPLER_STAGE_BATCH0 | GLES_SAMPLER_STAGE_BATCH1}};
    gles_draw_call_state *d = draw();
    // Sampling syncs the instance first; the flag is set after.
    ASSERT_NE(gles_texture_get_sampling_view(texture, 1, 0, nullptr, nullptr), nullptr);
    texture->flags |= GLES_TEXTURE_FLAG_EGL_SHARED;
    ASSERT_TRUE(gles_draw_add_texture_reads(a_, d, 0, samplers, 1, 0));
    EXPECT_EQ(take_error(a_), kNoError);
    ASSERT_GE(texture->level_count, 3u);
    const cdeps_tracker *level1 = texture->images[gles_texture_image_index(1, 0, 0, texture->level_count, 1)]->tracker;
    const cdeps_tracker *level2 = texture->images[gles_texture_image_index(2, 0, 0, texture->level_count, 1)]->tracker;
    ASSERT_NE(level1, level2);
    const struct {
        const cdeps_tracker *tracker;
        int32_t batch;
    } expected[] = {{level1, 0}, {level1, 1}, {level2, 0}, {level2, 1}};
    ASSERT_EQ(d->read_count, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(d->reads[i].tracker, expected[i].tracker) << i;
        EXPECT_EQ(d->reads[i].batch_index, expected[i].batch) << i;
    }

    // Without level 2's image the preparation ends, with no error.
    const uint32_t index = gles_texture_image_index(2, 0, 0, texture->level_count, 1);
    gles_image *kept = texture->images[index];
    texture->images[index] = nullptr;
    gles_draw_call_reset(d);
    EXPECT_FALSE(gles_draw_add_texture_reads(a_, d, 0, samplers, 1, 0));
    EXPECT_EQ(take_error(a_), kNoError);
    texture->images[index] = kept;
    texture->flags &= ~GLES_TEXTURE_FLAG_EGL_SHARED;
}

// Two samplers on one buffer texture share its buffer and view; the buffer
// stays with the context until the next draw is prepared.
TEST_F(GlesDrawTexturesTest, SamplersOfOneBufferTextureShareOneBufferAndView)
{
    gles_context *c = gles_context_create(device_, a_, 3, 2, 0, 0, 0, 0, 0);
    ASSERT_NE(c, nullptr);
    gles_current_context = c;
    GLuint names[2] = {0, 0};
    glGenBuffers(2, names);
    GLuint textures[2] = {0, 0};
    glGenTextures(2, textures);
    std::vector<uint8_t> data(256, 0x11);
    for (uint32_t i = 0; i < 2; ++i) {
        glBindBuffer(GL_TEXTURE_BUFFER, names[i]);
        glBufferData(GL_TEXTURE_BUFFER, 256, data.data(), GL_STATIC_DRAW);
        glActiveTexture(GL_TEXTURE3 + i);
        glBindTexture(GL_TEXTURE_BUFFER, textures[i]);
        glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, names[i]);
    }
    ASSERT_EQ(take_error(c), kNoError);
    gles_buffer *first = gles_buffer_get(c, names[0], 0, 0);
    gles_buffer *second = gles_buffer_get(c, names[1], 0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    FakeProgram program;
    program.add(3, GLES_TEXTURE_KIND_BUFFER, 2);
    program.add(3, GLES_TEXTURE_KIND_BUFFER, 3);
    program.add(4, GLES_TEXTURE_KIND_BUFFER, 2);
    gles_draw_call_state *d = gles_draw_get_state(c);
    gles_draw_call_reset(d);
    memset(&d->stages, 0, sizeof(d->stages));
    d->stages.results[GLES_PIPELINE_SLOT_FRAGMENT] = &program.result;
    ASSERT_TRUE(gles_draw_prepare_textures(c, d, 0));
    EXPECT_EQ(take_error(c), kNoError);
    gles_texture_state *state = c->texture_state;
    ASSERT_EQ(state->draw_buffer_count, 2u);
    EXPECT_EQ(state->draw_buffers[0], first);
    EXPECT_EQ(state->draw_buffers[1], second);
    cobj_instance *view =
        gles_texture_get_sampling_view(gles_texture_get_bound(c, GLES_TEXTURE_KIND_BUFFER, 3), 0, 3, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    // (3, batch 0) twice is one entry; then batch 1; then the other texture.
    ASSERT_EQ(d->read_count, 3u);
    const struct {
        const cdeps_tracker *tracker;
        int32_t batch;
    } expected[] = {{&first->tracker, 0}, {&first->tracker, 1}, {&second->tracker, 0}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d->reads[i].tracker, expected[i].tracker) << i;
        EXPECT_EQ(d->reads[i].batch_index, expected[i].batch) << i;
    }
    EXPECT_EQ(d->reads[0].instance, view);
    EXPECT_EQ(d->reads[1].instance, view);
    EXPECT_NE(d->reads[2].instance, view);
    const uint32_t held = __atomic_load_n(&first->header.refcount, __ATOMIC_RELAXED);

    // The next draw lets go of the kept buffers before taking its own.
    program.cells.resize(1);
    program.result.sampler_count = 1;
    gles_draw_call_reset(d);
    ASSERT_TRUE(gles_draw_prepare_textures(c, d, 0));
    ASSERT_EQ(state->draw_buffer_count, 1u);
    EXPECT_EQ(state->draw_buffers[0], first);
    EXPECT_EQ(__atomic_load_n(&first->header.refcount, __ATOMIC_RELAXED), held);
    program.result.sampler_count = 0;
    ASSERT_TRUE(gles_draw_prepare_textures(c, d, 0));
    EXPECT_EQ(state->draw_buffer_count, 0u);

    // A buffer texture without a buffer has nothing to sample: the draw
    // ends without an error.
    GLuint lone = 0;
    glGenTextures(1, &lone);
    glActiveTexture(GL_TEXTURE6);
    glBindTexture(GL_TEXTURE_BUFFER, lone);
    program.cells.assign(1, cell(6, GLES_TEXTURE_KIND_BUFFER, 2));
    program.result.sampler_cells = program.cells.data();
    program.result.sampler_count = 1;
    gles_draw_call_reset(d);
    EXPECT_FALSE(gles_draw_prepare_textures(c, d, 0));
    EXPECT_EQ(take_error(c), kNoError);
    EXPECT_EQ(d->read_count, 0u);
    EXPECT_EQ(state->draw_buffer_count, 0u);

    memset(&d->stages, 0, sizeof(d->stages));
    gles_buffer_release(c, first);
    gles_buffer_release(c, second);
    gles_current_context = a_;
    gles_context_destroy(c);
}

// OpenGL ES 1.1: the enabled targets are the samplers, read by the
// fragment work.
TEST_F(GlesDrawTexturesTest, FixedFunctionDrawsSampleTheEnabledTargets)
{
    gles_context *g = gles_context_create(device_, nullptr, 1, 1, 0, 0, 0, 0, 0);
    ASSERT_NE(g, nullptr);
    gles_current_context = g;
    std::vector<uint8_t> texels(4 * 4 * 4, 0x80);
    GLuint names[2] = {0, 0};
    glGenTextures(2, names);
    for (uint32_t unit = 0; unit < 2; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit * 2);
        glBindTexture(GL_TEXTURE_2D, names[unit]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    // Unit 0 bound but not enabled; unit 2 enabled.
    glEnable(GL_TEXTURE_2D);
    ASSERT_EQ(take_error(g), kNoError);

    gles_draw_sampler_list list;
    gles1_get_sampler_list(g, &list);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.entries[0].unit, 2u);
    EXPECT_EQ(list.entries[0].kind, GLES_TEXTURE_KIND_2D);
    EXPECT_EQ(list.entries[0].stage_mask, GLES_SAMPLER_STAGE_BATCH1);

    gles_draw_call_state *d = gles_draw_get_state(g);
    gles_draw_call_reset(d);
    ASSERT_TRUE(gles_draw_prepare_textures(g, d, 0));
    EXPECT_EQ(take_error(g), kNoError);
    ASSERT_EQ(d->read_count, 1u);
    EXPECT_EQ(d->reads[0].batch_index, 1);
    EXPECT_EQ(d->reads[0].instance, gles_texture_get_sampling_view(gles_texture_get_bound(g, GLES_TEXTURE_KIND_2D, 2),
                                                                   0, 2, nullptr, nullptr));
    gles_current_context = a_;
    gles_context_destroy(g);
}

// The frame's open compute batch's event (without a framebuffer batch)
// becomes the context's in-flight event, once.
TEST_F(GlesDrawTexturesTest, TheOpenBatchsEventBecomesAnInflightEvent)
{
    const uint64_t before = a_->inflight_events.count;
    EXPECT_EQ(gles_sync_add_frame_event(a_, nullptr), 0u);
    EXPECT_EQ(a_->inflight_events.count, before);
    ASSERT_TRUE(gles_frame_ensure_compute_batch(a_));
    cmar_event *event = a_->frame_state->compute_batch->event;
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(gles_sync_add_frame_event(a_, nullptr), 0u);
    EXPECT_EQ(gles_sync_add_frame_event(a_, nullptr), 0u);
    ASSERT_EQ(a_->inflight_events.count, before + 1);
    EXPECT_EQ(static_cast<cmar_event **>(a_->inflight_events.data)[before], event);
}

// A wait glWaitSync left holds back every stream of the frame's queue.
TEST_F(GlesDrawTexturesTest, AServerWaitHoldsBackEveryStream)
{
    gfx_queue *queue = a_->frame_state->queue;
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(gles_sync_apply_wait_to_frame(a_, nullptr), 0u);
    for (uint32_t i = 0; i < GFX_QUEUE_STREAMS; ++i)
        EXPECT_EQ(queue->pairs[i].gate, nullptr) << i;
    cmar_event *event = cmar_user_event_create(device_);
    ASSERT_NE(event, nullptr);
    a_->fence_record->server_wait_event = event;
    EXPECT_EQ(gles_sync_apply_wait_to_frame(a_, nullptr), 0u);
    for (uint32_t i = 0; i < GFX_QUEUE_STREAMS; ++i)
        EXPECT_EQ(queue->pairs[i].gate, event) << i;
    EXPECT_EQ(cmar_user_event_set_status(event, 0), 0u);
    // The context's reference goes with its fence record.
}

// The YUV sampling mode of an external texture follows its image's format
// word: the variant and the range bit; RGB images and other kinds give 0.
TEST_F(GlesDrawTexturesTest, ExternalYuvModeFollowsTheImagesFormatWord)
{
    // A packed 4:2:2 YUV code of the hardware table, and an RGBA one.
    const cobj_format yuv = 0x23u << 12;
    const cobj_format rgba = gles_format_default_pixel_format(false);
    const struct {
        cobj_format word;
        uint32_t mode;
    } cases[] = {
        {yuv | 3u << 5, 1}, {yuv | 3u << 5 | 1u << 4, 2}, {yuv | 4u << 5, 3},           {yuv | 4u << 5 | 1u << 4, 4},
        {yuv | 6u << 5, 5}, {yuv | 6u << 5 | 1u << 4, 6}, {yuv | 5u << 5 | 1u << 4, 0}, {yuv, 0},
        {rgba, 0},
    };
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, name);
    ASSERT_EQ(take_error(a_), kNoError);
    gles_texture *texture = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_EXTERNAL, 5);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(gles_texture_external_yuv_mode(a_, GLES_TEXTURE_KIND_EXTERNAL, 5), 0u) << "no image";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        cobj_image_surface_template *surface =
            cobj_image_surface_create(device_, 0xF, 4, 4, 1, c.word, COBJ_USAGE_TEXEL);
        ASSERT_NE(surface, nullptr);
        ASSERT_EQ(gles_test_specify_image(a_, texture, 0, 0, 0, &surface->base, 4, GLES_SPF_EXTERNAL), 0u);
        cobj_template_release(&surface->base);
        EXPECT_EQ(gles_texture_external_yuv_mode(a_, GLES_TEXTURE_KIND_EXTERNAL, 5), c.mode);
        // Only external textures sample YUV images.
        EXPECT_EQ(gles_texture_external_yuv_mode(a_, GLES_TEXTURE_KIND_2D, 5), 0u);
        EXPECT_EQ(gles_texture_external_yuv_mode(a_, GLES_TEXTURE_KIND_EXTERNAL, 4), 0u);
    }
}

// Units whose texture can be sampled: complete, or base-complete with a
// filter that ignores the missing levels; the format of image 0.
TEST_F(GlesDrawTexturesTest, SampleableUnitsAndBaseFormats)
{
    texture_on(1);
    texture_on(2);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    texture_on(3, 3);
    texture_on(4);
    // Unit 5: no image; unit 40: beyond the first word.
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, name);
    texture_on(40);
    ASSERT_EQ(take_error(a_), kNoError);
    const uint32_t in[3] = {0x2Eu, 1u << 8, 0};
    uint32_t out[3] = {~0u, ~0u, ~0u};
    gles_texture_filter_unit_mask(a_, GLES_TEXTURE_KIND_2D, in, out);
    EXPECT_EQ(out[0], 0xAu);
    EXPECT_EQ(out[1], 1u << 8);
    EXPECT_EQ(out[2], 0u);
    gles_texture_filter_unit_mask(a_, GLES_TEXTURE_KIND_CUBE_MAP, in, out);
    EXPECT_EQ(out[0] | out[1] | out[2], 0u);

    EXPECT_EQ(gles_format_spf(gles_texture_get_base_format(a_, GLES_TEXTURE_KIND_2D, 1)), GLES_SPF_RGBA8);
    EXPECT_EQ(gles_texture_get_base_format(a_, GLES_TEXTURE_KIND_2D, 5), gles_format_from_spf(GLES_SPF_NONE));
    EXPECT_EQ(gles_texture_get_base_format(a_, GLES_TEXTURE_KIND_2D, GLES_TEXTURE_UNITS),
              gles_format_from_spf(GLES_SPF_NONE));
}

} // namespace
