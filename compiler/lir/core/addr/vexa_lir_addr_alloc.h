#ifndef VEXA_LIR_ADDR_ALLOC_H
#define VEXA_LIR_ADDR_ALLOC_H

// The binding of a SPIR-V resource symbol through the descriptor-set remap
// tables (the run functions of the two address passes are declared with
// the pass lists).

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

struct essl_error_log;
struct lir_binding_remap_set;

#define LIR_BINDING_REMAP_SETS 4u

// Without tables the binding is "gfx.binding" of set 0. With them, a set
// above 3 reports the error and fails; a binding past its set's table warns
// and gives 0. used_sets (when given) gains bit set.
bool lir_symbol_resolve_binding(lir_symbol *symbol, const lir_binding_remap_set *tables, bool prefer_alternative,
                                essl_error_log *log, uint32_t *used_sets, uint32_t *binding);

#endif
