// The draw state's set-up and reset, per-stage set binding, the active
// query's counters, the per-view auxiliary work of a pass, sticky
// resources, the internal pipelines and the small builders.

#include <gtest/gtest.h>

#include <memory>

#include "base/src/vexa_base.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_draw_state.h"
#include "tests/gfx/gfx_record_fixture.h"

namespace {

// Each test gets a draw state that has been cleared and initialised on the fixture's device but
// has recorded nothing yet. The tests then call single draw-state functions and read the state's
// fields directly.
class GfxDrawStateTest : public GfxRecordFixture<GfxTest> {
  protected:
    void SetUp() override
    {
        GfxRecordFixture<GfxTest>::SetUp();
        state.reset(new gfx_draw_state);
        // `new` without parentheses leaves the plain fields of the struct undefined, so the clear
        // has to run before init.
        gfx_draw_state_clear(state.get());
        requirements = gfx_draw_state_init(state.get(), device, 0);
    }

    std::unique_ptr<gfx_draw_state> state;
    // Points into `state`, at the sorter's requirements, so it is valid only as long as the state
    // lives.
    const gfx_dispatch_requirements *requirements = nullptr;
};

TEST_F(GfxDrawStateTest, InitAndResetBringTheRecordingStateUp)
{
    ASSERT_EQ(requirements, &state->sorter.requirements);
    EXPECT_GE(requirements->memory.gpu_size, uint32_t(GFX_DRAW_BLOCK_SIZE));
    EXPECT_GE(requirements->memory.gpu_alignment, 64u);
    EXPECT_EQ(state->device, device);
    EXPECT_EQ(state->sorter.device, device);
    EXPECT_EQ(state->preload.device, device);
    EXPECT_EQ(state->single_core_group, device->flags & 1u);
    EXPECT_EQ(state->first_draw, 1u);
    EXPECT_EQ(state->bound_flags[0], 1u);
    EXPECT_EQ(state->bound_flags[1], 1u);
    EXPECT_EQ(state->counters[0], GFX_COUNTER_NONE);

    // What a recording left behind is gone after a reset.
    gfx_draw_query query = {};
    // From here to the reset, the test spoils fields that init had set and takes a block, so that
    // each check below fails if the reset skips its field.
    gfx_draw_state_set_query(state.get(), &query);
    state->first_draw = 0;
    state->bound_flags[1] = 0;
    state->bindings.stages[2].dirty_kinds = 0x7f;
    // Gives the sorter a current block; without it the null check after the reset would hold
    // anyway.
    gfx_draw_block_alloc(&state->sorter, &cursor, 0);
    gfx_draw_state_reset(state.get());
    EXPECT_EQ(state->query, nullptr);
    EXPECT_EQ(state->query_active, 0u);
    EXPECT_EQ(state->first_draw, 1u);
    EXPECT_EQ(state->bound_flags[1], 1u);
    EXPECT_EQ(state->bindings.stages[2].dirty_kinds, 0u);
    EXPECT_EQ(state->sorter.block, nullptr);
    EXPECT_EQ(query.ended, 0u) << "a reset does not end the query";
}

// Follows counter addresses through begin and end. Begin puts them into the draw state, end writes
// them into the active query and hands that query back once.
TEST_F(GfxDrawStateTest, CounterAddressesOfZeroMeanNone)
{
    // The owner serves only as an identity that is stored and compared, so any address will do.
    const void *owner = &list;
    const uint64_t begin[4] = {0, 0x1000, 0, 0x2000};
    gfx_draw_state_begin_counters(state.get(), owner, begin);
    EXPECT_EQ(state->counters_pending, 1u);
    EXPECT_EQ(state->counter_owner, owner);
    const uint64_t want_begin[4] = {GFX_COUNTER_NONE, 0x1000, GFX_COUNTER_NONE, 0x2000};
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(state->counters[i], want_begin[i]) << i;
    // A null array is allowed and means that there is nothing to resume: the pending flag set by
    // the call above goes away.
    gfx_draw_state_begin_counters(state.get(), owner, nullptr);
    EXPECT_EQ(state->counters_pending, 0u);

    // Without an active query the end hands nothing back.
    const uint64_t end[4] = {0x3000, 0, 0, 0x4000};
    EXPECT_EQ(gfx_draw_state_end_counters(state.get(), owner, end), nullptr);

    gfx_draw_query query = {};
    gfx_draw_state_set_query(state.get(), &query);
    gfx_draw_state_begin_counters(state.get(), owner, begin);
    EXPECT_EQ(gfx_draw_state_end_counters(state.get(), owner, end), &query);
    // The end addresses land in the query, not in the state, with the same rule for zero: {0x3000,
    // 0, 0, 0x4000} keeps its outer two entries and gets the none value in the middle.
    const uint64_t want_end[4] = {0x3000, GFX_COUNTER_NONE, GFX_COUNTER_NONE, 0x4000};
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(query.counters[i], want_end[i]) << i;
    EXPECT_EQ(query.ended, 1u);
    EXPECT_EQ(state->query_active, 0u);
    EXPECT_EQ(state->counters_pending, 0u);
    EXPECT_EQ(state->counter_owner, nullptr);
    // The first end made the query inactive, so a second one finds nothing to end and cannot
    // overwrite the stored addresses.
    EXPECT_EQ(gfx_draw_state_end_counters(state.get(), owner, end), nullptr) << "ended once";

    // Clearing ends an active query only.
    gfx_draw_query other = {};
    gfx_draw_state_set_query(state.get(), &other);
    gfx_draw_state_clear_query(state.get());
    EXPECT_EQ(other.ended, 1u);
    gfx_draw_query idle = {};
    // Writes the pointer directly and skips the setter, which leaves `query_active` at 0. Clearing
    // has to go by that flag and not by the pointer being set.
    state->query = &idle;
    gfx_draw_state_clear_query(state.get());
    EXPECT_EQ(idle.ended, 0u);
}

// Binding a stage set marks the descriptor kinds of its sets as dirty in the stages it serves and
// drops what those stages had merged. Each case checks every stage, so a mark in the wrong one
// shows up too.
TEST_F(GfxDrawStateTest, BindingASetMarksPendingDescriptorsInItsStages)
{
    // A set of two kinds bound at set index 0 of both bind points, used by
    // the programs there.
    gfx_descriptor_set_layout set_layout = {};
    // 0x0A is bits 1 and 3, two kinds. The pipeline layouts below use the same mask, so both kinds
    // are expected in every marked stage.
    set_layout.kind_mask = 0x0A;
    gfx_descriptor_set set = {nullptr, &set_layout};
    std::unique_ptr<gfx_resource_layout> layout(new gfx_resource_layout);
    memset(layout.get(), 0, sizeof *layout);
    layout->mode = GFX_RESOURCE_LAYOUT_PER_STAGE;
    for (gfx_pipeline_layout &pl : layout->layouts)
        pl.kind_mask = 0x0A;

    struct Case {
        uint32_t mask;
        uint8_t multi_stage;
        uint32_t stage;
        uint32_t marked;
        uint32_t slot;
    };
    // `marked` has one bit per stage and `slot` is the entry of `bound` that takes the set. With
    // `multi_stage` the mask counts: 0x21 marks stages 0 and 5. Without it the bound stage counts,
    // so stage 3 gives 1 << 3 = 0x08 although the mask lacks that bit. Binding for stage 5 uses
    // slot 1, for stages 0 and 3 slot 0.
    const Case cases[] = {
        {0x21, 1, 0, 0x21, 0}, // stages 0 and 5 only
        {0x21, 0, 3, 0x08, 0}, // a single-stage set serves the stage it is bound for
        {0x3F, 1, 5, 0x3F, 1},
        {0x21, 1, 6, 0x00, 0}, // no such stage
    };
    for (const Case &c : cases) {
        // Takes away the marks of the previous case, which would otherwise be counted as this
        // one's.
        gfx_draw_state_reset(state.get());
        for (gfx_bind_point &p : state->bindings.points) {
            // Bit 0 says that the programs use set index 0, the only index filled here.
            p.set_usage = 1;
            p.sets[0].set = &set;
        }
        // Set in every stage beforehand, so that the test can see it cleared in the marked stages
        // and kept in the others.
        for (gfx_stage_resources &s : state->bindings.stages)
            s.merged_sets = 1;
        // The reset above left this flag at 1; it is lowered so that finding it at 1 later proves
        // the binding raised it.
        state->bound_flags[c.slot] = 0;
        // The state keeps the address of the stage set and no copy, so a bound stage set has to
        // outlive its use.
        const gfx_stage_set stage_set = {c.mask, c.multi_stage};
        gfx_draw_state_bind_set(state.get(), &stage_set, layout.get(), c.stage);
        for (uint32_t s = 0; s < GFX_STAGE_COUNT; s++) {
            bool marked = (c.marked >> s & 1u) != 0;
            EXPECT_EQ(state->bindings.stages[s].dirty_kinds, marked ? 0x0Au : 0u)
                << "mask " << c.mask << " stage " << s;
            EXPECT_EQ(state->bindings.stages[s].merged_sets, marked ? 0u : 1u) << "mask " << c.mask << " stage " << s;
        }
        // A stage out of range has no slot to look at; for it the test only checks that no stage
        // was touched.
        if (c.stage < GFX_STAGE_COUNT) {
            EXPECT_EQ(state->bound[c.slot].set, &stage_set);
            EXPECT_EQ(state->bound[c.slot].layout, layout.get());
            EXPECT_EQ(state->bound_flags[c.slot], 1u);
        }
    }
}

TEST_F(GfxDrawStateTest, ViewAuxiliaryWorkIsSizedOncePerView)
{
    // Starts from requirements that are already in use, to show that the function adds to them:
    // 100 bytes grow, the alignment of 8 rises to 64 and the flags stay.
    auto sized = [&](uint32_t mask) {
        gfx_dispatch_requirements r = {};
        r.memory.gpu_size = 100;
        r.memory.gpu_alignment = 8;
        r.memory.flags = 0x40;
        gfx_view_aux_requirements(&r, device, mask);
        return r;
    };
    const gfx_dispatch_requirements one = sized(1);
    EXPECT_GT(one.memory.gpu_size, 100u);
    EXPECT_EQ(one.memory.gpu_alignment, 64u) << "the job's alignment wins";
    EXPECT_EQ(one.memory.flags, 0x40u) << "flags are kept";
    EXPECT_EQ(sized(0).memory.gpu_size, one.memory.gpu_size) << "mask 0 counts one view";
    // 0x0B has three bits set, so the growth beyond the first 100 bytes must be exactly three
    // times that of one view. Padding those 100 bytes once before the first view would break the
    // equality.
    EXPECT_EQ(sized(0x0B).memory.gpu_size - 100u, 3u * (one.memory.gpu_size - 100u));
}

TEST(GfxBitCountTest, MaskPopulationOrTheFallback)
{
    // The columns are fallback, mask and expected count. The fallback is used only when the mask
    // is 0: {7, 0, 7} returns it, while {1, 0x21, 2} counts the two bits and ignores it.
    const uint32_t cases[][3] = {{1, 0, 1}, {7, 0, 7}, {1, 0x21, 2}, {9, 0xFFFFFFFFu, 32}, {0, 0x80000000u, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(gfx_bit_count_or(c[0], c[1]), c[2]) << c[1];
}

TEST_F(GfxDrawStateTest, StickyResourcesPassTheirPageToTheKernel)
{
    base_mem_handle handle = base_mem_alloc(ctx, 1, 1, 0, 0xF);
    ASSERT_NE(handle, 0u);
    gfx_memory mem = {};
    // The address lies 0x40 bytes past the start of the allocation, so map and unmap have to find
    // the page themselves.
    mem.address = base_mem_handle_address(handle) + 0x40; // an allocation inside the page
    cctx_device_context *base = nullptr;
    gfx_device_get_base_context(&base, device);
    EXPECT_EQ(base, ctx);
    EXPECT_EQ(gfx_sticky_resource_map(base, &mem, 0xFFF3), 0u);
    EXPECT_EQ(gfx_sticky_resource_unmap(base, &mem, 3), 0u);
    gfx_memory unknown = {};
    // 1 GiB further on, well away from the page allocated here.
    unknown.address = mem.address + (1u << 30);
    EXPECT_NE(gfx_sticky_resource_map(base, &unknown, 3), 0u) << "a page the kernel does not know";
    // Freed last, since the calls above need the handle's page to exist.
    base_mem_free(ctx, handle, 1);
}

TEST_F(GfxDrawStateTest, InternalPipelinesCarryTheirBuiltInPrograms)
{
    const gfx_internal_pipeline_set &set = bc.pipeline_sets[0];
    struct Case {
        const gfx_builtin_pipeline *pipeline;
        uint32_t id;
        uint32_t uniform_bytes;
    };
    // `fill` and `fill_normal` both expect id 58: two pipelines may share one built-in program.
    const Case cases[] = {{&set.fill, 58, 8},
                          {&set.copy, 34, 12},
                          {&set.fill_normal, 58, 8},
                          {&device->query_prepare, GFX_BUILTIN_QUERY_PREPARE, 4}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.pipeline->builtin_id, c.id);
        // Checked first, because two null pointers would pass the comparison that follows.
        ASSERT_NE(device->builtin_programs[c.id], nullptr);
        EXPECT_EQ(c.pipeline->program, device->builtin_programs[c.id]);
        EXPECT_EQ(c.pipeline->ready, 1u);
        EXPECT_EQ(c.pipeline->uniform_bytes, c.uniform_bytes);
        EXPECT_GE(c.pipeline->dispatch.size, uint32_t(GFX_JOB_SIZE_COMPUTE + GFX_JOB_PREFIX_SIZE));
        EXPECT_GE(c.pipeline->dispatch.alignment, 64u);
    }
    EXPECT_EQ(device->query.uniform_bytes, 0u) << "the query pipeline is not accounted";

    gfx_cmd_internal_pipelines record;
    gfx_cmd_buffer_internal_pipelines_init(&record, device);
    EXPECT_EQ(record.device, device);
    EXPECT_EQ(record.rect[0].kind, 1u);
    EXPECT_EQ(record.rect[1].kind, 2u);
    // The reference sizes come from the same function with its flag off and on. The first rect
    // entry must match the whole chain, the second only the job, so swapped entries would be
    // noticed.
    gfx_mem_requirements full = {}, job_only = {};
    gfx_job_chain_size_rect(&full, false);
    gfx_job_chain_size_rect(&job_only, true);
    EXPECT_EQ(record.rect[0].size.gpu_size, full.gpu_size);
    EXPECT_EQ(record.rect[1].size.gpu_size, job_only.gpu_size);
}

TEST_F(GfxDrawStateTest, EndingAPassFlushesTheSorterAndKeepsItsBlockCounter)
{
    // The chain must be on the list before the draw is added: the sorter links its jobs into the
    // list's chain, and the test reads the result from `last_job`.
    gfx_job_chain *chain = static_cast<gfx_job_chain *>(gfxp_cursor_take_host(&cursor, sizeof(gfx_job_chain)));
    memset(chain, 0, sizeof *chain);
    chain->job_counter = 1;
    gfx_job_chain_append(&list, chain);
    gfx_draw_jobs draw = {};
    draw.record = gfx_draw_block_alloc(&state->sorter, &cursor, 0);
    draw.final = gfx_job_place(&cursor, GFX_JOB_SIZE_TILER, GFX_JOB_TILER);
    memset(draw.final, 0, GFX_JOB_SIZE_TILER);
    // Comes after the memset, which would wipe it. Byte 16 holds the job type.
    draw.final[16] = gfx_job_type_byte(GFX_JOB_TILER);
    gfx_job_sorter_add_draw(&state->sorter, &list, &memory, &draw, false);
    gfx_pass_chain_state pass = {};
    // One draw is waiting in the sorter. Ending the pass must link it into the chain and carry the
    // block counter over to the list, so that both agree afterwards.
    gfx_draw_state_end_pass(nullptr, state.get(), &list, &memory, &pass);
    EXPECT_EQ(list.draw_block_counter, state->sorter.block_counter);
    ASSERT_NE(list.draw_blocks, nullptr);
    EXPECT_EQ(chain->last_job, draw.final);
    EXPECT_EQ(gfx_draw_state_pass_requirements(nullptr, state.get()).gpu_size, 0u) << "no preload entries";
}

} // namespace
