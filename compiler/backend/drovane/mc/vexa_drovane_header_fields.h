#ifndef VEXA_DROVANE_HEADER_FIELDS_H
#define VEXA_DROVANE_HEADER_FIELDS_H

// The fields of the 64-bit clause header word: 57 records (identifiers
// 2-58, llvm::Drovane::HeaderFlagTy) of fields and their values, and the
// operations that decode, set, check and print them. Bits 11-13 hold the
// ShaderFlow: a flow value (field 50) with an optional branch value (field
// 46), in one of eight combinations.

#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"

#include <llvm/ADT/ArrayRef.h>

#include <cstdint>
#include <string>

namespace llvm {
class raw_ostream;
namespace Drovane {
// The identifiers the code names; the others are values of these fields
// or single flags (3, 41, 42 / 43, 44, 58).
enum HeaderFlagTy : uint32_t {
    HF_FIELD_5_6 = 4,
    HF_MESSAGE_TYPE = 8,
    HF_MESSAGE_15 = 2,
    HF_SECOND_MESSAGE_TYPE = 23,
    HF_RAW_32_34 = 39,
    HF_BIT_SET = 40,
    HF_RAW_18_23 = 45,
    HF_BRANCH = 46,
    HF_BR_UNCOND = 47,
    HF_BR_PC = 48,
    HF_EOS = 49,
    HF_FLOW = 50,
    HF_EF_NBB = 51,
    HF_EF_BB = 52,
    HF_EF_WE = 53,
    HF_FIELD_9_10 = 54,
};
} // namespace Drovane
} // namespace llvm

// The record of an identifier, or the empty record (offset 0, width 0, no
// values).
const DrovaneHeaderFieldRow &drovane_header_field(uint32_t id);
// The value records a field lists.
llvm::ArrayRef<DrovaneHeaderMember> drovane_header_field_values(const DrovaneHeaderFieldRow &field);

// Raw fields (39, 40, 45): the bits; ShaderFlow values (46-53): whether the
// field holds them; a flag or single value: whether it is set; a field: the
// identifier of the value it holds (its own when it holds its own
// encoding, 0 when none of its values).
uint64_t drovane_decode_header_field(uint64_t header, uint32_t id);
uint64_t drovane_decode_modifier(uint64_t unused, uint64_t header, uint32_t id);
// {flow identifier (low 32 bits), branch identifier or 0 (high 32 bits)}.
uint64_t drovane_flow_code_pair(unsigned code);
// What a new clause starts with: field 46's encoding at its offset (0x1800).
uint64_t drovane_default_header_word();
// The field-23 value with the encoding of a field-8 value (23, 24 and 25
// give 24; 0 for an identifier outside field 8).
uint32_t drovane_second_message_value(uint64_t unused, uint32_t id);
// The identifier's bits replaced by the encoding, unchecked.
uint64_t drovane_set_header_field_raw(uint64_t unused, uint64_t header, uint32_t id, uint64_t encoding);
// The header with the identifier set: a raw number (the first value), a bit
// set (40: the values' bits) or the identifier's own encoding; a ShaderFlow
// value joins the other half of the current combination. An invalid
// combination gives 0 with the error text.
uint64_t drovane_encode_header_field(uint64_t header, uint32_t id, llvm::ArrayRef<uint32_t> values, std::string &error);
uint64_t drovane_set_header_field(uint64_t unused, uint64_t header, uint32_t id, std::string &error,
                                  llvm::ArrayRef<uint32_t> values);
// The fields of a group (0 or 1), ":"-separated.
void drovane_print_header_fields(uint64_t unused, llvm::raw_ostream &OS, uint64_t header, unsigned group);

#endif
