// The type checker's walk, its whole-shader checks and the declaration rules,
// through whole shaders.

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/compiler/essl/essl_parse_one.h"
#include "tests/compiler/essl/essl_test_fixture.h"

namespace {

using essl_test::FrontendSession;

const uint32_t vertex = 1;
const uint32_t fragment = 2;
const uint32_t geometry = 7;

// Collects the matching nodes in pre-order, so they come out in source order and callers may
// address them by position. The pending nodes live in a vector instead of on the call stack, which
// keeps deep trees from exhausting it.
std::vector<essl_node *> nodes_where(essl_node *root, const std::function<bool(const essl_node *)> &match)
{
    std::vector<essl_node *> out;
    std::vector<essl_node *> work{root};
    while (!work.empty()) {
        essl_node *n = work.back();
        work.pop_back();
        if (n == nullptr)
            continue;
        if (match(n))
            out.push_back(n);
        // Pushes the last child first because the stack hands back the newest entry: for children
        // A and B, B goes in before A, and the whole subtree of A is finished before B is looked
        // at. Null children are pushed too and dropped when popped.
        for (uint32_t i = n->child_count; i > 0; i--)
            work.push_back(n->children[i - 1]);
    }
    return out;
}

std::string name_of(const essl_symbol *symbol)
{
    return std::string(symbol->name, static_cast<size_t>(symbol->name_length));
}

// The symbol of the declaration of name.
const essl_symbol *declared(FrontendSession &s, const char *name)
{
    // Takes the first declaration in tree order, so a name declared in several scopes resolves to
    // the earliest. Nodes without a symbol are skipped before the name is read. The result is null
    // when nothing matches.
    const std::vector<essl_node *> found = nodes_where(s.result->unit, [name](const essl_node *n) {
        return essl_node_kind(n) == ESSL_NODE_VARIABLE_DECL && n->op.symbol != nullptr && name_of(n->op.symbol) == name;
    });
    return found.empty() ? nullptr : found[0]->op.symbol;
}

// One shader with its expected outcome. Each message is a fragment that must occur somewhere in
// the log, so a case may leave out the position or the code, and further log text does not make it
// fail.
struct Case {
    uint32_t stage;
    std::string text;
    // Empty: accepted without an error.
    std::vector<const char *> messages;
};

// Takes the table by reference to deduce its length. Every case runs in a new session, so the log
// and the error count of one shader cannot leak into the next. The checks are EXPECTs, which lets
// the remaining cases run after a mismatch.
template <size_t N> void expect_cases(const Case (&cases)[N])
{
    for (const Case &c : cases) {
        FrontendSession s;
        const bool ok = s.run(c.text, c.stage);
        // An accepted shader must both return true and leave the error count at zero. A case with
        // messages must also make the run fail, so finding the text in the log is not enough.
        if (c.messages.empty()) {
            EXPECT_TRUE(ok) << c.text << s.log_text();
            EXPECT_EQ(s.errors(), 0u) << c.text << s.log_text();
        } else {
            EXPECT_FALSE(ok) << c.text;
        }
        for (const char *message : c.messages)
            EXPECT_NE(s.log_text().find(message), std::string::npos) << c.text << "\n" << s.log_text();
    }
}

const std::string es300 = "#version 300 es\nprecision mediump float;\n";
const std::string es310 = "#version 310 es\nprecision mediump float;\n";
const std::string io_blocks = "#version 310 es\n#extension GL_OES_shader_io_blocks : enable\n";

TEST(EsslTypecheck, WholeShaderChecks)
{
    // The uniform limit is counted in components, four for each vec4, so 4097 of them make 16388
    // and exceed 16384. The mediump and highp declarations of f are refused under version 300 es
    // yet accepted without a version line, so that check depends on the language version. A called
    // function needs a definition, but it may follow the call.
    const Case cases[] = {
        // The missing return lets the walk go on to the uniform limit.
        {vertex,
         "uniform vec4 u[4097];\nint f() {}\nvoid main() { gl_Position = u[0]; }\n",
         {"S0040: Function 'f' has non-void return type but no return statement.\n", "L0005: Too many uniforms\n"}},
        {vertex, "int f() { return 1; }\nvoid main() {}\n", {}},
        {vertex, "void f() {}\nvoid main() { f(); }\n", {}},
        // 4096 vec4 are 16384 components, one float more is over.
        {vertex, "uniform vec4 u[4096];\nvoid main() { gl_Position = u[0]; }\n", {}},
        {vertex,
         "uniform vec4 u[4096];\nuniform float x;\nvoid main() { gl_Position = u[0] * x; }\n",
         {"L0005: Too many uniforms\n"}},
        // Only referenced uniforms count.
        {vertex, "uniform vec4 u[8192];\nvoid main() {}\n", {}},
        // 2^32 components do not wrap to none.
        {vertex, "uniform vec4 u[1073741824];\nvoid main() { gl_Position = u[0]; }\n", {"L0005: Too many uniforms\n"}},
        // Samplers are not uniform components.
        {vertex,
         "uniform vec4 u[4096];\nuniform sampler2D s[4];\nvoid main() { gl_Position = texture2D(s[0], u[0].xy); }\n",
         {}},
        {vertex, "void g();\nvoid main() { g(); }\n", {"L0002: Function 'g' not defined\n"}},
        {vertex, "void g();\nvoid main() { g(); }\nvoid g() {}\n", {}},
        // Declarations agree on the precision of what they return.
        {vertex,
         "#version 300 es\nmediump float f();\nhighp float f() { return 1.0; }\nvoid main() { gl_Position = "
         "vec4(f()); }\n",
         {"0:3: S0023: Function 'f' redeclared with a different precision qualifier on the return type\n"}},
        {vertex,
         "#version 300 es\nhighp float f();\nhighp float f() { return 1.0; }\nvoid main() { gl_Position = "
         "vec4(f()); }\n",
         {}},
        {vertex, "mediump float f();\nhighp float f() { return 1.0; }\nvoid main() { gl_Position = vec4(f()); }\n", {}},
        // Redeclared built-ins of io-block shaders stay highp.
        {vertex,
         io_blocks + "out gl_PerVertex { mediump vec4 gl_Position; };\nvoid main() { gl_Position = vec4(1.0); }\n",
         {"0:3: S0024: Symbol 'gl_Position' redeclared with different precision\n"}},
        {vertex,
         io_blocks + "out gl_PerVertex { highp vec4 gl_Position; };\nvoid main() { gl_Position = vec4(1.0); }\n",
         {}},
        {vertex, io_blocks + "out gl_PerVertex { vec4 gl_Position; };\nvoid main() { gl_Position = vec4(1.0); }\n", {}},
        {fragment,
         io_blocks + "precision mediump float;\nin mediump vec4 gl_FragCoord;\nout vec4 c;\nvoid main() { c = "
                     "gl_FragCoord; }\n",
         {"0:4: S0024: Symbol 'gl_FragCoord' redeclared with different precision\n"}},
        {geometry,
         "#version 320 es\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nin gl_PerVertex { lowp vec4 "
         "gl_Position; } gl_in[];\nvoid main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n",
         {"0:4: S0024: Symbol 'gl_Position' redeclared with different precision\n"}},
    };
    expect_cases(cases);
}

TEST(EsslTypecheck, CallsPointAtTheDefinition)
{
    const char *const sources[] = {
        "void g();\nvoid main() { g(); }\nvoid g() {}\n",
        // Two prototypes: ESSL 1.00 refuses the second.
        "#version 300 es\nvoid g();\nvoid g();\nvoid main() { g(); }\nvoid g() {}\n",
        "void g() {}\nvoid g();\nvoid main() { g(); }\n",
        "float g(float x);\nvoid main() { g(1.0); }\nfloat g(float x) { return x; }\n",
    };
    for (const char *source : sources) {
        FrontendSession s;
        ASSERT_TRUE(s.run(source, vertex)) << source << s.log_text();
        // The entry wrapper's call of main aside.
        const std::vector<essl_node *> calls = nodes_where(s.result->unit, [](const essl_node *n) {
            // The kind test comes first so that datum.call is read on call nodes alone. Callees
            // with a nonzero entry and calls of main are dropped, which leaves the one call of g.
            return essl_node_kind(n) == ESSL_NODE_FUNCTION_CALL &&
                   static_cast<const essl_symbol *>(n->datum.call.callee)->entry == 0 &&
                   name_of(static_cast<const essl_symbol *>(n->datum.call.callee)) != "main";
        });
        ASSERT_EQ(calls.size(), 1u) << source;
        const essl_symbol *callee = static_cast<const essl_symbol *>(calls[0]->datum.call.callee);
        EXPECT_EQ(name_of(callee), "g");
        // The link must be set even where the call stands before the body of g, so it cannot be
        // settled from what is known at the call itself.
        ASSERT_NE(callee->definition, nullptr) << source;
        const essl_var_decl *parameter = callee->parameters;
        EXPECT_TRUE(parameter == nullptr || parameter->type->kind == ESSL_TYPE_FLOAT) << source;
    }
}

TEST(EsslTypecheck, ReadMarksSpareAssignedLvalues)
{
    // The marks on the checked tree: the front end's lowering rewrites a += b.
    FrontendSession s;
    s.entry_point = 0;
    ASSERT_TRUE(s.run("void main() {\n highp float a = 0.0;\n highp float b = 2.0;\n highp vec4 v;\n a = b;\n a += b;\n"
                      " v.x = 1.0;\n gl_Position = v * a;\n}\n",
                      vertex))
        << s.log_text();
    // Positions follow source order: 0 is a = b, 1 is a += b and 2 is v.x = 1.0. The initializers
    // of a and b are not among them, since a declaration does not produce an ASSIGN node.
    const std::vector<essl_node *> assigns =
        nodes_where(s.result->unit, [](const essl_node *n) { return essl_node_kind(n) == ESSL_NODE_ASSIGN; });
    ASSERT_GE(assigns.size(), 3u);
    // a = b
    EXPECT_FALSE(essl_node_is_read(assigns[0]->children[0]));
    EXPECT_TRUE(essl_node_is_read(assigns[0]->children[1]));
    // a += b
    EXPECT_TRUE(essl_node_is_read(assigns[1]->children[0]));
    // The sum needs the old value of a, so a compound assignment reads its target as well as its
    // right side, unlike the plain store above.
    EXPECT_TRUE(essl_node_is_read(assigns[1]->children[1]));
    // v.x = 1.0: neither the selection nor v
    const essl_node *selection = assigns[2]->children[0];
    // Storing to one component reads nothing of the vector, so the mark has to be spared along the
    // whole chain from the selection down to v.
    EXPECT_FALSE(essl_node_is_read(selection));
    ASSERT_NE(selection->child_count, 0u);
    EXPECT_FALSE(essl_node_is_read(selection->children[0]));
    // v in v * a is read through the multiplication.
    EXPECT_TRUE(essl_node_is_read(assigns[3]->children[1]->children[0]));
}

TEST(EsslTypecheck, DeepExpressionsAreWalkedWithoutRecursion)
{
    // The source nests one pair of parentheses for each addition: a depth of 2 would give ((y + y)
    // + y). At 100000 the tree leans left for as many levels, and a walk with one call frame per
    // level could exhaust the stack. The run starts from source text, so parsing has to cope with
    // the depth too.
    const int depth = 100000;
    std::string source = "void main() {\n highp float y = 1.0;\n highp float x = ";
    source += std::string(depth, '(') + "y";
    for (int i = 0; i < depth; i++)
        source += " + y)";
    source += ";\n gl_Position = vec4(x);\n}\n";
    FrontendSession s;
    // Keeps failure output short: the log is cut, and the source, about 600000 characters long, is
    // not printed as it is in other tests.
    EXPECT_TRUE(s.run(source, vertex)) << s.log_text().substr(0, 400);
}

TEST(EsslTypecheck, ArraySizes)
{
    // One message covers two faults: n is integral but not constant, and 2.0 is constant but not
    // integral. A size may be left out when an initializer supplies it, as float[](1.0, 2.0) does,
    // and arrays of arrays pass under version 310 es but not under 300 es.
    const Case cases[] = {
        {fragment, es300 + "float a[];\nvoid main() {}\n", {"S0018: Array size must be defined.\n"}},
        {fragment, es300 + "float a[0];\nvoid main() {}\n", {"S0017: Array size must be greater than zero.\n"}},
        {fragment, es300 + "float a[-2];\nvoid main() {}\n", {"S0017: Array size must be greater than zero.\n"}},
        {fragment,
         es300 + "void main() { int n = 2; float a[n]; }\n",
         {"S0015: Array size must be a constant integral expression.\n"}},
        {fragment,
         es300 + "float a[2.0];\nvoid main() {}\n",
         {"S0015: Array size must be a constant integral expression.\n"}},
        {fragment, es300 + "float a[2][3];\nvoid main() {}\n", {"L0001: Arrays of arrays are prohibited.\n"}},
        {fragment, es310 + "float a[2][3];\nvoid main() {}\n", {}},
        {fragment, es300 + "void main() { float a[] = float[](1.0, 2.0); }\n", {}},
    };
    expect_cases(cases);
}

TEST(EsslTypecheck, ArraySizesTakeTheirValues)
{
    // Sizes are listed outermost first. Constant expressions are folded, so n * 3 with n = 2 gives
    // 6 and 1 << 3 gives 8. An open outermost dimension takes the number of constructor arguments:
    // three float[2] values for a[][2] give 3 and 2.
    struct {
        std::string text;
        const char *name;
        std::vector<uint32_t> sizes;
    } const cases[] = {
        {es300 + "const int n = 2;\nfloat a[n * 3];\nvoid main() {}\n", "a", {6}},
        {es300 + "float a[] = float[](1.0, 2.0);\nvoid main() {}\n", "a", {2}},
        {es310 + "float a[][2] = float[](float[2](1.0, 2.0), float[2](3.0, 4.0), float[2](5.0, 6.0));\n"
                 "void main() {}\n",
         "a",
         {3, 2}},
        {es310 + "float a[1 << 3][2];\nvoid main() {}\n", "a", {8, 2}},
        // Constructors of arrays of arrays name every dimension, the first
        // the outermost, or leave the outermost to their arguments.
        {es310 + "float a[][3] = float[2][3](float[3](1.0, 2.0, 3.0), float[3](4.0, 5.0, 6.0));\n"
                 "void main() {}\n",
         "a",
         {2, 3}},
        {es310 + "int a[][2] = int[][2](int[2](1, 2), int[2](3, 4), int[2](5, 6));\nvoid main() {}\n", "a", {3, 2}},
    };
    for (const auto &c : cases) {
        FrontendSession s;
        ASSERT_TRUE(s.run(c.text, fragment)) << c.text << s.log_text();
        const essl_symbol *symbol = declared(s, c.name);
        ASSERT_NE(symbol, nullptr) << c.text;
        std::vector<uint32_t> sizes;
        // Follows the element types from the outermost dimension inwards. Unsized arrays keep the
        // loop going so that a dimension left open is reported by the kind check inside; if the
        // loop ended there, it would show up just as a shorter list.
        for (const essl_type *t = symbol->type; t->kind == ESSL_TYPE_ARRAY || t->kind == ESSL_TYPE_UNSIZED_ARRAY;
             t = t->element) {
            EXPECT_EQ(t->kind, ESSL_TYPE_ARRAY) << c.text;
            sizes.push_back(t->size.count);
        }
        EXPECT_EQ(sizes, c.sizes) << c.text;
    }
}

TEST(EsslTypecheck, BindingsAndAtomicCounters)
{
    // An array takes one binding per element: s[3] from 93 ends at 95 and fits, from 94 it would
    // need 96. Atomic counters take 4 bytes each: a[2] at offset 28 would end at 36, beyond the 32
    // bytes, while a[2] at 24 ends exactly at 32. Offsets are compared within one binding. With a
    // at 0 and b placed at 4, an explicit offset of 4 for c collides, yet counters at 24 in
    // bindings 0 and 1 do not.
    const Case cases[] = {
        {fragment, es310 + "layout(binding = 95) uniform highp sampler2D s;\nvoid main() {}\n", {}},
        {fragment,
         es310 + "layout(binding = 96) uniform highp sampler2D s;\nvoid main() {}\n",
         {"S0059: Binding point for variable 's' (binding = 96) exceeds the number of texture image units (maximum "
          "allowed is 95).\n"}},
        {fragment, es310 + "layout(binding = 93) uniform highp sampler2D s[3];\nvoid main() {}\n", {}},
        {fragment,
         es310 + "layout(binding = 94) uniform highp sampler2D s[3];\nvoid main() {}\n",
         {"S0059: Binding point for variable 's' (binding = 94) exceeds the number of texture image units (maximum "
          "allowed is 95).\n"}},
        {fragment,
         es310 + "layout(binding = 8) uniform atomic_uint c;\nvoid main() {}\n",
         {"exceeds the number of atomic counter bindings (maximum allowed is 7).\n"}},
        {fragment,
         es310 + "layout(binding = 21, r32f) uniform highp readonly image2D i;\nvoid main() {}\n",
         {"exceeds the number of image units (maximum allowed is 20).\n"}},
        {fragment,
         es310 + "layout(binding = 0) uniform atomic_uint a;\nlayout(binding = 0) uniform atomic_uint b;\n"
                 "layout(binding = 0, offset = 4) uniform atomic_uint c;\nvoid main() {}\n",
         {"S0060: 'offset' qualifier (4) has to be unique for a given binding (0), found in variable 'c'\n"}},
        {fragment,
         es310 + "layout(binding = 0, offset = 28) uniform atomic_uint a[2];\nvoid main() {}\n",
         {"S0060: 'offset' qualifier has to be less than the maximum allowed buffer size (32) for a given binding (0), "
          "found in variable 'a'\n"}},
        {fragment,
         es310 + "layout(binding = 0, offset = 4000) uniform atomic_uint a;\nvoid main() {}\n",
         {"maximum allowed buffer size (32)"}},
        {fragment,
         es310 + "layout(binding = 0, offset = 6) uniform atomic_uint a;\nvoid main() {}\n",
         {"S0060: 'offset' qualifier (6) has to be a multiple of 4, found in variable 'a'\n"}},
        {fragment,
         es310 + "layout(binding = 1, offset = 24) uniform atomic_uint a[2];\nlayout(binding = 0, offset = 24) "
                 "uniform atomic_uint b[2];\nvoid main() {}\n",
         {}},
    };
    expect_cases(cases);
}

TEST(EsslTypecheck, AtomicCountersWithoutOffsetsFollowTheLastOne)
{
    FrontendSession s;
    ASSERT_TRUE(s.run(es310 + "layout(binding = 0) uniform atomic_uint a;\nlayout(binding = 0) uniform atomic_uint "
                              "b;\nlayout(binding = 0, offset = 16) uniform atomic_uint c[2];\nlayout(binding = 0) "
                              "uniform atomic_uint d;\nvoid main() {}\n",
                      fragment))
        << s.log_text();
    // A counter without an offset starts where the previous one in the same binding ended. Here a
    // covers 0 to 4 and b 4 to 8, c is moved to 16 and, with two counters of 4 bytes, ends at 24,
    // where d starts. The gap from 8 to 16 is not filled.
    const struct {
        const char *name;
        uint32_t offset;
    } expected[] = {{"a", 0}, {"b", 4}, {"c", 16}, {"d", 24}};
    for (const auto &e : expected) {
        const essl_symbol *symbol = declared(s, e.name);
        ASSERT_NE(symbol, nullptr) << e.name;
        EXPECT_EQ(symbol->qualifiers.offset, e.offset) << e.name;
    }
}

// Whether an initializer is accepted depends on the storage of the variable: inputs, outputs,
// attributes and uniforms take none, while globals and const locals need a constant expression. A
// const operand keeps it constant, so k * 3.0 passes where the uniform u does not.
TEST(EsslTypecheck, StorageRules)
{
    // Several rules hinge on the stage or the version. A struct with an unqualified int member is
    // refused as a fragment input but accepted as a vertex output, and a location on a vertex
    // output passes under version 310 es but not under 300 es. Qualifiers of a struct variable and
    // its members are judged together: flat on the variable serves its int member, but clashes
    // with a member that is itself marked smooth.
    const Case cases[] = {
        {fragment,
         es300 + "in int i;\nout vec4 c;\nvoid main() {}\n",
         {"S0056: Integer fragment input variable 'i' must be qualified with 'flat' qualifier.\n"}},
        {fragment, es300 + "flat in int i;\nout vec4 c;\nvoid main() {}\n", {}},
        {vertex,
         "#version 300 es\ninvariant uniform vec4 u;\nvoid main() {}\n",
         {"Variables of this kind cannot be declared invariant\n"}},
        {vertex,
         "#version 300 es\nuniform float u = 1.0;\nvoid main() {}\n",
         {"S0052: Uniform or storage buffer variable 'u' with initializer\n"}},
        {vertex,
         "#version 300 es\nuniform float u;\nvoid main() { const float c = u; }\n",
         {"S0013: Initializer for const variable 'c' must be a constant expression.\n"}},
        {vertex,
         "#version 300 es\nuniform float u;\nfloat g = u;\nvoid main() {}\n",
         {"S0012: Global variable initializer must be a constant expression\n"}},
        {vertex, "#version 300 es\nconst float k = 2.0;\nfloat g = k * 3.0;\nvoid main() {}\n", {}},
        {vertex,
         "#version 300 es\nin vec4 p = vec4(1.0);\nvoid main() {}\n",
         {"S0050: Input variable 'p' with initializer\n"}},
        {vertex,
         "#version 300 es\nout vec4 p = vec4(1.0);\nvoid main() {}\n",
         {"S0051: Output variable 'p' with initializer\n"}},
        {vertex,
         "attribute vec4 a = vec4(1.0);\nvoid main() {}\n",
         {"S0050: Attribute variable 'a' with initializer\n"}},
        {vertex, "attribute bool a;\nvoid main() {}\n", {"S0049: Illegal type for attribute variable 'a'\n"}},
        {vertex, "varying bool v;\nvoid main() {}\n", {"S0048: Illegal type for varying variable 'v'\n"}},
        {vertex,
         "#version 300 es\nvoid main() { float x = 1; }\n",
         {"S0001: Type mismatch, cannot convert from 'int' to 'float'\n"}},
        {fragment, es300 + "in bool b;\nvoid main() {}\n", {"S0048: Illegal type for input variable 'b'\n"}},
        {vertex, "#version 300 es\nin vec4 a[2];\nvoid main() {}\n", {"S0049: Illegal type for input variable 'a'\n"}},
        {vertex,
         "#version 300 es\nout bool b;\nvoid main() {}\n",
         {"S0048: Illegal type for vertex output variable 'b'\n"}},
        {fragment, es300 + "out mat2 m;\nvoid main() {}\n", {"S0058: Illegal type for fragment output variable 'm'\n"}},
        {vertex, "#version 300 es\nstruct S { vec4 a; mat2 m; };\nout S s;\nvoid main() {}\n", {}},
        {vertex,
         "#version 300 es\nstruct S { vec4 a; };\nout S s[2];\nvoid main() {}\n",
         {"S0048: Illegal type for vertex output variable 's'\n"}},
        {fragment,
         es300 + "centroid out vec4 c;\nvoid main() {}\n",
         {"L0001: 'centroid out' qualifier can't be used in fragment shaders (variable 'c').\n"}},
        {fragment,
         es300 + "flat out vec4 c;\nvoid main() {}\n",
         {"L0001: Interpolation qualifiers can't be used for fragment shader output variable 'c'.\n"}},
        {vertex,
         "#version 300 es\ncentroid in vec4 p;\nvoid main() {}\n",
         {"L0001: 'centroid in' qualifier can't be used in vertex shaders (variable p)\n"}},
        {vertex,
         "#version 300 es\nflat in vec4 p;\nvoid main() {}\n",
         {"L0001: Interpolation qualifiers can't be used for vertex shader input variable 'p'\n"}},
        {vertex,
         "#version 300 es\nlayout(location = 1) out vec4 v;\nvoid main() {}\n",
         {"S0060: Qualifier 'location' is not allowed on vertex output variable 'v'.\n"}},
        {vertex, "#version 310 es\nlayout(location = 1) out vec4 v;\nvoid main() {}\n", {}},
        {fragment,
         es300 + "layout(location = 1) in vec4 v;\nvoid main() {}\n",
         {"S0060: Qualifier 'location' is not allowed on fragment input variable 'v'.\n"}},
        {fragment,
         es300 + "flat float x;\nout vec4 c;\nvoid main() {}\n",
         {"Interpolation qualifiers can be used only for fragment inputs or vertex outputs, found for 'x'\n"}},
        // Integer members of struct inputs are flat, by their own or the
        // variable's qualifier.
        {fragment,
         es300 + "struct S { int a; float b; };\nin S s;\nout vec4 c;\nvoid main() {}\n",
         {"L0001: Integer member 'a' of struct variable 's' must be qualified with 'flat' qualifier\n"}},
        {fragment,
         es300 + "struct T { ivec2 i; };\nstruct S { float b; T t; };\nin S s;\nout vec4 c;\nvoid main() {}\n",
         {"Illegal type for input variable 's'\n"}},
        {fragment, es300 + "struct S { flat int a; float b; };\nin S s;\nout vec4 c;\nvoid main() {}\n", {}},
        {fragment, es300 + "struct S { int a; float b; };\nflat in S s;\nout vec4 c;\nvoid main() {}\n", {}},
        {fragment,
         es300 + "struct S { smooth float a; };\nflat in S s;\nout vec4 c;\nvoid main() {}\n",
         {"L0001: It is not allowed to use more than one interpolation qualifier (struct variable 's', member 'a')\n"}},
        {vertex, "#version 300 es\nstruct S { int a; float b; };\nout S s;\nvoid main() {}\n", {}},
        {vertex,
         "#version 300 es\nstruct S { flat float a; };\nsmooth out S s;\nvoid main() {}\n",
         {"L0001: It is not allowed to use more than one interpolation qualifier (struct variable 's', member 'a')\n"}},
        {vertex,
         "#version 300 es\nstruct S { flat float a; };\nuniform S u;\nvoid main() {}\n",
         {"L0001: Interpolation qualifiers can be used only for fragment inputs or vertex outputs, found for member "
          "'a' of 'u'\n"}},
        {vertex,
         "#version 300 es\n#extension GL_EXT_shader_pixel_local_storage : enable\n__pixel_localEXT FragDataLocal { "
         "layout(r32f) highp float a; } pls;\nvoid main() {}\n",
         {"L0001: Local storage blocks can be declared only in fragment shaders (block 'FragDataLocal').\n"}},
        {fragment,
         "#version 300 es\n#extension GL_EXT_shader_pixel_local_storage : enable\n__pixel_localEXT FragDataLocal { "
         "layout(r32f) highp float a; } pls;\nvoid main() {}\n",
         {}},
        {vertex,
         "#version 300 es\nstruct S { float b; flat float a; };\nvoid main() { S x[2]; }\n",
         {"L0001: Interpolation qualifiers can be used only for fragment inputs or vertex outputs, found for member "
          "'a' of 'x'\n"}},
    };
    expect_cases(cases);
}

TEST(EsslTypecheck, ExtensionTypesWarnUnderWarn)
{
    const char *const warning =
        "Extension 'GL_OES_EGL_image_external' used, variable 's' with type 'samplerExternalOES' referred";
    const struct {
        const char *behaviour;
        bool warns;
    } cases[] = {{"warn", true}, {"enable", false}};
    for (const auto &c : cases) {
        FrontendSession s;
        ASSERT_TRUE(s.run(std::string("#extension GL_OES_EGL_image_external : ") + c.behaviour +
                              "\nprecision mediump float;\nuniform lowp samplerExternalOES s;\nvoid main() {}\n",
                          fragment))
            << s.log_text();
        // Compares presence with the expectation in both directions, so a warning under enable
        // fails the test as much as a missing one under warn.
        EXPECT_EQ(s.log_text().find(warning) != std::string::npos, c.warns) << c.behaviour << s.log_text();
    }
}

TEST(EsslTypecheck, InputsAndOutputsWithoutInterpolationGetSmooth)
{
    FrontendSession s;
    ASSERT_TRUE(s.run(es300 + "in vec4 v;\nflat in vec4 f;\nout vec4 c;\nvoid main() { c = v + f; }\n", fragment))
        << s.log_text();
    // The value 1 is what v and c receive without writing a qualifier, and 2 is what flat gives f.
    // The fragment output c gets the default although StorageRules shows an explicit flat being
    // refused on such an output.
    EXPECT_EQ(declared(s, "v")->qualifiers.interpolation, 1u);
    EXPECT_EQ(declared(s, "f")->qualifiers.interpolation, 2u);
    EXPECT_EQ(declared(s, "c")->qualifiers.interpolation, 1u);
}

// A separate fixture name is needed because GoogleTest does not let TEST and TEST_F share a test
// suite, and EsslTypecheck is used with TEST.
class TypeTextTest : public essl_test::StoreTest {};

TEST_F(TypeTextTest, TypesPrintAsWritten)
{
    essl_type *vec3 = essl_type_new_basic(&pool, ESSL_TYPE_FLOAT, 3, 3, 0);
    essl_type *vec2 = essl_type_new_basic(&pool, ESSL_TYPE_FLOAT, 2, 3, 0);
    essl_type *afloat = essl_type_new_basic(&pool, ESSL_TYPE_FLOAT, 1, 3, 0);
    // A matrix is built from its column type and the number of columns: vec3 with 2 columns prints
    // as mat2x3, and a square one is shortened to mat3. Array sizes print from the innermost
    // outwards, so 5 over 2 ends in [2][5]. In the last entry vec3 takes 4 characters, the first
    // size 12 and the second 11 without its closing bracket, which makes 27, and the size 7 is
    // lost.
    const struct {
        const essl_type *type;
        const char *text;
    } cases[] = {
        {afloat, "float"},
        {essl_type_new_basic(&pool, ESSL_TYPE_INT, 3, 3, 1), "uvec3"},
        {essl_type_new_basic(&pool, ESSL_TYPE_INT, 1, 3, 0), "int"},
        {essl_type_new_basic(&pool, ESSL_TYPE_BOOL, 4, 3, 0), "bvec4"},
        {essl_type_new_matrix(&pool, vec3, 2), "mat2x3"},
        {essl_type_new_matrix(&pool, vec3, 3), "mat3"},
        {essl_type_new_matrix(&pool, vec2, 4), "mat4x2"},
        {essl_type_new_array(&pool, afloat, 4), "float[4]"},
        {essl_type_new_array(&pool, essl_type_new_array(&pool, vec3, 2), 5), "vec3[2][5]"},
        // Held to 27 characters.
        {essl_type_new_array(&pool,
                             essl_type_new_array(&pool, essl_type_new_array(&pool, vec3, 4000000000u), 4000000000u), 7),
         "vec3[4000000000][4000000000"},
    };
    for (const auto &c : cases) {
        ASSERT_NE(c.type, nullptr);
        const char *text = essl_type_to_string(&pool, c.type);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(TypeTextTest, UsedComponentsCountOnlyUsedMembers)
{
    // Used marks matter for struct members: a bare vec3 or matrix counts in full, while U, with no
    // member marked, counts 0. For S the result is 4 for the vec4, 0 for the unmarked 3 by 3
    // matrix, 3 for the float[3] and 3 for the vec3 inside T, whose vec2 is unmarked. This makes
    // 10, and an array of 2 makes 20.
    essl_type *inner = structure("T", nullptr, {vec(2), vec(3)});
    essl_type *outer = structure("S", nullptr, {vec(4), mat(3, 3), essl_type_new_array(&pool, vec(1), 3), inner});
    // Used: the vec4, the float[3] and, of the inner struct, its vec3.
    outer->members->used = 1;
    outer->members->next->next->used = 1;
    outer->members->next->next->next->used = 1;
    inner->members->next->used = 1;
    // Holds 4 * (2^32 - 1)^2 components, more than 64 bits can carry, so the count has to stop at
    // UINT64_MAX instead of wrapping to a smaller number.
    essl_type *huge = essl_type_new_array(&pool, essl_type_new_array(&pool, vec(4), UINT32_MAX), UINT32_MAX);
    const struct {
        const essl_type *type;
        uint64_t components;
    } cases[] = {
        {vec(3), 3},
        {mat(2, 3), 6},
        {essl_type_new_array(&pool, mat(4, 4), 5), 80},
        {outer, 4 + 3 + 3},
        {essl_type_new_array(&pool, outer, 2), 20},
        {structure("U", nullptr, {vec(4)}), 0},
        {huge, UINT64_MAX},
    };
    for (const auto &c : cases)
        EXPECT_EQ(essl_type_count_used_components(c.type), c.components) << essl_type_to_string(&pool, c.type);
}

TEST_F(TypeTextTest, Log2FloorAndCompoundAssignments)
{
    // Zero has no logarithm and is expected to give 0, the same as 1, so the result does not tell
    // the two apart. Other values round down: 3 gives 1, and 0x80000000 and UINT32_MAX both give
    // 31, the highest bit of a 32-bit value.
    const uint32_t values[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {0x80000000u, 31}, {UINT32_MAX, 31}};
    for (const auto &v : values)
        EXPECT_EQ(essl_log2_floor(v[0]), v[1]) << v[0];
    essl_node *left = essl_node_new_constant(&pool, 1);
    essl_node *right = essl_node_new_constant(&pool, 1);
    // Counts through the operators from ESSL_OP_ASSIGN to ESSL_OP_XOR_ASSIGN, which takes the
    // compound ones to lie directly behind the plain assignment. An operator added inside this
    // range is expected to be compound as well.
    for (uint32_t op = ESSL_OP_ASSIGN; op <= ESSL_OP_XOR_ASSIGN; op++) {
        essl_node *node = essl_node_new_assign(&pool, left, op, right);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(essl_node_is_compound_assignment(node) != 0, op != ESSL_OP_ASSIGN) << op;
    }
    // A binary node that carries a compound operator is still no assignment, so the predicate has
    // to look at the node kind as well as the operator.
    essl_node *sum = essl_node_new_binary(&pool, ESSL_OP_ADD_ASSIGN, left, right);
    ASSERT_NE(sum, nullptr);
    EXPECT_FALSE(essl_node_is_compound_assignment(sum));
}

} // namespace
