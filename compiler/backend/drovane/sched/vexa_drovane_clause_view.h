#ifndef VEXA_DROVANE_CLAUSE_VIEW_H
#define VEXA_DROVANE_CLAUSE_VIEW_H

// A clause seen as tuple slots: its tuple count, the instructions of a
// tuple, its message and branch, its 64-bit header word. DrovaneClauseView
// is what the clause builder and the views of finished blocks share;
// DrovaneClauseBundleView reads a clause bundle (a BUNDLE whose first member
// is the clause-start instruction 342 with the header word as operand 0);
// DrovaneClauseRegistry owns the views of one block and finds an
// instruction's clause and slot.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineBasicBlock.h>

#include <cstdint>
#include <string>
#include <vector>

namespace llvm {
class LLVMTargetMachine;
class MachineInstr;
class SUnit;
} // namespace llvm

class DrovaneClauseRegistry;

class DrovaneClauseView {
  public:
    DrovaneClauseView(DrovaneClauseRegistry *registry, int32_t firstSlot);
    virtual ~DrovaneClauseView();
    DrovaneClauseView(const DrovaneClauseView &) = delete;
    DrovaneClauseView &operator=(const DrovaneClauseView &) = delete;

    virtual unsigned numTuples() const = 0;
    virtual void dump() const;
    virtual uint64_t getHeaderWord() const;
    // Field 1 selects width class 0 and leaves the word; any other field is
    // encoded into headerWord (field 2 also selects width class 1). A
    // rejected value changes nothing and leaves its reason in headerError
    // for the compile's error (never the application's error stream);
    // false then.
    virtual bool setHeaderField(uint32_t id, llvm::ArrayRef<uint32_t> values);

    // The target machine of the function holding the registry's block; null
    // without one.
    const llvm::LLVMTargetMachine *getTargetMachine() const;

    DrovaneClauseRegistry *registry;
    // The clause's first slot, counted over the block.
    int32_t firstSlot;
    // The unit class of the even and of the odd slots.
    std::vector<int> slotUnitClasses;
    uint64_t headerWord;
    // 3 until a width class is chosen.
    int32_t widthClass = 3;
    // Why the last rejected header field was rejected; empty before one.
    std::string headerError;
};

class DrovaneClauseBundleView : public DrovaneClauseView {
  public:
    DrovaneClauseBundleView(DrovaneClauseRegistry *registry, int32_t firstSlot);

    unsigned numTuples() const override;
    void dump() const override;
    uint64_t getHeaderWord() const override;
    // As the view's, the word then stored into the clause-start instruction.
    bool setHeaderField(uint32_t id, llvm::ArrayRef<uint32_t> values) override;

    // Appends tuple t's instructions (FMA slot first) that exist.
    void getTupleInstrs(unsigned t, llvm::SmallVectorImpl<llvm::MachineInstr *> &out) const;

    // Reads the first clause bundle at or after I (up to the block's end or
    // the next BUNDLE) and indexes its slotted instructions in the
    // registry; returns the slot after the clause's last.
    int32_t fillFromBundle(llvm::MachineBasicBlock::instr_iterator I);

    llvm::MachineInstr *bundle = nullptr;
    // The clause-start instruction; null in a bundle without one.
    llvm::MachineInstr *header = nullptr;
    llvm::MachineInstr *messageInstr = nullptr;
    llvm::MachineInstr *branchInstr = nullptr;
    uint16_t messageType;
    // The slotted instructions in slot order, two per tuple.
    std::vector<llvm::MachineInstr *> instrs;
};

// Where a scheduled unit or a slotted instruction went.
struct DrovaneClausePlacement {
    DrovaneClauseView *clause = nullptr;
    int32_t slot = 0;
};

// Where each placed unit went. The placement rules look producers up for
// every edge of every slot they try, so a unit is found by its node number
// and checked by address; boundary units, numbers past what a region holds
// and a second unit of one number go to a map.
class DrovanePlacementMap {
  public:
    DrovaneClausePlacement &operator[](const llvm::SUnit *su);
    // Null when su is not placed.
    const DrovaneClausePlacement *find(const llvm::SUnit *su) const;
    bool empty() const { return numbered == 0 && others.empty(); }
    void clear();

  private:
    struct Entry {
        const llvm::SUnit *su = nullptr;
        DrovaneClausePlacement placement;
    };
    std::vector<Entry> byNumber;
    size_t numbered = 0;
    llvm::DenseMap<const llvm::SUnit *, DrovaneClausePlacement> others;
};

class DrovaneClauseRegistry {
  public:
    explicit DrovaneClauseRegistry(llvm::MachineBasicBlock *block = nullptr, uint8_t slotOrderFlag = 0);
    ~DrovaneClauseRegistry();
    DrovaneClauseRegistry(const DrovaneClauseRegistry &) = delete;
    DrovaneClauseRegistry &operator=(const DrovaneClauseRegistry &) = delete;

    // One bundle view per clause bundle of the block, in order, the slots
    // counted on from one clause to the next.
    void buildFromBlock();
    // Drops every view and placement.
    void reset();
    const llvm::LLVMTargetMachine *getTargetMachine() const;

    llvm::MachineBasicBlock *block;
    // Set: the odd slots come first (ADD before FMA).
    uint8_t slotOrderFlag;
    std::vector<DrovaneClauseView *> views;
    DrovanePlacementMap placements;
    llvm::DenseMap<const llvm::MachineInstr *, DrovaneClausePlacement> slotIndex;
};

#endif
