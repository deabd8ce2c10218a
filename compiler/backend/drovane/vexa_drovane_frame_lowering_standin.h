#ifndef VEXA_DROVANE_FRAME_LOWERING_STANDIN_H
#define VEXA_DROVANE_FRAME_LOWERING_STANDIN_H

// Stand-in frame lowering until the frame-lowering work lands: the
// parameters are the target's (stack growing up, 128-byte alignment,
// transient alignment 1, local area at 0, realignable), but there is no
// frame pointer unless the function keeps frame pointers, and no prologue or
// epilogue (vexa_drovane_machine_standin.cpp).

#include <llvm/ADT/BitVector.h>
#include <llvm/CodeGen/TargetFrameLowering.h>

namespace llvm {

class DrovaneSubtarget;

class DrovaneFrameLowering : public TargetFrameLowering {
  public:
    explicit DrovaneFrameLowering(const DrovaneSubtarget &ST);

    void emitPrologue(MachineFunction &MF, MachineBasicBlock &MBB) const override;
    void emitEpilogue(MachineFunction &MF, MachineBasicBlock &MBB) const override;
    bool hasFP(const MachineFunction &MF) const override;

    const DrovaneSubtarget &getSubtarget() const { return ST; }

  private:
    const DrovaneSubtarget &ST;
};

class TargetRegisterInfo;

} // namespace llvm

// Regroups the registers of the set into R, D, P and Q tuples covering the
// same lanes (vexa_drovane_cover_standin.cpp: greedily by lanes, Q first).
void drovane_cover_with_aligned_tuples(const llvm::TargetRegisterInfo &TRI, llvm::BitVector &Regs);

#endif
