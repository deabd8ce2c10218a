// The legality of kernel transformations over the call graph, callees
// before callers.

#include "compiler/clcc/transforms/vexa_clcc_kernel_legality.h"

#include "compiler/clcc/builtins/vexa_clcc_builtin_classify.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"

#include <llvm/ADT/SCCIterator.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

#include <mutex>

namespace clcc {

namespace {

// Built-ins whose effect a rewritten work-item index would change or that
// tie work-items together. get_enqueued_local_size is among them: the
// transformations rewrite the id and size queries but not it, and its
// library body reads the launched range, which a variant divides.
bool clccp_is_blocker_name(llvm::StringRef name)
{
    if (name.size() > 4 && name.startswith("atom_"))
        return true;
    if (name.size() > 6 && name.startswith("atomic_"))
        return true;
    if (name.size() > 16 && name.startswith("async_work_group_"))
        return true;
    return name == "wait_group_events" || name == "get_enqueued_local_size";
}

bool clccp_is_dimension_query(llvm::StringRef name)
{
    return name == "_Z12get_local_idj" || name == "_Z13get_global_idj" || name == "_Z14get_local_sizej" ||
           name == "_Z15get_global_sizej";
}

struct clccp_legality_walk {
    kernel_transformation_legality &result;
    // Functions that call an id or size query: their callers are blocked.
    std::set<const llvm::Function *> queries;

    // Whether the instruction blocks `function`; a query call that does not
    // block records what it asks for.
    bool blocks(const llvm::Function &function, const llvm::Instruction &instruction)
    {
        if (llvm::isa<llvm::UnreachableInst>(instruction))
            return true;
        const auto *call = llvm::dyn_cast<llvm::CallBase>(&instruction);
        if (call == nullptr)
            return false;
        const llvm::Value *called = call->getCalledOperand();
        const auto *callee = llvm::dyn_cast<llvm::Function>(called->stripPointerCasts());
        if (callee == nullptr)
            return false;
        if (result.blocked.count(callee) != 0 || queries.count(callee) != 0)
            return true;
        if (callee->getIntrinsicID() == llvm::Intrinsic::trap || callee->hasFnAttribute(llvm::Attribute::Convergent))
            return true;
        const llvm::StringRef name = callee->getName();
        if (!is_work_item_id_name(name) && !is_work_size_name(name))
            return false;
        if (called != callee || callee->arg_size() != 1)
            return true;
        queries.insert(&function);
        if (clccp_is_dimension_query(name) && call->arg_size() >= 1) {
            const auto *dimension = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(0));
            if (dimension != nullptr && dimension->getValue().ult(kernel_transformation_dimensions))
                result.dimension_users[dimension->getZExtValue()].insert(&function);
        }
        return false;
    }

    void visit(const llvm::Function &function)
    {
        if (result.blocked.count(&function) != 0)
            return;
        for (const llvm::BasicBlock &block : function) {
            for (const llvm::Instruction &instruction : block) {
                if (blocks(function, instruction)) {
                    result.blocked.insert(&function);
                    return;
                }
            }
        }
    }
};

} // namespace

bool kernel_transformation_legality::is_blocked(const llvm::Function *function) const
{
    return blocked.count(function) != 0;
}

bool kernel_transformation_legality::uses_dimension(const llvm::Function *function, unsigned dimension) const
{
    return dimension_users[dimension].count(function) != 0;
}

bool kernel_transformation_legality::invalidate(llvm::Module &module, const llvm::PreservedAnalyses &preserved,
                                                llvm::ModuleAnalysisManager::Invalidator &invalidator)
{
    auto checker = preserved.getChecker<kernel_transformation_analysis_pass>();
    if (!checker.preserved() && !checker.preservedSet<llvm::AllAnalysesOn<llvm::Module>>())
        return true;
    return invalidator.invalidate<llvm::CallGraphAnalysis>(module, preserved);
}

void compute_kernel_transformation_legality(kernel_transformation_legality &result, llvm::Module &module)
{
    for (const llvm::Function &function : module) {
        bif_signature signature;
        if (demangle_bif_name(function, &signature) && clccp_is_blocker_name(signature.base_name()))
            result.blocked.insert(&function);
    }
    clccp_legality_walk walk{result, {}};
    for (auto scc = llvm::scc_begin(result.call_graph); !scc.isAtEnd(); ++scc) {
        for (const llvm::CallGraphNode *node : *scc) {
            if (node->getFunction() != nullptr)
                walk.visit(*node->getFunction());
        }
    }
}

llvm::AnalysisKey kernel_transformation_analysis_pass::Key;

kernel_transformation_analysis_pass::Result
kernel_transformation_analysis_pass::run(llvm::Module &module, llvm::ModuleAnalysisManager &manager)
{
    kernel_transformation_legality working;
    working.call_graph = &manager.getResult<llvm::CallGraphAnalysis>(module);
    compute_kernel_transformation_legality(working, module);
    return working;
}

char kernel_transformation_analysis_legacy::ID = 0;

kernel_transformation_analysis_legacy::kernel_transformation_analysis_legacy() : llvm::ModulePass(ID)
{
    initializekernel_transformation_analysis_legacyPass(*llvm::PassRegistry::getPassRegistry());
}

void kernel_transformation_analysis_legacy::getAnalysisUsage(llvm::AnalysisUsage &usage) const
{
    usage.addRequired<llvm::CallGraphWrapperPass>();
    usage.setPreservesAll();
}

bool kernel_transformation_analysis_legacy::runOnModule(llvm::Module &module)
{
    legality_ = kernel_transformation_legality();
    legality_.call_graph = &getAnalysis<llvm::CallGraphWrapperPass>().getCallGraph();
    compute_kernel_transformation_legality(legality_, module);
    return false;
}

llvm::StringRef kernel_transformation_analysis_legacy::getPassName() const
{
    return "CLCC Kernel Transformation Legality Analysis";
}

void initializekernel_transformation_analysis_legacyPass(llvm::PassRegistry &registry)
{
    static std::once_flag once;
    std::call_once(once, [&registry] {
        llvm::initializeCallGraphWrapperPassPass(registry);
        registry.registerPass(
            *new llvm::PassInfo(
                "Analysis for kernel transformations", "kernel_transformation_analysis",
                &kernel_transformation_analysis_legacy::ID,
                llvm::PassInfo::NormalCtor_t(llvm::callDefaultCtor<kernel_transformation_analysis_legacy>), false,
                true),
            true);
    });
}

} // namespace clcc
