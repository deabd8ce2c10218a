// Draw-call batches in the render pass's job sorter: 64 draws to a batch,
// the batch's draw-call program, its index scan with the batch's dispatch,
// the storage buffers both are given, and the order in which a batch's
// jobs and its draws' jobs reach the chain.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/submit/vexa_gfx_job_sorter.h"
#include "tests/gfx/gfx_record_fixture.h"

namespace {

using gfx_test::Address;
using gfx_test::Get;
using gfx_test::Ptr;

// Drives the job sorter with small hand-made draws and reads the resulting job memory back. A draw
// first takes its record with gfx_draw_block_alloc, which opens a batch when none is open, and is
// then added with its jobs; the 64th draw or gfx_draw_block_close ends the batch. Closing puts the
// index scan in lists[1] and the draw-call job in lists[2], and gfx_job_sorter_finish links
// everything into the chain. The tests share the sorter, chain and cursor through the fixture, and
// follow addresses stored in jobs as host pointers.
uint32_t Index(const uint8_t *job)
{
    return uint32_t(Get(job, 18, 2));
}
// Reads the 16-bit dependency at byte 20, the index of a job that has to run before this one. The
// first job of a batch is expected to carry 1 here.
uint32_t Dep1(const uint8_t *job)
{
    return uint32_t(Get(job, 20, 2));
}

// Supplies a ready sorter with one empty chain, builders for jobs and draws, and readers for the
// fields the tests compare.
class BlitDrawcallBatchTest : public GfxRecordFixture<GfxTest> {
  protected:
    void SetUp() override
    {
        // The base fixture goes first, since the sorter needs its device and the chain is taken
        // from its cursor.
        GfxRecordFixture<GfxTest>::SetUp();
        sorter.reset(new gfx_job_sorter);
        gfx_job_sorter_init(sorter.get(), device);
        chain = static_cast<gfx_job_chain *>(gfxp_cursor_take_host(&cursor, sizeof(gfx_job_chain)));
        // Clearing has to come before the counter is set, or the 1 would be lost. It also leaves
        // first_job null, which the test of a batch without draws relies on.
        memset(chain, 0, sizeof *chain);
        chain->job_counter = 1;
        // The sorter is only ever handed the list, so the chain must be on it for the sorted jobs
        // to arrive where Chain() reads them.
        gfx_job_chain_append(&list, chain);
    }

    uint8_t *Job(uint32_t kind)
    {
        // Each kind gets the tiler job's size, so one builder serves vertex, compute and tiler
        // jobs alike.
        uint8_t *job = gfx_job_place(&cursor, GFX_JOB_SIZE_TILER, kind);
        memset(job, 0, GFX_JOB_SIZE_TILER);
        // The type byte is written after the clear, which would otherwise wipe it. The next
        // pointer at byte 24 stays null until the job is linked.
        job[16] = gfx_job_type_byte(kind);
        return job;
    }

    // A draw of the given kind with a vertex and a tiler job.
    gfx_draw_jobs Draw(uint32_t kind, bool index_scan)
    {
        gfx_draw_jobs jobs = {};
        // Taking the record may open a new batch, so sorter->block is valid from here on, even
        // before the draw is added.
        jobs.record = gfx_draw_block_alloc(sorter.get(), &cursor, kind);
        jobs.index_scan = index_scan ? 1 : 0;
        jobs.leading = Job(GFX_JOB_VERTEX);
        jobs.final = Job(GFX_JOB_TILER);
        return jobs;
    }

    void Add(const gfx_draw_jobs &jobs) { gfx_job_sorter_add_draw(sorter.get(), &list, &memory, &jobs, false); }

    std::vector<uint8_t *> Chain() const
    {
        // Follows the next pointer at byte 24 of each job until it is null, giving the jobs in
        // chain order.
        std::vector<uint8_t *> jobs;
        for (uint8_t *j = chain->first_job; j != nullptr; j = Ptr(Get(j, 24, 8)))
            jobs.push_back(j);
        return jobs;
    }

    // The invocation words a job of this local size and dispatch carries.
    void ExpectDispatch(const uint8_t *job, const uint32_t local[3], const uint32_t groups[3]) const
    {
        // Encodes the expected dispatch into a scratch job header at the offsets a real job uses,
        // so the packing rules are not repeated here. A failed assertion leaves only this helper,
        // not the calling test.
        alignas(64) uint8_t want[64] = {};
        ASSERT_TRUE(gfx_job_encode_invocation(want, local, groups, true));
        EXPECT_EQ(Get(job, 32, 8), Get(want, 32, 8));
        // Only the top 6 bits of this word are compared; the lower 26 are left out of the check.
        EXPECT_EQ(Get(job, 40, 4) >> 26, Get(want, 40, 4) >> 26) << "task split";
    }

    // The descriptor begins 64 bytes into the job and points to the renderer state from byte 56.
    // Comparing the state's first 8 bytes identifies the program by content rather than by
    // address.
    uint64_t RenderState(const uint8_t *job) const { return Get(Ptr(Get(job, 64 + 56, 8)), 0, 8); }

    std::unique_ptr<gfx_job_sorter> sorter;
    gfx_job_chain *chain = nullptr;
};

TEST_F(BlitDrawcallBatchTest, TheSixtyFourthDrawRecordsTheBatchWithOrWithoutARange)
{
    EXPECT_EQ(sorter->d2, 1u) << "one by default";
    for (uint32_t i = 0; i < 64; i++) {
        // Checked before each draw is added, so after 63 draws nothing may be recorded yet; only
        // the add at i == 63 closes the batch.
        ASSERT_EQ(sorter->lists[2].count, 0u) << "recorded early at draw " << i;
        // Draws with a known range count as much as the others.
        Add(Draw(GFX_DRAW_KIND_DRAW, i == 10));
    }
    EXPECT_EQ(sorter->block, nullptr);
    EXPECT_EQ(sorter->lists[2].count, 1u) << "the draw-call job";
    EXPECT_EQ(sorter->lists[1].count, 1u) << "one draw needed a scan";
    ASSERT_NE(list.draw_blocks, nullptr);
    EXPECT_EQ(list.draw_blocks->draw_count, 64u);
    EXPECT_EQ(list.draw_blocks->scan_count, 1u);

    // Taking a record is enough to open the next batch, and the first draw gets the record at the
    // very start of it.
    gfx_draw_jobs next = Draw(GFX_DRAW_KIND_DRAW, false);
    ASSERT_NE(sorter->block, nullptr) << "the 65th draw opens a batch";
    EXPECT_NE(sorter->block, list.draw_blocks);
    EXPECT_EQ(next.record, sorter->block->records);
}

TEST_F(BlitDrawcallBatchTest, TheBatchProgramFollowsItsDraws)
{
    struct Case {
        std::vector<uint32_t> kinds;
        // Second dimension of the dispatch; any value above 1 rules out the plain program.
        uint32_t d2;
        uint32_t variant; // 0: plain, 1: indirect, 2: emulation
    };
    // One draw decides for the whole batch. Bit 8 in any kind selects emulation, as in 9 = 8 + 1
    // or 13 = 8 + 4 + 1, whatever else is set. Failing that, bit 4, bit 16 or a d2 above 1 selects
    // the indirect program, so 5 and 21 = 16 + 4 + 1 both give variant 1. The bits gather over the
    // draws, so position within the batch does not matter.
    const Case cases[] = {
        {{1, 1, 1}, 1, 0}, {{1, 5, 1}, 1, 1}, {{1, 1, 21}, 1, 1}, {{1, 1 | 0x10}, 1, 1},
        {{1, 1, 1}, 2, 1}, {{1, 9, 1}, 1, 2}, {{5, 13}, 1, 2},    {{29}, 3, 2},
    };
    for (const Case &c : cases) {
        sorter->d2 = c.d2;
        for (uint32_t kind : c.kinds)
            Add(Draw(kind, false));
        // These batches are far short of 64 draws and have to be closed by hand. The sorter is
        // reused, so the newest job is the last one in the list.
        gfx_draw_block_close(sorter.get(), &list, &memory);
        const uint8_t *job = sorter->lists[2].last;
        ASSERT_NE(job, nullptr);
        const gfx_compute_program &want = sorter->scan_programs[c.variant];
        ASSERT_NE(want.renderer_state, nullptr);
        EXPECT_EQ(RenderState(job), Get(want.renderer_state, 0, 8)) << "variant " << c.variant << " d2 " << c.d2;
        // One group per draw in x and d2 in y: three draws with d2 at 2 dispatch 3 x 2 x 1.
        const uint32_t groups[3] = {uint32_t(c.kinds.size()), c.d2, 1};
        ExpectDispatch(job, want.local_size, groups);
        EXPECT_EQ(sorter->lists[1].count, 0u) << "no draw needed a scan";
    }
}

TEST_F(BlitDrawcallBatchTest, TheIndexScanRunsFirstWithTheBatchDispatch)
{
    // The index scan's program sits directly after the draw-call variants in the same array.
    const gfx_compute_program &scan = sorter->scan_programs[GFX_SCAN_VARIANTS];
    ASSERT_NE(scan.renderer_state, nullptr);
    EXPECT_EQ(scan.local_size[0], GFX_INDEX_SCAN_WORKGROUP);
    EXPECT_EQ(scan.local_size[1], 1u);
    EXPECT_EQ(scan.local_size[2], 1u);

    sorter->d2 = 2;
    Add(Draw(GFX_DRAW_KIND_DRAW, true));
    Add(Draw(GFX_DRAW_KIND_DRAW, false));
    Add(Draw(GFX_DRAW_KIND_DRAW, true));
    // Kept before finishing, because closing the batch resets sorter->block while the block's id
    // is still needed below.
    gfx_draw_block *block = sorter->block;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->scan_count, 2u);
    gfx_job_sorter_finish(sorter.get(), &list, &memory);

    std::vector<uint8_t *> jobs = Chain();
    ASSERT_GE(jobs.size(), 3u);
    const uint8_t *index_scan = jobs[0], *drawcalls = jobs[1];
    EXPECT_EQ(RenderState(index_scan), Get(scan.renderer_state, 0, 8));
    // The scan covers all three draws even though only two asked for it, because it shares the
    // batch's dispatch.
    const uint32_t groups[3] = {3, 2, 1};
    ExpectDispatch(index_scan, scan.local_size, groups);
    // Variant 1 is used although the draws are plain, since d2 is 2.
    ExpectDispatch(drawcalls, sorter->scan_programs[1].local_size, groups);
    EXPECT_EQ(Index(drawcalls), block->id);
    EXPECT_EQ(Dep1(drawcalls), Index(index_scan)) << "the draw-call job reads the ranges the scan wrote";
    EXPECT_EQ(Dep1(index_scan), 1u);
}

TEST_F(BlitDrawcallBatchTest, ABatchWithoutDrawsRecordsNoJobs)
{
    // A record was taken but its draw never added.
    ASSERT_NE(gfx_draw_block_alloc(sorter.get(), &cursor, GFX_DRAW_KIND_DRAW), nullptr);
    gfx_draw_block_close(sorter.get(), &list, &memory);
    EXPECT_EQ(sorter->lists[1].count, 0u);
    EXPECT_EQ(sorter->lists[2].count, 0u);
    // With no draws there is nothing to order, so ending the pass must leave the chain empty as
    // well.
    gfx_job_sorter_end_pass(sorter.get(), &list, &memory);
    EXPECT_EQ(chain->first_job, nullptr) << "not even the null job";
}

TEST_F(BlitDrawcallBatchTest, KnownRangesRecordNoIndexScan)
{
    for (uint32_t i = 0; i < 5; i++)
        Add(Draw(GFX_DRAW_KIND_DRAW, false));
    gfx_job_sorter_finish(sorter.get(), &list, &memory);
    std::vector<uint8_t *> jobs = Chain();
    // Five draws with a vertex and a tiler job each make 10, plus the draw-call job and the null
    // job: 12 in total.
    ASSERT_EQ(jobs.size(), 1u + 1u + 10u) << "draw-call job, null job, five draws";
    EXPECT_EQ(RenderState(jobs[0]), Get(sorter->scan_programs[0].renderer_state, 0, 8));
    // With no scan ahead of it, the draw-call job takes the dependency value the scan would have
    // had.
    EXPECT_EQ(Dep1(jobs[0]), 1u);
}

TEST_F(BlitDrawcallBatchTest, BindingsOfTheDrawCallJobAndTheScan)
{
    sorter->jit_region = 0x7f0000001000ull;
    Add(Draw(GFX_DRAW_KIND_DRAW, true));
    const gfx_draw_block *block = sorter->block;
    ASSERT_NE(block, nullptr);
    uint64_t addresses[2];
    uint32_t sizes[2];
    gfx_draw_block_bindings(sorter.get(), block, false, addresses, sizes);
    EXPECT_EQ(addresses[0], 0x7f0000001000ull);
    EXPECT_EQ(sizes[0], 32u);
    EXPECT_EQ(addresses[1], Address(block->records));
    // The whole batch is bound although it holds a single draw: 10240 bytes come to 160 for each
    // of 64 draws.
    EXPECT_EQ(sizes[1], 10240u);
    gfx_draw_block_bindings(sorter.get(), block, true, addresses, sizes);
    EXPECT_EQ(addresses[0], 0u) << "the scan has only the descriptions";
    EXPECT_EQ(sizes[0], 0u);
    EXPECT_EQ(addresses[1], Address(block->records));
    EXPECT_EQ(sizes[1], 10240u);

    // Without a region nothing is claimed at binding 0.
    sorter->jit_region = 0;
    // The size of 0 is what leaves binding 0 unclaimed; its address is not checked here.
    gfx_draw_block_bindings(sorter.get(), block, false, addresses, sizes);
    EXPECT_EQ(sizes[0], 0u);

    uint32_t groups[3];
    sorter->d2 = 0;
    gfx_draw_block_groups(sorter.get(), block, groups);
    EXPECT_EQ(groups[0], 1u);
    EXPECT_EQ(groups[1], 1u) << "a zero dimension is dispatched as one";
    EXPECT_EQ(groups[2], 1u);
}

TEST_F(BlitDrawcallBatchTest, EachDrawCallJobIsGivenTheRegionAndItsBatchsPilotArea)
{
    sorter->jit_region = 0x7f0000002000ull;
    std::vector<const gfx_draw_block *> blocks;
    for (uint32_t b = 0; b < 2; b++) {
        // Only the second batch needs a scan, so the single scan job must refer to blocks[1].
        Add(Draw(GFX_DRAW_KIND_DRAW, b == 1));
        // Has to be read between adding and closing, since closing sets sorter->block back to
        // null.
        blocks.push_back(sorter->block);
        gfx_draw_block_close(sorter.get(), &list, &memory);
    }
    ASSERT_NE(blocks[0]->gpu_area, blocks[1]->gpu_area);
    // Draw-call jobs, then the one index scan.
    std::vector<const uint8_t *> jobs;
    for (const uint8_t *j = sorter->lists[2].first; j != nullptr; j = Ptr(Get(j, 24, 8)))
        jobs.push_back(j);
    ASSERT_EQ(jobs.size(), 2u);
    ASSERT_NE(sorter->lists[1].first, nullptr);
    jobs.push_back(sorter->lists[1].first);
    for (uint32_t i = 0; i < jobs.size(); i++) {
        // Jobs 0 and 1 are the draw-call jobs of the two batches, and the scan was appended behind
        // them.
        const bool scan = i == 2;
        const uint8_t *ubos = Ptr(Get(jobs[i] + 64, 24, 8));
        ASSERT_NE(ubos, nullptr);
        // Each table entry keeps the address divided by 16 above its low 12 bits. An entry with
        // 0x123 in the upper part leads to 0x1230. The buffer it points to lists the bindings as
        // consecutive 8-byte addresses.
        const uint8_t *buffers = Ptr((Get(ubos, 0, 8) >> 12) << 4);
        EXPECT_EQ(Get(buffers, 0, 8), scan ? 0u : 0x7f0000002000ull) << "binding 0 of job " << i;
        EXPECT_EQ(Get(buffers, 8, 8), Address(blocks[scan ? 1 : i]->records)) << "binding 1 of job " << i;
        if (scan)
            continue;
        // Byte 80 is entry 10 of the table at 8 bytes each; its buffer starts with the batch's
        // pilot area address.
        const uint8_t *uniforms = Ptr((Get(ubos, 80, 8) >> 12) << 4);
        ASSERT_NE(uniforms, nullptr);
        EXPECT_EQ(Get(uniforms, 0, 8), Address(blocks[i]->gpu_area)) << "pilot_pc_pointer of batch " << i;
        EXPECT_EQ(gfx_draw_block_pilot_pointer(blocks[i]), Address(blocks[i]->gpu_area));
    }
}

TEST_F(BlitDrawcallBatchTest, AnEmulatedDrawKeepsItsChainDescriptionsUnmarked)
{
    // All 8 bytes of both addresses are compared later, so a single flag bit set inside either one
    // makes the test fail.
    const uint64_t tess = 0x7f0000004000ull, geom = 0x6f0000004100ull;
    for (const bool emulated : {false, true}) {
        gfx_draw_jobs jobs = Draw(GFX_DRAW_KIND_DRAW | (emulated ? GFX_DRAW_KIND_EMULATED : 0u), false);
        // The vertex job notes its descriptor; an emulated draw's
        // description then takes the words for its chains.
        gfx_draw_block_set_data(sorter.get(), gpu, 48, 7);
        // The copies come after gfx_draw_block_set_data so that the chain addresses are the last
        // thing written before the draw is added.
        if (emulated) {
            memcpy(jobs.record + offsetof(drawcall_description, tess_address), &tess, 8);
            memcpy(jobs.record + offsetof(drawcall_description, geom_address), &geom, 8);
        }
        // Must be set before Add, which receives the draw's jobs and has to leave an emulated
        // record's chain addresses alone.
        jobs.emulated = emulated ? 1 : 0;
        Add(jobs);
        if (emulated) {
            EXPECT_EQ(Get(jobs.record, offsetof(drawcall_description, tess_address), 8), tess);
            EXPECT_EQ(Get(jobs.record, offsetof(drawcall_description, geom_address), 8), geom)
                << "the geometry description's address stays whole";
        } else {
            EXPECT_EQ(jobs.record[GFX_DRAW_RECORD_FLAGS] & GFX_DRAW_RECORD_HAS_DATA, GFX_DRAW_RECORD_HAS_DATA);
        }
    }
}

TEST_F(BlitDrawcallBatchTest, ABatchEmitsItsDrawsJobsByIncreasingPosition)
{
    std::map<const uint8_t *, uint32_t> position;
    // Remembers the position each job is meant to take, keyed by its address, so the order can be
    // checked after sorting.
    auto job = [&](uint32_t kind, uint32_t pos) {
        uint8_t *j = Job(kind);
        position[j] = pos;
        return j;
    };
    std::vector<gfx_draw_jobs> draws;
    for (uint32_t d = 0; d < 3; d++) {
        gfx_draw_jobs jobs = {};
        jobs.record = gfx_draw_block_alloc(sorter.get(), &cursor, GFX_DRAW_KIND_DRAW | GFX_DRAW_KIND_EMULATED);
        jobs.index_scan = 1;
        jobs.leading = job(GFX_JOB_VERTEX, GFX_JOB_POSITION_VERTEX);
        jobs.single = job(GFX_JOB_COMPUTE, GFX_JOB_POSITION_ADJACENCY);
        for (uint32_t k = 0; k < GFX_SORTER_SEQUENCE; k++)
            jobs.sequence[k] = job(GFX_JOB_COMPUTE, GFX_JOB_POSITION_TESS_CONTROL + k);
        jobs.sequence_count = GFX_SORTER_SEQUENCE;
        jobs.second_single = job(GFX_JOB_COMPUTE, GFX_JOB_POSITION_GEOM_REORDER);
        for (uint32_t k = 0; k < GFX_SORTER_TRAILING; k++)
            jobs.trailing[k] = job(GFX_JOB_COMPUTE, GFX_JOB_POSITION_GEOM_COUNT + k);
        jobs.trailing_count = GFX_SORTER_TRAILING;
        jobs.pair[0] = job(GFX_JOB_COMPUTE, GFX_JOB_POSITION_XFB);
        jobs.pair[1] = job(GFX_JOB_COMPUTE, GFX_JOB_POSITION_XFB);
        jobs.second_pair[0] = job(GFX_JOB_COMPUTE, GFX_JOB_POSITION_PG_PREPARE);
        jobs.second_pair[1] = job(GFX_JOB_COMPUTE, GFX_JOB_POSITION_PG_COUNT);
        jobs.final = job(GFX_JOB_TILER, GFX_JOB_POSITION_TILER);
        Add(jobs);
        draws.push_back(jobs);
    }
    // The transform-feedback prepare job waits for the geometry chain's
    // last job.
    EXPECT_EQ(Dep1(draws[0].pair[0]), Index(draws[0].trailing[GFX_SORTER_TRAILING - 1]));

    gfx_job_sorter_finish(sorter.get(), &list, &memory);
    std::vector<uint8_t *> jobs = Chain();
    // The map has one entry for each job the three draws made; the three extra jobs belong to the
    // batch and the pass.
    ASSERT_EQ(jobs.size(), position.size() + 3u) << "the draws' jobs, the scan, the draw-call job, the null job";
    EXPECT_EQ(Get(jobs[0], 20, 2), 1u);
    EXPECT_EQ(RenderState(jobs[0]), Get(sorter->scan_programs[GFX_SCAN_VARIANTS].renderer_state, 0, 8))
        << "position 1: the index scan";
    EXPECT_EQ(RenderState(jobs[1]), Get(sorter->scan_programs[2].renderer_state, 0, 8))
        << "position 2: the emulation draw-call job";
    EXPECT_EQ(Index(jobs[2]), GFX_NULL_JOB_INDEX);
    uint32_t last = GFX_JOB_POSITION_VERTEX;
    for (size_t i = 3; i < jobs.size(); i++) {
        // Has to hold before the lookup below, because operator[] would quietly insert position 0
        // for an unknown job.
        ASSERT_EQ(position.count(jobs[i]), 1u) << i;
        const uint32_t p = position[jobs[i]];
        // Equal positions are allowed, since all three draws share them and both capture jobs of a
        // draw sit at GFX_JOB_POSITION_XFB. Jobs are therefore grouped by position across the
        // batch and not draw by draw: the three vertex jobs come before any later stage.
        EXPECT_GE(p, last) << "job " << i;
        last = p;
    }
    // Ending at the tiler position shows that the walk reached the last stage.
    EXPECT_EQ(last, uint32_t(GFX_JOB_POSITION_TILER));
}

} // namespace
