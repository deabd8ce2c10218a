/*
 * Puts two 32-bit constants that a group of instructions reads from different places into the
 * halves of one uniform slot. tryPlace checks the group and asks the allocator for a slot without
 * touching the instructions; apply later refits and commits that request and rewrites the
 * operands. Both walk the operands that drovane_source_operands delimits and identify a uniform
 * source by slot index and low-word flag, so the two must keep classifying constants alike.
 */
#include "compiler/backend/drovane/sched/vexa_drovane_fau_placer.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/passes/support/vexa_passes_machine.h"

#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineOperand.h>

using namespace llvm;

namespace {

// Bits of an operand's target flags that pick one half of the 64-bit slot. Neither bit set means a
// whole-value read.
enum : unsigned { LowHalf = 1, HighHalf = 2 };

bool pIsNumeric(const DrovaneConstant &C)
{
    return C.kind == DrovaneConstantNumeric;
}

// The instructions that take no number from a FAU slot.
bool pRefusesNumbers(unsigned Opcode)
{
    switch (Opcode) {
    case Drovane::DRV1128:
    case Drovane::DRV1129:
    case Drovane::DRV1447:
    case Drovane::DRV1448:
    case Drovane::DRV1526:
    case Drovane::DRV1527:
    case Drovane::DRV1528:
    case Drovane::DRV1529:
        return true;
    default:
        return false;
    }
}

// The group already reads the number through a field of an instruction
// word: moving it into a slot would read it twice.
bool pEncodedInWord(MachineInstr *const *MIs, unsigned Count, const DrovaneConstant &C)
{
    for (unsigned K = 0; K < Count; ++K) {
        const MachineInstr &MI = *MIs[K];
        DrovaneSourceOperands S = drovane_source_operands(MI);
        // Sources sit two operands apart, so the operand at First + 4 is source 2 and is looked up
        // as DROVANE_ROLE_SRC0 + 2.
        for (unsigned I = S.First; I < S.End; I += 2) {
            DrovaneConstant E = DrovaneConstant::fromOperand(MI.getOperand(I));
            if (!pIsNumeric(E) || uint32_t(E.value) != C.value)
                continue;
            const DrovaneSourceInfo *Info =
                drovane_find_source_info(&MI.getDesc(), DROVANE_ROLE_SRC0 + (I - S.First) / 2);
            // A source with no description, or with a field of width 0, does not count as encoded
            // and the search goes on.
            if (Info != nullptr && Info->Width != 0)
                return true;
        }
    }
    return false;
}

} // namespace

// The end is never below the first source, so an instruction with too few operands gives an empty
// range instead of a wrapped one. With one definition and six explicit operands the range is 1 to
// 5, and the sources are operands 1 and 3.
DrovaneSourceOperands drovane_source_operands(const MachineInstr &MI)
{
    unsigned First = MI.getDesc().getNumDefs();
    unsigned End = MI.getNumExplicitOperands() == 0 ? 0 : MI.getNumExplicitOperands() - 1;
    return {First, End < First ? First : End};
}

bool drovane_constant_is_uniform_slot(const DrovaneConstant &C)
{
    return C.kind == DrovaneConstantUniform && drovane_fau_is_uniform(unsigned(C.value));
}

bool drovane_constant_reads_low_word(const DrovaneConstant &C)
{
    // getTargetFlags answers 0 for a register operand, which the test below would take for a
    // whole-value read, so registers are turned away first.
    if (C.operand.isReg())
        return false;
    unsigned Flags = C.operand.getTargetFlags();
    return Flags == 0 || (Flags & LowHalf) != 0;
}

bool drovane_fau_group_eligible(MachineInstr *const *MIs, unsigned Count, ArrayRef<DrovaneConstant> Constants,
                                bool AllowNumeric)
{
    // Count is tested first because MIs[0] is read right after it.
    if (Count == 0 || drovane_flags_width_class(MIs[0]->getDesc().TSFlags) != 0 || Constants.size() != 2)
        return false;
    unsigned Numbers = 0;
    for (const DrovaneConstant &C : Constants) {
        if (pIsNumeric(C))
            ++Numbers;
        else if (!drovane_constant_is_uniform_slot(C))
            return false;
    }
    // tryPlace can ask for slot plus slot or slot plus number only; with two numbers it would take
    // one of them for a slot index.
    if (Numbers == 2)
        return false;
    if (Numbers == 1) {
        if (!AllowNumeric)
            return false;
        // One refusing instruction blocks the whole group, because apply rewrites matching
        // operands in all of its instructions.
        for (unsigned K = 0; K < Count; ++K)
            if (pRefusesNumbers(MIs[K]->getOpcode()))
                return false;
    }
    for (const DrovaneConstant &C : Constants)
        if (pIsNumeric(C) && pEncodedInWord(MIs, Count, C))
            return false;
    return true;
}

bool DrovaneFAUConstantPlacer::tryPlace(MachineInstr *const *MIs, unsigned Count, ArrayRef<DrovaneConstant> Constants,
                                        vexa::VexaFAURequest &Request)
{
    if (!drovane_fau_group_eligible(MIs, Count, Constants, c2f))
        return false;
    // A uniform slot the layout does not know holds nothing to copy.
    for (const DrovaneConstant &C : Constants) {
        vexa::VexaFAUValueRef Ref;
        // Pieces are addressed in bytes, so the slot index is scaled by the slot size. Ref itself
        // is dropped; only whether the piece exists matters.
        if (drovane_constant_is_uniform_slot(C) &&
            !allocator.pieceAt(drovane_fau_index(unsigned(C.value)) * vexa::VexaFAUSlotBytes, Ref))
            return false;
    }
    const DrovaneConstant &A = Constants[0];
    const DrovaneConstant &B = Constants[1];
    if (!pIsNumeric(A) && !pIsNumeric(B))
        return allocator.solveSlotPair(drovane_fau_index(unsigned(A.value)), drovane_constant_reads_low_word(A),
                                       drovane_fau_index(unsigned(B.value)), drovane_constant_reads_low_word(B),
                                       Request, vexa::VexaFAUAnyBank);
    // Eligibility leaves exactly one number at this point, so the other constant is a uniform
    // slot, whichever of the two comes first.
    const DrovaneConstant &Slot = pIsNumeric(A) ? B : A;
    const DrovaneConstant &Number = pIsNumeric(A) ? A : B;
    // The number is passed as its low 32 bits, the form in which apply compares operands: -1 is
    // handled as 0xFFFFFFFF in both places.
    return allocator.solveSlotConstant(drovane_fau_index(unsigned(Slot.value)), drovane_constant_reads_low_word(Slot),
                                       uint32_t(Number.value), Request);
}

void DrovaneFAUConstantPlacer::apply(MachineInstr *const *MIs, unsigned Count, const vexa::VexaFAURequest &Asked,
                                     int32_t &Slot)
{
    // Set before the early return, so the caller also reads -1 when the request can no longer be
    // fitted.
    Slot = -1;
    // Other groups may have been applied since this one was asked for: a
    // slot they filled would hand this group their values.
    vexa::VexaFAURequest Request = Asked;
    if (!allocator.refitRequest(Request))
        return;
    // The refitted copy is committed, not Asked, and the register names written below come from
    // the same copy. Using Asked for either would let the operands and the layout disagree about
    // the slot.
    allocator.commitRequest(Request);
    for (unsigned K = 0; K < Count; ++K) {
        MachineInstr &MI = *MIs[K];
        DrovaneSourceOperands S = drovane_source_operands(MI);
        for (unsigned I = S.First; I < S.End; I += 2) {
            MachineOperand &MO = MI.getOperand(I);
            DrovaneConstant E = DrovaneConstant::fromOperand(MO);
            bool Uniform = drovane_constant_is_uniform_slot(E);
            if (!Uniform && !pIsNumeric(E))
                continue;
            // The source count stands for "not found". The first match ends the loop, so operands
            // that read the same value find the same source and end up on the same half.
            size_t Position = Request.Sources.size();
            for (size_t P = 0; P < Request.Sources.size() && Position == Request.Sources.size(); ++P) {
                const vexa::VexaFAUSource &Src = Request.Sources[P];
                // A uniform source must agree in index and in half, otherwise an operand reading a
                // slot's high word could be given the copy of its low word. A number has no half
                // and matches by its bits alone.
                if (Uniform ? !Src.IsConstant && Src.Value == drovane_fau_index(unsigned(E.value)) &&
                                  Src.LowWord == drovane_constant_reads_low_word(E)
                            : Src.IsConstant && Src.Value == uint32_t(E.value))
                    Position = P;
            }
            // Sources 0 and 1 are the first slot's low and high half; the
            // third reads the second slot's half its caller chose (or stays
            // as it is, selector 3), any later one the second slot's high
            // half.
            const uint8_t Selector = Request.Source2HalfSelector;
            // An operand the request does not cover keeps reading what it reads now.
            if (Position == Request.Sources.size() || (Position == 2 && Selector == 3))
                continue;
            // For example, position 2 reads the high half of SecondSlot with selector 0 and its
            // low half with selector 1, while position 1 reads the high half of FirstSlot whatever
            // the selector.
            uint32_t Target = Position < 2 ? Request.FirstSlot : Request.SecondSlot;
            bool High = Position == 1 || (Position == 2 && Selector == 0) || Position > 2;
            // Only the two half bits are replaced: flags 6 on a value that moves to a low half
            // become 5. A register operand has no target flags to carry over.
            unsigned Flags = (MO.isReg() ? 0u : MO.getTargetFlags() & ~3u) | (High ? HighHalf : LowHalf);
            // The operand is replaced as a whole because its kind may change, as when a number
            // becomes a register name. CreateES stores the pointer to the name, not a copy, so the
            // string must outlive the operand.
            vexa::vexa_mo_assign(MO, MachineOperand::CreateES(drovane_uniform_reg_name(Target), Flags));
            Slot = int32_t(Target);
        }
    }
}
