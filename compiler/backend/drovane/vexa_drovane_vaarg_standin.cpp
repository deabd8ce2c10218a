// Variable-argument reads are not replaced yet: LLVM lowers VAARG itself.

#include "compiler/backend/drovane/vexa_drovane_lowering_support.h"

using namespace llvm;

SDValue drovane_replace_vaarg_results(SDNode *, SelectionDAG &)
{
    return SDValue();
}
