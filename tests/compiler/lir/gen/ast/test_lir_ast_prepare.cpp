// The syntax-tree preparation the front-end driver runs before IR
// generation: entry wrappers and driver inputs by shader kind, and the
// lowering of functions that return aggregates.

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/essl/builtins/vexa_essl_builtin_functions.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/gen/ast/vexa_lir_ast_prepare.h"
#include "tests/compiler/essl/essl_parse_one.h"
#include "tests/compiler/lir/lir_corpus_files.h"

namespace {

using essl_test::FrontendSession;

// Feeds small ESSL sources through a FrontendSession and inspects the tree, symbol lists and root
// functions left in its result. The tests share no state: each run of a shader gets a fresh
// session, so one source cannot affect the next. After a successful run a test usually starts from
// the wrapper in the entry slot or from a function found by name, then walks its body. An output
// or input split by the preparation leaves two symbols with the same name, so the tests tell them
// apart by the list that holds them, by pointer and by storage kind.
const uint32_t vertex = 1;
const uint32_t fragment = 2;
const uint32_t compute = 4;
const uint32_t tess_control = 5;
// The table of driver inputs also passes a literal 6 for its tessellation shaders with a triangles
// input layout.
const uint32_t geometry = 7;

std::string name_of(const essl_symbol *symbol)
{
    return symbol != nullptr ? std::string(symbol->name, static_cast<size_t>(symbol->name_length)) : "<none>";
}

// Collects matches in preorder with an explicit stack: a parent comes before its children and
// earlier children before later ones. Tests that compare names in source order rely on this. A
// match does not stop the descent, so matches nested inside it are found too.
std::vector<const essl_node *> nodes_where(const essl_node *root, const std::function<bool(const essl_node *)> &match)
{
    std::vector<const essl_node *> found;
    std::vector<const essl_node *> work{root};
    while (!work.empty()) {
        const essl_node *node = work.back();
        work.pop_back();
        // Optional children, such as a missing initialiser, are null in the tree. Dropping them
        // here means that a matcher can use its node without a null check.
        if (node == nullptr)
            continue;
        if (match(node))
            found.push_back(node);
        // Pushed last to first because the stack pops the newest entry: children A, B go on as B,
        // A, so A and its whole subtree are visited before B.
        for (uint32_t i = node->child_count; i > 0; i--)
            work.push_back(node->children[i - 1]);
    }
    return found;
}

// Returns the first entry with that name, or null if there is none. Tests use the null result to
// prove that a symbol has left a list or was never put there.
const essl_symbol *listed(const essl_symbol_list_head &list, const std::string &name)
{
    for (const essl_symbol_list *entry = list.first; entry != nullptr; entry = entry->next)
        if (name_of(entry->symbol) == name)
            return entry->symbol;
    return nullptr;
}

// Function names in the order the result holds them. The items are untyped pointers, hence the
// cast back to symbols.
std::vector<std::string> function_order(const essl_frontend_result *result)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < result->functions.count; i++)
        out.push_back(name_of(static_cast<const essl_symbol *>(result->functions.items[i])));
    return out;
}

// Looks only in the translation unit's own scope, so locals and parameters are not found.
const essl_symbol *global(const FrontendSession &s, const char *name)
{
    return essl_scope_lookup_local(s.result->unit->op.scope, name, static_cast<int32_t>(strlen(name)));
}

// The defined function of that name (a prototype may precede it).
const essl_symbol *defined(const FrontendSession &s, const char *name)
{
    const essl_symbol *symbol = global(s, name);
    // Symbols of one name are chained through next. The walk stops at the first that has a body
    // and gives null if none does; for an overloaded name that is just the first defined overload.
    while (symbol != nullptr && symbol->definition == nullptr)
        symbol = symbol->next;
    return symbol;
}

// The kind is tested first so that the call data is read only from call nodes. The callee is
// compared by name, not by symbol, so a call to an overload would match as well.
bool is_call_of(const essl_node *node, const char *name)
{
    return essl_node_kind(node) == ESSL_NODE_FUNCTION_CALL &&
           name_of(static_cast<const essl_symbol *>(node->datum.call.callee)) == name;
}

TEST(LirAstReturns, StructResultsGoThroughAnOutParameterAndTemporaries)
{
    FrontendSession s;
    // The counts below follow from this source: make has two returns, and main calls it twice,
    // once as an initialiser and once under a member selection.
    ASSERT_TRUE(s.run("struct S { float a; };\n"
                      "S make(float x) { if (x > 1.0) { return S(x); } return S(0.0); }\n"
                      "void main() { S s = make(1.0); float f = make(2.0).a; gl_Position = vec4(s.a + f); }\n",
                      vertex))
        << s.log_text();
    const essl_symbol *make = defined(s, "make");
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(make->type->kind, ESSL_TYPE_VOID);
    // The result parameter is added after the declared ones, so it is looked for at the tail of
    // the list, behind x.
    const essl_var_decl *last = make->parameters;
    while (last != nullptr && last->next != nullptr)
        last = last->next;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(std::string(last->name.ptr, static_cast<size_t>(last->name.len)), "%retval");
    EXPECT_EQ(last->type->kind, ESSL_TYPE_STRUCT);
    // Direction 2 is out. Other tests here expect 1 for plain parameters and 3 for an inout one.
    EXPECT_EQ(last->qualifiers.param_direction, 2u);
    // No return keeps a value; each assigns the parameter instead.
    EXPECT_TRUE(nodes_where(make->definition, [](const essl_node *n) {
                    // A return without a value may have no children at all or a null first child;
                    // both forms are accepted.
                    return essl_node_kind(n) == ESSL_NODE_RETURN && n->child_count != 0 && n->children[0] != nullptr;
                }).empty());
    const auto retval_writes = nodes_where(make->definition, [](const essl_node *n) {
        return essl_node_kind(n) == ESSL_NODE_ASSIGN && essl_node_kind(n->children[0]) == ESSL_NODE_VARIABLE_REF &&
               name_of(n->children[0]->datum.symbol) == "%retval";
    });
    // One write for each return: S(x) in the branch and S(0.0) at the end.
    EXPECT_EQ(retval_writes.size(), 2u);

    // Both calls: (make(..., %tempN), %tempN) with the temporaries declared
    // first in main, numbered in source order.
    const essl_node *body = defined(s, "main")->definition;
    ASSERT_GE(body->child_count, 2u);
    std::vector<std::string> declared;
    for (uint32_t i = 0; i < 2; i++) {
        ASSERT_EQ(essl_node_kind(body->children[i]), ESSL_NODE_VARIABLE_DECL);
        // The temporaries have no initialiser, since the call fills them through its out argument.
        EXPECT_EQ(body->children[i]->children[0], nullptr);
        declared.push_back(name_of(body->children[i]->op.symbol));
    }
    // The later temporary is declared first, the order that results when each new declaration goes
    // to the front of the body.
    EXPECT_EQ(declared, (std::vector<std::string>{"%temp002", "%temp001"}));
    // A comma expression takes its value and type from the right operand. The lowered call can
    // therefore be void while the whole expression still stands where the struct value was used.
    const auto sequences = nodes_where(body, [](const essl_node *n) {
        return essl_node_kind(n) == ESSL_NODE_BINARY && n->op.number == ESSL_OP_COMMA;
    });
    ASSERT_EQ(sequences.size(), 2u);
    std::vector<std::string> temporaries;
    for (const essl_node *sequence : sequences) {
        const essl_node *call = sequence->children[0];
        const essl_node *value = sequence->children[1];
        ASSERT_TRUE(is_call_of(call, "make"));
        EXPECT_EQ(call->type->kind, ESSL_TYPE_VOID);
        EXPECT_EQ(sequence->type->kind, ESSL_TYPE_STRUCT);
        // The original argument plus the temporary passed for the out parameter.
        ASSERT_EQ(call->child_count, 2u);
        ASSERT_EQ(essl_node_kind(value), ESSL_NODE_VARIABLE_REF);
        // The call must write the same variable that the right operand then reads; equal names
        // alone would not prove that.
        EXPECT_EQ(call->children[1]->datum.symbol, value->datum.symbol);
        EXPECT_EQ(value->datum.symbol->scope_class, ESSL_SCOPE_CLASS_LOCAL);
        temporaries.push_back(name_of(value->datum.symbol));
    }
    // Preorder gives source order here, so %temp001 belongs to make(1.0) and %temp002 to
    // make(2.0).a, the reverse of the declaration order checked above.
    EXPECT_EQ(temporaries, (std::vector<std::string>{"%temp001", "%temp002"}));
}

TEST(LirAstReturns, MatrixAndArrayResultsAreLoweredScalarsAreNot)
{
    FrontendSession s;
    ASSERT_TRUE(s.run("#version 300 es\nmat2 m() { return mat2(1.0); }\nfloat[2] a() { return float[2](1.0, 2.0); }\n"
                      "float f() { return 1.0; }\n"
                      "void main() { gl_Position = vec4(m()[0].x, a()[1], f(), 1.0); }\n",
                      vertex))
        << s.log_text();
    EXPECT_EQ(defined(s, "m")->type->kind, ESSL_TYPE_VOID);
    EXPECT_EQ(defined(s, "a")->type->kind, ESSL_TYPE_VOID);
    EXPECT_EQ(defined(s, "f")->type->kind, ESSL_TYPE_FLOAT);
    // f declares no parameters, so an empty list shows that no result parameter was added.
    EXPECT_EQ(defined(s, "f")->parameters, nullptr);
    const auto sequences = nodes_where(defined(s, "main")->definition, [](const essl_node *n) {
        return essl_node_kind(n) == ESSL_NODE_BINARY && n->op.number == ESSL_OP_COMMA;
    });
    // The source has no comma operator of its own, as commas between arguments do not count. The
    // two found stem from m() and a(), and the call of the scalar f stays as it was.
    EXPECT_EQ(sequences.size(), 2u);
}

TEST(LirAstEntry, VertexOutputsAreRedirectedThroughTheWrapper)
{
    const struct {
        const char *text;
        bool point_size_used;
    } cases[] = {
        {"void main() { gl_Position = vec4(1.0); }\n", false},
        {"void main() { gl_Position = vec4(1.0); gl_PointSize = 2.0; }\n", true},
    };
    for (const auto &c : cases) {
        FrontendSession s;
        ASSERT_TRUE(s.run(c.text, vertex)) << c.text << s.log_text();
        const essl_symbol *wrapper = s.result->root_functions[LIR_AST_ENTRY_SLOT];
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(name_of(wrapper), "__start");
        EXPECT_TRUE(wrapper->entry);
        EXPECT_EQ(wrapper->category, ESSL_SYMBOL_FUNCTION);
        EXPECT_EQ(wrapper->type->kind, ESSL_TYPE_VOID);
        // Both transform-feedback symbols are expected even when the shader does not write
        // gl_PointSize. Only the used flag of the size symbol follows the shader.
        const essl_symbol *xfb_size = listed(s.result->vertex_outputs, "gl_vexa_XFB_PointSize");
        const essl_symbol *xfb_position = listed(s.result->vertex_outputs, "gl_vexa_XFB_Position");
        ASSERT_NE(xfb_size, nullptr) << c.text;
        ASSERT_NE(xfb_position, nullptr) << c.text;
        EXPECT_EQ(xfb_size->used, c.point_size_used) << c.text;
        EXPECT_EQ(xfb_size->builtin_id, 71u);
        EXPECT_TRUE(xfb_position->used);
        EXPECT_EQ(xfb_position->storage_kind, 17u);
        // The body's gl_Position is a plain global now; its copy, which
        // keeps the output role, is written after main returns.
        const essl_symbol *position = listed(s.result->vertex_outputs, "gl_Position");
        ASSERT_NE(position, nullptr);
        EXPECT_EQ(position->storage_kind, 17u);
        const essl_symbol *body_position = listed(s.result->plain_globals, "gl_Position");
        ASSERT_NE(body_position, nullptr);
        EXPECT_NE(body_position, position);
        EXPECT_EQ(body_position->storage_kind, 0u);
        EXPECT_EQ(body_position->builtin_id, 0u);
        const essl_node *body = wrapper->definition;
        ASSERT_NE(body, nullptr);
        // At least the call of main, one copy and the closing return.
        ASSERT_GE(body->child_count, 3u);
        // The child count stands for "not found". With three statements and main at 0 the check
        // below is 1 < 3 and passes; without a call it would be 4 < 3 and fail. It also demands a
        // statement after the call.
        uint32_t call_at = body->child_count;
        for (uint32_t i = 0; i < body->child_count; i++)
            if (is_call_of(body->children[i], "main"))
                call_at = i;
        ASSERT_LT(call_at + 1, body->child_count) << c.text;
        const essl_node *copy = nullptr;
        // Starts behind the call, so a copy made before main, when the body has not yet written
        // its value, would not be accepted.
        for (uint32_t i = call_at + 1; i < body->child_count; i++)
            if (essl_node_kind(body->children[i]) == ESSL_NODE_ASSIGN &&
                body->children[i]->children[0]->datum.symbol == position)
                copy = body->children[i];
        ASSERT_NE(copy, nullptr) << c.text;
        // The value comes from the global that main wrote, not from the output symbol itself.
        EXPECT_EQ(copy->children[1]->datum.symbol, body_position);
        // gl_PointSize is copied out only when the shader wrote it.
        const essl_symbol *point_size = listed(s.result->vertex_outputs, "gl_PointSize");
        ASSERT_NE(point_size, nullptr);
        EXPECT_EQ(point_size->storage_kind, 17u);
        EXPECT_EQ(listed(s.result->plain_globals, "gl_PointSize") != nullptr, c.point_size_used) << c.text;
        EXPECT_EQ(essl_node_kind(body->children[body->child_count - 1]), ESSL_NODE_RETURN);
        // The transform-feedback copies are not redirected.
        for (const essl_node *n : nodes_where(body, [](const essl_node *n) {
                 return essl_node_kind(n) == ESSL_NODE_ASSIGN && n->child_count != 0 &&
                        essl_node_kind(n->children[0]) == ESSL_NODE_VARIABLE_REF;
             })) {
            // The search also covers assignments nested in other statements of the wrapper, so a
            // redirected copy inside a conditional would be caught.
            const uint32_t id = n->children[0]->datum.symbol->builtin_id;
            EXPECT_TRUE(id != 70u && id != 71u) << name_of(n->children[0]->datum.symbol);
        }
    }
}

TEST(LirAstEntry, FragmentWrappersAreNamedByTheirOutputs)
{
    const struct {
        const char *text;
        const char *entry;
        // The expected entry_kind: 0 for the built-in colour outputs, 1 for outputs the shader
        // declares.
        uint32_t kind;
        // How many output slots are filled, counted by location and not by variable. In the last
        // case c[2] takes slots 0 and 1 and d takes slot 3, which makes 3 with slot 2 left empty.
        uint32_t slots;
        // The outputs that become plain globals.
        std::vector<std::string> demoted;
    } cases[] = {
        {"precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n", "__start", 0, 1, {"gl_FragColor"}},
        {"precision mediump float;\nvoid main() { gl_FragData[0] = vec4(1.0); }\n", "__start", 0, 1, {"gl_FragData"}},
        {"#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n",
         "__startMRT",
         1,
         1,
         {"c"}},
        {"#version 300 es\nprecision mediump float;\nlayout(location = 0) out vec4 c[2];\n"
         "layout(location = 3) out vec4 d;\nvoid main() { c[0] = vec4(1.0); c[1] = vec4(0.0); d = c[1]; }\n",
         "__startMRT",
         1,
         3,
         {"c", "d"}},
    };
    for (const auto &c : cases) {
        FrontendSession s;
        ASSERT_TRUE(s.run(c.text, fragment)) << c.text << s.log_text();
        const essl_frontend_result &r = *s.result;
        const essl_symbol *wrapper = r.root_functions[LIR_AST_ENTRY_SLOT];
        ASSERT_NE(wrapper, nullptr) << c.text;
        EXPECT_EQ(name_of(wrapper), c.entry) << c.text;
        EXPECT_EQ(r.entry_kind, c.kind) << c.text;
        uint32_t filled = 0;
        // Goes through the full range instead of stopping at the first null, because locations may
        // leave gaps. A filled slot must also have its type.
        for (uint32_t i = 0; i < ESSL_ENTRY_OUTPUT_SLOTS; i++)
            if (r.entry_outputs[i] != nullptr) {
                filled++;
                ASSERT_NE(r.entry_output_types[i], nullptr) << c.text << i;
                // Outputs are read at high precision.
                if (c.kind == LIR_AST_WRAPPER_MRT) {
                    // These shaders set mediump as their default float precision, so a high result
                    // shows that the wrapper does not just take over the declared precision.
                    EXPECT_EQ(r.entry_output_types[i]->precision, ESSL_PRECISION_HIGH) << c.text << i;
                }
            }
        EXPECT_EQ(filled, c.slots) << c.text;
        // The wrapper returns the first output's type.
        ASSERT_NE(r.entry_outputs[0], nullptr);
        // In the array case too this is a four-component float: the first output is the element
        // c[0], not the whole array c.
        EXPECT_EQ(wrapper->type->kind, ESSL_TYPE_FLOAT) << c.text;
        EXPECT_EQ(wrapper->type->vector_size, 4u) << c.text;
        if (c.kind == 0) {
            // For the built-in outputs the slot holds a precision conversion instead of a bare
            // reference to the output.
            EXPECT_EQ(essl_node_kind(r.entry_outputs[0]), ESSL_NODE_TYPE_CONVERT);
            EXPECT_EQ(r.entry_outputs[0]->op.number, ESSL_OP_PRECISION_CONVERT);
        }
        // Demoted outputs leave the output list.
        for (const std::string &output : c.demoted) {
            // Checked from both sides: the name must be gone from the outputs and present among
            // the plain globals, where it has storage kind 0.
            EXPECT_EQ(listed(r.fragment_outputs, output), nullptr) << c.text << output;
            const essl_symbol *plain = listed(r.plain_globals, output);
            ASSERT_NE(plain, nullptr) << c.text << output;
            EXPECT_EQ(plain->storage_kind, 0u);
        }
    }
    // The second shader: the output slots name the variable by location.
    FrontendSession mrt;
    // Uses the table's last entry, with c[2] at location 0 and d at location 3.
    ASSERT_TRUE(mrt.run(cases[3].text, fragment)) << mrt.log_text();
    EXPECT_EQ(name_of(mrt.result->root_functions[LIR_AST_FRAGMENT_OUTPUT_SLOT]), "c");
    EXPECT_EQ(name_of(mrt.result->root_functions[LIR_AST_FRAGMENT_OUTPUT_SLOT + 3]), "d");
    // A root slot names a variable only at its first location. The array c also covers location 1,
    // yet that slot stays null.
    EXPECT_EQ(mrt.result->root_functions[LIR_AST_FRAGMENT_OUTPUT_SLOT + 1], nullptr);
    ASSERT_NE(mrt.result->entry_outputs[1], nullptr);
    // The entry outputs, unlike the root slots, are held per element, so location 1 is an index
    // expression into c.
    EXPECT_EQ(mrt.result->entry_outputs[1]->op.number, ESSL_OP_INDEX);
}

TEST(LirAstEntry, FragmentDepthIsInlinedAsAnInOutParameter)
{
    FrontendSession s;
    ASSERT_TRUE(s.run("#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                      "void main() { c = vec4(gl_FragCoord.x); gl_FragDepth = 0.5; }\n",
                      fragment))
        << s.log_text();
    const essl_frontend_result &r = *s.result;
    // The shader writes depth and nothing to stencil, so the two flags must come out different.
    EXPECT_TRUE(r.writes_frag_depth);
    EXPECT_FALSE(r.writes_frag_stencil);
    const essl_symbol *wrapper = r.root_functions[LIR_AST_ENTRY_SLOT];
    ASSERT_NE(wrapper->parameters, nullptr);
    EXPECT_EQ(std::string(wrapper->parameters->name.ptr, static_cast<size_t>(wrapper->parameters->name.len)),
              "?inlined_frag_depth");
    // Direction 3 is inout, where the result parameter of a lowered aggregate return has 2.
    EXPECT_EQ(wrapper->parameters->qualifiers.param_direction, 3u);
    ASSERT_NE(r.entry_depth_assignment, nullptr);
    // The value assigned comes from gl_FragDepth, which is now a plain global with storage kind 0,
    // just like the demoted colour outputs.
    EXPECT_EQ(name_of(r.entry_depth_assignment->children[1]->datum.symbol), "gl_FragDepth");
    EXPECT_EQ(r.entry_depth_assignment->children[1]->datum.symbol->storage_kind, 0u);
    // gl_FragCoord moved to the built-in inputs, interpolated smoothly.
    const essl_symbol *coord = listed(r.fragment_inputs, "gl_FragCoord");
    ASSERT_NE(coord, nullptr);
    EXPECT_EQ(coord->storage_kind, 18u);
    EXPECT_EQ(coord->qualifiers.interpolation, 1u);
    // The symbol is moved, not copied, so it must no longer be in its former list.
    EXPECT_EQ(listed(r.other_globals, "gl_FragCoord"), nullptr);
}

TEST(LirAstEntry, FetchedColourIsCopiedInBeforeMain)
{
    FrontendSession s;
    ASSERT_TRUE(s.run("#extension GL_QOR_shader_framebuffer_fetch : require\nprecision mediump float;\n"
                      "void main() { gl_FragColor = gl_LastFragColorQOR * 0.5; }\n",
                      fragment))
        << s.log_text();
    // The body reads a plain global; the copy keeps the built-in role and
    // the wrapper fills the one from the other before main runs.
    const essl_symbol *body_symbol = listed(s.result->plain_globals, "gl_LastFragColorQOR");
    const essl_symbol *copy = listed(s.result->other_globals, "gl_LastFragColorQOR");
    ASSERT_NE(body_symbol, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(body_symbol, copy);
    // The built-in id goes with the copy, while the symbol the body reads is left with id 0. This
    // is the output redirection mirrored for an input.
    EXPECT_EQ(copy->builtin_id, 43u);
    EXPECT_EQ(body_symbol->builtin_id, 0u);
    const essl_node *body = s.result->root_functions[LIR_AST_ENTRY_SLOT]->definition;
    bool before_main = false;
    // Stops at the call of main, so a copy made after it does not count: by then the body would
    // already have read the global.
    for (uint32_t i = 0; i < body->child_count && !is_call_of(body->children[i], "main"); i++) {
        const essl_node *n = body->children[i];
        // Once true it stays true, so later statements cannot undo a match. The operands are
        // looked at only after the node is known to be an assignment.
        before_main =
            before_main || (essl_node_kind(n) == ESSL_NODE_ASSIGN && n->children[0]->datum.symbol == body_symbol &&
                            n->children[1]->datum.symbol == copy);
    }
    EXPECT_TRUE(before_main);
}

TEST(LirAstEntry, GlobalInitialisersRunInTheWrapper)
{
    FrontendSession s;
    // One global of each sort: g with an initialiser, v an output array, w a scalar output.
    ASSERT_TRUE(s.run("#version 300 es\nfloat g = 2.0;\nout float v[2];\nout float w;\n"
                      "void main() { gl_Position = vec4(g); v[0] = 1.0; w = 1.0; }\n",
                      vertex))
        << s.log_text();
    const essl_node *body = s.result->root_functions[LIR_AST_ENTRY_SLOT]->definition;
    std::vector<std::string> before_main;
    const essl_node *zero = nullptr;
    for (uint32_t i = 0; i < body->child_count && !is_call_of(body->children[i], "main"); i++) {
        const essl_node *n = body->children[i];
        // Other statements may stand before the call; only assignments matter for the order
        // checked below.
        if (essl_node_kind(n) != ESSL_NODE_ASSIGN)
            continue;
        before_main.push_back(name_of(n->children[0]->datum.symbol));
        // Keeps the right side of the assignment to v, whose shape is checked after the loop.
        if (before_main.back() == "v")
            zero = n->children[1];
    }
    // The initialised global and the array output; a scalar output and the
    // stage's own outputs get no zero value.
    EXPECT_EQ(before_main, (std::vector<std::string>{"g", "v"}));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(essl_node_kind(zero), ESSL_NODE_CONSTRUCTOR);
    // The constructor has one argument per array element, so float v[2] gives two. This is why the
    // size of an output array decides how large the tree becomes.
    ASSERT_EQ(zero->child_count, 2u);
    EXPECT_EQ(essl_node_kind(zero->children[1]), ESSL_NODE_CONSTANT);
    EXPECT_EQ(zero->children[1]->datum.constant.values[0], 0u);
}

// The zero value of a vertex output costs a node per element, so outputs
// far past any device's output limit are refused as out of memory instead
// of being built; up to the bound they are zero-initialised as usual.
TEST(LirAstEntry, HugeVertexOutputArraysAreRefusedAsOutOfMemory)
{
    // The cases sit on both sides of a bound of 65536 components: 16384 vec4 are 16384 * 4 = 65536
    // and pass, 16385 are 65540 and fail. 1073741824 vec4 make 2^32 components, which would wrap
    // to 0 in 32-bit arithmetic and must still be refused. The last case has a second declarator
    // after the refused one.
    const struct {
        const char *declaration;
        bool accepted;
    } cases[] = {
        {"out float a[65536];", true}, {"out vec4 a[16384];", true},       {"out float a[65537];", false},
        {"out vec4 a[16385];", false}, {"out vec4 a[1073741824];", false}, {"out vec4 a[1073741824], b;", false},
    };
    for (const auto &c : cases) {
        FrontendSession s;
        const bool ok = s.run(
            std::string("#version 300 es\n") + c.declaration + "\nvoid main() { gl_Position = vec4(0.0); }\n", vertex);
        EXPECT_EQ(ok, c.accepted) << c.declaration << "\n" << s.log_text();
        // The flag must be set for refused shaders and clear for accepted ones, so a refusal for
        // some other reason does not pass.
        EXPECT_EQ(s.log.out_of_memory != 0, !c.accepted) << c.declaration;
        if (!c.accepted) {
            // Exactly one error, also when another declarator follows the refused array.
            EXPECT_EQ(s.errors(), 1u) << c.declaration << "\n" << s.log_text();
        }
    }
}

TEST(LirAstEntry, DriverInputsOfTessellationAndFragmentShaders)
{
    const struct {
        std::string text;
        uint32_t stage;
        const char *input;
        // The expected storage kind, which also selects the list to search: 5 means the per-vertex
        // inputs, 18 the fragment inputs.
        uint32_t storage;
        // gl_vexa_TessCoord counts as used only if the shader reads gl_TessCoord.
        // gl_vexa_PrimitiveID is marked used although neither of its shaders mentions a primitive
        // id.
        bool used;
    } cases[] = {
        {"#version 320 es\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(gl_TessCoord, 1.0); }\n", 6,
         "gl_vexa_TessCoord", 5, true},
        {"#version 320 es\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(1.0); }\n", 6, "gl_vexa_TessCoord",
         5, false},
        {"#version 320 es\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(1.0); }\n", 6, "gl_vexa_PrimitiveID",
         5, true},
        {"#version 320 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n", fragment,
         "gl_vexa_PrimitiveID", 18, true},
    };
    for (const auto &c : cases) {
        FrontendSession s;
        ASSERT_TRUE(s.run(c.text, c.stage)) << c.text << s.log_text();
        const essl_symbol_list_head &list = c.storage == 5 ? s.result->per_vertex_inputs : s.result->fragment_inputs;
        const essl_symbol *input = listed(list, c.input);
        ASSERT_NE(input, nullptr) << c.text << c.input;
        EXPECT_EQ(input->storage_kind, c.storage);
        EXPECT_EQ(input->used, c.used) << c.text << c.input;
        EXPECT_EQ(input->scope_class, ESSL_SCOPE_CLASS_GLOBAL);
        EXPECT_EQ(input->qualifiers.storage, ESSL_STORAGE_IN);
        // The input must also be found by name in the unit's scope, and as the same symbol that
        // the list holds.
        EXPECT_EQ(global(s, c.input), input);
    }
    // A fragment shader without the geometry stage's extension gets none.
    FrontendSession plain;
    // The same source as the table's last case except for the version line, 300 es in place of 320
    // es.
    ASSERT_TRUE(
        plain.run("#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n", fragment))
        << plain.log_text();
    EXPECT_EQ(listed(plain.result->fragment_inputs, "gl_vexa_PrimitiveID"), nullptr);
}

TEST(LirAstEntry, JumpShadersForwardTheParametersOfMain)
{
    for (const uint32_t stage : {vertex, compute}) {
        FrontendSession s;
        // Compute needs a local size, and only the vertex body reads a and b. The compute case
        // thus shows that parameters are forwarded even when main ignores them.
        const std::string text = std::string("#version 310 es\n#extension GL_QOR_jump : require\n") +
                                 (stage == compute ? "layout(local_size_x = 1) in;\n" : "") +
                                 "void main(int a, float b) { " +
                                 (stage == vertex ? "gl_Position = vec4(float(a) + b);" : "") + " }\n";
        ASSERT_TRUE(s.run(text, stage)) << text << s.log_text();
        const essl_symbol *wrapper = s.result->root_functions[LIR_AST_ENTRY_SLOT];
        std::vector<std::string> parameters;
        for (const essl_var_decl *p = wrapper->parameters; p != nullptr; p = p->next) {
            parameters.emplace_back(p->name.ptr, static_cast<size_t>(p->name.len));
            EXPECT_EQ(p->qualifiers.param_direction, 1u);
        }
        EXPECT_EQ(parameters, (std::vector<std::string>{"a", "b"})) << text;
        const auto calls = nodes_where(wrapper->definition, [](const essl_node *n) { return is_call_of(n, "main"); });
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0]->child_count, 2u);
        EXPECT_EQ(name_of(calls[0]->children[1]->datum.symbol), "b");
        // The argument refers to a parameter and not to a local or global copy of it.
        EXPECT_EQ(calls[0]->children[1]->datum.symbol->scope_class, ESSL_SCOPE_CLASS_PARAMETER);
    }
}

TEST(LirAstEntry, ComputeShadersGetOnlyTheStartWrapper)
{
    FrontendSession s;
    ASSERT_TRUE(
        s.run("#version 310 es\nlayout(local_size_x = 4) in;\nshared float w;\nvoid main() { w = 1.0; }\n", compute))
        << s.log_text();
    EXPECT_EQ(name_of(s.result->root_functions[LIR_AST_ENTRY_SLOT]), "__start");
    // Starts behind the entry slot, just checked, and expects the remaining slots to be empty.
    for (uint32_t i = 1; i < ESSL_ROOT_FUNCTION_SLOTS; i++)
        EXPECT_EQ(s.result->root_functions[i], nullptr) << i;
    // The wrapper comes after main, the function it calls.
    EXPECT_EQ(function_order(s.result), (std::vector<std::string>{"main", "__start"}));
    // Nothing to redirect: the wrapper only calls main and returns.
    const essl_node *body = s.result->root_functions[LIR_AST_ENTRY_SLOT]->definition;
    // Exactly two statements, so the shared variable w gets neither an initial value nor a copy.
    ASSERT_EQ(body->child_count, 2u);
    EXPECT_TRUE(is_call_of(body->children[0], "main"));
    EXPECT_EQ(essl_node_kind(body->children[1]), ESSL_NODE_RETURN);
}

TEST(LirAstEntry, ConstantVectorsAreDeclaredOnlyWhenUsed)
{
    const struct {
        const char *text;
        size_t declarations;
    } cases[] = {
        {"#version 310 es\nvoid main() { gl_Position = vec4(float(gl_MaxComputeWorkGroupCount.x)); }\n", 1},
        {"#version 310 es\nvoid main() { gl_Position = vec4(1.0); }\n", 0},
    };
    for (const auto &c : cases) {
        FrontendSession s;
        ASSERT_TRUE(s.run(c.text, vertex)) << c.text << s.log_text();
        // Searches the whole unit, so a declaration placed inside a function would be counted as
        // well.
        const auto found = nodes_where(s.result->unit, [](const essl_node *n) {
            return essl_node_kind(n) == ESSL_NODE_VARIABLE_DECL &&
                   name_of(n->op.symbol) == "gl_MaxComputeWorkGroupCount";
        });
        ASSERT_EQ(found.size(), c.declarations) << c.text;
        if (!found.empty()) {
            ASSERT_NE(found[0]->children[0], nullptr);
            // The built-in is a three-component vector, so its initialiser must have three
            // components too.
            EXPECT_EQ(found[0]->children[0]->type->vector_size, 3u);
        }
    }
}

TEST(LirAstEntry, GeometryShadersGetThreeFunctionsAndTheIndexInput)
{
    const struct {
        const char *primitive;
        // The width of the index vector. It equals the number of vertices of the primitive except
        // for triangles_adjacency, which has six vertices but still gets three components.
        uint32_t components;
    } cases[] = {{"points", 1}, {"lines", 2}, {"triangles", 3}, {"triangles_adjacency", 3}, {"lines_adjacency", 4}};
    for (const auto &c : cases) {
        const std::string text = std::string("#version 320 es\nlayout(") + c.primitive +
                                 ") in;\nlayout(points, max_vertices = 1) out;\n"
                                 "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";
        FrontendSession s;
        ASSERT_TRUE(s.run(text, geometry)) << text << s.log_text();
        const essl_symbol *index = listed(s.result->per_vertex_inputs, "gl_vexa_IndexBufferInGeometry");
        ASSERT_NE(index, nullptr) << text;
        EXPECT_EQ(index->type->kind, ESSL_TYPE_INT);
        EXPECT_EQ(index->type->vector_size, c.components) << text;
        EXPECT_EQ(index->type->precision, ESSL_PRECISION_HIGH);
        EXPECT_TRUE(index->type->is_unsigned);
        EXPECT_EQ(index->builtin_id, 62u);
        EXPECT_NE(listed(s.result->per_vertex_inputs, "gl_vexa_PrimitiveID"), nullptr);
        EXPECT_EQ(name_of(s.result->root_functions[LIR_AST_ENTRY_SLOT]), "__start_geometry_count");
        EXPECT_EQ(name_of(s.result->root_functions[LIR_AST_GEOMETRY_OUTPUT_SLOT]), "__start_geometry_output");
        // Geometry shaders end with __global_to_attribute, behind the two wrappers, so code that
        // expects the entry slot's function to be last does not hold for them.
        EXPECT_EQ(function_order(s.result),
                  (std::vector<std::string>{"main", "__start_geometry_count", "__start_geometry_output",
                                            "__global_to_attribute"}))
            << text;
    }
}

// The wrapper's conditionals on gl_InvocationID.
std::vector<const essl_node *> invocation_tests(const essl_node *body, uint32_t op)
{
    // Finds conditionals at any depth whose condition is a comparison with the given operator and
    // gl_InvocationID as its left operand. Tests read the other operand and the branch from the
    // node returned.
    return nodes_where(body, [op](const essl_node *n) {
        return essl_node_kind(n) == ESSL_NODE_IF && essl_node_kind(n->children[0]) == ESSL_NODE_BINARY &&
               n->children[0]->op.number == op &&
               name_of(n->children[0]->children[0]->datum.symbol) == "gl_InvocationID";
    });
}

TEST(LirAstEntry, TessellationControlPatchOutputs)
{
    // Builds the same shader for n output vertices, which is also the number of invocations per
    // patch.
    const auto text = [](uint32_t n) {
        return "#version 320 es\nlayout(vertices = " + std::to_string(n) +
               ") out;\npatch out float p;\n"
               "void main() { p = 1.0; gl_out[gl_InvocationID].gl_Position = vec4(0.0); }\n";
    };
    {
        // One invocation per patch: redirected like any output, no barrier.
        FrontendSession s;
        ASSERT_TRUE(s.run(text(1), tess_control)) << s.log_text();
        const essl_node *body = s.result->root_functions[LIR_AST_ENTRY_SLOT]->definition;
        EXPECT_TRUE(nodes_where(body, [](const essl_node *n) {
                        return essl_node_kind(n) == ESSL_NODE_BUILTIN_CALL &&
                               n->op.number == ESSL_BUILTIN_FUNCTION_BARRIER;
                    }).empty());
        const essl_symbol *copy = listed(s.result->patch_outputs, "p");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->storage_kind, 8u);
        // With a single invocation there is nobody to share p with, so it becomes a plain global
        // and not a shared variable.
        EXPECT_EQ(listed(s.result->shared_variables, "p"), nullptr);
        ASSERT_NE(listed(s.result->plain_globals, "p"), nullptr);
        EXPECT_TRUE(invocation_tests(body, ESSL_OP_UINT_LESS).empty());
        EXPECT_NE(listed(s.result->patch_inputs, "gl_vexa_IndexBuffer"), nullptr);
    }
    // 3 is not a power of two and 4 is, so the two values take different sides of the guard
    // condition below.
    for (const uint32_t n : {3u, 4u}) {
        FrontendSession s;
        ASSERT_TRUE(s.run(text(n), tess_control)) << s.log_text();
        const essl_node *body = s.result->root_functions[LIR_AST_ENTRY_SLOT]->definition;
        // The invocations share p; invocation 0 copies it out after the
        // barrier.
        const essl_symbol *shared = listed(s.result->shared_variables, "p");
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->storage_kind, 2u);
        EXPECT_EQ(shared->qualifiers.storage, ESSL_STORAGE_SHARED);
        const essl_symbol *copy = listed(s.result->patch_outputs, "p");
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, shared);
        // Exactly one barrier: any invocation may write p, so the copy has to wait until the
        // others have finished main.
        EXPECT_EQ(nodes_where(body,
                              [](const essl_node *n) {
                                  return essl_node_kind(n) == ESSL_NODE_BUILTIN_CALL &&
                                         n->op.number == ESSL_BUILTIN_FUNCTION_BARRIER;
                              })
                      .size(),
                  1u);
        // The wrapper is lowered with the other bodies: its whole-value int
        // equality is a scalar one.
        const auto first = invocation_tests(body, ESSL_OP_INT_EQUAL);
        ASSERT_EQ(first.size(), 1u);
        // Follows the conditional to its branch, the first statement there and the target of that
        // assignment, which must be the real patch output.
        EXPECT_EQ(first[0]->children[1]->children[0]->children[0]->datum.symbol, copy);
        // A padded patch: only invocations 0 to n - 1 run main.
        const uint32_t warp = hwfeat_get_warp_width(s.frontend->target->options->gpu.features);
        // n & (n - 1) is zero just for powers of two: 3 & 2 = 2, but 4 & 3 = 0. For a warp width
        // of 32, 3 < 16 and not a power of two gives a guard, while 4 gives none. The width is
        // read from the target's features, so the expectation follows the configured hardware.
        const bool guarded = n < warp / 2 && (n & (n - 1)) != 0;
        const auto guards = invocation_tests(body, ESSL_OP_UINT_LESS);
        ASSERT_EQ(guards.size(), guarded ? 1u : 0u) << n << " " << warp;
        if (guarded) {
            // The right operand of the comparison gl_InvocationID < n, a constant equal to the
            // number of output vertices.
            const essl_node *bound = guards[0]->children[0]->children[1];
            EXPECT_EQ(bound->datum.constant.values[0], uint64_t(n));
        }
    }
}

TEST(LirAstEntry, BlendAndUnknownKindsFail)
{
    FrontendSession s;
    ASSERT_TRUE(s.run("void main() { gl_Position = vec4(1.0); }\n", vertex)) << s.log_text();
    for (const uint32_t kind : {3u, 0u, 8u}) {
        lir_target target = *s.result->target;
        target.kind = kind;
        s.result->target = &target;
        lir_ast_prepare_state state;
        // Cleared first so that the fields not set below are zero or null. The pool, log and type
        // table are those of the session that built the tree.
        memset(&state, 0, sizeof(state));
        state.pool = s.frontend->pool;
        state.log = s.frontend->log;
        state.types = s.frontend->types;
        // Zero is the failure result. The cast is needed because the lookup helper returns a const
        // symbol.
        EXPECT_EQ(lir_ast_prepare_entry(&state, s.result, s.result->unit, const_cast<essl_symbol *>(defined(s, "main")),
                                        nullptr),
                  0)
            << kind;
    }
    EXPECT_STREQ(lir_ast_entry_name(LIR_AST_WRAPPER_MRT), "__startMRT");
    EXPECT_STREQ(lir_ast_entry_name(LIR_AST_WRAPPER_SINGLE), "__start");
    // Only the MRT wrapper has a name of its own; the single and block kinds share theirs.
    EXPECT_STREQ(lir_ast_entry_name(LIR_AST_WRAPPER_BLOCK), "__start");
}

TEST(LirAstEntry, EveryAcceptedCorpusShaderKeepsATypedTree)
{
    const std::vector<std::string> files = lir_corpus::accepted_files(ESSL_CORPUS_DIR);
    // With no files the loop below would check nothing and the test would pass.
    ASSERT_FALSE(files.empty());
    for (const std::string &file : files) {
        FrontendSession s;
        // The shader kind is derived from the file name.
        ASSERT_TRUE(s.run(lir_corpus::read_file(std::string(ESSL_CORPUS_DIR) + "/" + file), lir_corpus::stage_of(file)))
            << file << "\n"
            << s.log_text();
        const essl_symbol *wrapper = s.result->root_functions[LIR_AST_ENTRY_SLOT];
        ASSERT_NE(wrapper, nullptr) << file;
        EXPECT_TRUE(wrapper->entry) << file;
        // Every expression, old or made by the preparation, has its type.
        const auto untyped = nodes_where(s.result->unit, [](const essl_node *n) {
            return (essl_node_kind(n) & ESSL_NODE_CATEGORY_MASK) == ESSL_NODE_CATEGORY_EXPRESSION && n->type == nullptr;
        });
        // The streamed message is evaluated only if the expectation fails, so front() is not
        // called on an empty vector.
        EXPECT_TRUE(untyped.empty()) << file << ": " << untyped.size() << " untyped, first of kind "
                                     << essl_node_kind(untyped.front());
        // The order ends with the wrapper (or, for geometry shaders, the
        // attribute copy after the two wrappers).
        ASSERT_NE(s.result->functions.count, 0u) << file;
        const essl_symbol *last =
            static_cast<const essl_symbol *>(s.result->functions.items[s.result->functions.count - 1]);
        EXPECT_TRUE(last->entry) << file;
    }
}

} // namespace
