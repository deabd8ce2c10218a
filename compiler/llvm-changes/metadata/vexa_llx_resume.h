#ifndef VEXA_LLX_RESUME_H
#define VEXA_LLX_RESUME_H

// The resume point of a function's compilation. A pass that makes a variant
// of a function records its own name as the function record's
// late_codegen; a sequence of function passes run over such a function
// later skips its passes up to and including the first pass of that name
// and runs the rest. The record is only read, never changed.
//
// The LLVM we link lets nothing change its function pass manager, so the
// rule is a helper over a sequence of passes, taken by the back end's own
// pass manager.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/StringRef.h>

namespace llvm {
class Function;
class Pass;
} // namespace llvm

namespace vexa {

// The resume name of F: the late_codegen of the fnmd of the record of its
// "function_metadata" attachment. Empty when any of these is absent or the
// name has length 0.
llvm::StringRef vexa_function_resume_name(const llvm::Function &F);

// The skip rule over one run of one sequence over one function. Each
// sequence starts its own, from the name as the record holds it then.
class VexaResumePoint {
  public:
    explicit VexaResumePoint(const llvm::Function &F) : Pending(vexa_function_resume_name(F)) {}
    explicit VexaResumePoint(llvm::StringRef Name) : Pending(Name) {}

    // Whether the pass of this name is skipped: every pass is while the
    // name is pending, and the first whose name equals it byte for byte
    // ends the skipping (and is itself skipped).
    bool skip(llvm::StringRef PassName)
    {
        if (Pending.empty())
            return false;
        if (PassName == Pending)
            Pending = llvm::StringRef();
        return true;
    }
    bool pending() const { return !Pending.empty(); }

  private:
    llvm::StringRef Pending;
};

// Runs the passes over F in order under the skip rule: Run is called for
// each pass that is not skipped, and does everything running a pass means
// (analyses, timers, dumps); a skipped pass is handed to nothing. Returns
// the OR of Run's results, so false when every pass was skipped. A
// declaration runs no pass and gives false.
bool vexa_run_function_passes(llvm::Function &F, llvm::ArrayRef<llvm::Pass *> Passes,
                              llvm::function_ref<bool(llvm::Pass &, llvm::Function &)> Run);

} // namespace vexa

#endif
