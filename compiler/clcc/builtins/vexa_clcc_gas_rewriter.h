#ifndef VEXA_CLCC_GAS_REWRITER_H
#define VEXA_CLCC_GAS_REWRITER_H

// The GPU cannot dereference a generic pointer (address space 4): every
// load and store through one is rewritten. An access whose pointer leads,
// through getelementptr and bitcast, back to an address space cast uses the
// cast's source space directly; any other is dispatched at run time, the
// pointer tested against the global and then the local segment, private
// being the fallback.

#include <llvm/IR/Instructions.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Support/AtomicOrdering.h>

#include <stdint.h>

namespace llvm {
class Module;
} // namespace llvm

namespace clcc {

// An access left for the run-time dispatch, with what each of its copies
// keeps.
struct generic_access {
    llvm::Instruction *access;
    llvm::PointerType *pointer_type;
    // In bytes; 0 for 4 GiB, the largest, which 32 bits do not hold.
    uint32_t alignment;
    bool is_volatile;
    bool is_atomic;
    llvm::AtomicOrdering ordering;
    llvm::SyncScope::ID scope;
};

// Every load and store through a generic pointer in the module; other uses
// of generic pointers (calls, read-modify-write, compare-exchange) stay.
// Always true.
bool rewrite_generic_accesses(llvm::Module &module);

class GASLdStRewriterPass : public llvm::PassInfoMixin<GASLdStRewriterPass> {
  public:
    // Reports a change for every module.
    llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &manager);
};

} // namespace clcc

#endif
