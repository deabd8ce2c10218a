// Per-fragment splitting: when a function is split, the names, request
// lists and flags of both halves, the centre loads of the per-fragment
// half, the variant selects, and the cost rule that decides without them.

#include "compiler/backend/passes/shader/vexa_passes_per_fragment.h"
#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/passes/passes_runner.h"
#include "tests/compiler/backend/passes/passes_shader.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Operator.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;
using namespace vexa;

namespace {

namespace vi = intrinsic;

// The constructor of FragmentShader puts these in front of each body. The centre load is not among
// them, so its declaration has to come from the pass when it makes one.
const char Declarations[] = "declare float @llvm.drovane.1656.f32(float, float, i32) nounwind readnone\n"
                            "declare <4 x float> @llvm.drovane.1520.v4f32(i64, i32, i32)\n"
                            "declare i32 @llvm.drovane.1476()\n";

// A sample-mode varying load (upper field 5) with its coverage operand,
// and a select on the per-fragment flag.
const char Fragment[] = R"(
define float @main(i32 %addr) {
  %cov = call i32 @llvm.drovane.1476()
  %v = call <4 x float> @llvm.drovane.1520.v4f32(i64 327682, i32 %cov, i32 %addr)
  %e = extractelement <4 x float> %v, i32 0
  %s = call float @llvm.drovane.1656.f32(float 1.0, float 2.0, i32 2048)
  %r = fadd float %e, %s
  ret float %r
}
)";

// Fixture for one fragment shader module. A test sets module fields and request words first, runs
// the pass, and then reads names, records and loads. The record returned by request is still of
// use after the run, as it shows which half kept the original one.
struct FragmentShader : PassesShader {
    VexaModuleMetadata *Module;

    explicit FragmentShader(const std::string &Body) : PassesShader(Declarations + Body), Module(fragment())
    {
        // Tests write per_sample_shading, unsafe_math and signed_zeros through momd, so the chunk
        // has to exist before they do.
        Module->momd = make<cmpbe_chunk_MOMD>();
    }
    // Words is the list of requested variants. Variant is the flag word the function carries
    // already before the run.
    VexaFunctionMetadata *request(std::initializer_list<uint32_t> Words, uint32_t Variant = 0,
                                  const char *Name = "main")
    {
        VexaFunctionMetadata *R = requestVariants(Name, Words);
        R->fsha.variant = Variant;
        return R;
    }
    bool run(const char *Features = "")
    {
        PassesTestTargetMachine TM(Features);
        PassesRun Run = runPasses(*Mod, {"VexaPerFragment"}, &TM);
        EXPECT_TRUE(Run.Ok);
        return Run.Changed;
    }
    Function *fn(const char *Name) { return Mod->getFunction(Name); }
};

std::vector<uint32_t> requestsOf(const VexaFunctionMetadata *R)
{
    return std::vector<uint32_t>(R->fnmd->tvar, R->fnmd->tvar + R->fnmd->nof_tvar);
}

// What the select's place (operand 1 of %r) holds.
Value *selectUse(Function &F)
{
    return cast<Instruction>(findInst(F, "r"))->getOperand(1);
}

// Equal constants of one context are the same object, so the result can be compared with an
// operand by pointer.
Constant *floatConstant(LLVMContext &C, float V)
{
    return ConstantFP::get(Type::getFloatTy(C), V);
}

CallInst *centreLoad(Function &F)
{
    for (Instruction &I : instructions(F))
        if (CallInst *Call = vexa_intrinsic_call(&I, vi::drovane_ld_var_center))
            return Call;
    return nullptr;
}

TEST(PassesPerFragment, RegisteredUnderItsArgumentWithItsName)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaPerFragment"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    std::unique_ptr<Pass> P(Info->createPass());
    // It is a function pass even though a split adds a second function to the module.
    EXPECT_EQ(P->getPassKind(), PT_Function);
    EXPECT_EQ(P->getPassName(), "Vexa Per Fragment");
    std::unique_ptr<Pass> Made(createVexaPerFragmentPass());
    // 0x800 is 2048, the mask of the select in Fragment.
    EXPECT_EQ(static_cast<VexaPerFragment *>(Made.get())->VariantFlag, 0x800u);
}

TEST(PassesPerFragment, AFunctionAlreadyPerFragmentIsLeftAlone)
{
    FragmentShader S(Fragment);
    // The record carries 0x800 before the run, so there is no rename and no split, and even the
    // select that the flag would answer stays.
    S.request({0x800, 0}, 0x800);
    EXPECT_FALSE(S.run());
    EXPECT_NE(S.fn("main"), nullptr);
    EXPECT_EQ(intrinsicCallCount(*S.fn("main"), vi::drovane_variant_select_all), 1u);
}

TEST(PassesPerFragment, OnlyPerFragmentRequestsRenameInPlace)
{
    FragmentShader S(Fragment);
    // Both words contain 0x800, since 0x801 is 0x800 | 1. With no request for the other half there
    // is nothing to clone, so the function keeps its record and its list and takes the new name.
    VexaFunctionMetadata *R = S.request({0x800, 0x801});
    ASSERT_TRUE(S.run());
    EXPECT_EQ(definedFunctionCount(*S.Mod), 1u);
    Function &F = *S.fn("main__perfragment");
    EXPECT_EQ(S.recordOf("main__perfragment"), R);
    EXPECT_EQ(requestsOf(R), (std::vector<uint32_t>{0x800, 0x801}));
    EXPECT_EQ(R->fsha.variant, 0x800u);
    // 1656 wants all bits of its mask: 0x800 & 2048 equals 2048, so operand 0, which is 1.0, is
    // chosen.
    EXPECT_EQ(selectUse(F), floatConstant(S.C, 1.0f));
    EXPECT_EQ(intrinsicCallCount(F, vi::drovane_variant_select_all), 0u) << "the resolved select is deleted";

    // The sample-mode load is read at the centre, same upper field, no
    // coverage operand.
    EXPECT_EQ(intrinsicCallCount(F, vi::drovane_ld_var), 0u);
    CallInst *Load = centreLoad(F);
    ASSERT_NE(Load, nullptr);
    EXPECT_EQ(Load->getName(), "PerFragment_LDVar");
    ASSERT_EQ(Load->arg_size(), 2u);
    // The old word 327682 is 5 * 65536 + 2. The upper field 5 is kept and the low field goes from
    // 2 to 0, giving 327680.
    EXPECT_EQ(Load->getArgOperand(0), ConstantInt::get(Type::getInt64Ty(S.C), 5u << 16));
    // The address was argument 2 and moves to 1, since the coverage argument before it is gone.
    EXPECT_EQ(Load->getArgOperand(1), F.getArg(0));
    EXPECT_EQ(cast<ExtractElementInst>(findInst(F, "e"))->getVectorOperand(), Load);
}

TEST(PassesPerFragment, MixedRequestsSplitIntoTwoFunctions)
{
    FragmentShader S(Fragment);
    // The list is divided by bit 0x800 with the order kept: {0x800} for one half and {0, 0x20} for
    // the other.
    VexaFunctionMetadata *R = S.request({0, 0x800, 0x20});
    ASSERT_TRUE(S.run());
    EXPECT_EQ(definedFunctionCount(*S.Mod), 2u);

    Function &P = *S.fn("main__perfragment");
    // The original function becomes the per-fragment half and keeps its record, while the clone
    // takes over the name main with a new record. A pointer such as R, taken before the run,
    // therefore describes main__perfragment afterwards.
    EXPECT_EQ(S.recordOf("main__perfragment"), R);
    EXPECT_EQ(requestsOf(R), (std::vector<uint32_t>{0x800}));
    EXPECT_EQ(R->fsha.variant, 0x800u);
    EXPECT_EQ(selectUse(P), floatConstant(S.C, 1.0f));
    EXPECT_NE(centreLoad(P), nullptr);

    Function &W = *S.fn("main");
    VexaFunctionMetadata *WR = S.recordOf("main");
    ASSERT_NE(WR, nullptr);
    EXPECT_NE(WR, R);
    EXPECT_EQ(requestsOf(WR), (std::vector<uint32_t>{0, 0x20}));
    EXPECT_EQ(WR->fsha.variant, 0u);
    // The flags of the clone are 0 and lack 0x800, so its select gives operand 1.
    EXPECT_EQ(selectUse(W), floatConstant(S.C, 2.0f));
    EXPECT_EQ(intrinsicCallCount(W, vi::drovane_variant_select_all), 0u);
    EXPECT_EQ(intrinsicCallCount(W, vi::drovane_ld_var), 1u) << "the clone keeps its sample-mode load";
    EXPECT_EQ(centreLoad(W), nullptr);
}

TEST(PassesPerFragment, PerSampleShadingNeverSplits)
{
    FragmentShader S(Fragment);
    S.Module->momd->per_sample_shading = 1;
    VexaFunctionMetadata *R = S.request({0x800, 0});
    // Nothing is split, yet the run reports a change, because the select is still resolved with
    // flags 0 and gives 2.0.
    EXPECT_TRUE(S.run());
    EXPECT_EQ(definedFunctionCount(*S.Mod), 1u);
    Function &F = *S.fn("main");
    EXPECT_EQ(selectUse(F), floatConstant(S.C, 2.0f));
    EXPECT_EQ(R->fsha.variant, 0u);
    EXPECT_EQ(intrinsicCallCount(F, vi::drovane_ld_var), 1u);
}

TEST(PassesPerFragment, OnlySelectsOnExactlyThePerFragmentFlagCount)
{
    // 0x820 is no select of this pass: with the preload flag nothing forces
    // the split, and the select stays.
    FragmentShader S(Fragment);
    // 0x820 is 0x800 | 0x20, so it contains the flag without being equal to it.
    cast<CallInst>(findInst(*S.fn("main"), "s"))->setArgOperand(2, ConstantInt::get(Type::getInt32Ty(S.C), 0x820));
    S.request({0x800, 0});
    EXPECT_FALSE(S.run("+isa_implements_sample_location_message_preloads"));
    EXPECT_EQ(definedFunctionCount(*S.Mod), 1u);
    EXPECT_EQ(intrinsicCallCount(*S.fn("main"), vi::drovane_variant_select_all), 1u);
    EXPECT_TRUE(isa<CallInst>(selectUse(*S.fn("main"))));
}

TEST(PassesPerFragment, WithThePreloadFlagTheSampleLoadsStay)
{
    FragmentShader S(Fragment);
    S.request({0x800});
    // The feature holds back the load rewrite alone: the rename and the select go on as without
    // it, and the load keeps its sample mode and coverage operand.
    EXPECT_TRUE(S.run("+isa_implements_sample_location_message_preloads"));
    Function &F = *S.fn("main__perfragment");
    EXPECT_EQ(intrinsicCallCount(F, vi::drovane_ld_var), 1u);
    EXPECT_EQ(centreLoad(F), nullptr);
    EXPECT_EQ(selectUse(F), floatConstant(S.C, 1.0f));
}

TEST(PassesPerFragment, TheNewLoadsTakeTheModulesFastMathFlags)
{
    // unsafe_math turns on nnan and contract, and nsz follows as well when signed_zeros is 0. In
    // the first row signed_zeros is 0 too, but without unsafe_math no flag is set.
    const struct {
        uint8_t UnsafeMath, SignedZeros;
        bool NoNaNs, NoSignedZeros, Contract;
    } Cases[] = {
        {0, 0, false, false, false},
        {1, 1, true, false, true},
        {1, 0, true, true, true},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(testing::Message() << "unsafe " << int(Case.UnsafeMath) << " signed zeros "
                                        << int(Case.SignedZeros));
        FragmentShader S(Fragment);
        S.Module->momd->unsafe_math = Case.UnsafeMath;
        S.Module->momd->signed_zeros = Case.SignedZeros;
        S.request({0x800});
        ASSERT_TRUE(S.run());
        CallInst *Load = centreLoad(*S.fn("main__perfragment"));
        ASSERT_NE(Load, nullptr);
        FastMathFlags Flags = cast<FPMathOperator>(Load)->getFastMathFlags();
        EXPECT_EQ(Flags.noNaNs(), Case.NoNaNs);
        EXPECT_EQ(Flags.noSignedZeros(), Case.NoSignedZeros);
        EXPECT_EQ(Flags.allowContract(), Case.Contract);
        EXPECT_FALSE(Flags.noInfs());
        EXPECT_FALSE(Flags.allowReassoc());
    }
}

// A function without selects: L sample-mode loads (sharing one coverage
// call), Extra further loads, and plain additions up to N instructions.
std::string countedFunction(unsigned L, unsigned Extra, unsigned N, bool CoverageOperand = true)
{
    std::string Body = "define float @main(i32 %addr, float* %p) {\n  %cov = call i32 @llvm.drovane.1476()\n";
    // N has to be at least 2 + L + Extra, or the function gets longer than N. With L 2, Extra 8
    // and N 40, 12 instructions are used up and 28 additions follow; with L 0, Extra 10 and N 12
    // there are none.
    unsigned Used = 2; // the coverage call and the return
    // Without the coverage operand the loads take %addr in its place. %cov is still emitted, so
    // the instruction count does not change.
    std::string Sample = CoverageOperand ? "%cov" : "%addr";
    for (unsigned I = 0; I < L; I++, Used++)
        Body += "  %v" + std::to_string(I) + " = call <4 x float> @llvm.drovane.1520.v4f32(i64 2, i32 " + Sample +
                ", i32 %addr)\n";
    for (unsigned I = 0; I < Extra; I++, Used++)
        Body += "  %l" + std::to_string(I) + " = load float, float* %p\n";
    std::string Last = "0.0";
    // Each addition reads the one before it and the return reads the last, so none of them is
    // dead.
    for (unsigned I = 0; Used < N; I++, Used++) {
        Body += "  %a" + std::to_string(I) + " = fadd float " + Last + ", 1.0\n";
        Last = "%a" + std::to_string(I);
    }
    return Body + "  ret float " + Last + "\n}\n";
}

TEST(PassesPerFragment, WithoutSelectsTheCostRuleDecides)
{
    // In the first row the two sample loads and eight plain loads are 10 messages at 5 each, and
    // the other 40 - 10 - 2 = 28 bring the cost to 78. N 43 makes it 81, over the limit of 80. The
    // last three rows do not split whatever their cost: the feature is missing, or no load counts
    // as a sample-mode load.
    const struct {
        const char *What;
        unsigned L, Extra, N;
        const char *Features;
        bool CoverageOperand;
        bool Split;
    } Cases[] = {
        {"cost 78", 2, 8, 40, "+messagepreloaddescriptor", true, true},
        {"cost 81", 2, 8, 43, "+messagepreloaddescriptor", true, false},
        {"no preload descriptor", 2, 8, 40, "", true, false},
        {"no sample-mode load", 0, 10, 12, "+messagepreloaddescriptor", true, false},
        {"loads without a coverage operand", 2, 8, 40, "+messagepreloaddescriptor", false, false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        FragmentShader S(countedFunction(Case.L, Case.Extra, Case.N, Case.CoverageOperand));
        // Checks the helper itself, since the costs in the table hold for exactly N instructions.
        ASSERT_EQ(countInsts(*S.fn("main"), [](Instruction &) { return true; }), Case.N);
        S.request({0x800, 0});
        EXPECT_EQ(S.run(Case.Features), Case.Split);
        EXPECT_EQ(S.fn("main__perfragment") != nullptr, Case.Split);
        EXPECT_EQ(definedFunctionCount(*S.Mod), Case.Split ? 2u : 1u);
        if (Case.Split) {
            // Each sample load becomes a centre load in the per-fragment half and stays as it was
            // in the clone.
            EXPECT_EQ(intrinsicCallCount(*S.fn("main__perfragment"), vi::drovane_ld_var_center), Case.L);
            EXPECT_EQ(intrinsicCallCount(*S.fn("main"), vi::drovane_ld_var), Case.L);
        }
    }
}

TEST(PassesPerFragment, TheNewLoadTakesTheOldOnesDebugLocation)
{
    FragmentShader S(std::string(R"(
define float @f(i32 %addr) !dbg !4 {
  %cov = call i32 @llvm.drovane.1476()
  %v = call <4 x float> @llvm.drovane.1520.v4f32(i64 2, i32 %cov, i32 %addr), !dbg !8
  %e = extractelement <4 x float> %v, i32 0
  ret float %e, !dbg !7
}
)") + PassesDebugInfo);
    S.request({0x800}, 0, "f");
    // The body has no select, so the cost rule has to allow the per-fragment form, and it needs
    // the descriptor feature for that.
    EXPECT_TRUE(S.run("+messagepreloaddescriptor"));
    CallInst *Load = centreLoad(*S.fn("f__perfragment"));
    ASSERT_NE(Load, nullptr);
    ASSERT_TRUE(Load->getDebugLoc());
    EXPECT_EQ(Load->getDebugLoc().getLine(), 3u);
}

TEST(PassesPerFragment, ALoadWithoutItsCoverageOperandIsNotRewritten)
{
    // The select forces the split; only the load with the coverage operand
    // becomes a centre load.
    std::string Body = Fragment;
    // %w has the same sample mode as a load that is rewritten, but %addr where the coverage call
    // belongs. The text searched for must exist in Fragment: with npos as the position, insert
    // would throw.
    Body.insert(Body.find("  %e ="), "  %w = call <4 x float> @llvm.drovane.1520.v4f32(i64 2, i32 %addr, i32 %addr)\n");
    FragmentShader S(Body);
    S.request({0x800});
    ASSERT_TRUE(S.run());
    Function &F = *S.fn("main__perfragment");
    EXPECT_EQ(intrinsicCallCount(F, vi::drovane_ld_var_center), 1u);
    EXPECT_EQ(intrinsicCallCount(F, vi::drovane_ld_var), 1u);
    EXPECT_TRUE(vexa_intrinsic_call(findInst(F, "w"), vi::drovane_ld_var) != nullptr);
}

TEST(PassesPerFragment, CostRule)
{
    // The empty braces clear the whole view, so each one has just the feature that is set after
    // it.
    VexaFeatureView Descriptor = {};
    Descriptor.messagepreloaddescriptor = 1;
    VexaFeatureView Byte28 = {};
    Byte28.Byte28 = 1;
    VexaFeatureView Both = Descriptor;
    Both.Byte28 = 1;
    // The rows decided by cost fit 5 * (A + (L - 2) + (T - 2)) + (N - A - L - T), where a
    // difference below 0 counts as 0, and they split up to and including 80. For {3, 0, 0, 3, 2}
    // that is 5 * (3 + 1) + 0 = 20.
    const struct {
        const VexaFeatureView *View;
        // The rows with N 1000 split through their texture counts in spite of their size. With
        // byte 28 clear, 1/1 is enough; with it set, T_all has to exceed T, so 2/3 splits and 2/2
        // does not. With L 0 even three textures do not help.
        VexaPerFragmentCounts Counts; // L, T, T_all, A, N
        bool Split;
    } Cases[] = {
        {&Descriptor, {0, 0, 0, 0, 1}, false},     {&Descriptor, {0, 3, 3, 0, 1}, false},
        {&Descriptor, {2, 0, 0, 10, 40}, true},    {&Descriptor, {2, 0, 0, 10, 43}, false},
        {&Descriptor, {4, 0, 0, 10, 32}, true},                                           // 5 * 12 + 18 = 78
        {&Descriptor, {4, 0, 0, 10, 35}, false},                                          // 5 * 12 + 21 = 81
        {&Descriptor, {3, 0, 0, 3, 2}, true},                                             // N below A + L counts as 0
        {nullptr, {2, 0, 0, 10, 40}, false},       {nullptr, {1, 1, 1, 100, 1000}, true}, // byte 28 reads 0
        {&Descriptor, {1, 1, 1, 100, 1000}, true}, {&Byte28, {1, 2, 2, 0, 5}, false},
        {&Byte28, {1, 2, 3, 100, 1000}, true},     {&Both, {2, 3, 3, 10, 40}, true}, // 5 * (10 + 0 + 1) + 25 = 80
        {&Both, {2, 3, 3, 10, 41}, false},                                           // 81
        {&Both, {2, 3, 4, 10, 1000}, true},
    };
    for (const auto &Case : Cases) {
        const VexaPerFragmentCounts &C = Case.Counts;
        SCOPED_TRACE(testing::Message() << "L " << C.ModeTwoLoads << " T " << C.TextureCandidates << "/"
                                        << C.QualifyingTextures << " A " << C.Messages << " N " << C.Instructions);
        // The rule depends on the view and the counts alone, so it is called here without a
        // module, and a null view has to give an answer too.
        EXPECT_EQ(vexa_per_fragment_split_pays(Case.View, C), Case.Split);
    }
}

} // namespace
