#ifndef VEXA_DROVANE_PSEUDO_EXPANSION_H
#define VEXA_DROVANE_PSEUDO_EXPANSION_H

// The scheduling pseudo instructions that stand for real instructions while
// the post-allocation scheduler places them: the rewrites their operands
// need.

namespace llvm {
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

#endif
