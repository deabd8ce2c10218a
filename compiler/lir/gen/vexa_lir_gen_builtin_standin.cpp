// Stand-in for the built-ins that lowerings of their own expand: the
// atomics, barriers, memory, tile and image built-ins. Each answers NULL,
// which fails the lowering cleanly.

#include "compiler/lir/gen/vexa_lir_gen.h"

lir_node *lir_gen_memory_builtin(lir_gen_state *, essl_node *, lir_node *const *)
{
    return nullptr;
}
