// The clause constant account and wide mode's layout.

#include "compiler/backend/drovane/mc/vexa_drovane_clause_constants.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_constant_layout.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/Triple.h>
#include <llvm/Support/Casting.h>

using namespace llvm;

namespace {

enum : unsigned { HighWordOnly = 2 };

bool pReadsHighWordOnly(const DrovaneConstant &C)
{
    // A register operand carries no target flags, so it answers false; a numeric constant never
    // gets here, because the caller settles that kind first.
    return !C.operand.isReg() && C.operand.getTargetFlags() == HighWordOnly;
}

// A wide word serves both: the same symbol read through the same word, or
// numbers that differ in their lowest 4 bits at most.
bool pWideMatch(const DrovaneConstant &C, const DrovaneConstant &E)
{
    // A symbol and a number never share a word, even if the symbol might later settle to that
    // number.
    if (C.kind != E.kind)
        return false;
    // The shift drops the low 4 bits: 0x1230 and 0x123F share a word, while 0x123F and 0x1240 do
    // not, although they differ by one.
    if (C.kind == DrovaneConstantNumeric)
        return C.value >> 4 == E.value >> 4;
    return pReadsHighWordOnly(C) == pReadsHighWordOnly(E) && drovane_mo_symbol_equal(C.operand, E.operand);
}

unsigned pSymbolic(ArrayRef<DrovaneConstant> List)
{
    unsigned N = 0;
    for (const DrovaneConstant &C : List)
        N += C.kind == DrovaneConstantSymbolic;
    return N;
}

void pAppendUnique(DrovaneTupleConstantList &List, const DrovaneConstant &C)
{
    // Two slots of one tuple reading the same constant cost it one entry, which lets the list go
    // to addSingle rather than addPair.
    for (const DrovaneConstant &E : List)
        if (E.isSameSource(C, true))
            return;
    List.push_back(C);
}

} // namespace

DrovaneConstantLayout::~DrovaneConstantLayout() = default;

DrovaneConstantLayout *DrovaneWideConstantLayout::clone() const
{
    // The caller owns the raw pointer; copy() hands it straight to a unique_ptr.
    return new DrovaneWideConstantLayout(*this);
}

void DrovaneWideConstantLayout::addSingle(const DrovaneConstant &c)
{
    // The first constant of a matching group stands for the whole group, so for the numbers 0x20,
    // 0x25 and 0x31 the list ends up with two words.
    for (const DrovaneConstant &E : words)
        if (pWideMatch(c, E))
            return;
    words.push_back(c);
}

void DrovaneWideConstantLayout::addPair(const DrovaneConstant &a, const DrovaneConstant &b)
{
    addSingle(a);
    addSingle(b);
}

bool DrovaneWideConstantLayout::hasWordWithoutSymbolic() const
{
    // An empty list compares 0 with 0 and answers false, which keeps an account without constants
    // all symbolic.
    return pSymbolic(words) != words.size();
}

unsigned DrovaneWideConstantLayout::symbolicCount() const
{
    return pSymbolic(words);
}

void DrovaneClauseConstants::init(const Triple &t)
{
    // Target, mode and key are set again below because destroy() leaves them alone. Only the
    // address of the triple is kept, so the triple must outlive the account and its copies.
    destroy();
    target = &t;
    mode = DROVANE_CONSTANTS_UNSET;
    lastTupleKey = nullptr;
}

void DrovaneClauseConstants::destroy()
{
    pending.clear();
    layout.reset();
}

void DrovaneClauseConstants::copy(DrovaneClauseConstants &dest, const DrovaneClauseConstants &source)
{
    // Without this test a self-assignment would destroy the layout and the pending lists before
    // they are read.
    if (&dest == &source)
        return;
    dest.destroy();
    dest.target = source.target;
    dest.mode = source.mode;
    // destroy() has already emptied dest.layout, so a source without a layout leaves dest without
    // one too.
    if (source.layout)
        dest.layout.reset(source.layout->clone());
    dest.pending = source.pending;
    dest.lastTupleKey = source.lastTupleKey;
}

void DrovaneClauseConstants::addTuple(DrovaneTupleUnits tuple, ArrayRef<DrovaneConstant> list, unsigned m)
{
    mode = m;
    // The mode of the latest call is kept even when the tuple turns out to need no word; commit()
    // reads it only while there is no layout yet.
    bool HalfWord = m == DROVANE_CONSTANTS_HALF_WORD;
    DrovaneTupleConstantList Filtered;
    for (const DrovaneConstant &E : list) {
        if (E.kind == DrovaneConstantUniform)
            continue;
        DrovaneConstant C = E;
        // Half-word constants are 32-bit values.
        if (HalfWord && C.kind == DrovaneConstantNumeric)
            C.value &= 0xFFFFFFFFu;
        pAppendUnique(Filtered, C);
    }
    // An empty list must not enter pending: usage() would charge it a word, and commit() would
    // read elements it does not have.
    if (Filtered.empty())
        return;
    if (HalfWord) {
        // A null first unit identifies no tuple, so two tuples without one are never taken for the
        // same. If pending is empty, the earlier record has already been committed and is taken
        // back from the layout instead.
        if (lastTupleKey != nullptr && tuple.first == lastTupleKey) {
            if (!pending.empty())
                pending.pop_back();
            else if (auto *H = dyn_cast_or_null<DrovaneHalfWordConstantLayout>(layout.get()))
                H->removeLastGroup();
        }
        lastTupleKey = tuple.first;
    }
    pending.push_back(std::move(Filtered));
}

void DrovaneClauseConstants::commit()
{
    if (pending.empty())
        return;
    // The kind of layout is fixed here once; later commits add to the same object.
    if (!layout) {
        if (mode != DROVANE_CONSTANTS_HALF_WORD)
            layout = std::make_unique<DrovaneWideConstantLayout>();
        else
            layout = std::make_unique<DrovaneHalfWordConstantLayout>(target != nullptr &&
                                                                     vexa::triple::isArch64Bit(*target));
    }
    for (const DrovaneTupleConstantList &L : pending) {
        if (L.size() == 1)
            layout->addSingle(L[0]);
        else
            layout->addPair(L[0], L[1]);
    }
    // Solving once after all lists are in gives the layout every constant of the batch. Pending is
    // cleared afterwards, since usage() would otherwise count those tuples a second time.
    layout->solve();
    pending.clear();
}

uint64_t DrovaneClauseConstants::usage() const
{
    uint64_t Words = layout ? layout->wordCount() : 0;
    uint64_t Symbolic = layout ? layout->symbolicCount() : 0;
    Words += pending.size();
    for (const DrovaneTupleConstantList &L : pending)
        Symbolic += pSymbolic(L);
    // With 3 words and 1 symbolic in the layout, plus one pending tuple holding a symbol, the
    // result is 0x0000000200000004: 4 words, 2 symbolic.
    return (Symbolic << 32) | (Words & 0xFFFFFFFFu);
}

bool DrovaneClauseConstants::isAllSymbolic() const
{
    if (layout && layout->hasWordWithoutSymbolic())
        return false;
    // One symbolic constant is enough for a pending tuple, even beside a number. An account with
    // neither layout nor pending tuples answers true.
    for (const DrovaneTupleConstantList &L : pending)
        if (pSymbolic(L) == 0)
            return false;
    return true;
}
