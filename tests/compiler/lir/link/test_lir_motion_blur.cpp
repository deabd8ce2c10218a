// motion_blur_opt through the runner: a four-tap blur along a velocity read
// from a texture gets a one-sample path for a zero offset, in a "_nolod"
// variant beside the untouched function.

#include <gtest/gtest.h>

#include <string.h>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Builds a sum of texture samples at uv, uv + offset, uv + 2 * offset and so on, runs
// motion_blur_opt over it and checks the control flow that results. blur() makes the graph, with
// tap() for the samples, and hands back the node pointers that the assertions look up after the
// run. When the rewrite applies, fn becomes the variant with a fast and a slow path, and a copy
// keeps the old name. Tests that build more than one graph tear the fixture down and set it up
// again between cases.
const lir_type kVec4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);

lir_type vec(uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, lanes);
}

class MotionBlurTest : public lir_test::PassTest {
  protected:
    // Nodes recorded before the pass runs. They are compared by pointer afterwards, which works
    // because the rewrite happens in fn itself and the copy gets nodes of its own. extra stays
    // null unless blur() is asked for the added term.
    struct Blur {
        lir_node *root = nullptr;
        lir_node *offset = nullptr;
        lir_node *extra = nullptr;
        lir_node *ret = nullptr;
        std::vector<lir_node *> taps;
    };

    lir_node *swizzle(lir_block *b, lir_type type, lir_node *source)
    {
        // An identity row as wide as the result keeps the low lanes of the source, so a four-lane
        // velocity becomes a one- or two-lane offset.
        lir_swizzle row;
        lir_swizzle_identity(&row, lir_type_get_vector_width(type));
        return lir_node_new_swizzle(&context, b, type, lir_swizzle_low(&row), lir_swizzle_high(&row), source);
    }

    lir_node *uniform(lir_block *b, lir_type type, uint64_t at)
    {
        // The operands are constants, so two reads of the same type differ only in the offset: 64
        // for uv, 128 for a uniform velocity, 256 for the extra term.
        return lir_node_new_binary(&context, b, CMPBE_OP_MEM_194, type, constant(b, 0), constant(b, at));
    }

    // A sample computing its level of detail from derivatives: pinned and
    // chained like the front end's.
    lir_node *tap(lir_block *b, lir_node *coordinate)
    {
        lir_node *t = lir_node_new_tex164(&context, b, kVec4, 5, 0, 1, 0, 0, constant(b, 1), constant(b, 2), coordinate,
                                          constant(b, 3), constant(b, 4));
        EXPECT_NE(t, nullptr);
        lir_node_pin_to_block_end(t, b);
        // The first tap has nothing before it. Later ones get an edge from their predecessor, so
        // four taps form a chain of three edges.
        if (last_pinned != nullptr) {
            EXPECT_NE(lir_node_add_order_edge(fn, last_pinned, t), nullptr);
        }
        last_pinned = t;
        return t;
    }

    // sum over i < taps of sample(uv + i * offset), plus an optional term.
    Blur blur(uint32_t taps, uint32_t lanes, bool texture_offset, bool extra)
    {
        Blur out;
        lir_block *b = entry;
        lir_node *uv = uniform(b, vec(lanes), 64);
        // The velocity sample uses a different opcode from the taps, so a search for
        // CMPBE_OP_TEX_164 finds the taps alone.
        lir_node *velocity =
            texture_offset ? lir_node_new_tex165(&context, b, kVec4, 1, 0, 2, 0, 0, constant(b, 7), constant(b, 8), uv,
                                                 constant(b, 9), constant(b, 10), constant(b, 11))
                           : uniform(b, kVec4, 128);
        out.offset = swizzle(b, vec(lanes), velocity);
        // Tap 0 reads uv itself and tap 1 adds the offset without a multiply. Later taps scale it
        // first, so the fourth reads uv + offset * 3.
        for (uint32_t i = 0; i < taps; i++) {
            lir_node *coordinate = uv;
            if (i == 1) {
                coordinate = lir_node_new_binary(&context, b, CMPBE_OP_FADD, vec(lanes), uv, out.offset);
            } else if (i > 1) {
                lir_node *k = lir_build_float_const(&context, b, lanes, LIR_SIZE_CLASS_32, i);
                lir_node *step = lir_node_new_binary(&context, b, CMPBE_OP_FMUL, vec(lanes), out.offset, k);
                coordinate = lir_node_new_binary(&context, b, CMPBE_OP_FADD, vec(lanes), uv, step);
            }
            out.taps.push_back(tap(b, coordinate));
            // The sum leans left: four taps give ((t0 + t1) + t2) + t3, and root is the outermost
            // add.
            out.root = i == 0 ? out.taps[0]
                              : lir_node_new_binary(&context, b, CMPBE_OP_FADD, kVec4, out.root, out.taps.back());
        }
        // The extra term becomes operand 1 of the last add, the position where
        // ExtraTermStaysOnBothPaths looks for it.
        if (extra) {
            out.extra = uniform(b, kVec4, 256);
            out.root = lir_node_new_binary(&context, b, CMPBE_OP_FADD, kVec4, out.root, out.extra);
        }
        out.ret = returns(b, out.root);
        return out;
    }

    size_t function_count() const
    {
        size_t n = 0;
        for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
            n++;
        return n;
    }

    // End of the chain that tap() extends. SetUp does not reset it, so a test that rebuilds the
    // fixture has to clear it, or the next order edge would start at a node of the previous graph.
    lir_node *last_pinned = nullptr;
};

TEST_F(MotionBlurTest, FourTapsGetAFastPathInTheNoLodVariant)
{
    // Both widths are needed because the zero test differs: a one-lane comparison can drive the
    // branch directly, while a wider one must first be reduced to a single lane.
    for (uint32_t lanes : {1u, 2u}) {
        SCOPED_TRACE(lanes);
        TearDown();
        SetUp();
        last_pinned = nullptr;
        Blur blur4 = blur(4, lanes, true, false);
        ASSERT_TRUE(run("motion_blur_opt"));

        // The untouched copy leads the list under the old name.
        ASSERT_EQ(function_count(), 2u);
        lir_function *copy = module->functions->function;
        EXPECT_STREQ(copy->name, "main");
        EXPECT_FALSE(lir_metadata_get_flag(copy->metadata, "gfx.is_no_lod"));
        EXPECT_TRUE(nodes_of(copy, CMPBE_OP_FCMP).empty());
        std::vector<lir_node *> copy_taps = nodes_of(copy, CMPBE_OP_TEX_164);
        ASSERT_EQ(copy_taps.size(), 4u);
        for (lir_node *t : copy_taps)
            EXPECT_TRUE(lir_node_is_pinned(t));
        EXPECT_STREQ(fn->name, "main_nolod");
        EXPECT_TRUE(lir_metadata_get_flag(fn->metadata, "gfx.is_no_lod"));

        // T: offset == 0 (predicate 10), reduced to one lane when wider:
        // by opcode 19 over the comparison, which the simplifier may fuse
        // into the all-lanes comparison (opcode 22) of the widened offset.
        ASSERT_EQ(lir_test::preds(blur4.root->block).size(), 1u);
        lir_block *t = lir_test::preds(blur4.root->block)[0];
        std::vector<lir_node *> compares = nodes_of(fn, CMPBE_OP_FCMP);
        std::vector<lir_node *> fused = nodes_of(fn, CMPBE_OP_FCMP_ALL);
        // Whichever form the simplifier leaves, there is exactly one comparison in the function.
        ASSERT_EQ(compares.size() + fused.size(), 1u);
        lir_node *c = compares.empty() ? fused[0] : compares[0];
        EXPECT_EQ(c->block, t);
        EXPECT_EQ(c->payload.imm.value, 10u);
        lir_node *tested = lir_node_get_operand(c, 0);
        if (lanes == 1) {
            EXPECT_EQ(c->opcode, CMPBE_OP_FCMP);
            EXPECT_EQ(tested, blur4.offset);
            EXPECT_EQ(lir_block_get_terminator_value(t), c);
        } else {
            // The widening swizzle may be composed with the offset's own.
            if (tested != blur4.offset) {
                ASSERT_EQ(tested->opcode, CMPBE_OP_SWIZZLE);
                lir_node *source = lir_node_get_operand(tested, 0);
                EXPECT_TRUE(source == blur4.offset || source == lir_node_get_operand(blur4.offset, 0));
            }
            // A plain comparison needs one reduction and a fused one needs none, so the two counts
            // agree at 1 or at 0.
            EXPECT_EQ(nodes_of(fn, CMPBE_OP_BITCMP_ALL).size(), compares.size());
            lir_node *cond = lir_block_get_terminator_value(t);
            ASSERT_NE(cond, nullptr);
            EXPECT_EQ(lir_type_get_vector_width(cond->type), 1u);
            EXPECT_NE(cond, c);
        }
        auto out = lir_test::succs(t);
        ASSERT_EQ(out.size(), 2u);
        // Edge 1 is taken when the comparison holds, so a zero offset leads to the fast block and
        // anything else to the slow one.
        lir_block *slow = out[0].first;
        lir_block *fast = out[1].first;
        EXPECT_EQ(out[1].second, 1u);

        // S: the four taps and the sum, now free of the pinned order.
        EXPECT_EQ(blur4.root->block, slow);
        for (lir_node *tp : blur4.taps) {
            EXPECT_EQ(tp->block, slow);
            EXPECT_FALSE(lir_node_is_pinned(tp));
            EXPECT_EQ(tp->payload.tex.w[0], 0u);
        }
        // P: one sample at the base coordinate times 4.0.
        lir_node *fast_value = nullptr;
        // Keeps the last multiply found in the fast block, which is the scaled sample.
        for (lir_node *n = fast->first_node; n != nullptr; n = n->next)
            if (n->opcode == CMPBE_OP_FMUL)
                fast_value = n;
        ASSERT_NE(fast_value, nullptr);
        // With a zero offset the four taps read the same texel position, so their sum is 4.0 times
        // one sample.
        EXPECT_TRUE(lir_const_is_float_splat(lir_node_get_operand(fast_value, 1), 4.0));
        lir_node *sample = lir_node_get_operand(fast_value, 0);
        ASSERT_EQ(sample->opcode, CMPBE_OP_TEX_164);
        EXPECT_EQ(sample->block, fast);
        // Operand 2 of a sample is its coordinate. The fast sample wraps it in one more node,
        // whose operand 0 must be the uv that tap 0 reads.
        EXPECT_EQ(lir_node_get_operand(lir_node_get_operand(sample, 2), 0), lir_node_get_operand(blur4.taps[0], 2));

        // J: the phi of both, which the return reads.
        ASSERT_EQ(lir_test::succs(fast).size(), 1u);
        lir_block *join = lir_test::succs(fast)[0].first;
        ASSERT_NE(join->phis, nullptr);
        lir_node *phi = join->phis->node;
        EXPECT_EQ(lir_node_get_operand(blur4.ret, 0), phi);
        // Incoming values are looked up by edge, so the check does not depend on the order of the
        // phi's operands.
        EXPECT_EQ(lir_test::incoming_over(phi, lir_block_find_edge(slow, join)), blur4.root);
        EXPECT_EQ(lir_test::incoming_over(phi, lir_block_find_edge(fast, join)), fast_value);
        EXPECT_EQ(fn->cfg->exit, join);
    }
}

TEST_F(MotionBlurTest, ExtraTermStaysOnBothPaths)
{
    Blur b = blur(4, 2, true, true);
    ASSERT_TRUE(run("motion_blur_opt"));
    lir_node *phi = lir_node_get_operand(b.ret, 0);
    ASSERT_EQ(phi->opcode, CMPBE_OP_PHI);
    lir_block *join = phi->block;
    lir_node *fast = nullptr;
    // The slow path still delivers the original root, so the other incoming value has to be the
    // fast one, whatever the order of the predecessors.
    for (lir_block *p : lir_test::preds(join)) {
        lir_node *v = lir_test::incoming_over(phi, lir_block_find_edge(p, join));
        if (v != b.root)
            fast = v;
    }
    ASSERT_NE(fast, nullptr);
    // The fast path computes 4.0 * sample + extra. It uses the same extra node as the slow sum, so
    // that node has to be available on both paths.
    ASSERT_EQ(fast->opcode, CMPBE_OP_FADD);
    EXPECT_EQ(lir_node_get_operand(fast, 1), b.extra);
    EXPECT_EQ(lir_node_get_operand(fast, 0)->opcode, CMPBE_OP_FMUL);
    // The slow sum still adds it.
    EXPECT_EQ(lir_node_get_operand(b.root, 1), b.extra);
}

TEST_F(MotionBlurTest, OtherSumsAreNotRewritten)
{
    struct Case {
        const char *name;
        uint32_t taps;
        bool texture_offset;
    };
    // Each case changes one property of the four-tap, texture-driven blur that the first test sees
    // rewritten.
    for (Case c : {Case{"three taps", 3, true}, Case{"five taps", 5, true}, Case{"uniform offset", 4, false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        last_pinned = nullptr;
        blur(c.taps, 2, c.texture_offset, false);
        // Declining to rewrite still counts as a successful run; the unchanged function is what
        // shows that nothing happened.
        ASSERT_TRUE(run("motion_blur_opt"));
        EXPECT_EQ(function_count(), 1u);
        EXPECT_STREQ(fn->name, "main");
        EXPECT_TRUE(nodes_of(fn, CMPBE_OP_FCMP).empty());
        EXPECT_EQ(fn->cfg->block_count, 1u);
        for (lir_node *t : nodes_of(fn, CMPBE_OP_TEX_164))
            EXPECT_TRUE(lir_node_is_pinned(t));
    }
}

TEST_F(MotionBlurTest, DisabledFunctionsAreLeftAlone)
{
    for (const char *key : {"mrtt", "gfx.is_no_lod"}) {
        SCOPED_TRACE(key);
        TearDown();
        SetUp();
        last_pinned = nullptr;
        // This is the two-lane shape that the first test sees rewritten, so the metadata alone
        // accounts for the different outcome.
        blur(4, 2, true, false);
        // The two keys are stored differently, mrtt as an integer and gfx.is_no_lod as a flag, so
        // each needs its own setter.
        if (strcmp(key, "mrtt") == 0) {
            ASSERT_TRUE(lir_metadata_set_int(fn->metadata, key, 1));
        } else {
            ASSERT_TRUE(lir_metadata_set_flag(fn->metadata, key, true));
        }
        ASSERT_TRUE(run("motion_blur_opt"));
        EXPECT_EQ(function_count(), 1u);
        EXPECT_STREQ(fn->name, "main");
        EXPECT_TRUE(nodes_of(fn, CMPBE_OP_FCMP).empty());
    }
}

} // namespace
