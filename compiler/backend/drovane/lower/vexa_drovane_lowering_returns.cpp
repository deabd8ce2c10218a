// The return-value registers and the copies of a call's results out of
// them.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/lower/vexa_drovane_calling_conv.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"

#include <llvm/CodeGen/SelectionDAG.h>

using namespace llvm;

namespace {

// The registers of each size, in the order they are tried.
constexpr MCPhysReg Regs32[] = {Drovane::R0};
constexpr MCPhysReg Regs64[] = {Drovane::D0};
constexpr MCPhysReg Regs96[] = {Drovane::P0, Drovane::P1, Drovane::P2};
constexpr MCPhysReg Regs128[] = {Drovane::Q0, Drovane::Q1};

// The candidate registers of a value of type VT; empty for a type no
// register returns.
ArrayRef<MCPhysReg> pReturnRegs(MVT VT)
{
    switch (drovane_cc_register_bits(VT)) {
    case 32:
        return Regs32;
    case 64:
        return Regs64;
    case 96:
        return Regs96;
    case 128:
        return Regs128;
    default:
        return {};
    }
}

} // namespace

bool llvm::RetCC_Drovane(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo, ISD::ArgFlagsTy ArgFlags,
                         CCState &State)
{
    drovane_cc_promote(LocVT, LocInfo, ArgFlags);
    ArrayRef<MCPhysReg> Regs = pReturnRegs(LocVT);
    // A register overlapping one taken already counts as taken.
    MCRegister Reg = Regs.empty() ? MCRegister() : MCRegister(State.AllocateReg(Regs));
    if (!Reg)
        return true;
    State.addLoc(CCValAssign::getReg(ValNo, ValVT, Reg, LocVT, LocInfo));
    return false;
}

SDValue DrovaneTargetLowering::LowerCallResult(SDValue Chain, SDValue Glue, CallingConv::ID CallConv, bool IsVarArg,
                                               const SmallVectorImpl<ISD::InputArg> &Ins, const SDLoc &DL,
                                               SelectionDAG &DAG, SmallVectorImpl<SDValue> &InVals) const
{
    SmallVector<CCValAssign, 16> Locs;
    CCState State(CallConv, IsVarArg, DAG.getMachineFunction(), Locs, *DAG.getContext());
    State.AnalyzeCallResult(Ins, RetCC_Drovane);
    for (const CCValAssign &Loc : Locs) {
        // The returning side copies a value as it is, promoted or not, so it
        // is read back in its own type.
        SDValue Copy = DAG.getCopyFromReg(Chain, DL, Loc.getLocReg(), Loc.getValVT(), Glue);
        Chain = Copy.getValue(1);
        Glue = Copy.getValue(2);
        InVals.push_back(Copy);
    }
    return Chain;
}
