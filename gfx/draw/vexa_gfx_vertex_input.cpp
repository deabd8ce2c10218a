// Vertex input templates and attribute emission.

#include "gfx/draw/vexa_gfx_vertex_input.h"

#include <string.h>

#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_hw_format.h"

namespace {

// Component type of the GPU-fed attributes.
const uint32_t kSpecialComponentType = 5;

// Rounds the cursor up to the alignment, which must be a power of two, and moves it past the
// block: from 0x1005 with alignment 32 the block starts at 0x1020. There is no bounds check, so
// the space must have been reserved from gfx_vertex_input_template_size.
uint8_t *gfxp_bump(gfx_cmd_cursor *cursor, uint32_t size, uint32_t alignment)
{
    uintptr_t p = reinterpret_cast<uintptr_t>(cursor->gpu);
    p = (p + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    cursor->gpu = reinterpret_cast<uint8_t *>(p) + size;
    return reinterpret_cast<uint8_t *>(p);
}

void gfxp_put32(uint8_t *p, uint32_t v)
{
    memcpy(p, &v, sizeof v);
}

void gfxp_put64(uint8_t *p, uint64_t v)
{
    memcpy(p, &v, sizeof v);
}

void gfxp_continuation(uint8_t *desc)
{
    memset(desc, 0, GFX_BUFFER_DESC_SIZE);
    gfx_desc_set(desc, GFX_BUFFER_TYPE, GFX_BUFFER_CONTINUATION);
}

uint32_t gfxp_divisor_entries(const gfx_vertex_input_template *tmpl)
{
    // Each table entry serves an attribute in one half and a slot in the other, so the larger
    // count decides: 3 attributes and 5 slots need 5 entries.
    return tmpl->attribute_count > tmpl->slot_count ? tmpl->attribute_count : tmpl->slot_count;
}

} // namespace

void gfx_vertex_input_template_build(gfx_vertex_input_template *tmpl, const gfx_vertex_input_state *state,
                                     const gfx_program_special_attributes *special)
{
    memset(tmpl, 0, sizeof *tmpl);
    const uint64_t empty = gfx_attribute_desc_empty();
    // Locations that nothing fills keep this empty descriptor, so gaps below attribute_count are
    // still emitted as valid entries.
    for (gfx_vertex_attribute_template &a : tmpl->attributes)
        a = {GFX_VERTEX_NO_BINDING, empty};

    uint8_t slot_of[GFX_VERTEX_BINDINGS];
    // 0xFF marks a binding number that was not declared; the attribute loop tests for it.
    memset(slot_of, 0xFF, sizeof slot_of);
    uint32_t slot = 0;
    uint32_t bindings = state->binding_count < GFX_VERTEX_BINDINGS ? state->binding_count : GFX_VERTEX_BINDINGS;
    for (uint32_t i = 0; i < bindings; i++) {
        const gfx_vertex_input_binding &in = state->bindings[i];
        if (in.binding >= GFX_VERTEX_BINDINGS)
            continue;
        gfx_vertex_binding_record &r = tmpl->bindings[tmpl->binding_count++];
        // A plain, a divisor and another plain binding get slots 0, 2 and 4: the divisor rounds 1
        // up to 2 and takes 3 as well. Slots are handed out in rising order, which
        // gfx_vertex_input_emit relies on.
        if (in.divisor != 0) {
            // The divisor's continuation takes the odd slot after an even one.
            slot = (slot + 1) & ~1u;
            r = {static_cast<uint8_t>(slot),
                 GFX_BUFFER_1D_DIVISOR,
                 0,
                 static_cast<uint8_t>(in.binding),
                 in.stride,
                 in.divisor};
            slot += 2;
            tmpl->has_divisor = 1;
        } else {
            r = {static_cast<uint8_t>(slot), GFX_BUFFER_1D, 0, static_cast<uint8_t>(in.binding), in.stride, 0};
            slot += 1;
        }
        // If a binding number appears twice, both records are emitted, but attributes use the slot
        // of the later one.
        slot_of[in.binding] = r.slot;
    }

    static_assert(GFX_VERTEX_ATTRIBUTES == 32, "one mask bit per attribute");
    uint32_t mask = state->attribute_mask;
    for (uint32_t a = 0; a < GFX_VERTEX_ATTRIBUTES; a++) {
        if (!(mask & (1u << a)))
            continue;
        const gfx_vertex_input_attribute &in = state->attributes[a];
        if (in.binding >= GFX_VERTEX_BINDINGS || slot_of[in.binding] == 0xFF) {
            // An attribute without a declared binding leaves the mask and keeps its empty
            // descriptor, so the emit code does not look up a vertex buffer for it.
            mask &= ~(1u << a);
            continue;
        }
        uint32_t hw = cobj_gpu_format_get_hw_format(in.format_id);
        tmpl->attributes[a] = {static_cast<uint8_t>(in.binding),
                               gfx_attribute_desc_word(slot_of[in.binding], true, hw, in.offset)};
        // The loop climbs, so the last attribute sets the count: attributes 0 and 5 give 6, with 1
        // to 4 left empty.
        tmpl->attribute_count = a + 1;
    }
    tmpl->attribute_mask = mask;

    uint32_t specials = special != nullptr ? special->count : 0;
    if (specials > GFX_SPECIAL_ATTRIBUTES)
        specials = GFX_SPECIAL_ATTRIBUTES;
    for (uint32_t i = 0; i < specials; i++) {
        const gfx_special_attribute &s = special->entries[i];
        if (s.mode > 1 || s.location >= GFX_VERTEX_ATTRIBUTES)
            continue;
        tmpl->bindings[tmpl->binding_count++] = {
            static_cast<uint8_t>(slot), GFX_BUFFER_1D, 1, GFX_VERTEX_NO_BINDING, 0, 0};
        uint32_t hw = cobj_hw_format_for_component_type(kSpecialComponentType, 1, 0);
        tmpl->attributes[s.location] = {GFX_VERTEX_NO_BINDING, gfx_attribute_desc_word(slot, false, hw, 0)};
        // A user attribute at the same location gives way to the GPU's.
        tmpl->attribute_mask &= ~(1u << s.location);
        slot += 1;
        // Special locations may come in any order, so the count is only ever raised here.
        if (tmpl->attribute_count < s.location + 1u)
            tmpl->attribute_count = s.location + 1u;
        tmpl->has_special = 1;
    }
    tmpl->slot_count = slot;
}

void gfx_vertex_input_template_size(const gfx_vertex_input_template *tmpl, gfx_mem_requirements *requirements)
{
    if (requirements->gpu_alignment < 32)
        requirements->gpu_alignment = 32;
    // The extra bytes cover the worst padding the emit code can add: up to 31 bytes before a
    // 32-byte aligned table and 7 before an 8-byte aligned one. The tables here and in
    // gfx_vertex_input_emit must change together.
    requirements->gpu_size += GFX_BUFFER_DESC_SIZE * tmpl->slot_count + 32;
    requirements->gpu_size += GFX_ATTRIBUTE_DESC_SIZE * tmpl->attribute_count + 8;
    if (tmpl->has_divisor)
        requirements->gpu_size += 8 * gfxp_divisor_entries(tmpl) + 8;
}

void gfx_vertex_input_emit(const gfx_vertex_input_template *tmpl, gfx_cmd_cursor *cursor,
                           const gfx_draw_vertex_state *vertex, gfx_vertex_input_tables *out)
{
    uint8_t *buffers = gfxp_bump(cursor, GFX_BUFFER_DESC_SIZE * tmpl->slot_count, 32);
    uint8_t *attributes = gfxp_bump(cursor, GFX_ATTRIBUTE_DESC_SIZE * tmpl->attribute_count, 8);
    out->buffers = reinterpret_cast<uint64_t>(buffers);
    out->attributes = reinterpret_cast<uint64_t>(attributes);
    out->slot_count = tmpl->slot_count;
    out->attribute_count = tmpl->attribute_count;
    out->divisors = 0;

    uint32_t next = 0;
    for (uint32_t i = 0; i < tmpl->binding_count; i++) {
        const gfx_vertex_binding_record &r = tmpl->bindings[i];
        // Slots between two records become continuations, both the second half of a divisor pair
        // and a slot skipped by rounding. This works only because the records are sorted by slot.
        for (; next < r.slot; next++)
            gfxp_continuation(buffers + GFX_BUFFER_DESC_SIZE * next);
        uint8_t *desc = buffers + GFX_BUFFER_DESC_SIZE * r.slot;
        memset(desc, 0, GFX_BUFFER_DESC_SIZE);
        gfx_desc_set(desc, GFX_BUFFER_TYPE, r.type);
        // A GPU-fed slot gets just its type; address, size and stride stay zero here.
        if (!r.special) {
            const gfx_vertex_buffer_binding &b = vertex->buffers[r.binding];
            gfx_desc_set(desc, GFX_BUFFER_ADDRESS, b.address >> 6);
            gfx_desc_set(desc, GFX_BUFFER_SIZE, b.size);
            gfx_desc_set(desc, GFX_BUFFER_STRIDE, r.stride);
        }
        next = r.slot + 1u;
    }
    // When the last binding has a divisor, no later record fills its odd slot, so it is filled
    // here.
    for (; next < tmpl->slot_count; next++)
        gfxp_continuation(buffers + GFX_BUFFER_DESC_SIZE * next);

    for (uint32_t a = 0; a < tmpl->attribute_count; a++) {
        const gfx_vertex_attribute_template &t = tmpl->attributes[a];
        uint64_t desc = t.desc;
        if (tmpl->attribute_mask & (1u << a)) {
            // The offset is the descriptor's high word. A template offset of 12 and a draw's extra
            // offset of 20 give 32, while the low word with slot and format stays as built. The
            // template itself is not changed and can serve further draws.
            uint32_t offset = static_cast<uint32_t>(desc >> 32) + vertex->buffers[t.binding].extra_offset;
            desc = (desc & 0xFFFFFFFFu) | static_cast<uint64_t>(offset) << 32;
        }
        gfxp_put64(attributes + GFX_ATTRIBUTE_DESC_SIZE * a, desc);
    }

    // Without a divisor no table is taken from the cursor and its address stays 0, matching the
    // size calculation.
    if (!tmpl->has_divisor)
        return;
    // Per entry: the attribute's offset in the low word, the slot's stride in
    // the high one.
    uint32_t entries = gfxp_divisor_entries(tmpl);
    uint8_t *table = gfxp_bump(cursor, 8 * entries, 8);
    // Entries of attributes outside the mask and of slots without a record are not written below,
    // so they must start as zero.
    memset(table, 0, 8 * entries);
    for (uint32_t a = 0; a < tmpl->attribute_count; a++)
        if (tmpl->attribute_mask & (1u << a)) {
            const gfx_vertex_attribute_template &t = tmpl->attributes[a];
            gfxp_put32(table + 8 * a, static_cast<uint32_t>(t.desc >> 32) + vertex->buffers[t.binding].extra_offset);
        }
    for (uint32_t i = 0; i < tmpl->binding_count; i++) {
        const gfx_vertex_binding_record &r = tmpl->bindings[i];
        // The two halves of an entry are indexed differently: attribute 2 writes byte 16, while
        // the binding in slot 3 writes its stride at byte 28.
        gfxp_put32(table + 8 * r.slot + 4, r.stride);
    }
    out->divisors = reinterpret_cast<uint64_t>(table);
}
