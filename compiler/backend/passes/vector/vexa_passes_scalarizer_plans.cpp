// The scalariser's piece machinery: type splits, piece plans, operand
// splitting with reuse and regrouping of recorded pieces, extraction and
// assembly.

#include "compiler/backend/passes/vector/vexa_passes_scalarizer.h"

#include "compiler/backend/passes/vector/vexa_passes_vector_element.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace vexa {

namespace {

// Cuts vector types and values into pieces the scalariser can work on, and puts them back
// together. A rule first calls initPlan, which fixes the split of the result type through
// splitType, then splitAllOperands or splitCallArguments, which fill the plan's operand pieces
// through splitOperand. That takes pieces from PieceMap where the operand has an entry, regrouping
// them to the wanted width, and otherwise extracts lanes from the value itself. Both extraction
// and regrouping end in assembleVector, which looks through insertelement chains and folds
// constants to avoid new instructions. A value with recorded pieces gets its whole form back
// through reassembleOperands.
Type *elementOf(Type *T)
{
    auto *VT = dyn_cast<FixedVectorType>(T);
    return VT != nullptr ? VT->getElementType() : T;
}

// A vector of N elements of E, or E itself for one element.
Type *piecesOf(Type *E, unsigned N)
{
    return N == 1 ? E : FixedVectorType::get(E, N);
}

bool isIntrinsicCall(const Instruction *I)
{
    const auto *Call = dyn_cast<CallInst>(I);
    if (Call == nullptr)
        return false;
    const Function *Callee = Call->getCalledFunction();
    return Callee != nullptr && Callee->isIntrinsic();
}

// Where the code that takes V apart for Instr goes, so that it dominates
// Instr (or, for a phi node, the end of the incoming edge).
void placeBuilder(IRBuilder<> &B, Value *V, Instruction *Instr)
{
    Instruction *At = Instr;
    // The phi test must precede the Instruction test, since a phi is an instruction too. Code may
    // not stand between phis, so it goes after the last one.
    if (auto *Phi = dyn_cast<PHINode>(V)) {
        At = Phi->getParent()->getFirstNonPHIOrDbgOrLifetime();
    } else if (auto *VI = dyn_cast<Instruction>(V)) {
        // The end of V's own block comes after V and dominates the other blocks V reaches. A phi
        // user takes this path even within one block, as nothing can be placed in front of it.
        if (VI->getParent() != Instr->getParent() || isa<PHINode>(Instr))
            At = VI->getParent()->getTerminator();
    } else if (auto *Arg = dyn_cast<Argument>(V)) {
        At = Arg->getParent()->getEntryBlock().getFirstNonPHIOrDbgOrLifetime();
    }
    // A block without the instruction asked for is not well-formed IR; its
    // code then goes right before Instr.
    B.SetInsertPoint(At != nullptr ? At : Instr);
}

} // namespace

// Zero means "no width to split by": a null, unsized or scalable type. Callers test for it before
// dividing, and getFixedSize may not be asked of a scalable type.
uint64_t vexa_scalarizer_type_bits(Type *T, const DataLayout &DL)
{
    if (T == nullptr || !T->isSized() || isa<ScalableVectorType>(T))
        return 0;
    return DL.getTypeSizeInBits(T).getFixedSize();
}

// Splits T into pieces of at most MinBits, or into single elements when an element is that wide or
// wider. <5 x i16> at 32 gives two <2 x i16> and an i16 remainder; <3 x i64> at 32 gives three
// i64. MinBits of 0 therefore asks for single elements, while a T that already fits keeps its own
// type as the piece type.
TypeSplit splitType(Type *T, unsigned MinBits, const DataLayout &DL)
{
    TypeSplit Split;
    Split.PieceType = T;
    const uint64_t Size = vexa_scalarizer_type_bits(T, DL);
    if (Size == 0 || MinBits >= Size)
        return Split;
    Type *E = elementOf(T);
    const uint64_t EBits = vexa_scalarizer_type_bits(E, DL);
    const unsigned Count = vexa_scalarizer_lane_count(T);
    if (EBits != 0 && EBits < MinBits) {
        // Counted in elements rather than bits: the same for element
        // widths that divide MinBits, and for those that do not (24 bits
        // at 32) no element is left out of the pieces.
        const unsigned PerPiece = unsigned(MinBits / EBits);
        Split.PieceType = FixedVectorType::get(E, PerPiece);
        Split.NumPieces = Count / PerPiece;
        if (const unsigned Rest = Count % PerPiece) {
            Split.HasRemainder = true;
            Split.RemainderType = piecesOf(E, Rest);
        }
        return Split;
    }
    Split.PieceType = E;
    Split.NumPieces = Count;
    return Split;
}

void initPlan(PiecePlan &Plan, Instruction *I, unsigned MinBits, VizaVoalarizerIndexConstantCache &Cache)
{
    Plan.Instr = I;
    const unsigned Taking = isIntrinsicCall(I) ? unsigned(cast<CallInst>(I)->arg_size()) : I->getNumOperands();
    Plan.OperandPieces.assign(Taking, VizaVoalarizerPieces());
    Plan.NeedsSplit = false;
    Plan.WholeOperands = false;
    Plan.IndexConstantCache = &Cache;
    Plan.DataLayout = &I->getModule()->getDataLayout();

    // A store has no result, so its split follows the stored value.
    Type *T = isa<StoreInst>(I) ? I->getOperand(0)->getType() : I->getType();
    // Lanes the GPU has no width for stay together, and so do their
    // operands.
    bool HasWidth = false;
    uint64_t W = 0;
    if (auto *VT = dyn_cast<FixedVectorType>(T)) {
        if (!VT->getElementType()->isPointerTy()) {
            HasWidth = true;
            W = VT->getElementType()->getPrimitiveSizeInBits().getFixedSize();
        }
    } else if (!isa<VectorType>(T) && !T->isVoidTy() && !T->isPointerTy()) {
        HasWidth = true;
        W = T->getPrimitiveSizeInBits().getFixedSize();
    }
    if (HasWidth && W != 1 && W != 8 && W != 16 && W != 32 && W != 64) {
        // MinBits becomes the full size of T, so splitType returns it uncut: <4 x i24> gives 96
        // and stays one piece.
        MinBits = unsigned(T->getPrimitiveSizeInBits().getFixedSize());
        Plan.WholeOperands = true;
    }
    Plan.Split = splitType(T, MinBits, *Plan.DataLayout);
    const uint64_t Size = vexa_scalarizer_type_bits(T, *Plan.DataLayout);
    Plan.NeedsSplit = isa<FixedVectorType>(T) && Size != 0 && MinBits < Size;
}

// Fills the pieces of operand K. A slot marked VizaVoalarizerLeaveAlone stays empty, which later
// steps read as "keep the operand as it is".
void splitOperand(PiecePlan &Plan, unsigned K, Value *V, VizaVoalarizerPieceMap &PieceMap, ArrayRef<unsigned> Widths)
{
    if (K >= Plan.OperandPieces.size() || K >= Widths.size() || Widths[K] == VizaVoalarizerLeaveAlone)
        return;
    const DataLayout &DL = *Plan.DataLayout;
    VizaVoalarizerIndexConstantCache &Cache = *Plan.IndexConstantCache;
    IRBuilder<> B(V->getContext());
    placeBuilder(B, V, Plan.Instr);

    Type *VT = V->getType();
    const uint64_t A = vexa_scalarizer_type_bits(VT, DL);
    const unsigned Bits = Plan.WholeOperands ? unsigned(A) : Widths[K];
    const TypeSplit S = splitType(VT, Bits, DL);
    VizaVoalarizerPieces &Out = Plan.OperandPieces[K];
    Out.assign(S.pieceCount(), nullptr);
    const unsigned E = vexa_scalarizer_lane_count(S.PieceType);

    auto Recorded = PieceMap.find(V);
    if (Recorded != PieceMap.end() && !Recorded->second.empty()) {
        // Set even when the result type needs no split: the operand now lives in its pieces, so
        // the instruction has to be moved onto them.
        Plan.NeedsSplit = true;
        const VizaVoalarizerPieces &P = Recorded->second;
        const unsigned N = P.size();
        // The first piece stands for the width of the whole list, so a shorter remainder may only
        // come last.
        const uint64_t S0 = vexa_scalarizer_type_bits(P[0]->getType(), DL);
        const uint64_t S1 = vexa_scalarizer_type_bits(S.PieceType, DL);
        if (S1 == S0 || S0 == 0 || S1 == 0) {
            Out.assign(P.begin(), P.end());
        } else if (S1 > S0) {
            // Coarser: each new piece gathers as many recorded ones as fill
            // it.
            unsigned From = 0;
            const unsigned Step = unsigned(S1 / S0);
            for (unsigned I = 0; I < S.pieceCount(); ++I) {
                // All remaining pieces are offered, not just Step of them; assembleVector stops
                // once the new piece is full. With 16-bit pieces and 32 wanted, Step is 2 and new
                // piece 1 starts at recorded piece 2.
                const unsigned Left = From < N ? N - From : 0;
                Out[I] = Left != 0 ? assembleVector(B, S.typeOfPiece(I), P.data() + From, Left, Cache, DL)
                                   : UndefValue::get(S.typeOfPiece(I));
                From += Step;
            }
        } else {
            // Finer: each new piece comes from the recorded piece that holds
            // its lanes, the pieces taken from one recorded piece counted.
            unsigned Holder = ~0u;
            unsigned Taken = 0;
            for (unsigned I = 0; I < S.pieceCount(); ++I) {
                // With recorded pieces of 128 bits and 32 wanted, new piece 5 gives J = 160 / 128
                // = 1. Piece 4 was the first from that holder, so Taken is 1 and lane 1 of P[1] is
                // read.
                const unsigned J = unsigned(S1 * I / S0);
                Taken = J == Holder ? Taken + 1 : 0;
                Holder = J;
                Type *T = S.typeOfPiece(I);
                Out[I] = J < N ? extractPiece(B, P[J], Taken * E, T, Cache, DL) : UndefValue::get(T);
            }
        }
        return;
    }
    if (Bits < A && isa<FixedVectorType>(VT)) {
        Plan.NeedsSplit = true;
        for (unsigned I = 0; I < S.pieceCount(); ++I)
            Out[I] = extractPiece(B, V, I * E, S.typeOfPiece(I), Cache, DL);
        return;
    }
    // Nothing to cut: the operand is its own single piece, whatever count the list was sized for
    // above.
    Out.assign(1, V);
}

// Splits the arguments and leaves the callee out. Unlike splitAllOperands it splits a repeated
// argument again for each position, at that position's own width.
void splitCallArguments(PiecePlan &Plan, VizaVoalarizerPieceMap &PieceMap, ArrayRef<unsigned> Widths)
{
    auto *Call = dyn_cast<CallBase>(Plan.Instr);
    if (Call == nullptr)
        return;
    for (unsigned K = 0, N = Call->arg_size(); K < N; ++K)
        splitOperand(Plan, K, Call->getArgOperand(K), PieceMap, Widths);
}

void splitAllOperands(PiecePlan &Plan, VizaVoalarizerPieceMap &PieceMap, ArrayRef<unsigned> Widths)
{
    Instruction *I = Plan.Instr;
    const unsigned N = std::min<unsigned>(I->getNumOperands(), Plan.OperandPieces.size());
    for (unsigned K = 0; K < N; ++K) {
        Value *V = I->getOperand(K);
        unsigned Earlier = 0;
        while (Earlier < K && I->getOperand(Earlier) != V)
            ++Earlier;
        // A repeated operand, as in add %x, %x, shares the pieces of its first position, so its
        // lanes are extracted once. The width given for the later position is not consulted.
        if (Earlier < K)
            Plan.OperandPieces[K] = Plan.OperandPieces[Earlier];
        else
            splitOperand(Plan, K, V, PieceMap, Widths);
    }
}

// Takes as many lanes as T has, starting at First, and joins them into a T. A scalar V stands for
// its own lane, whatever First is.
Value *extractPiece(IRBuilderBase &B, Value *V, unsigned First, Type *T, VizaVoalarizerIndexConstantCache &Cache,
                    const DataLayout &DL)
{
    const unsigned M = vexa_scalarizer_lane_count(T);
    SmallVector<Value *, 16> Elements;
    for (unsigned J = First; J < First + M; ++J)
        Elements.push_back(isa<FixedVectorType>(V->getType()) ? extractElementThroughInserts(B, V, J, Cache) : V);
    return assembleVector(B, T, Elements.data(), Elements.size(), Cache, DL);
}

// Tries in turn an element known from vexa_inserted_element, a folded constant and, failing both,
// a new extractelement at the builder's position.
Value *extractElementThroughInserts(IRBuilderBase &B, Value *V, unsigned I, VizaVoalarizerIndexConstantCache &Cache)
{
    if (Value *Inserted = vexa_inserted_element(V, I))
        return Inserted;
    ConstantInt *Index = indexConstant(Cache, I);
    if (auto *C = dyn_cast<Constant>(V))
        return ConstantExpr::getExtractElement(C, Index);
    return B.Insert(ExtractElementInst::Create(V, Index));
}

// Flattens the pieces into single elements, then inserts those into an undef T. Pieces may mix
// vectors and scalars; lanes they don't reach stay undef. For a scalar T the first piece is the
// answer, or undef when there is none.
Value *assembleVector(IRBuilderBase &B, Type *T, Value *const *Pieces, unsigned Count,
                      VizaVoalarizerIndexConstantCache &Cache, const DataLayout &DL)
{
    auto *VT = dyn_cast<FixedVectorType>(T);
    if (VT == nullptr)
        return Count != 0 ? Pieces[0] : UndefValue::get(T);
    // An element past the vector's end would make the whole vector poison:
    // pieces that overfill it give only what fits.
    const unsigned Lanes = VT->getNumElements();
    SmallVector<Value *, 16> Elements;
    const uint64_t Size = vexa_scalarizer_type_bits(T, DL);
    uint64_t Taken = 0;
    // Counting bits lets callers pass more pieces than T holds. For <3 x i32> from <2 x i32>
    // pieces, two are read (128 bits of 96) and the lane limit below drops the fourth element.
    for (unsigned K = 0; K < Count && Taken < Size; ++K) {
        Value *Piece = Pieces[K];
        Taken += vexa_scalarizer_type_bits(Piece->getType(), DL);
        auto *PT = dyn_cast<FixedVectorType>(Piece->getType());
        if (PT == nullptr) {
            Elements.push_back(Piece);
            continue;
        }
        // One walk of the insertelement chain above the piece, the
        // outermost insertion at each index winning.
        const unsigned M = PT->getNumElements();
        SmallVector<Value *, 16> Inserted(M, nullptr);
        for (Value *Link = Piece; auto *Insert = dyn_cast<InsertElementInst>(Link); Link = Insert->getOperand(0)) {
            auto *Index = dyn_cast<ConstantInt>(Insert->getOperand(2));
            // A variable index may have overwritten any lane, so insertions beneath it can't be
            // relied on. Lanes not found by then are extracted from the whole piece, which
            // includes that write.
            if (Index == nullptr)
                break;
            if (Index->getValue().ult(M) && Inserted[Index->getZExtValue()] == nullptr)
                Inserted[Index->getZExtValue()] = Insert->getOperand(1);
        }
        for (unsigned J = 0; J < M; ++J) {
            if (Inserted[J] != nullptr) {
                Elements.push_back(Inserted[J]);
                continue;
            }
            ConstantInt *Index = indexConstant(Cache, J);
            if (auto *C = dyn_cast<Constant>(Piece))
                Elements.push_back(ConstantExpr::getExtractElement(C, Index));
            else
                Elements.push_back(B.Insert(ExtractElementInst::Create(Piece, Index)));
        }
    }
    Value *Result = UndefValue::get(T);
    for (unsigned I = 0; I < Elements.size() && I < Lanes; ++I) {
        ConstantInt *Index = indexConstant(Cache, I);
        auto *CR = dyn_cast<Constant>(Result);
        auto *CE = dyn_cast<Constant>(Elements[I]);
        // Stays a constant for as long as both sides are; the first non-constant element starts
        // the chain of insertelement instructions.
        if (CR != nullptr && CE != nullptr)
            Result = ConstantExpr::getInsertElement(CR, CE, Index);
        else
            Result = B.Insert(InsertElementInst::Create(Result, Elements[I], Index));
    }
    return Result;
}

// Indices 0 to 15 are kept in the cache. LLVM uniques integer constants, so a larger index gives
// the same object on every call as well, just with a lookup.
ConstantInt *indexConstant(VizaVoalarizerIndexConstantCache &Cache, unsigned I)
{
    if (I >= 16)
        return ConstantInt::get(Cache.Int32Ty, I);
    if (Cache.Slots[I] == nullptr)
        Cache.Slots[I] = ConstantInt::get(Cache.Int32Ty, I);
    return Cache.Slots[I];
}

// The way back for an instruction that needs whole vectors: each operand with recorded pieces is
// assembled right before I. PieceMap itself is unchanged, so other users can still take the
// pieces.
void VizaVoalarizer::reassembleOperands(Instruction *I)
{
    IRBuilder<> B(I);
    const DataLayout &DL = I->getModule()->getDataLayout();
    for (unsigned K = 0; K < I->getNumOperands(); ++K) {
        Value *V = I->getOperand(K);
        auto Recorded = PieceMap.find(V);
        if (Recorded == PieceMap.end() || Recorded->second.empty())
            continue;
        const VizaVoalarizerPieces &Pieces = Recorded->second;
        Value *Whole = assembleVector(B, V->getType(), Pieces.data(), Pieces.size(), IndexConstantCache, DL);
        I->replaceUsesOfWith(V, Whole);
    }
}

// Any type but a fixed vector counts as one lane, which lets the loops over lanes treat scalars
// alike.
unsigned vexa_scalarizer_lane_count(Type *T)
{
    auto *VT = dyn_cast<FixedVectorType>(T);
    return VT != nullptr ? VT->getNumElements() : 1;
}

} // namespace vexa
