// The render-pass job sorter: identifiers and dependencies of a draw's
// jobs, draw blocks and their scan jobs, the order of the chain at the end
// of a pass with its null job and interleaving, range resets on
// resubmission, and preload fragment jobs.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gfx/submit/vexa_gfx_job_sorter.h"
#include "tests/gfx/gfx_record_fixture.h"

namespace {

using gfx_test::Address;
using gfx_test::Get;
using gfx_test::Ptr;

// The identifier is the 16-bit field at byte 18 of the job header, followed by the two
// dependencies at bytes 20 and 22. The tests read a dependency of 0 as "waits for nothing".
uint32_t Index(const uint8_t *job)
{
    return uint32_t(Get(job, 18, 2));
}
uint32_t Dep1(const uint8_t *job)
{
    return uint32_t(Get(job, 20, 2));
}
uint32_t Dep2(const uint8_t *job)
{
    return uint32_t(Get(job, 22, 2));
}

// Gives the tests a new sorter and an empty chain at the end of `list`. The device, cursor, list
// and memory are inherited, so the base SetUp has to run before the sorter is initialised or
// anything is taken from the cursor.
class GfxJobSorterTest : public GfxRecordFixture<GfxTest> {
  protected:
    void SetUp() override
    {
        GfxRecordFixture<GfxTest>::SetUp();
        sorter.reset(new gfx_job_sorter);
        gfx_job_sorter_init(sorter.get(), device);
        chain = static_cast<gfx_job_chain *>(gfxp_cursor_take_host(&cursor, sizeof(gfx_job_chain)));
        // Cleared so that the chain starts with null job pointers, which is what Chain() stops on.
        // The counter start of 1 matters too: the tests expect the literal identifiers 2 for a
        // tiler job, 3 for the null job and 4 and 5 for a capture pair.
        memset(chain, 0, sizeof *chain);
        chain->job_counter = 1;
        gfx_job_chain_append(&list, chain);
    }

    uint8_t *Job(uint32_t kind)
    {
        uint8_t *job = gfx_job_place(&cursor, GFX_JOB_SIZE_TILER, kind);
        // With the header zeroed, a dependency or gate bit that a test expects to be 0 is one the
        // sorter left alone. The kind goes into byte 16, and jobs of all kinds are given the tiler
        // job's size here.
        memset(job, 0, GFX_JOB_SIZE_TILER);
        job[16] = gfx_job_type_byte(kind);
        return job;
    }

    // A draw with a leading vertex job and a final tiler job; its record
    // in the current block when its range is unknown.
    gfx_draw_jobs Draw(bool unknown_range, uint32_t flags = 0)
    {
        // Members not set here stay null or zero, so a test can fill in more jobs before it calls
        // Add. The record has to be allocated before Add, because adding the 64th draw of a block
        // closes that block.
        gfx_draw_jobs jobs = {};
        if (unknown_range)
            jobs.record = gfx_draw_block_alloc(sorter.get(), &cursor, flags);
        jobs.leading = Job(GFX_JOB_VERTEX);
        jobs.final = Job(GFX_JOB_TILER);
        return jobs;
    }

    void Add(const gfx_draw_jobs &jobs, bool indirect = false)
    {
        gfx_job_sorter_add_draw(sorter.get(), &list, &memory, &jobs, indirect);
    }

    // Follows the 64-bit next pointer at byte 24 from the first job to null. The result is the
    // order in the chain, which usually differs from the order in which the draws were added.
    std::vector<uint8_t *> Chain() const
    {
        std::vector<uint8_t *> jobs;
        for (uint8_t *j = chain->first_job; j != nullptr; j = Ptr(Get(j, 24, 8)))
            jobs.push_back(j);
        return jobs;
    }

    // Block identifiers run from 0x2000 to 0x3fff and wrap within that range: 0x3fff gives (0x1fff
    // + 1) & 0x1fff = 0, so the next one is 0x2000 again.
    uint16_t NextBlockId(uint16_t id) const { return uint16_t(((id - 0x2000u + 1u) & 0x1fffu) + 0x2000u); }

    std::unique_ptr<gfx_job_sorter> sorter;
    gfx_job_chain *chain = nullptr;
};

TEST_F(GfxJobSorterTest, IdentifiersStartFromTheSorterAddress)
{
    // Both counters are seeded from the sorter's own address divided by 8, so the values change
    // from run to run and the tests have to compute them. An identifier is taken after the counter
    // is advanced, hence seed + 1. With the base of 0x4000 job identifiers cover 0x4000 to 0x7fff,
    // clear of the block range and of the small numbers counted by the chain.
    uint64_t seed = Address(sorter.get()) >> 3;
    EXPECT_EQ(sorter->job_counter, seed & 0x3fff);
    EXPECT_EQ(sorter->block_counter, seed & 0x1fff);
    uint32_t want = uint32_t(((seed + 1) & 0x3fff) + 0x4000);
    EXPECT_EQ(gfxp_job_sorter_next_id(sorter.get()), want);
}

TEST_F(GfxJobSorterTest, AnUnknownRangeDrawIsScannedAheadOfItsJobs)
{
    gfx_draw_jobs draw = Draw(true);
    gfx_draw_block *block = sorter->block;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(draw.record, block->records);
    // A new record holds an empty range, minimum at the top and maximum at 0, so that any index
    // compared against it replaces both ends.
    EXPECT_EQ(Get(draw.record, GFX_DRAW_RECORD_MIN_INDEX, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Get(draw.record, GFX_DRAW_RECORD_MAX_INDEX, 4), 0u);
    Add(draw);
    EXPECT_EQ(block->draw_count, 1u);
    // Finishing closes the block that is still open, which creates its scan job, and then links
    // the lists into the chain. The scan has to come first because it supplies the index range
    // that the draw's own jobs depend on.
    gfx_job_sorter_finish(sorter.get(), &list, &memory);

    std::vector<uint8_t *> jobs = Chain();
    ASSERT_EQ(jobs.size(), 4u);
    const uint8_t *scan = jobs[0], *null_job = jobs[1];
    EXPECT_EQ(scan[16], 9u) << "a compute job";
    // The scan job uses the block's identifier as its own, so a job that names block->id as a
    // dependency waits for the scan.
    EXPECT_EQ(Index(scan), block->id);
    EXPECT_EQ(Dep1(scan), 1u);
    EXPECT_EQ(Dep2(scan), block->id);
    EXPECT_EQ(null_job[16], 2u);
    EXPECT_EQ(null_job[17] & 1u, 1u);
    EXPECT_EQ(Index(null_job), 3u);
    EXPECT_EQ(Dep1(null_job), block->id) << "the draws wait for the scan";
    EXPECT_EQ(jobs[2], draw.leading);
    EXPECT_EQ(jobs[3], draw.final);
    EXPECT_EQ(Index(draw.final), 2u);
    EXPECT_EQ(Dep1(draw.final), Index(draw.leading));
    EXPECT_EQ(Dep2(draw.final), 2u) << "the first tiler job changes the type";
    // The closed block moves from the sorter to the list, where later submissions can find it to
    // reset its ranges.
    EXPECT_EQ(list.draw_blocks, block);
    EXPECT_EQ(sorter->block, nullptr);
    EXPECT_EQ(sorter->null_job, nullptr) << "made again by the next pass";
}

TEST_F(GfxJobSorterTest, TheSixtyFifthDrawOpensABlockWithTheNextIdentifier)
{
    uint16_t first_id = 0;
    // These draws carry only a record and no jobs, since just the filling of the block matters.
    // Odd draws are added as indirect, which makes 32 of the 64.
    for (uint32_t i = 0; i < 64; i++) {
        gfx_draw_jobs draw = {};
        draw.record = gfx_draw_block_alloc(sorter.get(), &cursor, 0);
        if (i == 0)
            first_id = sorter->block->id;
        EXPECT_EQ(draw.record, sorter->block->records + i * GFX_DRAW_RECORD_SIZE);
        Add(draw, i % 2 == 1);
        // The open block is checked only up to the 63rd draw, because the Add of the 64th closes
        // it and leaves the pointer null.
        if (i < 63) {
            ASSERT_NE(sorter->block, nullptr);
        }
    }
    EXPECT_EQ(sorter->block, nullptr) << "the 64th draw closed the block";
    // List 2 collects the scan jobs, one for each closed block.
    EXPECT_EQ(sorter->lists[2].count, 1u);
    ASSERT_NE(list.draw_blocks, nullptr);
    EXPECT_EQ(list.draw_blocks->indirect_count, 32u);
    // A new block is opened by the next allocation, not by the Add that closed the full one, and
    // its records start again at the front.
    uint8_t *record = gfx_draw_block_alloc(sorter.get(), &cursor, 0);
    ASSERT_NE(sorter->block, nullptr);
    EXPECT_EQ(record, sorter->block->records);
    EXPECT_EQ(sorter->block->id, NextBlockId(first_id));
}

TEST_F(GfxJobSorterTest, ScanProgramsFollowTheBlockFlags)
{
    struct Case {
        uint32_t flags;
        uint8_t state;
        uint32_t variant; // 0: program 51, 1: 52, 2: 53
    };
    // The program depends on the sorter's state as well as on the flags: flags 0 give variant 0 in
    // the first state but variant 1 in the compute state. 0x0C contains the bit 0x04, yet chooses
    // variant 2 instead of 1, so a test for 0x04 alone cannot decide.
    const Case cases[] = {
        {0x00, GFX_SORTER_STATE_FIRST, 0}, {0x04, GFX_SORTER_STATE_FIRST, 1},   {0x10, GFX_SORTER_STATE_FIRST, 1},
        {0x20, GFX_SORTER_STATE_FIRST, 1}, {0x00, GFX_SORTER_STATE_COMPUTE, 1}, {0x0C, GFX_SORTER_STATE_FIRST, 2},
    };
    for (const Case &c : cases) {
        sorter->state = c.state;
        gfx_draw_jobs draw = Draw(true, c.flags);
        Add(draw);
        // Closed by hand so that the case's scan job is filed at once. The pass is not ended
        // between cases, so the list keeps growing and the job of this case is its last.
        gfx_draw_block_close(sorter.get(), &list, &memory);
        const uint8_t *scan = sorter->lists[2].last;
        ASSERT_NE(scan, nullptr);
        // The scan job holds the address of its renderer state at byte 64 + 56 = 120. The first 8
        // bytes of the states are compared instead of their addresses, so a copy of the program's
        // state passes too.
        const uint8_t *rs = Ptr(Get(scan, 64 + 56, 8));
        const gfx_compute_program &want = sorter->scan_programs[c.variant];
        ASSERT_NE(want.renderer_state, nullptr);
        EXPECT_EQ(Get(rs, 0, 8), Get(want.renderer_state, 0, 8)) << "flags " << c.flags << " variant " << c.variant;
    }
}

TEST_F(GfxJobSorterTest, LeadingAndFinalJobsAlone_Interleave)
{
    std::vector<gfx_draw_jobs> draws;
    for (uint32_t i = 0; i < 12; i++) {
        draws.push_back(Draw(false));
        Add(draws.back());
    }
    gfx_job_sorter_finish(sorter.get(), &list, &memory);
    EXPECT_EQ(sorter->interleave, 1u);
    std::vector<uint8_t *> want;
    // Eight leading jobs go ahead, then final and leading jobs alternate until the leading jobs
    // run out. With 12 draws the chain is leading 0 to 7, final 0, leading 8, final 1, leading 9,
    // final 2, leading 10, final 3, leading 11, then final 4 to 11.
    for (uint32_t i = 0; i < 8; i++)
        want.push_back(draws[i].leading);
    for (uint32_t i = 0; i < 12; i++) {
        want.push_back(draws[i].final);
        if (i + 8 < 12)
            want.push_back(draws[i + 8].leading);
    }
    EXPECT_EQ(Chain(), want);
    EXPECT_EQ(chain->last_job, draws[11].final);
    // Only the first final job changed the type.
    EXPECT_EQ(Dep2(draws[0].final), 2u);
    EXPECT_EQ(Dep2(draws[1].final), 0u);
}

TEST_F(GfxJobSorterTest, ASequenceJobKeepsTheListOrder)
{
    gfx_draw_jobs a = Draw(false);
    // A single job outside the leading and final lists is enough to turn interleaving off. The
    // lists are then linked whole, one after another, so both leading jobs precede the sequence
    // job and both final jobs follow it.
    a.sequence[0] = Job(GFX_JOB_COMPUTE);
    a.sequence_count = 1;
    Add(a);
    gfx_draw_jobs b = Draw(false);
    Add(b);
    gfx_job_sorter_finish(sorter.get(), &list, &memory);
    EXPECT_EQ(sorter->interleave, 0u);
    std::vector<uint8_t *> want = {a.leading, b.leading, a.sequence[0], a.final, b.final};
    EXPECT_EQ(Chain(), want);
}

TEST_F(GfxJobSorterTest, DrawJobsTakeIdentifiersAndDependenciesByPosition)
{
    gfx_draw_jobs d = Draw(false);
    d.single = Job(GFX_JOB_COMPUTE);
    for (uint32_t k = 0; k < GFX_SORTER_SEQUENCE; k++)
        d.sequence[k] = Job(GFX_JOB_COMPUTE);
    d.sequence_count = GFX_SORTER_SEQUENCE;
    d.second_single = Job(GFX_JOB_COMPUTE);
    d.trailing[0] = Job(GFX_JOB_COMPUTE);
    d.trailing_count = 1;
    d.pair[0] = Job(GFX_JOB_VERTEX);
    d.pair[1] = Job(GFX_JOB_VERTEX);
    d.second_pair[0] = Job(GFX_JOB_COMPUTE);
    d.second_pair[1] = Job(GFX_JOB_COMPUTE);
    // The counter is seeded at random and wraps within its 14 bits.
    const uint32_t counter = sorter->job_counter;
    // Identifier k of this draw, counted from the counter's value before Add. The lambda wraps
    // like the sorter does: a counter of 0x3fff gives id(1) = 0x4000.
    auto id = [counter](uint32_t k) { return ((counter + k) & 0x3fffu) + 0x4000u; };
    Add(d);

    EXPECT_EQ(Index(d.leading), id(1));
    EXPECT_EQ(Dep1(d.leading), 0u);
    EXPECT_EQ(Index(d.single), id(2));
    EXPECT_EQ(Dep1(d.single), id(1));
    EXPECT_EQ(sorter->lists[15].first, d.single);
    // Sequence: lists 4 to 14; lists 11 to 13 wait two places back, list 13
    // shares the identifier before it.
    const uint32_t ids[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 12};
    // At k = 7, list 11, the job has identifier 10 and waits for 8, the job at k = 5. Lists 12 and
    // 13 share identifier 11, so the last job's single dependency on 11 covers both of them.
    const uint32_t deps[] = {2, 3, 4, 5, 6, 7, 8, 8, 9, 10, 11};
    for (uint32_t k = 0; k < GFX_SORTER_SEQUENCE; k++) {
        EXPECT_EQ(sorter->lists[4 + k].first, d.sequence[k]) << k;
        EXPECT_EQ(Index(d.sequence[k]), id(ids[k])) << "sequence job " << k;
        EXPECT_EQ(Dep1(d.sequence[k]), id(deps[k])) << "sequence job " << k;
    }
    EXPECT_EQ(Index(d.second_single), id(13));
    EXPECT_EQ(sorter->lists[16].first, d.second_single);
    EXPECT_EQ(sorter->lists[22].first, d.trailing[0]) << "a trailing sequence of one";
    EXPECT_EQ(Index(d.trailing[0]), id(14));
    // The capture pair is numbered by the chain's counter, not the sorter's: 2 belongs to the
    // tiler job and 3 to the null job, so 4 and 5 are next.
    EXPECT_EQ(Index(d.pair[0]), 4u);
    EXPECT_EQ(Dep2(d.pair[0]), 5u);
    EXPECT_EQ(d.pair[0][17] & 8u, 8u);
    EXPECT_EQ(Index(d.pair[1]), 5u);
    EXPECT_EQ(Dep1(d.pair[1]), 4u);
    EXPECT_EQ(sorter->lists[23].count, 2u);
    EXPECT_EQ(Index(d.second_pair[0]), id(15));
    EXPECT_EQ(Index(d.second_pair[1]), id(16));
    EXPECT_EQ(Dep1(d.second_pair[1]), id(15));
    EXPECT_EQ(sorter->lists[25].first, d.second_pair[1]);
    EXPECT_EQ(Dep1(d.pair[0]), id(14)) << "the capture waits for the chains";
    EXPECT_EQ(Dep1(d.second_pair[0]), id(14));
    EXPECT_EQ(Index(d.final), 2u);
    EXPECT_EQ(Dep1(d.final), id(14)) << "the tiler job waits for the chains, not the capture or query";

    // A final job alone after a type change depends on job 1.
    gfx_draw_jobs alone = {};
    // There is no leading or chained job to wait for here, so the first dependency falls back to
    // 1. The change from a tiler to an index-driven job sets the second one.
    alone.final = Job(GFX_JOB_INDEX_DRIVEN);
    Add(alone);
    EXPECT_EQ(Dep1(alone.final), 1u);
    EXPECT_EQ(Dep2(alone.final), 2u);

    // Small lists 9, 15, 16 and 21 start with a gate at the end of the pass.
    gfx_job_sorter_finish(sorter.get(), &list, &memory);
    // A gate is bits 0 and 3 of byte 17 on a list's first job. Lists 8 and 9 both hold one job
    // here, so the list number decides as well as the length.
    EXPECT_EQ(d.sequence[5][17] & 9u, 9u) << "list 9";
    EXPECT_EQ(d.single[17] & 9u, 9u);
    EXPECT_EQ(d.second_single[17] & 9u, 9u);
    EXPECT_EQ(d.sequence[4][17] & 9u, 0u) << "list 8";
}

TEST_F(GfxJobSorterTest, TheNullJobWaitsForTheScansWhenTheDrawsDoNotPairUp)
{
    struct Case {
        uint32_t blocks;
        uint32_t extra_main; // jobs filed with gfx_job_sorter_add
        uint32_t gate;
        bool first_dependency;
        bool last_dependency;
    };
    // A job has two dependency slots, so the null job can name at most two scans. With one block
    // it names that scan alone, with two it names the first and the last, and with three it takes
    // both gate bits (1 | 8 = 9) and names none. In the first case no extra job is filed and one
    // dependency is enough.
    const Case cases[] = {
        {1, 0, 0, true, false}, // every draw pairs its leading job
        {3, 1, 9, false, false},
        {2, 1, 0, true, true},
        {1, 1, 0, true, false},
    };
    for (const Case &c : cases) {
        for (uint32_t b = 0; b < c.blocks; b++) {
            Add(Draw(true));
            gfx_draw_block_close(sorter.get(), &list, &memory);
        }
        for (uint32_t i = 0; i < c.extra_main; i++)
            gfx_job_sorter_add(sorter.get(), Job(GFX_JOB_COMPUTE));
        // Picked up before the pass is ended, while the sorter still holds them.
        uint8_t *first = sorter->lists[2].first, *last = sorter->lists[2].last;
        uint8_t *null_job = sorter->null_job;
        ASSERT_NE(null_job, nullptr);
        gfx_job_sorter_end_pass(sorter.get(), &list, &memory);
        EXPECT_EQ(null_job[17] & 9u, c.gate | 1u) << c.blocks << " blocks";
        EXPECT_EQ(Dep1(null_job), c.first_dependency ? Index(first) : 0u) << c.blocks << " blocks";
        EXPECT_EQ(Dep2(null_job), c.last_dependency ? Index(last) : 0u) << c.blocks << " blocks";
    }
}

TEST_F(GfxJobSorterTest, APassWithoutAChainLeavesNothingForTheNext)
{
    Add(Draw(false));
    gfx_job_sorter_add_dependent(sorter.get(), Job(GFX_JOB_COMPUTE));
    // Without a current chain there is nowhere to link the jobs. They still have to be dropped
    // from the lists and the dependents, or they would turn up in the next pass that has a chain.
    list.current = nullptr;
    gfx_job_sorter_end_pass(sorter.get(), &list, &memory);
    for (uint32_t l = 0; l < GFX_SORTER_LISTS; l++)
        EXPECT_EQ(sorter->lists[l].count, 0u) << "list " << l;
    EXPECT_EQ(sorter->dependent_count, 0u);
    EXPECT_EQ(chain->first_job, nullptr);

    list.current = chain;
    gfx_draw_jobs next = Draw(false);
    Add(next);
    gfx_job_sorter_end_pass(sorter.get(), &list, &memory);
    std::vector<uint8_t *> want = {next.leading, next.final};
    EXPECT_EQ(Chain(), want);
}

TEST_F(GfxJobSorterTest, ResubmissionResetsTheIndexRangesOfClosedBlocks)
{
    gfx_draw_jobs draw = Draw(true);
    // Has to come between the allocation of the record and Add, since it applies to the draw in
    // the open block.
    gfx_draw_block_set_data(sorter.get(), gpu, 48, 7);
    Add(draw);
    EXPECT_EQ(draw.record[GFX_DRAW_RECORD_FLAGS] & GFX_DRAW_RECORD_HAS_DATA, GFX_DRAW_RECORD_HAS_DATA);
    EXPECT_EQ(list.draw_blocks, nullptr) << "still open";
    gfx_job_sorter_finish(sorter.get(), &list, &memory);
    ASSERT_NE(list.draw_blocks, nullptr);
    EXPECT_EQ(list.draw_blocks->max_length, 48u);
    gfx_job_chain_list_prepare(&list);
    // Stands in for a scan that has run and written its result. If these values survived, a second
    // submission would widen an old range instead of finding a new one.
    const uint32_t min = 5, max = 9;
    memcpy(draw.record + GFX_DRAW_RECORD_MIN_INDEX, &min, 4);
    memcpy(draw.record + GFX_DRAW_RECORD_MAX_INDEX, &max, 4);
    gfx_job_chain_list_prepare(&list);
    EXPECT_EQ(Get(draw.record, GFX_DRAW_RECORD_MIN_INDEX, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Get(draw.record, GFX_DRAW_RECORD_MAX_INDEX, 4), 0u);
}

TEST_F(GfxJobSorterTest, PreloadJobsGoAheadOfThePassFragmentWork)
{
    std::unique_ptr<gfx_preload_record> record(new gfx_preload_record);
    gfx_preload_init(record.get(), device, 0);
    EXPECT_EQ(record->enabled[0], 1u);
    EXPECT_EQ(record->enabled[1], 1u);
    alignas(64) uint8_t rs[64] = {};
    gfx_desc_set(rs, GFX_RS_REGISTER_ALLOCATION, 2);
    // The fragment job stores bounds in units of 16 pixels: 32, 48, 95 and 127 become 2, 3, 5 and
    // 7, rounded down and with the maximum inclusive.
    gfx_preload_source a = {{32, 48, 95, 127}, 2, rs};
    gfx_preload_source b = {{0, 0, 15, 15}, 1, nullptr};
    EXPECT_EQ(gfx_preload_add(record.get(), &a, 16, 0x1000, &cursor), 1u);
    // The renderer state's register allocation of 2 stands for 32 registers. The second entry
    // brings no state, and the value stays as the first one set it.
    EXPECT_EQ(record->registers, 32u);
    EXPECT_EQ(gfx_preload_add(record.get(), &b, 64, 0x2000, &cursor), 2u);
    EXPECT_EQ(record->registers, 32u) << "the first entry decides";
    gfx_mem_requirements need = {};
    gfx_preload_mem_requirements(record.get(), &need);
    EXPECT_GE(need.gpu_size, 2u * (64 + 16 + 192));

    gfx_job_chain fragment = {};
    fragment.job_counter = 1;
    uint8_t *own = Job(GFX_JOB_FRAGMENT);
    // The pass already has a fragment job before the flush, which shows that preload jobs are put
    // in front of existing work. Entries go in at the front one by one, so the order becomes
    // second entry, first entry, own job.
    gfx_job_link(&fragment, own);
    gfx_pass_chain_state pass = {};
    pass.fragment_chain = &fragment;
    gfx_preload_flush(record.get(), &list, &pass, &cursor);
    std::vector<uint8_t *> jobs;
    for (uint8_t *j = fragment.first_job; j != nullptr; j = Ptr(Get(j, 24, 8)))
        jobs.push_back(j);
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[2], own);
    // The later entry is in front.
    const uint8_t *jb = jobs[0], *ja = jobs[1];
    EXPECT_EQ(ja[16], gfx_job_type_byte(GFX_JOB_FRAGMENT));
    EXPECT_EQ(Index(ja), 1u);
    EXPECT_EQ(gfx_desc_get(ja, GFX_FRAGMENT_MIN_X), 2u);
    EXPECT_EQ(gfx_desc_get(ja, GFX_FRAGMENT_MIN_Y), 3u);
    EXPECT_EQ(gfx_desc_get(ja, GFX_FRAGMENT_MAX_X), 5u);
    EXPECT_EQ(gfx_desc_get(ja, GFX_FRAGMENT_MAX_Y), 7u);
    const uint8_t *fbd = Ptr(gfx_desc_get(ja, GFX_FRAGMENT_FRAMEBUFFER));
    ASSERT_NE(fbd, nullptr);
    EXPECT_EQ(gfx_desc_get(fbd, GFX_FBD_TILING) & 7u, 2u) << "the entry's sample pattern";
    EXPECT_EQ(gfx_desc_get(Ptr(gfx_desc_get(jb, GFX_FRAGMENT_FRAMEBUFFER)), GFX_FBD_TILING) & 7u, 1u);
    // The flush empties the record, so flushing again would not add the same entries twice.
    EXPECT_EQ(record->count, 0u);

    // Disabled by the caller: nothing is added to the pass.
    gfx_preload_init(record.get(), device, 1);
    gfx_preload_add(record.get(), &a, 16, 0x1000, &cursor);
    gfx_preload_flush(record.get(), &list, &pass, &cursor);
    EXPECT_EQ(fragment.first_job, jobs[0]);
}

} // namespace
