/*
 * Writes GLSL ES source text from tables. An Operation describes one expression with its operands
 * and limits, and make_program turns it into a shader and its partner for one stage, precision and
 * language version, or refuses. The functions ending in _operations fill lists of them, with Type
 * carrying the shapes and resolve reading the pattern letters of the signature table. Expressions
 * name their operands a0, a1 and so on by position, a sampler always being a0, so the order of a
 * list and its text must agree. At the end generate runs the lists through make_program and drops
 * programs whose name it has seen; it stands after the includes because it calls functions they
 * supply.
 */
#ifndef CCOMP_GLSL_GENERATOR_H
#define CCOMP_GLSL_GENERATOR_H

// A generated GLSL ES corpus: every built-in function of GLSL ES 3.20 at
// each of its parameter types, every operator on each scalar, vector and
// matrix type it takes, and the conversions between them, each at lowp,
// mediump and highp, in a vertex, a fragment and (from 3.10) a compute
// shader; and the forms GLSL ES 1.00 has. The statement and data forms
// (assignments, arrays, structs, constants, control flow, storage buffers)
// are in ccomp_glsl_generator_statements.h. Each program is the shader under
// test with the partner stage its link needs: its operands are uniforms
// (or, for the interpolation functions, fragment inputs), and its result
// reaches an output a link keeps (a fragment output, a varying the partner
// fragment shader writes out, a storage buffer), so no stage optimises the
// operation away. Plain C++ on the standard library alone: the in-process
// corpus test and the client of the drop-ins share it.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ccomp_glsl {

enum Stage { kVertex, kFragment, kCompute };

// Both sources are complete texts. The partner of a fragment shader is a vertex shader and the
// other way round.
struct Program {
    // "<family>/<stage>/<version>/<precision>/<operation>", without blanks.
    std::string name;
    // Starts with "es100-" for the programs written in version 1.00, so the two forms of an
    // operation never share a name.
    std::string family;
    // The stage of the shader under test, not of the partner.
    Stage stage;
    int version; // 100, 300, 310, 320
    std::string shader;
    // The other stage of the link; empty for a compute shader.
    std::string partner;
};

// A type: kind 'f', 'i', 'u' or 'b'; columns above 1 for a matrix; rows
// are the components of a scalar or vector (1 to 4) and of a column.
struct Type {
    // The defaults make a float scalar. A Type with 0 rows is used in the texture table to say
    // that there is no such operand.
    char kind = 'f';
    int cols = 1;
    int rows = 1;

    // Decided by the columns alone, so a vector is one column of up to four rows and not a matrix.
    bool matrix() const { return cols > 1; }
    std::string name() const
    {
        // Columns come first, as in GLSL: two columns of three rows are "mat2x3". A square matrix
        // gets just the short form, "mat3", which the comparison of names in parse_type_name
        // depends on. The kind is not looked at, since matrices are float.
        if (matrix())
            return cols == rows ? "mat" + std::to_string(cols)
                                : "mat" + std::to_string(cols) + "x" + std::to_string(rows);
        if (rows == 1)
            return kind == 'f' ? "float" : kind == 'i' ? "int" : kind == 'u' ? "uint" : "bool";
        const char *prefix = kind == 'f' ? "" : kind == 'i' ? "i" : kind == 'u' ? "u" : "b";
        return std::string(prefix) + "vec" + std::to_string(rows);
    }
    bool operator==(const Type &o) const { return kind == o.kind && cols == o.cols && rows == o.rows; }
};

inline Type scalar_of(char kind)
{
    return Type{kind, 1, 1};
}
// With n 1 this is the scalar, the same as scalar_of gives, so code that keeps "the size of T"
// works for scalars without a special case.
inline Type vector_of(char kind, int n)
{
    return Type{kind, 1, n};
}

// The types of a group letter: F, I, U, B the float, int, uint and bool
// scalars and vectors; V, J, W, X their vectors alone; M every matrix, Q
// the square ones.
inline std::vector<Type> group_types(char group)
{
    std::vector<Type> types;
    // The position of a letter here picks its kind from "fiub" below: W is at 2 and gives 'u'. The
    // two strings must keep the same order.
    const std::string vectors = "VJWX";
    if (vectors.find(group) != std::string::npos) {
        const char kind = "fiub"[vectors.find(group)];
        for (int n = 2; n <= 4; n++)
            types.push_back(vector_of(kind, n));
        return types;
    }
    // Columns run in the outer loop and rows in the inner one. M gives nine types, Q only the
    // three where both counts agree.
    if (group == 'M' || group == 'Q') {
        for (int c = 2; c <= 4; c++)
            for (int r = 2; r <= 4; r++)
                if (group == 'M' || c == r)
                    types.push_back(Type{'f', c, r});
        return types;
    }
    const char kind = group == 'F' ? 'f' : group == 'I' ? 'i' : group == 'U' ? 'u' : 'b';
    for (int n = 1; n <= 4; n++)
        types.push_back(vector_of(kind, n));
    return types;
}

// A type pattern against the generic type T of an instance: "T" itself,
// "S" its scalar, "B"/"I"/"U"/"F" the bool/int/uint/float type of its
// size, "f"/"i"/"u"/"b" those scalars, "t" T's transpose, "c"/"r" the
// column vector / row vector of the matrix T, or a type name.
inline bool parse_type_name(const std::string &text, Type *type)
{
    // Compares with the names Type itself produces instead of taking the text apart, so a name
    // that is parsed is also written the same way. On failure the output stays untouched.
    for (char kind : {'f', 'i', 'u', 'b'})
        for (int n = 1; n <= 4; n++)
            if (vector_of(kind, n).name() == text) {
                *type = vector_of(kind, n);
                return true;
            }
    // Square matrices are found by their short name: "mat2x2" has no match.
    for (const Type &m : group_types('M'))
        if (m.name() == text) {
            *type = m;
            return true;
        }
    return false;
}

inline Type resolve(const std::string &pattern, const Type &t)
{
    Type fixed;
    // Only patterns longer than one letter can be type names, which leaves the single letters free
    // for the cases below. A longer text that names no type is judged by its first letter. The
    // pattern must not be empty.
    if (pattern.size() > 1 && parse_type_name(pattern, &fixed))
        return fixed;
    switch (pattern[0]) {
    case 'S':
        return scalar_of(t.kind);
    case 'B':
        // The capital letters keep the size of T and change its kind: with T a vec3, "B" is bvec3,
        // and with T a float it is bool.
        return vector_of('b', t.rows);
    case 'I':
        return vector_of('i', t.rows);
    case 'U':
        return vector_of('u', t.rows);
    case 'F':
        return vector_of('f', t.rows);
    case 'f':
    case 'i':
    case 'u':
    case 'b':
        return scalar_of(pattern[0]);
    case 't':
        // Swaps columns and rows: the transpose of a mat2x3 is a mat3x2.
        return Type{'f', t.rows, t.cols};
    case 'c':
        // With T a mat2x3, "c" is vec3, the length of a column, and "r" is vec2, the number of
        // columns. Together they are the operands of outerProduct for that matrix.
        return vector_of('f', t.rows);
    case 'r':
        return vector_of('f', t.cols);
    default:
        return t;
    }
}

// An operand: a uniform, a local the operation writes ("out"), or a
// fragment input ("in", which the partner vertex shader writes).
enum OperandKind { kUniform, kOut, kInput };

// One expression to test, apart from any stage or precision. The flags and the version only narrow
// down where make_program accepts it.
struct Operation {
    // Becomes the last part of the program's name, so two operations of a family with the same
    // label count as the same one and the later is dropped by generate.
    std::string label;
    // In the order of the names a0, a1, ...; a sampler is not listed here and moves the others up
    // by one.
    std::vector<std::pair<OperandKind, Type>> operands;
    // The type of the local r that make_program stores the expression in, so the expression must
    // have exactly this type.
    Type result;
    // The result's expression over a0, a1, ...; statements before it, if
    // any, in pre.
    std::string expression;
    // A leading '@' is replaced by the type of the first operand with its precision.
    std::string pre;
    // The lowest version that has the operation. Exactly 100 also admits the version 1.00 form;
    // anything below 300 is raised to 300 otherwise.
    int version = 300;
    bool fragment_only = false;
    bool vertex_compute_only = false;
    bool compute_only = false;
    // Memory a vertex shader may lack (images).
    bool fragment_compute_only = false;
    // A name only version 1.00 has.
    bool es100_only = false;
    // Whether its operands take a precision (all but bool ones do).
    bool precise = true;
    // The sampler type of a texture lookup's first operand, a0.
    std::string sampler;
    // Declarations the expression needs beyond its operands (the memory an
    // atomic operation works on).
    std::string decl;
};

// A built-in function's signature over a group: result and parameter
// patterns ("out " before a pattern: an out parameter; "in ": a fragment
// input), the version it needs, and the expression when the plain call
// will not do ("$" stands for the call).
struct Signature {
    // One row of the built-in table, expanded by builtin_operations into one operation for each
    // type of its groups.
    const char *function;
    // A string of group letters, each expanded by group_types, so "IU" covers int and uint alike;
    // "-" means that the patterns are fixed types and there is one instance.
    const char *groups;
    const char *result;
    std::vector<const char *> params;
    int version;
    bool fragment_only;
    // Null for the plain call. It serves functions with out parameters, whose results would
    // otherwise not reach the output.
    const char *expression;
    // A statement run before the expression, or null; this is how a function that returns nothing
    // is called.
    const char *pre;
};

inline std::vector<Signature> builtin_signatures()
{
    // The rows below are positional: function, groups, result, parameters, version, fragment only,
    // expression, pre.
    const int es3 = 300, es31 = 310, es32 = 320;
    std::vector<Signature> s;
    // Angle and trigonometry, exponential.
    for (const char *f :
         {"radians", "degrees", "sin",   "cos",   "tan", "asin", "acos", "atan", "sinh", "cosh",
          "tanh",    "asinh",   "acosh", "atanh", "exp", "log",  "exp2", "log2", "sqrt", "inversesqrt"}) {
        // Of the names in this list those with an 'h' are the hyperbolic functions, which need
        // 3.00. A name added here that has an 'h' and exists in 1.00 needs an exception of its
        // own.
        const bool es1 = std::string(f).find('h') == std::string::npos || std::string(f) == "inversesqrt";
        s.push_back({f, "F", "T", {"T"}, es1 ? 100 : es3, false, nullptr, nullptr});
    }
    // An overload is just another row with the same function name; the parameter types in the
    // label keep the two apart.
    s.push_back({"atan", "F", "T", {"T", "T"}, 100, false, nullptr, nullptr});
    s.push_back({"pow", "F", "T", {"T", "T"}, 100, false, nullptr, nullptr});
    // Common functions.
    for (const char *f : {"abs", "sign"}) {
        s.push_back({f, "F", "T", {"T"}, 100, false, nullptr, nullptr});
        s.push_back({f, "I", "T", {"T"}, es3, false, nullptr, nullptr});
    }
    for (const char *f : {"floor", "ceil", "fract"})
        s.push_back({f, "F", "T", {"T"}, 100, false, nullptr, nullptr});
    for (const char *f : {"trunc", "round", "roundEven"})
        s.push_back({f, "F", "T", {"T"}, es3, false, nullptr, nullptr});
    s.push_back({"mod", "F", "T", {"T", "T"}, 100, false, nullptr, nullptr});
    // At the float type this row and the one above give the same label, mod(float,float), and
    // generate keeps the first program.
    s.push_back({"mod", "F", "T", {"T", "f"}, 100, false, nullptr, nullptr});
    // Becomes "modf(a0, a1) + a1", so that both the returned part and the one written to a1 are
    // used.
    s.push_back({"modf", "F", "T", {"T", "out T"}, es3, false, "$ + a1", nullptr});
    for (const char *f : {"min", "max"}) {
        s.push_back({f, "F", "T", {"T", "T"}, 100, false, nullptr, nullptr});
        s.push_back({f, "F", "T", {"T", "S"}, 100, false, nullptr, nullptr});
        s.push_back({f, "IU", "T", {"T", "T"}, es3, false, nullptr, nullptr});
        s.push_back({f, "IU", "T", {"T", "S"}, es3, false, nullptr, nullptr});
    }
    s.push_back({"clamp", "F", "T", {"T", "T", "T"}, 100, false, nullptr, nullptr});
    s.push_back({"clamp", "F", "T", {"T", "S", "S"}, 100, false, nullptr, nullptr});
    s.push_back({"clamp", "IU", "T", {"T", "T", "T"}, es3, false, nullptr, nullptr});
    s.push_back({"clamp", "IU", "T", {"T", "S", "S"}, es3, false, nullptr, nullptr});
    s.push_back({"mix", "F", "T", {"T", "T", "T"}, 100, false, nullptr, nullptr});
    s.push_back({"mix", "F", "T", {"T", "T", "f"}, 100, false, nullptr, nullptr});
    s.push_back({"mix", "F", "T", {"T", "T", "B"}, es3, false, nullptr, nullptr});
    // Here the values themselves may be bool, so the row spans three groups, while the selector
    // "B" follows the size of T.
    s.push_back({"mix", "IUB", "T", {"T", "T", "B"}, es31, false, nullptr, nullptr});
    s.push_back({"step", "F", "T", {"T", "T"}, 100, false, nullptr, nullptr});
    s.push_back({"step", "F", "T", {"f", "T"}, 100, false, nullptr, nullptr});
    s.push_back({"smoothstep", "F", "T", {"T", "T", "T"}, 100, false, nullptr, nullptr});
    s.push_back({"smoothstep", "F", "T", {"f", "f", "T"}, 100, false, nullptr, nullptr});
    s.push_back({"isnan", "F", "B", {"T"}, es3, false, nullptr, nullptr});
    s.push_back({"isinf", "F", "B", {"T"}, es3, false, nullptr, nullptr});
    s.push_back({"floatBitsToInt", "F", "I", {"T"}, es3, false, nullptr, nullptr});
    s.push_back({"floatBitsToUint", "F", "U", {"T"}, es3, false, nullptr, nullptr});
    s.push_back({"intBitsToFloat", "I", "F", {"T"}, es3, false, nullptr, nullptr});
    s.push_back({"uintBitsToFloat", "U", "F", {"T"}, es3, false, nullptr, nullptr});
    s.push_back({"fma", "F", "T", {"T", "T", "T"}, es32, false, nullptr, nullptr});
    // Becomes "ldexp(frexp(a0, a1), a1)", which puts the number together again and so uses both
    // the significand and the exponent.
    s.push_back({"frexp", "F", "T", {"T", "out I"}, es31, false, "ldexp($, a1)", nullptr});
    s.push_back({"ldexp", "F", "T", {"T", "I"}, es31, false, nullptr, nullptr});
    // Packing.
    for (const char *f : {"packSnorm2x16", "packUnorm2x16", "packHalf2x16"})
        s.push_back({f, "-", "uint", {"vec2"}, es3, false, nullptr, nullptr});
    for (const char *f : {"unpackSnorm2x16", "unpackUnorm2x16", "unpackHalf2x16"})
        s.push_back({f, "-", "vec2", {"uint"}, es3, false, nullptr, nullptr});
    for (const char *f : {"packUnorm4x8", "packSnorm4x8"})
        s.push_back({f, "-", "uint", {"vec4"}, es31, false, nullptr, nullptr});
    for (const char *f : {"unpackUnorm4x8", "unpackSnorm4x8"})
        s.push_back({f, "-", "vec4", {"uint"}, es31, false, nullptr, nullptr});
    // Geometric.
    s.push_back({"length", "F", "f", {"T"}, 100, false, nullptr, nullptr});
    s.push_back({"distance", "F", "f", {"T", "T"}, 100, false, nullptr, nullptr});
    s.push_back({"dot", "F", "f", {"T", "T"}, 100, false, nullptr, nullptr});
    // Defined for three components alone, hence fixed types and no group.
    s.push_back({"cross", "-", "vec3", {"vec3", "vec3"}, 100, false, nullptr, nullptr});
    s.push_back({"normalize", "F", "T", {"T"}, 100, false, nullptr, nullptr});
    s.push_back({"faceforward", "F", "T", {"T", "T", "T"}, 100, false, nullptr, nullptr});
    s.push_back({"reflect", "F", "T", {"T", "T"}, 100, false, nullptr, nullptr});
    s.push_back({"refract", "F", "T", {"T", "T", "f"}, 100, false, nullptr, nullptr});
    // Matrices.
    s.push_back({"matrixCompMult", "Q", "T", {"T", "T"}, 100, false, nullptr, nullptr});
    // Square matrices come up again here after the row above. That one has version 100 and so
    // gives the 1.00 programs too; the 3.00 programs of both have equal names and are kept once.
    s.push_back({"matrixCompMult", "M", "T", {"T", "T"}, es3, false, nullptr, nullptr});
    // The group runs over the result: each matrix type fixes the two vectors it is made from.
    s.push_back({"outerProduct", "M", "T", {"c", "r"}, es3, false, nullptr, nullptr});
    s.push_back({"transpose", "M", "t", {"T"}, es3, false, nullptr, nullptr});
    s.push_back({"determinant", "Q", "f", {"T"}, es3, false, nullptr, nullptr});
    s.push_back({"inverse", "Q", "T", {"T"}, es3, false, nullptr, nullptr});
    // Vector relations.
    for (const char *f : {"lessThan", "lessThanEqual", "greaterThan", "greaterThanEqual"}) {
        // These relations take vectors only, so the groups are those without the scalars; the
        // scalar comparisons are operators. Unsigned vectors have their own row because they need
        // 3.00.
        s.push_back({f, "VJ", "B", {"T", "T"}, 100, false, nullptr, nullptr});
        s.push_back({f, "W", "B", {"T", "T"}, es3, false, nullptr, nullptr});
    }
    for (const char *f : {"equal", "notEqual"}) {
        s.push_back({f, "VJX", "B", {"T", "T"}, 100, false, nullptr, nullptr});
        s.push_back({f, "W", "B", {"T", "T"}, es3, false, nullptr, nullptr});
    }
    for (const char *f : {"any", "all"})
        s.push_back({f, "X", "b", {"T"}, 100, false, nullptr, nullptr});
    s.push_back({"not", "X", "T", {"T"}, 100, false, nullptr, nullptr});
    // Integer functions.
    s.push_back({"uaddCarry", "U", "T", {"T", "T", "out T"}, es31, false, "$ + a2", nullptr});
    s.push_back({"usubBorrow", "U", "T", {"T", "T", "out T"}, es31, false, "$ + a2", nullptr});
    // The function returns nothing, so pre makes the call a statement and the expression combines
    // both halves of the product. The full text is "umulExtended(a0, a1, a2, a3);" followed by "a2
    // ^ a3".
    s.push_back({"umulExtended", "U", "T", {"T", "T", "out T", "out T"}, es31, false, "a2 ^ a3", "$;"});
    s.push_back({"imulExtended", "I", "T", {"T", "T", "out T", "out T"}, es31, false, "a2 ^ a3", "$;"});
    // The offset and the bit count stay scalar ints whatever the size and sign of T.
    s.push_back({"bitfieldExtract", "IU", "T", {"T", "i", "i"}, es31, false, nullptr, nullptr});
    s.push_back({"bitfieldInsert", "IU", "T", {"T", "T", "i", "i"}, es31, false, nullptr, nullptr});
    s.push_back({"bitfieldReverse", "IU", "T", {"T"}, es31, false, nullptr, nullptr});
    for (const char *f : {"bitCount", "findLSB", "findMSB"})
        s.push_back({f, "IU", "I", {"T"}, es31, false, nullptr, nullptr});
    // Fragment processing.
    for (const char *f : {"dFdx", "dFdy", "fwidth"})
        s.push_back({f, "F", "T", {"T"}, es3, true, nullptr, nullptr});
    // The interpolation functions need the fragment input itself as their argument, so this
    // operand is an "in" that the partner vertex shader has to write.
    s.push_back({"interpolateAtCentroid", "F", "T", {"in T"}, es32, true, nullptr, nullptr});
    s.push_back({"interpolateAtSample", "F", "T", {"in T", "i"}, es32, true, nullptr, nullptr});
    // The offset is a vec2 for every T, since it is a position within the pixel.
    s.push_back({"interpolateAtOffset", "F", "T", {"in T", "vec2"}, es32, true, nullptr, nullptr});
    return s;
}

inline std::string join_types(const std::vector<std::pair<OperandKind, Type>> &operands)
{
    // Comma-separated and without blanks, because the text ends up in a program name and the lists
    // of names are split at blanks.
    std::string text;
    for (const auto &o : operands)
        text += (text.empty() ? "" : ",") + o.second.name();
    return text;
}

inline std::string call_of(const std::string &function, size_t count)
{
    // Out parameters are passed like the rest: call_of("clamp", 3) is "clamp(a0, a1, a2)".
    std::string text = function + "(";
    for (size_t i = 0; i < count; i++)
        text += (i != 0 ? ", a" : "a") + std::to_string(i);
    return text + ")";
}

inline std::string replace_call(std::string pattern, const std::string &call)
{
    // Replaces the first '$' only. A pattern without one, such as "a2 ^ a3", comes back as it is.
    const size_t at = pattern.find('$');
    if (at != std::string::npos)
        pattern.replace(at, 1, call);
    return pattern;
}

// The built-in functions, one operation per signature and type.
inline std::vector<Operation> builtin_operations()
{
    std::vector<Operation> operations;
    for (const Signature &sig : builtin_signatures()) {
        std::vector<Type> instances;
        // A default Type makes the loop below run once; the patterns of such a row are full type
        // names, so its value does not show up in them.
        if (std::string(sig.groups) == "-")
            instances.push_back(Type{});
        for (const char *g = sig.groups; *g != '\0' && *g != '-'; g++)
            for (const Type &t : group_types(*g))
                instances.push_back(t);
        // Starts empty for each signature. Equal labels from two different signatures pass here
        // and are caught by the program names in generate.
        std::set<std::string> seen;
        for (const Type &t : instances) {
            Operation op;
            for (const char *param : sig.params) {
                std::string p = param;
                OperandKind kind = kUniform;
                // The prefixes are cut with their blank, four and three characters, so that
                // resolve sees the bare pattern.
                if (p.rfind("out ", 0) == 0) {
                    kind = kOut;
                    p = p.substr(4);
                } else if (p.rfind("in ", 0) == 0) {
                    kind = kInput;
                    p = p.substr(3);
                }
                op.operands.push_back({kind, resolve(p, t)});
            }
            op.result = resolve(sig.result, t);
            op.label = std::string(sig.function) + "(" + join_types(op.operands) + ")";
            // "T, S" and "T, T" meet at the scalar type.
            if (!seen.insert(op.label).second)
                continue;
            // Built from the count of all operands, outs and inputs included, which matches the
            // names make_program gives them.
            const std::string call = call_of(sig.function, op.operands.size());
            op.expression = sig.expression != nullptr ? replace_call(sig.expression, call) : call;
            op.pre = sig.pre != nullptr ? replace_call(sig.pre, call) : "";
            op.version = sig.version;
            op.fragment_only = sig.fragment_only;
            // Turns true at the first operand that is not bool. An operation on bools alone, such
            // as any(bvec2), has no precision to vary and is generated once instead of three
            // times.
            op.precise = false;
            for (const auto &o : op.operands)
                op.precise = op.precise || o.second.kind != 'b';
            operations.push_back(op);
        }
    }
    return operations;
}

inline Operation binary(const std::string &op, const Type &a, const Type &b, const Type &result, int version)
{
    Operation o;
    // The label has no blanks and the expression has them: "vec3+float" against "a0 + a1".
    o.label = a.name() + op + b.name();
    o.operands = {{kUniform, a}, {kUniform, b}};
    o.result = result;
    o.expression = "a0 " + op + " a1";
    o.version = version;
    // The first operand decides. That is enough for the calls below, where a bool first operand
    // comes with a bool second one.
    o.precise = a.kind != 'b';
    return o;
}

inline Operation unary(const std::string &label, const std::string &expression, const Type &a, const Type &result,
                       int version, const std::string &pre = "")
{
    Operation o;
    o.label = label;
    o.operands = {{kUniform, a}};
    o.result = result;
    // The expression may use locals that pre declares, as the increments do with t, or the operand
    // a0 directly.
    o.expression = expression;
    o.pre = pre;
    o.version = version;
    o.precise = a.kind != 'b';
    return o;
}

// The operators on each type they take, and the conversions.
inline std::vector<Operation> operator_operations()
{
    std::vector<Operation> ops;
    const Type boolean = scalar_of('b');
    // Twelve types: float, int and uint, each as a scalar and in three vector sizes.
    std::vector<Type> numeric;
    for (char g : {'F', 'I', 'U'})
        for (const Type &t : group_types(g))
            numeric.push_back(t);
    for (const Type &t : numeric) {
        // Unsigned integers came with version 3.00; the other types also get a version 1.00
        // program.
        const int v = t.kind == 'u' ? 300 : 100;
        const std::string n = t.name();
        const Type s = scalar_of(t.kind);
        for (const char *op : {"+", "-", "*", "/"}) {
            ops.push_back(binary(op, t, t, t, v));
            // For a scalar T these two would repeat the T with T form above.
            if (t.rows > 1) {
                ops.push_back(binary(op, t, s, t, v));
                ops.push_back(binary(op, s, t, t, v));
            }
        }
        if (t.kind != 'f') {
            // Integer operators all need 3.00. The scalar stands on the right only, because the
            // list includes the shifts, which take no scalar on the left of a vector.
            for (const char *op : {"%", "<<", ">>", "&", "|", "^"}) {
                ops.push_back(binary(op, t, t, t, 300));
                if (t.rows > 1)
                    ops.push_back(binary(op, t, s, t, 300));
            }
            ops.push_back(unary("~" + n, "~a0", t, t, 300));
        }
        ops.push_back(unary("-" + n, "-a0", t, t, v));
        ops.push_back(unary("+" + n, "+a0", t, t, v));
        // Uniforms cannot be written, so the operand is first copied to a local t. The pre text
        // turns into something like "highp vec3 t = a0;".
        for (const char *step : {"++", "--"}) {
            // "@": the operand's type with its precision.
            const std::string pre = "@ t = a0;";
            ops.push_back(unary(std::string(step) + n, std::string(step) + "t", t, t, v, pre));
            // The postfix form gives "t++ + t": the first term is the old value and the second the
            // stored one, so the write is kept as well.
            ops.push_back(unary(n + step, "t" + std::string(step) + " + t", t, t, v, pre));
        }
        // Scalars only; vectors are compared with lessThan and its like, which are in the built-in
        // table.
        if (t.rows == 1)
            for (const char *op : {"<", ">", "<=", ">="})
                ops.push_back(binary(op, t, t, boolean, v));
        if (t.rows > 1) {
            // Borrows the operands, result and version from binary and then replaces the label and
            // the expression, which would read "a0 [] a1". The index is a uniform, so it is not
            // known at compile time.
            Operation index = binary("[]", t, scalar_of('i'), s, v);
            index.label = n + "[int]";
            index.expression = "a0[a1]";
            ops.push_back(index);
            // Indexed by the number of components, so the first two entries only fill places 0 and
            // 1. A vec3 reads "a0.zxy"; each pattern uses every component once, and the result
            // keeps the type.
            const char *swizzles[] = {"", "", "yx", "zxy", "wzyx"};
            ops.push_back(unary(n + "." + swizzles[t.rows], "a0." + std::string(swizzles[t.rows]), t, t, v));
        }
    }
    // Equality and selection on every type, matrices and bools among them.
    std::vector<Type> every = numeric;
    for (char g : {'B', 'M'})
        for (const Type &t : group_types(g))
            every.push_back(t);
    for (const Type &t : every) {
        // Non-square matrices need 3.00 as the unsigned types do.
        const int v = t.kind == 'u' || (t.matrix() && t.cols != t.rows) ? 300 : 100;
        for (const char *op : {"==", "!="})
            ops.push_back(binary(op, t, t, boolean, v));
        Operation select;
        select.label = "bool?" + t.name() + ":" + t.name();
        // The condition is a0 and the two choices are a1 and a2, both uniforms, so the choice is
        // made at run time.
        select.operands = {{kUniform, boolean}, {kUniform, t}, {kUniform, t}};
        select.result = t;
        select.expression = "a0 ? a1 : a2";
        select.version = v;
        // Follows the selected type and not the condition, which is bool in each case and would
        // rule out the precisions.
        select.precise = t.kind != 'b';
        ops.push_back(select);
    }
    for (const char *op : {"&&", "||", "^^"})
        ops.push_back(binary(op, boolean, boolean, boolean, 100));
    ops.push_back(unary("!bool", "!a0", boolean, boolean, 100));
    // Matrices: component-wise arithmetic, the linear-algebra products,
    // scalars, negation and column reads.
    for (const Type &m : group_types('M')) {
        const int v = m.cols != m.rows ? 300 : 100;
        const std::string n = m.name();
        // The product is missing from this list because for two matrices '*' is not
        // component-wise; its forms come further down.
        for (const char *op : {"+", "-", "/"})
            ops.push_back(binary(op, m, m, m, v));
        // With a scalar '*' is component-wise, so all four operators appear, with the scalar on
        // either side.
        for (const char *op : {"+", "-", "*", "/"}) {
            ops.push_back(binary(op, m, scalar_of('f'), m, v));
            ops.push_back(binary(op, scalar_of('f'), m, m, v));
        }
        // The vector has one component per column and the result one per row: mat2x3 * vec2 is a
        // vec3. The next line is the mirror image: vec3 * mat2x3 is a vec2.
        ops.push_back(binary("*", m, vector_of('f', m.cols), vector_of('f', m.rows), v));
        ops.push_back(binary("*", vector_of('f', m.rows), m, vector_of('f', m.cols), v));
        for (int k = 2; k <= 4; k++) {
            // The right operand needs as many rows as the left one has columns. With a mat2x3 on
            // the left and k 4 it is a mat4x2, and the product is a mat4x3.
            const Type right{'f', k, m.cols};
            const Type product{'f', k, m.rows};
            // Version 100 needs both factors square: the left one is when v is not 300, and the
            // right one when k equals its row count.
            ops.push_back(binary("*", m, right, product, v != 300 && k == m.cols ? 100 : 300));
        }
        ops.push_back(unary("-" + n, "-a0", m, m, v));
        // Indexing a matrix gives a column, a vector with as many components as the matrix has
        // rows.
        Operation column = binary("[]", m, scalar_of('i'), vector_of('f', m.rows), v);
        column.label = n + "[int]";
        column.expression = "a0[a1]";
        ops.push_back(column);
    }
    // Conversions between the kinds, at each size; matrices from matrices
    // and from scalars.
    for (char from : {'f', 'i', 'u', 'b'})
        for (char to : {'f', 'i', 'u', 'b'})
            for (int n = 1; n <= 4; n++) {
                // A constructor from the same kind and size converts nothing, so it is left out.
                if (from == to)
                    continue;
                // Both sides have the same number of components, so bvec3 goes to vec3, ivec3 and
                // uvec3 but not to a shorter vector.
                const Type a = vector_of(from, n), r = vector_of(to, n);
                const int v = from == 'u' || to == 'u' ? 300 : 100;
                ops.push_back(unary(r.name() + "(" + a.name() + ")", r.name() + "(a0)", a, r, v));
            }
    for (const Type &m : group_types('M'))
        for (const Type &from : group_types('M')) {
            // Every other pair of matrix shapes is taken, growing as well as shrinking, for
            // instance mat4(mat2) and mat2(mat4). One non-square side is enough to need 3.00.
            if (from == m)
                continue;
            const int v = m.cols != m.rows || from.cols != from.rows ? 300 : 100;
            ops.push_back(unary(m.name() + "(" + from.name() + ")", m.name() + "(a0)", from, m, v));
        }
    // A matrix from one scalar, which GLSL puts on the diagonal with zeros elsewhere.
    for (const Type &m : group_types('M'))
        ops.push_back(unary(m.name() + "(float)", m.name() + "(a0)", scalar_of('f'), m, m.cols != m.rows ? 300 : 100));
    return ops;
}

// A sampler type of the texture lookups.
struct TextureSampler {
    const char *name;
    char kind;   // of the texel
    // Counts the layer of an array and the reference of a shadow sampler too: sampler2DArray has 3
    // here and 2 in dims, sampler2DArrayShadow 4 and 2.
    int coords;  // of the plain lookup's coordinate
    int dims;    // of the size, the offset and the gradients
    bool shadow; // the reference rides in the coordinate
    // These two and shadow decide which lookups sampler_lookups leaves out for the type.
    bool cube, array;
    int version;
};

// Texture lookups: each sampler type with the functions it takes.
inline std::vector<Operation> sampler_lookups(const std::vector<TextureSampler> &samplers)
{
    std::vector<Operation> ops;
    for (const TextureSampler &s : samplers) {
        // A sampler has no type of ours: it is named in the declaration
        // the program writes for the first operand, marked by rows 0.
        const Type texel = s.shadow ? scalar_of('f') : vector_of(s.kind, 4);
        // Already includes the layer and the reference, so the plain lookup passes a single
        // coordinate operand.
        const Type coord = vector_of('f', s.coords);
        // textureSize gives an array's layer count as a third component.
        const Type size = vector_of('i', s.array ? 3 : s.dims);
        // Written into the expression as a literal, because GLSL wants a constant expression for
        // the offset and a uniform would not compile.
        const std::string offset = s.dims == 3 ? "ivec3(1, -1, 0)" : "ivec2(1, -1)";
        const Type grad = vector_of('f', s.dims);
        // Takes the operands after the sampler. The first of them is a1 in the expression, since
        // make_program gives a0 to the sampler.
        auto add = [&](const std::string &function, std::vector<Type> rest, const Type &result,
                       const std::string &expression, int version, bool fragment = false) {
            Operation o;
            o.label = function + "(" + s.name;
            for (const Type &t : rest) {
                o.operands.push_back({kUniform, t});
                o.label += "," + t.name();
            }
            o.label += ")";
            o.result = result;
            o.expression = expression;
            // The later of the two versions counts: textureGather at 310 on a sampler2D marked 100
            // needs 310.
            o.version = version > s.version ? version : s.version;
            o.fragment_only = fragment;
            o.sampler = s.name;
            ops.push_back(o);
        };
        // Available for every sampler type, shadow ones included, where the result is a single
        // float.
        add("texture", {coord}, texel, "texture(a0, a1)", 300);
        // The third argument is a bias on the implicit level, which exists in fragment shaders
        // only, hence the true at the end. Of the shadow samplers just the 2D one gets this form.
        if (!(s.shadow && (s.cube || s.array)))
            add("texture", {coord, scalar_of('f')}, texel, "texture(a0, a1, a2)", 300, true);
        // The level is explicit here, so the form suits all stages.
        if (!(s.shadow && (s.cube || s.array)))
            add("textureLod", {coord, scalar_of('f')}, texel, "textureLod(a0, a1, a2)", 300);
        add("textureSize", {scalar_of('i')}, size, "textureSize(a0, a1)", 300);
        // Cube maps have no texel offsets, and the shadow array is left out as well.
        if (!s.cube && !(s.shadow && s.array))
            add("textureOffset", {coord}, texel, "textureOffset(a0, a1, " + offset + ")", 300);
        if (!s.cube) {
            add("textureGrad", {coord, grad, grad}, texel, "textureGrad(a0, a1, a2, a3)", 300);
        }
        if (!s.shadow && !s.cube) {
            // A fetch addresses texels by integers and has no filtering or comparison, so shadow
            // and cube samplers do not get here. For an array the layer is the last component.
            const Type texel_at = vector_of('i', s.coords);
            add("texelFetch", {texel_at, scalar_of('i')}, texel, "texelFetch(a0, a1, a2)", 300);
            add("texelFetchOffset", {texel_at, scalar_of('i')}, texel, "texelFetchOffset(a0, a1, a2, " + offset + ")",
                300);
            add("textureLodOffset", {coord, scalar_of('f')}, texel, "textureLodOffset(a0, a1, a2, " + offset + ")",
                300);
            add("textureGradOffset", {coord, grad, grad}, texel, "textureGradOffset(a0, a1, a2, a3, " + offset + ")",
                300);
        }
        if (!s.cube && !s.array) {
            // The divisor is one more component than the coordinate: 3 for a 2D lookup and 4 for a
            // 3D one. The 2D shadow lookup also takes 4, as the reference comes before the
            // divisor.
            const Type projected = vector_of('f', s.shadow || s.dims == 3 ? 4 : 3);
            add("textureProj", {projected}, texel, "textureProj(a0, a1)", 300);
            if (!s.shadow) {
                add("textureProjLod", {projected, scalar_of('f')}, texel, "textureProjLod(a0, a1, a2)", 300);
                add("textureProjOffset", {projected}, texel, "textureProjOffset(a0, a1, " + offset + ")", 300);
            }
        }
        // All but the 3D samplers have dims 2, cube maps included. Those get the gather itself but
        // not the variant with an offset.
        if (s.dims == 2 && !s.shadow) {
            add("textureGather", {coord}, vector_of(s.kind, 4), "textureGather(a0, a1)", 310);
            if (!s.cube)
                add("textureGatherOffset", {coord}, vector_of(s.kind, 4), "textureGatherOffset(a0, a1, " + offset + ")",
                    310);
        }
    }
    return ops;
}

// The sampler types of version 3.00 and their lookups, and version
// 1.00's own names.
inline std::vector<Operation> texture_operations()
{
    // Columns: name, texel kind, coords, dims, shadow, cube, array, version. The 100 of sampler2D
    // and samplerCube does not yield 1.00 programs, since the functions above ask for 300 or more;
    // those programs come from the second table.
    std::vector<Operation> ops = sampler_lookups({
        {"sampler2D", 'f', 2, 2, false, false, false, 100},
        {"sampler3D", 'f', 3, 3, false, false, false, 300},
        {"samplerCube", 'f', 3, 2, false, true, false, 100},
        {"sampler2DArray", 'f', 3, 2, false, false, true, 300},
        {"sampler2DShadow", 'f', 3, 2, true, false, false, 300},
        {"samplerCubeShadow", 'f', 4, 2, true, true, false, 300},
        {"sampler2DArrayShadow", 'f', 4, 2, true, false, true, 300},
        {"isampler2D", 'i', 2, 2, false, false, false, 300},
        {"usampler3D", 'u', 3, 3, false, false, false, 300},
        {"isamplerCube", 'i', 3, 2, false, true, false, 300},
        {"usampler2DArray", 'u', 3, 2, false, false, true, 300},
    });
    // Version 1.00's own names.
    struct Old {
        // The label and the expression are both written out, so a new row must keep them and the
        // operand types in step by hand.
        const char *label, *sampler, *expression;
        Type coord, extra;
        // The bias forms are marked fragment and the explicit level forms vertex.
        bool fragment, vertex;
    };
    // Zero rows mark a lookup without a further operand, which the loop below tests for.
    const Type none{'f', 1, 0};
    const Old old[] = {
        {"texture2D(sampler2D,vec2)", "sampler2D", "texture2D(a0, a1)", vector_of('f', 2), none, false, false},
        {"texture2D(sampler2D,vec2,float)", "sampler2D", "texture2D(a0, a1, a2)", vector_of('f', 2), scalar_of('f'),
         true, false},
        {"texture2DProj(sampler2D,vec3)", "sampler2D", "texture2DProj(a0, a1)", vector_of('f', 3), none, false, false},
        {"texture2DProj(sampler2D,vec4)", "sampler2D", "texture2DProj(a0, a1)", vector_of('f', 4), none, false, false},
        {"texture2DLod(sampler2D,vec2,float)", "sampler2D", "texture2DLod(a0, a1, a2)", vector_of('f', 2),
         scalar_of('f'), false, true},
        {"texture2DProjLod(sampler2D,vec4,float)", "sampler2D", "texture2DProjLod(a0, a1, a2)", vector_of('f', 4),
         scalar_of('f'), false, true},
        {"textureCube(samplerCube,vec3)", "samplerCube", "textureCube(a0, a1)", vector_of('f', 3), none, false, false},
        {"textureCubeLod(samplerCube,vec3,float)", "samplerCube", "textureCubeLod(a0, a1, a2)", vector_of('f', 3),
         scalar_of('f'), false, true},
    };
    for (const Old &o : old) {
        Operation op;
        op.label = o.label;
        // The coordinate is a1 and the extra operand, if there is one, a2, as the expressions have
        // them.
        op.operands = {{kUniform, o.coord}};
        if (o.extra.rows != 0)
            op.operands.push_back({kUniform, o.extra});
        op.result = vector_of('f', 4);
        op.expression = o.expression;
        op.version = 100;
        op.fragment_only = o.fragment;
        // Keeps the level forms out of fragment shaders. As make_program refuses compute in
        // version 1.00, they come out for the vertex stage alone.
        op.vertex_compute_only = o.vertex;
        // Without this the version of 100 would be raised to 300 for the second form, where these
        // names do not exist.
        op.es100_only = true;
        op.sampler = o.sampler;
        ops.push_back(op);
    }
    return ops;
}

// Where a result goes: one value of four components (of kind 'f', 'i' or
// 'u') for each column of a matrix, one for anything else; a bool becomes
// an int.
inline std::vector<std::pair<char, std::string>> sink_values(const Type &t, const std::string &value, bool es100)
{
    // Pads a value to four components and reports the kind of the output: a vec2 gives "vec4(r,
    // 0.0, 0.0)" and in version 1.00 an ivec3 gives "vec4(vec3(r), 0.0)".
    auto widen = [es100](char kind, int rows, const std::string &v) {
        // Version 1.00 has float varyings and a float colour only, so every kind is turned into
        // float there.
        const char out = es100 ? 'f' : kind;
        const std::string four = out == 'f' ? "vec4" : out == 'i' ? "ivec4" : "uvec4";
        const std::string zero = out == 'f' ? "0.0" : out == 'i' ? "0" : "0u";
        const std::string own = es100 && kind != 'f' ? vector_of('f', rows).name() + "(" + v + ")" : v;
        // One component fills all four places and four need no padding, so the plain constructor
        // does for both.
        if (rows == 1 || rows == 4)
            return std::make_pair(out, four + "(" + own + ")");
        std::string text = four + "(" + own;
        for (int k = rows; k < 4; k++)
            text += ", " + zero;
        return std::make_pair(out, text + ")");
    };
    std::vector<std::pair<char, std::string>> values;
    if (t.matrix()) {
        // The columns become separate values: a mat2x3 gives "vec4(r[0], 0.0)" and "vec4(r[1],
        // 0.0)".
        for (int c = 0; c < t.cols; c++)
            values.push_back(widen('f', t.rows, value + "[" + std::to_string(c) + "]"));
        return values;
    }
    if (t.kind == 'b') {
        // No output can be bool, so a bvec2 is written as "ivec4(ivec2(r), 0, 0)".
        values.push_back(widen('i', t.rows, vector_of('i', t.rows).name() + "(" + value + ")"));
        // Replaces the value just made with a direct conversion from bool to float, without the
        // integer step in between.
        if (es100)
            values.back() = widen('f', t.rows, vector_of('f', t.rows).name() + "(" + value + ")");
        return values;
    }
    values.push_back(widen(t.kind, t.rows, value));
    return values;
}

inline std::string four_of(char kind)
{
    // Expects one of the kinds that sink_values returns, 'f', 'i' or 'u'; a bool has been
    // converted by then.
    return kind == 'f' ? "vec4" : kind == 'i' ? "ivec4" : "uvec4";
}

inline std::string qualified(const Type &t, const std::string &precision)
{
    // GLSL allows no precision on a bool. With an empty precision the type takes the default of
    // the stage.
    return t.kind == 'b' || precision.empty() ? t.name() : precision + " " + t.name();
}

inline const char *stage_name(Stage stage)
{
    return stage == kVertex ? "vert" : stage == kFragment ? "frag" : "comp";
}

// The program of an operation in the stage at the precision; false when
// the operation has no such form.
inline bool make_program(const Operation &op, Stage stage, const std::string &precision, bool es100,
                         const std::string &family, Program *out)
{
    // The version 1.00 form needs an operation of exactly version 100, and an operation with a
    // name of 1.00 alone has no other form. On every refusal the output program is left as it was.
    if ((es100 && op.version != 100) || (!es100 && op.es100_only))
        return false;
    // An operation that exists since 1.00 is tested at 3.00 in its newer form; later versions are
    // kept.
    int version = es100 ? 100 : (op.version < 300 ? 300 : op.version);
    // Compute shaders begin with 3.10, so a function of 3.00 is lifted to that in this stage.
    if (stage == kCompute && version < 310)
        version = 310;
    if (es100 && stage == kCompute)
        return false;
    if (op.fragment_only && stage != kFragment)
        return false;
    if (op.vertex_compute_only && stage == kFragment)
        return false;
    if (op.compute_only && stage != kCompute)
        return false;
    if (op.fragment_compute_only && stage == kVertex)
        return false;
    const bool sampler = !op.sampler.empty();
    // A shader without a version line is version 1.00. Where there is one it must be the first
    // thing in the source, so the header is put in front of everything else.
    const std::string header = es100 ? "" : "#version " + std::to_string(version) + " es\n";
    std::string decl, partner_decl, partner_body, body;
    // A fragment shader has no default precision for float, so a float declared without one would
    // not compile. The vertex and compute stages have defaults of their own.
    if (stage == kFragment)
        decl += es100 ? "precision mediump float;\n" : "precision highp float;\nprecision highp int;\n";
    if (stage == kCompute)
        decl += "layout(local_size_x = 1) in;\n";
    // The precision is spelled out because most sampler types have no default one.
    if (sampler)
        decl += "uniform " + (precision.empty() ? "" : precision + " ") + op.sampler + " a0;\n";
    decl += op.decl;
    for (size_t k = 0; k < op.operands.size(); k++) {
        // With a sampler in place as a0 the first listed operand is a1.
        const size_t i = k + (sampler ? 1 : 0);
        const std::string name = "a" + std::to_string(i);
        const OperandKind kind = op.operands[k].first;
        const Type &t = op.operands[k].second;
        if (kind == kOut) {
            // A plain local without a value; the call under test is what writes it.
            body += "    " + qualified(t, precision) + " " + name + ";\n";
        } else if (kind == kInput) {
            decl += "in " + qualified(t, precision) + " " + name + ";\n";
            // The name and type must match the input on the fragment side or the two stages do not
            // link. The partner fills it with 0.5.
            partner_decl += "out " + qualified(t, precision) + " " + name + ";\n";
            partner_body += "    " + name + " = " + t.name() + "(0.5);\n";
        } else {
            decl += "uniform " + qualified(t, precision) + " " + name + ";\n";
        }
    }
    const std::string result_type = qualified(op.result, precision);
    // Runs after the operands are declared and before r, so it can read the one and prepare the
    // other.
    if (!op.pre.empty()) {
        std::string pre = op.pre;
        if (pre[0] == '@')
            pre = qualified(op.operands[0].second, precision) + pre.substr(1);
        body += "    " + pre + "\n";
    }
    // The local gives the result the precision under test, while the outputs below are declared
    // highp outside version 1.00.
    body += "    " + result_type + " r = " + op.expression + ";\n";
    const std::vector<std::pair<char, std::string>> values = sink_values(op.result, "r", es100);
    std::string sink, partner;
    if (stage == kFragment) {
        // Version 1.00 has a single colour output, so the columns of a matrix are added up to keep
        // each one in use.
        if (es100) {
            std::string sum;
            for (const auto &v : values)
                sum += (sum.empty() ? "" : " + ") + v.second;
            sink = "    gl_FragColor = " + sum + ";\n";
            partner = "attribute vec4 position;\nvoid main() {\n    gl_Position = position;\n}\n";
        } else {
            // One output location per value. There are at most four, the columns of a mat4.
            for (size_t k = 0; k < values.size(); k++) {
                const std::string o = "o" + std::to_string(k);
                decl += "layout(location = " + std::to_string(k) + ") out highp " + four_of(values[k].first) + " " + o +
                        ";\n";
                sink += "    " + o + " = " + values[k].second + ";\n";
            }
            // Takes the header of the shader under test, as GLSL ES wants both stages of a link in
            // the same version.
            partner = header + partner_decl + "void main() {\n" + partner_body + "    gl_Position = vec4(0.0);\n}\n";
        }
    } else if (stage == kVertex) {
        std::string frag_decl = es100 ? "precision mediump float;\n" : "precision highp float;\nprecision highp int;\n";
        std::string frag_body, sum;
        for (size_t k = 0; k < values.size(); k++) {
            const std::string v = "v" + std::to_string(k);
            const std::string type = four_of(values[k].first);
            // Integers cannot be interpolated, so their varyings must be flat.
            const std::string flat = values[k].first == 'f' ? "" : "flat ";
            if (es100) {
                decl += "varying highp vec4 " + v + ";\n";
                // The fragment side uses mediump because version 1.00 does not promise highp
                // there; the precision of a varying may differ between the stages.
                frag_decl += "varying mediump vec4 " + v + ";\n";
                sum += (sum.empty() ? "" : " + ") + v;
            } else {
                decl += flat + "out highp " + type + " " + v + ";\n";
                frag_decl += flat + "in highp " + type + " " + v + ";\n";
                // The partner passes each varying on to an output of its own, with the same
                // number, so that the link cannot drop it.
                frag_decl +=
                    "layout(location = " + std::to_string(k) + ") out highp " + type + " o" + std::to_string(k) + ";\n";
                frag_body += "    o" + std::to_string(k) + " = " + v + ";\n";
            }
            sink += "    " + v + " = " + values[k].second + ";\n";
        }
        sink += "    gl_Position = vec4(0.0);\n";
        if (es100)
            frag_body = "    gl_FragColor = " + sum + ";\n";
        partner = header + frag_decl + "void main() {\n" + frag_body + "}\n";
    } else {
        // Member names are the kind letters sink_values returns, so a value goes to, say,
        // "result.f[1]". The arrays have room for the four columns of a matrix. Binding 0 is taken
        // here; the atomics' buffer uses 1.
        decl += "layout(std430, binding = 0) buffer Result {\n    highp vec4 f[4];\n    highp ivec4 i[4];\n"
                "    highp uvec4 u[4];\n} result;\n";
        for (size_t k = 0; k < values.size(); k++)
            sink += "    result." + std::string(1, values[k].first) + "[" + std::to_string(k) +
                    "] = " + values[k].second + ";\n";
    }
    out->family = family;
    out->stage = stage;
    out->version = version;
    // This name is what generate tells duplicates by. Example: "builtin/frag/300/highp/abs(vec3)",
    // where 300 is the raised version and not the 100 in the table.
    out->name = family + "/" + stage_name(stage) + "/" + std::to_string(version) + "/" +
                (precision.empty() ? "none" : precision) + "/" + op.label;
    // Declarations come first, then the operation, then the writes of r.
    out->shader = header + decl + "void main() {\n" + body + sink + "}\n";
    out->partner = partner;
    return true;
}

// An operation on uniforms alone, at no precision of its own: its
// statements, its result's expression and the declarations they need.
inline Operation uniform_operation(const std::string &label, const std::vector<Type> &uniforms, const Type &result,
                                   const std::string &pre, const std::string &expression, int version,
                                   const std::string &decl = "")
{
    // For operations whose declarations spell out their precision themselves.
    Operation o;
    o.label = label;
    for (const Type &t : uniforms)
        o.operands.push_back({kUniform, t});
    o.result = result;
    o.pre = pre;
    o.expression = expression;
    o.version = version;
    o.decl = decl;
    // Gives one program per stage instead of three that differ in nothing but the precision of the
    // uniforms.
    o.precise = false;
    return o;
}

// The atomic operations on the memory GLSL ES gives them: the members of a
// storage buffer, a compute shader's shared variables, one-word images and
// atomic counters, on int and uint (and the float image's exchange), with
// their values from uniforms.
inline std::vector<Operation> atomic_operations()
{
    // Bound at 1, since the compute programs keep their results in the buffer at 0.
    const std::string buffer =
        "layout(std430, binding = 1) buffer Atomics {\n    highp int i;\n    highp uint u;\n} m;\n";
    const std::string shared = "shared highp int si;\nshared highp uint su;\n";
    // GLSL ES allows both reading and writing an image for these one-word formats only. The float
    // image is not named after the pattern of the other two, as that would give the keyword "if".
    const std::string images = "layout(r32i, binding = 0) uniform highp iimage2D ii;\n"
                               "layout(r32ui, binding = 1) uniform highp uimage2D iu;\n"
                               "layout(r32f, binding = 2) uniform highp image2D if32;\n";
    std::vector<Operation> ops;
    auto add = [&ops](const std::string &label, const std::vector<Type> &values, const Type &result,
                      const std::string &expression, int version, const std::string &decl) {
        ops.push_back(uniform_operation(label, values, result, "", expression, version, decl));
    };
    // Each name starts with "atomic", which the image names below rely on.
    const char *two[] = {"atomicAdd", "atomicMin", "atomicMax", "atomicAnd", "atomicOr", "atomicXor", "atomicExchange"};
    for (char kind : {'i', 'u'}) {
        const Type t = scalar_of(kind);
        // The kind letter is also the end of the variable's name: 'u' leads to m.u, su and iu.
        const std::string member = std::string(1, kind);
        for (const char *f : two) {
            add(std::string(f) + "(buffer," + t.name() + ")", {t}, t, std::string(f) + "(m." + member + ", a0)", 310,
                buffer);
            add(std::string(f) + "(shared," + t.name() + ")", {t}, t, std::string(f) + "(s" + member + ", a0)", 310,
                shared);
            // Skips the six letters of "atomic": "atomicAdd" becomes "imageAtomicAdd".
            const std::string image = std::string("imageAtomic") + (f + 6);
            add(image + "(" + (kind == 'i' ? "iimage2D" : "uimage2D") + ")", {t}, t,
                image + "(i" + member + ", ivec2(1, 2), a0)", 320, images);
        }
        // Apart from the loop because it takes two values, the one to compare with and the one to
        // store.
        add("atomicCompSwap(buffer," + t.name() + ")", {t, t}, t, "atomicCompSwap(m." + member + ", a0, a1)", 310,
            buffer);
        add("atomicCompSwap(shared," + t.name() + ")", {t, t}, t, "atomicCompSwap(s" + member + ", a0, a1)", 310,
            shared);
        add(std::string("imageAtomicCompSwap(") + (kind == 'i' ? "iimage2D" : "uimage2D") + ")", {t, t}, t,
            "imageAtomicCompSwap(i" + member + ", ivec2(1, 2), a0, a1)", 320, images);
    }
    // Of the atomic operations only the exchange takes a float image, so it stands outside the
    // loop over the integer kinds.
    add("imageAtomicExchange(image2D)", {scalar_of('f')}, scalar_of('f'), "imageAtomicExchange(if32, ivec2(1, 2), a0)",
        320, images);
    // The counter functions take no values; the counter itself comes from this declaration and is
    // not an operand.
    const std::string counter = "layout(binding = 0, offset = 0) uniform atomic_uint c;\n";
    add("atomicCounterIncrement", {}, scalar_of('u'), "atomicCounterIncrement(c)", 310, counter);
    add("atomicCounterDecrement", {}, scalar_of('u'), "atomicCounterDecrement(c)", 310, counter);
    add("atomicCounter", {}, scalar_of('u'), "atomicCounter(c)", 310, counter);
    // Shared variables exist in compute shaders only. They are recognised by the whole declaration
    // text, so an operation that adds something to it would have to set the flag itself.
    for (Operation &o : ops)
        o.compute_only = o.decl == shared;
    return ops;
}

} // namespace ccomp_glsl

#include "tests/compiler/interface/ccomp_glsl_generator_calls.h"
#include "tests/compiler/interface/ccomp_glsl_generator_images.h"
#include "tests/compiler/interface/ccomp_glsl_generator_statements.h"

namespace ccomp_glsl {

// The whole corpus, in a fixed order, each program once (signatures of
// several versions meet at the later one).
inline std::vector<Program> generate()
{
    std::vector<Program> programs;
    // The first program of a name wins, so the order of the families and of the rows within them
    // decides which duplicate stays.
    std::set<std::string> names;
    // The family name is the first part of the program names. The order of this list fixes that of
    // the corpus.
    const std::pair<const char *, std::vector<Operation>> families[] = {
        {"builtin", builtin_operations()},
        {"operator", operator_operations()},
        {"texture", texture_operations()},
        {"atomic", atomic_operations()},
        // ccomp_glsl_generator_images.h
        {"image", image_operations()},
        {"barrier", barrier_operations()},
        {"sampler", sampler_operations()},
        // ccomp_glsl_generator_statements.h
        {"statement", statement_operations()},
        // ccomp_glsl_generator_calls.h
        {"call", call_operations()},
    };
    // A precise operation of version 100 that suits every stage, like the sum of two vec3, gives
    // 15 programs: three precisions in three stages, and again in the two stages of version 1.00.
    for (const auto &family : families)
        for (const Operation &op : family.second)
            for (bool es100 : {false, true})
                for (Stage stage : {kVertex, kFragment, kCompute}) {
                    std::vector<std::string> precisions = {"lowp", "mediump", "highp"};
                    // The empty precision makes a single program, whose name has "none" in that
                    // place.
                    if (!op.precise)
                        precisions = {""};
                    for (const std::string &precision : precisions) {
                        Program program;
                        // The name is recorded only when make_program succeeds, because the second
                        // condition is not evaluated after a refusal.
                        if (make_program(op, stage, precision, es100,
                                         es100 ? std::string("es100") + "-" + family.first : std::string(family.first),
                                         &program) &&
                            names.insert(program.name).second)
                            programs.push_back(program);
                    }
                }
    // These come as complete programs and do not pass through make_program, but they share the set
    // of names, so a clash with an earlier one drops them.
    for (const Program &program : statement_programs())
        if (names.insert(program.name).second)
            programs.push_back(program);
    return programs;
}

} // namespace ccomp_glsl

#endif
