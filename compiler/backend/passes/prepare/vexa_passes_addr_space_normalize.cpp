#include "compiler/backend/passes/prepare/vexa_passes_addr_space_normalize.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/PassRegistry.h>

using namespace llvm;

namespace vexa {

namespace {

enum : unsigned { GlobalAddressSpace = 1 };

// The pointer an atomic is to use: the builder folds a constant pointer into
// a constant cast and inserts an instruction (with the atomic's debug
// location) otherwise.
bool moveToGlobal(Instruction &Atomic)
{
    Use &Pointer = Atomic.getOperandUse(0);
    auto *Type = dyn_cast<PointerType>(Pointer->getType());
    if (Type == nullptr || Type->getAddressSpace() == GlobalAddressSpace)
        return false;
    IRBuilder<> Builder(&Atomic);
    Pointer.set(
        Builder.CreateAddrSpaceCast(Pointer.get(), PointerType::getWithSamePointeeType(Type, GlobalAddressSpace)));
    return true;
}

} // namespace

char VexaAddrSpaceNormalize::ID = 0;

VexaAddrSpaceNormalize::VexaAddrSpaceNormalize() : FunctionPass(ID) {}

void VexaAddrSpaceNormalize::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.setPreservesCFG();
}

bool VexaAddrSpaceNormalize::runOnFunction(Function &F)
{
    bool Changed = false;
    for (BasicBlock &Block : F)
        for (Instruction &I : Block)
            if (isa<AtomicCmpXchgInst>(I) || isa<AtomicRMWInst>(I))
                Changed |= moveToGlobal(I);
    return Changed;
}

FunctionPass *createVexaAddrSpaceNormalizePass()
{
    return new VexaAddrSpaceNormalize();
}

namespace {

// The pipelines find the pass by its argument in LLVM's registry.
RegisterPass<VexaAddrSpaceNormalize> VexaAddrSpaceNormalizeRegistration("VexaAddrSpaceNormalize", "", false, false);

} // namespace

} // namespace vexa
