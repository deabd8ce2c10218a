// A render pass's contents recorded apart: a secondary command buffer
// opens the pass's chains, records a clear into them and closes them; the
// primary runs them inside its pass, where the clear's tiler job lands.

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gfx/blend/vexa_gfx_blend_state.h"
#include "gfx/draw/vexa_gfx_clear_rects.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/draw/vexa_gfx_cmd_nested.h"
#include "gfx/draw/vexa_gfx_draw_jobs.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

class GfxCmdContentsTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        gfx_cmd_buffer_clear(&contents);
        ASSERT_EQ(gfx_cmd_buffer_init(&contents, &bc, &counts.record, 0, 0, 0), 0u);
        contents.memory = &mem;
        gfx_attachment_record colour = Attachment(26, 0);
        gfx_render_pass_desc_add_color(&desc, &colour);
    }
    void TearDown() override
    {
        gfx_cmd_buffer_term(&contents);
        GfxCmdTest::TearDown();
    }

    // Every job of the list's chains and of the lists nested in it.
    static void Collect(const gfx_job_chain_list *list, std::vector<uint8_t *> *out)
    {
        for (const gfx_job_chain *c = list->first; c != nullptr; c = c->next)
            for (uint8_t *job : Jobs(c))
                out->push_back(job);
        for (const gfx_job_chain_list *n = list->first_nested; n != nullptr; n = n->next)
            Collect(n, out);
    }

    // The tiler jobs drawing triangles: the clears'.
    std::vector<uint8_t *> ClearJobs(const gfx_job_chain_list *list) const
    {
        std::vector<uint8_t *> all, clears;
        Collect(list, &all);
        for (uint8_t *job : all)
            if (job[GFX_CLEAR_JOB_TYPE] == 15 && job[GFX_CLEAR_JOB_DRAW_MODE] == GFX_DRAW_MODE_TRIANGLES)
                clears.push_back(job);
        return clears;
    }

    static gfx_clear_record Clear(gfx_rect rect, float depth)
    {
        gfx_clear_record r = {};
        r.rect = rect;
        r.colour_masks[0] = 0xF;
        r.colour[0][0] = 0x3F800000u; // 1.0
        r.depth = 1;
        r.depth_value = depth;
        return r;
    }

    gfx_command_buffer contents;
};

TEST_F(GfxCmdContentsTest, TheContentsOpenTheChainsOfThePassAndCloseThem)
{
    ASSERT_EQ(gfx_cmd_begin_pass_contents(&contents, &desc, 1, 64, 32, 1, 2), 0u);
    EXPECT_EQ(contents.current_pass, &desc);
    EXPECT_EQ(contents.draw_state.pass.width, 64u);
    EXPECT_EQ(contents.draw_state.pass.height, 32u);
    EXPECT_EQ(contents.draw_state.pass.transform, 2u);
    ASSERT_EQ(contents.chain_list.count, 2u) << "the vertex-and-tiler and the fragment chain";
    EXPECT_EQ(contents.chain_list.first->stream_mask, GFX_STREAM_VERTEX_TILER);
    EXPECT_EQ(contents.chain_list.last->stream_mask, GFX_STREAM_FRAGMENT);
    EXPECT_EQ(gfx_cmd_begin_pass_contents(&contents, &desc, 1, 64, 32, 1, 0), GFX_STATUS_FAILED)
        << "one pass at a time";
    ASSERT_EQ(gfx_cmd_end_pass_contents(&contents), 0u);
    EXPECT_EQ(contents.current_pass, nullptr);
    EXPECT_EQ(gfx_cmd_end_pass_contents(&contents), GFX_STATUS_FAILED) << "nothing open";
}

TEST_F(GfxCmdContentsTest, AClearRecordedInTheContentsDrawsInThePrimarysPass)
{
    gfx_attachment_record depth = Attachment(157, 1);
    gfx_render_pass_desc_set_depth(&desc, &depth);
    ASSERT_EQ(gfx_cmd_begin_pass_contents(&contents, &desc, 1, 64, 32, 1, 0), 0u);
    const gfx_clear_record clear = Clear({0, 0, 9, 9}, 0.5f);
    ASSERT_EQ(gfx_cmd_clear_attachments(&contents, &clear), 0u);
    ASSERT_EQ(gfx_cmd_end_pass_contents(&contents), 0u);
    ASSERT_EQ(gfx_cmd_buffer_end(&contents), 0u);
    ASSERT_EQ(ClearJobs(&contents.chain_list).size(), 1u) << "the contents hold the clear's job";

    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 32, 1, 1), 0u);
    gfx_command_buffer *list[1] = {&contents};
    ASSERT_EQ(gfx_cmd_execute_pass_contents(&cb, 1, list), 0u);
    const std::vector<uint8_t *> jobs = ClearJobs(&cb.chain_list);
    ASSERT_EQ(jobs.size(), 1u) << "the clear moved into the primary";
    const uint8_t *job = jobs[0];

    // Six vertices, the count word (6 rounded up to 8) - 1, both words.
    EXPECT_EQ(Get(job, GFX_CLEAR_JOB_COUNT, 4), 7u);
    EXPECT_EQ(Get(job, GFX_CLEAR_JOB_COUNT2, 4), 7u);
    EXPECT_EQ(job[GFX_CLEAR_JOB_FLAGS] & 1u, 1u);
    const auto *v = reinterpret_cast<const float *>(Get(job, GFX_CLEAR_JOB_VERTICES, 8));
    ASSERT_NE(v, nullptr);
    // The inclusive rectangle {0, 0, 9, 9} reaches x = 10 and y = 10, at
    // the depth cleared to.
    const float corners[6][2] = {{0, 0}, {10, 0}, {0, 10}, {0, 10}, {10, 0}, {10, 10}};
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(v[4 * i + 0], corners[i][0]) << "vertex " << i;
        EXPECT_EQ(v[4 * i + 1], corners[i][1]) << "vertex " << i;
        EXPECT_EQ(v[4 * i + 2], 0.5f) << "vertex " << i;
        EXPECT_EQ(v[4 * i + 3], 1.0f) << "vertex " << i;
    }
    EXPECT_NE(Get(job, GFX_TILER_JOB_RENDER_STATE, 8), 0u);
    EXPECT_NE(Get(job, GFX_TILER_JOB_VIEWPORT, 8), 0u);

    // A clear's job is reached only through its chain, so the contents run
    // again: the primary gets a copy of it.
    EXPECT_EQ(gfx_cmd_execute_pass_contents(&cb, 1, list), 0u);
    const std::vector<uint8_t *> again = ClearJobs(&cb.chain_list);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(again[0], again[1]);
    EXPECT_EQ(Get(again[1], GFX_CLEAR_JOB_COUNT, 4), 7u);
}

TEST_F(GfxCmdContentsTest, ContentsRunOnlyInsideAPass)
{
    ASSERT_EQ(gfx_cmd_begin_pass_contents(&contents, &desc, 1, 64, 32, 1, 0), 0u);
    ASSERT_EQ(gfx_cmd_end_pass_contents(&contents), 0u);
    gfx_command_buffer *list[1] = {&contents};
    EXPECT_EQ(gfx_cmd_execute_pass_contents(&cb, 1, list), GFX_STATUS_FAILED);
    EXPECT_EQ(gfx_cmd_execute_pass_contents(&cb, 0, list), 0u) << "nothing to run";
}

// The clear program's draws: the clear values as its push constants, the
// stencil written with its reference and mask, and a target whose channel
// mask differs drawn apart with a blend state that writes only its
// channels.
TEST_F(GfxCmdContentsTest, AClearDrawsItsValuesItsStencilAndOnlyTheMaskedChannels)
{
    constexpr uint16_t kColour = 26;
    gfx_attachment_record second = Attachment(kColour, 1);
    gfx_render_pass_desc_add_color(&desc, &second);
    gfx_attachment_record depth = Attachment(157, 2);
    gfx_render_pass_desc_set_depth(&desc, &depth);
    ASSERT_EQ(gfx_cmd_begin_pass_contents(&contents, &desc, 1, 64, 32, 1, 0), 0u);
    gfx_clear_record clear = Clear({0, 0, 9, 9}, 0.25f);
    const uint32_t values[2][4] = {{0x3F800000u, 0x40000000u, 0x40400000u, 0x40800000u},
                                   {0x3F000000u, 0x3E800000u, 0u, 0x3F800000u}};
    memcpy(clear.colour, values, sizeof values);
    clear.colour_masks[1] = 0x3; // red and green only
    clear.stencil = 1;
    clear.stencil_mask = 0x0F;
    clear.stencil_value = 0x42;
    ASSERT_EQ(gfx_cmd_clear_attachments(&contents, &clear), 0u);
    ASSERT_EQ(gfx_cmd_end_pass_contents(&contents), 0u);
    const std::vector<uint8_t *> jobs = ClearJobs(&contents.chain_list);
    ASSERT_EQ(jobs.size(), 2u) << "one draw per channel mask";

    for (uint32_t d = 0; d < 2; d++) {
        SCOPED_TRACE(d);
        const uint8_t *fragment = jobs[d] + GFX_DRAW_IN_TILER;
        const auto *push = reinterpret_cast<const uint32_t *>(Get(fragment, 48, 8));
        ASSERT_NE(push, nullptr) << "the program's push constants";
        EXPECT_EQ(memcmp(push, values[d], sizeof values[d]), 0) << "the target's clear value";
        const auto *rs = reinterpret_cast<const uint8_t *>(Get(jobs[d], GFX_TILER_JOB_RENDER_STATE, 8));
        ASSERT_NE(rs, nullptr);
        // Depth and stencil go with the first draw alone.
        EXPECT_EQ(gfx_desc_get(rs, GFX_RS_DEPTH_WRITE), d == 0 ? 1u : 0u);
        EXPECT_EQ(gfx_desc_get(rs, GFX_RS_DEPTH_FUNC), GFX_COMPARE_ALWAYS);
        EXPECT_EQ(gfx_desc_get(rs, GFX_RS_STENCIL_ENABLE), d == 0 ? 1u : 0u);
        const auto *v = reinterpret_cast<const float *>(Get(jobs[d], GFX_CLEAR_JOB_VERTICES, 8));
        EXPECT_EQ(v[2], d == 0 ? 0.25f : 0.0f);
    }
    const auto *rs = reinterpret_cast<const uint8_t *>(Get(jobs[0], GFX_TILER_JOB_RENDER_STATE, 8));
    gfx_stencil_face face = {0x42, 0xFF, GFX_COMPARE_ALWAYS, 0, 0, 1};
    for (const gfx_desc_field field : {GFX_RS_STENCIL_FRONT, GFX_RS_STENCIL_BACK})
        EXPECT_EQ(gfx_desc_get(rs, field) & 0x0FFFFFFFu, gfx_stencil_word(&face) & 0x0FFFFFFFu);
    EXPECT_EQ(gfx_desc_get(rs, GFX_RS_STENCIL_MASK_FRONT), 0x0Fu);
    EXPECT_EQ(gfx_desc_get(rs, GFX_RS_STENCIL_MASK_BACK), 0x0Fu);

    // The second draw's blend descriptors, after its render state: target 0
    // off, target 1 writing red and green.
    const uint16_t formats[2] = {kColour, kColour};
    gfx_blend_state masked = {}, whole = {};
    masked.ctx = whole.ctx = ctx;
    gfx_blend_description d = {};
    d.target_count = 2;
    d.enabled_mask = 0x2;
    d.formats = formats;
    d.sample_count = 1;
    d.write_mask = 0x3;
    ASSERT_EQ(gfx_blend_state_build(&masked, &d), 0u);
    d.write_mask = 0xF;
    ASSERT_EQ(gfx_blend_state_build(&whole, &d), 0u);
    const auto *second_rs = reinterpret_cast<const uint8_t *>(Get(jobs[1], GFX_TILER_JOB_RENDER_STATE, 8));
    EXPECT_EQ(memcmp(second_rs + GFX_RENDER_STATE_SIZE + 16, masked.descriptors[1], 16), 0);
    EXPECT_NE(memcmp(masked.descriptors[1], whole.descriptors[1], 16), 0) << "the mask is in the descriptor";
    gfx_blend_state_release(&masked);
    gfx_blend_state_release(&whole);
}

TEST_F(GfxCmdContentsTest, AStencilOnlyClearDrawsWithoutAProgram)
{
    gfx_attachment_record depth = Attachment(157, 1);
    gfx_render_pass_desc_set_depth(&desc, &depth);
    ASSERT_EQ(gfx_cmd_begin_pass_contents(&contents, &desc, 1, 64, 32, 1, 0), 0u);
    gfx_clear_record clear = {};
    clear.rect = {0, 0, 3, 3};
    clear.stencil = 1;
    clear.stencil_mask = 0xFF;
    clear.stencil_value = 7;
    ASSERT_EQ(gfx_cmd_clear_attachments(&contents, &clear), 0u);
    ASSERT_EQ(gfx_cmd_end_pass_contents(&contents), 0u);
    const std::vector<uint8_t *> jobs = ClearJobs(&contents.chain_list);
    ASSERT_EQ(jobs.size(), 1u) << "stencil alone still draws";
    EXPECT_EQ(Get(jobs[0] + GFX_DRAW_IN_TILER, 48, 8), 0u) << "no colour value to push";
    const auto *rs = reinterpret_cast<const uint8_t *>(Get(jobs[0], GFX_TILER_JOB_RENDER_STATE, 8));
    EXPECT_EQ(gfx_desc_get(rs, GFX_RS_STENCIL_ENABLE), 1u);
    EXPECT_EQ(gfx_desc_get(rs, GFX_RS_DEPTH_WRITE), 0u);
    // Nothing else written: the test passes only where stencil is not the
    // reference yet.
    gfx_stencil_face face = {7, 0xFF, 5, 0, 0, 1};
    EXPECT_EQ(gfx_desc_get(rs, GFX_RS_STENCIL_FRONT) & 0x0FFFFFFFu, gfx_stencil_word(&face) & 0x0FFFFFFFu);
}

TEST_F(GfxCmdContentsTest, AClearOutsideAPassOrOfNoPixelRecordsNothing)
{
    const gfx_clear_record clear = Clear({0, 0, 9, 9}, 0.0f);
    EXPECT_EQ(gfx_cmd_clear_attachments(&contents, &clear), GFX_STATUS_FAILED);
    ASSERT_EQ(gfx_cmd_begin_pass_contents(&contents, &desc, 1, 64, 32, 1, 0), 0u);
    const uint8_t *before = GpuCursor();
    for (const gfx_rect rect : {gfx_rect{5, 5, 4, 9}, gfx_rect{0, 5, 9, 4}, gfx_rect{-9, -9, -1, -1}}) {
        const gfx_clear_record empty = Clear(rect, 0.0f);
        EXPECT_EQ(gfx_cmd_clear_attachments(&contents, &empty), 0u);
    }
    EXPECT_EQ(GpuCursor(), before) << "no command memory taken";
    // A rectangle reaching past the origin is cut at it.
    const gfx_clear_record partly = Clear({-4, -4, 3, 3}, 0.75f);
    ASSERT_EQ(gfx_cmd_clear_attachments(&contents, &partly), 0u);
    ASSERT_EQ(gfx_cmd_end_pass_contents(&contents), 0u);
    const std::vector<uint8_t *> jobs = ClearJobs(&contents.chain_list);
    ASSERT_EQ(jobs.size(), 1u);
    const auto *v = reinterpret_cast<const float *>(Get(jobs[0], GFX_CLEAR_JOB_VERTICES, 8));
    EXPECT_EQ(v[2], 0.0f) << "a pass without depth clears none";
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[4 * 5 + 0], 4.0f);
    EXPECT_EQ(v[4 * 5 + 1], 4.0f);
}

// The clear program's fragment descriptor points at a uniform-buffer table
// built from the draws' fragment record, in a copy: the draws' record does
// not take the clear's table as its own.
TEST_F(GfxCmdContentsTest, AClearDrawsWithItsOwnUniformBufferTable)
{
    ASSERT_EQ(gfx_cmd_begin_pass_contents(&contents, &desc, 1, 64, 32, 1, 0), 0u);
    gfx_stage_resources &draws = contents.draw_state.bindings.stages[4];
    for (uint32_t i = 0; i < GFX_RESERVED_UNIFORM_BUFFERS; i++)
        draws.reserved_uniform_buffers[i] = 0x1000u * (i + 1) + i;
    const gfx_clear_record clear = Clear({0, 0, 9, 9}, 0.0f);
    ASSERT_EQ(gfx_cmd_clear_attachments(&contents, &clear), 0u);
    ASSERT_EQ(gfx_cmd_end_pass_contents(&contents), 0u);
    EXPECT_EQ(draws.emitted, 0u) << "the draws still build their own table";
    EXPECT_EQ(draws.built_uniform_buffers, nullptr);

    void *memory = nullptr;
    ASSERT_EQ(gfx_cmd_buffer_aux_object(&contents, GFX_BLIT_AUX_CLEAR, &memory), 0u);
    const auto *object = static_cast<const gfx_clear_object *>(memory);
    ASSERT_NE(object->program, nullptr);
    const uint32_t entries = object->program->table_entries;
    ASSERT_GT(entries, 0u) << "the clear program reads uniform buffers";

    const std::vector<uint8_t *> jobs = ClearJobs(&contents.chain_list);
    ASSERT_EQ(jobs.size(), 1u);
    const uint8_t *fragment = jobs[0] + GFX_DRAW_IN_TILER;
    EXPECT_EQ(fragment[0] & 2u, 2u) << "the descriptor names its resources";
    const auto *table = reinterpret_cast<const uint64_t *>(Get(fragment, GFX_DRAW_DESC_UNIFORM_BUFFERS, 8));
    ASSERT_NE(table, nullptr);
    for (uint32_t i = 0; i < entries && i < GFX_RESERVED_UNIFORM_BUFFERS; i++)
        EXPECT_EQ(table[i], draws.reserved_uniform_buffers[i]) << "entry " << i;
    const auto *push = reinterpret_cast<const uint32_t *>(Get(fragment, 48, 8));
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push[0], clear.colour[0][0]) << "the push constants stay the clear values";
}

// What a clear collects of the pass: the colour formats below the colour
// count, the depth format when depth takes part, and the first word of the
// last attachment that takes part.
TEST(GfxClearCollect, TheFormatsAndTheLastTakingPartsWord)
{
    struct Case {
        uint8_t colours;
        uint8_t last_colour_state;
        uint8_t depth_state;
        uint16_t depth_format;
        uint32_t word;
    };
    const Case cases[] = {
        {2, 1, 1, 157, 0xD0D0u}, // depth comes last
        {2, 1, 0, 0, 0xC1C1u},   // depth takes no part: the last colour
        {2, 0, 0, 0, 0xC0C0u},   // nor the last colour: the one before it
        {0, 0, 0, 0, 0u},        // nothing takes part
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.colours) << int(c.last_colour_state) << int(c.depth_state));
        static gfx_render_pass_desc pass;
        memset(&pass, 0, sizeof pass);
        pass.colour_count = c.colours;
        for (uint32_t i = 0; i < 2; i++) {
            pass.colour[i] = Attachment(uint16_t(26 + i), int32_t(i));
            pass.colour[i].word = i == 0 ? 0xC0C0u : 0xC1C1u;
        }
        pass.colour[1].state = c.last_colour_state;
        pass.colour[2] = Attachment(99, 2); // beyond the colour count
        pass.depth = Attachment(157, 3);
        pass.depth.word = 0xD0D0u;
        pass.depth.state = c.depth_state;
        uint16_t formats[8];
        memset(formats, 0xFF, sizeof formats);
        gfx_clear_attachments_record record = {};
        record.attachment_word = 0xBAD;
        gfx_clear_collect_pass(&pass, formats, &record);
        for (uint32_t i = 0; i < 8; i++)
            EXPECT_EQ(formats[i], i < c.colours ? 26 + i : 0u) << "slot " << i;
        EXPECT_EQ(record.depth_format, c.depth_format);
        EXPECT_EQ(record.attachment_word, c.word);
    }
}

} // namespace
