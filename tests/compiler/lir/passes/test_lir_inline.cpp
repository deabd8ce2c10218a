// Function inlining through the runner: which calls are inlined, what the
// copies compute (run in the evaluator), what happens to the callee, and
// cycles among functions failing the pass instead of inlining without end.

#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Builds small caller and callee graphs by hand, runs the inline_functions pass over the module
// and checks what is left of the calls. callee() opens a function, param() and call() wire values
// into it, and branching() supplies a four-block body whose two arms compute different results, so
// a copy joined wrongly shows in the value that eval_main() gets from fn. The tests also look at
// the calls left in a function, the callee's call_count and the nodes in its blocks. Callees are
// non-entry functions unless asked otherwise, which matters because the pass leaves the calls
// inside such functions alone.
class LirInline : public lir_test::PassTest {
  protected:
    // A function returning i32 with one i32 parameter (none when params is
    // 0); the caller gives it its body.
    lir_function *callee(const char *name, uint32_t is_entry = 0, uint32_t params = 1)
    {
        lir_function *f = lir_module_add_function(&context, 1, &kI32, name, is_entry, params, &kI32);
        EXPECT_NE(f, nullptr);
        // The first block is the entry.
        EXPECT_EQ(block(f), f->cfg->entry);
        return f;
    }

    // Fills parameter slot 0. A test that never asks for the parameter leaves param_nodes[0] null,
    // which is the case UnreadParameterInlines needs.
    lir_node *param(lir_function *f)
    {
        lir_node *p = lir_node_new_parameter(&context, f->cfg->entry, kI32, 0);
        EXPECT_NE(p, nullptr);
        return p;
    }

    // The first result of a call of f with the arguments, in block b.
    lir_node *call(lir_block *b, lir_function *f, std::vector<lir_node *> args, uint8_t mark = 0)
    {
        lir_node *k = lir_build_call(&context, b, f, static_cast<uint32_t>(args.size()), args.data());
        EXPECT_NE(k, nullptr);
        k->payload.call.flag = mark;
        // The call node and its value are separate: operand 0 of the result node is the call.
        // Later checks walk from the result to the call, or to whatever replaced it, through that
        // operand.
        lir_node *r = lir_node_new_call_result(&context, b, kI32, k, 0);
        EXPECT_NE(r, nullptr);
        return r;
    }

    // f(x) = x * factor in a branch on x < 10, x + factor otherwise.
    lir_function *branching(const char *name, uint64_t factor)
    {
        lir_function *f = callee(name);
        lir_block *e = f->cfg->entry;
        lir_block *t = block(f), *o = block(f), *j = block(f);
        lir_node *x = param(f);
        // Both constants and the parameter sit in the entry block because it dominates both arms,
        // so t and o can share them.
        lir_node *c = constant(e, factor);
        lir_node *ten = constant(e, 10);
        lir_node *less =
            lir_node_new_binary_imm(&context, e, CMPBE_OP_ICMP, lir_type_make(LIR_TYPE_KIND_BOOL, 2, 1), 5, x, ten);
        terminate(e, less, t, o);
        lir_node *m = lir_node_new_binary(&context, t, CMPBE_OP_MUL, kI32, x, c);
        terminate(t, nullptr, j);
        lir_node *a = lir_node_new_binary(&context, o, CMPBE_OP_ADD, kI32, x, c);
        terminate(o, nullptr, j);
        // With factor 3 the phi gives 2 * 3 = 6 through t for x = 2, and 20 + 3 = 23 through o for
        // x = 20.
        returns(j, phi_of(j, kI32, {{m, t}, {a, o}}));
        return f;
    }

    // The value main returns, run in the evaluator.
    int64_t eval_main()
    {
        lir_node *results[1] = {};
        // Starts true so that an evaluation which never reports completion fails the check below.
        bool incomplete = true;
        EXPECT_TRUE(
            lir_eval_function(&context, &pool, fn, 1, results, 10000, &incomplete, nullptr, nullptr, nullptr, nullptr));
        EXPECT_FALSE(incomplete);
        return results[0] != nullptr ? lir_const_get_lane_int(results[0], 0) : -1;
    }

    size_t calls_in(const lir_function *f) const { return nodes_of(f, CMPBE_OP_CALL).size(); }
};

TEST_F(LirInline, CalleeCalledTwiceIsCopiedTwiceThenEmptied)
{
    lir_function *f = branching("f", 3);
    lir_block *b = entry;
    // C++ leaves open which of the two calls is built first. The sum is the same either way, so
    // the test does not depend on it.
    lir_node *sum = lir_node_new_binary(&context, b, CMPBE_OP_ADD, kI32, call(b, f, {constant(b, 2)}),
                                        call(b, f, {constant(b, 20)}));
    returns(b, sum);
    ASSERT_EQ(f->call_count, 2u);
    // Eleven blocks are expected afterwards: 2 * 4 copied ones plus three pieces of the caller's
    // block, before, between and after the calls.
    ASSERT_TRUE(run("inline_functions"));
    EXPECT_EQ(calls_in(fn), 0u);
    EXPECT_EQ(nodes_of(fn, CMPBE_OP_PARAMETER).size(), 0u);
    // The callee stays in the module with its blocks, which the loop below walks; only the nodes
    // inside them go.
    EXPECT_EQ(f->call_count, 0u);
    for (cmpbep_graph_node *g = f->cfg->graph->first_node; g != nullptr; g = g->next)
        EXPECT_EQ(reinterpret_cast<lir_block *>(g)->first_node, nullptr) << "the callee's nodes are destroyed";
    // Two copies of the four blocks; the caller's block, cut after each call.
    EXPECT_EQ(fn->cfg->block_count, 11u);
    EXPECT_EQ(eval_main(), 2 * 3 + (20 + 3));
    EXPECT_TRUE(fn->dominators_valid);
}

TEST_F(LirInline, NoInlineFlagAndMarkKeepTheCall)
{
    struct Case {
        const char *what;
        bool function_flag;
        uint8_t mark;
    } cases[] = {{"callee flag", true, 0}, {"call mark", false, 1}};
    // Each case sets just one of the two switches, which shows that either is enough to keep the
    // call.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        switch_to(c.what);
        lir_function *f = branching("g", 2);
        f->read_from_text = c.function_flag ? 1 : 0;
        returns(entry, call(entry, f, {constant(entry, 1)}, c.mark));
        ASSERT_TRUE(run("inline_functions"));
        EXPECT_EQ(calls_in(fn), 1u);
        EXPECT_EQ(f->call_count, 1u);
        // A call that stays still needs its callee's body, so the nodes must survive here.
        EXPECT_NE(f->cfg->entry->first_node, nullptr);
    }
}

TEST_F(LirInline, NestedCallIsInlinedOnTheNextRound)
{
    lir_function *h = branching("h", 5);
    lir_function *g = callee("g");
    lir_block *gb = g->cfg->entry;
    lir_node *x = param(g);
    // The argument is x + 1, so main's 4 reaches h as 5, which is below 10 and takes the
    // multiplying arm.
    lir_node *inner = call(gb, h, {lir_node_new_binary(&context, gb, CMPBE_OP_ADD, kI32, x, constant(gb, 1))});
    returns(gb, lir_node_new_binary(&context, gb, CMPBE_OP_MUL, kI32, inner, constant(gb, 2)));
    returns(entry, call(entry, g, {constant(entry, 4)}));
    ASSERT_TRUE(run("inline_functions"));
    EXPECT_EQ(calls_in(fn), 0u);
    EXPECT_EQ(g->call_count, 0u);
    // Zero means that both g's own call of h and the one copied into main are gone.
    EXPECT_EQ(h->call_count, 0u);
    // g(4) = h(5) * 2 = 25 * 2.
    EXPECT_EQ(eval_main(), 50);
}

TEST_F(LirInline, UnreadParameterInlines)
{
    lir_function *f = callee("f");
    lir_block *fb = f->cfg->entry;
    // No parameter node: the slot stays empty.
    returns(fb, constant(fb, 42));
    ASSERT_EQ(f->param_nodes[0], nullptr);
    // The argument is an add because the callee has none: an add found after the pass could only
    // be this one.
    lir_node *arg = lir_node_new_binary(&context, entry, CMPBE_OP_ADD, kI32, constant(entry, 1), constant(entry, 2));
    returns(entry, call(entry, f, {arg}));
    ASSERT_TRUE(run("inline_functions"));
    EXPECT_EQ(calls_in(fn), 0u);
    EXPECT_EQ(nodes_of(fn, CMPBE_OP_ADD).size(), 0u) << "the argument has no use left";
    EXPECT_EQ(eval_main(), 42);
}

TEST_F(LirInline, NonEntryFunctionKeepsItsCalls)
{
    lir_function *h = branching("h", 5);
    lir_function *g = callee("g");
    lir_block *gb = g->cfg->entry;
    returns(gb, call(gb, h, {param(g)}));
    // main keeps its call of g, so g keeps its body and its own call.
    returns(entry, call(entry, g, {constant(entry, 4)}, 1));
    // Only main's call carries the mark. The call in g is unmarked, so it stays because g is not
    // an entry function.
    ASSERT_TRUE(run("inline_functions"));
    EXPECT_EQ(calls_in(fn), 1u);
    EXPECT_EQ(calls_in(g), 1u);
    EXPECT_EQ(h->call_count, 1u);
}

TEST_F(LirInline, CalleeWithoutReturnValuesLeavesTheResultUses)
{
    lir_function *f = callee("f", 0, 0);
    lir_block *fb = f->cfg->entry;
    // The null terminator value makes this an exit that returns nothing, although the caller asks
    // for result 0.
    ASSERT_EQ(lir_block_set_terminator(&context, fb, CMPBE_TERM_KIND_EXIT, nullptr, nullptr, nullptr), f);
    lir_node *r = call(entry, f, {});
    returns(entry, r);
    ASSERT_TRUE(run("inline_functions"));
    EXPECT_EQ(calls_in(fn), 0u);
    lir_node *rv = lir_block_get_terminator_value(fn->cfg->exit);
    ASSERT_NE(rv, nullptr);
    lir_node *kept = lir_node_get_operand(rv, 0);
    ASSERT_NE(kept, nullptr);
    // The result node is kept and its operand 0 moves from the call to an undef, so what reads the
    // result still has a node to read.
    EXPECT_EQ(kept->opcode, CMPBE_OP_CALL_RESULT);
    ASSERT_NE(lir_node_get_operand(kept, 0), nullptr);
    EXPECT_EQ(lir_node_get_operand(kept, 0)->opcode, CMPBE_OP_UNDEF);
}

TEST_F(LirInline, CallCycleFailsCleanly)
{
    struct Case {
        const char *what;
        uint32_t search;
    } cases[] = {{"found by the recursion search", 1}, {"recursion search switched off", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        switch_to(c.what);
        // With the search off, the inlining itself has to give up: a copy of f brings in a call of
        // g, and a copy of g brings in a call of f.
        target.entry_point = c.search;
        lir_function *f = callee("f");
        lir_function *g = callee("g");
        returns(f->cfg->entry, call(f->cfg->entry, g, {param(f)}));
        returns(g->cfg->entry, call(g->cfg->entry, f, {param(g)}));
        returns(entry, call(entry, f, {constant(entry, 1)}));
        EXPECT_FALSE(run("inline_functions"));
        // The target outlives the case, so the setting is put back before anything else runs.
        target.entry_point = 1;
        // Later cases need a module without the cycle.
        lir_node *k = lir_node_get_operand(lir_node_get_operand(lir_block_get_terminator_value(f->cfg->exit), 0), 0);
        ASSERT_EQ(k->opcode, CMPBE_OP_CALL);
        // Marked calls are not inlined, so marking the call in f and the one in g breaks the ring
        // that the old pair would leave in the module.
        k->payload.call.flag = 1;
        k = lir_node_get_operand(lir_node_get_operand(lir_block_get_terminator_value(g->cfg->exit), 0), 0);
        k->payload.call.flag = 1;
    }
}

} // namespace
