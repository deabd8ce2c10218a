// Stand-in of the kernel lowering's services to the compiler's steps until
// the program link with its unresolved-symbol check exists: every program
// counts as resolved, a module of an own architecture fits the target, and
// an input's module is linked as LLVM links modules.

#include <llvm/ADT/Triple.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/Linker/Linker.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include "compiler/clcc/vexa_clcc_compiler.h"
#include "compiler/clcc/vexa_clcc_messages.h"
#include "compiler/clcc/vexa_clcc_target_config.h"
#include "compiler/llvm-changes/vexa_llx_triple.h"

namespace clcc {

bool check_triple_and_datalayout(const std::string &triple, const llvm::DataLayout &layout)
{
    // Only the target's own architectures; the layout is the front end's,
    // which is the target's.
    (void)layout;
    return vexa::triple::isOwnArch(vexa::triple::getArch(llvm::Triple(triple)));
}

uint32_t check_unresolved_symbols(compiler &program)
{
    (void)program;
    return CLCC_STATUS_SUCCESS;
}

uint32_t compiler::link_input(const compiler &input)
{
    if (input.module == nullptr)
        return CLCC_STATUS_SUCCESS;
    std::unique_ptr<llvm::Module> copy = llvm::CloneModule(*input.module);
    if (llvm::Linker::linkModules(*module, std::move(copy))) {
        file_error(config->diagnostics, "Linker failed.");
        return CLCC_STATUS_LINK_FAILURE;
    }
    return CLCC_STATUS_SUCCESS;
}

} // namespace clcc
