#ifndef LIR_PASS_TEST_H
#define LIR_PASS_TEST_H

// A module with a shader function "main" and a symbol-initialiser block, on
// which a pass of the compile lists runs through the runner, as in a
// compile; the invariants of every function and its SSA form are checked
// after each run.

#include <string.h>

#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace lir_test {

class PassTest : public ModuleTest {
  protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        lir_function *init = new_function("__sym_init_dummy_func");
        ASSERT_NE(init, nullptr);
        context.init_block = block(init);
        fn = add_function("main");
        ASSERT_NE(fn, nullptr);
        entry = block();
    }

    lir_function *add_function(const char *name)
    {
        lir_function *f = lir_module_add_function(&context, 1, &kI32, name, 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        return f;
    }

    // A new function of the module, made current for block().
    void switch_to(const char *name)
    {
        fn = add_function(name);
        ASSERT_NE(fn, nullptr);
        entry = block();
    }

    lir_node *constant(lir_block *b, uint64_t value, lir_type type = kI32)
    {
        lir_node *n = lir_build_const_from_bytes(&context, b, type, &value);
        EXPECT_NE(n, nullptr);
        return n;
    }

    void terminate(lir_block *b, lir_node *value, lir_block *t1, lir_block *t2 = nullptr)
    {
        ASSERT_EQ(lir_block_set_terminator(&context, b, CMPBE_TERM_KIND_JUMP, value, t1, t2), b->function);
    }

    lir_node *returns(lir_block *b, lir_node *value)
    {
        lir_node *r = node(b, CMPBE_OP_RETURN_VALUES, 0);
        use(r, 0, value);
        EXPECT_EQ(lir_block_set_terminator(&context, b, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), b->function);
        return r;
    }

    lir_node *phi_of(lir_block *b, lir_type type, std::vector<std::pair<lir_node *, lir_block *>> incoming)
    {
        lir_node *p = lir_node_new_phi(&context, b, type);
        EXPECT_NE(p, nullptr);
        for (auto &in : incoming)
            EXPECT_NE(lir_phi_add_incoming(&context, b, p, in.first, in.second), nullptr);
        return p;
    }

    static const lir_pass *find_pass(const char *name)
    {
        for (lir_gles_pass_list list : {lir_get_gles_early_passes(), lir_get_gles_late_passes()})
            for (const lir_gles_pass_entry *e = list; e->pass != nullptr; e++)
                if (strcmp(e->pass->name, name) == 0)
                    return e->pass;
        return nullptr;
    }

    // The pass through the runner on every function of the module, with the
    // dominators the pass before it would have left.
    bool run(const char *name)
    {
        for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
            EXPECT_TRUE(lir_function_compute_dominators(&pool, e->function));
        const lir_pass *pass = find_pass(name);
        EXPECT_NE(pass, nullptr) << name;
        if (pass == nullptr)
            return false;
        lir_pass_state state{};
        state.context = &context;
        state.module = module;
        state.pass_number = 1;
        bool ok = lir_run_pass(&state, pass);
        for (lir_function_entry *e = module->functions; e != nullptr; e = e->next) {
            check_invariants(e->function);
            check_ssa(e->function);
        }
        return ok;
    }

    bool in_function(const lir_block *b, const lir_function *f = nullptr) const
    {
        for (cmpbep_graph_node *g = (f != nullptr ? f : fn)->cfg->graph->first_node; g != nullptr; g = g->next)
            if (reinterpret_cast<lir_block *>(g) == b)
                return true;
        return false;
    }

    // The nodes of one opcode in a function.
    static std::vector<lir_node *> nodes_of(const lir_function *f, uint32_t opcode)
    {
        std::vector<lir_node *> out;
        for (cmpbep_graph_node *g = f->cfg->graph->first_node; g != nullptr; g = g->next)
            for (lir_node *n = reinterpret_cast<lir_block *>(g)->first_node; n != nullptr; n = n->next)
                if (n->opcode == opcode)
                    out.push_back(n);
        return out;
    }

    static constexpr lir_type kI32 = (LIR_TYPE_KIND_INT) | (LIR_SIZE_CLASS_32 << 8) | (1u << 16);
};

} // namespace lir_test

#endif
