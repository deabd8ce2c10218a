// Packers of the descriptors and tables a compute pass is given, and the
// rules of draw-call batches.

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"

namespace {

// Packs attribute descriptors and storage-buffer tables into raw bytes, fills the index part of a
// draw description, and derives draw kinds, shader choices and job dependencies from flags and
// small integers. No state is held between calls: results go to the caller's memory or the return
// value. Descriptor packing reads each first word before rewriting it, so the kept bits must be
// initialised beforehand. The low address bits a buffer descriptor cannot hold become the
// attribute's offset.
constexpr uint64_t gfxp_abd_type_mask = 0x3f;
constexpr uint64_t gfxp_abd_kept_mask = 0xffull << 56;
// Bits 6 to 55 of the first word: a 64-byte aligned address below 2^56.
constexpr uint64_t gfxp_abd_address_mask = ~gfxp_abd_type_mask & ~gfxp_abd_kept_mask;
constexpr uint32_t gfxp_ad_index_mask = 0x1ff;
constexpr uint32_t gfxp_ad_kept_bit = 1u << 9;
constexpr uint32_t gfxp_ad_format_shift = 10;

// Copies bytewise, so p needs no 4-byte alignment.
void gfxp_put32(uint8_t *p, uint32_t v)
{
    memcpy(p, &v, 4);
}

} // namespace

gpu_address gpu_address_make(uint64_t address)
{
    return {uint32_t(address), uint32_t(address >> 32)};
}

uint64_t gpu_address_value(gpu_address address)
{
    return uint64_t(address.hi) << 32 | address.lo;
}

uint32_t gfx_attribute_buffer_pack(uint8_t *abd, uint64_t address, uint32_t stride, uint32_t size)
{
    // For address 0x1044 this is 4: the descriptor then starts at 0x1040, and a size of 100 is
    // stored as 104.
    const uint32_t misalignment = uint32_t(address & (GFX_ATTRIBUTE_ALIGNMENT - 1));
    uint64_t word;
    memcpy(&word, abd, 8);
    // The address mask clears the low six bits, which leaves room there for the buffer type.
    word = (word & gfxp_abd_kept_mask) | (address & gfxp_abd_address_mask) | GFX_ATTRIBUTE_BUFFER_LINEAR;
    memcpy(abd, &word, 8);
    gfxp_put32(abd + 8, stride);
    // A buffer within 64 bytes of 4 GiB keeps the largest size that fits
    // rather than wrapping to a small one.
    const uint64_t total = uint64_t(size) + misalignment;
    gfxp_put32(abd + 12, total > 0xffffffffull ? 0xffffffffu : uint32_t(total));
    return misalignment;
}

void gfx_attribute_pack(uint8_t *ad, uint32_t buffer_index, uint32_t format, uint32_t offset)
{
    uint32_t word;
    memcpy(&word, ad, 4);
    // An index above 511 wraps (512 becomes 0), and the top ten bits of format are shifted out.
    word = (buffer_index & gfxp_ad_index_mask) | (word & gfxp_ad_kept_bit) | format << gfxp_ad_format_shift;
    gfxp_put32(ad, word);
    gfxp_put32(ad + 4, offset);
}

void gfx_attribute_bind(uint8_t *abd, uint8_t *ad, uint32_t buffer_index, uint32_t format, uint64_t address,
                        uint32_t stride, uint32_t size)
{
    // The buffer is packed first because its misalignment is the attribute's offset.
    const uint32_t offset = gfx_attribute_buffer_pack(abd, address, stride, size);
    gfx_attribute_pack(ad, buffer_index, format, offset);
}

uint32_t gfx_ssbo_size_table_offset(uint32_t bindings)
{
    // Three bindings take 24 bytes of addresses, so the sizes start at 32 and both tables end at
    // 44.
    return (8u * bindings + 15u) & ~15u;
}

uint32_t gfx_ssbo_tables_bytes(uint32_t bindings)
{
    return gfx_ssbo_size_table_offset(bindings) + 4u * bindings;
}

void gfx_ssbo_tables_stage(uint8_t *out, uint32_t bindings, const uint64_t *addresses, const uint32_t *sizes)
{
    // Also zeroes the padding between the tables, and the sizes when none are given.
    memset(out, 0, gfx_ssbo_tables_bytes(bindings));
    const uint32_t size_table = gfx_ssbo_size_table_offset(bindings);
    for (uint32_t i = 0; i < bindings; i++) {
        memcpy(out + 8u * i, &addresses[i], 8);
        if (sizes != nullptr)
            gfxp_put32(out + size_table + 4u * i, sizes[i]);
    }
}

uint32_t gfx_drawcall_kind(bool instanced, bool indirect, bool emulated)
{
    uint32_t kind = GFX_DRAW_KIND_DRAW;
    // An indirect draw also gets the instanced bit, which makes its kind 1 + 4 + 16 = 21.
    if (instanced || indirect)
        kind |= GFX_DRAW_KIND_INSTANCED;
    if (indirect)
        kind |= GFX_DRAW_KIND_INDIRECT;
    if (emulated)
        kind |= GFX_DRAW_KIND_EMULATED;
    return kind;
}

uint32_t gfx_index_shader_variant(uint32_t index_size, uint32_t restart_index, bool indirect, int32_t vertex_offset)
{
    uint32_t s;
    switch (index_size) {
    case 2:
        s = 0;
        break;
    case 4:
        s = 1;
        break;
    case 1:
        s = 2;
        break;
    default:
        return GFX_INDEX_SCAN_NONE;
    }
    const uint32_t r = restart_index != 0 ? 1 : 0;
    const uint32_t d = (indirect || vertex_offset != 0) ? 1 : 0;
    // Variants run from 0 to 11: 8-bit indices with a restart index in an indirect draw give 2 + 3
    // + 6 = 11.
    return s + 3 * r + 6 * d;
}

uint32_t gfx_drawcall_job_shader(uint32_t batch_flags, uint32_t d2)
{
    // Changes only the local copy; the caller's batch flags stay as they were.
    if (d2 != 1)
        batch_flags |= GFX_DRAW_KIND_SECOND_DIMENSION;
    // Emulation is tested first, so it wins over every other kind bit.
    if (batch_flags & GFX_DRAW_KIND_EMULATED)
        return GFX_SHADER_DRAWCALLS_JOB_TESSGEOM;
    // The capture bit has the same value as the indirect bit, so a capturing batch takes this
    // program too.
    if (batch_flags & (GFX_DRAW_KIND_INSTANCED | GFX_DRAW_KIND_INDIRECT | GFX_DRAW_KIND_SECOND_DIMENSION))
        return GFX_SHADER_DRAWCALLS_JOB_INDIRECT;
    return GFX_SHADER_DRAWCALLS_JOB_DEFAULT;
}

uint32_t gfx_drawcall_description_set_indices(drawcall_description *desc, const gfx_drawcall_indices *indices)
{
    const uint64_t aligned = indices->buffer_address & ~uint64_t(GFX_ATTRIBUTE_ALIGNMENT - 1);
    desc->index_buffer_address = gpu_address_make(aligned);
    desc->index_buffer_offset = uint32_t(indices->buffer_address - aligned);
    desc->index_size = indices->index_size;
    // Rounds down to whole indices, and size 0 avoids a division by zero.
    desc->index_buffer_size = indices->index_size != 0 ? indices->buffer_bytes / indices->index_size : 0;
    desc->index_scan_restart_index = indices->restart_index;
    if (indices->range_known) {
        desc->index_scan_minimum = indices->minimum;
        desc->index_scan_maximum = indices->maximum;
        desc->index_shader_variant = GFX_INDEX_SCAN_NONE;
    } else {
        // With these starting values, the first index scanned can replace both bounds.
        desc->index_scan_minimum = 0xFFFFFFFFu;
        desc->index_scan_maximum = 0;
        // An unsupported index size yields GFX_INDEX_SCAN_NONE here too, so that result alone does
        // not prove the range is known.
        desc->index_shader_variant = gfx_index_shader_variant(indices->index_size, indices->restart_index,
                                                              indices->indirect, indices->vertex_offset);
    }
    return desc->index_shader_variant;
}

uint32_t gfx_draw_job_dependency(uint32_t position)
{
    switch (position) {
    // The pass-3 point job needs the allocation, not the index job; each
    // pass-4 job follows its own pass-3 job.
    case GFX_JOB_POSITION_TESS_PASS3_POINT:
        return GFX_JOB_POSITION_TESS_ALLOCATOR;
    case GFX_JOB_POSITION_TESS_PASS4_INDEX:
        return GFX_JOB_POSITION_TESS_PASS3_INDEX;
    case GFX_JOB_POSITION_TESS_PASS4_POINT:
        return GFX_JOB_POSITION_TESS_PASS3_POINT;
    default:
        // Positions start at 1, so 0 cannot be mistaken for a job.
        return 0;
    }
}
