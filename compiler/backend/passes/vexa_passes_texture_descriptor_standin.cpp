// Stand-in for the texture descriptor test of the Vexa IR passes until
// those land: it answers through a hook that tests set, and 0 (the
// descriptor is not accepted) without one.

#include "compiler/backend/passes/vexa_passes_ir_match.h"
#include "compiler/backend/passes/vexa_passes_standin.h"

#include <atomic>

namespace vexa {

namespace {

std::atomic<vexa_texture_descriptor_test_hook_fn> TextureDescriptorHook{nullptr};

} // namespace

void vexa_standin_set_texture_descriptor_test_hook(vexa_texture_descriptor_test_hook_fn Hook)
{
    TextureDescriptorHook.store(Hook);
}

uint32_t vexa_texture_descriptor_test(llvm::CallInst *Call)
{
    vexa_texture_descriptor_test_hook_fn Hook = TextureDescriptorHook.load();
    return Hook != nullptr ? Hook(Call) : 0;
}

} // namespace vexa
