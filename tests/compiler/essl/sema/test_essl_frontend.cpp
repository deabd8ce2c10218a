// The front-end driver and the precision pass, through whole shaders.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "tests/compiler/essl/essl_parse_one.h"
#include "tests/compiler/essl/essl_verdict_cases.h"

namespace {

using essl_test::FrontendSession;

// Stage numbers as FrontendSession::run takes them; the builtin fixture passes fragment to
// lir_target_new as well. They are plain values and not bits to combine: the test of the edges of
// the rules uses 5 and 7 for two further stages, and 5 would otherwise read as vertex together
// with compute.
const uint32_t vertex = 1;
const uint32_t fragment = 2;
const uint32_t compute = 4;

// Every node of the tree below node, parents first.
std::vector<essl_node *> all_nodes(essl_node *node)
{
    // The walk keeps its own stack instead of recursing, so deep trees cost heap and not call
    // stack. It keeps no record of visited nodes: a node reachable from two parents is listed
    // twice, which matters to tests that count matches.
    std::vector<essl_node *> out;
    std::vector<essl_node *> work{node};
    while (!work.empty()) {
        essl_node *n = work.back();
        work.pop_back();
        // The test is made on the popped node, so a null root and null child slots are both
        // dropped here, and the predicates given to nodes_where never receive null.
        if (n == nullptr)
            continue;
        out.push_back(n);
        // Children go on the stack last to first, so the first child is popped first and the
        // output reads left to right. For children A and B the stack gets B, then A; A and
        // everything below it come out before B. Counting i down to 1 and indexing i - 1 keeps the
        // unsigned counter from wrapping at zero.
        for (uint32_t i = n->child_count; i > 0; i--)
            work.push_back(n->children[i - 1]);
    }
    return out;
}

// Reads s.result without a check, so a caller has to assert that the run succeeded first. The
// returned pointers lead into the session's own tree and are not copies.
std::vector<essl_node *> nodes_where(FrontendSession &s, const std::function<bool(const essl_node *)> &match)
{
    std::vector<essl_node *> out;
    for (essl_node *n : all_nodes(s.result->unit))
        if (match(n))
            out.push_back(n);
    return out;
}

std::vector<essl_node *> nodes_of_kind(FrontendSession &s, uint32_t kind)
{
    return nodes_where(s, [kind](const essl_node *n) { return essl_node_kind(n) == kind; });
}

// The name is compared through its stored length, so nothing here depends on a terminating zero. A
// reference wrapped in a conversion node has another kind and gives false; the precision tests use
// that to show that an operand was left unconverted.
bool is_ref_to(const essl_node *node, const char *name)
{
    return node != nullptr && essl_node_kind(node) == ESSL_NODE_VARIABLE_REF &&
           std::string(node->datum.symbol->name, static_cast<size_t>(node->datum.symbol->name_length)) == name;
}

// Keeps the order of the linked list, which the tests on global lists compare exactly. An empty
// list gives an empty vector.
std::vector<std::string> names(const essl_symbol_list_head &list)
{
    std::vector<std::string> out;
    for (const essl_symbol_list *e = list.first; e != nullptr; e = e->next)
        out.emplace_back(e->symbol->name, static_cast<size_t>(e->symbol->name_length));
    return out;
}

// One shader with the outcome expected of it. Listing a message also means that the run must fail,
// so a shader that compiles with a warning can't be described by this type; such shaders are
// checked in tests of their own or through VerdictCase.
struct Case {
    uint32_t stage;
    std::string text;
    // Empty: a result with no error.
    std::vector<const char *> messages;
};

// N is deduced from the array argument, so a table is passed without a separate count and a new
// row is picked up by itself.
template <size_t N> void expect_cases(const Case (&cases)[N])
{
    for (const Case &c : cases) {
        // A new session for each row, so that the log and the error count read below belong to
        // this shader alone.
        FrontendSession s;
        // These are EXPECT checks, so a failing row is reported along with its shader text and the
        // rows after it still run.
        EXPECT_EQ(s.run(c.text, c.stage), c.messages.empty()) << c.text << s.log_text();
        // Each message is looked up as a substring anywhere in the log. Neither the order nor the
        // number of diagnostics is checked, and a row may leave out the leading code, as several
        // rows for main() do.
        for (const char *message : c.messages)
            EXPECT_NE(s.log_text().find(message), std::string::npos) << c.text << "\n" << s.log_text();
        if (c.messages.empty()) {
            // A successful return alone isn't enough: no error may have been counted either.
            // Warnings in the log don't fail the row.
            EXPECT_EQ(s.errors(), 0u) << c.text << s.log_text();
        }
    }
}

// Contains the #version line, so it has to be the very start of a shader. It is a plain character
// pointer, hence the std::string around it wherever more text is added.
const char *const local_size = "#version 310 es\nlayout(local_size_x = 64) in;\n";

// Pairs declarations that lack a default precision with close neighbours that are accepted. A
// float member declared before any default passes when the default follows and no variable has the
// struct type; with a uniform of that type and no default at all, the member is reported by name.
TEST(EsslPrecision, MessagesOfMissingDefaultsAndTheSharedLimit)
{
    // The shared limit is on the sum over all declarations. 8192 floats of 4 bytes are 32768 bytes
    // and fit, and 8193 are 4 bytes over. 4096 floats and 1025 vec4 make 16384 + 16400 = 32784, 16
    // bytes over, although either array would fit alone.
    const Case cases[] = {
        {fragment, "float x;\nvoid main() {}\n", {"S0032: no default precision defined for variable 'x'"}},
        {fragment,
         "float f() { return 1.0; }\nvoid main() {}\n",
         {"S0033: no default precision defined for function 'f'"}},
        {fragment, "precision mediump float;\nvoid f(float) {}\nvoid main() {}\n", {}},
        {fragment, "void f(float p) {}\nvoid main() {}\n", {"S0032: no default precision defined for parameter 'p'"}},
        {fragment, "struct S { float m; };\nprecision mediump float;\nvoid main() {}\n", {}},
        {fragment,
         "struct S { float m; };\nuniform S s;\nvoid main() {}\n",
         {"S0032: no default precision defined for member 'm'"}},
        {fragment,
         "#version 300 es\nuniform sampler3D s;\nvoid main() {}\n",
         {"S0032: no default precision defined for variable 's'"}},
        {fragment, "#version 300 es\nuniform highp sampler3D s;\nvoid main() {}\n", {}},
        {vertex, "float x;\nvoid main() { gl_Position = vec4(x); }\n", {}},
        // ESSL 1.00 fragment built-ins are mediump, so expressions over
        // them have a precision without any default.
        {fragment, "void main() { highp vec4 c = vec4(1.0); gl_FragColor = c; }\n", {}},
        {fragment, "void main() { if (gl_FragCoord.x > 1.0) discard; }\n", {}},
        {fragment, "void main() { highp vec2 p = gl_PointCoord * 2.0; gl_FragData[0] = vec4(p, 0.0, 1.0); }\n", {}},
        // Block scoped defaults.
        {fragment,
         "void main() { { precision highp float; float a; } float b; }\n",
         {"S0032: no default precision defined for variable 'b'"}},
        {fragment, "void main() { precision highp float; { float a; } float b; }\n", {}},
        // The shared limit: 8192 floats fill it exactly.
        {compute, std::string(local_size) + "shared float s[8192];\nvoid main() {}\n", {}},
        {compute,
         std::string(local_size) + "shared float s[8193];\nvoid main() {}\n",
         {"L0001: Too many shared variables declared"}},
        {compute,
         std::string(local_size) + "shared float s[4096];\nshared vec4 t[1025];\nvoid main() {}\n",
         {"L0001: Too many shared variables declared"}},
        // 2^32 bytes: the total does not wrap to nothing.
        {compute,
         std::string(local_size) + "shared vec4 s[268435456];\nvoid main() {}\n",
         {"L0001: Too many shared variables declared"}},
    };
    expect_cases(cases);
}

// In the numbers of essl_precision_of, lowp is 1, mediump 2 and highp 3. The shader's default is
// highp, yet a + b comes out as 2, so the result follows from the operands and not from the
// default.
TEST(EsslPrecision, ExpressionsTakeTheLargestOperandPrecisionAndConvert)
{
    FrontendSession s;
    ASSERT_TRUE(s.run("precision highp float;\nuniform lowp float a;\nuniform mediump float b;\nuniform highp float "
                      "c;\nvoid main() { gl_Position = vec4(a + b, b * c, a - a, 0.0); }\n",
                      vertex))
        << s.log_text();
    const essl_precision_context *precision = &s.frontend->checker.precision;
    const std::vector<essl_node *> sums = nodes_where(
        s, [](const essl_node *n) { return essl_node_kind(n) == ESSL_NODE_BINARY && n->op.number == ESSL_OP_ADD; });
    // Asserted because sums[0] is read next. The shader must keep exactly one addition, one
    // product and one difference, or the index 0 used for each would no longer name a known
    // expression.
    ASSERT_EQ(sums.size(), 1u);
    const essl_node *sum = sums[0];
    EXPECT_EQ(essl_precision_of(precision, sum), 2u);
    // a is converted from lowp, b is left as it is.
    const essl_node *left = sum->children[0];
    // The kind is asserted before the node's operator and child are read as those of a conversion.
    ASSERT_EQ(essl_node_kind(left), ESSL_NODE_TYPE_CONVERT);
    EXPECT_EQ(left->op.number, ESSL_OP_PRECISION_CONVERT);
    EXPECT_TRUE(is_ref_to(left->children[0], "a"));
    EXPECT_EQ(essl_precision_of(precision, left), 2u);
    // A conversion around b would make is_ref_to false, so this shows both that the operand is b
    // and that it has no wrapper.
    EXPECT_TRUE(is_ref_to(sum->children[1], "b"));

    const std::vector<essl_node *> products =
        nodes_where(s, [](const essl_node *n) { return essl_node_kind(n) == ESSL_NODE_BINARY && n->op.number == 14; });
    ASSERT_EQ(products.size(), 1u);
    // b is mediump and c is highp, so the product is 3 and its left operand has to be raised from
    // 2 to 3. The result is checked in two places, the precision recorded in the context and the
    // one in the node's type.
    EXPECT_EQ(essl_precision_of(precision, products[0]), 3u);
    EXPECT_EQ(products[0]->type->precision, ESSL_PRECISION_HIGH);
    ASSERT_EQ(essl_node_kind(products[0]->children[0]), ESSL_NODE_TYPE_CONVERT);
    EXPECT_EQ(products[0]->children[0]->type->precision, ESSL_PRECISION_HIGH);
    // Same precisions need no conversion.
    const std::vector<essl_node *> differences =
        nodes_where(s, [](const essl_node *n) { return essl_node_kind(n) == ESSL_NODE_BINARY && n->op.number == 13; });
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(essl_precision_of(precision, differences[0]), 1u);
    EXPECT_TRUE(is_ref_to(differences[0]->children[0], "a"));
    EXPECT_TRUE(is_ref_to(differences[0]->children[1], "a"));
}

// A literal has no precision of its own, so it takes that of the operand beside it. In a + 2.0 the
// uniform a is lowp, and the constant is recorded as 1. Its type still says mediump, the default
// of the shader, so the two records differ on purpose and a reader of constants must choose the
// right one.
TEST(EsslPrecision, ConstantsTakeThePrecisionOfWhatTheyMeet)
{
    FrontendSession s;
    ASSERT_TRUE(s.run("precision mediump float;\nuniform lowp float a;\nvoid main() { gl_FragColor = vec4(a + 2.0); "
                      "}\n",
                      fragment))
        << s.log_text();
    const essl_precision_context *precision = &s.frontend->checker.precision;
    // The type is tested for null before its kind is read, since the walk covers the whole unit
    // and not just expressions. vec4(...) is built from a uniform and so is no constant, which
    // leaves 2.0 as the single match.
    const std::vector<essl_node *> constants = nodes_where(s, [](const essl_node *n) {
        return essl_node_kind(n) == ESSL_NODE_CONSTANT && n->type != nullptr && n->type->kind == ESSL_TYPE_FLOAT;
    });
    ASSERT_EQ(constants.size(), 1u);
    EXPECT_EQ(essl_precision_of(precision, constants[0]), 1u);
    EXPECT_EQ(constants[0]->type->precision, ESSL_PRECISION_MEDIUM);
}

// Two float uniforms under the same mediump default, one inside a block and one outside. The
// member's type becomes highp while its qualifiers keep mediump; the plain uniform stays mediump
// in its type. Code that needs the effective precision of a member has to read the type.
TEST(EsslPrecision, BlockMembersAndBlocksAreHighp)
{
    FrontendSession s;
    ASSERT_TRUE(
        s.run("#version 300 es\nprecision mediump float;\nuniform B { float m; };\nuniform float u;\nout vec4 o;\n"
              "void main() { o = vec4(m, u, 0.0, 1.0); }\n",
              fragment))
        << s.log_text();
    // The block has no instance name, so its member m is found in the global scope like an
    // ordinary uniform.
    const essl_symbol *m = essl_scope_lookup_local(s.frontend->parser.global_scope, "m", 1);
    const essl_symbol *u = essl_scope_lookup_local(s.frontend->parser.global_scope, "u", 1);
    EXPECT_EQ(m->type->precision, ESSL_PRECISION_HIGH);
    EXPECT_EQ(m->qualifiers.precision, ESSL_PRECISION_MEDIUM);
    EXPECT_EQ(u->type->precision, ESSL_PRECISION_MEDIUM);
}

// Built-in calls come from the type checker; built here by hand, over
// mediump variables.
class EsslPrecisionBuiltins : public ::testing::Test {
  protected:
    // The order is fixed by what each step takes: the pool needs the allocator, the type store and
    // the log need the pool, the target needs filled options, the extension state needs the
    // target, and the precision context needs all of these. A failed ASSERT returns from SetUp,
    // and gtest then skips the test body but still calls TearDown.
    void SetUp() override
    {
        // Lambdas without captures convert to plain function pointers, so the allocator can be
        // given malloc and free in the signatures it wants.
        cmpbep_allocator_init(
            &allocator, [](uint32_t size) { return malloc(size); }, [](void *p) { free(p); });
        ASSERT_TRUE(cmpbep_pool_init(&pool, 64 * 1024, &allocator));
        ASSERT_TRUE(essl_type_store_init(&store, &pool));
        ASSERT_TRUE(_essl_error_init(&log, &pool, nullptr, nullptr, 0));
        cmpbe_v2_init_options(&options, 0, nullptr);
        target = lir_target_new(&pool, fragment, &options);
        ASSERT_NE(target, nullptr);
        extensions = essl_extension_state_new(&pool, &log, target, &store);
        ASSERT_NE(extensions, nullptr);
        ASSERT_TRUE(essl_precision_context_init(&context, &pool, &pool, target, extensions, &store, &log, nullptr));
    }
    // Nodes, symbols and types are all made from the pool or from the store on top of it, and the
    // helpers free nothing themselves. No pointer obtained from them may be used after this call.
    void TearDown() override { cmpbep_pool_destroy(&pool); }

    // Gives a reference as the type checker would leave it, with mediump in both the symbol's
    // qualifiers and the type. Each call makes a new symbol, so several arguments are separate
    // variables even though all are named v.
    essl_node *mediump_ref(uint32_t kind)
    {
        essl_qualifiers q;
        essl_qualifiers_init(&q);
        q.precision = ESSL_PRECISION_MEDIUM;
        essl_type *type = essl_type_get_basic(&store, kind, 1, ESSL_PRECISION_MEDIUM);
        essl_symbol *symbol = essl_symbol_new(&pool, "v", 1, type, &q, ESSL_SCOPE_CLASS_GLOBAL, 0, 0, 0);
        essl_node *ref = essl_node_new_variable_ref(&pool, symbol);
        // Set by hand because no type checker runs over this tree; the test reads the precision of
        // this type after the pass.
        ref->type = type;
        return ref;
    }

    // Arguments a call doesn't have are passed as null. The node starts with a mediump type, so a
    // row that expects call precision 1 or 3 can't be met by the starting value and shows that the
    // pass chose it.
    essl_node *call(uint32_t number, essl_node *a, essl_node *b, essl_node *c, uint32_t result_kind)
    {
        essl_node *node = essl_node_new_builtin_call(&pool, number, a, b, c);
        node->type = essl_type_get_basic(&store, result_kind, 1, ESSL_PRECISION_MEDIUM);
        return node;
    }

    cmpbep_allocator allocator;
    cmpbep_pool pool;
    essl_type_store store;
    essl_error_log log;
    essl_compiler_options options;
    lir_target *target = nullptr;
    essl_extension_state *extensions = nullptr;
    essl_precision_context context;
};

TEST_F(EsslPrecisionBuiltins, TableRowsSetTheCallAndConvertArguments)
{
    // Each argument starts as mediump, 2, so a 3 in argument_types means that the pass raised it.
    // The call and its arguments are set separately: row 170 leaves its argument at 2 and gives 3,
    // while row 171 raises its argument to 3 and gives 2. Zeros fill the places of absent
    // arguments and are never compared.
    const struct {
        uint32_t number;
        uint32_t arguments;
        uint32_t call_precision;
        // Precision of each argument's type afterwards.
        uint32_t argument_types[3];
    } cases[] = {
        {231, 3, 3, {3, 3, 3}}, // fma
        {200, 1, 1, {3, 0, 0}}, // findMSB
        {198, 1, 1, {2, 0, 0}}, // bitCount
        {170, 1, 3, {2, 0, 0}}, // packHalf2x16
        {171, 1, 2, {3, 0, 0}}, // unpackHalf2x16
        {77, 1, 2, {2, 0, 0}},  // sin: the largest operand precision
    };
    for (const auto &c : cases) {
        essl_node *args[3] = {nullptr, nullptr, nullptr};
        for (uint32_t i = 0; i < c.arguments; i++)
            args[i] = mediump_ref(ESSL_TYPE_FLOAT);
        essl_node *node = call(c.number, args[0], args[1], args[2], ESSL_TYPE_FLOAT);
        // Asserted, since the checks below read what the pass records in the context. The context
        // is shared by all rows, which works because each row builds new nodes.
        ASSERT_TRUE(essl_precision_run(&context, node, 0)) << c.number;
        EXPECT_EQ(essl_precision_of(&context, node), c.call_precision) << c.number;
        for (uint32_t i = 0; i < c.arguments; i++) {
            // Read again from the node after the pass: where a precision changed, the child slot
            // now holds a conversion node, while args[i] would still be the bare reference.
            const essl_node *argument = node->children[i];
            EXPECT_EQ(argument->type->precision, c.argument_types[i]) << c.number << " argument " << i;
            // Only changed precisions are wrapped.
            EXPECT_EQ(essl_node_kind(argument) == ESSL_NODE_TYPE_CONVERT, c.argument_types[i] == 3)
                << c.number << " argument " << i;
        }
    }
}

TEST(EsslFrontend, ShadersAtTheEdgesOfTheRules)
{
    // Shaders a stricter reading of the language would refuse, kept as the
    // front end's own rules have them, beside their refused neighbours.
    const uint32_t tess_control = 5, geometry = 7;
    // This prefix already declares the output o, so the rows using it only write to it. The other
    // prefix has no #version line, which makes its shaders ESSL 1.00.
    const std::string v320 = "#version 320 es\nprecision mediump float;\nout vec4 o;\n";
    const std::string v100 = "precision mediump float;\n";
    // Reads a global b, so each row ending in this text has to declare one; that also puts the
    // initialiser under test to use.
    const std::string colour = "void main() { gl_FragColor = vec4(b); }\n";
    // The last number of a row is its error count: 1 for a refused shader, and 0 for one that
    // compiles, even where a warning text is expected. In ESSL 1.00 the size [1, 2] folds to its
    // right side, 2, so a[1] in that row is the last element and within bounds.
    const essl_test::VerdictCase cases[] = {
        // Only the block's own integer members must be flat; a struct
        // member inside the block has no storage of its own.
        {fragment, v320 + "struct S { int i; };\nin B { S s; } b;\nvoid main() { o = vec4(0.0); }\n", nullptr, 0},
        {fragment, v320 + "in B { int i; } b;\nvoid main() { o = vec4(0.0); }\n",
         "S0056: Integer fragment input variable 'i' inside interface block 'B' must be qualified with 'flat' "
         "qualifier.",
         1},
        {fragment, v320 + "struct S { int i; };\nin S s;\nvoid main() { o = vec4(0.0); }\n",
         "L0001: Integer member 'i' of struct variable 's' must be qualified with 'flat' qualifier", 1},
        // Bytes from 0xC0 on start and continue identifiers.
        {fragment, v100 + "float caf\xc3\xa9 = 1.0;\nfloat b = caf\xc3\xa9;\n" + colour, nullptr, 0},
        // ESSL 1.00 folds a sequence whose left side is constant; later
        // versions fold none, so the size is no constant.
        {fragment, v100 + "float a[1, 2];\nfloat b = 0.0;\nvoid main() { a[1] = b; gl_FragColor = vec4(a[1]); }\n",
         nullptr, 0},
        {fragment, v320 + "void main() { float a[1, 2]; o = vec4(0.0); }\n",
         "S0015: Array size must be a constant integral expression.", 1},
        // ESSL 1.00: a global read in an initialiser counts as constant
        // when its own initialiser was.
        {fragment, v100 + "float a = 1.0;\nfloat b = a * 2.0;\n" + colour, nullptr, 0},
        {fragment, v100 + "float a;\nfloat b = a;\n" + colour,
         "S0012: Global variable initializer must be a constant expression", 1},
        {fragment, v100 + "uniform float a;\nfloat b = a;\n" + colour,
         "S0012: Global variable initializer must be a constant expression", 1},
        // A precision before a struct definition is not checked.
        {fragment, v100 + "lowp struct s { float f; } v;\nvoid main() { gl_FragColor = vec4(v.f); }\n", nullptr, 0},
        // An extension the version does not allow only warns, in every stage.
        {compute,
         "#version 310 es\n#extension GL_OES_standard_derivatives : enable\nlayout(local_size_x = 1) in;\n"
         "void main() {}\n",
         "P0003: Warning: Extension 'GL_OES_standard_derivatives' not supported", 0},
        {geometry,
         "#version 310 es\n#extension GL_OES_standard_derivatives : enable\n#extension GL_EXT_geometry_shader : "
         "enable\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() {}\n",
         "P0003: Warning: Extension 'GL_OES_standard_derivatives' not supported", 0},
        {tess_control,
         "#version 310 es\n#extension GL_OES_standard_derivatives : enable\n"
         "#extension GL_EXT_tessellation_shader : enable\nlayout(vertices = 3) out;\nvoid main() {}\n",
         "P0003: Warning: Extension 'GL_OES_standard_derivatives' not supported", 0},
    };
    essl_test::expect_verdicts(cases);
}

TEST(EsslFrontend, MainAndStageChecks)
{
    // A prototype alone still counts as a missing main(), and a prototype followed by its
    // definition is no overload. The cycle f, g, f is reported where main calls f. A function that
    // calls itself but isn't called from main gives no error, and neither do two calls of the same
    // function in a row, since repeated use is no cycle.
    const Case cases[] = {
        {fragment, "precision mediump float;\n", {"L0009: Missing main() function for shader"}},
        {fragment, "void main();\n", {"Missing main() function for shader"}},
        {fragment, "int main() { return 0; }\n", {"Signature mismatch for main()"}},
        {fragment, "void main(int a) {}\n", {"Signature mismatch for main()"}},
        {fragment, "precision mediump float;\nvoid main() {}\nvoid main(float a) {}\n", {"main() has been overloaded"}},
        {fragment, "void main();\nvoid main() {}\n", {}},
        {fragment,
         "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.0); gl_FragData[0] = vec4(0.0); }\n",
         {"gl_FragColor and gl_FragData assigned in the same fragment shader"}},
        {vertex,
         "void f();\nvoid g() { f(); }\nvoid f() { g(); }\nvoid main() { f(); gl_Position = vec4(0.0); }\n",
         {"Shader contains static recursion"}},
        {vertex, "void f() { f(); }\nvoid main() { gl_Position = vec4(0.0); }\n", {}},
        {vertex, "void f() {}\nvoid main() { f(); f(); gl_Position = vec4(0.0); }\n", {}},
    };
    expect_cases(cases);
}

// The missing write only warns, so the run has to succeed and the text has to be in the log. The
// second shader, in a session with its own log, shows that the warning goes away once gl_Position
// is written.
TEST(EsslFrontend, VertexShaderWithoutPositionCompilesWithTheWarning)
{
    FrontendSession s;
    ASSERT_TRUE(s.run("void main() {}\n", vertex)) << s.log_text();
    EXPECT_NE(s.log_text().find("Warning: Vertex shader where gl_Position isn't written"), std::string::npos)
        << s.log_text();
    FrontendSession t;
    ASSERT_TRUE(t.run("void main() { gl_Position = vec4(1.0); }\n", vertex)) << t.log_text();
    EXPECT_EQ(t.log_text().find("gl_Position isn't written"), std::string::npos) << t.log_text();
}

// Where the per-vertex block exists (3.20) its members are written through
// the block; the checks over the whole shader see those writes as well.
TEST(EsslFrontend, PerVertexChecksSeeWritesThroughTheBlock)
{
    // Kept apart from the version line because #version must come first; the rows put it between
    // that line and the body.
    const std::string fifo = "#extension GL_QOR_internal : enable\n";
    const std::string both = "void main() { gl_Position = vec4(0.0); gl_PointSize = 1.0; "
                             "gl_PositionFifoAttributesQOR = uvec4(0u); }\n";
    const std::string fifo_only =
        "void main() { gl_Position = vec4(0.0); gl_PositionFifoAttributesQOR = uvec4(0u); }\n";
    // The rows have to use this variable and not a copy of its text, because the loop compares
    // pointers to tell whether a row expects failure.
    const char *const clash = "gl_PointSize written in the same shader as gl_PositionFifoAttributesQOR";
    const char *const no_position = "Vertex shader where gl_Position isn't written";
    // A null in present or absent means that nothing is checked on that side. The first two rows
    // differ only in the version, so the clash must be found both without the per-vertex block and
    // through it.
    struct {
        std::string text;
        const char *present;
        const char *absent;
    } const cases[] = {
        {"#version 310 es\n" + fifo + both, clash, no_position},
        {"#version 320 es\n" + fifo + both, clash, no_position},
        {"#version 320 es\n" + fifo + fifo_only, nullptr, clash},
        {"#version 320 es\nvoid main() { gl_PointSize = 1.0; }\n", no_position, nullptr},
        {"#version 320 es\nvoid main() { gl_Position = vec4(1.0); }\n", nullptr, no_position},
    };
    for (const auto &c : cases) {
        FrontendSession s;
        // Has to be set before run.
        s.features = {"LayeredRendering"};
        const bool ok = s.run(c.text, vertex);
        const std::string log = s.log_text();
        // Only the clash is an error. A missing gl_Position is a warning, so a row expecting that
        // text still has to compile.
        EXPECT_EQ(ok, c.present != clash) << c.text << log;
        if (c.present != nullptr) {
            EXPECT_NE(log.find(c.present), std::string::npos) << c.text << log;
        }
        if (c.absent != nullptr) {
            EXPECT_EQ(log.find(c.absent), std::string::npos) << c.text << log;
        }
    }
}

// b is called by both a and main but is listed once, ahead of its caller a, and unused is left out
// because main never reaches it. main comes next to last, followed by its wrapper __start.
TEST(EsslFrontend, FunctionsToCompileEndWithMainAndItsWrapper)
{
    FrontendSession s;
    ASSERT_TRUE(s.run("void unused() {}\nvoid b() {}\nvoid a() { b(); }\nvoid main() { a(); b(); gl_Position = "
                      "vec4(0.0); }\n",
                      vertex))
        << s.log_text();
    std::vector<std::string> order;
    // The list holds untyped pointers, so each item is cast back to the symbol that it is.
    for (uint32_t i = 0; i < s.result->functions.count; i++) {
        const essl_symbol *f = static_cast<const essl_symbol *>(s.result->functions.items[i]);
        order.emplace_back(f->name, static_cast<size_t>(f->name_length));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "main", "__start"}));
}

TEST(EsslFrontend, GlobalsAreListedByAddressSpace)
{
    FrontendSession s;
    ASSERT_TRUE(
        s.run("#version 310 es\nin vec4 p;\nout vec4 q;\nuniform float u;\nuniform B { float m; };\n"
              "uniform C { float n; } c;\nlayout(binding = 0) uniform atomic_uint k;\nbuffer D { float x[]; };\n"
              "float plain;\nvoid main() { gl_Position = p; q = p; }\n",
              vertex))
        << s.log_text();
    const essl_frontend_result &r = *s.result;
    // Built-ins are declared first; of the user's globals each list keeps
    // the declaration order, a block standing for its members.
    auto user = [](const essl_symbol_list_head &list) {
        // rfind with start position 0 can only match at the beginning, so a result other than 0
        // means that the name lacks the gl_ prefix. Built-ins are dropped here so that the
        // expected lists name only what the shader declares.
        std::vector<std::string> out;
        for (const std::string &name : names(list))
            if (name.rfind("gl_", 0) != 0)
                out.push_back(name);
        return out;
    };
    EXPECT_EQ(user(r.vertex_inputs), (std::vector<std::string>{"p"}));
    EXPECT_EQ(user(r.vertex_outputs), (std::vector<std::string>{"q"}));
    // B has no instance name and is listed under its block name, while C is listed as its instance
    // c. Neither m nor n appears. The buffer list differs: it holds the block D and its member x.
    EXPECT_EQ(user(r.uniforms), (std::vector<std::string>{"u", "B", "c", "k"}));
    EXPECT_EQ(user(r.buffers), (std::vector<std::string>{"D", "x"}));
    // The written output q became a plain global for the body; its copy,
    // which the entry wrapper fills, holds the output's place.
    EXPECT_EQ(user(r.plain_globals), (std::vector<std::string>{"plain", "q"}));
    // The unfiltered list, to show that the built-in inputs come ahead of the user's p.
    EXPECT_EQ(names(r.vertex_inputs), (std::vector<std::string>{"gl_VertexID", "gl_InstanceID", "p"}));
    EXPECT_TRUE(r.fragment_outputs.first == nullptr && r.shared_variables.first == nullptr);
}

// A null pointer is how the result says that no size was declared, so readers have to test it
// before indexing. Once any dimension is given, all three values are there and an omitted one is
// 1: x = 8 and z = 2 give 8, 1, 2.
TEST(EsslFrontend, LocalSizeRecordOnlyWhenDeclared)
{
    FrontendSession s;
    ASSERT_TRUE(s.run("#version 310 es\nvoid main() {}\n", compute)) << s.log_text();
    EXPECT_EQ(s.result->local_size, nullptr);
    FrontendSession t;
    ASSERT_TRUE(t.run("#version 310 es\nlayout(local_size_x = 8, local_size_z = 2) in;\nvoid main() {}\n", compute))
        << t.log_text();
    ASSERT_NE(t.result->local_size, nullptr);
    EXPECT_EQ(t.result->local_size[0], 8);
    EXPECT_EQ(t.result->local_size[1], 1);
    EXPECT_EQ(t.result->local_size[2], 2);
}

// A rotated loop tests its condition once on entry and again at the bottom, so the condition
// exists twice in the tree. The while condition here is a function call, which makes the copy more
// than one node deep.
TEST(EsslFrontend, LoopsAreRotatedWithIndependentEntryTests)
{
    FrontendSession s;
    ASSERT_TRUE(
        s.run("#version 300 es\nprecision mediump float;\nout vec4 colour;\nbool more(float x) { return x < 2.0; }\n"
              "void main() { float x = 0.0; while (more(x)) { x += 1.0; }\n"
              "  for (int i = 0; i < 3; i++) { do { x -= 1.0; } while (x > 0.0); }\n"
              "  int k = 1; switch (k) { case 1: for (int j = 0; j < 2; j++) {} break; }\n"
              "  colour = vec4(x); }\n",
              fragment))
        << s.log_text();
    const std::vector<essl_node *> whiles = nodes_of_kind(s, ESSL_NODE_WHILE_ROTATED);
    ASSERT_EQ(whiles.size(), 1u);
    // In a rotated while, child 0 is the entry test, child 1 the body and child 2 the bottom test.
    // A rotated for has its two tests at 1 and 4.
    const essl_node *entry = whiles[0]->children[0];
    const essl_node *bottom = whiles[0]->children[2];
    ASSERT_EQ(essl_node_kind(entry), ESSL_NODE_FUNCTION_CALL);
    ASSERT_EQ(essl_node_kind(bottom), ESSL_NODE_FUNCTION_CALL);
    EXPECT_EQ(whiles[0]->children[1]->child_count, 1u);
    // Two trees: no node of one is a node of the other.
    const std::vector<essl_node *> first = all_nodes(const_cast<essl_node *>(entry));
    const std::vector<essl_node *> second = all_nodes(const_cast<essl_node *>(bottom));
    // Equal sizes show that the copy is complete, and the pairwise comparison below shows that it
    // is deep. A shared argument node would pass a check of the two roots alone, yet a change made
    // to it for one test would also alter the other.
    ASSERT_EQ(first.size(), second.size());
    for (const essl_node *n : first)
        for (const essl_node *m : second)
            EXPECT_NE(n, m);
    // The for loop in main is rotated, the one inside the switch is not; the
    // do-while stays as it is.
    const std::vector<essl_node *> fors = nodes_of_kind(s, ESSL_NODE_FOR_ROTATED);
    ASSERT_EQ(fors.size(), 1u);
    EXPECT_EQ(fors[0]->child_count, 5u);
    EXPECT_NE(fors[0]->children[1], fors[0]->children[4]);
    EXPECT_EQ(nodes_of_kind(s, ESSL_NODE_FOR).size(), 1u);
    EXPECT_EQ(nodes_of_kind(s, ESSL_NODE_DO_WHILE).size(), 1u);
}

TEST(EsslFrontend, LoopBoundClampUnderLowpDefault)
{
    // The shape looked for is an upper limit put on d by an if, followed by a for loop counting e
    // from 0.0 up to d in steps of 1.0. Apart from the two 1024.0 constants, the text holds only
    // 0.0 and 1.0, which the count of bounds below relies on.
    const std::string body = "void main() {\n  float d = gl_FragCoord.x;\n  if (d > 1024.0) { d = 1024.0; }\n"
                             "  float e;\n  for (e = 0.0; e < d; e += 1.0) {}\n  gl_FragColor = vec4(e);\n}\n";
    // A for loop of another shape before the bounded one is passed over.
    const std::string other_loop_first =
        "void main() {\n  float d = gl_FragCoord.x;\n  if (d > 1024.0) { d = 1024.0; }\n  float e;\n"
        "  for (e = 1.0; e > d; e -= 1.0) {}\n  for (e = 0.0; e < d; e += 1.0) {}\n  gl_FragColor = vec4(e);\n}\n";
    // Only a lowp default changes the bound, from 1024.0 to 16.0. The body member is a reference,
    // so the strings above have to outlive this table.
    const struct {
        const char *precision;
        const std::string &body;
        double bound;
    } cases[] = {
        {"lowp", body, 16.0}, {"mediump", body, 1024.0}, {"highp", body, 1024.0}, {"lowp", other_loop_first, 16.0}};
    for (const auto &c : cases) {
        FrontendSession s;
        ASSERT_TRUE(s.run(std::string("precision ") + c.precision + " float;\n" + c.body, fragment)) << s.log_text();
        const uint64_t expected = essl_scalar_from_float(c.bound);
        // Leaves out 0.0 and 1.0, the start and step values of the loops, so only the limit in the
        // if condition and the one assigned to d remain. Both must change together, hence a count
        // of two. Values are compared in the encoded form that the constants store.
        std::vector<essl_node *> bounds = nodes_where(s, [](const essl_node *n) {
            return essl_node_kind(n) == ESSL_NODE_CONSTANT && n->datum.constant.count == 1 &&
                   n->datum.constant.values[0] != essl_scalar_from_float(0.0) &&
                   n->datum.constant.values[0] != essl_scalar_from_float(1.0);
        });
        ASSERT_EQ(bounds.size(), 2u) << c.precision;
        for (const essl_node *n : bounds)
            EXPECT_EQ(n->datum.constant.values[0], expected) << c.precision;
    }
    // Another shape keeps its constants.
    FrontendSession t;
    // Here the if compares with 1024.0 but assigns 1023.0, and d starts from a constant. The shape
    // doesn't match, so even under lowp no 16.0 may appear in the tree.
    ASSERT_TRUE(t.run("precision lowp float;\nvoid main() {\n  float d = 2.0;\n  if (d > 1024.0) { d = 1023.0; }\n"
                      "  float e;\n  for (e = 0.0; e < d; e += 1.0) {}\n  gl_FragColor = vec4(e);\n}\n",
                      fragment))
        << t.log_text();
    EXPECT_EQ(nodes_where(t,
                          [](const essl_node *n) {
                              return essl_node_kind(n) == ESSL_NODE_CONSTANT && n->datum.constant.count == 1 &&
                                     n->datum.constant.values[0] == essl_scalar_from_float(16.0);
                          })
                  .size(),
              0u);
}

} // namespace
