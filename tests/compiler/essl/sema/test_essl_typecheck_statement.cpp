// The statement rules of the type checker through whole shaders: discard,
// return values, conditions, switch conditions and case labels.

#include <gtest/gtest.h>

#include <string>

#include "tests/compiler/essl/essl_shader_cases.h"

namespace {

using essl_test::FrontendSession;

const uint32_t vertex = 1;
const uint32_t fragment = 2;

// Puts the version and the precision lines before each shader, so the rows start right after them.
// A row that breaks no rule has an empty message.
void expect_cases(std::initializer_list<essl_test::ShaderCase> cases)
{
    essl_test::expect_shader_cases(cases, "#version 300 es\nprecision highp float;\n");
}

// Output declaration for the fragment shader. The row wraps it in std::string because two C
// strings cannot be joined with +.
const char *const frag_out = "out vec4 o;\n";

// The returned type must equal the declared one, so the int 1 is refused for both float and uint.
// Precision is not part of that comparison: a highp value may be returned from a mediump function.
TEST(EsslStatements, DiscardAndReturnValues)
{
    expect_cases({
        {fragment, std::string(frag_out) + "void main() { discard; }\n", ""},
        {vertex, "void main() { discard; }\n", "'discard' can only be used in fragment shaders.\n"},
        {vertex, "void f() { return 1; }\nvoid main() { f(); }\n",
         "Function is declared void but return statement has an argument.\n"},
        {vertex, "float f() { return; }\nvoid main() { f(); }\n",
         "Function is declared with a return value but return statement has no argument.\n"},
        {vertex, "float f() { return 1; }\nvoid main() { f(); }\n",
         "Type mismatch, cannot convert from 'int' to 'float'\n"},
        {vertex, "uint f() { return 1; }\nvoid main() { f(); }\n",
         "Type mismatch, cannot convert from 'int' to 'uint'\n"},
        {vertex, "mediump float f() { highp float x = 1.0; return x; }\nvoid main() { f(); }\n", ""},
        {vertex, "void f() { return; }\nvoid main() { f(); }\n", ""},
    });
}

// Unlike the condition of ?:, a bvec2 here gets the same message as an int. The do loop shares the
// text of the while loop. The last row runs through all four statements with valid conditions.
TEST(EsslStatements, ConditionsAreBoolScalars)
{
    expect_cases({
        {vertex, "void main() { if (1) {} }\n", "if() condition must be of boolean type.\n"},
        {vertex, "void main() { if (bvec2(true)) {} }\n", "if() condition must be of boolean type.\n"},
        {vertex, "void main() { while (1.0) {} }\n", "while() condition must be of boolean type.\n"},
        {vertex, "void main() { do {} while (2); }\n", "while() condition must be of boolean type.\n"},
        {vertex, "void main() { for (int i = 0; i; i++) {} }\n", "for() condition must be of boolean type.\n"},
        {vertex,
         "void main() { int i = 0; if (i < 2) {} while (i > 3) {} do {} while (false);\n"
         "for (int j = 0; j < 2; j++) {} }\n",
         ""},
    });
}

TEST(EsslStatements, SwitchConditionsAndCaseLabels)
{
    // Stops right after "case ", so each row supplies the label and the rest of the switch. The
    // condition is a uint, which makes 1u a match and 1 a mismatch.
    const std::string uint_switch = "void main() { uint u = 1u; switch (u) { case ";
    // A label may be a constant expression such as 1 + 1, but not the variable k, even though k is
    // set to 2. The nested switch reuses label 0, since labels must be unique only within their
    // own switch.
    expect_cases({
        {vertex, uint_switch + "1u: break; } }\n", ""},
        {vertex, uint_switch + "1: break; } }\n",
         "Switch condition and case label must be of same type, cannot convert from 'uint' to 'int'\n"},
        {vertex, "void main() { float f = 1.0; switch (f) { case 1: break; } }\n",
         "switch() condition must be a scalar integer.\n"},
        {vertex, "void main() { ivec2 v = ivec2(1); switch (v) { default: break; } }\n",
         "switch() condition must be a scalar integer.\n"},
        {vertex, "void main() { int i = 1; int k = 2; switch (i) { case k: break; } }\n",
         "case label must be a constant integer expression.\n"},
        {vertex, "void main() { int i = 1; switch (i) { case 1 + 1: break; case 3: break; } }\n", ""},
        {vertex, "void main() { int i = 1; switch (i) { case 0: switch (i) { case 0: break; } break; } }\n", ""},
    });
}

// Labels are compared by value, so 1 + 1 collides with 2.
TEST(EsslStatements, DuplicateCaseLabelPointsAtTheFirst)
{
    FrontendSession s;
    EXPECT_FALSE(s.run(
        "#version 300 es\nvoid main() { int i = 1; switch (i) {\ncase 2: break;\ncase 1 + 1: break; } }\n", vertex));
    const std::string log = s.log_text();
    const size_t duplicate = log.find("0:4: L0001: Duplicate case label\n");
    const size_t first = log.find("0:3: L0001: previously used here\n");
    // Both positions are asserted first because npos is the largest size_t; a missing second
    // message would otherwise satisfy the order check below.
    ASSERT_NE(duplicate, std::string::npos) << log;
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_LT(duplicate, first) << log;
}

// Stage codes for the layout tests, used like the two at the top.
const uint32_t compute = 4;
const uint32_t geometry = 7;

// A local size above the limit is reported, and the work-group size is
// still the declared one.
TEST(EsslLayoutDeclarations, LocalSizesAgainstTheLimit)
{
    struct {
        std::string layout;
        // Null means that the shader must be accepted.
        const char *message;
        // Expected gl_WorkGroupSize as x, y, z. A dimension the layout leaves out is 1, so x = 8
        // with z = 385 gives 8, 1, 385. The value above the limit is kept and not clamped to 384.
        uint64_t size[3];
    } const cases[] = {
        {"local_size_x = 2048",
         "'local_size_x' qualifier value (2048) exceeds the maximum supported size (384).\n",
         {2048, 1, 1}},
        {"local_size_x = 8, local_size_z = 385",
         "'local_size_z' qualifier value (385) exceeds the maximum supported size (384).\n",
         {8, 1, 385}},
        {"local_size_x = 384, local_size_y = 2", nullptr, {384, 2, 1}},
    };
    for (const auto &c : cases) {
        const std::string source = "#version 310 es\nlayout(" + c.layout + ") in;\nvoid main() {}\n";
        FrontendSession s;
        EXPECT_EQ(s.run(source, compute), c.message == nullptr) << source << s.log_text();
        if (c.message != nullptr) {
            EXPECT_NE(s.log_text().find(c.message), std::string::npos) << source << s.log_text();
        }
        // Reached through the parser's global scope and not through the result, and checked for
        // refused shaders as well. The last argument is the length of the name.
        const essl_symbol *size = essl_scope_lookup_local(s.frontend->parser.global_scope, "gl_WorkGroupSize", 16);
        ASSERT_NE(size, nullptr);
        ASSERT_NE(size->definition, nullptr) << source;
        ASSERT_EQ(size->definition->datum.constant.count, 3u);
        for (uint32_t i = 0; i < 3; i++)
            EXPECT_EQ(size->definition->datum.constant.values[i], c.size[i]) << source << " component " << i;
    }
}

// Tests both sides of the limit: 33 invocations are refused, 32 are accepted.
TEST(EsslLayoutDeclarations, GeometryInvocations)
{
    // The layout is left open here and closed by tail, so that the invocations qualifier can be
    // placed between them.
    const std::string head = "#version 320 es\nlayout(triangles";
    const std::string tail = ") in;\nlayout(points, max_vertices = 1) out;\nvoid main() {}\n";
    FrontendSession s;
    EXPECT_FALSE(s.run(head + ", invocations = 33" + tail, geometry));
    EXPECT_NE(s.log_text().find("'invocations' qualifier value (33) exceeds the maximum supported size (32).\n"),
              std::string::npos)
        << s.log_text();
    FrontendSession t;
    EXPECT_TRUE(t.run(head + ", invocations = 32" + tail, geometry)) << t.log_text();
}

} // namespace
