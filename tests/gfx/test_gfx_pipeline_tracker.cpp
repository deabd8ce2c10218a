// The pipeline tracker: which state changes rebuild a pipeline, finding
// built pipelines again in the program's dictionary, building without a
// pool, and retrying a failed build.

#include <memory>
#include <vector>

#include "gfx/draw/vexa_gfx_pipeline_tracker.h"
#include "tests/gfx/gfx_record_fixture.h"
#include "tests/gfx/gfx_test_allocator.h"

namespace {

struct CreateCall {
    bool update_blend;
    bool with_entry;
    const gfx_draw_blend_state *blend;
};

// Runs one tracker against a pool and a dictionary. Create serves as its source of create info and
// logs its calls, so the tests can tell a pipeline that was found from one that was built by
// comparing calls with tracker->builds.
class GfxPipelineTrackerTest : public GfxRecordFixture<GfxTest> {
  protected:
    void SetUp() override
    {
        GfxRecordFixture<GfxTest>::SetUp();
        program.slot_mask = 1u << GFX_PIPELINE_SLOT_VERTEX | 1u << GFX_PIPELINE_SLOT_FRAGMENT;
        program.ubo = {1, 0, false};
        ASSERT_EQ(gfx_pipeline_pool_init(&pool, &this->bc, 0), 0u);
        gfx_pipeline_dict_init(&dict, &this->bc);
        memset(&pass, 0, sizeof pass);
        ASSERT_EQ(gfx_render_pass_desc_init(&pass, &this->bc, &this->bc.host_allocator, 0, 1, 1, 0), 0u);
        tracker.reset(new gfx_pipeline_tracker);
        gfx_pipeline_tracker_init(tracker.get(), device, 0, &pool);
        tracker->dict = &dict;
        tracker->allocator = &allocator;
        tracker->source = {&GfxPipelineTrackerTest::Create, this};
        memset(records, 0, sizeof records);
        for (uint32_t g = 0; g < GFX_GROUP_STATE_RECORDS; g++)
            tracker->states.records[g] = records[g];
        record.reset(new gfx_pipeline_draw_record);
        // Zeroing gives the record a null pipeline, which the tests rely on when they check that a
        // Prepare left it unset.
        memset(static_cast<void *>(record.get()), 0, sizeof *record);
    }

    void TearDown() override
    {
        // The tracker goes first, while the dictionary and the pool it points to still exist.
        gfx_pipeline_tracker_term(tracker.get());
        gfx_render_pass_desc_release(&pass);
        gfx_pipeline_dict_term(&dict);
        gfx_pipeline_pool_term(&pool);
        GfxRecordFixture<GfxTest>::TearDown();
    }

    static uint32_t Create(void *data, const gfx_pipeline_tracker *, const gfx_pass_begin_object *, const uint32_t *,
                           gfx_draw_blend_state *blend, bool update_blend, gfx_pipeline_entry *entry,
                           gfx_blend_dependency_list *, gfx_pipeline_create_info *info)
    {
        auto *self = static_cast<GfxPipelineTrackerTest *>(data);
        // Without a pool the entry is null. The blend pointer is logged only so that its address
        // can be compared.
        self->calls.push_back({update_blend, entry != nullptr, blend});
        info->device = self->device;
        info->program = &self->program;
        info->input_assembly.topology = GFX_TOPOLOGY_TRIANGLES;
        info->multisample.samples = 1;
        return 0;
    }

    uint32_t Prepare(uint16_t dirty, uint8_t *changed)
    {
        // Bits are added, not assigned, so whatever a failed prepare left dirty is still there on
        // the next call.
        tracker->dirty |= dirty;
        const uint32_t words[2] = {0, 0};
        return gfx_pipeline_tracker_prepare(tracker.get(), record.get(), words, &pass, nullptr, changed);
    }

    gfx_pipeline_program program = {};
    gfx_pipeline_pool pool;
    gfx_pipeline_dict dict;
    gfx_render_pass_desc pass;
    TestAllocator allocator;
    std::unique_ptr<gfx_pipeline_tracker> tracker;
    std::unique_ptr<gfx_pipeline_draw_record> record;
    uint8_t records[GFX_GROUP_STATE_RECORDS][84];
    std::vector<CreateCall> calls;
};

TEST_F(GfxPipelineTrackerTest, OnlyTheDrawPartIsCopiedWithoutABuild)
{
    uint8_t changed = 9;
    ASSERT_EQ(Prepare(0, &changed), 0u);
    EXPECT_EQ(changed, 0u) << "nothing dirty";

    // The values count up from 1 and so differ from the zeroed record; the comparison below can
    // pass only after a copy.
    for (uint32_t i = 0; i < GFX_TRACKER_DRAW_PART_SIZE; i++)
        tracker->draw_part[i] = uint8_t(i + 1);
    ASSERT_EQ(Prepare(GFX_GROUP_DRAW_RECORD, &changed), 0u);
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(memcmp(record->part, tracker->draw_part, GFX_TRACKER_DRAW_PART_SIZE), 0);
    EXPECT_EQ(tracker->dirty, 0u);
    EXPECT_TRUE(calls.empty()) << "no pipeline work";
    EXPECT_EQ(tracker->builds, 0u);
    EXPECT_EQ(record->pipeline, nullptr);
}

TEST_F(GfxPipelineTrackerTest, PipelinesAreFoundAgainByTheirKey)
{
    uint8_t changed = 0;
    ASSERT_EQ(Prepare(GFX_GROUP_STATE_A | GFX_GROUP_DRAW_RECORD, &changed), 0u);
    EXPECT_EQ(changed, 1u);
    ASSERT_NE(record->pipeline, nullptr);
    gfx_pipeline *first = record->pipeline;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].update_blend) << "a new entry updates its blend state";
    EXPECT_TRUE(calls[0].with_entry);
    EXPECT_EQ(tracker->builds, 1u);
    EXPECT_EQ(tracker->dirty, 0u);

    // The same state again: found, finished, not built.
    ASSERT_EQ(Prepare(GFX_GROUP_STATE_A, &changed), 0u);
    EXPECT_EQ(record->pipeline, first);
    // The callback runs on a hit too, as calls grows to 2, but with update_blend false and without
    // a build being counted.
    EXPECT_EQ(tracker->builds, 1u);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[1].update_blend);

    // One byte of a group differs: a pipeline of its own.
    records[0][7] = 1;
    // The changed byte takes effect because its group is passed as dirty.
    ASSERT_EQ(Prepare(GFX_GROUP_STATE_A, &changed), 0u);
    EXPECT_NE(record->pipeline, first);
    EXPECT_EQ(tracker->builds, 2u);
}

TEST_F(GfxPipelineTrackerTest, AFailedBuildIsTriedAgain)
{
    uint8_t changed = 0;
    // Naming the number of calls made so far picks the next GPU allocation as the one to fail. It
    // is not reset before the second Prepare, which succeeds.
    allocator.fail_gpu = allocator.gpu_calls; // the view list
    EXPECT_EQ(Prepare(GFX_GROUP_STATE_B, &changed), 1u);
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(record->pipeline, nullptr);
    EXPECT_EQ(tracker->dirty, GFX_GROUP_STATE_B) << "still dirty";

    // No new bit is passed: the GFX_GROUP_STATE_B kept from the failure is what causes the second
    // attempt.
    ASSERT_EQ(Prepare(0, &changed), 0u);
    ASSERT_NE(record->pipeline, nullptr);
    // The count takes in the failed attempt: 1 + 1 = 2.
    EXPECT_EQ(tracker->builds, 2u) << "the entry that failed is built again";
    EXPECT_TRUE(calls.back().update_blend);
}

TEST_F(GfxPipelineTrackerTest, WithoutAPoolTheRecordHoldsThePipeline)
{
    tracker->pool = nullptr;
    // There is no entry to tell whether a pipeline is new, so update_blend depends on the dirty
    // bit: false for A, true for C, 0x100 and E.
    struct Case {
        uint16_t dirty;
        bool update_blend;
    } cases[] = {{GFX_GROUP_STATE_A, false}, {GFX_GROUP_STATE_C, true}, {0x100, true}, {GFX_GROUP_STATE_E, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dirty);
        uint8_t changed = 0;
        ASSERT_EQ(Prepare(c.dirty, &changed), 0u);
        // The pipeline lives in the record's own storage, so in this mode the next build for the
        // same record uses the same place.
        EXPECT_EQ(record->pipeline, &record->space);
        EXPECT_EQ(calls.back().update_blend, c.update_blend);
        EXPECT_EQ(calls.back().blend, &tracker->blend);
        EXPECT_FALSE(calls.back().with_entry);
    }
}

TEST_F(GfxPipelineTrackerTest, VariantBitFollowsTheGroupRecordAndMissingPartsFail)
{
    uint8_t changed = 0;
    records[2][0] = 1;
    tracker->variant_mask = 0xFF;
    ASSERT_EQ(Prepare(0, &changed), 0u);
    // A nonzero first byte in group record 2 clears bit 1, 0xFF & ~0x02 = 0xFD, and a zero byte
    // sets it again. Both happen although no dirty bit is passed.
    EXPECT_EQ(tracker->variant_mask, 0xFDu);
    records[2][0] = 0;
    ASSERT_EQ(Prepare(0, &changed), 0u);
    EXPECT_EQ(tracker->variant_mask, 0xFFu);

    tracker->dict = nullptr;
    EXPECT_EQ(Prepare(GFX_GROUP_STATE_D, &changed), GFX_STATUS_FAILED) << "a pool without a dictionary";
    // The dictionary is put back so that the second failure can come only from the null callback.
    tracker->dict = &dict;
    tracker->source.create_info = nullptr;
    EXPECT_EQ(Prepare(GFX_GROUP_STATE_D, &changed), GFX_STATUS_FAILED) << "nothing to build from";
    EXPECT_EQ(tracker->dirty, GFX_GROUP_STATE_D);
}

} // namespace
