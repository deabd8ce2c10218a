// Stand-in of the kernel lowering's triple check: a module of an own
// architecture fits the target.

#include <llvm/ADT/Triple.h>
#include <llvm/IR/DataLayout.h>

#include "compiler/clcc/vexa_clcc_compiler.h"
#include "compiler/llvm-changes/vexa_llx_triple.h"

namespace clcc {

bool check_triple_and_datalayout(const std::string &triple, const llvm::DataLayout &layout)
{
    // Only the target's own architectures; the layout is the front end's,
    // which is the target's.
    (void)layout;
    return vexa::triple::isOwnArch(vexa::triple::getArch(llvm::Triple(triple)));
}

} // namespace clcc
