// Stand-in for the algebraic rules of node simplification, which are not
// built yet: no rule applies, so every node stands for itself.

#include "compiler/lir/fold/vexa_lir_fold.h"

lir_node *lir_simplify_node(lir_context *, lir_node *node)
{
    return node;
}
