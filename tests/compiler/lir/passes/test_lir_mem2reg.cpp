// Promotion of allocas to SSA values through the runner: which allocas are
// promoted, the slices and copies, the lane views of partial accesses,
// pruned phis, and generated functions that run alike in the evaluator
// before and after inlining and promotion.

#include <string.h>

#include <map>
#include <random>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "tests/compiler/lir/lir_byte_memory.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Pointers here are 64 bits wide. The two constants below pack a type by hand, with the kind in
// the low bits, the size class from bit 8 and the lane count from bit 16, so 4u << 16 means four
// lanes.
const lir_type kPtr = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);
constexpr lir_type kF32 = LIR_TYPE_KIND_FLOAT | (LIR_SIZE_CLASS_32 << 8) | (1u << 16);
constexpr lir_type kI32x4 = LIR_TYPE_KIND_INT | (LIR_SIZE_CLASS_32 << 8) | (4u << 16);

// Each builder checks its node with EXPECT, not ASSERT, so a failed build is reported but the test
// carries on with a null node. They all work on the fixture's current context, entry and fn.
class LirMem2reg : public lir_test::PassTest {
  protected:
    lir_node *alloca_of(uint64_t size)
    {
        lir_node *a = lir_node_new_alloca(&context, entry, kPtr, size, 16);
        EXPECT_NE(a, nullptr);
        return a;
    }

    lir_node *at(lir_block *b, lir_node *base, uint64_t offset)
    {
        // Offset 0 hands back the base itself, so an access there uses the alloca directly as its
        // address. Any other offset becomes ADD(base, constant) and keeps the base's type, for
        // example at(entry, a, 16) gives a + 16.
        if (offset == 0)
            return base;
        lir_node *c = lir_build_int_const(&context, b, offset, 1, LIR_SIZE_CLASS_64);
        lir_node *n = lir_node_new_binary(&context, b, CMPBE_OP_ADD, base->type, base, c);
        EXPECT_NE(n, nullptr);
        return n;
    }

    lir_node *store(lir_block *b, lir_node *pointer, lir_node *value)
    {
        // The access type comes from the value, so the number of bytes written follows the value:
        // 4 for a scalar constant and 16 for a vec4. The 4 passed here stays the same for both.
        lir_node *s = lir_build_store(&context, b, CMPBE_OP_STORE, value->type, 4, 0, pointer, value);
        EXPECT_NE(s, nullptr);
        return s;
    }

    lir_node *load(lir_block *b, lir_node *pointer, lir_type type)
    {
        // The type is the caller's choice and need not match what was stored, which is how the
        // tests read a float or one lane out of a wide store.
        lir_node *l = lir_build_load(&context, b, CMPBE_OP_LOAD, type, 4, pointer);
        EXPECT_NE(l, nullptr);
        return l;
    }

    lir_node *vec4(lir_block *b, uint32_t x, uint32_t y, uint32_t z, uint32_t w)
    {
        // x is lane 0 and sits at the lowest address, so a 4-byte access at offset 4 meets y.
        const uint32_t lanes[4] = {x, y, z, w};
        lir_node *n = lir_build_const_from_bytes(&context, b, kI32x4, lanes);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // A memory copy of count bytes (a constant unless given as a node).
    lir_node *copy(lir_block *b, lir_node *to, lir_node *from, lir_node *count)
    {
        // The destination comes before the source. The 16 is the copy's alignment, and
        // CopyIntoForeignMemoryBecomesSliceStores expects to find it again on the stores that
        // replace a copy.
        lir_node *c = lir_build_mem198(&context, b, 16, to, from, count, 0, 0);
        EXPECT_NE(c, nullptr);
        return c;
    }

    lir_node *count_of(lir_block *b, uint64_t bytes) { return lir_build_int_const(&context, b, bytes, 1, 2); }

    // The node that main returns.
    lir_node *returned() const
    {
        // Looked up afresh on each call, since a pass replaces the operand: after promotion this
        // is the value that took the place of the returned load. The result is null when the exit
        // block has no terminator value.
        lir_node *rv = lir_block_get_terminator_value(fn->cfg->exit);
        return rv != nullptr ? lir_node_get_operand(rv, 0) : nullptr;
    }

    lir_node *returns_all(lir_block *b, std::vector<lir_node *> values)
    {
        // Operand i is values[i], so tests can check the value that replaced each load by its
        // position. The block becomes the function's exit, and a successful call returns the
        // owning function.
        lir_node *r = node(b, CMPBE_OP_RETURN_VALUES, 0);
        for (uint32_t i = 0; i < values.size(); i++)
            use(r, i, values[i]);
        EXPECT_EQ(lir_block_set_terminator(&context, b, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), b->function);
        return r;
    }

    // Counts in whatever fn points to now, so after a switch to another function it no longer sees
    // the earlier one.
    size_t count(uint32_t opcode) const { return nodes_of(fn, opcode).size(); }
};

TEST_F(LirMem2reg, TwoSixteenByteAccessesBecomeTwoSlices)
{
    lir_node *a = alloca_of(32);
    lir_node *v0 = vec4(entry, 1, 2, 3, 4);
    lir_node *v1 = vec4(entry, 5, 6, 7, 8);
    store(entry, at(entry, a, 0), v0);
    store(entry, at(entry, a, 16), v1);
    // The loads run in the opposite order to the stores, so a mix-up of the two slices would show
    // as swapped return operands.
    lir_node *l1 = load(entry, at(entry, a, 16), kI32x4);
    lir_node *l0 = load(entry, at(entry, a, 0), kI32x4);
    lir_node *rv = returns_all(entry, {l0, l1});
    ASSERT_TRUE(run("mem2reg"));
    EXPECT_EQ(count(CMPBE_OP_ALLOCA), 0u);
    EXPECT_EQ(count(CMPBE_OP_LOAD), 0u);
    EXPECT_EQ(count(CMPBE_OP_STORE), 0u);
    // The function keeps a set of its allocas beside the nodes in its blocks, and promotion has to
    // clear both.
    EXPECT_EQ(cmpbep_ptr_set_count(&fn->allocas), 0u);
    // Load and store share one type, so the stored node itself reaches the return with no cast in
    // between.
    EXPECT_EQ(lir_node_get_operand(rv, 0), v0);
    EXPECT_EQ(lir_node_get_operand(rv, 1), v1);
}

TEST_F(LirMem2reg, AllocasThatStayInMemory)
{
    struct Case {
        const char *what;
        int kind;
    } cases[] = {{"12-byte accesses at 0 and 8 need a 20-byte slice", 0},
                 {"its address is stored", 1},
                 {"its address is passed to a call", 2},
                 {"a variable offset", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The check for exactly one alloca below needs each case to start in a function of its
        // own, because the allocas of earlier cases stay in memory.
        switch_to(c.what);
        lir_node *a = alloca_of(32);
        if (c.kind == 0) {
            // Three 32-bit lanes make 12 bytes. This store covers bytes 0 to 11 and the next
            // covers 8 to 19; they overlap in 8 to 11, so they can only share one slice of 0 to
            // 19, which is 20 bytes.
            store(entry, a, lir_build_int_const(&context, entry, 5, 3, LIR_SIZE_CLASS_32));
            store(entry, at(entry, a, 8), lir_build_int_const(&context, entry, 9, 3, LIR_SIZE_CLASS_32));
        } else {
            store(entry, a, vec4(entry, 1, 2, 3, 4));
        }
        // Only the variable offset case changes this pointer. The others end with a plain load
        // from the start of the alloca, which could be promoted but for the access made before it.
        lir_node *pointer = a;
        lir_symbol sym{};
        if (c.kind == 1) {
            lir_node *out = lir_node_new_symbol_address(&context, entry, lir_type_make_pointer(3, 2), &sym);
            // Here the alloca is the value being stored, not the address, so its pointer ends up
            // in memory that the pass does not track.
            ASSERT_NE(lir_build_store(&context, entry, CMPBE_OP_STORE, kPtr, 8, 0, out, a), nullptr);
        } else if (c.kind == 2) {
            lir_function *g = lir_module_add_function(&context, 0, nullptr, "g", 0, 1, &kPtr);
            ASSERT_NE(g, nullptr);
            // The callee is an empty body that ignores its pointer. Passing the address is enough
            // to keep the alloca in memory.
            ASSERT_NE(lir_block_make_exit(&context, block(g), 0, nullptr), nullptr);
            ASSERT_NE(lir_build_call(&context, entry, g, 1, &a), nullptr);
        } else if (c.kind == 3) {
            lir_node *table = lir_node_new_symbol_address(&context, entry, lir_type_make_pointer(3, 2), &sym);
            // The offset is read from a symbol's memory, so it cannot be reduced to a constant
            // that would pick a slice.
            lir_node *offset = load(entry, table, lir_type_make(LIR_TYPE_KIND_INT, 3, 1));
            pointer = lir_node_new_binary(&context, entry, CMPBE_OP_ADD, kPtr, a, offset);
        }
        returns(entry, load(entry, pointer, kI32));
        ASSERT_TRUE(run("mem2reg"));
        EXPECT_EQ(nodes_of(fn, CMPBE_OP_ALLOCA).size(), 1u);
        EXPECT_TRUE(cmpbep_ptr_set_contains(&fn->allocas, a));
        // These are lower bounds because the cases add accesses of their own: the variable offset
        // needs a second load, and the stored address a second store.
        EXPECT_GE(nodes_of(fn, CMPBE_OP_LOAD).size(), 1u);
        EXPECT_GE(nodes_of(fn, CMPBE_OP_STORE).size(), 1u);
    }
}

TEST_F(LirMem2reg, CopyBetweenAllocasFollowsTheSlices)
{
    lir_node *src = alloca_of(32);
    lir_node *dst = alloca_of(32);
    lir_node *v0 = vec4(entry, 1, 2, 3, 4);
    lir_node *v1 = vec4(entry, 5, 6, 7, 8);
    store(entry, src, v0);
    store(entry, at(entry, src, 16), v1);
    // The 32 bytes span both 16-byte slices of each alloca, so this one copy has to be split into
    // two slice copies.
    copy(entry, dst, src, count_of(entry, 32));
    lir_node *l0 = load(entry, dst, kI32x4);
    lir_node *l1 = load(entry, at(entry, dst, 16), kI32x4);
    returns_all(entry, {l0, l1});
    ASSERT_TRUE(run("mem2reg"));
    EXPECT_EQ(count(CMPBE_OP_ALLOCA), 0u);
    EXPECT_EQ(count(CMPBE_OP_MEM_198), 0u);
    EXPECT_EQ(count(CMPBE_OP_LOAD), 0u);
    // Both halves went through the byte view of the copy and back.
    lir_node *rv = lir_block_get_terminator_value(fn->cfg->exit);
    for (uint32_t i = 0; i < 2; i++) {
        lir_node *r = lir_node_get_operand(rv, i);
        // The expected chain is i32x4 to i8x16 to i32x4: the copy moves each slice as sixteen
        // bytes, and the load casts them back to its own type. The innermost operand must be the
        // vector stored at the same offset of the source.
        ASSERT_EQ(r->opcode, CMPBE_OP_BITCAST);
        lir_node *bytes = lir_node_get_operand(r, 0);
        EXPECT_EQ(bytes->type, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 16));
        ASSERT_EQ(bytes->opcode, CMPBE_OP_BITCAST);
        EXPECT_EQ(lir_node_get_operand(bytes, 0), i == 0 ? v0 : v1);
    }
}

TEST_F(LirMem2reg, CopyIntoForeignMemoryBecomesSliceStores)
{
    lir_symbol sym{};
    lir_node *out = lir_node_new_symbol_address(&context, entry, lir_type_make_pointer(LIR_SIZE_CLASS_64, 2), &sym);
    lir_node *src = alloca_of(32);
    lir_node *v0 = vec4(entry, 1, 2, 3, 4);
    lir_node *v1 = vec4(entry, 5, 6, 7, 8);
    store(entry, src, v0);
    store(entry, at(entry, src, 16), v1);
    // The destination is a symbol and not an alloca, so the bytes must still be written. Only the
    // source side can turn into values.
    copy(entry, out, src, count_of(entry, 32));
    returns(entry, constant(entry, 0));
    ASSERT_TRUE(run("mem2reg"));
    EXPECT_EQ(count(CMPBE_OP_ALLOCA), 0u);
    EXPECT_EQ(count(CMPBE_OP_MEM_198), 0u);
    auto stores = nodes_of(fn, CMPBE_OP_STORE);
    ASSERT_EQ(stores.size(), 2u) << "one 16-byte store per slice";
    std::map<uint64_t, lir_node *> by_offset;
    for (lir_node *s : stores) {
        EXPECT_EQ(lir_node_get_operand(s, 1)->type, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, 16));
        EXPECT_TRUE(lir_node_is_pinned(s));
        lir_node *address = lir_node_get_operand(s, 0);
        // The address is an ADD even for the slice at offset 0, where the constant is 0. This
        // differs from the at() helper, which returns the bare base there.
        ASSERT_EQ(address->opcode, CMPBE_OP_ADD);
        EXPECT_EQ(lir_node_get_operand(address, 0), out);
        // Keyed by offset, so the checks after the loop do not depend on the order in which the
        // stores are listed.
        by_offset[lir_const_get_lane_bits(lir_node_get_operand(address, 1), 0)] = s;
        // The alignment is that of the offset within the copy's.
        EXPECT_EQ(s->payload.imm.value, 16u);
    }
    ASSERT_EQ(by_offset.count(0), 1u);
    ASSERT_EQ(by_offset.count(16), 1u);
    lir_node *first = lir_node_get_operand(by_offset[0], 1);
    ASSERT_EQ(first->opcode, CMPBE_OP_BITCAST);
    EXPECT_EQ(lir_node_get_operand(first, 0), v0);
}

TEST_F(LirMem2reg, ComponentsThatStayInMemory)
{
    // The copies field is the number of memory copies that must survive the pass. In each case
    // that is every copy the case builds.
    struct Case {
        const char *what;
        int kind;
        size_t copies;
    } cases[] = {{"a byte count that is no constant", 0, 1},
                 {"foreign memory on both ends", 1, 3},
                 {"a source whose address escapes between its copies", 2, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        switch_to(c.what);
        lir_symbol sym{};
        lir_node *foreign = lir_node_new_symbol_address(&context, entry, lir_type_make_pointer(3, 2), &sym);
        // The third alloca comes first, so that its walk meets the second
        // copy before the source's walk does.
        lir_node *third = alloca_of(16);
        lir_node *a = alloca_of(16);
        lir_node *b = alloca_of(16);
        store(entry, a, vec4(entry, 1, 2, 3, 4));
        lir_node *n = count_of(entry, 16);
        if (c.kind == 0) {
            // Adding 16 to a loaded value gives a count unknown to the pass, so it cannot tell
            // which slices the copy covers.
            n = lir_node_new_binary(&context, entry, CMPBE_OP_ADD, kI32, load(entry, foreign, kI32), n);
            copy(entry, b, a, n);
        } else if (c.kind == 1) {
            // The chain runs from foreign to a, from a to b and from b to foreign. The two allocas
            // are joined by a copy and have foreign memory at both ends, so the whole group stays,
            // including the middle copy.
            copy(entry, a, foreign, n);
            copy(entry, b, a, n);
            copy(entry, foreign, b, n);
        } else {
            copy(entry, b, a, n);
            // The address of a escapes after the first copy and before the second. Both b and
            // third are tied to a by a copy, so neither can be promoted without it.
            ASSERT_NE(lir_build_store(&context, entry, CMPBE_OP_STORE, kPtr, 8, 0, foreign, a), nullptr);
            copy(entry, third, a, n);
            // Reads third and stores the result outside, so the alloca has a real use besides the
            // copy into it.
            store(entry, foreign, load(entry, third, kI32));
        }
        returns(entry, load(entry, b, kI32));
        ASSERT_TRUE(run("mem2reg"));
        EXPECT_TRUE(cmpbep_ptr_set_contains(&fn->allocas, a));
        EXPECT_TRUE(cmpbep_ptr_set_contains(&fn->allocas, b));
        // Only the escape case touches third. In the other two it has no accesses and is removed
        // like any unused alloca, while a and b stay.
        EXPECT_EQ(cmpbep_ptr_set_contains(&fn->allocas, third), c.kind == 2);
        EXPECT_EQ(nodes_of(fn, CMPBE_OP_MEM_198).size(), c.copies);
    }
}

TEST_F(LirMem2reg, FloatLoadInsideAWideStoreIsALaneView)
{
    lir_node *a = alloca_of(16);
    lir_node *v = vec4(entry, 10, 11, 12, 13);
    store(entry, a, v);
    returns(entry, load(entry, at(entry, a, 4), kF32));
    // The function returns a float here, so its declared return type has to be changed to match
    // the returned load.
    fn->ret_types[0] = kF32;
    ASSERT_TRUE(run("mem2reg"));
    lir_node *r = returned();
    ASSERT_EQ(r->opcode, CMPBE_OP_BITCAST);
    EXPECT_EQ(r->type, kF32);
    lir_node *lane = lir_node_get_operand(r, 0);
    // Byte offset 4 divided by 4 bytes per lane is lane 1, which holds 11. The lane is picked out
    // as an integer first, and its bits are then cast to float without conversion.
    ASSERT_EQ(lane->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(lane->type, kI32);
    EXPECT_EQ(lane->payload.swizzle.sel[0], 1);
    EXPECT_EQ(lir_node_get_operand(lane, 0), v);
}

TEST_F(LirMem2reg, NarrowStoreCombinesWithThePreviousValue)
{
    // The second round leaves out the wide store, so the lanes that the narrow store does not
    // write have no earlier value.
    for (bool previous : {true, false}) {
        SCOPED_TRACE(previous ? "after a wide store" : "no store before");
        switch_to(previous ? "after" : "none");
        lir_node *a = alloca_of(16);
        lir_node *v = vec4(entry, 1, 2, 3, 4);
        if (previous)
            store(entry, a, v);
        lir_node *w = constant(entry, 99);
        store(entry, at(entry, a, 8), w);
        fn->ret_types[0] = kI32x4;
        returns(entry, load(entry, a, kI32x4));
        ASSERT_TRUE(run("mem2reg"));
        lir_node *r = returned();
        ASSERT_EQ(r->opcode, CMPBE_OP_COMBINE);
        EXPECT_EQ(r->type, kI32x4);
        // Selector 0 takes a lane from the first operand, the new value, and 1 takes it from the
        // second, the old value. The store at byte 8 hits lane 8 / 4 = 2, so only that entry is 0.
        const int8_t want[4] = {1, 1, 0, 1};
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(r->payload.swizzle.sel[i], want[i]) << i;
        lir_node *placed = lir_node_get_operand(r, 0);
        ASSERT_EQ(placed->opcode, CMPBE_OP_SWIZZLE);
        // The scalar is first widened to four lanes. Only lane 2 is checked, since the combine
        // reads no other lane from this operand.
        EXPECT_EQ(placed->payload.swizzle.sel[2], 0);
        EXPECT_EQ(lir_node_get_operand(placed, 0), w);
        lir_node *old = lir_node_get_operand(r, 1);
        if (previous)
            EXPECT_EQ(old, v);
        else
            EXPECT_EQ(old->opcode, CMPBE_OP_UNDEF);
    }
}

TEST_F(LirMem2reg, PhisOnlyWhereTheSliceIsLiveIn)
{
    for (bool read_at_join : {true, false}) {
        SCOPED_TRACE(read_at_join ? "read at the join" : "overwritten at the join");
        switch_to(read_at_join ? "read" : "overwritten");
        lir_node *a = alloca_of(4);
        lir_block *t = block(), *o = block(), *j = block();
        // The condition is a constant, yet the pass leaves both arms in place, so the join still
        // has two incoming edges to merge.
        lir_node *cond = lir_build_bool_const(&context, entry, 1, 1, LIR_SIZE_CLASS_32);
        terminate(entry, cond, t, o);
        lir_node *one = constant(t, 1);
        store(t, a, one);
        terminate(t, nullptr, j);
        lir_node *two = constant(o, 2);
        store(o, a, two);
        terminate(o, nullptr, j);
        lir_node *three = constant(j, 3);
        // This store covers the whole slice before the load, so neither arm's value can reach the
        // load and a phi would be dead.
        if (!read_at_join)
            store(j, a, three);
        returns(j, load(j, a, kI32));
        ASSERT_TRUE(run("mem2reg"));
        EXPECT_EQ(count(CMPBE_OP_ALLOCA), 0u);
        auto phis = nodes_of(fn, CMPBE_OP_PHI);
        if (read_at_join) {
            ASSERT_EQ(phis.size(), 1u);
            EXPECT_EQ(returned(), phis[0]);
            // Incoming values are looked up by edge and not by position, so the test does not rely
            // on the order of the join's predecessors.
            EXPECT_EQ(lir_test::incoming_over(phis[0], lir_block_find_edge(t, j)), one);
            EXPECT_EQ(lir_test::incoming_over(phis[0], lir_block_find_edge(o, j)), two);
        } else {
            EXPECT_EQ(phis.size(), 0u);
            EXPECT_EQ(returned(), three);
        }
    }
}

// A slice is live into a block when its earliest load or full store there
// is a load, whatever the order the accesses are bound in: two allocas
// written on both sides of a diamond, then read and overwritten at the join
// in the orders of the table.
TEST_F(LirMem2reg, LiveInFollowsTheEarliestAccessOfTheJoin)
{
    // One step at the join: the index of the alloca it touches, and whether it stores or loads.
    struct Access {
        uint32_t alloca;
        bool store;
    };
    struct Case {
        const char *name;
        std::vector<Access> join;
        // Entry i says whether alloca i needs a phi, which holds when its first access in the join
        // list is a load.
        bool phi[2];
    };
    const Case cases[] = {
        {"read then overwritten", {{0, false}, {0, true}}, {true, false}},
        {"overwritten then read", {{0, true}, {0, false}}, {false, false}},
        {"interleaved", {{0, false}, {1, true}, {0, true}, {1, false}}, {true, false}},
        {"interleaved the other way", {{1, false}, {0, true}, {1, true}, {0, false}}, {false, true}},
        {"read twice around a store", {{1, false}, {1, true}, {1, false}, {0, false}}, {true, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        switch_to(c.name);
        lir_node *a[2] = {alloca_of(4), alloca_of(4)};
        lir_block *t = block(), *o = block(), *j = block();
        terminate(entry, lir_build_bool_const(&context, entry, 1, 1, LIR_SIZE_CLASS_32), t, o);
        lir_node *side_value[2][2];
        for (uint32_t k = 0; k < 2; k++) {
            lir_block *side = k == 0 ? t : o;
            // The values are 10 and 11 on the first side and 20 and 21 on the other. All four
            // differ, so a phi's incoming value tells which alloca it belongs to.
            for (uint32_t i = 0; i < 2; i++)
                store(side, a[i], side_value[k][i] = constant(side, 10 * (k + 1) + i));
            terminate(side, nullptr, j);
        }
        // Each load's expected value: the join's own last store before it,
        // else (null) the alloca's phi.
        std::vector<lir_node *> loads, expected;
        lir_node *last_store[2] = {nullptr, nullptr};
        for (const Access &x : c.join) {
            if (x.store) {
                // The store's value is also recorded as the last one for its alloca. In the
                // interleaved case one load precedes both stores, so alloca 1 gets 100 + 1 + 1 =
                // 102 and alloca 0 gets 101.
                store(j, a[x.alloca], last_store[x.alloca] = constant(j, 100 + loads.size() + x.alloca));
            } else {
                loads.push_back(load(j, a[x.alloca], kI32));
                // Null here means that no store at the join came before this load, so its value
                // must come from the phi, which exists only after the pass has run.
                expected.push_back(last_store[x.alloca]);
            }
        }
        returns_all(j, loads);
        ASSERT_TRUE(run("mem2reg"));
        EXPECT_EQ(count(CMPBE_OP_ALLOCA), 0u);
        // The phi of alloca i carries the values its two sides stored.
        lir_node *phi[2] = {nullptr, nullptr};
        auto phis = nodes_of(fn, CMPBE_OP_PHI);
        for (lir_node *p : phis)
            for (uint32_t i = 0; i < 2; i++)
                if (lir_test::incoming_over(p, lir_block_find_edge(t, j)) == side_value[0][i]) {
                    EXPECT_EQ(lir_test::incoming_over(p, lir_block_find_edge(o, j)), side_value[1][i]);
                    EXPECT_EQ(phi[i], nullptr) << "two phis for alloca " << i;
                    phi[i] = p;
                }
        // Together with the matching above, this total also rules out a stray phi that belongs to
        // neither alloca.
        EXPECT_EQ(phis.size(), size_t{c.phi[0]} + size_t{c.phi[1]});
        for (uint32_t i = 0; i < 2; i++)
            EXPECT_EQ(phi[i] != nullptr, c.phi[i]) << "alloca " << i;
        lir_node *rv = lir_block_get_terminator_value(fn->cfg->exit);
        ASSERT_NE(rv, nullptr);
        // Counts loads only, to stay in step with the operands of returns_all. For "read twice
        // around a store" load 0 is alloca 1's phi, load 1 is the stored 102 and load 2 is alloca
        // 0's phi.
        uint32_t k = 0;
        for (const Access &x : c.join) {
            if (x.store)
                continue;
            lir_node *want = expected[k] != nullptr ? expected[k] : phi[x.alloca];
            EXPECT_EQ(lir_node_get_operand(rv, k), want) << "load " << k;
            k++;
        }
    }
}

TEST_F(LirMem2reg, UnusedAllocaGoes)
{
    lir_node *a = alloca_of(64);
    (void)a;
    returns(entry, constant(entry, 7));
    ASSERT_TRUE(run("mem2reg"));
    EXPECT_EQ(count(CMPBE_OP_ALLOCA), 0u);
    EXPECT_EQ(cmpbep_ptr_set_count(&fn->allocas), 0u);
}

// ---- generated functions run before and after the passes ----

// Alloca memory for the evaluator: every alloca gets its own address range,
// loads, stores and copies work on bytes.
struct Memory {
    // An address is fixed the first time its alloca is evaluated. Ranges start 0x1000 bytes apart,
    // so an alloca larger than that would run into the next one; the generated ones take at most
    // 32 bytes.
    std::map<const lir_node *, uint64_t> bases;
    std::map<uint64_t, uint8_t> bytes;
    uint64_t next = 0x10000;
};

bool memory_callback(lir_node *node, void *data)
{
    Memory &m = *static_cast<Memory *>(data);
    switch (node->opcode) {
    case CMPBE_OP_ALLOCA: {
        // An alloca that has been met before keeps its address, so later evaluations of the node
        // see the bytes already written.
        auto found = m.bases.find(node);
        if (found == m.bases.end()) {
            found = m.bases.emplace(node, m.next).first;
            m.next += 0x1000;
        }
        return lir_gen_eval::store(node, {found->second});
    }
    default:
        return lir_byte_memory::step(node, m.bytes);
    }
}

class LirMem2regEval : public LirMem2reg {
  protected:
    // The lanes main returns, with alloca memory starting as zero bytes.
    std::vector<uint64_t> eval(lir_function *f)
    {
        // Each run gets its own memory, so nothing written while evaluating the reference can leak
        // into the run after promotion.
        Memory memory;
        // There is room for four results, while the generated functions return two. Slots left
        // null are skipped when the lanes are gathered.
        lir_node *results[4] = {};
        // Starts as true, so the check below passes only if the evaluator itself reports a
        // complete run.
        bool incomplete = true;
        EXPECT_TRUE(lir_eval_function(&context, &pool, f, 4, results, 100000, &incomplete, memory_callback, &memory,
                                      nullptr, nullptr));
        EXPECT_FALSE(incomplete);
        std::vector<uint64_t> out;
        for (lir_node *r : results)
            if (r != nullptr)
                for (uint32_t i = 0; i < lir_type_get_vector_width(r->type); i++)
                    out.push_back(lir_const_get_lane_bits(r, i));
        return out;
    }

    // A random function: two allocas of 32 bytes, a helper that writes
    // through its own alloca and returns a value, diamonds of stores of
    // scalars and vectors at constant offsets, copies between the allocas,
    // and the sum of loads at the end.
    void generate(uint32_t seed)
    {
        std::mt19937 rng(seed);
        // Every draw comes from one shared stream, so adding, removing or moving a call to pick
        // changes everything generated after it for the same seed.
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        lir_function *helper = lir_module_add_function(&context, 1, &kI32, "helper", 0, 1, &kI32);
        ASSERT_NE(helper, nullptr);
        {
            lir_block *hb = block(helper);
            lir_node *x = lir_node_new_parameter(&context, hb, kI32, 0);
            lir_node *h = lir_node_new_alloca(&context, hb, kPtr, 8, 4);
            store(hb, h, x);
            // The helper stores x at byte 0 and 3x at byte 4, then returns their sum. For x = 5 it
            // stores 5 and 15 and returns 20. Once inlined, its alloca must be promoted too.
            store(hb, at(hb, h, 4), lir_node_new_binary(&context, hb, CMPBE_OP_MUL, kI32, x, constant(hb, 3)));
            lir_node *sum =
                lir_node_new_binary(&context, hb, CMPBE_OP_ADD, kI32, load(hb, h, kI32), load(hb, at(hb, h, 4), kI32));
            returns(hb, sum);
        }
        // Nothing initialises these, so a load may read bytes that no store has written. The
        // evaluator's memory reads as zero there, and the promoted function has to give the same
        // result.
        lir_node *a[2] = {alloca_of(32), alloca_of(32)};
        lir_block *b = entry;
        lir_node *acc = constant(b, seed);
        // Six diamonds in a row, each starting from the join of the one before, so values must
        // flow through several levels of phis.
        for (uint32_t step = 0; step < 6; step++) {
            lir_block *t = block(), *o = block(), *j = block();
            lir_node *cond = lir_node_new_binary_imm(
                &context, b, CMPBE_OP_ICMP, lir_type_make(LIR_TYPE_KIND_BOOL, 2, 1), 5, acc, constant(b, pick(200)));
            terminate(b, cond, t, o);
            for (lir_block *side : {t, o}) {
                // The bound is drawn again at each check. Since pick(3) is at most 2, a side gets
                // at least one operation and at most three.
                for (uint32_t k = 0; k < 1 + pick(3); k++) {
                    lir_node *base = a[pick(2)];
                    switch (pick(4)) {
                    case 0:
                        // Offsets run from 0 to 28 in steps of 4, so a 4-byte access stays inside
                        // the 32 bytes and never straddles a 16-byte half.
                        store(side, at(side, base, 4 * pick(8)), constant(side, pick(1000)));
                        break;
                    case 1:
                        store(side, at(side, base, 16 * pick(2)),
                              vec4(side, pick(100), pick(100), pick(100), pick(100)));
                        break;
                    case 2: {
                        lir_node *arg = load(side, at(side, base, 4 * pick(8)), kI32);
                        // The argument and the result both pass through the random allocas, so
                        // inlining mixes the helper's own alloca with slices that are live in the
                        // caller.
                        lir_node *k2 = lir_build_call(&context, side, helper, 1, &arg);
                        lir_node *r = lir_node_new_call_result(&context, side, kI32, k2, 0);
                        store(side, at(side, base, 4 * pick(8)), r);
                        break;
                    }
                    default:
                        // The index picks the other alloca: base a[0] gives a[1 - 0] = a[1], and
                        // base a[1] gives a[1 - 1] = a[0]. Source and destination therefore never
                        // overlap. The count is 16 or 32 bytes from the start of each.
                        copy(side, a[1 - (base == a[1])], base, count_of(side, 16 * (1 + pick(2))));
                        break;
                    }
                }
                terminate(side, nullptr, j);
            }
            lir_node *v = load(j, at(j, a[pick(2)], 4 * pick(8)), kI32);
            // The loaded value feeds the sum and with it the later branch conditions, so a wrong
            // promotion can change the path taken as well as the result.
            acc = lir_node_new_binary(&context, j, CMPBE_OP_ADD, kI32, acc, v);
            b = j;
        }
        // Reads the upper half of the second alloca as one vector, which makes the pass gather
        // scalar stores, vector stores and copies into a single value.
        lir_node *tail = load(b, at(b, a[1], 16), kI32x4);
        lir_node *rv = node(b, CMPBE_OP_RETURN_VALUES, 0);
        use(rv, 0, acc);
        use(rv, 1, tail);
        ASSERT_EQ(lir_block_set_terminator(&context, b, CMPBE_TERM_KIND_EXIT, rv, nullptr, nullptr), fn);
    }
};

TEST_F(LirMem2regEval, GeneratedFunctionsRunAlikeBeforeAndAfter)
{
    for (uint32_t seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE(seed);
        const lir_type rets[2] = {kI32, kI32x4};
        fn = lir_module_add_function(&context, 2, rets, "generated", 1, 0, nullptr);
        ASSERT_NE(fn, nullptr);
        // Must be set before generate, which places its allocas in entry and expects the last
        // block's function to be fn.
        entry = block();
        generate(seed);
        // Calls do not run in the evaluator: the reference is the inlined
        // function with its memory, a copy outside the module.
        ASSERT_TRUE(run("inline_functions"));
        // Cloned between the two passes, because mem2reg rewrites fn in place and would leave no
        // version with memory to compare against.
        lir_function *before = lir_function_clone(&context, "before", fn);
        ASSERT_NE(before, nullptr);
        // The two allocas of the function itself, plus one for each inlined call of the helper.
        EXPECT_GE(nodes_of(before, CMPBE_OP_ALLOCA).size(), 2u);
        const std::vector<uint64_t> want = eval(before);
        // One lane for the running sum and four for the vector.
        ASSERT_EQ(want.size(), 5u);
        ASSERT_TRUE(run("mem2reg"));
        EXPECT_EQ(count(CMPBE_OP_CALL), 0u);
        // Nothing may remain in memory, because every generated access is 4 or 16 bytes at a
        // multiple of its own size. No slice can then grow beyond 16 bytes, and no address escapes
        // once the calls are inlined.
        EXPECT_EQ(count(CMPBE_OP_ALLOCA), 0u);
        EXPECT_EQ(count(CMPBE_OP_LOAD), 0u);
        EXPECT_EQ(count(CMPBE_OP_MEM_198), 0u);
        EXPECT_EQ(eval(fn), want);
        // Done with this one: the next seed's main is another function.
        fn->is_entry = 0;
    }
}

} // namespace
