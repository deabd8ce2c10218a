// Position and attribute shader variants: which variants are built and
// where, what each keeps, the position store, the point-size stop and the
// variant selects.

#include "compiler/backend/passes/shader/vexa_passes_idvs_variants.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/passes/passes_runner.h"
#include "tests/compiler/backend/passes/passes_shader.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

using namespace llvm;
using namespace vexa;

namespace {

namespace vi = intrinsic;

// The constructor of VertexShader puts this text in front of each body, so a body just defines
// functions and the metadata it names. The declarations stay in the module, and
// definedFunctionCount leaves them out: with one function defined it is expected to give 1.
const char Declarations[] = "declare i32 @llvm.drovane.1460(metadata)\n"
                            "declare i32 @llvm.drovane.1466(metadata)\n"
                            "declare <3 x i32> @llvm.drovane.1534(i32, i32, i32, i32)\n"
                            "declare void @llvm.drovane.1640.v4f32(<4 x float>, <3 x i32>)\n"
                            "declare void @llvm.drovane.1640.f32(float, <3 x i32>)\n"
                            "declare void @llvm.drovane.1658(<4 x float>, <4 x float> addrspace(1)*, i32, i32)\n"
                            "declare <4 x float> addrspace(1)* @llvm.drovane.1615.p1v4f32(i32)\n"
                            "declare i8* @llvm.drovane.1518.p0i8(i32, i32, i32)\n"
                            "declare float @llvm.drovane.1656.f32(float, float, i32)\n"
                            "declare float @llvm.drovane.1657.f32(float, float, i32)\n";

// gl_Position (%pi, location 7) from %shared and a select on the position
// flag; a user output (%ci, location 3) from %shared and a select on 0x2;
// %shared reads both selects.
const char Vertex[] = R"(
define void @main(float %x, float %y) {
entry:
  %sel = call float @llvm.drovane.1657.f32(float 1.0, float 2.0, i32 256)
  %other = call float @llvm.drovane.1657.f32(float 3.0, float 4.0, i32 2)
  %s1 = fmul float %x, %sel
  %shared = fadd float %s1, %other
  %pi = call i32 @llvm.drovane.1460(metadata !0)
  %pa = call <3 x i32> @llvm.drovane.1534(i32 %pi, i32 0, i32 7, i32 0)
  %pv = insertelement <4 x float> undef, float %shared, i32 0
  call void @llvm.drovane.1640.v4f32(<4 x float> %pv, <3 x i32> %pa)
  %ci = call i32 @llvm.drovane.1460(metadata !0)
  %ca = call <3 x i32> @llvm.drovane.1534(i32 %ci, i32 0, i32 3, i32 0)
  %only = fadd float %shared, %y
  call void @llvm.drovane.1640.f32(float %only, <3 x i32> %ca)
  ret void
}
!0 = !{}
)";

// Fixture around one parsed module. A test binds the output index calls to symbols, puts request
// words on a function's record, runs the pass and then looks functions up by their new names.
// Binding and requesting come before run, since the pass decides from both what to build and what
// to strip.
struct VertexShader : PassesShader {
    // The semantics tell the outputs apart: 64 on the symbol bound as gl_Position, 65 on the point
    // size, 0 on the user output. The base class is constructed first, so the module text has been
    // handed over by the time output runs for these members.
    VexaSymbolBuilder Position = output("pos", 64);
    VexaSymbolBuilder PointSize = output("psz", 65);
    VexaSymbolBuilder Colour = output("col", 0);

    explicit VertexShader(const std::string &Body) : PassesShader(Declarations + Body) {}

    VexaSymbolBuilder output(const char *Name, uint32_t Semantics)
    {
        VexaSymbolBuilder B = symbol(Name);
        B.setSemantics(Semantics);
        B.setAddressSpace(105);
        return B;
    }
    // main's record asking for Words.
    VexaFunctionMetadata *request(std::initializer_list<uint32_t> Words, const char *Name = "main")
    {
        return requestVariants(Name, Words);
    }
    void bind(const char *Value, const VexaSymbolBuilder &Symbol, const char *Function = "main")
    {
        bindSymbol(Function, Value, Symbol.getEntry());
    }
    // The outputs of Vertex: gl_Position at %pi, the user output at %ci.
    void bindOutputs()
    {
        bind("pi", Position);
        bind("ci", Colour);
    }
    // ConstantFP::get hands out one object per type and value in a context, so the tests can
    // compare operands by pointer.
    Constant *number(double V) { return ConstantFP::get(Type::getFloatTy(C), V); }
    bool run()
    {
        PassesTestTargetMachine TM;
        PassesRun Run = runPasses(*Mod, {"VexaIDVSVariants"}, &TM);
        // EXPECT and not ASSERT, because an ASSERT macro returns without a value and does not
        // compile in a function returning bool.
        EXPECT_TRUE(Run.Ok);
        return Run.Changed;
    }
    Function *fn(const char *Name) { return Mod->getFunction(Name); }
    uint32_t variantOf(const char *Name) { return recordOf(Name)->fsha.variant; }
};

// Whether F still holds an instruction named Name.
bool holds(Function &F, StringRef Name)
{
    return countInsts(F, [Name](Instruction &I) { return I.getName() == Name; }) != 0;
}

// Operand 1 of %s1 (the position select's place) in F.
Value *positionSelectUse(Function &F)
{
    // %s1 multiplies %x by %sel. Before the run operand 1 is the select call, and once that is
    // resolved it is the chosen constant, 1.0 or 2.0. cast needs a non-null instruction, so %s1
    // must have survived in F.
    return cast<Instruction>(findInst(F, "s1"))->getOperand(1);
}

TEST(PassesIDVSVariants, RegisteredUnderItsArgument)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaIDVSVariants"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    std::unique_ptr<Pass> P(Info->createPass());
    EXPECT_EQ(P->getPassKind(), PT_Module);
    std::unique_ptr<Pass> Made(createVexaIDVSVariantsPass());
    EXPECT_NE(dynamic_cast<VexaIDVSVariants *>(Made.get()), nullptr);
}

TEST(PassesIDVSVariants, APositionRequestAloneRenamesTheFunctionInPlace)
{
    VertexShader S(Vertex);
    S.bindOutputs();
    // 0x100 asks for the position variant. With no 0 in the list the complete shader is not
    // wanted, so main itself is rewritten and renamed.
    S.request({0x100});
    ASSERT_TRUE(S.run());
    EXPECT_EQ(S.fn("main"), nullptr);
    EXPECT_EQ(definedFunctionCount(*S.Mod), 1u) << "no clone";
    Function &P = *S.fn("main__position_shader");
    // The mask keeps the two variant bits: 0x100 has to be set and 0x1 clear. Other bits of the
    // word are not checked here.
    EXPECT_EQ(S.variantOf("main__position_shader") & 0x101, 0x100u);

    // The position write became a position store at location 7; the user
    // output and what only it reads are gone.
    EXPECT_EQ(intrinsicCallCount(P, vi::drovane_st_cvt), 0u);
    // ASSERT, because the loop below checks nothing when there is no store.
    ASSERT_EQ(intrinsicCallCount(P, vi::drovane_st_position), 1u);
    for (Instruction &I : instructions(P))
        if (CallInst *Store = vexa_intrinsic_call(&I, vi::drovane_st_position)) {
            EXPECT_EQ(Store->getArgOperand(0), findInst(P, "pv"));
            // 7 is the third argument of the 1534 call that made %pa. The position store takes it
            // directly as an i32, where the old write took the whole <3 x i32> address.
            EXPECT_EQ(Store->getArgOperand(1), ConstantInt::get(Type::getInt32Ty(S.C), 7));
        }
    // %only adds %y to %shared for the user output alone, so it is dead once that write is gone.
    // %shared stays because %pv reads it.
    EXPECT_FALSE(holds(P, "only"));
    EXPECT_FALSE(holds(P, "ci"));
    EXPECT_TRUE(holds(P, "shared"));
    // The position select took operand 0; the 0x2 one still answers.
    EXPECT_EQ(positionSelectUse(P), S.number(1.0));
    // Bit 0x2 is outside the two variant bits, so this select is not resolved and %shared still
    // reads the call.
    EXPECT_EQ(cast<Instruction>(findInst(P, "shared"))->getOperand(1), findInst(P, "other"));
}

TEST(PassesIDVSVariants, AllThreeRequestsCloneBothVariantsAndKeepTheCompleteShader)
{
    VertexShader S(Vertex);
    S.bindOutputs();
    VexaFunctionMetadata *Main = S.request({0x100, 0x1, 0});
    unsigned Before = countInsts(*S.fn("main"), [](Instruction &) { return true; });
    ASSERT_TRUE(S.run());
    EXPECT_EQ(definedFunctionCount(*S.Mod), 3u);

    Function &F = *S.fn("main");
    // %s1 reads a constant after the run, yet the instruction count must not drop: in the complete
    // shader the answered select call stays behind without a user.
    EXPECT_EQ(countInsts(F, [](Instruction &) { return true; }), Before);
    EXPECT_EQ(intrinsicCallCount(F, vi::drovane_st_cvt), 2u);
    EXPECT_EQ(Main->fsha.variant, 0u);
    // Its own flags (0) pick operand 1 for a select on the variant bits.
    EXPECT_EQ(positionSelectUse(F), S.number(2.0));

    Function &P = *S.fn("main__position_shader");
    Function &A = *S.fn("main__attribute_shader");
    // Each clone needs a record of its own. With a shared one, writing 0x100 for the position
    // variant would also change the word read through Main, which must stay 0.
    EXPECT_NE(S.recordOf("main__position_shader"), Main);
    EXPECT_NE(S.recordOf("main__attribute_shader"), Main);
    EXPECT_EQ(S.variantOf("main__position_shader"), 0x100u);
    EXPECT_EQ(S.variantOf("main__attribute_shader"), 0x1u);

    EXPECT_EQ(intrinsicCallCount(P, vi::drovane_st_position), 1u);
    EXPECT_EQ(intrinsicCallCount(P, vi::drovane_st_cvt), 0u);
    EXPECT_EQ(intrinsicCallCount(A, vi::drovane_st_position), 0u);
    // The one write left is the user output at location 3. The position write is stripped together
    // with %pi, which fed its address.
    ASSERT_EQ(intrinsicCallCount(A, vi::drovane_st_cvt), 1u);
    EXPECT_FALSE(holds(A, "pi"));
    EXPECT_TRUE(holds(A, "only"));
    // The value both outputs read is computed in both.
    EXPECT_TRUE(holds(P, "shared"));
    EXPECT_TRUE(holds(A, "shared"));
    EXPECT_EQ(positionSelectUse(P), S.number(1.0));
    // The attribute flags are 0x1, and 0x1 & 0x100 is 0, so the position select gives operand 1,
    // the same value as in the complete shader.
    EXPECT_EQ(positionSelectUse(A), S.number(2.0));
    EXPECT_EQ(cast<Instruction>(findInst(A, "shared"))->getOperand(1), findInst(A, "other"));
}

TEST(PassesIDVSVariants, AnAttributeRequestAloneStripsInPlace)
{
    VertexShader S(Vertex);
    S.bindOutputs();
    S.request({0x1});
    ASSERT_TRUE(S.run());
    EXPECT_EQ(definedFunctionCount(*S.Mod), 1u);
    Function &A = *S.fn("main__attribute_shader");
    EXPECT_EQ(S.variantOf("main__attribute_shader"), 0x1u);
    EXPECT_EQ(intrinsicCallCount(A, vi::drovane_st_cvt), 1u);
    // %pv builds the vector for the position write and has no other reader, so it goes with that
    // write.
    EXPECT_FALSE(holds(A, "pv"));
    EXPECT_EQ(positionSelectUse(A), S.number(2.0));
}

TEST(PassesIDVSVariants, APointSizeWriteUnderAPositionRequestEndsTheRun)
{
    // Besides the point-size write the body has a select on 256. If the pass stopped too late,
    // that select would already be a constant and the printed module would differ.
    const char Body[] = R"(
define void @main(float %x) {
  %sel = call float @llvm.drovane.1657.f32(float 1.0, float 2.0, i32 256)
  %si = call i32 @llvm.drovane.1460(metadata !0)
  %sa = call <3 x i32> @llvm.drovane.1534(i32 %si, i32 0, i32 1, i32 0)
  %v = fmul float %x, %sel
  call void @llvm.drovane.1640.f32(float %v, <3 x i32> %sa)
  ret void
}
!0 = !{}
)";
    VertexShader S(Body);
    S.bind("si", S.PointSize);
    S.request({0x100, 0});
    std::string Before;
    // The temporary stream flushes into the string when it is destroyed at the end of the
    // statement, so Before is complete on the next line.
    raw_string_ostream(Before) << *S.Mod;
    EXPECT_FALSE(S.run());
    std::string After;
    raw_string_ostream(After) << *S.Mod;
    // Comparing the printed module also catches an edit that the pass did not report through
    // Changed.
    EXPECT_EQ(After, Before);
}

TEST(PassesIDVSVariants, AVariantNeedsASeedSomewhereInTheModule)
{
    // main writes only a user output; another function adds the seed.
    const char Body[] = R"(
define void @main(float %x) {
  %ci = call i32 @llvm.drovane.1460(metadata !0)
  %ca = call <3 x i32> @llvm.drovane.1534(i32 %ci, i32 0, i32 3, i32 0)
  call void @llvm.drovane.1640.f32(float %x, <3 x i32> %ca)
  ret void
}
define void @seed() {
  %img = call i32 @llvm.drovane.1466(metadata !0)
  %u = call i8* @llvm.drovane.1518.p0i8(i32 0, i32 0, i32 0)
  %i = call i32 @llvm.drovane.1460(metadata !0)
  ret void
}
!0 = !{}
)";
    // Each row keeps at most one call in @seed. The user output in main does not seed the position
    // variant, as the first row shows, but it does seed the attribute variant in the last. Built
    // is null where main must keep its name.
    const struct {
        const char *What;
        const char *Seed; // the call of @seed kept, or null for none
        uint32_t Request;
        const char *Built;
    } Cases[] = {
        {"no position seed", nullptr, 0x100, nullptr},
        {"an image index", "img", 0x100, "main__position_shader"},
        {"a pointer-valued uniform load", "u", 0x100, "main__position_shader"},
        {"a built-in output elsewhere", "i", 0x100, "main__position_shader"},
        {"a user output", nullptr, 0x1, "main__attribute_shader"},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        VertexShader S(Body);
        S.bind("ci", S.Colour);
        S.bind("i", S.Position, "seed");
        Function &Seed = *S.fn("seed");
        // Binding comes before this loop because bind looks %i up by name. The three calls have no
        // users, so they can be erased without replacing their values first.
        for (const char *Name : {"img", "u", "i"})
            if (Case.Seed == nullptr || strcmp(Case.Seed, Name) != 0)
                findInst(Seed, Name)->eraseFromParent();
        S.request({Case.Request});
        S.run();
        EXPECT_EQ(S.fn("main") == nullptr, Case.Built != nullptr);
        if (Case.Built != nullptr) {
            EXPECT_NE(S.fn(Case.Built), nullptr);
        }
    }

    // An attribute request with no user output anywhere builds nothing.
    VertexShader S(Body);
    // %ca reads %ci, and an instruction that still has users must not be erased, so the uses get a
    // constant 0 first.
    Instruction *User = findInst(*S.fn("main"), "ci");
    User->replaceAllUsesWith(ConstantInt::get(Type::getInt32Ty(S.C), 0));
    User->eraseFromParent();
    // With %i erased too, no 1460 call is left in the module. %img and %u remain, so the test also
    // shows that they do not seed an attribute variant.
    findInst(*S.fn("seed"), "i")->eraseFromParent();
    S.request({0x1});
    S.run();
    EXPECT_NE(S.fn("main"), nullptr);
    EXPECT_EQ(S.fn("main__attribute_shader"), nullptr);
}

TEST(PassesIDVSVariants, StoresIntoALocalTheVariantReadsStay)
{
    // %a reaches the position through %l, and %b reaches the user output through %m. Following
    // operands back from %l leads to the alloca but not to the store, so the store has to be kept
    // on account of the local it writes. Without it the load would read an undefined value.
    const char Body[] = R"(
define void @main(float %x, float %y) {
entry:
  %a = alloca float
  store float %x, float* %a
  %l = load float, float* %a
  %b = alloca float
  store float %y, float* %b
  %m = load float, float* %b
  %pi = call i32 @llvm.drovane.1460(metadata !0)
  %pa = call <3 x i32> @llvm.drovane.1534(i32 %pi, i32 0, i32 7, i32 0)
  %pv = insertelement <4 x float> undef, float %l, i32 0
  call void @llvm.drovane.1640.v4f32(<4 x float> %pv, <3 x i32> %pa)
  %ci = call i32 @llvm.drovane.1460(metadata !0)
  %ca = call <3 x i32> @llvm.drovane.1534(i32 %ci, i32 0, i32 3, i32 0)
  call void @llvm.drovane.1640.f32(float %m, <3 x i32> %ca)
  ret void
}
!0 = !{}
)";
    VertexShader S(Body);
    S.bindOutputs();
    S.request({0x100, 0x1, 0});
    ASSERT_TRUE(S.run());
    // Matches the name of the pointer operand, so it counts direct stores into the alloca and not
    // ones through a derived pointer.
    auto storesInto = [](Function &F, const char *Local) {
        return countInsts(F, [Local](Instruction &I) {
            auto *Store = dyn_cast<StoreInst>(&I);
            return Store != nullptr && Store->getPointerOperand()->getName() == Local;
        });
    };
    Function &P = *S.fn("main__position_shader");
    Function &A = *S.fn("main__attribute_shader");
    EXPECT_EQ(storesInto(P, "a"), 1u);
    EXPECT_EQ(storesInto(P, "b"), 0u);
    EXPECT_EQ(storesInto(A, "a"), 0u);
    EXPECT_EQ(storesInto(A, "b"), 1u);
}

TEST(PassesIDVSVariants, AViewportWriteBecomesAPositionStoreWithItsOperandTwo)
{
    // The viewport pointer seeds the position; the gl_Position write after
    // it is not the one rewritten.
    const char Body[] = R"(
define void @main(<4 x float> %p) {
  %vp = call <4 x float> addrspace(1)* @llvm.drovane.1615.p1v4f32(i32 0)
  %q = fmul <4 x float> %p, %p
  call void @llvm.drovane.1658(<4 x float> %q, <4 x float> addrspace(1)* %vp, i32 5, i32 0)
  ret void
}
)";
    VertexShader S(Body);
    // No symbol is bound in this test: the viewport pointer call is enough to seed the variant.
    S.request({0x100});
    ASSERT_TRUE(S.run());
    Function &P = *S.fn("main__position_shader");
    EXPECT_EQ(intrinsicCallCount(P, vi::drovane_viewport_transform), 0u);
    ASSERT_EQ(intrinsicCallCount(P, vi::drovane_viewport_transform_position), 1u);
    for (Instruction &I : instructions(P))
        if (CallInst *Store = vexa_intrinsic_call(&I, vi::drovane_viewport_transform_position)) {
            EXPECT_EQ(Store->getArgOperand(0), findInst(P, "q"));
            // The 5 moves from operand 2 of the old call to operand 1 of the new one, the place
            // where the viewport pointer stood.
            EXPECT_EQ(Store->getArgOperand(1), ConstantInt::get(Type::getInt32Ty(S.C), 5));
        }
}

TEST(PassesIDVSVariants, ThePositionStoreTakesTheWritesDebugLocation)
{
    // !4, !7 and !8 come from PassesDebugInfo, which is appended to the body. A metadata number
    // can be defined once per module, so the body has to pick one that text does not define, here
    // !9.
    VertexShader S(std::string(R"(
define void @f(<4 x float> %p) !dbg !4 {
  %pi = call i32 @llvm.drovane.1460(metadata !9)
  %pa = call <3 x i32> @llvm.drovane.1534(i32 %pi, i32 0, i32 7, i32 0)
  call void @llvm.drovane.1640.v4f32(<4 x float> %p, <3 x i32> %pa), !dbg !8
  ret void, !dbg !7
}
!9 = !{}
)") + PassesDebugInfo);
    S.bind("pi", S.Position, "f");
    S.request({0x100}, "f");
    ASSERT_TRUE(S.run());
    Function &P = *S.fn("f__position_shader");
    for (Instruction &I : instructions(P))
        if (vexa_intrinsic_call(&I, vi::drovane_st_position) != nullptr) {
            ASSERT_TRUE(I.getDebugLoc());
            EXPECT_EQ(I.getDebugLoc().getLine(), 3u);
        }
    // The loop also passes when it finds no store, so the count is checked as well.
    EXPECT_EQ(intrinsicCallCount(P, vi::drovane_st_position), 1u);
}

TEST(PassesIDVSVariants, FunctionsWithoutARecordResolveWithMaskZero)
{
    // Without a record the flags are 0. 1656 asks for all bits of its mask, so mask 0 holds and
    // gives operand 0, while 0x1 fails and gives operand 1. 1657 asks for any bit, which flags of
    // 0 cannot meet, so even mask 0 gives operand 1. A mask with a bit outside 0x101, such as 0x2
    // or 0x102, is left alone.
    const struct {
        const char *Select;
        uint32_t Mask;
        float Expected; // 1 operand 0, 2 operand 1, 0 left alone
    } Cases[] = {
        {"1657", 0x100, 2}, {"1657", 0x101, 2}, {"1657", 0x2, 0}, {"1656", 0x1, 2},
        {"1656", 0x0, 1},   {"1656", 0x102, 0}, {"1657", 0x0, 2},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(std::string(Case.Select) + " on " + std::to_string(Case.Mask));
        VertexShader S(std::string("define float @f() {\n  %s = call float @llvm.drovane.") + Case.Select +
                       ".f32(float 1.0, float 2.0, i32 " + std::to_string(Case.Mask) + ")\n  ret float %s\n}\n");
        EXPECT_EQ(S.run(), Case.Expected != 0);
        Value *R = returned(*S.fn("f"));
        if (Case.Expected == 0)
            EXPECT_TRUE(isa<CallInst>(R));
        else
            EXPECT_EQ(R, S.number(Case.Expected));
    }
}

TEST(PassesIDVSVariants, MarkedVariantsAndRequestlessFunctions)
{
    // A function already marked as a variant is left alone; one without
    // requests resolves with its own flags.
    const char Body[] = R"(
define float @marked() {
  %s = call float @llvm.drovane.1657.f32(float 1.0, float 2.0, i32 256)
  ret float %s
}
define float @plain() {
  %s = call float @llvm.drovane.1657.f32(float 1.0, float 2.0, i32 256)
  ret float %s
}
)";
    VertexShader S(Body);
    // The variant word is set before the run, as on a position variant that has been built
    // already. The select stays a call although 0x100 would answer it.
    S.functionRecord("marked", true)->fsha.variant = 0x100;
    S.functionRecord("plain", true);
    // The change comes from @plain alone: its flags are 0, so the select on 256 gives operand 1,
    // which is 2.0.
    EXPECT_TRUE(S.run());
    EXPECT_TRUE(isa<CallInst>(returned(*S.fn("marked"))));
    EXPECT_EQ(returned(*S.fn("plain")), S.number(2.0));
}

} // namespace
