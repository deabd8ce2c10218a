// split_vector_combine through the runner: combines read in disjoint lane
// groups become one narrower combine per group, what keeps a combine whole, readers
// behind a conversion, swizzles of swizzles, and the values before and
// after in the evaluator.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Builds a combine from parameters, lets swizzles, conversions or a store read it, and returns a
// value made from the readers. After "split_vector_combine" has run, the tests walk the operand
// tree of the returned value to see which combines, conversions and parameters are still
// reachable. Where the rewrite should change the graph but not the result, split_keeps_values also
// evaluates the function before and after on the same parameter lanes. The parameters serve as
// keys for those lanes, so they have to outlive the pass.
const lir_type kI32x2 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 2);
const lir_type kI32x4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4);
const lir_type kF16x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4);
const lir_type kF32x2 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 2);
const lir_type kF32x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);

class LirSplitCombine : public lir_test::PassTest {
  protected:
    // A parameter has no value of its own in the evaluator; evaluate supplies its lanes through a
    // map keyed by this node.
    lir_node *param(lir_type type) { return node(entry, CMPBE_OP_PARAMETER, type); }

    lir_node *swizzle(lir_node *value, std::vector<int8_t> sel, lir_type type = 0)
    {
        lir_swizzle s;
        // The selector is initialised as a whole first, because the loop writes only its first
        // sel.size() entries.
        lir_swizzle_identity(&s, 0);
        for (size_t i = 0; i < sel.size(); i++)
            s.sel[i] = sel[i];
        // Type 0 asks for the value's element type with one lane per selector: {3, 2} on a
        // four-lane half-float vector gives two half-float lanes, taken from lanes 3 and 2.
        if (type == 0)
            type = lir_type_with_vector_width(value->type, static_cast<uint32_t>(sel.size()));
        lir_node *n = lir_node_new_swizzle(&context, entry, type, lir_swizzle_low(&s), lir_swizzle_high(&s), value);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // Four lanes, lane i from operand i.
    lir_node *combine4(lir_type type, std::vector<lir_node *> ops)
    {
        lir_swizzle layout;
        lir_swizzle_identity(&layout, 4);
        // The layout describes four lanes while the operand count comes from ops, so callers have
        // to pass four operands.
        lir_node *n = lir_build_combine(&context, entry, type, lir_swizzle_low(&layout), lir_swizzle_high(&layout),
                                        static_cast<uint32_t>(ops.size()), ops.data());
        EXPECT_NE(n, nullptr);
        return n;
    }

    lir_node *add(lir_node *a, lir_node *b)
    {
        lir_node *n = lir_node_new_binary(&context, entry, CMPBE_OP_ADD, a->type, a, b);
        EXPECT_NE(n, nullptr);
        return n;
    }

    lir_node *returned() const
    {
        lir_node *r = lir_block_get_terminator_value(entry);
        // Looks only at the entry block and gives null unless exactly one value is returned. A
        // test that returns from another block has to fetch the value itself.
        return r != nullptr && lir_node_num_operands(r) == 1 ? lir_node_get_operand(r, 0) : nullptr;
    }

    // Every node the value's operand tree reaches, the value included.
    static std::set<lir_node *> tree(lir_node *value)
    {
        // The set doubles as the visited mark, so a shared operand is expanded once. Since the
        // walk follows operands and not the block's node list, a combine that nothing reads any
        // more does not count as present.
        std::set<lir_node *> seen;
        std::vector<lir_node *> work{value};
        while (!work.empty()) {
            lir_node *n = work.back();
            work.pop_back();
            if (!seen.insert(n).second)
                continue;
            for (uint32_t i = 0; i < lir_node_num_operands(n); i++)
                work.push_back(lir_node_get_operand(n, i));
        }
        return seen;
    }

    std::vector<uint64_t> evaluate(const std::map<const lir_node *, std::vector<uint64_t>> &given)
    {
        // The lambda captures nothing and gets the map through the untyped data pointer. A node
        // missing from the map is declined with false.
        auto supply = [](lir_node *n, void *p) -> bool {
            const auto *values = static_cast<const std::map<const lir_node *, std::vector<uint64_t>> *>(p);
            auto found = values->find(n);
            if (found == values->end())
                return false;
            // Both widths are filled, and the element type decides below which one is used. Lanes
            // that the map does not give stay zero, and entries past the sixteenth are ignored.
            uint32_t w32[16] = {};
            uint16_t w16[16] = {};
            for (size_t i = 0; i < found->second.size() && i < 16; i++) {
                w32[i] = static_cast<uint32_t>(found->second[i]);
                w16[i] = static_cast<uint16_t>(found->second[i]);
            }
            // The store functions take the address of a node pointer, so they get a local copy; a
            // non-null return counts as success.
            lir_node *current = n;
            if (lir_type_get_element_size(n->type) == LIR_SIZE_CLASS_16)
                return lir_eval_store_lanes_16(&current, n->type, w16) != nullptr;
            return lir_eval_store_lanes_32(&current, n->type, w32) != nullptr;
        };
        lir_node *results[1] = {};
        bool incomplete = true;
        // The const is cast away only to fit the data parameter; the lambda above casts it back
        // and just reads.
        auto *data = const_cast<std::map<const lir_node *, std::vector<uint64_t>> *>(&given);
        EXPECT_TRUE(
            lir_eval_function(&context, &pool, fn, 1, results, 10000, &incomplete, supply, data, nullptr, nullptr));
        EXPECT_FALSE(incomplete);
        std::vector<uint64_t> out;
        // A null result leaves the vector empty and is not dereferenced.
        if (results[0] != nullptr)
            for (uint32_t i = 0; i < lir_type_get_vector_width(results[0]->type); i++)
                out.push_back(lir_const_get_lane_bits(results[0], i));
        return out;
    }

    // The pass run; the function must give the same values on the given
    // parameter lanes before and after. false when the pass fails.
    bool split_keeps_values(const std::map<const lir_node *, std::vector<uint64_t>> &given)
    {
        // Has to be evaluated before the run, because the pass rewrites the same function in
        // place. The comparison is on raw lane bits.
        const std::vector<uint64_t> before = evaluate(given);
        if (!run("split_vector_combine"))
            return false;
        EXPECT_EQ(evaluate(given), before);
        return true;
    }

    std::map<const lir_node *, std::vector<uint64_t>> lanes_of(const std::vector<lir_node *> &params)
    {
        std::map<const lir_node *, std::vector<uint64_t>> given;
        // All lanes of all parameters get different numbers, for example 21, 22, 23 and 24 for the
        // third one, so that a lane taken from the wrong place tends to show in the result.
        for (size_t k = 0; k < params.size(); k++)
            given[params[k]] = {10 * k + 1, 10 * k + 2, 10 * k + 3, 10 * k + 4};
        return given;
    }
};

TEST_F(LirSplitCombine, DisjointReadersGetACombineEach)
{
    std::vector<lir_node *> p = {param(kI32x4), param(kI32x4), param(kI32x4), param(kI32x4)};
    lir_node *m = combine4(kI32x4, p);
    lir_node *xy = swizzle(m, {0, 1});
    lir_node *zw = swizzle(m, {2, 3});
    returns(entry, add(xy, zw));
    ASSERT_TRUE(split_keeps_values(lanes_of(p)));
    lir_node *sum = returned();
    ASSERT_NE(sum, nullptr);
    // The operands are read back from the sum after the pass, as the swizzles built above may have
    // been replaced.
    const std::set<lir_node *> left = tree(lir_node_get_operand(sum, 0));
    const std::set<lir_node *> right = tree(lir_node_get_operand(sum, 1));
    // Neither side may still reach the wide combine, and each side may reach only the two
    // parameters of its own lanes.
    EXPECT_EQ(left.count(m) + right.count(m), 0u);
    EXPECT_TRUE(left.count(p[0]) == 1 && left.count(p[1]) == 1);
    EXPECT_TRUE(left.count(p[2]) == 0 && left.count(p[3]) == 0);
    EXPECT_TRUE(right.count(p[2]) == 1 && right.count(p[3]) == 1);
    EXPECT_TRUE(right.count(p[0]) == 0 && right.count(p[1]) == 0);
    for (const std::set<lir_node *> *side : {&left, &right})
        for (lir_node *n : *side)
            if (n->opcode == CMPBE_OP_COMBINE) {
                EXPECT_EQ(lir_type_get_vector_width(n->type), 2u);
            }
}

TEST_F(LirSplitCombine, OverlappingReadersShareOneGroupAndUnreadLanesGo)
{
    std::vector<lir_node *> p = {param(kI32x4), param(kI32x4), param(kI32x4), param(kI32x4)};
    lir_node *m = combine4(kI32x4, p);
    // Both readers use lane 1, so lanes 0, 1 and 2 form one group. Lane 3 has no reader, and its
    // parameter must drop out of the result.
    lir_node *xy = swizzle(m, {0, 1});
    lir_node *yz = swizzle(m, {1, 2});
    returns(entry, add(xy, yz));
    ASSERT_TRUE(split_keeps_values(lanes_of(p)));
    const std::set<lir_node *> all = tree(returned());
    EXPECT_EQ(all.count(m), 0u);
    EXPECT_EQ(all.count(p[3]), 0u);
    for (uint32_t k = 0; k < 3; k++)
        EXPECT_EQ(all.count(p[k]), 1u) << k;
    for (lir_node *n : all)
        if (n->opcode == CMPBE_OP_COMBINE) {
            // Three lanes are read in total, so no remaining combine may be wider than that.
            EXPECT_LE(lir_type_get_vector_width(n->type), 3u);
        }
}

TEST_F(LirSplitCombine, CombineWithAnotherReaderStaysWhole)
{
    struct Case {
        const char *what;
        bool store, conversion_twice;
    };
    // In the first case the store needs all four lanes at once. In the second the combine has one
    // reader, the conversion, but two swizzles read that conversion. Either is enough to keep the
    // combine.
    for (const Case &c :
         {Case{"a store of the whole vector", true, false}, Case{"a conversion used twice", false, true}}) {
        SCOPED_TRACE(c.what);
        switch_to("whole");
        std::vector<lir_node *> p = {param(kF16x4), param(kF16x4), param(kF16x4), param(kF16x4)};
        lir_node *m = combine4(kF16x4, p);
        lir_node *first = nullptr, *second = nullptr;
        if (c.store) {
            lir_node *address = param(lir_type_make_pointer(LIR_SIZE_CLASS_32, 2));
            ASSERT_NE(lir_build_store(&context, entry, CMPBE_OP_STORE, kF16x4, 4, 0, address, m), nullptr);
            first = swizzle(m, {0, 1});
            second = swizzle(m, {2, 3});
        } else {
            lir_node *wide = lir_node_new_unary(&context, entry, CMPBE_OP_FEXT, kF32x4, m);
            first = swizzle(wide, {0, 1});
            second = swizzle(wide, {2, 3});
        }
        returns(entry, lir_node_new_binary(&context, entry, CMPBE_OP_FADD, first->type, first, second));
        ASSERT_TRUE(run("split_vector_combine"));
        lir_node *sum = returned();
        ASSERT_NE(sum, nullptr);
        // Comparing pointers shows that the readers themselves were left in place, which is
        // stricter than finding equal values.
        EXPECT_EQ(lir_node_get_operand(sum, 0), first);
        EXPECT_EQ(lir_node_get_operand(sum, 1), second);
        EXPECT_EQ(tree(first).count(m), 1u);
    }
}

TEST_F(LirSplitCombine, ReaderBehindASingleConversionReadsItsGroupConverted)
{
    std::vector<lir_node *> p = {param(kF16x4), param(kF16x4), param(kF16x4), param(kF16x4)};
    lir_node *m = combine4(kF16x4, p);
    // This conversion has a single reader, unlike the one in the test above, so the pass may look
    // through it. The other reader takes lanes 3 and 2 straight from the combine and converts
    // afterwards.
    lir_node *wide = lir_node_new_unary(&context, entry, CMPBE_OP_FEXT, kF32x4, m);
    lir_node *xy = swizzle(wide, {0, 1});
    lir_node *zw = swizzle(m, {3, 2});
    lir_node *zw_wide = lir_node_new_unary(&context, entry, CMPBE_OP_FEXT, kF32x2, zw);
    returns(entry, lir_node_new_binary(&context, entry, CMPBE_OP_FMUL, kF32x2, xy, zw_wide));
    // Half-float lanes: 1.0, 2.0, 0.5, ...
    const uint64_t halves[4] = {0x3c00, 0x4000, 0x3800, 0x4400};
    std::map<const lir_node *, std::vector<uint64_t>> given;
    // Each parameter starts one step further into the list and wraps around: the second holds 2.0,
    // 0.5, 4.0, 1.0. No lane position has the same value in two parameters, so a mix-up of
    // operands changes the product's inputs.
    for (size_t k = 0; k < 4; k++)
        given[p[k]] = {halves[k], halves[(k + 1) % 4], halves[(k + 2) % 4], halves[(k + 3) % 4]};
    ASSERT_TRUE(split_keeps_values(given));
    lir_node *product = returned();
    ASSERT_NE(product, nullptr);
    const std::set<lir_node *> left = tree(lir_node_get_operand(product, 0));
    EXPECT_EQ(left.count(m), 0u);
    // The old conversion must be gone together with the combine, because it would keep all four
    // lanes alive. A new, narrower one has to take its place, which the loop below looks for.
    EXPECT_EQ(left.count(wide), 0u);
    EXPECT_EQ(left.count(p[2]) + left.count(p[3]), 0u);
    bool converted = false;
    for (lir_node *n : left)
        converted = converted || n->opcode == CMPBE_OP_FEXT;
    EXPECT_TRUE(converted);
}

TEST_F(LirSplitCombine, ConversionToAWiderReaderConvertsOnlyItsGroupsLanes)
{
    // The reader has more lanes than the conversion: the lanes of its
    // group are gathered, converted, and the reader picks from them.
    const lir_type f16x2 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 2);
    const lir_type f16 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 1);
    const lir_type f32 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1);
    std::vector<lir_node *> q = {param(kF16x4), param(kF16x4)};
    lir_swizzle layout;
    lir_swizzle_identity(&layout, 2);
    lir_node *m =
        lir_build_combine(&context, entry, f16x2, lir_swizzle_low(&layout), lir_swizzle_high(&layout), 2, q.data());
    lir_node *wide = lir_node_new_unary(&context, entry, CMPBE_OP_FEXT, kF32x2, m);
    // Four lanes are read from a conversion that has two, but all of them come from lane 0, so
    // this reader's group is that one lane.
    lir_node *spread = swizzle(wide, {0, 0, 0, 0}, kF32x4);
    // Lane 1 gets a reader of its own, which gives the combine a second, disjoint group.
    lir_node *y = swizzle(m, {1}, f16);
    lir_node *y_wide = lir_node_new_unary(&context, entry, CMPBE_OP_FEXT, f32, y);
    returns(entry,
            lir_node_new_binary(&context, entry, CMPBE_OP_FADD, kF32x4, spread, swizzle(y_wide, {0, 0, 0, 0}, kF32x4)));
    std::map<const lir_node *, std::vector<uint64_t>> given;
    given[q[0]] = {0x3c00, 0x4000, 0x3800, 0x4400};
    given[q[1]] = {0x4400, 0x3800, 0x4000, 0x3c00};
    ASSERT_TRUE(split_keeps_values(given));
    lir_node *sum = returned();
    ASSERT_NE(sum, nullptr);
    const std::set<lir_node *> left = tree(lir_node_get_operand(sum, 0));
    EXPECT_EQ(left.count(m) + left.count(wide), 0u);
    EXPECT_EQ(left.count(q[1]), 0u);
    for (lir_node *n : left)
        if (n->opcode == CMPBE_OP_FEXT) {
            // One lane is converted and then spread. Converting after the spread would give four
            // lanes here, and keeping the old conversion two.
            EXPECT_EQ(lir_type_get_vector_width(n->type), 1u);
        }
}

TEST_F(LirSplitCombine, SwizzleOfASwizzleIsComposed)
{
    lir_node *v = param(kI32x4);
    lir_node *reversed = swizzle(v, {3, 2, 1, 0});
    // Lanes 0 and 1 of the reversed vector are lanes 3 and 2 of the parameter, which is the
    // selection the single remaining swizzle must have.
    lir_node *head = swizzle(reversed, {0, 1});
    returns(entry, head);
    ASSERT_TRUE(run("split_vector_combine"));
    lir_node *r = returned();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->opcode, CMPBE_OP_SWIZZLE);
    EXPECT_EQ(lir_node_get_operand(r, 0), v);
    EXPECT_EQ(r->type, kI32x2);
    EXPECT_EQ(r->payload.swizzle.sel[0], 3);
    EXPECT_EQ(r->payload.swizzle.sel[1], 2);
}

TEST_F(LirSplitCombine, ReadersInALaterBlockReadTheirGroups)
{
    std::vector<lir_node *> p = {param(kI32x4), param(kI32x4), param(kI32x4), param(kI32x4)};
    lir_node *m = combine4(kI32x4, p);
    lir_block *next = block();
    terminate(entry, nullptr, next);
    lir_swizzle low, high;
    lir_swizzle_sequence(&low, 0, 2);
    // Starts at lane 2 and covers two lanes, so it selects 2 and 3. The swizzles are built by hand
    // because the fixture's helper places them in the entry block.
    lir_swizzle_sequence(&high, 2, 2);
    lir_node *xy = lir_node_new_swizzle(&context, next, kI32x2, lir_swizzle_low(&low), lir_swizzle_high(&low), m);
    lir_node *zw = lir_node_new_swizzle(&context, next, kI32x2, lir_swizzle_low(&high), lir_swizzle_high(&high), m);
    returns(next, lir_node_new_binary(&context, next, CMPBE_OP_ADD, kI32x2, xy, zw));
    ASSERT_TRUE(split_keeps_values(lanes_of(p)));
    // The return is in the second block, which returned() does not look at.
    lir_node *r = lir_node_get_operand(lir_block_get_terminator_value(next), 0);
    EXPECT_EQ(tree(r).count(m), 0u);
}

} // namespace
