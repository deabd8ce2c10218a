#include "compiler/backend/passes/vexa_passes_tex_combine_analysis.h"
#include "compiler/backend/passes/vexa_passes_tex_combine_standin.h"

#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Metadata.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <atomic>
#include <mutex>

using namespace llvm;

namespace vexa {

namespace {

std::atomic<VexaTexCombineStandinFill> Fill{nullptr};

} // namespace

char VexaTexCombineAnalysis::ID = 0;

VexaTexCombineAnalysis::VexaTexCombineAnalysis() : ModulePass(ID)
{
    initializeVexaTexCombineAnalysisPass(*PassRegistry::getPassRegistry());
}

void VexaTexCombineAnalysis::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetPassConfig>();
    AU.addRequired<TargetTransformInfoWrapperPass>();
    AU.setPreservesAll();
}

bool VexaTexCombineAnalysis::runOnModule(Module &M)
{
    releaseMemory();
    if (VexaTexCombineStandinFill F = Fill.load())
        F(M, *this);
    return true;
}

void VexaTexCombineAnalysis::releaseMemory()
{
    RootMap.clear();
    Groups.clear();
    FusedPairs.clear();
}

ArrayRef<CallInst *> vexa_tex_combine_call_list(const VexaTexCombineAnalysis &, VexaTexCallList)
{
    return None;
}

MDNode *vexa_fused_pair_symbol(const FusedPair &Pair)
{
    return reinterpret_cast<MDNode *>(static_cast<uintptr_t>(Pair.IndexValue));
}

void initializeVexaTexCombineAnalysisPass(PassRegistry &Registry)
{
    static std::once_flag Once;
    std::call_once(Once, [&Registry] {
        initializeTargetPassConfigPass(Registry);
        initializeTargetTransformInfoWrapperPassPass(Registry);
        Registry.registerPass(
            *new PassInfo("VexaTexCombineAnalysis Pass", "VexaTexCombineAnalysis", &VexaTexCombineAnalysis::ID,
                          PassInfo::NormalCtor_t(callDefaultCtor<VexaTexCombineAnalysis>), false, true),
            true);
    });
}

ModulePass *createVexaTexCombineAnalysisPass()
{
    return new VexaTexCombineAnalysis();
}

void vexa_tex_combine_standin_set_fill(VexaTexCombineStandinFill F)
{
    Fill.store(F);
}

} // namespace vexa
