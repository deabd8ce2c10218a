// Hand selection of what fragment shaders end in and no pattern can write:
// the depth and stencil emits and the discard.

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

// The discard (chain, the condition as a word): no row takes one source and
// no definition, so it takes the first of the message rows that both load
// and store without a tie (1137), the condition in its first source and 0
// in its second; the row's definition is left unread. Its store flag keeps
// it where the chain put it.
void DrovaneDAGToDAGISel::selectDiscard(SDNode *N)
{
    SDLoc DL(N);
    SDValue Zero = CurDAG->getTargetConstant(0, DL, MVT::i64);
    SDValue Ops[] = {N->getOperand(1), Zero, CurDAG->getTargetConstant(0, DL, MVT::i32), Zero, Zero, N->getOperand(0)};
    MachineSDNode *New = CurDAG->getMachineNode(Drovane::DRV1137, DL, MVT::i32, MVT::Other, Ops);
    CurDAG->setNodeMemRefs(New, {cast<MemSDNode>(N)->getMemOperand()});
    ReplaceUses(SDValue(N, 0), SDValue(New, 1));
    CurDAG->RemoveDeadNode(N);
}
