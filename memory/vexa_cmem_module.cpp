// The CMEM entry of the device context: registry, default heap, purge
// thread and GPU program heap, in stages.

#include <string.h>

#include "device/vexa_cctx.h"
#include "memory/vexa_cmem.h"
#include "memory/vexa_cmem_purge.h"

namespace {

constexpr uint32_t cmemp_default_heap_log2 = 12;
constexpr uint64_t cmemp_default_heap_flags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_DEFAULT_HEAP);
constexpr uint32_t cmemp_program_heap_log2 = 12;
constexpr uint64_t cmemp_program_heap_flags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_GPU_PROGRAM) | CMEM_FLAG_GPU_EXECUTE |
                                              CMEM_FLAG_GPU_READ | CMEM_FLAG_CPU_WRITE | CMEM_FLAG_CPU_READ;

// Tears down in reverse order of setup, from the stage reached. The purge thread is stopped before
// the default heap and the registry go, since it works on the registry until it is joined.
void cmemp_module_undo(cctx_device_context *ctx, uint8_t from)
{
    cmem_state *s = cmemp_state(ctx);
    if (from >= 5)
        cmem_gpu_heap_term(&s->program_heap);
    if (from >= 4)
        cmemp_purge_stop(&s->registry);
    if (from >= 2)
        cmem_heap_term(&s->default_heap);
    if (from >= 1)
        cmemp_registry_term(&s->registry);
    s->stage = 0;
}

} // namespace

// s->stage names the last step that succeeded, so a failure undoes just what exists. If the purge
// thread cannot start, the stage is 3: the default heap and the registry are undone, and
// cmemp_purge_stop is not called.
bool cmemp_module_init_with(cctx_device_context *ctx, const cmemp_module_ops *ops)
{
    cmem_state *s = cmemp_state(ctx);
    s->initialised = 0;
    s->stage = 0;
    bool ok = cmemp_registry_init(&s->registry, ctx, ops->mem_ops) == 0;
    if (ok) {
        s->stage = 1;
        ok = cmem_heap_init(&s->default_heap, ctx, cmemp_default_heap_log2, cmemp_default_heap_flags) == 0;
    }
    if (ok) {
        s->stage = 3; // stage 3 has nothing to set up
        ok = cmemp_purge_start_with(&s->registry, ops->thread_create);
    }
    if (ok) {
        s->stage = 4;
        ok = cmem_gpu_heap_init(&s->program_heap, ctx, cmemp_program_heap_log2, cmemp_program_heap_flags) == 0;
    }
    if (!ok) {
        cmemp_module_undo(ctx, s->stage);
        return false;
    }
    s->stage = 5;
    // Set only after the last step. A failed setup has already undone itself, and cmem_module_term
    // then finds the flag clear and does nothing, as it does on a second call.
    s->initialised = 1;
    return true;
}

void cmem_module_term(cctx_device_context *ctx)
{
    cmem_state *s = cmemp_state(ctx);
    if (!s->initialised)
        return;
    cmemp_module_undo(ctx, s->stage);
    s->initialised = 0;
}
