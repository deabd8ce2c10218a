// The outstanding-message data flow: a forward "may" problem over the
// blocks whose facts are message sets, with a backward per-block scan that
// is done once and cached; then the intervals, the moving of waits at block
// starts into the predecessors, and the end-of-function waits.

#include "compiler/backend/drovane/clause/vexa_drovane_clause_deps.h"
#include "compiler/backend/drovane/clause/vexa_drovane_clause_queries.h"

#include <llvm/ADT/PostOrderIterator.h>
#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/SmallSet.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFrameInfo.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineMemOperand.h>
#include <llvm/CodeGen/PseudoSourceValue.h>

#include <algorithm>

using namespace llvm;

namespace {

SlotIndex pPos(const ClauseDepState &State, const MachineInstr &Clause)
{
    return State.slotIndexes->getInstructionIndex(Clause);
}

void pRecordWait(ClauseDepState &State, unsigned M, SlotIndex At)
{
    State.intervals[M].push_back({pPos(State, *State.messages[M].bundle).getRegSlot(), At.getRegSlot()});
}

const MachineInstr *pMessageOf(const ClauseDepState &State, const MachineInstr *Clause)
{
    auto It = State.entries.find(const_cast<MachineInstr *>(Clause));
    if (It == State.entries.end() || It->second.messageIndex < 0)
        return nullptr;
    return State.messages[unsigned(It->second.messageIndex)].instr;
}

bool pHasMemory(const BitVector &Set)
{
    return Set.test(ResStoreOrder) || Set.test(ResLoadOrder);
}

// Whether the message K must wait for at the memory consumer D's message.
bool pMemoryWaitAt(const ClauseDepState &State, const MachineInstr &Km, const MachineInstr *Dm, bool Local)
{
    if (!Local || Dm == nullptr)
        return true;
    if (Km.hasUnmodeledSideEffects() || Km.hasOrderedMemoryRef() || Dm->hasUnmodeledSideEffects() ||
        Dm->hasOrderedMemoryRef())
        return true;
    if (!Dm->mayLoad() && !Dm->mayStore())
        return true;
    return Km.mayAlias(State.aa, *Dm, true);
}

struct MemoryConsumer {
    SlotIndex pos;
    const MachineInstr *clause;
};

BlockDepSummary &pSummarize(ClauseDepState &State, MachineBasicBlock &MBB, bool Local)
{
    const unsigned N = unsigned(State.messages.size());
    BlockDepSummary &S = State.blockSummaries[&MBB];
    S.firstAccess.assign(ClauseDepResourceCount, SlotIndex());
    S.gen = SmallBitVector(N);
    S.kill = SmallBitVector(N);
    BitVector Touched(ClauseDepResourceCount);
    SmallVector<MemoryConsumer, 10> MemoryConsumers;

    for (MachineInstr &K : llvm::reverse(MBB)) {
        auto It = State.entries.find(&K);
        if (It == State.entries.end())
            continue;
        const ClauseDepEntry &E = It->second;
        const SlotIndex KPos = pPos(State, K);
        if (E.produced.any() && E.messageIndex >= 0) {
            const unsigned M = unsigned(E.messageIndex);
            if (!Touched.anyCommon(E.produced)) {
                S.gen.set(M);
            } else {
                SlotIndex RegFirst;
                for (unsigned R : E.produced.set_bits()) {
                    if (R > ResHidden)
                        break;
                    SlotIndex At = S.firstAccess[R];
                    if (At.isValid() && (!RegFirst.isValid() || At < RegFirst))
                        RegFirst = At;
                }
                bool Waited = false;
                if (pHasMemory(E.produced)) {
                    const MachineInstr &Km = *State.messages[M].instr;
                    // Consumers were appended last-first: the nearest after K is at the back.
                    for (auto D = MemoryConsumers.rbegin(); D != MemoryConsumers.rend(); ++D) {
                        if (RegFirst.isValid() && !(D->pos < RegFirst)) {
                            pRecordWait(State, M, RegFirst);
                            Waited = true;
                            break;
                        }
                        if (pMemoryWaitAt(State, Km, pMessageOf(State, D->clause), Local)) {
                            pRecordWait(State, M, D->pos);
                            Waited = true;
                            break;
                        }
                    }
                }
                if (!Waited) {
                    if (RegFirst.isValid())
                        pRecordWait(State, M, RegFirst);
                    else
                        S.gen.set(M);
                }
            }
        }
        Touched |= E.consumed;
        for (unsigned R : E.consumed.set_bits())
            S.firstAccess[R] = KPos;
        if (pHasMemory(E.consumed))
            MemoryConsumers.push_back({KPos, &K});
    }
    for (unsigned R : Touched.set_bits())
        S.kill |= State.producers[R];
    return S;
}

SmallBitVector pIn(const ClauseDepState &State, MachineBasicBlock &MBB, const DrovaneDepOutSets &Out)
{
    SmallBitVector In(unsigned(State.messages.size()));
    for (MachineBasicBlock *P : MBB.predecessors()) {
        auto It = Out.find(P);
        if (It != Out.end())
            In |= It->second;
    }
    return In;
}

} // namespace

void drovane_dep_block_transfer(ClauseDepState &State, MachineBasicBlock &MBB, const SmallBitVector &In, bool Local,
                                SmallBitVector &Gen, SmallBitVector &Kill)
{
    const unsigned N = unsigned(State.messages.size());
    if (N == 0) {
        Gen.clear();
        Kill.clear();
        return;
    }
    auto It = State.blockSummaries.find(&MBB);
    BlockDepSummary &S = It != State.blockSummaries.end() ? It->second : pSummarize(State, MBB, Local);
    SmallBitVector Hidden = In;
    Hidden.resize(N);
    Hidden &= State.hiddenDefMessages;
    if (Hidden.count() >= 2) {
        SmallBitVector Add = In;
        Add.resize(N);
        Add &= State.producers[ResHidden];
        S.kill |= Add;
        S.firstAccess[ResHidden] = State.slotIndexes->getMBBStartIdx(&MBB).getRegSlot();
    }
    Gen = S.gen;
    Kill = S.kill;
}

namespace {

void pSolve(ClauseDepState &State, MachineFunction &MF, bool Local, DrovaneDepOutSets &Out)
{
    const unsigned N = unsigned(State.messages.size());
    SmallSetVector<MachineBasicBlock *, 8> Worklist;
    for (MachineBasicBlock *MBB : post_order(&MF)) {
        Out[MBB] = SmallBitVector(N);
        Worklist.insert(MBB);
    }
    SmallBitVector Gen, Kill;
    while (!Worklist.empty()) {
        MachineBasicBlock *B = Worklist.pop_back_val();
        SmallBitVector In = pIn(State, *B, Out);
        drovane_dep_block_transfer(State, *B, In, Local, Gen, Kill);
        Gen.resize(N);
        Kill.resize(N);
        SmallBitVector New = In;
        New.reset(Kill);
        New |= Gen;
        SmallBitVector &Old = Out[B];
        if (New != Old) {
            Old = New;
            for (MachineBasicBlock *Succ : B->successors())
                Worklist.insert(Succ);
        }
    }
}

SlotIndex pBlockEnd(const ClauseDepState &State, MachineBasicBlock &MBB)
{
    SlotIndex E = State.slotIndexes->getMBBEndIdx(&MBB);
    return MBB.succ_empty() ? E.getDeadSlot() : E;
}

void pBuildIntervals(ClauseDepState &State, MachineFunction &MF, const DrovaneDepOutSets &Out)
{
    const unsigned N = unsigned(State.messages.size());
    for (MachineBasicBlock &MBB : MF) {
        const SlotIndex Start = State.slotIndexes->getMBBStartIdx(&MBB);
        const SlotIndex End = pBlockEnd(State, MBB);
        SmallBitVector In = pIn(State, MBB, Out);
        auto OutIt = Out.find(&MBB);
        SmallBitVector Leaving = OutIt != Out.end() ? OutIt->second : SmallBitVector(N);
        auto SIt = State.blockSummaries.find(&MBB);
        const BlockDepSummary *S = SIt != State.blockSummaries.end() ? &SIt->second : nullptr;
        SmallBitVector Gen = S ? S->gen : SmallBitVector(N);
        if (S) {
            SmallBitVector Killed = In;
            Killed &= S->kill;
            for (unsigned M : Killed.set_bits()) {
                SlotIndex First;
                for (unsigned R : State.producedOf(M).set_bits()) {
                    SlotIndex At = S->firstAccess[R];
                    if (At.isValid() && (!First.isValid() || At < First))
                        First = At;
                }
                if (First.isValid())
                    State.intervals[M].push_back({Start, First.getRegSlot()});
            }
        }
        for (unsigned M : Gen.set_bits())
            State.intervals[M].push_back({pPos(State, *State.messages[M].bundle).getRegSlot(), End});
        Leaving.reset(Gen);
        for (unsigned M : Leaving.set_bits())
            State.intervals[M].push_back({Start, End});
    }
}

bool pIsBlockStartWait(const ClauseDepState &State, SlotIndex End)
{
    return End.isValid() && End.isRegister() && State.slotIndexes->getInstructionFromIndex(End) == nullptr;
}

void pResolveBlockStarts(ClauseDepState &State, const DrovaneDepOutSets &Out)
{
    SlotIndexes &SI = *State.slotIndexes;
    for (unsigned M = 0; M < State.messages.size(); ++M) {
        SmallVector<DepInterval, 4> &List = State.intervals[M];
        SmallVector<SlotIndex, 4> Starts;
        for (size_t U = 0; U < List.size(); ++U) {
            if (!pIsBlockStartWait(State, List[U].end))
                continue;
            MachineBasicBlock *X = SI.getMBBFromIndex(List[U].end);
            // A predecessor without clause cannot hold the wait for its path.
            bool Unplaced = false;
            for (MachineBasicBlock *P : X->predecessors()) {
                auto OutIt = Out.find(P);
                if (OutIt == Out.end() || !OutIt->second.test(M))
                    continue;
                const MachineInstr *W = drovane_entering_clause(*P, *X);
                if (W == nullptr) {
                    Unplaced = true;
                    continue;
                }
                SlotIndex Pos = SI.getInstructionIndex(*W);
                if (W == State.messages[M].bundle)
                    Pos = X->empty() ? SI.getMBBStartIdx(X) : SI.getInstructionIndex(X->front());
                const SlotIndex PStart = SI.getMBBStartIdx(P), PEnd = SI.getMBBEndIdx(P);
                DepInterval *Latest = nullptr;
                for (DepInterval &I : List)
                    if (!(I.end < PStart) && !(PEnd < I.end) && (Latest == nullptr || Latest->end < I.end))
                        Latest = &I;
                if (Latest == nullptr) {
                    Unplaced = true;
                    continue;
                }
                if (Pos < PStart || PEnd < Pos)
                    Latest->end = Pos.getRegSlot();
                else
                    Latest->end = std::min(Latest->end, Pos).getRegSlot();
            }
            // Then the wait stays in X, at its first clause, for every path.
            if (Unplaced && !X->empty()) {
                List[U].end = SI.getInstructionIndex(X->front()).getRegSlot();
                continue;
            }
            Starts.push_back(List[U].start);
        }
        llvm::sort(Starts);
        size_t From = 0;
        for (SlotIndex S : Starts) {
            auto Match = [S](const DepInterval &I) { return I.start == S; };
            auto It = std::find_if(List.begin() + ptrdiff_t(From), List.end(), Match);
            if (It == List.end())
                It = std::find_if(List.begin(), List.end(), Match);
            if (It == List.end())
                continue;
            From = size_t(It - List.begin());
            List.erase(It);
        }
    }
}

} // namespace

void drovane_dep_run_flow(ClauseDepState &State, MachineFunction &MF, bool Local, DrovaneDepOutSets &Out)
{
    Out.clear();
    if (State.messages.empty())
        return;
    pSolve(State, MF, Local, Out);
    pBuildIntervals(State, MF, Out);
    pResolveBlockStarts(State, Out);
}

void drovane_dep_end_waits(const ClauseDepState &State, MachineFunction &MF, const DrovaneDepOutSets &Out,
                           SmallVectorImpl<MachineInstr *> &EndWaitClauses)
{
    const MachineFrameInfo &MFI = MF.getFrameInfo();
    if (MFI.getCalleeSavedInfo().empty() || MF.empty())
        return;
    SmallSet<int, 10> Slots;
    for (const CalleeSavedInfo &CSI : MFI.getCalleeSavedInfo())
        Slots.insert(CSI.getFrameIdx());
    auto It = Out.find(&MF.back());
    if (It == Out.end())
        return;
    for (unsigned M : It->second.set_bits()) {
        for (const MachineMemOperand *MMO : State.messages[M].instr->memoperands()) {
            const PseudoSourceValue *PSV = MMO->getPseudoValue();
            if (PSV == nullptr || PSV->kind() != PseudoSourceValue::FixedStack)
                continue;
            if (Slots.count(cast<FixedStackPseudoSourceValue>(PSV)->getFrameIndex()) != 0) {
                EndWaitClauses.push_back(State.messages[M].bundle);
                break;
            }
        }
    }
}
