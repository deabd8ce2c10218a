/*
 * Visits the nodes of a scheduling graph in dependency order. runWalk asks a walker for start
 * candidates and runs it from them, again and again, until a run visits nothing. Within a run,
 * finishing a node lowers the pending counts of its neighbours, and those that reach zero go onto
 * the subclass's worklist. The sets queued, done and excluded are indexed by node id and sized by
 * init, which therefore has to come before a run.
 */
#include "compiler/backend/drovane/sched/vexa_drovane_walkers.h"

namespace llvm {

bool drovaneTestBit(const BitVector &Set, uint32_t Id)
{
    return Id < Set.size() && Set.test(Id);
}

uint32_t drovaneWalkSide(uint32_t Direction)
{
    return Direction == 0 ? 0 : 1;
}

uint32_t drovaneFarSide(uint32_t Direction)
{
    return Direction == 0 ? 1 : 0;
}

DrovaneGraphWalker::~DrovaneGraphWalker() = default;

std::vector<DrovaneGraphNode *> DrovaneGraphWalker::getStartCandidates(int32_t &Cursor)
{
    if (graph == nullptr || Cursor < 0)
        return {};
    const int32_t Size = int32_t(graph->nodes.size());
    auto Usable = [&](int32_t Id) {
        DrovaneGraphNode *N = graph->nodes[size_t(Id)];
        return N != nullptr && !drovaneTestBit(done, N->id) && !drovaneTestBit(excluded, N->id);
    };
    if (direction == 1) {
        // With five nodes, a cursor of 0 starts at 4. An empty table turns the cursor to -1, which
        // ends this scan and later ones.
        if (Cursor == 0 || Cursor >= Size)
            Cursor = Size - 1;
        for (; Cursor >= 0; --Cursor)
            if (Usable(Cursor))
                return {graph->nodes[size_t(Cursor)]};
        return {};
    }
    for (; Cursor < Size; ++Cursor)
        if (Usable(Cursor))
            return {graph->nodes[size_t(Cursor)]};
    return {};
}

std::vector<DrovaneGraphNode *> DrovaneGraphWalker::getStartNodes()
{
    std::vector<DrovaneGraphNode *> Start;
    if (graph == nullptr)
        return Start;
    // Excluded nodes are not filtered here; run drops them.
    for (DrovaneGraphNode *N : drovaneNonNull(direction == 0 ? graph->entries : graph->exits))
        if (!drovaneTestBit(done, N->id))
            Start.push_back(N);
    return Start;
}

void DrovaneGraphWalker::reset()
{
    // The direction keeps its last value.
    graph = nullptr;
    queued.clear();
    done.clear();
    excluded.clear();
    order.clear();
}

std::vector<DrovaneGraphNode *> DrovaneTopoWalker::getStartCandidates(int32_t &)
{
    return getStartNodes();
}

void DrovaneTopoWalker::init(DrovaneSchedGraph *G, uint32_t Direction)
{
    order.clear();
    graph = G;
    direction = Direction;
    const size_t Size = G != nullptr ? G->nodes.size() : 0;
    for (BitVector *Set : {&queued, &done, &excluded}) {
        // Clearing first matters: resize alone would keep the bits of the previous graph.
        Set->clear();
        Set->resize(unsigned(Size));
    }
    computePending();
}

void DrovaneTopoWalker::computePending()
{
    pending.assign(graph != nullptr ? graph->nodes.size() : 0, 0);
    if (graph == nullptr)
        return;
    const uint32_t Entering = drovaneFarSide(direction);
    for (DrovaneGraphNode *N : drovaneNonNull(graph->nodes)) {
        if (drovaneTestBit(excluded, N->id))
            continue;
        uint32_t Count = 0;
        // Counting goes by edge, so a neighbour joined by two edges counts 2. run takes off one
        // per edge, which keeps both sides in step.
        for (DrovaneGraphEdge *E : drovaneGraphEdges(*N, Entering))
            if (!drovaneTestBit(excluded, getOtherEnd(*E, *N)->id))
                ++Count;
        pending[N->id] = Count;
    }
}

unsigned DrovaneTopoWalker::run(const std::vector<DrovaneGraphNode *> &Start)
{
    // Start nodes are pushed whatever their pending count or queued bit, so the list must hold
    // ready nodes and no duplicates.
    for (DrovaneGraphNode *N : Start) {
        if (drovaneTestBit(excluded, N->id))
            continue;
        push(N);
        queued.set(N->id);
        onEnqueue(*N);
    }
    const uint32_t Walk = drovaneWalkSide(direction);
    unsigned Count = 0;
    while (!isEmpty()) {
        DrovaneGraphNode *N = pop();
        // A node excluded after it was queued is dropped here: it is not counted, and its
        // neighbours' counts stay as they are.
        if (drovaneTestBit(excluded, N->id))
            continue;
        done.set(N->id);
        onVisit(*N);
        // Every decrement first, so a neighbour whose last pending one is N
        // becomes ready in this same step.
        for (DrovaneGraphEdge *E : drovaneGraphEdges(*N, Walk)) {
            DrovaneGraphNode *M = getOtherEnd(*E, *N);
            if (!drovaneTestBit(excluded, M->id) && pending[M->id] > 0)
                --pending[M->id];
        }
        for (DrovaneGraphEdge *E : drovaneGraphEdges(*N, Walk)) {
            DrovaneGraphNode *M = getOtherEnd(*E, *N);
            // The queued bit keeps a neighbour reached by two edges from being pushed twice.
            if (drovaneTestBit(excluded, M->id) || drovaneTestBit(queued, M->id) || pending[M->id] != 0)
                continue;
            queued.set(M->id);
            onEdge(*E);
            onEnqueue(*M);
            push(M);
        }
        order.push_back(N);
        onDone(*N);
        ++Count;
    }
    onFinish();
    return Count;
}

DrovaneGraphNode *DrovaneStackWalker::pop()
{
    // Needs a stack that is not empty; run asks isEmpty before each pop.
    DrovaneGraphNode *N = stack.back();
    stack.pop_back();
    return N;
}

unsigned runWalk(DrovaneGraphWalker &W)
{
    int32_t Cursor = 0;
    unsigned Total = 0;
    for (;;) {
        const unsigned Count = W.run(W.getStartCandidates(Cursor));
        // Visited nodes have their done bit set and drop out of the candidates, so the loop comes
        // to an end.
        if (Count == 0)
            return Total;
        Total += Count;
    }
}

} // namespace llvm
