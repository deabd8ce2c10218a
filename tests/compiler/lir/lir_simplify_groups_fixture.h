#ifndef VEXA_TESTS_LIR_SIMPLIFY_GROUPS_FIXTURE_H
#define VEXA_TESTS_LIR_SIMPLIFY_GROUPS_FIXTURE_H

// The rule tests' fixture as the comparison, conversion, phi and memory
// tests use it: inputs with distinct parameter indices (so that no two are
// structurally equal), nodes built in any block, boolean constants, the
// rendering of what a node simplifies to, and the pass state and exits of
// the tests that run simplify_nodes over a control-flow graph.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "tests/compiler/lir/lir_simplify_fixture.h"

namespace lir_simplify_test {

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

class SimplifyGroupTest : public LirSimplifyRules {
  protected:
    lir_node *input(const char *name, lir_type type)
    {
        lir_node *n = LirSimplifyRules::input(name, type);
        n->payload.parameter_index = next_parameter++;
        return n;
    }

    lir_node *bools(uint32_t size_class, std::vector<uint8_t> lanes)
    {
        lir_node *n = lir_build_bool_const_from_bytes(&context, entry, lanes.data(),
                                                      static_cast<uint32_t>(lanes.size()), size_class);
        EXPECT_NE(n, nullptr);
        return n;
    }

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

    uint32_t next_parameter = 0;
};

} // namespace lir_simplify_test

#endif
