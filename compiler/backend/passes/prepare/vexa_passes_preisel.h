#ifndef VEXA_PASSES_PREISEL_H
#define VEXA_PASSES_PREISEL_H

// The pre-selection rewrites: IR shapes the Drovane selector handles badly,
// or that depend on the shader variant being compiled, turned into simpler
// IR just before instruction selection, one instruction at a time.

#include <llvm/Pass.h>

#include <stdint.h>

namespace llvm {
class DataLayout;
class DominatorTree;
class Function;
class Instruction;
class Type;
class Value;
class ConstantInt;
} // namespace llvm

namespace vexa {

struct VexaFeatureView;

// What the rewrites of one function share.
struct DrovanePreISelState {
    // hw_issue_gx01_8467 of the function's subtarget (the feature view's
    // flag), which the vector load narrowing reads; clear without one.
    bool HwIssueGx01_8467 = false;
    const llvm::DataLayout *DL = nullptr;
    // Of the function being rewritten; the rewrites never change its CFG.
    llvm::DominatorTree *DT = nullptr;
    // fsha.variant of the function's record, 0 without one.
    uint32_t Variant = 0;
    // The subtarget's flags from the TargetPassConfig's machine; null
    // outside a pass manager or for a machine without a feature view.
    const VexaFeatureView *Flags = nullptr;
};

// fsha.variant of F's record; 0 when F has no record.
uint32_t drovane_function_variant(const llvm::Function &F);

class DrovanePreISel : public llvm::FunctionPass {
  public:
    static char ID;
    DrovanePreISel();

    llvm::StringRef getPassName() const override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // Rewrites every instruction the function had on entry, deleting it
    // when that left it trivially dead, with the operands that die with it;
    // then splits the odd-sized narrow vectors moved to the FAU.
    bool runOnFunction(llvm::Function &F) override;

    // Tries the rewrites in order; the first that applies has replaced the
    // uses of I (or changed I in place) and gives true. I is left to the
    // caller to delete; other instructions that died may be gone.
    bool rewriteInstruction(llvm::Instruction &I, DrovanePreISelState &State);
};

llvm::FunctionPass *createDrovanePreISelPass();

// The lanes below N (at most 32) that Index can take, one bit each: the
// constants of a PHI of integer constants; for any other PHI its constants
// and the lanes that agree with the known bits of Index cut to the bit
// length of N; else those lanes alone.
void drovane_possible_lanes(uint32_t &Lanes, llvm::Value *Index, const llvm::DataLayout &DL, unsigned N);
// The one lane of Lanes as a constant of IndexType; null unless exactly one.
llvm::ConstantInt *drovane_single_possible_lane(uint64_t Lanes, llvm::Type *IndexType);
// Deletes V when it is a trivially dead instruction, with the operands
// that die with it; true when it deleted V.
bool drovane_delete_if_dead(llvm::Value *V);
// A getelementptr of one address-space-2 pointer with constant indices
// becomes an add of its byte offset to the low 32-bit word of the pointer
// taken as 64 bits, so the high word never takes a carry; true when
// rewritten (I's uses then read the new pointer).
bool drovane_rewrite_as2_gep(llvm::Instruction *I);

// Rewrites of the pass that live apart; each gives true when it changed the
// IR. The vector load narrowing (a load, or a Drovane load intrinsic, of
// whose lanes only some are used reads the span of them, rebuilt in I's
// type; I's uses then read that); the vector clamp (vexa_passes_clamp.h),
// tried before the fptrunc hoist; the negation sinking.
bool drovane_narrow_vector_load(llvm::Instruction *I, DrovanePreISelState &State);
bool drovane_preisel_rewrite_fp_calls(llvm::Instruction *I);
bool drovane_preisel_rewrite_rounding_calls(llvm::Instruction *I);
bool drovane_preisel_rewrite_misc(llvm::Instruction *I);

} // namespace vexa

#endif
