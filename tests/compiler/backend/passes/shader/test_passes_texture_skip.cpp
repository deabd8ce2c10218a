// VexaTextureSkip: the skip flag (bit 28) of texture descriptors whose
// results reach only accepting target operations, in fragment shaders.

#include "compiler/backend/passes/shader/vexa_passes_texture_skip.h"
#include "tests/compiler/backend/passes/passes_runner.h"
#include "tests/compiler/backend/passes/passes_shader.h"

#include <llvm/IR/Constants.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <string>

using namespace llvm;
using namespace vexa;

namespace {

// 268435456 in decimal. It is 64 bits wide like the descriptor operand, so the two can be combined
// without a cast.
const uint64_t Skip = uint64_t(1) << 28;

// 1400 is readnone but convergent, so a refusal of it can't come from memory effects. mem has no
// attributes, so it has to be taken as reading or writing memory.
const char Declarations[] = R"(
declare <4 x float> @llvm.drovane.1646.v4f32.f32(float, float, i64, i32, i32)
declare <4 x float> @llvm.drovane.1654.v4f32(i32, i32, i64)
declare void @llvm.drovane.1396(<4 x float>)
declare float @llvm.drovane.1400.f32(float) #0
declare float @llvm.fabs.f32(float)
declare void @mem(float)
@g = global float 0.0
attributes #0 = { convergent nounwind readnone }
)";

// A texture call %t (descriptor D) whose element 0 goes through a multiply,
// casts, a select and a phi into a blend; Extra is placed before the end
// (Term), and may use %m.
std::string shader(const std::string &Extra = "", const std::string &Term = "ret float 0.0", const char *D = "28672")
{
    // The default descriptor 28672 is 0x7000: operation 7, and the skip flag clear. Extra lands in
    // block next, which entry dominates, so it can read %m; Term comes last and may open further
    // blocks.
    return std::string(Declarations) + "define float @f(i1 %c) {\nentry:\n" +
           "  %t = call <4 x float> @llvm.drovane.1646.v4f32.f32(float 0.0, float 0.0, i64 " + D +
           ", i32 0, i32 0)\n"
           "  %e = extractelement <4 x float> %t, i32 0\n  %m = fmul float %e, 2.0\n"
           "  %i = fptosi float %m to i32\n  %h = sitofp i32 %i to float\n"
           "  %s = select i1 %c, float %h, float 1.0\n  br label %next\nnext:\n"
           "  %p = phi float [ %s, %entry ]\n  %v = insertelement <4 x float> undef, float %p, i32 0\n"
           "  call void @llvm.drovane.1396(<4 x float> %v)\n" +
           Extra + "  " + Term + "\n}\n";
}

uint64_t descriptor(Function &F, const char *Name)
{
    // The descriptor is operand 2 in both 1646 and 1654, so one helper serves both. Name must
    // belong to a call with a constant descriptor, as the casts assert it.
    return cast<ConstantInt>(cast<CallInst>(findInst(F, Name))->getArgOperand(2))->getZExtValue();
}

// Parses the shader and, unless told otherwise, marks the module as a fragment shader of language
// 2.
struct Skipped {
    PassesShader S;
    PassesRun Run;
    explicit Skipped(const std::string &IR, bool Fragment = true) : S(IR)
    {
        if (Fragment)
            S.fragment(2);
    }
    // Kept apart from the constructor so that a test can change the records first. It returns the
    // object itself.
    Skipped &run()
    {
        Run = runPasses(*S.Mod, {"VexaTextureSkip"});
        return *this;
    }
    // Gives the masked bit, not a truth value: compare it with Skip or 0, not with 1.
    uint64_t flag(const char *Name = "t") { return descriptor(*S.Mod->getFunction("f"), Name) & Skip; }
};

TEST(PassesTextureSkip, Registration)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaTextureSkip"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    EXPECT_FALSE(Info->isAnalysis() || Info->isCFGOnlyPass());
    std::unique_ptr<Pass> P(createVexaTextureSkipPass());
    // A function pass, so it is run on one function at a time.
    EXPECT_EQ(P->getPassKind(), PT_Function);
}

TEST(PassesTextureSkip, AcceptedPathsAreMarked)
{
    struct Case {
        const char *Name;
        std::string IR;
    };
    // The first row has no use at all, so there is nothing to object to. The others reach the 1396
    // call, the accepting end of the path, and the third also feeds %m to fabs.
    const Case Cases[] = {
        {"unused result", std::string(Declarations) +
                              "define float @f(i1 %c) {\n"
                              "  %t = call <4 x float> @llvm.drovane.1646.v4f32.f32(float 0.0, float 0.0, i64 "
                              "28672, i32 0, i32 0)\n  ret float 0.0\n}\n"},
        {"arithmetic, casts, select, phi", shader()},
        {"a side-effect-free intrinsic", shader("  %a = call float @llvm.fabs.f32(float %m)\n")},
        {"a fused texture call", std::string(Declarations) +
                                     "define float @f(i1 %c) {\n"
                                     "  %t = call <4 x float> @llvm.drovane.1654.v4f32(i32 0, i32 0, i64 28672)\n"
                                     "  call void @llvm.drovane.1396(<4 x float> %t)\n  ret float 0.0\n}\n"},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.Name);
        Skipped X(K.IR);
        X.run();
        ASSERT_TRUE(X.Run.Ok);
        EXPECT_TRUE(X.Run.Changed);
        // Row by row this checks the bit itself; the comparison below covers the remaining bits of
        // the descriptor.
        EXPECT_EQ(X.flag(), Skip);
        // Nothing but the flag changes.
        EXPECT_EQ(descriptor(*X.S.Mod->getFunction("f"), "t"), 28672 | Skip);
    }
}

TEST(PassesTextureSkip, BlockingUsesKeepTheFlagClear)
{
    struct Case {
        const char *Name;
        std::string Extra, Term;
    };
    // Each row keeps the accepted path into 1396 and adds one other use of %m, so a single bad use
    // is enough to refuse. In "load address" the value reaches the load through two casts, in
    // "branch" it reaches the terminator through a compare.
    const Case Cases[] = {
        {"store", "  store float %m, float* @g\n", "ret float 0.0"},
        {"load address",
         "  %a = fptoui float %m to i64\n  %q = inttoptr i64 %a to float*\n  %l = load float, float* %q\n",
         "ret float 0.0"},
        {"memory call", "  call void @mem(float %m)\n", "ret float 0.0"},
        {"return", "", "ret float %m"},
        {"branch", "  %k = fcmp olt float %m, 0.0\n",
         "br i1 %k, label %x, label %y\nx:\n  ret float 0.0\ny:\n  ret float 1.0"},
        {"convergent intrinsic", "  %cv = call float @llvm.drovane.1400.f32(float %m)\n", "ret float 0.0"},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.Name);
        Skipped X(shader(K.Extra, K.Term));
        X.run();
        ASSERT_TRUE(X.Run.Ok);
        // With no call marked the pass reports no change. Compare the case below where the flag is
        // already set.
        EXPECT_FALSE(X.Run.Changed);
        EXPECT_EQ(X.flag(), 0u);
    }
}

TEST(PassesTextureSkip, OperationFourAndFlagAlreadySet)
{
    // Operation field 4 (0x4000): never examined.
    Skipped Four(shader("", "ret float 0.0", "16384"));
    // The shader is the one accepted above apart from the descriptor, so the operation field is
    // what makes the difference.
    Four.run();
    EXPECT_FALSE(Four.Run.Changed);
    EXPECT_EQ(Four.flag(), 0u);
    // The flag already set: unchanged, still a change reported.
    Skipped Set(shader("", "ret float 0.0", "268464128")); // 0x7000 | bit 28
    // 0x7000 + 0x10000000 is 28672 + 268435456 = 268464128. Setting the bit again gives the same
    // number, but the call still counts as marked.
    Set.run();
    EXPECT_TRUE(Set.Run.Changed);
    EXPECT_EQ(descriptor(*Set.S.Mod->getFunction("f"), "t"), 0x7000 | Skip);
}

TEST(PassesTextureSkip, OnlyFragmentFunctionsAreMarked)
{
    enum What { NoRecord, Compute, OpenCL3, Lang5, Other, Piece };
    for (What W : {NoRecord, Compute, OpenCL3, Lang5, Other, Piece}) {
        SCOPED_TRACE(int(W));
        // The shader would be accepted in a fragment function, and false leaves the module without
        // a record, so each case decides alone what the pass sees.
        Skipped X(shader(), false);
        switch (W) {
        case NoRecord:
            break;
        case Compute:
            // The fragment part is present and of language 2. Adding a compute part is enough to
            // keep the pass out.
            X.S.fragment(2)->ccom = X.S.make<cmpbe_chunk_CCOM>();
            break;
        case OpenCL3:
            // This and the next case differ from the accepted setup in the language number alone:
            // 3 and 5 in place of 2.
            X.S.fragment(3);
            break;
        case Lang5:
            X.S.fragment(5);
            break;
        case Other:
            X.S.fragment(2);
            // Here and in the next case the module does qualify; the flag in the record of f
            // itself rules the function out.
            X.S.functionRecord("f", true)->fnmd->is_other_function = 1;
            break;
        case Piece:
            X.S.fragment(2);
            X.S.functionRecord("f", true)->fnmd->is_vertex_piece = 1;
            break;
        }
        X.run();
        EXPECT_FALSE(X.Run.Changed);
        EXPECT_EQ(X.flag(), 0u);
    }
}

// Two texture calls: %t feeds the phi %p of a loop whose back edge goes
// through %x; %p also feeds a store, which its use list (newest first)
// reaches after %x. %u feeds %x only, so it too reaches the store through
// %p. Neither may be marked, whichever is walked first.
std::string loopThroughStore(bool UFirst)
{
    // Both calls have operation 7 and a clear flag, so either would be marked if its uses allowed
    // it.
    const std::string T = "  %t = call <4 x float> @llvm.drovane.1646.v4f32.f32(float 0.0, float 0.0, i64 28672, "
                          "i32 0, i32 0)\n  %te = extractelement <4 x float> %t, i32 0\n";
    const std::string U = "  %u = call <4 x float> @llvm.drovane.1646.v4f32.f32(float 0.0, float 0.0, i64 28672, "
                          "i32 0, i32 0)\n  %ue = extractelement <4 x float> %u, i32 0\n";
    // The order in the text is what UFirst changes; the loop is the same either way. %x is used by
    // the phi alone, so from %x the store can be reached just by going back through %p.
    return std::string(Declarations) + "define float @f(i1 %c) {\nentry:\n" + (UFirst ? U + T : T + U) +
           "  br label %loop\nloop:\n"
           "  %p = phi float [ %te, %entry ], [ %x, %loop ]\n"
           "  store float %p, float* @g\n"
           "  %x = fadd float %p, %ue\n"
           "  br i1 %c, label %loop, label %out\nout:\n"
           "  ret float 0.0\n}\n";
}

TEST(PassesTextureSkip, VerdictsUnderAFailedPhiAreDropped)
{
    // With %t first, the walk goes from %p to %x and back to %p, which is still open, so %x looks
    // acceptable. Then the store refuses %p. If the verdict on %x were kept, %u would later be
    // marked through it.
    for (bool UFirst : {false, true}) {
        SCOPED_TRACE(UFirst);
        Skipped X(loopThroughStore(UFirst));
        X.run();
        ASSERT_TRUE(X.Run.Ok);
        EXPECT_EQ(X.flag("t"), 0u);
        EXPECT_EQ(X.flag("u"), 0u);
    }
}

TEST(PassesTextureSkip, LoopsAndSharedConsumers)
{
    // Around a loop back into its own phi, and a second call sharing the
    // downstream instructions: both marked.
    const std::string IR =
        std::string(Declarations) +
        "define float @f(i1 %c) {\nentry:\n"
        "  %t = call <4 x float> @llvm.drovane.1646.v4f32.f32(float 0.0, float 0.0, i64 28672, i32 0, i32 0)\n"
        "  %u = call <4 x float> @llvm.drovane.1646.v4f32.f32(float 0.0, float 0.0, i64 28672, i32 0, i32 0)\n"
        "  %sum = fadd <4 x float> %t, %u\n  br label %loop\nloop:\n"
        "  %p = phi <4 x float> [ %sum, %entry ], [ %x, %loop ]\n"
        "  %x = fmul <4 x float> %p, %p\n"
        "  br i1 %c, label %loop, label %out\nout:\n"
        "  call void @llvm.drovane.1396(<4 x float> %p)\n  ret float 0.0\n}\n";
    // %p leads to %x, %x leads back to %p, and the other use of %p is the 1396 call. The loop's
    // branch tests the argument %c, so no texture result decides it.
    Skipped X(IR);
    X.run();
    EXPECT_TRUE(X.Run.Changed);
    EXPECT_EQ(X.flag("t"), Skip);
    // %t and %u meet in %sum. Whichever is walked second comes to instructions already judged, and
    // must get the same answer from them.
    EXPECT_EQ(X.flag("u"), Skip);
}

TEST(PassesTextureSkip, LongChainWalksWithoutDeepRecursion)
{
    std::string IR = std::string(Declarations) +
                     "define float @f(i1 %c) {\n"
                     "  %t = call <4 x float> @llvm.drovane.1646.v4f32.f32(float 0.0, float 0.0, i64 28672, i32 0, "
                     "i32 0)\n  %v0 = fadd <4 x float> %t, %t\n";
    // A chain of 100,000 additions, each of which also reads %t, so the call has uses all along it
    // and many of them lead to the same later links.
    for (int I = 1; I < 100000; I++)
        IR += "  %v" + std::to_string(I) + " = fadd <4 x float> %v" + std::to_string(I - 1) + ", %t\n";
    IR += "  call void @llvm.drovane.1396(<4 x float> %v99999)\n  ret float 0.0\n}\n";
    Skipped X(IR);
    X.run();
    EXPECT_EQ(X.flag(), Skip);
    // A store at the end of the chain keeps it clear.
    IR.insert(IR.rfind("  ret"), "  %w = extractelement <4 x float> %v99999, i32 0\n  store float %w, float* @g\n");
    // The store was inserted before the last "  ret", the function's return. X parsed the text
    // earlier and isn't affected by the change.
    Skipped Stored(IR);
    Stored.run();
    // The refusal at the far end has to travel back over the whole chain to %t.
    EXPECT_EQ(Stored.flag(), 0u);
}

} // namespace
