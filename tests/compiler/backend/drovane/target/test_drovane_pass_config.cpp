// The Drovane pass configuration: the class and substitutions by shader
// kind, GPU and level, the passes of each hook by registered name, and IR
// through LLVM's emission entry to text.

#include "compiler/backend/drovane/target/vexa_drovane_pass_config.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/backend/drovane/drovane_emit_text.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <llvm/CodeGen/Passes.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Takes the passes a hook adds and keeps their registered names (a pass
// without a registration, a stand-in, by its own name).
class RecordingPM : public legacy::PassManagerBase {
  public:
    // A pass manager owns what it is given, so the pass is deleted once its name is kept. Nothing
    // is ever run: the hooks are judged purely by what they add, and in what order.
    void add(Pass *P) override
    {
        // The lookup gives null for a pass that was never registered, and a registered pass can
        // have an empty argument; both fall back to the pass's own name.
        const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(P->getPassID());
        Names.push_back(Info != nullptr && !Info->getPassArgument().empty() ? Info->getPassArgument().str()
                                                                            : P->getPassName().str());
        delete P;
    }
    // In the order of adding, repeats included. The list grows until a caller clears it.
    std::vector<std::string> Names;
};

// The configuration refers to both the machine and the pass manager. Members are destroyed in
// reverse order, so Config goes first and TM last; changing the order of the fields would break
// that.
struct Configured {
    std::unique_ptr<DrovaneTargetMachine> TM;
    RecordingPM PM;
    std::unique_ptr<DrovanePassConfig> Config;
};

// Builds a configuration for one shader kind, GPU and level, or gives null if the machine cannot
// be made. The result lives on the heap because Config keeps a reference to PM, whose address must
// not change when the result is returned.
std::unique_ptr<Configured> pConfigure(uint32_t Kind, const char *Cpu = "Gx02.r0p3",
                                       CodeGenOpt::Level Level = CodeGenOpt::Default)
{
    auto C = std::make_unique<Configured>();
    C->TM = drovane_test_machine("drovane---vbs2", Cpu);
    if (!C->TM)
        return nullptr;
    // Level and kind must be set before createPassConfig: the kind picks the class that is built,
    // and the constructor decides its substitutions from what the machine says at that moment.
    C->TM->setOptLevel(Level);
    C->TM->setShaderKind(Kind);
    // The configuration is not added to PM, so nobody else owns it and the unique_ptr has to take
    // it.
    C->Config.reset(static_cast<DrovanePassConfig *>(C->TM->createPassConfig(C->PM)));
    return C;
}

using Names = std::vector<std::string>;

enum Hook { IR, CodeGenPrepare, ISelPrepare, InstSelector, SSA, PreRegAlloc, RegAlloc, PreSched2, PreEmit };

// Calls one hook by itself and returns the names it added. The list is cleared first, so one
// configuration can be asked for several hooks in turn without the results running together.
Names pHook(Configured &C, Hook H)
{
    DrovanePassConfig &P = *C.Config;
    C.PM.Names.clear();
    switch (H) {
    case IR:
        P.addIRPasses();
        break;
    case CodeGenPrepare:
        P.addCodeGenPrepare();
        break;
    case ISelPrepare:
        P.addISelPrepare();
        break;
    case InstSelector:
        // LLVM reads true from this hook as a failure to install a selector, so false is the good
        // answer.
        EXPECT_FALSE(P.addInstSelector());
        break;
    case SSA:
        P.addMachineSSAOptimization();
        break;
    case PreRegAlloc:
        P.addPreRegAlloc();
        break;
    case RegAlloc:
        P.addOptimizedRegAlloc();
        break;
    case PreSched2:
        P.addPreSched2();
        break;
    case PreEmit:
        P.addPreEmitPass();
        break;
    }
    return C.PM.Names;
}

// Looks for the whole name anywhere in the list; position and number of occurrences do not matter.
bool pHas(const Names &List, const char *Name)
{
    return std::find(List.begin(), List.end(), Name) != List.end();
}

// Substituted by nothing (disablePass), or kept. LLVM 14 answers a pass
// enabled (substituted by itself) as it answers one never named.
enum Substitution { Disabled, Kept };

// A disabled pass comes back as an invalid pointer. A pass replaced by an instance or by a
// different id also reads as Disabled here. The order of the tests matters, because getID may not
// be called on an instance.
Substitution pSubstitution(const TargetPassConfig &Config, AnalysisID Id)
{
    IdentifyingPassPtr P = Config.getPassSubstitution(Id);
    return P.isValid() && !P.isInstance() && P.getID() == Id ? Kept : Disabled;
}

// The sequences every class shares, and the IR sequence around its
// kind-specific part.
const Names IRHead = {"simplifycfg", "gvn-sink", "VexaOptimizeRP",   "VizaVoalarizer",
                      "dce",         "gvn",      "VexaOptimizeNode", "inexpensiveic"};
// Follows the kind-specific middle in each expected IR sequence. Kernels put
// "load-store-vectorizer" between this list and the tail.
const Names IRLoops = {"vexa-expand-lib-calls",  "indvars", "loop-rotate",       "loop-deletion",
                       "VexaIndVarSimplify",     "tbaa",    "scoped-noalias-aa", "basic-aa",
                       "VexaLoadStoreVectorizer"};
// Closes each expected IR sequence, so the verifier sees the IR after all the other passes of the
// hook.
const Names IRTail = {"VexaIncreaseAlignment", "inexpensiveic", "VexaOptimizeNode",
                      "latesimplifycfg",       "dce",           "VexaVerifyIR"};
// The order counts beyond the whole-list comparisons: the vertex expectation splits this list
// after its third name, "rewrite-symbols". A name added near the front means changing that offset
// too.
const Names CGPCommon = {"VexaCodeGenPrepare",     "codegenprepare",          "rewrite-symbols", "divergence",
                         "VexaOptimizeSwitch",     "VexaHWIssuesWarpVariant", "DrovaneHWIssues", "VexaFunctionOrder",
                         "VexaTexCombineAnalysis", "VexaIndexAllocation",     "VexaTexCombine"};
// The part of the SSA hook that comes before the optional "machine-cse". Graphics kinds put
// "DrovanePilotOffset" in front of it.
const Names SSATail = {"Structured CFG for SSA placement",
                       "block-placement",
                       "End of structured CFG for SSA placement",
                       "early-tailduplication",
                       "opt-phis",
                       "stack-coloring",
                       "localstackalloc",
                       "dead-mi-elimination",
                       "early-machinelicm"};
// Runs from the dead-lane pass to stack slot colouring. What follows differs by class:
// "machinelicm" for all those checked, with "machine-cp" before it for kernels.
const Names RegAllocHead = {"detect-dead-lanes",
                            "processimpdefs",
                            "unreachable-mbb-elimination",
                            "livevars",
                            "machine-loops",
                            "phi-node-elimination",
                            "twoaddressinstruction",
                            "simple-register-coalescing",
                            "rename-independent-subregs",
                            "machine-scheduler",
                            "machine-scheduler-cluster",
                            "greedy",
                            "virtregrewriter",
                            "regallocscoringpass",
                            "stack-slot-coloring"};

// Appends the parts in order and keeps repeats, which the comparisons rely on: names such as
// "gvn", "dce" and "simplifycfg" occur several times in one IR sequence.
Names pJoin(std::initializer_list<Names> Parts)
{
    Names All;
    for (const Names &P : Parts)
        All.insert(All.end(), P.begin(), P.end());
    return All;
}

// Kinds 1 and 14 are the ends of the graphics range and 15 is the kernel. Kind 0 and the values
// past 15 must fall back to the plain class, which is neither of the two.
TEST(DrovanePassConfig, TheClassFollowsTheShaderKind)
{
    const struct {
        uint32_t Kind;
        bool Graphics, Kernel;
    } Cases[] = {{0, false, false}, {1, true, false},   {2, true, false},  {14, true, false},
                 {15, false, true}, {16, false, false}, {99, false, false}};
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Kind);
        auto C = pConfigure(Case.Kind);
        ASSERT_NE(C, nullptr);
        auto *G = dynamic_cast<DrovaneGraphicsPassConfig *>(C->Config.get());
        EXPECT_EQ(G != nullptr, Case.Graphics);
        EXPECT_EQ(dynamic_cast<DrovaneKernelPassConfig *>(C->Config.get()) != nullptr, Case.Kernel);
        EXPECT_EQ(C->Config->isKernel(), Case.Kernel);
        // getKind is asked through the graphics class, so the check is skipped where the cast gave
        // null.
        if (G != nullptr) {
            EXPECT_EQ(G->getKind(), Case.Kind);
        }
    }
}

// Each row asks all five queries, so a kind that answers to two groups at once is caught as well.
TEST(DrovanePassConfig, KindQueriesByGroup)
{
    // Kinds k and k + 8 share a group; 7 and 8 are asked for themselves.
    const struct {
        // The low three bits alone would not do. Kind 15 has the same ones as 7 but is
        // compute-like and not per-fragment, and kind 8 has the same ones as 0 but answers
        // isKind8, while 0 answers to nothing.
        uint32_t Kind;
        bool Vertex, Compute, Kind8, Fragment, PerFragment;
    } Cases[] = {
        {1, true, false, false, false, false},  {9, true, false, false, false, false},
        {6, true, false, false, false, false},  {14, true, false, false, false, false},
        {2, false, false, false, true, false},  {10, false, false, false, true, false},
        {3, false, true, false, false, false},  {11, false, true, false, false, false},
        {7, false, false, false, false, true},  {8, false, false, true, false, false},
        {15, false, true, false, false, false}, {0, false, false, false, false, false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Kind);
        auto C = pConfigure(Case.Kind);
        ASSERT_NE(C, nullptr);
        DrovanePassConfig &P = *C->Config;
        EXPECT_EQ(P.isVertexLikeKind(), Case.Vertex);
        EXPECT_EQ(P.isComputeLikeKind(), Case.Compute);
        EXPECT_EQ(P.isKind8(), Case.Kind8);
        EXPECT_EQ(P.isFragmentKind(), Case.Fragment);
        EXPECT_EQ(P.isPerFragmentKind(), Case.PerFragment);
    }
}

// Two separate decisions meet here: whether the configuration counts on LLVM's machine CSE, and
// whether that pass is disabled. Each is checked by its query and again by the passes that result
// from it.
TEST(DrovanePassConfig, MachineCSEByKindGPUAndLevel)
{
    // Gx02 has isa_implements_instructions_table2, Gx01 not.
    const struct {
        const char *Name;
        uint32_t Kind;
        const char *Cpu;
        CodeGenOpt::Level Level;
        // Not the opposite of Disabled: kinds 0 and 16 do not count on the pass, yet leave it in
        // place. They end up with "DrovaneConstCSE" and "machine-cse" both.
        bool UsesCSE;
        Substitution CSE;
    } Cases[] = {
        {"kind 0: LLVM's default treatment", 0, "Gx02.r0p3", CodeGenOpt::Default, false, Kept},
        {"kind 16 likewise", 16, "Gx02.r0p3", CodeGenOpt::Default, false, Kept},
        {"kind 11 (group 3) on a table2 GPU", 11, "Gx02.r0p3", CodeGenOpt::Default, true, Kept},
        {"kind 1 on Gx01", 1, "Gx01", CodeGenOpt::Default, true, Kept},
        {"kind 1 on Gx02", 1, "Gx02.r0p3", CodeGenOpt::Default, false, Disabled},
        {"kind 1 on Gx02 at None", 1, "Gx02.r0p3", CodeGenOpt::None, false, Disabled},
        {"kind 1 on Gx01 at None", 1, "Gx01", CodeGenOpt::None, true, Kept},
        {"kernel", 15, "Gx02.r0p3", CodeGenOpt::Aggressive, true, Kept},
        {"kernel at Less", 15, "Gx02.r0p3", CodeGenOpt::Less, true, Kept},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        auto C = pConfigure(Case.Kind, Case.Cpu, Case.Level);
        ASSERT_NE(C, nullptr);
        EXPECT_EQ(C->Config->usesMachineCSE(), Case.UsesCSE);
        EXPECT_EQ(pSubstitution(*C->Config, &MachineCSEID), Case.CSE);
        // The target's own CSE goes in wherever usesMachineCSE is false. For kind 1 that means
        // Gx02 has it and Gx01 does not.
        EXPECT_EQ(pHas(pHook(*C, PreRegAlloc), "DrovaneConstCSE"), !Case.UsesCSE);
        // The SSA hook is called directly, so the level does not keep it from running. The row for
        // kind 1 on Gx01 at None therefore still expects "machine-cse".
        EXPECT_EQ(pHas(pHook(*C, SSA), "machine-cse"), Case.CSE != Disabled);
    }
}

// Kind 0 gets the plain class, so what is seen here comes from the shared constructor and not from
// the graphics or kernel class.
TEST(DrovanePassConfig, ConstructorSubstitutionsByLevel)
{
    for (CodeGenOpt::Level Level : {CodeGenOpt::None, CodeGenOpt::Less, CodeGenOpt::Default, CodeGenOpt::Aggressive}) {
        SCOPED_TRACE(Level);
        auto C = pConfigure(0, "Gx02.r0p3", Level);
        ASSERT_NE(C, nullptr);
        // These are off at every level, None included. Each id is the address of LLVM's pass
        // identifier, which is what the substitution table is keyed by.
        for (AnalysisID Off : {&PostRASchedulerID, &StackMapLivenessID, &LiveDebugValuesID, &FuncletLayoutID,
                               &PatchableFunctionID, &XRayInstrumentationID, &FEntryInserterID})
            EXPECT_EQ(pSubstitution(*C->Config, Off), Disabled);
        for (AnalysisID Id : {&MachineCopyPropagationID, &DeadMachineInstructionElimID, &MachineSchedulerID,
                              &MachineSchedulerClusterID})
            EXPECT_EQ(pSubstitution(*C->Config, Id), Kept);
        // At None and Less: only "VexaConvergence".
        EXPECT_EQ(pHook(*C, PreSched2), Level >= CodeGenOpt::Default ? Names({"branch-folder", "VexaConvergence"})
                                                                     : Names({"VexaConvergence"}));
    }
}

// The full sequences for one configuration of each sort, compared as whole lists: a pass that is
// added, dropped, repeated or moved fails here. A deliberate change to a hook has to be made in
// these lists too.
TEST(DrovanePassConfig, EachHookByClass)
{
    // Three of the four use the default GPU. The vertex one is on Gx01, where kind 1 keeps
    // "machine-cse", so both outcomes for a graphics kind are covered.
    auto Plain = pConfigure(0);
    auto Fragment = pConfigure(2);
    auto Kernel = pConfigure(15);
    auto Vertex = pConfigure(1, "Gx01");
    ASSERT_TRUE(Plain && Fragment && Kernel && Vertex);

    // The plain sequence is the base the others vary: the memory dependences, the head, a short
    // middle, the loop passes and the tail.
    EXPECT_EQ(pHook(*Plain, IR), pJoin({{"VexaMemDeps"},
                                        IRHead,
                                        {"gvn", "VexaPilotShader", "sroa", "simplifycfg"},
                                        {"VexaVectElemConstProp", "adce"},
                                        IRLoops,
                                        IRTail}));
    // "VexaHoisting" goes in right after the first "simplifycfg", which is the first name of
    // IRHead. That name is therefore written out and the rest of the list taken from its second
    // element.
    EXPECT_EQ(pHook(*Fragment, IR),
              pJoin({{"VexaMemDeps", "simplifycfg", "VexaHoisting"},
                     Names(IRHead.begin() + 1, IRHead.end()),
                     {"VexaAlphaInfo", "VexaPromotePrecision", "VexaOptimizeNode", "dce", "VexaOptimizeDiscard"},
                     {"gvn", "VexaPilotShader", "sroa", "simplifycfg", "VexaPerFragment"},
                     {"VexaVectElemConstProp", "adce"},
                     IRLoops,
                     IRTail}));
    // The vertex kind adds two passes to the plain sequence: "VexaIDVSVariants" after the pilot
    // shader and "vexa-sink-epilogue" after "adce".
    EXPECT_EQ(pHook(*Vertex, IR), pJoin({{"VexaMemDeps"},
                                         IRHead,
                                         {"gvn", "VexaPilotShader", "VexaIDVSVariants", "sroa", "simplifycfg"},
                                         {"VexaVectElemConstProp", "adce", "vexa-sink-epilogue"},
                                         IRLoops,
                                         IRTail}));
    // A kernel has no memory dependences or pilot, and LLVM's vectorizer.
    EXPECT_EQ(pHook(*Kernel, IR), pJoin({IRHead,
                                         {"gvn", "sroa", "simplifycfg"},
                                         {"VexaVectElemConstProp", "adce"},
                                         IRLoops,
                                         {"load-store-vectorizer"},
                                         IRTail}));

    // The uniform allocation and the passes after it close the preparation for all four, behind
    // "DrovaneTexelFetchYUV" where a kind has that pass.
    const Names CGPTail = {"dce", "VexaUniformAllocation", "VexaFeaturePresence", "VexaGlobalVarAlloc"};
    EXPECT_EQ(pHook(*Plain, CodeGenPrepare), pJoin({CGPCommon, CGPTail}));
    EXPECT_EQ(pHook(*Kernel, CodeGenPrepare), pJoin({CGPCommon, CGPTail}));
    // The fragment kind wraps the common part: "VexaTextureSkip" comes before it and the
    // texel-fetch rewrite after it.
    EXPECT_EQ(pHook(*Fragment, CodeGenPrepare),
              pJoin({{"VexaTextureSkip"}, CGPCommon, {"DrovaneTexelFetchYUV"}, CGPTail}));
    // The sinking pass falls inside the common part, after its third name, so the first three are
    // written out and the list goes on from begin() + 3.
    EXPECT_EQ(pHook(*Vertex, CodeGenPrepare),
              pJoin({{"VexaCodeGenPrepare", "codegenprepare", "rewrite-symbols", "vexa-sink-epilogue"},
                     Names(CGPCommon.begin() + 3, CGPCommon.end()),
                     {"DrovaneTexelFetchYUV"},
                     CGPTail}));

    // These hooks add the same passes for the plain, fragment and kernel configurations at the
    // default level.
    for (Configured *C : {Plain.get(), Fragment.get(), Kernel.get()}) {
        // No "stack-protector" and no safe stack.
        EXPECT_EQ(pHook(*C, ISelPrepare), Names({"dce", "VexaAddrSpaceNormalize", "DrovanePreISel",
                                                 "VexaVectorTransform", "VexaLegalizeV3", "verify", "VexaVerifyIR"}));
        EXPECT_EQ(pHook(*C, InstSelector),
                  Names({"ISelPlaceholder", "Drovane DAG-to-DAG Pattern Instruction Selection"}));
        EXPECT_EQ(pHook(*C, PreEmit),
                  Names({"DrovaneInstrPatcher", "DrovanePostRAScheduler", "DrovaneClauseDepAnalysis", "DrovaneFinalize",
                         "DrovaneLateInstrPatcher", "DrovaneStaticInstrCount"}));
        EXPECT_EQ(pHook(*C, PreSched2), Names({"branch-folder", "VexaConvergence"}));
    }

    // Stands after the place of "machine-cse", so the expectations can put that pass in or leave
    // it out.
    const Names SSAEnd = {"machine-sink", "peephole-opt", "dead-mi-elimination"};
    EXPECT_EQ(pHook(*Plain, SSA), pJoin({SSATail, {"machine-cse"}, SSAEnd}));
    EXPECT_EQ(pHook(*Kernel, SSA), pJoin({SSATail, {"machine-cse"}, SSAEnd}));
    // Kind 2 on Gx02: "machine-cse" disabled.
    EXPECT_EQ(pHook(*Fragment, SSA), pJoin({{"DrovanePilotOffset"}, SSATail, SSAEnd}));
    // Same kind-specific start as the fragment one, but kind 1 on Gx01 keeps machine CSE, so the
    // pass is back in its place.
    EXPECT_EQ(pHook(*Vertex, SSA), pJoin({{"DrovanePilotOffset"}, SSATail, {"machine-cse"}, SSAEnd}));

    // Head and tail are shared by the three classes compared below. "dead-mi-elimination" appears
    // twice in the full sequence, once in the middle and once in the tail.
    const Names PRAHead = {"DrovaneGlobalModifiers", "VexaPreRegAlloc", "DrovaneGlobalConstProp"};
    const Names PRATail = {"DrovaneIndependentSubregs", "dead-mi-elimination", "drovane-pipe-balancer"};
    // The plain class does not count on machine CSE, so "DrovaneConstCSE" comes first. The kernel
    // sequence below is the same without it.
    EXPECT_EQ(pHook(*Plain, PreRegAlloc),
              pJoin({{"DrovaneConstCSE"},
                     PRAHead,
                     {"dead-mi-elimination", "drovane-fp-branch-fixup", "DrovaneSplitPhiUses", "drovane-sink"},
                     PRATail}));
    EXPECT_EQ(pHook(*Kernel, PreRegAlloc),
              pJoin({PRAHead,
                     {"dead-mi-elimination", "drovane-fp-branch-fixup", "DrovaneSplitPhiUses", "drovane-sink"},
                     PRATail}));
    // Beyond the plain sequence, the mode update goes in before the dead-code pass and the
    // no-alpha-test variant after the sinking.
    EXPECT_EQ(pHook(*Fragment, PreRegAlloc),
              pJoin({{"DrovaneConstCSE"},
                     PRAHead,
                     {"DrovaneUpdateMode", "dead-mi-elimination", "drovane-fp-branch-fixup", "DrovaneSplitPhiUses",
                      "drovane-sink", "DrovaneNoATestVariant"},
                     PRATail}));

    // "machine-cp" after the rewrite for kernels only.
    EXPECT_EQ(pHook(*Plain, RegAlloc), pJoin({RegAllocHead, {"machinelicm"}}));
    EXPECT_EQ(pHook(*Fragment, RegAlloc), pJoin({RegAllocHead, {"machinelicm"}}));
    EXPECT_EQ(pHook(*Kernel, RegAlloc), pJoin({RegAllocHead, {"machine-cp", "machinelicm"}}));
}

// Spot checks for kinds that have no full list above. Rows with false matter as much as the
// others: they pin down that a pass does not spread to a neighbouring kind.
TEST(DrovanePassConfig, KindSpecificPassesOfTheOtherGroups)
{
    // What each kind adds or leaves out of the IR and preparation
    // sequences, beside the classes listed whole above.
    const struct {
        uint32_t Kind;
        Hook H;
        const char *Name;
        // Kinds 0 and 8 differ on "VexaFeaturePresence", so 8 is not treated as a member of group
        // 0. Likewise kind 7 gets "VexaPerFragment" but not the hoisting of the fragment group.
        bool Added;
    } Cases[] = {
        {3, IR, "VexaStoreLoadForwarding", true},
        {11, IR, "VexaStoreLoadForwarding", true},
        {2, IR, "VexaStoreLoadForwarding", false},
        {15, IR, "VexaStoreLoadForwarding", false},
        {7, IR, "VexaPerFragment", true},
        {7, IR, "VexaHoisting", false},
        {10, IR, "VexaHoisting", true},
        {10, IR, "VexaAlphaInfo", true},
        {9, IR, "VexaIDVSVariants", true},
        {14, IR, "vexa-sink-epilogue", true},
        {3, IR, "VexaIDVSVariants", false},
        {7, CodeGenPrepare, "VexaTextureSkip", true},
        {8, CodeGenPrepare, "VexaFeaturePresence", false},
        {0, CodeGenPrepare, "VexaFeaturePresence", true},
        {3, CodeGenPrepare, "DrovaneTexelFetchYUV", true},
        {15, CodeGenPrepare, "DrovaneTexelFetchYUV", false},
        {7, PreRegAlloc, "DrovaneUpdateMode", true},
        {3, PreRegAlloc, "DrovaneUpdateMode", false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Kind) + " " + Case.Name);
        // A new configuration for each row, since the kind is fixed once the class has been built.
        auto C = pConfigure(Case.Kind);
        ASSERT_NE(C, nullptr);
        EXPECT_EQ(pHas(pHook(*C, Case.H), Case.Name), Case.Added);
    }
    // Group 3 in full: the forwarding in place of the fragment passes.
    auto Compute = pConfigure(3);
    ASSERT_NE(Compute, nullptr);
    EXPECT_EQ(pHook(*Compute, IR), pJoin({{"VexaMemDeps"},
                                          IRHead,
                                          {"VexaStoreLoadForwarding", "gvn", "VexaPilotShader", "sroa", "simplifycfg"},
                                          {"VexaVectElemConstProp", "adce"},
                                          IRLoops,
                                          IRTail}));
}

// Kind 10 is in the fragment group with 2 and shares the mode update, but it does not get the
// variant. That choice goes by the kind itself and not by its group.
TEST(DrovanePassConfig, OnlyKindTwoGetsTheNoAlphaTestVariant)
{
    for (uint32_t Kind : {2u, 10u, 7u, 1u, 15u}) {
        SCOPED_TRACE(Kind);
        auto C = pConfigure(Kind);
        ASSERT_NE(C, nullptr);
        Names PreRA = pHook(*C, PreRegAlloc);
        EXPECT_EQ(pHas(PreRA, "DrovaneNoATestVariant"), Kind == 2);
        // Fragment and per-fragment kinds get the update mode.
        EXPECT_EQ(pHas(PreRA, "DrovaneUpdateMode"), Kind == 2 || Kind == 10 || Kind == 7);
    }
    // At None no update mode, no dead-code pass in the middle.
    auto None = pConfigure(2, "Gx02.r0p3", CodeGenOpt::None);
    // The list equals the fragment sequence at the default level without "DrovaneUpdateMode", the
    // middle "dead-mi-elimination" and "drovane-fp-branch-fixup". The dead-code pass near the end
    // stays at this level too.
    ASSERT_NE(None, nullptr);
    EXPECT_EQ(pHook(*None, PreRegAlloc),
              Names({"DrovaneConstCSE", "DrovaneGlobalModifiers", "VexaPreRegAlloc", "DrovaneGlobalConstProp",
                     "DrovaneSplitPhiUses", "drovane-sink", "DrovaneNoATestVariant", "DrovaneIndependentSubregs",
                     "dead-mi-elimination", "drovane-pipe-balancer"}));
}

// LLVM calls both hooks while it builds a pipeline, so they have to be overridden to add nothing.
// Block placement is not lost: "block-placement" is already part of the SSA hook's sequence.
TEST(DrovanePassConfig, GCAndBlockPlacementAddNothing)
{
    auto C = pConfigure(2);
    ASSERT_NE(C, nullptr);
    C->PM.Names.clear();
    // False tells LLVM that no garbage collection passes were added, so it does not put its GC
    // printer in either.
    EXPECT_FALSE(C->Config->addGCPasses());
    C->Config->addBlockPlacement();
    EXPECT_TRUE(C->PM.Names.empty());
}

// The other tests look at single hooks with a recorder that runs nothing. Here the passes really
// run, from parsed IR to printed text, once for the kernel class and once for a graphics class.
TEST(DrovanePassConfig, IRThroughTheEmissionEntryToText)
{
    const struct {
        const char *Name;
        uint32_t Kind;
        const char *IR;
    } Cases[] = {
        {"kernel", 15,
         "define void @k(i32 addrspace(1)* %p) {\n  %v = load i32, i32 addrspace(1)* %p\n  %w = add i32 %v, 1\n"
         "  store i32 %w, i32 addrspace(1)* %p\n  ret void\n}\n"},
        {"fragment shader", 2, "define void @main() {\n  ret void\n}\n"},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
        ASSERT_NE(TM, nullptr);
        // The kind has to be set before the emission starts, because the pass configuration is
        // chosen by it when it is created.
        TM->setShaderKind(Case.Kind);
        const DrovaneEmittedText Emitted = drovane_emit_text(*TM, Case.IR);
        // Checked first, so that a mistake in the IR text shows up as the parser's message and not
        // as missing output further down.
        ASSERT_EQ(Emitted.ParseError, "");
        ASSERT_FALSE(Emitted.Refused);
        const std::string &Out = Emitted.Text;
        // The directive names the emitted function, so finding it shows that the printer got as
        // far as that function. The whole text is printed if it is missing.
        EXPECT_NE(Out.find("\t.stack\t" + Emitted.Function + ", "), std::string::npos) << Out;
        // The clause-forming post-allocation scheduler is a stand-in, so the
        // printer meets its instructions outside clause bundles; it reports
        // each and goes on. Nothing else may go wrong.
        SmallVector<StringRef, 8> Lines;
        // Empty pieces are dropped, so the newline at the end of the error text does not count as
        // a line of its own. The limit of -1 means no limit on the number of splits.
        StringRef(Emitted.Errors).split(Lines, '\n', -1, false);
        // Any other message fails the test, while an empty error text has no lines to compare and
        // passes.
        for (StringRef Line : Lines)
            EXPECT_EQ(Line, "<unknown>:0: instruction outside a clause bundle");
    }
}

} // namespace
