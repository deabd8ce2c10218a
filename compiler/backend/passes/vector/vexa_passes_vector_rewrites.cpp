// The scalariser's piece builders for shuffles, selects and wide memory
// accesses, on the scalariser's plan helpers. Pieces are recorded only
// for a value that has none yet: a value's pieces, once handed out, stay.

#include "compiler/backend/passes/vector/vexa_passes_vector_rewrites.h"

#include "compiler/backend/passes/support/vexa_passes_memop_metadata.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Support/MathExtras.h>

using namespace llvm;

namespace vexa {

namespace {

// Lane L of Pieces, each D lanes wide; null past the last piece.
Value *laneOf(IRBuilderBase &B, const VizaVoalarizerPieces &Pieces, unsigned D, unsigned L,
              VizaVoalarizerIndexConstantCache &Cache)
{
    const unsigned O = L / D;
    if (O >= Pieces.size() || Pieces[O] == nullptr)
        return nullptr;
    Value *Piece = Pieces[O];
    if (!isa<FixedVectorType>(Piece->getType()))
        return Piece;
    if (L % D >= vexa_scalarizer_lane_count(Piece->getType()))
        return nullptr;
    return extractElementThroughInserts(B, Piece, L % D, Cache);
}

} // namespace

void vexa_scalarize_shuffle(VizaVoalarizerPieceMap &PieceMap, ShuffleVectorInst *I, const PiecePlan &Plan)
{
    if (Plan.OperandPieces.size() < 2 || Plan.OperandPieces[0].empty() || Plan.OperandPieces[0][0] == nullptr)
        return;
    const VizaVoalarizerPieces *Ops[2] = {&Plan.OperandPieces[0], &Plan.OperandPieces[1]};
    const unsigned N = vexa_scalarizer_lane_count(I->getOperand(0)->getType());
    const unsigned D = vexa_scalarizer_lane_count((*Ops[0])[0]->getType());
    const TypeSplit &S = Plan.Split;
    const unsigned L0 = vexa_scalarizer_lane_count(S.PieceType);
    Value *Undef = UndefValue::get(cast<VectorType>(I->getType())->getElementType());
    ArrayRef<int> Mask = I->getShuffleMask();
    IRBuilder<> B(I);
    VizaVoalarizerIndexConstantCache &Cache = *Plan.IndexConstantCache;

    VizaVoalarizerPieces Result;
    for (unsigned P = 0; P < S.pieceCount(); ++P) {
        const unsigned First = P * L0;
        Type *T = S.typeOfPiece(P);
        const unsigned G = vexa_scalarizer_lane_count(T);
        // Reuse: every lane defined, from one operand piece, in order.
        const int L = First < Mask.size() ? Mask[First] : UndefMaskElem;
        if (L != UndefMaskElem) {
            const unsigned Side = unsigned(L) < N ? 0 : 1;
            const unsigned O = (unsigned(L) - Side * N) / D;
            bool Whole = O < Ops[Side]->size() && (*Ops[Side])[O] != nullptr && (*Ops[Side])[O]->getType() == T;
            for (unsigned J = 0; Whole && J < G; ++J) {
                const int W = First + J < Mask.size() ? Mask[First + J] : UndefMaskElem;
                const unsigned WSide = unsigned(W) < N ? 0 : 1;
                const unsigned Lane = unsigned(W) - WSide * N;
                Whole = W != UndefMaskElem && WSide == Side && Lane / D == O && Lane % D == J;
            }
            if (Whole) {
                Result.push_back((*Ops[Side])[O]);
                continue;
            }
        }
        SmallVector<Value *, 16> Lanes;
        for (unsigned J = 0; J < G; ++J) {
            const int W = First + J < Mask.size() ? Mask[First + J] : UndefMaskElem;
            if (W == UndefMaskElem) {
                Lanes.push_back(Undef);
                continue;
            }
            const unsigned WSide = unsigned(W) < N ? 0 : 1;
            Value *Lane = laneOf(B, *Ops[WSide], D, unsigned(W) - WSide * N, Cache);
            // Operand pieces that do not cover the operand: the shuffle
            // stays as it is.
            if (Lane == nullptr)
                return;
            Lanes.push_back(Lane);
        }
        Result.push_back(assembleVector(B, T, Lanes.data(), Lanes.size(), Cache, *Plan.DataLayout));
    }
    PieceMap.insert({I, std::move(Result)});
}

void vexa_scalarize_select(VizaVoalarizerPieceMap &PieceMap, SelectInst *I, const PiecePlan &Plan)
{
    const unsigned Count = Plan.Split.pieceCount();
    const auto &Ops = Plan.OperandPieces;
    if (Ops.size() < 3 || Ops[0].empty() || Ops[1].size() < Count || Ops[2].size() < Count)
        return;
    if (Count == 1) {
        for (unsigned K = 0; K < 3; ++K)
            if (Ops[K][0]->getType() != I->getOperand(K)->getType())
                return;
        for (unsigned K = 0; K < 3; ++K)
            I->setOperand(K, Ops[K][0]);
        return;
    }
    const bool VectorCondition = isa<VectorType>(I->getCondition()->getType());
    if (VectorCondition && Ops[0].size() < Count)
        return;
    for (unsigned P = 0; P < Count; ++P) {
        Value *C = Ops[0][VectorCondition ? P : 0];
        if (Ops[1][P]->getType() != Ops[2][P]->getType() ||
            (isa<VectorType>(C->getType()) &&
             vexa_scalarizer_lane_count(C->getType()) != vexa_scalarizer_lane_count(Ops[1][P]->getType())))
            return;
    }
    IRBuilder<> B(I);
    VizaVoalarizerPieces Result;
    for (unsigned P = 0; P < Count; ++P)
        Result.push_back(B.CreateSelect(Ops[0][VectorCondition ? P : 0], Ops[1][P], Ops[2][P]));
    PieceMap.insert({I, std::move(Result)});
}

bool vexa_scalarize_memory_access(VizaVoalarizerPieceMap &PieceMap, Instruction *I, const PiecePlan &Plan)
{
    auto *Load = dyn_cast<LoadInst>(I);
    auto *Store = dyn_cast<StoreInst>(I);
    if (Load == nullptr && Store == nullptr)
        return false;
    const unsigned PointerOperand = Load != nullptr ? 0 : 1;
    const TypeSplit &S = Plan.Split;
    const unsigned Count = S.pieceCount();
    if (Plan.OperandPieces.size() <= PointerOperand || Plan.OperandPieces[PointerOperand].empty())
        return false;
    if (Store != nullptr) {
        const VizaVoalarizerPieces &Values = Plan.OperandPieces[0];
        if (Values.size() != Count)
            return false;
        for (unsigned P = 0; P < Count; ++P)
            if (Values[P] == nullptr || Values[P]->getType() != S.typeOfPiece(P))
                return false;
    }
    Value *Pointer = Plan.OperandPieces[PointerOperand][0];
    auto *PT = dyn_cast<PointerType>(Pointer->getType());
    if (PT == nullptr)
        return false;
    const unsigned AS = PT->getAddressSpace();
    const DataLayout &DL = *Plan.DataLayout;
    const uint64_t G = vexa_scalarizer_type_bits(S.PieceType, DL) / 8;
    const Align A = Load != nullptr ? Load->getAlign() : Store->getAlign();
    // The largest power of two dividing both: min(A, G) for the power-of-two
    // piece sizes the plans make.
    const Align PieceAlign(MinAlign(A.value(), G != 0 ? G : A.value()));
    // The pieces keep a volatile access volatile: later passes must not
    // merge or drop them.
    const bool Volatile = Load != nullptr ? Load->isVolatile() : Store->isVolatile();
    VizaVoalarizerIndexConstantCache &Cache = *Plan.IndexConstantCache;

    IRBuilder<> B(I);
    Value *Bytes = nullptr;
    VizaVoalarizerPieces Loads;
    for (unsigned P = 0; P < Count; ++P) {
        Type *T = S.typeOfPiece(P);
        Value *Address = nullptr;
        if (P == 0) {
            Address = B.CreateBitCast(Pointer, T->getPointerTo(AS));
        } else {
            if (Bytes == nullptr)
                Bytes = B.CreateBitCast(Pointer, B.getInt8PtrTy(AS));
            Value *At = B.CreateGEP(B.getInt8Ty(), Bytes, indexConstant(Cache, unsigned(P * G)));
            Address = B.CreateBitCast(At, T->getPointerTo(AS));
        }
        Instruction *Access = nullptr;
        if (Load != nullptr) {
            Access = B.CreateAlignedLoad(T, Address, PieceAlign, Volatile, I->getName());
            Loads.push_back(Access);
        } else {
            Access = B.CreateAlignedStore(Plan.OperandPieces[0][P], Address, PieceAlign, Volatile);
        }
        vexa_copy_memop_metadata(Access, I);
    }
    if (Load != nullptr)
        PieceMap.insert({I, std::move(Loads)});
    return true;
}

} // namespace vexa
