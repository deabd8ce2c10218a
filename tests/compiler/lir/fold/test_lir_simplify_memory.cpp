// The simplifier's memory rules: loads of constant-initialised data read
// as constants (offsets, the zero bytes past the end, the loads that
// stay), stores of bit casts, and stores writing back a loaded vector with
// a run of lanes changed, with the alignment of the moved store and the
// ordering a pinned store hands on.

#include <functional>

#include "tests/compiler/lir/lir_simplify_groups_fixture.h"

namespace {

using lir_simplify_test::float_type;
using lir_simplify_test::int_type;

// The second argument of int_type and float_type is the lane count, so kI32 is 4 bytes, kI2 is 8
// and kF4 is 16.
const lir_type kI32 = int_type(LIR_SIZE_CLASS_32, 1);
const lir_type kI2 = int_type(LIR_SIZE_CLASS_32, 2);
const lir_type kF4 = float_type(LIR_SIZE_CLASS_32, 4);
// Differs from kPtr only in the second argument. The constant-load rule depends on it: the same
// load from the same symbol becomes a constant through kConstPtr and is expected to stay through
// kPtr.
const lir_type kConstPtr = lir_type_make_pointer(LIR_SIZE_CLASS_64, 8);
const lir_type kPtr = lir_type_make_pointer(LIR_SIZE_CLASS_64, 1);

// The graph is built by a callback, so its nodes come into being when check() reaches the row,
// inside that row's trace.
struct Row {
    const char *what;
    std::function<lir_node *()> build;
    const char *expected;
};

class LirSimplifyMemory : public lir_simplify_test::SimplifyGroupTest {
  protected:
    // Compares rendered text rather than node pointers, so these rows cannot tell an untouched
    // node from an equal new one. Where identity matters, the tests call simplify() and compare
    // pointers.
    void check(const std::vector<Row> &rows)
    {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            EXPECT_EQ(simplified(row.build()), row.expected);
        }
    }

    // A symbol initialised with the constants 11 and 22, 4 bytes each.
    lir_symbol *table(std::vector<lir_node *> members = {})
    {
        // An empty list selects the default constants, so a symbol without members cannot be
        // requested through this helper.
        if (members.empty())
            members = {ints(kI32, {11}), ints(kI32, {22})};
        lir_symbol *s = lir_module_new_symbol_with_members(&context, "table", 1, 8, 4,
                                                           static_cast<uint32_t>(members.size()), members.data());
        EXPECT_NE(s, nullptr);
        return s;
    }

    // The pointer type belongs to the address node, not to the symbol, so one symbol can be
    // addressed through both pointer types.
    lir_node *address(lir_symbol *s, lir_type type = kConstPtr)
    {
        lir_node *n = lir_node_new_symbol_address(&context, entry, type, s);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The offset becomes an unsigned 64-bit constant in two's complement: -4 is stored as
    // 0xfffffffffffffffc, and the simplifier has to read it back as signed. The sum keeps the type
    // of the base pointer.
    lir_node *at(lir_node *base, int64_t offset)
    {
        return op(CMPBE_OP_ADD, base->type, {base, ints(int_type(LIR_SIZE_CLASS_64, 1), {uint64_t(offset)})});
    }

    // The alignment travels as the node's immediate and shows up after the # when rendered, as in
    // LOAD#16(a).
    lir_node *load(lir_type type, lir_node *from, uint32_t alignment = 4)
    {
        return op(CMPBE_OP_LOAD, type, {from}, alignment);
    }

    // The operand order is address, then value, and the node takes the type of the value. A rule
    // that replaces the value must therefore retype the store too.
    lir_node *store(lir_node *to, lir_node *value, uint32_t alignment)
    {
        return op(CMPBE_OP_STORE, value->type, {to, value}, alignment);
    }
};

TEST_F(LirSimplifyMemory, LoadsOfConstantData)
{
    lir_symbol *s = table();
    // The data is the bytes 0b 00 00 00 16 00 00 00. Two 16-bit lanes at offset 2 read 00 00 and
    // 16 00, hence 0/22; two 32-bit lanes at offset 4 read 22 and then four bytes past the end,
    // hence 22/0.
    check({
        {"offset 0", [&] { return load(kI32, address(s)); }, "11"},
        {"4 bytes at offset 4 are the second constant", [&] { return load(kI32, at(address(s), 4)); }, "22"},
        {"past the end reads zero bytes", [&] { return load(kI2, at(address(s), 4)); }, "22/0"},
        {"wholly past the end", [&] { return load(kI32, at(address(s), 40)); }, "0"},
        {"bytes across both constants", [&] { return load(int_type(LIR_SIZE_CLASS_16, 2), at(address(s), 2)); },
         "0/22"},
        {"a load of 16 bytes", [&] { return load(int_type(LIR_SIZE_CLASS_32, 4), address(s)); }, "11/22/0/0"},
    });
    // Zero bytes are assumed after the data but not in front of it, so a negative offset keeps the
    // load.
    lir_node *before = load(kI32, at(address(s), -4));
    EXPECT_EQ(simplify(before), before);
    // Eight lanes make 32 bytes. The 16 byte load above becomes a constant, while this one must
    // come back as the same node.
    lir_node *huge = load(int_type(LIR_SIZE_CLASS_32, 8), address(s));
    EXPECT_EQ(simplify(huge), huge);
    lir_node *other_space = load(kI32, address(s, kPtr));
    EXPECT_EQ(simplify(other_space), other_space);
    // Adding the 4 byte access size to INT64_MAX overflows a signed 64-bit integer, so the bounds
    // test must cope with an offset this large and still see a read wholly past the end.
    lir_node *far = load(kI32, at(address(s), INT64_MAX));
    EXPECT_EQ(render(simplify(far)), "0");
    // The load covers just the first member, which is constant, yet it stays because another
    // member of the symbol is not.
    lir_symbol *mixed = table({ints(kI32, {1}), input("x", kI32)});
    lir_node *not_constant = load(kI32, address(mixed));
    EXPECT_EQ(simplify(not_constant), not_constant);
}

TEST_F(LirSimplifyMemory, StoresOfBitCasts)
{
    lir_node *a = input("a", kPtr);
    lir_node *v = input("v", int_type(LIR_SIZE_CLASS_32, 4));
    lir_node *st = store(a, op(CMPBE_OP_BITCAST, kF4, {v}), 16);
    // Set by hand so that the test can tell whether the replacement store carries the flags over.
    st->payload.imm.flags = 3;
    lir_node *r = simplify(st);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(render(r), "STORE#16(a,v)");
    EXPECT_EQ(r->type, v->type);
    EXPECT_EQ(r->payload.imm.flags, 3u);
    // Three bytes, five or seven halves: no single access writes them.
    for (uint32_t lanes : {3u, 5u, 7u}) {
        SCOPED_TRACE(lanes);
        lir_type narrow = lanes == 3 ? int_type(LIR_SIZE_CLASS_8, 3) : int_type(LIR_SIZE_CLASS_16, lanes);
        // The cast keeps lane count and lane size and changes the kind alone, so the store is kept
        // because of its total size: 3, 10 or 14 bytes.
        lir_type cast_type =
            lanes == 3 ? lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_8, 3) : float_type(LIR_SIZE_CLASS_16, lanes);
        lir_node *keep = store(a, op(CMPBE_OP_BITCAST, cast_type, {input("n", narrow)}), 1);
        EXPECT_EQ(simplify(keep), keep);
    }
}

TEST_F(LirSimplifyMemory, WriteBackOfALoadedVectorStoresTheChangedRun)
{
    lir_node *a = input("a", kPtr), *x = input("x", kF4), *y = input("y", kF4);
    // A combine selector names an operand for each lane, and the lane keeps its position: {0, 0,
    // 1, 0} takes lane 2 from lane 2 of the second operand and the others from the first.
    auto combine = [&](std::vector<int> sel, std::vector<lir_node *> ops) {
        return lanes_op(CMPBE_OP_COMBINE, kF4, sel, ops);
    };
    // The address moves by the first changed lane times 4 bytes, and the alignment drops to what
    // that offset still guarantees: 16 at offset 8 leaves 8, at offset 4 leaves 4, and at offset 0
    // stays 16.
    check({
        {"lane 2 changed",
         [&] {
             return store(a, combine({0, 0, 1, 0}, {load(kF4, a, 16), x}), 16);
         },
         "STORE#8(ADD(a,8),SWIZZLE<2>(x))"},
        {"lanes 1 and 2 changed",
         [&] {
             return store(a, combine({0, 1, 1, 0}, {load(kF4, a, 16), x}), 16);
         },
         "STORE#4(ADD(a,4),SWIZZLE<1,2>(x))"},
        {"lane 0 changed keeps the address and alignment",
         [&] {
             return store(a, combine({1, 0, 0, 0}, {load(kF4, a, 16), x}), 16);
         },
         "STORE#16(a,SWIZZLE<0>(x))"},
        {"an alignment of 0 stays 0",
         [&] {
             return store(a, combine({0, 0, 1, 0}, {load(kF4, a, 16), x}), 0);
         },
         "STORE#0(ADD(a,8),SWIZZLE<2>(x))"},
        {"the load after the changed operands",
         [&] {
             // The loaded vector is operand 2 here, and the run takes lane 0 from x and lane 1
             // from y, so the shortened value is itself a combine of two lanes.
             return store(a, combine({0, 1, 2, 2}, {x, y, load(kF4, a, 16)}), 16);
         },
         "STORE#16(a,COMBINE<0,1>(SWIZZLE<0,->(x),SWIZZLE<-,1>(y)))"},
        {"two changed runs stay",
         [&] {
             // Lanes 0 and 2 change with the loaded lane 1 between them, so one shorter store
             // cannot cover just the changed lanes.
             return store(a, combine({1, 0, 1, 0}, {load(kF4, a, 16), x}), 16);
         },
         "STORE#16(a,COMBINE<1,0,1,0>(LOAD#16(a),x))"},
        {"a load from elsewhere stays",
         [&] {
             // The unchanged lanes hold data from b, which need not equal what is at a, so they
             // still have to be written.
             return store(a, combine({0, 0, 1, 0}, {load(kF4, input("b", kPtr), 16), x}), 16);
         },
         "STORE#16(a,COMBINE<0,0,1,0>(LOAD#16(b),x))"},
    });
}

TEST_F(LirSimplifyMemory, APinnedStoreHandsItsOrderingOn)
{
    lir_node *a = input("a", kPtr), *x = input("x", kF4);
    lir_node *loaded = load(kF4, a, 16);
    lir_node *merged = lanes_op(CMPBE_OP_COMBINE, kF4, {0, 0, 1, 0}, {loaded, x});
    lir_node *st = store(a, merged, 16);
    lir_node *later = store(input("b", kPtr), x, 16);
    for (lir_node *n : {loaded, st, later})
        lir_node_pin_to_block_end(n, entry);
    // The edges form the chain loaded, st, later. The replacement must take the place of st in it,
    // or later could move ahead of the write.
    ASSERT_NE(lir_node_add_order_edge(fn, loaded, st), nullptr);
    ASSERT_NE(lir_node_add_order_edge(fn, st, later), nullptr);
    lir_node *r = lir_simplify_and_fold_node(&context, st);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(render(r), "STORE#8(ADD(a,8),SWIZZLE<2>(x))");
    EXPECT_TRUE(lir_node_is_pinned(r));
    ASSERT_NE(lir_node_first_order_pred(r), nullptr);
    EXPECT_EQ(lir_use_source(lir_node_first_order_pred(r)), loaded);
    ASSERT_NE(lir_node_first_order_succ(r), nullptr);
    EXPECT_EQ(lir_use_target(lir_node_first_order_succ(r)), later);
    // The old store must lose its opcode and its pin; otherwise both it and its replacement would
    // write.
    EXPECT_EQ(st->opcode, CMPBE_OP_UNDEF);
    EXPECT_FALSE(lir_node_is_pinned(st));
    lir_test::check_invariants(fn);

    // Another access ordered before the store: it stays.
    lir_node *loaded2 = load(kF4, a, 16);
    lir_node *st2 = store(a, lanes_op(CMPBE_OP_COMBINE, kF4, {0, 0, 1, 0}, {loaded2, x}), 16);
    for (lir_node *n : {loaded2, st2})
        lir_node_pin_to_block_end(n, entry);
    ASSERT_NE(lir_node_add_order_edge(fn, loaded2, st2), nullptr);
    // The store through b may overlap a. If it runs after the load, writing back lane 2 alone
    // would leave its bytes in the other lanes, where the full store would put the loaded ones.
    ASSERT_NE(lir_node_add_order_edge(fn, later, st2), nullptr);
    EXPECT_EQ(lir_simplify_and_fold_node(&context, st2), st2);
    EXPECT_EQ(st2->opcode, CMPBE_OP_STORE);
}

TEST_F(LirSimplifyMemory, APinnedBitCastStoreHandsItsOrderingOn)
{
    lir_node *a = input("a", kPtr), *v = input("v", int_type(LIR_SIZE_CLASS_32, 4));
    lir_node *first = store(a, v, 16);
    lir_node *st = store(a, op(CMPBE_OP_BITCAST, kF4, {v}), 16);
    for (lir_node *n : {first, st})
        lir_node_pin_to_block_end(n, entry);
    // The predecessor is a store here, not the load of a write-back. The rewritten store still
    // covers all 16 bytes, so this ordering does not stand in the way and is simply passed on.
    ASSERT_NE(lir_node_add_order_edge(fn, first, st), nullptr);
    lir_node *r = lir_simplify_and_fold_node(&context, st);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(render(r), "STORE#16(a,v)");
    ASSERT_NE(lir_node_first_order_pred(r), nullptr);
    EXPECT_EQ(lir_use_source(lir_node_first_order_pred(r)), first);
    EXPECT_EQ(st->opcode, CMPBE_OP_UNDEF);
    lir_test::check_invariants(fn);
}

} // namespace
