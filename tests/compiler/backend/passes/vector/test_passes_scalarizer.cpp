// VizaVoalarizer: the type split, the regrouping of recorded pieces into
// the width an instruction wants, assembly; and the run: phi nodes cut into
// phi nodes over their incoming values' pieces, extracts of insertelement
// chains forwarded, unreachable blocks and functions without vectors left
// alone.

#include "compiler/backend/passes/vector/vexa_passes_scalarizer.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/ExecutionEngine/GenericValue.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;
using vexa::VizaVoalarizer;

namespace {

std::string typeText(const Type *T)
{
    std::string Text;
    raw_string_ostream OS(Text);
    T->print(OS);
    return OS.str();
}

// "N x piece [+ remainder]".
std::string splitText(const vexa::TypeSplit &S)
{
    std::string Text = std::to_string(S.NumPieces) + " x " + typeText(S.PieceType);
    if (S.HasRemainder)
        Text += " + " + typeText(S.RemainderType);
    return Text;
}

TEST(PassesScalarizer, SplitTypeCutsByWidth)
{
    LLVMContext C;
    Module M("m", C);
    M.setDataLayout("e-p:64:64-i64:64-n32:64");
    struct Case {
        const char *Type;
        unsigned MinBits;
        const char *Split;
    };
    const Case Cases[] = {
        {"<4 x half>", 32, "2 x <2 x half>"},
        {"<3 x half>", 32, "1 x <2 x half> + half"},
        {"<6 x i8>", 32, "1 x <4 x i8> + <2 x i8>"},
        {"<5 x i8>", 32, "1 x <4 x i8> + i8"},
        {"<4 x float>", 32, "4 x float"},
        {"<2 x half>", 32, "1 x <2 x half>"},
        {"<3 x i8>", 32, "1 x <3 x i8>"},
        {"<8 x float>", 128, "2 x <4 x float>"},
        {"<16 x half>", 128, "2 x <8 x half>"},
        {"<9 x half>", 128, "1 x <8 x half> + half"},
        {"<3 x i64>", 32, "3 x i64"},
        {"<4 x half>", 0, "4 x half"},
        {"<2 x i8>", 0, "2 x i8"},
        {"float", 0, "1 x float"},
        {"i64", 32, "1 x i64"},
        {"<2 x i8*>", 32, "2 x i8*"},
        {"<4 x i1>", 32, "1 x <4 x i1>"},
        // Elements that do not divide the width: every element stays in
        // some piece.
        {"<4 x i24>", 32, "4 x <1 x i24>"},
    };
    for (const Case &Case : Cases) {
        SMDiagnostic Err;
        Type *T = parseType(Case.Type, Err, M);
        ASSERT_NE(T, nullptr) << Case.Type;
        EXPECT_EQ(splitText(vexa::splitType(T, Case.MinBits, M.getDataLayout())), Case.Split)
            << Case.Type << " at " << Case.MinBits;
    }
    vexa::TypeSplit Label = vexa::splitType(Type::getLabelTy(C), 0, M.getDataLayout());
    EXPECT_EQ(Label.PieceType, Type::getLabelTy(C));
    EXPECT_EQ(Label.pieceCount(), 1u);
}

// A function whose instruction %u uses the values a test records pieces
// for, and the pass-owned state the piece machinery works on.
struct Pieces : ::testing::Test {
    LLVMContext C;
    std::unique_ptr<Module> M;
    Function *F = nullptr;
    IntegerType *Int32Ty = nullptr;
    vexa::VizaVoalarizerIndexConstantCache Cache{Int32Ty, {}};
    vexa::VizaVoalarizerPieceMap PieceMap;
    vexa::PiecePlan Plan;

    void parse(const std::string &IR)
    {
        M = parseIR(C, IR);
        ASSERT_NE(M, nullptr);
        F = M->getFunction("f");
        Int32Ty = Type::getInt32Ty(C);
    }
    Value *arg(unsigned I) { return F->getArg(I); }
    Instruction *inst(StringRef Name) { return findInst(*F, Name); }
    unsigned instCount()
    {
        return countInsts(*F, [](Instruction &) { return true; });
    }
    void record(Value *V, std::initializer_list<Value *> P) { PieceMap[V] = vexa::VizaVoalarizerPieces(P); }
};

// The elements an insertelement chain ending at V sets, by index (null
// where none).
std::vector<Value *> insertedElements(Value *V)
{
    auto *VT = cast<FixedVectorType>(V->getType());
    std::vector<Value *> Elements(VT->getNumElements(), nullptr);
    while (auto *Insert = dyn_cast<InsertElementInst>(V)) {
        unsigned Index = unsigned(cast<ConstantInt>(Insert->getOperand(2))->getZExtValue());
        if (Elements[Index] == nullptr)
            Elements[Index] = Insert->getOperand(1);
        V = Insert->getOperand(0);
    }
    EXPECT_TRUE(isa<UndefValue>(V)) << printed(V);
    return Elements;
}

// An extractelement of Vec at Index.
void expectExtract(Value *V, Value *Vec, unsigned Index)
{
    auto *E = dyn_cast_or_null<ExtractElementInst>(V);
    ASSERT_NE(E, nullptr) << (V ? printed(V) : "null");
    EXPECT_EQ(E->getVectorOperand(), Vec);
    EXPECT_EQ(cast<ConstantInt>(E->getIndexOperand())->getZExtValue(), Index);
}

TEST_F(Pieces, RecordedPiecesRegroupToTheWantedWidth)
{
    parse(R"(
define void @f(<2 x half> %a, <2 x half> %b, float %f0, float %f1, float %f2, float %f3, float %f4, float %f5, float %f6, float %f7, <8 x half> %p, half %q) {
  %v = call <4 x half> @g4()
  %u = fadd <4 x half> %v, %v
  %w = call <8 x float> @g8()
  %uw = fadd <8 x float> %w, %w
  %n = call <9 x half> @g9()
  %un = fadd <9 x half> %n, %n
  ret void
}
declare <4 x half> @g4()
declare <8 x float> @g8()
declare <9 x half> @g9()
)");
    Value *V = inst("v"), *W = inst("w"), *N = inst("n");
    record(V, {arg(0), arg(1)});
    record(W, {arg(2), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8), arg(9)});
    record(N, {arg(10), arg(11)});

    // Finer: two <2 x half> pieces wanted at 16 give four halves, two from
    // each.
    vexa::initPlan(Plan, inst("u"), 16, Cache);
    vexa::splitAllOperands(Plan, PieceMap, {16, 16});
    EXPECT_TRUE(Plan.NeedsSplit);
    ASSERT_EQ(Plan.OperandPieces[0].size(), 4u);
    expectExtract(Plan.OperandPieces[0][0], arg(0), 0);
    expectExtract(Plan.OperandPieces[0][1], arg(0), 1);
    expectExtract(Plan.OperandPieces[0][2], arg(1), 0);
    expectExtract(Plan.OperandPieces[0][3], arg(1), 1);
    // The repeated operand takes a copy, not extracts of its own.
    EXPECT_EQ(Plan.OperandPieces[1], Plan.OperandPieces[0]);
    EXPECT_EQ(cast<Instruction>(Plan.OperandPieces[0][0])->getNextNode(), Plan.OperandPieces[0][1]);

    // Coarser: eight floats wanted at 128 give two <4 x float> built from
    // four each.
    vexa::initPlan(Plan, inst("uw"), 128, Cache);
    vexa::splitOperand(Plan, 0, W, PieceMap, {128, 128});
    ASSERT_EQ(Plan.OperandPieces[0].size(), 2u);
    EXPECT_EQ(insertedElements(Plan.OperandPieces[0][0]), (std::vector<Value *>{arg(2), arg(3), arg(4), arg(5)}));
    EXPECT_EQ(insertedElements(Plan.OperandPieces[0][1]), (std::vector<Value *>{arg(6), arg(7), arg(8), arg(9)}));

    // <8 x half> + half wanted at 32: four <2 x half> from the first, the
    // half itself as the remainder.
    vexa::initPlan(Plan, inst("un"), 32, Cache);
    vexa::splitOperand(Plan, 0, N, PieceMap, {32, 32});
    ASSERT_EQ(Plan.OperandPieces[0].size(), 5u);
    for (unsigned I = 0; I < 4; ++I) {
        std::vector<Value *> Lanes = insertedElements(Plan.OperandPieces[0][I]);
        ASSERT_EQ(Lanes.size(), 2u);
        expectExtract(Lanes[0], arg(10), 2 * I);
        expectExtract(Lanes[1], arg(10), 2 * I + 1);
    }
    EXPECT_EQ(Plan.OperandPieces[0][4], arg(11));
    EXPECT_VERIFIES(*F);
}

TEST_F(Pieces, OddWidthsTakeOperandsWhole)
{
    parse(R"(
define <2 x i24> @f(i24 %x, i24 %y, <2 x i24> %w) {
  %v = call <2 x i24> @g()
  %u = add <2 x i24> %v, %w
  ret <2 x i24> %u
}
declare <2 x i24> @g()
)");
    record(inst("v"), {arg(0), arg(1)});
    vexa::initPlan(Plan, inst("u"), 32, Cache);
    EXPECT_TRUE(Plan.WholeOperands);
    EXPECT_FALSE(Plan.NeedsSplit);
    EXPECT_EQ(Plan.Split.pieceCount(), 1u);
    EXPECT_EQ(Plan.Split.PieceType, inst("u")->getType());
    vexa::splitAllOperands(Plan, PieceMap, {32, 32});
    // The recorded operand is assembled into one piece, the other is its
    // own.
    ASSERT_EQ(Plan.OperandPieces[0].size(), 1u);
    EXPECT_EQ(insertedElements(Plan.OperandPieces[0][0]), (std::vector<Value *>{arg(0), arg(1)}));
    ASSERT_EQ(Plan.OperandPieces[1].size(), 1u);
    EXPECT_EQ(Plan.OperandPieces[1][0], arg(2));
    EXPECT_VERIFIES(*F);
}

TEST_F(Pieces, ConstantsFoldAndLeftAloneOperandsStayEmpty)
{
    parse(R"(
define <4 x half> @f(<4 x half> %x, half %h) {
  %u = fadd <4 x half> %x, <half 1.0, half 2.0, half 3.0, half 4.0>
  ret <4 x half> %u
}
)");
    const unsigned Before = instCount();
    vexa::initPlan(Plan, inst("u"), 32, Cache);
    EXPECT_TRUE(Plan.NeedsSplit);
    vexa::splitOperand(Plan, 1, inst("u")->getOperand(1), PieceMap, {vexa::VizaVoalarizerLeaveAlone, 32});
    vexa::splitOperand(Plan, 0, arg(0), PieceMap, {vexa::VizaVoalarizerLeaveAlone, 32});
    EXPECT_TRUE(Plan.OperandPieces[0].empty());
    ASSERT_EQ(Plan.OperandPieces[1].size(), 2u);
    EXPECT_EQ(printed(Plan.OperandPieces[1][0]), "<2 x half> <half 0xH3C00, half 0xH4000>");
    EXPECT_EQ(printed(Plan.OperandPieces[1][1]), "<2 x half> <half 0xH4200, half 0xH4400>");
    EXPECT_EQ(instCount(), Before);

    // A scalar type is its one piece, with nothing made.
    IRBuilder<> B(inst("u"));
    Value *One = arg(1);
    EXPECT_EQ(vexa::assembleVector(B, One->getType(), &One, 1, Cache, M->getDataLayout()), One);
    Value *Half = ConstantFP::get(Type::getHalfTy(C), 1.0);
    EXPECT_EQ(vexa::assembleVector(B, Half->getType(), &Half, 1, Cache, M->getDataLayout()), Half);
    EXPECT_EQ(instCount(), Before);
}

TEST_F(Pieces, UnrecordedVectorsAreExtractedWhereTheyDominate)
{
    parse(R"(
define <4 x half> @f(<4 x half> %x, half %s, half %t) {
entry:
  %i0 = insertelement <4 x half> undef, half %s, i32 0
  %i1 = insertelement <4 x half> %i0, half %t, i32 1
  %l = load <4 x half>, <4 x half>* undef
  br label %next
next:
  %u = fadd <4 x half> %x, %l
  %k = fadd <4 x half> %i1, %i1
  %l2 = load <4 x half>, <4 x half>* undef
  %m = fadd <4 x half> %l2, %l2
  ret <4 x half> %u
}
)");
    BasicBlock &Entry = F->getEntryBlock();
    vexa::initPlan(Plan, inst("u"), 32, Cache);
    vexa::splitAllOperands(Plan, PieceMap, {32, 32});
    ASSERT_EQ(Plan.OperandPieces[0].size(), 2u);
    // An argument's pieces are taken at the head of the entry block.
    auto *Arg0 = cast<Instruction>(insertedElements(Plan.OperandPieces[0][0])[0]);
    EXPECT_EQ(Arg0, &Entry.front());
    // An instruction of another block: before that block's terminator.
    auto *Load0 = cast<Instruction>(Plan.OperandPieces[1][0]);
    EXPECT_EQ(Load0->getParent(), &Entry);
    EXPECT_EQ(Plan.OperandPieces[1][1], Entry.getTerminator()->getPrevNode());

    // An insertelement chain gives its scalars back, without extracts; the
    // unset lanes are extracted.
    vexa::initPlan(Plan, inst("k"), 32, Cache);
    vexa::splitOperand(Plan, 0, inst("i1"), PieceMap, {32, 32});
    EXPECT_EQ(insertedElements(Plan.OperandPieces[0][0]), (std::vector<Value *>{arg(1), arg(2)}));
    std::vector<Value *> High = insertedElements(Plan.OperandPieces[0][1]);
    expectExtract(High[0], inst("i1"), 2);
    EXPECT_EQ(cast<Instruction>(High[0])->getParent(), &Entry);
    // An instruction of the same block: right before the user.
    vexa::initPlan(Plan, inst("m"), 32, Cache);
    vexa::splitOperand(Plan, 0, inst("l2"), PieceMap, {32, 32});
    EXPECT_EQ(cast<Instruction>(Plan.OperandPieces[0][1])->getNextNode(), inst("m"));
    EXPECT_VERIFIES(*F);
}

TEST_F(Pieces, IndexConstantsComeFromTheCache)
{
    parse("define void @f() {\n  ret void\n}\n");
    ConstantInt *Three = vexa::indexConstant(Cache, 3);
    EXPECT_EQ(Three->getType(), Int32Ty);
    EXPECT_EQ(Three->getZExtValue(), 3u);
    EXPECT_EQ(Cache.Slots[3], Three);
    EXPECT_EQ(vexa::indexConstant(Cache, 20)->getZExtValue(), 20u);
    for (unsigned I = 0; I < 16; ++I) {
        if (I != 3) {
            EXPECT_EQ(Cache.Slots[I], nullptr) << I;
        }
    }

    VizaVoalarizer Pass;
    Pass.Int32Ty = Int32Ty;
    vexa::indexConstant(Pass.IndexConstantCache, 15);
    EXPECT_NE(Pass.IndexConstantCache.Slots[15], nullptr);
    EXPECT_FALSE(Pass.doInitialization(*M));
    EXPECT_EQ(Pass.IndexConstantCache.Slots[15], nullptr);
}

TEST_F(Pieces, FallbackRebuildsRecordedOperands)
{
    parse(R"(
define <4 x half> @f(<2 x half> %a, <2 x half> %b, half %s) {
  %v = call <4 x half> @g()
  %e = extractelement <4 x half> %v, i32 0
  %u = fneg <4 x half> %v
  %r = call float @h(half %e, <4 x half> %v)
  ret <4 x half> %u
}
declare <4 x half> @g()
declare float @h(half, <4 x half>)
)");
    VizaVoalarizer Pass;
    Pass.Int32Ty = Int32Ty;
    Pass.PieceMap[inst("v")] = {arg(0), arg(1)};
    Pass.PieceMap[inst("e")] = {arg(2)};
    Pass.reassembleOperands(inst("u"));
    Pass.reassembleOperands(inst("r"));
    Value *Rebuilt = inst("u")->getOperand(0);
    std::vector<Value *> Lanes = insertedElements(Rebuilt);
    expectExtract(Lanes[0], arg(0), 0);
    expectExtract(Lanes[3], arg(1), 1);
    // A scalar takes its single piece; each user rebuilds before itself.
    auto *R = cast<CallInst>(inst("r"));
    EXPECT_EQ(R->getArgOperand(0), arg(2));
    EXPECT_NE(R->getArgOperand(1), Rebuilt);
    EXPECT_EQ(cast<Instruction>(R->getArgOperand(1))->getNextNode(), R);
    EXPECT_VERIFIES(*F);
}

TEST(PassesScalarizer, RegisteredUnderItsClassName)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VizaVoalarizer"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    std::unique_ptr<Pass> P(Info->createPass());
    ASSERT_NE(dynamic_cast<VizaVoalarizer *>(P.get()), nullptr);
    EXPECT_EQ(P->getPassName(), "Vexa Scalarizer");
    std::unique_ptr<FunctionPass> Created(vexa::createVizaVoalarizerPass());
    EXPECT_EQ(Created->getPassID(), Info->getTypeInfo());

    AnalysisUsage AU;
    P->getAnalysisUsage(AU);
    EXPECT_EQ(AU.getRequiredSet().size(), 1u);
    EXPECT_EQ(AU.getRequiredSet()[0], &TargetPassConfig::ID);
    EXPECT_FALSE(AU.getPreservedSet().empty());
    EXPECT_FALSE(AU.getPreservesAll());
}

// The pass run under the test machine, verified after.
struct Scalarized {
    LLVMContext C;
    std::unique_ptr<Module> M;
    std::unique_ptr<Module> Before;
    PassesRun Run;
    Function *F = nullptr;

    explicit Scalarized(const std::string &IR)
    {
        M = parseIR(C, IR);
        if (M == nullptr)
            return;
        Before = CloneModule(*M);
        PassesTestTargetMachine TM;
        Run = runPasses(*M, {"VizaVoalarizer"}, &TM);
        F = M->getFunction("f");
    }
    void expectUnchanged()
    {
        std::string Was, Is;
        raw_string_ostream(Was) << *Before;
        raw_string_ostream(Is) << *M;
        EXPECT_EQ(Is, Was);
    }
    std::vector<PHINode *> phis(StringRef Block)
    {
        std::vector<PHINode *> Phis;
        for (BasicBlock &BB : *F)
            if (BB.getName() == Block)
                for (PHINode &P : BB.phis())
                    Phis.push_back(&P);
        return Phis;
    }
};

TEST(PassesScalarizer, DiamondPhiBecomesPiecePhis)
{
    Scalarized S(std::string(R"(
define half @f(i1 %c, <4 x half>* %p, <4 x half>* %q) !dbg !4 {
entry:
  br i1 %c, label %left, label %right
left:
  %a = load <4 x half>, <4 x half>* %p
  br label %join
right:
  %b = load <4 x half>, <4 x half>* %q
  br label %join
join:
  %v = phi <4 x half> [ %a, %left ], [ %b, %right ], !dbg !7
  %e = extractelement <4 x half> %v, i32 3
  ret half %e
}
)") + PassesDebugInfo);
    ASSERT_NE(S.F, nullptr);
    EXPECT_TRUE(S.Run.Ok);
    EXPECT_TRUE(S.Run.Changed);
    std::vector<PHINode *> Phis = S.phis("join");
    ASSERT_EQ(Phis.size(), 2u);
    for (unsigned I = 0; I < 2; ++I) {
        PHINode *P = Phis[I];
        EXPECT_EQ(typeText(P->getType()), "<2 x half>");
        EXPECT_TRUE(P->getName().startswith("join")) << P->getName().str();
        EXPECT_EQ(P->getDebugLoc().getLine(), 2u);
        for (unsigned J = 0; J < 2; ++J) {
            // Each load's piece is taken at the end of the load's block.
            BasicBlock *From = P->getIncomingBlock(J);
            Value *Load = From->getName() == "left" ? findInst(*S.F, "a") : findInst(*S.F, "b");
            auto *Piece = cast<Instruction>(P->getIncomingValue(J));
            EXPECT_EQ(Piece->getParent(), From);
            std::vector<Value *> Lanes = insertedElements(Piece);
            expectExtract(Lanes[0], Load, 2 * I);
            expectExtract(Lanes[1], Load, 2 * I + 1);
        }
    }
    // The old phi is gone; the user's element comes from the second piece.
    expectExtract(returned(*S.F), Phis[1], 1);
}

TEST(PassesScalarizer, ArgumentPiecesAreTakenAtTheEntryHead)
{
    Scalarized S(R"(
define <4 x i16> @f(i1 %c, <4 x i16> %x, <4 x i16>* %p) {
entry:
  %z = add i32 0, 0
  br i1 %c, label %then, label %join
then:
  %l = load <4 x i16>, <4 x i16>* %p
  br label %join
join:
  %v = phi <4 x i16> [ %x, %entry ], [ %l, %then ]
  ret <4 x i16> %v
}
)");
    ASSERT_NE(S.F, nullptr);
    EXPECT_TRUE(S.Run.Ok);
    std::vector<PHINode *> Phis = S.phis("join");
    ASSERT_EQ(Phis.size(), 2u);
    BasicBlock &Entry = S.F->getEntryBlock();
    expectExtract(&Entry.front(), S.F->getArg(1), 0);
    EXPECT_EQ(cast<Instruction>(Phis[0]->getIncomingValueForBlock(&Entry))->getParent(), &Entry);
    // The returned vector is assembled from the new phi nodes.
    std::vector<Value *> Lanes = insertedElements(returned(*S.F));
    expectExtract(Lanes[0], Phis[0], 0);
    expectExtract(Lanes[3], Phis[1], 1);
}

TEST(PassesScalarizer, LoopPhiTakesTheBackEdgePieces)
{
    const char *IR = R"(
define i32 @f() {
entry:
  br label %loop
loop:
  %v = phi <4 x i16> [ <i16 1, i16 2, i16 3, i16 4>, %entry ], [ %next, %loop ]
  %i = phi i32 [ 0, %entry ], [ %inc, %loop ]
  %next = mul <4 x i16> %v, <i16 3, i16 5, i16 7, i16 9>
  %inc = add i32 %i, 1
  %done = icmp eq i32 %inc, 3
  br i1 %done, label %exit, label %loop
exit:
  %e0 = extractelement <4 x i16> %next, i32 0
  %e3 = extractelement <4 x i16> %next, i32 3
  %w0 = zext i16 %e0 to i32
  %w3 = zext i16 %e3 to i32
  %h = shl i32 %w3, 16
  %r = or i32 %h, %w0
  ret i32 %r
}
)";
    Scalarized S(IR);
    ASSERT_NE(S.F, nullptr);
    EXPECT_TRUE(S.Run.Ok);
    std::vector<PHINode *> Phis = S.phis("loop");
    // Two <2 x i16> phi nodes and the scalar counter, which fits one piece.
    ASSERT_EQ(Phis.size(), 3u);
    BasicBlock *Loop = Phis[0]->getParent();
    // Along the back edge each takes its piece of the multiplication.
    for (unsigned I = 0; I < 2; ++I) {
        EXPECT_EQ(typeText(Phis[I]->getType()), "<2 x i16>");
        auto *Back = dyn_cast<BinaryOperator>(Phis[I]->getIncomingValueForBlock(Loop));
        ASSERT_NE(Back, nullptr);
        EXPECT_EQ(Back->getOpcode(), Instruction::Mul);
        EXPECT_EQ(Back->getParent(), Loop);
        EXPECT_EQ(typeText(Back->getType()), "<2 x i16>");
        // Its lanes, taken apart before the phi node was cut, come from
        // the new phi node once the extracts are forwarded.
        std::vector<Value *> Lanes = insertedElements(Back->getOperand(0));
        expectExtract(Lanes[0], Phis[I], 0);
        expectExtract(Lanes[1], Phis[I], 1);
    }
    EXPECT_EQ(Phis[2]->getName(), "i");
    const uint64_t Want = interpret(std::move(S.Before), "f").IntVal.getZExtValue();
    EXPECT_EQ(Want, (uint64_t(4 * 9 * 9 * 9) << 16) | 27u);
    EXPECT_EQ(interpret(std::move(S.M), "f").IntVal.getZExtValue(), Want);
}

TEST(PassesScalarizer, PhiWithoutUsesAndUnreachableBlocksStay)
{
    Scalarized S(R"(
define <4 x half> @f(i1 %c, <4 x half> %x, <4 x half> %y, half %s) {
entry:
  br i1 %c, label %then, label %join
then:
  br label %join
join:
  %v = phi <4 x half> [ %x, %entry ], [ %y, %then ]
  ret <4 x half> %x
dead:
  %d = phi <4 x half> [ %i, %dead ]
  %i = insertelement <4 x half> %d, half %s, i32 1
  %e = extractelement <4 x half> %i, i32 1
  %u = fadd half %e, %e
  br label %dead
}
)");
    ASSERT_NE(S.F, nullptr);
    EXPECT_TRUE(S.Run.Ok);
    S.expectUnchanged();
}

// An extract of a cut insert chain reads the scalar put in at its index,
// or the lane of the chain's source vector; a user that keeps its vector
// form gets the chain built again.
TEST(PassesScalarizer, ExtractsOfInsertChainsTakeTheirScalars)
{
    Scalarized S(R"(
declare <4 x float> @g(<4 x float>)
define float @f(<4 x float> %v, float %s, float %t) {
  %i = insertelement <4 x float> %v, float %s, i32 2
  %j = insertelement <4 x float> %i, float %t, i32 0
  %k = call <4 x float> @g(<4 x float> %j)
  %e = extractelement <4 x float> %j, i32 2
  %kept = extractelement <4 x float> %j, i32 2
  %other = extractelement <4 x float> %j, i32 1
  %r = fadd float %e, %other
  ret float %r
}
)");
    ASSERT_NE(S.F, nullptr);
    EXPECT_TRUE(S.Run.Ok);
    Instruction *R = findInst(*S.F, "r");
    EXPECT_EQ(R->getOperand(0), S.F->getArg(1));
    // The extract rule hands %r the pieces; the old extracts wait unused
    // for dce, the one at 1 taken from %v itself.
    findInst(*S.F, "kept");
    auto *Other = dyn_cast<ExtractElementInst>(R->getOperand(1));
    ASSERT_NE(Other, nullptr);
    EXPECT_EQ(Other->getVectorOperand(), S.F->getArg(0));
    EXPECT_EQ(cast<ConstantInt>(Other->getIndexOperand())->getZExtValue(), 1u);
    // The call reads the vector built again from the pieces.
    auto *Call = cast<CallInst>(findInst(*S.F, "k"));
    EXPECT_TRUE(isa<InsertElementInst>(Call->getArgOperand(0)));
}

TEST(PassesScalarizer, FunctionWithoutVectorsIsUnchanged)
{
    Scalarized S(R"(
define i32 @f(i32 %a, i1 %c) {
entry:
  br i1 %c, label %then, label %join
then:
  %b = mul i32 %a, 3
  br label %join
join:
  %p = phi i32 [ %a, %entry ], [ %b, %then ]
  ret i32 %p
}
)");
    ASSERT_NE(S.F, nullptr);
    EXPECT_TRUE(S.Run.Ok);
    EXPECT_TRUE(S.Run.Changed);
    S.expectUnchanged();
}

TEST_F(Pieces, ScalarPhiOverARecordedPieceIsReplaced)
{
    parse(R"(
define float @f(i1 %c, <4 x float> %x, float %s) {
entry:
  %e = extractelement <4 x float> %x, i32 1
  br i1 %c, label %then, label %join
then:
  br label %join
join:
  %p = phi float [ %e, %entry ], [ %s, %then ]
  ret float %p
}
)");
    VizaVoalarizer Pass;
    Pass.Int32Ty = Int32Ty;
    Pass.PieceMap[inst("e")] = {arg(2)};
    auto *P = cast<PHINode>(inst("p"));
    Value *Whole = Pass.splitPhi(P);
    ASSERT_NE(Whole, nullptr);
    auto *New = dyn_cast<PHINode>(Whole);
    ASSERT_NE(New, nullptr);
    EXPECT_EQ(New->getType(), P->getType());
    EXPECT_EQ(New->getIncomingValueForBlock(&F->getEntryBlock()), arg(2));
    EXPECT_EQ(New->getNextNode(), P);
    EXPECT_TRUE(P->use_empty());
    EXPECT_EQ(returned(*F), New);
    EXPECT_EQ(Pass.PieceMap.lookup(P), vexa::VizaVoalarizerPieces({New}));
    P->eraseFromParent();
    EXPECT_VERIFIES(*F);
}

// The feature view of the pass configuration's machine, read at every run;
// a machine without one reads as no feature.
TEST(PassesScalarizer, SubtargetFlagsComeFromTheFeatureView)
{
    for (bool Provided : {true, false}) {
        LLVMContext C;
        std::unique_ptr<Module> M = parseIR(C, "define void @f() {\n  ret void\n}\n");
        ASSERT_NE(M, nullptr);
        PassesTestTargetMachine TM("+family_drovane", Provided);
        legacy::PassManager PM;
        PM.add(TM.createPassConfig(PM));
        auto *Pass = new VizaVoalarizer();
        PM.add(Pass);
        EXPECT_TRUE(PM.run(*M));
        EXPECT_EQ(Pass->familyDrovane(), Provided);
        EXPECT_EQ(Pass->Subtarget != nullptr, Provided);
        EXPECT_EQ(Pass->TheModule, M.get());
    }
}

// Incoming values cut earlier give their recorded pieces to the new phi
// nodes as they are, a piece that is itself recorded (a phi node replaced
// before) standing for its replacement.
TEST_F(Pieces, RecordedIncomingPiecesFeedThePiecePhis)
{
    parse(R"(
define <4 x half> @f(i1 %c, <4 x half> %x, <4 x half> %y, <2 x half> %a, <2 x half> %b, <2 x half> %q, <2 x half> %d) {
entry:
  br i1 %c, label %then, label %join
then:
  %s = fadd <4 x half> %x, %y
  br label %join
join:
  %v = phi <4 x half> [ %x, %entry ], [ %s, %then ]
  ret <4 x half> %v
}
)");
    VizaVoalarizer Pass;
    Pass.Int32Ty = Int32Ty;
    Pass.PieceMap[inst("s")] = {arg(3), arg(4)};
    Pass.PieceMap[arg(1)] = {arg(5), arg(4)};
    Pass.PieceMap[arg(5)] = {arg(6)};
    const unsigned Before = instCount();
    auto *P = cast<PHINode>(inst("v"));
    ASSERT_NE(Pass.splitPhi(P), nullptr);
    EXPECT_EQ(Pass.PieceMap.lookup(arg(1)), vexa::VizaVoalarizerPieces({arg(6), arg(4)}));
    std::vector<PHINode *> Phis;
    for (PHINode &New : P->getParent()->phis())
        if (&New != P)
            Phis.push_back(&New);
    ASSERT_EQ(Phis.size(), 2u);
    BasicBlock *Entry = &F->getEntryBlock();
    BasicBlock *Then = inst("s")->getParent();
    EXPECT_EQ(Phis[0]->getIncomingValueForBlock(Entry), arg(6));
    EXPECT_EQ(Phis[0]->getIncomingValueForBlock(Then), arg(3));
    EXPECT_EQ(Phis[1]->getIncomingValueForBlock(Entry), arg(4));
    EXPECT_EQ(Phis[1]->getIncomingValueForBlock(Then), arg(4));
    // Two phi nodes and the assembly of their four lanes; no extract of
    // the incoming values.
    EXPECT_EQ(instCount(), Before + 2 + 4 + 4);
    std::vector<Value *> Lanes = insertedElements(returned(*F));
    expectExtract(Lanes[1], Phis[0], 1);
    expectExtract(Lanes[2], Phis[1], 0);
    P->eraseFromParent();
    EXPECT_VERIFIES(*F);
}

} // namespace
