#ifndef VEXA_LLX_ALIAS_H
#define VEXA_LLX_ALIAS_H

// The alias analysis of the Drovane memory intrinsics (tile, attribute and
// conversion loads and stores, blends, tests and emits). Their memory has no
// pointer operand, and their declarations carry no argmemonly (which would
// tell LLVM they touch nothing), so LLVM sees them as touching any memory.
// The back end describes that memory with the alias metadata of the call
// (its TBAA tag and alias scopes) instead; this analysis gives such a call
// its own access kind, and the type-based and scoped-noalias analyses of the
// same chain then set it apart from accesses whose metadata they find
// disjoint. Answers of an analysis in the chain are intersected, so this one
// can only narrow LLVM's.
//
// A memory-set call (vexa_llx_intrinsic_sets.h) against a location: ModRef
// when the call carries no alias metadata; otherwise Mod when it may write
// memory, Ref when it only reads, NoModRef when it does neither.

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/IR/PassManager.h>

namespace llvm {
class PassBuilder;
} // namespace llvm

namespace vexa {

class DrovaneAAResult : public llvm::AAResultBase<DrovaneAAResult> {
    friend llvm::AAResultBase<DrovaneAAResult>;

  public:
    bool invalidate(llvm::Function &, const llvm::PreservedAnalyses &, llvm::FunctionAnalysisManager::Invalidator &)
    {
        return false; // the answers depend on the instructions alone
    }

    using AAResultBase::getModRefInfo;
    llvm::ModRefInfo getModRefInfo(const llvm::CallBase *Call, const llvm::MemoryLocation &Loc,
                                   llvm::AAQueryInfo &AAQI);
    llvm::ModRefInfo getModRefInfo(const llvm::CallBase *Call1, const llvm::CallBase *Call2, llvm::AAQueryInfo &AAQI);
};

class DrovaneAA : public llvm::AnalysisInfoMixin<DrovaneAA> {
    friend llvm::AnalysisInfoMixin<DrovaneAA>;
    static llvm::AnalysisKey Key;

  public:
    using Result = DrovaneAAResult;
    DrovaneAAResult run(llvm::Function &F, llvm::FunctionAnalysisManager &AM);
};

} // namespace vexa

// FAM's alias chain becomes LLVM's default chain followed by DrovaneAA, and
// FAM gets DrovaneAA itself. Register before
// PassBuilder::registerFunctionAnalyses, which keeps an AAManager already
// there; false when FAM had one already (it is then left as it was).
// Textual alias pipelines name the analysis "drovane-aa" once
// vexa_register_drovane_aa_parsing has been called for PB.
bool vexa_register_drovane_aa(llvm::PassBuilder &PB, llvm::FunctionAnalysisManager &FAM);
void vexa_register_drovane_aa_parsing(llvm::PassBuilder &PB);

#endif
