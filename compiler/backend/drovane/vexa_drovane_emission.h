#ifndef VEXA_DROVANE_EMISSION_H
#define VEXA_DROVANE_EMISSION_H

// What the target description reads of the emission group's per-opcode
// tables: descriptor lookup, the instruction-table entry with its
// alternative and feature group, opcode availability, the width class, and
// the allowed source modifiers. Opcodes are LLVM's numbers (Drovane::DRVn).

#include <cstdint>

namespace llvm {
class MCInstrDesc;
class MCSubtargetInfo;
} // namespace llvm

// Stores the descriptor of the opcode, or null for the all-ones opcode (no
// opcode) and for numbers past the table.
void drovane_lookup_instr_desc(const llvm::MCInstrDesc **out, unsigned opcode);

struct DrovaneInstrTableEntry {
    int16_t AltOpcode;   // -1 when none; the sequence index for kind 3
    uint8_t AltKind;     // 0 replaces at once, 2 emission-time expansion, 3 pre-encoded
    int8_t FeatureGroup; // -1 on every subtarget, else an index 0-47
};

// The entry of an opcode of 354-1964 (Drovane::DRV0354 ... DRV1964); null
// for any other.
const DrovaneInstrTableEntry *drovane_instr_table_entry(unsigned opcode);

// True outside 354-1964, for feature group -1, or when the subtarget's
// feature bits meet the group's mask and values in each of three words.
bool drovane_is_opcode_available(unsigned opcode, const llvm::MCSubtargetInfo &sti);

// Bit 0 of the flag word when the unit class is nonzero, else 3.
unsigned drovane_instr_width_class(unsigned opcode);

// One allowed modifier: its family and value.
struct DrovaneModEntry {
    uint16_t Family;
    uint16_t Value;
};

// The modifiers an opcode allows for a source-modifier role (9-14) or, for
// role 15, in the trailing operand's list. Entries are sorted by value.
struct DrovaneSrcModRef {
    const DrovaneModEntry *Begin;
    const DrovaneModEntry *End;

    static void init(DrovaneSrcModRef *ref, unsigned opcode, uint32_t role);
    const DrovaneModEntry *findModifier(unsigned value) const;
};

// The value of a modifier family in a packed modifier list (count in bits
// 4-7 of the low byte, one value byte per entry after it), 0 when absent.
unsigned drovane_modlist_get(uint64_t list, unsigned family);

#endif
