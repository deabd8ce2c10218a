#ifndef VEXA_DROVANE_OPERAND_CURSOR_H
#define VEXA_DROVANE_OPERAND_CURSOR_H

// The operand model: passes address the operands of a Drovane instruction
// by role, walking them with a cursor restricted by a filter.
//
// Roles: 1-2 destinations, 3-8 sources 0-5, 9-14 their modifier operands
// (source role + 6), 15 the trailing operand, 16 end.
// Filters: 0 destinations, 1 sources, 2 destinations then sources, 3 the
// trailing operand, 4 modifiers, 5 modifiers then trailing, 6 all (each
// source followed by its modifier), 7 exhausted.
//
// Opcodes 354-1964 follow the standard layout (destinations, then source s
// at D + 2s with its modifier after it, the trailing operand last); every
// other opcode is walked through its operand-type codes.

#include <cstdint>

namespace llvm {
class MCInstrDesc;
} // namespace llvm

enum : uint32_t {
    DROVANE_ROLE_DEST0 = 1,
    DROVANE_ROLE_DEST1 = 2,
    DROVANE_ROLE_SRC0 = 3,
    DROVANE_ROLE_MOD0 = 9,
    DROVANE_ROLE_TRAILING = 15,
    DROVANE_ROLE_END = 16,
};

enum : uint32_t {
    DROVANE_FILTER_DESTS = 0,
    DROVANE_FILTER_SRCS = 1,
    DROVANE_FILTER_DESTS_SRCS = 2,
    DROVANE_FILTER_TRAILING = 3,
    DROVANE_FILTER_MODS = 4,
    DROVANE_FILTER_MODS_TRAILING = 5,
    DROVANE_FILTER_ALL = 6,
    DROVANE_FILTER_DONE = 7,
};

enum : uint32_t { DROVANE_NO_OPERAND = 0xFFFFFFFFu };

// {first role, end role} per filter 0-6 (generated from DrovaneTables.td).
struct DrovaneOperandRoleRange {
    uint8_t Filter;
    uint8_t First;
    uint8_t End;
};
extern const DrovaneOperandRoleRange drovane_operand_role_range[7];

// A filter and a role, stepped together.
struct DrovaneFilterRole {
    uint32_t filter;
    uint32_t role;
};

// Filled in place, no constructor.
struct DrovaneOperandCursor {
    const llvm::MCInstrDesc *descriptor;
    uint16_t index;
    uint32_t filter;
    uint32_t role;

    // Positions the cursor on the operand of role r, or on the first role of
    // the next group the filter admits, or at the end.
    void seek(uint32_t r);
    // Advances to the next operand the filter admits.
    void next();
    // Replaces the role by the first role of the next group.
    void nextGroupRole();
    bool atEnd() const { return role == DROVANE_ROLE_END; }

    // The operand-type walkers for opcodes outside 354-1964
    // (mc/vexa_drovane_cursor_types.cpp). setTrailingRole takes the role
    // when the operand at the index is the trailing one, else ends;
    // locateByTypes finds the cursor's role from the first source at the
    // index; stepByTypes steps the pair once and answers whether the index
    // reached the operand count or the trailing operand.
    void setTrailingRole(uint32_t r);
    void locateByTypes();
    void nextByTypes();
    bool stepByTypes(DrovaneFilterRole *pair);

    void end()
    {
        filter = DROVANE_FILTER_DONE;
        role = DROVANE_ROLE_END;
    }
};

// Fills the cursor for a walk with filter f (0-6) and seeks its first role.
void drovane_operand_cursor_start(DrovaneOperandCursor *cursor, const llvm::MCInstrDesc *descriptor, uint32_t filter);

// The operand index of role r, or DROVANE_NO_OPERAND.
uint32_t drovane_operand_index_for_role(const llvm::MCInstrDesc *descriptor, uint32_t r);

#endif
