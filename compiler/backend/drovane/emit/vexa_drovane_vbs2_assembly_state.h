#ifndef VEXA_DROVANE_VBS2_ASSEMBLY_STATE_H
#define VEXA_DROVANE_VBS2_ASSEMBLY_STATE_H

// The per-module store behind the VBS2 object format: one section record per
// function and global variable (code bytes, labels, fixups, referenced
// symbols), the VBS2 root the metadata emitter builds in the object writer's
// record pool, the completion tables through which laid-out values reach the
// records, and, after layout, the blocks of code and their data offsets.
// LLVM 14's MCAssembler has no place for it: the VBS2 object writer owns it
// and resets it with itself.

#include "compiler/interface/vexa_ccomp.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/STLFunctionalExtras.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/MC/MCSymbol.h>
#include <llvm/Support/SMLoc.h>
#include <llvm/Support/raw_ostream.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace llvm {
class MCAssembler;
class MCExpr;
class Module;
} // namespace llvm

namespace vexa {
class VBS2ObjectWriter;
} // namespace vexa

// Symbols by the bytes of their names, a proper prefix first; a symbol
// without a name is the empty name, and equal names are one element.
struct DrovaneSymbolNameLess {
    bool operator()(const llvm::MCSymbol *A, const llvm::MCSymbol *B) const;
};

struct DrovaneVbs2Fixup {
    const llvm::MCExpr *Expr = nullptr;
    uint32_t Offset = 0;
    uint32_t Kind = 0;
    llvm::SMLoc Loc;
    // Where the instruction or data item owning the fixup starts.
    uint64_t Start = 0;
};

using DrovaneVbs2Labels = std::map<const llvm::MCSymbol *, uint64_t>;
using DrovaneVbs2Fixups = llvm::SmallVector<DrovaneVbs2Fixup, 16>;

enum : uint32_t { DROVANE_VBS2_CODE = 0, DROVANE_VBS2_DATA = 1 };

// One function's code or one global variable's data. The stream appends to
// Code, so the record stays where it was made.
struct DrovaneVbs2CodeSection {
    DrovaneVbs2CodeSection(llvm::MCSymbol *Key, uint32_t Kind, uint32_t Value);
    DrovaneVbs2CodeSection(const DrovaneVbs2CodeSection &) = delete;
    DrovaneVbs2CodeSection &operator=(const DrovaneVbs2CodeSection &) = delete;

    llvm::MCSymbol *Key;
    uint32_t Kind;
    // 0 for code; the variable's alignment in bytes for data.
    uint32_t Value;
    llvm::SmallVector<char, 0> Code;
    llvm::raw_svector_ostream Stream;
    DrovaneVbs2Fixups Fixups;
    DrovaneVbs2Labels Labels;
    std::set<const llvm::MCSymbol *, DrovaneSymbolNameLess> Referenced;
};

// One laid-out block; Code is the leading section's vector, which holds the
// whole block and stays owned by that section.
struct MCVBS2FinishedSection {
    llvm::MCSymbol *Key = nullptr;
    DrovaneVbs2Labels Labels;
    DrovaneVbs2Fixups Fixups;
    llvm::SmallVectorImpl<char> *Code = nullptr;
};

struct MCVBS2AbsoluteFixup {
    uint64_t Offset;
    // 0 for an 8-byte data fixup, else 1.
    uint32_t Flag;
};

struct MCVBS2ExternalReference {
    uint32_t Offset;
    uint32_t Kind;
    uint32_t Addend;
    // The fixup takes the upper 32 bits of the value.
    uint32_t HighPart;
};

using MCVBS2AbsoluteFixups = llvm::SmallVector<MCVBS2AbsoluteFixup, 4>;
using MCVBS2ExternalReferences = llvm::SmallVector<MCVBS2ExternalReference, 4>;

class MCVBS2AssemblyState {
  public:
    using Builder = llvm::function_ref<cmpbe_chunk_VBS2 *(MCVBS2AssemblyState &State, const llvm::Module &M,
                                                          void *First, cmpbep_pool *Pool, void *Second)>;
    using BuilderFn = std::function<cmpbe_chunk_VBS2 *(MCVBS2AssemblyState &State, const llvm::Module &M, void *First,
                                                       cmpbep_pool *Pool, void *Second)>;
    using CodeCompletion = std::function<void(const char *Bytes, uint32_t Length)>;
    using OffsetCompletion = std::function<void(uint64_t Value)>;
    using RelocationCompletion = std::function<void(const MCVBS2AbsoluteFixups &List)>;
    using SymbolFixupCompletion = std::function<void(const MCVBS2ExternalReferences &List)>;
    using LabelKey = std::pair<const llvm::MCSymbol *, const llvm::MCSymbol *>;

    // The records are built in PoolOwner's record pool.
    MCVBS2AssemblyState(llvm::MCAssembler &Asm, uint32_t SectionAlignment, vexa::VBS2ObjectWriter &PoolOwner);
    virtual ~MCVBS2AssemblyState();
    MCVBS2AssemblyState(const MCVBS2AssemblyState &) = delete;
    MCVBS2AssemblyState &operator=(const MCVBS2AssemblyState &) = delete;

    // Makes Key current; a key begun before keeps its record, kind and value.
    void beginSection(llvm::MCSymbol *Key, uint32_t Kind, uint32_t Value);
    // Null before any section is begun.
    DrovaneVbs2CodeSection *currentSection();
    // At the current code size; a label recorded again keeps its first offset.
    void recordLabel(const llvm::MCSymbol *Label);
    static bool lookupLabel(const DrovaneVbs2Labels &Labels, const llvm::MCSymbol *Symbol, uint64_t &Offset);

    // Starts the record pool afresh and keeps B's answer as the root.
    cmpbe_chunk_VBS2 *buildRecords(const llvm::Module &M, void *First, Builder B, void *Second);

    // The first registration for a key wins.
    void addCodeCompletion(const llvm::MCSymbol *Function, CodeCompletion C);
    void addDataOffsetCompletion(const llvm::MCSymbol *Function, OffsetCompletion C);
    void addRelocationCompletion(const llvm::MCSymbol *Function, RelocationCompletion C);
    void addSymbolFixupCompletion(const llvm::MCSymbol *Symbol, SymbolFixupCompletion C);
    void addLabelDistanceCompletion(const llvm::MCSymbol *Function, const llvm::MCSymbol *Label, OffsetCompletion C);

    // Lays the sections out into blocks (the layout's own file).
    void finalizeLayout();

    virtual void reset();

    llvm::MCAssembler &getAssembler() const { return Asm; }
    cmpbe_chunk_VBS2 *getRoot() const { return Root; }
    uint32_t getSectionAlignment() const { return SectionAlignment; }
    cmpbep_pool *getPool() const;
    const llvm::MCSymbol *getCurrentKey() const { return CurrentKey; }

    std::map<const llvm::MCSymbol *, std::unique_ptr<DrovaneVbs2CodeSection>> Sections;
    llvm::SmallVector<std::pair<const llvm::MCSymbol *, uint64_t>, 4> DataOffsets;
    llvm::SmallVector<MCVBS2FinishedSection, 4> Finished;
    llvm::DenseMap<const llvm::MCSymbol *, MCVBS2AbsoluteFixups> AbsoluteFixups;
    llvm::DenseMap<const llvm::MCSymbol *, MCVBS2ExternalReferences> ExternalReferences;
    llvm::DenseMap<const llvm::MCSymbol *, CodeCompletion> CodeCompletions;
    llvm::DenseMap<const llvm::MCSymbol *, OffsetCompletion> DataOffsetCompletions;
    llvm::DenseMap<const llvm::MCSymbol *, RelocationCompletion> RelocationCompletions;
    llvm::DenseMap<const llvm::MCSymbol *, SymbolFixupCompletion> SymbolFixupCompletions;
    llvm::DenseMap<LabelKey, OffsetCompletion> LabelDistanceCompletions;

  private:
    llvm::MCAssembler &Asm;
    cmpbe_chunk_VBS2 *Root = nullptr;
    uint32_t SectionAlignment;
    vexa::VBS2ObjectWriter &PoolOwner;
    llvm::MCSymbol *CurrentKey = nullptr;
};

// The data offset of a block without data.
constexpr uint64_t DROVANE_VBS2_NO_DATA = 0xFFFFFFFFu;

#endif
