/*
 * Places an internal program's uniform data and descriptor set in command memory and points a
 * stage-resource record at them. Each builder first takes the uniform block from the main cursor,
 * then a set whose layout comes from a prebuilt table, and finally hands one descriptor kind's
 * block to the stage record. Textures also take per-texture data from a second cursor. A record
 * has to be built before a fragment descriptor is filled from it. The size functions count these
 * same blocks, so a changed size or alignment must be changed on both sides. The builders check no
 * end of memory; the caller must have enough room behind both cursors.
 */
#include "gfx/draw/vexa_gfx_internal_resources.h"

#include <string.h>

#include "gfx/submit/vexa_gfx_desc.h"

namespace {

const uint32_t gfxp_driver_uniforms = 10;
const uint32_t gfxp_driver_uniform_entries = 16;
const uint32_t gfxp_max_colours = 8;

uint64_t gfxp_align(uint64_t value, uint64_t alignment)
{
    // The division also works for alignments that are not powers of two, and 0 or 1 means no
    // alignment. 33 aligned to 16 gives 48.
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

uint8_t *gfxp_take(uint8_t **cursor, uint64_t size, uint64_t alignment)
{
    // The address itself is aligned, not an offset from some base. A cursor at 0x1004 asked for 32
    // bytes at 16 returns 0x1010 and moves to 0x1030.
    uint64_t at = gfxp_align(reinterpret_cast<uintptr_t>(*cursor), alignment);
    *cursor = reinterpret_cast<uint8_t *>(at + size);
    return reinterpret_cast<uint8_t *>(at);
}

void gfxp_require(gfx_size_alignment *a, uint64_t size, uint64_t alignment)
{
    // Padding is counted from offset 0, so the total holds for a base that meets the largest
    // alignment collected. A size of 20 plus 32 bytes at 16 becomes 64.
    a->size = gfxp_align(a->size, alignment) + size;
    if (a->alignment < alignment)
        a->alignment = alignment;
}

void gfxp_uniform_data(gfx_internal_resources *record, gfx_stage_memory *memory, uint32_t size)
{
    // A size of 0 takes no memory and leaves the pointers as they were. The record should
    // therefore start out zeroed, since the constant-colour builder tests uniform_data for null.
    record->uniform_size = size;
    if (size == 0)
        return;
    record->uniform_data = gfxp_take(&memory->cursor, size, 16);
    record->stage.driver_uniforms = record->uniform_data;
    record->stage.reserved_uniform_buffers[gfxp_driver_uniforms] =
        gfx_uniform_buffer_word(reinterpret_cast<uint64_t>(record->uniform_data), gfxp_driver_uniform_entries);
}

// The prebuilt layout of `count` bindings; a count beyond the table takes
// its largest entry.
const gfx_descriptor_set_layout *gfxp_layout(const gfx_descriptor_set_layout *layouts, uint32_t count, uint32_t max)
{
    // Index `max` is itself used, so the table needs max + 1 entries, entry 0 being the one for no
    // bindings.
    return &layouts[count > max ? max : count];
}

uint8_t *gfxp_set(gfx_internal_resources *record, gfx_stage_memory *memory, const gfx_descriptor_set_layout *layout)
{
    record->layout = layout;
    record->set_memory = gfxp_take(&memory->cursor, layout->total_size, layout->alignment);
    // Inline blocks keep their descriptor in their first unit.
    for (uint32_t i = 0; i < layout->binding_count; i++) {
        const gfx_descriptor_binding &b = layout->bindings[i];
        if (b.kind != GFX_DESC_INLINE_UNIFORMS || b.count == 0)
            continue;
        // A binding's offset counts units within the inline-uniform block of the set, not bytes.
        uint8_t *unit = record->set_memory + layout->kinds[GFX_DESC_INLINE_UNIFORMS].offset +
                        uint64_t(GFX_DESC_INLINE_UNIT) * b.offset;
        // The count of an inline block is a byte size, rounded up here to whole units.
        gfx_inline_uniform_block_init(unit, (b.count + GFX_DESC_INLINE_UNIT - 1) / GFX_DESC_INLINE_UNIT);
    }
    return record->set_memory;
}

uint8_t *gfxp_kind_block(const gfx_internal_resources *record, uint32_t kind)
{
    // Valid only after gfxp_set has stored both the memory and the layout.
    return record->set_memory + record->layout->kinds[kind].offset;
}

uint32_t gfxp_texture_stride(uint32_t factor, uint32_t planes)
{
    // Several planes use a fixed 32 bytes whatever the factor. One plane with a factor of 3 gives
    // 48, and a zero factor or plane count still gives 16.
    if (planes > 1)
        return 32;
    uint64_t stride = 16u * uint64_t(planes) * factor;
    return stride < 16 ? 16 : uint32_t(stride);
}

} // namespace

void gfx_internal_resources_storage_buffers(gfx_internal_resources *record, gfx_stage_memory *memory, uint32_t count,
                                            uint32_t uniform_size)
{
    gfxp_uniform_data(record, memory, uniform_size);
    const gfx_descriptor_set_layout *layout =
        gfxp_layout(gfx_builtin_storage_buffer_layouts, count, GFX_BUILTIN_STORAGE_BUFFERS);
    gfxp_set(record, memory, layout);
    // The count comes from the chosen layout rather than the argument, so a clamped request stays
    // within the memory the set took.
    gfx_stage_resources_place_kind(&record->stage, GFX_DESC_STORAGE_BUFFER,
                                   layout->kinds[GFX_DESC_STORAGE_BUFFER].count,
                                   gfxp_kind_block(record, GFX_DESC_STORAGE_BUFFER));
}

void gfx_internal_resources_textures(gfx_internal_resources *record, gfx_stage_memory *memory, uint32_t uniform_size,
                                     uint32_t textures, uint32_t factor, uint8_t *sampler_block, uint32_t planes)
{
    gfxp_uniform_data(record, memory, uniform_size);
    const gfx_descriptor_set_layout *layout = gfxp_layout(gfx_builtin_texture_layouts, textures, GFX_BUILTIN_TEXTURES);
    gfxp_set(record, memory, layout);
    uint32_t count = layout->kinds[GFX_DESC_TEXTURE].count;
    // The stride and the alignment below must match gfx_internal_resources_textures_size, which
    // counts the second area.
    record->texture_stride = gfxp_texture_stride(factor, planes);
    record->texture_area =
        gfxp_take(&memory->second_cursor, uint64_t(count) * record->texture_stride, planes > 1 ? 32 : 16);
    gfx_stage_resources_place_kind(&record->stage, GFX_DESC_TEXTURE, count, gfxp_kind_block(record, GFX_DESC_TEXTURE));
    // Only stored here; gfx_internal_resources_fill_fragment writes it into the draw descriptor.
    record->sampler_block = sampler_block;
}

void gfx_internal_resources_storage_images(gfx_internal_resources *record, gfx_stage_memory *memory,
                                           uint32_t uniform_size, uint32_t images)
{
    gfxp_uniform_data(record, memory, uniform_size);
    const gfx_descriptor_set_layout *layout =
        gfxp_layout(gfx_builtin_storage_image_layouts, images, GFX_BUILTIN_STORAGE_IMAGES);
    gfxp_set(record, memory, layout);
    gfx_stage_resources_place_kind(&record->stage, GFX_DESC_STORAGE_IMAGE, layout->kinds[GFX_DESC_STORAGE_IMAGE].count,
                                   gfxp_kind_block(record, GFX_DESC_STORAGE_IMAGE));
}

void gfx_internal_resources_fill_fragment(gfx_internal_resources *record, gfx_stage_memory *memory,
                                          const gfx_stage_program *program, const gfx_draw_program *draw, uint8_t *desc)
{
    gfx_stage_resources_build_ubo_table(&record->stage, memory, program);
    gfx_stage_resources_fill_draw_descriptor(&record->stage, memory, draw, 10, desc);
    // Written after the general fill so that the record's own sampler block is what the field at
    // byte 40 ends up holding.
    gfx_desc_set(desc, {40, 0, 64}, reinterpret_cast<uint64_t>(record->sampler_block));
}

void gfx_internal_resources_constant_colours(gfx_internal_resources *record, gfx_stage_memory *memory, uint32_t buffers,
                                             uint32_t select, const uint8_t colours[8][16],
                                             const gfx_stage_program *program)
{
    // Bits above the eighth are masked off because the copy loop ignores them too. A select of 5
    // counts 2 colours and reserves 32 bytes.
    uint32_t n = uint32_t(__builtin_popcount(select & ((1u << gfxp_max_colours) - 1)));
    gfx_internal_resources_storage_buffers(record, memory, buffers, 16u * n);
    uint8_t *out = record->uniform_data;
    for (uint32_t i = 0; i < gfxp_max_colours && out != nullptr; i++)
        if ((select >> i & 1u) != 0) {
            // Colours are packed without gaps: for a select of 5, colour 0 lands at byte 0 and
            // colour 2 at byte 16.
            memcpy(out, colours[i], 16);
            out += 16;
        }
    gfx_stage_resources_build_ubo_table(&record->stage, memory, program);
}

void gfx_internal_resources_size(gfx_size_alignment *accumulator, uint32_t uniform_size,
                                 const gfx_descriptor_set_layout *layout)
{
    // The extra 16 bytes cover what gfxp_take may skip, at most 15, when the cursor does not start
    // on a 16-byte boundary.
    gfxp_require(accumulator, uint64_t(uniform_size) + 16, 16);
    gfxp_require(accumulator, layout->total_size, layout->alignment < 16 ? 16 : layout->alignment);
}

void gfx_internal_resources_textures_size(gfx_size_alignment *accumulator, gfx_size_alignment *second,
                                          uint32_t uniform_size, uint32_t textures, uint32_t factor, uint32_t planes)
{
    const gfx_descriptor_set_layout *layout = gfxp_layout(gfx_builtin_texture_layouts, textures, GFX_BUILTIN_TEXTURES);
    gfx_internal_resources_size(accumulator, uniform_size, layout);
    uint64_t count = layout->kinds[GFX_DESC_TEXTURE].count;
    // The 16 bytes on top are slack for the start of the area, as in the main one.
    gfxp_require(second, 16 + count * gfxp_texture_stride(factor, planes), planes > 1 ? 32 : 16);
}
