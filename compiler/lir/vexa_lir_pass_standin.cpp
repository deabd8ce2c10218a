// Stand-ins for the passes of the pass lists that are not built yet: each
// succeeds and changes nothing, so the lists and the runner run whole.

#include "compiler/lir/vexa_lir.h"
#include "compiler/lir/vexa_lir_metadata.h"
#include "compiler/lir/vexa_lir_pass.h"

int lir_pass_inline_functions(lir_pass_state *)
{
    return 1;
}

int lir_pass_mem2reg(lir_pass_state *)
{
    return 1;
}

int lir_pass_optimize_basic_block_sequences(lir_pass_state *)
{
    return 1;
}

int lir_pass_optimize_basic_block_joins(lir_pass_state *)
{
    return 1;
}

int lir_pass_cse_nodes(lir_pass_state *)
{
    return 1;
}
