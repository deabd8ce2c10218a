#ifndef VEXA_CUTILS_PTRDICT_GET_H
#define VEXA_CUTILS_PTRDICT_GET_H

// The pointer dictionary's hash, probe step and lookup, inline for the few
// hot paths that include this header (the internal program cache looks up
// every request under its lock). cutils_ptrdict_get is the same lookup out
// of line.

#include "cutils/vexa_cutils_dict.h"

// Entry states.
constexpr uint32_t CUTILSP_PTR_EMPTY = 0;
constexpr uint32_t CUTILSP_PTR_USED = 1;
constexpr uint32_t CUTILSP_PTR_DELETED = 2;

// The key as the hash and the probe step see it. A key above 32 bits has
// its high half folded into the low one: the start index is made of the
// low 32 bits of the product and the step of low key bits, so keys that
// differ only above bit 32 (the generated internal programs' keys) would
// otherwise all start in one slot and probe one sequence. Narrower keys are
// their own fold.
inline uint32_t cutilsp_ptr_fold(uintptr_t key)
{
    const uint64_t k = static_cast<uint64_t>(key);
    return static_cast<uint32_t>(k) ^ static_cast<uint32_t>(k >> 32);
}

inline uint64_t cutilsp_ptr_hash(uintptr_t key, uint32_t log2_size)
{
    uint64_t p = static_cast<uint64_t>(cutilsp_ptr_fold(key)) * 0x9e406cb5ull;
    return p >> (32 - log2_size);
}

// Odd, so that the probe visits every entry of the power-of-two table.
inline uint32_t cutilsp_ptr_step(uintptr_t key, uint32_t mask)
{
    uint32_t step = (cutilsp_ptr_fold(key) >> 6) & mask;
    return (step & 1) == 0 ? (step + 1) & mask : step;
}

// In table mode, the used entry with the key, else NULL: the probe of an
// insertion without its tombstone bookkeeping. Inline only up to the start
// entry, which is the answer for most keys; _on goes on from entry i.
const cutils_ptrdict_entry *cutilsp_ptrdict_find_on(const cutils_ptrdict *dict, uintptr_t key, uint64_t hash,
                                                    uint32_t i);

inline const cutils_ptrdict_entry *cutilsp_ptrdict_find(const cutils_ptrdict *dict, uintptr_t key)
{
    const uint64_t hash = cutilsp_ptr_hash(key, dict->u.table.log2_size);
    const uint32_t i = static_cast<uint32_t>(hash) & dict->u.table.mask;
    const cutils_ptrdict_entry *e = &dict->u.table.entries[i];
    if (e->state == CUTILSP_PTR_USED && e->key == key && e->hash == hash)
        return e;
    if (e->state == CUTILSP_PTR_EMPTY)
        return nullptr;
    return cutilsp_ptrdict_find_on(dict, key, hash, i);
}

// cutils_ptrdict_get, inline.
inline uint32_t cutils_ptrdict_get_inline(const cutils_ptrdict *dict, uintptr_t key, void **value)
{
    if (dict->single) {
        const bool found = dict->live == 1 && dict->u.one.key == key;
        *value = found ? dict->u.one.value : nullptr;
        return found ? 0 : 3;
    }
    const cutils_ptrdict_entry *e = cutilsp_ptrdict_find(dict, key);
    *value = e != nullptr ? e->value : nullptr;
    return e != nullptr ? 0 : 3;
}

#endif
