// Register-port relief: when a tuple reads more registers than its register
// block can serve, some reads become copies in free slots of the tuple
// before, whose results the readers then take through a temporary. The
// builder's pre-read step turns the recorded copy offsets into moves.

#include "compiler/backend/drovane/passes/vexa_drovane_read_relief.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"
#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/ScheduleDAG.h>

#include <algorithm>

using namespace llvm;

namespace {

bool inRegisterFile(unsigned Reg, unsigned K)
{
    if (K == 0)
        return drovane_is_counted_phys_reg(Reg);
    if (K == 1)
        return drovane_is_64bit_reg(Reg);
    return false;
}

// Reads with a producer first, the latest producer first; then the others
// by register, where register 0 (no register) ranks with every register.
bool precedes(const RegisterWrite &A, const RegisterWrite &B)
{
    if ((A.su != nullptr) != (B.su != nullptr))
        return A.su != nullptr;
    if (A.su != nullptr)
        return A.slot > B.slot;
    return A.reg != 0 && B.reg != 0 && A.reg < B.reg;
}

// A stable insertion sort: precedes is no strict weak order once register
// 0 takes part, which std::stable_sort would need.
void sortCandidates(SmallVectorImpl<unsigned> &Order, const DrovaneRegisterList &Reads)
{
    for (size_t I = 1; I < Order.size(); ++I) {
        const unsigned Item = Order[I];
        size_t J = I;
        while (J > 0 && precedes(Reads[Item], Reads[Order[J - 1]])) {
            Order[J] = Order[J - 1];
            --J;
        }
        Order[J] = Item;
    }
}

bool producerIsNear(uint32_t F, const RegisterWrite &Read)
{
    return Read.su != nullptr && F / 2 - Read.slot / 2 <= drovane_sched_pair_slack();
}

} // namespace

bool drovane_sched_is_near_copy(uint32_t f, const SUnit *producer, uint32_t p)
{
    if (producer == nullptr || producer->getInstr() == nullptr)
        return false;
    const unsigned Opcode = producer->getInstr()->getOpcode();
    if (Opcode != drovane_opcode(535) && Opcode != drovane_opcode(916))
        return false;
    return f / 2 - p / 2 <= drovane_sched_pair_slack();
}

bool drovane_instr_leaves_reg_unread(const MachineInstr &mi, unsigned reg, unsigned k)
{
    if (!inRegisterFile(reg, k))
        return false;
    const MCInstrDesc *Desc = &mi.getDesc();
    DrovaneOperandCursor C;
    drovane_operand_cursor_start(&C, Desc, DROVANE_FILTER_SRCS);
    for (; !C.atEnd() && C.role >= DROVANE_ROLE_SRC0 && C.role < DROVANE_ROLE_MOD0; C.next()) {
        const DrovaneSourceInfo *Info = drovane_find_source_info(Desc, C.role);
        if (Info == nullptr || (Info->ClassWord & 0xFF) >= 8)
            continue;
        if (C.index >= mi.getNumOperands())
            continue;
        const MachineOperand &MO = mi.getOperand(C.index);
        if (MO.isReg() && MO.getReg() == reg)
            return false;
    }
    return true;
}

bool drovane_sched_relieve_tuple_reads(DrovaneClauseBuilder &B, DrovaneSlotCandidate &c, const DrovaneTuplePair &pair)
{
    const int64_t First = B.firstSlot;
    const bool StandAlone = c.newClause;
    // A candidate of a clause of its own starts a full tuple after the
    // builder's slots.
    if (StandAlone && int64_t(c.slot) < First + 2 + int64_t((B.entries.size() + 1) & ~size_t(1)))
        return false;

    // The previous tuple's register-file writes take ports of this tuple's
    // register block; the placement test counts them only for three reads.
    if (!StandAlone && (c.cached & DrovaneSlotCandidate::CachedPrevWrites) == 0 &&
        int64_t(c.tupleFirstSlot) - First > 1) {
        DrovaneTuplePair Previous;
        B.getTuplePair(c.tupleFirstSlot - 2, Previous, false, nullptr);
        B.collectRegisterWrites(Previous, c.tupleFirstSlot - 2, c.prevWrites, &pair);
        c.cached |= DrovaneSlotCandidate::CachedPrevWrites;
    }
    const int64_t Reads = int64_t(c.reads.size());
    const int64_t Extra = int64_t(c.prevWrites.size());
    const int64_t Needed = std::max(Reads - int64_t(drovane_tuple_max_reg_reads()),
                                    Reads + Extra - int64_t(drovane_tuple_max_reg_slots()));
    if (Needed > Reads)
        return false;

    const int64_t F = int64_t(c.tupleFirstSlot) - 2;
    if (First > F)
        return false;
    const uint32_t Prev = uint32_t(F);

    DrovaneTuplePair Slots;
    B.getTuplePair(Prev, Slots, StandAlone, nullptr);
    bool Free[2] = {false, false};
    int64_t FreeCount = 0;
    for (unsigned I = 0; I < 2; ++I) {
        const SUnit *S = Slots[I];
        Free[I] = S == nullptr || (S->getInstr() != nullptr && drovane_is_nop_opcode(S->getInstr()->getOpcode()));
        FreeCount += Free[I] ? 1 : 0;
    }
    if (FreeCount < Needed)
        return false;

    const MachineInstr *FirstMI = c.su != nullptr ? c.su->getInstr() : nullptr;
    if (FirstMI == nullptr)
        return false;
    const MachineInstr *SecondMI = c.pairedSU != nullptr ? c.pairedSU->getInstr() : nullptr;
    const unsigned K = drovane_flags_width_class(FirstMI->getDesc().TSFlags);
    SmallVector<unsigned, 8> Order;
    // A copy hands its value on through a temporary: a read of the tuple
    // that no temporary can feed stays.
    const SUnit *Readers[3] = {pair[0], pair[1], c.pairedSU};
    const auto Unforwardable = [&](unsigned Reg) {
        return llvm::any_of(Readers, [&](const SUnit *S) {
            return S != nullptr && S->getInstr() != nullptr &&
                   drovane_reads_past_temporaries(*S->getInstr(), Reg, nullptr);
        });
    };
    for (unsigned I = 0; I < c.reads.size(); ++I) {
        const unsigned Reg = c.reads[I].reg;
        if (drovane_instr_leaves_reg_unread(*FirstMI, Reg, K) &&
            (SecondMI == nullptr || drovane_instr_leaves_reg_unread(*SecondMI, Reg, K)) && !Unforwardable(Reg))
            Order.push_back(I);
    }
    if (int64_t(Order.size()) < Needed)
        return false;

    sortCandidates(Order, c.reads);
    // A 535 or 916 result is read only some slots after it: a copy in the
    // tuple after the producer would read it too early.
    Order.erase(
        std::remove_if(Order.begin(), Order.end(),
                       [&](unsigned I) { return drovane_sched_is_near_copy(Prev, c.reads[I].su, c.reads[I].slot); }),
        Order.end());
    if (int64_t(Order.size()) < Needed)
        return false;

    // A copy of a value produced close before takes it through a temporary
    // and costs the previous tuple no port.
    int64_t Near = 0;
    while (Near < int64_t(Order.size()) && producerIsNear(Prev, c.reads[Order[size_t(Near)]]))
        ++Near;
    const int64_t Remaining = Needed - Near;
    if (Remaining > 0) {
        DrovaneSlotCandidate State;
        State.tupleFirstSlot = Prev;
        B.collectRegisterReads(Slots, State, false);
        if (int64_t(Prev) - First > 1) {
            DrovaneTuplePair Before;
            B.getTuplePair(Prev - 2, Before, false, nullptr);
            B.collectRegisterWrites(Before, Prev - 2, State.prevWrites, &Slots);
        }
        const int64_t Ports = int64_t(drovane_tuple_max_reg_slots()) -
                              std::max<int64_t>(1, int64_t(State.prevWrites.size())) - int64_t(State.reads.size());
        if (Ports < Remaining)
            return false;
    }

    // The second slot first: a copy there is nearer to its reader.
    int Next = 1;
    for (int64_t N = 0; N < Needed; ++N) {
        while (Next >= 0 && !Free[Next])
            --Next;
        if (Next < 0)
            break;
        c.reads[Order[size_t(N)]].copyOffset = int32_t(int64_t(Prev) + Next - int64_t(c.slot));
        --Next;
    }
    return true;
}
