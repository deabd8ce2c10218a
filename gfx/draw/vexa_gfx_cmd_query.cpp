// Query operations of a command buffer.

#include "gfx/draw/vexa_gfx_cmd_query.h"

#include <new>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_query_pool.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/draw/vexa_gfx_render_pass.h"

// The slot's engine area holds the query's active-query record.
static_assert(sizeof(gfx_draw_query) <= sizeof(gfx_query_slot::engine), "the record fits the engine area");
// The record is built in place inside the engine bytes, so this checks its offset within a slot;
// the slot array itself must be aligned for a slot as well.
static_assert(offsetof(gfx_query_slot, engine) % alignof(gfx_draw_query) == 0, "and is aligned for it");

namespace {

// A missing pass counts as a view mask of 0, so a write outside a render pass takes the same path
// as one in a pass without multiview.
uint32_t gfxp_pass_views(const gfx_command_buffer *buffer)
{
    const gfx_render_pass_desc *pass = buffer->current_pass;
    return gfx_bit_count_or(1, pass != nullptr ? pass->view_mask : 0u);
}

// Carries one recording's arguments through the untyped pointer of gfx_cmd_buffer_record. It lives
// on the recording function's stack, so no pointer to it may be kept after that function returns.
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
    // The object's kind picks the branch. A flush uses neither slot, stream nor views, which is
    // why gfx_cmd_query_step can leave the slot null. For a write just bit 0 of the flags is
    // passed on, so flags of 3 arrive as 1.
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

// Records nothing but still goes through gfx_cmd_buffer_record, so begin and end learn of a
// failing command buffer before they touch the draw state.
uint32_t gfxp_empty_step(gfx_command_buffer *buffer)
{
    const gfx_mem_requirements none = {};
    return gfx_cmd_buffer_record(buffer, &none, gfxp_empty_emit, nullptr);
}

} // namespace

gfx_query_slot *gfx_query_pool_slot_at(const gfx_query_pool *pool, uint64_t offset)
{
    // The bound is tested by dividing the offset, so a huge offset cannot wrap. In a pool of 4
    // slots of S bytes, 3 * S gives slot 3, while 4 * S and S + 1 both give null.
    if (pool == nullptr || pool->slots == nullptr || offset % sizeof(gfx_query_slot) != 0 ||
        offset / sizeof(gfx_query_slot) >= pool->count)
        return nullptr;
    return &pool->slots[offset / sizeof(gfx_query_slot)];
}

gfx_draw_query *gfx_query_slot_draw_query(gfx_query_slot *slot)
{
    // The engine area is declared as plain storage, so std::launder is needed to reach the object
    // constructed there. The result is valid only after gfx_cmd_begin_query has built the record.
    return std::launder(reinterpret_cast<gfx_draw_query *>(slot->engine));
}

uint32_t gfx_cmd_write_query(gfx_command_buffer *buffer, uint32_t stream, const gfx_query_pool *pool, uint64_t offset,
                             uint32_t flags)
{
    gfx_query_slot *slot = gfx_query_pool_slot_at(pool, offset);
    if (slot == nullptr)
        return GFX_STATUS_FAILED;
    // The same view count sizes the reservation and drives the emission; the two must stay equal.
    gfxp_query_call call = {&buffer->pipeline_set->query_write, stream, slot, gfxp_pass_views(buffer), flags};
    return gfxp_query_record(buffer, &call, call.views);
}

uint32_t gfx_cmd_query_step(gfx_command_buffer *buffer)
{
    // Room for the most a pending set holds, or for a set a caller made
    // larger.
    gfxp_query_call call = {&buffer->pipeline_set->query_step, 0, nullptr, 1, 0};
    // Even an empty set reserves room for GFX_QUERY_PENDING_MAX queries; a larger pending count
    // raises the reservation to match.
    const uint32_t pending = buffer->draw_state.pass.query_pending_count;
    return gfxp_query_record(buffer, &call, pending > GFX_QUERY_PENDING_MAX ? pending : GFX_QUERY_PENDING_MAX);
}

uint32_t gfx_cmd_query_pending_add(gfx_command_buffer *buffer, gfx_query_slot *first, uint32_t count)
{
    gfx_pass_views *pass = &buffer->draw_state.pass;
    if (!gfx_query_pending_add(pass, first, count)) {
        // The set cannot take the slots: its own availability is written
        // first, and they start a new one.
        const uint32_t status = gfx_cmd_query_step(buffer);
        // On a failed flush the new slots have not joined the set.
        if (status != 0)
            return status;
        (void)gfx_query_pending_add(pass, first, count);
    }
    // Outside a render pass no end flushes the set later. A query whose
    // value is final without a flush needs no job.
    if (buffer->current_pass == nullptr && first->type != GFX_QUERY_TYPE_COUNTERS_ALWAYS)
        return gfx_cmd_query_step(buffer);
    return 0;
}

namespace {

struct gfxp_copy_call {
    gfx_query_copy_record *record;
    gfx_device *device;
    gfx_query_copy_request request;
};

void gfxp_copy_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    auto *call = static_cast<gfxp_copy_call *>(data);
    (void)gfx_query_copy_emit(call->record, call->device, cursor, buffer->chains, &call->request);
}

// The bytes the last query's result reaches: a value (two for a query of
// two values) of 32 or 64 bits, and its availability beside it.
uint64_t gfxp_copy_end(uint8_t type, uint32_t count, uint64_t offset, uint32_t stride, uint32_t flags)
{
    // Two values plus availability at 64 bits make 3 * 8 = 24 bytes. With 10 queries, stride 32
    // and offset 16 the end is 16 + 9 * 32 + 24 = 328. The count must be at least 1, or count - 1
    // wraps.
    const uint64_t values =
        (type == GFX_QUERY_TYPE_TWO_VALUES ? 2u : 1u) + ((flags & GFX_QUERY_COPY_AVAILABILITY) != 0);
    const uint64_t bytes = values * ((flags & GFX_QUERY_COPY_64BIT) != 0 ? 8u : 4u);
    return offset + uint64_t(count - 1) * stride + bytes;
}

} // namespace

uint32_t gfx_cmd_copy_query_results(gfx_command_buffer *buffer, const gfx_query_pool *pool, uint32_t first,
                                    uint32_t count, uint64_t destination, uint64_t size, uint32_t offset,
                                    uint32_t stride, uint32_t flags)
{
    // Testing first before subtracting keeps pool->count - first from wrapping. With 8 slots,
    // first 6 and count 3 fails since 3 > 2, while first 8 with count 0 passes and ends at the
    // next check.
    if (pool == nullptr || pool->slots == nullptr || first > pool->count || count > pool->count - first)
        return GFX_STATUS_FAILED;
    if (count == 0)
        return GFX_STATUS_OK;
    // The first slot's type decides for the whole range, both for the size check and for the
    // program chosen.
    const gfx_query_slot *slot = &pool->slots[first];
    if (gfx_query_result_stride(nullptr, slot->type) == 0 && slot->type != GFX_QUERY_TYPE_COUNTERS &&
        slot->type != GFX_QUERY_TYPE_COUNTERS_ALWAYS)
        return GFX_STATUS_OK; // such queries hold no value
    // The request holds the size in 32 bits, so a larger one is refused rather than truncated. A
    // copy ending exactly at the buffer's end fits.
    if (destination == 0 || size > UINT32_MAX || gfxp_copy_end(slot->type, count, offset, stride, flags) > size)
        return GFX_STATUS_FAILED;
    gfx_query_copy_record *record = &buffer->query_copy;
    // The shift binds tighter than the mask, so this tests the single presence bit of the program
    // this slot needs.
    if ((record->present >> gfx_query_copy_program_slot(slot) & 1u) == 0)
        return GFX_INTERNAL_STATUS_NO_PROGRAM;
    gfxp_copy_call call = {
        record, buffer->context->device, {slot, count, destination, uint32_t(size), stride, offset, flags}};
    return gfx_cmd_buffer_record(buffer, &record->requirement, gfxp_copy_emit, &call);
}

uint32_t gfx_cmd_begin_query(gfx_command_buffer *buffer, const gfx_query_pool *pool, uint64_t offset)
{
    gfx_query_slot *slot = gfx_query_pool_slot_at(pool, offset);
    if (slot == nullptr)
        return GFX_STATUS_FAILED;
    const uint32_t status = gfxp_empty_step(buffer);
    if (status != 0)
        return status;
    // Value-initialising afresh drops what an earlier use of the slot left. The slot owns the
    // storage, and the draw state then points into it, so the pool's slots must outlive the active
    // query.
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
    // The offset is only validated; the draw state's active query is cleared whichever slot it
    // came from.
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
    // Fixed at begin and reused by gfx_cmd_end_occlusion_query, so the pass must already be
    // current here.
    record.view_count = gfxp_pass_views(buffer);
    record.mode = precise ? GFX_OCCLUSION_MODE_PRECISE : GFX_OCCLUSION_MODE_COUNT;
    record.active = 1;
    return 0;
}

uint32_t gfx_cmd_end_occlusion_query(gfx_command_buffer *buffer)
{
    // The draws counted into one slot per view; their availability is
    // written once the pass's counting is done.
    const gfx_occlusion_record record = buffer->draw.occlusion;
    // The copy above keeps the slot and view count for the pending set, while the record is reset
    // first and so stays inactive even if the flush fails.
    buffer->draw.occlusion = {};
    // An end without a begin is accepted and adds nothing.
    if (record.active == 0 || record.slot == nullptr)
        return 0;
    return gfx_cmd_query_pending_add(buffer, record.slot, record.view_count != 0 ? record.view_count : 1u);
}

uint32_t gfx_cmd_set_query_target(gfx_query_target *record, const gfx_query_pool *pool, uint64_t offset)
{
    gfx_query_slot *slot = gfx_query_pool_slot_at(pool, offset);
    if (slot == nullptr)
        return GFX_STATUS_FAILED;
    // Reached only for a valid offset; a failed call leaves the previous target in place.
    record->slot = slot;
    return 0;
}

void gfx_cmd_clear_query_target(gfx_query_target *record)
{
    record->slot = nullptr;
}
