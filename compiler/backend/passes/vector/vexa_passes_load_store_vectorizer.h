#ifndef VEXA_PASSES_LOAD_STORE_VECTORIZER_H
#define VEXA_PASSES_LOAD_STORE_VECTORIZER_H

// VexaLoadStoreVectorizer: merges the loads, the stores and the calls of
// "llvm.drovane.1518" (uniform loads) and "llvm.drovane.1555" (FAU stores)
// of one block that lie at constant byte offsets from one address into
// accesses of at most 128 bits. Registered as "VexaLoadStoreVectorizer".
//
// Accesses are grouped by a key made from their address (the base value,
// and a variable index whose constant addend goes into the offset), cut
// into chains by a window of 100 same-key accesses and by barriers, fences
// and accesses that may alias; a chain is cut into groups of accesses that
// fit one wide access each, and each group becomes pieces whose values are
// split from the stored values or rebuilt into the loaded ones. A pilot
// function (its record's VexaPilotFunctionFlag) chains without any scan.

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/Pass.h>

#include <stdint.h>

#include <utility>

namespace llvm {
class AAResults;
class DataLayout;
class Function;
class Instruction;
class Type;
class Value;
} // namespace llvm

namespace vexa {

class VexaLoadStoreVectorizer : public llvm::FunctionPass {
  public:
    static char ID;
    VexaLoadStoreVectorizer();
    ~VexaLoadStoreVectorizer() override;

    // Alias analysis, the pass configuration and TTI; only the first is
    // read. Keeps the CFG.
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True with "vexa-skip-load-store-vectorizer" set (nothing is done), else
    // when a chain was formed in some block.
    bool runOnFunction(llvm::Function &F) override;
};

llvm::FunctionPass *createVexaLoadStoreVectorizerPass();

// One collected access.
struct ChainEntry {
    // Byte offset from the address the chain's key denotes.
    int64_t Offset;
    llvm::Instruction *Inst;
    // Place among the block's accesses of its kind (intrinsic calls, loads,
    // stores), counted from 0 in every block.
    uint32_t Order;
};

// Three values compared by identity; null where the address shape has none.
struct ChainKey {
    llvm::Value *Values[3] = {nullptr, nullptr, nullptr};

    bool operator==(const ChainKey &Other) const
    {
        return Values[0] == Other.Values[0] && Values[1] == Other.Values[1] && Values[2] == Other.Values[2];
    }
};

// Two or more entries of one key and kind, in ascending offset order.
using Chain = llvm::SmallVector<ChainEntry, 8>;

// What every step of one run shares.
struct VexaLsvState {
    llvm::Function &F;
    bool Pilot;
    llvm::AAResults *AA;
    const llvm::DataLayout &DL;
    // No insertion point until a step sets one; no fast-math flags.
    llvm::IRBuilder<> Builder;
    // Instructions the dead-code clean-up of a rewrite removed, so that a
    // later chain of the block never touches one.
    llvm::SmallPtrSet<llvm::Instruction *, 16> Deleted;

    VexaLsvState(llvm::Function &F, bool Pilot, llvm::AAResults *AA);
};

// The type an access reads or writes: the stored value of a store, operand
// 1 of "llvm.drovane.1555", else the instruction's own type.
llvm::Type *getAccessType(const llvm::Instruction &I);

// The value Pointer is a constant byte offset from, through casts and
// getelementptrs of constant indices.
std::pair<llvm::Value *, int64_t> decomposePointer(llvm::Value *Pointer, const llvm::DataLayout &DL);

// The key and offset of a load, a store or a call of 1518 or 1555 with a
// constant offset operand; false for anything else.
bool computeChainKey(llvm::Instruction &I, const llvm::DataLayout &DL, ChainKey &Key, int64_t &Offset);

// Rewrites the groups of one chain.
void vectorizeChain(VexaLsvState &State, llvm::ArrayRef<ChainEntry> Entries);

// Appends the stored values of the group, in offset order, cut into values
// of type E.
void splitStoredValues(VexaLsvState &State, llvm::ArrayRef<ChainEntry> Group, llvm::Type *E,
                       llvm::SmallVectorImpl<llvm::Value *> &Out);
// The value of one store piece from Elements[U .. U + W - 1] (W >= 2), of
// the packed piece type.
llvm::Value *buildStoreVector(VexaLsvState &State, llvm::ArrayRef<llvm::Value *> Elements, unsigned U, unsigned W);
// A value of Access's type from the bytes A .. A + size - 1 of the pieces
// laid end to end; extractions go right after the piece they read.
llvm::Value *rebuildLoadedValue(VexaLsvState &State, llvm::ArrayRef<llvm::Instruction *> Pieces,
                                llvm::Instruction &Access, uint64_t A);

} // namespace vexa

#endif
