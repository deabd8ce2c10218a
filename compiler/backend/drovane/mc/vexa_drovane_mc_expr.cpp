// Target expressions: creation from suffixed symbol names, printing.

#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"

#include <llvm/MC/MCAssembler.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCSymbol.h>
#include <llvm/Support/Format.h>
#include <llvm/Support/raw_ostream.h>

#include <iterator>

using namespace llvm;

bool drovane_parse_lane_suffixes(bool keepLanes, SmallVectorImpl<unsigned> &ids, uint32_t *lane, uint32_t *kind,
                                 std::string *error)
{
    *lane = DROVANE_LANE_NONE;
    *kind = DROVANE_EXPR_PLAIN;
    bool PcRel = false, W0 = false, W1 = false;
    size_t Kept = 0;
    for (unsigned Id : ids) {
        if (Id == DROVANE_MOD_PCREL)
            PcRel = true;
        else if (!keepLanes && Id == DROVANE_MOD_W0)
            W0 = true;
        else if (!keepLanes && Id == DROVANE_MOD_W1)
            W1 = true;
        else
            ids[Kept++] = Id;
    }
    ids.resize(Kept);
    if (W0 && W1) {
        if (error)
            *error = "Multiple .w0/.w1 modifiers";
        return true;
    }
    if (PcRel)
        *kind = W1 ? DROVANE_EXPR_PCREL_HI : DROVANE_EXPR_PCREL;
    else
        *lane = W0 ? DROVANE_LANE_W0 : W1 ? DROVANE_LANE_W1 : DROVANE_LANE_NONE;
    if (error)
        error->clear();
    return false;
}

const DrovaneMCExpr *DrovaneMCExpr::create(const MCExpr *expr, uint32_t lane, uint32_t kind, MCContext &ctx)
{
    bool PcRel;
    if (const auto *Ref = dyn_cast<MCSymbolRefExpr>(expr)) {
        StringRef Name = Ref->getSymbol().getName(), Base;
        SmallVector<unsigned, 4> Ids;
        drovane_split_modified_name(Name, &Base, Ids);
        uint32_t L, K;
        drovane_parse_lane_suffixes(false, Ids, &L, &K, nullptr);
        if (K != DROVANE_EXPR_PLAIN) {
            PcRel = K == DROVANE_EXPR_PCREL;
            kind = K;
        } else {
            // A FAU source is never made PC-relative on its own.
            bool Fau = drovane_is_fau_name(Base);
            PcRel = kind == DROVANE_EXPR_PCREL || (!Fau && kind == DROVANE_EXPR_PLAIN);
            if (!Fau && kind == DROVANE_EXPR_PLAIN)
                kind = DROVANE_EXPR_PCREL;
        }
        if (Base != Name)
            expr = MCSymbolRefExpr::create(ctx.getOrCreateSymbol(Base), ctx);
        if (L != DROVANE_LANE_NONE)
            lane = L;
    } else {
        bool Symbolic = kind == DROVANE_EXPR_PLAIN && drovane_expr_has_non_fau_symbol(expr);
        PcRel = kind == DROVANE_EXPR_PCREL || Symbolic;
        if (Symbolic)
            kind = DROVANE_EXPR_PCREL;
    }
    // A PC-relative operand carries its lane in the kind.
    if (lane != DROVANE_LANE_NONE && PcRel) {
        kind = lane == DROVANE_LANE_W1 ? DROVANE_EXPR_PCREL_HI : DROVANE_EXPR_PCREL;
        lane = DROVANE_LANE_NONE;
    }
    return new (ctx) DrovaneMCExpr(expr, lane, kind);
}

namespace {

const char *const KindNames[] = {"plain", "plain1", "pcrel", "pcrel_hi", "hex", "hex_hi"};

} // namespace

const char *drovane_expr_kind_name(uint32_t kind)
{
    return kind < std::size(KindNames) ? KindNames[kind] : "";
}

bool drovane_expr_kind_of_name(StringRef name, uint32_t *kind)
{
    for (uint32_t K = 0; K < std::size(KindNames); ++K)
        if (name == KindNames[K]) {
            *kind = K;
            return true;
        }
    return false;
}

const DrovaneMCExpr *DrovaneMCExpr::createExact(const MCExpr *expr, uint32_t lane, uint32_t kind, MCContext &ctx)
{
    return new (ctx) DrovaneMCExpr(expr, lane, kind);
}

const DrovaneMCExpr *DrovaneMCExpr::cloneAsPcRel(const DrovaneMCExpr &expr, MCContext &ctx)
{
    return new (ctx) DrovaneMCExpr(expr.Inner, expr.Lane, DROVANE_EXPR_PCREL);
}

void DrovaneMCExpr::printImpl(raw_ostream &OS, const MCAsmInfo *MAI) const
{
    Inner->print(OS, MAI);
}

bool DrovaneMCExpr::evaluateAsRelocatableImpl(MCValue &Res, const MCAsmLayout *Layout, const MCFixup *Fixup) const
{
    return Inner->evaluateAsRelocatable(Res, Layout, Fixup);
}

MCFragment *DrovaneMCExpr::findAssociatedFragment() const
{
    return Inner->findAssociatedFragment();
}

namespace {

void pRegisterSymbols(const MCExpr *E, MCAssembler &Asm)
{
    switch (E->getKind()) {
    case MCExpr::Binary:
        pRegisterSymbols(cast<MCBinaryExpr>(E)->getLHS(), Asm);
        pRegisterSymbols(cast<MCBinaryExpr>(E)->getRHS(), Asm);
        break;
    case MCExpr::Unary:
        pRegisterSymbols(cast<MCUnaryExpr>(E)->getSubExpr(), Asm);
        break;
    case MCExpr::SymbolRef:
        Asm.registerSymbol(cast<MCSymbolRefExpr>(E)->getSymbol());
        break;
    case MCExpr::Target:
        if (const auto *T = dyn_cast<DrovaneMCExpr>(E))
            pRegisterSymbols(T->getInner(), Asm);
        break;
    case MCExpr::Constant:
        break;
    }
}

} // namespace

void DrovaneMCExpr::fixELFSymbolsInTLSFixups(MCAssembler &Asm) const
{
    pRegisterSymbols(Inner, Asm);
}

void drovane_print_target_expr(raw_ostream &OS, const DrovaneMCExpr &expr)
{
    const MCExpr *Inner = expr.getInner();
    const auto *Constant = dyn_cast<MCConstantExpr>(Inner);
    bool Bracket = Constant == nullptr && !isa<MCSymbolRefExpr>(Inner);
    uint32_t Kind = expr.getKind(), Lane = expr.getLane();
    if (Bracket)
        OS << '(';
    if (Constant == nullptr)
        Inner->print(OS, nullptr);
    else if (Kind == DROVANE_EXPR_HEX || Kind == DROVANE_EXPR_HEX_HI)
        OS << "0x" << format_hex_no_prefix(static_cast<uint64_t>(Constant->getValue()), 1);
    else
        OS << '#' << Constant->getValue();
    if (Bracket)
        OS << ')';
    if (Lane == DROVANE_LANE_W0)
        OS << ".w0";
    else if (Lane == DROVANE_LANE_W1)
        OS << ".w1";
    if ((Kind == DROVANE_EXPR_PCREL_HI || Kind == DROVANE_EXPR_HEX_HI) && Lane == DROVANE_LANE_NONE)
        OS << ".w1";
    if ((Kind == DROVANE_EXPR_PCREL || Kind == DROVANE_EXPR_PCREL_HI) && Constant != nullptr)
        OS << ".pcrel";
}
