// Dependency slots and the waits on them: each consumed message gets a slot,
// the clauses leading into its consumers wait on it, and the function's
// final clause waits on the outstanding callee-saved accesses.

#include "compiler/backend/drovane/clause/vexa_drovane_clause_queries.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/passes/vexa_drovane_finalize.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>

using namespace llvm;
using namespace llvm::Drovane;

namespace {

// The slots 0-5 are handed out in turn; 7 belongs to type-4 messages.
constexpr unsigned RotatingSlots = 6;
constexpr unsigned SelfWaitSlot = 7;
constexpr unsigned SelfWaitType = 4;

void pLeadingIntoTargets(const DrovaneDepGroup &G, SmallVectorImpl<MachineInstr *> &Out)
{
    for (MachineInstr *T : G.targets)
        drovane_leading_clauses(*T, Out);
}

} // namespace

void drovane_assign_dependency_slots(ArrayRef<DrovaneDepGroup> Results, ArrayRef<DrovaneDepGroup> Sources)
{
    unsigned Counter = 0;
    for (const DrovaneDepGroup &G : Results) {
        MachineInstr &P = *G.producer;
        const MachineInstr *Message = nullptr;
        const unsigned Type = drovane_find_clause_message(P, &Message) & 0x1Fu;
        if (Type == SelfWaitType) {
            drovane_clause_set_header_raw(P, HF_RAW_32_34, SelfWaitSlot);
            drovane_clause_add_header_flags(P, 1u << SelfWaitSlot);
            continue;
        }
        unsigned Slot = 0;
        if (Type != 0 && (Message == nullptr || Message->getOpcode() != drovane_opcode(691))) {
            Slot = Counter;
            Counter = (Counter + 1) % RotatingSlots;
        }
        drovane_clause_set_header_raw(P, HF_RAW_32_34, Slot);
        SmallVector<MachineInstr *, 8> Leading;
        pLeadingIntoTargets(G, Leading);
        // Waiting right after the producer covers every path to the
        // consumers.
        if (is_contained(Leading, &P)) {
            drovane_clause_add_header_flags(P, 1u << Slot);
            continue;
        }
        for (MachineInstr *C : Leading)
            drovane_clause_add_header_flags(*C, 1u << Slot);
    }
    for (const DrovaneDepGroup &G : Sources) {
        SmallVector<MachineInstr *, 8> Leading;
        pLeadingIntoTargets(G, Leading);
        for (MachineInstr *C : Leading)
            drovane_clause_set_header_field(*C, DrovaneSourceReadFlag, {});
    }
}

void drovane_add_end_waits(MachineFunction &MF, ArrayRef<MachineInstr *> Clauses)
{
    if (Clauses.empty() || MF.empty())
        return;
    uint64_t Slots = 0;
    for (const MachineInstr *C : Clauses)
        Slots |= uint64_t(1) << (drovane_decode_header_field(drovane_clause_header_word(*C), HF_RAW_32_34) & 7);
    // Empty blocks at the end hold no branch: control reaches the end of the
    // function through them from the last clause in layout.
    for (auto B = MF.rbegin(), E = MF.rend(); B != E; ++B)
        if (MachineInstr *Final = drovane_block_last_clause(*B)) {
            drovane_clause_add_header_flags(*Final, Slots);
            return;
        }
}
