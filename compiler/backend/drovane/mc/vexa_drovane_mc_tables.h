#ifndef VEXA_DROVANE_MC_TABLES_H
#define VEXA_DROVANE_MC_TABLES_H

// The rows of the emission tables as tblgen writes them from the ISA
// description (isa/DrovaneTables.td, rows by tools/drovane_tables.py). The
// structures follow the tables' field lists; a field that may be -1 holds
// all ones at its width (the accessors of vexa_drovane_instr_tables.h give
// the signed value). Rows are reached through the generated *_row lookups,
// which answer null past the end.

#include <cstdint>

// Per-opcode entry of opcodes 354-1964, index n - 354. Per-role arrays are
// indexed by role - 9 (6 is the trailing role 15).
struct DrovaneInstrTableEntry {
    uint32_t FixedBits;
    uint32_t FixedMask;
    uint8_t FeatureGroup; // 0xFF: every GPU
    uint16_t SourceStart;
    uint8_t SourceCount;
    uint16_t MessageType;    // 0xFFFF: no message
    uint16_t Alternative;    // 0xFFFF: none
    uint8_t AlternativeKind; // bits 0-2 kind, bit 3 an opcode, bits 4-6 parts - 1
    uint8_t Placement;       // bit 0 penultimate tuple, bit 1 last tuple
    uint8_t PairingMask;
    uint16_t SlotStart[7];
    uint8_t SlotCount[7];
    uint16_t AcceptedStart[7];
    uint8_t AcceptedCount[7];
    uint8_t RoleMask[7];
    uint16_t Index;
};

struct DrovaneMessageTypeEntry {
    uint16_t Code;
    uint8_t FirstRule;
    uint8_t RuleCount;
    uint8_t Index;
};

// Kind 0 reads Modifier and Role, kind 1 Opcode (an LLVM opcode).
struct DrovaneMessageTypeRule {
    uint8_t Kind;
    uint8_t Replacement;
    uint16_t Modifier;
    uint16_t Role;
    uint32_t Opcode;
    uint8_t Index;
};

// A message a clause sends by one member's opcode (an LLVM opcode): its
// message type.
struct DrovaneClauseMessageEntry {
    uint32_t Opcode;
    uint8_t Type;
};

struct DrovaneSourceInfo {
    int32_t Role;
    uint8_t PositionA; // 0xFF: the default 3 x (role - 3)
    uint8_t PositionB;
    uint8_t Width;
    uint8_t Value;
    uint32_t Mask;
    uint32_t ClassWord; // low byte: operand-class flags, 0xFF unrestricted
    uint8_t Index;
};

// An opcode of the group is available when (feature word & mask) == value
// for the three words; each word is two 32-bit halves, low half first
// (held wider: tblgen-14 writes a set bit 31 sign-extended).
struct DrovaneFeatureGroup {
    uint64_t Value[6];
    uint64_t Mask[6];
    uint8_t Index;
};

struct DrovaneModifierName {
    const char *Name;
    uint8_t Id;
};

struct DrovaneModFamily {
    uint8_t Kind;
    uint8_t Width;
    uint8_t Default; // 255: no default
    uint8_t FirstSource;
    uint8_t SecondSource;
    uint8_t ValueCount;
    uint16_t FirstValue;
    uint16_t Index;
};

struct DrovaneModValue {
    uint16_t Id;
    uint8_t Encoding;
    uint8_t Flag;
    uint16_t Index;
};

struct DrovaneModCondition {
    uint16_t Mask;
    uint16_t Value;
    uint16_t Id;
};

struct DrovanePairingRange {
    uint8_t First;
    uint8_t Count;
    uint8_t Family;
};

struct DrovanePairingOpcode {
    uint32_t Opcode; // an LLVM opcode
    uint8_t Index;
};

struct DrovaneModSlot {
    uint16_t Family;
    uint8_t Position;
    uint8_t Default;
    uint16_t Index;
};

struct DrovaneModAccepted {
    uint16_t Id;
    uint16_t Family;
    uint8_t Slot;
    uint8_t Position;
    uint16_t Index;
};

struct DrovaneRoleMask {
    uint32_t Low;
    uint32_t High;
    uint8_t Index;
};

// One part of a rewrite: the part's opcode (an LLVM opcode) and one operand
// word per role, Words[r - 1] for role r (how a word reads: vexa_drovane_splits.h).
struct DrovaneSplitPart {
    uint32_t Opcode;
    uint32_t Words[16];
    uint16_t Index;
};

// A special FAU source: its 8-bit code and name.
struct DrovaneFauSpecial {
    uint8_t Code;
    const char *Name;
};

// A clause-header record: a field (with its value identifiers
// Members[FirstMember, + MemberCount), or a raw or bit-set field) or one
// value of a field (its field's offset and width, Encoding the value's).
struct DrovaneHeaderFieldRow {
    uint32_t Id;
    const char *Name; // empty in every record
    const char *Text; // empty in every record
    uint8_t Group;
    uint8_t Offset;
    uint8_t Width;
    uint8_t Encoding;
    uint8_t FirstMember;
    uint8_t MemberCount;
};

struct DrovaneHeaderMember {
    uint32_t Id;
    uint8_t Index;
};

// Row counts.
enum : unsigned {
    DROVANE_INSTR_ENTRIES = 1611,
    DROVANE_MESSAGE_TYPES = 114,
    DROVANE_MESSAGE_RULES = 11,
    DROVANE_CLAUSE_MESSAGES = 9,
    DROVANE_SOURCE_INFOS = 115,
    DROVANE_FEATURE_GROUPS = 48,
    DROVANE_MODIFIER_NAMES = 190,
    DROVANE_MOD_FAMILIES = 361,
    DROVANE_MOD_VALUES = 1958,
    DROVANE_MOD_CONDITIONS = 567,
    DROVANE_MOD_SLOTS = 1138,
    DROVANE_MOD_ACCEPTED = 4200,
    DROVANE_ROLE_MASKS = 136,
    DROVANE_FIRST_CONDITION = 192,
    DROVANE_SPLIT_PARTS = 951,
    DROVANE_FAU_SPECIALS = 14,
    DROVANE_HEADER_FIELDS = 57,
    DROVANE_HEADER_MEMBERS = 42,
};

#define GET_drovane_instr_table_DECL
#define GET_drovane_message_types_DECL
#define GET_drovane_message_rules_DECL
#define GET_drovane_clause_messages_DECL
#define GET_drovane_source_info_DECL
#define GET_drovane_feature_groups_DECL
#define GET_drovane_modifier_names_DECL
#define GET_drovane_mod_families_DECL
#define GET_drovane_mod_values_DECL
#define GET_drovane_mod_conditions_DECL
#define GET_drovane_pairing_ranges_DECL
#define GET_drovane_pairing_opcodes_DECL
#define GET_drovane_mod_slots_DECL
#define GET_drovane_mod_accepted_DECL
#define GET_drovane_role_masks_DECL
#define GET_drovane_header_fields_DECL
#define GET_drovane_header_members_DECL
#include "compiler/backend/drovane/isa/DrovaneGenSearchableTables.inc"

#endif
