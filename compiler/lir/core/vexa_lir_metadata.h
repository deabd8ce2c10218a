#ifndef VEXA_LIR_METADATA_H
#define VEXA_LIR_METADATA_H

// The key/value tables of symbols, functions and the module: flag, string
// and integer entries in a string dictionary on the compile pool. An absent
// key reads as its default, and writing a key's default to an absent key
// stores nothing, so that absent and default read alike. Every write makes
// a new key copy and entry that replaces the old one, which stays in the
// pool. Reads of flags and integers take the stored word whatever kind wrote
// it. Writes return false only when the pool is exhausted.

#include <stdint.h>

#include "compiler/interface/vexa_ccomp.h"

struct lir_symbol;

#define LIR_METADATA_FLAG 0u
#define LIR_METADATA_STRING 1u
#define LIR_METADATA_INT 2u

struct lir_metadata_entry {
    const char *key;
    uint32_t kind;
    union {
        // A flag is 0 or 1, read back from the low byte.
        uint64_t word;
        const char *text;
    } value;
};

struct lir_metadata {
    cmpbep_pool *pool;
    cmpbep_dict entries;
};

lir_metadata *lir_metadata_new(cmpbep_pool *pool);
// The keys and entries are copied; string values stay shared with table.
lir_metadata *lir_metadata_copy(cmpbep_pool *pool, const lir_metadata *table);

bool lir_metadata_get_flag(const lir_metadata *table, const char *key);
// Absent keys give their default: 0xffff for "gfx.location", "gfx.binding"
// and "gfx.xfb_binding", all ones for "current_variant_flags" and
// "srt_index", 1024 for "max_nodes_in_bb", 0xffffffff for
// "structured_buffer_idx", 0 for every other key.
uint64_t lir_metadata_get_int(const lir_metadata *table, const char *key);
// NULL when absent, or when the entry holds no string.
const char *lir_metadata_get_string(const lir_metadata *table, const char *key);
bool lir_metadata_set_flag(lir_metadata *table, const char *key, bool value);
bool lir_metadata_set_int(lir_metadata *table, const char *key, uint64_t value);
// A failed copy of value leaves the entry present with no string.
bool lir_metadata_set_string(lir_metadata *table, const char *key, const char *value);
// Stored as "$" and two lower-case hexadecimal digits per byte.
bool lir_metadata_set_bytes(lir_metadata *table, const char *key, const uint8_t *bytes, uint32_t count);
// Decodes count bytes of the key's byte string into buffer; bytes the
// string does not hold read 0. NULL, with buffer untouched, when the key is
// absent or holds no string.
const lir_metadata_entry *lir_metadata_get_bytes(const lir_metadata *table, const char *key, uint8_t *buffer,
                                                 uint32_t count);

// "vert", "frag", "blend", "tesc", "tese", "geom", else "compute".
const char *lir_stage_short_name(uint32_t kind);
bool lir_symbol_is_combined_image_sampler(const lir_symbol *symbol);

#endif
