#ifndef VEXA_PASSES_INDEX_ALLOCATION_H
#define VEXA_PASSES_INDEX_ALLOCATION_H

// VexaIndexAllocation: gives every resource symbol (address spaces 104 to
// 107) its index. The calls of the index intrinsics 1460 (attributes and
// outputs), 1466 (images), 1467 (image samplers) and 1478 (samplers) name
// their symbol's "symbols" entry; the pass decides the indices group by
// group (one group per intrinsic and resource table), replaces the calls by
// the indices as i32 constants, folds what becomes constant, and stores the
// indices as the symbols' addresses. It keeps the fragment stage's
// texture-size uniform as large as the image samplers it describes.
// Registered as "VexaIndexAllocation".

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Pass.h>

#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <stdint.h>
#include <vector>

namespace llvm {
class CallInst;
class DataLayout;
class Instruction;
class MDNode;
class Function;
class TargetLibraryInfoWrapperPass;
} // namespace llvm

namespace vexa {

struct VexaFeatureView;
class VexaTexCombineAnalysis;

// One of the four index intrinsics.
struct VexaIndexIntrinsic {
    uint32_t Intrinsic;
    bool KeyedByTable;
    // An explicit index cuts every free range it overlaps (else it must
    // fit inside one).
    bool CutOnReserve;
};

enum : uint32_t {
    VexaIndexPrefersLow = 1u << 1,
    VexaIndexPaired = 1u << 2,
    VexaIndexNeedsLow = 1u << 3,
};

enum : uint32_t { VexaNoIndex = 0xFFFFFFFFu };

struct VexaIndexPairingSet;

struct VexaIndexEntry {
    uint32_t Number = 0;
    llvm::MDNode *Symbol = nullptr;
    uint32_t SlotCount = 0;
    uint32_t Priority = 1;
    uint32_t Flags = 0;
    VexaIndexEntry *Partner = nullptr;
    VexaIndexPairingSet *Set = nullptr;
};

struct VexaIndexPairingSet {
    llvm::SmallPtrSet<VexaIndexEntry *, 4> Entries;
    // The order the entries joined.
    llvm::SmallVector<VexaIndexEntry *, 4> Order;
};

using VexaIndexEraseList = llvm::SmallSetVector<llvm::CallInst *, 16>;

struct VexaIndexGroup {
    const VexaIndexIntrinsic *Record = nullptr;
    uint32_t NextNumber = 0;
    std::vector<std::unique_ptr<VexaIndexEntry>> Entries;
    std::map<llvm::MDNode *, VexaIndexEntry *> BySymbol;
    std::vector<VexaIndexEntry *> Queue;
    std::map<VexaIndexEntry *, uint32_t> Indices;
    // First index to end index (exclusive); 64 bits so that an end past
    // the last index needs no wrap.
    std::map<uint64_t, uint64_t> Free;

    VexaIndexGroup();
    VexaIndexEntry *entry(llvm::MDNode *Symbol) const;
    bool hasIndex(const VexaIndexEntry *E) const { return Indices.count(const_cast<VexaIndexEntry *>(E)) != 0; }
    // The first index of the first free range at least Length long, or
    // VexaNoIndex.
    uint32_t firstFit(uint32_t Length) const;
};

class VexaIndexAllocation : public llvm::ModulePass {
  public:
    static char ID;
    VexaIndexAllocation();
    ~VexaIndexAllocation() override;

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    bool runOnModule(llvm::Module &M) override;
    void releaseMemory() override;

    // The placement steps, on this run's groups.
    using GroupKey = std::pair<uint32_t, uint32_t>; // (intrinsic, table index)
    VexaIndexGroup &group(const VexaIndexIntrinsic &Record, uint32_t Table);
    bool fold(const llvm::DataLayout &DL, llvm::TargetLibraryInfoWrapperPass &Libraries);
    void constraints(VexaIndexGroup &G, const VexaTexCombineAnalysis &R);
    void pairing();
    bool placement(VexaIndexGroup &G);
    bool assign(VexaIndexEntry &E, VexaIndexGroup &G, VexaIndexEraseList &Erase, uint32_t Index);
    void earlyPlacement(const VexaTexCombineAnalysis &R, VexaIndexEraseList &Erase);
    void imageConstraints(VexaIndexGroup &G, const VexaTexCombineAnalysis &R, VexaIndexEraseList &Erase);

  private:
    uint32_t tableIndex(const llvm::MDNode *Symbol, const VexaIndexIntrinsic &Record) const;
    // Replaces the calls naming E's symbol by Index, their users queued
    // for the fold and the calls for Erase.
    void replaceCalls(const VexaIndexEntry &E, VexaIndexEraseList &Erase, uint32_t Index);
    std::vector<VexaIndexGroup *> groupsOf(std::initializer_list<uint32_t> Intrinsics);
    bool writeIndices();
    bool addTextureSizesSymbol(llvm::Module &M, const VexaModuleMetadata &Record);
    bool pinPositionAttribute(llvm::Module &M);
    bool writeResourceMasks(llvm::Module &M,
                            const std::map<llvm::Function *, llvm::SmallVector<llvm::MDNode *, 8>> &Resources);
    bool sizeTextureSizes(llvm::Module &M);

    const VexaFeatureView *View = nullptr;
    bool ComputeOrVertex = false;
    llvm::SmallPtrSet<llvm::Instruction *, 8> FoldWorklist;
    std::map<GroupKey, VexaIndexGroup> Groups;
    std::vector<std::unique_ptr<VexaIndexPairingSet>> PairingSets;
    // This run's "symbols" entries that carry a record.
    llvm::SmallPtrSet<llvm::MDNode *, 32> SymbolEntries;
};

// The four records in table order: 1460, 1466, 1478, 1467.
llvm::ArrayRef<const VexaIndexIntrinsic *> vexa_index_intrinsics();

llvm::ModulePass *createVexaIndexAllocationPass();

} // namespace vexa

#endif
