// The atomic, barrier and fence, and work-group and sub-group built-ins:
// their records through the table's lookup, and their declarations and
// calls through the front end at each language level.

#include <gtest/gtest.h>

#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <string.h>

#include <algorithm>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/clcc/builtins/vexa_clcc_builtins.h"
#include "tests/compiler/clcc/clcc_frontend_fixture.h"

namespace {

// ---- The records, through the lookup and a recording declarer ----

std::vector<const clcc::builtin_decl *> recorded;
// Filled in step with the record list, one entry per declarer call. Copying into std::string keeps
// the name readable after the callback has returned, whatever storage the pointer referred to.
std::vector<std::string> recorded_names;

// Stands in for the declarer that would create declarations. It leaves the five front-end
// arguments unused, which is why records_of can pass null for all of them, and keeps just the
// record and the name it came with.
void recording_declarer(const clcc::extension_set *, clang::ASTContext *, clang::Preprocessor *, clang::Scope *,
                        clang::IdentifierResolver *, const char *name, const clcc::builtin_decl *decl)
{
    recorded.push_back(decl);
    recorded_names.push_back(name);
}

// The records the main table's callback of `name` hands over; none when
// the lookup finds no callback.
std::vector<const clcc::builtin_decl *> records_of(const std::string &name)
{
    // The zero fill and the limit of CLCC_BUILTIN_NAME_BUFFER - 1 copied bytes together keep a
    // terminator at the end. A longer name would be cut off here and looked up in its shortened
    // form, so names added to the lists below must fit.
    char buffer[CLCC_BUILTIN_NAME_BUFFER] = {};
    memcpy(buffer, name.data(), std::min<size_t>(name.size(), CLCC_BUILTIN_NAME_BUFFER - 1));
    // Both lists are shared by all calls, so they are emptied before the callback runs; otherwise
    // the records of the previous name would be counted again.
    recorded.clear();
    recorded_names.clear();
    // The declarer has to be installed before the callback runs, because the callback reports its
    // records through it rather than returning them.
    clcc::set_builtin_declarer(recording_declarer);
    clcc::builtin_callback callback = clcc::lookup_builtin(buffer);
    // A null callback is an expected outcome, not an error: both lists stay empty and the caller
    // sees zero records, as the atomic_init_explicit row relies on.
    if (callback != nullptr)
        callback(nullptr, nullptr, nullptr, nullptr, nullptr);
    for (const std::string &passed : recorded_names)
        EXPECT_EQ(passed, name) << "a callback passes its own name";
    // Returns a copy of the list, so a caller can go on iterating while a later records_of call
    // refills the shared one. The elements are still pointers to the table's own records.
    return recorded;
}

// Turns a record's parameter strings into comparable values. The count comes from the flag word,
// so 0x30006E yields three strings and 0xC8 an empty vector; callers that index [0] or call back()
// need a family whose records take at least one parameter.
std::vector<std::string> params_of(const clcc::builtin_decl *decl)
{
    const char *const *params = clcc::builtin_params(decl);
    return std::vector<std::string>(params, params + clcc::builtin_param_count(decl->flags));
}

// Maps a null extension to the empty string, so expectations can be plain strings with "" for
// none. A null pointer and an empty extension string therefore compare alike.
std::string extension_of(const clcc::builtin_decl *decl)
{
    return decl->extension == nullptr ? "" : decl->extension;
}

// 51 names: eleven atom_ forms, the same eleven operations under atomic_, and 29 starting at
// atomic_init. The test below expects a callback for each, so a name added here changes both the
// name count and the record total.
const std::vector<std::string> atomic_names = {"atom_add",
                                               "atom_sub",
                                               "atom_xchg",
                                               "atom_inc",
                                               "atom_dec",
                                               "atom_cmpxchg",
                                               "atom_min",
                                               "atom_max",
                                               "atom_and",
                                               "atom_or",
                                               "atom_xor",
                                               "atomic_add",
                                               "atomic_sub",
                                               "atomic_xchg",
                                               "atomic_inc",
                                               "atomic_dec",
                                               "atomic_cmpxchg",
                                               "atomic_min",
                                               "atomic_max",
                                               "atomic_and",
                                               "atomic_or",
                                               "atomic_xor",
                                               "atomic_init",
                                               "atomic_store",
                                               "atomic_store_explicit",
                                               "atomic_load",
                                               "atomic_load_explicit",
                                               "atomic_exchange",
                                               "atomic_exchange_explicit",
                                               "atomic_compare_exchange_strong",
                                               "atomic_compare_exchange_strong_explicit",
                                               "atomic_compare_exchange_weak",
                                               "atomic_compare_exchange_weak_explicit",
                                               "atomic_fetch_add",
                                               "atomic_fetch_add_explicit",
                                               "atomic_fetch_sub",
                                               "atomic_fetch_sub_explicit",
                                               "atomic_fetch_and",
                                               "atomic_fetch_and_explicit",
                                               "atomic_fetch_or",
                                               "atomic_fetch_or_explicit",
                                               "atomic_fetch_xor",
                                               "atomic_fetch_xor_explicit",
                                               "atomic_fetch_min",
                                               "atomic_fetch_min_explicit",
                                               "atomic_fetch_max",
                                               "atomic_fetch_max_explicit",
                                               "atomic_flag_test_and_set",
                                               "atomic_flag_test_and_set_explicit",
                                               "atomic_flag_clear",
                                               "atomic_flag_clear_explicit"};

// These eight names are walked both by the count test and by FenceRecords, which lists the
// family's records in full; a new name needs rows there too.
const std::vector<std::string> fence_names = {"barrier",
                                              "mem_fence",
                                              "read_mem_fence",
                                              "write_mem_fence",
                                              "work_group_barrier",
                                              "sub_group_barrier",
                                              "atomic_work_item_fence",
                                              "get_fence"};

// Builds the names from their parts: three kinds times three operations give nine suffixes such as
// "scan_inclusive_max", used once per prefix. With three further names per prefix and six queries
// that makes 3 + 9 + 3 + 9 + 6 = 30.
std::vector<std::string> collective_names()
{
    std::vector<std::string> names = {"work_group_all", "work_group_any", "work_group_broadcast"};
    std::vector<std::string> operations;
    // The kinds carry their trailing underscore, so joining "reduce_" and "add" gives "reduce_add"
    // without a separator.
    for (const char *kind : {"reduce_", "scan_exclusive_", "scan_inclusive_"})
        for (const char *op : {"add", "min", "max"})
            operations.push_back(std::string(kind) + op);
    for (const std::string &op : operations)
        names.push_back("work_group_" + op);
    for (const char *name : {"sub_group_all", "sub_group_any", "sub_group_broadcast"})
        names.push_back(name);
    for (const std::string &op : operations)
        names.push_back("sub_group_" + op);
    for (const char *name : {"get_sub_group_size", "get_max_sub_group_size", "get_num_sub_groups",
                             "get_enqueued_num_sub_groups", "get_sub_group_id", "get_sub_group_local_id"})
        names.push_back(name);
    return names;
}

// Totals for one list of names, gathered by count_family and compared with literal figures in the
// count test.
struct FamilyCount {
    // Counts names with at least one record, so a name that the lookup doesn't find makes this
    // smaller than the list passed in.
    size_t names = 0;
    size_t records = 0;
    // Distinct flag words across the family. Being a set, it shows which combinations of version,
    // parameter count and attributes occur, not how often.
    std::set<uint32_t> flags;
    // Holds a zero entry for a name without records. Reading it with [] also gives zero for a name
    // that was not in the list, so a misspelt name shows up as a failed count.
    std::map<std::string, size_t> per_name;
};

// Collects the totals and, on the way, checks that no name has two records with the same parameter
// list. AtomicRecordsFieldByField and FenceRecords depend on that, since they identify a record by
// name and parameters alone.
FamilyCount count_family(const std::vector<std::string> &names)
{
    FamilyCount count;
    for (const std::string &name : names) {
        std::vector<const clcc::builtin_decl *> records = records_of(name);
        if (!records.empty())
            count.names++;
        count.records += records.size();
        count.per_name[name] = records.size();
        // Fresh for each name, because different names may well share a parameter list: barrier
        // and mem_fence both take just the fence flags.
        std::set<std::vector<std::string>> lists;
        for (const clcc::builtin_decl *r : records) {
            count.flags.insert(r->flags);
            // insert() reports through .second whether the list was new; false means an earlier
            // record of this name already had it.
            EXPECT_TRUE(lists.insert(params_of(r)).second) << name << ": two records with one parameter list";
        }
    }
    return count;
}

// Pins the size and flag words of the three families, so a record lost, added or given another
// version or parameter count shows up even when no other test names it.
TEST(ClccBuiltinFamilies, CountsAndFlagWordsPerFamily)
{
    FamilyCount atomics = count_family(atomic_names);
    EXPECT_EQ(atomics.names, 51u);
    EXPECT_EQ(atomics.records, 838u);
    // A flag word holds the minimum version in its low part and the parameter count from bit 20
    // up. 0x6000C8 splits into 6 parameters and 0xC8 = 200, the explicit compare-exchange with two
    // orders and a scope; 0x6E is 110 and 0x78 is 120.
    EXPECT_EQ(atomics.flags,
              (std::set<uint32_t>{0x10006E, 0x20006E, 0x30006E, 0x100078, 0x200078, 0x300078, 0x400078, 0x500078,
                                  0x600078, 0x1000C8, 0x2000C8, 0x3000C8, 0x4000C8, 0x5000C8, 0x6000C8}));
    // The figures are products of value types, address spaces and argument forms. atomic_init has
    // int, uint, long, ulong and float in four spaces, 5 * 4 = 20; atomic_load_explicit doubles
    // that to 40 by coming with and without a scope; atomic_fetch_max drops float, 4 * 4 = 16.
    const std::map<std::string, size_t> expected_atomics = {{"atom_cmpxchg", 8},
                                                            {"atomic_add", 4},
                                                            {"atomic_xchg", 6},
                                                            {"atomic_init", 20},
                                                            {"atomic_fetch_sub", 20},
                                                            {"atomic_fetch_max", 16},
                                                            {"atomic_flag_clear", 4},
                                                            {"atomic_load_explicit", 40},
                                                            {"atomic_fetch_and_explicit", 32},
                                                            {"atomic_flag_test_and_set_explicit", 8},
                                                            // No companion of atomic_init: nothing declares the name.
                                                            {"atomic_init_explicit", 0}};
    // Asks the lookup again instead of reading per_name, because atomic_init_explicit is
    // deliberately outside atomic_names and needs its own lookup to show that it has no callback.
    for (const auto &e : expected_atomics)
        EXPECT_EQ(records_of(e.first).size(), e.second) << e.first;

    FamilyCount fences = count_family(fence_names);
    EXPECT_EQ(fences.names, 8u);
    EXPECT_EQ(fences.records, 13u);
    // The extra 0x40000 in 0x14006E, 0x1400C8 and 0x2400C8 is the convergent attribute of the
    // barriers and memory fences. Without it 0x14006E would read as one parameter from version
    // 110.
    EXPECT_EQ(fences.flags, (std::set<uint32_t>{0x14006E, 0x1400C8, 0x2400C8, 0x300078, 0x100078, 0x1000C8}));

    FamilyCount collectives = count_family(collective_names());
    EXPECT_EQ(collectives.names, 30u);
    EXPECT_EQ(collectives.records, 142u);
    // 0xC8 alone has no parameter count and belongs to the sub-group queries. 0x10006E is
    // work_group_all and work_group_any, available from 1.1, and 0x4000C8 is a work-group
    // broadcast with a value and three ids.
    EXPECT_EQ(collectives.flags, (std::set<uint32_t>{0xC8, 0x10006E, 0x1000C8, 0x2000C8, 0x3000C8, 0x4000C8}));
    // Six value types, each with one, two or three ids, make 18. A reduction or scan takes just
    // the value, which leaves the 6 expected on the next line.
    EXPECT_EQ(collectives.per_name["work_group_broadcast"], 18u);
    EXPECT_EQ(collectives.per_name["sub_group_scan_inclusive_max"], 6u);
}

TEST(ClccBuiltinFamilies, AtomicRecordsFieldByField)
{
    // One expected record. The name and params select it among the overloads; the result,
    // extension and flags are then compared.
    struct Case {
        const char *name;
        const char *result;
        const char *extension; // "" for none
        uint32_t flags;
        std::vector<std::string> params;
    };
    // In "%4*!V%2ulong" the leading %4 is the space of the parameter itself, * makes it a pointer,
    // !V marks the pointee volatile and %2 is the pointee's space. As pointee spaces, 1 is global,
    // 2 local, 4 private and 5 generic.
    const Case cases[] = {
        {"atom_cmpxchg", "ulong", "cl_khr_int64_base_atomics", 0x30006E, {"%4*!V%2ulong", "%4ulong", "%4ulong"}},
        {"atom_add", "__clcc_int", "cl_khr_local_int32_base_atomics", 0x20006E, {"%4*!V%2__clcc_int", "%4__clcc_int"}},
        {"atom_add", "__clcc_long", "cl_khr_int64_base_atomics", 0x20006E, {"%4*!V%2__clcc_long", "%4__clcc_long"}},
        {"atom_max", "uint", "cl_khr_global_int32_extended_atomics", 0x20006E, {"%4*!V%1uint", "%4uint"}},
        {"atom_xor", "ulong", "cl_khr_int64_extended_atomics", 0x20006E, {"%4*!V%2ulong", "%4ulong"}},
        {"atomic_xchg", "__clcc_float", "", 0x20006E, {"%4*!V%1__clcc_float", "%4__clcc_float"}},
        {"atomic_compare_exchange_weak",
         "__clcc_bool",
         "",
         0x300078,
         {"%4*!V%2atomic_long", "%4*%4__clcc_long", "%4__clcc_long"}},
        {"atomic_compare_exchange_strong_explicit",
         "__clcc_bool",
         "",
         0x6000C8,
         {"%4*!V%5atomic_float", "%4*%5__clcc_float", "%4__clcc_float", "%4memory_order", "%4memory_order",
          "%4memory_scope"}},
        {"atomic_fetch_sub_explicit",
         "uintptr_t",
         "",
         0x300078,
         {"%4*!V%4atomic_uintptr_t", "%4ptrdiff_t", "%4memory_order"}},
        {"atomic_flag_test_and_set", "__clcc_bool", "", 0x1000C8, {"%4*!V%5atomic_flag"}},
        {"atomic_load_explicit", "uint", "", 0x300078, {"%4*!V%1atomic_uint", "%4memory_order", "%4memory_scope"}},
    };
    for (const Case &c : cases) {
        // Names the row in a failure message by function and first parameter, since several rows
        // share the name atom_add. It reads params[0], so a row must have at least one parameter.
        SCOPED_TRACE(std::string(c.name) + " " + c.params[0]);
        const clcc::builtin_decl *found = nullptr;
        for (const clcc::builtin_decl *r : records_of(c.name))
            if (params_of(r) == c.params)
                found = r;
        // ASSERT rather than EXPECT: it leaves the test when no overload has this parameter list,
        // before the lines below dereference the pointer.
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->return_type, c.result);
        EXPECT_EQ(extension_of(found), c.extension);
        EXPECT_EQ(found->flags, c.flags);
    }

    // The float exchange is the 1.1 family's alone; the uintptr_t forms are
    // the addition's and subtraction's.
    for (const char *name : {"atom_xchg", "atomic_add", "atomic_fetch_and"})
        for (const clcc::builtin_decl *r : records_of(name)) {
            // The first parameter is the object pointer and carries the value type in its name, so
            // searching that one string is enough to find a float or uintptr_t form.
            EXPECT_EQ(params_of(r)[0].find("float"), std::string::npos) << name;
            EXPECT_EQ(params_of(r)[0].find("uintptr_t"), std::string::npos) << name;
        }
    // An object's space gives the version: the generic ones from 2.0 with
    // a generic expected value, the others from 1.2 with a private one.
    for (const char *name : {"atomic_compare_exchange_strong", "atomic_compare_exchange_weak_explicit"})
        for (const clcc::builtin_decl *r : records_of(name)) {
            std::vector<std::string> params = params_of(r);
            // Index 6 is the digit of the object's space: in "%4*!V%5atomic_float" the characters
            // 0 to 5 are %4*!V% and character 6 is 5. This holds as long as the object is a
            // volatile pointer written with exactly this prefix.
            const char space = params[0][6];
            // Space 5 must go with version 200 and the others with 120, so a 1.2 compile is never
            // offered an overload in the generic space.
            EXPECT_EQ(clcc::builtin_min_version(r->flags), space == '5' ? 200 : 120) << params[0];
            // The expected-value pointer has no !V, so its first five characters already include
            // the space: "%4*%5" for a generic object and "%4*%4" for the rest.
            EXPECT_EQ(params[1].substr(0, 5), std::string("%4*%") + (space == '5' ? '5' : '4')) << params[0];
        }
}

// Checks the extension string of the collective records. A plus sign joins extensions that are
// needed together, so a sub-group half form names both cl_khr_subgroups and cl_khr_fp16, while
// work-group forms name none, not even for half.
TEST(ClccBuiltinFamilies, CollectiveExtensionsSplitOnHalf)
{
    for (const std::string &name : collective_names())
        for (const clcc::builtin_decl *r : records_of(name)) {
            SCOPED_TRACE(name + " " + r->return_type);
            // Masks out version and parameter count and requires that none of the three attribute
            // bits is set on a collective.
            EXPECT_EQ(r->flags & (CLCC_BUILTIN_CONST | CLCC_BUILTIN_PURE | CLCC_BUILTIN_CONVERGENT), 0u);
            // The return type is enough to recognise a half form, because these collectives return
            // the type of the value they take.
            const bool half = strcmp(r->return_type, "__clcc_half") == 0;
            // The prefix is tested first, so a work-group half record expects no extension.
            // "work_group_" is 11 characters long, hence the 11; the get_ queries fail that
            // comparison and fall through to cl_khr_subgroups.
            const std::string expected = name.compare(0, 11, "work_group_") == 0 ? ""
                                         : half                                  ? "cl_khr_subgroups+cl_khr_fp16"
                                                                                 : "cl_khr_subgroups";
            EXPECT_EQ(extension_of(r), expected);
        }
    std::vector<const clcc::builtin_decl *> broadcast = records_of("work_group_broadcast");
    for (const clcc::builtin_decl *r : broadcast) {
        std::vector<std::string> params = params_of(r);
        // The value is passed in the type that is returned: a record returning __clcc_half must
        // take "%4__clcc_half" first.
        EXPECT_EQ(params[0], std::string("%4") + r->return_type);
        // Starts at 1 to skip the value; what follows are the local ids, one to three of them, as
        // size_t. The sub-group form below differs in having a single uint index.
        for (size_t i = 1; i < params.size(); i++)
            EXPECT_EQ(params[i], "%4size_t");
    }
    // at(1) throws when a record has no second parameter, so a missing index fails the test
    // instead of reading past the end.
    for (const clcc::builtin_decl *r : records_of("sub_group_broadcast"))
        EXPECT_EQ(params_of(r).at(1), "%4uint");
}

// ---- Declarations and calls through the front end ----

struct Compiled {
    // Zero means success. The tests compare it only with zero and tell failures apart by the log
    // text.
    uint32_t status = 0;
    std::string log;
    std::vector<std::string> declared; // the module's function declarations
};

// The OpenCL C levels are the numbers stored in cl_version. CLCPP is just a marker: compile_at
// compares against it and never stores it as a version.
enum Level { CL11 = 110, CL12 = 120, CL20 = 200, CLCPP = 1 };

// A compile at a language level; the second generation supports
// cl_khr_subgroups at 2.0, the first without its two instructions not.
Compiled compile_at(Level level, bool svm, const std::string &source, bool subgroups = true)
{
    // A fresh configuration for each compile, so the level and svm settings below don't carry over
    // into the next one, and its log holds this compile's messages.
    auto config = subgroups ? clcc_test::second_generation() : clcc_test::first_generation();
    if (level == CLCPP) {
        // For C++ only cpp_version is set; cl_version stays as the fixture made it.
        config->cpp_version = 100;
    } else {
        config->cl_version = level;
    }
    config->svm = svm;
    // Declared before the compile result so that it is destroyed after it: an LLVM module must not
    // outlive its context. For the same reason function names are copied into strings before
    // returning.
    llvm::LLVMContext context;
    clcc_test::compile_result r = clcc_test::compile(*config, context, source);
    Compiled out;
    out.status = r.status;
    // The messages are collected in the configuration, not in the result, so they have to be taken
    // after the compile and before the configuration goes away.
    out.log = config->log_text;
    // There may be no module, for instance after a failed compile; declared then stays empty.
    // Functions with a body, such as the kernel itself, are left out, so what remains includes the
    // mangled names of the built-ins called.
    if (r.module)
        for (const llvm::Function &f : *r.module)
            if (f.isDeclaration())
                out.declared.push_back(f.getName().str());
    return out;
}

// Counts without overlap, resuming after the end of each match: "aa" occurs twice in "aaaa". The
// part must not be empty, since the search would then find the same position forever.
size_t count_of(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        n++;
    return n;
}

// The overloads a compile declares for a name, from a call that none of
// them takes: the candidates the front end lists, or one declaration that
// refuses the argument, or none for an undeclared name.
size_t overloads_at(Level level, bool svm, const std::string &name, bool subgroups = true)
{
    // A struct argument converts to no built-in parameter type, so the call fails whatever the
    // overloads are and the front end has to explain itself. The kind of explanation gives the
    // count, and the source stays the same for all names.
    Compiled c = compile_at(
        level, svm, "struct nothing { int x; };\nkernel void k() { struct nothing n; " + name + "(n); }\n", subgroups);
    EXPECT_NE(c.status, 0u) << name;
    const size_t candidates = count_of(c.log, "note: candidate function");
    if (candidates > 0)
        return candidates;
    if (c.log.find("implicit declaration of function '" + name + "'") != std::string::npos)
        return 0;
    // A single, non-overloaded declaration gets no candidate notes. With one parameter, as for
    // barrier, the struct is refused by type; with more, as for atomic_work_item_fence, the call
    // has too few arguments.
    const bool refused = c.log.find("to parameter of incompatible type") != std::string::npos ||
                         c.log.find("too few arguments to function call") != std::string::npos;
    // Guards the count against an unforeseen message: a log that fits none of the known forms
    // fails here with its text instead of quietly passing as zero overloads.
    EXPECT_TRUE(refused) << c.log;
    return refused ? 1 : 0;
}

// Shows which records become declarations once level, svm and supported extensions are applied,
// whereas the tests above look at the table before that selection.
TEST(ClccBuiltinFamilies, OverloadsDeclaredPerLevel)
{
    // svm and subgroups describe the device configuration of the compile, and overloads is the
    // number of declarations expected from it.
    struct Case {
        Level level;
        bool svm;
        const char *name;
        size_t overloads;
        bool subgroups;
    };
    // The version alone does not decide. At 1.2 without svm get_fence has its 3 forms, but
    // atomic_load has none until svm is on. It then has int, uint and float in three spaces, 9; at
    // 2.0 the generic space makes it 12, and get_fence 4.
    const Case cases[] = {
        {CL11, false, "atomic_add", 4, true},
        // The 32-bit extension atomics' extensions are supported, the
        // 64-bit ones' not: int and uint on global and local memory.
        {CL11, false, "atom_add", 4, true},
        {CL11, false, "atomic_fetch_add", 0, true},
        {CL12, false, "atomic_load", 0, true},
        {CL12, true, "atomic_load", 9, true},
        {CL20, false, "atomic_load", 12, true},
        {CLCPP, false, "atomic_load", 12, true},
        {CL20, false, "atomic_init_explicit", 0, true},
        {CL11, false, "barrier", 1, true},
        {CL11, false, "work_group_barrier", 0, true},
        {CL11, false, "get_fence", 0, true},
        {CL11, true, "atomic_work_item_fence", 0, true},
        {CL12, false, "get_fence", 3, true},
        {CL12, false, "atomic_work_item_fence", 0, true},
        {CL12, true, "atomic_work_item_fence", 1, true},
        {CL20, false, "get_fence", 4, true},
        {CL20, false, "work_group_barrier", 2, true},
        {CL20, false, "sub_group_barrier", 2, true},
        {CL20, false, "sub_group_barrier", 0, false},
        {CL12, false, "work_group_all", 1, true},
        {CL12, false, "work_group_broadcast", 0, true},
        {CL12, false, "work_group_reduce_add", 0, true},
        {CL20, false, "work_group_broadcast", 18, true},
        {CL20, false, "work_group_reduce_min", 6, false},
        {CL20, false, "sub_group_reduce_add", 6, true},
        // Without cl_khr_subgroups not even the half form.
        {CL20, false, "sub_group_reduce_add", 0, false},
        {CL20, false, "get_sub_group_size", 0, false},
    };
    for (const Case &c : cases) {
        // Adds the configuration to a failure message, because the same name appears in several
        // rows that differ only in level, svm or sub-group support.
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.level) + (c.svm ? " with svm" : "") +
                     (c.subgroups ? "" : " without sub-groups"));
        EXPECT_EQ(overloads_at(c.level, c.svm, c.name, c.subgroups), c.overloads);
    }
}

// A name that no record declares at a level is an ordinary undeclared
// function, and its lookup adds no message of its own.
TEST(ClccBuiltinFamilies, UndeclaredNamesLeaveOnlyTheFrontEndsError)
{
    // call is placed as a statement in a kernel with a parameter global int *p, so it can use p
    // but nothing else that is not predefined.
    struct Case {
        Level level;
        bool svm;
        const char *call;
        bool subgroups;
    };
    // Arguments are chosen to be valid expressions at the row's level, so that the undeclared
    // function is the sole thing to complain about; an unknown constant would add a second error
    // and break the exact count.
    const Case cases[] = {
        {CL11, false, "atomic_fetch_add(p, 1)", true},
        {CL12, false, "atomic_load(p)", true},
        {CL12, false, "atomic_work_item_fence(CLK_GLOBAL_MEM_FENCE, 0, 0)", true},
        {CL11, false, "get_fence(p)", true},
        {CL11, false, "work_group_barrier(CLK_LOCAL_MEM_FENCE)", true},
        {CL12, false, "work_group_reduce_add(*p)", true},
        {CL20, false, "get_sub_group_size()", false},
        // No half form to convert an int to where sub-groups are missing.
        {CL20, false, "sub_group_reduce_add(*p)", false},
        {CL20, false, "sub_group_broadcast(*p, 0)", false},
        {CL20, false, "atomic_init_explicit(p, 1)", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        Compiled r =
            compile_at(c.level, c.svm, std::string("kernel void k(global int *p) { ") + c.call + "; }\n", c.subgroups);
        EXPECT_NE(r.status, 0u);
        // The text before the first parenthesis is the function name: "get_fence(p)" gives
        // "get_fence", which the message must quote.
        const std::string name = std::string(c.call).substr(0, std::string(c.call).find('('));
        // Exact counts rather than a search: a message added by the built-in lookup, or a second
        // one following from the first error, would raise them. The count of 1 below also ties
        // that one error to this name.
        EXPECT_EQ(count_of(r.log, "error:"), 1u) << r.log;
        EXPECT_EQ(count_of(r.log, "warning:"), 0u) << r.log;
        EXPECT_EQ(count_of(r.log, "implicit declaration of function '" + name + "' is invalid in OpenCL"), 1u) << r.log;
    }
}

// Compiles real calls and checks either the overload chosen, by its mangled name, or a part of the
// error. This covers what the records can't show by themselves: how argument types, address spaces
// and enabled extensions decide between forms.
TEST(ClccBuiltinFamilies, CallsResolveToTheirForms)
{
    // error and declared depend on each other: declared is looked at only when error is null. Both
    // null means that the call just has to compile.
    struct Case {
        const char *what;
        Level level;
        bool svm;
        const char *source;
        const char *error;    // a part of the log, or nullptr when the call compiles
        const char *declared; // the declaration a compiling call resolves to, or nullptr
    };
    // The mangled names spell out the overload. In _Z10atomic_addPU3AS1Vii, 10 is the length of
    // the name, P a pointer, U3AS1 address space 1, V volatile and i int, followed by the int
    // operand. Space 1 is global, 3 local and 4 generic, numbered differently from the digits in
    // the records. An exact global form wins over the generic one, as the atomic_load row shows.
    const Case cases[] = {
        {"1.1 atomics on global and local", CL11, false,
         "kernel void k(volatile global int *g, volatile local uint *l) { *g = atomic_add(g, 1) + atomic_inc(l) + "
         "atomic_cmpxchg(g, 1, 2); }\n",
         nullptr, "_Z10atomic_addPU3AS1Vii"},
        {"atomic_xchg on a local float", CL11, false,
         "kernel void k(volatile local float *l, global float *o) { *o = atomic_xchg(l, 1.0f); }\n", nullptr,
         "_Z11atomic_xchgPU3AS3Vff"},
        // Without a float form the integer ones take the float pointer
        // equally badly.
        {"no float atom_xchg", CL11, false, "kernel void k(volatile global float *g) { atom_xchg(g, 1.0f); }\n",
         "call to 'atom_xchg' is ambiguous", nullptr},
        {"no float atomic_add", CL11, false, "kernel void k(volatile global float *g) { atomic_add(g, 1.0f); }\n",
         "call to 'atomic_add' is ambiguous", nullptr},
        {"atom_add on global int is core at 1.1", CL11, false,
         "kernel void k(volatile global int *g) { atom_add(g, 1); }\n", nullptr, "_Z8atom_addPU3AS1Vii"},
        // No 64-bit forms: the extension is not supported, so its pragma
        // is refused and a long meets only the 32-bit forms.
        {"atom_add on local long has no form", CL11, false,
         "kernel void k(volatile local long *l) { atom_add(l, 1L); }\n", "call to 'atom_add' is ambiguous", nullptr},
        {"atom_add on local long with its pragma", CL11, false,
         "#pragma OPENCL EXTENSION cl_khr_int64_base_atomics : enable\n"
         "kernel void k(volatile local long *l) { atom_add(l, 1L); }\n",
         "unsupported OpenCL extension 'cl_khr_int64_base_atomics'", nullptr},
        {"a volatile global atomic_int matches the global form", CL20, false,
         "kernel void k(volatile global atomic_int *o, global int *r) { *r = atomic_load(o); }\n", nullptr,
         "_Z11atomic_loadPU3AS1VU7_Atomici"},
        {"a local expected value for a global object at 1.2", CL12, true,
         "kernel void k(volatile global atomic_int *o) { local int e; atomic_compare_exchange_strong(o, &e, 1); }\n",
         "no matching function", nullptr},
        {"the generic form takes a local expected value", CL20, false,
         "kernel void k(volatile global atomic_int *o) { local int e; atomic_compare_exchange_strong(o, &e, 1); }\n",
         nullptr, "_Z30atomic_compare_exchange_strongPU3AS4VU7_AtomiciPU3AS4ii"},
        {"a private expected value for a global object at 1.2", CL12, true,
         "kernel void k(volatile global atomic_int *o) { int e = 0; atomic_compare_exchange_strong(o, &e, 1); }\n",
         nullptr, "_Z30atomic_compare_exchange_strongPU3AS1VU7_AtomiciPii"},
        {"no atomic_uintptr_t in a 64-bit compile", CL20, false,
         "kernel void k(volatile global atomic_uintptr_t *o, global uintptr_t *r, global long *q) {\n"
         "  ptrdiff_t d = *q;\n  *r = atomic_fetch_add(o, d);\n}\n",
         "unknown type name 'atomic_uintptr_t'", nullptr},
        {"compare-exchange explicit with two orders", CL20, false,
         "kernel void k(volatile global atomic_int *o) { int e = 0;\n"
         "  atomic_compare_exchange_weak_explicit(o, &e, 1, memory_order_relaxed, memory_order_relaxed); }\n",
         nullptr, nullptr},
        {"compare-exchange explicit with a scope", CL20, false,
         "kernel void k(volatile global atomic_int *o) { int e = 0;\n"
         "  atomic_compare_exchange_weak_explicit(o, &e, 1, memory_order_relaxed, memory_order_relaxed,\n"
         "                                        memory_scope_device); }\n",
         nullptr, nullptr},
        {"compare-exchange explicit with one order", CL20, false,
         "kernel void k(volatile global atomic_int *o) { int e = 0;\n"
         "  atomic_compare_exchange_weak_explicit(o, &e, 1, memory_order_relaxed); }\n",
         "no matching function", nullptr},
        {"the 1.1 barrier and fences", CL11, false,
         "kernel void k() { barrier(CLK_LOCAL_MEM_FENCE); mem_fence(CLK_GLOBAL_MEM_FENCE);\n"
         "  read_mem_fence(CLK_LOCAL_MEM_FENCE); write_mem_fence(CLK_LOCAL_MEM_FENCE); }\n",
         nullptr, "_Z7barrierj"},
        {"get_fence on a non-const global pointer", CL12, false,
         "kernel void k(global int *p, global uint *r) { *r = get_fence(p); }\n", nullptr, "_Z9get_fencePU3AS1Kv"},
        {"no get_fence for constant memory at 1.2", CL12, false,
         "kernel void k(constant int *p, global uint *r) { *r = get_fence(p); }\n", "no matching function", nullptr},
        {"no get_fence for constant memory at 2.0", CL20, false,
         "kernel void k(constant int *p, global uint *r) { *r = get_fence(p); }\n", "no matching function", nullptr},
        {"work_group_barrier with one and two arguments", CL20, false,
         "kernel void k() { work_group_barrier(CLK_LOCAL_MEM_FENCE);\n"
         "  work_group_barrier(CLK_GLOBAL_MEM_FENCE, memory_scope_work_group); }\n",
         nullptr, "_Z18work_group_barrierj12memory_scope"},
        {"atomic_work_item_fence at 1.2 with svm", CL12, true,
         "kernel void k() { atomic_work_item_fence(CLK_GLOBAL_MEM_FENCE, memory_order_release, "
         "memory_scope_device); }\n",
         nullptr, nullptr},
        {"sub_group_barrier needs cl_khr_subgroups enabled", CL20, false,
         "kernel void k() { sub_group_barrier(CLK_LOCAL_MEM_FENCE); }\n",
         "requires cl_khr_subgroups extension to be enabled", nullptr},
        {"sub_group_barrier with its pragma", CL20, false,
         "#pragma OPENCL EXTENSION cl_khr_subgroups : enable\n"
         "kernel void k() { sub_group_barrier(CLK_LOCAL_MEM_FENCE, memory_scope_work_group); }\n",
         nullptr, nullptr},
        {"work_group_all at 1.1", CL11, false, "kernel void k(global int *p) { *p = work_group_all(*p); }\n", nullptr,
         "_Z14work_group_alli"},
        {"work_group_broadcast takes size_t ids", CL20, false,
         "kernel void k(global int *p) { *p = work_group_broadcast(*p, 1, 2, 3); }\n", nullptr,
         "_Z20work_group_broadcastimmm"},
        {"sub_group_broadcast takes a uint index", CL20, false,
         "#pragma OPENCL EXTENSION cl_khr_subgroups : enable\n"
         "kernel void k(global int *p) { *p = sub_group_broadcast(*p, 1); }\n",
         nullptr, "_Z19sub_group_broadcastij"},
        {"no vector collectives", CL20, false, "kernel void k(global float2 *p) { *p = work_group_reduce_add(*p); }\n",
         "no matching function", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Uses the default configuration with sub-groups supported, so a sub-group row that fails
        // does so because its extension is not enabled in the source, not because the function is
        // missing.
        Compiled r = compile_at(c.level, c.svm, c.source);
        if (c.error == nullptr) {
            EXPECT_EQ(r.status, 0u) << r.log;
            // Looks for one declaration among those in the module. A source with several calls,
            // like the one with barrier and the memory fences, is checked by name for the one
            // listed and otherwise only for compiling.
            if (c.declared != nullptr) {
                EXPECT_NE(std::find(r.declared.begin(), r.declared.end(), c.declared), r.declared.end())
                    << c.declared << " among " << ::testing::PrintToString(r.declared);
            }
        } else {
            EXPECT_NE(r.status, 0u);
            // Matches a part of the log, so further messages are accepted alongside the expected
            // one.
            EXPECT_NE(r.log.find(c.error), std::string::npos) << r.log;
        }
    }
}

// The half collectives: work-group ones need no extension enabled at the
// call, sub-group ones cl_khr_subgroups and cl_khr_fp16, and none is
// declared where sub-groups are not supported.
TEST(ClccBuiltinFamilies, HalfCollectivesAndTheirExtensions)
{
    // get and put move half values between memory and the call, so the kernel needs no half load
    // or store of its own. cl_khr_fp16 is enabled for their definitions and then disabled again;
    // otherwise it would still be in force at the call and the rows that expect it to be missing
    // would prove nothing.
    const std::string helpers = "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n"
                                "half get(global half *p) { return *p; }\n"
                                "void put(global half *p, half v) { *p = v; }\n"
                                "#pragma OPENCL EXTENSION cl_khr_fp16 : disable\n";
    const std::string fp16 = "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n";
    const std::string subgroups = "#pragma OPENCL EXTENSION cl_khr_subgroups : enable\n";
    struct Case {
        std::string pragmas; // in force at the call
        const char *call;
        const char *error; // nullptr when the call compiles
        bool subgroups;
    };
    const Case cases[] = {
        {"", "work_group_reduce_min(get(p))", nullptr, true},
        {"", "sub_group_reduce_min(get(p))", "requires cl_khr_subgroups extension to be enabled", true},
        {subgroups, "sub_group_reduce_min(get(p))", "requires cl_khr_fp16 extension to be enabled", true},
        {fp16, "sub_group_reduce_min(get(p))", "requires cl_khr_subgroups extension to be enabled", true},
        {fp16 + subgroups, "sub_group_reduce_min(get(p))", nullptr, true},
        {fp16 + subgroups, "sub_group_broadcast(get(p), 1)", nullptr, true},
        {fp16 + subgroups, "sub_group_reduce_min(get(p))",
         "implicit declaration of function 'sub_group_reduce_min' is invalid in OpenCL", false},
        {fp16, "sub_group_broadcast(get(p), 1)",
         "implicit declaration of function 'sub_group_broadcast' is invalid in OpenCL", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pragmas + c.call + (c.subgroups ? "" : " without sub-groups"));
        Compiled r =
            compile_at(CL20, false, helpers + c.pragmas + "kernel void k(global half *p) { put(p, " + c.call + "); }\n",
                       c.subgroups);
        if (c.error == nullptr) {
            EXPECT_EQ(r.status, 0u) << r.log;
        } else {
            EXPECT_NE(r.status, 0u);
            EXPECT_NE(r.log.find(c.error), std::string::npos) << r.log;
        }
    }
    // An int call needs cl_khr_subgroups enabled.
    Compiled r = compile_at(CL20, false, "kernel void k(global int *p) { *p = sub_group_reduce_min(*p); }\n");
    // The same function with an int argument picks a record without the cl_khr_fp16 requirement,
    // but it still needs cl_khr_subgroups, which the source does not enable.
    EXPECT_NE(r.log.find("requires cl_khr_subgroups extension to be enabled"), std::string::npos) << r.log;
}

// Compares the fence family with a full list in both directions: a record without a row fails at
// the search, and a row without a record fails at the final count.
TEST(ClccBuiltinFamilies, FenceRecords)
{
    // Same layout as the rows of the atomic record test. Name and params together must be unique
    // among the rows, since the search stops at the first match.
    struct Case {
        const char *name;
        const char *result;
        const char *extension; // "" for none
        uint32_t flags;
        std::vector<std::string> params;
    };
    // The whole family; the barriers and memory fences are convergent,
    // the fence with order and scope and the fence query not.
    const std::vector<Case> cases = {
        {"barrier", "__clcc_void", "", 0x14006E, {"%4cl_mem_fence_flags"}},
        {"mem_fence", "__clcc_void", "", 0x14006E, {"%4cl_mem_fence_flags"}},
        {"read_mem_fence", "__clcc_void", "", 0x14006E, {"%4cl_mem_fence_flags"}},
        {"write_mem_fence", "__clcc_void", "", 0x14006E, {"%4cl_mem_fence_flags"}},
        {"work_group_barrier", "__clcc_void", "", 0x1400C8, {"%4cl_mem_fence_flags"}},
        {"work_group_barrier", "__clcc_void", "", 0x2400C8, {"%4cl_mem_fence_flags", "%4memory_scope"}},
        {"sub_group_barrier", "__clcc_void", "cl_khr_subgroups", 0x1400C8, {"%4cl_mem_fence_flags"}},
        {"sub_group_barrier", "__clcc_void", "cl_khr_subgroups", 0x2400C8, {"%4cl_mem_fence_flags", "%4memory_scope"}},
        {"atomic_work_item_fence",
         "__clcc_void",
         "",
         0x300078,
         {"%4cl_mem_fence_flags", "%4memory_order", "%4memory_scope"}},
        {"get_fence", "cl_mem_fence_flags", "", 0x100078, {"%4*!C%1__clcc_void"}},
        {"get_fence", "cl_mem_fence_flags", "", 0x100078, {"%4*!C%2__clcc_void"}},
        {"get_fence", "cl_mem_fence_flags", "", 0x100078, {"%4*!C%4__clcc_void"}},
        {"get_fence", "cl_mem_fence_flags", "", 0x1000C8, {"%4*!C%5__clcc_void"}},
    };
    // Counts records that found their row. As no two records of a name share a parameter list, two
    // records can't match the same row, so reaching cases.size() means that all 13 rows were used.
    size_t matched = 0;
    for (const std::string &name : fence_names)
        for (const clcc::builtin_decl *r : records_of(name)) {
            // The last parameter tells overloads apart in a failure message: the two barrier forms
            // end in the flags or the scope, and the get_fence forms differ in the space digit.
            SCOPED_TRACE(name + " " + params_of(r).back());
            // name is a std::string, so this compares characters and not pointers, although the
            // row holds a const char *.
            auto same = [&](const Case &c) { return c.name == name && c.params == params_of(r); };
            auto found = std::find_if(cases.begin(), cases.end(), same);
            // Has to stop the test here, because found is dereferenced below and the end iterator
            // refers to no row.
            ASSERT_NE(found, cases.end());
            matched++;
            EXPECT_STREQ(r->return_type, found->result);
            EXPECT_EQ(extension_of(r), found->extension);
            EXPECT_EQ(r->flags, found->flags);
        }
    EXPECT_EQ(matched, cases.size());
}

} // namespace
