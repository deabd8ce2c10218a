// The memory-order tracker: which earlier side effects a node is ordered
// after, the edges it leaves out because another path covers them, the
// conflict rules for barriers and tile accesses, and chain mode.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "compiler/lir/vexa_lir_build.h"
#include "compiler/lir/vexa_lir_construct.h"
#include "compiler/lir/vexa_lir_order_tracker.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Feeds hand-made nodes to the memory-order tracker in program order and reads back the order
// edges it hangs on them. The helpers build loads, stores and tile accesses in the entry block,
// add passes them to the tracker, and preds collects the edges of one node. The tracker keeps
// state between adds, so a test that tries several cases initialises it again for each. The last
// test leaves the tracker aside and checks how an address is split up.
class LirOrderTracker : public lir_test::PassTest {
  protected:
    void SetUp() override
    {
        // The base class goes first, because the pool and the tracker are set up from the
        // fixture's allocator and context.
        PassTest::SetUp();
        ASSERT_EQ(cmpbep_pool_init(&temp, 0, &allocator), 1);
        lir_order_tracker_init(&tracker, &context, &temp);
    }

    void TearDown() override
    {
        // The reverse of SetUp: the pool was made from the fixture's allocator, so it goes before
        // the base class is torn down.
        cmpbep_pool_destroy(&temp);
        PassTest::TearDown();
    }

    // Makes a new symbol on each call, so two accesses to the same address must share the result
    // of one call.
    lir_node *pointer(uint32_t space, const char *name = "b")
    {
        return lir_node_new_symbol_address(&context, entry, lir_type_make_pointer(LIR_SIZE_CLASS_64, space),
                                           lir_module_new_symbol(&context, name, 5, 16, 4));
    }

    lir_node *load(lir_node *ptr) { return lir_build_load(&context, entry, CMPBE_OP_LOAD, kI32, 4, ptr); }
    lir_node *store(lir_node *ptr) { return lir_build_store(&context, entry, CMPBE_OP_STORE, kI32, 4, 0, ptr, one()); }
    lir_node *one() { return constant(entry, 1); }

    // A tile access of render target rt at sample.
    lir_node *tile(uint32_t opcode, lir_node *rt, lir_node *sample)
    {
        lir_node *n = node(entry, opcode, kI32);
        use(n, 0, rt);
        use(n, 1, sample);
        // Only a write has a third operand, the value to store.
        if (opcode == CMPBE_OP_TILE_WRITE)
            use(n, 2, one());
        return n;
    }

    // The order of the list is the program order the tracker sees: a node can only be ordered
    // after nodes that were added before it. The nodes exist in the block already, and creating
    // them does not tell the tracker about them.
    void add(std::initializer_list<lir_node *> nodes)
    {
        for (lir_node *n : nodes)
            ASSERT_TRUE(lir_order_tracker_add(&tracker, n));
    }

    static std::set<lir_node *> preds(const lir_node *n)
    {
        // A set, so that the expectations do not depend on the order in which the tracker made the
        // edges.
        std::set<lir_node *> out;
        for (const lir_use *u = lir_node_first_order_pred(n); u != nullptr; u = lir_use_next_in(u))
            out.insert(lir_use_source(u));
        return out;
    }

    cmpbep_pool temp;
    lir_order_tracker tracker;
};

TEST_F(LirOrderTracker, AnEdgeCoveredThroughAnotherNodeIsLeftOut)
{
    lir_node *p = pointer(7);
    lir_node *s1 = store(p);
    lir_node *l = load(p);
    lir_node *s2 = store(p);
    // Uses the load's value but touches no memory. The data dependence alone must not produce an
    // order edge.
    lir_node *pure = node(entry, CMPBE_OP_ADD, kI32);
    use(pure, 0, l);
    use(pure, 1, l);
    add({s1, l, s2, pure});
    EXPECT_TRUE(preds(s1).empty());
    EXPECT_EQ(preds(l), (std::set<lir_node *>{s1}));
    // The second store conflicts with both earlier nodes, but the path s2 -> l -> s1 already
    // orders it after the first store, so a direct edge to s1 would add nothing.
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
    // Adds zero to zero, yet it is not a constant node, and the tracker has to assume that it may
    // equal any sample number.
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
    // Sample 1 never meets the read's sample 0, so the read gives no edge. A search that stopped
    // there would lose the conflict with w0.
    EXPECT_EQ(preds(w1), (std::set<lir_node *>{w0}));
    EXPECT_TRUE(preds(other).empty()) << "a buffer store and tile accesses never meet";
}

TEST_F(LirOrderTracker, ABarrierOrdersOnlyTheAccessesItsMaskAndFlagsName)
{
    struct Case {
        // Bit n names address space n: 1 << 7 covers an access in space 7, and 1 << 6 does not.
        uint32_t mask;
        // flag0 makes the barrier order loads and flag1 stores. With flags 0 and 1, a store in
        // space 7 is ordered and a load there is not.
        uint32_t flag0, flag1;
        bool is_store;
        uint32_t space;
        bool ordered;
    };
    const Case cases[] = {
        {1u << 7, 0, 1, true, 7, true},  {1u << 7, 0, 1, false, 7, false}, {1u << 7, 1, 0, false, 7, true},
        {1u << 7, 1, 0, true, 7, false}, {1u << 6, 1, 1, true, 7, false},  {1u << 7, 1, 1, true, 7, true},
    };
    for (const Case &c : cases) {
        // Starts with an empty history. Otherwise the barriers and accesses of earlier rows would
        // still be candidates for edges.
        lir_order_tracker_init(&tracker, &context, &temp);
        lir_node *barrier = lir_node_new_void_imm(entry, CMPBE_OP_BARRIER, c.mask, c.flag0, c.flag1);
        ASSERT_NE(barrier, nullptr);
        lir_node *p = pointer(c.space);
        lir_node *access = c.is_store ? store(p) : load(p);
        add({barrier, access});
        EXPECT_EQ(preds(access).count(barrier) == 1, c.ordered)
            << "mask " << c.mask << " flags " << c.flag0 << c.flag1 << (c.is_store ? " store" : " load");
    }
    // Two barriers always meet.
    lir_order_tracker_init(&tracker, &context, &temp);
    // The masks and flags are all zero, so neither barrier names any memory, and the edge must
    // come from the rule for barrier pairs alone.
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
    lir_node *dynamic = node(entry, CMPBE_OP_ADD, kI32);
    use(dynamic, 0, s0);
    use(dynamic, 1, s1);
    struct Case {
        uint32_t first, second;
        lir_node *rt_second;
        lir_node *sample_second;
        bool ordered;
    };
    // The first access is always to rt0 at s0. Each row changes what decides a conflict: another
    // target or another constant sample separates the two, an unknown sample does not, and two
    // reads never need an order.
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

TEST_F(LirOrderTracker, ChainModeFollowsThePreviousOrderedNode)
{
    lir_node *l1 = load(pointer(1, "x"));
    lir_node *l2 = load(pointer(7, "y"));
    lir_node *pure = node(entry, CMPBE_OP_ADD, kI32);
    use(pure, 0, l1);
    use(pure, 1, l2);
    lir_node *l3 = load(pointer(2, "z"));
    // Must be set before the first add. From here each ordered node gets one edge, to the ordered
    // node just before it, whatever memory the two touch.
    lir_order_tracker_set_chain_mode(&tracker);
    add({l1, l2, pure, l3});
    EXPECT_TRUE(preds(l1).empty());
    EXPECT_EQ(preds(l2), (std::set<lir_node *>{l1}));
    EXPECT_TRUE(preds(pure).empty());
    // The pure node between the loads neither gets an edge nor breaks the chain, and l1 is reached
    // only through l2.
    EXPECT_EQ(preds(l3), (std::set<lir_node *>{l2}));
}

TEST_F(LirOrderTracker, AddressesDecomposeIntoBaseIndexAndOffset)
{
    lir_node *p = pointer(1);
    // Has no operands of its own. The test needs only its identity, as an index that cannot be
    // split further.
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
    // The constant sits inside the index operand, so the split has to look one level down: p + (i
    // + 8) gives base p, index i and offset 8.
    lir_node *plus_both = add_of(p, add_of(i, c8, kI32), p->type);
    // The same sum as an integer is not taken apart, since its type is no pointer: the whole node
    // becomes the base.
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
        // Starts at a value no row expects, so a call that left the offset unwritten would fail
        // even where 0 is the answer.
        int64_t offset = -5;
        lir_address_decompose(c.address, &base, &index, &offset);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(offset, c.offset);
    }
}

} // namespace
