// The "machine-scheduler-cluster" pass (see the header).

#include "compiler/llvm-changes/codegen/vexa_llx_misched_cluster.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/CodeGen/LiveIntervals.h>
#include <llvm/CodeGen/MachineDominators.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineLoopInfo.h>
#include <llvm/CodeGen/MachinePassRegistry.h>
#include <llvm/CodeGen/MachineScheduler.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/CodeGen/RegisterClassInfo.h>
#include <llvm/CodeGen/SlotIndexes.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/InitializePasses.h>
#include <llvm/Pass.h>
#include <llvm/Support/CommandLine.h>

#include <algorithm>
#include <memory>

using namespace llvm;

namespace {

using MischedOption = cl::opt<MachineSchedRegistry::ScheduleDAGCtor, false, RegisterPassParser<MachineSchedRegistry>>;

// LLVM's own "misched" and "enable-misched" are private to it; both passes
// read the same options through the registry of names.
cl::Option *pOption(const char *Name)
{
    StringMap<cl::Option *> &Registered = cl::getRegisteredOptions();
    auto Found = Registered.find(Name);
    return Found == Registered.end() ? nullptr : Found->second;
}

// The scheduler "misched" selects, or null for "default" (whose registry
// constructor is LLVM's placeholder).
MachineSchedRegistry::ScheduleDAGCtor pSelectedCtor()
{
    auto *Opt = static_cast<MischedOption *>(pOption("misched"));
    if (Opt == nullptr)
        return nullptr;
    MachineSchedRegistry::ScheduleDAGCtor Ctor = Opt->getValue();
    for (MachineSchedRegistry *R = MachineSchedRegistry::getList(); R != nullptr; R = R->getNext())
        if (R->getName() == "default" && R->getCtor() == Ctor)
            return nullptr;
    return Ctor;
}

bool pEnabled(const MachineFunction &MF)
{
    auto *Opt = static_cast<cl::opt<bool> *>(pOption("enable-misched"));
    if (Opt != nullptr && Opt->getNumOccurrences())
        return Opt->getValue();
    return MF.getSubtarget().enableMachineScheduler();
}

bool pIsBoundary(MachineBasicBlock::iterator MI, MachineBasicBlock *MBB, MachineFunction *MF,
                 const TargetInstrInfo *TII)
{
    return MI->isCall() || TII->isSchedulingBoundary(*MI, MBB, *MF);
}

struct Region {
    MachineBasicBlock::iterator Begin, End;
    unsigned NumInstrs;
};

// LLVM's regions of a block: bottom-up from the block's end, split at the
// scheduling boundaries; regions of debug instructions only are left out.
SmallVector<Region, 16> pRegions(MachineBasicBlock *MBB, bool TopDown)
{
    MachineFunction *MF = MBB->getParent();
    const TargetInstrInfo *TII = MF->getSubtarget().getInstrInfo();
    SmallVector<Region, 16> Regions;
    MachineBasicBlock::iterator I;
    for (MachineBasicBlock::iterator RegionEnd = MBB->end(); RegionEnd != MBB->begin(); RegionEnd = I) {
        if (RegionEnd != MBB->end() || pIsBoundary(std::prev(RegionEnd), MBB, MF, TII))
            --RegionEnd;
        unsigned N = 0;
        for (I = RegionEnd; I != MBB->begin(); --I) {
            MachineInstr &MI = *std::prev(I);
            if (pIsBoundary(MI, MBB, MF, TII))
                break;
            if (!MI.isDebugOrPseudoInstr())
                ++N;
        }
        if (N != 0)
            Regions.push_back({I, RegionEnd, N});
    }
    if (TopDown)
        std::reverse(Regions.begin(), Regions.end());
    return Regions;
}

void pScheduleRegions(MachineFunction &MF, ScheduleDAGInstrs &Scheduler)
{
    for (MachineBasicBlock &MBB : MF) {
        Scheduler.startBlock(&MBB);
        for (const Region &R : pRegions(&MBB, Scheduler.doMBBSchedRegionsTopDown())) {
            Scheduler.enterRegion(&MBB, R.Begin, R.End, R.NumInstrs);
            // Regions of fewer than two instructions are entered (they may
            // still need bundling) but not scheduled.
            if (R.Begin == R.End || R.Begin == std::prev(R.End)) {
                Scheduler.exitRegion();
                continue;
            }
            Scheduler.schedule();
            Scheduler.exitRegion();
        }
        Scheduler.finishBlock();
    }
    Scheduler.finalizeSchedule();
}

class MachineSchedulerCluster : public MachineFunctionPass, public MachineSchedContext {
  public:
    static char ID;

    MachineSchedulerCluster();

    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        // What "machine-scheduler" requires and preserves.
        AU.setPreservesCFG();
        AU.addRequired<MachineDominatorTree>();
        AU.addRequired<MachineLoopInfo>();
        AU.addRequired<AAResultsWrapperPass>();
        AU.addRequired<TargetPassConfig>();
        AU.addRequired<SlotIndexes>();
        AU.addPreserved<SlotIndexes>();
        AU.addRequired<LiveIntervals>();
        AU.addPreserved<LiveIntervals>();
        MachineFunctionPass::getAnalysisUsage(AU);
    }

    bool runOnMachineFunction(MachineFunction &Fn) override;

  private:
    ScheduleDAGInstrs *pCreateScheduler();
};

char MachineSchedulerCluster::ID = 0;

} // namespace

INITIALIZE_PASS_BEGIN(MachineSchedulerCluster, "machine-scheduler-cluster", "Machine Instruction Cluster Scheduler",
                      false, false)
INITIALIZE_PASS_DEPENDENCY(AAResultsWrapperPass)
INITIALIZE_PASS_DEPENDENCY(SlotIndexes)
INITIALIZE_PASS_DEPENDENCY(LiveIntervals)
INITIALIZE_PASS_END(MachineSchedulerCluster, "machine-scheduler-cluster", "Machine Instruction Cluster Scheduler",
                    false, false)

char &llvm::MachineSchedulerClusterID = MachineSchedulerCluster::ID;

namespace {

MachineSchedulerCluster::MachineSchedulerCluster() : MachineFunctionPass(ID)
{
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeMachineSchedulerPass(Registry);
    initializeMachineSchedulerClusterPass(Registry);
}

ScheduleDAGInstrs *MachineSchedulerCluster::pCreateScheduler()
{
    if (MachineSchedRegistry::ScheduleDAGCtor Ctor = pSelectedCtor())
        return Ctor(this);
    if (const auto *Config = dynamic_cast<const vexa::MachineSchedulerClusterConfig *>(PassConfig))
        if (ScheduleDAGInstrs *S = Config->createMachineSchedulerCluster(this))
            return S;
    return createGenericSchedLive(this);
}

bool MachineSchedulerCluster::runOnMachineFunction(MachineFunction &Fn)
{
    if (skipFunction(Fn.getFunction()) || !pEnabled(Fn))
        return false;
    MF = &Fn;
    MLI = &getAnalysis<MachineLoopInfo>();
    MDT = &getAnalysis<MachineDominatorTree>();
    PassConfig = &getAnalysis<TargetPassConfig>();
    AA = &getAnalysis<AAResultsWrapperPass>().getAAResults();
    LIS = &getAnalysis<LiveIntervals>();
    if (VerifyScheduling)
        MF->verify(this, "Before machine scheduling.");
    RegClassInfo->runOnMachineFunction(*MF);

    std::unique_ptr<ScheduleDAGInstrs> Scheduler(pCreateScheduler());
    const auto *Gate = dynamic_cast<const vexa::ScheduleRegionsGate *>(Scheduler.get());
    if (Gate == nullptr || Gate->shouldScheduleRegions())
        pScheduleRegions(*MF, *Scheduler);
    else
        Scheduler->finalizeSchedule();

    if (VerifyScheduling)
        MF->verify(this, "After machine scheduling.");
    return true;
}

} // namespace

namespace vexa {

VexaRegionBounds vexa_region_drop_implicit_defs(MachineBasicBlock &MBB, MachineBasicBlock::iterator Begin,
                                                MachineBasicBlock::iterator End, unsigned NumInstrs)
{
    SmallVector<MachineInstr *, 8> Dead;
    for (MachineBasicBlock::iterator I = Begin; I != End; ++I)
        if (I->getOpcode() == TargetOpcode::IMPLICIT_DEF)
            Dead.push_back(&*I);
    // The region starts at its first instruction that stays.
    while (Begin != End && Begin->getOpcode() == TargetOpcode::IMPLICIT_DEF)
        ++Begin;
    for (MachineInstr *MI : Dead)
        MBB.erase(MI);
    unsigned Removed = unsigned(Dead.size());
    return {Begin, End, NumInstrs > Removed ? NumInstrs - Removed : 0};
}

} // namespace vexa
