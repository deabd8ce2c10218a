#ifndef VEXA_PASSES_PER_LANE_H
#define VEXA_PASSES_PER_LANE_H

// Rewrites for instructions the GPU must not run for all lanes of a warp at
// once. Both replace the instruction by a chain of new blocks, each running
// a clone of it for some threads, and merge the clones' results through PHI
// nodes (element by element for vectors wider than 32 bits; the loaded
// value of a compare-exchange read through its one extractvalue), so that
// the rest of the function sees one value as before. The instruction is
// erased.
//
// Both change nothing and return false for a target without a warp width,
// for a PHI, a terminator or an exception pad, for a compare-exchange used
// otherwise than by one extractvalue, and when the module holds an
// intrinsic's name with another type.

#include "compiler/backend/passes/support/vexa_passes_ir_match.h"

namespace llvm {
class Instruction;
} // namespace llvm

namespace vexa {

// Runs I once per lane, each time for the thread of that lane only (the
// lane id, or with Masked its bits 0x14003 + 256 x lane, equal to the lane).
bool vexa_serialize_per_lane(llvm::Instruction *I, const VexaWarpWidthFlags &Flags, bool Masked);

// Runs I once per lane f for the threads whose operand A (and B, unless
// negative) equals that of lane f; the block after the last test is
// unreachable, since every thread matches its own lane.
bool vexa_waterfall_per_lane(llvm::Instruction *I, const VexaWarpWidthFlags &Flags, unsigned A, int B);

} // namespace vexa

#endif
