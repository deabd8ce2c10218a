// The math, common, geometric, integer and relational built-ins: their
// records as the main table's callbacks hand them on, calls of them through
// the front end, and an audit of the whole table.

#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/clcc/builtins/vexa_clcc_builtins.h"
#include "compiler/clcc/frontend/vexa_clcc_extensions.h"
#include "tests/compiler/clcc/clcc_builtin_records.h"

namespace {

using clcc_test::builtin_params_of;
using clcc_test::builtin_records;
using records = std::vector<const clcc::builtin_decl *>;
using params = std::vector<std::string>;

// Splits on single spaces and drops empty pieces, so a doubled, leading or trailing space adds no
// empty name. An empty text gives an empty vector.
std::vector<std::string> words(const char *text)
{
    std::vector<std::string> out;
    for (const char *p = text; *p != 0;) {
        // strcspn stops at the next space or at the terminator, so the last word needs no trailing
        // space.
        const size_t n = strcspn(p, " ");
        if (n > 0)
            out.emplace_back(p, n);
        // Steps over the separator only when there is one. At the end of the text p[n] is the
        // terminator, so p lands on it and the loop ends instead of running past it.
        p += n + (p[n] == ' ');
    }
    return out;
}

// The literals are joined by the language with nothing between them, so each piece but the last
// must end in a space. Without it "expm1 " and "fabs" would become the single name "expm1fabs";
// the check for 95 names below would notice. No name may appear twice, because the record total of
// the family is summed over this list.
const std::vector<std::string> math_names = words(
    "acos acosh acospi asin asinh asinpi atan atanh atanpi cbrt ceil cos cosh cospi erf erfc exp exp2 exp10 expm1 "
    "fabs floor lgamma log log2 log10 log1p logb rint round rsqrt sin sinh sinpi sqrt tan tanh tanpi tgamma trunc "
    "atan2 atan2pi copysign fdim fmod hypot maxmag minmag nextafter pow powr remainder fmax fmin fma mad pown rootn "
    "ldexp ilogb nan fract modf sincos frexp lgamma_r remquo native_cos native_exp native_exp2 native_exp10 "
    "native_log native_log2 native_log10 native_recip native_rsqrt native_sin native_sqrt native_tan half_cos "
    "half_exp half_exp2 half_exp10 half_log half_log2 half_log10 half_recip half_rsqrt half_sin half_sqrt half_tan "
    "native_divide native_powr half_divide half_powr");
// degrees, radians and sign belong here by name although they hand on records of the math
// one-argument list. The distinct list counts are taken per family, so such a list is counted once
// in each of the two families.
const std::vector<std::string> common_names =
    words("clamp degrees max min mix radians sign smoothstep step cross dot distance length normalize "
          "fast_distance fast_length fast_normalize");
const std::vector<std::string> integer_names =
    words("abs abs_diff add_sat clz ctz hadd mad24 mad_hi mad_sat mul24 mul_hi popcount rhadd rotate sub_sat upsample");
const std::vector<std::string> relational_names =
    words("isequal isnotequal isgreater isgreaterequal isless islessequal islessgreater isordered isunordered "
          "isfinite isinf isnan isnormal signbit any all bitselect select shuffle shuffle2");

// The record of `name` with exactly these parameters, or none.
const clcc::builtin_decl *find(const std::string &name, const params &p)
{
    // Parameters are compared as whole strings, so the spelling must match the table's. Signed and
    // floating scalars are written __clcc_int or __clcc_float, while unsigned scalars and vectors
    // keep their plain names, such as uint and int4. A misspelt type gives a null result just as
    // an absent overload does, so a check for null proves something only if the spelling is right.
    for (const clcc::builtin_decl *d : builtin_records(name))
        if (builtin_params_of(d) == p)
            return d;
    return nullptr;
}

// The parameter lists of a name's records whose first parameter is `first`.
std::set<params> forms_over(const std::string &name, const std::string &first)
{
    // A set makes the comparison independent of the order of the records, and it also merges equal
    // parameter lists; duplicates are caught separately by NamesRecordsAndSharedLists. The at(0)
    // call throws for a record without parameters, so this is for names that take at least one. No
    // match gives an empty set.
    std::set<params> out;
    for (const clcc::builtin_decl *d : builtin_records(name))
        if (builtin_params_of(d).at(0) == first)
            out.insert(builtin_params_of(d));
    return out;
}

// Matches only when cl_khr_fp16 is the sole extension named. A null extension means that the
// record asks for none.
bool is_half(const clcc::builtin_decl *d)
{
    return d->extension != nullptr && strcmp(d->extension, "cl_khr_fp16") == 0;
}

// Whether the record needs cl_khr_fp16, alone or with other extensions.
bool needs_fp16(const clcc::builtin_decl *d)
{
    // The extension string may join several names with plus signs. Wrapping both it and the
    // searched name in plus signs makes only whole names match: "cl_khr_fp16" becomes
    // "+cl_khr_fp16+" and is found, while a longer name that merely starts the same way is not.
    return d->extension != nullptr &&
           (std::string("+") + d->extension + "+").find("+cl_khr_fp16+") != std::string::npos;
}

// Pins the size of each family, so adding or removing an overload or a name means updating the
// figures here, and those of the whole-table audit as well.
TEST(ClccBuiltinFamilyTables, NamesRecordsAndSharedLists)
{
    // records is the sum over the family's names, counting a shared list once for each name that
    // uses it. lists is the number of different lists behind those names, which is why it is far
    // smaller.
    struct Family {
        const std::vector<std::string> &names;
        size_t records, lists;
    } families[] = {
        {math_names, 1420, 13}, {common_names, 563, 13}, {integer_names, 798, 10}, {relational_names, 962, 7}};
    const std::set<std::string> main(clccp_builtin_names_main,
                                     clccp_builtin_names_main + clccp_builtin_names_main_count);
    for (const Family &family : families) {
        SCOPED_TRACE(family.names.front());
        size_t total = 0;
        // A list is identified by the address of its first record. Two names count as sharing only
        // if they hand on the same objects; equal contents at another address would count as a
        // second list.
        std::set<const clcc::builtin_decl *> lists;
        for (const std::string &name : family.names) {
            EXPECT_EQ(main.count(name), 1u) << name;
            // The result must be known to be non-empty before front() is taken below, hence the
            // ASSERT on it.
            records r = builtin_records(name);
            ASSERT_FALSE(r.empty()) << name;
            total += r.size();
            lists.insert(r.front());
            std::set<params> distinct;
            for (const clcc::builtin_decl *d : r) {
                distinct.insert(builtin_params_of(d));
                // The parameter count is stored in the flags and is also implied by the parameter
                // strings. The two have to agree, or a reader that trusts the count would take too
                // few or too many parameters.
                EXPECT_EQ(clcc::builtin_param_count(d->flags), builtin_params_of(d).size());
                // The version, the attributes and the parameter count all fit below bit 24 for
                // these families. For example 0x31006E is three parameters, attribute 0x10000 and
                // version 0x6E, which is 110.
                EXPECT_EQ(d->flags & 0xFF000000ull, 0u);
                for (const std::string &p : builtin_params_of(d))
                    EXPECT_EQ(p.find("double"), std::string::npos) << name;
            }
            // The set is smaller than the list as soon as two records spell the same parameters.
            // Such a pair could not be told apart by a call, and find would return only the first
            // of them.
            EXPECT_EQ(distinct.size(), r.size()) << name << ": two records with the same parameters";
        }
        EXPECT_EQ(total, family.records);
        // Names of one overload set hand on the very same records.
        EXPECT_EQ(lists.size(), family.lists);
    }
    // These counts guard the name lists at the top of the file themselves, for instance against
    // two names fused by a missing space.
    EXPECT_EQ(math_names.size(), 95u);
    EXPECT_EQ(common_names.size(), 17u);
    EXPECT_EQ(integer_names.size(), 16u);
    EXPECT_EQ(relational_names.size(), 20u);
    // degrees, radians and sign take the math one-argument list.
    EXPECT_EQ(builtin_records("degrees").front(), builtin_records("acos").front());
    EXPECT_EQ(builtin_records("max").front(), builtin_records("min").front());
    EXPECT_EQ(builtin_records("dot").front(), builtin_records("distance").front());
    // The minimum version is part of a record's flags, so a function from 2.0 and one from 1.1
    // cannot share records even where their parameters are the same.
    EXPECT_NE(builtin_records("clz").front(), builtin_records("ctz").front()) << "their versions differ";
}

TEST(ClccBuiltinFamilyTables, FlagsExtensionsAndVersions)
{
    // These functions write a second result through a pointer. A call to them therefore has an
    // effect beyond its return value and must not carry the CONST attribute that the other names
    // in the four families have.
    const std::set<std::string> pointer_takers = {"fract", "frexp", "lgamma_r", "modf", "remquo", "sincos"};
    for (const auto *family : {&math_names, &common_names, &integer_names, &relational_names})
        for (const std::string &name : *family)
            for (const clcc::builtin_decl *d : builtin_records(name)) {
                // Only the attribute bits are kept. The version below them and the parameter count
                // above them would otherwise make the comparison fail.
                const uint64_t attributes = d->flags & 0xF0000u;
                EXPECT_EQ(attributes, pointer_takers.count(name) ? 0u : CLCC_BUILTIN_CONST) << name;
                const int32_t version = clcc::builtin_min_version(d->flags);
                // popcount starts at 1.2 and ctz at 2.0; the remaining names are available from
                // 1.1.
                EXPECT_EQ(version, name == "popcount" ? 120 : name == "ctz" ? 200 : 110) << name;
                // A half type anywhere, the result included, and only then
                // cl_khr_fp16; nothing else names an extension.
                bool half = std::string(d->return_type).find("half") != std::string::npos;
                // The substring search finds both the scalar spelling __clcc_half and vectors such
                // as half4. Looking at the parameters as well as the result matters for isnan,
                // which takes half4 but returns a short vector, and for nan, where only the result
                // is half.
                for (const std::string &p : builtin_params_of(d)) {
                    half |= p.find("half") != std::string::npos;
                    EXPECT_EQ(p.find("%3"), std::string::npos) << name << ": no constant space";
                }
                // Checked in both directions: a half form without the extension would be offered
                // where the type is not supported, and a float or integer form with it would
                // vanish there for no reason.
                if (half)
                    EXPECT_TRUE(is_half(d)) << name << " " << builtin_params_of(d)[0];
                else
                    EXPECT_EQ(d->extension, nullptr) << name << " " << builtin_params_of(d)[0];
            }

    // Whole records, with the flags written out so that a shift in the bit layout shows up. frexp
    // has 0x20006E: two parameters, no attribute because it stores through a pointer, version 110.
    // popcount has 0x110078 and ctz 0x1100C8: one parameter, CONST, and versions 120 and 200.
    struct Word {
        const char *name;
        params p;
        uint64_t flags;
        const char *result;
    } cases[] = {
        {"frexp", {"%4float4", "%4*%2int4"}, 0x20006E, "float4"},
        {"nan", {"%4ushort3"}, 0x11006E, "half3"},
        {"ilogb", {"%4__clcc_half"}, 0x11006E, "__clcc_int"},
        {"fmax", {"%4float8", "%4__clcc_float"}, 0x21006E, "float8"},
        {"remquo", {"%4__clcc_float", "%4__clcc_float", "%4*%5__clcc_int"}, 0x30006E, "__clcc_float"},
        {"clamp", {"%4uchar4", "%4uchar", "%4uchar"}, 0x31006E, "uchar4"},
        {"max", {"%4__clcc_long", "%4__clcc_long"}, 0x21006E, "__clcc_long"},
        {"step", {"%4__clcc_half", "%4half8"}, 0x21006E, "half8"},
        {"mix", {"%4float3", "%4float3", "%4__clcc_float"}, 0x31006E, "float3"},
        {"length", {"%4half3"}, 0x11006E, "__clcc_half"},
        {"cross", {"%4float4", "%4float4"}, 0x21006E, "float4"},
        {"popcount", {"%4uint8"}, 0x110078, "uint8"},
        {"ctz", {"%4__clcc_long"}, 0x1100C8, "__clcc_long"},
        {"abs", {"%4__clcc_char"}, 0x11006E, "uchar"},
        {"abs", {"%4int5"}, 0x11006E, "uint5"},
        {"abs_diff", {"%4long3", "%4long3"}, 0x21006E, "ulong3"},
        {"upsample", {"%4__clcc_char", "%4uchar"}, 0x21006E, "__clcc_short"},
        {"upsample", {"%4uint16", "%4uint16"}, 0x21006E, "ulong16"},
        {"mad24", {"%4__clcc_int", "%4__clcc_int", "%4__clcc_int"}, 0x31006E, "__clcc_int"},
        {"isless", {"%4half3", "%4half3"}, 0x21006E, "short3"},
        {"isnan", {"%4__clcc_float"}, 0x11006E, "__clcc_int"},
        {"isnan", {"%4float5"}, 0x11006E, "int5"},
        {"any", {"%4long16"}, 0x11006E, "__clcc_int"},
        {"select", {"%4__clcc_half", "%4__clcc_half", "%4ushort"}, 0x31006E, "__clcc_half"},
        {"select", {"%4uchar2", "%4uchar2", "%4char2"}, 0x31006E, "uchar2"},
        {"shuffle", {"%4float8", "%4uint4"}, 0x21006E, "float4"},
        {"shuffle2", {"%4half16", "%4half16", "%4ushort2"}, 0x31006E, "half2"},
    };
    for (const Word &c : cases) {
        const clcc::builtin_decl *d = find(c.name, c.p);
        // ASSERT rather than EXPECT, since the lines after it read through the pointer.
        ASSERT_NE(d, nullptr) << c.name << " " << c.p[0];
        EXPECT_EQ(d->flags, c.flags) << c.name << " " << c.p[0];
        EXPECT_STREQ(d->return_type, c.result) << c.name << " " << c.p[0];
    }
}

// Most checks here compare the complete set of forms for one first parameter, so an unwanted extra
// overload fails them just as a missing one does.
TEST(ClccBuiltinFamilyTables, MathForms)
{
    // Vectors with a scalar second argument, never first.
    EXPECT_EQ(forms_over("fmax", "%4float4"),
              (std::set<params>{{"%4float4", "%4float4"}, {"%4float4", "%4__clcc_float"}}));
    EXPECT_EQ(forms_over("fmin", "%4half8"), (std::set<params>{{"%4half8", "%4half8"}, {"%4half8", "%4__clcc_half"}}));
    // A scalar first argument has one form only. With a scalar and vector form as well, a call
    // such as fmax(1.0f, v) would resolve, which the table does not offer.
    EXPECT_EQ(forms_over("fmax", "%4__clcc_float"), (std::set<params>{{"%4__clcc_float", "%4__clcc_float"}}));
    // ldexp: both exponents at the OpenCL C widths, the vector one alone at 5.
    EXPECT_EQ(forms_over("ldexp", "%4float4"),
              (std::set<params>{{"%4float4", "%4int4"}, {"%4float4", "%4__clcc_int"}}));
    EXPECT_EQ(forms_over("ldexp", "%4half5"), (std::set<params>{{"%4half5", "%4int5"}}));
    // pown and rootn: only the exponent of the argument's width.
    for (const char *name : {"pown", "rootn"})
        EXPECT_EQ(forms_over(name, "%4float2"), (std::set<params>{{"%4float2", "%4int2"}})) << name;
    // nan takes an unsigned integer and returns the floating type of the same element size and
    // width: uint4 gives float4, and ushort3 gives half3. ilogb goes the other way but returns int
    // for half elements too.
    EXPECT_STREQ(find("nan", {"%4uint4"})->return_type, "float4");
    EXPECT_STREQ(find("ilogb", {"%4float3"})->return_type, "int3");

    // The storing functions: one form per pointee space, never constant.
    for (const char *name : {"fract", "modf", "sincos"})
        EXPECT_EQ(forms_over(name, "%4float4"), (std::set<params>{{"%4float4", "%4*%1float4"},
                                                                  {"%4float4", "%4*%2float4"},
                                                                  {"%4float4", "%4*%4float4"},
                                                                  {"%4float4", "%4*%5float4"}}))
            << name;
    // The four pointee spaces again, this time for a scalar half.
    EXPECT_EQ(forms_over("frexp", "%4__clcc_half").size(), 4u);
    // native_ and half_ over float only, seven widths.
    for (const std::string &name : math_names)
        if (name.compare(0, 7, "native_") == 0 || name.compare(0, 5, "half_") == 0) {
            // The seven widths are 1, 2, 3, 4, 5, 8 and 16. The half_ prefix is part of the
            // function's name and says nothing about the half type: half_cos takes and returns
            // float, so its records must not ask for cl_khr_fp16.
            records r = builtin_records(name);
            EXPECT_EQ(r.size(), 7u) << name;
            for (const clcc::builtin_decl *d : r) {
                EXPECT_EQ(d->extension, nullptr) << name;
                EXPECT_NE(std::string(d->return_type).find("float"), std::string::npos) << name;
                EXPECT_NE(builtin_params_of(d)[0].find("float"), std::string::npos) << name;
            }
        }
}

TEST(ClccBuiltinFamilyTables, CommonAndGeometricForms)
{
    // Both bounds scalar or both vectors; a scalar second argument only.
    EXPECT_EQ(forms_over("clamp", "%4int4"),
              (std::set<params>{{"%4int4", "%4int4", "%4int4"}, {"%4int4", "%4__clcc_int", "%4__clcc_int"}}));
    EXPECT_EQ(forms_over("max", "%4ulong2"), (std::set<params>{{"%4ulong2", "%4ulong2"}, {"%4ulong2", "%4ulong"}}));
    // For a scalar the vector and scalar form would spell the same parameters as the plain one, so
    // there is one form, not two. Hence an element type has 13 forms in max: seven widths with
    // equal types plus six vector widths with a scalar second argument.
    EXPECT_EQ(forms_over("min", "%4uchar"), (std::set<params>{{"%4uchar", "%4uchar"}}));
    EXPECT_EQ(forms_over("mix", "%4__clcc_float"),
              (std::set<params>{{"%4__clcc_float", "%4__clcc_float", "%4__clcc_float"}}));
    // step's scalar edge comes first.
    EXPECT_NE(find("step", {"%4__clcc_float", "%4float4"}), nullptr);
    // Parameter order is part of the match, so this shows that the mirrored form does not exist.
    EXPECT_EQ(find("step", {"%4float4", "%4__clcc_float"}), nullptr);
    // smoothstep's scalar edges exist for half vectors only.
    size_t float_smooth = 0, half_smooth = 0;
    // The conditional yields one of the two counters itself, not a copy, and the increment applies
    // to that one. Float has the seven widths with equal types; half has those seven plus six with
    // scalar edges, which makes 13.
    for (const clcc::builtin_decl *d : builtin_records("smoothstep"))
        (is_half(d) ? half_smooth : float_smooth)++;
    EXPECT_EQ(float_smooth, 7u);
    EXPECT_EQ(half_smooth, 13u);
    EXPECT_EQ(find("smoothstep", {"%4__clcc_float", "%4__clcc_float", "%4float4"}), nullptr);
    EXPECT_NE(find("smoothstep", {"%4__clcc_half", "%4__clcc_half", "%4half4"}), nullptr);
    // The integer forms need no extension; 13 of each 130 are half.
    for (const char *name : {"clamp", "max", "min"}) {
        // Each of the ten element types contributes 13 forms to these names, 130 in all, and half
        // is one of the ten. Adding the bool counts the matching records.
        size_t half = 0;
        for (const clcc::builtin_decl *d : builtin_records(name))
            half += is_half(d);
        EXPECT_EQ(half, 13u) << name;
    }

    // Geometric widths: 1 to 5, cross at 3 and 4, the fast ones float only.
    auto widths = [](const char *name) {
        // Collects the first parameter only, so overloads that differ in later parameters fall
        // together. An equality check on the result therefore rules out further widths and also
        // further element types.
        std::set<std::string> out;
        for (const clcc::builtin_decl *d : builtin_records(name))
            out.insert(builtin_params_of(d)[0]);
        return out;
    };
    EXPECT_EQ(widths("cross"), (std::set<std::string>{"%4float3", "%4float4", "%4half3", "%4half4"}));
    const std::set<std::string> to5 = {"%4__clcc_float", "%4float2", "%4float3", "%4float4", "%4float5",
                                       "%4__clcc_half",  "%4half2",  "%4half3",  "%4half4",  "%4half5"};
    for (const char *name : {"length", "normalize", "dot", "distance"})
        EXPECT_EQ(widths(name), to5) << name;
    for (const char *name : {"fast_length", "fast_normalize", "fast_distance"})
        EXPECT_EQ(widths(name),
                  (std::set<std::string>{"%4__clcc_float", "%4float2", "%4float3", "%4float4", "%4float5"}))
            << name;
    // The result is the scalar of the element type, whatever the vector width.
    EXPECT_STREQ(find("dot", {"%4float4", "%4float4"})->return_type, "__clcc_float");
    EXPECT_STREQ(find("dot", {"%4half2", "%4half2"})->return_type, "__clcc_half");
}

TEST(ClccBuiltinFamilyTables, IntegerForms)
{
    // The result types of abs, abs_diff and upsample per element type.
    struct Case {
        // element is the operand type, unsigned_type its unsigned counterpart and wide the type of
        // twice the size. wide is null for long and ulong, which have no wider type to go to, and
        // there upsample must have no form at all.
        const char *element;
        const char *unsigned_type;
        const char *wide;
    } cases[] = {{"char", "uchar", "short"},   {"uchar", "uchar", "ushort"}, {"short", "ushort", "int"},
                 {"ushort", "ushort", "uint"}, {"int", "uint", "long"},      {"uint", "uint", "ulong"},
                 {"long", "ulong", nullptr},   {"ulong", "ulong", nullptr}};
    for (const Case &c : cases)
        for (const char *width : {"2", "3", "4", "5", "8", "16"}) {
            // Only vector names can be composed this way, as signed scalars are spelled with the
            // __clcc_ prefix. For "char" and "4" this gives char4 and uchar4, which should lead to
            // uchar4 from abs and short4 from upsample. Two scalar cases follow after the loop.
            const std::string t = std::string(c.element) + width, u = std::string(c.unsigned_type) + width;
            EXPECT_STREQ(find("abs", {"%4" + t})->return_type, u.c_str());
            EXPECT_STREQ(find("abs_diff", {"%4" + t, "%4" + t})->return_type, u.c_str());
            // The first operand is the high half and decides the sign of the result; the second is
            // the low half and is unsigned in both cases.
            const clcc::builtin_decl *up = find("upsample", {"%4" + t, "%4" + u});
            if (c.wide == nullptr)
                EXPECT_EQ(up, nullptr) << t;
            else
                EXPECT_STREQ(up->return_type, (c.wide + std::string(width)).c_str());
        }
    EXPECT_STREQ(find("upsample", {"%4uchar", "%4uchar"})->return_type, "ushort");
    EXPECT_EQ(find("upsample", {"%4__clcc_char", "%4__clcc_char"}), nullptr) << "the low half is unsigned";
    // The 24-bit multiplies over int and uint alone.
    for (const char *name : {"mul24", "mad24"}) {
        std::set<std::string> firsts;
        for (const clcc::builtin_decl *d : builtin_records(name))
            firsts.insert(builtin_params_of(d)[0]);
        EXPECT_EQ(firsts,
                  (std::set<std::string>{"%4__clcc_int", "%4int2", "%4int3", "%4int4", "%4int5", "%4int8", "%4int16",
                                         "%4uint", "%4uint2", "%4uint3", "%4uint4", "%4uint5", "%4uint8", "%4uint16"}))
            << name;
        // Two element types at seven widths. Together with the set above this shows that each
        // width has exactly one form.
        EXPECT_EQ(builtin_records(name).size(), 14u);
    }
}

TEST(ClccBuiltinFamilyTables, RelationalForms)
{
    // A vector comparison returns signed integers of the operand's element size, so half4 gives
    // short4 and float4 gives int4. A scalar comparison returns int even for half.
    EXPECT_STREQ(find("isequal", {"%4half4", "%4half4"})->return_type, "short4");
    EXPECT_STREQ(find("isequal", {"%4float4", "%4float4"})->return_type, "int4");
    EXPECT_STREQ(find("isequal", {"%4__clcc_half", "%4__clcc_half"})->return_type, "__clcc_int");
    EXPECT_EQ(find("isequal", {"%4int4", "%4int4"}), nullptr);
    for (const char *name : {"any", "all"}) {
        std::set<std::string> elements;
        for (const clcc::builtin_decl *d : builtin_records(name))
            elements.insert(builtin_params_of(d)[0]);
        // The counts are summed, so zero means that all three are absent, and the sum of two below
        // means that both are present. These functions take signed integers, neither unsigned nor
        // floating types.
        EXPECT_EQ(elements.count("%4uint4") + elements.count("%4float4") + elements.count("%4uchar"), 0u);
        EXPECT_EQ(elements.count("%4__clcc_char") + elements.count("%4long16"), 2u);
    }
    // The selector has the element size and width of the data and may be signed or unsigned: int4
    // or uint4 for float4, short8 or ushort8 for half8.
    EXPECT_EQ(forms_over("select", "%4float4"),
              (std::set<params>{{"%4float4", "%4float4", "%4int4"}, {"%4float4", "%4float4", "%4uint4"}}));
    EXPECT_EQ(forms_over("select", "%4half8"),
              (std::set<params>{{"%4half8", "%4half8", "%4short8"}, {"%4half8", "%4half8", "%4ushort8"}}));
    // Permutations: widths 2, 4, 5, 8 and 16 for input and mask alike.
    for (const char *name : {"shuffle", "shuffle2"}) {
        std::set<std::string> inputs, masks;
        for (const clcc::builtin_decl *d : builtin_records(name)) {
            // Position 2 skips the two-character space prefix. "%4float16" then leaves "16" after
            // seven characters, and "%4uint4" leaves "4" after six. A scalar uint mask would leave
            // an empty string, which is not among the allowed widths, so the equality checks rule
            // that out as well.
            const params p = builtin_params_of(d);
            if (p[0].compare(2, 5, "float") == 0)
                inputs.insert(p[0].substr(7));
            if (p.back().compare(2, 4, "uint") == 0)
                masks.insert(p.back().substr(6));
        }
        const std::set<std::string> allowed = {"2", "4", "5", "8", "16"};
        EXPECT_EQ(inputs, allowed) << name;
        EXPECT_EQ(masks, allowed) << name;
    }
    // The element type comes from the input and the width from the mask, so a float16 with a
    // two-wide mask gives float2.
    EXPECT_STREQ(find("shuffle", {"%4float16", "%4uint2"})->return_type, "float2");
    EXPECT_EQ(find("shuffle", {"%4float3", "%4uint4"}), nullptr);
}

// Records a name keeps at 1.1 when cl_khr_fp16 is or is not supported.
size_t kept(const char *name, bool fp16)
{
    // A fresh table for each call keeps the cases independent of one another. It is initialised
    // before the support of cl_khr_fp16 is set either way.
    clcc::extension_table extensions;
    clcc::init_extension_table(&extensions);
    clcc::set_extension_support(&extensions, "cl_khr_fp16", fp16);
    size_t count = 0;
    // A record without an extension is kept in both cases; the others depend on the table at
    // version 110. The record's own minimum version is not looked at here, so the count is about
    // extensions only.
    for (const clcc::builtin_decl *d : builtin_records(name))
        count += d->extension == nullptr || clcc::extension_supported_for(extensions, d->extension, 110);
    return count;
}

TEST(ClccBuiltinFamilyTables, HalfRecordsGoWithoutTheExtension)
{
    // The difference between the two figures is the number of half forms. shuffle has ten element
    // types, five input widths and five mask widths, 250 forms, of which 25 are half, leaving 225.
    // abs covers eight integer types at seven widths, so its 56 stay as they are.
    struct Case {
        const char *name;
        size_t with, without;
    } cases[] = {{"isnan", 14, 7},      {"acos", 14, 7},      {"fmax", 26, 13},      {"fract", 56, 28},
                 {"clamp", 130, 117},   {"max", 130, 117},    {"smoothstep", 20, 7}, {"cross", 4, 2},
                 {"bitselect", 70, 63}, {"select", 140, 126}, {"shuffle", 250, 225}, {"abs", 56, 56}};
    for (const Case &c : cases) {
        EXPECT_EQ(kept(c.name, true), c.with) << c.name;
        EXPECT_EQ(kept(c.name, false), c.without) << c.name;
    }
}

// The whole table: both lookups reach each name's own callback, and the
// record figures over all names.
TEST(ClccBuiltinTableAudit, WholeTable)
{
    // One set of totals per table, at the same index as in tables below. attributes and versions
    // map a flag value to the number of records that carry it; mixed_counts is the number of names
    // whose records differ in their number of parameters.
    struct Totals {
        size_t names = 0, records = 0;
        std::map<uint64_t, size_t> attributes;
        std::map<int32_t, size_t> versions;
        size_t mixed_counts = 0;
    } totals[2];
    // Each name table is paired with its own lookup, which is then used throughout, so that names
    // of the second table are never sought through the first one's lookup.
    const struct {
        const char *const *names;
        size_t count;
        clcc::builtin_callback (*lookup)(const char *);
    } tables[] = {{clccp_builtin_names_main, clccp_builtin_names_main_count, clcc::lookup_builtin},
                  {clccp_builtin_names_64, clccp_builtin_names_64_count, clcc::lookup_builtin_64}};
    std::set<std::string> all;
    std::set<clcc::builtin_callback> callbacks;
    for (int t = 0; t < 2; t++)
        for (size_t i = 0; i < tables[t].count; i++) {
            const std::string name = tables[t].names[i];
            all.insert(name);
            // The buffer is zeroed first, and the copy leaves out the terminator. The zeros that
            // remain end the string, provided that the name is shorter than the buffer.
            char buffer[CLCC_BUILTIN_NAME_BUFFER] = {};
            memcpy(buffer, name.data(), name.size());
            clcc::builtin_callback own = tables[t].lookup(buffer);
            ASSERT_NE(own, nullptr) << name;
            callbacks.insert(own);
            // The loop below reads the names recorded while this call ran the callback, so no
            // other builtin_records call may come between the two.
            records r = builtin_records(name, tables[t].lookup);
            EXPECT_FALSE(r.empty()) << name;
            // The callback declares under its own name.
            for (const std::string &declared : clcc_test::recorded_builtin_names())
                ASSERT_EQ(declared, name);
            totals[t].names++;
            totals[t].records += r.size();
            std::set<uint32_t> counts;
            for (const clcc::builtin_decl *d : r) {
                totals[t].attributes[d->flags & 0xF0000u]++;
                totals[t].versions[clcc::builtin_min_version(d->flags)]++;
                counts.insert(clcc::builtin_param_count(d->flags));
            }
            totals[t].mixed_counts += counts.size() > 1;
        }
    EXPECT_EQ(totals[0].names, 1078u);
    EXPECT_EQ(totals[0].records, 13975u);
    EXPECT_EQ(totals[1].names, 17u);
    EXPECT_EQ(totals[1].records, 98u);
    EXPECT_EQ(all.size(), 1095u) << "the tables share no name";
    // The set holds function pointers, so a callback reached from two names would make it smaller
    // than the 1078 plus 17 names.
    EXPECT_EQ(callbacks.size(), 1095u) << "one callback per name";
    EXPECT_EQ(totals[0].records + totals[1].records, 14073u);

    // Starts from copies of the main table's maps. Adding with the index operator creates a zero
    // entry first for a key that only the second table has.
    std::map<uint64_t, size_t> attributes = totals[0].attributes;
    std::map<int32_t, size_t> versions = totals[0].versions;
    for (const auto &e : totals[1].attributes)
        attributes[e.first] += e.second;
    for (const auto &e : totals[1].versions)
        versions[e.first] += e.second;
    // The maps must match exactly, so a new combination of attributes or a new version fails as an
    // extra key. Both breakdowns cover every record: each adds up to 14073, the versions as 12730
    // + 693 + 650.
    EXPECT_EQ(attributes, (std::map<uint64_t, size_t>{{0, 2252},
                                                      {CLCC_BUILTIN_CONST, 11334},
                                                      {CLCC_BUILTIN_PURE, 470},
                                                      {CLCC_BUILTIN_CONVERGENT, 9},
                                                      {CLCC_BUILTIN_CONST | CLCC_BUILTIN_CONVERGENT, 7},
                                                      {CLCC_BUILTIN_VARIADIC, 1}}));
    EXPECT_EQ(versions, (std::map<int32_t, size_t>{{110, 12730}, {120, 693}, {200, 650}}));
    EXPECT_EQ(totals[0].mixed_counts + totals[1].mixed_counts, 24u);

    // The half records: cl_khr_fp16 by the family rules.
    size_t half = 0;
    // Uses needs_fp16 rather than is_half, because over the whole table a record may need
    // cl_khr_fp16 together with another extension, and those count as well.
    for (const auto &table : tables)
        for (size_t i = 0; i < table.count; i++)
            for (const clcc::builtin_decl *d : builtin_records(table.names[i], table.lookup))
                half += needs_fp16(d);
    EXPECT_EQ(half, 2097u);
}

// A kernel whose body is `body`, with cl_khr_fp16 enabled.
std::string kernel(const std::string &body)
{
    return "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n"
           "kernel void k(global float4 *f, global int4 *i, global half8 *h, global ulong2 *u) {\n" +
           body + "\n}\n";
}

TEST(ClccBuiltinFamilyCalls, CallsResolveToTheirForms)
{
    // The declared functions a call leaves in the module name the form it
    // resolved to.
    struct Case {
        // declared holds Itanium-style mangled names, which spell out the chosen parameter types.
        // In _Z4fmaxDv4_ff, Dv4_f is a vector of four floats and the last f a scalar float, so the
        // vector and scalar form was taken. Dh is half, i int, j uint and m ulong, and S_ repeats
        // the first vector type.
        int32_t version;
        const char *body;
        std::vector<std::string> declared;
    } cases[] = {
        {110, "*f = fmax(*f, 1.0f);", {"_Z4fmaxDv4_ff"}},
        {110, "*h = fmin(*h, (half)1);", {"_Z4fminDv8_DhDh"}},
        {110, "*f = ldexp(*f, 2);", {"_Z5ldexpDv4_fi"}},
        {110, "*f = ldexp(*f, *i);", {"_Z5ldexpDv4_fDv4_i"}},
        {110, "*i = clamp(*i, 0, 7);", {"_Z5clampDv4_iii"}},
        {110, "*u = max(*u, (ulong)3);", {"_Z3maxDv2_mm"}},
        {110, "*f = step(0.5f, *f);", {"_Z4stepfDv4_f"}},
        {110, "*f = select(*f, *f, *i);", {"_Z6selectDv4_fS_Dv4_i"}},
        {110, "*f = select(*f, *f, as_uint4(*i));", {"_Z6selectDv4_fS_Dv4_j"}},
        {120, "*i = popcount(*i);", {"_Z8popcountDv4_i"}},
        {200, "*i = ctz(*i);", {"_Z3ctzDv4_i"}},
    };
    for (const Case &c : cases) {
        clcc_test::compiled_source r = clcc_test::compile_opencl(c.version, kernel(c.body));
        ASSERT_EQ(r.status, 0u) << c.body << "\n" << r.log;
        ASSERT_NE(r.module, nullptr);
        std::vector<std::string> declared = clcc_test::declared_functions(*r.module);
        // One case uses as_uint4 to build its argument, and that conversion leaves a declaration
        // of its own. It is taken out before the comparison, which is exact; in the other cases
        // nothing is removed.
        declared.erase(std::remove(declared.begin(), declared.end(), "_Z8as_uint4Dv4_i"), declared.end());
        EXPECT_EQ(declared, c.declared) << c.body;
    }
}

TEST(ClccBuiltinFamilyCalls, StoringFunctionsTakeEverySpaceAtEveryVersion)
{
    // One declaration per pointee space, global, local and private at every
    // version (generic pointers exist in source from 2.0 on); none into
    // constant space.
    const char body[] = "kernel void k(global float4 *f) {\n"
                        "  local float4 l; float4 p;\n"
                        "  f[0] = fract(f[1], f + 2) + fract(f[1], &l) + fract(f[1], &p);\n"
                        "  f[0] += modf(f[1], f + 2) + modf(f[1], &l) + modf(f[1], &p);\n"
                        "  f[0] += sincos(f[1], f + 2) + sincos(f[1], &l) + sincos(f[1], &p);\n"
                        "}\n";
    // Three functions times three spaces make the nine declarations. If local or private pointers
    // were converted to generic ones at 2.0, several calls would share a declaration and the count
    // would drop.
    for (int32_t version : {110, 120, 200}) {
        clcc_test::compiled_source r = clcc_test::compile_opencl(version, body);
        ASSERT_EQ(r.status, 0u) << version << "\n" << r.log;
        ASSERT_NE(r.module, nullptr);
        EXPECT_EQ(clcc_test::declared_functions(*r.module).size(), 9u) << version;
    }
    clcc_test::compiled_source generic = clcc_test::compile_opencl(
        200, "kernel void k(global float4 *f) { generic float4 *g = f; f[0] = fract(f[1], g); }\n");
    EXPECT_EQ(generic.status, 0u) << generic.log;
    // The constant pointer matches none of the pointee spaces, so overload resolution itself has
    // to fail.
    clcc_test::compiled_source constant = clcc_test::compile_opencl(
        110, "kernel void k(global float4 *f, constant float4 *c) { f[0] = fract(f[1], c); }\n");
    EXPECT_NE(constant.log.find("no matching function for call to 'fract'"), std::string::npos) << constant.log;
}

TEST(ClccBuiltinFamilyCalls, ResultTypes)
{
    // Each entry is an expression and its expected type, separated by the last comma and space in
    // the string. A type name added here must therefore not contain that pair of characters.
    const char *asserts[] = {
        "nan((ushort4)(1)), half4",
        "nan((uint4)(1)), float4",
        "ilogb((half)1), int",
        "abs(1), uint",
        "abs((uchar)1), uchar",
        "upsample((char)1, (uchar)2), short",
        "upsample((uchar)1, (uchar)2), ushort",
        "isequal((half2)(1), (half2)(1)), short2",
        "isequal(*f, *f), int4",
        "isequal(1.0f, 2.0f), int",
        "any(*i), int",
        "shuffle((float16)(1), (uint2)(0)), float2",
        "dot(*f, *f), float",
        "length((half3)(1)), half",
        "mad24(1, 2, 3), int",
        "smoothstep(*f, *f, *f), float4",
        "smoothstep((half)0, (half)1, *h), half8",
        "cross(*f, *f), float4",
    };
    std::string body;
    // The last separator is replaced so that the parenthesis of __typeof__ closes there; searching
    // from the end skips the commas between arguments. "mad24(1, 2, 3), int" becomes
    // __typeof__(mad24(1, 2, 3)), int inside the assertion. The checks are made by the front end,
    // so a wrong type shows as a failed compile with its message in the log.
    for (const char *a : asserts)
        body += std::string("_Static_assert(__builtin_types_compatible_p(__typeof__(") +
                std::string(a).replace(std::string(a).rfind(", "), 2, "), ") + "), \"\");\n";
    clcc_test::compiled_source r = clcc_test::compile_opencl(120, kernel(body));
    EXPECT_EQ(r.status, 0u) << r.log;
}

TEST(ClccBuiltinFamilyCalls, CallsThatMustNotCompile)
{
    // The messages tell three causes apart. A function newer than the language version is not
    // declared at all. An argument that no form accepts gives no match, as vectors do not convert
    // implicitly. A scalar long converts equally well to int and to uint, so mul24 is ambiguous.
    struct Case {
        int32_t version;
        const char *body;
        const char *message;
    } cases[] = {
        {120, "*i = ctz(*i);", "implicit declaration of function 'ctz'"},
        {110, "*i = popcount(*i);", "implicit declaration of function 'popcount'"},
        {110, "(void)any(as_uint4(*i));", "no matching function for call to 'any'"},
        {110, "(void)all(*f);", "no matching function for call to 'all'"},
        {110, "(void)mul24((long)1, (long)2);", "call to 'mul24' is ambiguous"},
        {110, "(void)shuffle((float3)(1), (uint4)(0));", "no matching function for call to 'shuffle'"},
        {110, "(void)isequal(*i, *i);", "no matching function for call to 'isequal'"},
        {110, "(void)cross((float2)(1), (float2)(1));", "no matching function for call to 'cross'"},
        {110, "(void)length((float8)(1));", "no matching function for call to 'length'"},
    };
    for (const Case &c : cases) {
        clcc_test::compiled_source r = clcc_test::compile_opencl(c.version, kernel(c.body));
        // The status alone would also be satisfied by an unrelated error in the body, so the
        // message is checked with it.
        EXPECT_NE(r.status, 0u) << c.body;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << c.body << "\n" << r.log;
    }
    // A half form can be called only where the extension is enabled (nan over
    // ushort4 has only the half one).
    clcc_test::compiled_source r =
        clcc_test::compile_opencl(110, "kernel void k(global int *p) { *p = nan((ushort4)(1)).x != 0; }\n");
    EXPECT_NE(r.log.find("requires cl_khr_fp16 extension to be enabled"), std::string::npos) << r.log;
}

TEST(ClccBuiltinFamilyCalls, WidthFiveNeedsTheProgramsTypeNames)
{
    // A width-5 form is declared only where the program names every type
    // it spells: abs on int5 also needs uint5, isless on float5 int5.
    const std::string int5 = "typedef int int5 __attribute__((ext_vector_type(5)));\n";
    // The program defines the width-5 names itself, with ext_vector_type. The cases combine these
    // lines to control which names exist before the kernel.
    const std::string uint5 = "typedef uint uint5 __attribute__((ext_vector_type(5)));\n";
    const std::string float5 = "typedef float float5 __attribute__((ext_vector_type(5)));\n";
    struct Case {
        // The first case needs int5 alone, since add_sat returns its operand type and the bounds
        // of clamp are plain ints. abs returns uint5, so the same operand fails until that name is
        // added. isless on float5 fails in the same way without int5, and once both names exist
        // ldexp with an int5 exponent is found too.
        std::string types;
        const char *body;
        const char *message; // none: compiles
    } cases[] = {
        {int5, "int5 v = (int5)(1); v = add_sat(v, v); v = clamp(v, 0, 1); *p = v.s0;", nullptr},
        {int5, "int5 v = (int5)(1); *p = abs(v).s0;", "no matching function for call to 'abs'"},
        {int5 + uint5, "int5 v = (int5)(1); *p = abs(v).s0;", nullptr},
        {float5, "float5 v = (float5)(1); *p = isless(v, v).s0;", "no matching function for call to 'isless'"},
        {float5 + int5, "float5 v = (float5)(1); *p = isless(v, v).s0 + (int)ldexp(v, (int5)(1)).s0;", nullptr},
    };
    for (const Case &c : cases) {
        clcc_test::compiled_source r =
            clcc_test::compile_opencl(110, c.types + "kernel void k(global int *p) {\n" + c.body + "\n}\n");
        // A null message marks a case that has to compile; otherwise both the failure and its
        // reason are checked.
        if (c.message == nullptr) {
            EXPECT_EQ(r.status, 0u) << c.body << "\n" << r.log;
        } else {
            EXPECT_NE(r.status, 0u) << c.body;
            EXPECT_NE(r.log.find(c.message), std::string::npos) << c.body << "\n" << r.log;
        }
    }
}

} // namespace
