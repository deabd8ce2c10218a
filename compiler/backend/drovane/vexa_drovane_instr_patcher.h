#ifndef VEXA_DROVANE_INSTR_PATCHER_H
#define VEXA_DROVANE_INSTR_PATCHER_H

// "DrovaneInstrPatcher": opcode-keyed rewrites of the allocated code before
// clause formation (64-bit moves as word moves, low-word reads, the wide
// multiply as its two halves, block-starting instructions).

namespace llvm {
class MachineBasicBlock;
class MachineFunctionPass;
class MachineInstr;
} // namespace llvm

llvm::MachineFunctionPass *createDrovaneInstrPatcher();
const void *drovane_instr_patcher_id();

// Moves the instructions from MI (after == false) or from the one after
// MI's bundle (after == true) into a new block placed after MI's block,
// which takes over the successors and becomes the only successor; returns
// the new block.
llvm::MachineBasicBlock *drovane_split_block(llvm::MachineInstr &MI, bool after);

#endif
