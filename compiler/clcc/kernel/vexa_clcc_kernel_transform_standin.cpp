// Stand-in for the dimension interchange, until it is built.

#include "compiler/clcc/kernel/vexa_clcc_kernel_transform_standin.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <atomic>

#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"

namespace clcc {

namespace {

// Prepares a module copy around one kernel and lets an optional process-wide hook, shared through
// an atomic pointer, decide the status.
std::atomic<transform_standin_hook> clccp_transform_hook{nullptr};

} // namespace

uint32_t apply_dimension_interchange(llvm::Module &module, llvm::Function &kernel, compiler &owner)
{
    strip_module_except(module, &kernel);
    add_to_named_metadata(module, &kernel, "transform");
    // Loaded once, so the null test and the call see the same pointer even if another thread
    // replaces the hook.
    transform_standin_hook hook = clccp_transform_hook.load();
    return hook != nullptr ? hook(module, owner) : 0;
}

void set_transform_standin_hook(transform_standin_hook hook)
{
    clccp_transform_hook.store(hook);
}

} // namespace clcc
