// The module table and the small entries that have no module of their own.

#include "base/src/vexa_base.h"
#include "cdbg/src/vexa_cdbg.h"
#include "cinstr/src/vexa_cinstr.h"
#include "cl/src/vexa_vcl_executor.h"
#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "device/vexa_cctx.h"
#include "gfx/vexa_cblend.h"
#include "gles/api/vexa_gles_device.h"
#include "memory/vexa_cmem.h"
#include "programs/vexa_cpom.h"
#include "surfaces/vexa_cobj.h"

namespace {

// Init for entries that have nothing to set up. The init column needs a function that returns
// true, because false reports the entry as failed.
bool cctxp_init_success(cctx_device_context *ctx)
{
    (void)ctx;
    return true;
}

void cctxp_term_nothing(cctx_device_context *ctx)
{
    (void)ctx;
}

// Channel ids without a channel record whose groups the kernel connection
// and the just-in-time region take.
constexpr uint32_t cctxp_base_group_channel = 54;
constexpr uint32_t cctxp_jit_group_channel = 53;

} // namespace

// The array has a fixed size: a surplus row fails to compile, while a missing one leaves a zeroed
// entry with null function pointers at the end.
const cctx_module_desc cctx_module_table[CCTX_MODULE_COUNT] = {
    {cdbg_module_init, cdbg_module_term, "CDBG", 0x7fffffff},
    {cctxp_init_success, cinstr_base_term_hook_term, "CINSTR_BASE_TERM_HOOK", 0x7fffffff},
    {cctxp_base_init, base_context_term, "BASE", 0x7fffffff},
    {cinstr_module_init, cinstr_module_term, "CINSTR", 0x7fffffff},
    {cctxp_tl_init, cctxp_tl_term, "TL", 0x7fffffff},
    {cctxp_init_success, cctxp_term_nothing, "CINSTR_PLUG", 0x7fffffff},
    {cmem_module_init, cmem_module_term, "CMEM", 0x7fffffff},
    {cmar_module_init, cmar_module_term, "CMAR", 0x7fffffff},
    {cobj_module_init, cobj_module_term, "COBJ", 0x3},
    {cpom_module_init, cpom_module_term, "CPOM", 0x1},
    {cdeps_module_init, cdeps_module_term, "CDEPS", 0x3},
    {cblend_init, cblend_term, "CBLEND", 0x5},
    {vcl_module_init, vcl_module_term, "OPENCL", 0x3},
    {gles_device_state_init, gles_device_state_term, "OPENGLES", 0x3},
    {cctxp_init_success, cctxp_term_nothing, "CINSTR_PLUG_FRAMELESS", 0x7fffffff},
};

bool cctxp_base_init(cctx_device_context *ctx)
{
    // Bit 0 is always set and the low four bits of the group id land in bits 3 to 6; group id 5
    // gives 5 << 3 | 1 = 0x29.
    uint32_t flags = (static_cast<uint32_t>(cctx_get_mem_group_id(cctxp_base_group_channel)) & 0xfu) << 3 | 1u;
    if (!base_context_init(ctx, flags))
        return false;
    bool ok = base_mem_exec_init(ctx, 0x10000) == 0;
    // Contexts with neither API bit skip the just-in-time region and keep the result of the step
    // before.
    if (ok && (ctx->api_mask & (CCTX_API_GLES | CCTX_API_GRAPHICS)) != 0)
        ok = base_mem_jit_init(ctx, 0x400000, 255, 0, cctx_get_mem_group_id(cctxp_jit_group_channel), 0x400000) == 0;
    // A failing entry is not terminated by the caller: close what it opened.
    if (!ok)
        base_context_term(ctx);
    return ok;
}

bool cctxp_tl_init(cctx_device_context *ctx)
{
    uint32_t id = 0;
    base_get_context_id(ctx, &id);
    if ((cinstr_tl_flags_get() & 0x3fu) != 0) {
        cinstr_tl_new_ctx(ctx);
        // The flags are read afresh, so the id is attributed only if one of the six bits is still
        // set after the context was announced.
        if ((cinstr_tl_flags_get() & 0x3fu) != 0)
            cinstr_tl_attrib_ctx_ctx_nr(ctx, id);
    }
    return true;
}

void cctxp_tl_term(cctx_device_context *ctx)
{
    // Tests the flags as they stand now; whether init announced this context is not recorded.
    if ((cinstr_tl_flags_get() & 0x3fu) != 0)
        cinstr_tl_del_ctx(ctx);
}

// Acquires the heap, both pools, the executor and the mutex in that order. A failing step jumps to
// the label that undoes the step before it and falls through the rest, so false leaves nothing
// held.
bool vcl_module_init(cctx_device_context *ctx)
{
    cctx_opencl_state *cl = &ctx->opencl;
    // Declared before the first goto, since C++ rejects a jump past an initialised variable.
    const uint64_t flags = CCTX_MEM_CHANNEL_FLAGS(32);
    __atomic_store_n(&cl->counters[0], 0u, __ATOMIC_SEQ_CST);
    __atomic_store_n(&cl->counters[1], 0u, __ATOMIC_SEQ_CST);
    if (cmem_heap_init(&cl->heap, ctx, 12, flags) != 0)
        return false;
    // The size arguments are powers of two: 10 gives 1024 bytes here and 8 gives 256 below.
    if (cmem_chunk_pool_init(&cl->chunk_pool_1k, ctx, 10, flags) != 0)
        goto undo_heap;
    if (cmem_chunk_pool_init(&cl->chunk_pool_256, ctx, 8, flags) != 0)
        goto undo_pool_1k;
    if (vcl_sbe_cmar_acquire(ctx) != 0)
        goto undo_pool_256;
    if (pthread_mutex_init(&cl->mutex, nullptr) != 0)
        goto undo_executor;
    cl->value = 0;
    return true;

// If the 256 pool fails, for example, control enters at undo_pool_1k and frees only the 1k pool
// and the heap.
undo_executor:
    vcl_sbe_cmar_release();
undo_pool_256:
    cmem_chunk_pool_term(&cl->chunk_pool_256);
undo_pool_1k:
    cmem_chunk_pool_term(&cl->chunk_pool_1k);
undo_heap:
    cmem_heap_term(&cl->heap);
    return false;
}

// Only valid after a successful init, as it releases everything unconditionally, in reverse order
// of acquisition.
void vcl_module_term(cctx_device_context *ctx)
{
    cctx_opencl_state *cl = &ctx->opencl;
    pthread_mutex_destroy(&cl->mutex);
    vcl_sbe_cmar_release();
    cmem_chunk_pool_term(&cl->chunk_pool_256);
    cmem_chunk_pool_term(&cl->chunk_pool_1k);
    cmem_heap_term(&cl->heap);
}
