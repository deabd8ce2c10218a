// The rewrites before the first Select of a block.

#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"
#include "compiler/backend/drovane/isel/vexa_drovane_subreg_forward.h"
#include "compiler/backend/drovane/lower/vexa_drovane_v3_lowering.h"

#include <llvm/Support/Timer.h>

using namespace llvm;

void DrovaneDAGToDAGISel::runPreprocessing()
{
    NamedRegionTimer T("DrovaneDAGToDAGISel", "Drovane Pre-Processing ISel DAG", "sdag",
                       "Instruction Selection and Scheduling", TimePassesIsEnabled);
    // The lowering walk deletes nothing while it walks: the walker base
    // reads a node's operands after visiting it from the root.
    DrovaneV3LoweringWalker(*CurDAG, 1).run();
    splitThreeHalfStores();
    // Word records need a node's operands visited first.
    DrovaneSubregForwardWalker(*CurDAG, 0, *TLI).run();
}
