// The built-in declaration table: the flags word, the callbacks through
// the declarer slot, the generated lookups and the work-item table, and
// the mangled-name split.

#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/clcc/builtins/vexa_clcc_builtins.h"

namespace {

struct Declared {
    const clcc::extension_set *extensions;
    clang::ASTContext *context;
    clang::Preprocessor *preprocessor;
    clang::Scope *scope;
    clang::IdentifierResolver *resolver;
    const char *name;
    const clcc::builtin_decl *decl;
};

std::vector<Declared> declared;

void recording_declarer(const clcc::extension_set *extensions, clang::ASTContext *context,
                        clang::Preprocessor *preprocessor, clang::Scope *scope, clang::IdentifierResolver *resolver,
                        const char *name, const clcc::builtin_decl *decl)
{
    declared.push_back({extensions, context, preprocessor, scope, resolver, name, decl});
}

void other_declarer(const clcc::extension_set *, clang::ASTContext *, clang::Preprocessor *, clang::Scope *,
                    clang::IdentifierResolver *, const char *, const clcc::builtin_decl *)
{
    declared.push_back({});
}

// The zero-padded buffer the hook passes for a name (its first 99
// characters).
std::vector<char> buffer_of(const std::string &name)
{
    std::vector<char> buffer(CLCC_BUILTIN_NAME_BUFFER, 0);
    memcpy(buffer.data(), name.data(), std::min<size_t>(name.size(), CLCC_BUILTIN_NAME_BUFFER - 1));
    return buffer;
}

// The records a name's callback declares, with the name it passes.
std::vector<Declared> run(clcc::builtin_callback callback)
{
    declared.clear();
    callback(nullptr, nullptr, nullptr, nullptr, nullptr);
    return declared;
}

std::vector<std::string> params_of(const clcc::builtin_decl *decl)
{
    const char *const *params = clcc::builtin_params(decl);
    return std::vector<std::string>(params, params + clcc::builtin_param_count(decl->flags));
}

class ClccBuiltinsTest : public ::testing::Test {
  protected:
    void SetUp() override { clcc::set_builtin_declarer(recording_declarer); }
    void TearDown() override { declared.clear(); }
};

TEST_F(ClccBuiltinsTest, FlagWords)
{
    EXPECT_EQ(clcc::builtin_min_version(0x11006E), 110);
    EXPECT_TRUE(0x11006E & CLCC_BUILTIN_CONST);
    EXPECT_EQ(clcc::builtin_param_count(0x11006E), 1u);
    EXPECT_TRUE(0x18006E & CLCC_BUILTIN_VARIADIC);
    EXPECT_FALSE(0x18006E & CLCC_BUILTIN_CONST);
    EXPECT_EQ(clcc::builtin_param_count(0x6000C8), 6u);
    EXPECT_EQ(clcc::builtin_min_version(0x6000C8), 200);
    EXPECT_EQ(clcc::builtin_min_version(0x10000), 0) << "0 is no gate";
    EXPECT_EQ(clcc::builtin_min_version(0x1FFFF), 0) << "0xFFFF reads -1, no gate";
    EXPECT_EQ(clcc::builtin_min_version(0xF00078), 120);
    EXPECT_EQ(clcc::builtin_param_count(0xF00078), 15u);
}

TEST_F(ClccBuiltinsTest, CallbacksCallTheSlotPerRecord)
{
    clcc::builtin_callback powr = clcc::lookup_builtin_64(buffer_of("__rs_native_powr").data());
    ASSERT_NE(powr, nullptr);
    auto *extensions = reinterpret_cast<const clcc::extension_set *>(0x10);
    auto *context = reinterpret_cast<clang::ASTContext *>(0x20);
    auto *preprocessor = reinterpret_cast<clang::Preprocessor *>(0x30);
    auto *scope = reinterpret_cast<clang::Scope *>(0x40);
    auto *resolver = reinterpret_cast<clang::IdentifierResolver *>(0x50);
    declared.clear();
    char looked_up[] = "__rs_native_powr";
    powr(extensions, context, preprocessor, scope, resolver);
    ASSERT_EQ(declared.size(), 2u);
    for (const Declared &d : declared) {
        EXPECT_EQ(d.extensions, extensions);
        EXPECT_EQ(d.context, context);
        EXPECT_EQ(d.preprocessor, preprocessor);
        EXPECT_EQ(d.scope, scope);
        EXPECT_EQ(d.resolver, resolver);
        EXPECT_STREQ(d.name, "__rs_native_powr");
        EXPECT_NE(d.name, looked_up) << "the callback's own constant name";
    }
    EXPECT_EQ(declared[0].name, declared[1].name);

    // One name may mix parameter counts; the slot is read at every call.
    clcc::set_builtin_declarer(other_declarer);
    std::vector<Declared> others = run(powr);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0].name, nullptr);
    clcc::set_builtin_declarer(recording_declarer);
    std::set<uint32_t> counts;
    for (const char *name : {"get_work_dim", "get_global_id"})
        for (const Declared &d : run(clcc::lookup_builtin_64(buffer_of(name).data())))
            counts.insert(clcc::builtin_param_count(d.decl->flags));
    EXPECT_EQ(counts, (std::set<uint32_t>{0, 1}));
}

TEST_F(ClccBuiltinsTest, EveryNameReachesItsOwnCallback)
{
    ASSERT_EQ(clccp_builtin_names_64_count, 17u);
    std::set<clcc::builtin_callback> callbacks;
    for (size_t i = 0; i < clccp_builtin_names_64_count; i++) {
        const char *name = clccp_builtin_names_64[i];
        clcc::builtin_callback callback = clcc::lookup_builtin_64(buffer_of(name).data());
        ASSERT_NE(callback, nullptr) << name;
        callbacks.insert(callback);
        for (const Declared &d : run(callback))
            EXPECT_STREQ(d.name, name);
        EXPECT_EQ(clcc::lookup_builtin(buffer_of(name).data()), nullptr) << "the tables are disjoint: " << name;
    }
    EXPECT_EQ(callbacks.size(), 17u);
    for (size_t i = 0; i < clccp_builtin_names_main_count; i++) {
        const char *name = clccp_builtin_names_main[i];
        clcc::builtin_callback callback = clcc::lookup_builtin(buffer_of(name).data());
        ASSERT_NE(callback, nullptr) << name;
        for (const Declared &d : run(callback))
            EXPECT_STREQ(d.name, name);
    }
}

TEST_F(ClccBuiltinsTest, OtherNamesReachNothing)
{
    std::vector<std::string> names = {"foo",          "sinx", "",         std::string(120, 'g'), "get_global_idx",
                                      "get_global_i", "abs_", "as_size_", "__rs_native_pow"};
    for (const std::string &name : names) {
        EXPECT_EQ(clcc::lookup_builtin_64(buffer_of(name).data()), nullptr) << name;
        EXPECT_EQ(clcc::lookup_builtin(buffer_of(name).data()), nullptr) << name;
    }
    // Main-table names whose tested characters match a second-table name
    // (acos and as_short as_size_t, as_int as_intptr_t) get only their own
    // callback.
    for (const char *name : {"acos", "acosh", "as_int", "as_int2", "as_short16", "as_uint"}) {
        EXPECT_EQ(clcc::lookup_builtin_64(buffer_of(name).data()), nullptr) << name;
        clcc::builtin_callback callback = clcc::lookup_builtin(buffer_of(name).data());
        ASSERT_NE(callback, nullptr) << name;
        EXPECT_STREQ(run(callback).at(0).name, name);
    }
    // "get_num_groups" gets only its own callback.
    clcc::builtin_callback own = clcc::lookup_builtin_64(buffer_of("get_num_groups").data());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(clcc::lookup_builtin(buffer_of("get_num_groups").data()), nullptr);
    EXPECT_STREQ(run(own).at(0).name, "get_num_groups");
    // The sub-group queries that share a stem with work-item names are the
    // main table's own.
    for (const char *name : {"get_num_sub_groups", "get_enqueued_num_sub_groups"}) {
        EXPECT_EQ(clcc::lookup_builtin_64(buffer_of(name).data()), nullptr) << name;
        clcc::builtin_callback main = clcc::lookup_builtin(buffer_of(name).data());
        ASSERT_NE(main, nullptr) << name;
        EXPECT_STREQ(run(main).at(0).name, name);
    }
}

TEST_F(ClccBuiltinsTest, WorkItemRecords)
{
    size_t records = 0, invalid = 0, half = 0, no_extension = 0;
    std::map<std::string, std::vector<Declared>> by_name;
    for (size_t i = 0; i < clccp_builtin_names_64_count; i++) {
        std::vector<Declared> d = run(clcc::lookup_builtin_64(buffer_of(clccp_builtin_names_64[i]).data()));
        records += d.size();
        for (const Declared &r : d) {
            if (r.decl->extension == nullptr)
                no_extension++;
            else if (strcmp(r.decl->extension, "invalid") == 0)
                invalid++;
            else if (strcmp(r.decl->extension, "cl_khr_fp16") == 0)
                half++;
        }
        by_name[clccp_builtin_names_64[i]] = d;
    }
    EXPECT_EQ(records, 98u);
    EXPECT_EQ(invalid, 32u);
    EXPECT_EQ(half, 8u);
    EXPECT_EQ(no_extension, 58u);

    const std::vector<Declared> &id = by_name["get_global_id"];
    ASSERT_EQ(id.size(), 1u);
    EXPECT_STREQ(id[0].decl->return_type, "size_t");
    EXPECT_EQ(params_of(id[0].decl), std::vector<std::string>{"%4uint"});
    EXPECT_EQ(id[0].decl->flags, 0x11006Eu);

    const std::vector<Declared> &powr = by_name["__rs_native_powr"];
    ASSERT_EQ(powr.size(), 2u);
    std::set<std::string> results;
    for (const Declared &d : powr) {
        results.insert(d.decl->return_type);
        EXPECT_EQ(d.decl->flags & (CLCC_BUILTIN_CONST | CLCC_BUILTIN_PURE | CLCC_BUILTIN_CONVERGENT), 0u);
        EXPECT_EQ(params_of(d.decl), (std::vector<std::string>(2, std::string("%4") + d.decl->return_type)));
    }
    EXPECT_EQ(results, (std::set<std::string>{"float4", "__clcc_float"}));

    for (const char *name : {"get_enqueued_local_size", "get_global_linear_id", "get_local_linear_id"})
        EXPECT_EQ(clcc::builtin_min_version(by_name[name].at(0).decl->flags), 200) << name;
    EXPECT_STREQ(by_name["__get_printf_buffer"].at(0).decl->return_type, "*%1__clcc_char");
    for (const char *name : {"as_size_t", "as_ptrdiff_t", "as_intptr_t", "as_uintptr_t"}) {
        const std::vector<Declared> &as = by_name[name];
        ASSERT_EQ(as.size(), 21u) << name;
        EXPECT_STREQ(as[0].decl->return_type, name + 3);
        EXPECT_EQ(as[0].decl->flags, 0x11006Eu);
    }
}

TEST(ClccSplitMangledName, Cases)
{
    struct Case {
        const char *text;
        const char *base;
        const char *rest;
    } cases[] = {
        {"_Z3powDv4_fS_", "pow", "Dv4_fS_"},
        {"pow", "pow", ""},
        {"_Zf", "_Zf", ""},
        {"_Z", "_Z", ""},
        {"_Z9ab", "ab", ""},
        {"_Z11__pown_fastff", "__pown_fast", "ff"},
    };
    for (const Case &k : cases) {
        clcc::mangled_name_parts parts = clcc::split_mangled_name(k.text, strlen(k.text));
        EXPECT_EQ(std::string(parts.base, parts.base_length), k.base) << k.text;
        EXPECT_EQ(std::string(parts.rest, parts.rest_length), k.rest) << k.text;
    }
    // The text need not end in 0.
    const char text[] = {'_', 'Z', '1', 'f', 'i', 'X'};
    clcc::mangled_name_parts parts = clcc::split_mangled_name(text, 5);
    EXPECT_EQ(std::string(parts.rest, parts.rest_length), "i");
}

} // namespace
