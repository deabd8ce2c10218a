// VexaLoopPassManager: loops in LLVM's order, no calls for a function
// without loops, a deleted loop left for the next, and LLVM's own loop
// passes on a real loop.

#include "compiler/backend/pipeline/vexa_backend_pass_manager.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/AssumptionCache.h>
#include <llvm/Analysis/BasicAliasAnalysis.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/LoopPass.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Scalar.h>
#include <llvm/Transforms/Utils.h>
#include <llvm/Transforms/Utils/LoopUtils.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Runs loop managers made by createLoopPassManager over modules parsed from IR text.
// NotingLoopPass appends a line to the global Log for each call it gets, so the order of the lines
// is the evidence; tests that compare Log clear it first. LoopPipeline puts the dominator tree and
// loop information ahead of the loop manager for the ordering and deletion tests. The last test
// builds a longer pipeline of LLVM's own passes by hand and judges it by the resulting IR instead.
std::vector<std::string> Log;

// Notes its calls; with Deletes, it forgets the loop whose header has that
// name, as a loop-deleting pass does.
class NotingLoopPass : public LoopPass {
  public:
    static char ID;
    explicit NotingLoopPass(std::string Name, std::string Deletes = "")
        : LoopPass(ID), Name(std::move(Name)), Deletes(std::move(Deletes))
    {
    }
    // The returned reference points into Name, so it is valid only as long as the pass lives.
    StringRef getPassName() const override { return Name; }
    void getAnalysisUsage(AnalysisUsage &AU) const override { AU.addRequired<LoopInfoWrapperPass>(); }
    bool doInitialization(Loop *L, LPPassManager &) override
    {
        Log.push_back("init " + Name + " " + L->getHeader()->getName().str());
        return false;
    }
    // Gets no loop, so its line names the pass alone, and a pass that saw three loops still logs
    // it once per function.
    bool doFinalization() override
    {
        Log.push_back("fin " + Name);
        return false;
    }
    bool runOnLoop(Loop *L, LPPassManager &LPM) override
    {
        Log.push_back(Name + " " + L->getHeader()->getName().str());
        if (L->getHeader()->getName() != Deletes)
            return false;
        // The manager has to hear of the deletion while the loop is still linked into the loop
        // tree; erase then unlinks it and hands its blocks to the parent loop. Only the loop
        // information changes: the branches in the IR stay as they are.
        LPM.markLoopAsDeleted(*L);
        getAnalysis<LoopInfoWrapperPass>().getLoopInfo().erase(L);
        return true;
    }

  private:
    std::string Name;
    std::string Deletes;
};
char NotingLoopPass::ID = 0;

// Returns null on a parse error, with the parser's message in the test output. EXPECT is used
// because ASSERT cannot leave a function that returns a value.
std::unique_ptr<Module> parse(LLVMContext &C, const char *IR)
{
    SMDiagnostic Err;
    std::unique_ptr<Module> M = parseAssemblyString(IR, Err, C);
    EXPECT_NE(M, nullptr) << Err.getMessage().str();
    return M;
}

// Two outermost loops, but three in all: first, second, and inner nested in second. The headers
// are named because Log identifies a loop by its header.
const char TwoLoops[] = R"(
define void @f(i32 %n) {
entry:
  br label %first
first:
  %i = phi i32 [ 0, %entry ], [ %i1, %first ]
  %i1 = add i32 %i, 1
  %c = icmp slt i32 %i1, %n
  br i1 %c, label %first, label %between
between:
  br label %second
second:
  %j = phi i32 [ 0, %between ], [ %j1, %inner.exit ]
  br label %inner
inner:
  %k = phi i32 [ 0, %second ], [ %k1, %inner ]
  %k1 = add i32 %k, 1
  %ck = icmp slt i32 %k1, %n
  br i1 %ck, label %inner, label %inner.exit
inner.exit:
  %j1 = add i32 %j, 1
  %cj = icmp slt i32 %j1, %n
  br i1 %cj, label %second, label %done
done:
  ret void
}
define void @noloops() {
  ret void
}
)";

// Dominator tree and loop information, retained, then the loop manager.
struct LoopPipeline {
    VexaPassManager PM;
    // Held as members so that the constructor can both place the passes in the pipeline and name
    // the same objects as retained.
    VexaPassEntry Tree{new DominatorTreeWrapperPass()};
    VexaPassEntry Loops{new LoopInfoWrapperPass()};

    explicit LoopPipeline(std::vector<VexaPassEntry> LoopPasses)
    {
        // The order follows the dependencies: loop information is computed from the dominator
        // tree, and the loop manager needs the loop information.
        VexaPassEntry Entries[] = {Tree, Loops,
                                   PM.createLoopPassManager(LoopPasses.data(), unsigned(LoopPasses.size()))};
        PM.add(PM.createFunctionPassManager(Entries, 3));
        // A pass that is not retained is released right after its run, which would leave the loop
        // manager without loop information.
        PM.setRetainedPasses({Tree.pass.get(), Loops.pass.get()});
    }
};

TEST(BackendLoopPassManager, LoopsInLLVMOrderAndNoCallsWithoutLoops)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parse(C, TwoLoops);
    Log.clear();
    LoopPipeline Pipeline({VexaPassEntry(new NotingLoopPass("a")), VexaPassEntry(new NotingLoopPass("b"))});
    // The queue holds first, second, inner and is emptied from the back. Three loops and two
    // passes give six init lines and six run lines, and one fin line per pass brings the total to
    // fourteen.
    Pipeline.PM.run(*M);
    EXPECT_FALSE(Pipeline.PM.getFailureMessage().hasValue());
    // Initialised front to back, run from the back of LLVM's queue (inner
    // loops first, later loops first); @noloops adds nothing: no
    // initialisation or finalisation for it.
    EXPECT_EQ(Log, std::vector<std::string>({"init a first", "init b first", "init a second", "init b second",
                                             "init a inner", "init b inner", "a inner", "b inner", "a second",
                                             "b second", "a first", "b first", "fin a", "fin b"}));
}

TEST(BackendLoopPassManager, DeletedLoopGetsNoMorePasses)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parse(C, TwoLoops);
    Log.clear();
    LoopPipeline Pipeline({VexaPassEntry(new NotingLoopPass("a", "inner")), VexaPassEntry(new NotingLoopPass("b"))});
    Pipeline.PM.run(*M);
    EXPECT_FALSE(Pipeline.PM.getFailureMessage().hasValue());
    std::vector<std::string> Runs;
    // Keeps the run lines only; rfind with position 0 tests whether the line starts with the
    // prefix.
    for (const std::string &Line : Log)
        if (Line.rfind("init", 0) != 0 && Line.rfind("fin", 0) != 0)
            Runs.push_back(Line);
    // Two passes on three loops would give six runs. Only "b inner" is missing: the deletion ends
    // the work on that loop, not on its parent.
    EXPECT_EQ(Runs, std::vector<std::string>({"a inner", "a second", "b second", "a first", "b first"}));
}

TEST(BackendLoopPassManager, WithoutLoopInformationTheRunFails)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parse(C, TwoLoops);
    VexaPassEntry Noting(new NotingLoopPass("a"));
    VexaPassManager PM;
    // The loop manager is the only entry of the function manager, so nothing has computed loop
    // information before it starts.
    VexaPassEntry Loops = PM.createLoopPassManager(&Noting, 1);
    EXPECT_EQ(Loops.pass->getPassName(), "Vexa Loop Pass Manager");
    PM.add(PM.createFunctionPassManager(&Loops, 1));
    PM.run(*M);
    ASSERT_TRUE(PM.getFailureMessage().hasValue());
    EXPECT_NE(PM.getFailureMessage()->find("loop information"), std::string::npos);
}

TEST(BackendLoopPassManager, LLVMLoopPassesOnARealLoop)
{
    LLVMContext C;
    // The summing loop stays (it stores); the other computes nothing used.
    std::unique_ptr<Module> M = parse(C, R"(
define i32 @sum(i32 %n, i32* %out) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %loop ]
  %s = phi i32 [ 0, %entry ], [ %s1, %loop ]
  %s1 = add i32 %s, %i
  store volatile i32 %s1, i32* %out
  %i1 = add nsw i32 %i, 1
  %c = icmp slt i32 %i1, %n
  br i1 %c, label %loop, label %after
after:
  br label %dead
dead:
  %d = phi i32 [ 0, %after ], [ %d1, %dead ]
  %d1 = add nuw nsw i32 %d, 1
  %cd = icmp ult i32 %d1, 100
  br i1 %cd, label %dead, label %exit
exit:
  ret i32 %s1
}
)");
    ASSERT_NE(M, nullptr);
    // LLVM's initializers register each pass once per process, so repeating them after another
    // test does no harm.
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeCore(Registry);
    initializeAnalysis(Registry);
    initializeScalarOpts(Registry);
    initializeTransformUtils(Registry);

    VexaPassManager PM;
    PM.add(VexaPassEntry(new TargetLibraryInfoWrapperPass(Triple(M->getTargetTriple()))));
    PM.add(VexaPassEntry(createTargetTransformInfoWrapperPass(TargetIRAnalysis())));
    PM.add(VexaPassEntry(new AssumptionCacheTracker()));
    // Each entry comes after those it builds on: LCSSA form after simplified loops, the combined
    // alias results after basic alias analysis, and scalar evolution after the tree and the loops.
    std::vector<VexaPassEntry> Analyses = {
        VexaPassEntry(new DominatorTreeWrapperPass()),
        VexaPassEntry(new LoopInfoWrapperPass()),
        VexaPassEntry(createLoopSimplifyPass()),
        VexaPassEntry(new LCSSAVerificationPass()),
        VexaPassEntry(createLCSSAPass()),
        VexaPassEntry(createBasicAAWrapperPass()),
        VexaPassEntry(createAAResultsWrapperPass()),
        VexaPassEntry(new ScalarEvolutionWrapperPass()),
    };
    // The dead loop leaves when %d1 reaches 100, so it runs 100 times. With a known end, no side
    // effects and no value used outside, it can be deleted.
    VexaPassEntry LoopPasses[] = {VexaPassEntry(createLoopRotatePass()), VexaPassEntry(createIndVarSimplifyPass()),
                                  VexaPassEntry(createLoopDeletionPass())};
    std::vector<VexaPassEntry> Entries = Analyses;
    Entries.push_back(PM.createLoopPassManager(LoopPasses, 3));
    PM.add(PM.createFunctionPassManager(Entries.data(), unsigned(Entries.size())));
    // Includes LoopSimplify and LCSSA, which are transformations: LLVM's loop passes require both
    // by ID, so they must still count as available when the loop manager runs.
    DenseSet<Pass *> Retained;
    for (const VexaPassEntry &Entry : Analyses)
        Retained.insert(Entry.pass.get());
    PM.setRetainedPasses(std::move(Retained));

    EXPECT_TRUE(PM.run(*M));
    ASSERT_FALSE(PM.getFailureMessage().hasValue()) << *PM.getFailureMessage();
    // verifyModule returns true for a broken module, hence the expectation of false.
    EXPECT_FALSE(verifyModule(*M, &errs()));
    Function &F = *M->getFunction("sum");
    // The dead loop is gone; the summing loop is still a loop.
    for (BasicBlock &B : F)
        for (Instruction &I : B)
            EXPECT_NE(I.getName(), "d1");
    // The summing loop is a single block, so its back edge is a block that is its own successor.
    bool Backedge = false;
    for (BasicBlock &B : F)
        for (BasicBlock *Succ : successors(&B))
            Backedge |= Succ == &B;
    std::string Text;
    // The temporary stream is destroyed at the end of this statement, which flushes it, so Text is
    // complete in the next line.
    raw_string_ostream(Text) << F;
    EXPECT_TRUE(Backedge) << Text;
}

} // namespace
