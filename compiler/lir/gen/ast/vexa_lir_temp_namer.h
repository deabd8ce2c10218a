#ifndef VEXA_LIR_TEMP_NAMER_H
#define VEXA_LIR_TEMP_NAMER_H

// Readable unique names for objects that lowering declares: the prefix and a
// sequence number of at least three digits, one per distinct key, the same
// name again for the same key.

#include <stdint.h>

#include "compiler/interface/vexa_ccomp.h"
#include "cutils/vexa_cutils_dict.h"

struct lir_temp_namer {
    cmpbep_pool *pool;
    // Key -> name; storage from the pool, never freed.
    cutils_ptrdict names;
    uint32_t next_number;
    // Not copied: it must outlive the namer.
    const char *prefix;
};

// 1 always.
int lir_temp_namer_init(lir_temp_namer *namer, cmpbep_pool *pool, const char *prefix);
// NULL when the pool ran out; a number taken by a failed insertion stays
// taken.
const char *lir_temp_namer_get(lir_temp_namer *namer, const void *key);

#endif
