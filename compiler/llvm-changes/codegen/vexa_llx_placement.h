#ifndef VEXA_LLX_PLACEMENT_H
#define VEXA_LLX_PLACEMENT_H

// Block placement on code still in SSA form. LLVM 14's MachineBlockPlacement
// sets its tail duplicator up for code after register allocation, whose
// copies of a duplicated tail define the same virtual registers again and
// leave PHIs in the middle of blocks: on SSA code that breaks the function.
// It offers no per-target switch but the target machine's structured-CFG
// requirement, which also turns tail duplication off in placement. So a
// pipeline that places SSA code puts placement between the two guards made
// here: the first sets the requirement while the function is in SSA form,
// the second puts the machine's own value back (so does the end of a run
// that did not reach the second, or failing that the start of the next
// run). The requirement also stops placement's tail merging on that code.

#include <utility>

namespace llvm {
class MachineFunctionPass;
} // namespace llvm

namespace vexa {

// The guard to add before the placement pass and the one to add after it.
// They share their saved state and must be added to the same manager.
std::pair<llvm::MachineFunctionPass *, llvm::MachineFunctionPass *> vexa_create_ssa_placement_guards();

} // namespace vexa

#endif
