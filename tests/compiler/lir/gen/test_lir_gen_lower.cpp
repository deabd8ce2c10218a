// IR generation's statements, control flow and expressions: each shader's
// main is lowered and compared with its expected rendering; the entry
// wrapper, whose call of main is another module's lowering, is left empty.

#include <set>
#include <string>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "tests/compiler/lir/lir_gen_fixture.h"
#include "tests/compiler/lir/lir_test_ir.h"

namespace {

using namespace lir_gen_test;

// Fixture for tests that lower a shader and look at the nodes of main. lower() goes all the way
// from source to module. A test that edits the tree first has to take the steps itself: prepare(),
// empty the wrapper's body, edit, then generate().
class LirGenLower : public LirGen {
  protected:
    // The wrapper's body is emptied; a fragment wrapper still ends in the
    // epilogue's coverage and colour writes.
    int lower(const std::string &source, uint32_t stage)
    {
        prepare(source, stage);
        // The entry wrapper goes by one of two names, so the second is tried when the first is not
        // defined.
        essl_symbol *start = defined("__start");
        if (start == nullptr)
            start = defined("__startMRT");
        EXPECT_NE(start, nullptr);
        // ASSERT macros return without a value and cannot stand in a function with a result. A
        // missing wrapper is therefore recorded by EXPECT and reported as -1, which no caller
        // takes for the 1 of success.
        if (start == nullptr)
            return -1;
        // A compound without children is the empty body. It has to be put in after prepare(),
        // which makes the tree, and before generate(), which reads it.
        start->definition = essl_node_new(session.frontend->pool, ESSL_NODE_COMPOUND, 0);
        return generate();
    }

    // Of use only after generate(). It gives null when the module has no such function, which is
    // why the statement test asserts on it before going on.
    lir_function *main_function() { return lir_module_find_function(context, "main"); }

    // Blocks left without a terminator (unreachable joins) do not read
    // back; such modules are compared as written.
    bool all_terminated()
    {
        // One block with an unknown terminator, in whichever function, is enough for false. The
        // result goes to expect_expected() and so decides for each shape whether its rendering
        // must also read back.
        for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next) {
            lir_block_iter iter;
            lir_function_blocks_list_begin(e->function, &iter);
            for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
                if (block->term_kind == CMPBE_TERM_KIND_UNKNOWN)
                    return false;
        }
        return true;
    }

    // The nodes of one opcode in main.
    uint32_t count(uint32_t opcode)
    {
        // Only the blocks of main are walked, so nodes in the wrapper or in helper functions do
        // not disturb the expected numbers.
        uint32_t n = 0;
        lir_block_iter iter;
        lir_function_blocks_list_begin(main_function(), &iter);
        for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
            for (const lir_node *node = block->first_node; node != nullptr; node = node->next)
                n += node->opcode == opcode ? 1 : 0;
        return n;
    }
};

// The name serves as the name of the expected rendering and as the label in failure messages. It
// has to be unique across the shape arrays, because the select-pass test collects the names in a
// set.
struct Shape {
    const char *name;
    uint32_t stage;
    const char *source;
};

// Both macros are string literals that the compiler joins to the literal after them, so they work
// only directly in front of one. They come first in each source because #version must precede
// everything else in a shader.
#define VS "#version 300 es\n"
// ESSL 3.00 gives float no default precision in a fragment shader, so without the precision line
// the unqualified vec4 outputs and float uniforms would not compile.
#define FS "#version 300 es\nprecision mediump float;\n"

// Every statement and control-flow shape, each with its expected rendering.
const Shape statement_shapes[] = {
    {"unreachable_after_jumps", vertex,
     VS "uniform int n;\nvoid main() {\n"
        "  for (int i = 0; i < n; i++) { if (i == 1) { continue; gl_Position = vec4(1.0); } break; gl_Position = "
        "vec4(2.0); }\n"
        "  gl_Position = vec4(0.0); return; gl_Position = vec4(3.0); }\n"},
    {"if_both_return", vertex,
     VS "uniform int n;\nvoid main() { if (n == 0) { gl_Position = vec4(1.0); return; } else { return; }\n"
        "  gl_Position = vec4(2.0); }\n"},
    {"if_without_else", vertex,
     VS "uniform int n;\nvoid main() { gl_Position = vec4(0.0); if (n == 0) gl_Position = vec4(1.0); }\n"},
    {"for_without_continue", vertex,
     VS "uniform int n;\nvoid main() { for (int i = 0; i < n; i++) gl_Position = vec4(1.0); }\n"},
    {"for_with_continue", vertex,
     VS "uniform int n;\nvoid main() { for (int i = 0; i < n; i++) { if (i == 2) continue; gl_Position = vec4(1.0); } "
        "}\n"},
    {"while_and_do_while", vertex,
     VS "uniform int n;\nvoid main() { int i = 0; while (i < n) { i = i + 1; }\n"
        "  do { i = i - 1; if (i == 3) break; } while (i > 0); }\n"},
    {"discard_in_if", fragment,
     FS "uniform float u;\nout vec4 o;\nvoid main() { if (u > 0.0) discard; o = vec4(1.0); }\n"},
    {"discard_in_loop", fragment,
     FS "uniform float u;\nuniform int n;\nout vec4 o;\n"
        "void main() { for (int i = 0; i < n; i++) { discard; o = vec4(0.0); } o = vec4(1.0); }\n"},
    {"not_and_condition", vertex,
     VS "uniform bool a;\nuniform bool b;\nvoid main() { if (!(a && b)) gl_Position = vec4(1.0); }\n"},
    {"or_condition", vertex,
     VS "uniform bool a;\nuniform bool b;\nvoid main() { while (a || b) gl_Position = vec4(1.0); }\n"},
};

TEST_F(LirGenLower, StatementAndControlFlowShapes)
{
    for (const Shape &shape : statement_shapes) {
        // The result is checked with EXPECT, so one failing shape still gets its rendering
        // compared and the loop goes on to the next. A missing main ends the test.
        const int result = lower(shape.source, shape.stage);
        EXPECT_EQ(result, 1) << shape.name;
        ASSERT_NE(main_function(), nullptr) << shape.name;
        expect_expected(shape.name, all_terminated());
    }
}

// Unreachable code makes nothing: only the stores before the jumps exist.
TEST_F(LirGenLower, CodeAfterAJumpProducesNothing)
{
    // The shape is picked by its index: unreachable_after_jumps has to stay first in the array,
    // and if_both_return second for the next test.
    ASSERT_EQ(lower(statement_shapes[0].source, vertex), 1);
    // vec4(0.0) once, i = 0 and the step, i == 1: the stores of 1.0, 2.0
    // and 3.0 are never made.
    const lir_function *function = main_function();
    ASSERT_NE(function, nullptr);
    // Only stores whose address is directly that of a symbol are counted, which leaves out the
    // stores to the loop counter. The assignment of vec4(0.0) is the one write of gl_Position that
    // no jump cuts off, and the zero check tells it from 1.0, 2.0 and 3.0.
    uint32_t stores_of_position = 0;
    lir_block_iter iter;
    lir_function_blocks_list_begin(main_function(), &iter);
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
        for (const lir_node *node = block->first_node; node != nullptr; node = node->next)
            if (node->opcode == CMPBE_OP_STORE && lir_node_get_operand(node, 0)->opcode == CMPBE_OP_SYMBOL_ADDRESS) {
                stores_of_position++;
                EXPECT_TRUE(lir_const_is_zero(lir_node_get_operand(node, 1)));
            }
    EXPECT_EQ(stores_of_position, 1u);
}

TEST_F(LirGenLower, IfWhoseBranchesBothReturnLeavesTheRestUnreachable)
{
    ASSERT_EQ(lower(statement_shapes[1].source, vertex), 1);
    // Only the store of vec4(1.0): the join block got no code.
    EXPECT_EQ(count(CMPBE_OP_STORE), 1u);
}

// The shapes differ in where control goes: no label at all, only a default, no default to catch
// other values, falling from case 1 into case 2, and a return under every label, which leaves the
// code after the switch unreachable.
const Shape switch_shapes[] = {
    {"switch_only_default", vertex,
     VS "uniform int n;\nvoid main() { switch (n) { default: gl_Position = vec4(1.0); } }\n"},
    {"switch_empty", vertex, VS "uniform int n;\nvoid main() { switch (n) { } gl_Position = vec4(1.0); }\n"},
    {"switch_no_default", vertex,
     VS "uniform int n;\nvoid main() { switch (n) { case 1: gl_Position = vec4(1.0); break;\n"
        "  case 2: gl_Position = vec4(2.0); break; } }\n"},
    {"switch_fall_through", vertex,
     VS "uniform int n;\nvoid main() { switch (n) { case 1: gl_Position = vec4(1.0);\n"
        "  case 2: gl_Position = vec4(2.0); break; default: gl_Position = vec4(3.0); } }\n"},
    {"switch_all_return", vertex,
     VS "uniform int n;\nvoid main() { switch (n) { case 1: return; default: return; } gl_Position = vec4(1.0); }\n"},
};

// The case labels of main's switch, in source order.
std::vector<essl_node *> case_labels(essl_node *root)
{
    std::vector<essl_node *> labels;
    std::vector<essl_node *> work{root};
    while (!work.empty()) {
        essl_node *node = work.back();
        work.pop_back();
        if (node == nullptr)
            continue;
        if (essl_node_kind(node) == ESSL_NODE_CASE)
            labels.push_back(node);
        // Children are pushed last to first, so the leftmost is popped first and the labels come
        // out in source order. The duplicate-value test depends on this: labels[0] has to be case
        // 1.
        for (uint32_t i = node->child_count; i-- != 0;)
            work.push_back(node->children[i]);
    }
    return labels;
}

TEST_F(LirGenLower, SwitchShapes)
{
    for (const Shape &shape : switch_shapes) {
        ASSERT_EQ(lower(shape.source, shape.stage), 1) << shape.name;
        expect_expected(shape.name, all_terminated());
    }
}

// The front end rejects repeated case values; the tree is edited to have
// one. The comparisons follow the labels, so the first label wins.
TEST_F(LirGenLower, DuplicateCaseValuesDispatchToTheFirstLabel)
{
    prepare(VS "uniform int n;\nvoid main() { switch (n) { case 1: gl_Position = vec4(1.0); break;\n"
               "  case 2: gl_Position = vec4(2.0); break; } }\n",
            vertex);
    // The tree has to be edited between prepare() and generate(), which lower() leaves no room
    // for, so the wrapper is emptied by hand.
    essl_symbol *start = defined("__start");
    ASSERT_NE(start, nullptr);
    start->definition = essl_node_new(session.frontend->pool, ESSL_NODE_COMPOUND, 0);
    const std::vector<essl_node *> labels = case_labels(defined("main")->definition);
    ASSERT_EQ(labels.size(), 2u);
    // The constant of case 2 is overwritten with the 1 of case 1, so both labels now stand for 1.
    // For n equal to 1 the comparison of the first label succeeds first and gl_Position becomes
    // vec4(1.0).
    labels[1]->children[0]->datum.constant.values[0] = labels[0]->children[0]->datum.constant.values[0];
    ASSERT_EQ(generate(), 1);
    expect_expected("switch_duplicate");
}

// A medium-precision selector against high-precision case values is widened
// once, by its signedness; the widened value serves every later case.
TEST_F(LirGenLower, NarrowSelectorsAreWidenedOnce)
{
    struct Case {
        const char *type;
        // The opcode has to follow the signedness: sign extension keeps -1 at -1 in the wider
        // type, while zero extension keeps a large unsigned value from turning negative.
        uint32_t opcode;
        const char *expected;
    };
    for (const Case c :
         {Case{"int", CMPBE_OP_SEXT, "switch_widen_int"}, Case{"uint", CMPBE_OP_ZEXT, "switch_widen_uint"}}) {
        const std::string t = c.type;
        // ESSL does not convert between int and uint implicitly, so a uint selector needs its case
        // values written as 1u and 2u.
        const std::string suffix = t == "int" ? "" : "u";
        prepare(VS "uniform mediump " + t + " n;\nvoid main() { switch (n) { case 1" + suffix +
                    ": gl_Position = vec4(1.0); break;\n  case 2" + suffix + ": gl_Position = vec4(2.0); break; } }\n",
                vertex);
        defined("__start")->definition = essl_node_new(session.frontend->pool, ESSL_NODE_COMPOUND, 0);
        for (essl_node *label : case_labels(defined("main")->definition)) {
            essl_node *value = label->children[0];
            // The type is copied before its precision is raised, because other nodes may point to
            // the same type object and would change with it. The copy comes from the session's
            // pool, like the nodes of the tree.
            essl_type *wide = static_cast<essl_type *>(cmpbep_pool_alloc(session.frontend->pool, sizeof(essl_type)));
            ASSERT_NE(wide, nullptr);
            *wide = *value->type;
            wide->precision = 3;
            value->type = wide;
        }
        ASSERT_EQ(generate(), 1) << c.type;
        // Both case values are of high precision now, so widening the selector for each comparison
        // would give 2. A count of 1 shows that the second comparison uses the value made for the
        // first.
        EXPECT_EQ(count(c.opcode), 1u) << c.type;
        expect_expected(c.expected);
    }
}

// Each shape turns on one evaluation rule. In increments, n = 5 makes o1 the old value 5 and i 6,
// and --i then gives o2 the new value 5. In the comma shape the inner f = u comes first, but f
// ends as v[2]. In block_value_cache, x is read twice in one block and again in the block of the
// if.
const Shape expression_shapes[] = {
    {"block_value_cache", vertex,
     VS "uniform vec4 v;\nuniform bool b;\nvoid main() { vec4 x = v; gl_Position = x + x; if (b) gl_Position = x * x; "
        "}\n"},
    {"and_or_value", vertex,
     VS "uniform bool a;\nuniform bool b;\n"
        "void main() { bool c = a && b; bool d = c || a; if (d) gl_Position = vec4(1.0); }\n"},
    {"increments", vertex,
     VS "uniform int n;\nflat out int o1;\nflat out int o2;\nvoid main() { int i = n; o1 = i++; o2 = --i; }\n"},
    {"ternary", vertex, VS "uniform vec4 v;\nuniform bool b;\nvoid main() { gl_Position = b ? v : -v; }\n"},
    {"assignments", vertex,
     VS "struct S { vec4 a; vec4 b; };\nuniform vec4 v;\nuniform bool b;\n"
        "void main() { S s; S t; t = s; vec4 p = v; if (b) { vec4 q; q = p; gl_Position = q; } }\n"},
    {"vector_dynamic_lane", vertex, VS "uniform vec4 v;\nuniform int k;\nout float o;\nvoid main() { o = v[k]; }\n"},
    {"array_elements", vertex,
     VS "uniform vec4 v;\nuniform int k;\nvoid main() { vec4 a[3]; a[k] = v; a[1] = v + v; gl_Position = a[k] + a[1]; "
        "}\n"},
    {"comma_and_vector_lane", vertex,
     VS "uniform vec4 v;\nuniform float u;\nvoid main() { float f; f = (f = u, v[2]); gl_Position = v; }\n"},
};

TEST_F(LirGenLower, ExpressionShapes)
{
    for (const Shape &shape : expression_shapes) {
        ASSERT_EQ(lower(shape.source, shape.stage), 1) << shape.name;
        expect_expected(shape.name, all_terminated());
    }
}

// Shapes the select passes change: a table of constants, conditions of
// several tests and a value chosen by a branch.
const Shape select_pass_shapes[] = {
    {"constant_table", vertex,
     VS "uniform int k;\nvoid main() { float a[3]; a[0] = 1.0; a[1] = 2.0; a[2] = 3.0; gl_Position = vec4(a[k]); }\n"},
    {"short_circuits", vertex,
     VS "uniform bool a;\nuniform bool b;\nuniform bool c;\n"
        "void main() { if (a && b || c) gl_Position = vec4(1.0); }\n"},
    {"chosen_value", vertex,
     VS "uniform float u;\nuniform bool b;\n"
        "void main() { float x; if (b) x = u + 1.0; else x = u * 2.0; gl_Position = vec4(x); }\n"},
};

const lir_pass *pass_named(const char *name)
{
    // The early list is searched before the late one, and each ends with an entry whose pass is
    // null. The first match is returned; a name that neither list knows gives null, which the
    // caller asserts on.
    for (lir_gles_pass_list list : {lir_get_gles_early_passes(), lir_get_gles_late_passes()})
        for (const lir_gles_pass_entry *e = list; e->pass != nullptr; e++)
            if (strcmp(e->pass->name, name) == 0)
                return e->pass;
    return nullptr;
}

// After alloca2const and conditional_select every function generated from
// the shapes above still holds together: block and edge invariants,
// operands dominating their users, phis matching their predecessors.
TEST_F(LirGenLower, GeneratedFunctionsStayValidThroughTheSelectPasses)
{
    // The vector holds pointers into the constant arrays, which outlive the test: 10 statement, 5
    // switch, 8 expression and 3 select-pass shapes, 26 in all.
    std::vector<const Shape *> shapes;
    for (const Shape &s : statement_shapes)
        shapes.push_back(&s);
    for (const Shape &s : switch_shapes)
        shapes.push_back(&s);
    for (const Shape &s : expression_shapes)
        shapes.push_back(&s);
    for (const Shape &s : select_pass_shapes)
        shapes.push_back(&s);
    uint32_t tables = 0, merged_blocks = 0;
    // A name goes in only after both passes and their checks are done, so a shape that was skipped
    // is missing from the set.
    std::set<std::string> checked_names;
    for (const Shape *shape : shapes) {
        SCOPED_TRACE(shape->name);
        // A shape that fails to lower, or that has a block without a terminator, is skipped
        // without a failure. The checks after the loop limit how many shapes may drop out this
        // way.
        if (lower(shape->source, shape->stage) != 1 || !all_terminated())
            continue;
        // The order matters: conditional_select works on the module that alloca2const has already
        // changed. The checks run after each pass, and the trace names the shape and the pass, so
        // a broken rule can be pinned on one of them.
        for (const char *name : {"alloca2const", "conditional_select"}) {
            SCOPED_TRACE(name);
            const lir_pass *pass = pass_named(name);
            ASSERT_NE(pass, nullptr);
            lir_pass_state state{};
            state.context = context;
            state.module = context->module;
            state.pass_number = 1;
            // Blocks are counted in main only, before and after the pass, and the reductions are
            // added up over both passes and all checked shapes.
            const uint32_t before = main_function()->cfg->block_count;
            ASSERT_TRUE(lir_run_pass(&state, pass));
            merged_blocks += before - main_function()->cfg->block_count;
            for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next) {
                SCOPED_TRACE(e->function->name);
                // Dominators from before the pass do not fit a graph whose blocks were merged, so
                // they are computed again ahead of the check that operands dominate their users.
                ASSERT_TRUE(lir_function_compute_dominators(context->pool, e->function));
                lir_test::check_invariants(e->function);
                lir_test::check_ssa(e->function);
            }
        }
        // Counts the symbols in list 8 whose names begin with the 12 characters "cnst_alloca_".
        // The number is kept for constant_table alone, where a[3] is filled with 1.0, 2.0 and 3.0
        // and then read at a[k].
        uint32_t shape_tables = 0;
        for (lir_symbol_entry *e = context->module->symbols[8]; e != nullptr; e = e->next)
            shape_tables += strncmp(e->symbol->name, "cnst_alloca_", 12) == 0 ? 1 : 0;
        if (strcmp(shape->name, "constant_table") == 0)
            tables = shape_tables;
        checked_names.insert(shape->name);
    }
    // With 26 shapes, at least 13 must have been checked. The three select-pass shapes must all be
    // among them, or the table count below would have nothing to measure.
    EXPECT_GE(checked_names.size(), shapes.size() / 2) << "most shapes are generated completely";
    for (const Shape &s : select_pass_shapes)
        EXPECT_EQ(checked_names.count(s.name), 1u) << s.name << " is generated completely";
    EXPECT_GE(tables, 1u) << "the constant table became constant data";
    // The sum covers main in every checked shape, not only short_circuits, so editing one of the
    // other shapes can move it as well.
    EXPECT_GE(merged_blocks, 3u) << "short-circuit tests were merged";
}

} // namespace

namespace {

using namespace lir_gen_test;

// Fixture that grows very deep trees on top of a tiny shader. The nodes are added after the front
// end has run, so the depth puts the lowering to the test and not the parser.
class LirGenDeep : public LirGen {
  protected:
    // Serves both as the number of levels built and as the expected number of additions, so the
    // two cannot drift apart.
    static constexpr uint32_t depth = 100000;

    void SetUp() override
    {
        prepare(VS "uniform float u;\nout float o;\nvoid main() { o = u; }\n", vertex);
        defined("__start")->definition = essl_node_new(session.frontend->pool, ESSL_NODE_COMPOUND, 0);
        main = defined("main");
        // A fatal failure in SetUp() keeps GoogleTest from running the test body, so the tests can
        // use main without checking it again.
        ASSERT_NE(main, nullptr);
    }

    // Wraps one statement in a block of its own. Calling it again on its own result builds the
    // nest from the inside out.
    essl_node *compound(essl_node *child)
    {
        essl_node *node = essl_node_new(session.frontend->pool, ESSL_NODE_COMPOUND, 1);
        EXPECT_NE(node, nullptr);
        node->children[0] = child;
        return node;
    }

    // The symbol belongs to the session of the latest prepare(). A test that prepares another
    // shader has to look it up again.
    essl_symbol *main = nullptr;
};

// Nesting as deep as the parser allows lowers on the walks' own stacks.
TEST_F(LirGenDeep, HundredThousandNestedBlocks)
{
    essl_node *statement = main->definition;
    // The body from the source stays innermost and the last wrapper becomes the body of main. A
    // lowering that called itself once per level would need 100 000 stack frames here.
    for (uint32_t i = 0; i < depth; i++)
        statement = compound(statement);
    main->definition = statement;
    ASSERT_EQ(generate(), 1);
    lir_function *function = lir_module_find_function(context, "main");
    ASSERT_NE(function, nullptr);
    // o = u is lowered once at the bottom: one uniform read and one store.
    uint32_t loads = 0;
    uint32_t stores = 0;
    lir_block_iter iter;
    lir_function_blocks_list_begin(function, &iter);
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
        for (const lir_node *node = block->first_node; node != nullptr; node = node->next) {
            loads += node->opcode == CMPBE_OP_MEM_194 ? 1 : 0;
            stores += node->opcode == CMPBE_OP_STORE ? 1 : 0;
        }
    EXPECT_EQ(loads, 1u);
    EXPECT_EQ(stores, 1u);
}

// o = u + (u + (u + ...)), the right operand nested 100 000 deep: one read
// (the block value cache), then one addition per level.
TEST_F(LirGenDeep, HundredThousandDeepExpression)
{
    // Collects the assignments with a stack of its own. The shader has exactly one, o = u, so the
    // order of the visit does not matter.
    const std::vector<essl_node *> assignments = [&] {
        std::vector<essl_node *> found;
        std::vector<essl_node *> work{main->definition};
        while (!work.empty()) {
            essl_node *node = work.back();
            work.pop_back();
            if (node == nullptr)
                continue;
            if (essl_node_kind(node) == ESSL_NODE_ASSIGN)
                found.push_back(node);
            for (uint32_t i = 0; i < node->child_count; i++)
                work.push_back(node->children[i]);
        }
        return found;
    }();
    ASSERT_EQ(assignments.size(), 1u);
    // Child 1 of the assignment is its right side, the read of u. It becomes the innermost operand
    // of the sum and the model for all the copies.
    essl_node *read = assignments[0]->children[1];
    essl_node *sum = read;
    for (uint32_t i = 0; i < depth; i++) {
        // A fresh copy for each level keeps the operands separate objects, so the single load
        // comes from the block value cache and not from a shared node. After two rounds the sum is
        // u + (u + u), 2 additions over 3 reads; after all of them it is 100 000 additions over
        // 100 001 reads.
        essl_node *copy = essl_node_clone(session.frontend->pool, read);
        ASSERT_NE(copy, nullptr);
        sum = essl_node_new_binary(session.frontend->pool, ESSL_OP_ADD, copy, sum);
        ASSERT_NE(sum, nullptr);
        // The front end has already typed the tree, so a node added by hand gets its type here.
        // Adding two values of the type of u gives that type again.
        sum->type = read->type;
    }
    assignments[0]->children[1] = sum;
    ASSERT_EQ(generate(), 1);
    lir_function *function = lir_module_find_function(context, "main");
    ASSERT_NE(function, nullptr);
    uint32_t loads = 0;
    uint32_t adds = 0;
    lir_block_iter iter;
    lir_function_blocks_list_begin(function, &iter);
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
        for (const lir_node *node = block->first_node; node != nullptr; node = node->next) {
            loads += node->opcode == CMPBE_OP_MEM_194 ? 1 : 0;
            adds += node->opcode == CMPBE_OP_FADD ? 1 : 0;
        }
    EXPECT_EQ(loads, 1u);
    EXPECT_EQ(adds, depth);
}

// One subexpression object reached twice is lowered once.
TEST_F(LirGenDeep, ASharedSubexpressionIsLoweredOnce)
{
    // This replaces the shader from SetUp(), so the wrapper has to be emptied again and main
    // looked up again.
    prepare(VS "uniform float u;\nuniform float w;\nout float o;\nvoid main() { o = u * w; }\n", vertex);
    defined("__start")->definition = essl_node_new(session.frontend->pool, ESSL_NODE_COMPOUND, 0);
    main = defined("main");
    std::vector<essl_node *> work{main->definition};
    essl_node *product = nullptr;
    // The walk stops at the first assignment. Despite its name, product then holds the assignment
    // itself; the multiplication is its child 1.
    while (!work.empty() && product == nullptr) {
        essl_node *node = work.back();
        work.pop_back();
        if (node == nullptr)
            continue;
        if (essl_node_kind(node) == ESSL_NODE_ASSIGN)
            product = node;
        for (uint32_t i = 0; i < node->child_count; i++)
            work.push_back(node->children[i]);
    }
    ASSERT_NE(product, nullptr);
    essl_node *shared = product->children[1];
    // Both operands are the same object, which turns the tree into a graph: u * w + u * w with one
    // node for the product. The lowering has to remember the result of that node, so that the
    // addition takes one multiplication as both of its operands.
    essl_node *twice = essl_node_new_binary(session.frontend->pool, ESSL_OP_ADD, shared, shared);
    ASSERT_NE(twice, nullptr);
    twice->type = shared->type;
    product->children[1] = twice;
    ASSERT_EQ(generate(), 1);
    expect_expected("shared_subexpression");
}

} // namespace

namespace {

using namespace lir_gen_test;

// Sampler elements of arrays and structures, in both modes: the address of
// their symbol plus the unit offset of the element.
TEST_F(LirGen, SamplerElementsAreUnitsOfTheirSymbol)
{
    prepare("#version 320 es\nprecision mediump float;\nstruct S { sampler2D a; sampler2D b[3]; sampler2D c; };\n"
            "uniform S s[2];\nuniform sampler2D t[4];\nuniform int k;\nout vec4 o;\n"
            "void main() { o = texture(s[1].c, vec2(0.0)) + texture(t[k], vec2(0.0)); }\n",
            fragment);
    // The local reference has the same name as the fixture's state(), so the method has to be
    // called through this.
    lir_gen_state &state = *this->state();
    ASSERT_TRUE(lir_gen_declare_all_globals(&state, session.result, context));
    // Here generate() is not used: the expressions are lowered one at a time into an empty
    // function made for them. The state's function and block are set first, since new nodes need a
    // place to go.
    lir_function *function = lir_module_add_function(context, 0, nullptr, "samplers", 0, 0, nullptr);
    ASSERT_NE(function, nullptr);
    state.function = function;
    state.block = lir_block_new(context, function);
    ASSERT_NE(state.block, nullptr);
    std::vector<essl_node *> lvalues;
    std::vector<essl_node *> work{session.result->unit};
    while (!work.empty()) {
        essl_node *node = work.back();
        work.pop_back();
        if (node == nullptr)
            continue;
        // Built-in calls come in two node kinds, and both are looked at. A first argument counts
        // only if it is a sampler, which leaves s[1].c and t[k] from the two texture calls.
        if (essl_node_kind(node) == ESSL_NODE_BUILTIN_CALL_CLASS4 || essl_node_kind(node) == ESSL_NODE_BUILTIN_CALL)
            if (node->child_count != 0 && node->children[0] != nullptr && essl_type_is_sampler(node->children[0]->type))
                lvalues.push_back(node->children[0]);
        for (uint32_t i = 0; i < node->child_count; i++)
            work.push_back(node->children[i]);
    }
    ASSERT_EQ(lvalues.size(), 2u);
    for (essl_node *lvalue : lvalues) {
        essl_symbol *declaration = essl_node_get_referenced_declaration(lvalue);
        ASSERT_NE(declaration, nullptr);
        // If the declaration was split and has a second part, the samplers' symbol is that of the
        // part; otherwise it is that of the declaration itself. The base address below must name
        // the symbol chosen here.
        essl_symbol *parent = declaration->parts[1] != nullptr ? declaration->parts[1] : declaration;
        // The name comes with its length, so the string is built from both. Only s is indexed by a
        // constant, which selects the offset to expect.
        const bool constant = std::string(declaration->name, size_t(declaration->name_length)) == "s";
        // Both modes are held to the same result: asking for the value of a sampler must also give
        // the addition of base and offset, with no load around it.
        for (const uint32_t mode : {LIR_GEN_MODE_ADDRESS, LIR_GEN_MODE_VALUE}) {
            lir_node *address = lir_gen_expr_in_mode(lvalue, &state, mode);
            ASSERT_NE(address, nullptr);
            ASSERT_EQ(address->opcode, CMPBE_OP_ADD);
            EXPECT_EQ(address->type, lir_gen_storage_pointer_type(parent->storage_kind));
            const lir_node *base = lir_node_get_operand(address, 0);
            EXPECT_EQ(base->opcode, CMPBE_OP_SYMBOL_ADDRESS);
            EXPECT_EQ(base->payload.symbol, lir_gen_global_symbol(&state, parent));
            const lir_node *offset = lir_node_get_operand(address, 1);
            // Offsets count samplers, not bytes. S holds 1 for a, 3 for b and 1 for c, so a whole
            // S is 5 units and c starts at unit 4, which puts s[1].c at unit 9. The multiplication
            // and the addition must stay as nodes, although their operands are constants.
            if (constant) {
                // s[1].c: 1 * 5 + 4.
                ASSERT_EQ(offset->opcode, CMPBE_OP_ADD);
                const lir_node *element = lir_node_get_operand(offset, 0);
                ASSERT_EQ(element->opcode, CMPBE_OP_MUL);
                EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(element, 0), 0), 1);
                EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(element, 1), 0), 5);
                EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(offset, 1), 0), 4);
            } else {
                // t[k]: k loaded, times one unit.
                ASSERT_EQ(offset->opcode, CMPBE_OP_MUL);
                // An element of t is a single sampler, so the factor is 1, and the multiplication
                // by it is still expected as a node.
                EXPECT_EQ(lir_const_get_lane_int(lir_node_get_operand(offset, 1), 0), 1);
            }
        }
    }
}

} // namespace

namespace {

using namespace lir_gen_test;

// A return with a value stores it into the return-value storage and jumps
// to the exit; the caller reads it as the call's result.
TEST_F(LirGen, ReturnWithAValueStoresTheReturnValue)
{
    prepare(VS "float f(float x) { if (x > 0.0) return x; return -x; }\n"
               "void main() { gl_Position = vec4(f(1.0)); }\n",
            vertex);
    // The option is set after prepare() and before generate(), so the front end's work is done and
    // only the generation sees it. The wrapper keeps its body in this test.
    session.target->params_by_reference = 1;
    ASSERT_EQ(generate(), 1);
    lir_function *f = lir_module_find_function(context, "f");
    ASSERT_NE(f, nullptr);
    // Both returns of f, the one inside the if and the one at the end, need the common exit block
    // as their target, so it must exist.
    ASSERT_NE(f->cfg->exit, nullptr);
    expect_expected("return_value");
}

// A return without a value in an entry point stores every output
// expression into its storage first.
TEST_F(LirGen, ReturnFromTheEntryStoresItsOutputs)
{
    prepare(FS "out vec4 o;\nvoid main() { o = vec4(0.5); }\n", fragment);
    essl_symbol *start = defined("__start");
    if (start == nullptr)
        start = defined("__startMRT");
    ASSERT_NE(start, nullptr);
    // The wrapper's body becomes a block with a single return. The return node keeps its one child
    // slot, and the null in it marks a return without a value.
    essl_node *body = essl_node_new(session.frontend->pool, ESSL_NODE_COMPOUND, 1);
    ASSERT_NE(body, nullptr);
    body->children[0] = essl_node_new(session.frontend->pool, ESSL_NODE_RETURN, 1);
    ASSERT_NE(body->children[0], nullptr);
    body->children[0]->children[0] = nullptr;
    start->definition = body;
    // Without an output expression the return would have nothing to store, and the test would show
    // nothing.
    ASSERT_NE(session.result->entry_outputs[0], nullptr);
    // The return stores the output before the epilogue reads it back.
    EXPECT_EQ(generate(), 1);
    expect_expected("return_entry_outputs");
}

} // namespace

namespace {

using namespace lir_gen_test;

// Every allocation the lowering of statements, switches, expressions,
// calls, constructors, loads and stores makes can fail; each failure fails
// the unit, and none is reported as success.
TEST_F(LirGenLower, RunningOutOfMemoryFailsTheLoweringAtEveryStep)
{
    // One shader that takes many lowering paths: a short circuit, a ternary, a call with an inout
    // argument, a matrix constructor, stores to x.y, x.zw and the dynamic lane x[n], a loop with
    // continue, and a switch with a default. A path that is not in this source does not get its
    // allocations tested here.
    const char *source = VS "uniform int n;\nuniform bool a;\nuniform bool b;\nuniform vec4 v;\n"
                            "float f(float y, inout vec2 z) { z = z + vec2(y); return y; }\n"
                            "void main() { bool c = a && b; vec4 x = c ? v : -v;\n"
                            "  mat2 m = mat2(v.x); vec2 z = v.xy; x.y = f(m[1].y, z); x.zw = z; x[n] = 1.0;\n"
                            "  for (int i = 0; i < n; i++) { if (i == 2) continue; x = x + v; }\n"
                            "  switch (n) { case 1: x = x * v; break; case 2: break; default: x = v; }\n"
                            "  gl_Position = x; }\n";
    // The setup starts from the source, so a run does not depend on what an earlier lowering left
    // in the tree. The wrapper belongs to the prepared session and has to be emptied each time as
    // well.
    const auto setup = [&] {
        prepare(source, vertex);
        defined("__start")->definition = essl_node_new(session.frontend->pool, ESSL_NODE_COMPOUND, 0);
    };
    EXPECT_GT(sweep_heap_budgets(8192, setup), 0);
}

} // namespace

namespace {

using namespace lir_gen_test;

// The front end turns while and for loops into their guarded forms; the
// plain forms, tested at the top, are made here from them.
TEST_F(LirGenLower, TopTestedLoops)
{
    struct Case {
        const char *source;
        // The node kind the front end made, which is searched for and replaced. It also tells the
        // two cases apart when the plain node is built.
        uint32_t from;
        const char *expected;
    };
    const Case cases[] = {
        {VS "uniform int n;\nvoid main() { int i = 0; while (i < n) { if (i == 2) break; i = i + 1; } }\n",
         ESSL_NODE_WHILE_ROTATED, "while_top_tested"},
        {VS "uniform int n;\nvoid main() { for (int i = 0; i < n; i++) { if (i == 2) continue; gl_Position = "
            "vec4(1.0); } }\n",
         ESSL_NODE_FOR_ROTATED, "for_top_tested"},
    };
    for (const Case &c : cases) {
        prepare(c.source, vertex);
        defined("__start")->definition = essl_node_new(session.frontend->pool, ESSL_NODE_COMPOUND, 0);
        // The walk collects the addresses of the pointers to the nodes, not the nodes. This lets
        // the loop be swapped in its parent through the slot, whatever the parent is, even if the
        // slot is the definition of main itself.
        std::vector<essl_node **> slots;
        std::vector<essl_node **> work{&defined("main")->definition};
        while (!work.empty()) {
            essl_node **slot = work.back();
            work.pop_back();
            if (*slot == nullptr)
                continue;
            if (essl_node_kind(*slot) == c.from)
                slots.push_back(slot);
            for (uint32_t i = 0; i < (*slot)->child_count; i++)
                work.push_back(&(*slot)->children[i]);
        }
        ASSERT_EQ(slots.size(), 1u) << c.expected;
        essl_node *rotated = *slots[0];
        const bool is_for = c.from == ESSL_NODE_FOR_ROTATED;
        // The plain for has 4 children and the plain while 2. The separate loop condition at the
        // end of the rotated for is left out, since a loop tested at the top needs its condition
        // only once.
        essl_node *plain =
            essl_node_new(session.frontend->pool, is_for ? ESSL_NODE_FOR : ESSL_NODE_WHILE, is_for ? 4 : 2);
        ASSERT_NE(plain, nullptr);
        if (is_for) {
            // init, guard, body, step, loop condition -> init, condition, step, body
            plain->children[0] = rotated->children[0];
            plain->children[1] = rotated->children[1];
            plain->children[2] = rotated->children[3];
            plain->children[3] = rotated->children[2];
        } else {
            // Condition and body stand in the same places in both forms, so the first two children
            // carry over unchanged.
            plain->children[0] = rotated->children[0];
            plain->children[1] = rotated->children[1];
        }
        *slots[0] = plain;
        ASSERT_EQ(generate(), 1) << c.expected;
        expect_expected(c.expected, all_terminated());
    }
}

} // namespace
