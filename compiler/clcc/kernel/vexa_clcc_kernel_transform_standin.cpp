// Stand-ins for the dimension interchange and the kernel transformation
// pipeline, until they are built.

#include "compiler/clcc/kernel/vexa_clcc_kernel_transform_standin.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <atomic>

#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"

namespace clcc {

namespace {

std::atomic<transform_standin_hook> clccp_transform_hook{nullptr};

} // namespace

uint32_t apply_dimension_interchange(llvm::Module &module, llvm::Function &kernel, compiler &owner)
{
    (void)owner;
    strip_module_except(module, &kernel);
    add_to_named_metadata(module, &kernel, "transform");
    return 0;
}

uint32_t transform_kernel_module(llvm::Module &module, compiler &owner, llvm::Module *library)
{
    (void)library;
    transform_standin_hook hook = clccp_transform_hook.load();
    return hook != nullptr ? hook(module, owner) : 0;
}

void set_transform_standin_hook(transform_standin_hook hook)
{
    clccp_transform_hook.store(hook);
}

} // namespace clcc
