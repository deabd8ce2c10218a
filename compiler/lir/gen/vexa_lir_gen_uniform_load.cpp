// Reads of built-in uniforms: a pointer to the symbol and its offset,
// through the pure read that needs no ordering among the side effects.

#include "compiler/lir/gen/vexa_lir_gen_uniform.h"
#include "compiler/lir/vexa_lir_construct.h"
#include "compiler/lir/vexa_lir_metadata.h"

lir_node *lir_gen_builtin_uniform_load(lir_context *context, lir_block *block, uint32_t identifier, lir_node *offset,
                                       lir_type type)
{
    lir_symbol *symbol = lir_get_builtin_uniform(context, identifier);
    if (symbol == nullptr)
        return nullptr;
    const lir_type int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
    lir_node *pointer = lir_node_new_symbol_pointer(
        context, block, lir_type_make_pointer(LIR_SIZE_CLASS_32, symbol->storage_kind), symbol);
    lir_node *start = lir_node_new_symbol_int_ref(context, block, int32, symbol);
    if (pointer == nullptr || start == nullptr)
        return nullptr;
    // Built-in uniforms are never bound through a resource table.
    if (symbol->metadata != nullptr && !lir_metadata_set_int(symbol->metadata, "srt_index", 0))
        return nullptr;
    if (offset != nullptr) {
        if (lir_type_get_element_size(offset->type) < LIR_SIZE_CLASS_32) {
            offset = lir_node_new_unary(context, block, CMPBE_OP_SEXT, int32, offset);
            if (offset == nullptr)
                return nullptr;
        }
        start = lir_node_new_binary(context, block, CMPBE_OP_ADD, int32, start, offset);
        if (start == nullptr)
            return nullptr;
    }
    return lir_node_new_binary(context, block, CMPBE_OP_MEM_194, type, pointer, start);
}
