#include "compiler/backend/passes/alloc/vexa_passes_uniform_rewrite.h"

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace vexa {

namespace {

// The module's declaration of the FAU read for Ty: one it already has under
// any name of the identifier, else a new one.
Function *uniformpFauReadDeclaration(Module &M, Type *Ty)
{
    for (Function &F : M)
        if (F.getReturnType() == Ty && intrinsic::lookupIntrinsicID(F.getName()) == intrinsic::drovane_read_fau)
            return &F;
    return intrinsic::getDeclaration(&M, intrinsic::drovane_read_fau, {Ty});
}

// V taken apart in order: value I extracts element I of one vector of Ty.
Value *uniformpTakenApartVector(ArrayRef<Value *> Values, Type *Ty)
{
    auto *First = dyn_cast<ExtractElementInst>(Values[0]);
    auto *VecTy = dyn_cast<FixedVectorType>(Ty);
    if (First == nullptr || VecTy == nullptr || First->getVectorOperand()->getType() != Ty ||
        VecTy->getNumElements() != Values.size())
        return nullptr;
    Value *Vector = First->getVectorOperand();
    for (size_t I = 0; I < Values.size(); ++I) {
        auto *Extract = dyn_cast<ExtractElementInst>(Values[I]);
        auto *Index = Extract ? dyn_cast<ConstantInt>(Extract->getIndexOperand()) : nullptr;
        if (Extract == nullptr || Extract->getVectorOperand() != Vector || Index == nullptr || Index->getValue() != I)
            return nullptr;
    }
    return Vector;
}

} // namespace

uint32_t vexa_uniform_byte_count(Type *Ty)
{
    if (Ty->isPointerTy())
        return 8;
    return static_cast<uint32_t>(Ty->getPrimitiveSizeInBits().getKnownMinSize() / 8);
}

VexaLoadInsertionPoints collectInsertionPoints(Instruction *X)
{
    VexaLoadInsertionPoints Points;
    for (User *U : X->users()) {
        auto *UI = cast<Instruction>(U);
        Instruction *At = UI->getParent() == X->getParent() || isa<PHINode>(UI)
                              ? X->getNextNode()
                              : UI->getParent()->getFirstNonPHIOrDbgOrLifetime();
        auto Found = find_if(Points, [At](const VexaLoadInsertionPoint &P) { return P.At == At; });
        if (Found == Points.end()) {
            Points.push_back({At, {U}});
        } else if (!is_contained(Found->Users, U)) {
            // A user taking the load twice is served once.
            Found->Users.push_back(U);
        }
    }
    return Points;
}

void emitFAURead(IRBuilderBase &Builder, SmallVectorImpl<Value *> &Values, Instruction *X, uint32_t Offset,
                 uint32_t Count)
{
    Type *Ty = X->getType();
    Type *Element = Ty->isVectorTy() ? cast<VectorType>(Ty)->getElementType() : Ty;
    uint32_t Bytes = vexa_uniform_byte_count(Element);
    // An element of no size would never use the count up.
    if (Bytes == 0)
        return;
    Module &M = *X->getModule();
    uint32_t WordBytes = std::max(Bytes, 4u);
    Type *Word = Bytes < 4 ? FixedVectorType::get(Element, WordBytes / Bytes) : Element;
    Value *LastWord = nullptr;
    uint32_t LastWordOffset = 0;
    for (; Count >= Bytes; Offset += Bytes, Count -= Bytes) {
        uint32_t Aligned = Offset & ~3u;
        if (Bytes >= 4) {
            Values.push_back(Builder.CreateCall(uniformpFauReadDeclaration(M, Element), {Builder.getInt32(Aligned)}));
            continue;
        }
        if (LastWord == nullptr || LastWordOffset != Aligned) {
            LastWord = Builder.CreateCall(uniformpFauReadDeclaration(M, Word), {Builder.getInt32(Aligned)});
            LastWordOffset = Aligned;
        }
        Values.push_back(Builder.CreateExtractElement(LastWord, uint64_t((Offset - Aligned) / Bytes)));
    }
}

void rewriteLoadAsFAURead(Instruction *X, uint32_t Offset, uint32_t Count)
{
    for (VexaLoadInsertionPoint &Point : collectInsertionPoints(X)) {
        IRBuilder<> Builder(Point.At);
        SmallVector<Value *, 16> Values;
        emitFAURead(Builder, Values, X, Offset, Count);
        for (User *U : Point.Users)
            replaceLoadInUser(Builder, X, U, Values);
    }
}

void rewriteLoadAsFAUReadAt(Instruction *X, uint32_t Offset)
{
    rewriteLoadAsFAURead(X, Offset, vexa_uniform_byte_count(X->getType()));
}

void replaceLoadInUser(IRBuilderBase &Builder, Instruction *X, User *U, ArrayRef<Value *> Values)
{
    // Nothing read leaves the user on the load.
    if (Values.empty())
        return;
    Type *Ty = X->getType();
    if (Values.size() == 1) {
        Value *V = Values[0];
        if (V->getType() != Ty)
            V = Builder.CreateInsertElement(UndefValue::get(Ty), V, uint64_t(0));
        U->replaceUsesOfWith(X, V);
        return;
    }
    if (auto *Extract = dyn_cast<ExtractElementInst>(U)) {
        auto *Index = dyn_cast<ConstantInt>(Extract->getIndexOperand());
        // An index past the values is served by the rebuilt vector below.
        if (Index != nullptr && Index->getValue().ult(Values.size())) {
            Extract->replaceAllUsesWith(Values[Index->getZExtValue()]);
            return;
        }
    }
    Value *Result = uniformpTakenApartVector(Values, Ty);
    if (Result == nullptr) {
        Result = UndefValue::get(Ty);
        for (size_t I = 0; I < Values.size(); ++I)
            Result = Builder.CreateInsertElement(Result, Values[I], uint64_t(I));
    }
    U->replaceUsesOfWith(X, Result);
}

} // namespace vexa
