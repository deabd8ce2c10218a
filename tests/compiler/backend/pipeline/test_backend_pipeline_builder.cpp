// Pipeline assembly: the set-up entries first, one pass object per name
// created at its first position, groups nested as the recipe says, the
// release table's first list per key, the analyses this LLVM requires
// inserted where a recipe does not place them, the failures that stop the
// assembly, the run's handling of an MC error and the machine functions a
// run leaves.

#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_streamer.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/pipeline/vexa_backend_alias.h"
#include "compiler/backend/pipeline/vexa_backend_pipeline_builder.h"
#include "compiler/backend/pipeline/vexa_backend_pipeline_names.h"
#include "compiler/backend/pipeline/vexa_backend_registration.h"
#include "compiler/backend/pipeline/vexa_backend_sroa.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/LoopPass.h>
#include <llvm/Analysis/MemoryLocation.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/CodeGen/AsmPrinter.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/MC/MCContext.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace llvm;

namespace {

using R = VexaRecipeEntry;

// Creations and runs of the test passes, in order.
std::vector<std::string> Created;
// Both vectors are plain globals without a lock. The fixture clears them before each test, and a
// pass that runs on several threads must write neither.
std::vector<std::string> Ran;

// N picks the name: 0 is "vexa-test-module", anything else "vexa-test-late". Each instantiation is
// a type of its own with its own ID, so the two register as separate passes from one body.
template <int N> struct TestModulePass : ModulePass {
    static char ID;
    // Creation is recorded here rather than at registration, so a recipe naming the pass twice
    // shows up once in Created when the builder reuses the object and twice when it makes a second
    // one.
    TestModulePass() : ModulePass(ID) { Created.push_back(argument()); }
    static const char *argument() { return N == 0 ? "vexa-test-module" : "vexa-test-late"; }
    // Everything is preserved, so when an analysis has to be computed again behind this pass, the
    // recipe's release table is the reason and not the pass.
    void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesAll(); }
    bool runOnModule(Module &) override
    {
        Ran.push_back(argument());
        return false;
    }
};
// LLVM identifies a pass by the address of its ID. The value 0 carries no meaning.
template <int N> char TestModulePass<N>::ID = 0;

// The function-level counterpart, with 0 for "vexa-test-a" and anything else for "vexa-test-b".
// The recipes put these around analyses and groups to show positions, and use their names as keys
// of the release table.
template <int N> struct TestFunctionPass : FunctionPass {
    static char ID;
    TestFunctionPass() : FunctionPass(ID) { Created.push_back(argument()); }
    static const char *argument() { return N == 0 ? "vexa-test-a" : "vexa-test-b"; }
    void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesAll(); }
    // Adds one record per function the pass visits, so the expected contents of Ran depend on how
    // many functions the module defines.
    bool runOnFunction(Function &) override
    {
        Ran.push_back(argument());
        return false;
    }
};
template <int N> char TestFunctionPass<N>::ID = 0;

// Stands in a loop group inside a function group. It is a single type, so its name is written out
// in the constructor and in the run.
struct TestLoopPass : LoopPass {
    static char ID;
    TestLoopPass() : LoopPass(ID) { Created.push_back("vexa-test-loop"); }
    void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesAll(); }
    // Called once per loop, so a function with one loop leaves one record and a function without
    // loops leaves none.
    bool runOnLoop(Loop *, LPPassManager &) override
    {
        Ran.push_back("vexa-test-loop");
        return false;
    }
};
char TestLoopPass::ID = 0;

// Per thread: runs on several threads each see their own.
thread_local void *ContextDuringRun = nullptr;

// Reports an error through the machine module information's MC context,
// as the streamer and the code emitter do during emission.
struct TestMCErrorPass : FunctionPass {
    static char ID;
    TestMCErrorPass() : FunctionPass(ID) {}
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        // The wrapper is among the set-up entries the builder places in front of the recipe, so
        // the recipes using this pass don't name it.
        AU.addRequired<MachineModuleInfoWrapperPass>();
        AU.setPreservesAll();
    }
    bool runOnFunction(Function &F) override
    {
        LLVMContext &C = F.getContext();
        // Taken before any diagnostic is raised, so a test can tell whether the caller's context
        // pointer is still in place while the pipeline runs, and not just afterwards.
        ContextDuringRun = C.getDiagnosticContext();
        // The warning and the error take different ways out: this one goes through the LLVMContext
        // to the caller's handler, the error below through the MCContext to the pass manager's
        // failure message. Raising both in one run shows that neither swallows the other.
        C.diagnose(DiagnosticInfoInlineAsm("a warning on the way", DS_Warning));
        getAnalysis<MachineModuleInfoWrapperPass>().getMMI().getContext().reportError(SMLoc(),
                                                                                      "the clause does not fit");
        // The return value only says that the IR is unchanged. The failure is carried by the
        // reported error alone.
        return false;
    }
};
char TestMCErrorPass::ID = 0;

// Makes each function's machine function, as the instruction selector
// does, and remembers it with the machine module information holding it.
std::vector<const MachineFunction *> MadeFunctions;
// Points into the wrapper pass of the pipeline that ran last, so it is valid only as long as that
// pass manager lives. The pointers in MadeFunctions may dangle once a run has ended; the test
// counts them and does not follow them.
MachineModuleInfo *MadeIn = nullptr;
struct TestMachineFunctionPass : FunctionPass {
    static char ID;
    TestMachineFunctionPass() : FunctionPass(ID) {}
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.addRequired<MachineModuleInfoWrapperPass>();
        AU.setPreservesAll();
    }
    bool runOnFunction(Function &F) override
    {
        MadeIn = &getAnalysis<MachineModuleInfoWrapperPass>().getMMI();
        // Creates the machine function on the first request for F and hands back the same one
        // afterwards, which is why a leftover from an earlier run would matter.
        MadeFunctions.push_back(&MadeIn->getOrCreateMachineFunction(F));
        return false;
    }
};
char TestMachineFunctionPass::ID = 0;

// A machine pass that gives each function one block holding a word move of
// its live-in R0: into a word register (R1), or (BadMove set) into a three-word tuple (P4),
// which the move's word destination does not take.
bool BadMove = false;
// The machine code is written by hand, so a pipeline can be given machine code without an
// instruction selector. BadMove is read when the pass runs, so a test has to set it before the
// run, not before the assembly.
struct TestMoveWriter : MachineFunctionPass {
    static char ID;
    TestMoveWriter() : MachineFunctionPass(ID) {}
    // The pass names physical registers only, and this property records that for the machine
    // function once the pass is done.
    MachineFunctionProperties getSetProperties() const override
    {
        return MachineFunctionProperties().set(MachineFunctionProperties::Property::NoVRegs);
    }
    bool runOnMachineFunction(MachineFunction &MF) override
    {
        // Creating a block only allocates it. It belongs to the function's layout after the
        // push_back.
        MachineBasicBlock *Block = MF.CreateMachineBasicBlock();
        MF.push_back(Block);
        // Without the live-in the verifier would also complain about reading an undefined R0, and
        // the test expects a report with exactly one error.
        Block->addLiveIn(Drovane::R0);
        const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
        // The destination is the one difference between the good and the bad form. Opcode, source
        // and immediates stay the same, so a verifier report can only come from the register class
        // of P4.
        BuildMI(*Block, Block->end(), DebugLoc(), TII.get(drovane_opcode(601)), BadMove ? Drovane::P4 : Drovane::R1)
            .addReg(Drovane::R0)
            .addImm(0)
            .addImm(0);
        return true;
    }
};
char TestMoveWriter::ID = 0;

// What "aa" answers for the first call against the first store.
ModRefInfo ProbedModRef = ModRefInfo::NoModRef;
// Asks the combined alias analysis a single question and leaves the answer in ProbedModRef. It
// stands behind "aa" in the recipe, so the answer comes from the analyses that the pipeline has
// joined by then.
struct TestAAProbe : FunctionPass {
    static char ID;
    TestAAProbe() : FunctionPass(ID) {}
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.addRequired<AAResultsWrapperPass>();
        AU.setPreservesAll();
    }
    bool runOnFunction(Function &F) override
    {
        // The function must hold both a call and a store, since neither pointer is checked before
        // the query below.
        CallBase *Call = nullptr;
        StoreInst *Store = nullptr;
        for (Instruction &I : instructions(F)) {
            if (Call == nullptr)
                Call = dyn_cast<CallBase>(&I);
            if (Store == nullptr)
                Store = dyn_cast<StoreInst>(&I);
        }
        // The direction matters: this asks what the call may do to the memory the store writes,
        // not what the store does to the call.
        ProbedModRef =
            getAnalysis<AAResultsWrapperPass>().getAAResults().getModRefInfo(Call, MemoryLocation::get(Store));
        return false;
    }
};
char TestAAProbe::ID = 0;

// Registers P under Argument in the process-wide registry, with a constructor callback through
// which a pass object can be made from the name alone.
template <typename P> void registerTestPass(PassRegistry &Registry, const char *Argument)
{
    // The fixture registers before each test, but the registry outlives them all. A name already
    // present is left alone, because registering the same ID twice is an error in LLVM.
    if (Registry.getPassInfo(StringRef(Argument)) != nullptr)
        return;
    // The first two arguments are the display name and the command-line name, here the same text.
    // The two flags say that the pass is neither CFG-only nor an analysis. The final true hands
    // the PassInfo to the registry, which frees it.
    Registry.registerPass(
        *new PassInfo(Argument, Argument, &P::ID, PassInfo::NormalCtor_t(callDefaultCtor<P>), false, false), true);
}

// Has to run before any assembly, since the builder turns recipe names into passes through this
// registry. The LLVM groups supply names such as "domtree" and "loops"; the test passes and the
// pass freeing machine functions are added one by one.
void registerPasses()
{
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeCore(Registry);
    initializeAnalysis(Registry);
    initializeCodeGen(Registry);
    initializeTransformUtils(Registry);
    vexa::initializeFreeMachineFunctionPass(Registry);
    registerTestPass<TestModulePass<0>>(Registry, "vexa-test-module");
    registerTestPass<TestModulePass<1>>(Registry, "vexa-test-late");
    registerTestPass<TestFunctionPass<0>>(Registry, "vexa-test-a");
    registerTestPass<TestFunctionPass<1>>(Registry, "vexa-test-b");
    registerTestPass<TestLoopPass>(Registry, "vexa-test-loop");
    registerTestPass<TestMCErrorPass>(Registry, "vexa-test-mc-error");
    registerTestPass<TestAAProbe>(Registry, "vexa-test-aa-probe");
    registerTestPass<TestMachineFunctionPass>(Registry, "vexa-test-machine-function");
    registerTestPass<TestMoveWriter>(Registry, "vexa-test-move-writer");
}

// The manager behind a group's entry, or null when the entry holds an ordinary pass. Tests use it
// both to tell the two apart and to step into a group.
const VexaPMDataManagerBase *manager(const VexaPassEntry &E)
{
    return dynamic_cast<const VexaPMDataManagerBase *>(E.pass.get());
}

// The pass objects of one level, in entry order. A nested group appears as its manager and is not
// expanded. The pointers are borrowed from the entries and let tests compare by identity, so a
// pass placed twice must be the same object in both places.
std::vector<Pass *> passes(const VexaPMDataManagerBase &M)
{
    std::vector<Pass *> Out;
    for (const VexaPassEntry &E : M.getEntries())
        Out.push_back(E.pass.get());
    return Out;
}

// Holds one pass manager together with what its assembly reports. Tests that need several
// pipelines make local pass managers instead and share only the output stream.
struct PipelineBuilderTest : ::testing::Test {
    void SetUp() override
    {
        registerPasses();
        // Both vectors are globals, so records of an earlier test would otherwise show up in this
        // one.
        Created.clear();
        Ran.clear();
    }

    // A pass manager assembled from Recipe for TM; the outcome in Built.
    bool assemble(const VexaRecipe &Recipe, LLVMTargetMachine &TM, CodeGenFileType FileType = CGFT_ObjectFile)
    {
        // The outcome and the error text start empty, so a lookup after the call cannot find a
        // pass of an earlier assembly.
        Made = VexaAssembly();
        Error.clear();
        return vexa_backend_assemble_pipeline(PM, Recipe, TM, nullptr, FileType, OS, &Error, &Made);
    }
    // The top level only. The set-up entries take positions 0 to 3, so the recipe's first entry is
    // found at 4.
    const SmallVectorImpl<VexaPassEntry> &top() const { return PM.getImpl()->moduleManager->getEntries(); }
    // Also finds analyses the builder inserted itself, by names the recipe does not contain, such
    // as "stack-protector".
    Pass *made(const char *Name) const { return Made.passes.lookup(Name); }

    VexaPassManager PM;
    // The stream below is bound to this buffer, so the buffer has to be declared, and thus
    // constructed, first.
    SmallString<256> Output;
    raw_svector_ostream OS{Output};
    std::string Error;
    VexaAssembly Made;
};

// Test passes at several positions, a loop group inside a function group,
// a repeated release key, divergence without the loops it requires, the
// selector and the printer.
VexaRecipe testRecipe()
{
    // Two tests depend on the positions in this recipe. One expects exact entry indices, the other
    // erases the selector as member 4 of the last group and the printer as its last member, so a
    // change to the entries has to be carried into both.
    VexaRecipe Recipe;
    Recipe.entries = {
        R::pass("vexa-test-module"),
        R::functionGroup({R::pass("vexa-test-a"), R::pass("domtree"), R::pass("loops"),
                          R::loopGroup({R::pass("vexa-test-loop")}), R::pass("vexa-test-a")}),
        R::pass("vexa-test-late"),
        R::pass("vexa-test-module"),
        R::functionGroup({R::pass("vexa-test-b"), R::pass("domtree"), R::pass("postdomtree"), R::pass("divergence"),
                          R::instSelector(), R::pass("vexa-test-a"), R::asmPrinter()}),
    };
    // The third pair repeats the key of the first. As the first list counts, "vexa-test-a"
    // releases "domtree" and leaves "loops" and "postdomtree" alone.
    Recipe.releases = {
        {"vexa-test-a", {"domtree"}},
        {"vexa-test-b", {"postdomtree"}},
        {"vexa-test-a", {"postdomtree", "loops"}},
    };
    // The names to keep as analyses. Those the builder inserts for the selector are not listed
    // here and still end up among the retained ones.
    Recipe.analyses = {"domtree", "postdomtree", "divergence", "loops"};
    return Recipe;
}

TEST_F(PipelineBuilderTest, AssemblesTheRecipeBehindTheSetUpEntries)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    ASSERT_TRUE(assemble(testRecipe(), *TM)) << Error;

    // The four set-up entries, then the five top-level entries.
    const auto &Top = top();
    // Nested groups count as one entry each: 4 set-up entries and 5 recipe entries give 9. Recipe
    // entry i is therefore at position 4 + i, which puts the two function groups at 5 and 8.
    ASSERT_EQ(Top.size(), 9u);
    EXPECT_NE(dynamic_cast<TargetTransformInfoWrapperPass *>(Top[0].pass.get()), nullptr);
    EXPECT_NE(dynamic_cast<TargetLibraryInfoWrapperPass *>(Top[1].pass.get()), nullptr);
    EXPECT_NE(dynamic_cast<TargetPassConfig *>(Top[2].pass.get()), nullptr);
    EXPECT_NE(dynamic_cast<MachineModuleInfoWrapperPass *>(Top[3].pass.get()), nullptr);
    EXPECT_EQ(Top[4].pass.get(), made("vexa-test-module"));
    EXPECT_EQ(Top[6].pass.get(), made("vexa-test-late"));
    EXPECT_EQ(Top[7].pass.get(), made("vexa-test-module")) << "a repeated name is the same object";

    // First appearance, groups expanded in place: the loop group's pass
    // before the top-level pass behind its group, and "vexa-test-b" last.
    EXPECT_EQ(Created, (std::vector<std::string>{"vexa-test-module", "vexa-test-a", "vexa-test-loop", "vexa-test-late",
                                                 "vexa-test-b"}));

    const VexaPMDataManagerBase *First = manager(Top[5]);
    ASSERT_NE(First, nullptr);
    // Five members, as the loop group counts as one. Its own pass is seen only after stepping into
    // the manager at index 3.
    EXPECT_EQ(First->getEntries().size(), 5u);
    std::vector<Pass *> FirstPasses = passes(*First);
    EXPECT_EQ(FirstPasses[0], made("vexa-test-a"));
    EXPECT_EQ(FirstPasses[4], made("vexa-test-a"));
    EXPECT_EQ(FirstPasses[1], made("domtree"));
    const VexaPMDataManagerBase *Loops = manager(First->getEntries()[3]);
    ASSERT_NE(Loops, nullptr);
    EXPECT_NE(dynamic_cast<const VexaLoopPassManager *>(Loops), nullptr);
    EXPECT_EQ(passes(*Loops), std::vector<Pass *>{made("vexa-test-loop")});

    // Divergence without loops in its group gets them in front of it, the
    // selector what it requires beyond the recipe.
    const VexaPMDataManagerBase *Second = manager(Top[8]);
    ASSERT_NE(Second, nullptr);
    // The recipe gives this group 7 members and the builder adds 4: "loops" in front of
    // "divergence", and three analyses in front of the selector. The 11 entries put "divergence"
    // at 4, the selector at 8 and the printer at 10, the indices used below. The "loops" of the
    // first group does not serve this one.
    EXPECT_EQ(passes(*Second),
              (std::vector<Pass *>{made("vexa-test-b"), made("domtree"), made("postdomtree"), made("loops"),
                                   made("divergence"), made("stack-protector"), made("lazy-branch-prob"),
                                   made("lazy-block-freq"), Made.instSelector, made("vexa-test-a"), Made.asmPrinter}));
    // The comparison above would also hold if an entry and the reported pointer were both null, so
    // their presence is checked separately.
    ASSERT_NE(Made.instSelector, nullptr);
    ASSERT_NE(Made.asmPrinter, nullptr);
    EXPECT_EQ(Second->getEntries()[8].info, nullptr) << "the selector carries no record";
    EXPECT_EQ(Second->getEntries()[10].info, nullptr) << "the printer carries no record";
    // "divergence", by contrast, came in by its registered name and carries its record.
    EXPECT_NE(Second->getEntries()[4].info, nullptr);

    // The repeated key keeps its first list; the analyses are kept.
    const VexaAnalysisRegistry &Registry = PM.getImpl()->registry;
    ASSERT_TRUE(Registry.invalidation.hasValue());
    // Three pairs with two distinct keys leave two entries.
    EXPECT_EQ(Registry.invalidation->size(), 2u);
    auto A = Registry.invalidation->find(made("vexa-test-a"));
    ASSERT_NE(A, Registry.invalidation->end());
    EXPECT_EQ(std::vector<Pass *>(A->second.begin(), A->second.end()), std::vector<Pass *>{made("domtree")});
    // The four analyses the recipe lists and the three inserted for the selector. "loops" was
    // inserted in one group and named in another, and counts once.
    EXPECT_EQ(Registry.retained.size(), 7u);
    for (const char *Name :
         {"domtree", "postdomtree", "divergence", "loops", "stack-protector", "lazy-branch-prob", "lazy-block-freq"})
        EXPECT_TRUE(Registry.retained.count(made(Name))) << Name;
}

// Follows the availability of "loops" through a group: "divergence" needs it, and the builder must
// insert it exactly where no earlier entry still provides it.
TEST_F(PipelineBuilderTest, InsertsARequiredAnalysisOnlyWhereItIsNotAvailable)
{
    // Expected lists names, since the pass objects exist only after the assembly.
    struct Case {
        const char *Name;
        std::vector<VexaRecipeEntry> Group;
        std::vector<VexaReleasePair> Releases;
        std::vector<std::string> Expected;
    };
    // In the second case "loops" is computed first, then released by "vexa-test-a", so it is
    // inserted again right in front of "divergence". In the third the first "divergence" brings
    // "loops" in, nothing releases it, and the second one finds it still available.
    const Case Cases[] = {
        {"placed in front",
         {R::pass("domtree"), R::pass("postdomtree"), R::pass("loops"), R::pass("divergence")},
         {},
         {"domtree", "postdomtree", "loops", "divergence"}},
        {"dropped in between",
         {R::pass("loops"), R::pass("vexa-test-a"), R::pass("domtree"), R::pass("postdomtree"), R::pass("divergence")},
         {{"vexa-test-a", {"loops"}}},
         {"loops", "vexa-test-a", "domtree", "postdomtree", "loops", "divergence"}},
        {"twice, once inserted",
         {R::pass("domtree"), R::pass("postdomtree"), R::pass("divergence"), R::pass("divergence")},
         {},
         {"domtree", "postdomtree", "loops", "divergence", "divergence"}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Declared before the pass manager and so destroyed after it, which lets the machine
        // outlive the passes assembled for it.
        PassesTestTargetMachine TM;
        VexaPassManager Local;
        VexaRecipe Recipe;
        Recipe.entries = {R::functionGroup(C.Group)};
        Recipe.releases = C.Releases;
        Recipe.analyses = {"domtree", "postdomtree", "divergence", "loops"};
        VexaAssembly Out;
        std::string Why;
        ASSERT_TRUE(vexa_backend_assemble_pipeline(Local, Recipe, TM, nullptr, CGFT_ObjectFile, OS, &Why, &Out)) << Why;
        const auto &Top = Local.getImpl()->moduleManager->getEntries();
        // Four set-up entries and the single function group, which is therefore at index 4.
        ASSERT_EQ(Top.size(), 5u);
        // Turning names into objects makes the comparison one of identity: in the case with
        // "loops" at two positions, both must be the same pass.
        std::vector<Pass *> Expected;
        for (const std::string &Name : C.Expected)
            Expected.push_back(Out.passes.lookup(Name));
        EXPECT_EQ(passes(*manager(Top[4])), Expected);
    }
}

// Covers two stages. A recipe that is malformed or names an unknown pass is refused before
// anything is created or added. A target that cannot supply a selector, streamer or printer is
// noticed later, when the set-up entries are in and some passes exist.
TEST_F(PipelineBuilderTest, FailuresStopBeforeARecipeEntryReachesThePassManager)
{
    std::unique_ptr<DrovaneTargetMachine> Drovane = drovane_test_machine();
    ASSERT_NE(Drovane, nullptr);
    PassesTestTargetMachine Plain;
    struct Case {
        const char *Name;
        LLVMTargetMachine *TM;
        std::vector<VexaRecipeEntry> Entries;
        const char *Message;
        // Either 0, for a recipe refused up front, or 4, when the set-up entries were added before
        // the failure. No case leaves a recipe entry in the pass manager.
        size_t TopEntries;
        // Passes constructed before the failure, even though none of them reached the pass
        // manager. Without a selector "vexa-test-a" is missing from the list, because it stands
        // behind the selector in the recipe.
        std::vector<std::string> CreatedPasses;
        // Object output unless a case says otherwise. The last case has the same recipe and
        // machine as the one before it, but with CGFT_Null no code emitter is asked for, so the
        // assembly gets past the streamer and fails at the missing printer.
        CodeGenFileType FileType = CGFT_ObjectFile;
    };
    // The second case names a registered pass but passes the address of an unrelated object as its
    // identifier, and gets the same message as an unknown name. In the cases refused up front
    // "vexa-test-module" often comes before the bad entry, yet it is not created, so the whole
    // recipe is checked first.
    const Case Cases[] = {
        {"unknown name",
         Drovane.get(),
         {R::pass("vexa-test-module"), R::functionGroup({R::pass("vexa-test-a"), R::pass("no-such-pass")})},
         "The pass no-such-pass of the pipeline is not registered",
         0,
         {}},
        {"unknown identifier",
         Drovane.get(),
         {R::pass("vexa-test-module", &Created)},
         "The pass vexa-test-module of the pipeline is not registered",
         0,
         {}},
        {"loop group at top level",
         Drovane.get(),
         {R::pass("vexa-test-module"), R::loopGroup({R::pass("vexa-test-loop")})},
         "The pipeline has a loop group outside a function group",
         0,
         {}},
        {"function group in a group",
         Drovane.get(),
         {R::functionGroup({R::pass("vexa-test-a"), R::functionGroup({R::pass("vexa-test-b")})})},
         "The pipeline has a function group inside a group",
         0,
         {}},
        {"printer at top level",
         Drovane.get(),
         {R::pass("vexa-test-module"), R::asmPrinter()},
         "The pipeline has its selector or printer outside a function group",
         0,
         {}},
        {"no selector",
         &Plain,
         {R::pass("vexa-test-module"), R::functionGroup({R::instSelector(), R::pass("vexa-test-a")})},
         "The target machine makes no instruction selector for the pipeline",
         4,
         {"vexa-test-module"}},
        {"no object streamer",
         &Plain,
         {R::pass("vexa-test-module"), R::functionGroup({R::pass("vexa-test-a"), R::asmPrinter()})},
         "No output streamer for the pipeline: createMCCodeEmitter failed",
         4,
         {"vexa-test-module", "vexa-test-a"}},
        {"no printer",
         &Plain,
         {R::pass("vexa-test-module"), R::functionGroup({R::pass("vexa-test-a"), R::asmPrinter()})},
         "The target has no assembly printer for the pipeline",
         4,
         {"vexa-test-module", "vexa-test-a"},
         CGFT_Null},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The cases share the global record, so it is emptied for each of them and not just once
        // by the fixture.
        Created.clear();
        VexaPassManager Local;
        VexaRecipe Recipe;
        Recipe.entries = C.Entries;
        std::string Why;
        // The optional assembly result is left out here; a failed call is judged by its message,
        // the entries and the creations.
        EXPECT_FALSE(vexa_backend_assemble_pipeline(Local, Recipe, *C.TM, nullptr, C.FileType, OS, &Why));
        EXPECT_EQ(Why, C.Message);
        EXPECT_EQ(Local.getImpl()->moduleManager->getEntries().size(), C.TopEntries);
        EXPECT_EQ(Created, C.CreatedPasses);
    }
}

// Without library information the own architectures' is used (no library
// function available); given one, a copy of it.
TEST_F(PipelineBuilderTest, LibraryInformationIsTheGivenOneOrTheOwnArchitectures)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    LLVMContext C;
    Module M("m", C);
    // Library information is asked for per function, so the module needs one, although the
    // pipeline is never run.
    Function *F = Function::Create(FunctionType::get(Type::getVoidTy(C), false), GlobalValue::ExternalLinkage, "f", M);
    TargetLibraryInfoImpl Given(TM->getTargetTriple());
    // One function is made available, so the given information and the default differ in an answer
    // the test can read.
    Given.setAvailable(LibFunc_sqrtf);
    // The cast gives both list elements the same pointer type. With a bare nullptr the list's type
    // could not be deduced.
    for (TargetLibraryInfoImpl *LibraryInfo : {static_cast<TargetLibraryInfoImpl *>(nullptr), &Given}) {
        SCOPED_TRACE(LibraryInfo != nullptr ? "given" : "none given");
        VexaPassManager Local;
        VexaRecipe Recipe;
        Recipe.entries = {R::pass("vexa-test-module")};
        std::string Why;
        ASSERT_TRUE(vexa_backend_assemble_pipeline(Local, Recipe, *TM, LibraryInfo, CGFT_ObjectFile, OS, &Why)) << Why;
        // Index 1 is the library information among the set-up entries, behind the target transform
        // information at 0.
        auto *Wrapper =
            dynamic_cast<TargetLibraryInfoWrapperPass *>(Local.getImpl()->moduleManager->getEntries()[1].pass.get());
        ASSERT_NE(Wrapper, nullptr);
        // Available with the given information, unavailable without it. The first half shows that
        // the caller's object is honoured, the second that the default offers no sqrtf.
        EXPECT_EQ(Wrapper->getTLI(*F).has(LibFunc_sqrtf), LibraryInfo != nullptr);
    }
}

// The printer writes objects through the VBS2 streamer and text through
// LLVM's.
TEST_F(PipelineBuilderTest, ThePrinterStreamerFollowsTheFileType)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    for (CodeGenFileType FileType : {CGFT_ObjectFile, CGFT_AssemblyFile}) {
        SCOPED_TRACE(FileType);
        VexaPassManager Local;
        VexaRecipe Recipe;
        // The printer alone is enough, as the streamer is chosen while assembling and nothing is
        // run.
        Recipe.entries = {R::functionGroup({R::asmPrinter()})};
        VexaAssembly Out;
        std::string Why;
        ASSERT_TRUE(vexa_backend_assemble_pipeline(Local, Recipe, *TM, nullptr, FileType, OS, &Why, &Out)) << Why;
        auto *Printer = dynamic_cast<AsmPrinter *>(Out.asmPrinter);
        ASSERT_NE(Printer, nullptr);
        // The streamer belongs to the printer and is only looked at here.
        bool Vbs2 = dynamic_cast<DrovaneVbs2Streamer *>(Printer->OutStreamer.get()) != nullptr;
        EXPECT_EQ(Vbs2, FileType == CGFT_ObjectFile);
        // Checks the other side as well: text output must have a streamer that takes raw text, and
        // the object streamer must not claim to.
        EXPECT_EQ(Printer->OutStreamer->hasRawTextSupport(), FileType == CGFT_AssemblyFile);
    }
}

// The assembled pipeline runs: module passes, function groups, the loop
// group once per loop.
TEST_F(PipelineBuilderTest, TheAssembledPipelineRuns)
{
    LLVMContext C;
    SMDiagnostic Diag;
    // One function with one loop, so each function pass leaves one record per position and the
    // loop pass exactly one.
    std::unique_ptr<Module> M = parseAssemblyString(R"(
define void @f(i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %j, %loop ]
  %j = add i32 %i, 1
  %c = icmp slt i32 %j, %n
  br i1 %c, label %loop, label %exit
exit:
  ret void
}
)",
                                                    Diag, C);
    ASSERT_TRUE(M);
    PassesTestTargetMachine TM;
    VexaRecipe Recipe = testRecipe();
    // No selector or printer on this machine.
    Recipe.entries[4].members.erase(Recipe.entries[4].members.begin() + 4);
    // The erase before this took out the selector at index 4, which moved the printer forward but
    // left it last, so it can still be removed from the end.
    Recipe.entries[4].members.pop_back();
    ASSERT_TRUE(assemble(Recipe, TM)) << Error;
    PM.run(*M);
    ASSERT_FALSE(PM.getFailureMessage().hasValue()) << *PM.getFailureMessage();
    // The records follow recipe order. "vexa-test-module" and "vexa-test-a" appear again although
    // each is a single object, because a pass runs at each of its positions. Analyses such as
    // "domtree" keep no record.
    EXPECT_EQ(Ran, (std::vector<std::string>{"vexa-test-module", "vexa-test-a", "vexa-test-loop", "vexa-test-a",
                                             "vexa-test-late", "vexa-test-module", "vexa-test-b", "vexa-test-a"}));
}

// A caller's diagnostic callback: the text into a vector of strings.
void collectDiagnostic(const DiagnosticInfo &DI, void *Into)
{
    // Into is the pointer given to the context along with this callback, and must be a vector of
    // strings that outlives the diagnostics.
    std::string Text;
    raw_string_ostream S(Text);
    DiagnosticPrinterRawOStream Printer(S);
    DI.print(Printer);
    static_cast<std::vector<std::string> *>(Into)->push_back(S.str());
}

// The failing pass stands first in its group, with another function pass behind it and a module
// pass behind the group, so the test sees the stop at both levels.
TEST_F(PipelineBuilderTest, AnMCErrorFailsTheRunWithItsMessage)
{
    LLVMContext C;
    // The caller's handler sees the warning and is back afterwards.
    std::vector<std::string> Seen;
    // The address of Seen is also the context pointer that the checks below compare, once for the
    // time during the run and once for afterwards.
    C.setDiagnosticHandlerCallBack(collectDiagnostic, &Seen);
    Module M("mc", C);
    Function *F = Function::Create(FunctionType::get(Type::getVoidTy(C), false), GlobalValue::ExternalLinkage, "f", &M);
    ReturnInst::Create(C, BasicBlock::Create(C, "entry", F));

    PassesTestTargetMachine TM;
    VexaRecipe Recipe;
    Recipe.entries = {R::functionGroup({R::pass("vexa-test-mc-error"), R::pass("vexa-test-b")}),
                      R::pass("vexa-test-module")};
    ASSERT_TRUE(assemble(Recipe, TM)) << Error;
    PM.run(M);
    ASSERT_TRUE(PM.getFailureMessage().hasValue());
    // The failure message is the text given to the MC context, with nothing put around it.
    EXPECT_EQ(*PM.getFailureMessage(), "the clause does not fit");
    EXPECT_TRUE(Ran.empty()) << "the run stops after the failing pass";
    // The warning arrives and the error does not. It is reported through the failure message
    // instead of the caller's handler.
    EXPECT_EQ(Seen, std::vector<std::string>{"a warning on the way"});
    // Any replacement of the handler during the run has to be undone even when the run fails.
    EXPECT_EQ(C.getDiagnosticContext(), &Seen);
    EXPECT_EQ(ContextDuringRun, &Seen);

    // The next run starts clean: without the error it succeeds.
    VexaPassManager Clean;
    // A second pass manager over the same module and context, so anything the failed run left in
    // either would show here.
    Recipe.entries = {R::pass("vexa-test-module")};
    ASSERT_TRUE(vexa_backend_assemble_pipeline(Clean, Recipe, TM, nullptr, CGFT_ObjectFile, OS, &Error));
    Clean.run(M);
    EXPECT_FALSE(Clean.getFailureMessage().hasValue());
}

// A cached pipeline serves module after module: whether its run ends
// normally or stops at a failure before the machine functions are freed,
// none of the module's is left behind in the machine module information.
TEST_F(PipelineBuilderTest, NoMachineFunctionOutlivesTheRun)
{
    // The members form one function group, and fails says whether its run ends with an error.
    struct Case {
        const char *name;
        std::vector<R> members;
        bool fails;
    };
    // The three ways a run can end: cut short with a machine function alive, complete with nothing
    // in the recipe to free them, and complete with the freeing pass in the recipe. The outcome
    // for the machine module information must be the same.
    const Case cases[] = {
        {"stopped by a failure", {R::pass("vexa-test-machine-function"), R::pass("vexa-test-mc-error")}, true},
        {"without a pass freeing them", {R::pass("vexa-test-machine-function"), R::pass("vexa-test-b")}, false},
        {"freed by the pipeline", {R::pass("vexa-test-machine-function"), R::pass("freemachinefunction")}, false},
    };
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VexaRecipe Recipe;
        Recipe.entries = {R::functionGroup(c.members)};
        // Declared outside the loop over runs, so the second run uses the same pass objects and
        // the same machine module information as the first.
        VexaPassManager Cached;
        ASSERT_TRUE(vexa_backend_assemble_pipeline(Cached, Recipe, *TM, nullptr, CGFT_ObjectFile, OS, &Error)) << Error;
        for (int Run = 0; Run < 2; Run++) {
            // Each run has a context and module of its own, which are gone before the next begins.
            // A machine function left behind would then refer to a function that no longer exists.
            LLVMContext C;
            Module M("mf", C);
            // LLVM refuses to create a machine function for a module whose data layout does not
            // match the target machine's.
            M.setDataLayout(TM->createDataLayout());
            FunctionType *Void = FunctionType::get(Type::getVoidTy(C), false);
            // Two functions, so that a run that stops early can be told from one that goes through
            // the module.
            for (const char *Name : {"f", "g"})
                ReturnInst::Create(
                    C, BasicBlock::Create(C, "entry", Function::Create(Void, GlobalValue::ExternalLinkage, Name, &M)));
            MadeFunctions.clear();
            MadeIn = nullptr;
            Cached.run(M);
            // The cached pass manager must give the same answer in both runs: a failure is
            // reported again, and a success stays one.
            EXPECT_EQ(Cached.getFailureMessage().hasValue(), c.fails);
            // Stopped at the first function's failure, the second is never
            // reached.
            ASSERT_EQ(MadeFunctions.size(), c.fails ? 1u : 2u);
            // Shows that the pass ran and that the pointer used next was set by this run, as it
            // was reset to null before it.
            ASSERT_NE(MadeIn, nullptr);
            // A plain lookup that creates nothing, so null means no machine function is held for
            // F.
            for (Function &F : M)
                EXPECT_EQ(MadeIn->getMachineFunction(F), nullptr) << F.getName().str();
        }
    }
}

// Compiles run on several threads, each with its own context and pass
// manager: each run fails with its own error, its context's handler sees
// only its warning and is back afterwards.
TEST_F(PipelineBuilderTest, RunsOnSeveralThreadsKeepTheirOwnDiagnostics)
{
    // Holds what one compile owns. The context comes before the module, so it is constructed
    // earlier and destroyed later. Each object lives on the heap, which keeps addresses such as
    // that of Seen stable while the vector of compiles grows.
    struct Compile {
        LLVMContext C;
        Module M{"mc", C};
        std::vector<std::string> Seen;
        PassesTestTargetMachine TM;
        VexaPassManager PM;
        void *During = nullptr;
        unsigned Failures = 0;
    };
    // Repeating the run gives the threads many chances to overlap, and shows that a failed pass
    // manager can be run again.
    constexpr unsigned Runs = 50;
    std::vector<std::unique_ptr<Compile>> Compiles;
    VexaRecipe Recipe;
    // The only recipe pass is the one that writes neither Created nor Ran, which the threads would
    // otherwise share.
    Recipe.entries = {R::functionGroup({R::pass("vexa-test-mc-error")})};
    // The assemblies happen one after another on this thread, since they share Error and the
    // output stream. Only the runs are concurrent.
    for (unsigned I = 0; I < 4; ++I) {
        auto Each = std::make_unique<Compile>();
        Each->C.setDiagnosticHandlerCallBack(collectDiagnostic, &Each->Seen);
        Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Each->C), false), GlobalValue::ExternalLinkage,
                                       "f", &Each->M);
        ReturnInst::Create(Each->C, BasicBlock::Create(Each->C, "entry", F));
        ASSERT_TRUE(vexa_backend_assemble_pipeline(Each->PM, Recipe, Each->TM, nullptr, CGFT_ObjectFile, OS, &Error))
            << Error;
        Compiles.push_back(std::move(Each));
    }
    std::vector<std::thread> Threads;
    // The lambda keeps a reference to an element of Compiles, so the vector must not change until
    // the threads are joined.
    for (const std::unique_ptr<Compile> &Each : Compiles)
        Threads.emplace_back([&Each] {
            for (unsigned Run = 0; Run < Runs; ++Run) {
                Each->PM.run(Each->M);
                // Adds 1 when the run failed with exactly this message. A missing message or
                // another text adds nothing.
                Each->Failures += Each->PM.getFailureMessage() == std::string("the clause does not fit");
            }
            // ContextDuringRun is thread-local, so it has to be copied out on the thread that ran
            // the pipeline. Read after the join, the main thread would see its own copy.
            Each->During = ContextDuringRun;
        });
    // The results are plain members without locks, so they are read only once all threads have
    // ended.
    for (std::thread &T : Threads)
        T.join();
    for (const std::unique_ptr<Compile> &Each : Compiles) {
        EXPECT_EQ(Each->Failures, Runs);
        // One warning per run and none from the other threads: 50 entries for 50 runs.
        EXPECT_EQ(Each->Seen, std::vector<std::string>(Runs, "a warning on the way"));
        EXPECT_EQ(Each->During, &Each->Seen);
        EXPECT_EQ(Each->C.getDiagnosticContext(), &Each->Seen);
    }
}

// "sroa" is the phi-splitting form for the own architectures.
TEST_F(PipelineBuilderTest, SroaSplitsWidePhisOfTheOwnArchitectures)
{
    LLVMContext C;
    SMDiagnostic Diag;
    // The function has one thing for each half of the pass: a stack slot that is stored and
    // loaded, which promotion removes, and a phi of four floats, which is to be split. The own
    // architecture is named by the module's triple, as the target machine used here is the plain
    // test machine.
    std::unique_ptr<Module> M = parseAssemblyString(R"(
target triple = "drovane---vbs2"
define <4 x float> @f(i1 %c, <4 x float> %x, <4 x float> %y) {
entry:
  %slot = alloca i32
  store i32 0, i32* %slot
  %dead = load i32, i32* %slot
  br i1 %c, label %a, label %b
a:
  %xv = freeze <4 x float> %x
  br label %join
b:
  br label %join
join:
  %p = phi <4 x float> [ %xv, %a ], [ %y, %b ]
  %u = select i1 %c, <4 x float> %p, <4 x float> %p
  ret <4 x float> %u
}
)",
                                                    Diag, C);
    ASSERT_TRUE(M);
    PassesTestTargetMachine TM;
    VexaRecipe Recipe;
    // "sroa" needs the assumption cache and the dominator tree. The first is a module-level entry,
    // the second stands in the group in front of its user.
    Recipe.entries = {R::pass("assumption-cache-tracker"), R::functionGroup({R::pass("domtree"), R::pass("sroa")})};
    Recipe.analyses = {"domtree"};
    ASSERT_TRUE(assemble(Recipe, TM)) << Error;
    // The recipe still says plain "sroa"; the class shows which implementation the builder chose
    // for that name.
    EXPECT_NE(dynamic_cast<vexa::DrovaneSROALegacyPass *>(made("sroa")), nullptr);
    PM.run(*M);
    ASSERT_FALSE(PM.getFailureMessage().hasValue()) << *PM.getFailureMessage();
    unsigned Allocas = 0, ScalarPhis = 0, WidePhis = 0;
    for (Instruction &I : instructions(*M->getFunction("f"))) {
        Allocas += isa<AllocaInst>(I);
        if (auto *Phi = dyn_cast<PHINode>(&I)) {
            // The name is checked along with the type, so that only phis made by splitting %p are
            // counted.
            ScalarPhis += Phi->getType()->isFloatTy() && Phi->getName().startswith("p.scalar");
            WidePhis += Phi->getType()->isVectorTy();
        }
    }
    EXPECT_EQ(Allocas, 0u);
    // One scalar phi per element of the <4 x float>, and below, no vector phi left beside them.
    EXPECT_EQ(ScalarPhis, 4u);
    EXPECT_EQ(WidePhis, 0u);
}

// "aa" answers with DrovaneAA: a tagged tile store only writes.
TEST_F(PipelineBuilderTest, AliasAnalysisJoinsTheDrovaneAnswers)
{
    LLVMContext C;
    SMDiagnostic Diag;
    // The call and the store carry the same access tag, so type-based analysis cannot rule out a
    // conflict between them and the question stays open for the other analyses.
    std::unique_ptr<Module> M = parseAssemblyString(R"(
declare void @llvm.drovane.1642.v4f32(<4 x float>, i32, i32, i32)
define void @f(i32* %p, <4 x float> %v) {
  call void @llvm.drovane.1642.v4f32(<4 x float> %v, i32 0, i32 1, i32 2), !tbaa !3
  store i32 1, i32* %p, !tbaa !3
  ret void
}
!0 = !{!"root"}
!1 = !{!"A", !0, i64 0}
!3 = !{!1, !1, i64 0}
)",
                                                    Diag, C);
    ASSERT_TRUE(M);
    // The compiler declares its intrinsics with the table's attributes.
    for (Function &F : *M)
        if (vexa::intrinsic::ID Id = vexa::intrinsic::lookupIntrinsicID(F.getName()))
            F.setAttributes(vexa::intrinsic::getAttributes(C, Id));
    PassesTestTargetMachine TM;
    VexaRecipe Recipe;
    // The recipe asks for "aa" twice and never names "drovane-aa", which leaves its placement to
    // the builder.
    Recipe.entries = {R::pass("assumption-cache-tracker"), R::pass("tbaa"),
                      R::functionGroup({R::pass("domtree"), R::pass("basicaa"), R::pass("aa"),
                                        R::pass("vexa-test-aa-probe"), R::pass("aa")})};
    Recipe.analyses = {"domtree", "basicaa", "aa"};
    ASSERT_TRUE(assemble(Recipe, TM)) << Error;
    ASSERT_NE(made("drovane-aa"), nullptr);
    // Index 6 is the group: four set-up entries, then the assumption cache and "tbaa". The recipe
    // gives the group five members and the added companion makes six. The second "aa" gets no
    // companion, as the one in front of the first still serves it.
    EXPECT_EQ(passes(*manager(top()[6])), (std::vector<Pass *>{made("domtree"), made("basicaa"), made("drovane-aa"),
                                                               made("aa"), made("vexa-test-aa-probe"), made("aa")}))
        << "the companion stands once, in front of the first position";
    // Starts from a value other than the expected one, so the check below cannot pass on an answer
    // the probe did not give.
    ProbedModRef = ModRefInfo::NoModRef;
    PM.run(*M);
    ASSERT_FALSE(PM.getFailureMessage().hasValue()) << *PM.getFailureMessage();
    // Mod alone means the call may write the stored location but does not read it; ModRef would
    // mean the read was not ruled out.
    EXPECT_EQ(ProbedModRef, ModRefInfo::Mod);
}

// Every row names a pass this LLVM registers, and every supplement is an
// analysis its pass requires here.
TEST_F(PipelineBuilderTest, TheNameTableMatchesThisLLVM)
{
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    // Finds a recipe name's record in the registry. A name with a row goes by the row's LLVM
    // argument, after the row's own initializer has run if it has one; a name without a row is
    // looked up as it stands.
    auto resolve = [&](const char *Name) {
        const VexaPassName *Row = vexa_backend_find_pass_name(Name);
        if (Row != nullptr && Row->initialize != nullptr)
            Row->initialize(Registry);
        return Registry.getPassInfo(StringRef(Row != nullptr ? Row->argument : Name));
    };
    for (const VexaPassName &Row : vexa_backend_pass_names()) {
        SCOPED_TRACE(Row.recipe);
        EXPECT_NE(resolve(Row.recipe), nullptr);
        // Compares addresses, so it also shows that no two rows share a recipe name: the second of
        // them would find the first.
        EXPECT_EQ(vexa_backend_find_pass_name(Row.recipe), &Row);
    }
    // A name without a row gives null, the case in which resolve falls back to the name itself.
    EXPECT_EQ(vexa_backend_find_pass_name("gvn"), nullptr);
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // Each supplement pairs an analysis with the pass that needs it; a null pass stands for the
    // target's instruction selector.
    for (const VexaAnalysisSupplement &S : vexa_backend_analysis_supplements()) {
        SCOPED_TRACE(std::string(S.pass != nullptr ? S.pass : "the selector") + " needs " + S.analysis);
        const PassInfo *Analysis = resolve(S.analysis);
        ASSERT_NE(Analysis, nullptr);
        // The pass made here is given to no pass manager, so the test owns and deletes it.
        std::unique_ptr<llvm::Pass> P;
        if (S.pass == nullptr) {
            P.reset(TM->createInstSelectorPass());
        } else {
            const PassInfo *Pass = resolve(S.pass);
            ASSERT_NE(Pass, nullptr);
            P.reset(Pass->createPass());
        }
        ASSERT_NE(P, nullptr);
        // Asking a pass for its usage fills in the requirements without running it, so no module
        // is needed.
        AnalysisUsage AU;
        P->getAnalysisUsage(AU);
        bool Required = false;
        // A requirement may be declared as plain or as transitive, and either counts. The sets
        // hold ID addresses, the same value the registry record gives as its type info.
        for (const AnalysisUsage::VectorType *Set : {&AU.getRequiredSet(), &AU.getRequiredTransitiveSet()})
            Required |= std::find(Set->begin(), Set->end(), Analysis->getTypeInfo()) != Set->end();
        EXPECT_TRUE(Required);
    }
}

// The machine verifier follows every machine pass when the pass manager is
// told to, or, untold, when LLVM's "verify-machineinstrs" is on; its report
// fails the run, naming the pass, the function and the findings, and stops
// it there; nothing reaches the error stream.
TEST_F(PipelineBuilderTest, MachineVerifierAfterEveryMachinePassWhenAsked)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    // One row per combination tried: the kind of move, the pass manager's own setting, LLVM's
    // option, and whether the run must fail.
    struct Case {
        const char *what;
        bool bad;
        // Unset: as LLVM's option says.
        Optional<bool> verify;
        bool option;
        bool fails;
    };
    // The third case has the option on and the pass manager's setting off and must not fail, so an
    // explicit setting wins over the option. The last has neither, and the bad move goes
    // unnoticed.
    const Case cases[] = {
        {"a bad move, verified", true, true, false, true},
        {"a good move, verified", false, true, false, false},
        {"a bad move, not verified", true, false, true, false},
        {"a bad move, verify-machineinstrs", true, None, true, true},
        {"a good move, verify-machineinstrs", false, None, true, false},
        {"a bad move, neither", true, None, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LLVMContext C;
        Module M("m", C);
        Function *F =
            Function::Create(FunctionType::get(Type::getVoidTy(C), false), GlobalValue::ExternalLinkage, "f", M);
        ReturnInst::Create(C, BasicBlock::Create(C, "entry", F));
        VexaPassManager Local;
        if (c.verify)
            Local.setVerifyMachineCode(*c.verify);
        VexaRecipe Recipe;
        Recipe.entries = {R::functionGroup({R::pass("vexa-test-move-writer"), R::pass("vexa-test-a")})};
        std::string Why;
        ASSERT_TRUE(vexa_backend_assemble_pipeline(Local, Recipe, *TM, nullptr, CGFT_ObjectFile, OS, &Why)) << Why;
        // The first element stands for the program name, which the parser skips, so each array
        // holds one option.
        const char *On[] = {"test", "-verify-machineinstrs"};
        const char *Off[] = {"test", "-verify-machineinstrs=false"};
        // The option is set after the assembly and still has its effect, so it must be consulted
        // no earlier than the run. It is global to the process, hence the restoring below.
        ASSERT_TRUE(cl::ParseCommandLineOptions(2, c.option ? On : Off, "", &nulls()));
        BadMove = c.bad;
        Ran.clear();
        // Only the run is captured, so output from the assembly or the option parser does not
        // count.
        testing::internal::CaptureStderr();
        Local.run(M);
        const std::string Report = testing::internal::GetCapturedStderr();
        // LLVM accepts this option once per command line and keeps count across calls. Clearing
        // the count lets the next parse succeed, and turning the option off again keeps it from
        // reaching later cases and tests.
        cl::ResetAllOptionOccurrences();
        ASSERT_TRUE(cl::ParseCommandLineOptions(2, Off, "", &nulls()));
        cl::ResetAllOptionOccurrences();
        // A run without a failure gives the empty text, which cannot begin with the expected
        // report.
        const std::string Failure = Local.getFailureMessage().getValueOr("");
        // Searching backwards from position 0 makes this a test of the beginning only. The text
        // ends at "instruction " because the printed instruction that follows is not pinned down.
        EXPECT_EQ(Failure.rfind("Bad machine code after vexa-test-move-writer in function f: 1 machine code error, "
                                "the first after vexa-test-move-writer: Illegal physical register for instruction\n"
                                "after vexa-test-move-writer: Illegal physical register for instruction: function f, "
                                "block %bb.0, instruction ",
                                0) == 0,
                  c.fails)
            << Failure;
        // The findings are in the failure, not on the error stream.
        EXPECT_EQ(Report, "");
        // A report stops the run before the next pass.
        EXPECT_EQ(Ran.empty(), c.fails);
    }
}

} // namespace
