/*
 * Maps strings to pointers in insertion order, using open addressing with double hashing. Small
 * dictionaries live in buckets inside the structure, and growth moves them to allocated memory.
 * Lookup, insertion and removal share one probe, whose result has to be checked for a match
 * because it may be merely a place to insert. Live buckets are chained by index for iteration,
 * growth and the freeing of keys. Keys are borrowed from the caller unless a copy is requested, in
 * which case owned_key holds the copy to free. Status 2 means out of memory, 3 an absent or
 * unusable key.
 */
#include <string.h>

#include "cutils/vexa_cutils_dict.h"

namespace {

// Removed entries keep the probe chains intact.
const char cutilsp_tombstone_key[] = "<dummy>";

// Compares the address, not the text, so a caller's own "<dummy>" string remains an ordinary key.
bool cutilsp_bucket_is_tombstone(const cutils_strdict_bucket *b)
{
    return b->key == cutilsp_tombstone_key;
}

bool cutilsp_bucket_is_live(const cutils_strdict_bucket *b)
{
    return b->key != nullptr && !cutilsp_bucket_is_tombstone(b);
}

// The key's length, or 0 when it is empty or too long.
uint64_t cutilsp_key_len(const char *key)
{
    if (key == nullptr)
        return 0;
    // The C library's scan looks at many bytes per step; it never reads past
    // the terminator or the first byte beyond the longest valid key.
    uint64_t n = strnlen(key, CUTILS_STRDICT_KEY_MAX + 1);
    return n > CUTILS_STRDICT_KEY_MAX ? 0 : n;
}

// FNV-1a run from the last character to the first. The cast keeps bytes from 0x80 up from being
// sign-extended, which would make hashes differ between platforms.
uint32_t cutilsp_strdict_hash(const char *key, uint64_t len)
{
    uint32_t h = 0x811c9dc5u;
    for (uint64_t i = len; i > 0; i--)
        h = (h ^ static_cast<uint8_t>(key[i - 1])) * 16777619u;
    return h;
}

bool cutilsp_bucket_matches(const cutils_strdict_bucket *b, uint32_t hash, const char *key, uint64_t len)
{
    if (!cutilsp_bucket_is_live(b) || b->hash != hash)
        return false;
    // Lengths are compared first because copied keys have no terminator; memcmp then stays inside
    // both strings.
    return b->key == key || (b->key_len == len && memcmp(b->key, key, len) == 0);
}

// The bucket holding the key, or the one where it would be inserted.
uint32_t cutilsp_strdict_probe(const cutils_strdict *dict, uint32_t hash, const char *key, uint64_t len)
{
    const cutils_strdict_bucket *buckets = dict->buckets;
    uint32_t mask = dict->mask;
    uint32_t i = hash & mask;
    if (cutilsp_bucket_matches(&buckets[i], hash, key, len) || buckets[i].key == nullptr)
        return i;
    // The first tombstone is remembered for reuse, but the key may still lie beyond it, so the
    // probe continues until a match or an empty bucket.
    int64_t tombstone = cutilsp_bucket_is_tombstone(&buckets[i]) ? static_cast<int64_t>(i) : -1;
    // With hash 450 and mask 15 the start is 2 and the step 7, giving buckets 2, 9, 0, 7 and so
    // on. An even step such as 2 becomes 3.
    uint32_t step = (hash >> 6) & mask;
    if ((step & 1) == 0)
        step = (step + 1) & mask;
    // An odd step visits every bucket, and growth keeps empty ones around;
    // the bound only guards against a corrupted table.
    for (uint32_t n = 0; n <= mask; n++) {
        i = (i + step) & mask;
        const cutils_strdict_bucket *b = &buckets[i];
        if (cutilsp_bucket_matches(b, hash, key, len))
            return i;
        if (b->key == nullptr)
            return tombstone >= 0 ? static_cast<uint32_t>(tombstone) : i;
        if (tombstone < 0 && cutilsp_bucket_is_tombstone(b))
            tombstone = i;
    }
    return static_cast<uint32_t>(tombstone);
}

void cutilsp_strdict_link_tail(cutils_strdict *dict, int32_t i)
{
    cutils_strdict_bucket *b = &dict->buckets[i];
    b->next = -1;
    b->prev = dict->tail;
    if (dict->tail >= 0)
        dict->buckets[dict->tail].next = i;
    else
        dict->head = i;
    dict->tail = i;
}

// Needs the bucket's links as they stand, so it runs before the bucket is reused. The key and
// value are left to the caller.
void cutilsp_strdict_unlink(cutils_strdict *dict, int32_t i)
{
    cutils_strdict_bucket *b = &dict->buckets[i];
    if (b->prev >= 0)
        dict->buckets[b->prev].next = b->next;
    else
        dict->head = b->next;
    if (b->next >= 0)
        dict->buckets[b->next].prev = b->prev;
    else
        dict->tail = b->prev;
    b->next = -1;
    b->prev = -1;
}

// Takes over src's owned_key along with the rest. An existing key keeps its place in the order,
// and its former copy is freed unless it is the very one being stored.
void cutilsp_strdict_store(cutils_strdict *dict, const cutils_strdict_bucket *src, uint32_t hash)
{
    uint32_t i = cutilsp_strdict_probe(dict, hash, src->key, src->key_len);
    cutils_strdict_bucket *b = &dict->buckets[i];
    if (cutilsp_bucket_is_live(b)) {
        if (b->owned_key != nullptr && b->owned_key != src->owned_key)
            dict->free_fn(b->owned_key);
    } else {
        // Reusing a tombstone does not raise used, which already includes it.
        if (b->key == nullptr)
            dict->used++;
        cutilsp_strdict_link_tail(dict, static_cast<int32_t>(i));
        dict->live++;
    }
    b->hash = hash;
    b->key = src->key;
    b->key_len = src->key_len;
    b->value = src->value;
    b->owned_key = src->owned_key;
}

uint32_t cutilsp_strdict_grow(cutils_strdict *dict)
{
    uint64_t count = static_cast<uint64_t>(dict->mask) + 1;
    // Stops at 2^31 buckets, so that every index fits the int32_t links.
    if (count * 2 > 0x80000000ull)
        return 2;
    size_t bytes = static_cast<size_t>(count * 2) * sizeof(cutils_strdict_bucket);
    cutils_strdict_bucket *fresh = static_cast<cutils_strdict_bucket *>(dict->alloc_fn(dict->user_data, bytes));
    if (fresh == nullptr)
        return 2;
    memset(fresh, 0, bytes);
    cutils_strdict_bucket *old = dict->buckets;
    int32_t entry = dict->head;
    dict->buckets = fresh;
    dict->mask = static_cast<uint32_t>(count * 2 - 1);
    dict->used = 0;
    dict->live = 0;
    dict->head = -1;
    dict->tail = -1;
    // The stored hash does not depend on the table size and can be reused. Key copies move with
    // their buckets, so only the old array is freed, and tombstones are dropped because they are
    // not on the chain.
    for (; entry >= 0; entry = old[entry].next)
        cutilsp_strdict_store(dict, &old[entry], old[entry].hash);
    // The first table is part of the dictionary and was never allocated.
    if (old != dict->inline_buckets)
        dict->free_fn(old);
    return 0;
}

void cutilsp_strdict_free_keys(cutils_strdict *dict)
{
    for (int32_t i = dict->head; i >= 0; i = dict->buckets[i].next) {
        if (dict->buckets[i].owned_key != nullptr) {
            dict->free_fn(dict->buckets[i].owned_key);
            dict->buckets[i].owned_key = nullptr;
        }
    }
}

} // namespace

void cutils_strdict_init(cutils_strdict *dict, void *user_data, cutils_dict_alloc_fn alloc_fn,
                         cutils_dict_free_fn free_fn)
{
    memset(dict->inline_buckets, 0, sizeof dict->inline_buckets);
    dict->used = 0;
    dict->live = 0;
    dict->mask = CUTILS_STRDICT_INLINE_BUCKETS - 1;
    // Points into the dictionary itself, so the structure must not be moved or copied by plain
    // assignment while in use.
    dict->buckets = dict->inline_buckets;
    dict->head = -1;
    dict->tail = -1;
    dict->user_data = user_data;
    dict->alloc_fn = alloc_fn;
    dict->free_fn = free_fn;
}

void cutils_strdict_term(cutils_strdict *dict)
{
    // Walks the buckets, so it has to come before they are freed.
    cutilsp_strdict_free_keys(dict);
    if (dict->buckets != dict->inline_buckets)
        dict->free_fn(dict->buckets);
    // Leaves an empty dictionary, so a second term is harmless.
    cutils_strdict_init(dict, dict->user_data, dict->alloc_fn, dict->free_fn);
}

void cutils_strdict_clear(cutils_strdict *dict)
{
    // The copies must go first, as zeroing the buckets would lose the pointers to them. A grown
    // table is kept at its size.
    cutilsp_strdict_free_keys(dict);
    memset(dict->buckets, 0, (static_cast<size_t>(dict->mask) + 1) * sizeof(cutils_strdict_bucket));
    dict->used = 0;
    dict->live = 0;
    dict->head = -1;
    dict->tail = -1;
}

uint32_t cutils_strdict_get(const cutils_strdict *dict, const char *key, void **value)
{
    *value = nullptr;
    uint64_t len = cutilsp_key_len(key);
    if (len == 0)
        return 3;
    uint32_t hash = cutilsp_strdict_hash(key, len);
    const cutils_strdict_bucket *b = &dict->buckets[cutilsp_strdict_probe(dict, hash, key, len)];
    if (!cutilsp_bucket_matches(b, hash, key, len))
        return 3;
    *value = b->value;
    return 0;
}

bool cutils_strdict_contains(const cutils_strdict *dict, const char *key)
{
    void *value;
    return cutils_strdict_get(dict, key, &value) == 0;
}

uint32_t cutils_strdict_insert(cutils_strdict *dict, const char *key, void *value, bool copy_key)
{
    uint64_t buckets = static_cast<uint64_t>(dict->mask) + 1;
    // Grows at five eighths full, tombstones included: with 64 buckets, 40 used ones give 320 >=
    // 320. Doing this before the key is copied means a failed growth leaves no copy behind.
    if (static_cast<uint64_t>(dict->used) * 8 >= buckets * 5) {
        uint32_t status = cutilsp_strdict_grow(dict);
        if (status != 0)
            return status;
    }
    uint64_t len = cutilsp_key_len(key);
    if (len == 0)
        return 3;
    cutils_strdict_bucket entry = {};
    entry.key = key;
    entry.key_len = len;
    entry.value = value;
    // Without a copy, the caller must keep the string alive and unchanged for as long as the entry
    // exists.
    if (copy_key) {
        // Exactly len bytes with no terminator, so the stored key is usable only together with
        // key_len.
        entry.owned_key = static_cast<char *>(dict->alloc_fn(dict->user_data, len));
        if (entry.owned_key == nullptr)
            return 2;
        memcpy(entry.owned_key, key, len);
        entry.key = entry.owned_key;
    }
    cutilsp_strdict_store(dict, &entry, cutilsp_strdict_hash(key, len));
    return 0;
}

uint32_t cutils_strdict_remove(cutils_strdict *dict, const char *key, void **value)
{
    if (value != nullptr)
        *value = nullptr;
    uint64_t len = cutilsp_key_len(key);
    if (len == 0)
        return 3;
    uint32_t hash = cutilsp_strdict_hash(key, len);
    uint32_t i = cutilsp_strdict_probe(dict, hash, key, len);
    cutils_strdict_bucket *b = &dict->buckets[i];
    // The probe returns an insertion place when the key is absent, which must not be unlinked.
    if (!cutilsp_bucket_matches(b, hash, key, len))
        return 3;
    cutilsp_strdict_unlink(dict, static_cast<int32_t>(i));
    if (b->owned_key != nullptr)
        dict->free_fn(b->owned_key);
    if (value != nullptr)
        *value = b->value;
    b->hash = 0;
    // A null key here would end later probes early and hide keys stored beyond this bucket. used
    // stays as it is, so the next growth is what reclaims the space.
    b->key = cutilsp_tombstone_key;
    b->key_len = sizeof cutilsp_tombstone_key - 1;
    b->value = nullptr;
    b->owned_key = nullptr;
    dict->live--;
    return 0;
}

int32_t cutils_strdict_count(const cutils_strdict *dict)
{
    return dict->live;
}

void cutils_strdict_iter_init(cutils_strdict_iter *iter, const cutils_strdict *dict)
{
    iter->dict = dict;
    iter->next = dict->head;
}

// Returns the key with its length, since copied keys are not terminated; a null key marks the end.
// value must not be null.
cutils_strdict_key cutils_strdict_iter_next(cutils_strdict_iter *iter, void **value)
{
    if (iter->next < 0) {
        *value = nullptr;
        return cutils_strdict_key{nullptr, 0};
    }
    const cutils_strdict_bucket *b = &iter->dict->buckets[iter->next];
    // Moved on before returning, so the entry just returned may be removed. An insertion that
    // grows the table renumbers the buckets, and the walk must then start over.
    iter->next = b->next;
    *value = b->value;
    return cutils_strdict_key{b->key, b->key_len};
}
