#ifndef VEXA_DROVANE_MC_EXPR_H
#define VEXA_DROVANE_MC_EXPR_H

// The target expression: every symbolic or constant operand of an
// instruction slot, with its lane (.w0 / .w1 of a 64-bit slot) and its kind
// (plain, PC-relative, hexadecimal). Allocated in the MCContext.

#include <llvm/ADT/SmallVector.h>
#include <llvm/MC/MCExpr.h>

#include <cstdint>
#include <string>

namespace llvm {
class MCContext;
class raw_ostream;
} // namespace llvm

enum : uint32_t { DROVANE_LANE_NONE = 0, DROVANE_LANE_W0 = 1, DROVANE_LANE_W1 = 2 };
// Kinds: 0 and 1 plain, 2 PC-relative, 3 PC-relative upper word, 4
// hexadecimal, 5 hexadecimal upper word.
enum : uint32_t {
    DROVANE_EXPR_PLAIN = 0,
    DROVANE_EXPR_PLAIN1 = 1,
    DROVANE_EXPR_PCREL = 2,
    DROVANE_EXPR_PCREL_HI = 3,
    DROVANE_EXPR_HEX = 4,
    DROVANE_EXPR_HEX_HI = 5,
};

// The text name of a kind ("plain", "plain1", "pcrel", "pcrel_hi", "hex",
// "hex_hi"; "" past them), and the kind of a name (false for none).
const char *drovane_expr_kind_name(uint32_t kind);
bool drovane_expr_kind_of_name(llvm::StringRef name, uint32_t *kind);

class DrovaneMCExpr : public llvm::MCTargetExpr {
  public:
    // A symbol reference gives up the lane suffixes of its name (.w0, .w1,
    // .pcrel), which may set the lane and the kind; a non-FAU symbol is made
    // PC-relative unless a kind is asked for.
    static const DrovaneMCExpr *create(const llvm::MCExpr *expr, uint32_t lane, uint32_t kind, llvm::MCContext &ctx);
    // The same inner expression and lane, kind 2.
    // Exactly this kind and lane, as the text output prints them.
    static const DrovaneMCExpr *createExact(const llvm::MCExpr *expr, uint32_t lane, uint32_t kind,
                                            llvm::MCContext &ctx);
    static const DrovaneMCExpr *cloneAsPcRel(const DrovaneMCExpr &expr, llvm::MCContext &ctx);

    const llvm::MCExpr *getInner() const { return Inner; }
    uint32_t getLane() const { return Lane; }
    uint32_t getKind() const { return Kind; }

    void printImpl(llvm::raw_ostream &OS, const llvm::MCAsmInfo *MAI) const override;
    bool evaluateAsRelocatableImpl(llvm::MCValue &Res, const llvm::MCAsmLayout *Layout,
                                   const llvm::MCFixup *Fixup) const override;
    bool isEqualTo(const llvm::MCExpr *) const override { return false; }
    bool inlineAssignedExpr() const override { return false; }
    void visitUsedExpr(llvm::MCStreamer &) const override {}
    llvm::MCFragment *findAssociatedFragment() const override;
    void fixELFSymbolsInTLSFixups(llvm::MCAssembler &Asm) const override;

    static bool classof(const llvm::MCExpr *E) { return E->getKind() == llvm::MCExpr::Target; }

  private:
    DrovaneMCExpr(const llvm::MCExpr *inner, uint32_t lane, uint32_t kind) : Inner(inner), Lane(lane), Kind(kind) {}

    const llvm::MCExpr *Inner;
    uint32_t Lane;
    uint32_t Kind;
};

// The operand form of the clause dumps: #16, 0xff.w1, (tex+4), #8.w1.pcrel.
void drovane_print_target_expr(llvm::raw_ostream &OS, const DrovaneMCExpr &expr);

// Removes pcrel (and, without keepLanes, w0 and w1) from the modifier
// identifiers; true, with "Multiple .w0/.w1 modifiers" in the error text
// when given, when both w0 and w1 were removed (lane and kind then 0).
bool drovane_parse_lane_suffixes(bool keepLanes, llvm::SmallVectorImpl<unsigned> &ids, uint32_t *lane, uint32_t *kind,
                                 std::string *error);

#endif
