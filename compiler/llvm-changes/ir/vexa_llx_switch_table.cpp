// Switch lookup tables in address space 1.

#include "compiler/llvm-changes/ir/vexa_llx_passes.h"

#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/Triple.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace {

constexpr unsigned ConstantAddressSpace = 1;

// The address space test also keeps a second run from finding the same table again: a moved one
// has the same name and linkage but is no longer in address space 0.
bool isSwitchTable(const GlobalVariable &G)
{
    return G.getName().startswith("switch.table.") && G.hasPrivateLinkage() && G.isConstant() && G.hasInitializer() &&
           G.getValueType()->isArrayTy() && G.getAddressSpace() == 0;
}

// The element addresses into G, when every use of G is an instruction GEP
// whose every use is a load from it: the only form the lookup builds.
bool collectAccesses(GlobalVariable &G, SmallVectorImpl<GetElementPtrInst *> &Geps)
{
    // An address formed by a constant expression is not an instruction, so its table stays. A
    // table without users passes with no addresses and is still moved.
    for (User *U : G.users()) {
        auto *Gep = dyn_cast<GetElementPtrInst>(U);
        if (!Gep || Gep->getPointerOperand() != &G)
            return false;
        for (User *GU : Gep->users()) {
            auto *Load = dyn_cast<LoadInst>(GU);
            if (!Load || Load->getPointerOperand() != Gep)
                return false;
        }
        Geps.push_back(Gep);
    }
    return true;
}

bool moveTable(GlobalVariable &G)
{
    SmallVector<GetElementPtrInst *, 4> Geps;
    // Nothing has changed yet, so a refusal leaves the table and its accesses as they were, even
    // with Geps partly filled.
    if (!collectAccesses(G, Geps))
        return false;
    Module &M = *G.getParent();
    // The address space is part of a pointer's type, so the global, its addresses and their loads
    // are all made anew: an address of type i32* becomes i32 addrspace(1)*.
    auto *Moved = new GlobalVariable(M, G.getValueType(), /*isConstant=*/true, G.getLinkage(), G.getInitializer(), "",
                                     &G, G.getThreadLocalMode(), ConstantAddressSpace);
    Moved->copyAttributesFrom(&G);
    // Taking the name over, where creating a second global of that name would add a suffix, keeps
    // it unchanged.
    Moved->takeName(&G);
    for (GetElementPtrInst *Gep : Geps) {
        SmallVector<Value *, 2> Indices(Gep->indices());
        GetElementPtrInst *NewGep = GetElementPtrInst::Create(Gep->getSourceElementType(), Moved, Indices, "", Gep);
        NewGep->setIsInBounds(Gep->isInBounds());
        NewGep->takeName(Gep);
        // The iterator steps ahead before the body runs, since the load it stood on is erased.
        for (User *GU : make_early_inc_range(Gep->users())) {
            auto *Load = cast<LoadInst>(GU);
            auto *NewLoad = new LoadInst(Load->getType(), NewGep, "", Load->isVolatile(), Load->getAlign(),
                                         Load->getOrdering(), Load->getSyncScopeID(), Load);
            NewLoad->copyMetadata(*Load);
            NewLoad->takeName(Load);
            Load->replaceAllUsesWith(NewLoad);
            Load->eraseFromParent();
        }
        Gep->eraseFromParent();
    }
    G.eraseFromParent();
    return true;
}

} // namespace

namespace vexa {

PreservedAnalyses DrovaneSwitchTablePass::run(Module &M, ModuleAnalysisManager &)
{
    if (!triple::isOwnArch(Triple(M.getTargetTriple())))
        return PreservedAnalyses::all();
    // The tables are gathered first because moveTable inserts and erases globals, which would
    // disturb a walk over the module's list.
    SmallVector<GlobalVariable *, 4> Tables;
    for (GlobalVariable &G : M.globals())
        if (isSwitchTable(G))
            Tables.push_back(&G);
    bool Changed = false;
    for (GlobalVariable *G : Tables)
        Changed |= moveTable(*G);
    if (!Changed)
        return PreservedAnalyses::all();
    // Addresses and loads are replaced within their blocks, so analyses of the control flow still
    // hold. Nothing else is declared preserved.
    PreservedAnalyses PA;
    PA.preserveSet<CFGAnalyses>();
    return PA;
}

} // namespace vexa
