// Typed node constructors and their payload words.

#include "tests/compiler/lir/lir_test_ir.h"

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"

namespace {

using lir_test::check_invariants;
using lir_test::IrTest;

// Result type for most nodes in these tests. It has a zero constant, which the undef cases rely
// on.
constexpr lir_type F4 = 0x00040204u;

// Fixture that reads operands and texture payload words back as vectors, so one comparison checks
// number, order and content together.
class LirConstruct : public IrTest {
  protected:
    // Operands in index order. A constructor that skipped a value or swapped two would give a
    // different vector.
    std::vector<lir_node *> operands(const lir_node *n)
    {
        std::vector<lir_node *> out;
        for (uint32_t i = 0; i < lir_node_num_operands(n); i++)
            out.push_back(lir_node_get_operand(n, i));
        return out;
    }

    // Copies the six full words only. The half word `h2` lies outside them and is checked on its
    // own.
    std::vector<uint32_t> words(const lir_node *n)
    {
        return std::vector<uint32_t>(n->payload.tex.w, n->payload.tex.w + 6);
    }
};

TEST_F(LirConstruct, UndefBecomesZeroOnlyAfterLateExpansion)
{
    // An undef turns into a zero constant only if the late-expanded state is set and its type has
    // a zero. Type 0 and the fifth row's type therefore stay undef, and another opcode is left as
    // asked.
    struct Case {
        bool late;
        uint32_t opcode;
        lir_type type;
        uint32_t want_opcode;
    } cases[] = {
        {false, CMPBE_OP_UNDEF, F4, CMPBE_OP_UNDEF},
        {true, CMPBE_OP_UNDEF, F4, CMPBE_OP_CONSTANT},
        {true, CMPBE_OP_UNDEF, lir_type_make(1, 0, 2), CMPBE_OP_CONSTANT},
        {true, CMPBE_OP_UNDEF, 0, CMPBE_OP_UNDEF},
        {true, CMPBE_OP_UNDEF, 0x00020300u, CMPBE_OP_UNDEF},
        {true, CMPBE_OP_VERTEX_ID, F4, CMPBE_OP_VERTEX_ID},
    };
    for (const Case &c : cases) {
        // The state is written for each row because the first one needs it off and the others on.
        lir_context_set_ir_state(&context, LIR_IR_STATE_LATE_EXPANDED, c.late);
        lir_node *n = lir_node_new_unchained(&context, entry, c.opcode, c.type);
        ASSERT_NE(n, nullptr);
        // The constructor may return a node with another opcode than requested, but the type is
        // the requested one in each row.
        EXPECT_EQ(n->opcode, c.want_opcode) << "type " << c.type << " late " << c.late;
        EXPECT_EQ(n->type, c.type);
        if (n->opcode == CMPBE_OP_CONSTANT) {
            EXPECT_TRUE(lir_const_is_zero(n));
        }
        EXPECT_EQ(n->block, entry);
    }
}

TEST_F(LirConstruct, OperandsInIndexOrderAfterTheLatest)
{
    // Nine distinct values, enough for the widest constructor, so each operand position can be
    // told apart.
    lir_node *v[9];
    for (lir_node *&x : v)
        x = node(entry);
    // The users below go into this second block while their operands stay in `entry`, so the
    // operands come from a different block than the node itself.
    lir_block *other = block();
    lir_node *late = node(other);
    lir_node *b = lir_node_new_binary(&context, entry, CMPBE_OP_ADD, F4, v[0], nullptr);
    EXPECT_EQ(operands(b), (std::vector<lir_node *>{v[0]})) << "a NULL value adds no operand";
    std::vector<lir_node *> all(v, v + 9);
    // The nodes are already built while this table is initialised; the loop only inspects them.
    // Each row expects the first `count` values in argument order.
    struct Case {
        lir_node *n;
        uint32_t count;
    } cases[] = {
        {lir_node_new_unary(&context, other, CMPBE_OP_FNEG, F4, v[0]), 1},
        {lir_node_new_ternary(&context, other, CMPBE_OP_FMA, F4, v[0], v[1], v[2]), 3},
        {lir_node_new_quaternary(&context, other, CMPBE_OP_ADD, F4, v[0], v[1], v[2], v[3]), 4},
        {lir_node_new_quinary(&context, other, CMPBE_OP_ADD, F4, v[0], v[1], v[2], v[3], v[4]), 5},
        {lir_node_new_senary(&context, other, CMPBE_OP_ADD, F4, v[0], v[1], v[2], v[3], v[4], v[5]), 6},
        {lir_node_new_septenary(&context, other, CMPBE_OP_ADD, F4, v[0], v[1], v[2], v[3], v[4], v[5], v[6]), 7},
        {lir_node_new_octonary(&context, other, CMPBE_OP_ADD, F4, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]), 8},
        {lir_node_new_nonary(&context, other, CMPBE_OP_ADD, F4, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]),
         9},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.n, nullptr);
        EXPECT_EQ(operands(c.n), std::vector<lir_node *>(all.begin(), all.begin() + c.count));
        // These constructors don't tie the node into the side-effect chain, so it isn't pinned,
        // and as nothing uses it yet it is on the list of unused nodes.
        EXPECT_FALSE(lir_node_is_pinned(c.n));
        EXPECT_EQ(c.n->unused_state, LIR_UNUSED_LISTED);
    }
    // A node made before its operand in the same block ends up after it.
    lir_node *user = lir_node_new_binary_imm(&context, other, CMPBE_OP_ICMP, F4, 9, late, v[1]);
    lir_node *w = node(other);
    lir_node_move_before(late, w);
    lir_node *u2 = lir_node_new_unary_imm(&context, other, CMPBE_OP_FLOAT_TO_SINT, F4, 3, w);
    EXPECT_EQ(user->payload.imm.value, 9u);
    EXPECT_EQ(u2->payload.imm.value, 3u);
    // The second form of the immediate constructor keeps its number in the same payload field as
    // the first.
    EXPECT_EQ(lir_node_new_unary_imm2(&context, other, CMPBE_OP_FEXT, F4, 4, w)->payload.imm.value, 4u);
    // Operands follow the order of the arguments, `w` and then `late`, wherever the two stand in
    // the block.
    EXPECT_EQ(operands(lir_node_new_binary_imm2(&context, other, CMPBE_OP_ICMP, F4, 5, w, late)),
              (std::vector<lir_node *>{w, late}));
    check_invariants(fn);
}

TEST_F(LirConstruct, PayloadsOfTheShapedConstructors)
{
    // The symbol nodes below store the address of this local and not a copy, so it must live as
    // long as they are read.
    lir_symbol sym{};
    sym.name = "u";
    lir_node *a = lir_node_new_alloca(&context, entry, lir_type_make_pointer(2, 0), 48, 16);
    EXPECT_EQ(a->opcode, CMPBE_OP_ALLOCA);
    EXPECT_EQ(a->payload.alloca.size, 48u);
    EXPECT_EQ(a->payload.alloca.alignment, 16u);
    // The function keeps a set of its allocas, and creating the node enters it there.
    EXPECT_TRUE(cmpbep_ptr_set_contains(&fn->allocas, a));
    // Turning the node into an undef has to take it out of the set, or the set would list a node
    // that no longer is an alloca.
    lir_node_make_undef(a);
    EXPECT_FALSE(cmpbep_ptr_set_contains(&fn->allocas, a));

    // The opcodes and the constructors are paired by index, so the two arrays must stay in the
    // same order.
    const uint32_t sym_ops[] = {CMPBE_OP_SYMBOL_ADDRESS, CMPBE_OP_SYMBOL_POINTER, CMPBE_OP_SYMBOL_INT_REF};
    lir_node *(*sym_new[])(lir_context *, lir_block *, lir_type, lir_symbol *) = {
        lir_node_new_symbol_address, lir_node_new_symbol_pointer, lir_node_new_symbol_int_ref};
    for (uint32_t i = 0; i < 3; i++) {
        lir_node *n = sym_new[i](&context, entry, lir_type_make_pointer(3, 4), &sym);
        EXPECT_EQ(n->opcode, sym_ops[i]);
        EXPECT_EQ(n->payload.symbol, &sym);
    }

    // Each flag adds one bit, taken from its lowest: 3 has it set and gives bit 0, and 2 has it
    // clear, so bit 1 stays off and the flags are 0x1.
    lir_node *bar = lir_node_new_void_imm(entry, CMPBE_OP_BARRIER, 0x21, 3, 2);
    EXPECT_EQ(bar->type, 0u);
    EXPECT_EQ(bar->payload.imm.value, 0x21u);
    EXPECT_EQ(bar->payload.imm.flags, 0x1u) << "the low bit of each flag";
    // Here the first flag is 0 and the second is 1, which sets bit 1 alone.
    lir_node *bar2 = lir_node_new_void_imm(entry, CMPBE_OP_BARRIER_PATCH, 0, 0, 1);
    EXPECT_EQ(bar2->payload.imm.flags, 0x2u);
    // The setter replaces the whole byte, unlike the constructor with its two bits. The immediate
    // fills bytes 0 to 3, so it must still read 0 afterwards.
    lir_node_set_flags_byte(bar2, 0xa5);
    EXPECT_EQ(bar2->payload.bytes[4], 0xa5) << "the byte after the immediate";
    EXPECT_EQ(bar2->payload.imm.value, 0u);

    lir_node *v[6];
    for (lir_node *&x : v)
        x = node(entry);
    lir_node *copy = lir_node_new_mem198(&context, entry, 8, v[0], v[1], v[2], v[3], v[4]);
    EXPECT_EQ(copy->opcode, CMPBE_OP_MEM_198);
    EXPECT_EQ(copy->type, 0u);
    EXPECT_EQ(copy->payload.imm.value, 8u);
    EXPECT_EQ(operands(copy), std::vector<lir_node *>(v, v + 5));
}

TEST_F(LirConstruct, TextureWordsLandWhereTheirOpcodeKeepsThem)
{
    lir_node *v[6];
    for (lir_node *&x : v)
        x = node(entry);
    // `w` holds the six words, `h2` the half word after them and `count` the number of operands.
    // The arguments are distinct small numbers, so a value in the wrong slot shows up. For TEX_165
    // the argument 0x9 comes before the 4 but is stored behind it: 4 goes to w3, and 0x9 to the
    // high half of w4, which makes 0x90000.
    struct Case {
        lir_node *n;
        uint32_t opcode;
        std::vector<uint32_t> w;
        uint16_t h2;
        uint32_t count;
    } cases[] = {
        {lir_node_new_tex162(&context, entry, F4, 1, 2, 3, 4, 5, v[0]), CMPBE_OP_TEX_162, {1, 2, 3, 4, 5, 0}, 0, 1},
        // w3 stays zero; h2 follows w5.
        {lir_node_new_tex163(&context, entry, F4, 1, 2, 3, 5, 6, 7, v[0], v[1], v[2], v[3]),
         CMPBE_OP_TEX_163,
         {1, 2, 3, 0, 5, 6},
         7,
         4},
        {lir_node_new_tex164(&context, entry, F4, 1, 2, 3, 5, 6, v[0], v[1], v[2], v[3], v[4]),
         CMPBE_OP_TEX_164,
         {1, 2, 3, 0, 5, 6},
         0,
         5},
        // h1 is the high half of w4; h0 stays zero.
        {lir_node_new_tex165(&context, entry, F4, 1, 2, 3, 0x9, 4, v[0], v[1], v[2], v[3], v[4], v[5]),
         CMPBE_OP_TEX_165,
         {1, 2, 3, 4, 0x90000, 0},
         0,
         6},
        {lir_node_new_tex166(&context, entry, F4, 1, 2, 3, 0xabcd, 4, v[0], v[1], v[2], v[3], v[4], v[5]),
         CMPBE_OP_TEX_166,
         {1, 2, 3, 4, 0xabcd0000, 0},
         0,
         6},
        {lir_node_new_tex167(&context, entry, F4, 1, 2, 3, 4, v[0], v[1], v[2], v[3], v[4]),
         CMPBE_OP_TEX_167,
         {1, 2, 3, 4, 0, 0},
         0,
         5},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.n, nullptr);
        EXPECT_EQ(c.n->opcode, c.opcode);
        EXPECT_EQ(words(c.n), c.w) << c.opcode;
        EXPECT_EQ(c.n->payload.tex.h2, c.h2) << c.opcode;
        // Each row was given the values from v[0] onwards, so a prefix of the array is the
        // expected operand list.
        EXPECT_EQ(operands(c.n), std::vector<lir_node *>(v, v + c.count));
    }
    // Row 3 is the TEX_165 node. Its w4 of 0x90000 splits into a low half of 0 and a high half of
    // 9.
    EXPECT_EQ(lir_node_tex_h0(cases[3].n), 0u);
    EXPECT_EQ(lir_node_tex_h1(cases[3].n), 9u);
}

TEST_F(LirConstruct, ValueListsAndThreeLaneIntegers)
{
    lir_node *v[3] = {node(entry), node(entry), node(entry)};
    // A null list gives a node without operands even though the count says 3.
    lir_node *none = lir_node_new_op227(&context, entry, 3, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(lir_node_num_operands(none), 0u);
    EXPECT_EQ(none->type, 0u);
    lir_node *list = lir_node_new_op228(&context, entry, 3, v);
    EXPECT_EQ(list->opcode, CMPBE_OP_VALUE_LIST_228);
    EXPECT_EQ(operands(list), (std::vector<lir_node *>{v[0], v[1], v[2]}));
    // The opposite case: the list is there but the count of 0 decides.
    EXPECT_EQ(lir_node_num_operands(lir_node_new_op227(&context, entry, 0, v)), 0u);

    const lir_type i1 = lir_type_make(2, 2, 1), i3 = lir_type_make(2, 2, 3);
    // The value is always made with three lanes. A request for one 32-bit integer lane gets a
    // swizzle on top that picks the first.
    lir_node *s = lir_node_new_ivec3(&context, entry, CMPBE_OP_LOCAL_INVOCATION_ID, i1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(s->type, i1);
    EXPECT_EQ(s->payload.swizzle.sel[0], 0);
    // Only the first selector is used by a one-lane result; the rest must be -1.
    for (uint32_t i = 1; i < 16; i++)
        EXPECT_EQ(s->payload.swizzle.sel[i], -1);
    lir_node *vec = lir_node_get_operand(s, 0);
    EXPECT_EQ(vec->opcode, CMPBE_OP_LOCAL_INVOCATION_ID);
    EXPECT_EQ(vec->type, i3);
    // None of these types gets a swizzle. The two that are not 32-bit integers still come back as
    // the three-lane vector, so the caller has to look at the type of the result.
    for (lir_type asked : {i3, lir_type_make(2, 1, 1), lir_type_make(4, 2, 1)}) {
        lir_node *n = lir_node_new_ivec3(&context, entry, CMPBE_OP_WORKGROUP_ID, asked);
        EXPECT_EQ(n->opcode, CMPBE_OP_WORKGROUP_ID);
        EXPECT_EQ(n->type, i3);
    }
    // Set this late in the test because from here on an undef of a type with a zero becomes a
    // constant.
    lir_context_set_ir_state(&context, LIR_IR_STATE_LATE_EXPANDED, 1);
    lir_node *z = lir_node_new_ivec3(&context, entry, CMPBE_OP_UNDEF, i1);
    // The undef is replaced below the swizzle: the three-lane vector is the zero constant, and the
    // swizzle still picks its first lane.
    EXPECT_EQ(lir_node_get_operand(z, 0)->opcode, CMPBE_OP_CONSTANT) << "the undef rule applies";
    check_invariants(fn);
}

} // namespace
