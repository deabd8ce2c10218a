// The reduced- and full-register modes and the pressure-set limits of the
// own architectures (see the header).

#include "compiler/llvm-changes/codegen/vexa_llx_reg_mode.h"

#include "compiler/llvm-changes/support/vexa_llx_options.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/RegisterClassInfo.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/Support/CommandLine.h>

using namespace llvm;

namespace vexa {

namespace {

// A second copy of the library takes the first one's option.
VexaOptionRef<float> &pDelta()
{
    static VexaOptionRef<float> Option(
        vexa_find_or_register_option<float>(
            "vexa-full-mode-delta", cl::Hidden, cl::init(0.9f),
            cl::desc("Reg. pressure delta (relative to pressure set limit) to switch to full-reg mode")),
        0.9f);
    return Option;
}

// At load, so that the option can be set by name before any function is
// scheduled.
[[maybe_unused]] const bool DeltaRegistered = (pDelta(), true);

// The class LLVM's computePSetLimit picks for the set: the first of the
// greatest weight limit among the classes counting against it.
const TargetRegisterClass *pWidestClass(const TargetRegisterInfo &TRI, unsigned Idx)
{
    const TargetRegisterClass *RC = nullptr;
    unsigned Units = 0;
    for (const TargetRegisterClass *C : TRI.regclasses()) {
        const int *PSet = TRI.getRegClassPressureSets(C);
        while (*PSet != -1 && unsigned(*PSet) != Idx)
            ++PSet;
        if (*PSet == -1)
            continue;
        unsigned N = TRI.getRegClassWeight(C).WeightLimit;
        if (RC == nullptr || N > Units) {
            RC = C;
            Units = N;
        }
    }
    return RC;
}

} // namespace

float vexa_full_mode_delta_option()
{
    return pDelta().get();
}

bool vexa_pressure_over(unsigned Pressure, unsigned Limit, float Delta)
{
    return double(Pressure) > double(Limit) * (1.0 + double(Delta));
}

unsigned vexa_unit_cover(ArrayRef<unsigned> FirstUnits, unsigned W, unsigned NumUnits)
{
    // Sized by units plus W so that the last registers' units fit.
    BitVector Covered(NumUnits + W);
    for (unsigned U : FirstUnits) {
        if (U >= NumUnits)
            continue;
        Covered.set(U, U + W);
    }
    return Covered.count();
}

unsigned vexa_own_pset_limit(const TargetRegisterInfo &TRI, const BitVector &Reserved, unsigned Idx)
{
    const TargetRegisterClass *RC = pWidestClass(TRI, Idx);
    if (RC == nullptr)
        return 0;
    unsigned W = TRI.getRegClassWeight(RC).RegWeight;
    SmallVector<unsigned, 64> Firsts;
    for (MCPhysReg R : *RC) {
        if (R < Reserved.size() && Reserved.test(R))
            continue;
        MCRegUnitIterator U(R, &TRI);
        if (U.isValid())
            Firsts.push_back(*U);
    }
    return vexa_unit_cover(Firsts, W, TRI.getNumRegUnits());
}

unsigned vexa_pset_limit_for_llvm(const TargetRegisterInfo &TRI, const MachineFunction &MF, unsigned Idx)
{
    const BitVector &Reserved = MF.getRegInfo().getReservedRegs();
    unsigned Limit = vexa_own_pset_limit(TRI, Reserved, Idx);
    const TargetRegisterClass *RC = pWidestClass(TRI, Idx);
    if (RC == nullptr)
        return Limit;
    unsigned Allocatable = 0;
    for (MCPhysReg R : RC->getRawAllocationOrder(MF))
        if (!(R < Reserved.size() && Reserved.test(R)))
            ++Allocatable;
    if (Allocatable == 0)
        return Limit;
    return Limit + TRI.getRegClassWeight(RC).RegWeight * (RC->getNumRegs() - Allocatable);
}

void VexaRegMode::runOnMachineFunction(MachineFunction &Fn, const ReducedModeRegInfo *H)
{
    MF = &Fn;
    Hook = H;
    ReducedRegMode = false;
    SavedReserved.clear();
    RCI.runOnMachineFunction(Fn);
}

void VexaRegMode::pInstall(const BitVector &Reserved)
{
    // The frozen set has no setter in LLVM 14; the register info object
    // itself is not const.
    const_cast<BitVector &>(MF->getRegInfo().getReservedRegs()) = Reserved;
    RCI.runOnMachineFunction(*MF);
}

void VexaRegMode::enterReducedRegMode()
{
    if (ReducedRegMode || Hook == nullptr || MF == nullptr)
        return;
    const TargetRegisterInfo *TRI = MF->getSubtarget().getRegisterInfo();
    BitVector Target(TRI->getNumRegs());
    ReducedRegMode = Hook->getReducedModeReservedRegs(*MF, Target);
    if (!ReducedRegMode)
        return;
    // A set of another size would leave registers unaccounted for.
    Target.resize(TRI->getNumRegs());
    SavedReserved = MF->getRegInfo().getReservedRegs();
    pInstall(Target);
}

bool VexaRegMode::enterFullRegMode()
{
    if (!ReducedRegMode)
        return false;
    ReducedRegMode = false;
    BitVector Saved = SavedReserved;
    SavedReserved.reset();
    pInstall(Saved);
    return true;
}

int VexaRegMode::checkRegionPressure(ArrayRef<unsigned> MaxSetPressure)
{
    float Delta = pDelta().get();
    for (unsigned I = 0; I < MaxSetPressure.size(); ++I) {
        if (!vexa_pressure_over(MaxSetPressure[I], RCI.getRegPressureSetLimit(I), Delta))
            continue;
        enterFullRegMode();
        return int(I);
    }
    return -1;
}

} // namespace vexa
