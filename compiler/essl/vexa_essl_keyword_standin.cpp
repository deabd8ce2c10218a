// The keyword table in place of the lexer's own: the printed names, the
// states of each language version and the dictionary of words, without
// scanning.

#include <string.h>

#include "compiler/essl/vexa_essl_keyword.h"

namespace {

struct essl_pkeyword_run {
    uint16_t first;
    uint16_t last;
    // ESSL 1.00, 3.00, and 3.10 and later.
    uint8_t state[3];
};

// Applied in order, so a later run overrides an earlier one; kinds no run
// names are never keywords.
const essl_pkeyword_run essl_pkeyword_runs[] = {
    {0, 53, {1, 1, 1}},    {3, 3, {0, 1, 1}},     {23, 23, {0, 1, 1}},   {40, 52, {2, 1, 1}},   {54, 54, {1, 2, 2}},
    {55, 95, {1, 1, 1}},   {90, 90, {1, 2, 2}},   {96, 143, {2, 2, 2}},  {103, 103, {2, 0, 0}}, {105, 106, {2, 1, 1}},
    {114, 114, {2, 1, 1}}, {134, 134, {2, 1, 1}}, {136, 136, {2, 1, 1}}, {144, 171, {0, 1, 1}}, {172, 207, {0, 2, 2}},
    {212, 232, {0, 2, 1}}, {214, 214, {2, 2, 1}}, {233, 234, {0, 0, 1}}, {235, 242, {0, 0, 2}},
};

unsigned essl_pkeyword_column(uint32_t version)
{
    if (version >= 4)
        return 2;
    return version == 2 ? 1 : 0;
}

} // namespace

int essl_keyword_table_init(essl_keyword_table *table, cmpbep_pool *pool, uint32_t version)
{
    table->pool = pool;
    if (!cmpbep_dict_init(&table->dictionary, pool))
        return 0;
    for (uint32_t kind = 0; kind < ESSL_TOKEN_KIND_COUNT; kind++) {
        essl_token_table_entry &entry = table->entries[kind];
        entry = essl_token_table_entry{};
        entry.name = essl_token_kind_name(kind);
        entry.name_length = static_cast<int32_t>(strlen(entry.name));
        entry.kind = kind;
    }
    const unsigned column = essl_pkeyword_column(version);
    for (const essl_pkeyword_run &run : essl_pkeyword_runs)
        for (uint32_t kind = run.first; kind <= run.last; kind++)
            table->entries[kind].state = table->entries[kind].default_state = run.state[column];
    // Punctuation never comes from the dictionary; only words go in.
    for (uint32_t kind = ESSL_TOKEN_IDENTIFIER; kind < ESSL_TOKEN_KIND_COUNT; kind++) {
        const essl_token_table_entry &entry = table->entries[kind];
        if (entry.state != ESSL_KEYWORD_NONE &&
            !cmpbep_dict_insert(&table->dictionary, entry.name, entry.name_length,
                                reinterpret_cast<void *>(static_cast<uintptr_t>(kind))))
            return 0;
    }
    return 1;
}

uint32_t essl_keyword_lookup(const essl_keyword_table *table, const char *word, int32_t length)
{
    const uintptr_t kind = reinterpret_cast<uintptr_t>(cmpbep_dict_lookup(&table->dictionary, word, length));
    return kind != 0 ? static_cast<uint32_t>(kind) : ESSL_TOKEN_IDENTIFIER;
}

int essl_keyword_is_reserved(const essl_keyword_table *table, uint32_t kind)
{
    return kind < ESSL_TOKEN_KIND_COUNT && table->entries[kind].state == ESSL_KEYWORD_RESERVED;
}

uint32_t essl_keyword_extension(const essl_keyword_table *table, uint32_t kind)
{
    return kind < ESSL_TOKEN_KIND_COUNT ? table->entries[kind].extension : 0;
}
