// The texture passes of the early list (the level-0 rewrite with its
// uniformity test, the sRGB sampler marks, full-precision coordinates) and
// the variant passes of the late list (no index buffer, the two sampler
// transform variants), each run through the runner on hand-built shaders.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_variant.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/link/vexa_lir_tex_passes.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Tests compare types whole with ==, so kind, width and lane count must all match. Where a helper
// takes a bare size class, 1 goes with the 16-bit types and 2 with the 32-bit ones: f_const(b, 2,
// 2, 0.5) feeds a kF32x2 addition.
const lir_type kF16 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 1);
const lir_type kF16x2 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 2);
const lir_type kF32x2 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 2);
const lir_type kF16x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4);
const lir_type kF32x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
const lir_type kF32 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1);
const lir_type kI16 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1);
const lir_type kI16x2 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 2);
const lir_type kI32s = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type kI32x4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4);
const lir_type kSamplerAddress = lir_type_make_pointer(LIR_SIZE_CLASS_32, 4);
const lir_type kUniformPointer = lir_type_make_pointer(LIR_SIZE_CLASS_32, 9);

// Pairs builders with readers. A test builds nodes in entry, hands the values it wants to watch to
// keep(), runs one pass by name and reads the same positions back with kept(). A pass that
// replaces a value changes the operand of the return node, so kept(r, i) gives what value i has
// become, while the pointers the test holds still name the nodes it built.
class TexPassTest : public lir_test::PassTest {
  protected:
    // ASSERT_* cannot be used in a function that returns a value, so the builders record a null
    // with EXPECT_NE and go on. That is why the pointer is tested again before semantics is
    // written.
    lir_symbol *symbol(const char *name, uint32_t semantics = 0)
    {
        lir_symbol *s = lir_module_new_symbol(&context, name, 4, 16, 4);
        EXPECT_NE(s, nullptr);
        if (s != nullptr)
            s->semantics = semantics;
        return s;
    }

    // The default type suits the sampler operand of the texture nodes. Tests that address a
    // buffer, an input or a counter pass a pointer type of their own.
    lir_node *address(lir_block *b, lir_symbol *s, lir_type type = kSamplerAddress)
    {
        lir_node *n = lir_node_new_symbol_address(&context, b, type, s);
        EXPECT_NE(n, nullptr);
        return n;
    }

    lir_node *f_const(lir_block *b, uint32_t lanes, uint32_t size_class, double value)
    {
        lir_node *n = lir_build_float_const(&context, b, lanes, size_class, value);
        EXPECT_NE(n, nullptr);
        return n;
    }

    lir_node *unary(lir_block *b, uint32_t opcode, lir_type type, lir_node *a)
    {
        lir_node *n = lir_node_new_unary(&context, b, opcode, type, a);
        EXPECT_NE(n, nullptr);
        return n;
    }

    lir_node *binary(lir_block *b, uint32_t opcode, lir_type type, lir_node *x, lir_node *y)
    {
        lir_node *n = lir_node_new_binary(&context, b, opcode, type, x, y);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // An interpolated input at a location.
    lir_node *varying(lir_block *b, lir_type type, uint32_t location = 0)
    {
        return unary(b, CMPBE_OP_PURE_READ_F, type, constant(b, location));
    }

    // A uniform read from a block at a byte offset.
    lir_node *uniform(lir_block *b, lir_symbol *s, lir_type type, lir_node *offset)
    {
        // The block is named by a symbol pointer node, not by the node address() makes, and is
        // read with MEM_194. The uniformity test is expected to accept this pair and to refuse a
        // LOAD through address().
        lir_node *pointer = lir_node_new_symbol_pointer(&context, b, kUniformPointer, s);
        EXPECT_NE(pointer, nullptr);
        return binary(b, CMPBE_OP_MEM_194, type, pointer, offset);
    }

    // A sample with an explicit level: immediates 1, 2, 3, texture type
    // h1, 5, and texture field 7.
    lir_node *sample(lir_block *b, lir_node *sampler, lir_node *coordinate, lir_node *level, lir_node *x,
                     uint16_t texture_type = 1)
    {
        // The operands land as 0 sampler, 1 the constant 9, 2 coordinate, 3 level, 4 x, 5 the
        // constant 11, and the tests read them back by these positions. The differing immediates
        // and constants show whether each one was carried over to its own place.
        lir_node *n = lir_node_new_tex165(&context, b, kF16x4, 1, 2, 3, texture_type, 5, sampler, constant(b, 9),
                                          coordinate, level, x, constant(b, 11));
        EXPECT_NE(n, nullptr);
        // The field is ORed into w[4] so that the bits already put there by the constructor stay.
        // A rewritten node that copied it gives 7 from lir_node_tex_h0.
        if (n != nullptr)
            n->payload.tex.w[4] |= 7u;
        return n;
    }

    // The values stay used through the function's return.
    lir_node *keep(lir_block *b, std::vector<lir_node *> values)
    {
        lir_node *r = node(b, CMPBE_OP_RETURN_VALUES, 0);
        // Operand i of the return holds values[i], so the order of the caller's list fixes the
        // index for kept(). A value inserted in the middle shifts the ones after it.
        for (uint32_t i = 0; i < values.size(); i++)
            use(r, i, values[i]);
        EXPECT_EQ(lir_block_set_terminator(&context, b, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), b->function);
        return r;
    }

    static lir_node *kept(lir_node *r, uint32_t i) { return lir_node_get_operand(r, i); }

    // Variant clones are looked up by name: a clone of main is expected as main_0x followed by its
    // flags in hex, such as main_0x400. Null means the module has no such function, which is how a
    // test sees that no variant was kept.
    lir_function *function_named(const char *name) const
    {
        for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
            if (strcmp(e->function->name, name) == 0)
                return e->function;
        return nullptr;
    }

    // The returned values of a function's exit.
    static lir_node *exit_values(const lir_function *f)
    {
        // Any count other than one gives null, so a function with no return node or several fails
        // the caller's null check instead of having the wrong node compared.
        std::vector<lir_node *> r = nodes_of(f, CMPBE_OP_RETURN_VALUES);
        return r.size() == 1 ? r[0] : nullptr;
    }

    void target_variant(uint32_t flag)
    {
        // Two flag sets are asked for: 0, the normal shader, and the flag under test. For the flag
        // 0x400 the metadata string then reads $0x0$0x400.
        const uint32_t sets[] = {0, flag};
        ASSERT_TRUE(cmpbep_variant_write_targets(fn, 2, sets));
        // fn is marked as the shader of flag set 0, so the other set has to come out as a separate
        // function and fn can be checked for being left alone.
        ASSERT_TRUE(lir_metadata_set_int(fn->metadata, "current_variant_flags", 0));
    }
};

// ---- rewrite_tex_ops and the uniformity test ----

enum CoordinateSource { kFromConstants, kFromUniform, kFromVarying, kFromPhi };

struct LevelZeroCase {
    const char *what;
    uint32_t stage;
    CoordinateSource source;
    // One entry for each lane of the level constant: {0.0, 1.0} makes a two-lane level whose
    // second lane alone forbids the rewrite.
    std::vector<double> level;
    // Size class of operand 4, which decides whether a TRUNC is expected in front of it.
    uint32_t x_size;
    bool rewritten;
    // Built pinned and ordered, as a sample with side effects is.
    bool ordered;
};

// The rewrite needs a level that is zero in every lane. In a fragment shader it also needs a
// coordinate built from invariant nodes, while a vertex shader may have a varying one. The rows
// change one of these conditions at a time, along with the width of operand 4 and the pin.
TEST_F(TexPassTest, LevelZeroSamplesBecomeTheLevelZeroForm)
{
    const LevelZeroCase cases[] = {
        {"vertex: a varying coordinate", LIR_SHADER_VERTEX, kFromVarying, {0.0, 0.0}, LIR_SIZE_CLASS_32, true, false},
        {"vertex: 16-bit operand 4", LIR_SHADER_VERTEX, kFromVarying, {0.0}, LIR_SIZE_CLASS_16, true, false},
        {"vertex: -0.0 is 0.0", LIR_SHADER_VERTEX, kFromVarying, {-0.0}, LIR_SIZE_CLASS_16, true, false},
        {"vertex: a sample with side effects", LIR_SHADER_VERTEX, kFromVarying, {0.0}, LIR_SIZE_CLASS_16, true, true},
        {"fragment: an address and constants",
         LIR_SHADER_FRAGMENT,
         kFromConstants,
         {0.0},
         LIR_SIZE_CLASS_32,
         true,
         false},
        {"fragment: a uniform read", LIR_SHADER_FRAGMENT, kFromUniform, {0.0}, LIR_SIZE_CLASS_16, true, false},
        {"fragment: a varying", LIR_SHADER_FRAGMENT, kFromVarying, {0.0}, LIR_SIZE_CLASS_32, false, false},
        {"fragment: a phi", LIR_SHADER_FRAGMENT, kFromPhi, {0.0}, LIR_SIZE_CLASS_32, false, false},
        {"vertex: 1.0 in one lane", LIR_SHADER_VERTEX, kFromVarying, {0.0, 1.0}, LIR_SIZE_CLASS_32, false, false},
        {"vertex: level 1.0", LIR_SHADER_VERTEX, kFromVarying, {1.0}, LIR_SIZE_CLASS_32, false, false},
    };
    for (const LevelZeroCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The node counts over fn further down hold only if no nodes of an earlier row are in it,
        // so the switch comes before anything is built.
        switch_to(c.what);
        target.kind = c.stage;
        // Later nodes go into body. It is entry in all rows but the phi one, where entry is closed
        // by a jump and the rest is built in join.
        lir_block *body = entry;
        lir_node *coordinate = nullptr;
        switch (c.source) {
        case kFromConstants:
            // Reinterpreting a symbol address as two floats puts an address into the coordinate's
            // tree without any memory read. With a constant as the other operand, nothing in the
            // tree varies between invocations.
            coordinate = binary(body, CMPBE_OP_FADD, kF32x2, f_const(body, 2, 2, 0.5),
                                unary(body, CMPBE_OP_BITCAST, kF32x2, address(body, symbol("table"))));
            break;
        case kFromUniform:
            coordinate = binary(body, CMPBE_OP_FMUL, kF32x2, f_const(body, 2, 2, 2.0),
                                uniform(body, symbol("ubo"), kF32x2, constant(body, 16)));
            break;
        case kFromVarying:
            coordinate = binary(body, CMPBE_OP_FMUL, kF32x2, f_const(body, 2, 2, 2.0), varying(body, kF32x2));
            break;
        case kFromPhi: {
            // The phi has one incoming value, the constant 0.5 from entry, so its value is in fact
            // constant. The row still expects no rewrite: the uniformity test stops at a phi and
            // does not look through it.
            lir_block *join = block();
            terminate(body, nullptr, join);
            coordinate = phi_of(join, kF32x2, {{f_const(body, 2, 2, 0.5), body}});
            body = join;
            break;
        }
        }
        std::vector<uint8_t> level_bytes;
        for (double v : c.level) {
            // Building from raw bytes lets the lanes differ and keeps the sign of -0.0. As a
            // float, -0.0 has its top bit set, so a check that compared the bits with zero would
            // miss that row.
            float f = float(v);
            uint8_t b[4];
            memcpy(b, &f, 4);
            level_bytes.insert(level_bytes.end(), b, b + 4);
        }
        lir_node *level = lir_build_const_from_bytes(
            &context, body, lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, uint32_t(c.level.size())),
            level_bytes.data());
        // Operand 4 is a varying in every row, including the fragment rows that are rewritten, so
        // uniformity is asked of the coordinate and not of this operand.
        lir_node *x = varying(body, lir_type_make(LIR_TYPE_KIND_INT, c.x_size, 2), 3);
        lir_symbol *s = symbol("s");
        lir_node *sampler = address(body, s);
        lir_node *t = sample(body, sampler, coordinate, level, x, 3);
        // A pinned node has a fixed place in the block's order. The rewrite must still replace it,
        // and the count of 165 nodes below must still come to zero.
        if (c.ordered)
            lir_node_pin_to_block_end(t, body);
        lir_node *r = keep(body, {t});
        ASSERT_TRUE(run("rewrite_tex_ops"));

        lir_node *now = kept(r, 0);
        if (!c.rewritten) {
            // A refused row must leave the very node that was built, not an equal copy, and no 166
            // node beside it.
            EXPECT_EQ(now, t);
            EXPECT_EQ(nodes_of(fn, CMPBE_OP_TEX_166).size(), 0u);
            continue;
        }
        ASSERT_EQ(now->opcode, CMPBE_OP_TEX_166);
        EXPECT_EQ(now->type, kF16x4);
        EXPECT_EQ(nodes_of(fn, CMPBE_OP_TEX_165).size(), 0u) << "the sample is left for the sweep";
        // The first immediate was 1 in the sample and is 0 in the new node, whereas the 2, 3 and 5
        // after it carry over unchanged.
        EXPECT_EQ(now->payload.tex.w[0], 0u);
        EXPECT_EQ(now->payload.tex.w[1], 2u);
        EXPECT_EQ(now->payload.tex.w[2], 3u);
        EXPECT_EQ(lir_node_tex_h1(now), 3u);
        EXPECT_EQ(now->payload.tex.w[3], 5u);
        EXPECT_EQ(lir_node_tex_h0(now), 7u) << "the texture field is copied";
        EXPECT_EQ(lir_node_get_operand(now, 0), sampler);
        EXPECT_EQ(lir_node_get_operand(now, 2), coordinate);
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(now, 1), 0), 9u);
        // The new level is a scalar 32-bit zero whatever the old one looked like: the two-lane
        // {0.0, 0.0} and the -0.0 rows both end up here.
        lir_node *zero = lir_node_get_operand(now, 3);
        EXPECT_EQ(zero->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(zero->type, kF32);
        EXPECT_TRUE(lir_const_is_zero(zero));
        lir_node *op4 = lir_node_get_operand(now, 4);
        // The level-zero form takes operand 4 as 16-bit integers. A 32-bit pair is narrowed to
        // kI16x2 by a TRUNC, and a pair that is already 16-bit is passed on with no conversion
        // node.
        if (c.x_size == LIR_SIZE_CLASS_32) {
            EXPECT_EQ(op4->opcode, CMPBE_OP_TRUNC);
            EXPECT_EQ(op4->type, kI16x2);
            EXPECT_EQ(lir_node_get_operand(op4, 0), x);
        } else {
            EXPECT_EQ(op4, x);
        }
        EXPECT_EQ(lir_const_get_lane_bits(lir_node_get_operand(now, 5), 0), 11u);
    }
}

// Asks the uniformity test about single nodes, without running a pass. Arithmetic passes only if
// its operands pass: sum is accepted, and mixed, which adds one varying to sum, is refused.
TEST_F(TexPassTest, InvariantNodesAreBuiltFromConstantsAddressesAndUniformReads)
{
    lir_symbol *ubo = symbol("ubo");
    struct Case {
        const char *what;
        lir_node *node;
        bool invariant;
    };
    lir_node *c = f_const(entry, 1, 2, 1.0);
    lir_node *u = uniform(entry, ubo, kF32, constant(entry, 4));
    lir_node *sum = binary(entry, CMPBE_OP_FADD, kF32, c, u);
    lir_node *deep = sum;
    // Each step multiplies the last result by c, so the answer for deep hangs on 2000 nested
    // operands before the walk reaches sum. A recursive walk would nest just as deep.
    for (int i = 0; i < 2000; i++)
        deep = binary(entry, CMPBE_OP_FMUL, kF32, deep, c);
    lir_node *read = varying(entry, kF32);
    lir_node *mixed = binary(entry, CMPBE_OP_FADD, kF32, sum, read);
    // The address operand is a plain symbol address, yet the read is refused. The opcode of a read
    // counts, not just where its operands come from.
    lir_node *load = lir_build_load(&context, entry, CMPBE_OP_LOAD, kF32, 4, address(entry, ubo));
    // Both operands are constants, so without the pin this node would be accepted. The pin alone
    // turns the answer to no.
    lir_node *pinned = binary(entry, CMPBE_OP_FADD, kF32, c, c);
    lir_node_pin_to_block_end(pinned, entry);
    lir_block *join = block();
    terminate(entry, nullptr, join);
    lir_node *p = phi_of(join, kF32, {{c, entry}});
    // It has no operand that could vary, yet it must be refused: an undefined value need not be
    // the same in two invocations.
    lir_node *undef = lir_node_new_unchained(&context, join, CMPBE_OP_UNDEF, kF32);
    const Case cases[] = {
        {"a constant", c, true},
        {"a uniform read over a symbol pointer and a constant", u, true},
        {"arithmetic of both", sum, true},
        {"a chain 2000 deep", deep, true},
        {"a varying read", read, false},
        {"arithmetic with a varying", mixed, false},
        {"a load", load, false},
        {"a pinned node", pinned, false},
        {"a phi", p, false},
        {"an undefined value", undef, false},
    };
    // One mark serves the whole table, so the yes answers build up: when deep is asked about, sum
    // already carries the mark. The mark is taken from the graph and has to be released to it
    // after the loop.
    uint32_t mark = cmpbep_graph_new_visit_mark(fn->node_graph);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(lir_node_is_invocation_invariant(k.node, mark), k.invariant);
        // A mark stands for yes, so a refused node must stay unmarked. If it were marked, the
        // second question below would find a yes.
        EXPECT_EQ(cmpbep_graph_node_is_marked(&k.node->header, mark), k.invariant) << "only yes is memoised";
        // The memoised answer stands.
        EXPECT_EQ(lir_node_is_invocation_invariant(k.node, mark), k.invariant);
    }
    cmpbep_graph_release_visit_mark(fn->node_graph, mark);
}

// ---- the sRGB sampler marks ----

TEST_F(TexPassTest, SamplersUsedBeyondTexelFetchesAreMarked)
{
    set_feature(9, true);
    struct Sampler {
        const char *name;
        bool marked;
    };
    // Row i describes s[i] in the code below, so the order of the rows ties each name to the use
    // built for it. The last row gets no use at all and must stay unmarked.
    const Sampler samplers[] = {
        {"direct", true},   {"through_local", true}, {"fetch_only", false}, {"local_other_store", false},
        {"gathered", true}, {"level0", true},        {"unnamed", false},
    };
    std::vector<lir_symbol *> s;
    for (const Sampler &x : samplers)
        s.push_back(symbol(x.name));
    std::vector<lir_node *> results;
    lir_node *coordinate = varying(entry, kF32x2);
    lir_node *zero = f_const(entry, 1, 2, 0.0);
    lir_node *x = constant(entry, 0);
    // Sampled directly, through an access chain.
    lir_node *chain = unary(entry, CMPBE_OP_ACCESS_CHAIN, kSamplerAddress, address(entry, s[0]));
    results.push_back(sample(entry, chain, coordinate, zero, x));
    // Passed through a local variable: the alloca holds the address.
    lir_node *local = lir_node_new_alloca(&context, entry, lir_type_make_pointer(LIR_SIZE_CLASS_32, 5), 4, 4);
    ASSERT_NE(local, nullptr);
    // The local receives two stores of the right type. This one holds a varying and leads to no
    // symbol, so a pass that settled for a single store could miss s[1], which comes in through
    // the other.
    lir_node *other = varying(entry, kSamplerAddress, 7);
    ASSERT_NE(lir_build_store(&context, entry, CMPBE_OP_STORE, kSamplerAddress, 4, 0, local, other), nullptr);
    ASSERT_NE(lir_build_store(&context, entry, CMPBE_OP_STORE, kSamplerAddress, 4, 0, local, address(entry, s[1])),
              nullptr);
    lir_node *loaded = lir_build_load(&context, entry, CMPBE_OP_LOAD, kSamplerAddress, 4, local);
    results.push_back(sample(entry, loaded, coordinate, zero, x));
    // Texel fetches only.
    results.push_back(lir_node_new_tex162(&context, entry, kF16x4, 0, 0, 0, 0, 0, address(entry, s[2])));
    // This fetch shares its symbol with the 162 above, so a mark set for either opcode would fail
    // the fetch_only row.
    results.push_back(lir_node_new_tex167(&context, entry, kF16x4, 0, 0, 0, 0, address(entry, s[2]), x, x, x, x));
    // A local whose store is not of a sampler address type.
    lir_node *local2 = lir_node_new_alloca(&context, entry, lir_type_make_pointer(LIR_SIZE_CLASS_32, 5), 4, 4);
    ASSERT_NE(local2, nullptr);
    // The value stored is still the address of s[3]; just the type given to the store differs. As
    // kI16 it does not count as a sampler, so following the load back through the local must not
    // mark s[3].
    ASSERT_NE(lir_build_store(&context, entry, CMPBE_OP_STORE, kI16, 4, 0, local2, address(entry, s[3])), nullptr);
    results.push_back(
        sample(entry, lir_build_load(&context, entry, CMPBE_OP_LOAD, kSamplerAddress, 4, local2), coordinate, zero, x));
    // 163 and 166 mark too.
    results.push_back(
        lir_node_new_tex163(&context, entry, kF16x4, 0, 0, 0, 1, 1, 0, address(entry, s[4]), x, coordinate, x));
    results.push_back(
        lir_node_new_tex166(&context, entry, kF16x4, 0, 0, 0, 0, 0, address(entry, s[5]), x, coordinate, zero, x, x));
    // A chain that ends in a node without operands marks nothing.
    results.push_back(lir_node_new_tex164(&context, entry, kF16x4, 0, 0, 0, 1, 1,
                                          lir_node_new_unchained(&context, entry, CMPBE_OP_UNDEF, kSamplerAddress), x,
                                          coordinate, x, x));
    keep(entry, results);
    ASSERT_TRUE(run("cmpbep_sampler_srgb_workaround"));
    // The flag is read from all seven symbols, so a mark too many fails the test just as a missing
    // one does.
    for (size_t i = 0; i < s.size(); i++)
        EXPECT_EQ(lir_metadata_get_flag(s[i]->metadata, "non_texelFetch_use"), samplers[i].marked) << samplers[i].name;
}

// ---- varying_precision ----

TEST_F(TexPassTest, TextureCoordinatesAreReadAtFullPrecision)
{
    lir_symbol *ubo = symbol("ubo");
    lir_node *sampler = address(entry, symbol("s"));
    lir_node *zero = f_const(entry, 1, 2, 0.0);
    lir_node *x = constant(entry, 0);

    // texture(s, v_uv), v_uv also used elsewhere.
    lir_node *uv = varying(entry, kF16x2, 0);
    lir_node *plain = sample(entry, sampler, uv, zero, x);
    // A second user of uv that has nothing to do with textures. It must go on seeing 16-bit values
    // after the input is read at 32 bits.
    lir_node *other_use = binary(entry, CMPBE_OP_FADD, kF16x2, uv, uv);
    // texture(s, v_uv2 * 2.0 + offset), offset a 16-bit uniform.
    lir_node *uv2 = varying(entry, kF16x2, 1);
    lir_node *two = f_const(entry, 2, 1, 2.0);
    // The arithmetic between the read and the sample has to become 32-bit too. Otherwise the wide
    // read would be narrowed again before it reached the sample.
    lir_node *scaled = binary(entry, CMPBE_OP_FMUL, kF16x2, uv2, two);
    lir_node *offset = uniform(entry, ubo, kF16x2, constant(entry, 0));
    lir_node *sum = binary(entry, CMPBE_OP_FADD, kF16x2, scaled, offset);
    lir_node *arith = sample(entry, sampler, sum, zero, x);
    // An explicit narrowing of a 32-bit value on the way.
    lir_node *wide = uniform(entry, ubo, kF32x2, constant(entry, 8));
    lir_node *narrowed = lir_node_new_unary_imm(&context, entry, CMPBE_OP_FTRUNC, kF16x2, 3, wide);
    lir_node *through_narrowing = sample(entry, sampler, narrowed, zero, x);
    // Already 32-bit.
    lir_node *uv32 = varying(entry, kF32x2, 2);
    lir_node *full = sample(entry, sampler, uv32, zero, x);
    // Texture type 4, and 164 and 167, keep their coordinates.
    lir_node *uv3 = varying(entry, kF16x2, 3);
    // Four nodes that leave their coordinates alone share uv3. If even one of them asked for a
    // wide read, uv3 would be replaced for its other users as well, so the check of kept(r, 13)
    // covers the whole group.
    lir_node *type4 = sample(entry, sampler, uv3, zero, x, 4);
    lir_node *t164 = lir_node_new_tex164(&context, entry, kF16x4, 0, 0, 0, 1, 1, sampler, x, uv3, x, x);
    lir_node *t167 = lir_node_new_tex167(&context, entry, kF16x4, 0, 0, 0, 0, sampler, x, uv3, x, x);
    lir_node *t163_type4 = lir_node_new_tex163(&context, entry, kF16x4, 0, 0, 0, 1, 1, 4, sampler, x, uv3, x);
    // This 163 does get a wide read, so it has a varying of its own at location 8. On uv3 it would
    // upset the check that uv3 is untouched.
    lir_node *t163 =
        lir_node_new_tex163(&context, entry, kF16x4, 0, 0, 0, 1, 1, 1, sampler, x, varying(entry, kF16x2, 8), x);
    // A 32-bit sum over a widened varying: the widening's users take the
    // new read.
    lir_node *uv4 = varying(entry, kF16x2, 4);
    lir_node *widened = unary(entry, CMPBE_OP_FEXT, kF32x2, uv4);
    // The sum is already kF32x2 and need not change itself. The precision is lost below it, in the
    // 16-bit read under the FEXT.
    lir_node *sum32 = binary(entry, CMPBE_OP_FADD, kF32x2, widened, f_const(entry, 2, 2, 0.25));
    lir_node *via_widening = sample(entry, sampler, sum32, zero, x);
    // A flat integer read and its swizzle are no float coordinate.
    lir_node *flat = varying(entry, kI16x2, 5);
    lir_node *fetch = lir_node_new_tex162(&context, entry, kI16x2, 1, 2, 3, 4, 5, flat);
    // A single-operand read by a 16-bit coordinate is remade at 32 bits.
    lir_node *uv5 = varying(entry, kF16x2, 6);
    lir_node *single = lir_build_tex162(&context, entry, kF16x2, 1, 2, 3, 4, 5, uv5);
    // A varying read as integers and reinterpreted as floats is read as
    // 32-bit floats.
    lir_node *bits = varying(entry, kI16x2, 7);
    lir_node *reinterpreted = unary(entry, CMPBE_OP_BITCAST, kF16x2, bits);
    lir_node *via_bitcast = sample(entry, sampler, reinterpreted, zero, x);
    // The checks use these positions: other_use is 2, widened 10, single 12, uv3 13 and bits 14.
    lir_node *r = keep(entry, {via_bitcast, plain, other_use, arith, through_narrowing, full, type4, t164, t167,
                               via_widening, widened, fetch, single, uv3, bits, t163_type4, t163});
    ASSERT_TRUE(run("varying_precision"));

    // The location is the constant operand of the read. A replacement counts only if it is 32-bit
    // and still reads the location of the varying it stands for.
    auto is_wide_read = [&](lir_node *n, uint32_t location) {
        return n->opcode == CMPBE_OP_PURE_READ_F && n->type == kF32x2 &&
               lir_const_get_lane_bits(lir_node_get_operand(n, 0), 0) == location;
    };
    {
        SCOPED_TRACE("texture(s, v_uv)");
        // The coordinate is fetched from the same sample node as before the run: the sample stays
        // and its operand 2 is exchanged.
        lir_node *c = lir_node_get_operand(plain, 2);
        EXPECT_TRUE(is_wide_read(c, 0));
        lir_node *user = kept(r, 2);
        ASSERT_EQ(user, other_use);
        // Both operands of the addition were uv. Each must now be a truncation of the one wide
        // read, so no separate 16-bit read is kept for this user.
        for (uint32_t i = 0; i < 2; i++) {
            lir_node *in = lir_node_get_operand(user, i);
            EXPECT_EQ(in->opcode, CMPBE_OP_FTRUNC);
            EXPECT_EQ(in->type, kF16x2);
            EXPECT_EQ(in->payload.imm.value, 3u);
            EXPECT_EQ(lir_node_get_operand(in, 0), c);
        }
    }
    {
        SCOPED_TRACE("v_uv * 2.0 + offset");
        lir_node *c = lir_node_get_operand(arith, 2);
        ASSERT_EQ(c->opcode, CMPBE_OP_FADD);
        EXPECT_EQ(c->type, kF32x2);
        lir_node *mul = lir_node_get_operand(c, 0);
        ASSERT_EQ(mul->opcode, CMPBE_OP_FMUL);
        EXPECT_EQ(mul->type, kF32x2);
        EXPECT_TRUE(is_wide_read(lir_node_get_operand(mul, 0), 1));
        // Leaves that are not varyings are not read again but widened where they enter the
        // arithmetic. The constant 2.0 and the 16-bit uniform offset each get a FEXT over the old
        // node.
        lir_node *two_wide = lir_node_get_operand(mul, 1);
        EXPECT_EQ(two_wide->opcode, CMPBE_OP_FEXT);
        EXPECT_EQ(two_wide->type, kF32x2);
        EXPECT_EQ(lir_node_get_operand(two_wide, 0), two);
        lir_node *offset_wide = lir_node_get_operand(c, 1);
        EXPECT_EQ(offset_wide->opcode, CMPBE_OP_FEXT);
        EXPECT_EQ(lir_node_get_operand(offset_wide, 0), offset);
    }
    // The input of the FTRUNC already has the wanted type, so the sample takes that uniform read
    // directly. Widening the truncated value would give the right type but not the lost bits.
    EXPECT_EQ(lir_node_get_operand(through_narrowing, 2), wide) << "the narrowing is skipped";
    EXPECT_EQ(lir_node_get_operand(full, 2), uv32);
    EXPECT_EQ(lir_node_get_operand(type4, 2), uv3);
    EXPECT_EQ(lir_node_get_operand(t164, 2), uv3);
    EXPECT_EQ(lir_node_get_operand(t167, 2), uv3);
    EXPECT_EQ(lir_node_get_operand(t163_type4, 2), uv3);
    EXPECT_TRUE(is_wide_read(lir_node_get_operand(t163, 2), 8)) << "a 163 of another texture type is rebuilt";
    EXPECT_EQ(kept(r, 13), uv3) << "nothing rebuilt the untouched varying";
    {
        SCOPED_TRACE("through a widening");
        EXPECT_EQ(lir_node_get_operand(via_widening, 2), sum32) << "already 32-bit: the sum stays";
        // sum32 is the same node with a new first operand: the 32-bit read stands where the FEXT
        // over the 16-bit read was.
        lir_node *read = lir_node_get_operand(sum32, 0);
        EXPECT_TRUE(is_wide_read(read, 4));
        EXPECT_EQ(kept(r, 10), read) << "the widening's other users read the new value";
    }
    EXPECT_EQ(lir_node_get_operand(fetch, 0), flat) << "an integer coordinate stays";
    {
        SCOPED_TRACE("through a reinterpretation");
        EXPECT_TRUE(is_wide_read(lir_node_get_operand(via_bitcast, 2), 7));
        // The integer read's users get the bits of the narrowed floats.
        lir_node *bits_now = kept(r, 14);
        ASSERT_EQ(bits_now->opcode, CMPBE_OP_BITCAST);
        EXPECT_EQ(bits_now->type, kI16x2);
        lir_node *narrow = lir_node_get_operand(bits_now, 0);
        EXPECT_EQ(narrow->opcode, CMPBE_OP_FTRUNC);
        EXPECT_EQ(narrow->type, kF16x2);
        // Both users end at one read of location 7. The sample takes it directly, and the integer
        // user reaches it through the BITCAST and the FTRUNC.
        EXPECT_EQ(lir_node_get_operand(narrow, 0), lir_node_get_operand(via_bitcast, 2));
    }
    {
        SCOPED_TRACE("single-operand read");
        // Seen from the user inwards: an FTRUNC back to the old type, then a 162 with a 32-bit
        // result, then a 32-bit read of location 6. The user's own type does not change.
        lir_node *now = kept(r, 12);
        ASSERT_EQ(now->opcode, CMPBE_OP_FTRUNC);
        EXPECT_EQ(now->type, kF16x2);
        lir_node *remade = lir_node_get_operand(now, 0);
        ASSERT_EQ(remade->opcode, CMPBE_OP_TEX_162);
        EXPECT_EQ(remade->type, kF32x2);
        EXPECT_TRUE(lir_node_is_pinned(remade)) << "it takes the old read's place in the order";
        EXPECT_TRUE(is_wide_read(lir_node_get_operand(remade, 0), 6));
        // The immediates were given as 1 to 5, so w[i] == i + 1 shows that each one kept its
        // place.
        for (uint32_t i = 0; i < 5; i++)
            EXPECT_EQ(remade->payload.tex.w[i], i + 1);
        // The two that remain are fetch, with its integer operand, and the remade read.
        EXPECT_EQ(nodes_of(fn, CMPBE_OP_TEX_162).size(), 2u) << "the old read is gone";
    }
}

// ---- no_index_buffer_variant ----

TEST_F(TexPassTest, WithoutAnIndexBufferTheIndexIsReadDirectly)
{
    target.kind = LIR_SHADER_TESS_CONTROL;
    target_variant(CMPBEP_VARIANT_NO_INDEX_BUFFER);
    lir_symbol *indices = symbol("gl_vexa_IndexBuffer", 62);
    lir_symbol *other_input = symbol("gl_vexa_PrimitiveID", 33);
    lir_symbol *non_rmu = symbol("gl_vexa_non_rmu_buffer", 8);
    lir_node *index = varying(entry, kI16, 0);
    lir_node *from_buffer =
        binary(entry, CMPBE_OP_INPUT_LOAD_INDEXED_U, kI16, address(entry, indices, kUniformPointer), index);
    // This has the same opcode and the same index as from_buffer, so the symbol is all the pass
    // can tell them apart by.
    lir_node *from_other =
        binary(entry, CMPBE_OP_INPUT_LOAD_INDEXED_U, kI16, address(entry, other_input, kUniformPointer), index);
    // Of these four reads only the one at offset 24 becomes zero; the neighbours at 20 and 28 must
    // survive. The dynamic offset might turn out to be 24 at run time, but this cannot be known
    // from the shader, so that read stays too.
    lir_node *word24 = uniform(entry, non_rmu, kI32x4, constant(entry, 24));
    lir_node *word20 = uniform(entry, non_rmu, kI32x4, constant(entry, 20));
    lir_node *word28 = uniform(entry, non_rmu, kI32x4, constant(entry, 28));
    lir_node *word_dynamic = uniform(entry, non_rmu, kI32x4, varying(entry, kI32s, 1));
    keep(entry, {from_buffer, from_other, word24, word20, word28, word_dynamic});
    ASSERT_TRUE(run("no_index_buffer_variant"));

    lir_function *clone = function_named("main_0x400");
    ASSERT_NE(clone, nullptr) << "the changed clone stays";
    // The clone carries the variant's flags, while fn was given 0 by target_variant().
    EXPECT_EQ(lir_metadata_get_int(clone->metadata, "current_variant_flags"), CMPBEP_VARIANT_NO_INDEX_BUFFER);
    lir_node *r = exit_values(clone);
    ASSERT_NE(r, nullptr);
    lir_node *read_index = kept(r, 0);
    EXPECT_EQ(read_index->opcode, CMPBE_OP_PURE_READ_F) << "the index itself";
    EXPECT_EQ(kept(r, 1)->opcode, CMPBE_OP_INPUT_LOAD_INDEXED_U) << "another symbol";
    lir_node *zero = kept(r, 2);
    ASSERT_EQ(zero->opcode, CMPBE_OP_CONSTANT);
    EXPECT_EQ(zero->type, kI32x4);
    EXPECT_TRUE(lir_const_is_zero(zero));
    for (uint32_t i = 3; i < 6; i++)
        EXPECT_EQ(kept(r, i)->opcode, CMPBE_OP_MEM_194) << i;
    // The normal shader keeps its reads.
    lir_node *normal = exit_values(fn);
    ASSERT_NE(normal, nullptr);
    // The rewrite belongs to the clone alone, so fn must still return the very nodes built above,
    // not replacements for them.
    EXPECT_EQ(kept(normal, 0), from_buffer);
    EXPECT_EQ(kept(normal, 2), word24);
}

TEST_F(TexPassTest, ShadersThatNeverReadTheIndexBufferGetNoVariant)
{
    target.kind = LIR_SHADER_TESS_CONTROL;
    target_variant(CMPBEP_VARIANT_NO_INDEX_BUFFER);
    lir_symbol *non_rmu = symbol("gl_vexa_non_rmu_buffer", 8);
    // Neither value is something the variant rewrites: offset 20 is not the word that becomes
    // zero, and the varying is not loaded through the index buffer. A clone would equal the normal
    // shader.
    keep(entry, {uniform(entry, non_rmu, kI32x4, constant(entry, 20)), varying(entry, kI16, 0)});
    ASSERT_TRUE(run("no_index_buffer_variant"));
    EXPECT_EQ(function_named("main_0x400"), nullptr);
    // Having no clone does not take 0x400 off the list of targets; the string still names both
    // flag sets.
    EXPECT_STREQ(lir_metadata_get_string(fn->metadata, "target_variants_flags"), "$0x0$0x400");
}

// ---- the sampler transform variants ----

struct TransformShape {
    // The rows fill these fields by position, so adding or moving a field changes the meaning of
    // each table row and of the brace list passed to build() in the second test.
    const char *what;
    // Two external samples instead of one.
    bool two_samples;
    // The written value is a widening of the transform.
    bool widened;
    // 0 the alpha is a lane of the written value, 1 zero, 2 a lane of
    // another value.
    int alpha;
    // Name of a flag to set on the module's metadata, or null to set none.
    const char *module_flag;
    // 1 an atomic, 2 a storage-buffer store, 3 an opcode-29 operation.
    int effect;
    // Whether a clone is expected. The test reads it; build() does not.
    bool fast;
};

// Builds a fragment shader along one chain: external sample, TARGET_224, optional widening, alpha
// test, colour write. The shape varies the parts of that chain, the module flags and the side
// effects, which between them decide whether the fast variant is made.
class SamplerTransformTest : public TexPassTest {
  protected:
    void build(const TransformShape &c)
    {
        target.kind = LIR_SHADER_FRAGMENT;
        if (c.module_flag != nullptr) {
            EXPECT_TRUE(lir_metadata_set_flag(module->metadata, c.module_flag, true));
        }
        lir_node *sampler = address(entry, symbol("external"));
        lir_node *zero = f_const(entry, 1, 2, 0.0);
        lir_node *x = constant(entry, 0);
        lir_node *value = nullptr;
        // Both samples use the same sampler node and differ in their coordinate, read from
        // location 0 or 1.
        for (int i = 0; i < (c.two_samples ? 2 : 1); i++) {
            lir_node *s = sample(entry, sampler, varying(entry, kF32x2, uint32_t(i)), zero, x);
            lir_node *t = lir_node_new_unary(&context, entry, CMPBE_OP_TARGET_224, kF16x4, s);
            EXPECT_NE(t, nullptr);
            // With two samples the colour is the sum of two transforms, so no single transform is
            // what gets written.
            value = value == nullptr ? t : binary(entry, CMPBE_OP_FADD, kF16x4, value, t);
        }
        if (c.widened)
            value = unary(entry, CMPBE_OP_FEXT, kF32x4, value);
        lir_node *alpha = nullptr;
        // Lane 3 alone.
        const uint64_t low = 0xffffffffffffff03ull, high = ~0ull;
        // A lane of the widened value is 32-bit and a lane of the plain one 16-bit, so the type
        // follows c.widened. The zero follows it as well, while the third choice reads lane 3 of
        // an unrelated 16-bit varying.
        if (c.alpha == 0)
            alpha = lir_node_new_swizzle(&context, entry, c.widened ? kF32 : kF16, low, high, value);
        else if (c.alpha == 1)
            alpha = f_const(entry, 1, c.widened ? 2 : 1, 0.0);
        else
            alpha = lir_node_new_swizzle(&context, entry, kF16, low, high, varying(entry, kF16x4, 5));
        EXPECT_NE(alpha, nullptr);
        // A private store ordered before the alpha test and the write.
        lir_node *local = lir_node_new_alloca(&context, entry, lir_type_make_pointer(LIR_SIZE_CLASS_32, 5), 4, 4);
        ASSERT_NE(local, nullptr);
        // Every shape contains this store, including those that must get the fast variant. A store
        // to a local must therefore not count as a side effect, unlike the storage-buffer store
        // further down.
        ASSERT_NE(lir_build_store(&context, entry, CMPBE_OP_STORE, kI32s, 4, 0, local, x), nullptr);
        lir_node *coverage = varying(entry, kI32s, 9);
        lir_node *test = lir_build_binary(&context, entry, CMPBE_OP_ATEST, kI32s, alpha, coverage);
        EXPECT_NE(test, nullptr);
        // Operand 1 of the write is the alpha test's result. Once the test is dropped, its
        // coverage input has to take that place.
        EXPECT_NE(lir_build_ternary(&context, entry, CMPBE_OP_COLOR_WRITE, 0, value, test, x), nullptr);
        if (c.effect == 1) {
            EXPECT_NE(lir_build_binary(&context, entry, CMPBE_OP_ATOMIC_ADD, kI32s,
                                       address(entry, symbol("counter"), lir_type_make_pointer(2, 7)), x),
                      nullptr);
        } else if (c.effect == 2) {
            // Nothing uses the result of this store; the pin is what gives it a place in the
            // block's order.
            lir_node *store = lir_node_new_binary_imm(&context, entry, CMPBE_OP_STORE, kI32s, 4,
                                                      address(entry, symbol("ssbo"), lir_type_make_pointer(2, 7)), x);
            ASSERT_NE(store, nullptr);
            lir_node_pin_to_block_end(store, entry);
        } else if (c.effect == 3) {
            lir_node *effect = lir_node_new_unary(&context, entry, CMPBE_OP_EFFECT_29, 0, x);
            ASSERT_NE(effect, nullptr);
            lir_node_pin_to_block_end(effect, entry);
        }
        // The exit returns no values, since the shader's output is the colour write.
        keep(entry, {});
    }
};

TEST_F(SamplerTransformTest, TheFastVariantServesOneSampleWrittenStraightOut)
{
    const TransformShape cases[] = {
        {"one sample, alpha from its value", false, false, 0, nullptr, 0, true},
        {"through a widening with one use", false, true, 0, nullptr, 0, true},
        {"a zero alpha", false, false, 1, nullptr, 0, true},
        {"two samples", true, false, 0, nullptr, 0, false},
        {"alpha of another value", false, false, 2, nullptr, 0, false},
        {"coverage modified", false, false, 0, "coverage_modified", 0, false},
        {"depth written", false, false, 0, "buffer_usage.depth_write", 0, false},
        {"stencil read", false, false, 0, "buffer_usage.stencil_read", 0, false},
        {"an atomic", false, false, 0, nullptr, 1, false},
        {"a storage-buffer store", false, false, 0, nullptr, 2, false},
        {"an opcode-29 operation", false, false, 0, nullptr, 3, false},
    };
    for (const TransformShape &c : cases) {
        SCOPED_TRACE(c.what);
        // gtest runs SetUp and TearDown once for a whole test, so each row tears the fixture down
        // by hand, clears the context and sets it up again. target_variant() has to follow,
        // because it writes to the metadata of the new fn.
        TearDown();
        context = lir_context{};
        SetUp();
        target_variant(CMPBEP_VARIANT_FAST_EXTERNAL_SAMPLER_TRANSFORM);
        build(c);
        ASSERT_TRUE(run("fast_external_sampler_transform_variant"));
        lir_function *clone = function_named("main_0x2000");
        EXPECT_EQ(nodes_of(fn, CMPBE_OP_ATEST).size(), 1u) << "the normal shader keeps its alpha test";
        if (!c.fast) {
            EXPECT_EQ(clone, nullptr);
            continue;
        }
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(nodes_of(clone, CMPBE_OP_ATEST).size(), 0u);
        std::vector<lir_node *> transforms = nodes_of(clone, CMPBE_OP_TARGET_224);
        ASSERT_EQ(transforms.size(), 1u);
        lir_node *t = transforms[0];
        // The transform was built with the sample as its one operand. In the variant it has a
        // second, a reference to the coefficient symbol checked below.
        ASSERT_EQ(lir_node_num_operands(t), 2u);
        EXPECT_EQ(lir_node_get_operand(t, 0)->opcode, CMPBE_OP_TEX_165);
        lir_node *ref = lir_node_get_operand(t, 1);
        ASSERT_EQ(ref->opcode, CMPBE_OP_SYMBOL_INT_REF);
        EXPECT_EQ(ref->type, kI32s);
        EXPECT_STREQ(ref->payload.symbol->name, "gl_vexa_ColorSpaceCoeffFragment");
        std::vector<lir_node *> writes = nodes_of(clone, CMPBE_OP_COLOR_WRITE);
        ASSERT_EQ(writes.size(), 1u);
        lir_node *written = lir_node_get_operand(writes[0], 0);
        // In the widened row the write still takes the FEXT and the transform lies one step below
        // it. In the other rows the transform is written directly.
        EXPECT_EQ(c.widened ? lir_node_get_operand(written, 0) : written, t);
        EXPECT_EQ(lir_node_get_operand(writes[0], 1)->opcode, CMPBE_OP_PURE_READ_F) << "the coverage goes on";
        bool after_store = false;
        // The order was store, alpha test, write. With the test gone the write must follow the
        // store itself; if the test's order links vanished with it, nothing would keep the write
        // behind the store.
        for (lir_use *u = lir_node_first_order_pred(writes[0]); u != nullptr; u = lir_use_next_in(u))
            after_store = after_store || lir_use_source(u)->opcode == CMPBE_OP_STORE;
        EXPECT_TRUE(after_store) << "the order through the alpha test is kept";
    }
}

// This variant accepts two samples, which the fast one refuses. Each TARGET_224 goes away and
// whatever used it reads the sample instead.
TEST_F(SamplerTransformTest, TheRewriteVariantDropsEveryTransform)
{
    struct Case {
        const char *what;
        bool samples;
        bool two;
    };
    const Case cases[] = {
        {"two samples", true, true},
        {"one sample", true, false},
        {"no external sample", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        context = lir_context{};
        SetUp();
        target_variant(CMPBEP_VARIANT_NO_SAMPLER_TRANSFORM);
        if (c.samples) {
            // Apart from the number of samples the shape is plain: no widening, alpha from the
            // written value, no module flag, no side effect.
            build({c.what, c.two, false, 0, nullptr, 0, false});
        } else {
            // Without a transform there is nothing to drop, so no clone is expected.
            keep(entry, {varying(entry, kF16x4, 0)});
        }
        ASSERT_TRUE(run("rewrite_sampler_transform_variant"));
        lir_function *clone = function_named("main_0x40");
        if (!c.samples) {
            EXPECT_EQ(clone, nullptr);
            continue;
        }
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(nodes_of(clone, CMPBE_OP_TARGET_224).size(), 0u);
        EXPECT_EQ(nodes_of(fn, CMPBE_OP_TARGET_224).size(), c.two ? 2u : 1u);
        std::vector<lir_node *> writes = nodes_of(clone, CMPBE_OP_COLOR_WRITE);
        ASSERT_EQ(writes.size(), 1u);
        lir_node *written = lir_node_get_operand(writes[0], 0);
        if (c.two) {
            // The addition stays and takes the two samples directly. With a single sample, the
            // write takes the sample itself.
            ASSERT_EQ(written->opcode, CMPBE_OP_FADD);
            EXPECT_EQ(lir_node_get_operand(written, 0)->opcode, CMPBE_OP_TEX_165);
            EXPECT_EQ(lir_node_get_operand(written, 1)->opcode, CMPBE_OP_TEX_165);
        } else {
            EXPECT_EQ(written->opcode, CMPBE_OP_TEX_165);
        }
    }
}

} // namespace
