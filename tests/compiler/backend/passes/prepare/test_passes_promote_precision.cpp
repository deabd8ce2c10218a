// VexaPromotePrecision: half regions recomputed in float when that removes
// more conversions than it adds, varyings reloaded in float when their
// users need it (the error of a member that cannot be rewritten is
// test_backend_promote_precision.cpp's, under the back end's pass manager).

#include "compiler/backend/passes/prepare/vexa_passes_half_promotion.h"
#include "compiler/backend/passes/prepare/vexa_passes_promote_precision.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_precision_queries.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace llvm;

namespace {

namespace vi = vexa::intrinsic;

// The Drovane target's rule: additions, subtractions, multiplications, the
// roundings and four target operations may be computed in half; the
// multiply-adds take half everywhere but at the addend.
bool computesInHalf(const Value *V)
{
    // The type is not looked at here, so a vector addition gets a yes as well. The <2 x half> case
    // that must stay unchanged therefore shows the pass itself turning vectors away.
    if (const auto *I = dyn_cast<Instruction>(V)) {
        unsigned Op = I->getOpcode();
        if (Op == Instruction::FAdd || Op == Instruction::FSub || Op == Instruction::FMul)
            return true;
    }
    // llvm.fma is left out because its answer depends on the operand, which takesHalf decides.
    // fabs, maxnum and minimum are absent too, yet EachIntrinsicIsRedeclaredByItsOverloadedType
    // expects them rewritten, so the pass accepts them without a yes from this rule.
    if (const auto *Call = dyn_cast<IntrinsicInst>(V)) {
        switch (Call->getIntrinsicID()) {
        case Intrinsic::ceil:
        case Intrinsic::floor:
        case Intrinsic::nearbyint:
        case Intrinsic::rint:
        case Intrinsic::round:
        case Intrinsic::trunc:
            return true;
        default:
            break;
        }
    }
    // 1429 gets a yes although one case below expects its region to stay half. Without that yes
    // the case would no longer show that the refusal comes from the pass rather than from the
    // target's rule.
    vi::ID Id = vexa::vexa_intrinsic_id(V);
    return Id == 1426 || Id == 1429 || Id == 1435 || Id == 1459;
}

// Answers for one operand position. An operation that computes in half takes half at every
// position; a multiply-add takes it at positions 0 and 1 but not at 2. So in fma(%e, 1.0, %e) the
// first %e may be half and the last may not.
bool takesHalf(const Value *V, unsigned OpIdx)
{
    if (computesInHalf(V))
        return true;
    const auto *Call = dyn_cast<IntrinsicInst>(V);
    vi::ID Id = vexa::vexa_intrinsic_id(V);
    // Both ends of the range count: 1430 and 1433 are treated like llvm.fma, while the neighbours
    // 1429 and 1435 have already been answered by computesInHalf.
    bool MultiplyAdd = (Call != nullptr && Call->getIntrinsicID() == Intrinsic::fma) || (Id >= 1430 && Id <= 1433);
    return MultiplyAdd && OpIdx != 2;
}

// The two functions are matched to the members by position, so their order must follow the struct.
// SetUp hands out the address of this object, which therefore has to outlive every test; at
// namespace scope it does.
const vexa::VexaPrecisionQueries DrovaneRule = {computesInHalf, takesHalf};

// This text is put in front of each body, so a body must not declare one of these names again: the
// parser rejects a second declaration. Cases that need other intrinsics, such as 1429 or
// llvm.ceil, bring their own declaration.
const char Declarations[] = R"(
declare half @llvm.drovane.1520.f16(i64, i32, i32)
declare <2 x half> @llvm.drovane.1520.v2f16(i64, i32, i32)
declare <4 x float> @llvm.drovane.1646.v4f32.f32(float, float, i64, i32, i32, ...)
declare float @llvm.fma.f32(float, float, float)
declare half @llvm.floor.f16(half)
declare half @llvm.drovane.1454.f16.f32(float)
declare half @llvm.drovane.1426.f16(half, half)
@gv = global i32 0
)";

// Installs the target's rule around each test and holds the module the test looks at. The values
// returned by f(), only() and arg() belong to M and die when the next run() or parse replaces it.
class PromotePrecision : public testing::Test {
  protected:
    void SetUp() override { vexa::vexa_set_precision_queries(&DrovaneRule); }
    // The rule is set through a free function and so outlives the fixture; clearing it keeps a
    // later test in the same process from inheriting it.
    void TearDown() override { vexa::vexa_set_precision_queries(nullptr); }

    // Runs the pass over @f of Body; the module verifies afterwards.
    bool run(const std::string &Body)
    {
        // A body that does not parse gives false, the same answer as a pass that changed nothing,
        // so EXPECT_TRUE(run(...)) catches a typing error in the IR as well.
        M = parseIR(C, std::string(Declarations) + Body);
        if (M == nullptr)
            return false;
        PassesRun Run = runPasses(*M, {"VexaPromotePrecision"});
        EXPECT_TRUE(Run.Ok);
        return Run.Changed;
    }
    Function &f() { return *M->getFunction("f"); }
    unsigned count(unsigned Opcode)
    {
        return countInsts(f(), [&](Instruction &I) { return I.getOpcode() == Opcode; });
    }
    // Counts scalar half results of instructions. Half arguments, <2 x half> values and stores of
    // a half are not counted, so zero is possible for a function that still takes half parameters.
    unsigned halfValues()
    {
        return countInsts(f(), [](Instruction &I) { return I.getType()->isHalfTy(); });
    }
    // Finds the single instruction with this opcode. Both checks are non-fatal: with several
    // matches the last one is returned, with none the result is null, which is why many callers
    // assert on it before reading.
    Instruction *only(unsigned Opcode)
    {
        Instruction *Found = nullptr;
        for (Instruction &I : instructions(f()))
            if (I.getOpcode() == Opcode) {
                EXPECT_EQ(Found, nullptr) << "more than one " << I.getOpcodeName();
                Found = &I;
            }
        EXPECT_NE(Found, nullptr);
        return Found;
    }
    Value *arg(unsigned N) { return f().getArg(N); }

    LLVMContext C;
    std::unique_ptr<Module> M;
};

// fdiv is no half-capable user: the extension feeding it removes one
// conversion.
const char TwoTruncationsIntoAnExtension[] = R"(
define float @f(float %x, float %y, float %z) {
  %a = fptrunc float %x to half
  %b = fptrunc float %y to half
  %s = fadd fast half %a, %b
  %e = fpext half %s to float
  %d = fdiv float %e, %z
  ret float %d
}
)";

// The float copy reads %x and %y directly, since a truncation at the region's edge maps to its own
// source, and the division reads the copy in place of %e. Three conversions go and none is added.
TEST_F(PromotePrecision, ARegionBetweenTruncationsAndAnExtensionIsComputedInFloat)
{
    EXPECT_TRUE(run(TwoTruncationsIntoAnExtension));
    EXPECT_EQ(halfValues(), 0u);
    EXPECT_EQ(count(Instruction::FPExt), 0u);
    EXPECT_EQ(count(Instruction::FPTrunc), 0u);
    Instruction *Add = only(Instruction::FAdd);
    ASSERT_NE(Add, nullptr);
    EXPECT_TRUE(Add->getType()->isFloatTy());
    EXPECT_EQ(Add->getOperand(0), arg(0));
    EXPECT_EQ(Add->getOperand(1), arg(1));
    // The fast flags stood on the half addition, so finding them here proves that they are carried
    // over to the copy.
    EXPECT_TRUE(Add->getFastMathFlags().isFast());
    EXPECT_EQ(only(Instruction::FDiv)->getOperand(0), Add);
}

// Two truncations go in and one comes out, so the region pays by one. The two stores must share
// that one: a truncation per store would remove nothing on balance.
TEST_F(PromotePrecision, AValueLeavingTowardsAHalfUserIsTruncatedOnce)
{
    EXPECT_TRUE(run(R"(
define void @f(float %x, float %y, half* %p, half* %q) {
  %a = fptrunc float %x to half
  %b = fptrunc float %y to half
  %s = fadd half %a, %b
  store half %s, half* %p
  store half %s, half* %q
  ret void
}
)"));
    Instruction *Trunc = only(Instruction::FPTrunc);
    Instruction *Add = only(Instruction::FAdd);
    ASSERT_TRUE(Trunc && Add);
    EXPECT_TRUE(Add->getType()->isFloatTy());
    EXPECT_EQ(Trunc->getOperand(0), Add);
    // Placed directly after the float addition, the truncation dominates both stores, wherever the
    // users of the old value stand.
    EXPECT_EQ(Add->getNextNode(), Trunc);
    for (Instruction &I : instructions(f()))
        if (auto *Store = dyn_cast<StoreInst>(&I)) {
            EXPECT_EQ(Store->getValueOperand(), Trunc);
        }
    // The one half value left is the new truncation; %a, %b and the half addition must be gone.
    EXPECT_EQ(halfValues(), 1u);
}

// %e has two users, one that truncates it again and one that divides. Both have to be moved to the
// float addition before %e can go; %t itself stays, because the store needs a half.
TEST_F(PromotePrecision, ATruncationOfAReplacedExtensionTakesTheFloatCopy)
{
    EXPECT_TRUE(run(R"(
define float @f(float %x, float %y, half* %p) {
  %a = fptrunc float %x to half
  %b = fptrunc float %y to half
  %s = fadd half %a, %b
  %e = fpext half %s to float
  %t = fptrunc float %e to half
  store half %t, half* %p
  %d = fdiv float %e, %x
  ret float %d
}
)"));
    Instruction *Add = only(Instruction::FAdd);
    ASSERT_NE(Add, nullptr);
    EXPECT_TRUE(Add->getType()->isFloatTy());
    EXPECT_EQ(findInst(f(), "t")->getOperand(0), Add);
    EXPECT_EQ(only(Instruction::FDiv)->getOperand(0), Add);
    EXPECT_EQ(count(Instruction::FPExt), 0u);
}

TEST_F(PromotePrecision, RegionsThatWouldNotPayOrCannotJoinStayAsTheyAre)
{
    // The cases with 1429 and with the half division have shapes that would pay if their operation
    // could join: the subtraction test below has the same form as the division and is rewritten.
    // They test membership, not the balance of conversions.
    const char *const Cases[] = {
        // Arguments in, one outside user: nothing removed, one added.
        R"(
define void @f(half %x, half %y, half* %p) {
  %s = fadd half %x, %y
  store half %s, half* %p
  ret void
}
)",
        // A vector addition is no candidate.
        R"(
define <2 x float> @f(<2 x half> %x, <2 x half> %y) {
  %s = fadd <2 x half> %x, %y
  %e = fpext <2 x half> %s to <2 x float>
  %d = fdiv <2 x float> %e, <float 2.0, float 2.0>
  ret <2 x float> %d
}
)",
        // No half at all.
        R"(
define float @f(float %x) {
  %a = fadd float %x, 1.0
  %d = fdiv float %a, 3.0
  ret float %d
}
)",
        // The denormal flush never joins a region, whatever the target says.
        R"(
declare half @llvm.drovane.1429.f16(half)
define float @f(float %x, float %y) {
  %a = fptrunc float %x to half
  %r = call half @llvm.drovane.1429.f16(half %a)
  %e = fpext half %r to float
  %d = fdiv float %e, %y
  ret float %d
}
)",
        // A division in half may not be computed in half here.
        R"(
define float @f(half %x, half %y) {
  %s = fdiv half %x, %y
  %e = fpext half %s to float
  %d = fdiv float %e, 3.0
  ret float %d
}
)",
    };
    for (const char *Body : Cases) {
        SCOPED_TRACE(Body);
        expectUnchanged(std::string(Declarations) + Body, "VexaPromotePrecision");
    }
}

// One extension is removed while the two half arguments each gain one, and still the region is
// rewritten, so the extensions of arguments do not count against it.
TEST_F(PromotePrecision, AScalarSubtractionIsACandidate)
{
    EXPECT_TRUE(run(R"(
define float @f(half %x, half %y) {
  %s = fsub half %x, %y
  %e = fpext half %s to float
  %d = fdiv float %e, 2.0
  ret float %d
}
)"));
    Instruction *Sub = only(Instruction::FSub);
    ASSERT_NE(Sub, nullptr);
    EXPECT_TRUE(Sub->getType()->isFloatTy());
    // The extension of an argument is named after it with _ext added, which the tests use to tell
    // it from the extensions in the input.
    EXPECT_EQ(Sub->getOperand(0)->getName(), "x_ext");
    EXPECT_EQ(Sub->getOperand(1)->getName(), "y_ext");
    EXPECT_EQ(halfValues(), 0u);
}

// Extensions of an argument are made per operand and not shared: %h * %h becomes the product of
// two separate extensions of the same argument.
TEST_F(PromotePrecision, AnArgumentUsedTwiceGetsTwoExtensions)
{
    EXPECT_TRUE(run(R"(
define float @f(float %x, half %h) {
  %a = fptrunc float %x to half
  %m = fmul half %h, %h
  %s = fadd half %m, %a
  %e = fpext half %s to float
  %d = fdiv float %e, %x
  ret float %d
}
)"));
    Instruction *Mul = only(Instruction::FMul);
    ASSERT_NE(Mul, nullptr);
    auto *First = dyn_cast<FPExtInst>(Mul->getOperand(0));
    auto *Second = dyn_cast<FPExtInst>(Mul->getOperand(1));
    ASSERT_TRUE(First && Second);
    EXPECT_NE(First, Second);
    EXPECT_EQ(First->getOperand(0), arg(1));
    EXPECT_EQ(Second->getOperand(0), arg(1));
    EXPECT_EQ(First->getName(), "h_ext");
    // Names are unique within a function, so LLVM adds a suffix to the second h_ext; just the
    // start of that name can be relied on.
    EXPECT_TRUE(Second->getName().startswith("h_ext"));
    // Both remaining extensions are those of %h, which means that the original %e is gone.
    EXPECT_EQ(count(Instruction::FPExt), 2u);
    EXPECT_EQ(only(Instruction::FAdd)->getOperand(1), arg(0));
}

// %c has a constant expression as operand, so it stays out of the region and goes on reading %a in
// half. That use keeps %a alive, while %b has no user outside the region and disappears. The
// addition %s still becomes float and reads %x and %y directly.
TEST_F(PromotePrecision, AConstantExpressionKeepsItsMemberOutAndAnOutsideUseKeepsATruncation)
{
    EXPECT_TRUE(run(R"(
define float @f(float %x, float %y, half* %p) {
  %a = fptrunc float %x to half
  %b = fptrunc float %y to half
  %c = fadd half %a, bitcast (i16 ptrtoint (i32* @gv to i16) to half)
  store half %c, half* %p
  %s = fadd half %a, %b
  %e = fpext half %s to float
  %d = fdiv float %e, %x
  ret float %d
}
)"));
    Instruction *Out = findInst(f(), "c");
    ASSERT_NE(Out, nullptr);
    EXPECT_TRUE(Out->getType()->isHalfTy());
    Instruction *Kept = findInst(f(), "a");
    EXPECT_EQ(Out->getOperand(0), Kept);
    EXPECT_EQ(count(Instruction::FPTrunc), 1u) << "%b goes, %a stays";
    auto *Div = cast<Instruction>(only(Instruction::FDiv));
    auto *Add = dyn_cast<BinaryOperator>(Div->getOperand(0));
    ASSERT_NE(Add, nullptr);
    EXPECT_TRUE(Add->getType()->isFloatTy());
    EXPECT_EQ(Add->getOperand(0), arg(0));
    EXPECT_EQ(Add->getOperand(1), arg(1));
}

// The result of a comparison is i1 in half and in float alike, so nothing has to be converted on
// the way out: two truncations go and none is added. The target's rule gives no yes for fcmp, so
// the pass admits it by itself.
TEST_F(PromotePrecision, AComparisonIsCopiedWithItsPredicate)
{
    EXPECT_TRUE(run(R"(
define float @f(float %x, float %y) {
  %a = fptrunc float %x to half
  %b = fptrunc float %y to half
  %c = fcmp ule half %a, %b
  %r = select i1 %c, float %x, float %y
  ret float %r
}
)"));
    auto *Cmp = dyn_cast<FCmpInst>(cast<SelectInst>(returned(f()))->getCondition());
    ASSERT_NE(Cmp, nullptr);
    // ule is also true when an operand is a NaN, ole is not. A copy with a different predicate
    // would pass for ordinary numbers and pick the wrong side of the select for a NaN.
    EXPECT_EQ(Cmp->getPredicate(), CmpInst::FCMP_ULE);
    EXPECT_EQ(Cmp->getOperand(0), arg(0));
    EXPECT_EQ(Cmp->getOperand(1), arg(1));
    EXPECT_EQ(halfValues(), 0u);
    EXPECT_EQ(count(Instruction::FCmp), 1u);
}

// Follows a chain through a region: 1454 turns %x into a half and is treated like a truncation,
// floor and 1426 get float declarations, and the constant and undef operands change type with
// their users.
TEST_F(PromotePrecision, IntrinsicsAreRedeclaredForFloatAndConstantsConverted)
{
    EXPECT_TRUE(run(R"(
define float @f(float %x, float %y) {
  %a = call half @llvm.drovane.1454.f16.f32(float %x)
  %r = call half @llvm.floor.f16(half %a)
  %t = call half @llvm.drovane.1426.f16(half %r, half 0xH3C00)
  %u = fadd half %t, undef
  %e = fpext half %u to float
  %d = fdiv float %e, %y
  ret float %d
}
)"));
    EXPECT_EQ(halfValues(), 0u);
    EXPECT_NE(M->getFunction("llvm.floor.f32"), nullptr);
    EXPECT_NE(M->getFunction("llvm.drovane.1426.f32"), nullptr);
    // The new calls are reached through the users of the new declaration: the call to 1426 is its
    // user, and the operand 0 of that call is the floor.
    auto *Floor =
        dyn_cast<CallInst>(cast<Instruction>(M->getFunction("llvm.drovane.1426.f32")->user_back())->getOperand(0));
    ASSERT_NE(Floor, nullptr);
    EXPECT_EQ(Floor->getCalledFunction()->getName(), "llvm.floor.f32");
    EXPECT_EQ(Floor->getArgOperand(0), arg(0)) << "the rounding truncation maps to its source";
    auto *Call = cast<CallInst>(M->getFunction("llvm.drovane.1426.f32")->user_back());
    // 0xH3C00 is 1.0 in half. It must arrive as a float constant, not as an extension of a half
    // constant, and the value is kept exactly because every half can be represented in float.
    auto *One = dyn_cast<ConstantFP>(Call->getArgOperand(1));
    ASSERT_NE(One, nullptr);
    EXPECT_TRUE(One->getType()->isFloatTy());
    EXPECT_TRUE(One->isExactlyValue(1.0));
    Instruction *Add = only(Instruction::FAdd);
    ASSERT_NE(Add, nullptr);
    EXPECT_TRUE(isa<UndefValue>(Add->getOperand(1)));
    EXPECT_TRUE(Add->getOperand(1)->getType()->isFloatTy());
}

// Each row runs a fresh module in which .f16 must become .f32 in the name. Names already in
// Declarations, such as llvm.floor, cannot be rows here, because the row's own declaration would
// clash.
TEST_F(PromotePrecision, EachIntrinsicIsRedeclaredByItsOverloadedType)
{
    const struct {
        const char *Name;
        unsigned Arguments;
    } Cases[] = {
        {"llvm.maxnum", 2}, {"llvm.minimum", 2},      {"llvm.fabs", 1},
        {"llvm.ceil", 1},   {"llvm.drovane.1459", 1}, {"llvm.drovane.1435", 2},
    };
    for (const auto &K : Cases) {
        SCOPED_TRACE(K.Name);
        const std::string Name = K.Name;
        const std::string Operands = K.Arguments == 1 ? "half %a" : "half %a, half %a";
        const std::string Types = K.Arguments == 1 ? "half" : "half, half";
        EXPECT_TRUE(run("declare half @" + Name + ".f16(" + Types + ")\n" +
                        "define float @f(float %x, float %y) {\n"
                        "  %a = fptrunc float %x to half\n"
                        "  %r = call half @" +
                        Name + ".f16(" + Operands +
                        ")\n"
                        "  %e = fpext half %r to float\n"
                        "  %d = fdiv float %e, %y\n"
                        "  ret float %d\n}\n"));
        EXPECT_EQ(halfValues(), 0u);
        Function *Float = M->getFunction(Name + ".f32");
        ASSERT_NE(Float, nullptr);
        ASSERT_EQ(Float->getNumUses(), 1u);
        auto *Call = cast<CallInst>(Float->user_back());
        // Both operands are %a, so each argument of the new call has to be %x itself.
        for (Value *Operand : Call->args())
            EXPECT_EQ(Operand, arg(0));
        EXPECT_EQ(only(Instruction::FDiv)->getOperand(0), Call);
    }
}

// Varyings: <2 x half> or half loads with the packed constant given.
std::string varying(const char *Type, uint64_t Packed, const char *Uses)
{
    // Builds @f around one varying load. %s is arg(0) and %addr is arg(1), which later checks rely
    // on. Every type other than "half" gets the v2f16 suffix, and Uses must bring its own return,
    // since just the closing brace is added after it.
    return std::string("define float @f(i32 %s, i32 %addr) {\n  %v = call ") + Type + " @llvm.drovane.1520." +
           (std::string(Type) == "half" ? "f16" : "v2f16") + "(i64 " + std::to_string(Packed) +
           ", i32 %s, i32 %addr)\n" + Uses + "}\n";
}

const char CoordinateUses[] = R"(  %x = extractelement <2 x half> %v, i32 0
  %y = extractelement <2 x half> %v, i32 1
  %xf = fpext half %x to float
  %yf = fpext half %y to float
  %t = call <4 x float> (float, float, i64, i32, i32, ...) @llvm.drovane.1646.v4f32.f32(float %xf, float %yf, i64 73953280, i32 0, i32 0)
  %r = extractelement <4 x float> %t, i32 0
  ret float %r
)";

// The same coordinates given the other way round, and to a fetch the
// texture predicate refuses.
std::string coordinateUses(const char *First, const char *Second, const char *Descriptor)
{
    // The search text has to match CoordinateUses to the letter. If that string is edited and this
    // one is not, find returns npos and replace throws out_of_range.
    std::string Uses = CoordinateUses;
    const std::string Call = "(float %xf, float %yf, i64 73953280,";
    Uses.replace(Uses.find(Call), Call.size(),
                 std::string("(float ") + First + ", float " + Second + ", i64 " + Descriptor + ",");
    return Uses;
}

TEST_F(PromotePrecision, VaryingsThatStayHalf)
{
    // 65537 is 1 | 1 << 16, so both the low sixteen bits and the part above them are non-zero; 1
    // << 16 leaves the low part zero. Coordinates must stay half for both, so a zero low part
    // alone is not enough for them.
    const std::string Cases[] = {
        // Texture coordinates with a non-zero packed constant.
        varying("<2 x half>", 65537, CoordinateUses),
        // A direct half user: not all uses see float.
        varying("half", 0,
                "  %h = fadd half %v, %v\n  %e = fpext half %v to float\n"
                "  %d = fdiv float %e, 3.0\n  %k = fpext half %h to float\n"
                "  %q = fadd float %d, %k\n  ret float %q\n"),
        // A half-capable float user with a non-zero constant.
        varying("half", 1, "  %e = fpext half %v to float\n  %d = fmul float %e, 3.0\n  ret float %d\n"),
        // A half-capable float user keeps it half with a zero constant too.
        varying("half", 0, "  %e = fpext half %v to float\n  %d = fmul float %e, 3.0\n  ret float %d\n"),
        // Coordinates whose constant is zero in A but not in B.
        varying("<2 x half>", 1 << 16, CoordinateUses),
    };
    for (const std::string &Body : Cases) {
        SCOPED_TRACE(Body);
        expectUnchanged(std::string(Declarations) + Body, "VexaPromotePrecision");
    }
}

// The reload goes through 1523, which takes the constant and the address but not %s. The result is
// truncated back to <2 x half>, so the extracts keep their type and just change their operand. The
// old load is left in place without users.
TEST_F(PromotePrecision, CoordinatesWithAZeroConstantAreReloadedAtTheCentre)
{
    EXPECT_TRUE(run(varying("<2 x half>", 0, CoordinateUses)));
    Function *Centre = M->getFunction("llvm.drovane.1523.v2f32");
    ASSERT_NE(Centre, nullptr);
    ASSERT_EQ(Centre->getNumUses(), 1u);
    auto *Reload = cast<CallInst>(Centre->user_back());
    EXPECT_EQ(cast<ConstantInt>(Reload->getArgOperand(0))->getZExtValue(), 0u);
    EXPECT_EQ(Reload->getArgOperand(1), arg(1));
    auto *Trunc = dyn_cast<FPTruncInst>(Reload->user_back());
    ASSERT_NE(Trunc, nullptr);
    EXPECT_EQ(Trunc->getType(), findInst(f(), "v")->getType());
    EXPECT_TRUE(findInst(f(), "v")->use_empty());
    EXPECT_EQ(findInst(f(), "x")->getOperand(0), Trunc);
    EXPECT_EQ(findInst(f(), "y")->getOperand(0), Trunc);
}

// The low part of the constant is 2 here, so the reload keeps 1520 together with the constant
// 65538 and both operands. Compare the debug location test, where the low part is zero and a
// division leads to 1523.
TEST_F(PromotePrecision, AVaryingADivisionReadsIsReloadedWithItsSample)
{
    EXPECT_TRUE(run(varying("half", 2 | 1 << 16,
                            "  %e = fpext half %v to float\n  %d = fdiv float %e, 3.0\n"
                            "  ret float %d\n")));
    Function *Load = M->getFunction("llvm.drovane.1520.f32");
    ASSERT_NE(Load, nullptr);
    ASSERT_EQ(Load->getNumUses(), 1u);
    auto *Reload = cast<CallInst>(Load->user_back());
    EXPECT_EQ(cast<ConstantInt>(Reload->getArgOperand(0))->getZExtValue(), uint64_t(2 | 1 << 16));
    EXPECT_EQ(Reload->getArgOperand(1), arg(0));
    EXPECT_EQ(Reload->getArgOperand(2), arg(1));
    auto *Trunc = dyn_cast<FPTruncInst>(Reload->user_back());
    ASSERT_NE(Trunc, nullptr);
    // Reload and truncation stand in this order directly before the old load. What the old load
    // dominated, the truncation therefore dominates too, and every user can be moved to it.
    EXPECT_EQ(Reload->getNextNode(), Trunc);
    EXPECT_EQ(Trunc->getNextNode(), findInst(f(), "v"));
    EXPECT_EQ(findInst(f(), "e")->getOperand(0), Trunc);
    EXPECT_TRUE(findInst(f(), "v")->use_empty());
}

// The reload, its truncation, the float copy, the truncation for a half
// user and the extensions take the locations the rewrite names.
TEST_F(PromotePrecision, ReloadsAndCopiesTakeTheirDebugLocations)
{
    // Covers both rewrites in one function: %v is reloaded for a division, and %s is computed in
    // float with one half user and two extensions. 196608 is 3 << 16, so its low part is zero.
    // Here %addr is arg(0), unlike in the functions built by varying().
    EXPECT_TRUE(run(std::string(R"(
define float @f(i32 %addr, half %h, half* %p) !dbg !4 {
  %v = call half @llvm.drovane.1520.f16(i64 196608, i32 0, i32 %addr), !dbg !7
  %e = fpext half %v to float
  %d = fdiv float %e, 3.0
  %l = load half, half* %p, !dbg !7
  %s = fadd half %l, %h, !dbg !8
  store half %s, half* %p
  %k = fpext half %s to float
  %q = fdiv float %k, %d
  %k2 = fpext half %s to float
  %q2 = fdiv float %k2, %q
  ret float %q2
}
)") + PassesDebugInfo));
    Function *Centre = M->getFunction("llvm.drovane.1523.f32");
    ASSERT_NE(Centre, nullptr);
    auto *Reload = cast<CallInst>(Centre->user_back());
    EXPECT_EQ(cast<ConstantInt>(Reload->getArgOperand(0))->getZExtValue(), uint64_t(3) << 16) << "B is kept";
    EXPECT_EQ(Reload->getArgOperand(1), arg(0));
    EXPECT_EQ(Reload->getDebugLoc().getLine(), 2u);
    EXPECT_EQ(cast<Instruction>(Reload->user_back())->getDebugLoc().getLine(), 2u);
    Instruction *Add = only(Instruction::FAdd);
    ASSERT_NE(Add, nullptr);
    EXPECT_TRUE(Add->getType()->isFloatTy());
    EXPECT_EQ(Add->getDebugLoc().getLine(), 3u);
    auto *Loaded = dyn_cast<FPExtInst>(Add->getOperand(0));
    auto *Argument = dyn_cast<FPExtInst>(Add->getOperand(1));
    ASSERT_TRUE(Loaded && Argument);
    EXPECT_EQ(Loaded->getOperand(0), findInst(f(), "l"));
    EXPECT_EQ(Loaded->getDebugLoc().getLine(), 2u) << "a boundary extension takes its operand's location";
    EXPECT_EQ(Argument->getName(), "h_ext");
    EXPECT_EQ(Argument->getDebugLoc().getLine(), 3u) << "an argument's extension takes the member's location";
    for (Instruction &I : instructions(f()))
        if (auto *Store = dyn_cast<StoreInst>(&I)) {
            auto *Trunc = dyn_cast<FPTruncInst>(Store->getValueOperand());
            ASSERT_NE(Trunc, nullptr);
            EXPECT_EQ(Trunc->getOperand(0), Add);
            EXPECT_EQ(Trunc->getDebugLoc().getLine(), 3u);
        }
}

// The same body is rewritten in the first test, so the missing rule is the one difference that can
// explain the result.
TEST_F(PromotePrecision, WithoutTheTargetsAnswersNoArithmeticIsPromoted)
{
    vexa::vexa_set_precision_queries(nullptr);
    expectUnchanged(std::string(Declarations) + TwoTruncationsIntoAnExtension, "VexaPromotePrecision");
}

TEST_F(PromotePrecision, UseAnalysisFlags)
{
    // The expected flags of one use pattern. Each row expects exactly one of the four to be set,
    // so a use sorted into a second group by mistake fails as well.
    struct Case {
        const char *Uses;
        bool NonFloat, HalfCapable, FullPrecision, VaryingCoord;
    };
    const Case Cases[] = {
        {CoordinateUses, false, false, false, true},
        {"  %e = fpext half %v.0 to float\n  %d = fdiv float %e, 3.0\n  ret float %d\n", false, false, true, false},
        {"  %e = fpext half %v.0 to float\n  %d = fadd float %e, 3.0\n  ret float %d\n", false, true, false, false},
        // Only the first operand that holds the value is asked.
        {"  %e = fpext half %v.0 to float\n  %d = call float @llvm.fma.f32(float %e, float 1.0, float %e)\n"
         "  ret float %d\n",
         false, true, false, false},
        {"  %e = fpext half %v.0 to float\n  %d = call float @llvm.fma.f32(float 1.0, float 1.0, float %e)\n"
         "  ret float %d\n",
         false, false, true, false},
        {"  %h = fadd half %v.0, %v.0\n  %e = fpext half %h to float\n  ret float %e\n", true, false, false, false},
    };
    // The rows hold plain pointers, so these two strings must stay alive and unchanged until the
    // loop below has ended. Swapped coordinates and a refused descriptor both count as uses that
    // need full precision, not as varying coordinates.
    const std::string Swapped = coordinateUses("%yf", "%xf", "73953280");
    const std::string Refused = coordinateUses("%xf", "%yf", "0");
    std::vector<Case> All(std::begin(Cases), std::end(Cases));
    All.push_back({Swapped.c_str(), false, false, true, false});
    All.push_back({Refused.c_str(), false, false, true, false});
    for (const Case &K : All) {
        SCOPED_TRACE(K.Uses);
        std::string Uses = K.Uses;
        // Rows that read %v.0 get an extract of lane 0 put in front; the coordinate rows extract
        // their own lanes from %v.
        if (Uses.find("%v.0") != std::string::npos)
            Uses = "  %v.0 = extractelement <2 x half> %v, i32 0\n" + Uses;
        M = parseIR(C, std::string(Declarations) + varying("<2 x half>", 0, Uses.c_str()));
        ASSERT_NE(M, nullptr);
        vexa::HalfUseFlags Flags;
        vexa::analyseHalfUses(findInst(f(), "v"), Flags);
        EXPECT_EQ(Flags.NonFloatUse, K.NonFloat);
        EXPECT_EQ(Flags.HalfCapableUse, K.HalfCapable);
        EXPECT_EQ(Flags.FullPrecisionUse, K.FullPrecision);
        EXPECT_EQ(Flags.VaryingCoordUse, K.VaryingCoord);
    }
}

// The shuffle has two inputs of two lanes, so mask values 0 and 1 select from the first and 2 and
// 3 from the second. %e0 takes mask value 1, lane 1 of %v; %f2 takes 2, lane 0 of the second
// input, which is %v again. An undef lane, a variable index and a whole shuffled vector lead to no
// load.
TEST_F(PromotePrecision, TheVaryingTraceFollowsExtractsShufflesAndExtensions)
{
    M = parseIR(C, std::string(Declarations) + R"(
define void @f(i32 %s, i32 %addr, i32 %i) {
  %v = call <2 x half> @llvm.drovane.1520.v2f16(i64 0, i32 %s, i32 %addr)
  %w = shufflevector <2 x half> %v, <2 x half> %v, <4 x i32> <i32 1, i32 undef, i32 2, i32 0>
  %e0 = extractelement <4 x half> %w, i32 0
  %e1 = extractelement <4 x half> %w, i32 1
  %e2 = extractelement <4 x half> %w, i32 2
  %f2 = fpext half %e2 to float
  %ei = extractelement <2 x half> %v, i32 %i
  ret void
}
)");
    ASSERT_NE(M, nullptr);
    CallInst *Load = cast<CallInst>(findInst(f(), "v"));
    const struct {
        const char *Name;
        CallInst *Load;
        int64_t Element;
    } Cases[] = {
        {"e0", Load, 1}, {"e1", nullptr, 0}, {"f2", Load, 0}, {"ei", nullptr, 0}, {"w", nullptr, 0}, {"v", Load, -1},
    };
    for (const auto &K : Cases) {
        SCOPED_TRACE(K.Name);
        // 99 is no expected element, so a trace that finds the load but forgets to set the lane is
        // noticed. The value is not checked when no load is found.
        int64_t Element = 99;
        EXPECT_EQ(vexa::traceVaryingElement(findInst(f(), K.Name), Element), K.Load);
        if (K.Load != nullptr) {
            EXPECT_EQ(Element, K.Element);
        }
    }
}

// Dead code may hold a shuffle that uses itself; the walks over uses and
// lanes see it once and end.
const char SelfShuffleUses[] = R"(  %e = fpext half %v.0 to float
  %q = fdiv float %e, 3.0
  ret float %q
dead:
  %self = shufflevector <2 x half> %self, <2 x half> %v, <2 x i32> <i32 0, i32 3>
  %sx = extractelement <2 x half> %self, i32 0
  %sxf = fpext half %sx to float
  %sy = extractelement <2 x half> %v, i32 1
  %syf = fpext half %sy to float
  %st = call <4 x float> (float, float, i64, i32, i32, ...) @llvm.drovane.1646.v4f32.f32(float %sxf, float %syf, i64 73953280, i32 0, i32 0)
  br label %dead
)";

// Lane 0 of %self is lane 0 of %self, so a trace without a record of visited values would go round
// for ever. The verifier accepts such an instruction in unreachable code, which is why it stands
// after the return, in a block of its own.
TEST_F(PromotePrecision, ASelfReferencingShuffleInDeadCodeEndsTheWalks)
{
    const std::string Uses = std::string("  %v.0 = extractelement <2 x half> %v, i32 0\n") + SelfShuffleUses;
    M = parseIR(C, std::string(Declarations) + varying("<2 x half>", 65537, Uses.c_str()));
    ASSERT_NE(M, nullptr);
    int64_t Element = 99;
    EXPECT_EQ(vexa::traceVaryingElement(findInst(f(), "sx"), Element), nullptr);
    vexa::HalfUseFlags Flags;
    vexa::analyseHalfUses(findInst(f(), "v"), Flags);
    EXPECT_FALSE(Flags.NonFloatUse);
    EXPECT_FALSE(Flags.HalfCapableUse);
    EXPECT_TRUE(Flags.FullPrecisionUse);
    // The second coordinate of the dead fetch comes from %v, but the first one leads to no load,
    // so the fetch does not count as reading varying coordinates.
    EXPECT_FALSE(Flags.VaryingCoordUse);

    // The division needs the full value: reloaded in float, dead code and
    // all, and the module verifies.
    EXPECT_TRUE(run(varying("<2 x half>", 65537, Uses.c_str())));
    // The low part of 65537 is non-zero, so the whole vector is reloaded through 1520 and not
    // through 1523.
    Function *Reload = M->getFunction("llvm.drovane.1520.v2f32");
    ASSERT_NE(Reload, nullptr);
    EXPECT_EQ(Reload->getNumUses(), 1u);
    EXPECT_TRUE(findInst(f(), "v")->use_empty());
}

// Forty levels of shuffles that each read the level below twice, swapping
// the two lanes: an even number of swaps gives the varying's own lanes.
std::string swappedChain(unsigned Levels)
{
    // Each level swaps the lanes of the one below and names it for both shuffle inputs. The last
    // name is what the two extracts then read.
    std::string Uses;
    std::string Below = "%v";
    for (unsigned Level = 1; Level <= Levels; Level++) {
        std::string Name = "%c" + std::to_string(Level);
        Uses += "  " + Name + " = shufflevector <2 x half> " + Below + ", <2 x half> " + Below +
                ", <2 x i32> <i32 1, i32 0>\n";
        Below = Name;
    }
    std::string Coordinates = CoordinateUses;
    for (const char *Extract : {"%x = extractelement <2 x half> %v", "%y = extractelement <2 x half> %v"}) {
        const std::string From(Extract);
        // Cuts the two characters "%v" off the end and puts the last level there: with 40 levels
        // "%x = extractelement <2 x half> %v" ends in "%c40". With zero levels the text stays as
        // it was.
        Coordinates.replace(Coordinates.find(From), From.size(), From.substr(0, From.size() - 2) + Below);
    }
    return Uses + Coordinates;
}

// Every level names the one below twice, so a walk that follows each use separately would take 2
// to the power of 40 paths, about a million million, and the test would not end in practice.
TEST_F(PromotePrecision, ADeepChainOfDoubleReadsIsWalkedOncePerValue)
{
    const std::string Uses = swappedChain(40);
    M = parseIR(C, std::string(Declarations) + varying("<2 x half>", 65537, Uses.c_str()));
    ASSERT_NE(M, nullptr);
    CallInst *Load = cast<CallInst>(findInst(f(), "v"));
    // Forty swaps cancel out, so %x is lane 0 and %y lane 1 of the load. An odd number of levels
    // would exchange them, and the fetch would no longer see the coordinates in order.
    for (const auto &K : {std::make_pair("x", int64_t(0)), std::make_pair("y", int64_t(1))}) {
        SCOPED_TRACE(K.first);
        int64_t Element = 99;
        EXPECT_EQ(vexa::traceVaryingElement(findInst(f(), K.first), Element), Load);
        EXPECT_EQ(Element, K.second);
    }
    vexa::HalfUseFlags Flags;
    vexa::analyseHalfUses(Load, Flags);
    EXPECT_FALSE(Flags.NonFloatUse);
    EXPECT_FALSE(Flags.HalfCapableUse);
    EXPECT_FALSE(Flags.FullPrecisionUse);
    EXPECT_TRUE(Flags.VaryingCoordUse);

    // Plain coordinates with a non-zero constant stay half; with a zero
    // constant they are reloaded at the centre.
    expectUnchanged(std::string(Declarations) + varying("<2 x half>", 65537, Uses.c_str()), "VexaPromotePrecision");
    EXPECT_TRUE(run(varying("<2 x half>", 0, Uses.c_str())));
    ASSERT_NE(M->getFunction("llvm.drovane.1523.v2f32"), nullptr);
    EXPECT_TRUE(findInst(f(), "v")->use_empty());
}

TEST(PromotePrecisionPass, RegistrationAndName)
{
    // The lookup uses the same string that the other tests pass to runPasses, so a renamed
    // registration shows up here first as a null result.
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaPromotePrecision"));
    ASSERT_NE(Info, nullptr);
    // The registered description is empty, while the pass object reports a readable name; the two
    // are separate strings and are checked separately.
    EXPECT_EQ(Info->getPassName(), "");
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    // createPass gives the caller a new object to own, as does the factory function below, so both
    // results go into a unique_ptr.
    std::unique_ptr<Pass> P(Info->createPass());
    ASSERT_NE(dynamic_cast<vexa::VexaPromotePrecision *>(P.get()), nullptr);
    EXPECT_EQ(P->getPassKind(), PT_Function);
    std::unique_ptr<Pass> Made(vexa::createVexaPromotePrecisionPass());
    EXPECT_EQ(Made->getPassName(), "Vexa Promote Precision");
    // LLVM identifies a pass by the address of its ID, so the factory and the registry must agree
    // on it for both to mean the same pass.
    EXPECT_EQ(Made->getPassID(), Info->getTypeInfo());
}

} // namespace
