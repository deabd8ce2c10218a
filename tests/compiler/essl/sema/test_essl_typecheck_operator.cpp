// The operator rules of the type checker through whole shaders: the type an
// expression gets, its typed operator, or the message that refuses it.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tests/compiler/essl/essl_parse_one.h"

namespace {

using essl_test::FrontendSession;

// Stage codes for the second argument of run. The helper below checks in the vertex stage unless
// its caller passes another code.
const uint32_t vertex = 1;
const uint32_t fragment = 2;

// The last statement of main (the last function the shader defines; the
// entry wrapper follows it): the expression under test.
const essl_node *last_statement(const essl_node *unit)
{
    // Searching from the end makes main the first match: the wrapper that follows it carries the
    // entry flag and is skipped, and helper functions stand before main.
    for (uint32_t i = unit->child_count; i > 0; i--) {
        const essl_node *n = unit->children[i - 1];
        // The kind is tested before op.symbol is read, because op has a different meaning per
        // node: a symbol on function declarations, a number on operators, a scope on the unit. A
        // declaration without children has no body to look into.
        if (n == nullptr || essl_node_kind(n) != ESSL_NODE_FUNCTION_DECL || n->child_count == 0 ||
            n->children[0] == nullptr || n->op.symbol->entry)
            continue;
        // The first child of a function declaration is its body, and the children of the body are
        // its statements in source order.
        const essl_node *body = n->children[0];
        // An empty body gives null, as does a unit without a matching function, so callers assert
        // on the result before they read it.
        return body->child_count != 0 ? body->children[body->child_count - 1] : nullptr;
    }
    return nullptr;
}

// One row of a table for expect_cases. It is either an accepted expression with its type or a
// refused one with its message; the text in expected decides which.
struct Case {
    // Declarations in main, then the expression statement.
    std::string declarations;
    // Written without the closing semicolon, which expect_cases adds.
    std::string expression;
    // The expression's type text, or the message that refuses it.
    std::string expected;
    // The ESSL_OP_ number the checker must choose. Zero, the default, means that the operator is
    // not compared.
    uint32_t op = 0;
};

// Builds one shader per case and checks it in a session of its own. The version text comes first
// in the source, so it may also carry global declarations after the #version line, as the uniform
// block case at the end of these tests does. An ASSERT that fails returns from this helper, so the
// cases after it do not run.
void expect_cases(const std::vector<Case> &cases, const std::string &version = "#version 300 es\n",
                  uint32_t stage = vertex)
{
    for (const Case &c : cases) {
        // The expression goes last in main because last_statement picks it up from there. The case
        // {v, "v * 2.0"} gives a body of "vec3 v = vec3(1.0);" followed by "v * 2.0;".
        const std::string source = version + "precision highp float;\nprecision highp int;\nvoid main() {\n" +
                                   c.declarations + "\n" + c.expression + ";\n}\n";
        // The type checker's operators, before the front end lowers them.
        FrontendSession s;
        // This has to be set before run.
        s.entry_point = 0;
        const bool ok = s.run(source, stage);
        // The line break tells the two kinds of case apart: "vec3" has none and is a type, while
        // each message ends with one. A message entered without its line break would be taken for
        // a type, and the case would fail at the ASSERT on ok.
        const bool refused = c.expected.find('\n') != std::string::npos;
        if (refused) {
            EXPECT_FALSE(ok) << source;
            // A substring search, so positions and codes that the log puts around the message do
            // not matter.
            EXPECT_NE(s.log_text().find(c.expected), std::string::npos) << source << "\n" << s.log_text();
            continue;
        }
        // An accepted case needs a successful run first, since the nodes read below come from its
        // result.
        ASSERT_TRUE(ok) << source << "\n" << s.log_text();
        const essl_node *expression = last_statement(s.result->unit);
        ASSERT_NE(expression, nullptr) << source;
        ASSERT_NE(expression->type, nullptr) << source;
        // The checker's own pool is passed along to turn the type into text.
        cmpbep_pool *pool = s.frontend->checker.pool;
        EXPECT_STREQ(essl_type_to_string(pool, expression->type), c.expected.c_str()) << source;
        if (c.op != 0) {
            EXPECT_EQ(expression->op.number, c.op) << source;
        }
    }
}

// A matCxR type has C columns and R rows. So mat2x3 times vec2 gives vec3, and vec3 times mat2x3
// gives vec2. In m * n the 2 columns of mat2x3 meet the 2 rows of mat3x2 and leave 3 by 3, while m
// * m would pair 2 columns with 3 rows and is refused. Scalars spread over vectors and matrices,
// but int, uint and float never mix.
TEST(EsslOperators, Arithmetic)
{
    const std::string v = "vec3 v = vec3(1.0);";
    const std::string m = "mat2x3 m = mat2x3(1.0);";
    expect_cases({
        {v, "v * 2.0", "vec3"},
        {v, "2.0 * v", "vec3"},
        {v, "v *= 2.0", "vec3"},
        {v + " float f = 1.0;", "f *= v", "Type mismatch in arithmetic operation between 'float' and 'vec3'\n"},
        {v + m, "v * m", "vec2"},
        {m, "m * vec2(1.0)", "vec3"},
        {m, "m * m", "Type mismatch in multiplication between 'mat2x3' and 'mat2x3'\n"},
        {m + "mat3x2 n = mat3x2(1.0);", "m * n", "mat3"},
        {"mat2 a = mat2(1.0);", "a * a", "mat2"},
        {m, "2.0 * m", "mat2x3"},
        {m, "m / 2.0", "mat2x3"},
        {v + " ivec3 i = ivec3(1);", "v + i", "Type mismatch in arithmetic operation between 'vec3' and 'ivec3'\n"},
        {"ivec2 i = ivec2(1); uint u = 1u;", "i * u",
         "Type mismatch in arithmetic operation between 'ivec2' and 'uint'\n"},
        {"bool b = true;", "b + b", "Arithmetic operations not allowed on this type\n"},
        {v + "vec2 w = vec2(1.0);", "v + w", "Type mismatch in arithmetic operation between 'vec3' and 'vec2'\n"},
    });
}

// Shifts differ from the other integer operators: the signs of the operands may differ and the
// result has the type of the left one, so ivec2 << uvec2 is ivec2. The operators & and % require
// equal signs. A scalar on the left of a vector is fine for ^, where k ^ a is ivec2, but not for a
// shift.
TEST(EsslOperators, IntegerOperators)
{
    const std::string d = "ivec2 a = ivec2(1); uvec2 b = uvec2(1u); ivec3 c = ivec3(1); int k = 1;";
    expect_cases({
        {d, "a & b", "Bitwise operations operands signs must match.\n"},
        {d, "a << b", "ivec2"},
        {d, "a >> k", "ivec2"},
        {d, "k << a", "The first operand of the shift operation is scalar, the second must be scalar as well.\n"},
        {d, "a << c", "Shift operation operands cannot be vectors of different sizes.\n"},
        {d, "a | c", "Bitwise operation operands cannot be vectors of different sizes.\n"},
        {d, "k ^ a", "ivec2"},
        {d, "a % k", "ivec2"},
        {d, "a % b", "Remainder operands signs must match.\n"},
        {d, "a % c", "Remainder operands cannot be vectors of differing size.\n"},
        {"float f = 1.0;", "f % f", "Remainder operands must be of signed/unsigned integer types.\n"},
        {"float f = 1.0;", "f << 1", "Shift operands must be of signed/unsigned integer types.\n"},
        {d, "~b", "uvec2"},
        {"float f = 1.0;", "~f", "The one's complement operator operands must be of signed/unsigned integer types.\n"},
    });
}

// The source operator is replaced by one that names the operand type, so < on floats and > on
// uints end up with different numbers. Equality of whole vectors, matrices and arrays yields a
// single bool through the ALL_ operators, while ordering is limited to numeric scalars.
TEST(EsslOperators, ComparisonsTakeTypedOperators)
{
    const std::string d = "vec2 a = vec2(1.0); vec2 b = vec2(2.0); float f = 1.0; int i = 1; uint u = 1u;";
    // The rows for &&, ^^ and ! give no operator number, so only their type or message is checked.
    expect_cases({
        {d, "a < b", "Cannot compare vectors or matrices\n"},
        {d, "a == b", "bool", ESSL_OP_ALL_EQUAL_FLOAT},
        {d, "a != b", "bool", ESSL_OP_ALL_NOT_EQUAL_FLOAT},
        {d, "f < f", "bool", ESSL_OP_FLOAT_LESS},
        {d, "i >= i", "bool", ESSL_OP_SINT_GREATER_EQUAL},
        {d, "u > u", "bool", ESSL_OP_UINT_GREATER},
        {d, "f < i", "Cannot compare 'float' with 'int'\n"},
        {"bool p = true;", "p < p", "Cannot compare non-scalar types\n"},
        {"float x[2] = float[2](1.0, 2.0); float y[2] = float[2](1.0, 2.0);", "x == y", "bool",
         ESSL_OP_ALL_EQUAL_ARRAY},
        {"mat2 m = mat2(1.0);", "m == m", "bool", ESSL_OP_ALL_EQUAL_MATRIX},
        {"bool p = true; bool q = false;", "p && q", "bool"},
        {"bool p = true;", "p ^^ 1", "Operands to &&, || and ^^ must have boolean type.\n"},
        {"bool p = true;", "!p", "bool"},
        {"int x = 1;", "!x", "Operand to ! must have boolean type.\n"},
    });
    // Arrays compare from 3.00 on only.
    const std::vector<Case> es100 = {{"float x[2]; float y[2];", "x == y", "Cannot compare arrays\n"}};
    // Without a #version line the source is ESSL 1.00. The arrays stay uninitialised because that
    // version has no array constructors.
    for (const Case &c : es100) {
        FrontendSession s;
        EXPECT_FALSE(s.run("void main() {\n" + c.declarations + "\n" + c.expression + ";\n}\n", vertex));
        EXPECT_NE(s.log_text().find(c.expected), std::string::npos) << s.log_text();
    }
}

// Constant subscripts are checked against the size: v has 3 components, so v[2] passes and v[3] is
// refused; a has 4 elements, so a[4] is refused. The variable index in a[i] has no value to check
// and passes. Indexing a matrix yields a column, so m[1] is a vec3.
TEST(EsslOperators, SubscriptsAndConditionals)
{
    const std::string d = "vec3 v = vec3(1.0); mat3 m = mat3(1.0); float a[4]; float f = 1.0; int i = 1;";
    // The condition of ?: has two separate refusals: an int fails for not being boolean, a bvec2
    // for not being scalar. Both branches must agree exactly, so 1 and 2.0 are refused without any
    // conversion.
    expect_cases({
        {d, "v[2]", "float"},
        {d, "v[3]", "Vector subscript too big\n"},
        {d, "v[-1]", "Negative vector subscript\n"},
        {d, "m[1]", "vec3"},
        {d, "m[3]", "Matrix subscript too big\n"},
        {d, "a[i]", "float"},
        {d, "a[4]", "Array subscript too big\n"},
        {d, "a[-1]", "Negative array subscript\n"},
        {d, "a[1.0]", "Only integer expression allowed as array subscripts\n"},
        {d, "f[0]", "Only arrays, vectors and matrices can be indexed.\n"},
        {d, "i ? 1 : 2", "?: parameter must be of boolean type.\n"},
        {d, "bvec2(true) ? 1 : 2", "?: parameter must be of scalar type.\n"},
        {d, "true ? 1 : 2.0", "2nd and 3rd parameters of ?: must have the same type.\n"},
        {d, "f > 0.0 ? v : v", "vec3"},
        {d, "-m", "mat3"},
        {d, "++i", "int"},
        {"bool b = true;", "-b", "Arithmetic unary operations only work with integer and floating-point values.\n"},
    });
}

// A target can fail in different ways, and each has its own message. A literal counts as constant,
// so 1.0 = 2.0 gets the same message as a const variable, while the sum f + 1.0 is not an lvalue
// at all.
TEST(EsslOperators, AssignmentsCheckTheirTarget)
{
    expect_cases({
        {"const float c = 1.0;", "c = 2.0", "L-value is constant.\n"},
        {"vec2 v = vec2(1.0);", "v = vec3(1.0)", "Type mismatch, cannot convert from 'vec3' to 'vec2'\n"},
        {"int i = 0;", "i++", "int"},
        {"const int k = 1;", "k++", "L-value is constant.\n"},
        {"float f = 1.0;", "f + 1.0 = 2.0", "Operand is not an lvalue.\n"},
        {"", "1.0 = 2.0", "L-value is constant.\n"},
    });
    // These targets are globals with storage qualifiers, or arrays of a version where they cannot
    // be assigned, so each row holds a whole shader.
    const struct {
        std::string source;
        // Both stages occur because vertex and fragment inputs are refused alike, also when only a
        // component such as p.x is written.
        uint32_t stage;
        const char *message;
    } shaders[] = {
        {"#version 300 es\nuniform float u;\nvoid main() { u = 1.0; }\n", vertex, "Cannot modify a uniform variable\n"},
        {"#version 300 es\nin vec4 p;\nvoid main() { p = vec4(1.0); }\n", vertex, "Cannot modify an input variable\n"},
        {"#version 300 es\nprecision mediump float;\nin vec4 p;\nout vec4 c;\nvoid main() { p.x = 1.0; c = p; }\n",
         fragment, "Cannot modify an input variable\n"},
        {"#version 300 es\nuniform sampler2D s;\nuniform sampler2D t;\nvoid main() { s = t; }\n", vertex,
         "Cannot modify a uniform variable\n"},
        {"float a[2];\nfloat b[2];\nvoid main() { a = b; }\n", vertex,
         "Cannot assign to arrays or structs with arrays\n"},
    };
    // All of these shaders must fail, so there is no flag for acceptance as in the table of
    // dynamic indices.
    for (const auto &c : shaders) {
        FrontendSession s;
        EXPECT_FALSE(s.run(c.source, c.stage)) << c.source;
        EXPECT_NE(s.log_text().find(c.message), std::string::npos) << c.source << "\n" << s.log_text();
    }
}

// The uniform i makes each index non-constant. In ESSL 1.00 an index into gl_FragData only draws a
// warning, whereas in 3.00 outputs, samplers and uniform blocks in arrays refuse it.
TEST(EsslOperators, DynamicIndices)
{
    const struct {
        std::string source;
        const char *message;
        // Kept apart from the message because a warning is logged by a run that still succeeds.
        bool accepted;
    } cases[] = {
        {"precision mediump float;\nuniform int i;\nvoid main() { gl_FragData[i] = vec4(1.0); }\n",
         "Warning: gl_FragData index is ignored, 0 is used instead.\n", true},
        {"#version 300 es\nprecision mediump float;\nuniform int i;\nout vec4 c[2];\nvoid main() { c[i] = "
         "vec4(1.0); }\n",
         "S0015: Outputs declared as arrays may only be indexed by a constant integral expression.\n", false},
        {"#version 300 es\nprecision mediump float;\nuniform int i;\nuniform sampler2D s[2];\nout vec4 c;\nvoid "
         "main() { c = texture(s[i], vec2(0.0)); }\n",
         "S0015: Arrays of samplers may only be indexed by a constant integral expression.\n", false},
        {"#version 300 es\nprecision mediump float;\nuniform int i;\nuniform B { vec4 v; } b[2];\nout vec4 "
         "c;\nvoid main() { c = b[i].v; }\n",
         "S0015: Arrays of uniform blocks may only be indexed by a constant integral expression.\n", false},
    };
    for (const auto &c : cases) {
        FrontendSession s;
        EXPECT_EQ(s.run(c.source, fragment), c.accepted) << c.source << s.log_text();
        // Looked up for accepted shaders too, which is how the warning is verified.
        EXPECT_NE(s.log_text().find(c.message), std::string::npos) << c.source << "\n" << s.log_text();
    }
}

// Letters come from the sets xyzw, rgba and stpq, and one swizzle must stay within one set. The
// order of the checks shows in the messages: v.xq mixes sets, but q is a fourth component that
// vec3 lacks, and the range error is reported; v.xyzwx is refused for its length although w is out
// of range as well. Only v.xg, with both letters in range, reports the mixing.
TEST(EsslSelections, SwizzlesMembersAndLength)
{
    const std::string d = "vec3 v = vec3(1.0); float f = 1.0; float a[3]; struct S { int i; vec2 w; } s;";
    // On a struct the same syntax is a member lookup, so s.w is the vec2 named w and s.w.y is a
    // swizzle of it. As an assignment target v.yx is allowed and v.xx is not, since two values
    // would go to one component.
    expect_cases({
        {d, "v.xyz", "vec3"},
        {d, "v.rgb", "vec3"},
        {d, "v.stp", "vec3"},
        {d, "v.zx", "vec2"},
        {d, "v.xg", "Vector swizzle \"xg\" mixes components from different sets\n"},
        {d, "v.w", "Swizzle field selector out of range\n"},
        {d, "v.xyzwx", "Vector swizzle \"xyzwx\" is bigger than 4.\n"},
        {d, "v.xq", "Swizzle field selector out of range\n"},
        {d, "v.xk", "Swizzle field selector 'k' unknown\n"},
        {d, "f.x", "Member reference or swizzle attempted on non-structure and non-vector\n"},
        {d, "a.x", "Request for member \"x\" of an array\n"},
        {d, "s.w", "vec2"},
        {d, "s.w.y", "float"},
        {d, "s.q", "Struct \"s\" has no member named \"q\".\n"},
        {d, "v.xx = vec2(1.0)", "L-value swizzle contains duplicate components.\n"},
        {d, "v.yx = vec2(1.0)", "vec2"},
        {d, "v.x += 1.0", "float"},
        {d, "f.length()", ".length() operator can be used only on an array object.\n"},
    });
}

// Components are counted against the target: vec4(vec2(1.0), 1, true) adds up 2 + 1 + 1. An
// argument may be used in part, as in vec2(vec3(1.0)), but one that is not needed at all is
// refused, as the third in vec2(1.0, 2.0, 3.0).
TEST(EsslConstructors, ArgumentsFillTheTarget)
{
    const std::string d = "struct S { int a; float b; }; struct T { int a; float b; vec2 c; };";
    // For structs, "wrong order" is reported when the argument types are the member types
    // rearranged: float, int, vec2 for T, which wants int, float, vec2. With float, int, float no
    // rearrangement fits, so the first mismatching argument is named instead.
    expect_cases({
        {"", "mat2(vec4(1.0))", "mat2"},
        {"", "mat2(1.0)", "mat2"},
        {"", "mat3(mat2(1.0))", "mat3"},
        {"", "mat2(mat2(1.0), 1.0)", "Cannot construct a matrix from more than one matrix\n"},
        {"", "vec3(1.0, 2.0)", "Too few arguments for constructor\n"},
        {"", "vec2(1.0, 2.0, 3.0)", "Argument unused in constructor\n"},
        {"", "vec2(vec3(1.0))", "vec2"},
        {"", "vec4(vec2(1.0), 1, true)", "vec4"},
        {"", "vec4(mat2(1.0))", "vec4"},
        {"", "(float[](1.0, 2.0, 3.0))", "float[3]"},
        {"", "(float[2](1.0, 2.0, 3.0))", "Too many elements in the array initializer\n"},
        {"", "(float[3](1.0, 2.0))", "Too few arguments for constructor\n"},
        {"", "(float[2](1.0, 2))",
         "Array constructor argument (#2) type doesn't match the element type of the array (float).\n"},
        {d, "S(1, 2.0)", "struct S"},
        {d, "S(1.0, 2)", "Arguments in wrong order for structure constructor\n"},
        {d, "S(1, 2)", "Type mismatch, cannot convert argument #2 from 'int' to 'float'\n"},
        {d, "T(1.0, 2, vec2(1.0))", "Arguments in wrong order for structure constructor\n"},
        {d, "T(1.0, 2, 3.0)", "Type mismatch, cannot convert argument #1 from 'float' to 'int'\n"},
        {d, "S(1)", "Too few arguments for struct constructor\n"},
        {d, "S(1, 2.0, 3)", "Too many arguments for struct constructor\n"},
    });
}

// The built-in gl_GlobalInvocationID may be used only once a local size is declared. With a
// declaration, gl_WorkGroupSize becomes a constant.
TEST(EsslSelections, ComputeBuiltinsNeedTheLocalSize)
{
    const uint32_t compute = 4;
    {
        // The braces end this session before the second one, which has the same name.
        FrontendSession s;
        EXPECT_FALSE(s.run("#version 310 es\nvoid main() { uvec3 g = gl_GlobalInvocationID; }\n", compute));
        EXPECT_NE(s.log_text().find("L0001: Variable 'gl_GlobalInvocationID' is used before fixed local workgroup "
                                    "size is declared.\n"),
                  std::string::npos)
            << s.log_text();
    }
    FrontendSession s;
    ASSERT_TRUE(s.run("#version 310 es\nlayout(local_size_x = 4, local_size_z = 2) in;\nvoid main() { uint i = "
                      "gl_LocalInvocationIndex; uvec3 n = gl_WorkGroupSize; }\n",
                      compute))
        << s.log_text();
    // The name is passed with its length; gl_WorkGroupSize has 16 characters.
    const essl_symbol *size = essl_scope_lookup_local(s.result->unit->op.scope, "gl_WorkGroupSize", 16);
    ASSERT_NE(size, nullptr);
    ASSERT_NE(size->definition, nullptr);
    ASSERT_EQ(essl_node_kind(size->definition), ESSL_NODE_CONSTANT);
    // The count is asserted before the three cells are read by index.
    ASSERT_EQ(size->definition->datum.constant.count, 3u);
    const uint64_t *cells = size->definition->datum.constant.values;
    // The layout gives x = 4 and z = 2. The dimension y is left out and defaults to 1.
    EXPECT_EQ(cells[0], 4u);
    EXPECT_EQ(cells[1], 1u);
    EXPECT_EQ(cells[2], 2u);
}

// Checks what the three selections at the end of main turn into: a member select that points at
// the declaration, a swizzle with a component map, and a plain constant for length().
TEST(EsslSelections, SelectionsAreRewritten)
{
    FrontendSession s;
    ASSERT_TRUE(s.run("#version 300 es\nprecision highp float;\nstruct S { int i; vec2 w; };\nvoid main() {\n"
                      "S s; vec4 v = vec4(1.0); float a[3];\ns.w;\nv.wzy;\na.length();\n}\n",
                      vertex))
        << s.log_text();
    const essl_node *main_body = nullptr;
    // There is no break, so the last function that has a body and is not the entry wrapper wins,
    // which is main.
    for (uint32_t i = 0; i < s.result->unit->child_count; i++) {
        const essl_node *n = s.result->unit->children[i];
        if (n != nullptr && essl_node_kind(n) == ESSL_NODE_FUNCTION_DECL && n->child_count != 0 && !n->op.symbol->entry)
            main_body = n->children[0];
    }
    ASSERT_NE(main_body, nullptr);
    ASSERT_GE(main_body->child_count, 3u);
    // Counted from the end, so the declarations before the three statements do not affect the
    // positions.
    const essl_node *member = main_body->children[main_body->child_count - 3];
    const essl_node *swizzle = main_body->children[main_body->child_count - 2];
    const essl_node *length = main_body->children[main_body->child_count - 1];
    // The operator is asserted before datum is read, because the same field holds a member, a
    // component map or a constant depending on the node.
    ASSERT_EQ(member->op.number, ESSL_OP_MEMBER_SELECT);
    EXPECT_EQ(std::string(member->datum.member->name.ptr, static_cast<size_t>(member->datum.member->name.len)), "w");
    EXPECT_TRUE(member->datum.member->used);
    ASSERT_EQ(swizzle->op.number, ESSL_OP_SWIZZLE);
    // The letters w, z, y have the indices 3, 2, 1. Unused places hold -1, and the comparison
    // covers the whole map, so they must be filled too.
    const int8_t map[ESSL_COMPONENT_MAP_SIZE] = {3, 2, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(memcmp(swizzle->datum.component_map, map, sizeof(map)), 0);
    // The size of a[3] is known while compiling, so nothing of the call remains but an int
    // constant of 3.
    ASSERT_EQ(essl_node_kind(length), ESSL_NODE_CONSTANT);
    ASSERT_EQ(length->datum.constant.count, 1u);
    EXPECT_EQ(length->datum.constant.values[0], 3u);
    EXPECT_EQ(length->type->kind, ESSL_TYPE_INT);
}

// The symbol a reference names, as text.
std::string symbol_name(const essl_node *reference)
{
    // Built from pointer and length, as the name is stored with both.
    const essl_symbol *symbol = reference->datum.symbol;
    return std::string(symbol->name, static_cast<size_t>(symbol->name_length));
}

std::string member_name(const essl_var_decl *member)
{
    return std::string(member->name.ptr, static_cast<size_t>(member->name.len));
}

// The members of a block without instance name are read and written as
// members of the block.
TEST(EsslSelections, UnnamedBlockMembersBecomeMemberAccesses)
{
    FrontendSession s;
    ASSERT_TRUE(s.run(
        "#version 300 es\nprecision highp float;\nuniform U { vec4 c; float k; };\nvoid main() {\nc;\n}\n", vertex))
        << s.log_text();
    // The statement "c;" is expected to be a unary member select whose only child is a reference
    // to the block.
    const essl_node *read = last_statement(s.result->unit);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(essl_node_kind(read), ESSL_NODE_UNARY);
    ASSERT_EQ(read->op.number, ESSL_OP_MEMBER_SELECT);
    EXPECT_STREQ(essl_type_to_string(s.frontend->checker.pool, read->type), "vec4");
    const essl_var_decl *c = read->datum.member;
    EXPECT_EQ(member_name(c), "c");
    EXPECT_TRUE(c->used);
    // Members are linked through next in declaration order, so the one after c is k. Use is
    // tracked per member: reading c marks c and the block's symbol but leaves k unmarked.
    ASSERT_NE(c->next, nullptr);
    EXPECT_FALSE(c->next->used) << "k is not referred to";
    ASSERT_EQ(read->child_count, 1u);
    const essl_node *block = read->children[0];
    ASSERT_EQ(essl_node_kind(block), ESSL_NODE_VARIABLE_REF);
    EXPECT_EQ(symbol_name(block), "U");
    EXPECT_EQ(block->type->kind, ESSL_TYPE_INTERFACE_BLOCK);
    EXPECT_TRUE(block->datum.symbol->used);

    // The second half repeats this for a write, where the written flags are checked on the member
    // and on the block symbol.
    FrontendSession t;
    ASSERT_TRUE(t.run("#version 320 es\nprecision highp float;\nout B { vec4 o; };\nvoid main() {\n"
                      "gl_Position = vec4(0.0);\no = vec4(1.0);\n}\n",
                      vertex))
        << t.log_text();
    const essl_node *assignment = last_statement(t.result->unit);
    ASSERT_NE(assignment, nullptr);
    ASSERT_GE(assignment->child_count, 1u);
    // The first child of an assignment is its target.
    const essl_node *target = assignment->children[0];
    ASSERT_EQ(target->op.number, ESSL_OP_MEMBER_SELECT);
    EXPECT_EQ(member_name(target->datum.member), "o");
    EXPECT_TRUE(target->datum.member->written);
    ASSERT_EQ(target->child_count, 1u);
    EXPECT_EQ(symbol_name(target->children[0]), "B");
    EXPECT_TRUE(target->children[0]->datum.symbol->written);

    // The block's own rules still hold for the member.
    expect_cases({{"", "c = vec4(1.0)", "Cannot modify a uniform variable\n"}},
                 "#version 300 es\nuniform U { vec4 c; };\n");
}

} // namespace
