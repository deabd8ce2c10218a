#ifndef VEXA_LLX_REG_MODE_H
#define VEXA_LLX_REG_MODE_H

// The reduced- and full-register modes of a RegisterClassInfo. A target may
// reserve part of its register file for a function beyond the ordinary
// reserved registers; the schedulers and the allocator then work with the
// smaller file and fall back to the whole file when it does not suffice.
//
// LLVM 14's RegisterClassInfo has no room for a second reserved set, so the
// mode lives in a VexaRegMode beside it: a switch writes the reserved set of
// the function's MachineRegisterInfo (LLVM 14 has no setter for a frozen
// set, so it is rewritten in place) and runs the RegisterClassInfo's
// runOnMachineFunction again, which notices the change, resets its pressure
// limits and bumps its tag, so allocation orders and limits are recomputed
// against the set in force.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/BitVector.h>

namespace llvm {
class MachineFunction;
class RegisterClassInfo;
class TargetRegisterInfo;
} // namespace llvm

namespace vexa {

// Implemented by a target's register information that offers the reduced
// mode: true when it does for this function, with its reserved set (sized
// to the target's register count) written into `Reserved`.
class ReducedModeRegInfo {
  public:
    virtual ~ReducedModeRegInfo() = default;
    virtual bool getReducedModeReservedRegs(const llvm::MachineFunction &MF, llvm::BitVector &Reserved) const = 0;
};

class VexaRegMode {
  public:
    explicit VexaRegMode(llvm::RegisterClassInfo &RCI) : RCI(RCI) {}

    // Sets up the RegisterClassInfo for the function in the full mode (a
    // mode left by the previous function ends here). `Hook` is the target's
    // register information when it offers the reduced mode, else null.
    void runOnMachineFunction(llvm::MachineFunction &MF, const ReducedModeRegInfo *Hook);

    // Nothing happens when already reduced, without a hook, or when the
    // hook declines for the function.
    void enterReducedRegMode();
    // False when not in the reduced mode; else the saved set is in force
    // again and the answer is true.
    bool enterFullRegMode();

    bool isReducedRegMode() const { return ReducedRegMode; }
    llvm::RegisterClassInfo &regClassInfo() { return RCI; }

    // The threshold test after a region's pressure set-up: the first
    // pressure set whose maximum pressure is over its limit times (1 + the
    // "vexa-full-mode-delta" option) switches to the full mode and ends the
    // walk, whatever enterFullRegMode answers. Its index, or -1.
    int checkRegionPressure(llvm::ArrayRef<unsigned> MaxSetPressure);

  private:
    void pInstall(const llvm::BitVector &Reserved);

    llvm::RegisterClassInfo &RCI;
    llvm::MachineFunction *MF = nullptr;
    const ReducedModeRegInfo *Hook = nullptr;
    bool ReducedRegMode = false;
    llvm::BitVector SavedReserved;
};

// The hidden option "vexa-full-mode-delta" (float, 0.9), registered when the
// library loads; a second copy of the library shares the first one's.
float vexa_full_mode_delta_option();

// The test in double precision: Pressure > Limit * (1 + Delta).
bool vexa_pressure_over(unsigned Pressure, unsigned Limit, float Delta);

// The number of distinct register units covered by registers whose first
// units are `FirstUnits`, each covering W consecutive units. Units past
// `NumUnits` count too: the set is sized NumUnits + W.
unsigned vexa_unit_cover(llvm::ArrayRef<unsigned> FirstUnits, unsigned W, unsigned NumUnits);

// The pressure-set limit of the own architectures: the units covered by the
// registers of the set's widest class that `Reserved` leaves free, W (the
// class's register weight) each.
unsigned vexa_own_pset_limit(const llvm::TargetRegisterInfo &TRI, const llvm::BitVector &Reserved, unsigned Idx);

// What the own architectures' getRegPressureSetLimit answers so that LLVM
// 14's computePSetLimit, which subtracts W per unallocatable register of the
// widest class (and passes the answer through unchanged when none is
// allocatable), yields vexa_own_pset_limit for the function's reserved set
// (the one a VexaRegMode keeps in force). Allocatable: the class's raw
// allocation order without the reserved registers, as LLVM counts.
unsigned vexa_pset_limit_for_llvm(const llvm::TargetRegisterInfo &TRI, const llvm::MachineFunction &MF, unsigned Idx);

} // namespace vexa

#endif
