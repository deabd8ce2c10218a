// Program variants: the shader programs of one variant in their slots and
// the stage tables laid out from the linked interfaces of its stages.

#include <stdint.h>
#include <string.h>

#include "gfx/program/vexa_gfx_program.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_hw_format.h"

namespace {

// Buffer kinds whose buffers hold uniform data shared by a table's entries.
const uint32_t gfxp_shared_uniform_kinds[] = {9, 10, 11};

// Stages whose vertices go on to rasterisation: vertex, tessellation
// evaluation and geometry.
const uint32_t gfxp_rasterised_stages =
    1u << CPOM_GPU_STAGE_VERTEX | 1u << CPOM_GPU_STAGE_TESS_EVALUATION | 1u << CPOM_GPU_STAGE_GEOMETRY;

uint32_t gfxp_view_count(uint32_t mask)
{
    uint32_t n = uint32_t(__builtin_popcount(mask));
    return n == 0 ? 1 : n;
}

// The first slot of the stage's kinds that the variant holds, 13 for none.
uint8_t gfxp_stage_kind(const gfx_variant_desc *desc, uint32_t stage)
{
    static const uint8_t first[GFX_PROGRAM_STAGES + 1] = {0, 2, 4, 6, 9, 11, 13};
    if (stage >= GFX_PROGRAM_STAGES)
        return 13;
    for (uint8_t k = first[stage]; k < first[stage + 1]; k++)
        if (desc->programs[k] != nullptr)
            return k;
    return 13;
}

// Bytes of varying memory one vertex of the last stage before
// rasterisation fills: its position record and the varyings the fragment
// stage's table packs (the strides its buffers have), once per view. 0
// without such a stage.
uint32_t gfxp_vertex_output_size(const gfx_program_variant *variant, const gfx_variant_desc *desc, uint32_t views)
{
    if ((desc->stage_mask & gfxp_rasterised_stages) == 0)
        return 0;
    uint64_t bytes = GFX_STAGE_TABLE_POSITION_SIZE;
    for (uint32_t i = 0; i < variant->table_count; i++)
        if (variant->tables[i].stage == CPOM_GPU_STAGE_FRAGMENT)
            bytes += gfx_stage_table_varying_bytes(&variant->tables[i]);
    bytes *= views;
    return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

// The captured outputs are the producer records the link gave a capture
// buffer. Each one's descriptor sits at its varying index, so the capture
// pass pairs it with the varying descriptor the stage writes it through.
void gfxp_capture_layout(gfx_program_variant *variant, const gfx_variant_desc *desc, uint32_t links)
{
    const uint64_t unused = gfx_attribute_desc_word(0, false, cobj_hw_format_unused_attribute(), 0);
    for (uint64_t &word : variant->capture_outputs)
        word = unused;
    variant->capture_output_count = 0;
    memset(variant->capture_strides, 0, sizeof variant->capture_strides);
    for (uint32_t i = 0; i < links; i++) {
        const gfx_stage_link &link = desc->links[i];
        for (uint32_t r = 0; r < link.count; r++) {
            const gfx_interface_record &record = link.records[r];
            if (record.varying < 0 || record.special_slot < 0 ||
                uint32_t(record.varying) >= GFX_PROGRAM_CAPTURE_OUTPUTS ||
                uint32_t(record.special_slot) >= GFX_PROGRAM_CAPTURE_BUFFERS)
                continue;
            const uint32_t buffer = uint32_t(record.special_slot);
            variant->capture_outputs[record.varying] = gfx_attribute_desc_word(
                buffer, false, cobj_hw_format_for_component_count(record.components), record.special_offset);
            if (uint32_t(record.varying) + 1 > variant->capture_output_count)
                variant->capture_output_count = uint32_t(record.varying) + 1;
            // An explicit stride holds; else the buffer is as wide as what
            // it takes of each vertex.
            const uint32_t end = record.special_offset + 4u * record.components;
            uint32_t &stride = variant->capture_strides[buffer];
            if (record.special_size != 0)
                stride = record.special_size;
            else if (end > stride)
                stride = end;
        }
    }
}

} // namespace

uint32_t gfx_program_stage_tables_build(gfx_program_variant *variant, const gfx_variant_desc *desc,
                                        gfx_linear_allocator *allocator)
{
    uint32_t views = gfxp_view_count(desc->view_mask);
    uint32_t count = desc->link_count < GFX_STAGE_LINKS ? desc->link_count : GFX_STAGE_LINKS;
    variant->table_count = count;
    variant->shared_buffer_bytes = 0;
    for (uint32_t i = 0; i < count; i++) {
        const gfx_stage_link &link = desc->links[i];
        gfx_stage_table *table = &variant->tables[i];
        memset(table, 0, sizeof *table);
        table->stage = link.consumer;
        table->program_kind = gfxp_stage_kind(desc, link.producer);
        // Storage images take the first two buffers each.
        uint32_t images = 0;
        if (link.consumer < GFX_PROGRAM_STAGES && desc->stages[link.consumer].last_image >= 0)
            images = uint32_t(desc->stages[link.consumer].last_image) + 1;
        gfx_stage_table_count(table, link.records, link.count);
        uint32_t status = gfx_stage_table_alloc(table, allocator, images, views);
        if (status != 0)
            return status;
        for (uint32_t r = 0; r < link.count; r++)
            gfx_stage_table_add_record(table, &link.records[r]);
        gfx_stage_table_replicate_views(table);
        for (uint32_t kind : gfxp_shared_uniform_kinds)
            variant->shared_buffer_bytes += gfx_stage_table_buffer_stride(table, kind);
    }
    variant->last_table_special = count != 0 && variant->tables[count - 1].special_count != 0;
    gfxp_capture_layout(variant, desc, count);
    variant->vertex_output_size = gfxp_vertex_output_size(variant, desc, views);
    return 0;
}

uint32_t gfx_program_init(gfx_program_variant *variant, const gfx_variant_desc *desc, gfx_linear_allocator *allocator)
{
    memset(variant, 0, sizeof *variant);
    variant->desc = *desc;
    variant->primitive_type = desc->primitive_type;
    variant->flag = desc->flag;
    variant->view_mask = desc->view_mask;
    for (uint32_t k = 0; k < GFX_PROGRAM_SLOTS; k++) {
        gfx_shader_program *p = desc->programs[k];
        if (p == nullptr)
            continue;
        variant->programs[k] = p;
        variant->slot_flags |= 1ull << k;
        if (p->resource_count > variant->resource_max)
            variant->resource_max = p->resource_count;
    }
    return gfx_program_stage_tables_build(variant, &variant->desc, allocator);
}
