// VexaOptimizeNode: constant chains are reassociated and instructions are
// rewritten by the node rules, block by block, with relaxed precision from
// the module record.

#include "compiler/backend/passes/prepare/vexa_passes_node_rules.h"
#include "compiler/backend/passes/prepare/vexa_passes_optimize_node.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace llvm;

namespace {

namespace vi = vexa::intrinsic;

// What the module record says about precision.
enum class Record { None, Blend, Exact3, Exact5, Graphics, BlendAndExact };

const char Declarations[] = "declare float @llvm.fma.f32(float, float, float)\n"
                            "declare <2 x float> @llvm.fma.v2f32(<2 x float>, <2 x float>, <2 x float>)\n"
                            "declare float @llvm.drovane.1434.f32(float, float)\n"
                            "declare i32 @llvm.drovane.1438.i32.f32(float)\n"
                            "declare i32 @llvm.drovane.1444.i32.f32(float)\n"
                            "declare i16 @llvm.drovane.1436.i16.f16(half)\n"
                            "declare half @llvm.drovane.1454.f16.f32(float)\n"
                            "declare half @llvm.drovane.1452.f16.f32(float)\n"
                            "declare half @llvm.drovane.1512.f16(i32, i32, i32)\n"
                            "declare <8 x float> @llvm.drovane.1518.v8f32(i32, i32, i32)\n"
                            "declare <4 x float> @llvm.drovane.1519.v4f32(i32, i32, i32, metadata)\n"
                            "declare <8 x float> @llvm.drovane.1519.v8f32(i32, i32, i32, metadata)\n"
                            "declare i32 @llvm.drovane.1479.i32(metadata, i32)\n"
                            "declare i8 addrspace(1)* @llvm.drovane.1545(i32, i32, i32)\n"
                            "declare i32 @llvm.drovane.1656.i32(i32, i32, i32)\n"
                            "declare float @llvm.drovane.1632.f32.i32(i32)\n"
                            "declare float @llvm.drovane.1646.f32.f32(float, float, i64, i32, i32, ...)\n"
                            "declare void @use(float)\n"
                            "declare void @usei(i32)\n";

void setRecord(vexa::VexaContext &C, Module &M, Record Kind)
{
    if (Kind == Record::None)
        return;
    auto *R = llxMake<vexa::VexaModuleMetadata>(C);
    if (Kind == Record::Blend || Kind == Record::BlendAndExact)
        R->cble = llxMake<cmpbe_chunk_CBLE>(C);
    if (Kind == Record::Exact3 || Kind == Record::Exact5 || Kind == Record::BlendAndExact) {
        R->ccom = llxMake<cmpbe_chunk_CCOM>(C);
        R->ccom->cmmn.vela.lang = Kind == Record::Exact5 ? 5 : 3;
        // A later stage part does not count.
        R->cfra = llxMake<cmpbe_chunk_CFRA>(C);
        R->cfra->cmmn.vela.lang = 1;
    }
    if (Kind == Record::Graphics) {
        R->cver = llxMake<cmpbe_chunk_CVER>(C);
        R->cver->cmmn.vela.lang = 1;
    }
    vexa::setModuleMD(M, vexa::VexaModuleMD::create(C, R));
}

struct Node {
    std::unique_ptr<vexa::VexaContext> C = std::make_unique<vexa::VexaContext>();
    std::unique_ptr<Module> M;
    PassesRun Run;
    Function *F = nullptr;
    std::string Text; // @f after the pass
};

void optimize(Node &N, const std::string &Body, Record Kind = Record::None, uint8_t Byte28 = 0)
{
    N.M = parseIR(*N.C, Declarations + Body);
    ASSERT_NE(N.M, nullptr);
    setRecord(*N.C, *N.M, Kind);
    PassesTestTargetMachine TM;
    TM.View.Byte28 = Byte28;
    N.Run = runPasses(*N.M, {"VexaOptimizeNode"}, &TM);
    EXPECT_TRUE(N.Run.Ok);
    N.F = N.M->getFunction("f");
    ASSERT_NE(N.F, nullptr);
    raw_string_ostream(N.Text) << *N.F;
}

// The pass reports no change and the module prints as before (the pass
// needs the test target machine, which expectUnchanged does not give).
void expectStays(const std::string &Body, Record Kind = Record::None)
{
    Node N;
    std::unique_ptr<Module> Before = parseIR(*N.C, Declarations + Body);
    ASSERT_NE(Before, nullptr);
    std::string Text;
    raw_string_ostream(Text) << *Before->getFunction("f");
    optimize(N, Body, Kind);
    EXPECT_FALSE(N.Run.Changed) << Body;
    EXPECT_EQ(N.Text, Text);
}

unsigned opcodes(Function &F, unsigned Opcode)
{
    return countInsts(F, [Opcode](Instruction &I) { return I.getOpcode() == Opcode; });
}

unsigned callsOf(Function &F, StringRef Prefix)
{
    return countInsts(F, [Prefix](Instruction &I) {
        auto *Call = dyn_cast<CallInst>(&I);
        return Call != nullptr && Call->getCalledFunction() != nullptr &&
               Call->getCalledFunction()->getName().startswith(Prefix);
    });
}

Value *returned(Function &F)
{
    for (BasicBlock &BB : F)
        if (auto *Ret = dyn_cast<ReturnInst>(BB.getTerminator()))
            return Ret->getReturnValue();
    return nullptr;
}

const char AddChain[] = "define i32 @f(i32 %x) {\n"
                        "  %a = add i32 %x, 1\n"
                        "  %b = add i32 %a, 2\n"
                        "  %c = add i32 3, %b\n"
                        "  ret i32 %c\n"
                        "}\n";

TEST(PassesOptimizeNode, RelaxedPrecisionFollowsTheRecord)
{
    struct Case {
        Record Kind;
        bool Relaxed;
    } Cases[] = {{Record::None, false}, {Record::Exact3, false},       {Record::Exact5, false},
                 {Record::Blend, true}, {Record::BlendAndExact, true}, {Record::Graphics, true}};
    for (const Case &K : Cases) {
        Node N;
        optimize(N, AddChain, K.Kind);
        EXPECT_EQ(vexa::vexa_node_relaxed_precision(*N.M), K.Relaxed) << int(K.Kind);
        EXPECT_EQ(N.Run.Changed, K.Relaxed) << int(K.Kind);
        EXPECT_EQ(opcodes(*N.F, Instruction::Add), K.Relaxed ? 1u : 3u) << int(K.Kind);
    }
}

TEST(PassesOptimizeNode, ConstantChainsFoldIntoOne)
{
    Node N;
    optimize(N, AddChain, Record::Blend);
    auto *Sum = dyn_cast<BinaryOperator>(returned(*N.F));
    ASSERT_NE(Sum, nullptr);
    EXPECT_EQ(Sum->getOperand(0), N.F->getArg(0));
    auto *K = dyn_cast<ConstantInt>(Sum->getOperand(1));
    ASSERT_NE(K, nullptr);
    EXPECT_EQ(K->getZExtValue(), 6u);
    // The results are the same as before.
    for (uint64_t X : {0u, 5u, 0xFFFFFFFFu}) {
        Node Before;
        Before.M = parseIR(*Before.C, AddChain);
        GenericValue In;
        In.IntVal = APInt(32, X);
        GenericValue Want = interpret(std::move(Before.M), "f", {In});
        Node After;
        optimize(After, AddChain, Record::Blend);
        EXPECT_EQ(interpret(std::move(After.M), "f", {In}).IntVal, Want.IntVal);
    }
}

TEST(PassesOptimizeNode, ChainsThatStay)
{
    const char *Bodies[] = {
        // One constant before a pair of non-constants.
        "define i32 @f(i32 %x, i32 %y) {\n  %a = add i32 %x, 1\n  %b = add i32 %a, %y\n  ret i32 %b\n}\n",
        // Reassociable by LLVM's rule, but without contract.
        "define float @f(float %x) {\n  %a = fadd reassoc nsz float %x, 1.0\n"
        "  %b = fadd reassoc nsz float %a, 2.0\n  ret float %b\n}\n",
        // A different opcode ends the chain.
        "define i32 @f(i32 %x) {\n  %a = mul i32 %x, 3\n  %b = add i32 %a, 2\n  ret i32 %b\n}\n",
    };
    for (const char *Body : Bodies) {
        Node N;
        optimize(N, Body, Record::Blend);
        EXPECT_FALSE(N.Run.Changed) << Body;
    }
}

TEST(PassesOptimizeNode, ContractedFloatChainFolds)
{
    Node N;
    optimize(N,
             "define float @f(float %x) {\n  %a = fadd contract float %x, 1.0\n"
             "  %b = fadd contract nsz float %a, 2.0\n  ret float %b\n}\n",
             Record::Blend);
    auto *Sum = dyn_cast<BinaryOperator>(returned(*N.F));
    ASSERT_NE(Sum, nullptr);
    EXPECT_EQ(Sum->getOperand(0), N.F->getArg(0));
    EXPECT_TRUE(cast<ConstantFP>(Sum->getOperand(1))->isExactlyValue(3.0));
    EXPECT_TRUE(Sum->hasNoSignedZeros());
    EXPECT_EQ(opcodes(*N.F, Instruction::FAdd), 1u);
}

TEST(PassesOptimizeNode, UnusedAssociativeOperationsGo)
{
    const char Body[] = "define i32 @f(i32 %x, i32 %y) {\n  %a = xor i32 %x, %y\n  %b = add i32 %x, %y\n"
                        "  %c = sub i32 %x, %y\n  ret i32 %x\n}\n";
    Node Relaxed;
    optimize(Relaxed, Body, Record::Blend);
    EXPECT_TRUE(Relaxed.Run.Changed);
    EXPECT_EQ(opcodes(*Relaxed.F, Instruction::Xor), 0u);
    EXPECT_EQ(opcodes(*Relaxed.F, Instruction::Add), 0u);
    EXPECT_EQ(opcodes(*Relaxed.F, Instruction::Sub), 1u); // not associative
    Node Exact;
    optimize(Exact, Body, Record::Exact3);
    EXPECT_FALSE(Exact.Run.Changed);
}

TEST(PassesOptimizeNode, NewInstructionsAreSimplifiedNext)
{
    // The shuffle becomes inserts of extracts of %v; the outermost insert is
    // simplified at once and restores %v itself.
    Node N;
    optimize(N, "define <4 x float> @f(<4 x float> %v) {\n"
                "  %s = shufflevector <4 x float> %v, <4 x float> undef, <4 x i32> <i32 0, i32 1, i32 2, i32 3>\n"
                "  ret <4 x float> %s\n}\n");
    EXPECT_TRUE(N.Run.Changed);
    EXPECT_EQ(returned(*N.F), N.F->getArg(0));
}

// The order pinned: each expansion is simplified as soon as it is made, so
// %a, taken apart after them, reads lane 0 of %v through an extract of its
// own; were new instructions queued last, %a would become the first
// expansion's extract of that lane instead.
TEST(PassesOptimizeNode, ANewInstructionIsSimplifiedBeforeTheRestOfTheQueue)
{
    Node N;
    optimize(N, "define float @f(<4 x float> %v) {\n"
                "  %s = shufflevector <4 x float> %v, <4 x float> undef, <4 x i32> <i32 1, i32 0, i32 3, i32 2>\n"
                "  %t = shufflevector <4 x float> %s, <4 x float> undef, <4 x i32> <i32 1, i32 0, i32 3, i32 2>\n"
                "  %a = extractelement <4 x float> %t, i32 0\n"
                "  ret float %a\n}\n");
    EXPECT_TRUE(N.Run.Changed);
    auto *Lane = dyn_cast<ExtractElementInst>(returned(*N.F));
    ASSERT_NE(Lane, nullptr) << N.Text;
    EXPECT_EQ(Lane->getVectorOperand(), N.F->getArg(0));
    EXPECT_EQ(cast<ConstantInt>(Lane->getIndexOperand())->getZExtValue(), 0u);
    EXPECT_EQ(Lane->getName(), "a") << N.Text;
    EXPECT_EQ(opcodes(*N.F, Instruction::ExtractElement), 5u) << N.Text;
    EXPECT_EQ(opcodes(*N.F, Instruction::ShuffleVector), 0u);
}

// Rules on ordinary instructions.

TEST(PassesOptimizeNodeRules, SquareOfANegatedLaneLosesTheNegation)
{
    for (const char *Negation :
         {"fsub <4 x half> <half -0.0, half -0.0, half -0.0, half -0.0>, %v", "fneg <4 x half> %v"}) {
        Node N;
        optimize(N, std::string("define float @f(<4 x half> %v) {\n  %n = ") + Negation +
                        "\n  %x = extractelement <4 x half> %n, i32 2\n  %e = fpext half %x to float\n"
                        "  %m = fmul nnan float %e, %e\n  ret float %m\n}\n");
        auto *Square = dyn_cast<BinaryOperator>(returned(*N.F));
        ASSERT_NE(Square, nullptr) << Negation;
        EXPECT_EQ(Square->getOpcode(), Instruction::FMul);
        EXPECT_TRUE(Square->hasNoNaNs());
        ASSERT_EQ(Square->getOperand(0), Square->getOperand(1));
        auto *Ext = cast<FPExtInst>(Square->getOperand(0));
        auto *Lane = cast<ExtractElementInst>(Ext->getOperand(0));
        EXPECT_EQ(Lane->getVectorOperand(), N.F->getArg(0)) << Negation;
        EXPECT_EQ(cast<ConstantInt>(Lane->getIndexOperand())->getZExtValue(), 2u);
    }
    // Two different extensions, or a negation by +0.0, stay.
    const char *Staying[] = {
        "define float @f(<4 x half> %v) {\n  %n = fneg <4 x half> %v\n  %x = extractelement <4 x half> %n, i32 2\n"
        "  %e = fpext half %x to float\n  %g = fpext half %x to float\n  %m = fmul float %e, %g\n  ret float %m\n}\n",
        "define float @f(<4 x half> %v) {\n  %n = fsub <4 x half> zeroinitializer, %v\n"
        "  %x = extractelement <4 x half> %n, i32 2\n  %e = fpext half %x to float\n  %m = fmul float %e, %e\n"
        "  ret float %m\n}\n"};
    for (const char *Body : Staying)
        expectStays(Body);
}

TEST(PassesOptimizeNodeRules, ComparisonPairsBecomeOneAgainstAMinimumOrMaximum)
{
    struct Case {
        const char *A, *B;
        const char *Intrinsic; // null: no rewrite
        CmpInst::Predicate P;
    } Cases[] = {
        {"fcmp olt float %x, %a", "fcmp olt float %x, %b", "llvm.minimum", CmpInst::FCMP_OLT},
        {"fcmp ogt float %a, %x", "fcmp olt float %x, %b", "llvm.minimum", CmpInst::FCMP_OLT},
        {"fcmp oge float %x, %a", "fcmp oge float %x, %b", "llvm.maximum", CmpInst::FCMP_OGE},
        {"fcmp ogt float %x, %a", "fcmp olt float %x, %b", nullptr, CmpInst::FCMP_FALSE},
        {"fcmp oeq float %x, %a", "fcmp oeq float %x, %b", nullptr, CmpInst::FCMP_FALSE},
    };
    for (const Case &K : Cases) {
        std::string Body = std::string("define i1 @f(float %x, float %a, float %b) {\n  %p = ") + K.A +
                           "\n  %q = " + K.B + "\n  %r = and i1 %p, %q\n  ret i1 %r\n}\n";
        if (K.Intrinsic == nullptr) {
            expectStays(Body);
            continue;
        }
        Node N;
        optimize(N, Body);
        auto *Cmp = dyn_cast<FCmpInst>(returned(*N.F));
        ASSERT_NE(Cmp, nullptr) << K.A;
        EXPECT_EQ(Cmp->getPredicate(), K.P) << K.A;
        EXPECT_EQ(Cmp->getOperand(0), N.F->getArg(0));
        auto *Bound = dyn_cast<CallInst>(Cmp->getOperand(1));
        ASSERT_NE(Bound, nullptr);
        EXPECT_TRUE(Bound->getCalledFunction()->getName().startswith(K.Intrinsic)) << K.A;
        EXPECT_EQ(Bound->getArgOperand(0), N.F->getArg(1));
        EXPECT_EQ(Bound->getArgOperand(1), N.F->getArg(2));
    }
}

TEST(PassesOptimizeNodeRules, ConversionPairsFoldOnlyWithRelaxedPrecision)
{
    struct Case {
        const char *Body;
        unsigned ArgResult; // the folded result is argument 0 (1) or a new conversion of it (2)
    } Cases[] = {
        {"define i32 @f(half %x) {\n  %s = fptosi half %x to i16\n  %w = sext i16 %s to i32\n  ret i32 %w\n}\n", 2},
        {"define i32 @f(half %x) {\n  %s = call i16 @llvm.drovane.1436.i16.f16(half %x)\n"
         "  %w = sext i16 %s to i32\n  ret i32 %w\n}\n",
         2},
        {"define float @f(float %x) {\n  %t = fptrunc float %x to half\n  %e = fpext half %t to float\n"
         "  ret float %e\n}\n",
         1},
        {"define float @f(<2 x float> %x) {\n  %t = fptrunc <2 x float> %x to <2 x half>\n"
         "  %l = extractelement <2 x half> %t, i32 1\n  %e = fpext half %l to float\n  ret float %e\n}\n",
         3},
    };
    for (const Case &K : Cases) {
        expectStays(K.Body);
        Node N;
        optimize(N, K.Body, Record::Blend);
        Value *R = returned(*N.F);
        if (K.ArgResult == 1) {
            EXPECT_EQ(R, N.F->getArg(0)) << K.Body;
        } else if (K.ArgResult == 2) {
            auto *Call = dyn_cast<CallInst>(R);
            auto *Cast = dyn_cast<CastInst>(R);
            Value *From = Call != nullptr ? Call->getArgOperand(0) : Cast != nullptr ? Cast->getOperand(0) : nullptr;
            EXPECT_EQ(From, N.F->getArg(0)) << K.Body;
            EXPECT_TRUE(R->getType()->isIntegerTy(32));
        } else {
            auto *Lane = dyn_cast<ExtractElementInst>(R);
            ASSERT_NE(Lane, nullptr);
            EXPECT_EQ(Lane->getVectorOperand(), N.F->getArg(0));
        }
    }
    // A zext of a signed conversion stays even when relaxed.
    Node N;
    optimize(N, "define i32 @f(half %x) {\n  %s = fptosi half %x to i16\n  %w = zext i16 %s to i32\n  ret i32 %w\n}\n",
             Record::Blend);
    EXPECT_FALSE(N.Run.Changed);
}

TEST(PassesOptimizeNodeRules, SplatConditionBecomesScalar)
{
    auto body = [](bool SecondUser) {
        std::string B = "define <4 x float> @f(float %x, <4 x float> %a, <4 x float> %b) {\n"
                        "  %c = fcmp olt float %x, 1.0\n"
                        "  %i0 = insertelement <4 x i1> undef, i1 %c, i32 0\n"
                        "  %i1 = insertelement <4 x i1> %i0, i1 %c, i32 1\n"
                        "  %i2 = insertelement <4 x i1> %i1, i1 %c, i32 2\n"
                        "  %i3 = insertelement <4 x i1> %i2, i1 %c, i32 3\n"
                        "  %s = select <4 x i1> %i3, <4 x float> %a, <4 x float> %b\n";
        if (SecondUser)
            B += "  %o = extractelement <4 x i1> %i1, i32 0\n  %z = zext i1 %o to i32\n  call void @usei(i32 %z)\n";
        return B + "  ret <4 x float> %s\n}\n";
    };
    Node N;
    optimize(N, body(false));
    auto *Select = dyn_cast<SelectInst>(returned(*N.F));
    ASSERT_NE(Select, nullptr);
    EXPECT_FALSE(Select->getCondition()->getType()->isVectorTy());
    Node Shared;
    optimize(Shared, body(true));
    Select = dyn_cast<SelectInst>(returned(*Shared.F));
    ASSERT_NE(Select, nullptr);
    EXPECT_TRUE(Select->getCondition()->getType()->isVectorTy());
}

TEST(PassesOptimizeNodeRules, ExtractsAndShufflesAreTakenApart)
{
    // A lane through mask -1 is undef; through a shuffle lane the source's
    // lane; through inserts the inserted scalar.
    Node Undef;
    // The extract's block comes first, so that the shuffle is still there.
    optimize(Undef, "define float @f(<4 x float> %v, <4 x float> %w) {\n"
                    "entry:\n  br label %second\n"
                    "third:\n  %l = extractelement <4 x float> %s, i32 1\n"
                    "  %m = extractelement <4 x float> %s, i32 0\n  %r = fadd float %l, %m\n  ret float %r\n"
                    "second:\n"
                    "  %s = shufflevector <4 x float> %v, <4 x float> %w, <4 x i32> <i32 5, i32 undef, i32 2, i32 0>\n"
                    "  br label %third\n}\n");
    auto *Through = cast<BinaryOperator>(returned(*Undef.F));
    EXPECT_TRUE(isa<UndefValue>(Through->getOperand(0)));
    auto *Second = dyn_cast<ExtractElementInst>(Through->getOperand(1));
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Second->getVectorOperand(), Undef.F->getArg(1));
    EXPECT_EQ(cast<ConstantInt>(Second->getIndexOperand())->getZExtValue(), 1u);

    const char Mixed[] = "define float @f(<4 x float> %v, <4 x float> %w, float %y) {\n"
                         "  %i = insertelement <4 x float> %w, float %y, i32 2\n"
                         "  %s = shufflevector <4 x float> %v, <4 x float> %i, <4 x i32> <i32 6, i32 1, i32 5, i32 3>\n"
                         "  %a = extractelement <4 x float> %s, i32 0\n"
                         "  %b = extractelement <4 x float> %s, i32 2\n"
                         "  %r = fadd float %a, %b\n  ret float %r\n}\n";
    Node N;
    optimize(N, Mixed);
    auto *Sum = cast<BinaryOperator>(returned(*N.F));
    EXPECT_EQ(Sum->getOperand(0), N.F->getArg(2));
    auto *Lane = dyn_cast<ExtractElementInst>(Sum->getOperand(1));
    ASSERT_NE(Lane, nullptr);
    // Lane 1 of the inserted vector, taken from the shuffle's lane table.
    EXPECT_EQ(Lane->getVectorOperand(), findInst(*N.F, "i"));
    EXPECT_EQ(cast<ConstantInt>(Lane->getIndexOperand())->getZExtValue(), 1u);
    EXPECT_EQ(opcodes(*N.F, Instruction::ShuffleVector), 0u);
    // No extract made for the shuffle's table stays behind unused.
    EXPECT_EQ(countInsts(*N.F, [](Instruction &I) { return isa<ExtractElementInst>(I) && I.use_empty(); }), 0u);

    // The interpreter computes the same before and after.
    GenericValue V, W, Y;
    V.AggregateVal.resize(4);
    W.AggregateVal.resize(4);
    for (unsigned K = 0; K < 4; ++K) {
        V.AggregateVal[K].FloatVal = float(K + 1);
        W.AggregateVal[K].FloatVal = float(10 * (K + 1));
    }
    Y.FloatVal = 0.5f;
    Node Before;
    Before.M = parseIR(*Before.C, Mixed);
    float Want = interpret(std::move(Before.M), "f", {V, W, Y}).FloatVal;
    EXPECT_EQ(interpret(std::move(N.M), "f", {V, W, Y}).FloatVal, Want);
}

TEST(PassesOptimizeNodeRules, HighHalfMovesIntoLaneZero)
{
    Node N;
    optimize(N, "define <2 x i16> @f(i32 %x) {\n  %h = lshr i32 %x, 16\n  %t = trunc i32 %h to i16\n"
                "  %z = zext i16 %t to i32\n  %v = bitcast i32 %z to <2 x i16>\n  ret <2 x i16> %v\n}\n");
    auto *Outer = dyn_cast<InsertElementInst>(returned(*N.F));
    ASSERT_NE(Outer, nullptr);
    EXPECT_TRUE(cast<Constant>(Outer->getOperand(1))->isNullValue());
    auto *Inner = cast<InsertElementInst>(Outer->getOperand(0));
    auto *High = cast<ExtractElementInst>(Inner->getOperand(1));
    EXPECT_EQ(cast<ConstantInt>(High->getIndexOperand())->getZExtValue(), 1u);
    EXPECT_EQ(cast<BitCastInst>(High->getVectorOperand())->getOperand(0), N.F->getArg(0));
    // A shift by another amount stays.
    expectStays(("define <2 x i16> @f(i32 %x) {\n  %h = lshr i32 %x, 8\n"
                 "  %t = trunc i32 %h to i16\n  %z = zext i16 %t to i32\n"
                 "  %v = bitcast i32 %z to <2 x i16>\n  ret <2 x i16> %v\n}\n"),
                Record::None);
}

TEST(PassesOptimizeNodeRules, HalfLanePhisInALoopBecomeOneVectorPhi)
{
    Node N;
    optimize(N, "define <2 x half> @f(<2 x half> %init, i1 %c) {\n"
                "entry:\n  %e0 = extractelement <2 x half> %init, i32 0\n"
                "  %e1 = extractelement <2 x half> %init, i32 1\n  br label %loop\n"
                "loop:\n  %p0 = phi half [ %e0, %entry ], [ %n0, %loop ]\n"
                "  %p1 = phi half [ 0xH3C00, %entry ], [ %n1, %loop ]\n"
                "  %v0 = insertelement <2 x half> undef, half %p0, i32 0\n"
                "  %v = insertelement <2 x half> %v0, half %p1, i32 1\n"
                "  %s = shufflevector <2 x half> %v, <2 x half> undef, <2 x i32> <i32 1, i32 0>\n"
                "  %w = fadd <2 x half> %s, %s\n"
                "  %n0 = extractelement <2 x half> %w, i32 0\n  %n1 = extractelement <2 x half> %w, i32 1\n"
                "  br i1 %c, label %loop, label %exit\n"
                "exit:\n  %r = shufflevector <2 x half> %v, <2 x half> undef, <2 x i32> <i32 0, i32 1>\n"
                "  ret <2 x half> %r\n}\n");
    EXPECT_TRUE(N.Run.Changed);
    auto *Phi = dyn_cast<PHINode>(returned(*N.F));
    ASSERT_NE(Phi, nullptr);
    EXPECT_TRUE(Phi->getType()->isVectorTy());
    BasicBlock *Entry = &N.F->getEntryBlock();
    BasicBlock *Loop = Phi->getParent();
    EXPECT_EQ(Phi->getIncomingValueForBlock(Loop)->getName(), "w");
    // The entry lanes (not one vector's extract pair) are packed in the entry
    // block.
    auto *Packed = dyn_cast<InsertElementInst>(Phi->getIncomingValueForBlock(Entry));
    ASSERT_NE(Packed, nullptr);
    EXPECT_EQ(Packed->getParent(), Entry);
}

// Rules on intrinsic calls and conversions.

TEST(PassesOptimizeNodeRules, MultiplyAddWithAConstantFactor)
{
    struct Case {
        const char *Call;
        const char *Want; // "a", "x", "zero", "fadd", "fneg", "fmul" or "" (stays)
    } Cases[] = {
        {"call nsz float @llvm.fma.f32(float %x, float 0.0, float %a)", ""},
        {"call nsz nnan float @llvm.fma.f32(float %x, float 0.0, float %a)", "a"},
        {"call float @llvm.fma.f32(float %x, float 1.0, float %a)", "fadd"},
        {"call float @llvm.fma.f32(float 1.0, float %x, float %a)", "fadd"},
        {"call float @llvm.fma.f32(float %x, float -1.0, float %a)", "fadd"},
        {"call nsz float @llvm.fma.f32(float %x, float %a, float 0.0)", "fmul"},
        {"call float @llvm.fma.f32(float %x, float %a, float 0.0)", ""},
        {"call nsz float @llvm.drovane.1434.f32(float %x, float 0.0)", "zero"},
        {"call float @llvm.drovane.1434.f32(float %x, float 0.0)", ""},
        {"call float @llvm.drovane.1434.f32(float %x, float 1.0)", "x"},
        {"call float @llvm.drovane.1434.f32(float %x, float -1.0)", "fneg"},
        {"call float @llvm.drovane.1434.f32(float %x, float 2.0)", ""},
    };
    for (const Case &K : Cases) {
        std::string Body =
            std::string("define float @f(float %x, float %a) {\n  %r = ") + K.Call + "\n  ret float %r\n}\n";
        std::string Want = K.Want;
        if (Want.empty()) {
            expectStays(Body);
            continue;
        }
        Node N;
        optimize(N, Body);
        Value *R = returned(*N.F);
        if (Want == "a") {
            EXPECT_EQ(R, N.F->getArg(1)) << K.Call;
        } else if (Want == "x") {
            EXPECT_EQ(R, N.F->getArg(0)) << K.Call;
        } else if (Want == "zero") {
            auto *Zero = dyn_cast<ConstantFP>(R);
            ASSERT_NE(Zero, nullptr) << K.Call;
            EXPECT_TRUE(Zero->isZero() && !Zero->isNegative());
        } else if (Want == "fneg") {
            EXPECT_EQ(cast<Instruction>(R)->getOpcode(), Instruction::FNeg) << K.Call;
        } else {
            auto *Op = dyn_cast<BinaryOperator>(R);
            ASSERT_NE(Op, nullptr) << K.Call;
            EXPECT_EQ(Op->getOpcode(), Want == "fadd" ? Instruction::FAdd : Instruction::FMul) << K.Call;
            EXPECT_EQ(Op->getOperand(1), N.F->getArg(1)) << K.Call;
        }
        EXPECT_EQ(callsOf(*N.F, "llvm."), 0u) << K.Call;
    }
}

TEST(PassesOptimizeNodeRules, IntegerPlusFractionConversions)
{
    struct Case {
        const char *Int, *ToFloat, *Constant, *Convert;
        bool Folds;
    } Cases[] = {
        {"i16", "uitofp", "0.5", "fptoui float %s to i32", true},
        {"i16", "uitofp", "1.0", "fptoui float %s to i32", false},
        {"i16", "uitofp", "0.0", "fptoui float %s to i32", true},
        {"i16", "sitofp", "-0.25", "call i32 @llvm.drovane.1438.i32.f32(float %s)", true},
        {"i16", "sitofp", "0.5", "call i32 @llvm.drovane.1438.i32.f32(float %s)", false},
        {"i32", "uitofp", "0.5", "fptoui float %s to i32", false}, // not narrower than float
        {"i16", "sitofp", "0.5", "fptosi float %s to i32", false}, // no fold for fptosi
    };
    for (const Case &K : Cases) {
        std::string Body = std::string("define i32 @f(") + K.Int + " %x) {\n  %c = " + K.ToFloat + " " + K.Int +
                           " %x to float\n  %s = fadd float %c, " + K.Constant + "\n  %r = " + K.Convert +
                           "\n  ret i32 %r\n}\n";
        if (!K.Folds) {
            expectStays(Body);
            continue;
        }
        Node N;
        optimize(N, Body);
        auto *Extend = dyn_cast<CastInst>(returned(*N.F));
        ASSERT_NE(Extend, nullptr) << K.Constant;
        EXPECT_EQ(Extend->getOpcode(), StringRef(K.ToFloat) == "uitofp" ? Instruction::ZExt : Instruction::SExt);
        EXPECT_EQ(Extend->getOperand(0), N.F->getArg(0));
    }
    // A half conversion of an i16 is not narrower: it stays.
    expectStays(("define i32 @f(i16 %x) {\n  %c = uitofp i16 %x to half\n"
                 "  %s = fadd half %c, 0xH3800\n  %r = fptoui half %s to i32\n"
                 "  ret i32 %r\n}\n"),
                Record::None);
}

TEST(PassesOptimizeNodeRules, FloatLoopPhiOfExtendedHalvesBecomesAHalfPhi)
{
    for (const char *Truncate : {"fptrunc float %p to half", "call half @llvm.drovane.1452.f16.f32(float %p)"}) {
        Node N;
        optimize(N, std::string("define half @f(float %start, half %step, i1 %c) {\n"
                                "entry:\n  br label %loop\n"
                                "loop:\n  %p = phi float [ %start, %entry ], [ %e, %loop ]\n"
                                "  %t = ") +
                        Truncate +
                        "\n  %n = fadd half %t, %step\n  %e = fpext half %n to float\n"
                        "  br i1 %c, label %loop, label %exit\n"
                        "exit:\n  ret half %t\n}\n");
        auto *Phi = dyn_cast<PHINode>(returned(*N.F));
        ASSERT_NE(Phi, nullptr) << Truncate;
        EXPECT_TRUE(Phi->getType()->isHalfTy());
        BasicBlock *Entry = &N.F->getEntryBlock();
        EXPECT_EQ(Phi->getIncomingValueForBlock(Phi->getParent())->getName(), "n");
        auto *Start = dyn_cast<Instruction>(Phi->getIncomingValueForBlock(Entry));
        ASSERT_NE(Start, nullptr);
        EXPECT_EQ(Start->getParent(), Entry);
        EXPECT_EQ(Start->getOperand(0), N.F->getArg(0));
        EXPECT_EQ(Start->getNextNode(), Entry->getTerminator());
    }
    // The plain conversion intrinsic is fptrunc.
    Node Plain;
    optimize(Plain, "define half @f(float %x) {\n  %t = call half @llvm.drovane.1454.f16.f32(float %x)\n"
                    "  ret half %t\n}\n");
    EXPECT_TRUE(isa<FPTruncInst>(returned(*Plain.F)));
}

// Loads of uniforms: the loads made and their offsets.
struct LoadShape {
    unsigned Lanes;
    uint64_t Offset;
};

std::vector<LoadShape> uniformLoads(Function &F, unsigned Id)
{
    std::vector<LoadShape> Loads;
    for (Instruction &I : instructions(F)) {
        if (vexa::vexa_node_drovane_id(&I) != Id || I.use_empty())
            continue;
        auto *Ty = dyn_cast<FixedVectorType>(I.getType());
        uint64_t Offset = ~uint64_t(0);
        if (auto *K = dyn_cast<ConstantInt>(cast<CallInst>(I).getArgOperand(1)))
            Offset = K->getZExtValue();
        Loads.push_back({Ty != nullptr ? Ty->getNumElements() : 1, Offset});
    }
    return Loads;
}

std::string laneUses(const char *Ty, std::initializer_list<unsigned> Lanes)
{
    std::string Uses;
    for (unsigned Lane : Lanes)
        Uses += "  %u" + std::to_string(Lane) + " = extractelement " + Ty + " %l, i32 " + std::to_string(Lane) +
                "\n  call void @use(float %u" + std::to_string(Lane) + ")\n";
    return Uses;
}

TEST(PassesOptimizeNodeRules, VectorLoadsSplitAndNarrow)
{
    struct Case {
        const char *Load;
        const char *Ty;
        std::initializer_list<unsigned> Used;
        unsigned Id;
        std::vector<unsigned> Lanes;
        std::vector<uint64_t> Offsets;
    } Cases[] = {
        {"call <8 x float> @llvm.drovane.1518.v8f32(i32 0, i32 16, i32 0)",
         "<8 x float>",
         {0, 1, 5},
         1518,
         {2, 1},
         {16, 36}},
        {"call <4 x float> @llvm.drovane.1519.v4f32(i32 0, i32 16, i32 0, metadata !{})",
         "<4 x float>",
         {3},
         1519,
         {1},
         {28}},
        {"call <4 x float> @llvm.drovane.1519.v4f32(i32 0, i32 16, i32 0, metadata !{})",
         "<4 x float>",
         {1, 2},
         1519,
         {2},
         {20}},
        {"call <8 x float> @llvm.drovane.1519.v8f32(i32 0, i32 0, i32 0, metadata !{})",
         "<8 x float>",
         {1, 2, 3, 4, 5},
         1519,
         {6},
         {4}},
        {"call <8 x float> @llvm.drovane.1519.v8f32(i32 0, i32 0, i32 0, metadata !{})",
         "<8 x float>",
         {0, 1, 2, 3, 4, 5, 6},
         1519,
         {8},
         {0}},
        // A gap splits a 1519 only at a known offset; else it narrows.
        {"call <8 x float> @llvm.drovane.1519.v8f32(i32 0, i32 %o, i32 0, metadata !{})",
         "<8 x float>",
         {1, 5},
         1519,
         {6},
         {~uint64_t(0)}},
        {"call <8 x float> @llvm.drovane.1519.v8f32(i32 0, i32 %k, i32 0, metadata !{})",
         "<8 x float>",
         {1, 5},
         1519,
         {1, 1},
         {~uint64_t(0), ~uint64_t(0)}},
    };
    for (const Case &K : Cases) {
        Node N;
        optimize(N,
                 std::string("define void @f(i32 %o) {\n  %b = call i32 @llvm.drovane.1479.i32(metadata !{}, i32 1)\n"
                             "  %k = add i32 %b, 8\n  %l = ") +
                     K.Load + "\n" + laneUses(K.Ty, K.Used) + "  ret void\n}\n");
        std::vector<LoadShape> Loads = uniformLoads(*N.F, K.Id);
        ASSERT_EQ(Loads.size(), K.Lanes.size()) << K.Load;
        for (size_t I = 0; I < Loads.size(); ++I) {
            EXPECT_EQ(Loads[I].Lanes, K.Lanes[I]) << K.Load << " " << I;
            EXPECT_EQ(Loads[I].Offset, K.Offsets[I]) << K.Load << " " << I;
        }
    }
    // The narrowed load's shuffle puts the two lanes back at 1 and 2 (the
    // pass then expands every shuffle, so the rule is asked directly).
    vexa::VexaContext C;
    std::unique_ptr<Module> M =
        parseIR(C, Declarations +
                       std::string("define void @f() {\n  %l = call <4 x float> @llvm.drovane.1519.v4f32(i32 0, "
                                   "i32 16, i32 0, metadata !{})\n") +
                       laneUses("<4 x float>", {1, 2}) + "  ret void\n}\n");
    ASSERT_NE(M, nullptr);
    auto *Load = cast<CallInst>(findInst(*M->getFunction("f"), "l"));
    auto *Shuffle = dyn_cast<ShuffleVectorInst>(vexa::vexa_narrow_vector_load(Load));
    ASSERT_NE(Shuffle, nullptr);
    EXPECT_EQ(vexa::vexa_node_drovane_id(Shuffle->getOperand(0)), 1519u);
    EXPECT_EQ(Shuffle->getShuffleMask(), makeArrayRef<int>({-1, 0, 1, -1}));
}

TEST(PassesOptimizeNodeRules, TextureConstantsRoundToEven)
{
    struct Case {
        const char *C;
        double Want;
        bool Changed;
    } Cases[] = {{"2.5", 2.0, true}, {"3.5", 4.0, true}, {"2.0", 2.0, false}};
    for (const Case &K : Cases)
        for (uint8_t Byte28 : {0, 1}) {
            Node N;
            optimize(N,
                     std::string("define float @f(float %s, float %t) {\n  %r = call float (float, float, i64, i32, "
                                 "i32, ...) @llvm.drovane.1646.f32.f32(float %s, float %t, i64 131072, i32 0, i32 0, "
                                 "float ") +
                         K.C + ")\n  ret float %r\n}\n",
                     Record::None, Byte28);
            auto *Call = cast<CallInst>(returned(*N.F));
            bool Rounds = Byte28 != 0 && K.Changed;
            EXPECT_EQ(N.Run.Changed, Rounds) << K.C;
            EXPECT_TRUE(cast<ConstantFP>(Call->getArgOperand(5))->isExactlyValue(Rounds ? K.Want : std::stod(K.C)));
        }
}

TEST(PassesOptimizeNodeRules, HalfLoadsAllExtendedLoadFloat)
{
    const char Body[] = "define float @f() {\n"
                        "  %l = call half @llvm.drovane.1512.f16(i32 0, i32 4, i32 3), !invariant.load !0\n"
                        "  %e = fpext half %l to float\n  ret float %e\n}\n!0 = !{}\n";
    expectStays(Body);
    Node N;
    optimize(N, Body, Record::Blend);
    // The fpext of the fptrunc then folds away: the float load is returned.
    auto *Load = dyn_cast<CallInst>(returned(*N.F));
    ASSERT_NE(Load, nullptr);
    EXPECT_EQ(vexa::vexa_node_drovane_id(Load), 1512u);
    EXPECT_TRUE(Load->getType()->isFloatTy());
    EXPECT_EQ(cast<ConstantInt>(Load->getArgOperand(2))->getZExtValue(), 3u | (1u << 24));
    EXPECT_NE(Load->getMetadata(LLVMContext::MD_invariant_load), nullptr);
    // A user that does not extend keeps the half load.
    expectStays("define half @f() {\n  %l = call half @llvm.drovane.1512.f16(i32 0, i32 4, i32 3)\n"
                "  %e = fpext half %l to float\n  call void @use(float %e)\n  ret half %l\n}\n",
                Record::Blend);
}

TEST(PassesOptimizeNodeRules, VariantSelectionMovesOutward)
{
    Node N;
    optimize(N, "define i8 addrspace(1)* @f(i32 %a, i32 %b, i32 %v) {\n"
                "  %s = call i32 @llvm.drovane.1656.i32(i32 %a, i32 %b, i32 %v)\n"
                "  %p = call i8 addrspace(1)* @llvm.drovane.1545(i32 1, i32 2, i32 %s)\n"
                "  ret i8 addrspace(1)* %p\n}\n");
    auto *Select = dyn_cast<CallInst>(returned(*N.F));
    ASSERT_NE(Select, nullptr);
    EXPECT_EQ(vexa::vexa_node_drovane_id(Select), 1656u);
    EXPECT_EQ(Select->getArgOperand(2), N.F->getArg(2));
    for (unsigned K = 0; K < 2; ++K) {
        auto *Side = cast<CallInst>(Select->getArgOperand(K));
        EXPECT_EQ(vexa::vexa_node_drovane_id(Side), 1545u);
        EXPECT_EQ(Side->getArgOperand(2), N.F->getArg(K));
    }
}

TEST(PassesOptimizeNodeRules, VariantSelectionOfNoSelectionCallStays)
{
    // The third operand need not be a call at all, and a selection declared
    // without its three operands, or with operands of other types, has no
    // sides to distribute.
    const char *ThirdOperands[] = {
        "  %s = add i32 %v, 1\n",
        "  %s = call i32 @g(i32 %a, i32 %b, i32 %v)\n",
        "  %s = call i32 @llvm.drovane.1656.i32.i32(i32 %a, i32 %b)\n",
        "  %s = call i32 @llvm.drovane.1656.i32.i16(i16 1, i16 2, i32 %v)\n",
        "  %s = call i32 @llvm.drovane.1656.i32.i64(i32 %a, i32 %b, i64 5)\n",
    };
    for (const char *Third : ThirdOperands)
        expectStays(std::string("declare i32 @g(i32, i32, i32)\n"
                                "declare i32 @llvm.drovane.1656.i32.i32(i32, i32)\n"
                                "declare i32 @llvm.drovane.1656.i32.i16(i16, i16, i32)\n"
                                "declare i32 @llvm.drovane.1656.i32.i64(i32, i32, i64)\n"
                                "define i8 addrspace(1)* @f(i32 %a, i32 %b, i32 %v) {\n") +
                    Third +
                    "  %p = call i8 addrspace(1)* @llvm.drovane.1545(i32 1, i32 2, i32 %s)\n"
                    "  ret i8 addrspace(1)* %p\n}\n");
    for (const char *Third : {"i32 %v", "i32 7"})
        expectStays(std::string("define i8 addrspace(1)* @f(i32 %a, i32 %b, i32 %v) {\n"
                                "  %p = call i8 addrspace(1)* @llvm.drovane.1545(i32 1, i32 2, ") +
                    Third + ")\n  ret i8 addrspace(1)* %p\n}\n");
}

TEST(PassesOptimizeNodeRules, ConversionsOfSixteenBitValues)
{
    // The intrinsic of an extended i16 is the plain conversion of the i16.
    Node Extended;
    optimize(Extended, "define float @f(i16 %x) {\n  %w = sext i16 %x to i32\n"
                       "  %r = call float @llvm.drovane.1632.f32.i32(i32 %w)\n  ret float %r\n}\n");
    auto *Convert = dyn_cast<SIToFPInst>(returned(*Extended.F));
    ASSERT_NE(Convert, nullptr);
    EXPECT_EQ(Convert->getOperand(0), Extended.F->getArg(0));
    // An extension of a signed 16-bit conversion to float keeps the sign.
    Node Pair;
    optimize(Pair,
             "declare half @llvm.drovane.1632.f16.i16(i16)\n"
             "define float @f(i16 %x) {\n  %h = call half @llvm.drovane.1632.f16.i16(i16 %x)\n"
             "  %e = fpext half %h to float\n  ret float %e\n}\n",
             Record::Blend);
    Convert = dyn_cast<SIToFPInst>(returned(*Pair.F));
    ASSERT_NE(Convert, nullptr);
    EXPECT_EQ(Convert->getOperand(0), Pair.F->getArg(0));
}

TEST(PassesOptimizeNodeRules, HalfLaneSelectsBecomeOneVectorSelect)
{
    auto body = [](int K0, int K1) {
        auto lane = [](int K, const char *Name) {
            std::string I = std::to_string(K);
            return std::string("  %c") + Name + " = extractelement <2 x i1> %c, i32 " + I + "\n  %t" + Name +
                   " = extractelement <2 x half> %t, i32 " + I + "\n  %f" + Name +
                   " = extractelement <2 x half> %f, i32 " + I + "\n  %s" + Name + " = select i1 %c" + Name +
                   ", half %t" + Name + ", half %f" + Name + "\n";
        };
        return "define <2 x half> @f(<2 x i1> %c, <2 x half> %t, <2 x half> %f) {\n" + lane(K0, "0") + lane(K1, "1") +
               "  %v0 = insertelement <2 x half> undef, half %s0, i32 0\n"
               "  %v = insertelement <2 x half> %v0, half %s1, i32 1\n"
               "  %r = extractelement <2 x half> %v, i32 0\n  %w = insertelement <2 x half> %v, half %r, i32 1\n"
               "  ret <2 x half> %w\n}\n";
    };
    Node Straight;
    optimize(Straight, body(0, 1));
    Value *Sel = cast<InsertElementInst>(returned(*Straight.F))->getOperand(0);
    ASSERT_TRUE(isa<SelectInst>(Sel));
    EXPECT_EQ(cast<SelectInst>(Sel)->getCondition(), Straight.F->getArg(0));
    // Swapped lanes: the vector select, then its lanes swapped (the shuffle
    // expanded into inserts of its lanes).
    Node Swapped;
    optimize(Swapped, body(1, 0));
    EXPECT_EQ(countInsts(*Swapped.F, [](Instruction &I) { return isa<SelectInst>(I) && I.getType()->isVectorTy(); }),
              1u);
    // The lane selects only feed the insert the rewritten one leaves behind
    // unused.
    EXPECT_EQ(countInsts(*Swapped.F,
                         [](Instruction &I) {
                             return isa<SelectInst>(I) && !I.getType()->isVectorTy() &&
                                    any_of(I.users(), [](User *U) { return !U->use_empty(); });
                         }),
              0u)
        << Swapped.Text;
}

TEST(PassesOptimizeNodeRules, ConversionDeclaredWithoutArgumentsStays)
{
    // Only the intrinsic table's verifier rejects such a declaration; the
    // rules must not read a first argument it does not have.
    expectStays("declare half @llvm.drovane.1454.f16()\ndeclare float @llvm.drovane.1650.f32()\n"
                "define half @f() {\n  %t = call half @llvm.drovane.1454.f16()\n"
                "  %u = call float @llvm.drovane.1650.f32()\n  call void @use(float %u)\n  ret half %t\n}\n");
}

} // namespace
