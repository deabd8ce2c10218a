// The register-information hooks: what a function of each kind reserves,
// preserves and addresses its frame through.

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"

#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/IR/InstIterator.h>

using namespace llvm;

namespace {

// Intrinsic ids that callsStackIntrinsic looks for. In a kind-2 function that is put to the test,
// either one is what earns it a stack pointer.
constexpr uint32_t StackIntrinsicA = 1396;
constexpr uint32_t StackIntrinsicB = 1648;
// The special register the blend-register kind reserves R60 for.
constexpr SpecialPurposeRegs BlendR60 = 0x8105;
// Preloads: bit (register number - R48) of the mask reserves the register.
constexpr unsigned PreloadList[] = {Drovane::R60, Drovane::R61, Drovane::R62, Drovane::R57,
                                    Drovane::R58, Drovane::R59, Drovane::R55, Drovane::R56};
// Bit 7 stands for R55 and bit 14 for R62. The subtraction counts on R48 to R62 having consecutive
// enum values.
constexpr unsigned PreloadBase = Drovane::R48;
// fnmd's variant words: bit 8 asks for R58 and R59.
constexpr uint32_t VariantNeedsR58R59 = 0x100;
// Preload-mask bit 13 of a fragment stage reserves R61.
constexpr uint16_t FragmentR61 = 0x2000;

// The first 16-bit word of the stage block's sub-record that the module's
// stage picks; 0 when the function has no record, no block or no such
// sub-record. A blend module reads the compute slot, as one without stage.
uint16_t preloadMask(const DrovaneMachineFunctionInfo &Info)
{
    const vexa::VexaFunctionMetadata *Record = Info.getFunctionRecord();
    const cmpbe_chunk_BFRE *Block = Record ? Record->bfre : nullptr;
    if (!Block)
        return 0;
    switch (vexa::vexa_module_preload_kind(Info.getModuleRecord())) {
    case vexa::VexaPreloadKind::Fragment:
        return Block->spdf ? Block->spdf->preload_fragment : 0;
    case vexa::VexaPreloadKind::Vertex:
        return Block->spdv ? Block->spdv->preload_vertex : 0;
    case vexa::VexaPreloadKind::Blend:
    case vexa::VexaPreloadKind::Compute:
        break;
    }
    return Block->spdc ? Block->spdc->preload_compute : 0;
}

// One asking variant is enough, since the reservation holds for the whole function. A missing
// record, fnmd block or word array counts as not asking.
bool variantWordsAskR58R59(const DrovaneMachineFunctionInfo &Info)
{
    const vexa::VexaFunctionMetadata *Record = Info.getFunctionRecord();
    const cmpbe_chunk_FNMD *Fnmd = Record ? Record->fnmd : nullptr;
    if (!Fnmd || !Fnmd->tvar)
        return false;
    for (uint32_t K = 0; K < Fnmd->nof_tvar; ++K)
        if (Fnmd->tvar[K] & VariantNeedsR58R59)
            return true;
    return false;
}

// Reads the IR function, not the machine instructions, and stops at the first hit.
bool callsStackIntrinsic(const Function &F)
{
    for (const Instruction &I : instructions(F)) {
        vexa::intrinsic::ID Id = vexa::vexa_intrinsic_id(&I);
        if (Id == StackIntrinsicA || Id == StackIntrinsicB)
            return true;
    }
    return false;
}

// A fragment module of variant 7 without blend part or stack flag leaves the
// kind-2 intrinsic test out.
bool skipsFragmentStackTest(const vexa::VexaModuleMetadata *Module)
{
    return !drovane_shader_variant_test_7(Module);
}

// Both ends are included and the registers between must be numbered consecutively: R16 to R47 sets
// 32 bits.
void addRange(BitVector &Set, unsigned First, unsigned Last)
{
    for (unsigned R = First; R <= Last; ++R)
        Set.set(R);
}

} // namespace

// The base class gets the same register that getReturnAddressReg reports: R48 with 32-bit
// pointers, D24 otherwise.
DrovaneRegisterInfo::DrovaneRegisterInfo(const DrovaneSubtarget &ST)
    : DrovaneGenRegisterInfo(drovane_return_address_reg(ST.Pointers32)), ST(ST)
{
}

unsigned DrovaneRegisterInfo::getReturnAddressReg() const
{
    return drovane_return_address_reg(ST.Pointers32);
}

// List 2 is the entry-point save list, list 1 is for kind 8 and list 0 for the rest. A kind
// outside the kind table does not count as an entry kind and so takes list 0.
const MCPhysReg *DrovaneRegisterInfo::getCalleeSavedRegs(const MachineFunction *MF) const
{
    uint32_t Kind = drovane_function_info(*MF).getFunctionKind();
    if (drovane_is_entry_kind(Kind))
        return drovane_callee_saved_list(2);
    return drovane_callee_saved_list(Kind == 8 ? 1 : 0);
}

// Each call gets the first generated mask, whatever its callee or convention. The index depends on
// the order of the generated masks, so adding a save list that sorts ahead changes what calls
// preserve.
const uint32_t *DrovaneRegisterInfo::getCallPreservedMask(const MachineFunction &, CallingConv::ID) const
{
    return getRegMasks()[0];
}

// True exactly where getCalleeSavedRegs picks list 0, so the two kind tests must change together.
bool DrovaneRegisterInfo::hasCalleeSavedConvention(const MachineFunction &MF) const
{
    uint32_t Kind = drovane_function_info(MF).getFunctionKind();
    return !drovane_is_entry_kind(Kind) && Kind != 8;
}

bool DrovaneRegisterInfo::needsStackPointer(const MachineFunction &MF) const
{
    const DrovaneMachineFunctionInfo &Info = drovane_function_info(MF);
    uint32_t Kind = Info.getFunctionKind();
    // The scan is final here: a kind-2 function with calls but neither intrinsic gets no stack
    // pointer. When the test is skipped, control falls through to the convention below.
    if (Kind == 2 && !skipsFragmentStackTest(Info.getModuleRecord()))
        return callsStackIntrinsic(MF.getFunction());
    if ((Kind == 0 || Kind == 7 || Kind == vexa::DrovaneSubroutineKind) && MF.getFrameInfo().hasCalls())
        return true;
    return hasCalleeSavedConvention(MF);
}

// Empty while RegsVsThreads is nonzero. The flag is read on each call, which
// getReducedModeReservedRegs relies on.
BitVector DrovaneRegisterInfo::getThreadModeReservedRegs(const MachineFunction &MF) const
{
    BitVector Set(getNumRegs());
    if (drovane_function_info(MF).RegsVsThreads == 0)
        addRange(Set, Drovane::R16, Drovane::R47);
    return Set;
}

// Collects only the registers named by each rule; overlapping ones are added by getReservedRegs.
// Rules only ever set bits, so several may ask for the same register.
BitVector DrovaneRegisterInfo::getBaseReservedRegs(const MachineFunction &MF) const
{
    const DrovaneMachineFunctionInfo &Info = drovane_function_info(MF);
    const uint32_t Kind = Info.getFunctionKind();
    BitVector Set(getNumRegs());
    for (unsigned R : {Drovane::DN, Drovane::HiddenReg, Drovane::RN, Drovane::RN1})
        Set.set(R);
    addRange(Set, Drovane::T0, Drovane::T7);
    for (MCPhysReg R : Drovane::FAU32RegsRegClass)
        Set.set(R);
    if (Kind == 10) {
        Set.set(Drovane::R61);
        Set.set(Drovane::R62);
    }
    const uint16_t Preloads = preloadMask(Info);
    // Preload bits count here only for subroutines and for kind 0 with calls. A mask of 0x3000,
    // for example, has bits 12 and 13 set and reserves R60 and R61 on top of R63.
    if (Kind == vexa::DrovaneSubroutineKind || (Kind == 0 && MF.getFrameInfo().hasCalls())) {
        Set.set(Drovane::R63);
        for (unsigned R : PreloadList)
            if (Preloads & (1u << (R - PreloadBase)))
                Set.set(R);
    }
    if (variantWordsAskR58R59(Info)) {
        Set.set(Drovane::R58);
        Set.set(Drovane::R59);
    }
    if (needsStackPointer(MF))
        Set.set(getStackPointerReg());
    if (ST.getFrameLowering()->hasFP(MF))
        Set.set(getFramePointerReg());
    const vexa::VexaModuleMetadata *Module = Info.getModuleRecord();
    // Unlike the loop above, this applies to any kind, but only to bit 13 and only when the module
    // has cfra and no ccom.
    if (Module && !Module->ccom && Module->cfra && (Preloads & FragmentR61))
        Set.set(Drovane::R61);
    // Depends on what SpecialRegs holds at the time of the call, so a set computed before the key
    // is recorded lacks R60.
    if (Kind == 9 && Info.SpecialRegs.count(BlendR60))
        Set.set(Drovane::R60);
    Set |= getThreadModeReservedRegs(MF);
    return Set;
}

BitVector DrovaneRegisterInfo::getReservedRegs(const MachineFunction &MF) const
{
    BitVector Base = getBaseReservedRegs(MF);
    BitVector Reserved(getNumRegs());
    // Widens the base set through register units: each unit's root is reserved with all registers
    // containing it. Reserving R61 thus takes the wider registers around it but not R60 itself,
    // while reserving a pair takes both its words. LLVM expects the super-registers of a reserved
    // register to be reserved too.
    for (unsigned Reg : Base.set_bits())
        for (MCRegUnitIterator Unit(MCRegister(Reg), this); Unit.isValid(); ++Unit)
            for (MCRegUnitRootIterator Root(*Unit, this); Root.isValid(); ++Root)
                for (MCSuperRegIterator Super(*Root, this, true); Super.isValid(); ++Super)
                    Reserved.set(*Super);
    return Reserved;
}

bool DrovaneRegisterInfo::getReducedModeReservedRegs(const MachineFunction &MF, BitVector &Reserved) const
{
    DrovaneMachineFunctionInfo &Info = drovane_function_info(MF);
    // On false, Reserved is left untouched: either the subtarget lacks the mode or the function
    // already has R16 to R47 reserved.
    if (!ST.numregsvsnumthreads || Info.RegsVsThreads == 0)
        return false;
    // The flag is lowered just long enough for getReservedRegs to see the reduced mode, then put
    // back. Without the restore, later queries would withhold R16 to R47 from a function that may
    // use them.
    Info.RegsVsThreads = 0;
    Reserved = getReservedRegs(MF);
    Info.RegsVsThreads = 1;
    return true;
}

bool DrovaneRegisterInfo::hasReservedSpillSlot(const MachineFunction &MF, Register Reg, int &FrameIdx) const
{
    if (Reg != getFramePointerReg())
        return false;
    // LLVM gives fixed stack objects negative indices, so zero or above means no reserved slot.
    // FrameIdx is written in both cases and means something only when the result is true.
    FrameIdx = drovane_function_info(MF).FPSaveFrameIndex;
    return FrameIdx < 0;
}

bool DrovaneRegisterInfo::trackLivenessAfterRegAlloc(const MachineFunction &) const
{
    return true;
}

Register DrovaneRegisterInfo::getFrameRegister(const MachineFunction &MF) const
{
    return ST.getFrameLowering()->hasFP(MF) ? getFramePointerReg() : getStackPointerReg();
}

// A register in several classes yields the first in generated order, not necessarily the smallest.
// Null means no class contains it.
const TargetRegisterClass *DrovaneRegisterInfo::getRegClassOfPhysReg(MCRegister Reg) const
{
    for (const TargetRegisterClass *RC : regclasses())
        if (RC->contains(Reg))
            return RC;
    return nullptr;
}

uint64_t drovane_used_gpr_mask(const MachineFunction &MF)
{
    const MachineRegisterInfo &MRI = MF.getRegInfo();
    const TargetRegisterInfo *TRI = MF.getSubtarget().getRegisterInfo();
    uint64_t Mask = 0;
    for (unsigned I = 0; I < 64; ++I)
        for (MCRegAliasIterator Alias(Drovane::R0 + I, TRI, true); Alias.isValid(); ++Alias)
            if (!MRI.reg_nodbg_empty(*Alias)) {
                Mask |= uint64_t(1) << I;
                break;
            }
    return Mask;
}

// Tests the same registers that getThreadModeReservedRegs withholds, so false means the function
// touches none of them.
bool drovane_uses_r16_r47(const MachineFunction &MF)
{
    // Bits 16 to 47.
    return (drovane_used_gpr_mask(MF) & 0x0000FFFFFFFF0000ull) != 0;
}

// Rests on the subtarget alone: a function whose RegsVsThreads is 0 gets the same answer as the
// others.
unsigned drovane_alloc_order_select(const MachineFunction &MF)
{
    return MF.getSubtarget<DrovaneSubtarget>().numregsvsnumthreads ? 1 : 0;
}
