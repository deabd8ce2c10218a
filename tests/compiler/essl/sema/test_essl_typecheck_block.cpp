// The rules of interface blocks as a whole, pixel local storage blocks,
// per-vertex array sizes and the compute input and output scan.

#include <gtest/gtest.h>

#include <string>

#include "compiler/essl/types/vexa_essl_symbol.h"
#include "tests/compiler/essl/essl_verdict_cases.h"

namespace {

using essl_test::expect_verdicts;
using essl_test::FrontendSession;
using essl_test::global_named;
using essl_test::VerdictCase;

// Runs small shaders through the front end and checks how it judges interface blocks, pixel local
// storage, array sizes taken from a layout, and the in and out variables of compute shaders. Most
// tests fill a table whose rows hold a stage, a source, a piece of the expected log (nullptr for
// an accepted shader) and an error count, and pass it to expect_verdicts. Where the outcome is a
// type or a size, a FrontendSession runs one shader and the test then reads its symbols or its
// checker. The compute fixture instead hands trees built by hand to the check.
const uint32_t fragment = 2;
const uint32_t compute = 4;
const uint32_t tess_control = 5;
const uint32_t geometry = 7;

const std::string pls = "#version 300 es\n#extension GL_EXT_shader_pixel_local_storage : enable\n"
                        "precision mediump float;\n";
// Each of these formats packs to 4 bytes, so the four members fill the 16-byte limit exactly. Both
// the 20-byte case and the expected largest block depend on that sum.
const std::string four_members =
    "layout(rgba8) highp vec4 a; layout(rg16ui) highp uvec2 b; layout(rg16f) highp vec2 c; "
    "layout(r11f_g11f_b10f) highp vec3 d;";

TEST(EsslBlocks, LocalStorageBlocks)
{
    const std::string main = "void main() {}\n";
    // Size is counted from the packed format, not from the declared type: a highp vec2 stored as
    // rg16f takes 4 bytes, so e[4] gives 16 and passes while e[5] gives 20. One input block and
    // one output block may stand together, but a plain __pixel_localEXT block counts as an output
    // block too and so collides with an earlier one.
    const VerdictCase cases[] = {
        {fragment, pls + "__pixel_localEXT Local { " + four_members + " } local;\n" + main, nullptr, 0},
        {fragment, pls + "__pixel_localEXT Local { " + four_members + " layout(rg16f) highp vec2 e; } local;\n" + main,
         "L0001: Local storage block 'local' uses 20 bytes of storage, maximum allowed size is 16 bytes.\n", 1},
        {fragment, pls + "__pixel_localEXT Local { layout(rg16f) highp vec2 e[4]; } local;\n" + main, nullptr, 0},
        {fragment, pls + "__pixel_localEXT Local { layout(rg16f) highp vec2 e[5]; } local;\n" + main,
         "uses 20 bytes of storage", 1},
        // 4 * 2^30 bytes would be 0 in 32 bits.
        {fragment, pls + "__pixel_localEXT Local { layout(rg16f) highp vec2 e[1073741824]; } local;\n" + main,
         "maximum allowed size is 16 bytes", 1},
        {fragment, pls + "__pixel_localEXT Local { layout(rgba8) highp ivec4 a; } local;\n" + main,
         "L0001: The type of the local storage block member 'local.a' doesn't match the type of its format 'rgba8' "
         "(type: 'vec4').\n",
         1},
        {fragment, pls + "__pixel_localEXT Local { layout(rg16ui) highp vec2 a; };\n" + main,
         "L0001: The type of the local storage block member 'a' doesn't match the type of its format 'rg16ui' "
         "(type: 'uvec2').\n",
         1},
        {fragment,
         pls + "__pixel_local_inEXT In1 { layout(rgba8) highp vec4 a; } i1;\n" +
             "__pixel_local_inEXT In2 { layout(rgba8) highp vec4 b; } i2;\n" + main,
         "L0001: It is not allowed to declare more than one local input block.\n", 1},
        {fragment,
         pls + "__pixel_local_inEXT In1 { layout(rgba8) highp vec4 a; } i1;\n" +
             "__pixel_local_outEXT Out1 { layout(rgba8) highp vec4 b; } o1;\n" + main,
         nullptr, 0},
        {fragment,
         pls + "__pixel_local_outEXT Out1 { layout(rgba8) highp vec4 a; } o1;\n" +
             "__pixel_localEXT Both { layout(rgba8) highp vec4 b; } both;\n" + main,
         "It is not allowed to declare more than one local output block.\n", 1},
    };
    expect_verdicts(cases);
}

TEST(EsslBlocks, TheLargestLocalStorageBlockIsKept)
{
    FrontendSession s;
    // The input block takes 4 bytes and the output block 16. The checker has to keep the larger
    // size, so neither the 4 of the first block nor the sum of 20 would pass.
    ASSERT_TRUE(s.run(pls + "__pixel_local_inEXT In1 { layout(rgba8) highp vec4 a; } i1;\n" +
                          "__pixel_local_outEXT Out1 { " + four_members + " } o1;\nvoid main() {}\n",
                      fragment))
        << s.log_text();
    EXPECT_EQ(s.frontend->checker.largest_local_storage, 16u);
}

TEST(EsslBlocks, MemberRules)
{
    const std::string es310 = "#version 310 es\nprecision mediump float;\n";
    // Blocks for stage inputs are not part of version 3.10 itself, so the flat cases need this
    // extension. The directive has to come before the first precision statement, which is why the
    // header is written out again.
    const std::string io = "#version 310 es\n#extension GL_OES_shader_io_blocks : enable\nprecision mediump float;\n";
    // For S m[2] the message names the outer type, 'array', because the sampler sits deeper, in
    // the element struct, and that shader counts two errors. The two shaders with 16385 elements
    // differ in what main reads: b.c leaves the big array unused and passes, b.a[0] uses it and
    // exceeds the limit.
    const VerdictCase cases[] = {
        {fragment, es310 + "layout(std430) uniform B { vec4 a; } b;\nvoid main() {}\n",
         "S0060: std430 layout is allowed for storage blocks only.\n", 1},
        {fragment, es310 + "layout(std430) buffer B { vec4 a; } b;\nvoid main() {}\n", nullptr, 0},
        {fragment, io + "in B { int i; } b;\nvoid main() {}\n",
         "S0056: Integer fragment input variable 'i' inside interface block 'B' must be qualified with 'flat' "
         "qualifier.\n",
         1},
        {fragment, io + "in B { flat int i; } b;\nvoid main() {}\n", nullptr, 0},
        // Reported, and the check reaches the end of the shader: the
        // missing return of f is the second error.
        {fragment, es310 + "uniform B { in vec4 a; } b;\nint f() {}\nvoid main() {}\n",
         "L0001: Incorrect qualifier is used on member inside interface block 'B' (only 'uniform' allowed)\n", 2},
        {fragment, es310 + "uniform B { mediump sampler2D s; } b;\nvoid main() {}\n",
         "L0001: Sampler type 'sampler2D' is used inside interface block 'B'\n", 1},
        {fragment, es310 + "struct S { mediump sampler2D s; };\nuniform B { S m[2]; } b;\nvoid main() {}\n",
         "L0001: Sampler type 'array' is used inside interface block 'B'\n", 2},
        {fragment, es310 + "buffer B { atomic_uint c; } b;\nvoid main() {}\n",
         "L0001: Type 'atomic_uint' is used inside interface block 'B'\n", 1},
        {fragment, es310 + "uniform B { highp image2D i; } b;\nvoid main() {}\n",
         "L0001: Image type 'image2D' is used inside interface block 'B'\n", 1},
        {fragment, es310 + "uniform B { vec4 a; } b[2][2];\nvoid main() {}\n",
         "L0001: It is not allowed to declare array of arrays of interface blocks.\n", 1},
        // Only used members count: 16385 vec4 are 65540 components.
        {fragment, es310 + "uniform B { vec4 a[16385]; vec4 c; } b;\nvoid main() { vec4 x = b.c; }\n", nullptr, 0},
        {fragment, es310 + "uniform B { vec4 a[16385]; } b;\nvoid main() { vec4 x = b.a[0]; }\n",
         "L0005: Too many used members in the uniform block 'B'\n", 1},
        {fragment, es310 + "uniform B { vec4 a; } b;\nint f() {}\nvoid main() {}\n",
         "S0040: Function 'f' has non-void return type but no return statement.\n", 1},
    };
    expect_verdicts(cases);
}

// The last member of a storage block may be sized at run time: named or
// not, it becomes an array of size 0 whose .length() is left for the
// lowering, while its inner levels are sized.
TEST(EsslBlocks, RunTimeSizedLastMembersOfStorageBlocks)
{
    const std::string es310 = "#version 310 es\nprecision mediump float;\n";
    {
        FrontendSession s;
        ASSERT_TRUE(s.run(es310 + "buffer B { float n; vec4 a[][2]; };\n"
                                  "out vec4 o;\nvoid main() { o = vec4(float(a.length())) + a[0][1]; }\n",
                          fragment))
            << s.log_text();
        // The block has no instance name, so its members are visible at global scope and a is
        // found by its own name.
        const essl_type *a = global_named(s, "a")->type;
        // Asserting the kind first stops the test before element is followed on a type that is not
        // an array.
        ASSERT_EQ(a->kind, ESSL_TYPE_ARRAY);
        EXPECT_EQ(a->size.count, 0u);
        ASSERT_EQ(a->element->kind, ESSL_TYPE_ARRAY);
        EXPECT_EQ(a->element->size.count, 2u);
    }
    {
        FrontendSession s;
        ASSERT_TRUE(s.run(es310 + "buffer B { float n; float a[]; } b;\n"
                                  "out vec4 o;\nvoid main() { o = vec4(float(b.a.length())); }\n",
                          fragment))
            << s.log_text();
        const essl_type *b = global_named(s, "b")->type;
        ASSERT_EQ(b->kind, ESSL_TYPE_INTERFACE_BLOCK);
        // Members are a linked list in declaration order. n is the head, so its next is the
        // unsized array.
        const essl_var_decl *last = b->members->next;
        ASSERT_NE(last, nullptr);
        ASSERT_EQ(last->type->kind, ESSL_TYPE_ARRAY);
        EXPECT_EQ(last->type->size.count, 0u);
    }
    const VerdictCase cases[] = {
        // Only the last member, and only of a storage block.
        {fragment, es310 + "buffer B { float a[]; float n; } b;\nvoid main() {}\n", "Array size must be defined.\n", 1},
        {fragment, es310 + "uniform B { float n; float a[]; } b;\nvoid main() {}\n", "Array size must be defined.\n",
         1},
    };
    expect_verdicts(cases);
}

TEST(EsslBlocks, PerVertexArraysTakeThePatchOrPrimitiveSize)
{
    // The output patch size of 3 drives the output arrays in this test. Inputs do not follow it:
    // they take 32, so an unsized w gets 32 and an explicit 31 is refused.
    const std::string tcs = "#version 320 es\nlayout(vertices = 3) out;\n";
    // The input primitive gives the size here: triangles has three vertices, so an unsized input
    // becomes 3 and an explicit 2 is an error.
    const std::string gs = "#version 320 es\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n";
    const std::string main = "void main() {}\n";
    {
        FrontendSession s;
        ASSERT_TRUE(s.run(tcs + "out vec4 v[];\nin vec4 w[];\n" + main, tess_control)) << s.log_text();
        const essl_type *v = global_named(s, "v")->type;
        ASSERT_EQ(v->kind, ESSL_TYPE_ARRAY);
        EXPECT_EQ(v->size.count, 3u);
        EXPECT_EQ(global_named(s, "w")->type->size.count, 32u);
    }
    {
        FrontendSession s;
        ASSERT_TRUE(s.run(gs + "in vec4 v[];\n" + main, geometry)) << s.log_text();
        EXPECT_EQ(global_named(s, "v")->type->size.count, 3u);
    }
    // An explicit size is accepted only if it equals the size the unsized form would have
    // received. The message for outputs quotes the vertices layout, while the one for inputs
    // quotes the required number.
    const VerdictCase cases[] = {
        {tess_control, tcs + "out vec4 v[4];\n" + main,
         "S0001: 'vertices' layout declaration 3 has to match explicitly declared array size for 'v'.\n", 1},
        {tess_control, tcs + "out vec4 v[3];\n" + main, nullptr, 0},
        {tess_control, tcs + "in vec4 v[31];\n" + main,
         "S0001: Explicitly declared array size for 'v' should be equal to 32.\n", 1},
        {geometry, gs + "in vec4 v[2];\n" + main,
         "S0001: Explicitly declared array size for 'v' should be equal to 3.\n", 1},
        // Patch variables are no per-vertex arrays.
        {tess_control, tcs + "patch out vec4 p[2];\n" + main, nullptr, 0},
    };
    expect_verdicts(cases);
}

TEST(EsslBlocks, UnsizedPerVertexArraysWarnUnderWarn)
{
    FrontendSession s;
    // Under warn the run still has to succeed, with the message in the log and the array sized as
    // usual. The lines primitive has two vertices, hence the 2 below.
    ASSERT_TRUE(s.run("#version 310 es\n#extension GL_OES_geometry_shader : warn\nlayout(lines) in;\n"
                      "layout(points, max_vertices = 1) out;\nin vec4 v[];\nvoid main() {}\n",
                      geometry))
        << s.log_text();
    EXPECT_NE(s.log_text().find("Extension 'GL_OES_geometry_shader' or 'GL_EXT_geometry_shader' used, unsized array "
                                "declared"),
              std::string::npos)
        << s.log_text();
    EXPECT_EQ(global_named(s, "v")->type->size.count, 2u);
}

// Calls essl_check_compute_inout directly on small trees, so that a single argument position can
// be tested without a shader around it. The context and the pool come from a session that has
// already run, and context points into session.frontend, so it is valid only as long as that
// frontend is.
class EsslComputeInout : public ::testing::Test {
  protected:
    // The shader runs first because the check needs a checker set up for the compute stage with
    // the extension enabled. It declares no input of its own; the symbol v is made by hand and
    // turned into an input by its storage qualifier. A fatal failure here keeps the test body from
    // running.
    void SetUp() override
    {
        ASSERT_TRUE(session.run("#version 310 es\n#extension GL_QOR_explicit_attribute_access : enable\n"
                                "layout(local_size_x = 1) in;\nvoid main() {}\n",
                                compute))
            << session.log_text();
        context = &session.frontend->checker;
        pool = session.frontend->pool;
        input = essl_symbol_new(pool, "v", 1, nullptr, nullptr, ESSL_SCOPE_CLASS_GLOBAL, 16, 0, 0);
        ASSERT_NE(input, nullptr);
        input->qualifiers.storage = ESSL_STORAGE_IN;
    }

    // Every use gets a node of its own, so no node ends up in two places of a tree and each
    // counted error stands for one reference.
    essl_node *ref() { return essl_node_new_variable_ref(pool, input); }

    // An untyped call of a built-in, by name.
    essl_node *named_call(const char *name, essl_node *first, essl_node *second)
    {
        // The symbol carries no type and the call no built-in number, so the check has nothing but
        // the name to recognise the function by.
        essl_symbol *callee =
            essl_symbol_new_function(pool, name, static_cast<int32_t>(strlen(name)), nullptr, nullptr, 0);
        callee->category = ESSL_SYMBOL_BUILTIN_OVERLOAD;
        // The call has two children even if second is null, so the check also meets an empty
        // argument slot.
        essl_node *call = essl_node_new_function_call(pool, callee, 2);
        call->children[0] = first;
        call->children[1] = second;
        return call;
    }

    // Returns only the errors this tree adds. The session's counter keeps growing over the test,
    // so the count from before the check is subtracted.
    uint32_t reports(essl_node *tree)
    {
        const uint32_t before = session.errors();
        essl_check_compute_inout(context, tree);
        return session.errors() - before;
    }

    FrontendSession session;
    essl_typecheck_context *context = nullptr;
    cmpbep_pool *pool = nullptr;
    essl_symbol *input = nullptr;
};

TEST_F(EsslComputeInout, OnlyTheFirstArgumentOfAnExplicitAccessMayNameAnInput)
{
    // Outside a call both operands are plain uses of the input, and each one is reported.
    EXPECT_EQ(reports(essl_node_new_binary(pool, ESSL_OP_ADD, ref(), ref())), 2u);
    // Typed calls by number: loadExplicitQOR, storeExplicitQOR, jumpQOR.
    for (uint32_t number : {233u, 234u, 255u})
        EXPECT_EQ(reports(essl_node_new_builtin_call(pool, number, ref(), ref(), nullptr)), 1u) << number;
    // A number outside that set has no exemption, so even its first argument is reported.
    EXPECT_EQ(reports(essl_node_new_builtin_call(pool, 232, ref(), nullptr, nullptr)), 1u);
    // Untyped calls by name; the skipped argument is not walked either.
    EXPECT_EQ(reports(named_call("storeExplicitQOR", essl_node_new_binary(pool, ESSL_OP_ADD, ref(), ref()), ref())),
              1u);
    // The null second argument must neither crash the walk nor count as an error.
    EXPECT_EQ(reports(named_call("loadExplicitQOR", ref(), nullptr)), 0u);
    EXPECT_EQ(reports(named_call("imageStore", ref(), nullptr)), 1u);
    EXPECT_NE(session.log_text().find("L0001: User declared in/out variables in compute shaders only allowed with "
                                      "functions 'loadExplicitQOR' and 'storeExplicitQOR'\n"),
              std::string::npos)
        << session.log_text();
}

TEST(EsslComputeInoutShaders, InputsNeedALocation)
{
    const std::string head = "#version 310 es\n#extension GL_QOR_explicit_attribute_access : enable\n"
                             "layout(local_size_x = 1) in;\n";
    // Declaring and using an input are checked separately: a missing location is an error even if
    // v is never read, and a location alone does not permit the plain read in the last shader.
    const VerdictCase cases[] = {
        {compute, head + "in vec4 v;\nvoid main() {}\n",
         "L0001: User declared in/out variables in compute shaders are only allowed together with an explicit "
         "location\n",
         1},
        {compute, head + "layout(location = 0) in vec4 v;\nvoid main() {}\n", nullptr, 0},
        {compute, head + "layout(location = 0) in vec4 v;\nvoid main() { vec4 x = v; }\n",
         "only allowed with functions 'loadExplicitQOR' and 'storeExplicitQOR'", 1},
    };
    expect_verdicts(cases);
}

} // namespace
