#ifndef VEXA_PASSES_PER_FRAGMENT_H
#define VEXA_PASSES_PER_FRAGMENT_H

// VexaPerFragment ("Vexa Per Fragment"): a fragment shader function whose
// record requests per-fragment variants (0x800) among others is split in
// two: the function itself, renamed "<name>__perfragment", serves the
// per-fragment requests, and a clone under the old name the others. The
// per-fragment function reads its sample-mode varyings (mode 2 with a
// coverage operand) at the centre as "PerFragment_LDVar" loads, unless the
// subtarget preloads sample locations. Variant selects (1656) on 0x800
// take operand 0 in the per-fragment function and operand 1 elsewhere.
// Without such selects a small cost rule decides whether the split pays.
// Registered as "VexaPerFragment".

#include "compiler/backend/passes/support/vexa_passes_ir_match.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/Pass.h>

#include <stdint.h>

namespace llvm {
class CallInst;
} // namespace llvm

namespace vexa {

struct VexaFeatureView;

// What the count of a function gives the cost rule.
struct VexaPerFragmentCounts {
    uint32_t ModeTwoLoads = 0;       // L
    uint32_t TextureCandidates = 0;  // T: coordinates straight from a sample-mode varying
    uint32_t QualifyingTextures = 0; // T_all: simple fetches with small texel offsets
    uint32_t Messages = 0;           // A
    uint32_t Instructions = 0;       // N
};

// Whether the split pays when nothing forces it. L = 0 never splits; with
// T = 0 the split needs messagepreloaddescriptor and a cost
// 5 * (A + max(L - 2, 0)) + (N - A - L) of at most 80; with T > 0 it is
// made unless the view's byte 28 is set, and then needs T != T_all, or
// with messagepreloaddescriptor a cost of at most 80 that counts T like L.
// A null view reads as every flag clear. Differences below 0 count as 0.
bool vexa_per_fragment_split_pays(const VexaFeatureView *View, const VexaPerFragmentCounts &Counts);

class VexaPerFragment : public llvm::FunctionPass {
  public:
    static char ID;
    VexaPerFragment();

    llvm::StringRef getPassName() const override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when F was split or a variant select resolved.
    bool runOnFunction(llvm::Function &F) override;

    // The variant flag the pass gives its functions.
    uint64_t VariantFlag;
    // The view of F's subtarget, null reading as every flag clear, and its
    // sample-location preload flag.
    const VexaFeatureView *View = nullptr;
    bool Preload = false;
    // What the last count found.
    llvm::SmallVector<VexaPairedSampleMatch, 10> TextureCandidates;
    llvm::SmallVector<llvm::CallInst *, 10> QualifyingTextures;
    llvm::SmallVector<llvm::CallInst *, 10> ModeTwoLoads;
    uint32_t Messages = 0;
    uint32_t Instructions = 0;
    // LLVM's FastMathFlags bits for the new loads; they only accumulate.
    uint32_t FastMath = 0;
    bool HasVariantSelects = false;

  private:
    void count(llvm::Function &F);
};

llvm::FunctionPass *createVexaPerFragmentPass();

} // namespace vexa

#endif
