// Incoming arguments: the ordinary functions' registers and stack slots,
// placed by CC_Drovane, and the entry points' uniform words, placed by
// CC_Drovane_EntryPoint; each becomes one value of the DAG.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_calling_conv.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_varargs.h"

#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/CodeGen/TargetFrameLowering.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/Function.h>

using namespace llvm;

namespace {

constexpr MCPhysReg Regs32[] = {Drovane::R0,  Drovane::R1,  Drovane::R2,  Drovane::R3, Drovane::R4,  Drovane::R5,
                                Drovane::R6,  Drovane::R7,  Drovane::R8,  Drovane::R9, Drovane::R10, Drovane::R11,
                                Drovane::R12, Drovane::R13, Drovane::R14, Drovane::R15};
// Each tuple register also marks the one before it, so that the next value
// of the size starts past the overlap.
constexpr MCPhysReg Regs64[] = {Drovane::D0, Drovane::D1, Drovane::D2, Drovane::D3,
                                Drovane::D4, Drovane::D5, Drovane::D6, Drovane::D7};
constexpr MCPhysReg Shadows64[] = {Drovane::D0, Drovane::D0, Drovane::D1, Drovane::D2,
                                   Drovane::D3, Drovane::D4, Drovane::D5, Drovane::D6};
constexpr MCPhysReg Regs96[] = {Drovane::P0, Drovane::P1, Drovane::P2, Drovane::P3, Drovane::P4};
constexpr MCPhysReg Shadows96[] = {Drovane::P0, Drovane::P0, Drovane::P1, Drovane::P2, Drovane::P3};
constexpr MCPhysReg Regs128[] = {Drovane::Q0, Drovane::Q1, Drovane::Q2, Drovane::Q3};
constexpr MCPhysReg Shadows128[] = {Drovane::Q0, Drovane::Q0, Drovane::Q1, Drovane::Q2};

struct ArgGroup {
    ArrayRef<MCPhysReg> Regs;
    ArrayRef<MCPhysReg> Shadows; // empty: no shadow
    unsigned SlotBytes;
    ArrayRef<MCPhysReg> StackMarks; // marked taken when the value goes to the stack
};

// The register group of a (promoted) value type; null for a type the
// convention does not place.
const ArgGroup *pGroup(MVT VT)
{
    static const ArgGroup G32{Regs32, {}, 4, Regs32};
    static const ArgGroup G64{Regs64, Shadows64, 8, Regs64};
    static const ArgGroup G96{Regs96, Shadows96, 16, Regs128};
    static const ArgGroup G128{Regs128, Shadows128, 16, Regs128};
    switch (drovane_cc_register_bits(VT)) {
    case 32:
        return &G32;
    case 64:
        return &G64;
    case 96:
        return &G96;
    case 128:
        return &G128;
    default:
        return nullptr;
    }
}

bool pAssign(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo, ISD::ArgFlagsTy ArgFlags,
             CCState &State, bool VarArgsOnStack)
{
    drovane_cc_promote(LocVT, LocInfo, ArgFlags);
    const ArgGroup *G = pGroup(LocVT);
    if (G == nullptr)
        return true;
    if (!(VarArgsOnStack && State.isVarArg())) {
        const MCRegister Reg = G->Shadows.empty() ? MCRegister(State.AllocateReg(G->Regs))
                                                  : MCRegister(State.AllocateReg(G->Regs, G->Shadows.data()));
        if (Reg) {
            State.addLoc(CCValAssign::getReg(ValNo, ValVT, Reg, LocVT, LocInfo));
            return false;
        }
    }
    for (MCPhysReg R : G->StackMarks)
        State.AllocateReg(R);
    // AllocateStack raises the argument and (unless forwarding must-tail
    // registers) the frame's maximum alignment.
    const unsigned Offset = State.AllocateStack(G->SlotBytes, Align(G->SlotBytes));
    State.addLoc(CCValAssign::getMem(ValNo, ValVT, Offset, LocVT, LocInfo));
    return false;
}

// A value without a place fails the compilation through the context's
// diagnostics, which name the function and the argument.
void pRefuse(SelectionDAG &DAG, const SDLoc &DL, const Twine &What)
{
    const Function &F = DAG.getMachineFunction().getFunction();
    DAG.getContext()->diagnose(DiagnosticInfoUnsupported(F, What, DL.getDebugLoc()));
}

} // namespace

bool llvm::CC_Drovane(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo, ISD::ArgFlagsTy ArgFlags,
                      CCState &State)
{
    return pAssign(ValNo, ValVT, LocVT, LocInfo, ArgFlags, State, true);
}

bool llvm::CC_Drovane_NoVarArg(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo,
                               ISD::ArgFlagsTy ArgFlags, CCState &State)
{
    return pAssign(ValNo, ValVT, LocVT, LocInfo, ArgFlags, State, false);
}

CCAssignFn *llvm::drovane_cc_assign_fn(CallingConv::ID CC)
{
    return drovane_cc_assign_selector(CC, 0) != 0 ? CC_Drovane : CC_Drovane_NoVarArg;
}

SDValue llvm::drovane_undo_promotion(SelectionDAG &DAG, const SDLoc &DL, const CCValAssign &Loc, SDValue V)
{
    const EVT VT = Loc.getValVT();
    switch (Loc.getLocInfo()) {
    case CCValAssign::SExt:
        V = DAG.getNode(ISD::AssertSext, DL, V.getValueType(), V, DAG.getValueType(VT));
        return DAG.getNode(ISD::TRUNCATE, DL, VT, V);
    case CCValAssign::AExt:
        // The caller any-extends: the high bits promise nothing.
        return DAG.getNode(ISD::TRUNCATE, DL, VT, V);
    case CCValAssign::ZExt:
        V = DAG.getNode(ISD::AssertZext, DL, V.getValueType(), V, DAG.getValueType(VT));
        return DAG.getNode(ISD::TRUNCATE, DL, VT, V);
    case CCValAssign::FPExt:
        return DAG.getNode(ISD::FP_ROUND, DL, VT, V, DAG.getTargetConstant(1, DL, MVT::i32));
    default:
        return V;
    }
}

namespace {

// The value of a uniform location (packed as CC_Drovane_EntryPoint
// packs it), as the location type; empty past the uniform registers.
SDValue pUniformArgument(const DrovaneTargetLowering &TL, SelectionDAG &DAG, const SDLoc &DL, const CCValAssign &Loc)
{
    const unsigned Packed = Loc.getLocReg();
    const unsigned Slot = Packed >> 6;
    const EVT LocVT = Loc.getLocVT();
    switch (Packed & 3) {
    case 2: {
        SDValue Word = (Packed & 4) != 0 ? TL.lowerUniformHigh(Slot, MVT::i32, DL, DAG)
                                         : TL.lowerUniformLow(Slot, MVT::i32, DL, DAG);
        return Word ? DrovaneTargetLowering::reinterpretAs(DAG, DL, LocVT, Word) : SDValue();
    }
    case 3:
        break;
    default: {
        SDValue Pair = TL.lowerUniformPair(Slot, MVT::i64, DL, DAG);
        return Pair ? DrovaneTargetLowering::reinterpretAs(DAG, DL, LocVT, Pair) : SDValue();
    }
    }
    if (!LocVT.isVector())
        return SDValue();
    const EVT E = LocVT.getVectorElementType();
    const unsigned N = LocVT.getVectorNumElements();
    const unsigned K = unsigned(64 / E.getSizeInBits());
    LLVMContext &Ctx = *DAG.getContext();
    SmallVector<SDValue, 16> Elements;
    auto Take = [&](SDValue Read, unsigned Count, unsigned Of) {
        if (Of == 1) {
            Elements.push_back(DAG.getBitcast(E, Read));
            return;
        }
        SDValue V = DAG.getBitcast(EVT::getVectorVT(Ctx, E, Of), Read);
        for (unsigned I = 0; I != Count; ++I)
            Elements.push_back(DAG.getNode(ISD::EXTRACT_VECTOR_ELT, DL, E, V, DAG.getConstant(I, DL, MVT::i32)));
    };
    for (unsigned S = 0; S != N / K; ++S) {
        SDValue Pair = TL.lowerUniformPair(Slot + S, MVT::i64, DL, DAG);
        if (!Pair)
            return SDValue();
        Take(Pair, K, K);
    }
    if (N % K != 0) {
        SDValue Word = TL.lowerUniformLow(Slot + N / K, MVT::i32, DL, DAG);
        if (!Word)
            return SDValue();
        Take(Word, N % K, K / 2);
    }
    return DAG.getBuildVector(LocVT, DL, Elements);
}

} // namespace

SDValue DrovaneTargetLowering::LowerFormalArguments(SDValue Chain, CallingConv::ID CallConv, bool IsVarArg,
                                                    const SmallVectorImpl<ISD::InputArg> &Ins, const SDLoc &DL,
                                                    SelectionDAG &DAG, SmallVectorImpl<SDValue> &InVals) const
{
    MachineFunction &MF = DAG.getMachineFunction();
    DrovaneMachineFunctionInfo &Info = drovane_function_info(MF);
    const bool GrowsDown =
        MF.getSubtarget().getFrameLowering()->getStackGrowthDirection() == TargetFrameLowering::StackGrowsDown;

    SmallVector<CCValAssign, 16> Locs;
    DrovaneCCState State(CallConv, IsVarArg, MF, Locs, *DAG.getContext());
    State.NextWord = 26;
    State.WordLimit = 256;
    const DrovaneFunctionKindInfo *Kind = drovane_function_kind_info(Info.getFunctionKind());
    CCAssignFn *Assign = Kind != nullptr && Kind->W2 == 1 ? CC_Drovane_EntryPoint : drovane_cc_assign_fn(CallConv);

    // Value by value: LLVM's AnalyzeFormalArguments ends the process on a
    // value the assignment refuses. A refused value fails the compilation
    // and reads as undefined, so that the DAG keeps one value per argument.
    for (unsigned I = 0, E = Ins.size(); I != E; ++I) {
        const MVT VT = Ins[I].VT;
        const size_t Before = Locs.size();
        if (Assign(I, VT, VT, CCValAssign::Full, Ins[I].Flags, State)) {
            pRefuse(DAG, DL,
                    Twine("argument ") + Twine(I) + " of type " + EVT(VT).getEVTString() +
                        (Assign == CC_Drovane_EntryPoint ? " does not fit in the uniform words"
                                                         : " has no argument location"));
            InVals.push_back(DAG.getUNDEF(VT));
            continue;
        }
        const CCValAssign &Loc = Locs[Before];
        SDValue V;
        if (Loc.isMemLoc()) {
            const unsigned Size = unsigned(Loc.getLocVT().getSizeInBits() / 8);
            const int64_t Offset = GrowsDown ? int64_t(Loc.getLocMemOffset()) : -int64_t(Loc.getLocMemOffset()) - Size;
            const int FI = MF.getFrameInfo().CreateFixedObject(Size, Offset, true);
            const MVT PtrVT = MVT::getIntegerVT(DAG.getDataLayout().getPointerSizeInBits());
            V = DAG.getLoad(Loc.getLocVT(), DL, Chain, DAG.getFrameIndex(FI, PtrVT),
                            MachinePointerInfo::getFixedStack(MF, FI));
        } else if (Loc.needsCustom()) {
            V = pUniformArgument(*this, DAG, DL, Loc);
            if (!V) {
                pRefuse(DAG, DL,
                        Twine("argument ") + Twine(I) + " of type " + EVT(VT).getEVTString() +
                            " cannot be read from its uniform words");
                InVals.push_back(DAG.getUNDEF(VT));
                continue;
            }
        } else {
            const Register VReg = MF.addLiveIn(Loc.getLocReg(), getRegClassFor(Loc.getLocVT()));
            V = DAG.getCopyFromReg(Chain, DL, VReg, Loc.getLocVT());
        }
        InVals.push_back(drovane_undo_promotion(DAG, DL, Loc, V));
    }

    if (IsVarArg) {
        Info.VarArgsFlag = 1;
        drovane_record_varargs_offset(Info.VarArgsOffset, State);
    }
    // Argument loads are not chained into the incoming chain.
    return Chain;
}
