#include <string.h>

#include "compiler/interface/vexa_ccomp.h"

namespace {

constexpr uint64_t CMPBEPP_HASH_SEED = 1337;
constexpr uint32_t CMPBEPP_DICT_FIRST_SLOTS = 32;

// The one key of every tombstone.
const char cmpbepp_dummy[] = "<dummy>";

bool cmpbepp_is_live(const cmpbep_dict_slot *slot)
{
    return slot->key != nullptr && slot->key != cmpbepp_dummy;
}

uint64_t cmpbepp_hash(const char *key, int32_t key_len)
{
    uint64_t h = CMPBEPP_HASH_SEED;
    for (int32_t i = 0; i < key_len; i++)
        h = h * 5 + static_cast<unsigned char>(key[i]);
    return h;
}

// Identity keys match only an identity entry of the same pointer, content
// keys only an entry of the same length: a length-0 key and an identity key
// on one pointer share the seed hash, and the pointer alone must not merge
// them.
bool cmpbepp_matches(const cmpbep_dict_slot *slot, uint64_t hash, const char *key, int32_t key_len)
{
    if (slot->hash != hash || slot->key == cmpbepp_dummy)
        return false;
    if (key_len < 0)
        return slot->key_len < 0 && slot->key == key;
    if (slot->key_len != key_len)
        return false;
    return slot->key == key || memcmp(slot->key, key, static_cast<size_t>(key_len)) == 0;
}

// The matching slot, else the first tombstone on the way, else the empty
// slot that ended the probe; *found tells a match. The probe is bounded: a
// table whose growth kept failing can run out of empty slots, and then only
// a tombstone, or nothing, is left to insert into.
cmpbep_dict_slot *cmpbepp_probe(const cmpbep_dict *dict, uint64_t hash, const char *key, int32_t key_len, bool *found)
{
    cmpbep_dict_slot *tombstone = nullptr;
    uint32_t i = static_cast<uint32_t>(hash) & dict->mask;
    for (uint64_t n = 0; n <= dict->mask; n++) {
        cmpbep_dict_slot *slot = &dict->slots[i];
        if (slot->key == nullptr) {
            *found = false;
            return tombstone != nullptr ? tombstone : slot;
        }
        if (cmpbepp_matches(slot, hash, key, key_len)) {
            *found = true;
            return slot;
        }
        if (slot->key == cmpbepp_dummy && tombstone == nullptr)
            tombstone = slot;
        i = (i + 1) & dict->mask;
    }
    *found = false;
    return tombstone;
}

cmpbep_dict_slot *cmpbepp_find(const cmpbep_dict *dict, const char *key, int32_t key_len)
{
    if (key == nullptr)
        return nullptr;
    bool found;
    cmpbep_dict_slot *slot =
        cmpbepp_probe(dict, key_len < 0 ? CMPBEPP_HASH_SEED : cmpbepp_hash(key, key_len), key, key_len, &found);
    return found ? slot : nullptr;
}

cmpbep_dict_slot *cmpbepp_slots_new(cmpbep_pool *pool, uint64_t count)
{
    return static_cast<cmpbep_dict_slot *>(cmpbep_pool_alloc(pool, count * sizeof(cmpbep_dict_slot)));
}

// Live entries move in old slot order into a table of twice the slots;
// tombstones stay behind.
int cmpbepp_grow(cmpbep_dict *dict)
{
    uint64_t old_count = static_cast<uint64_t>(dict->mask) + 1;
    uint64_t new_count = old_count * 2;
    if (new_count > UINT32_MAX)
        return 1;
    cmpbep_dict_slot *fresh = cmpbepp_slots_new(dict->pool, new_count);
    if (fresh == nullptr)
        return 0;
    cmpbep_dict_slot *old = dict->slots;
    dict->slots = fresh;
    dict->mask = static_cast<uint32_t>(new_count - 1);
    dict->filled = 0;
    dict->live = 0;
    for (uint64_t i = 0; i < old_count; i++) {
        if (!cmpbepp_is_live(&old[i]))
            continue;
        uint32_t j = static_cast<uint32_t>(old[i].hash) & dict->mask;
        while (fresh[j].key != nullptr)
            j = (j + 1) & dict->mask;
        fresh[j] = old[i];
        dict->filled++;
        dict->live++;
    }
    return 1;
}

} // namespace

int cmpbep_dict_init(cmpbep_dict *dict, cmpbep_pool *pool)
{
    dict->filled = 0;
    dict->live = 0;
    dict->mask = CMPBEPP_DICT_FIRST_SLOTS - 1;
    dict->pool = pool;
    dict->slots = cmpbepp_slots_new(pool, CMPBEPP_DICT_FIRST_SLOTS);
    return dict->slots != nullptr;
}

cmpbep_dict *cmpbep_dict_new(cmpbep_pool *pool)
{
    cmpbep_dict *dict = static_cast<cmpbep_dict *>(cmpbep_pool_alloc(pool, sizeof(cmpbep_dict)));
    if (dict == nullptr || !cmpbep_dict_init(dict, pool))
        return nullptr;
    return dict;
}

int cmpbep_dict_insert(cmpbep_dict *dict, const char *key, int32_t key_len, void *value)
{
    // A NULL key would read as an empty slot.
    if (key == nullptr)
        return 0;
    uint64_t hash = key_len < 0 ? CMPBEPP_HASH_SEED : cmpbepp_hash(key, key_len);
    bool found;
    cmpbep_dict_slot *slot = cmpbepp_probe(dict, hash, key, key_len, &found);
    if (slot == nullptr)
        return 0;
    if (!found) {
        if (slot->key == nullptr)
            dict->filled++;
        dict->live++;
    }
    slot->hash = hash;
    slot->key = key;
    slot->key_len = key_len;
    slot->value = value;
    if (static_cast<uint64_t>(dict->filled) * 8 >= (static_cast<uint64_t>(dict->mask) + 1) * 5)
        return cmpbepp_grow(dict);
    return 1;
}

void *cmpbep_dict_lookup(const cmpbep_dict *dict, const char *key, int32_t key_len)
{
    const cmpbep_dict_slot *slot = cmpbepp_find(dict, key, key_len);
    return slot != nullptr ? slot->value : nullptr;
}

int cmpbep_dict_contains(const cmpbep_dict *dict, const char *key, int32_t key_len)
{
    return cmpbepp_find(dict, key, key_len) != nullptr;
}

int cmpbep_dict_remove(cmpbep_dict *dict, const char *key, int32_t key_len)
{
    cmpbep_dict_slot *slot = cmpbepp_find(dict, key, key_len);
    if (slot == nullptr)
        return 0;
    slot->hash = 0;
    slot->key = cmpbepp_dummy;
    slot->key_len = static_cast<int32_t>(sizeof cmpbepp_dummy - 1);
    slot->value = nullptr;
    dict->live--;
    return 1;
}

uint32_t cmpbep_dict_count(const cmpbep_dict *dict)
{
    return dict->live;
}

void cmpbep_dict_iter_init(cmpbep_dict_iter *iter, const cmpbep_dict *dict)
{
    iter->dict = dict;
    iter->next = 0;
}

const char *cmpbep_dict_iter_next(cmpbep_dict_iter *iter, void **value, int32_t *key_len)
{
    const cmpbep_dict *dict = iter->dict;
    uint64_t slots = static_cast<uint64_t>(dict->mask) + 1;
    while (iter->next < slots) {
        const cmpbep_dict_slot *slot = &dict->slots[iter->next++];
        if (!cmpbepp_is_live(slot))
            continue;
        if (value != nullptr)
            *value = slot->value;
        if (key_len != nullptr)
            *key_len = slot->key_len;
        return slot->key;
    }
    if (value != nullptr)
        *value = nullptr;
    if (key_len != nullptr)
        *key_len = 0;
    return nullptr;
}
