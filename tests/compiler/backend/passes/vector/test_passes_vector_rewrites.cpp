// The vector rewrites of the node rules and the scalariser: two-lane
// rebuilds of swapped subtractions and compare-and-select chains, and the
// shuffle, select and wide memory pieces from a piece plan; the function
// verifies after each.

#include "compiler/backend/passes/support/vexa_passes_lane_pairs.h"
#include "compiler/backend/passes/vector/vexa_passes_scalarizer.h"
#include "compiler/backend/passes/vector/vexa_passes_vector_rewrites.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/PatternMatch.h>

#include <gtest/gtest.h>

using namespace llvm;
using namespace vexa;
using namespace llvm::PatternMatch;

namespace {

// Builds small functions from IR text, hands their instructions to one rewrite at a time and
// matches the values that come back. The pair rewrites take the last insert and the two lane
// values, and return a new vector or null; the old chain stays until replaceVector takes its last
// insert out. One test runs the whole node pass instead. The piece rewrites read a PiecePlan,
// whose operand pieces must be pushed in operand order before the call, and record result pieces
// in PieceMap under the original instruction. One-piece selects and stores record nothing there.
std::unique_ptr<Module> parse(LLVMContext &C, const std::string &IR)
{
    return parseIR(C, IR);
}

// The rebuilt value takes the place of the vector %v, which goes.
void replaceVector(Function &F, Value *R)
{
    Instruction *V = findInst(F, "v");
    // The uses move first, because LLVM does not allow an instruction with uses left to be erased.
    // Only the last insert goes; %v0 and the lane values stay behind as dead code, which the
    // verifier accepts.
    V->replaceAllUsesWith(R);
    V->eraseFromParent();
}

// LANE1 takes the operands of lane 1's subtraction, so "%b, %a" gives the swapped pair. Only lane
// 0 carries nnan and ninf, which lets a test tell whose flags the vector subtraction took.
const char FsubPair[] = R"(@g = global i8 0
define <2 x half> @f(half %a, half %b) {
 %l0 = fsub nnan ninf half %a, %b
 %l1 = fsub half LANE1
 %v0 = insertelement <2 x half> undef, half %l0, i32 0
 %v = insertelement <2 x half> %v0, half %l1, i32 1
 ret <2 x half> %v
}
)";

std::string withLane1(const char *Lane1)
{
    std::string IR = FsubPair;
    // The 5 is the length of LANE1. If the placeholder were missing, find would give npos and
    // replace would throw, so a broken template cannot pass unnoticed.
    IR.replace(IR.find("LANE1"), 5, Lane1);
    return IR;
}

// The lanes are a - b and b - a. With V = <a, b> and its swap <b, a>, the single subtraction V -
// swap yields both: for a = 5 and b = 3 it is <5, 3> - <3, 5> = <2, -2>.
TEST(PassesVectorRewrites, SwappedSubtractionsBecomeOneVectorSubtraction)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parse(C, withLane1("%b, %a"));
    ASSERT_TRUE(M);
    Function &F = *M->getFunction("f");
    auto *I = cast<Instruction>(findInst(F, "v"));
    Value *R = vexa_vectorize_swapped_fsub_pair(I, findInst(F, "l0"), findInst(F, "l1"));
    ASSERT_NE(R, nullptr);
    Value *V, *W;
    ASSERT_TRUE(match(R, m_FSub(m_Value(V), m_Value(W))));
    // The insert made last is the outermost, so lane 1 with %b is matched first and lane 0 with %a
    // inside it, down to undef.
    EXPECT_TRUE(match(V, m_InsertElt(m_InsertElt(m_Undef(), m_Specific(F.getArg(0)), m_SpecificInt(0)),
                                     m_Specific(F.getArg(1)), m_SpecificInt(1))));
    auto *Swap = dyn_cast<ShuffleVectorInst>(W);
    ASSERT_NE(Swap, nullptr);
    // The swap has to read V itself, not a second insert chain. Its mask 1, 0 names only lanes of
    // the first operand, which is why the second may be undef.
    EXPECT_EQ(Swap->getOperand(0), V);
    EXPECT_TRUE(isa<UndefValue>(Swap->getOperand(1)));
    EXPECT_EQ(std::vector<int>(Swap->getShuffleMask().begin(), Swap->getShuffleMask().end()), (std::vector<int>{1, 0}));
    auto *Sub = cast<Instruction>(R);
    EXPECT_TRUE(Sub->hasNoNaNs() && Sub->hasNoInfs()) << "lane 0's fast-math flags";
    // Neither lane has reassoc, so its absence shows that the flags were copied and not set
    // wholesale.
    EXPECT_FALSE(Sub->hasAllowReassoc());
    EXPECT_EQ(Sub->getNextNode(), I) << "built right before I";
    replaceVector(F, R);
    EXPECT_VERIFIES(F);
}

// Lane 0 is a - b throughout, so lane 1 would have to be b - a. "b - b" agrees with that only in
// its first operand and "a - a" only in its second, so a check of just one operand would let one
// of them through. The instruction count shows that a refusal comes before anything is built.
TEST(PassesVectorRewrites, SubtractionsOfOtherShapesAreLeftAlone)
{
    const struct {
        const char *Name;
        const char *Lane1;
    } Cases[] = {
        {"a - b twice", "%a, %b"},
        {"b - b", "%b, %b"},
        {"a - a", "%a, %a"},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        LLVMContext C;
        std::unique_ptr<Module> M = parse(C, withLane1(Case.Lane1));
        ASSERT_TRUE(M);
        Function &F = *M->getFunction("f");
        const unsigned Before = F.getInstructionCount();
        EXPECT_EQ(vexa_vectorize_swapped_fsub_pair(findInst(F, "v"), findInst(F, "l0"), findInst(F, "l1")), nullptr);
        EXPECT_EQ(F.getInstructionCount(), Before) << "nothing built";
    }
    // A constant expression lane does not count as a subtraction.
    LLVMContext C;
    // The operands of lane 1 are those of lane 0 swapped, so by operands alone this pair would
    // match; what rules it out is that lane 1 is no instruction. The address of @g keeps the
    // expression from folding into a plain number.
    std::unique_ptr<Module> M = parse(C, R"(@g = global i8 0
define <2 x half> @f(half %unused) {
 %l0 = fsub half 0xH3C00, bitcast (i16 ptrtoint (i8* @g to i16) to half)
 %v0 = insertelement <2 x half> undef, half %l0, i32 0
 %v = insertelement <2 x half> %v0, half fsub (half bitcast (i16 ptrtoint (i8* @g to i16) to half), half 0xH3C00), i32 1
 ret <2 x half> %v
}
)");
    ASSERT_TRUE(M);
    Function &F = *M->getFunction("f");
    auto *V = cast<InsertElementInst>(findInst(F, "v"));
    // Guards the premise of the case: had the parser folded the lane to a simple constant, the
    // null results below would prove nothing about constant expressions.
    ASSERT_TRUE(isa<ConstantExpr>(V->getOperand(1)));
    EXPECT_EQ(vexa_vectorize_swapped_fsub_pair(V, findInst(F, "l0"), V->getOperand(1)), nullptr);
    // The same pair the other way round, so that the constant expression is refused as lane 0 as
    // well as lane 1.
    EXPECT_EQ(vexa_vectorize_swapped_fsub_pair(V, V->getOperand(1), findInst(F, "l0")), nullptr);
}

TEST(PassesVectorRewrites, TheNodeOptimiserSubtractsSwappedHalfLanesAsOneVector)
{
    vexa::VexaContext C;
    // The node rule takes only vectors that inserts, extracts and shuffles
    // read.
    std::string IR = withLane1("%b, %a");
    // The 18 characters are the return, which reads %v directly. The new text puts an extract and
    // an insert in between, so these two are the only readers of %v and the return reads %w.
    IR.replace(IR.find(" ret <2 x half> %v"), 18,
               " %r = extractelement <2 x half> %v, i32 0\n %w = insertelement <2 x half> %v, half %r, i32 1\n"
               " ret <2 x half> %w");
    std::unique_ptr<Module> M = parse(C, IR);
    ASSERT_TRUE(M);
    PassesTestTargetMachine TM;
    PassesRun Run = runPasses(*M, {"VexaOptimizeNode"}, &TM);
    EXPECT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    Function &F = *M->getFunction("f");
    // Vector picks the kind: true matches vector subtractions, false matches scalar ones.
    auto isFSub = [](Instruction &I, bool Vector) {
        return I.getOpcode() == Instruction::FSub && I.getType()->isVectorTy() == Vector;
    };
    EXPECT_EQ(countInsts(F, [&](Instruction &I) { return isFSub(I, true); }), 1u) << printed(&F);
    // The lane subtractions feed only the inserts the pass leaves unused.
    EXPECT_EQ(countInsts(F,
                         [&](Instruction &I) {
                             // A scalar subtraction counts only when one of its users is itself
                             // used. One that merely feeds an unused insert is tolerated, so the
                             // test does not depend on dead code being removed.
                             return isFSub(I, false) && any_of(I.users(), [](User *U) { return !U->use_empty(); });
                         }),
              0u)
        << printed(&F);
}

// Lane k = select(c_k[0], t[k], select(c_k[1], u[k], K)), c_k = fcmp of a
// splat of x[k] against <1.0, 2.0>. SPLAT1 builds lane 1's splat %sp1 of
// %x1 = x[1]; PRED1 is lane 1's predicate, CONST1 its constant.
const char SelectChain[] = R"(@g = global half 0xH0000
define <2 x half> @f(<2 x half> %x, <2 x half> %t, <2 x half> %u) {
 %sp0 = shufflevector <2 x half> %x, <2 x half> undef, <2 x i32> zeroinitializer
 %c0 = fcmp olt <2 x half> %sp0, <half 0xH3C00, half 0xH4000>
 %c0a = extractelement <2 x i1> %c0, i32 0
 %c0b = extractelement <2 x i1> %c0, i32 1
 %t0 = extractelement <2 x half> %t, i32 0
 %u0 = extractelement <2 x half> %u, i32 0
 %in0 = select i1 %c0b, half %u0, half 0xH3800
 %l0 = select i1 %c0a, half %t0, half %in0
 %x1 = extractelement <2 x half> %x, i32 1
 SPLAT1
 %c1 = fcmp PRED1 <2 x half> %sp1, <half 0xH3C00, half 0xH4000>
 %c1a = extractelement <2 x i1> %c1, i32 0
 %c1b = extractelement <2 x i1> %c1, i32 1
 %t1 = extractelement <2 x half> %t, i32 1
 %u1 = extractelement <2 x half> %u, i32 1
 %in1 = select i1 %c1b, half %u1, half CONST1
 %l1 = select i1 %c1a, half %t1, half %in1
 %v0 = insertelement <2 x half> undef, half %l0, i32 0
 %v = insertelement <2 x half> %v0, half %l1, i32 1
 ret <2 x half> %v
}
)";

// Lane 0's half of the chain is fixed text and only lane 1 varies, so a mismatch comes from lane
// 1. The placeholders are filled in turn, each at its first occurrence, so the splat text must not
// contain PRED1 or CONST1.
std::string selectChain(const char *Splat1, const char *Pred1, const char *Const1)
{
    std::string IR = SelectChain;
    IR.replace(IR.find("SPLAT1"), 6, Splat1);
    IR.replace(IR.find("PRED1"), 5, Pred1);
    IR.replace(IR.find("CONST1"), 6, Const1);
    return IR;
}

// Lane k compares x[k] with both thresholds, so comparing the whole of x with a splat of 1.0 and
// then with a splat of 2.0 gives the same answers. For x = <0.5, 1.5> the outer compare is <true,
// false> and the inner one <true, true>, so the result is <t[0], u[1]>, as in the two scalar
// chains.
TEST(PassesVectorRewrites, SelectChainsOfBothLanesBecomeOneVectorChain)
{
    const char *ByShuffle = "%sp1 = shufflevector <2 x half> %x, <2 x half> undef, <2 x i32> <i32 1, i32 1>";
    // Two inserts of %x1 fill both lanes, so this is a splat as much as the shuffle is; the next
    // text does it in the opposite order.
    const char *ByInserts10 = "%sp1a = insertelement <2 x half> undef, half %x1, i32 1\n"
                              " %sp1 = insertelement <2 x half> %sp1a, half %x1, i32 0";
    const char *ByInserts01 = "%sp1a = insertelement <2 x half> undef, half %x1, i32 0\n"
                              " %sp1 = insertelement <2 x half> %sp1a, half %x1, i32 1";
    // Both inserts write lane 0, so lane 1 stays undef: the right scalar twice, yet no splat.
    const char *ByInserts00 = "%sp1a = insertelement <2 x half> undef, half %x1, i32 0\n"
                              " %sp1 = insertelement <2 x half> %sp1a, half %x1, i32 0";
    // A genuine splat, but of x[0], whereas lane 1 of the result has to depend on x[1].
    const char *OfLane0 = "%sp1 = shufflevector <2 x half> %x, <2 x half> undef, <2 x i32> <i32 0, i32 0>";
    const struct {
        const char *Name;
        const char *Splat1;
        const char *Pred1;
        const char *Const1;
        bool Built;
    } Cases[] = {
        {"splat by shuffle", ByShuffle, "olt", "0xH3800", true},
        {"splat by inserts at 1 then 0", ByInserts10, "olt", "0xH3800", true},
        {"splat by inserts at 0 then 1", ByInserts01, "olt", "0xH3800", true},
        {"both inserts at lane 0", ByInserts00, "olt", "0xH3800", false},
        {"splat of the wrong lane", OfLane0, "olt", "0xH3800", false},
        {"other predicate", ByShuffle, "ogt", "0xH3800", false},
        {"other constant", ByShuffle, "olt", "0xH3400", false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        LLVMContext C;
        std::unique_ptr<Module> M = parse(C, selectChain(Case.Splat1, Case.Pred1, Case.Const1));
        ASSERT_TRUE(M);
        Function &F = *M->getFunction("f");
        const unsigned Before = F.getInstructionCount();
        Value *R = vexa_vectorize_select_chain_pair(findInst(F, "v"), findInst(F, "l0"), findInst(F, "l1"));
        if (!Case.Built) {
            EXPECT_EQ(R, nullptr);
            // A refused chain must leave the function as it was, including when the mismatch, such
            // as the constant, sits deep in the chain.
            EXPECT_EQ(F.getInstructionCount(), Before);
            continue;
        }
        ASSERT_NE(R, nullptr);
        // select(fcmp olt x, 1.0, t, select(fcmp olt x, 2.0, u, 0.5)),
        // the inner compare first.
        Value *Outer, *S, *Inner;
        ASSERT_TRUE(match(R, m_Select(m_Value(Outer), m_Specific(F.getArg(1)), m_Value(S))));
        ASSERT_TRUE(match(S, m_Select(m_Value(Inner), m_Specific(F.getArg(2)), m_Constant())));
        // True for a two-lane half constant with D in both lanes. getSplatValue gives null when
        // the lanes differ, hence the cast that accepts null.
        auto Splat = [&](Value *V, double D) {
            auto *CV = dyn_cast<Constant>(V);
            auto *E = CV != nullptr ? dyn_cast_or_null<ConstantFP>(CV->getSplatValue()) : nullptr;
            return E != nullptr && E->getType()->isHalfTy() && E->isExactlyValue(D) &&
                   cast<FixedVectorType>(V->getType())->getNumElements() == 2;
        };
        // Operand 2 of a select is its false value, here the constant K that both lanes end in.
        EXPECT_TRUE(Splat(cast<Instruction>(S)->getOperand(2), 0.5));
        for (auto [Compare, Threshold] : {std::pair<Value *, double>{Outer, 1.0}, {Inner, 2.0}}) {
            auto *Cmp = dyn_cast<FCmpInst>(Compare);
            ASSERT_NE(Cmp, nullptr);
            EXPECT_EQ(Cmp->getPredicate(), CmpInst::FCMP_OLT);
            // The compare reads %x directly. Lane k of %x already is the value that lane k tests,
            // so neither splat is needed any more.
            EXPECT_EQ(Cmp->getOperand(0), F.getArg(0));
            EXPECT_TRUE(Splat(Cmp->getOperand(1), Threshold));
            EXPECT_FALSE(Cmp->hasName());
        }
        // comesBefore may only be asked of two instructions in the same block, which holds here
        // because the function has just one.
        EXPECT_TRUE(cast<Instruction>(Inner)->comesBefore(cast<Instruction>(Outer)));
        replaceVector(F, R);
        EXPECT_VERIFIES(F);
    }
}

// A scalariser plan over F's data layout with the index cache.
struct PlanFixture {
    // Declared first and so destroyed last: the module and the types held below belong to this
    // context.
    LLVMContext C;
    std::unique_ptr<Module> M;
    Function *F = nullptr;
    IntegerType *I32 = nullptr;
    // Members are initialised in declaration order, so I32 must stand above the cache. By then it
    // holds the type from the constructor's list, not the null default.
    VizaVoalarizerIndexConstantCache Cache{I32, {}};
    VizaVoalarizerPieceMap PieceMap;

    // F stays null when there is no module or no function named f; the tests assert on it before
    // they go further.
    PlanFixture(const std::string &IR) : M(parseIR(C, IR)), I32(Type::getInt32Ty(C))
    {
        if (M)
            F = M->getFunction("f");
    }

    PiecePlan plan(Instruction *I, unsigned Pieces, Type *PieceType, Type *Trailing = nullptr)
    {
        PiecePlan P;
        P.Instr = I;
        P.Split.NumPieces = Pieces;
        P.Split.PieceType = PieceType;
        P.Split.HasRemainder = Trailing != nullptr;
        P.Split.RemainderType = Trailing;
        P.NeedsSplit = true;
        P.IndexConstantCache = &Cache;
        P.DataLayout = &M->getDataLayout();
        return P;
    }
    Value *arg(unsigned N) { return F->getArg(N); }
};

// The value lane J of V holds, down an insert chain; undef past its base.
Value *laneOf(Value *V, unsigned J)
{
    // The walk starts at the insert made last, so the first index that matches is the one that
    // counts; an older insert at the same lane is overridden. Indices have to be constants, as the
    // cast insists.
    while (auto *Insert = dyn_cast<InsertElementInst>(V)) {
        if (cast<ConstantInt>(Insert->getOperand(2))->getZExtValue() == J)
            return Insert->getOperand(1);
        V = Insert->getOperand(0);
    }
    // The undef handed back is the whole base vector, so callers may test its kind but not its
    // type. Any other base gives null, which the caller reports as a failure.
    return isa<UndefValue>(V) ? V : nullptr;
}

// Arguments 2 to 5 serve as the pieces the two operands were split into. Mask entries 0 to 3 read
// %a and 4 to 7 read %b.
const char ShuffleIR[] =
    R"(define <4 x i32> @f(<4 x i32> %a, <4 x i32> %b, <2 x i32> %a0, <2 x i32> %a1, <2 x i32> %b0, <2 x i32> %b1) {
 %s = shufflevector <4 x i32> %a, <4 x i32> %b, <4 x i32> MASK
 ret <4 x i32> %s
}
)";

// Result piece P covers mask entries 2P and 2P + 1, and entry m is lane m % 2 of argument 2 + m /
// 2. Entries 6, 7 are lanes 0 and 1 of argument 5, so that argument is reused whole. Entries 7, 6
// are the same lanes reversed, so they are extracted and inserted one by one.
TEST(PassesVectorRewrites, ShufflePiecesReuseWholeOperandPiecesOrGatherLanes)
{
    const struct {
        const char *Name;
        const char *Mask;
        // Per result piece: the reused argument, or -1 and the gathered
        // lanes as (argument, lane), argument -1 for undefined.
        int Reused[2];
        // Indexed by result piece, then by lane, then 0 for the argument and 1 for the lane within
        // it. The entry of a reused piece is left empty and is not read.
        int Gathered[2][2][2];
    } Cases[] = {
        {"lanes 2, 3 of b in order, then a[0] and undef",
         "<i32 6, i32 7, i32 0, i32 undef>",
         {5, -1},
         {{}, {{2, 0}, {-1, 0}}}},
        {"lanes 3, 2 of b", "<i32 7, i32 6, i32 2, i32 3>", {-1, 3}, {{{5, 1}, {5, 0}}, {}}},
        {"lanes across pieces", "<i32 1, i32 2, i32 4, i32 5>", {-1, 4}, {{{2, 1}, {3, 0}}, {}}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::string IR = ShuffleIR;
        IR.replace(IR.find("MASK"), 4, Case.Mask);
        PlanFixture Fx(IR);
        ASSERT_NE(Fx.F, nullptr);
        auto *S = cast<ShuffleVectorInst>(findInst(*Fx.F, "s"));
        PiecePlan Plan = Fx.plan(S, 2, FixedVectorType::get(Fx.I32, 2));
        // One list per shuffle operand, in operand order: the pieces of %a here, those of %b next.
        // Exchanging them would make every mask entry read the wrong vector.
        Plan.OperandPieces.push_back({Fx.arg(2), Fx.arg(3)});
        Plan.OperandPieces.push_back({Fx.arg(4), Fx.arg(5)});
        vexa_scalarize_shuffle(Fx.PieceMap, S, Plan);
        ASSERT_EQ(Fx.PieceMap.count(S), 1u);
        const VizaVoalarizerPieces &Pieces = Fx.PieceMap[S];
        ASSERT_EQ(Pieces.size(), 2u);
        for (unsigned P = 0; P < 2; ++P) {
            SCOPED_TRACE(P);
            if (Case.Reused[P] >= 0) {
                EXPECT_EQ(Pieces[P], Fx.arg(Case.Reused[P]));
                continue;
            }
            // A gathered piece has to be newly built; handing back an argument would mean its
            // lanes were taken to be in order.
            EXPECT_FALSE(isa<Argument>(Pieces[P]));
            EXPECT_EQ(Pieces[P]->getType(), Plan.Split.PieceType);
            for (unsigned J = 0; J < 2; ++J) {
                Value *Lane = laneOf(Pieces[P], J);
                ASSERT_NE(Lane, nullptr);
                const int Arg = Case.Gathered[P][J][0];
                if (Arg < 0) {
                    EXPECT_TRUE(isa<UndefValue>(Lane)) << "an undefined mask lane stays undefined";
                    continue;
                }
                // The extract index counts from the start of the piece, not of the full vector:
                // mask entry 7 is lane 3 of %b but lane 1 of its second piece.
                EXPECT_TRUE(match(Lane, m_ExtractElt(m_Specific(Fx.arg(Arg)), m_SpecificInt(Case.Gathered[P][J][1]))))
                    << printed(Lane);
            }
        }
        EXPECT_VERIFIES(*Fx.F);
    }
}

// For this mask a fresh split would record arguments 5 and 4. The map is given 2 and 3 beforehand,
// so an overwrite would show.
TEST(PassesVectorRewrites, PiecesAlreadyRecordedStay)
{
    std::string IR = ShuffleIR;
    IR.replace(IR.find("MASK"), 4, "<i32 6, i32 7, i32 4, i32 5>");
    PlanFixture Fx(IR);
    ASSERT_NE(Fx.F, nullptr);
    auto *S = cast<ShuffleVectorInst>(findInst(*Fx.F, "s"));
    PiecePlan Plan = Fx.plan(S, 2, FixedVectorType::get(Fx.I32, 2));
    Plan.OperandPieces.push_back({Fx.arg(2), Fx.arg(3)});
    Plan.OperandPieces.push_back({Fx.arg(4), Fx.arg(5)});
    Fx.PieceMap[S] = {Fx.arg(2), Fx.arg(3)};
    vexa_scalarize_shuffle(Fx.PieceMap, S, Plan);
    EXPECT_EQ(Fx.PieceMap[S], (VizaVoalarizerPieces{Fx.arg(2), Fx.arg(3)}));
}

TEST(PassesVectorRewrites, SelectsOfOnePieceChangeInPlaceOtherwisePerPiece)
{
    PlanFixture Fx(
        R"(define <4 x half> @f(<4 x i1> %c, <4 x half> %t, <4 x half> %e, <2 x i1> %c0, <2 x i1> %c1, <2 x half> %t0, <2 x half> %t1, <2 x half> %e0, <2 x half> %e1, i1 %s, <4 x i1> %c2, <4 x half> %t2, <4 x half> %e2) {
 %r = select <4 x i1> %c, <4 x half> %t, <4 x half> %e
 %q = select i1 %s, <4 x half> %t, <4 x half> %e
 %w = select <4 x i1> %c, <4 x half> %t, <4 x half> %e
 ret <4 x half> %r
}
)");
    ASSERT_NE(Fx.F, nullptr);
    Type *Half2 = FixedVectorType::get(Type::getHalfTy(Fx.C), 2);
    auto *R = cast<SelectInst>(findInst(*Fx.F, "r"));
    PiecePlan Plan = Fx.plan(R, 2, Half2);
    // The lists follow the operands of a select: condition, true value, false value, with two
    // pieces each.
    Plan.OperandPieces = {{Fx.arg(3), Fx.arg(4)}, {Fx.arg(5), Fx.arg(6)}, {Fx.arg(7), Fx.arg(8)}};
    vexa_scalarize_select(Fx.PieceMap, R, Plan);
    ASSERT_EQ(Fx.PieceMap[R].size(), 2u);
    for (unsigned P = 0; P < 2; ++P)
        EXPECT_TRUE(match(Fx.PieceMap[R][P],
                          m_Select(m_Specific(Fx.arg(3 + P)), m_Specific(Fx.arg(5 + P)), m_Specific(Fx.arg(7 + P)))));

    auto *Q = cast<SelectInst>(findInst(*Fx.F, "q"));
    Plan = Fx.plan(Q, 2, Half2);
    // An i1 has no lanes to split, so the condition's list has a single entry while the two values
    // keep one per piece.
    Plan.OperandPieces = {{Fx.arg(9)}, {Fx.arg(5), Fx.arg(6)}, {Fx.arg(7), Fx.arg(8)}};
    vexa_scalarize_select(Fx.PieceMap, Q, Plan);
    ASSERT_EQ(Fx.PieceMap[Q].size(), 2u);
    for (unsigned P = 0; P < 2; ++P)
        EXPECT_TRUE(match(Fx.PieceMap[Q][P],
                          m_Select(m_Specific(Fx.arg(9)), m_Specific(Fx.arg(5 + P)), m_Specific(Fx.arg(7 + P)))))
            << "a scalar condition serves every piece";

    auto *W = cast<SelectInst>(findInst(*Fx.F, "w"));
    // A plan of one piece has the full type, so there is nothing to split. The plan's operands are
    // still new ones, arguments 10 to 12, and must end up in %w itself.
    Plan = Fx.plan(W, 1, W->getType());
    Plan.OperandPieces = {{Fx.arg(10)}, {Fx.arg(11)}, {Fx.arg(12)}};
    vexa_scalarize_select(Fx.PieceMap, W, Plan);
    EXPECT_EQ(Fx.PieceMap.count(W), 0u) << "one piece records nothing";
    EXPECT_EQ(W->getCondition(), Fx.arg(10));
    EXPECT_EQ(W->getTrueValue(), Fx.arg(11));
    EXPECT_EQ(W->getFalseValue(), Fx.arg(12));
    EXPECT_VERIFIES(*Fx.F);

    // Constant pieces fold.
    PlanFixture Fc("define <4 x i32> @f(<4 x i1> %c) {\n %r = select <4 x i1> %c, <4 x i32> zeroinitializer, <4 x i32> "
                   "zeroinitializer\n ret <4 x i32> %r\n}\n");
    ASSERT_NE(Fc.F, nullptr);
    auto *RC = cast<SelectInst>(findInst(*Fc.F, "r"));
    Type *I32x2 = FixedVectorType::get(Fc.I32, 2);
    Constant *True2 = ConstantVector::getSplat(ElementCount::getFixed(2), ConstantInt::getTrue(Fc.C));
    Constant *A = ConstantVector::getSplat(ElementCount::getFixed(2), ConstantInt::get(Fc.I32, 7));
    Constant *B = Constant::getNullValue(I32x2);
    Plan = Fc.plan(RC, 2, I32x2);
    // An all-true condition picks the true value: A in piece 0 and B in piece 1. The select in the
    // text has only zero operands, so A can come only from the plan.
    Plan.OperandPieces = {{True2, True2}, {A, B}, {B, A}};
    vexa_scalarize_select(Fc.PieceMap, RC, Plan);
    ASSERT_EQ(Fc.PieceMap[RC].size(), 2u);
    // Constants are unique within a context, so comparing pointers is enough to compare values.
    EXPECT_EQ(Fc.PieceMap[RC][0], A);
    EXPECT_EQ(Fc.PieceMap[RC][1], B);
}

// Align is written on the original access, PieceAlign is expected on both pieces. The pieces lie
// 16 bytes apart, so it is the smaller of Align and 16: 4 stays 4, while 64 drops to 16, for the
// piece at offset 0 too.
struct MemoryCase {
    const char *Name;
    unsigned Align;
    unsigned PieceAlign;
};

// Eight floats are 32 bytes, split into two pieces of four floats, which puts them at byte offsets
// 0 and 16.
TEST(PassesVectorRewrites, WideLoadsAndStoresSplitAtTheirPieceOffsets)
{
    for (const MemoryCase &Case :
         {MemoryCase{"aligned 16", 16, 16}, MemoryCase{"aligned 4", 4, 4}, MemoryCase{"aligned 64", 64, 16}}) {
        SCOPED_TRACE(Case.Name);
        std::string Align = std::to_string(Case.Align);
        PlanFixture Fx("define void @f(<8 x float> addrspace(1)* %p, <4 x float> %s0, <4 x float> %s1) {\n"
                       " %l = load <8 x float>, <8 x float> addrspace(1)* %p, align " +
                       Align +
                       ", !tbaa !0\n"
                       " store volatile <8 x float> %l, <8 x float> addrspace(1)* %p, align " +
                       Align +
                       "\n ret void\n}\n"
                       "!0 = !{!1, !1, i64 0}\n!1 = !{!\"float\", !2}\n!2 = !{!\"root\"}\n");
        ASSERT_NE(Fx.F, nullptr);
        Type *Float4 = FixedVectorType::get(Type::getFloatTy(Fx.C), 4);
        auto *L = cast<LoadInst>(findInst(*Fx.F, "l"));
        PiecePlan Plan = Fx.plan(L, 2, Float4);
        // The pointer is the load's only operand and is not split, so a single entry serves both
        // pieces.
        Plan.OperandPieces = {{Fx.arg(0)}};
        ASSERT_TRUE(vexa_scalarize_memory_access(Fx.PieceMap, L, Plan));
        ASSERT_EQ(Fx.PieceMap[L].size(), 2u);
        // Gives the offset of a piece's address from %p: 0 for the argument itself, the constant
        // index of a getelementptr, and -1 for anything else. Casts are stripped first, so the
        // pointer type used for the arithmetic does not matter.
        auto offsetOf = [](Value *Address) -> int64_t {
            Address = Address->stripPointerCasts();
            auto *G = dyn_cast<GetElementPtrInst>(Address);
            if (G == nullptr)
                return isa<Argument>(Address) ? 0 : -1;
            EXPECT_FALSE(G->isInBounds());
            // The getelementptr must start at %p and not at another piece's address, or its one
            // index would not be the full offset.
            EXPECT_TRUE(isa<Argument>(G->getPointerOperand()->stripPointerCasts()));
            return cast<ConstantInt>(G->getOperand(1))->getSExtValue();
        };
        for (unsigned P = 0; P < 2; ++P) {
            auto *Piece = dyn_cast<LoadInst>(Fx.PieceMap[L][P]);
            ASSERT_NE(Piece, nullptr);
            EXPECT_EQ(Piece->getType(), Float4);
            EXPECT_EQ(offsetOf(Piece->getPointerOperand()), int64_t(P * 16));
            EXPECT_EQ(Piece->getPointerAddressSpace(), 1u);
            EXPECT_EQ(Piece->getAlign().value(), Case.PieceAlign);
            // LLVM appends a number to a name already in use, and %l still exists, so trailing
            // digits are dropped before the comparison.
            EXPECT_EQ(Piece->getName().rtrim("0123456789"), "l");
            EXPECT_NE(Piece->getMetadata(LLVMContext::MD_tbaa), nullptr);
        }

        // The cast holds only if the load's pieces were placed before %l and not between it and
        // the store.
        auto *S = cast<StoreInst>(L->getNextNode());
        Plan = Fx.plan(S, 2, Float4);
        // A store lists its value before its pointer, so the two value pieces come first and the
        // unsplit pointer second.
        Plan.OperandPieces = {{Fx.arg(1), Fx.arg(2)}, {Fx.arg(0)}};
        ASSERT_TRUE(vexa_scalarize_memory_access(Fx.PieceMap, S, Plan));
        // A store has no result, so there are no pieces for later users to look up.
        EXPECT_EQ(Fx.PieceMap.count(S), 0u);
        unsigned Stores = 0;
        for (Instruction &I : instructions(*Fx.F))
            if (auto *New = dyn_cast<StoreInst>(&I); New != nullptr && New != S) {
                // The walk follows program order, so Stores doubles as the piece number: the first
                // new store must write argument 1 at offset 0, the second argument 2 at offset 16.
                EXPECT_EQ(New->getValueOperand(), Fx.arg(1 + Stores));
                EXPECT_EQ(offsetOf(New->getPointerOperand()), int64_t(Stores * 16));
                EXPECT_EQ(New->getAlign().value(), Case.PieceAlign);
                EXPECT_TRUE(New->isVolatile()) << "a volatile store stays volatile in its pieces";
                ++Stores;
            }
        EXPECT_EQ(Stores, 2u);
        // The rewrite leaves the original store in place, as the loop above allows for, so the
        // test removes it before verifying.
        S->eraseFromParent();
        EXPECT_VERIFIES(*Fx.F);
    }
}

// Ten floats split as 4 + 4 + 2. The two main pieces take bytes 0 to 31, so the trailing one
// starts at 2 * 16 = 32.
TEST(PassesVectorRewrites, ATrailingPieceFollowsTheMainPieces)
{
    PlanFixture Fx("define void @f(<10 x float>* %p) {\n %l = load <10 x float>, <10 x float>* %p, align 8\n ret "
                   "void\n}\n");
    ASSERT_NE(Fx.F, nullptr);
    Type *Float = Type::getFloatTy(Fx.C);
    auto *L = cast<LoadInst>(findInst(*Fx.F, "l"));
    PiecePlan Plan = Fx.plan(L, 2, FixedVectorType::get(Float, 4), FixedVectorType::get(Float, 2));
    Plan.OperandPieces = {{Fx.arg(0)}};
    ASSERT_TRUE(vexa_scalarize_memory_access(Fx.PieceMap, L, Plan));
    // The plan says two pieces because the trailing one is described apart; the recorded list
    // holds all three, with it at the end.
    ASSERT_EQ(Fx.PieceMap[L].size(), 3u);
    auto *Last = cast<LoadInst>(Fx.PieceMap[L][2]);
    EXPECT_EQ(Last->getType(), FixedVectorType::get(Float, 2));
    auto *G = cast<GetElementPtrInst>(Last->getPointerOperand()->stripPointerCasts());
    EXPECT_EQ(cast<ConstantInt>(G->getOperand(1))->getZExtValue(), 32u);
    // Offset 32 is a multiple of 8, so the alignment of the whole load still holds for the
    // trailing piece.
    EXPECT_EQ(Last->getAlign().value(), 8u);
    EXPECT_VERIFIES(*Fx.F);
}

} // namespace
