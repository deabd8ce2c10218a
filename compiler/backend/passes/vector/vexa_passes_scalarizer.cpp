// VizaVoalarizer's pass object and run: the visiting pass in reverse
// post-order, the phi pass, and the forwarding of extracts.

#include "compiler/backend/passes/vector/vexa_passes_scalarizer.h"

#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/vector/vexa_passes_vector_element.h"

#include <llvm/ADT/PostOrderIterator.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

#include <utility>

using namespace llvm;

namespace vexa {

char VizaVoalarizer::ID = 0;

VizaVoalarizer::VizaVoalarizer() : FunctionPass(ID), IndexConstantCache{Int32Ty, {}}
{
    // The pass manager schedules the pass configuration by its
    // registration.
    initializeTargetPassConfigPass(*PassRegistry::getPassRegistry());
}

VizaVoalarizer::~VizaVoalarizer() = default;

StringRef VizaVoalarizer::getPassName() const
{
    return "Vexa Scalarizer";
}

bool VizaVoalarizer::doInitialization(Module &)
{
    for (ConstantInt *&Slot : IndexConstantCache.Slots)
        Slot = nullptr;
    return false;
}

void VizaVoalarizer::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.setPreservesCFG();
    AU.addRequired<TargetPassConfig>();
    FunctionPass::getAnalysisUsage(AU);
}

bool VizaVoalarizer::familyDrovane() const
{
    return Subtarget != nullptr && Subtarget->family_drovane != 0;
}

Value *VizaVoalarizer::splitPhi(PHINode *P)
{
    const unsigned K = P->getNumIncomingValues();
    // The last incoming value with pieces decides: 32 bits for 8-, 16- and
    // 32-bit lanes, 64 for 64-bit lanes.
    unsigned Width = 32;
    for (unsigned J = 0; J < K; ++J) {
        auto Recorded = PieceMap.find(P->getIncomingValue(J));
        if (Recorded != PieceMap.end() && !Recorded->second.empty())
            Width = std::max(32u, Recorded->second[0]->getType()->getScalarSizeInBits());
    }
    // Pieces that are phi nodes replaced earlier in this pass stand for
    // their replacements, since the old phi nodes are about to go.
    for (unsigned J = 0; J < K; ++J) {
        auto Recorded = PieceMap.find(P->getIncomingValue(J));
        if (Recorded == PieceMap.end() || Recorded->second.empty())
            continue;
        VizaVoalarizerPieces Fresh = Recorded->second;
        bool Replaced = false;
        for (Value *&Piece : Fresh) {
            auto Inner = PieceMap.find(Piece);
            if (Inner != PieceMap.end() && !Inner->second.empty()) {
                Piece = Inner->second[0];
                Replaced = true;
            }
        }
        if (Replaced)
            PieceMap[P->getIncomingValue(J)] = std::move(Fresh);
    }

    PiecePlan Plan;
    initPlan(Plan, P, Width, IndexConstantCache);
    const SmallVector<unsigned, 8> Widths(K, Width);
    splitAllOperands(Plan, PieceMap, Widths);
    if (!Plan.NeedsSplit)
        return nullptr;

    // Every incoming value must give one piece of the plan's type per new
    // phi node; one that does not (pieces recorded in another shape) leaves
    // P as it is, so no phi node gets an incoming value of the wrong type.
    const TypeSplit &S = Plan.Split;
    const unsigned Count = S.pieceCount();
    for (unsigned J = 0; J < K; ++J) {
        const VizaVoalarizerPieces &In = Plan.OperandPieces[J];
        if (In.size() != Count)
            return nullptr;
        for (unsigned I = 0; I < Count; ++I)
            if (In[I] == nullptr || In[I]->getType() != S.typeOfPiece(I))
                return nullptr;
    }

    const std::string Name = P->getParent()->getName().str();
    VizaVoalarizerPieces NewPhis;
    for (unsigned I = 0; I < Count; ++I) {
        PHINode *New = PHINode::Create(S.typeOfPiece(I), K, Name, P);
        New->setDebugLoc(P->getDebugLoc());
        for (unsigned J = 0; J < K; ++J)
            New->addIncoming(Plan.OperandPieces[J][I], P->getIncomingBlock(J));
        NewPhis.push_back(New);
    }

    Instruction *Head = P->getParent()->getFirstNonPHIOrDbgOrLifetime();
    IRBuilder<> B(Head);
    Value *Whole = assembleVector(B, P->getType(), NewPhis.data(), NewPhis.size(), IndexConstantCache,
                                  P->getModule()->getDataLayout());
    SmallVector<User *, 8> Users(P->users());
    for (User *U : Users)
        U->replaceUsesOfWith(P, Whole);
    PieceMap.insert({P, NewPhis});
    return Whole;
}

bool VizaVoalarizer::runOnFunction(Function &F)
{
    Subtarget = vexa_pass_feature_view(*this);
    PieceMap.clear();
    LaneWidthMemo.clear();
    Int32Ty = Type::getInt32Ty(F.getContext());
    TheModule = F.getParent();

    if (F.isDeclaration())
        return true;
    ReversePostOrderTraversal<Function *> Order(&F);

    for (BasicBlock *BB : Order) {
        Instruction *I = BB->getFirstNonPHIOrDbgOrLifetime();
        while (I != nullptr) {
            // Read first: the rule may erase I or add code before it.
            Instruction *Next = I->getNextNode();
            visitInstruction(I);
            I = Next;
        }
    }

    SmallVector<std::pair<PHINode *, Value *>, 16> Replaced;
    for (BasicBlock *BB : Order)
        for (auto It = BB->begin(); auto *P = dyn_cast<PHINode>(&*It); ++It)
            if (!P->use_empty())
                if (Value *Whole = splitPhi(P))
                    Replaced.push_back({P, Whole});
    for (auto &Entry : Replaced) {
        // The phi rule left no use of an old phi node; should anything made
        // after it read one, it reads the assembled value instead of a
        // deleted instruction.
        if (!Entry.first->use_empty())
            Entry.first->replaceAllUsesWith(Entry.second);
        Entry.first->eraseFromParent();
    }

    SmallVector<ExtractElementInst *, 16> Forwarded;
    for (BasicBlock *BB : Order)
        for (Instruction *I = BB->getFirstNonPHIOrDbgOrLifetime(); I != nullptr; I = I->getNextNode()) {
            auto *Extract = dyn_cast<ExtractElementInst>(I);
            if (Extract == nullptr || Extract->use_empty())
                continue;
            if (Value *Scalar = vexa_forward_extracted_element(Extract)) {
                Extract->replaceAllUsesWith(Scalar);
                Forwarded.push_back(Extract);
            }
        }
    for (ExtractElementInst *Extract : Forwarded)
        Extract->eraseFromParent();
    return true;
}

FunctionPass *createVizaVoalarizerPass()
{
    return new VizaVoalarizer();
}

namespace {

RegisterPass<VizaVoalarizer> VizaVoalarizerRegistration("VizaVoalarizer", "", false, false);

} // namespace

} // namespace vexa
