#ifndef TESTS_CLCC_TRANSFORMS_FIXTURE_H
#define TESTS_CLCC_TRANSFORMS_FIXTURE_H

// The analyses' fixture, whose module analysis manager also knows the
// legality analysis of the kernel transformations.

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Instructions.h>

#include <vector>

#include "compiler/clcc/transforms/vexa_clcc_kernel_legality.h"
#include "tests/compiler/clcc/analysis/clcc_analysis_fixture.h"

namespace clcc_test {

class TransformsFixture : public AnalysisFixture {
  protected:
    llvm::Module *load(const char *ir)
    {
        llvm::Module *module = AnalysisFixture::load(ir);
        modules().registerPass([] { return clcc::kernel_transformation_analysis_pass(); });
        return module;
    }
    // The mask of a shufflevector; empty for any other value.
    static std::vector<int> mask_of(const llvm::Value *value)
    {
        const auto *shuffle = llvm::dyn_cast<llvm::ShuffleVectorInst>(value);
        if (shuffle == nullptr)
            return {};
        llvm::SmallVector<int, 16> mask;
        shuffle->getShuffleMask(mask);
        return std::vector<int>(mask.begin(), mask.end());
    }
};

} // namespace clcc_test

#endif
