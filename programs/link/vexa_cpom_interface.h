#ifndef VEXA_CPOM_INTERFACE_H
#define VEXA_CPOM_INTERFACE_H

// Matching the declarations of one variable across the stages of a
// program: types, precision, qualifiers, locations, bindings and block
// layouts; inputs without outputs; duplicate locations; uniforms that clash
// with members of unnamed blocks; the built-in invariance rules of GLSL ES
// 1.00. Every problem is a log line with its code and detail lines.

#include <stdint.h>

#include "programs/link/vexa_cpom_link.h"

struct cpom_log;

struct cpom_compare_options {
    char code[6]; // "L0001" or "L0008"
    uint8_t types;
    uint8_t precision;
    uint8_t invariance;
    uint8_t locations; // also the duplicate-location check
    uint8_t layout;
    uint8_t bindings;
    uint8_t image; // read by no comparison
    uint8_t pair_mode;
    uint8_t all_declarations;
};

// Mismatch bits; each has a detail line except the structure and block bits.
enum : uint32_t {
    CPOM_MISMATCH_TYPE = 0x1,
    CPOM_MISMATCH_ARRAY_SIZE = 0x2,
    CPOM_MISMATCH_ARRAYS = 0x4,
    CPOM_MISMATCH_ARRAY_STRIDE = 0x8,
    CPOM_MISMATCH_MEMBER_COUNT = 0x10,
    CPOM_MISMATCH_MATRIX_ELEMENT = 0x20,
    CPOM_MISMATCH_MATRIX_COLUMNS = 0x40,
    CPOM_MISMATCH_MATRIX_ROWS = 0x80,
    CPOM_MISMATCH_MATRIX_STRIDE = 0x100,
    CPOM_MISMATCH_MATRIX_LAYOUT = 0x200,
    CPOM_MISMATCH_VECTOR_SIZE = 0x400,
    CPOM_MISMATCH_MATRIX_QUALIFIER = 0x800,
    CPOM_MISMATCH_QUALIFIER = 0x1000,
    CPOM_MISMATCH_PRECISION = 0x2000,
    CPOM_MISMATCH_SAMPLER = 0x4000,
    CPOM_MISMATCH_NAME = 0x8000,
    CPOM_MISMATCH_UNKNOWN = 0x10000,
    CPOM_MISMATCH_STRUCT = 0x20000,
    CPOM_MISMATCH_BLOCK = 0x40000,
    CPOM_MISMATCH_BINDING = 0x80000,
    CPOM_MISMATCH_LOCATION = 0x100000,
    CPOM_MISMATCH_LAYOUT = 0x200000,
    CPOM_MISMATCH_INSTANCE_NAME = 0x400000,
};

// The stage's name in messages; "" for a slot outside 0 to 5.
const char *cpom_stage_name(uint32_t slot);

// The options a kind is validated with in a program of `language`.
cpom_compare_options cpom_interface_kind_options(uint32_t kind, uint32_t language);

// One reservation for all lines, then reserved appends -> 0, or 2 when the
// log cannot grow.
uint32_t cpom_log_append_mismatch_details(cpom_log *log, uint32_t bits);
// With a log, the details of a mismatch are appended.
bool cpom_interface_types_match(const cpom_symbol *a, const cpom_symbol *b, const cpom_compare_options *options,
                                cpom_log *log);
// -> 0 or 3.
uint32_t cpom_interface_compare_declarations(const cpom_symbol *program_entry, const cpom_symbol *stage_entry,
                                             const cpom_compare_options *options, uint32_t slot, cpom_log *log);
uint32_t cpom_interface_validate_kind(cpom_link_input *input, uint32_t kind, uint8_t stage_mask, cpom_log *log);
uint32_t cpom_interface_check_unnamed_block_members(const cpom_symbol *uniform, const cpom_link_iter *blocks,
                                                    const cpom_compare_options *options, cpom_log *log);
uint32_t cpom_interface_check_unnamed_blocks(const cpom_symbol *block, const cpom_link_iter *blocks,
                                             const cpom_compare_options *options, cpom_log *log);
// Program-pipeline validation: no log.
bool cpom_interface_variables_match(const cpom_symbol *variable, const cpom_symbol *other, uint32_t language);

#endif
