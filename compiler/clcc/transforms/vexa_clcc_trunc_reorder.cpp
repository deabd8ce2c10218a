// trunc(add x, y) as add(trunc x, trunc y), block by block.

#include "compiler/clcc/transforms/vexa_clcc_trunc_reorder.h"

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/PassRegistry.h>

#include <mutex>

namespace clcc {

// Narrows additions whose result is truncated: each block is walked once, and in front of a
// truncation of an add the truncated operands and a narrow add are built, which then take over the
// truncation's users. From i64 to i32, 0x100000005 + 3 becomes 5 + 3, and both ways give 8.
// Constructing the pass also registers it.
char reorder_trunc::ID = 0;

reorder_trunc::reorder_trunc() : llvm::FunctionPass(ID)
{
    initializereorder_truncPass(*llvm::PassRegistry::getPassRegistry());
}

void reorder_trunc::getAnalysisUsage(llvm::AnalysisUsage &usage) const
{
    // Instructions are added inside blocks and no branch changes, so analyses of the control flow
    // stay valid.
    usage.setPreservesCFG();
}

bool reorder_trunc::runOnFunction(llvm::Function &function)
{
    bool changed = false;
    for (llvm::BasicBlock &block : function)
        changed |= runOnBasicBlock(block);
    return changed;
}

llvm::StringRef reorder_trunc::getPassName() const
{
    return "Reorder truncations";
}

bool reorder_trunc::runOnBasicBlock(llvm::BasicBlock &block)
{
    bool changed = false;
    // New instructions go before the truncation, so the walk never meets
    // them.
    for (auto it = block.begin(); it != block.end();) {
        // The iterator moves on before the rewrite. For trunc(add(add a, b), c) the new truncation
        // of the inner add is not visited, so one run narrows one level.
        llvm::Instruction &instruction = *it++;
        auto *trunc = llvm::dyn_cast<llvm::TruncInst>(&instruction);
        if (trunc == nullptr)
            continue;
        auto *add = llvm::dyn_cast<llvm::BinaryOperator>(trunc->getOperand(0));
        if (add == nullptr || add->getOpcode() != llvm::Instruction::Add)
            continue;
        llvm::IRBuilder<> builder(trunc);
        llvm::Value *left = builder.CreateTrunc(add->getOperand(0), trunc->getType());
        llvm::Value *right = builder.CreateTrunc(add->getOperand(1), trunc->getType());
        llvm::Value *sum = builder.CreateAdd(left, right);
        trunc->replaceAllUsesWith(sum);
        changed = true;
    }
    return changed;
}

void initializereorder_truncPass(llvm::PassRegistry &registry)
{
    static std::once_flag once;
    std::call_once(once, [&registry] {
        // The trailing `true` hands the PassInfo to the registry, which frees it.
        registry.registerPass(*new llvm::PassInfo("Reorder trunc instructions", "truncreorder", &reorder_trunc::ID,
                                                  llvm::PassInfo::NormalCtor_t(llvm::callDefaultCtor<reorder_trunc>),
                                                  false, false),
                              true);
    });
}

} // namespace clcc
