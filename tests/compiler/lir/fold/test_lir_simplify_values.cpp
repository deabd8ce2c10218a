// The comparison, select, extract and conversion rules keep values: small
// graphs over inputs with edge-case lanes (the most negative integer, -1,
// zero) run in the evaluator before and after every node is simplified.

#include <functional>

#include "compiler/lir/eval/vexa_lir_eval.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"
#include "tests/compiler/lir/lir_simplify_groups_fixture.h"

namespace {

using lir_simplify_test::bool_type;
using lir_simplify_test::float_type;
using lir_simplify_test::int_type;

// Four-lane shapes shared by both tests. A lane of the bool type is 32 bits wide like the integer
// and float lanes, so a comparison result can be bitcast to kI4 lane by lane.
const lir_type kI4 = int_type(LIR_SIZE_CLASS_32, 4);
const lir_type kL4 = int_type(LIR_SIZE_CLASS_64, 4);
const lir_type kF4 = float_type(LIR_SIZE_CLASS_32, 4);
const lir_type kB4 = bool_type(LIR_SIZE_CLASS_32, 4);

class LirSimplifyValues : public lir_simplify_test::SimplifyGroupTest {
  protected:
    // The graph is held as a function because its nodes need a block, and check() creates that
    // only when the case runs.
    struct Case {
        std::string what;
        lir_type result;
        std::function<lir_node *()> build;
    };

    // Records the lanes under the node's own pointer in callback_, which eval() hands to the
    // evaluator, so the same inputs serve the runs before and after simplifying.
    lir_node *param(lir_type type, std::vector<uint64_t> lanes)
    {
        lir_node *n = node(block_, CMPBE_OP_PARAMETER, type);
        n->payload.parameter_index = next_parameter++;
        callback_.given[n] = lanes;
        return n;
    }

    // The builder gets a bare pointer with no length, so the list is padded to 16 lanes with
    // zeros. A short list is not a splat: {5} on a four-lane type means 5, 0, 0, 0, which is why
    // the vector cases below spell out every lane.
    lir_node *constant(lir_type type, std::vector<uint64_t> lanes)
    {
        lanes.resize(16, 0);
        lir_node *n = lir_build_const_from_lanes(&context, block_, type, lanes.data());
        EXPECT_NE(n, nullptr);
        return n;
    }

    // imm carries the comparison code for the compare opcodes and the rounding mode for
    // float-to-int conversions; the other opcodes here leave it 0.
    lir_node *at(uint32_t opcode, lir_type type, std::vector<lir_node *> operands, uint32_t imm = 0)
    {
        return op(opcode, type, operands, imm, block_);
    }

    // Returns raw lane bits, so +0.0 and -0.0 count as different results. An incomplete evaluation
    // or a missing result gives an empty vector. Lanes are copied out before the pool used for the
    // evaluation is destroyed.
    std::vector<uint64_t> eval(lir_function *f)
    {
        cmpbep_pool eval_pool;
        EXPECT_EQ(cmpbep_pool_init(&eval_pool, 0, &allocator), 1);
        lir_node *out = nullptr;
        bool incomplete = true;
        EXPECT_TRUE(lir_eval_function(&context, &eval_pool, f, 1, &out, 1000, &incomplete, lir_gen_eval::callback,
                                      &callback_, nullptr, nullptr));
        std::vector<uint64_t> lanes;
        if (!incomplete && out != nullptr)
            for (uint32_t i = 0; i < lir_type_get_vector_width(out->type); i++)
                lanes.push_back(lir_const_get_lane_bits(out, i));
        cmpbep_pool_destroy(&eval_pool);
        return lanes;
    }

    // true when the graph's result node was rewritten.
    bool check(const Case &c)
    {
        SCOPED_TRACE(c.what);
        lir_function *f = lir_function_new(&context, 1, &c.result, "g", 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        block_ = lir_block_new(&context, f);
        // Entries from the previous case are keyed by that case's nodes. This must come before
        // build(), which fills the map again through param().
        callback_.given.clear();
        lir_node *root = c.build();
        EXPECT_NE(lir_block_make_exit(&context, block_, 1, &root), nullptr);
        std::vector<uint64_t> before = eval(f);
        // Without this size check, two failed evaluations would both return empty vectors and pass
        // the comparison at the end.
        EXPECT_EQ(before.size(), lir_type_get_vector_width(c.result));
        // The list of nodes is taken before any rewriting, so the loop does not walk the block
        // while it changes, and nodes created by a rewrite are not visited in their own right.
        lir_node_snapshot snapshot;
        EXPECT_TRUE(lir_block_collect_nodes(&pool, block_, &snapshot));
        for (uint32_t i = 0; i < snapshot.count; i++)
            EXPECT_NE(lir_simplify_and_fold_node(&context, snapshot.nodes[i]), nullptr);
        // Only a new operand on the exit counts as a rewrite. If a rule changes an inner node and
        // root stays in place, the result is false, though the values are still compared.
        lir_node *exit = lir_block_get_terminator_value(block_);
        bool rewritten = exit != nullptr && lir_node_get_operand(exit, 0) != root;
        EXPECT_EQ(eval(f), before);
        return rewritten;
    }

    lir_block *block_ = nullptr;
    lir_gen_eval::Callback callback_{nullptr, {}};
};

// No lane pair is equal, and signed and unsigned order disagree in all four. In lane 0, 0x80000000
// is below 5 when signed but above it when unsigned, so a rule that mixes up the two shows up.
const std::vector<uint64_t> kA = {0x80000000u, 5, 0xffffffffu, 0};
const std::vector<uint64_t> kB = {5, 0x80000000u, 0, 0xffffffffu};

TEST_F(LirSimplifyValues, ComparisonsAndSelects)
{
    std::vector<Case> cases;
    for (uint32_t code = 0; code < 10; code++) {
        std::string c = std::to_string(code);
        // The loop variable is captured by value because the lambda runs from check(), after this
        // loop has ended.
        cases.push_back({"select(a, b, a ? b) code " + c, kI4, [this, code] {
                             lir_node *a = param(kI4, kA), *b = param(kI4, kB);
                             return at(CMPBE_OP_SELECT, kI4, {a, b, at(CMPBE_OP_ICMP, kB4, {a, b}, code)});
                         }});
        cases.push_back({"select(b, a, a ? b) code " + c, kI4, [this, code] {
                             lir_node *a = param(kI4, kA), *b = param(kI4, kB);
                             return at(CMPBE_OP_SELECT, kI4, {b, a, at(CMPBE_OP_ICMP, kB4, {a, b}, code)});
                         }});
        cases.push_back({"(0 - r) ? 0 code " + c, kB4, [this, code] {
                             lir_node *r = param(kI4, kA);
                             // Lane 0 of r is the most negative integer, and 0 - 0x80000000 wraps
                             // back to 0x80000000. Both r and its negation are then below zero, so
                             // turning (0 - r) < 0 into r > 0 would change the result. Equality
                             // with zero has no such trap.
                             lir_node *neg = at(CMPBE_OP_SUB, kI4, {constant(kI4, {0, 0, 0, 0}), r});
                             return at(CMPBE_OP_ICMP, kB4, {neg, constant(kI4, {0, 0, 0, 0})}, code);
                         }});
        for (uint32_t opcode : {CMPBE_OP_BOOL_TO_INT, CMPBE_OP_BITCAST})
            for (uint32_t zero_first = 0; zero_first < 2; zero_first++)
                cases.push_back(
                    {std::string(lir_opcode_name(opcode)) + "(a < b) ? 0 code " + c + (zero_first ? " zero first" : ""),
                     kB4, [this, code, opcode, zero_first] {
                         lir_node *a = param(kI4, kA), *b = param(kI4, kB);
                         lir_node *v = at(opcode, kI4, {at(CMPBE_OP_ICMP, kB4, {a, b}, 5)});
                         lir_node *zero = constant(kI4, {0, 0, 0, 0});
                         // The operands swap but the code stays, so v < 0 becomes 0 < v. A rule
                         // that moves the constant to the other side has to mirror the code as
                         // well.
                         return at(CMPBE_OP_ICMP, kB4, {zero_first ? zero : v, zero_first ? v : zero}, code);
                     }});
        for (uint32_t opcode : {CMPBE_OP_ICMP_ALL, CMPBE_OP_ICMP_ANY})
            cases.push_back(
                {std::string(lir_opcode_name(opcode)) + "(bool_to_int(a < b), 0) code " + c, kB4, [this, code, opcode] {
                     // Lane 1 compares 5 with 6 and lane 3 compares 0 with 0, so the less-than is
                     // true in one and false in the other. The all and any forms thus see mixed
                     // lanes.
                     lir_node *a = param(kI4, kA), *b = param(kI4, {5, 6, 0, 0});
                     lir_node *v = at(CMPBE_OP_BOOL_TO_INT, kI4, {at(CMPBE_OP_ICMP, kB4, {a, b}, 5)});
                     return at(opcode, kB4, {v, constant(kI4, {0, 0, 0, 0})}, code);
                 }});
    }
    for (uint32_t code : {0u, 1u})
        for (uint32_t truth : {0u, 1u})
            for (uint32_t opcode : {CMPBE_OP_BITCMP, CMPBE_OP_BITCMP_ALL, CMPBE_OP_BITCMP_ANY})
                cases.push_back(
                    {std::string(lir_opcode_name(opcode)) + " against a splat", kB4, [this, code, truth, opcode] {
                         lir_node *a = param(kI4, kA), *b = param(kI4, kB);
                         lir_node *s = at(CMPBE_OP_ICMP, kB4, {a, b}, 5);
                         // A true lane has all 32 bits set, not just the lowest one.
                         uint64_t t = truth ? 0xffffffffu : 0;
                         return at(opcode, kB4, {s, constant(kB4, {t, t, t, t})}, code);
                     }});
    // Nine cases for each of ten codes plus twelve splat cases make 102, so at least 69 must be
    // rewritten. Adding shapes without a rule can push the count below that limit.
    uint32_t rewritten = 0;
    for (const Case &c : cases)
        rewritten += check(c);
    // Most shapes have a rule (a constant first is at least mirrored); the
    // rest stay, among them the orders of a wrapping 0 - r.
    EXPECT_GT(rewritten, cases.size() * 2 / 3);
}

TEST_F(LirSimplifyValues, ExtractsAndConversions)
{
    std::vector<Case> cases;
    const lir_type i32 = int_type(LIR_SIZE_CLASS_32, 1);
    // Indices run past the end on purpose: for width 3, indices 3 to 7 name no lane. The distinct
    // values 10 to 13 reveal a read of the wrong lane.
    for (uint32_t width : {3u, 4u})
        for (uint64_t index = 0; index < 8; index++)
            cases.push_back(
                {"extract " + std::to_string(index) + " of " + std::to_string(width), i32, [this, width, index, i32] {
                     lir_node *v = param(int_type(LIR_SIZE_CLASS_32, width), {10, 11, 12, 13});
                     return at(CMPBE_OP_EXTRACT, i32, {v, constant(i32, {index})});
                 }});
    // The second operand uses these lanes in reverse. In lane 1 the low halves 0x00000001 and
    // 0xffffffff carry into the high half when added, and the truncated sum is 0, just as in
    // 32-bit arithmetic.
    const std::vector<uint64_t> wide = {0x123456789abcdef0ull, 0xffffffff00000001ull, 0x80000000ffffffffull, 7};
    cases.push_back({"trunc(x + y)", kI4, [&] {
                         lir_node *x = param(kL4, wide), *y = param(kL4, {wide[3], wide[2], wide[1], wide[0]});
                         return at(CMPBE_OP_TRUNC, kI4, {at(CMPBE_OP_ADD, kL4, {x, y})});
                     }});
    cases.push_back({"trunc(x * y)", kI4, [&] {
                         lir_node *x = param(kL4, wide), *y = param(kL4, {wide[3], wide[2], wide[1], wide[0]});
                         return at(CMPBE_OP_TRUNC, kI4, {at(CMPBE_OP_MUL, kL4, {x, y})});
                     }});
    cases.push_back({"trunc(x << 5)", kI4, [&] {
                         lir_node *x = param(kL4, wide);
                         return at(CMPBE_OP_TRUNC, kI4, {at(CMPBE_OP_SHL, kL4, {x, constant(kL4, {5, 5, 5, 5})})});
                     }});
    // Unlike the cases above, the result comes from the high half: lane 0 gives 0x12345678, so
    // truncating x before the shift would lose it.
    cases.push_back({"trunc(x >> 32)", kI4, [&] {
                         lir_node *x = param(kL4, wide);
                         return at(CMPBE_OP_TRUNC, kI4, {at(CMPBE_OP_ASHR, kL4, {x, constant(kL4, {32, 32, 32, 32})})});
                     }});
    const lir_type l1 = int_type(LIR_SIZE_CLASS_64, 1);
    cases.push_back({"zext(i * 8 + 7)", l1, [&] {
                         // In 32 bits, 0xffffffff * 8 wraps to 0xfffffff8 and adding 7 gives
                         // 0xffffffff. Extending i first and computing in 64 bits would give
                         // 0x7ffffffff instead.
                         lir_node *i = param(i32, {0xffffffffu});
                         lir_node *sum = at(CMPBE_OP_ADD, i32,
                                            {at(CMPBE_OP_MUL, i32, {i, constant(i32, {8})}), constant(i32, {7})});
                         return at(CMPBE_OP_ZEXT, l1, {sum});
                     }});
    const std::vector<uint64_t> reals = {lir_double_to_float_bits(-1.5), lir_double_to_float_bits(2.5),
                                         lir_double_to_float_bits(-0.25), lir_double_to_float_bits(3.0)};
    // Floor takes -1.5 to -2 and ceil takes it to -1, while a bare conversion toward zero gives -1
    // for both. Dropping the rounding node therefore requires a change of mode.
    for (uint32_t rounder : {CMPBE_OP_FLOOR, CMPBE_OP_CEIL})
        cases.push_back({std::string("float_to_int of ") + lir_opcode_name(rounder), kI4, [this, rounder, reals] {
                             lir_node *x = param(kF4, reals);
                             return at(CMPBE_OP_FLOAT_TO_SINT, kI4, {at(rounder, kF4, {x})}, 2);
                         }});
    cases.push_back({"int_to_float(float_to_int(x)) toward zero", kF4, [&] {
                         // The -0.25 lane is left out: passing through integer 0 returns +0.0,
                         // whereas truncating the float directly gives -0.0, and the comparison is
                         // on bits.
                         lir_node *x = param(kF4, {reals[0], reals[1], reals[3], reals[3]});
                         return at(CMPBE_OP_SINT_TO_FLOAT, kF4, {at(CMPBE_OP_FLOAT_TO_SINT, kI4, {x}, 2)});
                     }});
    cases.push_back({"bitcast_to_float(x & 0x7fffffff)", kF4, [&] {
                         // Masking the top bit clears the float's sign, so -1.5 becomes 1.5, and
                         // the last lane, -0.0, becomes +0.0.
                         lir_node *x = param(kI4, {reals[0], reals[1], reals[2], 0x80000000u});
                         lir_node *m = constant(kI4, {0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu});
                         return at(CMPBE_OP_BITCAST, kF4, {at(CMPBE_OP_AND, kI4, {x, m})});
                     }});
    uint32_t rewritten = 0;
    for (const Case &c : cases)
        rewritten += check(c);
    // Stricter than the first test: each of the 25 cases must replace its root, so a new shape
    // belongs here only if a rule handles it.
    EXPECT_EQ(rewritten, cases.size());
}

} // namespace
