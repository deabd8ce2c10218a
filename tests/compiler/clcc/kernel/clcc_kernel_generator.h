/*
 * Writes small OpenCL C kernels as strings and judges what a build made of them. generate() hands
 * one Builder to a run of add_ functions, each of which appends its group of cases to the same
 * vector, so the order of the calls is the order of the corpus. Cases of a regular shape come from
 * tables through Builder::call and call_with_pointer; the rest pass their source to Builder::add.
 * After a build, container_has_code() tells whether a binary for the kernel came out, and
 * reason_of() cuts a failing log down to one line.
 */
#ifndef CLCC_KERNEL_GENERATOR_H
#define CLCC_KERNEL_GENERATOR_H

// The generated OpenCL C kernel corpus: every built-in family of OpenCL C
// 2.0 at representative argument types (math with its half_ and native_
// forms, integer, common, geometric and relational functions, vector loads
// and stores, conversions with saturation and rounding, reinterpretation,
// synchronisation, atomics and C11 atomics, work-group and sub-group
// functions, images, asynchronous copies, printf, the address-space casts,
// device-side enqueue and pipes) and the plain patterns kernels are made
// of. Each case is one kernel named "k". Plain C++: the compiler's corpus
// test and the OpenCL runtime's read it alike.
//
// The list of cases that do not build (clcc_kernel_corpus_failures.txt):
// one line a case, "<case> <gpu>[,<gpu>...]: <reason>", read and written
// with the GLSL corpus's list helpers.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"
#include "tests/compiler/interface/ccomp_glsl_corpus_list.h"

namespace clcc_corpus {

struct Case {
    std::string name; // "<family>/<signature>", blank-free
    std::string family;
    std::string source;  // one kernel, "k"
    std::string options; // the build options: the language version
};

namespace detail {

// The version most calls leave as the default. Cases that need generic pointers, C11 atomics,
// pipes, device-side enqueue or work-group functions pass kCl20 instead.
const char *const kCl12 = "-cl-std=CL1.2";
const char *const kCl20 = "-cl-std=CL2.0";

// Goes by the first letter alone: "char" becomes "uchar", while "ulong2" is returned as it is. The
// name must be a non-empty integer type name.
inline std::string unsigned_of(const std::string &type)
{
    return type[0] == 'u' ? type : "u" + type;
}

// The element type and width of a vector type name ("float4" -> "float", 4).
inline std::string element_of(const std::string &type)
{
    size_t end = type.size();
    while (end > 0 && type[end - 1] >= '0' && type[end - 1] <= '9')
        end--;
    return type.substr(0, end);
}

inline std::string width_of(const std::string &type)
{
    return type.substr(element_of(type).size());
}

// Appends cases to a vector that the caller owns and that must outlive the builder. call() and
// call_with_pointer() write the kernel text from type names and end in add(), so add() is the one
// place where a name is put together and a case stored.
class Builder {
  public:
    explicit Builder(std::vector<Case> *cases) : cases_(cases) {}

    void add(const std::string &family, const std::string &signature, const std::string &body,
             const char *options = kCl12, const std::string &prelude = "")
    {
        cases_->push_back({family + "/" + signature, family, prelude + body, options});
    }

    // `ret fn(args...)` with each argument read from a global array at the
    // work-item's index and the result stored at it.
    void call(const std::string &family, const std::string &ret, const std::string &fn,
              const std::vector<std::string> &args, const char *options = kCl12, const std::string &prelude = "")
    {
        // For ldexp with {"float", "int"} and result "float", the parameters become "global float
        // *out, global float *a0, global int *a1", the argument list "a0[i], a1[i]" and the name
        // "ldexp(float,int)". Reading the operands from memory at a run-time index keeps the
        // compiler from folding the call to a constant.
        std::string params = "global " + ret + " *out", list, signature;
        for (size_t n = 0; n < args.size(); n++) {
            const std::string a = "a" + std::to_string(n);
            params += ", global " + args[n] + " *" + a;
            // The source text may have a blank after the comma; the signature below may not, as it
            // becomes part of the case name.
            list += (n == 0 ? "" : ", ") + a + "[i]";
            signature += (n == 0 ? "" : ",") + args[n];
        }
        add(family, fn + "(" + signature + ")",
            "kernel void k(" + params + ") {\n  size_t i = get_global_id(0);\n  out[i] = " + fn + "(" + list +
                ");\n}\n",
            options, prelude);
    }

    // The same with a last argument that points at a private `out2` the
    // function writes, stored too.
    void call_with_pointer(const std::string &family, const std::string &ret, const std::string &fn,
                           const std::vector<std::string> &args, const std::string &pointee)
    {
        // For frexp with {"float"} and pointee "int" the kernel calls "frexp(a0[i], &t)" and the
        // case is named "frexp(float,int*)". The pointer comes last, so each argument can end with
        // its comma and no first-element test is needed.
        std::string params = "global " + ret + " *out, global " + pointee + " *out2", list, signature;
        for (size_t n = 0; n < args.size(); n++) {
            const std::string a = "a" + std::to_string(n);
            params += ", global " + args[n] + " *" + a;
            list += a + "[i], ";
            signature += args[n] + ",";
        }
        // Storing t to out2 keeps the value written through the pointer in use; otherwise the
        // compiler could drop that half of the function's work.
        add(family, fn + "(" + signature + pointee + "*)",
            "kernel void k(" + params + ") {\n  size_t i = get_global_id(0);\n  " + pointee + " t;\n  out[i] = " + fn +
                "(" + list + "&t);\n  out2[i] = t;\n}\n");
    }

  private:
    // Borrowed, not owned; the builder appends and does not read back.
    std::vector<Case> *cases_;
};

// The tables hold function names whose arguments and result share one type; calls with mixed types
// are spelled out one by one. The forty unary names at two types give 80 cases, and the fourteen
// binary names at two types give 28.
inline void add_math(Builder &b)
{
    const char *unary[] = {"acos",  "acosh", "acospi", "asin",  "asinh", "asinpi", "atan", "atanh", "atanpi", "cbrt",
                           "ceil",  "cos",   "cosh",   "cospi", "erf",   "erfc",   "exp",  "exp2",  "exp10",  "expm1",
                           "fabs",  "floor", "lgamma", "log",   "log10", "log1p",  "log2", "logb",  "rint",   "round",
                           "rsqrt", "sin",   "sinh",   "sinpi", "sqrt",  "tan",    "tanh", "tanpi", "tgamma", "trunc"};
    for (const char *fn : unary)
        for (const char *type : {"float", "float4"})
            b.call("math", type, fn, {type});
    // Three-component vectors get cases of their own because a float3 takes the room of four
    // floats in memory, 16 bytes rather than 12.
    for (const char *fn : {"sin", "sqrt", "exp", "log"})
        b.call("math", "float3", fn, {"float3"});
    b.call("math", "float16", "sqrt", {"float16"});
    const char *binary[] = {"atan2", "atan2pi", "copysign", "fdim",      "fmax", "fmin", "fmod",
                            "hypot", "maxmag",  "minmag",   "nextafter", "pow",  "powr", "remainder"};
    for (const char *fn : binary)
        for (const char *type : {"float", "float2"})
            b.call("math", type, fn, {type, type});
    // The overloads that take a scalar second operand and apply it to each component.
    b.call("math", "float4", "fmax", {"float4", "float"});
    b.call("math", "float4", "fmin", {"float4", "float"});
    for (const char *fn : {"fma", "mad"})
        for (const char *type : {"float", "float4"})
            b.call("math", type, fn, {type, type, type});
    // The result is an integer exponent, so the result type differs from the argument type and the
    // case cannot come from the tables above.
    b.call("math", "int", "ilogb", {"float"});
    b.call("math", "int4", "ilogb", {"float4"});
    b.call("math", "float", "ldexp", {"float", "int"});
    b.call("math", "float4", "ldexp", {"float4", "int4"});
    // One int exponent for the whole vector, next to the int4 form with an exponent for each
    // component.
    b.call("math", "float4", "ldexp", {"float4", "int"});
    b.call("math", "float", "pown", {"float", "int"});
    b.call("math", "float2", "rootn", {"float2", "int2"});
    // The argument is the bit payload of the NaN, so it is an unsigned integer of the same width
    // as the result.
    b.call("math", "float", "nan", {"uint"});
    b.call("math", "float4", "nan", {"uint4"});
    // The pointee follows the function, not the result: frexp writes an integer exponent (int4 for
    // float4), while modf, fract and sincos write a second floating-point value. remquo takes two
    // values before its pointer.
    b.call_with_pointer("math", "float", "frexp", {"float"}, "int");
    b.call_with_pointer("math", "float4", "frexp", {"float4"}, "int4");
    b.call_with_pointer("math", "float", "modf", {"float"}, "float");
    b.call_with_pointer("math", "float", "fract", {"float"}, "float");
    b.call_with_pointer("math", "float", "sincos", {"float"}, "float");
    b.call_with_pointer("math", "float4", "sincos", {"float4"}, "float4");
    b.call_with_pointer("math", "float", "remquo", {"float", "float"}, "int");
    b.call_with_pointer("math", "float", "lgamma_r", {"float"}, "int");
    // The names that exist with both prefixes. Each prefix gives 12 names at two types plus divide
    // and powr at two types, 28 cases, filed under "half_math" or "native_math".
    const char *reduced[] = {"cos",   "exp",   "exp2",  "exp10", "log",  "log2",
                             "log10", "recip", "rsqrt", "sin",   "sqrt", "tan"};
    for (const char *prefix : {"half_", "native_"}) {
        const std::string family = std::string(prefix) + "math";
        // prefix and fn are both C strings, so one of them is made a std::string before they can
        // be joined: "native_" and "sin" give "native_sin".
        for (const char *fn : reduced)
            for (const char *type : {"float", "float4"})
                b.call(family, type, prefix + std::string(fn), {type});
        for (const char *fn : {"divide", "powr"})
            for (const char *type : {"float", "float4"})
                b.call(family, type, prefix + std::string(fn), {type, type});
    }
    // Half-precision arithmetic where the device has it.
    const std::string fp16 = "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n";
    b.call("math", "half", "sin", {"half"}, kCl12, fp16);
    b.call("math", "half4", "sqrt", {"half4"}, kCl12, fp16);
    b.call("math", "half", "fma", {"half", "half", "half"}, kCl12, fp16);
}

// The six types mix signed and unsigned, scalar and vector, and element sizes of 8, 16, 32 and 64
// bits. Each goes through 15 functions, which makes 90 cases before the single ones below.
inline void add_integer(Builder &b)
{
    for (const char *type : {"char", "ushort", "int", "uint4", "long", "ulong2"}) {
        const std::string t = type, u = unsigned_of(t);
        // abs and abs_diff return the unsigned type, since the magnitude may not fit the signed
        // one: abs of the char -128 is 128. For a type that is already unsigned, u equals t.
        b.call("integer", u, "abs", {t});
        b.call("integer", t, "clz", {t});
        b.call("integer", t, "popcount", {t});
        b.call("integer", u, "abs_diff", {t, t});
        for (const char *fn : {"add_sat", "hadd", "rhadd", "max", "min", "mul_hi", "rotate", "sub_sat"})
            b.call("integer", t, fn, {t, t});
        for (const char *fn : {"clamp", "mad_hi", "mad_sat"})
            b.call("integer", t, fn, {t, t, t});
    }
    // ctz came with OpenCL C 2.0, hence the other language version.
    b.call("integer", "int", "ctz", {"int"}, kCl20);
    b.call("integer", "ulong2", "ctz", {"ulong2"}, kCl20);
    // The overloads with scalar bounds for a vector operand.
    b.call("integer", "uint4", "max", {"uint4", "uint"});
    b.call("integer", "char4", "clamp", {"char4", "char", "char"});
    // The 24-bit multiplies are defined for 32-bit integers and their vectors alone, so they stay
    // out of the loop over six types.
    for (const char *type : {"int", "uint4"}) {
        b.call("integer", type, "mul24", {type, type});
        b.call("integer", type, "mad24", {type, type, type});
    }
    // The first operand is the high half and carries the sign, the second is the low half and is
    // unsigned, and the result is twice as wide. A high char of 1 and a low uchar of 2 give the
    // short 258.
    b.call("integer", "short", "upsample", {"char", "uchar"});
    b.call("integer", "int", "upsample", {"short", "ushort"});
    b.call("integer", "long", "upsample", {"int", "uint"});
    b.call("integer", "ulong4", "upsample", {"uint4", "uint4"});
}

// Common functions keep their operand type, several geometric ones reduce a vector to one float,
// and relational ones answer in integers. The loops are split along those lines because call()
// needs the result type spelled out.
inline void add_common_geometric_relational(Builder &b)
{
    for (const char *type : {"float", "float4"}) {
        const std::string t = type;
        for (const char *fn : {"degrees", "radians", "sign"})
            b.call("common", t, fn, {t});
        for (const char *fn : {"max", "min", "step"})
            b.call("common", t, fn, {t, t});
        for (const char *fn : {"clamp", "mix", "smoothstep"})
            b.call("common", t, fn, {t, t, t});
    }
    // The mixed forms, where scalars stand in for vector operands. Their position differs: clamp
    // and mix take the scalars last, step and smoothstep take the scalar edges first.
    b.call("common", "float4", "clamp", {"float4", "float", "float"});
    b.call("common", "float4", "mix", {"float4", "float4", "float"});
    b.call("common", "float4", "step", {"float", "float4"});
    b.call("common", "float4", "smoothstep", {"float", "float", "float4"});

    // These functions stop at four components, so the widths run from a scalar to float4.
    for (const char *type : {"float", "float2", "float3", "float4"}) {
        const std::string t = type;
        // The result is one float whatever the width of the operands; normalize below keeps the
        // vector type.
        for (const char *fn : {"dot", "distance", "fast_distance"})
            b.call("geometric", "float", fn, {t, t});
        for (const char *fn : {"length", "fast_length"})
            b.call("geometric", "float", fn, {t});
        for (const char *fn : {"normalize", "fast_normalize"})
            b.call("geometric", t, fn, {t});
    }
    // cross is defined for three and four components, so it cannot join the loop over widths.
    b.call("geometric", "float3", "cross", {"float3", "float3"});
    b.call("geometric", "float4", "cross", {"float4", "float4"});

    for (const char *type : {"float", "float4"}) {
        // A comparison of scalars gives an int and one of float4 gives an int4 mask. The choice
        // knows just these two types; another width in the loop would need its own result type
        // here.
        const std::string t = type, r = t == "float" ? "int" : "int4";
        for (const char *fn : {"isequal", "isnotequal", "isgreater", "isgreaterequal", "isless", "islessequal",
                               "islessgreater", "isordered", "isunordered"})
            b.call("relational", r, fn, {t, t});
        for (const char *fn : {"isfinite", "isinf", "isnan", "isnormal", "signbit"})
            b.call("relational", r, fn, {t});
    }
    // The answer is a single int whatever the operand. For vectors these functions look at the top
    // bit of each component, which is why char16 is tried next to the int types.
    for (const char *type : {"int", "int4", "char16"}) {
        b.call("relational", "int", "any", {type});
        b.call("relational", "int", "all", {type});
    }
    b.call("relational", "float", "bitselect", {"float", "float", "float"});
    b.call("relational", "float4", "bitselect", {"float4", "float4", "float4"});
    b.call("relational", "uint4", "bitselect", {"uint4", "uint4", "uint4"});
    // A vector select takes a mask with as many components as the data and of the same element
    // size: int4 for float4, char16 for uchar16, ulong2 for long2. It goes by the top bit of each
    // mask component, while the scalar form tests for non-zero.
    b.call("relational", "float4", "select", {"float4", "float4", "int4"});
    b.call("relational", "int", "select", {"int", "int", "int"});
    b.call("relational", "uchar16", "select", {"uchar16", "uchar16", "char16"});
    b.call("relational", "long2", "select", {"long2", "long2", "ulong2"});
}

// Three element types at five widths give 15 loads and 15 stores. The loads and stores of packed
// data are then repeated for other address spaces and for half storage.
inline void add_memory(Builder &b)
{
    for (const char *element : {"float", "char", "int"})
        for (const char *width : {"2", "3", "4", "8", "16"}) {
            // v is the vector type, "float" and "3" giving "float3". The two sides are laid out
            // differently at that width: for i = 2, vload3 reads in[6] to in[8] from packed
            // floats, while out[2] starts at byte 32 because a float3 fills 16 bytes.
            const std::string e = element, v = e + width;
            b.add("vload", "vload" + std::string(width) + "(" + e + ")",
                  "kernel void k(global " + v + " *out, global const " + e +
                      " *in) {\n  size_t i = get_global_id(0);\n  out[i] = vload" + width + "(i, in);\n}\n");
            b.add("vstore", "vstore" + std::string(width) + "(" + e + ")",
                  "kernel void k(global " + e + " *out, global const " + v +
                      " *in) {\n  size_t i = get_global_id(0);\n  vstore" + width + "(in[i], i, out);\n}\n");
        }
    // An offset counts whole vectors, so 1 reads in[4] to in[7], here from the constant address
    // space.
    b.add("vload", "vload4(constant_float)",
          "kernel void k(global float4 *out, constant float *in) { out[0] = vload4(1, in); }\n");
    // Each work-item fills one slot of the local array, which has room for local ids 0 to 11. The
    // barrier is needed because vload3(1, l) reads l[3] to l[5], slots that other work-items
    // write.
    b.add("vload", "vload3(local_float)",
          "kernel void k(global float3 *out, global float *in) {\n  local float l[12];\n"
          "  l[get_local_id(0)] = in[get_global_id(0)];\n  barrier(CLK_LOCAL_MEM_FENCE);\n"
          "  out[0] = vload3(1, l);\n}\n");
    for (const char *suffix : {"", "2", "4", "16"}) {
        const std::string s = suffix, v = "float" + s;
        b.add("vload", "vload_half" + s,
              "kernel void k(global " + v + " *out, global const half *in) {\n  size_t i = get_global_id(0);\n" +
                  "  out[i] = vload_half" + s + "(i, in);\n}\n");
        b.add("vstore", "vstore_half" + s,
              "kernel void k(global half *out, global const " + v + " *in) {\n  size_t i = get_global_id(0);\n" +
                  "  vstore_half" + s + "(in[i], i, out);\n}\n");
    }
    // Narrowing a float to a half can lose bits, so the store has a form for each rounding mode:
    // to nearest even, towards zero, up and down.
    for (const char *rounding : {"_rte", "_rtz", "_rtp", "_rtn"})
        b.add("vstore", "vstore_half" + std::string(rounding),
              "kernel void k(global half *out, global const float *in) {\n  size_t i = get_global_id(0);\n"
              "  vstore_half" +
                  std::string(rounding) + "(in[i], i, out);\n}\n");
    // The "a" forms expect the address to be aligned to the whole vector. Offset 1 is half element
    // 4, byte 8, which is a multiple of the 8 bytes of a half4.
    b.add("vload", "vloada_half4",
          "kernel void k(global float4 *out, global const half *in) { out[0] = vloada_half4(1, in); }\n");
    b.add("vstore", "vstorea_half4_rtz",
          "kernel void k(global half *out, global const float4 *in) { vstorea_half4_rtz(in[0], 1, out); }\n");
}

// Builds function names from a target type and a suffix. Conversions change the value's
// representation and may round or saturate; reinterpretations keep the bits, so they go to a
// family of their own.
inline void add_conversions(Builder &b)
{
    // Held in the order the name is read: convert_, the target, the suffix, then the argument
    // type.
    struct Conversion {
        const char *to, *suffix, *from;
    };
    // A selection of pairs, not the full product of types and modes. It mixes narrowing with
    // saturation, such as convert_uchar_sat, which turns the int 300 into 255 and -5 into 0,
    // integers too wide for a float to hold exactly, and vectors.
    const Conversion conversions[] = {
        {"int", "", "float"},
        {"int", "_sat", "float"},
        {"int", "_rte", "float"},
        {"int4", "_sat_rtp", "float4"},
        {"uint", "_sat", "float"},
        {"uchar", "_sat", "int"},
        {"char4", "_sat", "short4"},
        {"short", "_sat", "uint"},
        {"float", "", "int"},
        {"float", "_rtz", "uint"},
        {"float4", "_rtn", "int4"},
        {"long", "", "float"},
        {"ulong", "_sat", "float"},
        {"float", "", "long"},
        {"float", "_rte", "ulong"},
        {"float2", "_rtz", "long2"},
        {"long2", "_sat_rtz", "float2"},
        {"uchar4", "_sat_rte", "float4"},
        {"int", "", "long"},
        {"ulong", "", "uchar"},
        {"ushort8", "_sat", "int8"},
        {"float", "", "uchar"},
        {"char", "_sat", "float"},
        {"float3", "", "int3"},
        {"uint", "_sat", "long"},
        {"float", "_rtp", "ulong"},
    };
    // The row {"int4", "_sat_rtp", "float4"} becomes "convert_int4_sat_rtp(float4)" with an int4
    // result.
    for (const Conversion &c : conversions)
        b.call("conversion", c.to, "convert_" + std::string(c.to) + c.suffix, {c.from});
    struct Reinterpretation {
        const char *to, *from;
    };
    // Both types of a row must have the same size: long and int2 are 8 bytes, char16 and float4
    // are 16. float4 from float3 fits the rule because a float3 also takes 16 bytes.
    const Reinterpretation reinterpretations[] = {
        {"int", "float"},   {"float", "uint"},    {"uchar4", "int"},  {"int", "char4"},
        {"float4", "int4"}, {"long", "int2"},     {"int2", "ulong"},  {"ushort2", "float"},
        {"int4", "float4"}, {"char16", "float4"}, {"float3", "int3"}, {"float4", "float3"},
    };
    for (const Reinterpretation &r : reinterpretations)
        b.call("as_type", r.to, "as_" + std::string(r.to), {r.from});
}

// Runs from barriers and fences through the 32-bit and 64-bit atomics to the C11 forms. Several
// kernels share an opening text that leaves the function body open, so each case using one has to
// add its statements and the closing brace.
inline void add_synchronisation_and_atomics(Builder &b)
{
    // An open fragment: it leaves each work-item's value in l[i] and the body unclosed. The array
    // has room for 64 work-items in a group.
    const std::string local_copy = "kernel void k(global int *p) {\n  local int l[64];\n"
                                   "  size_t i = get_local_id(0);\n  l[i] = p[get_global_id(0)];\n";
    // Each work-item reads the slot of its mirror image, i = 0 taking l[63], so the result depends
    // on another work-item's store and the barrier cannot be dropped.
    b.add("sync", "barrier(local)",
          local_copy + "  barrier(CLK_LOCAL_MEM_FENCE);\n  p[get_global_id(0)] = l[63 - i];\n}\n");
    b.add("sync", "barrier(global)",
          "kernel void k(global int *p) {\n  p[get_global_id(0)] = 1;\n  barrier(CLK_GLOBAL_MEM_FENCE);\n"
          "  p[0] += p[get_global_id(0) + 1];\n}\n");
    // The fence name is both the case name and the call. The store before it and the load and
    // store after it give the fence accesses to order.
    for (const char *fence : {"mem_fence", "read_mem_fence", "write_mem_fence"})
        b.add("sync", std::string(fence),
              "kernel void k(global int *p) {\n  p[0] = 1;\n  " + std::string(fence) +
                  "(CLK_GLOBAL_MEM_FENCE);\n  p[1] = p[2];\n}\n");
    // The 2.0 spelling, with an explicit memory scope; the mirrored read is the same as in the
    // barrier case.
    b.add("sync", "work_group_barrier",
          local_copy + "  work_group_barrier(CLK_LOCAL_MEM_FENCE, memory_scope_work_group);\n"
                       "  p[get_global_id(0)] = l[63 - i];\n}\n",
          kCl20);
    b.add("sync", "atomic_work_item_fence",
          "kernel void k(global int *p) {\n  p[0] = 1;\n"
          "  atomic_work_item_fence(CLK_GLOBAL_MEM_FENCE, memory_order_seq_cst, memory_scope_device);\n"
          "  p[1] = p[2];\n}\n",
          kCl20);

    // OpenCL 1.x atomics on global and local memory.
    const char *two[] = {"atomic_add", "atomic_sub", "atomic_xchg", "atomic_min",
                         "atomic_max", "atomic_and", "atomic_or",   "atomic_xor"};
    // Two address spaces, two types and eleven functions make 44 cases.
    for (const char *space : {"global", "local"})
        for (const char *type : {"int", "uint"}) {
            const std::string s = space, t = type;
            // Gives the cases below one pointer name, a, whatever the address space. For global it
            // points at p; for local the text first declares l and copies p[0] into it by a
            // statement, because a local variable in a kernel cannot have an initialiser.
            const std::string head = "kernel void k(global " + t + " *p, global " + t + " *out) {\n" +
                                     (s == "local" ? "  local " + t + " l[4];\n  l[0] = p[0];\n" : "") + "  volatile " +
                                     s + " " + t + " *a = " + (s == "local" ? "l" : "p") + ";\n";
            for (const char *fn : two)
                b.add("atomic", std::string(fn) + "(" + s + "_" + t + ")",
                      head + "  out[get_global_id(0)] = " + fn + "(a, p[1]);\n}\n");
            for (const char *fn : {"atomic_inc", "atomic_dec"})
                b.add("atomic", std::string(fn) + "(" + s + "_" + t + ")",
                      head + "  out[get_global_id(0)] = " + fn + "(a);\n}\n");
            b.add("atomic", "atomic_cmpxchg(" + s + "_" + t + ")",
                  head + "  out[get_global_id(0)] = atomic_cmpxchg(a, p[1], p[2]);\n}\n");
        }
    // The exchange is the one atomic of this older set that also takes a float.
    b.add("atomic", "atomic_xchg(global_float)",
          "kernel void k(global float *p, global float *out) { out[0] = atomic_xchg(p, out[1]); }\n");
    b.add("atomic", "atom_add(global_int)",
          "kernel void k(global int *p, global int *out) { out[0] = atom_add(p, 3); }\n", kCl12,
          "#pragma OPENCL EXTENSION cl_khr_global_int32_base_atomics : enable\n");
    const std::string int64 = "#pragma OPENCL EXTENSION cl_khr_int64_base_atomics : enable\n"
                              "#pragma OPENCL EXTENSION cl_khr_int64_extended_atomics : enable\n";
    for (const char *fn :
         {"atom_add", "atom_sub", "atom_xchg", "atom_min", "atom_max", "atom_and", "atom_or", "atom_xor"})
        for (const char *type : {"long", "ulong"})
            b.add("atomic64", std::string(fn) + "(global_" + type + ")",
                  "kernel void k(global " + std::string(type) + " *p, global " + type +
                      " *out) { out[get_global_id(0)] = " + fn + "(p, out[0]); }\n",
                  kCl12, int64);
    for (const char *fn : {"atom_inc", "atom_dec"})
        b.add("atomic64", std::string(fn) + "(global_long)",
              "kernel void k(global long *p, global long *out) { out[get_global_id(0)] = " + std::string(fn) +
                  "(p); }\n",
              kCl12, int64);
    b.add("atomic64", "atom_cmpxchg(global_long)",
          "kernel void k(global long *p, global long *out) { out[get_global_id(0)] = atom_cmpxchg(p, out[0], "
          "out[1]); }\n",
          kCl12, int64);
    // A local variable cannot be initialised where it is declared, so it is assigned in a
    // statement. The barrier keeps an atomic of one work-item from being overwritten by another's
    // zero.
    b.add("atomic64", "atom_add(local_long)",
          "kernel void k(global long *out) {\n  local long l;\n  l = 0;\n  barrier(CLK_LOCAL_MEM_FENCE);\n"
          "  out[get_global_id(0)] = atom_add(&l, 2L);\n}\n",
          kCl12, int64);

    // C11 atomics.
    const std::string c11 = "kernel void k(global atomic_int *a, global int *out) {\n  size_t i = get_global_id(0);\n";
    // atomic_exchange is not a fetch function but has the same shape, an object and one operand
    // returning the old value, so it shares the loop.
    const char *fetch[] = {"atomic_fetch_add", "atomic_fetch_sub", "atomic_fetch_or",  "atomic_fetch_xor",
                           "atomic_fetch_and", "atomic_fetch_min", "atomic_fetch_max", "atomic_exchange"};
    for (const char *fn : fetch)
        b.add("c11_atomic", std::string(fn) + "(atomic_int)", c11 + "  out[i] = " + fn + "(a, out[1]);\n}\n", kCl20);
    // The explicit form names its memory order and scope, where the plain one above is
    // sequentially consistent.
    b.add("c11_atomic", "atomic_fetch_add_explicit(atomic_int)",
          c11 + "  out[i] = atomic_fetch_add_explicit(a, 1, memory_order_relaxed, memory_scope_work_group);\n}\n",
          kCl20);
    b.add("c11_atomic", "atomic_load(atomic_int)", c11 + "  out[i] = atomic_load(a);\n}\n", kCl20);
    // A load may acquire and a store may release, but not the reverse, so the two explicit cases
    // use different orders.
    b.add("c11_atomic", "atomic_load_explicit(atomic_int)",
          c11 + "  out[i] = atomic_load_explicit(a, memory_order_acquire);\n}\n", kCl20);
    b.add("c11_atomic", "atomic_store(atomic_int)", c11 + "  atomic_store(a, out[i]);\n}\n", kCl20);
    b.add("c11_atomic", "atomic_store_explicit(atomic_int)",
          c11 + "  atomic_store_explicit(a, out[i], memory_order_release, memory_scope_device);\n}\n", kCl20);
    b.add("c11_atomic", "atomic_init(atomic_int)", c11 + "  atomic_init(a, out[i]);\n}\n", kCl20);
    // On a mismatch the function writes the value it found into expected. Storing expected to
    // out[1] keeps that second result in use.
    for (const char *fn : {"atomic_compare_exchange_strong", "atomic_compare_exchange_weak"})
        b.add("c11_atomic", std::string(fn) + "(atomic_int)",
              c11 + "  int expected = out[0];\n  out[i] = " + fn + "(a, &expected, 7);\n  out[1] = expected;\n}\n",
              kCl20);
    b.add("c11_atomic", "atomic_fetch_min(atomic_uint)",
          "kernel void k(global atomic_uint *a, global uint *out) { out[0] = atomic_fetch_min(a, out[1]); }\n", kCl20);
    b.add("c11_atomic", "atomic_exchange(atomic_float)",
          "kernel void k(global atomic_float *a, global float *out) { out[0] = atomic_exchange(a, out[1]); }\n", kCl20);
    b.add("c11_atomic", "atomic_load(atomic_float)",
          "kernel void k(global atomic_float *a, global float *out) { out[0] = atomic_load(a); }\n", kCl20);
    // One work-item initialises the counter and the barrier holds the others back until that is
    // done; without it an addition could come before atomic_init.
    b.add("c11_atomic", "atomic_fetch_add(local_atomic_int)",
          "kernel void k(global int *out) {\n  local atomic_int l;\n  if (get_local_id(0) == 0)\n"
          "    atomic_init(&l, 0);\n  barrier(CLK_LOCAL_MEM_FENCE);\n  out[get_global_id(0)] = atomic_fetch_add(&l, "
          "1);\n}\n",
          kCl20);
    b.add("c11_atomic", "atomic_flag_test_and_set",
          "kernel void k(global atomic_flag *f, global int *out) {\n  out[0] = atomic_flag_test_and_set(f);\n"
          "  atomic_flag_clear(f);\n}\n",
          kCl20);
    // The 64-bit atomic types depend on the same two extensions as the atom_ functions, so the
    // prelude is needed in 2.0 as well.
    for (const char *fn : {"atomic_fetch_add", "atomic_fetch_max", "atomic_exchange"})
        b.add("c11_atomic64", std::string(fn) + "(atomic_long)",
              "kernel void k(global atomic_long *a, global long *out) { out[get_global_id(0)] = " + std::string(fn) +
                  "(a, out[0]); }\n",
              kCl20, int64);
    b.add("c11_atomic64", "atomic_compare_exchange_strong(atomic_ulong)",
          "kernel void k(global atomic_ulong *a, global ulong *out) {\n  ulong e = out[0];\n"
          "  out[1] = atomic_compare_exchange_strong(a, &e, out[2]);\n  out[3] = e;\n}\n",
          kCl20, int64);
}

// Runs the same set for both scopes by putting the scope in front of the function name. Two
// predicates, twenty reductions and scans and two broadcasts make 24 cases for each scope; the
// cases after the loop have no counterpart in the other scope.
inline void add_groups(Builder &b)
{
    const std::string subgroups = "#pragma OPENCL EXTENSION cl_khr_subgroups : enable\n";
    for (const char *scope : {"work_group", "sub_group"}) {
        const std::string s = scope, family = s;
        // Sub-group functions need their extension enabled, while the work-group functions belong
        // to OpenCL C 2.0 itself.
        const std::string prelude = s == "sub_group" ? subgroups : "";
        b.call(family, "int", s + "_all", {"int"}, kCl20, prelude);
        b.call(family, "int", s + "_any", {"int"}, kCl20, prelude);
        // Scope and operation join to a name such as "work_group_scan_exclusive_max". An inclusive
        // scan counts the work-item's own value and an exclusive one does not: for 1, 2, 3 an
        // inclusive add gives 1, 3, 6.
        for (const char *type : {"int", "uint", "long", "float"})
            for (const char *op :
                 {"reduce_add", "reduce_min", "reduce_max", "scan_inclusive_add", "scan_exclusive_max"})
                b.call(family, type, s + "_" + op, {type}, kCl20, prelude);
        // Written with add() because the work-item id must be the same for the whole group; call()
        // would read it from an array at each work-item's index.
        b.add(family, s + "_broadcast(float)",
              "kernel void k(global float *out, global float *a) { out[get_global_id(0)] = " + s +
                  "_broadcast(a[get_global_id(0)], 0); }\n",
              kCl20, prelude);
        // Broadcasts from id 1, so the group needs at least two members when the kernel runs.
        b.add(family, s + "_broadcast(int)",
              "kernel void k(global int *out, global int *a) { out[get_global_id(0)] = " + s +
                  "_broadcast(a[get_global_id(0)], 1); }\n",
              kCl20, prelude);
    }
    // With two dimensions the source work-item is named by one local id for each. Sub-groups have
    // a single dimension, so this form exists for work-groups alone.
    b.add("work_group", "work_group_broadcast(int,size_t,size_t)",
          "kernel void k(global int *out, global int *a) { out[get_global_id(0)] = "
          "work_group_broadcast(a[get_global_id(0)], 1, 0); }\n",
          kCl20);
    // Queries without arguments that return a uint, so one kernel text fits them.
    for (const char *fn : {"get_sub_group_size", "get_max_sub_group_size", "get_num_sub_groups",
                           "get_enqueued_num_sub_groups", "get_sub_group_id", "get_sub_group_local_id"})
        b.add("sub_group", fn,
              "kernel void k(global uint *out) { out[get_global_id(0)] = " + std::string(fn) + "(); }\n", kCl20,
              subgroups);
    // The index with its lowest bit flipped pairs neighbours, 0 with 1 and 4 with 5, so each reads
    // what the other stored. The barrier orders that exchange within one sub-group.
    b.add("sub_group", "sub_group_barrier",
          "kernel void k(global int *p) {\n  local int l[64];\n  l[get_local_id(0)] = p[get_global_id(0)];\n"
          "  sub_group_barrier(CLK_LOCAL_MEM_FENCE);\n  p[get_global_id(0)] = l[get_local_id(0) ^ 1];\n}\n",
          kCl20, subgroups);
}

// Results go to ulong because these functions return size_t, which is 64 bits wide on a 64-bit
// device; get_work_dim returns a uint and is stored as one.
inline void add_work_items(Builder &b)
{
    // The dimension is a kernel argument, not a constant, so the compiler has to handle a
    // dimension it learns at run time.
    for (const char *fn : {"get_global_size", "get_global_id", "get_local_size", "get_local_id", "get_num_groups",
                           "get_group_id", "get_global_offset"})
        b.add("work_item", std::string(fn) + "(dim)",
              "kernel void k(global ulong *out, uint d) { out[get_global_id(0)] = " + std::string(fn) + "(d); }\n");
    b.add("work_item", "get_work_dim", "kernel void k(global uint *out) { out[0] = get_work_dim(); }\n");
    // The enqueued size can differ from the actual local size in 2.0, where the last work-groups
    // may be smaller.
    b.add("work_item", "get_enqueued_local_size",
          "kernel void k(global ulong *out) { out[0] = get_enqueued_local_size(1); }\n", kCl20);
    for (const char *fn : {"get_global_linear_id", "get_local_linear_id"})
        b.add("work_item", fn,
              "kernel void k(global ulong *out) { out[get_global_id(0)] = " + std::string(fn) + "(); }\n", kCl20);
}

// Tables of reads, writes and queries, each turned into a kernel by one loop, with single cases
// for what the tables cannot express. Row types must agree with the function: the f functions use
// float4, the i ones int4 and the ui ones uint4.
inline void add_images(Builder &b)
{
    // Ends after the access qualifier, so the image type must be the next text added. Reads and
    // queries use it; writes carry their own write_only opening.
    const std::string head = "kernel void k(read_only ";
    // sampler tells whether the call takes a sampler argument; the loop uses it for the case name,
    // the parameter list and the call.
    struct Read {
        const char *fn, *image, *coordinate, *result;
        bool sampler;
    };
    // Rows without a sampler have integer coordinates, as the language requires. The coordinate
    // has room for the layer of an array, and images that need three values take four components,
    // the last of which is ignored.
    const Read reads[] = {
        {"read_imagef", "image2d_t", "int2", "float4", true},
        {"read_imagef", "image2d_t", "float2", "float4", true},
        {"read_imagei", "image2d_t", "int2", "int4", true},
        {"read_imageui", "image2d_t", "float2", "uint4", true},
        {"read_imagef", "image2d_t", "int2", "float4", false},
        {"read_imagef", "image3d_t", "float4", "float4", true},
        {"read_imagef", "image1d_t", "int", "float4", false},
        {"read_imagef", "image1d_t", "float", "float4", true},
        {"read_imagef", "image2d_array_t", "float4", "float4", true},
        {"read_imageui", "image1d_buffer_t", "int", "uint4", false},
        {"read_imagei", "image1d_array_t", "int2", "int4", false},
    };
    for (const Read &r : reads) {
        // A row with a sampler gives "read_imagef(img, s, c[get_global_id(0)])"; without one the
        // "s, " drops out. The same flag must guard the parameter below, or the call would name an
        // undeclared s.
        const std::string call = std::string(r.fn) + "(img, " + (r.sampler ? "s, " : "") + "c[get_global_id(0)])";
        b.add("image", std::string(r.fn) + "(" + r.image + "," + (r.sampler ? "sampler_t," : "") + r.coordinate + ")",
              head + r.image + " img, " + (r.sampler ? "sampler_t s, " : "") + "global " + r.coordinate +
                  " *c, global " + r.result + " *out) {\n  out[get_global_id(0)] = " + call + ";\n}\n");
    }
    // The sampler is a program-scope constant here, so its settings are known at compile time,
    // unlike the sampler arguments above.
    b.add("image", "read_imagef(image2d_t,constant_sampler,float2)",
          "constant sampler_t s = CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_LINEAR;\n"
          "kernel void k(read_only image2d_t img, global float2 *c, global float4 *out) {\n"
          "  out[get_global_id(0)] = read_imagef(img, s, c[get_global_id(0)]);\n}\n");
    struct Write {
        const char *fn, *image, *coordinate, *value;
    };
    // The coordinate follows the image: int2 for 2D, int for 1D and buffers, int4 for a 2D array,
    // whose third component is the layer.
    const Write writes[] = {
        {"write_imagef", "image2d_t", "int2", "float4"},       {"write_imagei", "image2d_t", "int2", "int4"},
        {"write_imageui", "image1d_t", "int", "uint4"},        {"write_imagef", "image2d_array_t", "int4", "float4"},
        {"write_imagef", "image1d_buffer_t", "int", "float4"},
    };
    for (const Write &w : writes)
        b.add("image", std::string(w.fn) + "(" + w.image + "," + w.coordinate + ")",
              "kernel void k(write_only " + std::string(w.image) + " img, global " + w.coordinate + " *c, global " +
                  w.value + " *v) {\n  " + w.fn + "(img, c[get_global_id(0)], v[get_global_id(0)]);\n}\n");
    // Writing to a 3D image needs an extension in this language version, so the case stands
    // outside the table, which passes no prelude.
    b.add("image", "write_imagef(image3d_t,int4)",
          "kernel void k(write_only image3d_t img, global int4 *c, global float4 *v) {\n"
          "  write_imagef(img, c[0], v[0]);\n}\n",
          kCl12, "#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable\n");
    // One image both read and written, a qualifier that OpenCL C 2.0 added. The read goes without
    // a sampler, as read_write images require.
    b.add("image", "read_write_image2d_t",
          "kernel void k(read_write image2d_t img) {\n  int2 c = (int2)(get_global_id(0), get_global_id(1));\n"
          "  float4 v = read_imagef(img, c);\n  write_imagef(img, c, v * 2.0f);\n}\n",
          kCl20);
    // result is the type the query returns, which is also the element type of the output buffer.
    struct Query {
        const char *fn, *image, *result;
    };
    // get_image_dim returns an int2 for a 2D image and an int4 for a 3D one, and
    // get_image_array_size returns a size_t, so the type is kept in each row.
    const Query queries[] = {
        {"get_image_width", "image2d_t", "int"},         {"get_image_height", "image2d_t", "int"},
        {"get_image_depth", "image3d_t", "int"},         {"get_image_dim", "image2d_t", "int2"},
        {"get_image_dim", "image3d_t", "int4"},          {"get_image_channel_data_type", "image2d_t", "int"},
        {"get_image_channel_order", "image1d_t", "int"}, {"get_image_array_size", "image2d_array_t", "size_t"},
        {"get_image_width", "image1d_buffer_t", "int"},
    };
    for (const Query &q : queries)
        b.add("image", std::string(q.fn) + "(" + q.image + ")",
              head + q.image + " img, global " + q.result + " *out) { out[0] = " + q.fn + "(img); }\n");
}

// The cases here share no shape that a table could hold, so each carries its whole source. The
// address-space group needs 2.0 for the generic pointers; the others use the default version.
inline void add_copies_printf_and_spaces(Builder &b)
{
    // The copy may still be running when the call returns, so the event is waited for before l is
    // read. The last argument 0 means there is no earlier event to join.
    b.add("async_copy", "async_work_group_copy(local,global)",
          "kernel void k(global float *in, global float *out) {\n  local float l[64];\n"
          "  event_t e = async_work_group_copy(l, in, 64, 0);\n  wait_group_events(1, &e);\n"
          "  out[get_global_id(0)] = l[63 - get_local_id(0)];\n}\n");
    // The other direction: the barrier makes sure the work-items have filled l before the group
    // copies it out. The mask keeps the index within the 16 elements.
    b.add("async_copy", "async_work_group_copy(global,local)",
          "kernel void k(global int4 *out) {\n  local int4 l[16];\n  l[get_local_id(0) & 15] = (int4)(1);\n"
          "  barrier(CLK_LOCAL_MEM_FENCE);\n  event_t e = async_work_group_copy(out, l, 16, 0);\n"
          "  wait_group_events(1, &e);\n}\n");
    // Sixteen elements with a stride of 4 are gathered from in[0], in[4] and so on to in[60] into
    // consecutive slots of l.
    b.add("async_copy", "async_work_group_strided_copy",
          "kernel void k(global float4 *in, global float4 *out) {\n  local float4 l[16];\n"
          "  event_t e = async_work_group_strided_copy(l, in, 16, 4, 0);\n  wait_group_events(1, &e);\n"
          "  out[get_global_id(0)] = l[get_local_id(0) & 15];\n}\n");
    // prefetch is a hint and changes no value, so an ordinary load and store follow it.
    b.add("async_copy", "prefetch",
          "kernel void k(global float4 *in, global float4 *out) {\n  prefetch(in, 8);\n"
          "  out[get_global_id(0)] = in[get_global_id(0)];\n}\n");

    // The doubled backslash leaves an escape sequence in the kernel source; a single one would put
    // a real line break inside its string literal.
    b.add("printf", "printf(literal)", "kernel void k() { printf(\"hello\\n\"); }\n");
    b.add("printf", "printf(int)", "kernel void k(global int *p) { printf(\"%d\\n\", p[get_global_id(0)]); }\n");
    b.add("printf", "printf(float,string)",
          "kernel void k(global float *p) { printf(\"%f %s\\n\", p[0], \"done\"); }\n");
    // The v4 in the format takes a whole float4 as one argument.
    b.add("printf", "printf(float4)", "kernel void k(global float4 *p) { printf(\"%v4f\\n\", p[0]); }\n");
    // Mixes 32-bit and 64-bit arguments, so the offset of each depends on the sizes of those
    // before it.
    b.add("printf", "printf(char,uint,long,hex)",
          "kernel void k(global long *p) { printf(\"%c %u %ld %x\\n\", 'a', (uint)p[0], p[1], (int)p[2]); }\n");

    // w picks the address space at run time, so the conversion cannot be settled at compile time.
    // to_global gives null for a pointer into another space, hence the test before the store.
    b.add("address_space", "to_global",
          "kernel void k(global int *p, local int *l, int w) {\n  generic int *g = w ? (generic int *)p : "
          "(generic int *)l;\n  global int *q = to_global(g);\n  if (q)\n    q[0] = 1;\n}\n",
          kCl20);
    b.add("address_space", "to_local",
          "kernel void k(global int *p, local int *l, int w) {\n  generic int *g = w ? (generic int *)p : "
          "(generic int *)l;\n  local int *q = to_local(g);\n  p[1] = q != 0;\n}\n",
          kCl20);
    // v gives the generic pointer a private object to point at; the null test of the result is
    // stored so that the conversion stays in use.
    b.add("address_space", "to_private",
          "kernel void k(global int *p, int w) {\n  int v = 3;\n  generic int *g = w ? (generic int *)p : &v;\n"
          "  private int *q = to_private(g);\n  p[1] = q != 0;\n}\n",
          kCl20);
    // One helper is called with a global and a local pointer, so its loads have to work for either
    // space. sum(p + 1, 4) covers p[1] to p[4].
    b.add("address_space", "generic_function",
          "int sum(generic int *a, int n) {\n  int s = 0;\n  for (int j = 0; j < n; j++)\n    s += a[j];\n"
          "  return s;\n}\nkernel void k(global int *p) {\n  local int l[4];\n  l[get_local_id(0) & 3] = 1;\n"
          "  barrier(CLK_LOCAL_MEM_FENCE);\n  p[0] = sum(p + 1, 4) + sum(l, 4);\n}\n",
          kCl20);
}

// Work that a kernel starts itself, and data passed between kernels. The enqueue cases need block
// literals and device queues, the pipe cases typed packets, and both belong to 2.0.
inline void add_enqueue_and_pipes(Builder &b)
{
    // The block captures p, so the pointer has to travel with the enqueued work.
    b.add("enqueue", "enqueue_kernel(ndrange_1D)",
          "kernel void k(global int *p) {\n  enqueue_kernel(get_default_queue(), CLK_ENQUEUE_FLAGS_NO_WAIT,\n"
          "                 ndrange_1D(4), ^{ p[get_global_id(0)] = 1; });\n}\n",
          kCl20);
    // A 2 by 2 range whose completion is tied to an event. The kernel owns that event and releases
    // it once it is no longer needed.
    b.add("enqueue", "enqueue_kernel(ndrange_2D,events)",
          "kernel void k(global int *p) {\n  clk_event_t e;\n  size_t g[2] = {2, 2};\n"
          "  enqueue_kernel(get_default_queue(), CLK_ENQUEUE_FLAGS_WAIT_KERNEL, ndrange_2D(g), 0, 0, &e,\n"
          "                 ^{ p[get_global_id(1)] = 2; });\n  release_event(e);\n}\n",
          kCl20);
    // The block's local pointer gets its memory from the size at the end of the call: 16u bytes,
    // room for four ints. The parameter must be local void, so the block casts it before use.
    b.add("enqueue", "enqueue_kernel(local_argument)",
          "kernel void k(global int *p) {\n  enqueue_kernel(get_default_queue(), CLK_ENQUEUE_FLAGS_NO_WAIT,\n"
          "                 ndrange_1D(4, 4), ^(local void *l) { ((local int *)l)[0] = 1; p[0] = 2; }, 16u);\n}\n",
          kCl20);
    // Both queries take a block without running it.
    b.add("enqueue", "get_kernel_work_group_size",
          "kernel void k(global uint *p) {\n  p[0] = get_kernel_work_group_size(^{ p[1] = 1; });\n"
          "  p[2] = get_kernel_preferred_work_group_size_multiple(^{ p[1] = 2; });\n}\n",
          kCl20);
    // The marker waits on the user event, so it cannot complete until the status is set. Both
    // events are created here and released here.
    b.add("enqueue", "enqueue_marker",
          "kernel void k(global int *p) {\n  clk_event_t user = create_user_event();\n  clk_event_t m;\n"
          "  enqueue_marker(get_default_queue(), 1, &user, &m);\n  set_user_event_status(user, CL_COMPLETE);\n"
          "  release_event(user);\n  release_event(m);\n  p[0] = 1;\n}\n",
          kCl20);

    b.add("pipe", "write_pipe",
          "kernel void k(write_only pipe int p, global int *a) {\n"
          "  write_pipe(p, &a[get_global_id(0)]);\n}\n",
          kCl20);
    // read_pipe returns 0 when a packet was read; on an empty pipe v holds nothing new, so the
    // store is skipped.
    b.add("pipe", "read_pipe",
          "kernel void k(read_only pipe float4 p, global float4 *a) {\n  float4 v = 0;\n"
          "  if (read_pipe(p, &v) == 0)\n    a[get_global_id(0)] = v;\n}\n",
          kCl20);
    // A reservation goes through a fixed order: reserve, test the id, write packets by index,
    // commit. The test matters because a full pipe yields an invalid id.
    b.add("pipe", "reserve_write_pipe",
          "kernel void k(write_only pipe int p, global int *a) {\n  reserve_id_t r = reserve_write_pipe(p, 1);\n"
          "  if (is_valid_reserve_id(r)) {\n    write_pipe(p, r, 0, &a[0]);\n    commit_write_pipe(p, r);\n  }\n}\n",
          kCl20);
    // Reserves two packets and reads index 1, the second of them.
    b.add("pipe", "reserve_read_pipe",
          "kernel void k(read_only pipe int p, global int *a) {\n  reserve_id_t r = reserve_read_pipe(p, 2);\n"
          "  if (is_valid_reserve_id(r)) {\n    read_pipe(p, r, 1, &a[0]);\n    commit_read_pipe(p, r);\n  }\n}\n",
          kCl20);
    // The reservation is made by the group as a whole, one packet for each work-item, and the
    // local id picks the packet. Reserve and commit are group operations that each work-item has
    // to reach, so the commit stands outside the if.
    b.add("pipe", "work_group_reserve_write_pipe",
          "kernel void k(write_only pipe int p, global int *a) {\n"
          "  reserve_id_t r = work_group_reserve_write_pipe(p, get_local_size(0));\n"
          "  if (is_valid_reserve_id(r))\n    write_pipe(p, r, get_local_id(0), &a[get_global_id(0)]);\n"
          "  work_group_commit_write_pipe(p, r);\n}\n",
          kCl20);
    b.add("pipe", "sub_group_reserve_read_pipe",
          "#pragma OPENCL EXTENSION cl_khr_subgroups : enable\n"
          "kernel void k(read_only pipe int p, global int *a) {\n"
          "  reserve_id_t r = sub_group_reserve_read_pipe(p, get_sub_group_size());\n"
          "  if (is_valid_reserve_id(r))\n    read_pipe(p, r, get_sub_group_local_id(), &a[get_global_id(0)]);\n"
          "  sub_group_commit_read_pipe(p, r);\n}\n",
          kCl20);
    b.add("pipe", "get_pipe_num_packets",
          "kernel void k(read_only pipe int p, global uint *a) {\n  a[0] = get_pipe_num_packets(p);\n"
          "  a[1] = get_pipe_max_packets(p);\n}\n",
          kCl20);
}

// The plain patterns kernels are made of.
inline void add_patterns(Builder &b)
{
    // Pairs of a name and a whole kernel. They are built with the default language version, so a
    // pattern that needs generic pointers or other 2.0 features does not fit this table. Some rows
    // differ in one respect: switch_dense switches on a value from memory that is the same for the
    // work-items, switch_divergent on the global id, so neighbours take different branches.
    const char *patterns[][2] = {
        {"char_at_int", "kernel void k(global char *p, int i) { p[0] = p[i]; }\n"},
        {"char_at_int_sum", "kernel void k(global char *p, global int *q, int i) { q[i] = p[i] + 1; }\n"},
        {"store_char2_zero", "kernel void k(global char2 *p) { p[0] = (char2)(0, 0); }\n"},
        {"store_uchar4_constant", "kernel void k(global uchar4 *p) { p[1] = (uchar4)(1, 2, 3, 250); }\n"},
        {"float_division", "kernel void k(global float *p) { p[0] = p[1] / p[2]; }\n"},
        {"float4_division", "kernel void k(global float4 *p) { p[get_global_id(0)] = p[1] / p[2]; }\n"},
        {"float3_global",
         "kernel void k(global float3 *p) {\n  size_t i = get_global_id(0);\n  p[i] = p[i + 1] * 2.0f + p[0];\n}\n"},
        {"vload3_vstore3",
         "kernel void k(global float *p) {\n  size_t i = get_global_id(0);\n  vstore3(vload3(i, p) + 1.0f, i + 4, "
         "p);\n}\n"},
        {"int_division", "kernel void k(global int *p) { p[0] = p[1] / p[2]; p[3] = p[4] % p[5]; }\n"},
        {"uint_division", "kernel void k(global uint *p) { p[0] = p[1] / p[2]; p[3] = p[4] % p[5]; }\n"},
        {"long_arithmetic",
         "kernel void k(global long *p) {\n  p[0] = p[1] * p[2];\n  p[3] = p[4] / p[5];\n  p[6] = p[7] % p[8];\n"
         "  p[9] = p[10] >> (p[11] & 63);\n}\n"},
        {"short_arithmetic", "kernel void k(global short *p) { p[0] = (short)(p[1] * p[2] + p[3]); }\n"},
        {"private_array",
         "kernel void k(global int *p, int i) {\n  int a[8];\n  for (int j = 0; j < 8; j++)\n    a[j] = p[j];\n"
         "  p[0] = a[i & 7];\n}\n"},
        {"loop_sum",
         "kernel void k(global float *p, int n) {\n  float s = 0.0f;\n  for (int j = 0; j < n; j++)\n    s += "
         "p[j];\n  p[0] = s;\n}\n"},
        {"constant_table",
         "constant int table[4] = {3, 1, 4, 1};\nkernel void k(global int *p) { p[0] = table[p[1] & 3]; }\n"},
        {"struct_argument",
         "typedef struct { int a; float b; } pair;\nkernel void k(global pair *p, pair q) { p[0].a = q.a; p[0].b = "
         "q.b * 2.0f; }\n"},
        {"local_argument", "kernel void k(global int *p, local int *l) {\n  l[get_local_id(0)] = p[get_global_id(0)];\n"
                           "  barrier(CLK_LOCAL_MEM_FENCE);\n  p[get_global_id(0)] = l[0];\n}\n"},
        {"shuffle", "kernel void k(global float4 *p, global uint4 *m) { p[0] = shuffle(p[1], m[0]); }\n"},
        {"shuffle2", "kernel void k(global int8 *p, global int4 *a, global uint8 *m) { p[0] = shuffle2(a[0], a[1], "
                     "m[0]); }\n"},
        {"vec_step", "kernel void k(global int *p) { p[0] = vec_step(float3) + vec_step(p[1]); }\n"},
        {"swizzle_float4", "kernel void k(global float4 *p) { p[0].wzyx = p[1].xxyy + p[2].zwzw; }\n"},
        {"long_to_float_cast", "kernel void k(global long *p, global float *q) { q[0] = (float)p[0]; }\n"},
        {"ulong_to_float_cast", "kernel void k(global ulong *p, global float *q) { q[0] = (float)p[0]; }\n"},
        {"float_to_long_cast", "kernel void k(global float *p, global long *q) { q[0] = (long)p[0]; }\n"},
        {"float_to_ulong_cast", "kernel void k(global float *p, global ulong *q) { q[0] = (ulong)p[0]; }\n"},
        {"switch_dense",
         "kernel void k(global int *p) {\n  int r;\n  switch (p[0]) {\n  case 0: r = p[1]; break;\n"
         "  case 1: r = p[2] * 3; break;\n  case 2: r = p[3] - 1; break;\n  case 3: r = p[4] ^ 5; break;\n"
         "  case 4: r = p[5] + p[6]; break;\n  case 5: r = 7; break;\n  default: r = -1;\n  }\n  p[7] = r;\n}\n"},
        {"switch_divergent",
         "kernel void k(global int *p) {\n  int r;\n  switch (get_global_id(0) & 3) {\n  case 0: r = p[1]; break;\n"
         "  case 1: r = p[2] * 3; break;\n  case 2: r = p[3] - 1; break;\n  default: r = -1;\n  }\n"
         "  p[get_global_id(0)] = r;\n}\n"},
        {"helper_function",
         "float twice(float x) { return x * 2.0f; }\nkernel void k(global float *p) { p[0] = twice(p[1]); }\n"},
    };
    for (const auto &pattern : patterns)
        b.add("pattern", pattern[0], pattern[1]);
}

} // namespace detail

// Builds the whole corpus anew on each call, in the same order each time. A new add_ function has
// no effect until it is called here.
inline std::vector<Case> generate()
{
    std::vector<Case> cases;
    // The builder keeps a pointer to the local vector, so it must not be used after the return.
    detail::Builder b(&cases);
    detail::add_math(b);
    detail::add_integer(b);
    detail::add_common_geometric_relational(b);
    detail::add_memory(b);
    detail::add_conversions(b);
    detail::add_synchronisation_and_atomics(b);
    detail::add_groups(b);
    detail::add_work_items(b);
    detail::add_images(b);
    detail::add_copies_printf_and_spaces(b);
    detail::add_enqueue_and_pipes(b);
    detail::add_patterns(b);
    return cases;
}

// The first line of a build log that says why the build failed (an error
// of the front end, or the kernel compile's refusal), in the list's form.
inline std::string reason_of(const std::string &log)
{
    // Holds the best line so far: the first non-empty line until a line that names an error
    // replaces it, so a log without such a line still yields a reason. It stays empty for an empty
    // log.
    std::string chosen;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        // The last line may lack a newline; end then moves to the end of the log, and the step
        // past it ends the loop.
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        if (chosen.empty() && !line.empty())
            chosen = line;
        // The first match wins, since later errors often follow from the first. In a log with a
        // warning line and then "<source>:3:5: error: bad", the warning is chosen first and then
        // replaced.
        if (line.find("error") != std::string::npos || line.find("cannot be compiled") != std::string::npos) {
            chosen = line;
            break;
        }
        start = end + 1;
    }
    // A front-end position ("<source>:3:5: ") goes, as the GLSL list does.
    const size_t position = chosen.find(": error: ");
    // Skipping two characters drops the ": " and keeps the word error: "<source>:3:5: error: bad"
    // becomes "error: bad". A line without that pattern is passed on whole.
    if (position != std::string::npos)
        chosen = chosen.substr(position + 2);
    return ccomp_glsl::reason_of(chosen);
}

// Whether a program container holds a code object (a VBS2 binary) for
// kernel "k" of the Drovane architecture at 64-bit addresses.
inline bool container_has_code(const std::vector<uint8_t> &bytes)
{
    // The container stays alive to the end of the function, while the view and the entry found
    // through it are plain pointers that are not released here.
    std::unique_ptr<clcc::program_binary> container = clcc::program_binary::open(bytes.data(), bytes.size());
    if (container == nullptr)
        return false;
    clcc::binary_target_view *view = container->find_target_view(clcc::BINARY_ARCH_DROVANE, 64, "*");
    // A missing view gives a null entry, so one test below covers both cases.
    clcc::binary_kernel_entry *entry = view != nullptr ? view->kernel_entry("k", 0) : nullptr;
    clcc::binary_record record;
    // The record is read only after get_binary has returned 0; the null test comes first so that
    // the call is not made without an entry.
    if (entry == nullptr || entry->get_binary(&record) != 0)
        return false;
    // Worked out before the release below, after which the bytes may be gone.
    const bool has_code = record.size > 0 && record.bytes != nullptr;
    // The record can bring its own release function, which gets the owner back; a null function
    // means there is nothing to call.
    if (record.release != nullptr)
        record.release(record.owner);
    return has_code;
}

} // namespace clcc_corpus

#endif
