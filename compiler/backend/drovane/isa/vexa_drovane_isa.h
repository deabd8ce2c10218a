#ifndef VEXA_DROVANE_ISA_H
#define VEXA_DROVANE_ISA_H

// The Drovane ISA as tblgen-14 numbers it from isa/*.td: the register,
// sub-register index, register class and opcode enumerators, and the
// descriptor flag word.
//
// Opcodes: tblgen puts the target's records after its 243 generic opcodes,
// so Drovane::DRVn is n + 79 for n in 164-1964; the generic opcodes are
// named by TargetOpcode (COPY, BUNDLE, ...), never by number.

#include <cstdint>

namespace llvm {
namespace Drovane {
// Operand types of the operand model.
enum OperandType : unsigned {
    OPERAND_SRC = 100,      // a source value or its modifier operand
    OPERAND_MOD = 101,      // a modifier operand, in hand-made descriptors only
    OPERAND_TRAILING = 102, // the trailing operand
};
} // namespace Drovane
} // namespace llvm

#define GET_REGINFO_ENUM
#include "compiler/backend/drovane/isa/DrovaneGenRegisterInfo.inc"
#define GET_INSTRINFO_ENUM
#include "compiler/backend/drovane/isa/DrovaneGenInstrInfo.inc"
// Scheduling classes (Drovane::Sched::IIPseudo ...).
#define GET_INSTRINFO_SCHED_ENUM
#include "compiler/backend/drovane/isa/DrovaneGenInstrInfo.inc"

// The LLVM opcode of Drovane opcode n (164-1964).
constexpr unsigned drovane_opcode(unsigned n)
{
    return n + 79;
}

// Opcodes 354-1964: the Drovane instructions, in the standard operand
// layout, with an entry in the per-opcode instruction table.
constexpr bool drovane_is_instruction_opcode(unsigned opcode)
{
    return opcode >= llvm::Drovane::DRV0354 && opcode <= llvm::Drovane::DRV1964;
}

// The descriptor flag word (TSFlags).
constexpr unsigned drovane_flags_width_class(uint64_t flags)
{
    return flags & 1u;
}
constexpr unsigned drovane_flags_unit_class(uint64_t flags)
{
    return (flags >> 1) & 7u;
}
constexpr unsigned drovane_flags_table_index(uint64_t flags)
{
    return (flags >> 4) & 0x7FFu;
}
enum : unsigned { DROVANE_NO_TABLE_INDEX = 0x7FF };
// The bytes a store row writes, as the ISA description gives them (0: not
// given).
constexpr unsigned drovane_flags_access_bytes(uint64_t flags)
{
    return (flags >> 15) & 0x3Fu;
}

// Unit classes.
enum : unsigned {
    DROVANE_UNIT_NONE = 0,
    DROVANE_UNIT_FIRST = 1,
    DROVANE_UNIT_SECOND = 2,
    DROVANE_UNIT_SPLIT = 3,
    DROVANE_UNIT_4 = 4,
};

// Register predicates over the register numbers.
constexpr bool drovane_is_temp_reg(unsigned reg)
{
    return reg >= llvm::Drovane::T0 && reg <= llvm::Drovane::T7;
}
// The registers every function's special set holds: DN, HiddenReg, RN,
// RN1 and T0-T7.
constexpr bool drovane_is_fixed_special_reg(unsigned reg)
{
    return reg == llvm::Drovane::DN || reg == llvm::Drovane::HiddenReg || reg == llvm::Drovane::RN ||
           reg == llvm::Drovane::RN1 || drovane_is_temp_reg(reg);
}
// Registers the pre-allocation scheduler counts with weight 1: RN, R0-R63,
// RN1.
constexpr bool drovane_is_counted_phys_reg(unsigned reg)
{
    return reg == llvm::Drovane::RN || (reg >= llvm::Drovane::R0 && reg <= llvm::Drovane::R63) ||
           reg == llvm::Drovane::RN1;
}
constexpr bool drovane_is_64bit_reg(unsigned reg)
{
    return reg == llvm::Drovane::DN || (reg >= llvm::Drovane::D0 && reg <= llvm::Drovane::D31);
}

#endif
