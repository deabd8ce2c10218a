// The machine scheduler's tie-break over synthetic units (listed message
// instructions, closure sizes, depths, slot-7 feeders by function kind), its
// lane-mask answer, and the machine scheduler made with it run on a machine
// function under the verifier.

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/sched/vexa_drovane_sched_strategy.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"
#include "tests/support/vexa_mir_driver.h"

#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/ScheduleDAGInstrs.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace llvm;
using namespace vexa;

namespace {

struct UnitDAG : ScheduleDAGInstrs {
    explicit UnitDAG(MachineFunction &MF) : ScheduleDAGInstrs(MF, nullptr) {}
    void schedule() override {}
};

// A strategy whose region policy asks for lane masks.
struct LaneMaskStrategy : DrovaneSchedStrategy {
    using DrovaneSchedStrategy::DrovaneSchedStrategy;
    void askLaneMasks() { RegionPolicy.ShouldTrackLaneMasks = true; }
};

// Units: 0 plain; 1 listed (407) after 0; 2 listed (1093) alone; 3 listed
// (1657) after 0; 4 without instruction; 5 plain after 0.
struct Units {
    std::unique_ptr<VexaContext> Ctx = std::make_unique<VexaContext>();
    std::unique_ptr<Module> M = std::make_unique<Module>("sched", *Ctx);
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    std::unique_ptr<MachineModuleInfo> MMI;
    std::unique_ptr<MachineFunction> MF;
    std::unique_ptr<UnitDAG> DAG;
    MachineSchedContext Context;
    std::unique_ptr<DrovaneSchedStrategy> S;

    explicit Units(bool Fragment)
    {
        if (!TM)
            return;
        if (Fragment) {
            auto *R = llxMake<VexaModuleMetadata>(*Ctx);
            R->cfra = llxMake<cmpbe_chunk_CFRA>(*Ctx);
            setModuleMD(*M, VexaModuleMD::create(*Ctx, R));
        }
        Function *F = Function::Create(FunctionType::get(Type::getVoidTy(*Ctx), false), Function::ExternalLinkage,
                                       "__entry", M.get());
        MMI = std::make_unique<MachineModuleInfo>(TM.get());
        MF = std::make_unique<MachineFunction>(*F, *TM, *TM->getSubtargetImpl(*F), 0, *MMI);
        MachineBasicBlock *MBB = MF->CreateMachineBasicBlock();
        MF->push_back(MBB);
        const TargetInstrInfo *TII = MF->getSubtarget().getInstrInfo();
        DAG = std::make_unique<UnitDAG>(*MF);
        const unsigned Opcodes[] = {979, 407, 1093, 1657, 0, 979};
        DAG->SUnits.reserve(6);
        for (unsigned I = 0; I < 6; ++I) {
            if (Opcodes[I] == 0) {
                DAG->SUnits.emplace_back();
                DAG->SUnits.back().NodeNum = I;
                continue;
            }
            MachineInstr *MI = BuildMI(*MBB, MBB->end(), DebugLoc(), TII->get(drovane_opcode(Opcodes[I])));
            DAG->SUnits.emplace_back(MI, I);
        }
        for (unsigned I : {1u, 3u, 5u}) {
            SDep D(&DAG->SUnits[0], SDep::Data, 0);
            D.setLatency(1);
            DAG->SUnits[I].addPred(D);
        }
        Context.MF = MF.get();
        S = std::make_unique<DrovaneSchedStrategy>(&Context);
        S->initTieBreak(*DAG);
    }

    ~Units()
    {
        S.reset();
        DAG.reset();
        if (MF)
            vexa_mi_state_release(*MF);
    }

    SUnit *unit(int I) { return I < 0 ? nullptr : &DAG->SUnits[unsigned(I)]; }
};

// 0: LLVM decides; 1: TryCand wins; 2: Cand stays.
struct TieCase {
    int Cand;
    int TryCand;
    int Answer;
};

void pCheck(Units &U, const TieCase &C)
{
    SCOPED_TRACE(testing::Message() << "Cand " << C.Cand << ", TryCand " << C.TryCand);
    GenericSchedulerBase::SchedCandidate Cand, Try;
    Cand.SU = U.unit(C.Cand);
    Try.SU = U.unit(C.TryCand);
    EXPECT_EQ(U.S->tryTargetCandidate(Cand, Try), C.Answer != 0);
    EXPECT_EQ(Try.Reason, C.Answer == 1 ? GenericSchedulerBase::PhysReg : GenericSchedulerBase::NoCand);
    EXPECT_EQ(Cand.Reason, GenericSchedulerBase::NoCand);
}

TEST(DrovaneSchedStrategy, ListedOpcodesGoLast)
{
    Units U(false);
    ASSERT_TRUE(U.S);
    EXPECT_EQ(drovane_function_info(*U.MF).getFunctionKind(), 7u);
    EXPECT_FALSE(DrovaneSchedStrategy::isListed(U.unit(0)));
    EXPECT_TRUE(DrovaneSchedStrategy::isListed(U.unit(1)));
    EXPECT_FALSE(DrovaneSchedStrategy::isListed(U.unit(4)));
    const TieCase Cases[] = {
        {1, 0, 1},  // listed Cand, plain TryCand
        {1, 4, 1},  // a unit without instruction is never listed
        {2, 1, 1},  // both listed: the larger closure wins
        {1, 2, 2},  // smaller closure, smaller depth: Cand stays
        {1, 3, 0},  // equal closure and depth, not kind 2: LLVM decides
        {0, 1, 2},  // plain Cand against a listed one stays
        {0, 5, 0},  // neither listed, not kind 2
        {-1, 1, 0}, // no unit
        {1, -1, 0},
    };
    for (const TieCase &C : Cases)
        pCheck(U, C);
}

TEST(DrovaneSchedStrategy, SlotSevenFeedersFirstInFragments)
{
    Units U(true);
    ASSERT_TRUE(U.S);
    ASSERT_EQ(drovane_function_info(*U.MF).getFunctionKind(), 2u);
    // No instruction waits on slot 7 here: the set is empty and only the
    // listed opcodes decide.
    for (const SUnit &SU : U.DAG->SUnits)
        EXPECT_FALSE(U.S->isSlot7Feeder(&SU));
    pCheck(U, {0, 5, 0});
    pCheck(U, {1, 0, 1});

    // Feeders of 3 and 5: those units and their predecessor 0.
    U.S->addSlot7Feeder(U.unit(3));
    U.S->addSlot7Feeder(U.unit(5));
    EXPECT_TRUE(U.S->isSlot7Feeder(U.unit(0)));
    EXPECT_FALSE(U.S->isSlot7Feeder(U.unit(1)));
    EXPECT_FALSE(U.S->isSlot7Feeder(U.unit(4)));
    const TieCase Cases[] = {
        {0, 5, 0}, // both feed slot 7
        {0, 4, 2}, // Cand feeds, TryCand does not
        {4, 5, 1}, // TryCand feeds
        {4, 2, 2}, // listed TryCand stays behind before the feeder rule
        {1, 3, 1}, // equal listed units: the feeder wins
        {3, 1, 2},
    };
    for (const TieCase &C : Cases)
        pCheck(U, C);
}

TEST(DrovaneSchedStrategy, NeverTracksLaneMasks)
{
    MachineSchedContext Context;
    LaneMaskStrategy S(&Context);
    S.askLaneMasks();
    EXPECT_FALSE(S.shouldTrackLaneMasks());
}

TEST(DrovaneSchedStrategy, SchedulesAMachineFunction)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    const std::string Mir = "--- |\n  define void @f() { ret void }\n...\n---\nname: f\ntracksRegLiveness: true\n"
                            "body: |\n  bb.0:\n    liveins: $r1, $r2\n"
                            "    %0:gpregs = COPY $r1\n    %1:gpregs = COPY $r2\n"
                            "    %2:gpregs = DRV0760 %0, 0, 0\n    %3:gpregs = DRV0760 %1, 0, 0\n"
                            "    %4:gpregs = DRV1094 %2, 0, %3, 0, %3, 0, 0\n"
                            "    $r3 = COPY %4\n    $r4 = COPY %2\n    DRV0302\n...\n";
    VexaMirRun Run = vexa_mir_run(*TM, Mir, {"machine-scheduler"});
    ASSERT_TRUE(Run.Ran) << Run.Errors;
    EXPECT_EQ(Run.VerifyFailures, 0u) << Run.Errors;
    EXPECT_NE(Run.Mir.find("DRV1094"), std::string::npos) << Run.Mir;
}

} // namespace
