#ifndef LIR_SIMPLIFY_FIXTURE_H
#define LIR_SIMPLIFY_FIXTURE_H

// A module with one function for the tests of the simplifier's rule
// groups: named inputs the folder cannot see through, constants, nodes
// built from opcode, type, operands and immediate, and one-line renderings
// of what a node simplifies to.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "compiler/lir/fold/vexa_lir_fold.h"
#include "compiler/lir/fold/vexa_lir_simplify_rules.h"
#include "compiler/lir/vexa_lir_cfg.h"
#include "compiler/lir/vexa_lir_const.h"
#include "compiler/lir/vexa_lir_construct.h"
#include "compiler/lir/vexa_lir_function.h"
#include "compiler/lir/vexa_lir_pass.h"
#include "compiler/lir/vexa_lir_simplify.h"
#include "tests/compiler/lir/lir_test_ir.h"
#include "tests/compiler/lir/lir_tree.h"

namespace lir_test {

inline lir_type int_type(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_INT, size_class, lanes);
}

inline lir_type float_type(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, size_class, lanes);
}

inline lir_type bool_type(uint32_t size_class, uint32_t lanes)
{
    return lir_type_make(LIR_TYPE_KIND_BOOL, size_class, lanes);
}

class SimplifyRuleTest : public ModuleTest {
  protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        const lir_type ret = int_type(LIR_SIZE_CLASS_32, 1);
        fn = lir_module_add_function(&context, 1, &ret, "main", 1, 0, nullptr);
        ASSERT_NE(fn, nullptr);
        entry = block();
        inputs = block();
    }

    lir_node *input(const char *name, lir_type type)
    {
        lir_node *n = node(inputs, CMPBE_OP_PARAMETER, type);
        // Distinct indices, so that no two inputs are structurally equal.
        n->payload.parameter_index = next_parameter++;
        names.name(n, name);
        return n;
    }

    // Lanes given as their bits.
    lir_node *ints(lir_type type, std::vector<uint64_t> values)
    {
        values.resize(16, 0);
        lir_node *n = lir_build_const_from_lanes(&context, entry, type, values.data());
        EXPECT_NE(n, nullptr);
        return n;
    }

    lir_node *floats(lir_type type, std::vector<double> values)
    {
        std::vector<uint8_t> bytes;
        uint32_t size_class = lir_type_get_element_size(type);
        for (double v : values) {
            uint64_t bits = size_class == LIR_SIZE_CLASS_16   ? lir_double_to_half_bits(v)
                            : size_class == LIR_SIZE_CLASS_32 ? lir_double_to_float_bits(v)
                                                              : lir_double_bits(v);
            for (uint32_t i = 0; i < lir_size_class_bytes(size_class); i++)
                bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
        lir_node *n = lir_build_const_from_bytes(&context, entry, type, bytes.data());
        EXPECT_NE(n, nullptr);
        return n;
    }

    lir_node *bools(uint32_t size_class, std::vector<uint8_t> lanes)
    {
        lir_node *n = lir_build_bool_const_from_bytes(&context, entry, lanes.data(),
                                                      static_cast<uint32_t>(lanes.size()), size_class);
        EXPECT_NE(n, nullptr);
        return n;
    }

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

    // The node given a user, then simplified; the user must see the result.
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

    std::string simplified(lir_node *n) { return render(simplify(n)); }

    lir_pass_state state()
    {
        lir_pass_state s{};
        s.context = &context;
        s.module = module;
        s.scratch_pool = &pool;
        s.function = fn;
        return s;
    }

    void returns(lir_block *b, lir_node *value)
    {
        lir_node *r = node(b, CMPBE_OP_RETURN_VALUES, 0);
        use(r, 0, value);
        ASSERT_EQ(lir_block_set_terminator(&context, b, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), fn);
    }

    lir_block *inputs = nullptr;
    uint32_t next_parameter = 0;
    TreeNames names;
};

} // namespace lir_test

#endif
