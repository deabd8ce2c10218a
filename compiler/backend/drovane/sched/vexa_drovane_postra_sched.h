#ifndef VEXA_DROVANE_POSTRA_SCHED_H
#define VEXA_DROVANE_POSTRA_SCHED_H

// The post-allocation list scheduler that places every instruction into a
// tuple slot and cuts blocks into clauses: the scheduler object, its ready
// queue, the clause being filled and the record of one placement try.
//
// Slots are counted over the block; a clause starting at slot f holds tuple
// k in slots f + 2k (FMA slot) and f + 2k + 1 (ADD slot). Results read in
// the same or the next tuple travel through the temporaries T0-T7 instead
// of the register file.

#include "compiler/backend/drovane/sched/vexa_drovane_clause_constants.h"
#include "compiler/backend/drovane/sched/vexa_drovane_clause_view.h"
#include "compiler/backend/drovane/sched/vexa_drovane_sched_units.h"
#include "compiler/backend/passes/vexa_passes_sched_rank.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/DenseSet.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/CodeGen/ScheduleDAGInstrs.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace llvm {
class MachineInstr;
class MachineLoopInfo;
class MCSubtargetInfo;
} // namespace llvm

class DrovanePostRAListScheduler;

// Constants one tuple may embed: two in 32-bit clauses, else one.
constexpr unsigned drovane_tuple_max_constants(unsigned widthClass)
{
    return widthClass == 0 ? 2 : 1;
}
// Register-file writes of a tuple; one when it is restricted.
constexpr unsigned drovane_tuple_max_reg_writes(bool restricted)
{
    return restricted ? 1 : 2;
}
// Constant words a clause of that many tuples can carry.
unsigned drovane_clause_constant_capacity(unsigned tuples);

// A register-file write of a tuple, or a read: the in-clause producer and
// its slot, or none and 0 for a value from outside the clause.
struct RegisterWrite {
    const llvm::SUnit *su = nullptr;
    uint32_t slot = 0;
    uint32_t reg = 0;
};
using DrovaneRegisterList = llvm::SmallVector<RegisterWrite, 8>;

// Appends the entry unless the list holds one for the same register and the
// same unit (or a unit of the same node number); entries without unit match
// entries without unit. Returns the entry kept and whether it was added.
std::pair<RegisterWrite, bool> drovane_add_register_write(DrovaneRegisterList &list, const RegisterWrite &entry);

// The clause holding a placed unit, with its slot; null when not placed.
DrovaneClauseView *drovane_lookup_placement(const llvm::DenseMap<const llvm::SUnit *, DrovaneClausePlacement> &map,
                                            const llvm::SUnit *su, int32_t *slot);

// What the placement rules read of one unit: its message-type code and
// the constants of its instruction as the ADD slot reads them.
struct DrovaneNodeInfo {
    uint16_t messageType = 112;
    DrovaneTupleConstantList constants;
};

// The message-type code of a unit: its instruction's, or for a unit with a
// partner that of the two instructions in slot order.
uint16_t drovane_sunit_message_type(const DrovaneSUnitFieldTable &fields, const llvm::SUnit &su);

// The tuple's two units (FMA slot, ADD slot); either may be null.
using DrovaneTuplePair = std::array<const llvm::SUnit *, 2>;

// The output of the FAU conflict solver for one tuple.
struct DrovaneFAUAssignment {
    uint8_t slots[2] = {0, 0};
    int32_t indices[2] = {-1, -1};
};

// One try of a ready unit at one slot.
struct DrovaneSlotCandidate {
    enum : uint8_t {
        CachedConstants = 1,
        CachedWrites = 2,
        CachedReads = 4,
        CachedPrevWrites = 8,
        CachedFAUSolved = 16,
    };
    const llvm::SUnit *su = nullptr;
    const llvm::SUnit *pairedSU = nullptr;
    uint32_t slot = 0;
    bool newClause = false;
    // Distinct registers the tuple reads from the register file.
    DrovaneRegisterList reads;
    // Reads of the tuple served by a temporary.
    DrovaneRegisterList temporaries;
    // Results of the tuple that go to the register file.
    DrovaneRegisterList writes;
    // The previous tuple's register-file writes, this tuple known.
    DrovaneRegisterList prevWrites;
    DrovaneTupleConstantList constants;
    DrovaneFAUAssignment fauAssignment;
    uint32_t tupleFirstSlot = 0;
    uint8_t cached = 0;
    // The clause's constant account with this tuple added, when a trial
    // packing was needed.
    std::unique_ptr<DrovaneClauseConstants> layout;
    // The unit feeds a special unit (it has a special-order index).
    bool inQueueSet = false;
};

// A source of a slotted instruction that reads a forwarded value.
struct DrovaneForwardedSource {
    uint32_t value = 0;
    uint32_t role = 0;
};

// One filled slot of a clause being built.
struct DrovaneClauseEntry {
    const llvm::SUnit *su = nullptr;
    int32_t slotOffset = 0;
    llvm::SmallVector<DrovaneForwardedSource, 2> forwarded;
};

// The clause the list scheduler is filling.
class DrovaneClauseBuilder : public DrovaneClauseView {
  public:
    DrovaneClauseBuilder(DrovaneClauseRegistry *registry, int32_t firstSlot, DrovanePostRAListScheduler *scheduler);
    ~DrovaneClauseBuilder() override;

    unsigned numTuples() const override;

    // The units of the tuple holding slot (from the filled entries unless
    // newClause), with su put into its slot and its partner into the ADD
    // slot when su takes the FMA slot.
    void getTuplePair(uint32_t slot, DrovaneTuplePair &pair, bool newClause, const llvm::SUnit *su) const;

    // The register-file writes of the tuple at slot; the units of next, the
    // following tuple, count as readers one tuple on.
    void collectRegisterWrites(const DrovaneTuplePair &pair, uint32_t slot, DrovaneRegisterList &out,
                               const DrovaneTuplePair *next) const;
    // The register-file and temporary reads of the candidate's tuple.
    void collectRegisterReads(const DrovaneTuplePair &pair, DrovaneSlotCandidate &c, bool newClause) const;
    // Whether the entry, less than three slots before slot, forwards its
    // result through that temporary.
    bool producesTemporary(unsigned reg, uint32_t slot, const DrovaneClauseEntry &entry) const;

    // Leaves in c.layout a trial packing of the clause's constants with the
    // tuple at slot offset off added, when the quick count cannot settle
    // whether they fit. reserve keeps room for one more tuple.
    void fitTupleConstants(const DrovaneTuplePair &pair, uint32_t off, DrovaneSlotCandidate &c, bool reserve) const;
    // Reads, temporaries, the previous tuple's writes, writes and constants
    // of the tuple at slot.
    void collectTupleResources(const DrovaneTuplePair &pair, uint32_t slot, DrovaneSlotCandidate &c) const;

    DrovanePostRAListScheduler *scheduler;
    llvm::SmallVector<DrovaneClauseEntry, 16> entries;
    bool hasMsg13or14 = false;
    bool hasMessage = false;
    bool hasOpcode407 = false;
    bool regionFirstClause = false;
    bool entryBlock = false;
    DrovaneClauseConstants *constants = nullptr;
    uint32_t constantMode = 3;
    uint32_t constantWords = 0;
    uint32_t symbolicConstants = 0;
    const llvm::MCSubtargetInfo *subtarget = nullptr;
    llvm::MachineInstr *clauseStart = nullptr;
    int32_t openGroup = -1;

  private:
    bool isInTuple(const llvm::SUnit *su, const DrovaneTuplePair &pair) const;
};

// The ready queue of the list scheduler.
class DrovanePostRAReadyQueue : public llvm::SchedulingPriorityQueue {
  public:
    explicit DrovanePostRAReadyQueue(DrovanePostRAListScheduler *owner = nullptr) : scheduler(owner) {}
    ~DrovanePostRAReadyQueue() override;

    bool isBottomUp() const override { return false; }
    void initNodes(std::vector<llvm::SUnit> &sunits) override;
    void addNode(const llvm::SUnit *su) override;
    void updateNode(const llvm::SUnit *) override {}
    void releaseState() override;
    bool empty() const override { return ready.empty(); }
    void push(llvm::SUnit *su) override;
    llvm::SUnit *pop() override;
    void remove(llvm::SUnit *su) override;
    void scheduledNode(llvm::SUnit *su) override;

    void computePriorities();
    // The height of one unit class's successor edges: one instruction of a
    // class fits a tuple, so the j-th of them starts 2j slots later.
    uint32_t unitHeight(llvm::SmallVectorImpl<llvm::SDep> &edges) const;
    // Gives su and every unit it depends on the index, unless a unit holds a
    // smaller one already.
    void assignSpecialOrder(const llvm::SUnit *su, uint32_t index);

    DrovanePostRAListScheduler *scheduler;
    std::vector<llvm::SUnit> *units = nullptr;
    std::array<uint32_t, 6> categoryCount = {};
    std::vector<DrovaneSlotCandidate *> candidateFreeList;
    std::vector<DrovaneNodeInfo> nodeInfo;
    std::vector<uint32_t> nodeScratch;
    // Successors each node releases, by category.
    std::vector<std::array<uint32_t, 6>> nodeLists;
    std::vector<llvm::SUnit *> ready;
    std::vector<uint32_t> priority;
    llvm::DenseMap<const llvm::SUnit *, uint32_t> specialOrder;
    bool collect1093 = false;
    const llvm::SUnit *single1093 = nullptr;
    bool seen1093 = false;
    bool globalPairRule = false;
    // The instructions whose second source holds its exponent form already.
    llvm::DenseSet<const llvm::MachineInstr *> pow2Folded;

  private:
    vexa::VexaSchedClosureCache closureCache;
};

// The constants of the tuple's instructions, each source once; a tuple
// whose only constant is the number 0 embeds nothing.
void drovane_collect_tuple_constants(DrovaneTupleConstantList &out, const DrovaneTuplePair &pair,
                                     DrovanePostRAReadyQueue &queue);

class DrovanePostRAListScheduler : public llvm::ScheduleDAGInstrs {
  public:
    DrovanePostRAListScheduler(llvm::MachineFunction &mf, const llvm::MachineLoopInfo *mli);
    ~DrovanePostRAListScheduler() override;

    void schedule() override;

    // A unit of the graph; its links start as none.
    llvm::SUnit *newSUnit(llvm::MachineInstr *mi);
    // Records su as placed at slot, releases its successors and takes its
    // partner (one slot on) and follower (two slots on) with it.
    void scheduleNode(llvm::SUnit *su, uint32_t slot);
    // Counts down the successors' predecessors; the ones left without any
    // go to the ready queue.
    void releaseSuccessors(llvm::SUnit *su);

    const llvm::MCSubtargetInfo &getSubtarget() const;

    DrovanePostRAReadyQueue readyQueue;
    // The units' links, for the region being scheduled.
    DrovaneSUnitFieldTable unitFields;
    llvm::SmallPtrSet<const llvm::MachineInstr *, 16> liveOutWriters;
    llvm::SmallPtrSet<const llvm::SUnit *, 16> slotDistanceSet;
    DrovaneClauseRegistry clauseRegistry;
    DrovaneClauseBuilder *currentClause = nullptr;
    std::vector<llvm::SUnit *> Sequence;
};

#endif
