/*
 * Exercises the two dictionaries, cutils_strdict with string keys and cutils_ptrdict with integer
 * keys, for lookup, insertion order, growth and behaviour when memory runs out. Every dictionary
 * is initialised with the fixture's Recorder and the rec_alloc and rec_free callbacks, and has to
 * be terminated before its test ends, because TearDown reports blocks that are still live. The
 * checks read status codes throughout: 0 for done, 2 for a refused allocation, 3 for a key that is
 * absent or not acceptable. str_order and ptr_order turn an iteration into a vector, and two
 * randomised tests compare that with a std::map plus a separate order list.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cutils/vexa_cutils_dict.h"

namespace {

// Records every allocation so tests can see when and how much a
// dictionary allocates, and can make the next allocation fail.
struct Recorder {
    // Grows with each successful allocation and is not trimmed by frees, so tests use it as a
    // history; live is the one that shrinks.
    std::vector<size_t> sizes;
    std::map<void *, size_t> live;
    // -1 never fails. A value n of 0 or more lets n requests through and refuses the rest until it
    // is set again: with 1, the first request succeeds and lowers it to 0, and the second gets
    // null.
    int fail_after = -1;
};

// rec_free receives only the block and no user pointer, so it has to reach the current test's
// Recorder through this global, which SetUp sets and TearDown clears.
Recorder *g_recorder = nullptr;

void *rec_alloc(void *user, size_t size)
{
    Recorder *r = static_cast<Recorder *>(user);
    // Tested before the countdown below, so the counter rests at 0 and keeps refusing. A refused
    // request is recorded in neither sizes nor live.
    if (r->fail_after == 0)
        return nullptr;
    if (r->fail_after > 0)
        r->fail_after--;
    void *p = malloc(size);
    r->sizes.push_back(size);
    r->live[p] = size;
    return p;
}

void rec_free(void *p)
{
    // erase returns how many entries it removed, so 1 proves the block was live. On a double free
    // it returns 0, and the assertion leaves the function before free is reached.
    ASSERT_EQ(g_recorder->live.erase(p), 1u) << "free of a block not handed out";
    free(p);
}

// Each test gets a fresh Recorder. A failed ASSERT returns from the test body before its term
// call, so a leak message next to another failure may only be a consequence of it.
class Dict : public ::testing::Test {
  protected:
    Recorder rec;
    void SetUp() override { g_recorder = &rec; }
    void TearDown() override
    {
        EXPECT_TRUE(rec.live.empty()) << rec.live.size() << " blocks leaked";
        g_recorder = nullptr;
    }
};

// Collects the keys in iteration order. They are built from pointer and length because a copied
// key is stored without a terminator, and a null str marks the end.
std::vector<std::string> str_order(const cutils_strdict *d)
{
    std::vector<std::string> keys;
    cutils_strdict_iter it;
    cutils_strdict_iter_init(&it, d);
    void *v;
    for (cutils_strdict_key k = cutils_strdict_iter_next(&it, &v); k.str != nullptr;
         k = cutils_strdict_iter_next(&it, &v))
        keys.emplace_back(k.str, k.len);
    // The call that reports the end must also clear the value. v starts uninitialised, so this
    // holds for an empty dictionary only if the very first call writes it.
    EXPECT_EQ(v, nullptr);
    return keys;
}

using StrDict = Dict;

TEST_F(StrDict, InsertionOrderSurvivesRemoveAndReplace)
{
    cutils_strdict d;
    cutils_strdict_init(&d, &rec, rec_alloc, rec_free);
    int a = 1, b = 2, c = 3, z = 9;
    ASSERT_EQ(cutils_strdict_insert(&d, "a", &a, true), 0u);
    ASSERT_EQ(cutils_strdict_insert(&d, "b", &b, true), 0u);
    ASSERT_EQ(cutils_strdict_insert(&d, "c", &c, true), 0u);
    void *out = nullptr;
    ASSERT_EQ(cutils_strdict_remove(&d, "b", &out), 0u);
    EXPECT_EQ(out, &b);
    EXPECT_EQ(str_order(&d), (std::vector<std::string>{"a", "c"}));
    // A removed key that is inserted again counts as new and goes to the end, behind c. The last
    // argument says whether the key is copied; false allocates no copy.
    ASSERT_EQ(cutils_strdict_insert(&d, "b", &b, false), 0u);
    EXPECT_EQ(str_order(&d), (std::vector<std::string>{"a", "c", "b"}));
    // Replacing keeps the place.
    ASSERT_EQ(cutils_strdict_insert(&d, "a", &z, true), 0u);
    EXPECT_EQ(str_order(&d), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(cutils_strdict_get(&d, "a", &out), 0u);
    EXPECT_EQ(out, &z);
    EXPECT_EQ(cutils_strdict_count(&d), 3);
    EXPECT_EQ(cutils_strdict_remove(&d, "b", nullptr), 0u);
    // out still holds &z from the lookup above, so the null check that follows shows that a failed
    // removal overwrites it.
    EXPECT_EQ(cutils_strdict_remove(&d, "b", &out), 3u);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(cutils_strdict_contains(&d, "b"));
    cutils_strdict_term(&d);
}

// Accepted keys are 1 to 1024 characters long; the tests sit on both sides of the upper limit. An
// empty or overlong key gives the same code 3 as a missing one, for lookup and removal too.
TEST_F(StrDict, InvalidKeys)
{
    cutils_strdict d;
    cutils_strdict_init(&d, &rec, rec_alloc, rec_free);
    std::string longest(1024, 'k');
    std::string too_long(1025, 'k');
    int v = 0;
    // Starts out non-null so that the check after the failed lookup can tell that it was cleared.
    void *out = &v;
    EXPECT_EQ(cutils_strdict_insert(&d, "", &v, true), 3u);
    EXPECT_EQ(cutils_strdict_insert(&d, too_long.c_str(), &v, true), 3u);
    EXPECT_EQ(cutils_strdict_get(&d, too_long.c_str(), &out), 3u);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(cutils_strdict_contains(&d, ""));
    EXPECT_EQ(cutils_strdict_remove(&d, "", nullptr), 3u);
    EXPECT_EQ(cutils_strdict_insert(&d, longest.c_str(), &v, true), 0u);
    EXPECT_TRUE(cutils_strdict_contains(&d, longest.c_str()));
    EXPECT_EQ(cutils_strdict_count(&d), 1);
    cutils_strdict_term(&d);
}

TEST_F(StrDict, GrowsAtTheTwentyFirstInsert)
{
    cutils_strdict d;
    cutils_strdict_init(&d, &rec, rec_alloc, rec_free);
    std::vector<std::string> keys;
    for (int i = 0; i < 41; i++)
        keys.push_back("key" + std::to_string(i));
    // With copying off, keys cost no allocation and sizes records tables alone. The strings in
    // keys must therefore stay alive and unmoved as long as the dictionary uses them.
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(cutils_strdict_insert(&d, keys[i].c_str(), &keys[i], false), 0u);
    EXPECT_TRUE(rec.sizes.empty());
    EXPECT_EQ(d.buckets, d.inline_buckets);
    ASSERT_EQ(cutils_strdict_insert(&d, keys[20].c_str(), &keys[20], false), 0u);
    // 3072 bytes for 64 buckets is 48 bytes each, and the later 6144 is 128 buckets. The mask is
    // the bucket count less one, hence 63.
    ASSERT_EQ(rec.sizes, std::vector<size_t>{3072});
    EXPECT_EQ(d.mask, 63u);
    EXPECT_NE(d.buckets, d.inline_buckets);
    for (int i = 21; i < 40; i++)
        ASSERT_EQ(cutils_strdict_insert(&d, keys[i].c_str(), &keys[i], false), 0u);
    EXPECT_EQ(rec.sizes.size(), 1u);
    // 40 used of 64: the 41st insert doubles again.
    ASSERT_EQ(cutils_strdict_insert(&d, keys[40].c_str(), &keys[40], false), 0u);
    EXPECT_EQ(rec.sizes, (std::vector<size_t>{3072, 6144}));
    std::vector<std::string> order = str_order(&d);
    EXPECT_EQ(order, keys);
    for (const std::string &k : keys) {
        void *out;
        ASSERT_EQ(cutils_strdict_get(&d, k.c_str(), &out), 0u) << k;
        // Each value is the address of its own key string, so comparing addresses shows that both
        // moves to a larger table kept keys and values paired.
        EXPECT_EQ(out, &k);
    }
    cutils_strdict_term(&d);
}

// A removed entry still occupies its bucket until the table is rebuilt. After 20 inserts and 20
// removals the count is 0, yet 20 buckets are used up, so the next insert grows the table just as
// it would with 20 live entries.
TEST_F(StrDict, TombstonesCountTowardGrowth)
{
    cutils_strdict d;
    cutils_strdict_init(&d, &rec, rec_alloc, rec_free);
    std::vector<std::string> keys;
    for (int i = 0; i < 21; i++)
        keys.push_back("t" + std::to_string(i));
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(cutils_strdict_insert(&d, keys[i].c_str(), nullptr, true), 0u);
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(cutils_strdict_remove(&d, keys[i].c_str(), nullptr), 0u);
    EXPECT_EQ(cutils_strdict_count(&d), 0);
    // Only the 20 key copies were allocated (and freed on removal).
    EXPECT_EQ(rec.sizes.size(), 20u);
    ASSERT_EQ(cutils_strdict_insert(&d, keys[20].c_str(), nullptr, true), 0u);
    EXPECT_EQ(d.mask, 63u);
    // The iteration after the rebuild yields just the new key, so none of the twenty removed ones
    // comes back.
    EXPECT_EQ(str_order(&d), std::vector<std::string>{keys[20]});
    cutils_strdict_term(&d);
}

TEST_F(StrDict, FailedAllocationsChangeNothing)
{
    cutils_strdict d;
    cutils_strdict_init(&d, &rec, rec_alloc, rec_free);
    std::vector<std::string> keys;
    for (int i = 0; i < 21; i++)
        keys.push_back("f" + std::to_string(i));
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(cutils_strdict_insert(&d, keys[i].c_str(), nullptr, false), 0u);
    // The key is not copied here, so the larger table is the one allocation this insert needs, and
    // refusing it leaves the inline buckets in place.
    rec.fail_after = 0;
    EXPECT_EQ(cutils_strdict_insert(&d, keys[20].c_str(), nullptr, false), 2u);
    EXPECT_EQ(d.buckets, d.inline_buckets);
    EXPECT_EQ(cutils_strdict_count(&d), 20);
    // Growth succeeds, the key copy fails: the entry is not added.
    rec.fail_after = 1;
    EXPECT_EQ(cutils_strdict_insert(&d, keys[20].c_str(), nullptr, true), 2u);
    EXPECT_FALSE(cutils_strdict_contains(&d, keys[20].c_str()));
    EXPECT_EQ(cutils_strdict_count(&d), 20);
    rec.fail_after = -1;
    // Read after the table has grown, so this also shows that the twenty entries kept their order
    // in the move although the insert itself failed.
    EXPECT_EQ(str_order(&d), std::vector<std::string>(keys.begin(), keys.begin() + 20));
    cutils_strdict_term(&d);
}

TEST_F(StrDict, CopiedKeysAreIndependentOfTheCaller)
{
    cutils_strdict d;
    cutils_strdict_init(&d, &rec, rec_alloc, rec_free);
    char key[] = "volatile";
    int v = 5;
    ASSERT_EQ(cutils_strdict_insert(&d, key, &v, true), 0u);
    ASSERT_EQ(rec.sizes, std::vector<size_t>{8}); // no terminator stored
    // Changes the caller's buffer after the insert. The lookup for the old text can succeed only
    // if the dictionary compares against its own copy.
    key[0] = 'X';
    void *out;
    EXPECT_EQ(cutils_strdict_get(&d, "volatile", &out), 0u);
    EXPECT_EQ(out, &v);
    // Replacing an owned key frees the old copy.
    ASSERT_EQ(cutils_strdict_insert(&d, "volatile", &v, true), 0u);
    // Checks live, not sizes, since the history in sizes keeps the first copy after it has been
    // freed.
    EXPECT_EQ(rec.live.size(), 1u);
    // Clearing releases the key copies but leaves the dictionary usable: the insert further down
    // works without another init.
    cutils_strdict_clear(&d);
    EXPECT_TRUE(rec.live.empty());
    EXPECT_EQ(cutils_strdict_count(&d), 0);
    EXPECT_TRUE(str_order(&d).empty());
    ASSERT_EQ(cutils_strdict_insert(&d, "again", &v, true), 0u);
    cutils_strdict_term(&d);
}

// Replays random inserts and removals against a std::map for membership and a vector for order.
// The fixed seed makes a failure repeatable, and with only 300 possible keys, replacements and
// removals of present keys are frequent.
TEST_F(StrDict, MatchesAModelUnderRandomOperations)
{
    cutils_strdict d;
    cutils_strdict_init(&d, &rec, rec_alloc, rec_free);
    std::mt19937 rng(42);
    std::map<std::string, int> model;
    std::vector<std::string> order;
    std::vector<int> values(300);
    for (int step = 0; step < 20000; step++) {
        std::string key = "k" + std::to_string(rng() % 300);
        int idx = std::stoi(key.substr(1));
        if (rng() % 3 != 0) {
            ASSERT_EQ(cutils_strdict_insert(&d, key.c_str(), &values[idx], true), 0u);
            // emplace reports true only for a new key. A replacement therefore leaves the vector
            // alone, matching the rule that a replaced key keeps its place.
            if (model.emplace(key, idx).second)
                order.push_back(key);
        } else {
            // erase returns 1 for a key the model held, which maps to status 0, and 0 for an
            // absent one, which maps to status 3.
            uint32_t want = model.erase(key) ? 0u : 3u;
            ASSERT_EQ(cutils_strdict_remove(&d, key.c_str(), nullptr), want);
            if (want == 0)
                order.erase(std::find(order.begin(), order.end(), key));
        }
        ASSERT_EQ(cutils_strdict_count(&d), static_cast<int32_t>(model.size()));
    }
    EXPECT_EQ(str_order(&d), order);
    cutils_strdict_term(&d);
}

// Walks forwards or backwards. The end is told by a nonzero return and not by a special key,
// because 0 is a valid key here.
std::vector<uintptr_t> ptr_order(const cutils_ptrdict *d, bool reverse)
{
    std::vector<uintptr_t> keys;
    cutils_ptrdict_iter it;
    reverse ? cutils_ptrdict_riter_init(&it, d) : cutils_ptrdict_iter_init(&it, d);
    uintptr_t k;
    void *v;
    while ((reverse ? cutils_ptrdict_riter_next(&it, &k, &v) : cutils_ptrdict_iter_next(&it, &k, &v)) == 0)
        keys.push_back(k);
    return keys;
}

using PtrDict = Dict;

// The first entry lives inside the dictionary itself, so one key at a time costs no allocation.
// Key 0 is used on purpose: an empty dictionary must not be mistaken for one that holds key 0.
TEST_F(PtrDict, SingleEntryModeNeedsNoMemory)
{
    cutils_ptrdict d;
    cutils_ptrdict_init(&d, &rec, rec_alloc, rec_free);
    int a = 1, b = 2;
    void *out = &a;
    EXPECT_EQ(cutils_ptrdict_get(&d, 0, &out), 3u);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(cutils_ptrdict_insert(&d, 0, &a), 0u);
    EXPECT_TRUE(cutils_ptrdict_contains(&d, 0));
    ASSERT_EQ(cutils_ptrdict_insert(&d, 0, &b), 0u);
    EXPECT_EQ(cutils_ptrdict_get(&d, 0, &out), 0u);
    EXPECT_EQ(out, &b);
    EXPECT_EQ(ptr_order(&d, false), std::vector<uintptr_t>{0});
    EXPECT_EQ(cutils_ptrdict_remove(&d, 1, nullptr), 3u);
    EXPECT_EQ(cutils_ptrdict_remove(&d, 0, &out), 0u);
    EXPECT_EQ(out, &b);
    EXPECT_FALSE(cutils_ptrdict_contains(&d, 0));
    EXPECT_TRUE(ptr_order(&d, false).empty());
    // The slot freed by the removal takes a different key, still without a table.
    ASSERT_EQ(cutils_ptrdict_insert(&d, 77, &a), 0u);
    EXPECT_TRUE(rec.sizes.empty());
    EXPECT_EQ(d.single, 1);
    cutils_ptrdict_term(&d);
}

TEST_F(PtrDict, TableGrowth)
{
    cutils_ptrdict d;
    cutils_ptrdict_init(&d, &rec, rec_alloc, rec_free);
    std::vector<int> values(100);
    ASSERT_EQ(cutils_ptrdict_insert(&d, 0x1000, &values[0]), 0u);
    ASSERT_EQ(cutils_ptrdict_insert(&d, 0x2000, &values[1]), 0u);
    // The second distinct key ends single-entry mode and allocates 32 entries. At 40 bytes each
    // that is 1280 bytes, and the doubled table checked later is 64 * 40 = 2560.
    ASSERT_EQ(rec.sizes, std::vector<size_t>{32 * sizeof(cutils_ptrdict_entry)});
    EXPECT_EQ(sizeof(cutils_ptrdict_entry), 40u);
    for (uintptr_t i = 2; i < 16; i++)
        ASSERT_EQ(cutils_ptrdict_insert(&d, 0x1000 * (i + 1), &values[i]), 0u);
    EXPECT_EQ(rec.sizes.size(), 1u);
    // 16 of 32 used: the next insert grows first.
    ASSERT_EQ(cutils_ptrdict_insert(&d, 0x1000 * 17, &values[16]), 0u);
    ASSERT_EQ(rec.sizes.size(), 2u);
    EXPECT_EQ(rec.sizes[1], 2560u);
    std::vector<uintptr_t> expect;
    for (uintptr_t i = 0; i < 17; i++)
        expect.push_back(0x1000 * (i + 1));
    EXPECT_EQ(ptr_order(&d, false), expect);
    std::reverse(expect.begin(), expect.end());
    EXPECT_EQ(ptr_order(&d, true), expect);
    for (uintptr_t i = 0; i < 17; i++) {
        void *out;
        ASSERT_EQ(cutils_ptrdict_get(&d, 0x1000 * (i + 1), &out), 0u);
        EXPECT_EQ(out, &values[i]);
    }
    cutils_ptrdict_term(&d);
}

// Keys that differ only above bit 32, as the generated internal programs'
// keys do (kind and target fields high, the same low word): each finds its
// own value, also after a neighbour is removed, and their home entries (the
// stored hash masked to the table) spread instead of starting one chain.
// Only where pointer-sized keys have bits above 32.
#if UINTPTR_MAX > 0xffffffffu
TEST_F(PtrDict, KeysDifferingOnlyAboveBit32)
{
    cutils_ptrdict d;
    cutils_ptrdict_init(&d, &rec, rec_alloc, rec_free);
    std::vector<uintptr_t> keys;
    // Six kinds times four fields give 24 keys, all with the same low 32 bits (133). That is more
    // than the 16 a 32-entry table takes, so the table grows during the inserts.
    for (uint64_t kind : {1u, 5u, 6u, 19u, 29u, 35u})
        for (uint64_t field : {32u, 52u, 56u, 60u})
            keys.push_back(static_cast<uintptr_t>((kind << 51) + (field << 42) + 133));
    std::vector<int> values(keys.size());
    for (size_t i = 0; i < keys.size(); i++)
        ASSERT_EQ(cutils_ptrdict_insert(&d, keys[i], &values[i]), 0u);
    // The loop over d.u.table further down is meaningful only in table mode, so this has to be
    // settled first.
    ASSERT_FALSE(d.single);
    for (size_t i = 0; i < keys.size(); i++) {
        void *out = nullptr;
        ASSERT_EQ(cutils_ptrdict_get(&d, keys[i], &out), 0u) << i;
        EXPECT_EQ(out, &values[i]) << i;
    }
    // 133 is the shared low word on its own, and the next key has a kind that was not inserted.
    // Either would be found wrongly if only the low bits were compared.
    EXPECT_FALSE(cutils_ptrdict_contains(&d, 133));
    EXPECT_FALSE(cutils_ptrdict_contains(&d, static_cast<uintptr_t>((uint64_t(2) << 51) + 133)));

    std::set<uint64_t> homes;
    for (uint32_t i = 0; i <= d.u.table.mask; i++)
        if (d.u.table.entries[i].state == 1)
            homes.insert(d.u.table.entries[i].hash & d.u.table.mask);
    // Asks for more than 12 different home entries among 24 keys, which leaves room for ordinary
    // collisions but not for one long chain.
    EXPECT_GT(homes.size(), keys.size() / 2);

    // Removing a key must not cut the search path of others that were placed beyond it, so all the
    // rest are looked up again.
    ASSERT_EQ(cutils_ptrdict_remove(&d, keys[0], nullptr), 0u);
    for (size_t i = 1; i < keys.size(); i++) {
        void *out = nullptr;
        ASSERT_EQ(cutils_ptrdict_get(&d, keys[i], &out), 0u) << i;
        EXPECT_EQ(out, &values[i]) << i;
    }
    EXPECT_FALSE(cutils_ptrdict_contains(&d, keys[0]));
    cutils_ptrdict_term(&d);
}
#endif

// The live count keeps counting past 65,535 live entries: owners read it to
// find leaks and to size their caches, and a count that wrapped to 0 at
// 65,536 would report a full dictionary as empty.
TEST_F(PtrDict, LiveCountPassesSixteenBits)
{
    cutils_ptrdict d;
    cutils_ptrdict_init(&d, &rec, rec_alloc, rec_free);
    int value = 0;
    // 65,539 entries: a 16-bit count would read 3 at the first check. After four removals the
    // expected count is 65,535.
    const uint32_t n = 65536 + 3;
    for (uint32_t i = 0; i < n; i++)
        ASSERT_EQ(cutils_ptrdict_insert(&d, uintptr_t(i + 1) * 16, &value), 0u) << i;
    EXPECT_EQ(uint64_t(d.live), uint64_t(n));
    for (uint32_t i = 0; i < 4; i++)
        ASSERT_EQ(cutils_ptrdict_remove(&d, uintptr_t(i + 1) * 16, nullptr), 0u);
    EXPECT_EQ(uint64_t(d.live), uint64_t(n - 4));
    EXPECT_TRUE(cutils_ptrdict_contains(&d, uintptr_t(n) * 16));
    cutils_ptrdict_clear(&d);
    EXPECT_EQ(uint64_t(d.live), 0u);
    cutils_ptrdict_term(&d);
}

TEST_F(PtrDict, FailedAllocationKeepsTheSingleEntry)
{
    cutils_ptrdict d;
    cutils_ptrdict_init(&d, &rec, rec_alloc, rec_free);
    int a = 1, b = 2;
    ASSERT_EQ(cutils_ptrdict_insert(&d, 5, &a), 0u);
    rec.fail_after = 0;
    // A second key needs the table, and that allocation is refused. The dictionary has to stay in
    // single-entry mode with key 5 still readable.
    EXPECT_EQ(cutils_ptrdict_insert(&d, 6, &b), 2u);
    EXPECT_EQ(d.single, 1);
    EXPECT_EQ(ptr_order(&d, false), std::vector<uintptr_t>{5});
    rec.fail_after = -1;
    cutils_ptrdict_term(&d);
}

TEST_F(PtrDict, MatchesAModelUnderRandomOperations)
{
    cutils_ptrdict d;
    cutils_ptrdict_init(&d, &rec, rec_alloc, rec_free);
    std::mt19937_64 rng(7);
    std::map<uintptr_t, void *> model;
    std::vector<uintptr_t> order;
    for (int step = 0; step < 30000; step++) {
        // Pointer-like keys: aligned, clustered, key 0 included.
        uintptr_t key = (rng() % 500) * 64;
        // Setting the lowest bit keeps the value from being null, so a cleared out can't pass for
        // a match. These pointers are only compared and never followed.
        void *value = reinterpret_cast<void *>(static_cast<uintptr_t>(rng() | 1));
        if (rng() % 3 != 0) {
            ASSERT_EQ(cutils_ptrdict_insert(&d, key, value), 0u);
            if (model.find(key) == model.end())
                order.push_back(key);
            model[key] = value;
        } else {
            void *out;
            auto it = model.find(key);
            uint32_t want = it != model.end() ? 0u : 3u;
            ASSERT_EQ(cutils_ptrdict_remove(&d, key, &out), want);
            if (want == 0) {
                // The model's value has to be read before the erase on the next line, which
                // invalidates the iterator.
                EXPECT_EQ(out, it->second);
                model.erase(it);
                order.erase(std::find(order.begin(), order.end(), key));
            }
        }
    }
    EXPECT_EQ(ptr_order(&d, false), order);
    for (const auto &kv : model) {
        void *out;
        ASSERT_EQ(cutils_ptrdict_get(&d, kv.first, &out), 0u);
        EXPECT_EQ(out, kv.second);
    }
    cutils_ptrdict_clear(&d);
    EXPECT_TRUE(ptr_order(&d, false).empty());
    // order still lists the keys from before the clear, so its first element is a key that was
    // present, with 0 as the fallback when the run ended empty.
    EXPECT_FALSE(cutils_ptrdict_contains(&d, order.empty() ? 0 : order[0]));
    // A null value is allowed: the key still counts as present and shows up in the iteration.
    ASSERT_EQ(cutils_ptrdict_insert(&d, 64, nullptr), 0u);
    EXPECT_EQ(ptr_order(&d, true), std::vector<uintptr_t>{64});
    cutils_ptrdict_term(&d);
}

} // namespace
