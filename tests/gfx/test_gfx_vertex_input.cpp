/*
 * Checks how a vertex input state becomes a template of buffer slots and attributes, and how that
 * template is written out for a draw. The tests build a template, set the buffers the draw needs
 * and call Emit, which sizes the memory, runs the emission and returns the table addresses. These
 * refer to host memory, so the helpers read descriptors straight from them. The draw's buffers are
 * indexed by binding number, whereas descriptors are indexed by slot.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "gfx/draw/vexa_gfx_vertex_input.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_hw_format.h"

namespace {

uint64_t Word64(uint64_t address)
{
    uint64_t v;
    memcpy(&v, reinterpret_cast<const void *>(address), sizeof v);
    return v;
}

uint32_t Word32(uint64_t address)
{
    uint32_t v;
    memcpy(&v, reinterpret_cast<const void *>(address), sizeof v);
    return v;
}

const uint8_t *Desc(const gfx_vertex_input_tables &t, uint32_t slot)
{
    return reinterpret_cast<const uint8_t *>(t.buffers) + GFX_BUFFER_DESC_SIZE * slot;
}

// Reserves what the template asks for in host memory standing in for
// command memory, emits, and checks the emission stayed inside.
class GfxVertexInput : public ::testing::Test {
  protected:
    // The returned addresses point into the memory member, which the next call refills, so they
    // hold only until then.
    gfx_vertex_input_tables Emit(const gfx_vertex_input_template &tmpl)
    {
        gfx_mem_requirements req = {};
        gfx_vertex_input_template_size(&tmpl, &req);
        EXPECT_GE(req.gpu_alignment, 32u);
        // The 64 spare bytes absorb the shifted start and keep a small overrun inside the vector,
        // where the cursor check below can report it.
        memory.assign(req.gpu_size + 64, 0xcd);
        uint8_t *start = memory.data() + 1; // a misaligned start: the emission aligns
        gfx_cmd_cursor cursor = {};
        cursor.gpu = start;
        gfx_vertex_input_tables out;
        gfx_vertex_input_emit(&tmpl, &cursor, &vertex, &out);
        EXPECT_LE(cursor.gpu, start + req.gpu_size) << "emission stays inside the reservation";
        EXPECT_EQ(out.buffers % 32, 0u);
        EXPECT_EQ(out.attributes, out.buffers + GFX_BUFFER_DESC_SIZE * tmpl.slot_count);
        return out;
    }

    std::vector<uint8_t> memory;
    gfx_draw_vertex_state vertex = {};
};

// Binding 0 gets slot 0. Binding 1 has a divisor and needs an even slot plus the next one, so slot
// 1 is left as a continuation and the binding takes 2 and 3. Binding 2 then gets slot 4, which
// makes 5 slots for 3 bindings.
TEST_F(GfxVertexInput, DivisorBindingsTakeAnEvenPairOfSlots)
{
    gfx_vertex_input_state state = {};
    state.binding_count = 3;
    state.bindings[0] = {0, 12, 0};
    state.bindings[1] = {1, 32, 3};
    state.bindings[2] = {2, 8, 0};
    // Bit 2 is clear, so attribute 2 is unused but still takes a place in the table of 4.
    state.attribute_mask = 0b1011;
    state.attribute_count = 4;
    state.attributes[0] = {27, 0, 4};
    state.attributes[1] = {27, 1, 16};
    state.attributes[3] = {27, 2, 0};
    gfx_vertex_input_template tmpl;
    gfx_vertex_input_template_build(&tmpl, &state, nullptr);
    EXPECT_EQ(tmpl.slot_count, 5u);
    EXPECT_EQ(tmpl.bindings[0].slot, 0);
    EXPECT_EQ(tmpl.bindings[1].slot, 2);
    EXPECT_EQ(tmpl.bindings[1].type, GFX_BUFFER_1D_DIVISOR);
    EXPECT_EQ(tmpl.bindings[2].slot, 4);
    EXPECT_EQ(tmpl.attribute_count, 4u);
    EXPECT_TRUE(tmpl.has_divisor);

    vertex.buffers[0] = {0x100040, 1000, 0};
    vertex.buffers[1] = {0x200000, 2000, 8};
    vertex.buffers[2] = {0x300000, 3000, 0};
    gfx_vertex_input_tables t = Emit(tmpl);
    EXPECT_EQ(t.slot_count, 5u);
    EXPECT_EQ(t.attribute_count, 4u);
    const uint32_t types[5] = {GFX_BUFFER_1D, GFX_BUFFER_CONTINUATION, GFX_BUFFER_1D_DIVISOR, GFX_BUFFER_CONTINUATION,
                               GFX_BUFFER_1D};
    for (uint32_t s = 0; s < 5; s++)
        EXPECT_EQ(gfx_desc_get(Desc(t, s), GFX_BUFFER_TYPE), types[s]) << s;
    EXPECT_EQ(gfx_desc_get(Desc(t, 2), GFX_BUFFER_ADDRESS) << 6, 0x200000u);
    EXPECT_EQ(gfx_desc_get(Desc(t, 2), GFX_BUFFER_STRIDE), 32u);
    EXPECT_EQ(gfx_desc_get(Desc(t, 2), GFX_BUFFER_SIZE), 2000u);
    EXPECT_EQ(gfx_desc_get(Desc(t, 4), GFX_BUFFER_ADDRESS) << 6, 0x300000u);
    EXPECT_EQ(gfx_desc_get(Desc(t, 1), GFX_BUFFER_ADDRESS), 0u) << "continuations carry no buffer";

    uint32_t hw = cobj_gpu_format_get_hw_format(27);
    EXPECT_EQ(Word64(t.attributes), gfx_attribute_desc_word(0, true, hw, 4));
    EXPECT_EQ(Word64(t.attributes + 8), gfx_attribute_desc_word(2, true, hw, 16 + 8)) << "extra offset added";
    EXPECT_EQ(Word64(t.attributes + 16), gfx_attribute_desc_empty()) << "unused attribute";
    EXPECT_EQ(Word64(t.attributes + 24), gfx_attribute_desc_word(4, true, hw, 0));

    // Entries are 8 bytes and serve two indices at once: the first word of entry i is the offset
    // of attribute i, the second the stride of slot i. Entry 1 thus gives 16 + 8 = 24 for
    // attribute 1, and entry 2 gives 32 for slot 2.
    ASSERT_NE(t.divisors, 0u);
    EXPECT_EQ(t.divisors % 8, 0u);
    EXPECT_EQ(Word32(t.divisors + 8 * 1), 24u) << "attribute 1: offset plus extra offset";
    EXPECT_EQ(Word32(t.divisors + 8 * 2 + 4), 32u) << "slot 2: its stride";
    EXPECT_EQ(Word32(t.divisors + 8 * 4 + 4), 8u);
}

TEST_F(GfxVertexInput, SpecialAttributesTakeASlotWithoutABuffer)
{
    gfx_vertex_input_state state = {};
    state.binding_count = 1;
    state.bindings[0] = {3, 16, 0};
    state.attribute_mask = 0b1;
    state.attributes[0] = {27, 3, 0};
    // The mode 1 entry has location 6, which raises the attribute count to 7. If the mode 2 entry
    // were fed as well, its location 7 would make it 8.
    gfx_program_special_attributes special = {2, {{1, 6}, {2, 7}}}; // mode 2 is not fed
    gfx_vertex_input_template tmpl;
    gfx_vertex_input_template_build(&tmpl, &state, &special);
    EXPECT_EQ(tmpl.slot_count, 2u);
    EXPECT_EQ(tmpl.binding_count, 2u);
    EXPECT_EQ(tmpl.attribute_count, 7u) << "raised to cover location 6";
    EXPECT_TRUE(tmpl.has_special);
    EXPECT_FALSE(tmpl.has_divisor);

    // Binding 3 is the only one declared, so it gets slot 0, but its buffer is still looked up at
    // index 3.
    vertex.buffers[3] = {0x500000, 64, 4};
    gfx_vertex_input_tables t = Emit(tmpl);
    EXPECT_EQ(gfx_desc_get(Desc(t, 0), GFX_BUFFER_ADDRESS) << 6, 0x500000u);
    const uint8_t *s = Desc(t, 1);
    EXPECT_EQ(gfx_desc_get(s, GFX_BUFFER_TYPE), GFX_BUFFER_1D);
    EXPECT_EQ(gfx_desc_get(s, GFX_BUFFER_ADDRESS), 0u);
    EXPECT_EQ(gfx_desc_get(s, GFX_BUFFER_SIZE), 0u);
    EXPECT_EQ(gfx_desc_get(s, GFX_BUFFER_STRIDE), 0u);
    uint32_t one = cobj_hw_format_for_component_type(5, 1, 0);
    EXPECT_EQ(Word64(t.attributes + 8 * 6), gfx_attribute_desc_word(1, false, one, 0));
    EXPECT_EQ(Word64(t.attributes), gfx_attribute_desc_word(0, true, cobj_gpu_format_get_hw_format(27), 4));
    EXPECT_EQ(t.divisors, 0u) << "no divisor table without divisors";

    gfx_mem_requirements req = {};
    gfx_vertex_input_template_size(&tmpl, &req);
    // This comes to 32 + 32 + 56 + 8 = 128 bytes, with no share for a divisor table.
    EXPECT_EQ(req.gpu_size, 16u * 2 + 32 + 8 * 7 + 8);
}

TEST_F(GfxVertexInput, UnknownBindingsAndEmptyState)
{
    gfx_vertex_input_state state = {};
    state.binding_count = 1;
    state.bindings[0] = {0, 4, 0};
    state.attribute_mask = 0b110;
    state.attributes[1] = {27, 0, 0};
    state.attributes[2] = {27, 9, 0}; // no such binding
    gfx_vertex_input_template tmpl;
    gfx_vertex_input_template_build(&tmpl, &state, nullptr);
    // Binding 9 is not declared, so attribute 2 drops out of the mask, and the count ends after
    // attribute 1, the highest one left.
    EXPECT_EQ(tmpl.attribute_mask, 0b10u);
    EXPECT_EQ(tmpl.attribute_count, 2u);

    gfx_vertex_input_state none = {};
    // Building into the used template again shows that an empty state leaves no slots or
    // attributes behind from the previous one.
    gfx_vertex_input_template_build(&tmpl, &none, nullptr);
    gfx_vertex_input_tables t = Emit(tmpl);
    EXPECT_EQ(t.slot_count, 0u);
    EXPECT_EQ(t.attribute_count, 0u);
}

} // namespace
