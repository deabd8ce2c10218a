// The GPU-side copy of query results: the record the command buffer sets
// up, and the compute job a copy records, read back from its descriptors.

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/blit/vexa_blit_query_copy.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_query_pool.h"
#include "gfx/draw/vexa_gfx_cmd_query.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_hw_format.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

// Adds a hand-made query pool to the command-buffer fixture: four slots whose result blocks are
// plain arrays in this object. A test picks the query type with Slots, records through Copy, then
// follows the addresses in the recorded job to its uniforms and views.
class GfxQueryCopyTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        gfx_query_pool_clear(&pool);
        // Slots below terminates a slot before it initialises it, so the slots need a defined
        // empty state first; otherwise term would read uninitialised members.
        for (gfx_query_slot &s : slots)
            gfx_query_slot_clear(&s);
        Slots(3);
        // The pool borrows the fixture's array instead of going through gfx_query_pool_init, which
        // is why TearDown terminates the slots one by one and leaves the pool alone.
        pool.slots = slots;
        pool.count = kSlots;
    }
    void TearDown() override
    {
        for (gfx_query_slot &s : slots)
            gfx_query_slot_term(&s);
        GfxCmdTest::TearDown();
    }
    // Rebinds the four slots to their blocks with a new query type, so it can be called again in
    // the middle of a test. A failed assertion here returns from this helper and not from the
    // calling test.
    void Slots(uint8_t type)
    {
        for (uint32_t i = 0; i < kSlots; i++) {
            gfx_query_slot_term(&slots[i]);
            ASSERT_EQ(gfx_query_slot_init(&slots[i], bc.device, type, reinterpret_cast<uint64_t>(&blocks[i])), 0u);
        }
    }
    // Adds 20 to a 64-byte aligned array so that the destination is deliberately unaligned; the
    // descriptor checks below depend on exactly this remainder.
    uint32_t Copy(uint32_t first, uint32_t count, uint64_t size, uint32_t offset, uint32_t stride, uint32_t flags)
    {
        return gfx_cmd_copy_query_results(&cb, &pool, first, count, reinterpret_cast<uint64_t>(destination) + 20, size,
                                          offset, stride, flags);
    }

    static const uint8_t *Dcd(const uint8_t *job) { return job + GFX_DRAW_IN_COMPUTE; }
    static const uint8_t *Pointer(const uint8_t *p, uint32_t byte)
    {
        return reinterpret_cast<const uint8_t *>(Get(p, byte, 8));
    }
    // The driver uniform block of a compute job: entry 10 of its
    // uniform-buffer table.
    static const copy_query_pool_results_uniforms *Uniforms(const uint8_t *job)
    {
        // Table entries are 8 bytes, so entry 10 is at byte 80. Its upper 52 bits hold the address
        // in units of 16 bytes: a word of 0x1234abc gives 0x1234 after the shift and the address
        // 0x12340.
        const uint64_t word = Get(Pointer(Dcd(job), 24), 8 * 10, 8);
        return reinterpret_cast<const copy_query_pool_results_uniforms *>((word >> 12) << 4);
    }

    static constexpr uint32_t kSlots = 4;
    gfx_query_slot slots[kSlots];
    uint64_t blocks[kSlots][3] = {};
    alignas(64) uint8_t destination[256] = {};
    gfx_query_pool pool;
};

TEST_F(GfxQueryCopyTest, TheCommandBufferSetsUpBothProgramsAndTheirFormats)
{
    const gfx_query_copy_record &r = cb.query_copy;
    ASSERT_NE(bc.device->builtin_programs[GFX_SHADER_COPY_QUERY_POOL_RESULTS_DEFAULT], nullptr);
    EXPECT_EQ(r.present, 3u) << "the plain and the transform-feedback copy";
    // The position in this array is the index later used to pick a format: 0 for one component, 1
    // for two, 2 for four.
    const uint32_t components[3] = {1, 2, 4};
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(r.formats[i], cobj_hw_format_for_component_type(5, components[i], 1)) << i;
    // The uniforms and the destination's views (88 bytes at 32), a job of
    // its own and a chain record.
    EXPECT_GE(r.requirement.gpu_size, GFX_QUERY_COPY_UNIFORM_BYTES + 88u + GFX_JOB_SIZE_COMPUTE);
    EXPECT_GE(r.requirement.gpu_alignment, 32u);
    EXPECT_GE(r.requirement.host_size, 232u);
    EXPECT_GE(r.requirement.host_alignment, 8u);

    // Without a device nothing can be dispatched, but the sizes stand.
    gfx_query_copy_record none;
    gfx_query_copy_setup(&none, nullptr);
    EXPECT_EQ(none.present, 0u);
    EXPECT_GE(none.requirement.gpu_size, GFX_QUERY_COPY_UNIFORM_BYTES + 88u);
    EXPECT_GE(none.requirement.host_size, 232u);
}

TEST_F(GfxQueryCopyTest, ACopyDispatchesOneJobOfTheCopyProgram)
{
    const struct Case {
        const char *what;
        uint8_t type;
        uint32_t slot; // the program
        uint32_t flags;
    } cases[] = {
        {"single values at 32 bits", 3, GFX_QUERY_COPY_PLAIN, 0},
        {"single values at 64 bits with availability", 7, GFX_QUERY_COPY_PLAIN,
         GFX_QUERY_COPY_64BIT | GFX_QUERY_COPY_AVAILABILITY},
        {"two values", GFX_QUERY_TYPE_TWO_VALUES, GFX_QUERY_COPY_XFB, GFX_QUERY_COPY_64BIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gfx_cmd_buffer_reset(&cb, 0);
        Slots(c.type);
        // Queries 1 to 3 end exactly at the pool's last slot. The last entry starts at 8 + 2 * 48
        // = 104 and takes at most 16 bytes, well within the 200 given.
        ASSERT_EQ(Copy(1, 3, 200, 8, 48, c.flags), 0u);
        const std::vector<gfx_job_chain *> chains = Chains();
        ASSERT_EQ(chains.size(), 1u);
        EXPECT_EQ(chains[0]->kind, GFX_CHAIN_GPU);
        const std::vector<uint8_t *> jobs = Jobs(chains[0]);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(Kind(jobs[0]), GFX_JOB_COMPUTE);

        const copy_query_pool_results_uniforms *u = Uniforms(jobs[0]);
        ASSERT_NE(u, nullptr);
        const uint64_t source = uint64_t(u->src_buffer.hi) << 32 | u->src_buffer.lo;
        EXPECT_EQ(source, slots[1].block_address) << "from the first query's block";
        EXPECT_EQ(u->flags, c.flags);
        EXPECT_EQ(u->stride, 48u);
        EXPECT_EQ(u->offset, 8u);
        EXPECT_EQ(u->num_cores, bc.device->core_slots);

        // The destination, 20 bytes past a 64-byte boundary, through four
        // views of the program's element types.
        const uint8_t *buffer = Pointer(Dcd(jobs[0]), 64), *attributes = Pointer(Dcd(jobs[0]), 72);
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(attributes, nullptr);
        EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_TYPE), GFX_BUFFER_1D);
        // The address field counts 64-byte units, so it holds just the aligned start of the array.
        // The 20 bytes left over go into each view's offset, and the size grows from 200 to 220 to
        // reach the same end.
        EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_ADDRESS) << 6, reinterpret_cast<uint64_t>(destination));
        EXPECT_EQ(gfx_desc_get(buffer, GFX_BUFFER_SIZE), 220u) << "the size and what the alignment added";
        // One row per program, one column per view, each an index into the record's formats. The
        // plain copy's views have one, one, two and two components; those of the two-value copy
        // have two, one, four and two.
        const uint8_t formats[2][4] = {{0, 0, 1, 1}, {1, 0, 2, 1}};
        for (uint32_t k = 0; k < 4; k++) {
            const uint64_t expected = gfx_attribute_desc_word(0, false, cb.query_copy.formats[formats[c.slot][k]], 20);
            EXPECT_EQ(Get(attributes, 8 * k, 8), expected) << "view " << k;
        }
    }
}

TEST_F(GfxQueryCopyTest, CopiesOutsideThePoolOrTheBufferRecordNothing)
{
    // First 5 with no queries fails although first 2 with none succeeds, so an empty copy still
    // has its range checked. In the wrapping case 1 + 0xffffffff is 0 in 32 bits, which a check on
    // the plain sum would accept.
    const struct Case {
        const char *what;
        uint32_t first, count;
        uint64_t size;
        uint32_t offset, stride, flags;
        uint32_t status;
    } cases[] = {
        {"no query", 2, 0, 200, 0, 8, 0, GFX_STATUS_OK},
        {"past the pool", 3, 2, 200, 0, 8, 0, GFX_STATUS_FAILED},
        {"first past the pool", 5, 0, 200, 0, 8, 0, GFX_STATUS_FAILED},
        {"count wrapping past the pool", 1, UINT32_MAX, 200, 0, 8, 0, GFX_STATUS_FAILED},
        // Three 64-bit results with availability, 16 apart from 8: 8 + 32 + 16 bytes.
        {"exactly the buffer", 0, 3, 56, 8, 16, GFX_QUERY_COPY_64BIT | GFX_QUERY_COPY_AVAILABILITY, GFX_STATUS_OK},
        {"a byte past the buffer", 0, 3, 55, 8, 16, GFX_QUERY_COPY_64BIT | GFX_QUERY_COPY_AVAILABILITY,
         GFX_STATUS_FAILED},
        {"a buffer beyond 32 bits", 0, 1, 1ull << 32, 0, 4, 0, GFX_STATUS_FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gfx_cmd_buffer_reset(&cb, 0);
        EXPECT_EQ(Copy(c.first, c.count, c.size, c.offset, c.stride, c.flags), c.status);
        EXPECT_EQ(Chains().size(), c.status == GFX_STATUS_OK && c.count != 0 ? 1u : 0u);
    }
    EXPECT_EQ(gfx_cmd_copy_query_results(&cb, &pool, 0, 1, 0, 64, 0, 4, 0), GFX_STATUS_FAILED) << "no destination";
    EXPECT_EQ(gfx_cmd_copy_query_results(&cb, nullptr, 0, 1, 64, 64, 0, 4, 0), GFX_STATUS_FAILED) << "no pool";

    // Queries that hold no value copy nothing; a record without the
    // program refuses.
    Slots(2);
    // The buffer needs no reset here: the last case of the loop and the two calls after it were
    // refused, so it is still empty.
    EXPECT_EQ(Copy(0, 2, 200, 0, 8, 0), GFX_STATUS_OK);
    EXPECT_TRUE(Chains().empty());
    Slots(3);
    // Clearing the mask by hand stands in for a device without the programs. The slots go back to
    // type 3 first, so that the copy has values to move and needs a program.
    cb.query_copy.present = 0;
    EXPECT_EQ(Copy(0, 2, 200, 0, 8, 0), GFX_INTERNAL_STATUS_NO_PROGRAM);
    EXPECT_TRUE(Chains().empty());
}

} // namespace
