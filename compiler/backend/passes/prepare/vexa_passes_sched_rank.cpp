/*
 * Two measures for ranking scheduling units: a cached count of everything a unit waits for, and a
 * three-way comparison of two units by precomputed places.
 */
#include "compiler/backend/passes/prepare/vexa_passes_sched_rank.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/ScheduleDAG.h>

using namespace llvm;

namespace vexa {

uint32_t vexa_sched_pred_closure_size(VexaSchedClosureCache &Cache, const SUnit *Unit)
{
    auto Found = Cache.find(Unit);
    if (Found != Cache.end())
        return Found->second;
    // A fresh set for each uncached query keeps the sizes independent, so a predecessor shared by
    // two units counts in both.
    VexaSchedVisitedSet Visited;
    const uint32_t Count = vexa_sched_count_pred_closure(Unit, Visited);
    Cache.try_emplace(Unit, Count);
    return Count;
}

uint32_t vexa_sched_count_pred_closure(const SUnit *Unit, VexaSchedVisitedSet &Visited)
{
    // An explicit stack: a region can chain thousands of units. The count
    // does not depend on the order the units are reached in.
    uint32_t Count = 0;
    SmallVector<const SUnit *, 32> Stack;
    Stack.push_back(Unit);
    while (!Stack.empty()) {
        const SUnit *U = Stack.pop_back_val();
        // A unit can be on the stack twice: if D has predecessors A and B, and B has A, A is
        // pushed twice but counted once, giving 3.
        if (!Visited.insert(U).second)
            continue;
        ++Count;
        for (const SDep &Edge : U->Preds)
            if (Visited.count(Edge.getSUnit()) == 0)
                Stack.push_back(Edge.getSUnit());
    }
    return Count;
}

uint32_t vexa_sched_compare_by_order(const VexaSchedOrderMap &Order, const SUnit *A, const SUnit *B)
{
    auto PlaceA = Order.find(A);
    auto PlaceB = Order.find(B);
    const bool HasA = PlaceA != Order.end();
    const bool HasB = PlaceB != Order.end();
    if (HasA && HasB) {
        if (PlaceA->second < PlaceB->second)
            return 1;
        return PlaceB->second < PlaceA->second ? 2 : 0;
    }
    // A unit with a place goes before one without.
    if (HasA)
        return 1;
    return HasB ? 2 : 0;
}

} // namespace vexa
