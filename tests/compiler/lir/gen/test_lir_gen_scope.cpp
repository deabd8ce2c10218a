// The front end's symbol records and scopes as IR generation builds them,
// and the numbered temporary names.

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "compiler/essl/types/vexa_essl_symbol.h"
#include "compiler/lir/gen/ast/vexa_lir_temp_namer.h"
#include "tests/compiler/interface/ccomp_test_pool.h"

namespace {

// Gives each test a fresh pool with 1024-byte chunks, fed by the test allocator, and one qualifier
// set to pass to constructors. The allocation log is shared by all tests, so it is saved on entry
// and put back on exit; a failure limit set by one test cannot reach the next.
class LirGenPool : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved = ccomp_test::alloc_log();
        ccomp_test::alloc_log() = ccomp_test::AllocLog{};
        cmpbep_allocator_init(&allocator, ccomp_test::test_alloc, ccomp_test::test_free);
        ASSERT_EQ(cmpbep_pool_init(&pool, 1024, &allocator), 1);
        essl_qualifiers_init(&qualifiers);
        // Values that differ from the reset state: a symbol that copied this set shows
        // ESSL_STORAGE_OUT and direction 2, one that reset its own shows 0 for both.
        qualifiers.storage = ESSL_STORAGE_OUT;
        qualifiers.precision = 3;
        qualifiers.param_direction = 2;
    }
    void TearDown() override
    {
        // Lifts any failure limit the test left behind. The saved log returns only after the pool
        // is destroyed, so whatever the destruction records stays out of it.
        ccomp_test::alloc_log().fail_after = -1;
        cmpbep_pool_destroy(&pool);
        ccomp_test::alloc_log() = saved;
    }

    ccomp_test::AllocLog saved;
    cmpbep_allocator allocator;
    cmpbep_pool pool;
    // Only its address matters to the checks here, which compare type pointers.
    essl_type type{};
    essl_qualifiers qualifiers;
};

using LirGenScope = LirGenPool;
using LirTempNamer = LirGenPool;

TEST_F(LirGenScope, ConstructorsSetTheirCategoryAndFields)
{
    struct Case {
        const char *what;
        essl_symbol *symbol;
        uint32_t category;
        // True where the constructor was given the fixture's qualifiers and the symbol must hold
        // its own copy of them.
        bool copied;
        uint32_t scope_class;
        uint32_t storage;
        uint32_t builtin_id;
        uint32_t source_value;
        bool typed;
    };
    // The numbers within a row differ so that swapped arguments show up: the variable's 4, 17, 64
    // and 33 must land in scope class, storage, builtin id and source value in that order. A
    // function's 7 lands in the source value, an overload's 9 in the table word. The overload rows
    // are read by index 3 and 4 after the loop, so new rows belong at the end.
    const Case cases[] = {
        {"variable", essl_symbol_new(&pool, "v", 1, &type, &qualifiers, 4, 17, 64, 33), 1, true, 4, 17, 64, 33, true},
        {"local", essl_symbol_new_local(&pool, "l", 1, &type, 1, 5, 41, 12), 1, false, 1, 5, 41, 12, true},
        {"function", essl_symbol_new_function(&pool, "f", 1, &type, &qualifiers, 7), 2, true, 0, 0, 0, 7, true},
        {"overload", essl_symbol_new_builtin_overload(&pool, "sin", 3, &type, 0, 9), 3, false, 0, 0, 0, 0, true},
        {"texture overload", essl_symbol_new_texture_overload(&pool, "texture", 7, &type, 0, 9), 4, false, 0, 0, 0, 0,
         true},
        {"name", essl_symbol_new_builtin_name(&pool, "sin", 3, 21), 5, false, 0, 0, 0, 21, false},
        {"texture name", essl_symbol_new_texture_name(&pool, "texture", 7, 22), 6, false, 0, 0, 0, 22, false},
        {"struct", essl_symbol_new_struct(&pool, "S", 1, &type, 5), 7, false, 0, 0, 0, 5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.symbol, nullptr);
        const essl_symbol &s = *c.symbol;
        EXPECT_EQ(s.category, c.category);
        EXPECT_EQ(s.scope_class, c.scope_class);
        EXPECT_EQ(s.storage_kind, c.storage);
        EXPECT_EQ(s.builtin_id, c.builtin_id);
        EXPECT_EQ(s.source_value, c.source_value);
        EXPECT_EQ(s.type, c.typed ? &type : nullptr);
        EXPECT_EQ(s.address, ESSL_SYMBOL_NO_ADDRESS);
        EXPECT_EQ(s.used, 0);
        EXPECT_EQ(s.entry, 0);
        EXPECT_EQ(s.written, 0);
        EXPECT_EQ(s.declared_count, 1u);
        EXPECT_EQ(s.next, nullptr);
        EXPECT_EQ(s.definition, nullptr);
        EXPECT_EQ(s.second_word, 0u);
        EXPECT_EQ(s.spare_word, 0u);
        EXPECT_EQ(s.name_length, static_cast<int32_t>(strlen(s.name)));
        // The caller's set is copied, not shared; otherwise the set is reset.
        EXPECT_EQ(s.qualifiers.storage, c.copied ? ESSL_STORAGE_OUT : 0u);
        EXPECT_EQ(s.qualifiers.param_direction, c.copied ? 2u : 0u);
        EXPECT_EQ(s.qualifiers.location, c.copied ? qualifiers.location : uint64_t(ESSL_QUALIFIER_UNSET));
    }
    // Overloads keep the table word.
    EXPECT_EQ(cases[3].symbol->table_word, 9u);
    EXPECT_EQ(cases[4].symbol->table_word, 9u);
}

TEST_F(LirGenScope, LookupWalksOutwardAndStopsAtTheOutermostScope)
{
    essl_scope outer;
    ASSERT_EQ(essl_scope_init(&outer, &pool), 1);
    essl_scope *middle = essl_scope_push(&outer);
    ASSERT_NE(middle, nullptr);
    essl_scope *inner = essl_scope_push(middle);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parent, middle);
    EXPECT_EQ(middle->pool, &pool);
    // Two symbols share one name, so only the pointer tells which scope answered. The middle scope
    // gets none, which makes it the one that must pass the search on.
    essl_symbol *x_outer = essl_symbol_new_local(&pool, "x", 1, &type, 4, 0, 0, 0);
    essl_symbol *x_inner = essl_symbol_new_local(&pool, "x", 1, &type, 1, 0, 0, 0);
    ASSERT_EQ(essl_scope_insert_symbol(&outer, "x", 1, x_outer), 1);
    ASSERT_EQ(essl_scope_insert_symbol(inner, "x", 1, x_inner), 1);
    EXPECT_EQ(essl_scope_lookup(inner, "x", 1), x_inner);
    EXPECT_EQ(essl_scope_lookup(middle, "x", 1), x_outer);
    EXPECT_EQ(essl_scope_lookup(&outer, "x", 1), x_outer);
    // The local lookup does not walk outward: the outer scope holds this name, yet the middle one
    // reports nothing, and its ordinal below is -1 for the same reason.
    EXPECT_EQ(essl_scope_lookup_local(middle, "x", 1), nullptr);
    EXPECT_EQ(essl_scope_lookup(inner, "never", 5), nullptr);
    EXPECT_EQ(essl_scope_ordinal(middle, "x", 1), -1);
    // A missing scope is refused, not followed.
    EXPECT_EQ(essl_scope_init(nullptr, &pool), 0);
    EXPECT_EQ(essl_scope_push(nullptr), nullptr);
    EXPECT_EQ(essl_scope_insert_symbol(nullptr, "x", 1, x_outer), 0);
    EXPECT_EQ(essl_scope_lookup(nullptr, "x", 1), nullptr);
    EXPECT_EQ(essl_scope_remove_symbol(nullptr, "x", 1), 0);
}

TEST_F(LirGenScope, ExhaustedMemoryGivesNullAndFalse)
{
    essl_scope scope;
    ASSERT_EQ(essl_scope_init(&scope, &pool), 1);
    // Set only after the scope is ready, so the failures fall on the calls under test.
    ccomp_test::alloc_log().fail_after = 0;
    // The head chunk serves a while; then every constructor and insertion
    // reports the failure instead of writing past it.
    essl_symbol *symbol = essl_symbol_new_local(&pool, "kept", 4, &type, 1, 0, 0, 0);
    ASSERT_NE(symbol, nullptr);
    bool symbol_failed = false;
    bool insert_failed = false;
    bool push_failed = false;
    std::vector<std::string> names;
    // The loop adds at most 4096 names, so the vector never reallocates and each c_str() handed
    // out stays valid until the test ends.
    names.reserve(4096);
    for (int i = 0; i < 4096 && !(symbol_failed && insert_failed && push_failed); i++) {
        names.push_back("n" + std::to_string(i));
        const std::string &name = names.back();
        const int32_t length = static_cast<int32_t>(name.size());
        // Once a kind of call has failed, the short circuit stops trying it, while the others go
        // on using up the same pool until they fail too.
        symbol_failed =
            symbol_failed || essl_symbol_new(&pool, name.c_str(), length, &type, &qualifiers, 1, 0, 0, 0) == nullptr;
        insert_failed = insert_failed || essl_scope_insert_symbol(&scope, name.c_str(), length, symbol) == 0;
        push_failed = push_failed || essl_scope_push(&scope) == nullptr;
    }
    EXPECT_TRUE(symbol_failed);
    EXPECT_TRUE(insert_failed);
    EXPECT_TRUE(push_failed);
    EXPECT_EQ(essl_symbol_new_builtin_name(&pool, "sin", 3, 0), nullptr);
}

// Compares by text, and turns a null name into a plain mismatch instead of a crash.
std::string name(const char *text)
{
    return text != nullptr ? std::string(text) : std::string("<null>");
}

TEST_F(LirTempNamer, OneNumberPerKeyFromOne)
{
    lir_temp_namer namer;
    ASSERT_EQ(lir_temp_namer_init(&namer, &pool, "%temp"), 1);
    // The namer is keyed by address; the integers are never read. The vector is sized once so the
    // addresses stay distinct and fixed.
    std::vector<int> keys(1000);
    const char *first = lir_temp_namer_get(&namer, &keys[0]);
    EXPECT_EQ(name(first), "%temp001");
    EXPECT_EQ(name(lir_temp_namer_get(&namer, &keys[1])), "%temp002");
    EXPECT_EQ(name(lir_temp_namer_get(&namer, &keys[2])), "%temp003");
    // The same key: the same string, and no number spent.
    EXPECT_EQ(lir_temp_namer_get(&namer, &keys[0]), first);
    EXPECT_EQ(name(lir_temp_namer_get(&namer, &keys[3])), "%temp004");
    // Key i gets number i + 1, so this loop uses up 5 to 998. The next two requests cross from
    // three digits to four, where the zero padding ends and the number must not be cut.
    for (size_t i = 4; i < 998; i++)
        ASSERT_NE(lir_temp_namer_get(&namer, &keys[i]), nullptr);
    EXPECT_EQ(name(lir_temp_namer_get(&namer, &keys[998])), "%temp999");
    EXPECT_EQ(name(lir_temp_namer_get(&namer, &keys[999])), "%temp1000");
    EXPECT_EQ(name(lir_temp_namer_get(&namer, &keys[2])), "%temp003");
}

TEST_F(LirTempNamer, AFailedInsertionStillSpendsItsNumber)
{
    // Requests until the pool can grow no more: the last one failed either
    // at the name, which spends no number, or at the dictionary, which
    // spends one. Several chunk sizes make both happen.
    bool insertion_failed = false;
    for (const uint64_t chunk : {256u, 512u, 1024u, 2048u, 4096u}) {
        SCOPED_TRACE(chunk);
        cmpbep_pool small;
        ASSERT_EQ(cmpbep_pool_init(&small, chunk, &allocator), 1);
        lir_temp_namer namer;
        lir_temp_namer_init(&namer, &small, "%temp");
        std::vector<int> keys(4096);
        ccomp_test::alloc_log().fail_after = 1;
        size_t given = 0;
        // Stops at the first null: keys below given have names, and keys[given] is the one that
        // failed.
        while (given < keys.size() && lir_temp_namer_get(&namer, &keys[given]) != nullptr)
            given++;
        ASSERT_LT(given, keys.size());
        // At least one name must exist, since keys[0] is asked for again below.
        ASSERT_GT(given, 0u);
        // The allocator recovers, as after memory was given back.
        ccomp_test::alloc_log().fail_after = -1;
        // This flag sits in the allocator, not in the log, so lifting the limit does not clear it.
        allocator.out_of_memory = 0;
        char spent[32];
        char unspent[32];
        // With given at 10, names 1 to 10 are out and keys[10] failed. The next key gets %temp012
        // if the failure spent number 11, and %temp011 if it did not.
        snprintf(spent, sizeof spent, "%%temp%03zu", given + 2);
        snprintf(unspent, sizeof unspent, "%%temp%03zu", given + 1);
        const std::string next = name(lir_temp_namer_get(&namer, &keys[given + 1]));
        // Either outcome is right for a single chunk size; the check after the loop demands that
        // at least one size failed at the dictionary.
        EXPECT_TRUE(next == spent || next == unspent) << next;
        insertion_failed = insertion_failed || next == spent;
        // The earlier keys keep their names.
        EXPECT_EQ(name(lir_temp_namer_get(&namer, &keys[0])), "%temp001");
        cmpbep_pool_destroy(&small);
    }
    EXPECT_TRUE(insertion_failed);
}

} // namespace
