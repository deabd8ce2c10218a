// The write-back draw's record and the per-view blocks of a render pass.

#include "gfx/blit/vexa_blit_setup.h"

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/blit/vexa_blit_pipeline.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

namespace {

// Fills the renderer states of the write-back draw, sizes and places the blocks a view of a pass
// takes, and binds a view's addresses into a compute job's resource table. Sizing comes first: it
// adds to a caller's requirement, and gfx_pass_view_blocks_place later takes the same bytes from a
// cursor. Nothing is kept here between calls; the state lives in the records the caller passes in.
constexpr uint32_t GFXP_DWB_DESCRIPTOR_BYTES = 512;
// Stencil and depth words of both write-back states: bits 8-27.
constexpr gfx_desc_field GFXP_STENCIL_FRONT = {40, 8, 20};
constexpr gfx_desc_field GFXP_STENCIL_BACK = {44, 8, 20};
constexpr uint32_t GFXP_DWB_STENCIL = 0x7FF;
// A whole 32-bit word, unlike GFXP_DWB_STENCIL, which is only the value of bits 8-27; here those
// bits hold 0xDB7FF.
constexpr uint32_t GFXP_NO_PROGRAM_STENCIL = 0xDB7FF00;

void gfxp_raise(uint32_t *alignment, uint32_t at_least)
{
    if (*alignment < at_least)
        *alignment = at_least;
}

uint8_t *gfxp_take(gfx_cmd_cursor *cursor, uint32_t size)
{
    return gfxp_cursor_take_gpu(cursor, size, 64);
}

} // namespace

// The record must arrive zeroed because the requirement is added to, not assigned: a second call
// on the same record would count the 512 descriptor bytes twice.
uint32_t gfx_dwb_setup(gfx_dwb_record *record, gfx_device *device)
{
    // 1.
    record->device = device;
    record->program = device != nullptr ? device->builtin_programs[GFX_SHADER_DWB_SHADER_DEFAULT] : nullptr;
    gfx_program_fragment_info info;
    gfx_program_fragment_info_get(record->program, &info);

    // 2. The program's state: its template (zeroes without one), then the
    // write-back's fixed fields.
    gfx_renderer_state *one = &record->states[0];
    // Either branch writes the whole image, since the field writes below change only their own
    // bits and leave the rest as found here.
    if (info.renderer_state != nullptr)
        memcpy(one->image, info.renderer_state, GFX_RENDERER_STATE_BYTES);
    else
        memset(one->image, 0, GFX_RENDERER_STATE_BYTES);
    one->fragment = info.record;
    uint8_t *r = one->image;
    gfx_desc_set(r, {18, 3, 2}, 0);
    // Four bits from bit 5 of byte 18, so the field's top bit lies in byte 19.
    gfx_desc_set(r, {18, 5, 4}, 1);
    gfx_desc_set(r, {35, 0, 4}, 7);
    r[36] = 0xFF;
    r[37] = 0xFF;
    gfx_desc_set(r, {38, 0, 1}, 1);
    gfx_desc_set(r, GFXP_STENCIL_FRONT, GFXP_DWB_STENCIL);
    gfx_desc_set(r, GFXP_STENCIL_BACK, GFXP_DWB_STENCIL);
    gfx_desc_set(r, {32, 0, 16}, 0xFFFF);

    // 3. The state of no program.
    gfx_renderer_state *two = &record->states[1];
    memset(two->image, 0, GFX_RENDERER_STATE_BYTES);
    two->fragment = nullptr;
    uint8_t *s = two->image;
    s[17] = 2;
    gfx_desc_set(s, {32, 0, 16}, 0xFFFF);
    s[35] = 7;
    s[38] = 1;
    gfx_desc_set(s, {40, 0, 32}, GFXP_NO_PROGRAM_STENCIL);
    gfx_desc_set(s, {44, 0, 32}, GFXP_NO_PROGRAM_STENCIL);

    // 4.
    gfxp_raise(&record->requirement.gpu_alignment, 64);
    // Summed in 64 bits so that a nearly full size reaches the saturation instead of wrapping:
    // 0xFFFFFF00 + 512 would be 0x100 in 32 bits.
    record->requirement.gpu_size =
        gfx_mem_size_saturate(uint64_t(record->requirement.gpu_size) + GFXP_DWB_DESCRIPTOR_BYTES);

    // 5. The stage record's 32-bit word at 24: its flags word.
    record->word = info.record != nullptr ? info.property_flags : 0;
    return record->word;
}

void gfx_pass_view_blocks_size(gfx_mem_requirements *requirement)
{
    // Both blocks with the gap before each of them.
    gfxp_raise(&requirement->gpu_alignment, 64);
    // 192 + 96 + 2 x 64 = 416 bytes. A gap is at most 63 bytes, so the sum holds wherever the
    // cursor stands, also after an earlier view's 96-byte block, which ends 32 bytes past a
    // 64-byte boundary.
    requirement->gpu_size = gfx_mem_size_saturate(uint64_t(requirement->gpu_size) + GFX_PASS_VIEW_TILER_BYTES +
                                                  GFX_PASS_VIEW_STORAGE_BYTES + 2 * 64);
}

// Clears the whole result first, so anything the caller wants kept in it has to be stored after
// this call. The second descriptor's address is filled in even when `second_storage` is 0; only
// the flag tells the two cases apart.
uint64_t gfx_pass_view_blocks_place(gfx_cmd_cursor *cursor, uint8_t second_storage, gfx_fbd_result *result)
{
    memset(result, 0, sizeof *result);
    result->flags = second_storage != 0 ? GFX_FBD_RESULT_SECOND_STORAGE : 0;
    result->tiler_block = reinterpret_cast<uint64_t>(gfxp_take(cursor, GFX_PASS_VIEW_TILER_BYTES));
    const uint64_t storage = reinterpret_cast<uint64_t>(gfxp_take(cursor, GFX_PASS_VIEW_STORAGE_BYTES));
    result->storage[0] = storage;
    result->storage[1] = storage + GFX_PASS_VIEW_SECOND_STORAGE;
    return result->storage[1];
}

// Record A must span at least 48 bytes and the record it links to at least 64. B is only read.
void gfx_compute_bind_view_ranges(uint8_t *record_a, const uint8_t *record_b, gfx_compute_resources *resources)
{
    // The order the per-view compute program's interface expects.
    static const struct {
        bool from_b;
        uint32_t offset;
    } ranges[GFX_COMPUTE_VIEW_RANGES] = {{false, 40}, {true, 40}, {false, 16}, {true, 16}, {false, 24}, {true, 24}};
    const uint32_t count = resources->entry_count;
    uint8_t *table = resources->memory + resources->table_offset;
    // The 32-bit words start on 16 bytes: 5 entries take 40 bytes, so the words begin at 48.
    uint8_t *words = table + ((uint64_t(count) * 8 + 15) & ~uint64_t(15));
    for (uint32_t k = 0; k < GFX_COMPUTE_VIEW_RANGES; ++k) {
        uint64_t value;
        memcpy(&value, (ranges[k].from_b ? record_b : record_a) + ranges[k].offset, sizeof value);
        const gfx_compute_interface_entry &entry = resources->interface[k];
        // The difference is cut to its low 32 bits: base 100 with bias 36 stores 64.
        const uint32_t word = uint32_t(entry.bias == 0 ? entry.base : entry.base - entry.bias);
        uint32_t slot;
        memcpy(&slot, resources->symbols + k * GFX_COMPUTE_SYMBOL_STRIDE, sizeof slot);
        // With 6 entries, slot 6 would write its address at byte 48, over the first two 32-bit
        // words.
        if (slot >= count)
            continue;
        memcpy(table + uint64_t(slot) * 8, &value, sizeof value);
        memcpy(words + uint64_t(slot) * 4, &word, sizeof word);
    }
    // Has to follow the loop: the table needs A's own address at 40, which is overwritten here.
    uint64_t last;
    memcpy(&last, record_b + 40, sizeof last);
    memcpy(record_a + 40, &last, sizeof last);
    uint8_t *linked;
    memcpy(&linked, record_a + 8, sizeof linked);
    if (linked != nullptr)
        memcpy(linked + 56, &last, sizeof last);
}

void gfx_fbd_result_clear_tiler_bit0(gfx_fbd_result *result)
{
    // Tests view_tiler_block, not the tiler_block member that gfx_pass_view_blocks_place assigns.
    uint8_t *tiler = reinterpret_cast<uint8_t *>(result->view_tiler_block);
    if (tiler != nullptr)
        gfx_desc_set(tiler, {8, 0, 1}, 0);
}

void *gfx_fbd_result_hook(void *pointer, uint32_t)
{
    return pointer;
}
