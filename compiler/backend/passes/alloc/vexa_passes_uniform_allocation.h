#ifndef VEXA_PASSES_UNIFORM_ALLOCATION_H
#define VEXA_PASSES_UNIFORM_ALLOCATION_H

// VexaUniformAllocation: where a shader's uniform data lives. Default-block
// uniforms without an address are packed into default uniform buffers of
// 64 KiB, uniform blocks get whole buffers behind them; uniform loads
// (llvm.drovane.1519) are clustered per buffer and placed, as far as room
// allows, in the fast access uniform storage (FAU), each placed cluster
// recorded as a preload entry of its symbol and its loads rewritten into
// FAU reads; loads of symbols whose preloaded ranges the front end fixed
// read those bytes from the FAU and the rest from memory. The placeholder
// intrinsics for buffer indices and offsets become constants and every
// remaining uniform load an allocated one (llvm.drovane.1518).
//
// A symbol's address is buffer index * 65536 + byte offset (signed, -1
// while unallocated), taken apart by truncating division.

#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Pass.h>

#include <memory>
#include <stdint.h>
#include <vector>

namespace llvm {
class CallInst;
class Function;
class IntegerType;
class LLVMContext;
class MDNode;
class Type;
class Value;
} // namespace llvm

namespace vexa {

// One recognised uniform load, shared by a buffer heap, the cluster heap
// and the member lists of its cluster leader.
struct UniformAccess {
    llvm::SmallVector<std::shared_ptr<UniformAccess>, 3> SameStartMembers;
    llvm::SmallVector<std::shared_ptr<UniformAccess>, 1> OverlapMembers;
    const llvm::MDNode *Entry = nullptr; // the symbol's "symbols" entry
    VexaSymbol *Symbol = nullptr;
    llvm::CallInst *Load = nullptr;
    uint32_t Extent = 0;    // bytes of the cluster this record leads
    uint32_t Alignment = 0; // largest natural alignment of leader and same-start members
    uint32_t Size = 0;      // the load's byte count
    uint32_t Offset = 0;    // in the symbol
    // An overlap member's offset from its leader until placement, then, as
    // for a leader, its FAU byte offset.
    uint32_t FauOffset = 0;
    uint8_t NaturalAlignment = 0;
    bool Pilot = false;
    uint32_t Id = 0;
};

using UniformAccessRef = std::shared_ptr<UniformAccess>;

// The symbol flag that says its data is read from memory.
constexpr uint32_t VexaSymbolReadFromMemory = 0x10;

// The "symbols" entry a metadata operand carries; null for anything else.
const llvm::MDNode *vexa_uniform_entry(const llvm::Value *V);
// The details' size of an entry's symbol, 0 without details.
uint32_t vexa_uniform_symbol_size(const llvm::MDNode *Entry);

// The top of a buffer heap, taken out: non-pilot first, then the smaller
// start, the larger size, the greater function name, the larger id.
UniformAccessRef vexa_uniform_pop_access(std::vector<UniformAccessRef> &Heap);

// A symbol address's buffer index and offset in the buffer.
int32_t vexa_uniform_buffer_index(const VexaSymbol &Symbol);
int32_t vexa_uniform_buffer_offset(const VexaSymbol &Symbol);

// Appends Count preload entries to Symbol's list, reallocated one list
// longer from Context's record arena with the old entries in front; false,
// with the list as it was, when the arena gives nothing.
bool vexa_symbol_append_preloads(llvm::LLVMContext &Context, VexaSymbol &Symbol, const cmpbe_chunk_RLOC *Entries,
                                 uint32_t Count);

// Whether a preloaded range of Entry's symbol is still read: the entry is
// used as a value, or an llvm.drovane.1615 call of M reads a FAU byte offset
// in [reg_offset, reg_offset + size).
bool isPreloadedRangeUsed(const llvm::Module &M, const llvm::MDNode *Entry, const cmpbe_chunk_RLOC &Range);

class VexaUniformAllocation : public llvm::ModulePass {
  public:
    static char ID;
    VexaUniformAllocation();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // False only when the default allocation fails (reported to the pass's
    // reporter).
    bool runOnModule(llvm::Module &M) override;
    void releaseMemory() override;

    // The accesses of the pending loads: kind 1 those of PreloadedSymbols,
    // kind 2 the others.
    void buildUniformAccesses(unsigned Kind);
    // Clusters every buffer heap, places the clusters from FAU byte T on,
    // rewrites their loads and records them as preload entries.
    void placeClusters(uint32_t T);
    // Serves the loads of the preloaded symbols from their ranges and from
    // memory.
    void lowerPreloadedAccesses();

  private:
    struct ModuleRecordState {
        llvm::Module *M = nullptr;
        VexaModuleMetadata *Record = nullptr;
    };

    bool allocateDefaultUniforms();
    void addAssignedBufferGroups();
    const llvm::MDNode *findViewportTransformSymbol() const;
    uint32_t fauFillStart();
    void lowerYuvTransformOperands(uint32_t &T);
    void keepUsedPreloadedRanges();
    bool placementSkipped() const;
    void flagMemoryReads();
    void replacePlaceholders();
    void convertRemainingLoads();
    llvm::Function *uniformLoadDeclaration(llvm::Type *Ty);
    void fail(const char *Message);

    ModuleRecordState ModuleRecord;
    uint32_t NextAccessId = 0;
    bool UsePreloadedRanges = false;
    bool AddressesAssigned = false;
    llvm::SmallVector<std::vector<UniformAccessRef>, 4> BufferGroups;
    std::vector<UniformAccessRef> ClusterHeap;
    llvm::SmallVector<llvm::CallInst *, 32> BufferIndexCalls;
    llvm::SmallVector<llvm::CallInst *, 32> OffsetCalls;
    llvm::SmallVector<llvm::CallInst *, 32> BlockBufferCalls;
    llvm::SmallVector<llvm::CallInst *, 32> PendingLoads;
    llvm::SmallVector<UniformAccessRef, 32> PlacedClusters;
    llvm::SmallPtrSet<const llvm::MDNode *, 16> PreloadedSymbols;
    llvm::DenseMap<llvm::Type *, llvm::Function *> LoadDecls;
    llvm::LLVMContext *Context = nullptr;
    llvm::IntegerType *Int32 = nullptr;
    std::vector<const llvm::MDNode *> UniformSymbols;
    uint32_t MaxDefaultBufferSize = 65536;
};

llvm::ModulePass *createVexaUniformAllocationPass();

} // namespace vexa

#endif
