// Thread-dependence masks over the call graph, callees before callers.

#include "compiler/clcc/analysis/vexa_clcc_thread_dependence.h"

#include "compiler/clcc/builtins/vexa_clcc_builtin_classify.h"

#include <llvm/ADT/SCCIterator.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

#include <mutex>

namespace clcc {

namespace {

// Whether `function` itself holds code that depends on `dimension`, given
// the masks of the functions visited before it.
bool clccp_function_depends_on(const ThreadDependentState &state, const llvm::Function &function, unsigned dimension)
{
    // The dimension plays no part in this test, so a legacy atomic function gets all three bits,
    // mask 7, even when it is only declared.
    const llvm::StringRef name = function.getName();
    if (is_legacy_atomic_name(name))
        return true;
    // The position queries are where dependence starts, not functions
    // that depend on it.
    if (is_work_item_id_name(name))
        return false;
    // A declaration has no instructions, so the loop ends at once and the function gets no bit
    // from here.
    for (const llvm::Instruction &instruction : llvm::instructions(function)) {
        const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
        if (call == nullptr)
            continue;
        // Calls through a pointer and calls of intrinsics add nothing to the mask.
        const auto *callee = llvm::dyn_cast<llvm::Function>(call->getCalledOperand());
        if (callee == nullptr || callee->isIntrinsic())
            continue;
        // Reads the masks that compute is still filling, which is why compute has to visit callees
        // before their callers.
        if (state.call_depends_on(*callee, *call, dimension))
            return true;
    }
    return false;
}

} // namespace

void ThreadDependentState::compute(llvm::CallGraph &graph)
{
    call_graph = &graph;
    masks.clear();
    // scc_begin walks the components in post-order, so when a caller is reached, the masks of the
    // components it calls are already in the map.
    for (auto scc = llvm::scc_begin(&graph); !scc.isAtEnd(); ++scc) {
        for (const llvm::CallGraphNode *node : *scc) {
            // The call graph has nodes without a function that stand for calls from and to
            // external code.
            const llvm::Function *function = node->getFunction();
            if (function == nullptr || function->isIntrinsic())
                continue;
            for (unsigned dimension = 0; dimension < thread_dimension_count; dimension++) {
                // An entry is created only when a bit is set. Dependence on dimensions 0 and 2
                // gives 1 | 4 = 5.
                if (clccp_function_depends_on(*this, *function, dimension))
                    masks[function] |= 1u << dimension;
            }
        }
    }
}

uint32_t ThreadDependentState::mask(const llvm::Function *function) const
{
    // Uses find because operator[] would insert an entry and is not available on a const map.
    auto it = masks.find(function);
    return it == masks.end() ? 0 : it->second;
}

bool ThreadDependentState::call_depends_on(const llvm::Function &callee, const llvm::CallInst &call,
                                           unsigned dimension) const
{
    // With mask 5, dimension 1 gives (5 >> 1) & 1 = 0 and dimension 2 gives 1.
    if ((mask(&callee) >> dimension) & 1)
        return true;
    // The position queries carry no mask, because clccp_function_depends_on leaves them out. What
    // they ask for is known only at the call, so the call itself is examined.
    return is_thread_dependent_builtin_name(callee.getName()) &&
           query_bits_use_dimension(work_item_query_bits(&callee, &call), dimension);
}

bool ThreadDependentState::invalidate(llvm::Module &module, const llvm::PreservedAnalyses &preserved,
                                      llvm::ModuleAnalysisManager::Invalidator &invalidator)
{
    auto checker = preserved.getChecker<ContainsThreadDependentPass>();
    // The result survives only if a pass preserved it by name or along with all module analyses.
    if (!checker.preserved() && !checker.preservedSet<llvm::AllAnalysesOn<llvm::Module>>())
        return true;
    // The state keeps a raw pointer to the call graph, so it must not outlive that result.
    return invalidator.invalidate<llvm::CallGraphAnalysis>(module, preserved);
}

llvm::AnalysisKey ContainsThreadDependentPass::Key;

ContainsThreadDependentPass::Result ContainsThreadDependentPass::run(llvm::Module &module,
                                                                     llvm::ModuleAnalysisManager &manager)
{
    state_.compute(manager.getResult<llvm::CallGraphAnalysis>(module));
    // The manager stores a copy, so a later run that refills state_ leaves this result alone.
    return state_;
}

char ContainsThreadDependentLegacyPass::ID = 0;

ContainsThreadDependentLegacyPass::ContainsThreadDependentLegacyPass() : llvm::ModulePass(ID)
{
    initializeContainsThreadDependentLegacyPass(*llvm::PassRegistry::getPassRegistry());
}

void ContainsThreadDependentLegacyPass::getAnalysisUsage(llvm::AnalysisUsage &usage) const
{
    // runOnModule gets the call graph through getAnalysis, which needs it declared here.
    usage.addRequired<llvm::CallGraphWrapperPass>();
    usage.setPreservesAll();
}

bool ContainsThreadDependentLegacyPass::runOnModule(llvm::Module &)
{
    state_.compute(getAnalysis<llvm::CallGraphWrapperPass>().getCallGraph());
    return false;
}

llvm::StringRef ContainsThreadDependentLegacyPass::getPassName() const
{
    return "Analyze thread-dependent instructions";
}

void initializeContainsThreadDependentLegacyPass(llvm::PassRegistry &registry)
{
    static std::once_flag once;
    std::call_once(once, [&registry] {
        // The call graph pass is registered as well, so that the legacy pass manager can create it
        // when this pass requires it.
        llvm::initializeCallGraphWrapperPassPass(registry);
        registry.registerPass(
            *new llvm::PassInfo("Analyze thread-dependent instructions", "analyze-thread-dependent",
                                &ContainsThreadDependentLegacyPass::ID,
                                llvm::PassInfo::NormalCtor_t(llvm::callDefaultCtor<ContainsThreadDependentLegacyPass>),
                                false, true),
            true);
    });
}

} // namespace clcc
