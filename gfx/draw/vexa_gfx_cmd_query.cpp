// Query operations of a command buffer.

#include "gfx/draw/vexa_gfx_cmd_query.h"

#include <new>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_query_pool.h"
#include "gfx/draw/vexa_gfx_render_pass.h"

// The slot's engine area holds the query's active-query record.
static_assert(sizeof(gfx_draw_query) <= sizeof(gfx_query_slot::engine), "the record fits the engine area");
static_assert(offsetof(gfx_query_slot, engine) % alignof(gfx_draw_query) == 0, "and is aligned for it");

namespace {

uint32_t gfxp_pass_views(const gfx_command_buffer *buffer)
{
    const gfx_render_pass_desc *pass = buffer->current_pass;
    return gfx_bit_count_or(1, pass != nullptr ? pass->view_mask : 0u);
}

struct gfxp_query_call {
    gfx_blit_query_object *object;
    uint32_t stream;
    gfx_query_slot *slot;
    uint32_t views;
    uint32_t flags;
};

void gfxp_query_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    auto *call = static_cast<gfxp_query_call *>(data);
    const gfx_query_pass pass = {&buffer->draw_state.pass, &buffer->draw_state.sorter};
    if (call->object->kind == GFX_BLIT_QUERY_WRITE)
        gfx_query_write_emit(call->object, cursor, &pass, buffer->chains, call->stream, call->slot, call->views,
                             uint8_t(call->flags & 1u));
    else
        gfx_query_availability_flush(cursor, &pass, buffer->chains);
}

// `count`: the views of a write, the pending queries of a step.
uint32_t gfxp_query_record(gfx_command_buffer *buffer, gfxp_query_call *call, uint32_t count)
{
    const gfx_mem_requirements requirements = gfx_query_write_requirement(call->object, count);
    return gfx_cmd_buffer_record(buffer, &requirements, gfxp_query_emit, call);
}

void gfxp_empty_emit(gfx_command_buffer *, gfx_cmd_cursor *, void *) {}

uint32_t gfxp_empty_step(gfx_command_buffer *buffer)
{
    const gfx_mem_requirements none = {};
    return gfx_cmd_buffer_record(buffer, &none, gfxp_empty_emit, nullptr);
}

} // namespace

gfx_query_slot *gfx_query_pool_slot_at(const gfx_query_pool *pool, uint64_t offset)
{
    if (pool == nullptr || pool->slots == nullptr || offset % sizeof(gfx_query_slot) != 0 ||
        offset / sizeof(gfx_query_slot) >= pool->count)
        return nullptr;
    return &pool->slots[offset / sizeof(gfx_query_slot)];
}

gfx_draw_query *gfx_query_slot_draw_query(gfx_query_slot *slot)
{
    return std::launder(reinterpret_cast<gfx_draw_query *>(slot->engine));
}

uint32_t gfx_cmd_write_query(gfx_command_buffer *buffer, uint32_t stream, const gfx_query_pool *pool, uint64_t offset,
                             uint32_t flags)
{
    gfx_query_slot *slot = gfx_query_pool_slot_at(pool, offset);
    if (slot == nullptr)
        return GFX_STATUS_FAILED;
    gfxp_query_call call = {&buffer->pipeline_set->query_write, stream, slot, gfxp_pass_views(buffer), flags};
    return gfxp_query_record(buffer, &call, call.views);
}

uint32_t gfx_cmd_query_step(gfx_command_buffer *buffer)
{
    // One job per pending query: the reservation follows their count.
    gfxp_query_call call = {&buffer->pipeline_set->query_step, 0, nullptr, 1, 0};
    return gfxp_query_record(buffer, &call, buffer->draw_state.pass.query_pending_count);
}

uint32_t gfx_cmd_begin_query(gfx_command_buffer *buffer, const gfx_query_pool *pool, uint64_t offset)
{
    gfx_query_slot *slot = gfx_query_pool_slot_at(pool, offset);
    if (slot == nullptr)
        return GFX_STATUS_FAILED;
    const uint32_t status = gfxp_empty_step(buffer);
    if (status != 0)
        return status;
    gfx_draw_query *query = new (slot->engine) gfx_draw_query();
    gfx_draw_state_set_query(&buffer->draw_state, query);
    return 0;
}

uint32_t gfx_cmd_end_query(gfx_command_buffer *buffer, const gfx_query_pool *pool, uint64_t offset)
{
    if (gfx_query_pool_slot_at(pool, offset) == nullptr)
        return GFX_STATUS_FAILED;
    const uint32_t status = gfxp_empty_step(buffer);
    if (status != 0)
        return status;
    gfx_draw_state_clear_query(&buffer->draw_state);
    return 0;
}

uint32_t gfx_cmd_begin_occlusion_query(gfx_command_buffer *buffer, const gfx_query_pool *pool, uint64_t offset,
                                       uint8_t precise)
{
    gfx_query_slot *slot = gfx_query_pool_slot_at(pool, offset);
    if (slot == nullptr)
        return GFX_STATUS_FAILED;
    gfx_occlusion_record &record = buffer->draw.occlusion;
    record.slot = slot;
    record.view_count = gfxp_pass_views(buffer);
    record.mode = precise ? GFX_OCCLUSION_MODE_PRECISE : GFX_OCCLUSION_MODE_COUNT;
    record.active = 1;
    return 0;
}

uint32_t gfx_cmd_end_occlusion_query(gfx_command_buffer *buffer)
{
    buffer->draw.occlusion = {};
    return 0;
}

uint32_t gfx_cmd_set_query_target(gfx_query_target *record, const gfx_query_pool *pool, uint64_t offset)
{
    gfx_query_slot *slot = gfx_query_pool_slot_at(pool, offset);
    if (slot == nullptr)
        return GFX_STATUS_FAILED;
    record->slot = slot;
    return 0;
}

void gfx_cmd_clear_query_target(gfx_query_target *record)
{
    record->slot = nullptr;
}
