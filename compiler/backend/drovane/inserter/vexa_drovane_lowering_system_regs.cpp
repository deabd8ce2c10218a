// The special-purpose registers a function reads (values preloaded in
// R55-R63 when it starts), the preload masks that record them, and the
// chained intrinsics built on them: the viewport transforms, the position
// store, the call that forwards preloaded registers and the
// uniform-addressed memory operation.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_slices.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_intrinsics.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace {

constexpr uint32_t CallSpecialReg = 264;
// The coverage register: read without being preloaded by the masks.
constexpr uint32_t UnmaskedSpecialReg = 33029;
constexpr uint32_t RasterizerCoverage = 33030;
constexpr uint32_t ViewportFirst = 8455, ViewportSecond = 8454;
constexpr uint32_t PositionFirst = 8451, PositionSecond = 8452;

// The preload-mask bit of a code: bit 6 for 264, else the bit of register
// R48 + n; 0 for a register outside R48-R63.
uint16_t pMaskBit(uint32_t Code)
{
    if (Code == CallSpecialReg)
        return 0x40;
    const unsigned Reg = Code & 0x1FFF;
    return Reg >= Drovane::R48 && Reg <= Drovane::R63 ? uint16_t(1u << (Reg - Drovane::R48)) : 0;
}

// The stage block's mask the module's stage selects: the vertex mask for
// vertex and tessellation-evaluation modules, the fragment mask for
// fragment ones, else the compute mask. Null when the block lacks it.
uint16_t *pSelectedMask(cmpbe_chunk_BFRE *Block, const vexa::VexaModuleMetadata *Module)
{
    if (Block == nullptr)
        return nullptr;
    switch (vexa::vexa_module_preload_kind(Module)) {
    case vexa::VexaPreloadKind::Fragment:
        return Block->spdf ? &Block->spdf->preload_fragment : nullptr;
    case vexa::VexaPreloadKind::Vertex:
        return Block->spdv ? &Block->spdv->preload_vertex : nullptr;
    case vexa::VexaPreloadKind::Blend:
    case vexa::VexaPreloadKind::Compute:
        break;
    }
    return Block->spdc ? &Block->spdc->preload_compute : nullptr;
}

void pOrMask(cmpbe_chunk_BFRE *Block, const vexa::VexaModuleMetadata *Module, uint16_t Bits)
{
    if (uint16_t *Mask = pSelectedMask(Block, Module))
        *Mask = uint16_t(*Mask | Bits);
}

// A blend module without stage: its own functions keep no preload mask.
bool pBlendOnly(const vexa::VexaModuleMetadata *Module)
{
    return Module != nullptr && Module->cble != nullptr && vexa::vexa_module_stage_common(Module) == nullptr;
}

SDValue pLiveIn32(SelectionDAG &DAG, const SDLoc &DL, SDValue Chain, unsigned Reg)
{
    MachineFunction &MF = DAG.getMachineFunction();
    const Register VReg = MF.addLiveIn(Reg, &Drovane::GPRegsRegClass);
    return DAG.getCopyFromReg(Chain, DL, VReg, MVT::i32);
}

// The 32-bit special register of Code, recorded, copied on Chain.
SDValue pReadOnChain(SelectionDAG &DAG, const SDLoc &DL, SDValue Chain, uint32_t Code)
{
    MachineFunction &MF = DAG.getMachineFunction();
    const unsigned Reg = drovane_use_special_reg(MF, Code);
    drovane_mark_special_reg_use(MF, Code);
    return pLiveIn32(DAG, DL, Chain, Reg);
}

bool pIsFP(SDValue V, double Value)
{
    const auto *C = dyn_cast<ConstantFPSDNode>(V);
    if (C == nullptr)
        return false;
    APFloat Want(Value);
    bool Lost = false;
    Want.convert(C->getValueAPF().getSemantics(), APFloat::rmNearestTiesToEven, &Lost);
    return C->getValueAPF().bitwiseIsEqual(Want);
}

// A position (x, y, 0, 1) needs only x and y, and (x, y, z, 1) only three
// components; any other vector goes as it is.
SDValue pShortenPosition(SelectionDAG &DAG, const SDLoc &DL, SDValue V)
{
    if (V.getOpcode() != ISD::BUILD_VECTOR || V.getNumOperands() < 4 || !pIsFP(V.getOperand(3), 1.0))
        return V;
    if (pIsFP(V.getOperand(2), 0.0))
        return DAG.getBuildVector(MVT::v2f32, DL, {V.getOperand(0), V.getOperand(1)});
    SDValue R = DAG.getUNDEF(MVT::v3f32);
    for (unsigned I = 0; I != 3; ++I)
        R = drovane_set_piece(DAG, DL, R, V.getOperand(I), I);
    return R;
}

} // namespace

void drovane_mark_special_reg_use(MachineFunction &MF, uint32_t Code)
{
    DrovaneMachineFunctionInfo &Info = drovane_function_info(MF);
    const uint16_t Bit = pMaskBit(Code);
    if (Bit == 0 || Code == UnmaskedSpecialReg)
        return;
    const vexa::VexaModuleMetadata *Module = Info.getModuleRecord();
    // An ordinary function may be called from any of the module's other
    // functions: each of them preloads the register for it.
    if (Info.getFunctionKind() == vexa::DrovaneSubroutineKind && Info.getModule() != nullptr)
        for (const Function &G : *Info.getModule())
            if (!G.isDeclaration() && vexa::drovane_function_kind(G) != vexa::DrovaneSubroutineKind) {
                vexa::DrovaneFunctionMetadataRef Ref(const_cast<Function &>(G));
                pOrMask(Ref.getStageInfo(), Module, Bit);
            }
    if (!pBlendOnly(Module))
        pOrMask(Info.getStageInfo(), Module, Bit);
}

SDValue drovane_read_special_reg(SDNode *N, SelectionDAG &DAG, uint32_t Code)
{
    MachineFunction &MF = DAG.getMachineFunction();
    drovane_mark_special_reg_use(MF, Code);
    const unsigned Reg = drovane_use_special_reg(MF, Code);
    const TargetRegisterClass *RC = MF.getSubtarget().getRegisterInfo()->getMinimalPhysRegClass(Reg);
    const MVT VT = MF.getSubtarget().getRegisterInfo()->getRegSizeInBits(*RC) <= 32 ? MVT::i32 : MVT::i64;
    const Register VReg = MF.addLiveIn(Reg, DAG.getTargetLoweringInfo().getRegClassFor(VT));
    return DAG.getCopyFromReg(DAG.getEntryNode(), SDLoc(N), VReg, VT);
}

SDValue drovane_read_special_reg_v2i16(SDNode *N, SelectionDAG &DAG, uint32_t Code)
{
    return DrovaneTargetLowering::reinterpretAs(DAG, SDLoc(N), MVT::v2i16, drovane_read_special_reg(N, DAG, Code));
}

SDValue DrovaneTargetLowering::lowerUniformMemory(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const auto *Mem = dyn_cast<MemSDNode>(N);
    const auto *Slot = N->getNumOperands() >= 5 ? dyn_cast<ConstantSDNode>(N->getOperand(3)) : nullptr;
    if (Mem == nullptr || Slot == nullptr || Slot->getZExtValue() >= DROVANE_UNIFORM_REGS)
        return SDValue();
    MachineFunction &MF = DAG.getMachineFunction();
    const DrovaneMachineFunctionInfo &Info = drovane_function_info(MF);
    if (const vexa::VexaModuleMetadata *Module = Info.getModuleRecord()) {
        uint32_t Variant = 0;
        const bool Staged = vexa::vexa_module_stage_language(Module, Variant);
        const bool Preloads = Module->cble != nullptr ||
                              (Staged && (Variant == 1 || Variant == 2 || Variant == 4 || Variant == 8)) ||
                              (Module->momd != nullptr && Module->momd->essl_on_spirv != 0);
        const vexa::VexaFunctionMetadata *Record = Info.getFunctionRecord();
        const bool Exempt = Record != nullptr && ((uint32_t(Record->fsha.flags) & (1u << 29)) != 0 ||
                                                  (uint32_t(Record->fsha.variant) & (1u << 11)) != 0);
        if (Preloads && !Exempt)
            drovane_mark_special_reg_use(MF, RasterizerCoverage);
    }
    SDLoc DL(N);
    const unsigned S = unsigned(Slot->getZExtValue());
    SDValue Lo = lowerUniformLow(S, MVT::i32, DL, DAG);
    SDValue Hi = lowerUniformHigh(S, MVT::i32, DL, DAG);
    if (!Lo || !Hi)
        return SDValue();
    SDValue Ops[] = {N->getOperand(0), N->getOperand(2), Lo, Hi, N->getOperand(3), N->getOperand(4)};
    return DAG.getMemIntrinsicNode(DrovaneISD::UNIFORM_MEMORY, DL, DAG.getVTList(MVT::Other), Ops, Mem->getMemoryVT(),
                                   Mem->getMemOperand());
}

// The blend shader's write of its colour into the tile ("llvm.drovane.1397"
// and its three-element twin 1562: chain, the value, the coverage, the
// pixel-format word, the render target). It is the tile store of 1642
// (693), addressed as that one is, with the render target in the address
// word's second byte: the coverage, already cut to the written samples,
// chooses them, so the word's sample is 0.
SDValue DrovaneTargetLowering::lowerBlendTileWrite(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const auto *Mem = dyn_cast<MemSDNode>(N);
    if (Mem == nullptr || N->getNumOperands() != 6)
        return SDValue();
    SDLoc DL(N);
    SDValue Target = DAG.getZExtOrTrunc(N->getOperand(5), DL, MVT::i32);
    SDValue Address = DAG.getNode(ISD::OR, DL, MVT::i32, DAG.getConstant(0xFF000000u, DL, MVT::i32),
                                  DAG.getNode(ISD::SHL, DL, MVT::i32, Target, DAG.getConstant(8, DL, MVT::i32)));
    SDValue Ops[] = {N->getOperand(0), N->getOperand(2), Address, N->getOperand(3), N->getOperand(4)};
    return DAG.getMemIntrinsicNode(DrovaneISD::node(693), DL, DAG.getVTList(MVT::Other), Ops, Mem->getMemoryVT(),
                                   Mem->getMemOperand());
}

SDValue DrovaneTargetLowering::lowerForwardedCall(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const auto *MaskNode = N->getNumOperands() >= 5 ? dyn_cast<ConstantSDNode>(N->getOperand(4)) : nullptr;
    if (MaskNode == nullptr)
        return SDValue();
    SDLoc DL(N);
    MachineFunction &MF = DAG.getMachineFunction();
    LLVMContext &Ctx = *DAG.getContext();
    SDValue Callee = N->getOperand(2);
    if (Callee.getValueType() == MVT::i64)
        Callee = DAG.getNode(ISD::TRUNCATE, DL, MVT::i32, Callee);

    ArgListTy Args;
    ArgListEntry Arg;
    Arg.Node = N->getOperand(3);
    Arg.Ty = Type::getInt64Ty(Ctx);
    Arg.IsInReg = true;
    Args.push_back(Arg);
    CallLoweringInfo CLI(DAG);
    CLI.setDebugLoc(DL)
        .setChain(N->getOperand(0))
        .setCallee(CallingConv::ID(8), Type::getVoidTy(Ctx), Callee, std::move(Args))
        .setDiscardResult(false)
        .setConvergent(true);
    ISD::ArgFlagsTy Flags;
    Flags.setInReg();
    CLI.Outs.push_back(ISD::OutputArg(Flags, MVT::i64, MVT::i64, true, 0, 0));
    CLI.OutVals.push_back(N->getOperand(3));
    SmallVector<SDValue, 1> InVals;
    const SDValue Result = LowerCall(CLI, InVals);

    // The call sequence's end takes the call node.
    SDNode *Call = Result.getNode()->getOperand(0).getNode();
    if (Call->getOpcode() != DrovaneISD::CALL)
        return Result;
    const unsigned NumOps = Call->getNumOperands();
    const bool Glued = Call->getOperand(NumOps - 1).getValueType() == MVT::Glue;
    SmallVector<SDValue, 24> Ops{SDValue()};
    for (unsigned I = 1, E = Glued ? NumOps - 1 : NumOps; I != E; ++I)
        Ops.push_back(Call->getOperand(I));
    SDValue Chain = Call->getOperand(0);
    SDValue Glue = Glued ? Call->getOperand(NumOps - 1) : SDValue();

    uint16_t Mask = uint16_t(MaskNode->getZExtValue());
    for (unsigned I = 0; I != 16; ++I) {
        if ((Mask & (1u << I)) == 0)
            continue;
        const unsigned Reg = Drovane::R48 + I;
        SDValue V = pLiveIn32(DAG, DL, DAG.getEntryNode(), Reg);
        Chain = DAG.getCopyToReg(Chain, DL, Reg, V, Glue);
        Glue = Chain.getValue(1);
        Ops.push_back(DAG.getRegister(Reg, MVT::i32));
    }
    if (!ST.keepsForwardedMaskBit15() && (Mask & 0x8000) != 0)
        Mask = uint16_t((Mask & 0x7FFF) | 0x40);
    const DrovaneMachineFunctionInfo &Info = drovane_function_info(MF);
    pOrMask(drovane_function_info(MF).getStageInfo(), Info.getModuleRecord(), Mask);

    Ops[0] = Chain;
    if (Glue.getNode() != nullptr)
        Ops.push_back(Glue);
    SDValue Forwarded = DAG.getNode(DrovaneISD::CALL_FORWARDED, DL, DAG.getVTList(MVT::Other, MVT::Glue), Ops);
    DAG.ReplaceAllUsesWith(Call, Forwarded.getNode());
    return Result;
}

SDValue DrovaneTargetLowering::lowerStorePosition(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    if (N->getNumOperands() < 3)
        return SDValue();
    SDValue Ops[] = {N->getOperand(0), N->getOperand(2), drovane_read_special_reg(N, DAG, PositionFirst),
                     drovane_read_special_reg(N, DAG, PositionSecond)};
    return DAG.getNode(DrovaneISD::STORE_POSITION, SDLoc(N), N->getVTList(), Ops);
}

SDValue DrovaneTargetLowering::lowerViewportTransform(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    if (N->getNumOperands() < 3)
        return SDValue();
    SDLoc DL(N);
    const bool Position = drovane_called_intrinsic(N) == vexa::intrinsic::drovane_viewport_transform_position;
    SDValue First = pReadOnChain(DAG, DL, N->getOperand(0), Position ? PositionFirst : ViewportFirst);
    SDValue Second = pReadOnChain(DAG, DL, First.getValue(1), Position ? PositionSecond : ViewportSecond);
    if (Position) {
        MachineFunction &MF = DAG.getMachineFunction();
        for (uint32_t Code : {PositionFirst, PositionSecond}) {
            drovane_use_special_reg(MF, Code);
            drovane_mark_special_reg_use(MF, Code);
        }
    }
    SDValue Ops[] = {Second.getValue(1), pShortenPosition(DAG, DL, N->getOperand(2)), First, Second};
    return DAG.getNode(Position ? DrovaneISD::VIEWPORT_TRANSFORM_POSITION : DrovaneISD::VIEWPORT_TRANSFORM, DL,
                       N->getVTList(), Ops);
}
