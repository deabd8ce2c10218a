// Stand-in of the OpenCL C compiler's code patcher until that compiler is
// written: a test hook sees every call and answers it.

#include "compiler/clcc/vexa_clcc.h"

#include <atomic>

namespace {

std::atomic<clccp_patch_hook_fn> clccp_hook{nullptr};

} // namespace

void clccp_set_patch_hook(clccp_patch_hook_fn hook)
{
    clccp_hook.store(hook);
}

uint32_t clcc_patch_kernel_code(const clcc_target_desc *target, const cmpbe_chunk_FIXP *fixups, uint32_t fixup_count,
                                uint64_t value, const clcc_code_desc *code)
{
    if (code == nullptr || code->code == nullptr)
        return 0;
    clccp_patch_hook_fn hook = clccp_hook.load();
    return hook != nullptr ? hook(target, fixups, fixup_count, value, code) : 0;
}
