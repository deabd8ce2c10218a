// The conditional_select pass: short-circuit tests merged into one branch
// on their combined condition, diamonds and triangles turned into selects
// under the speculation budget of the stage, the shapes that must stay
// branches, and the guarded operations moved in front of their branch;
// also the pass helpers it builds on.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "compiler/lir/passes/vexa_lir_conditional_select.h"
#include "compiler/lir/passes/vexa_lir_reshape.h"
#include "tests/compiler/lir/lir_pass_test.h"

namespace {

using lir_test::succs;

using Succs = std::vector<std::pair<lir_block *, uint32_t>>;

// The size class is passed as a plain number, and the type helper test below uses the raw values 0
// to 3. A larger class means a wider boolean, which the merging test relies on when it compares
// two classes with `<`.
lir_type bool_of(uint32_t size_class, uint32_t lanes = 1)
{
    return lir_type_make(LIR_TYPE_KIND_BOOL, size_class, lanes);
}

// The common width for branch conditions here. It matches the lane size of a 32-bit scalar, so a
// select on such a value can take the condition as its mask with no conversion.
const lir_type kB32 = bool_of(LIR_SIZE_CLASS_32);

// Fixture that adds small graph builders to the shared pass harness. The builders check what they
// create with EXPECT, which records a failure but goes on, so a null node can still reach the code
// after it.
class LirConditionalSelect : public lir_test::PassTest {
  protected:
    // A read of a fresh variable in the address space: unordered for
    // uniforms, ordered for the others, as the builders make them.
    lir_node *read(lir_block *b, lir_type type, uint32_t space = 9)
    {
        // The symbol itself lives in space 9 or 5, while the pointer type below carries the space
        // that was asked for. A read in space 7 therefore goes through a space 7 pointer to a
        // space 5 symbol. A new symbol per call gives two reads in one block different addresses.
        lir_symbol *s = lir_module_new_symbol(&context, "v", space == 9 ? 9 : 5, 16, 4);
        EXPECT_NE(s, nullptr);
        lir_node *p = lir_node_new_symbol_address(&context, b, lir_type_make_pointer(LIR_SIZE_CLASS_64, space), s);
        EXPECT_NE(p, nullptr);
        lir_node *n = lir_build_load(&context, b, CMPBE_OP_LOAD, type, 4, p);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The address of a fresh variable in the address space.
    lir_node *pointer(lir_block *b, uint32_t space)
    {
        // As in read(), the space that matters is the one in the pointer type; the symbol is put
        // in space 5 whatever the caller asks for.
        lir_symbol *s = lir_module_new_symbol(&context, "m", 5, 16, 4);
        lir_node *p = lir_node_new_symbol_address(&context, b, lir_type_make_pointer(LIR_SIZE_CLASS_64, space), s);
        EXPECT_NE(p, nullptr);
        return p;
    }

    // The result takes the type of x, so this fits arithmetic and bitwise operations but not
    // comparisons, whose result is a boolean. The cost test builds its ICMP directly for that
    // reason.
    lir_node *binary(lir_block *b, uint32_t opcode, lir_node *x, lir_node *y)
    {
        lir_node *n = lir_node_new_binary(&context, b, opcode, x->type, x, y);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // A value computed in b from v that costs `cost` units there (at least
    // 2): additions of v cost 2 each, a leading not 3.
    lir_node *costing(lir_block *b, lir_node *v, uint32_t cost)
    {
        // For cost 7, the not takes 3 and leaves 4, which gives two additions: 3 + 2 + 2. For cost
        // 20 there is no not, just ten additions. A cost of 1 would wrap the unsigned counter at
        // the subtraction, hence the minimum of 2.
        lir_node *x = v;
        if (cost % 2 == 1) {
            x = lir_node_new_unary(&context, b, CMPBE_OP_NOT, v->type, v);
            cost -= 3;
        }
        // Each addition uses the one before it, so the last node reaches the whole chain and
        // weighing that single root counts it all. v adds nothing as long as it was built in
        // another block.
        for (; cost >= 2; cost -= 2)
            x = binary(b, CMPBE_OP_ADD, x, v);
        return x;
    }

    // Builds a guarded operation in its always enabled form: operand 0 is the enabling condition,
    // here constant true, and operands 1 and 2 are the same constant node. Sharing that node lets
    // a test check that moving the operation copies a repeated operand once.
    lir_node *guarded(lir_block *b, uint32_t opcode, uint64_t operand)
    {
        lir_node *value = constant(b, operand);
        lir_node *n = lir_build_ternary(&context, b, opcode, 0, constant(b, ~0ull, kB32), value, value);
        EXPECT_NE(n, nullptr);
        return n;
    }

    // The speculation budget depends on this, so a test sets it before calling run_select().
    // GoogleTest builds a new fixture for each test, so a changed stage does not carry over to the
    // next one.
    uint32_t stage = LIR_SHADER_FRAGMENT;
    // The result tells whether the pass ran without failure, not whether it changed anything: the
    // tests for shapes that stay as they are expect true as well.
    bool run_select()
    {
        target.kind = stage;
        return run("conditional_select");
    }
};

// ---- short-circuit merging ----

TEST_F(LirConditionalSelect, ShortCircuitTestsBecomeOneBranch)
{
    // The two size classes differ in the last two cases, once with the first test narrower and
    // once with the second, so that widening is checked on either operand of the combined
    // condition.
    struct Case {
        bool is_and;
        uint32_t first_class;
        uint32_t second_class;
    };
    const Case cases[] = {
        {true, LIR_SIZE_CLASS_32, LIR_SIZE_CLASS_32},
        {false, LIR_SIZE_CLASS_32, LIR_SIZE_CLASS_32},
        {true, LIR_SIZE_CLASS_16, LIR_SIZE_CLASS_32},
        {false, LIR_SIZE_CLASS_32, LIR_SIZE_CLASS_16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.is_and ? "and" : "or") << " " << c.first_class << "/" << c.second_class);
        switch_to(c.is_and ? "and" : "or");
        // and: P: c1 ? B : O, B: c2 ? J : O. or: P: c1 ? O : B, B: c2 ? O : J.
        lir_block *b = block(), *o = block(), *j = block(), *x = block();
        // Both tests read uniforms. For the second one this is required: the merge evaluates c2 in
        // P even on paths that never entered B, so its read must be one that can be done early.
        lir_node *c1 = read(entry, bool_of(c.first_class));
        lir_node *c2 = read(b, bool_of(c.second_class));
        lir_node *v = binary(b, CMPBE_OP_ADD, read(b, kI32), constant(b, 1));
        if (c.is_and) {
            // The true target comes before the false one here, but succs() lists edges by index,
            // where 0 is the false edge and 1 the true edge. That is why the expected lists below
            // look reversed.
            terminate(entry, c1, b, o);
            terminate(b, c2, j, o);
        } else {
            terminate(entry, c1, o, b);
            terminate(b, c2, o, j);
        }
        // Besides carrying v, this phi keeps the merged branch visible. After the merge, O and J
        // form a diamond into X, and a side block with a phi is not converted, so the checks on
        // the entry's terminator still find a branch.
        lir_node *pj = phi_of(j, kI32, {{v, b}});
        terminate(o, nullptr, x);
        terminate(j, nullptr, x);
        returns(x, phi_of(x, kI32, {{constant(o, 0), o}, {pj, j}}));

        ASSERT_TRUE(run_select());
        EXPECT_FALSE(in_function(b)) << "the second test's block is merged away";
        EXPECT_EQ(succs(entry), c.is_and ? (Succs{{o, 0}, {j, 1}}) : (Succs{{j, 0}, {o, 1}}));
        lir_node *combined = lir_block_get_terminator_value(entry);
        ASSERT_NE(combined, nullptr);
        EXPECT_EQ(combined->opcode, c.is_and ? CMPBE_OP_AND : CMPBE_OP_OR);
        EXPECT_EQ(combined->type, bool_of(LIR_SIZE_CLASS_32));
        lir_node *first = lir_node_get_operand(combined, 0), *second = lir_node_get_operand(combined, 1);
        // The combined condition has the wider of the two classes, and just the narrower operand
        // is wrapped in a widening. With 16 and 32, the first operand becomes BOOL_WIDEN(c1) and
        // the second stays c2 itself.
        if (c.first_class < c.second_class) {
            ASSERT_EQ(first->opcode, CMPBE_OP_BOOL_WIDEN);
            EXPECT_EQ(lir_node_get_operand(first, 0), c1);
        } else {
            EXPECT_EQ(first, c1);
        }
        if (c.second_class < c.first_class) {
            ASSERT_EQ(second->opcode, CMPBE_OP_BOOL_WIDEN);
            EXPECT_EQ(lir_node_get_operand(second, 0), c2);
        } else {
            EXPECT_EQ(second, c2);
        }
        EXPECT_EQ(c2->block, entry);
        EXPECT_EQ(v->block, entry) << "B's value is computed early in P";
        // B is gone, so the phi has to name the edge from the entry instead. v must have moved
        // along with the test, or J would use a value whose block no longer exists.
        ASSERT_NE(j->phis, nullptr);
        EXPECT_EQ(lir_test::incoming_over(j->phis->node, lir_block_find_edge(entry, j)), v)
            << "J's value from B now arrives from P";
    }
}

TEST_F(LirConditionalSelect, ShortCircuitMergingNeedsAnEarlyReadableTestAndAgreeingConstants)
{
    // Second says where B's condition is read from, and Phi says what O receives from P and from
    // B. Merging replaces the two edges into O with one, so a phi in O can then take a single
    // value: 4 and 4 agree, 4 and 5 do not.
    enum Second { UNIFORM, BUFFER, PRIVATE, UNORDERED_PRIVATE };
    enum Phi { NONE, SAME_CONSTANTS, OTHER_CONSTANTS, VALUES };
    struct Case {
        const char *name;
        Second second;
        Phi phi;
        bool merges;
    };
    const Case cases[] = {
        {"a uniform", UNIFORM, NONE, true},
        {"a buffer", BUFFER, NONE, false},
        {"a private variable", PRIVATE, NONE, false},
        {"an unordered read of private memory", UNORDERED_PRIVATE, NONE, false},
        {"equal constants into O", UNIFORM, SAME_CONSTANTS, true},
        {"different constants into O", UNIFORM, OTHER_CONSTANTS, false},
        {"values into O", UNIFORM, VALUES, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        switch_to(c.name);
        lir_block *b = block(), *o = block(), *j = block(), *x = block();
        lir_node *c2 = nullptr;
        switch (c.second) {
        case UNIFORM:
            c2 = read(b, kB32);
            break;
        case BUFFER:
            c2 = read(b, kB32, 7);
            break;
        case PRIVATE:
            c2 = read(b, kB32, 5);
            break;
        case UNORDERED_PRIVATE: {
            // Built with the raw node constructor instead of lir_build_load, so the read carries
            // no ordering. It must still block the merge, which shows that the address space
            // counts by itself and not just the ordering that the builder adds.
            lir_node *p = lir_node_new_symbol_address(&context, b, lir_type_make_pointer(LIR_SIZE_CLASS_64, 5),
                                                      lir_module_new_symbol(&context, "p", 5, 4, 4));
            c2 = lir_node_new_unary_imm(&context, b, CMPBE_OP_LOAD, kB32, 4, p);
            break;
        }
        }
        terminate(entry, read(entry, kB32), b, o);
        terminate(b, c2, j, o);
        if (c.phi != NONE) {
            // In the VALUES case the two operands are loads of different variables, so nothing
            // shows them to be equal and the two edges into O have to stay apart.
            lir_node *from_p = c.phi == VALUES ? read(entry, kI32) : constant(entry, 4);
            lir_node *from_b = c.phi == VALUES ? read(b, kI32) : constant(b, c.phi == SAME_CONSTANTS ? 4 : 5);
            phi_of(o, kI32, {{from_p, entry}, {from_b, b}});
        }
        terminate(o, nullptr, x);
        terminate(j, nullptr, x);
        returns(x, constant(x, 0));
        if (o->phis != nullptr) {
            // Keep O's phi alive through the runner's sweep.
            lir_node *keep = lir_build_store(&context, o, CMPBE_OP_STORE, kI32, 4, 0, pointer(o, 7), o->phis->node);
            ASSERT_NE(keep, nullptr);
        }

        ASSERT_TRUE(run_select());
        EXPECT_EQ(in_function(b), !c.merges);
        // A refused merge must leave the graph as it was: B is still the true target and c2 has
        // not been moved out of it. For accepted merges it is enough here that B is gone, since
        // the test above checks the resulting shape.
        if (!c.merges) {
            EXPECT_EQ(succs(entry), (Succs{{o, 0}, {b, 1}}));
            EXPECT_EQ(c2->block, b);
        }
    }
}

// ---- if-conversion ----

TEST_F(LirConditionalSelect, ADiamondBecomesOneSelectPerPhiAndTheJoinAbsorbsTheBranch)
{
    // branch_is_entry picks how the join takes over from Q: either a predecessor's edge has to be
    // redirected, or the function's entry has to be changed.
    struct Case {
        const char *name;
        lir_type phi_type;
        lir_type condition;
        bool branch_is_entry;
    };
    const Case cases[] = {
        {"an integer phi under a predecessor", kI32, kB32, false},
        {"a vector phi of wider lanes than the condition, at the entry",
         lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4), bool_of(LIR_SIZE_CLASS_16), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        switch_to(c.name);
        lir_block *pred = nullptr, *q = entry;
        if (!c.branch_is_entry) {
            pred = entry;
            q = block();
            terminate(pred, nullptr, q);
        }
        lir_block *t0 = block(), *t1 = block(), *jn = block();
        lir_node *cond = read(q, c.condition);
        lir_node *v = read(q, c.phi_type);
        terminate(q, cond, t1, t0);
        // The two sides use different opcodes, so x0 and x1 cannot be taken for the same value and
        // a select with swapped operands would be noticed.
        lir_node *x0 = binary(t0, CMPBE_OP_ADD, v, v);
        lir_node *x1 = binary(t1, CMPBE_OP_AND, v, v);
        terminate(t0, nullptr, jn);
        terminate(t1, nullptr, jn);
        lir_node *p = phi_of(jn, c.phi_type, {{x0, t0}, {x1, t1}});
        lir_node *r = node(jn, CMPBE_OP_RETURN_VALUES, 0);
        use(r, 0, p);
        ASSERT_EQ(lir_block_set_terminator(&context, jn, CMPBE_TERM_KIND_EXIT, r, nullptr, nullptr), fn);

        ASSERT_TRUE(run_select());
        // The surviving block is the join, not Q: the contents of Q and of both sides move into
        // it. Code that holds a pointer to Q across the pass is left with a block outside the
        // function.
        EXPECT_FALSE(in_function(q));
        EXPECT_FALSE(in_function(t0));
        EXPECT_FALSE(in_function(t1));
        if (pred != nullptr) {
            EXPECT_EQ(succs(pred), (Succs{{jn, 0}})) << "Q's predecessor jumps to the join";
        } else {
            EXPECT_EQ(fn->cfg->entry, jn) << "the join is the entry now";
        }
        // The return node was built on the phi, so its operand now shows what replaced the phi.
        lir_node *select = lir_node_get_operand(r, 0);
        ASSERT_EQ(select->opcode, CMPBE_OP_SELECT);
        EXPECT_EQ(select->type, c.phi_type);
        EXPECT_EQ(lir_node_get_operand(select, 0), x1) << "the true side's value first";
        EXPECT_EQ(lir_node_get_operand(select, 1), x0);
        lir_node *mask = lir_node_get_operand(select, 2);
        // A select needs a mask with the lane count and lane size of its values. The scalar case
        // uses the condition unchanged; in the vector case a 16-bit boolean is first widened to 32
        // bits and then spread over 4 lanes, in that order.
        if (c.condition == kB32 && lir_type_get_vector_width(c.phi_type) == 1) {
            EXPECT_EQ(mask, cond);
        } else {
            // Widened to the lanes' size, then spread over the lanes.
            ASSERT_EQ(mask->opcode, CMPBE_OP_SWIZZLE);
            EXPECT_EQ(mask->type, bool_of(LIR_SIZE_CLASS_32, 4));
            lir_node *wide = lir_node_get_operand(mask, 0);
            ASSERT_EQ(wide->opcode, CMPBE_OP_BOOL_WIDEN);
            EXPECT_EQ(lir_node_get_operand(wide, 0), cond);
        }
        // The condition and v come from Q, x0 and x1 from the sides. They must now share the
        // join's block with the select that uses them.
        for (lir_node *n : {cond, v, x0, x1, select})
            EXPECT_EQ(n->block, jn);
        EXPECT_EQ(jn->phis, nullptr);
    }
}

TEST_F(LirConditionalSelect, TrianglesAndBranchesStraightToTheJoinSelectByEdge)
{
    // Q: c ? T1 : J with T1 -> J; and Q: c ? J : J, both edges straight to
    // the join.
    for (bool straight : {false, true}) {
        SCOPED_TRACE(straight ? "both edges to the join" : "triangle");
        switch_to(straight ? "straight" : "triangle");
        lir_block *t1 = straight ? nullptr : block(), *jn = block();
        lir_node *cond = read(entry, kB32);
        lir_node *a = read(entry, kI32), *b = read(entry, kI32);
        lir_node *p = nullptr;
        if (straight) {
            // With both edges going from one block to the join, the predecessor no longer tells
            // the phi operands apart. Each operand is therefore attached to its edge: the first
            // successor edge is the false one, and its next[1] link leads to the true one.
            terminate(entry, cond, jn, jn);
            p = lir_node_new_phi(&context, jn, kI32);
            lir_cfg_edge *false_edge = lir_test::first_succ(entry);
            lir_cfg_edge *true_edge = reinterpret_cast<lir_cfg_edge *>(false_edge->header.next[1]);
            ASSERT_NE(lir_phi_add_operand_on_edge(fn, b, p, false_edge), nullptr);
            ASSERT_NE(lir_phi_add_operand_on_edge(fn, a, p, true_edge), nullptr);
        } else {
            terminate(entry, cond, t1, jn);
            lir_node *x1 = binary(t1, CMPBE_OP_ADD, a, a);
            terminate(t1, nullptr, jn);
            p = phi_of(jn, kI32, {{b, entry}, {x1, t1}});
            // The true side now delivers x1, so the checks below can treat both shapes alike: a is
            // the true value and b the false one.
            a = x1;
        }
        lir_node *r = returns(jn, p);

        ASSERT_TRUE(run_select());
        EXPECT_EQ(fn->cfg->entry, jn);
        lir_node *select = lir_node_get_operand(r, 0);
        ASSERT_EQ(select->opcode, CMPBE_OP_SELECT);
        EXPECT_EQ(lir_node_get_operand(select, 0), a);
        EXPECT_EQ(lir_node_get_operand(select, 1), b);
        EXPECT_EQ(lir_node_get_operand(select, 2), cond);
        if (t1 != nullptr) {
            EXPECT_FALSE(in_function(t1));
        }
    }
}

TEST_F(LirConditionalSelect, TheSpeculationBudgetDependsOnTheStage)
{
    struct Case {
        uint32_t stage;
        uint32_t cost;
        bool converts;
    };
    // The pairs pin the limits from both sides: a compute shader converts at 7 but not at 8, a
    // fragment shader at 19 but not at 20. Cost 8 appears for both stages and has opposite
    // results.
    const Case cases[] = {
        {LIR_SHADER_COMPUTE, 7, true},   {LIR_SHADER_COMPUTE, 8, false},   {LIR_SHADER_FRAGMENT, 8, true},
        {LIR_SHADER_FRAGMENT, 19, true}, {LIR_SHADER_FRAGMENT, 20, false}, {LIR_SHADER_VERTEX, 19, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << c.stage << ", cost " << c.cost);
        switch_to("budget");
        stage = c.stage;
        lir_block *t1 = block(), *jn = block();
        lir_node *v = read(entry, kI32);
        terminate(entry, read(entry, kB32), t1, jn);
        lir_node *x1 = costing(t1, v, c.cost);
        // Weighs the side block with the same helper the cost test covers, so a change in node
        // costs fails here and not as a puzzling result of the conversion. The mark is released
        // before the pass runs.
        uint32_t mark = cmpbep_graph_new_visit_mark(fn->node_graph);
        ASSERT_EQ(lir_expression_weight(x1, t1, mark), c.cost);
        cmpbep_graph_release_visit_mark(fn->node_graph, mark);
        terminate(t1, nullptr, jn);
        returns(jn, phi_of(jn, kI32, {{v, entry}, {x1, t1}}));

        ASSERT_TRUE(run_select());
        EXPECT_EQ(in_function(t1), !c.converts);
        EXPECT_EQ(lir_block_get_terminator_value(entry) == nullptr, c.converts);
    }
}

TEST_F(LirConditionalSelect, ShapesThatStayBranches)
{
    enum Shape { THREE_EDGES, SIDE_PHI, SIDE_STORE, SIDE_TEXTURE, SIDE_PINNED, SIDE_BRANCHES, OVER_NODE_LIMIT };
    struct Case {
        const char *name;
        Shape shape;
    };
    const Case cases[] = {
        {"a join with three incoming edges", THREE_EDGES},
        {"a side block with a phi", SIDE_PHI},
        {"a side block with a store", SIDE_STORE},
        {"a side block with a texture operation", SIDE_TEXTURE},
        {"a side block with a pinned node", SIDE_PINNED},
        {"a side block ending in a conditional branch", SIDE_BRANCHES},
        {"more nodes than a block may hold", OVER_NODE_LIMIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        switch_to(c.name);
        lir_block *q = entry;
        lir_block *t0 = block(), *t1 = block(), *jn = block(), *exit = block();
        // Q becomes a block of its own so that the entry can also jump straight to the join, which
        // gives the join its third incoming edge.
        if (c.shape == THREE_EDGES) {
            q = block();
            terminate(entry, read(entry, kB32), q, jn);
        }
        lir_node *v = read(q, kI32);
        lir_node *cond = read(q, kB32);
        terminate(q, cond, t1, t0);
        lir_node *x0 = binary(t0, CMPBE_OP_ADD, v, v);
        lir_node *x1 = binary(t1, CMPBE_OP_ADD, v, constant(t1, 3));
        lir_block *other = nullptr;
        // Each case adds one obstacle to an otherwise convertible diamond. The texture case also
        // asserts that its node is not pinned, so that the refusal cannot be put down to the
        // pinned rule.
        switch (c.shape) {
        case SIDE_PHI:
            x0 = binary(t0, CMPBE_OP_ADD, phi_of(t0, kI32, {{v, q}}), v);
            break;
        case SIDE_STORE:
            ASSERT_NE(lir_build_store(&context, t0, CMPBE_OP_STORE, kI32, 4, 0, pointer(q, 7), x0), nullptr);
            break;
        case SIDE_TEXTURE:
            x0 = lir_node_new_tex162(&context, t0, kI32, 0, 0, 0, 0, 0, x0);
            ASSERT_NE(x0, nullptr);
            ASSERT_FALSE(lir_node_is_pinned(x0));
            break;
        case SIDE_PINNED:
            lir_node_pin_to_block_end(x0, t0);
            break;
        case OVER_NODE_LIMIT:
            // Q's two reads alone make an address and a load each, so together with the additions
            // from the sides the joined block would hold more than 4 nodes.
            ASSERT_TRUE(lir_metadata_set_int(module->metadata, "max_nodes_in_bb", 4));
            break;
        default:
            break;
        }
        if (c.shape == SIDE_BRANCHES) {
            other = block();
            terminate(t0, read(t0, kB32), other, jn);
            terminate(other, nullptr, exit);
        } else {
            terminate(t0, nullptr, jn);
        }
        terminate(t1, nullptr, jn);
        std::vector<std::pair<lir_node *, lir_block *>> in = {{x0, t0}, {x1, t1}};
        if (c.shape == THREE_EDGES)
            in.push_back({constant(entry, 1), entry});
        lir_node *pj = phi_of(jn, kI32, in);
        terminate(jn, nullptr, exit);
        if (other != nullptr)
            returns(exit, phi_of(exit, kI32, {{pj, jn}, {constant(other, 0), other}}));
        else
            returns(exit, pj);

        ASSERT_TRUE(run_select());
        EXPECT_TRUE(in_function(q) && in_function(t0) && in_function(t1));
        EXPECT_EQ(lir_block_get_terminator_value(q), cond);
        EXPECT_EQ(succs(q), (Succs{{t0, 0}, {t1, 1}}));
        EXPECT_TRUE(nodes_of(fn, CMPBE_OP_SELECT).empty());
        // The limit sits in the module's metadata, so it would outlast this case; it is raised
        // again for whatever runs next on the module.
        if (c.shape == OVER_NODE_LIMIT) {
            ASSERT_TRUE(lir_metadata_set_int(module->metadata, "max_nodes_in_bb", 1024));
        }
    }
}

// ---- guarded operations ----

TEST_F(LirConditionalSelect, AnAlwaysEnabledGuardedOperationMovesUnderTheBranchCondition)
{
    // Opcode 27 in the true or the false side of a triangle: it moves into
    // Q, guarded by c or by not c, and the triangle is then converted.
    for (bool on_false : {false, true}) {
        SCOPED_TRACE(on_false ? "false side" : "true side");
        switch_to(on_false ? "false" : "true");
        lir_block *t = block(), *jn = block();
        lir_node *cond = read(entry, kB32);
        if (on_false)
            terminate(entry, cond, jn, t);
        else
            terminate(entry, cond, t, jn);
        // As the operation is always enabled, its new guard can be the branch condition alone, or
        // its negation when the side is on the false edge. Left in its old form in Q, it would
        // also take effect on the path that skipped the side.
        lir_node *g = guarded(t, CMPBE_OP_EFFECT_27, 5);
        terminate(t, nullptr, jn);
        returns(jn, constant(jn, 0));

        ASSERT_TRUE(run_select());
        EXPECT_FALSE(in_function(t)) << "the emptied side block goes with the conversion";
        // The operation ends up in the join, not in the entry, because the conversion that follows
        // lets the join absorb the entry together with everything moved into it.
        EXPECT_EQ(g->block, jn);
        EXPECT_TRUE(lir_node_is_pinned(g));
        lir_node *enable = lir_node_get_operand(g, 0);
        if (on_false) {
            ASSERT_EQ(enable->opcode, CMPBE_OP_NOT);
            EXPECT_EQ(lir_node_get_operand(enable, 0), cond);
        } else {
            EXPECT_EQ(enable, cond);
        }
        // The operands are checked by value and block, not by identity with the original
        // constants, so the pass is free to copy them.
        for (uint32_t i : {1u, 2u}) {
            lir_node *operand = lir_node_get_operand(g, i);
            EXPECT_EQ(operand->block, jn);
            EXPECT_TRUE(lir_const_is_int_splat(operand, 5));
        }
        EXPECT_EQ(lir_node_get_operand(g, 1), lir_node_get_operand(g, 2)) << "one copy for a repeated operand";
    }
}

TEST_F(LirConditionalSelect, AGuardedDiscardOfNothingDecidesTheBranch)
{
    // Opcode 29 with zero operands: moved into Q, and the branch made
    // constant so that the side block is never entered; Q stays a branch in
    // this run.
    for (bool on_false : {false, true}) {
        SCOPED_TRACE(on_false ? "false side" : "true side");
        switch_to(on_false ? "false" : "true");
        lir_block *t = block(), *jn = block();
        lir_node *cond = read(entry, kB32);
        if (on_false)
            terminate(entry, cond, jn, t);
        else
            terminate(entry, cond, t, jn);
        lir_node *g = guarded(t, CMPBE_OP_EFFECT_29, 0);
        terminate(t, nullptr, jn);
        returns(jn, constant(jn, 0));

        ASSERT_TRUE(run_select());
        EXPECT_TRUE(in_function(t));
        EXPECT_EQ(g->block, entry);
        lir_node *decided = lir_block_get_terminator_value(entry);
        ASSERT_NE(decided, nullptr);
        ASSERT_EQ(decided->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(decided->type, bool_of(LIR_SIZE_CLASS_16));
        // The constant picks the edge that avoids t: 0 when t is the true target, 1 when it is the
        // false one. Both edges are still present, and t remains in the function after this run.
        EXPECT_TRUE(lir_const_is_bool_splat(decided, on_false ? 1 : 0)) << "the edge away from the side block";
        EXPECT_EQ(succs(entry).size(), 2u);
    }
}

TEST_F(LirConditionalSelect, AGuardedOperationWithWorkLeftKeepsTheBranchOpen)
{
    // Opcode 29 with non-zero operands and opcode 27 with a condition that
    // is not constant true.
    for (uint32_t shape = 0; shape < 2; shape++) {
        SCOPED_TRACE(shape == 0 ? "opcode 29 with operands" : "opcode 27 enabled by a constant false");
        switch_to("work");
        lir_block *t = block(), *jn = block(), *t0 = block();
        lir_node *cond = read(entry, kB32);
        terminate(entry, cond, t, t0);
        lir_node *g = nullptr;
        if (shape == 0) {
            g = guarded(t, CMPBE_OP_EFFECT_29, 1);
        } else {
            lir_node *value = constant(t, 1);
            // The enabling condition is constant false here, so the operation does not qualify and
            // must stay in its side block. In the other shape it moves, but its non-zero operands
            // mean the branch keeps its own condition.
            g = lir_build_ternary(&context, t, CMPBE_OP_EFFECT_27, 0, constant(t, 0, kB32), value, value);
            ASSERT_NE(g, nullptr);
        }
        // A side block with a store on the other side keeps the branch.
        ASSERT_NE(lir_build_store(&context, t0, CMPBE_OP_STORE, kI32, 4, 0, pointer(t0, 7), constant(t0, 1)), nullptr);
        terminate(t, nullptr, jn);
        terminate(t0, nullptr, jn);
        returns(jn, constant(jn, 0));

        ASSERT_TRUE(run_select());
        EXPECT_EQ(lir_block_get_terminator_value(entry), cond);
        EXPECT_EQ(g->block, shape == 0 ? entry : t);
    }
}

TEST_F(LirConditionalSelect, WithoutAJoinOnlyATargetEnteredFromTheBranchGivesUpItsOperation)
{
    // Q: c ? T1 : T0, T1 -> A, T0 -> B, A and B -> X: no join. With T0
    // also branching to T1, T1 is entered on another way too.
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "T1 entered from T0 too" : "T1 entered from Q only");
        switch_to(shared ? "shared" : "only");
        lir_block *t1 = block(), *t0 = block(), *a = block(), *b = block(), *x = block();
        lir_node *cond = read(entry, kB32);
        terminate(entry, cond, t1, t0);
        lir_node *g = guarded(t1, CMPBE_OP_EFFECT_27, 2);
        terminate(t1, nullptr, a);
        // A buffer read keeps T0's test from merging with Q's.
        if (shared)
            terminate(t0, read(t0, kB32, 7), t1, b);
        else
            terminate(t0, nullptr, b);
        terminate(a, nullptr, x);
        terminate(b, nullptr, x);
        returns(x, constant(x, 0));

        ASSERT_TRUE(run_select());
        // When T0 also leads to T1, guarding the operation with Q's condition would lose it on the
        // path Q, T0, T1, so it stays. Otherwise it moves to the entry, and its enabling operand
        // changes from a constant to the loaded condition.
        EXPECT_EQ(g->block, shared ? t1 : entry);
        EXPECT_EQ(lir_node_get_operand(g, 0)->opcode, shared ? CMPBE_OP_CONSTANT : CMPBE_OP_LOAD);
        EXPECT_EQ(lir_block_get_terminator_value(entry), cond) << "the branch stays";
    }
}

TEST_F(LirConditionalSelect, ABranchWhoseSidesLoopBackToItIsNotItsOwnJoin)
{
    // Q at the entry branches to T0 and T1, which both jump back to Q: the
    // sides meet in Q itself, which cannot absorb itself.
    lir_block *t0 = block(), *t1 = block();
    // The sides hold no nodes and there are no phis, so neither the budget nor an unmovable
    // operation could stop the conversion. What remains is that the join and Q are the same block.
    lir_node *cond = read(entry, kB32);
    terminate(entry, cond, t1, t0);
    terminate(t0, nullptr, entry);
    terminate(t1, nullptr, entry);

    ASSERT_TRUE(run_select());
    EXPECT_TRUE(in_function(t0) && in_function(t1));
    EXPECT_EQ(fn->cfg->entry, entry);
    EXPECT_EQ(lir_block_get_terminator_value(entry), cond);
}

TEST_F(LirConditionalSelect, AFunctionOfOneBlockIsLeftAlone)
{
    // There is no branch to work on, so the pass must succeed and leave the return value and the
    // block count alone.
    lir_node *v = read(entry, kI32);
    lir_node *r = returns(entry, v);
    ASSERT_TRUE(run_select());
    EXPECT_EQ(lir_node_get_operand(r, 0), v);
    EXPECT_EQ(fn->cfg->block_count, 1u);
}

// ---- the helpers ----

TEST_F(LirConditionalSelect, BlockCostCountsEachNodeOfTheBlockOnce)
{
    lir_block *other = block();
    lir_node *outside = read(other, kI32);
    lir_node *one = lir_node_new_unary(&context, entry, CMPBE_OP_NOT, kI32, outside);              // 3
    lir_node *two = binary(entry, CMPBE_OP_ADD, one, one);                                         // 2
    lir_node *cmp = lir_node_new_binary_imm(&context, entry, CMPBE_OP_ICMP, kB32, 0, two, two);    // 2
    lir_node *conv = lir_node_new_unary(&context, entry, CMPBE_OP_BOOL_WIDEN, bool_of(3), cmp);    // 0
    lir_node *three = lir_node_new_ternary(&context, entry, CMPBE_OP_SELECT, kI32, two, one, cmp); // 1
    lir_node *leaf = constant(entry, 1);                                                           // 1
    struct Case {
        lir_node *root;
        uint32_t cost;
    };
    // For `two`, the addition costs 2 and `one` costs 3 although it is used twice, giving 5. The
    // comparison adds 2 for 7, the widening nothing, and the select 1 for 8, with its shared
    // operands counted once. `outside` belongs to another block and weighs 0.
    const Case cases[] = {{one, 3}, {two, 5}, {cmp, 7}, {conv, 7}, {three, 8}, {leaf, 1}, {outside, 0}};
    for (const Case &c : cases) {
        // Weighing marks the nodes it visits, so every root needs a fresh mark to get its full
        // cost. A second call under the same mark returns 0, which lets several roots be summed
        // without counting shared nodes twice.
        uint32_t mark = cmpbep_graph_new_visit_mark(fn->node_graph);
        ASSERT_NE(mark, CMPBEP_GRAPH_NO_MARK);
        EXPECT_EQ(lir_expression_weight(c.root, entry, mark), c.cost) << "node " << c.root->header.id;
        EXPECT_EQ(lir_expression_weight(c.root, entry, mark), 0u) << "counted once per mark";
        cmpbep_graph_release_visit_mark(fn->node_graph, mark);
    }
}

TEST_F(LirConditionalSelect, BooleanMatchingWidensNarrowsAndSpreads)
{
    // first_opcode is the conversion expected nearest to the input, and splat says whether a
    // SWIZZLE must end the chain. The last case needs no conversion, so the expected opcode is
    // that of the input's own load.
    struct Case {
        lir_type from;
        lir_type to;
        uint32_t first_opcode;
        bool splat;
    };
    const Case cases[] = {
        {bool_of(1), bool_of(2), CMPBE_OP_BOOL_WIDEN, false},
        {bool_of(3), bool_of(1), CMPBE_OP_BOOL_NARROW, false},
        {bool_of(2), lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 3), CMPBE_OP_SWIZZLE, true},
        {bool_of(0), lir_type_make(LIR_TYPE_KIND_INT, 1, 2), CMPBE_OP_BOOL_WIDEN, true},
        {bool_of(2), kI32, CMPBE_OP_LOAD, false},
    };
    for (const Case &c : cases) {
        lir_node *value = read(entry, c.from);
        lir_node *out = lir_convert_to_type(&context, entry, value, c.to);
        ASSERT_NE(out, nullptr);
        // The target type supplies just its element size and lane count; the result is a boolean
        // even when the target is an integer or a float.
        EXPECT_EQ(out->type,
                  lir_type_make(LIR_TYPE_KIND_BOOL, lir_type_get_element_size(c.to), lir_type_get_vector_width(c.to)));
        // When widening and spreading are both needed, the swizzle is the outer node and the
        // widening its operand, so the check steps one level down. With a swizzle alone, the
        // output node is itself the first conversion.
        lir_node *inner = c.splat && c.first_opcode != CMPBE_OP_SWIZZLE ? lir_node_get_operand(out, 0) : out;
        EXPECT_EQ(inner->opcode, c.first_opcode);
        if (c.splat) {
            EXPECT_EQ(out->opcode, CMPBE_OP_SWIZZLE);
        }
    }
    // A constant is folded: no node is left to compute it.
    lir_node *k = lir_build_bool_const(&context, entry, 0xff, 1, LIR_SIZE_CLASS_16);
    lir_node *wide = lir_convert_to_type(&context, entry, k, bool_of(3));
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(wide->opcode, CMPBE_OP_CONSTANT);
    // Widening keeps true as all ones over the whole lane; a zero extension of the 0xff given
    // above would fail here.
    EXPECT_EQ(lir_const_get_lane_bits(wide, 0), ~0ull);
}

} // namespace
