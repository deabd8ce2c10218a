// Thread-dependent values and blocks per dimension, from the divergent
// edges still in force at each block.

#include "compiler/clcc/analysis/vexa_clcc_uniform_variables.h"

#include "compiler/clcc/builtins/vexa_clcc_builtin_classify.h"
#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"

#include <llvm/ADT/PostOrderIterator.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Instructions.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

#include <deque>
#include <mutex>

namespace clcc {

// Finds, per work-item dimension, the instructions whose value may differ between work-items and
// the blocks that not all of them are known to run together. compute selects the functions, and
// compute_function applies block_controlling_edges and is_uniform over a worklist until nothing
// changes. The two feed each other: a dependent terminator turns its block into a divergent branch
// with numbered edges, the edges flow into later blocks, and a phi reached over several edges
// becomes dependent. The pass forms supply the thread-dependence masks and, through
// post_dominator_tree, the tree that shows where paths join.
UniformVariableState::~UniformVariableState() = default;

void UniformVariableState::compute(llvm::Module &module, const ThreadDependentState &masks)
{
    // Only the address is kept, so the masks must live as long as this state is used for queries.
    thread_dependence = &masks;
    for (unsigned dimension = 0; dimension < thread_dimension_count; dimension++) {
        values[dimension].clear();
        blocks[dimension].clear();
    }
    barrier_blocks.clear();
    for (llvm::Function &function : module) {
        if (function.isDeclaration())
            continue;
        // Functions outside these two lists add nothing to the sets, so the absence of their
        // instructions there does not show that they are uniform.
        if (!is_in_named_metadata(module, &function, "kernel") && !is_in_named_metadata(module, &function, "transform"))
            continue;
        for (unsigned dimension = 0; dimension < thread_dimension_count; dimension++)
            compute_function(function, dimension);
    }
}

void UniformVariableState::compute_function(llvm::Function &function, unsigned dimension)
{
    for (llvm::BasicBlock &block : function) {
        for (llvm::Instruction &instruction : block) {
            if (is_barrier_call(instruction)) {
                barrier_blocks.insert(&block);
                break;
            }
        }
    }
    // Edge numbers and sets are valid for one function and one dimension, so they start afresh
    // here, while values and blocks collect over all functions.
    divergent_branches.clear();
    controlling_edges.clear();
    edge_indices.clear();
    edge_owners.clear();
    // Bit 0 stands for the function's entry. The other bits allow for every block with several
    // successors turning out divergent, so edge_index stays below edge_count and all the sets can
    // share one size.
    edge_count = 1;
    for (llvm::BasicBlock &block : function) {
        const llvm::Instruction *terminator = block.getTerminator();
        if (terminator != nullptr && terminator->getNumSuccessors() > 1)
            edge_count += terminator->getNumSuccessors();
    }
    for (llvm::BasicBlock &block : function)
        controlling_edges[&block] = llvm::BitVector(edge_count);
    // Takes slot 0 for the entry, so that the first registered edge gets number 1.
    edge_owners.push_back(&function.getEntryBlock());

    llvm::PostDominatorTree *tree = post_dominator_tree(function);
    std::deque<llvm::BasicBlock *> work;
    std::set<llvm::BasicBlock *> queued;
    // Reverse post-order visits a block after its predecessors, except across back edges, so most
    // facts arrive in the first sweep.
    for (llvm::BasicBlock *block : llvm::ReversePostOrderTraversal<llvm::Function *>(&function)) {
        work.push_back(block);
        queued.insert(block);
    }
    std::set<llvm::Instruction *> &dependent = values[dimension];
    while (!work.empty()) {
        llvm::BasicBlock *block = work.front();
        work.pop_front();
        // Taken out before the block is processed, so that a block whose results affect itself, as
        // in a loop, can be queued again.
        queued.erase(block);
        std::set<llvm::BasicBlock *> revisit;

        llvm::BitVector edges = block_controlling_edges(block, tree);
        if (edges != controlling_edges[block]) {
            controlling_edges[block] = edges;
            // The successors of a divergent branch take the number of their own edge instead of
            // this block's set, so they need no visit for this change.
            if (divergent_branches.count(block) == 0)
                revisit.insert(llvm::succ_begin(block), llvm::succ_end(block));
            for (llvm::Instruction &instruction : *block)
                for (llvm::User *user : instruction.users())
                    if (auto *phi = llvm::dyn_cast<llvm::PHINode>(user))
                        revisit.insert(phi->getParent());
        }
        for (llvm::Instruction &instruction : *block) {
            // Instructions are only ever added to the set, never removed, which helps the worklist
            // come to an end.
            if (dependent.count(&instruction) != 0 || is_uniform(instruction, dimension))
                continue;
            dependent.insert(&instruction);
            for (llvm::User *user : instruction.users())
                if (auto *use = llvm::dyn_cast<llvm::Instruction>(user))
                    revisit.insert(use->getParent());
            // The insertion succeeds once per block, so its edges are numbered once. They must be
            // registered before a successor is processed, because edge_index returns 0, the
            // entry's bit, for an unknown edge.
            if (instruction.isTerminator() && instruction.getNumSuccessors() > 1 &&
                divergent_branches.insert(block).second) {
                revisit.insert(llvm::succ_begin(block), llvm::succ_end(block));
                register_edges(block);
            }
        }
        for (llvm::BasicBlock *next : revisit) {
            if (queued.insert(next).second)
                work.push_back(next);
        }
    }

    // A block counts as thread-dependent unless its set is exactly the entry bit: {0} stays out,
    // while {1} and {0, 1} go in. So does an unreachable block, whose set stays empty.
    llvm::BitVector entry_only(edge_count);
    entry_only.set(0);
    for (llvm::BasicBlock &block : function) {
        if (controlling_edges[&block] != entry_only)
            blocks[dimension].insert(&block);
    }
}

llvm::BitVector UniformVariableState::block_controlling_edges(llvm::BasicBlock *block, llvm::PostDominatorTree *tree)
{
    llvm::BitVector edges(edge_count);
    // A block with a barrier is treated like the entry: whatever edges lead to it, its set is the
    // entry bit alone, and the blocks after it start from there.
    if (barrier_blocks.count(block) != 0 || block->isEntryBlock()) {
        edges.set(0);
        return edges;
    }
    for (llvm::BasicBlock *predecessor : llvm::predecessors(block)) {
        if (divergent_branches.count(predecessor) != 0)
            edges.set(edge_index(predecessor, block));
        else
            edges |= controlling_edges[predecessor];
    }
    // Without a tree, or for a block the tree does not hold, no paths are joined and the edges
    // stay in force.
    llvm::DomTreeNode *node = tree != nullptr ? tree->getNode(block) : nullptr;
    if (node == nullptr)
        return edges;
    // The work-items a divergent branch split meet again here.
    std::vector<llvm::BasicBlock *> joined;
    // Let the entry A branch divergently to B and C over edges 1 and 2, both going on to D. D
    // first collects {1, 2}. A is D's child in the tree, so D adds A's set {0} and then drops 1
    // and 2, which leaves {0}. B and C remain thread-dependent, D does not.
    for (llvm::DomTreeNode *child : node->children()) {
        llvm::BasicBlock *branch = child->getBlock();
        if (branch != nullptr && divergent_branches.count(branch) != 0) {
            edges |= controlling_edges[branch];
            joined.push_back(branch);
        }
    }
    // Clearing waits until the sets of all joined branches are merged, since the set of one may
    // contain an edge of another.
    for (llvm::BasicBlock *branch : joined)
        for (llvm::BasicBlock *successor : llvm::successors(branch))
            edges.reset(edge_index(branch, successor));
    return edges;
}

bool UniformVariableState::is_uniform(llvm::Instruction &instruction, unsigned dimension) const
{
    const std::set<llvm::Instruction *> &dependent = values[dimension];
    if (dependent.count(&instruction) != 0)
        return false;
    for (llvm::Value *operand : instruction.operands()) {
        auto *source = llvm::dyn_cast<llvm::Instruction>(operand);
        if (source != nullptr && dependent.count(source) != 0)
            return false;
    }
    // A phi can differ even when each incoming value is uniform, because the path taken picks the
    // value. In a diamond over edges 1 and 2 it sees two bits and is dependent; behind a uniform
    // branch from the entry, both sides carry only bit 0 and it stays uniform.
    if (auto *phi = llvm::dyn_cast<llvm::PHINode>(&instruction)) {
        llvm::BitVector incoming(edge_count);
        for (llvm::BasicBlock *from : phi->blocks()) {
            if (divergent_branches.count(from) != 0) {
                incoming.set(edge_index(from, phi->getParent()));
            } else {
                auto it = controlling_edges.find(from);
                if (it != controlling_edges.end())
                    incoming |= it->second;
            }
        }
        if (incoming.count() != 1)
            return false;
    }
    // An alloca counts as dependent, and through the operand check above so does every load that
    // uses its address.
    if (llvm::isa<llvm::AllocaInst>(instruction))
        return false;
    if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction)) {
        const auto *callee = llvm::dyn_cast<llvm::Function>(call->getCalledOperand()->stripPointerCasts());
        // The target of an indirect call is unknown, so its result is taken as dependent.
        if (callee == nullptr)
            return false;
        if (thread_dependence != nullptr && thread_dependence->call_depends_on(*callee, *call, dimension))
            return false;
    }
    return true;
}

void UniformVariableState::register_edges(llvm::BasicBlock *branch)
{
    std::map<llvm::BasicBlock *, uint32_t> &indices = edge_indices[branch];
    for (llvm::BasicBlock *successor : llvm::successors(branch)) {
        // The size of edge_owners is the next free number: a first two-way branch gets 1 and 2,
        // the next one 3 and 4. If two edges lead to the same successor, the later number replaces
        // the earlier one in the map.
        indices[successor] = static_cast<uint32_t>(edge_owners.size());
        edge_owners.push_back(branch);
    }
}

uint32_t UniformVariableState::edge_index(llvm::BasicBlock *from, llvm::BasicBlock *to) const
{
    auto branch = edge_indices.find(from);
    if (branch == edge_indices.end())
        return 0;
    auto edge = branch->second.find(to);
    return edge == branch->second.end() ? 0 : edge->second;
}

llvm::PostDominatorTree *UniformVariableAnalysisPass::Result::post_dominator_tree(llvm::Function &)
{
    // The stored result has no analysis manager to ask; block_controlling_edges accepts null and
    // then joins no paths.
    return nullptr;
}

bool UniformVariableAnalysisPass::Result::invalidate(llvm::Module &module, const llvm::PreservedAnalyses &preserved,
                                                     llvm::ModuleAnalysisManager::Invalidator &invalidator)
{
    auto checker = preserved.getChecker<UniformVariableAnalysisPass>();
    if (!checker.preserved() && !checker.preservedSet<llvm::AllAnalysesOn<llvm::Module>>())
        return true;
    // The result holds the address of the masks kept by the manager, so it has to go when they do.
    return invalidator.invalidate<ContainsThreadDependentPass>(module, preserved);
}

llvm::AnalysisKey UniformVariableAnalysisPass::Key;

UniformVariableAnalysisPass::Result UniformVariableAnalysisPass::run(llvm::Module &module,
                                                                     llvm::ModuleAnalysisManager &manager)
{
    const ThreadDependentState &masks = manager.getResult<ContainsThreadDependentPass>(module);
    // Must be set before compute, which asks for a post-dominator tree for each function through
    // the override below.
    function_analyses = &manager.getResult<llvm::FunctionAnalysisManagerModuleProxy>(module).getManager();
    compute(module, masks);
    return Result(*this);
}

llvm::PostDominatorTree *UniformVariableAnalysisPass::post_dominator_tree(llvm::Function &function)
{
    if (function_analyses == nullptr)
        return nullptr;
    return &function_analyses->getResult<llvm::PostDominatorTreeAnalysis>(function);
}

char UniformVariableAnalysisLegacyPass::ID = 0;

UniformVariableAnalysisLegacyPass::UniformVariableAnalysisLegacyPass() : llvm::ModulePass(ID)
{
    initializeUniformVariableAnalysisLegacyPass(*llvm::PassRegistry::getPassRegistry());
}

void UniformVariableAnalysisLegacyPass::getAnalysisUsage(llvm::AnalysisUsage &usage) const
{
    usage.addRequired<ContainsThreadDependentLegacyPass>();
    usage.addRequired<llvm::PostDominatorTreeWrapperPass>();
    usage.setPreservesAll();
}

bool UniformVariableAnalysisLegacyPass::runOnModule(llvm::Module &module)
{
    compute(module, getAnalysis<ContainsThreadDependentLegacyPass>().state());
    return false;
}

llvm::PostDominatorTree *UniformVariableAnalysisLegacyPass::post_dominator_tree(llvm::Function &function)
{
    // The function argument makes the legacy manager run the function pass on demand from within
    // this module pass.
    return &getAnalysis<llvm::PostDominatorTreeWrapperPass>(function).getPostDomTree();
}

void initializeUniformVariableAnalysisLegacyPass(llvm::PassRegistry &registry)
{
    static std::once_flag once;
    std::call_once(once, [&registry] {
        // Both required passes are registered first, so that the pass manager can create them by
        // their IDs.
        initializeContainsThreadDependentLegacyPass(registry);
        llvm::initializePostDominatorTreeWrapperPassPass(registry);
        registry.registerPass(
            *new llvm::PassInfo(
                "Uniform variable analysis", "uniform-variable-analysis", &UniformVariableAnalysisLegacyPass::ID,
                llvm::PassInfo::NormalCtor_t(llvm::callDefaultCtor<UniformVariableAnalysisLegacyPass>), false, true),
            true);
    });
}

} // namespace clcc
