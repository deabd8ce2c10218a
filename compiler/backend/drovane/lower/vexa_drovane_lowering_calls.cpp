// Calls between Drovane functions and returns: operands in the registers
// and stack slots CC_Drovane gives them, the call node bracketed by the
// call sequence, results copied out of RetCC_Drovane's registers; returns
// by the function kind.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_calling_conv.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_intrinsics.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"

#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/CodeGen/TargetFrameLowering.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/Function.h>

using namespace llvm;

namespace {

// The special register a call reads: its code marks R63 in the caller.
constexpr uint32_t CallSpecialReg = 264;

SDValue pExtend(SelectionDAG &DAG, const SDLoc &DL, const CCValAssign &Loc, SDValue V)
{
    const EVT VT = Loc.getLocVT();
    switch (Loc.getLocInfo()) {
    case CCValAssign::SExt:
        return DAG.getNode(ISD::SIGN_EXTEND, DL, VT, V);
    case CCValAssign::ZExt:
        return DAG.getNode(ISD::ZERO_EXTEND, DL, VT, V);
    case CCValAssign::AExt:
        return DAG.getNode(ISD::ANY_EXTEND, DL, VT, V);
    case CCValAssign::FPExt:
        return DAG.getNode(ISD::FP_EXTEND, DL, VT, V);
    default:
        return V;
    }
}

// The callee as the call node takes it: a global or an external symbol as
// its target form, then, in modules whose record asks for it, narrowed to
// the 32 bits of a code address.
SDValue pCallee(SelectionDAG &DAG, const SDLoc &DL, const DrovaneMachineFunctionInfo &Info, SDValue Callee, MVT PtrVT)
{
    if (const auto *G = dyn_cast<GlobalAddressSDNode>(Callee))
        Callee = DAG.getTargetGlobalAddress(G->getGlobal(), DL, PtrVT, 0, 0);
    else if (const auto *S = dyn_cast<ExternalSymbolSDNode>(Callee))
        Callee = DAG.getTargetExternalSymbol(S->getSymbol(), PtrVT);
    if (Info.getModuleRecord() == nullptr || !drovane_shader_variant_not_3_or_5(Info.getModuleRecord()))
        return Callee;
    const EVT VT = Callee.getValueType();
    if (VT.getSizeInBits() > 32)
        return DAG.getNode(DrovaneISD::EXTRACT_SUBREG, DL, MVT::i32, Callee,
                           DAG.getTargetConstant(Drovane::subreg_0, DL, MVT::i32));
    return VT == MVT::i32 ? Callee : DAG.getNode(DrovaneISD::REINTERPRET, DL, MVT::i32, Callee);
}

} // namespace

SDValue DrovaneTargetLowering::LowerCall(CallLoweringInfo &CLI, SmallVectorImpl<SDValue> &InVals) const
{
    SelectionDAG &DAG = CLI.DAG;
    const SDLoc &DL = CLI.DL;
    MachineFunction &MF = DAG.getMachineFunction();
    const DrovaneMachineFunctionInfo &Info = drovane_function_info(MF);
    drovane_mark_special_reg_use(MF, CallSpecialReg);
    CLI.IsTailCall = false;

    const MVT PtrVT = MVT::getIntegerVT(DAG.getDataLayout().getPointerSizeInBits());
    const bool GrowsDown =
        MF.getSubtarget().getFrameLowering()->getStackGrowthDirection() == TargetFrameLowering::StackGrowsDown;

    // Value by value: LLVM's AnalyzeCallOperands ends the process on an
    // operand the assignment refuses; here it fails the compilation.
    SmallVector<CCValAssign, 16> Locs;
    CCState State(CLI.CallConv, CLI.IsVarArg, MF, Locs, *DAG.getContext());
    CCAssignFn *Assign = drovane_cc_assign_fn(CLI.CallConv);
    for (unsigned I = 0, E = CLI.Outs.size(); I != E; ++I) {
        const MVT VT = CLI.Outs[I].VT;
        if (Assign(I, VT, VT, CCValAssign::Full, CLI.Outs[I].Flags, State))
            DAG.getContext()->diagnose(DiagnosticInfoUnsupported(
                MF.getFunction(),
                Twine("call operand ") + Twine(I) + " of type " + EVT(VT).getEVTString() + " has no argument location",
                DL.getDebugLoc()));
    }
    const unsigned NumBytes = State.getNextStackOffset();

    SDValue Chain = DAG.getCALLSEQ_START(CLI.Chain, NumBytes, 0, DL);
    const SDValue SeqStart = Chain;
    const unsigned SP = DrovaneRegisterInfo::getStackPointerReg();
    const MVT SPVT = Drovane::GPRegsRegClass.contains(SP) ? MVT::i32 : MVT::i64;
    const SDValue StackPtr = DAG.getCopyFromReg(Chain, DL, SP, SPVT);

    SmallVector<SDValue, 8> MemChains;
    SmallVector<std::pair<unsigned, SDValue>, 8> RegOperands;
    for (const CCValAssign &Loc : Locs) {
        const ISD::ArgFlagsTy Flags = CLI.Outs[Loc.getValNo()].Flags;
        SDValue Arg = pExtend(DAG, DL, Loc, CLI.OutVals[Loc.getValNo()]);
        if (Flags.isByVal()) {
            const unsigned Size = Flags.getByValSize();
            const Align A = Flags.getNonZeroByValAlign();
            const int FI = MF.getFrameInfo().CreateStackObject(Size, A, false);
            const SDValue FIN = DAG.getFrameIndex(FI, PtrVT);
            MemChains.push_back(DAG.getMemcpy(SeqStart, DL, FIN, Arg, DAG.getConstant(Size, DL, MVT::i64), A, false,
                                              true, false, MachinePointerInfo::getFixedStack(MF, FI),
                                              MachinePointerInfo()));
            Arg = FIN;
        }
        if (Loc.isMemLoc()) {
            const int64_t Bytes = int64_t((Loc.getLocVT().getSizeInBits() + 7) / 8);
            const int64_t Offset = GrowsDown ? int64_t(Loc.getLocMemOffset()) : -int64_t(Loc.getLocMemOffset()) - Bytes;
            SDValue Address = DAG.getNode(ISD::ADD, DL, SPVT, StackPtr, DAG.getConstant(Offset, DL, SPVT));
            if (GrowsDown && SPVT != PtrVT)
                Address = DAG.getNode(ISD::SIGN_EXTEND, DL, PtrVT, Address);
            MemChains.push_back(DAG.getStore(SeqStart, DL, Arg, Address, MachinePointerInfo::getStack(MF, Offset)));
        } else if (Loc.isRegLoc()) {
            RegOperands.push_back({Loc.getLocReg(), Arg});
        }
    }
    if (!MemChains.empty())
        Chain = DAG.getNode(ISD::TokenFactor, DL, MVT::Other, MemChains);

    SDValue Glue;
    for (const auto &R : RegOperands) {
        Chain = DAG.getCopyToReg(Chain, DL, R.first, R.second, Glue);
        Glue = Chain.getValue(1);
    }

    SmallVector<SDValue, 8> Ops{Chain, pCallee(DAG, DL, Info, CLI.Callee, PtrVT)};
    for (const auto &R : RegOperands)
        Ops.push_back(DAG.getRegister(R.first, R.second.getValueType()));
    if (Glue.getNode() != nullptr)
        Ops.push_back(Glue);
    SDValue Call = DAG.getNode(DrovaneISD::CALL, DL, DAG.getVTList(MVT::Other, MVT::Glue), Ops);

    Chain = DAG.getCALLSEQ_END(Call, DAG.getIntPtrConstant(NumBytes, DL, true), DAG.getIntPtrConstant(0, DL, true),
                               Call.getValue(1), DL);
    if (CLI.DoesNotReturn) {
        // Nothing comes back; the DAG builder still takes one value per
        // result.
        for (const ISD::InputArg &In : CLI.Ins)
            InVals.push_back(DAG.getUNDEF(In.VT));
        return Chain;
    }
    return LowerCallResult(Chain, Chain.getValue(1), CLI.CallConv, CLI.IsVarArg, CLI.Ins, DL, DAG, InVals);
}

SDValue DrovaneTargetLowering::LowerReturn(SDValue Chain, CallingConv::ID CallConv, bool IsVarArg,
                                           const SmallVectorImpl<ISD::OutputArg> &Outs,
                                           const SmallVectorImpl<SDValue> &OutVals, const SDLoc &DL,
                                           SelectionDAG &DAG) const
{
    MachineFunction &MF = DAG.getMachineFunction();
    const DrovaneFunctionKindInfo *Kind = drovane_function_kind_info(drovane_function_info(MF).getFunctionKind());
    const bool InRegisters = Kind != nullptr && Kind->W3 != 0;
    const unsigned Opcode = Kind != nullptr && Kind->W4 != 0 ? DrovaneISD::RETURN : DrovaneISD::RETURN_PLAIN;

    SmallVector<CCValAssign, 16> Locs;
    CCState State(CallConv, IsVarArg, MF, Locs, *DAG.getContext());
    // CanLowerReturn has let through only what the convention places.
    State.AnalyzeReturn(Outs, RetCC_Drovane);
    if (!InRegisters)
        return DAG.getNode(Opcode, DL, MVT::Other, Chain);

    SDValue Glue;
    SmallVector<SDValue, 8> Ops{Chain};
    for (unsigned I = 0, E = Locs.size(); I != E; ++I) {
        // The value goes as it is: the caller reads it back in its own type.
        Chain = DAG.getCopyToReg(Chain, DL, Locs[I].getLocReg(), OutVals[I], Glue);
        Glue = Chain.getValue(1);
        Ops.push_back(DAG.getRegister(Locs[I].getLocReg(), Locs[I].getLocVT()));
    }
    Ops[0] = Chain;
    if (Glue.getNode() != nullptr)
        Ops.push_back(Glue);
    return DAG.getNode(Opcode, DL, MVT::Other, Ops);
}
