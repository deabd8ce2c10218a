#ifndef VEXA_PASSES_FUNCTION_METADATA_H
#define VEXA_PASSES_FUNCTION_METADATA_H

// Function records in LLVM IR: the access object that finds or creates a
// function's record with its preload record, the setters the front ends
// and the passes use, the render-target outputs the late patcher records,
// and the copy of a function's records for a clone.
//
// Every operation that allocates reports a failed allocation by its
// result, leaving what it would have changed as it was; the front ends turn
// that into out of memory.

#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <llvm/ADT/ArrayRef.h>

#include <stdint.h>

namespace llvm {
class Function;
class LLVMContext;
class Module;
} // namespace llvm

namespace vexa {

// The bfre of Record and in it the preload record of F's module stage, each
// made when absent; false when the arena cannot provide one.
bool vexa_function_ensure_preload(RecordArenaBinding *Allocator, VexaFunctionMetadata &Record, const llvm::Function &F);

// The values of a "$"-separated list of numbers.
struct VexaDollarList {
    uint32_t Count = 0;
    uint32_t *Values = nullptr;
};

// Splits Text at every "$" and reads each piece as an unsigned 32-bit
// number in the radix its prefix gives (0x, 0b, 0o or a leading 0, else
// decimal). Empty pieces and pieces that are no such number are skipped.
// The values land in one array of the arena; no array when there is none.
// False when the array cannot be allocated.
bool vexa_parse_dollar_list(RecordArenaBinding *Allocator, const char *Text, size_t Length, VexaDollarList &List);

// One fragment output: its render-target index and its type.
struct VexaFragmentOutput {
    uint32_t Index;
    uint32_t Type;
};

// A function's record, found or made. A function without a
// "function_metadata" attachment gets a record with fsha.variant all ones,
// an fnmd unless the module is a blend shader, and a bfre holding the one
// preload record of the module's stage; one with an attachment keeps it
// untouched. When the record cannot be made the object is empty and the
// function keeps no attachment.
class VexaFunctionMetadataAccess {
  public:
    VexaFunctionMetadataAccess(llvm::LLVMContext &Context, llvm::Function &F);

    explicit operator bool() const { return Record != nullptr; }
    VexaFunctionMetadata *getRecord() const { return Record; }
    RecordArenaBinding *getAllocator() const { return Allocator; }

    // The used descriptor sets, in a vlkn made on first use.
    bool setUsedSetMask(uint16_t Mask);
    // fnmd.mrtt; false without an fnmd.
    bool setMrtt(uint32_t Mrtt);
    // The variant list of fnmd from a "$"-separated text; false without an
    // fnmd or memory.
    bool setVariantFlags(const char *Text, size_t Length);
    // ORs the bits into fsha.flags; returns the flags as they were.
    uint32_t orShaderFlags(uint32_t Bits);
    // A new spdf in bfre for the outputs (or, when Single, one output of
    // type 1 at index 0), and rt_num from their indices when fnmd.mrtt is
    // 1. A shader whose fsha.flags has bit 29 gets an empty spdf and keeps
    // rt_num. False without a bfre or memory.
    bool setFragmentOutputs(llvm::ArrayRef<VexaFragmentOutput> Outputs, bool Single);

  private:
    RecordArenaBinding *Allocator = nullptr;
    VexaFunctionMetadata *Record = nullptr;
};

// fsha.flags bit 29: the function is the pilot the pilot-shader pass made.
constexpr uint32_t VexaPilotFunctionFlag = 0x20000000u;

// Whether F's record carries VexaPilotFunctionFlag; false without a
// "function_metadata" attachment or without a record in it. Makes nothing.
bool vexa_is_pilot_function(const llvm::Function &F);

// One render-target output as the late patcher finds it.
struct VexaRenderTargetOutput {
    uint32_t Location;
    uint32_t Size;
    const char *Name;
    uint64_t NameLength;
};

// A function's record as the Drovane target uses it, made on first need
// with the rules of VexaFunctionMetadataAccess.
class DrovaneFunctionMetadataRef {
  public:
    explicit DrovaneFunctionMetadataRef(llvm::Function &F);

    VexaFunctionMetadata *getRecord() const { return Record; }
    RecordArenaBinding *getAllocator() const { return Allocator; }
    // The record, made when the function has none; null when it cannot be.
    VexaFunctionMetadata *getOrCreateRecord();
    // The bfre of the record (the record and its bfre made when absent, with
    // the preload record of the module's stage); null when they cannot be.
    cmpbe_chunk_BFRE *getStageInfo();

    // Keeps the spdf entries whose locations the outputs name, in their
    // order, with the outputs' sizes in ascending location order and their
    // names as return labels; rt_count and nof_rt become the number kept.
    // When fnmd.mrtt was already 1, rt_num gains the outputs' locations.
    // False when a record part or a label cannot be allocated, or a name is
    // longer than 32 bits can count; the spdf entries are then as they were.
    bool setRenderTargetOutputs(llvm::ArrayRef<VexaRenderTargetOutput> Outputs);

  private:
    llvm::Function &F;
    RecordArenaBinding *Allocator = nullptr;
    VexaFunctionMetadata *Record = nullptr;
};

// Gives To the attachments of From, with a deep copy of From's function
// record of its own, and an entry naming To in every named list of M whose
// entry names From. False, with To's attachments copied as far as they got,
// when From has no record or the copy cannot be allocated.
bool vexa_copy_function_metadata(const llvm::Function &From, llvm::Function &To, llvm::Module &M);

} // namespace vexa

#endif
