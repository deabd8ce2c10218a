// VexaPassManager: assembly (entries, sharing, owners and resolvers, the
// tables), execution (order, resume after a named pass, analyses kept and
// released by the tables, failures) and the structure print.

#include "compiler/backend/pipeline/vexa_backend_pass_manager.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <llvm/Analysis/AssumptionCache.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/Timer.h>
#include <llvm/Transforms/Utils.h>

#include <gtest/gtest.h>

#include <memory>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

using namespace llvm;

namespace {

// Exercises the pass manager with small passes that record what happens to them. Noting,
// FailingModulePass and NotingModulePass append lines to the global Log, and the tests compare
// those lines, often filtered by only or runsOnly. A Fixture supplies the module and clears Log
// when constructed, so it has to exist before the run whose lines are checked. The timing tests
// work differently: they read times back from the metadata that a run leaves in its module.
// Options are global to the process, so tests that change one put it back.
std::vector<std::string> Log;

// Notes its runs, initialisations, finalisations and releases in Log.
template <int N> class Noting : public FunctionPass {
  public:
    // One ID for each N, and LLVM tells pass kinds apart by the ID's address. Noting<1> and
    // Noting<2> are therefore different passes, while two objects of Noting<3> differ only as
    // objects.
    static char ID;
    explicit Noting(std::string Name = "noting", bool Changes = false)
        : FunctionPass(ID), Name(std::move(Name)), Changes(Changes)
    {
    }
    StringRef getPassName() const override { return Name; }
    // Claims to preserve everything, even with Changes set. Tests that want a result dropped say
    // so through the invalidation table.
    void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesAll(); }
    bool doInitialization(Module &) override
    {
        Log.push_back("init " + Name);
        return false;
    }
    bool doFinalization(Module &) override
    {
        Log.push_back("fin " + Name);
        return false;
    }
    bool runOnFunction(Function &F) override
    {
        Log.push_back(Name + " " + F.getName().str());
        // Only the return value reports a change; the function itself is never touched.
        return Changes;
    }
    void releaseMemory() override { Log.push_back("release " + Name); }

    std::string Name;
    bool Changes;
};
template <int N> char Noting<N>::ID = 0;

// An analysis as far as the registry is concerned.
using Analysis = Noting<1>;
// The last argument marks the pass as an analysis, and the registration of Transform below passes
// false there. The manager treats the two differently, for example when it prints IR after passes.
RegisterPass<Analysis> AnalysisRegistration("vexa-test-analysis", "", false, true);
using Transform = Noting<2>;
RegisterPass<Transform> TransformRegistration("vexa-test-transform", "", false, false);

class FailingModulePass : public ModulePass {
  public:
    static char ID;
    explicit FailingModulePass(std::string Message) : ModulePass(ID), Message(std::move(Message)) {}
    StringRef getPassName() const override { return "failing"; }
    bool runOnModule(Module &) override
    {
        // Logged before the report, so the line shows that the pass was reached even though the
        // run then fails.
        Log.push_back("failing runs");
        vexa::vexa_pass_report_failure(*this, Message);
        return true;
    }
    bool doFinalization(Module &) override
    {
        Log.push_back("fin failing");
        return false;
    }
    std::string Message;
};
char FailingModulePass::ID = 0;

class NotingModulePass : public ModulePass {
  public:
    static char ID;
    NotingModulePass() : ModulePass(ID) {}
    StringRef getPassName() const override { return "module"; }
    bool runOnModule(Module &) override
    {
        Log.push_back("module runs");
        return false;
    }
};
char NotingModulePass::ID = 0;

struct Fixture {
    // Declared before M, so that the module is destroyed first; a module must not outlive its
    // context.
    vexa::VexaContext C;
    Module M{"pm", C};

    // Creates one function per name, each with a lone return. Clearing Log here means that
    // constructing another Fixture also discards lines logged so far.
    Fixture(std::initializer_list<const char *> Functions = {"f"})
    {
        Log.clear();
        for (const char *Name : Functions) {
            Function *F =
                Function::Create(FunctionType::get(Type::getVoidTy(C), false), GlobalValue::ExternalLinkage, Name, &M);
            IRBuilder<>(BasicBlock::Create(C, "entry", F)).CreateRetVoid();
        }
    }

    // F's record names Name as the last pass already applied.
    void resumeAfter(const char *FunctionName, const char *Name)
    {
        Function &F = *M.getFunction(FunctionName);
        // The record, its chunk and the name are all allocated from the context, so nothing here
        // frees them.
        auto *R =
            static_cast<vexa::VexaFunctionMetadata *>(vexa::allocateRecord(C, sizeof(vexa::VexaFunctionMetadata)));
        R->fnmd = static_cast<cmpbe_chunk_FNMD *>(vexa::allocateRecord(C, sizeof(cmpbe_chunk_FNMD)));
        // The size leaves out the terminator: for "p3" it is 2, while three bytes are allocated
        // below.
        R->fnmd->late_codegen.size = static_cast<uint32_t>(strlen(Name));
        R->fnmd->late_codegen.data = static_cast<uint8_t *>(vexa::allocateRecord(C, strlen(Name) + 1));
        memcpy(R->fnmd->late_codegen.data, Name, strlen(Name));
        vexa::setFunctionMD(F, vexa::VexaFunctionMD::create(C, R));
    }
};

// Keeps the lines that start with Prefix, in order. "a " with its space selects "a f" but neither
// "init a" nor "release a".
std::vector<std::string> only(const std::vector<std::string> &From, const char *Prefix)
{
    std::vector<std::string> Kept;
    for (const std::string &Line : From)
        if (Line.rfind(Prefix, 0) == 0)
            Kept.push_back(Line);
    return Kept;
}

// Drops the lines for initialisation, finalisation and release, which leaves one line per pass and
// function, in the order of the runs.
std::vector<std::string> runsOnly()
{
    std::vector<std::string> Kept;
    for (const std::string &Line : Log)
        if (Line.rfind("init ", 0) != 0 && Line.rfind("fin ", 0) != 0 && Line.rfind("release ", 0) != 0)
            Kept.push_back(Line);
    return Kept;
}

TEST(BackendPassManager, EmptyFunctionManagerRunsNothing)
{
    Fixture Fx;
    VexaPassManager PM;
    // A null array is fine here because the count is zero.
    PM.add(PM.createFunctionPassManager(nullptr, 0));
    EXPECT_FALSE(PM.run(Fx.M));
    EXPECT_TRUE(Log.empty());
    EXPECT_FALSE(PM.getFailureMessage().hasValue());
}

TEST(BackendPassManager, SeventeenEntriesKeepTheirOrder)
{
    Fixture Fx;
    std::vector<VexaPassEntry> Entries;
    std::vector<std::string> Expected;
    for (int K = 0; K < 17; ++K) {
        // All seventeen share one pass ID, so a manager that told its entries apart by ID would
        // lose or mix them up.
        Entries.emplace_back(new Noting<3>("p" + std::to_string(K)));
        Expected.push_back("p" + std::to_string(K) + " f");
    }
    VexaPassManager PM;
    VexaPassEntry Manager = PM.createFunctionPassManager(Entries.data(), 17);
    // The manager itself is not in LLVM's registry, so its entry has no record.
    EXPECT_EQ(Manager.info, nullptr);
    EXPECT_EQ(Manager.pass->getPassName(), "Vexa FunctionPass Manager");
    PM.add(Manager);
    PM.run(Fx.M);
    EXPECT_EQ(runsOnly(), Expected);
}

TEST(BackendPassManager, EntriesCarryTheirRegistryRecord)
{
    VexaPassEntry Registered(new Transform("t"));
    // No RegisterPass exists for Noting<4>, so the lookup finds nothing and info stays null, which
    // is a valid state for an entry.
    VexaPassEntry Unregistered(new Noting<4>("u"));
    ASSERT_NE(Registered.info, nullptr);
    EXPECT_EQ(Registered.info->getPassArgument(), "vexa-test-transform");
    EXPECT_EQ(Unregistered.info, nullptr);
}

TEST(BackendPassManager, APassInTwoManagersKeepsTheFirstResolverAndTheSecondOwner)
{
    VexaPassEntry Shared(new Noting<3>("shared"));
    VexaPassManager First;
    VexaPassManager Second;
    VexaPassEntry InFirst = First.createFunctionPassManager(&Shared, 1);
    // Taken between the two calls, so the comparison below shows that the second manager did not
    // replace the resolver.
    AnalysisResolver *Resolver = Shared.pass->getResolver();
    ASSERT_NE(Resolver, nullptr);
    VexaPassEntry InSecond = Second.createFunctionPassManager(&Shared, 1);
    EXPECT_EQ(Shared.pass->getResolver(), Resolver);
    auto *SecondManager = dynamic_cast<VexaPMDataManagerBase *>(InSecond.pass.get());
    ASSERT_NE(SecondManager, nullptr);
    // Unlike the resolver, the owner follows the latest manager, and failures are reported through
    // the owner.
    EXPECT_EQ(vexa_pass_owner(*Shared.pass), SecondManager);
}

TEST(BackendPassManager, BuilderHeldPassesOutliveTheManagerWithoutResolver)
{
    Fixture Fx;
    // Declared outside the inner block, so this entry keeps the pass alive after the pass manager
    // is gone.
    VexaPassEntry Kept(new Noting<3>("kept"));
    {
        VexaPassManager PM;
        PM.add(PM.createFunctionPassManager(&Kept, 1));
        PM.run(Fx.M);
        EXPECT_NE(Kept.pass->getResolver(), nullptr);
        EXPECT_NE(vexa_pass_owner(*Kept.pass), nullptr);
    }
    // The manager has given up its share, which leaves Kept as the only holder.
    EXPECT_EQ(Kept.pass.use_count(), 1);
    EXPECT_EQ(Kept.pass->getResolver(), nullptr);
    // Its owner went with the manager: a late report does nothing.
    EXPECT_EQ(vexa_pass_owner(*Kept.pass), nullptr);
    vexa::vexa_pass_report_failure(*Kept.pass, "late");
}

TEST(BackendPassManager, BuilderHeldManagerOutlivesThePassManager)
{
    Fixture Fx;
    VexaPassEntry Kept(new Noting<3>("kept"));
    // Empty at first and filled inside the block, so that the function manager outlives the pass
    // manager that made it.
    VexaPassEntry Manager;
    {
        VexaPassManager PM;
        Manager = PM.createFunctionPassManager(&Kept, 1);
        PM.add(Manager);
        PM.run(Fx.M);
    }
    // Detached with its pass manager: its pass has no resolver and no
    // owner, and the manager runs nothing and takes nothing in.
    EXPECT_EQ(Kept.pass->getResolver(), nullptr);
    EXPECT_EQ(vexa_pass_owner(*Kept.pass), nullptr);
    Log.clear();
    // Called directly, since no pass manager is left to do it. A detached manager reports no
    // change, and the empty Log below shows that it ran no pass.
    EXPECT_FALSE(static_cast<ModulePass &>(*Manager.pass).runOnModule(Fx.M));
    auto *Data = dynamic_cast<VexaPMDataManagerBase *>(Manager.pass.get());
    ASSERT_NE(Data, nullptr);
    Data->addEntry(VexaPassEntry(new Noting<3>("late")));
    // Still only "kept": the late entry was turned away.
    EXPECT_EQ(Data->getEntries().size(), 1u);
    EXPECT_TRUE(Log.empty());
    // Drops the last reference to the function manager, which frees it along with its share of the
    // inner pass.
    Manager = VexaPassEntry();
    EXPECT_EQ(Kept.pass.use_count(), 1);
}

TEST(BackendPassManager, FailureMessageEngagedEvenWhenEmpty)
{
    Fixture Fx;
    VexaPassManager PM;
    PM.add(VexaPassEntry(new FailingModulePass("")));
    PM.run(Fx.M);
    // An empty message still means failure. Callers have to test hasValue, not whether the text is
    // empty.
    ASSERT_TRUE(PM.getFailureMessage().hasValue());
    EXPECT_EQ(*PM.getFailureMessage(), "");
    EXPECT_EQ(PM.getImpl()->FailureMessage, PM.getFailureMessage());
}

TEST(BackendPassManager, ModulePassFailureStopsLaterEntriesAndFinalization)
{
    Fixture Fx;
    VexaPassEntry Retained(new Analysis("kept analysis"));
    VexaPassManager PM;
    PM.add(PM.createFunctionPassManager(&Retained, 1));
    PM.add(
        VexaPassEntry(new FailingModulePass("Uniform symbol size greater than max default uniform allocation size")));
    PM.add(VexaPassEntry(new NotingModulePass()));
    // Retained, so the result is not released right after the pass has run and its release line
    // shows when the manager lets go of it.
    PM.setRetainedPasses({Retained.pass.get()});
    PM.run(Fx.M);
    ASSERT_TRUE(PM.getFailureMessage().hasValue());
    EXPECT_EQ(*PM.getFailureMessage(), "Uniform symbol size greater than max default uniform allocation size");
    EXPECT_EQ(only(Log, "module"), std::vector<std::string>());
    // Covers the passes that ran before the failure as well: a failed run finalises neither "kept
    // analysis" nor the failing pass.
    EXPECT_EQ(only(Log, "fin"), std::vector<std::string>());
    // The retained result is released at the end of the function and
    // nothing is left available after the run.
    EXPECT_EQ(only(Log, "release"), std::vector<std::string>({"release kept analysis"}));
    EXPECT_TRUE(PM.getImpl()->registry.available.empty());

    // A second run starts with no message and nothing available.
    Log.clear();
    PM.run(Fx.M);
    // The analysis has to run again. Had the first run left it marked as available, it would have
    // been skipped.
    EXPECT_EQ(only(Log, "kept analysis"), std::vector<std::string>({"kept analysis f"}));
    EXPECT_TRUE(PM.getFailureMessage().hasValue());
}

TEST(BackendPassManager, SecondRunStartsClean)
{
    Fixture Fx;
    VexaPassEntry A(new Analysis("a"));
    VexaPassManager PM;
    PM.add(PM.createFunctionPassManager(&A, 1));
    PM.run(Fx.M);
    PM.run(Fx.M);
    // The analysis is computed afresh in each run, so two runs give two lines.
    EXPECT_EQ(only(Log, "a "), std::vector<std::string>({"a f", "a f"}));
    EXPECT_FALSE(PM.getFailureMessage().hasValue());
}

struct ResumeCase {
    const char *Name;
    const char *Recorded;
    std::vector<std::string> Runs;
};

TEST(BackendPassManager, ResumeAfterTheRecordedPass)
{
    // Passes are skipped up to and including the recorded one. With "p3" recorded only p4 runs,
    // and with "p4" nothing is left. A name that matches no pass means everything is skipped, not
    // that everything runs.
    const ResumeCase Cases[] = {
        {"third pass recorded", "p3", {"p4 f"}},
        {"last pass recorded", "p4", {}},
        {"name not in the manager", "elsewhere", {}},
        {"nothing recorded", "", {"p1 f", "p2 f", "p3 f", "p4 f"}},
    };
    for (const ResumeCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Fixture Fx;
        // Without a name the function gets no record at all, and the run starts from the first
        // pass.
        if (*Case.Recorded)
            Fx.resumeAfter("f", Case.Recorded);
        std::vector<VexaPassEntry> Entries;
        for (const char *Name : {"p1", "p2", "p3", "p4"})
            Entries.emplace_back(new Noting<3>(Name, true));
        VexaPassManager PM;
        PM.add(PM.createFunctionPassManager(Entries.data(), 4));
        EXPECT_EQ(PM.run(Fx.M), !Case.Runs.empty());
        EXPECT_EQ(runsOnly(), Case.Runs);
    }
}

TEST(BackendPassManager, ResumeIsPerFunction)
{
    Fixture Fx({"f", "g"});
    Fx.resumeAfter("f", "p1");
    std::vector<VexaPassEntry> Entries;
    for (const char *Name : {"p1", "p2"})
        Entries.emplace_back(new Noting<3>(Name));
    VexaPassManager PM;
    PM.add(PM.createFunctionPassManager(Entries.data(), 2));
    PM.run(Fx.M);
    // The record on f does not affect g, which starts from p1. The order also shows that one
    // function goes through all passes before the next one begins.
    EXPECT_EQ(runsOnly(), std::vector<std::string>({"p2 f", "p1 g", "p2 g"}));
}

TEST(BackendPassManager, AvailableAnalysisSkippedUntilInvalidated)
{
    Fixture Fx;
    VexaPassEntry A(new Analysis("a"));
    VexaPassEntry Keeps(new Transform("keeps"));
    VexaPassEntry Breaks(new Transform("breaks"));
    // The same analysis object stands in three places. It runs the first time, is skipped after
    // "keeps" because its result is still available, and runs again after "breaks", so five
    // entries give four runs.
    VexaPassEntry Entries[] = {A, Keeps, A, Breaks, A};
    VexaPassManager PM;
    PM.add(PM.createFunctionPassManager(Entries, 5));
    // Without this the result would be released after each run, and the second entry would not be
    // skipped.
    PM.setRetainedPasses({A.pass.get()});
    VexaInvalidationTable First;
    // The key is the pass that invalidates, the list holds the passes whose results it drops. Were
    // this table still in force, the analysis would also run after "keeps", giving five lines.
    First[Keeps.pass.get()].push_back(A.pass.get());
    PM.setInvalidationTable(std::move(First));
    // The second table replaces the first: "keeps" invalidates nothing.
    VexaInvalidationTable Second;
    Second[Breaks.pass.get()].push_back(A.pass.get());
    PM.setInvalidationTable(std::move(Second));
    PM.run(Fx.M);
    EXPECT_EQ(runsOnly(), std::vector<std::string>({"a f", "keeps f", "breaks f", "a f"}));
}

TEST(BackendPassManager, NonRetainedAnalysisIsReleasedAtOnce)
{
    Fixture Fx;
    VexaPassEntry A(new Analysis("a"));
    VexaPassEntry T(new Transform("t"));
    VexaPassEntry Entries[] = {A, T, A};
    VexaPassManager PM;
    PM.add(PM.createFunctionPassManager(Entries, 3));
    PM.run(Fx.M);
    EXPECT_EQ(only(Log, "a f"), std::vector<std::string>({"a f", "a f"}));
    // Released right after each run (and the transformation too).
    std::vector<std::string> Expected = {"a f", "release a", "t f", "release t", "a f", "release a"};
    // Differs from runsOnly in keeping the release lines, whose positions matter here.
    std::vector<std::string> Seen;
    for (const std::string &Line : Log)
        if (Line.rfind("init", 0) != 0 && Line.rfind("fin", 0) != 0)
            Seen.push_back(Line);
    EXPECT_EQ(Seen, Expected);
}

TEST(BackendPassManager, LLVMPassesFindTheirAnalysesInTheRegistry)
{
    Fixture Fx({});
    initializeCore(*PassRegistry::getPassRegistry());
    // f: a local variable stored and loaded, which mem2reg promotes.
    Function *F = Function::Create(FunctionType::get(Type::getInt32Ty(Fx.C), {Type::getInt32Ty(Fx.C)}, false),
                                   GlobalValue::ExternalLinkage, "f", &Fx.M);
    IRBuilder<> B(BasicBlock::Create(Fx.C, "entry", F));
    // Alloca, store, load and return: four instructions, of which promotion removes the first
    // three.
    AllocaInst *Slot = B.CreateAlloca(B.getInt32Ty());
    B.CreateStore(F->getArg(0), Slot);
    B.CreateRet(B.CreateLoad(B.getInt32Ty(), Slot));

    VexaPassEntry Cache(new AssumptionCacheTracker());
    VexaPassEntry Tree(new DominatorTreeWrapperPass());
    VexaPassEntry Promote(createPromoteMemoryToRegisterPass());
    VexaPassEntry Entries[] = {Tree, Promote};
    VexaPassManager PM;
    // The assumption cache is an immutable pass at module level, and the promotion pass inside the
    // function manager still has to find it there.
    PM.add(Cache);
    PM.add(PM.createFunctionPassManager(Entries, 2));
    // The promotion pass requires the dominator tree, which would otherwise be released before
    // that pass starts.
    PM.setRetainedPasses({Tree.pass.get()});
    EXPECT_TRUE(PM.run(Fx.M));
    EXPECT_FALSE(PM.getFailureMessage().hasValue());
    // Only the return is left, so the promotion really took place with the analyses it was given.
    EXPECT_EQ(F->getEntryBlock().size(), 1u);
}

TEST(BackendPassManager, MissingRequiredAnalysisFailsTheRun)
{
    Fixture Fx;
    initializeCore(*PassRegistry::getPassRegistry());
    VexaPassEntry Promote(createPromoteMemoryToRegisterPass());
    VexaPassManager PM;
    // Neither the dominator tree nor the assumption cache is in the pipeline. The run has to end
    // with a message instead of starting the pass without them.
    PM.add(PM.createFunctionPassManager(&Promote, 1));
    PM.run(Fx.M);
    ASSERT_TRUE(PM.getFailureMessage().hasValue());
    EXPECT_NE(PM.getFailureMessage()->find("which is not available"), std::string::npos);
}

TEST(BackendPassManager, StructurePrint)
{
    Fixture Fx;
    VexaPassEntry Inner(new Noting<3>("inner pass"));
    VexaPassManager PM;
    PM.add(VexaPassEntry(new AssumptionCacheTracker()));
    PM.add(PM.createFunctionPassManager(&Inner, 1));
    cl::Option *DebugPass = cl::getRegisteredOptions().lookup("debug-pass");
    ASSERT_NE(DebugPass, nullptr);
    // A lower level of the same option, at which this manager must print nothing.
    const char *Off[] = {"test", "-debug-pass=Arguments"};
    ASSERT_TRUE(cl::ParseCommandLineOptions(2, Off, "", &nulls()));
    testing::internal::CaptureStderr();
    PM.run(Fx.M);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // An option of this kind may occur once, so its count has to be reset before the next command
    // line is parsed.
    cl::ResetAllOptionOccurrences();
    const char *On[] = {"test", "-debug-pass=Structure"};
    ASSERT_TRUE(cl::ParseCommandLineOptions(2, On, "", &nulls()));
    testing::internal::CaptureStderr();
    PM.run(Fx.M);
    std::string Printed = testing::internal::GetCapturedStderr();
    cl::ResetAllOptionOccurrences();
    // The option is global, so it is switched off again for the tests that follow.
    const char *Reset[] = {"test", "-debug-pass=Disabled"};
    ASSERT_TRUE(cl::ParseCommandLineOptions(2, Reset, "", &nulls()));
    cl::ResetAllOptionOccurrences();
    // Two spaces of indentation per level: the inner pass sits in the function manager, which sits
    // in the module manager, and so gets four.
    EXPECT_EQ(Printed, "Vexa ModulePass Manager\n"
                       "  Assumption Cache Tracker\n"
                       "  Vexa FunctionPass Manager\n"
                       "    inner pass\n");
}

cl::opt<bool> &boolOption(const char *Name)
{
    // Null both when no option has that name and when the option is not a plain bool.
    auto *Option = dynamic_cast<cl::opt<bool> *>(cl::getRegisteredOptions().lookup(Name));
    EXPECT_NE(Option, nullptr) << Name;
    // Gives a failed lookup something to refer to, so the test reports the failure and carries on
    // without a null reference.
    static cl::opt<bool> Missing("vexa-test-missing-option", cl::Hidden);
    return Option ? *Option : Missing;
}

TEST(BackendPassManager, PrintAfterAllBannersRegisteredTransformations)
{
    Fixture Fx;
    VexaPassEntry T(new Transform("the transform"));
    VexaPassEntry A(new Analysis("the analysis"));
    VexaPassEntry U(new Noting<3>("unregistered"));
    // One registered transformation, one registered analysis and one pass without a registry
    // record; only the first gets a banner.
    VexaPassEntry Entries[] = {T, A, U};
    VexaPassManager PM;
    PM.add(PM.createFunctionPassManager(Entries, 3));
    boolOption("print-after-all").setValue(true);
    testing::internal::CaptureStderr();
    PM.run(Fx.M);
    std::string Printed = testing::internal::GetCapturedStderr();
    // Put back before the checks, so the option does not stay on for later tests.
    boolOption("print-after-all").setValue(false);
    EXPECT_EQ(Printed.rfind("*** IR Dump After the transform ***\n", 0), 0u) << Printed;
    EXPECT_NE(Printed.find("define void @f()"), std::string::npos);
    EXPECT_EQ(Printed.find("the analysis"), std::string::npos);
    EXPECT_EQ(Printed.find("unregistered"), std::string::npos);
    // The search starts at 1 to pass over the banner at position 0; finding no other proves there
    // is exactly one.
    EXPECT_EQ(Printed.find("*** IR Dump After", 1), std::string::npos);
}

TEST(BackendPassManager, DumpAfterTheRecordedPassWhenResuming)
{
    Fixture Fx;
    Fx.resumeAfter("f", "t2");
    std::vector<VexaPassEntry> Entries;
    for (const char *Name : {"t1", "t2", "t3"})
        Entries.emplace_back(new Transform(Name));
    VexaPassManager PM;
    PM.add(PM.createFunctionPassManager(Entries.data(), 3));
    boolOption("print-after-all").setValue(true);
    testing::internal::CaptureStderr();
    PM.run(Fx.M);
    std::string Printed = testing::internal::GetCapturedStderr();
    boolOption("print-after-all").setValue(false);
    EXPECT_EQ(Printed.find("After t1 "), std::string::npos);
    // t2 does not run here, yet its banner appears: the function arrives in the state that t2
    // left, and the dump shows the IR from which t3 starts. The skipped t1 gets none.
    EXPECT_NE(Printed.find("*** IR Dump After t2 ***"), std::string::npos);
    EXPECT_NE(Printed.find("*** IR Dump After t3 ***"), std::string::npos);
    EXPECT_EQ(runsOnly(), std::vector<std::string>({"t3 f"}));
}

// Timing stays on for the process once switched on: these tests come last.

// Busy until the wall clock has moved, so that its run has a time.
class Slow : public ModulePass {
  public:
    static char ID;
    Slow() : ModulePass(ID) {}
    StringRef getPassName() const override { return "slow"; }
    bool runOnModule(Module &) override
    {
        TimeRecord Start = TimeRecord::getCurrentTime(true);
        while (TimeRecord::getCurrentTime(true).getWallTime() == Start.getWallTime()) {
        }
        return false;
    }
};
char Slow::ID = 0;

// The fields follow the order of the metadata operands: name, then user, system and wall time.
struct Timing {
    std::string Name;
    double User, System, Wall;
};

// Reads the times back from the module. A module without the metadata yields an empty list, so
// callers need not tell the two cases apart.
std::vector<Timing> timings(const Module &M)
{
    std::vector<Timing> Seen;
    const NamedMDNode *Node = M.getNamedMetadata("vexa.pass.timing");
    if (Node == nullptr)
        return Seen;
    for (const MDNode *Tuple : Node->operands()) {
        EXPECT_EQ(Tuple->getNumOperands(), 4u);
        auto *Name = cast<ConstantDataArray>(cast<ConstantAsMetadata>(Tuple->getOperand(0))->getValue());
        auto time = [&](unsigned K) {
            return cast<ConstantFP>(cast<ConstantAsMetadata>(Tuple->getOperand(K))->getValue())
                ->getValueAPF()
                .convertToDouble();
        };
        Seen.push_back({Name->getAsString().str(), time(1), time(2), time(3)});
    }
    return Seen;
}

TEST(BackendPassManagerTiming, NoOptionNoMetadata)
{
    Fixture Fx;
    VexaPassManager PM;
    PM.add(VexaPassEntry(new Slow()));
    PM.run(Fx.M);
    EXPECT_EQ(Fx.M.getNamedMetadata("vexa.pass.timing"), nullptr);
}

TEST(BackendPassManagerTiming, GatheredPerModule)
{
    // LLVM's own timing switch has to be off, so that the times can only come from the option set
    // below.
    ASSERT_FALSE(TimePassesIsEnabled);
    boolOption("gather-pass-timings").setValue(true);
    Fixture First;
    {
        VexaPassManager PM;
        PM.add(VexaPassEntry(new Slow()));
        // A second object of the same pass under the same name, to show that times are kept per
        // object and not merged by name.
        PM.add(VexaPassEntry(new Slow()));
        PM.run(First.M);
    }
    // The pass manager is already destroyed; the times live in the module's metadata and do not
    // need it.
    std::vector<Timing> FirstTimes = timings(First.M);
    Fixture Second;
    {
        VexaPassManager PM;
        VexaPassEntry Inner(new Noting<3>("inner"));
        PM.add(VexaPassEntry(new Slow()));
        // The inner pass should be listed although it is nested, while the manager around it
        // should not.
        PM.add(PM.createFunctionPassManager(&Inner, 1));
        PM.run(Second.M);
    }
    boolOption("gather-pass-timings").setValue(false);
    std::vector<Timing> SecondTimes = timings(Second.M);

    // Two instances, two tuples; no manager.
    unsigned SlowInFirst = 0;
    for (const Timing &T : FirstTimes) {
        EXPECT_EQ(T.Name.find("Manager"), std::string::npos);
        if (T.Name == "slow") {
            ++SlowInFirst;
            EXPECT_GT(T.Wall, 0.0);
        }
    }
    EXPECT_EQ(SlowInFirst, 2u);
    // The second module lists its own pipeline's passes, each with its
    // time, sorted by name: the first pipeline's timers are not its own.
    unsigned Zero = 0, Timed = 0, Inner = 0;
    for (size_t K = 0; K < SecondTimes.size(); ++K) {
        const Timing &T = SecondTimes[K];
        EXPECT_EQ(T.Name.find("Manager"), std::string::npos);
        if (K > 0) {
            // Equal names may be neighbours, hence less than or equal.
            EXPECT_LE(SecondTimes[K - 1].Name, T.Name);
        }
        if (T.Name == "inner")
            ++Inner;
        if (T.Name == "slow")
            (T.Wall > 0.0 ? Timed : Zero) += 1;
    }
    EXPECT_EQ(Inner, 1u);
    // One timed "slow" and none at zero: the two from the first pipeline do not turn up here, not
    // even as empty entries.
    EXPECT_EQ(Timed, 1u);
    EXPECT_EQ(Zero, 0u);
}

// A pipeline run again lists the same passes, with the times of the new
// run only; a pipeline told to gather does so without the option, one told
// not to does not with it.
TEST(BackendPassManagerTiming, EachRunCarriesItsOwnTimes)
{
    ASSERT_FALSE(TimePassesIsEnabled);
    VexaPassManager PM;
    PM.add(VexaPassEntry(new Slow()));
    // Decides for this pipeline alone and takes precedence over the option, which is still off
    // here.
    PM.setGatherTimings(true);
    Fixture First, Second, Third;
    PM.run(First.M);
    PM.run(Second.M);
    for (const Module *M : {&First.M, &Second.M}) {
        std::vector<Timing> Times = timings(*M);
        // The second module lists one pass and not two, so a run does not add to the list of the
        // one before.
        ASSERT_EQ(Times.size(), 1u);
        EXPECT_EQ(Times[0].Name, "slow");
        EXPECT_GT(Times[0].Wall, 0.0);
    }
    // The reverse case: with the option on, a pipeline told not to gather leaves no metadata.
    boolOption("gather-pass-timings").setValue(true);
    PM.setGatherTimings(false);
    PM.run(Third.M);
    boolOption("gather-pass-timings").setValue(false);
    EXPECT_EQ(Third.M.getNamedMetadata("vexa.pass.timing"), nullptr);
}

// Pipelines running side by side on their own threads, as compiles do:
// each module lists its own pipeline's passes, all with times, none reset
// by the other's run.
TEST(BackendPassManagerTiming, PipelinesOnTwoThreadsTimeTheirOwnPasses)
{
    ASSERT_FALSE(TimePassesIsEnabled);
    // Different counts, so that a mix-up between the pipelines changes the length of a list and is
    // noticed.
    const unsigned Counts[2] = {2, 3};
    VexaPassManager Managers[2];
    // Each unit has its own context, which LLVM requires for work on separate threads. Both are
    // constructed before the threads start, and Slow does not write to Log, so the threads share
    // neither.
    Fixture Units[2];
    for (unsigned K = 0; K < 2; ++K) {
        for (unsigned N = 0; N < Counts[K]; ++N)
            Managers[K].add(VexaPassEntry(new Slow()));
        Managers[K].setGatherTimings(true);
    }
    std::thread Workers[2];
    // K is captured by value, because the loop goes on changing it while the threads run.
    for (unsigned K = 0; K < 2; ++K)
        Workers[K] = std::thread([&, K] { Managers[K].run(Units[K].M); });
    // Both runs must be over before the metadata is read below.
    for (std::thread &W : Workers)
        W.join();
    for (unsigned K = 0; K < 2; ++K) {
        std::vector<Timing> Times = timings(Units[K].M);
        EXPECT_EQ(Times.size(), Counts[K]);
        for (const Timing &T : Times) {
            EXPECT_EQ(T.Name, "slow");
            EXPECT_GT(T.Wall, 0.0);
        }
    }
}

} // namespace
