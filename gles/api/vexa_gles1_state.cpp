// The OpenGL ES 1.1 fixed-function state record: creation, unwinding,
// destruction, the defaults of a new context and the small accessors the
// vertex and texture code use.

#include "gles/api/vexa_gles1_state.h"

#include <GLES/gl.h>
#include <string.h>

#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles1_matrix.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_modules.h"
#include "gles/api/vexa_gles_state.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Creates and tears down the fixed-function record that a context holds in gles1_state, and offers
// small writers for its flag words, keys and half-float constants. gles1_state_init builds in
// steps: the record, the cache pools, the reserved cache entries, the dictionaries, the two
// constant blocks, the back end and last the defaults; a failing step unwinds what came before it.
// Memory is taken and returned through glesp_hooks, so the hook table must not change while a
// record made with another one is alive. gles1_state_term ends the back end before the caches and
// pools are let go.
const gles1p_alloc_hooks glesp_default_hooks = {cmem_heap_alloc, cmem_heap_free, cmem_slab_init, cmem_slab_term};
const gles1p_alloc_hooks *glesp_hooks = &glesp_default_hooks;

// The dictionaries get this forwarder and the next one, not the hook functions themselves, so a
// change of glesp_hooks also reaches dictionaries that are already initialised.
void *glesp_dict_alloc(void *heap, size_t size)
{
    return glesp_hooks->alloc(static_cast<cmem_heap *>(heap), size);
}

void glesp_dict_free(void *pointer)
{
    glesp_hooks->free(pointer);
}

void glesp_cache_pools_destroy(gles1_cache_pools *pools)
{
    // The pools are embedded in the block freed last, so they must be terminated while that memory
    // still exists.
    glesp_hooks->slab_term(&pools->program_pool);
    glesp_hooks->slab_term(&pools->fragment_pool);
    glesp_hooks->slab_term(&pools->vertex_pool);
    glesp_hooks->free(pools);
}

void glesp_cache_pools_release(gles1_cache_pools *pools)
{
    // The acquire-release order makes the other holders' writes visible to the thread that takes
    // the count from 1 to 0 and destroys the pools.
    if (__atomic_sub_fetch(&pools->refcount, 1, __ATOMIC_ACQ_REL) == 0)
        pools->destroy(pools);
}

// 0, 2 or the failing pool's status, with nothing left behind.
uint32_t glesp_cache_pools_create(gles_context *ctx, gles1_cache_pools **out)
{
    gles1_cache_pools *pools = static_cast<gles1_cache_pools *>(gles1p_alloc(ctx, sizeof(gles1_cache_pools)));
    if (pools == nullptr)
        return 2;
    memset(pools, 0, sizeof(*pools));
    pools->destroy = glesp_cache_pools_destroy;
    pools->refcount = 1;
    const uint64_t flags = CCTX_MEM_CHANNEL_FLAGS(CCTX_CHANNEL_GLES_HOST_MEMORY);
    cmem_slab_pool *made[3] = {&pools->vertex_pool, &pools->fragment_pool, &pools->program_pool};
    const uint64_t sizes[3] = {GLES1_CACHE_VERTEX_ENTRY_SIZE, GLES1_CACHE_FRAGMENT_ENTRY_SIZE,
                               GLES1_CACHE_PROGRAM_ENTRY_SIZE};
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t status = glesp_hooks->slab_init(made[i], ctx->device_context, sizes[i], flags);
        if (status != 0) {
            // i is the index that failed, so this ends the pools below it, newest first: a failure
            // at 2 ends pools 1 and 0, a failure at 0 ends none.
            while (i-- > 0)
                glesp_hooks->slab_term(made[i]);
            glesp_hooks->free(pools);
            return status;
        }
    }
    *out = pools;
    return 0;
}

void glesp_release_list(cutils_list *list)
{
    while (list->head != nullptr) {
        // The node lives inside its entry, so it is unlinked before the reference is dropped:
        // destroy may give back the memory that holds it.
        cutils_list_node *node = cutils_list_pop_front(list);
        gles1_cache_entry *entry = reinterpret_cast<gles1_cache_entry *>(reinterpret_cast<char *>(node) -
                                                                         offsetof(gles1_cache_entry, lru_node));
        if (__atomic_sub_fetch(&entry->refcount, 1, __ATOMIC_ACQ_REL) == 0)
            entry->destroy(entry);
    }
}

void glesp_release_caches(gles1_fixed_state *ff)
{
    // The dictionaries end before the lists drop their references, so no dictionary is left
    // pointing at a destroyed entry.
    cutils_ptrdict_term(&ff->program_cache);
    cutils_ptrdict_term(&ff->fragment_shader_cache);
    cutils_ptrdict_term(&ff->vertex_shader_cache);
    glesp_release_list(&ff->program_lru);
    glesp_release_list(&ff->fragment_shader_lru);
    glesp_release_list(&ff->vertex_shader_lru);
}

// Everything after the pools, in reverse: the constant blocks, the caches
// (dictionaries that were never filled terminate as empty ones), the pools
// and the record.
void glesp_state_free(gles_context *ctx, gles1_fixed_state *ff)
{
    gles1p_free(ff->draw_constants);
    gles1p_free(ff->constants);
    ff->draw_constants = nullptr;
    ff->constants = nullptr;
    glesp_release_caches(ff);
    // Cache entries are taken from these pools, so this reference goes only after the caches;
    // another holder's reference keeps the pools alive beyond this call.
    glesp_cache_pools_release(ff->cache_pools);
    ff->cache_pools = nullptr;
    glesp_hooks->free(ff);
    ctx->gles1_state = nullptr;
}

} // namespace

void gles1p_set_alloc_hooks(const gles1p_alloc_hooks *hooks)
{
    glesp_hooks = hooks != nullptr ? hooks : &glesp_default_hooks;
}

void *gles1p_alloc(gles_context *ctx, uint64_t size)
{
    return glesp_hooks->alloc(ctx->heap, size);
}

void gles1p_free(void *pointer)
{
    // The null test lets glesp_state_free run when one or both constant blocks were not allocated.
    if (pointer != nullptr)
        glesp_hooks->free(pointer);
}

gles1_fixed_state *gles1_get_state(const gles_context *ctx)
{
    return static_cast<gles1_fixed_state *>(ctx->gles1_state);
}

void gles1_store_half(uint8_t *block, uint32_t offset, float value)
{
    // 1.0f is stored as 0x3C00. memcpy puts no alignment demand on block + offset.
    uint16_t half = static_cast<uint16_t>(stdlibp_neon_soft_f32_to_f16(value));
    memcpy(block + offset, &half, sizeof(half));
}

void gles1_store_halves(uint8_t *block, uint32_t offset, const float *values, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        gles1_store_half(block, offset + 2 * i, values[i]);
}

// The value must already be shifted into place: 28 for the shade field is passed as 28 << 21. Bits
// outside the mask are dropped.
void gles1_set_bits(uint32_t *word, uint32_t mask, uint32_t value)
{
    *word = (*word & ~mask) | (value & mask);
}

uint32_t gles1_state_init(gles_context *ctx)
{
    gles1_fixed_state *ff = static_cast<gles1_fixed_state *>(gles1p_alloc(ctx, sizeof(gles1_fixed_state)));
    if (ff == nullptr)
        return 2;
    memset(ff, 0, sizeof(*ff));
    // Stored before the later steps because functions that receive only ctx, such as
    // gles1_set_current_color, find the record through it.
    ctx->gles1_state = ff;

    uint32_t status = glesp_cache_pools_create(ctx, &ff->cache_pools);
    if (status != 0) {
        // The record is freed directly because glesp_state_free would dereference cache_pools,
        // which is still null here.
        glesp_hooks->free(ff);
        ctx->gles1_state = nullptr;
        return status;
    }

    status = gles1_vertex_cache_reserve(ctx, GLES1_CACHE_PREALLOCATED);
    if (status == 0)
        status = gles1_fragment_cache_reserve(ctx, GLES1_CACHE_PREALLOCATED);
    if (status == 0)
        status = gles1_program_cache_reserve(ctx, GLES1_CACHE_PREALLOCATED);
    if (status != 0) {
        // The zeros from memset stand for the constant blocks and dictionaries that are not set up
        // yet.
        glesp_state_free(ctx, ff);
        return status;
    }

    cutils_ptrdict_init(&ff->vertex_shader_cache, ctx->heap, glesp_dict_alloc, glesp_dict_free);
    cutils_ptrdict_init(&ff->fragment_shader_cache, ctx->heap, glesp_dict_alloc, glesp_dict_free);
    cutils_ptrdict_init(&ff->program_cache, ctx->heap, glesp_dict_alloc, glesp_dict_free);

    ff->constants = static_cast<uint8_t *>(gles1p_alloc(ctx, GLES1_CONSTANT_BLOCK_SIZE));
    ff->draw_constants = static_cast<uint8_t *>(gles1p_alloc(ctx, GLES1_DRAW_CONSTANTS_SIZE));
    // Both allocations are tried before the test; if just one succeeded, glesp_state_free returns
    // it.
    if (ff->constants == nullptr || ff->draw_constants == nullptr)
        status = 2;
    else
        status = 0;
    if (status == 0) {
        memset(ff->constants, 0, GLES1_CONSTANT_BLOCK_SIZE);
        memset(ff->draw_constants, 0, GLES1_DRAW_CONSTANTS_SIZE);

        ctx->alpha_test_func = GL_ALWAYS;
        ctx->alpha_test_ref = 0.0f;
        gles1_set_bits(&ff->fragment_key[0], GLES1_FKEY0_SHADE_MASK,
                       GLES1_FKEY0_SHADE_DEFAULT << GLES1_FKEY0_SHADE_SHIFT);
        // Setting all three function bits gives 7, the low three bits of GL_ALWAYS (0x207), which
        // agrees with alpha_test_func above.
        ff->fragment_key[1] |= GLES1_FKEY1_ALPHA_FUNC_MASK | GLES1_FKEY1_ALPHA_BIT19;
        gles1_set_current_color(ctx, 1.0f, 1.0f, 1.0f, 1.0f);
        gles1_set_color_array_enabled(ctx, 0);
        status = gles1_backend_init(ctx, ff);
    }
    // This path does not call gles1_backend_term, so a failing gles1_backend_init has to undo its
    // own partial work.
    if (status != 0) {
        glesp_state_free(ctx, ff);
        return status;
    }
    gles1_state_set_defaults(ctx);
    return 0;
}

void gles1_state_term(gles_context *ctx)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    if (ff == nullptr)
        return;
    gles1_backend_term(ctx);
    glesp_state_free(ctx, ff);
}

void gles1_state_set_defaults(gles_context *ctx)
{
    gles1_fog_defaults(ctx);
    gles1_lighting_defaults(ctx);
    gles1_point_defaults(ctx);
    gles1_texture_env_defaults(ctx);
}

void gles1_api_state_init(gles_context *ctx)
{
    gles1_matrix_stacks_reset(ctx);
    gles1_default_capabilities_init(ctx);
    gles1_hints_init(ctx);
}

void gles1_api_state_term(gles_context *ctx)
{
    (void)ctx;
}

void gles1_default_capabilities_init(gles_context *ctx)
{
    gles_set_capability(ctx, GL_DITHER, 1);
    // Read after the dither call, so the comparison below sees only the multisample bit: the
    // update runs when that bit was off before and the framebuffer is multisampled.
    uint32_t before = ctx->enable_bits;
    ctx->enable_bits |= GLES_ENABLE_MULTISAMPLE;
    if (before != ctx->enable_bits && (ctx->enable_bits & GLES_ENABLE_FB_MULTISAMPLED) != 0)
        gles_state_update_multisample(ctx);
}

void gles1_set_current_color(gles_context *ctx, float red, float green, float blue, float alpha)
{
    const float rgba[4] = {red, green, blue, alpha};
    gles1_store_halves(gles1_get_state(ctx)->draw_constants, GLES1_DC_CURRENT_COLOR, rgba, 4);
}

void gles1_set_color_array_enabled(gles_context *ctx, uint8_t enabled)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    // The mask cuts ~0u down to the single flag bit. The key's colour field gets the same default
    // whether the array is on or off.
    gles1_set_bits(&ff->flags, GLES1_FLAG_COLOR_ARRAY, enabled != 0 ? ~0u : 0u);
    gles1_set_bits(&ff->fragment_key[0], GLES1_FKEY0_COLOR_MASK, GLES1_FKEY0_COLOR_DEFAULT << GLES1_FKEY0_COLOR_SHIFT);
}

void gles1_get_target_enables(gles_context *ctx, uint32_t kind, uint32_t out[3])
{
    // kind is not checked and must be below GLES1_TARGET_KINDS. The three words hold 96 units, 32
    // in each.
    memcpy(out, gles1_get_state(ctx)->target_enables[kind], 3 * sizeof(uint32_t));
}

uint32_t gles1_list_enabled_targets(gles_context *ctx, gles1_enabled_target *out, uint32_t *count)
{
    const gles1_fixed_state *ff = gles1_get_state(ctx);
    uint32_t highest = 0;
    for (uint32_t kind = 0; kind < GLES1_TARGET_KINDS; kind++) {
        for (uint32_t word = 0; word < 3; word++) {
            // bits & (bits - 1) clears the lowest set bit, so units come out in ascending order:
            // 0b101 in word 1 gives units 32 and 34. Records go in from *count on, so the caller
            // sets the start value and provides the room.
            for (uint32_t bits = ff->target_enables[kind][word]; bits != 0; bits &= bits - 1) {
                const uint32_t unit = word * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
                out[*count].unit = static_cast<uint16_t>(unit);
                out[*count].kind = static_cast<uint16_t>(kind);
                out[*count].value = 1;
                (*count)++;
                highest = unit + 1;
            }
        }
    }
    return highest;
}
