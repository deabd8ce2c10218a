// The block-merging passes and cse_nodes against the evaluator: a corpus
// of generated functions (chains, branches with and without an else side,
// branches to a join that the branching block also reaches, counted loops,
// repeated computations) returns the same value before and after the three
// passes run in their list order.

#include <random>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

// Random integer functions are generated, evaluated, run through the passes and evaluated again.
// The generator is reseeded for each function, so the traced seed is enough to rebuild a failing
// one. build_program starts a list of usable values, region grows control flow recursively from
// it, and the tail of that list is mixed into the returned value. The list holds only values that
// dominate the block being filled, which keeps the generated code well formed. Counters then check
// that the passes really shrank many of the functions.
const lir_type kBool = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);

class LirMergeEval : public lir_test::PassTest {
  protected:
    // n must be at least 1: for 0 the upper bound wraps to 0xffffffff. The standard fixes the
    // sequence of mt19937 but not the mapping of uniform_int_distribution, so another standard
    // library may build other functions from the same seeds.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }

    lir_node *any(const std::vector<lir_node *> &env) { return env[pick(static_cast<uint32_t>(env.size()))]; }

    // One arithmetic node in b over values of env, now and then the very
    // computation of an earlier node of b again.
    lir_node *arith(lir_block *b, std::vector<lir_node *> &env)
    {
        static const uint32_t ops[] = {CMPBE_OP_ADD, CMPBE_OP_SUB, CMPBE_OP_MUL};
        lir_node *n;
        if (!made.empty() && made.back()->block == b && pick(3) == 0) {
            // Reaches back over at most the last three nodes. One of those may sit in another
            // block; then made.back() is taken, which the condition above has shown to be in b.
            // Staying in b keeps the repeated computation's operands available.
            lir_node *old = made[made.size() - 1 - pick(static_cast<uint32_t>(made.size() > 3 ? 3 : made.size()))];
            if (old->block != b)
                old = made.back();
            n = lir_node_new_binary(&context, b, old->opcode, kI32, lir_node_get_operand(old, 0),
                                    lir_node_get_operand(old, 1));
        } else {
            // About one second operand in four is a fresh constant from 0 to 6.
            lir_node *x = pick(4) == 0 ? constant(b, pick(7)) : any(env);
            n = lir_node_new_binary(&context, b, ops[pick(3)], kI32, any(env), x);
        }
        made.push_back(n);
        env.push_back(n);
        return n;
    }

    void straight(lir_block *b, std::vector<lir_node *> &env, uint32_t count)
    {
        for (uint32_t i = 0; i < count; i++)
            arith(b, env);
    }

    // Code from b on; returns the open block where it ends. env grows by
    // the values that dominate that block.
    lir_block *region(lir_block *b, std::vector<lir_node *> &env, uint32_t depth)
    {
        const uint32_t parts = 1 + pick(3);
        for (uint32_t part = 0; part < parts; part++) {
            // At depth 0 only straight code is possible, which ends the recursion. Above that, a
            // quarter of the parts are straight code, half are branches and a quarter are loops.
            switch (depth == 0 ? 0 : pick(4)) {
            case 0: {
                straight(b, env, pick(3));
                // Half the time the code goes on in a new block reached by a plain jump, which
                // gives the sequence pass a chain to merge.
                if (pick(2) == 0) {
                    lir_block *next = block();
                    terminate(b, nullptr, next);
                    b = next;
                }
                break;
            }
            case 1:
            case 2: {
                lir_node *cond =
                    lir_node_new_binary_imm(&context, b, CMPBE_OP_ICMP, kBool, pick(6), any(env), any(env));
                lir_block *t = block();
                lir_block *j = block();
                const bool with_else = pick(3) != 0;
                lir_block *e = with_else ? block() : nullptr;
                // Without an else side the false edge goes straight to j, so b itself is one of
                // the join's predecessors.
                terminate(b, cond, t, with_else ? e : j);
                // The arm works on a copy, since its values do not dominate the join. Only the phi
                // made below enters env.
                std::vector<lir_node *> t_env = env;
                // The arm may end in another block than t, and the phi has to name the block that
                // really jumps to j.
                lir_block *t_end = region(t, t_env, depth - 1);
                lir_node *vt = any(t_env);
                terminate(t_end, nullptr, j);
                lir_node *ve = any(env);
                lir_block *e_end = b;
                if (with_else) {
                    std::vector<lir_node *> e_env = env;
                    e_end = region(e, e_env, depth - 1);
                    ve = any(e_env);
                    terminate(e_end, nullptr, j);
                }
                env.push_back(phi_of(j, kI32, {{vt, t_end}, {ve, e_end}}));
                b = j;
                break;
            }
            default: {
                // for (i = 0; i < n; i++) acc = acc op body
                lir_block *h = block();
                lir_block *body = block();
                lir_block *out = block();
                lir_node *zero = constant(b, 0);
                lir_node *start = any(env);
                terminate(b, nullptr, h);
                // Both phis start without incoming values, because the ones for the back edge
                // exist only after the body is built.
                lir_node *i = lir_node_new_phi(&context, h, kI32);
                lir_node *acc = lir_node_new_phi(&context, h, kI32);
                // The bound is 0 to 4, so the loop ends: with 3 the body runs for i = 0, 1 and 2,
                // and with 0 it is skipped.
                lir_node *cond =
                    lir_node_new_binary_imm(&context, h, CMPBE_OP_ICMP, kBool, LIR_CMP_SLT, i, constant(h, pick(5)));
                terminate(h, cond, body, out);
                std::vector<lir_node *> body_env = env;
                body_env.push_back(i);
                body_env.push_back(acc);
                lir_block *body_end = region(body, body_env, depth - 1);
                lir_node *next_i =
                    lir_node_new_binary(&context, body_end, CMPBE_OP_ADD, kI32, i, constant(body_end, 1));
                lir_node *next_acc = lir_node_new_binary(&context, body_end, CMPBE_OP_ADD, kI32, acc, any(body_env));
                terminate(body_end, nullptr, h);
                // Both edges into h exist by now, one from b and one from the block where the body
                // ended.
                EXPECT_NE(lir_phi_add_incoming(&context, h, i, zero, b), nullptr);
                EXPECT_NE(lir_phi_add_incoming(&context, h, i, next_i, body_end), nullptr);
                EXPECT_NE(lir_phi_add_incoming(&context, h, acc, start, b), nullptr);
                EXPECT_NE(lir_phi_add_incoming(&context, h, acc, next_acc, body_end), nullptr);
                // The phis sit in h, which dominates out, so later code may use them; values made
                // in the body may not be used there.
                env.push_back(i);
                env.push_back(acc);
                b = out;
                break;
            }
            }
        }
        return b;
    }

    // A value mixing the last values that reach the exit.
    void build_program()
    {
        // These nodes belong to the previous seed's function, and arith would look at them first.
        made.clear();
        std::vector<lir_node *> env = {constant(entry, 3), constant(entry, 5)};
        straight(entry, env, 2);
        lir_block *exit = region(entry, env, 3);
        lir_node *sum = env.back();
        // Folds in up to five values before the last one. With 10 values, sum starts as env[9] and
        // takes in env[4] to env[8], adding at even k and multiplying at odd k.
        for (size_t k = env.size() > 6 ? env.size() - 6 : 0; k + 1 < env.size(); k++)
            sum = lir_node_new_binary(&context, exit, k % 2 ? CMPBE_OP_MUL : CMPBE_OP_ADD, kI32, sum, env[k]);
        returns(exit, sum);
    }

    // The value the function returns, or false when the run did not end.
    bool evaluate(uint32_t *value)
    {
        cmpbep_pool run_pool;
        EXPECT_EQ(cmpbep_pool_init(&run_pool, 0, &allocator), 1);
        lir_node *out = nullptr;
        bool incomplete = true;
        bool ok = lir_eval_function(&context, &run_pool, fn, 1, &out, 1000000, &incomplete, nullptr, nullptr, nullptr,
                                    nullptr);
        // The result is read before the pool of this run is destroyed, and *value is written only
        // when the run finished.
        ok = ok && !incomplete && out != nullptr;
        if (ok)
            *value = static_cast<uint32_t>(lir_const_get_lane_bits(out, 0));
        cmpbep_pool_destroy(&run_pool);
        return ok;
    }

    std::mt19937 rng;
    // Results of arith in creation order, across all blocks of the function; phis, constants and
    // loop steps are not in it.
    std::vector<lir_node *> made;
};

TEST_F(LirMergeEval, GeneratedFunctionsReturnTheSameValues)
{
    uint32_t evaluated = 0, fewer_blocks = 0, joined = 0, fewer_nodes = 0;
    for (uint32_t seed = 1; seed <= 300; seed++) {
        SCOPED_TRACE(seed);
        rng.seed(seed);
        // Only the new function runs through the passes.
        module->functions = nullptr;
        switch_to("f");
        build_program();
        uint32_t before = 0;
        ASSERT_TRUE(evaluate(&before));
        const uint32_t blocks = fn->cfg->block_count;
        ASSERT_TRUE(run("optimize_basic_block_sequences"));
        const uint32_t sequenced = fn->cfg->block_count;
        ASSERT_TRUE(run("optimize_basic_block_joins"));
        // Compared with the count after the sequence pass, so only blocks removed by the join pass
        // count here.
        joined += fn->cfg->block_count < sequenced;
        // Nodes are counted just before cse_nodes, so what the block passes removed is not
        // credited to it.
        uint32_t count_before_cse = 0;
        for (cmpbep_graph_node *g = fn->cfg->graph->first_node; g != nullptr; g = g->next)
            count_before_cse += reinterpret_cast<lir_block *>(g)->node_count;
        ASSERT_TRUE(run("cse_nodes"));
        uint32_t count_after = 0;
        for (cmpbep_graph_node *g = fn->cfg->graph->first_node; g != nullptr; g = g->next)
            count_after += reinterpret_cast<lir_block *>(g)->node_count;
        uint32_t after = 0;
        ASSERT_TRUE(evaluate(&after));
        EXPECT_EQ(after, before);
        evaluated++;
        fewer_blocks += fn->cfg->block_count < blocks;
        fewer_nodes += count_after < count_before_cse;
    }
    // The corpus exercises the passes, not only the evaluator.
    EXPECT_EQ(evaluated, 300u);
    // Lower bounds out of 300 functions; passes that leave the code alone would still return equal
    // values but fail here.
    EXPECT_GT(fewer_blocks, 250u);
    EXPECT_GT(joined, 200u);
    EXPECT_GT(fewer_nodes, 100u);
}

} // namespace
