#ifndef VEXA_DROVANE_CONST_CSE_H
#define VEXA_DROVANE_CONST_CSE_H

// "DrovaneConstCSE": on SSA machine code, the first move of a constant into
// a virtual register of a class is kept on each dominator-tree path and every
// later move of the same constant into the same class that it dominates
// reads the kept register instead; plain copies between two virtual
// registers of one class go too.
//
// The module also holds the selection-DAG scheduler factory the subtarget
// hands to instruction selection, with the two node predicates of the
// Drovane list scheduler.

#include <llvm/Support/CodeGen.h>

namespace llvm {
class MachineFunctionPass;
class ScheduleDAGSDNodes;
class SelectionDAGISel;
class SUnit;
} // namespace llvm

llvm::MachineFunctionPass *createDrovaneConstCSE();
const void *drovane_const_cse_id();

// The bottom-up register-reduction list scheduler. LLVM keeps its list
// scheduler's queue private, so the predicates below do not reach its
// ordering: this is LLVM's own scheduler with selection's arguments.
llvm::ScheduleDAGSDNodes *createDrovaneDAGScheduler(llvm::SelectionDAGISel *IS, llvm::CodeGenOpt::Level Level);

// True for a unit whose node is the machine node of Drovane opcode 177 or
// 407 (184 or 185); a unit without a node or whose node is not selected yet
// is neither.
bool drovane_dag_sched_is_opcode_177_407(const llvm::SUnit *SU);
bool drovane_dag_sched_is_opcode_184_185(const llvm::SUnit *SU);

#endif
