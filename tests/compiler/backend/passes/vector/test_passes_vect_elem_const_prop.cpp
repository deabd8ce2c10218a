// VexaVectElemConstProp: extracts of narrow elements at constant positions
// take the element's value found through inserts, shuffles, binary
// operators, comparisons and lane-wise intrinsics (at most five levels);
// wide elements, computed positions and other sources stay.

#include "compiler/backend/passes/vector/vexa_passes_vect_elem_const_prop.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/IR/Constants.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace llvm;

namespace {

// Holds one parsed module, the outcome of running the pass over it, and the function the
// assertions look into. C is declared before M so that the module is destroyed before the context
// its types and constants live in. F and whatever result() returns point into M, so they are valid
// only while this object lives.
struct Propagated {
    LLVMContext C;
    std::unique_ptr<Module> M;
    PassesRun Run;
    Function *F = nullptr;

    explicit Propagated(const std::string &IR)
    {
        M = parseIR(C, IR);
        // Text that does not parse leaves F null and Run as constructed, and so does not reach the
        // pass. Tests therefore assert that F is not null before they read anything else. F is
        // also null when the text defines no function named f.
        if (M == nullptr)
            return;
        F = M->getFunction("f");
        Run = runPasses(*M, {"VexaVectElemConstProp"});
    }
    // Reads the returned value after the pass has run, so an extract that was replaced shows up
    // here as its replacement and one that stayed shows up as itself.
    Value *result() { return F != nullptr ? returned(*F) : nullptr; }
};

// A Drovane declaration for Tys, as the intrinsic table gives it.
std::string declaration(vexa::intrinsic::ID Id, std::initializer_list<const char *> TyNames)
{
    // This context is separate from the one Propagated parses into. Types and functions cannot be
    // shared between contexts, so the declaration crosses over as text and is parsed again with
    // the test's IR.
    LLVMContext C;
    Module Scratch("scratch", C);
    SmallVector<Type *, 2> Tys;
    for (const char *Name : TyNames) {
        SMDiagnostic Err;
        Type *Ty = parseType(Name, Err, Scratch);
        EXPECT_NE(Ty, nullptr) << Name;
        Tys.push_back(Ty);
    }
    Function *F = vexa::intrinsic::getDeclaration(&Scratch, Id, Tys);
    // gtest's ASSERT macros need a function returning void, so a failed lookup is recorded with
    // EXPECT and reported to the caller as an empty string, which the caller asserts on.
    EXPECT_NE(F, nullptr) << Id;
    if (F == nullptr)
        return "";
    std::string Text;
    // The temporary stream is destroyed at the end of this statement, so everything written is in
    // Text before it is returned.
    raw_string_ostream(Text) << *F;
    return Text;
}

TEST(PassesVectElemConstProp, Registration)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaVectElemConstProp"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    std::unique_ptr<Pass> P(Info->createPass());
    // The cast proves that the registry entry's constructor builds this very class, which matching
    // names alone would not show.
    ASSERT_NE(dynamic_cast<vexa::VexaVectElemConstProp *>(P.get()), nullptr);
    EXPECT_EQ(P->getPassKind(), PT_Function);
    std::unique_ptr<Pass> Made(vexa::createVexaVectElemConstPropPass());
    // Both sides identify the pass class, so equality ties the factory function to the registry
    // entry found by name.
    EXPECT_EQ(Made->getPassID(), Info->getTypeInfo());
    EXPECT_EQ(Made->getPassName(), "");
    AnalysisUsage AU;
    Made->getAnalysisUsage(AU);
    // The pass asks for no analysis to run first, and it does not claim to keep all of them valid,
    // since it changes instructions.
    EXPECT_TRUE(AU.getRequiredSet().empty());
    EXPECT_FALSE(AU.getPreservesAll());
}

TEST(PassesVectElemConstProp, ConstantInsertedHalfIsFound)
{
    // The search starts at %b, which inserts at position 0, so it goes on to %a, which inserts 1.0
    // at position 2. The unknown %x in %b does not stop it, because it lies at another position.
    // The use to be replaced stands in a different block from the extract.
    Propagated P(R"(
define half @f(half %x, <4 x half> %v) {
entry:
  %a = insertelement <4 x half> %v, half 0xH3C00, i32 2
  %b = insertelement <4 x half> %a, half %x, i32 0
  %e = extractelement <4 x half> %b, i32 2
  br label %next
next:
  ret half %e
}
)");
    ASSERT_NE(P.F, nullptr);
    EXPECT_TRUE(P.Run.Ok);
    EXPECT_TRUE(P.Run.Changed);
    auto *One = dyn_cast<ConstantFP>(P.result());
    ASSERT_NE(One, nullptr);
    EXPECT_TRUE(One->getType()->isHalfTy());
    EXPECT_TRUE(One->isExactlyValue(1.0));
    // The extract stays without users, and the blocks are as they were.
    Instruction *Extract = findInst(*P.F, "e");
    ASSERT_NE(Extract, nullptr);
    EXPECT_TRUE(Extract->use_empty());
    EXPECT_EQ(P.F->size(), 2u);
    EXPECT_EQ(P.F->getEntryBlock().getTerminator()->getSuccessor(0)->getName(), "next");
}

TEST(PassesVectElemConstProp, UnfoundElementsStay)
{
    // Several cases put a known constant at exactly the extracted position, so that only the
    // element width or the kind of source can keep the extract in place: the i32 case inserts 1 at
    // position 1 and reads position 1. In the first case the search passes the constant at
    // position 0 and ends on %x, which is no constant.
    const char *Cases[] = {
        // A non-constant inserted at the position.
        R"(
define half @f(half %x, <4 x half> %v) {
  %a = insertelement <4 x half> %v, half %x, i32 2
  %b = insertelement <4 x half> %a, half 0xH3C00, i32 0
  %e = extractelement <4 x half> %b, i32 2
  ret half %e
}
)",
        // An i16 add whose other operand's element is an argument's.
        R"(
define i16 @f(<4 x i16> %v) {
  %s = add <4 x i16> %v, <i16 1, i16 2, i16 3, i16 4>
  %e = extractelement <4 x i16> %s, i32 1
  ret i16 %e
}
)",
        // A computed position.
        R"(
define i16 @f(i32 %i) {
  %a = insertelement <4 x i16> undef, i16 7, i32 1
  %e = extractelement <4 x i16> %a, i32 %i
  ret i16 %e
}
)",
        // 32-bit and wider elements.
        R"(
define float @f(<4 x float> %v) {
  %a = insertelement <4 x float> %v, float 1.0, i32 1
  %e = extractelement <4 x float> %a, i32 1
  ret float %e
}
)",
        R"(
define i32 @f(<4 x i32> %v) {
  %a = insertelement <4 x i32> %v, i32 1, i32 1
  %e = extractelement <4 x i32> %a, i32 1
  ret i32 %e
}
)",
        R"(
define i64 @f(<2 x i64> %v) {
  %a = insertelement <2 x i64> %v, i64 1, i32 1
  %e = extractelement <2 x i64> %a, i32 1
  ret i64 %e
}
)",
        R"(
define double @f(<2 x double> %v) {
  %a = insertelement <2 x double> %v, double 1.0, i32 1
  %e = extractelement <2 x double> %a, i32 1
  ret double %e
}
)",
        // Phis, selects, casts and loads are not followed, even over a
        // known element.
        R"(
define i16 @f(i1 %c, <4 x i16> %v) {
entry:
  %a = insertelement <4 x i16> %v, i16 7, i32 1
  br i1 %c, label %left, label %join
left:
  br label %join
join:
  %p = phi <4 x i16> [ %a, %entry ], [ %a, %left ]
  %e = extractelement <4 x i16> %p, i32 1
  ret i16 %e
}
)",
        R"(
define i16 @f(i1 %c, <4 x i16> %v) {
  %a = insertelement <4 x i16> %v, i16 7, i32 1
  %s = select i1 %c, <4 x i16> %a, <4 x i16> %a
  %e = extractelement <4 x i16> %s, i32 1
  ret i16 %e
}
)",
        R"(
define i16 @f(<4 x i32> %v) {
  %a = insertelement <4 x i32> %v, i32 7, i32 1
  %t = trunc <4 x i32> %a to <4 x i16>
  %e = extractelement <4 x i16> %t, i32 1
  ret i16 %e
}
)",
        R"(
define i16 @f(<4 x i16>* %p) {
  %l = load <4 x i16>, <4 x i16>* %p
  %e = extractelement <4 x i16> %l, i32 1
  ret i16 %e
}
)",
        // A position past the end reads poison; nothing is taken for it.
        R"(
define i16 @f() {
  %e = extractelement <4 x i16> <i16 1, i16 2, i16 3, i16 4>, i32 9
  ret i16 %e
}
)",
    };
    for (const char *IR : Cases) {
        // The cases have no names, so the whole IR text is what identifies a failing one.
        SCOPED_TRACE(IR);
        expectUnchanged(IR, "VexaVectElemConstProp");
    }
}

TEST(PassesVectElemConstProp, Shuffles)
{
    // Result is the printed constant when the element was found. Otherwise it is the full text of
    // the extract, with the two leading spaces an instruction prints with.
    struct Case {
        const char *Mask;
        const char *Result; // as the returned value prints
    };
    // The extract reads position 0, so the first mask entry alone decides the outcome. Entries 0
    // to 3 pick from %v and 4 to 7 from the constant vector, so 5 gives 5 - 4 = 1, which holds 11.
    // In the last case the 5 at position 1 must not be picked up.
    const Case Cases[] = {
        // Element 5 over two 4-element sources: element 1 of the second.
        {"<i32 5, i32 0, i32 1, i32 2>", "i16 11"},
        {"<i32 undef, i32 0, i32 1, i32 2>", "i16 undef"},
        // Element 0 of the first source is an argument's: not found.
        {"<i32 0, i32 5, i32 1, i32 2>", "  %e = extractelement <4 x i16> %s, i32 0"},
    };
    for (const Case &Test : Cases) {
        SCOPED_TRACE(Test.Mask);
        Propagated P(std::string(R"(
define i16 @f(<4 x i16> %v) {
  %s = shufflevector <4 x i16> %v, <4 x i16> <i16 10, i16 11, i16 12, i16 13>, <4 x i32> )") +
                     Test.Mask + R"(
  %e = extractelement <4 x i16> %s, i32 0
  ret i16 %e
}
)");
        ASSERT_NE(P.F, nullptr);
        // Changed is not checked here because it differs between the cases; the printed value
        // tells them apart.
        EXPECT_TRUE(P.Run.Ok);
        EXPECT_EQ(printed(P.result()), Test.Result);
    }
}

TEST(PassesVectElemConstProp, BinaryOperatorFoldsConstantElements)
{
    // Element 1 of %a is 40, so element 1 of %s is 40 + 2 = 42, and 42 < 50 makes the compare's
    // element true. The other elements come from %v and stay unknown, which does not matter as the
    // search follows position 1 only.
    Propagated P(R"(
define i16 @f(<4 x i16> %v) {
  %a = insertelement <4 x i16> %v, i16 40, i32 1
  %s = add nuw <4 x i16> %a, <i16 1, i16 2, i16 3, i16 4>
  %c = icmp ult <4 x i16> %s, <i16 50, i16 50, i16 50, i16 50>
  %e = extractelement <4 x i16> %s, i32 1
  %k = extractelement <4 x i1> %c, i32 1
  %r = select i1 %k, i16 %e, i16 0
  ret i16 %r
}
)");
    ASSERT_NE(P.F, nullptr);
    EXPECT_TRUE(P.Run.Changed);
    // The pass replaces the select's operands but leaves the select itself, even with a constant
    // condition.
    auto *Select = dyn_cast<SelectInst>(P.result());
    ASSERT_NE(Select, nullptr);
    EXPECT_EQ(printed(Select->getTrueValue()), "i16 42");
    EXPECT_EQ(printed(Select->getCondition()), "i1 true");
    // Folded: no scalar instruction was made.
    EXPECT_EQ(P.F->getEntryBlock().size(), 7u);
}

TEST(PassesVectElemConstProp, RebuiltScalarsStandBeforeTheVectorInstruction)
{
    // ctlz's scalar form is a call, not a constant, so the add over it is
    // rebuilt as a scalar add too, without the vector's flags.
    Propagated P(R"(
declare <4 x i16> @llvm.ctlz.v4i16(<4 x i16>, i1)
define i16 @f() {
  %z = call <4 x i16> @llvm.ctlz.v4i16(<4 x i16> <i16 1, i16 2, i16 3, i16 4>, i1 false)
  %s = add nuw <4 x i16> %z, <i16 1, i16 2, i16 3, i16 4>
  %e = extractelement <4 x i16> %s, i32 1
  ret i16 %e
}
)");
    ASSERT_NE(P.F, nullptr);
    EXPECT_TRUE(P.Run.Ok);
    auto *Add = dyn_cast<BinaryOperator>(P.result());
    ASSERT_NE(Add, nullptr);
    EXPECT_EQ(Add->getOpcode(), Instruction::Add);
    EXPECT_FALSE(Add->hasNoUnsignedWrap());
    // Each scalar stands directly before the vector instruction it is taken from. The ctlz call
    // stands before %z and the add before %s, so the call is defined before the add that uses it.
    EXPECT_EQ(Add->getNextNode(), findInst(*P.F, "s"));
    EXPECT_EQ(printed(Add->getOperand(1)), "i16 2");
    auto *Call = dyn_cast<CallInst>(Add->getOperand(0));
    ASSERT_NE(Call, nullptr);
    EXPECT_EQ(Call->getCalledFunction()->getName(), "llvm.ctlz.i16");
    EXPECT_EQ(Call->getNextNode(), findInst(*P.F, "z"));
    EXPECT_EQ(printed(Call->getArgOperand(0)), "i16 2");
    // The flag is a scalar argument of the vector call, so it is carried over as it is, while the
    // vector argument gives way to its element 1.
    EXPECT_EQ(printed(Call->getArgOperand(1)), "i1 false");
}

TEST(PassesVectElemConstProp, InsertChainIsFollowedFiveLevels)
{
    // The constant sits at position 0 of the Levels-th vector counted from
    // the extract's own operand; the ones after it insert at position 1.
    for (unsigned Levels : {1u, 5u, 6u}) {
        SCOPED_TRACE(Levels);
        std::string IR = "define i16 @f(<4 x i16> %v, i16 %x) {\n  %i1 = insertelement <4 x i16> %v, i16 9, i32 0\n";
        // With Levels at 1 the loop adds nothing and the extract reads %i1 directly. With 5 the
        // search visits %i5, %i4, %i3 and %i2, which insert at position 1, and finds the 9 in %i1.
        for (unsigned I = 2; I <= Levels; ++I)
            IR += "  %i" + std::to_string(I) + " = insertelement <4 x i16> %i" + std::to_string(I - 1) +
                  ", i16 %x, i32 1\n";
        IR += "  %e = extractelement <4 x i16> %i" + std::to_string(Levels) + ", i32 0\n  ret i16 %e\n}\n";
        Propagated P(IR);
        ASSERT_NE(P.F, nullptr);
        // A search that runs out of levels must leave the function untouched and report no change.
        // Six is the one failing length, so the expected text can name %i6 outright.
        EXPECT_EQ(P.Run.Changed, Levels <= 5);
        EXPECT_EQ(printed(P.result()), Levels <= 5 ? "i16 9" : "  %e = extractelement <4 x i16> %i6, i32 0");
    }
}

TEST(PassesVectElemConstProp, SubstitutedScalarIsReusedInItsBlockOnly)
{
    // %n's element 1 is rebuilt as a scalar ctlz call; used as powi's
    // exponent it answers for itself in its block (one ctlz call), and in a
    // later block it is rebuilt once more. LLVM 14 overloads powi on the
    // exponent type too.
    Propagated P(R"(
declare <4 x i16> @llvm.ctlz.v4i16(<4 x i16>, i1)
declare <4 x half> @llvm.powi.v4f16.i16(<4 x half>, i16)
define half @f() {
entry:
  %z = call <4 x i16> @llvm.ctlz.v4i16(<4 x i16> <i16 1, i16 2, i16 3, i16 4>, i1 false)
  %n = extractelement <4 x i16> %z, i32 1
  %p = call <4 x half> @llvm.powi.v4f16.i16(<4 x half> <half 0xH3C00, half 0xH4000, half 0xH4200, half 0xH4400>, i16 %n)
  %e = extractelement <4 x half> %p, i32 3
  br label %next
next:
  %q = call <4 x half> @llvm.powi.v4f16.i16(<4 x half> <half 0xH3C00, half 0xH4000, half 0xH4200, half 0xH4400>, i16 %n)
  %g = extractelement <4 x half> %q, i32 0
  %r = fadd half %e, %g
  ret half %r
}
)");
    ASSERT_NE(P.F, nullptr);
    EXPECT_TRUE(P.Run.Ok);
    // The operands of the fadd were %e and %g, so operand 0 leads to the scalar made in the entry
    // block and operand 1 to the one made for the later block.
    auto *Sum = dyn_cast<BinaryOperator>(P.result());
    ASSERT_NE(Sum, nullptr);
    auto *First = dyn_cast<CallInst>(Sum->getOperand(0));
    auto *Second = dyn_cast<CallInst>(Sum->getOperand(1));
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(First->getCalledFunction()->getName(), "llvm.powi.f16.i16");
    // This is element 3 of the base vector, the position %e reads. The exponent is a scalar
    // argument and has no element to pick.
    EXPECT_EQ(printed(First->getArgOperand(0)), "half 0xH4400");
    auto *Exponent = dyn_cast<CallInst>(First->getArgOperand(1));
    ASSERT_NE(Exponent, nullptr);
    EXPECT_EQ(Exponent->getCalledFunction()->getName(), "llvm.ctlz.i16");
    // In the later block: the exponent rebuilt again, before %q's ctlz
    // source, which is in the entry block.
    EXPECT_EQ(Second->getCalledFunction()->getName(), "llvm.powi.f16.i16");
    auto *Again = dyn_cast<CallInst>(Second->getArgOperand(1));
    ASSERT_NE(Again, nullptr);
    // Both calls count the leading zeros of the same constant, yet they must be two instructions,
    // because the scalar is not reused across blocks.
    EXPECT_NE(Again, Exponent);
    EXPECT_EQ(Again->getCalledFunction()->getName(), "llvm.ctlz.i16");
    // The count covers the whole function. One call serves both %n and the first powi, and one
    // serves the second powi; a third would mean the entry block's scalar was not reused. The
    // lambda uses the called function without a null check, which holds because this IR has direct
    // calls only.
    unsigned Ctlz = countInsts(*P.F, [](Instruction &I) {
        auto *Call = dyn_cast<CallInst>(&I);
        return Call != nullptr && Call->getCalledFunction()->getName() == "llvm.ctlz.i16";
    });
    EXPECT_EQ(Ctlz, 2u);
}

TEST(PassesVectElemConstProp, DrovaneIntrinsicsTakeTheirOverloadShapes)
{
    // VectorTys are the overload types the declaration is asked for, while ResultTy is the scalar
    // element type and ArgTy the full vector type. ScalarName is the callee expected once each
    // overload type has been replaced by its element type.
    struct Case {
        vexa::intrinsic::ID Id;
        std::initializer_list<const char *> VectorTys;
        const char *ResultTy;
        const char *ArgTy;
        const char *ScalarName;
    };
    // In the first and last rows one overload type covers both result and argument, so the name
    // has one suffix. In the middle row they differ, and both types must be turned into scalars,
    // in order: result first, then argument.
    const Case Cases[] = {
        {1379, {"<4 x i16>"}, "i16", "<4 x i16>", "llvm.drovane.1379.i16"},
        {1436, {"<4 x i16>", "<4 x half>"}, "i16", "<4 x half>", "llvm.drovane.1436.i16.f16"},
        {1459, {"<4 x half>"}, "half", "<4 x half>", "llvm.drovane.1459.f16"},
    };
    for (const Case &Test : Cases) {
        SCOPED_TRACE(Test.Id);
        std::string Decl = declaration(Test.Id, Test.VectorTys);
        ASSERT_FALSE(Decl.empty());
        // The vector form's name is cut out of the printed declaration, between the at sign and
        // the opening parenthesis, so the call always names the function that was declared.
        std::string Name = Decl.substr(Decl.find('@') + 1);
        Name = Name.substr(0, Name.find('('));
        std::string Arg = std::string(Test.ArgTy) + " " +
                          (std::string(Test.ArgTy).find("half") != std::string::npos
                               ? "<half 0xH3C00, half 0xH4000, half 0xH4200, half 0xH4400>"
                               : "<i16 1, i16 2, i16 3, i16 4>");
        std::string VectorResult = std::string("<4 x ") + Test.ResultTy + ">";
        Propagated P(Decl + "define " + Test.ResultTy + " @f() {\n  %c = call " + VectorResult + " @" + Name + "(" +
                     Arg + ")\n  %e = extractelement " + VectorResult + " %c, i32 2\n  ret " + Test.ResultTy +
                     " %e\n}\n");
        ASSERT_NE(P.F, nullptr);
        EXPECT_TRUE(P.Run.Ok);
        auto *Call = dyn_cast<CallInst>(P.result());
        ASSERT_NE(Call, nullptr);
        EXPECT_EQ(Call->getCalledFunction()->getName(), Test.ScalarName);
        ASSERT_EQ(Call->arg_size(), 1u);
        // The extract reads position 2, which holds 3 in the integer vector and 0xH4200 in the
        // half vector. The result type alone cannot choose between them, because 1436 returns i16
        // but takes halves, hence the extra test on the id.
        EXPECT_EQ(printed(Call->getArgOperand(0)),
                  std::string(Test.ResultTy) == "i16" && Test.Id == 1379 ? "i16 3" : "half 0xH4200");
        EXPECT_EQ(Call->getNextNode(), findInst(*P.F, "c"));
    }
}

TEST(PassesVectElemConstProp, OtherCallsStay)
{
    // The argument vectors are constant, so the callee is what keeps both extracts. Nothing is
    // known of how @g's result elements relate to its argument's, and bitreverse, though it works
    // lane by lane, is not among the intrinsics the pass follows.
    expectUnchanged(R"(
declare <4 x i16> @g(<4 x i16>)
declare <4 x i16> @llvm.bitreverse.v4i16(<4 x i16>)
define i16 @f() {
  %a = call <4 x i16> @g(<4 x i16> <i16 1, i16 2, i16 3, i16 4>)
  %b = call <4 x i16> @llvm.bitreverse.v4i16(<4 x i16> <i16 1, i16 2, i16 3, i16 4>)
  %e = extractelement <4 x i16> %a, i32 1
  %k = extractelement <4 x i16> %b, i32 1
  %r = add i16 %e, %k
  ret i16 %r
}
)",
                    "VexaVectElemConstProp");
}

} // namespace
