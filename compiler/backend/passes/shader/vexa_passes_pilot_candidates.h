#ifndef VEXA_PASSES_PILOT_CANDIDATES_H
#define VEXA_PASSES_PILOT_CANDIDATES_H

// The values of a shader function that depend only on uniform data and
// that a pilot function could compute once: which instructions the pilot
// can compute, the roots among them that the rest of the shader reads, and
// one record per root with the work it saves and a structural hash that
// lets equal expressions share one FAU slot. A reassociation chain (an
// associative operation whose one non-uniform operand is the same
// operation again) is recorded for its uniform part, which is split out
// when the record is placed.

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallPtrSet.h>

#include <stdint.h>
#include <vector>

namespace llvm {
class Function;
class Instruction;
class Value;
} // namespace llvm

namespace vexa {

// The flags of the pilot-shader pass the analysis and the pilot body read.
struct VexaPilotFlags {
    bool GfxHal = false;
    bool Table2 = false;              // isa_implements_instructions_table2
    bool ResourceTableLayout = false; // the feature view's byte 96
    bool Buffer2Exclusion = false;    // the feature view's byte 88
    bool Robustness = false;
};

struct VexaPilotValueInfo {
    enum : uint8_t { Computable = 0, ChainElement = 1 };
    uint8_t Kind = Computable;
    llvm::Instruction *Link = nullptr; // the next chain element
    bool Hashed = false;
    uint64_t Hash = 0;
    llvm::Value *Rebuilt = nullptr; // in the pilot
};

// One map serves every function of a run.
using VexaPilotValueMap = llvm::DenseMap<const llvm::Value *, VexaPilotValueInfo>;

struct VexaPilotCounts {
    uint32_t T = 0; // texture operations
    uint32_t U = 0; // uniform-buffer loads
    uint32_t W = 0; // weighted arithmetic
    uint32_t N = 0; // instructions
};

struct VexaPilotCandidate {
    llvm::Value *Value = nullptr;
    VexaPilotCounts Counts;
    uint64_t Hash = 0;
    uint32_t FauOffset = 0;
    bool Assigned = false;
};

// Appends one record per recorded root of F.
void vexa_pilot_collect_candidates(const VexaPilotFlags &Flags, llvm::Function &F, std::vector<VexaPilotCandidate> &Out,
                                   VexaPilotValueMap &Map);

// V's structural hash; adds V's work and its operands' (each instruction
// once per Visited) to Counts, not looking behind Stop.
uint64_t vexa_pilot_candidate_record(const VexaPilotFlags &Flags, llvm::SmallPtrSetImpl<const llvm::Value *> &Visited,
                                     VexaPilotValueMap &Map, llvm::Value *V, VexaPilotCounts &Counts,
                                     const llvm::Value *Stop);

// Splits the chain Record heads into the combination of its uniform
// operands and one operation with the non-uniform one; the record's value
// becomes the combination.
void vexa_pilot_prepare_reassociation(VexaPilotCandidate &Record, VexaPilotValueMap &Map);

// Whether V is available to the pilot: a constant, a metadata value or a
// computable instruction.
bool vexa_pilot_available(const VexaPilotValueMap &Map, const llvm::Value *V);

} // namespace vexa

#endif
