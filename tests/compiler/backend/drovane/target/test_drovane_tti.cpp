// The Drovane cost model as passes get it from the target machine: flat
// address space by shader kind, registers, load and store chains, memcpy
// lowering types, divergence, intrinsic costs by types and by values, and
// the queries LLVM's TTI lacks, asked through the feature view's table.

#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/drovane/target/vexa_drovane_tti.h"
#include "compiler/backend/passes/support/vexa_passes_tti_queries.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"

#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/LowerMemIntrinsics.h>

#include <gtest/gtest.h>

#include <memory>

using namespace llvm;

namespace {

// One function "f" (float f(float, i32)) in a module of the machine's
// layout; its body is a return of its first argument.
struct DrovaneTTITest : public ::testing::Test {
    // A failed ASSERT here makes gtest skip the test body, so no test runs with a null machine or
    // a half-built module.
    void SetUp() override
    {
        TM = drovane_test_machine();
        ASSERT_NE(TM, nullptr);
        M = std::make_unique<Module>("tti", Ctx);
        // The layout has to be the machine's own, because the tests below measure type sizes
        // through M->getDataLayout().
        M->setDataLayout(TM->createDataLayout());
        Type *Float = Type::getFloatTy(Ctx);
        auto *FTy = FunctionType::get(Float, {Float, Type::getInt32Ty(Ctx)}, false);
        F = Function::Create(FTy, Function::ExternalLinkage, "f", *M);
        IRBuilder<> B(BasicBlock::Create(Ctx, "entry", F));
        // Kept as the insertion point for tests that add instructions: building before the return
        // leaves the block properly terminated.
        Ret = B.CreateRet(F->getArg(0));
    }

    // As a pass gets it: through the target machine's IR analysis.
    TargetTransformInfo tti()
    {
        // Each call makes a new model, so anything a test changes on the machine must be set
        // before it calls tti().
        TargetMachine &Base = *TM;
        TargetIRAnalysis Analysis = Base.getTargetIRAnalysis();
        // An empty manager is enough, because TargetIRAnalysis makes its result from the function
        // alone and asks for no other analysis.
        FunctionAnalysisManager FAM;
        return Analysis.run(*F, FAM);
    }

    // Members are destroyed in reverse order, so the context must be declared before the module
    // that lives in it. F and Ret are plain pointers into M and are never freed here.
    LLVMContext Ctx;
    std::unique_ptr<DrovaneTargetMachine> TM;
    std::unique_ptr<Module> M;
    Function *F = nullptr;
    ReturnInst *Ret = nullptr;
};

// The value ~0u is LLVM's way of saying that a target has no flat address space. Kind 14 checks
// the direct neighbour of 15, and kind 0 checks that a zero kind is not treated as a match.
TEST_F(DrovaneTTITest, FlatAddressSpaceOnlyForShaderKind15)
{
    const struct {
        uint32_t Kind;
        unsigned Flat;
    } Cases[] = {{15, 4}, {3, ~0u}, {0, ~0u}, {14, ~0u}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Kind);
        TM->setShaderKind(C.Kind);
        // The model is made after setShaderKind() on purpose, since one made earlier would still
        // answer for the previous kind.
        EXPECT_EQ(tti().getFlatAddressSpace(), C.Flat);
    }
}

// A model keeps the kind the machine had at its creation. Made15 still answers 4 after the machine
// moves to kind 3, and Made3 still answers ~0u after the machine goes back to 15. Only a model
// made after the change sees it, so a pass must not hold on to a model across a change of kind.
TEST_F(DrovaneTTITest, ShaderKindIsTakenWhenTheModelIsMade)
{
    TM->setShaderKind(15);
    TargetTransformInfo Made15 = TM->getTargetTransformInfo(*F);
    TM->setShaderKind(3);
    TargetTransformInfo Made3 = TM->getTargetTransformInfo(*F);
    EXPECT_EQ(Made15.getFlatAddressSpace(), 4u);
    EXPECT_EQ(Made3.getFlatAddressSpace(), ~0u);
    drovane_set_shader_kind(TM.get(), 15);
    EXPECT_EQ(Made3.getFlatAddressSpace(), ~0u);
    EXPECT_EQ(tti().getFlatAddressSpace(), 4u);
}

TEST_F(DrovaneTTITest, OneRegisterOf128BitsForVectorsAnd32ForScalars)
{
    TargetTransformInfo TTI = tti();
    // The flag picks the register class, false for scalars and true for vectors, and either class
    // must report a single register.
    for (bool Vector : {false, true})
        EXPECT_EQ(TTI.getNumberOfRegisters(TTI.getRegisterClassForType(Vector)), 1u) << Vector;
    EXPECT_EQ(TTI.getRegisterBitWidth(TargetTransformInfo::RGK_FixedWidthVector), TypeSize::getFixed(128));
    EXPECT_EQ(TTI.getRegisterBitWidth(TargetTransformInfo::RGK_Scalar), TypeSize::getFixed(32));
    // A known minimum of 0 bits tells LLVM that there are no scalable vector registers.
    EXPECT_EQ(TTI.getRegisterBitWidth(TargetTransformInfo::RGK_ScalableVector).getKnownMinValue(), 0u);
    EXPECT_EQ(TTI.getMinVectorRegisterBitWidth(), 8u);
    // The load and store width is the same 128 bits in each of these address spaces, which matches
    // the fixed vector register width.
    for (unsigned AS : {0u, 1u, 4u, 8u})
        EXPECT_EQ(TTI.getLoadStoreVecRegBitWidth(AS), 128u) << AS;
}

// Between 5 and 15 bytes only 6, 8 and 12 are legal. From 16 up the tested sizes are legal again,
// and 17 shows that this holds even for a size that is no multiple of 4.
TEST_F(DrovaneTTITest, ChainsOfTheOddSizesBetween5And15AreNotVectorised)
{
    TargetTransformInfo TTI = tti();
    const struct {
        unsigned Bytes;
        bool Legal;
    } Cases[] = {{1, true},   {2, true},  {3, true},   {4, true},   {5, false}, {6, true},   {7, false},
                 {8, true},   {9, false}, {10, false}, {11, false}, {12, true}, {13, false}, {14, false},
                 {15, false}, {16, true}, {17, true},  {20, true},  {24, true}, {32, true},  {64, true}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Bytes);
        for (unsigned AS : {0u, 1u, 4u}) {
            // Alignment and address space must not sway the answer: a 12-byte chain is legal at
            // alignment 1, and a 10-byte one stays illegal at alignment 16.
            for (Align A : {Align(1), Align(4), Align(16)}) {
                EXPECT_EQ(TTI.isLegalToVectorizeLoadChain(C.Bytes, A, AS), C.Legal);
                EXPECT_EQ(TTI.isLegalToVectorizeStoreChain(C.Bytes, A, AS), C.Legal);
            }
        }
    }
}

TEST_F(DrovaneTTITest, MemcpyLoopsCopySixteenBytesAndCoverTheRest)
{
    TargetTransformInfo TTI = tti();
    Type *I8 = Type::getInt8Ty(Ctx);
    // A length of 100 is no multiple of 16 (6 x 16 + 4), yet the loop type stays <16 x i8>, as the
    // last 4 bytes are left to the residual types.
    Value *Length = ConstantInt::get(Type::getInt64Ty(Ctx), 100);
    EXPECT_EQ(TTI.getMemcpyLoopLoweringType(Ctx, Length, 1, 1, 1, 1), FixedVectorType::get(I8, 16));
    EXPECT_EQ(TTI.getMemcpyLoopLoweringType(Ctx, Length, 0, 1, 16, 4), FixedVectorType::get(I8, 16));

    // The residual pieces are bytes or byte vectors that cover exactly what
    // is left, largest first.
    const DataLayout &DL = M->getDataLayout();
    // Zero must give no pieces at all, and 23 is more than one full vector, so it also covers a
    // residual that starts with 16 bytes.
    for (unsigned Remaining : {0u, 1u, 7u, 15u, 23u}) {
        SCOPED_TRACE(Remaining);
        SmallVector<Type *, 8> Ops;
        TTI.getMemcpyLoopResidualLoweringType(Ops, Ctx, Remaining, 1, 1, 1, 1);
        uint64_t Covered = 0;
        // Starting at the largest value lets the first piece pass the order check whatever its
        // size.
        uint64_t Previous = ~uint64_t(0);
        for (Type *T : Ops) {
            EXPECT_EQ(T->getScalarType(), I8);
            uint64_t Size = DL.getTypeStoreSize(T);
            // Equal neighbours are allowed, because a long residual may need the same size twice.
            EXPECT_LE(Size, Previous);
            Previous = Size;
            Covered += Size;
        }
        // The sum must match exactly: a smaller one would leave bytes uncopied, and a larger one
        // would copy past the end of the buffers.
        EXPECT_EQ(Covered, Remaining);
    }
}

TEST_F(DrovaneTTITest, AMemcpyBecomesALoopOfSixteenByteCopiesAndItsResidual)
{
    // A copy of 23 bytes: one loop iteration of <16 x i8>, 7 bytes after it.
    TargetTransformInfo TTI = tti();
    Type *I8 = Type::getInt8Ty(Ctx);
    IRBuilder<> B(Ret);
    Value *Src = B.CreateAlloca(ArrayType::get(I8, 23));
    Value *Dst = B.CreateAlloca(ArrayType::get(I8, 23));
    // The length is a constant, so the expansion knows the iteration count and the residual (23 =
    // 1 x 16 + 7) when it builds the code.
    auto *Copy = cast<MemCpyInst>(B.CreateMemCpy(Dst, MaybeAlign(1), Src, MaybeAlign(1), 23));
    expandMemCpyAsLoop(Copy, TTI);
    // The expansion puts the loop beside the call but leaves the call in place, so it has to be
    // erased by hand.
    Copy->eraseFromParent();
    const DataLayout &DL = M->getDataLayout();
    // Loads are counted as they stand in the code, not as they run. This equals the bytes copied
    // only because the loop body runs once, so a longer copy would need another way of counting.
    uint64_t LoopBytes = 0, ResidualBytes = 0;
    for (BasicBlock &BB : *F)
        for (Instruction &I : BB)
            if (auto *Load = dyn_cast<LoadInst>(&I)) {
                Type *T = Load->getType();
                EXPECT_EQ(T->getScalarType(), I8);
                (T == FixedVectorType::get(I8, 16) ? LoopBytes : ResidualBytes) += DL.getTypeStoreSize(T);
            }
    EXPECT_EQ(LoopBytes, 16u);
    EXPECT_EQ(ResidualBytes, 7u);
}

TEST_F(DrovaneTTITest, BranchesDivergeAndAliasAnalysisIsUsed)
{
    TargetTransformInfo TTI = tti();
    // With this true, passes must allow for lanes of one thread group taking different sides of a
    // branch.
    EXPECT_TRUE(TTI.hasBranchDivergence());
    EXPECT_TRUE(TTI.useAA());
}

TEST_F(DrovaneTTITest, LLVMsAnswersStandWhereTheModelHasNoneOfItsOwn)
{
    TargetTransformInfo TTI = tti();
    // A multiplier of 1 leaves the inlining threshold as it is, and an interleave factor of 1
    // means that loops are not interleaved.
    EXPECT_EQ(TTI.getInliningThresholdMultiplier(), 1u);
    EXPECT_EQ(TTI.getMaxInterleaveFactor(4), 1u);
    // Inlining compares "target-cpu" and "target-features".
    Function *G = Function::Create(F->getFunctionType(), Function::ExternalLinkage, "g", *M);
    EXPECT_TRUE(TTI.areInlineCompatible(F, G));
    // Neither function had the attribute before, so they compared equal. Setting it on one side
    // alone is enough to make them differ.
    G->addFnAttr("target-cpu", "Gx05");
    EXPECT_FALSE(TTI.areInlineCompatible(F, G));
}

TEST_F(DrovaneTTITest, IntrinsicCostsByTypesAndByValuesBothAnswer)
{
    TargetTransformInfo TTI = tti();
    Type *Float = Type::getFloatTy(Ctx);
    IRBuilder<> B(Ret);
    auto *Sqrt = cast<IntrinsicInst>(B.CreateUnaryIntrinsic(Intrinsic::sqrt, F->getArg(0)));
    auto *Assume = cast<IntrinsicInst>(B.CreateAssumption(B.getTrue()));

    // Made from a call, the attributes carry its argument values. Made from types alone they carry
    // none, which is what isTypeBasedOnly() reports. The two assertions below make sure that both
    // routes into the cost function are really taken.
    IntrinsicCostAttributes SqrtByValues(Intrinsic::sqrt, *Sqrt);
    IntrinsicCostAttributes SqrtByTypes(Intrinsic::sqrt, Float, {Float});
    ASSERT_FALSE(SqrtByValues.isTypeBasedOnly());
    ASSERT_TRUE(SqrtByTypes.isTypeBasedOnly());
    for (const IntrinsicCostAttributes *ICA : {&SqrtByValues, &SqrtByTypes}) {
        InstructionCost Cost = TTI.getIntrinsicInstrCost(*ICA, TargetTransformInfo::TCK_RecipThroughput);
        EXPECT_TRUE(Cost.isValid());
        EXPECT_GT(Cost, 0);
    }
    // Free intrinsics are free either way.
    IntrinsicCostAttributes AssumeByValues(Intrinsic::assume, *Assume);
    // The call returns void, so the condition's i1 is the only type this query has to go on.
    IntrinsicCostAttributes AssumeByTypes(Intrinsic::assume, Type::getVoidTy(Ctx), {B.getInt1Ty()});
    for (const IntrinsicCostAttributes *ICA : {&AssumeByValues, &AssumeByTypes})
        EXPECT_EQ(TTI.getIntrinsicInstrCost(*ICA, TargetTransformInfo::TCK_RecipThroughput), 0);
}

TEST_F(DrovaneTTITest, TheAddedQueriesAnswerThroughTheFeatureView)
{
    // Checking the table first matters, because some answers below, such as false for the type
    // query, are also what a machine without a table gets.
    ASSERT_EQ(vexa::vexa_tti_queries(*TM), llvm::drovane_tti_queries());
    Type *V4F32 = FixedVectorType::get(Type::getFloatTy(Ctx), 4);
    EXPECT_TRUE(vexa::vexa_tti_supports_tex_combine(*TM, *F));
    EXPECT_TRUE(vexa::vexa_tti_flag_query2(*TM, *F));
    EXPECT_FALSE(vexa::vexa_tti_flag_query3(*TM, *F));
    EXPECT_FALSE(vexa::vexa_tti_scalarizer_type_query(*TM, *F, V4F32));
    // The model's own members give the same answers.
    DrovaneTTIImpl Impl(TM.get(), *F);
    EXPECT_TRUE(Impl.supportsTexCombine());
    EXPECT_TRUE(Impl.flagQuery2());
    EXPECT_FALSE(Impl.flagQuery3());
    EXPECT_FALSE(Impl.scalarizerTypeQuery(V4F32));
    EXPECT_EQ(vexa::vexa_tti_scalarizer_instruction(*TM, *Ret), Impl.scalarizerInstructionQuery(*Ret));
    // The return has one operand, so Op 1 lies past its end, and both routes must still agree
    // there.
    for (unsigned Op = 0; Op < 2; ++Op)
        EXPECT_EQ(vexa::vexa_tti_scalarizer_operand(*TM, *Ret, Op), Impl.scalarizerOperandQuery(*Ret, Op));
}

// Without a table the tex combine query and flag queries 2 and 3 give the opposite of the Drovane
// answers, so a lost table would show up at once. Note that flag query 3 defaults to true.
TEST_F(DrovaneTTITest, AMachineWithoutTheTableGetsTheDefaultAnswers)
{
    std::unique_ptr<TargetMachine> Other = drovane_test_named_machine("sylmark", "sylmark---vbs2", "Gx07");
    ASSERT_NE(Other, nullptr);
    EXPECT_EQ(vexa::vexa_tti_queries(*Other), nullptr);
    EXPECT_FALSE(vexa::vexa_tti_supports_tex_combine(*Other, *F));
    EXPECT_FALSE(vexa::vexa_tti_flag_query2(*Other, *F));
    EXPECT_TRUE(vexa::vexa_tti_flag_query3(*Other, *F));
    EXPECT_FALSE(vexa::vexa_tti_scalarizer_type_query(*Other, *F, Type::getFloatTy(Ctx)));
    EXPECT_FALSE(vexa::vexa_tti_scalarizer_instruction(*Other, *Ret));
    EXPECT_FALSE(vexa::vexa_tti_scalarizer_operand(*Other, *Ret, 0));
}

TEST_F(DrovaneTTITest, AnInstructionOutsideAFunctionIsNotAskedAbout)
{
    // The instruction is never inserted, so it has no parent function for which a model could be
    // made. Both queries must then answer false.
    BinaryOperator *Loose = BinaryOperator::CreateFAdd(F->getArg(0), F->getArg(0));
    EXPECT_FALSE(vexa::vexa_tti_scalarizer_instruction(*TM, *Loose));
    EXPECT_FALSE(vexa::vexa_tti_scalarizer_operand(*TM, *Loose, 0));
    // No block owns the instruction, so the test frees it, and does so while the argument it uses
    // is still alive.
    Loose->deleteValue();
}

} // namespace

namespace {

TEST_F(DrovaneTTITest, PerLaneLegalizationCostCountsEachLaneAtItsElementsCost)
{
    DrovaneTTIImpl Impl(TM.get(), *F);
    Type *Float = Type::getFloatTy(Ctx);
    Type *I128 = Type::getIntNTy(Ctx, 128);
    Type *I256 = Type::getIntNTy(Ctx, 256);
    // The cost is the lane count times the cost of one element: 3 x 2 = 6 for <3 x i128> and 2 x 4
    // = 8 for <2 x i256>. Three lanes count as three and are not rounded up to four, and a scalar
    // counts as one lane.
    const struct {
        const char *Name;
        Type *T;
        int64_t Cost;
    } Cases[] = {
        {"<4 x float>", FixedVectorType::get(Float, 4), 4},
        {"<16 x i8>", FixedVectorType::get(Type::getInt8Ty(Ctx), 16), 16},
        {"<3 x i64>", FixedVectorType::get(Type::getInt64Ty(Ctx), 3), 3},
        // An i128 lane expands once (2), an i256 lane twice (4).
        {"<3 x i128>", FixedVectorType::get(I128, 3), 6},
        {"<2 x i256>", FixedVectorType::get(I256, 2), 8},
        {"i128 alone", I128, 2},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        InstructionCost Cost = vexa_tti_per_lane_legalization_cost(Impl, Case.T);
        // The value may only be read from a valid cost, so an invalid one ends the test here.
        ASSERT_TRUE(Cost.isValid());
        EXPECT_EQ(*Cost.getValue(), Case.Cost);
    }
}

} // namespace
