// The GPU side of a vertex array: its records, built from the array's
// attribute state for the attributes the current program reads, with the
// buffer slots shared between bindings of one backing, and the patch size
// of the frame's primitive state.

#include "gles/objects/vexa_gles_vertex_hw.h"

#include <string.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_state_blocks.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "memory/vexa_cmem.h"

namespace {

// Client pointers at or below this are offsets into no buffer rather
// than application memory.
const uint64_t glesp_lowest_client_pointer = 4095;

void glesp_destroy(gles_vertex_hw_state *state)
{
    gles_vertex_hw_state_free(state);
}

uint16_t glesp_format_of(const gles_vertex_attrib_format *f)
{
    // An array never given a format fetches the default four floats.
    return f->hw_format != 0 ? f->hw_format : GLES_ATTRIB_TYPE_FLOAT;
}

// The slot an enabled attribute on a buffer binding reads: an earlier one
// of the same backing, stride and divisor, or a new one.
uint32_t glesp_buffer_slot(gles_vertex_array *vao, uint32_t binding, cobj_instance *const *backings,
                           cobj_instance **slot_backings)
{
    // The caller has checked that this binding's backing is not null. The slot of the current
    // values has a null entry in slot_backings, so it cannot match here.
    const gles_vertex_binding *b = &vao->bindings[binding];
    gles_vertex_hw_state *hw = vao->hw_state;
    for (uint32_t k = 0; k < vao->buffer_count; k++) {
        // The binding offset is not part of the match: it goes into the attribute's own offset, so
        // two bindings at offsets 0 and 4096 of one backing can share a slot.
        if (slot_backings[k] == backings[binding] && hw->slots[k].stride == b->stride &&
            hw->slots[k].divisor == b->divisor)
            return k;
    }
    const uint32_t k = gles_vertex_hw_state_add_buffer(vao, b->stride, b->divisor);
    slot_backings[k] = backings[binding];
    gles_vertex_hw_state_set_buffer(vao, k, gles_buffer_get_gpu_address(b->buffer), b->buffer->size);
    return k;
}

// Every slot's base offset is its attributes' lowest offset, so that the
// attributes are fetched at small offsets from it.
void glesp_rebase(gles_vertex_array *vao, uint32_t placed, const uint64_t *offsets)
{
    // Needs the attributes' slots and the buffers' sizes in place, so it runs after the last
    // attribute is placed. Offsets 1000 and 1012 in one slot become base 1000 with attribute
    // offsets 0 and 12.
    gles_vertex_hw_state *hw = vao->hw_state;
    for (uint32_t k = 0; k < vao->buffer_count; k++) {
        uint64_t lowest = UINT64_MAX;
        for (uint32_t m = placed; m != 0; m &= m - 1) {
            const uint32_t i = static_cast<uint32_t>(__builtin_ctz(m));
            if (hw->attribs[i].slot == k && offsets[i] < lowest)
                lowest = offsets[i];
        }
        if (lowest == UINT64_MAX) {
            hw->base_offsets[k] = 0;
            continue;
        }
        // Subtracts the unclamped lowest offset, so the distances between attributes stay right
        // even when the base is cut to the buffer size below.
        for (uint32_t m = placed; m != 0; m &= m - 1) {
            const uint32_t i = static_cast<uint32_t>(__builtin_ctz(m));
            if (hw->attribs[i].slot == k)
                hw->offsets[i] = static_cast<uint32_t>(offsets[i] - lowest);
        }
        // The current values get their size at the draw; they always hold
        // all 16 values.
        const uint64_t size = k == vao->values_slot ? GLES_VERTEX_VALUES_SIZE : hw->buffers[k].size;
        // Keeps the base from passing the end of the buffer: lowest offset 1000 in a 600-byte
        // buffer gives base 600. A client stream still has size 0 here, which does no harm because
        // its lowest packed offset is 0 as well.
        hw->base_offsets[k] = lowest < size ? lowest : size;
    }
}

void glesp_update_layout(gles_vertex_hw_state *hw, uint32_t placed)
{
    // Compares the new build with the layout last published, so a rebuild that ends in the same
    // layout does not mark it dirty. Buffer addresses and base offsets are not compared; a change
    // in them alone leaves the layout as it is.
    gles_vertex_hw_layout *l = &hw->layout;
    // Mask 0b1001 has 28 leading zeros, giving 32 - 28 = 4. Zero is handled apart because
    // __builtin_clz is undefined for it.
    const uint32_t end = placed != 0 ? 32u - static_cast<uint32_t>(__builtin_clz(placed)) : 0u;
    // A slot's new stride or divisor alone is a new layout too.
    bool differs = l->buffer_count != hw->buffer_count || l->enabled_mask != placed || hw->dirty_attribs != 0 ||
                   hw->slots_dirty != 0 || memcmp(l->offsets, hw->offsets, sizeof(l->offsets)) != 0;
    if (!differs)
        return;
    l->enabled_mask = placed;
    l->attrib_end = end;
    l->buffer_count = hw->buffer_count;
    memcpy(l->offsets, hw->offsets, sizeof(l->offsets));
    *l->dirty |= GLES_VERTEX_LAYOUT_DIRTY;
    // Cleared only once the change is published through the dirty mask; the next build collects
    // its differences from here.
    hw->dirty_attribs = 0;
    hw->slots_dirty = 0;
}

} // namespace

gles_vertex_hw_state *gles_vertex_hw_state_alloc(cmem_heap *heap)
{
    auto *state = static_cast<gles_vertex_hw_state *>(cmem_heap_alloc(heap, sizeof(gles_vertex_hw_state)));
    if (state == nullptr)
        return nullptr;
    memset(state, 0, sizeof(*state));
    // Points into the state itself, so a state must not be copied or moved by value: the copy
    // would go on marking the first one.
    state->layout.dirty = &state->own_dirty;
    state->refcount = 1;
    state->destroy = glesp_destroy;
    state->heap = heap;
    return state;
}

// Frees at once without looking at the reference count. Holders of a reference go through unref,
// which gets here by the destroy callback.
void gles_vertex_hw_state_free(gles_vertex_hw_state *state)
{
    cmem_heap_free(state);
}

void gles_vertex_hw_state_retain(gles_vertex_hw_state *state)
{
    // Relaxed order is enough because the caller already holds a reference, so the state cannot go
    // away meanwhile.
    __atomic_add_fetch(&state->refcount, 1u, __ATOMIC_RELAXED);
}

void gles_vertex_hw_state_unref(gles_vertex_hw_state *state)
{
    // Release order publishes this holder's writes and acquire order lets the last holder see them
    // before it destroys the state. A null state is ignored.
    if (state != nullptr && __atomic_sub_fetch(&state->refcount, 1u, __ATOMIC_ACQ_REL) == 0)
        state->destroy(state);
}

// Returns 0 on success and 2 when the allocation fails. The array is marked invalid either way, so
// gles_vertex_array_needs_build asks for a build.
uint32_t gles_vertex_hw_state_create(gles_context *ctx, gles_vertex_array *vao)
{
    vao->hw_state = gles_vertex_hw_state_alloc(ctx->heap);
    vao->vertex_state_valid = 0;
    return vao->hw_state != nullptr ? 0u : 2u;
}

void gles_vertex_hw_state_release(gles_vertex_array *vao)
{
    // The pointer is cleared before the reference is dropped, so the array does not point at a
    // destroyed state. The state lives on while another holder has a reference.
    gles_vertex_hw_state *state = vao->hw_state;
    vao->hw_state = nullptr;
    gles_vertex_hw_state_unref(state);
}

void gles_vertex_frame_release(gles_context *ctx)
{
    gles_vertex_hw_state *state = ctx->vertex_frame.current;
    ctx->vertex_frame.current = nullptr;
    gles_vertex_hw_state_unref(state);
}

void gles_vertex_set_patch_vertices(gles_context *ctx, uint32_t count)
{
    ctx->vertex_frame.patch_vertices = count;
    // Marked even when the count is the same as before; there is no comparison with the old value.
    gles_state_mark(&gles_state_get_blocks(ctx)->primitive_block.header, GLES_STATE_CHANGE_PRIMITIVE);
}

void gles_vertex_current_types_reset(gles_current_attribs *values)
{
    for (uint16_t &type : values->types)
        type = GLES_ATTRIB_TYPE_FLOAT;
}

// Appends at the array's buffer_count, which a build first resets to 0. A build cannot run past
// the 16 slots: it adds a slot only for an attribute that needs one, and the input key has 16
// bits.
uint32_t gles_vertex_hw_state_add_buffer(gles_vertex_array *vao, uint32_t stride, uint32_t divisor)
{
    gles_vertex_hw_state *hw = vao->hw_state;
    const uint32_t k = vao->buffer_count++;
    const gles_vertex_hw_slot slot = {k, stride, divisor};
    gles_vertex_hw_slot *old = &hw->slots[k];
    // The old record comes from the previous build at the same position. In a fresh zeroed state,
    // slot 0 with stride 0 and divisor 0 equals the old record, but the changed buffer count still
    // makes the layout differ.
    if (old->index != slot.index || old->stride != slot.stride || old->divisor != slot.divisor)
        hw->slots_dirty = 0xFFFFFFFFu;
    *old = slot;
    // Empty until gles_vertex_hw_state_set_buffer fills it; slots of client streams and current
    // values leave the build this way.
    hw->buffers[k] = {0, 0};
    return k;
}

void gles_vertex_hw_state_set_buffer(gles_vertex_array *vao, uint32_t slot, uint64_t address, uint64_t size)
{
    vao->hw_state->buffers[slot] = {address, size};
}

void gles_vertex_hw_state_set_attribute(gles_vertex_array *vao, uint32_t attrib, uint32_t slot, uint32_t offset,
                                        uint16_t format)
{
    gles_vertex_hw_state *hw = vao->hw_state;
    gles_vertex_hw_attrib *a = &hw->attribs[attrib];
    // A change of offset alone is not flagged here, since glesp_update_layout compares the offsets
    // itself.
    if (a->slot != slot || a->format != format)
        hw->dirty_attribs |= 1u << attrib;
    *a = {format, slot};
    hw->offsets[attrib] = offset;
}

// Without a buffer the result is valid only after the client streams are planned, because planning
// writes packed_offset. With a buffer, binding offset 256 and relative offset 12 give 268.
uint64_t gles_vertex_binding_offset(const gles_vertex_binding *binding, const struct gles_vertex_attrib_format *format)
{
    if (binding->buffer != nullptr)
        return binding->offset + format->relative_offset;
    return format->packed_offset;
}

bool gles_vertex_array_needs_build(gles_context *ctx, const gles_vertex_array *vao)
{
    // The slots are laid out for one set of program inputs, so a program with another key forces a
    // build even if the array itself is unchanged.
    return vao->vertex_state_valid == 0 || vao->input_key != ctx->program_input_key;
}

void gles_vertex_array_build_hw_state(gles_context *ctx, uint16_t input_key, gles_vertex_array *vao)
{
    // Old slot and attribute records are left in place on purpose of comparison: the add and set
    // calls below find out from them what changed.
    gles_vertex_hw_state *hw = vao->hw_state;
    vao->input_key = input_key;
    vao->client_streams.client_mask = 0;
    vao->client_streams.count = 0;
    vao->buffer_count = 0;
    vao->values_slot = GLES_VERTEX_NO_SLOT;
    // Works as a byte fill because the entries are one byte each and the no-slot mark is 0xFF.
    memset(vao->slot_of_binding, GLES_VERTEX_NO_SLOT, sizeof(vao->slot_of_binding));
    vao->type_changes_seen = ctx->current_attribs.type_changes;
    // The current values' slot may have moved: the next draw points it at
    // the copy again.
    vao->values_copy_seen = ~ctx->current_attribs.copies;

    cobj_instance *backings[GLES_VERTEX_BINDINGS] = {};
    for (uint32_t j = 0; j < GLES_VERTEX_BINDINGS; j++) {
        if (vao->bindings[j].buffer != nullptr)
            backings[j] = vao->bindings[j].buffer->backing;
    }
    cobj_instance *slot_backings[GLES_VERTEX_HW_SLOTS] = {};
    uint64_t offsets[GLES_VERTEX_ATTRIBS] = {};
    uint32_t placed = 0;
    uint32_t client = 0;
    // Cleared because the layout compares the whole array; a leftover offset of an attribute no
    // longer read would count as a difference.
    memset(hw->offsets, 0, sizeof(hw->offsets));
    for (uint32_t m = input_key; m != 0; m &= m - 1) {
        const uint32_t i = static_cast<uint32_t>(__builtin_ctz(m));
        const gles_vertex_attrib_format *f = &vao->attribs[i];
        const uint32_t j = f->binding_index;
        gles_vertex_binding *b = &vao->bindings[j];
        uint32_t slot = 0;
        uint64_t offset = 0;
        uint16_t format = glesp_format_of(f);
        if ((vao->enabled_mask & (1u << i)) == 0) {
            // One slot serves the disabled attributes together. Stride 0 makes each vertex read
            // the same value, and 16 bytes per value put attribute 3 at offset 48.
            if (vao->values_slot == GLES_VERTEX_NO_SLOT)
                vao->values_slot = static_cast<uint8_t>(gles_vertex_hw_state_add_buffer(vao, 0, 0));
            slot = vao->values_slot;
            offset = 16u * i;
            format = ctx->current_attribs.types[i];
        } else if (vao->slot_of_binding[j] != GLES_VERTEX_NO_SLOT) {
            // An earlier attribute has already resolved this binding, so only the offset differs.
            slot = vao->slot_of_binding[j];
            offset = gles_vertex_binding_offset(b, f);
        } else if (b->buffer != nullptr && backings[j] != nullptr) {
            b->buffer_version = __atomic_load_n(&b->buffer->header.version_seen, __ATOMIC_RELAXED);
            slot = glesp_buffer_slot(vao, j, backings, slot_backings);
            vao->slot_of_binding[j] = static_cast<uint8_t>(slot);
            offset = gles_vertex_binding_offset(b, f);
        } else if (b->buffer == nullptr && vao->name == 0 &&
                   b->offset + f->relative_offset > glesp_lowest_client_pointer) {
            // Set aside until the loop ends: grouping into streams needs the full set of client
            // attributes, and their slots follow those added here.
            client |= 1u << i;
            continue;
        }
        // Otherwise (no buffer on a named array, a small pointer, a buffer
        // without storage) the attribute reads slot 0 at offset 0.
        gles_vertex_hw_state_set_attribute(vao, i, slot, 0, format);
        // Kept in 64 bits outside the state; the zero offset passed above is replaced when
        // glesp_rebase works out the distance from the slot's base.
        offsets[i] = offset;
        placed |= 1u << i;
    }
    if (client != 0) {
        vao->client_streams.client_mask = client;
        gles_vertex_array_plan_client_arrays(vao);
        gles_vertex_stream_table *table = &vao->client_streams;
        for (uint32_t k = 0; k < table->count; k++) {
            gles_vertex_stream *stream = &table->streams[k];
            // Replaces the stream's index in the table with its hardware slot. With two slots
            // already in use, stream 0 gets slot 2.
            stream->slot = gles_vertex_hw_state_add_buffer(vao, stream->stride, stream->divisor);
        }
        for (uint32_t m = client; m != 0; m &= m - 1) {
            const uint32_t i = static_cast<uint32_t>(__builtin_ctz(m));
            const gles_vertex_attrib_format *f = &vao->attribs[i];
            gles_vertex_hw_state_set_attribute(vao, i, table->streams[table->stream_of[i]].slot, 0, glesp_format_of(f));
            offsets[i] = gles_vertex_binding_offset(&vao->bindings[f->binding_index], f);
            placed |= 1u << i;
        }
    }
    // Must be set before glesp_update_layout, which compares it with the published count.
    hw->buffer_count = vao->buffer_count;
    hw->enabled_mask = placed;
    glesp_rebase(vao, placed, offsets);
    glesp_update_layout(hw, placed);
    vao->vertex_state_valid = 1;
}
