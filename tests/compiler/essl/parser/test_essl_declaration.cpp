// Declarations, interface blocks and the redeclarations of built-in
// variables and blocks, through whole shaders.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "tests/compiler/essl/essl_parse_one.h"

namespace {

using essl_test::ParseSession;

// These go to ParseSession::run as its stage argument. The stage decides which built-ins and
// blocks a shader may redeclare, so the same text can be accepted under one value and refused
// under another.
const uint32_t vertex = 1;
const uint32_t fragment = 2;
const uint32_t compute = 4;
const uint32_t tess_control = 5;
const uint32_t tess_evaluation = 6;
const uint32_t geometry = 7;

// Each prefix ends in a newline and has to come first in the shader text, because only comments
// and white space may stand before a #version directive. Shaders here that have no prefix are
// parsed as version 1.00, the language default.
const char *const v310 = "#version 310 es\n";
const char *const v320 = "#version 320 es\n";
// Goes between the version prefix and the block under test, so that the geometry cases carry an
// input primitive and an output layout.
const char *const geometry_layouts = "layout(points) in;\nlayout(points, max_vertices = 1) out;\n";
const char *const tess_layouts = "layout(vertices = 3) out;\n";

// Looks in the global scope alone and yields null for a name that is not declared there. The tests
// rely on that null to show that a name was never entered or has been removed.
essl_symbol *global(ParseSession &s, const char *name)
{
    return essl_scope_lookup_local(s.parser.global_scope, name, static_cast<int32_t>(strlen(name)));
}

std::string name_of(const essl_symbol *symbol)
{
    // Builds the string from the stored length, so it does not depend on a terminator after the
    // symbol's name.
    return std::string(symbol->name, static_cast<size_t>(symbol->name_length));
}

// Counts matches that may overlap, since each search resumes one character after the previous hit:
// "aa" occurs twice in "aaa". An empty pattern matches at every position and at the end, giving
// the text's length plus one.
size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The unit's declaration nodes of one kind.
std::vector<const essl_node *> nodes_of(const ParseSession &s, uint32_t kind)
{
    std::vector<const essl_node *> out;
    // Visits the direct children of the unit only, so a declaration nested in a function body is
    // not counted. The result keeps source order, which lets tests index it by declaration.
    for (uint32_t i = 0; i < s.unit->child_count; i++)
        if (essl_node_kind(s.unit->children[i]) == kind)
            out.push_back(s.unit->children[i]);
    return out;
}

// A shader and its messages: none means accepted without any.
struct VerdictCase {
    uint32_t stage;
    std::string text;
    // Each entry is a substring that the log must contain. The number of entries is also the exact
    // number of errors expected, so a case that causes two errors must list both.
    std::vector<const char *> messages;
};

// Runs every case of a table and ties three things together: the result of run, the error count
// and the log text. The array size is deduced from the argument, so a table can grow without a
// separate count.
template <size_t N> void expect_verdicts(const VerdictCase (&cases)[N])
{
    for (const VerdictCase &c : cases) {
        // A new session for each case keeps symbols, extensions and log text of one shader from
        // reaching the next.
        ParseSession s;
        // These are EXPECT checks, so a failing case prints its shader and log and the loop goes
        // on with the remaining cases.
        EXPECT_EQ(s.run(c.text, c.stage), c.messages.empty()) << c.text << s.log_text();
        EXPECT_EQ(s.errors(), c.messages.size()) << c.text << s.log_text();
        // The search ignores order and position. The exact count checked before it is what catches
        // an additional error that no entry describes.
        for (const char *message : c.messages)
            EXPECT_NE(s.log_text().find(message), std::string::npos) << c.text << "\n" << s.log_text();
    }
}

TEST(EsslDeclaration, MessagesOfDeclarations)
{
    // Several entries form pairs in which one detail flips the verdict. For example, "precise o;"
    // is a reserved keyword under v310 and accepted under v320, and invariant on o is accepted
    // before its first use but refused after f has written to it. When changing one half of a
    // pair, keep the other half in step.
    const VerdictCase cases[] = {
        // Precision statements.
        {fragment, "precision mediump float;\n", {}},
        {fragment, "precision mediump vec2;\n", {"S0028: Expected type for precision qualifier, got 'vec2'"}},
        {fragment, "precision highp uint;\n", {"S0028: Expected type for precision qualifier, got 'uint'"}},
        {fragment,
         std::string("#version 300 es\nprecision highp uint;\n"),
         {"S0028: Expected type for precision qualifier, got 'uint'"}},
        {fragment,
         std::string("#version 300 es\nprecision highp mat2;\n"),
         {"S0028: Expected type for precision qualifier, got 'mat2'"}},
        {fragment, "precision float;\n", {"L0001: Expected precision qualifier, got 'float'"}},
        {fragment,
         std::string(v310) + "precision lowp atomic_uint;\n",
         {"S0028: 'atomic_uint' type requires 'highp' precision qualifier."}},
        {fragment, std::string(v310) + "precision highp atomic_uint;\n", {}},
        // invariant lists.
        {vertex, "invariant gl_Position;\nvoid main() {}\n", {}},
        {vertex, "void main() { invariant gl_Position; }\n", {"S0035: All uses of invariant must be at global scope"}},
        {vertex, "varying vec4 v;\ninvariant v;\n", {}},
        {vertex, "uniform vec4 u;\ninvariant u;\n", {"S0034: Variables of this kind cannot be declared invariant"}},
        {vertex, "invariant nothing;\n", {"S0034: Non-variable 'nothing' declared invariant"}},
        {fragment, "invariant gl_FrontFacing;\n", {"S0034: 'gl_FrontFacing' cannot be declared invariant"}},
        {vertex,
         "#version 300 es\nout vec4 o;\nvoid f() { o = vec4(1.0); }\ninvariant o;\n",
         {"S0001: invariant qualifier must be specified before any use of variable 'o'"}},
        {vertex, "#version 300 es\nout vec4 o;\ninvariant o, gl_Position;\n", {}},
        {vertex, "#version 300 es\ninvariant out vec4 o;\n", {}},
        {vertex, "#version 300 es\ninvariant vec4 f();\n", {"S0034: Only output values can be declared invariant"}},
        // precise lists.
        {vertex, std::string(v310) + "out vec4 o;\nprecise o;\n", {"L0003: Keyword 'precise' is reserved"}},
        {vertex, std::string(v320) + "out vec4 o;\nprecise o;\n", {}},
        {vertex, std::string(v320) + "precise nothing;\n", {"S0001: Non-variable 'nothing' declared precise"}},
        // Declarators.
        {vertex, "float a, a;\n", {"S0022: Symbol 'a' redeclared"}},
        {vertex, "float;\nint;\n", {}},
        {vertex, "float a, b = 1.0, c[2];\n", {}},
        {vertex, "float gl_x;\n", {"L0006: Illegal identifier name 'gl_x'"}},
        {vertex, "float 1.0;\n", {"L0001: Expected identifier, found 'float-point literal'"}},
        {vertex, "float a, 1;\n", {"L0001: Expected token 'identifier'"}},
        {vertex,
         "int gl_MaxVertexAttribs;\n",
         {"L0006: Illegal identifier name 'gl_MaxVertexAttribs'", "S0022: Symbol 'gl_MaxVertexAttribs' redeclared"}},
        // Structs.
        {vertex, "#version 300 es\nstruct S { float a[]; };\n", {"L0001: Struct 'S' contains unsized array 'a'"}},
        {vertex, "struct S { float a; int a; };\n", {"S0024: Duplicate struct member 'a'"}},
        {vertex, "struct S { float gl_a; };\n", {"L0006: Illegal identifier name 'gl_a'"}},
        // Functions.
        {vertex, "void f(float, float);\nvoid f(float a, float b) {}\n", {}},
        {vertex, "void main() { void g(); }\n", {"L0001: Function 'g' declared or defined inside function"}},
        {vertex, "float f;\nvoid f();\n", {"S0024: Symbol 'f' redeclared as a function"}},
        {vertex, "void f(float gl_p);\n", {"L0006: Illegal identifier name 'gl_p'"}},
        {vertex, "void f(float a;\n", {"L0001: Expected token ')', found ';'"}},
    };
    expect_verdicts(cases);
}

TEST(EsslDeclaration, PrecisionNodesRecordTheirTypeKind)
{
    ParseSession s;
    // The result of run is not checked, because the vec2 statement is an error by design. What
    // matters is that parsing continues and still leaves a node for each of the three statements.
    s.run("precision mediump float;\nprecision lowp vec2;\nprecision highp int;\n", fragment);
    const std::vector<const essl_node *> nodes = nodes_of(s, ESSL_NODE_PRECISION_DECL);
    // Has to be an ASSERT, since the lines after it index the vector up to 2.
    ASSERT_EQ(nodes.size(), 3u) << s.log_text();
    EXPECT_EQ(nodes[0]->datum.precision_decl.type_kind, ESSL_TYPE_FLOAT);
    EXPECT_EQ(nodes[0]->datum.precision_decl.precision, 2u);
    // The refused vec2 statement keeps its node with an unknown type kind, while its precision is
    // still recorded: lowp reads 1 here and mediump reads 2 in the first node. Code that walks
    // these nodes must therefore expect the unknown kind.
    EXPECT_EQ(nodes[1]->datum.precision_decl.type_kind, ESSL_TYPE_UNKNOWN);
    EXPECT_EQ(nodes[1]->datum.precision_decl.precision, 1u);
    EXPECT_EQ(nodes[2]->datum.precision_decl.type_kind, ESSL_TYPE_INT);
}

TEST(EsslDeclaration, InvariantAndPreciseSetTheirBits)
{
    ParseSession s;
    // Uses v320 because precise is still a reserved word in v310. The invariant list names only a,
    // while the precise list names b and then a, so a should end with both bits and b with precise
    // alone.
    ASSERT_TRUE(s.run(std::string(v320) + "out vec4 a;\nout vec4 b;\ninvariant a;\nprecise b, a;\n", vertex))
        << s.log_text();
    EXPECT_EQ(global(s, "a")->qualifiers.invariant, 1u);
    // Shows that the two qualifiers are separate bits: listing b as precise must not make it
    // invariant.
    EXPECT_EQ(global(s, "b")->qualifiers.invariant, 0u);
    EXPECT_EQ(global(s, "a")->qualifiers.precise, 1u);
    EXPECT_EQ(global(s, "b")->qualifiers.precise, 1u);
    // Inside a function the list is reported and still applied.
    ParseSession t;
    EXPECT_FALSE(t.run("void main() { invariant gl_Position; }\n", vertex));
    EXPECT_EQ(global(t, "gl_Position")->qualifiers.invariant, 1u);
}

TEST(EsslDeclaration, AnonymousVariablesAreDeclaredButUnreachable)
{
    ParseSession s;
    ASSERT_TRUE(s.run("float;\n", vertex)) << s.log_text();
    const std::vector<const essl_node *> nodes = nodes_of(s, ESSL_NODE_VARIABLE_DECL);
    ASSERT_EQ(nodes.size(), 1u);
    // The node is the only way to reach this symbol, as a lookup by name finds nothing.
    const essl_symbol *symbol = nodes[0]->op.symbol;
    EXPECT_EQ(name_of(symbol), "<with no name>");
    EXPECT_TRUE(essl_symbol_name_is_internal(symbol));
    // The placeholder name is not entered in the global scope, so even its exact spelling finds
    // nothing. That is also why a second unnamed declaration has nothing to clash with.
    EXPECT_EQ(global(s, "<with no name>"), nullptr);
    // Two of them do not clash.
    ParseSession t;
    EXPECT_TRUE(t.run("float;\nfloat;\n", vertex)) << t.log_text();
    EXPECT_EQ(nodes_of(t, ESSL_NODE_VARIABLE_DECL).size(), 2u);
}

// Tests the name check on hand-built symbols, without a parser. Only the first character counts,
// and only when the stored length is above zero.
TEST(EsslDeclaration, InternalNamesBeginWithAnAngleBracket)
{
    const struct {
        const char *name;
        int32_t length;
        // The last case, "<x" with length 0, is the telling one: the bracket is present in memory,
        // yet the name counts as empty. The check must consult the length before it reads the
        // first character.
        bool internal;
    } cases[] = {{"<with no name>", 14, true}, {"<", 1, true}, {"a<", 2, false}, {"", 0, false}, {"<x", 0, false}};
    for (const auto &c : cases) {
        // Value initialisation zeroes every other field, so the outcome depends on the name and
        // its length alone.
        essl_symbol symbol{};
        symbol.name = c.name;
        symbol.name_length = c.length;
        // The comparison with 0 turns the integer result into a bool, so any non-zero value counts
        // as true.
        EXPECT_EQ(essl_symbol_name_is_internal(&symbol) != 0, c.internal) << c.name << " " << c.length;
    }
}

TEST(EsslDeclaration, RedeclaredNamesKeepTheFirstDeclaration)
{
    ParseSession s;
    EXPECT_FALSE(s.run("float a, a;\nint b;\n", vertex));
    // The second a is skipped and parsing went on.
    ASSERT_NE(global(s, "a"), nullptr);
    EXPECT_EQ(global(s, "a")->type->kind, ESSL_TYPE_FLOAT);
    EXPECT_NE(global(s, "b"), nullptr);
    // The two nodes belong to the first a and to b. The refused declarator leaves no node behind,
    // so later passes do not meet the same variable twice.
    EXPECT_EQ(nodes_of(s, ESSL_NODE_VARIABLE_DECL).size(), 2u);
}

TEST(EsslDeclaration, PrototypesNameTheirParametersAndLinkOverloads)
{
    ParseSession s;
    // The three prototypes are all overloads: f takes two floats and then an int, and sin takes
    // two parameters, a signature the built-in function does not have. None of them may be
    // reported as a redeclaration.
    ASSERT_TRUE(s.run("void f(float, float);\nvoid f(int x);\nfloat sin(float x, float y);\n", vertex)) << s.log_text();
    const std::vector<const essl_node *> nodes = nodes_of(s, ESSL_NODE_FUNCTION_DECL);
    ASSERT_EQ(nodes.size(), 3u);
    const essl_symbol *first = nodes[0]->op.symbol;
    std::vector<std::string> names;
    // Parameters form a linked list in declaration order. Their names are pointer and length
    // pairs, hence the explicit length when copying.
    for (const essl_var_decl *p = first->parameters; p != nullptr; p = p->next)
        names.emplace_back(p->name.ptr, static_cast<size_t>(p->name.len));
    // Unnamed parameters receive generated names made of "$$" and a counter starting at 0. A
    // dollar sign cannot occur in a shader identifier, so these names cannot collide with a
    // written one.
    EXPECT_EQ(names, (std::vector<std::string>{"$$0", "$$1"}));
    // The second overload links to the first; the global scope holds the
    // newest.
    const essl_symbol *second = nodes[1]->op.symbol;
    // Overloads are chained from newest to oldest. The scope entry is the head of the chain, here
    // f(int), which leads to f(float, float) and then to null. A search for an overload has to
    // start at the scope's symbol to see them all.
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(global(s, "f"), second);
    // A user overload of a built-in links to the built-in.
    const essl_symbol *sine = nodes[2]->op.symbol;
    // Guards the dereference on the next line and shows that the user's sin did not simply hide
    // the built-in one.
    ASSERT_NE(sine->next, nullptr);
    EXPECT_EQ(sine->next->category, ESSL_SYMBOL_BUILTIN_OVERLOAD);
    // The counter starts again for every prototype.
    ParseSession t;
    ASSERT_TRUE(t.run("void g(int);\nvoid h(float, int);\n", vertex));
    const essl_symbol *h = global(t, "h");
    ASSERT_NE(h->parameters, nullptr);
    // g has already used "$$0" for its own parameter. If the counter ran on across prototypes, the
    // first parameter of h would be "$$1" instead.
    EXPECT_EQ(std::string(h->parameters->name.ptr, 3), "$$0");
}

TEST(EsslDeclaration, AtomicCountersTakeTheirBindingsDefaultOffsetOnce)
{
    ParseSession s;
    // The first statement declares no variable; it only sets the default offset of binding 1 to 8.
    // The four counters after it cover the first use of that default, a second use, a binding
    // without a default and an explicit offset.
    ASSERT_TRUE(s.run(std::string(v310) + "layout(binding = 1, offset = 8) uniform atomic_uint;\n"
                                          "layout(binding = 1) uniform atomic_uint a;\n"
                                          "layout(binding = 1) uniform atomic_uint b;\n"
                                          "layout(binding = 2) uniform atomic_uint c;\n"
                                          "layout(binding = 1, offset = 4) uniform atomic_uint d;\n",
                      vertex))
        << s.log_text();
    EXPECT_EQ(global(s, "a")->qualifiers.offset, 8u);
    // The default of 8 was consumed by a, so b on the same binding keeps the unset marker rather
    // than receiving 8 again.
    EXPECT_EQ(global(s, "b")->qualifiers.offset, ESSL_QUALIFIER_UNSET);
    // Defaults are kept per binding: the 8 set for binding 1 does not carry over to binding 2,
    // where c starts at 0.
    EXPECT_EQ(global(s, "c")->qualifiers.offset, 0u);
    // An explicit offset wins over any default. A counter takes four bytes, so d covers 4 to 7 and
    // stays clear of a at 8 to 11.
    EXPECT_EQ(global(s, "d")->qualifiers.offset, 4u);
}

TEST(EsslDeclaration, FragmentBuiltinRedeclarations)
{
    // The extension lines must precede the declarations that need them, so each string is placed
    // in front of the shader body.
    const char *const fetch = "#extension GL_QOR_shader_framebuffer_fetch : require\n";
    const char *const depth = "#extension GL_QOR_shader_framebuffer_fetch_depth_stencil : require\n";
    const char *const io = "#version 310 es\n#extension GL_OES_shader_io_blocks : require\n";
    // A redeclaration has to match the built-in in type and storage and stand at global scope;
    // precision is what it may change. So lowp vec4 passes, whereas vec3, a uniform qualifier or a
    // declaration inside main is refused.
    const VerdictCase cases[] = {
        {fragment, std::string(fetch) + "lowp vec4 gl_LastFragColorQOR;\n", {}},
        {fragment, std::string(depth) + "mediump float gl_LastFragDepthQOR;\nhighp int gl_LastFragStencilQOR;\n", {}},
        {fragment,
         std::string(fetch) + "mediump vec3 gl_LastFragColorQOR;\n",
         {"S0022: Symbol 'gl_LastFragColorQOR' redeclared"}},
        {fragment,
         std::string(fetch) + "uniform mediump vec4 gl_LastFragColorQOR;\n",
         {"S0022: Symbol 'gl_LastFragColorQOR' redeclared"}},
        {fragment,
         std::string(fetch) + "void main() { mediump vec4 gl_LastFragColorQOR; }\n",
         {"S0024: Symbol 'gl_LastFragColorQOR' redeclared outside of the global scope"}},
        // Without the extension the name is an illegal one.
        {fragment, "mediump vec4 gl_LastFragData[4];\n", {"L0006: Illegal identifier name 'gl_LastFragData'"}},
        {fragment, std::string(io) + "in highp vec4 gl_FragCoord;\nout highp float gl_FragDepth;\n", {}},
        {fragment,
         std::string(io) + "in highp vec4 gl_FragCoord;\nin highp vec4 gl_FragCoord;\n",
         {"S0022: Symbol 'gl_FragCoord' redeclared more than once"}},
        {fragment, std::string(io) + "in highp vec3 gl_FragCoord;\n", {"S0022: Symbol 'gl_FragCoord' redeclared"}},
    };
    expect_verdicts(cases);
    // An accepted redeclaration gives the built-in its new precision and a
    // node; gl_FragCoord only its mark.
    ParseSession s;
    ASSERT_TRUE(s.run(std::string(fetch) + "lowp vec4 gl_LastFragColorQOR;\n", fragment)) << s.log_text();
    const essl_symbol *data = global(s, "gl_LastFragColorQOR");
    EXPECT_EQ(data->qualifiers.precision, 1u);
    // A non-zero id shows that the name still leads to the built-in symbol, not to a new user
    // variable that happens to share its name.
    EXPECT_NE(data->builtin_id, 0u);
    const std::vector<const essl_node *> nodes = nodes_of(s, ESSL_NODE_VARIABLE_DECL);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->op.symbol, data);
    ParseSession t;
    ASSERT_TRUE(t.run(std::string(io) + "in highp vec4 gl_FragCoord;\n", fragment)) << t.log_text();
    // This mark is what lets a second redeclaration of gl_FragCoord be told from the first, as the
    // table's "redeclared more than once" case requires.
    EXPECT_EQ(global(t, "gl_FragCoord")->redeclared, 1u);
    EXPECT_TRUE(nodes_of(t, ESSL_NODE_VARIABLE_DECL).empty());
}

TEST(EsslInterfaceBlock, MessagesOfBlocks)
{
    const std::string io = std::string(v310) + "#extension GL_OES_shader_io_blocks : require\n";
    // Members of a block without an instance name share the global scope, so x clashes with a
    // global variable in either order. The code differs, though: S0022 when the variable comes
    // second, S0024 when the block does. The gl_PerVertex cases use v320, and the stage decides
    // whether the block needs an instance name such as gl_in[].
    const VerdictCase cases[] = {
        {vertex,
         std::string(v310) + "uniform B { float x; };\nuniform B { float y; };\n",
         {"S0024: Symbol 'B' redeclared"}},
        // One dictionary per block kind.
        {compute, std::string(v310) + "uniform B { float x; };\nbuffer B { float y; } b;\n", {}},
        {vertex, std::string(v310) + "uniform B { float x; };\nfloat x;\n", {"S0022: Symbol 'x' redeclared"}},
        {vertex, std::string(v310) + "float x;\nuniform B { float x; };\n", {"S0024: Symbol 'x' redeclared"}},
        {vertex,
         std::string(v310) + "uniform B { float x; int x; };\n",
         {"S0024: Duplicate interface block member 'x'"}},
        {vertex, std::string(v310) + "uniform gl_B { float x; };\n", {"L0006: Illegal identifier name 'gl_B'"}},
        {vertex, std::string(v310) + "uniform B { float gl_x; };\n", {"L0006: Illegal identifier name 'gl_x'"}},
        {vertex, std::string(v310) + "uniform B { };\n", {"L0001: Interface block 'B' has no members"}},
        {vertex, std::string(v310) + "uniform B { float x; } b, c;\n", {"L0001: Expected token ';', found ','"}},
        {vertex, std::string(v310) + "uniform B { float x; } b[2];\n", {}},
        {vertex,
         std::string(v310) + "void main() { uniform B { float x; }; }\n",
         {"L0001: Error declaring interface block 'B', interface blocks can be declared only at global scope"}},
        // Per-vertex redeclarations.
        {vertex, std::string(v320) + "out gl_PerVertex { vec4 gl_Position; };\n", {}},
        {vertex,
         std::string(v320) + "out gl_PerVertex { vec4 gl_Position; } named;\n",
         {"L0001: Interface block 'gl_PerVertex' cannot be a named block"}},
        {vertex,
         std::string(v320) + "out gl_PerVertex { vec4 gl_Position; vec4 gl_Foo; };\n",
         {"L0006: Member not part of the original block 'gl_Foo'"}},
        {vertex,
         std::string(v320) + "out gl_PerVertex { vec3 gl_Position; };\n",
         {"L0006: Member of the original block 'gl_Position' declared with different type"}},
        {vertex,
         std::string(v320) + "out gl_PerVertex { centroid vec4 gl_Position; };\n",
         {"L0006: Member of the original block 'gl_Position' declared with different qualifiers"}},
        // Interpolation, precision and invariance may differ.
        {vertex, std::string(v320) + "out gl_PerVertex { invariant mediump vec4 gl_Position; };\n", {}},
        {vertex,
         std::string(v320) + "out gl_PerVertex { vec4 gl_Position; };\nout gl_PerVertex { vec4 gl_Position; };\n",
         {"S0022: Symbol 'gl_PerVertex' redeclared more than once"}},
        {vertex,
         std::string(v320) + "void f() { gl_Position = vec4(0.0); }\nout gl_PerVertex { vec4 gl_Position; };\n",
         {"S0022: Symbol 'gl_Position' is already referred to and cannot be redeclared"}},
        // Vertex shaders have no input block to redeclare: an ordinary block
        // whose member clashes with the built-in.
        {vertex,
         std::string(v320) + "in gl_PerVertex { vec4 gl_Position; };\n",
         {"L0006: Illegal identifier name 'gl_PerVertex'", "S0024: Symbol 'gl_Position' redeclared"}},
        {geometry, std::string(v320) + geometry_layouts + "in gl_PerVertex { vec4 gl_Position; } gl_in[];\n", {}},
        {geometry,
         std::string(v320) + geometry_layouts + "in gl_PerVertex { vec4 gl_Position; };\n",
         {"L0001: interface block 'gl_PerVertex' must be redeclared using its instance name"}},
        {geometry,
         std::string(v320) + geometry_layouts + "in gl_PerVertex { vec4 gl_Position; } gl_in[2];\n",
         {"L0001: interface block 'gl_in' redeclared with invalid type"}},
        {geometry, std::string(v320) + geometry_layouts + "out gl_PerVertex { vec4 gl_Position; };\n", {}},
        {tess_control,
         std::string(v320) + tess_layouts +
             "in gl_PerVertex { vec4 gl_Position; } gl_in[];\n"
             "out gl_PerVertex { vec4 gl_Position; } gl_out[];\n",
         {}},
        {tess_control,
         std::string(v320) + tess_layouts + "out gl_PerVertex { vec4 gl_Position; } gl_in[];\n",
         {"L0001: interface block 'gl_PerVertex' must be redeclared using its instance name"}},
        {tess_evaluation,
         std::string(v320) +
             "in gl_PerVertex { vec4 gl_Position; } gl_in[];\nout gl_PerVertex { vec4 gl_Position; };\n",
         {}},
    };
    expect_verdicts(cases);
}

// With an instance name, only the instance becomes a global symbol. Without one, the block's own
// name becomes a variable and each member is a global symbol too, with block_member_names leading
// from the member back to its block.
TEST(EsslInterfaceBlock, InstanceNamesDecideWhatIsDeclared)
{
    ParseSession s;
    ASSERT_TRUE(s.run(std::string(v310) + "uniform B { float x; } b;\n", vertex)) << s.log_text();
    ASSERT_NE(global(s, "b"), nullptr);
    EXPECT_EQ(global(s, "b")->type->kind, ESSL_TYPE_INTERFACE_BLOCK);
    EXPECT_EQ(global(s, "b")->type->block_kind, ESSL_BLOCK_UNIFORM);
    EXPECT_EQ(global(s, "x"), nullptr);
    // The length is passed explicitly and must equal that of the name. A null result means x can
    // be reached only through b.
    EXPECT_EQ(cmpbep_dict_lookup(s.layout.block_member_names, "x", 1), nullptr);

    ParseSession t;
    ASSERT_TRUE(t.run(std::string(v310) + "uniform B { float x; vec2 y; };\n", vertex)) << t.log_text();
    const essl_symbol *block = global(t, "B");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->category, ESSL_SYMBOL_VARIABLE);
    for (const char *member : {"x", "y"}) {
        const essl_symbol *symbol = global(t, member);
        ASSERT_NE(symbol, nullptr) << member;
        // The members wrote no storage qualifier of their own; they take uniform from the block.
        EXPECT_EQ(symbol->qualifiers.storage, ESSL_STORAGE_UNIFORM) << member;
        // The literal length 1 works because both member names are single letters; a longer name
        // added to the loop would need its real length.
        EXPECT_EQ(cmpbep_dict_lookup(t.layout.block_member_names, member, 1), block) << member;
    }
    // The block variable and one node per member.
    EXPECT_EQ(nodes_of(t, ESSL_NODE_VARIABLE_DECL).size(), 3u);
    // A block name is no type name.
    ParseSession u;
    EXPECT_FALSE(u.run(std::string(v310) + "uniform B { float x; } b;\nB c;\n", vertex));
}

TEST(EsslInterfaceBlock, RuntimeSizedLastMemberOfBufferBlocks)
{
    ParseSession s;
    // Both members are unsized arrays of the same element type, so the two could share one type
    // object. Comparing their unique flags shows that the last member is treated differently from
    // the one before it.
    ASSERT_TRUE(s.run(std::string(v310) + "buffer B { float a[]; float c[]; };\n", compute)) << s.log_text();
    const essl_symbol *block = global(s, "B");
    ASSERT_NE(block, nullptr);
    const essl_var_decl *first = block->type->members;
    const essl_var_decl *last = first->next;
    EXPECT_EQ(last->type->unique, 1u);
    EXPECT_EQ(first->type->unique, 0u);
    EXPECT_EQ(last->type->kind, ESSL_TYPE_ARRAY);
    // A count of 0 is how an array type says that it has no size of its own.
    EXPECT_EQ(last->type->size.count, 0u);
}

TEST(EsslInterfaceBlock, PerVertexRedeclarationInAVertexShader)
{
    ParseSession s;
    // The redeclaration lists gl_Position alone and adds invariant, so one run shows both which
    // members survive and which qualifiers are taken over.
    ASSERT_TRUE(s.run(std::string(v320) + "out gl_PerVertex { invariant vec4 gl_Position; };\n", vertex))
        << s.log_text();
    // A member left out of the redeclaration is withdrawn from the global scope and from the
    // member dictionary. If only one of them were updated, the name could still resolve through
    // the other.
    EXPECT_EQ(global(s, "gl_PointSize"), nullptr);
    EXPECT_EQ(cmpbep_dict_lookup(s.layout.block_member_names, "gl_PointSize", 12), nullptr);
    const essl_symbol *position = global(s, "gl_Position");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->builtin_id, ESSL_BUILTIN_POSITION);
    // The qualifier was written inside the block, yet it must show on the global symbol, since
    // that is what a use of gl_Position finds.
    EXPECT_EQ(position->qualifiers.invariant, 1u);
    const essl_symbol *block = global(s, "gl_PerVertex");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->redeclared, 1u);
    EXPECT_EQ(block->builtin_id, ESSL_BUILTIN_PER_VERTEX);
    // The dictionary must lead to the same block symbol that the global scope holds. The literal
    // 11 is the length of the name.
    EXPECT_EQ(cmpbep_dict_lookup(s.layout.block_member_names, "gl_Position", 11), block);
    ASSERT_NE(block->type->members, nullptr);
    EXPECT_EQ(block->type->members->builtin_id, ESSL_BUILTIN_POSITION);
    // The block's type is cut down as well: its member list ends after gl_Position.
    EXPECT_EQ(block->type->members->next, nullptr);
    // Without the redeclaration both members stay.
    ParseSession t;
    ASSERT_TRUE(t.run(std::string(v320) + "void main() {}\n", vertex)) << t.log_text();
    EXPECT_NE(global(t, "gl_PointSize"), nullptr);
}

TEST(EsslInterfaceBlock, PerVertexInstanceRedeclarations)
{
    const struct {
        uint32_t stage;
        // The block redeclaration must be the last line and end in a newline, because the second
        // half of the loop cuts that line out and repeats it.
        std::string prelude;
        const char *instance;
        // The address space expected in the instance's storage_kind: one value for gl_in and
        // another for gl_out.
        uint32_t space;
    } cases[] = {
        {geometry, std::string(v320) + geometry_layouts + "in gl_PerVertex { vec4 gl_Position; } gl_in[];\n", "gl_in",
         ESSL_ADDRESS_SPACE_PER_VERTEX_IN},
        {tess_control, std::string(v320) + tess_layouts + "out gl_PerVertex { vec4 gl_Position; } gl_out[];\n",
         "gl_out", ESSL_ADDRESS_SPACE_PER_VERTEX_OUT},
        {tess_evaluation, std::string(v320) + "in gl_PerVertex { vec4 gl_Position; } gl_in[];\n", "gl_in",
         ESSL_ADDRESS_SPACE_PER_VERTEX_IN},
    };
    for (const auto &c : cases) {
        ParseSession s;
        ASSERT_TRUE(s.run(c.prelude + "void main() {}\n", c.stage)) << c.prelude << s.log_text();
        const essl_symbol *instance = global(s, c.instance);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->redeclared, 1u);
        EXPECT_EQ(instance->storage_kind, c.space) << c.prelude;
        EXPECT_EQ(instance->type->kind, ESSL_TYPE_ARRAY);
        // The empty brackets leave the array unsized. In the geometry case this holds even though
        // the input primitive is declared ahead of the block.
        EXPECT_EQ(instance->type->size.count, 0u);
        // Positions read from or written for another stage.
        EXPECT_EQ(instance->type->element->members->builtin_id, ESSL_BUILTIN_XFB_POSITION);
        const std::vector<const essl_node *> nodes = nodes_of(s, ESSL_NODE_VARIABLE_DECL);
        // The appended main is a function and adds no variable node, so the single node must come
        // from the redeclaration.
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0]->op.symbol, instance);
        // A second redeclaration is refused.
        ParseSession t;
        // Repeats only the last line, as a second #version line would be an error of its own.
        // Searching from size minus 2 skips the final newline and finds the one before the last
        // line. With "A\nB\n", size 4, the search starts at 2, finds 1 and takes the text from 2,
        // so the result is "A\nB\nB\n".
        const std::string twice = c.prelude + c.prelude.substr(c.prelude.rfind('\n', c.prelude.size() - 2) + 1);
        EXPECT_FALSE(t.run(twice, c.stage)) << twice;
        // Exactly one message is wanted: the refusal is reported once for the block and not again
        // for its member.
        EXPECT_EQ(count_of(t.log_text(), "redeclared more than once"), 1u) << twice << t.log_text();
    }
}

} // namespace
