#ifndef VEXA_CLCC_INTERCHANGE_H
#define VEXA_CLCC_INTERCHANGE_H

// The dimension interchange: a kernel annotated "interchange" (dimensions
// 0 and 1) or "interchange<a><b>" is compiled as if the application's
// dimension a were its dimension b and the reverse. The dimension argument
// of every work-item query of the kernel's module is swapped, and each
// rewritten function records the pair in its "interchanged" attachment
// !{!"interchanged", i32 a, i32 b}, from which the runtime swaps the two
// dimensions of every launch. Later transformations work on the
// interchanged kernel; their clones inherit the attachment.

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Pass.h>

#include <stdint.h>

namespace llvm {
class PassRegistry;
} // namespace llvm

namespace clcc {

class compiler;

// What both pass forms carry. With `requested` false a pass changes
// nothing.
struct interchange_fields {
    bool requested = false;
    uint32_t first_dimension = 0;
    uint32_t second_dimension = 1;
};

// The first step of the variant build on the kernel's private program
// copy: refuses a kernel that already carries "interchanged" (34, with the
// error in the build log), reads the kernel's annotation when the
// interchange is enabled, strips the copy down to the kernel and what it
// uses, lists the kernel in "transform" and, when enabled, runs the legacy
// pass with what the annotation asked. 0 otherwise; a malformed or
// conflicting annotation is no error, the kernel is then left as it is.
uint32_t apply_dimension_interchange(llvm::Module &module, llvm::Function &kernel, compiler &owner);

// Whether exactly one valid interchange annotation is written on the
// kernel in its module's "llvm.global.annotations"; `first` and `second`
// receive its dimensions then and are left alone otherwise. Two valid ones
// cancel each other; an invalid pair cancels an earlier valid one.
bool read_interchange_annotation(const llvm::Function &kernel, uint32_t *first, uint32_t *second);

// Dimensions `a` and `b` swapped in every direct work-item query of the
// function with an integer dimension (a run-time dimension through a
// compare and select chain before the call), then "interchanged" attached,
// also when no query was there. True when a call changed.
bool interchange_function(llvm::Function &function, uint32_t a, uint32_t b);

// What both pass forms do: when requested, every function with a body, in
// module order, interchanged with the fields' dimensions.
bool interchange_module(const interchange_fields &fields, llvm::Module &module);

class interchange_pass : public llvm::PassInfoMixin<interchange_pass> {
  public:
    // The form the pipeline name "interchange" builds: not requested.
    interchange_pass() = default;
    explicit interchange_pass(const interchange_fields &fields) : fields_(fields) {}

    llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &manager);
    const interchange_fields &fields() const { return fields_; }

  private:
    interchange_fields fields_;
};

class interchange_legacy_pass : public llvm::ModulePass {
  public:
    static char ID;
    interchange_legacy_pass();
    explicit interchange_legacy_pass(const interchange_fields &fields);

    llvm::StringRef getPassName() const override;
    // Scalar evolution and the uniform-variable analysis are required,
    // though the interchange does not read them; the CFG is kept.
    void getAnalysisUsage(llvm::AnalysisUsage &usage) const override;
    bool runOnModule(llvm::Module &module) override;
    const interchange_fields &fields() const { return fields_; }

  private:
    interchange_fields fields_;
};

// Registers "interchange" with scalar evolution and the uniform-variable
// analysis, once per process.
void initializeinterchange_legacy_passPass(llvm::PassRegistry &registry);

} // namespace clcc

#endif
