// The placement test of the list scheduler: the earliest slot of the clause
// being filled at which a ready unit keeps every rule of the clause format,
// or that it must open a new clause.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/drovane/sched/vexa_drovane_fau_placer.h"
#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineLoopInfo.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>

using namespace llvm;

namespace {

constexpr unsigned CategoryNone = 0, CategoryPartnered = 3, CategoryAlternative = 5;

unsigned widthOf(const MachineInstr &MI)
{
    return drovane_flags_width_class(MI.getDesc().TSFlags);
}

bool isMessageCode(uint16_t Code)
{
    return (Code & 0x1F) < 16;
}

bool definesRegister(const SUnit *SU)
{
    if (SU == nullptr || SU->getInstr() == nullptr)
        return false;
    return llvm::any_of(SU->getInstr()->operands(), [](const MachineOperand &MO) { return MO.isReg() && MO.isDef(); });
}

bool needsLastTuple(const SUnit *SU)
{
    return SU != nullptr && SU->getInstr() != nullptr && drovane_needs_last_tuple(SU->getInstr()->getOpcode());
}

bool isLayoutCode6or11(unsigned Tuples)
{
    const unsigned Code = drovane_clause_layout_code(Tuples);
    return Code == 6 || Code == 11;
}

void resetCandidate(DrovaneSlotCandidate &C)
{
    C.tupleFirstSlot = 0;
    C.reads.clear();
    C.temporaries.clear();
    C.writes.clear();
    C.prevWrites.clear();
    C.constants.clear();
    C.fauAssignment = DrovaneFAUAssignment();
    C.cached = 0;
    C.layout.reset();
}

// The slot a new clause opens at: after the filled entries, even.
uint32_t newClauseSlot(const DrovaneClauseBuilder &B)
{
    return uint32_t(B.firstSlot) + ((uint32_t(B.entries.size()) + 1) & ~1u);
}

void reportUnplaceable(const DrovanePostRAListScheduler &Sched, const SUnit &SU)
{
    std::string Text;
    raw_string_ostream OS(Text);
    OS << "no clause slot takes the instruction ";
    if (SU.getInstr() != nullptr)
        SU.getInstr()->print(OS, /*IsStandalone=*/true, /*SkipOpers=*/false, /*SkipDebugLoc=*/true);
    else
        OS << "SU(" << SU.NodeNum << ")";
    OS.flush();
    while (!Text.empty() && Text.back() == '\n')
        Text.pop_back();
    // The run's diagnostic handler makes it the compile's failure, in the
    // shader's log; the application's error stream gets nothing.
    Sched.MF.getFunction().getContext().emitError(Text);
}

// The first clause of an entry block's region: the hardware waits there
// on nothing, so instructions that use dependency slots start later.
bool firstClauseRefuses(DrovanePostRAListScheduler &Sched, const MachineInstr &MI, uint16_t Code)
{
    const auto &ST = static_cast<const DrovaneSubtarget &>(Sched.MF.getSubtarget());
    const DrovaneMachineFunctionInfo *Info = Sched.MF.getInfo<DrovaneMachineFunctionInfo>();
    const uint32_t Kind = Info->getFunctionKind();
    if (ST.hw_issue_gx01_8395 && (Kind == 8 || Kind == 9))
        return true;
    if (ST.primaryshaderwait67 || MI.getOpcode() == drovane_opcode(374))
        return false;
    uint32_t Mask = 0;
    Info->getDepSlotMask(MI, Mask, Code & 0x1F);
    return Mask != 0;
}

// Whether su reads the asynchronous result (staging operand) of a message
// of the same clause.
bool readsMessageResult(DrovanePostRAListScheduler &Sched, const DrovaneClauseBuilder &B, const SUnit &SU)
{
    const TargetRegisterInfo *TRI = Sched.MF.getSubtarget().getRegisterInfo();
    for (const SDep &Edge : SU.Preds) {
        if (Edge.getKind() == SDep::Order || Edge.getReg() == 0)
            continue;
        const SUnit *P = Edge.getSUnit();
        int32_t Slot = 0;
        if (P->getInstr() == nullptr || drovane_lookup_placement(Sched.clauseRegistry.placements, P, &Slot) != &B)
            continue;
        const uint16_t Code = drovane_sunit_message_type(Sched.unitFields, *P);
        if (!isMessageCode(Code) || (Code & 0x80) == 0)
            continue;
        const unsigned Staging = (Code >> 8) & 3;
        const MachineInstr &PI = *P->getInstr();
        if (Staging < PI.getNumOperands() && PI.getOperand(Staging).isReg() &&
            TRI->isSubRegisterEq(PI.getOperand(Staging).getReg(), Edge.getReg()))
            return true;
    }
    return false;
}

// A 1093 in the region's first clause waits on its block's entry: a block
// joined from several edges, or entered from a deeper loop, needs a clause
// of its own for it.
bool entryWaitNeedsOwnClause(const DrovanePostRAListScheduler &Sched, const MachineInstr &MI)
{
    const MachineBasicBlock *MBB = MI.getParent();
    if (MBB == nullptr)
        return false;
    if (MBB->pred_size() >= 2)
        return true;
    if (Sched.loopInfo() == nullptr)
        return false;
    const unsigned Depth = Sched.loopInfo()->getLoopDepth(MBB);
    return llvm::any_of(MBB->predecessors(),
                        [&](const MachineBasicBlock *P) { return Sched.loopInfo()->getLoopDepth(P) > Depth; });
}

bool feedsOnlyMessages(const SUnit &SU)
{
    for (const SDep &Edge : SU.Succs) {
        if (Edge.getKind() != SDep::Data)
            continue;
        const MachineInstr *S = Edge.getSUnit()->getInstr();
        if (S == nullptr || !isMessageCode(drovane_instr_message_type(*S)))
            return false;
    }
    return true;
}

// The register a unit's message reads or writes later (its staging
// operand, in the partner's instruction when it has one), or 0.
unsigned stagingRegister(const DrovanePostRAListScheduler &Sched, const SUnit &SU)
{
    const uint16_t Code = drovane_sunit_message_type(Sched.unitFields, SU);
    if ((Code & 0x80) == 0)
        return 0;
    const SUnit *Partner = Sched.unitFields.get(SU).partner;
    const MachineInstr *MI = Partner != nullptr ? Partner->getInstr() : SU.getInstr();
    const unsigned Index = (Code >> 8) & 3;
    if (MI == nullptr || Index >= MI->getNumOperands() || !MI->getOperand(Index).isReg())
        return 0;
    const MachineOperand &MO = MI->getOperand(Index);
    return MO.isUse() || (Code & 0x400) != 0 ? unsigned(MO.getReg()) : 0;
}

// Whether the ADD-slot unit su may not read the result of F, the FMA slot
// of its tuple, through the tuple's temporary: the two opcodes share no
// forwarding group, F only overwrites what su writes, the value is su's
// staging register, or the subtarget limits the modifiers a source reading
// a temporary may carry.
bool refusesTupleForwarding(const DrovanePostRAListScheduler &Sched, const SUnit &SU, const SUnit &F)
{
    const MachineInstr &MI = *SU.getInstr();
    const auto &ST = static_cast<const DrovaneSubtarget &>(Sched.MF.getSubtarget());
    const TargetRegisterInfo *TRI = ST.getRegisterInfo();
    const unsigned Opcode = MI.getOpcode();
    const unsigned Staging = stagingRegister(Sched, SU);
    for (const SDep &Edge : SU.Preds) {
        if (Edge.getSUnit() != &F)
            continue;
        if (Edge.getKind() == SDep::Data && Edge.getReg() != 0) {
            if (F.getInstr() != nullptr && !drovane_opcodes_share_forwarding_group(F.getInstr()->getOpcode(), Opcode))
                return true;
        } else if (Edge.getKind() == SDep::Output) {
            const bool Feeds = llvm::any_of(F.Succs, [&](const SDep &Out) {
                return Out.getSUnit() == &SU && Out.getKind() == SDep::Data && Out.getReg() != 0;
            });
            if (!Feeds)
                return true;
        } else {
            continue;
        }
        const unsigned R = Edge.getReg();
        if (R == 0)
            continue;
        if (Staging != 0 && TRI->regsOverlap(Staging, R))
            return true;
        if (!ST.limitedmodifierswithfmatoaddtemporaries)
            continue;
        const DrovaneSourceOperands Sources = drovane_source_operands(MI);
        for (unsigned I = Sources.First; I < Sources.End; I += 2) {
            const MachineOperand &MO = MI.getOperand(I);
            if (!MO.isReg() || MO.getReg() == 0 || !TRI->regsOverlap(MO.getReg(), R))
                continue;
            const MachineOperand &Modifier = MI.getOperand(I + 1);
            const uint64_t List = Modifier.isImm() ? uint64_t(Modifier.getImm()) : 0;
            if ((List & 0xF0) == 0 && ST.opcodeTakesFMAToADDTemporary(Opcode))
                continue;
            const unsigned K = (I - Sources.First) / 2;
            DrovaneSrcModRef Ref;
            DrovaneSrcModRef::init(&Ref, Opcode, DROVANE_ROLE_MOD0 + K);
            for (unsigned Value : drovane_source_modifier_values(Ref, List))
                if (!ST.modifierAllowedWithTemporary(Opcode, DROVANE_ROLE_SRC0 + K, Value))
                    return true;
        }
    }
    return false;
}

// Whether an explicit register source of MI other than its staging operand
// reads reg or a register overlapping it. A source naming a temporary
// (a split piece reading the piece before it) reads no register file.
bool readsFromRegisterFile(const MachineInstr &MI, unsigned Reg, const TargetRegisterInfo &TRI)
{
    const DrovaneSourceOperands Sources = drovane_source_operands(MI);
    for (unsigned I = Sources.First; I < Sources.End; I += 2) {
        const MachineOperand &MO = MI.getOperand(I);
        if (MO.isReg() && MO.getReg() != 0 && !drovane_is_temp_reg(MO.getReg()) && !drovane_is_staging_operand(MI, I) &&
            TRI.regsOverlap(MO.getReg(), Reg))
            return true;
    }
    return false;
}

// Whether a pre-read copy the register-port relief put into the previous
// tuple reads a register that an instruction of the clause writes without
// forwarding it (a part of its wide result) too few slots before the copy:
// the copy reads the register file, where the value is two tuples after
// its producer's at the earliest.
bool copiesReadTooEarly(const DrovanePostRAListScheduler &Sched, const DrovaneClauseBuilder &B,
                        const DrovaneSlotCandidate &C, const DrovaneTuplePair &Pair)
{
    // The copies of a unit opening a clause land in that new clause, after
    // every producer of this one has reached the register file.
    if (C.newClause)
        return false;
    const TargetRegisterInfo *TRI = Sched.MF.getSubtarget().getRegisterInfo();
    // The tuple's readers: its two slots' units (a partner among them).
    const SUnit *Readers[3] = {Pair[0], Pair[1], C.pairedSU};
    for (const RegisterWrite &Read : C.reads) {
        if (Read.copyOffset >= 0 || Read.reg == 0)
            continue;
        const int64_t Copy = int64_t(C.slot) + Read.copyOffset;
        for (const SUnit *Reader : Readers) {
            if (Reader == nullptr)
                continue;
            for (const SDep &Edge : Reader->Preds) {
                const SUnit *Producer = Edge.getSUnit();
                int32_t P = 0;
                if (Edge.getKind() != SDep::Data || Edge.getReg() == 0 || Producer->getInstr() == nullptr ||
                    !TRI->regsOverlap(Edge.getReg(), Read.reg) ||
                    drovane_forwards_register(*Producer->getInstr(), Edge.getReg()) ||
                    drovane_lookup_placement(Sched.clauseRegistry.placements, Producer, &P) != &B)
                    continue;
                if (Copy - P < ((P & 1) != 0 ? 3 : 4))
                    return true;
            }
        }
    }
    return false;
}

} // namespace

SmallVector<unsigned, 8> drovane_source_modifier_values(const DrovaneSrcModRef &ref, uint64_t list)
{
    return drovane_modlist_expand(list, ref);
}

unsigned drovane_discard_register(unsigned widthClass)
{
    return widthClass != 0 ? unsigned(Drovane::DN) : unsigned(Drovane::RN);
}

uint32_t DrovaneClauseBuilder::earliestSlot(const SUnit *su, uint32_t bound) const
{
    const unsigned Category = drovane_sched_unit_category(scheduler->unitFields, *su);
    if (Category == CategoryNone)
        return bound;
    uint32_t Slot = std::max(bound, su->getDepth());
    if (Category == CategoryAlternative)
        return Slot;
    const int Needed = Category == CategoryPartnered ? int(DROVANE_UNIT_FIRST) : int(Category);
    if (slotUnitClasses[(Slot - uint32_t(firstSlot)) & 1] != Needed)
        ++Slot;
    return Slot;
}

bool DrovanePostRAReadyQueue::findSlot(DrovaneSlotCandidate &c, DrovaneClauseBuilder &B)
{
    if (!B.entries.empty()) {
        const SUnit *L = B.entries.back().su;
        const MachineInstr *LI = L != nullptr ? L->getInstr() : nullptr;
        const SUnit *Partner = L != nullptr ? scheduler->unitFields.get(*L).partner : nullptr;
        unsigned PartnerOpcode = LI != nullptr ? LI->getOpcode() : 0;
        if (Partner != nullptr)
            PartnerOpcode = Partner->getInstr() != nullptr ? Partner->getInstr()->getOpcode() : drovane_opcode(1965);
        if (drovane_mi_has_opcode(LI, {1521, 407, 1122, 1123}) ||
            (PartnerOpcode != 0 && drovane_needs_last_tuple(PartnerOpcode)))
            c.newClause = true;
    }
    // A unit refused within a whole clause's slots after the start of an
    // empty clause can never pass: the rules there no longer depend on
    // what the clause holds.
    // The bound counts from the first slot tried there (the unit's depth
    // may lie past the clause's start).
    const uint32_t Limit = 2 * drovane_clause_max_tuples();
    uint32_t NewClauseStart = 0;
    bool StartPending = c.newClause;
    for (;;) {
        resetCandidate(c);
        c.slot = B.earliestSlot(c.su, c.slot);
        if (StartPending) {
            NewClauseStart = c.slot;
            StartPending = false;
        }
        c.inQueueSet = specialOrder.count(c.su) != 0;
        DrovaneTuplePair Pair;
        B.getTuplePair(c.slot, Pair, c.newClause, c.su);
        c.tupleFirstSlot = c.slot & ~1u;

        bool Open = false;
        if (!c.newClause && B.regionFirstClause && drovane_mi_has_opcode(c.su->getInstr(), {1093}))
            Open = entryWaitNeedsOwnClause(*scheduler, *c.su->getInstr());
        // A unit that fits either slot, feeding messages only, waits for a
        // clause of its own rather than taking an FMA slot of a clause that
        // already holds a message, while ADD-slot work is scarce.
        const uint32_t Off = c.slot - uint32_t(B.firstSlot);
        if (!Open && !c.newClause && B.hasMessage && B.slotUnitClasses[Off & 1] == int(DROVANE_UNIT_FIRST) &&
            scheduler->unitFields.get(*c.su).partner == nullptr &&
            drovane_sched_unit_category(scheduler->unitFields, *c.su) == CategoryAlternative &&
            categoryCount[2] <= categoryCount[1]) {
            if (Off > 1 && (c.cached & DrovaneSlotCandidate::CachedPrevWrites) == 0) {
                DrovaneTuplePair Previous;
                B.getTuplePair(c.tupleFirstSlot - 2, Previous, false, nullptr);
                B.collectRegisterWrites(Previous, c.tupleFirstSlot - 2, c.prevWrites, &Pair);
                c.cached |= DrovaneSlotCandidate::CachedPrevWrites;
            }
            Open = c.prevWrites.size() <= drovane_tuple_max_reg_writes(true) && feedsOnlyMessages(*c.su);
        }
        if (Open) {
            c.newClause = true;
            c.slot = newClauseSlot(B);
            StartPending = true;
            continue;
        }

        if (c.newClause && c.slot >= NewClauseStart + Limit) {
            reportUnplaceable(*scheduler, *c.su);
            return false;
        }

        const uint64_t Verdict = checkSlot(c, Pair, B);
        switch (uint32_t(Verdict)) {
        case DrovaneSlotAdvance:
            c.slot += uint32_t(Verdict >> 32);
            break;
        case DrovaneSlotNewClause:
            if (c.newClause) {
                // A new clause refusing a new clause: nothing can change.
                reportUnplaceable(*scheduler, *c.su);
                return false;
            }
            c.newClause = true;
            c.slot = newClauseSlot(B);
            StartPending = true;
            break;
        default:
            return true;
        }
    }
}

uint64_t DrovanePostRAReadyQueue::checkSlot(DrovaneSlotCandidate &c, DrovaneTuplePair &pair, DrovaneClauseBuilder &B)
{
    const MachineInstr *MI = c.su->getInstr();
    if (MI == nullptr || scheduler->unitFields.unitClass(*c.su) == DROVANE_UNIT_NONE)
        return DrovaneSlotAccept;
    const DrovaneSUnitFields &Links = scheduler->unitFields.get(*c.su);
    const unsigned Opcode = MI->getOpcode();
    const bool Empty = B.entries.empty();
    // A unit that opens a new clause gives that clause its width: the
    // clause being filled (of 64-bit slots, say) has no say in how the new
    // one packs the unit's constants.
    const unsigned Width = Empty || c.newClause ? widthOf(*MI) : unsigned(B.widthClass);
    uint32_t Off = c.slot - uint32_t(B.firstSlot);
    uint32_t T = Off / 2 + 1;

    if (!c.newClause) {
        if (T > drovane_clause_max_tuples())
            return DrovaneSlotNewClause;
        if (!Empty) {
            if (Links.groupRole == 0 || widthOf(*MI) != unsigned(B.widthClass))
                return DrovaneSlotNewClause;
        } else if (pair[0] != nullptr && pair[1] != nullptr && pair[0]->getInstr() != nullptr &&
                   pair[1]->getInstr() != nullptr && widthOf(*pair[0]->getInstr()) != widthOf(*pair[1]->getInstr())) {
            return DrovaneSlotNewClause;
        }
        if (drovane_mi_has_opcode(MI, {1521}) && Off > 1)
            return DrovaneSlotNewClause;
        if (drovane_mi_has_opcode(MI, {1122, 1123}) && Off != 0)
            return DrovaneSlotNewClause;
        uint16_t Code = drovane_sunit_message_type(scheduler->unitFields, *c.su);
        if (drovane_needs_penultimate_tuple(Opcode)) {
            if (Off >= 2 * drovane_clause_max_tuples() - 2)
                return DrovaneSlotNewClause;
            Code = Links.follower != nullptr ? drovane_sunit_message_type(scheduler->unitFields, *Links.follower)
                                             : uint16_t(DROVANE_NO_MESSAGE);
        }
        if (isMessageCode(Code) ? (B.hasMessage || B.hasOpcode407) : (B.hasMessage && drovane_mi_has_opcode(MI, {407})))
            return DrovaneSlotNewClause;
        if (B.regionFirstClause && B.entryBlock && firstClauseRefuses(*scheduler, *MI, Code))
            return DrovaneSlotNewClause;
        if (B.hasMessage && readsMessageResult(*scheduler, B, *c.su))
            return DrovaneSlotNewClause;
        if (B.hasMsg13or14 && MI->isBranch(MachineInstr::AnyInBundle))
            return DrovaneSlotNewClause;

        unsigned A = drovane_clause_constant_capacity(T);
        const unsigned B2 = drovane_clause_constant_capacity(std::min(T + 1, drovane_clause_max_tuples()));
        const bool Penultimate = pair[0] != nullptr && pair[0]->getInstr() != nullptr &&
                                 drovane_needs_penultimate_tuple(pair[0]->getInstr()->getOpcode());
        if ((Penultimate && T < drovane_clause_max_tuples()) ||
            (B2 < A && (Off & 1) != 0 && definesRegister(pair[0]) && definesRegister(pair[1]))) {
            Off += 2;
            T += 1;
            A = B2;
        }
        B.fitTupleConstants(pair, Off, c, false);
        if (c.layout) {
            const uint64_t Usage = c.layout->usage();
            const uint32_t Words = uint32_t(Usage);
            if (Words > A || (Words == A && isLayoutCode6or11(T) && c.layout->isAllSymbolic()))
                return DrovaneSlotNewClause;
        }
        Off = c.slot - uint32_t(B.firstSlot);
        T = Off / 2 + 1;
    }

    if ((c.cached & DrovaneSlotCandidate::CachedConstants) == 0) {
        drovane_collect_tuple_constants(c.constants, pair, *this);
        c.cached |= DrovaneSlotCandidate::CachedConstants;
    }
    if (globalPairRule ? drovane_constants_have_two_globals(c.constants)
                       : drovane_constants_have_two_global_low_reads(c.constants))
        return drovane_slot_advance(1);

    unsigned NonUniform = 0;
    SmallVector<uint64_t, 4> UniformSlots;
    for (const DrovaneConstant &K : c.constants) {
        if (K.kind != DrovaneConstantUniform) {
            ++NonUniform;
            continue;
        }
        // A uniform's slot is its index; a special source is its own, kept
        // apart from the indices (a special source whose code equals a
        // uniform's index still takes the tuple's FAU-RAM slot of its own).
        const uint64_t Slot = drovane_fau_is_uniform(unsigned(K.value)) ? drovane_fau_index(unsigned(K.value))
                                                                        : (uint64_t(1) << 32) | K.value;
        if (!llvm::is_contained(UniformSlots, Slot))
            UniformSlots.push_back(Slot);
    }
    if (Width == 0)
        NonUniform = (NonUniform + 1) / 2;
    if (NonUniform + UniformSlots.size() > drovane_max_fau_sources()) {
        if (scheduler->fauContext == nullptr || pair[0] == nullptr || pair[1] == nullptr)
            return drovane_slot_advance(1);
        MachineInstr *Instrs[2] = {pair[0]->getInstr(), pair[1]->getInstr()};
        if (Instrs[0] == nullptr || Instrs[1] == nullptr)
            return drovane_slot_advance(1);
        c.fauAssignment.request = vexa::VexaFAURequest();
        if (!scheduler->fauContext->solveTuple(Instrs, 2, c.constants, c.fauAssignment.request))
            return drovane_slot_advance(1);
        c.cached |= DrovaneSlotCandidate::CachedFAUSolved;
    }

    if (!c.newClause && (c.slot & 1) != 0 && Off >= 1 && Off <= B.entries.size()) {
        const SUnit *F = B.entries[Off - 1].su;
        if (F != nullptr && refusesTupleForwarding(*scheduler, *c.su, *F))
            return drovane_slot_advance(1);
    }

    if ((c.cached & DrovaneSlotCandidate::CachedWrites) == 0) {
        B.collectRegisterWrites(pair, c.slot, c.writes, nullptr);
        c.cached |= DrovaneSlotCandidate::CachedWrites;
    }
    if (c.writes.size() > drovane_tuple_max_reg_writes(true)) {
        if (c.writes.size() > drovane_tuple_max_reg_writes(false))
            return drovane_slot_advance(1);
        bool Restricted = needsLastTuple(pair[0]) || needsLastTuple(pair[1]) ||
                          drovane_mi_has_opcode(pair[1] != nullptr ? pair[1]->getInstr() : nullptr, {407});
        if (!Restricted && !c.newClause) {
            const unsigned Now = drovane_clause_constant_capacity(T);
            const unsigned Next = drovane_clause_constant_capacity(T + 1);
            Restricted = T == drovane_clause_max_tuples();
            if (!Restricted && Next < Now) {
                DrovaneSlotCandidate Trial;
                Trial.su = c.su;
                Trial.slot = c.slot;
                Trial.constants = c.constants;
                Trial.cached = DrovaneSlotCandidate::CachedConstants;
                B.fitTupleConstants(pair, Off, Trial, true);
                if (Trial.layout) {
                    const uint32_t Words = uint32_t(Trial.layout->usage());
                    Restricted = Words > Next || (isLayoutCode6or11(T + 1) && Next == B.symbolicConstants);
                }
            }
        }
        if (Restricted)
            return drovane_slot_advance(1);
    }
    if (c.writes.size() > 1 && c.writes[0].reg == c.writes[1].reg)
        return drovane_slot_advance(1);
    // Closing the clause pads a last tuple of two or more writes with a NOP
    // tuple, for which the eighth has no room; it counts destination
    // operands, so one register written twice is two writes there.
    if (!c.newClause && T == drovane_clause_max_tuples() && drovane_write_operand_count(c.writes) >= 2)
        return drovane_slot_advance(1);

    if ((c.cached & DrovaneSlotCandidate::CachedReads) == 0) {
        B.collectRegisterReads(pair, c, c.newClause);
        c.cached |= DrovaneSlotCandidate::CachedReads;
    }
    bool NeedRelief = c.reads.size() > drovane_tuple_max_reg_reads();
    if (!NeedRelief && c.reads.size() == drovane_tuple_max_reg_reads() && !(c.newClause && Off > 1) &&
        int64_t(c.tupleFirstSlot) - int64_t(B.firstSlot) > 1) {
        if ((c.cached & DrovaneSlotCandidate::CachedPrevWrites) == 0) {
            DrovaneTuplePair Previous;
            B.getTuplePair(c.tupleFirstSlot - 2, Previous, false, nullptr);
            B.collectRegisterWrites(Previous, c.tupleFirstSlot - 2, c.prevWrites, &pair);
            c.cached |= DrovaneSlotCandidate::CachedPrevWrites;
        }
        NeedRelief = drovane_tuple_max_reg_reads() + c.prevWrites.size() > drovane_tuple_max_reg_slots();
    }
    if (NeedRelief && !drovane_sched_relieve_tuple_reads(B, c, pair))
        return drovane_slot_advance(1);
    if (NeedRelief && copiesReadTooEarly(*scheduler, B, c, pair))
        return drovane_slot_advance(1);

    if (c.newClause)
        return DrovaneSlotAccept;

    // Slot distance: a value read from the register file is there from the
    // FMA slot two tuples after its producer's tuple.
    const bool DistanceUnit = scheduler->slotDistanceSet.count(c.su) != 0;
    const TargetRegisterInfo *TRI = scheduler->MF.getSubtarget().getRegisterInfo();
    const SUnit *Partner = Links.partner;
    const DrovaneSourceOperands Sources = drovane_source_operands(*MI);
    int64_t Largest = 0;
    for (const SDep &Edge : c.su->Preds) {
        if (Edge.getKind() != SDep::Data)
            continue;
        int32_t P = 0;
        const SUnit *Producer = Edge.getSUnit();
        if (Producer->getInstr() == nullptr ||
            drovane_lookup_placement(scheduler->clauseRegistry.placements, Producer, &P) != &B)
            continue;
        const int64_t Need = (P & 1) != 0 ? 3 : 4;
        const int64_t Distance = int64_t(c.slot) - P;
        if (Distance >= Need)
            continue;
        bool Reads = DistanceUnit && drovane_mi_has_opcode(Producer->getInstr(), {916, 535});
        for (unsigned I = Sources.First; DistanceUnit && !Reads && I < Sources.End; I += 2) {
            const MachineOperand &MO = MI->getOperand(I);
            // Exempt sources read the value without the distance.
            Reads = MO.isReg() && MO.getReg() != 0 && Edge.getReg() != 0 &&
                    !drovane_source_accepts(&MI->getDesc(), DROVANE_ROLE_SRC0 + (I - Sources.First) / 2) &&
                    TRI->regsOverlap(MO.getReg(), Edge.getReg());
        }
        // A register the producer does not forward (a half of its wide
        // result, or a wide register it writes one half of) reaches no
        // temporary: the tuple reads it from the register file, whatever
        // the source accepts.
        if (!Reads && Edge.getReg() != 0 && !drovane_forwards_register(*Producer->getInstr(), Edge.getReg()))
            Reads = readsFromRegisterFile(*c.su->getInstr(), Edge.getReg(), *TRI) ||
                    (Partner != nullptr && Partner->getInstr() != nullptr &&
                     readsFromRegisterFile(*Partner->getInstr(), Edge.getReg(), *TRI));
        // So does a source that no temporary can feed.
        if (!Reads && Edge.getReg() != 0)
            Reads = drovane_reads_past_temporaries(*MI, Edge.getReg(), TRI) ||
                    (Partner != nullptr && Partner->getInstr() != nullptr &&
                     drovane_reads_past_temporaries(*Partner->getInstr(), Edge.getReg(), TRI));
        if (Reads)
            Largest = std::max(Largest, P - int64_t(c.slot) + Need);
    }
    if (Largest > 0)
        return drovane_slot_advance(uint32_t(Largest));
    return DrovaneSlotAccept;
}
