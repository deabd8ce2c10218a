// mix_fast_path through the runner: the blend mix(A, B, u * t) gets a branch
// on u, with B and the sample of t computed only on the taken side.

#include <gtest/gtest.h>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Builds the blend pattern in one block, runs the pass by name and checks into which block each
// recorded node has moved. shape() assembles the pattern from the smaller helpers and returns the
// nodes the tests ask about. A test then adds a return, calls run() and compares block pointers,
// edges and phis. Cube samples are linked into one order through last_pinned, which carries over
// from one cube_sample() call to the next.
const lir_type kF32 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1);
const lir_type kVec3 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 3);
const lir_type kVec4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);

class MixFastPathTest : public lir_test::PassTest {
  protected:
    // Selects the first lanes of the source, as many as the result type has: kVec3 from a vec4
    // takes xyz, kF32 takes x.
    lir_node *swizzle(lir_block *b, lir_type type, lir_node *source)
    {
        lir_swizzle row;
        lir_swizzle_identity(&row, lir_type_get_vector_width(type));
        lir_node *n = lir_node_new_swizzle(&context, b, type, lir_swizzle_low(&row), lir_swizzle_high(&row), source);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // A scalar load at a byte offset from a constant base. shape() uses a different offset for
    // each load, so that no two of its factors are the same value.
    lir_node *uniform(lir_block *b, uint64_t offset)
    {
        return lir_node_new_binary(&context, b, CMPBE_OP_MEM_194, kF32, constant(b, 0), constant(b, offset));
    }

    // The constant operands are mere fillers. The samples differ in imm3, field and coordinate: 2
    // and 5 for the plain ones, 0 and 7 for the cube ones.
    lir_node *sample(lir_block *b, uint32_t imm3, uint16_t field, lir_node *coordinate)
    {
        lir_node *n = lir_node_new_tex165(&context, b, kVec4, 1, 0, imm3, 0, 0, constant(b, 1), constant(b, 2),
                                          coordinate, constant(b, 3), constant(b, 4), constant(b, 5));
        EXPECT_NE(n, nullptr);
        n->payload.tex.h2 = field;
        return n;
    }

    // A cube sample of a reflected direction, pinned in the side-effect
    // order as implicit-LOD samples are.
    lir_node *cube_sample(lir_block *b, lir_node **out_sample)
    {
        lir_node *reflect = lir_node_new_binary(&context, b, CMPBE_OP_REFLECT, kVec3, constant(b, 7), constant(b, 8));
        lir_node *cube = lir_node_new_unary(&context, b, CMPBE_OP_CUBE_TRANSFORM, kVec3, reflect);
        lir_node *cast = lir_node_new_unary(&context, b, CMPBE_OP_BITCAST, kVec3, cube);
        lir_node *s = sample(b, 0, 7, swizzle(b, kVec3, cast));
        lir_node_pin_to_block_end(s, b);
        // The first cube sample has no predecessor. Each later one gets an edge from the one
        // before, which gives the first test an order to look for after the move.
        if (last_pinned != nullptr) {
            EXPECT_NE(lir_node_add_order_edge(fn, last_pinned, s), nullptr);
        }
        last_pinned = s;
        *out_sample = s;
        // Returns the colour through two swizzles and not the sample itself, so the pass has to
        // look through both to reach the sample.
        return swizzle(b, kVec3, swizzle(b, kVec4, s));
    }

    // The nodes whose final block the tests check. factor_sample stays null when the factor has no
    // texture.
    struct Shape {
        lir_node *mix;
        lir_node *a;
        lir_node *b;
        lir_node *factor_sample;
        lir_node *cube[2];
        lir_node *u;
    };

    // mix(A, B, u * t) at the end of the block.
    Shape shape(lir_block *b, bool textured_factor = true)
    {
        Shape s{};
        s.a = swizzle(b, kVec3, sample(b, 2, 5, constant(b, 10)));
        lir_node *blend_factor = uniform(b, 16);
        lir_node *c0 = cube_sample(b, &s.cube[0]);
        lir_node *c1 = cube_sample(b, &s.cube[1]);
        // B is a mix as well, but its factor is a bare uniform, so it is no candidate for a branch
        // of its own.
        s.b = lir_node_new_ternary(&context, b, CMPBE_OP_MIX, kVec3, c0, c1, blend_factor);
        s.u = uniform(b, 32);
        lir_node *w = nullptr;
        if (textured_factor) {
            s.factor_sample = sample(b, 2, 5, constant(b, 11));
            w = swizzle(b, kF32, s.factor_sample);
        } else {
            // The factor is still a product with u, but its other part is a sum of two uniforms,
            // so there is no sample to save.
            w = lir_node_new_binary(&context, b, CMPBE_OP_FADD, kF32, uniform(b, 48), uniform(b, 64));
        }
        lir_node *f = lir_node_new_binary(&context, b, CMPBE_OP_FMUL, kF32, s.u, w);
        // With u at zero the factor f is zero and the mix yields A exactly. That is why the path
        // around the blend can hand on A without computing B.
        s.mix = lir_node_new_ternary(&context, b, CMPBE_OP_MIX, kVec3, s.a, s.b, f);
        EXPECT_NE(s.mix, nullptr);
        return s;
    }

    lir_node *last_pinned = nullptr;
};

TEST_F(MixFastPathTest, BlendOnlyUsedByTheMixBecomesThreeBlocks)
{
    Shape s = shape(entry);
    lir_node *ret = returns(entry, s.mix);
    ASSERT_TRUE(run("mix_fast_path"));

    // P: the comparison of u with 0.0 under predicate 11, branching to I
    // (taken) and K.
    std::vector<lir_node *> compares = nodes_of(fn, CMPBE_OP_FCMP);
    ASSERT_EQ(compares.size(), 1u);
    lir_node *test = compares[0];
    EXPECT_EQ(test->block, entry);
    EXPECT_EQ(test->payload.imm.value, 11u);
    EXPECT_EQ(lir_node_get_operand(test, 0), s.u);
    EXPECT_EQ(test->type, lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1));
    EXPECT_TRUE(lir_const_is_float_splat(lir_node_get_operand(test, 1), 0.0));
    EXPECT_EQ(lir_block_get_terminator_value(entry), test);
    // Each entry pairs a successor with its edge's number; 1 marks the taken side, so the join
    // block comes first and the blend block second.
    auto out = lir_test::succs(entry);
    ASSERT_EQ(out.size(), 2u);
    lir_block *k = out[0].first;
    lir_block *i = out[1].first;
    EXPECT_EQ(out[1].second, 1u);
    ASSERT_EQ(lir_test::succs(i).size(), 1u);
    EXPECT_EQ(lir_test::succs(i)[0].first, k);

    // I: the two blends, the cube samples of B and the sample of t.
    EXPECT_EQ(s.mix->block, i);
    EXPECT_EQ(s.b->block, i);
    EXPECT_EQ(s.cube[0]->block, i);
    EXPECT_EQ(s.cube[1]->block, i);
    EXPECT_EQ(s.factor_sample->block, i);
    EXPECT_TRUE(lir_node_is_pinned(s.cube[0]));
    // The moved samples keep their order.
    bool ordered = false;
    // Walks the order edges leaving the first cube sample and looks for one that ends at the
    // second.
    for (lir_use *e = lir_node_first_order_succ(s.cube[0]); e != nullptr; e = lir_use_next_out(e))
        ordered |= lir_use_target(e) == s.cube[1];
    EXPECT_TRUE(ordered);
    // A and u stay in P.
    EXPECT_EQ(s.a->block, entry);
    EXPECT_EQ(s.u->block, entry);

    // K: the phi of A from P and the mix from I, which the return reads.
    ASSERT_NE(k->phis, nullptr);
    lir_node *phi = k->phis->node;
    EXPECT_EQ(lir_node_get_operand(ret, 0), phi);
    EXPECT_EQ(lir_test::incoming_over(phi, lir_block_find_edge(entry, k)), s.a);
    EXPECT_EQ(lir_test::incoming_over(phi, lir_block_find_edge(i, k)), s.mix);
    // The return moved into the join block, so the function's exit has to move along with it.
    EXPECT_EQ(fn->cfg->exit, k);
}

TEST_F(MixFastPathTest, SampleAlsoUsedAfterTheMixStaysInTheFirstBlock)
{
    Shape s = shape(entry);
    // The second cube sample now has a user behind the join, which is reached on both paths. Its
    // value must therefore be computed before the branch, while the other nodes of B can still
    // move.
    lir_node *later =
        lir_node_new_binary(&context, entry, CMPBE_OP_FADD, kVec3, s.mix, swizzle(entry, kVec3, s.cube[1]));
    returns(entry, later);
    ASSERT_TRUE(run("mix_fast_path"));
    lir_block *i = s.mix->block;
    ASSERT_NE(i, entry);
    EXPECT_EQ(s.b->block, i);
    EXPECT_EQ(s.cube[0]->block, i);
    EXPECT_EQ(s.cube[1]->block, entry);
    EXPECT_NE(later->block, entry);
    EXPECT_NE(later->block, i);
}

TEST_F(MixFastPathTest, FactorWithoutTextureIsLeftAlone)
{
    for (bool uniform_alone : {true, false}) {
        SCOPED_TRACE(uniform_alone);
        // Each round fills a function of its own, so the single run() after the loop covers both
        // cases.
        switch_to(uniform_alone ? "alone" : "sum");
        lir_node *m = nullptr;
        if (uniform_alone) {
            Shape s = shape(entry);
            // The factor becomes the uniform itself.
            lir_node_set_operand(s.mix, 2, s.u);
            m = s.mix;
        } else {
            m = shape(entry, false).mix;
        }
        returns(entry, m);
    }
    const uint32_t blocks = fn->cfg->block_count;
    ASSERT_TRUE(run("mix_fast_path"));
    EXPECT_TRUE(nodes_of(fn, CMPBE_OP_FCMP).empty());
    EXPECT_EQ(fn->cfg->block_count, blocks);
    // fn is only the function built last, so the other one is checked by going through the
    // module's list.
    for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
        EXPECT_TRUE(nodes_of(e->function, CMPBE_OP_FCMP).empty()) << e->function->name;
}

TEST_F(MixFastPathTest, OnlyTheFirstMatchChangesPerRun)
{
    Shape first = shape(entry);
    Shape second = shape(entry);
    lir_node *sum = lir_node_new_binary(&context, entry, CMPBE_OP_FADD, kVec3, first.mix, second.mix);
    returns(entry, sum);
    ASSERT_TRUE(run("mix_fast_path"));
    EXPECT_EQ(nodes_of(fn, CMPBE_OP_FCMP).size(), 1u);
    // The last mix of the block is found first; the other one moves on with
    // the rest of the block, unchanged.
    EXPECT_EQ(fn->cfg->block_count, 3u);
    EXPECT_NE(first.mix->block, second.mix->block);
    EXPECT_EQ(nodes_of(fn, CMPBE_OP_PHI).size(), 1u);
    ASSERT_TRUE(run("mix_fast_path"));
    EXPECT_EQ(nodes_of(fn, CMPBE_OP_FCMP).size(), 2u);
    EXPECT_EQ(fn->cfg->block_count, 5u);
}

} // namespace
