#ifndef VEXA_PASSES_SCHED_RANK_H
#define VEXA_PASSES_SCHED_RANK_H

// Measures the Drovane schedulers rank their candidate units by: the size
// of a unit's predecessor closure (the units, itself included, that must
// be scheduled before it can be) and the comparison of two units by their
// places in an order the scheduler computed.

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/DenseSet.h>

#include <stdint.h>

namespace llvm {
class SUnit;
} // namespace llvm

namespace vexa {

// Owned by the caller for as long as its DAG lives: a unit's size is
// computed on its first query and never changes after.
using VexaSchedClosureCache = llvm::DenseMap<const llvm::SUnit *, uint32_t>;
using VexaSchedVisitedSet = llvm::DenseSet<const llvm::SUnit *>;
// Unit -> its 1-based place in the scheduler's sorted list.
using VexaSchedOrderMap = llvm::DenseMap<const llvm::SUnit *, uint32_t>;

uint32_t vexa_sched_pred_closure_size(VexaSchedClosureCache &Cache, const llvm::SUnit *Unit);
// The units reached from Unit through predecessor edges of every kind
// without passing a unit already in Visited, Unit included (0 when Unit is
// in Visited); the units counted are added to Visited.
uint32_t vexa_sched_count_pred_closure(const llvm::SUnit *Unit, VexaSchedVisitedSet &Visited);
// 1: A goes first, 2: B goes first, 0: the order does not decide (neither
// has a place, or both the same one).
uint32_t vexa_sched_compare_by_order(const VexaSchedOrderMap &Order, const llvm::SUnit *A, const llvm::SUnit *B);

} // namespace vexa

#endif
