// The discard node: a fragment's invocation ends where the condition holds
// (always, without one).

#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/gen/vexa_lir_gen.h"

// For a fragment target the module's metadata is flagged before any node is built, and null comes
// back when a step fails.
lir_node *lir_gen_discard(lir_context *context, lir_block *block, lir_node *condition)
{
    if (context->target->kind == LIR_SHADER_FRAGMENT &&
        !lir_metadata_set_flag(context->module->metadata, "frag_has_kill", true))
        return nullptr;
    // The ternary needs an operand, so an absent condition becomes a constant true.
    if (condition == nullptr)
        condition = lir_build_bool_const(context, block, 1, 1, LIR_SIZE_CLASS_16);
    // A constant that could not be built passes its null on to the return.
    lir_node *zero = condition != nullptr ? lir_build_int_const(context, block, 0, 1, LIR_SIZE_CLASS_32) : nullptr;
    return zero != nullptr ? lir_build_ternary(context, block, CMPBE_OP_EFFECT_29, 0, condition, zero, zero) : nullptr;
}
