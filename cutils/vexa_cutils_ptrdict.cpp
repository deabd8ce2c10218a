/*
 * Maps pointer-sized keys to pointers and remembers insertion order. A single pair is held inside
 * the dictionary itself; a second distinct key moves it into a hash table, which doubles once half
 * its entries are used or deleted. Table entries are also chained by index through next and prev,
 * and both growth and the iterators walk that chain rather than the slots. Init must come first;
 * from then on the single flag tells which form of u is valid. Status 2 is a failed allocation, 3
 * a missing key or the end of a walk.
 */
#include <string.h>

#include "cutils/vexa_cutils_dict.h"
#include "cutils/vexa_cutils_ptrdict_get.h"

namespace {

constexpr uint32_t CUTILSP_PTR_FIRST_LOG2 = 5;

// The used entry with the key, else the first deleted entry on the way,
// else the empty entry that ended the probe.
uint32_t cutilsp_ptrdict_probe(const cutils_ptrdict *dict, uintptr_t key, uint64_t hash)
{
    const cutils_ptrdict_entry *entries = dict->u.table.entries;
    uint32_t mask = dict->u.table.mask;
    uint32_t i = static_cast<uint32_t>(hash) & mask;
    uint32_t step = cutilsp_ptr_step(key, mask);
    // Signed and wider than an index, so that -1 can stand for none found.
    int64_t deleted = -1;
    for (uint32_t n = 0; n <= mask; n++, i = (i + step) & mask) {
        const cutils_ptrdict_entry *e = &entries[i];
        if (e->state == CUTILSP_PTR_EMPTY)
            return deleted >= 0 ? static_cast<uint32_t>(deleted) : i;
        if (e->state == CUTILSP_PTR_USED && e->key == key && e->hash == hash)
            return i;
        // The search goes on past a deleted entry because the key may sit further along; taking
        // the entry at once could store the key twice.
        if (e->state == CUTILSP_PTR_DELETED && deleted < 0)
            deleted = i;
    }
    return static_cast<uint32_t>(deleted);
}

// Works in table mode only and relies on the caller to have left an empty entry for the probe to
// end on. A key already present gets the new value but keeps its place in the order.
void cutilsp_ptrdict_table_insert(cutils_ptrdict *dict, uintptr_t key, void *value)
{
    uint64_t hash = cutilsp_ptr_hash(key, dict->u.table.log2_size);
    uint32_t i = cutilsp_ptrdict_probe(dict, key, hash);
    cutils_ptrdict_entry *e = &dict->u.table.entries[i];
    if (e->state != CUTILSP_PTR_USED) {
        // A reused deleted entry is still counted in used, since removal leaves that count alone.
        if (e->state == CUTILSP_PTR_EMPTY)
            dict->u.table.used++;
        e->next = -1;
        e->prev = dict->u.table.tail;
        if (dict->u.table.tail >= 0)
            dict->u.table.entries[dict->u.table.tail].next = static_cast<int32_t>(i);
        else
            dict->u.table.head = static_cast<int32_t>(i);
        dict->u.table.tail = static_cast<int32_t>(i);
        dict->live++;
        e->state = CUTILSP_PTR_USED;
    }
    e->key = key;
    e->hash = hash;
    e->value = value;
}

cutils_ptrdict_entry *cutilsp_ptrdict_alloc(cutils_ptrdict *dict, uint32_t log2_size)
{
    // The limit keeps entry indexes within int32_t and the hash's shift of 32 - log2_size above
    // zero.
    if (dict->alloc_fn == nullptr || log2_size > 31)
        return nullptr;
    size_t bytes = (static_cast<size_t>(1) << log2_size) * sizeof(cutils_ptrdict_entry);
    cutils_ptrdict_entry *entries = static_cast<cutils_ptrdict_entry *>(dict->alloc_fn(dict->user_data, bytes));
    // Zero is CUTILSP_PTR_EMPTY, so clearing the bytes marks the whole table empty.
    if (entries != nullptr)
        memset(entries, 0, bytes);
    return entries;
}

void cutilsp_ptrdict_table_set(cutils_ptrdict *dict, cutils_ptrdict_entry *entries, uint32_t log2_size)
{
    dict->u.table.entries = entries;
    dict->u.table.log2_size = log2_size;
    dict->u.table.mask = (1u << log2_size) - 1;
    dict->u.table.used = 0;
    dict->u.table.head = -1;
    dict->u.table.tail = -1;
    dict->live = 0;
}

// Doubles the table. On failure nothing has changed and the old table stays in use.
uint32_t cutilsp_ptrdict_grow(cutils_ptrdict *dict)
{
    uint32_t log2_size = dict->u.table.log2_size + 1;
    cutils_ptrdict_entry *fresh = cutilsp_ptrdict_alloc(dict, log2_size);
    if (fresh == nullptr)
        return 2;
    cutils_ptrdict_entry *old = dict->u.table.entries;
    // Saved here because setting the new table resets head.
    int32_t entry = dict->u.table.head;
    cutilsp_ptrdict_table_set(dict, fresh, log2_size);
    // The hash depends on log2_size, so keys are hashed anew. Following the chain keeps the
    // insertion order and leaves deleted entries behind, which makes used equal to live again.
    for (; entry >= 0; entry = old[entry].next)
        cutilsp_ptrdict_table_insert(dict, old[entry].key, old[entry].value);
    if (dict->free_fn != nullptr)
        dict->free_fn(old);
    return 0;
}

} // namespace

const cutils_ptrdict_entry *cutilsp_ptrdict_find_on(const cutils_ptrdict *dict, uintptr_t key, uint64_t hash,
                                                    uint32_t i)
{
    const cutils_ptrdict_entry *entries = dict->u.table.entries;
    const uint32_t mask = dict->u.table.mask;
    const uint32_t step = cutilsp_ptr_step(key, mask);
    // The start entry was looked at: mask more make the whole table.
    for (uint32_t n = 0; n < mask; n++) {
        i = (i + step) & mask;
        const cutils_ptrdict_entry *e = &entries[i];
        // Another key's entry or a deleted one does not end the search; only an empty one proves
        // the key absent.
        if (e->state == CUTILSP_PTR_USED) {
            if (e->key == key && e->hash == hash)
                return e;
        } else if (e->state == CUTILSP_PTR_EMPTY) {
            return nullptr;
        }
    }
    return nullptr;
}

cutils_ptrdict *cutils_ptrdict_init(cutils_ptrdict *dict, void *user_data, cutils_dict_alloc_fn alloc_fn,
                                    cutils_dict_free_fn free_fn)
{
    memset(dict, 0, sizeof *dict);
    dict->user_data = user_data;
    dict->single = 1;
    dict->alloc_fn = alloc_fn;
    dict->free_fn = free_fn;
    return dict;
}

// Frees the table but not what the values point to, and leaves an empty dictionary with the same
// callbacks, ready for use.
void cutils_ptrdict_term(cutils_ptrdict *dict)
{
    if (!dict->single && dict->free_fn != nullptr)
        dict->free_fn(dict->u.table.entries);
    cutils_ptrdict_init(dict, dict->user_data, dict->alloc_fn, dict->free_fn);
}

uint32_t cutils_ptrdict_get(const cutils_ptrdict *dict, uintptr_t key, void **value)
{
    return cutils_ptrdict_get_inline(dict, key, value);
}

bool cutils_ptrdict_contains(const cutils_ptrdict *dict, uintptr_t key)
{
    // The lookup writes through value without a test, so it needs somewhere to put the result.
    void *value;
    return cutils_ptrdict_get(dict, key, &value) == 0;
}

uint32_t cutils_ptrdict_insert(cutils_ptrdict *dict, uintptr_t key, void *value)
{
    if (dict->single) {
        if (dict->live == 0 || dict->u.one.key == key) {
            dict->u.one.key = key;
            dict->u.one.value = value;
            dict->live = 1;
            return 0;
        }
        // Allocated before any field changes, so a failure leaves the single pair intact.
        cutils_ptrdict_entry *entries = cutilsp_ptrdict_alloc(dict, CUTILSP_PTR_FIRST_LOG2);
        if (entries == nullptr)
            return 2;
        // Read out before the table fields are written, as u holds both forms.
        uintptr_t old_key = dict->u.one.key;
        void *old_value = dict->u.one.value;
        dict->single = 0;
        cutilsp_ptrdict_table_set(dict, entries, CUTILSP_PTR_FIRST_LOG2);
        cutilsp_ptrdict_table_insert(dict, old_key, old_value);
        cutilsp_ptrdict_table_insert(dict, key, value);
        return 0;
    }
    // Counts deleted entries too, which keeps probes short and empty entries available. With 32
    // entries and 16 used, 32 >= 32 grows the table to 64 before the insertion. This happens even
    // if the key is already present.
    if (static_cast<uint64_t>(dict->u.table.used) * 2 >= static_cast<uint64_t>(dict->u.table.mask) + 1) {
        uint32_t status = cutilsp_ptrdict_grow(dict);
        if (status != 0)
            return status;
    }
    cutilsp_ptrdict_table_insert(dict, key, value);
    return 0;
}

uint32_t cutils_ptrdict_remove(cutils_ptrdict *dict, uintptr_t key, void **value)
{
    if (value != nullptr)
        *value = nullptr;
    if (dict->single) {
        if (dict->live != 1 || dict->u.one.key != key)
            return 3;
        if (value != nullptr)
            *value = dict->u.one.value;
        dict->live = 0;
        return 0;
    }
    // The lookup returns a const entry, but the dictionary passed in is itself writable.
    cutils_ptrdict_entry *e = const_cast<cutils_ptrdict_entry *>(cutilsp_ptrdict_find(dict, key));
    if (e == nullptr)
        return 3;
    cutils_ptrdict_entry *entries = dict->u.table.entries;
    if (e->prev >= 0)
        entries[e->prev].next = e->next;
    else
        dict->u.table.head = e->next;
    if (e->next >= 0)
        entries[e->next].prev = e->prev;
    else
        dict->u.table.tail = e->prev;
    if (value != nullptr)
        *value = e->value;
    e->value = nullptr;
    // Marked deleted rather than empty, because an empty entry would cut off keys whose probe
    // passed through here.
    e->state = CUTILSP_PTR_DELETED;
    e->next = -1;
    e->prev = -1;
    dict->live--;
    return 0;
}

// Keeps the table at its current size, so refilling it needs no allocation. Zeroing the entries
// also gets rid of the deleted ones.
void cutils_ptrdict_clear(cutils_ptrdict *dict)
{
    dict->live = 0;
    if (dict->single)
        return;
    dict->u.table.used = 0;
    dict->u.table.head = -1;
    dict->u.table.tail = -1;
    memset(dict->u.table.entries, 0, (static_cast<size_t>(dict->u.table.mask) + 1) * sizeof(cutils_ptrdict_entry));
}

void cutils_ptrdict_iter_init(cutils_ptrdict_iter *iter, const cutils_ptrdict *dict)
{
    iter->dict = dict;
    // In single mode next is the number of pairs left, 0 or 1; in table mode it is an entry index,
    // with -1 as the end. An insertion that switches modes or grows the table therefore
    // invalidates a running iterator.
    iter->next = dict->single ? dict->live : dict->u.table.head;
}

void cutils_ptrdict_riter_init(cutils_ptrdict_iter *iter, const cutils_ptrdict *dict)
{
    iter->dict = dict;
    iter->next = dict->single ? dict->live : dict->u.table.tail;
}

namespace {

uint32_t cutilsp_ptrdict_iter_step(cutils_ptrdict_iter *iter, uintptr_t *key, void **value, bool forward)
{
    const cutils_ptrdict *dict = iter->dict;
    uintptr_t k = 0;
    void *v = nullptr;
    uint32_t status = 3;
    if (dict->single) {
        if (iter->next > 0) {
            iter->next--;
            k = dict->u.one.key;
            v = dict->u.one.value;
            status = 0;
        }
    } else if (iter->next >= 0) {
        const cutils_ptrdict_entry *e = &dict->u.table.entries[iter->next];
        // Advanced before returning, so the caller may remove the entry just handed out and carry
        // on.
        iter->next = forward ? e->next : e->prev;
        k = e->key;
        v = e->value;
        status = 0;
    }
    // Either output may be null; at the end of the walk they receive 0 and null.
    if (key != nullptr)
        *key = k;
    if (value != nullptr)
        *value = v;
    return status;
}

} // namespace

uint32_t cutils_ptrdict_iter_next(cutils_ptrdict_iter *iter, uintptr_t *key, void **value)
{
    return cutilsp_ptrdict_iter_step(iter, key, value, true);
}

uint32_t cutils_ptrdict_riter_next(cutils_ptrdict_iter *iter, uintptr_t *key, void **value)
{
    return cutilsp_ptrdict_iter_step(iter, key, value, false);
}
