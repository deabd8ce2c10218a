// Binding descriptor sets to a command buffer's bind points.

#include "gfx/draw/vexa_gfx_binding.h"

#include "gfx/core/vexa_gfx_context.h"

namespace {

uint16_t gfxp_set_kinds(const gfx_descriptor_set *set)
{
    return set != nullptr && set->layout != nullptr ? set->layout->kind_mask : 0;
}

} // namespace

uint32_t gfx_binding_state_bind_set(uint32_t set_index, gfx_descriptor_set *set, gfx_binding_table *table,
                                    uint32_t bind_point, const gfx_resource_layout *resource_layout)
{
    if (set_index >= GFX_BIND_SET_SLOTS || bind_point >= GFX_BIND_POINT_COUNT)
        return GFX_STATUS_FAILED;
    gfx_bound_set &slot = table->points[bind_point].sets[set_index];
    slot.set = set;
    slot.uniform_buffer_offsets = nullptr;
    slot.storage_buffer_offsets = nullptr;
    if (resource_layout == nullptr)
        return GFX_STATUS_OK;
    uint16_t kinds = gfxp_set_kinds(set);
    for (uint32_t stage = 0; stage < GFX_STAGE_COUNT; stage++) {
        if ((resource_layout->stage_mask & (1u << stage)) == 0)
            continue;
        gfx_stage_resources &resources = table->stages[stage];
        resources.dirty_kinds |= kinds;
        resources.merged_sets &= static_cast<uint16_t>(~(1u << set_index));
    }
    return GFX_STATUS_OK;
}

void gfx_stage_descriptors_mark_pending(gfx_stage_resources *stage, const gfx_pipeline_layout *layout,
                                        const gfx_binding_table *table, uint32_t bind_point)
{
    if (bind_point >= GFX_BIND_POINT_COUNT)
        return;
    const gfx_bind_point &point = table->points[bind_point];
    uint32_t seen = 0;
    for (uint32_t s = 0; s < GFX_BIND_SET_SLOTS; s++) {
        if ((seen & layout->kind_mask) == layout->kind_mask)
            return;
        uint32_t bit = 1u << s;
        if ((point.set_usage & bit) == 0 || (stage->merged_sets & bit) != 0 || point.sets[s].set == nullptr)
            continue;
        uint16_t kinds = gfxp_set_kinds(point.sets[s].set);
        seen |= kinds;
        stage->dirty_kinds |= kinds;
    }
}
