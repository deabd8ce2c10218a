// A render pass's contents recorded apart: a secondary command buffer
// opens the pass's chains, records a clear into them and closes them; the
// primary runs them inside its pass, where the clear's tiler job lands.

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "gfx/blend/vexa_gfx_blend_state.h"
#include "gfx/draw/vexa_gfx_clear_rects.h"
#include "gfx/draw/vexa_gfx_cmd_bind.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/draw/vexa_gfx_cmd_nested.h"
#include "gfx/draw/vexa_gfx_cmd_state.h"
#include "gfx/draw/vexa_gfx_draw_emit.h"
#include "gfx/draw/vexa_gfx_draw_jobs.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "tests/gfx/gfx_cmd_fixture.h"
#include "tests/gfx/gfx_pipeline_fixture.h"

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

// Draws recorded in the contents, executed twice: the second execution's
// jobs, draw records and the draw-call and index-scan jobs' tables are its
// own (before, the second execution was refused). A block's draw-call job
// reads its records and GPU area through the uniform blocks its table
// names; the records name the draws' jobs.
class GfxCmdContentsDrawTest : public GfxCmdContentsTest {
  protected:
    void SetUp() override
    {
        GfxCmdContentsTest::SetUp();
        gfx_test::PlainPipeline(&pipeline, &program);
        // The records then name each draw's vertex draw descriptor too.
        pipeline.storage_words[0] = {0x4000, 64};
        bound.pipeline = &pipeline;
        bound.stages.stage_mask = 0x11;
        bound.stages.multi_stage = 1;
        bound.modes[0] = 1;
        bound.viewport = {0, 0, 64, 32, 0.0f, 1.0f};
        bound.scissor[2] = 64;
        bound.scissor[3] = 32;
    }

    // Records an indexed draw whose range the scan finds and a draw of a
    // known range; `indirect` makes the second one indirect.
    void RecordDraws(bool indirect)
    {
        ASSERT_EQ(gfx_cmd_begin_pass_contents(&contents, &desc, 1, 64, 32, 1, 0), 0u);
        ASSERT_EQ(gfx_cmd_bind_graphics_pipeline(&contents, &bound), 0u);
        const gfx_buffer_range indices = {0x100000, 600};
        gfx_cmd_bind_index_buffer(&contents, &indices, 0, 2);
        gfx_draw_params scanned = {};
        scanned.count = 6;
        scanned.instance_count = 1;
        scanned.indexed = 1;
        ASSERT_EQ(gfx_cmd_draw(&contents, &scanned), 0u);
        gfx_draw_params plain = {};
        plain.count = 3;
        plain.instance_count = 1;
        plain.index_range = 1;
        plain.indirect = indirect ? 1 : 0;
        plain.indirect_address = 0x200000;
        ASSERT_EQ(gfx_cmd_draw(&contents, &plain), 0u);
        ASSERT_EQ(gfx_cmd_end_pass_contents(&contents), 0u);
        ASSERT_EQ(gfx_cmd_buffer_end(&contents), 0u);
    }

    uint32_t Execute()
    {
        gfx_command_buffer *list[1] = {&contents};
        return gfx_cmd_execute_pass_contents(&cb, 1, list);
    }

    static const uint8_t *Record(const gfx_draw_block *block, uint32_t draw)
    {
        return block->records + draw * GFX_DRAW_RECORD_SIZE;
    }

    // The address word `word` of the uniform block entry `slot` of a compute
    // job's uniform-buffer table names.
    static uint64_t TableWord(const uint8_t *job, uint32_t slot, uint32_t word)
    {
        const auto *table = reinterpret_cast<const uint64_t *>(Get(job, GFX_DRAW_IN_COMPUTE + 24, 8));
        return Get(reinterpret_cast<const uint8_t *>((table[slot] >> 12) << 4), word, 8);
    }

    gfx_pipeline_program program = {};
    gfx_pipeline pipeline;
    gfx_graphics_pipeline bound = {};
};

TEST_F(GfxCmdContentsDrawTest, EveryExecutionOfTheContentsDrawsRunsItsOwnJobsRecordsAndTables)
{
    RecordDraws(false);
    const gfx_draw_block *own_block = contents.chain_list.draw_blocks;
    ASSERT_NE(own_block, nullptr);
    ASSERT_EQ(gfx_draw_block_next(own_block), nullptr);
    ASSERT_EQ(own_block->draw_count, 2u);
    std::vector<uint8_t *> own;
    Collect(&contents.chain_list, &own);

    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 32, 1, 1), 0u);
    ASSERT_EQ(Execute(), 0u);
    // The first execution ran: the scan wrote the first draw's range, the
    // GPU the jobs' status words.
    uint8_t *scanned = own_block->records;
    const uint32_t range[2] = {4, 9};
    memcpy(scanned + GFX_DRAW_RECORD_MIN_INDEX, range, sizeof range);
    for (uint8_t *job : own)
        memset(job, 0xEE, 8);
    ASSERT_EQ(Execute(), 0u);

    // The pass's chain: the first execution's own jobs, then the second's,
    // none of them the secondary's; the per-view jobs of the executions
    // (barrier compute jobs) aside.
    std::vector<uint8_t *> first, second;
    for (uint8_t *job : Jobs(cb.draw_state.pass.vertex_chain[0])) {
        if (Kind(job) == GFX_JOB_COMPUTE && (job[GFX_JOB_BARRIER.byte] & GFX_JOB_FLAG_BARRIER) != 0)
            continue;
        (std::count(own.begin(), own.end(), job) != 0 ? first : second).push_back(job);
    }
    std::vector<uint8_t *> own_vertex;
    for (uint8_t *job : own)
        if (Kind(job) != GFX_JOB_FRAGMENT)
            own_vertex.push_back(job);
    ASSERT_EQ(first, own_vertex);
    ASSERT_EQ(second.size(), first.size());
    std::vector<uint8_t *> draw_calls, scans, own_draw_calls;
    for (size_t i = 0; i < second.size(); i++) {
        SCOPED_TRACE(testing::Message() << "job " << i);
        ASSERT_EQ(Kind(second[i]), Kind(first[i]));
        EXPECT_EQ(Get(second[i], 0, 8), 0u) << "fresh status words";
        if (Kind(first[i]) == GFX_JOB_COMPUTE) {
            // The block's draw-call job reads the GPU area, the scan does not.
            const bool draw_call = TableWord(first[i], GFX_DRIVER_UNIFORMS_UBO, 0) == uintptr_t(own_block->gpu_area);
            (draw_call ? draw_calls : scans).push_back(second[i]);
            if (draw_call)
                own_draw_calls.push_back(first[i]);
            EXPECT_EQ(TableWord(first[i], GFX_RESERVED_UBO_BUFFER_ADDRESSES, 8), uintptr_t(own_block->records))
                << "the original reads the secondary's records";
        }
    }
    ASSERT_EQ(draw_calls.size(), 1u) << "the block's draw-call job";
    ASSERT_EQ(scans.size(), 1u) << "the block's index scan";

    // The second execution's copy of the block, which the primary resets.
    const gfx_draw_block *copy = cb.chain_list.draw_blocks;
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, own_block);
    EXPECT_EQ(copy->draw_count, 2u);
    EXPECT_NE(copy->records, own_block->records);
    EXPECT_NE(copy->gpu_area, own_block->gpu_area);
    for (const uint8_t *job : {draw_calls[0], scans[0]})
        EXPECT_EQ(TableWord(job, GFX_RESERVED_UBO_BUFFER_ADDRESSES, 8), uintptr_t(copy->records));
    EXPECT_EQ(TableWord(draw_calls[0], GFX_DRIVER_UNIFORMS_UBO, 0), uintptr_t(copy->gpu_area));
    EXPECT_EQ(TableWord(draw_calls[0], GFX_RESERVED_UBO_BUFFER_ADDRESSES, 0),
              TableWord(own_draw_calls[0], GFX_RESERVED_UBO_BUFFER_ADDRESSES, 0))
        << "the pass's allocation region is shared";
    EXPECT_NE(Get(draw_calls[0], GFX_DRAW_IN_COMPUTE + 24, 8), Get(own_draw_calls[0], GFX_DRAW_IN_COMPUTE + 24, 8))
        << "a table of its own";

    // Each record names its execution's jobs at the same places.
    auto Place = [](const std::vector<uint8_t *> &jobs, uint64_t address) -> int64_t {
        for (size_t i = 0; i < jobs.size(); i++)
            if (address >= uintptr_t(jobs[i]) &&
                address < uintptr_t(jobs[i]) + gfx_job_kind_size(uint32_t(Kind(jobs[i]))))
                return int64_t(i) << 16 | int64_t(address - uintptr_t(jobs[i]));
        return -1;
    };
    for (uint32_t d = 0; d < 2; d++) {
        SCOPED_TRACE(testing::Message() << "draw " << d);
        for (uint32_t field : {GFX_DRAW_RECORD_TILER_JOB, GFX_DRAW_RECORD_VERTEX_JOB}) {
            const int64_t at = Place(first, Get(Record(own_block, d), field, 8));
            ASSERT_GE(at, 0) << "the original names the first execution's job";
            EXPECT_EQ(Place(second, Get(Record(copy, d), field, 8)), at);
        }
        const int64_t data = Place(first, Get(Record(own_block, d), GFX_DRAW_RECORD_DATA, 8));
        ASSERT_GT(data & 0xFFFF, 0) << "a descriptor inside the vertex job";
        EXPECT_EQ(Place(second, Get(Record(copy, d), GFX_DRAW_RECORD_DATA, 8)), data);
        EXPECT_EQ(Get(Record(copy, d), GFX_DRAW_RECORD_PARAMETERS, 8),
                  Get(Record(own_block, d), GFX_DRAW_RECORD_PARAMETERS, 8))
            << "what no GPU job writes is shared";
    }
    EXPECT_EQ(Get(Record(copy, 0), GFX_DRAW_RECORD_MIN_INDEX, 4), 0xFFFFFFFFu) << "the range is scanned anew";
    EXPECT_EQ(Get(Record(copy, 0), GFX_DRAW_RECORD_MAX_INDEX, 4), 0u);
    EXPECT_EQ(Get(scanned, GFX_DRAW_RECORD_MIN_INDEX, 4), 4u) << "the original's range as the GPU left it";

    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
    EXPECT_EQ(cb.overruns, 0u) << "the copies fit what the executions asked for";

    // Submitted again, the primary resets its copy's ranges too.
    gfx_job_chain_list_prepare(&cb.chain_list);
    memcpy(copy->records + GFX_DRAW_RECORD_MIN_INDEX, range, sizeof range);
    gfx_job_chain_list_prepare(&cb.chain_list);
    EXPECT_EQ(Get(Record(copy, 0), GFX_DRAW_RECORD_MIN_INDEX, 4), 0xFFFFFFFFu);

    // The primary executed in turn, twice: the second time the block it
    // copied and the contents' own are copied again, and each draw-call job
    // reads a block no other execution's job reads.
    gfx_command_buffer outer;
    gfx_cmd_buffer_clear(&outer);
    ASSERT_EQ(gfx_cmd_buffer_init(&outer, &bc, &counts.record, 0, 0, 0), 0u);
    outer.memory = &mem;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&outer, &desc, 1, 64, 32, 1, 1), 0u);
    gfx_command_buffer *primary[1] = {&cb};
    ASSERT_EQ(gfx_cmd_execute_pass_contents(&outer, 1, primary), 0u);
    ASSERT_EQ(gfx_cmd_execute_pass_contents(&outer, 1, primary), 0u);
    std::vector<uint64_t> read;
    for (uint8_t *job : Jobs(outer.draw_state.pass.vertex_chain[0]))
        if (Kind(job) == GFX_JOB_COMPUTE && (job[GFX_JOB_BARRIER.byte] & GFX_JOB_FLAG_BARRIER) == 0 &&
            TableWord(job, GFX_DRIVER_UNIFORMS_UBO, 0) != 0)
            read.push_back(TableWord(job, GFX_RESERVED_UBO_BUFFER_ADDRESSES, 8));
    ASSERT_EQ(read.size(), 4u) << "two draw-call jobs per execution";
    std::sort(read.begin(), read.end());
    EXPECT_EQ(std::unique(read.begin(), read.end()), read.end());
    ASSERT_NE(outer.chain_list.draw_blocks, nullptr);
    const gfx_draw_block *outer_copy = outer.chain_list.draw_blocks;
    ASSERT_NE(gfx_draw_block_next(outer_copy), nullptr) << "the copies of both blocks the primary's jobs read";
    EXPECT_EQ(gfx_draw_block_next(gfx_draw_block_next(outer_copy)), nullptr);
    ASSERT_EQ(gfx_cmd_close_render_pass(&outer), 0u);
    EXPECT_EQ(outer.overruns, 0u);
    gfx_cmd_buffer_term(&outer);
}

// The GPU completes an indirect draw's work through its parameters where
// the draw's blocks lie: contents holding one still run once per recording.
TEST_F(GfxCmdContentsDrawTest, ContentsWithAnIndirectDrawRunOnce)
{
    RecordDraws(true);
    ASSERT_NE(contents.chain_list.draw_blocks, nullptr);
    EXPECT_EQ(contents.chain_list.draw_blocks->in_place, 1u);
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 32, 1, 1), 0u);
    ASSERT_EQ(Execute(), 0u);
    const std::vector<uint8_t *> jobs = Jobs(cb.draw_state.pass.vertex_chain[0]);
    EXPECT_EQ(Execute(), GFX_STATUS_ALREADY_EXECUTED);
    EXPECT_EQ(Jobs(cb.draw_state.pass.vertex_chain[0]), jobs);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
}

} // namespace
