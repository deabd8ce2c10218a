// The splitting of wide vector phis after scalar replacement of aggregates.

#include "tests/compiler/llvm-changes/llx_pipeline.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Support/CommandLine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace llvm;

namespace {

const char *Drovane = "drovane---vbs2";

// A join of %xv (an instruction of block a) and %y (an argument), used by a
// select; the alloca gives SROA something to change when Slot is set.
std::string joinIR(const char *Triple, const std::string &Ty, bool Slot = true)
{
    std::string S = std::string("target triple = \"") + Triple + "\"\n" + "define " + Ty + " @f(i1 %c, " + Ty +
                    " %x, " + Ty + " %y) {\nentry:\n";
    if (Slot)
        S += "  %slot = alloca i32\n  store i32 0, i32* %slot\n  %dead = load i32, i32* %slot\n";
    S += "  br i1 %c, label %a, label %b\na:\n  %xv = freeze " + Ty +
         " %x\n  br label %join\nb:\n  br label "
         "%join\njoin:\n  %p = phi " +
         Ty + " [ %xv, %a ], [ %y, %b ]\n  %u = select i1 %c, " + Ty + " %p, " + Ty + " %p\n  ret " + Ty + " %u\n}\n";
    return S;
}

std::string typeText(Type *Ty)
{
    std::string S;
    raw_string_ostream OS(S);
    Ty->print(OS);
    return OS.str();
}

// The types of the phis of block Name, in order.
std::vector<std::string> phiTypes(Function &F, StringRef Name)
{
    std::vector<std::string> Types;
    for (BasicBlock &BB : F)
        if (BB.getName() == Name)
            for (PHINode &P : BB.phis())
                Types.push_back(typeText(P.getType()));
    return Types;
}

unsigned countNamed(Function &F, StringRef Prefix, unsigned Opcode)
{
    unsigned N = 0;
    for (Instruction &I : instructions(F))
        N += I.getOpcode() == Opcode && I.getName().startswith(Prefix);
    return N;
}

void run(Module &M)
{
    llx_test::run(M, "function(drovane-sroa)");
}

TEST(LlxSroaPhiSplit, ChunksPerType)
{
    using V = std::vector<std::string>;
    struct Case {
        const char *Triple;
        std::string Ty;
        bool Slot;
        V Want;
    } Cases[] = {
        {Drovane, "<4 x float>", true, {"float", "float", "float", "float"}},
        {Drovane, "<3 x float>", true, {"float", "float", "float"}},
        {Drovane, "<2 x double>", true, {"double", "double"}},
        {Drovane, "<4 x i16>", true, {"<2 x i16>", "<2 x i16>"}},
        {Drovane, "<3 x half>", true, {"<2 x half>", "half"}},
        {"sylmark32---vbs2", "<7 x i8>", true, {"<4 x i8>", "<3 x i8>"}},
        {Drovane, "<40 x i1>", true, {"<32 x i1>", "<8 x i1>"}},
        {Drovane, "<3 x i64>", true, {"i64", "i64", "i64"}},
        // Not wider than 32 bits, pointers, widths that do not divide 32.
        {Drovane, "<2 x half>", true, {"<2 x half>"}},
        {Drovane, "<4 x i8>", true, {"<4 x i8>"}},
        {Drovane, "<3 x i8>", true, {"<3 x i8>"}},
        {Drovane, "<2 x float*>", true, {"<2 x float*>"}},
        {Drovane, "<3 x i12>", true, {"<3 x i12>"}},
        {Drovane, "<2 x i24>", true, {"<2 x i24>"}},
        // Nothing for SROA to change, or another architecture.
        {Drovane, "<4 x float>", false, {"<4 x float>"}},
        {"x86_64-unknown-linux-gnu", "<4 x float>", true, {"<4 x float>"}},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(std::string(K.Triple) + " " + K.Ty + (K.Slot ? "" : " no change"));
        LLVMContext C;
        std::unique_ptr<Module> M = llx_test::parse(C, joinIR(K.Triple, K.Ty, K.Slot));
        ASSERT_TRUE(M);
        run(*M);
        Function &F = *M->getFunction("f");
        EXPECT_EQ(phiTypes(F, "join"), K.Want);
        bool Split = K.Want.size() > 1 || K.Want[0] != K.Ty;
        if (!Split)
            continue;
        for (BasicBlock &BB : F)
            for (PHINode &P : BB.phis()) {
                EXPECT_TRUE(P.getName().startswith("p.scalar")) << P.getName().str();
                EXPECT_EQ(P.getNumIncomingValues(), 2u);
            }
        // One rebuilt vector takes both operands of the select.
        auto *Sel = cast<SelectInst>(
            &*std::find_if(inst_begin(F), inst_end(F), [](Instruction &I) { return isa<SelectInst>(I); }));
        EXPECT_EQ(Sel->getTrueValue(), Sel->getFalseValue());
        auto *Ins = dyn_cast<InsertElementInst>(Sel->getTrueValue());
        ASSERT_TRUE(Ins);
        EXPECT_EQ(Ins->getName().substr(0, 5), "p.ins");
        unsigned N = cast<FixedVectorType>(Sel->getType())->getNumElements();
        EXPECT_EQ(countNamed(F, "p.ins", Instruction::InsertElement), N);
        // Every index is i32.
        for (Instruction &I : instructions(F)) {
            if (auto *E = dyn_cast<ExtractElementInst>(&I)) {
                EXPECT_TRUE(E->getIndexOperand()->getType()->isIntegerTy(32));
            }
            if (auto *E = dyn_cast<InsertElementInst>(&I)) {
                EXPECT_TRUE(E->getOperand(2)->getType()->isIntegerTy(32));
            }
        }
        // The argument is split at the top of the entry block, the
        // instruction before the terminator of its own block.
        EXPECT_EQ(countNamed(F, "y.ext", Instruction::ExtractElement), N);
        for (Instruction &I : instructions(F)) {
            if (I.getName().startswith("xv.ext")) {
                EXPECT_EQ(I.getParent()->getName(), "a");
            }
            if (I.getName().startswith("y.ext")) {
                EXPECT_EQ(I.getParent()->getName(), "entry");
            }
        }
    }
}

TEST(LlxSroaPhiSplit, OptionOff)
{
    cl::opt<bool> *Flag = vexa_sroa_scalarize_phi_option().option();
    ASSERT_NE(Flag, nullptr);
    EXPECT_EQ(cl::getRegisteredOptions().lookup("sroa-scalarize-phi"), Flag) << "known to LLVM's command line";
    EXPECT_TRUE(Flag->getOptionHiddenFlag() == cl::Hidden);
    EXPECT_TRUE(bool(*Flag)) << "on by default";
    const char *Args[] = {"test", "-sroa-scalarize-phi=false"};
    ASSERT_TRUE(cl::ParseCommandLineOptions(2, Args, "", &errs()));
    EXPECT_FALSE(bool(*Flag));
    LLVMContext C;
    std::unique_ptr<Module> M = llx_test::parse(C, joinIR(Drovane, "<4 x float>"));
    ASSERT_TRUE(M);
    run(*M);
    Flag->setValue(true);
    EXPECT_EQ(phiTypes(*M->getFunction("f"), "join"), std::vector<std::string>{"<4 x float>"});
}

TEST(LlxSroaPhiSplit, ConstantIncomingValues)
{
    LLVMContext C;
    std::unique_ptr<Module> M = llx_test::parse(C, R"(
target triple = "drovane---vbs2"
define <3 x half> @f(i1 %c, <3 x half> %x) {
entry:
  %slot = alloca i32
  store i32 0, i32* %slot
  br i1 %c, label %a, label %b
a:
  br label %join
b:
  br label %join
join:
  %p = phi <3 x half> [ <half 1.0, half 2.0, half 3.0>, %a ], [ %x, %b ]
  ret <3 x half> %p
}
)");
    ASSERT_TRUE(M);
    run(*M);
    Function &F = *M->getFunction("f");
    std::vector<PHINode *> Phis;
    for (PHINode &P : F.back().phis())
        Phis.push_back(&P);
    ASSERT_EQ(Phis.size(), 2u);
    BasicBlock *A = Phis[0]->getIncomingBlock(0);
    EXPECT_EQ(A->getName(), "a");
    EXPECT_EQ(A->size(), 1u) << "no instruction for a constant";
    EXPECT_EQ(llx_test::operandText(Phis[0]->getIncomingValueForBlock(A)), "<2 x half> <half 0xH3C00, half 0xH4000>");
    EXPECT_EQ(llx_test::operandText(Phis[1]->getIncomingValueForBlock(A)), "half 0xH4200");
}

TEST(LlxSroaPhiSplit, SharedSplitAndLoops)
{
    LLVMContext C;
    std::unique_ptr<Module> M = llx_test::parse(C, R"(
target triple = "drovane---vbs2"
define <3 x half> @f(i1 %c, <3 x half> %x, <3 x half> %y) {
entry:
  %slot = alloca i32
  store i32 0, i32* %slot
  br i1 %c, label %a, label %b
a:
  %xv = freeze <3 x half> %x
  br label %join
b:
  br label %join
join:
  %p = phi <3 x half> [ %xv, %a ], [ %y, %b ]
  %q = phi <3 x half> [ %xv, %a ], [ %y, %b ]
  br label %loop
loop:
  %l = phi <3 x half> [ %p, %join ], [ %l, %loop ]
  br i1 %c, label %loop, label %exit
exit:
  %s = select i1 %c, <3 x half> %l, <3 x half> %q
  ret <3 x half> %s
}
)");
    ASSERT_TRUE(M);
    run(*M);
    Function &F = *M->getFunction("f");
    // One split of %xv and of %y serves both phis.
    EXPECT_EQ(countNamed(F, "xv.ext", Instruction::ExtractElement), 3u);
    EXPECT_EQ(countNamed(F, "y.ext", Instruction::ExtractElement), 3u);
    EXPECT_EQ(countNamed(F, "p.asm", Instruction::InsertElement), 4u) << "one chain for each value's first chunk";
    EXPECT_EQ(countNamed(F, "q.asm", Instruction::InsertElement), 0u);
    for (Instruction &I : instructions(F))
        if (I.getName().startswith("xv.ext")) {
            EXPECT_EQ(I.getParent()->getName(), "a");
        }
    std::vector<PHINode *> Join, Loop;
    for (BasicBlock &BB : F) {
        for (PHINode &P : BB.phis())
            (BB.getName() == "join" ? Join : Loop).push_back(&P);
    }
    ASSERT_EQ(Join.size(), 4u);
    ASSERT_EQ(Loop.size(), 2u);
    for (unsigned K = 0; K < 2; K++) {
        EXPECT_EQ(Join[K]->getIncomingValue(0), Join[K + 2]->getIncomingValue(0)) << K;
        // New phi k of the loop takes new phi k of %p, and itself.
        EXPECT_EQ(Loop[K]->getIncomingValue(0), Join[K]);
        EXPECT_EQ(Loop[K]->getIncomingValue(1), Loop[K]);
    }
}

TEST(LlxSroaPhiSplit, InvokeFedPhisStay)
{
    LLVMContext C;
    std::unique_ptr<Module> M = llx_test::parse(C, R"(
target triple = "drovane---vbs2"
declare <4 x float> @g()
declare i32 @__gxx_personality_v0(...)
define <4 x float> @f(i1 %c, <4 x float> %x, <4 x float> %y) personality i32 (...)* @__gxx_personality_v0 {
entry:
  %slot = alloca i32
  store i32 0, i32* %slot
  br i1 %c, label %inv, label %b
inv:
  %v = invoke <4 x float> @g() to label %join unwind label %pad
b:
  br label %join
join:
  %p = phi <4 x float> [ %v, %inv ], [ %y, %b ], [ %r, %join ]
  %r = phi <4 x float> [ %x, %inv ], [ %x, %b ], [ %p, %join ]
  %s = phi <4 x float> [ %x, %inv ], [ %y, %b ], [ %s, %join ]
  br i1 %c, label %join, label %exit
exit:
  %t = select i1 %c, <4 x float> %p, <4 x float> %s
  ret <4 x float> %t
pad:
  %lp = landingpad { i8*, i32 } cleanup
  ret <4 x float> %x
}
)");
    ASSERT_TRUE(M);
    run(*M);
    std::vector<std::string> Names;
    for (BasicBlock &BB : *M->getFunction("f"))
        if (BB.getName() == "join")
            for (PHINode &P : BB.phis())
                Names.push_back(P.getName().str() + ":" + typeText(P.getType()));
    EXPECT_EQ(Names, (std::vector<std::string>{"p:<4 x float>", "r:<4 x float>", "s.scalar:float", "s.scalar1:float",
                                               "s.scalar2:float", "s.scalar3:float"}));
}

} // namespace
