#ifndef VEXA_DROVANE_PSEUDO_EXPANSION_H
#define VEXA_DROVANE_PSEUDO_EXPANSION_H

// The scheduling pseudo instructions that stand for real instructions while
// the post-allocation scheduler places them: the rewrites their operands
// need.

#include <llvm/ADT/DenseSet.h>
#include <llvm/CodeGen/MachineBasicBlock.h>

namespace llvm {
class MachineBasicBlock;
class MachineInstr;
} // namespace llvm

// The power-of-two scaling pseudos (1128, 1526 on a float; 1129, 1527 on two
// halves) take the exponent of their second source: the constant 2^k
// becomes the integer k (for halves (kh << 16) | (kl & 0xFFFF)); a value that
// is not a positive power of two becomes 0. A source that is not an
// immediate is left as it is.
void drovane_fold_pow2_operand(llvm::MachineInstr &MI);

// The moves: 285, 601, 602 (ADD slot), 979, 980 (FMA slot).
bool drovane_is_move_opcode(unsigned opcode);

// A move of the immediate 0.
bool drovane_is_zero_move(const llvm::MachineInstr &MI);

// Builds an instruction of opcode (an LLVM opcode) in front of MI with MI's
// operands in order, its debug location and memory references, then
// erases MI. The new instruction.
llvm::MachineInstr *drovane_rebuild_with_opcode(llvm::MachineInstr &MI, unsigned opcode);

// The two-source pseudos: opcode with destination, a, 0, b, 0, then b, a
// (swapped) or a, b each followed by 0, and the control word 0x5410 | the
// pseudo's trailing nibble. Erases MI.
llvm::MachineInstr *drovane_expand_two_source_pseudo(llvm::MachineInstr &MI, unsigned opcode, bool swapped);

// The zero-source pseudos. Without a zero source and with a 607 NOP
// after it, MI takes the ADD slot as secondOpcode behind a 985 NOP and the
// 607 goes; otherwise opcode with destination, the third source, 0, 0, 0,
// a, 0, b, 0 and the control word 0x4910 | the trailing nibble. Erases MI;
// the instruction after the rewrite.
llvm::MachineBasicBlock::iterator drovane_expand_zero_source_pseudo(llvm::MachineInstr &MI, unsigned opcode,
                                                                    unsigned secondOpcode);

// An ADD-slot move of 0 becomes 536 reading twice the temporary its FMA
// neighbour forwards (that neighbour set to forward through T7 when it
// forwarded nothing), so it reads no register. A move without such a
// neighbour stays. True when rewritten.
bool drovane_rewrite_zero_move(llvm::MachineInstr &MI);

// Rewrites every scheduling pseudo of the block into its real instruction.
// folded holds the instructions whose second source the scheduler already
// turned into its exponent form (null: none); they are not folded twice,
// and leave the set as they are rebuilt.
void drovane_expand_block_pseudos(llvm::MachineBasicBlock &MBB, llvm::DenseSet<const llvm::MachineInstr *> *folded);

// A block without instructions gets one clause: its clause start with the
// default header word and one NOP tuple. True when it was empty.
bool drovane_fill_empty_block(llvm::MachineBasicBlock &MBB);

// Every clause (a 342 up to the next or the block's end) becomes one
// bundle; a clause without any slotted instruction gets a NOP tuple at its
// end, and the bundle header carries the basic blocks its branches name.
// A block without a clause start is left as it is.
void drovane_bundle_clauses(llvm::MachineBasicBlock &MBB);

// The three steps after a block is scheduled, in order.
void drovane_finish_block(llvm::MachineBasicBlock &MBB, llvm::DenseSet<const llvm::MachineInstr *> *folded);

#endif
