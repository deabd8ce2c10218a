// Stand-ins for the passes of the pass lists that are not built yet: each
// succeeds and changes nothing, so the lists and the runner run whole.

#include "compiler/lir/vexa_lir.h"
#include "compiler/lir/vexa_lir_metadata.h"
#include "compiler/lir/vexa_lir_pass.h"

int lir_pass_mix_fast_path(lir_pass_state *)
{
    return 1;
}

int lir_pass_motion_blur_opt(lir_pass_state *)
{
    return 1;
}

int lir_pass_geometry_static_vertex_count(lir_pass_state *)
{
    return 1;
}
