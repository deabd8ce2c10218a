// The CPOM entry of the device context: host memory for program objects,
// GPU render-state pools and the heap of static program data.

#include "device/vexa_cctx.h"
#include "programs/vexa_cpom.h"

namespace {

constexpr uint32_t cpomp_host_log2 = 10;
constexpr uint64_t cpomp_host_flags = CCTX_MEM_CHANNEL_FLAGS(CCTX_CHANNEL_CPOM_HOST_MEMORY);
constexpr uint64_t cpomp_access_flags = CMEM_FLAG_CPU_READ | CMEM_FLAG_CPU_WRITE | CMEM_FLAG_GPU_READ;
constexpr uint64_t cpomp_render_state_flags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_CPOM_RENDER_STATE) | cpomp_access_flags;
constexpr uint64_t cpomp_static_data_flags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_CPOM_STATIC_DATA) | cpomp_access_flags;
constexpr uint32_t cpomp_static_data_log2 = 12;

void cpomp_undo(cpom_state *s)
{
    if (s->stage >= 5)
        cmem_gpu_heap_term(&s->static_data);
    if (s->stage >= 4)
        cmem_gpu_slab_term(&s->render_state_large);
    if (s->stage >= 3)
        cmem_gpu_slab_term(&s->render_state_small);
    if (s->stage >= 2)
        cmem_heap_term(&s->host_heap);
    if (s->stage >= 1)
        cmem_chunk_pool_term(&s->host_chunks);
    s->stage = 0;
}

} // namespace

bool cpom_module_init(cctx_device_context *ctx)
{
    cpom_state *s = cpomp_state(ctx);
    s->stage = 0;
    bool ok = cmem_chunk_pool_init(&s->host_chunks, ctx, cpomp_host_log2, cpomp_host_flags) == 0;
    if (ok) {
        s->stage = 1;
        ok = cmem_heap_init(&s->host_heap, ctx, cpomp_host_log2, cpomp_host_flags) == 0;
    }
    if (ok) {
        s->stage = 2;
        ok = cmem_gpu_slab_init(&s->render_state_small, ctx, 64, cpomp_render_state_flags) == 0;
    }
    if (ok) {
        s->stage = 3;
        ok = cmem_gpu_slab_init(&s->render_state_large, ctx, 128, cpomp_render_state_flags) == 0;
    }
    if (ok) {
        s->stage = 4;
        ok = cmem_gpu_heap_init(&s->static_data, ctx, cpomp_static_data_log2, cpomp_static_data_flags) == 0;
    }
    if (!ok) {
        cpomp_undo(s);
        return false;
    }
    s->stage = 5;
    return true;
}

void cpom_module_term(cctx_device_context *ctx)
{
    cpomp_undo(cpomp_state(ctx));
}
