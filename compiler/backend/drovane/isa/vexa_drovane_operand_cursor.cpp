// The operand cursor over the standard layout; opcodes outside 354-1964 go
// through the operand-type walkers of mc/vexa_drovane_cursor_types.cpp.

#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/MC/MCInstrDesc.h>

using namespace llvm;

const DrovaneOperandRoleRange *drovane_lookup_operand_role_range(uint8_t Filter);

#define GET_drovane_operand_role_range_DECL
#define GET_drovane_operand_role_range_IMPL
#include "compiler/backend/drovane/isa/DrovaneGenSearchableTables.inc"

namespace {

// The descriptor carries LLVM's opcode number, so the range tested is 433-2043 for Drovane opcodes
// 354-1964. The answer picks between index arithmetic and the operand-type walkers throughout the
// cursor.
bool pStandard(const DrovaneOperandCursor &C)
{
    return drovane_is_instruction_opcode(C.descriptor->getOpcode());
}

unsigned pNumOperands(const DrovaneOperandCursor &C)
{
    return C.descriptor->getNumOperands();
}

unsigned pNumDefs(const DrovaneOperandCursor &C)
{
    return C.descriptor->getNumDefs();
}

// Gives the first role past the filter's range. The generated table has rows for filters 0-6 only,
// so filter 7 and above get role 16 instead of an index past the table.
uint32_t pEndRole(uint32_t Filter)
{
    return Filter < 7 ? uint32_t(drovane_operand_role_range[Filter].End) : uint32_t(DROVANE_ROLE_END);
}

// Filters 5 and 6 walk on to the trailing operand after the sources.
bool pAdmitsTrailing(uint32_t Filter)
{
    return Filter == DROVANE_FILTER_MODS_TRAILING || Filter == DROVANE_FILTER_ALL;
}

// Role 15 at N - 1, when the instruction has a trailing operand.
void pToTrailing(DrovaneOperandCursor &C)
{
    unsigned N = pNumOperands(C);
    // When N equals the destination count, operand N - 1 is a destination and must not be
    // presented as the trailing one. N = 0 has to stop here too, since N - 1 would wrap.
    if (N == 0 || N == pNumDefs(C)) {
        C.end();
        return;
    }
    C.index = static_cast<uint16_t>(N - 1);
    if (pStandard(C))
        C.role = DROVANE_ROLE_TRAILING;
    else
        C.setTrailingRole(DROVANE_ROLE_TRAILING);
}

// Moving to the next group when the current one is exhausted.
void pNextGroup(DrovaneOperandCursor &C)
{
    // This reads the role being left, so the caller must have set it already. The call back into
    // seek goes one level deep, because the source branch of seek does not return here.
    C.nextGroupRole();
    if (C.role == DROVANE_ROLE_TRAILING)
        pToTrailing(C);
    else if (C.role == DROVANE_ROLE_SRC0)
        C.seek(DROVANE_ROLE_SRC0);
    else
        C.end();
}

} // namespace

// Works from filter and role alone; placing the index is left to pNextGroup. Filters 0, 1, 3 and 4
// cover a single group and end at once. From a source, filter 6 goes to role 15 while filter 2
// ends.
void DrovaneOperandCursor::nextGroupRole()
{
    uint32_t F = filter;
    uint32_t R = role;
    if (F == DROVANE_FILTER_DESTS || F == DROVANE_FILTER_SRCS || F == DROVANE_FILTER_TRAILING ||
        F == DROVANE_FILTER_MODS)
        role = DROVANE_ROLE_END;
    else if (R == DROVANE_ROLE_DEST0 || R == DROVANE_ROLE_DEST1)
        role = DROVANE_ROLE_SRC0;
    else if (R >= DROVANE_ROLE_SRC0 && R < DROVANE_ROLE_TRAILING && F != DROVANE_FILTER_DESTS_SRCS)
        role = DROVANE_ROLE_TRAILING;
    else
        role = DROVANE_ROLE_END;
}

void DrovaneOperandCursor::seek(uint32_t r)
{
    unsigned N = pNumOperands(*this);
    unsigned D = pNumDefs(*this);
    if (r == 0 || r >= DROVANE_ROLE_END || N == 0) {
        end();
        return;
    }
    if (r == DROVANE_ROLE_DEST0 || r == DROVANE_ROLE_DEST1) {
        // Clamped to D, which marks a missing destination. Role 2 on a one-destination instruction
        // gives I = 1 = D and moves on to the next group: role 3 under filter 6, the end under
        // filter 0.
        unsigned I = r - 1 < D ? r - 1 : D;
        role = r;
        if (I < D) {
            index = static_cast<uint16_t>(I);
            return;
        }
        pNextGroup(*this);
        return;
    }
    if (r < DROVANE_ROLE_TRAILING) {
        if (D == N) {
            end();
            return;
        }
        bool Mod = r >= DROVANE_ROLE_MOD0;
        unsigned S = Mod ? r - DROVANE_ROLE_MOD0 : r - DROVANE_ROLE_SRC0;
        role = r;
        if (!pStandard(*this)) {
            // The type walker searches from the first source for the role already stored, so both
            // fields must be set before the call.
            index = static_cast<uint16_t>(D);
            locateByTypes();
            return;
        }
        // With D = 1 and N = 6, role 4 (source 1) lands on 3 and role 10 (its modifier) on 4. Role
        // 5 gives 5, which is N - 1, the trailing operand's place, so that source does not exist.
        unsigned I = D + 2 * S + (Mod ? 1 : 0);
        if (I < N - 1) {
            index = static_cast<uint16_t>(I);
            return;
        }
        if (pAdmitsTrailing(filter))
            pToTrailing(*this);
        else
            end();
        return;
    }
    pToTrailing(*this);
}

void DrovaneOperandCursor::next()
{
    unsigned N = pNumOperands(*this);
    unsigned D = pNumDefs(*this);
    uint32_t F = filter;
    if (role == DROVANE_ROLE_DEST0 || role == DROVANE_ROLE_DEST1) {
        unsigned I = index + 1u;
        if (I == D) {
            if (F == DROVANE_FILTER_DESTS || F == DROVANE_FILTER_SRCS || F == DROVANE_FILTER_TRAILING ||
                F == DROVANE_FILTER_MODS || N == 0 || D >= N) {
                end();
                return;
            }
            // N is nonzero and D is below N by now, so this holds only for D = N - 1, where the
            // trailing operand directly follows the destinations.
            if (D >= N - 1) {
                // No source: on to the trailing operand when the filter takes it.
                if (pAdmitsTrailing(F))
                    pToTrailing(*this);
                else
                    end();
                return;
            }
            if (!pStandard(*this)) {
                role = DROVANE_ROLE_SRC0;
                index = static_cast<uint16_t>(D);
                locateByTypes();
                return;
            }
            index = static_cast<uint16_t>(D);
            role = DROVANE_ROLE_SRC0;
            return;
        }
        index = static_cast<uint16_t>(I);
        role += 1;
        // Only the role ends here; the filter keeps its value, unlike after end(). Test for the
        // end with atEnd(), not by the filter.
        if (F != DROVANE_FILTER_ALL && role == pEndRole(F))
            role = DROVANE_ROLE_END;
        return;
    }
    if (role >= DROVANE_ROLE_SRC0 && role < DROVANE_ROLE_TRAILING) {
        if (!pStandard(*this)) {
            nextByTypes();
            return;
        }
        if (F == DROVANE_FILTER_ALL) {
            unsigned I = index + 1u;
            if (I >= N - 1) {
                pToTrailing(*this);
                return;
            }
            index = static_cast<uint16_t>(I);
            // Alternates source and modifier: role 3 goes to 9, then 9 to 4, then 4 to 10. Role 14
            // has no following source, and subtracting 5 would lead back to role 9.
            if (role < DROVANE_ROLE_MOD0)
                role += 6;
            else if (role == DROVANE_ROLE_TRAILING - 1)
                role = DROVANE_ROLE_TRAILING;
            else
                role -= 5;
            return;
        }
        // The other filters stay on sources or on modifiers, which lie two operands apart. With D
        // = 1 and N = 6, sources go 1, 3 and then stop at 5.
        unsigned I = index + 2u;
        if (I >= N - 1) {
            if (F == DROVANE_FILTER_MODS_TRAILING || F == DROVANE_FILTER_DONE)
                pToTrailing(*this);
            else
                end();
            return;
        }
        index = static_cast<uint16_t>(I);
        role += 1;
        if (role == pEndRole(F))
            role = DROVANE_ROLE_END;
        return;
    }
    // Reached from the trailing operand or from a cursor that has already ended, so calling next
    // again after the end is harmless.
    end();
}

void drovane_operand_cursor_start(DrovaneOperandCursor *cursor, const MCInstrDesc *descriptor, uint32_t filter)
{
    cursor->descriptor = descriptor;
    cursor->index = 0;
    cursor->filter = filter;
    if (filter >= DROVANE_FILTER_DONE) {
        cursor->end();
        return;
    }
    // seek reads the descriptor and the filter, so both are stored before it runs. It may settle
    // on a later role than this first one when the instruction lacks that operand.
    cursor->role = drovane_operand_role_range[filter].First;
    cursor->seek(cursor->role);
}

uint32_t drovane_operand_index_for_role(const MCInstrDesc *descriptor, uint32_t r)
{
    // Role 16 must be refused here: an ended cursor also holds role 16, so the comparison below
    // would accept it and return a meaningless index.
    if (r == 0 || r >= DROVANE_ROLE_END)
        return DROVANE_NO_OPERAND;
    DrovaneOperandCursor C{descriptor, 0, DROVANE_FILTER_ALL, DROVANE_ROLE_DEST0};
    C.seek(r);
    // Under filter 6 seek can slide to a later group, so the role is compared again. Asking for
    // role 2 with one destination and a source ends on role 3 and answers DROVANE_NO_OPERAND.
    return C.role == r ? uint32_t(C.index) : uint32_t(DROVANE_NO_OPERAND);
}
