// VexaTexCombineAnalysis: root map, groups of texture calls sharing their
// coordinates and fused pairs of a coordinate source, per function; and
// VexaTexCombine, which rewrites them into paired and fused calls.

#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_tex_combine_analysis.h"
#include "tests/compiler/backend/passes/passes_fixture.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace llvm;
using namespace vexa;

namespace {

// What the analysis left for the pass after it.
struct Found {
    // Texture call, then the value the root call reads.
    std::vector<std::pair<std::string, std::string>> Roots;
    // Names of the member calls, in the order the analysis keeps them. That order matters, since
    // VexaTexCombine pairs members from the front.
    std::vector<std::vector<std::string>> Groups;
    // Copies of the pairs, whose call pointers still point into the parsed module. They can be
    // read as long as that module lives.
    std::vector<FusedPair> Pairs;
    uint32_t KindMask = 0;
};

// Carries the results out of the pass manager. Requiring the analysis makes the manager run it
// first, and what is read goes to a Found owned by the caller, which outlives both passes.
struct ReadResults : ModulePass {
    static char ID;
    Found &Out;
    explicit ReadResults(Found &O) : ModulePass(ID), Out(O) {}
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.addRequired<VexaTexCombineAnalysis>();
        AU.setPreservesAll();
    }
    bool runOnModule(Module &) override
    {
        VexaTexCombineAnalysis &A = getAnalysis<VexaTexCombineAnalysis>();
        for (auto &Entry : A.RootMap)
            Out.Roots.push_back({Entry.first->getName().str(), Entry.second->getArgOperand(0)->getName().str()});
        // Sorted by name, so that the tests don't depend on the order in which the map is walked.
        std::sort(Out.Roots.begin(), Out.Roots.end());
        for (auto &G : A.Groups) {
            Out.Groups.emplace_back();
            for (CallInst *Call : G)
                Out.Groups.back().push_back(Call->getName().str());
        }
        Out.Pairs.assign(A.FusedPairs.begin(), A.FusedPairs.end());
        Out.KindMask = A.KindMask;
        // Nothing in the module is modified, in line with setPreservesAll() above.
        return false;
    }
};
// LLVM identifies a pass by the address of this variable, so its value doesn't matter.
char ReadResults::ID = 0;

// Descriptors: operation 7, dimension 2, format 0, mode 6 or 7.
const char *const Mode6 = "6844416";    // 0x687000
// Differs from Mode6 by 7892992 - 6844416 = 1048576, which is 1 << 20, the lowest bit of the mode.
// The numbers are decimal strings because they are pasted into IR text.
const char *const Mode7 = "7892992";    // 0x787000
// 8589934592 + 6844416: the Mode6 descriptor with one more bit, above the low 32.
const char *const Bit33 = "8596779008"; // 0x687000 | 1 << 33

// Puts the declarations the tests share in front of Body. The six-argument form of 1646 has the
// suffix .x because a module can't hold two functions of one name with different types.
std::string module(const std::string &Body)
{
    return R"(
declare <4 x float> @llvm.drovane.1646.v4f32.f32(float, float, i64, i32, i32)
declare <4 x float> @llvm.drovane.1647.v4f32.f32(float, float, i64, i32, i32)
declare <4 x float> @llvm.drovane.1646.v4f32.f32.x(float, float, i64, i32, i32, i32)
declare void @llvm.drovane.1414(<4 x float>)
declare <4 x float> @llvm.drovane.1520.v4f32(i32, i32, i32)
declare i32 @llvm.drovane.1476()
declare i32 @llvm.drovane.1460(i32)
declare void @use(<4 x float>)
)" + Body;
}

// A texture call named N of coordinates X, Y with descriptor D.
std::string tex(const char *N, const char *X, const char *Y, const char *D, const char *Id = "1646")
{
    // The arguments are pasted as text, so D can be a number or a value name such as %d. The two
    // trailing zeros are the index operands; tests that need other indices write the call out by
    // hand.
    return std::string("  %") + N + " = call <4 x float> @llvm.drovane." + Id + ".v4f32.f32(float " + X + ", float " +
           Y + ", i64 " + D + ", i32 0, i32 0)\n";
}

// Runs the analysis over a module and keeps what ReadResults copied to R. Parsed has to stay alive
// with R, because the fused pairs point at its calls.
struct Analysed : PassesFixture {
    std::unique_ptr<Module> Parsed;
    Found R;

    // Kind 2 for fragment: the module record has a fragment stage.
    Analysed(const std::string &IR, const char *Features = "", bool Provided = true, bool Fragment = false)
    {
        Parsed = parseIR(C, module(IR));
        if (!Parsed)
            return;
        // The record must be attached before the passes run, since it is what makes the analysis
        // treat the functions as fragment code.
        if (Fragment) {
            auto *Record = make<VexaModuleMetadata>();
            Record->cfra = make<cmpbe_chunk_CFRA>();
            Record->cfra->cmmn.vela.lang = 2;
            setModuleMD(*Parsed, VexaModuleMD::create(C, Record));
        }
        // Declared before the pass manager so that it is destroyed after it: the passes added
        // below are built from this machine.
        PassesTestTargetMachine TM(Features, Provided);
        legacy::PassManager PM;
        // The first three passes added are immutable ones that just provide information. The
        // analysis itself isn't added by hand; the manager schedules it because ReadResults
        // requires it.
        PM.add(new TargetLibraryInfoWrapperPass(Triple(Parsed->getTargetTriple())));
        PM.add(createTargetTransformInfoWrapperPass(TM.getTargetIRAnalysis()));
        PM.add(TM.createPassConfig(PM));
        PM.add(new ReadResults(R));
        PM.run(*Parsed);
    }
};

using Groups = std::vector<std::vector<std::string>>;

TEST(PassesTexCombineAnalysis, Registration)
{
    std::unique_ptr<Pass> P(createVexaTexCombineAnalysisPass());
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaTexCombineAnalysis"));
    ASSERT_NE(Info, nullptr);
    // The registry finds the pass by its argument string. The display name differs from it by the
    // added " Pass".
    EXPECT_EQ(Info->getPassName(), "VexaTexCombineAnalysis Pass");
    EXPECT_TRUE(Info->isAnalysis());
    EXPECT_FALSE(Info->isCFGOnlyPass());
}

TEST(PassesTexCombineAnalysis, NoTextureCallKindMaskBySubtarget)
{
    const std::string IR = "define void @f() {\n  ret void\n}\n";
    Analysed Plain(IR);
    EXPECT_TRUE(Plain.R.Roots.empty() && Plain.R.Groups.empty() && Plain.R.Pairs.empty());
    // Bit K stands for source kind K: 1 allows kind 0 alone. The FusedPairs test below shows the
    // effect.
    EXPECT_EQ(Plain.R.KindMask, 1u);
    Analysed Preloads(IR, "+isa_implements_sample_location_message_preloads");
    // 5 is 1 | 4, so kinds 0 and 2. The subtarget feature adds kind 2, and kind 1 stays out with
    // or without it.
    EXPECT_EQ(Preloads.R.KindMask, 5u);
}

TEST(PassesTexCombineAnalysis, GroupsOfOneBlockAndRoot)
{
    // Three compatible calls: partners in use-list order (newest first),
    // then the call visited first.
    const std::string Three = "define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", Mode6) +
                              tex("b", "%x", "%y", Mode6) + tex("c", "%x", "%y", Mode6) + "  ret void\n}\n";
    Analysed A(Three);
    // The call visited first, a, starts the group and is put last. Its partners c and b come from
    // a use list, where the newest use stands first.
    EXPECT_EQ(A.R.Groups, (Groups{{"c", "b", "a"}}));
    // Without a provider nothing combines, but the roots are still found.
    const std::string Rooted = "define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", Mode6) +
                               tex("b", "%x", "%y", Mode6) +
                               "  %s = fadd <4 x float> %a, %b\n  call void @llvm.drovane.1414(<4 x float> %s)\n"
                               "  ret void\n}\n";
    // The third argument turns the provider off; the IR is the same as for OneRoot below, which
    // does group.
    Analysed NoProvider(Rooted, "", false);
    EXPECT_TRUE(NoProvider.R.Groups.empty());
    // Both a and b reach the one 1414 call through %s, so each has an entry of its own that leads
    // to the same root.
    EXPECT_EQ(NoProvider.R.Roots.size(), 2u);
    // Both under one root: a group.
    Analysed OneRoot(Rooted);
    // Equal roots are what lets these two join. The "other roots" and "one rooted" rows below show
    // the same pair kept apart.
    EXPECT_EQ(OneRoot.R.Groups, (Groups{{"b", "a"}}));

    struct Case {
        const char *Name;
        std::string IR;
    };
    // Each row breaks the condition it is named after. In "one rooted" a has a root and b has
    // none, which counts as different; in "other coordinates" b reads the same two values, but
    // swapped.
    const Case None[] = {
        {"other blocks", "define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", Mode6) +
                             "  br label %n\nn:\n" + tex("b", "%x", "%y", Mode6) + "  ret void\n}\n"},
        {"other functions", "define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", Mode6) +
                                "  ret void\n}\ndefine void @g(float %x, float %y) {\n" + tex("b", "%x", "%y", Mode6) +
                                "  ret void\n}\n"},
        {"other roots", "define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", Mode6) +
                            tex("b", "%x", "%y", Mode6) +
                            "  call void @llvm.drovane.1414(<4 x float> %a)\n"
                            "  call void @llvm.drovane.1414(<4 x float> %b)\n  ret void\n}\n"},
        {"one rooted", "define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", Mode6) +
                           tex("b", "%x", "%y", Mode6) +
                           "  call void @llvm.drovane.1414(<4 x float> %a)\n"
                           "  ret void\n}\n"},
        {"mode 7 outside a fragment", "define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", Mode7) +
                                          tex("b", "%x", "%y", Mode7) + "  ret void\n}\n"},
        {"other coordinates", "define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", Mode6) +
                                  tex("b", "%y", "%x", Mode6) + "  ret void\n}\n"},
        {"descriptor not constant", "define void @f(float %x, float %y, i64 %d) {\n" + tex("a", "%x", "%y", Mode6) +
                                        tex("b", "%x", "%y", "%d") + "  ret void\n}\n"},
    };
    for (const Case &K : None) {
        // Adds the row's name to a failure message, since the rows share the same expectation.
        SCOPED_TRACE(K.Name);
        Analysed X(K.IR);
        EXPECT_TRUE(X.R.Groups.empty());
    }
    // In a fragment function mode 6 never groups, mode 7 does.
    const std::string Frag6 = "define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", Mode6) +
                              tex("b", "%x", "%y", Mode6) + "  ret void\n}\n";
    const std::string Frag7 = "define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", Mode7) +
                              tex("b", "%x", "%y", Mode7) + "  ret void\n}\n";
    // The fourth argument attaches the fragment record. The temporary lives until the end of the
    // statement, so its results can be read in place.
    EXPECT_TRUE(Analysed(Frag6, "", true, true).R.Groups.empty());
    EXPECT_EQ(Analysed(Frag7, "", true, true).R.Groups, (Groups{{"b", "a"}}));
}

TEST(PassesTexCombineAnalysis, Bit33JoinsButNeverStarts)
{
    // b carries bit 33: visited first as a, it cannot start; a starts and
    // takes b as partner.
    Analysed A("define void @f(float %x, float %y) {\n" + tex("b", "%x", "%y", Bit33) + tex("a", "%x", "%y", Mode6) +
               "  ret void\n}\n");
    // The starter goes last wherever it stands in the block: here a is the later call and still
    // closes the group.
    EXPECT_EQ(A.R.Groups, (Groups{{"b", "a"}}));
    Analysed Both("define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", Bit33) + tex("b", "%x", "%y", Bit33) +
                  "  ret void\n}\n");
    // With bit 33 on both calls neither can start, so no group comes about.
    EXPECT_TRUE(Both.R.Groups.empty());
}

TEST(PassesTexCombineAnalysis, RootMapEntries)
{
    // Six arguments: no entry; two roots: the later one.
    Analysed A("define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", "0") +
               "  %six = call <4 x float> @llvm.drovane.1646.v4f32.f32.x(float %x, float %y, i64 0, i32 0, i32 0, "
               "i32 0)\n"
               "  %s = fadd <4 x float> %a, %six\n"
               "  call void @llvm.drovane.1414(<4 x float> %s)\n"
               "  %t = fmul <4 x float> %s, %s\n"
               "  call void @llvm.drovane.1414(<4 x float> %t)\n  ret void\n}\n");
    // The one entry is a's. %six feeds the same sum and reaches the same roots, but its argument
    // count keeps it out of the map.
    ASSERT_EQ(A.R.Roots.size(), 1u);
    EXPECT_EQ(A.R.Roots[0].first, "a");
    // a reaches the first root through %s and the second through %s and %t. The name t shows that
    // the entry was taken from the second.
    EXPECT_EQ(A.R.Roots[0].second, "t");
}

TEST(PassesTexCombineAnalysis, RootWalkOfALongChain)
{
    // 100,000 instructions between the root and the texture call: the walk
    // must not recurse once per instruction.
    std::string Body =
        "define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", "0") + "  %v0 = fadd <4 x float> %a, %a\n";
    // Each link reads %a as well as the link before it, so the walk can meet the texture call from
    // 100,000 places.
    for (int I = 1; I < 100000; I++)
        Body += "  %v" + std::to_string(I) + " = fadd <4 x float> %v" + std::to_string(I - 1) + ", %a\n";
    Body += "  call void @llvm.drovane.1414(<4 x float> %v99999)\n  ret void\n}\n";
    Analysed A(Body);
    // Still a single entry, however often the walk comes to %a.
    ASSERT_EQ(A.R.Roots.size(), 1u);
    EXPECT_EQ(A.R.Roots[0].first, "a");
}

TEST(PassesTexCombineAnalysis, FusedPairs)
{
    // Kind K in operand 0 of the source; operand 1 the coverage for kind 2.
    auto source = [](const char *Kind, const char *Op1, const char *Op2) {
        // Builds the source %p, takes its elements 0 and 1, and uses them as the two coordinates
        // of %t. That is the shape which makes t and p a candidate for fusing.
        return std::string("  %p = call <4 x float> @llvm.drovane.1520.v4f32(i32 ") + Kind + ", i32 " + Op1 + ", i32 " +
               Op2 + ")\n  %e0 = extractelement <4 x float> %p, i32 0\n  %e1 = extractelement <4 x float> %p, i32 1\n" +
               tex("t", "%e0", "%e1", Mode6);
    };
    struct Case {
        const char *Name;
        std::string Body;
        const char *Features;
        bool Fused;
        // The expected IndexValue, compared just for the rows that fuse.
        uint64_t Index;
    };
    const std::string Coverage = "  %cov = call i32 @llvm.drovane.1476()\n";
    // %ao is attribute 5 plus an offset of 3. The rows using it expect an index of 5, not 8: the
    // index is the operand of 1460, and the offset is looked through.
    const std::string Attribute = "  %ai = call i32 @llvm.drovane.1460(i32 5)\n  %ao = add i32 %ai, 3\n";
    const char *Preloads = "+isa_implements_sample_location_message_preloads";
    // For kind 0 the attribute index is taken from operand 1. For kind 2 operand 1 has to be the
    // coverage value, so the index moves to operand 2. Kind 1 fails even with the feature, in line
    // with the mask of 5.
    const Case Cases[] = {
        {"constant source", source("0", "0", "0"), "", true, 0},
        {"attribute index", Attribute + source("0", "%ao", "0"), "", true, 5},
        {"kind 2 without the feature", Coverage + source("2", "%cov", "0"), "", false, 0},
        {"kind 2 without coverage", source("2", "0", "0"), Preloads, false, 0},
        {"kind 2", Coverage + Attribute + source("2", "%cov", "%ao"), Preloads, true, 5},
        {"kind 1", source("1", "0", "0"), Preloads, false, 0},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.Name);
        Analysed A("define void @f() {\n" + K.Body + "  ret void\n}\n", K.Features);
        // Stops the test on a wrong count, so that Pairs[0] is read only when it exists.
        ASSERT_EQ(A.R.Pairs.size(), K.Fused ? 1u : 0u);
        if (K.Fused) {
            EXPECT_EQ(A.R.Pairs[0].IndexValue, K.Index);
            EXPECT_EQ(A.R.Pairs[0].TexCall->getName(), "t");
            EXPECT_EQ(A.R.Pairs[0].SourceCall->getName(), "p");
        }
    }
    // A non-constant attribute operand gives no pair.
    Analysed Variable("define void @f(i32 %n) {\n  %ai = call i32 @llvm.drovane.1460(i32 %n)\n" +
                      source("0", "%ai", "0") + "  ret void\n}\n");
    // The operand of 1460 is the function's argument %n here, so there is no number to store as
    // the index.
    EXPECT_TRUE(Variable.R.Pairs.empty());
}

} // namespace

namespace {

// VexaTexCombine over a module of one function @f, under a machine whose
// view answers (so that the analysis combines).
struct Combined {
    // Declared before M so that the context outlives the module built in it.
    LLVMContext C;
    std::unique_ptr<Module> M;
    PassesRun Run;
    Function *F = nullptr;

    explicit Combined(const std::string &Body, const char *Features = "")
    {
        M = parseIR(C, module(Body));
        if (!M)
            return;
        // Looked up before the run. The pass rewrites calls inside the function, and the helpers
        // below walk F anew each time, so they see the state after it.
        F = M->getFunction("f");
        // The machine is needed during the run alone and ends with the constructor; M and Run stay
        // for the test to inspect.
        PassesTestTargetMachine TM(Features);
        Run = runPasses(*M, {"VexaTexCombine"}, &TM);
    }
    // Returns the calls in instruction order, so [0] is the one that stands first in the function.
    std::vector<CallInst *> calls(intrinsic::ID Id)
    {
        std::vector<CallInst *> Found;
        for (Instruction &I : instructions(*F))
            if (vexa_intrinsic_id(&I) == Id)
                Found.push_back(cast<CallInst>(&I));
        return Found;
    }
    // The extractvalue index the call of @use with argument N reads, -1
    // when it reads no extractvalue.
    int element(unsigned N)
    {
        // Counts calls of @use from 0. Seen++ is the last test in the condition, so calls of other
        // functions don't advance it: with N = 1 the second call of @use is taken.
        unsigned Seen = 0;
        for (Instruction &I : instructions(*F))
            if (auto *Call = dyn_cast<CallInst>(&I))
                if (Call->getCalledFunction() && Call->getCalledFunction()->getName() == "use" && Seen++ == N) {
                    // A paired call returns both results as one aggregate. The index tells which
                    // half replaced the value this use had read.
                    auto *E = dyn_cast<ExtractValueInst>(Call->getArgOperand(0));
                    return E ? int(E->getIndices()[0]) : -1;
                }
        // There are fewer than N + 1 calls of @use. Kept apart from -1, which means that the use
        // was found but reads something else.
        return -2;
    }
    // Operand 2 is the descriptor of the plain calls and of the fused call 1654. It doesn't fit
    // the paired calls, where operand 2 is the pair word and the descriptor follows it.
    static uint64_t descriptor(CallInst *Call) { return cast<ConstantInt>(Call->getArgOperand(2))->getZExtValue(); }
};

// Calls a and b (one descriptor each) reading %x, %y, then a use of a and
// one of b.
std::string twoCalls(const std::string &DescA, const std::string &DescB, const char *Id = "1646")
{
    // a is used before b, so after the pass element(0) tells what replaced a and element(1) what
    // replaced b.
    return "define void @f(float %x, float %y) {\n" + tex("a", "%x", "%y", DescA.c_str(), Id) +
           tex("b", "%x", "%y", DescB.c_str(), Id) +
           "  call void @use(<4 x float> %a)\n  call void @use(<4 x float> %b)\n  ret void\n}\n";
}

std::string plus(uint64_t Base, uint64_t Bits)
{
    // ORs and doesn't add, so a bit that Base already has isn't carried into the next one.
    return std::to_string(Base | Bits);
}

TEST(PassesTexCombine, TwoMembersBecomeOnePairedCall)
{
    // 0xC3 is 3 | 3 << 6: one field in the lowest bits and one starting at bit 6.
    const uint64_t Base = 0x687000 | 0xC3; // both index fields 3
    for (const char *Id : {"1646", "1647"}) {
        SCOPED_TRACE(Id);
        Combined X(twoCalls(plus(Base, 0), plus(Base, 0), Id));
        ASSERT_TRUE(X.Run.Ok);
        EXPECT_TRUE(X.Run.Changed);
        // The numbers cross over: 1646 pairs into 1418 and 1647 into 1417.
        intrinsic::ID Paired = std::string(Id) == "1647" ? 1417 : 1418;
        EXPECT_TRUE(X.calls(1646).empty() && X.calls(1647).empty());
        ASSERT_EQ(X.calls(Paired).size(), 1u);
        EXPECT_TRUE(X.calls(Paired == 1417 ? 1418 : 1417).empty());
        CallInst *Call = X.calls(Paired)[0];
        // The group's shared coordinates become the first two operands, unchanged.
        EXPECT_EQ(Call->getArgOperand(0), X.F->getArg(0));
        EXPECT_EQ(Call->getArgOperand(1), X.F->getArg(1));
        // Group [b, a]: b is the first member, a (standing before it) the
        // second; element 0 replaces a, element 1 b.
        EXPECT_EQ(X.element(0), 0);
        EXPECT_EQ(X.element(1), 1);
        auto *Word = cast<ConstantInt>(Call->getArgOperand(2));
        // Index operands 0, both results 32 bits wide: bits 2, 20 to 24 and
        // 27 to 31.
        EXPECT_EQ(Word->getZExtValue(), 0xF9F00004u);
        // The extracts follow the paired call directly, so both results are defined ahead of
        // anything that read a or b.
        EXPECT_TRUE(isa<ExtractValueInst>(Call->getNextNode()));
        EXPECT_TRUE(isa<ExtractValueInst>(Call->getNextNode()->getNextNode()));
    }
}

TEST(PassesTexCombine, PairDescriptorKeepsIndexFieldsAndSharedSkip)
{
    // Of the members' descriptors the pair keeps the index fields 0xC3, and Skip if both have it.
    // The bits of 0x687000 and bit 33 don't carry over.
    const uint64_t Base = 0x687000 | 0xC3, Skip = uint64_t(1) << 28, High = uint64_t(1) << 33;
    struct Case {
        // The descriptors of calls a and b, then the one expected on the paired call.
        uint64_t A, B, Pair;
    };
    // b (the first member) may carry bit 33 as a partner.
    const Case Cases[] = {
        {Base, Base | High, 0xC3},
        {Base | Skip, Base | Skip | High, 0xC3 | Skip},
        {Base | Skip, Base, 0xC3},
        {Base, Base | Skip, 0xC3},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.A);
        Combined X(twoCalls(std::to_string(K.A), std::to_string(K.B)));
        // 1418 because twoCalls() uses 1646 unless told otherwise.
        ASSERT_EQ(X.calls(1418).size(), 1u);
        // The pair descriptor follows the pair word.
        EXPECT_EQ(cast<ConstantInt>(X.calls(1418)[0]->getArgOperand(3))->getZExtValue(), K.Pair);
    }
}

TEST(PassesTexCombine, MembersPairInGroupOrder)
{
    // Group [c, b, a]: c and b pair, the starter a stays.
    auto three = [](const char *CIndex) {
        // Only the first index operand of c varies. The 6844416 written out in it is the value of
        // Mode6, so c differs from a and b in nothing but that index.
        return std::string("define void @f(float %x, float %y) {\n") + tex("a", "%x", "%y", Mode6) +
               tex("b", "%x", "%y", Mode6) +
               "  %c = call <4 x float> @llvm.drovane.1646.v4f32.f32(float %x, float %y, i64 6844416, i32 " + CIndex +
               ", i32 0)\n  call void @use(<4 x float> %a)\n  call void @use(<4 x float> %b)\n"
               "  call void @use(<4 x float> %c)\n  ret void\n}\n";
    };
    Combined All(three("0"));
    // Three members give one pair, and the odd one keeps its plain call.
    ASSERT_EQ(All.calls(1418).size(), 1u);
    ASSERT_EQ(All.calls(1646).size(), 1u);
    EXPECT_EQ(All.calls(1646)[0]->getName(), "a");
    EXPECT_EQ(All.element(1), 0); // b, the second member
    EXPECT_EQ(All.element(2), 1); // c, the first
    // c's index 5 drops it: b and a pair.
    Combined Dropped(three("5"));
    ASSERT_EQ(Dropped.calls(1418).size(), 1u);
    ASSERT_EQ(Dropped.calls(1646).size(), 1u);
    EXPECT_EQ(Dropped.calls(1646)[0]->getName(), "c");
    // With c gone the group is [b, a]. b is now the first member and gets element 1; a is the
    // second and gets element 0.
    EXPECT_EQ(Dropped.element(0), 0);
    EXPECT_EQ(Dropped.element(1), 1);
}

TEST(PassesTexCombine, NonConstantIndexDropsItsMember)
{
    // 1478 isn't among the shared declarations, so the body brings its own. Its result %i is an
    // index unknown at compile time.
    Combined X("declare i32 @llvm.drovane.1478(metadata)\n!0 = !{}\ndefine void @f(float %x, float %y) {\n"
               "  %i = call i32 @llvm.drovane.1478(metadata !0)\n" +
               tex("a", "%x", "%y", Mode6) +
               "  %b = call <4 x float> @llvm.drovane.1646.v4f32.f32(float %x, float %y, i64 6844416, i32 %i, i32 0)\n"
               "  ret void\n}\n");
    // Without b just a is left in the group, and one member can't make a pair, so both plain calls
    // remain.
    EXPECT_TRUE(X.calls(1418).empty());
    EXPECT_EQ(X.calls(1646).size(), 2u);
}

TEST(PassesTexCombine, FusedPairs)
{
    // High is a bit set on the input descriptor that the expected one lacks: fusing has to drop
    // it.
    const uint64_t Base = 0x687000, High = uint64_t(1) << 40;
    auto fused = [&](const char *Kind, const char *Op1, const char *Op2, const char *Index) {
        // Op2 is the last source argument, and Index goes into both index operands of %t. %cov is
        // created for either kind, though just the kind 2 row reads it.
        return std::string("define void @f() {\n") + "  %cov = call i32 @llvm.drovane.1476()\n" +
               "  %p = call <4 x float> @llvm.drovane.1520.v4f32(i32 " + Kind + ", i32 " + Op1 + ", i32 " + Op2 +
               ")\n  %e0 = extractelement <4 x float> %p, i32 0\n  %e1 = extractelement <4 x float> %p, i32 1\n" +
               "  %t = call <4 x float> @llvm.drovane.1646.v4f32.f32(float %e0, float %e1, i64 " +
               std::to_string(Base | High) + ", i32 " + Index + ", i32 " + Index +
               ")\n  call void @use(<4 x float> %t)\n  ret void\n}\n";
    };
    const char *Preloads = "+isa_implements_sample_location_message_preloads";
    struct Case {
        const char *Name;
        std::string IR;
        // Expected first two operands of the fused call: A is the index of the texture call, B the
        // last argument of the source.
        uint32_t A, B;
        bool Bit29;
    };
    // In the first row index 2 and last argument 5 become operands 2 and 5. In the second, 1 and 3
    // are passed on in the same way, and kind 2 also sets bit 29 of the descriptor.
    const Case Cases[] = {
        {"kind 0", fused("0", "0", "5", "2"), 2, 5, false},
        {"kind 2", fused("2", "%cov", "3", "1"), 1, 3, true},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.Name);
        Combined X(K.IR, Preloads);
        // The fused call takes the place of the plain one, so no call of 1646 may be left.
        ASSERT_TRUE(X.calls(1646).empty());
        ASSERT_EQ(X.calls(1654).size(), 1u);
        CallInst *Call = X.calls(1654)[0];
        EXPECT_EQ(cast<ConstantInt>(Call->getArgOperand(0))->getZExtValue(), K.A);
        EXPECT_EQ(cast<ConstantInt>(Call->getArgOperand(1))->getZExtValue(), K.B);
        // Exact comparison: kind 0 gives 0x687000 and kind 2 gives 0x20687000, both without bit
        // 40.
        EXPECT_EQ(Combined::descriptor(Call), Base | (K.Bit29 ? uint64_t(1) << 29 : 0));
        // The source and its extracts stay for a later dead-code pass.
        EXPECT_EQ(X.calls(1520).size(), 1u);
    }
    // The last argument above 7: left alone.
    Combined Far(fused("0", "0", "9", "2"));
    EXPECT_EQ(Far.calls(1646).size(), 1u);
    EXPECT_TRUE(Far.calls(1654).empty());
    // An offset index, which the analysis accepts, is left alone.
    Combined Offset("declare i32 @llvm.drovane.1478(metadata)\n!0 = !{}\ndefine void @f() {\n"
                    "  %i = call i32 @llvm.drovane.1478(metadata !0)\n"
                    "  %p = call <4 x float> @llvm.drovane.1520.v4f32(i32 0, i32 0, i32 1)\n"
                    "  %e0 = extractelement <4 x float> %p, i32 0\n  %e1 = extractelement <4 x float> %p, i32 1\n"
                    "  %t = call <4 x float> @llvm.drovane.1646.v4f32.f32(float %e0, float %e1, i64 6844416, i32 %i, "
                    "i32 0)\n  ret void\n}\n");
    // The index is %i, a call result and not a constant, so there is no number to pass on and the
    // plain call stays.
    EXPECT_EQ(Offset.calls(1646).size(), 1u);
    EXPECT_TRUE(Offset.calls(1654).empty());
}

TEST(PassesTexCombine, NothingFoundChangesNothing)
{
    // A descriptor of 0 doesn't have the fields of Mode6, so the two calls aren't combined
    // although they share their coordinates.
    const std::string IR = module(twoCalls("0", "0"));
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, IR);
    ASSERT_TRUE(M);
    std::string Before;
    // The temporary stream is destroyed at the end of the statement, which flushes it, so Before
    // is complete from here on.
    raw_string_ostream(Before) << *M;
    PassesTestTargetMachine TM;
    PassesRun Run = runPasses(*M, {"VexaTexCombine"}, &TM);
    // A change is reported although the printed module is identical. The result can't be used to
    // tell whether a call was rewritten.
    EXPECT_TRUE(Run.Changed);
    std::string After;
    raw_string_ostream(After) << *M;
    EXPECT_EQ(Before, After);
}

} // namespace

namespace {

TEST(PassesTexCombine, PairedCallTakesTheEarlierMembersLocation)
{
    // The calls are written out because tex() has no place for a !dbg attachment. The metadata
    // they name is appended after the function, as IR allows nodes to be defined after their use.
    Combined X(std::string("define void @f(float %x, float %y) !dbg !4 {\n") +
               "  %a = call <4 x float> @llvm.drovane.1646.v4f32.f32(float %x, float %y, i64 6844416, i32 0, i32 0), "
               "!dbg !7\n"
               "  %b = call <4 x float> @llvm.drovane.1646.v4f32.f32(float %x, float %y, i64 6844416, i32 0, i32 0), "
               "!dbg !8\n  call void @use(<4 x float> %a)\n  call void @use(<4 x float> %b)\n  ret void\n}\n" +
               PassesDebugInfo);
    ASSERT_EQ(X.calls(1418).size(), 1u);
    CallInst *Call = X.calls(1418)[0];
    ASSERT_TRUE(Call->getDebugLoc());
    // a and b carry different locations. a comes second in the group [b, a] but stands first in
    // the block, and position is what decides.
    EXPECT_EQ(Call->getDebugLoc().getLine(), 2u);
    // The paired call also stands where a stood, at the start of the block, ahead of both uses.
    EXPECT_EQ(Call, &X.F->getEntryBlock().front());
}

} // namespace
