// Stand-in of the pass machinery's single-block test until the pass runner
// exists.

#include "compiler/lir/vexa_lir_pass.h"

bool lir_pass_function_is_single_block(const lir_pass_record *record)
{
    const lir_cfg *cfg = record->function->cfg;
    return cfg == nullptr || cfg->po_count <= 1;
}
