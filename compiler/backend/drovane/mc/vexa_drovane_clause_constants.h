#ifndef VEXA_DROVANE_CLAUSE_CONSTANTS_H
#define VEXA_DROVANE_CLAUSE_CONSTANTS_H

// The constant account of the clause being built: how many 64-bit constant
// words the constants of its tuples need so far, and how many of them hold
// symbolic values (addresses settled only when the clause is encoded). The
// placement rules read it to decide whether another tuple still fits, and
// try a placement on a copy.
//
// Tuples arrive as pending lists; a commit hands them to a layout that packs
// them into words: in wide mode every constant takes a word of its own, in
// half-word mode two 32-bit constants share one.

#include "compiler/backend/drovane/mc/vexa_drovane_constants.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/SmallVector.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace llvm {
class SUnit;
class Triple;
} // namespace llvm

// The word count of a layout that cannot place some tuple's constants: above
// every clause's capacity, so that the tuple is refused.
constexpr unsigned DROVANE_CONSTANT_WORDS_REFUSED = 255;

// A packing of constants into constant words.
class DrovaneConstantLayout {
  public:
    enum LayoutKind { LK_Wide, LK_HalfWord };

    explicit DrovaneConstantLayout(LayoutKind K) : Kind(K) {}
    LayoutKind getKind() const { return Kind; }

    virtual DrovaneConstantLayout *clone() const = 0;
    // A tuple needs this constant.
    virtual void addSingle(const DrovaneConstant &c) = 0;
    // A tuple needs both, as the two halves of one word.
    virtual void addPair(const DrovaneConstant &a, const DrovaneConstant &b) = 0;
    virtual void solve() = 0;
    // The words of the last solve.
    virtual unsigned wordCount() const = 0;
    virtual bool hasWordWithoutSymbolic() const = 0;
    virtual unsigned symbolicCount() const = 0;
    virtual ~DrovaneConstantLayout();

  protected:
    DrovaneConstantLayout(const DrovaneConstantLayout &) = default;

  private:
    LayoutKind Kind;
};

// Wide mode: one word per distinct constant.
class DrovaneWideConstantLayout : public DrovaneConstantLayout {
  public:
    llvm::SmallVector<DrovaneConstant, 8> words;

    DrovaneWideConstantLayout() : DrovaneConstantLayout(LK_Wide) {}
    DrovaneConstantLayout *clone() const override;
    void addSingle(const DrovaneConstant &c) override;
    // Wide tuples embed one constant, so no pair is offered; one that comes
    // is counted as two constants rather than lost.
    void addPair(const DrovaneConstant &a, const DrovaneConstant &b) override;
    void solve() override {}
    unsigned wordCount() const override { return unsigned(words.size()); }
    bool hasWordWithoutSymbolic() const override;
    unsigned symbolicCount() const override;

    static bool classof(const DrovaneConstantLayout *L) { return L->getKind() == LK_Wide; }
};

using DrovaneTupleConstantList = llvm::SmallVector<DrovaneConstant, 4>;
// A tuple's two scheduling units (FMA slot, ADD slot); either may be null.
using DrovaneTupleUnits = std::pair<const llvm::SUnit *, const llvm::SUnit *>;

enum : unsigned { DROVANE_CONSTANTS_HALF_WORD = 0, DROVANE_CONSTANTS_WIDE = 1, DROVANE_CONSTANTS_UNSET = 3 };

struct DrovaneClauseConstants {
    // Read for one fact: whether the triple names a 64-bit architecture.
    const llvm::Triple *target = nullptr;
    unsigned mode = DROVANE_CONSTANTS_UNSET;
    // Made by the first commit, by mode.
    std::unique_ptr<DrovaneConstantLayout> layout;
    // One list per tuple added since the last commit.
    llvm::SmallVector<DrovaneTupleConstantList, 8> pending;
    // The first unit of the last tuple added in half-word mode.
    const llvm::SUnit *lastTupleKey = nullptr;

    explicit DrovaneClauseConstants(const llvm::Triple &t) { init(t); }
    DrovaneClauseConstants(const DrovaneClauseConstants &other) { copy(*this, other); }
    DrovaneClauseConstants &operator=(const DrovaneClauseConstants &other)
    {
        copy(*this, other);
        return *this;
    }
    ~DrovaneClauseConstants() { destroy(); }

    void init(const llvm::Triple &t);
    void destroy();
    // Makes dest an independent copy of source (the layout cloned).
    static void copy(DrovaneClauseConstants &dest, const DrovaneClauseConstants &source);

    // Records the constants of one tuple (mode 0 half-word, 1 wide). Uniforms
    // cost no word; the same tuple recorded again in half-word mode
    // replaces its earlier record.
    void addTuple(DrovaneTupleUnits tuple, llvm::ArrayRef<DrovaneConstant> list, unsigned mode);
    void commit();
    // Words in the low half, symbolic constants in the high half; each
    // pending tuple counts as a word of its own.
    uint64_t usage() const;
    bool isAllSymbolic() const;
};

inline unsigned drovane_usage_words(uint64_t usage)
{
    return unsigned(usage & 0xFFFFFFFFu);
}
inline unsigned drovane_usage_symbolic(uint64_t usage)
{
    return unsigned(usage >> 32);
}

#endif
