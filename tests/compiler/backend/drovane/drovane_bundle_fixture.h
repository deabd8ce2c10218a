#ifndef TESTS_DROVANE_BUNDLE_FIXTURE_H
#define TESTS_DROVANE_BUNDLE_FIXTURE_H

// Clause bundles in a fresh machine function: the clause-start instruction
// 342 with its header word, then members, closed into a BUNDLE.

#include "drovane_sched_fixture.h"

#include <llvm/CodeGen/MachineInstrBundle.h>

#include <vector>

struct DrovaneBundleFunction : DrovaneSchedFunction {
    void SetUp() override
    {
        machine();
        ASSERT_NE(TM, nullptr);
    }

    // Instruction n, reading R1 when its descriptor has operands.
    llvm::MachineInstr *member(unsigned n)
    {
        return desc(n).getNumOperands() == 0 ? bare(n)
                                             : inst(n, {llvm::MachineOperand::CreateReg(llvm::Drovane::R1, false)});
    }

    // Bundles the clause-start instruction with everything after it; returns
    // the BUNDLE head.
    llvm::MachineInstr *close(llvm::MachineInstr *Start)
    {
        llvm::finalizeBundle(*MBB, Start->getIterator(), MBB->instr_end());
        return &*std::prev(Start->getIterator());
    }

    llvm::MachineInstr *clause(uint64_t Header, std::initializer_list<unsigned> Opcodes,
                               std::vector<llvm::MachineInstr *> *Members = nullptr)
    {
        llvm::MachineInstr *Start = bare(342, {int64_t(Header)});
        for (unsigned N : Opcodes) {
            llvm::MachineInstr *MI = member(N);
            if (Members)
                Members->push_back(MI);
        }
        return close(Start);
    }
};

#endif
