#ifndef VEXA_DROVANE_MODIFIERS_H
#define VEXA_DROVANE_MODIFIERS_H

// Modifiers: the 190 names, the families that group them into fields of the
// 64-bit modifier encoding, the per-opcode, per-role slot and accepted lists
// (DrovaneSrcModRef), the encoding of lists and whole instructions, and the
// legaliser that checks derived fields over the source orders.
//
// A packed modifier list (the immediate of a modifier operand): byte 0 bits
// 4-7 the count (at most 7), bytes 1 to count the identifiers, at most one
// per family.

#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>

#include <cstddef>
#include <cstdint>

namespace llvm {
class MachineInstr;
class MCInst;
class MCInstrDesc;
class MCOperand;
class SDNode;
} // namespace llvm

// Identifiers the code names (position in the sorted names + 1).
enum : unsigned {
    DROVANE_MOD_ABS = 5,
    DROVANE_MOD_CONDITIONAL = 69,
    DROVANE_MOD_D0 = 71,
    DROVANE_MOD_EQ = 73,
    DROVANE_MOD_FRAG_Z = 82,
    DROVANE_MOD_GT = 84,
    DROVANE_MOD_H0 = 86,
    DROVANE_MOD_H1 = 89,
    DROVANE_MOD_LT = 106,
    DROVANE_MOD_M1 = 107,
    DROVANE_MOD_NEG = 114,
    DROVANE_MOD_PCREL = 124,
    DROVANE_MOD_PKA = 125,
    DROVANE_MOD_W0 = 180,
    DROVANE_MOD_W1 = 181,
    DROVANE_MOD_Z_STENCIL = 187,
    DROVANE_MOD_ZEXT = 190,
};

// Family kinds.
enum : unsigned {
    DROVANE_FAMILY_ORDINARY = 0,
    DROVANE_FAMILY_DERIVED = 1,
    DROVANE_FAMILY_SWAP = 2,
    DROVANE_FAMILY_ORDER = 3,
    DROVANE_FAMILY_DERIVED_OR_ZERO = 4,
    DROVANE_FAMILY_PAIRING = 5,
    DROVANE_FAMILY_UNFILLED = 6,
    DROVANE_FAMILY_PLACEHOLDER = 8,
};
// The family a role answers for a modifier it does not accept (and "none"
// where a family is reported).
enum : unsigned { DROVANE_FAMILY_NOT_ACCEPTED = 359 };

// Names and lists.
unsigned drovane_modifier_by_name(const char *text, size_t length);
void drovane_split_modified_name(llvm::StringRef text, llvm::StringRef *base, llvm::SmallVectorImpl<unsigned> &ids);
// The byte index (1 to count) of the list's identifier of the family, or
// the list end, 1 + count.
unsigned drovane_modlist_find(uint64_t list, unsigned family);
unsigned drovane_modlist_get(uint64_t list, unsigned family);
// A packed list of the identifiers (at most 7 are kept).
uint64_t drovane_modlist_make(llvm::ArrayRef<unsigned> ids);

// Families.
const DrovaneModFamily &drovane_family(unsigned family);
unsigned drovane_family_index(const DrovaneModFamily &family);
unsigned drovane_family_value_index(const DrovaneModFamily &family, unsigned id);
unsigned drovane_family_encoding(const DrovaneModFamily &family, unsigned id);
unsigned drovane_family_value_by_encoding(const DrovaneModFamily &family, unsigned encoding);
unsigned drovane_modfamily_default(unsigned unused, unsigned family);
// Mask in the low half, value in the high half.
uint32_t drovane_condition(unsigned id);
bool drovane_family_has_opcode(const DrovaneModFamily &family, unsigned opcode);
// The bits of a family's field at a bit position.
uint64_t drovane_field_mask(const DrovaneModFamily &family, unsigned position);

// One modifier role (9-15) of an opcode, or of a caller's opcode
// information (Custom 1). Out-of-range opcodes have empty lists.
struct DrovaneSrcModRef {
    uint32_t Opcode;
    const DrovaneOpcodeInfo *Info;
    uint32_t Role;
    uint8_t Custom;

    static void init(DrovaneSrcModRef *ref, unsigned opcode, uint32_t role);
    static void initCustom(DrovaneSrcModRef *ref, const DrovaneOpcodeInfo *info, uint32_t role);

    const DrovaneModSlot *getModifierList() const;
    const DrovaneModSlot *getDefaultModifier(unsigned *length) const;
    const DrovaneModAccepted *getAcceptedList() const;
    const DrovaneModAccepted *getAcceptedEnd() const;
    // The family of the accepted entry, or DROVANE_FAMILY_NOT_ACCEPTED.
    unsigned findModifier(unsigned id) const;
    // 0 with the encoding; 1 when two identifiers fall into one slot.
    unsigned encodeList(const unsigned *ids, size_t count, uint64_t *encoding, bool fillDefaults) const;
    // The bits of the role-mask record.
    uint64_t roleMask() const;
};

// One identifier for each kind-0 or kind-6 slot: the list's, else the
// family's default (none when it has none or it is identifier 0).
llvm::SmallVector<unsigned, 8> drovane_modlist_expand(uint64_t list, const DrovaneSrcModRef &ref);

void drovane_set_pairing_flags(const DrovaneSrcModRef &ref, uint64_t *encoding, uint64_t *mask, unsigned partner);
// Without selections the order fields compare the sources' fields in the
// encoding; with them, the packed selections (drovane_pack_selection).
void drovane_set_order_fields(const llvm::MCInstrDesc *const *desc, const DrovaneSrcModRef &ref, uint64_t *encoding,
                              uint64_t *mask, const uint32_t *selections = nullptr);
uint64_t drovane_transfer_fields(uint64_t encoding, const DrovaneSrcModRef &from, const DrovaneSrcModRef &to);
// Derives the role's fields of the given kinds; clears *ok when a kind-1
// field has no holding condition; *active is the one swap family that
// became active, or DROVANE_FAMILY_NOT_ACCEPTED.
uint64_t drovane_derive_fields(const DrovaneSrcModRef &ref, uint64_t encoding, unsigned *active, uint64_t *mask,
                               bool *ok, const unsigned kinds[3]);

// The whole slot: 0 with encoding and mask; 1 with *a and *b (source roles)
// when one swap indicator asks for the sources to be exchanged; 1 with a
// zero encoding when no legal encoding exists.
unsigned drovane_encode_slot_modifiers(uint64_t *encoding, const llvm::MCInst &slot, unsigned partner, uint64_t *mask,
                                       uint32_t *a, uint32_t *b);
// The same over an opcode and its operands.
unsigned drovane_encode_slot_modifiers(uint64_t *encoding, unsigned opcode, llvm::ArrayRef<llvm::MCOperand> slot,
                                       unsigned partner, uint64_t *mask, uint32_t *a, uint32_t *b);
// The same for a slot of a clause, whose order fields compare the sources'
// selections: a source without a selection field in the encoding still has
// one recorded, and which of two sources reads the lower slot decides them.
unsigned drovane_encode_slot_modifiers(uint64_t *encoding, unsigned opcode, llvm::ArrayRef<llvm::MCOperand> slot,
                                       unsigned partner, uint32_t selections, uint64_t *mask, uint32_t *a, uint32_t *b);

// The field bits of the opcode's swap indicators that exchange the two
// source roles; 0 without one.
uint64_t drovane_swap_indicator_mask(unsigned opcode, uint32_t roleA, uint32_t roleB);

// Packed selections: source k's 3 bits at bit 3k, for sources 0 to 5.
constexpr uint32_t drovane_pack_selection(uint32_t selections, unsigned source, unsigned value)
{
    return (selections & ~(7u << (3 * source))) | (value & 7u) << (3 * source);
}
constexpr unsigned drovane_packed_selection(uint32_t selections, unsigned source)
{
    return (selections >> (3 * source)) & 7u;
}

struct DrovaneModifierRequest {
    uint32_t Opcode;
    uint32_t State; // 1: the words hold encodings
    uint64_t Word[7];
    uint32_t Stamp[7];

    void encodeRoles(uint32_t stamp);
    static void initFromNode(DrovaneModifierRequest *request, const llvm::SDNode *node);
    static void initFromInstr(DrovaneModifierRequest *request, const llvm::MachineInstr &MI);
};

// 0 legal, 1 legal for some source orders only, 2 illegal (with the error
// text "Invalid combination of modifiers" when error is not null).
unsigned drovane_legalize_modifiers(DrovaneModifierRequest *request, const char **error);
unsigned drovane_check_modifier_orders(const DrovaneModifierRequest &request, const llvm::MCInstrDesc *desc,
                                       const DrovaneOpcodeInfo &info);

#endif
