#ifndef VEXA_DROVANE_INSTR_TABLES_H
#define VEXA_DROVANE_INSTR_TABLES_H

// The instruction-information service of the Drovane back end: descriptors
// and units, the per-opcode table (placement, pairing, availability, source
// information), message types, the role of an operand index and the opcode
// predicates. Opcodes are LLVM's numbers (Drovane::DRVn = drovane_opcode(n));
// "in range" means DRV0354-DRV1964. All tables are constant.

#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/MC/SubtargetFeature.h>

#include <cstdint>

struct DrovaneTuple;

namespace llvm {
class MachineInstr;
class MachineOperand;
class MCInstrDesc;
class MCSubtargetInfo;
class SUnit;
} // namespace llvm

// The message-type code of an instruction without a message: type 16,
// selector 3.
enum : uint16_t { DROVANE_NO_MESSAGE = 112 };
// The opcode that stands for no instruction: number 1965 of the ISA's
// numbering, the one after the last instruction.
unsigned drovane_no_instr_opcode();

// Descriptors and units.
const llvm::MCInstrDesc &drovane_instr_desc(unsigned opcode);
// Stores the descriptor, or null for the all-ones opcode and numbers past
// the descriptor table.
void drovane_lookup_instr_desc(const llvm::MCInstrDesc **out, unsigned opcode);
void drovane_lookup_instr_desc_at(const llvm::MCInstrDesc **out, const uint32_t *opcode);
unsigned drovane_unit_class(unsigned opcode);
// Slot code of the unit class: FMA 0, ADD 1, split 0, sequence 0, 5 and 6
// the result-register selector, 0 and 7 give 3.
unsigned drovane_unit_slot(unsigned opcode);
// The result-register selector when the unit class is not 0, else 3.
unsigned drovane_instr_width_class(unsigned opcode);
// DN for a non-zero selector, else RN.
unsigned drovane_result_reg(unsigned selector);

// The per-opcode table. The entry of an opcode in range; null for any other.
const DrovaneInstrTableEntry *drovane_instr_table_entry(unsigned opcode);
// The entry's signed fields (-1 for none).
int drovane_entry_feature_group(const DrovaneInstrTableEntry &entry);
int drovane_entry_message_type(const DrovaneInstrTableEntry &entry);
int drovane_entry_alternative(const DrovaneInstrTableEntry &entry);
// Fixed bits in the low half, their mask in the high half (opcode in range).
uint64_t drovane_fixed_encoding(unsigned opcode);
bool drovane_opcodes_pairable(unsigned a, unsigned b);
// An ADD-slot instruction takes its FMA partner's result through a
// temporary only when their forwarding groups meet; the pairing mask is
// that group mask.
inline bool drovane_opcodes_share_forwarding_group(unsigned a, unsigned b)
{
    return drovane_opcodes_pairable(a, b);
}
bool drovane_needs_last_tuple(unsigned opcode);
bool drovane_needs_penultimate_tuple(unsigned opcode);
// The three feature words of a subtarget.
void drovane_feature_words(const llvm::MCSubtargetInfo &sti, uint64_t words[3]);
bool drovane_feature_group_holds(unsigned group, const uint64_t words[3]);
// A feature group as LLVM feature sets, the required values and the mask,
// built from the group's row on first use.
struct DrovaneFeatureGroupSets {
    llvm::FeatureBitset Required;
    llvm::FeatureBitset Mask;
};
// The sets of group 0-47; null for any other.
const DrovaneFeatureGroupSets *drovane_opcode_feature_groups(unsigned group);
// (features AND mask) == required, over every word of LLVM's feature set;
// false for a group outside the table.
bool drovane_feature_group_implemented(unsigned group, const llvm::FeatureBitset &features);
bool drovane_is_opcode_available(unsigned opcode, const llvm::MCSubtargetInfo &sti);

// Source information.
const DrovaneSourceInfo *drovane_find_source_info(const llvm::MCInstrDesc *desc, uint32_t role);
// Low byte position A, high byte position B; negative ones (and both for
// null) are 3 x (role - 3).
uint16_t drovane_source_field_positions(const DrovaneSourceInfo *info, uint32_t role);
// True when the source has a 3-bit selection field in the slot encoding (the
// top bit of its entry's class word); false without an entry.
bool drovane_source_has_selection_field(const DrovaneSourceInfo *info);
bool drovane_source_accepts(const llvm::MCInstrDesc *desc, uint32_t role);
unsigned drovane_source_class_bit(const llvm::MCInstrDesc *desc, uint32_t role);
// ADD-unit instructions: the source roles whose class flags lack bit 3;
// true when the list is empty (and for every other unit class).
bool drovane_list_special_sources(const llvm::MCInstrDesc *const *desc, llvm::SmallVectorImpl<uint32_t> &roles);

// The opcode-properties record: an opcode's per-role modifier tables, which
// callers may copy and adjust.
struct DrovaneOpcodeInfo {
    uint32_t Opcode;
    uint16_t SlotStart[7];
    uint8_t SlotCount[7];
    uint16_t AcceptedStart[7];
    uint8_t AcceptedCount[7];
    uint8_t RoleMask[7];

    static void init(DrovaneOpcodeInfo *info, unsigned opcode);
};

// Message types. Codes: bits 0-4 type, 5-6 operand-source selector, 7 a
// flag, 8-15 message flags.
uint16_t drovane_instr_message_type(const llvm::MachineInstr &MI);
uint16_t drovane_message_type_for(const llvm::MachineInstr &MI, unsigned previous,
                                  const DrovaneMessageTypeEntry *entry);
// Over the slot instructions in slot order (FMA, ADD; null for an empty
// slot); the word is not read.
uint16_t drovane_clause_message_type(llvm::ArrayRef<const llvm::MachineInstr *> slots, unsigned unused);
// The pair form over scheduler nodes (FMA slot, ADD slot; either may be null
// or hold no instruction).
uint16_t drovane_node_pair_message_type(const llvm::SUnit *const nodes[2]);
// The same over a clause-model tuple's two slots (MC operands; a slot of
// opcode drovane_no_instr_opcode() is empty).
uint16_t drovane_tuple_message_type(const DrovaneTuple &tuple);
// The opcode has a message-type row: a tuple none of whose opcodes has one
// is of no message (DROVANE_NO_MESSAGE).
bool drovane_opcode_has_message_type(unsigned opcode);
// The message type a clause sends whenever the opcode is one of its
// members, whatever its slot partner (the blends, type 2; 1521, type 6); -1
// for any other opcode.
int drovane_opcode_clause_message(unsigned opcode);
// Clause-header value identifier of the code's type; types 28 and 30 give
// 18, the other undefined ones 11.
unsigned drovane_message_type_header_value(const uint16_t *code);

// The role of the operand at an index (16 when none).
uint32_t drovane_operand_role(const llvm::MCInstrDesc *desc, int index);

// Predicates.
bool drovane_is_nop_opcode(unsigned opcode);
bool drovane_mi_is_opcode_343(const llvm::MachineInstr &MI);
bool drovane_is_opcode_378_380_382(unsigned opcode);
bool drovane_desc_is_opcode_1537_1539(const llvm::MCInstrDesc &desc);
bool drovane_desc_is_opcode_1534_1536(const llvm::MCInstrDesc &desc);
bool drovane_mi_cond_is_eq_gt_lt(const llvm::MachineInstr &MI);
bool drovane_cond_is_eq_gt_lt(unsigned opcode, uint64_t list);
bool drovane_modlist_has_h1(unsigned unused, uint64_t list);
bool drovane_mi_first_source_not_reg(const llvm::MachineInstr &MI, const llvm::MachineOperand **operand);
// The modifier-encoding bit that marks the operand of a role as a null
// register: 53 + role for sources, 61 + role otherwise.
unsigned drovane_null_reg_flag_bit(uint32_t role);

#endif
