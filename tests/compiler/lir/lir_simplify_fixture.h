#ifndef VEXA_TESTS_LIR_SIMPLIFY_FIXTURE_H
#define VEXA_TESTS_LIR_SIMPLIFY_FIXTURE_H

// The fixture of the algebraic simplifier's rule tests: inputs, constants
// and nodes built unsimplified, one node simplified with a user so that
// its replacement is seen, and graphs run in the evaluator.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/fold/vexa_lir_fold.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "compiler/lir/fold/vexa_lir_simplify_rules.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"
#include "tests/compiler/lir/lir_test_ir.h"
#include "tests/compiler/lir/lir_tree.h"

namespace lir_simplify_test {

inline const lir_type kF32 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 1);
inline const lir_type kV4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
inline const lir_type kV2 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 2);
inline const lir_type kI32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
inline const lir_type kI4 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 4);
inline const lir_type kB4 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 4);

// Pool chunks the simplification of one random graph may take; a rewrite
// cycle exhausts them and comes back as NULL instead of recursing forever.
inline uint32_t g_chunk_budget = 0;

inline void *budget_alloc(uint32_t size)
{
    if (g_chunk_budget == 0)
        return nullptr;
    g_chunk_budget--;
    return malloc(size);
}

class LirSimplifyRules : public lir_test::ModuleTest {
  protected:
    void SetUp() override
    {
        lir_test::ModuleTest::SetUp();
        fn = lir_module_add_function(&context, 1, &kV4, "main", 1, 0, nullptr);
        ASSERT_NE(fn, nullptr);
        entry = block();
        inputs = block();
    }

    void TearDown() override
    {
        allocator.alloc = lir_test::test_alloc;
        lir_test::ModuleTest::TearDown();
    }

    lir_node *input(const char *name, lir_type type)
    {
        lir_node *n = node(inputs, CMPBE_OP_PARAMETER, type);
        names.name(n, name);
        return n;
    }

    lir_node *floats(lir_type type, std::vector<double> values)
    {
        std::vector<uint32_t> bits;
        for (double v : values)
            bits.push_back(lir_double_to_float_bits(v));
        lir_node *n = lir_build_const_from_bytes(&context, entry, type, bits.data());
        EXPECT_NE(n, nullptr);
        return n;
    }

    lir_node *ints(lir_type type, std::vector<uint64_t> values)
    {
        lir_node *n = lir_build_const_from_lanes(&context, entry, type, values.data());
        EXPECT_NE(n, nullptr);
        return n;
    }

    // Built in the entry block unless in names another.
    lir_node *op(uint32_t opcode, lir_type type, std::vector<lir_node *> operands, uint32_t imm = 0,
                 lir_block *in = nullptr)
    {
        lir_node *n = node(in != nullptr ? in : entry, opcode, type);
        n->payload.imm.value = imm;
        for (uint32_t i = 0; i < operands.size(); i++)
            use(n, i, operands[i]);
        return n;
    }

    lir_node *lanes_op(uint32_t opcode, lir_type type, std::vector<int> sel, std::vector<lir_node *> operands)
    {
        lir_node *n = op(opcode, type, operands);
        memset(n->payload.swizzle.sel, 0xff, 16);
        for (uint32_t i = 0; i < sel.size(); i++)
            n->payload.swizzle.sel[i] = static_cast<int8_t>(sel[i]);
        return n;
    }

    lir_node *simplify(lir_node *n)
    {
        lir_node *user = node(entry, CMPBE_OP_RETURN_VALUES, 0);
        use(user, 0, n);
        lir_node *r = lir_simplify_and_fold_node(&context, n);
        EXPECT_NE(r, nullptr);
        if (r != nullptr) {
            EXPECT_EQ(lir_node_get_operand(user, 0), r);
        }
        return r;
    }

    std::string render(const lir_node *n) const { return n == nullptr ? "null" : names.render(n); }

    lir_block *inputs = nullptr;
    lir_test::TreeNames names;
};

// ---- graphs in the evaluator ----

struct Graph {
    lir_function *function;
    lir_node *exit_values;
    lir_gen_eval::Callback callback;
};

// The evaluator leaves the lane insert to its caller: the vector with lane
// b replaced by the value's lane 0, unchanged for b at or past its width.
inline bool insert_or_given(lir_node *node, void *data)
{
    if (node->opcode != CMPBE_OP_INSERT)
        return lir_gen_eval::callback(node, data);
    lir_node *index = lir_eval_operand_view(node, 0);
    lir_node *value = lir_eval_operand_view(node, 1);
    lir_node *vector = lir_eval_operand_view(node, 2);
    if (index == nullptr || value == nullptr || vector == nullptr)
        return false;
    std::vector<uint64_t> lanes;
    for (uint32_t i = 0; i < lir_type_get_vector_width(vector->type); i++)
        lanes.push_back(lir_const_get_lane_bits(vector, i));
    uint64_t b = lir_const_get_lane_bits(index, 0);
    if (b < lanes.size())
        lanes[b] = lir_const_get_lane_bits(value, 0);
    return lir_gen_eval::store(node, lanes);
}

class LirSimplifyDifferential : public LirSimplifyRules {
  protected:
    // Runs the function and returns its lanes, empty when it did not run.
    std::vector<uint64_t> run(Graph &g)
    {
        cmpbep_allocator eval_allocator;
        cmpbep_allocator_init(&eval_allocator, lir_test::test_alloc, lir_test::test_free);
        cmpbep_pool eval_pool;
        EXPECT_EQ(cmpbep_pool_init(&eval_pool, 0, &eval_allocator), 1);
        lir_node *out = nullptr;
        bool incomplete = true;
        EXPECT_TRUE(lir_eval_function(&context, &eval_pool, g.function, 1, &out, 10000, &incomplete, insert_or_given,
                                      &g.callback, nullptr, nullptr));
        std::vector<uint64_t> lanes;
        if (!incomplete && out != nullptr)
            for (uint32_t i = 0; i < lir_type_get_vector_width(out->type); i++)
                lanes.push_back(lir_const_get_lane_bits(out, i));
        cmpbep_pool_destroy(&eval_pool);
        return lanes;
    }

    // The opcodes of a generated graph in order, for failure messages.
    static std::string shape_of(const std::vector<lir_node *> &graph)
    {
        std::string shape;
        for (lir_node *n : graph)
            shape += std::string(lir_opcode_name(n->opcode)) + " ";
        return shape;
    }

    // Simplifies every node of the graph with only budget pool chunks to
    // spare, adding the nodes rewritten to *rewrites: a rewrite must end
    // even when memory runs out.
    void simplify_under_budget(const std::vector<lir_node *> &graph, uint32_t budget, const std::string &shape,
                               uint32_t *rewrites)
    {
        g_chunk_budget = budget;
        allocator.alloc = budget_alloc;
        for (lir_node *n : graph) {
            lir_node *r = lir_simplify_and_fold_node(&context, n);
            ASSERT_NE(r, nullptr) << "a rewrite did not end: " << shape;
            *rewrites += r != n ? 1 : 0;
        }
        allocator.alloc = lir_test::test_alloc;
    }
};

} // namespace lir_simplify_test

#endif
