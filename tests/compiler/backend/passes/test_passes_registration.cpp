// The registry entries of the passes, the back-end options and their
// defaults, and the feature view through TargetPassConfig.

#include "compiler/backend/passes/prepare/vexa_passes_addr_space_normalize.h"
#include "compiler/backend/passes/prepare/vexa_passes_expand_lib_calls.h"
#include "compiler/backend/passes/prepare/vexa_passes_optimize_node.h"
#include "compiler/backend/passes/prepare/vexa_passes_optimize_rp.h"
#include "compiler/backend/passes/prepare/vexa_passes_optimize_switch.h"
#include "compiler/backend/passes/shader/vexa_passes_alpha_info.h"
#include "compiler/backend/passes/shader/vexa_passes_hw_issues_warp_variant.h"
#include "compiler/backend/passes/support/vexa_passes_feature_presence.h"
#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "compiler/backend/passes/vector/vexa_passes_legalize_v3.h"
#include "compiler/backend/passes/vector/vexa_passes_load_store_vectorizer.h"
#include "compiler/backend/passes/vector/vexa_passes_vector_transform.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/CommandLine.h>

#include <gtest/gtest.h>

#include <memory>

using namespace llvm;

namespace {

// Checks what the back end registers globally: passes in LLVM's pass registry, command-line
// options, and providers of the feature view. The first tests walk tables, look each name up and
// compare what comes back. The feature tests go through probe(), which clears the global Probe,
// runs a small pass over a one-line function and returns what the pass recorded. Option values
// live for the whole process, so a test that changes one sets it back before it ends.
struct Registration {
    const char *Argument;
    PassKind Kind;
    bool (*IsInstance)(Pass *);
};

// Each entry is looked up by its argument string and asked to build its pass, so a wrong
// constructor or a missing registration shows up under the name given to SCOPED_TRACE.
TEST(PassesRegistration, RegistryEntriesConstructTheirPasses)
{
    const Registration Cases[] = {
        {"vexa-expand-lib-calls", PT_Module,
         [](Pass *P) { return dynamic_cast<vexa::VexaExpandLibCalls *>(P) != nullptr; }},
        {"VexaAddrSpaceNormalize", PT_Function,
         [](Pass *P) { return dynamic_cast<vexa::VexaAddrSpaceNormalize *>(P) != nullptr; }},
        {"VexaOptimizeSwitch", PT_Function,
         [](Pass *P) { return dynamic_cast<vexa::VexaOptimizeSwitch *>(P) != nullptr; }},
        {"VexaHWIssuesWarpVariant", PT_Function,
         [](Pass *P) { return dynamic_cast<vexa::VexaHWIssuesWarpVariant *>(P) != nullptr; }},
        {"VexaOptimizeRP", PT_Function, [](Pass *P) { return dynamic_cast<vexa::VexaOptimizeRP *>(P) != nullptr; }},
        {"VexaOptimizeNode", PT_Function, [](Pass *P) { return dynamic_cast<vexa::VexaOptimizeNode *>(P) != nullptr; }},
        {"VexaLegalizeV3", PT_Function, [](Pass *P) { return dynamic_cast<vexa::VexaLegalizeV3 *>(P) != nullptr; }},
        {"VexaLoadStoreVectorizer", PT_Function,
         [](Pass *P) { return dynamic_cast<vexa::VexaLoadStoreVectorizer *>(P) != nullptr; }},
        {"VexaFeaturePresence", PT_Module,
         [](Pass *P) { return dynamic_cast<vexa::VexaFeaturePresence *>(P) != nullptr; }},
        {"VexaAlphaInfo", PT_Module, [](Pass *P) { return dynamic_cast<vexa::VexaAlphaInfo *>(P) != nullptr; }},
        {"VexaVectorTransform", PT_Function,
         [](Pass *P) { return dynamic_cast<vexa::VexaVectorTransform *>(P) != nullptr; }},
    };
    for (const Registration &Case : Cases) {
        SCOPED_TRACE(Case.Argument);
        const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef(Case.Argument));
        // The lookup gives null for a name nobody registered, and the lines below dereference the
        // result.
        ASSERT_NE(Info, nullptr);
        EXPECT_EQ(Info->getPassName(), "");
        EXPECT_EQ(Info->getPassArgument(), Case.Argument);
        EXPECT_FALSE(Info->isCFGOnlyPass());
        EXPECT_FALSE(Info->isAnalysis());
        EXPECT_FALSE(Info->isAnalysisGroup());
        EXPECT_TRUE(Info->getInterfacesImplemented().empty());
        // createPass hands over a raw pointer, which the test has to free.
        std::unique_ptr<Pass> P(Info->createPass());
        ASSERT_NE(P, nullptr);
        EXPECT_EQ(P->getPassKind(), Case.Kind);
        // Both sides are the address of the pass class's ID, so this ties the object to the entry
        // that made it.
        EXPECT_EQ(P->getPassID(), Info->getTypeInfo());
        // The kind and ID do not prove the C++ type; the row's dynamic_cast does.
        EXPECT_TRUE(Case.IsInstance(P.get()));
    }
}

// The names here come from the pass objects. A pass that does not override getPassName reports its
// registry name, and the test above expects that to be empty, so a non-empty name must come from
// an override in the pass.
TEST(PassesRegistration, FactoriesAndPassNames)
{
    std::unique_ptr<Pass> Expand(vexa::createVexaExpandLibCallsPass());
    std::unique_ptr<Pass> Normalize(vexa::createVexaAddrSpaceNormalizePass());
    EXPECT_EQ(Expand->getPassName(), "Vexa Expand Library Calls");
    EXPECT_EQ(Expand->getPassKind(), PT_Module);
    EXPECT_EQ(Normalize->getPassKind(), PT_Function);
    std::unique_ptr<Pass> Warp(vexa::createVexaHWIssuesWarpVariantPass());
    EXPECT_EQ(Warp->getPassName(), "VexaHWIssuesWarpVariantPass");
    std::unique_ptr<Pass> Features(vexa::createVexaFeaturePresencePass());
    EXPECT_EQ(Features->getPassName(), "Vexa Feature Presence");
    EXPECT_EQ(Features->getPassKind(), PT_Module);
    std::unique_ptr<Pass> Alpha(vexa::createVexaAlphaInfoPass());
    EXPECT_EQ(Alpha->getPassKind(), PT_Module);
    std::unique_ptr<Pass> Transform(vexa::createVexaVectorTransformPass());
    EXPECT_EQ(Transform->getPassKind(), PT_Function);
    EXPECT_EQ(Transform->getPassName(), "");
}

struct OptionCase {
    const char *Name;
    const char *Default; // as the value prints
    bool Hidden;
    const char *Help;
};

// Turns an option's current value into text so that one table can hold defaults of different
// types. The casts need the exact cl::opt type. Strings are put in quotes, which keeps an empty
// one visible, and an option of a fourth type yields a marker that equals no default in the table.
std::string valueOf(cl::Option *O)
{
    if (auto *B = dynamic_cast<cl::opt<bool> *>(O))
        return B->getValue() ? "true" : "false";
    if (auto *U = dynamic_cast<cl::opt<unsigned> *>(O))
        return std::to_string(U->getValue());
    if (auto *S = dynamic_cast<cl::opt<std::string> *>(O))
        return "\"" + S->getValue() + "\"";
    return "<other type>";
}

// This reads current values rather than stored defaults, so it holds only while no earlier test
// has left one of these options changed.
TEST(PassesOptions, UnsetOptionsReadTheirDefaults)
{
    const OptionCase Cases[] = {
        {"vexa-solve-fau-conflicts", "3", true,
         "Solve FAU access conflicts while scheduling [0 = off, 1 = nopilot, 2 = pilot, 3 = uniform]"},
        {"vexa-fau-size", "512", true, "Size of FAU memory in bytes"},
        {"vexa-image-alias-analysis", "true", true, "Enable image alias analysis."},
        {"vexa-sl-opt", "true", true, "Enable store load optimization"},
        {"drovane-decorate-fau", "false", false, "Decorate FAU names"},
        {"bin-format-vbs2", "false", true, "generate VBS2 binary. Note: input should be VBS2 assembly"},
        {"drovane-stats-mod-path", "\"\"", true, "Use <path> as module name for the generated statistics"},
        {"vexa-skip-load-store-vectorizer", "false", true, "Skip load/store vectorizer"},
        {"drovane-clause-dep-analysis", "3", true,
         "Possiblity to only do the analysis for specific dependencies.[0 = Memory, 1 = Hidden Reg, 2 = Data , 3 = "
         "All]"},
        {"drovane-clause-dep-local-analysis", "true", true, "Enable local dependency analysis"},
        {"drovane-global-mods", "true", true, "Drovane propagate modifiers"},
        {"drovane-clustsched", "true", true, "Don't run preRA machine scheduler"},
        {"pipe-balancer", "true", true, "Enable drovane-pipe-balancer"},
        {"drovane-presched", "true", true, "Enable Drovane pre-RA scheduling"},
        {"drovane-print-imm-hex", "false", false, "Print numeric literals as in hex representation"},
        {"drovane-instr-count", "false", true, "enable static instruction counts"},
        {"b", "\"\"", false, "Generate raw binary output in file filename"},
        {"drovane-dis-dump", "false", true, "generate objdump debug dump"},
        {"gather-static-data", "false", true, "Gather static numbers of the compiled shader"},
        {"gather-pass-timings", "false", true, "Gather pass timings into module"},
    };
    StringMap<cl::Option *> &Registered = cl::getRegisteredOptions();
    for (const OptionCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // lookup does not insert a missing name; it returns null, which the next line catches.
        cl::Option *O = Registered.lookup(Case.Name);
        ASSERT_NE(O, nullptr);
        EXPECT_EQ(valueOf(O), Case.Default);
        // Hidden options are left out of the plain help listing, so the flag is part of what a
        // user sees.
        EXPECT_EQ(O->getOptionHiddenFlag(), Case.Hidden ? cl::Hidden : cl::NotHidden);
        EXPECT_EQ(O->HelpStr, Case.Help);
    }
}

// Each accessor must refer to the very option object in LLVM's registry. Comparing pointers shows
// that, where equal values would not.
TEST(PassesOptions, AccessorsAreTheRegisteredOptions)
{
    vexa::VexaBackendOptions &Options = vexa::vexa_backend_options();
    StringMap<cl::Option *> &Registered = cl::getRegisteredOptions();
    EXPECT_EQ(Options.GatherStaticData.option(), Registered.lookup("gather-static-data"));
    EXPECT_EQ(Options.RawBinaryFile.option(), Registered.lookup("b"));
    EXPECT_EQ(Options.ClauseDepAnalysis.get(), 3u);
    EXPECT_FALSE(Options.GatherStaticData.get());
    EXPECT_TRUE(Options.ImageAliasAnalysis.get());
    ASSERT_NE(Options.RawBinaryFile.option(), nullptr);
    EXPECT_EQ(Options.RawBinaryFile.option()->ValueStr, "filename");
    EXPECT_EQ(Registered.lookup("drovane-stats-mod-path")->ValueStr, "path");

    // A write by another subsystem is what later readers see.
    Options.GatherStaticData.set(true);
    // The value is read back through the registry and not through Options, which shows that both
    // share one storage.
    EXPECT_TRUE(static_cast<cl::opt<bool> *>(Registered.lookup("gather-static-data"))->getValue());
    // Back to the default, which the other tests expect to find.
    Options.GatherStaticData.set(false);
}

TEST(PassesOptions, ParsedByName)
{
    // Both values differ from the defaults, so reading them back proves that the parser reached
    // these options.
    const char *Argv[] = {"test", "-drovane-clause-dep-analysis=1", "-b=out.bin"};
    // The count of 3 includes the program name. Because an error stream is passed, a bad argument
    // makes the call return false instead of ending the process, and nulls() drops the message.
    ASSERT_TRUE(cl::ParseCommandLineOptions(3, Argv, "", &nulls()));
    vexa::VexaBackendOptions &Options = vexa::vexa_backend_options();
    EXPECT_EQ(Options.ClauseDepAnalysis.get(), 1u);
    EXPECT_EQ(Options.RawBinaryFile.get(), "out.bin");
    // The defaults are put back by hand, since the options outlive this test.
    Options.ClauseDepAnalysis.set(3);
    Options.RawBinaryFile.set("");
    // Afterwards the options no longer count as having been given on the command line.
    cl::ResetAllOptionOccurrences();
}

// Registering a name twice would normally be an error in LLVM's option parser, so the helper has
// to look for an existing option first.
TEST(PassesOptions, SecondRegistrationReusesTheOption)
{
    cl::Option *First = cl::getRegisteredOptions().lookup("pipe-balancer");
    ASSERT_NE(First, nullptr);
    // The initial value differs from the registered one on purpose: reading true afterwards shows
    // that the second cl::init was ignored.
    cl::opt<bool> *Again = vexa::vexa_find_or_register_option<bool>("pipe-balancer", cl::init(false));
    EXPECT_EQ(Again, First);
    EXPECT_TRUE(Again->getValue());

    // A name taken by an option of another type: no option, and the
    // reference keeps a value of its own.
    EXPECT_EQ(vexa::vexa_find_or_register_option<unsigned>("pipe-balancer", cl::init(7u)), nullptr);
    // With a null option, get and set both work on the value given as second argument: 7 at first,
    // then 9 once it is set.
    vexa::VexaOptionRef<unsigned> Orphan(nullptr, 7);
    EXPECT_EQ(Orphan.get(), 7u);
    Orphan.set(9);
    EXPECT_EQ(Orphan.get(), 9u);
}

// Records what a pass sees of the feature view and of the TTI's divergence.
struct ProbeResult {
    // Tells a pass that ran and saw a null view from one that never ran.
    bool Ran = false;
    const vexa::VexaFeatureView *View = nullptr;
    bool BranchDivergence = false;
    // Also false for a function without arguments.
    bool ArgumentDivergent = false;
};
// The pass is built by name from the registry, so the caller holds no pointer to it and the
// findings come back through this global.
ProbeResult Probe;

// A pass that changes nothing and copies what it can see into Probe. It asks for the view through
// itself, as a real pass would, so the lookup depends on the pass manager it runs in.
struct FeatureProbe : public FunctionPass {
    static char ID;
    FeatureProbe() : FunctionPass(ID) {}
    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        // getAnalysis in runOnFunction is allowed only for analyses declared as required here.
        AU.addRequired<TargetTransformInfoWrapperPass>();
        AU.setPreservesAll();
    }
    bool runOnFunction(Function &F) override
    {
        const TargetTransformInfo &TTI = getAnalysis<TargetTransformInfoWrapperPass>().getTTI(F);
        Probe.Ran = true;
        Probe.View = vexa::vexa_pass_feature_view(*this);
        Probe.BranchDivergence = TTI.hasBranchDivergence();
        // The argument count is tested first, because getArg(0) needs an argument to exist.
        Probe.ArgumentDivergent = F.arg_size() > 0 && TTI.isSourceOfDivergence(F.getArg(0));
        return false;
    }
};
// Only the address of ID matters; LLVM uses it to identify the pass.
char FeatureProbe::ID = 0;
// Registers the pass during static initialization, so runPasses can find it by this string in any
// test.
RegisterPass<FeatureProbe> FeatureProbeRegistration("vexa-test-feature-probe", "", false, false);

// The one argument gives the divergence query something to ask about.
const char ProbeIR[] = "define void @f(i32 %x) {\n ret void\n}\n";

// Runs the probe pass once over a fresh module, with or without a target machine. The result is a
// copy, but its View is a pointer that is not copied deeply: where a provider answers, it points
// into TM and is valid only while TM lives.
ProbeResult probe(PassesTestTargetMachine *TM)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, ProbeIR);
    // Without this reset, the findings of an earlier run could pass for those of this one.
    Probe = ProbeResult();
    EXPECT_TRUE(runPasses(*M, {"vexa-test-feature-probe"}, TM).Ok);
    EXPECT_TRUE(Probe.Ran);
    return Probe;
}

// A feature named in the machine's string must read as 1 in the view, and one not named must read
// as 0.
TEST(PassesFeatureView, ThroughTargetPassConfig)
{
    PassesTestTargetMachine TM("+hw_issue_errk_2250");
    const vexa::VexaFeatureView *View = probe(&TM).View;
    // The address is compared, so the pass has to see the machine's own view and not an equal
    // copy.
    ASSERT_EQ(View, &TM.View);
    EXPECT_EQ(View->hw_issue_errk_2250, 1);
    EXPECT_EQ(View->family_drovane, 0);
    // The OR is zero only if each of the six fields is zero.
    EXPECT_EQ(View->Byte22 | View->Byte28 | View->Byte82 | View->Byte86 | View->Byte88 | View->Byte96, 0);
}

TEST(PassesFeatureView, NullWithoutProviderOrPassConfig)
{
    // The feature string is the same as in the test above, so a null view comes from the second
    // argument and not from the features.
    PassesTestTargetMachine Unprovided("+hw_issue_errk_2250", false);
    EXPECT_EQ(probe(&Unprovided).View, nullptr);
    EXPECT_EQ(vexa::vexa_feature_view(Unprovided), nullptr);
    // No TargetPassConfig in the pass manager.
    EXPECT_EQ(probe(nullptr).View, nullptr);
    // A pass in no pass manager.
    FeatureProbe Alone;
    // A pass that was never added to a pass manager has no analyses to ask, and the query must
    // answer null rather than fail.
    EXPECT_EQ(vexa::vexa_pass_feature_view(Alone), nullptr);
}

TEST(PassesFeatureView, ProviderRegistration)
{
    // A null provider is turned down with a status of its own.
    EXPECT_EQ(vexa::vexa_register_feature_view_provider(nullptr), vexa::VexaFeatureViewNoProvider);
    PassesTestTargetMachine TM("+arch_warpwidth8,+family_drovane");
    // A provider answering for no machine; registered twice, it takes one
    // slot, and the machine's own provider still answers.
    vexa::VexaFeatureViewProvider None = [](const TargetMachine &) -> const vexa::VexaFeatureView * { return nullptr; };
    EXPECT_EQ(vexa::vexa_register_feature_view_provider(None), vexa::VexaFeatureViewOk);
    EXPECT_EQ(vexa::vexa_register_feature_view_provider(None), vexa::VexaFeatureViewOk);
    // The null answer of the provider just added must not end the search.
    EXPECT_EQ(vexa::vexa_feature_view(TM), &TM.View);
    EXPECT_EQ(TM.View.arch_warpwidth8, 1);
    EXPECT_EQ(TM.View.family_drovane, 1);
}

// The machine's fields are read when the pass runs, so one machine can be probed, changed and
// probed again.
TEST(PassesRunner, TestTargetSetsDivergence)
{
    PassesTestTargetMachine TM;
    EXPECT_FALSE(probe(&TM).BranchDivergence);
    TM.BranchDivergence = true;
    // The function of ProbeIR has an argument, so this predicate holds for the value the probe
    // asks about.
    TM.SourceOfDivergence = [](const Value *V) { return isa<Argument>(V); };
    ProbeResult Seen = probe(&TM);
    EXPECT_TRUE(Seen.BranchDivergence);
    EXPECT_TRUE(Seen.ArgumentDivergent);
}

} // namespace
