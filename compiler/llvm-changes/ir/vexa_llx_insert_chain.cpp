#include "compiler/llvm-changes/ir/vexa_llx_insert_chain.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/ISDOpcodes.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/CodeGen/TargetLowering.h>
#include <llvm/Target/TargetMachine.h>

using namespace llvm;

namespace vexa {

namespace {

bool pConstantIndex(SDValue Index)
{
    unsigned Opc = Index.getOpcode();
    return Opc == ISD::Constant || Opc == ISD::TargetConstant;
}

} // namespace

SDValue vexa_fold_insert_chain(SDNode *N, SelectionDAG &DAG, bool LegalOperations)
{
    if (N->getOpcode() != ISD::INSERT_VECTOR_ELT || !pConstantIndex(N->getOperand(2)) ||
        !triple::isOwnArch(DAG.getTarget().getTargetTriple()))
        return SDValue();
    EVT NVT = N->getValueType(0);
    if (!NVT.isFixedLengthVector() ||
        (LegalOperations && !DAG.getTargetLoweringInfo().isOperationLegal(ISD::BUILD_VECTOR, NVT)))
        return SDValue();

    // The chain from N (outermost) to the insertion into UNDEF.
    SmallVector<SDNode *, 8> Chain{N};
    for (;;) {
        SDValue Vec = Chain.back()->getOperand(0);
        if (Vec.isUndef())
            break;
        if (Vec.getOpcode() != ISD::INSERT_VECTOR_ELT)
            return SDValue();
        Chain.push_back(Vec.getNode());
    }
    SDNode *Inner = Chain.back();
    EVT VT = Inner->getValueType(0);
    if (!VT.isFixedLengthVector())
        return SDValue();
    SmallVector<SDValue, 16> Lanes(VT.getVectorNumElements());
    for (auto It = Chain.rbegin(), E = Chain.rend(); It != E; ++It) {
        SDNode *Link = *It;
        SDValue Index = Link->getOperand(2);
        if (!pConstantIndex(Index) || (Link != N && !Link->hasOneUse()))
            return SDValue();
        // An index past the last lane writes no lane.
        uint64_t Lane = cast<ConstantSDNode>(Index)->getZExtValue();
        if (Lane < Lanes.size())
            Lanes[Lane] = Link->getOperand(1);
    }
    for (const SDValue &L : Lanes)
        if (L.getNode() == nullptr)
            return SDValue();
    return DAG.getBuildVector(VT, SDLoc(Inner), Lanes);
}

} // namespace vexa
