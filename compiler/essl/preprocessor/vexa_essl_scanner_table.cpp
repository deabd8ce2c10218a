// The token table with its keyword states per language version, the keyword
// dictionary made from it, and the token predicates of the parser.

#include <string.h>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/preprocessor/vexa_essl_scanner.h"

namespace {

// The range is inclusive at both ends. The index into state is the column that essl_pkeyword_state
// and essl_papply_column take: 0, 1 or 2 in the order given below.
struct essl_pkeyword_run {
    uint16_t first;
    uint16_t last;
    // ESSL 1.00, 3.00, and 3.10 and later.
    uint8_t state[3];
};

// Applied in order, so a later run overrides an earlier one; kinds no run
// names keep state 0.
const essl_pkeyword_run essl_pkeyword_runs[] = {
    {0, 53, {1, 1, 1}},    {3, 3, {0, 1, 1}},     {23, 23, {0, 1, 1}},   {40, 52, {2, 1, 1}},   {54, 54, {1, 2, 2}},
    {55, 95, {1, 1, 1}},   {90, 90, {1, 2, 2}},   {96, 143, {2, 2, 2}},  {103, 103, {2, 0, 0}}, {105, 106, {2, 1, 1}},
    {114, 114, {2, 1, 1}}, {134, 134, {2, 1, 1}}, {136, 136, {2, 1, 1}}, {144, 171, {0, 1, 1}}, {172, 207, {0, 2, 2}},
    {212, 232, {0, 2, 1}}, {214, 214, {2, 2, 1}}, {233, 234, {0, 0, 1}}, {235, 242, {0, 0, 2}},
};

// Row of the state table for a kind in one version column.
uint32_t essl_pkeyword_state(uint32_t kind, unsigned column)
{
    // The loop must run to the end, because the last matching run decides. For kind 103 in column
    // 1, the run 96 to 143 first gives 2 and the later run 103 to 103 turns that into 0.
    uint32_t state = 0;
    for (const essl_pkeyword_run &run : essl_pkeyword_runs)
        if (kind >= run.first && kind <= run.last)
            state = run.state[column];
    return state;
}

// The kind travels in the pointer value itself, so nothing is allocated and the dictionary's
// values must not be dereferenced. Kind 0 would look like a missing word to
// essl_scanner_word_kind.
void *essl_pkind_value(uint32_t kind)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(kind));
}

// Moves every kind to the states of one version column; a word that leaves
// the keywords leaves the dictionary.
bool essl_papply_column(essl_scanner *scanner, unsigned column)
{
    // Kinds whose state already fits are skipped, so the dictionary is touched for changes only.
    // The runs yield only the states 0 to 2, so a kind that is in state 3 beforehand loses it
    // here.
    for (uint32_t kind = 0; kind < ESSL_TOKEN_KIND_COUNT; kind++) {
        essl_token_table_entry &entry = scanner->table[kind];
        const uint32_t state = essl_pkeyword_state(kind, column);
        if (state == entry.state)
            continue;
        // Both states move before the dictionary does, so a failed insert leaves the table partly
        // converted; the caller then reports out of memory.
        entry.state = entry.default_state = state;
        if (state == ESSL_KEYWORD_NONE)
            cmpbep_dict_remove(&scanner->dictionary, entry.name, entry.name_length);
        else if (!cmpbep_dict_insert(&scanner->dictionary, entry.name, entry.name_length, essl_pkind_value(kind)))
            return false;
    }
    return true;
}

bool essl_pis_operand_end(uint32_t kind)
{
    return kind == ESSL_TOKEN_RIGHT_PAREN || kind == ESSL_TOKEN_RIGHT_BRACKET || kind == ESSL_TOKEN_DOT ||
           (kind >= ESSL_TOKEN_FLOAT_LITERAL && kind <= ESSL_TOKEN_UINT_LITERAL) || kind == ESSL_TOKEN_IDENTIFIER;
}

} // namespace

int essl_scanner_init(essl_scanner *scanner, cmpbep_pool *text_pool, cmpbep_pool *table_pool, essl_error_log *log,
                      const essl_extension_state *extensions, const char *text, const int32_t lengths[], uint32_t count)
{
    // The sum is 64 bits wide so that a total above INT32_MAX is noticed instead of wrapping.
    // Negative lengths count as 0, and a null array gives an empty source.
    int64_t total = 0;
    for (uint32_t i = 0; lengths != nullptr && i < count; i++)
        total += lengths[i] > 0 ? lengths[i] : 0;
    scanner->text = text;
    scanner->length = total <= INT32_MAX ? static_cast<int32_t>(total) : 0;
    scanner->offset = 0;
    scanner->line = 1;
    scanner->column = 1;
    scanner->extensions = extensions;
    scanner->text_pool = text_pool;
    scanner->table_pool = table_pool;
    scanner->log = log;
    scanner->comments_as_blanks = 1;
    // An oversized source skips the dictionary set-up, and the ok test in the loop then keeps
    // inserts away from it. The loop still runs to the end, so the table's names and states are
    // filled in even on failure.
    bool ok = total <= INT32_MAX && cmpbep_dict_init(&scanner->dictionary, table_pool);
    for (uint32_t kind = 0; kind < ESSL_TOKEN_KIND_COUNT; kind++) {
        essl_token_table_entry &entry = scanner->table[kind];
        entry.name = essl_token_kind_name(kind);
        entry.name_length = static_cast<int32_t>(strlen(entry.name));
        entry.kind = kind;
        entry.extension = 0;
        entry.state = entry.default_state = essl_pkeyword_state(kind, 0);
        // Punctuation never comes from the dictionary; only words go in.
        if (ok && kind >= ESSL_TOKEN_IDENTIFIER && entry.state != ESSL_KEYWORD_NONE)
            ok = cmpbep_dict_insert(&scanner->dictionary, entry.name, entry.name_length, essl_pkind_value(kind));
    }
    // This also covers a source that is too long, not just a failed allocation.
    if (!ok)
        _essl_error_set_out_of_memory(log);
    return ok;
}

int essl_scanner_enable_version_keywords(essl_scanner *scanner)
{
    const uint32_t version = scanner->extensions->version;
    bool ok = true;
    // From 3.10 on both columns are applied in turn, and each one compares with the states the
    // previous one left. Kind 212 goes from 0 to 2 and then to 1. Below 3.00 nothing changes and
    // the result is 1.
    if (version >= ESSL_VERSION_300)
        ok = essl_papply_column(scanner, 1);
    if (ok && version >= ESSL_VERSION_310)
        ok = essl_papply_column(scanner, 2);
    if (!ok)
        _essl_error_set_out_of_memory(scanner->log);
    return ok;
}

int essl_scanner_is_reserved(const essl_scanner *scanner, uint32_t kind)
{
    return kind < ESSL_TOKEN_KIND_COUNT && scanner->table[kind].state == ESSL_KEYWORD_RESERVED;
}

uint32_t essl_scanner_keyword_extension(const essl_scanner *scanner, uint32_t kind)
{
    return kind < ESSL_TOKEN_KIND_COUNT ? scanner->table[kind].extension : 0;
}

uint32_t essl_scanner_word_kind(const essl_scanner *scanner, const char *word, int32_t length)
{
    // A null result means the word is not in the dictionary. Reserved words are in it too and come
    // back with their own kind, so refusing them is a separate step through
    // essl_scanner_is_reserved.
    const uintptr_t kind = reinterpret_cast<uintptr_t>(cmpbep_dict_lookup(&scanner->dictionary, word, length));
    return kind != 0 ? static_cast<uint32_t>(kind) : ESSL_TOKEN_IDENTIFIER;
}

int essl_token_is_call_start(uint32_t kind, uint32_t next_kind)
{
    return kind == ESSL_TOKEN_IDENTIFIER && next_kind == ESSL_TOKEN_LEFT_PAREN;
}

int essl_token_is_index_start(uint32_t kind, uint32_t next_kind)
{
    return kind == ESSL_TOKEN_IDENTIFIER && next_kind == ESSL_TOKEN_LEFT_BRACKET;
}

int essl_token_is_literal(uint32_t kind)
{
    return (kind >= ESSL_TOKEN_FLOAT_LITERAL && kind <= ESSL_TOKEN_UINT_LITERAL) || kind == ESSL_TOKEN_TRUE ||
           kind == ESSL_TOKEN_FALSE;
}

int essl_token_is_unary_context(uint32_t kind, uint32_t previous_kind)
{
    const bool unary =
        kind == ESSL_TOKEN_NOT || kind == ESSL_TOKEN_MINUS || kind == ESSL_TOKEN_PLUS || kind == ESSL_TOKEN_TILDE;
    // In "a - b" the identifier before the minus makes it binary, while in "(-b" the parenthesis
    // leaves it unary. Increment and decrement are excluded as well, so the minus in "i++ - 1"
    // counts as binary.
    return unary && !essl_pis_operand_end(previous_kind) && previous_kind != ESSL_TOKEN_UNDEF_CONST &&
           previous_kind != ESSL_TOKEN_INCREMENT && previous_kind != ESSL_TOKEN_DECREMENT;
}

int essl_token_is_prefix_incdec(uint32_t kind, uint32_t previous_kind)
{
    return (kind == ESSL_TOKEN_INCREMENT || kind == ESSL_TOKEN_DECREMENT) && !essl_pis_operand_end(previous_kind);
}

// Within 0 to 18, class 2 takes three operands, 14 to 16 take one, 17 has no fixed count and the
// rest take two. A result of -1 therefore stands for either class 17 or a class out of range, and
// callers that care must tell them apart first.
int essl_operand_count_of_class(int32_t operator_class)
{
    if (operator_class < 0 || operator_class > 18)
        return -1;
    if (operator_class == 2)
        return 3;
    if (operator_class >= 14 && operator_class <= 16)
        return 1;
    return operator_class == 17 ? -1 : 2;
}
