#ifndef VEXA_LIR_SYMBOL_H
#define VEXA_LIR_SYMBOL_H

// Module symbols: named storage at module scope. The module keeps one list
// per storage kind 0 to 9 in creation order; kind 10 is found in the list of
// kind 7, and a symbol created with kind 10 is in no list. Symbols live as
// long as the compile pool. NULL means the pool is exhausted, or for a
// lookup that nothing matched.

#include <stdint.h>

#include "compiler/lir/core/vexa_lir_type.h"

struct cmpbe_chunk_TYPE;
struct hwfeat_fixed_slice;
struct lir_context;
struct lir_metadata;
struct lir_node;

// Storage kinds: 0 stage inputs, 1 stage outputs, 4 samplers, 5 private
// module variables, 8 constant data, 9 uniforms; 2, 3, 6 and 7 come from
// declaration qualifiers.
#define LIR_STORAGE_KIND_COUNT 11u
#define LIR_STORAGE_KIND_LOOKS_IN_7 10u

// Bit 0 of flags.
#define LIR_SYMBOL_USED 1u
// Bit 2 of flags: a symbol pointer (CMPBE_OP_SYMBOL_POINTER) names the
// symbol when the IR reaches LLVM IR emission.
#define LIR_SYMBOL_POINTER_TAKEN 4u
// The address of a symbol not placed yet.
#define LIR_SYMBOL_UNPLACED (~uint64_t(0))

struct lir_symbol {
    // Chains symbols into temporary lists; first, as list records have it.
    lir_symbol *link;
    uint8_t flags;
    const char *name;
    uint64_t size;
    // Never 0.
    uint32_t alignment;
    uint32_t storage_kind;
    // The location once placed, else LIR_SYMBOL_UNPLACED.
    uint64_t address;
    // Built-in semantics, 0 for none.
    uint32_t semantics;
    lir_metadata *metadata;
    // NULL-terminated; for constant data, the constants of its contents.
    lir_node **members;
    // Parts of the symbol pinned to fixed locations, the newest first.
    hwfeat_fixed_slice *slices;
    // Set when the symbol carries data of its own.
    void *data;
    // At most one alternative set; handed on to the back end.
    cmpbe_chunk_TYPE *type_desc;
};

// A {next, symbol} entry of a module symbol list.
struct lir_symbol_entry {
    lir_symbol_entry *next;
    lir_symbol *symbol;
};

// The first symbol of exactly that name in the kind's list; NULL for kinds
// above 10. The context must have a module.
lir_symbol *lir_module_find_symbol(lir_context *context, const char *name, uint32_t kind);
// Always a new symbol, except that a second "gl_BoundingBox" of a kind is
// the first; alignment 0 is stored as 1. Without a module, or for kind 10,
// the symbol is in no list.
lir_symbol *lir_module_new_symbol(lir_context *context, const char *name, uint32_t kind, uint64_t size,
                                  uint32_t alignment);
lir_symbol *lir_module_new_symbol_with_members(lir_context *context, const char *name, uint32_t kind, uint32_t size,
                                               uint32_t alignment, uint32_t count, lir_node *const *members);
// The symbol of that name and kind, else a new used one of size 1 with the
// semantics and a scalar or vector type descriptor of value_type (signed
// integer elements when signed_elements is set).
lir_symbol *lir_module_get_typed_symbol(lir_context *context, const char *name, uint32_t kind, uint32_t semantics,
                                        lir_type value_type, uint32_t signed_elements);
// The semantics word, or any member of the interface block under the type's
// arrays having semantics.
bool lir_symbol_has_semantics(const lir_symbol *symbol);

#endif
