#ifndef VEXA_DROVANE_CLUSTERS_H
#define VEXA_DROVANE_CLUSTERS_H

// Clustering a region's scheduling graph before it is scheduled: a cluster
// graph with a cluster per node and a merged edge per edge, clusters that
// absorb their only successor while few lanes cross the merged boundary,
// and the order in which the scheduler then visits the clusters.

#include "compiler/backend/drovane/sched/vexa_drovane_sched_graph.h"

#include <memory>
#include <utility>

namespace llvm {

class DrovaneClusterSchedWalker;
class DrovaneSchedWalker;

// Merge limits: members of both clusters together, and the larger of the
// lane counts entering and leaving the merged cluster.
constexpr unsigned DrovaneClusterMaxMembers = 16;
constexpr unsigned DrovaneClusterMaxBoundaryLanes = 6;

// A cluster per filled node slot of `G` (same ids on a graph without empty
// slots) and a merged edge per edge.
std::unique_ptr<DrovaneSchedGraph> buildClusterGraph(DrovaneSchedRegionGraph &G);
std::unique_ptr<DrovaneSchedGraph> buildClusterGraph(DrovaneSchedWalker &W);
// Merging passes until a pass merges nothing.
void formClusters(DrovaneSchedGraph &CG);
// One pass: each cluster with a single out-edge to a non-special cluster
// within the limits, cheapest boundary first, each cluster in one merge at
// most; the number of merges.
unsigned formClusterPass(DrovaneSchedGraph &CG);
// Merges `B` into `A`, which must be clusters of `CG`; `B` is deleted.
void mergeClusters(DrovaneSchedGraph &CG, DrovaneSchedClusterNode &A, DrovaneSchedClusterNode &B);
// Distinct lanes entering and leaving `A` and `B` taken together, over
// lane-carrying edges.
std::pair<unsigned, unsigned> boundaryLaneCounts(DrovaneSchedClusterNode &A, DrovaneSchedClusterNode &B);
// W's cluster graph, formed, and its order by a plain scheduler walk.
void computeClusterOrder(DrovaneClusterSchedWalker &W);

} // namespace llvm

#endif
