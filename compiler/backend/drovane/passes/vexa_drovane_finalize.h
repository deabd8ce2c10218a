#ifndef VEXA_DROVANE_FINALIZE_H
#define VEXA_DROVANE_FINALIZE_H

// "DrovaneFinalize": completes the header word of every clause once the
// clauses and their dependencies are known. Message clauses whose results
// are consumed get a dependency slot, and the clauses that lead into their
// consumers wait on it; the function's final clause waits on the slots of
// outstanding callee-saved accesses; the block walk writes the flow flags
// (eos, br_uncond), the sequential-successor bit, the per-GPU mode bits,
// the fixed-slot waits of messages, the first clause's entry wait and the
// next clause's message type; in fragment functions the clauses from which
// a convergent instruction can still be reached are marked.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>

namespace llvm {
class MachineBasicBlock;
class MachineFunction;
class MachineFunctionPass;
class MachineInstr;
} // namespace llvm

class DrovaneClauseDepAnalysis;
struct ClauseDepState;

// One producing clause and the clauses that must not start before its
// message completes (its data dependences), each once, in the order found.
struct DrovaneDepGroup {
    llvm::MachineInstr *producer = nullptr;
    llvm::SmallVector<llvm::MachineInstr *, 4> targets;
};

// The groups of a family of the clause dependency analysis: for each message
// in program order whose outstanding stretches end at a clause, that message's
// clause and those clauses. Stretches that end at a block boundary name no
// waiting clause. Nothing without the state's instruction numbering.
void drovane_dep_groups(const ClauseDepState &state, llvm::SmallVectorImpl<DrovaneDepGroup> &groups);

// Appends, once each, the clauses that lead into K: the clause before it in
// its block; else, for each predecessor of its block, the clause through
// which control enters (drovane_entering_clause), a predecessor without
// clauses standing for its own predecessors.
void drovane_leading_clauses(llvm::MachineInstr &K, llvm::SmallVectorImpl<llvm::MachineInstr *> &out);

// Dependency slots: the producers of `results` take slot 7 (message type 4,
// waiting on it themselves), 0 (type 0, or a 691 message) or the next of
// 0-5 in turn, and the clauses leading into their targets wait on it (only
// the producer, when it leads into one of them); the clauses leading into
// the targets of `sources` get bit 17.
void drovane_assign_dependency_slots(llvm::ArrayRef<DrovaneDepGroup> results, llvm::ArrayRef<DrovaneDepGroup> sources);

// The final clause of the function (the last one in layout) waits
// on the slots of the given clauses.
void drovane_add_end_waits(llvm::MachineFunction &MF, llvm::ArrayRef<llvm::MachineInstr *> clauses);

// The walk over every block and clause of the function, in layout order.
void drovane_finalize_blocks(llvm::MachineFunction &MF);

// Header identifier 44, bit 17: the clause waits until the staging
// registers of the messages before it have been read.
constexpr uint32_t DrovaneSourceReadFlag = 44;

// Adds to `reached` every block from which `from` can be reached over one or
// more edges, walking predecessors depth-first.
void drovane_add_predecessor_closure(llvm::MachineBasicBlock &from,
                                     llvm::SmallPtrSetImpl<llvm::MachineBasicBlock *> &reached);
// In fragment functions (kind 2): bit 15 on the clauses of the blocks
// from which a block holding a convergent instruction can be reached, and
// in such a block reached again (a loop) on its clauses from the last
// convergent one down. Other kinds: nothing.
void drovane_mark_convergent_reach(llvm::MachineFunction &MF);

// Everything the pass does, on the given analysis results.
void drovane_finalize_function(llvm::MachineFunction &MF, const DrovaneClauseDepAnalysis &deps);

llvm::MachineFunctionPass *createDrovaneFinalize();
const void *drovane_finalize_id();

#endif
