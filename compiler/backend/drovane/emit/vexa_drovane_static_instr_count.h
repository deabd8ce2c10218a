#ifndef VEXA_DROVANE_STATIC_INSTR_COUNT_H
#define VEXA_DROVANE_STATIC_INSTR_COUNT_H

// "DrovaneStaticInstrCount": static figures of each entry function's final
// clause-formed code, over the whole function, its cheapest path to the end
// of the shader and its most expensive one, written as module metadata
// "drovane.static.alt.cycle.count" for the compilation statistics. Only
// with "gather-static-data" set; the code is never changed.
//
// drovane_complete_static_counts (vexa_drovane_emission.h) later fills in
// what only emission knows: the work registers used and the register limit.

#include "compiler/backend/drovane/emit/vexa_drovane_emission.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallVector.h>

#include <array>
#include <cstdint>

namespace llvm {
class LLVMContext;
class MachineBasicBlock;
class Metadata;
class MachineFunction;
class MachineFunctionPass;
class Module;
} // namespace llvm

// The counters; arithmetic on them is unsigned 32-bit and wraps.
enum : unsigned {
    DROVANE_COUNT_TUPLES = 0,
    DROVANE_COUNT_CLAUSES = 1,
    DROVANE_COUNT_BRANCHES = 2,
    DROVANE_COUNT_NOP_TUPLES = 3,
    DROVANE_COUNT_SPILL_STORES = 4,
    DROVANE_COUNT_SPILL_LOADS = 5,
    DROVANE_COUNT_VARYING = 6,
    DROVANE_COUNT_LOAD_STORE = 7,
    DROVANE_COUNT_ARITHMETIC = 8,
    DROVANE_COUNT_FMA = 9,
    DROVANE_COUNT_ADD = 10,
    // Clauses of message type t (0-15) at 11 + t, with the extra texture
    // operations of their type.
    DROVANE_COUNT_MESSAGE_TYPE = 11,
    DROVANE_COUNT_UNUSED = 27,
    DROVANE_COUNT_FP16 = 28,
    DROVANE_COUNT_FP32 = 29,
    DROVANE_STATIC_COUNTERS = 30,
};

struct DrovaneStaticCounts {
    std::array<uint32_t, DROVANE_STATIC_COUNTERS> Counters{};

    uint32_t &operator[](unsigned I) { return Counters[I]; }
    uint32_t operator[](unsigned I) const { return Counters[I]; }
    DrovaneStaticCounts &operator+=(const DrovaneStaticCounts &Other);
    bool operator==(const DrovaneStaticCounts &Other) const { return Counters == Other.Counters; }
    bool operator!=(const DrovaneStaticCounts &Other) const { return !(*this == Other); }
};

// One block reachable from the entry.
struct DrovaneBlockCounts {
    DrovaneStaticCounts Own;
    // Along the cheapest path from the entry through the end of the block.
    DrovaneStaticCounts Cheapest;
    // The same where a path ends with the tuple of its first opcode 407:
    // what is reported as the cheapest path.
    DrovaneStaticCounts EarlyExit;
    DrovaneStaticCounts MostExpensive;
    // Reached after a back edge (or from a block the walk does not reach).
    bool Loop = false;
    // EarlyExit already ends at an opcode-407 tuple.
    bool Stopped = false;
};

// One run over one machine function.
struct DrovaneStaticCountState {
    explicit DrovaneStaticCountState(llvm::MachineFunction &MF) : MF(MF) {}

    llvm::MachineFunction &MF;
    llvm::DenseMap<const llvm::MachineBasicBlock *, DrovaneBlockCounts> Blocks;
    // The blocks holding an end-of-shader clause, in counting order.
    llvm::SmallVector<const llvm::MachineBasicBlock *, 4> EndBlocks;
    // The sum of every counted block's own counts.
    DrovaneStaticCounts Totals;
};

// Counts block B into State: merges its counted predecessors' paths, counts
// its clauses, extends the paths, records it and adds it to the end blocks
// when a clause ends the shader. The function totals are the caller's.
void drovane_count_block(DrovaneStaticCountState &State, const llvm::MachineBasicBlock &B);

// The whole run on MF: with "gather-static-data" set and an entry function
// kind, counts the blocks reachable from the entry in reverse post-order
// and appends MF's entry to the module's "drovane.static.alt.cycle.count".
// Returns false: nothing of the code changes.
bool drovane_static_instr_count(llvm::MachineFunction &MF);

// An operand of a counts tuple: the i32 constant of Value.
llvm::Metadata *drovane_static_count_operand(llvm::LLVMContext &Ctx, uint32_t Value);

llvm::MachineFunctionPass *createDrovaneStaticInstrCountPass();
const void *drovane_static_instr_count_id();

// The printer's per-function summaries grown over the module's call graph,
// callees before callers: each function that calls takes the larger
// register mode, the union of the register masks and the largest stack of
// its callees on top of its own.
void drovane_propagate_call_resources(llvm::DrovaneFunctionResourceMap &Map, llvm::Module &M);

#endif
