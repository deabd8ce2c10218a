// Stand-in for the rule groups of node simplification that are not built
// yet (conversions, comparisons and select, bit casts and phis, memory
// accesses): no rule of theirs applies, so the node stands for itself and
// the driver goes on with its fallbacks.

#include "compiler/lir/fold/vexa_lir_simplify_rules.h"

lir_node *lir_simplify_conversion(lir_context *, lir_node *node)
{
    return node;
}

lir_node *lir_simplify_conversion_followup(lir_context *, lir_node *node)
{
    return node;
}

lir_node *lir_simplify_compare(lir_context *, lir_node *node)
{
    return node;
}

lir_node *lir_simplify_bitcast_phi(lir_context *, lir_node *node)
{
    return node;
}

lir_node *lir_simplify_memory(lir_context *, lir_node *node)
{
    return node;
}
