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

#include "compiler/backend/drovane/mc/vexa_drovane_clause_constants.h"
#include "compiler/backend/drovane/sched/vexa_drovane_anti_dep_breaker.h"
#include "compiler/backend/drovane/sched/vexa_drovane_clause_view.h"
#include "compiler/backend/drovane/sched/vexa_drovane_sched_units.h"
#include "compiler/backend/passes/alloc/vexa_passes_fau.h"
#include "compiler/backend/passes/prepare/vexa_passes_sched_rank.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/DenseSet.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/CodeGen/ScheduleDAGInstrs.h>

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace llvm {
class AAResults;
class MachineFunctionPass;
class MachineInstr;
class MachineLoopInfo;
class MCSubtargetInfo;
} // namespace llvm

class DrovanePostRAListScheduler;
class DrovaneFAUConstantPlacer;
struct DrovanePhysRegLists;
struct DrovaneSrcModRef;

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
// its slot, or none and 0 for a value from outside the clause. A read moved
// to a pre-read in an earlier slot has that slot, relative to the reading
// unit's, as a negative copy offset (0: read where it is).
struct RegisterWrite {
    const llvm::SUnit *su = nullptr;
    uint32_t slot = 0;
    uint32_t reg = 0;
    int32_t copyOffset = 0;
};
using DrovaneRegisterList = llvm::SmallVector<RegisterWrite, 8>;

// Appends the entry unless the list holds one for the same register and the
// same unit (or a unit of the same node number); entries without unit match
// entries without unit. Returns the entry kept and whether it was added.
std::pair<RegisterWrite, bool> drovane_add_register_write(DrovaneRegisterList &list, const RegisterWrite &entry);

// The destination operands behind a tuple's write list: an instruction that
// writes one register through two operands holds one entry but counts two,
// as the clause's end and the encoder count them. Staging operands and the
// discard registers count nothing.
unsigned drovane_write_operand_count(const DrovaneRegisterList &writes);

// Whether reg is the first destination of the producer: the only value a
// reader in the next tuple can take through a temporary. Any other register
// of the producer (a half of its wide result, its second destination, or a
// wide register one half of which it writes) comes from the register file.
bool drovane_forwards_register(const llvm::MachineInstr &producer, unsigned reg);

// The clause holding a placed unit, with its slot; null when not placed.
DrovaneClauseView *drovane_lookup_placement(const DrovanePlacementMap &map, const llvm::SUnit *su, int32_t *slot);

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
    vexa::VexaFAURequest request;
};

// What checkSlot answers: accept the slot, move n slots on, or open a new
// clause.
enum DrovaneSlotVerdict : uint32_t { DrovaneSlotAccept = 0, DrovaneSlotAdvance = 2, DrovaneSlotNewClause = 3 };
constexpr uint64_t drovane_slot_advance(uint32_t n)
{
    return uint64_t(DrovaneSlotAdvance) | (uint64_t(n) << 32);
}

// The discard register of a width class: RN for 0, DN for the wider ones.
unsigned drovane_discard_register(unsigned widthClass);

// The modifier values the modifier list gives the source of ref's role
// (9-14): the list's own, else each slot's default.
llvm::SmallVector<unsigned, 8> drovane_source_modifier_values(const DrovaneSrcModRef &ref, uint64_t list);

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

// A read that a pre-read move took over: the clause and the in-clause
// producer of the register.
struct DrovaneMovedRead {
    const DrovaneClauseView *clause = nullptr;
    const llvm::SUnit *producer = nullptr;
    uint32_t reg = 0;
};

// One filled slot of a clause being built.
struct DrovaneClauseEntry {
    const llvm::SUnit *su = nullptr;
    int32_t slotOffset = 0;
    llvm::SmallVector<DrovaneForwardedSource, 16> forwarded;
};

// The clause the list scheduler is filling.
class DrovaneClauseBuilder : public DrovaneClauseView {
  public:
    DrovaneClauseBuilder(DrovaneClauseRegistry *registry, int32_t firstSlot, DrovanePostRAListScheduler *scheduler);
    ~DrovaneClauseBuilder() override;

    unsigned numTuples() const override;
    void dump() const override;
    // Also stores the header word into the clause start.
    bool setHeaderField(uint32_t id, llvm::ArrayRef<uint32_t> values) override;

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
    // The account constants points to when the clause made it.
    std::unique_ptr<DrovaneClauseConstants> ownedConstants;
    uint32_t constantMode = 3;
    uint32_t constantWords = 0;
    uint32_t symbolicConstants = 0;
    const llvm::MCSubtargetInfo *subtarget = nullptr;
    llvm::MachineInstr *clauseStart = nullptr;
    int32_t openGroup = -1;

    // The first slot from bound that su's unit class can take.
    uint32_t earliestSlot(const llvm::SUnit *su, uint32_t bound) const;

    // Sets a header field and stores the word into the clause start; a
    // value the header cannot take ends the compile with an error
    // diagnostic (false then).
    bool updateHeader(uint32_t id, llvm::ArrayRef<uint32_t> values = {});
    // Fills every empty slot before slot with NOPs; the entry count.
    unsigned fillToSlot(uint32_t slot, const llvm::SUnit *su);
    // Commits the winning candidate at slot with its partner, paired unit
    // and follower.
    void commit(DrovaneSlotCandidate &c, uint32_t slot);
    void commitInstructions(const llvm::SUnit *su, const llvm::SUnit *paired, uint32_t slot,
                            const DrovaneTuplePair &pair, DrovaneSlotCandidate &resources);
    // Turns every read of resources with a negative copy offset into a
    // pre-read move in the NOP slot that far before slot offset m, whose
    // result su then reads through a temporary. True when a move was made.
    bool materializePreReads(const llvm::SUnit *su, uint32_t m, DrovaneSlotCandidate &resources);
    // Removes consumer's data dependence on the moved read's producer for
    // its register, unless the consumer is a message whose staging operand
    // is that register.
    void dropMovedDependence(const DrovaneMovedRead &read, const llvm::SUnit *consumer);
    // Marks which sources of su (at slot offset m) read a forwarded result
    // from the temporaries list, and its producers as forwarding.
    void recordForwarding(const llvm::SUnit *su, uint32_t m, const DrovaneRegisterList &temporaries);
    // Routes forwarded values through T0-T3, sends results nobody reads from
    // the register file to the discard register and pads the last tuple;
    // the slot after the clause.
    uint32_t finishClause(const llvm::SmallPtrSetImpl<const llvm::MachineInstr *> &liveOutWriters);

  private:
    bool isInTuple(const llvm::SUnit *su, const DrovaneTuplePair &pair) const;
    // Without a paired unit: moves one of su's register-file reads into the
    // previous tuple's ADD-slot NOP when that tuple's FMA instruction reads
    // the register too.
    void shareReadWithPreviousTuple(const llvm::SUnit *su, uint32_t m, DrovaneSlotCandidate &resources);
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

    // 1 when try a is preferred to try b, 2 when b is; maxPrio is the
    // largest priority among the ready units. a is the best try so far.
    unsigned compareCandidates(const DrovaneSlotCandidate &a, const DrovaneSlotCandidate &b, uint32_t maxPrio);
    // A placement try of su from slot, taken from the free list; released
    // tries go back there emptied.
    DrovaneSlotCandidate *acquireCandidate(const llvm::SUnit *su, uint32_t slot);
    void releaseCandidate(DrovaneSlotCandidate *c);

    // Sets c.slot (and c.newClause) to the first slot checkSlot accepts,
    // from the lower bound c.slot holds. A unit that cannot pass even at the
    // start of an empty clause ends the compile with an error diagnostic
    // naming its instruction; false then.
    bool findSlot(DrovaneSlotCandidate &c, DrovaneClauseBuilder &B);
    // Accept, Advance by n (n in the high word) or NewClause for c at
    // c.slot; pair is the tuple holding that slot with c placed in it.
    uint64_t checkSlot(DrovaneSlotCandidate &c, DrovaneTuplePair &pair, DrovaneClauseBuilder &B);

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
    // The unit class of the try's slot in the clause being filled.
    unsigned slotClassOf(const DrovaneSlotCandidate &c) const;

    vexa::VexaSchedClosureCache closureCache;
};

// The constants of the tuple's instructions, each source once; a tuple
// whose only constant is the number 0 embeds nothing.
void drovane_collect_tuple_constants(DrovaneTupleConstantList &out, const DrovaneTuplePair &pair,
                                     DrovanePostRAReadyQueue &queue);

// Register-port relief for a tuple reading more registers than its ports
// allow: pre-reads moved into earlier NOP slots. True when relieved.
bool drovane_sched_relieve_tuple_reads(DrovaneClauseBuilder &B, DrovaneSlotCandidate &c, const DrovaneTuplePair &pair);

// The asynchronous staging operand of an ADD-slot message, or the operand
// tied to it when the message code says so: the message reads or writes it
// later, so it is never forwarded nor discarded.
bool drovane_is_staging_operand(const llvm::MachineInstr &MI, unsigned index);

// Whether the register source at index of MI can take a forwarded value
// through a temporary. A source tied to a definition names the register the
// result lands in, so its value must stand there; and a source whose class
// holds no temporary (the pairs and wider tuples) reads the register file.
bool drovane_source_takes_temporary(const llvm::MachineInstr &MI, unsigned index);
// The register a source operand reads: the word a sub-register index
// names in a wide register, else the register itself.
unsigned drovane_source_read_register(const llvm::MachineOperand &MO);

// Whether a register source of MI reads reg (or, with tri, a register
// overlapping it) where no temporary can bring the value: the register file
// must hold it by then.
bool drovane_reads_past_temporaries(const llvm::MachineInstr &MI, unsigned reg, const llvm::TargetRegisterInfo *tri);

// Enters su, placed at slot of clause, into the placement map.
void drovane_record_placement(DrovanePlacementMap &map, const llvm::SUnit *su, DrovaneClauseView *clause,
                              uint32_t slot);

// Whether mi (which may be null) has one of the opcode numbers.
bool drovane_mi_has_opcode(const llvm::MachineInstr *mi, std::initializer_list<unsigned> numbers);

// An order edge p -> s of latency 0, from p's partner when s takes an FMA
// slot; none when s is a predecessor of p already.
void drovane_add_order_edge(const DrovaneSUnitFieldTable &fields, llvm::SUnit *p, llvm::SUnit *s);
// Gives a every predecessor edge of b (a itself and units depending on a
// apart), unless a's clause group holds the predecessor.
void drovane_copy_preds(const DrovaneSUnitFieldTable &fields, llvm::SUnit *a, const llvm::SUnit *b);
// Removes the first data edge from s to its partner on a register that is
// not a temporary.
void drovane_drop_partner_data_edge(const DrovaneSUnitFieldTable &fields, llvm::SUnit *s);

// Units a region of n instructions may hold once scheduled. A clause adds
// its clause start and NOPs up to 16 slots (an eighth tuple never takes
// two writes, so no NOP tuple follows it) and holds at least one of the
// region's units; only the region's first clause may stay empty. So each
// instruction brings at most 16 more, plus one.
constexpr unsigned drovane_sched_reserved_units(unsigned instrs)
{
    return instrs * 17 + 1;
}

class DrovanePostRAListScheduler : public llvm::ScheduleDAGInstrs {
  public:
    DrovanePostRAListScheduler(llvm::MachineFunction &mf, const llvm::MachineLoopInfo *mli,
                               llvm::AAResults *alias = nullptr);
    ~DrovanePostRAListScheduler() override;

    // Block and region hooks: the registers live at the block's end, a
    // fresh clause registry and empty lists per region.
    void startBlock(llvm::MachineBasicBlock *bb) override;
    void finishBlock() override;
    void enterRegion(llvm::MachineBasicBlock *bb, llvm::MachineBasicBlock::iterator begin,
                     llvm::MachineBasicBlock::iterator end, unsigned regioninstrs) override;
    void exitRegion() override;
    void finalizeSchedule() override {}
    // Orders the region into tuples and clauses; Sequence holds the order.
    void schedule() override;
    // Writes Sequence back into the block, debug values behind the
    // instruction they followed.
    void EmitSchedule();
    // The region end's index within its block.
    void setEndIndex(unsigned index) { EndIndex = index; }

    // The physical-register edges of the region's graph as LLVM's builder
    // makes them, but a register operand with a sub-register index stands
    // for that sub-register. LLVM 14's builder does not dispatch its
    // register steps, so the graph's register edges are rebuilt after it.
    void rebuildPhysRegDeps();
    void dropPhysRegEdges();
    // Builds the graph with room for eight units per instruction, so the
    // units clause starts and NOPs add never move the others.
    void buildRegionGraph();

    // The region preparation of schedule: split instructions into slot
    // pairs and groups, followers; the last writers of registers live
    // after the region; the register field of message descriptors.
    void prepareSplits();
    void prepareLiveOutWriters();
    void prepareMessageDescriptors();
    // A split's first piece that forwards its result through a temporary
    // to its partner, which writes the same register: its write discarded.
    void discardForwardedPieceWrites();
    // Partner, group and follower links with their edges.
    void linkPiecesAndFollowers();
    // The slot distance an edge from u to s carries.
    unsigned slotDistance(const llvm::SUnit &u, const llvm::SUnit &s) const;
    void setSlotDistances();
    // The slot-filling loop over the ready list.
    void fillClauses(bool startsBlock);

    llvm::MachineBasicBlock *currentBlock() const { return BB; }
    llvm::MachineBasicBlock::iterator regionBegin() const { return RegionBegin; }
    llvm::MachineBasicBlock::iterator regionEnd() const { return RegionEnd; }
    llvm::SUnit &exitUnit() { return ExitSU; }
    llvm::SUnit &entryUnit() { return EntrySU; }

    // A unit of the graph for an instruction made while scheduling; its
    // links start as none. Growing the unit table would move the units
    // every edge points to, so the region reserves room for all of them
    // (drovane_sched_reserved_units); should it still run out, the compile
    // fails with an error and the unit comes from spareUnits.
    llvm::SUnit *newSUnit(llvm::MachineInstr *mi);
    // Gives su the instruction mi in place of its own.
    void replaceUnitInstr(llvm::SUnit *su, llvm::MachineInstr *mi);
    // Records su as placed at slot, releases its successors and takes its
    // partner (one slot on) and follower (two slots on) with it.
    void scheduleNode(llvm::SUnit *su, uint32_t slot);
    // Counts down the successors' predecessors; the ones left without any
    // go to the ready queue.
    void releaseSuccessors(llvm::SUnit *su);
    // Opens the block's next clause at slot: its clause-start instruction
    // and builder, which becomes currentClause. firstOfRegion marks the
    // block's first clause of a region that starts the block; su is the
    // unit the clause opens for, whose width class it takes.
    DrovaneClauseBuilder *openClause(uint32_t slot, bool firstOfRegion, const llvm::SUnit *su);
    // Inserts a new instruction at the insertion point.
    void insertInstr(llvm::MachineInstr *mi);

    const llvm::MCSubtargetInfo &getSubtarget() const;
    // The function's loops; null when the pass runs without them.
    const llvm::MachineLoopInfo *loopInfo() const { return MLI; }

    DrovanePostRAReadyQueue readyQueue;
    // The units' links, for the region being scheduled.
    DrovaneSUnitFieldTable unitFields;
    llvm::SmallPtrSet<const llvm::MachineInstr *, 16> liveOutWriters;
    llvm::SmallPtrSet<const llvm::SUnit *, 16> slotDistanceSet;
    DrovaneClauseRegistry clauseRegistry;
    DrovaneClauseBuilder *currentClause = nullptr;
    // Instructions made while scheduling go before this one; null: at the
    // end of the registry's block.
    llvm::MachineInstr *insertBefore = nullptr;
    // FAU conflict solving; null when off.
    DrovaneFAUConstantPlacer *fauContext = nullptr;
    std::vector<llvm::SUnit *> Sequence;
    // Units made after the unit table ran out (the compile has failed);
    // a deque keeps them in place.
    std::deque<llvm::SUnit> spareUnits;
    // The ready list as a step of the slot-filling loop found it, kept
    // between steps for its storage.
    std::vector<llvm::SUnit *> readySnapshot;
    // The register edge rebuild's lists of defining and reading units per
    // register, kept between regions for their storage (one list per
    // register of the target: made anew per region, they cost more than
    // a small region's edges).
    std::unique_ptr<DrovanePhysRegLists> physRegLists;

    // Owned; breaks anti-dependences before a region is scheduled.
    std::unique_ptr<DrovaneAggressiveAntiDepBreaker> antiDepBreaker;
    llvm::AAResults *aa = nullptr;
    unsigned EndIndex = 0;
    // Registers live at the end of the current block.
    llvm::BitVector liveRegs;
    // Anti-dependences broken over the run.
    unsigned antiDepBreaks = 0;
    // Pieces of a split instruction sharing a tuple (FMA piece first).
    llvm::SmallVector<std::pair<llvm::MachineInstr *, llvm::MachineInstr *>, 4> splitPairs;
    // The first pieces of each pair of a split of more than three pieces,
    // the last pair first.
    llvm::SmallVector<llvm::SmallVector<llvm::MachineInstr *, 8>, 2> splitGroups;
    // An instruction needing the penultimate tuple and the one after it.
    llvm::SmallVector<std::pair<llvm::MachineInstr *, llvm::MachineInstr *>, 4> followerPairs;
};

// The pass that forms the clauses of a function after register allocation
// ("DrovanePostRAScheduler"), and its identity.
llvm::MachineFunctionPass *createDrovanePostRAScheduler();
const void *drovane_postra_scheduler_id();

// The pass's steps, in the order it takes them per block.
//
// Blocks of deeper loops first (MLI's innermost loop depth, 0 outside any
// loop); equal depths keep their order.
void drovane_block_loop_depth_order(const llvm::MachineLoopInfo &MLI,
                                    llvm::SmallVectorImpl<llvm::MachineBasicBlock *> &blocks);
// Drops the implicit register operands (HiddenReg and FAU-register
// definitions apart) of every instruction but calls, returns and messages
// of types 2 and 5, and erases KILLs.
void drovane_trim_implicit_operands(llvm::MachineBasicBlock &MBB);
// Whether MI, followed by next, ends the region above it: a 374 always;
// an instruction followed by a 343 never; else a call or a scheduling
// boundary.
bool drovane_is_region_cut(const llvm::MachineInstr &MI, llvm::MachineBasicBlock::iterator next,
                           const llvm::MachineBasicBlock &MBB, const llvm::MachineFunction &MF);
// Cuts the block into regions bottom up and schedules each, the block's
// first region last. The scheduler's block is started already.
void drovane_schedule_block_regions(DrovanePostRAListScheduler &sched, llvm::MachineBasicBlock &MBB);
// Whether numbers may move into FAU slots: the function's stage block
// allows it, or the module's shader variant is 3 or 5.
bool drovane_c2f_permission(const llvm::MachineFunction &MF);
// On a numregsvsnumthreads subtarget, a function using no register of
// R16-R47 drops its registers-versus-threads flag.
void drovane_update_regs_vs_threads(llvm::MachineFunction &MF);

#endif
