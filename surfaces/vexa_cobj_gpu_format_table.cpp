// Building and publishing the format table, and the lookups that read it.
// The table is built once and never changes afterwards, so readers take the
// published pointer without a lock.

#include <pthread.h>
#include <string.h>

#include <atomic>

#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_gpu_format_internal.h"
#include "surfaces/vexa_cobj_hw_format.h"

// Builds the format table from the compile-time template and the hardware words, publishes it
// through an atomic pointer and answers per-id queries from it. The first lookup triggers the
// build if nothing is published yet. The tile-buffer budget must be set before a build, because it
// decides the sample counts stored in the table. Ids out of range yield null or zero instead of
// reading past the end.
uint32_t gfx_tile_buffer_budget;
uint32_t gfx_tile_buffer_budget_companion;

void gfx_tile_buffer_budget_init(void)
{
    // Zero means not set yet, so a budget stored earlier survives, and its companion is then left
    // alone too.
    if (gfx_tile_buffer_budget == 0) {
        gfx_tile_buffer_budget = 8192;
        gfx_tile_buffer_budget_companion = 1024;
    }
}

namespace {

cobj_gpu_format_table g_table;
std::atomic<const cobj_gpu_format_table *> g_published{nullptr};
std::atomic<uint32_t> g_once_builds{0};
pthread_once_t g_once = PTHREAD_ONCE_INIT;

// Runs under pthread_once, so nothing called from here may look up a format: no table is published
// yet, and the lookup would re-enter the same once control. The budget comes first because a zero
// budget would reduce each cost-based mask to 0x01.
void build_once()
{
    gfx_tile_buffer_budget_init();
    cobj_gpu_format_table_build(&g_table);
    g_once_builds.fetch_add(1, std::memory_order_relaxed);
}

// Supported sample counts for a tile-buffer cost of c bytes per sample.
uint8_t samples_for_budget(uint32_t budget, uint32_t c)
{
    // With a budget of 8192, cost 4 reaches 0x1D, cost 8 stops at 0x0D (8192 < 16384) and cost 16
    // stops at 0x05.
    if (budget < 512 * c)
        return 0x01;
    if (budget < 1024 * c)
        return 0x05;
    if (budget < 2048 * c)
        return 0x0D;
    return 0x1D;
}

const cobj_gpu_format_desc *entry(uint16_t id)
{
    if (id >= COBJ_GPU_FORMAT_COUNT)
        return nullptr;
    return &cobj_gpu_format_table_get()->entries[id];
}

} // namespace

void cobjp_gpu_format_table_fill(cobj_gpu_format_table *table, uint32_t budget)
{
    // Starting from the template restores the 0x80 markers and the template's plane-size cache
    // bytes, so a table can be refilled with another budget.
    memcpy(table->entries, cobj_gpu_format_template, sizeof table->entries);
    for (uint16_t id = 0; id < COBJ_GPU_FORMAT_COUNT; ++id) {
        cobj_gpu_format_desc &d = table->entries[id];
        cobj_hw_pixel_format_build_for_id(id, d.swizzle, d.inverse_swizzle, &d.view_format, &table->storage[id]);
        if (d.sample_counts & 0x80)
            d.sample_counts = samples_for_budget(budget, d.sample_counts & 0x7F);
    }
}

// Publishes the caller's table by address, so it must outlive all lookups. The release store pairs
// with the acquire loads in the getter: a reader that sees the pointer also sees the filled
// entries.
void cobj_gpu_format_table_build(cobj_gpu_format_table *table)
{
    cobjp_gpu_format_table_fill(table, gfx_tile_buffer_budget);
    g_published.store(table, std::memory_order_release);
}

void cobj_gpu_format_table_init_once(void)
{
    pthread_once(&g_once, build_once);
}

// Counts only builds made through the once control, not direct calls to the build function.
uint32_t cobjp_gpu_format_table_build_count(void)
{
    return g_once_builds.load(std::memory_order_relaxed);
}

const cobj_gpu_format_table *cobj_gpu_format_table_get(void)
{
    const cobj_gpu_format_table *t = g_published.load(std::memory_order_acquire);
    if (t)
        return t;
    // A lookup before the device initialisation builds the table the same
    // way rather than reading an empty one.
    cobj_gpu_format_table_init_once();
    // Not null here, because pthread_once returns only after the build has finished, even when
    // another thread ran it.
    return g_published.load(std::memory_order_acquire);
}

const cobj_gpu_format_desc *cobj_gpu_format_get_desc(uint16_t id)
{
    return entry(id);
}

uint32_t cobj_gpu_format_get_hw_format(uint16_t id)
{
    const cobj_gpu_format_desc *d = entry(id);
    return d ? d->view_format : 0;
}

uint32_t cobj_gpu_format_get_storage_format(uint16_t id)
{
    return id < COBJ_GPU_FORMAT_COUNT ? cobj_gpu_format_table_get()->storage[id] : 0;
}

uint32_t cobj_gpu_format_get_inverse_swizzle(uint16_t id, uint32_t out[4])
{
    const cobj_gpu_format_desc *d = entry(id);
    for (int i = 0; i < 4; ++i)
        out[i] = d ? d->inverse_swizzle[i] : 0;
    return out[3];
}

uint32_t cobj_gpu_format_get_plane_bytes_per_block(uint16_t id, uint32_t plane)
{
    const cobj_gpu_format_desc *d = entry(id);
    if (!d || plane > 3)
        return 0;
    // The cache is written without a lock: racing first calls store the same
    // value, so relaxed byte accesses are all it needs.
    uint8_t *slot = const_cast<uint8_t *>(&d->plane_block_bytes[plane]);
    uint8_t cached = __atomic_load_n(slot, __ATOMIC_RELAXED);
    // A size of 0 looks the same as an empty slot, so it is computed again on each call.
    if (cached)
        return cached;
    // Assembles a linear-layout format word for the size query: storage word at the bottom, layout
    // from bit 23, depth-stencil from bit 27 and ASTC block code from bit 28.
    cobj_format f = (cobj_format)cobj_gpu_format_get_storage_format(id) | (cobj_format)COBJ_LAYOUT_LINEAR << 23 |
                    (cobj_format)cobj_gpu_format_is_depth_stencil(id) << 27;
    uint32_t dims = cobj_gpu_format_get_astc_block_dims(id);
    if (dims)
        f |= (cobj_format)cobj_astc_block_code_from_dims(dims & 0xFF, (dims >> 8) & 0xFF, (dims >> 16) & 0xFF) << 28;
    uint32_t bytes = cobj_format_get_plane_bits_per_block(&f, plane) / 8;
    __atomic_store_n(slot, (uint8_t)bytes, __ATOMIC_RELAXED);
    return bytes;
}

uint32_t cobj_gpu_format_get_hw_format_for_aspect(uint16_t id, uint32_t aspect, uint32_t *extra)
{
    *extra = 0;
    // Aspect 4 of the combined id 155 is read through id 16, the single-channel 8-bit UINT format.
    if (id == 155 && aspect == 4) {
        *extra = 3;
        return cobj_gpu_format_get_hw_format(16);
    }
    return cobj_gpu_format_get_hw_format(id);
}

uint32_t cobj_gpu_format_get_view_swizzle(uint16_t id, uint32_t aspect, const uint8_t requested[4], uint32_t out[4])
{
    uint32_t word;
    if (id == 155)
        word = cobj_gpu_format_get_hw_format(aspect == 4 ? 222 : 151);
    else if (id == 234)
        word = 0x28000;
    else
        word = cobj_gpu_format_get_hw_format(id);
    const cobj_gpu_format_desc *d = entry(id);
    bool yuv = d && (d->flags & COBJ_GPU_FORMAT_YUV);
    // YUV formats ignore the requested swizzle and report their own.
    for (int i = 0; i < 4; ++i)
        out[i] = yuv ? d->swizzle[i] : requested[i];
    return word;
}

void cobj_hw_pixel_format_with_siting(cobj_hw_pixel_format *out, const cobj_yuv_sampler_info *sampler,
                                      uint32_t default_swizzle[4])
{
    if (sampler->keep_swizzle == 0) {
        default_swizzle[0] = 2;
        default_swizzle[1] = 0;
        default_swizzle[2] = 1;
        default_swizzle[3] = 3;
    }
    uint32_t word = cobj_gpu_format_get_hw_format(sampler->format_id);
    static const uint32_t siting_bits[4] = {0, 0x400, 0x200, 0x600};
    // Codes above 3 keep the siting bits already in the word.
    if (sampler->siting <= 3)
        word = (word & ~0xE00u) | siting_bits[sampler->siting];
    *out = word;
}

uint32_t cobj_hw_format_uint32_vector(uint32_t count)
{
    // The UINT members of the 32-bit families with 1, 2, 3 and 4 channels, seven ids apart.
    static const uint16_t ids[4] = {108, 115, 122, 129};
    return count >= 1 && count <= 4 ? cobj_gpu_format_get_hw_format(ids[count - 1]) : 0;
}
