// The syntax-tree lowering before IR generation: the shapes of the rewritten
// trees, the memo, the return rewrite, and the whole corpus.

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/essl/lower/vexa_essl_lower.h"
#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/essl/types/vexa_essl_symbol.h"
#include "tests/compiler/essl/essl_parse_one.h"
#include "tests/compiler/interface/ccomp_test_pool.h"

namespace {

using essl_test::FrontendSession;

// The stage number of a fragment shader, the same that the .frag suffix gets in the corpus test.
const uint32_t fragment = 2;

// The symbol carries a length beside its name, so the copy goes by that length and not by a
// terminator.
std::string name_of(const essl_symbol *symbol)
{
    return std::string(symbol->name, static_cast<size_t>(symbol->name_length));
}

// Spells a type for the shape strings. Precision is left out, so a test that cares about it has to
// look at the node itself. A kind that is not a matrix, array, float or bool gets the int names.
std::string type_name(const essl_type *type)
{
    if (type == nullptr)
        return "?";
    // The count of a matrix is its columns and the element is the column vector. Two columns of
    // two rows print as mat2, three columns of two rows as mat3x2.
    if (type->kind == ESSL_TYPE_MATRIX)
        return "mat" + std::to_string(type->size.count) +
               (type->element->vector_size != type->size.count ? "x" + std::to_string(type->element->vector_size) : "");
    if (type->kind == ESSL_TYPE_ARRAY)
        return type_name(type->element) + "[" + std::to_string(type->size.count) + "]";
    const char *prefix = type->kind == ESSL_TYPE_FLOAT ? "" : type->kind == ESSL_TYPE_BOOL ? "b" : "i";
    if (type->vector_size == 1)
        return type->kind == ESSL_TYPE_FLOAT ? "float" : type->kind == ESSL_TYPE_BOOL ? "bool" : "int";
    return std::string(prefix) + "vec" + std::to_string(type->vector_size);
}

std::string show(const essl_node *n);

// Joins the children in order. A node without children gives an empty string, which is how an
// empty block comes to print as {}.
std::string show_list(const essl_node *n, const char *separator)
{
    std::string out;
    for (uint32_t i = 0; i < n->child_count; i++)
        out += (i != 0 ? separator : "") + show(n->children[i]);
    return out;
}

// Keyed by the operator numbers in the tree. Equality has one number for ints and another for
// floats, so the shapes tell ==i from ==f. An operator that is not listed prints as # and its
// number.
const std::map<uint32_t, std::string> binary_names = {{12, "+"},   {13, "-"},   {14, "*"},  {15, "/"},   {16, "%"},
                                                      {23, "==i"}, {24, "!=i"}, {25, "<"},  {35, "==f"}, {36, "!=f"},
                                                      {50, ","},   {51, "&&"},  {52, "||"}, {58, "<<"}};
// The same for built-in calls; one that is not listed prints as b# and its number.
const std::map<uint32_t, std::string> call_names = {
    {92, "abs"},          {98, "min"},      {101, "mix"},   {107, "dot"},  {121, "any"}, {122, "all"},
    {178, "determinant"}, {179, "inverse"}, {180, "trunc"}, {181, "dFdx"}, {182, "dFdy"}};

// Writes a tree as one line, so that a test can compare a whole shape at once. Arithmetic,
// comparisons and logic get their own parentheses, which shows the grouping without any precedence
// rules. A shared node is written out at every place it hangs, so sharing does not show here and
// has to be tested by pointer. The recursion uses the machine stack, which is why the very deep
// tree further down is never passed to it.
std::string show(const essl_node *n)
{
    // An absent child still takes its place in the text, so the children after it do not seem to
    // move up.
    if (n == nullptr)
        return "_";
    switch (essl_node_kind(n)) {
    case ESSL_NODE_VARIABLE_REF:
        return name_of(n->datum.symbol);
    case ESSL_NODE_CONSTANT: {
        std::string out;
        for (uint64_t i = 0; i < n->datum.constant.count; i++) {
            const uint64_t cell = n->datum.constant.values[i];
            char text[32];
            // A matrix or array is not itself of float kind, so the innermost kind is asked too. A
            // float cell holds the bits of a double, hence the copy instead of a conversion. The
            // %g format drops trailing zeros, so 2.0 in a shader reads 2 in a shape.
            if (n->type->kind == ESSL_TYPE_FLOAT || essl_type_get_innermost_kind(n->type) == ESSL_TYPE_FLOAT) {
                double value;
                memcpy(&value, &cell, sizeof(value));
                snprintf(text, sizeof(text), "%g", value);
            } else {
                // Other cells print as signed numbers: one with all bits set reads -1.
                snprintf(text, sizeof(text), "%lld", static_cast<long long>(cell));
            }
            out += (i != 0 ? "," : "") + std::string(text);
        }
        // A single value stands bare and several go in braces, so a vec2 constant of 0 and 1
        // prints as {0,1}.
        return n->datum.constant.count == 1 ? out : "{" + out + "}";
    }
    case ESSL_NODE_UNARY:
        if (n->op.number == ESSL_OP_SWIZZLE) {
            std::string lanes;
            // Negative entries are unused lanes. A map of 0, 0, -1, -1 prints as xx, the form of a
            // scalar widened to two lanes.
            for (int8_t c : n->datum.component_map)
                if (c >= 0)
                    lanes += "xyzw"[c];
            return show(n->children[0]) + "." + lanes;
        }
        if (n->op.number == ESSL_OP_MEMBER_SELECT)
            return show(n->children[0]) + "." +
                   std::string(n->datum.member->name.ptr, static_cast<size_t>(n->datum.member->name.len));
        // Just two unary operators have a spelling here. Others print as u# without their number,
        // so two of them look alike in a shape.
        return "(" +
               std::string(n->op.number == ESSL_OP_PRE_INCREMENT ? "++"
                           : n->op.number == 10                  ? "neg "
                                                                 : "u# ") +
               show(n->children[0]) + ")";
    case ESSL_NODE_BINARY: {
        if (n->op.number == ESSL_OP_INDEX)
            return show(n->children[0]) + "[" + show(n->children[1]) + "]";
        // An index into a vector by this operator is marked with bars. In the shape of v[k] %= 3
        // the target prints as v[k] and the reads as v[|k|], because the two use different
        // operators.
        if (n->op.number == ESSL_OP_VECTOR_INDEX)
            return show(n->children[0]) + "[|" + show(n->children[1]) + "|]";
        const auto name = binary_names.find(n->op.number);
        return "(" + show(n->children[0]) + " " +
               (name != binary_names.end() ? name->second : "#" + std::to_string(n->op.number)) + " " +
               show(n->children[1]) + ")";
    }
    case ESSL_NODE_ASSIGN:
        // A compound assignment prints as op=, so one that survived the lowering cannot pass for a
        // plain one.
        return show(n->children[0]) + (n->op.number == ESSL_OP_ASSIGN ? " = " : " op= ") + show(n->children[1]);
    case ESSL_NODE_BUILTIN_CALL: {
        const auto name = call_names.find(n->op.number);
        return (name != call_names.end() ? name->second : "b#" + std::to_string(n->op.number)) + "(" +
               show_list(n, ", ") + ")";
    }
    case ESSL_NODE_CONSTRUCTOR:
        return type_name(n->type) + "(" + show_list(n, ", ") + ")";
    case ESSL_NODE_TYPE_CONVERT:
        return "conv<" + type_name(n->type) + ">(" + show(n->children[0]) + ")";
    case ESSL_NODE_FOR:
        return "for(" + show(n->children[0]) + "; " + show(n->children[1]) + "; " + show(n->children[2]) + ")" +
               show(n->children[3]);
    case ESSL_NODE_COMPOUND:
        return "{" + show_list(n, "; ") + "}";
    case ESSL_NODE_RETURN:
        // A return may have no child slot or an empty one; both print the same.
        return n->child_count != 0 && n->children[0] != nullptr ? "return " + show(n->children[0]) : "return";
    case ESSL_NODE_VARIABLE_DECL:
        // A declaration uses := to be told apart from an assignment to the same variable.
        return name_of(n->op.symbol) + " := " + show(n->children[0]);
    default:
        // Any other kind still shows its number and children, so a failed comparison stays
        // readable.
        return "k" + std::to_string(essl_node_kind(n)) + "(" + show_list(n, ", ") + ")";
    }
}

// Every node below root once, shared ones included.
std::vector<essl_node *> distinct_nodes(essl_node *root)
{
    std::vector<essl_node *> out;
    std::set<essl_node *> seen;
    // The pending nodes wait in a vector, so a tree of any depth costs heap memory and not machine
    // stack. The set of seen nodes keeps the walk linear when subtrees are shared.
    std::vector<essl_node *> work{root};
    while (!work.empty()) {
        essl_node *n = work.back();
        work.pop_back();
        if (n == nullptr || !seen.insert(n).second)
            continue;
        out.push_back(n);
        // Children go on the stack last to first, so they come off first to last and the result is
        // in source order. The test of the returns relies on that order.
        for (uint32_t i = n->child_count; i > 0; i--)
            work.push_back(n->children[i - 1]);
    }
    return out;
}

essl_symbol *function_named(FrontendSession &s, const char *name)
{
    // Compares the name alone, so with overloads the first one in the list wins. The result is
    // NULL when no function has the name.
    for (uint32_t i = 0; i < s.result->functions.count; i++) {
        essl_symbol *f = static_cast<essl_symbol *>(s.result->functions.items[i]);
        if (name_of(f) == name)
            return f;
    }
    return nullptr;
}

// One shader with its lowered main. The body lives on the session's pool, so it is valid just
// until the session runs again or is destroyed, and it stays NULL when a step fails.
struct Lowered {
    FrontendSession session;
    essl_lower_context context;
    essl_node *body = nullptr;

    // The main function of a fragment shader, lowered.
    bool run(const std::string &declarations, const std::string &main_body)
    {
        // A case gives just its declarations and statements; the version, the default precisions,
        // an output and main are put around them. Both precisions are highp, which is also what
        // the lowering context gets below.
        const std::string text = "#version 310 es\nprecision highp float;\nprecision highp int;\n" + declarations +
                                 "\nout vec4 o;\nvoid main() {\n" + main_body + "\n}\n";
        // The type-checked tree, which the front end would lower itself.
        session.entry_point = 0;
        if (!session.run(text, fragment)) {
            ADD_FAILURE() << session.log_text();
            return false;
        }
        // The lowering makes its nodes and types on the same pool and store as the tree it reads,
        // so all of them live equally long.
        if (!essl_lower_context_init(&context, session.frontend->pool, session.frontend->types, ESSL_PRECISION_HIGH))
            return false;
        essl_symbol *main = function_named(session, "main");
        if (main == nullptr || main->definition == nullptr)
            return false;
        // The returned root has to be used and not the definition, because the lowering may
        // replace a node instead of changing it.
        body = essl_lower_tree(&context, main->definition);
        return body != nullptr;
    }
    // The statements of main, shown.
    std::vector<std::string> statements() const
    {
        std::vector<std::string> out;
        // Without a body the list is empty, and last() then gives an empty string that matches no
        // shape.
        for (uint32_t i = 0; body != nullptr && i < body->child_count; i++)
            out.push_back(show(body->children[i]));
        return out;
    }
    std::string last() const
    {
        // Only the closing statement is compared. In "vec2 w" style cases with two statements, the
        // first one just makes the variable that the second one works on.
        const std::vector<std::string> all = statements();
        return all.empty() ? "" : all.back();
    }
};

// The shape is the expected text of the last statement, in the notation of show().
struct ShapeCase {
    const char *declarations;
    const char *body;
    const char *shape;
};

TEST(EsslLower, RewrittenShapes)
{
    // In m * v each column is scaled by one component of v, widened to the height of the column,
    // and the results are added; in v * m each result component is the dot product of v with one
    // column. An array comparison runs a loop that stops at the first pair that differs and then
    // looks at the counter: with three elements it reaches 3 only if all pairs matched, so ==
    // tests the counter against 3 and != on two elements tests it against 2.
    const ShapeCase cases[] = {
        // Matrix products become column arithmetic.
        {"uniform mat2 m; uniform vec2 v;", "vec2 r = m * v;", "r := ((m[0] * v.x.xx) + (m[1] * v.y.xx))"},
        {"uniform mat2 m; uniform vec2 v;", "vec2 r = v * m;", "r := vec2(dot(m[0], v), dot(m[1], v))"},
        {"uniform mat2 m; uniform mat2 n;", "mat2 r = m * n;",
         "r := mat2(((m[0] * n[0].x.xx) + (m[1] * n[0].y.xx)), ((m[0] * n[1].x.xx) + (m[1] * n[1].y.xx)))"},
        {"uniform mat2 m; uniform float s;", "mat2 r = m * s;", "r := mat2((m[0] * s.xx), (m[1] * s.xx))"},
        {"uniform mat2 m; uniform mat2 n;", "mat2 r = m - n;", "r := mat2((m[0] - n[0]), (m[1] - n[1]))"},
        {"uniform mat2 m; uniform mat2 n;", "mat2 r = matrixCompMult(m, n);",
         "r := mat2((m[0] * n[0]), (m[1] * n[1]))"},
        {"uniform mat2 m;", "mat2 r = -m;", "r := mat2((neg m[0]), (neg m[1]))"},
        // Remainders, vector comparisons.
        {"uniform int a; uniform int b;", "int r = a % b;", "r := (a - (b * (a / b)))"},
        {"uniform ivec3 a; uniform ivec3 b;", "bool r = a == b;", "r := conv<bool>(all((a ==i b)))"},
        {"uniform ivec3 a; uniform ivec3 b;", "bool r = a != b;", "r := conv<bool>(any((a !=i b)))"},
        {"uniform vec2 a; uniform vec2 b;", "bool r = a != b;", "r := conv<bool>(any((a !=f b)))"},
        {"uniform mat2 m; uniform mat2 n;", "bool r = m == n;",
         "r := conv<bool>((all((m[0] ==f n[0])) && all((m[1] ==f n[1]))))"},
        {"struct S { float f; ivec2 i; }; uniform S a; uniform S b;", "bool r = a != b;",
         "r := ((a.f !=f b.f) || any((a.i !=i b.i)))"},
        // The bound test comes first, so no element past the end is read.
        {"uniform float a[3]; uniform float b[3];", "bool r = a == b;",
         "r := conv<bool>(((for(Loop-comparer = 0; ((Loop-comparer < 3) && (a[Loop-comparer] ==f b[Loop-comparer])); "
         "(++Loop-comparer)){} , Loop-comparer) ==i 3))"},
        {"uniform vec2 a[2]; uniform vec2 b[2];", "bool r = a != b;",
         "r := conv<bool>(((for(Loop-comparer = 0; ((Loop-comparer < 2) && all((a[Loop-comparer] ==f "
         "b[Loop-comparer]))); "
         "(++Loop-comparer)){} , Loop-comparer) !=i 2))"},
        // Scalars widened where the operator takes them; mix keeps its weight.
        {"uniform vec3 a;", "vec3 r = min(a, 0.5);", "r := min(a, 0.5.xxx)"},
        {"uniform vec3 a; uniform vec3 b;", "vec3 r = mix(a, b, 0.5);", "r := mix(a, b, 0.5)"},
        {"uniform vec3 a; uniform float s;", "vec3 r = s - a;", "r := (s.xxx - a)"},
        // Built-ins expanded.
        {"uniform vec2 a;", "vec2 r = fwidth(a);", "r := (abs(dFdx(a)) + abs(dFdy(a)))"},
        {"uniform vec2 c; uniform vec3 w;", "mat3x2 r = outerProduct(c, w);",
         "r := mat3x2((c * w.xx), (c * w.yy), (c * w.zz))"},
        {"uniform mat2x3 m;", "mat3x2 r = transpose(m);",
         "r := mat3x2(vec2(m[0].x, m[1].x), vec2(m[0].y, m[1].y), vec2(m[0].z, m[1].z))"},
        {"uniform mat3 m;", "float r = determinant(m);", "r := determinant(m[0], m[1], m[2])"},
        {"uniform mat2 m;", "mat2 r = inverse(m);", "r := inverse(m[0], m[1])"},
        {"uniform vec2 a;", "vec2 i; vec2 r = modf(a, i);", "r := (i = trunc(a) , (a - trunc(a)))"},
        // Compound assignments become plain ones on a copy of the target.
        {"uniform float y;", "float x = y; x += y * 2.0;", "x = (x + (y * 2))"},
        {"uniform vec2 w;", "vec4 v = vec4(w, w); v.xy += w;", "v.xy = (v.xy + w)"},
        {"uniform int k;", "ivec2 v = ivec2(k); v[k] %= 3;", "v[k] = (v[|k|] - (3 * (v[|k|] / 3)))"},
        {"uniform mat2 m;", "mat2 x = m; x[1] *= 2.0;", "x[1] = (x[1] * 2.xx)"},
        {"uniform mat2 m;", "mat2 x = m; x += m;", "x = mat2((x[0] + m[0]), (x[1] + m[1]))"},
    };
    for (const ShapeCase &c : cases) {
        // Every case gets a session and a context of its own, so nothing remembered from one tree
        // can reach the next.
        Lowered l;
        ASSERT_TRUE(l.run(c.declarations, c.body)) << c.body;
        EXPECT_EQ(l.last(), c.shape) << c.declarations << " " << c.body;
    }
}

// Lowers a hand-made constant that fills an array of two mat2 with the values 0 to 7. Each matrix
// takes four of them, column by column: 0 to 3 go to the first and 4 to 7 to the second. The small
// shader is run just to get a pool and a type store.
TEST(EsslLower, MatrixAndArrayConstantsBecomeConstructors)
{
    FrontendSession s;
    ASSERT_TRUE(
        s.run("#version 300 es\nprecision highp float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n", fragment));
    essl_lower_context context;
    // Medium differs from the highp types made below, so the precision check at the end cannot
    // pass by picking up the precision of one of them.
    ASSERT_TRUE(essl_lower_context_init(&context, s.frontend->pool, s.frontend->types, ESSL_PRECISION_MEDIUM));
    essl_type *vec2 = essl_type_get_basic_high(s.frontend->types, ESSL_TYPE_FLOAT, 2);
    essl_type *mat2 = essl_type_new_matrix(s.frontend->pool, vec2, 2);
    essl_type *array = essl_type_new_array(s.frontend->pool, mat2, 2);
    // Two elements of two columns with two rows each make 8 cells.
    essl_node *constant = essl_node_new_constant(s.frontend->pool, 8);
    ASSERT_NE(constant, nullptr);
    constant->type = array;
    for (uint32_t i = 0; i < 8; i++)
        constant->datum.constant.values[i] = essl_scalar_from_float(i);
    essl_node *lowered = essl_lower_tree(&context, constant);
    EXPECT_EQ(show(lowered), "mat2[2](mat2({0,1}, {2,3}), mat2({4,5}, {6,7}))");
    // The int constants the lowering makes carry the default precision.
    essl_node *one = essl_lower_int_constant(&context, -1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->type->precision, ESSL_PRECISION_MEDIUM);
    // The cells are unsigned, so the value is cast back before it is compared with -1.
    EXPECT_EQ(static_cast<int64_t>(one->datum.constant.values[0]), -1);
}

// Builds a precision conversion of a whole mat2 by hand. The lowering has to split it into one
// conversion per column under a constructor, since lowering_leftover refuses a conversion that
// still has a matrix type.
TEST(EsslLower, ConversionsOfMatricesGoColumnByColumn)
{
    FrontendSession s;
    ASSERT_TRUE(s.run("#version 300 es\nprecision highp float;\nuniform mat2 m;\nout vec4 o;\n"
                      "void main() { o = vec4(m[0], m[1]); }\n",
                      fragment));
    essl_lower_context context;
    ASSERT_TRUE(essl_lower_context_init(&context, s.frontend->pool, s.frontend->types, ESSL_PRECISION_HIGH));
    essl_type_store *types = s.frontend->types;
    // The two matrix types differ in precision alone, so the conversion has nothing else to do.
    essl_type *high = essl_type_new_matrix(s.frontend->pool, essl_type_get_basic_high(types, ESSL_TYPE_FLOAT, 2), 2);
    essl_type *medium = essl_type_new_matrix(s.frontend->pool,
                                             essl_type_get_basic(types, ESSL_TYPE_FLOAT, 2, ESSL_PRECISION_MEDIUM), 2);
    essl_symbol *m = essl_symbol_new_variable(s.frontend->pool, "m", 1, high, ESSL_SYMBOL_VARIABLE, 1);
    essl_node *ref = essl_node_new_variable_ref(s.frontend->pool, m);
    ASSERT_NE(ref, nullptr);
    ref->type = high;
    essl_node *convert = essl_node_new_type_convert(s.frontend->pool, ESSL_OP_PRECISION_CONVERT, ref, high);
    ASSERT_NE(convert, nullptr);
    // The type of the node is what it converts to. The operand keeps the highp type, so the two
    // ends now differ.
    convert->type = medium;
    essl_node *lowered = essl_lower_tree(&context, convert);
    ASSERT_NE(lowered, nullptr);
    EXPECT_EQ(show(lowered), "mat2(conv<vec2>(m[0]), conv<vec2>(m[1]))");
    // The shape has no precision in it, so the new precision of a column is checked on the node.
    EXPECT_EQ(lowered->children[0]->type->precision, ESSL_PRECISION_MEDIUM);
}

// The language wants equal types on both sides of ==, so these comparisons are put together by
// hand. The vec2 side must be converted to vec3 before the comparison, whichever side it stands
// on: it is the left one in the first case and the right one in the second.
TEST(EsslLower, MixedSizesCompareAtTheLargerSize)
{
    FrontendSession s;
    ASSERT_TRUE(
        s.run("#version 300 es\nprecision highp float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n", fragment));
    cmpbep_pool *pool = s.frontend->pool;
    essl_type_store *types = s.frontend->types;
    essl_type *vec2 = essl_type_get_basic_high(types, ESSL_TYPE_FLOAT, 2);
    essl_type *vec3 = essl_type_get_basic_high(types, ESSL_TYPE_FLOAT, 3);
    // Every call makes a new symbol, even for a name used before, so two references made here
    // never share a node.
    auto ref = [&](const char *name, essl_type *type) {
        essl_node *n = essl_node_new_variable_ref(
            pool, essl_symbol_new_variable(pool, name, static_cast<int32_t>(strlen(name)), type, 1, 1));
        n->type = type;
        return n;
    };
    struct Case {
        essl_type *left;
        essl_type *right;
        uint32_t op;
        const char *shape;
    };
    // The array case keeps the counting loop and converts inside it, one element at a time. The
    // matrix case has no loop: it tests each column and joins the results with ||, as one
    // differing column is enough for !=.
    const Case cases[] = {
        {essl_type_new_array(pool, vec2, 2), essl_type_new_array(pool, vec3, 2), ESSL_OP_ALL_EQUAL_ARRAY,
         "((for(Loop-comparer = 0; ((Loop-comparer < 2) && all((conv<vec3>(a[Loop-comparer]) ==f "
         "b[Loop-comparer]))); (++Loop-comparer)){} , Loop-comparer) ==i 2)"},
        {essl_type_new_matrix(pool, vec3, 2), essl_type_new_matrix(pool, vec2, 2), ESSL_OP_ALL_NOT_EQUAL_MATRIX,
         "(any((a[0] !=f conv<vec3>(b[0]))) || any((a[1] !=f conv<vec3>(b[1]))))"},
    };
    for (const Case &c : cases) {
        essl_lower_context context;
        ASSERT_TRUE(essl_lower_context_init(&context, pool, types, ESSL_PRECISION_HIGH));
        essl_node *compare = essl_node_new_binary(pool, c.op, ref("a", c.left), ref("b", c.right));
        compare->type = essl_type_get_basic_high(types, ESSL_TYPE_BOOL, 1);
        EXPECT_EQ(show(essl_lower_tree(&context, compare)), c.shape);
    }
}

// The product hangs below both the sum and the difference. Both must end up with the same lowered
// node: if every parent got a copy, a chain of rules that use an operand twice would double the
// tree at each level.
TEST(EsslLower, SharedNodeIsLoweredOnce)
{
    FrontendSession s;
    ASSERT_TRUE(
        s.run("#version 300 es\nprecision highp float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n", fragment));
    cmpbep_pool *pool = s.frontend->pool;
    essl_type_store *types = s.frontend->types;
    essl_lower_context context;
    ASSERT_TRUE(essl_lower_context_init(&context, pool, types, ESSL_PRECISION_HIGH));
    essl_type *vec2 = essl_type_get_basic_high(types, ESSL_TYPE_FLOAT, 2);
    essl_type *mat2 = essl_type_new_matrix(pool, vec2, 2);
    auto ref = [&](const char *name, essl_type *type) {
        essl_node *n = essl_node_new_variable_ref(
            pool, essl_symbol_new_variable(pool, name, static_cast<int32_t>(strlen(name)), type, 1, 1));
        n->type = type;
        return n;
    };
    essl_node *product = essl_node_new_binary(pool, ESSL_OP_MULTIPLY, ref("m", mat2), ref("v", vec2));
    product->type = vec2;
    essl_node *sum = essl_node_new_binary(pool, ESSL_OP_ADD, product, ref("w", vec2));
    essl_node *difference = essl_node_new_binary(pool, ESSL_OP_SUBTRACT, product, ref("w", vec2));
    sum->type = difference->type = vec2;
    // The comma joins both parents under one root, so a single call of the lowering meets the
    // product twice.
    essl_node *both = essl_node_new_binary(pool, ESSL_OP_COMMA, sum, difference);
    both->type = vec2;
    // The comma, the sum and the difference need no rewriting and keep their identity, with their
    // child slots changed in place. That is why sum and difference can be read below without
    // looking them up again.
    ASSERT_EQ(essl_lower_tree(&context, both), both);
    essl_node *lowered = sum->children[0];
    EXPECT_NE(lowered, product);
    EXPECT_EQ(difference->children[0], lowered);
    EXPECT_EQ(show(lowered), "((m[0] * v.x.xx) + (m[1] * v.y.xx))");
    // Asking again for the input node or for its result gives the result.
    EXPECT_EQ(essl_lower_tree(&context, product), lowered);
    EXPECT_EQ(essl_lower_tree(&context, lowered), lowered);
}

// Tests the rewrite that turns a returned value into an assignment followed by a bare return. The
// function f has one value return inside an if and one inside an endless loop, and g has a return
// without a value.
TEST(EsslLower, ValueReturnsBecomeAssignments)
{
    FrontendSession s;
    ASSERT_TRUE(s.run("#version 300 es\nprecision highp float;\nuniform float u;\nout vec4 o;\n"
                      "float f(float a) { if (a > 0.0) { return a * 2.0; } for (;;) { return 1.0; } }\n"
                      "void g() { return; }\nvoid main() { g(); o = vec4(f(u)); }\n",
                      fragment));
    essl_lower_context context;
    ASSERT_TRUE(essl_lower_context_init(&context, s.frontend->pool, s.frontend->types, ESSL_PRECISION_HIGH));
    essl_symbol *f = function_named(s, "f");
    essl_symbol *g = function_named(s, "g");
    ASSERT_TRUE(f != nullptr && g != nullptr);
    essl_type *type = essl_type_get_basic_high(s.frontend->types, ESSL_TYPE_FLOAT, 1);
    // The place that receives the values; the rewrite puts this reference on the left of each
    // assignment.
    essl_node *result = essl_node_new_variable_ref(s.frontend->pool,
                                                   essl_symbol_new_variable(s.frontend->pool, "result", 6, type, 1, 1));
    result->type = type;
    std::vector<essl_node *> returns;
    // The returns are collected before the rewrite, because afterwards the same nodes are blocks
    // and a search by kind would find the new bare returns instead.
    for (essl_node *n : distinct_nodes(f->definition))
        if (essl_node_kind(n) == ESSL_NODE_RETURN)
            returns.push_back(n);
    ASSERT_EQ(returns.size(), 2u);
    ASSERT_TRUE(essl_lower_returns(&context, f->definition, result));
    // The nodes keep their identity: their parents point at the blocks.
    EXPECT_EQ(show(returns[0]), "{result = (a * 2); return}");
    EXPECT_EQ(show(returns[1]), "{result = 1; return}");
    // The first child of the block is the new assignment, and it has to carry the type of the
    // result as every expression does.
    EXPECT_EQ(returns[0]->children[0]->type, type);
    // The tree is walked again to reach the returns that the rewrite made: none of them may still
    // have a value.
    for (essl_node *n : distinct_nodes(f->definition)) {
        if (essl_node_kind(n) == ESSL_NODE_RETURN) {
            EXPECT_EQ(n->child_count, 0u);
        }
    }
    // A plain return stays as it is; a return as the root is rewritten.
    const std::string before = show(g->definition);
    ASSERT_TRUE(essl_lower_returns(&context, g->definition, result));
    EXPECT_EQ(show(g->definition), before);
    // A root has no parent whose slot could be changed, so the node itself has to become the
    // block. Here the returned value and the destination are the same reference, hence the odd
    // "result = result".
    essl_node *root = essl_node_new_jump(s.frontend->pool, ESSL_NODE_RETURN, result);
    ASSERT_TRUE(essl_lower_returns(&context, root, result));
    EXPECT_EQ(show(root), "{result = result; return}");
}

// What IR generation never takes: these must be gone after the lowering,
// and every expression must carry a type.
std::string lowering_leftover(essl_node *root)
{
    // Gives the first leftover as text, or an empty string when there is none, so that comparing
    // with "" prints the reason on failure.
    for (essl_node *n : distinct_nodes(root)) {
        const uint32_t kind = essl_node_kind(n);
        const uint32_t op = n->op.number;
        // References to types are the one kind of expression that may go without a type.
        if ((kind & ESSL_NODE_CATEGORY_MASK) == ESSL_NODE_CATEGORY_EXPRESSION && n->type == nullptr &&
            kind != ESSL_NODE_TYPE_REF)
            return "untyped " + show(n);
        // This looks at the first child alone. The arithmetic test below adds the second one, so
        // that a scalar times a matrix is caught as well as a matrix times a scalar.
        const bool matrix_operand = n->child_count != 0 && n->children[0] != nullptr &&
                                    n->children[0]->type != nullptr && n->children[0]->type->kind == ESSL_TYPE_MATRIX;
        if (kind == ESSL_NODE_BINARY && (op == ESSL_OP_REMAINDER || (op >= 39 && op <= 48)))
            return "operator " + std::to_string(op);
        // The range relies on the four arithmetic operators having consecutive numbers, 12 to 15
        // in binary_names.
        if (kind == ESSL_NODE_BINARY && op >= ESSL_OP_ADD && op <= ESSL_OP_DIVIDE &&
            (matrix_operand || n->children[1]->type->kind == ESSL_TYPE_MATRIX))
            return "matrix arithmetic " + show(n);
        if (kind == ESSL_NODE_ASSIGN && op != ESSL_OP_ASSIGN)
            return "compound assignment " + show(n);
        if (kind == ESSL_NODE_BUILTIN_CALL && (op == 113 || op == 159 || op == 176 || op == 177 || op == 183))
            return "built-in " + std::to_string(op);
        // A whole matrix or array may now exist only as a constructor over its parts, so a
        // constant or a conversion of such a type is refused.
        if ((kind == ESSL_NODE_CONSTANT || kind == ESSL_NODE_TYPE_CONVERT) &&
            (n->type->kind == ESSL_TYPE_MATRIX || n->type->kind == ESSL_TYPE_ARRAY))
            return "whole matrix or array " + show(n);
        // When the result is a vector, both operands must have been widened: a vec3 minus a plain
        // float is refused here, while s.xxx - a passes.
        if (kind == ESSL_NODE_BINARY && op >= ESSL_OP_ADD && op <= ESSL_OP_DIVIDE &&
            n->type->kind != ESSL_TYPE_STRUCT && n->type->vector_size > 1 && n->type->kind != ESSL_TYPE_MATRIX &&
            n->type->kind != ESSL_TYPE_ARRAY &&
            (n->children[0]->type->vector_size == 1 || n->children[1]->type->vector_size == 1))
            return "scalar left in a vector operation " + show(n);
    }
    return "";
}

std::string read_file(const std::string &path)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // text.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(EsslLower, EveryAcceptedCorpusShaderLowersToATypedTree)
{
    static const std::map<std::string, uint32_t> stages = {{".vert", 1}, {".frag", 2}, {".comp", 4},
                                                           {".tesc", 5}, {".tese", 6}, {".geom", 7}};
    DIR *dir = opendir(ESSL_CORPUS_DIR);
    ASSERT_NE(dir, nullptr);
    uint32_t lowered = 0;
    for (dirent *entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t dot = name.rfind('.');
        // The first test asks for the prefix accept_, which also drops the . and .. entries. The
        // dot is checked before the suffix is cut, because substr throws on a position past the
        // end.
        if (name.rfind("accept_", 0) != 0 || dot == std::string::npos || stages.count(name.substr(dot)) == 0)
            continue;
        // The front end lowers every prepared body, entry wrappers included.
        FrontendSession s;
        ASSERT_TRUE(s.run(read_file(std::string(ESSL_CORPUS_DIR) + "/" + name), stages.at(name.substr(dot)))) << name;
        for (uint32_t i = 0; i < s.result->functions.count; i++) {
            essl_symbol *f = static_cast<essl_symbol *>(s.result->functions.items[i]);
            // A function that is declared but has no body has nothing to check.
            if (f->definition != nullptr) {
                EXPECT_EQ(lowering_leftover(f->definition), "") << name << " " << name_of(f);
            }
        }
        lowered++;
    }
    closedir(dir);
    // An empty or wrong directory would otherwise let the test pass without a single shader
    // lowered.
    EXPECT_GE(lowered, 20u);
}

// The front end finishes helper bodies, aggregate results included, with the
// lowering, and the ints it makes carry the stage's default precision.
TEST(EsslLower, TheFrontEndLowersEveryPreparedBody)
{
    // Each helper needs a different rule: an int remainder, a matrix times a vector, and a matrix
    // result that is written through a variable instead of being returned.
    const std::string helpers = "uniform int k; uniform mat2 m;\n"
                                "int rem(int a) { return a % k; }\n"
                                "vec2 mul(vec2 w) { return m * w; }\n"
                                "mat2 twice(mat2 x) { return x * 2.0; }\n";
    // The language makes int mediump by default in a fragment shader and highp in a vertex shader.
    // Neither text sets a precision for int, so the two cases expect different precisions from the
    // same helpers.
    const struct {
        uint32_t stage;
        std::string text;
        uint32_t int_precision;
    } cases[] = {
        {fragment,
         "#version 300 es\nprecision highp float;\n" + helpers +
             "out vec4 o;\nvoid main() { o = vec4(mul(vec2(1.0)), float(rem(3)), twice(m)[0].x); }\n",
         ESSL_PRECISION_MEDIUM},
        {1,
         "#version 300 es\n" + helpers +
             "void main() { gl_Position = vec4(mul(vec2(1.0)), float(rem(3)), twice(m)[0].x); }\n",
         ESSL_PRECISION_HIGH},
    };
    for (const auto &c : cases) {
        FrontendSession s;
        ASSERT_TRUE(s.run(c.text, c.stage)) << s.log_text();
        essl_symbol *rem = function_named(s, "rem");
        essl_symbol *mul = function_named(s, "mul");
        essl_symbol *twice = function_named(s, "twice");
        ASSERT_TRUE(rem != nullptr && mul != nullptr && twice != nullptr);
        EXPECT_EQ(show(rem->definition), "{return (a - (k * (a / k)))}");
        EXPECT_EQ(show(mul->definition), "{return ((m[0] * w.x.xx) + (m[1] * w.y.xx))}");
        // The result written through %retval is lowered like any value.
        EXPECT_EQ(show(twice->definition), "{{%retval = mat2((x[0] * 2.xx), (x[1] * 2.xx)); return}}");
        for (essl_symbol *f : {rem, mul, twice})
            EXPECT_EQ(lowering_leftover(f->definition), "") << name_of(f);
        // The constants 0 and 1 that pick the columns in m[0] and m[1] are made by the lowering.
        // They are the second child of the index nodes, and their precision shows that the default
        // of the stage reached it.
        for (essl_node *n : distinct_nodes(mul->definition)) {
            if (essl_node_kind(n) == ESSL_NODE_BINARY && n->op.number == ESSL_OP_INDEX) {
                EXPECT_EQ(n->children[1]->type->precision, c.int_precision) << c.stage;
            }
        }
        // Without an entry point the front end stops at the checked tree.
        FrontendSession unprepared;
        // This has to be set before the run, which copies it into the target.
        unprepared.entry_point = 0;
        ASSERT_TRUE(unprepared.run(c.text, c.stage)) << unprepared.log_text();
        // The remainder is still there, so it was the preparation for the entry point that rewrote
        // it in the first session.
        EXPECT_EQ(show(function_named(unprepared, "rem")->definition), "{return (a % k)}");
    }
}

TEST(EsslLower, DeepExpressionsNeedNoMachineStack)
{
    const int depth = 100000;
    // A left-deep chain of remainders: every level shares its operands, so
    // the lowered tree is a DAG that only the memo keeps small.
    std::string chain = "k";
    // Each link of the chain is four characters long, so one reservation covers all 100000 of
    // them.
    chain.reserve(depth * 4);
    for (int i = 0; i < depth; i++)
        chain += " % k";
    Lowered l;
    ASSERT_TRUE(l.run("uniform int k;", "int r = " + chain + ";"));
    // This check walks the tree with a heap-held work list, so the test itself does not recurse
    // down the chain.
    EXPECT_EQ(lowering_leftover(l.body), "");
    const std::vector<essl_node *> nodes = distinct_nodes(l.body);
    // Each a % k becomes a - k * (a / k), which adds a subtraction, a multiplication and a
    // division: at least 300000 nodes for 100000 levels. The upper bound leaves room for
    // references and other small nodes but not for copies. The operand a is used twice per level,
    // so without sharing the count would double with every link.
    EXPECT_GE(nodes.size(), static_cast<size_t>(depth) * 3);
    EXPECT_LT(nodes.size(), static_cast<size_t>(depth) * 8);
}

TEST(EsslLower, AnExhaustedPoolStopsTheLowering)
{
    // Every rule that makes nodes, so that each of their failure paths is
    // reached at some budget.
    const std::string text = "#version 310 es\nprecision highp float;\nprecision highp int;\n"
                             "uniform mat3 m; uniform vec3 v; uniform float a[4]; uniform float b[4];\n"
                             "struct S { vec2 p; int q; }; uniform S s; uniform S t; uniform int k;\n"
                             "out vec4 o;\nvoid main() {\n"
                             "  mat3 x = m * m + m * 2.0; vec3 y = m * v + v * m; x *= m; y.xy += v.z;\n"
                             "  bool e = a == b || s != t || x == m || v != y; int r = k % 3; r %= k;\n"
                             "  vec3 f; vec3 g = modf(v, f) + fwidth(v) + min(v, 0.5) + clamp(v, 0.0, 1.0);\n"
                             "  mat3 h = transpose(x) + inverse(x) + outerProduct(v, y) + matrixCompMult(x, m);\n"
                             "  o = vec4(g, determinant(h) + float(e) + float(r) + (-h)[0].x + mat2(1.0)[1].y);\n"
                             "}\n";
    bool lowered = false;
    int failures = 0;
    // The budget grows by one allocation at a time until the lowering succeeds, so each smaller
    // budget stops it at an earlier point. The limit of 4000 just ends the loop when it never
    // succeeds, and the check after the loop then fails.
    for (int budget = 0; budget < 4000 && !lowered; budget++) {
        // A new session for every budget: the lowering changes child slots in place, so an attempt
        // cut short can leave the tree pointing at nodes of a pool that is gone.
        FrontendSession session;
        session.entry_point = 0;
        ASSERT_TRUE(session.run(text, fragment)) << session.log_text();
        essl_symbol *main = function_named(session, "main");
        ASSERT_NE(main, nullptr);
        // Drops the budget and the counts of the previous round, so that the pool below can be set
        // up.
        ccomp_test::alloc_log() = ccomp_test::AllocLog{};
        cmpbep_allocator allocator;
        cmpbep_allocator_init(&allocator, ccomp_test::test_alloc, ccomp_test::test_free);
        cmpbep_pool pool;
        // Small chunks make the pool go back to the allocator often, which gives many different
        // points of failure. With the 64 KB chunks of the sessions there would be few.
        ASSERT_EQ(cmpbep_pool_init(&pool, 512, &allocator), 1);
        // Set after the pool exists, so that the failure falls into the lowering and not into the
        // set-up of the test.
        ccomp_test::alloc_log().fail_after = budget;
        essl_lower_context context;
        essl_node *body = nullptr;
        // The new nodes go on the small pool, while the tree being read and the type store stay
        // with the session. The context is made under the budget too, and when that fails the body
        // stays NULL and counts as a failure.
        if (essl_lower_context_init(&context, &pool, session.frontend->types, ESSL_PRECISION_HIGH))
            body = essl_lower_tree(&context, main->definition);
        if (body != nullptr) {
            lowered = true;
            // The first budget that is large enough must give a complete tree, not one with some
            // nodes left as they were. The check comes before the pool is destroyed, since the
            // body lives on it.
            EXPECT_EQ(lowering_leftover(body), "");
        } else {
            failures++;
        }
        cmpbep_pool_destroy(&pool);
    }
    EXPECT_TRUE(lowered);
    // Shows that the budgets really cut the lowering at many places; a lowering that fitted into
    // the first few chunks would prove little.
    EXPECT_GT(failures, 20);
}

} // namespace
