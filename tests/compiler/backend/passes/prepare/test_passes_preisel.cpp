// The pre-selection rewrites: variant tests by the function's record,
// constant vectors, high words of 64-bit shifts, masked shift amounts,
// single-lane arithmetic, branch-condition PHIs, trailing zeros, address
// space 2 offsets and inserts and extracts at computed lanes; the pass
// verifies after each.

#include "compiler/backend/passes/prepare/vexa_passes_preisel.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "tests/compiler/backend/passes/passes_fixture.h"
#include "tests/compiler/backend/passes/passes_ir.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/PatternMatch.h>

#include <gtest/gtest.h>

using namespace llvm;
using namespace vexa;
using namespace llvm::PatternMatch;
namespace vi = vexa::intrinsic;

namespace {

// A function returning a variant test of 10 and 20 with Mask.
Function *variantTest(Module &M, vi::ID Id, uint32_t Mask, const char *Name)
{
    LLVMContext &C = M.getContext();
    Type *I32 = Type::getInt32Ty(C);
    Function *F = Function::Create(FunctionType::get(I32, false), GlobalValue::ExternalLinkage, Name, &M);
    IRBuilder<> B(BasicBlock::Create(C, "entry", F));
    // The test is the returned value, 10 when it holds and 20 when it does not. Once it is folded,
    // the function is a lone ret of one of these constants.
    B.CreateRet(B.CreateCall(vi::getDeclaration(&M, Id, {I32}), {B.getInt32(10), B.getInt32(20), B.getInt32(Mask)}));
    return F;
}

// Calls runOnFunction directly, with no pass manager around it, and checks the IR before handing
// back the pass's own answer, so the callers can compare that answer with what they expect.
bool runPass(Function &F)
{
    DrovanePreISel Pass;
    bool Changed = Pass.runOnFunction(F);
    EXPECT_VERIFIES(F);
    return Changed;
}

// ASSERT macros need a void function, so a missing constant is reported with EXPECT and 0 is
// returned. As 0 is neither 10 nor 20, the caller's comparison fails too and nothing dereferences
// a null pointer.
uint64_t returnedConstant(Function &F)
{
    auto *C = dyn_cast_or_null<ConstantInt>(returned(F));
    EXPECT_NE(C, nullptr) << "the test was not replaced";
    return C != nullptr ? C->getZExtValue() : 0;
}

TEST(PassesPreISel, VariantTestsPickByTheFunctionsVariantBits)
{
    // WithRecord is the result for variant bits 0b0110, WithoutRecord the result for bits 0. An
    // "any" test holds when mask and variant share a bit: 0b0100 does, 0b1000 does not. An "all"
    // test holds when the variant has every mask bit: 0b0110 passes, 0b0111 fails on bit 0. An
    // empty mask therefore fails "any" and passes "all", with or without a record.
    const struct {
        vi::ID Id;
        uint32_t Mask;
        uint64_t WithRecord;
        uint64_t WithoutRecord;
    } Cases[] = {
        {vi::drovane_private_variant_select_anyV3, 0b0100, 10, 20},
        {vi::drovane_private_variant_select_anyV3, 0b1000, 20, 20},
        {vi::drovane_variant_select_any, 0b0010, 10, 20},
        {vi::drovane_variant_select_any, 0, 20, 20},
        {vi::drovane_private_variant_select_allV3, 0b0110, 10, 20},
        {vi::drovane_private_variant_select_allV3, 0b0111, 20, 20},
        {vi::drovane_variant_select_all, 0, 10, 10},
        {vi::drovane_variant_select_all, 0b0100, 10, 20},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Id << " mask " << Case.Mask);
        // A new module for each case, since LLVM renames a second function called "with" or
        // "without" in the same module.
        PassesFixture Fx;
        Function *With = variantTest(Fx.M, Case.Id, Case.Mask, "with");
        Function *Without = variantTest(Fx.M, Case.Id, Case.Mask, "without");
        // Only With gets the record. Without has no metadata at all, and the check below shows
        // that this reads as variant 0 and not as an error.
        auto *R = Fx.make<VexaFunctionMetadata>();
        R->fsha.variant = 0b0110;
        setFunctionMD(*With, VexaFunctionMD::create(Fx.C, R));
        EXPECT_EQ(drovane_function_variant(*With), 0b0110u);
        EXPECT_EQ(drovane_function_variant(*Without), 0u);
        EXPECT_TRUE(runPass(*With));
        EXPECT_TRUE(runPass(*Without));
        EXPECT_EQ(returnedConstant(*With), Case.WithRecord);
        EXPECT_EQ(returnedConstant(*Without), Case.WithoutRecord);
        // The one instruction left is the ret, so the call was erased and not just left without
        // uses.
        EXPECT_EQ(With->getInstructionCount(), 1u) << "the dead test is deleted";
    }
}

// One input function and what the pass must make of it. Body has to define a function named f,
// because runRewrites looks it up by that name.
struct Rewrite {
    const char *Name;
    const char *Body;
    // The value runOnFunction must return. Cases with false guard the limits of a rewrite: the
    // pass must leave the function alone and also say so.
    bool Changed;
    // What the function returns afterwards, matched by the test.
    std::function<bool(Function &)> Check;
};

// Parses, rewrites and checks each case in its own LLVMContext and module, so that no names, types
// or declarations carry over from one case to the next. Declarations is put in front of each body.
void runRewrites(const char *Declarations, const std::vector<Rewrite> &Cases)
{
    for (const Rewrite &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        LLVMContext C;
        std::unique_ptr<Module> M = parseIR(C, std::string(Declarations) + Case.Body);
        // A body that does not parse ends this helper and skips the cases after it. Only the
        // helper returns, not the test that called it.
        ASSERT_TRUE(M);
        Function &F = *M->getFunction("f");
        // The pass has to run before Check, which looks at the function as rewritten.
        EXPECT_EQ(runPass(F), Case.Changed);
        EXPECT_TRUE(Case.Check(F)) << printed(&F);
    }
}

// Two rules with their limits. A 64-bit right shift by at least 32 needs only the high word, while
// a shift by 31 still takes a bit from the low word and stays. A mask on the amount goes only when
// it keeps all the bits the shift uses: 31 for 32-bit and 63 for 64-bit values. A mask of 15 turns
// 16 into 0, so it must stay.
TEST(PassesPreISel, ShiftsReadHighWordsAndLoseMasksTheGpuApplies)
{
    runRewrites(
        "",
        {
            {"lshr 32", "define i32 @f(i64 %v) {\n %s = lshr i64 %v, 32\n %t = trunc i64 %s to i32\n ret i32 %t\n}",
             true,
             [](Function &F) {
                 // The i64 is viewed as two 32-bit lanes, with the high word in lane 1. A shift by
                 // exactly 32 is that lane with no further shift, leaving bitcast, extractelement
                 // and ret: the old lshr and trunc are gone.
                 return match(returned(F), m_ExtractElt(m_BitCast(m_Specific(F.getArg(0))), m_SpecificInt(1))) &&
                        F.getInstructionCount() == 3;
             }},
            {"lshr 40", "define i32 @f(i64 %v) {\n %s = lshr i64 %v, 40\n %t = trunc i64 %s to i32\n ret i32 %t\n}",
             true,
             [](Function &F) {
                 // The high word already accounts for 32 of the 40 bits, so a 32-bit shift by 40 -
                 // 32 = 8 remains.
                 return match(returned(F), m_LShr(m_ExtractElt(m_BitCast(m_Specific(F.getArg(0))), m_SpecificInt(1)),
                                                  m_SpecificInt(8)));
             }},
            {"lshr 31", "define i32 @f(i64 %v) {\n %s = lshr i64 %v, 31\n %t = trunc i64 %s to i32\n ret i32 %t\n}",
             false, [](Function &F) { return match(returned(F), m_Trunc(m_LShr(m_Value(), m_SpecificInt(31)))); }},
            {"shl and 31",
             "define i32 @f(i32 %x, i32 %y) {\n %m = and i32 %y, 31\n %r = shl i32 %x, %m\n ret i32 %r\n}", true,
             [](Function &F) {
                 // The shift reads %y directly. The count of 2, shl and ret, shows that the unused
                 // and was deleted.
                 return match(returned(F), m_Shl(m_Specific(F.getArg(0)), m_Specific(F.getArg(1)))) &&
                        F.getInstructionCount() == 2;
             }},
            {"ashr and 15",
             "define i32 @f(i32 %x, i32 %y) {\n %m = and i32 %y, 15\n %r = ashr i32 %x, %m\n ret i32 %r\n}", false,
             [](Function &F) { return match(returned(F), m_AShr(m_Value(), m_And(m_Value(), m_SpecificInt(15)))); }},
            {"lshr zext and 31",
             "define i32 @f(i32 %x, i16 %y) {\n %m = and i16 %y, 31\n %z = zext i16 %m to i32\n"
             " %r = lshr i32 %x, %z\n ret i32 %r\n}",
             true,
             [](Function &F) {
                 // The mask sits below the zext here. The zext has to stay, as the amount must be
                 // i32, but it now extends the unmasked i16 argument.
                 return match(returned(F), m_LShr(m_Specific(F.getArg(0)), m_ZExt(m_Specific(F.getArg(1)))));
             }},
            {"shl splat 63",
             "define <2 x i64> @f(<2 x i64> %x, <2 x i64> %y) {\n %m = and <2 x i64> %y, <i64 63, i64 63>\n"
             " %r = shl <2 x i64> %x, %m\n ret <2 x i64> %r\n}",
             true,
             [](Function &F) { return match(returned(F), m_Shl(m_Specific(F.getArg(0)), m_Specific(F.getArg(1)))); }},
        });
}

// Four separate rewrites, with counterexamples for two of them: vector arithmetic read in a single
// lane, cttz, and constant offsets in address space 2. When two different lanes are read the
// vector fadd stays, and a getelementptr in address space 1 is not touched.
TEST(PassesPreISel, ArithmeticAndCountsBecomeSimplerForms)
{
    runRewrites(
        "declare i32 @llvm.cttz.i32(i32, i1)\n",
        {
            {"one lane read", R"(define float @f(<4 x float> %a, <4 x float> %b) {
 %s = fadd fast <4 x float> %a, %b
 %e = extractelement <4 x float> %s, i32 1
 %e2 = extractelement <4 x float> %s, i32 1
 %r = fmul float %e, %e2
 ret float %r
})",
             true,
             [](Function &F) {
                 // Bound by the first match below and read by the second. m_Deferred compares with
                 // the value bound during that same match, whereas m_Specific(Lane) would read the
                 // variable before it is set.
                 Value *Lane;
                 auto Scalar = m_FAdd(m_ExtractElt(m_Specific(F.getArg(0)), m_SpecificInt(1)),
                                      m_ExtractElt(m_Specific(F.getArg(1)), m_SpecificInt(1)));
                 // Both fmul operands must be the same value, so the two extracts of lane 1 have
                 // become one scalar fadd and not two. The order matters: Lane has no value until
                 // the first match succeeds, and || stops before the second if it fails.
                 if (!match(returned(F), m_FMul(m_Value(Lane), m_Deferred(Lane))) || !match(Lane, Scalar))
                     return false;
                 // The scalar fadd must keep the fast flags of the vector one. No instruction may
                 // have a vector type any more; the vector arguments are not instructions and do
                 // not count.
                 return cast<Instruction>(Lane)->getFastMathFlags().isFast() &&
                        countInsts(F, [](Instruction &I) { return I.getType()->isVectorTy(); }) == 0;
             }},
            {"two lanes read", R"(define float @f(<4 x float> %a, <4 x float> %b) {
 %s = fadd <4 x float> %a, %b
 %e = extractelement <4 x float> %s, i32 1
 %e2 = extractelement <4 x float> %s, i32 2
 %r = fmul float %e, %e2
 ret float %r
})",
             false, [](Function &F) { return findInst(F, "s") != nullptr; }},
            {"cttz", R"(define i32 @f(i32 %x) {
 %r = call i32 @llvm.cttz.i32(i32 %x, i1 true)
 ret i32 %r
})",
             true,
             [](Function &F) {
                 // Trailing zeros are the leading zeros of the reversed value: for x = 8 bit 3 is
                 // set, reversing moves it to bit 28, and three zeros stand above it. The second
                 // operand must stay true, as it was on the cttz.
                 auto *Ctlz = dyn_cast<IntrinsicInst>(returned(F));
                 if (Ctlz == nullptr || Ctlz->getIntrinsicID() != Intrinsic::ctlz ||
                     !match(Ctlz->getArgOperand(1), m_One()))
                     return false;
                 auto *Rev = dyn_cast<IntrinsicInst>(Ctlz->getArgOperand(0));
                 // The reversal must read the argument itself, and the count of 3 is bitreverse,
                 // ctlz and ret, so the cttz call is gone.
                 return Rev != nullptr && Rev->getIntrinsicID() == Intrinsic::bitreverse &&
                        Rev->getArgOperand(0) == F.getArg(0) && F.getInstructionCount() == 3;
             }},
            {"address space 2", R"(define i32 @f(i32 addrspace(2)* %p) {
 %g = getelementptr i32, i32 addrspace(2)* %p, i64 3
 %r = load i32, i32 addrspace(2)* %g
 ret i32 %r
})",
             true,
             [](Function &F) {
                 auto *Load = cast<LoadInst>(returned(F));
                 // Pair is the address as two 32-bit words, Low the new word for lane 0. The first
                 // match below binds both, and the later ones follow them back to the argument.
                 Value *Pair, *Low;
                 // Index 3 of an i32 pointer is 3 * 4 = 12 bytes. The 12 is added to the low word
                 // only and the high word is carried over unchanged, so the new address takes no
                 // carry from the addition. The pointer is then built again from the pair, with no
                 // getelementptr left.
                 return match(Load->getPointerOperand(),
                              m_IntToPtr(m_BitCast(m_InsertElt(m_Value(Pair), m_Value(Low), m_SpecificInt(0))))) &&
                        match(Low, m_Add(m_ExtractElt(m_Specific(Pair), m_SpecificInt(0)), m_SpecificInt(12))) &&
                        match(Pair, m_BitCast(m_PtrToInt(m_Specific(F.getArg(0))))) &&
                        countInsts(F, [](Instruction &I) { return isa<GetElementPtrInst>(I); }) == 0;
             }},
            {"address space 1", R"(define i32 @f(i32 addrspace(1)* %p) {
 %g = getelementptr i32, i32 addrspace(1)* %p, i64 3
 %r = load i32, i32 addrspace(1)* %g
 ret i32 %r
})",
             false, [](Function &F) { return findInst(F, "g") != nullptr; }},
        });
}

// The edge from entry to j is taken when %q is true, so a phi that gives true there and %q on the
// other edge always equals %q. With false on that edge, or with an unrelated %c on the other, this
// no longer holds and the phi must stay.
TEST(PassesPreISel, ABranchConditionPhiBecomesTheCondition)
{
    runRewrites("", {
                        {"true on the true edge", R"(define i1 @f(i32 %a, i32 %b, i1 %c) {
entry:
 %q = icmp slt i32 %a, %b
 br i1 %q, label %j, label %o
o:
 br label %j
j:
 %p = phi i1 [ true, %entry ], [ %q, %o ]
 ret i1 %p
})",
                         true,
                         [](Function &F) {
                             // The phi is replaced by a second compare in the last block, j, and
                             // not by a use of %q itself. It has to have the predicate and first
                             // operand of %q, and no phi may remain.
                             auto *Cmp = dyn_cast<ICmpInst>(returned(F));
                             return Cmp != nullptr && Cmp != findInst(F, "q") && Cmp->getParent() == &F.back() &&
                                    Cmp->getPredicate() == ICmpInst::ICMP_SLT && Cmp->getOperand(0) == F.getArg(0) &&
                                    countInsts(F, [](Instruction &I) { return isa<PHINode>(I); }) == 0;
                         }},
                        {"false on the true edge", R"(define i1 @f(i32 %a, i32 %b, i1 %c) {
entry:
 %q = icmp slt i32 %a, %b
 br i1 %q, label %j, label %o
o:
 br label %j
j:
 %p = phi i1 [ false, %entry ], [ %q, %o ]
 ret i1 %p
})",
                         false, [](Function &F) { return isa<PHINode>(returned(F)); }},
                        {"two conditions", R"(define i1 @f(i32 %a, i32 %b, i1 %c) {
entry:
 %q = icmp slt i32 %a, %b
 br i1 %q, label %j, label %o
o:
 br label %j
j:
 %p = phi i1 [ true, %entry ], [ %c, %o ]
 ret i1 %p
})",
                         false, [](Function &F) { return isa<PHINode>(returned(F)); }},
                    });
}

// icmp eq (index, Lane).
bool isLaneTest(Value *V, uint64_t Lane)
{
    // The lane number is expected as the right operand of the compare. The left operand is not
    // looked at, so callers learn which lane is tested but not which index value.
    auto *Cmp = dyn_cast<ICmpInst>(V);
    return Cmp != nullptr && Cmp->getPredicate() == ICmpInst::ICMP_EQ && match(Cmp->getOperand(1), m_SpecificInt(Lane));
}

// Put in front of every case of the next test, though only the one with the uniform load calls it.
const char LanesDeclarations[] = "declare <4 x i32> @llvm.drovane.1518.v4i32(i32, i32, i32)\n";

// When the possible lanes of a computed index can be narrowed down, the access is written out over
// them: directly when one lane is left, as selects when there are several. An extract from the
// uniform load keeps its computed index.
TEST(PassesPreISel, ComputedLanesBecomeTheirOneLaneOrSelectsOverTheirPossibleLanes)
{
    // Lanes must be in ascending order, as the walk goes from the outermost select inwards. For
    // {0, 2} the expected value is select(i == 2, v[2], select(i == 0, v[0], undef)). The vector
    // must be the function's first argument.
    auto selectsOver = [](Function &F, std::vector<uint64_t> Lanes) {
        // select(i == lane, v[lane], ...) chains, highest lane outermost.
        Value *V = returned(F);
        for (auto Lane = Lanes.rbegin(); Lane != Lanes.rend(); ++Lane) {
            Value *Rest, *Test;
            // The match comes first because it sets Test and Rest; isLaneTest runs only if it
            // succeeded.
            if (!match(V, m_Select(m_Value(Test), m_ExtractElt(m_Specific(F.getArg(0)), m_SpecificInt(*Lane)),
                                   m_Value(Rest))) ||
                !isLaneTest(Test, *Lane))
                return false;
            V = Rest;
        }
        // The chain must end in undef right after the lowest lane, so a select for any further
        // lane fails the check.
        return isa<UndefValue>(V);
    };
    runRewrites(LanesDeclarations,
                {
                    {"extract at phi(0, 2)", R"(define i32 @f(<4 x i32> %v, i1 %c) {
entry:
 br i1 %c, label %a, label %b
a:
 br label %j
b:
 br label %j
j:
 %i = phi i32 [ 0, %a ], [ 2, %b ]
 %e = extractelement <4 x i32> %v, i32 %i
 ret i32 %e
})",
                     true,
                     [selectsOver](Function &F) {
                         // Both incoming values of the phi are constants, so lanes 1 and 3 get no
                         // select.
                         return selectsOver(F, {0, 2});
                     }},
                    {"extract at known bits", R"(define i32 @f(<4 x i32> %v, i32 %x) {
 %m = and i32 %x, 1
 %i = or i32 %m, 2
 %e = extractelement <4 x i32> %v, i32 %i
 ret i32 %e
})",
                     true,
                     [selectsOver](Function &F) {
                         // (x & 1) | 2 can only be 2 or 3, which follows from the known bits
                         // without any phi.
                         return selectsOver(F, {2, 3});
                     }},
                    {"extract from a uniform load", R"(define i32 @f(<4 x i32> %unused, i32 %i) {
 %v = call <4 x i32> @llvm.drovane.1518.v4i32(i32 0, i32 0, i32 0)
 %e = extractelement <4 x i32> %v, i32 %i
 ret i32 %e
})",
                     false, [](Function &F) { return isa<ExtractElementInst>(returned(F)); }},
                    {"insert at (x << 2) | 3", R"(define <4 x i32> @f(<4 x i32> %v, i32 %x, i32 %y) {
 %s = shl i32 %x, 2
 %i = or i32 %s, 3
 %r = insertelement <4 x i32> %v, i32 %y, i32 %i
 ret <4 x i32> %r
})",
                     true,
                     [](Function &F) {
                         // The low two bits of (x << 2) | 3 are both set, so 3 is the only value
                         // below 4 that the index can take. The insert gets that constant, and the
                         // unused shl and or are deleted, leaving insertelement and ret.
                         return match(returned(F), m_InsertElt(m_Specific(F.getArg(0)), m_Specific(F.getArg(2)),
                                                               m_SpecificInt(3))) &&
                                F.getInstructionCount() == 2;
                     }},
                    {"insert at phi(0, 2)", R"(define <4 x i32> @f(<4 x i32> %v, i32 %y, i1 %c) {
entry:
 br i1 %c, label %a, label %b
a:
 br label %j
b:
 br label %j
j:
 %i = phi i32 [ 0, %a ], [ 2, %b ]
 %r = insertelement <4 x i32> %v, i32 %y, i32 %i
 ret <4 x i32> %r
})",
                     true,
                     [](Function &F) {
                         // The vector is built anew, one insert for each lane, with lane 3
                         // outermost. Lanes 0 and 2 receive select(i == lane, y, v[lane]), while
                         // lanes 1 and 3, which the index cannot reach, receive the old v[lane].
                         Value *V = returned(F);
                         for (int Lane = 3; Lane >= 0; --Lane) {
                             Value *Rest, *E;
                             if (!match(V, m_InsertElt(m_Value(Rest), m_Value(E), m_SpecificInt(Lane))))
                                 return false;
                             auto Old = m_ExtractElt(m_Specific(F.getArg(0)), m_SpecificInt(Lane));
                             bool Possible = Lane == 0 || Lane == 2;
                             Value *Test;
                             // Either arm is true when the lane's element is wrong. A possible
                             // lane needs the select and its compare with the lane number, an
                             // impossible one the plain old element.
                             if (Possible ? !match(E, m_Select(m_Value(Test), m_Specific(F.getArg(1)), Old)) ||
                                                !isLaneTest(Test, Lane)
                                          : !match(E, Old))
                                 return false;
                             V = Rest;
                         }
                         // Starting from undef loses nothing, because the loop has already seen
                         // all four lanes written.
                         return isa<UndefValue>(V);
                     }},
                    {"insert into a constant vector", R"(define <4 x float> @f(float %x, i32 %i) {
 %r = insertelement <4 x float> <float 1.0, float undef, float undef, float undef>, float %x, i32 %i
 ret <4 x float> %r
})",
                     true,
                     [](Function &F) {
                         // Here the index stays computed, and it is the constant vector that
                         // changes: its one defined element, 1.0 in lane 0, is put into undef by
                         // an insertelement instruction. The three undef lanes get no insert of
                         // their own, so the chain below the computed insert is one step long.
                         Value *First;
                         return match(returned(F),
                                      m_InsertElt(m_Value(First), m_Specific(F.getArg(0)), m_Specific(F.getArg(1)))) &&
                                match(First, m_InsertElt(m_Undef(), m_SpecificFP(1.0), m_SpecificInt(0))) &&
                                isa<Instruction>(First);
                     }},
                    {"nothing to rewrite", "define i32 @f(i32 %x) {\n %r = add i32 %x, 1\n ret i32 %r\n}", false,
                     [](Function &F) { return F.getInstructionCount() == 2; }},
                });
}

// Checks the lane analysis without running the pass. A result is a mask in which bit i is set when
// lane i is possible.
TEST(PassesPreISel, PossibleLanesComeFromConstantPhisOrKnownBits)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, R"(define void @f(i32 %x, i1 %c, i1 %b) {
entry:
 br i1 %c, label %a, label %j
a:
 br label %j
j:
 %phi = phi i32 [ 1, %entry ], [ 6, %a ]
 %mixed = phi i32 [ 1, %entry ], [ %x, %a ]
 %even = shl i32 %x, 1
 %high = or i32 %x, 4
 %narrow = zext i1 %b to i32
 ret void
})");
    ASSERT_TRUE(M);
    Function &F = *M->getFunction("f");
    const DataLayout &DL = M->getDataLayout();
    // The phi gives 1 and 6: among 8 lanes bits 1 and 6, among 4 only bit 1. One unknown incoming
    // value makes every lane possible. A left shift by 1 clears bit 0, so the lanes are even.
    // Setting bit 2 allows lanes 4 to 7 of 8, and none of 4. A widened i1 is 0 or 1. With no lanes
    // at all the mask is 0.
    const struct {
        const char *Name;
        unsigned N;
        uint32_t Lanes;
    } Cases[] = {
        {"phi", 4, 0b0010}, {"phi", 8, 0b01000010}, {"mixed", 4, 0b1111},  {"even", 8, 0b01010101},
        {"high", 8, 0xF0},  {"high", 4, 0},         {"narrow", 4, 0b0011}, {"even", 0, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Name << " of " << Case.N);
        // A starting value that no case expects, so the cases that want 0 also show that the
        // function writes its result.
        uint32_t Lanes = 99;
        drovane_possible_lanes(Lanes, findInst(F, Case.Name), DL, Case.N);
        EXPECT_EQ(Lanes, Case.Lanes);
    }
    uint32_t Lanes;
    // The widest case for a 32-bit mask. Here 1u << N would be undefined in C++, so the full mask
    // has to come out without such a shift.
    drovane_possible_lanes(Lanes, F.getArg(0), DL, 32);
    EXPECT_EQ(Lanes, 0xFFFFFFFFu) << "all 32 lanes of an unknown index";
    Type *I64 = Type::getInt64Ty(C);
    // One set bit gives its position as a constant of the requested type: 0b1000 gives an i64 3.
    // Two bits, or none, give null, so a caller has to test the result.
    ConstantInt *One = drovane_single_possible_lane(0b1000, I64);
    ASSERT_NE(One, nullptr);
    EXPECT_EQ(One->getType(), I64);
    EXPECT_EQ(One->getZExtValue(), 3u);
    EXPECT_EQ(drovane_single_possible_lane(0b1010, I64), nullptr);
    EXPECT_EQ(drovane_single_possible_lane(0, I64), nullptr);
}

} // namespace
