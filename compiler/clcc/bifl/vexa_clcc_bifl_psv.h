#ifndef VEXA_CLCC_BIFL_PSV_H
#define VEXA_CLCC_BIFL_PSV_H

// Program-scope variables of OpenCL C 2.0 and C++ for OpenCL programs: the
// runtime gives a program one block of global memory for all its
// global-space variables. Each becomes a member of the struct
// "__bifl_psv_struct"; "__bifl_psv_struct_ptr" stands for the block and
// "__bifl_psv_const_init" holds its initial image. When pointers to
// constant space are kept in variables, constant space is first folded
// into global space throughout the module, so that what they point at can
// live in the block too.

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

namespace clcc {

class HandleProgramScopeVariablesPass : public llvm::PassInfoMixin<HandleProgramScopeVariablesPass> {
  public:
    llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);
};

// The pass's work; true when the module changed.
bool handle_program_scope_variables(llvm::Module &module);

// Re-creates every global of spaces 1 to 3 (in space 1, local ones in 3)
// and every function with constant space folded into global space; `map`
// gets old -> new for each, `replaced` the old functions, which are left
// unnamed and without bodies.
void fold_constant_address_space(llvm::Module &module, llvm::ValueToValueMapTy &map,
                                 llvm::SmallVectorImpl<llvm::Function *> &replaced);

// A pointer in `address_space`, or a type that reaches one through
// pointees, array elements or struct members.
bool type_mentions_address_space(llvm::Type *type, unsigned address_space);

// `constant` into `dead` when it has no uses, else the same for its
// constant users (globals excepted); true when anything was found.
bool collect_dead_constant_users(llvm::Constant *constant, llvm::SmallPtrSetImpl<llvm::Constant *> &dead);

} // namespace clcc

#endif
