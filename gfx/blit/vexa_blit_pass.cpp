// The tiler hierarchy of a pass and the write-value jobs passes append.

#include "gfx/blit/vexa_blit_pass.h"

#include <string.h>

namespace {

constexpr uint32_t GFXP_TILE_PIXELS = 16;
constexpr uint8_t GFXP_WRITE_VALUE_TYPE = 5;
constexpr uint32_t GFXP_WRITE_MODE_IMMEDIATE = 3;

uint64_t gfxp_bins(uint32_t tiles_x, uint32_t tiles_y, uint32_t mask)
{
    uint64_t sum = 0;
    for (uint32_t k = 0; k <= GFX_TILER_HIERARCHY_BITS; k++) {
        if ((mask & (1u << k)) == 0)
            continue;
        const uint64_t bin = 1ull << k;
        sum += ((tiles_x + bin - 1) / bin) * ((tiles_y + bin - 1) / bin);
    }
    return sum;
}

} // namespace

uint32_t gfx_tiler_hierarchy_mask_fit(uint32_t width, uint32_t height, uint32_t mask)
{
    const uint32_t tiles_x = (width + GFXP_TILE_PIXELS - 1) / GFXP_TILE_PIXELS;
    const uint32_t tiles_y = (height + GFXP_TILE_PIXELS - 1) / GFXP_TILE_PIXELS;
    // Coarser levels hold fewer bins; a mask shifted out of the twelve
    // levels holds none, which ends the search.
    while (gfxp_bins(tiles_x, tiles_y, mask) > GFX_TILER_MAX_BINS)
        mask = (mask & ((1u << GFX_TILER_HIERARCHY_BITS) - 1u)) << 1;
    return mask;
}

void gfx_tiler_large_geometry(uint8_t *tiler_context)
{
    uint32_t word;
    memcpy(&word, tiler_context + GFX_TILER_WORD, sizeof word);
    word &= ~GFX_TILER_SMALL_GEOMETRY;
    memcpy(tiler_context + GFX_TILER_WORD, &word, sizeof word);
}

void gfx_write_value_job_size(gfx_mem_requirements *requirements)
{
    gfx_job_size_add(requirements, GFX_WRITE_VALUE_JOB_SIZE);
}

void gfx_blit_write_value_jobs(gfx_cmd_cursor *cursor, gfx_job_chain_list *, uint32_t count,
                               const gfx_write_value_entry *entries, gfx_job_chain *chain)
{
    for (uint32_t i = 0; i < count; i++) {
        if (entries[i].address == 0)
            continue;
        uint8_t *job = gfx_job_place(cursor, GFX_WRITE_VALUE_JOB_SIZE, GFX_JOB_WRITE_VALUE);
        memset(job, 0, GFX_WRITE_VALUE_JOB_SIZE);
        job[GFX_JOB_TYPE.byte] = GFXP_WRITE_VALUE_TYPE;
        gfx_desc_set(job, GFX_JOB_BARRIER, 1);
        gfx_desc_set(job, {32, 0, 64}, entries[i].address);
        gfx_desc_set(job, {40, 0, 32}, GFXP_WRITE_MODE_IMMEDIATE);
        // Linking syncs the previous job again when it lies in another
        // chunk; a write-value job waits only on a chain's barrier start.
        gfx_job_link(chain, job);
        gfx_desc_set(job, GFX_JOB_DEPENDENCY1, chain->start_flag != 0 ? 1u : 0u);
    }
}

void gfx_blit_dependency_jobs(gfx_cmd_cursor *cursor, gfx_job_chain_list *list, uint32_t count,
                              const gfx_write_value_entry *dependencies, gfx_job_chain *chain)
{
    gfx_blit_write_value_jobs(cursor, list, count, dependencies, chain);
}
