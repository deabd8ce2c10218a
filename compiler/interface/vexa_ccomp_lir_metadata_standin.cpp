// Stand-in for the IR core's metadata tables: key/value entries of three
// kinds in a string dictionary on the compile pool. A write of a key's
// default value to an absent key stores nothing, so absent and default read
// alike.

#include <string.h>

#include "compiler/lir/vexa_lir.h"

struct lir_metadata {
    cmpbep_pool *pool;
    cmpbep_dict entries;
};

namespace {

enum : uint32_t { cmpbepp_flag = 0, cmpbepp_string = 1, cmpbepp_integer = 2 };

struct cmpbepp_entry {
    const char *key;
    uint32_t kind;
    union {
        uint8_t flag;
        const char *text;
        uint64_t integer;
    } value;
};

struct cmpbepp_default {
    const char *key;
    uint64_t value;
};

const cmpbepp_default cmpbepp_defaults[] = {
    {"gfx.location", 0xffff},
    {"gfx.binding", 0xffff},
    {"gfx.xfb_binding", 0xffff},
    {"current_variant_flags", ~uint64_t(0)},
    {"srt_index", ~uint64_t(0)},
    {"max_nodes_in_bb", 1024},
    {"structured_buffer_idx", 0xffffffffu},
};

uint64_t cmpbepp_default_of(const char *key)
{
    for (const cmpbepp_default &d : cmpbepp_defaults)
        if (strcmp(d.key, key) == 0)
            return d.value;
    return 0;
}

const cmpbepp_entry *cmpbepp_find(const lir_metadata *table, const char *key)
{
    return static_cast<const cmpbepp_entry *>(cmpbep_dict_lookup(&table->entries, key, int32_t(strlen(key))));
}

// A NUL-terminated pool copy; NULL when the pool ran out.
const char *cmpbepp_copy(cmpbep_pool *pool, const char *text)
{
    size_t length = strlen(text);
    return length <= INT32_MAX ? cmpbep_string_to_cstr(pool, text, int32_t(length)) : nullptr;
}

// A new entry under a new copy of the key; NULL when the pool ran out.
cmpbepp_entry *cmpbepp_write(lir_metadata *table, const char *key, uint32_t kind)
{
    const char *copy = cmpbepp_copy(table->pool, key);
    auto *entry = static_cast<cmpbepp_entry *>(cmpbep_pool_alloc(table->pool, sizeof(cmpbepp_entry)));
    if (copy == nullptr || entry == nullptr)
        return nullptr;
    entry->key = copy;
    entry->kind = kind;
    if (!cmpbep_dict_insert(&table->entries, copy, int32_t(strlen(copy)), entry))
        return nullptr;
    return entry;
}

} // namespace

lir_metadata *lir_metadata_new(cmpbep_pool *pool)
{
    auto *table = static_cast<lir_metadata *>(cmpbep_pool_alloc(pool, sizeof(lir_metadata)));
    if (table == nullptr)
        return nullptr;
    table->pool = pool;
    return cmpbep_dict_init(&table->entries, pool) ? table : nullptr;
}

bool lir_metadata_get_flag(const lir_metadata *table, const char *key)
{
    const cmpbepp_entry *entry = cmpbepp_find(table, key);
    return entry != nullptr && entry->value.flag != 0;
}

uint64_t lir_metadata_get_int(const lir_metadata *table, const char *key)
{
    const cmpbepp_entry *entry = cmpbepp_find(table, key);
    return entry != nullptr ? entry->value.integer : cmpbepp_default_of(key);
}

const char *lir_metadata_get_string(const lir_metadata *table, const char *key)
{
    const cmpbepp_entry *entry = cmpbepp_find(table, key);
    return entry != nullptr ? entry->value.text : nullptr;
}

bool lir_metadata_set_flag(lir_metadata *table, const char *key, bool value)
{
    if (!value && cmpbepp_find(table, key) == nullptr)
        return true;
    cmpbepp_entry *entry = cmpbepp_write(table, key, cmpbepp_flag);
    if (entry == nullptr)
        return false;
    entry->value.integer = 0;
    entry->value.flag = value;
    return true;
}

bool lir_metadata_set_int(lir_metadata *table, const char *key, uint64_t value)
{
    if (value == cmpbepp_default_of(key) && cmpbepp_find(table, key) == nullptr)
        return true;
    cmpbepp_entry *entry = cmpbepp_write(table, key, cmpbepp_integer);
    if (entry == nullptr)
        return false;
    entry->value.integer = value;
    return true;
}

bool lir_metadata_set_string(lir_metadata *table, const char *key, const char *value)
{
    cmpbepp_entry *entry = cmpbepp_write(table, key, cmpbepp_string);
    if (entry == nullptr)
        return false;
    entry->value.text = cmpbepp_copy(table->pool, value);
    return entry->value.text != nullptr;
}
