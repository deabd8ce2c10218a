// The vertex and index set-up of a draw: the bound vertex array's GPU
// state rebuilt when it changed, the index buffer and the vertex range,
// the copies of client indices, client arrays and current values into the
// open render batch, and the binding of all of it to the render stream's
// command buffer.

#include <atomic>

#include <string.h>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_render_stream.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_vertex_hw.h"

namespace {

// A draw goes through gles_draw_prepare_vertices, which settles the index buffer and vertex range
// first, because the range decides how much of each client array is copied. It then opens the
// frame, registers the buffers as read, makes the copies and binds last, so an earlier failure
// leaves the command buffer without bindings from that draw. Two kinds of state outlive a draw:
// the context's vertex_frame, with its current hardware state and changed flag, and the index
// address and size kept in the array's hardware state. Copies are tied to a render batch by its
// stamp, so a new batch leads to fresh copies and bindings. gles1_draw_index_range computes only
// the range and binds nothing.
std::atomic<glesp_vertex_bind_hook_fn> glesp_bind_hook{nullptr};

// Copies into the batch are aligned to 64 bytes.
const uint64_t glesp_copy_alignment = 64;
// Client index ranges reaching this are not drawn.
const uint32_t glesp_index_limit = 0x80000000u;

uint32_t glesp_index_size(uint32_t index_code)
{
    // The restart flag shares the word with the size code and has to be masked off before
    // comparing: GLES_INDEX_U16 with restart still gives 2. Any code other than U8 and U16 counts
    // as 4 bytes.
    const uint32_t size = index_code & ~GLES_INDEX_RESTART;
    return size == GLES_INDEX_U8 ? 1u : size == GLES_INDEX_U16 ? 2u : 4u;
}

gles_cmd_batch *glesp_batch(gles_context *ctx)
{
    // Null both without a draw framebuffer and when the framebuffer yields no batch, so callers
    // test one result for both.
    return ctx->fb.draw != nullptr ? gles_fb_get_render_batch(ctx->fb.draw) : nullptr;
}

void glesp_rebuild_if_needed(gles_context *ctx, gles_vertex_array *vao)
{
    if (!gles_vertex_array_needs_build(ctx, vao))
        return;
    // The changed flag outlives this draw if the draw ends early; only a successful glesp_emit
    // clears it, so a rebuilt state is not lost.
    gles_vertex_array_build_hw_state(ctx, ctx->program_input_key, vao);
    ctx->vertex_frame.changed = 1;
}

// The range of client indices -> false when the draw must end (after the
// scan's error, or silently for a range that cannot be drawn).
bool glesp_client_range(gles_context *ctx, uint32_t index_code, uintptr_t indices, int32_t count, int32_t base_vertex,
                        gles_index_range *range)
{
    if (!gles_index_scan_min_max(ctx, reinterpret_cast<const void *>(indices), static_cast<uint32_t>(count), index_code,
                                 range, base_vertex))
        return false;
    // A maximum below the minimum is an empty range. The largest vertex number accepted is
    // 0x7FFFFFFF.
    return range->maximum >= range->minimum && range->maximum < glesp_index_limit;
}

// The element array buffer from `offset` as the index buffer -> false when
// the draw must end.
bool glesp_element_indices(gles_context *ctx, gles_draw_call_state *draw, gles_buffer *element, uint32_t index_code,
                           uint64_t offset, int32_t count, int32_t base_vertex, uint8_t range_known, uint8_t indirect,
                           gles_vertex_hw_state *hw, bool *index_changed)
{
    // An indirect draw skips the range lookup, so the draw keeps the range its caller stored.
    if (indirect == 0) {
        const uint32_t off32 = static_cast<uint32_t>(offset);
        const uint32_t n = static_cast<uint32_t>(count);
        if (range_known == 0) {
            const gles_index_range_entry *entry = gles_index_range_get(ctx, element, off32, n, index_code, base_vertex);
            if (entry == nullptr)
                return false;
            draw->range_start = entry->minimum;
            draw->range_end = entry->maximum;
        } else if (gles_index_range_byte_length(ctx, element, off32, n, index_code) == 0) {
            return false;
        }
        if (!gles_buffer_use_for_read(element, draw, 0, GLES_DRAW_LIST_READ))
            return false;
    }
    // An offset at or past the end is refused here, which also keeps the subtraction below from
    // wrapping. With a size of 1000, offset 200 leaves 800 bytes, while offset 1000 ends the draw.
    if (element->backing == nullptr || offset >= element->size)
        return false;
    const uint64_t address = gles_buffer_get_gpu_address(element) + offset;
    const uint64_t size = element->size - offset;
    // The flag is only ever raised here, never cleared, so the caller has to start it at false.
    if (address != hw->index_address || size != hw->index_size) {
        hw->index_address = address;
        hw->index_size = size;
        *index_changed = true;
    }
    return true;
}

// Client indices copied into the render batch as the index buffer.
bool glesp_copy_indices(gles_context *ctx, uint32_t index_code, uintptr_t indices, int32_t count,
                        gles_vertex_hw_state *hw)
{
    gles_cmd_batch *batch = glesp_batch(ctx);
    // Widened before multiplying, since a count near 2^31 times 4 does not fit in 32 bits. Six
    // 16-bit indices take 12 bytes.
    const uint64_t bytes = static_cast<uint64_t>(count) * glesp_index_size(index_code);
    void *copy =
        batch != nullptr ? gfx_linear_allocator_alloc_gpu(&batch->linear, bytes, glesp_copy_alignment) : nullptr;
    // A missing batch and a failed allocation both arrive here as null and report the same error.
    if (copy == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return false;
    }
    memcpy(copy, reinterpret_cast<const void *>(indices), bytes);
    // The allocator's pointer serves both as the target of the CPU copy and as the GPU address.
    hw->index_address = reinterpret_cast<uintptr_t>(copy);
    hw->index_size = bytes;
    return true;
}

bool glesp_begin_frame(gles_context *ctx)
{
    gles_framebuffer *fb = ctx->fb.draw;
    if (fb == nullptr)
        return false;
    // Opens a frame only when no batch is open, so calling this twice in one draw is harmless.
    return gles_fb_get_render_batch(fb) != nullptr || gles_fb_begin_frame(ctx, fb);
}

// The current values, copied once per render batch while they do not
// change; the array's slot follows the copy -> false after the error.
bool glesp_current_values(gles_context *ctx, gles_vertex_array *vao, bool *changed)
{
    // Without a slot for them, this array reads no current values and nothing needs copying.
    if (vao->values_slot == GLES_VERTEX_NO_SLOT)
        return true;
    gles_current_attribs *c = &ctx->current_attribs;
    gles_cmd_batch *batch = glesp_batch(ctx);
    if (batch == nullptr)
        return false;
    // Only the stamp is compared, so code that writes the current values must also make the cached
    // stamp stop matching, or draws in this batch keep using the old copy.
    if (!gles_cmd_batch_stamp_matches(c->cache, batch)) {
        void *copy = gfx_linear_allocator_alloc_gpu(&batch->linear, GLES_VERTEX_VALUES_SIZE, glesp_copy_alignment);
        if (copy == nullptr) {
            gles_set_error_from_status(ctx, 2);
            return false;
        }
        memcpy(copy, c->values, GLES_VERTEX_VALUES_SIZE);
        c->cache = gles_cmd_batch_stamp(batch);
        c->copy_address = reinterpret_cast<uintptr_t>(copy);
        c->copies++;
    }
    // The counter tells each vertex array whether its slot still points at an older copy. If
    // copies went from 4 to 5 while another array was bound, an array that last saw 4 takes the
    // new address here without copying again.
    if (vao->values_copy_seen != c->copies) {
        gles_vertex_hw_state_set_buffer(vao, vao->values_slot, c->copy_address, GLES_VERTEX_VALUES_SIZE);
        vao->values_copy_seen = c->copies;
        *changed = true;
    }
    return true;
}

// Two states whose layouts the back end would emit the same way.
bool glesp_same_layout(const gles_vertex_hw_state *a, const gles_vertex_hw_state *b)
{
    // Buffer addresses are left out of the comparison on purpose: they are bound separately, so
    // two arrays with different buffers can still share a layout.
    if (a->enabled_mask != b->enabled_mask || a->buffer_count != b->buffer_count ||
        memcmp(a->offsets, b->offsets, sizeof(a->offsets)) != 0)
        return false;
    // Clearing the lowest set bit each round visits just the enabled attributes: mask 1010 in
    // binary gives 1, then 3. Differences in disabled attributes do not count here.
    for (uint32_t m = a->enabled_mask; m != 0; m &= m - 1) {
        const uint32_t i = static_cast<uint32_t>(__builtin_ctz(m));
        if (a->attribs[i].format != b->attribs[i].format || a->attribs[i].slot != b->attribs[i].slot)
            return false;
    }
    for (uint32_t k = 0; k < a->buffer_count; k++) {
        const gles_vertex_hw_slot &x = a->slots[k];
        const gles_vertex_hw_slot &y = b->slots[k];
        if (x.index != y.index || x.stride != y.stride || x.divisor != y.divisor)
            return false;
    }
    return true;
}

// `hw` becomes the frame's current vertex state; an identical layout is
// taken over rather than emitted again.
void glesp_make_current(gles_vertex_frame *frame, gles_vertex_hw_state *hw)
{
    gles_vertex_hw_state *old = frame->current;
    if (old != nullptr && glesp_same_layout(old, hw)) {
        // The layouts are swapped rather than copied, so each state still owns exactly one. The
        // layout taken over brings along the dirty pointer it got when the old state became
        // current, so only the old state's pointer has to be turned back to its own word.
        const gles_vertex_hw_layout mine = hw->layout;
        hw->layout = old->layout;
        old->layout = mine;
        old->layout.dirty = &old->own_dirty;
    } else {
        if (old != nullptr)
            old->layout.dirty = &old->own_dirty;
        // While a state is current its layout reports changes to the frame's dirty word; a state
        // that stops being current goes back to its own.
        hw->layout.dirty = &frame->layout_dirty;
        frame->layout_dirty |= GLES_VERTEX_LAYOUT_DIRTY;
    }
    // The frame holds one reference on its current state. The old one is released last, because
    // the code above still writes to its layout.
    gles_vertex_hw_state_retain(hw);
    frame->current = hw;
    gles_vertex_hw_state_unref(old);
}

uint32_t glesp_bind_vertex_buffers(gfx_command_buffer *commands, const gles_vertex_hw_state *hw)
{
    // A hook replaces the real call entirely, and its result is treated as the binding status, so
    // it must return 0 for success.
    glesp_vertex_bind_hook_fn hook = glesp_bind_hook.load();
    if (hook != nullptr)
        return hook(commands, 0, hw->buffer_count, hw->buffers, hw->base_offsets);
    return gfx_cmd_bind_vertex_buffers(commands, 0, hw->buffer_count, hw->buffers, hw->base_offsets);
}

// Every vertex buffer and, for indexed draws, the index buffer -> false
// after reporting a failed binding: the draw would read the buffers bound
// before.
bool glesp_emit(gles_context *ctx, gfx_command_buffer *commands, const gles_vertex_hw_state *hw, uint32_t index_code)
{
    const uint32_t status = glesp_bind_vertex_buffers(commands, hw);
    if (status != 0) {
        // Nothing was bound: the next draw tries again.
        ctx->vertex_frame.changed = 1;
        gles_set_error_from_status(ctx, status);
        return false;
    }
    if (index_code != 0) {
        const gfx_buffer_range index = {hw->index_address, hw->index_size};
        gfx_cmd_bind_index_buffer(commands, &index, 0, glesp_index_size(index_code));
    }
    ctx->vertex_frame.changed = 0;
    return true;
}

bool glesp_bind(gles_context *ctx, gles_vertex_hw_state *hw, uint32_t index_code, bool changed, bool index_changed)
{
    // The draw framebuffer is used without a null check; the caller must have passed
    // glesp_begin_frame, which fails without one.
    gles_render_stream *stream = ctx->fb.draw->render_stream;
    gles_vertex_frame *frame = &ctx->vertex_frame;
    // With no command buffer to write to, only the current state is switched. The changed flag
    // keeps its value for a later draw.
    if (stream == nullptr || stream->batch == nullptr) {
        if (frame->current != hw)
            glesp_make_current(frame, hw);
        return true;
    }
    gfx_command_buffer *commands = &stream->commands;
    // A new batch's command buffer holds none of the bindings.
    const uint64_t stamp = gles_cmd_batch_stamp(stream->batch);
    // The stamp is recorded before anything is emitted. If the binding then fails, glesp_emit
    // raises the frame's changed flag, and that makes the next draw retry although the stamp
    // already matches.
    if (frame->bound_batch != stamp) {
        frame->bound_batch = stamp;
        changed = true;
    }
    if (frame->current != hw) {
        glesp_make_current(frame, hw);
        return glesp_emit(ctx, commands, hw, index_code);
    }
    if (changed)
        return glesp_emit(ctx, commands, hw, index_code);
    if (index_changed) {
        const gfx_buffer_range index = {hw->index_address, hw->index_size};
        gfx_cmd_bind_index_buffer(commands, &index, 0, glesp_index_size(index_code));
    }
    return true;
}

} // namespace

// Passing null goes back to the real binding call.
void glesp_vertex_set_bind_hook(glesp_vertex_bind_hook_fn hook)
{
    glesp_bind_hook.store(hook);
}

bool gles_vertex_array_upload_client_arrays(gles_context *ctx, uint32_t first, uint32_t count, uint32_t instances)
{
    gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    gles_cmd_batch *batch = glesp_batch(ctx);
    // The lambda captures nothing and receives the batch's allocator through the user pointer. Its
    // result is a status, 0 or 2, which ends up in gles_set_error_from_status when the upload
    // passes it on.
    auto alloc = [](void *user, uint64_t size, uint64_t *address) -> uint32_t {
        void *p = gfx_linear_allocator_alloc_gpu(static_cast<gfx_linear_allocator *>(user), size, glesp_copy_alignment);
        *address = reinterpret_cast<uintptr_t>(p);
        return p != nullptr ? 0u : 2u;
    };
    if (batch == nullptr) {
        gles_set_error_from_status(ctx, 2);
        return false;
    }
    gles_vertex_stream_buffer out[GLES_VERTEX_STREAMS_MAX] = {};
    const gles_vertex_stream_table *table = &vao->client_streams;
    const uint32_t status = gles_vertex_streams_upload(vao, table, first, count, instances, alloc, &batch->linear, out);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    // Slots are changed only after the whole upload succeeded, so a failure leaves the previous
    // addresses in place.
    for (uint32_t k = 0; k < table->count; k++)
        gles_vertex_hw_state_set_buffer(vao, table->streams[k].slot, out[k].address, out[k].size);
    return true;
}

// False means the caller must not draw; an error may or may not have been recorded. When
// range_known is set on entry, the range comes from range_start and range_end, so these must then
// hold the real limits.
bool gles_draw_prepare_vertices(gles_context *ctx, gles_draw_call_state *draw, uint32_t index_code, uintptr_t indices,
                                int32_t count, int32_t instance_count, int32_t first, uint8_t *range_known,
                                uint32_t range_start, uint32_t range_end, int32_t base_vertex, uint8_t indirect)
{
    gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    gles_vertex_hw_state *hw = vao->hw_state;
    if (hw == nullptr)
        return false;
    glesp_rebuild_if_needed(ctx, vao);
    bool changed = ctx->vertex_frame.changed != 0;
    bool index_changed = false;
    if (index_code != 0) {
        draw->range_start = range_start;
        draw->range_end = range_end;
        gles_buffer *element = vao->element_buffer;
        if (element != nullptr) {
            // For an indirect draw the indices argument is not taken as an offset, and the buffer
            // is bound from its start.
            const uint64_t offset = indirect != 0 ? 0 : indices;
            if (!glesp_element_indices(ctx, draw, element, index_code, offset, count, base_vertex, *range_known,
                                       indirect, hw, &index_changed))
                return false;
        } else {
            if (indices == 0) {
                gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
                return false;
            }
            if (*range_known == 0) {
                gles_index_range range = {};
                if (!glesp_client_range(ctx, index_code, indices, count, base_vertex, &range))
                    return false;
                draw->range_start = range.minimum;
                draw->range_end = range.maximum;
            }
            // The copy goes into the frame's batch, which must be open.
            if (!glesp_begin_frame(ctx) || !glesp_copy_indices(ctx, index_code, indices, count, hw))
                return false;
            // Each draw makes a new copy, so the address is treated as new without comparing.
            index_changed = true;
        }
        if (indirect == 0)
            *range_known = 1;
    } else {
        // In 32-bit unsigned: first and count may each be up to 2^31 - 1.
        draw->range_start = static_cast<uint32_t>(first);
        // First 10 and count 3 give vertices 10 to 12. Even the largest inputs end at 2^32 - 3 and
        // do not wrap.
        draw->range_end = static_cast<uint32_t>(first) + static_cast<uint32_t>(count) - 1u;
        if (vao->element_buffer == nullptr) {
            hw->index_address = 0;
            hw->index_size = 0;
        }
    }
    // A draw that ends from here has bound nothing: a new index buffer is
    // forgotten, so that the next draw binds it rather than take it as
    // bound (an unchanged vertex state binds only what changed).
    auto unbound = [hw, index_changed]() {
        // The flag is captured by value, so this lambda has to stay below the code that sets it.
        // Zeroing the address makes the comparison in glesp_element_indices see a difference next
        // time.
        if (index_changed) {
            hw->index_address = 0;
            hw->index_size = 0;
        }
        return false;
    };
    if (!glesp_begin_frame(ctx))
        return unbound();
    for (uint32_t m = vao->buffer_mask; m != 0; m &= m - 1) {
        const uint32_t j = static_cast<uint32_t>(__builtin_ctz(m));
        // Bindings without a slot in the hardware state are skipped, so their buffers are not
        // registered as read.
        if (vao->slot_of_binding[j] != GLES_VERTEX_NO_SLOT &&
            !gles_buffer_use_for_read(vao->bindings[j].buffer, draw, 0, GLES_DRAW_LIST_READ))
            return unbound();
    }
    if (vao->client_streams.client_mask != 0) {
        // Both ends are included, so 10 to 12 is 3 vertices. The copy starts at range_start, not
        // at vertex 0.
        const uint32_t vertices = draw->range_end - draw->range_start + 1u;
        if (!gles_vertex_array_upload_client_arrays(ctx, draw->range_start, vertices,
                                                    static_cast<uint32_t>(instance_count)))
            return unbound();
        // The upload gave the slots new addresses, so the buffers must be bound again even if the
        // vertex array itself did not change.
        changed = true;
    }
    if (!glesp_current_values(ctx, vao, &changed))
        return unbound();
    if (!glesp_bind(ctx, hw, index_code, changed, index_changed))
        return unbound();
    // A state without buffers can be drawn only if the array's input key is zero. This test
    // follows the binding, so the index buffer is not forgotten here.
    return hw->buffer_count != 0 || vao->input_key == 0;
}

bool gles1_draw_index_range(gles_context *ctx, gles_draw_call_state *draw, uint32_t index_code, uintptr_t indices,
                            int32_t count, int32_t instance_count, int32_t first, int32_t base_vertex)
{
    (void)instance_count;
    // A rebuild here leaves the changed flag raised, so the later binding still emits the new
    // state.
    glesp_rebuild_if_needed(ctx, gles_vertex_array_get_bound(ctx));
    if (index_code == 0) {
        draw->range_start = static_cast<uint32_t>(first);
        draw->range_end = static_cast<uint32_t>(first) + static_cast<uint32_t>(count) - 1u;
        return true;
    }
    // Start above end marks an empty range. It stays in place if the lookup or scan below fails.
    draw->range_start = 0xFFFFFFFFu;
    draw->range_end = 0;
    gles_buffer *element = gles_vertex_array_get_bound(ctx)->element_buffer;
    if (element != nullptr) {
        const gles_index_range_entry *entry = gles_index_range_get(
            ctx, element, static_cast<uint32_t>(indices), static_cast<uint32_t>(count), index_code, base_vertex);
        if (entry == nullptr)
            return false;
        draw->range_start = entry->minimum;
        draw->range_end = entry->maximum;
        return true;
    }
    // Null client indices succeed with the empty range here, whereas gles_draw_prepare_vertices
    // records an error for them.
    if (indices == 0)
        return true;
    gles_index_range range = {};
    if (!glesp_client_range(ctx, index_code, indices, count, base_vertex, &range))
        return false;
    draw->range_start = range.minimum;
    draw->range_end = range.maximum;
    return true;
}
