// The resource tables of the programs a draw or dispatch runs: which stages'
// tables must be built again, and what goes in them (default-uniform block
// descriptors, buffer descriptors, the texture, sampler and colour-conversion
// records of the texture units, the storage-image records of the image
// units).

#include "gles/objects/vexa_gles_draw_tables.h"

#include <string.h>

#include "gfx/core/vexa_gfx_linear.h"
#include "gfx/draw/vexa_gfx_binding.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/program/vexa_gfx_program.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_draw_commands.h"
#include "gles/objects/vexa_gles_sampler.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_unit_slots.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

// Where each binding kind's stages are in the table's stage masks.
const uint32_t glesp_kind_masks[GLES_BINDING_KINDS] = {1, 3, 4, 5, 2};

// The binding kinds each frame flag names.
struct glesp_frame_flag {
    uint32_t bit;
    uint32_t kind;
};
const glesp_frame_flag glesp_buffer_flags[] = {
    {GLES_FRAME_DIRTY_UNIFORM_BUFFERS, GLES_BINDING_UNIFORM_BLOCKS},
    {GLES_FRAME_DIRTY_STORAGE_BUFFERS, GLES_BINDING_STORAGE_BLOCKS},
    {GLES_FRAME_DIRTY_ATOMIC_BUFFERS, GLES_BINDING_COUNTER_BUFFERS},
};
const glesp_frame_flag glesp_unit_flags[] = {
    {GLES_FRAME_DESCRIPTORS_TEXTURES, GLES_BINDING_SAMPLERS},
    {GLES_FRAME_DESCRIPTORS_IMAGES, GLES_BINDING_IMAGES},
};

// Sampler descriptor fields the per-use byte reads: the 13-bit maximum
// level of detail and the mipmap mode in the top two bits of byte 3.
const uint32_t glesp_max_lod_byte = 6;
const uint32_t glesp_lod_mask = 0x1FFFu;
const uint32_t glesp_mipmap_byte = 3;

// Low bits of a storage image's attribute word: its first attribute-buffer
// slot, two per image.
const uint64_t glesp_attribute_slot_mask = 0x1FFu;

uint8_t glesp_kinds_of(const glesp_frame_flag *flags, uint32_t count, uint32_t *word)
{
    uint8_t kinds = 0;
    for (uint32_t i = 0; i < count; i++) {
        if ((*word & flags[i].bit) != 0)
            kinds |= static_cast<uint8_t>(1u << flags[i].kind);
        *word &= ~flags[i].bit;
    }
    return kinds;
}

// The stages of a table whose bindings moved since the slot's tables were
// built (all of them when the slot is forced, those of the forced kinds
// otherwise).
uint32_t glesp_stages_to_rebuild(const gles_resource_binding_table *table, uint32_t slot,
                                 const gles_draw_bound_state *bound)
{
    const uint32_t *versions = bound->table_versions[slot];
    const bool forced = (bound->force_mask & (1u << slot)) != 0;
    const uint32_t forced_kinds = bound->force_kinds[slot];
    uint32_t stages = 0;
    for (uint32_t kind = 0; kind < GLES_BINDING_KINDS; kind++) {
        if (table->counts[kind] == 0 ||
            (!forced && (forced_kinds & (1u << kind)) == 0 && versions[kind] == table->change_counters[kind]))
            continue;
        stages |= table->stage_masks[glesp_kind_masks[kind]];
        if (kind == GLES_BINDING_SAMPLERS)
            stages |= table->stage_masks[0];
    }
    return stages;
}

// Bytes into the table, only where the layout's size has room for them.
void glesp_put(uint8_t *memory, uint64_t size, uint64_t offset, const void *bytes, uint64_t count)
{
    if (offset <= size && count <= size - offset)
        memcpy(memory + offset, bytes, count);
}

void glesp_put64(uint8_t *memory, uint64_t size, uint64_t offset, uint64_t value)
{
    glesp_put(memory, size, offset, &value, sizeof value);
}

// The descriptor a use's binding index names within the layout's block of
// `kind`, or false when the layout has no such descriptor.
bool glesp_descriptor_of(const gfx_descriptor_set_layout *layout, uint32_t binding, uint32_t kind, uint32_t *index)
{
    if (layout->bindings == nullptr || binding >= layout->binding_count)
        return false;
    const gfx_descriptor_binding &b = layout->bindings[binding];
    if (b.kind != kind || b.count == 0 || b.offset >= layout->kinds[kind].count)
        return false;
    *index = b.offset;
    return true;
}

// Where element `index` of element array `array` of a kind's block is.
uint64_t glesp_element_at(const gfx_descriptor_set_layout *layout, uint32_t kind, uint32_t array, uint32_t index)
{
    const gfx_descriptor_kind_block &block = layout->kinds[kind];
    return block.offset + gfx_descriptor_kind_size(kind, array, block.count) +
           uint64_t(index) * gfx_descriptor_element_size(kind, array);
}

// Default-uniform blocks keep their descriptor in their first 16-byte
// unit, over the data units after it.
void glesp_fill_inline_blocks(const gfx_descriptor_set_layout *layout, uint8_t *memory)
{
    const uint64_t base = layout->kinds[GFX_DESC_INLINE_UNIFORMS].offset;
    for (uint32_t i = 0; layout->bindings != nullptr && i < layout->binding_count; i++) {
        const gfx_descriptor_binding &b = layout->bindings[i];
        if (b.kind != GFX_DESC_INLINE_UNIFORMS || b.count == 0)
            continue;
        const uint64_t at = base + uint64_t(GFX_DESC_INLINE_UNIT) * b.offset;
        const uint32_t units = (b.count + GFX_DESC_INLINE_UNIT - 1) / GFX_DESC_INLINE_UNIT;
        if (at > layout->total_size || uint64_t(units) * GFX_DESC_INLINE_UNIT > layout->total_size - at)
            continue;
        gfx_inline_uniform_block_init(memory + at, units - 1);
    }
}

void glesp_fill_buffer_use(const gles_frame_state *fs, uint32_t kind, const gles_resource_binding &entry,
                           const gfx_descriptor_set_layout *layout, uint32_t index, uint8_t *memory)
{
    const uint64_t size = layout->total_size;
    if (kind == GLES_BINDING_UNIFORM_BLOCKS && entry.value < GLES_FRAME_UNIFORM_BUFFERS) {
        glesp_put64(memory, size, glesp_element_at(layout, GFX_DESC_UNIFORM_BUFFER, 0, index),
                    fs->uniform_buffers[entry.value]);
    } else if (kind == GLES_BINDING_STORAGE_BLOCKS && entry.value < GLES_FRAME_STORAGE_BUFFERS) {
        // Addresses, then the sizes after the address array.
        const gles_storage_binding &b = fs->storage_buffers[entry.value];
        const uint32_t bytes = static_cast<uint32_t>(b.size);
        glesp_put64(memory, size, glesp_element_at(layout, GFX_DESC_STORAGE_BUFFER, 0, index), b.address);
        glesp_put(memory, size, glesp_element_at(layout, GFX_DESC_STORAGE_BUFFER, 1, index), &bytes, sizeof bytes);
    } else if (kind == GLES_BINDING_COUNTER_BUFFERS && entry.value < GLES_FRAME_ATOMIC_BUFFERS) {
        glesp_put64(memory, size, glesp_element_at(layout, GFX_DESC_BUFFER_ADDRESS, 0, index),
                    fs->atomic_buffers[entry.value]);
    }
}

// The texture kind's records of a unit: its view's texture descriptor, the
// sampling part of its sampler descriptor, its level count, its conversion
// row when it holds a YCbCr texture, and a cleared per-use byte.
void glesp_fill_texture_use(const gles_frame_texture_slot &slot, const gfx_descriptor_set_layout *layout,
                            uint32_t index, uint8_t *memory)
{
    const uint64_t size = layout->total_size;
    const uint8_t zero[GFX_SAMPLER_DESC_SIZE] = {};
    glesp_put(memory, size, glesp_element_at(layout, GFX_DESC_TEXTURE, 0, index),
              slot.descriptor != nullptr ? slot.descriptor->bytes : zero, sizeof(gfx_texture_descriptor));
    glesp_put(memory, size, glesp_element_at(layout, GFX_DESC_TEXTURE, 1, index),
              slot.sampler != nullptr ? slot.sampler->object.record.desc : zero,
              gfx_descriptor_element_size(GFX_DESC_TEXTURE, 1));
    const uint32_t levels = slot.levels;
    glesp_put(memory, size, glesp_element_at(layout, GFX_DESC_TEXTURE, 2, index), &levels, sizeof levels);
    if (slot.yuv_valid != 0 && slot.yuv[3] != 0)
        glesp_put(memory, size, glesp_element_at(layout, GFX_DESC_TEXTURE, 3, index),
                  gles_draw_ycbcr_coefficients(gles_draw_ycbcr_row(slot.yuv[0], slot.yuv[1])),
                  GLES_YCBCR_HALVES * sizeof(uint16_t));
    glesp_put(memory, size, glesp_element_at(layout, GFX_DESC_TEXTURE, 4, index), zero, 1);
}

// The sampler kind's records of a unit: the sampler descriptor it samples
// with (the device's default without one) and the per-use byte of it.
void glesp_fill_sampler_use(const gles_frame_texture_slot &slot, const gfx_descriptor_set_layout *layout,
                            uint32_t index, uint8_t *memory)
{
    uint8_t desc[GFX_SAMPLER_DESC_SIZE];
    if (slot.sampler != nullptr)
        memcpy(desc, slot.sampler->object.record.desc, sizeof desc);
    else
        gfx_default_sampler_desc_init(desc);
    const uint8_t use = gles_draw_sampler_use_byte(desc);
    glesp_put(memory, layout->total_size, glesp_element_at(layout, GFX_DESC_SAMPLER, 0, index), desc, sizeof desc);
    glesp_put(memory, layout->total_size, glesp_element_at(layout, GFX_DESC_SAMPLER, 1, index), &use, 1);
}

// An image unit's storage-image records; its attribute word names the two
// attribute-buffer slots of its place in the table.
void glesp_fill_image_use(const gles_frame_image_slot &slot, const gfx_descriptor_set_layout *layout, uint32_t index,
                          uint8_t *memory)
{
    const uint64_t size = layout->total_size;
    uint8_t record[16] = {};
    memcpy(record, slot.descriptor.size_m1, sizeof slot.descriptor.size_m1);
    const uint64_t attribute =
        (slot.descriptor.attribute & ~glesp_attribute_slot_mask) | ((uint64_t{2} * index) & glesp_attribute_slot_mask);
    glesp_put(memory, size, glesp_element_at(layout, GFX_DESC_STORAGE_IMAGE, 0, index), slot.descriptor.buffer,
              sizeof slot.descriptor.buffer);
    glesp_put(memory, size, glesp_element_at(layout, GFX_DESC_STORAGE_IMAGE, 1, index), record, sizeof record);
    glesp_put64(memory, size, glesp_element_at(layout, GFX_DESC_STORAGE_IMAGE, 2, index), attribute);
}

// The descriptor kind of the first pair of a binding kind's uses.
uint32_t glesp_descriptor_kind(uint32_t kind)
{
    static const uint32_t kinds[GLES_BINDING_KINDS] = {GFX_DESC_TEXTURE, GFX_DESC_UNIFORM_BUFFER,
                                                       GFX_DESC_STORAGE_BUFFER, GFX_DESC_BUFFER_ADDRESS,
                                                       GFX_DESC_STORAGE_IMAGE};
    return kinds[kind];
}

void glesp_fill_use(const gles_frame_state *fs, uint32_t kind, const gles_resource_binding &entry,
                    const gles_binding_use &use, uint32_t stage, const gfx_descriptor_set_layout *layout,
                    uint8_t *memory)
{
    uint32_t index = 0;
    const bool first = use.stage == stage && glesp_descriptor_of(layout, use.slot, glesp_descriptor_kind(kind), &index);
    if (kind == GLES_BINDING_SAMPLERS) {
        if (entry.value >= GLES_FRAME_TEXTURE_SLOTS)
            return;
        const gles_frame_texture_slot &slot = fs->unit_slots.textures[entry.value];
        if (first)
            glesp_fill_texture_use(slot, layout, index, memory);
        if (use.sampler_stage == stage && glesp_descriptor_of(layout, use.sampler_slot, GFX_DESC_SAMPLER, &index))
            glesp_fill_sampler_use(slot, layout, index, memory);
    } else if (!first) {
        return;
    } else if (kind == GLES_BINDING_IMAGES) {
        if (entry.value < GLES_FRAME_IMAGE_SLOTS)
            glesp_fill_image_use(fs->unit_slots.images[entry.value], layout, index, memory);
    } else {
        glesp_fill_buffer_use(fs, kind, entry, layout, index, memory);
    }
}

// A set record of `layout` and its cleared memory (none for an empty
// layout), both from the batch -> 0, or 2 without the record, 1 without the
// memory.
uint32_t glesp_new_set(gles_cmd_batch *batch, const gfx_descriptor_set_layout *layout, gfx_descriptor_set **out)
{
    auto *set = static_cast<gfx_descriptor_set *>(
        gfx_linear_allocator_alloc_tracked(&batch->linear, sizeof(gfx_descriptor_set), alignof(gfx_descriptor_set)));
    if (set == nullptr)
        return 2;
    set->layout = layout;
    set->memory = nullptr;
    if (layout != nullptr && layout->total_size != 0) {
        const uint64_t alignment = layout->alignment != 0 ? layout->alignment : 16;
        auto *memory =
            static_cast<uint8_t *>(gfx_linear_allocator_alloc_gpu(&batch->linear, layout->total_size, alignment));
        if (memory == nullptr)
            return 1;
        memset(memory, 0, layout->total_size);
        set->memory = memory;
    }
    *out = set;
    return 0;
}

// One stage's table: a set record and its memory from the batch, filled
// and bound at the stage's set.
uint32_t glesp_bind_stage_table(gles_context *ctx, const gles_resource_binding_table *table,
                                const gfx_program_state *program, gles_cmd_batch *batch, gfx_command_buffer *buffer,
                                uint8_t compute, uint32_t stage)
{
    const gfx_descriptor_set_layout *layout =
        program != nullptr && stage < GFX_PROGRAM_SET_LAYOUTS ? program->set_layouts[stage] : nullptr;
    gfx_descriptor_set *set = nullptr;
    const uint32_t status = glesp_new_set(batch, layout, &set);
    if (status != 0)
        return status;
    if (set->memory != nullptr)
        gles_draw_fill_stage_table(ctx->frame_state, table, stage, layout, static_cast<uint8_t *>(set->memory));
    return glesp_record_seams_current.bind_set(buffer, compute != 0 ? GFX_BIND_POINT_COMPUTE : GFX_BIND_POINT_GRAPHICS,
                                               stage, set);
}

uint32_t glesp_bind_result(gles_context *ctx, const gles_link_result *result, const gfx_program_state *program,
                           gles_cmd_batch *batch, gfx_command_buffer *buffer, uint8_t compute, uint32_t slot,
                           gles_draw_bound_state *bound)
{
    if (result == nullptr || result->bindings == nullptr)
        return 0;
    return gles_draw_bind_program_resources(ctx, result->bindings, program, batch, buffer, compute, slot, bound);
}

// One conversion row: R, G and B from the Y, Cb and Cr samples of a
// colour space with red and blue weights kr and kb, in full or narrow
// (8-bit studio) range.
void glesp_ycbcr_row(double kr, double kb, bool narrow, uint16_t out[GLES_YCBCR_HALVES])
{
    const double kg = 1.0 - kr - kb;
    const double y_scale = narrow ? 255.0 / 219.0 : 1.0;
    const double c_scale = narrow ? 255.0 / 224.0 : 1.0;
    const double y_offset = narrow ? 16.0 / 255.0 : 0.0;
    const double centre = 128.0 / 255.0;
    const double factors[3][3] = {
        {y_scale, 0.0, c_scale * 2.0 * (1.0 - kr)},
        {y_scale, -c_scale * 2.0 * kb * (1.0 - kb) / kg, -c_scale * 2.0 * kr * (1.0 - kr) / kg},
        {y_scale, c_scale * 2.0 * (1.0 - kb), 0.0},
    };
    for (uint32_t c = 0; c < 3; c++) {
        const double offset = -factors[c][0] * y_offset - (factors[c][1] + factors[c][2]) * centre;
        const double values[4] = {factors[c][0], factors[c][1], factors[c][2], offset};
        for (uint32_t i = 0; i < 4; i++) {
            const float f = static_cast<float>(values[i]);
            uint32_t bits = 0;
            memcpy(&bits, &f, sizeof bits);
            out[c * 4 + i] = static_cast<uint16_t>(cobj_float_to_half(bits));
        }
    }
}

struct glesp_ycbcr_table {
    uint16_t rows[GLES_YCBCR_ROWS][GLES_YCBCR_HALVES];
};

glesp_ycbcr_table glesp_build_ycbcr_table()
{
    glesp_ycbcr_table t = {};
    // Row 0 passes each component through.
    const uint32_t one = 0x3F800000u;
    for (uint32_t c = 0; c < 3; c++)
        t.rows[0][c * 4 + c] = static_cast<uint16_t>(cobj_float_to_half(one));
    // BT.709, BT.601, BT.2020: red and blue weights.
    const double weights[3][2] = {{0.2126, 0.0722}, {0.299, 0.114}, {0.2627, 0.0593}};
    for (uint32_t s = 0; s < 3; s++) {
        glesp_ycbcr_row(weights[s][0], weights[s][1], false, t.rows[1 + 2 * s]);
        glesp_ycbcr_row(weights[s][0], weights[s][1], true, t.rows[2 + 2 * s]);
    }
    return t;
}

} // namespace

uint32_t gles_draw_ycbcr_row(uint32_t kind, uint32_t range)
{
    if (kind < 2 || kind > 4)
        return 0;
    return 1u + 2u * (kind - 2u) + (range != 0 ? 1u : 0u);
}

const uint16_t *gles_draw_ycbcr_coefficients(uint32_t row)
{
    static const glesp_ycbcr_table table = glesp_build_ycbcr_table();
    return table.rows[row < GLES_YCBCR_ROWS ? row : 0];
}

uint8_t gles_draw_sampler_use_byte(const uint8_t desc[32])
{
    const uint32_t max_lod =
        (uint32_t(desc[glesp_max_lod_byte]) | uint32_t(desc[glesp_max_lod_byte + 1]) << 8) & glesp_lod_mask;
    if (max_lod < 2)
        return 0;
    return (desc[glesp_mipmap_byte] >> 6) == 0 ? 1 : 2;
}

void gles_draw_fill_stage_table(const gles_frame_state *fs, const gles_resource_binding_table *table, uint32_t stage,
                                const gfx_descriptor_set_layout *layout, uint8_t *memory)
{
    glesp_fill_inline_blocks(layout, memory);
    for (uint32_t kind = 0; kind < GLES_BINDING_KINDS; kind++) {
        for (uint32_t i = 0; table->entries[kind] != nullptr && i < table->counts[kind]; i++) {
            const gles_resource_binding &entry = table->entries[kind][i];
            for (uint32_t u = 0; u < entry.use_count && u < GLES_BINDING_USES; u++)
                glesp_fill_use(fs, kind, entry, entry.uses[u], stage, layout, memory);
        }
    }
}

void gles_draw_take_frame_changes(gles_frame_state *fs, gles_draw_bound_state *const *states, uint32_t count)
{
    const uint8_t kinds = static_cast<uint8_t>(glesp_kinds_of(glesp_buffer_flags, 3, &fs->dirty_mask) |
                                               glesp_kinds_of(glesp_unit_flags, 2, &fs->unit_slots.dirty));
    if (kinds == 0)
        return;
    for (uint32_t i = 0; i < count; i++) {
        if (states[i] == nullptr)
            continue;
        for (uint8_t &slot : states[i]->force_kinds)
            slot |= kinds;
    }
}

uint32_t gles_draw_bind_program_resources(gles_context *ctx, const gles_resource_binding_table *table,
                                          const gfx_program_state *program, gles_cmd_batch *batch,
                                          gfx_command_buffer *buffer, uint8_t compute, uint32_t slot,
                                          gles_draw_bound_state *bound)
{
    if (slot >= GLES_DRAW_TABLE_SLOTS)
        return 0;
    const uint32_t stages = glesp_stages_to_rebuild(table, slot, bound);
    for (uint32_t stage = 0; stage < GFX_PROGRAM_SET_LAYOUTS; stage++) {
        if ((stages & (1u << stage)) == 0)
            continue;
        uint32_t status = glesp_bind_stage_table(ctx, table, program, batch, buffer, compute, stage);
        if (status != 0)
            return status;
    }
    // Only tables that were all bound count as built: after a failure the
    // slot keeps its old versions and force bits, so the next draw tries
    // again.
    if (stages != 0) {
        bound->force_mask &= static_cast<uint8_t>(~(1u << slot));
        bound->force_kinds[slot] = 0;
        memcpy(bound->table_versions[slot], table->change_counters, sizeof(uint32_t) * GLES_DRAW_TABLE_KINDS);
    }
    return 0;
}

uint32_t gles_draw_bind_programs(gles_context *ctx, const gles_draw_stage_set *stages, const gfx_program_state *program,
                                 gles_cmd_batch *batch, gfx_command_buffer *buffer, uint8_t compute,
                                 gles_draw_bound_state *bound)
{
    // Binding records written since the last draw or dispatch concern the
    // tables of both kinds of command buffer.
    gles_draw_call_state *draw = ctx->draw_state;
    gles_draw_bound_state *states[3] = {bound, nullptr, nullptr};
    if (draw != nullptr) {
        states[1] = &draw->bound[GLES_DRAW_BOUND_RENDER] != bound ? &draw->bound[GLES_DRAW_BOUND_RENDER] : nullptr;
        states[2] = &draw->bound[GLES_DRAW_BOUND_COMPUTE] != bound ? &draw->bound[GLES_DRAW_BOUND_COMPUTE] : nullptr;
    }
    // A texture or sampler parameter rebuilds its descriptor in place,
    // without writing the unit slots that point at it: the owners' bytes
    // say that one did.
    uint8_t *owners[2] = {ctx->texture_state != nullptr ? &ctx->texture_state->dirty : nullptr,
                          ctx->sampler_state != nullptr ? &ctx->sampler_state->dirty : nullptr};
    for (uint8_t *owner : owners) {
        if (owner != nullptr && *owner != 0) {
            ctx->frame_state->unit_slots.dirty |= GLES_FRAME_DESCRIPTORS_TEXTURES;
            *owner = 0;
        }
    }
    gles_draw_take_frame_changes(ctx->frame_state, states, 3);
    if (compute != 0)
        return glesp_bind_result(ctx, stages->results[GLES_PIPELINE_SLOT_COMPUTE], program, batch, buffer, 1, 0, bound);
    if (stages->from_current_program != 0)
        return glesp_bind_result(ctx, stages->program_result, program, batch, buffer, 0, 0, bound);
    // A program serving several stages of the pipeline binds its tables
    // once, in the slot of its first stage.
    uint32_t slot = 0;
    for (uint32_t s = GLES_PIPELINE_SLOT_VERTEX; s <= GLES_PIPELINE_SLOT_FRAGMENT; s++) {
        const gles_link_result *result = stages->results[s];
        bool seen = result == nullptr;
        for (uint32_t earlier = GLES_PIPELINE_SLOT_VERTEX; earlier < s && !seen; earlier++)
            seen = stages->results[earlier] == result;
        if (seen)
            continue;
        uint32_t status = glesp_bind_result(ctx, result, program, batch, buffer, 0, slot++, bound);
        if (status != 0)
            return status;
    }
    return 0;
}

uint32_t gles1_draw_bind_vertex_state(gles_context *ctx, gles_cmd_batch *batch, gfx_command_buffer *buffer)
{
    const gles1_fixed_state *ff = gles1_get_state(ctx);
    const gles1_backend *backend = ff != nullptr ? ff->backend : nullptr;
    const gfx_descriptor_set_layout *layout = backend != nullptr ? backend->vertex_set_layout : nullptr;
    // Each binding of the fixed-function tables is the one of its kind.
    uint32_t index = 0;
    if (layout == nullptr || backend->vertex_state.data == nullptr || layout->total_size == 0 ||
        !glesp_descriptor_of(layout, GFX_DESC_UNIFORM_BUFFER, GFX_DESC_UNIFORM_BUFFER, &index))
        return 0;
    gfx_descriptor_set *set = nullptr;
    const uint32_t status = glesp_new_set(batch, layout, &set);
    if (status != 0)
        return status;
    // The uniform-buffer word keeps the address in 16-byte units.
    const uint32_t size = backend->vertex_state.size;
    auto *block = static_cast<uint8_t *>(gfx_linear_allocator_alloc_gpu(&batch->linear, size, 16));
    if (block == nullptr)
        return 1;
    memcpy(block, backend->vertex_state.data, size);
    auto *memory = static_cast<uint8_t *>(set->memory);
    glesp_fill_inline_blocks(layout, memory);
    glesp_put64(memory, layout->total_size, glesp_element_at(layout, GFX_DESC_UNIFORM_BUFFER, 0, index),
                gfx_uniform_buffer_word(reinterpret_cast<uintptr_t>(block), (size + 15) / 16));
    return glesp_record_seams_current.bind_set(buffer, GFX_BIND_POINT_GRAPHICS, 0, set);
}
