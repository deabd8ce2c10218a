// The operand cursor over descriptors whose operands carry operand types:
// destinations, then each source (type 100) with its modifier operand (100
// or 101) after it, a plain source without one, the trailing operand (102)
// last. Roles go 1, 2, 3, 9, 4, 10, ..., 8, 14, 15, 16.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"

#include <llvm/MC/MCInstrDesc.h>

using namespace llvm;

namespace {

// Walks an instruction's operands by the types in its descriptor, keeping index and role in step.
// pSuccessor gives the order of the roles, and pStep applies it once for a typed operand and twice
// for a plain one. nextByTypes and locateByTypes repeat that step until the filter or the wanted
// role is met; when the operands run out first, pEndRule either moves to the next group the filter
// spans or ends the cursor. The walk starts from the index and role the cursor already holds, so
// both must be set beforehand.
uint32_t pSuccessor(uint32_t Role)
{
    if (Role >= DROVANE_ROLE_SRC0 && Role < DROVANE_ROLE_MOD0)
        return Role + 6;
    if (Role >= DROVANE_ROLE_MOD0 && Role < DROVANE_ROLE_TRAILING - 1)
        return Role - 5;
    if (Role == DROVANE_ROLE_TRAILING - 1)
        return DROVANE_ROLE_TRAILING;
    return Role >= DROVANE_ROLE_END ? uint32_t(DROVANE_ROLE_END) : Role + 1;
}

// Position of a role along the walk order.
unsigned pOrder(uint32_t Role)
{
    // Sources take the even positions and modifiers the odd ones after them: role 3 gives 2, role
    // 9 gives 3, role 4 gives 4. Comparing raw role numbers would put every modifier behind all
    // the sources.
    if (Role >= DROVANE_ROLE_SRC0 && Role < DROVANE_ROLE_MOD0)
        return 2 + 2 * (Role - DROVANE_ROLE_SRC0);
    if (Role >= DROVANE_ROLE_MOD0 && Role < DROVANE_ROLE_TRAILING)
        return 3 + 2 * (Role - DROVANE_ROLE_MOD0);
    return Role - 1;
}

bool pAdmits(uint32_t Filter, uint32_t Role)
{
    switch (Filter) {
    case DROVANE_FILTER_DESTS:
        return Role >= 1 && Role <= 2;
    case DROVANE_FILTER_SRCS:
        return Role >= 3 && Role <= 8;
    case DROVANE_FILTER_DESTS_SRCS:
        return Role >= 1 && Role <= 8;
    case DROVANE_FILTER_TRAILING:
        return Role == 15;
    case DROVANE_FILTER_MODS:
        return Role >= 9 && Role <= 14;
    case DROVANE_FILTER_MODS_TRAILING:
        return Role >= 9 && Role <= 15;
    case DROVANE_FILTER_ALL:
        return Role >= 1 && Role <= 15;
    default:
        return false;
    }
}

// An index past the descriptor's operands gives 0, which is none of the operand types tested here.
unsigned pType(const MCInstrDesc &Desc, unsigned I)
{
    return I < Desc.getNumOperands() ? Desc.OpInfo[I].OperandType : 0u;
}

bool pModType(unsigned Type)
{
    return Type == Drovane::OPERAND_SRC || Type == Drovane::OPERAND_MOD;
}

// The index past the operands or at the trailing operand.
bool pAtStop(const MCInstrDesc &Desc, unsigned I)
{
    return I >= Desc.getNumOperands() || pType(Desc, I) == Drovane::OPERAND_TRAILING;
}

// One step from the operand at I with role R.
void pStep(const MCInstrDesc &Desc, unsigned &I, uint32_t &R)
{
    // The type is that of the operand being left, so it is read before the index moves. From role
    // 3, a typed source leads to its modifier, role 9; a plain source has none, so the second
    // successor skips to role 4.
    bool Typed = pModType(pType(Desc, I));
    ++I;
    R = Typed ? pSuccessor(R) : pSuccessor(pSuccessor(R));
}

// Decides what follows when the walk runs out of operands. Entry is the role the search began
// with, not the one it reached, because the group being left determines where to continue.
void pEndRule(DrovaneOperandCursor &C, uint32_t Entry)
{
    const MCInstrDesc &D = *C.descriptor;
    uint32_t F = C.filter;
    // The other filters cover a single group, so nothing is left to move on to.
    if (F != DROVANE_FILTER_DESTS_SRCS && F != DROVANE_FILTER_MODS_TRAILING && F != DROVANE_FILTER_ALL) {
        C.end();
        return;
    }
    unsigned N = D.getNumOperands(), Defs = D.getNumDefs();
    if ((Entry == DROVANE_ROLE_DEST0 || Entry == DROVANE_ROLE_DEST1) && N > Defs) {
        C.index = static_cast<uint16_t>(Defs);
        C.role = DROVANE_ROLE_SRC0;
        // A filter without sources, such as modifiers plus trailing, goes on from the first
        // source. The role is now a source role, so this call cannot come back into the
        // destination branch.
        if (!pAdmits(F, C.role) && !pAtStop(D, C.index))
            C.nextByTypes();
        return;
    }
    // The trailing role itself is excluded, so a cursor already there ends instead of finding the
    // same operand again.
    if (Entry >= DROVANE_ROLE_SRC0 && Entry < DROVANE_ROLE_TRAILING && F != DROVANE_FILTER_DESTS_SRCS && N > 0 &&
        (pType(D, N - 1) == Drovane::OPERAND_TRAILING || drovane_is_instruction_opcode(D.getOpcode()))) {
        C.index = static_cast<uint16_t>(N - 1);
        C.role = DROVANE_ROLE_TRAILING;
        return;
    }
    C.end();
}

} // namespace

void DrovaneOperandCursor::setTrailingRole(uint32_t r)
{
    if (pType(*descriptor, index) == Drovane::OPERAND_TRAILING)
        role = r;
    else
        end();
}

void DrovaneOperandCursor::nextByTypes()
{
    const MCInstrDesc &D = *descriptor;
    uint32_t Entry = role;
    unsigned I = index;
    uint32_t R = role;
    // Destinations step one by one, then on to the sources.
    if (R == DROVANE_ROLE_DEST0 || R == DROVANE_ROLE_DEST1) {
        // Just two destination roles exist: from the second one the walk goes straight to the end
        // rule, which continues at the first operand after all definitions.
        if (I + 1 < D.getNumDefs() && R == DROVANE_ROLE_DEST0) {
            index = static_cast<uint16_t>(I + 1);
            role = DROVANE_ROLE_DEST1;
            if (!pAdmits(filter, role))
                end();
            return;
        }
        pEndRule(*this, Entry);
        return;
    }
    while (true) {
        if (pAtStop(D, I)) {
            pEndRule(*this, Entry);
            return;
        }
        pStep(D, I, R);
        if (pAtStop(D, I) || R >= DROVANE_ROLE_TRAILING) {
            pEndRule(*this, Entry);
            return;
        }
        if (pAdmits(filter, R)) {
            index = static_cast<uint16_t>(I);
            role = R;
            return;
        }
    }
}

// On entry role is the one wanted and index must be at the first source, since the walk pairs that
// index with the first source role.
void DrovaneOperandCursor::locateByTypes()
{
    const MCInstrDesc &D = *descriptor;
    uint32_t Want = role;
    unsigned I = index;
    uint32_t R = DROVANE_ROLE_SRC0;
    while (true) {
        // Passing the wanted position means the operand is absent: looking for role 9 after a
        // plain source, the walk goes from 3 to 4 and stops.
        if (pAtStop(D, I) || pOrder(R) > pOrder(Want) || R >= DROVANE_ROLE_TRAILING) {
            pEndRule(*this, Want);
            return;
        }
        if (R == Want) {
            index = static_cast<uint16_t>(I);
            return;
        }
        pStep(D, I, R);
    }
}

bool DrovaneOperandCursor::stepByTypes(DrovaneFilterRole *pair)
{
    const MCInstrDesc &D = *descriptor;
    unsigned I = index;
    // At a stop neither index nor role moves, so repeated calls stay there and keep answering
    // true.
    if (!pAtStop(D, I)) {
        pStep(D, I, pair->role);
        index = static_cast<uint16_t>(I);
    }
    // The range table is read only for filters below DROVANE_FILTER_DONE; others take the end role
    // as their limit.
    uint32_t End = pair->filter < DROVANE_FILTER_DONE ? uint32_t(drovane_operand_role_range[pair->filter].End)
                                                      : uint32_t(DROVANE_ROLE_END);
    if (pair->role > End)
        pair->role = DROVANE_ROLE_END;
    return pAtStop(D, index);
}
