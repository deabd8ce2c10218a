#ifndef VEXA_ESSL_SYMBOL_H
#define VEXA_ESSL_SYMBOL_H

// Scopes and symbol records of the front end. Every name the parser resolves
// goes through a chain of nested scopes; every declaration (variable,
// parameter, function, struct or block type, built-in) is a symbol. Both live
// in the compile's pool.

#include <stdint.h>

#include "compiler/essl/types/vexa_essl_qualifiers.h"
#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/interface/vexa_ccomp.h"

struct essl_node;
struct essl_caller;

// Scope classes.
#define ESSL_SCOPE_CLASS_LOCAL 1u
#define ESSL_SCOPE_CLASS_PARAMETER 2u
#define ESSL_SCOPE_CLASS_GLOBAL 4u

// Symbol categories.
#define ESSL_SYMBOL_VARIABLE 1u
#define ESSL_SYMBOL_FUNCTION 2u
#define ESSL_SYMBOL_BUILTIN_OVERLOAD 3u
#define ESSL_SYMBOL_BUILTIN_TEXTURE_OVERLOAD 4u
#define ESSL_SYMBOL_BUILTIN_NAME 5u
#define ESSL_SYMBOL_BUILTIN_TEXTURE_NAME 6u
#define ESSL_SYMBOL_STRUCT 7u

// No address assigned yet.
#define ESSL_SYMBOL_NO_ADDRESS UINT64_MAX

struct essl_scope {
    essl_scope *parent;
    // name -> symbol; a later insertion of a name replaces its symbol.
    cmpbep_dict symbols;
    // name -> declaration ordinal in this scope, from 0, kept from the
    // name's first declaration.
    cmpbep_dict ordinals;
    cmpbep_pool *pool;
    // The distinct names in declaration order (essl_pscope_name records).
    cmpbep_ptr_array names;
};

struct essl_scope_iter {
    const essl_scope *scope;
    uint32_t next;
};

struct essl_symbol {
    // Overload or redeclaration chain.
    essl_symbol *next;
    uint32_t declared_count;
    // The address space of a variable; 0 for functions and types.
    uint32_t storage_kind;
    // Not copied: the caller keeps the characters alive with the pool.
    const char *name;
    int32_t name_length;
    // A function's return type.
    essl_type *type;
    essl_qualifiers qualifiers;
    // A function's body, or a constant's initializer.
    essl_node *definition;
    uint64_t second_word;
    // A source position or a table index.
    uint32_t source_value;
    uint32_t table_word;
    essl_var_decl *parameters;
    uint32_t op;
    uint32_t spare_word;
    uint64_t address;
    essl_symbol *storage_link_first;
    essl_symbol *storage_link_second;
    // A function's callers with their calls, filled by the call graph.
    essl_caller *callers;
    // The plain, sampler and image parts of a variable that mixed them.
    essl_symbol *parts[3];
    // The built-in variable number, 0 for user declarations.
    uint32_t builtin_id;
    // A built-in overload: calls with fewer arguments get 0.0 arguments up
    // to this count (0 for none).
    uint32_t padded_argument_count;
    uint8_t scope_class : 5;
    uint8_t used : 1;
    uint8_t category : 4;
    uint8_t entry : 1;
    uint8_t written : 1;
    uint8_t precise_source : 1;
    uint8_t storage_256 : 1;
    uint8_t redeclared : 1;
    uint8_t constant_initializer : 1;
    // A shared variable that an atomic memory function updates.
    uint8_t used_by_atomic : 1;
    // The back end must keep the variable even when nothing uses it.
    uint8_t keep : 1;
    // A defined function's two multiple-render-target words.
    uint32_t mrtt;
    uint32_t mrt_index;
};

// ---- scopes: 0 or NULL when memory ran out ----

int essl_scope_init(essl_scope *scope, cmpbep_pool *pool);
// A child of scope, from its pool.
essl_scope *essl_scope_push(essl_scope *scope);
int essl_scope_insert_symbol(essl_scope *scope, const char *name, int32_t name_length, essl_symbol *symbol);
// Walks outward from the innermost scope; an inner declaration shadows.
essl_symbol *essl_scope_lookup(const essl_scope *scope, const char *name, int32_t name_length);
// scope may be NULL.
essl_symbol *essl_scope_lookup_local(const essl_scope *scope, const char *name, int32_t name_length);
// -1 for a name the scope does not hold.
int64_t essl_scope_ordinal(const essl_scope *scope, const char *name, int32_t name_length);
// Takes the name's symbol out of this scope only; the name keeps its ordinal
// for a later declaration. 0 when the scope does not hold it.
int essl_scope_remove_symbol(essl_scope *scope, const char *name, int32_t name_length);
// The symbols of one scope, in declaration order of their names.
void essl_scope_iter_begin(essl_scope_iter *iter, const essl_scope *scope);
essl_symbol *essl_scope_iter_next(essl_scope_iter *iter);

// ---- symbols: NULL when the pool is exhausted ----

// qualifiers NULL: a reset set.
essl_symbol *essl_symbol_new(cmpbep_pool *pool, const char *name, int32_t name_length, essl_type *type,
                             const essl_qualifiers *qualifiers, uint32_t scope_class, uint32_t storage_kind,
                             uint32_t builtin_id, uint32_t source_value);
essl_symbol *essl_symbol_new_local(cmpbep_pool *pool, const char *name, int32_t name_length, essl_type *type,
                                   uint32_t scope_class, uint32_t storage_kind, uint32_t builtin_id,
                                   uint32_t source_value);
essl_symbol *essl_symbol_new_function(cmpbep_pool *pool, const char *name, int32_t name_length, essl_type *return_type,
                                      const essl_qualifiers *qualifiers, uint32_t source_value);
essl_symbol *essl_symbol_new_struct(cmpbep_pool *pool, const char *name, int32_t name_length, essl_type *type,
                                    uint32_t source_value);
// A lazy built-in name (category 5, or 6 for texture functions) standing
// for the rows of the built-in table from row_index on.
essl_symbol *essl_symbol_new_builtin_name(cmpbep_pool *pool, const char *name, int32_t name_length, uint32_t row_index);
essl_symbol *essl_symbol_new_texture_name(cmpbep_pool *pool, const char *name, int32_t name_length, uint32_t row_index);
// One built-in overload (category 3, or 4 for texture functions); the
// caller sets its parameters and operator number.
essl_symbol *essl_symbol_new_builtin_overload(cmpbep_pool *pool, const char *name, int32_t name_length,
                                              essl_type *return_type, uint32_t padded_argument_count, uint32_t flag);
essl_symbol *essl_symbol_new_texture_overload(cmpbep_pool *pool, const char *name, int32_t name_length,
                                              essl_type *return_type, uint32_t padded_argument_count, uint32_t flag);
// A symbol with a reset qualifier set and no location, of the category and
// scope class the caller gives.
essl_symbol *essl_symbol_new_variable(cmpbep_pool *pool, const char *name, int32_t name_length, essl_type *type,
                                      uint32_t category, uint32_t scope_class);

#endif
