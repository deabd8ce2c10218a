// The tiler hierarchy of a pass and the write-value jobs passes append.

#include "gfx/blit/vexa_blit_pass.h"

#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/blit/vexa_blit_op.h"
#include "gfx/core/vexa_gfx_device.h"

#include <string.h>

namespace {

constexpr uint32_t GFXP_TILE_PIXELS = 16;
constexpr uint8_t GFXP_WRITE_VALUE_TYPE = 5;
constexpr uint32_t GFXP_WRITE_ZERO = 3; // a 64-bit zero

// Bins of every enabled level: ceil(tiles / 2^level) in each axis.
uint64_t gfxp_bins(uint64_t tiles_x, uint64_t tiles_y, uint32_t mask)
{
    uint64_t sum = 0;
    for (uint32_t k = 0; k <= GFX_TILER_HIERARCHY_BITS; k++) {
        if ((mask & (1u << k)) == 0)
            continue;
        const uint64_t round = (1ull << k) - 1;
        sum += ((tiles_x + round) >> k) * ((tiles_y + round) >> k);
    }
    return sum;
}

// A job storing a 64-bit zero at `address` (none for 0) at the chain's
// end; its barrier orders it after the jobs before it.
void gfxp_zero_write(gfx_cmd_cursor *cursor, gfx_job_chain *chain, uint64_t address)
{
    if (address == 0)
        return;
    // The reservation handed the job out zeroed.
    uint8_t *job = gfx_job_place(cursor, GFX_WRITE_VALUE_JOB_SIZE, GFX_JOB_WRITE_VALUE);
    job[GFX_JOB_TYPE.byte] = GFXP_WRITE_VALUE_TYPE;
    gfx_desc_set(job, GFX_JOB_BARRIER, 1);
    gfx_desc_set(job, {32, 0, 64}, address);
    gfx_desc_set(job, {40, 0, 32}, GFXP_WRITE_ZERO);
    // Linking makes a last job in another chunk visible again.
    gfx_job_link(chain, job);
    gfx_desc_set(job, GFX_JOB_DEPENDENCY1, chain->kind == GFX_CHAIN_FRAGMENT ? 1u : 0u);
}

} // namespace

uint32_t gfx_tiler_hierarchy_mask_fit(uint32_t width, uint32_t height, uint32_t mask)
{
    // In 64 bits: a size near 2^32 must not wrap to a few tiles.
    const uint64_t tiles_x = (uint64_t(width) + GFXP_TILE_PIXELS - 1) / GFXP_TILE_PIXELS;
    const uint64_t tiles_y = (uint64_t(height) + GFXP_TILE_PIXELS - 1) / GFXP_TILE_PIXELS;
    // Each round moves every level one coarser and drops the coarsest; a
    // mask shifted out entirely holds no bins, which ends the search.
    while (gfxp_bins(tiles_x, tiles_y, mask) > GFX_TILER_MAX_BINS)
        mask = (mask & ((1u << GFX_TILER_HIERARCHY_BITS) - 1u)) << 1;
    return mask;
}

void gfx_write_value_job_size(gfx_mem_requirements *requirements)
{
    gfx_job_size_add(requirements, GFX_WRITE_VALUE_JOB_SIZE);
}

void gfx_blit_write_value_jobs(gfx_cmd_cursor *cursor, gfx_job_chain_list *, uint32_t count,
                               const gfx_write_value_entry *entries, gfx_job_chain *chain)
{
    for (uint32_t i = 0; i < count; i++)
        gfxp_zero_write(cursor, chain, entries[i].address);
}

void gfx_job_chain_append_zero_writes_indirect(gfx_cmd_cursor *cursor, gfx_job_chain_list *, uint32_t count,
                                               const gfx_surface_view *const *views, gfx_job_chain *chain)
{
    for (uint32_t i = 0; i < count; i++)
        gfxp_zero_write(cursor, chain, views[i]->write_value_address);
}

void gfx_blit_dependency_jobs(gfx_cmd_cursor *cursor, gfx_job_chain_list *list, uint32_t count,
                              const gfx_write_value_entry *dependencies, gfx_job_chain *chain)
{
    gfx_blit_write_value_jobs(cursor, list, count, dependencies, chain);
}

void gfx_blit_subpass_programs_setup(gfx_pass_begin_object *begin)
{
    static const uint32_t ids[2] = {GFX_SHADER_CRC_FLAGS_PILOT_DEFAULT, GFX_SHADER_CRC_FLAGS_PILOT_DISABLECRCREAD};
    for (uint32_t i = 0; i < 2; i++)
        begin->subpass_programs[i] = begin->device != nullptr ? begin->device->builtin_programs[ids[i]] : nullptr;
}
