// The register ports of a tuple: which results go to the register file and
// which sources are read from it or come through a temporary.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"
#include "compiler/backend/drovane/sched/vexa_drovane_pseudo_expansion.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

#include <algorithm>

using namespace llvm;

namespace {

// Register 382 + v is the temporary a trailing value v (1-8) names.
constexpr unsigned TemporaryBase = 382;

// Neither collector counts a port for these registers, whether read or written.
bool isDiscardRegister(unsigned Reg)
{
    return Reg == Drovane::DN || Reg == Drovane::RN || Reg == Drovane::RN1;
}

// T4-T7: the sources that read the previous slots' results.
bool isForwardingTemporary(unsigned Reg)
{
    return Reg >= Drovane::T4 && Reg <= Drovane::T7;
}

// Zero means that no temporary is named. Only the low four bits of the last explicit operand
// count: 0x13 gives 3, which names register 385.
unsigned trailingTemporaryValue(const MachineInstr &MI)
{
    const unsigned N = std::min(MI.getNumExplicitOperands(), MI.getNumOperands());
    if (N == 0 || !MI.getOperand(N - 1).isImm())
        return 0;
    return unsigned(MI.getOperand(N - 1).getImm()) & 0xF;
}

// Whether the instruction takes a tuple slot: a cached class, else the NOPs
// always and the clause start never, else its descriptor's class.
bool isTupleInstr(const MachineInstr *MI)
{
    if (MI == nullptr)
        return false;
    if (vexa_mi::isUnitClassKnown(*MI))
        return vexa_mi::getUnitClass(*MI) != DROVANE_UNIT_NONE;
    const unsigned Opcode = MI->getOpcode();
    for (unsigned N : {607u, 608u, 985u, 986u})
        if (Opcode == drovane_opcode(N))
            return true;
    if (Opcode == drovane_opcode(342))
        return false;
    return drovane_flags_unit_class(MI->getDesc().TSFlags) != DROVANE_UNIT_NONE;
}

// isTupleInstr for a unit's instruction, through the scheduler's cache of
// unit classes where it holds a cached class: the ports ask for every edge
// of every slot they try.
bool takesTupleSlot(const DrovaneSUnitFieldTable &Fields, const SUnit &SU)
{
    const MachineInstr *MI = SU.getInstr();
    if (MI == nullptr)
        return false;
    if (Fields.unitClassKnown(SU))
        return Fields.unitClass(SU) != DROVANE_UNIT_NONE;
    return isTupleInstr(MI);
}

// The operand of MI that reads Reg: the first register use after the
// explicit definitions, implicit operands included.
int findReadingOperand(const MachineInstr &MI, unsigned Reg)
{
    for (unsigned I = MI.getDesc().getNumDefs(); I < MI.getNumOperands(); ++I) {
        const MachineOperand &MO = MI.getOperand(I);
        if (MO.isReg() && !MO.isDef() && MO.getReg() == Reg)
            return int(I);
    }
    return -1;
}

} // namespace

// An entry is identified by register and unit, not by slot. Adding a register with no unit twice
// keeps the first slot and returns that entry with false; the same register from a unit and from
// no unit stays two entries.
std::pair<RegisterWrite, bool> drovane_add_register_write(DrovaneRegisterList &list, const RegisterWrite &entry)
{
    for (const RegisterWrite &W : list) {
        if (W.reg != entry.reg)
            continue;
        const bool Same =
            (W.su == nullptr && entry.su == nullptr) ||
            (W.su != nullptr && entry.su != nullptr && (W.su == entry.su || W.su->NodeNum == entry.su->NodeNum));
        if (Same)
            return {W, false};
    }
    list.push_back(entry);
    return {entry, true};
}

// One entry can stand for several results, since the list merges equal registers of a unit: a unit
// that defines the register in two non-staging operands counts 2. An entry with no unit or no such
// operand counts 1.
unsigned drovane_write_operand_count(const DrovaneRegisterList &writes)
{
    unsigned Count = 0;
    for (const RegisterWrite &W : writes) {
        const MachineInstr *MI = W.su != nullptr ? W.su->getInstr() : nullptr;
        unsigned Operands = 0;
        if (MI != nullptr)
            for (unsigned D = 0; D < MI->getDesc().getNumDefs() && D < MI->getNumOperands(); ++D) {
                const MachineOperand &Def = MI->getOperand(D);
                Operands += Def.isReg() && Def.getReg() == W.reg && !drovane_is_staging_operand(*MI, D) ? 1 : 0;
            }
        Count += std::max(Operands, 1u);
    }
    return Count;
}

// A later result of the same instruction does not qualify, so collectRegisterReads takes it from
// the register file.
bool drovane_forwards_register(const MachineInstr &producer, unsigned reg)
{
    if (producer.getNumOperands() == 0)
        return false;
    const MachineOperand &First = producer.getOperand(0);
    return First.isReg() && First.isDef() && First.getReg() == reg;
}

// The slot is written only when a placement is found, so callers set it beforehand.
DrovaneClauseView *drovane_lookup_placement(const DrovanePlacementMap &map, const SUnit *su, int32_t *slot)
{
    const DrovaneClausePlacement *P = map.find(su);
    if (P == nullptr)
        return nullptr;
    if (slot != nullptr)
        *slot = P->slot;
    return P->clause;
}

// The null test matters because an empty half of the pair is null too.
bool DrovaneClauseBuilder::isInTuple(const SUnit *su, const DrovaneTuplePair &pair) const
{
    return su != nullptr && (pair[0] == su || pair[1] == su);
}

// The distance is counted back from slot, and 3 or more is out of reach: with firstSlot 0 and slot
// 6, entries at offsets 4 and 5 qualify and offset 3 does not.
bool DrovaneClauseBuilder::producesTemporary(unsigned reg, uint32_t slot, const DrovaneClauseEntry &entry) const
{
    if (int64_t(slot) - int64_t(firstSlot) - int64_t(entry.slotOffset) >= 3)
        return false;
    const MachineInstr *MI = entry.su != nullptr ? entry.su->getInstr() : nullptr;
    if (MI == nullptr)
        return false;
    const unsigned V = trailingTemporaryValue(*MI);
    return V != 0 && TemporaryBase + V == reg;
}

// A result goes to out when it is live out, when a reader cannot get it through a temporary or
// when no reader of that exact register is found. For readers not yet scheduled, next widens the
// reach by a tuple; for scheduled ones the placement decides.
void DrovaneClauseBuilder::collectRegisterWrites(const DrovaneTuplePair &pair, uint32_t slot, DrovaneRegisterList &out,
                                                 const DrovaneTuplePair *next) const
{
    const TargetRegisterInfo *TRI = scheduler->MF.getSubtarget().getRegisterInfo();
    const auto &Placements = registry->placements;
    const uint32_t Tuple = slot / 2;
    for (unsigned I = 0; I < 2; ++I) {
        const SUnit *X = pair[I];
        const MachineInstr *MI = X != nullptr ? X->getInstr() : nullptr;
        if (MI == nullptr)
            continue;
        const unsigned NumDefs = MI->getDesc().getNumDefs();
        const bool LiveOut = scheduler->liveOutWriters.count(MI) != 0;
        if (drovane_is_move_opcode(MI->getOpcode()) && NumDefs > 0 && NumDefs < MI->getNumOperands() &&
            MI->getOperand(NumDefs).isReg() && MI->getOperand(0).isReg()) {
            const unsigned Dest = MI->getOperand(0).getReg();
            // A self-move through a temporary, or one into a discard
            // register, reaches no register.
            if ((Dest == MI->getOperand(NumDefs).getReg() && trailingTemporaryValue(*MI) != 0) ||
                isDiscardRegister(Dest))
                continue;
        }
        for (unsigned D = 0; D < NumDefs && D < MI->getNumOperands(); ++D) {
            const MachineOperand &Def = MI->getOperand(D);
            if (!Def.isReg() || drovane_is_staging_operand(*MI, D) || isDiscardRegister(Def.getReg()))
                continue;
            const unsigned Reg = Def.getReg();
            bool Write = LiveOut;
            bool Matched = false;
            // One reader that needs the register is enough, so the loop stops at the first; for a
            // live-out writer no edge is examined.
            for (const SDep &Edge : X->Succs) {
                if (Write)
                    break;
                if (Edge.getKind() != SDep::Data || Edge.getReg() == 0)
                    continue;
                const SUnit *S = Edge.getSUnit();
                const MachineInstr *SMI = S->getInstr();
                // Readers that take no tuple slot are passed over, but a return still counts as a
                // reader.
                if (SMI == nullptr ||
                    !(takesTupleSlot(scheduler->unitFields, *S) || SMI->isReturn(MachineInstr::AnyInBundle)))
                    continue;
                const unsigned R = Edge.getReg();
                if (R != Reg) {
                    // Only the exact register can come through a temporary, so a reader of an
                    // overlapping one forces the write.
                    Write = TRI->regsOverlap(R, Reg);
                    continue;
                }
                Matched = true;
                if (!S->isScheduled) {
                    Write = !isInTuple(S, pair) && !(next != nullptr && isInTuple(S, *next));
                } else {
                    int32_t SSlot = 0;
                    const DrovaneClauseView *Where = drovane_lookup_placement(Placements, S, &SSlot);
                    // A reader without a placement or in another clause forces the write, as does
                    // one too many tuples on: if the slack is 1, a result of tuple 4 can still
                    // reach tuple 5 but not tuple 6.
                    Write = Where != this || int64_t(SSlot / 2) - int64_t(Tuple) > int64_t(drovane_sched_pair_slack());
                }
                if (Write)
                    break;
                // The reader takes the value through a temporary unless it
                // reads it through an implicit or a staging operand.
                const MachineInstr *Reader = SMI;
                int Operand = findReadingOperand(*Reader, R);
                const SUnit *ReaderPartner = scheduler->unitFields.get(*S).partner;
                // The edge names S, but the read may sit on its partner; if neither has it, this
                // edge asks for no write.
                if (Operand < 0 && ReaderPartner != nullptr && ReaderPartner->getInstr() != nullptr) {
                    Reader = ReaderPartner->getInstr();
                    Operand = findReadingOperand(*Reader, R);
                }
                if (Operand >= 0)
                    Write = Reader->getOperand(unsigned(Operand)).isImplicit() ||
                            drovane_is_staging_operand(*Reader, unsigned(Operand)) ||
                            !drovane_source_takes_temporary(*Reader, unsigned(Operand));
            }
            // Without an exact reader nothing shows that a temporary carries the value, so an
            // unread result still takes a write.
            if (!Write && !Matched)
                Write = true;
            if (Write)
                drovane_add_register_write(out, {X, (slot & ~1u) + I, Reg});
        }
    }
}

// Sorts the sources into c.reads, which need the register file, and c.temporaries. The caller sets
// c.tupleFirstSlot beforehand, since the distances to producers run from it.
void DrovaneClauseBuilder::collectRegisterReads(const DrovaneTuplePair &pair, DrovaneSlotCandidate &c,
                                                bool newClause) const
{
    const auto &Placements = registry->placements;
    for (unsigned I = 0; I < 2; ++I) {
        const SUnit *X = pair[I];
        const MachineInstr *MI = X != nullptr ? X->getInstr() : nullptr;
        if (MI == nullptr)
            continue;
        // A unit already placed may have sources recorded as forwarded; the search runs from the
        // back, so its latest entry is used.
        const DrovaneClauseEntry *E = nullptr;
        if (X->isScheduled)
            for (auto It = entries.rbegin(); It != entries.rend() && E == nullptr; ++It)
                if (It->su == X)
                    E = &*It;
        // Registers still without a known producer. The predecessor edges take them out one by
        // one, and what remains is read from the register file.
        SmallVector<unsigned, 8> Regs;
        // Registers read where no temporary can bring the value.
        SmallVector<unsigned, 2> Unforwardable;
        const unsigned NumDefs = MI->getDesc().getNumDefs();
        const unsigned End = std::min(MI->getNumExplicitOperands(), MI->getNumOperands());
        // Sources are taken from every second operand after the definitions, with roles from 3 up:
        // with one definition, operand 1 is role 3 and operand 3 is role 4. The role is what
        // matches an entry's forwarded list.
        for (unsigned Index = NumDefs, Role = 3; Index < End; Index += 2, ++Role) {
            const MachineOperand &MO = MI->getOperand(Index);
            if (!MO.isReg() || drovane_is_staging_operand(*MI, Index) || isDiscardRegister(MO.getReg()))
                continue;
            const unsigned Reg = drovane_source_read_register(MO);
            if (isForwardingTemporary(Reg)) {
                const SUnit *Producer = nullptr;
                uint32_t ProducerSlot = 0;
                const SUnit *Partner = scheduler->unitFields.get(*X).partner;
                // The partner in the first slot of the same tuple is tried before the earlier
                // entries; when it has no placement yet, it is given this tuple's first slot.
                if (I == 1 && Partner != nullptr && Partner->getInstr() != nullptr &&
                    TemporaryBase + trailingTemporaryValue(*Partner->getInstr()) == Reg) {
                    Producer = Partner;
                    int32_t Placed = 0;
                    ProducerSlot = drovane_lookup_placement(Placements, Partner, &Placed) != nullptr ? uint32_t(Placed)
                                                                                                     : c.tupleFirstSlot;
                } else {
                    // The producer lies at most three slots back.
                    unsigned Looked = 0;
                    for (auto It = entries.rbegin(); It != entries.rend() && Looked < 3; ++It, ++Looked) {
                        if (!producesTemporary(Reg, c.tupleFirstSlot, *It))
                            continue;
                        Producer = It->su;
                        ProducerSlot = uint32_t(firstSlot + It->slotOffset);
                        break;
                    }
                }
                // Recorded even when no producer was found, then with a null unit and slot 0.
                drovane_add_register_write(c.temporaries, {Producer, ProducerSlot, Reg});
                continue;
            }
            if (MO.isImplicit())
                continue;
            // A source the entry already lists as forwarded needs no register port.
            if (E != nullptr &&
                llvm::any_of(E->forwarded, [Role](const DrovaneForwardedSource &F) { return F.role == Role; }))
                continue;
            if (!llvm::is_contained(Regs, Reg))
                Regs.push_back(Reg);
            // One such source is enough: even if another operand reads the same register and could
            // use a temporary, the register is still read.
            if (!drovane_source_takes_temporary(*MI, Index) && !llvm::is_contained(Unforwardable, Reg))
                Unforwardable.push_back(Reg);
        }
        for (const SDep &Edge : X->Preds) {
            if (Regs.empty())
                break;
            if (Edge.getKind() != SDep::Data || Edge.getReg() == 0)
                continue;
            const unsigned R = Edge.getReg();
            auto Found = std::find(Regs.begin(), Regs.end(), R);
            const SUnit *P = Edge.getSUnit();
            if (Found == Regs.end() || !takesTupleSlot(scheduler->unitFields, *P))
                continue;
            int32_t PSlot = 0;
            const DrovaneClauseView *Where = drovane_lookup_placement(Placements, P, &PSlot);
            // A value from outside this clause is recorded without a unit, so further reads of
            // that register from outside merge with it.
            if (Where != this) {
                drovane_add_register_write(c.reads, {nullptr, Where != nullptr ? uint32_t(PSlot) : 0u, R});
            } else if (newClause) {
                // Temporaries do not reach into a new clause, so even a neighbouring producer
                // counts as a register read.
                drovane_add_register_write(c.reads, {P, uint32_t(PSlot), R});
            } else {
                // The register stays in Regs here: a later edge may settle it, else it ends as a
                // read without a producer.
                if (!drovane_forwards_register(*P->getInstr(), R))
                    continue;
                const bool Far =
                    int64_t(c.tupleFirstSlot / 2) - int64_t(uint32_t(PSlot) / 2) > int64_t(drovane_sched_pair_slack());
                // Only a near producer whose value can reach each source of the register through a
                // temporary saves the read.
                drovane_add_register_write(Far || llvm::is_contained(Unforwardable, R) ? c.reads : c.temporaries,
                                           {P, uint32_t(PSlot), R});
            }
            // Erasing lets the first edge that settles a register decide; later edges on the same
            // register find nothing.
            Regs.erase(Found);
        }
        for (unsigned R : Regs)
            drovane_add_register_write(c.reads, {nullptr, 0, R});
    }
}
