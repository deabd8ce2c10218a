// The clause side of the list scheduler: opening a clause with its
// clause-start instruction, filling skipped slots with NOPs, committing the
// chosen unit with its partner, paired unit and follower, and closing the
// clause (forwarded values through T0-T3, unread results to the discard
// register, a last tuple of two or more writes padded with a NOP tuple).

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/sched/vexa_drovane_fau_placer.h"
#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/Target/TargetMachine.h>

#include <algorithm>

using namespace llvm;

namespace {

enum : uint32_t { HeaderWidthClass0 = 1, HeaderWidthClass1 = 2, HeaderReturn = 47 };
enum : uint32_t { ForwardedDestination = 1, FirstSourceRole = 3 };

unsigned widthOf(const MachineInstr &MI)
{
    return drovane_flags_width_class(MI.getDesc().TSFlags);
}

bool isDiscard(unsigned Reg)
{
    return Reg == Drovane::DN || Reg == Drovane::RN || Reg == Drovane::RN1;
}

// Whether some register edge of a reader reads the value as its staging
// operand.
bool readsAsStaging(const MachineInstr &Reader, unsigned Reg)
{
    for (unsigned I = 0; I < Reader.getNumOperands(); ++I) {
        const MachineOperand &MO = Reader.getOperand(I);
        if (MO.isReg() && !MO.isDef() && MO.getReg() == Reg && drovane_is_staging_operand(Reader, I))
            return true;
    }
    return false;
}

unsigned trailingOperand(const MachineInstr &MI)
{
    return std::min(MI.getNumExplicitOperands(), MI.getNumOperands()) - 1;
}

bool isNop(const MachineInstr &MI)
{
    return drovane_is_nop_opcode(MI.getOpcode());
}

// Whether a register source of MI reads Reg; with NonExempt only the
// sources that the source table does not exempt.
bool readsSource(const MachineInstr &MI, unsigned Reg, bool NonExempt)
{
    const DrovaneSourceOperands Sources = drovane_source_operands(MI);
    for (unsigned I = Sources.First; I < Sources.End; I += 2) {
        const MachineOperand &MO = MI.getOperand(I);
        if (!MO.isReg() || MO.getReg() != Reg)
            continue;
        if (!NonExempt || !drovane_source_accepts(&MI.getDesc(), FirstSourceRole + (I - Sources.First) / 2))
            return true;
    }
    return false;
}

// Whether the entry's instruction reads Reg from the register file: a
// source without a forwarding record for it, or an implicit use.
bool readsRegisterFile(const DrovaneClauseEntry &E, unsigned Reg)
{
    const MachineInstr *MI = E.su != nullptr ? E.su->getInstr() : nullptr;
    if (MI == nullptr)
        return false;
    const DrovaneSourceOperands Sources = drovane_source_operands(*MI);
    for (unsigned I = 0; I < MI->getNumOperands(); ++I) {
        const MachineOperand &MO = MI->getOperand(I);
        if (!MO.isReg() || !MO.isUse() || MO.getReg() != Reg)
            continue;
        const bool Source = I >= Sources.First && I < Sources.End && (I - Sources.First) % 2 == 0;
        const uint32_t Role = Source ? FirstSourceRole + (I - Sources.First) / 2 : 0;
        if (!Source || llvm::none_of(E.forwarded, [&](const DrovaneForwardedSource &F) { return F.role == Role; }))
            return true;
    }
    return false;
}

// The source role of MI's first register source reading Reg, or 0.
uint32_t sourceRoleOf(const MachineInstr &MI, unsigned Reg)
{
    const DrovaneSourceOperands Sources = drovane_source_operands(MI);
    for (unsigned I = Sources.First; I < Sources.End; I += 2)
        if (MI.getOperand(I).isReg() && MI.getOperand(I).getReg() == Reg)
            return FirstSourceRole + (I - Sources.First) / 2;
    return 0;
}

} // namespace
bool drovane_is_staging_operand(const MachineInstr &MI, unsigned Index)
{
    // Only messages stage; the message code is cheaper to read than the
    // instruction's cached class, so it goes first.
    const uint16_t Code = drovane_instr_message_type(MI);
    if ((Code & 0x1F) >= 16 || (Code & 0x80) == 0)
        return false;
    // An instruction whose class is not cached yet has its descriptor's.
    const unsigned UnitClass =
        vexa_mi::isUnitClassKnown(MI) ? vexa_mi::getUnitClass(MI) : drovane_flags_unit_class(MI.getDesc().TSFlags);
    if (UnitClass != DROVANE_UNIT_SECOND)
        return false;
    const unsigned Staging = (Code >> 8) & 3;
    if (Index == Staging)
        return true;
    if ((Code & 0x400) == 0 || Staging >= MI.getNumOperands() || !MI.getOperand(Staging).isReg() ||
        !MI.getOperand(Staging).isTied())
        return false;
    return MI.findTiedOperandIdx(Staging) == Index;
}

bool drovane_source_takes_temporary(const MachineInstr &MI, unsigned Index)
{
    if (Index >= MI.getNumOperands() || !MI.getOperand(Index).isReg() || MI.getOperand(Index).isTied())
        return false;
    // The operand's class says what may stand there; a temporary is a word
    // register of GPRegs, never a member of the wider classes.
    const MCInstrDesc &Desc = MI.getDesc();
    if (Index < Desc.getNumOperands() && Desc.OpInfo[Index].RegClass >= 0 && MI.getMF() != nullptr)
        return MI.getMF()
            ->getSubtarget()
            .getRegisterInfo()
            ->getRegClass(Desc.OpInfo[Index].RegClass)
            ->contains(Drovane::T0);
    const unsigned Reg = MI.getOperand(Index).getReg();
    return drovane_is_64bit_reg(Reg) || drovane_is_counted_phys_reg(Reg) || drovane_is_temp_reg(Reg);
}

unsigned drovane_source_read_register(const MachineOperand &MO)
{
    const MachineFunction *MF = MO.getParent() != nullptr ? MO.getParent()->getMF() : nullptr;
    if (MO.getSubReg() == 0 || MF == nullptr || !MO.getReg().isPhysical())
        return MO.getReg();
    return MF->getSubtarget().getRegisterInfo()->getSubReg(MO.getReg(), MO.getSubReg());
}

bool drovane_reads_past_temporaries(const MachineInstr &MI, unsigned Reg, const TargetRegisterInfo *TRI)
{
    const DrovaneSourceOperands Sources = drovane_source_operands(MI);
    for (unsigned I = Sources.First; I < Sources.End; I += 2) {
        const MachineOperand &MO = MI.getOperand(I);
        if (!MO.isReg() || MO.getReg() == 0 || drovane_source_takes_temporary(MI, I))
            continue;
        if (MO.getReg() == Reg || (TRI != nullptr && TRI->regsOverlap(MO.getReg(), Reg)))
            return true;
    }
    return false;
}

void drovane_record_placement(DrovanePlacementMap &map, const SUnit *su, DrovaneClauseView *clause, uint32_t slot)
{
    map[su] = {clause, int32_t(slot)};
}

void DrovanePostRAListScheduler::insertInstr(MachineInstr *mi)
{
    MachineBasicBlock *Block = insertBefore != nullptr ? insertBefore->getParent() : clauseRegistry.block;
    if (Block == nullptr)
        Block = &MF.front();
    if (insertBefore != nullptr)
        Block->insert(insertBefore->getIterator(), mi);
    else
        Block->push_back(mi);
}

DrovaneClauseBuilder *DrovanePostRAListScheduler::openClause(uint32_t slot, bool firstOfRegion, const SUnit *su)
{
    const TargetInstrInfo *TII = MF.getSubtarget().getInstrInfo();
    MachineInstr *Start = MF.CreateMachineInstr(TII->get(drovane_opcode(342)), DebugLoc());
    MachineInstrBuilder(MF, Start).addImm(int64_t(drovane_default_header_word()));
    insertInstr(Start);
    SUnit *StartSU = newSUnit(Start);
    StartSU->isScheduled = true;
    Sequence.push_back(StartSU);

    auto *B = new DrovaneClauseBuilder(&clauseRegistry, int32_t(slot), this);
    B->regionFirstClause = firstOfRegion && clauseRegistry.views.empty();
    const MachineBasicBlock *Block = Start->getParent();
    B->entryBlock = Block == &Block->getParent()->front();
    B->ownedConstants = std::make_unique<DrovaneClauseConstants>(MF.getTarget().getTargetTriple());
    B->constants = B->ownedConstants.get();
    B->clauseStart = Start;
    currentClause = B;
    clauseRegistry.views.push_back(B);
    if (su != nullptr && su->getInstr() != nullptr && widthOf(*su->getInstr()) == 1)
        B->updateHeader(HeaderWidthClass1);
    return B;
}

bool DrovaneClauseBuilder::updateHeader(uint32_t id, ArrayRef<uint32_t> values)
{
    if (!setHeaderField(id, values)) {
        // The compile ends here, with the reason in its error.
        scheduler->MF.getFunction().getContext().emitError("clause header field " + Twine(id) +
                                                           " cannot take its value: " + headerError);
        return false;
    }
    if (clauseStart != nullptr)
        clauseStart->getOperand(0).setImm(int64_t(headerWord));
    return true;
}

unsigned DrovaneClauseBuilder::fillToSlot(uint32_t slot, const SUnit *su)
{
    if (widthClass == 3) {
        const MachineInstr *MI = su != nullptr ? su->getInstr() : nullptr;
        if (MI == nullptr || scheduler->unitFields.unitClass(*su) != DROVANE_UNIT_NONE)
            updateHeader(MI != nullptr ? HeaderWidthClass0 + widthOf(*MI) : HeaderWidthClass0);
    }
    MachineFunction &MF = scheduler->MF;
    const TargetInstrInfo *TII = MF.getSubtarget().getInstrInfo();
    const bool Wide = widthClass == 1;
    while (int64_t(entries.size()) < int64_t(slot) - int64_t(firstSlot)) {
        const int32_t Offset = int32_t(entries.size());
        const bool FirstSlot = slotUnitClasses[size_t(Offset & 1)] == int(DROVANE_UNIT_FIRST);
        const unsigned Nop = FirstSlot ? (Wide ? 986 : 985) : (Wide ? 608 : 607);
        MachineInstr *MI = MF.CreateMachineInstr(TII->get(drovane_opcode(Nop)), DebugLoc());
        scheduler->insertInstr(MI);
        drovane_mi_init_unit_class(*MI, MF.getSubtarget());
        SUnit *SU = scheduler->newSUnit(MI);
        SU->isScheduled = true;
        scheduler->Sequence.push_back(SU);
        SU->setHeightToAtLeast(unsigned(firstSlot + Offset));
        DrovaneClauseEntry E;
        E.su = SU;
        E.slotOffset = Offset;
        entries.push_back(E);
    }
    return unsigned(entries.size());
}

void DrovaneClauseBuilder::commit(DrovaneSlotCandidate &c, uint32_t slot)
{
    if (c.su == nullptr || c.su->getInstr() == nullptr ||
        drovane_sched_unit_category(scheduler->unitFields, *c.su) == DROVANE_UNIT_NONE)
        return;
    if (widthClass != int32_t(widthOf(*c.su->getInstr())))
        updateHeader(HeaderWidthClass1);
    DrovaneTuplePair Pair;
    getTuplePair(slot, Pair, false, c.su);
    if (c.pairedSU != nullptr)
        Pair[1] = c.pairedSU;

    if (c.layout) {
        ownedConstants = std::move(c.layout);
        constants = ownedConstants.get();
    } else {
        if ((c.cached & DrovaneSlotCandidate::CachedConstants) == 0) {
            drovane_collect_tuple_constants(c.constants, Pair, scheduler->readyQueue);
            c.cached |= DrovaneSlotCandidate::CachedConstants;
        }
        if (constants == nullptr) {
            ownedConstants = std::make_unique<DrovaneClauseConstants>(scheduler->MF.getTarget().getTargetTriple());
            constants = ownedConstants.get();
        }
        constants->addTuple({Pair[0], Pair[1]}, c.constants, unsigned(widthClass));
    }
    constantMode = uint32_t(widthClass);
    const uint64_t Usage = constants->usage();
    constantWords = drovane_usage_words(Usage);
    symbolicConstants = drovane_usage_symbolic(Usage);

    commitInstructions(c.su, c.pairedSU, slot, Pair, c);

    const SUnit *Follower = scheduler->unitFields.get(*c.su).follower;
    if (Follower == nullptr)
        return;
    DrovaneTuplePair Next;
    getTuplePair(slot + 2, Next, false, Follower);
    DrovaneSlotCandidate Resources;
    Resources.su = Follower;
    Resources.slot = slot + 2;
    collectTupleResources(Next, slot + 2, Resources);
    fillToSlot(slot + 2, Follower);
    commitInstructions(Follower, nullptr, slot + 2, Next, Resources);
}

void DrovaneClauseBuilder::commitInstructions(const SUnit *su, const SUnit *paired, uint32_t slot,
                                              const DrovaneTuplePair &pair, DrovaneSlotCandidate &resources)
{
    const uint32_t M = slot - uint32_t(firstSlot);
    const DrovaneSUnitFields &Links = scheduler->unitFields.get(*su);
    if (Links.groupRole == 0)
        openGroup = Links.groupId;
    else if (Links.groupRole == 1 && Links.groupId == openGroup)
        openGroup = -1;

    const SUnit *Nodes[2] = {pair[0], pair[1]};
    const uint16_t Code = drovane_node_pair_message_type(Nodes);
    const unsigned Type = Code & 0x1F;
    if (Type < 16 && Type != 5 && Type != 6) {
        hasMessage = true;
        updateHeader(drovane_message_type_header_value(&Code));
        if (Type == 13 || Type == 14)
            hasMsg13or14 = true;
    }
    if (su->getInstr() != nullptr && su->getInstr()->getOpcode() == drovane_opcode(407))
        hasOpcode407 = true;

    if (!materializePreReads(su, M, resources) && paired == nullptr)
        shareReadWithPreviousTuple(su, M, resources);

    if (Links.partner != nullptr)
        for (RegisterWrite &T : resources.temporaries)
            if (T.su == su)
                T.slot = slot;

    auto Place = [&](const SUnit *SU, uint32_t Offset) {
        DrovaneClauseEntry E;
        E.su = SU;
        E.slotOffset = int32_t(Offset);
        entries.push_back(E);
        recordForwarding(SU, Offset, resources.temporaries);
        drovane_record_placement(scheduler->clauseRegistry.placements, SU, this, uint32_t(firstSlot) + Offset);
    };
    Place(su, M);
    if (Links.partner != nullptr) {
        const MachineInstr *PartnerMI = Links.partner->getInstr();
        if (PartnerMI != nullptr && PartnerMI->isReturn(MachineInstr::AnyInBundle))
            updateHeader(HeaderReturn);
        Place(Links.partner, M + 1);
    }
    if (paired != nullptr)
        Place(paired, M + 1);

    if ((resources.cached & DrovaneSlotCandidate::CachedFAUSolved) == 0 || scheduler->fauContext == nullptr)
        return;
    MachineInstr *Instrs[2] = {pair[0] != nullptr ? pair[0]->getInstr() : nullptr,
                               pair[1] != nullptr ? pair[1]->getInstr() : nullptr};
    if (Instrs[0] == nullptr || Instrs[1] == nullptr)
        return;
    int32_t LastSlot = -1;
    scheduler->fauContext->commitTuple(Instrs, 2, resources.fauAssignment.request, LastSlot);
    // The rewritten operands change what the units' records say.
    DrovanePostRAReadyQueue &Queue = scheduler->readyQueue;
    for (unsigned I = 0; I < 2; ++I) {
        const SUnit *SU = pair[I];
        if (SU->NodeNum >= Queue.nodeInfo.size() || scheduler->unitFields.unitClass(*SU) == DROVANE_UNIT_NONE)
            continue;
        DrovaneNodeInfo &Info = Queue.nodeInfo[SU->NodeNum];
        Info.messageType = drovane_instr_message_type(*Instrs[I]);
        Info.constants.clear();
        drovane_collect_constant_operands(*Instrs[I], DROVANE_UNIT_SECOND, false, Info.constants);
    }
}

void DrovaneClauseBuilder::shareReadWithPreviousTuple(const SUnit *su, uint32_t m, DrovaneSlotCandidate &resources)
{
    // The previous tuple: an ADD-slot NOP next to a real FMA-slot
    // instruction U. A register U reads anyway costs that tuple no port, so
    // a pre-read of it there takes one read off this tuple.
    const uint32_t Tuple = m & ~1u;
    if (Tuple < 2 || Tuple > entries.size() || su->getInstr() == nullptr)
        return;
    const uint32_t FmaOffset = slotUnitClasses[0] == int(DROVANE_UNIT_FIRST) ? Tuple - 2 : Tuple - 1;
    const uint32_t AddOffset = FmaOffset == Tuple - 2 ? Tuple - 1 : Tuple - 2;
    const DrovaneClauseEntry &UEntry = entries[FmaOffset];
    const MachineInstr *U = UEntry.su != nullptr ? UEntry.su->getInstr() : nullptr;
    const MachineInstr *Nop = entries[AddOffset].su != nullptr ? entries[AddOffset].su->getInstr() : nullptr;
    if (U == nullptr || isNop(*U) || Nop == nullptr || Nop->getOpcode() != drovane_opcode(607))
        return;
    // The move is of the clause's width: a register of the other width
    // (a widened word in a clause of 32-bit slots) is no source of it.
    const bool Wide = widthClass == 1;
    for (RegisterWrite &Read : resources.reads) {
        if (Read.copyOffset < 0 || !readsSource(*U, Read.reg, false) || readsSource(*su->getInstr(), Read.reg, true))
            continue;
        if (Wide ? !drovane_is_64bit_reg(Read.reg) : !drovane_is_counted_phys_reg(Read.reg))
            continue;
        Read.copyOffset = int32_t(AddOffset) - int32_t(m);
        // U takes the register through a temporary: so does the move.
        const uint32_t Role = sourceRoleOf(*U, Read.reg);
        for (const DrovaneForwardedSource &F : UEntry.forwarded)
            if (F.role == Role && F.value < entries.size()) {
                Read.su = entries[F.value].su;
                Read.slot = uint32_t(firstSlot) + F.value;
                break;
            }
        materializePreReads(su, m, resources);
        return;
    }
}

bool DrovaneClauseBuilder::materializePreReads(const SUnit *su, uint32_t m, DrovaneSlotCandidate &resources)
{
    MachineFunction &MF = scheduler->MF;
    const TargetInstrInfo *TII = MF.getSubtarget().getInstrInfo();
    auto &Placements = scheduler->clauseRegistry.placements;
    const bool Wide = widthClass == 1;
    bool Made = false;
    for (size_t K = 0; K < resources.reads.size(); ++K) {
        const RegisterWrite Read = resources.reads[K];
        if (Read.copyOffset >= 0)
            continue;
        // Only a NOP slot of the previous tuple can take the move: its
        // temporary reaches the next tuple and no further.
        const int64_t Target = int64_t(m) + Read.copyOffset;
        if (Target < 0 || Target >= int64_t(entries.size()) || int64_t(m / 2) - Target / 2 != 1)
            continue;
        const uint32_t I = uint32_t(Target);
        SUnit *Holder = const_cast<SUnit *>(entries[I].su);
        MachineInstr *Nop = Holder != nullptr ? Holder->getInstr() : nullptr;
        if (Nop == nullptr || !isNop(*Nop))
            continue;

        const bool Fma = slotUnitClasses[I & 1] == int(DROVANE_UNIT_FIRST);
        const unsigned Opcode = Fma ? (Wide ? 980 : 979) : (Wide ? 602 : 601);
        // The move carries at most a register of its row's size: a wider
        // one (a store's three or four words) stays where it is.
        const MCInstrDesc &MoveDesc = TII->get(drovane_opcode(Opcode));
        const TargetRegisterInfo *TRI = MF.getSubtarget().getRegisterInfo();
        const TargetRegisterClass *Readable = TII->getRegClass(MoveDesc, 1, TRI, MF);
        const TargetRegisterClass *Held = TRI->getMinimalPhysRegClass(Read.reg);
        if (Readable == nullptr || Held == nullptr || TRI->getRegSizeInBits(*Held) > TRI->getRegSizeInBits(*Readable))
            continue;
        MachineInstr *Move = MF.CreateMachineInstr(MoveDesc, DebugLoc());
        MachineInstrBuilder(MF, Move)
            .addReg(drovane_discard_register(Wide ? 1 : 0), RegState::Define)
            .addReg(Read.reg)
            .addImm(0)
            .addImm(0);
        if (MachineBasicBlock *Block = Nop->getParent()) {
            Block->insert(Nop->getIterator(), Move);
            Nop->eraseFromParent();
        } else {
            MF.deleteMachineInstr(Nop);
        }
        drovane_mi_init_unit_class(*Move, MF.getSubtarget());
        scheduler->replaceUnitInstr(Holder, Move);
        Holder->isScheduled = true;
        drovane_record_placement(Placements, Holder, this, uint32_t(firstSlot) + I);
        Made = true;

        // A producer at most one tuple before the move hands the value over
        // through its temporary; the register file may not hold it yet, and
        // the consumers now read the move instead.
        DrovaneRegisterList Sources(resources.temporaries.begin(), resources.temporaries.end());
        int32_t ProducerSlot = 0;
        bool Near = false;
        if (Read.su != nullptr && drovane_lookup_placement(Placements, Read.su, &ProducerSlot) == this) {
            const int64_t P = int64_t(ProducerSlot) - firstSlot;
            Near = P >= 0 && P < Target && Target / 2 - P / 2 <= int64_t(drovane_sched_pair_slack());
        }
        if (Near)
            drovane_add_register_write(Sources, {Read.su, uint32_t(ProducerSlot), Read.reg});
        recordForwarding(Holder, I, Sources);
        drovane_add_register_write(resources.temporaries, {Holder, uint32_t(firstSlot) + I, Read.reg});
        if ((I & 1) != 0 && entries[I - 1].su != nullptr)
            recordForwarding(entries[I - 1].su, I - 1, resources.temporaries);
        // The FMA slot of su's tuple takes the moved value too: relief may
        // have moved a register only it reads, whose port the tuple must
        // then not use.
        DrovaneClauseEntry *Neighbour =
            (entries.size() & 1) != 0 && entries.back().su != nullptr ? &entries.back() : nullptr;
        if (Neighbour != nullptr)
            recordForwarding(Neighbour->su, uint32_t(entries.size() - 1), resources.temporaries);
        if (!Near)
            continue;
        const DrovaneMovedRead Moved{this, Read.su, Read.reg};
        dropMovedDependence(Moved, su);
        // Should the FMA slot still read the register file, it keeps its
        // dependence.
        if (Neighbour != nullptr && !readsRegisterFile(*Neighbour, Read.reg))
            dropMovedDependence(Moved, Neighbour->su);
    }
    return Made;
}

void DrovaneClauseBuilder::dropMovedDependence(const DrovaneMovedRead &read, const SUnit *consumer)
{
    if (read.producer == nullptr || consumer == nullptr)
        return;
    // A message's staging operand is read late; it keeps its dependence.
    if (consumer->getInstr() != nullptr && readsAsStaging(*consumer->getInstr(), read.reg))
        return;
    SUnit *Consumer = const_cast<SUnit *>(consumer);
    SmallVector<SDep, 2> Edges;
    for (const SDep &Edge : Consumer->Preds)
        if (Edge.getSUnit() == read.producer && Edge.getKind() == SDep::Data && Edge.getReg() == read.reg)
            Edges.push_back(Edge);
    for (const SDep &Edge : Edges)
        Consumer->removePred(Edge);
}

void DrovaneClauseBuilder::recordForwarding(const SUnit *su, uint32_t m, const DrovaneRegisterList &temporaries)
{
    const MachineInstr *MI = su->getInstr();
    if (MI == nullptr || temporaries.empty())
        return;
    DrovaneRegisterList Latest(temporaries.begin(), temporaries.end());
    std::stable_sort(Latest.begin(), Latest.end(),
                     [](const RegisterWrite &A, const RegisterWrite &B) { return A.slot > B.slot; });
    DrovaneClauseEntry *Own = nullptr;
    for (DrovaneClauseEntry &E : llvm::reverse(entries))
        if (E.su == su) {
            Own = &E;
            break;
        }
    if (Own == nullptr)
        return;
    const DrovaneSourceOperands Sources = drovane_source_operands(*MI);
    for (unsigned I = Sources.First; I < Sources.End; I += 2) {
        const MachineOperand &MO = MI->getOperand(I);
        if (!MO.isReg() || MO.getReg() == 0 || drovane_is_staging_operand(*MI, I) ||
            !drovane_source_takes_temporary(*MI, I))
            continue;
        const unsigned Reads = drovane_source_read_register(MO);
        for (const RegisterWrite &T : Latest) {
            // Only an earlier slot can hand a value on.
            const int64_t Offset = int64_t(T.slot) - firstSlot;
            if (T.reg != Reads || Offset >= int64_t(m) || Offset < 0 || size_t(Offset) >= entries.size())
                continue;
            const DrovaneForwardedSource Record{uint32_t(Offset), FirstSourceRole + (I - Sources.First) / 2};
            if (llvm::none_of(Own->forwarded, [&](const DrovaneForwardedSource &F) {
                    return F.value == Record.value && F.role == Record.role;
                }))
                Own->forwarded.push_back(Record);
            auto &Producer = entries[size_t(Offset)].forwarded;
            if (llvm::none_of(Producer, [](const DrovaneForwardedSource &F) { return F.role == ForwardedDestination; }))
                Producer.push_back({uint32_t(Offset), ForwardedDestination});
            break;
        }
    }
}

uint32_t DrovaneClauseBuilder::finishClause(const SmallPtrSetImpl<const MachineInstr *> &liveOutWriters)
{
    const unsigned Discard = drovane_discard_register(widthClass == 1 ? 1 : 0);
    for (size_t Index = 0; Index < entries.size(); ++Index) {
        DrovaneClauseEntry &E = entries[Index];
        MachineInstr *MI = E.su != nullptr ? E.su->getInstr() : nullptr;
        if (MI == nullptr)
            continue;
        for (const DrovaneForwardedSource &F : E.forwarded) {
            const unsigned Temporary = unsigned(Drovane::T0) + F.value % 4;
            if (F.role != ForwardedDestination) {
                const unsigned Operand = drovane_source_operands(*MI).First + 2 * (F.role - FirstSourceRole);
                if (Operand < MI->getNumOperands() && MI->getOperand(Operand).isReg()) {
                    MI->getOperand(Operand).setReg(Temporary);
                    MI->getOperand(Operand).setSubReg(0);
                }
                continue;
            }
            MachineOperand &Trailing = MI->getOperand(trailingOperand(*MI));
            if (Trailing.isImm())
                Trailing.setImm((Trailing.getImm() & ~int64_t(0xF)) | int64_t(1 + F.value % 4));
            // A definition tied to a source is written where it is read.
            if (liveOutWriters.count(MI) != 0 || MI->getNumOperands() == 0 || !MI->getOperand(0).isReg() ||
                !MI->getOperand(0).isDef() || MI->getOperand(0).isTied())
                continue;
            // The rest of the producer's tuple and the next tuple read it
            // through the temporary; nobody needs the register file copy.
            const size_t WindowEnd = std::min(entries.size(), size_t(F.value + ((F.value & 1) != 0 ? 3 : 4)));
            const unsigned Reg = MI->getOperand(0).getReg();
            bool OnlyWindow = true;
            for (const SDep &Edge : E.su->Succs) {
                if (Edge.getKind() != SDep::Data || Edge.getReg() == 0)
                    continue;
                const SUnit *Reader = Edge.getSUnit();
                bool InWindow = false;
                for (size_t K = Index + 1; K < WindowEnd && !InWindow; ++K)
                    InWindow = entries[K].su == Reader;
                if (!InWindow || (Reader->getInstr() != nullptr &&
                                  (readsAsStaging(*Reader->getInstr(), Reg) ||
                                   drovane_reads_past_temporaries(*Reader->getInstr(), Reg, nullptr)))) {
                    OnlyWindow = false;
                    break;
                }
            }
            if (OnlyWindow)
                MI->getOperand(0).setReg(Discard);
        }
    }

    size_t N = entries.size();
    if ((N & 1) != 0) {
        ++N;
    } else if (N >= 2) {
        unsigned Writes = 0;
        for (size_t K = N - 2; K < N; ++K) {
            const MachineInstr *MI = entries[K].su != nullptr ? entries[K].su->getInstr() : nullptr;
            if (MI == nullptr)
                continue;
            for (unsigned I = 0; I < MI->getNumOperands(); ++I) {
                const MachineOperand &MO = MI->getOperand(I);
                if (!MO.isReg() || !MO.isDef() || MO.isImplicit())
                    continue;
                if (isDiscard(MO.getReg())) {
                    if (Writes == 0 && I == 0)
                        break;
                    continue;
                }
                if (!drovane_is_staging_operand(*MI, I))
                    ++Writes;
            }
        }
        // The last tuple's writes travel with the first tuple's reads, which
        // carry one: two or more need a tuple after them before the clause
        // ends.
        if (Writes >= 2)
            N += 2;
    }
    // A message that must stand in the penultimate tuple (the blend and the
    // calls) and ends the clause without its follower gets a NOP tuple
    // after it.
    for (size_t K = N >= 2 ? N - 2 : 0; K < N && K < entries.size(); ++K) {
        const MachineInstr *MI = entries[K].su != nullptr ? entries[K].su->getInstr() : nullptr;
        if (MI != nullptr && drovane_needs_penultimate_tuple(MI->getOpcode())) {
            N += 2;
            break;
        }
    }
    fillToSlot(uint32_t(firstSlot) + uint32_t(N), nullptr);
    return uint32_t(firstSlot) + uint32_t(N);
}
