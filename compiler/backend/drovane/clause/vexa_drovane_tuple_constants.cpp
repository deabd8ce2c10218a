// The constants of a tuple while the list scheduler tries a placement: the
// tuple's distinct constants, the quick count against the clause's
// capacity and the trial packing when the count leaves doubt.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/sched/vexa_drovane_postra_sched.h"
#include "compiler/backend/drovane/sched/vexa_drovane_pseudo_expansion.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/IR/Constants.h>
#include <llvm/Target/TargetMachine.h>

#include <algorithm>

using namespace llvm;

namespace {

bool isPow2Pseudo(unsigned Opcode)
{
    for (unsigned N : {1128u, 1129u, 1526u, 1527u})
        if (Opcode == drovane_opcode(N))
            return true;
    return false;
}

// The FMA slot reads the integer and the +0.0 zero for free.
bool isFreeZero(const DrovaneConstant &C)
{
    const MachineOperand &MO = C.operand;
    if (MO.isImm())
        return MO.getImm() == 0;
    // Minus zero is not free: an FP immediate must be zero with a clear sign, and an operand that
    // is neither kind of immediate never qualifies.
    return MO.isFPImm() && MO.getFPImm()->isZero() && !MO.getFPImm()->isNegative();
}

// Out is shared by both slots, so a constant the first slot already holds costs the second
// nothing. Zeros are left out for the first slot alone: numeric {0, 5} in the first and {5, 0} in
// the second give {5, 0}.
void appendDistinct(DrovaneTupleConstantList &Out, ArrayRef<DrovaneConstant> List, bool FirstSlot)
{
    for (const DrovaneConstant &C : List) {
        if (FirstSlot && C.kind == DrovaneConstantNumeric && isFreeZero(C))
            continue;
        if (llvm::none_of(Out, [&C](const DrovaneConstant &O) { return O.isSameSource(C, true); }))
            Out.push_back(C);
    }
}

bool isLayoutCode6or11(unsigned Tuples)
{
    const unsigned Code = drovane_clause_layout_code(Tuples);
    return Code == 6 || Code == 11;
}

} // namespace

// The limit grows with the clause and then shrinks: 3 tuples give 3 words, 7 give 6, and 8 or more
// give 5, so one more tuple can make constants that fitted too many.
unsigned drovane_clause_constant_capacity(unsigned tuples)
{
    if (tuples <= 6)
        return tuples;
    return tuples == 7 ? 6 : 5;
}

// Serves tried placements, yet may rewrite a second-slot instruction through
// drovane_fold_pow2_operand. Entries already in out are kept and take part in the duplicate test,
// so a fresh count needs an empty list.
void drovane_collect_tuple_constants(DrovaneTupleConstantList &out, const DrovaneTuplePair &pair,
                                     DrovanePostRAReadyQueue &queue)
{
    for (unsigned I = 0; I < 2; ++I) {
        const SUnit *X = pair[I];
        if (X == nullptr || X->getInstr() == nullptr)
            continue;
        MachineInstr &MI = *X->getInstr();
        const unsigned UnitClass = I + 1;
        // A unit numbered past the end of nodeInfo has no stored constants, so its operands are
        // read directly.
        if (X->NodeNum >= queue.nodeInfo.size()) {
            DrovaneTupleConstantList Direct;
            drovane_collect_constant_operands(MI, UnitClass, false, Direct);
            appendDistinct(out, Direct, I == 0);
            continue;
        }
        if (I == 1 && isPow2Pseudo(MI.getOpcode())) {
            // The exponent form replaces the constant once; collected again,
            // the operand already holds it.
            if (queue.pow2Folded.insert(&MI).second)
                drovane_fold_pow2_operand(MI);
            DrovaneTupleConstantList Direct;
            drovane_collect_constant_operands(MI, DROVANE_UNIT_SECOND, false, Direct);
            appendDistinct(out, Direct, false);
            continue;
        }
        if (I == 1 && drovane_is_zero_move(MI))
            continue;
        appendDistinct(out, queue.nodeInfo[X->NodeNum].constants, I == 0);
    }
    // A lone numeric zero needs no constant, and the test has to wait until both halves are in:
    // {0} becomes empty, while {0, 5} keeps both.
    if (out.size() == 1 && out[0].kind == DrovaneConstantNumeric && out[0].value == 0)
        out.clear();
}

// Leaves its answer in c.layout, which is filled only when a trial packing was made. An unset
// layout does not mean that the constants fit: the refusals by number or by globals return without
// one too.
void DrovaneClauseBuilder::fitTupleConstants(const DrovaneTuplePair &pair, uint32_t off, DrovaneSlotCandidate &c,
                                             bool reserve) const
{
    if (c.layout)
        return;
    DrovanePostRAReadyQueue &Queue = scheduler->readyQueue;
    if ((c.cached & DrovaneSlotCandidate::CachedConstants) == 0) {
        drovane_collect_tuple_constants(c.constants, pair, Queue);
        c.cached |= DrovaneSlotCandidate::CachedConstants;
    }
    unsigned Width = unsigned(widthClass);
    if (widthClass == 3 && c.su != nullptr && c.su->getInstr() != nullptr)
        Width = drovane_flags_width_class(c.su->getInstr()->getDesc().TSFlags);
    if (c.constants.size() > drovane_tuple_max_constants(Width))
        return;
    if (Queue.globalPairRule ? drovane_constants_have_two_globals(c.constants)
                             : drovane_constants_have_two_global_low_reads(c.constants))
        return;

    // Symbolic starts from the clause's count and so covers clause and tuple together; Words is
    // the tuple's alone until constantWords is added. Uniform constants take no word.
    unsigned Words = 0, Symbolic = symbolicConstants;
    for (const DrovaneConstant &C : c.constants) {
        Words += C.kind != DrovaneConstantUniform;
        Symbolic += C.kind == DrovaneConstantSymbolic;
    }
    // At width 0 two constants share a word and an odd one takes its own: 3 constants make 2
    // words. The clause's words are added afterwards so that they are not halved.
    if (Width == 0)
        Words = (Words + 1) / 2;
    Words += constantWords;
    const unsigned Tuples = off / 2 + 1;
    const unsigned Capacity = drovane_clause_constant_capacity(Tuples);
    // Settled means the count alone decides for a fit. At 7 tuples the capacity is 6: with reserve
    // 5 words pass unless the symbolic checks object, and 6 pass only without it. A full clause of
    // layout code 6 or 11 whose symbolic count reaches the capacity also goes to the trial
    // packing.
    const bool Settled = Words <= Capacity && !(reserve && Words == Capacity) &&
                         !(reserve && Tuples <= 7 && isLayoutCode6or11(Tuples + 1) && Symbolic == Capacity - 1) &&
                         (Words < Capacity || !isLayoutCode6or11(Tuples) || Symbolic < Capacity);

    DrovaneTupleConstantList Next;
    const SUnit *Follower = nullptr;
    const bool Penultimate = pair[0] != nullptr && pair[0]->getInstr() != nullptr &&
                             drovane_needs_penultimate_tuple(pair[0]->getInstr()->getOpcode());
    DrovaneTuplePair NextPair = {nullptr, nullptr};
    if (Penultimate) {
        Follower = scheduler->unitFields.get(*pair[0]).follower;
        // The follower comes two slots after pair[0]: the next tuple's FMA
        // slot, also when the candidate is the ADD-slot unit.
        getTuplePair((c.slot & ~1u) + 2, NextPair, false, Follower);
        drovane_collect_tuple_constants(Next, NextPair, Queue);
        // Neither list holds duplicates, so equal sizes and a match for each constant mean the
        // same set; the follower's tuple then asks for nothing new and the settled count stands.
        const bool Repeated =
            Next.size() == c.constants.size() && llvm::all_of(c.constants, [&Next](const DrovaneConstant &C) {
                return llvm::any_of(Next, [&C](const DrovaneConstant &N) { return N.isSameSource(C, true); });
            });
        if (Settled && Repeated)
            return;
    } else if (Settled) {
        return;
    }

    const unsigned Mode = constantMode != DROVANE_CONSTANTS_UNSET ? constantMode
                          : Width == 0                            ? DROVANE_CONSTANTS_HALF_WORD
                                                                  : DROVANE_CONSTANTS_WIDE;
    // The packing is tried on a copy, so a candidate that is not taken leaves the clause's own
    // constants as they were.
    if (constants != nullptr)
        c.layout = std::make_unique<DrovaneClauseConstants>(*constants);
    else
        c.layout = std::make_unique<DrovaneClauseConstants>(scheduler->MF.getTarget().getTargetTriple());
    c.layout->addTuple({pair[0], pair[1]}, c.constants, Mode);
    if (Penultimate)
        c.layout->addTuple({NextPair[0], NextPair[1]}, Next, Mode);
    c.layout->commit();
}

void DrovaneClauseBuilder::collectTupleResources(const DrovaneTuplePair &pair, uint32_t slot,
                                                 DrovaneSlotCandidate &c) const
{
    // Set first because collectRegisterReads measures its distances from it.
    c.tupleFirstSlot = slot & ~1u;
    collectRegisterReads(pair, c, false);
    c.cached |= DrovaneSlotCandidate::CachedReads;
    if (int64_t(c.tupleFirstSlot) - int64_t(firstSlot) > 1) {
        DrovaneTuplePair Previous = {nullptr, nullptr};
        getTuplePair(c.tupleFirstSlot - 2, Previous, false, nullptr);
        // The previous tuple's writes are judged with this pair as the next tuple, so a result
        // that this pair alone takes through a temporary does not count as a write there.
        collectRegisterWrites(Previous, c.tupleFirstSlot - 2, c.prevWrites, &pair);
        c.cached |= DrovaneSlotCandidate::CachedPrevWrites;
    }
    collectRegisterWrites(pair, slot, c.writes, nullptr);
    c.cached |= DrovaneSlotCandidate::CachedWrites;
    if ((c.cached & DrovaneSlotCandidate::CachedConstants) == 0) {
        drovane_collect_tuple_constants(c.constants, pair, scheduler->readyQueue);
        c.cached |= DrovaneSlotCandidate::CachedConstants;
    }
}

DrovaneClauseBuilder::DrovaneClauseBuilder(DrovaneClauseRegistry *registry, int32_t firstSlot,
                                           DrovanePostRAListScheduler *owner)
    : DrovaneClauseView(registry, firstSlot), scheduler(owner)
{
    if (owner != nullptr)
        subtarget = &owner->MF.getSubtarget();
}

DrovaneClauseBuilder::~DrovaneClauseBuilder() = default;

// A half-filled last tuple counts: 3 entries are 2 tuples.
unsigned DrovaneClauseBuilder::numTuples() const
{
    return unsigned((entries.size() + 1) / 2);
}

void DrovaneClauseBuilder::getTuplePair(uint32_t slot, DrovaneTuplePair &pair, bool newClause, const SUnit *su) const
{
    pair = {nullptr, nullptr};
    if (!newClause && int64_t(slot) >= int64_t(firstSlot)) {
        // With firstSlot 4, slot 7 has offset 3, rounded down to 2, so entries 2 and 3 form the
        // pair; a half past the end stays null.
        const size_t First = size_t(slot - uint32_t(firstSlot)) & ~size_t(1);
        if (First < entries.size()) {
            pair[0] = entries[First].su;
            if (First + 1 < entries.size())
                pair[1] = entries[First + 1].su;
        }
    }
    if (su == nullptr)
        return;
    // The unit replaces whatever entry held its half. A unit of the first class also brings its
    // partner into the second half, so both are tried together.
    pair[slot & 1] = su;
    const SUnit *Partner = scheduler->unitFields.get(*su).partner;
    if (Partner != nullptr && su->getInstr() != nullptr && scheduler->unitFields.unitClass(*su) == DROVANE_UNIT_FIRST)
        pair[1] = Partner;
}
