// Job prefixes and headers, invocation sections, draw descriptors and the
// fields of tiler and fragment jobs.

#include <string.h>

#include "gfx/submit/vexa_gfx_desc.h"

namespace {

// Packs job prefixes, headers and payload fields into memory the caller supplies. A job's header
// is written first, because that write zeroes the header's bytes; the invocation, tiler or
// fragment calls then set their own fields in the same job. Fields are named as {byte, bit, width}
// and stored through gfx_desc_set. Nothing is kept between calls: a result depends on the
// arguments and, for tiler jobs, also on bits already in the job.
uint32_t gfxp_clamp(uint32_t v, uint32_t max)
{
    return v < max ? v : max;
}

} // namespace

// Counts the bits needed to hold v - 1: 5 gives 3, 8 gives 3 and 9 gives 4. 0 and 1 return early
// because __builtin_clzll is undefined for a zero argument.
uint32_t gfxp_ceil_log2(uint64_t v)
{
    return v <= 1 ? 0 : 64u - static_cast<uint32_t>(__builtin_clzll(v - 1));
}

// Bit 0 is set and the kind takes the seven bits above it, so kind 9 gives 0x13.
uint8_t gfx_job_type_byte(uint32_t kind)
{
    return static_cast<uint8_t>(1u | (kind & 0x7fu) << 1);
}

void gfx_job_prefix_write(uint8_t prefix[GFX_JOB_PREFIX_SIZE], uint64_t chunk, uint64_t kind)
{
    gfx_desc_set(prefix, {0, 0, 64}, chunk);
    gfx_desc_set(prefix, {8, 0, 64}, kind);
}

// Zeroes the header first, so it has to run before gfx_job_link, whose next, index and dependency
// values it would wipe.
void gfx_job_header_write(uint8_t *job, const gfx_job_header *header)
{
    memset(job, 0, GFX_JOB_HEADER_SIZE);
    job[GFX_JOB_TYPE.byte] = gfx_job_type_byte(header->kind);
    job[GFX_JOB_BARRIER.byte] = header->flags;
    gfx_desc_set(job, GFX_JOB_INDEX, header->index);
    gfx_desc_set(job, GFX_JOB_DEPENDENCY1, header->dependency[0]);
    gfx_desc_set(job, GFX_JOB_DEPENDENCY2, header->dependency[1]);
    gfx_desc_set(job, GFX_JOB_NEXT, header->next);
}

// Clears just the bytes in front of the type byte; index, dependencies and next link survive for
// another run.
void gfx_job_header_clear_gpu_words(uint8_t *job)
{
    memset(job, 0, GFX_JOB_TYPE.byte);
}

// Works on a copy of the header, so the caller's kind and flags stay as they were while the
// barrier flag is forced on.
void gfx_cache_flush_job_write(uint8_t job[GFX_JOB_SIZE_CACHE_FLUSH], const gfx_job_header *header, bool barrier_flag)
{
    gfx_job_header h = *header;
    h.kind = GFX_JOB_CACHE_FLUSH;
    h.flags |= GFX_JOB_FLAG_BARRIER;
    gfx_job_header_write(job, &h);
    memset(job + GFX_JOB_HEADER_SIZE, 0, GFX_JOB_SIZE_CACHE_FLUSH - GFX_JOB_HEADER_SIZE);
    gfx_desc_set(job, GFX_CACHE_FLUSH_BARRIER_FLAG, barrier_flag);
}

// Packs six counts, each less one, into one 32-bit word with fields just wide enough. Local size
// 8, 8, 1 with groups 10, 1, 1 starts the fields at bits 0, 3, 6, 6, 10, 10 and packs 7 | 7 << 3 |
// 9 << 6 = 0x27f. On false, `out` is untouched.
bool gfx_invocation_pack(const uint32_t local_size[3], const uint32_t groups[3], uint32_t thread_group_split,
                         gfx_compute_invocation *out)
{
    const uint32_t counts[6] = {local_size[0], local_size[1], local_size[2], groups[0], groups[1], groups[2]};
    uint32_t at[7] = {0};
    for (uint32_t i = 0; i < 6; i++) {
        if (counts[i] == 0)
            return false;
        at[i + 1] = at[i] + gfxp_ceil_log2(counts[i]);
    }
    // Local y and z start in 5-bit fields, the rest in 6-bit ones.
    if (at[6] > 32 || at[1] > 31 || at[2] > 31)
        return false;
    uint32_t packed = 0;
    // A field may start at bit 32 only if its count is 1, which adds nothing; the test avoids a
    // shift by the full width.
    for (uint32_t i = 0; i < 6; i++)
        packed |= at[i] < 32 ? (counts[i] - 1) << at[i] : 0;
    out->packed = packed;
    out->shifts_local = static_cast<uint16_t>(at[1] | at[2] << 5 | at[3] << 10);
    out->shifts_group = static_cast<uint16_t>(at[4] | at[5] << 6 | (thread_group_split & 15u) << 12);
    out->job_word = 0;
    return true;
}

// The first three fields are relative to the invocation section, the task split to the job itself.
void gfx_job_set_invocation(uint8_t *job, const gfx_compute_invocation *invocation, uint32_t task_split)
{
    uint8_t *p = job + GFX_JOB_INVOCATION_OFFSET;
    gfx_desc_set(p, {0, 0, 32}, invocation->packed);
    gfx_desc_set(p, {4, 0, 16}, invocation->shifts_local);
    gfx_desc_set(p, {6, 0, 16}, invocation->shifts_group);
    gfx_desc_set(job, GFX_JOB_TASK_SPLIT, task_split);
}

// Bits 0 and 1 are fixed; mode 2, front_ccw and pipeline bits 1 give 3 | 0x10 | 0x20 | 0x40 =
// 0x73.
uint8_t gfx_draw_fragment_flags(uint32_t occlusion_mode, bool front_ccw, uint32_t pipeline_bits)
{
    return static_cast<uint8_t>(3u | (occlusion_mode & 3u) << 3 | static_cast<uint32_t>(front_ccw) << 5 |
                                (pipeline_bits & 3u) << 6);
}

void gfx_draw_desc_write(uint8_t desc[GFX_DRAW_DESC_SIZE], const gfx_draw_desc *draw)
{
    memset(desc, 0, GFX_DRAW_DESC_SIZE);
    desc[0] = draw->flags;
    desc[1] = draw->line_flags;
    // The array order is the descriptor's layout: entry i lands at byte 24 + 8 * i, so reordering
    // entries moves addresses.
    const uint64_t tables[] = {draw->uniform_buffers, draw->textures,          draw->samplers,   draw->push_uniforms,
                               draw->shader,          draw->attribute_buffers, draw->attributes, draw->varying_buffers,
                               draw->varyings,        draw->viewport,          draw->occlusion,  draw->thread_storage};
    for (uint32_t i = 0; i < sizeof tables / sizeof tables[0]; i++)
        gfx_desc_set(desc, {static_cast<uint16_t>(24 + 8 * i), 0, 64}, tables[i]);
}

void gfx_tiler_job_set_draw(uint8_t *job, const gfx_tiler_draw *draw)
{
    // The count is rounded up to whole groups of four; an empty draw still
    // names one group, never a wrapped count.
    uint64_t count = draw->vertex_count != 0 ? draw->vertex_count : 1;
    // The field holds the count less one: 5 vertices round up to 8 and store 7. The 64-bit sum
    // keeps the rounding of large counts from wrapping.
    uint32_t vertices = draw->rectangle ? 3u : static_cast<uint32_t>(((count + 3) & ~3ull) - 1);
    gfx_desc_set(job, GFX_TILER_VERTEX_COUNT, vertices);
    gfx_desc_set(job, GFX_TILER_VERTEX_COUNT2, vertices);
    // Both words are read back because some of their low bits must survive; the job has to hold
    // them before this call.
    uint64_t w38 = gfx_desc_get(job, GFX_TILER_WORD38);
    uint64_t w42 = gfx_desc_get(job, GFX_TILER_WORD42);
    if (draw->rectangle) {
        gfx_desc_set(job, GFX_TILER_WORD38, (w38 & 0x3f) | 0x3800);
        gfx_desc_set(job, GFX_TILER_WORD42, (w42 & 0x3ff) | 0x1800);
        gfx_desc_set(job, GFX_TILER_POSITIONS, draw->positions);
    } else {
        gfx_desc_set(job, GFX_TILER_WORD38, (w38 & 0x0fff) | 0x3000);
        gfx_desc_set(job, GFX_TILER_WORD42, (w42 & 0x03fc) | 0x1803);
        gfx_desc_set(job, GFX_TILER_SECONDARY_SHADER, draw->secondary_shader);
        gfx_desc_set(job, GFX_TILER_PROVOKING_VERTEX, draw->provoking_vertex);
    }
    gfx_desc_set(job, GFX_TILER_DRAW_MODE, draw->draw_mode);
    gfx_desc_set(job, GFX_TILER_INDEX_TYPE, draw->index_type);
    gfx_desc_set(job, GFX_TILER_POINT_SIZE, draw->point_size);
    gfx_desc_set(job, GFX_TILER_FRAGMENT_STAGE, draw->fragment_stage);
    gfx_desc_set(job, GFX_TILER_FIRST_VERTEX, draw->first_vertex_convention);
    uint32_t width;
    // Copies the float's bit pattern instead of converting its value: 1.0 is stored as 0x3f800000.
    memcpy(&width, &draw->line_width, sizeof width);
    gfx_desc_set(job, GFX_TILER_LINE_WIDTH, width);
    gfx_desc_set(job, GFX_TILER_CONTEXT, draw->tiler_context);
}

void gfx_fragment_job_set_area(uint8_t job[GFX_JOB_SIZE_FRAGMENT], const gfx_fragment_area *area)
{
    // Areas beyond the field's reach are cut to it rather than wrapped.
    gfx_desc_set(job, GFX_FRAGMENT_MIN_X, gfxp_clamp(area->min_x, 0xfff));
    gfx_desc_set(job, GFX_FRAGMENT_MIN_Y, gfxp_clamp(area->min_y, 0xfff));
    gfx_desc_set(job, GFX_FRAGMENT_MAX_X, gfxp_clamp(area->max_x, 0xfff));
    gfx_desc_set(job, GFX_FRAGMENT_MAX_Y, gfxp_clamp(area->max_y, 0xfff));
    // Derived from the address, so the flag and the address written below agree.
    gfx_desc_set(job, GFX_FRAGMENT_HAS_TILE_MAP, area->tile_map != 0);
    gfx_desc_set(job, GFX_FRAGMENT_FRAMEBUFFER, area->framebuffer);
    gfx_desc_set(job, GFX_FRAGMENT_TILE_MAP, area->tile_map);
    gfx_desc_set(job, GFX_FRAGMENT_TILE_MAP_STRIDE, area->tile_map_stride);
}
