// The depth and stencil reads from the tile buffer, with and without the
// sample walk of GPUs that carry hardware issue 4.

#include <gtest/gtest.h>

#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/gen/vexa_lir_gen_tile.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

// Checks the node graphs that the depth and stencil generators build, without running them. A test
// picks a GPU through the fixture, calls a generator on the current entry block, then steps from
// the returned node back through its operands to the tile read. Where the walk is expected, the
// tests also follow block successors and phi inputs to prove the shape of the loop. The last test
// starves the shared pool and expects null.
const uint32_t gpu_with_issue_4 = 0x0c0000;
const uint32_t gpu_without_issue_4 = 0x110000;
const lir_type int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type int16 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1);
const lir_type float32 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1);
const lir_type float16 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 1);
const lir_type bool32 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);

class LirGenTile : public lir_test::ModuleTest {
  protected:
    lir_node *op(const lir_node *n, uint32_t i) { return lir_node_get_operand(n, i); }

    // Type and value must both match, so an 8-bit constant of the same value fails. Null gives
    // false, which lets a failed phi lookup be passed straight in.
    bool is_int(const lir_node *n, int64_t value)
    {
        return n != nullptr && n->opcode == CMPBE_OP_CONSTANT && n->type == int32 &&
               lir_const_get_lane_int(n, 0) == value;
    }

    // The fragment's sample mask: operation 77 & 0xffff.
    bool is_sample_mask(const lir_node *n)
    {
        return n != nullptr && n->opcode == CMPBE_OP_AND && n->type == int32 &&
               op(n, 0)->opcode == CMPBE_OP_SAMPLE_INFO && is_int(op(n, 1), 0xffff);
    }

    // A tile read of the selector and descriptor, and its sample operands.
    void expect_read(const lir_node *n, int64_t selector, int64_t format, lir_type type, uint8_t flags)
    {
        // A failing ASSERT leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_NE(n, nullptr);
        ASSERT_EQ(n->opcode, CMPBE_OP_TILE_READ);
        // Operand 0 is the selector, 1 the sample index, 2 the sample mask and 3 the format
        // descriptor. The callers check operands 1 and 2 themselves, since those differ with how
        // the sample is chosen.
        ASSERT_EQ(lir_node_num_operands(n), 4u);
        EXPECT_EQ(n->type, type);
        EXPECT_TRUE(is_int(op(n, 0), selector));
        EXPECT_TRUE(is_int(op(n, 3), format));
        EXPECT_EQ(n->payload.bytes[1], flags);
    }

    // Sets the feature both ways explicitly, so a value left by an earlier loop pass or call can't
    // carry over.
    void gpu(uint32_t id, bool feature_75)
    {
        options.gpu.gpu_id = id;
        set_feature(75, feature_75);
    }

    // A value computed in the entry block that is not a constant.
    lir_node *runtime_index()
    {
        lir_node *n = lir_gen_sample_mask_in(&context, entry);
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_NE(n, nullptr);
        return n;
    }
};

TEST_F(LirGenTile, StencilWithoutTheWalkIsOneReadOfByteZero)
{
    struct Case {
        bool feature_75;
        int64_t format;
    };
    // The feature changes only the low byte of the descriptor, from 0x00 to 0xe2. Both cases can
    // share one entry block because neither ends it with a branch.
    for (const Case c : {Case{false, 0x4083000}, Case{true, 0x40830e2}}) {
        gpu(gpu_without_issue_4, c.feature_75);
        lir_node *result = lir_gen_tile_read_stencil(&context, entry, nullptr, int16, 0x5a);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->block, entry);
        EXPECT_TRUE(lir_test::succs(entry).empty());
        ASSERT_EQ(result->opcode, CMPBE_OP_ZEXT);
        EXPECT_EQ(result->type, int16);
        lir_node *lane = op(result, 0);
        ASSERT_EQ(lane->opcode, CMPBE_OP_SWIZZLE);
        EXPECT_EQ(lane->type, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 1));
        // Lane 0 of the four bytes is selected and lane 1 is left at -1, matching the one-lane
        // result type.
        EXPECT_EQ(lane->payload.swizzle.sel[0], 0);
        EXPECT_EQ(lane->payload.swizzle.sel[1], -1);
        lir_node *bytes = op(lane, 0);
        ASSERT_EQ(bytes->opcode, CMPBE_OP_BITCAST);
        EXPECT_EQ(bytes->type, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 4));
        lir_node *read = op(bytes, 0);
        expect_read(read, 254, c.format, int32, 0x5a);
        // With no index, operand 1 is 255 and the fragment's own mask does the choosing.
        EXPECT_TRUE(is_int(op(read, 1), 255));
        EXPECT_TRUE(is_sample_mask(op(read, 2)));
    }
}

TEST_F(LirGenTile, SampleOperandsWithoutTheWalk)
{
    // A constant index reads that sample with every sample's mask, even
    // where the GPU would need the walk otherwise.
    for (uint32_t id : {gpu_with_issue_4, gpu_without_issue_4}) {
        gpu(id, false);
        lir_node *two = lir_build_int_const(&context, entry, 2, 1, LIR_SIZE_CLASS_32);
        lir_node *read = lir_gen_tile_read_depth(&context, entry, two, float32, 0);
        expect_read(read, 255, 0x10a7000, float32, 0);
        // Compares node identity: the caller's constant is used as it is, not rebuilt.
        EXPECT_EQ(op(read, 1), two);
        EXPECT_TRUE(is_int(op(read, 2), 0xffff));
        EXPECT_EQ(read->block, entry);
        EXPECT_TRUE(lir_test::succs(entry).empty());
    }
    // A run-time index becomes a one-sample mask.
    gpu(gpu_without_issue_4, true);
    lir_node *index = runtime_index();
    lir_node *read = lir_gen_tile_read_depth(&context, entry, index, float32, 0);
    expect_read(read, 255, 0x10a70e2, float32, 0);
    EXPECT_TRUE(is_int(op(read, 1), 255));
    lir_node *mask = op(read, 2);
    // The mask is 1 << index, so an index of 2 gives mask 4, and operand 1 stays 255 as it does
    // without an index.
    ASSERT_EQ(mask->opcode, CMPBE_OP_SHL);
    EXPECT_TRUE(is_int(op(mask, 0), 1));
    EXPECT_EQ(op(mask, 1), index);
}

// A float32 request returns the read itself. A float16 request still reads float32 and adds one
// conversion on top, with the flags staying on the read.
TEST_F(LirGenTile, DepthNarrowsOnlyToHalf)
{
    gpu(gpu_without_issue_4, false);
    lir_node *wide = lir_gen_tile_read_depth(&context, entry, nullptr, float32, 0);
    expect_read(wide, 255, 0x10a7000, float32, 0);
    lir_node *narrow = lir_gen_tile_read_depth(&context, entry, nullptr, float16, 3);
    ASSERT_NE(narrow, nullptr);
    ASSERT_EQ(narrow->opcode, CMPBE_OP_FTRUNC);
    EXPECT_EQ(narrow->type, float16);
    // To nearest, ties to even.
    EXPECT_EQ(narrow->payload.imm.value, 3u);
    expect_read(op(narrow, 0), 255, 0x10a7000, float32, 3);
}

// The incoming values of a phi by the block they come from.
std::vector<std::pair<lir_block *, lir_node *>> incoming(const lir_node *phi)
{
    std::vector<std::pair<lir_block *, lir_node *>> out;
    // Each phi operand carries the control-flow edge it arrives on, and end 0 of that edge is the
    // predecessor block.
    for (const lir_use *u = lir_node_first_operand_edge(phi); u != nullptr; u = lir_use_next_in(u))
        out.emplace_back(reinterpret_cast<lir_block *>(u->cfg_edge->header.ends[0]), lir_use_source(u));
    return out;
}

// Looks up by block so that the tests don't depend on the order of phi operands; null when the
// block has no entry.
lir_node *incoming_from(const lir_node *phi, const lir_block *block)
{
    for (const auto &entry : incoming(phi))
        if (entry.first == block)
            return entry.second;
    return nullptr;
}

// The successor taken when the branch condition is (taken) 1 or 0.
lir_block *successor(const lir_block *b, uint32_t taken)
{
    for (const auto &s : lir_test::succs(b))
        if (s.second == taken)
            return s.first;
    return nullptr;
}

// Expected shape: entry goes to header or exit, header to body or exit, body back to header. With
// mask 0b0100 and no index, samples 0, 1 and 2 are read in turn and the loop leaves at counter 2,
// where (1 << 2) & 4 is non-zero. With a run-time index of 3 it leaves at counter 3.
TEST_F(LirGenTile, TheWalkEndsOnTheFirstCoveredOrTheWantedSample)
{
    for (bool with_index : {false, true}) {
        SCOPED_TRACE(with_index ? "run-time index" : "no index");
        gpu(gpu_with_issue_4, false);
        lir_node *index = with_index ? runtime_index() : nullptr;
        lir_node *result = lir_gen_tile_read_stencil(&context, entry, index, int32, 7);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->opcode, CMPBE_OP_ZEXT);
        // The exit phi sits where the single read would be, below the zero extension, swizzle and
        // bitcast, so the byte is extracted once, after the loop.
        lir_node *exit_phi = op(op(op(result, 0), 0), 0);
        ASSERT_EQ(exit_phi->opcode, CMPBE_OP_PHI);
        lir_block *exit = exit_phi->block;
        EXPECT_EQ(result->block, exit);

        // Entry: sample 0 read, then a branch on the coverage being non-zero.
        lir_block *header = successor(entry, 1);
        ASSERT_NE(header, nullptr);
        // Zero coverage skips the loop and yields the read of sample 0. Without an index this
        // guard also keeps the loop finite, as some mask bit must be set for the header test to
        // succeed.
        EXPECT_EQ(successor(entry, 0), exit);
        lir_node *covered = lir_block_get_terminator_value(entry);
        ASSERT_NE(covered, nullptr);
        EXPECT_EQ(covered->opcode, CMPBE_OP_INT_TO_BOOL);
        EXPECT_EQ(covered->type, bool32);
        lir_node *mask = op(covered, 0);
        EXPECT_TRUE(is_sample_mask(mask));
        lir_node *first = incoming_from(exit_phi, entry);
        expect_read(first, 254, 0x4083000, int32, 7);
        EXPECT_EQ(first->block, entry);
        EXPECT_TRUE(is_int(op(first, 1), 0));
        // Reads in the walk name one sample and pass the full mask, the same form as a constant
        // index.
        EXPECT_TRUE(is_int(op(first, 2), 0xffff));

        // Header: the counter and value phis, and the exit test.
        lir_block *body = successor(header, 0);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(successor(header, 1), exit);
        lir_node *value = incoming_from(exit_phi, header);
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(value->opcode, CMPBE_OP_PHI);
        EXPECT_EQ(value->block, header);
        // The value phi starts with the read of sample 0 and the counter phi with 0, so in the
        // header the value always belongs to the sample the counter names.
        EXPECT_EQ(incoming_from(value, entry), first);
        lir_node *found = lir_block_get_terminator_value(header);
        ASSERT_NE(found, nullptr);
        lir_node *counter = nullptr;
        if (with_index) {
            ASSERT_EQ(found->opcode, CMPBE_OP_ICMP);
            EXPECT_EQ(found->type, bool32);
            EXPECT_EQ(found->payload.imm.value, 0u);
            counter = op(found, 0);
            EXPECT_EQ(op(found, 1), index);
        } else {
            ASSERT_EQ(found->opcode, CMPBE_OP_INT_TO_BOOL);
            lir_node *hit = op(found, 0);
            ASSERT_EQ(hit->opcode, CMPBE_OP_AND);
            // The mask node computed in the entry block is reused, not generated again on each
            // pass.
            EXPECT_EQ(op(hit, 1), mask);
            ASSERT_EQ(op(hit, 0)->opcode, CMPBE_OP_SHL);
            EXPECT_TRUE(is_int(op(op(hit, 0), 0), 1));
            counter = op(op(hit, 0), 1);
        }
        ASSERT_EQ(counter->opcode, CMPBE_OP_PHI);
        EXPECT_EQ(counter->type, int32);
        EXPECT_TRUE(is_int(incoming_from(counter, entry), 0));

        // Body: the next sample, read, and back to the header.
        lir_node *next = incoming_from(counter, body);
        ASSERT_NE(next, nullptr);
        ASSERT_EQ(next->opcode, CMPBE_OP_ADD);
        EXPECT_EQ(op(next, 0), counter);
        EXPECT_TRUE(is_int(op(next, 1), 1));
        lir_node *again = incoming_from(value, body);
        expect_read(again, 254, 0x4083000, int32, 7);
        EXPECT_EQ(again->block, body);
        // The body reads the incremented counter, not the old one, which keeps value and counter
        // in step on the back edge.
        EXPECT_EQ(op(again, 1), next);
        EXPECT_TRUE(is_int(op(again, 2), 0xffff));
        ASSERT_EQ(lir_test::succs(body).size(), 1u);
        EXPECT_EQ(lir_test::succs(body)[0].first, header);
        EXPECT_EQ(incoming(exit_phi).size(), 2u);
        // The next call starts over in a fresh function.
        fn = new_function("g");
        entry = block();
    }
}

// Full-width depth needs no conversion, so the phi itself comes back, and the descriptor for
// feature 75 is used in the walk too.
TEST_F(LirGenTile, DepthWalkReturnsTheExitPhi)
{
    gpu(gpu_with_issue_4, true);
    lir_node *result = lir_gen_tile_read_depth(&context, entry, nullptr, float32, 0);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->opcode, CMPBE_OP_PHI);
    EXPECT_EQ(result->type, float32);
    EXPECT_EQ(successor(entry, 0), result->block);
    expect_read(incoming_from(result, entry), 255, 0x10a70e2, float32, 0);
}

// An allocator callback that fails every request.
void *refuse(uint32_t)
{
    return nullptr;
}

TEST_F(LirGenTile, AnExhaustedPoolGivesNull)
{
    // Everything the builders need is made up front, then the pool runs dry.
    struct Case {
        uint32_t gpu_id;
        bool depth;
    };
    for (const Case c :
         {Case{gpu_without_issue_4, false}, Case{gpu_with_issue_4, false}, Case{gpu_with_issue_4, true}}) {
        gpu(c.gpu_id, false);
        fn = new_function("dry");
        entry = block();
        cmpbep_allocator dry;
        cmpbep_allocator_init(&dry, refuse, lir_test::test_free);
        cmpbep_allocator *kept = pool.allocator;
        // Swapping the allocator only stops new memory from arriving; the loop below uses up what
        // the pool still holds.
        pool.allocator = &dry;
        while (cmpbep_pool_alloc(&pool, 64) != nullptr) {
        }
        // Depth asks for float16 here, so the narrowing path is covered by the null check as well.
        EXPECT_EQ(c.depth ? lir_gen_tile_read_depth(&context, entry, nullptr, float16, 0)
                          : lir_gen_tile_read_stencil(&context, entry, nullptr, int32, 0),
                  nullptr);
        EXPECT_EQ(lir_gen_sample_mask_in(&context, entry), nullptr);
        // The dry allocator lives for one loop pass, so the pool must get its own back before the
        // next function is created or the fixture is torn down.
        pool.allocator = kept;
    }
}

} // namespace
