// Stand-in for the stage built-in inputs until their lowering lands: a
// plain load of the module symbol that carries the built-in's number.

#include "compiler/lir/eval/vexa_lir_symbol.h"
#include "compiler/lir/gen/vexa_lir_gen_fragment.h"
#include "compiler/lir/vexa_lir_build.h"
#include "compiler/lir/vexa_lir_construct.h"

lir_node *lir_gen_stage_builtin_input(lir_context *context, lir_block *block, uint32_t builtin_id, lir_type type)
{
    for (uint32_t kind = 0; kind < LIR_SYMBOL_LIST_COUNT; kind++)
        for (lir_symbol_entry *e = context->module->symbols[kind]; e != nullptr; e = e->next) {
            if (e->symbol->semantics != builtin_id)
                continue;
            // The pointer width each address space's symbols are reached by.
            const uint32_t space = e->symbol->storage_kind;
            const uint32_t size_class = space >= 5 && space <= 7   ? LIR_SIZE_CLASS_64
                                        : space == 3 || space == 4 ? LIR_SIZE_CLASS_16
                                                                   : LIR_SIZE_CLASS_32;
            lir_node *address =
                lir_node_new_symbol_address(context, block, lir_type_make_pointer(size_class, space), e->symbol);
            return address != nullptr ? lir_build_load(context, block, CMPBE_OP_LOAD, type, 1, address) : nullptr;
        }
    return nullptr;
}
