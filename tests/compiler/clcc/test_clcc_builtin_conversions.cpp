// The conversion, reinterpretation and vector load and store built-ins:
// their records as the main table's callbacks hand them on, and what
// OpenCL C source sees of them through the front end.

#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/clcc/builtins/vexa_clcc_builtins.h"
#include "tests/compiler/clcc/clcc_builtin_records.h"
#include "tests/compiler/clcc/clcc_frontend_fixture.h"

namespace {

using clcc_test::builtin_params_of;
using clcc_test::builtin_records;

// The field is null for a record that needs no extension, so it is tested before strcmp(), which
// must not be given null.
bool names_extension(const clcc::builtin_decl *decl, const char *extension)
{
    return decl->extension != nullptr && strcmp(decl->extension, extension) == 0;
}

// The records of a name as (parameters, extension) texts.
std::set<std::string> shape_of(const std::vector<const clcc::builtin_decl *> &records)
{
    // A set, so the order of the records is lost and equal ones collapse; two names compare equal
    // when they offer the same overloads.
    std::set<std::string> shape;
    for (const clcc::builtin_decl *d : records) {
        // Gives texts such as '__clcc_float <- %4uchar', with the extension, if there is one,
        // after a final space.
        std::string text = std::string(d->return_type) + " <-";
        for (const std::string &p : builtin_params_of(d))
            text += " " + p;
        text += d->extension != nullptr ? std::string(" ") + d->extension : std::string();
        shape.insert(text);
    }
    return shape;
}

struct family_count {
    size_t names = 0;
    size_t records = 0;
    size_t half = 0;
    size_t invalid = 0;
    // Distinct values only: a single element means that the whole family shares one set of flags.
    std::set<uint64_t> flags;
};

// Walks the main name table, keeps the names the predicate accepts and adds up all their records.
// The table is the source, so a name added to a family changes the totals expected below.
template <typename Predicate> family_count count_family(Predicate in_family)
{
    family_count count;
    for (size_t i = 0; i < clccp_builtin_names_main_count; i++) {
        const std::string name = clccp_builtin_names_main[i];
        if (!in_family(name))
            continue;
        count.names++;
        for (const clcc::builtin_decl *d : builtin_records(name)) {
            count.records++;
            // The comparison's bool adds 0 or 1. A record has one extension field, so it is never
            // counted both here and as invalid.
            count.half += names_extension(d, "cl_khr_fp16");
            count.invalid += names_extension(d, "invalid");
            count.flags.insert(d->flags);
        }
    }
    return count;
}

bool starts_with(const std::string &text, const char *prefix)
{
    // compare() cuts its range to the length of the text, so a text shorter than the prefix is
    // simply unequal.
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// The two prefixes also take in vload_half, vloada_half, vstore_half and vstorea_half with their
// rounding suffixes.
bool is_vector_memory_name(const std::string &name)
{
    return starts_with(name, "vload") || starts_with(name, "vstore");
}

TEST(ClccConversionTable, FamilyCounts)
{
    family_count convert = count_family([](const std::string &n) { return starts_with(n, "convert_"); });
    // Eight integer types, seven widths, with or without _sat and five rounding forms make 560;
    // float and half have no _sat and add 2 * 7 * 5 = 70.
    EXPECT_EQ(convert.names, 630u);
    // Ten sources for each of the 630 names.
    EXPECT_EQ(convert.records, 6300u);
    // The 35 names with a half destination need the extension for all ten sources, 350 records;
    // the other 595 need it for their half source alone.
    EXPECT_EQ(convert.half, 945u);
    EXPECT_EQ(convert.invalid, 0u);
    EXPECT_EQ(convert.flags, std::set<uint64_t>{0x11006E});

    family_count as = count_family([](const std::string &n) { return starts_with(n, "as_"); });
    EXPECT_EQ(as.names, 70u) << "the address-sized ones are the second table's";
    EXPECT_EQ(as.records, 1247u);
    // Leaves 622 usable reinterpretations, of which 125 need cl_khr_fp16. The invalid ones are
    // kept so that a wrong size gets its own message.
    EXPECT_EQ(as.invalid, 625u);
    EXPECT_EQ(as.half, 125u);
    EXPECT_EQ(as.flags, std::set<uint64_t>{0x11006E});

    family_count memory = count_family(is_vector_memory_name);
    // Six vloadN and six vstoreN, fourteen half loads, and seventy half stores because these also
    // come in five rounding forms.
    EXPECT_EQ(memory.names, 96u);
    EXPECT_EQ(memory.records, 890u);
    // The low bytes 0x6E and 0xC8 are 110 and 200, the two minimum versions that
    // builtin_min_version() gives for vload8 below.
    EXPECT_EQ(memory.flags, (std::set<uint64_t>{0x22006E, 0x2200C8, 0x30006E, 0x3000C8}));
}

TEST(ClccConversionTable, ConversionRecordsFollowTheDestination)
{
    // The modifiers are carried by the name alone.
    const std::set<std::string> uchar8 = shape_of(builtin_records("convert_uchar8"));
    // An ASSERT, since the comparisons below would prove nothing against an empty or partial set.
    ASSERT_EQ(uchar8.size(), 10u);
    for (const char *name : {"convert_uchar8_sat_rtn", "convert_uchar8_rtz", "convert_uchar8_sat"})
        EXPECT_EQ(shape_of(builtin_records(name)), uchar8) << name;
    for (const std::string &record : uchar8)
        EXPECT_EQ(record.compare(0, 10, "uchar8 <- "), 0) << record;

    const std::set<std::string> to_float = shape_of(builtin_records("convert_float"));
    // Of the ten sources the half one alone names the extension, because the destination itself
    // does not need it.
    EXPECT_EQ(to_float,
              (std::set<std::string>{"__clcc_float <- %4__clcc_char", "__clcc_float <- %4uchar",
                                     "__clcc_float <- %4__clcc_short", "__clcc_float <- %4ushort",
                                     "__clcc_float <- %4__clcc_int", "__clcc_float <- %4uint",
                                     "__clcc_float <- %4__clcc_long", "__clcc_float <- %4ulong",
                                     "__clcc_float <- %4__clcc_float", "__clcc_float <- %4__clcc_half cl_khr_fp16"}));
    // Here the destination is half, so even an int2 source carries the extension.
    for (const clcc::builtin_decl *d : builtin_records("convert_half2_rtz"))
        EXPECT_TRUE(names_extension(d, "cl_khr_fp16")) << builtin_params_of(d).at(0);

    // Where cl_khr_fp16 is not supported the declarer drops the records
    // that name it: nine sources stay, none of them half.
    size_t kept = 0;
    // Imitates the declarer's filter by hand, so the count stands for what a target without half
    // would see.
    for (const clcc::builtin_decl *d : builtin_records("convert_short3_rtz"))
        if (!names_extension(d, "cl_khr_fp16")) {
            kept++;
            EXPECT_NE(builtin_params_of(d).at(0), "%4half3");
        }
    EXPECT_EQ(kept, 9u);

    // No saturating float or half destination, no double anywhere.
    for (const char *name : {"convert_float_sat", "convert_half4_sat_rte", "convert_double", "convert_double2_rtz",
                             "convert_char_sat_rtx", "convert_int6", "convert_"})
        EXPECT_TRUE(builtin_records(name).empty()) << name;
    // Covers the three families of this file and no others, looking at name, return type and
    // parameters, since a double could turn up in any of them.
    for (size_t i = 0; i < clccp_builtin_names_main_count; i++) {
        const std::string name = clccp_builtin_names_main[i];
        if (!starts_with(name, "convert_") && !starts_with(name, "as_") && !is_vector_memory_name(name))
            continue;
        EXPECT_EQ(name.find("double"), std::string::npos) << name;
        for (const clcc::builtin_decl *d : builtin_records(name)) {
            EXPECT_EQ(strstr(d->return_type, "double"), nullptr) << name;
            for (const std::string &p : builtin_params_of(d))
                EXPECT_EQ(p.find("double"), std::string::npos) << name;
        }
    }
}

TEST(ClccConversionTable, ReinterpretationSourcesBySize)
{
    struct Case {
        const char *name;
        // Written as the encoded parameter texts, exactly as builtin_params_of() returns them.
        std::set<std::string> accepted; // sources not marked "invalid"
        // Always the ten scalars plus the vectors of the destination's size. For as_char4 these
        // are char3, char4, uchar3, uchar4, short2, ushort2 and half2, so 17; no vector is one
        // byte in size, so as_char stays at 10.
        size_t records;
    };
    const Case cases[] = {
        {"as_char", {"%4__clcc_char", "%4uchar"}, 10},
        {"as_half", {"%4__clcc_short", "%4ushort", "%4__clcc_half", "%4char2", "%4uchar2"}, 12},
        {"as_char4",
         {"%4__clcc_int", "%4uint", "%4__clcc_float", "%4char3", "%4char4", "%4uchar3", "%4uchar4", "%4short2",
          "%4ushort2", "%4half2"},
         17},
        {"as_long16", {"%4long16", "%4ulong16"}, 12},
        {"as_float5", {"%4int5", "%4uint5", "%4float5"}, 13},
        {"as_ulong5", {"%4long5", "%4ulong5"}, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const clcc::builtin_decl *> records = builtin_records(c.name);
        std::set<std::string> accepted, invalid;
        for (const clcc::builtin_decl *d : records)
            (names_extension(d, "invalid") ? invalid : accepted).insert(builtin_params_of(d).at(0));
        EXPECT_EQ(accepted, c.accepted);
        // Both sides are sets, so a source listed twice would make the sum smaller than the number
        // of records.
        EXPECT_EQ(invalid.size() + accepted.size(), records.size()) << "one record per source";
        EXPECT_EQ(records.size(), c.records) << "ten scalars and the vectors of the class";
    }
    // Half sources and destinations name the extension; "invalid" wins.
    for (const clcc::builtin_decl *d : builtin_records("as_char")) {
        // A half source for as_char needs the extension and also has the wrong size. The record
        // can hold one of the two, and the size mismatch is the one kept.
        if (builtin_params_of(d).at(0) == "%4__clcc_half") {
            EXPECT_TRUE(names_extension(d, "invalid"));
        }
    }
    for (const clcc::builtin_decl *d : builtin_records("as_half2"))
        EXPECT_TRUE(names_extension(d, "invalid") || names_extension(d, "cl_khr_fp16")) << builtin_params_of(d).at(0);
}

TEST(ClccConversionTable, VectorMemoryRecords)
{
    // Keyed by minimum version followed by the first seven characters of the pointer parameter,
    // enough to tell the address spaces apart.
    std::map<std::string, size_t> by_version;
    size_t non_half = 0;
    for (const clcc::builtin_decl *d : builtin_records("vload8")) {
        EXPECT_TRUE(d->flags & CLCC_BUILTIN_PURE);
        // Parameter 0 is the offset and parameter 1 the pointer.
        by_version[std::to_string(clcc::builtin_min_version(d->flags)) + builtin_params_of(d).at(1).substr(0, 7)]++;
        non_half += !names_extension(d, "cl_khr_fp16");
    }
    // Fifty records in five address spaces of ten element types; one in each space is half.
    EXPECT_EQ(non_half, 45u);
    // Four spaces are there from 1.1 and the fifth needs 2.0, which is why the source tests below
    // see 40 overloads at 1.2 and 50 at 2.0.
    EXPECT_EQ(by_version,
              (std::map<std::string, size_t>{
                  {"110%4*!C%1", 10}, {"110%4*!C%2", 10}, {"110%4*!C%3", 10}, {"110%4*!C%4", 10}, {"200%4*!C%5", 10}}));
    std::vector<const clcc::builtin_decl *> half8 = builtin_records("vload_half8");
    ASSERT_EQ(half8.size(), 5u);
    for (const clcc::builtin_decl *d : half8) {
        // No extension is named, so these remain usable without cl_khr_fp16: the value returned is
        // a float vector.
        EXPECT_EQ(d->extension, nullptr) << "half is only the pointee";
        EXPECT_STREQ(d->return_type, "float8");
    }

    // Stores: no constant pointer, the half stores' generic one at 1.1.
    for (const char *name : {"vstore4", "vstore_half", "vstorea_half8_rtz"})
        for (const clcc::builtin_decl *d : builtin_records(name)) {
            EXPECT_STREQ(d->return_type, "__clcc_void") << name;
            // The pointer is the third parameter of a store, after the data and the offset.
            EXPECT_EQ(builtin_params_of(d).at(2).find("%3"), std::string::npos) << name;
            EXPECT_EQ(d->flags & (CLCC_BUILTIN_CONST | CLCC_BUILTIN_PURE), 0u) << name;
        }
    // Alignment and rounding exist in the name alone, so the overloads must be identical to those
    // of the plain form.
    EXPECT_EQ(shape_of(builtin_records("vstorea_half8_rtz")), shape_of(builtin_records("vstore_half8")));
    EXPECT_EQ(shape_of(builtin_records("vloada_half3")), shape_of(builtin_records("vload_half3")));
    for (const clcc::builtin_decl *d : builtin_records("vstorea_half8_rtz"))
        EXPECT_EQ(clcc::builtin_min_version(d->flags), 110);

    // Every record names size_t, which only 64-bit compiles predefine.
    for (size_t i = 0; i < clccp_builtin_names_main_count; i++)
        if (is_vector_memory_name(clccp_builtin_names_main[i]))
            for (const clcc::builtin_decl *d : builtin_records(clccp_builtin_names_main[i])) {
                std::vector<std::string> params = builtin_params_of(d);
                // Counted from the end because loads and stores differ at the front: it is index 0
                // of a load's two parameters and index 1 of a store's three.
                EXPECT_EQ(params.at(params.size() - 2), "%4size_t") << clccp_builtin_names_main[i];
            }
}

// Through the front end: a source with its language version and address
// width compiles (0) or fails (61) with a line of the log.
struct SourceCase {
    // Shown through SCOPED_TRACE when the case fails.
    const char *what;
    int32_t cl;
    uint32_t bits;
    // Not owned. Some cases pass c_str() of a temporary string, which lives until the run_cases()
    // call it is written in has returned, so the pointer must not be kept beyond that.
    const char *source;
    uint32_t status;
    // Looked for anywhere in the log; null skips the check.
    const char *log;
};

const char fp16[] = "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n";
// Width 5 is not an OpenCL C vector width, so a source has to declare these types itself. Char and
// int are the only two declared here, which fixes the overload counts below.
const char width5[] = "typedef char char5 __attribute__((ext_vector_type(5)));\n"
                      "typedef int int5 __attribute__((ext_vector_type(5)));\n";

void run_cases(const std::vector<SourceCase> &cases)
{
    for (const SourceCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new configuration for every case, because log_text accumulates and an earlier message
        // could satisfy a later search.
        auto config = clcc_test::first_generation();
        config->cl_version = c.cl;
        config->address_bits = c.bits;
        // Declared before the result so that it is destroyed after it; anything LLVM built in a
        // context must not outlive it.
        llvm::LLVMContext context;
        clcc_test::compile_result r = clcc_test::compile(*config, context, c.source);
        EXPECT_EQ(r.status, c.status) << config->log_text;
        if (c.log != nullptr) {
            EXPECT_NE(config->log_text.find(c.log), std::string::npos) << config->log_text;
        }
    }
}

// The overloads a name has in a compile: the candidates the front end lists
// for a call that none of them takes.
size_t candidates(int32_t cl, uint32_t bits, const std::string &prefix, const std::string &call,
                  std::string *log = nullptr)
{
    auto config = clcc_test::first_generation();
    config->cl_version = cl;
    config->address_bits = bits;
    llvm::LLVMContext context;
    // A structure converts to none of the built-ins' parameter types, so the call fails in every
    // overload and the front end lists them all.
    std::string source =
        prefix + "struct none { int x; };\nkernel void k() { struct none n = {0}; (void)" + call + "; }\n";
    clcc_test::compile_result r = clcc_test::compile(*config, context, source);
    // Expected even when the answer is 0, since calling a name that was never declared fails as
    // well.
    EXPECT_EQ(r.status, 61u) << source;
    size_t count = 0;
    // One such note is printed for each overload; the search resumes just past the start of the
    // last hit.
    for (size_t at = config->log_text.find("candidate function"); at != std::string::npos;
         at = config->log_text.find("candidate function", at + 1))
        count++;
    if (log != nullptr)
        *log = config->log_text;
    return count;
}

TEST(ClccConversionSource, Conversions)
{
    // A std::string, because an array cannot be joined to a literal with +.
    const std::string with_fp16 = fp16;
    // A vector converts only to one of equal width, so float8 and float2 are both refused for
    // int4. Conversions take no size_t, which is why the 32-bit case compiles where the vector
    // loads below do not.
    run_cases({
        {"int4 from float4", 120, 64, "kernel void k(global int4 *p, float4 f) { *p = convert_int4(f); }", 0, nullptr},
        {"int4 from float8", 120, 64, "kernel void k(global int4 *p, float8 f) { *p = convert_int4(f); }", 61,
         "no matching function for call to 'convert_int4'"},
        {"int4 from float2", 120, 64, "kernel void k(global int4 *p, float2 f) { *p = convert_int4(f); }", 61,
         "no matching function for call to 'convert_int4'"},
        {"char from int, exactly", 110, 64, "kernel void k(global char *p, int i) { *p = convert_char(i); }", 0,
         nullptr},
        {"short3 from half3 with fp16 enabled", 120, 64,
         (with_fp16 + "kernel void k(global short3 *p, global half3 *h) { *p = convert_short3_rtz(*h); }").c_str(), 0,
         nullptr},
        {"half from float without the pragma", 120, 64, "kernel void k(global float *p) { (void)convert_half(*p); }",
         61, "use of declaration 'convert_half' requires cl_khr_fp16 extension to be enabled"},
        {"no saturating float", 120, 64, "kernel void k(global float *p) { *p = convert_float_sat(1); }", 61,
         "convert_float_sat"},
        {"width 5 once declared", 120, 64,
         (std::string(width5) + "kernel void k(global char5 *p, global int5 *i) { *p = convert_char5(*i); }").c_str(),
         0, nullptr},
        {"width 5 undeclared", 120, 64, "kernel void k(global char4 *p) { (void)convert_char5(*p); }", 61,
         "convert_char5"},
        {"no size_t needed", 120, 32, "kernel void k(global char *p, int i) { *p = convert_char(i); }", 0, nullptr},
    });
    EXPECT_EQ(candidates(120, 64, "", "convert_char(n)"), 10u);
    EXPECT_EQ(candidates(120, 64, "", "convert_uchar8_sat_rtn(n)"), 10u);
    // Ten records exist, but a record takes part only if its types are declared; char5 and int5
    // are the two that are.
    EXPECT_EQ(candidates(120, 64, width5, "convert_char5(n)"), 2u) << "only the declared width-5 types";
    EXPECT_EQ(candidates(120, 64, width5, "convert_int5_rte(n)"), 2u);
}

TEST(ClccConversionSource, Reinterpretations)
{
    const std::string with_fp16 = fp16;
    const char bitwidth[] = "must have the same bitwidth";
    // There are two kinds of refusal. A scalar of the wrong size has a record marked invalid and
    // gets the bitwidth message, as with short to int. A vector of the wrong size has no record,
    // so overload resolution fails, as with int2 to float4. Three-element vectors are as large as
    // four-element ones, so int3 and float4 convert both ways.
    run_cases({
        {"int from float", 120, 64, "kernel void k(global int *p, float f) { *p = as_int(f); }", 0, nullptr},
        {"int from short", 120, 64, "kernel void k(global int *p, short s) { *p = as_int(s); }", 61,
         "Argument and result of function 'as_int' must have the same bitwidth"},
        {"float4 from int3", 120, 64, "kernel void k(global float4 *p, int3 v) { *p = as_float4(v); }", 0, nullptr},
        {"int3 from float4", 120, 64, "kernel void k(global int3 *p, float4 v) { *p = as_int3(v); }", 0, nullptr},
        {"float4 from int2", 120, 64, "kernel void k(global float4 *p, int2 v) { *p = as_float4(v); }", 61,
         "no matching function for call to 'as_float4'"},
        {"char4 from uchar3", 120, 64, "kernel void k(global char4 *p, uchar3 v) { *p = as_char4(v); }", 0, nullptr},
        {"char4 from long", 120, 64, "kernel void k(global char4 *p, long v) { *p = as_char4(v); }", 61, bitwidth},
        {"long16 from ulong16", 120, 64, "kernel void k(global long16 *p, ulong16 v) { *p = as_long16(v); }", 0,
         nullptr},
        {"long16 from int16", 120, 64, "kernel void k(global long16 *p, int16 v) { *p = as_long16(v); }", 61,
         "no matching function for call to 'as_long16'"},
        {"ulong from uint2", 110, 64, "kernel void k(global ulong *p, uint2 v) { *p = as_ulong(v); }", 0, nullptr},
        {"uint2 from float2", 110, 64, "kernel void k(global uint2 *p, float2 v) { *p = as_uint2(v); }", 0, nullptr},
        {"long2 from uchar16", 110, 64, "kernel void k(global long2 *p, uchar16 v) { *p = as_long2(v); }", 0, nullptr},
        {"char from half with fp16 enabled", 120, 64,
         (with_fp16 + "kernel void k(global char *p, global half *h) { *p = as_char(*h); }").c_str(), 61,
         "Argument and result of function 'as_char' must have the same bitwidth"},
        {"short from half with fp16 enabled", 120, 64,
         (with_fp16 + "kernel void k(global short *p, global half *h) { *p = as_short(*h); }").c_str(), 0, nullptr},
        {"half2 from uint without the pragma", 120, 64, "kernel void k(global uint *p) { (void)as_half2(*p); }", 61,
         "use of declaration 'as_half2' requires cl_khr_fp16 extension to be enabled"},
        {"in a 32-bit compile too", 120, 32, "kernel void k(global int *p, float f) { *p = as_int(f); }", 0, nullptr},
    });
    // The invalid records are listed too: ten scalars, none of them usable, plus long16 and
    // ulong16.
    EXPECT_EQ(candidates(120, 64, "", "as_long16(n)"), 12u);
    // Width 5: only the declared types take part, the result type too.
    const std::string int5 = "typedef int int5 __attribute__((ext_vector_type(5)));\n";
    const std::string float5 = "typedef float float5 __attribute__((ext_vector_type(5)));\n";
    EXPECT_EQ(candidates(120, 64, int5, "as_float5(n)"), 0u) << "float5 is not declared";
    // One fewer than the 13 records of as_float5, because uint5 is not declared.
    EXPECT_EQ(candidates(120, 64, int5 + float5, "as_float5(n)"), 12u) << "the ten scalars, int5 and float5";
    // Ten scalars and the thirteen 16-byte vectors, from char16 to ulong2. Declaring int5 and
    // float5 does not change the number.
    EXPECT_EQ(candidates(120, 64, int5 + float5, "as_int4(n)"), 23u) << "no other width takes a width-5 type";
}

TEST(ClccConversionSource, VectorLoadsAndStores)
{
    // The 32-bit cases fail because size_t is not predefined there and every one of these records
    // names it, so the functions are not declared at all.
    run_cases({
        {"vload4 from constant", 120, 64, "kernel void k(global int4 *p, constant int *c) { *p = vload4(0, c); }", 0,
         nullptr},
        {"vstore4 to constant", 120, 64,
         "kernel void k(global int4 *p, constant int *c) { vstore4(*p, 0, (constant int *)c); }", 61,
         "no matching function for call to 'vstore4'"},
        {"vload3 at 2.0 from generic", 200, 64,
         "kernel void k(global float3 *p, global float *g) { float *q = g; *p = vload3(1, q); }", 0, nullptr},
        {"vload4 in a 32-bit compile", 120, 32, "kernel void k(global int4 *p, global int *g) { *p = vload4(0, g); }",
         61, "vload4"},
        {"vstore_half in a 32-bit compile", 120, 32,
         "kernel void k(global float *p, global half *h) { vstore_half(*p, 0, h); }", 61, "vstore_half"},
    });
    EXPECT_EQ(candidates(120, 64, "", "vload4(0, n)"), 40u);
    EXPECT_EQ(candidates(200, 64, "", "vload4(0, n)"), 50u);
    // Ten fewer than vload4 at the same version, since a store has no constant pointer form.
    EXPECT_EQ(candidates(120, 64, "", "vstore4(n, 0, n)"), 30u);
    // The half stores have their generic pointer before 2.0, the half
    // loads not.
    std::string log;
    // The four pointers include the generic one, although the compile is at 1.1.
    EXPECT_EQ(candidates(110, 64, "", "vstore_half_rtp(1.0f, 0, n)", &log), 4u);
    EXPECT_NE(log.find("__generic half"), std::string::npos) << log;
    // Also four, but a different four: constant takes the place of generic, which the search of
    // the log below confirms.
    EXPECT_EQ(candidates(120, 64, "", "vload_half(0, n)", &log), 4u);
    EXPECT_EQ(log.find("__generic"), std::string::npos) << log;
    // At 2.0 the generic pointer joins the other four.
    EXPECT_EQ(candidates(200, 64, "", "vload_half(0, n)"), 5u);
    EXPECT_EQ(candidates(200, 64, "", "vload5(0, n)"), 0u) << "no width-5 type is declared";
    EXPECT_EQ(candidates(200, 64, "", "vstore5(n, 0, n)"), 0u) << "no width-5 type is declared";
}

} // namespace
