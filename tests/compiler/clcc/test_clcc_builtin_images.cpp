// The image, async copy, event, device-side enqueue, printf, vendor and
// internal built-ins: their records as the table's lookups give them, and
// programs that call them through the front end.

#include <gtest/gtest.h>

#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Passes/PassBuilder.h>

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/clcc/builtins/vexa_clcc_builtins.h"
#include "compiler/clcc/frontend/vexa_clcc_extensions.h"
#include "tests/compiler/clcc/clcc_builtin_records.h"
#include "tests/compiler/clcc/clcc_frontend_fixture.h"

namespace {

using clcc_test::builtin_params_of;
using clcc_test::builtin_records;

// The three name lists feed the family test, which pins both their lengths and their record
// totals, so adding a name here means updating two numbers there. This list also drives the record
// shape test, which sorts names by prefix: one that starts with neither "read_" nor "write_" is
// held to the rule for queries, const with one parameter.
const std::vector<const char *> image_names = {"read_imagef",
                                               "read_imagei",
                                               "read_imageui",
                                               "read_imageh",
                                               "write_imagef",
                                               "write_imagei",
                                               "write_imageui",
                                               "write_imageh",
                                               "get_image_width",
                                               "get_image_height",
                                               "get_image_depth",
                                               "get_image_channel_data_type",
                                               "get_image_channel_order",
                                               "get_image_dim",
                                               "get_image_array_size"};
// The record total for this family is dominated by the two copies and prefetch, which repeat over
// the element types. The other names have one record each, except the three ndrange builders,
// which have three each.
const std::vector<const char *> device_names = {"async_work_group_copy",
                                                "async_work_group_strided_copy",
                                                "prefetch",
                                                "wait_group_events",
                                                "create_user_event",
                                                "retain_event",
                                                "release_event",
                                                "is_valid_event",
                                                "set_user_event_status",
                                                "capture_event_profiling_info",
                                                "enqueue_marker",
                                                "get_default_queue",
                                                "ndrange_1D",
                                                "ndrange_2D",
                                                "ndrange_3D",
                                                "is_valid_reserve_id",
                                                "printf"};
// Public vendor names and internal double-underscore names share one list because the family test
// treats them alike: each must be in the main name table and have at least one record.
const std::vector<const char *> vendor_names = {"qor_dot",
                                                "qor_dot_acc",
                                                "qor_dot_acc_sat",
                                                "qor_get_core_id",
                                                "qor_clock_sample",
                                                "qor_matrix_multiply",
                                                "qor_matrix_multiply_af0_bf0",
                                                "qor_matrix_multiply_af0_bf1",
                                                "qor_matrix_multiply_af1_bf0",
                                                "qor_matrix_multiply_af1_bf1",
                                                "__opencl_binop_and",
                                                "__opencl_binop_or",
                                                "__sizeof5"};

// Walks each family's names, looks each up in the main name table and sums its records. The totals
// catch a record lost or added anywhere in a family, while the per-name checks say which name is
// missing, empty or has a repeated parameter list.
TEST(ClccBuiltinFamilies, NamesAndRecordsPerFamily)
{
    struct Family {
        // A reference, so the family borrows the namespace-scope list and copies nothing.
        const std::vector<const char *> &names;
        // Expected sum over the whole family, not per name. For the vendor list 167 is 2 + 4 + 2 +
        // 1 + 1 + 3 + 4 for the dot, id, clock and matrix names, 40 + 40 for the two logical
        // operators and 70 for __sizeof5.
        size_t records;
    } families[] = {{image_names, 265}, {device_names, 370}, {vendor_names, 167}};
    // The table is copied into strings so that std::find below compares text. On raw char pointers
    // it would compare addresses and miss equal names stored elsewhere.
    const std::vector<std::string> main(clccp_builtin_names_main,
                                        clccp_builtin_names_main + clccp_builtin_names_main_count);
    for (const Family &family : families) {
        SCOPED_TRACE(family.names.front());
        size_t records = 0;
        for (const char *name : family.names) {
            EXPECT_NE(std::find(main.begin(), main.end(), name), main.end()) << name;
            std::vector<const clcc::builtin_decl *> r = builtin_records(name);
            EXPECT_FALSE(r.empty()) << name;
            records += r.size();
            // No two records of a name take the same parameters.
            std::vector<std::vector<std::string>> lists;
            for (const clcc::builtin_decl *d : r)
                lists.push_back(builtin_params_of(d));
            // adjacent_find sees only neighbouring duplicates, so the lists have to be sorted
            // first. Equal lists would make a call ambiguous between two records.
            std::sort(lists.begin(), lists.end());
            EXPECT_EQ(std::adjacent_find(lists.begin(), lists.end()), lists.end()) << name;
        }
        EXPECT_EQ(records, family.records);
    }
    // The lengths are pinned separately because the loop above checks only names that are present.
    // A name dropped from a list together with its share of the total would otherwise go
    // unnoticed.
    EXPECT_EQ(image_names.size(), 15u);
    EXPECT_EQ(device_names.size(), 17u);
    EXPECT_EQ(vendor_names.size(), 13u);
}

// Records a name declares at a version when only the version gate counts.
size_t at_version(const char *name, int32_t version)
{
    // The comparison adds 0 or 1 per record, and the gate is a minimum version, so the counts are
    // cumulative: a record from 1.1 is counted again at 1.2 and 2.0. A record's extension plays no
    // part here, unlike in declared_at_110 below.
    size_t count = 0;
    for (const clcc::builtin_decl *d : builtin_records(name))
        count += clcc::builtin_min_version(d->flags) <= version;
    return count;
}

TEST(ClccBuiltinFamilies, ImageOverloadsByVersion)
{
    // Each row gives running totals. For read_imagef 4, 16, 34 means four records at 1.1, twelve
    // more by 1.2 and eighteen more by 2.0. A zero, as for get_image_array_size at 1.1, means that
    // records exist but none is open yet at that version.
    struct Case {
        const char *name;
        size_t at110, at120, at200;
    } cases[] = {
        {"read_imagef", 4, 16, 34},     {"read_imageh", 2, 16, 22},        {"read_imagei", 4, 16, 22},
        {"write_imagef", 2, 6, 16},     {"write_imageh", 2, 6, 11},        {"write_imageui", 2, 6, 12},
        {"get_image_width", 4, 12, 24}, {"get_image_array_size", 0, 4, 9}, {"get_image_depth", 2, 2, 3},
        {"get_image_height", 4, 6, 15}, {"get_image_dim", 4, 6, 15},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(at_version(c.name, 110), c.at110) << c.name;
        EXPECT_EQ(at_version(c.name, 120), c.at120) << c.name;
        EXPECT_EQ(at_version(c.name, 200), c.at200) << c.name;
    }
}

TEST(ClccBuiltinFamilies, ImageRecordShapes)
{
    // Sampled reads are pure with three parameters, queries const with one,
    // writes carry no attribute.
    for (const char *name : image_names)
        for (const clcc::builtin_decl *d : builtin_records(name)) {
            // The flags word packs three things: the minimum version in the low 16 bits,
            // attributes in bits 16 to 19, and the parameter count above them. The mask on the
            // next line cuts out the attribute digit.
            const uint32_t count = clcc::builtin_param_count(d->flags);
            const uint64_t attributes = d->flags & 0xF0000u;
            // Reads come with and without a sampler, so their parameter count varies and just the
            // attribute digit is compared. The compared prefixes include the underscore.
            if (strncmp(name, "read_", 5) == 0)
                EXPECT_EQ(attributes, CLCC_BUILTIN_PURE) << name;
            else if (strncmp(name, "write_", 6) == 0)
                EXPECT_TRUE(attributes == 0 && count == 3) << name;
            else
                EXPECT_TRUE(attributes == CLCC_BUILTIN_CONST && count == 1) << name;
        }

    // Looks a record up by its exact parameter spelling, in order. Since no two records of a name
    // share a parameter list, the first match is the one meant. It returns null when there is
    // none, so callers either assert on the result before reading it or expect null to show that
    // an overload is absent.
    auto find = [](const char *name, const std::vector<std::string> &params) -> const clcc::builtin_decl * {
        for (const clcc::builtin_decl *d : builtin_records(name))
            if (builtin_params_of(d) == params)
                return d;
        return nullptr;
    };
    // read_imageh: the sampled image3d reads from 1.2, the sampler-less
    // ones without an extension.
    const clcc::builtin_decl *d = find("read_imageh", {"%4__clcc_image3d_ro_t", "%4sampler_t", "%4float4"});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(clcc::builtin_min_version(d->flags), 120);
    EXPECT_STREQ(d->extension, "cl_khr_fp16");
    d = find("read_imageh", {"%4__clcc_image2d_ro_t", "%4sampler_t", "%4int2"});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(clcc::builtin_min_version(d->flags), 110);
    d = find("read_imageh", {"%4__clcc_image2d_ro_t", "%4int2"});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->extension, nullptr);
    // The whole word is compared here: 0x220078 splits into 2 parameters, attribute digit 2 (pure)
    // and 0x78, which is 120, as the minimum version.
    EXPECT_EQ(d->flags, 0x220078u);
    // Depth reads return a float, also sampled from read-write images.
    d = find("read_imagef", {"%4__clcc_image2d_depth_rw_t", "%4sampler_t", "%4int2"});
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->return_type, "__clcc_float");
    // Same shape as the depth lookup above but with a colour image: here the sampled read-write
    // form must be absent. CallsThatMustNotCompile checks the same gap through the front end.
    EXPECT_EQ(find("read_imagef", {"%4__clcc_image2d_rw_t", "%4sampler_t", "%4int2"}), nullptr);
    // Half writes: image1d_buffer and write-only image3d need nothing, no
    // read-write image3d.
    d = find("write_imageh", {"%4__clcc_image3d_wo_t", "%4int4", "%4half4"});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->extension, nullptr);
    EXPECT_EQ(find("write_imageh", {"%4__clcc_image3d_rw_t", "%4int4", "%4half4"}), nullptr);
    d = find("write_imageh", {"%4__clcc_image2d_array_rw_t", "%4int4", "%4half4"});
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->extension, "cl_khr_fp16");
    EXPECT_EQ(clcc::builtin_min_version(d->flags), 200);
    // The float write to a read-write image3d does exist and hangs on the 3D-write extension,
    // whereas the half write to the same image type was just shown to be absent.
    d = find("write_imagef", {"%4__clcc_image3d_rw_t", "%4int4", "%4float4"});
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->extension, "cl_khr_3d_image_writes");
    EXPECT_EQ(clcc::builtin_min_version(d->flags), 200);
    // The 3D query returns int4. For a 2D array image the front-end test below expects int2 from
    // the same name.
    d = find("get_image_dim", {"%4__clcc_image3d_wo_t"});
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->return_type, "int4");
    EXPECT_EQ(d->extension, nullptr) << "the typedef, not the record, carries the 3D-write condition";
    d = find("get_image_array_size", {"%4__clcc_image1d_array_wo_t"});
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->return_type, "size_t");
    EXPECT_EQ(clcc::builtin_min_version(d->flags), 120);
}

// Records the declarer keeps at 1.1 under an extension table, when no
// width-5 type is declared.
size_t declared_at_110(const char *name, const clcc::extension_table &extensions)
{
    size_t count = 0;
    for (const clcc::builtin_decl *d : builtin_records(name)) {
        // The version gate comes first; a record from 1.2 or later is dropped whatever its
        // extension.
        if (clcc::builtin_min_version(d->flags) > 110)
            continue;
        // A null extension means the record has no extension condition and passes. The null test
        // must stay in front of the lookup, which is given the name.
        if (d->extension != nullptr && !clcc::extension_supported_for(extensions, d->extension, 110))
            continue;
        // A vector type's width ends its name, so a last character of '5' marks a width-5 type
        // such as int5. One such parameter is enough to leave the record out. The check on back()
        // needs every parameter spelling to be non-empty.
        bool width5 = false;
        for (const std::string &p : builtin_params_of(d))
            width5 |= p.back() == '5';
        count += !width5;
    }
    return count;
}

TEST(ClccBuiltinFamilies, CopiesAndPrefetchOverElementTypes)
{
    // The table is filled with its defaults first and cl_khr_fp16 then set explicitly, so the
    // counts do not depend on the default for that extension.
    clcc::extension_table extensions;
    clcc::init_extension_table(&extensions);
    clcc::set_extension_support(&extensions, "cl_khr_fp16", true);
    // 120 is 60 element types times two directions. Prefetch takes a single pointer and so has one
    // record per type, 60.
    EXPECT_EQ(declared_at_110("async_work_group_copy", extensions), 120u);
    EXPECT_EQ(declared_at_110("async_work_group_strided_copy", extensions), 120u);
    EXPECT_EQ(declared_at_110("prefetch", extensions), 60u);
    // Turning half off removes its six element types, the scalar and widths 2, 3, 4, 8 and 16, in
    // both directions: 120 - 12 = 108.
    clcc::set_extension_support(&extensions, "cl_khr_fp16", false);
    EXPECT_EQ(declared_at_110("async_work_group_copy", extensions), 108u);
    EXPECT_EQ(declared_at_110("prefetch", extensions), 60u) << "half prefetch needs no extension";

    // Global to local and local to global, one record each per element
    // type (destination, source, count, event).
    std::map<std::string, std::set<std::string>> directions;
    for (const clcc::builtin_decl *d : builtin_records("async_work_group_copy")) {
        std::vector<std::string> p = builtin_params_of(d);
        ASSERT_EQ(p.size(), 4u);
        EXPECT_EQ(p[2], "%4size_t");
        EXPECT_EQ(p[3], "%4event_t");
        // The pointer prefixes have fixed lengths: "%4*%1" is 5 characters and "%4*!C%2" is 7, the
        // extra two being the const mark on the source. What follows is the element type, so
        // "%4*%1float4" yields "float4" and must match the source's element.
        const std::string element = p[0].substr(5);
        EXPECT_EQ(p[1].substr(7), element);
        // Stores the pair of prefixes under the element type. The set would hide a repeated pair,
        // but the family test already rules out repeated parameter lists.
        directions[element].insert(p[0].substr(0, 5) + " " + p[1].substr(0, 7));
    }
    // 70 is the 60 types counted above plus the ten width-5 ones, which this loop does not filter
    // out. With two directions each that makes 140 records.
    EXPECT_EQ(directions.size(), 70u);
    for (const auto &entry : directions)
        EXPECT_EQ(entry.second, (std::set<std::string>{"%4*%1 %4*!C%2", "%4*%2 %4*!C%1"})) << entry.first;
    // The strided form has one more size_t than the plain copy, where index 3 holds the event.
    for (const clcc::builtin_decl *d : builtin_records("async_work_group_strided_copy"))
        EXPECT_EQ(builtin_params_of(d)[3], "%4size_t") << "the stride before the event";
}

TEST(ClccBuiltinFamilies, EventEnqueueAndPrintfRecords)
{
    // Whole flag words of names with a single record. They read as count, attribute digit and
    // version: enqueue_marker's 0x4000C8 is four parameters, no attributes, 0xC8 = 200;
    // create_user_event's 0x6E is no parameters, no attributes, 110.
    struct Case {
        const char *name;
        uint64_t flags;
    } cases[] = {
        {"wait_group_events", 0x24006E},   {"create_user_event", 0x6E},
        {"retain_event", 0x10006E},        {"capture_event_profiling_info", 0x3000C8},
        {"enqueue_marker", 0x4000C8},      {"get_default_queue", 0x100C8},
        {"is_valid_reserve_id", 0x1100C8}, {"printf", 0x18006E},
    };
    for (const Case &c : cases) {
        std::vector<const clcc::builtin_decl *> r = builtin_records(c.name);
        // Asserted, not expected, because the next line reads element 0 and an empty vector has
        // none.
        ASSERT_EQ(r.size(), 1u) << c.name;
        EXPECT_EQ(r[0]->flags, c.flags) << c.name;
    }
    // The parameter list holds just the format. The variable arguments do not appear in it, which
    // is also why the count in printf's flags is 1.
    const clcc::builtin_decl *print = builtin_records("printf").at(0);
    EXPECT_STREQ(print->extension, "cl_qor_printf");
    EXPECT_EQ(builtin_params_of(print), std::vector<std::string>{"%4*!C%3__clcc_char"});

    // ndrange_1D's three-argument form is (offset, global, local); the 2D
    // and 3D forms take arrays, and all nine keep the const attribute.
    for (const char *name : {"ndrange_1D", "ndrange_2D", "ndrange_3D"}) {
        std::vector<const clcc::builtin_decl *> r = builtin_records(name);
        ASSERT_EQ(r.size(), 3u);
        std::vector<size_t> counts;
        for (const clcc::builtin_decl *d : r) {
            // The mask keeps the version and the attributes and drops the parameter count, which
            // differs between the three forms of each name.
            EXPECT_EQ(d->flags & 0xFFFFFu, CLCC_BUILTIN_CONST | 200) << name;
            EXPECT_STREQ(d->return_type, "ndrange_t");
            for (const std::string &p : builtin_params_of(d))
                EXPECT_EQ(p, strcmp(name, "ndrange_1D") == 0 ? "%4size_t" : "*!C%4size_t");
            // The counts are collected and sorted so that the check does not depend on the order
            // in which the table lists the forms.
            counts.push_back(builtin_params_of(d).size());
        }
        std::sort(counts.begin(), counts.end());
        EXPECT_EQ(counts, (std::vector<size_t>{1, 2, 3}));
    }
}

TEST(ClccBuiltinFamilies, VendorAndInternalRecords)
{
    // Every record of a name must carry the same flags. Example: qor_dot's 0x21006E is two
    // parameters, attribute digit 1 and version 110; the accumulate forms differ in the count
    // alone, 3 for the extra accumulator.
    struct Case {
        const char *name;
        size_t records;
        uint64_t flags;
    } cases[] = {
        {"qor_dot", 2, 0x21006E},
        {"qor_dot_acc", 4, 0x31006E},
        {"qor_dot_acc_sat", 2, 0x31006E},
        {"qor_get_core_id", 1, 0x1006E},
        {"qor_clock_sample", 1, 0x10006E},
        {"qor_matrix_multiply", 3, 0x350078},
        {"qor_matrix_multiply_af1_bf0", 1, 0x350078},
        {"__opencl_binop_or", 40, 0x21006E},
        {"__sizeof5", 70, 0x11006E},
    };
    for (const Case &c : cases) {
        std::vector<const clcc::builtin_decl *> r = builtin_records(c.name);
        EXPECT_EQ(r.size(), c.records) << c.name;
        for (const clcc::builtin_decl *d : r)
            EXPECT_EQ(d->flags, c.flags) << c.name;
    }
    // The accumulate forms carry one extension per lane width.
    std::map<std::string, std::string> acc;
    // Keyed by the first parameter's type. The assignment builds a string from the extension
    // pointer, so these records must have a non-null one. A key that is missing below reads as an
    // empty string and fails the comparison without crashing.
    for (const clcc::builtin_decl *d : builtin_records("qor_dot_acc"))
        acc[builtin_params_of(d)[0]] = d->extension;
    EXPECT_EQ(acc["%4char4"], "cl_qor_integer_dot_product_accumulate_int8");
    EXPECT_EQ(acc["%4ushort2"], "cl_qor_integer_dot_product_accumulate_int16");
    // The logical operators give the signed vector of the element size.
    std::map<std::string, std::string> binop;
    // The map goes from first operand to return type, so an unsigned operand can be seen to give a
    // signed result: uint4 gives int4.
    for (const clcc::builtin_decl *d : builtin_records("__opencl_binop_or"))
        binop[builtin_params_of(d)[0]] = d->return_type;
    EXPECT_EQ(binop["%4ulong8"], "long8");
    EXPECT_EQ(binop["%4uint4"], "int4");
    // count is used because operator[] would insert the keys being tested for. The sum is zero
    // only if the width-5, scalar and float operands are all absent.
    EXPECT_EQ(binop.count("%4int5") + binop.count("%4__clcc_int") + binop.count("%4float4"), 0u);
    size_t half = 0;
    for (const clcc::builtin_decl *d : builtin_records("__sizeof5"))
        half += d->extension != nullptr && strcmp(d->extension, "cl_khr_fp16") == 0;
    // Seven half records: the scalar and widths 2, 3, 4, 5, 8 and 16.
    EXPECT_EQ(half, 7u);
}

// A compile through the front end at an OpenCL C version, with its log.
struct compiled {
    // Zero means the compile succeeded; the tests treat any other value as refusal.
    uint32_t status = 0;
    std::string log;
    // An LLVM module refers to its context and must be destroyed before it. Members are destroyed
    // in reverse order of declaration, so the context has to stay above the module. It is held by
    // pointer so that its address does not change when the struct is moved out of compile_cl.
    std::unique_ptr<llvm::LLVMContext> context = std::make_unique<llvm::LLVMContext>();
    std::unique_ptr<llvm::Module> module;
};

compiled compile_cl(int32_t version, const std::string &source,
                    const std::vector<const char *> &features = {"Family_drovane"}, uint32_t address_bits = 64)
{
    // The order matters: address width and features go into the creation record before the config
    // is constructed from it, and the language version is set on the config before the compile
    // runs.
    clcc::target_creation creation;
    creation.address_bits = address_bits;
    for (const char *name : features)
        hwfeat_set_feature(creation.features, hwfeat_feature_index(name), 1);
    clcc::target_config config(creation, false);
    config.cl_version = version;
    // Created before the compile because the module is built inside this object's context.
    compiled out;
    clcc_test::compile_result r = clcc_test::compile(config, *out.context, source);
    out.status = r.status;
    out.module = std::move(r.module);
    // The log belongs to the local config, so it is copied out, after the compile has written to
    // it and before the config goes away.
    out.log = config.log_text;
    return out;
}

// The overloads a call with no arguments is refused against: the
// declared overloads of the name, none of which takes no parameters (-1
// when nothing is declared).
int candidates(int32_t version, const std::string &prefix, const char *name, uint32_t address_bits = 64,
               const std::vector<const char *> &features = {"Family_drovane"})
{
    // Calling with no arguments makes the front end list what it declared. This relies on no
    // overload accepting an empty list: create_user_event at 2.0 would simply compile and give 0
    // here.
    compiled c = compile_cl(version, prefix + "kernel void k() { " + name + "(); }\n", features, address_bits);
    // Tested first, because an undeclared name produces no candidate notes and would otherwise be
    // reported as 0.
    if (c.log.find("implicit declaration of function '" + std::string(name) + "'") != std::string::npos)
        return -1;
    // A lone overload is called, not chosen among candidates.
    if (c.log.find("error: too few arguments to function call") != std::string::npos)
        return 1;
    // One note is printed per rejected overload. Searching again from at + 1 moves past the note
    // just counted; starting at the same position would find it forever.
    int count = 0;
    for (size_t at = c.log.find("note: candidate function"); at != std::string::npos;
         at = c.log.find("note: candidate function", at + 1))
        count++;
    return count;
}

TEST(ClccBuiltinFamiliesFrontEnd, DeclaredOverloadCounts)
{
    // At 1.1, 1.2 and 2.0, on a first-generation GPU without dot products.
    struct Case {
        const char *name;
        // -1 means the name is not declared at all at that version. Where a name also appears in
        // ImageOverloadsByVersion, the numbers agree, showing that the declarer offers what the
        // table's version gate admits.
        int at110, at120, at200;
    } cases[] = {
        {"read_imagef", 4, 16, 34},
        {"read_imageh", 2, 16, 22},
        {"write_imagef", 2, 6, 16},
        {"write_imageh", 2, 6, 11},
        {"get_image_width", 4, 12, 24},
        {"get_image_array_size", -1, 4, 9},
        {"async_work_group_copy", 120, 120, 120},
        {"prefetch", 60, 60, 60},
        {"ndrange_2D", -1, -1, 3},
        {"capture_event_profiling_info", -1, -1, 1},
        {"qor_dot", -1, -1, -1},
        {"qor_clock_sample", -1, 1, 1},
        {"qor_matrix_multiply", -1, -1, -1},
        {"__opencl_binop_and", 40, 40, 40},
    };
    // Each row is compiled three times, once per version, since a single compile declares
    // built-ins for one version.
    for (const Case &c : cases) {
        EXPECT_EQ(candidates(110, "", c.name), c.at110) << c.name;
        EXPECT_EQ(candidates(120, "", c.name), c.at120) << c.name;
        EXPECT_EQ(candidates(200, "", c.name), c.at200) << c.name;
    }

    // Without 64-bit addresses size_t is not defined: the copies declare
    // nothing.
    EXPECT_EQ(candidates(110, "", "async_work_group_copy", 32), -1);
    EXPECT_EQ(candidates(110, "", "prefetch", 32), -1);
    // A width-5 type declared before the first use adds its overloads.
    const std::string int5 = "typedef int int5 __attribute__((ext_vector_type(5)));\n";
    // One new element type adds one record per direction: 120 + 2 = 122.
    EXPECT_EQ(candidates(110, int5, "async_work_group_copy"), 122);
    EXPECT_EQ(candidates(110, int5, "__sizeof5"), 61) << "of the ten width-5 types only int5";
    // The int8 dot product alone: both qor_dot forms, no accumulate.
    const std::vector<const char *> int8 = {"Family_drovane", "ISA_implements_instruction_idp"};
    // The feature opens the plain dot product without the accumulate form, which is why the same
    // feature list must give -1 on the next line.
    EXPECT_EQ(candidates(120, "", "qor_dot", 64, int8), 2);
    EXPECT_EQ(candidates(120, "", "qor_dot_acc", 64, int8), -1);
    EXPECT_EQ(candidates(120, "", "qor_dot_acc", 64, {"Family_sylmark"}), 2) << "int8 accumulate only";
}

// A kernel's opening with images of each access (read-write from 2.0 on),
// a sampler and a buffer.
std::string kernel_with_images(int32_t version)
{
    return std::string("kernel void k(read_only image2d_t ro, write_only image2d_t wo, ") +
           (version >= 200 ? "read_write image2d_t rw, " : "") +
           "read_only image2d_array_t ra, sampler_t s, global float4 *out) {\n";
}

TEST(ClccBuiltinFamiliesFrontEnd, RepresentativeCallsCompile)
{
    struct Case {
        int32_t version;
        const char *body;
    } cases[] = {
        {120, "(void)read_imageh(ro, (int2)(0));"},
        {120, "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n(void)read_imageh(ro, s, (int2)(0));"},
        {110, "*out = read_imagef(ro, s, (float2)(0.5f)); write_imagef(wo, (int2)(0), *out);"},
        {120, "_Static_assert(__builtin_types_compatible_p(__typeof__(get_image_dim(ra)), int2), \"\");"},
        {200, "*out = read_imagef(rw, (int2)(1)); write_imageui(rw, (int2)(0), (uint4)(1));"},
        {110, "#pragma OPENCL EXTENSION cl_qor_printf : enable\nprintf(\"%d %f\", 1, 2.0f);"},
        {120, "printf(\"%d\", get_image_width(ro));"},
        {110, "local float4 l[4]; event_t e = async_work_group_copy(l, out, 4, 0);\n"
              "e = async_work_group_copy(out, l, 4, e); wait_group_events(1, &e); prefetch(out, 4);"},
        {200, "ndrange_t r = ndrange_1D(1, 64, 8); size_t g[2] = {64, 64}; r = ndrange_2D(g, g);"},
        {200, "clk_event_t e = create_user_event(); set_user_event_status(e, 0); release_event(e);"},
        {120, "#pragma OPENCL EXTENSION cl_qor_core_id : enable\n*out = (float4)(qor_get_core_id());"},
        {120, "_Static_assert(__builtin_types_compatible_p(__typeof__(__opencl_binop_and((int4)(1), (int4)(2))),"
              " int4), \"\");\n"
              "_Static_assert(__builtin_types_compatible_p(__typeof__(__opencl_binop_and((uint4)(1), (uint4)(2))),"
              " int4), \"\");"},
    };
    for (const Case &c : cases) {
        compiled r = compile_cl(c.version, kernel_with_images(c.version) + c.body + "\n}\n");
        EXPECT_EQ(r.status, 0u) << c.body << "\n" << r.log;
    }

    // Written out in full because the shared kernel opening has no depth image. The assertion pins
    // the scalar float result that the record test sees as __clcc_float.
    const char depth[] = "kernel void k(read_write image2d_depth_t d, sampler_t s) {\n"
                         "_Static_assert(__builtin_types_compatible_p(__typeof__(read_imagef(d, s, (int2)(0))),"
                         " float), \"\");\n}\n";
    compiled r = compile_cl(200, depth);
    EXPECT_EQ(r.status, 0u) << r.log;
}

TEST(ClccBuiltinFamiliesFrontEnd, CallsThatMustNotCompile)
{
    // Each body must fail for the stated reason. The messages separate three cases: the extension
    // is not enabled, the name is declared but no overload fits, and the name is not declared at
    // all.
    struct Case {
        int32_t version;
        const char *body;
        const char *message;
    } cases[] = {
        {120, "(void)read_imageh(ro, s, (int2)(0));", "requires cl_khr_fp16 extension to be enabled"},
        {200, "*out = read_imagef(rw, s, (int2)(0));", "no matching function for call to 'read_imagef'"},
        {200, "write_imageh(rw, (int2)(0), (half4)(0));", "requires cl_khr_fp16 extension to be enabled"},
        {110, "printf(\"x\");", "requires cl_qor_printf extension to be enabled"},
        {110, "async_work_group_copy(out, (const global float4 *)out, 4, 0);",
         "no matching function for call to 'async_work_group_copy'"},
        {120, "capture_event_profiling_info(0, 1, out);",
         "implicit declaration of function 'capture_event_profiling_info'"},
        // Offered at 1.1, but its clk_event_t exists from 2.0 on.
        {110, "(void)create_user_event();", "implicit declaration of function 'create_user_event'"},
        {120, "*out = (float4)(qor_get_core_id());", "requires cl_qor_core_id extension to be enabled"},
        // No scalar overload: scalars splat to every vector form alike.
        {200, "(void)__opencl_binop_or(1, 2);", "call to '__opencl_binop_or' is ambiguous"},
        {200, "(void)__opencl_binop_or((float4)(1), (float4)(2));", "no matching function"},
        {200, "(void)qor_matrix_multiply(1.0f, 1.0f, 1.0f);", "implicit declaration of function"},
    };
    // Both the status and the message are checked, so a body that fails through some unrelated
    // error does not pass.
    for (const Case &c : cases) {
        compiled r = compile_cl(c.version, kernel_with_images(c.version) + c.body + "\n}\n");
        EXPECT_NE(r.status, 0u) << c.body;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << c.body << "\n" << r.log;
    }

    // The int8 dot product's call needs its pragma.
    const std::vector<const char *> int8 = {"Family_drovane", "ISA_implements_instruction_idp"};
    const char dot[] = "kernel void k(global int *p) { *p = qor_dot((char4)(1), (char4)(2)); }\n";
    compiled r = compile_cl(120, dot, int8);
    EXPECT_NE(r.log.find("requires cl_qor_integer_dot_product_int8 extension to be enabled"), std::string::npos)
        << r.log;
    r = compile_cl(120, std::string("#pragma OPENCL EXTENSION cl_qor_integer_dot_product_int8 : enable\n") + dot, int8);
    EXPECT_EQ(r.status, 0u) << r.log;
}

// Lists the external functions a module refers to, leaving out LLVM's own intrinsics. Sorting
// makes the result independent of the module's order; it is by character, so "_Z16..." comes
// before "_Z7...".
std::vector<std::string> declarations(const llvm::Module &module)
{
    std::vector<std::string> out;
    for (const llvm::Function &f : module)
        if (f.isDeclaration() && !f.isIntrinsic())
            out.push_back(f.getName().str());
    std::sort(out.begin(), out.end());
    return out;
}

// Counts call instructions among the users of a function, by mangled name. It returns 0 when the
// module has no such function, so a misspelt name looks the same as one that is never called.
size_t calls_to(const llvm::Module &module, const char *name)
{
    const llvm::Function *f = module.getFunction(name);
    if (f == nullptr)
        return 0;
    size_t count = 0;
    for (const llvm::User *user : f->users())
        count += llvm::isa<llvm::CallInst>(user);
    return count;
}

// Vendor calls must come out under the Itanium-mangled names. In _Z7qor_dotDv4_cS_ the 7 is the
// length of the name, Dv4_c a vector of four chars and S_ a repeat of that type. The clock's
// parameter shows up as its 16-character type name.
TEST(ClccBuiltinFamiliesFrontEnd, VendorCallsMangleAsTheLibraryNamesThem)
{
    // Each built-in family used below sits behind its own extension, so the source enables four of
    // them: int8 dot, int16 accumulate, core id and clock sample.
    const char source[] = "#pragma OPENCL EXTENSION cl_qor_integer_dot_product_int8 : enable\n"
                          "#pragma OPENCL EXTENSION cl_qor_integer_dot_product_accumulate_int16 : enable\n"
                          "#pragma OPENCL EXTENSION cl_qor_core_id : enable\n"
                          "#pragma OPENCL EXTENSION cl_qor_clock_sample : enable\n"
                          "kernel void k(global uint *p, global ulong *t) {\n"
                          "  p[0] = qor_dot((char4)(1), (char4)(2));\n"
                          "  p[1] = qor_dot_acc((short2)(1), (short2)(2), 3);\n"
                          "  p[2] = qor_get_core_id() + qor_get_core_id();\n"
                          "  t[0] = qor_clock_sample(cycle_counter_qor);\n"
                          "  t[1] = qor_clock_sample(cycle_counter_qor);\n"
                          "}\n";
    // The first generation with the full dot products.
    compiled r = compile_cl(120, source, {"Family_drovane", "ISA_implements_instructions_fma_pipe_integer_additions"});
    ASSERT_EQ(r.status, 0u) << r.log;
    ASSERT_NE(r.module, nullptr);
    EXPECT_EQ(declarations(*r.module),
              (std::vector<std::string>{"_Z11qor_dot_accDv2_sS_i", "_Z15qor_get_core_idv",
                                        "_Z16qor_clock_sample16clock_source_qor", "_Z7qor_dotDv4_cS_"}));
    // Two clock samples stay two calls: the function may touch memory.
    const char *clock = "_Z16qor_clock_sample16clock_source_qor";
    EXPECT_EQ(calls_to(*r.module, clock), 2u);
    // If the declaration were marked as not touching memory, or as only reading it, the optimiser
    // could fold the two samples into one and the measured interval would vanish. The core id and
    // the dot product depend on nothing that changes and keep the attribute.
    EXPECT_FALSE(r.module->getFunction(clock)->doesNotAccessMemory());
    EXPECT_FALSE(r.module->getFunction(clock)->onlyReadsMemory());
    EXPECT_TRUE(r.module->getFunction("_Z15qor_get_core_idv")->doesNotAccessMemory());
    EXPECT_TRUE(r.module->getFunction("_Z7qor_dotDv4_cS_")->doesNotAccessMemory());
}

TEST(ClccBuiltinFamiliesFrontEnd, NamesNothingDefinesStayDeclarations)
{
    // The internal names are declared and defined nowhere: the compile
    // leaves an external declaration behind, for the program's link to
    // report.
    const char source[] = "kernel void k(global int *p) {\n"
                          "  p[0] = __sizeof5((uint)1);\n"
                          "  p[1] = __opencl_binop_and((uint4)(1), (uint4)(2)).x;\n"
                          "}\n";
    compiled r = compile_cl(120, source);
    ASSERT_EQ(r.status, 0u) << r.log;
    ASSERT_NE(r.module, nullptr);
    // The operand types are in the names, j for uint and Dv4_j for uint4. The int4 result of the
    // operator is not, since this mangling leaves out the return type of ordinary functions.
    EXPECT_EQ(declarations(*r.module), (std::vector<std::string>{"_Z18__opencl_binop_andDv4_jS_", "_Z9__sizeof5j"}));
}

TEST(ClccBuiltinFamiliesFrontEnd, PrintfIsVariadicOverAConstantFormat)
{
    // Enabled by the predefined text from 1.2 on; a 1.1 program enables it.
    const char body[] = "kernel void k(global int *p) {\n"
                        "  _Static_assert(__builtin_types_compatible_p(__typeof__(printf(\"\")), int), \"\");\n"
                        "  *p = printf(\"%d %f %s\", *p, 1.0f, \"x\");\n"
                        "}\n";
    for (int32_t version : {110, 120, 200}) {
        compiled r = compile_cl(
            version, std::string(version == 110 ? "#pragma OPENCL EXTENSION cl_qor_printf : enable\n" : "") + body);
        ASSERT_EQ(r.status, 0u) << version << "\n" << r.log;
        const llvm::Function *print = nullptr;
        // The function is searched for by substring because its name in the module need not be
        // plain printf. The pointer stays null if nothing matches, hence the assertion before it
        // is used.
        for (const llvm::Function &f : *r.module)
            if (f.getName().contains("printf"))
                print = &f;
        ASSERT_NE(print, nullptr);
        EXPECT_TRUE(print->isVarArg());
        // arg_size counts fixed parameters only, so the format is the one argument and the rest
        // pass through the variadic part.
        ASSERT_EQ(print->arg_size(), 1u);
        EXPECT_TRUE(print->getReturnType()->isIntegerTy(32));
        // The format lives where string literals do, the constant space.
        const llvm::GlobalVariable *literal = nullptr;
        // The front end names string literals .str, .str.1 and so on. Whichever one is kept will
        // do, as just its address space is compared with that of the format parameter.
        for (const llvm::GlobalVariable &g : r.module->globals())
            if (g.getName().startswith(".str"))
                literal = &g;
        ASSERT_NE(literal, nullptr);
        EXPECT_EQ(print->getArg(0)->getType()->getPointerAddressSpace(), literal->getAddressSpace());
    }
}

TEST(ClccBuiltinFamiliesFrontEnd, NdrangeArraysKeepTheirStores)
{
    // ndrange_2D is declared const, but the structure it returns goes
    // through a hidden pointer, so the call may write memory and the sizes
    // stored for it must stay.
    const char source[] = "kernel void k(global ndrange_t *out, global size_t *in) {\n"
                          "  size_t g[2] = {in[0], in[1]};\n"
                          "  size_t l[2] = {in[2], in[3]};\n"
                          "  *out = ndrange_2D(g, l);\n"
                          "  size_t g3[3] = {in[4], in[5], in[6]};\n"
                          "  out[1] = ndrange_3D(g3);\n"
                          "}\n";
    // Compiled at 2.0, where ndrange_2D and ndrange_3D are declared, and with the default 64-bit
    // addresses, which makes size_t an i64 for the store count at the end.
    compiled r = compile_cl(200, source);
    ASSERT_EQ(r.status, 0u) << r.log;
    ASSERT_NE(r.module, nullptr);
    // Prefixes of the mangled names: the parameter encoding that follows is left open, so the test
    // does not depend on how the array parameters are mangled.
    for (const char *name : {"_Z10ndrange_2D", "_Z10ndrange_3D"}) {
        const llvm::Function *f = nullptr;
        for (const llvm::Function &declared : *r.module)
            if (declared.getName().startswith(name))
                f = &declared;
        ASSERT_NE(f, nullptr) << name;
        EXPECT_FALSE(f->doesNotAccessMemory()) << name;
        // The hidden result pointer is the reason the const attribute must not reach the
        // declaration: a function marked as not accessing memory could not fill in the structure,
        // and the stores to g, l and g3 would look dead.
        EXPECT_TRUE(f->hasStructRetAttr()) << name;
        for (const llvm::User *user : f->users())
            if (const auto *call = llvm::dyn_cast<llvm::CallInst>(user)) {
                // Attributes can sit on the call as well as on the function, and the optimiser
                // honours both, so each call is checked too.
                EXPECT_FALSE(call->doesNotAccessMemory()) << name;
            }
    }
    // After the optimisation pipeline the four sizes of the two arrays and
    // the three of the third are still stored.
    llvm::LoopAnalysisManager loops;
    llvm::FunctionAnalysisManager functions;
    llvm::CGSCCAnalysisManager cgscc;
    llvm::ModuleAnalysisManager modules;
    llvm::PassBuilder builder;
    builder.registerModuleAnalyses(modules);
    builder.registerCGSCCAnalyses(cgscc);
    builder.registerFunctionAnalyses(functions);
    builder.registerLoopAnalyses(loops);
    // Must follow the four registrations' managers being set up and precede the run: the proxies
    // let module passes reach function, call-graph and loop analyses.
    builder.crossRegisterProxies(loops, functions, cgscc, modules);
    builder.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O2).run(*r.module, modules);
    size_t stores = 0;
    // A kernel keeps its plain name, so it can be fetched as "k". The result is dereferenced
    // directly and relies on the kernel surviving the pipeline.
    for (const llvm::BasicBlock &block : *r.module->getFunction("k"))
        for (const llvm::Instruction &inst : block)
            if (const auto *store = llvm::dyn_cast<llvm::StoreInst>(&inst))
                stores += store->getValueOperand()->getType()->isIntegerTy(64);
    // Two stores for g, two for l and three for g3 make 7. Only scalar 64-bit integer values are
    // counted, so stores of another type, such as a vector that merged two sizes, would change the
    // number.
    EXPECT_EQ(stores, 7u);
}

} // namespace
