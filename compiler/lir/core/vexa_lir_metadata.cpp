// Metadata tables, their key defaults and byte strings, and the two naming
// helpers that read them.

#include "compiler/lir/core/vexa_lir_metadata.h"

#include <string.h>

#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/lir/core/vexa_lir_symbol.h"

namespace {

// Stores and reads string-keyed flag, string and integer entries through one shared insert and one
// shared lookup. Setters go through lirp_insert, which makes the dictionary when first needed and
// copies the key into the table's pool; getters go through lirp_find and fall back when nothing is
// found. The integer setter and getter consult the same defaults, so a write that is skipped still
// reads back as the value written. Byte strings are kept as hexadecimal text entries, encoded and
// decoded by a matching pair of functions.
struct lirp_default {
    const char *key;
    uint64_t value;
};

// Keys that read other than 0 when absent.
const lirp_default lirp_defaults[] = {
    {"gfx.location", 0xffff},
    {"gfx.binding", 0xffff},
    {"gfx.xfb_binding", 0xffff},
    {"current_variant_flags", ~uint64_t(0)},
    {"srt_index", ~uint64_t(0)},
    {"max_nodes_in_bb", 1024},
    {"structured_buffer_idx", 0xffffffffu},
};

const char lirp_hex_digits[] = "0123456789abcdef";

// The first-character test spares a strcmp for rows that cannot match. An empty key fails it on
// each row and gets 0.
uint64_t lirp_default_of(const char *key)
{
    for (const lirp_default &d : lirp_defaults)
        if (d.key[0] == key[0] && strcmp(d.key, key) == 0)
            return d.value;
    return 0;
}

// The dictionary calls take an int32_t length, so a longer key is clamped. Insert and lookup both
// measure with this function and so agree on a key's length.
int32_t lirp_key_length(const char *key)
{
    size_t length = strlen(key);
    return length <= INT32_MAX ? static_cast<int32_t>(length) : INT32_MAX;
}

// Every symbol and function has a table, and most are never written, or
// only with defaults: the dictionary is made on the first stored entry.
bool lirp_has_dict(const lir_metadata *table)
{
    return table->entries.slots != nullptr;
}

const lir_metadata_entry *lirp_find(const lir_metadata *table, const char *key)
{
    if (!lirp_has_dict(table))
        return nullptr;
    return static_cast<const lir_metadata_entry *>(cmpbep_dict_lookup(&table->entries, key, lirp_key_length(key)));
}

// A NUL-terminated pool copy of length bytes; NULL when the pool ran out.
char *lirp_copy(cmpbep_pool *pool, const char *text, size_t length)
{
    char *copy = static_cast<char *>(cmpbep_pool_alloc(pool, length + 1));
    if (copy != nullptr) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// Inserts a new entry under a new copy of the key; NULL when the pool ran
// out.
lir_metadata_entry *lirp_insert(lir_metadata *table, const char *key, uint32_t kind, uint64_t word)
{
    if (!lirp_has_dict(table) && !cmpbep_dict_init(&table->entries, table->pool))
        return nullptr;
    int32_t length = lirp_key_length(key);
    char *copy = lirp_copy(table->pool, key, static_cast<size_t>(length));
    // Both allocations are made before either is tested, and the dictionary gets the entry only
    // when both exist, so running out here leaves an earlier entry of the key in place.
    auto *entry = static_cast<lir_metadata_entry *>(cmpbep_pool_alloc(table->pool, sizeof(lir_metadata_entry)));
    if (copy == nullptr || entry == nullptr)
        return nullptr;
    entry->key = copy;
    entry->kind = kind;
    entry->value.word = word;
    return cmpbep_dict_insert(&table->entries, copy, length, entry) ? entry : nullptr;
}

// 87 is 'a' - 10, so 'c' (99) gives 12. Only 0-9 and lower-case a-f, the digits lirp_hex_digits
// holds, map to 0 to 15.
uint8_t lirp_hex_value(char digit)
{
    return static_cast<uint8_t>(digit >= '0' && digit <= '9' ? digit - '0' : digit - 87);
}

} // namespace

lir_metadata *lir_metadata_new(cmpbep_pool *pool)
{
    auto *table = static_cast<lir_metadata *>(cmpbep_pool_alloc(pool, sizeof(lir_metadata)));
    if (table == nullptr)
        return nullptr;
    // Only pool is set here. The table relies on pool memory arriving zeroed, because
    // lirp_has_dict takes null slots to mean that no dictionary exists yet.
    table->pool = pool;
    return table;
}

lir_metadata *lir_metadata_copy(cmpbep_pool *pool, const lir_metadata *table)
{
    lir_metadata *copy = lir_metadata_new(pool);
    if (copy == nullptr)
        return nullptr;
    if (!lirp_has_dict(table))
        return copy;
    cmpbep_dict_iter iter;
    cmpbep_dict_iter_init(&iter, &table->entries);
    void *value = nullptr;
    while (const char *key = cmpbep_dict_iter_next(&iter, &value, nullptr)) {
        const auto *entry = static_cast<const lir_metadata_entry *>(value);
        // Copying word carries a string's pointer too, since the two share storage. Going through
        // lirp_insert rather than the setters keeps each entry's kind, and also keeps entries that
        // hold their key's default.
        if (lirp_insert(copy, key, entry->kind, entry->value.word) == nullptr)
            return nullptr;
    }
    return copy;
}

bool lir_metadata_get_flag(const lir_metadata *table, const char *key)
{
    const lir_metadata_entry *entry = lirp_find(table, key);
    // Only the low byte counts: a stored integer 0x100 reads false, 0x101 reads true.
    return entry != nullptr && (entry->value.word & 0xff) != 0;
}

uint64_t lir_metadata_get_int(const lir_metadata *table, const char *key)
{
    const lir_metadata_entry *entry = lirp_find(table, key);
    // A stored 0 comes back as 0; the default applies only when there is no entry.
    return entry != nullptr ? entry->value.word : lirp_default_of(key);
}

const char *lir_metadata_get_string(const lir_metadata *table, const char *key)
{
    // The word of a flag or an integer is no pointer to hand out.
    const lir_metadata_entry *entry = lirp_find(table, key);
    return entry != nullptr && entry->kind == LIR_METADATA_STRING ? entry->value.text : nullptr;
}

bool lir_metadata_set_flag(lir_metadata *table, const char *key, bool value)
{
    // False may be skipped only while the key is absent. Over an earlier true it must be stored,
    // or the old entry would go on reading true.
    if (!value && lirp_find(table, key) == nullptr)
        return true;
    return lirp_insert(table, key, LIR_METADATA_FLAG, value ? 1 : 0) != nullptr;
}

bool lir_metadata_set_int(lir_metadata *table, const char *key, uint64_t value)
{
    // For "max_nodes_in_bb", writing 1024 to an absent key stores nothing, while 0 is stored
    // because it differs from the default. Once 5 is stored, writing 1024 stores a replacement.
    if (value == lirp_default_of(key) && lirp_find(table, key) == nullptr)
        return true;
    return lirp_insert(table, key, LIR_METADATA_INT, value) != nullptr;
}

bool lir_metadata_set_string(lir_metadata *table, const char *key, const char *value)
{
    // Word 0 leaves the text null until the copy below exists. A NULL value stops there, and the
    // entry then reads as no string.
    lir_metadata_entry *entry = lirp_insert(table, key, LIR_METADATA_STRING, 0);
    if (entry == nullptr)
        return false;
    if (value == nullptr)
        return true;
    entry->value.text = lirp_copy(table->pool, value, strlen(value));
    return entry->value.text != nullptr;
}

bool lir_metadata_set_bytes(lir_metadata *table, const char *key, const uint8_t *bytes, uint32_t count)
{
    // Room for '$', two digits per byte and the NUL: bytes 0a ff become "$0aff", 6 bytes. The text
    // is finished before the entry goes in, so running out of memory keeps the key's earlier
    // value.
    char *text = static_cast<char *>(cmpbep_pool_alloc(table->pool, 2 * static_cast<size_t>(count) + 2));
    if (text == nullptr)
        return false;
    text[0] = '$';
    for (uint32_t i = 0; i < count; i++) {
        text[1 + 2 * i] = lirp_hex_digits[bytes[i] >> 4];
        text[2 + 2 * i] = lirp_hex_digits[bytes[i] & 15];
    }
    text[1 + 2 * static_cast<size_t>(count)] = '\0';
    lir_metadata_entry *entry = lirp_insert(table, key, LIR_METADATA_STRING, 0);
    if (entry == nullptr)
        return false;
    entry->value.text = text;
    return true;
}

const lir_metadata_entry *lir_metadata_get_bytes(const lir_metadata *table, const char *key, uint8_t *buffer,
                                                 uint32_t count)
{
    const lir_metadata_entry *entry = lirp_find(table, key);
    if (entry == nullptr || entry->kind != LIR_METADATA_STRING || entry->value.text == nullptr)
        return nullptr;
    // Any string can be stored under the key (the text reader takes what it
    // is given), so the digits stop at its end rather than at count.
    const char *digits = entry->value.text;
    // The leading character is skipped whatever it is. An empty string has none, and stepping over
    // its NUL would leave the text.
    if (*digits != '\0')
        digits++;
    for (uint32_t i = 0; i < count; i++) {
        // A byte needs two digits. "$0af" with count 3 gives 0a, 0, 0: the lone f is dropped,
        // digits stays where it is, and the later rounds write 0 as well. Testing digits[0] first
        // keeps digits[1] within the text.
        if (digits[0] != '\0' && digits[1] != '\0') {
            buffer[i] = static_cast<uint8_t>(lirp_hex_value(digits[0]) << 4 | lirp_hex_value(digits[1]));
            digits += 2;
        } else {
            buffer[i] = 0;
        }
    }
    return entry;
}

const char *lir_stage_short_name(uint32_t kind)
{
    switch (kind) {
    case LIR_SHADER_VERTEX:
        return "vert";
    case LIR_SHADER_FRAGMENT:
        return "frag";
    case LIR_SHADER_BLEND:
        return "blend";
    case LIR_SHADER_TESS_CONTROL:
        return "tesc";
    case LIR_SHADER_TESS_EVALUATION:
        return "tese";
    case LIR_SHADER_GEOMETRY:
        return "geom";
    default:
        return "compute";
    }
}

bool lir_symbol_is_combined_image_sampler(const lir_symbol *symbol)
{
    // The flag getter dereferences its table, so a symbol without one is answered here, as false.
    return symbol->metadata != nullptr && lir_metadata_get_flag(symbol->metadata, "gfx.is_combined_image_sampler");
}
