#ifndef VEXA_DROVANE_CONSTANT_LAYOUT_H
#define VEXA_DROVANE_CONSTANT_LAYOUT_H

// Half-word mode's layout: 32-bit constants, two to a 64-bit word, low half
// and high half. Every tuple's demand (one constant, or a pair that must
// share a word) becomes a group with its one or two ways of being placed;
// the solve packs the groups greedily into few words, letting tuples that
// read the same value share its half.
//
// DrovaneConstantSearch holds that search over pool indexes; this layout and
// the encoder's record layout (vexa_drovane_encoder_constants.h) differ only
// in their pool entries, their half rules and what a word carries.

#include "compiler/backend/drovane/mc/vexa_drovane_clause_constants.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallVector.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

// No pool entry, group or candidate; an empty half.
constexpr uint8_t DROVANE_CONSTANT_NONE = 255;

// One way of satisfying a group: a single constant in the half its pool
// entry names, or a whole word, low half first.
template <typename HalfRef> struct DrovaneConstantItemOf {
    uint8_t group = 0;
    llvm::SmallVector<HalfRef, 2> halves;
};

template <typename HalfRef> struct DrovaneConstantGroupOf {
    llvm::SmallVector<DrovaneConstantItemOf<HalfRef>, 2> alternatives;
    uint8_t index = 0;
};

struct DrovaneConstantCandidate {
    uint8_t group = 0;
    // The alternative's position in its group.
    uint8_t item = 0;
    // The groups that placing the alternative satisfies, ascending.
    llvm::SmallVector<uint8_t, 8> covers;
};

struct DrovaneConstantWord {
    uint8_t low = DROVANE_CONSTANT_NONE;
    uint8_t high = DROVANE_CONSTANT_NONE;
};

using DrovaneConstantItem = DrovaneConstantItemOf<uint8_t>;
using DrovaneConstantGroup = DrovaneConstantGroupOf<uint8_t>;

inline uint8_t drovane_half_pool_index(uint8_t index)
{
    return index;
}

// The groups, candidates and words over a pool. Pooled has a `half` (0 low,
// 1 high); a HalfRef gives its pool index through drovane_half_pool_index;
// a Word has `low` and `high` pool indexes.
template <typename Pooled, typename HalfRef, typename Word> class DrovaneConstantSearch {
  public:
    using Item = DrovaneConstantItemOf<HalfRef>;
    using Group = DrovaneConstantGroupOf<HalfRef>;

    llvm::SmallVector<Pooled, 16> pool;
    llvm::SmallVector<Group, 8> groups;
    llvm::SmallVector<DrovaneConstantCandidate, 16> candidates;
    llvm::SmallVector<Word, 8> words;
    // Clear when the last solve met a group it could not place.
    bool solved = true;
    // Set for good once a table outgrew its 8-bit indexes; no solve then
    // succeeds.
    bool overflowed = false;

    const Item &alternativeOf(const DrovaneConstantCandidate &C) const { return groups[C.group].alternatives[C.item]; }

    // The words of the last solve; DROVANE_CONSTANT_WORDS_REFUSED when it
    // met a group it could not place.
    unsigned solvedWordCount() const { return solved ? unsigned(words.size()) : DROVANE_CONSTANT_WORDS_REFUSED; }
    // Whether some word has no half whose pool entry is marked; how many
    // halves are.
    template <typename Marked> bool hasWordWithout(Marked marked) const
    {
        for (const Word &W : words)
            if (!isMarked(marked, W.low) && !isMarked(marked, W.high))
                return true;
        return false;
    }
    template <typename Marked> unsigned countMarkedHalves(Marked marked) const
    {
        unsigned N = 0;
        for (const Word &W : words)
            N += isMarked(marked, W.low) + isMarked(marked, W.high);
        return N;
    }

    // Undoes the last group: its candidates go, and so does its index from
    // the others' covers. The pool keeps its entries.
    void removeLastGroup()
    {
        if (groups.empty())
            return;
        uint8_t G = groups.back().index;
        llvm::erase_if(candidates, [G](const DrovaneConstantCandidate &C) { return C.group == G; });
        for (DrovaneConstantCandidate &C : candidates)
            llvm::erase_value(C.covers, G);
        groups.pop_back();
    }

  protected:
    // Appends a pool entry with the next index.
    uint8_t appendPool(Pooled P)
    {
        overflowed |= pool.size() >= DROVANE_CONSTANT_NONE;
        uint8_t Index = uint8_t(pool.size());
        P.index = Index;
        pool.push_back(std::move(P));
        return Index;
    }

    uint8_t beginGroup()
    {
        Group G;
        G.index = uint8_t(groups.size());
        overflowed |= groups.size() >= DROVANE_CONSTANT_NONE;
        groups.push_back(G);
        return G.index;
    }

    // Appends an alternative to group g and registers it: it covers g, the
    // candidates placing the same halves or a pair holding its one half
    // cover g too, and a pair covers what the singles it holds cover.
    void addAlternative(uint8_t g, llvm::ArrayRef<HalfRef> halves)
    {
        Group &G = groups[g];
        uint8_t ItemIndex = uint8_t(G.alternatives.size());
        G.alternatives.push_back({g, llvm::SmallVector<HalfRef, 2>(halves.begin(), halves.end())});
        const Item &X = G.alternatives.back();
        DrovaneConstantCandidate New;
        New.group = g;
        New.item = ItemIndex;
        New.covers.push_back(g);
        bool Duplicate = false;
        for (DrovaneConstantCandidate &Q : candidates) {
            const Item &Y = alternativeOf(Q);
            if (sameHalves(Y, X)) {
                insertSorted(Q.covers, g);
                Duplicate = true;
            } else if (Y.halves.size() == 2 && X.halves.size() == 1 && holds(Y, index(X, 0))) {
                insertSorted(Q.covers, g);
            } else if (Y.halves.size() == 1 && X.halves.size() == 2 && holds(X, index(Y, 0)) && !Duplicate) {
                for (uint8_t C : Q.covers)
                    insertSorted(New.covers, C);
            }
        }
        if (!Duplicate) {
            overflowed |= candidates.size() >= DROVANE_CONSTANT_NONE;
            candidates.push_back(std::move(New));
        }
    }

    // Fills words. Each time a candidate is taken, attach(word, placed
    // alternative, group) runs for every group it newly covers.
    template <typename Attach> void search(Attach attach)
    {
        words.clear();
        solved = !overflowed;
        if (overflowed)
            return;
        // A group without an allowed alternative can never be covered.
        for (const Group &G : groups)
            if (G.alternatives.empty()) {
                solved = false;
                return;
            }
        const unsigned NG = unsigned(groups.size()), NC = unsigned(candidates.size());
        llvm::BitVector Covered(NG);
        llvm::SmallVector<uint8_t, 8> UniquePair(NG, DROVANE_CONSTANT_NONE);
        for (const Group &G : groups) {
            if (G.alternatives[0].halves.size() != 1)
                continue;
            unsigned Found = 0;
            for (unsigned Q = 0; Q < NC; ++Q) {
                const DrovaneConstantCandidate &C = candidates[Q];
                if (C.group != G.index && alternativeOf(C).halves.size() == 2 &&
                    llvm::is_contained(C.covers, G.index)) {
                    ++Found;
                    UniquePair[G.index] = uint8_t(Q);
                }
            }
            if (Found != 1)
                UniquePair[G.index] = DROVANE_CONSTANT_NONE;
        }
        llvm::SmallVector<uint8_t, 16> Order(NC);
        std::iota(Order.begin(), Order.end(), uint8_t(0));
        llvm::SmallVector<unsigned, 16> Open(NC), Unique(NC);
        auto OpenOf = [&](unsigned Q) {
            unsigned N = 0;
            for (uint8_t G : candidates[Q].covers)
                N += !Covered.test(G);
            return N;
        };
        auto IsPair = [&](unsigned Q) { return alternativeOf(candidates[Q]).halves.size() == 2; };
        unsigned Full = 0;
        for (unsigned Pos = 0; Covered.count() < NG; ++Pos) {
            if (Pos >= Order.size()) {
                solved = false;
                break;
            }
            for (unsigned K = Pos; K < NC; ++K) {
                unsigned Q = Order[K];
                Open[Q] = OpenOf(Q);
                Unique[Q] = 0;
                for (uint8_t G : candidates[Q].covers)
                    Unique[Q] += !Covered.test(G) && UniquePair[G] == Q;
            }
            std::sort(Order.begin() + Pos, Order.end(), [&](uint8_t A, uint8_t B) {
                if (Open[A] != 0 && Open[B] != 0 && IsPair(A) != IsPair(B))
                    return IsPair(A);
                if (Unique[A] != Unique[B])
                    return Unique[A] > Unique[B];
                if (Open[A] != Open[B])
                    return Open[A] > Open[B];
                if (IsPair(A) != IsPair(B))
                    return IsPair(A);
                return A < B;
            });
            unsigned Taken = Order[Pos];
            const Item *X = &alternativeOf(candidates[Taken]);
            unsigned W;
            if (X->halves.size() == 2) {
                Word N;
                N.low = index(*X, 0);
                N.high = index(*X, 1);
                words.insert(words.begin() + Full, std::move(N));
                W = Full++;
            } else {
                uint8_t P = index(*X, 0);
                unsigned Need = pool[P].half;
                unsigned Fit = firstOpen(Full, Need);
                if (Fit < words.size()) {
                    W = placeOpen(Full, Fit, P, Need);
                } else {
                    bool Placed = false;
                    unsigned Other = Full == words.size() ? NC : otherCandidate(Order, Pos);
                    if (Other < NC && Open[Other] >= Open[Taken]) {
                        const Item &Y = alternativeOf(candidates[Other]);
                        uint8_t PY = index(Y, 0);
                        unsigned FitY = firstOpen(Full, pool[PY].half);
                        if (Y.halves.size() == 1 && FitY < words.size()) {
                            W = placeOpen(Full, FitY, PY, pool[PY].half);
                            auto It = std::find(Order.begin() + Pos + 1, Order.end(), uint8_t(Other));
                            std::swap(Order[Pos], *It);
                            Taken = Other;
                            X = &Y;
                            Placed = true;
                        }
                    }
                    if (!Placed) {
                        Word N;
                        (Need == 0 ? N.low : N.high) = P;
                        words.push_back(std::move(N));
                        W = unsigned(words.size()) - 1;
                    }
                }
            }
            for (uint8_t G : candidates[Taken].covers)
                if (!Covered.test(G))
                    attach(words[W], *X, groups[G]);
            for (uint8_t G : candidates[Taken].covers)
                Covered.set(G);
        }
    }

  private:
    template <typename Marked> bool isMarked(Marked &marked, uint8_t P) const
    {
        return P != DROVANE_CONSTANT_NONE && marked(pool[P]);
    }
    static uint8_t index(const Item &I, unsigned K) { return drovane_half_pool_index(I.halves[K]); }
    static bool holds(const Item &I, uint8_t P)
    {
        for (unsigned K = 0; K < I.halves.size(); ++K)
            if (index(I, K) == P)
                return true;
        return false;
    }
    static bool sameHalves(const Item &A, const Item &B)
    {
        if (A.halves.size() != B.halves.size())
            return false;
        for (unsigned K = 0; K < A.halves.size(); ++K)
            if (index(A, K) != index(B, K))
                return false;
        return true;
    }
    static void insertSorted(llvm::SmallVectorImpl<uint8_t> &L, uint8_t V)
    {
        auto It = std::lower_bound(L.begin(), L.end(), V);
        if (It == L.end() || *It != V)
            L.insert(It, V);
    }
    // The first open word (from Full on) whose given half is empty.
    unsigned firstOpen(unsigned Full, unsigned Half) const
    {
        for (unsigned W = Full; W < words.size(); ++W)
            if ((Half == 0 ? words[W].low : words[W].high) == DROVANE_CONSTANT_NONE)
                return W;
        return unsigned(words.size());
    }
    // Settles open word W with P in its empty half and moves it to Full.
    unsigned placeOpen(unsigned &Full, unsigned W, uint8_t P, unsigned Half)
    {
        (Half == 0 ? words[W].low : words[W].high) = P;
        std::swap(words[W], words[Full]);
        return Full++;
    }
    // The candidate of the taken one's other alternative: the first of its
    // group after it in the order, when the group has two alternatives;
    // none (the count of candidates) when it was taken already.
    unsigned otherCandidate(llvm::ArrayRef<uint8_t> Order, unsigned Pos) const
    {
        const DrovaneConstantCandidate &T = candidates[Order[Pos]];
        if (groups[T.group].alternatives.size() < 2)
            return unsigned(candidates.size());
        for (unsigned K = Pos + 1; K < Order.size(); ++K)
            if (candidates[Order[K]].group == T.group)
                return Order[K];
        return unsigned(candidates.size());
    }
};

struct DrovanePooledConstant {
    DrovaneConstant constant;
    // 0 placed in a low half, 1 in a high half.
    uint32_t half = 0;
    uint8_t index = 0;
};

class DrovaneHalfWordConstantLayout
    : public DrovaneConstantLayout,
      public DrovaneConstantSearch<DrovanePooledConstant, uint8_t, DrovaneConstantWord> {
  public:
    // Fixed at creation: the triple names a 64-bit architecture.
    bool is64BitTarget;

    explicit DrovaneHalfWordConstantLayout(bool is64Bit) : DrovaneConstantLayout(LK_HalfWord), is64BitTarget(is64Bit) {}
    DrovaneConstantLayout *clone() const override;
    void addSingle(const DrovaneConstant &c) override;
    void addPair(const DrovaneConstant &a, const DrovaneConstant &b) override;
    void solve() override;
    // DROVANE_CONSTANT_WORDS_REFUSED after a solve that met a group it could
    // not place.
    unsigned wordCount() const override;
    bool hasWordWithoutSymbolic() const override;
    unsigned symbolicCount() const override;

    // Whether constant c may sit in the low (0) or high (1) half.
    bool allowsHalf(const DrovaneConstant &c, unsigned half) const;
    // The pool entry of (c, half), added when none matches.
    uint8_t poolLookup(const DrovaneConstant &c, unsigned half);

    static bool classof(const DrovaneConstantLayout *L) { return L->getKind() == LK_HalfWord; }
};

#endif
