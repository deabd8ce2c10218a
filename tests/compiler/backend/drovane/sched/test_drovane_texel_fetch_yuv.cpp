// The texel-fetch YUV rewrite on a Drovane target machine: which fetches it
// takes, the sample it builds, and what it leaves alone.

#include "compiler/backend/drovane/sched/vexa_drovane_texel_fetch_yuv.h"

#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/passes/passes_shader.h"

#include <llvm/Analysis/ConstantFolding.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/LegacyPassManager.h>

using namespace llvm;
using namespace vexa;

namespace {

// Kind 6 (texel fetch) with format 3 (bits 24-27) and bit 28.
constexpr uint64_t Fetch = 0x6000ull | 0x3000000ull | 0x10000000ull;

// The call text must define %fetch, since the return reads it. It lands after a loop, so a fetch
// can use the arguments %x, %y and %u (index 2) as values that are not constant, or %loop as one
// that changes with each turn.
std::string shader(const std::string &Call)
{
    return "declare <4 x float> @llvm.drovane.1646.v4f32.i32(i32, i32, i64, i32, i32)\n"
           "declare <4 x float> @llvm.drovane.1646.v4f32.i32.x(i32, i32, i64, i32, i32, ...)\n"
           "define <4 x float> @f(i32 %x, i32 %y, i32 %u) {\n"
           "entry:\n"
           "  br label %body\n"
           "body:\n"
           "  %loop = phi i32 [ %next, %body ], [ 0, %entry ]\n"
           "  %next = add i32 %loop, 1\n"
           "  %c = icmp ult i32 %next, 4\n"
           "  br i1 %c, label %body, label %done\n"
           "done:\n" +
           Call +
           "  ret <4 x float> %fetch\n"
           "}\n";
}

// Arguments 0 to 4 are the two coordinates, the descriptor, the unit and Fourth. Extra is pasted
// straight after them and so has to bring its own leading comma; its default makes a call of six
// arguments, with 7 as argument 5.
std::string fetch(const char *X, const char *Y, uint64_t Descriptor, const char *Unit, const char *Fourth = "i32 0",
                  const char *Extra = ", i32 7")
{
    return std::string("  %fetch = call <4 x float> (i32, i32, i64, i32, i32, ...) @llvm.drovane.1646.v4f32.i32.x(") +
           X + ", " + Y + ", i64 " + std::to_string(Descriptor) + ", " + Unit + ", " + Fourth + Extra + ")\n";
}

// A module with its symbols, the machine the pass runs for, and helpers to run the pass and read
// the result. Plain is a member so that the address given to setType stays valid as long as the
// fixture does.
struct YuvShader : PassesShader {
    std::unique_ptr<DrovaneTargetMachine> TM;
    VexaTypeDesc Plain = {};

    YuvShader(const std::string &IR, const char *Features = "+hw_issue_gx01_8343", bool Symbols = true)
        : PassesShader(IR), TM(drovane_test_machine("drovane---vbs2", "Gx02.r0p3", Features))
    {
        // Stopping here leaves out the fragment setup, both samplers and the size symbol, so a
        // test can build its own mix of them.
        if (!Symbols)
            return;
        fragment();
        // Unit 0: an external sampler; unit 1: an ordinary one.
        Plain = sampler(2);
        for (uint32_t Unit : {0u, 1u}) {
            VexaSymbolBuilder S(*Mod);
            S.setAddressSpace(107);
            S.setAddress(Unit);
            S.setType(&Plain);
            // Both units share one type, so this flag alone sets the external sampler apart from
            // the ordinary one.
            S.getSymbol()->symd->may_read_yuv = Unit == 0;
        }
        // The size symbol has to match the stage: SizeSymbolAndStageGate puts the vertex name in a
        // fragment module and the fetch then stays.
        symbol("gl_vexa_TextureSizesFragment").setAddressSpace(100);
    }

    // Returns whether the pass manager reported a change. The verifier runs either way, and it
    // answers true for broken IR, hence the EXPECT_FALSE.
    bool run()
    {
        legacy::PassManager PM;
        // The pass configuration goes in ahead of the pass, so that the pass can find the target
        // machine through it. The manager owns both passes and deletes them when it goes out of
        // scope; TM stays with the fixture.
        PM.add(TM->createPassConfig(PM));
        PM.add(createDrovaneTexelFetchYUVPass());
        bool Changed = PM.run(*Mod);
        EXPECT_FALSE(verifyModule(*Mod, &errs()));
        return Changed;
    }
    Function &f() { return *Mod->getFunction("f"); }
    // Gives the first drovane_tex call, or null. The original fetch carries the same intrinsic id,
    // so finding a call does not show that a rewrite took place; the tests look at its operands or
    // at the result of run().
    CallInst *sample()
    {
        for (Instruction &I : instructions(f()))
            if (vexa_intrinsic_id(&I) == intrinsic::drovane_tex)
                return cast<CallInst>(&I);
        return nullptr;
    }
    // The stored sizes (width and height minus one) and reciprocals made
    // known, then everything folded, so that the coordinates read as
    // constants.
    void foldWithSizes(uint16_t W1, uint16_t H1)
    {
        // The replaced calls are gathered here and erased after the scan, because erasing one
        // inside the plain range loop would invalidate its iterator.
        SmallVector<Instruction *, 8> Known;
        for (Instruction &I : instructions(f())) {
            const intrinsic::ID Id = vexa_intrinsic_id(&I);
            if (Id == intrinsic::drovane_ld_uniform_fau)
                I.replaceAllUsesWith(ConstantDataVector::get(C, ArrayRef<uint16_t>({W1, H1})));
            else if (Id == intrinsic::drovane_recip_fast)
                I.replaceAllUsesWith(IRBuilder<>(&I).CreateFDiv(ConstantFP::get(I.getType(), 1.0), I.getOperand(0)));
            else
                continue;
            Known.push_back(&I);
        }
        for (Instruction *I : Known)
            I->eraseFromParent();
        // One folded instruction can turn the operands of another into constants, so the scan
        // repeats until a whole round folds nothing. The early-increment range steps past an
        // instruction before the body erases it.
        for (bool Again = true; Again;) {
            Again = false;
            for (Instruction &I : make_early_inc_range(instructions(f())))
                if (Constant *K = ConstantFoldInstruction(&I, Mod->getDataLayout())) {
                    I.replaceAllUsesWith(K);
                    I.eraseFromParent();
                    Again = true;
                }
        }
    }
};

// A fetch with constant operands from unit 0, the external sampler, must be replaced by one
// sample. The operands are checked as the pass leaves them, and the coordinates once more after
// folding with a known size.
TEST(DrovaneTexelFetchYUV, ExternalFetchBecomesACentredSample)
{
    YuvShader S(shader(fetch("i32 0", "i32 0", Fetch, "i32 0")));
    ASSERT_NE(S.TM, nullptr);
    ASSERT_TRUE(S.run());
    CallInst *New = S.sample();
    ASSERT_NE(New, nullptr);
    // The new call takes over the old one's name, and the count of one below shows that the fetch
    // itself is gone.
    EXPECT_EQ(New->getName(), "fetch");
    EXPECT_EQ(intrinsicCallCount(S.f(), intrinsic::drovane_tex), 1u);
    // The highest unit is 1, so the sample addresses unit 0 + 2.
    EXPECT_EQ(cast<ConstantInt>(New->getArgOperand(3))->getZExtValue(), 2u);
    // Arguments 4 and 5 come over from the fetch unchanged: the default Fourth of 0 and the 7 from
    // Extra.
    EXPECT_EQ(New->getArgOperand(4), ConstantInt::get(Type::getInt32Ty(S.C), 0));
    EXPECT_EQ(New->getArgOperand(5), ConstantInt::get(Type::getInt32Ty(S.C), 7));
    // The fields are filled by position, so a change to the order of VexaTextureParams changes the
    // expected descriptor as well. Packing them here keeps the check independent of the bit
    // layout.
    VexaTextureParams P = {7, 0, 0, 0, 2, 4, 3, 1, -1, -1, 0, 0};
    EXPECT_EQ(cast<ConstantInt>(New->getArgOperand(2))->getZExtValue(), vexa_texture_descriptor_pack(P));
    // The size record sits past the highest unit: 2 * 16 bytes, and -1 as
    // the load's third operand.
    for (Instruction &I : instructions(S.f())) {
        if (vexa_intrinsic_id(&I) == intrinsic::drovane_get_uniform_buffer_offset) {
            EXPECT_EQ(cast<ConstantInt>(I.getOperand(1))->getZExtValue(), 32u);
        }
        if (vexa_intrinsic_id(&I) == intrinsic::drovane_ld_uniform_fau) {
            EXPECT_TRUE(cast<ConstantInt>(I.getOperand(2))->isMinusOne());
        }
    }
    // Texel (0, 0) of a 4x2 texture is sampled at its centre.
    S.foldWithSizes(3, 1);
    // The casts below demand constants, so they also prove that the coordinates depend on nothing
    // but the texel and the size. The stored 3 and 1 stand for 4 and 2 texels: (0 + 0.5) / 4 =
    // 0.125 and (0 + 0.5) / 2 = 0.25.
    New = S.sample();
    ASSERT_NE(New, nullptr);
    EXPECT_EQ(cast<ConstantFP>(New->getArgOperand(0))->getValueAPF().convertToFloat(), 0.125f);
    EXPECT_EQ(cast<ConstantFP>(New->getArgOperand(1))->getValueAPF().convertToFloat(), 0.25f);
    // Every defined function is marked.
    VexaFunctionMetadata *Record = S.recordOf("f");
    ASSERT_NE(Record, nullptr);
    EXPECT_NE(Record->fsha.flags & (1u << 24), 0u);
}

// With a unit known only at run time, the offset of the size record and the unit of the sample
// must be computed by instructions, whose shape is checked here. The same run covers the feature
// flag that changes the load's third operand.
TEST(DrovaneTexelFetchYUV, SizeLoadTakesZeroOnRequest)
{
    YuvShader S(shader(fetch("i32 %x", "i32 %y", Fetch, "i32 %u", "i32 0")));
    ASSERT_NE(S.TM, nullptr);
    // The unit is not a constant and argument 4 is 0: unit 0.
    const_cast<DrovaneFeatureFlags *>(S.TM->getTargetFeatureFlags())->yuvSizeLoadZero = true;
    ASSERT_TRUE(S.run());
    unsigned Loads = 0;
    Argument *Unit = S.f().getArg(2);
    for (Instruction &I : instructions(S.f()))
        if (vexa_intrinsic_id(&I) == intrinsic::drovane_ld_uniform_fau) {
            // With yuvSizeLoadZero set the third operand is 0, where the test above sees -1
            // without it.
            EXPECT_TRUE(cast<ConstantInt>(I.getOperand(2))->isZero());
            // The buffer, and the offset: the record's base plus 16 bytes a unit.
            EXPECT_EQ(vexa_intrinsic_id(I.getOperand(0)), intrinsic::drovane_default_uniform_buffer);
            // The expected tree is add(base, mul(unit, 16)), with operand order checked too. The
            // dyn_casts are asserted before use, so another shape fails the test and does not
            // crash it.
            auto *Offset = dyn_cast<BinaryOperator>(I.getOperand(1));
            ASSERT_NE(Offset, nullptr);
            EXPECT_EQ(Offset->getOpcode(), Instruction::Add);
            EXPECT_EQ(vexa_intrinsic_id(Offset->getOperand(0)), intrinsic::drovane_get_uniform_buffer_offset);
            auto *Scaled = dyn_cast<BinaryOperator>(Offset->getOperand(1));
            ASSERT_NE(Scaled, nullptr);
            EXPECT_EQ(Scaled->getOpcode(), Instruction::Mul);
            EXPECT_EQ(Scaled->getOperand(0), Unit);
            EXPECT_EQ(cast<ConstantInt>(Scaled->getOperand(1))->getZExtValue(), 16u);
            ++Loads;
        }
    // Width and height come from a single load. The count also makes sure that the checks inside
    // the loop ran at all.
    EXPECT_EQ(Loads, 1u);
    // The sample's unit is the fetch's plus the highest unit plus one.
    auto *NewUnit = dyn_cast<BinaryOperator>(S.sample()->getArgOperand(3));
    ASSERT_NE(NewUnit, nullptr);
    EXPECT_EQ(NewUnit->getOperand(0), Unit);
    // The highest unit is 1, so the addend is 1 + 1 = 2; for the constant unit 0 in the first test
    // the same sum is already folded to 2.
    EXPECT_EQ(cast<ConstantInt>(NewUnit->getOperand(1))->getZExtValue(), 2u);
}

// Each row departs from the accepted fetch in what its name says, and the pass must then leave no
// trace: no reported change, the same module text and no metadata on the function.
TEST(DrovaneTexelFetchYUV, OtherCallsAndModulesAreLeftAlone)
{
    // The kind 7 row adds 0x1000 to the descriptor, which turns 0x6000 into 0x7000 and leaves the
    // other bits as they are. The loop row needs a unit that is not constant as well, because its
    // phi sits in argument 4.
    const struct {
        const char *What;
        std::string IR;
        const char *Features;
        bool Symbols;
        // Zero keeps the language the fixture set up. A row without symbols has to use it, since
        // there is no module record to write to.
        uint32_t Language;
    } Cases[] = {
        {"no erratum", shader(fetch("i32 0", "i32 0", Fetch, "i32 0")), "-hw_issue_gx01_8343", true, 0},
        {"an ordinary sampler", shader(fetch("i32 0", "i32 0", Fetch, "i32 1")), "+hw_issue_gx01_8343", true, 0},
        {"a unit no symbol covers", shader(fetch("i32 0", "i32 0", Fetch, "i32 9")), "+hw_issue_gx01_8343", true, 0},
        {"kind 7", shader(fetch("i32 0", "i32 0", Fetch + 0x1000, "i32 0")), "+hw_issue_gx01_8343", true, 0},
        {"five arguments",
         shader("  %fetch = call <4 x float> @llvm.drovane.1646.v4f32.i32(i32 0, i32 0, i64 " + std::to_string(Fetch) +
                ", i32 0, i32 0)\n"),
         "+hw_issue_gx01_8343", true, 0},
        {"seven arguments", shader(fetch("i32 0", "i32 0", Fetch, "i32 0", "i32 0", ", i32 7, i32 8")),
         "+hw_issue_gx01_8343", true, 0},
        {"a unit carried round a loop", shader(fetch("i32 0", "i32 0", Fetch, "i32 %u", "i32 %loop")),
         "+hw_issue_gx01_8343", true, 0},
        {"no module record or size symbol", shader(fetch("i32 0", "i32 0", Fetch, "i32 0")), "+hw_issue_gx01_8343",
         false, 0},
        {"a stage of kind 7", shader(fetch("i32 0", "i32 0", Fetch, "i32 0")), "+hw_issue_gx01_8343", true, 7},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        YuvShader S(Case.IR, Case.Features, Case.Symbols);
        ASSERT_NE(S.TM, nullptr);
        if (Case.Language != 0)
            vexa_module_record(*S.Mod)->cfra->cmmn.vela.lang = Case.Language;
        // The whole module is printed before and after, so an edit that the pass failed to report
        // would still show up. Each temporary stream ends with its statement, so the string is
        // complete when it is compared.
        std::string Before;
        raw_string_ostream(Before) << *S.Mod;
        EXPECT_FALSE(S.run());
        std::string After;
        raw_string_ostream(After) << *S.Mod;
        EXPECT_EQ(Before, After);
        EXPECT_FALSE(getFunctionMD(S.f()));
    }
}

// Two gates beyond the fetch itself: the size symbol has to be the one for the module's stage, and
// a blend part lets a module through that its stage kind would keep out.
TEST(DrovaneTexelFetchYUV, SizeSymbolAndStageGate)
{
    // The external sampler is there but the size symbol is the vertex
    // stage's: the call stays.
    {
        // Built without symbols, because the fixture would otherwise add the fragment size symbol
        // that this case has to lack.
        YuvShader S(shader(fetch("i32 0", "i32 0", Fetch, "i32 0")), "+hw_issue_gx01_8343", false);
        S.fragment();
        VexaSymbolBuilder Sampler(*S.Mod);
        Sampler.setAddressSpace(107);
        Sampler.setAddress(0);
        S.Plain = S.sampler(2);
        Sampler.setType(&S.Plain);
        Sampler.getSymbol()->symd->may_read_yuv = 1;
        S.symbol("gl_vexa_TextureSizesVertex").setAddressSpace(100);
        // Unit 0 qualifies by itself, so the refusal that follows can be put down to the size
        // symbol.
        ASSERT_TRUE(drovane_yuv_texture_needs_conversion(*S.Mod, 0));
        EXPECT_FALSE(S.run());
        // The one call counted here is the untouched fetch.
        EXPECT_EQ(intrinsicCallCount(S.f(), intrinsic::drovane_tex), 1u);
        EXPECT_FALSE(getFunctionMD(S.f()));
    }
    // A module with a blend part is rewritten whatever its stage's kind.
    {
        YuvShader S(shader(fetch("i32 0", "i32 0", Fetch, "i32 0")));
        VexaModuleMetadata *Record = vexa_module_record(*S.Mod);
        // The same value makes the pass refuse the module in the test above; the blend record set
        // next is what turns the answer round.
        Record->cfra->cmmn.vela.lang = 7;
        Record->cble = S.make<cmpbe_chunk_CBLE>();
        EXPECT_TRUE(S.run());
    }
}

// The two unit queries are called directly and the pass is not run. Symbols are added step by
// step, so each later answer is for all the symbols added so far.
TEST(DrovaneTexelFetchYUV, UnitQueriesOverTheSymbols)
{
    YuvShader S(shader(fetch("i32 0", "i32 0", Fetch, "i32 0")));
    EXPECT_EQ(drovane_yuv_highest_texture_unit(*S.Mod), 1u);
    EXPECT_TRUE(drovane_yuv_texture_needs_conversion(*S.Mod, 0));
    EXPECT_FALSE(drovane_yuv_texture_needs_conversion(*S.Mod, 1));
    EXPECT_FALSE(drovane_yuv_texture_needs_conversion(*S.Mod, 2));
    // An image of two units at 4 holds unit 5; images do not count for the
    // highest unit.
    const VexaTypeDesc Two = S.array(2, S.sampler(89));
    // Two elements from address 4 cover units 4 and 5, so 5 is taken and 6 is not. The test sets
    // no may_read_yuv on the image, unlike on the external samplers.
    VexaSymbolBuilder Image(*S.Mod);
    Image.setAddressSpace(106);
    Image.setAddress(4);
    Image.setType(&Two);
    EXPECT_TRUE(drovane_yuv_texture_needs_conversion(*S.Mod, 5));
    EXPECT_FALSE(drovane_yuv_texture_needs_conversion(*S.Mod, 6));
    EXPECT_EQ(drovane_yuv_highest_texture_unit(*S.Mod), 1u);
    // A two-slot sampler at 7 reaches unit 8; an ordinary sampler listed
    // later over unit 7 does not change the first entry's answer.
    const VexaTypeDesc Pair = S.sampler(63);
    // Address 7 with two slots reaches 7 + 2 - 1 = 8, which becomes the highest unit.
    VexaSymbolBuilder Wide(*S.Mod);
    Wide.setAddressSpace(107);
    Wide.setAddress(7);
    Wide.setType(&Pair);
    Wide.getSymbol()->symd->may_read_yuv = 1;
    VexaSymbolBuilder Later(*S.Mod);
    Later.setAddressSpace(107);
    Later.setAddress(7);
    Later.setType(&S.Plain);
    EXPECT_EQ(drovane_yuv_highest_texture_unit(*S.Mod), 8u);
    // Both Wide and Later cover unit 7, and the answer comes from Wide, which was added first.
    // Symbol order is therefore part of the result.
    EXPECT_TRUE(drovane_yuv_texture_needs_conversion(*S.Mod, 7));
    EXPECT_TRUE(drovane_yuv_texture_needs_conversion(*S.Mod, 8));
    YuvShader None(shader(fetch("i32 0", "i32 0", Fetch, "i32 0")), "", false);
    // With no sampler at all the query gives 0, the same number as for a lone sampler at unit 0.
    EXPECT_EQ(drovane_yuv_highest_texture_unit(*None.Mod), 0u);
}

} // namespace
