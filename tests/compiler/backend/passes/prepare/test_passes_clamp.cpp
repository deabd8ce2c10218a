// The clamp, negation and FAU-move operand rewrites of the pre-selection
// pass, each on its own and through the pass.

#include "compiler/backend/passes/prepare/vexa_passes_clamp.h"
#include "compiler/backend/passes/prepare/vexa_passes_preisel.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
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

// Prepended to each body given to ParsedFunction, so the bodies can call these overloads without
// declaring them.
const char *const Declarations = R"(
declare float @llvm.maxnum.f32(float, float)
declare float @llvm.minnum.f32(float, float)
declare <4 x float> @llvm.maxnum.v4f32(<4 x float>, <4 x float>)
declare <4 x float> @llvm.minnum.v4f32(<4 x float>, <4 x float>)
declare half @llvm.floor.f16(half)
declare half @llvm.maxnum.f16(half, half)
declare half @llvm.minnum.f16(half, half)
)";

// Owns a parsed module together with its context and points at the function named f inside it. The
// context is declared before the module because members are destroyed in reverse order and a
// module must not outlive its context.
struct ParsedFunction {
    LLVMContext C;
    std::unique_ptr<Module> M;
    Function *F = nullptr;

    explicit ParsedFunction(const std::string &Body)
    {
        M = parseIR(C, std::string(Declarations) + Body);
        if (M)
            F = M->getFunction("f");
        // A constructor cannot use the ASSERT macros, which return from the enclosing function. A
        // parse failure therefore leaves F null, and each test checks P.F again before going on.
        EXPECT_NE(F, nullptr);
    }

    // Dereferences F, so it may be called only after the null check on P.F.
    Instruction *inst(StringRef Name) { return findInst(*F, Name); }
};

std::string typeText(const Type *T)
{
    std::string Text;
    raw_string_ostream OS(Text);
    T->print(OS);
    // str() flushes the stream into Text before it is copied out.
    return OS.str();
}

// A null V gives false, as does a call to an ordinary function, which is not an IntrinsicInst.
bool isIntrinsicCall(const Value *V, Intrinsic::ID Id)
{
    const auto *Call = dyn_cast_or_null<IntrinsicInst>(V);
    return Call != nullptr && Call->getIntrinsicID() == Id;
}

// The rewrite turns -(a * b) into (-a) * b. A subtraction from +0.0 is not an exact negation: for
// a product of +0.0 it gives +0.0 where the negation is -0.0. It therefore qualifies only with
// nsz, while a subtraction from -0.0 qualifies without it. A product with a second reader would
// have to stay beside the new one, so that case is refused.
TEST(PassesClamp, NegationSinksIntoASingleUseProduct)
{
    struct Case {
        const char *Name;
        const char *Negation;
        bool SecondUse;
        bool Rewritten;
    } Cases[] = {
        {"fneg", "%n = fneg nnan float %p", false, true},
        {"fsub from -0.0", "%n = fsub nnan float -0.0, %p", false, true},
        {"fsub from +0.0 without nsz", "%n = fsub nnan float 0.0, %p", false, false},
        {"fsub from +0.0 with nsz", "%n = fsub nnan nsz float 0.0, %p", false, true},
        {"product used twice", "%n = fneg nnan float %p", true, false},
    };
    for (const Case &T : Cases) {
        SCOPED_TRACE(T.Name);
        // The optional store is the second use of %p. It changes nothing else about the function.
        std::string Body = std::string("define float @f(float %a, float %b, float* %out) {\n"
                                       "  %p = fmul float %a, %b\n  ") +
                           T.Negation + "\n" + (T.SecondUse ? "  store float %p, float* %out\n" : "") +
                           "  ret float %n\n}\n";
        ParsedFunction P(Body);
        ASSERT_NE(P.F, nullptr);
        Instruction *N = P.inst("n");
        FastMathFlags Flags = N->getFastMathFlags();
        ASSERT_EQ(vexa_sink_fneg_into_fmul(N), T.Rewritten);
        EXPECT_VERIFIES(*P.F);
        Value *R = returned(*P.F);
        if (!T.Rewritten) {
            EXPECT_EQ(R, N);
            continue;
        }
        // fmul(fsub(-0.0, a), b), both with the negation's flags.
        Value *A = P.F->getArg(0);
        Value *B = P.F->getArg(1);
        Value *Negated = nullptr;
        // The match is ordered, so the negation has to land on the first factor, with %b untouched
        // as the second.
        ASSERT_TRUE(match(R, m_FMul(m_Value(Negated), m_Specific(B))));
        ASSERT_TRUE(match(Negated, m_FSub(m_NegZeroFP(), m_Specific(A))));
        // The source fmul carries no flags, so nnan on the new product can only have come from the
        // negation. The nsz comparison covers both outcomes: set in the case that has it, clear in
        // the others.
        EXPECT_EQ(cast<Instruction>(R)->getFastMathFlags().noNaNs(), Flags.noNaNs());
        EXPECT_EQ(cast<Instruction>(R)->getFastMathFlags().noSignedZeros(), Flags.noSignedZeros());
        EXPECT_EQ(cast<Instruction>(Negated)->getFastMathFlags().noNaNs(), Flags.noNaNs());
        EXPECT_TRUE(Flags.noNaNs());
        // The negation is left for the caller's dead-code removal.
        EXPECT_TRUE(N->use_empty());
    }
}

TEST(PassesClamp, NegationOfAConstantProductFolds)
{
    // A product of constants the parser cannot fold away itself.
    ParsedFunction P("@g = global i32 0\n"
                     "define float @f() {\n"
                     "  %n = fneg float fmul (float 2.0, float bitcast (i32 ptrtoint (i32* @g to i32) to float))\n"
                     "  ret float %n\n}\n");
    ASSERT_NE(P.F, nullptr);
    ASSERT_TRUE(vexa_sink_fneg_into_fmul(P.inst("n")));
    // The returned value is itself a constant, so the rewrite left no instruction between the
    // operands and the ret.
    auto *R = dyn_cast<ConstantExpr>(returned(*P.F));
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->getOpcode(), Instruction::FMul);
    auto *Negated = dyn_cast<ConstantFP>(R->getOperand(0));
    ASSERT_NE(Negated, nullptr);
    EXPECT_EQ(Negated->getValueAPF().convertToFloat(), -2.0f);
}

// A match needs particular bounds: max with 0 then min with 1 is ZeroToOne, max with -1 then min
// with 1 is MinusOneToOne, and a max with zero alone is NonNegative. An upper bound of 0.5 or a
// lower bound of 2.0 matches nothing. The -0.0 in %pos counts as zero.
TEST(PassesClamp, ClampKindsOfMaxnumMinnumPairs)
{
    ParsedFunction P("define void @f(float %x, float* %out) {\n"
                     "  %hi = call float @llvm.maxnum.f32(float %x, float 0.0)\n"
                     "  %unit = call float @llvm.minnum.f32(float %hi, float 1.0)\n"
                     "  %lo = call float @llvm.maxnum.f32(float %x, float -1.0)\n"
                     "  %signed = call float @llvm.minnum.f32(float %lo, float 1.0)\n"
                     "  %half = call float @llvm.minnum.f32(float %lo, float 0.5)\n"
                     "  %pos = call float @llvm.maxnum.f32(float %x, float -0.0)\n"
                     "  %other = call float @llvm.maxnum.f32(float %x, float 2.0)\n"
                     "  store float %unit, float* %out\n"
                     "  store float %signed, float* %out\n"
                     "  store float %half, float* %out\n"
                     "  store float %pos, float* %out\n"
                     "  store float %other, float* %out\n"
                     "  ret void\n}\n");
    ASSERT_NE(P.F, nullptr);
    Value *X = P.F->getArg(0);
    struct Case {
        const char *Name;
        bool Matched;
        // Compared only when Matched is true; in the other rows it is a filler.
        VexaClampKind Kind;
    } Cases[] = {
        // Feeds a minnum, so only the minnum is the clamp.
        {"hi", false, VexaClampKind::NonNegative},      {"unit", true, VexaClampKind::ZeroToOne},
        {"signed", true, VexaClampKind::MinusOneToOne}, {"half", false, VexaClampKind::ZeroToOne},
        {"pos", true, VexaClampKind::NonNegative},      {"other", false, VexaClampKind::NonNegative},
    };
    for (const Case &T : Cases) {
        SCOPED_TRACE(T.Name);
        VexaClampMatch M = vexa_match_clamp(P.inst(T.Name));
        EXPECT_EQ(M.Matched, T.Matched);
        if (T.Matched) {
            EXPECT_EQ(M.Kind, T.Kind);
            // X is the value under the whole chain. For %unit that is %x, seen through both calls,
            // and not the intermediate %hi.
            EXPECT_EQ(M.X, X);
        }
    }
}

// A clamp of <4 x float> built from four products (or from three and an
// argument).
std::string vectorClamp(const char *Clamp, bool LastIsArgument)
{
    // Clamp has to define %c as a <4 x float>, since the ret reads it, and it takes its input from
    // %v3, the end of the insert chain. Further instructions may follow %c in the same string.
    std::string Body = "define <4 x float> @f(<4 x float> %a, float %s) {\n";
    // Gives %e0 to %e3, the lanes of %a, and %m0 to %m3, each lane times the scalar %s.
    for (int Lane = 0; Lane < 4; ++Lane) {
        std::string L = std::to_string(Lane);
        Body += "  %e" + L + " = extractelement <4 x float> %a, i32 " + L + "\n";
        Body += "  %m" + L + " = fmul float %e" + L + ", %s\n";
    }
    Body += "  %v0 = insertelement <4 x float> undef, float %m0, i32 0\n"
            "  %v1 = insertelement <4 x float> %v0, float %m1, i32 1\n"
            "  %v2 = insertelement <4 x float> %v1, float %m2, i32 2\n";
    // With LastIsArgument lane 3 receives %s directly, which no instruction defines, and %m3 is
    // left without a reader.
    Body +=
        std::string("  %v3 = insertelement <4 x float> %v2, float ") + (LastIsArgument ? "%s" : "%m3") + ", i32 3\n";
    Body += Clamp;
    Body += "  ret <4 x float> %c\n}\n";
    return Body;
}

// A clamp of the assembled vector becomes a scalar clamp on each lane's product. The insert chain
// is kept and its inserts take the clamped scalars, so readers of the vector clamp can read the
// end of the chain instead.
TEST(PassesClamp, AVectorClampGoesToEachElementOperation)
{
    const struct {
        const char *Name;
        const char *Clamp;
        VexaClampKind Kind;
    } Cases[] = {
        {"[0, 1]",
         "  %h = call <4 x float> @llvm.maxnum.v4f32(<4 x float> %v3, <4 x float> zeroinitializer)\n"
         "  %c = call <4 x float> @llvm.minnum.v4f32(<4 x float> %h, <4 x float> <float 1.0, float 1.0, float 1.0, "
         "float 1.0>)\n",
         VexaClampKind::ZeroToOne},
        {"[0, inf)", "  %c = call <4 x float> @llvm.maxnum.v4f32(<4 x float> %v3, <4 x float> zeroinitializer)\n",
         VexaClampKind::NonNegative},
    };
    for (const auto &T : Cases) {
        SCOPED_TRACE(T.Name);
        ParsedFunction P(vectorClamp(T.Clamp, false));
        ASSERT_NE(P.F, nullptr);
        Instruction *Clamp = P.inst("c");
        ASSERT_TRUE(vexa_distribute_vector_clamp(Clamp));
        EXPECT_VERIFIES(*P.F);
        // The ret now reads %v3 directly. The old clamp is still in the block but has no users, so
        // removing it is up to the caller.
        EXPECT_EQ(returned(*P.F), P.inst("v3"));
        EXPECT_TRUE(Clamp->use_empty());
        for (int Lane = 0; Lane < 4; ++Lane) {
            std::string L = std::to_string(Lane);
            auto *Insert = cast<InsertElementInst>(P.inst("v" + L));
            Value *Element = Insert->getOperand(1);
            Instruction *Product = P.inst("m" + L);
            // One bound gives one call per lane, maxnum(m, 0). Two bounds give a nested pair,
            // minnum(maxnum(m, 0), 1), in the same order as the vector form.
            if (T.Kind == VexaClampKind::NonNegative) {
                EXPECT_TRUE(match(Element, m_Intrinsic<Intrinsic::maxnum>(m_Specific(Product), m_AnyZeroFP())));
            } else {
                EXPECT_TRUE(match(Element, m_Intrinsic<Intrinsic::minnum>(
                                               m_Intrinsic<Intrinsic::maxnum>(m_Specific(Product), m_AnyZeroFP()),
                                               m_SpecificFP(1.0))));
            }
            // Right after the product.
            EXPECT_EQ(Product->getNextNode(), isIntrinsicCall(Element, Intrinsic::maxnum)
                                                  ? Element
                                                  : cast<Instruction>(Element)->getOperand(0));
        }
    }
}

TEST(PassesClamp, AVectorClampWithAnArgumentElementIsLeftAlone)
{
    ParsedFunction P(vectorClamp(
        "  %c = call <4 x float> @llvm.maxnum.v4f32(<4 x float> %v3, <4 x float> zeroinitializer)\n", true));
    ASSERT_NE(P.F, nullptr);
    // Comparing the printed function shows that the refusal happens before any change: lanes 0 to
    // 2 would qualify, but none of them may be clamped when lane 3 does not.
    std::string Before = printed(P.F);
    EXPECT_FALSE(vexa_distribute_vector_clamp(P.inst("c")));
    EXPECT_EQ(printed(P.F), Before);
}

TEST(PassesClamp, AVectorClampOfAnElementUsedElsewhereIsLeftAlone)
{
    // %extra is never read, but it is a second use of %m2. A clamp belongs to the vector lane
    // only, and %extra must go on seeing the unclamped product.
    std::string Body =
        vectorClamp("  %c = call <4 x float> @llvm.maxnum.v4f32(<4 x float> %v3, <4 x float> zeroinitializer)\n"
                    "  %extra = fadd float %m2, 1.0\n",
                    false);
    ParsedFunction P(Body);
    ASSERT_NE(P.F, nullptr);
    EXPECT_FALSE(vexa_distribute_vector_clamp(P.inst("c")));
    EXPECT_EQ(returned(*P.F), P.inst("c"));
}

// The walk starts at the last insert and reaches the first through operand 0, listing the deepest
// sources first: %x from %v0, then %y and the computed index %j from %v1. An index counts as a
// source when an instruction defines it. The argument %b, the constant indices and the undef base
// add nothing.
TEST(PassesClamp, InsertChainSourcesInOperandOrder)
{
    ParsedFunction P("define <2 x float> @f(float %a, float %b, i32 %i) {\n"
                     "  %x = fadd float %a, %b\n"
                     "  %y = fmul float %a, %b\n"
                     "  %j = add i32 %i, 1\n"
                     "  %v0 = insertelement <2 x float> undef, float %x, i32 0\n"
                     "  %v1 = insertelement <2 x float> %v0, float %y, i32 %j\n"
                     "  %v2 = insertelement <2 x float> %v1, float %b, i32 0\n"
                     "  ret <2 x float> %v2\n}\n");
    ASSERT_NE(P.F, nullptr);
    SmallPtrSet<Value *, 8> Visited;
    SmallVector<Instruction *, 8> Sources;
    vexa_collect_insertelement_sources(cast<InsertElementInst>(P.inst("v2")), Visited, Sources);
    // Visited receives the inserts of the chain and not their sources, hence three entries.
    EXPECT_EQ(Visited.size(), 3u);
    EXPECT_TRUE(Visited.count(P.inst("v0")) && Visited.count(P.inst("v1")) && Visited.count(P.inst("v2")));
    ASSERT_EQ(Sources.size(), 3u);
    EXPECT_EQ(Sources[0], P.inst("x"));
    EXPECT_EQ(Sources[1], P.inst("y"));
    EXPECT_EQ(Sources[2], P.inst("j"));
}

// A unary operation on a truncated value is redone on the wide value and truncated afterwards:
// floor(trunc(y)) becomes trunc(floor(y)). The helper is handed the outer clamp and looks through
// both of its calls to find the operation. An fadd of %t with itself is not such an operation and
// stays.
TEST(PassesClamp, RoundingAndNegationMoveBeforeTheFptrunc)
{
    struct Case {
        const char *Name;
        const char *Unary;
        bool Rewritten;
    } Cases[] = {
        {"floor", "%u = call nnan half @llvm.floor.f16(half %t)", true},
        {"negation", "%u = fneg nnan half %t", true},
        {"other operation", "%u = fadd half %t, %t", false},
    };
    for (const Case &T : Cases) {
        SCOPED_TRACE(T.Name);
        ParsedFunction P(std::string("define half @f(float %y) {\n"
                                     "  %t = fptrunc float %y to half\n  ") +
                         T.Unary +
                         "\n"
                         "  %h = call half @llvm.maxnum.f16(half %u, half 0.0)\n"
                         "  %c = call half @llvm.minnum.f16(half %h, half 1.0)\n"
                         "  ret half %c\n}\n");
        ASSERT_NE(P.F, nullptr);
        Instruction *Clamp = P.inst("c");
        ASSERT_EQ(vexa_hoist_unary_over_fptrunc(Clamp), T.Rewritten);
        EXPECT_VERIFIES(*P.F);
        // The clamp itself is unchanged.
        EXPECT_EQ(returned(*P.F), Clamp);
        if (!T.Rewritten)
            continue;
        // %h is the inner call of the clamp and the reader of the rewritten operand, so the new
        // fptrunc must appear there, still of type half.
        Value *Clamped = cast<CallInst>(P.inst("h"))->getArgOperand(0);
        Value *Wide = nullptr;
        ASSERT_TRUE(match(Clamped, m_FPTrunc(m_Value(Wide))));
        EXPECT_TRUE(Clamped->getType()->isHalfTy());
        Value *Y = P.F->getArg(0);
        if (std::string(T.Name) == "floor") {
            auto *Floor = dyn_cast<IntrinsicInst>(Wide);
            ASSERT_NE(Floor, nullptr);
            EXPECT_EQ(Floor->getIntrinsicID(), Intrinsic::floor);
            // The f32 suffix shows the rounding is now done in float. Declarations holds only the
            // f16 overload, so the rewrite had to add this declaration to the module itself.
            EXPECT_EQ(Floor->getCalledFunction()->getName(), "llvm.floor.f32");
            EXPECT_EQ(Floor->getArgOperand(0), Y);
        } else {
            // The wide negation is built as -0.0 - y, the same form the product rewrite uses, even
            // though the source had an fneg.
            EXPECT_TRUE(match(Wide, m_FSub(m_NegZeroFP(), m_Specific(Y))));
        }
        // nnan was written on %u alone, so it has to be carried over to the wide operation.
        EXPECT_TRUE(cast<Instruction>(Wide)->getFastMathFlags().noNaNs());
        EXPECT_TRUE(P.inst("u")->use_empty());
    }
}

// The store keeps %t alive whatever happens to the floor, so hoisting would leave two truncations
// where there was one. The clamp here is a single maxnum, which shows the helper is also asked
// about one-sided clamps.
TEST(PassesClamp, AnFptruncWithASecondUseStays)
{
    ParsedFunction P("define half @f(float %y, half* %out) {\n"
                     "  %t = fptrunc float %y to half\n"
                     "  store half %t, half* %out\n"
                     "  %u = call half @llvm.floor.f16(half %t)\n"
                     "  %c = call half @llvm.maxnum.f16(half %u, half 0.0)\n"
                     "  ret half %c\n}\n");
    ASSERT_NE(P.F, nullptr);
    EXPECT_FALSE(vexa_hoist_unary_over_fptrunc(P.inst("c")));
    EXPECT_EQ(cast<CallInst>(P.inst("c"))->getArgOperand(0), P.inst("u"));
}

// The new calls of "llvm.drovane.1555" that replace one with OperandType.
struct FauMoveCase {
    const char *OperandType;
    // Listed in the order the new calls appear in the block. Empty means the operand type is kept
    // and the helper returns false.
    std::vector<std::string> NewOperandTypes;
};

TEST(PassesClamp, FauMoveOperandsGoToWordsAndHalfWords)
{
    // The total width is preserved. 6 x 16 and 12 x 8 are both 96 bits, so three words; 6 x 8 is
    // 48 bits, so three half-words; 14 x 8 is 112 bits, split as 64 + 48. The two 128-bit operands
    // are left as they are.
    const FauMoveCase Cases[] = {
        {"<6 x i16>", {"<3 x i32>"}},
        {"<12 x i8>", {"<3 x i32>"}},
        {"<6 x i8>", {"<3 x i16>"}},
        {"<14 x i8>", {"<8 x i8>", "<3 x i16>"}},
        {"<16 x i8>", {}},
        {"<4 x i32>", {}},
    };
    for (const FauMoveCase &T : Cases) {
        SCOPED_TRACE(T.OperandType);
        LLVMContext C;
        std::string Type = T.OperandType;
        SMDiagnostic Err;
        auto Parsed = parseIR(C, "define void @f(" + Type + " %v) {\n  ret void\n}\n");
        ASSERT_NE(Parsed, nullptr);
        Function *F = Parsed->getFunction("f");
        llvm::Type *VT = F->getArg(0)->getType();
        // Inserts before the ret, the only instruction of the parsed body.
        IRBuilder<> B(&F->getEntryBlock().front());
        Function *Decl = vi::getDeclaration(Parsed.get(), vi::drovane_move_to_fau, {VT});
        ASSERT_NE(Decl, nullptr);
        // 7 and 40 are recognisable values that each replacement call has to repeat unchanged, the
        // 7 as a 32-bit constant.
        CallInst *Call = B.CreateCall(Decl, {B.getInt32(7), F->getArg(0), B.getInt64(40)});
        ASSERT_EQ(vexa_legalize_intrinsic_1555_operand(Call), !T.NewOperandTypes.empty());
        // The helper leaves the old call in place in either case. Erasing it here means the loop
        // below sees only new calls, and finds none for the operand types that are not rewritten.
        Call->eraseFromParent();
        EXPECT_VERIFIES(*F);
        std::vector<std::string> Types;
        for (Instruction &I : instructions(*F)) {
            auto *New = dyn_cast<CallInst>(&I);
            if (New == nullptr)
                continue;
            // Each replacement is the same intrinsic with another operand type, so the callee's
            // name differs while the looked-up ID stays the same.
            EXPECT_EQ(vi::lookupIntrinsicID(New->getCalledFunction()->getName()), vi::drovane_move_to_fau);
            auto *Selector = dyn_cast<ConstantInt>(New->getArgOperand(0));
            ASSERT_NE(Selector, nullptr);
            EXPECT_EQ(Selector->getType()->getIntegerBitWidth(), 32u);
            EXPECT_EQ(Selector->getZExtValue(), 7u);
            EXPECT_TRUE(match(New->getArgOperand(2), m_SpecificInt(40)));
            Types.push_back(typeText(New->getArgOperand(1)->getType()));
        }
        EXPECT_EQ(Types, T.NewOperandTypes);
    }
}

// Follows the bytes of the split and not just the types: lanes 0 to 7 go to the first call as they
// are, and lanes 8 to 13 go to the second after a bitcast of those six bytes to three half-words.
TEST(PassesClamp, FourteenBytesSplitIntoTheFirstEightAndTheLastSix)
{
    LLVMContext C;
    auto M = parseIR(C, "define void @f(<14 x i8> %v) {\n  ret void\n}\n");
    ASSERT_NE(M, nullptr);
    Function *F = M->getFunction("f");
    IRBuilder<> B(&F->getEntryBlock().front());
    Value *V = F->getArg(0);
    CallInst *Call = B.CreateCall(vi::getDeclaration(M.get(), vi::drovane_move_to_fau, {V->getType()}),
                                  {B.getInt32(1), V, B.getInt64(0)});
    ASSERT_TRUE(vexa_legalize_intrinsic_1555_operand(Call));
    Call->eraseFromParent();
    // Block order matters, since Calls[0] is taken as the low part and Calls[1] as the high part.
    SmallVector<CallInst *, 2> Calls;
    for (Instruction &I : instructions(*F))
        if (auto *New = dyn_cast<CallInst>(&I))
            Calls.push_back(New);
    ASSERT_EQ(Calls.size(), 2u);
    auto *Low = dyn_cast<ShuffleVectorInst>(Calls[0]->getArgOperand(1));
    ASSERT_NE(Low, nullptr);
    EXPECT_EQ(Low->getShuffleMask(), (ArrayRef<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    Value *High = nullptr;
    // The shuffle sits under the cast: the six bytes are selected first and reinterpreted second.
    ASSERT_TRUE(match(Calls[1]->getArgOperand(1), m_BitCast(m_Value(High))));
    auto *HighShuffle = dyn_cast<ShuffleVectorInst>(High);
    ASSERT_NE(HighShuffle, nullptr);
    EXPECT_EQ(HighShuffle->getShuffleMask(), (ArrayRef<int>{8, 9, 10, 11, 12, 13}));
}

TEST(PassesClamp, FauMoveOfAConstantFoldsItsCast)
{
    LLVMContext C;
    auto M = parseIR(C, "define void @f() {\n  ret void\n}\n");
    ASSERT_NE(M, nullptr);
    Function *F = M->getFunction("f");
    IRBuilder<> B(&F->getEntryBlock().front());
    // Six equal i16 lanes, 96 bits in all, so the expected replacement is <3 x i32> as for a
    // variable operand of this type.
    Constant *V = ConstantVector::getSplat(ElementCount::getFixed(6), B.getInt16(0x0102));
    CallInst *Call = B.CreateCall(vi::getDeclaration(M.get(), vi::drovane_move_to_fau, {V->getType()}),
                                  {B.getInt32(2), V, B.getInt64(0)});
    ASSERT_TRUE(vexa_legalize_intrinsic_1555_operand(Call));
    Call->eraseFromParent();
    // The new call is the first instruction of the block, so no bitcast instruction was placed
    // before it. The reinterpreted vector is a constant operand.
    auto *New = dyn_cast<CallInst>(&F->getEntryBlock().front());
    ASSERT_NE(New, nullptr);
    EXPECT_TRUE(isa<Constant>(New->getArgOperand(1)));
    EXPECT_EQ(typeText(New->getArgOperand(1)->getType()), "<3 x i32>");
}

TEST(PassesClamp, ThePreSelectionPassRunsTheRewrites)
{
    ParsedFunction P(vectorClamp(
        "  %c = call <4 x float> @llvm.maxnum.v4f32(<4 x float> %v3, <4 x float> zeroinitializer)\n", false));
    ASSERT_NE(P.F, nullptr);
    DrovanePreISel Pass;
    // Called directly, without a pass manager around it.
    EXPECT_TRUE(Pass.runOnFunction(*P.F));
    EXPECT_VERIFIES(*P.F);
    // The vector clamp is gone, each product clamped instead.
    EXPECT_EQ(countInsts(*P.F, [](Instruction &I) { return isIntrinsicCall(&I, Intrinsic::maxnum); }), 4u);
    EXPECT_EQ(
        countInsts(*P.F,
                   [](Instruction &I) { return isIntrinsicCall(&I, Intrinsic::maxnum) && I.getType()->isVectorTy(); }),
        0u);
}

} // namespace
