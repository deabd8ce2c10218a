// The region driver of the list scheduler: prepares the region (split
// instructions into slot pairs, followers, live-out writers, message
// descriptors), adapts LLVM's graph to tuples (partners, groups, slot
// distances) and fills clauses slot by slot with the preferred ready unit.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isa/vexa_drovane_options.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"
#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <algorithm>

using namespace llvm;

namespace {

// These values must match what drovane_sched_unit_category returns. fillClauses compares First and
// Second directly with a slot's unit class, maps Paired to the first-slot class and lets
// Alternative take a slot of either class.
enum : unsigned {
    CategoryNone = 0,
    CategoryFirst = 1,
    CategorySecond = 2,
    CategoryPaired = 3,
    CategoryAlternative = 5
};
enum : unsigned { SplitKindSlotPair = 1, MessageTypeLoad = 10 };

// Relies on T0 to T7 having consecutive register numbers.
bool isTemporary(unsigned Reg)
{
    return Reg >= Drovane::T0 && Reg <= Drovane::T7;
}

// The role-1 register operand, or null.
MachineOperand *destOperand(MachineInstr &MI)
{
    // An index outside the operand list counts as no destination, so callers test only for null.
    const uint32_t Index = drovane_operand_index_for_role(&MI.getDesc(), DROVANE_ROLE_DEST0);
    if (Index >= MI.getNumOperands() || !MI.getOperand(Index).isReg())
        return nullptr;
    return &MI.getOperand(Index);
}

// Nothing reads the register: the result goes to the discard register of
// the instruction's width, unless it is tied to a source that the
// instruction reads in the same register.
void discardResult(const MachineInstr &MI, MachineOperand &Dest)
{
    if (Dest.isTied())
        return;
    Dest.setReg(drovane_discard_register(drovane_instr_width_class(MI.getOpcode())));
}

// T4-T7 named by the low four bits of the trailing operand.
bool forwardsThroughTemporary(const MachineInstr &MI)
{
    const uint32_t Index = drovane_operand_index_for_role(&MI.getDesc(), DROVANE_ROLE_TRAILING);
    if (Index >= MI.getNumOperands() || !MI.getOperand(Index).isImm())
        return false;
    // The value counts from 1 for T0: 5 names T4 and 8 names T7. The values 0 to 4 and 9 to 15
    // answer false.
    const unsigned Value = unsigned(MI.getOperand(Index).getImm()) & 0xFu;
    return Drovane::T0 - 1 + Value >= Drovane::T4 && Drovane::T0 - 1 + Value <= Drovane::T7;
}

uint32_t roundUpEven(uint32_t N)
{
    // 5 becomes 6 and 6 stays 6. Tuples are two slots wide, so this turns an entry count into
    // whole tuples.
    return (N + 1) & ~1u;
}

// Split kind 1: the pieces pair up into tuples.
bool splitsIntoPairs(const MachineInstr &MI)
{
    // The subtraction is unsigned: an opcode below drovane_opcode(0) wraps to a huge number and
    // fails the upper bound.
    const unsigned Number = MI.getOpcode() - drovane_opcode(0);
    if (Number < 354 || Number > 1964)
        return false;
    const DrovaneInstrTableEntry *E = drovane_instr_table_entry(MI.getOpcode());
    // Only the low three bits of AlternativeKind hold the split kind; 0xFFFF marks an entry
    // without an alternative.
    return E != nullptr && E->Alternative != 0xFFFF && (E->AlternativeKind & 7) == SplitKindSlotPair;
}

} // namespace

bool drovane_mi_has_opcode(const MachineInstr *mi, std::initializer_list<unsigned> numbers)
{
    // Callers may pass a unit's instruction unchecked; setSlotDistances does so before its own
    // null test.
    if (mi == nullptr)
        return false;
    for (unsigned N : numbers)
        if (mi->getOpcode() == drovane_opcode(N))
            return true;
    return false;
}

void drovane_add_order_edge(const DrovaneSUnitFieldTable &fields, SUnit *p, SUnit *s)
{
    const MachineInstr *SI = s->getInstr();
    // Numbers 985 and 986 are handled like first-slot units whatever class the table gives them.
    if (SI != nullptr && (fields.unitClass(*s) == DROVANE_UNIT_FIRST || drovane_mi_has_opcode(SI, {985, 986}))) {
        // An FMA-slot successor follows the whole tuple of p.
        if (const SUnit *Partner = fields.get(*p).partner)
            p = const_cast<SUnit *>(Partner);
    }
    // isPred sees direct edges only. The test keeps two units from waiting on each other, which
    // would leave both out of the ready queue.
    if (p->isPred(s))
        return;
    s->addPred(SDep(p, SDep::Barrier));
}

void drovane_copy_preds(const DrovaneSUnitFieldTable &fields, SUnit *a, const SUnit *b)
{
    // A group of -1 means none, and then no predecessor is filtered out by group.
    const int32_t Group = fields.get(*a).groupId;
    const SmallVector<SDep, 8> Preds(b->Preds.begin(), b->Preds.end());
    for (const SDep &Edge : Preds) {
        SUnit *Q = Edge.getSUnit();
        // Skips a itself and units that directly depend on a, since either edge would close a
        // cycle.
        if (Q == a || Q->isPred(a))
            continue;
        // Members of one group are ordered by the edges linkPiecesAndFollowers adds, so edges
        // between them are not copied.
        if (Group == -1 || Group != fields.get(*Q).groupId)
            a->addPred(Edge);
    }
}

void drovane_drop_partner_data_edge(const DrovaneSUnitFieldTable &fields, SUnit *s)
{
    SUnit *Partner = const_cast<SUnit *>(fields.get(*s).partner);
    if (Partner == nullptr)
        return;
    for (const SDep &Edge : Partner->Preds)
        if (Edge.getSUnit() == s && Edge.getKind() == SDep::Data && !isTemporary(Edge.getReg())) {
            // Edge refers into the list that removePred shrinks, so a copy is passed, and the loop
            // is left at once because its iterators no longer hold.
            const SDep Copy = Edge;
            Partner->removePred(Copy);
            return;
        }
}

// Works on instructions, not units, because it runs before the graph is built;
// linkPiecesAndFollowers later looks up the units of the recorded pairs. Prev is the last
// non-debug instruction seen, or the piece that stands for a split one.
void DrovanePostRAListScheduler::prepareSplits()
{
    const auto &DII = static_cast<const DrovaneInstrInfo &>(*TII);
    MachineInstr *Prev = nullptr;
    for (MachineBasicBlock::iterator I = RegionBegin; I != RegionEnd;) {
        // Taken before the expansion, which replaces the instruction at I.
        MachineBasicBlock::iterator Next = std::next(I);
        MachineInstr &MI = *I;
        // Debug instructions leave Prev alone, so an instruction and its follower are still paired
        // across them.
        if (MI.isDebugInstr()) {
            I = Next;
            continue;
        }
        if (!splitsIntoPairs(MI)) {
            if (Prev != nullptr && drovane_needs_penultimate_tuple(Prev->getOpcode()))
                followerPairs.push_back({Prev, &MI});
            Prev = &MI;
            I = Next;
            continue;
        }
        // This and Load are worked out from the original instruction, before the expansion
        // replaces it.
        const bool First = I == RegionBegin;
        const bool Load =
            (drovane_instr_message_type(MI) & 0x1F) == MessageTypeLoad && !MI.mayStore(MachineInstr::AnyInBundle);
        const std::pair<MachineInstr *, unsigned> Split = DII.expandSplitInstr(MI);
        const unsigned N = Split.second;
        // With no pieces the instruction stays whole and becomes Prev like an unsplit one.
        if (N == 0) {
            Prev = &MI;
            I = Next;
            continue;
        }
        // The split answers its last piece; the others stand before it.
        SmallVector<MachineInstr *, 8> Pieces(N);
        MachineBasicBlock::iterator P = Split.first->getIterator();
        // Fills the array from the back: with four pieces, Split.first goes to index 3 and three
        // steps back reach index 0. The K > 0 test avoids stepping before the first piece, which
        // may begin the block.
        for (unsigned K = N; K-- > 0;) {
            Pieces[K] = &*P;
            if (K > 0)
                P = std::prev(P);
        }
        MachineInstr *Last = Pieces[N - 1];
        const unsigned LastNumber = Last->getOpcode() - drovane_opcode(0);
        // The last piece of a load that does not store changes opcode at the same offset: 646
        // becomes 1116.
        if (Load && LastNumber >= 644 && LastNumber <= 651)
            Last->setDesc(TII->get(drovane_opcode(1114 + (LastNumber - 644))));
        SmallVector<MachineInstr *, 8> Firsts;
        // Pairs are taken from the end, so an odd piece left over is the first one. Five pieces
        // give (3,4) and (1,2), leave 0 alone, and Firsts holds 3 then 1.
        for (unsigned K = N; K >= 2; K -= 2) {
            splitPairs.push_back({Pieces[K - 2], Pieces[K - 1]});
            Firsts.push_back(Pieces[K - 2]);
        }
        // Two or three pieces make a single pair, which needs no group; from four on, at least two
        // pairs must be kept in order.
        if (N > 3)
            splitGroups.push_back(Firsts);
        // The old first instruction is gone, so the region must start at its first piece for the
        // later walks to cover all pieces.
        if (First)
            RegionBegin = Pieces[0]->getIterator();
        if (Prev != nullptr && drovane_needs_penultimate_tuple(Prev->getOpcode()) && N >= 2)
            followerPairs.push_back({Prev, Pieces[N - 2]});
        // The first piece of the last pair stands for the whole split when the next instruction
        // asks whether its predecessor needs a follower.
        Prev = N >= 2 ? Pieces[N - 2] : Last;
        I = Next;
    }
}

// Steps liveness back from the block's end towards the region, then finds the region's last writer
// of each register still live. It runs after prepareSplits so that the writers recorded are the
// pieces.
void DrovanePostRAListScheduler::prepareLiveOutWriters()
{
    // A copy, because liveRegs describes the block's end and serves the block's other regions too.
    BitVector Live = liveRegs;
    if (Live.size() < TRI->getNumRegs())
        Live.resize(TRI->getNumRegs());
    if (RegionEnd != BB->end()) {
        for (MachineBasicBlock::iterator I = std::prev(BB->end()); I != RegionEnd; --I) {
            const MachineInstr &MI = *I;
            // Within one instruction clobbers and definitions are cleared before reads are set.
            // The other order would lose a register that the instruction both reads and writes.
            for (const MachineOperand &MO : MI.operands())
                if (MO.isRegMask())
                    for (unsigned Reg = 1; Reg < Live.size(); ++Reg)
                        if (MO.clobbersPhysReg(Reg))
                            Live.reset(Reg);
            // A tied definition does not end liveness, as the instruction also reads that register
            // through the tied source.
            for (const MachineOperand &MO : MI.operands())
                if (MO.isReg() && MO.isDef() && !MO.isTied() && MO.getReg() != 0)
                    for (MCSubRegIterator Sub(MO.getReg(), TRI, true); Sub.isValid(); ++Sub)
                        Live.reset(*Sub);
            for (const MachineOperand &MO : MI.operands())
                if (MO.isReg() && !MO.isDef() && !MO.isUndef() && MO.getReg() != 0 && !MRI.isReserved(MO.getReg()))
                    for (MCSubRegIterator Sub(MO.getReg(), TRI, true); Sub.isValid(); ++Sub)
                        Live.set(*Sub);
        }
    }
    DenseMap<unsigned, const MachineInstr *> Writer;
    // Walking forward lets later writers overwrite earlier ones per sub-register. If a pair is
    // written and then its low half, the pair's writer stays for the high half and both
    // instructions end up in the set.
    for (MachineBasicBlock::iterator I = RegionBegin; I != RegionEnd; ++I)
        for (const MachineOperand &MO : I->operands())
            if (MO.isReg() && MO.isDef() && Register::isPhysicalRegister(MO.getReg()))
                for (MCSubRegIterator Sub(MO.getReg(), TRI, true); Sub.isValid(); ++Sub)
                    if (Live.test(*Sub))
                        Writer[*Sub] = &*I;
    liveOutWriters.clear();
    for (const auto &Entry : Writer)
        liveOutWriters.insert(Entry.second);
}

void DrovanePostRAListScheduler::prepareMessageDescriptors()
{
    const unsigned FirstGeneral = TRI->getRegClass(Drovane::GPRegsRegClassID)->getRegister(0);
    for (MachineBasicBlock::iterator I = RegionBegin; I != RegionEnd; ++I) {
        MachineInstr &MI = *I;
        // Operand 5 must be the immediate descriptor and operand 0 a real register; other shapes
        // are left untouched.
        if (!drovane_mi_has_opcode(&MI, {1497, 1499, 1500, 1503, 1505, 1506}) || MI.getNumOperands() <= 5 ||
            !MI.getOperand(5).isImm() || !MI.getOperand(0).isReg() || MI.getOperand(0).getReg() == 0)
            continue;
        const uint64_t W = uint64_t(MI.getOperand(5).getImm());
        // Only descriptors with bit 11 clear and the value 1 in bits 2 and 3 are rewritten.
        if ((W & (1u << 11)) != 0 || ((W >> 2) & 3) != 1)
            continue;
        // The register number the descriptor names counts from the first
        // general register.
        const unsigned Root = *MCRegUnitRootIterator(*MCRegUnitIterator(MI.getOperand(0).getReg(), TRI), TRI);
        const uint64_t K = uint64_t(Root) - FirstGeneral;
        // Bit 27 selects the offset added to the register number.
        const uint64_t D = (W & (1u << 27)) != 0 ? 4 : 2;
        // Replaces bits 12 to 17 and keeps the rest of the low 32 bits. Register number 3 with bit
        // 27 clear gives 3 + 2 = 5, which adds 0x5000.
        const uint64_t Field = ((W & ~(uint64_t(0x3F) << 12)) | ((K + D) << 12)) & 0xFFFFFFFFu;
        MI.getOperand(5).setImm(int64_t(Field));
    }
}

void DrovanePostRAListScheduler::discardForwardedPieceWrites()
{
    for (const auto &Pair : splitPairs) {
        MachineOperand *First = destOperand(*Pair.first);
        MachineOperand *Second = destOperand(*Pair.second);
        // Temporary destinations are left out because schedule has already passed them to
        // discardResult. Below, the first register must equal the second or lie inside it;
        // otherwise part of the first write would survive the tuple.
        if (First == nullptr || Second == nullptr || !First->isDef() || !Second->isDef() ||
            !forwardsThroughTemporary(*Pair.first) || !Register::isPhysicalRegister(First->getReg()) ||
            !Register::isPhysicalRegister(Second->getReg()) || isTemporary(First->getReg()))
            continue;
        // The partner reads this piece's result through the temporary and
        // overwrites the register in the same tuple: the register write is
        // dead, and with it the tuple would write one register twice.
        if (TRI->isSubRegisterEq(Second->getReg(), First->getReg()))
            discardResult(*Pair.first, *First);
    }
}

void DrovanePostRAListScheduler::linkPiecesAndFollowers()
{
    for (const auto &Pair : splitPairs) {
        SUnit *A = getSUnit(Pair.first);
        SUnit *B = getSUnit(Pair.second);
        if (A == nullptr || B == nullptr)
            continue;
        // The links are set before the edges are added, since drovane_add_order_edge looks at
        // partners.
        unitFields.at(*A).partner = B;
        unitFields.at(*B).partner = A;
        drovane_add_order_edge(unitFields, A, B);
        // Placing the first piece takes its partner along, so the first must also wait for
        // whatever the second depends on.
        drovane_copy_preds(unitFields, A, B);
        // The second piece reads what the first read: its dependence on
        // the first piece becomes one on the register's previous writer.
        const SmallVector<SDep, 8> Preds(B->Preds.begin(), B->Preds.end());
        for (const SDep &Edge : Preds) {
            if (Edge.getKind() != SDep::Data)
                continue;
            const unsigned Reg = Edge.getReg();
            // A temporary carries a value only from the first piece here, so a data edge on one
            // from another unit is dropped.
            if (isTemporary(Reg)) {
                if (Edge.getSUnit() != A)
                    B->removePred(Edge);
                continue;
            }
            if (Edge.getSUnit() != A)
                continue;
            B->removePred(Edge);
            const SmallVector<SDep, 8> APreds(A->Preds.begin(), A->Preds.end());
            // The first piece's output edge on the register leads to its previous writer. If W
            // wrote R4 before the first piece did, the second piece's R4 edge now comes from W.
            // Without such an edge in the region, no data edge replaces the removed one.
            for (const SDep &Out : APreds) {
                if (Out.getKind() != SDep::Output || Out.getReg() != Reg)
                    continue;
                SDep Data(Out.getSUnit(), SDep::Data, Reg);
                // Provisional: setSlotDistances overwrites it once all links stand.
                Data.setLatency(1);
                B->addPred(Data);
            }
        }
    }
    // Heads runs from the last pair to the first, so each order edge goes from Heads[J] to Heads[J
    // - 1]. The last pair gets role 1 and the first pair role 0; with a single head, role 0 wins.
    for (size_t G = 0; G < splitGroups.size(); ++G) {
        SmallVector<SUnit *, 8> Heads;
        for (MachineInstr *MI : splitGroups[G])
            if (SUnit *SU = getSUnit(MI))
                Heads.push_back(SU);
        if (Heads.empty())
            continue;
        const int32_t Id = int32_t(G);
        unitFields.at(*Heads[0]).groupId = Id;
        unitFields.at(*Heads[0]).groupRole = 1;
        drovane_drop_partner_data_edge(unitFields, Heads[0]);
        for (size_t J = 1; J < Heads.size(); ++J) {
            drovane_add_order_edge(unitFields, Heads[J], Heads[J - 1]);
            unitFields.at(*Heads[J]).groupId = Id;
            // The order edge to the later pair can start at this partner. Without the id,
            // drovane_copy_preds would take that edge for one from outside the group.
            if (const SUnit *Partner = unitFields.get(*Heads[J]).partner)
                unitFields.at(*Partner).groupId = Id;
            drovane_drop_partner_data_edge(unitFields, Heads[J]);
        }
        SUnit *Head = Heads.back();
        unitFields.at(*Head).groupRole = 0;
        // The first pair takes over the outside predecessors of the later pairs, so the group does
        // not start until all of them are placed.
        for (size_t J = 0; J + 1 < Heads.size(); ++J)
            drovane_copy_preds(unitFields, Head, Heads[J]);
    }
    // A pair whose instructions have no unit in the graph is skipped.
    for (const auto &Pair : followerPairs) {
        SUnit *P = getSUnit(Pair.first);
        SUnit *F = getSUnit(Pair.second);
        if (P != nullptr && F != nullptr)
            unitFields.at(*P).follower = F;
    }
}

// The least number of slots from u's slot to s's. Slots 4 and 5 make one tuple, 6 and 7 the next;
// the cases below follow from that layout.
unsigned DrovanePostRAListScheduler::slotDistance(const SUnit &U, const SUnit &S) const
{
    const unsigned CU = drovane_sched_unit_category(unitFields, U);
    const unsigned CS = drovane_sched_unit_category(unitFields, S);
    if (S.isBoundaryNode() || CU == CategoryNone || CS == CategoryNone)
        return 0;
    const DrovaneSUnitFields UL = unitFields.get(U);
    const DrovaneSUnitFields SL = unitFields.get(S);
    if (UL.partner == &S)
        return 1;
    // The successor waits for the partner's tuple to end. From slot 4 the next first slot is 6,
    // two on, and the next second slot is 7, three on.
    if (UL.partner != nullptr && unitFields.unitClass(U) == DROVANE_UNIT_FIRST)
        return CS == CategorySecond || (SL.partner != nullptr && unitFields.unitClass(S) == DROVANE_UNIT_SECOND) ? 3
                                                                                                                 : 2;
    if ((CU == CategoryFirst || CU == CategoryAlternative) && SL.partner == nullptr &&
        unitFields.unitClass(S) == DROVANE_UNIT_SECOND) {
        // An ADD-slot source outside the forwarding path waits a tuple.
        const MCInstrDesc *Desc = &S.getInstr()->getDesc();
        SmallVector<uint32_t, 6> Roles;
        drovane_list_special_sources(&Desc, Roles);
        for (uint32_t Role : Roles) {
            const uint32_t Index = drovane_operand_index_for_role(Desc, Role);
            if (Index >= S.getInstr()->getNumOperands())
                continue;
            const MachineOperand &MO = S.getInstr()->getOperand(Index);
            // Overlapping registers count too, so writing half of a wide source is enough to force
            // the wait.
            if (MO.isReg() && MO.getReg() != 0 && U.getInstr()->modifiesRegister(MO.getReg(), TRI))
                return 2;
        }
    }
    if (CU == CategoryAlternative)
        return 1;
    // A pair starts in a first slot: two slots after another first slot, but one after a second
    // slot.
    if (SL.partner != nullptr && unitFields.unitClass(S) == DROVANE_UNIT_FIRST)
        return CU == CategoryFirst ? 2 : 1;
    // Units of one category need the same kind of slot, which comes round every second slot;
    // different categories can be neighbours.
    return CU == CS ? 2 : 1;
}

void DrovanePostRAListScheduler::setSlotDistances()
{
    for (SUnit &U : SUnits) {
        for (SDep &Edge : U.Succs) {
            SUnit *S = Edge.getSUnit();
            const unsigned E = slotDistance(U, *S);
            // LLVM stores an edge in both units' lists, and changing one copy does not change the
            // other, so the matching predecessor edge is updated as well.
            for (SDep &Back : S->Preds)
                if (Back.getSUnit() == &U && Back.getKind() == Edge.getKind() && Back.getReg() == Edge.getReg())
                    Back.setLatency(E);
            Edge.setLatency(E);
            // Readers of results of 535 and 916 join slotDistanceSet, as do units with a source
            // that drovane_source_accepts refuses.
            if (drovane_mi_has_opcode(U.getInstr(), {535, 916}) && Edge.getKind() == SDep::Data)
                slotDistanceSet.insert(S);
        }
        const MachineInstr *MI = U.getInstr();
        if (MI == nullptr)
            continue;
        for (uint32_t Role = DROVANE_ROLE_SRC0; Role < DROVANE_ROLE_MOD0; ++Role)
            if (drovane_operand_index_for_role(&MI->getDesc(), Role) < MI->getNumOperands() &&
                !drovane_source_accepts(&MI->getDesc(), Role)) {
                slotDistanceSet.insert(&U);
                break;
            }
    }
    // SUnit caches depth and height, and changing a latency does not reset them. They must be
    // recomputed before the ready queue and the filler search use them.
    for (SUnit &U : SUnits) {
        U.setDepthDirty();
        U.setHeightDirty();
    }
}

void DrovanePostRAListScheduler::schedule()
{
    const MCSubtargetInfo &STI = MF.getSubtarget();
    // Unit classes are needed by the graph links and slot rules below; known ones are kept.
    for (MachineBasicBlock::iterator I = RegionBegin; I != RegionEnd; ++I)
        if (!I->isDebugInstr() && !vexa_mi::isUnitClassKnown(*I))
            drovane_mi_init_unit_class(*I, STI);

    const DrovaneMachineFunctionInfo *Info = MF.getInfo<DrovaneMachineFunctionInfo>();
    const std::optional<uint32_t> Variant = vexa::drovane_module_shader_variant(*MF.getFunction().getParent());
    const bool Variant3or5 = Variant && (*Variant == 3 || *Variant == 5);

    if (drovane_options().RunAntiDepBreaker->getValue() && !Variant3or5 && Info->getFunctionKind() != 10 &&
        antiDepBreaker) {
        // This graph serves only the breaker. Renamed registers and split instructions would make
        // it stale, so it is cleared and built anew below.
        buildRegionGraph();
        antiDepBreaker->setUnitMap(&MISUnitMap);
        const unsigned Broken =
            antiDepBreaker->BreakAntiDependencies(SUnits, RegionBegin, RegionEnd, EndIndex, DbgValues);
        antiDepBreaks += Broken;
        clearDAG();
    }

    prepareSplits();
    prepareLiveOutWriters();
    prepareMessageDescriptors();

    buildRegionGraph();
    // Temporaries are discarded only after the graph is built, so its edges still name them for
    // linkPiecesAndFollowers.
    for (SUnit &SU : SUnits) {
        MachineOperand *Dest = destOperand(*SU.getInstr());
        if (Dest != nullptr && isTemporary(Dest->getReg()))
            discardResult(*SU.getInstr(), *Dest);
    }
    discardForwardedPieceWrites();
    drovane_prune_alt_opcodes(STI, SUnits, unitFields);
    if (!SUnits.empty())
        linkPiecesAndFollowers();
    // Must follow every step that adds or removes edges, and precede initNodes.
    setSlotDistances();

    readyQueue.initNodes(SUnits);
    releaseSuccessors(&EntrySU);
    // Units without predecessors are not reached by releasing the entry unit. The isAvailable test
    // keeps a unit from being queued twice.
    for (SUnit &SU : SUnits)
        if (SU.NumPredsLeft == 0 && !SU.isAvailable) {
            readyQueue.push(&SU);
            SU.isAvailable = true;
        }
    Sequence.reserve(SUnits.size());
    // The pass cuts regions bottom-up and counts each cut instruction into
    // the region after it, so the end index equals the count for the first
    // region of the block and also for the region after a cut at the
    // block's first instruction; only the first region begins the block.
    const bool StartsBlock = RegionBegin == BB->begin();
    // Scheduling appends units for clause starts and NOPs; the final check must cover the region's
    // own units only.
    const size_t RegionUnits = SUnits.size();

    if (RegionUnits != 0)
        openClause(0, StartsBlock, nullptr);
    fillClauses(StartsBlock);
    // The last clause is still open when the ready list runs dry; one without entries has nothing
    // to finish.
    if (currentClause != nullptr) {
        if (!currentClause->entries.empty())
            currentClause->finishClause(liveOutWriters);
        else
            currentClause->fillToSlot(uint32_t(currentClause->firstSlot), nullptr);
    }
    readyQueue.releaseState();

    for (size_t I = 0; I < RegionUnits; ++I)
        if (!SUnits[I].isScheduled) {
            // Left out of Sequence, the instruction would lose its place.
            MF.getFunction().getContext().emitError("post-allocation scheduling left an instruction unplaced");
            break;
        }
}

void DrovanePostRAListScheduler::fillClauses(bool startsBlock)
{
    DrovanePostRAReadyQueue &Q = readyQueue;
    uint32_t LastSlot = 0;
    while (!Q.ready.empty() && currentClause != nullptr) {
        DrovaneClauseBuilder *B = currentClause;
        // The first slot a new try may take: not before the last placement nor before the clause's
        // next free slot.
        const uint32_t Bound = std::max(LastSlot, uint32_t(B->firstSlot) + uint32_t(B->entries.size()));
        uint32_t MaxPrio = 0;
        // A unit beyond the priority table counts as priority 0.
        for (const SUnit *SU : Q.ready)
            MaxPrio = std::max(MaxPrio, SU->NodeNum < Q.priority.size() ? Q.priority[SU->NodeNum] : 0u);

        DrovaneSlotCandidate *Best = nullptr;
        bool Failed = false;
        // Takes ownership of X: the loser goes back to the free list, so Current is the one try
        // left to release. The current best is replaced only on an answer of 2.
        auto Offer = [&](DrovaneSlotCandidate *X, DrovaneSlotCandidate *&Current) {
            if (Current == nullptr || Q.compareCandidates(*Current, *X, MaxPrio) == 2) {
                Q.releaseCandidate(Current);
                Current = X;
            } else {
                Q.releaseCandidate(X);
            }
        };
        readySnapshot = Q.ready;
        // Walks a copy, so changes to the ready list cannot invalidate the loop.
        for (SUnit *U : readySnapshot) {
            DrovaneSlotCandidate *X = Q.acquireCandidate(U, Bound);
            // Units of no class occupy no particular slot and keep Bound without a search.
            if (unitFields.unitClass(*U) != DROVANE_UNIT_NONE && !Q.findSlot(*X, *B)) {
                Q.releaseCandidate(X);
                Failed = true;
                break;
            }
            // A unit that feeds a special unit but would leave a gap in this clause is also tried
            // at the start of a new one, and the two tries compete. With first slot 8 and five
            // entries, the second try starts at 8 + 6 = 14.
            const bool Special = !X->newClause && X->inQueueSet && X->slot != Bound;
            Offer(X, Best);
            if (!Special)
                continue;
            DrovaneSlotCandidate *Y =
                Q.acquireCandidate(U, uint32_t(B->firstSlot) + roundUpEven(uint32_t(B->entries.size())));
            Y->newClause = true;
            if (unitFields.unitClass(*U) != DROVANE_UNIT_NONE && !Q.findSlot(*Y, *B)) {
                Q.releaseCandidate(Y);
                Failed = true;
                break;
            }
            Offer(Y, Best);
        }
        if (Failed || Best == nullptr) {
            // The compile has ended with an error diagnostic.
            Q.releaseCandidate(Best);
            return;
        }
        // Removed before the filler search, which would otherwise meet the winner itself in the
        // ready list.
        Q.remove(const_cast<SUnit *>(Best->su));

        DrovaneSlotCandidate *K = Best;
        // The winner leaves a gap and lands in the second slot of a tuple, so the slot before it
        // is free for another ready unit.
        if (Best->inQueueSet && Best->slot != Bound && (Best->slot & 1) != 0) {
            DrovaneSlotCandidate *Filler = nullptr;
            const unsigned Width = drovane_flags_width_class(Best->su->getInstr()->getDesc().TSFlags);
            for (SUnit *V : Q.ready) {
                // A filler must have a slot class, share the winner's width class and stand alone,
                // because a partner would need the winner's slot.
                if (unitFields.unitClass(*V) == DROVANE_UNIT_NONE ||
                    drovane_flags_width_class(V->getInstr()->getDesc().TSFlags) != Width ||
                    unitFields.get(*V).partner != nullptr)
                    continue;
                uint32_t S = Best->slot - 1;
                const unsigned Category = drovane_sched_unit_category(unitFields, *V);
                if (Category != CategoryNone) {
                    S = std::max(S, V->getDepth());
                    const int Needed = Category == CategoryPaired ? int(DROVANE_UNIT_FIRST) : int(Category);
                    if (Category != CategoryAlternative &&
                        B->slotUnitClasses[(S - uint32_t(B->firstSlot)) & 1] != Needed)
                        ++S;
                }
                // The filler must fit exactly before the winner. For a winner at 9 it must take 8,
                // so a depth of 9 or a wrong slot class rules it out.
                if (S != Best->slot - 1)
                    continue;
                DrovaneSlotCandidate *Z = Q.acquireCandidate(V, S);
                Z->newClause = Best->newClause;
                Z->pairedSU = Best->su;
                DrovaneTuplePair Pair = {V, Best->su};
                // The tuple is checked with both units in it, and only an outright accept counts,
                // since moving on would break the pairing.
                if (Q.checkSlot(*Z, Pair, *B) == DrovaneSlotAccept)
                    Offer(Z, Filler);
                else
                    Q.releaseCandidate(Z);
            }
            if (Filler != nullptr) {
                Q.remove(const_cast<SUnit *>(Filler->su));
                // The winner's unit lives on as the filler's pairedSU and is committed with it;
                // only its try record is returned.
                Q.releaseCandidate(Best);
                K = Filler;
            }
        }

        LastSlot = K->slot;
        if (K->newClause) {
            const uint32_t N = uint32_t(B->entries.size());
            // The start the new clause was expected to have. finishClause may pad further: with X
            // = 6 and an answer of 8, the placement moves two slots on.
            const uint32_t X = uint32_t(B->firstSlot) + roundUpEven(N);
            uint32_t G = uint32_t(B->firstSlot);
            if (N > 0)
                G = B->finishClause(liveOutWriters);
            else
                B->fillToSlot(uint32_t(B->firstSlot), nullptr);
            if (G != X) {
                K->slot += G - X;
                LastSlot += G - X;
            }
            openClause(G, startsBlock, K->su);
            // The new clause may give the slot another unit class, so the position is worked out
            // again, no earlier than the clause start.
            LastSlot = currentClause->earliestSlot(K->su, std::max(LastSlot, G));
        }
        // From here on currentClause is used and not B, which is the finished clause when a new
        // one was opened.
        currentClause->fillToSlot(LastSlot, K->su);
        currentClause->commit(*K, LastSlot);
        // The units are read out first, because releasing a try empties it.
        SUnit *Su = const_cast<SUnit *>(K->su);
        SUnit *Paired = const_cast<SUnit *>(K->pairedSU);
        Q.releaseCandidate(K);
        // Comes after the commit and releases the successors, which feeds the ready list for the
        // next round.
        scheduleNode(Su, LastSlot);
        // The paired unit sits in the same tuple, one slot on.
        if (Paired != nullptr)
            scheduleNode(Paired, LastSlot + 1);
    }
}
