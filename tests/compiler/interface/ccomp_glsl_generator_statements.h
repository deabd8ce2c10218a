/*
 * Builds lists of small GLSL ES test cases as text, each pairing setup statements with an
 * expression whose value depends on them, plus one linked vertex and fragment pair. The family
 * functions build most cases with uniform_operation, passing a label, operand types, a result
 * type, statements, an expression, a lowest version and optional global declarations; operands
 * appear in the text as a0, a1, a2. statement_operations joins the families into one list, while
 * statement_programs stands apart because its cases need two whole shaders. The functions share no
 * state, so they can be called in any order.
 */
#ifndef CCOMP_GLSL_GENERATOR_STATEMENTS_H
#define CCOMP_GLSL_GENERATOR_STATEMENTS_H

// The statement and data forms of the generated corpus: every compound
// assignment on each type it takes, increments and decrements on every
// lvalue kind, arrays (uniform, local, of structs, of arrays, their
// constructors, lengths and comparison), structs (construction, members,
// equality, nesting, uniforms, vertex outputs), constants, control flow
// (branches, every loop with break and continue, switch, early returns,
// discard, parameter qualifiers) and storage buffers of three-component
// members in either layout. Included by ccomp_glsl_generator.h, whose
// types it uses.

#include <string>
#include <vector>

namespace ccomp_glsl {

// "r op= a1" from r = a0, at each precision (the "@" takes a0's).
inline Operation compound(const std::string &op, const Type &a, const Type &b, int version)
{
    // The label and the body both come from op, so a vec4 and a float with "+" give "vec4+=float"
    // and "t += a1;", while "<<" gives "t <<= a1;". The result has the left operand's type, so b
    // must be a type that leaves a's type unchanged.
    Operation o =
        uniform_operation(a.name() + op + "=" + b.name(), {a, b}, a, "@ t = a0; t " + op + "= a1;", "t", version);
    // Bodies in this file that open with "@" have this flag set, here and for the matrix steps
    // below; a new "@" body should set it too.
    o.precise = true;
    return o;
}

// Goes through scalars and vectors by kind, then matrices, then single lvalues written by hand.
// Versions follow the language: unsigned types, integer-only operators and non-square matrices
// begin at 300, and what remains stays at 100 unless it needs a dynamic index.
inline std::vector<Operation> compound_operations()
{
    std::vector<Operation> ops;
    for (char g : {'F', 'I', 'U'})
        for (const Type &t : group_types(g)) {
            // GLSL ES 1.00 has no unsigned integers, so even a plain uint addition needs 300.
            const int v = t.kind == 'u' ? 300 : 100;
            const Type s = scalar_of(t.kind);
            for (const char *op : {"+", "-", "*", "/"}) {
                ops.push_back(compound(op, t, t, v));
                // For a scalar t, s is the same type, and without this test "float+=float" would
                // be pushed twice under one label.
                if (t.rows > 1)
                    ops.push_back(compound(op, t, s, v));
            }
            // The operators below take integers only, so float types stop here.
            if (t.kind == 'f')
                continue;
            // These operators are reserved in GLSL ES 1.00, hence 300 for signed types too,
            // whatever v holds.
            for (const char *op : {"%", "<<", ">>", "&", "|", "^"}) {
                ops.push_back(compound(op, t, t, 300));
                if (t.rows > 1)
                    ops.push_back(compound(op, t, s, 300));
            }
            // A shift's count may be of the other integer kind.
            const Type other = vector_of(t.kind == 'i' ? 'u' : 'i', t.rows);
            // Only the two shifts accept mixed signedness: an ivec3 gets "ivec3<<=uvec3" here,
            // after the loop above has added "ivec3<<=ivec3". The count vector keeps t's length,
            // as the language asks.
            ops.push_back(compound("<<", t, other, 300));
            ops.push_back(compound(">>", t, other, 300));
        }
    for (const Type &m : group_types('M')) {
        // GLSL ES 1.00 has square matrices only, so a mat2x3 needs 300 where a mat3 can stay at
        // 100.
        const int v = m.cols != m.rows ? 300 : 100;
        // "*" is missing on purpose of the language: between matrices it is the linear algebra
        // product, not a componentwise one, so its right operand needs another type and is added
        // after the scalar forms.
        for (const char *op : {"+", "-", "/"})
            ops.push_back(compound(op, m, m, v));
        for (const char *op : {"+", "-", "*", "/"})
            ops.push_back(compound(op, m, scalar_of('f'), v));
        // m *= n keeps m's type when n is square of m's columns.
        ops.push_back(compound("*", m, Type{'f', m.cols, m.cols}, v));
    }
    // A vector on the left of "*=" acts as a row, so the matrix must be square for the result to
    // keep n components.
    for (int n = 2; n <= 4; n++)
        ops.push_back(compound("*", vector_of('f', n), Type{'f', n, n}, 100));
    // Increments and decrements of matrices, of components, members and
    // elements.
    for (const Type &m : group_types('M')) {
        // The step sits in the expression, not in the setup, so its own value is what reaches the
        // result. The prefix form yields just the new value; the postfix form adds t again, so the
        // old and the stored value both count. Read left to right, a component of 2.0 gives 2.0 +
        // 3.0 = 5.0.
        const int v = m.cols != m.rows ? 300 : 100;
        for (const char *step : {"++", "--"}) {
            Operation pre = uniform_operation(step + m.name(), {m}, m, "@ t = a0;", std::string(step) + "t", v);
            Operation post =
                uniform_operation(m.name() + step, {m}, m, "@ t = a0;", "t" + std::string(step) + " + t", v);
            pre.precise = post.precise = true;
            ops.push_back(pre);
            ops.push_back(post);
        }
    }
    const Type f = scalar_of('f'), i = scalar_of('i'), v4 = vector_of('f', 4), iv3 = vector_of('i', 3);
    // Two components change and two must survive: (1, 2, 3, 4) becomes (1, 3, 3, 5).
    ops.push_back(uniform_operation("vec4.y++", {v4}, v4, "vec4 t = a0; t.y++; ++t.w;", "t", 100));
    // Index 0 meets the fixed step on x, so that component drops twice: (5, 6, 7) gives (3, 6, 7)
    // for a1 = 0 and (4, 6, 6) for a1 = 2. The index is not masked, so a1 must lie in 0 to 2.
    ops.push_back(uniform_operation("ivec3[int]--", {iv3, i}, iv3, "ivec3 t = a0; t[a1]--; --t.x;", "t", 300));
    // The first index picks the column, the second the row, so only the z of column 1 grows.
    // Adding column 0 brings an untouched column into the result.
    ops.push_back(uniform_operation("mat3[1][2]++", {Type{'f', 3, 3}}, vector_of('f', 3), "mat3 t = a0; t[1][2]++;",
                                    "t[1] + t[0]", 100));
    // The sum starts at 2 * a0 + 1 and ends one higher whichever element is stepped, so a0 = 2.0
    // gives 6.0 for a1 of 0, 1 or 2.
    ops.push_back(uniform_operation("array[int]++", {f, i}, f, "float t[3]; t[0] = a0; t[1] = a0; t[2] = 1.0; t[a1]++;",
                                    "t[0] + t[1] + t[2]", 300));
    // With a0 = 2.5 and a1 = 4 the members become 1.5 and 3, and the result is 4.5.
    ops.push_back(uniform_operation("struct.member--", {f, i}, f, "S t = S(a0, a1); t.f--; --t.i;", "t.f + float(t.i)",
                                    100, "struct S {\n    float f;\n    int i;\n};\n"));
    // The index itself has a side effect, so a compound assignment must evaluate it once: k goes
    // from 0 to 1 and back to 0, and t[0] grows by 3. A second evaluation of either index would
    // show up in the final k, which is part of the sum.
    ops.push_back(uniform_operation("uint++(array-index)", {vector_of('u', 2)}, scalar_of('u'),
                                    "uint t[2]; t[0] = a0.x; t[1] = a0.y; uint k = 0u; t[k++] += 3u; t[k--] ^= k;",
                                    "t[0] + t[1] + k", 300));
    return ops;
}

// Versions rise with the form used. Constant and loop indexes stay at 100; indexes taken from an
// operand, array constructors, length() and whole-array comparison or assignment need 300; arrays
// of arrays need 310. Several indexes are used unmasked, so the values given to such operands must
// stay within the bounds noted below.
inline std::vector<Operation> array_operations()
{
    std::vector<Operation> ops;
    const Type f = scalar_of('f'), i = scalar_of('i'), u = scalar_of('u'), b = scalar_of('b');
    const Type v3 = vector_of('f', 3), v4 = vector_of('f', 4), iv2 = vector_of('i', 2);
    // The cases using this text read their data from the declared uniform rather than from an
    // operand, which is why some of them have an empty operand list.
    const std::string uniform_array = "uniform vec4 ua[4];\n";
    const std::string struct_array = "struct L {\n    vec3 c;\n    float w;\n};\nuniform L ul[3];\n";
    ops.push_back(uniform_operation("uniform-array[const]", {}, v4, "", "ua[0] + ua[3]", 100, uniform_array));
    ops.push_back(uniform_operation("uniform-array[loop]", {}, v4,
                                    "vec4 t = vec4(0.0);\n    for (int k = 0; k < 4; k++)\n"
                                    "        t += ua[k];",
                                    "t", 100, uniform_array));
    // Only the second index wraps: a0 = 3 reads ua[3] and then ua[(3 + 1) & 3], which is ua[0].
    // The first index needs a0 in 0 to 3.
    ops.push_back(
        uniform_operation("uniform-array[int]", {i}, v4, "", "ua[a0] + ua[(a0 + 1) & 3]", 300, uniform_array));
    // The remainder keeps any unsigned value in bounds, for example 6 % 4 = 2.
    ops.push_back(uniform_operation("uniform-array[uint]", {u}, v4, "", "ua[a0 % 4u]", 300, uniform_array));
    // The one operand indexes the two matrices and then the four columns of a matrix. The smaller
    // bound decides, so a0 must be 0 or 1.
    ops.push_back(uniform_operation("uniform-mat-array[int][int]", {i}, v4, "", "um[a0][1] + um[1][a0]", 300,
                                    "uniform mat4 um[2];\n"));
    ops.push_back(uniform_operation("local-array[const]", {f}, f,
                                    "float t[3];\n    t[0] = a0;\n    t[1] = a0 * 2.0;\n"
                                    "    t[2] = t[0] + t[1];",
                                    "t[2]", 100));
    // One loop fills the array forwards and the other reads it backwards through 3 - k; the
    // factors 0 to 3 add up to 6 * a0.
    ops.push_back(uniform_operation("local-array[loop]", {v4}, v4,
                                    "vec4 t[4];\n    for (int k = 0; k < 4; k++)\n        t[k] = a0 * float(k);\n"
                                    "    vec4 s = vec4(0.0);\n    for (int k = 0; k < 4; k++)\n        s += t[3 - k];",
                                    "s", 100));
    // The read wraps but the write does not, so a1 must be 0 to 3. With a0 = 2.0 and a1 = 1, t[1]
    // becomes t[2] * 2.0 = 4.0, and adding t[0] gives 6.0.
    ops.push_back(uniform_operation("local-array[int]", {f, i}, f,
                                    "float t[4];\n    t[0] = a0;\n    t[1] = 1.0;\n    t[2] = 2.0;\n    t[3] = 3.0;\n"
                                    "    t[a1] = t[(a1 + 1) & 3] * a0;",
                                    "t[a1] + t[0]", 300));
    // The second index mirrors the first, so a1 = 1 reads the changed element twice, while 0 and 2
    // each pair it with the other end.
    ops.push_back(uniform_operation("local-vec3-array[int]", {v3, i}, v3,
                                    "vec3 t[3];\n    t[0] = a0;\n    t[1] = a0.zxy;\n    t[2] = vec3(1.0);\n"
                                    "    t[a1].y = 4.0;",
                                    "t[a1] + t[2 - a1]", 300));
    ops.push_back(uniform_operation("struct-array[const]", {}, v3, "", "ul[0].c * ul[2].w", 100, struct_array));
    ops.push_back(
        uniform_operation("struct-array[int]", {i}, v3, "", "ul[a0].c * ul[a0].w + ul[1].c", 300, struct_array));
    // 1 - a1 picks the element that was not changed, so a1 must be 0 or 1. For a1 = 0 the result
    // is a0 * 2.0 - a0 = a0; for a1 = 1 it is -a0 * 3.0 + a0 = -2 * a0.
    ops.push_back(uniform_operation("local-struct-array[int]", {v3, i}, v3,
                                    "L t[2];\n    t[0] = L(a0, 1.0);\n    t[1] = L(-a0, 2.0);\n    t[a1].w += 1.0;",
                                    "t[a1].c * t[a1].w + t[1 - a1].c", 300,
                                    "struct L {\n    vec3 c;\n    float w;\n};\n"));
    // The elements stay unwritten, which is fine here because length() depends on the type alone:
    // 5 + 2 = 7.
    ops.push_back(
        uniform_operation("array.length()", {}, i, "float t[5];\n    vec4 q[2];", "t.length() + q.length()", 300));
    ops.push_back(uniform_operation("uniform-array.length()", {i}, i, "", "ua.length() * a0", 300, uniform_array));
    ops.push_back(uniform_operation("array-constructor", {f, i}, f, "float t[3] = float[3](a0, 2.0, a0 * 3.0);",
                                    "t[a1] + t[2]", 300));
    // The constructor's three arguments set the size of both the constructor and t, so the last
    // index is 2.
    ops.push_back(uniform_operation("array-constructor-unsized", {v4, i}, v4,
                                    "vec4 t[] = vec4[](a0, a0.wzyx, vec4(1.0));", "t[a1] + t[t.length() - 1]", 300));
    // Assignment must copy the elements. With a0 = 5.0 the result is 6.0 + 5.0 + 2.0 = 13.0; if t
    // and s shared storage, s[0] would also read 6.0 and the sum would be 14.0.
    ops.push_back(uniform_operation("array-assign", {f}, f,
                                    "float s[3] = float[3](a0, 1.0, 2.0);\n    float t[3];\n"
                                    "    t = s;\n    t[0] += 1.0;",
                                    "t[0] + s[0] + t[2]", 300));
    ops.push_back(uniform_operation("array==array", {f, f}, b,
                                    "float s[2] = float[2](a0, 1.0);\n"
                                    "    float t[2] = float[2](a1, 1.0);",
                                    "s == t", 300));
    // The two arrays hold the same pair in opposite order, so they differ as soon as a0 and a1
    // differ in one component.
    ops.push_back(uniform_operation("array!=array(vec3)", {v3, v3}, b,
                                    "vec3 s[2] = vec3[2](a0, a1);\n"
                                    "    vec3 t[2] = vec3[2](a1, a0);",
                                    "s != t", 300));
    // The third element repeats the sum of the first two, so the call returns 2 * (a0 + a1) + 1;
    // operands 1.0 and 2.0 give 7.0.
    ops.push_back(uniform_operation("array-parameter", {f, f}, f, "float t[4] = float[4](a0, a1, a0 + a1, 1.0);",
                                    "sum4(t)", 300,
                                    "float sum4(float x[4]) {\n    return x[0] + x[1] + x[2] + x[3];\n}\n"));
    ops.push_back(uniform_operation("array-return", {f, i}, f, "float t[3] = make3(a0);", "t[a1]", 300,
                                    "float[3] make3(float x) {\n    return float[3](x, x * 2.0, x * 3.0);\n}\n"));
    // Both elements come from the same v, so their difference is -1.0 up to rounding, and a
    // missing copy back to the caller would show.
    ops.push_back(uniform_operation("array-out-parameter", {f}, f, "float t[2];\n    fill2(t, a0);", "t[0] - t[1]", 300,
                                    "void fill2(out float x[2], float v) {\n    x[0] = v;\n    x[1] = v + 1.0;\n}\n"));
    // Arrays of arrays.
    ops.push_back(
        uniform_operation("array-of-arrays[int][int]", {f, iv2}, f,
                          "float t[2][3];\n    for (int k = 0; k < 2; k++)\n        for (int j = 0; j < 3; j++)\n"
                          "            t[k][j] = a0 * float(k * 3 + j);",
                          "t[a1.x][a1.y] + t[1][2]", 310));
    // The outer length is 2 and the inner one 3, so 6 is added to the element. For a0 = 9.0 and a1
    // = (1, 1) the element is 9.0 and the result 15.0.
    ops.push_back(uniform_operation("array-of-arrays-constructor", {f, iv2}, f,
                                    "float t[2][3] = float[2][3](float[3](a0, 1.0, 2.0), float[3](3.0, a0, 5.0));",
                                    "t[a1.x][a1.y] + float(t.length() * t[0].length())", 310));
    ops.push_back(uniform_operation("uniform-array-of-arrays[int][int]", {iv2}, v4, "", "uaa[a0.x][a0.y] + uaa[1][0]",
                                    310, "uniform vec4 uaa[2][2];\n"));
    // The write stores the 3 that t already holds at that place, so the arrays compare equal
    // whatever a0 is.
    ops.push_back(uniform_operation("array-of-arrays==", {f}, b,
                                    "int s[2][2] = int[2][2](int[2](1, 2), int[2](3, int(a0)));\n    int t[2][2] = s;\n"
                                    "    t[1][0] = 3;",
                                    "s == t", 310));
    return ops;
}

// Struct cases stay at 100 while their members are scalars, vectors and matrices. A dynamic index
// into a member array, or construction and comparison of a struct holding an array, moves a case
// to 300.
inline std::vector<Operation> struct_operations()
{
    std::vector<Operation> ops;
    const Type f = scalar_of('f'), i = scalar_of('i'), b = scalar_of('b');
    const Type v2 = vector_of('f', 2), v3 = vector_of('f', 3), v4 = vector_of('f', 4);
    // compound_operations declares another S with different members, and A below also has two
    // forms, so the declarations of separate cases must not end up in one shader.
    const std::string s = "struct S {\n    vec3 p;\n    float w;\n    int k;\n};\n";
    // N has members of type S, so the text of S has to come first.
    const std::string nested = s + "struct N {\n    S a;\n    S b;\n    mat2 m;\n};\n";
    ops.push_back(
        uniform_operation("struct-constructor", {v3, f}, v3, "S t = S(a0, a1, 2);", "t.p * t.w + float(t.k)", 100, s));
    // Each member is written before it is read, as t starts undefined. For a0 = (1, 2, 3) and a1 =
    // 4 the y grows to 6, and the factor k = 3 gives (3, 18, 9).
    ops.push_back(uniform_operation("struct-member-write", {v3, f}, v3,
                                    "S t;\n    t.p = a0;\n    t.w = a1;\n    t.k = 3;\n"
                                    "    t.p.y += t.w;",
                                    "t.p * float(t.k)", 100, s));
    // Reversing a0 leaves y in place, so the structs are equal exactly when a0.x equals a0.z.
    ops.push_back(uniform_operation("struct==struct", {v3, f}, b, "S t = S(a0, a1, 1);\n    S q = S(a0.zyx, a1, 1);",
                                    "t == q", 100, s));
    ops.push_back(uniform_operation("struct!=struct", {v3, f}, b, "S t = S(a0, a1, 1);\n    S q = t;\n    q.k = 2;",
                                    "t != q", 100, s));
    // Doubling q.w must leave t.w alone; the result is then a0 * a1 three times over.
    ops.push_back(uniform_operation("struct-assign", {v3, f}, v3,
                                    "S t = S(a0, a1, 1);\n    S q;\n    q = t;\n"
                                    "    q.w *= 2.0;",
                                    "q.p * q.w + t.p * t.w", 100, s));
    // The second column is a2.yx, so m[1].x is a2.y. The y and z of the two positions cancel,
    // which leaves (a0.x + a1, 0, 0, a2.y + 2).
    ops.push_back(uniform_operation("nested-struct", {v3, f, v2}, v4,
                                    "N n = N(S(a0, a1, 1), S(-a0, 2.0, 2), mat2(a2, a2.yx));\n    n.b.p.x = n.a.w;",
                                    "vec4(n.a.p + n.b.p, n.m[1].x + float(n.b.k))", 100, nested));
    // Only the innermost k can differ, and n holds 2 there. int() truncates, so a1 = 2.7 still
    // compares equal while 3.0 does not.
    ops.push_back(uniform_operation("nested-struct==", {v3, f, v2}, b,
                                    "N n = N(S(a0, a1, 1), S(-a0, 2.0, 2), mat2(a2, a2.yx));\n    N q = n;\n"
                                    "    q.b.k = int(a1);",
                                    "n == q", 100, nested));
    ops.push_back(
        uniform_operation("struct-uniform", {}, v4, "", "vec4(us.p * us.w, float(us.k))", 100, s + "uniform S us;\n"));
    ops.push_back(uniform_operation("nested-struct-uniform", {}, v4, "", "vec4(un.a.p + un.b.p * un.b.w, un.m[0].y)",
                                    100, nested + "uniform N un;\n"));
    ops.push_back(uniform_operation("struct-uniform-array-member", {i}, v4, "", "ua.c[a0] * ua.s", 300,
                                    "struct A {\n    vec4 c[3];\n    float s;\n};\nuniform A ua;\n"));
    ops.push_back(uniform_operation("struct-array-member", {f, i}, f,
                                    "A t;\n    t.v[0] = a0;\n    t.v[1] = a0 + 1.0;\n    t.n = 2;",
                                    "t.v[a1 & 1] * float(t.n)", 300, "struct A {\n    float v[2];\n    int n;\n};\n"));
    ops.push_back(uniform_operation("struct-array-member==", {f}, b, "A t = A(float[2](a0, 1.0), 2);\n    A q = t;",
                                    "t == q", 300, "struct A {\n    float v[2];\n    int n;\n};\n"));
    // The parameter is a copy that the function changes and returns. For a0 = (1, 2, 3) and a1 = 4
    // it returns p = (2, 4, 6) and w = 6, giving (8, 10, 12).
    ops.push_back(
        uniform_operation("struct-parameter-return", {v3, f}, v3, "S t = scaled(S(a0, a1, 3), 2.0);", "t.p + vec3(t.w)",
                          100, s + "S scaled(S x, float by) {\n    x.p *= by;\n    x.w += by;\n    return x;\n}\n"));
    // Both the new position and the new count must come back to the caller, for a result of (a0 +
    // a1) * 2.
    ops.push_back(uniform_operation("struct-inout", {v3, f}, v3, "S t = S(a0, a1, 1);\n    bump(t);",
                                    "t.p * float(t.k)", 100,
                                    s + "void bump(inout S x) {\n    x.p += vec3(x.w);\n    x.k++;\n}\n"));
    ops.push_back(uniform_operation("struct?struct:struct", {b, v3, f}, v3, "S t = a0 ? S(a1, a2, 1) : S(-a1, 1.0, 2);",
                                    "t.p * t.w", 100, s));
    // w grows before it is used, so the components are scaled by 1, 2 and 3 in turn. The loop
    // counter as an index is what keeps this at 100.
    ops.push_back(uniform_operation("struct-in-loop", {v3}, v3,
                                    "S t = S(a0, 0.0, 0);\n    for (int k = 0; k < 3; k++) {\n        t.w += 1.0;\n"
                                    "        t.p[k] *= t.w;\n    }",
                                    "t.p", 100, s));
    return ops;
}

// Initializers here are constant expressions, so their values can be worked out by hand, as below.
// Cases that read a constant at an operand's index need 300.
inline std::vector<Operation> constant_operations()
{
    std::vector<Operation> ops;
    const Type f = scalar_of('f'), i = scalar_of('i'), v3 = vector_of('f', 3), v4 = vector_of('f', 4);
    ops.push_back(uniform_operation("const-float", {f}, f, "const float k = 2.5;", "a0 * k + k", 100));
    // kBias is built from kScale, so the order of the two declarations matters; its value is (0.5,
    // 1.0, 1.5).
    ops.push_back(uniform_operation("const-global", {v3}, v3, "", "a0 * kScale + kBias", 100,
                                    "const float kScale = 0.5;\nconst vec3 kBias = vec3(1.0, 2.0, 3.0) * kScale;\n"));
    // k is about 0.959 + 4.0 - 8.0 = -3.041, and the normalized vector is (0.6, 0.0, 0.8), so c is
    // about (-2.441, -3.041, -2.241).
    ops.push_back(uniform_operation("const-expression-folded", {f}, f,
                                    "const float k = sin(0.5) * 2.0 + sqrt(16.0) - pow(2.0, 3.0);\n"
                                    "    const vec3 c = normalize(vec3(3.0, 0.0, 4.0)) + vec3(k);",
                                    "a0 * c.z + dot(c, vec3(1.0))", 100));
    // Integer division truncates 10 / 3 to 3. The shift binds tighter than the or, so m is 12 | 1
    // = 13 and the result is a0 * 13 + 1.
    ops.push_back(uniform_operation("const-int-expression", {i}, i,
                                    "const int k = (3 * 4 - 2) / 3;\n"
                                    "    const int m = k << 2 | 1;",
                                    "a0 * m + (k % 2)", 300));
    // The size is 6, so the elements read are t[3] and t[5], which add up to 8 * a0.
    ops.push_back(uniform_operation("const-array-size", {f}, f,
                                    "const int n = 2 + 1;\n    float t[n * 2];\n"
                                    "    for (int k = 0; k < n * 2; k++)\n        t[k] = a0 * float(k);",
                                    "t[n] + t[n * 2 - 1]", 100));
    ops.push_back(uniform_operation("const-array[const]", {f}, f, "const float k[3] = float[3](1.0, 2.0, 4.0);",
                                    "a0 * k[2] + k[0]", 300));
    // Read at a dynamic index a constant array lives in a data block.
    ops.push_back(
        uniform_operation("const-array[int]", {i}, v4,
                          "const vec4 k[4] = vec4[4](vec4(1.0), vec4(2.0), vec4(0.5, 1.5, 2.5, 3.5), vec4(-1.0));",
                          "k[a0 & 3] + k[(a0 + 1) & 3]", 300));
    ops.push_back(uniform_operation("const-global-array[const]", {f}, f, "", "a0 * kTable[5] + float(kTable.length())",
                                    300,
                                    "const float kTable[8] = float[8](0.0, 1.0, 4.0, 9.0, 16.0, 25.0, 36.0, 49.0);\n"));
    // The mask also handles negative values: a0 = -1 reads element 7 and gives 49.0 * 8.0 = 392.0.
    ops.push_back(uniform_operation("const-global-array[int]", {i}, f, "", "kTable[a0 & 7] * float(kTable.length())",
                                    300,
                                    "const float kTable[8] = float[8](0.0, 1.0, 4.0, 9.0, 16.0, 25.0, 36.0, 49.0);\n"));
    ops.push_back(uniform_operation("const-struct", {f}, f, "const K k = K(2.0, ivec2(3, 4));",
                                    "a0 * k.s + float(k.n.x * k.n.y)", 100,
                                    "struct K {\n    float s;\n    ivec2 n;\n};\n"));
    // Matrix constructors fill column by column, so k[1] is (4, 5, 6) and k[2][1] is 8.0.
    ops.push_back(uniform_operation("const-matrix[const]", {f}, v3,
                                    "const mat3 k = mat3(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0);",
                                    "k[1] * a0 + k[2][1]", 100));
    // The index is a0 modulo 3 written without "%": 7 - 3 * 2 = 1. Division truncates towards
    // zero, so a negative a0 could give a negative index; a0 must be 0 or more.
    ops.push_back(uniform_operation("const-matrix[int]", {i}, v3,
                                    "const mat3 k = mat3(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0);",
                                    "k[a0 - 3 * (a0 / 3)] * k[2][1]", 300));
    // The folded terms are 1.0, 2.0, 2.0 and 1.5, so k is 6.5.
    ops.push_back(uniform_operation(
        "const-builtin-folded", {f}, f,
        "const float k = clamp(3.5, 0.0, 1.0) + mix(1.0, 3.0, 0.5) + floor(2.7) + abs(-1.5);", "a0 + k", 100));
    return ops;
}

// Each body folds the path taken into t or the returned value, so a wrong branch, an extra pass or
// a lost side effect changes the result. Loops bounded by an operand use 300; those with constant
// bounds and only 1.00 syntax use 100.
inline std::vector<Operation> control_operations()
{
    std::vector<Operation> ops;
    const Type f = scalar_of('f'), i = scalar_of('i'), u = scalar_of('u'), b = scalar_of('b');
    const Type v4 = vector_of('f', 4);
    ops.push_back(
        uniform_operation("if", {f}, f, "float t = 1.0;\n    if (a0 > 0.5)\n        t = a0 * 2.0;", "t", 100));
    ops.push_back(uniform_operation(
        "if-else", {f, b}, f, "float t;\n    if (a1) {\n        t = a0 * 2.0;\n    } else {\n        t = -a0;\n    }",
        "t", 100));
    // The tests run in order, so the second branch takes 1, 2 and also negative values, and the
    // third takes 3 to 9.
    ops.push_back(uniform_operation("if-else-if-chain", {i}, v4,
                                    "vec4 t;\n    if (a0 == 0)\n        t = vec4(1.0);\n    else if (a0 < 3)\n"
                                    "        t = vec4(float(a0));\n    else if (a0 < 10)\n        t = vec4(0.5);\n"
                                    "    else\n        t = vec4(-1.0);",
                                    "t", 100));
    // The else belongs to the inner test. When a0 is not positive neither assignment runs and t
    // keeps 0.0.
    ops.push_back(
        uniform_operation("nested-if", {f, f}, f,
                          "float t = 0.0;\n    if (a0 > 0.0) {\n        if (a1 > 0.0)\n            t = a0 + a1;\n"
                          "        else\n            t = a0 - a1;\n    }",
                          "t", 100));
    ops.push_back(uniform_operation("ternary-nested", {f, f}, f, "",
                                    "a0 > a1 ? (a0 > 0.0 ? a0 : -a0) : (a1 > 1.0 ? 1.0 : a1)", 100));
    // Only the chosen side may run. For a0 = 5, s is 5 both ways while t ends at 6 or 4, giving 11
    // or 9.
    ops.push_back(
        uniform_operation("ternary-side-effects", {i, b}, i, "int t = a0;\n    int s = a1 ? t++ : t--;", "s + t", 100));
    // Skipped operands must leave t alone. With a0 = 2 and a1 true, t becomes 3, the right side is
    // skipped and the result is 3. With a1 false only the decrement runs: 2 < 0 fails, t is 1 and
    // the result is -1.
    ops.push_back(uniform_operation("short-circuit", {i, b}, i,
                                    "int t = a0;\n    bool c = a1 && (++t > 2) || (t-- < 0);", "c ? t : -t", 100));
    ops.push_back(uniform_operation("for-const-bound", {f}, f,
                                    "float t = 0.0;\n    for (int k = 0; k < 8; k++)\n        t += a0 * float(k);", "t",
                                    100));
    // continue still has to run k++. For a0 = 1.0 the pass with k = 2 adds nothing, and the loop
    // stops at k = 5 with t = 5.0, as 4.0 does not pass the test.
    ops.push_back(
        uniform_operation("for-break-continue", {f}, f,
                          "float t = 0.0;\n    for (int k = 0; k < 16; k++) {\n        if (k == 2)\n"
                          "            continue;\n        t += a0;\n        if (t > 4.0)\n            break;\n    }",
                          "t", 100));
    ops.push_back(uniform_operation("for-uniform-bound", {f, i}, f,
                                    "float t = 0.0;\n    for (int k = 0; k < a1; k++)\n        t += a0 * float(k);",
                                    "t", 300));
    // The test is k > 0u and comes before each pass, so the unsigned counter never steps below
    // zero. a0 = 3 gives 9 + 6 + 3 = 18, and 0 gives 0.
    ops.push_back(uniform_operation("for-uint-uniform-bound", {u}, u,
                                    "uint t = 0u;\n    for (uint k = a0; k > 0u; k--)\n        t += k * 3u;", "t",
                                    300));
    // The inner break must leave only the inner loop. The passes add 0, 1, 3, 6, 6 and 6, so a0 =
    // 4 gives 10, and a larger bound stops at 22.
    ops.push_back(
        uniform_operation("nested-for-break", {i}, i,
                          "int t = 0;\n    for (int k = 0; k < a0; k++) {\n        for (int j = 0; j < 4; j++) {\n"
                          "            if (j > k)\n                break;\n            t += j;\n        }\n"
                          "        if (t > 20)\n            break;\n    }",
                          "t", 300));
    // The decrement stands before continue; after it, an even k would be tested forever. For a0 =
    // 6 the odd values 5, 3 and 1 are added, giving 9.
    ops.push_back(
        uniform_operation("while-break-continue", {i}, i,
                          "int t = 0;\n    int k = a0;\n    while (k > 0) {\n        k--;\n        if ((k & 1) == 0)\n"
                          "            continue;\n        t += k;\n        if (t > 50)\n            break;\n    }",
                          "t", 300));
    // In this loop continue jumps to the condition, not to the top of the body. With a0 = 2.0 and
    // a1 = 3 the second pass skips the product and t ends at 4.5. The body runs once even for a1 =
    // 0.
    ops.push_back(
        uniform_operation("do-while-break-continue", {f, i}, f,
                          "float t = a0;\n    int k = 0;\n    do {\n        k++;\n        if (k == 2)\n"
                          "            continue;\n        t *= 1.5;\n        if (t > 100.0)\n            break;\n"
                          "    } while (k < a1);",
                          "t", 300));
    // The break is the only exit, so t has to grow past 1000, which it does from any small a0 of 0
    // or more: 1 goes through 4, 13, 40, 121 and 364 to 1093.
    ops.push_back(uniform_operation("while-true-break", {i}, i,
                                    "int t = a0;\n    while (true) {\n        t = t * 3 + 1;\n        if (t > 1000)\n"
                                    "            break;\n    }",
                                    "t", 300));
    // Case 0 runs on into case 1, giving 3.0 where 1 gives 2.0; cases 2 and 3 share 5.0, and other
    // values give -1.0.
    ops.push_back(uniform_operation("switch-fallthrough-default", {i}, f,
                                    "float t = 0.0;\n    switch (a0) {\n    case 0:\n        t += 1.0;\n    case 1:\n"
                                    "        t += 2.0;\n        break;\n    case 2:\n    case 3:\n        t = 5.0;\n"
                                    "        break;\n    default:\n        t = -1.0;\n    }",
                                    "t", 300));
    // Inside the switch, continue belongs to the loop and skips the doubling, while break leaves
    // just the switch and lets it run. For a0 = 0 the values of t after each pass are 0, 0, 4, 14,
    // 42 and 94.
    ops.push_back(
        uniform_operation("switch-uint-in-loop", {u}, u,
                          "uint t = 0u;\n    for (uint k = 0u; k < 6u; k++) {\n        switch (k ^ a0) {\n"
                          "        case 1u:\n            continue;\n        case 4u:\n            t += 7u;\n"
                          "            break;\n        default:\n            t += k;\n            break;\n        }\n"
                          "        t *= 2u;\n    }",
                          "t", 300));
    // The position of default does not matter to the choice: 1 and 5 both mask to 1 and give 4,
    // the rest give 9. The last case ends the switch without a break.
    ops.push_back(uniform_operation("switch-default-first", {i}, i,
                                    "int t = 1;\n    switch (a0 & 3) {\n    default:\n        t = 9;\n        break;\n"
                                    "    case 1:\n        t = 4;\n    }",
                                    "t", 300));
    // One of the two calls gets a value that is not positive, so a0 = 3.0 gives 4.0 + 0.0 and a0 =
    // 1.5 gives 2.25 + 0.0.
    ops.push_back(
        uniform_operation("early-return", {f}, f, "", "early(a0) + early(-a0)", 100,
                          "float early(float x) {\n    if (x < 0.0)\n        return 0.0;\n    float t = x * x;\n"
                          "    if (t > 4.0)\n        return 4.0;\n    return t;\n}\n"));
    // Returns the first k whose square exceeds x: 10 gives 4, and a negative x gives 0 at once.
    // From 961, which is 31 * 31, no k passes and the end of the function returns -1.
    ops.push_back(
        uniform_operation("return-in-loop", {i}, i, "", "first_above(a0)", 300,
                          "int first_above(int x) {\n    for (int k = 0; k < 32; k++) {\n        if (k * k > x)\n"
                          "            return k;\n    }\n    return -1;\n}\n"));
    // x is a copy, so doubling it leaves a0 alone, and a uniform may be passed. With a0 = 3.0 and
    // a1 = 2.0, o is 7.0 and io is 12.0, giving 19.0.
    ops.push_back(uniform_operation("in-out-inout-parameters", {f, f}, f,
                                    "float o;\n    float io = a1;\n    qualifiers(a0, o, io);", "o + io", 100,
                                    "void qualifiers(in float x, out float y, inout float z) {\n    x *= 2.0;\n"
                                    "    y = x + 1.0;\n    z = z * x;\n}\n"));
    // The two arguments name separate components, so the order of the copies back does not matter:
    // (1, 2, 3, 4) becomes (5, 3, 2, 4).
    ops.push_back(uniform_operation("out-vector-component", {v4}, v4, "vec4 t = a0;\n    split(t.x, t.yz);", "t", 100,
                                    "void split(out float s, inout vec2 v) {\n    s = v.x + v.y;\n    v = v.yx;\n}\n"));
    ops.push_back(uniform_operation("out-array-element", {f, i}, f,
                                    "float t[3] = float[3](a0, a0, a0);\n    twice(t[a1 & 1]);", "t[0] + t[1] + t[2]",
                                    300, "void twice(inout float x) {\n    x *= 2.0;\n}\n"));
    ops.push_back(uniform_operation("function-calls-function", {f}, f, "", "outer(a0)", 100,
                                    "float inner(float x) {\n    return x * x + 1.0;\n}\n"
                                    "float outer(float x) {\n    return inner(x) + inner(x + 1.0);\n}\n"));
    ops.push_back(
        uniform_operation("overloaded-functions", {f, i}, f, "", "over(a0) + float(over(a1))", 100,
                          "float over(float x) {\n    return x * 2.0;\n}\nint over(int x) {\n    return x * 3;\n}\n"));
    Operation discard = uniform_operation("discard", {f}, f, "if (a0 < 0.5)\n        discard;", "a0", 100);
    // discard exists only in fragment shaders, so each of the three cases that use it must set
    // this.
    discard.fragment_only = true;
    ops.push_back(discard);
    // Whether the fragment survives depends on the count: from a0 = 1.0, six halvings leave about
    // 0.0156 and the seventh gives about 0.0078, which is below the limit.
    Operation discard_loop = uniform_operation("discard-in-loop", {f, i}, f,
                                               "float t = a0;\n    for (int k = 0; k < a1; k++) {\n        t *= 0.5;\n"
                                               "        if (t < 0.01)\n            discard;\n    }",
                                               "t", 300);
    discard_loop.fragment_only = true;
    ops.push_back(discard_loop);
    // The discard sits in a called function but ends the whole fragment, not just the call.
    Operation discard_function = uniform_operation("discard-in-function", {f}, f, "", "kill_below(a0)", 100,
                                                   "float kill_below(float x) {\n    if (x < 0.25)\n        discard;\n"
                                                   "    return x * 2.0;\n}\n");
    discard_function.fragment_only = true;
    ops.push_back(discard_function);
    return ops;
}

// Storage buffers whose members have three components, read and written
// by a compute shader; and the same members of uniform blocks, read.
inline std::vector<Operation> vec3_buffer_operations()
{
    std::vector<Operation> ops;
    const Type u = scalar_of('u');
    // The lambda appends to ops by reference and gives each buffer case the same uint operand,
    // used as an index. Storage blocks and compute shaders both begin at 310, so the version is
    // fixed here.
    auto buffer_op = [&ops, &u](const std::string &label, const std::string &decl, const std::string &pre,
                                const std::string &expression, const Type &result) {
        Operation o = uniform_operation(label, {u}, result, pre, expression, 310, decl);
        o.compute_only = true;
        ops.push_back(o);
    };
    for (const char *layout : {"std430", "std140"})
        for (char kind : {'f', 'i', 'u'}) {
            const Type t = vector_of(kind, 3);
            const std::string n = t.name(), l = layout;
            // GLSL ES has no implicit conversions, so the literal added to a scalar has to match
            // its kind.
            const std::string one = kind == 'f' ? "1.0" : kind == 'i' ? "1" : "1u";
            const std::string add = n + "(" + (kind == 'f' ? "1, 2, 3" : kind == 'i' ? "1, 2, 3" : "1u, 2u, 3u") + ")";
            const std::string scalar = scalar_of(kind).name();
            const std::string head = "layout(" + l + ", binding = 1) buffer B {\n";
            // An array without a size must be the last member of its block. The element is written
            // from its neighbour and then read back by the expression.
            buffer_op("buffer-" + n + "[]/" + l, head + "    highp " + n + " v[];\n} b;\n",
                      "b.v[a0] = b.v[a0 + 1u] + " + add + ";", "b.v[a0]", t);
            // Both indexes wrap, so a0 = 3 updates v[3] from v[0]. Only then is v[0].y set from
            // the z of v[3], which may be the value just written.
            buffer_op("buffer-" + n + "[4]/" + l, head + "    highp " + n + " v[4];\n} b;\n",
                      "b.v[a0 & 3u] += b.v[(a0 + 1u) & 3u] * " + n + "(2);\n    b.v[0].y = b.v[3].z;", "b.v[1]", t);
            // Each statement uses what the one before stored, so they cannot be reordered. With s
            // = 2 and c = (1, 2, 3), a becomes (3, 4, 5), s becomes 6, c becomes (1, 3, 4) and the
            // result is (4, 7, 9). The scalar fits at byte 12, right after the three components of
            // a, and a write to a must not touch it.
            buffer_op("buffer-" + n + "-" + scalar + "/" + l,
                      head + "    highp " + n + " a;\n    highp " + scalar + " s;\n    highp " + n + " c;\n} b;\n",
                      "b.a = b.c + " + n + "(b.s);\n    b.s = b.a.x + b.c.z;\n    b.c.yz = b.a.xy;", "b.a + b.c", t);
            // e is a copy, so adding to e.p leaves ps[a0] as it was until its w is stored
            // separately. The layout puts p at byte 0, w at 12 and q at 16 with 32 bytes per
            // element, and the array starts at byte 16, after count and padding.
            buffer_op("buffer-struct-" + n + "[]/" + l,
                      "struct P {\n    highp " + n + " p;\n    highp " + scalar + " w;\n    highp " + n + " q;\n};\n" +
                          head + "    highp uint count;\n    P ps[];\n} b;\n",
                      "P e = b.ps[a0];\n    e.p += e.q * e.w;\n    b.ps[a0 + 1u] = e;\n    b.ps[a0].w = e.p.y + " +
                          one + ";\n    b.count = uint(b.ps.length());",
                      "b.ps[a0 + 1u].p - b.ps[a0].q", t);
            // The swizzle on the left reorders the write: a source of (7, 8, 9) puts 7 in z and 8
            // in x and keeps y. That kept y then goes to a component of the next element chosen by
            // a0 % 3.
            buffer_op("buffer-" + n + "-swizzle-write/" + l, head + "    highp " + n + " v[];\n} b;\n",
                      "b.v[a0].zx = b.v[a0 + 2u].xy;\n    b.v[a0 + 1u][a0 % 3u] = b.v[a0].y;", "b.v[a0 + 1u]", t);
        }
    // Uniform blocks of three-component members, read in each stage.
    for (char kind : {'f', 'i', 'u'}) {
        const Type t = vector_of(kind, 3);
        const std::string n = t.name(), scalar = scalar_of(kind).name();
        // These blocks need only 300 and leave compute_only unset. In std140, s shares the first
        // 16 bytes with a, each element of c takes 16, and e starts at 48 with its q at 64; a0 % 2
        // keeps the index inside c.
        Operation o =
            uniform_operation("uniform-block-" + n, {u}, t, "", "ub.a + ub.c[a0 % 2u] * " + n + "(ub.s) + ub.e.q", 300,
                              "struct E {\n    highp " + scalar + " s;\n    highp " + n +
                                  " q;\n};\n"
                                  "layout(std140) uniform U {\n    highp " +
                                  n + " a;\n    highp " + scalar + " s;\n    highp " + n + " c[2];\n    E e;\n} ub;\n");
        ops.push_back(o);
    }
    return ops;
}

// Calls the family functions in the listed order, which fixes the order of the result. A new
// family reaches the list only when it is named here, and it must take no arguments and return a
// vector of Operation, as the loop holds plain function pointers.
inline std::vector<Operation> statement_operations()
{
    std::vector<Operation> ops;
    for (std::vector<Operation> (*part)() : {compound_operations, array_operations, struct_operations,
                                             constant_operations, control_operations, vec3_buffer_operations})
        for (const Operation &o : part())
            ops.push_back(o);
    return ops;
}

// Programs whose interface a stage's result cannot carry: structs as
// vertex outputs and fragment inputs.
inline std::vector<Program> statement_programs()
{
    std::vector<Program> programs;
    // Both shaders take the struct from this one string, since its members must match on the two
    // sides for the stages to link.
    const std::string s = "struct V {\n    highp vec3 p;\n    highp float w;\n    highp vec2 t;\n};\n";
    // The "#version" line must stay first, ahead of the struct. The output is assigned whole, then
    // one member is changed from another: a0 = (1, 2, 3, 4) and a1 = 5 give p = (1, 2, 3), w = 5
    // and t = (3, 9).
    const std::string vertex = "#version 300 es\n" + s +
                               "uniform highp vec4 a0;\nuniform highp float a1;\nout V v;\nvoid main() {\n"
                               "    v = V(a0.xyz, a1, a0.zw);\n    v.t.y += v.w;\n    gl_Position = a0;\n}\n";
    // The output draws on each member: the vertex values traced above would give (5, 10, 15, 12).
    const std::string fragment = "#version 300 es\nprecision highp float;\n" + s +
                                 "in V v;\nlayout(location = 0) out highp vec4 o0;\nvoid main() {\n"
                                 "    o0 = vec4(v.p * v.w, v.t.x + v.t.y);\n}\n";
    // The same pair is listed twice with the roles swapped, so each stage is once the shader and
    // once the partner. The version is also written in both shader texts and in the name, so the
    // four places must change together.
    for (Stage stage : {kVertex, kFragment}) {
        Program p;
        p.family = "statement";
        p.stage = stage;
        p.version = 300;
        p.name = std::string("statement/") + stage_name(stage) + "/300/highp/struct-varying";
        p.shader = stage == kVertex ? vertex : fragment;
        p.partner = stage == kVertex ? fragment : vertex;
        programs.push_back(p);
    }
    return programs;
}

} // namespace ccomp_glsl

#endif
