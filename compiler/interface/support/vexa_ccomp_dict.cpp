#include <string.h>

#include "compiler/interface/support/vexa_ccomp_dict_tags.h"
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
    if (key_len < 0)
        return CMPBEPP_HASH_SEED;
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
    if (slot->hash != hash || !cmpbepp_is_live(slot))
        return false;
    if (key_len < 0)
        return slot->key_len < 0 && slot->key == key;
    if (slot->key_len != key_len)
        return false;
    return slot->key == key || memcmp(slot->key, key, static_cast<size_t>(key_len)) == 0;
}

uint64_t cmpbepp_slot_count(const cmpbep_dict *dict)
{
    return static_cast<uint64_t>(dict->mask) + 1;
}

void cmpbepp_set_tag(cmpbep_dict *dict, uint32_t i, uint8_t tag)
{
    dict->tags[i] = tag;
    if (i < CMPBEPP_TAG_GROUP - 1)
        dict->tags[cmpbepp_slot_count(dict) + i] = tag;
}

// Linear probing from h & mask, in slot order: the matching slot, else the
// first tombstone on the way, else the empty slot that ended the probe;
// *found tells a match. The probe is bounded: a table whose growth kept
// failing can run out of empty slots, and then only a tombstone, or nothing,
// is left to insert into.
cmpbep_dict_slot *cmpbepp_probe(const cmpbep_dict *dict, uint64_t hash, const char *key, int32_t key_len, bool *found)
{
    uint64_t slots = cmpbepp_slot_count(dict);
    uint8_t tag = cmpbepp_tag_of(hash);
    cmpbep_dict_slot *tombstone = nullptr;
    uint32_t pos = static_cast<uint32_t>(hash) & dict->mask;
    *found = false;
    // A table that could not be set up has no slots.
    if (dict->slots == nullptr)
        return nullptr;
    // Slot counts are powers of two from 32 on: whole groups make one round.
    for (uint64_t scanned = 0; scanned < slots; scanned += CMPBEPP_TAG_GROUP) {
        if (cmpbepp_tag_group_any(dict->tags + pos, tag) == 0) {
            pos = (pos + CMPBEPP_TAG_GROUP) & dict->mask;
            continue;
        }
        cmpbepp_tag_group g = cmpbepp_tag_group_at(dict->tags + pos, tag);
        uint32_t empty = g.empty;
        uint32_t before_stop = empty != 0 ? (empty & (0u - empty)) - 1 : 0xffffu;
        for (uint32_t m = g.match & before_stop; m != 0; m &= m - 1) {
            cmpbep_dict_slot *slot = &dict->slots[(pos + __builtin_ctz(m)) & dict->mask];
            if (cmpbepp_matches(slot, hash, key, key_len)) {
                *found = true;
                return slot;
            }
        }
        uint32_t tombs = g.tombstone & before_stop;
        if (tombstone == nullptr && tombs != 0)
            tombstone = &dict->slots[(pos + __builtin_ctz(tombs)) & dict->mask];
        if (empty != 0)
            return tombstone != nullptr ? tombstone : &dict->slots[(pos + __builtin_ctz(empty)) & dict->mask];
        pos = (pos + CMPBEPP_TAG_GROUP) & dict->mask;
    }
    return tombstone;
}

cmpbep_dict_slot *cmpbepp_find(const cmpbep_dict *dict, const char *key, int32_t key_len)
{
    if (key == nullptr)
        return nullptr;
    bool found;
    cmpbep_dict_slot *slot = cmpbepp_probe(dict, cmpbepp_hash(key, key_len), key, key_len, &found);
    return found ? slot : nullptr;
}

// Where growth puts an entry: the first empty slot from h & mask, as a
// fresh table has no tombstones and no key twice.
cmpbep_dict_slot *cmpbepp_first_empty(const cmpbep_dict *dict, uint64_t hash)
{
    uint32_t pos = static_cast<uint32_t>(hash) & dict->mask;
    for (;;) {
        uint32_t empty = cmpbepp_tag_group_at(dict->tags + pos, CMPBEPP_TAG_EMPTY).empty;
        if (empty != 0)
            return &dict->slots[(pos + __builtin_ctz(empty)) & dict->mask];
        pos = (pos + CMPBEPP_TAG_GROUP) & dict->mask;
    }
}

uint32_t cmpbepp_index(const cmpbep_dict *dict, const cmpbep_dict_slot *slot)
{
    return static_cast<uint32_t>(slot - dict->slots);
}

// The slots and their tags in one zeroed pool block, so that growth takes
// one allocation.
bool cmpbepp_table_new(cmpbep_dict *dict, uint64_t count)
{
    uint64_t slot_bytes = count * sizeof(cmpbep_dict_slot);
    uint8_t *block = static_cast<uint8_t *>(cmpbep_pool_alloc(dict->pool, slot_bytes + count + CMPBEPP_TAG_GROUP));
    if (block == nullptr)
        return false;
    dict->slots = reinterpret_cast<cmpbep_dict_slot *>(block);
    dict->tags = block + slot_bytes;
    dict->mask = static_cast<uint32_t>(count - 1);
    dict->filled = 0;
    dict->live = 0;
    return true;
}

// Live entries move in old slot order into a table of twice the slots;
// tombstones stay behind.
int cmpbepp_grow(cmpbep_dict *dict)
{
    uint64_t old_count = cmpbepp_slot_count(dict);
    if (old_count * 2 > UINT32_MAX)
        return 1;
    cmpbep_dict old = *dict;
    if (!cmpbepp_table_new(dict, old_count * 2)) {
        *dict = old;
        return 0;
    }
    for (uint64_t i = 0; i < old_count; i++) {
        const cmpbep_dict_slot *from = &old.slots[i];
        if (!cmpbepp_is_live(from))
            continue;
        cmpbep_dict_slot *to = cmpbepp_first_empty(dict, from->hash);
        *to = *from;
        cmpbepp_set_tag(dict, cmpbepp_index(dict, to), cmpbepp_tag_of(from->hash));
        dict->filled++;
        dict->live++;
    }
    return 1;
}

} // namespace

int cmpbep_dict_init(cmpbep_dict *dict, cmpbep_pool *pool)
{
    dict->pool = pool;
    dict->slots = nullptr;
    dict->tags = nullptr;
    dict->filled = 0;
    dict->live = 0;
    if (cmpbepp_table_new(dict, CMPBEPP_DICT_FIRST_SLOTS))
        return 1;
    dict->mask = CMPBEPP_DICT_FIRST_SLOTS - 1;
    return 0;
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
    uint64_t hash = cmpbepp_hash(key, key_len);
    bool found;
    cmpbep_dict_slot *slot = cmpbepp_probe(dict, hash, key, key_len, &found);
    if (slot == nullptr)
        return 0;
    if (!found) {
        if (slot->key == nullptr)
            dict->filled++;
        dict->live++;
        cmpbepp_set_tag(dict, cmpbepp_index(dict, slot), cmpbepp_tag_of(hash));
    }
    slot->hash = hash;
    slot->key = key;
    slot->key_len = key_len;
    slot->value = value;
    if (static_cast<uint64_t>(dict->filled) * 8 >= cmpbepp_slot_count(dict) * 5)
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
    cmpbepp_set_tag(dict, cmpbepp_index(dict, slot), CMPBEPP_TAG_TOMBSTONE);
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
    // A table that could not be set up has no slots to visit.
    uint64_t slots = dict->slots != nullptr ? cmpbepp_slot_count(dict) : 0;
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
