/*
 * Drives the pool-backed containers (dictionary, linked list, pointer array, pointer set, counted
 * strings) through their calls, and reads the dictionary's and the array's fields directly, so
 * growth points and slot layout are pinned along with results. The dictionary's hash and its
 * probing are written out a second time here, and the expected slots come from those copies. A
 * change to the hash, the growth limit or the probe order therefore has to be made on both sides.
 * Allocation failures are forced by setting alloc_log().fail_after to 0 ahead of the request that
 * has to fail, and it goes back to -1 afterwards.
 */
#include "tests/compiler/interface/ccomp_test_pool.h"

#include "compiler/interface/support/vexa_ccomp_dict_tags.h"

#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

namespace {

using ccomp_test::alloc_log;
using ccomp_test::PoolTest;

// ---- dictionary ----

using DictTest = PoolTest;

// Has to give the same value as the dictionary's own hash, since tests derive slot numbers from
// it. Bytes are added as unsigned: a sign-extended byte of 0x80 or more would give another hash.
// "x" yields 1337 * 5 + 120 = 6805, whose low five bits are 21, its first slot among 32. Long keys
// wrap modulo 2^64, which unsigned arithmetic defines.
uint64_t key_hash(const char *s, size_t n)
{
    uint64_t h = 1337;
    for (size_t i = 0; i < n; i++)
        h = h * 5 + static_cast<unsigned char>(s[i]);
    return h;
}

// The limit is tested with the new entry already counted: the table doubles once filled * 8
// reaches slots * 5. For 32 slots that is the 20th key (160 against 160), for 64 slots the 40th
// (320 against 320). Each size is therefore checked one key before the limit and again on it.
TEST_F(DictTest, GrowsAtFiveEighthsKeepingEveryEntry)
{
    cmpbep_dict *d = cmpbep_dict_new(&pool);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mask, 31u);
    // The dictionary stores the key pointer it is given, which the iteration further down confirms
    // by comparing it with data(). The strings must not move while it is in use: a short string
    // may hold its characters inside the object itself, and a fixed array keeps those in place.
    static std::string keys[40];
    for (int i = 0; i < 40; i++)
        keys[i] = "ident_" + std::to_string(i);
    for (int i = 0; i < 19; i++)
        ASSERT_EQ(cmpbep_dict_insert(d, keys[i].data(), static_cast<int32_t>(keys[i].size()), &keys[i]), 1);
    EXPECT_EQ(d->mask, 31u);
    EXPECT_EQ(d->filled, 19u);
    ASSERT_EQ(cmpbep_dict_insert(d, keys[19].data(), static_cast<int32_t>(keys[19].size()), &keys[19]), 1);
    EXPECT_EQ(d->mask, 63u);
    EXPECT_EQ(d->filled, 20u);
    EXPECT_EQ(cmpbep_dict_count(d), 20u);
    for (int i = 20; i < 39; i++)
        ASSERT_EQ(cmpbep_dict_insert(d, keys[i].data(), static_cast<int32_t>(keys[i].size()), &keys[i]), 1);
    EXPECT_EQ(d->mask, 63u) << "39 * 8 < 64 * 5";
    ASSERT_EQ(cmpbep_dict_insert(d, keys[39].data(), static_cast<int32_t>(keys[39].size()), &keys[39]), 1);
    EXPECT_EQ(d->mask, 127u);
    for (int i = 0; i < 40; i++) {
        // Found by content through a different pointer.
        std::string copy = keys[i];
        EXPECT_EQ(cmpbep_dict_lookup(d, copy.data(), static_cast<int32_t>(copy.size())), &keys[i]) << i;
    }
    EXPECT_EQ(cmpbep_dict_lookup(d, "ident_40", 8), nullptr);
    EXPECT_EQ(cmpbep_dict_lookup(d, "ident_1", 6), nullptr) << "a prefix is another key";

    // Iteration visits every live key once.
    cmpbep_dict_iter it;
    cmpbep_dict_iter_init(&it, d);
    std::set<std::string> seen;
    void *value;
    int32_t len;
    while (const char *k = cmpbep_dict_iter_next(&it, &value, &len)) {
        EXPECT_EQ(static_cast<std::string *>(value)->data(), k);
        seen.insert(std::string(k, static_cast<size_t>(len)));
    }
    EXPECT_EQ(seen.size(), 40u);
    // The call that ends the iteration also sets value to null, so the value of the last entry
    // does not linger in the caller's variable.
    EXPECT_EQ(value, nullptr);
}

// Two-byte keys whose first slot is that of "x".
std::vector<std::string> colliding_with_x(size_t n)
{
    // After 'y' the hash is 6806, so a key hashes to 34030 + c. The low five bits of 34030 are 14
    // and those of "x" are 21, so c must be 7, 39, 71 and so on in steps of 32, eight keys at
    // most. The mask of 31 ties the result to a table of 32 slots; in a larger one these keys may
    // part.
    std::vector<std::string> out;
    for (int c = 0; c < 256 && out.size() < n; c++) {
        std::string t = std::string("y") + static_cast<char>(c);
        if ((key_hash(t.data(), 2) & 31) == (key_hash("x", 1) & 31))
            out.push_back(t);
    }
    return out;
}

// Traced over 32 slots: "x" goes to slot 21 and keys[0], which starts there too, moves on to 22.
// Removing "x" turns 21 into a tombstone, which leaves live but stays in filled. keys[1] then
// passes 21 and 22, meets the empty slot 23, and so is known to be absent before it is written
// back into 21.
TEST_F(DictTest, TombstoneIsReusedWithoutRaisingFilled)
{
    cmpbep_dict d;
    ASSERT_EQ(cmpbep_dict_init(&d, &pool), 1);
    std::vector<std::string> keys = colliding_with_x(2);
    ASSERT_EQ(keys.size(), 2u);
    int va = 1, vb = 2, vc = 3;
    ASSERT_EQ(cmpbep_dict_insert(&d, "x", 1, &va), 1);
    ASSERT_EQ(cmpbep_dict_insert(&d, keys[0].data(), 2, &vb), 1);
    EXPECT_EQ(d.filled, 2u);
    EXPECT_EQ(cmpbep_dict_remove(&d, "x", 1), 1);
    EXPECT_EQ(cmpbep_dict_remove(&d, "x", 1), 0);
    EXPECT_EQ(d.filled, 2u);
    EXPECT_EQ(d.live, 1u);
    EXPECT_EQ(cmpbep_dict_lookup(&d, keys[0].data(), 2), &vb) << "the probe runs through the tombstone";

    // A third key probing through the same slot takes the tombstone.
    ASSERT_EQ(cmpbep_dict_insert(&d, keys[1].data(), 2, &vc), 1);
    EXPECT_EQ(d.filled, 2u);
    EXPECT_EQ(d.live, 2u);
    uint32_t slot = static_cast<uint32_t>(key_hash("x", 1)) & d.mask;
    // Compares pointers, not text: the slot must hold the very pointer passed to the insert that
    // took over the tombstone.
    EXPECT_EQ(d.slots[slot].key, keys[1].data());
    EXPECT_EQ(cmpbep_dict_lookup(&d, keys[1].data(), 2), &vc);
    EXPECT_EQ(cmpbep_dict_contains(&d, "x", 1), 0);

    // Replacing keeps the counts.
    ASSERT_EQ(cmpbep_dict_insert(&d, keys[0].data(), 2, &va), 1);
    EXPECT_EQ(d.live, 2u);
    EXPECT_EQ(d.filled, 2u);
    EXPECT_EQ(cmpbep_dict_lookup(&d, keys[0].data(), 2), &va);
}

// The length picks the kind of key: a positive one compares that many bytes, 0 is the empty string
// whatever the pointer, and -1 makes the pointer itself the key. One address can thus carry three
// separate entries, as ab does here.
TEST_F(DictTest, KeyKindsByLengthAreDistinct)
{
    cmpbep_dict d;
    ASSERT_EQ(cmpbep_dict_init(&d, &pool), 1);
    static const char ab[] = "ab";
    int v_content = 1, v_identity = 2, v_empty = 3, v_null = 4;
    ASSERT_EQ(cmpbep_dict_insert(&d, ab, 2, &v_content), 1);
    ASSERT_EQ(cmpbep_dict_insert(&d, ab, -1, &v_identity), 1);
    EXPECT_EQ(cmpbep_dict_count(&d), 2u);
    EXPECT_EQ(cmpbep_dict_lookup(&d, ab, 2), &v_content);
    EXPECT_EQ(cmpbep_dict_lookup(&d, ab, -1), &v_identity);
    // Same text at another address, which separates the two kinds: the lookup by content must
    // succeed and the one by identity must not.
    char other[] = "ab";
    EXPECT_EQ(cmpbep_dict_lookup(&d, other, 2), &v_content);
    EXPECT_EQ(cmpbep_dict_contains(&d, other, -1), 0) << "identity keys compare pointers only";

    // Length 0 and an identity key on one pointer share the seed hash and
    // are still two entries.
    EXPECT_EQ(cmpbep_dict_contains(&d, ab, 0), 0);
    ASSERT_EQ(cmpbep_dict_insert(&d, ab, 0, &v_empty), 1);
    EXPECT_EQ(cmpbep_dict_count(&d), 3u);
    EXPECT_EQ(cmpbep_dict_lookup(&d, ab, 0), &v_empty);
    EXPECT_EQ(cmpbep_dict_lookup(&d, ab, -1), &v_identity);
    EXPECT_EQ(cmpbep_dict_lookup(&d, "", 0), &v_empty) << "all empty strings are one key";
    EXPECT_EQ(cmpbep_dict_remove(&d, ab, -1), 1);
    // Taking out the identity entry must not cut off the empty-string entry, which starts its
    // probe at the same slot.
    EXPECT_EQ(cmpbep_dict_lookup(&d, ab, 0), &v_empty);

    // A stored NULL value is told apart by contains; a NULL key is refused.
    ASSERT_EQ(cmpbep_dict_insert(&d, "n", 1, nullptr), 1);
    EXPECT_EQ(cmpbep_dict_lookup(&d, "n", 1), nullptr);
    EXPECT_EQ(cmpbep_dict_contains(&d, "n", 1), 1);
    // The empty string is in the table at this point, so the refusal also shows that a null
    // pointer with length 0 does not pass for it.
    EXPECT_EQ(cmpbep_dict_insert(&d, nullptr, 0, &v_null), 0);
    EXPECT_EQ(cmpbep_dict_contains(&d, nullptr, 0), 0);
}

TEST_F(DictTest, FailedGrowthKeepsTheEntryAndNeverFillsTheTable)
{
    cmpbep_dict d;
    ASSERT_EQ(cmpbep_dict_init(&d, &pool), 1);
    static char keys[64][4];
    for (int i = 0; i < 19; i++) {
        snprintf(keys[i], sizeof keys[i], "k%d", i);
        ASSERT_EQ(cmpbep_dict_insert(&d, keys[i], static_cast<int32_t>(strlen(keys[i])), keys[i]), 1);
    }
    // The next slot array (64 slots) does not fit the head: make it fail.
    ASSERT_NE(cmpbep_pool_alloc(&pool, 4096 - pool.head->used - 8), nullptr);
    alloc_log().fail_after = 0;
    snprintf(keys[19], sizeof keys[19], "k19");
    // The 20th entry reaches the limit (20 * 8 = 160) and asks for 64 slots. The 0 reports the
    // failed growth, yet the entry is already in place, so a caller must not read 0 as "not
    // stored".
    EXPECT_EQ(cmpbep_dict_insert(&d, keys[19], 3, keys[19]), 0);
    EXPECT_EQ(d.mask, 31u);
    EXPECT_EQ(cmpbep_dict_lookup(&d, "k19", 3), keys[19]);
    // Callers go on ignoring the failure: the table fills to its last slot
    // and then refuses instead of probing forever.
    int accepted = 20;
    for (int i = 20; i < 40; i++) {
        snprintf(keys[i], sizeof keys[i], "k%d", i);
        // The return value is dropped because it cannot tell a stored key from a refused one while
        // growth keeps failing; contains does the counting instead. Of these 20 keys, 12 find one
        // of the free slots, and 20 + 12 gives the 32 expected below.
        cmpbep_dict_insert(&d, keys[i], static_cast<int32_t>(strlen(keys[i])), keys[i]);
        accepted += cmpbep_dict_contains(&d, keys[i], static_cast<int32_t>(strlen(keys[i])));
    }
    EXPECT_EQ(accepted, 32);
    // In a full table there is no empty slot to end a search for an absent key, so the probe must
    // stop by itself after one round.
    EXPECT_EQ(cmpbep_dict_contains(&d, "zz", 2), 0);
    alloc_log().fail_after = -1;
}

// Callers that ignore a failed init still hold a dictionary that answers:
// empty, refusing inserts, and an iteration that ends at once.
TEST_F(DictTest, FailedInitLeavesAnEmptyDictionary)
{
    alloc_log().fail_after = 0;
    // The oversized request is made to fail first; the init that follows on the same pool is then
    // expected to fail as well.
    ASSERT_EQ(cmpbep_pool_alloc(&pool, 5000), nullptr);
    cmpbep_dict d;
    ASSERT_EQ(cmpbep_dict_init(&d, &pool), 0);
    int v = 1;
    EXPECT_EQ(cmpbep_dict_insert(&d, "a", 1, &v), 0);
    EXPECT_EQ(cmpbep_dict_contains(&d, "a", 1), 0);
    EXPECT_EQ(cmpbep_dict_remove(&d, "a", 1), 0);
    EXPECT_EQ(cmpbep_dict_count(&d), 0u);
    cmpbep_dict_iter it;
    cmpbep_dict_iter_init(&it, &d);
    // Both outputs start out non-zero, so the null and the 0 checked below can only have been
    // written by the call.
    void *value = &v;
    int32_t len = 5;
    EXPECT_EQ(cmpbep_dict_iter_next(&it, &value, &len), nullptr);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(len, 0);
    alloc_log().fail_after = -1;
}

// The table as plain linear probing over the slots lays it out, slot by
// slot, to hold the tag index to the same positions.
struct ReferenceDict {
    struct Slot {
        uint64_t hash = 0;
        std::string key;
        int state = 0; // 0 empty, 1 tombstone, 2 live
    };
    std::vector<Slot> slots = std::vector<Slot>(32);
    uint32_t filled = 0;

    // Returns the slot of a live match, or else the slot an insert should use: the first tombstone
    // on the way, failing that the empty slot that ended the search. A tombstone cannot end it, as
    // the key may sit further on. With neither kind of slot in the table the result is SIZE_MAX,
    // which insert must not index with; its growth rule keeps empty slots available.
    size_t probe(const std::string &k, bool *found)
    {
        uint64_t h = key_hash(k.data(), k.size());
        size_t mask = slots.size() - 1, i = h & mask, tomb = SIZE_MAX;
        for (size_t n = 0; n < slots.size(); n++, i = (i + 1) & mask) {
            Slot &s = slots[i];
            if (s.state == 0) {
                *found = false;
                return tomb != SIZE_MAX ? tomb : i;
            }
            if (s.state == 2 && s.hash == h && s.key == k) {
                *found = true;
                return i;
            }
            if (s.state == 1 && tomb == SIZE_MAX)
                tomb = i;
        }
        *found = false;
        return tomb;
    }
    void insert(const std::string &k)
    {
        bool found;
        size_t i = probe(k, &found);
        // Only an empty slot raises the count. A reused tombstone was counted when it was first
        // filled, and counting it again would bring growth on too early.
        if (!found && slots[i].state == 0)
            filled++;
        slots[i] = {key_hash(k.data(), k.size()), k, 2};
        // Rebuilding drops tombstones, so filled restarts at 0 and the nested inserts count the
        // live entries alone. They cannot trigger another growth: at most 20 entries of 32 slots
        // land in 64, where the limit is 40. Entries go back in old slot order, and that order
        // decides which of two colliding keys comes first.
        if (uint64_t(filled) * 8 >= slots.size() * 5) {
            std::vector<Slot> old = std::move(slots);
            slots = std::vector<Slot>(old.size() * 2);
            filled = 0;
            for (const Slot &s : old)
                if (s.state == 2)
                    insert(s.key);
        }
    }
    void remove(const std::string &k)
    {
        bool found;
        size_t i = probe(k, &found);
        // The slot becomes a tombstone and filled stays as it is, because the slot still lengthens
        // probes until the next rebuild.
        if (found)
            slots[i] = {0, "", 1};
    }
};

TEST_F(DictTest, EntriesSitWhereLinearProbingPutsThem)
{
    // Short keys with digits: the hash packs them onto neighbouring slots,
    // so probe runs are long and wrap around the table's end.
    static std::vector<std::string> keys;
    // The list is complete before the first insert and is not changed afterwards: the dictionary
    // holds pointers to the key characters and, as values, to the strings themselves, and a
    // push_back could move both. Clearing it lets the test run again in one process.
    keys.clear();
    // The two parts are remainder and quotient by 97, so the 700 keys are distinct: 100 becomes
    // "3_1".
    for (int i = 0; i < 700; i++)
        keys.push_back(std::to_string(i % 97) + "_" + std::to_string(i / 97));
    cmpbep_dict d;
    ASSERT_EQ(cmpbep_dict_init(&d, &pool), 1);
    ReferenceDict ref;
    uint64_t x = 12345;
    for (int step = 0; step < 5000; step++) {
        // A linear congruential step modulo 2^64 with a fixed seed, so each run replays the same
        // operations. Choices are taken from higher bits because the low bits of such a generator
        // repeat after short periods.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const std::string &k = keys[(x >> 33) % keys.size()];
        // Roughly one step in three removes. Many of the chosen keys are absent, so contains is
        // asked beforehand what remove should return.
        if ((x >> 20) % 3 == 0) {
            int present = cmpbep_dict_contains(&d, k.data(), static_cast<int32_t>(k.size()));
            EXPECT_EQ(cmpbep_dict_remove(&d, k.data(), static_cast<int32_t>(k.size())), present);
            ref.remove(k);
        } else {
            ASSERT_EQ(cmpbep_dict_insert(&d, k.data(), static_cast<int32_t>(k.size()), const_cast<std::string *>(&k)),
                      1);
            ref.insert(k);
        }
        // The whole table is compared after every 500 steps, at 499, 999 and so on up to 4999, ten
        // times in all.
        if (step % 500 != 499)
            continue;
        ASSERT_EQ(d.mask + 1, ref.slots.size());
        EXPECT_EQ(d.filled, ref.filled);
        for (size_t i = 0; i < ref.slots.size(); i++) {
            const cmpbep_dict_slot &s = d.slots[i];
            // A null key marks an empty slot; a key with a null value and hash 0 marks a
            // tombstone. That reading holds here because the values stored are addresses of
            // strings and never null.
            int state = s.key == nullptr ? 0 : s.value == nullptr && s.hash == 0 ? 1 : 2;
            ASSERT_EQ(state, ref.slots[i].state) << "slot " << i;
            if (state == 2) {
                ASSERT_EQ(std::string(s.key, static_cast<size_t>(s.key_len)), ref.slots[i].key) << "slot " << i;
            }
        }
    }
    for (const std::string &k : keys) {
        bool found;
        ref.probe(k, &found);
        EXPECT_EQ(cmpbep_dict_lookup(&d, k.data(), static_cast<int32_t>(k.size())), found ? &k : nullptr) << k;
    }
}

#if defined(__SSE2__)
// Both group functions must report the same empty, match and tombstone masks for the same bytes.
// The bytes come from a handful of values, among them the three tags searched for, so matches turn
// up often and several can share a group.
TEST(CcompDictTags, SimdGroupsMatchThePortableOnes)
{
    uint8_t tags[64];
    uint64_t x = 99;
    const uint8_t choices[] = {0, 1, 0x80, 0x81, 0xff, 0xc3};
    for (int round = 0; round < 2000; round++) {
        for (uint8_t &t : tags) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            t = choices[(x >> 33) % sizeof choices];
        }
        for (uint8_t tag : {uint8_t(0x80), uint8_t(0xff), uint8_t(0xc3)}) {
            // A group spans 16 bytes, so 48 is the last start that stays inside the 64. Steps of 7
            // visit 0, 7, 14 up to 42, mostly unaligned addresses, which the SSE2 version has to
            // accept.
            for (int at = 0; at <= 48; at += 7) {
                cmpbepp_tag_group a = cmpbepp_tag_group_portable(tags + at, tag);
                cmpbepp_tag_group b = cmpbepp_tag_group_sse2(tags + at, tag);
                ASSERT_EQ(a.empty, b.empty);
                ASSERT_EQ(a.match, b.match);
                ASSERT_EQ(a.tombstone, b.tombstone);
                ASSERT_EQ(cmpbepp_tag_group_any(tags + at, tag), a.empty | a.match | a.tombstone);
            }
        }
    }
}
#endif

// ---- lists ----

struct Rec {
    // Must stay the first member: the lists hand out node pointers, and the casts to Rec and back
    // rely on both having one address.
    cmpbep_list_node link;
    int key;
    int order;
};

int by_key(const cmpbep_list_node *a, const cmpbep_list_node *b)
{
    // Plain subtraction is enough for the small keys used here; keys far apart in value could
    // overflow int.
    return reinterpret_cast<const Rec *>(a)->key - reinterpret_cast<const Rec *>(b)->key;
}

int always_equal(const cmpbep_list_node *, const cmpbep_list_node *)
{
    return 0;
}

std::vector<int> orders(const cmpbep_list_node *n)
{
    std::vector<int> out;
    for (; n != nullptr; n = n->next)
        out.push_back(reinterpret_cast<const Rec *>(n)->order);
    return out;
}

using ListTest = PoolTest;

// Builds a list in the order of keys. Each record's order is its input position, which lets a test
// see where equal keys ended up after a sort.
cmpbep_list_node *build(cmpbep_pool *pool, const std::vector<int> &keys)
{
    cmpbep_list_node *head = nullptr;
    for (size_t i = 0; i < keys.size(); i++) {
        Rec *r = reinterpret_cast<Rec *>(cmpbep_list_new_node(pool, sizeof(Rec)));
        r->key = keys[i];
        r->order = static_cast<int>(i);
        cmpbep_list_push_back(&head, &r->link);
    }
    return head;
}

TEST_F(ListTest, SortIsStableForEveryLength)
{
    for (int n = 0; n <= 17; n++) {
        std::vector<int> keys;
        // Since 7 leaves 1 modulo 3, the keys run 0, 1, 2, 0, 1 and so on. For n = 5 a stable sort
        // by key gives the orders 0, 3, 1, 4, 2, which is what the loops below collect. Going up
        // to 17 covers the empty list, a single node, and lengths on both sides of 2, 4, 8 and 16.
        for (int i = 0; i < n; i++)
            keys.push_back((i * 7) % 3);
        std::vector<int> expected;
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < n; i++)
                if (keys[i] == k)
                    expected.push_back(i);
        cmpbep_list_node *sorted = cmpbep_list_sort(build(&pool, keys), by_key);
        EXPECT_EQ(orders(sorted), expected) << n;
        EXPECT_EQ(cmpbep_list_length(sorted), static_cast<uint32_t>(n));

        std::vector<int> identity;
        for (int i = 0; i < n; i++)
            identity.push_back(i);
        // With a comparison that finds everything equal, a stable sort has to return the input
        // order. The list is built afresh because sorting relinks the nodes.
        EXPECT_EQ(orders(cmpbep_list_sort(build(&pool, keys), always_equal)), identity) << n;
    }
}

TEST_F(ListTest, PushPopReverse)
{
    cmpbep_list_node *head = build(&pool, {0, 0, 0});
    Rec *front = reinterpret_cast<Rec *>(cmpbep_list_new_node(&pool, sizeof(Rec)));
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->link.next, nullptr);
    front->order = 9;
    cmpbep_list_push_front(&head, &front->link);
    EXPECT_EQ(orders(head), (std::vector<int>{9, 0, 1, 2}));
    head = cmpbep_list_reverse(head);
    EXPECT_EQ(orders(head), (std::vector<int>{2, 1, 0, 9}));
    cmpbep_list_node *first = head;
    // Returns the address of the head pointer it was given, already moved on, so dereferencing the
    // result gives the new first node, or null for an empty list.
    EXPECT_EQ(cmpbep_list_pop_front(&head), &head);
    EXPECT_EQ(orders(head), (std::vector<int>{1, 0, 9}));
    EXPECT_EQ(first->next, head) << "the unlinked node keeps its next";
    cmpbep_list_node *empty = nullptr;
    EXPECT_EQ(*cmpbep_list_pop_front(&empty), nullptr);
    EXPECT_EQ(cmpbep_list_reverse(nullptr), nullptr);
    EXPECT_EQ(cmpbep_list_sort(nullptr, by_key), nullptr);
}

// ---- pointer arrays and sets ----

using ArrayTest = PoolTest;

// Starting at capacity 1, the second push makes it 2, the third element 4 and the fifth 8. The
// inserts fill the gaps around v[1] and v[3], so the items end up as v[0] to v[4]. The addresses
// alone matter; the integers are never read.
TEST_F(ArrayTest, GrowsByDoublingAndInsertsInPlace)
{
    cmpbep_ptr_array a;
    ASSERT_EQ(cmpbep_ptr_array_init(&a, &pool, 1), 1);
    int v[6];
    ASSERT_EQ(cmpbep_ptr_array_push(&a, &v[1]), 1);
    ASSERT_EQ(cmpbep_ptr_array_push(&a, &v[3]), 1);
    EXPECT_EQ(a.capacity, 2u);
    ASSERT_EQ(cmpbep_ptr_array_insert(&a, 0, &v[0]), 1);
    ASSERT_EQ(cmpbep_ptr_array_insert(&a, 2, &v[2]), 1);
    ASSERT_EQ(cmpbep_ptr_array_insert(&a, 4, &v[4]), 1);
    // An index equal to count appends, as the insert at 4 just did. With five elements, 6 would
    // leave a hole and is refused without a change.
    EXPECT_EQ(cmpbep_ptr_array_insert(&a, 6, &v[5]), 0);
    EXPECT_EQ(a.capacity, 8u);
    ASSERT_EQ(a.count, 5u);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(a.items[i], &v[i]);

    // Pops only while count is above the given floor. From five elements, a floor of 3 yields v[4]
    // and v[3] and then null, leaving three in place.
    EXPECT_EQ(cmpbep_ptr_array_pop_above(&a, 5), nullptr);
    EXPECT_EQ(a.count, 5u);
    EXPECT_EQ(cmpbep_ptr_array_pop_above(&a, 3), &v[4]);
    EXPECT_EQ(cmpbep_ptr_array_pop_above(&a, 3), &v[3]);
    EXPECT_EQ(cmpbep_ptr_array_pop_above(&a, 3), nullptr);
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(cmpbep_ptr_array_pop(&a), &v[2]);
    cmpbep_ptr_array_clear(&a);
    EXPECT_EQ(cmpbep_ptr_array_pop(&a), nullptr);
    EXPECT_EQ(a.capacity, 8u);

    // Capacity 0 would never grow: it starts at 1.
    cmpbep_ptr_array z;
    ASSERT_EQ(cmpbep_ptr_array_init(&z, &pool, 0), 1);
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(cmpbep_ptr_array_push(&z, &v[i]), 1);
    EXPECT_EQ(z.capacity, 4u);
}

TEST_F(ArrayTest, FailedGrowthLeavesTheArrayUnchanged)
{
    cmpbep_ptr_array a;
    ASSERT_EQ(cmpbep_ptr_array_init(&a, &pool, 600), 1);
    int v;
    for (int i = 0; i < 600; i++)
        ASSERT_EQ(cmpbep_ptr_array_push(&a, &v), 1);
    // Kept to show that a failed push leaves the old storage in use. The failure is switched on
    // only after the 600 pushes that have to succeed.
    void **items = a.items;
    alloc_log().fail_after = 0;
    EXPECT_EQ(cmpbep_ptr_array_push(&a, nullptr), 0);
    alloc_log().fail_after = -1;
    EXPECT_EQ(a.count, 600u);
    EXPECT_EQ(a.capacity, 600u);
    EXPECT_EQ(a.items, items);
}

using SetTest = PoolTest;

// Objects go in from the highest address to the lowest, so a set that iterated in address order
// would fail. Inserting objs[5] again succeeds but neither adds an entry nor moves the old one.
TEST_F(SetTest, KeepsPointersInInsertionOrder)
{
    cmpbep_ptr_set *s = cmpbep_ptr_set_new(&pool);
    ASSERT_NE(s, nullptr);
    static int objs[100];
    for (int i = 99; i >= 0; i--)
        ASSERT_EQ(cmpbep_ptr_set_insert(s, &objs[i]), 1);
    ASSERT_EQ(cmpbep_ptr_set_insert(s, &objs[5]), 1);
    EXPECT_EQ(cmpbep_ptr_set_count(s), 100u);
    EXPECT_EQ(cmpbep_ptr_set_remove(s, &objs[50]), 1);
    EXPECT_EQ(cmpbep_ptr_set_remove(s, &objs[50]), 0);
    EXPECT_EQ(cmpbep_ptr_set_contains(s, &objs[50]), 0);
    EXPECT_EQ(cmpbep_ptr_set_contains(s, &objs[51]), 1);
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, s);
    int expect = 99, n = 0;
    while (void *p = cmpbep_ptr_set_iter_next(&it)) {
        // objs[50] was removed, so the expected sequence steps from 51 to 49 and the count comes
        // to 99.
        if (expect == 50)
            expect--;
        EXPECT_EQ(p, &objs[expect--]);
        n++;
    }
    EXPECT_EQ(n, 99);
    cmpbep_ptr_set_clear(s);
    EXPECT_EQ(cmpbep_ptr_set_count(s), 0u);
    EXPECT_EQ(cmpbep_ptr_set_contains(s, &objs[1]), 0);
}

// ---- counted strings ----

using StringTest = PoolTest;

TEST_F(StringTest, CompareCopyAndCount)
{
    // The prefix is the second argument. A string shorter than it gives -1, a string that starts
    // with it gives 0, and a negative length on either side gives -1 even when the text would
    // match.
    EXPECT_EQ(cmpbep_string_prefix_cmp("ab", 2, "abc", 3), -1);
    EXPECT_EQ(cmpbep_string_prefix_cmp("abcd", 4, "abc", 3), 0);
    EXPECT_LT(cmpbep_string_prefix_cmp("abd", 3, "abe", 3), 0);
    EXPECT_EQ(cmpbep_string_prefix_cmp("abc", -1, "", 0), -1);
    EXPECT_EQ(cmpbep_string_prefix_cmp("abc", 3, "abc", -1), -1);

    char buf[] = "main";
    EXPECT_EQ(cmpbep_string_equal("main", 4, buf, 4), 1);
    EXPECT_EQ(cmpbep_string_equal("main", 4, buf, 3), 0);
    EXPECT_EQ(cmpbep_string_equal("mainx", 4, buf, 4), 1);
    char other[] = "main";
    EXPECT_EQ(cmpbep_string_equal(other, -1, buf, -1), 0) << "negative lengths compare pointers";
    EXPECT_EQ(cmpbep_string_equal(buf, -1, buf, -1), 1);

    EXPECT_STREQ(cmpbep_string_to_cstr(&pool, nullptr, 5), "<null>");
    EXPECT_STREQ(cmpbep_string_to_cstr(&pool, "variable", 3), "var");
    const char embedded[] = {'a', '\0', 'b', 'c'};
    // The copy ends at the embedded zero and the rest is zero-filled: 'b' and 'c' do not appear,
    // and all five bytes, terminator included, are checked.
    const char *c = cmpbep_string_to_cstr(&pool, embedded, 4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(memcmp(c, "a\0\0\0\0", 5), 0);

    cmpbep_string d = cmpbep_string_dup_cstr(&pool, "gl_Position");
    ASSERT_NE(d.ptr, nullptr);
    EXPECT_EQ(d.len, 11);
    EXPECT_EQ(std::string(d.ptr, 11), "gl_Position");
    cmpbep_string v = cmpbep_string_from_cstr("uv");
    EXPECT_EQ(v.len, 2);

    alloc_log().fail_after = 0;
    EXPECT_EQ(cmpbep_string_to_cstr(&pool, "x", 5000), nullptr);
    // A failed duplicate returns a null pointer together with length 0, so the length never
    // promises bytes that are not there.
    cmpbep_string f = cmpbep_string_dup_cstr(&pool, "y");
    EXPECT_EQ(f.ptr, nullptr);
    EXPECT_EQ(f.len, 0);
    alloc_log().fail_after = -1;

    EXPECT_EQ(cmpbep_popcount(0), 0u);
    EXPECT_EQ(cmpbep_popcount(0xffffffffu), 32u);
    EXPECT_EQ(cmpbep_popcount(0x80000101u), 3u);
}

} // namespace
