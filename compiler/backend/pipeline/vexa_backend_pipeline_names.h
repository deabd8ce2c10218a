#ifndef VEXA_BACKEND_PIPELINE_NAMES_H
#define VEXA_BACKEND_PIPELINE_NAMES_H

// The one table between the names recipes spell and what this LLVM
// registers: passes LLVM renamed, passes the own architectures replace by
// a pass of the back end (registered on first use), and the analyses that
// this LLVM's passes require although the recipes do not place them.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/StringRef.h>

namespace llvm {
class ImmutablePass;
class PassRegistry;
} // namespace llvm

struct VexaPassName {
    // As recipes spell it.
    const char *recipe;
    // The argument of the pass to create.
    const char *argument;
    // Registers that pass when nothing else does; null for LLVM's passes.
    void (*initialize)(llvm::PassRegistry &Registry);
    // An immutable pass put in front of the name's first position, and the
    // name it is known by among the passes made; null when there is none.
    const char *companionName;
    llvm::ImmutablePass *(*makeCompanion)();
};

// The rows; a name without a row is registered as recipes spell it.
llvm::ArrayRef<VexaPassName> vexa_backend_pass_names();
const VexaPassName *vexa_backend_find_pass_name(llvm::StringRef RecipeName);

// A pass that requires an analysis its recipes may not place in front of
// it (both by recipe name): where the analysis is not available there, it
// is inserted in front of the pass, and it is kept after it ran.
struct VexaAnalysisSupplement {
    // Null for the instruction selector.
    const char *pass;
    const char *analysis;
};

llvm::ArrayRef<VexaAnalysisSupplement> vexa_backend_analysis_supplements();

#endif
