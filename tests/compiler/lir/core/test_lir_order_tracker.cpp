// The memory-order tracker: which earlier side effects a node is ordered
// after, the edges it leaves out because another path covers them, the
// conflict rules for barriers and tile accesses, and chain mode.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_order_tracker.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Each test builds nodes in the entry block, hands them to the tracker in program order through
// add, and reads the order edges back with preds. An edge runs from the earlier node to the later
// one, so the edges of a node tell what it has to wait for.
class LirOrderTracker : public lir_test::PassTest {
  protected:
    void SetUp() override
    {
        // The base fixture comes first: the tracker is bound to context, which that fixture
        // supplies.
        PassTest::SetUp();
        ASSERT_EQ(cmpbep_pool_init(&temp, 0, &allocator), 1);
        // Starting the tracker again is also how the table tests forget the nodes of an earlier
        // case.
        lir_order_tracker_init(&tracker, &context, &temp);
    }

    void TearDown() override
    {
        // Released in the reverse order of SetUp, so the pool made with allocator goes before the
        // base fixture is torn down.
        cmpbep_pool_destroy(&temp);
        PassTest::TearDown();
    }

    // Each call makes a new symbol, even under the default name, so two calls give two different
    // bases. A test that wants two accesses to meet on the same bytes must reuse the returned
    // node.
    lir_node *pointer(uint32_t space, const char *name = "b")
    {
        return lir_node_new_symbol_address(&context, entry, lir_type_make_pointer(LIR_SIZE_CLASS_64, space),
                                           lir_module_new_symbol(&context, name, 5, 16, 4));
    }

    lir_node *load(lir_node *ptr) { return lir_build_load(&context, entry, CMPBE_OP_LOAD, kI32, 4, ptr); }
    // The stored value is a plain constant, so an ordering between two accesses can come only from
    // what they do and which address they use.
    lir_node *store(lir_node *ptr) { return lir_build_store(&context, entry, CMPBE_OP_STORE, kI32, 4, 0, ptr, one()); }
    lir_node *one() { return constant(entry, 1); }

    // A tile access of render target rt at sample.
    lir_node *tile(uint32_t opcode, lir_node *rt, lir_node *sample)
    {
        lir_node *n = node(entry, opcode, kI32);
        use(n, 0, rt);
        use(n, 1, sample);
        // A read has two operands, the target and the sample; a write also carries its value as
        // operand 2.
        if (opcode == CMPBE_OP_TILE_WRITE)
            use(n, 2, one());
        return n;
    }

    // The order of the list is the program order the tracker sees, whatever order the nodes were
    // built in. A failed ASSERT_TRUE returns from this helper alone, and the calling test goes on.
    void add(std::initializer_list<lir_node *> nodes)
    {
        for (lir_node *n : nodes)
            ASSERT_TRUE(lir_order_tracker_add(&tracker, n));
    }

    // Walks the list of incoming order edges and collects their sources. Value operands do not
    // appear here, and a set makes the comparison independent of the order in which edges were
    // added.
    static std::set<lir_node *> preds(const lir_node *n)
    {
        std::set<lir_node *> out;
        for (const lir_use *u = lir_node_first_order_pred(n); u != nullptr; u = lir_use_next_in(u))
            out.insert(lir_use_source(u));
        return out;
    }

    // Working memory of the tracker, kept apart from the pool of the base fixture. It lives for
    // the whole test, across repeated calls of the tracker's init.
    cmpbep_pool temp;
    lir_order_tracker tracker;
};

// All three accesses use the same address, so the second store conflicts with both the load and
// the first store. As the load already waits for the first store, the path s1, l, s2 orders the
// two stores and a direct edge would add nothing.
TEST_F(LirOrderTracker, AnEdgeCoveredThroughAnotherNodeIsLeftOut)
{
    lir_node *p = pointer(7);
    lir_node *s1 = store(p);
    lir_node *l = load(p);
    lir_node *s2 = store(p);
    // An add has no side effect: it gets no order edge, though it uses the load as a value.
    lir_node *pure = node(entry, CMPBE_OP_ADD, kI32);
    use(pure, 0, l);
    use(pure, 1, l);
    add({s1, l, s2, pure});
    EXPECT_TRUE(preds(s1).empty());
    EXPECT_EQ(preds(l), (std::set<lir_node *>{s1}));
    EXPECT_EQ(preds(s2), (std::set<lir_node *>{l})) << "the load covers the first store";
    EXPECT_TRUE(preds(pure).empty());
    lir_test::check_invariants(fn);
}

TEST_F(LirOrderTracker, AConflictBehindTheFrontierIsStillFound)
{
    // w0 writes sample "dynamic", r reads sample 0 after it (and covers it
    // in the frontier); w1 writes sample 1, which r's sample never meets but
    // w0's may: w1 is ordered after w0 through the walk behind r.
    lir_node *rt = constant(entry, 0);
    // An add node is not a constant to the tracker, so its sample counts as unknown and may equal
    // any other. It is not evaluated: 0 + 0 would give sample 0, and w1 on sample 1 would then
    // have no edge to w0.
    lir_node *dynamic = node(entry, CMPBE_OP_ADD, kI32);
    use(dynamic, 0, rt);
    use(dynamic, 1, rt);
    lir_node *w0 = tile(CMPBE_OP_TILE_WRITE, rt, dynamic);
    lir_node *r = tile(CMPBE_OP_TILE_READ, rt, constant(entry, 0));
    lir_node *w1 = tile(CMPBE_OP_TILE_WRITE, rt, constant(entry, 1));
    lir_node *p1 = pointer(1, "c");
    lir_node *other = store(p1);
    add({w0, r, w1, other});
    EXPECT_EQ(preds(r), (std::set<lir_node *>{w0}));
    // The samples 0 and 1 of r and w1 differ, so r gives w1 no edge and no path to w0. Stopping at
    // r because it covers w0 would lose this ordering.
    EXPECT_EQ(preds(w1), (std::set<lir_node *>{w0}));
    EXPECT_TRUE(preds(other).empty()) << "a buffer store and tile accesses never meet";
}

// The mask has one bit for each address space. The first flag makes the barrier order loads, the
// second stores, and an access is ordered when both its space and its kind are named.
TEST_F(LirOrderTracker, ABarrierOrdersOnlyTheAccessesItsMaskAndFlagsName)
{
    struct Case {
        uint32_t mask;
        uint32_t flag0, flag1;
        bool is_store;
        uint32_t space;
        bool ordered;
    };
    // With mask 1 << 7 and flags 0, 1 a store to space 7 is ordered and a load from it is not;
    // flags 1, 0 turn this round. With mask 1 << 6 even both flags leave a store to space 7 free.
    const Case cases[] = {
        {1u << 7, 0, 1, true, 7, true},  {1u << 7, 0, 1, false, 7, false}, {1u << 7, 1, 0, false, 7, true},
        {1u << 7, 1, 0, true, 7, false}, {1u << 6, 1, 1, true, 7, false},  {1u << 7, 1, 1, true, 7, true},
    };
    for (const Case &c : cases) {
        // A fresh tracker for each case, or the barriers and accesses of earlier cases would take
        // part in the ordering.
        lir_order_tracker_init(&tracker, &context, &temp);
        lir_node *barrier = lir_node_new_void_imm(entry, CMPBE_OP_BARRIER, c.mask, c.flag0, c.flag1);
        ASSERT_NE(barrier, nullptr);
        lir_node *p = pointer(c.space);
        lir_node *access = c.is_store ? store(p) : load(p);
        add({barrier, access});
        // Asks for the one edge from this barrier, so the same line serves the ordered and the
        // unordered cases.
        EXPECT_EQ(preds(access).count(barrier) == 1, c.ordered)
            << "mask " << c.mask << " flags " << c.flag0 << c.flag1 << (c.is_store ? " store" : " load");
    }
    // Two barriers always meet.
    lir_order_tracker_init(&tracker, &context, &temp);
    // Neither barrier names a space or a kind of access, so the edge cannot come from mask or
    // flags: being barriers is enough. The second opcode differs to show that the rule holds
    // across barrier kinds.
    lir_node *b1 = lir_node_new_void_imm(entry, CMPBE_OP_BARRIER, 0, 0, 0);
    lir_node *b2 = lir_node_new_void_imm(entry, CMPBE_OP_BARRIER_PATCH, 0, 0, 0);
    add({b1, b2});
    EXPECT_EQ(preds(b2), (std::set<lir_node *>{b1}));
}

TEST_F(LirOrderTracker, TileAccessesMeetOnTheSameTargetAndSample)
{
    lir_node *rt0 = constant(entry, 0);
    lir_node *rt1 = constant(entry, 1);
    lir_node *s0 = constant(entry, 0);
    lir_node *s1 = constant(entry, 1);
    // The sum would be 1 if it were worked out, and so differ from sample 0. The tracker must
    // treat it as unknown instead, which is why the case using it expects an edge.
    lir_node *dynamic = node(entry, CMPBE_OP_ADD, kI32);
    use(dynamic, 0, s0);
    use(dynamic, 1, s1);
    struct Case {
        uint32_t first, second;
        lir_node *rt_second;
        lir_node *sample_second;
        bool ordered;
    };
    // The first access is on target rt0 and sample s0 in every case. An edge needs the same
    // target, samples that may be equal, and at least one write: another target or another
    // constant sample gives none, and neither do two reads of the same sample.
    const Case cases[] = {
        {CMPBE_OP_TILE_WRITE, CMPBE_OP_TILE_WRITE, rt1, s0, false},
        {CMPBE_OP_TILE_WRITE, CMPBE_OP_TILE_READ, rt0, s0, true},
        {CMPBE_OP_TILE_WRITE, CMPBE_OP_TILE_READ, rt0, s1, false},
        {CMPBE_OP_TILE_WRITE, CMPBE_OP_TILE_READ, rt0, dynamic, true},
        {CMPBE_OP_TILE_READ, CMPBE_OP_TILE_READ, rt0, s0, false},
        {CMPBE_OP_TILE_READ, CMPBE_OP_TILE_WRITE, rt0, s0, true},
    };
    for (const Case &c : cases) {
        lir_order_tracker_init(&tracker, &context, &temp);
        lir_node *a = tile(c.first, rt0, s0);
        lir_node *b = tile(c.second, c.rt_second, c.sample_second);
        add({a, b});
        EXPECT_EQ(preds(b).count(a) == 1, c.ordered) << c.first << " then " << c.second;
    }
}

TEST_F(LirOrderTracker, AnOutputFollowsOutputsStageEffectsAndTileAccessesOnly)
{
    // Builds an output node with three constant operands. The second node of every case is a
    // colour write made here, and what varies is the node before it.
    auto output = [&](uint32_t opcode) {
        lir_node *n = node(entry, opcode, 0);
        for (uint32_t i = 0; i < 3; i++)
            use(n, i, one());
        return n;
    };
    struct Case {
        const char *what;
        // A function rather than a node, so that the first node is built inside its own case, just
        // ahead of the colour write that follows it.
        std::function<lir_node *()> first;
        bool ordered;
    };
    const Case cases[] = {
        {"a colour write", [&] { return output(CMPBE_OP_COLOR_WRITE); }, true},
        {"an integer colour write", [&] { return output(CMPBE_OP_COLOR_WRITE_INT); }, true},
        {"an alpha test",
         [&] {
             lir_node *n = node(entry, CMPBE_OP_ATEST, 0);
             use(n, 0, one());
             use(n, 1, one());
             return n;
         },
         true},
        {"a tile read", [&] { return tile(CMPBE_OP_TILE_READ, one(), one()); }, true},
        {"a buffer store", [&] { return store(pointer(1)); }, false},
        {"a buffer load", [&] { return load(pointer(1)); }, false},
    };
    for (const Case &c : cases) {
        lir_order_tracker_init(&tracker, &context, &temp);
        lir_node *a = c.first();
        lir_node *b = output(CMPBE_OP_COLOR_WRITE);
        add({a, b});
        // Buffer accesses stay free to move across an output, while another output, an alpha test
        // or a tile read does not. The tile read is ordered even though it writes nothing.
        EXPECT_EQ(preds(b).count(a) == 1, c.ordered) << c.what;
    }
}

// In chain mode no conflict is looked for. The three loads use different symbols and would not
// conflict in the normal mode, as none of them writes, yet each one follows the load before it.
TEST_F(LirOrderTracker, ChainModeFollowsThePreviousOrderedNode)
{
    lir_node *l1 = load(pointer(1, "x"));
    lir_node *l2 = load(pointer(7, "y"));
    lir_node *pure = node(entry, CMPBE_OP_ADD, kI32);
    use(pure, 0, l1);
    use(pure, 1, l2);
    lir_node *l3 = load(pointer(2, "z"));
    // The mode is chosen before the first node is added, so that it holds for the whole chain.
    lir_order_tracker_set_chain_mode(&tracker);
    add({l1, l2, pure, l3});
    EXPECT_TRUE(preds(l1).empty());
    EXPECT_EQ(preds(l2), (std::set<lir_node *>{l1}));
    EXPECT_TRUE(preds(pure).empty());
    // The add between the loads neither gets an edge nor becomes the previous node, so the chain
    // runs from l2 straight to l3.
    EXPECT_EQ(preds(l3), (std::set<lir_node *>{l2}));
}

// Asks the conflict question directly for pairs of accesses. No node is added to the tracker, so
// the answers depend on the two nodes alone and not on a frontier.
TEST_F(LirOrderTracker, MemoryConflictsByAddressSpaceAndRange)
{
    lir_node *a = pointer(7, "a");
    lir_node *store_a = store(a);
    // The same bytes, written and read.
    EXPECT_TRUE(lir_order_tracker_memory_conflict(&tracker, store_a, load(a)));
    // Spaces 3 and 7 may name the same memory; other different spaces never.
    EXPECT_TRUE(lir_order_tracker_memory_conflict(&tracker, store_a, load(pointer(3, "g"))));
    // The symbols differ in this pair just as they do in the pair of spaces 7 and 3 above, so it
    // is the address space that decides between the two answers.
    EXPECT_FALSE(lir_order_tracker_memory_conflict(&tracker, store_a, load(pointer(1, "i"))));
    // Disjoint constant ranges of one base do not meet; overlapping ones do.
    lir_node *at0 = lir_node_new_binary(&context, entry, CMPBE_OP_ADD, a->type, a, constant(entry, 0));
    // Each access is four bytes wide. Offset 0 covers bytes 0 to 3 and offset 4 covers bytes 4 to
    // 7, so they stay apart; offset 2 covers bytes 2 to 5 and shares bytes 2 and 3 with the first.
    lir_node *at4 = lir_node_new_binary(&context, entry, CMPBE_OP_ADD, a->type, a, constant(entry, 4));
    lir_node *at2 = lir_node_new_binary(&context, entry, CMPBE_OP_ADD, a->type, a, constant(entry, 2));
    EXPECT_FALSE(lir_order_tracker_memory_conflict(&tracker, store(at0), load(at4)));
    EXPECT_TRUE(lir_order_tracker_memory_conflict(&tracker, store(at0), load(at2)));
}

// An address is split into a base pointer, one variable index and a constant byte offset. For p +
// (i + 8) the constant is pulled out of the inner sum, which gives base p, index i and offset 8.
TEST_F(LirOrderTracker, AddressesDecomposeIntoBaseIndexAndOffset)
{
    lir_node *p = pointer(1);
    // An add without operands stands in for an index that cannot be split further, so it has to
    // come back whole.
    lir_node *i = node(entry, CMPBE_OP_ADD, kI32);
    lir_node *c8 = constant(entry, 8);
    auto add_of = [&](lir_node *x, lir_node *y, lir_type type) {
        lir_node *n = node(entry, CMPBE_OP_ADD, type);
        use(n, 0, x);
        use(n, 1, y);
        return n;
    };
    lir_node *plus_const = add_of(p, c8, p->type);
    lir_node *plus_index = add_of(p, i, p->type);
    lir_node *plus_both = add_of(p, add_of(i, c8, kI32), p->type);
    // The same kind of sum as an integer, not a pointer: it is left in one piece as the base, and
    // its 8 does not become an offset.
    lir_node *not_pointer = add_of(i, c8, kI32);
    struct Case {
        lir_node *address, *base, *index;
        int64_t offset;
    };
    const Case cases[] = {{p, p, nullptr, 0},
                          {plus_const, p, nullptr, 8},
                          {plus_index, p, i, 0},
                          {plus_both, p, i, 8},
                          {not_pointer, not_pointer, nullptr, 0}};
    for (const Case &c : cases) {
        lir_node *base = nullptr, *index = nullptr;
        // A start value that no case expects, so an offset left unwritten shows up, also where the
        // right answer is 0.
        int64_t offset = -5;
        lir_address_decompose(c.address, &base, &index, &offset);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(offset, c.offset);
    }
}

} // namespace

namespace {

// A lane expression is the scalar that computes one lane of a vector node. The tests look at how
// it is found or rebuilt, and then at the alias query, which compares addresses in that form.
class LirAddressLane : public lir_test::PassTest {
  protected:
    // Built by hand from the fields of a type word: the kind in the low bits, the size class from
    // bit 8 and the lane count from bit 16. This one is four 32-bit integers.
    static constexpr lir_type kV4 = (LIR_TYPE_KIND_INT) | (LIR_SIZE_CLASS_32 << 8) | (4u << 16);

    lir_node *pointer_to(const char *name)
    {
        return lir_node_new_symbol_address(&context, entry, lir_type_make_pointer(LIR_SIZE_CLASS_64, 5),
                                           lir_module_new_symbol(&context, name, 5, 64, 4));
    }

    // Each call loads through a new symbol, so two vector loads are distinct sources. A load is no
    // lane operation, which makes it the point where following a lane ends.
    lir_node *vector_load() { return lir_build_load(&context, entry, CMPBE_OP_LOAD, kV4, 4, pointer_to("v")); }

    // Packs up to eight selectors into the low word, selector i in byte i, and leaves the other
    // bytes at 0xff, which reads as unused. {3, 2, 1, 0} becomes 0xffffffff00010203. The high word
    // is passed separately as all ones.
    static uint64_t row(std::initializer_list<int> sel)
    {
        uint64_t word = ~uint64_t(0);
        int i = 0;
        for (int s : sel) {
            // The byte starts as 0xff, so it has to be cleared before a selector can be merged in
            // with an or.
            word &= ~(uint64_t(0xff) << (8 * i));
            // Going through uint8_t keeps a negative selector to its own byte; widened directly,
            // its sign bits would fill the bytes above.
            word |= uint64_t(static_cast<uint8_t>(s)) << (8 * i);
            i++;
        }
        return word;
    }

    // A one-lane swizzle of source taking lane.
    static void expect_lane_of(const lir_node *n, const lir_node *source, int lane)
    {
        // Stops before the reads below touch a null node.
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->opcode, CMPBE_OP_SWIZZLE);
        EXPECT_EQ(lir_type_get_vector_width(n->type), 1u);
        EXPECT_EQ(lir_node_get_operand(n, 0), source);
        EXPECT_EQ(n->payload.swizzle.sel[0], lane);
    }
};

TEST_F(LirAddressLane, FollowsLanesThroughSwizzlesAndCombines)
{
    lir_node *l = vector_load();
    lir_node *m = vector_load();
    lir_node *s = lir_node_new_swizzle(&context, entry, kV4, row({3, 2, 1, 0}), ~uint64_t(0), l);
    lir_node *parts[2] = {l, m};
    // A combine's selector names an operand, and the lane keeps its position. Lanes 0 to 3 are
    // thus lane 0 of l, lane 1 of m, lane 2 of l and lane 3 of m. A swizzle's selector names a
    // lane of its single source instead.
    lir_node *c = lir_build_combine(&context, entry, kV4, row({0, 1, 0, 1}), ~uint64_t(0), 2, parts);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(c, nullptr);
    lir_node *scalar = lir_build_load(&context, entry, CMPBE_OP_LOAD, kI32, 4, pointer_to("w"));

    // Too shallow: the node itself; a scalar that is no lane operation
    // too; a vector that is none as the swizzle of the lane.
    EXPECT_EQ(lir_address_lane_expression(&context, s, 0, 1), s);
    EXPECT_EQ(lir_address_lane_expression(&context, scalar, 0, 6), scalar);
    expect_lane_of(lir_address_lane_expression(&context, l, 2, 6), l, 2);
    // Lane 1 of the reversal is lane 2 of its source; lane 3 of the
    // combine comes from its second operand.
    expect_lane_of(lir_address_lane_expression(&context, s, 1, 6), l, 2);
    expect_lane_of(lir_address_lane_expression(&context, c, 3, 6), m, 3);
}

// The multiply is not wrapped in a swizzle. It is rebuilt as a one-lane multiply whose operands
// each pick lane 2 of the original operand, so the lane request moves down to the sources.
TEST_F(LirAddressLane, RebuildsLaneOperationsOnOneLane)
{
    lir_node *l = vector_load();
    lir_node *m = vector_load();
    lir_node *sum = node(entry, CMPBE_OP_MUL, kV4);
    use(sum, 0, l);
    use(sum, 1, m);
    lir_node *lane = lir_address_lane_expression(&context, sum, 2, 6);
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->opcode, CMPBE_OP_MUL);
    EXPECT_EQ(lir_type_get_vector_width(lane->type), 1u);
    ASSERT_EQ(lir_node_num_operands(lane), 2u);
    // Collected as a set, so the test does not fix which operand of the multiply comes first.
    std::set<lir_node *> sources;
    for (uint32_t i = 0; i < 2; i++) {
        lir_node *op = lir_node_get_operand(lane, i);
        ASSERT_EQ(op->opcode, CMPBE_OP_SWIZZLE);
        EXPECT_EQ(op->payload.swizzle.sel[0], 2);
        sources.insert(lir_node_get_operand(op, 0));
    }
    EXPECT_EQ(sources, (std::set<lir_node *>{l, m}));
    // A scalar lane operation over operands that stay is its own lane.
    lir_node *i = lir_build_load(&context, entry, CMPBE_OP_LOAD, kI32, 4, pointer_to("w"));
    lir_node *plus = node(entry, CMPBE_OP_ADD, kI32);
    use(plus, 0, i);
    use(plus, 1, constant(entry, 8));
    // Nothing below the add changes, so the very same node comes back instead of a copy.
    EXPECT_EQ(lir_address_lane_expression(&context, plus, 0, 6), plus);
}

// The alias query compares the lane-0 forms: an index picked out of a
// combine is the index itself, so two stores 4 bytes apart stay apart.
TEST_F(LirAddressLane, AliasQueriesSeeThroughLaneShapes)
{
    lir_node *p = pointer_to("a");
    lir_node *i = lir_build_load(&context, entry, CMPBE_OP_LOAD, kI32, 4, pointer_to("w"));
    auto add_of = [&](lir_node *x, lir_node *y, lir_type type) {
        lir_node *n = node(entry, CMPBE_OP_ADD, type);
        use(n, 0, x);
        use(n, 1, y);
        return n;
    };
    const lir_type v2 = lir_type_with_vector_width(kI32, 2);
    // Lane 0 of the pair is i + 8 and lane 1 is i. The swizzle below picks lane 0, so at8 is p + i
    // + 8 behind two lane nodes.
    lir_node *parts[2] = {add_of(i, constant(entry, 8), kI32), i};
    lir_node *pair = lir_build_combine(&context, entry, v2, row({0, 1}), ~uint64_t(0), 2, parts);
    lir_node *picked = lir_node_new_swizzle(&context, entry, kI32, row({0}), ~uint64_t(0), pair);
    ASSERT_NE(picked, nullptr);
    lir_node *at8 = add_of(p, picked, p->type);
    // The other two are in the form the simplifier leaves, as the canonical
    // form of the first is: (p + i) + c.
    lir_node *at12 = lir_simplify_and_fold_node(&context, add_of(p, add_of(i, constant(entry, 12), kI32), p->type));
    lir_node *at10 = lir_simplify_and_fold_node(&context, add_of(p, add_of(i, constant(entry, 10), kI32), p->type));
    ASSERT_NE(at12, nullptr);
    ASSERT_NE(at10, nullptr);
    lir_node *a = lir_build_store(&context, entry, CMPBE_OP_STORE, kI32, 4, 0, at8, i);
    lir_node *b = lir_build_store(&context, entry, CMPBE_OP_STORE, kI32, 4, 0, at12, i);
    lir_node *c = lir_build_store(&context, entry, CMPBE_OP_STORE, kI32, 4, 0, at10, i);
    lir_mem_query query;
    ASSERT_TRUE(lir_mem_query_init(&query, &context, &pool));
    // With four-byte stores, a covers bytes 8 to 11 past p + i and b covers 12 to 15. The store at
    // 10 covers 10 to 13 and shares bytes 10 and 11 with a. Unless the combine and the swizzle are
    // seen through, a and b have no common index to compare.
    EXPECT_FALSE(lir_mem_may_alias(&query, a, b));
    EXPECT_TRUE(lir_mem_may_alias(&query, a, c));
}

} // namespace
