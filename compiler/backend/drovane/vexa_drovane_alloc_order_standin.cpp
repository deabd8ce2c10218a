// Stand-in for the allocation-order selector until DrovaneSubtarget lands:
// the feature numregsvsnumthreads is read from the function's
// "target-features" attribute rather than from the subtarget's feature bits.

#include "compiler/backend/drovane/vexa_drovane_register_info.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/IR/Function.h>

using namespace llvm;

unsigned drovane_alloc_order_select(const MachineFunction &MF)
{
    Attribute Features = MF.getFunction().getFnAttribute("target-features");
    if (!Features.isValid())
        return 0;
    SmallVector<StringRef, 16> List;
    Features.getValueAsString().split(List, ',', -1, false);
    bool On = false;
    // The last mention wins, as in a feature string.
    for (StringRef F : List) {
        if (F == "+numregsvsnumthreads")
            On = true;
        else if (F == "-numregsvsnumthreads")
            On = false;
    }
    return On ? 1 : 0;
}
