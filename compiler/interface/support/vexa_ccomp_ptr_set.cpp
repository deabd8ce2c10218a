/*
 * Builds a pointer set on the general pointer dictionary by storing each pointer as both key and
 * value. The set, its dictionary and the tables take their memory from one pool through a small
 * allocation adapter. The dictionary reports success as 0, which insert and remove turn into 1 for
 * their callers.
 */
#include "compiler/interface/vexa_ccomp.h"

namespace {

// Has the dictionary's callback signature; pool is the pointer given to the init call.
void *cmpbepp_set_alloc(void *pool, size_t size)
{
    return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(pool), size);
}

uintptr_t cmpbepp_key(const void *key)
{
    return reinterpret_cast<uintptr_t>(key);
}

} // namespace

// Tables are abandoned in the pool when the set grows, so there is no free
// function.
void cmpbep_ptr_set_init(cmpbep_ptr_set *set, cmpbep_pool *pool)
{
    cutils_ptrdict_init(&set->dict, pool, cmpbepp_set_alloc, nullptr);
}

cmpbep_ptr_set *cmpbep_ptr_set_new(cmpbep_pool *pool)
{
    cmpbep_ptr_set *set = static_cast<cmpbep_ptr_set *>(cmpbep_pool_alloc(pool, sizeof(cmpbep_ptr_set)));
    if (set != nullptr)
        cmpbep_ptr_set_init(set, pool);
    return set;
}

cutils_ptrdict *cmpbep_ptrdict_new(cmpbep_pool *pool)
{
    cutils_ptrdict *dict = static_cast<cutils_ptrdict *>(cmpbep_pool_alloc(pool, sizeof(cutils_ptrdict)));
    if (dict != nullptr)
        cutils_ptrdict_init(dict, pool, cmpbepp_set_alloc, nullptr);
    return dict;
}

int cmpbep_ptr_set_insert(cmpbep_ptr_set *set, const void *key)
{
    // The value slot is not const, hence the cast; the iterator later returns this value as the
    // member.
    return cutils_ptrdict_insert(&set->dict, cmpbepp_key(key), const_cast<void *>(key)) == 0;
}

int cmpbep_ptr_set_remove(cmpbep_ptr_set *set, const void *key)
{
    return cutils_ptrdict_remove(&set->dict, cmpbepp_key(key), nullptr) == 0;
}

int cmpbep_ptr_set_contains(const cmpbep_ptr_set *set, const void *key)
{
    return cutils_ptrdict_contains(&set->dict, cmpbepp_key(key));
}

void cmpbep_ptr_set_clear(cmpbep_ptr_set *set)
{
    cutils_ptrdict_clear(&set->dict);
}

uint32_t cmpbep_ptr_set_count(const cmpbep_ptr_set *set)
{
    return set->dict.live;
}

void cmpbep_ptr_set_iter_init(cmpbep_ptr_set_iter *iter, const cmpbep_ptr_set *set)
{
    cutils_ptrdict_iter_init(&iter->iter, &set->dict);
}

void *cmpbep_ptr_set_iter_next(cmpbep_ptr_set_iter *iter)
{
    uintptr_t key;
    void *value;
    if (cutils_ptrdict_iter_next(&iter->iter, &key, &value) != 0)
        return nullptr;
    // The end is also reported as NULL, so a NULL member would stop a loop that runs until NULL.
    return value;
}
