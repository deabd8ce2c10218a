// Structural equality and hashing of nodes.

#include "tests/compiler/lir/lir_test_ir.h"

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_equal.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"

namespace {

using lir_test::IrTest;

// Builds small node graphs in the fixture's entry block and checks when two of them count as equal
// and what they hash to. The builder calls make a fresh node for each side, so an equal result
// comes from comparing structure unless a test passes the same pointer twice. lir_node_equal takes
// a depth limit and an optional renaming map; phis and texture payloads have comparisons of their
// own. The hash test works out its sums by hand from type, opcode, payload and operands, so a
// change to the hash formula must be matched there.
constexpr lir_type I1 = 0x00010202u;

// The first argument goes unused. Memory comes from malloc, so a map set up with this function
// must be paired with dict_free.
void *dict_alloc(void *, size_t size)
{
    return malloc(size);
}

void dict_free(void *p)
{
    free(p);
}

class LirEqual : public IrTest {
  protected:
    // Parameters of distinct indices: structurally different leaves.
    lir_node *value()
    {
        lir_node *n = node(entry, CMPBE_OP_PARAMETER, I1);
        n->payload.parameter_index = next_index++;
        return n;
    }
    // Restarts at 0 for every test, because gtest builds a new fixture object per TEST_F. Two
    // value() calls in one test therefore never share an index.
    uint32_t next_index = 0;
    // Passing nullptr for b gives a node over a alone, which the depth test uses for its NEG and
    // FNEG chains.
    lir_node *bin(uint32_t op, lir_node *a, lir_node *b, lir_type type = I1)
    {
        return lir_node_new_binary(&context, entry, op, type, a, b);
    }
};

TEST_F(LirEqual, CommutedOperandsOnlyOverTheVeryNodes)
{
    lir_node *x = value();
    lir_node *y = value();
    struct Case {
        uint32_t op;
        // Expected answer for op(x, y) against op(y, x). SMAX, FMIN and FMAX stand at false: the
        // comparison does not swap their operands, even though the list above them accepts ADD or
        // DOT.
        bool commutes;
    } cases[] = {{CMPBE_OP_ADD, true},   {CMPBE_OP_FADD, true},  {CMPBE_OP_FMUL, true}, {CMPBE_OP_MUL, true},
                 {CMPBE_OP_AND, true},   {CMPBE_OP_NAND, true},  {CMPBE_OP_NOR, true},  {CMPBE_OP_OR, true},
                 {CMPBE_OP_XNOR, true},  {CMPBE_OP_XOR, true},   {CMPBE_OP_DOT, true},  {CMPBE_OP_SUB, false},
                 {CMPBE_OP_SMAX, false}, {CMPBE_OP_FMIN, false}, {CMPBE_OP_FMAX, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        // One node serves as the left side of both checks, while the right sides are new nodes, so
        // pointer identity of the roots cannot decide the result.
        lir_node *xy = bin(c.op, x, y);
        EXPECT_TRUE(lir_node_equal(xy, bin(c.op, x, y), 4, nullptr));
        EXPECT_EQ(lir_node_equal(xy, bin(c.op, y, x), 4, nullptr), c.commutes);
    }
    // Structurally equal but distinct operands in swapped order: no.
    lir_node *p = bin(CMPBE_OP_SUB, x, y);
    // p is x - y and q is y - x, and SUB does not commute, so p and q differ. p2 and q2 are
    // separate nodes that equal p and q structurally.
    lir_node *q = bin(CMPBE_OP_SUB, y, x);
    lir_node *p2 = bin(CMPBE_OP_SUB, x, y);
    lir_node *q2 = bin(CMPBE_OP_SUB, y, x);
    // In the same order the operands are compared by structure: p against p2, then q against q2.
    EXPECT_TRUE(lir_node_equal(bin(CMPBE_OP_ADD, p, q), bin(CMPBE_OP_ADD, p2, q2), 4, nullptr));
    EXPECT_FALSE(lir_node_equal(bin(CMPBE_OP_ADD, p, q), bin(CMPBE_OP_ADD, q2, p2), 4, nullptr));
    // Swapping is accepted here because the operands are the nodes p and q themselves, not equal
    // copies as in the check before.
    EXPECT_TRUE(lir_node_equal(bin(CMPBE_OP_ADD, p, q), bin(CMPBE_OP_ADD, q, p), 4, nullptr));
}

TEST_F(LirEqual, PayloadDecidesByOpcode)
{
    lir_node *x = value();
    lir_node *y = value();
    // The second operand is fixed to y, so rows that use this helper vary the opcode, the
    // immediate or the first operand.
    auto imm = [&](uint32_t op, uint32_t immediate, lir_node *a) {
        return lir_node_new_binary_imm(&context, entry, op, I1, immediate, a, y);
    };
    // f and h have different types. A conversion over f and one over h share result type and
    // immediate, so their rows differ through the source operand alone.
    lir_node *f = node(entry, CMPBE_OP_FMUL, lir_type_make(4, 2, 1));
    lir_node *h = node(entry, CMPBE_OP_FMUL, lir_type_make(4, 1, 1));
    struct Case {
        const char *what;
        lir_node *a, *b;
        // False also covers rows whose two nodes are built from identical arguments: allocas,
        // atomics and U loads are never merged with a second node of the same form.
        bool equal;
    } cases[] = {
        {"icmp same code", imm(CMPBE_OP_ICMP, 5, x), imm(CMPBE_OP_ICMP, 5, x), true},
        {"icmp other code", imm(CMPBE_OP_ICMP, 5, x), imm(CMPBE_OP_ICMP, 6, x), false},
        {"conversion, other rounding", lir_node_new_unary_imm(&context, entry, CMPBE_OP_FLOAT_TO_SINT, I1, 3, f),
         lir_node_new_unary_imm(&context, entry, CMPBE_OP_FLOAT_TO_SINT, I1, 2, f), false},
        {"conversion, other source type", lir_node_new_unary_imm(&context, entry, CMPBE_OP_FLOAT_TO_SINT, I1, 3, f),
         lir_node_new_unary_imm(&context, entry, CMPBE_OP_FLOAT_TO_SINT, I1, 3, h), false},
        {"bitcast, other source type", lir_node_new_unary(&context, entry, CMPBE_OP_BITCAST, I1, f),
         lir_node_new_unary(&context, entry, CMPBE_OP_BITCAST, I1, h), false},
        {"other type", bin(CMPBE_OP_ADD, x, y), bin(CMPBE_OP_ADD, x, y, lir_type_make(2, 2, 2)), false},
        {"constants of one type and lanes", lir_build_int_const(&context, entry, 7, 3, 2),
         lir_build_int_const(&context, entry, 7, 3, 2), true},
        {"constants of other lanes", lir_build_int_const(&context, entry, 7, 3, 2),
         lir_build_int_const(&context, entry, 8, 3, 2), false},
        {"two allocas", lir_node_new_alloca(&context, entry, I1, 4, 4), lir_node_new_alloca(&context, entry, I1, 4, 4),
         false},
        {"atomics", bin(CMPBE_OP_ATOMIC_ADD, x, y), bin(CMPBE_OP_ATOMIC_ADD, x, y), false},
        {"U loads", lir_node_new_unary(&context, entry, CMPBE_OP_LOAD_U, I1, x),
         lir_node_new_unary(&context, entry, CMPBE_OP_LOAD_U, I1, x), false},
        {"call results of one index", lir_node_new_unary_imm(&context, entry, CMPBE_OP_CALL_RESULT, I1, 1, x),
         lir_node_new_unary_imm(&context, entry, CMPBE_OP_CALL_RESULT, I1, 1, x), true},
        {"call results of other indices", lir_node_new_unary_imm(&context, entry, CMPBE_OP_CALL_RESULT, I1, 1, x),
         lir_node_new_unary_imm(&context, entry, CMPBE_OP_CALL_RESULT, I1, 2, x), false},
    };
    // A limit of 4 is deeper than these graphs, so no row fails merely by being cut off.
    for (const Case &c : cases)
        EXPECT_EQ(lir_node_equal(c.a, c.b, 4, nullptr), c.equal) << c.what;

    // Loads differ by their flags byte alone.
    lir_node *l1 = lir_node_new_unary_imm(&context, entry, CMPBE_OP_LOAD, I1, 4, x);
    lir_node *l2 = lir_node_new_unary_imm(&context, entry, CMPBE_OP_LOAD, I1, 4, x);
    EXPECT_TRUE(lir_node_equal(l1, l2, 4, nullptr));
    // Until now l1 and l2 agree in type, immediate and operand, so this byte is what turns the
    // answer from true to false.
    lir_node_set_flags_byte(l2, 1);
    EXPECT_FALSE(lir_node_equal(l1, l2, 4, nullptr));

    // Swizzles compare the selectors of their type's lanes only.
    lir_swizzle s1, s2;
    // The identities cover 2 and 3 lanes. They agree on lanes 0 and 1, which are the lanes of the
    // node type, so the extra selector in s2 must not matter.
    lir_swizzle_identity(&s1, 2);
    lir_swizzle_identity(&s2, 3);
    lir_node *w1 =
        lir_node_new_swizzle(&context, entry, lir_type_make(2, 2, 2), lir_swizzle_low(&s1), lir_swizzle_high(&s1), x);
    lir_node *w2 =
        lir_node_new_swizzle(&context, entry, lir_type_make(2, 2, 2), lir_swizzle_low(&s2), lir_swizzle_high(&s2), x);
    EXPECT_TRUE(lir_node_equal(w1, w2, 4, nullptr));
    // Lane 1 lies inside the two-lane type. Its selector goes from 1 to 0, so the nodes now
    // differ.
    w2->payload.swizzle.sel[1] = 0;
    EXPECT_FALSE(lir_node_equal(w1, w2, 4, nullptr));

    // Both symbols are zero-initialised and have the same contents, so the false result below
    // shows that symbol references compare by the symbol's address.
    lir_symbol sa{}, sb{};
    lir_node *ra = lir_node_new_symbol_address(&context, entry, I1, &sa);
    EXPECT_TRUE(lir_node_equal(ra, lir_node_new_symbol_address(&context, entry, I1, &sa), 1, nullptr));
    EXPECT_FALSE(lir_node_equal(ra, lir_node_new_symbol_address(&context, entry, I1, &sb), 1, nullptr));
}

TEST_F(LirEqual, PinnedNodesOnlyInOneBlockWithTheSamePredecessors)
{
    lir_node *x = value();
    // Both loads start unpinned with the same operand, which is the baseline that the pinning
    // steps below change one at a time.
    lir_node *a = lir_node_new_unary(&context, entry, CMPBE_OP_INPUT_LOAD_F, I1, x);
    lir_node *b = lir_node_new_unary(&context, entry, CMPBE_OP_INPUT_LOAD_F, I1, x);
    EXPECT_TRUE(lir_node_equal(a, b, 2, nullptr));
    lir_node_pin_to_block_end(a, entry);
    EXPECT_FALSE(lir_node_equal(a, b, 2, nullptr)) << "one pinned";
    lir_block *other = block();
    lir_node_pin_to_block_end(b, other);
    EXPECT_FALSE(lir_node_equal(a, b, 2, nullptr)) << "two blocks";
    // Pinning b again takes it from the other block back to entry, so both are pinned in one block
    // and are equal once more.
    lir_node_pin_to_block_end(b, entry);
    EXPECT_TRUE(lir_node_equal(a, b, 2, nullptr));
    // An ordering edge between them does not count; a store before only one
    // of them does.
    ASSERT_NE(lir_node_add_order_edge(fn, a, b), nullptr);
    EXPECT_TRUE(lir_node_equal(a, b, 2, nullptr));
    lir_node *s = node(entry, CMPBE_OP_STORE, 0);
    // The store is placed ahead of a first, so that the ordering edge from s to a follows the
    // order of the block.
    lir_node_move_before(a, s);
    ASSERT_NE(lir_node_add_order_edge(fn, s, a), nullptr);
    // The check is one-sided: it asks whether the predecessors of the first node are also
    // predecessors of the second. a has s and b lacks it, so this is false. The reverse is true,
    // since b's sole predecessor is a itself, which is left out. Equality needs both directions.
    EXPECT_FALSE(lir_node_order_preds_within(a, b));
    EXPECT_TRUE(lir_node_order_preds_within(b, a));
    EXPECT_FALSE(lir_node_equal(a, b, 2, nullptr));
    // With s before both, the predecessors match again once the edge from a to b is ignored.
    ASSERT_NE(lir_node_add_order_edge(fn, s, b), nullptr);
    EXPECT_TRUE(lir_node_equal(a, b, 2, nullptr));
}

TEST_F(LirEqual, DepthLimitAndRenamingMap)
{
    lir_node *x = value();
    lir_node *n = bin(CMPBE_OP_ADD, x, x);
    // A limit of 0 still admits the roots, which lie at depth 0. The next two checks show that the
    // limit itself is inclusive: depth 3 of 3 passes and depth 4 of 3 fails.
    EXPECT_TRUE(lir_node_equal(n, n, 0, nullptr));
    EXPECT_TRUE(lir_node_equal_at_depth(n, n, 3, 3, nullptr));
    EXPECT_FALSE(lir_node_equal_at_depth(n, n, 4, 3, nullptr)) << "beyond the limit even for itself";
    // Two chains that meet in one leaf: equal only when the limit reaches
    // the leaf.
    lir_node *p = value();
    lir_node *q = value();
    // l1 and l2 are distinct nodes over the same p, so a comparison has to go down to p to find a
    // shared pointer.
    lir_node *l1 = bin(CMPBE_OP_NEG, p, nullptr);
    lir_node *l2 = bin(CMPBE_OP_NEG, p, nullptr);
    // Counting from the root, the outer FNEG is at depth 0, the inner one at 1, the NEG at 2 and p
    // at 3.
    lir_node *top1 = bin(CMPBE_OP_FNEG, bin(CMPBE_OP_FNEG, l1, nullptr), nullptr);
    lir_node *top2 = bin(CMPBE_OP_FNEG, bin(CMPBE_OP_FNEG, l2, nullptr), nullptr);
    EXPECT_TRUE(lir_node_equal(top1, top2, 3, nullptr));
    EXPECT_FALSE(lir_node_equal(top1, top2, 2, nullptr)) << "the shared leaf lies at depth 3";

    // f(p) equals f(q) once the map renames p to q.
    lir_node *fp = bin(CMPBE_OP_SUB, p, x);
    lir_node *fq = bin(CMPBE_OP_SUB, q, x);
    EXPECT_FALSE(lir_node_equal(fp, fq, 2, nullptr));
    cutils_ptrdict map;
    ASSERT_NE(cutils_ptrdict_init(&map, nullptr, dict_alloc, dict_free), nullptr);
    // The key is the left-hand node's address as an integer and the value is the node expected on
    // the right. An insert result of 0 means success.
    ASSERT_EQ(cutils_ptrdict_insert(&map, reinterpret_cast<uintptr_t>(p), q), 0u);
    // p is looked up and becomes q, which matches. x has no entry in the map and still stands for
    // itself.
    EXPECT_TRUE(lir_node_equal(fp, fq, 2, &map));
    // The swapped form compares the mapped nodes by identity.
    lir_node *g1 = bin(CMPBE_OP_ADD, p, x);
    // Operands sit in swapped order: p maps to q, which is g2's second operand, and x is its
    // first. Without the map p matches neither, hence the false below.
    lir_node *g2 = bin(CMPBE_OP_ADD, x, q);
    EXPECT_TRUE(lir_node_equal(g1, g2, 2, &map));
    EXPECT_FALSE(lir_node_equal(g1, g2, 2, nullptr));
    cutils_ptrdict_term(&map);
}

TEST_F(LirEqual, PhisByIncomingValuesInOrder)
{
    lir_block *b1 = block();
    lir_block *b2 = block();
    lir_block *join = block();
    // Phi values are given per predecessor, so both edges into join are made before the first phi
    // is built.
    ASSERT_NE(lir_cfg_add_edge(fn->cfg, b1, join, 0), nullptr);
    ASSERT_NE(lir_cfg_add_edge(fn->cfg, b2, join, 0), nullptr);
    // value() builds in entry only, so these leaves are made by hand, one in each predecessor,
    // with distinct indices.
    lir_node *x = node(b1, CMPBE_OP_PARAMETER, I1);
    lir_node *y = node(b2, CMPBE_OP_PARAMETER, I1);
    x->payload.parameter_index = 0;
    y->payload.parameter_index = 1;
    // Two separate constant nodes of the same value, used below to show that incoming values need
    // not be the same pointer.
    lir_node *cx1 = lir_build_int_const(&context, b1, 3, 1, 2);
    lir_node *cx2 = lir_build_int_const(&context, b1, 3, 1, 2);
    // reversed keeps each value with its own predecessor and changes just the order of adding, so
    // a comparison that ignored order would call the two phis equal.
    auto phi_of = [&](lir_node *from1, lir_node *from2, bool reversed) {
        lir_node *p = phi(join);
        if (!reversed) {
            lir_phi_add_incoming(&context, join, p, from1, b1);
            lir_phi_add_incoming(&context, join, p, from2, b2);
        } else {
            lir_phi_add_incoming(&context, join, p, from2, b2);
            lir_phi_add_incoming(&context, join, p, from1, b1);
        }
        return p;
    };
    lir_node *p1 = phi_of(x, y, false);
    EXPECT_TRUE(lir_phi_equal(p1, phi_of(x, y, false)));
    EXPECT_TRUE(lir_phi_equal(p1, p1));
    EXPECT_TRUE(lir_node_equal(p1, p1, 0, nullptr)) << "a phi equals itself";
    EXPECT_FALSE(lir_node_equal(p1, phi_of(x, y, false), 4, nullptr)) << "phis only through lir_phi_equal";
    EXPECT_FALSE(lir_phi_equal(p1, phi_of(x, y, true))) << "other predecessor order";
    // Here the predecessors match in order but the values are exchanged between them.
    EXPECT_FALSE(lir_phi_equal(p1, phi_of(y, x, false)));
    EXPECT_TRUE(lir_phi_equal(phi_of(cx1, y, false), phi_of(cx2, y, false))) << "equal constants";
    lir_node *one = phi(join);
    lir_phi_add_incoming(&context, join, one, x, b1);
    EXPECT_FALSE(lir_phi_equal(p1, one)) << "fewer incoming values";
}

TEST_F(LirEqual, TexturePayloadWordsByOpcode)
{
    lir_node *x = value();
    struct Case {
        uint32_t op;
        uint32_t word; // changed word index, 6 for h0 (low half of w4), 7 for h1
        bool still_equal;
    } cases[] = {
        {CMPBE_OP_TEX_162, 4, false}, {CMPBE_OP_TEX_162, 5, true},  {CMPBE_OP_TEX_163, 5, false},
        {CMPBE_OP_TEX_164, 3, false}, {CMPBE_OP_TEX_165, 6, false}, {CMPBE_OP_TEX_165, 7, true},
        {CMPBE_OP_TEX_166, 6, true},  {CMPBE_OP_TEX_166, 3, false}, {CMPBE_OP_TEX_167, 6, false},
        {CMPBE_OP_TEX_167, 5, true},
    };
    for (const Case &c : cases) {
        lir_node *a = lir_node_new_unary(&context, entry, c.op, I1, x);
        lir_node *b = lir_node_new_unary(&context, entry, c.op, I1, x);
        // The unmodified pair must match first, otherwise a false result after the change would
        // prove nothing.
        ASSERT_TRUE(lir_texture_payload_equal(a, b));
        // Indices below 6 address a whole word. 6 and 7 both write w[4]: 1 sets its low half, and
        // 1u << 16, or 0x00010000, sets its high half. For TEX_165 the first must break equality
        // and the second must not.
        if (c.word < 6)
            b->payload.tex.w[c.word] = 1;
        else
            b->payload.tex.w[4] = c.word == 6 ? 1 : 1u << 16;
        EXPECT_EQ(lir_texture_payload_equal(a, b), c.still_equal) << c.op << " word " << c.word;
        // Type and operand agree, so the node comparison has to give the same verdict as the
        // payload comparison.
        EXPECT_EQ(lir_node_equal(a, b, 1, nullptr), c.still_equal);
    }
    lir_node *add = bin(CMPBE_OP_ADD, x, x);
    EXPECT_FALSE(lir_texture_payload_equal(add, add)) << "no texture opcode";
}

TEST_F(LirEqual, HashSumsTypeOpcodePayloadAndOperands)
{
    lir_node *x = value();
    // A typed leaf hashes to type + opcode + 1. hx is reused below as the share of every operand
    // x.
    const uint32_t hx = I1 + CMPBE_OP_PARAMETER + 1;
    EXPECT_EQ(lir_node_hash(x, 4), hx);

    lir_function *callee = new_function("g");
    lir_node *call = node(entry, CMPBE_OP_CALL, 0);
    call->payload.call.function = callee;
    use(call, 0, x);
    EXPECT_EQ(lir_node_hash(call, 4), 0u) << "no type, no payload term";

    // An untyped node adds neither type nor opcode, so the barrier starts at 41 + 1 = 42 and then
    // takes hx for each of its two operands.
    lir_node *bar = lir_node_new_void_imm(entry, CMPBE_OP_BARRIER, 41, 0, 0);
    use(bar, 0, x);
    use(bar, 1, x);
    EXPECT_EQ(lir_node_hash(bar, 4), 42 + 2 * hx);
    // Cut-off operands add 17 each.
    EXPECT_EQ(lir_node_hash(bar, 0), 42u + 2 * 17);
    // The barrier itself lies at depth 1, past the limit of 0, so the result is the flat 17 and
    // not its own sum.
    EXPECT_EQ(lir_node_hash_at_depth(bar, 1, 0), 17u);
    // An operand hashing to 0 zeroes the sum.
    lir_node *over_call = lir_node_new_unary(&context, entry, CMPBE_OP_FNEG, I1, call);
    EXPECT_EQ(lir_node_hash(over_call, 4), 0u);

    lir_node *u = node(entry, CMPBE_OP_UNDEF, I1);
    // Asked directly, the payload hash of an undef is 789, but the node hash leaves that term out.
    // The alloca below does add it.
    EXPECT_EQ(lir_node_payload_hash(u), 789u);
    EXPECT_EQ(lir_node_hash(u, 4), I1 + CMPBE_OP_UNDEF + 1) << "no payload term for an undef";
    lir_node *a = lir_node_new_alloca(&context, entry, I1, 4, 4);
    EXPECT_EQ(lir_node_hash(a, 4), I1 + CMPBE_OP_ALLOCA + 1 + 789);

    lir_node *c = lir_build_int_const(&context, entry, 5, 3, 2);
    // The value counts once per lane: 5 + 5 + 5 = 15.
    EXPECT_EQ(lir_node_payload_hash(c), 15u);
    const lir_type i3 = lir_type_make(2, 2, 3);
    EXPECT_EQ(lir_node_hash(c, 4), i3 + CMPBE_OP_CONSTANT + 1 + 15);
    EXPECT_EQ(lir_node_payload_hash(lir_build_int_const(&context, entry, 0, 3, 2)), 1u) << "a zero sum gives 1";

    lir_symbol sym{};
    sym.name = "ab";
    lir_node *r = lir_node_new_symbol_pointer(&context, entry, I1, &sym);
    // The characters of the name are summed onto 1: 1 + 97 + 98 = 196.
    EXPECT_EQ(lir_node_payload_hash(r), 1u + 'a' + 'b');

    lir_node *conv = lir_node_new_unary_imm(&context, entry, CMPBE_OP_FLOAT_TO_UINT, I1, 3, x);
    EXPECT_EQ(lir_node_hash(conv, 4), I1 + CMPBE_OP_FLOAT_TO_UINT + 1 + 21 + hx);
    lir_node *cmp = lir_node_new_binary_imm(&context, entry, CMPBE_OP_ICMP, I1, 3, x, x);
    EXPECT_EQ(lir_node_hash(cmp, 4), I1 + CMPBE_OP_ICMP + 1 + 2 * hx) << "comparisons add no payload";

    lir_node *load = lir_node_new_unary_imm(&context, entry, CMPBE_OP_LOAD, I1, 4, x);
    lir_node_set_flags_byte(load, 3);
    // The immediate 4 contributes 8 and the flags byte contributes its value, 3, so the payload
    // adds 11.
    EXPECT_EQ(lir_node_hash(load, 4), I1 + CMPBE_OP_LOAD + 1 + 8 + 3 + hx);

    const lir_type i4 = lir_type_make(2, 2, 4);
    lir_swizzle s;
    lir_swizzle_set(&s, 0xffffffff00010203ull, ~0ull); // (3, 2, 1, 0)
    lir_node *sw = lir_node_new_swizzle(&context, entry, i4, lir_swizzle_low(&s), lir_swizzle_high(&s), x);
    // The first bracket weights each selector by its lane: 0*3 + 1*2 + 2*1 + 3*0 = 4. The second
    // adds 6, so the payload term is 10.
    EXPECT_EQ(lir_node_hash(sw, 4), i4 + CMPBE_OP_SWIZZLE + 1 + (0 + 2 + 2 + 0) + (0 + 1 + 2 + 3) + hx);
    lir_node *ops[] = {x, x};
    lir_swizzle_set(&s, 0xffffffff01000100ull, ~0ull); // (0, 1, 0, 1)
    lir_node *comb = lir_build_combine(&context, entry, i4, lir_swizzle_low(&s), lir_swizzle_high(&s), 2, ops);
    // A combine has the lane-weighted sum alone: 0*0 + 1*1 + 2*0 + 3*1 = 4.
    EXPECT_EQ(lir_node_hash(comb, 4), i4 + CMPBE_OP_COMBINE + 1 + (0 + 1 + 0 + 3) + 2 * hx);

    lir_node *t162 = lir_node_new_tex162(&context, entry, I1, 1, 2, 3, 4, 5, x);
    // The five fields 1 to 5 are weighted by 1, 2, 3, 5 and 7, which gives 1 + 4 + 9 + 20 + 35 =
    // 69. The TEX_164 and TEX_167 sums below use the same weights.
    EXPECT_EQ(lir_node_hash(t162, 4), I1 + CMPBE_OP_TEX_162 + 1 + (1 + 4 + 9 + 20 + 35) + hx);
    lir_node *t164 = lir_node_new_tex164(&context, entry, I1, 1, 2, 3, 5, 6, x, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(lir_node_hash(t164, 4), I1 + CMPBE_OP_TEX_164 + 1 + (1 + 4 + 9 + 25 + 42) + hx);
    lir_node *t167 = lir_node_new_tex167(&context, entry, I1, 1, 2, 3, 4, x, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(lir_node_hash(t167, 4), I1 + CMPBE_OP_TEX_167 + 1 + (1 + 4 + 9 + 20) + hx);

    lir_node *p = phi(entry);
    EXPECT_EQ(lir_node_hash(p, 4), I1 + CMPBE_OP_PHI + 1) << "a phi stops before its incoming values";
}

} // namespace
