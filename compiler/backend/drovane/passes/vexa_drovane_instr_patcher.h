#ifndef VEXA_DROVANE_INSTR_PATCHER_H
#define VEXA_DROVANE_INSTR_PATCHER_H

// "DrovaneInstrPatcher": opcode-keyed rewrites of the allocated code before
// clause formation (calls as a return-address set-up and a branch, 64-bit
// moves as word moves, low-word reads, repeated sources, the accumulate and
// wide-multiply pairs, block-starting instructions).

#include <llvm/CodeGen/MachineFunctionPass.h>

namespace llvm {
class LLVMTargetMachine;
class MachineBasicBlock;
class MachineInstr;
class MachineOperand;
class MachineRegisterInfo;
class TargetInstrInfo;
class TargetRegisterInfo;
} // namespace llvm

struct DrovaneInstrBuilder;

class DrovaneInstrPatcher : public llvm::MachineFunctionPass {
  public:
    static char ID;
    DrovaneInstrPatcher() : llvm::MachineFunctionPass(ID) {}

    llvm::StringRef getPassName() const override { return "Drovane Instruction Patcher"; }
    bool runOnMachineFunction(llvm::MachineFunction &MF) override;

    // Replaces the call pseudo (168-171) by its call form; answers the
    // block the walk goes on in (a new one when the call was split off
    // from the instructions after it).
    llvm::MachineBasicBlock *expandCall(llvm::MachineBasicBlock &MBB, llvm::MachineInstr &MI);
    // Rewrites a two-source instruction whose sources hold one value so
    // that the second reads another register (or its split form, with
    // splitCheck); true when MI was replaced.
    bool rewriteRepeatedSource(DrovaneInstrBuilder &B, llvm::MachineInstr &MI, bool splitCheck);
    // The copy form of the rewrite on an instruction whose sources hold one
    // value: source 1 is moved into the destination (word by word for a
    // 64-bit one) and read from there; false, MI untouched, when the
    // destination cannot take the copy without losing what source 0 reads.
    bool copyRepeatedSource(DrovaneInstrBuilder &B, llvm::MachineInstr &MI);

  private:
    llvm::MachineRegisterInfo *MRI = nullptr;
    const llvm::TargetInstrInfo *TII = nullptr;
    const llvm::LLVMTargetMachine *TM = nullptr;

    void splitMove64(llvm::MachineInstr &MI, DrovaneInstrBuilder &B);
    void expandAccumulate(llvm::MachineInstr &MI, DrovaneInstrBuilder &B);
    void reissueWithSecondResult(llvm::MachineInstr &MI);
    void pairWideMultiply(llvm::MachineInstr &MI, DrovaneInstrBuilder &B);
};

llvm::MachineFunctionPass *createDrovaneInstrPatcher();
const void *drovane_instr_patcher_id();

// Moves the instructions from MI (after == false) or from the one after
// MI's bundle (after == true) into a new block placed after MI's block,
// which takes over the successors and becomes the only successor; returns
// the new block.
llvm::MachineBasicBlock *drovane_split_block(llvm::MachineInstr &MI, bool after);

// One 32-bit word of a 64-bit source: a pair's sub-register 1 or 3 as a
// plain use, any other operand as a copy whose target flags (1 low, 2 high)
// select the word.
llvm::MachineOperand drovane_patcher_word(const llvm::TargetRegisterInfo &TRI, const llvm::MachineOperand &Src,
                                          bool high);

#endif
