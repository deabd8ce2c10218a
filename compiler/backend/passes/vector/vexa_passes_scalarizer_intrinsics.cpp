// The scalariser's intrinsic rules: the eleven groups of intrinsics by how
// their arguments and results are cut, the per-piece calls and the reads at
// a byte offset.

#include "compiler/backend/passes/vector/vexa_passes_scalarizer_rules.h"

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

#include <algorithm>
#include <iterator>

using namespace llvm;

namespace vexa {

namespace {

struct GroupRange {
    unsigned First;
    unsigned Last;
    unsigned char Group;
};

// The Drovane intrinsics by group, sorted by first identifier.
constexpr GroupRange DrovaneGroups[] = {
    {1379, 1381, 1}, {1382, 1383, 2}, {1385, 1387, 2},  {1388, 1388, 3}, {1389, 1389, 2}, {1392, 1394, 4},
    {1395, 1395, 1}, {1398, 1400, 1}, {1401, 1401, 3},  {1402, 1403, 2}, {1405, 1406, 2}, {1410, 1413, 1},
    {1415, 1416, 3}, {1420, 1425, 2}, {1426, 1426, 1},  {1429, 1435, 1}, {1436, 1451, 5}, {1452, 1456, 6},
    {1457, 1457, 7}, {1458, 1459, 1}, {1482, 1483, 1},  {1484, 1484, 3}, {1485, 1487, 2}, {1488, 1488, 3},
    {1489, 1494, 2}, {1502, 1503, 5}, {1518, 1519, 10}, {1530, 1531, 8}, {1548, 1548, 1}, {1549, 1553, 2},
    {1554, 1554, 1}, {1560, 1560, 3}, {1564, 1564, 1},  {1616, 1617, 2}, {1618, 1619, 1}, {1620, 1620, 9},
    {1621, 1622, 2}, {1625, 1626, 2}, {1628, 1629, 2},  {1630, 1634, 5}, {1637, 1637, 2}, {1638, 1638, 1},
    {1639, 1639, 2}, {1645, 1645, 2}, {1649, 1653, 5},
};

unsigned drovaneGroup(unsigned Id)
{
    const GroupRange *It = std::upper_bound(std::begin(DrovaneGroups), std::end(DrovaneGroups), Id,
                                            [](unsigned V, const GroupRange &R) { return V < R.First; });
    if (It == std::begin(DrovaneGroups))
        return 0;
    --It;
    return Id <= It->Last ? It->Group : 0;
}

unsigned llvmGroup(unsigned Id)
{
    switch (Id) {
    case Intrinsic::bitreverse:
    case Intrinsic::ceil:
    case Intrinsic::ctlz:
    case Intrinsic::cttz:
    case Intrinsic::fabs:
    case Intrinsic::floor:
    case Intrinsic::fma:
    case Intrinsic::fmuladd:
    case Intrinsic::fshl:
    case Intrinsic::fshr:
    case Intrinsic::maximum:
    case Intrinsic::maxnum:
    case Intrinsic::minimum:
    case Intrinsic::minnum:
    case Intrinsic::nearbyint:
    case Intrinsic::rint:
    case Intrinsic::round:
    case Intrinsic::sadd_sat:
    case Intrinsic::ssub_sat:
    case Intrinsic::trunc:
    case Intrinsic::uadd_sat:
    case Intrinsic::usub_sat:
        return 1;
    case Intrinsic::ctpop:
        return 2;
    case Intrinsic::pow:
        return 3;
    case Intrinsic::lifetime_start:
    case Intrinsic::lifetime_end:
        return 11;
    default:
        return 0;
    }
}

unsigned elt(Value *V)
{
    return vexa_scalarizer_element_bits(V->getType());
}

// Argument K's piece for piece P: its own, its first when it has fewer,
// the argument itself when it was left alone.
Value *argumentPiece(Instruction *I, const PiecePlan &Plan, unsigned K, unsigned P)
{
    const VizaVoalarizerPieces &List = Plan.OperandPieces[K];
    if (List.empty())
        return I->getOperand(K);
    return P < List.size() ? List[P] : List[0];
}

// The declaration of ID for Tys: Drovane ones from the driver's table,
// with as many types as it takes; LLVM's own through LLVM, which checks
// nothing, so only when the types make a valid signature.
Function *declaration(Module *M, unsigned ID, bool Drovane, ArrayRef<Type *> Tys)
{
    if (Drovane) {
        const unsigned Taken = std::min<unsigned>(Tys.size(), intrinsic::getNumOverloadedTypes(ID));
        return intrinsic::getDeclaration(M, ID, Tys.take_front(Taken));
    }
    const auto Id = Intrinsic::ID(ID);
    if (!Intrinsic::isOverloaded(Id))
        return Intrinsic::getDeclaration(M, Id);
    return Intrinsic::getDeclaration(M, Id, Tys.take_front(1));
}

} // namespace

unsigned vexa_scalarizer_intrinsic_group(const Function *Callee, unsigned &Id, bool &Drovane)
{
    Id = 0;
    Drovane = false;
    if (Callee == nullptr || !Callee->isIntrinsic())
        return 0;
    if (intrinsic::ID D = intrinsic::lookupIntrinsicID(Callee->getName())) {
        Id = D;
        Drovane = true;
        return drovaneGroup(D);
    }
    Id = Callee->getIntrinsicID();
    return llvmGroup(Id);
}

bool VizaVoalarizer::emitPerPieceIntrinsic(Instruction *I, unsigned ID, bool Drovane, PiecePlan &Plan,
                                           ArrayRef<unsigned> Overloads)
{
    const TypeSplit &S = Plan.Split;
    const unsigned Count = S.pieceCount();
    auto *Call = dyn_cast<CallInst>(I);
    const unsigned Arguments = Call != nullptr ? unsigned(Call->arg_size()) : I->getNumOperands();
    if (Plan.OperandPieces.size() < Arguments)
        return false;
    for (unsigned K : Overloads)
        if (K >= Arguments)
            return false;
    if (Call != nullptr && Count == 1) {
        unsigned CalleeId = 0;
        bool CalleeDrovane = false;
        vexa_scalarizer_intrinsic_group(Call->getCalledFunction(), CalleeId, CalleeDrovane);
        if (CalleeId == ID && CalleeDrovane == Drovane)
            return vexa_scalarizer_set_in_place(I, Plan, Arguments);
    }

    // Every call is checked before the first is built, so that a piece
    // that does not fit leaves nothing behind.
    SmallVector<Function *, 8> Callees;
    for (unsigned P = 0; P < Count; ++P) {
        SmallVector<Type *, 4> Tys{S.typeOfPiece(P)};
        for (unsigned K : Overloads) {
            Value *Piece = argumentPiece(I, Plan, K, P);
            if (Piece == nullptr)
                return false;
            Tys.push_back(Piece->getType());
        }
        Function *Callee = declaration(TheModule, ID, Drovane, Tys);
        if (Callee == nullptr || Callee->getReturnType() != S.typeOfPiece(P) ||
            Callee->getFunctionType()->getNumParams() != Arguments)
            return false;
        for (unsigned K = 0; K < Arguments; ++K) {
            Value *Piece = argumentPiece(I, Plan, K, P);
            if (Piece == nullptr || Piece->getType() != Callee->getFunctionType()->getParamType(K))
                return false;
        }
        Callees.push_back(Callee);
    }

    IRBuilder<> B(I);
    if (isa<FPMathOperator>(I))
        B.setFastMathFlags(I->getFastMathFlags());
    VizaVoalarizerPieces Pieces;
    for (unsigned P = 0; P < Count; ++P) {
        SmallVector<Value *, 8> Args;
        for (unsigned K = 0; K < Arguments; ++K)
            Args.push_back(argumentPiece(I, Plan, K, P));
        Pieces.push_back(B.CreateCall(Callees[P], Args, I->getName()));
    }
    PieceMap[I] = std::move(Pieces);
    return true;
}

bool VizaVoalarizer::emitOffsetReadPieces(CallInst *I, PiecePlan &Plan)
{
    const TypeSplit &S = Plan.Split;
    const unsigned Count = S.pieceCount();
    unsigned ID = 0;
    bool Drovane = false;
    vexa_scalarizer_intrinsic_group(I->getCalledFunction(), ID, Drovane);
    const unsigned Passed = ID == 1519 ? 4 : 3;
    if (!Drovane || I->arg_size() < Passed || Plan.OperandPieces.size() < 3)
        return false;
    Value *Offset = argumentPiece(I, Plan, 1, 0);
    auto *OffsetTy = dyn_cast<IntegerType>(Offset->getType());
    if (OffsetTy == nullptr)
        return false;
    SmallVector<Value *, 4> Args{argumentPiece(I, Plan, 0, 0), Offset, argumentPiece(I, Plan, 2, 0)};
    if (Passed == 4)
        Args.push_back(I->getArgOperand(3));
    Function *Main = intrinsic::getDeclaration(TheModule, ID, {S.PieceType});
    Function *Rest = S.HasRemainder ? intrinsic::getDeclaration(TheModule, ID, {S.RemainderType}) : nullptr;
    if (Main == nullptr || (S.HasRemainder && Rest == nullptr))
        return false;
    for (Function *Callee : {Main, Rest}) {
        if (Callee == nullptr)
            continue;
        FunctionType *FT = Callee->getFunctionType();
        if (FT->getNumParams() != Args.size())
            return false;
        for (unsigned K = 0; K < Args.size(); ++K)
            if (FT->getParamType(K) != Args[K]->getType())
                return false;
    }

    IRBuilder<> B(I);
    const unsigned Bytes = unsigned(S.PieceType->getPrimitiveSizeInBits().getFixedSize() / 8);
    Constant *Step = OffsetTy == Int32Ty ? static_cast<Constant *>(indexConstant(IndexConstantCache, Bytes))
                                         : ConstantInt::get(OffsetTy, Bytes);
    VizaVoalarizerPieces Pieces;
    for (unsigned P = 0; P < Count; ++P) {
        if (P != 0)
            Args[1] = B.CreateAdd(Args[1], Step);
        Pieces.push_back(B.CreateCall(P < S.NumPieces ? Main : Rest, Args, I->getName()));
    }
    PieceMap[I] = std::move(Pieces);
    return true;
}

void vexa_scalarizer_intrinsic_rule(VizaVoalarizer &Pass, CallInst *I)
{
    unsigned Id = 0;
    bool Drovane = false;
    const unsigned Group = vexa_scalarizer_intrinsic_group(I->getCalledFunction(), Id, Drovane);
    if (Group == 11)
        return;
    if (Group == 0) {
        Pass.reassembleOperands(I);
        return;
    }
    const unsigned N = unsigned(I->arg_size());
    auto arg = [&](unsigned K) { return K < N ? elt(I->getArgOperand(K)) : 0u; };
    SmallVector<unsigned, 8> Widths(N, VizaVoalarizerLeaveAlone);
    auto widths = [&](std::initializer_list<unsigned> W) {
        unsigned K = 0;
        for (unsigned V : W)
            if (K < N)
                Widths[K++] = V;
    };
    unsigned PlanWidth = 32;
    SmallVector<unsigned, 2> Overloads;
    switch (Group) {
    case 1:
        Widths.assign(N, 32);
        break;
    case 2:
        PlanWidth = elt(I);
        for (unsigned K = 0; K < N; ++K)
            Widths[K] = arg(K);
        break;
    case 3:
        PlanWidth = elt(I);
        widths({arg(0), arg(1)});
        break;
    case 4:
        widths({32, 32, 32, 32});
        Overloads.push_back(2);
        break;
    case 5: {
        const bool Pair = vexa_scalarizer_pair_rule(arg(0), elt(I));
        PlanWidth = Pair ? 2 * elt(I) : elt(I);
        widths({Pair ? 2 * arg(0) : arg(0)});
        Overloads.push_back(0);
        break;
    }
    case 6:
        PlanWidth = elt(I);
        widths({arg(0)});
        Overloads.push_back(0);
        break;
    case 7:
        widths({32});
        Overloads.push_back(0);
        break;
    case 8:
        widths({32, 32});
        Overloads.push_back(1);
        break;
    case 9:
        PlanWidth = elt(I);
        widths({arg(0), arg(1)});
        Overloads.push_back(1);
        break;
    case 10:
        PlanWidth = 128;
        widths({32, 32, 32, 32});
        break;
    default:
        break;
    }
    PiecePlan Plan;
    initPlan(Plan, I, PlanWidth, Pass.IndexConstantCache);
    splitCallArguments(Plan, Pass.PieceMap, Widths);
    if (!Plan.NeedsSplit)
        return;
    const bool Emitted =
        Group == 10 ? Pass.emitOffsetReadPieces(I, Plan) : Pass.emitPerPieceIntrinsic(I, Id, Drovane, Plan, Overloads);
    if (!Emitted)
        Pass.reassembleOperands(I);
}

} // namespace vexa
