#ifndef VEXA_DROVANE_FRAME_LOWERING_H
#define VEXA_DROVANE_FRAME_LOWERING_H

// The Drovane frame lowering: the stack grows up from R52, entry points start
// it at 0, a frame with variable-sized objects keeps R53 as its frame pointer
// (saved in a fixed slot), call-frame pseudos become stack-pointer arithmetic
// and the return pseudo becomes the return of the function's kind.
// Prologue, epilogue and call frames: vexa_drovane_frame_lowering.cpp; callee
// saves: vexa_drovane_frame_lowering_saves.cpp; the aligned-tuple cover:
// vexa_drovane_frame_lowering_cover.cpp.

#include <llvm/ADT/BitVector.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/Register.h>
#include <llvm/CodeGen/TargetFrameLowering.h>
#include <llvm/IR/DebugLoc.h>

#include <cstdint>

namespace llvm {

class DrovaneSubtarget;
class RegScavenger;
class TargetRegisterInfo;

// Every hook not declared here keeps LLVM's behaviour: no shrink wrapping,
// no stack-slot scavenging, no frame rounding by the target, callee-saved
// registers spilled and reloaded through the instruction information's
// stack-slot operations, objects in creation order, and WinEH a fatal error.
class DrovaneFrameLowering : public TargetFrameLowering {
  public:
    explicit DrovaneFrameLowering(const DrovaneSubtarget &ST);

    void emitPrologue(MachineFunction &MF, MachineBasicBlock &MBB) const override;
    void emitEpilogue(MachineFunction &MF, MachineBasicBlock &MBB) const override;
    // Exactly when the frame has variable-sized objects.
    bool hasFP(const MachineFunction &MF) const override;
    // Exactly when the frame has no variable-sized objects.
    bool hasReservedCallFrame(const MachineFunction &MF) const override;
    void determineCalleeSaves(MachineFunction &MF, BitVector &SavedRegs, RegScavenger *RS = nullptr) const override;
    MachineBasicBlock::iterator eliminateCallFramePseudoInstr(MachineFunction &MF, MachineBasicBlock &MBB,
                                                              MachineBasicBlock::iterator I) const override;

    // Dest = Src plus (opcode 832) or minus (opcode 925) Amount, built before
    // I; Opcode is the LLVM opcode.
    void emitRegAdjust(MachineFunction &MF, MachineBasicBlock &MBB, MachineBasicBlock::iterator I, const DebugLoc &DL,
                       unsigned Opcode, Register Dest, Register Src, int64_t Amount) const;

    const DrovaneSubtarget &getSubtarget() const { return ST; }

  private:
    const DrovaneSubtarget &ST;
};

} // namespace llvm

// Rewrites the set of general registers (R0-R63 and tuples of them) in place
// into the aligned tuples covering the same lanes: each run of consecutive
// lanes gets a head up to the next multiple of four (by its start modulo 4
// and its length), Q registers, then an R, D or P tail. A register with a
// lane outside R0-R63 is kept as given.
void drovane_cover_with_aligned_tuples(const llvm::TargetRegisterInfo &TRI, llvm::BitVector &Regs);

#endif
