// The pre-RA scheduling DAG on Drovane machine functions before register
// allocation: its construction and mutations, the gate's options and size
// limit, the budgets and their thresholds, the pressure walk, and the
// cluster scheduler pass driving it.

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/sched/vexa_drovane_presched_dag.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "tests/compiler/backend/drovane/drovane_mir_check.h"
#include "tests/compiler/backend/drovane/drovane_presched_fixture.h"

#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/LegacyPassManager.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using namespace llvm;

namespace {

cl::opt<bool> *pLLVMBool(const char *Name)
{
    auto &Registered = cl::getRegisteredOptions();
    auto Found = Registered.find(Name);
    return Found == Registered.end() ? nullptr : static_cast<cl::opt<bool> *>(Found->second);
}

struct DrovanePreSched : DrovanePreSchedFunction {
    MachineInstr *read(MachineBasicBlock *B, Register Src)
    {
        const TargetRegisterClass *RC = Src.isVirtual()
                                            ? MRI->getRegClass(Src)
                                            : static_cast<const TargetRegisterClass *>(&Drovane::GPRegsRegClass);
        return BuildMI(*B, B->end(), DebugLoc(), TII->get(TargetOpcode::COPY), vreg(*RC)).addReg(Src);
    }
    // bb0 defines `Lanes` lanes in 128-bit registers and 32-bit ones for
    // the rest; bb1 reads them all.
    void liveAcross(unsigned Lanes)
    {
        MachineBasicBlock *B1 = block();
        MBB->addSuccessor(B1);
        for (unsigned L = 0; L < Lanes;) {
            const bool Wide = Lanes - L >= 4;
            const Register R = vreg(Wide ? Drovane::GP128RegsRegClass : Drovane::GPRegsRegClass);
            def(MBB, R);
            read(B1, R);
            L += Wide ? 4 : 1;
        }
    }
    void setRegsVsThreads(bool On)
    {
        const_cast<DrovaneSubtarget &>(MF->getSubtarget<DrovaneSubtarget>()).numregsvsnumthreads = On;
    }
};

TEST_F(DrovanePreSched, ConstructionAndMutations)
{
    for (int I = 0; I < 4; ++I)
        block();
    cl::opt<bool> *Cluster = pLLVMBool("misched-cluster");
    ASSERT_NE(Cluster, nullptr);
    const bool Saved = Cluster->getValue();

    Cluster->setValue(false);
    DrovanePreRASchedDAG &D = dag();
    EXPECT_EQ(D.blockPressure, std::vector<uint32_t>(5, 0));
    EXPECT_EQ(D.regBudget, 0u);
    EXPECT_EQ(D.liveIns.onlyBlock, nullptr);
    EXPECT_TRUE(D.liveIns.facts.empty());
    EXPECT_TRUE(D.liveQuery.blockLive.empty());
    EXPECT_TRUE(D.liveQuery.rangeLive.empty());
    EXPECT_EQ(D.liveIns.undefs.bits.size(), U);
    EXPECT_TRUE(D.hasVRegLiveness());
    ASSERT_EQ(D.mutations().size(), 1u);
    std::unique_ptr<ScheduleDAGMutation> Copy = createCopyConstrainDAGMutation(TII, TRI);
    EXPECT_EQ(typeid(*D.mutations()[0]), typeid(*Copy));

    Cluster->setValue(true);
    DrovanePreRASchedDAG &With = dag();
    EXPECT_EQ(With.mutations().size(), 3u);
    EXPECT_EQ(typeid(*With.mutations()[0]), typeid(*Copy));
    Cluster->setValue(Saved);
    // Destroyed right after construction.
    Owner.reset();
}

TEST_F(DrovanePreSched, TheOptionsShutTheGateBeforeAnyLiveness)
{
    liveAcross(60);
    vexa::VexaBackendOptions &O = vexa::vexa_backend_options();
    const struct {
        bool ClustSched, PreSched, Answer;
    } Cases[] = {{false, true, false}, {true, false, false}, {false, false, false}, {true, true, true}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.ClustSched << C.PreSched);
        DrovaneOptionScope A(O.ClustSched, C.ClustSched), B(O.PreSched, C.PreSched);
        DrovanePreRASchedDAG &D = dag();
        EXPECT_EQ(D.shouldScheduleFunction(), C.Answer);
        EXPECT_EQ(D.liveIns.facts.empty(), !C.Answer);
        EXPECT_EQ(D.liveQuery.blockLive.empty(), !C.Answer);
        EXPECT_EQ(D.shouldScheduleRegions(), C.Answer);
    }
}

TEST_F(DrovanePreSched, LargeFunctionsAreRefused)
{
    // 100,000 x 32 x 300 = 960,000,000 is over the limit; 200 blocks
    // (640,000,000) are analysed.
    for (int I = 0; I < 100000; ++I)
        vreg(Drovane::GPRegsRegClass);
    for (int I = 1; I < 200; ++I)
        block();
    {
        std::vector<MachineBasicBlock *> Extra;
        for (int I = 0; I < 100; ++I)
            Extra.push_back(block());
        DrovanePreRASchedDAG &D = dag();
        EXPECT_FALSE(D.shouldScheduleFunction());
        EXPECT_TRUE(D.liveIns.facts.empty());
        for (MachineBasicBlock *B : Extra)
            MF->erase(B);
    }
    ASSERT_EQ(MF->size(), 200u);
    DrovanePreRASchedDAG &D = dag();
    EXPECT_FALSE(D.shouldScheduleFunction());
    EXPECT_EQ(D.liveIns.facts.size(), 200u);
    EXPECT_EQ(D.regBudget, 64u);
}

TEST_F(DrovanePreSched, BudgetsAndThresholds)
{
    const struct {
        bool RegsVsThreads;
        unsigned Lanes;
        unsigned Budget, Threshold;
        bool Answer;
    } Cases[] = {
        {false, 56, 64, 57, false},
        {false, 57, 64, 57, true},
        {true, 27, 32, 28, false},
        {true, 28, 32, 28, true},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Lanes);
        machine("f");
        setRegsVsThreads(C.RegsVsThreads);
        liveAcross(C.Lanes);
        DrovanePreRASchedDAG &D = dag();
        EXPECT_EQ(D.shouldScheduleFunction(), C.Answer);
        EXPECT_EQ(D.regBudget, C.Budget);
        EXPECT_EQ(D.pressureThreshold(), C.Threshold);
        EXPECT_EQ(D.blockPressure, (std::vector<uint32_t>{C.Lanes, C.Lanes}));
        EXPECT_EQ(D.maxBlockPressure(), C.Lanes);
    }
}

TEST_F(DrovanePreSched, PressureWalk)
{
    // bb0: Q (128-bit) defined and used in bb1; bb2: a uniform read; bb3:
    // a register read; bb4: empty.
    MachineBasicBlock *B1 = block(), *B2 = block(), *B3 = block(), *B4 = block();
    MBB->addSuccessor(B1);
    const Register Q = vreg(Drovane::GP128RegsRegClass);
    def(MBB, Q);
    read(B1, Q);
    read(B2, Drovane::UR3);
    read(B3, Drovane::R2);
    DrovanePreRASchedDAG &D = dag();
    EXPECT_FALSE(D.shouldScheduleFunction());
    EXPECT_EQ(D.blockPressure, (std::vector<uint32_t>{4, 4, 0, 1, 0}));
    EXPECT_EQ(D.evalRegPressure(*MBB, MBB->begin(), MBB->end()), 4u);
    EXPECT_EQ(D.evalRegPressure(*MBB, MBB->end(), MBB->end()), 0u);
    EXPECT_EQ(D.evalRegPressure(*B4, B4->begin(), B4->end()), 0u);
    // The walk starts from what is live at the range's end: after Q's
    // definition Q is live, before it nothing.
    DrovaneLiveSet AtEnd = D.liveQuery.getLiveAround(*MBB, MBB->begin(), MBB->end()).atEnd;
    EXPECT_EQ(AtEnd.getPressure(), 4);
}

TEST_F(DrovanePreSched, PresetRegistersAndUndefinedLanesAddNothing)
{
    // R20 is preset: its definition keeps it live; V is never defined.
    drovane_function_info(*MF).SpecialRegs.insert(0x8000 | Drovane::R20);
    const Register V = vreg(Drovane::GP64RegsRegClass);
    def(MBB, Drovane::R20);
    read(MBB, Drovane::R20);
    read(MBB, V);
    DrovanePreRASchedDAG &D = dag();
    EXPECT_FALSE(D.shouldScheduleFunction());
    EXPECT_TRUE(D.liveIns.undefs.bits.test(U + 8 * drovaneVirtRegIndex(V)));
    EXPECT_EQ(D.blockPressure[0], 1u);
}

TEST_F(DrovanePreSched, ARangeBelowAPresetOverlapDoesNotWrap)
{
    // R20 is preset, d10 (R20 and R21) is not. The definition of d10 at the
    // range's end clears R20 from what is live there; the walk makes R20
    // live again without counting it, so each definition of d10 or of a
    // register above it inside the range takes 1 that was never added.
    drovane_function_info(*MF).SpecialRegs.insert(0x8000 | Drovane::R20);
    const Register Y = vreg(Drovane::GP64RegsRegClass);
    MachineInstr *First = def(MBB, Y);
    BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(TargetOpcode::COPY), Drovane::D10).addReg(Y);
    MachineInstr *Last = def(MBB, Drovane::D10);
    DrovanePreRASchedDAG &D = dag();
    EXPECT_FALSE(D.shouldScheduleFunction());
    // The whole block, from its end: R20 1; d10's last definition -1; the
    // copy's 0 (nothing of d10 is live) and Y +2; Y's definition -2.
    EXPECT_EQ(D.blockPressure[0], 2u);
    // [First, Last): 0 at Last; the copy -1 + 2 = 1; Y's definition -2
    // leaves -1, below what was ever counted, and the peak stays 1.
    EXPECT_EQ(D.evalRegPressure(*MBB, First, Last), 1u);
}

TEST_F(DrovanePreSched, RegionsStartReducedAndTheFullModeComesBack)
{
    // The reduced file is offered where the register count follows the
    // thread count and the function is not held to it already.
    setRegsVsThreads(true);
    drovane_function_info(*MF).RegsVsThreads = 1;
    liveAcross(60);
    MRI->freezeReservedRegs(*MF);
    const BitVector Before = MRI->getReservedRegs();
    for (bool Admitted : {false, true}) {
        SCOPED_TRACE(Admitted);
        DrovaneOptionScope Presched(vexa::vexa_backend_options().PreSched, Admitted);
        Context.RegClassInfo->runOnMachineFunction(*MF);
        DrovanePreRASchedDAG &D = dag();
        EXPECT_EQ(D.shouldScheduleRegions(), Admitted);
        D.startBlock(MBB);
        D.enterRegion(MBB, MBB->begin(), MBB->end(), unsigned(MBB->size()));
        // A refused function keeps the full register file.
        EXPECT_EQ(D.isReducedRegMode(), Admitted);
        EXPECT_EQ(MRI->getReservedRegs() != Before, Admitted);
        if (!Admitted) {
            // Driven as LLVM's own pass drives it (no live intervals here):
            // a refused function's region is left as it is.
            std::vector<const MachineInstr *> Order;
            for (const MachineInstr &MI : *MBB)
                Order.push_back(&MI);
            D.schedule();
            std::vector<const MachineInstr *> After;
            for (const MachineInstr &MI : *MBB)
                After.push_back(&MI);
            EXPECT_EQ(After, Order);
            EXPECT_TRUE(D.SUnits.empty());
        }
        D.exitRegion();
        D.finishBlock();
        Owner.reset();
        EXPECT_EQ(MRI->getReservedRegs(), Before);
    }
}

TEST_F(DrovanePreSched, TheClusterPassAsksTheGate)
{
    // The configuration's cluster scheduler is this DAG.
    legacy::PassManager PM;
    TargetPassConfig *Config = TM->createPassConfig(PM);
    PM.add(Config);
    auto *Cluster = dynamic_cast<vexa::MachineSchedulerClusterConfig *>(Config);
    ASSERT_NE(Cluster, nullptr);
    Context.MF = MF.get();
    std::unique_ptr<ScheduleDAGInstrs> S(Cluster->createMachineSchedulerCluster(&Context));
    EXPECT_NE(dynamic_cast<DrovanePreRASchedDAG *>(S.get()), nullptr);
    S.reset();
    // The machine-scheduler pass before it gets the Drovane strategy's DAG,
    // so a function's pre-RA DAG is made once, by the cluster pass.
    std::unique_ptr<ScheduleDAGInstrs> First(Config->createMachineScheduler(&Context));
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(dynamic_cast<DrovanePreRASchedDAG *>(First.get()), nullptr);
    First.reset();

    // Through the pass, refused (low pressure) and admitted (60 lanes live
    // across the block boundary), the function stays well formed.
    std::string Defs, Reads;
    for (int I = 0; I < 15; ++I) {
        Defs += "    %" + std::to_string(I) + ":gp128regs = IMPLICIT_DEF\n";
        Reads += "    %" + std::to_string(100 + I) + ":gp128regs = COPY %" + std::to_string(I) + "\n";
    }
    const std::string Head = "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\n";
    const std::string Low = Head + "body: |\n  bb.0:\n    liveins: $r1\n    %0:gpregs = COPY $r1\n"
                                   "    %1:gpregs = COPY %0\n    $r2 = COPY %1\n    DRV0302\n...\n";
    drovane_expect_mir(*TM, Low, {"machine-scheduler-cluster"}, {"COPY $r1", "$r2 = COPY"}, {});
    const std::string High =
        Head + "body: |\n  bb.0:\n    successors: %bb.1\n\n" + Defs + "\n  bb.1:\n" + Reads + "    DRV0302\n...\n";
    drovane_expect_mir(*TM, High, {"machine-scheduler-cluster"}, {"IMPLICIT_DEF", "COPY %14"}, {});
}

} // namespace
