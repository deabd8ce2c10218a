#ifndef VEXA_DROVANE_CLAUSE_DEPS_H
#define VEXA_DROVANE_CLAUSE_DEPS_H

// Clause dependencies of a clause-formed machine function: for every message
// clause, the stretches during which its message is still outstanding and
// the clauses that must wait for it. Two families are kept apart: results
// (registers the message writes, HiddenReg, memory order) and sources (the
// staging register a message still has to read, which a later clause must
// not overwrite). The pass changes nothing; the finishing pass reads the
// results through getAnalysis.

#include <llvm/ADT/BitVector.h>
#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallBitVector.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/SlotIndexes.h>

#include <cstdint>

namespace llvm {
class AAResults;
class MachineBasicBlock;
class MachineInstr;
} // namespace llvm

// The resources of a clause entry: R0-R63 are 0-63 (register minus R0).
enum ClauseDepResource : unsigned {
    ResHidden = 64,
    ResStoreOrder = 65,
    ResLoadOrder = 66,
    // 67 is never set.
    ResMessage = 68,
    ClauseDepResourceCount = 69,
};

struct ClauseDepEntry {
    int32_t messageIndex = -1;
    llvm::BitVector produced = llvm::BitVector(ClauseDepResourceCount);
    llvm::BitVector consumed = llvm::BitVector(ClauseDepResourceCount);
};

struct DepMessage {
    llvm::MachineInstr *instr = nullptr;
    uint16_t type = 0;
    llvm::MachineInstr *bundle = nullptr;
};

struct DepInterval {
    llvm::SlotIndex start;
    llvm::SlotIndex end;
};

// The cached backward scan of one block.
struct BlockDepSummary {
    llvm::SmallVector<llvm::SlotIndex, 69> firstAccess;
    llvm::SmallBitVector gen;
    llvm::SmallBitVector kill;
};

struct ClauseDepState {
    llvm::DenseMap<llvm::MachineInstr *, ClauseDepEntry> entries;
    llvm::SmallVector<DepMessage, 10> messages;
    llvm::SmallVector<llvm::SmallBitVector, 69> producers;
    llvm::DenseMap<llvm::MachineBasicBlock *, BlockDepSummary> blockSummaries;
    llvm::SmallVector<llvm::SmallVector<DepInterval, 4>, 64> intervals;
    llvm::AAResults *aa = nullptr;
    llvm::SlotIndexes *slotIndexes = nullptr;
    llvm::SmallBitVector hiddenDefMessages;

    // Empties everything; the large hash tables shrink as they clear.
    void clear();
    // The message's produced set (its clause entry's).
    const llvm::BitVector &producedOf(unsigned message) const;
};

// The resources of a physical register: HiddenReg alone gives ResHidden;
// else the roots of its units that are R0-R63.
void drovane_dep_reg_resources(unsigned reg, const llvm::TargetRegisterInfo &TRI, llvm::BitVector &set);

// The two collections over the function's clause bundles (blocks in layout
// order). `option` is "drovane-clause-dep-analysis": 0 memory, 1 HiddenReg,
// 2 registers, 3 all.
void drovane_collect_result_deps(ClauseDepState &state, llvm::MachineFunction &MF, unsigned option);
void drovane_collect_source_deps(ClauseDepState &state, llvm::MachineFunction &MF);
// Sizes the intervals and the HiddenReg-definer set to the messages and
// marks the messages whose first implicit operand defines.
void drovane_dep_mark_hidden_definers(ClauseDepState &state);

// The data flow. OUT per block: the messages possibly outstanding at its
// end (a block without entry: none).
using DrovaneDepOutSets = llvm::DenseMap<llvm::MachineBasicBlock *, llvm::SmallBitVector>;

// The block transfer with IN; `localAnalysis` refines in-block memory waits
// by alias analysis. Records the in-block waits on the first call per block.
void drovane_dep_block_transfer(ClauseDepState &state, llvm::MachineBasicBlock &MBB, const llvm::SmallBitVector &in,
                                bool localAnalysis, llvm::SmallBitVector &gen, llvm::SmallBitVector &kill);
// Solves, builds the intervals and moves waits at block starts to the
// entering clauses of the predecessors; OUT is left in `out`.
void drovane_dep_run_flow(ClauseDepState &state, llvm::MachineFunction &MF, bool localAnalysis, DrovaneDepOutSets &out);
// Bundles of last-block messages outstanding at the end that access a
// callee-saved spill slot.
void drovane_dep_end_waits(const ClauseDepState &state, llvm::MachineFunction &MF, const DrovaneDepOutSets &out,
                           llvm::SmallVectorImpl<llvm::MachineInstr *> &endWaitClauses);

class DrovaneClauseDepAnalysis : public llvm::MachineFunctionPass {
  public:
    DrovaneClauseDepAnalysis();

    llvm::StringRef getPassName() const override { return "DrovaneClauseDepAnalysis"; }
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    bool runOnMachineFunction(llvm::MachineFunction &MF) override;
    void releaseMemory() override;

    // The work of runOnMachineFunction on given analyses, with the options'
    // current values.
    bool analyze(llvm::MachineFunction &MF, llvm::SlotIndexes &SI, llvm::AAResults *AA);

    ClauseDepState sourceDeps;
    ClauseDepState resultDeps;
    llvm::SmallVector<llvm::MachineInstr *, 10> endWaitClauses;
};

llvm::MachineFunctionPass *createDrovaneClauseDepAnalysis();
const void *drovane_clause_dep_analysis_id();

#endif
