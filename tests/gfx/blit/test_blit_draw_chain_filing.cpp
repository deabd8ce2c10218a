// What a draw's passes leave in its draw-call description and where their
// jobs are filed among the draw's jobs.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/draw/vexa_gfx_draw_emit.h"
#include "tests/gfx/gfx_record_fixture.h"

namespace {

using gfx_test::Address;
using gfx_test::Get;

// Checks how a draw's pass results are handed on, using a gfx_pass_context that is zeroed and
// filled by hand instead of by running passes. In the first test tagged jobs go through
// gfx_draw_file_pass_jobs, and SlotOf names the slot of the gfx_draw_jobs record where each one
// ended up, which is compared with a table. The second test gives gfx_draw_record_pass_fields the
// chain records and vertex tables, then reads the description back byte by byte, including fields
// that must stay as they were. Jobs are told apart purely by their address.
constexpr uint32_t kStage = GFX_TAG_STAGE;

// tags[i] and slots[i] describe the same job, so both lists need the same length and order.
struct FilingCase {
    const char *name;
    std::vector<uint32_t> tags; // in the order the passes wrote them
    // Adds a job through the context's index_job pointer instead of the tagged list; it has no
    // entry in tags or slots and is checked on its own.
    bool reorder;
    // Expected: per tag index the slot it lands in.
    std::vector<const char *> slots;
};

// Which slot of the filed record holds `job`.
std::string SlotOf(const gfx_draw_jobs &f, const uint8_t *job)
{
    // The record under test starts zeroed, so an unfilled slot is null and cannot match a real
    // job. The first match wins, which means a job filed twice is reported only under the earlier
    // slot.
    if (f.single == job)
        return "single";
    if (f.second_single == job)
        return "second_single";
    // Entries are searched only up to the count, so a job stored without raising sequence_count
    // shows up as "none". The trailing list works the same way.
    for (uint32_t k = 0; k < f.sequence_count; k++)
        if (f.sequence[k] == job)
            return "sequence" + std::to_string(k);
    for (uint32_t k = 0; k < f.trailing_count; k++)
        if (f.trailing[k] == job)
            return "trailing" + std::to_string(k);
    // The two pairs have no count; both halves are looked at whether or not they were filled.
    for (uint32_t k = 0; k < 2; k++) {
        if (f.pair[k] == job)
            return "pair" + std::to_string(k);
        if (f.second_pair[k] == job)
            return "second_pair" + std::to_string(k);
    }
    return "none";
}

TEST(BlitDrawChainFiling, PassJobsTakeTheirPositions)
{
    // The tag decides the slot and write order only numbers jobs within a list. In the second case
    // the geometry stage is written first yet lands in trailing0, while the tessellation control
    // stage written after it opens the sequence at sequence0. Without tessellation, the counting
    // geometry case fills only trailing0 to trailing5 and the capture pair.
    const FilingCase cases[] = {
        {"adjacency, counting",
         {GFX_TAG_ADJACENCY, GFX_TAG_COUNTER, GFX_TAG_COUNTER_QUERY},
         false,
         {"single", "second_pair0", "second_pair1"}},
        {"static geometry fed by tessellation, captured",
         {kStage + GFX_STAGE_KIND_GEOMETRY, kStage + GFX_STAGE_KIND_TESS_CONTROL, GFX_TAG_TESS_SETUP, 63, 62, 64,
          GFX_TAG_TESSELLATOR, 65, 66, 67, 68, GFX_TAG_CAPTURE_SETUP, GFX_TAG_CAPTURE_INDEXED},
         true,
         {"trailing0", "sequence0", "sequence1", "sequence2", "sequence3", "sequence4", "sequence5", "sequence6",
          "sequence7", "sequence8", "sequence9", "pair0", "pair1"}},
        {"counting geometry",
         {kStage + GFX_STAGE_KIND_COUNTING, GFX_TAG_GEOMETRY_SETUP, GFX_TAG_GEOMETRY_COUNT, GFX_TAG_GEOMETRY_SCAN,
          GFX_TAG_GEOMETRY_FINAL, kStage + GFX_STAGE_KIND_GEOMETRY, GFX_TAG_CAPTURE_SETUP, GFX_TAG_CAPTURE_PLAIN},
         false,
         {"trailing0", "trailing1", "trailing2", "trailing3", "trailing4", "trailing5", "pair0", "pair1"}},
        {"tessellation with its evaluation job",
         {kStage + GFX_STAGE_KIND_TESS_CONTROL, GFX_TAG_TESS_SETUP, 63, 62, 64, GFX_TAG_TESSELLATOR, 65, 66, 67, 68,
          kStage + GFX_STAGE_KIND_TESS_EVAL},
         false,
         {"sequence0", "sequence1", "sequence2", "sequence3", "sequence4", "sequence5", "sequence6", "sequence7",
          "sequence8", "sequence9", "sequence10"}},
    };
    // One block more than a pass can list, so the reorder job at index GFX_PASS_MAX_JOBS never
    // shares an address with a tagged job.
    alignas(64) static uint8_t jobs[GFX_PASS_MAX_JOBS + 1][64];
    for (const FilingCase &c : cases) {
        SCOPED_TRACE(c.name);
        gfx_pass_context pass;
        memset(&pass, 0, sizeof pass);
        for (uint32_t tag : c.tags) {
            // The count is used as the index before it is raised, so tag i always belongs to
            // jobs[i]. The third tag of the first case gets jobs[2] and is expected in
            // second_pair1.
            pass.jobs[pass.job_count] = {jobs[pass.job_count], tag};
            pass.job_count++;
        }
        pass.index_job = c.reorder ? jobs[GFX_PASS_MAX_JOBS] : nullptr;
        gfx_draw_jobs filed = {};
        gfx_draw_file_pass_jobs(&pass, &filed);
        // Fatal on purpose: the loop below indexes slots by tag number and would run past the end
        // of a shorter list.
        ASSERT_EQ(c.slots.size(), c.tags.size());
        for (uint32_t i = 0; i < c.tags.size(); i++)
            EXPECT_EQ(SlotOf(filed, jobs[i]), c.slots[i]) << "tag " << c.tags[i];
        EXPECT_EQ(filed.second_single, c.reorder ? jobs[GFX_PASS_MAX_JOBS] : nullptr) << "the reorder pass";
    }
    // A draw without passes hands in a null context, which has to be accepted and leave both
    // counts at zero.
    gfx_draw_jobs untouched = {};
    gfx_draw_file_pass_jobs(nullptr, &untouched);
    EXPECT_EQ(untouched.sequence_count + untouched.trailing_count, 0u);
}

TEST(BlitDrawChainFiling, TheDescriptionNamesWhatTheDrawsPassesWrote)
{
    alignas(64) static uint8_t blocks[4][192];
    struct Case {
        const char *name;
        uint8_t *tess, *geom, *capture, *counter;
        bool vertex_input;
    } cases[] = {
        {"plain", nullptr, nullptr, nullptr, nullptr, true},
        {"tessellated and captured", blocks[0], nullptr, blocks[2], nullptr, false},
        {"geometry, counted", nullptr, blocks[1], nullptr, blocks[3], true},
        {"both chains", blocks[0], blocks[1], nullptr, nullptr, true},
    };
    // The values all differ, so swapped fields show up: the counts are 3 for vertex_in_ad_count
    // and 2 for vertex_in_abd_count.
    const gfx_vertex_input_tables tables = {0x11000, 0x12000, 3, 2, 0x13000};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alignas(8) uint8_t record[sizeof(drawcall_description)];
        // A nonzero fill makes a skipped field visible, because it reads back as 0xEE bytes and
        // not as a plausible null address.
        memset(record, 0xEE, sizeof record);
        gfx_pass_context pass;
        memset(&pass, 0, sizeof pass);
        pass.tess_record = c.tess;
        pass.geometry_record = c.geom;
        pass.capture_record = c.capture;
        pass.counter_record = c.counter;
        pass.vertex_output_abd = 0x21000;
        pass.vertex_output_abd_count = 5;
        pass.vertex_output_semantics = 0x22000;
        // The result tells whether the draw runs a tessellation or geometry chain; capture and
        // counter records alone do not make it true.
        const bool emulated = gfx_draw_record_pass_fields(record, &pass, c.vertex_input ? &tables : nullptr);
        EXPECT_EQ(emulated, c.tess != nullptr || c.geom != nullptr);
        // Capture and counter addresses are expected in every case, so a null record must
        // overwrite the fill too.
        EXPECT_EQ(Get(record, offsetof(drawcall_description, xfb_address), 8), Address(c.capture));
        EXPECT_EQ(Get(record, offsetof(drawcall_description, pg_query_address), 8), Address(c.counter));
        // The vertex stage's outputs, whatever else the draw runs.
        EXPECT_EQ(Get(record, offsetof(drawcall_description, vertex_out_abd_address), 8), 0x21000u);
        EXPECT_EQ(Get(record, offsetof(drawcall_description, vertex_out_semantic_address), 8), 0x22000u);
        EXPECT_EQ(Get(record, offsetof(drawcall_description, vertex_out_abd_count), 4), 5u);
        const uint64_t untouched = 0xEEEEEEEEEEEEEEEEull;
        // The two chain addresses are written together or not at all. With tessellation alone the
        // geometry field still receives its null pointer, whereas a plain draw keeps the 0xEE fill
        // in both.
        EXPECT_EQ(Get(record, offsetof(drawcall_description, tess_address), 8), emulated ? Address(c.tess) : untouched);
        EXPECT_EQ(Get(record, offsetof(drawcall_description, geom_address), 8), emulated ? Address(c.geom) : untouched);
        const uint64_t in_ad = Get(record, offsetof(drawcall_description, vertex_in_ad_address), 8);
        if (c.vertex_input) {
            EXPECT_EQ(in_ad, 0x11000u);
            EXPECT_EQ(Get(record, offsetof(drawcall_description, vertex_in_abd_address), 8), 0x12000u);
            EXPECT_EQ(Get(record, offsetof(drawcall_description, vertex_in_ad_count), 4), 3u);
            EXPECT_EQ(Get(record, offsetof(drawcall_description, vertex_in_abd_count), 4), 2u);
            EXPECT_EQ(Get(record, offsetof(drawcall_description, offset_divisor_array_address), 8), 0x13000u);
        } else {
            EXPECT_EQ(in_ad, untouched) << "no vertex input was emitted";
        }
    }
    // Without passes only the vertex input is written.
    alignas(8) uint8_t record[sizeof(drawcall_description)] = {};
    // This record starts zeroed, so the vertex output address staying 0 shows that a null context
    // writes no outputs, while the vertex input tables still arrive.
    EXPECT_FALSE(gfx_draw_record_pass_fields(record, nullptr, &tables));
    EXPECT_EQ(Get(record, offsetof(drawcall_description, vertex_in_ad_address), 8), 0x11000u);
    EXPECT_EQ(Get(record, offsetof(drawcall_description, vertex_out_abd_address), 8), 0u);
}

} // namespace
