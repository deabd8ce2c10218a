#ifndef TESTS_DROVANE_CLAUSE_FILL_FIXTURE_H
#define TESTS_DROVANE_CLAUSE_FILL_FIXTURE_H

// The list scheduler's fixture with room for the units that NOPs and
// clause starts add, the block as the registry's, opcodes found by their
// table properties, a placement try, and a clause checker that stands for
// the hardware's decoder: at most eight tuples, every instruction in a slot
// of its unit class, NOPs (or the pre-read copies of register-port relief)
// only where nothing was placed, at most three register-file reads and two
// register-file writes per tuple.

#include "drovane_postra_fixture.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>

#include <functional>
#include <set>
#include <string>

struct DrovaneClauseFill : DrovanePostRAFixture {
    std::vector<std::string> Diagnostics;

    void SetUp() override
    {
        DrovanePostRAFixture::SetUp();
        Sched->SUnits.reserve(256);
        Sched->clauseRegistry.block = MBB;
        Diagnostics.clear();
        Ctx.setDiagnosticHandlerCallBack(
            [](const llvm::DiagnosticInfo &DI, void *Self) {
                std::string Text;
                llvm::raw_string_ostream OS(Text);
                llvm::DiagnosticPrinterRawOStream Printer(OS);
                DI.print(Printer);
                static_cast<DrovaneClauseFill *>(Self)->Diagnostics.push_back(OS.str());
            },
            this);
    }

    unsigned opcodeNumber(unsigned Opcode) const { return Opcode - drovane_opcode(0); }

    // The first opcode number with the property, or 0.
    unsigned findOpcode(const std::function<bool(unsigned Opcode, const llvm::MCInstrDesc &)> &Pred) const
    {
        const unsigned End = TII->getNumOpcodes();
        for (unsigned N = 1; drovane_opcode(N) < End; ++N)
            if (Pred(drovane_opcode(N), desc(N)))
                return N;
        return 0;
    }
    static unsigned unitClassOf(const llvm::MCInstrDesc &D) { return drovane_flags_unit_class(D.TSFlags); }
    static unsigned widthOf(const llvm::MCInstrDesc &D) { return drovane_flags_width_class(D.TSFlags); }

    // FMA-slot R = a, b and ADD-slot R = sources, without alternatives.
    llvm::MachineInstr *fma(unsigned Def, std::initializer_list<llvm::MachineOperand> Sources)
    {
        llvm::MachineInstr *MI = make(765, {Def}, Sources);
        vexa_mi::setAltOpcode(*MI, -1);
        return MI;
    }
    llvm::MachineInstr *add(unsigned Def, std::initializer_list<llvm::MachineOperand> Sources)
    {
        llvm::MachineInstr *MI = make(671, {Def}, Sources);
        vexa_mi::setAltOpcode(*MI, -1);
        return MI;
    }
    // Instruction n with R0 for each definition and no sources, its unit
    // class cached.
    llvm::MachineInstr *plain(unsigned N)
    {
        llvm::MachineInstr *MI = inst(N);
        drovane_mi_init_unit_class(*MI, MF->getSubtarget());
        vexa_mi::setAltOpcode(*MI, -1);
        return MI;
    }

    // The first slot opcode of width class 0 with two destinations that is
    // bound to no tuple; 0 when none.
    unsigned twoDestinationOpcode() const
    {
        return findOpcode([](unsigned Opcode, const llvm::MCInstrDesc &D) {
            const DrovaneInstrTableEntry *E = drovane_instr_table_entry(Opcode);
            return E != nullptr && D.getNumDefs() == 2 && unitClassOf(D) != DROVANE_UNIT_NONE &&
                   unitClassOf(D) <= DROVANE_UNIT_SECOND && widthOf(D) == 0 && E->Placement == 0;
        });
    }
    // That opcode writing Def through both destinations, reading Source,
    // its other sources the immediate 0: every operand its descriptor has.
    llvm::MachineInstr *writesTwice(unsigned Def, unsigned Source)
    {
        const unsigned N = twoDestinationOpcode();
        const llvm::MCInstrDesc &D = desc(N);
        llvm::MachineInstrBuilder B = llvm::BuildMI(*MBB, MBB->end(), llvm::DebugLoc(), D);
        B.addReg(Def, llvm::RegState::Define).addReg(Def, llvm::RegState::Define);
        for (unsigned I = D.getNumDefs(); I + 1 < D.getNumOperands(); I += 2) {
            if (I == D.getNumDefs())
                B.addReg(Source);
            else
                B.addImm(0);
            B.addImm(0);
        }
        B.addImm(0);
        drovane_mi_init_unit_class(*B, MF->getSubtarget());
        vexa_mi::setAltOpcode(*B, -1);
        return B;
    }

    struct Try {
        bool Found;
        uint32_t Slot;
        bool NewClause;
    };
    Try tryAt(const llvm::SUnit *SU, uint32_t Bound)
    {
        DrovaneSlotCandidate C;
        C.su = SU;
        C.slot = Bound;
        const bool Found = Sched->readyQueue.findSlot(C, *Clause);
        return {Found, C.slot, C.newClause};
    }

    // Places units one after the other the way the region driver does:
    // the first slot that takes each, a new clause when it must.
    void scheduleInOrder(const std::vector<llvm::SUnit *> &Units)
    {
        Clause.reset();
        DrovaneClauseBuilder *B = Sched->openClause(0, true, Units.front());
        for (llvm::SUnit *SU : Units) {
            DrovaneSlotCandidate C;
            C.su = SU;
            C.slot = uint32_t(B->firstSlot) + uint32_t(B->entries.size());
            ASSERT_TRUE(Sched->readyQueue.findSlot(C, *B));
            if (C.newClause) {
                const uint32_t Next = B->finishClause(Sched->liveOutWriters);
                B = Sched->openClause(Next, false, SU);
                DrovaneSlotCandidate Fresh;
                Fresh.su = SU;
                Fresh.slot = Next;
                ASSERT_TRUE(Sched->readyQueue.findSlot(Fresh, *B));
                ASSERT_FALSE(Fresh.newClause);
                C = std::move(Fresh);
            }
            C.newClause = false;
            B->fillToSlot(C.slot, SU);
            B->commit(C, C.slot);
            SU->isScheduled = true;
        }
        B->finishClause(Sched->liveOutWriters);
    }

    static bool isNop(const llvm::MachineInstr &MI)
    {
        for (unsigned N : {607u, 608u, 985u, 986u})
            if (MI.getOpcode() == drovane_opcode(N))
                return true;
        return false;
    }
    // A copy that register-port relief puts into a NOP slot: a move to the
    // discard register.
    static bool isPreReadMove(const llvm::MachineInstr &MI)
    {
        bool Move = false;
        for (unsigned N : {601u, 602u, 979u, 980u})
            Move = Move || MI.getOpcode() == drovane_opcode(N);
        return Move && MI.getNumOperands() > 0 && MI.getOperand(0).isReg() &&
               (MI.getOperand(0).getReg() == llvm::Drovane::RN || MI.getOperand(0).getReg() == llvm::Drovane::DN);
    }
    static bool isDiscardOrTemporary(unsigned Reg)
    {
        return Reg == llvm::Drovane::DN || Reg == llvm::Drovane::RN || Reg == llvm::Drovane::RN1 ||
               (Reg >= llvm::Drovane::T0 && Reg <= llvm::Drovane::T7);
    }

    // Checks every clause of the registry; the clauses follow each other.
    void checkClauses(const std::set<const llvm::SUnit *> &Placed)
    {
        int32_t NextSlot = 0;
        std::set<const llvm::SUnit *> Seen;
        for (DrovaneClauseView *V : Sched->clauseRegistry.views) {
            auto *B = static_cast<DrovaneClauseBuilder *>(V);
            SCOPED_TRACE("clause at slot " + std::to_string(B->firstSlot));
            EXPECT_EQ(B->firstSlot, NextSlot);
            EXPECT_EQ(B->firstSlot % 2, 0);
            EXPECT_EQ(B->entries.size() % 2, 0u);
            EXPECT_LE(B->entries.size(), 16u);
            EXPECT_GE(B->entries.size(), 2u);
            ASSERT_NE(B->clauseStart, nullptr);
            EXPECT_EQ(uint64_t(B->clauseStart->getOperand(0).getImm()), B->headerWord);
            for (size_t K = 0; K < B->entries.size(); ++K) {
                const DrovaneClauseEntry &E = B->entries[K];
                ASSERT_NE(E.su, nullptr);
                EXPECT_EQ(E.slotOffset, int32_t(K));
                const llvm::MachineInstr &MI = *E.su->getInstr();
                EXPECT_EQ(int(vexa_mi::getUnitClass(MI)), B->slotUnitClasses[K & 1]) << K;
                if (isNop(MI)) {
                    EXPECT_EQ(Placed.count(E.su), 0u);
                    // The NOP of the clause's width class.
                    const bool Wide = B->widthClass == 1;
                    const unsigned Expected = (K & 1) == 0 ? (Wide ? 986 : 985) : (Wide ? 608 : 607);
                    EXPECT_EQ(MI.getOpcode(), drovane_opcode(Expected)) << K;
                } else if (Placed.count(E.su) == 0 && isPreReadMove(MI)) {
                    // Counted with its tuple's reads below.
                } else {
                    EXPECT_EQ(Placed.count(E.su), 1u) << K;
                    EXPECT_TRUE(Seen.insert(E.su).second) << "placed twice";
                }
            }
            for (size_t K = 0; K + 1 < B->entries.size(); K += 2) {
                std::set<unsigned> Reads, Writes;
                for (size_t S = K; S < K + 2; ++S) {
                    const llvm::MachineInstr &MI = *B->entries[S].su->getInstr();
                    for (const llvm::MachineOperand &MO : MI.operands()) {
                        if (!MO.isReg() || MO.getReg() == 0 || isDiscardOrTemporary(MO.getReg()) || MO.isImplicit())
                            continue;
                        (MO.isDef() ? Writes : Reads).insert(MO.getReg());
                    }
                }
                EXPECT_LE(Reads.size(), 3u) << "tuple " << K / 2;
                EXPECT_LE(Writes.size(), 2u) << "tuple " << K / 2;
            }
            NextSlot = B->firstSlot + int32_t(B->entries.size());
        }
        EXPECT_EQ(Seen.size(), Placed.size());
    }
};

#endif
