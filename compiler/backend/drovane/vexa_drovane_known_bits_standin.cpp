// Nothing is known yet of the bits of Drovane target nodes.

#include "compiler/backend/drovane/vexa_drovane_lowering_support.h"

#include <llvm/Support/KnownBits.h>

using namespace llvm;

void drovane_known_bits_of_target_node(SDValue, KnownBits &Known, const APInt &, const SelectionDAG &, unsigned)
{
    Known.resetAll();
}

unsigned drovane_num_sign_bits_of_target_node(SDValue, const APInt &, const SelectionDAG &, unsigned)
{
    return 1;
}
