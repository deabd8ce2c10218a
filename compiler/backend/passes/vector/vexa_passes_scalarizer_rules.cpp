// The scalariser's rules for each instruction kind: the dispatcher, the
// binary, cast, compare, select, memory, element, shuffle, return and
// branch rules, and the lane width of booleans. The intrinsic rules live in
// vexa_passes_scalarizer_intrinsics.cpp.

#include "compiler/backend/passes/vector/vexa_passes_scalarizer.h"

#include "compiler/backend/passes/vector/vexa_passes_scalarizer_rules.h"
#include "compiler/backend/passes/vector/vexa_passes_vector_rewrites.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

#include <algorithm>

using namespace llvm;

namespace vexa {

// Rewrites one instruction at a time to work on pieces of its vectors. visitInstruction picks a
// rule by opcode; a typical rule chooses the widths, makes a plan with initPlan, splits the
// operands, builds one new instruction per piece and records the results in PieceMap under the old
// instruction. Later users find their operands' pieces there, so a definition has to be visited
// before its users for them to profit. A rule that can't go on calls reassembleOperands, which
// gives the instruction whole vectors again. Returns, branches and split stores are replaced and
// erased; other instructions stay in place beside their pieces.
unsigned vexa_scalarizer_element_bits(Type *T)
{
    return T->getScalarSizeInBits();
}

// Compares the number of pieces and the lanes of each with the result's split, but not the element
// types: a compare has i1 results from i32 operands, and both sides still have to run in step.
bool vexa_scalarizer_pieces_fit(const PiecePlan &Plan, unsigned K)
{
    if (K >= Plan.OperandPieces.size())
        return false;
    const VizaVoalarizerPieces &P = Plan.OperandPieces[K];
    const TypeSplit &S = Plan.Split;
    if (P.size() != S.pieceCount())
        return false;
    for (unsigned I = 0; I < P.size(); ++I) {
        if (P[I] == nullptr)
            return false;
        auto *Want = dyn_cast<FixedVectorType>(S.typeOfPiece(I));
        auto *Have = dyn_cast<FixedVectorType>(P[I]->getType());
        if ((Want == nullptr) != (Have == nullptr) ||
            (Want != nullptr && Want->getNumElements() != Have->getNumElements()))
            return false;
    }
    return true;
}

bool vexa_scalarizer_set_in_place(Instruction *I, const PiecePlan &Plan, unsigned Count)
{
    const unsigned N = std::min<unsigned>(Count, Plan.OperandPieces.size());
    for (unsigned K = 0; K < N; ++K) {
        const VizaVoalarizerPieces &P = Plan.OperandPieces[K];
        if (!P.empty() && (P[0] == nullptr || P[0]->getType() != I->getOperand(K)->getType()))
            return false;
    }
    for (unsigned K = 0; K < N; ++K)
        if (!Plan.OperandPieces[K].empty())
            I->setOperand(K, Plan.OperandPieces[K][0]);
    return true;
}

// The element widths, source then result, for which castRule converts lanes in pairs. 8 to 8 isn't
// among them.
bool vexa_scalarizer_pair_rule(unsigned S, unsigned D)
{
    return (S == 8 && D == 16) || (S == 16 && D == 16) || (S == 16 && D == 8);
}

namespace {

// The size of T's element by the data layout (pointers have one there).
unsigned elementSize(Type *T, const DataLayout &DL)
{
    return unsigned(vexa_scalarizer_type_bits(T->getScalarType(), DL));
}

// How many pieces a two-operand rule builds once its operands are split; 0
// when the instruction stays whole: kept in place on its single pieces or
// rebuilt from them.
unsigned twoOperandPieces(VizaVoalarizer &Pass, Instruction *I, const PiecePlan &Plan)
{
    // No operand had recorded pieces and nothing was cut, so the instruction is already in its
    // final form.
    if (!Plan.NeedsSplit)
        return 0;
    const unsigned Count = Plan.Split.pieceCount();
    if (Count == 1) {
        if (!vexa_scalarizer_set_in_place(I, Plan, 2))
            Pass.reassembleOperands(I);
        return 0;
    }
    // Also catches operands whose recorded pieces were taken over as they were and number
    // differently from the result's.
    if (!vexa_scalarizer_pieces_fit(Plan, 0) || !vexa_scalarizer_pieces_fit(Plan, 1)) {
        Pass.reassembleOperands(I);
        return 0;
    }
    return Count;
}

void binaryRule(VizaVoalarizer &Pass, BinaryOperator *I)
{
    unsigned F = 32;
    // Division goes lane by lane: <4 x i16> is cut at 16 bits into four i16, where an add is cut
    // at 32 into two <2 x i16>.
    if (I->getOpcode() == Instruction::UDiv || I->getOpcode() == Instruction::SDiv)
        F = vexa_scalarizer_element_bits(I->getOperand(0)->getType());
    // Boolean lanes are grouped as the values they came from. Results of 16-bit compares have lane
    // width 16, so 32 / 16 = 2 gives <2 x i1> pieces; for 64-bit ones F is 0, which means single
    // lanes. laneWidth doesn't return 0, so the division holds.
    if (vexa_scalarizer_element_bits(I->getType()) == 1)
        F /= Pass.laneWidth(I);
    PiecePlan Plan;
    initPlan(Plan, I, F, Pass.IndexConstantCache);
    const unsigned Widths[] = {F, F};
    splitAllOperands(Plan, Pass.PieceMap, Widths);
    const unsigned Count = twoOperandPieces(Pass, I, Plan);
    if (Count == 0)
        return;
    IRBuilder<> B(I);
    // Fast-math flags can be read from floating-point operators alone, hence the test.
    if (isa<FPMathOperator>(I))
        B.setFastMathFlags(I->getFastMathFlags());
    VizaVoalarizerPieces Pieces;
    for (unsigned P = 0; P < Count; ++P)
        Pieces.push_back(
            B.CreateBinOp(I->getOpcode(), Plan.OperandPieces[0][P], Plan.OperandPieces[1][P], I->getName()));
    Pass.PieceMap[I] = std::move(Pieces);
}

// Casts the pieces one by one; false (nothing built) when a piece cannot
// be cast to its result piece.
bool genericCast(VizaVoalarizer &Pass, CastInst *I, PiecePlan &Plan)
{
    const TypeSplit &S = Plan.Split;
    const unsigned Count = S.pieceCount();
    const VizaVoalarizerPieces &Op = Plan.OperandPieces[0];
    // One result piece means the cast itself stays and just takes its operand's piece.
    if (Count == 1)
        return vexa_scalarizer_set_in_place(I, Plan, 1);
    if (Op.size() != Count)
        return false;
    // Every piece is checked before any is built, so a false return leaves no stray casts and the
    // caller can still reassemble.
    for (unsigned P = 0; P < Count; ++P)
        if (Op[P] == nullptr || (Op[P]->getType() != S.typeOfPiece(P) &&
                                 !CastInst::castIsValid(I->getOpcode(), Op[P]->getType(), S.typeOfPiece(P))))
            return false;
    IRBuilder<> B(I);
    VizaVoalarizerPieces Pieces;
    for (unsigned P = 0; P < Count; ++P) {
        Type *T = S.typeOfPiece(P);
        // A piece that already has the result type is passed on, since a cast such as trunc from
        // i32 to i32 would be invalid.
        if (Op[P]->getType() == T)
            Pieces.push_back(Op[P]);
        else if (P < S.NumPieces)
            Pieces.push_back(B.CreateCast(I->getOpcode(), Op[P], T, I->getName()));
        else
            Pieces.push_back(B.CreateCast(I->getOpcode(), Op[P], T));
    }
    Pass.PieceMap[I] = std::move(Pieces);
    return true;
}

// fptrunc of floats to halves as packed pairs (1568), the odd lane alone.
void packedTruncate(VizaVoalarizer &Pass, CastInst *I, PiecePlan &Plan)
{
    if (!Plan.NeedsSplit) {
        Pass.reassembleOperands(I);
        return;
    }
    const TypeSplit &S = Plan.Split;
    const VizaVoalarizerPieces &Op = Plan.OperandPieces[0];
    const bool VectorResult = isa<FixedVectorType>(S.PieceType);
    // Operand lanes used up: two for each packed pair, one for the remainder. <3 x half> splits
    // into one <2 x half> and one half, so it needs 1 * 2 + 1 = 3 floats.
    const unsigned Needed = S.NumPieces * (VectorResult ? 2 : 1) + (S.HasRemainder ? 1 : 0);
    Function *Pack = nullptr;
    if (VectorResult && S.NumPieces != 0 && !Op.empty())
        Pack = intrinsic::getDeclaration(Pass.TheModule, 1568, {S.PieceType, Op[0]->getType()});
    bool Fits = Op.size() >= Needed && (!VectorResult || Pack != nullptr);
    // Each argument of the pair call is one lane, so a piece that is still a vector rules this
    // form out.
    for (unsigned P = 0; Fits && P < Op.size(); ++P)
        Fits = Op[P] != nullptr && !isa<FixedVectorType>(Op[P]->getType());
    if (!Fits) {
        Pass.reassembleOperands(I);
        return;
    }
    IRBuilder<> B(I);
    VizaVoalarizerPieces Pieces;
    // Next is shared by the pairs and the truncate helper, so pieces must be built in lane order:
    // for three floats the pair takes 0 and 1 and the remainder takes 2.
    unsigned Next = 0;
    auto truncate = [&](Type *T) {
        Value *V = Op[Next++];
        return V->getType() == T ? V : B.CreateFPTrunc(V, T, I->getName());
    };
    for (unsigned P = 0; P < S.NumPieces; ++P) {
        if (VectorResult) {
            Pieces.push_back(B.CreateCall(Pack, {Op[Next], Op[Next + 1]}, I->getName()));
            Next += 2;
        } else {
            Pieces.push_back(truncate(S.PieceType));
        }
    }
    if (S.HasRemainder)
        Pieces.push_back(truncate(S.RemainderType));
    Pass.PieceMap[I] = std::move(Pieces);
}

// Chooses O, the operand's piece width, and R, the result's, so that both sides hold the same
// number of lanes per piece. The default, S and D, gives single lanes: <4 x i8> to <4 x i32> is
// cut at 8 and 32 into four pieces each.
void castRule(VizaVoalarizer &Pass, CastInst *I)
{
    const DataLayout &DL = I->getModule()->getDataLayout();
    Type *From = I->getOperand(0)->getType();
    const unsigned S = vexa_scalarizer_element_bits(From);
    const unsigned D = vexa_scalarizer_element_bits(I->getType());
    const bool P = vexa_scalarizer_pair_rule(S, D);
    unsigned O = S, R = D;
    unsigned Intrinsic = 0;
    bool Packed = false;
    switch (I->getOpcode()) {
    case Instruction::ZExt:
    case Instruction::SExt:
    case Instruction::UIToFP:
    case Instruction::SIToFP:
        if (P) {
            // Two lanes per piece: for i8 to i16, O is 16 and R is 32, so <2 x i8> becomes <2 x
            // i16>. Extensions then use the ordinary cast, while conversions to floating point go
            // through an intrinsic.
            O = 2 * S;
            R = 2 * D;
        } else if (S == 1 && D == 16) {
            // Two booleans per piece, matching the two 16-bit lanes that fill 32 bits.
            O = 2;
            R = 32;
        }
        if (P && I->getOpcode() == Instruction::UIToFP)
            Intrinsic = 1651;
        if (P && I->getOpcode() == Instruction::SIToFP)
            Intrinsic = 1632;
        break;
    case Instruction::FPToUI:
    case Instruction::FPToSI:
        if (P) {
            O = 2 * S;
            R = 2 * D;
            Intrinsic = I->getOpcode() == Instruction::FPToUI ? 1448 : 1440;
        }
        break;
    case Instruction::FPTrunc:
        if (Pass.familyDrovane() && S == 32 && D == 16) {
            // The operand is cut into single floats and the result into pairs of halves, so the
            // two piece counts differ and packedTruncate does the matching.
            O = R = 32;
            Packed = true;
        }
        break;
    case Instruction::PtrToInt:
    case Instruction::IntToPtr:
        // Pointers report no scalar bit size, so the width comes from the data layout instead of S
        // or D.
        O = R = elementSize(From, DL);
        break;
    case Instruction::BitCast:
        // A bitcast keeps the bits and not the lanes, so both sides are cut at the same width,
        // wide enough for the larger element. <4 x i16> to <2 x i32> pairs <2 x i16> with i32; <2
        // x i64> to <4 x i32> is cut at 64 and pairs i64 with <2 x i32>.
        O = R = S <= 32 && D <= 32 ? 32 : std::max(S, D);
        break;
    default:
        break;
    }
    // A one-element vector result is cast as it is.
    auto *VT = dyn_cast<FixedVectorType>(I->getType());
    if (VT != nullptr && VT->getNumElements() == 1) {
        Intrinsic = 0;
        Packed = false;
    }

    PiecePlan Plan;
    initPlan(Plan, I, R, Pass.IndexConstantCache);
    const unsigned Widths[] = {O};
    splitOperand(Plan, 0, I->getOperand(0), Pass.PieceMap, Widths);
    if (Packed) {
        packedTruncate(Pass, I, Plan);
        return;
    }
    if (Intrinsic != 0) {
        const unsigned Overloads[] = {0};
        if (!Pass.emitPerPieceIntrinsic(I, Intrinsic, true, Plan, Overloads))
            Pass.reassembleOperands(I);
        return;
    }
    if (!genericCast(Pass, I, Plan))
        Pass.reassembleOperands(I);
}

void compareRule(VizaVoalarizer &Pass, CmpInst *I)
{
    const DataLayout &DL = I->getModule()->getDataLayout();
    // Pointer lanes count by their size, so a pointer compare goes by
    // single elements rather than dividing by zero.
    const unsigned E = elementSize(I->getOperand(0)->getType(), DL);
    // The result has one bit per lane, so its width is the number of operand lanes in 32 bits. For
    // i16 that is 2, which pairs <2 x i1> with the <2 x i16> operand pieces; for i64 it is 0,
    // giving single lanes on both sides.
    const unsigned F = E != 0 ? 32 / E : 0;
    PiecePlan Plan;
    initPlan(Plan, I, F, Pass.IndexConstantCache);
    const unsigned Widths[] = {32, 32};
    splitAllOperands(Plan, Pass.PieceMap, Widths);
    const unsigned Count = twoOperandPieces(Pass, I, Plan);
    if (Count == 0)
        return;
    IRBuilder<> B(I);
    if (isa<FCmpInst>(I))
        B.setFastMathFlags(I->getFastMathFlags());
    VizaVoalarizerPieces Pieces;
    for (unsigned P = 0; P < Count; ++P) {
        Value *L = Plan.OperandPieces[0][P];
        Value *R = Plan.OperandPieces[1][P];
        Pieces.push_back(isa<FCmpInst>(I) ? B.CreateFCmp(I->getPredicate(), L, R, I->getName())
                                          : B.CreateICmp(I->getPredicate(), L, R, I->getName()));
    }
    Pass.PieceMap[I] = std::move(Pieces);
}

void selectRule(VizaVoalarizer &Pass, SelectInst *I)
{
    const unsigned H = vexa_scalarizer_element_bits(I->getTrueValue()->getType());
    // Pointer values have a scalar size of 0 and take this way out, which also keeps the division
    // below from dividing by zero.
    if (H == 0) {
        Pass.reassembleOperands(I);
        return;
    }
    unsigned F = 32;
    // The condition has one bit for each value lane: with 16-bit values 32 / 16 = 2, so a <2 x i1>
    // goes with each <2 x i16>. Values of 64 bits give 0, a single condition lane.
    unsigned Widths[] = {32 / H, 32, 32};
    if (H == 1) {
        F = 32 / Pass.laneWidth(I);
        Widths[0] = Widths[1] = Widths[2] = F;
    }
    PiecePlan Plan;
    initPlan(Plan, I, F, Pass.IndexConstantCache);
    splitAllOperands(Plan, Pass.PieceMap, Widths);
    if (!Plan.NeedsSplit)
        return;
    vexa_scalarize_select(Pass.PieceMap, I, Plan);
}

// The wide-access rules: pieces of 128 bits, the pointer one piece.
void memoryRule(VizaVoalarizer &Pass, Instruction *I, Type *T)
{
    // Pointers and aggregates report a primitive size of 0, so they stay whole here as well.
    if (T->getPrimitiveSizeInBits().getKnownMinSize() <= 128) {
        Pass.reassembleOperands(I);
        return;
    }
    PiecePlan Plan;
    initPlan(Plan, I, 128, Pass.IndexConstantCache);
    auto *Store = dyn_cast<StoreInst>(I);
    if (Store != nullptr) {
        // The stored value is cut at the width of the plan's own piece type so that the two agree;
        // <8 x float> gives two pieces of 128 bits. Width 0 cuts vectors into lanes but leaves a
        // scalar pointer as one piece.
        const unsigned Widths[] = {unsigned(vexa_scalarizer_type_bits(Plan.Split.PieceType, *Plan.DataLayout)), 0};
        splitAllOperands(Plan, Pass.PieceMap, Widths);
    } else {
        const unsigned Widths[] = {0};
        splitAllOperands(Plan, Pass.PieceMap, Widths);
    }
    if (!Plan.NeedsSplit)
        return;
    if (!vexa_scalarize_memory_access(Pass.PieceMap, I, Plan)) {
        Pass.reassembleOperands(I);
        return;
    }
    if (Store != nullptr)
        Store->eraseFromParent();
}

// The element count of V's vector type (0 for a scalable one, which
// shaders never have).
unsigned elementCount(Value *V)
{
    auto *VT = dyn_cast<FixedVectorType>(V->getType());
    return VT != nullptr ? VT->getNumElements() : 0;
}

void extractRule(VizaVoalarizer &Pass, ExtractElementInst *I)
{
    Value *X = I->getIndexOperand();
    auto XPieces = Pass.PieceMap.find(X);
    // The index may have been rewritten too. It is settled first, because a piece that is a
    // constant makes the lookup below possible.
    if (XPieces != Pass.PieceMap.end() && !XPieces->second.empty() && XPieces->second[0]->getType() == X->getType()) {
        I->setOperand(1, XPieces->second[0]);
        X = XPieces->second[0];
    }
    Value *V = I->getVectorOperand();
    auto Recorded = Pass.PieceMap.find(V);
    if (Recorded == Pass.PieceMap.end() || Recorded->second.empty())
        return;
    auto *C = dyn_cast<ConstantInt>(X);
    // A constant index past the last element reaches past the pieces: the
    // extract stays on the assembled vector.
    if (C == nullptr || C->getValue().uge(elementCount(V))) {
        Pass.reassembleOperands(I);
        return;
    }
    const unsigned Index = unsigned(C->getZExtValue());
    const VizaVoalarizerPieces P = Recorded->second;
    Value *E = nullptr;
    // The first piece's lane count locates the element. With <2 x i16> pieces, index 5 is lane 5 %
    // 2 = 1 of piece 5 / 2 = 2. For <5 x i16>, index 4 falls on the scalar remainder, which is
    // itself the element.
    if (auto *PT = dyn_cast<FixedVectorType>(P[0]->getType())) {
        const unsigned M = PT->getNumElements();
        if (Index / M < P.size())
            E = P[Index / M];
        if (E != nullptr && isa<FixedVectorType>(E->getType())) {
            IRBuilder<> B(I);
            // The last piece can be shorter than the first, so the lane is checked against the
            // piece actually chosen.
            E = Index % M < elementCount(E) ? extractElementThroughInserts(B, E, Index % M, Pass.IndexConstantCache)
                                            : nullptr;
        }
    } else if (Index < P.size()) {
        E = P[Index];
    }
    if (E == nullptr || E->getType() != I->getType()) {
        Pass.reassembleOperands(I);
        return;
    }
    Pass.PieceMap[I] = {E};
}

void insertRule(VizaVoalarizer &Pass, InsertElementInst *I)
{
    Value *X = I->getOperand(2);
    auto *C = dyn_cast<ConstantInt>(X);
    // Settled as for extracts: a constant index past the last element keeps
    // the vector form, as does a variable one.
    if (!isa<Constant>(X) || (C != nullptr && C->getValue().uge(elementCount(I))) || Pass.keepsVectorForStore(I)) {
        Pass.reassembleOperands(I);
        return;
    }
    PiecePlan Plan;
    initPlan(Plan, I, 32, Pass.IndexConstantCache);
    const unsigned Widths[] = {32, 32, VizaVoalarizerLeaveAlone};
    splitAllOperands(Plan, Pass.PieceMap, Widths);
    Value *V = I->getOperand(0);
    const VizaVoalarizerPieces &VP = Plan.OperandPieces[0];
    const VizaVoalarizerPieces &YP = Plan.OperandPieces[1];
    if (VP.empty() || YP.empty() || YP[0]->getType() != I->getOperand(1)->getType()) {
        Pass.reassembleOperands(I);
        return;
    }
    if (Plan.Split.pieceCount() == 1 && VP.size() == 1 && VP[0]->getType() == V->getType()) {
        // The types of both pieces were compared with the operands just above, so the call can't
        // refuse.
        vexa_scalarizer_set_in_place(I, Plan, 2);
        return;
    }
    if (C == nullptr) {
        Pass.reassembleOperands(I);
        return;
    }
    const unsigned Index = unsigned(C->getZExtValue());
    // The result starts as a copy of the source's pieces and exactly one is replaced; the others
    // are shared, with no new code. For <4 x i16> at index 3, G is 2, so lane 1 of piece 1
    // changes.
    VizaVoalarizerPieces Pieces = VP;
    if (auto *PT = dyn_cast<FixedVectorType>(Pieces[0]->getType())) {
        const unsigned G = PT->getNumElements();
        const unsigned J = Index / G;
        if (J >= Pieces.size()) {
            Pass.reassembleOperands(I);
            return;
        }
        // A scalar remainder holds a single lane, so the new element takes its place outright.
        if (!isa<FixedVectorType>(Pieces[J]->getType())) {
            Pieces[J] = YP[0];
        } else {
            IRBuilder<> B(I);
            Pieces[J] = B.CreateInsertElement(Pieces[J], YP[0], indexConstant(Pass.IndexConstantCache, Index % G));
        }
    } else {
        if (Index >= Pieces.size()) {
            Pass.reassembleOperands(I);
            return;
        }
        Pieces[Index] = YP[0];
    }
    Pass.PieceMap[I] = std::move(Pieces);
}

void shuffleRule(VizaVoalarizer &Pass, ShuffleVectorInst *I)
{
    // The shuffle feeds a store that wants the whole vector, so its operands are put back together
    // instead of being cut.
    if (Pass.keepsVectorForStore(I)) {
        Pass.reassembleOperands(I);
        return;
    }
    // The mask is no operand in this LLVM: the two vectors are all there is
    // to split.
    PiecePlan Plan;
    initPlan(Plan, I, 32, Pass.IndexConstantCache);
    const unsigned Widths[] = {32, 32};
    splitAllOperands(Plan, Pass.PieceMap, Widths);
    if (Plan.NeedsSplit)
        vexa_scalarize_shuffle(Pass.PieceMap, I, Plan);
}

void returnRule(VizaVoalarizer &Pass, ReturnInst *I)
{
    Value *V = I->getReturnValue();
    if (V == nullptr)
        return;
    auto Recorded = Pass.PieceMap.find(V);
    const bool HasPieces = Recorded != Pass.PieceMap.end() && !Recorded->second.empty();
    // An instruction without recorded pieces is still returned as it stands. Constants and
    // arguments go on and get an equal return.
    if (isa<Instruction>(V) && !HasPieces)
        return;
    Value *R = V;
    if (HasPieces) {
        const VizaVoalarizerPieces &P = Recorded->second;
        if (P.size() == 1) {
            R = P[0];
        } else {
            IRBuilder<> B(I);
            R = assembleVector(B, V->getType(), P.data(), P.size(), Pass.IndexConstantCache,
                               I->getModule()->getDataLayout());
        }
    }
    if (R->getType() != V->getType())
        return;
    // The new return is appended behind the old one, so the old one must be erased for the block
    // to end in a single terminator.
    ReturnInst::Create(I->getContext(), R, I->getParent());
    I->eraseFromParent();
}

// Moves a conditional branch onto the recorded piece of its condition. The piece has to have the
// condition's own type; in any other case the branch is left alone.
void branchRule(VizaVoalarizer &Pass, BranchInst *I)
{
    if (!I->isConditional())
        return;
    auto Recorded = Pass.PieceMap.find(I->getCondition());
    if (Recorded == Pass.PieceMap.end() || Recorded->second.empty() ||
        Recorded->second[0]->getType() != I->getCondition()->getType())
        return;
    BranchInst *New = BranchInst::Create(I->getSuccessor(0), I->getSuccessor(1), Recorded->second[0], I);
    New->setDebugLoc(I->getDebugLoc());
    I->eraseFromParent();
}

} // namespace

void VizaVoalarizer::visitInstruction(Instruction *I)
{
    switch (I->getOpcode()) {
    case Instruction::Ret:
        returnRule(*this, cast<ReturnInst>(I));
        return;
    case Instruction::Br:
        branchRule(*this, cast<BranchInst>(I));
        return;
    case Instruction::Load:
        memoryRule(*this, I, I->getType());
        return;
    case Instruction::Store:
        memoryRule(*this, I, I->getOperand(0)->getType());
        return;
    case Instruction::ICmp:
    case Instruction::FCmp:
        compareRule(*this, cast<CmpInst>(I));
        return;
    case Instruction::Call:
        vexa_scalarizer_intrinsic_rule(*this, cast<CallInst>(I));
        return;
    case Instruction::Select:
        selectRule(*this, cast<SelectInst>(I));
        return;
    case Instruction::ExtractElement:
        extractRule(*this, cast<ExtractElementInst>(I));
        return;
    case Instruction::InsertElement:
        insertRule(*this, cast<InsertElementInst>(I));
        return;
    case Instruction::ShuffleVector:
        shuffleRule(*this, cast<ShuffleVectorInst>(I));
        return;
    default:
        break;
    }
    // Binary operators and casts cover many opcodes and are told apart by class. Whatever is left
    // has no rule here and gets its operands as whole vectors.
    if (auto *Binary = dyn_cast<BinaryOperator>(I))
        binaryRule(*this, Binary);
    else if (auto *Cast = dyn_cast<CastInst>(I))
        castRule(*this, Cast);
    else
        reassembleOperands(I);
}

// Finds how wide the lanes behind a value are, looking through booleans to what they were computed
// from: the and of an i8 compare and an i16 compare gives 16. The answer is kept from the first
// request on, even if operands are rewritten later.
unsigned VizaVoalarizer::laneWidth(Value *V)
{
    auto Memo = LaneWidthMemo.find(V);
    if (Memo != LaneWidthMemo.end())
        return Memo->second;
    unsigned W = vexa_scalarizer_element_bits(V->getType());
    if (W < 2) {
        auto *I = dyn_cast<Instruction>(V);
        // Constants give the smallest width, so in the max below the other operand decides.
        if (isa<Constant>(V))
            W = 1;
        else if (I == nullptr || isa<PHINode>(I))
            W = 32;
        else if (isa<BinaryOperator>(I) || isa<CmpInst>(I) || isa<InsertElementInst>(I) || isa<ShuffleVectorInst>(I))
            W = std::max(laneWidth(I->getOperand(0)), laneWidth(I->getOperand(1)));
        else if (isa<CastInst>(I) || isa<ExtractElementInst>(I))
            W = laneWidth(I->getOperand(0));
        else if (isa<SelectInst>(I))
            W = std::max(laneWidth(I->getOperand(1)), laneWidth(I->getOperand(2)));
        else
            W = 32;
    }
    LaneWidthMemo.insert({V, W});
    return W;
}

bool VizaVoalarizer::keepsVectorForStore(Instruction *I)
{
    Value *V = I;
    while (isa<InsertElementInst>(V) || isa<ShuffleVectorInst>(V)) {
        // A second user could want the pieces, so the chain counts only while each link has a
        // single use.
        if (!V->hasOneUse())
            return false;
        V = *V->user_begin();
    }
    auto *Store = dyn_cast<StoreInst>(V);
    return Store != nullptr && Store->getValueOperand()->getType()->getPrimitiveSizeInBits().getKnownMinSize() <= 128;
}

} // namespace vexa
