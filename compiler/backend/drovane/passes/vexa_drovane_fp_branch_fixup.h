#ifndef VEXA_DROVANE_FP_BRANCH_FIXUP_H
#define VEXA_DROVANE_FP_BRANCH_FIXUP_H

// "drovane-fp-branch-fixup": an ordered floating-point compare-and-branch
// to the layout successor followed by a jump elsewhere becomes an explicit
// compare and a branch on its result to the other block, which then falls
// through when the comparison holds.

namespace llvm {
class MachineFunctionPass;
} // namespace llvm

llvm::MachineFunctionPass *createDrovaneFPBranchFixup();
const void *drovane_fp_branch_fixup_id();

#endif
