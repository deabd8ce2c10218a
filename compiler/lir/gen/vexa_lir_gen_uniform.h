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

#endif
