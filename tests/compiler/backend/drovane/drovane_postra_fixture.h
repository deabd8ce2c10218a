#ifndef TESTS_DROVANE_POSTRA_FIXTURE_H
#define TESTS_DROVANE_POSTRA_FIXTURE_H

// A post-allocation list scheduler on the one-block machine function of
// drovane_sched_fixture.h, with hand-made scheduling units (room reserved
// so that their addresses stay put) and one clause builder from slot 0.

#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"
#include "drovane_sched_fixture.h"

#include <llvm/CodeGen/ScheduleDAG.h>

#include <memory>

struct DrovanePostRAFixture : DrovaneSchedFunction {
    std::unique_ptr<DrovanePostRAListScheduler> Sched;
    std::unique_ptr<DrovaneClauseBuilder> Clause;

    void SetUp() override
    {
        machine("f");
        ASSERT_NE(TM, nullptr);
        Sched = std::make_unique<DrovanePostRAListScheduler>(*MF, nullptr);
        Sched->SUnits.reserve(16);
        Clause = std::make_unique<DrovaneClauseBuilder>(&Sched->clauseRegistry, 0, Sched.get());
    }
    void TearDown() override
    {
        Clause.reset();
        Sched.reset();
    }

    // Instruction n defining Defs, reading Sources (each with an empty
    // modifier list), with the trailing value; its unit class is cached.
    llvm::MachineInstr *make(unsigned n, std::initializer_list<unsigned> Defs,
                             std::initializer_list<llvm::MachineOperand> Sources, int64_t Trailing = 0)
    {
        llvm::MachineInstrBuilder B = llvm::BuildMI(*MBB, MBB->end(), llvm::DebugLoc(), desc(n));
        for (unsigned R : Defs)
            B.addReg(R, llvm::RegState::Define);
        for (const llvm::MachineOperand &S : Sources) {
            B.add(S);
            B.addImm(0);
        }
        B.addImm(Trailing);
        drovane_mi_init_unit_class(*B, MF->getSubtarget());
        return B;
    }

    llvm::SUnit *unit(llvm::MachineInstr *MI)
    {
        Sched->SUnits.emplace_back(MI, unsigned(Sched->SUnits.size()));
        return &Sched->SUnits.back();
    }

    // A data edge From -> To carrying Reg.
    static void data(llvm::SUnit *From, llvm::SUnit *To, unsigned Reg, unsigned Latency = 1)
    {
        llvm::SDep Edge(From, llvm::SDep::Data, Reg);
        Edge.setLatency(Latency);
        To->addPred(Edge);
    }

    void place(const llvm::SUnit *SU, int32_t Slot)
    {
        Sched->clauseRegistry.placements[SU] = {Clause.get(), Slot};
        DrovaneClauseEntry E;
        E.su = SU;
        E.slotOffset = Slot - Clause->firstSlot;
        if (Clause->entries.size() <= size_t(E.slotOffset))
            Clause->entries.resize(size_t(E.slotOffset) + 1);
        Clause->entries[size_t(E.slotOffset)] = E;
    }

    static llvm::MachineOperand reg(unsigned R) { return llvm::MachineOperand::CreateReg(R, false); }
    static llvm::MachineOperand imm(int64_t V) { return llvm::MachineOperand::CreateImm(V); }
};

#endif
