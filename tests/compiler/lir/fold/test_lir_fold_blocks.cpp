// The constant_fold_blocks pass: branches on constants losing the edge they
// never take (forward edges only), unreachable blocks deleted with their
// phi operands and the exit kept, phis of one value or of undefs replaced,
// values folded where they are made and seen by every user, values that
// only feed side effects left, one-block functions left alone, and an
// operand chain far deeper than the machine stack would allow.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/fold/vexa_lir_fold.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

using lir_test::check_invariants;
using lir_test::succs;

const lir_type kInt = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
const lir_type kBool = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_32, 1);
const char kMain[] = "main";

class LirFoldBlocks : public lir_test::ModuleTest {
  protected:
    lir_node *constant(lir_block *b, uint32_t value, lir_type type = kInt)
    {
        lir_node *n = lir_build_const_from_bytes(&context, b, type, &value);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // a + b of two new constants: folds to their sum.
    lir_node *sum(lir_block *b, uint32_t x, uint32_t y, lir_type type = kInt)
    {
        lir_node *n = node(b, CMPBE_OP_ADD, type);
        use(n, 0, constant(b, x, type));
        use(n, 1, constant(b, y, type));
        return n;
    }

    void terminate(lir_block *b, uint32_t kind, lir_node *value, lir_block *t1, lir_block *t2 = nullptr)
    {
        ASSERT_EQ(lir_block_set_terminator(&context, b, kind, value, t1, t2), fn);
    }

    lir_node *returns(lir_block *b, lir_node *value)
    {
        lir_node *r = node(b, CMPBE_OP_RETURN_VALUES, 0);
        use(r, 0, value);
        EXPECT_EQ(lir_block_set_terminator(&context, b, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), fn);
        return r;
    }

    void SetUp() override
    {
        lir_test::ModuleTest::SetUp();
        // The runner works on the module's functions.
        fn = add(kMain);
        ASSERT_NE(fn, nullptr);
        entry = block();
    }

    lir_function *add(const char *name)
    {
        lir_function *f = lir_module_add_function(&context, 1, &kInt, name, 1, 0, nullptr);
        EXPECT_NE(f, nullptr);
        return f;
    }

    // The pass as the early list names it.
    static const lir_pass *fold_pass()
    {
        for (const lir_gles_pass_entry *e = lir_get_gles_early_passes(); e->pass != nullptr; e++)
            if (strcmp(e->pass->name, "constant_fold_blocks") == 0)
                return e->pass;
        return nullptr;
    }

    lir_pass_state state_for_run()
    {
        lir_pass_state state{};
        state.context = &context;
        state.module = module;
        state.pass_number = 1;
        return state;
    }

    // The pass through the runner on every function of the module, with
    // the post-order numbering the pass before it would have left.
    bool run()
    {
        for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
            EXPECT_TRUE(lir_function_compute_dominators(&pool, e->function));
        const lir_pass *pass = fold_pass();
        EXPECT_NE(pass, nullptr);
        if (pass == nullptr)
            return false;
        lir_pass_state state = state_for_run();
        bool ok = lir_run_pass(&state, pass);
        check_invariants(fn);
        return ok;
    }

    bool in_function(const lir_block *b) const
    {
        for (cmpbep_graph_node *g = fn->cfg->graph->first_node; g != nullptr; g = g->next)
            if (reinterpret_cast<lir_block *>(g) == b)
                return true;
        return false;
    }

    static uint64_t lane0(const lir_node *n)
    {
        EXPECT_EQ(n->opcode, CMPBE_OP_CONSTANT);
        return n->opcode == CMPBE_OP_CONSTANT ? lir_const_get_lane_bits(n, 0) : ~0ull;
    }
};

TEST_F(LirFoldBlocks, AFalseConditionDropsTheThenBlockAndItsPhiOperand)
{
    // entry: branch (0 + 0) ? then : join; then -> join; join returns
    // phi(7 from entry, 9 from then).
    lir_block *then_b = block(), *join = block();
    terminate(entry, CMPBE_TERM_KIND_JUMP, sum(entry, 0, 0, kBool), then_b, join);
    lir_node *from_then = sum(then_b, 4, 5);
    terminate(then_b, CMPBE_TERM_KIND_JUMP, nullptr, join);
    lir_node *p = phi(join);
    ASSERT_NE(lir_phi_add_incoming(&context, join, p, sum(entry, 3, 4), entry), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, join, p, from_then, then_b), nullptr);
    lir_node *r = returns(join, p);

    ASSERT_TRUE(run());
    EXPECT_FALSE(in_function(then_b)) << "the then-block is deleted";
    EXPECT_EQ(succs(entry), (std::vector<std::pair<lir_block *, uint32_t>>{{join, 0}}));
    EXPECT_EQ(lir_block_get_terminator_value(entry), nullptr) << "entry jumps unconditionally";
    EXPECT_EQ(join->phis, nullptr);
    EXPECT_EQ(lane0(lir_node_get_operand(r, 0)), 7u) << "the phi left with one value is replaced by it";
}

TEST_F(LirFoldBlocks, ATrueConditionKeepsTheThenBlock)
{
    lir_block *then_b = block(), *join = block();
    terminate(entry, CMPBE_TERM_KIND_JUMP, sum(entry, 0, 1, kBool), then_b, join);
    terminate(then_b, CMPBE_TERM_KIND_JUMP, nullptr, join);
    lir_node *p = phi(join);
    ASSERT_NE(lir_phi_add_incoming(&context, join, p, sum(entry, 3, 4), entry), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, join, p, sum(then_b, 4, 5), then_b), nullptr);
    lir_node *r = returns(join, p);

    ASSERT_TRUE(run());
    EXPECT_TRUE(in_function(then_b));
    EXPECT_EQ(succs(entry), (std::vector<std::pair<lir_block *, uint32_t>>{{then_b, 0}}));
    EXPECT_EQ(lane0(lir_node_get_operand(r, 0)), 9u);
}

TEST_F(LirFoldBlocks, LoopConditionsDropOnlyForwardEdges)
{
    for (bool at_head : {false, true}) {
        SCOPED_TRACE(at_head ? "condition at the head" : "condition at the body end");
        fn = add(at_head ? "head" : "body");
        ASSERT_NE(fn, nullptr);
        entry = block();
        lir_block *head = block(), *body = block(), *exit = block();
        terminate(entry, CMPBE_TERM_KIND_JUMP, nullptr, head);
        lir_node *exit_phi = phi(exit);
        if (at_head) {
            // head: true ? body : exit; body -> head.
            terminate(head, CMPBE_TERM_KIND_JUMP, sum(head, 1, 0, kBool), body, exit);
            terminate(body, CMPBE_TERM_KIND_JUMP, nullptr, head);
            ASSERT_NE(lir_phi_add_incoming(&context, exit, exit_phi, sum(head, 1, 1), head), nullptr);
        } else {
            // head -> body; body: true ? head : exit.
            terminate(head, CMPBE_TERM_KIND_JUMP, nullptr, body);
            terminate(body, CMPBE_TERM_KIND_JUMP, sum(body, 1, 0, kBool), head, exit);
            ASSERT_NE(lir_phi_add_incoming(&context, exit, exit_phi, sum(body, 1, 1), body), nullptr);
        }
        lir_node *r = returns(exit, exit_phi);

        ASSERT_TRUE(run());
        EXPECT_TRUE(in_function(head) && in_function(body) && in_function(exit));
        if (at_head) {
            // The followed edge leads forward into the body: the exit edge
            // goes, and the exit, now unreachable, keeps its nodes with its
            // phi made an undef.
            EXPECT_EQ(succs(head), (std::vector<std::pair<lir_block *, uint32_t>>{{body, 0}}));
            EXPECT_EQ(exit_phi->opcode, CMPBE_OP_UNDEF);
            EXPECT_EQ(exit->phis, nullptr);
            EXPECT_EQ(r->opcode, CMPBE_OP_RETURN_VALUES);
            EXPECT_EQ(lir_node_get_operand(r, 0), exit_phi);
        } else {
            // The followed edge is the back edge: both stay, the condition
            // is folded.
            EXPECT_EQ(succs(body).size(), 2u);
            EXPECT_EQ(lane0(lir_block_get_terminator_value(body)), 1u);
            EXPECT_EQ(lane0(lir_node_get_operand(r, 0)), 2u);
        }
    }
}

TEST_F(LirFoldBlocks, BranchKindsOneAndTwoFoldButKeepTheirEdges)
{
    for (uint32_t kind : {CMPBE_TERM_KIND_BRD, CMPBE_TERM_KIND_BRND}) {
        SCOPED_TRACE(kind);
        fn = add(kind == CMPBE_TERM_KIND_BRD ? "brd" : "brnd");
        ASSERT_NE(fn, nullptr);
        entry = block();
        lir_block *a = block(), *exit = block();
        terminate(entry, kind, sum(entry, 0, 0, kBool), a, exit);
        terminate(a, CMPBE_TERM_KIND_JUMP, nullptr, exit);
        returns(exit, constant(exit, 1));
        ASSERT_TRUE(run());
        EXPECT_EQ(succs(entry).size(), 2u);
        EXPECT_TRUE(in_function(a));
        EXPECT_EQ(lane0(lir_block_get_terminator_value(entry)), 0u);
    }
}

TEST_F(LirFoldBlocks, PhisOfUndefsBecomeAnUndefAndMixesStay)
{
    // An undef condition decides nothing; join's phis: (undef, undef) of
    // two different undefs, and (undef, 3).
    lir_block *then_b = block(), *join = block();
    terminate(entry, CMPBE_TERM_KIND_JUMP, node(entry, CMPBE_OP_UNDEF, kBool), then_b, join);
    terminate(then_b, CMPBE_TERM_KIND_JUMP, nullptr, join);
    lir_node *undefs = phi(join), *mixed = phi(join);
    ASSERT_NE(lir_phi_add_incoming(&context, join, undefs, node(entry, CMPBE_OP_UNDEF, kInt), entry), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, join, undefs, node(then_b, CMPBE_OP_UNDEF, kInt), then_b), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, join, mixed, node(entry, CMPBE_OP_UNDEF, kInt), entry), nullptr);
    ASSERT_NE(lir_phi_add_incoming(&context, join, mixed, constant(then_b, 3), then_b), nullptr);
    lir_node *r = node(join, CMPBE_OP_RETURN_VALUES, 0);
    use(r, 0, undefs);
    use(r, 1, mixed);
    terminate(join, CMPBE_TERM_KIND_EXIT, r, nullptr);
    const lir_type phi_type = undefs->type;

    ASSERT_TRUE(run());
    EXPECT_EQ(succs(entry).size(), 2u);
    lir_node *first = lir_node_get_operand(r, 0);
    EXPECT_EQ(first->opcode, CMPBE_OP_UNDEF);
    EXPECT_EQ(first->block, join) << "a new undef in the phi's block";
    EXPECT_EQ(first->type, phi_type);
    EXPECT_EQ(lir_node_get_operand(r, 1), mixed);
    EXPECT_EQ(mixed->opcode, CMPBE_OP_PHI);
}

TEST_F(LirFoldBlocks, ValuesFoldWhereTheyAreMadeAndOnlyForControlFlowPhisAndReturns)
{
    // entry makes c = 2 + 3 (used by the branch in b and by the return) and
    // s = 4 + 5 used only by a store; b branches on c == 0 (never).
    lir_block *b = block(), *dead = block(), *exit = block();
    lir_node *c = sum(entry, 2, 3);
    lir_node *s = sum(entry, 4, 5);
    lir_node *store = node(entry, CMPBE_OP_STORE, 0);
    use(store, 0, node(entry, CMPBE_OP_UNDEF, kInt));
    use(store, 1, s);
    lir_node_pin_to_block_end(store, entry);
    terminate(entry, CMPBE_TERM_KIND_JUMP, nullptr, b);
    lir_node *test = node(b, CMPBE_OP_ICMP_ALL, kBool);
    use(test, 0, c);
    use(test, 1, constant(b, 0));
    test->payload.imm.value = 0;
    terminate(b, CMPBE_TERM_KIND_JUMP, test, dead, exit);
    terminate(dead, CMPBE_TERM_KIND_JUMP, nullptr, exit);
    lir_node *r = returns(exit, c);

    ASSERT_TRUE(run());
    EXPECT_EQ(lane0(lir_node_get_operand(r, 0)), 5u) << "the return sees the folded value";
    EXPECT_EQ(lir_node_get_operand(r, 0)->block, entry) << "folded where it is made";
    EXPECT_EQ(s->opcode, CMPBE_OP_ADD) << "a value only stored is not folded";
    EXPECT_EQ(lir_node_get_operand(store, 1), s);
    EXPECT_FALSE(in_function(dead));
    EXPECT_EQ(succs(b), (std::vector<std::pair<lir_block *, uint32_t>>{{exit, 0}}));
}

TEST_F(LirFoldBlocks, AOneBlockFunctionIsLeftAlone)
{
    // The test is the CFG's block count: a second block, even one nothing
    // reaches, makes the pass fold the entry's return value.
    for (bool stray : {false, true}) {
        SCOPED_TRACE(stray ? "with a block nothing reaches" : "one block");
        fn = add(stray ? "stray" : "one");
        ASSERT_NE(fn, nullptr);
        entry = block();
        lir_block *other = stray ? block() : nullptr;
        lir_node *value = sum(entry, 1, 2);
        lir_node *r = returns(entry, value);
        ASSERT_TRUE(run());
        if (stray) {
            EXPECT_EQ(lane0(lir_node_get_operand(r, 0)), 3u);
            EXPECT_TRUE(in_function(other)) << "only blocks of the walk are deleted";
        } else {
            EXPECT_EQ(lir_node_get_operand(r, 0), value);
            EXPECT_EQ(value->opcode, CMPBE_OP_ADD);
        }
    }
}

TEST_F(LirFoldBlocks, ADeepOperandChainFoldsWithoutTheMachineStack)
{
    // 100 000 additions in a row, each adding 1 to the one before.
    const uint32_t depth = 100000;
    lir_node *one = constant(entry, 1);
    lir_node *chain = constant(entry, 0);
    for (uint32_t i = 0; i < depth; i++) {
        lir_node *n = node(entry, CMPBE_OP_ADD, kInt);
        use(n, 0, chain);
        use(n, 1, one);
        chain = n;
    }
    lir_block *exit = block();
    terminate(entry, CMPBE_TERM_KIND_JUMP, nullptr, exit);
    lir_node *r = returns(exit, chain);
    ASSERT_TRUE(run());
    EXPECT_EQ(lane0(lir_node_get_operand(r, 0)), depth);
}

TEST_F(LirFoldBlocks, APredecessorOutsideTheWalkJumpsToItsRemainingSuccessor)
{
    // entry: (0 + 0) ? x : exit; x -> exit; p, reached from nowhere,
    // branches on an undef to exit (taken) or x (not taken).
    lir_block *x = block(), *exit = block(), *p = block();
    terminate(entry, CMPBE_TERM_KIND_JUMP, sum(entry, 0, 0, kBool), x, exit);
    terminate(x, CMPBE_TERM_KIND_JUMP, nullptr, exit);
    terminate(p, CMPBE_TERM_KIND_JUMP, node(p, CMPBE_OP_UNDEF, kBool), exit, x);
    returns(exit, constant(exit, 1));
    ASSERT_TRUE(run());
    EXPECT_FALSE(in_function(x));
    EXPECT_TRUE(in_function(p));
    EXPECT_EQ(lir_block_get_terminator_value(p), nullptr);
    EXPECT_EQ(succs(p), (std::vector<std::pair<lir_block *, uint32_t>>{{exit, 0}}));
}

TEST_F(LirFoldBlocks, APhiOfOneOperandStandsForItAndBecomesAnUndef)
{
    lir_block *join = block();
    terminate(entry, CMPBE_TERM_KIND_JUMP, nullptr, join);
    lir_node *x = sum(entry, 2, 3);
    lir_node *p = phi(join);
    ASSERT_NE(lir_phi_add_incoming(&context, join, p, x, entry), nullptr);
    lir_node *user = node(join, CMPBE_OP_ADD, kInt);
    use(user, 0, p);
    use(user, 1, constant(join, 1));
    returns(join, user);
    uint32_t mark = cmpbep_graph_new_visit_mark(fn->node_graph);
    EXPECT_EQ(lir_fold_value_tree(&context, mark, p), x) << "the phi's operand, itself not folded here";
    EXPECT_EQ(p->opcode, CMPBE_OP_UNDEF);
    EXPECT_EQ(join->phis, nullptr);
    EXPECT_EQ(x->opcode, CMPBE_OP_ADD);
    cmpbep_graph_release_visit_mark(fn->node_graph, mark);
}

TEST_F(LirFoldBlocks, TheEarlyListsRunThePassOnEveryFunctionFromTheirLevel)
{
    // In each function: entry: (0 + 0) ? then : exit; then -> exit; exit
    // returns phi(1 from entry, 2 from then).
    struct Built {
        lir_function *f;
        lir_node *r;
    };
    auto build = [&](lir_function *f) {
        lir_block *e = block(f), *then_b = block(f), *exit = block(f);
        EXPECT_EQ(lir_block_set_terminator(&context, e, CMPBE_TERM_KIND_JUMP, sum(e, 0, 0, kBool), then_b, exit), f);
        EXPECT_EQ(lir_block_set_terminator(&context, then_b, CMPBE_TERM_KIND_JUMP, nullptr, exit, nullptr), f);
        lir_node *p = phi(exit);
        EXPECT_NE(lir_phi_add_incoming(&context, exit, p, constant(e, 1), e), nullptr);
        EXPECT_NE(lir_phi_add_incoming(&context, exit, p, constant(then_b, 2), then_b), nullptr);
        lir_node *r = node(exit, CMPBE_OP_RETURN_VALUES, 0);
        use(r, 0, p);
        EXPECT_EQ(lir_block_set_terminator(&context, exit, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), f);
        return Built{f, r};
    };
    // The GLES list folds from level 1, the SPIR-V list from level 0. At
    // level 1 the block sequences pass then fuses the two blocks left.
    struct Row {
        const char *name;
        lir_gles_pass_list list;
        uint32_t level;
        bool folds;
        uint32_t blocks_after_fold;
    };
    const Row rows[] = {
        {"GLES at level 0", lir_get_gles_early_passes(), 0, false, 3},
        {"GLES at level 1", lir_get_gles_early_passes(), 1, true, 1},
        {"SPIR-V at level 0", lir_spirv_early_pass_list(), 0, true, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh functions per row; those of earlier rows run again.
        std::vector<Built> built = {build(add("f1")), build(add("f2"))};
        for (const Built &b : built)
            ASSERT_TRUE(lir_function_compute_dominators(&pool, b.f));
        options.optimization_level = row.level;
        lir_pass_state state = state_for_run();
        ASSERT_TRUE(lir_run_pass_list(&state, row.list));
        for (const Built &b : built) {
            SCOPED_TRACE(b.f->name);
            EXPECT_TRUE(b.f->dominators_valid);
            check_invariants(b.f);
            if (!row.folds) {
                EXPECT_EQ(b.f->cfg->block_count, 3u);
                EXPECT_EQ(lir_node_get_operand(b.r, 0)->opcode, CMPBE_OP_PHI);
                continue;
            }
            EXPECT_EQ(b.f->cfg->block_count, row.blocks_after_fold) << "the then-block is deleted";
            EXPECT_EQ(lane0(lir_node_get_operand(b.r, 0)), 1u);
            EXPECT_EQ(b.f->unused_head, nullptr) << "the unused nodes are removed";
        }
    }
}

TEST_F(LirFoldBlocks, TheEarlyListsNameThePass)
{
    const lir_pass *pass = fold_pass();
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->run, lir_pass_constant_fold_blocks);
    EXPECT_EQ(pass->per_function, 1u);
    EXPECT_EQ(pass->variant_bits, 0u);
}

TEST_F(LirFoldBlocks, EveryNodeIsFoldedOncePerMark)
{
    // A diamond of operands: d = b + c with b = a + 1, c = a + 2 shares a;
    // folding d folds a once, and a second fold returns the memo.
    lir_node *a = sum(entry, 1, 1);
    lir_node *b = node(entry, CMPBE_OP_ADD, kInt), *c = node(entry, CMPBE_OP_ADD, kInt);
    use(b, 0, a);
    use(b, 1, constant(entry, 1));
    use(c, 0, a);
    use(c, 1, constant(entry, 2));
    lir_node *d = node(entry, CMPBE_OP_ADD, kInt);
    use(d, 0, b);
    use(d, 1, c);
    uint32_t mark = cmpbep_graph_new_visit_mark(fn->node_graph);
    lir_node *folded = lir_fold_value_tree(&context, mark, d);
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(lane0(folded), 7u);
    EXPECT_EQ(lir_fold_value_tree(&context, mark, d), folded);
    EXPECT_EQ(lir_node_get_operand(b, 0), lir_node_get_operand(c, 0)) << "both users see one folded a";
    EXPECT_EQ(lane0(lir_node_get_operand(b, 0)), 2u);
    cmpbep_graph_release_visit_mark(fn->node_graph, mark);
}

} // namespace
