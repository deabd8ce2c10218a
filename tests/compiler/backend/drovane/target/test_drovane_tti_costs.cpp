// The Drovane cost functions as passes get them through the target
// machine's TTI: arithmetic and vector-element costs from the lowering's
// legal types and actions, intrinsic and user costs, memcpy residual types,
// divergence sources, and the two precision-promotion queries with their
// provider.

#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/drovane/target/vexa_drovane_tti.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_precision_queries.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/passes/passes_shader.h"

#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

using TTI = TargetTransformInfo;

// Most tests below loop over these four kinds to pin down that the answer does not depend on which
// one a pass asks for.
const TTI::TargetCostKind AllCostKinds[] = {TTI::TCK_RecipThroughput, TTI::TCK_Latency, TTI::TCK_CodeSize,
                                            TTI::TCK_SizeAndLatency};

// An invalid cost is reported and then turned into -1, which no table here expects, so the
// caller's comparison fails as well instead of reading a value that is not there.
int64_t valueOf(InstructionCost Cost)
{
    EXPECT_TRUE(Cost.isValid());
    return Cost.isValid() ? *Cost.getValue() : -1;
}

// A shader parsed from IR text in the layout of a Drovane machine, whose
// function @f the costs are asked about.
struct DrovaneCostTest : public ::testing::Test {
    // Must run before anything else in a test, since the machine, the shader and F are null until
    // then. The layout is set after parsing, so the IR text need not carry one. The text must
    // define a function named f.
    void load(const std::string &IR)
    {
        TM = drovane_test_machine();
        ASSERT_NE(TM, nullptr);
        S = std::make_unique<PassesShader>(IR);
        ASSERT_NE(S->Mod, nullptr);
        S->Mod->setDataLayout(TM->createDataLayout());
        F = S->Mod->getFunction("f");
        ASSERT_NE(F, nullptr);
    }

    TargetTransformInfo tti()
    {
        // Makes a new model from the machine and F on each call, so tests that change state in
        // between call it again.
        TargetMachine &Base = *TM;
        TargetIRAnalysis Analysis = Base.getTargetIRAnalysis();
        FunctionAnalysisManager FAM;
        return Analysis.run(*F, FAM);
    }

    // Finds instructions by their IR name. Calls that return void have no name, so tests reach
    // those by stepping on from a named neighbour.
    Instruction *inst(const char *Name) { return findInst(*F, Name); }
    // Types for a query must come from this context, because LLVM makes types unique per context
    // and compares them by address.
    LLVMContext &ctx() { return S->C; }

    // F points into the module that S holds, so it is valid only as long as S is.
    std::unique_ptr<DrovaneTargetMachine> TM;
    std::unique_ptr<PassesShader> S;
    Function *F = nullptr;
};

// The cost of an opcode on a type.
struct OpcodeCase {
    const char *What;
    unsigned Opcode;
    // For vector element opcodes this is the type of the whole vector, not of the element.
    Type *Ty;
    int64_t Cost;
};

// Checks how a cost is built up from the number of legal parts, the action for the operation and
// the element width.
TEST_F(DrovaneCostTest, ArithmeticCostFollowsTheLegalTypesAndActions)
{
    load("define void @f() {\n  ret void\n}\n");
    LLVMContext &C = ctx();
    Type *I32 = Type::getInt32Ty(C), *I64 = Type::getInt64Ty(C), *I128 = Type::getIntNTy(C, 128);
    Type *Half = Type::getHalfTy(C), *Float = Type::getFloatTy(C), *Double = Type::getDoubleTy(C);
    auto Vec = [](Type *T, unsigned N) { return FixedVectorType::get(T, N); };
    // The numbers follow from an OpCost of 1 for integers and 2 for floating point. A double fadd
    // is 2 x 2 = 4. The <4 x i64> add has two parts at 1 x 2 each, which makes 4, doubled for 64
    // bits to 8. The <2 x double> fadd takes two elements at 4 each, which makes 8, and the 64-bit
    // total is doubled again to 16.
    const OpcodeCase Cases[] = {
        // Legal in one part: OpCost, doubled for 64 bits.
        {"legal i32 add", Instruction::Add, I32, 1},
        {"legal i64 add", Instruction::Add, I64, 2},
        {"legal float fmul", Instruction::FMul, Float, 2},
        {"legal half fadd", Instruction::FAdd, Half, 2},
        {"legal double fadd", Instruction::FAdd, Double, 4},
        {"legal i32 udiv", Instruction::UDiv, I32, 1},
        // Legal in two parts: 4 x OpCost.
        {"i128 add, two i64 parts", Instruction::Add, I128, 4},
        // Custom: OpCost x 2 per part.
        {"custom float fsub", Instruction::FSub, Float, 4},
        {"custom <4 x i32> add", Instruction::Add, Vec(I32, 4), 2},
        {"custom <8 x i32> mul, two parts", Instruction::Mul, Vec(I32, 8), 4},
        {"custom <4 x i64> add, two parts", Instruction::Add, Vec(I64, 4), 8},
        // Expanded vectors: element by element, 64-bit totals doubled again.
        {"expanded <2 x double> fadd", Instruction::FAdd, Vec(Double, 2), 16},
        {"expanded <4 x i32> udiv", Instruction::UDiv, Vec(I32, 4), 4},
        {"expanded <2 x i64> udiv", Instruction::UDiv, Vec(I64, 2), 8},
        {"expanded <4 x float> fadd", Instruction::FAdd, Vec(Float, 4), 8},
        {"expanded <2 x float> fdiv", Instruction::FDiv, Vec(Float, 2), 4},
        {"expanded <4 x half> fdiv", Instruction::FDiv, Vec(Half, 4), 8},
    };
    TargetTransformInfo T = tti();
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        for (TTI::TargetCostKind Kind : AllCostKinds)
            EXPECT_EQ(valueOf(T.getArithmeticInstrCost(Case.Opcode, Case.Ty, Kind)), Case.Cost) << Kind;
        // Operand kinds and properties change nothing.
        EXPECT_EQ(valueOf(T.getArithmeticInstrCost(Case.Opcode, Case.Ty, TTI::TCK_RecipThroughput,
                                                   TTI::OK_UniformConstantValue, TTI::OK_UniformConstantValue,
                                                   TTI::OP_PowerOf2, TTI::OP_PowerOf2)),
                  Case.Cost);
    }
}

// The user cost of a plain arithmetic instruction must equal its arithmetic cost: 1 for the i32
// add and 4 for the double fadd, as in the table of the test above.
TEST_F(DrovaneCostTest, AnInstructionCostsItsArithmeticAsAUser)
{
    load("define double @f(i32 %a, double %x) {\n"
         "  %add = add i32 %a, %a\n"
         "  %fadd = fadd double %x, %x\n"
         "  ret double %fadd\n}\n");
    TargetTransformInfo T = tti();
    for (TTI::TargetCostKind Kind : AllCostKinds) {
        EXPECT_EQ(valueOf(T.getUserCost(inst("add"), Kind)), 1) << Kind;
        EXPECT_EQ(valueOf(T.getUserCost(inst("fadd"), Kind)), 4) << Kind;
    }
}

TEST_F(DrovaneCostTest, ExtractingIsFreeAndInsertingCostsTheElementsLegalisation)
{
    load("define void @f() {\n  ret void\n}\n");
    LLVMContext &C = ctx();
    Type *I128 = Type::getIntNTy(C, 128);
    // An insert is charged for legalising one element, whatever the vector's length. A double is
    // legal and costs 1, while an i128 has to be split once and costs 2. Extracts cost 0 even
    // where the element itself is illegal.
    const OpcodeCase Cases[] = {
        {"extract from <4 x float>", Instruction::ExtractElement, FixedVectorType::get(Type::getFloatTy(C), 4), 0},
        {"extract from <2 x i128>", Instruction::ExtractElement, FixedVectorType::get(I128, 2), 0},
        {"insert into <4 x float>", Instruction::InsertElement, FixedVectorType::get(Type::getFloatTy(C), 4), 1},
        {"insert into <4 x double>", Instruction::InsertElement, FixedVectorType::get(Type::getDoubleTy(C), 4), 1},
        {"insert into <2 x i128>", Instruction::InsertElement, FixedVectorType::get(I128, 2), 2},
    };
    TargetTransformInfo T = tti();
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        // LLVM uses ~0u for an index that is not known in advance, and it must cost the same as a
        // constant one.
        for (unsigned Index : {0u, 1u, ~0u})
            EXPECT_EQ(valueOf(T.getVectorInstrCost(Case.Opcode, Case.Ty, Index)), Case.Cost) << Index;
    }
}

// Calls of LLVM's pow and of Drovane intrinsics of several result types.
const char IntrinsicCalls[] = R"(
declare float @llvm.pow.f32(float, float)
declare <4 x float> @llvm.pow.v4f32(<4 x float>, <4 x float>)
declare float @llvm.drovane.1382.f32(float)
declare <3 x float> @llvm.drovane.1382.v3f32(<3 x float>)
declare <3 x i8> @llvm.drovane.1502.v3i8(i32)
declare <2 x i8> @llvm.drovane.1502.v2i8(i32)
declare <4 x i16> @llvm.drovane.1502.v4i16(i32)
declare <4 x i8> @llvm.drovane.1379.v4i8(<4 x i8>)
declare <4 x i32> @llvm.drovane.1379.v4i32(<4 x i32>)
declare i32 @llvm.drovane.1379.i32(i32)
declare <1 x i32> @llvm.drovane.1379.v1i32(<1 x i32>)
declare <3 x i16> @llvm.drovane.1482.v3i16(<3 x i16>)
declare float @llvm.drovane.1410.f32(float)
declare float @llvm.exp.f32(float)
define void @f(float %x, <4 x float> %v, <3 x float> %w, i32 %n, <4 x i8> %b, <4 x i32> %q, <1 x i32> %o, <3 x i16> %h) {
  %pow = call float @llvm.pow.f32(float %x, float %x)
  %vpow = call <4 x float> @llvm.pow.v4f32(<4 x float> %v, <4 x float> %v)
  %exp = call float @llvm.drovane.1382.f32(float %x)
  %vexp = call <3 x float> @llvm.drovane.1382.v3f32(<3 x float> %w)
  %p3i8 = call <3 x i8> @llvm.drovane.1502.v3i8(i32 %n)
  %p2i8 = call <2 x i8> @llvm.drovane.1502.v2i8(i32 %n)
  %p4i16 = call <4 x i16> @llvm.drovane.1502.v4i16(i32 %n)
  %a4i8 = call <4 x i8> @llvm.drovane.1379.v4i8(<4 x i8> %b)
  %a4i32 = call <4 x i32> @llvm.drovane.1379.v4i32(<4 x i32> %q)
  %ai32 = call i32 @llvm.drovane.1379.i32(i32 %n)
  %a1i32 = call <1 x i32> @llvm.drovane.1379.v1i32(<1 x i32> %o)
  %c3i16 = call <3 x i16> @llvm.drovane.1482.v3i16(<3 x i16> %h)
  %plain = call float @llvm.drovane.1410.f32(float %x)
  %libexp = call float @llvm.exp.f32(float %x)
  ret void
}
)";

// Asks for each cost twice, from the call's values and from its types, and expects one answer from
// both for every cost kind.
TEST_F(DrovaneCostTest, ExpensiveAndPackedIntrinsicsHaveCostsOfTheirOwn)
{
    load(IntrinsicCalls);
    // The expensive ones cost 4 per element: vpow is 4 x 4 = 16 and vexp is 3 x 4 = 12. The 1502
    // rows fit two elements to a unit, rounded up, so 3 elements cost 2, 2 cost 1 and 4 cost 2.
    // The 1379 rows fit one unit per 32 bits of result: <4 x i8> costs 1 and <4 x i32> costs 4.
    const struct {
        const char *Call;
        int64_t Cost;
    } Cases[] = {
        {"pow", 4},
        {"vpow", 16},
        {"exp", 4},
        {"vexp", 12},
        {"p3i8", 2},
        {"p2i8", 1},
        {"p4i16", 2},
        {"a4i8", 1},
        {"a4i32", 4},
        {"ai32", 1},
        {"a1i32", 1},
        {"c3i16", 2},
        // Neither expensive nor packed: LLVM's cost of a scalar call.
        {"plain", 1},
        // LLVM's library-call cost, by throughput for every cost kind
        // (LLVM's own answer for code size would be 1).
        {"libexp", 10},
    };
    TargetTransformInfo T = tti();
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Call);
        auto *Call = cast<IntrinsicInst>(inst(Case.Call));
        // The types are taken from the call's own arguments, so the query by types describes the
        // same call as the query by values.
        SmallVector<Type *, 2> Types;
        for (const Value *Arg : Call->args())
            Types.push_back(Arg->getType());
        const IntrinsicCostAttributes ByValues(Call->getIntrinsicID(), *Call);
        // The call is passed along as the instruction, but its arguments are not, so the query
        // still counts as based on types only.
        const IntrinsicCostAttributes ByTypes(Call->getIntrinsicID(), Call->getType(), Types, FastMathFlags(), Call);
        ASSERT_FALSE(ByValues.isTypeBasedOnly());
        ASSERT_TRUE(ByTypes.isTypeBasedOnly());
        for (TTI::TargetCostKind Kind : AllCostKinds) {
            EXPECT_EQ(valueOf(T.getIntrinsicInstrCost(ByValues, Kind)), Case.Cost) << Kind;
            EXPECT_EQ(valueOf(T.getIntrinsicInstrCost(ByTypes, Kind)), Case.Cost) << Kind;
        }
    }
}

// Here no call exists at all, so the cost has to come from the result type: 4 for a float and 4 x
// 4 = 16 for four lanes. The two queries also use different cost kinds, which must not matter.
TEST_F(DrovaneCostTest, PowByTypesAloneCostsPerElement)
{
    load("define void @f() {\n  ret void\n}\n");
    Type *Float = Type::getFloatTy(ctx());
    Type *V4F32 = FixedVectorType::get(Float, 4);
    TargetTransformInfo T = tti();
    EXPECT_EQ(valueOf(T.getIntrinsicInstrCost(IntrinsicCostAttributes(Intrinsic::pow, Float, {Float, Float}),
                                              TTI::TCK_RecipThroughput)),
              4);
    EXPECT_EQ(valueOf(T.getIntrinsicInstrCost(IntrinsicCostAttributes(Intrinsic::pow, V4F32, {V4F32, V4F32}),
                                              TTI::TCK_CodeSize)),
              16);
}

TEST_F(DrovaneCostTest, UserCostsOfIntrinsicCalls)
{
    // The order of the unnamed calls matters: the table below finds llvm.assume one step after
    // %vpow and the call of @g two steps after it. An instruction put between them would make
    // those rows ask about the wrong one.
    load(R"(
declare float @llvm.drovane.1409.f32(float)
declare <4 x float> @llvm.drovane.1409.v4f32(<4 x float>)
declare i32 @llvm.drovane.1437.i32.f32(float)
declare i32 @llvm.drovane.1451.i32.f32(float)
declare float @llvm.drovane.1410.f32(float)
declare <3 x i8> @llvm.drovane.1502.v3i8(i32)
declare float @llvm.pow.f32(float, float)
declare <4 x float> @llvm.pow.v4f32(<4 x float>, <4 x float>)
declare void @llvm.assume(i1)
declare void @g(i32, i32)
declare float @llvm.exp.f32(float)
define void @f(float %x, <4 x float> %v, i32 %n, i1 %c, <8 x i32> %w) {
entry:
  %slot = alloca i32
  %free = call float @llvm.drovane.1409.f32(float %x)
  %fastfree = call fast float @llvm.drovane.1409.f32(float %x)
  %wide = call <4 x float> @llvm.drovane.1409.v4f32(<4 x float> %v)
  %conv = call i32 @llvm.drovane.1437.i32.f32(float %x)
  %conv2 = call i32 @llvm.drovane.1451.i32.f32(float %x)
  %plain = call float @llvm.drovane.1410.f32(float %x)
  %packed = call <3 x i8> @llvm.drovane.1502.v3i8(i32 %n)
  %pow = call float @llvm.pow.f32(float %x, float %x)
  %vpow = call <4 x float> @llvm.pow.v4f32(<4 x float> %v, <4 x float> %v)
  call void @llvm.assume(i1 %c)
  call void @g(i32 %n, i32 %n)
  %libexp = call float @llvm.exp.f32(float %x)
  %wide8 = icmp slt <8 x i32> %w, %w
  br label %next
next:
  %phi = phi i32 [ %n, %entry ]
  ret void
}
)");
    // User costs are coarser than intrinsic costs. What costs more than 1 as an intrinsic comes
    // out here as 4, LLVM's figure for an expensive operation: 1502 on <3 x i8> goes from 2 to 4,
    // the vector pow from 16 to 4 and llvm.exp from 10 to 4. The call of @g has two arguments, so
    // it costs 2 + 1 = 3.
    const struct {
        const char *What;
        Instruction *I;
        int64_t Cost;
    } Cases[] = {
        {"1409 of cost 1", inst("free"), 0},
        {"1409 with fast-math flags", inst("fastfree"), 0},
        {"1409 on a vector, more than 1", inst("wide"), 4},
        {"1437 of the free list", inst("conv"), 0},
        {"1451 of the free list", inst("conv2"), 0},
        {"1410, not listed: LLVM's user cost", inst("plain"), 1},
        {"1502 packed into two words", inst("packed"), 4},
        {"pow on a float", inst("pow"), 4},
        {"pow on a vector", inst("vpow"), 4},
        {"llvm.assume, free for LLVM", &*std::next(inst("vpow")->getIterator()), 0},
        // A call of a function: LLVM's cost, one per argument and the call.
        {"call of @g", &*std::next(inst("vpow")->getIterator(), 2), 3},
        // LLVM's generic costs, one answer for every cost kind.
        {"library call of llvm.exp, more than 1", inst("libexp"), 4},
        {"compare of a split vector", inst("wide8"), 1},
        {"phi", inst("phi"), 0},
        {"static alloca", inst("slot"), 0},
    };
    TargetTransformInfo T = tti();
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        // The same figure is expected for each kind, including code size and latency.
        for (TTI::TargetCostKind Kind : AllCostKinds)
            EXPECT_EQ(valueOf(T.getUserCost(Case.I, Kind)), Case.Cost) << Kind;
    }
}

TEST_F(DrovaneCostTest, MemcpyResidualsAreByteVectorsLargestFirst)
{
    load("define void @f() {\n  ret void\n}\n");
    LLVMContext &C = ctx();
    Type *I8 = Type::getInt8Ty(C);
    // A single byte is a plain i8 and not <1 x i8>, which LLVM treats as a different type.
    auto Bytes = [&](unsigned N) -> Type * { return N == 1 ? I8 : FixedVectorType::get(I8, N); };
    // Pieces are taken greedily from 16 down through the powers of two. For 23 that is 16, then 4,
    // 2 and 1 for the remaining 7, with 8 skipped because it no longer fits. For 40 the 16 is
    // taken twice before the 8.
    const struct {
        unsigned Remaining;
        std::vector<unsigned> Pieces;
    } Cases[] = {
        {0, {}},           {1, {1}},           {3, {2, 1}}, {7, {4, 2, 1}},
        {8, {8}},          {15, {8, 4, 2, 1}}, {16, {16}},  {23, {16, 4, 2, 1}},
        {40, {16, 16, 8}},
    };
    TargetTransformInfo T = tti();
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Remaining);
        std::vector<Type *> Expected;
        for (unsigned N : Case.Pieces)
            Expected.push_back(Bytes(N));
        // Alignments and address spaces change nothing.
        for (unsigned Align : {1u, 4u, 16u}) {
            // A new list is needed for each query, since the pieces are collected into it and
            // leftovers would spoil the comparison.
            SmallVector<Type *, 8> Ops;
            // The two alignments run against each other, as 1 with 16, 4 with 4 and 16 with 1, so
            // neither the source nor the destination alone can change the pieces.
            T.getMemcpyLoopResidualLoweringType(Ops, C, Case.Remaining, 0, 1, Align, 16 / Align);
            EXPECT_EQ(std::vector<Type *>(Ops.begin(), Ops.end()), Expected) << Align;
        }
    }
}

TEST_F(DrovaneCostTest, DivergenceStartsAtArgumentsAtomicsPrivateLoadsAndLaneIntrinsics)
{
    // Declarations and calls are gathered in two strings, because IR allows declarations only
    // outside a function while the calls belong inside @f.
    std::string IR = "declare void @g()\n";
    std::string Body;
    const struct {
        unsigned Id;
        bool Divergent;
    } Intrinsics[] = {{1462, false}, {1463, true},  {1465, true},  {1466, false}, {1467, false},
                      {1468, true},  {1476, true},  {1477, false}, {1479, false}, {1480, true},
                      {1481, false}, {1519, false}, {1520, true},  {1529, true},  {1530, false}};
    // Each call is named after its number, such as %i1462, so that the loop further down can find
    // it again by the same number.
    for (const auto &X : Intrinsics) {
        const std::string N = std::to_string(X.Id);
        IR += "declare i32 @llvm.drovane." + N + "()\n";
        Body += "  %i" + N + " = call i32 @llvm.drovane." + N + "()\n";
    }
    load(IR +
         "define void @f(i32 %a, i32* %p0, i32 addrspace(1)* %p1, i32 addrspace(3)* %p3, <4 x float>* %pv,"
         " void ()* %fp) {\n" +
         Body +
         "  %l0 = load i32, i32* %p0\n"
         "  %lv = load <4 x float>, <4 x float>* %pv\n"
         "  %l1 = load i32, i32 addrspace(1)* %p1\n"
         "  %l3 = load i32, i32 addrspace(3)* %p3\n"
         "  %xchg = cmpxchg i32 addrspace(1)* %p1, i32 0, i32 1 seq_cst seq_cst\n"
         "  %rmw = atomicrmw add i32 addrspace(3)* %p3, i32 1 seq_cst\n"
         "  %sum = add i32 %a, %l1\n"
         "  call void %fp()\n"
         "  call void @g()\n"
         "  ret void\n}\n");
    TargetTransformInfo T = tti();
    for (const auto &X : Intrinsics)
        EXPECT_EQ(T.isSourceOfDivergence(inst(("i" + std::to_string(X.Id)).c_str())), X.Divergent) << X.Id;
    // Every argument counts as a source, whatever its type, including the pointers and the
    // function pointer.
    for (Argument &A : F->args())
        EXPECT_TRUE(T.isSourceOfDivergence(&A)) << A.getName().str();
    // Plain loads diverge from address space 0 but not from 1 or 3, while atomics diverge even in
    // 1 and 3. The add is false although its operand %a is divergent: the question is only where
    // divergence starts, and carrying it on to users is left to the analysis that asks.
    const struct {
        const char *Name;
        bool Divergent;
    } Values[] = {{"l0", true},   {"lv", true},  {"l1", false}, {"l3", false},
                  {"xchg", true}, {"rmw", true}, {"sum", false}};
    for (const auto &V : Values)
        EXPECT_EQ(T.isSourceOfDivergence(inst(V.Name)), V.Divergent) << V.Name;
    // Neither an indirect call nor a call of a function.
    Instruction *Indirect = &*std::next(inst("sum")->getIterator());
    // Both calls return void and have no name, so they are reached by stepping on from %sum. This
    // check catches a change to the IR text that would make the step land elsewhere.
    ASSERT_TRUE(isa<CallInst>(Indirect));
    EXPECT_FALSE(T.isSourceOfDivergence(Indirect));
    EXPECT_FALSE(T.isSourceOfDivergence(Indirect->getNextNode()));
    EXPECT_FALSE(T.isSourceOfDivergence(ConstantInt::get(Type::getInt32Ty(ctx()), 1)));
}

TEST_F(DrovaneCostTest, ALoadThroughAVectorOfPointersDivergesByTheElementsAddressSpace)
{
    // No verified IR loads through a vector of pointers; the question is
    // still answered by the pointers' address space.
    load("define void @f(<2 x i32*> %v0, <2 x i32 addrspace(1)*> %v1) {\n  ret void\n}\n");
    TargetTransformInfo T = tti();
    Type *I32 = Type::getInt32Ty(ctx());
    for (unsigned Arg : {0u, 1u}) {
        // The load is built by hand and never inserted, so the verifier does not see it. Its
        // alignment is given outright, as there is no surrounding module from which to look up a
        // default.
        auto *Load = new LoadInst(I32, F->getArg(Arg), "", false, Align(4));
        // Argument 0 holds pointers into address space 0 and argument 1 pointers into address
        // space 1, so only the first load diverges, just as with single pointers.
        EXPECT_EQ(T.isSourceOfDivergence(Load), Arg == 0) << Arg;
        // Nothing owns the load, so it is freed here, before the argument it uses goes away with
        // the module.
        Load->deleteValue();
    }
}

// Goes through three states in order: no record, a record whose flag is unset, and a record with
// the flag set. Only the last makes the result divergent. Each step asks a new model, so the test
// does not settle whether the flag is read when the model is made or when it is asked.
TEST_F(DrovaneCostTest, Intrinsic1481DivergesWhereWorkgroupsMayMerge)
{
    load("declare i32 @llvm.drovane.1481()\n"
         "define void @f() {\n  %id = call i32 @llvm.drovane.1481()\n  ret void\n}\n");
    // Without a module record the workgroups never merge.
    EXPECT_FALSE(tti().isSourceOfDivergence(inst("id")));
    S->fragment();
    vexa::VexaFunctionMetadata *R = S->functionRecord("f");
    // Attaching the chunk is not enough to make the result divergent, since only the flag set
    // further down decides it.
    R->bfre = S->make<cmpbe_chunk_BFRE>();
    EXPECT_FALSE(tti().isSourceOfDivergence(inst("id")));
    R->bfre->allow_merging_workgroups = 1;
    EXPECT_TRUE(tti().isSourceOfDivergence(inst("id")));
    // A call outside any function has no workgroup to ask about.
    Instruction *Loose = inst("id")->clone();
    EXPECT_FALSE(tti().isSourceOfDivergence(Loose));
    Loose->deleteValue();
}

// Shared by both precision tests. The calls with three operands all have the same signature, so
// operand 2 is the last one in each, and the call of @h and the indirect call differ from the
// intrinsics only in what they call.
const char PrecisionCalls[] = R"(
declare float @llvm.ceil.f32(float)
declare float @llvm.floor.f32(float)
declare float @llvm.nearbyint.f32(float)
declare float @llvm.rint.f32(float)
declare float @llvm.round.f32(float)
declare float @llvm.trunc.f32(float)
declare float @llvm.sqrt.f32(float)
declare float @llvm.fma.f32(float, float, float)
declare float @llvm.drovane.1426.f32(float, float, float)
declare float @llvm.drovane.1429.f32(float, float, float)
declare float @llvm.drovane.1435.f32(float, float, float)
declare float @llvm.drovane.1459.f32(float, float, float)
declare float @llvm.drovane.1430.f32(float, float, float)
declare float @llvm.drovane.1433.f32(float, float, float)
declare float @llvm.drovane.1434.f32(float, float, float)
declare float @h(float, float, float)
define float @f(float %x, float (float, float, float)* %fp) {
  %fadd = fadd float %x, %x
  %fsub = fsub float %x, %x
  %fmul = fmul float %x, %x
  %fdiv = fdiv float %x, %x
  %ceil = call float @llvm.ceil.f32(float %x)
  %floor = call float @llvm.floor.f32(float %x)
  %nearbyint = call float @llvm.nearbyint.f32(float %x)
  %rint = call float @llvm.rint.f32(float %x)
  %round = call float @llvm.round.f32(float %x)
  %trunc = call float @llvm.trunc.f32(float %x)
  %sqrt = call float @llvm.sqrt.f32(float %x)
  %fma = call float @llvm.fma.f32(float %x, float %x, float %x)
  %d1426 = call float @llvm.drovane.1426.f32(float %x, float %x, float %x)
  %d1429 = call float @llvm.drovane.1429.f32(float %x, float %x, float %x)
  %d1435 = call float @llvm.drovane.1435.f32(float %x, float %x, float %x)
  %d1459 = call float @llvm.drovane.1459.f32(float %x, float %x, float %x)
  %d1430 = call float @llvm.drovane.1430.f32(float %x, float %x, float %x)
  %d1433 = call float @llvm.drovane.1433.f32(float %x, float %x, float %x)
  %d1434 = call float @llvm.drovane.1434.f32(float %x, float %x, float %x)
  %call = call float @h(float %x, float %x, float %x)
  %indirect = call float %fp(float %x, float %x, float %x)
  ret float %fadd
}
)";

TEST_F(DrovaneCostTest, PrecisionPromotionOfWholeInstructionsAndOfOperands)
{
    load(PrecisionCalls);
    // Whole means that the instruction and each operand can be promoted. NotTheAddend means that
    // the instruction as a whole cannot, but its operands can, except operand 2, which is the c in
    // a * b + c. No means neither.
    enum Answer { No, Whole, NotTheAddend };
    const struct {
        const char *Name;
        Answer A;
    } Cases[] = {
        {"fadd", Whole},  {"fsub", Whole},         {"fmul", Whole},         {"fdiv", No},     {"ceil", Whole},
        {"floor", Whole}, {"nearbyint", Whole},    {"rint", Whole},         {"round", Whole}, {"trunc", Whole},
        {"sqrt", No},     {"fma", NotTheAddend},   {"d1426", Whole},        {"d1429", Whole}, {"d1435", Whole},
        {"d1459", Whole}, {"d1430", NotTheAddend}, {"d1433", NotTheAddend}, {"d1434", No},    {"call", No},
        {"indirect", No},
    };
    // The provider the Drovane target set when it registered.
    ASSERT_EQ(vexa::vexa_precision_queries(), drovane_precision_queries());
    // Each question is put both to the Drovane function and to the wrapper that goes through the
    // provider, so a provider wired to the wrong function would show as a mismatch.
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const Value *V = inst(Case.Name);
        EXPECT_EQ(canPromotePrecision(V), Case.A == Whole);
        EXPECT_EQ(vexa::vexa_can_promote_precision(V), Case.A == Whole);
        // The index runs to 3, which is past the operands of the two-operand arithmetic. The
        // answer depends on the kind of instruction and the index alone, so fadd still says true
        // there, and fma says true for 3 as well as for 0 and 1.
        for (unsigned Op = 0; Op < 4; ++Op) {
            const bool Expected = Case.A == Whole || (Case.A == NotTheAddend && Op != 2);
            EXPECT_EQ(canPromoteOperandPrecision(V, Op), Expected) << Op;
            EXPECT_EQ(vexa::vexa_can_promote_operand_precision(V, Op), Expected) << Op;
        }
    }
    // An argument is not an instruction, and null is accepted as input. Both must simply answer
    // false.
    EXPECT_FALSE(canPromotePrecision(F->getArg(0)));
    EXPECT_FALSE(canPromoteOperandPrecision(F->getArg(0), 0));
    EXPECT_FALSE(canPromotePrecision(nullptr));
    EXPECT_FALSE(canPromoteOperandPrecision(nullptr, 0));
}

TEST_F(DrovaneCostTest, WithoutAProviderNothingIsPromoted)
{
    load(PrecisionCalls);
    // The provider is shared by the whole process and not tied to a machine, so it is saved here
    // to be put back. The check for null comes before the change, so leaving at that point alters
    // nothing.
    const vexa::VexaPrecisionQueries *Set = vexa::vexa_precision_queries();
    ASSERT_NE(Set, nullptr);
    vexa::vexa_set_precision_queries(nullptr);
    EXPECT_EQ(vexa::vexa_precision_queries(), nullptr);
    // With the provider set, both of these questions are answered true in the test above, so a
    // false here can only come from its absence.
    EXPECT_FALSE(vexa::vexa_can_promote_precision(inst("fadd")));
    EXPECT_FALSE(vexa::vexa_can_promote_operand_precision(inst("fma"), 0));
    // Other tests rely on the provider, so it must be restored before this one ends. The checks in
    // between use EXPECT, which carries on after a failure, so this line is still reached.
    vexa::vexa_set_precision_queries(Set);
    EXPECT_TRUE(vexa::vexa_can_promote_precision(inst("fadd")));
    // Even with the provider back in place, a null value is answered with false.
    EXPECT_FALSE(vexa::vexa_can_promote_precision(nullptr));
}

} // namespace
