// The dead-code passes through the runner: stores into private arrays
// nobody reads, escaping addresses, lane narrowing, dead phis, the pinned
// nodes that go and those that stay; and the removal of writes of
// undefined values.

#include <gtest/gtest.h>

#include <vector>

#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// The two pointer types differ only in their second argument. Array addresses use the first, and
// addresses that come in as parameters use the second.
const lir_type kPrivate = lir_type_make_pointer(LIR_SIZE_CLASS_32, 5);
const lir_type kGlobal = lir_type_make_pointer(LIR_SIZE_CLASS_32, 2);
const lir_type kI32x4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4);
const lir_type kF32x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);

// Fixture for building small graphs by hand. A helper reports a null node with EXPECT rather than
// stopping the test. A test closes its blocks with terminate or returns, names a pass to run, then
// counts what is left by opcode.
class LirDcePass : public lir_test::PassTest {
  protected:
    lir_node *alloca_of(uint64_t size)
    {
        lir_node *a = lir_node_new_alloca(&context, entry, kPrivate, size, 4);
        EXPECT_NE(a, nullptr);
        return a;
    }

    lir_node *param(lir_type type) { return node(entry, CMPBE_OP_PARAMETER, type); }

    // Also does address arithmetic: with a pointer type, x is the base address and y the offset.
    lir_node *add(lir_block *b, lir_type type, lir_node *x, lir_node *y)
    {
        lir_node *n = lir_node_new_binary(&context, b, CMPBE_OP_ADD, type, x, y);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The stored type comes from the value, so passing an array's node as the value stores its
    // address.
    lir_node *store(lir_block *b, lir_node *address, lir_node *value)
    {
        lir_node *n = lir_build_store(&context, b, CMPBE_OP_STORE, value->type, 4, 0, address, value);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // Pass kPrivate as the type to read back an address that was stored earlier.
    lir_node *load(lir_block *b, lir_node *address, lir_type type = kI32)
    {
        lir_node *n = lir_build_load(&context, b, CMPBE_OP_LOAD, type, 4, address);
        EXPECT_NE(n, nullptr);
        return n;
    }

    lir_node *undef(lir_type type = kI32) { return node(entry, CMPBE_OP_UNDEF, type); }

    // A pinned write without ordering; operand value_index undefined.
    lir_node *pinned(uint32_t opcode, uint32_t operands, uint32_t value_index)
    {
        // Type 0, because the write yields no value for other nodes to use.
        lir_node *w = node(entry, opcode, 0);
        // A value_index that matches no operand, such as ~0u, leaves them all defined. With 3
        // operands and index 0 the write gets an undefined value followed by two integer
        // parameters.
        for (uint32_t i = 0; i < operands; i++)
            use(w, i, i == value_index ? undef() : param(i == 0 ? kGlobal : kI32));
        lir_node_pin_to_block_end(w, entry);
        return w;
    }

    // Searches the function anew on each call, so calls before and after a run can be compared.
    size_t count(uint32_t opcode) const { return nodes_of(fn, opcode).size(); }
};

// The array's address reaches only the store, through an add. The store has no reader even though
// the loop runs it repeatedly.
TEST_F(LirDcePass, StoresIntoAnArrayWrittenInALoopAndNeverReadGo)
{
    lir_node *a = alloca_of(64);
    lir_block *header = block(), *body = block(), *exit = block();
    lir_node *zero = constant(entry, 0);
    terminate(entry, nullptr, header);
    // The phi starts without inputs because next, its value on the back edge, depends on the phi
    // itself. Both inputs are added once the loop body exists.
    lir_node *i = lir_node_new_phi(&context, header, kI32);
    ASSERT_NE(i, nullptr);
    lir_node *limit = lir_node_new_binary_imm(&context, header, CMPBE_OP_ICMP, lir_type_make(LIR_TYPE_KIND_BOOL, 2, 1),
                                              2, i, constant(header, 16));
    ASSERT_NE(limit, nullptr);
    terminate(header, limit, body, exit);
    // The address changes with i, so the pass has to follow the add back to the array to see what
    // is written.
    lir_node *slot = add(body, kPrivate, a, i);
    store(body, slot, i);
    lir_node *next = add(body, kI32, i, constant(body, 4));
    terminate(body, nullptr, header);
    ASSERT_NE(lir_phi_add_incoming(&context, header, i, zero, entry), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, header, i, next, body), nullptr);
    returns(exit, zero);
    // Proves the store was there, so that a count of zero afterwards means removal.
    ASSERT_EQ(count(CMPBE_OP_STORE), 1u);
    EXPECT_TRUE(run("remove_dead_code"));
    EXPECT_EQ(count(CMPBE_OP_STORE), 0u);
}

// The stores stay whenever the array's contents may be seen.
TEST_F(LirDcePass, StoresStayWhenTheArrayIsReadOrItsAddressEscapes)
{
    struct Row {
        const char *what;
        bool escape;
        bool read;
    };
    // Each row sets exactly one flag, so each reason for keeping the store is tested by itself.
    for (const Row &row : {Row{"address stored elsewhere", true, false}, Row{"read back", false, true}}) {
        SCOPED_TRACE(row.what);
        switch_to(row.what);
        lir_node *a = alloca_of(16);
        lir_node *other = alloca_of(16);
        store(entry, a, constant(entry, 7));
        lir_node *result = constant(entry, 0);
        if (row.escape) {
            // The address of a goes into the other array, is loaded back and then read through. No
            // load names a directly, yet its contents reach the result.
            store(entry, other, a);
            result = load(entry, load(entry, other, kPrivate));
        }
        if (row.read)
            result = load(entry, a);
        returns(entry, result);
        EXPECT_TRUE(run("remove_dead_code"));
        bool kept = false;
        // The escape row has two stores. Only one with a as operand 0, the address, counts; the
        // store that has a as its value does not.
        for (lir_node *s : nodes_of(fn, CMPBE_OP_STORE))
            kept = kept || lir_node_get_operand(s, 0) == a;
        EXPECT_TRUE(kept);
    }
}

TEST_F(LirDcePass, OnlyTheDemandedLaneOfAVectorIsComputed)
{
    lir_node *p = param(kI32x4), *q = param(kI32x4);
    lir_node *sum = add(entry, kI32x4, p, q);
    lir_swizzle sel;
    // A one-lane identity selects lane 0, so the other three lanes of the sum have no user.
    lir_swizzle_identity(&sel, 1);
    lir_node *x = lir_node_new_swizzle(&context, entry, kI32, lir_swizzle_low(&sel), lir_swizzle_high(&sel), sum);
    ASSERT_NE(x, nullptr);
    returns(entry, x);
    EXPECT_TRUE(run("remove_dead_code"));
    std::vector<lir_node *> adds = nodes_of(fn, CMPBE_OP_ADD);
    // Exactly one add may remain: a narrowed add next to the old four-lane one would fail here.
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(lir_type_get_vector_width(adds[0]->type), 1u);
}

// The phi in join does have a user, the phi in tail, so it becomes dead only once that one is
// known to be dead.
TEST_F(LirDcePass, APhiFeedingOnlyADeadPhiGoesWithIt)
{
    lir_block *left = block(), *right = block(), *join = block(), *tail = block();
    terminate(entry, param(lir_type_make(LIR_TYPE_KIND_BOOL, 2, 1)), left, right);
    lir_node *one = constant(left, 1), *two = constant(right, 2);
    terminate(left, nullptr, join);
    terminate(right, nullptr, join);
    lir_node *p1 = phi_of(join, kI32, {{one, left}, {two, right}});
    terminate(join, nullptr, tail);
    phi_of(tail, kI32, {{p1, join}});
    returns(tail, constant(tail, 0));
    ASSERT_EQ(count(CMPBE_OP_PHI), 2u);
    EXPECT_TRUE(run("remove_dead_code"));
    EXPECT_EQ(count(CMPBE_OP_PHI), 0u);
    // The blocks keep their own phi lists, which must be emptied as well.
    EXPECT_EQ(join->phis, nullptr);
    EXPECT_EQ(tail->phis, nullptr);
}

// Unused pinned nodes: removable effects go, the others stay.
TEST_F(LirDcePass, UnusedSideEffectsGoUnlessTheyMustStay)
{
    lir_function *callee = lir_function_new(&context, 0, nullptr, "callee", 0, 0, nullptr);
    ASSERT_NE(callee, nullptr);
    lir_node *call = lir_build_call(&context, entry, callee, 0, nullptr);
    ASSERT_NE(call, nullptr);
    lir_node *read = load(entry, param(kGlobal));
    // The load must be pinned, otherwise its removal would show nothing about pinned nodes.
    ASSERT_TRUE(lir_node_is_pinned(read));
    ASSERT_NE(lir_build_barrier(&context, entry, 0, 0), nullptr);
    ASSERT_NE(lir_build_barrier169(&context, entry, 0, 0), nullptr);
    returns(entry, constant(entry, 0));
    EXPECT_TRUE(run("remove_dead_code"));
    EXPECT_EQ(count(CMPBE_OP_CALL), 1u);
    EXPECT_EQ(count(CMPBE_OP_LOAD), 0u);
    // The two opcodes are summed, so the check does not depend on which one each builder produces.
    EXPECT_EQ(count(CMPBE_OP_BARRIER) + count(CMPBE_OP_BARRIER_PATCH), 2u);
}

TEST_F(LirDcePass, WritesOfUndefinedValuesGoExceptPlainStores)
{
    struct Row {
        const char *what;
        uint32_t opcode;
        uint32_t operands;
        uint32_t value_index;
        bool removed;
    };
    // The undefined value sits at operand 0, 1 or 2 depending on the opcode. The row with ~0u
    // shows that the opcode alone is no reason for removal.
    const std::vector<Row> rows = {
        {"colour write", CMPBE_OP_COLOR_WRITE, 3, 0, true},
        {"integer colour write", CMPBE_OP_COLOR_WRITE_INT, 3, 0, true},
        {"output store", CMPBE_OP_OUTPUT_STORE_F, 2, 1, true},
        {"indexed output store", CMPBE_OP_OUTPUT_STORE_INDEXED_U, 3, 2, true},
        {"output store of a defined value", CMPBE_OP_OUTPUT_STORE_F, 2, ~0u, false},
        {"plain store", CMPBE_OP_STORE, 2, 1, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        switch_to(row.what);
        // Ordered by hand: before -> w -> after and nothing else.
        lir_node *before = pinned(CMPBE_OP_STORE, 2, ~0u);
        lir_node *w = pinned(row.opcode, row.operands, row.value_index);
        lir_node *after = pinned(CMPBE_OP_STORE, 2, ~0u);
        // No edge joins before and after directly, so one found after the run was added by the
        // pass.
        ASSERT_NE(lir_node_add_order_edge(fn, before, w), nullptr);
        ASSERT_NE(lir_node_add_order_edge(fn, w, after), nullptr);
        returns(entry, constant(entry, 0));
        // True does not mean that something changed: the rows that keep their write expect it too.
        EXPECT_TRUE(run("remove_undefs"));
        // The neighbours before and after are plain stores themselves. In the plain store row 2
        // left would mean w went and 3 mean it stayed; for other opcodes 0 left means it went.
        EXPECT_EQ(count(row.opcode) == (row.opcode == CMPBE_OP_STORE ? 2u : 0u), row.removed);
        // A removed memory write hands its order on; output writes drop it.
        bool bridged = false;
        for (lir_use *u = lir_node_first_order_succ(before); u != nullptr; u = lir_use_next_out(u))
            bridged = bridged || lir_use_target(u) == after;
        bool memory_write = row.opcode != CMPBE_OP_COLOR_WRITE && row.opcode != CMPBE_OP_COLOR_WRITE_INT;
        if (row.removed) {
            EXPECT_EQ(bridged, memory_write);
        }
    }
}

} // namespace
