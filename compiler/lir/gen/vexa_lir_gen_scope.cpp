// The front end's scopes and symbol records. A scope keeps two
// dictionaries: name -> symbol, where a redeclaration replaces the symbol,
// and name -> ordinal, which keeps the name's first place in the scope so
// that declaration order survives redeclarations.

#include <string.h>

#include "compiler/essl/types/vexa_essl_symbol.h"

namespace {

// Allocates symbol records from a pool and files them in nested scopes. A scope is set up as a
// root or pushed as a child that takes its parent's pool; lookups walk the parent links outward,
// while insertion, removal and ordinals touch just the scope passed in. The constructors fill a
// record but leave the filing to a separate insert. Iteration walks the list of names and resolves
// each through the symbol dictionary at that moment, so it yields the current symbol in
// first-declaration order.
struct essl_pscope_name {
    const char *name;
    int32_t length;
};

bool essl_pscope_setup(essl_scope *scope, essl_scope *parent, cmpbep_pool *pool)
{
    // Cleared first, so that fields not assigned below are zero before the dictionaries and the
    // name list are set up.
    memset(scope, 0, sizeof(*scope));
    scope->parent = parent;
    scope->pool = pool;
    // Stops at the first failure; a scope whose setup answered false has containers that were
    // never initialised.
    return cmpbep_dict_init(&scope->symbols, pool) && cmpbep_dict_init(&scope->ordinals, pool) &&
           cmpbep_ptr_array_init(&scope->names, pool, 8);
}

// Every constructor sets the same fields; the caller then fills what its
// kind of symbol carries.
essl_symbol *essl_psymbol_new(cmpbep_pool *pool, const char *name, int32_t name_length, essl_type *type,
                              uint32_t category, const essl_qualifiers *qualifiers, uint32_t source_value)
{
    // The record keeps the name pointer as it is, without copying the characters, so the text must
    // live as long as the symbol.
    essl_symbol *symbol = static_cast<essl_symbol *>(cmpbep_pool_alloc(pool, sizeof(essl_symbol)));
    if (symbol == nullptr)
        return nullptr;
    symbol->name = name;
    symbol->name_length = name_length;
    // Only the low four bits are kept: 0x13 would be stored as 3.
    symbol->category = category & 0xfu;
    symbol->scope_class = 0;
    symbol->address = ESSL_SYMBOL_NO_ADDRESS;
    symbol->storage_kind = 0;
    symbol->source_value = source_value;
    // The defaults go in first, so a caller without qualifiers still gets a defined set.
    essl_qualifiers_init(&symbol->qualifiers);
    if (qualifiers != nullptr)
        symbol->qualifiers = *qualifiers;
    symbol->next = nullptr;
    symbol->definition = nullptr;
    symbol->second_word = 0;
    symbol->spare_word = 0;
    symbol->used = 0;
    symbol->written = 0;
    symbol->declared_count = 1;
    symbol->type = type;
    return symbol;
}

// Shared by the two overload constructors, which differ in category only. The type of an overload
// is its return type.
essl_symbol *essl_poverload(cmpbep_pool *pool, const char *name, int32_t name_length, essl_type *return_type,
                            uint32_t padded_argument_count, uint32_t flag, uint32_t category)
{
    essl_symbol *symbol = essl_psymbol_new(pool, name, name_length, return_type, category, nullptr, 0);
    if (symbol != nullptr) {
        symbol->padded_argument_count = padded_argument_count;
        symbol->table_word = flag;
    }
    return symbol;
}

} // namespace

// Makes a root scope: with no parent, an outward lookup ends here.
int essl_scope_init(essl_scope *scope, cmpbep_pool *pool)
{
    if (scope == nullptr)
        return 0;
    return essl_pscope_setup(scope, nullptr, pool);
}

// The parent is not changed and does not record the child; the link runs from child to parent
// only, so leaving a scope means going back to the parent pointer.
essl_scope *essl_scope_push(essl_scope *scope)
{
    if (scope == nullptr)
        return nullptr;
    essl_scope *child = static_cast<essl_scope *>(cmpbep_pool_alloc(scope->pool, sizeof(essl_scope)));
    if (child == nullptr || !essl_pscope_setup(child, scope, scope->pool))
        return nullptr;
    return child;
}

int essl_scope_insert_symbol(essl_scope *scope, const char *name, int32_t name_length, essl_symbol *symbol)
{
    if (scope == nullptr)
        return 0;
    // Only a name new to this scope gets a record and an ordinal. Inserting a, b, then a again
    // leaves the names a, b with ordinals 0 and 1, while a's symbol is the second one.
    if (!cmpbep_dict_contains(&scope->ordinals, name, name_length)) {
        essl_pscope_name *record =
            static_cast<essl_pscope_name *>(cmpbep_pool_alloc(scope->pool, sizeof(essl_pscope_name)));
        if (record == nullptr)
            return 0;
        // The characters are borrowed, not copied: iteration reads them again, so they must
        // outlive the scope.
        record->name = name;
        record->length = name_length;
        // Stored one up, so that ordinal 0 is not read as a missing name.
        const uintptr_t ordinal = scope->names.count + 1u;
        // The ordinal is taken from the count before the push, so it matches the record's index in
        // the list plus one.
        if (!cmpbep_dict_insert(&scope->ordinals, name, name_length, reinterpret_cast<void *>(ordinal)) ||
            !cmpbep_ptr_array_push(&scope->names, record))
            return 0;
    }
    // Reached for known names too; this is the step that replaces the symbol of a redeclaration.
    return cmpbep_dict_insert(&scope->symbols, name, name_length, symbol);
}

// The innermost declaration wins, as the walk stops at the first scope that has the name.
essl_symbol *essl_scope_lookup(const essl_scope *scope, const char *name, int32_t name_length)
{
    for (; scope != nullptr; scope = scope->parent) {
        essl_symbol *symbol = essl_scope_lookup_local(scope, name, name_length);
        if (symbol != nullptr)
            return symbol;
    }
    return nullptr;
}

// Null stands for a missing name, so a symbol inserted as null cannot be told from none.
essl_symbol *essl_scope_lookup_local(const essl_scope *scope, const char *name, int32_t name_length)
{
    if (scope == nullptr)
        return nullptr;
    return static_cast<essl_symbol *>(cmpbep_dict_lookup(&scope->symbols, name, name_length));
}

int64_t essl_scope_ordinal(const essl_scope *scope, const char *name, int32_t name_length)
{
    if (scope == nullptr)
        return -1;
    const uintptr_t stored = reinterpret_cast<uintptr_t>(cmpbep_dict_lookup(&scope->ordinals, name, name_length));
    // A missing name reads as null, thus 0 - 1 = -1; the first name is stored as 1 and gives 0.
    return static_cast<int64_t>(stored) - 1;
}

// The name record and its ordinal stay. Iteration skips the name while it has no symbol, and a
// later insert brings it back at its old place.
int essl_scope_remove_symbol(essl_scope *scope, const char *name, int32_t name_length)
{
    if (scope == nullptr)
        return 0;
    return cmpbep_dict_remove(&scope->symbols, name, name_length);
}

// Must run before the first call of essl_scope_iter_next. A null scope is allowed and yields
// nothing.
void essl_scope_iter_begin(essl_scope_iter *iter, const essl_scope *scope)
{
    iter->scope = scope;
    iter->next = 0;
}

essl_symbol *essl_scope_iter_next(essl_scope_iter *iter)
{
    if (iter->scope == nullptr)
        return nullptr;
    const cmpbep_ptr_array &names = iter->scope->names;
    // The count is read again on each turn, so names added during a walk are still visited. Names
    // whose symbol was removed are passed over.
    while (iter->next < names.count) {
        const essl_pscope_name *record = static_cast<const essl_pscope_name *>(names.items[iter->next++]);
        essl_symbol *symbol = essl_scope_lookup_local(iter->scope, record->name, record->length);
        if (symbol != nullptr)
            return symbol;
    }
    return nullptr;
}

essl_symbol *essl_symbol_new(cmpbep_pool *pool, const char *name, int32_t name_length, essl_type *type,
                             const essl_qualifiers *qualifiers, uint32_t scope_class, uint32_t storage_kind,
                             uint32_t builtin_id, uint32_t source_value)
{
    essl_symbol *symbol =
        essl_psymbol_new(pool, name, name_length, type, ESSL_SYMBOL_VARIABLE, qualifiers, source_value);
    if (symbol != nullptr) {
        // Five bits are kept: 0x21 would be stored as 1.
        symbol->scope_class = scope_class & 0x1fu;
        symbol->storage_kind = storage_kind;
        symbol->builtin_id = builtin_id;
    }
    return symbol;
}

// A null qualifier set leaves the symbol with the defaults of essl_qualifiers_init.
essl_symbol *essl_symbol_new_local(cmpbep_pool *pool, const char *name, int32_t name_length, essl_type *type,
                                   uint32_t scope_class, uint32_t storage_kind, uint32_t builtin_id,
                                   uint32_t source_value)
{
    return essl_symbol_new(pool, name, name_length, type, nullptr, scope_class, storage_kind, builtin_id, source_value);
}

essl_symbol *essl_symbol_new_function(cmpbep_pool *pool, const char *name, int32_t name_length, essl_type *return_type,
                                      const essl_qualifiers *qualifiers, uint32_t source_value)
{
    return essl_psymbol_new(pool, name, name_length, return_type, ESSL_SYMBOL_FUNCTION, qualifiers, source_value);
}

essl_symbol *essl_symbol_new_struct(cmpbep_pool *pool, const char *name, int32_t name_length, essl_type *type,
                                    uint32_t source_value)
{
    return essl_psymbol_new(pool, name, name_length, type, ESSL_SYMBOL_STRUCT, nullptr, source_value);
}

// Such a name has no type of its own; the row index travels in source_value, so read that field
// according to the category.
essl_symbol *essl_symbol_new_builtin_name(cmpbep_pool *pool, const char *name, int32_t name_length, uint32_t row_index)
{
    return essl_psymbol_new(pool, name, name_length, nullptr, ESSL_SYMBOL_BUILTIN_NAME, nullptr, row_index);
}

// Laid out like a built-in name, with the row index in source_value; only the category tells the
// two apart.
essl_symbol *essl_symbol_new_texture_name(cmpbep_pool *pool, const char *name, int32_t name_length, uint32_t row_index)
{
    return essl_psymbol_new(pool, name, name_length, nullptr, ESSL_SYMBOL_BUILTIN_TEXTURE_NAME, nullptr, row_index);
}

essl_symbol *essl_symbol_new_builtin_overload(cmpbep_pool *pool, const char *name, int32_t name_length,
                                              essl_type *return_type, uint32_t padded_argument_count, uint32_t flag)
{
    return essl_poverload(pool, name, name_length, return_type, padded_argument_count, flag,
                          ESSL_SYMBOL_BUILTIN_OVERLOAD);
}

essl_symbol *essl_symbol_new_texture_overload(cmpbep_pool *pool, const char *name, int32_t name_length,
                                              essl_type *return_type, uint32_t padded_argument_count, uint32_t flag)
{
    return essl_poverload(pool, name, name_length, return_type, padded_argument_count, flag,
                          ESSL_SYMBOL_BUILTIN_TEXTURE_OVERLOAD);
}

// Unlike essl_symbol_new, the category is the caller's choice, and neither qualifiers nor a source
// value are taken.
essl_symbol *essl_symbol_new_variable(cmpbep_pool *pool, const char *name, int32_t name_length, essl_type *type,
                                      uint32_t category, uint32_t scope_class)
{
    essl_symbol *symbol = essl_psymbol_new(pool, name, name_length, type, category, nullptr, 0);
    if (symbol != nullptr)
        symbol->scope_class = scope_class & 0x1fu;
    return symbol;
}
