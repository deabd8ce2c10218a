// Stand-in for the helper-invocation guard until IR generation builds the
// guarded functions: no node is guarded. Tests that need to see which nodes
// reach the guard set the hook, which then answers in its place.

#include "compiler/lir/gen/vexa_lir_gen_guard.h"

lir_node *(*lir_gen_side_effect_guard_standin_hook)(lir_context *context, lir_node *node) = nullptr;

lir_node *lir_gen_side_effect_guard(lir_context *context, lir_node *node)
{
    if (lir_gen_side_effect_guard_standin_hook != nullptr)
        return lir_gen_side_effect_guard_standin_hook(context, node);
    return node;
}
