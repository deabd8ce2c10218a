/*
 * Feeds shaders and fragments of shaders to a ParseSession and checks what is left afterwards: the
 * verdict, the log, the symbols, the layout record and the tree. Tests of statements wrap them in
 * a main with in_main, fetch the resulting statement list with main_body and compare expressions
 * as prefix strings made by show. A session serves one text, so state cannot pass between cases. A
 * few tests stop after prepare and drive the token functions by hand, and the last one mutates a
 * valid shader to look for broken promises.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/compiler/essl/essl_parse_one.h"

namespace {

using essl_test::ParseSession;

// Stage numbers for run and prepare. They select stage rules as well as address spaces, so the
// same 'in vec4 g' gives different results for vertex and fragment below.
const uint32_t vertex = 1;
const uint32_t fragment = 2;
const uint32_t compute = 4;
const uint32_t tess_control = 5;
const uint32_t tess_evaluation = 6;
const uint32_t geometry = 7;

// Counts occurrences, which tells one message from a cascade of the same message.
size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // The search resumes one character after the last hit, not after its end, so overlapping hits
    // count: "aa" occurs twice in "aaa". The messages searched for here do not overlap themselves.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Builds the string from pointer and length, so it does not depend on a terminator after the name.
// The symbol must not be null.
std::string name_of(const essl_symbol *symbol)
{
    return std::string(symbol->name, static_cast<size_t>(symbol->name_length));
}

// Prefix form of an expression tree: operator numbers after the node's
// letter, "#" for constants.
std::string show(const essl_node *node)
{
    // A null child is printed and not followed, so a tree with an absent part still gives a
    // readable mismatch.
    if (node == nullptr)
        return "null";
    std::string out;
    // Appends to out by reference, so the prefix chosen in the switch must be in place before it
    // is called. It goes through show again for each child, which makes the depth of the tree the
    // depth of the calls; very deep trees need a loop instead.
    auto children = [&](uint32_t from) {
        for (uint32_t i = from; i < node->child_count; i++)
            out += " " + show(node->children[i]);
    };
    // Leaves return at once, while operators break out to have their children and the closing
    // bracket added. For 'a + b * c' the outer node yields '(b12', then ' a', then ' (b14 b c)'
    // and finally ')'.
    switch (essl_node_kind(node)) {
    case ESSL_NODE_VARIABLE_REF:
        return name_of(node->datum.symbol);
    case ESSL_NODE_CONSTANT:
        return "#";
    case ESSL_NODE_UNARY:
        // Prefix and postfix forms are both unary nodes and differ only in this number: ++b prints
        // as u6 and a++ as u7.
        out = "(u" + std::to_string(node->op.number);
        // The field's name is kept in the node and is not a child, so it has to be added here.
        // Without it s.f would print like any other field of s; with it the result is '(u1.f s)'.
        if (node->op.number == ESSL_OP_FIELD_SELECT)
            out += "." + std::string(node->datum.field_name.ptr, static_cast<size_t>(node->datum.field_name.len));
        break;
    case ESSL_NODE_BINARY:
        out = "(b" + std::to_string(node->op.number);
        break;
    case ESSL_NODE_ASSIGN:
        // Compound assignments keep their own number and are not rewritten as an operation plus a
        // store: '=' is 61 and '+=' is 62.
        out = "(=" + std::to_string(node->op.number);
        break;
    case ESSL_NODE_CONDITIONAL:
        out = "(?";
        break;
    case ESSL_NODE_FUNCTION_CALL:
        // Only the name is shown, so the two overloads of f look alike; the arguments that follow
        // tell them apart.
        out = "(call " + name_of(static_cast<const essl_symbol *>(node->datum.call.callee));
        break;
    case ESSL_NODE_CONSTRUCTOR:
        out = "(ctor";
        // An array constructor with a written size, like float[3](...), still has the unsized kind
        // at this point and carries the size as an expression, which prints as [#]. With empty
        // brackets the type is already an array, and prints as [].
        if (node->type->kind == ESSL_TYPE_UNSIZED_ARRAY)
            out += "[" + show(node->type->size.expression) + "]";
        else if (node->type->kind == ESSL_TYPE_ARRAY)
            out += "[]";
        break;
    case ESSL_NODE_STRUCT_CONSTRUCTOR:
        out = "(sctor";
        break;
    default:
        // A kind not covered above is shown by its number, so an unexpected node makes the
        // comparison fail with a hint of what was found.
        return "?" + std::to_string(essl_node_kind(node));
    }
    children(0);
    return out + ")";
}

// The statements of main's body.
const essl_node *main_body(const ParseSession &s)
{
    // Walks the top-level declarations, so the session must have a unit. Null means that no
    // function called main was found, which callers check where a broken text could cause it.
    for (uint32_t i = 0; i < s.unit->child_count; i++) {
        const essl_node *child = s.unit->children[i];
        // The kind is tested first because op is read as a symbol only for functions; operator
        // nodes use op.number. The body is the function's first child.
        if (essl_node_kind(child) == ESSL_NODE_FUNCTION_DECL && name_of(child->op.symbol) == "main")
            return child->children[0];
    }
    return nullptr;
}

// Names that the wrapped statements can use. f is overloaded with no and with two parameters, and
// it is also the name of a field of S, so calls and field access can be told apart. The floats
// have no precision, which a vertex shader allows but a fragment shader would not without a
// default.
const char *const declarations = "float a, b, c, d, x, y, z, u, v; float arr[4]; struct S { float f[3]; } s;\n"
                                 "float f() { return 1.0; } float f(float p, float q) { return p; }\n";

// The version line has to come first, and 310 es is needed for arrays of arrays such as
// float[2][2]. Line breaks around the statements keep them apart from the braces.
std::string in_main(const std::string &statements)
{
    return std::string("#version 310 es\n") + declarations + "void main() {\n" + statements + "\n}\n";
}

TEST(EsslParser, IdentifierLengthLimitDependsOnTheVersion)
{
    // One character above the limit of 1024, the smallest length that must be refused. Version 100
    // is expected to accept it.
    const std::string long_name(1025, 'n');
    const struct {
        const char *version;
        bool accepted;
    } cases[] = {{"#version 100\n", true}, {"#version 300 es\n", false}, {"#version 320 es\n", false}};
    for (const auto &c : cases) {
        ParseSession s;
        const bool ok = s.run(std::string(c.version) + "float " + long_name + ";\nvoid main() {}\n", vertex);
        EXPECT_EQ(ok, c.accepted) << c.version << s.log_text();
        if (!c.accepted) {
            // '#version ' takes nine characters, so three from position 9 give the number, "300"
            // for instance, which the message repeats.
            const std::string number = std::string(c.version).substr(9, 3);
            EXPECT_EQ(count_of(s.log_text(), "L0004"), 1u) << s.log_text();
            EXPECT_NE(s.log_text().find("(1025 characters, allowed 1024 in " + number + ")"), std::string::npos)
                << s.log_text();
        }
        // A 1024-character name is always fine.
        ParseSession t;
        // Dropping the first character leaves exactly 1024, the longest name within the limit, so
        // both sides of the boundary are checked for each version.
        EXPECT_TRUE(t.run(std::string(c.version) + "float " + long_name.substr(1) + ";\nvoid main() {}\n", vertex))
            << t.log_text();
    }
}

TEST(EsslParser, ExternalDeclarationMessagesAndRecovery)
{
    // The texts have no version line and no main, so they are parsed as the default version. The
    // third one ends with 'float g = q', where q is undeclared: it would add a second message if
    // parsing went on after the repeated parameter.
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"void f()", "L0001: Expected token ';', found 'end of file'"},
        {"float a float b;", "L0001: Expected token ';', found 'float'"},
        {"void f(int a, int a) {} float g = q;", "S0022: Name 'a' used more than once as a parameter"},
        {"float a; float a;", "S0022: Symbol 'a' redeclared"},
    };
    for (const auto &c : cases) {
        ParseSession s;
        EXPECT_FALSE(s.run(c.text, vertex));
        EXPECT_NE(s.log_text().find(c.message), std::string::npos) << c.text << "\n" << s.log_text();
        // Each stops the loop over the unit: one message only.
        EXPECT_EQ(s.errors(), 1u) << c.text << "\n" << s.log_text();
        // Even a failed parse leaves a unit behind, which code that inspects the tree after an
        // error can rely on.
        ASSERT_NE(s.unit, nullptr);
    }
    // After the duplicated parameter nothing is parsed: g is not declared.
    ParseSession s;
    s.run("void f(int a, int a) {} float g;", vertex);
    EXPECT_EQ(essl_scope_lookup(s.parser.global_scope, "g", 1), nullptr);
    // f itself was entered into the global scope before the parameter error ended the loop, so
    // only what follows it is lost.
    EXPECT_NE(essl_scope_lookup(s.parser.global_scope, "f", 1), nullptr);
}

TEST(EsslParser, StageChecksAtTheEndOfTheUnit)
{
    // Some requirements can only be judged once the whole text has been read, since a layout
    // declaration may come anywhere in it. Each of these shaders has a proper main, so what is
    // reported is about missing declarations alone.
    const struct {
        uint32_t stage;
        const char *text;
        // The list gives both the expected texts and their count, and no entries means that the
        // shader is accepted. In the second row the input primitive and max_vertices are present,
        // so just the message about the output primitive remains.
        std::vector<const char *> messages;
    } cases[] = {
        {geometry,
         "#version 320 es\nvoid main() {}\n",
         {"S0001: No input primitive mode specified in geometry shader",
          "S0001: No output primitive mode specified in geometry shader",
          "S0060: Missing valid declaration of the output max vertices ('max_vertices' layout qualifier)"}},
        {geometry,
         "#version 320 es\nlayout(triangles) in;\nlayout(max_vertices = 3) out;\nvoid main() {}\n",
         {"S0001: No output primitive mode specified in geometry shader"}},
        {geometry, "#version 320 es\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() {}\n", {}},
        {tess_control,
         "#version 320 es\nvoid main() {}\n",
         {"S0060: Missing valid declaration of the output patch vertex count ('vertices' layout qualifier)"}},
        {tess_control, "#version 320 es\nlayout(vertices = 3) out;\nvoid main() {}\n", {}},
        {vertex, "#version 320 es\nvoid main() {}\n", {}},
    };
    for (const auto &c : cases) {
        ParseSession s;
        EXPECT_EQ(s.run(c.text, c.stage), c.messages.empty()) << c.text << s.log_text();
        // Comparing the count rules out extra messages, which the searches below would not notice.
        EXPECT_EQ(s.errors(), c.messages.size()) << c.text << s.log_text();
        for (const char *message : c.messages)
            EXPECT_NE(s.log_text().find(message), std::string::npos) << message << "\n" << s.log_text();
        ASSERT_NE(s.unit, nullptr);
    }
}

TEST(EsslParser, EndOfUnitDefaults)
{
    ParseSession s;
    // Neither a spacing nor an ordering is given, so the values read below were filled in by the
    // parser.
    ASSERT_TRUE(s.run("#version 320 es\nlayout(triangles) in;\nvoid main() {}\n", tess_evaluation)) << s.log_text();
    EXPECT_EQ(s.layout.vertex_spacing, 1u);
    EXPECT_EQ(s.layout.ordering, 2u);
    // The invocation count is set to 1 although this stage's layout never mentioned it, so readers
    // of the record do not meet a zero here.
    EXPECT_EQ(s.layout.invocations, 1u);
    ParseSession t;
    ASSERT_TRUE(
        t.run("#version 320 es\nlayout(triangles, fractional_odd_spacing, cw) in;\nvoid main() {}\n", tess_evaluation))
        << t.log_text();
    // Defaults fill only what is unset: the declared odd spacing stays 3 and is not reset to 1,
    // and cw stays 1 and is not reset to 2.
    EXPECT_EQ(t.layout.vertex_spacing, 3u);
    EXPECT_EQ(t.layout.ordering, 1u);
}

TEST(EsslParser, GlobalsGetTheirAddressSpaces)
{
    // One global per row, so the address space follows from its qualifier and the stage. The old
    // words map onto the new ones: 'attribute' gives the same 16 as a vertex 'in', and 'varying'
    // gives 17 on the vertex side and 18 on the fragment side.
    const struct {
        uint32_t stage;
        const char *text;
        const char *name;
        // 0 is expected for plain and const globals, and also for an atomic counter, although that
        // is declared uniform and other uniforms get 4. In tessellation control a patch output is
        // 8 and a per-vertex output is 6.
        uint32_t space;
        uint8_t invariant;
    } cases[] = {
        {vertex, "#version 300 es\nin vec4 g;", "g", 16, 0},
        {vertex, "#version 300 es\nout vec4 g;", "g", 17, 0},
        {fragment, "#version 300 es\nin vec4 g;", "g", 18, 0},
        {fragment, "#version 300 es\nout vec4 g;", "g", 20, 0},
        {vertex, "#version 300 es\nuniform vec4 g;", "g", 4, 0},
        {vertex, "#version 310 es\nlayout(binding = 0) uniform atomic_uint g;", "g", 0, 0},
        {vertex, "#version 300 es\nconst float g = 1.0;", "g", 0, 0},
        {vertex, "#version 300 es\nfloat g;", "g", 0, 0},
        {compute, "#version 310 es\nshared float g;", "g", 2, 0},
        {compute, "#version 310 es\nbuffer B { float g; };", "g", 26, 0},
        {vertex, "attribute vec4 g;", "g", 16, 0},
        {vertex, "varying vec4 g;", "g", 17, 0},
        {fragment, "varying vec4 g;", "g", 18, 0},
        {vertex, "#pragma STDGL invariant(all)\nvarying vec4 g;", "g", 17, 1},
        {fragment, "#pragma STDGL invariant(all)\nvarying vec4 g;", "g", 18, 0},
        {vertex, "#version 300 es\n#pragma STDGL invariant(all)\nout vec4 g;", "g", 17, 1},
        {tess_control, "#version 320 es\nlayout(vertices = 3) out;\npatch out vec4 g;", "g", 8, 0},
        {tess_control, "#version 320 es\nlayout(vertices = 3) out;\nout vec4 g[];", "g", 6, 0},
        {tess_evaluation, "#version 320 es\npatch in vec4 g;", "g", 7, 0},
        {geometry, "#version 320 es\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nin vec4 g[];", "g", 5,
         0},
    };
    for (const auto &c : cases) {
        ParseSession s;
        // The texts end without a line break, so one is added before main. A failure ends the
        // whole test, because the symbol looked up next may not exist.
        ASSERT_TRUE(s.run(std::string(c.text) + "\nvoid main() {}\n", c.stage)) << c.text << "\n" << s.log_text();
        // The 1 is the length of the name, so the name in a new row must be a single letter or
        // this call has to change. The member of the unnamed block B is found here too.
        const essl_symbol *g = essl_scope_lookup(s.parser.global_scope, c.name, 1);
        ASSERT_NE(g, nullptr) << c.text;
        EXPECT_EQ(g->storage_kind, c.space) << c.text;
        EXPECT_EQ(g->scope_class, ESSL_SCOPE_CLASS_GLOBAL) << c.text;
        EXPECT_EQ(g->qualifiers.invariant, c.invariant) << c.text;
    }
}

TEST(EsslParser, StorageWordsOfOneVersionOnly)
{
    // attribute and varying are reserved words after 1.00.
    for (const char *word : {"attribute", "varying"}) {
        // The session has version 300 es in its text; the same words without a version line are
        // accepted in the address space table above.
        ParseSession s;
        EXPECT_FALSE(s.run(std::string("#version 300 es\n") + word + " vec4 g;\nvoid main() {}\n", vertex)) << word;
        EXPECT_NE(s.log_text().find(std::string("L0003: Keyword '") + word + "' is reserved"), std::string::npos)
            << s.log_text();
    }
}

TEST(EsslParser, ExpressionsNestByPrecedenceAndAssociativity)
{
    // The texts are single expressions without a semicolon. Equal operators show the grouping: 'a
    // - b - c' nests to the left as (b13 (b13 a b) c), while 'a = b = c' nests to the right.
    // Constants are not folded, so '2 > 1' stays a comparison of two constants.
    const struct {
        const char *text;
        // A comma has two meanings, which the trees keep apart. Between arguments it separates
        // children of the call, but within brackets it is operator 50, so f(f(a, b), (c, d)) has
        // two arguments, the second being (b50 c d).
        const char *tree;
    } cases[] = {
        {"a = b = c", "(=61 a (=61 b c))"},
        {"a - b - c", "(b13 (b13 a b) c)"},
        {"a + b * c", "(b12 a (b14 b c))"},
        {"(a + b) * c", "(b14 (b12 a b) c)"},
        {"x ? y : z ? u : v", "(? x y (? z u v))"},
        {"x ? y ? z : u : v", "(? x (? y z u) v)"},
        {"a = x ? y : z", "(=61 a (? x y z))"},
        {"-a * b", "(b14 (u10 a) b)"},
        {"+a - -b", "(b13 (u11 a) (u10 b))"},
        {"a++ + ++b", "(b12 (u7 a) (u6 b))"},
        {"a-- - --b", "(b13 (u9 a) (u8 b))"},
        {"!(a < b) && c >= d || x != y", "(b52 (b51 (u5 (b17 a b)) (b21 c d)) (b20 x y))"},
        {"a += b * c", "(=62 a (b14 b c))"},
        {"a, b = c", "(b50 a (=61 b c))"},
        {"f(void)", "(call f)"},
        {"f()", "(call f)"},
        {"f(a, b + c)", "(call f a (b12 b c))"},
        {"f(f(a, b), (c, d))", "(call f (call f a b) (b50 c d))"},
        {"arr.length()", "(u2 arr)"},
        {"s.f[2]", "(b49 (u1.f s) #)"},
        {"s.f.length()", "(u2 (u1.f s))"},
        {"arr[1]++", "(u7 (b49 arr #))"},
        {"-arr[1]", "(u10 (b49 arr #))"},
        {"vec4(a, b, 1.0, 2)", "(ctor a b # #)"},
        {"a = float[3](1.0, 2.0, 3.0)[1]", "(=61 a (b49 (ctor[#] # # #) #))"},
        {"a = float[](1.0, 2.0)", "(=61 a (ctor[] # #))"},
        {"S(float[3](a, b, c))", "(sctor (ctor[#] a b c))"},
        {"a = float[2][2](float[2](a, b), float[2](c, d))[1]", "(=61 a (b49 (ctor[#] (ctor[#] a b) (ctor[#] c d)) #))"},
        {"a = float[][2](float[2](a, b))", "(=61 a (ctor[] (ctor[#] a b)))"},
        {"a = 2 > 1 ? float(1) : b", "(=61 a (? (b22 # #) (ctor #) b))"},
    };
    for (const auto &c : cases) {
        ParseSession s;
        ASSERT_TRUE(s.run(in_main(std::string(c.text) + ";"), vertex)) << c.text << "\n" << s.log_text();
        const essl_node *body = main_body(s);
        ASSERT_NE(body, nullptr);
        // An expression statement puts its expression directly into the body, without a node
        // around it, so one statement is exactly one child.
        ASSERT_EQ(body->child_count, 1u) << c.text;
        EXPECT_EQ(show(body->children[0]), c.tree) << c.text;
        // Later messages need a position, so the root of the expression must have one.
        EXPECT_TRUE(body->children[0]->location_valid);
    }
}

TEST(EsslParser, ExpressionErrorsReportAndSkipTheStatement)
{
    // Each text is a broken statement without its semicolon. The loop adds the semicolon and a
    // good statement, 'a = b', to show where parsing resumes.
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"(a + b", "L0001: No matching ')'"},
        {"a : b", "L0001: No matching '?'"},
        {"a ? b", "L0001: No matching ':'"},
        {"a + b)", "L0001: No matching '('"},
        {"arr[1", "L0001: No matching ']'"},
        {"undeclared + 1", "L0002: Undeclared variable 'undeclared'"},
        {"g(a)", "L0002: No matching function for call to 'g'"},
        {"a(b)", "S0001: 'a' is not a function"},
        {"S + a", "S0001: Type 'S' referred to as a variable"},
        {"f = a", "L0001: Symbol 'f' can't be referenced as a variable"},
        {"a +", "L0001: Expected literal or '(', got ')'"},
        {"a b", "L0001: Expected token ';' \n"},
        {"f(a,)", "L0001: Expected literal or '(', got ')'"},
        {"a = {b}", "L0001: Expected token ';', found '{'"},
        {"a = vec4 b", "L0001: Expected token '(', or '[' found 'identifier'"},
        {"a = float[2]", "L0001: Expected token '(', found ';'"},
        {"a = goto", "L0003: Keyword 'goto' is reserved"},
    };
    for (const auto &c : cases) {
        ParseSession s;
        // The statement after the broken one is still parsed.
        EXPECT_FALSE(s.run(in_main(std::string(c.text) + "; a = b;"), vertex)) << c.text;
        // The search covers the message up to where the row ends it. The row for 'a b' includes
        // the line break, which pins down that this message names no found token.
        EXPECT_NE(s.log_text().find(c.message), std::string::npos) << c.text << "\n" << s.log_text();
        const essl_node *body = main_body(s);
        ASSERT_NE(body, nullptr) << c.text << "\n" << s.log_text();
        // Whether the broken statement leaves a node of its own is left open, so at least one
        // child is required and the last one is compared.
        ASSERT_GE(body->child_count, 1u) << c.text;
        EXPECT_EQ(show(body->children[body->child_count - 1]), "(=61 a b)") << c.text << "\n" << s.log_text();
    }
}

TEST(EsslParser, LiteralsCarryValuesAndTypes)
{
    ParseSession s;
    // The literals stand as statements of their own, so no operator or assignment can convert them
    // before their nodes are inspected.
    ASSERT_TRUE(
        s.run("#version 300 es\nvoid main() { 1.5; 0.1; 0x10; 0xffffffff; 4294967295u; 017; true; false; }\n", vertex))
        << s.log_text();
    const essl_node *body = main_body(s);
    ASSERT_EQ(body->child_count, 8u);
    // Floats as binary64 patterns of their binary32 value, signed integers
    // sign-extended.
    const struct {
        // 0.1 is rounded to binary32 first and then widened, which gives 0x3fb99999a0000000 and
        // not the closer binary64 value. 0xffffffff is a signed -1, so it fills all 64 bits,
        // whereas 4294967295u keeps its upper half zero. 017 is octal and gives 15.
        uint64_t value;
        uint32_t kind;
        uint32_t is_unsigned;
    } expected[] = {{0x3ff8000000000000u, ESSL_TYPE_FLOAT, 0},
                    {0x3fb99999a0000000u, ESSL_TYPE_FLOAT, 0},
                    {16, ESSL_TYPE_INT, 0},
                    {0xffffffffffffffffu, ESSL_TYPE_INT, 0},
                    {0xffffffffu, ESSL_TYPE_INT, 1},
                    {15, ESSL_TYPE_INT, 0},
                    {1, ESSL_TYPE_BOOL, 0},
                    {0, ESSL_TYPE_BOOL, 0}};
    // The bound of 8 matches both the table and the child count asserted above, so neither array
    // is read past its end.
    for (uint32_t i = 0; i < 8; i++) {
        const essl_node *node = body->children[i];
        ASSERT_EQ(essl_node_kind(node), ESSL_NODE_CONSTANT);
        EXPECT_EQ(node->datum.constant.values[0], expected[i].value) << i;
        EXPECT_EQ(node->type->kind, expected[i].kind) << i;
        EXPECT_EQ(node->type->is_unsigned, expected[i].is_unsigned) << i;
        // Literals are expected to be highp whatever their type, and that includes the two bools,
        // although a precision qualifier on a bool variable is an error.
        EXPECT_EQ(node->type->precision, ESSL_PRECISION_HIGH) << i;
    }
}

TEST(EsslParser, DeepNestingDoesNotRecurse)
{
    // Large enough that a parser using one or more calls per level would exhaust the machine
    // stack. These forms have no depth limit and must be accepted, so their pending levels have to
    // be kept elsewhere.
    const size_t depth = 100000;
    ParseSession s;
    // Brackets only group and leave no nodes, so the tree stays flat and can be printed with show.
    // Log text is cut to 200 characters on failure, since a message could otherwise drown the
    // output.
    const std::string parens = "a = " + std::string(depth, '(') + "b" + std::string(depth, ')') + ";";
    ASSERT_TRUE(s.run(in_main(parens), vertex)) << s.log_text().substr(0, 200);
    EXPECT_EQ(show(main_body(s)->children[0]), "(=61 a b)");

    ParseSession t;
    ASSERT_TRUE(t.run(in_main(std::string(depth, '{') + "a = b;" + std::string(depth, '}')), vertex))
        << t.log_text().substr(0, 200);
    size_t blocks = 0;
    // Steps down through first children until the assignment is reached, with a loop because the
    // tree is 100001 blocks deep.
    for (const essl_node *node = main_body(t); essl_node_kind(node) == ESSL_NODE_COMPOUND; node = node->children[0])
        blocks++;
    // The body's own block and every nested one.
    EXPECT_EQ(blocks, depth + 1);

    ParseSession u;
    std::string negated;
    // The blank after each minus matters: two adjacent ones would be read as a decrement, not as
    // two negations.
    for (size_t i = 0; i < depth; i++)
        negated += "- ";
    ASSERT_TRUE(u.run(in_main("a = " + negated + "b;"), vertex)) << u.log_text().substr(0, 200);
    size_t negations = 0;
    // Child 1 of the assignment is its right-hand side. show would call itself once per level
    // here, so the negations are counted in a loop instead.
    for (const essl_node *node = main_body(u)->children[0]->children[1]; essl_node_kind(node) == ESSL_NODE_UNARY;
         node = node->children[0])
        negations++;
    // Pairs of negations are not cancelled, so each minus in the text has its own node.
    EXPECT_EQ(negations, depth);

    ParseSession w;
    std::string ifs;
    for (size_t i = 0; i < depth; i++)
        ifs += "if (true) ";
    // Every 'if' is still waiting for its statement when the next one begins, and the single
    // assignment at the end completes them all. Only acceptance is checked.
    ASSERT_TRUE(w.run(in_main(ifs + "a = b;"), vertex)) << w.log_text().substr(0, 200);
}

TEST(EsslParser, SwitchLabelRules)
{
    // The texts go into a main that already declares the int i.
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"switch (i) { i = 1; case 0: break; }", "no statements are allowed before first case statement"},
        {"switch (i) { case 0: if (i > 0) { case 1: ; } }", "case label can't be nested inside control flow"},
        {"switch (i) { case 0: i = 1; case 1: }", "no statement between a label and the end of the switch statement"},
        {"switch (i) { default: break; default: break; }", "multiple default labels in one switch"},
        {"case 1: ;", "case label not within a switch statement"},
        {"default: ;", "default label not within a switch statement"},
    };
    for (const auto &c : cases) {
        ParseSession s;
        EXPECT_FALSE(s.run(std::string("#version 300 es\nvoid main() { int i = 0;\n") + c.text + "\n}\n", vertex));
        EXPECT_NE(s.log_text().find(std::string("L0001: ") + c.message), std::string::npos) << c.text << "\n"
                                                                                            << s.log_text();
        // Exactly one message is expected, so a misplaced label or statement must not set off
        // others for the labels that follow it.
        EXPECT_EQ(s.errors(), 1u) << c.text << "\n" << s.log_text();
    }
    // The switch is still built, with its labels in its block.
    ParseSession s;
    // The result is ignored, since 'i = 1' before the first label breaks a rule. The declaration
    // of i is child 0 of the body, which puts the switch at index 1.
    s.run("#version 300 es\nvoid main() { int i = 0; switch (i) { i = 1; case 0: break; default: i = 2; } }\n", vertex);
    const essl_node *sw = main_body(s)->children[1];
    ASSERT_EQ(essl_node_kind(sw), ESSL_NODE_SWITCH);
    // Child 0 of a switch is its condition and child 1 its block.
    const essl_node *block = sw->children[1];
    // The block holds the misplaced assignment, the case and the default. The statements after the
    // labels are not counted here because they hang below their label.
    ASSERT_EQ(block->child_count, 3u);
    EXPECT_EQ(essl_node_kind(block->children[1]), ESSL_NODE_CASE);
    // A case has its value and its statement as children, while a default has no value and so has
    // one child less.
    EXPECT_EQ(block->children[1]->child_count, 2u);
    EXPECT_EQ(essl_node_kind(block->children[2]), ESSL_NODE_DEFAULT);
    EXPECT_EQ(block->children[2]->child_count, 1u);
}

TEST(EsslParser, JumpsOutsideTheirConstructs)
{
    // A jump is judged by what encloses it at that point. An 'if' does not count for break, a
    // switch counts for break but not for continue, and a loop that has already ended counts for
    // neither. Likewise 'else' needs an 'if' directly before it, not just a block.
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"break;", "break statement not within loop or switch"},
        {"if (i > 0) break;", "break statement not within loop or switch"},
        {"continue;", "continue used outside of loop body"},
        {"switch (i) { case 0: continue; }", "continue used outside of loop body"},
        {"while (i > 0) {} break;", "break statement not within loop or switch"},
        {"else i = 1;", "else statement not preceded by if"},
        {"{ i = 1; } else i = 2;", "else statement not preceded by if"},
    };
    for (const auto &c : cases) {
        ParseSession s;
        EXPECT_FALSE(s.run(std::string("#version 300 es\nvoid main() { int i = 0;\n") + c.text + "\n}\n", vertex));
        EXPECT_NE(s.log_text().find(c.message), std::string::npos) << c.text << "\n" << s.log_text();
    }
    // The legal counterparts. In the first text one break leaves the switch and the next leaves
    // the loop around it, so closing the inner construct must bring the outer one back. In the
    // last, an if with an else is the whole body of a for.
    for (const char *text : {"for (;;) { switch (i) { case 0: break; } break; }", "while (true) { break; }",
                             "do { continue; } while (false);", "switch (i) { case 0: { break; } }",
                             "for (int k = 0; k < 2; k++) if (k > 0) continue; else break;"}) {
        ParseSession s;
        EXPECT_TRUE(s.run(std::string("#version 300 es\nvoid main() { int i = 0;\n") + text + "\n}\n", vertex))
            << text << "\n"
            << s.log_text();
    }
}

TEST(EsslParser, ConstructsBuildTheirNodes)
{
    ParseSession s;
    // One main holds one sample of each construct, and the indices used below follow the order of
    // these six statements.
    ASSERT_TRUE(s.run(in_main("if (a > b) x = 1.0; else if (b > c) x = 2.0; else x = 3.0;\n"
                              "for (;;) {}\n"
                              "do x++; while (x < 4.0);\n"
                              "while (a > b) a = b;\n"
                              "for (int k = 0; k < 3; k++) x = a;\n"
                              "return;"),
                      vertex))
        << s.log_text();
    const essl_node *body = main_body(s);
    ASSERT_EQ(body->child_count, 6u);
    const essl_node *outer = body->children[0];
    ASSERT_EQ(essl_node_kind(outer), ESSL_NODE_IF);
    EXPECT_EQ(show(outer->children[0]), "(b22 a b)");
    EXPECT_EQ(show(outer->children[1]), "(=61 x #)");
    // 'else if' has no form of its own: the second 'if' is simply the third child of the first.
    const essl_node *inner = outer->children[2];
    ASSERT_EQ(essl_node_kind(inner), ESSL_NODE_IF);
    EXPECT_EQ(show(inner->children[0]), "(b22 b c)");
    EXPECT_EQ(show(inner->children[2]), "(=61 x #)");

    const essl_node *forever = body->children[1];
    ASSERT_EQ(essl_node_kind(forever), ESSL_NODE_FOR);
    // A 'for' always has its four children in the order initialiser, condition, step and body, so
    // an absent part is a null and does not shift the others.
    EXPECT_EQ(forever->children[0], nullptr);
    // A missing condition is the exception. It is replaced with a constant true, so code that
    // handles loops can read a condition without testing for null.
    const essl_node *condition = forever->children[1];
    ASSERT_EQ(essl_node_kind(condition), ESSL_NODE_CONSTANT);
    EXPECT_EQ(condition->type->kind, ESSL_TYPE_BOOL);
    EXPECT_EQ(condition->datum.constant.values[0], 1u);
    EXPECT_EQ(forever->children[2], nullptr);
    EXPECT_EQ(essl_node_kind(forever->children[3]), ESSL_NODE_COMPOUND);

    const essl_node *loop = body->children[2];
    ASSERT_EQ(essl_node_kind(loop), ESSL_NODE_DO_WHILE);
    // Children follow the source order: in a do-while the body comes first and the condition
    // second. In the 'while' below it is the reverse, with the body as child 1.
    EXPECT_EQ(show(loop->children[0]), "(u7 x)");
    EXPECT_EQ(show(loop->children[1]), "(b17 x #)");

    const essl_node *w = body->children[3];
    ASSERT_EQ(essl_node_kind(w), ESSL_NODE_WHILE);
    EXPECT_EQ(show(w->children[1]), "(=61 a b)");

    const essl_node *counted = body->children[4];
    ASSERT_EQ(essl_node_kind(counted), ESSL_NODE_FOR);
    // An initialiser that declares a variable is stored as a declaration node, not as an
    // assignment.
    EXPECT_EQ(essl_node_kind(counted->children[0]), ESSL_NODE_VARIABLE_DECL);
    EXPECT_EQ(show(counted->children[2]), "(u7 k)");

    const essl_node *ret = body->children[5];
    EXPECT_EQ(essl_node_kind(ret), ESSL_NODE_RETURN);
    // A return without a value keeps its child slot and leaves it null.
    EXPECT_EQ(ret->children[0], nullptr);
    // The parser also remembers that main contains a return, beyond the node in the tree.
    EXPECT_TRUE(s.parser.return_in_main);
}

TEST(EsslParser, ScopesOfStatements)
{
    // Only the verdict is compared. A rejected text either uses k after its scope has ended or
    // declares a name twice in one scope. The accepted ones that declare k twice do so in
    // different scopes, where hiding is allowed.
    const struct {
        const char *version;
        const char *text;
        bool accepted;
    } cases[] = {
        // The for initialiser lives in the loop's scope only.
        {"300 es", "void main() { for (int k = 0; k < 2; k++) {} k = 1; }", false},
        {"300 es", "void main() { for (int k = 0; k < 2; k++) { float k; } }", false},
        {"300 es", "void main() { int k; { int k; } }", true},
        // Parameters and the body share one scope after 1.00.
        {"300 es", "void f(int p) { int p; } void main() {}", false},
        {"100", "void f(int p) { int p; } void main() {}", true},
        // A declaration under if has a scope of its own.
        {"300 es", "void main() { if (true) int k = 1; k = 2; }", false},
        {"300 es", "void main() { int k; if (true) int k = 1; }", true},
        {"300 es", "void main() { if (true) switch (int k = 1) { default: break; } k = 2; }", false},
        {"300 es", "void main() { int k; if (true) ; else switch (int k = 1) { default: break; } }", true},
        {"300 es", "void main() { int k; do int k = 1; while (k > 0); }", true},
        {"300 es", "void main() { while (bool k = true) { k = false; } }", true},
        {"300 es", "void main() { bool k; while (bool k = true) {} }", true},
        {"300 es", "void main() { while (bool k = true) { bool k; } }", false},
    };
    // Each text has its own main, so just the version line is added. 'while (bool k = true) { bool
    // k; }' is refused because the condition and the body's block share a scope, though the same
    // condition may hide a k declared outside the loop.
    for (const auto &c : cases) {
        ParseSession s;
        EXPECT_EQ(s.run(std::string("#version ") + c.version + "\n" + c.text + "\n", vertex), c.accepted)
            << c.text << "\n"
            << s.log_text();
    }
}

TEST(EsslParser, BarrierPlacementInTessellationControl)
{
    // The rules cover where the call stands: directly in main, before any return and outside
    // selections and loops. A bare block is not control flow, so the last row is accepted.
    const struct {
        const char *text;
        // Null means that the shader is accepted.
        const char *message;
    } cases[] = {
        {"void f() { barrier(); } void main() { f(); }", "barrier() call from a function that is not 'main'"},
        {"void main() { if (gl_InvocationID > 0) return; barrier(); }", "barrier() call after a return statement"},
        {"void main() { float x = gl_InvocationID > 0 ? (barrier(), 1.0) : 0.0; }",
         "barrier() used as operand in a selection operation"},
        {"void main() { if (gl_InvocationID > 0) { barrier(); } }", "barrier() call within control flow"},
        {"void main() { for (int i = 0; i < 2; i++) barrier(); }", "barrier() call within control flow"},
        {"void main() { barrier(); }", nullptr},
        {"void main() { { barrier(); } }", nullptr},
    };
    for (const auto &c : cases) {
        ParseSession s;
        // The vertices layout is required in this stage; without it the check at the end of the
        // unit would add an error and the accepted rows would fail.
        const bool ok =
            s.run(std::string("#version 320 es\nlayout(vertices = 3) out;\n") + c.text + "\n", tess_control);
        EXPECT_EQ(ok, c.message == nullptr) << c.text << "\n" << s.log_text();
        if (c.message != nullptr) {
            EXPECT_NE(s.log_text().find(std::string("S0001: ") + c.message), std::string::npos) << c.text << "\n"
                                                                                                << s.log_text();
        }
    }
    // Other stages have no such rule.
    ParseSession s;
    // The call sits in a function other than main, which the first row above reports in
    // tessellation control.
    EXPECT_TRUE(
        s.run("#version 310 es\nlayout(local_size_x = 1) in;\nvoid f() { barrier(); } void main() { f(); }\n", compute))
        << s.log_text();
}

TEST(EsslParser, BodiesThatEndEarly)
{
    ParseSession s;
    // The name a is undeclared in this text, so the log may hold other messages; the closing brace
    // messages are counted by their text for that reason.
    EXPECT_FALSE(s.run("void main() { { a = 1.0;", vertex));
    // The inner block, the body's block and the body itself.
    EXPECT_EQ(count_of(s.log_text(), "Expected token '}', found 'end of file'"), 3u) << s.log_text();

    // A construct whose statement was skipped takes an empty one: the rest
    // of the body parses without further messages.
    ParseSession r;
    // Two statements are broken, the use of 'undeclared' and 'a = ;'. The 'else' after the first
    // still finds its 'if', because that has been given an empty statement in place of the skipped
    // one.
    EXPECT_FALSE(
        r.run("void main() { float a; if (true) a = undeclared; else a = 1.0; while (true) a = ; a = 2.0; }", vertex));
    EXPECT_EQ(r.errors(), 2u) << r.log_text();
    ASSERT_NE(main_body(r), nullptr);
    // Both constructs keep their place in the body after the declaration of a, at index 1 and 2.
    EXPECT_EQ(essl_node_kind(main_body(r)->children[1]), ESSL_NODE_IF);
    EXPECT_EQ(essl_node_kind(main_body(r)->children[2]), ESSL_NODE_WHILE);

    // A construct still waiting when "}" comes; recovery takes the "}" too.
    ParseSession t;
    // The 'if' has no statement when the brace arrives, so the brace is reported as an unexpected
    // start of an expression.
    EXPECT_FALSE(t.run("void main() { if (true) } float z;", vertex));
    EXPECT_NE(t.log_text().find("Expected literal or '(', got '}'"), std::string::npos) << t.log_text();
}

TEST(EsslParser, SkipStatementStopsAtTheRightToken)
{
    // The second column is the first token left unread. A skip ends after a semicolon at the outer
    // level or after the brace that closes a block. So 'a { b; } ; [' leaves the semicolon, and
    // the one inside the braces does not end it. A leading '}' is taken by itself, and without
    // either the skip runs to the end of the text.
    const struct {
        const char *text;
        uint32_t next;
    } cases[] = {
        {"a = b; c", ESSL_TOKEN_IDENTIFIER},    {"{ a; b; } ( ", ESSL_TOKEN_LEFT_PAREN},
        {"a { b; } ; [", ESSL_TOKEN_SEMICOLON}, {"} ]", ESSL_TOKEN_RIGHT_BRACKET},
        {"a b c", ESSL_TOKEN_END_OF_FILE},
    };
    for (const auto &c : cases) {
        ParseSession s;
        // prepare leaves the tokens unread, so the skip starts at the first one.
        ASSERT_TRUE(s.prepare(c.text, vertex)) << s.log_text();
        essl_parser_skip_statement(&s.parser);
        essl_token_slot next;
        EXPECT_EQ(essl_parser_peek(&s.parser, &next), c.next) << c.text;
    }
}

TEST(EsslParser, TwoTokenLookAhead)
{
    // The text has three tokens, one more than the parser can look at ahead, so the last one only
    // comes into view after a consume.
    ParseSession s;
    ASSERT_TRUE(s.prepare("a ( b", vertex));
    essl_parser *p = &s.parser;
    // A null slot is allowed when only the kind of the token matters.
    EXPECT_EQ(essl_parser_peek(p, nullptr), ESSL_TOKEN_IDENTIFIER);
    EXPECT_EQ(essl_parser_peek_second(p, nullptr), ESSL_TOKEN_LEFT_PAREN);
    // Asking again reads nothing new.
    EXPECT_EQ(essl_parser_peek_second(p, nullptr), ESSL_TOKEN_LEFT_PAREN);
    essl_token_slot text;
    // Looking at the second token must not disturb the first, so the text of 'a' is still there.
    EXPECT_EQ(essl_parser_peek(p, &text), ESSL_TOKEN_IDENTIFIER);
    EXPECT_EQ(std::string(text.text, static_cast<size_t>(text.length)), "a");
    // Drops the first token and moves the second up, so the bracket already looked at is not read
    // again or lost.
    essl_parser_consume(p);
    EXPECT_EQ(essl_parser_peek(p, nullptr), ESSL_TOKEN_LEFT_PAREN);
    essl_parser_consume(p);
    EXPECT_EQ(essl_parser_peek(p, &text), ESSL_TOKEN_IDENTIFIER);
    EXPECT_EQ(std::string(text.text, static_cast<size_t>(text.length)), "b");
    essl_parser_consume(p);
    // The end of the text can be asked for repeatedly, at both positions, so callers may look
    // ahead there without a check of their own.
    EXPECT_EQ(essl_parser_peek(p, nullptr), ESSL_TOKEN_END_OF_FILE);
    EXPECT_EQ(essl_parser_peek_second(p, nullptr), ESSL_TOKEN_END_OF_FILE);
}

TEST(EsslParser, FuzzedTextsKeepTheContract)
{
    // Mutations of a valid shader: every verdict must come with a reason,
    // and the sanitizers catch reads outside the text.
    const std::string seed = in_main("if (a > b) { x = f(a, b) * -c; } else for (;;) { switch (1) { case 1: break; } "
                                     "break; } do { a++; } while (a < 3.0); s.f[1] = arr.length() > 2 ? a : b;");
    // A fixed start makes each run try the same texts, so a failure can be repeated. It must not
    // be zero, since shifts and exclusive-ors would then give zero forever.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // A xorshift generator. It captures state by reference, so each call moves the sequence on,
    // and adding or removing a call changes the later texts.
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Mostly brackets and operators, with a few letters, digits and blanks, so that edits tend to
    // disturb the structure and not just names.
    const char alphabet[] = "(){}[];,.?:=+-*/<>!&|^~#abfsx01 \n";
    for (int iter = 0; iter < 300; iter++) {
        std::string text = seed;
        // One to four edits keep the text close to a valid shader, so it gets past the first few
        // tokens before something breaks.
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; e++) {
            // Any position may be hit, including the version line and the declarations in front of
            // main. The seed is far longer than the 32 characters that four erasures can remove,
            // so the size is never zero here.
            const size_t at = next() % text.size();
            switch (next() % 3) {
            case 0:
                // Removes one to eight characters; erase stops at the end of the string if fewer
                // are left.
                text.erase(at, 1 + next() % 8);
                break;
            case 1:
                // The array's size includes the terminator, so one is subtracted to keep a zero
                // byte from being inserted.
                text.insert(at, 1, alphabet[next() % (sizeof(alphabet) - 1)]);
                break;
            default:
                text[at] = alphabet[next() % (sizeof(alphabet) - 1)];
                break;
            }
        }
        // One byte from 0 to 6 goes in front of the text. It can be zero, so the buffer is handed
        // over with its size and not as a terminated string.
        std::string input(1, static_cast<char>(next() % 7));
        input += text;
        // Stops at the first failure and prints the mutated text, which is needed to reproduce it.
        // The leading byte is not part of that output.
        ASSERT_TRUE(essl_test::parse_fuzz_one(reinterpret_cast<const uint8_t *>(input.data()), input.size())) << text;
    }
}

} // namespace
