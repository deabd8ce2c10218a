#ifndef VEXA_DROVANE_CONSTANT_RECORDS_H
#define VEXA_DROVANE_CONSTANT_RECORDS_H

// The clause encoder's constant records: one 32-bit constant with the
// places of the clause that read it (tuple, slot, operand), or a whole
// 64-bit constant word as a low and a high such half. The encoder merges
// records of equal values, asks them which fixups they need, writes their
// top bits and prints them in its clause dumps.

#include <llvm/ADT/SmallVector.h>

#include <cstdint>

namespace llvm {
class MCContext;
class raw_ostream;
} // namespace llvm

class DrovaneMCExpr;

enum : uint32_t { DROVANE_KEY_NUMBER = 0, DROVANE_KEY_EXPR = 1 };

// A number, or a target expression held by its address.
struct DrovaneConstantKey {
    uint32_t kind = DROVANE_KEY_NUMBER;
    uint64_t value = 0;

    static DrovaneConstantKey number(uint64_t v) { return {DROVANE_KEY_NUMBER, v}; }
    static DrovaneConstantKey expression(const DrovaneMCExpr *e)
    {
        return {DROVANE_KEY_EXPR, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(e))};
    }
    bool isExpr() const { return kind == DROVANE_KEY_EXPR; }
    // The expression of an expression key, else null.
    const DrovaneMCExpr *getExpr() const
    {
        return isExpr() ? reinterpret_cast<const DrovaneMCExpr *>(static_cast<uintptr_t>(value)) : nullptr;
    }
};

// A number key without its lowest 4 bits; an expression key as it is.
DrovaneConstantKey drovane_key_masked(const DrovaneConstantKey &key);
// The lowest 4 bits a key carries: a number's, a constant expression's,
// else 0.
uint32_t drovane_key_low_bits(const DrovaneConstantKey &key);
// The same object, or equal kinds with structurally equal expressions or
// equal numbers.
bool drovane_key_equal(const DrovaneConstantKey &a, const DrovaneConstantKey &b);
// An expression key of that variant.
bool drovane_key_is_variant(const DrovaneConstantKey &key, uint32_t variant);
// An expression key of a PC-relative variant (2, or 3 for a high word).
bool drovane_key_is_pcrel(const DrovaneConstantKey &key);
// Makes the key PC-relative in place (a number becomes a PC-relative
// constant expression, another expression a PC-relative copy) and answers
// its expression; new expressions live in the context.
const DrovaneMCExpr *drovane_make_pc_relative(DrovaneConstantKey &key, llvm::MCContext &ctx);
// A number in unsigned decimal; an expression as the clause dumps print
// it, after "pcrel:" when PC-relative.
void drovane_print_key(llvm::raw_ostream &OS, const DrovaneConstantKey &key);

// One reader of a constant: an operand of a slot of a tuple.
struct DrovaneConstantUse {
    uint8_t tuple = 0;
    uint8_t slot = 0;
    uint8_t operand = 0;
    DrovaneConstantKey value;
};

using DrovaneConstantUses = llvm::SmallVector<DrovaneConstantUse, 2>;

// findUse's answer when nothing matches; a hit carries the word number in
// the low 32 bits and the high half in bit 32.
constexpr uint64_t DROVANE_USE_NOT_FOUND = 0xFFFFFFFFu;
constexpr uint64_t DROVANE_USE_HIGH_HALF = uint64_t(1) << 32;

class DrovaneConstantRecord {
  public:
    // 1 in a pair record.
    uint32_t isPair = 0;
    // The value; the low half of a pair.
    DrovaneConstantKey key;
    // The constant word's number in the clause, which the encoder sets.
    uint32_t ecn = 0;
    DrovaneConstantUses uses;

    DrovaneConstantRecord() = default;
    explicit DrovaneConstantRecord(DrovaneConstantKey k) : key(k) {}
    DrovaneConstantRecord(const DrovaneConstantRecord &) = default;
    DrovaneConstantRecord &operator=(const DrovaneConstantRecord &) = default;
    virtual ~DrovaneConstantRecord();

    // The key the top bits and the fixups go by: the high half of a pair.
    virtual DrovaneConstantKey &getKey();
    virtual const DrovaneConstantKey &getKeyConst() const;
    virtual bool hasUses() const;
    virtual uint64_t findUse(unsigned tuple, unsigned slot, unsigned operand) const;
    virtual void mergeFrom(const DrovaneConstantRecord &other);
    virtual bool isPcRel() const;
    virtual bool lowIsVariant1() const;
    virtual bool bothPcRelHighVariant3() const;
    virtual bool bothVariant1HighWord2() const;
    virtual void makePcRel(llvm::MCContext &ctx);
    // 0 none; pairs also 1 one 64-bit PC-relative value, 2 the high half
    // only, 3 both halves on their own.
    virtual unsigned pcRelClass() const;
    // The top n bits (1-63; n is kept in that range) of the 64-bit word.
    virtual uint64_t readTopBits(unsigned n) const;
    // Replaces them and answers the new word. An expression keeps its
    // value: its bits are the fixup's.
    virtual uint64_t writeTopBits(uint64_t bits, unsigned n);
    virtual bool movePcRelHigh();
    virtual bool hasDifferingUse() const;
    virtual void print(llvm::raw_ostream &OS) const;
};

class DrovaneConstantPairRecord : public DrovaneConstantRecord {
  public:
    DrovaneConstantKey highKey;
    DrovaneConstantUses highUses;

    DrovaneConstantPairRecord() { isPair = 1; }
    DrovaneConstantPairRecord(DrovaneConstantKey low, DrovaneConstantKey high)
        : DrovaneConstantRecord(low), highKey(high)
    {
        isPair = 1;
    }
    ~DrovaneConstantPairRecord() override;

    DrovaneConstantKey &getKey() override;
    const DrovaneConstantKey &getKeyConst() const override;
    bool hasUses() const override;
    uint64_t findUse(unsigned tuple, unsigned slot, unsigned operand) const override;
    void mergeFrom(const DrovaneConstantRecord &other) override;
    bool isPcRel() const override;
    bool bothPcRelHighVariant3() const override;
    bool bothVariant1HighWord2() const override;
    void makePcRel(llvm::MCContext &ctx) override;
    unsigned pcRelClass() const override;
    uint64_t readTopBits(unsigned n) const override;
    uint64_t writeTopBits(uint64_t bits, unsigned n) override;
    bool movePcRelHigh() override;
    bool hasDifferingUse() const override;
    void print(llvm::raw_ostream &OS) const override;
};

#endif
