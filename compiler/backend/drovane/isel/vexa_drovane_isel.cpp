#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isel/vexa_drovane_modifier_fold.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_intrinsics.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/CodeGen/Analysis.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/Instructions.h>

using namespace llvm;

#define DEBUG_TYPE "drovane-isel"

namespace {

// Kinds left to the post-selection walkers.
bool pLeftToPostprocess(unsigned Kind)
{
    return (drovane_postprocess_word(Kind) & 3u) != 0;
}

// The register class of a value of the given width.
unsigned pWidthClass(uint64_t Bits)
{
    switch (Bits) {
    case 8:
    case 16:
    case 24:
    case 32:
        return Drovane::GPRegsRegClassID;
    case 48:
    case 64:
        return Drovane::GP64RegsRegClassID;
    case 96:
        return Drovane::GP96RegsRegClassID;
    case 256:
        return Drovane::GP256RegsRegClassID;
    default:
        return Drovane::GP128RegsRegClassID;
    }
}

uint8_t pLowHalfValue(uint64_t L)
{
    switch (L) {
    case 0:
        return 62;
    case 1:
        return 63;
    case 3:
        return 75;
    default:
        return 143;
    }
}

} // namespace

void DrovaneModifierList::append(uint8_t Value)
{
    assert(Count < 7 && "a packed list holds at most seven values");
    ++Count;
    Bits |= uint64_t(Value) << (8 * Count);
    Bits = (Bits & ~uint64_t(0xff)) | (Count << 4);
}

SmallVector<uint8_t, 8> llvm::drovane_modifier_list_values(uint64_t Packed)
{
    SmallVector<uint8_t, 8> Values;
    unsigned Count = (Packed >> 4) & 0xf;
    for (unsigned I = 1; I <= Count && I < 8; ++I)
        Values.push_back(static_cast<uint8_t>(Packed >> (8 * I)));
    return Values;
}

std::optional<DrovaneModifierList> llvm::drovane_intrinsic_modifiers(unsigned Number, EVT VT, uint64_t C)
{
    if (Number < 1520 || Number > 1529 || Number == 1522)
        return std::nullopt;
    DrovaneModifierList List;
    if (VT.isVector()) {
        unsigned Elements = VT.getVectorNumElements();
        List.append(Elements == 2 ? 167 : Elements == 3 ? 174 : 176);
    }
    EVT Element = VT.getScalarType();
    if (Number == 1521 || Number == 1524 || Number == 1526)
        List.append(20);
    else if (Element.isFloatingPoint())
        List.append(Element.getSizeInBits() == 16 ? 77 : 78);
    else
        List.append(Number == 1529 ? 164 : 142);
    uint64_t Value = C;
    uint64_t H = (Value >> 16) & 0xffff, L = Value & 0xffff;
    switch (Number) {
    case 1525:
    case 1526:
    case 1529:
        if (Value == 1)
            List.append(10);
        else if (Value == 2)
            List.append(119);
        break;
    case 1527:
    case 1528:
        List.append(H == 0 ? 82 : H == 1 ? 81 : 126);
        List.append(67);
        List.append(pLowHalfValue(L));
        break;
    default:
        List.append(H == 1 ? 67 : 155);
        List.append(pLowHalfValue(L));
        break;
    }
    return List;
}

DrovaneModifierList llvm::drovane_address_space_modifiers(uint64_t M, const vexa::VexaModuleMetadata *Record)
{
    DrovaneModifierList List;
    List.append(M == 0 ? 161 : M == 3 ? 182 : 125);
    // A blend stage gives variant 1, so it never keeps the null pointer.
    std::optional<uint32_t> Variant;
    if (Record != nullptr)
        Variant = vexa::drovane_module_shader_variant(Record);
    if (Record == nullptr || !Variant || *Variant == 3 || *Variant == 5)
        List.append(130);
    return List;
}

DrovaneDAGToDAGISel::DrovaneDAGToDAGISel(DrovaneTargetMachine &TM)
    : SelectionDAGISel(TM, CodeGenOpt::Default), Subtarget(TM.getSubtargetImpl()), InstrInfo(TM.getInstrInfo())
{
}

StringRef DrovaneDAGToDAGISel::getPassName() const
{
    return "Drovane DAG-to-DAG Pattern Instruction Selection";
}

namespace {

// Whether a value of type Ty has a part of a type no simple value type
// holds (an i24, a <2 x i24>): the legaliser can take such a part only
// through nodes it knows, and a target intrinsic node is none of them.
bool pHasExtendedPart(const TargetLowering &TLI, const DataLayout &DL, Type *Ty)
{
    if (Ty->isVoidTy() || Ty->isMetadataTy() || Ty->isLabelTy() || Ty->isTokenTy())
        return false;
    SmallVector<EVT, 4> Parts;
    ComputeValueVTs(TLI, DL, Ty, Parts);
    for (EVT VT : Parts)
        if (VT.isExtended())
            return true;
    return false;
}

// Why the selection cannot take a texture operation call, or empty: its
// message has one source for the further operands (those after the
// coordinate, the second value, the descriptor and the two indices), which
// packs at most four; a gradient lookup with a reference, a layer and an
// offset has five.
std::string pUnselectableTexture(const CallInst &Call, const DataLayout &DL)
{
    const unsigned First = 5;
    const auto *Descriptor = Call.arg_size() > 2 ? dyn_cast<ConstantInt>(Call.getArgOperand(2)) : nullptr;
    if (Descriptor == nullptr || Call.arg_size() <= First)
        return std::string();
    const unsigned Further = Call.arg_size() - First;
    auto OneWord = [&DL](const Value *V) { return DL.getTypeSizeInBits(V->getType()) == 32; };
    const unsigned Kept =
        drovane_texture_kept_further(Descriptor->getZExtValue(), Further, OneWord(Call.getArgOperand(0)),
                                     OneWord(Call.getArgOperand(Call.arg_size() - 1)));
    if (Kept <= DrovaneTexturePackedFurther)
        return std::string();
    return "the texture operation has " + std::to_string(Kept) + " further operands; its message takes at most " +
           std::to_string(DrovaneTexturePackedFurther);
}

// Why the DAG builder and the legaliser cannot take the call, or empty:
// a Drovane intrinsic of a value with such a part, whose node no
// legalisation or custom hook reaches, or a function of the reserved
// "llvm." names that neither LLVM nor the Drovane table knows, called with
// a metadata operand, which LLVM's call lowering has no type for.
std::string pUnselectableCall(const CallInst &Call, const TargetLowering &TLI, const DataLayout &DL)
{
    const Function *Callee = Call.getCalledFunction();
    if (Callee == nullptr || !Callee->isDeclaration() || !Callee->getName().startswith("llvm.") ||
        Callee->getIntrinsicID() != Intrinsic::not_intrinsic)
        return std::string();
    const StringRef Name = Callee->getName();
    const vexa::intrinsic::ID Id = vexa::intrinsic::lookupIntrinsicID(Name);
    if (Id == vexa::intrinsic::drovane_tex || Id == vexa::intrinsic::drovane_tex_conv) {
        const std::string Reason = pUnselectableTexture(Call, DL);
        if (!Reason.empty())
            return Reason;
    }
    if (Id != vexa::intrinsic::not_intrinsic) {
        bool Extended = pHasExtendedPart(TLI, DL, Call.getType());
        for (const Use &Operand : Call.args())
            Extended = Extended || pHasExtendedPart(TLI, DL, Operand->getType());
        if (Extended)
            return "the call of '" + Name.str() + "' has a value of a type the target cannot take";
        return std::string();
    }
    for (const Use &Operand : Call.args())
        if (Operand->getType()->isMetadataTy())
            return "the call of '" + Name.str() + "', which is no intrinsic, has a metadata operand";
    return std::string();
}

// Each call the selection could not take fails the compile with the
// reason and goes, its value replaced by poison, so that the selection
// of the rest of the function goes on.
void pRefuseUnselectableCalls(Function &F, const TargetLowering &TLI)
{
    SmallVector<CallInst *, 4> Refused;
    for (BasicBlock &Block : F)
        for (Instruction &I : Block) {
            auto *Call = dyn_cast<CallInst>(&I);
            if (Call == nullptr)
                continue;
            const std::string Reason = pUnselectableCall(*Call, TLI, F.getParent()->getDataLayout());
            if (Reason.empty())
                continue;
            F.getContext().diagnose(DiagnosticInfoUnsupported(F, Reason, Call->getDebugLoc()));
            Refused.push_back(Call);
        }
    for (CallInst *Call : Refused) {
        if (!Call->getType()->isVoidTy())
            Call->replaceAllUsesWith(PoisonValue::get(Call->getType()));
        Call->eraseFromParent();
    }
}

} // namespace

bool DrovaneDAGToDAGISel::runOnMachineFunction(MachineFunction &MF)
{
    // The selection reads the IR function; what it cannot take leaves it
    // before it is built into a DAG.
    pRefuseUnselectableCalls(const_cast<Function &>(MF.getFunction()), *MF.getSubtarget().getTargetLowering());
    bool Changed = SelectionDAGISel::runOnMachineFunction(MF);
    // The return row lists no register operands; the registers the emitter
    // appended after its fixed ones are the return values it reads, and stay
    // live as implicit uses.
    for (MachineBasicBlock &MBB : MF)
        for (MachineInstr &MI : MBB.terminators()) {
            if (!MI.isReturn() || MI.isVariadic())
                continue;
            for (unsigned I = MI.getDesc().getNumOperands(), E = MI.getNumOperands(); I != E; ++I) {
                MachineOperand &MO = MI.getOperand(I);
                if (MO.isReg() && !MO.isImplicit() && !MO.isDef())
                    MO.setImplicit();
            }
        }
    return Changed;
}

void DrovaneDAGToDAGISel::ZeroHolder::NodeDeleted(SDNode *N, SDNode *)
{
    if (N == Zero)
        Zero = nullptr;
}

void DrovaneDAGToDAGISel::PreprocessISelDAG()
{
    // The DAG's update listeners form a stack: the holder goes on before
    // the selection's own listener and comes off after it is gone.
    Holder.reset();
    Holder.emplace(*CurDAG);
    runPreprocessing();
}

void DrovaneDAGToDAGISel::PostprocessISelDAG()
{
    runPostprocessing();
    Holder.reset();
}

SDValue DrovaneDAGToDAGISel::sharedZero()
{
    if (!Holder)
        Holder.emplace(*CurDAG);
    if (Holder->Zero == nullptr)
        Holder->Zero = CurDAG->getTargetConstant(0, SDLoc(), MVT::i64).getNode();
    return SDValue(Holder->Zero, 0);
}

void DrovaneDAGToDAGISel::Select(SDNode *N)
{
    if (N->isMachineOpcode()) {
        N->setNodeId(-1);
        return;
    }
    SDLoc DL(N);
    EVT VT = N->getValueType(0);
    unsigned Kind = DrovaneISD::kindOf(N->getOpcode());
    if (pLeftToPostprocess(Kind))
        return;
    switch (N->getOpcode()) {
    case DrovaneISD::INSERT_SUBREG32: {
        SDValue Ops[] = {N->getOperand(0), N->getOperand(1), N->getOperand(2), sharedZero()};
        ReplaceNode(N, CurDAG->getMachineNode(TargetOpcode::INSERT_SUBREG, DL, VT, Ops));
        return;
    }
    case ISD::INTRINSIC_WO_CHAIN:
        if (selectDrovaneIntrinsic(N) || selectKernelMathIntrinsic(N))
            return;
        break;
    case ISD::BUILD_VECTOR:
        if (selectPackedBytes(N))
            return;
        break;
    case ISD::BlockAddress: {
        // A code address (space 8) is a word move of the block, which the
        // indirect branch of a divergent switch reads.
        SDValue Block;
        if (VT != MVT::i32 || !SelectDrovaneImmediate(SDValue(N, 0), Block))
            break;
        SDValue Zero = CurDAG->getTargetConstant(0, DL, MVT::i32);
        ReplaceNode(N, CurDAG->getMachineNode(Drovane::DRV0979, DL, VT, {Block, Zero, Zero}));
        return;
    }
    case ISD::CTLZ:
    case ISD::CTLZ_ZERO_UNDEF:
    case ISD::CTTZ:
    case ISD::CTTZ_ZERO_UNDEF:
        if (selectBitCounts(N))
            return;
        break;
    case ISD::BITREVERSE:
        if (selectWordBitReverse(N))
            return;
        break;
    case ISD::MUL:
    case ISD::SHL:
    case ISD::SRL:
    case ISD::SRA:
    case ISD::SMIN:
    case ISD::SMAX:
    case ISD::UMIN:
    case ISD::UMAX:
    case ISD::UADDSAT:
    case ISD::USUBSAT:
    case ISD::SADDSAT:
    case ISD::SSUBSAT:
        if (selectByteLanes(N))
            return;
        break;
    case DrovaneISD::EXTRACT_SUBREG:
        ReplaceNode(N,
                    CurDAG->getMachineNode(TargetOpcode::EXTRACT_SUBREG, DL, VT, N->getOperand(0), N->getOperand(1)));
        return;
    case DrovaneISD::REINTERPRET:
        selectReinterpret(N);
        return;
    case DrovaneISD::UNIFORM_READ:
        selectUniformRead(N);
        return;
    case DrovaneISD::node(319):
    case DrovaneISD::node(320):
        selectAddressSpaceOp(N);
        return;
    case DrovaneISD::node(690):
    case DrovaneISD::node(691):
    case DrovaneISD::node(692):
        selectDepthStencilEmit(N);
        return;
    case DrovaneISD::STORE_1414:
        selectDiscard(N);
        return;
    case DrovaneISD::CALL_FORWARDED:
        selectForwardedCall(N);
        return;
    case DrovaneISD::UNIFORM_MEMORY:
        if (drovane_function_info(*MF).getFunctionKind() == 2 && selectColourOutput(N))
            return;
        break;
    case DrovaneISD::node(323):
    case DrovaneISD::node(324):
    case DrovaneISD::node(325):
    case DrovaneISD::node(326):
    case DrovaneISD::node(327):
    case DrovaneISD::node(331):
    case DrovaneISD::node(332):
    case DrovaneISD::node(333):
        if (selectTextureOp(N))
            return;
        break;
    case ISD::BR:
        selectChained(N, Drovane::DRV0548, {N->getOperand(1)});
        return;
    case ISD::BRCOND: {
        // An i64 compare's truth value is 0 or 1: its low word decides.
        SDValue Cond = N->getOperand(1);
        if (selectFloatCompareBranch(N))
            return;
        if (Cond.getValueType() == MVT::i64)
            Cond = CurDAG->getTargetExtractSubreg(Drovane::subreg_0, DL, MVT::i32, Cond);
        selectChained(N, Drovane::DRV0376, {Cond, N->getOperand(2)});
        return;
    }
    case ISD::CALLSEQ_START: {
        SDValue Ops[] = {N->getOperand(1), N->getOperand(2), N->getOperand(0)};
        ReplaceNode(N, CurDAG->getMachineNode(Drovane::DRV0166, DL, N->getVTList(), Ops));
        return;
    }
    case ISD::CALLSEQ_END: {
        SmallVector<SDValue, 4> Ops{N->getOperand(1), N->getOperand(2), N->getOperand(0)};
        if (N->getNumOperands() > 3)
            Ops.push_back(N->getOperand(3));
        ReplaceNode(N, CurDAG->getMachineNode(Drovane::DRV0164, DL, N->getVTList(), Ops));
        return;
    }
    case DrovaneISD::RETURN:
    case DrovaneISD::RETURN_PLAIN: {
        // Either return node, whatever the function kind: the trailing
        // operand, the return registers (implicit uses once emitted, see
        // runOnMachineFunction), the chain and the glue of the copies into
        // them.
        SmallVector<SDValue, 8> Ops{CurDAG->getTargetConstant(0, DL, MVT::i64)};
        SDValue Glue;
        for (unsigned I = 1, E = N->getNumOperands(); I != E; ++I) {
            SDValue Op = N->getOperand(I);
            if (Op.getValueType() == MVT::Glue)
                Glue = Op;
            else
                Ops.push_back(Op);
        }
        Ops.push_back(N->getOperand(0));
        if (Glue.getNode() != nullptr)
            Ops.push_back(Glue);
        ReplaceNode(N, CurDAG->getMachineNode(Drovane::DRV1132, DL, MVT::Other, Ops));
        return;
    }
    default:
        break;
    }
    SelectCode(N);
}

namespace {

// A boolean (0 or 1) moved between word widths: the extensions,
// truncations and masks of its promotion leave the truth bit as it is.
SDValue pStripBoolMask(SDValue V)
{
    for (;;) {
        switch (V.getOpcode()) {
        case ISD::AND: {
            const auto *C = dyn_cast<ConstantSDNode>(V.getOperand(1));
            if (C == nullptr || !C->getAPIntValue()[0])
                return V;
            break;
        }
        case ISD::TRUNCATE:
        case ISD::ANY_EXTEND:
        case ISD::ZERO_EXTEND:
            break;
        default:
            return V;
        }
        V = V.getOperand(0);
    }
}

} // namespace

// A branch on a float compare of halves (390) or words (391) compares and
// branches in one row, the condition in its trailing list. A compare whose
// value the branch inverts (the branch taken when the compare fails, with
// the block it holds in the following unconditional branch) is turned
// back: the row branches where that branch went and the unconditional
// branch takes the other block. The ordered conditions cannot be reversed
// on the row, so the layout successor stays the compare's target and the
// floating-point branch fix-up finds its shape.
bool DrovaneDAGToDAGISel::selectFloatCompareBranch(SDNode *N)
{
    SDValue Cond = pStripBoolMask(N->getOperand(1));
    SDValue Dest = N->getOperand(2);
    SDNode *Next = nullptr;
    if (Cond.getOpcode() == ISD::XOR && isOneConstant(Cond.getOperand(1))) {
        // The chain's one user: the branch already selected (548), or still
        // generic when the block's end was left to the matcher.
        if (!N->hasOneUse())
            return false;
        Next = *N->use_begin();
        const bool Selected = Next->isMachineOpcode() && Next->getMachineOpcode() == Drovane::DRV0548;
        if (!Selected && Next->getOpcode() != ISD::BR)
            return false;
        Cond = pStripBoolMask(Cond.getOperand(0));
    }
    if (Cond.getOpcode() != ISD::SETCC)
        return false;
    const EVT Compared = Cond.getOperand(0).getValueType();
    if (Compared != MVT::f16 && Compared != MVT::f32)
        return false;
    const uint8_t Value = drovane_condition_modifier(cast<CondCodeSDNode>(Cond.getOperand(2))->get());
    if (Value == 0)
        return false;
    if (Next != nullptr) {
        // The unconditional branch's block operand comes first.
        const unsigned Block = Next->isMachineOpcode() ? 0 : 1;
        SmallVector<SDValue, 4> Ops(Next->op_begin(), Next->op_end());
        std::swap(Ops[Block], Dest);
        CurDAG->UpdateNodeOperands(Next, Ops);
    }
    SDLoc DL(N);
    SDValue Zero = CurDAG->getTargetConstant(0, DL, MVT::i64);
    SDValue Ops[] = {
        Cond.getOperand(0), Zero, Cond.getOperand(1), Zero, Dest, Zero, drovane_list_constant(*CurDAG, {Value}),
        N->getOperand(0)};
    const unsigned Opcode = Compared == MVT::f16 ? Drovane::DRV0390 : Drovane::DRV0391;
    ReplaceNode(N, CurDAG->getMachineNode(Opcode, DL, MVT::Other, Ops));
    return true;
}

// A branch row: each source and its modifier 0, the trailing operand 0,
// then the chain.
void DrovaneDAGToDAGISel::selectChained(SDNode *N, unsigned Opcode, ArrayRef<SDValue> Sources)
{
    SDLoc DL(N);
    SDValue Zero = CurDAG->getTargetConstant(0, DL, MVT::i64);
    SmallVector<SDValue, 8> Ops;
    for (SDValue Source : Sources) {
        Ops.push_back(Source);
        Ops.push_back(Zero);
    }
    Ops.push_back(Zero);
    Ops.push_back(N->getOperand(0));
    ReplaceNode(N, CurDAG->getMachineNode(Opcode, DL, MVT::Other, Ops));
}

void DrovaneDAGToDAGISel::selectReinterpret(SDNode *N)
{
    SDLoc DL(N);
    EVT VT = N->getValueType(0);
    SDValue X = N->getOperand(0);
    EVT XT = X.getValueType();
    SDNode *New;
    if (VT == MVT::Untyped || XT == MVT::Untyped || pWidthClass(VT.getSizeInBits()) == pWidthClass(XT.getSizeInBits()))
        New = CurDAG->getMachineNode(
            TargetOpcode::COPY_TO_REGCLASS, DL, VT, X,
            CurDAG->getTargetConstant(pWidthClass(VT == MVT::Untyped ? XT.getSizeInBits() : VT.getSizeInBits()), DL,
                                      MVT::i32));
    else
        New = CurDAG->getMachineNode(
            TargetOpcode::EXTRACT_SUBREG, DL, VT, X,
            CurDAG->getTargetConstant(drovane_low_subreg_index(VT.getSizeInBits()), DL, MVT::i64));
    ReplaceNode(N, New);
}

// A uniform word into a register: its location (or symbol) stands in the
// source slot of a one-source move row. Not the constant moves 979/980, so
// that a location never reads as a constant of the same value.
void DrovaneDAGToDAGISel::selectUniformRead(SDNode *N)
{
    SDLoc DL(N);
    EVT VT = N->getValueType(0);
    unsigned Opcode = VT.getSizeInBits() > 32 ? Drovane::DRV1061 : Drovane::DRV0760;
    SDValue Zero = CurDAG->getTargetConstant(0, DL, MVT::i64);
    // The high word of a slot is read through the symbol's word selector:
    // without it the read is the slot's low word, and two reads of one
    // slot's two words would be taken for one value.
    SDValue Source = N->getOperand(0);
    const auto *Symbol = dyn_cast<ExternalSymbolSDNode>(Source);
    const auto *Part = N->getNumOperands() > 1 ? dyn_cast<ConstantSDNode>(N->getOperand(1)) : nullptr;
    if (Symbol != nullptr && Part != nullptr && Part->getZExtValue() == 2 && Symbol->getTargetFlags() == 0)
        Source = CurDAG->getTargetExternalSymbol(Symbol->getSymbol(), Source.getValueType(), 2);
    SDValue Ops[] = {Source, Zero, Zero};
    ReplaceNode(N, CurDAG->getMachineNode(Opcode, DL, VT, Ops));
}

namespace {

// The address of a variable of the workgroup-local space (3), seen from that
// space: a constant offset into the local block, which never reaches 4 GiB.
bool drovane_is_local_offset(SDValue X, uint64_t Space)
{
    const auto *G = dyn_cast<GlobalAddressSDNode>(X);
    return Space == 3 && G != nullptr && G->getAddressSpace() == 3 && G->getOffset() >= 0 &&
           uint64_t(G->getOffset()) <= 0xFFFFFFFFu;
}

} // namespace

void DrovaneDAGToDAGISel::selectAddressSpaceOp(SDNode *N)
{
    SDLoc DL(N);
    EVT VT = N->getValueType(0);
    SDValue X = N->getOperand(0);
    uint64_t M = cast<ConstantSDNode>(N->getOperand(1))->getZExtValue();
    if (M == 1 || M == 2 || M == 4) {
        ReplaceUses(SDValue(N, 0), X);
        CurDAG->RemoveDeadNode(N);
        return;
    }
    DrovaneModifierList List =
        drovane_address_space_modifiers(M, MF->getInfo<DrovaneMachineFunctionInfo>()->getModuleRecord());
    bool Is64 = VT == MVT::i64;
    bool Is319 = N->getOpcode() == DrovaneISD::node(319);
    unsigned Opcode =
        Is319 ? (Is64 ? Drovane::DRV1874 : Drovane::DRV1873) : (Is64 ? Drovane::DRV1876 : Drovane::DRV1875);
    SDValue Z64 = CurDAG->getTargetConstant(0, DL, MVT::i64);
    SDValue ListOp = CurDAG->getTargetConstant(List.packed(), DL, MVT::i64);
    SmallVector<SDValue, 5> Ops;
    if (Is64) {
        SDValue Lo = CurDAG->getTargetExtractSubreg(Drovane::subreg_0, DL, MVT::i32, X);
        // A workgroup-local variable's address is its offset in the local
        // block, so its high word is zero: reading it as the symbol's second
        // word would ask one tuple for both words of one symbol, which no
        // 32-bit constant pair can hold.
        SDValue Hi = drovane_is_local_offset(X, M) ? CurDAG->getTargetConstant(0, DL, MVT::i32)
                                                   : CurDAG->getTargetExtractSubreg(Drovane::subreg_1, DL, MVT::i32, X);
        Ops = {Lo, Z64, Hi, Z64, ListOp};
    } else {
        Ops = {X, Z64, CurDAG->getTargetConstant(0, DL, MVT::i32), Z64, ListOp};
    }
    ReplaceNode(N, CurDAG->getMachineNode(Opcode, DL, VT, Ops));
}

bool DrovaneDAGToDAGISel::selectDrovaneIntrinsic(SDNode *N)
{
    unsigned Number = drovane_intrinsic_number(static_cast<unsigned>(N->getConstantOperandVal(0)));
    if (N->getNumOperands() < 2)
        return false;
    const auto *C = dyn_cast<ConstantSDNode>(N->getOperand(1));
    if (C == nullptr)
        return false;
    std::optional<DrovaneModifierList> List =
        drovane_intrinsic_modifiers(Number, N->getValueType(0), C->getZExtValue());
    if (!List)
        return false;
    SDLoc DL(N);
    SmallVector<SDValue, 8> Ops{N->getOperand(0), CurDAG->getTargetConstant(List->packed(), DL, MVT::i64)};
    for (unsigned I = 2, E = N->getNumOperands(); I != E; ++I)
        Ops.push_back(N->getOperand(I));
    SDNode *New = CurDAG->getNode(ISD::INTRINSIC_WO_CHAIN, DL, N->getVTList(), Ops).getNode();
    ReplaceNode(N, New);
    SelectCode(New);
    return true;
}

FunctionPass *llvm::createDrovaneISelDag(DrovaneTargetMachine &TM)
{
    return new DrovaneDAGToDAGISel(TM);
}
