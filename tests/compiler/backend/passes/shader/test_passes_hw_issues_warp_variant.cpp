// VexaHWIssuesWarpVariant: calls of the listed intrinsics with divergent
// operands are rewritten so that the operation sees warp-uniform values.

#include "compiler/backend/passes/shader/vexa_passes_hw_issues_warp_variant.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace llvm;

namespace {

namespace vi = vexa::intrinsic;

const char Declarations[] = "declare i32 @llvm.drovane.1399.i32(i32, i32, i32)\n"
                            "declare i32 @llvm.drovane.1518.i32(i32, i32, i32)\n"
                            "declare i32 @llvm.drovane.1523.i32(i64, i32)\n"
                            "declare i32 @llvm.drovane.1540.i32(i32, i32, i32)\n"
                            "declare i32 @llvm.drovane.1646.i32(float, float, i32, i32, i32)\n"
                            "declare i32 @other(i32, i32, i32)\n";

// Arguments whose name begins with "d" are divergent.
struct Warp : PassesTestTargetMachine {
    explicit Warp(const char *Features) : PassesTestTargetMachine(Features)
    {
        BranchDivergence = true;
        SourceOfDivergence = [](const Value *V) { return isa<Argument>(V) && V->getName().startswith("d"); };
    }
};

struct Rewritten {
    LLVMContext C;
    std::unique_ptr<Module> M;
    PassesRun Run;
    Function *F = nullptr;
    std::string Before;
};

void rewrite(Rewritten &R, const std::string &Body, const char *Features)
{
    R.M = parseIR(R.C, Declarations + Body);
    ASSERT_NE(R.M, nullptr);
    raw_string_ostream(R.Before) << *R.M;
    Warp TM(Features);
    R.Run = runPasses(*R.M, {"VexaHWIssuesWarpVariant"}, &TM);
    EXPECT_TRUE(R.Run.Ok);
    R.F = R.M->getFunction("f");
    ASSERT_NE(R.F, nullptr);
}

std::string printedModule(Module &M)
{
    std::string Text;
    raw_string_ostream(Text) << M;
    return Text;
}

unsigned callsOf(Function &F, vi::ID Id)
{
    return countInsts(F, [Id](Instruction &I) { return vexa::vexa_intrinsic_call(&I, Id) != nullptr; });
}

// Cross-lane reads of V, as the waterfall compares an operand per lane.
unsigned clpersOf(Function &F, Value *V)
{
    return countInsts(F, [V](Instruction &I) {
        CallInst *Call = vexa::vexa_intrinsic_call(&I, vi::drovane_clper);
        return Call != nullptr && Call->getArgOperand(0) == V;
    });
}

const char Clper[] = "define i32 @f(i32 %v, i32 %u, i32 %d) {\n"
                     "  %l = add i32 %LANE, 0\n"
                     "  %r = call i32 @llvm.drovane.1399.i32(i32 %v, i32 %l, i32 8)\n"
                     "  ret i32 %r\n"
                     "}\n";

std::string clper(const char *Lane)
{
    std::string IR = Clper;
    IR.replace(IR.find("%LANE"), 5, Lane);
    return IR;
}

TEST(PassesHWIssuesWarpVariant, UniformLaneStays)
{
    Rewritten R;
    rewrite(R, clper("%u"), "+family_drovane,+isa_implements_instruction_clper,+arch_warpwidth4");
    EXPECT_FALSE(R.Run.Changed);
    EXPECT_EQ(printedModule(*R.M), R.Before);
}

TEST(PassesHWIssuesWarpVariant, DivergentLaneExpandsPerLane)
{
    const struct {
        const char *Features;
        unsigned Lanes;
    } Cases[] = {{"+arch_warpwidth4", 4}, {"+arch_warpwidth8", 8}, {"", 1}};
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Features);
        Rewritten R;
        rewrite(R, clper("%d"), Case.Features);
        EXPECT_TRUE(R.Run.Changed);
        EXPECT_EQ(callsOf(*R.F, vi::drovane_clper), Case.Lanes);
        EXPECT_EQ(countInsts(*R.F, [](Instruction &I) { return isa<ICmpInst>(I); }), Case.Lanes - 1);
        EXPECT_EQ(countInsts(*R.F, [](Instruction &I) { return isa<SelectInst>(I); }), Case.Lanes - 1);
        Value *Lane = findInst(*R.F, "l");
        // From the last lane inwards to lane 0, the fall-back.
        Value *Result = returned(*R.F);
        for (unsigned I = Case.Lanes - 1; I > 0; --I) {
            auto *Select = dyn_cast<SelectInst>(Result);
            ASSERT_NE(Select, nullptr) << "lane " << I;
            auto *Compare = cast<ICmpInst>(Select->getCondition());
            EXPECT_EQ(Compare->getPredicate(), ICmpInst::ICMP_EQ);
            auto *Constant = dyn_cast<ConstantInt>(Compare->getOperand(0));
            ASSERT_NE(Constant, nullptr) << "the constant first";
            EXPECT_EQ(Constant->getZExtValue(), I);
            EXPECT_EQ(Compare->getOperand(1), Lane);
            CallInst *Read = vexa::vexa_intrinsic_call(Select->getTrueValue(), vi::drovane_clper);
            ASSERT_NE(Read, nullptr);
            EXPECT_EQ(Read->getArgOperand(0), R.F->getArg(0));
            EXPECT_EQ(cast<ConstantInt>(Read->getArgOperand(1))->getZExtValue(), I);
            EXPECT_EQ(cast<ConstantInt>(Read->getArgOperand(2))->getZExtValue(), 8u);
            Result = Select->getFalseValue();
        }
        CallInst *First = vexa::vexa_intrinsic_call(Result, vi::drovane_clper);
        ASSERT_NE(First, nullptr);
        EXPECT_TRUE(cast<ConstantInt>(First->getArgOperand(1))->isZero());
    }
}

// A 1518 call with operands 0 and 2 taken from the arguments named.
std::string ldUniform(const char *A, const char *B)
{
    return std::string("define i32 @f(i32 %u0, i32 %u2, i32 %d0, i32 %d2) {\n"
                       "  %r = call i32 @llvm.drovane.1518.i32(i32 ") +
           A + ", i32 1, i32 " + B +
           ")\n"
           "  ret i32 %r\n"
           "}\n";
}

TEST(PassesHWIssuesWarpVariant, UniformOperandRewriteTakesTheDivergentOperands)
{
    const struct {
        const char *Name;
        std::string IR;
        unsigned Operand0Reads; // cross-lane reads of operand 0 and 2
        unsigned Operand2Reads;
    } Cases[] = {
        {"only operand 2", ldUniform("%u0", "%d2"), 0, 4},
        {"only operand 0", ldUniform("%d0", "%u2"), 4, 0},
        {"operands 0 and 2", ldUniform("%d0", "%d2"), 4, 4},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Rewritten R;
        rewrite(R, Case.IR, "+family_drovane,+isa_implements_instruction_clper,+arch_warpwidth4");
        EXPECT_TRUE(R.Run.Changed);
        Value *Operand0 = nullptr;
        Value *Operand2 = nullptr;
        for (Instruction &I : instructions(*R.F))
            if (CallInst *Call = vexa::vexa_intrinsic_call(&I, vi::drovane_ld_uniform)) {
                Operand0 = Call->getArgOperand(0);
                Operand2 = Call->getArgOperand(2);
            }
        ASSERT_NE(Operand0, nullptr);
        EXPECT_EQ(clpersOf(*R.F, Operand0), Case.Operand0Reads);
        EXPECT_EQ(clpersOf(*R.F, Operand2), Case.Operand2Reads);
        EXPECT_EQ(callsOf(*R.F, vi::drovane_ld_uniform), 4u);
        EXPECT_EQ(countInsts(*R.F, [](Instruction &I) { return isa<UnreachableInst>(I); }), 1u);
    }
}

// A texture call (1646) with operands 3 and 4 taken from the arguments
// named.
std::string texture(const char *A, const char *B)
{
    return std::string("define i32 @f(i32 %u3, i32 %u4, i32 %d3, i32 %d4) {\n"
                       "  %r = call i32 @llvm.drovane.1646.i32(float 0.0, float 1.0, i32 7, i32 ") +
           A + ", i32 " + B +
           ")\n"
           "  ret i32 %r\n"
           "}\n";
}

TEST(PassesHWIssuesWarpVariant, TextureCallsTakeOperandsThreeAndFour)
{
    const struct {
        const char *Name;
        std::string IR;
        unsigned Operand3Reads;
        unsigned Operand4Reads;
    } Cases[] = {
        {"only operand 3", texture("%d3", "%u4"), 4, 0},
        {"only operand 4", texture("%u3", "%d4"), 0, 4},
        {"operands 3 and 4", texture("%d3", "%d4"), 4, 4},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Rewritten R;
        rewrite(R, Case.IR, "+family_drovane,+isa_implements_instruction_clper,+arch_warpwidth4");
        EXPECT_TRUE(R.Run.Changed);
        EXPECT_EQ(callsOf(*R.F, vi::drovane_tex), 4u);
        EXPECT_EQ(clpersOf(*R.F, R.F->getArg(2)), Case.Operand3Reads);
        EXPECT_EQ(clpersOf(*R.F, R.F->getArg(3)), Case.Operand4Reads);
        EXPECT_EQ(clpersOf(*R.F, R.F->getArg(0)) + clpersOf(*R.F, R.F->getArg(1)), 0u);
    }
}

TEST(PassesHWIssuesWarpVariant, WithoutClperThePerLaneFormIsUsed)
{
    const char *Features[] = {"+family_drovane,+arch_warpwidth4", "+isa_implements_instruction_clper,+arch_warpwidth4"};
    for (const char *Feature : Features) {
        SCOPED_TRACE(Feature);
        Rewritten R;
        rewrite(R, ldUniform("%d0", "%d2"), Feature);
        EXPECT_TRUE(R.Run.Changed);
        EXPECT_EQ(callsOf(*R.F, vi::drovane_clper), 0u);
        EXPECT_EQ(callsOf(*R.F, vi::drovane_ld_uniform), 4u);
        EXPECT_EQ(countInsts(*R.F, [](Instruction &I) { return isa<UnreachableInst>(I); }), 0u);
    }
}

TEST(PassesHWIssuesWarpVariant, OtherListedOperands)
{
    const struct {
        const char *Name;
        const char *IR;
        vi::ID Id;
    } Cases[] = {
        {"1523 operand 1",
         "define i32 @f(i64 %u, i32 %d) {\n"
         "  %r = call i32 @llvm.drovane.1523.i32(i64 %u, i32 %d)\n  ret i32 %r\n}\n",
         vi::drovane_ld_var_center},
        {"1540 operand 2",
         "define i32 @f(i32 %u, i32 %d) {\n"
         "  %r = call i32 @llvm.drovane.1540.i32(i32 %u, i32 %u, i32 %d)\n  ret i32 %r\n}\n",
         vi::drovane_lea_attr_tex_s32},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Rewritten R;
        rewrite(R, Case.IR, "+family_drovane,+isa_implements_instruction_clper,+arch_warpwidth4");
        EXPECT_TRUE(R.Run.Changed);
        EXPECT_EQ(callsOf(*R.F, Case.Id), 4u);
        EXPECT_EQ(clpersOf(*R.F, R.F->getArg(1)), 4u);
    }
}

TEST(PassesHWIssuesWarpVariant, NothingListedIsNoChange)
{
    const char *Bodies[] = {
        // Not listed, or listed with only uniform or unlisted operands divergent.
        "define i32 @f(i32 %d) {\n  %r = call i32 @other(i32 %d, i32 %d, i32 %d)\n  ret i32 %r\n}\n",
        "define i32 @f(i32 %u, i32 %d) {\n"
        "  %r = call i32 @llvm.drovane.1518.i32(i32 %u, i32 %d, i32 %u)\n  ret i32 %r\n}\n",
        "define i32 @f(i32 %u, i32 %d) {\n"
        "  %r = call i32 @llvm.drovane.1540.i32(i32 %d, i32 %d, i32 %u)\n  ret i32 %r\n}\n",
        "define i32 @f(i32 %d) {\n  %r = add i32 %d, 1\n  ret i32 %r\n}\n",
        // A cross-lane read without its third argument is not rebuilt.
        "declare i32 @llvm.drovane.1399.short(i32, i32)\n"
        "define i32 @f(i32 %u, i32 %d) {\n"
        "  %r = call i32 @llvm.drovane.1399.short(i32 %u, i32 %d)\n  ret i32 %r\n}\n",
    };
    for (const char *Body : Bodies) {
        SCOPED_TRACE(Body);
        Rewritten R;
        rewrite(R, Body, "+family_drovane,+isa_implements_instruction_clper,+arch_warpwidth4");
        EXPECT_FALSE(R.Run.Changed);
        EXPECT_EQ(printedModule(*R.M), R.Before);
    }
}

} // namespace
