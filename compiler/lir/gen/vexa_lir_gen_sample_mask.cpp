// The fragment's covered-sample mask.

#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_type.h"
#include "compiler/lir/gen/vexa_lir_gen_tile.h"

lir_node *lir_gen_sample_mask_in(lir_context *context, lir_block *block)
{
    const lir_type int32 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1);
    lir_node *info = lir_build_nullary(context, block, CMPBE_OP_SAMPLE_INFO, int32);
    // The unit reports more than the coverage above the low 16 bits.
    lir_node *low = lir_build_int_const(context, block, 0xffffu, 1, LIR_SIZE_CLASS_32);
    if (info == nullptr || low == nullptr)
        return nullptr;
    return lir_build_binary(context, block, CMPBE_OP_AND, int32, info, low);
}
