#ifndef VEXA_DROVANE_FRAME_LOWERING_STANDIN_H
#define VEXA_DROVANE_FRAME_LOWERING_STANDIN_H

// Stand-in frame lowering until the frame-lowering work lands: the
// parameters are the target's (stack growing up, 128-byte alignment,
// transient alignment 1, local area at 0, realignable), but there is no
// frame pointer and no prologue or epilogue (vexa_drovane_machine_standin.cpp).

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

} // namespace llvm

#endif
