// Function calls through whole shaders: overload resolution, out arguments,
// access qualifiers, the per-built-in rules, padding and the relational
// built-ins that become typed comparisons.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compiler/essl/types/vexa_essl_constant.h"
#include "tests/compiler/essl/essl_shader_cases.h"

namespace {

using essl_test::FrontendSession;

const uint32_t vertex = 1;
const uint32_t fragment = 2;
const uint32_t compute = 4;

// Taking an initializer_list lets each test write its rows in place, without naming an array
// first. The declaration tests at the end of the file use it too.
void expect_cases(std::initializer_list<essl_test::ShaderCase> cases)
{
    essl_test::expect_shader_cases(cases);
}

// The first node of the tree, depth first, that pred accepts.
const essl_node *find(const essl_node *node, const std::function<bool(const essl_node *)> &pred)
{
    // Child slots may be empty, so a null node counts as no match and the recursion needs no test
    // at each call.
    if (node == nullptr)
        return nullptr;
    // The node itself is tried before its children, so an outer match wins over one nested inside
    // it, and among siblings the leftmost wins.
    if (pred(node))
        return node;
    for (uint32_t i = 0; i < node->child_count; i++) {
        const essl_node *found = find(node->children[i], pred);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

const std::string es300 = "#version 300 es\nprecision highp float;\n";
const std::string es310 = "#version 310 es\nprecision highp float;\n";
// Without a #version line the source is version 1.00. An #extension line must precede the
// precision statement, so tests can put one in front of this prefix, whereas those for 3.10 have
// to spell out their whole header.
const std::string es100 = "precision highp float;\n";

TEST(EsslCalls, OverloadsMatchExactly)
{
    // The language has no implicit conversion from int to float, so f(1) does not reach f(float).
    // Built-ins follow the same rule: sin(1) and min(1.0, 2) fail on the literal's type alone,
    // while clamp has a form that takes a uvec2 with scalar uint bounds.
    const std::string f = "float f(float x) { return x; }\n";
    expect_cases({
        {vertex, es300 + f + "void main() { f(1); }\n", "No matching overload for function 'f' found\n"},
        {vertex, es300 + f + "void main() { f(1.0); }\n", ""},
        {vertex, es300 + f + "void main() { f(1.0, 2.0); }\n", "No matching overload for function 'f' found\n"},
        {vertex, es300 + "void main() { float x = sin(1); }\n", "No matching overload for function 'sin' found\n"},
        {vertex, es300 + "void main() { vec3 x = sin(vec3(1.0)); uvec2 u = clamp(uvec2(1u), 0u, 2u); }\n", ""},
        {vertex, es300 + "void main() { float x = min(1.0, 2); }\n", "No matching overload for function 'min' found\n"},
        // A name whose only rows belong to another stage has no overload.
        {vertex, es300 + "void main() { float x = dFdx(1.0); }\n", "No matching overload for function 'dFdx' found\n"},
        {fragment, es300 + "out vec4 o;\nvoid main() { o = vec4(dFdx(1.0)); }\n", ""},
    });
}

TEST(EsslCalls, OutArgumentsAreLvalues)
{
    // A literal cannot receive the value written back through an out parameter. The second
    // parameter of modf is such an output, so the built-in is held to the same rule as the user
    // function g. Parameters are numbered from 1 in the messages.
    expect_cases({
        {vertex, es300 + "void g(out float x) { x = 1.0; }\nvoid main() { g(1.0); }\n", "L-value is constant.\n"},
        {vertex, es300 + "void g(inout float x) { x = 1.0; }\nvoid main() { float y = 0.0; g(y); }\n", ""},
        {vertex, es300 + "void g(const out float x) {}\nvoid main() { float y; g(y); }\n",
         "In function 'g', parameter 1 has both 'const' and 'out' qualifiers.\n"},
        {vertex, es300 + "void main() { float i; float f = modf(1.5, 2.0); }\n", "L-value is constant.\n"},
        {vertex, es300 + "void main() { float i; float f = modf(1.5, i); }\n", ""},
    });
}

TEST(EsslCalls, AccessQualifiersAreKept)
{
    // The qualifier stands on the block and is inherited by its members, so b.x and b.n are both
    // readonly in the shaders built on this prefix.
    const std::string block = es310 + "layout(std430, binding = 0) readonly buffer B { float x; int n; } b;\n";
    const std::string writable = es310 + "layout(std430, binding = 0) buffer B { float x; int n; } b;\n";
    // With two qualifiers on the block, the expected message for the inout call names volatile.
    const std::string coherent = es310 + "layout(std430, binding = 0) coherent volatile buffer B { float x; } b;\n";
    // Writing through an out parameter is refused here as well: g's parameter does not repeat
    // writeonly, so the call would drop it even though g never reads the old value.
    const std::string wo = es310 + "layout(std430, binding = 0) writeonly buffer B { float x; } b;\n";
    // An image is passed as a handle to the same memory, not as a copy, so its readonly must be
    // repeated on the parameter. The two versions of g differ in exactly that word.
    const std::string image = es310 + "layout(rgba32f, binding = 0) readonly uniform highp image2D img;\n";
    expect_cases({
        // An in argument is a copy: the member's access does not reach it.
        {compute, block + "float g(float v) { return v; }\nvoid main() { float y = g(b.x); }\n", ""},
        {compute, block + "float g(in float v) { return v; }\nvoid main() { float y = g(b.x + 1.0) + g(b.x); }\n", ""},
        {compute, coherent + "float g(float v) { return v; }\nvoid main() { float y = g(b.x); }\n", ""},
        {compute, writable + "float g(float v) { return v; }\nvoid main() { float y = g(b.x); }\n", ""},
        // An out or inout argument, a read of a writeonly member and an image
        // keep them.
        {compute, block + "void g(out float v) { v = 1.0; }\nvoid main() { g(b.x); }\n",
         "Function call discards 'readonly' access qualifier.\n"},
        {compute, block + "void g(inout float v) { v += 1.0; }\nvoid main() { g(b.x); }\n",
         "Function call discards 'readonly' access qualifier.\n"},
        {compute, coherent + "void g(inout float v) { v += 1.0; }\nvoid main() { g(b.x); }\n",
         "Function call discards 'volatile' access qualifier.\n"},
        {compute, wo + "float g(float v) { return v; }\nvoid main() { float y = g(b.x); }\n",
         "Function call discards 'writeonly' access qualifier.\n"},
        {compute, wo + "void g(out float v) { v = 1.0; }\nvoid main() { g(b.x); }\n",
         "Function call discards 'writeonly' access qualifier.\n"},
        {compute, image + "vec4 g(highp image2D i) { return vec4(0.0); }\nvoid main() { vec4 v = g(img); }\n",
         "Function call discards 'readonly' access qualifier.\n"},
        {compute,
         image + "vec4 g(readonly highp image2D i) { return imageLoad(i, ivec2(0)); }\n"
                 "void main() { vec4 v = g(img); }\n",
         ""},
        // An in parameter of a built-in reads only.
        {compute, block + "void main() { float y = sin(b.x); }\n", ""},
        {compute, block + "void main() { atomicAdd(b.n, 1); }\n",
         "Function call discards 'readonly' access qualifier.\n"},
        {compute,
         es310 + "layout(rgba32f, binding = 0) writeonly uniform highp image2D img;\n"
                 "void main() { vec4 v = imageLoad(img, ivec2(0)); }\n",
         "Function call discards 'writeonly' access qualifier.\n"},
        {compute,
         es310 + "layout(rgba32f, binding = 0) readonly uniform highp image2D img;\n"
                 "void main() { vec4 v = imageLoad(img, ivec2(0)); ivec2 s = imageSize(img); }\n",
         ""},
    });
}

TEST(EsslCalls, BuiltinRules)
{
    // The extension line has to sit between #version and the precision statement, so es310 cannot
    // serve as the prefix here.
    const std::string mi =
        "#version 310 es\n#extension GL_OES_shader_multisample_interpolation : require\nprecision highp float;\n";
    // An atomic function needs memory that invocations can share, so a local int is refused.
    // interpolateAtCentroid has two separate messages: a local v is a variable but not an input,
    // whereas v + v is not a variable at all, even though both of its operands are inputs.
    expect_cases({
        {compute, es310 + "void main() { int x = 0; atomicAdd(x, 1); }\n",
         "In function 'atomicAdd' parameter 1 must be either a buffer or a shared variable.\n"},
        {compute, es310 + "shared uint s;\nvoid main() { atomicAdd(s, 1u); }\n", ""},
        {compute,
         es310 + "layout(rgba8, binding = 0) writeonly uniform highp image2D img;\n"
                 "void main() { imageStore(img, ivec2(0), vec4(1.0)); }\n",
         ""},
        {fragment,
         mi + "out vec4 o;\n"
              "void main() { vec4 v = vec4(1.0); o = interpolateAtCentroid(v); }\n",
         "Parameter 1 in function 'interpolateAtCentroid' must be a user defined variable or array element "
         "qualified with 'in'.\n"},
        {fragment,
         mi + "in vec4 v;\nout vec4 o;\n"
              "void main() { o = interpolateAtCentroid(v + v); }\n",
         "Parameter 1 in function 'interpolateAtCentroid' must be a variable or array element qualified with "
         "'in'.\n"},
        {fragment,
         mi + "in vec4 v;\nout vec4 o;\n"
              "void main() { o = interpolateAtCentroid(v); }\n",
         ""},
    });
}

TEST(EsslCalls, UserFunctionsHideBuiltinsInEssl100)
{
    // In version 1.00 one user function named sin hides the whole built-in set, not just the row
    // with the same signature. The vec2 call therefore finds only sin(float) and fails, while
    // defining cos leaves sin alone. Version 3.00 refuses such a definition outright, as
    // RedeclarationsAndOverloads shows.
    expect_cases({
        {vertex, es100 + "float sin(float x) { return x; }\nvoid main() { vec2 v = sin(vec2(1.0)); }\n",
         "No matching overload for function 'sin' found\n"},
        {vertex, es100 + "float sin(float x) { return x; }\nvoid main() { float v = sin(1.0); }\n", ""},
        {vertex, es100 + "float cos(float x) { return x; }\nvoid main() { vec2 v = sin(vec2(1.0)); }\n", ""},
    });
}

TEST(EsslCalls, StagesAndExtensionsGateBuiltins)
{
    const std::string sampler = "uniform sampler2D s;\n";
    // Two messages tell the failures apart. A name that is known but has no form for this stage,
    // such as texture2DLod in a fragment shader or texture2D with a bias in a vertex shader, gives
    // 'No matching overload'. A name that neither the version nor an extension provides, such as
    // fma in plain 3.10, gives 'No matching function'.
    expect_cases({
        {vertex, es100 + sampler + "void main() { gl_Position = texture2DLod(s, vec2(0.0), 0.0); }\n", ""},
        {fragment, es100 + sampler + "void main() { gl_FragColor = texture2DLod(s, vec2(0.0), 0.0); }\n",
         "No matching overload for function 'texture2DLod' found\n"},
        {fragment, es100 + sampler + "void main() { gl_FragColor = texture2D(s, vec2(0.0), 1.0); }\n", ""},
        {vertex, es100 + sampler + "void main() { gl_Position = texture2D(s, vec2(0.0), 1.0); }\n",
         "No matching overload for function 'texture2D' found\n"},
        {fragment, es100 + "void main() { gl_FragColor = texture3D(s, vec3(0.0)); }\n",
         "No matching function for call to 'texture3D'\n"},
        {fragment,
         "#extension GL_OES_texture_3D : enable\n" + es100 +
             "uniform lowp sampler3D s;\nvoid main() { gl_FragColor = texture3D(s, vec3(0.0)); }\n",
         ""},
        {vertex, es310 + "void main() { float x = fma(1.0, 2.0, 3.0); }\n", "No matching function for call to 'fma'\n"},
        {vertex,
         "#version 310 es\n#extension GL_OES_gpu_shader5 : enable\n"
         "void main() { highp float x = fma(1.0, 2.0, 3.0); }\n",
         ""},
        {vertex, "#version 320 es\nvoid main() { highp vec2 x = fma(vec2(1.0), vec2(2.0), vec2(3.0)); }\n", ""},
    });
}

// The jump takes the code operand in three lanes (the 64-bit word and the
// code address) and the mask of the kept preloads, returns nothing, and
// exists in fragment and compute shaders.
TEST(EsslCalls, JumpTakesAThreeLaneCodeOperand)
{
    const std::string jump = "#version 310 es\n#extension GL_QOR_jump : enable\nprecision highp float;\n";
    const std::string local = "layout(local_size_x = 1) in;\n";
    // The scalar and the ivec2 operand are both refused, since neither widens to three lanes.
    // Assigning the result fails as a void conversion, after the call itself has been resolved. In
    // a vertex shader the extension still makes the name known, so the error speaks of a missing
    // overload and not of a missing function.
    expect_cases({
        {fragment, jump + "uniform highp ivec3 c;\nvoid main() { jumpQOR(c, 0); }\n", ""},
        {compute, jump + local + "void main() { jumpQOR(ivec3(1, 2, 3), 4); }\n", ""},
        {fragment, jump + "void main() { jumpQOR(1, 2); }\n", "No matching overload for function 'jumpQOR' found\n"},
        {fragment, jump + "void main() { jumpQOR(ivec2(1), 2); }\n",
         "No matching overload for function 'jumpQOR' found\n"},
        {fragment, jump + "void main() { int r = jumpQOR(ivec3(1), 2); }\n",
         "Type mismatch, cannot convert from 'void' to 'int'\n"},
        {vertex, jump + "void main() { jumpQOR(ivec3(1), 2); }\n",
         "No matching overload for function 'jumpQOR' found\n"},
    });
}

TEST(EsslCalls, ExtensionUseWarnsOncePerCall)
{
    FrontendSession s;
    ASSERT_TRUE(s.run("#extension GL_OES_texture_3D : warn\n" + es100 +
                          "uniform lowp sampler3D s;\nvoid main() { gl_FragColor = texture3D(s, vec3(0.0)); }\n",
                      fragment))
        << s.log_text();
    const std::string log = s.log_text();
    const std::string warning = "Extension 'GL_OES_texture_3D' used, function call to 'texture3D'\n";
    const size_t at = log.find(warning);
    // This has to be an assertion: if nothing were found, at + 1 would wrap around to 0 and the
    // second search would start at the beginning of the log.
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << log;
}

TEST(EsslCalls, RelationalBuiltinsBecomeTypedComparisons)
{
    FrontendSession s;
    // All operands start from uniforms, so nothing can be folded and the comparisons stay in the
    // tree as operators. The operand type picks the operator: uvec2 gives the unsigned less, bvec2
    // goes through the integer equality and vec2 gives the float comparison.
    ASSERT_TRUE(s.run(es300 + "uniform uvec2 a;\nuniform uvec2 b;\nuniform vec2 c;\n"
                              "void main() { bvec2 r = lessThan(a, b); bvec2 q = not(r); bvec2 e = equal(r, q);\n"
                              "bvec2 f = greaterThanEqual(c, c); }\n",
                      vertex))
        << s.log_text();
    const essl_node *unit = s.result->unit;
    const essl_node *less = find(unit, [](const essl_node *n) {
        return essl_node_kind(n) == ESSL_NODE_BINARY && n->op.number == ESSL_OP_UINT_LESS;
    });
    ASSERT_NE(less, nullptr);
    ASSERT_NE(less->type, nullptr);
    // The result takes its width from the operands but not their type: comparing two uvec2 yields
    // a bool vector of size 2.
    EXPECT_EQ(less->type->kind, ESSL_TYPE_BOOL);
    EXPECT_EQ(less->type->vector_size, 2u);
    EXPECT_NE(find(unit,
                   [](const essl_node *n) {
                       return essl_node_kind(n) == ESSL_NODE_UNARY && n->op.number == ESSL_OP_LOGICAL_NOT;
                   }),
              nullptr);
    EXPECT_NE(find(unit,
                   [](const essl_node *n) {
                       return essl_node_kind(n) == ESSL_NODE_BINARY && n->op.number == ESSL_OP_INT_EQUAL;
                   }),
              nullptr);
    EXPECT_NE(find(unit,
                   [](const essl_node *n) {
                       return essl_node_kind(n) == ESSL_NODE_BINARY && n->op.number == ESSL_OP_FLOAT_GREATER_EQUAL;
                   }),
              nullptr);
}

TEST(EsslCalls, ConstantLessThanFolds)
{
    FrontendSession s;
    // Both operands are constant, so unlike in the test above no comparison node remains. Each
    // lane compares 1.0 with 2.0 and gives true, stored as 1.
    ASSERT_TRUE(s.run(es300 + "void main() { bvec2 r = lessThan(vec2(1.0), vec2(2.0)); }\n", vertex)) << s.log_text();
    // r is the only variable in the shader, so the first declaration found is the right one, and
    // its initializer is child 0.
    const essl_node *decl =
        find(s.result->unit, [](const essl_node *n) { return essl_node_kind(n) == ESSL_NODE_VARIABLE_DECL; });
    ASSERT_NE(decl, nullptr);
    ASSERT_GE(decl->child_count, 1u);
    const essl_node *value = decl->children[0];
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(essl_node_kind(value), ESSL_NODE_CONSTANT);
    ASSERT_EQ(value->datum.constant.count, 2u);
    EXPECT_EQ(value->datum.constant.values[0], 1u);
    EXPECT_EQ(value->datum.constant.values[1], 1u);
}

TEST(EsslCalls, BuiltinCallsArePaddedWithZero)
{
    FrontendSession s;
    // The texture call is written with two arguments although the form it resolves to has three,
    // while sin is written with all it needs. One shader thus covers a padded and an unpadded
    // call.
    ASSERT_TRUE(s.run(es300 + "uniform sampler2D t;\nuniform vec2 p;\nout vec4 o;\n"
                              "void main() { o = texture(t, p) + sin(vec4(p, p)); }\n",
                      fragment))
        << s.log_text();
    const essl_node *call = find(s.result->unit, [](const essl_node *n) { return essl_node_is_kind_48(n); });
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->op.number, 138u);
    ASSERT_EQ(call->child_count, 3u);
    // The added argument must be a complete typed constant, not an empty slot, so both its value
    // and its float type are checked. The value is compared in the encoded form that
    // essl_scalar_from_float produces.
    const essl_node *zero = call->children[2];
    ASSERT_EQ(essl_node_kind(zero), ESSL_NODE_CONSTANT);
    EXPECT_EQ(zero->datum.constant.values[0], essl_scalar_from_float(0.0));
    ASSERT_NE(zero->type, nullptr);
    EXPECT_EQ(zero->type->kind, ESSL_TYPE_FLOAT);
    const essl_node *sine = find(s.result->unit, [](const essl_node *n) {
        return essl_node_kind(n) == ESSL_NODE_BUILTIN_CALL && n->op.number == 77;
    });
    ASSERT_NE(sine, nullptr);
    // Padding stops at the number of parameters the built-in has, so a call with a single
    // parameter keeps one child.
    EXPECT_EQ(sine->child_count, 1u);
    ASSERT_NE(sine->type, nullptr);
    EXPECT_EQ(sine->type->vector_size, 4u);
}

TEST(EsslCalls, TessellationBarrierIsCheckedByTheParser)
{
    const std::string tcs = "#version 320 es\nlayout(vertices = 3) out;\n";
    // Stage 5 is tessellation control, which has no named constant in this file. The condition on
    // gl_InvocationID alone makes the second barrier an error; nothing else differs between the
    // two shaders.
    expect_cases({
        {5, tcs + "void main() { barrier(); }\n", ""},
        {5, tcs + "void main() { if (gl_InvocationID == 0) { barrier(); } }\n", "barrier() call within control flow\n"},
    });
}

} // namespace

namespace {

// An unnamed namespace opened again in the same source file is the same namespace, so
// expect_cases, the stage constants and the version prefixes remain visible here.
TEST(EsslFunctionDeclarations, RedeclarationsAndOverloads)
{
    // The return type is not part of a signature, so int f(float) clashes with float f(float),
    // while f(int) next to f(float) is a true overload. A changed parameter qualifier has one
    // message for a later definition and another for a later prototype. Version 3.00 refuses even
    // a new sin(int) overload, which version 1.00 accepts. A prototype without a body is reported
    // once main calls it.
    expect_cases({
        {vertex, es300 + "float f(float x);\nint f(float x);\nvoid main() {}\n",
         "Function 'f' redeclared with different return type\n"},
        {vertex, es300 + "float f(float x);\nfloat f(float x) { return x; }\nint f(float x);\nvoid main() {}\n",
         "Function 'f' redeclared with different return type\n"},
        {vertex, es300 + "void f(in float x);\nvoid f(out float x) { x = 1.0; }\nvoid main() {}\n",
         "Parameter qualifiers of function definition do not match parameter qualifiers of function declaration "
         "for function 'f'.\n"},
        {vertex, es300 + "void f(in float x);\nvoid f(out float x);\nvoid main() {}\n",
         "Function 'f' redeclared with different parameter qualifier(s)\n"},
        {vertex, es300 + "void f(float x) {}\nvoid f(float x) {}\nvoid main() {}\n", "Function 'f' redefined\n"},
        {vertex, es300 + "void f(float x) {}\nvoid f(int x) {}\nvoid main() { f(1); f(1.0); }\n", ""},
        {vertex, es100 + "void g();\nvoid g();\nvoid main() {}\n", "Function 'g' redeclared\n"},
        {vertex, es300 + "float sin(int x) { return 1.0; }\nvoid main() {}\n",
         "Overloading built-in function 'sin' not allowed\n"},
        {vertex, es300 + "float sin(float x) { return x; }\nvoid main() {}\n", "Function 'sin' redefined\n"},
        {vertex, es100 + "float sin(int x) { return 1.0; }\nvoid main() { float y = sin(1); }\n", ""},
        {vertex, es300 + "void g();\nvoid main() { g(); }\n", "Function 'g' not defined\n"},
    });
}

TEST(EsslFunctionDeclarations, ReturnTypesAndParameters)
{
    // Version 1.00 does not let a function return an array, and the rule looks inside structs, so
    // S with its float a[2] is refused; the same source is legal in 3.00. Opaque types cannot be
    // written back, so samplers, images and atomic counters are refused as out or inout, each with
    // its own message.
    expect_cases({
        {vertex, es100 + "struct S { float a[2]; };\nS f() { S s; return s; }\nvoid main() {}\n",
         "Function returns an array.\n"},
        {vertex, es300 + "struct S { float a[2]; };\nS f() { S s; return s; }\nvoid main() {}\n", ""},
        {fragment, es300 + "out vec4 o;\nvoid f(out sampler2D s) {}\nvoid main() {}\n",
         "Samplers cannot have out or inout parameter qualifier.\n"},
        {compute, es310 + "void f(inout highp image2D i) {}\nvoid main() {}\n",
         "Images cannot have out or inout parameter qualifier.\n"},
        {compute, es310 + "void f(out atomic_uint a) {}\nvoid main() {}\n",
         "Type atomic_uint cannot have out or inout parameter qualifier.\n"},
    });
}

TEST(EsslFunctionDeclarations, ExtensionTypesWarn)
{
    FrontendSession s;
    // The extension is set to warn, so the shader must compile and leave its traces in the log
    // only. The precision statement is needed as well as being tested, since sampler3D has no
    // default precision of its own.
    ASSERT_TRUE(s.run("#extension GL_OES_texture_3D : warn\n" + es100 +
                          "precision lowp sampler3D;\nvoid f(sampler3D t) {}\nvoid g(sampler3D) {}\nvoid main() {}\n",
                      fragment))
        << s.log_text();
    const std::string log = s.log_text();
    EXPECT_NE(log.find("Extension 'GL_OES_texture_3D' used, default precision set\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Extension 'GL_OES_texture_3D' used, parameter 't' has type 'sampler3D'"), std::string::npos)
        << log;
    // A parameter without a name takes a different wording, because there is nothing to quote.
    // That is why g exists beside f.
    EXPECT_NE(log.find("Extension 'GL_OES_texture_3D' used, unnamed parameter has type 'sampler3D'"), std::string::npos)
        << log;
}

} // namespace
