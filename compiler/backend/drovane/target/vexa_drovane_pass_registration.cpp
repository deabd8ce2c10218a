/*
 * Puts the back end's passes into LLVM's PassRegistry so that pipelines can create them by name.
 * Two tables drive this: DrovanePassNames says which names are registered and in what order, and
 * RealPasses gives a name its identity and constructor. drovane_register_passes walks the first,
 * finds the equal name in the second and hands the registry a new PassInfo. A static initialiser
 * at the end makes the first call; later calls pass over whatever the registry already knows.
 */
#include "compiler/backend/drovane/clause/vexa_drovane_clause_deps.h"
#include "compiler/backend/drovane/emit/vexa_drovane_static_instr_count.h"
#include "compiler/backend/drovane/lower/vexa_drovane_const_cse.h"
#include "compiler/backend/drovane/passes/vexa_drovane_finalize.h"
#include "compiler/backend/drovane/passes/vexa_drovane_fp_branch_fixup.h"
#include "compiler/backend/drovane/passes/vexa_drovane_global_const_prop.h"
#include "compiler/backend/drovane/passes/vexa_drovane_global_modifiers.h"
#include "compiler/backend/drovane/passes/vexa_drovane_hw_issues.h"
#include "compiler/backend/drovane/passes/vexa_drovane_instr_patcher.h"
#include "compiler/backend/drovane/passes/vexa_drovane_late_patcher.h"
#include "compiler/backend/drovane/passes/vexa_drovane_machine_sink.h"
#include "compiler/backend/drovane/passes/vexa_drovane_pilot_offset.h"
#include "compiler/backend/drovane/passes/vexa_drovane_pipe_balancer.h"
#include "compiler/backend/drovane/passes/vexa_drovane_shader_variant.h"
#include "compiler/backend/drovane/passes/vexa_drovane_split_phi_uses.h"
#include "compiler/backend/drovane/passes/vexa_drovane_split_registers.h"
#include "compiler/backend/drovane/passes/vexa_drovane_update_mode.h"
#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"
#include "compiler/backend/drovane/sched/vexa_drovane_texel_fetch_yuv.h"
#include "compiler/backend/drovane/target/vexa_drovane_passes.h"
#include "compiler/backend/passes/prepare/vexa_passes_preisel.h"
#include "compiler/backend/passes/support/vexa_passes_placeholders.h"

#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

using namespace llvm;

// The position here is the registration order; the order of RealPasses has no effect on it.
// Registration reads the argument alone, and a name with no equal string in RealPasses is passed
// over without an error, so a new pass needs a row in both tables. Spelling must match exactly,
// and the names mix two styles, such as DrovaneFinalize and drovane-sink.
const DrovanePassName DrovanePassNames[] = {
    {"DrovaneUpdateMode", DROVANE_PASS_FUNCTION},
    {"DrovanePostRAScheduler", DROVANE_PASS_FUNCTION},
    {"DrovaneTexelFetchYUV", DROVANE_PASS_MODULE},
    {"DrovaneClauseDepAnalysis", DROVANE_PASS_FUNCTION},
    {"DrovaneConstCSE", DROVANE_PASS_FUNCTION},
    {"drovane-fp-branch-fixup", DROVANE_PASS_FUNCTION},
    {"DrovaneFinalize", DROVANE_PASS_FUNCTION},
    {"DrovaneGlobalConstProp", DROVANE_PASS_FUNCTION},
    {"DrovaneGlobalModifiers", DROVANE_PASS_FUNCTION},
    {"DrovaneHWIssues", DROVANE_PASS_MODULE},
    {"DrovaneIndependentSubregs", DROVANE_PASS_FUNCTION},
    {"DrovaneInstrPatcher", DROVANE_PASS_FUNCTION},
    {"DrovaneNoATestVariant", DROVANE_PASS_FUNCTION},
    {"DrovaneLateInstrPatcher", DROVANE_PASS_FUNCTION},
    {"DrovanePilotOffset", DROVANE_PASS_FUNCTION},
    {"drovane-pipe-balancer", DROVANE_PASS_FUNCTION},
    {"DrovanePreISel", DROVANE_PASS_FUNCTION},
    {"drovane-sink", DROVANE_PASS_FUNCTION},
    {"DrovaneSplitPhiUses", DROVANE_PASS_FUNCTION},
    {"DrovaneStaticInstrCount", DROVANE_PASS_FUNCTION},
};
// Users of the header see an array of unknown bound, on which sizeof does not compile, so they
// need this count to loop over it.
const size_t DrovanePassNameCount = sizeof(DrovanePassNames) / sizeof(DrovanePassNames[0]);

namespace {

// PassInfo stores a constructor of type Pass *(*)(). C++ converts a derived pointer to Pass * on
// return, but not one function pointer type to another with a different return type, so these thin
// wrappers give the factories the one type that RealPasses can hold.
Pass *pCreatePreISel()
{
    return vexa::createDrovanePreISelPass();
}

Pass *pCreateIndependentSubregs()
{
    return createDrovaneIndependentSubregsPass();
}

Pass *pCreateTexelFetchYUV()
{
    return createDrovaneTexelFetchYUVPass();
}

Pass *pCreateFPBranchFixup()
{
    return createDrovaneFPBranchFixup();
}

Pass *pCreateGlobalModifiers()
{
    return createDrovaneGlobalModifiers();
}

Pass *pCreateConstCSE()
{
    return createDrovaneConstCSE();
}

Pass *pCreatePilotOffset()
{
    return createDrovanePilotOffsetPass();
}

Pass *pCreateGlobalConstProp()
{
    return createDrovaneGlobalConstProp();
}

Pass *pCreateHWIssues()
{
    return createDrovaneHWIssuesPass();
}

Pass *pCreateInstrPatcher()
{
    return createDrovaneInstrPatcher();
}

Pass *pCreateLateInstrPatcher()
{
    return createDrovaneLateInstrPatcher();
}

Pass *pCreateUpdateMode()
{
    return createDrovaneUpdateMode();
}

Pass *pCreateNoATestVariant()
{
    return createDrovaneNoATestVariant();
}

Pass *pCreateStaticInstrCount()
{
    return createDrovaneStaticInstrCountPass();
}

Pass *pCreatePostRAScheduler()
{
    return createDrovanePostRAScheduler();
}

Pass *pCreateClauseDepAnalysis()
{
    return createDrovaneClauseDepAnalysis();
}

Pass *pCreateFinalize()
{
    return createDrovaneFinalize();
}

Pass *pCreateSplitPhiUses()
{
    return createDrovaneSplitPhiUsesPass();
}

Pass *pCreateMachineSink()
{
    return createDrovaneMachineSink();
}

Pass *pCreatePipeBalancer()
{
    return createDrovanePipeBalancer();
}

// Every registered name's pass: its identity and constructor.
struct RealPass {
    const char *Argument;
    // Yields the address of the pass's static ID. LLVM tells passes apart by that address, not by
    // the value stored there, so no two rows may return the same one.
    const void *(*Id)();
    // The registry keeps this pointer and calls it for each pass created from the record. It must
    // return a new object every time, because a pass manager owns and deletes what is added to it.
    Pass *(*Create)();
};
const void *pPreISelId()
{
    return &vexa::DrovanePreISel::ID;
}
const RealPass RealPasses[] = {
    {"DrovanePreISel", pPreISelId, pCreatePreISel},
    {"DrovaneIndependentSubregs", drovane_independent_subregs_id, pCreateIndependentSubregs},
    {"DrovaneTexelFetchYUV", drovane_texel_fetch_yuv_id, pCreateTexelFetchYUV},
    {"drovane-fp-branch-fixup", drovane_fp_branch_fixup_id, pCreateFPBranchFixup},
    {"DrovaneGlobalModifiers", drovane_global_modifiers_id, pCreateGlobalModifiers},
    {"DrovaneConstCSE", drovane_const_cse_id, pCreateConstCSE},
    {"DrovanePilotOffset", drovane_pilot_offset_id, pCreatePilotOffset},
    {"DrovaneGlobalConstProp", drovane_global_const_prop_id, pCreateGlobalConstProp},
    {"DrovaneHWIssues", drovane_hw_issues_id, pCreateHWIssues},
    {"DrovaneInstrPatcher", drovane_instr_patcher_id, pCreateInstrPatcher},
    {"DrovaneLateInstrPatcher", drovane_late_instr_patcher_id, pCreateLateInstrPatcher},
    {"DrovaneUpdateMode", drovane_update_mode_id, pCreateUpdateMode},
    {"DrovaneNoATestVariant", drovane_no_atest_variant_id, pCreateNoATestVariant},
    {"DrovaneStaticInstrCount", drovane_static_instr_count_id, pCreateStaticInstrCount},
    {"DrovanePostRAScheduler", drovane_postra_scheduler_id, pCreatePostRAScheduler},
    {"DrovaneClauseDepAnalysis", drovane_clause_dep_analysis_id, pCreateClauseDepAnalysis},
    {"DrovaneFinalize", drovane_finalize_id, pCreateFinalize},
    {"DrovaneSplitPhiUses", drovane_split_phi_uses_id, pCreateSplitPhiUses},
    {"drovane-sink", drovane_machine_sink_id, pCreateMachineSink},
    {"drovane-pipe-balancer", drovane_pipe_balancer_id, pCreatePipeBalancer},
};

} // namespace

void drovane_register_passes()
{
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    // The selection placeholder the pipelines name is registered with them,
    // so that every process that compiles finds it.
    initializeISelPlaceholderPassPass(Registry);
    for (size_t I = 0; I < DrovanePassNameCount; ++I) {
        const DrovanePassName &Name = DrovanePassNames[I];
        // A second copy of the library has ID addresses of its own, so the identity test below
        // would not notice it; registering again would point the name at the other copy's pass.
        if (Registry.getPassInfo(StringRef(Name.Argument)) != nullptr)
            continue;
        for (const RealPass &Real : RealPasses) {
            // The identity test covers a pass already registered under a different name: the
            // registry keys its records by ID and asserts when one is registered twice.
            if (StringRef(Name.Argument) != Real.Argument || Registry.getPassInfo(Real.Id()) != nullptr)
                continue;
            // The registry owns and frees the record.
            Registry.registerPass(*new PassInfo("", Name.Argument, Real.Id(), Real.Create, false, false), true);
        }
    }
}

namespace {
// Initialising this constant is what runs the registration: the comma expression makes the call
// and then yields true. Both tables are constant-initialised, so they are ready before a dynamic
// initialiser such as this one runs.
[[maybe_unused]] const bool DrovanePassesRegistered = (drovane_register_passes(), true);
} // namespace
