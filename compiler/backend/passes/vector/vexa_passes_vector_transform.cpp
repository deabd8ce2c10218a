// VexaVectorTransform: the six- and twelve-element memory accesses and
// offset reads rebuilt on three wider elements.

#include "compiler/backend/passes/vector/vexa_passes_vector_transform.h"

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/PassRegistry.h>

#include <utility>

using namespace llvm;

namespace vexa {

namespace {

using Entry = std::pair<Type *, Instruction *>;
using EntryList = SmallVector<Entry, 8>;

// The offset read a call makes (1518 or 1519), 0 for any other call.
unsigned offsetRead(const CallInst *Call)
{
    const Function *Callee = dyn_cast<Function>(Call->getCalledOperand());
    if (Callee == nullptr || !Callee->isIntrinsic())
        return 0;
    const intrinsic::ID Id = intrinsic::lookupIntrinsicID(Callee->getName());
    return Id == 1518 || Id == 1519 ? Id : 0;
}

// V as type T: V itself when it has T, else a bitcast (folded for a
// constant).
Value *castTo(IRBuilderBase &B, Value *V, Type *T)
{
    return V->getType() == T ? V : B.CreateBitCast(V, T);
}

// A builder right before I: its debug location, no fast-math flags.
void placeAt(IRBuilder<> &B, Instruction *I)
{
    B.SetInsertPoint(I);
    B.clearFastMathFlags();
    B.setDefaultFPMathTag(nullptr);
}

void rewriteLoad(LoadInst *L, Type *E)
{
    IRBuilder<> B(L->getContext());
    placeAt(B, L);
    auto *V3 = FixedVectorType::get(E, 3);
    const unsigned AS = L->getPointerAddressSpace();
    Value *P = castTo(B, L->getPointerOperand(), V3->getPointerTo(AS));
    LoadInst *New = B.CreateAlignedLoad(V3, P, L->getAlign(), L->isVolatile());
    L->replaceAllUsesWith(castTo(B, New, L->getType()));
}

void rewriteCall(CallInst *CI, Type *E, unsigned Id)
{
    IRBuilder<> B(CI->getContext());
    placeAt(B, CI);
    auto *V3 = FixedVectorType::get(E, 3);
    Function *Callee = intrinsic::getDeclaration(CI->getModule(), Id, {V3});
    SmallVector<Value *, 4> Args;
    const unsigned Passed = Id == 1519 ? 4 : 3;
    for (unsigned K = 0; K < Passed && K < CI->arg_size(); ++K)
        Args.push_back(CI->getArgOperand(K));
    CallInst *New = B.CreateCall(Callee, Args);
    CI->replaceAllUsesWith(castTo(B, New, CI->getType()));
}

void rewriteStore(StoreInst *S, Type *E)
{
    IRBuilder<> B(S->getContext());
    placeAt(B, S);
    auto *V3 = FixedVectorType::get(E, 3);
    const unsigned AS = S->getPointerAddressSpace();
    Value *P = castTo(B, S->getPointerOperand(), V3->getPointerTo(AS));
    Value *X = castTo(B, S->getValueOperand(), V3);
    B.CreateAlignedStore(X, P, S->getAlign(), S->isVolatile());
}

// Whether the declaration of the call's intrinsic on V3 matches what the
// call passes; a call that does not keeps its form.
bool callFits(CallInst *CI, Type *E, unsigned Id)
{
    Function *Callee = intrinsic::getDeclaration(CI->getModule(), Id, {FixedVectorType::get(E, 3)});
    const unsigned Passed = Id == 1519 ? 4 : 3;
    if (Callee == nullptr || CI->arg_size() < Passed || Callee->getFunctionType()->getNumParams() != Passed)
        return false;
    for (unsigned K = 0; K < Passed; ++K)
        if (Callee->getFunctionType()->getParamType(K) != CI->getArgOperand(K)->getType())
            return false;
    return true;
}

} // namespace

char VexaVectorTransform::ID = 0;

VexaVectorTransform::VexaVectorTransform() : FunctionPass(ID) {}

void VexaVectorTransform::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.setPreservesCFG();
}

bool VexaVectorTransform::getVec3ElementType(Type *T, Type *&Element)
{
    auto *VT = dyn_cast<FixedVectorType>(T);
    if (VT == nullptr)
        return false;
    Type *E = VT->getElementType();
    const unsigned N = VT->getNumElements();
    LLVMContext &C = T->getContext();
    Type *Found = nullptr;
    if (N == 6 && E->isIntegerTy(16))
        Found = Type::getInt32Ty(C);
    else if (N == 12 && E->isIntegerTy(8))
        Found = Type::getInt32Ty(C);
    else if (N == 6 && E->isIntegerTy(8))
        Found = Type::getInt16Ty(C);
    else if (N == 6 && E->isHalfTy())
        Found = Type::getFloatTy(C);
    if (Found == nullptr)
        return false;
    Element = Found;
    return true;
}

bool VexaVectorTransform::transformBlock(BasicBlock &BB)
{
    EntryList Loads, Calls, Stores;
    for (Instruction &I : BB) {
        Type *E = nullptr;
        if (auto *L = dyn_cast<LoadInst>(&I)) {
            if (getVec3ElementType(L->getType(), E))
                Loads.push_back({E, L});
        } else if (auto *S = dyn_cast<StoreInst>(&I)) {
            if (getVec3ElementType(S->getValueOperand()->getType(), E))
                Stores.push_back({E, S});
        } else if (auto *CI = dyn_cast<CallInst>(&I)) {
            const unsigned Id = offsetRead(CI);
            // A call whose operands the wider declaration does not take
            // stays: rebuilding it would not verify.
            if (Id != 0 && getVec3ElementType(CI->getType(), E) && callFits(CI, E, Id))
                Calls.push_back({E, CI});
        }
    }
    for (Entry &L : Loads) {
        rewriteLoad(cast<LoadInst>(L.second), L.first);
        L.second->eraseFromParent();
    }
    for (Entry &C : Calls) {
        auto *CI = cast<CallInst>(C.second);
        rewriteCall(CI, C.first, offsetRead(CI));
        CI->eraseFromParent();
    }
    for (Entry &S : Stores) {
        rewriteStore(cast<StoreInst>(S.second), S.first);
        S.second->eraseFromParent();
    }
    return !Loads.empty() || !Calls.empty() || !Stores.empty();
}

bool VexaVectorTransform::runOnFunction(Function &F)
{
    bool Changed = false;
    for (BasicBlock &BB : F)
        Changed |= transformBlock(BB);
    return Changed;
}

FunctionPass *createVexaVectorTransformPass()
{
    return new VexaVectorTransform();
}

namespace {

RegisterPass<VexaVectorTransform> VexaVectorTransformRegistration("VexaVectorTransform", "", false, false);

} // namespace

} // namespace vexa
