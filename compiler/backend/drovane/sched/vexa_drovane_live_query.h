#ifndef VEXA_DROVANE_LIVE_QUERY_H
#define VEXA_DROVANE_LIVE_QUERY_H

// Which lanes are live at a block's boundaries and around a range of its
// instructions. The boundary sets are filled once per function; a range's
// answer is stepped back from the block's end and kept: it is never
// recomputed, also after the block was reordered.

#include "compiler/backend/drovane/sched/vexa_drovane_live_set.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/CodeGen/MachineBasicBlock.h>

#include <map>
#include <stdint.h>
#include <tuple>

namespace llvm {

class LiveInsEngine;
class MachineFunction;

struct DrovaneLivePair {
    DrovaneLiveSet atStart;
    DrovaneLiveSet atEnd;
};

class DrovaneLiveQueryCache {
  public:
    // Computes the function's preset registers.
    DrovaneLiveQueryCache(MachineFunction &MF, LiveInsEngine &LiveIns);
    DrovaneLiveQueryCache(const DrovaneLiveQueryCache &) = delete;
    DrovaneLiveQueryCache &operator=(const DrovaneLiveQueryCache &) = delete;
    virtual ~DrovaneLiveQueryCache() = default;

    // computeBlock for the engine's only block, else for every block in
    // layout order.
    virtual void computeAll();
    // The block's boundary entry: in, its final live-in lanes; out, the
    // union of its successors'; the preset registers live in both. An
    // entry made before stays.
    virtual void computeBlock(MachineBasicBlock &MBB);

    // The lanes live just before `Start` (atStart) and just before `Stop`
    // (atEnd), `Start` at or before `Stop` in `MBB`, `Stop` possibly the
    // block's end. The whole block answers its boundary entry. Definitions
    // of preset registers keep them live; undefined lanes never become
    // live.
    DrovaneLivePair &getLiveAround(MachineBasicBlock &MBB, MachineBasicBlock::iterator Start,
                                   MachineBasicBlock::iterator Stop);

    // (block number, start or 0 for the block's first instruction, stop or
    // 0 for its end), instructions by address.
    using RangeKey = std::tuple<unsigned, uintptr_t, uintptr_t>;

    MachineFunction *function;
    LiveInsEngine *liveIns;
    std::map<unsigned, DrovaneLivePair> blockLive;
    std::map<RangeKey, DrovaneLivePair> rangeLive;
    BitVector presetRegs;
};

} // namespace llvm

#endif
