// Numbered temporary names.

#include "compiler/lir/gen/ast/vexa_lir_temp_namer.h"

#include <stdio.h>
#include <string.h>

namespace {

// Hands out one pool-allocated name per distinct key: a dictionary lookup comes first, and only a
// miss formats the prefix with the next number and stores the result. The dictionary takes its own
// storage from the same pool through this callback.
void *lir_pnamer_alloc(void *pool, size_t size)
{
    return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(pool), size);
}

} // namespace

int lir_temp_namer_init(lir_temp_namer *namer, cmpbep_pool *pool, const char *prefix)
{
    namer->pool = pool;
    cutils_ptrdict_init(&namer->names, pool, lir_pnamer_alloc, nullptr);
    namer->prefix = prefix;
    namer->next_number = 1;
    return 1;
}

const char *lir_temp_namer_get(lir_temp_namer *namer, const void *key)
{
    const uintptr_t word = reinterpret_cast<uintptr_t>(key);
    void *found = nullptr;
    if (cutils_ptrdict_get(&namer->names, word, &found) == 0)
        return static_cast<const char *>(found);
    // The prefix, up to ten digits and the terminator fit.
    const size_t size = strlen(namer->prefix) + 16;
    char *name = static_cast<char *>(cmpbep_pool_alloc(namer->pool, size));
    if (name == nullptr)
        return nullptr;
    snprintf(name, size, "%s%03u", namer->prefix, namer->next_number);
    // With the prefix "t" the first name is t001 and the thousandth t1000.
    namer->next_number++;
    if (cutils_ptrdict_insert(&namer->names, word, name) != 0)
        return nullptr;
    return name;
}
