// Multiply-add fusion and the plain expansion of shuffles.

#include "compiler/llvm-changes/ir/vexa_llx_passes.h"

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/Triple.h>
#include <llvm/Analysis/TargetFolder.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstVisitor.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PatternMatch.h>

using namespace llvm;

namespace {

using Builder = IRBuilder<TargetFolder>;

// V as a single-use call of the Drovane multiply, or null.
CallInst *matchMultiply(Value *V)
{
    auto *Call = dyn_cast<CallInst>(V);
    if (!Call || !Call->hasOneUse() || Call->arg_size() != 2)
        return nullptr;
    auto *Callee = dyn_cast<Function>(Call->getCalledOperand());
    if (!Callee || vexa::intrinsic::lookupIntrinsicID(Callee->getName()) != vexa::intrinsic::drovane_fmul_n)
        return nullptr;
    return Call;
}

// Which operand of the multiply-add a subtraction negates.
enum class Negate { None, Addend, SecondFactor };

class Combiner : public InstVisitor<Combiner, bool> {
  public:
    Combiner(Function &F, bool InsertShuffleCombines)
        : M(*F.getParent()), B(F.getContext(), TargetFolder(M.getDataLayout())),
          InsertShuffleCombines(InsertShuffleCombines)
    {
    }

    bool visitInstruction(Instruction &) { return false; }

    bool visitFAdd(BinaryOperator &I)
    {
        if (!I.hasAllowContract())
            return false;
        if (CallInst *Mul = matchMultiply(I.getOperand(0)))
            return fuse(I, *Mul, I.getOperand(1), Negate::None);
        if (CallInst *Mul = matchMultiply(I.getOperand(1)))
            return fuse(I, *Mul, I.getOperand(0), Negate::None);
        return false;
    }

    bool visitFSub(BinaryOperator &I)
    {
        if (PatternMatch::match(&I, PatternMatch::m_FNeg(PatternMatch::m_Value())) || !I.hasAllowContract())
            return false;
        if (CallInst *Mul = matchMultiply(I.getOperand(0)))
            return fuse(I, *Mul, I.getOperand(1), Negate::Addend);
        if (CallInst *Mul = matchMultiply(I.getOperand(1)))
            return fuse(I, *Mul, I.getOperand(0), Negate::SecondFactor);
        return false;
    }

    bool visitShuffleVectorInst(ShuffleVectorInst &I)
    {
        if (InsertShuffleCombines)
            return false;
        auto *SrcTy = dyn_cast<FixedVectorType>(I.getOperand(0)->getType());
        auto *Ty = dyn_cast<FixedVectorType>(I.getType());
        if (!SrcTy || !Ty)
            return false;
        unsigned L = SrcTy->getNumElements();
        B.SetInsertPoint(&I);
        Value *Result = UndefValue::get(Ty);
        ArrayRef<int> Mask = I.getShuffleMask();
        for (unsigned Lane = 0; Lane < Ty->getNumElements(); Lane++) {
            int Mi = Mask[Lane];
            if (Mi < 0)
                continue;
            unsigned Ui = static_cast<unsigned>(Mi);
            Value *Elt = Ui < L ? B.CreateExtractElement(I.getOperand(0), B.getInt64(Ui))
                                : B.CreateExtractElement(I.getOperand(1), B.getInt64(Ui - L));
            Result = B.CreateInsertElement(Result, Elt, B.getInt32(Lane));
        }
        I.replaceAllUsesWith(Result);
        I.eraseFromParent();
        return true;
    }

  private:
    // I becomes 1567(a, b, Addend) of Mul's factors a and b, with the
    // negation the subtraction asks for; Mul, used only by I, goes with it.
    bool fuse(BinaryOperator &I, CallInst &Mul, Value *Addend, Negate Neg)
    {
        Function *Fma =
            vexa::intrinsic::getDeclaration(&M, vexa::intrinsic::drovane_private_fma_n_round_ne, {I.getType()});
        if (!Fma)
            return false; // the name is taken by a function of another type
        B.SetInsertPoint(&I);
        Value *A = Mul.getArgOperand(0);
        Value *Bf = Mul.getArgOperand(1);
        if (Neg == Negate::Addend)
            Addend = B.CreateFNeg(Addend);
        else if (Neg == Negate::SecondFactor)
            Bf = B.CreateFNeg(Bf);
        CallInst *Call = B.CreateCall(Fma, {A, Bf, Addend});
        I.replaceAllUsesWith(Call);
        I.eraseFromParent();
        Mul.eraseFromParent();
        return true;
    }

    Module &M;
    Builder B;
    bool InsertShuffleCombines;
};

} // namespace

namespace vexa {

PreservedAnalyses DrovaneCombinePass::run(Function &F, FunctionAnalysisManager &)
{
    if (!F.getParent() || !triple::isOwnArch(Triple(F.getParent()->getTargetTriple())))
        return PreservedAnalyses::all();
    Combiner C(F, InsertShuffleCombines);
    bool Changed = false;
    for (BasicBlock &BB : F)
        for (Instruction &I : make_early_inc_range(BB))
            Changed |= C.visit(I);
    if (!Changed)
        return PreservedAnalyses::all();
    PreservedAnalyses PA;
    PA.preserveSet<CFGAnalyses>();
    return PA;
}

} // namespace vexa
