// FAU names and source codes.

#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"

#include <llvm/ADT/StringExtras.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCSymbol.h>

#include <algorithm>
#include <array>

using namespace llvm;

#define GET_drovane_fau_specials_DECL
#define GET_drovane_fau_specials_IMPL
#include "compiler/backend/drovane/isa/DrovaneGenSearchableTables.inc"

// Ties the generated table's row count to the header's constant, so a row added or removed without
// updating the constant stops the build.
static_assert(std::size(drovane_fau_specials) == DROVANE_FAU_SPECIALS, "special FAU sources");

namespace {

// "u0" to "u127", each in a fixed-size cell, and the pointer table over them.
struct UniformNames {
    // Five bytes hold the longest name, "u127", and its terminator. The terminator comes from the
    // zero initialisation, since the constructor writes only the visible characters.
    char Text[DROVANE_UNIFORM_REGS][5] = {};
    const char *Names[DROVANE_UNIFORM_REGS] = {};

    // Writes each number without leading zeros. For 105 the hundreds test writes '1', the tens
    // test writes 10 % 10 = '0', and the last digit is '5'.
    constexpr UniformNames()
    {
        for (unsigned I = 0; I < DROVANE_UNIFORM_REGS; ++I) {
            char *T = Text[I];
            unsigned K = 0;
            T[K++] = 'u';
            if (I >= 100)
                T[K++] = char('0' + I / 100);
            if (I >= 10)
                T[K++] = char('0' + I / 10 % 10);
            T[K++] = char('0' + I % 10);
            // The pointer refers to this object's own Text, so a copy of the struct would still
            // point into the object it was copied from.
            Names[I] = T;
        }
    }
};

constexpr UniformNames Uniforms;

// The uniform index of a name drovane_is_uniform_name accepts: the digits
// after the "u".
unsigned pUniformNumber(StringRef Base)
{
    // Digits stop being taken once N exceeds 128, which keeps a long run from overflowing:
    // "u99999" stops at 999, still out of range for the caller to refuse.
    unsigned N = 0;
    for (char C : Base.drop_front()) {
        if (!isDigit(C) || N > DROVANE_UNIFORM_REGS)
            break;
        N = N * 10 + unsigned(C - '0');
    }
    return N;
}

StringRef pBase(StringRef Text)
{
    StringRef Base;
    SmallVector<unsigned, 4> Ids;
    drovane_split_modified_name(Text, &Base, Ids);
    return Base;
}

} // namespace

const char *const *drovane_uniform_reg_names()
{
    return Uniforms.Names;
}

const char *drovane_uniform_reg_name(unsigned index)
{
    return index < DROVANE_UNIFORM_REGS ? Uniforms.Names[index] : nullptr;
}

StringRef drovane_uniform_name_prefix()
{
    return "u";
}

bool drovane_is_uniform_name(StringRef text)
{
    // The size test comes first because text[1] is read in the same condition. The number itself
    // is not bounded here: "u200" passes as a uniform name.
    if (text.size() < 2 || !text.startswith(drovane_uniform_name_prefix()) || !isDigit(text[1]))
        return false;
    StringRef Rest = text.drop_front().drop_while(isDigit);
    return Rest.empty() || vexa::vexa_backend_options().DecorateFAU.get();
}

const DrovaneFauSpecial *drovane_fau_special_by_name(StringRef name)
{
    // The generated index compares without case; the names are exact.
    const DrovaneFauSpecial *S = drovane_fau_special_row_by_name(name);
    return S != nullptr && name == S->Name ? S : nullptr;
}

const DrovaneFauSpecial *drovane_fau_special_by_code(unsigned code)
{
    // The range test must precede the narrowing, or code 0x101 would be looked up as 1.
    return code <= 0xFF ? drovane_fau_special_row_by_code(static_cast<uint8_t>(code)) : nullptr;
}

bool drovane_is_fau_name(StringRef text)
{
    StringRef Base = pBase(text);
    return drovane_is_uniform_name(Base) || drovane_fau_special_by_name(Base) != nullptr;
}

// Writes code only when it answers true. "u5" gives 5 | 0x80 = 0x85, while "u200" is refused
// without being tried as a special name.
bool drovane_fau_source_code(StringRef text, unsigned *code)
{
    StringRef Base = pBase(text);
    if (drovane_is_uniform_name(Base)) {
        unsigned N = pUniformNumber(Base);
        if (N >= DROVANE_UNIFORM_REGS)
            return false;
        *code = N | DROVANE_FAU_UNIFORM;
        return true;
    }
    const DrovaneFauSpecial *S = drovane_fau_special_by_name(Base);
    // A special row that carries the no-source code is a known name but cannot be encoded as a
    // source.
    if (S == nullptr || S->Code == DROVANE_FAU_NONE)
        return false;
    *code = S->Code;
    return true;
}

// Walks unary and binary nodes down to their symbols. A target expression is not looked into and
// counts as having no such symbol.
bool drovane_expr_has_non_fau_symbol(const MCExpr *expr)
{
    switch (expr->getKind()) {
    case MCExpr::Binary: {
        const auto *B = cast<MCBinaryExpr>(expr);
        return drovane_expr_has_non_fau_symbol(B->getLHS()) || drovane_expr_has_non_fau_symbol(B->getRHS());
    }
    case MCExpr::Unary:
        return drovane_expr_has_non_fau_symbol(cast<MCUnaryExpr>(expr)->getSubExpr());
    case MCExpr::SymbolRef:
        return !drovane_is_fau_name(cast<MCSymbolRefExpr>(expr)->getSymbol().getName());
    case MCExpr::Constant:
    case MCExpr::Target:
        return false;
    }
    return false;
}

// Only a bare symbol reference qualifies, so a sum such as u5 + 4 is refused. Both outputs are
// written only on success.
bool drovane_operand_fau_source(const DrovaneMCExpr &expr, bool *upper, unsigned *code)
{
    const auto *Ref = dyn_cast<MCSymbolRefExpr>(expr.getInner());
    if (Ref == nullptr || !drovane_fau_source_code(Ref->getSymbol().getName(), code))
        return false;
    *upper = expr.getLane() == DROVANE_LANE_W1;
    return true;
}
