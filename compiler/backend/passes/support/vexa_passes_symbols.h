#ifndef VEXA_PASSES_SYMBOLS_H
#define VEXA_PASSES_SYMBOLS_H

// Symbol records in LLVM IR: the builder that makes one "symbols" entry and
// the queries every later stage shares. Records come from the arena of the
// module's context and live as long as it.

#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <stdint.h>

namespace llvm {
class MDNode;
class MDTuple;
class Module;
} // namespace llvm

namespace vexa {

// A symbol record with the arena of the context that owns its entry.
struct VexaSymbolRef {
    RecordArenaBinding *Allocator = nullptr;
    VexaSymbol *Symbol = nullptr;
};

// Describes one new symbol. Construction appends its entry to "symbols"
// with flags 0x80, binding and location 0xFFFF, and details whose
// srt_index is all ones. When the arena cannot provide the record the
// builder is empty: nothing is appended, getSymbol is null and the setters
// do nothing, so the caller reports out of memory.
class VexaSymbolBuilder {
  public:
    explicit VexaSymbolBuilder(llvm::Module &M);

    explicit operator bool() const { return Symbol != nullptr; }
    VexaSymbol *getSymbol() const { return Symbol; }
    llvm::MDTuple *getEntry() const { return Entry; }
    RecordArenaBinding *getAllocator() const { return Allocator; }

    // The characters are not copied: they must live as long as the
    // context.
    void setName(const char *Characters, uint32_t Length);
    void setAddress(uint32_t Address);
    void setSemantics(uint32_t Semantics);
    // The location as the address, when there is a location.
    void setAddressFromLocation();
    void setSize(uint32_t Size);
    void setAlignment(uint32_t Alignment);
    void setAddressSpace(uint32_t AddressSpace);
    // All twelve alternatives of Type; their sub-records are shared, not
    // copied. Null leaves the type as it is.
    void setType(const VexaTypeDesc *Type);
    // A new generic type as the only alternative, returned for further
    // filling; null when the arena is out of memory (the type then stays).
    cmpbe_chunk_TPGE *setScalarType(uint32_t ScalarType, uint32_t ScalarSize, uint8_t VectorSize);

  private:
    RecordArenaBinding *Allocator = nullptr;
    llvm::MDTuple *Entry = nullptr;
    VexaSymbol *Symbol = nullptr;
};

// The record of a "symbols" entry, and the arena of the context that owns
// the entry.
VexaSymbol *vexa_symbol_node_get_symbol(const llvm::MDNode *Entry);
RecordArenaBinding *vexa_symbol_node_get_allocator(const llvm::MDNode *Entry);

// The slots a value of the type takes: arrays multiply, a matrix takes one
// per column, a block or structure the sum of its members (0 without
// members), a sampler of the kinds 63 to 68, 71 and 74 two, anything else
// one.
uint32_t vexa_type_slot_count(const VexaTypeDesc &Type);
uint32_t vexa_symbol_slot_count(VexaSymbolRef Ref);

// Whether a sampler type, an array of them, or a structure with such a
// member at any depth, holds a YUV sampler (kind 9 or 89). Interface blocks
// are not entered; any other type has none.
bool vexa_type_has_yuv_sampler(const VexaTypeDesc &Type);
// Only images and samplers may read YUV: by their own flag, or else by
// their type.
bool vexa_symbol_may_read_yuv(VexaSymbolRef Ref);

// The resource table of a symbol: inputs 0; outputs 1 when B >= A, else 0;
// otherwise its srt_index, or when that is unset 2 for images and 3 for the
// rest.
uint32_t vexa_symbol_node_srt_index(const llvm::MDNode *Entry, uint8_t A, uint8_t B);

} // namespace vexa

#endif
