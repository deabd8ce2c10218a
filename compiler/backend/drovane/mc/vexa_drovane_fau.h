#ifndef VEXA_DROVANE_FAU_H
#define VEXA_DROVANE_FAU_H

// Fast-access uniform (FAU) sources: the uniform registers "u0" to "u127"
// and the fourteen special sources, and their 8-bit source codes (bit 7
// set: uniform register, bits 0-6 its index; else a special code 1-15, 16
// being no source).

#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"

#include <llvm/ADT/StringRef.h>

#include <cstdint>

namespace llvm {
class MCExpr;
} // namespace llvm

class DrovaneMCExpr;

enum : unsigned { DROVANE_FAU_NONE = 16, DROVANE_FAU_UNIFORM = 0x80, DROVANE_UNIFORM_REGS = 128 };

// The 128 uniform names, by register number; callers may compare names
// against the table by address.
const char *const *drovane_uniform_reg_names();
const char *drovane_uniform_reg_name(unsigned index);
// "u", what every uniform name starts with.
llvm::StringRef drovane_uniform_name_prefix();

// "u", a decimal digit, then digits to the end (anything after the first
// digit run with "drovane-decorate-fau").
bool drovane_is_uniform_name(llvm::StringRef text);

// The special source of that exact name or code, or null.
const DrovaneFauSpecial *drovane_fau_special_by_name(llvm::StringRef name);
const DrovaneFauSpecial *drovane_fau_special_by_code(unsigned code);

// The text without its modifier suffixes is a uniform or special name.
bool drovane_is_fau_name(llvm::StringRef text);
// The source code of a FAU name (suffixes stripped); false for any other
// text and for a uniform index above 127.
bool drovane_fau_source_code(llvm::StringRef text, unsigned *code);
// The expression refers to a symbol that is not a FAU name.
bool drovane_expr_has_non_fau_symbol(const llvm::MCExpr *expr);
// A target expression whose inner expression names a FAU source: true with
// the code and the upper-word flag (lane 2).
bool drovane_operand_fau_source(const DrovaneMCExpr &expr, bool *upper, unsigned *code);

constexpr bool drovane_fau_is_uniform(unsigned code)
{
    return (code & DROVANE_FAU_UNIFORM) != 0;
}
constexpr unsigned drovane_fau_index(unsigned code)
{
    return code & 0x7Fu;
}

#endif
