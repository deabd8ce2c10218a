// The back end's options, pass registrations, timer groups and the Drovane
// intrinsics' DAG numbers.

#include "compiler/backend/drovane/isa/vexa_drovane_options.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/drovane/target/vexa_drovane_passes.h"
#include "compiler/backend/passes/support/vexa_passes_placeholders.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"

#include <llvm/ADT/StringMap.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/CommandLine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

using namespace llvm;

namespace {

TEST(DrovaneOptions, DefaultsAndRegistration)
{
    const DrovaneOptions &O = drovane_options();
    EXPECT_TRUE(*O.C2FSched);
    EXPECT_TRUE(*O.C2FProp);
    EXPECT_TRUE(*O.RunAntiDepBreaker);
    EXPECT_FALSE(*O.SubRegLiveness);
    EXPECT_FALSE(*O.NoInitSP);
    EXPECT_FALSE(*O.MCDump);
    EXPECT_EQ(O.BreakAntiDependencies->getValue(), "none");
    EXPECT_EQ(O.ViewSchedGraphBlock->getValue(), "");
    EXPECT_EQ(O.PostRASchedDebugDiv->getValue(), 0);
    EXPECT_EQ(O.PostRASchedDebugMod->getValue(), 0);
    bool Present = true;
    EXPECT_EQ(drovane_break_anti_dependencies(&Present), DROVANE_ANTIDEP_NONE);
    EXPECT_FALSE(Present);

    // Each is LLVM's option of its name, hidden but the first.
    StringMap<cl::Option *> &Registered = cl::getRegisteredOptions();
    const struct {
        const char *Name;
        const cl::Option *Option;
        bool Hidden;
    } Rows[] = {
        {"drovane-sub-reg-liveness", O.SubRegLiveness, false},
        {"drovane-view-graph-mi", O.ViewGraphMI, true},
        {"drovane-instr-count-cfg", O.InstrCountCFG, true},
        {"drovane-msg-passing-cfg", O.MsgPassingCFG, true},
        {"drovane-msg-passing", O.MsgPassing, true},
        {"drovane-c2f-sched", O.C2FSched, true},
        {"drovane-view-sched-graph-block", O.ViewSchedGraphBlock, true},
        {"drovane-run-anti-dep-breaker", O.RunAntiDepBreaker, true},
        {"drovane-break-anti-dependencies", O.BreakAntiDependencies, true},
        {"drovane-postra-sched-debugdiv", O.PostRASchedDebugDiv, true},
        {"drovane-postra-sched-debugmod", O.PostRASchedDebugMod, true},
        {"drovane-no-init-sp", O.NoInitSP, true},
        {"drovane-c2f-prop", O.C2FProp, true},
        {"drovane-mc-dump", O.MCDump, true},
        {"agg-antidep-debugdiv-cpy", O.AggAntiDepDebugDiv, true},
        {"agg-antidep-debugmod-cpy", O.AggAntiDepDebugMod, true},
    };
    for (const auto &R : Rows) {
        SCOPED_TRACE(R.Name);
        auto Found = Registered.find(R.Name);
        ASSERT_NE(Found, Registered.end());
        EXPECT_EQ(Found->second, R.Option);
        EXPECT_EQ(R.Option->getOptionHiddenFlag() == cl::Hidden, R.Hidden);
    }
    EXPECT_EQ(O.BreakAntiDependencies->HelpStr,
              "Break post-RA scheduling anti-dependencies: \"critical\", \"all\", or \"none\"");
    EXPECT_EQ(O.ViewSchedGraphBlock->ValueStr, "block name");
    EXPECT_EQ(O.PostRASchedDebugDiv->HelpStr, O.PostRASchedDebugMod->HelpStr);
    // The breaker's two debug controls: integers that start at 0, apart
    // from LLVM's own options of the shorter names.
    for (const cl::opt<int> *Control : {O.AggAntiDepDebugDiv, O.AggAntiDepDebugMod}) {
        EXPECT_EQ(Control->getValue(), 0);
        EXPECT_EQ(Control->HelpStr, "Debug control for aggressive anti-dep breaker");
    }
    EXPECT_NE(O.AggAntiDepDebugDiv, O.AggAntiDepDebugMod);
    // The subtarget's hook reads its option.
    EXPECT_EQ(vexa_drovane_option_sub_reg_liveness(), false);
}

TEST(DrovaneOptions, TimerGroups)
{
    EXPECT_STREQ(DrovaneSdagTimerGroupName, "sdag");
    EXPECT_STREQ(DrovaneSdagTimerGroupDescription, "Instruction Selection and Scheduling");
    EXPECT_STREQ(DrovanePreRASchedTimerGroupName, "pre_ra_sched");
    EXPECT_STREQ(DrovanePreRASchedTimerGroupDescription, "Pre-RA Machine Scheduler");
}

TEST(DrovanePasses, EveryNameConstructsAPassOfItsKind)
{
    ASSERT_EQ(DrovanePassNameCount, 20u);
    drovane_register_passes();
    // Registering again changes nothing.
    drovane_register_passes();
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    std::set<const void *> Ids;
    for (size_t I = 0; I < DrovanePassNameCount; ++I) {
        const DrovanePassName &N = DrovanePassNames[I];
        SCOPED_TRACE(N.Argument);
        const PassInfo *Info = Registry.getPassInfo(StringRef(N.Argument));
        ASSERT_NE(Info, nullptr);
        EXPECT_EQ(Info->getPassName(), "");
        EXPECT_FALSE(Info->isCFGOnlyPass());
        EXPECT_FALSE(Info->isAnalysis());
        EXPECT_FALSE(Info->isAnalysisGroup());
        Ids.insert(Info->getTypeInfo());
        std::unique_ptr<Pass> P(Info->createPass());
        ASSERT_NE(P, nullptr);
        EXPECT_EQ(P->getPassID(), Info->getTypeInfo());
        EXPECT_EQ(P->getPassKind(), N.Kind == DROVANE_PASS_MODULE ? PT_Module : PT_Function);
        // Every pass answers its own name.
        const std::pair<const char *, const char *> Built[] = {
            {"DrovaneIndependentSubregs", "Vexa Split Registers"},
            {"drovane-fp-branch-fixup", "Drovane FP Branch Fixup"},
            {"DrovaneGlobalModifiers", "Drovane Propagate Input Modifiers"},
            {"DrovaneConstCSE", "Vexa Constant CSE"},
            {"DrovanePilotOffset", "Drovane Pilot Offset"},
            {"DrovaneGlobalConstProp", "Drovane Global Constant Propagation"},
            {"DrovaneInstrPatcher", "Drovane Instruction Patcher"},
            {"DrovaneLateInstrPatcher", "Drovane Late Instruction Patcher"},
            {"DrovaneStaticInstrCount", "StaticInstrCount"},
            {"DrovanePostRAScheduler", "Drovane Custom Post-RA Scheduler"},
            {"DrovaneFinalize", "Drovane Finalize"},
            {"DrovaneSplitPhiUses", "SplitPhiUses"},
            // A variant pass is named by its suffix, the resume name of its
            // clones.
            {"DrovaneNoATestVariant", "__noatest"},
            // Its display name is the registry's, which is empty.
            {"DrovaneTexelFetchYUV", ""},
            {"DrovaneHWIssues", ""},
            {"drovane-sink", ""},
            {"drovane-pipe-balancer", ""},
        };
        const char *Expected = N.Argument;
        for (const auto &B : Built)
            if (std::strcmp(N.Argument, B.first) == 0)
                Expected = B.second;
        if (std::strcmp(N.Argument, "DrovanePreISel") != 0) {
            EXPECT_EQ(P->getPassName(), Expected);
        }
    }
    EXPECT_EQ(Ids.size(), DrovanePassNameCount);
    std::unique_ptr<Pass> Placeholder(createAsmPrinterPlaceholderPass());
    EXPECT_EQ(Placeholder->getPassName(), "Vexa AsmPrinter Placeholder");
}

TEST(DrovaneIntrinsicInfo, DrovaneIntrinsicsGetNumbersPastLLVMs)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    const TargetIntrinsicInfo *Info = TM->getIntrinsicInfo();
    ASSERT_NE(Info, nullptr);
    const struct {
        const char *Name;
        unsigned ID;
    } Rows[] = {
        {"llvm.drovane.1470", Intrinsic::num_intrinsics + 91},
        {"llvm.drovane.1379", Intrinsic::num_intrinsics},
        {"llvm.drovane.1663", Intrinsic::num_intrinsics + 284},
        {"llvm.drovane.1378", 0},
        {"llvm.drovane.1664", 0},
        {"llvm.sqrt.f32", 0},
        {"", 0},
    };
    for (const auto &R : Rows) {
        SCOPED_TRACE(R.Name);
        EXPECT_EQ(Info->lookupName(R.Name, static_cast<unsigned>(std::strlen(R.Name))), R.ID);
    }
    EXPECT_EQ(drovane_intrinsic_number(Intrinsic::num_intrinsics + 91), 1470u);
    EXPECT_EQ(drovane_intrinsic_number(Intrinsic::num_intrinsics - 1), 0u);
    EXPECT_EQ(drovane_intrinsic_number(Intrinsic::num_intrinsics + 285), 0u);
    EXPECT_EQ(drovane_intrinsic_number(1470), 0u);
    // The way back: only the group's numbers have a DAG number.
    EXPECT_EQ(drovane_intrinsic_dag_id(1470), Intrinsic::num_intrinsics + 91);
    EXPECT_EQ(drovane_intrinsic_dag_id(1378), 0u);
    EXPECT_EQ(drovane_intrinsic_dag_id(1664), 0u);
    for (unsigned N : {1379u, 1663u})
        EXPECT_EQ(drovane_intrinsic_number(drovane_intrinsic_dag_id(N)), N);
    EXPECT_EQ(Info->getName(Intrinsic::num_intrinsics + 91), "llvm.drovane.1470");
    EXPECT_EQ(Info->getName(1470), "");

    LLVMContext Ctx;
    Module M("m", Ctx);
    Function *F = Info->getDeclaration(&M, Intrinsic::num_intrinsics + 91);
    if (!Info->isOverloaded(Intrinsic::num_intrinsics + 91)) {
        ASSERT_NE(F, nullptr);
        EXPECT_EQ(F->getName(), "llvm.drovane.1470");
        EXPECT_EQ(Info->getIntrinsicID(F), Intrinsic::num_intrinsics + 91);
    }
    EXPECT_EQ(Info->getDeclaration(&M, 5), nullptr);
}

} // namespace
