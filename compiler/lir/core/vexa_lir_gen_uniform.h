#ifndef VEXA_LIR_GEN_UNIFORM_H
#define VEXA_LIR_GEN_UNIFORM_H

// Built-in uniforms: driver-supplied values no shader declares, one
// storage-kind-9 symbol per identifier 1 to 29 and compile, made on first
// request and cached in the module.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// NULL for an identifier outside 1 to 29, or when memory runs out; nothing
// is cached then.
lir_symbol *lir_get_builtin_uniform(lir_context *context, uint32_t identifier);

// A read (CMPBE_OP_MEM_194, unordered) of the built-in uniform's value of
// type at the byte offset (an integer node, or NULL for the start). NULL
// for an unknown identifier or when the pool is exhausted.
lir_node *lir_gen_builtin_uniform_load(lir_context *context, lir_block *block, uint32_t identifier, lir_node *offset,
                                       lir_type type);

#endif
