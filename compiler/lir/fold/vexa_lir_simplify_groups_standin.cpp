// Stand-in for the rule groups of node simplification that are not built
// yet (integer and bitwise, floating point): no rule of theirs applies, so
// the node stands for itself and the driver goes on with its fallbacks.

#include "compiler/lir/fold/vexa_lir_simplify_rules.h"

lir_node *lir_simplify_integer(lir_context *, lir_node *node)
{
    return node;
}

lir_node *lir_simplify_float(lir_context *, lir_node *node)
{
    return node;
}
