// Hand selection of what fragment shaders end in and no pattern can write:
// the depth and stencil emits.

#include "compiler/backend/drovane/vexa_drovane_isa.h"
#include "compiler/backend/drovane/vexa_drovane_isd.h"
#include "compiler/backend/drovane/vexa_drovane_isel.h"

using namespace llvm;

// "llvm.drovane.1663" (690: depth, stencil, coverage), 1662 (691: depth,
// coverage) and 1623 (692: stencil, coverage), each giving the coverage
// word of the colour writes. They take the pseudos the custom inserter
// expands into message 691: 323, 324 and 309. Those read their values as
// the pseudo's operands 1, 2 and 3 in turn, over the source and modifier
// slots alike, which a pattern cannot fill (a modifier slot is typed as an
// immediate); the unused slots and the trailing operand are 0.
void DrovaneDAGToDAGISel::selectDepthStencilEmit(SDNode *N)
{
    SDLoc DL(N);
    const unsigned Kind = DrovaneISD::kindOf(N->getOpcode());
    const unsigned Opcode = Kind == 690 ? Drovane::DRV0323 : Kind == 691 ? Drovane::DRV0324 : Drovane::DRV0309;
    SDValue Zero = CurDAG->getTargetConstant(0, DL, MVT::i64);
    SmallVector<SDValue, 6> Ops(N->op_begin() + 1, N->op_end());
    Ops.resize(5, Zero);
    Ops.push_back(N->getOperand(0));
    MachineSDNode *New = CurDAG->getMachineNode(Opcode, DL, N->getVTList(), Ops);
    CurDAG->setNodeMemRefs(New, {cast<MemSDNode>(N)->getMemOperand()});
    ReplaceNode(N, New);
}
