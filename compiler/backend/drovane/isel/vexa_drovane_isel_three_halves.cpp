// Stores of three halves or 16-bit integers write their six bytes: no row
// stores six, and the 64-bit row would also write the two bytes after them,
// which may hold another value. Before selection each such store becomes a
// store of its first word and a 16-bit store of its third half four bytes
// on: the plain stores and the pilot's FAU-buffer store
// ("llvm.drovane.1555"). A load of them aligned to less than eight bytes,
// which the 64-bit row may not read past (the two bytes after them can lie
// past the end of the buffer), is a word load and a 16-bit load the same
// way, the two put together as the value's two words.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"

#include <llvm/CodeGen/SelectionDAG.h>

using namespace llvm;

namespace {

constexpr unsigned FauBufferStore = 1555;

bool pThreeHalves(EVT VT)
{
    return VT == MVT::v3i16 || VT == MVT::v3f16;
}

// The value's first word and its third half (the low half of its second
// word, in a value of type HalfVT).
std::pair<SDValue, SDValue> pWordAndHalf(SelectionDAG &DAG, const SDLoc &DL, SDValue V, MVT HalfVT)
{
    return {DAG.getTargetExtractSubreg(Drovane::subreg_0, DL, MVT::i32, V),
            DAG.getTargetExtractSubreg(Drovane::subreg_1, DL, HalfVT, V)};
}

// The six-byte stores the 64-bit pattern took: those aligned to eight
// bytes (the others are not selected as a whole).
void pSplitStore(SelectionDAG &DAG, StoreSDNode *St)
{
    const SDLoc DL(St);
    const auto [Word, Half] = pWordAndHalf(DAG, DL, St->getValue(), MVT::i32);
    const SDValue Ptr = St->getBasePtr(), Chain = St->getChain();
    const MachineMemOperand *MMO = St->getMemOperand();
    const MachineMemOperand::Flags Flags = MMO->getFlags();
    SDValue First = DAG.getStore(Chain, DL, Word, Ptr, MMO->getPointerInfo(), St->getAlign(), Flags, St->getAAInfo());
    SDValue Third = DAG.getTruncStore(Chain, DL, Half, DAG.getMemBasePlusOffset(Ptr, TypeSize::Fixed(4), DL),
                                      MMO->getPointerInfo().getWithOffset(4), MVT::i16,
                                      commonAlignment(St->getAlign(), 4), Flags, St->getAAInfo());
    DAG.ReplaceAllUsesOfValueWith(SDValue(St, 0), DAG.getNode(ISD::TokenFactor, DL, MVT::Other, First, Third));
}

// The six-byte loads the 64-bit pattern does not take: those aligned to
// less than eight bytes.
void pSplitLoad(SelectionDAG &DAG, LoadSDNode *Ld)
{
    const SDLoc DL(Ld);
    const SDValue Ptr = Ld->getBasePtr(), Chain = Ld->getChain();
    const MachineMemOperand *MMO = Ld->getMemOperand();
    const MachineMemOperand::Flags Flags = MMO->getFlags();
    SDValue First =
        DAG.getLoad(MVT::i32, DL, Chain, Ptr, MMO->getPointerInfo(), Ld->getAlign(), Flags, Ld->getAAInfo());
    SDValue Third = DAG.getExtLoad(
        ISD::EXTLOAD, DL, MVT::i32, Chain, DAG.getMemBasePlusOffset(Ptr, TypeSize::Fixed(4), DL),
        MMO->getPointerInfo().getWithOffset(4), MVT::i16, commonAlignment(Ld->getAlign(), 4), Flags, Ld->getAAInfo());
    SDValue Ops[] = {DAG.getTargetConstant(Drovane::GP64RegsRegClassID, DL, MVT::i32), First,
                     DAG.getTargetConstant(Drovane::subreg_0, DL, MVT::i32), Third,
                     DAG.getTargetConstant(Drovane::subreg_1, DL, MVT::i32)};
    SDValue Value(DAG.getMachineNode(TargetOpcode::REG_SEQUENCE, DL, Ld->getValueType(0), Ops), 0);
    SDValue Chains = DAG.getNode(ISD::TokenFactor, DL, MVT::Other, First.getValue(1), Third.getValue(1));
    const SDValue From[] = {SDValue(Ld, 0), SDValue(Ld, 1)}, To[] = {Value, Chains};
    DAG.ReplaceAllUsesOfValuesWith(From, To, 2);
}

// INTRINSIC_VOID: chain, id, byte offset, value, buffer address.
void pSplitFauBufferStore(SelectionDAG &DAG, SDNode *N)
{
    const SDLoc DL(N);
    const auto [Word, Half] = pWordAndHalf(DAG, DL, N->getOperand(3), MVT::i16);
    const SDValue Chain = N->getOperand(0), Id = N->getOperand(1), Offset = N->getOperand(2);
    const SDValue Buffer = N->getOperand(4);
    const SDValue After = DAG.getNode(ISD::ADD, DL, MVT::i32, Offset, DAG.getConstant(4, DL, MVT::i32));
    SDValue First = DAG.getNode(ISD::INTRINSIC_VOID, DL, MVT::Other, {Chain, Id, Offset, Word, Buffer});
    SDValue Third = DAG.getNode(ISD::INTRINSIC_VOID, DL, MVT::Other, {Chain, Id, After, Half, Buffer});
    DAG.ReplaceAllUsesOfValueWith(SDValue(N, 0), DAG.getNode(ISD::TokenFactor, DL, MVT::Other, First, Third));
}

bool pIsFauBufferStore(const SDNode &N)
{
    if (N.getOpcode() != ISD::INTRINSIC_VOID || N.getNumOperands() != 5)
        return false;
    auto *Id = dyn_cast<ConstantSDNode>(N.getOperand(1));
    return Id != nullptr && drovane_intrinsic_number(unsigned(Id->getZExtValue())) == FauBufferStore &&
           pThreeHalves(N.getOperand(3).getValueType());
}

} // namespace

void DrovaneDAGToDAGISel::splitThreeHalfStores()
{
    SmallVector<SDNode *, 4> Stores, FauStores, Loads;
    for (SDNode &N : CurDAG->allnodes()) {
        if (auto *St = dyn_cast<StoreSDNode>(&N)) {
            if (!St->isTruncatingStore() && St->isUnindexed() && pThreeHalves(St->getValue().getValueType()) &&
                St->getAlign() >= Align(8))
                Stores.push_back(St);
        } else if (auto *Ld = dyn_cast<LoadSDNode>(&N)) {
            if (Ld->getExtensionType() == ISD::NON_EXTLOAD && Ld->isUnindexed() && pThreeHalves(Ld->getValueType(0)) &&
                Ld->getAlign() < Align(8))
                Loads.push_back(Ld);
        } else if (pIsFauBufferStore(N)) {
            FauStores.push_back(&N);
        }
    }
    for (SDNode *N : Stores)
        pSplitStore(*CurDAG, cast<StoreSDNode>(N));
    for (SDNode *N : FauStores)
        pSplitFauBufferStore(*CurDAG, N);
    for (SDNode *N : Loads)
        pSplitLoad(*CurDAG, cast<LoadSDNode>(N));
    if (!Stores.empty() || !FauStores.empty() || !Loads.empty())
        CurDAG->RemoveDeadNodes();
}
