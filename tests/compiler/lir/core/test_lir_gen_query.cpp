// The memory-dependence queries over hand-built accesses, the positive
// finite test, the boolean blend rewrite (run in the evaluator), and the
// front end's fold of a two-operand operator over constants.

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>

#include <functional>
#include <string>

#include "compiler/essl/sema/vexa_essl_constant_fold.h"
#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_query.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "tests/compiler/essl/essl_extension_fixture.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"

namespace {

using lir_gen_eval::bits_f32;
using lir_gen_eval::f32_bits;

// The widths matter to the alias tests: f32 and word cover 4 bytes, vec2 covers 8 and vec4 covers
// 16. bvec4 holds 32 bits a lane, so its constants are given as one word for each lane.
const lir_type f32 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1);
const lir_type vec2 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 2);
const lir_type vec4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
const lir_type word = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type bvec4 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 4);

lir_type ptr(uint32_t space)
{
    return lir_type_make_pointer(LIR_SIZE_CLASS_64, space);
}

// Each helper adds nodes to the entry block and hands back the last one. The nodes are only
// inspected, never run, so addresses and stored values need not make sense beyond their type, base
// and offset.
class LirGenQuery : public lir_test::ModuleTest {
  protected:
    // Each call makes another alloca, so a test that wants two accesses to share a base has to
    // keep the pointer and pass it twice.
    lir_node *alloca_in(uint32_t space) { return lir_node_new_alloca(&context, entry, ptr(space), 16, 4); }
    lir_node *word_const(uint64_t v) { return lir_build_int_const(&context, entry, v, 1, LIR_SIZE_CLASS_32); }
    // The offset becomes an explicit add node that keeps the pointer type of the base. A query has
    // to look through that add to find the base, even for an offset of 0.
    lir_node *at(lir_node *base, uint64_t offset)
    {
        return lir_node_new_binary(&context, entry, CMPBE_OP_ADD, base->type, base, word_const(offset));
    }
    // Same shape as at(), but the second operand need not be a constant, so the byte range of an
    // access through it is not known.
    lir_node *indexed(lir_node *base, lir_node *index)
    {
        return lir_node_new_binary(&context, entry, CMPBE_OP_ADD, base->type, base, index);
    }
    lir_node *load(lir_node *address, lir_type type = f32)
    {
        return lir_node_new_unary_imm(&context, entry, CMPBE_OP_LOAD, type, 4, address);
    }
    // The stored constant takes its lane count and lane size from the type, so value and type
    // agree. Its value, 1.0, plays no part in the queries.
    lir_node *store(lir_node *address, lir_type type = f32)
    {
        return lir_node_new_binary_imm(&context, entry, CMPBE_OP_STORE, type, 4, address,
                                       lir_build_float_const(&context, entry, lir_type_get_vector_width(type),
                                                             lir_type_get_element_size(type), 1.0));
    }
    // Both sides are fresh allocas, so no two copies share a base and any conflict between them
    // comes from the spaces alone. copy(5, 6) conflicts with copy(6, 7) because the second writes
    // space 6, which the first reads; copy(7, 4) touches neither 5 nor 6.
    lir_node *copy(uint32_t destination, uint32_t source)
    {
        return lir_node_new_mem198(&context, entry, 4, alloca_in(destination), alloca_in(source), word_const(16),
                                   word_const(0), word_const(0));
    }
    // A pointer that arrives as a parameter has no alloca or symbol behind it, so it stands for an
    // unknown base. The index keeps several such parameters apart.
    lir_node *param(uint32_t space, uint32_t index)
    {
        return lir_node_new_parameter(&context, entry, ptr(space), index);
    }
    // Only the pointer type of the address follows the space argument; the symbol itself is made
    // with 6 every time. The result is null when the symbol could not be made.
    lir_node *symbol_address(const char *name, uint32_t space)
    {
        lir_symbol *s = lir_module_new_symbol(&context, name, 6, 16, 4);
        return s != nullptr ? lir_node_new_symbol_address(&context, entry, ptr(space), s) : nullptr;
    }
    // A read of the built-in block of the given semantics at a constant
    // byte offset.
    lir_node *uniform_read(uint32_t semantics, uint64_t offset)
    {
        lir_symbol *s = lir_module_new_symbol(&context, "block", 9, 128, 4);
        if (s == nullptr)
            return nullptr;
        // The semantics are set on the symbol, not on the read, so a query has to go from the read
        // through its pointer operand to the symbol to learn which block it is.
        s->semantics = semantics;
        lir_node *p = lir_node_new_symbol_pointer(&context, entry, lir_type_make_pointer(LIR_SIZE_CLASS_32, 9), s);
        // The offset is an operand of its own here, not an add on the pointer as in at(). Operand
        // 0 is the block pointer, and a test below takes it from a finished read to build another
        // one.
        return lir_node_new_binary(&context, entry, CMPBE_OP_MEM_194, word, p, word_const(offset));
    }
};

TEST_F(LirGenQuery, MayAliasByKindSpaceBaseAndRange)
{
    struct Case {
        const char *what;
        // The pair is built only when the loop reaches its row, so each row gets its own access
        // nodes and a failed build is reported under that row's name.
        std::function<std::pair<lir_node *, lir_node *>()> make;
        bool alias;
    };
    // Both allocas lie in space 5, so where the answer for a1 and a2 is false it has to come from
    // the bases, not from the spaces.
    lir_node *a1 = alloca_in(5), *a2 = alloca_in(5);
    // An integer, used both as an index and, in one row, directly as the address of a load. With
    // no pointer type there, the expected answer against a store is false.
    lir_node *i = lir_node_new_parameter(&context, entry, word, 0);
    // Ranges are half open. The vec2 store covers bytes 0 to 7 and so meets the load of bytes 4 to
    // 7, while the f32 store covers 0 to 3 and stops just before it. An index hides the offset, so
    // such accesses conflict if they share a base. Distinct spaces settle the matter as false,
    // except for 3 and 7, which count as overlapping in either order.
    const Case cases[] = {
        {"two loads of one alloca", [&] { return std::make_pair(load(a1), load(a1)); }, false},
        {"load and store of two allocas", [&] { return std::make_pair(load(a1), store(a2)); }, false},
        {"store and load of one alloca", [&] { return std::make_pair(store(a1), load(a1)); }, true},
        {"store through an unknown base", [&] { return std::make_pair(store(param(5, 1)), load(a1)); }, true},
        {"an 8-byte store over offset 4", [&] { return std::make_pair(store(a1, vec2), load(at(a1, 4))); }, true},
        {"a 4-byte store before offset 4", [&] { return std::make_pair(store(a1), load(at(a1, 4))); }, false},
        {"offset 4 after a 4-byte load", [&] { return std::make_pair(store(at(a1, 4)), load(a1)); }, false},
        {"an index on one side only", [&] { return std::make_pair(store(indexed(a1, i)), load(a1)); }, true},
        {"the same index", [&] { return std::make_pair(store(indexed(a1, i)), load(indexed(a1, i))); }, true},
        {"two symbols", [&] { return std::make_pair(store(symbol_address("x", 6)), load(symbol_address("y", 6))); },
         false},
        {"a symbol and an alloca", [&] { return std::make_pair(store(symbol_address("x", 5)), load(a1)); }, false},
        {"different spaces", [&] { return std::make_pair(store(param(5, 1)), load(param(6, 2))); }, false},
        {"spaces 3 and 7", [&] { return std::make_pair(store(param(3, 1)), load(param(7, 2))); }, true},
        {"spaces 7 and 3", [&] { return std::make_pair(load(param(7, 1)), store(param(3, 2))); }, true},
        {"an atomic on another alloca",
         [&] {
             // The atomic works on a2 and the load on a1, which would be independent for a plain
             // store. The expected conflict therefore comes from the opcode, whatever the bases
             // are.
             return std::make_pair(lir_node_new_binary(&context, entry, CMPBE_OP_ATOMIC_ADD, word, a2, word_const(1)),
                                   load(a1));
         },
         true},
        {"a flagged load of another alloca",
         [&] {
             // The same pair with a plain load would be independent, as the row with two allocas
             // shows. The different load opcode alone makes it a conflict.
             return std::make_pair(lir_node_new_unary_imm(&context, entry, CMPBE_OP_LOAD_U, f32, 4, a2), store(a1));
         },
         true},
        {"an address that is no pointer",
         [&] { return std::make_pair(store(a1), lir_node_new_unary_imm(&context, entry, CMPBE_OP_LOAD, f32, 4, i)); },
         false},
        // Copies: (destination space, source space).
        {"copy into the other's source", [&] { return std::make_pair(copy(5, 6), copy(6, 7)); }, true},
        {"copy from the other's destination", [&] { return std::make_pair(copy(6, 7), copy(5, 6)); }, true},
        {"copies into one space", [&] { return std::make_pair(copy(5, 6), copy(5, 7)); }, true},
        {"unrelated copies", [&] { return std::make_pair(copy(5, 6), copy(7, 4)); }, false},
        {"a read of a copy's source", [&] { return std::make_pair(copy(5, 6), load(param(6, 1))); }, false},
        {"a read of a copy's destination", [&] { return std::make_pair(load(param(5, 1)), copy(5, 6)); }, true},
        {"a write into a copy's source", [&] { return std::make_pair(copy(5, 6), store(param(6, 1))); }, true},
        {"a write elsewhere", [&] { return std::make_pair(copy(5, 6), store(param(7, 1))); }, false},
    };
    // One query object answers all rows, and the nodes it is asked about are made after its init.
    // It therefore has to cope with nodes that did not exist when it was set up.
    lir_mem_query query;
    ASSERT_TRUE(lir_mem_query_init(&query, &context, &pool));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto nodes = c.make();
        // A helper can give null, for example when a symbol could not be made, so both nodes are
        // checked before the query reads them.
        ASSERT_NE(nodes.first, nullptr);
        ASSERT_NE(nodes.second, nullptr);
        EXPECT_EQ(lir_mem_may_alias(&query, nodes.first, nodes.second), c.alias);
    }
}

TEST_F(LirGenQuery, RangesOfNonRmuReadsAreToldApartByOffset)
{
    // Two unrelated unknown bases in one space. On their own they may overlap, so a false answer
    // below can only come from the offsets of the reads.
    lir_node *p1 = param(5, 1), *p2 = param(5, 2);
    struct Case {
        uint32_t semantics;
        uint64_t a, b;
        bool overlap;
    } cases[] = {
        {LIR_MEM_NON_RMU_SEMANTICS, 16, 16, true},
        {LIR_MEM_NON_RMU_SEMANTICS, 16, 20, false},
        // Another block: bases that are no symbol or alloca may be anything.
        {7, 16, 20, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.semantics << ": " << c.a << ", " << c.b);
        lir_node *a = uniform_read(c.semantics, c.a), *b = uniform_read(c.semantics, c.b);
        ASSERT_NE(b, nullptr);
        uint64_t offset = 0;
        // The offset is reported only for the one block that the constant names; a read of block 7
        // is refused even though its offset is just as constant.
        EXPECT_EQ(lir_mem_uniform_const_offset(a, &offset), c.semantics == LIR_MEM_NON_RMU_SEMANTICS);
        // The bases are p1 and p2 and both range offsets are 0, so nothing passed beside the reads
        // tells them apart. For 16 and 20 the two 4-byte words do not meet, and that is visible
        // only in the reads' own operands.
        EXPECT_EQ(lir_mem_ranges_overlap(a, p1, nullptr, 0, b, b->type, p2, nullptr, 0), c.overlap);
    }
    lir_node *read = uniform_read(LIR_MEM_NON_RMU_SEMANTICS, 24);
    uint64_t offset = 0;
    ASSERT_TRUE(lir_mem_uniform_const_offset(read, &offset));
    EXPECT_EQ(offset, 24u);
    // A non-constant offset is no constant-offset read.
    lir_node *dynamic = lir_node_new_binary(&context, entry, CMPBE_OP_MEM_194, word, lir_node_get_operand(read, 0),
                                            lir_node_new_parameter(&context, entry, word, 3));
    // The pointer operand is taken from the read that succeeded above, so block and semantics are
    // the same and the offset parameter is the only reason for the refusal.
    EXPECT_FALSE(lir_mem_uniform_const_offset(dynamic, &offset));
    // A non-constant offset of either side overlaps.
    lir_node *a1 = alloca_in(5);
    lir_node *l = load(a1);
    // Both sides have the same base, and one offset is known to be 64. The unknown one could be 64
    // as well, so the answer has to be overlap.
    EXPECT_TRUE(lir_mem_ranges_overlap(l, a1, nullptr, LIR_MEM_OFFSET_UNKNOWN, l, f32, a1, nullptr, 64));
    // Spaces 0 to 4 count one byte a side whatever the types.
    lir_node *p = param(2, 4);
    lir_node *narrow = load(p, vec4);
    // By their types, two vec4 ranges at 0 and 1 would share 15 bytes. Counted as one byte each
    // they cover byte 0 and byte 1, which do not meet; at equal offsets, as on the next line, they
    // do.
    EXPECT_FALSE(lir_mem_ranges_overlap(narrow, p, nullptr, 0, narrow, vec4, p, nullptr, 1));
    EXPECT_TRUE(lir_mem_ranges_overlap(narrow, p, nullptr, 1, narrow, vec4, p, nullptr, 1));
}

TEST_F(LirGenQuery, SameSymbolBaseOfResourceAccesses)
{
    lir_node *x = symbol_address("x", 6), *y = symbol_address("y", 6);
    // A second address node for the symbol behind x. The row that pairs x with x2 holds only if
    // bases are compared by symbol and not by node.
    lir_node *x2 = lir_node_new_symbol_address(&context, entry, ptr(6), x->payload.symbol);
    // The address is 8 bytes past the base, so the symbol sits behind an add and is not directly
    // the access's operand.
    auto access = [&](uint32_t opcode, lir_node *base) {
        lir_node *address = at(base, 8);
        return lir_node_new_binary(&context, entry, opcode, word, address, word_const(0));
    };
    // The two rows with this base show that the query is not symmetric: with no symbol behind a
    // the answer is true, with none behind b it is false. A caller must not swap the arguments.
    lir_node *unknown = param(6, 1);
    struct Case {
        const char *what;
        lir_node *a, *b;
        bool same;
    } cases[] = {
        {"one symbol", access(CMPBE_OP_RESOURCE_READ_F, x), access(CMPBE_OP_RESOURCE_WRITE_S, x2), true},
        {"two symbols", access(CMPBE_OP_RESOURCE_READ_U, x), access(CMPBE_OP_RESOURCE_WRITE_F, y), false},
        {"a with no symbol", access(CMPBE_OP_RESOURCE_READ_F, unknown), access(CMPBE_OP_RESOURCE_READ_S, y), true},
        {"b with no symbol", access(CMPBE_OP_RESOURCE_READ_F, x), access(CMPBE_OP_RESOURCE_WRITE_U, unknown), false},
        {"not a resource access", load(x), access(CMPBE_OP_RESOURCE_READ_F, x), false},
    };
    // The last row has x on both sides and is still false, because the plain load does not count
    // as a resource access.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lir_mem_same_symbol_base(c.a, c.b), c.same);
    }
}

TEST_F(LirGenQuery, PositiveFiniteConstants)
{
    // Lanes are passed as bit patterns, which keeps the sign of a negative zero and the NaN
    // intact. The lane count of the type follows the length of the list.
    auto f32s = [&](std::vector<float> lanes) {
        std::vector<uint32_t> bits;
        for (float v : lanes)
            bits.push_back(f32_bits(v));
        return lir_build_const_from_bytes(
            &context, entry, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, static_cast<uint32_t>(lanes.size())),
            bits.data());
    };
    // Each constant has to be judged at its own width: DBL_MAX would turn into infinity if
    // narrowed to 32 bits. In the same way 65504 is the largest finite binary16 value, and 1e-45f
    // is a denormal that still counts as positive.
    const double largest = DBL_MAX;
    struct Case {
        const char *what;
        lir_node *node;
        // Doubles as the expected verdict: 0 means the constant is refused, any other value is the
        // lane count reported on success.
        uint32_t lanes;
    } cases[] = {
        {"positive lanes", f32s({1.0f, 2.5f, 1e-45f}), 3},
        {"a zero lane", f32s({1.0f, 0.0f}), 0},
        {"a negative zero", f32s({-0.0f}), 0},
        {"a negative lane", f32s({1.0f, -1.0f}), 0},
        {"an infinity", f32s({INFINITY, 1.0f}), 0},
        {"a NaN", f32s({1.0f, NAN}), 0},
        {"binary16", lir_build_float_const(&context, entry, 2, LIR_SIZE_CLASS_16, 65504.0), 2},
        {"the largest double", lir_build_float_const(&context, entry, 1, LIR_SIZE_CLASS_64, largest), 1},
        {"an integer", word_const(1), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from 99 shows that a refusal also writes the count, as 0, and does not leave
        // the caller's value in place.
        uint32_t lanes = 99;
        EXPECT_EQ(lir_const_is_positive_finite(c.node, &lanes), c.lanes != 0);
        EXPECT_EQ(lanes, c.lanes);
    }
}

// The pieces of g * s + (1 - g) * t * u.
struct Blend {
    // Kept so that the test can check by pointer that the rewrite reuses s, t, u and g. The sum is
    // the root that is handed to the matcher.
    lir_node *g, *s, *t, *u, *sum;
};

// The builders take the block as an argument because the pattern is built both in the evaluator's
// block, where it is run, and in the entry block, where it is only matched.
class LirGenBoolBlend : public LirGenQuery {
  protected:
    lir_node *f32x4(lir_block *b, const float (&lanes)[4])
    {
        uint32_t bits[4];
        for (uint32_t k = 0; k < 4; k++)
            bits[k] = f32_bits(lanes[k]);
        return lir_build_const_from_bytes(&context, b, vec4, bits);
    }

    lir_node *swizzle(lir_block *b, lir_node *value, const lir_swizzle &sel)
    {
        // The node constructor takes the selection as two packed halves, low and high, not as the
        // struct.
        return lir_node_new_swizzle(&context, b, vec4, lir_swizzle_low(&sel), lir_swizzle_high(&sel), value);
    }

    // g ? 1 : 0 as floats, through the blend's two conversions; variations
    // break one part of the pattern.
    Blend build(lir_block *b, const char *variant = "")
    {
        const std::string v = variant;
        Blend x{};
        // A true lane is a word of all ones and a false lane is 0, so g is (true, false, true,
        // false).
        const uint32_t g_lanes[4] = {~0u, 0, ~0u, 0};
        x.g = lir_build_const_from_bytes(&context, b, bvec4, g_lanes);
        // The variant has the same lanes as g but in a node of its own. It must not match, so the
        // condition is recognised by node and not by equal value.
        lir_node *g2 = v == "another condition" ? lir_build_const_from_bytes(&context, b, bvec4, g_lanes) : x.g;
        x.s = f32x4(b, {1, 2, 3, 4});
        x.t = f32x4(b, {10, 20, 30, 40});
        x.u = f32x4(b, {0.5f, 0.5f, 0.5f, 0.5f});
        lir_swizzle sel;
        lir_swizzle_identity(&sel, 4);
        // The selection becomes (1, 1, 2, 3). As it is not the identity, a rewrite that dropped
        // the swizzle would give a different lane 0.
        sel.sel[0] = 1;
        // Copied after lane 0 was changed, so both products select the same lanes unless the
        // variant turns lane 3 from 3 to 0.
        lir_swizzle other = sel;
        if (v == "other lanes")
            other.sel[3] = 0;
        lir_node *p = lir_node_new_binary(
            &context, b, CMPBE_OP_FMUL, vec4,
            swizzle(b, lir_node_new_unary(&context, b, CMPBE_OP_BOOL_TO_FLOAT, vec4, x.g), sel), x.s);
        lir_node *c = lir_build_float_const(&context, b, 4, LIR_SIZE_CLASS_32, v == "not one" ? 2.0 : 1.0);
        // This spells 1 - g as -g + 1: a true lane gives -1 + 1 = 0 and a false lane gives 0 + 1 =
        // 1. With 2.0 as the constant the two factors no longer complement each other.
        lir_node *flipped =
            lir_node_new_binary(&context, b, CMPBE_OP_FADD, vec4,
                                lir_node_new_unary(&context, b, CMPBE_OP_FNEG, vec4,
                                                   lir_node_new_unary(&context, b, CMPBE_OP_BOOL_TO_FLOAT, vec4, g2)),
                                c);
        // The flipped condition is multiplied by t first and then by u, so no node for t * u
        // exists yet. The rewrite has to take the condition out of the inner product and build t *
        // u itself.
        lir_node *q = lir_node_new_binary(
            &context, b, CMPBE_OP_FMUL, vec4,
            lir_node_new_binary(&context, b, CMPBE_OP_FMUL, vec4, swizzle(b, flipped, other), x.t), x.u);
        x.sum = lir_node_new_binary(&context, b, v == "a product" ? CMPBE_OP_FMUL : CMPBE_OP_FADD, vec4, p, q);
        return x;
    }
};

TEST_F(LirGenBoolBlend, BlendBecomesABitSelect)
{
    lir_gen_eval::Callback cb{};
    lir_node *replacement = nullptr;
    Blend parts{};
    // The lambda builds the pattern, rewrites it and returns the replacement, so the lanes that
    // come back are computed from the rewritten node and not from the original sum.
    auto lanes = lir_gen_eval::run(&context, &pool, vec4, cb, [&](lir_block *b) {
        parts = build(b);
        replacement = parts.sum != nullptr ? lir_match_bool_blend(&context, parts.sum) : nullptr;
        return replacement;
    });
    ASSERT_NE(replacement, nullptr);
    // Getting the sum itself back is how the matcher reports that nothing matched, so a non-null
    // result alone does not prove a rewrite.
    ASSERT_NE(replacement, parts.sum);
    EXPECT_EQ(replacement->opcode, CMPBE_OP_SELECT);
    EXPECT_EQ(replacement->type, vec4);
    // Operand 0 is the value for true lanes, operand 1 the one for false lanes and operand 2 the
    // mask. Swapping the first two would invert the blend.
    EXPECT_EQ(lir_node_get_operand(replacement, 0), parts.s);
    lir_node *product = lir_node_get_operand(replacement, 1);
    EXPECT_EQ(product->opcode, CMPBE_OP_FMUL);
    EXPECT_EQ(lir_node_get_operand(product, 0), parts.t);
    EXPECT_EQ(lir_node_get_operand(product, 1), parts.u);
    // The swizzle has moved from the float conversions onto the boolean: the mask has type bvec4
    // and reads g directly.
    lir_node *mask = lir_node_get_operand(replacement, 2);
    EXPECT_EQ(mask->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(mask->type, bvec4);
    EXPECT_EQ(lir_node_get_operand(mask, 0), parts.g);
    // Lanes (g.y, g.y, g.z, g.w) = (false, false, true, false).
    ASSERT_EQ(lanes.size(), 4u);
    // t * u is (5, 10, 15, 20), and only lane 2 takes s, which is 3 there. With g unswizzled, lane
    // 0 would be true and give 1 instead of 5.
    const float want[4] = {5, 10, 3, 20};
    for (uint32_t k = 0; k < 4; k++)
        EXPECT_EQ(bits_f32(lanes[k]), want[k]) << k;
}

TEST_F(LirGenBoolBlend, OtherShapesStayAsTheyAre)
{
    // Each name changes exactly one part in build(), so each row shows that this part alone is
    // enough to stop the rewrite.
    for (const char *variant : {"another condition", "other lanes", "not one", "a product"}) {
        SCOPED_TRACE(variant);
        Blend parts = build(entry, variant);
        ASSERT_NE(parts.sum, nullptr);
        EXPECT_EQ(lir_match_bool_blend(&context, parts.sum), parts.sum);
    }
}

// ---- the front end's fold of an operator over two constants

const uint32_t FRAGMENT = 2;

class LirGenFoldOperator : public essl_test::ShaderTest {
  protected:
    void SetUp() override
    {
        // The base set-up and shader() come before the folder's init, which takes the fixture's
        // target, state and log.
        ShaderTest::SetUp();
        shader(ESSL_VERSION_310, FRAGMENT);
        ASSERT_EQ(essl_constant_folder_init(&folder, &pool, target, state, &log), 1);
    }

    // The cells are a flat list with the type set separately, so the caller has to pass as many
    // cells as the type holds. A matrix is listed column by column.
    essl_node *constant(essl_type *type, std::vector<double> cells)
    {
        essl_node *node = essl_node_new_constant(&pool, static_cast<uint32_t>(cells.size()));
        EXPECT_NE(node, nullptr);
        node->type = type;
        for (size_t k = 0; k < cells.size(); k++)
            node->datum.constant.values[k] = essl_scalar_from_float(cells[k]);
        return node;
    }

    // The cells of the folded constant.
    std::vector<uint64_t> fold(uint32_t op, essl_node *left, essl_node *right, essl_type *type)
    {
        // The type is set by hand because no type check runs on this node; the folded constant is
        // expected to carry the same one. The offset 42 is an arbitrary mark that shows the source
        // position is carried over too.
        essl_node *node = essl_node_new_binary(&pool, op, left, right);
        node->type = type;
        node->source_offset = 42;
        essl_node *folded = essl_fold_constant_operator(&folder, node);
        std::vector<uint64_t> out;
        // Null and the unchanged node both count as not folded. The empty list returned then
        // differs from the caller's expected cells as well.
        if (folded == nullptr || folded == node) {
            ADD_FAILURE() << "not folded";
            return out;
        }
        EXPECT_EQ(folded->type, type);
        EXPECT_EQ(folded->source_offset, 42u);
        for (uint32_t k = 0; k < folded->datum.constant.count; k++)
            out.push_back(folded->datum.constant.values[k]);
        return out;
    }

    essl_constant_folder folder;
};

TEST_F(LirGenFoldOperator, ScalarsRepeatAndMatricesMultiply)
{
    // Encodes the expected numbers as constant() does its cells, so the comparison is between raw
    // cell values.
    const auto V = [](std::vector<double> values) {
        std::vector<uint64_t> cells;
        for (double v : values)
            cells.push_back(essl_scalar_from_float(v));
        return cells;
    };
    // vec3(1.0) + 2.0 repeats the scalar.
    EXPECT_EQ(fold(ESSL_OP_ADD, constant(vec(3), {1, 1, 1}), constant(vec(1), {2}), vec(3)), V({3, 3, 3}));
    // The scalar stands on the left here, so the order of operands shows: 2 - 1, 2 - 2 and 2 - 3.
    EXPECT_EQ(fold(ESSL_OP_SUBTRACT, constant(vec(1), {2}), constant(vec(3), {1, 2, 3}), vec(3)), V({1, 0, -1}));
    // Two vectors multiply lane by lane, 1 * 3 and 2 * 4; it is no dot product.
    EXPECT_EQ(fold(ESSL_OP_MULTIPLY, constant(vec(2), {1, 2}), constant(vec(2), {3, 4}), vec(2)), V({3, 8}));
    // Column-major (1 3; 2 4) times (1, 1) and (1, 1) times it.
    essl_node *m = constant(mat(2, 2), {1, 2, 3, 4});
    // Matrix times vector goes along the rows: 1 + 3 = 4 and 2 + 4 = 6. With the vector on the
    // left, as on the next line, it goes down the columns: 1 + 2 = 3 and 3 + 4 = 7.
    EXPECT_EQ(fold(ESSL_OP_MULTIPLY, m, constant(vec(2), {1, 1}), vec(2)), V({4, 6}));
    EXPECT_EQ(fold(ESSL_OP_MULTIPLY, constant(vec(2), {1, 1}), m, vec(2)), V({3, 7}));
    // The first column is m times (1, 2), which is 1 + 6 = 7 and 2 + 8 = 10. The second is m times
    // (3, 4), which is 3 + 12 = 15 and 6 + 16 = 22.
    EXPECT_EQ(fold(ESSL_OP_MULTIPLY, m, m, mat(2, 2)), V({7, 10, 15, 22}));
    // A matrix times a scalar is cell by cell.
    EXPECT_EQ(fold(ESSL_OP_MULTIPLY, m, constant(vec(1), {2}), mat(2, 2)), V({2, 4, 6, 8}));
}

} // namespace
