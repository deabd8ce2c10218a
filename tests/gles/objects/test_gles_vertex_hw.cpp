// The draw-time vertex set-up on a whole context with a complete draw
// framebuffer: the GPU vertex state built from the bound vertex array
// (shared slots, base offsets, current values), the index buffer and range
// of indexed draws, the copies into the render batch, the swap of
// identical layouts, and what a failed vertex buffer binding does.

#include <GLES3/gl32.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "gles/objects/vexa_gles_vertex_hw.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"
#include "tests/gles/objects/vexa_gles_draw_target.h"

namespace {

using Error = std::pair<uint32_t, std::string>;
const Error kNoError = {GLES_ERROR_NONE, ""};

// What the back end was asked to bind.
struct Binding {
    uint32_t count = 0;
    std::vector<gfx_buffer_range> buffers;
    std::vector<uint64_t> offsets;
};
// Global because the hook gets no pointer to the test. There is one entry per call, and SetUp
// empties the list, so tests count from zero.
std::vector<Binding> g_bindings;
// What the hook returns; anything but 0 tells the driver that the binding failed.
uint32_t g_bind_status = 0;

// Takes the back end's place and logs every attempt, including those it then reports as failed.
// The arrays are copied, as they belong to the caller and may not outlast the call.
uint32_t bind_hook(gfx_command_buffer *buffer, uint32_t first, uint32_t count, const gfx_buffer_range *buffers,
                   const uint64_t *offsets)
{
    (void)buffer;
    // Slots are bound in one run from 0, so entry i of a Binding is slot i.
    EXPECT_EQ(first, 0u);
    Binding b;
    b.count = count;
    b.buffers.assign(buffers, buffers + count);
    b.offsets.assign(offsets, offsets + count);
    g_bindings.push_back(b);
    return g_bind_status;
}

// Tests describe attributes with pointer, then call prepare, which declares the program's inputs
// and runs the vertex set-up of one draw. Results are read from three places: the state of the
// bound vertex array through hw(), the draw record in draw_, and the bindings logged by the hook.
// The context has a complete draw framebuffer throughout.
class GlesVertexHwTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        gles_current_context = a_;
        colour_ = gles_test_bind_draw_target(a_, device_);
        g_bindings.clear();
        g_bind_status = 0;
        glesp_vertex_set_bind_hook(bind_hook);
    }

    // The order matters. The colour attachment is unbound and the context destroyed before colour_
    // is freed, so the framebuffer never refers to a freed attachment. a_ is cleared because the
    // context is already gone when the base class tears down. It may also be null on entry if
    // set-up failed.
    void TearDown() override
    {
        glesp_vertex_set_bind_hook(nullptr);
        gles_current_context = nullptr;
        if (a_ != nullptr) {
            gles_bind_framebuffer(a_, GL_FRAMEBUFFER, 0);
            gles_context_destroy(a_);
            a_ = nullptr;
        }
        colour_.reset();
        GlesBufferTest::TearDown();
    }

    // The buffer stays bound to the target, and a pointer call that follows uses it. An element
    // buffer becomes part of the bound vertex array, so bind the array first. Without data the
    // contents are zeros.
    GLuint new_buffer(GLenum target, uint32_t size, const void *data = nullptr)
    {
        GLuint name = 0;
        gles_gen_buffers(a_, 1, &name);
        gles_bind_buffer(a_, target, name);
        std::vector<uint8_t> zeros(size);
        gles_buffer_data(a_, target, size, data != nullptr ? data : zeros.data(), GL_STATIC_DRAW);
        EXPECT_EQ(take_error(a_), kNoError);
        return name;
    }

    // The offset counts from the start of the bound array buffer, or is an application address
    // when none is bound. A failed ASSERT in here leaves only this helper, not the test that
    // called it.
    void pointer(uint32_t index, int32_t size, uint32_t type, int32_t stride, uintptr_t offset)
    {
        gles_vertex_attrib_pointer(a_, index, size, type, 0, 0, stride, reinterpret_cast<const void *>(offset));
        gles_enable_vertex_attrib_array(a_, index);
        ASSERT_EQ(take_error(a_), kNoError);
    }

    // One vertex set-up as a draw makes it.
    bool prepare(uint16_t inputs, uint32_t index_code, uintptr_t indices, int32_t count, int32_t first = 0,
                 uint8_t range_known = 0, uint32_t start = 0, uint32_t end = 0, int32_t instances = 1)
    {
        gles_vertex_set_program_inputs(a_, inputs, 0, 0, 0);
        draw_ = gles_draw_get_state(a_);
        EXPECT_NE(draw_, nullptr);
        // Clears what an earlier prepare left in the draw record, so that read_count and the range
        // describe this draw alone.
        gles_draw_call_reset(draw_);
        // Passed by address: the set-up raises it once it has worked out the range itself, and
        // tests can look at it afterwards.
        known_ = range_known;
        return gles_draw_prepare_vertices(a_, draw_, index_code, indices, count, instances, first, &known_, start, end,
                                          0, 0);
    }

    // The state belongs to the vertex array bound now. After another array is bound this returns a
    // different state, so keep the pointer if the old one is still needed.
    gles_vertex_hw_state *hw() { return gles_vertex_array_get_bound(a_)->hw_state; }

    std::unique_ptr<GlesFakeAttachable> colour_;
    gles_draw_call_state *draw_ = nullptr;
    uint8_t known_ = 0;
};

// Attributes 0 and 1 share buffer and stride and start at bytes 8 and 20. The lower start becomes
// the slot's base offset, 8, and the attributes keep what is left: 8 - 8 = 0 and 20 - 8 = 12.
TEST_F(GlesVertexHwTest, AttributesOfOneBufferShareASlotRebasedToTheirLowestOffset)
{
    bind_new_array();
    new_buffer(GL_ARRAY_BUFFER, 256);
    pointer(0, 3, GL_FLOAT, 24, 8);
    pointer(1, 2, GL_FLOAT, 24, 20);
    // A third attribute of the buffer with another stride needs a slot of
    // its own.
    pointer(2, 4, GL_UNSIGNED_BYTE, 4, 0);
    // Mask 0x7 makes attributes 0, 1 and 2 inputs of the program.
    ASSERT_TRUE(prepare(0x7, 0, 0, 3));
    EXPECT_EQ(take_error(a_), kNoError);
    gles_vertex_hw_state *state = hw();
    const gles_vertex_array *vao = gles_vertex_array_get_bound(a_);
    ASSERT_EQ(state->buffer_count, 2u);
    EXPECT_EQ(state->attribs[0].slot, 0u);
    EXPECT_EQ(state->attribs[1].slot, 0u);
    EXPECT_EQ(state->attribs[2].slot, 1u);
    EXPECT_EQ(state->offsets[0], 0u);
    EXPECT_EQ(state->offsets[1], 12u);
    EXPECT_EQ(state->base_offsets[0], 8u);
    EXPECT_EQ(state->offsets[2], 0u);
    EXPECT_EQ(state->base_offsets[1], 0u);
    EXPECT_EQ(state->slots[0].stride, 24u);
    EXPECT_EQ(state->slots[1].stride, 4u);
    EXPECT_EQ(state->attribs[0].format, 124u);
    EXPECT_EQ(state->attribs[1].format, 117u);
    EXPECT_EQ(state->attribs[2].format, 44u);
    const uint64_t address = gles_buffer_get_gpu_address(vao->bindings[0].buffer);
    EXPECT_NE(address, 0u);
    // The slot keeps the buffer's own start and full size. The base offset is held beside the
    // address and not added to it, so adding it again when reading the slot is right.
    EXPECT_EQ(state->buffers[0].address, address);
    EXPECT_EQ(state->buffers[0].size, 256u);
    // The back end got both slots with their base offsets.
    ASSERT_EQ(g_bindings.size(), 1u);
    ASSERT_EQ(g_bindings[0].count, 2u);
    EXPECT_EQ(g_bindings[0].buffers[0].address, address);
    EXPECT_EQ(g_bindings[0].offsets[0], 8u);
    EXPECT_EQ(g_bindings[0].offsets[1], 0u);
    // The layout carries the three attributes.
    EXPECT_EQ(state->layout.enabled_mask, 0x7u);
    // One past the highest enabled attribute, here 2 + 1.
    EXPECT_EQ(state->layout.attrib_end, 3u);
    EXPECT_EQ(state->layout.offsets[1], 12u);
    // The array's bindings were both read.
    EXPECT_EQ(draw_->read_count, 1u);
    // Both ends are inclusive: three vertices from 0 are 0 to 2.
    EXPECT_EQ(draw_->range_start, 0u);
    EXPECT_EQ(draw_->range_end, 2u);
}

// Attribute 5 has no array, so the set-up copies the table of current values into memory the GPU
// can read and points a slot at it. Each value takes 16 bytes, which puts attribute 5 at 5 * 16 =
// 80.
TEST_F(GlesVertexHwTest, ADisabledAttributeReadsItsCurrentValueCopiedOncePerBatch)
{
    bind_new_array();
    gles_vertex_attrib4f(a_, 5, 1.0f, 2.0f, 3.0f, 4.0f);
    // Attribute indices end at 15, so 16 is the first one refused.
    gles_vertex_attrib4f(a_, 16, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<index> is invalid"));
    ASSERT_TRUE(prepare(1u << 5, 0, 0, 3));
    gles_vertex_hw_state *state = hw();
    const uint32_t slot = state->attribs[5].slot;
    // The slot number is used as an index from here on, so a bad one has to stop the test.
    ASSERT_LT(slot, state->buffer_count);
    EXPECT_EQ(state->attribs[5].format, 131u);
    // A stride of zero makes every vertex read the same value.
    EXPECT_EQ(state->slots[slot].stride, 0u);
    EXPECT_EQ(state->buffers[slot].size, GLES_VERTEX_VALUES_SIZE);
    // Attribute 5 is fetched 80 bytes into the copy.
    EXPECT_EQ(state->base_offsets[slot] + state->offsets[5], 80u);
    // The slot's address is fetched at each call, so the same lambda reads the second copy later
    // on. It uses the GPU address as a CPU pointer and so relies on the two being equal here.
    auto read = [&](float out[4]) {
        const uint64_t at = state->buffers[slot].address + 80u;
        memcpy(out, reinterpret_cast<const void *>(static_cast<uintptr_t>(at)), 4 * sizeof(float));
    };
    float v[4];
    read(v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 2, 3, 4}));
    const uint32_t copies = a_->current_attribs.copies;
    const uint64_t first_copy = state->buffers[slot].address;
    // Unchanged values in the same batch: no new copy.
    ASSERT_TRUE(prepare(1u << 5, 0, 0, 3));
    EXPECT_EQ(a_->current_attribs.copies, copies);
    EXPECT_EQ(state->buffers[slot].address, first_copy);
    // A new value is copied again and the slot follows it.
    gles_vertex_attrib4f(a_, 5, 5.0f, 6.0f, 7.0f, 8.0f);
    ASSERT_TRUE(prepare(1u << 5, 0, 0, 3));
    EXPECT_EQ(a_->current_attribs.copies, copies + 1);
    // The new value goes to a new place and not over the first copy, which an earlier draw of the
    // batch may still read.
    EXPECT_NE(state->buffers[slot].address, first_copy);
    read(v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{5, 6, 7, 8}));
}

// A current value can be float, signed or unsigned, and the type is part of the attribute's
// format. Each change of type moves a counter in the context; the vertex array records the count
// it was built for and so can tell that its formats are out of date.
TEST_F(GlesVertexHwTest, ACurrentValueOfAnotherTypeRebuildsWithItsTypeCode)
{
    bind_new_array();
    ASSERT_TRUE(prepare(1u << 3, 0, 0, 3));
    EXPECT_EQ(hw()->attribs[3].format, 131u);
    const uint32_t changes = a_->current_attribs.type_changes;
    gles_vertex_attrib_i4ui(a_, 3, 7, 8, 9, 10);
    EXPECT_EQ(a_->current_attribs.type_changes, changes + 1);
    ASSERT_TRUE(prepare(1u << 3, 0, 0, 3));
    EXPECT_EQ(hw()->attribs[3].format, GLES_ATTRIB_TYPE_UINT);
    EXPECT_EQ(gles_vertex_array_get_bound(a_)->type_changes_seen, changes + 1);
    gles_vertex_attrib_i4i(a_, 4, -1, 0, 0, 0);
    // By now attribute 3 is unsigned and attribute 4 signed, so the reset has two different types
    // to put back to the initial code.
    gles_vertex_current_types_reset(&a_->current_attribs);
    for (uint16_t type : a_->current_attribs.types)
        EXPECT_EQ(type, 131u);
}

// The range skips the restart index: {3, 0xFFFF, 1} gives 1 to 3. Counting 0xFFFF as a vertex
// would stretch the range to 65535.
TEST_F(GlesVertexHwTest, ClientIndicesWithRestartGiveTheirRangeAndACopy)
{
    gles2_enable(a_, GL_PRIMITIVE_RESTART_FIXED_INDEX);
    static const uint16_t indices[3] = {3, 0xFFFF, 1};
    const uint32_t code = GLES_INDEX_U16 | GLES_INDEX_RESTART;
    ASSERT_TRUE(prepare(0, code, reinterpret_cast<uintptr_t>(indices), 3));
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(draw_->range_start, 1u);
    EXPECT_EQ(draw_->range_end, 3u);
    EXPECT_EQ(known_, 1u);
    gles_vertex_hw_state *state = hw();
    ASSERT_EQ(state->index_size, sizeof(indices));
    // Checked before the contents: comparing the application's array with itself would prove
    // nothing.
    ASSERT_NE(state->index_address, reinterpret_cast<uintptr_t>(indices));
    EXPECT_EQ(state->index_address % 64u, 0u);
    EXPECT_EQ(
        memcmp(reinterpret_cast<const void *>(static_cast<uintptr_t>(state->index_address)), indices, sizeof(indices)),
        0);
    // A given range is kept.
    ASSERT_TRUE(prepare(0, code, reinterpret_cast<uintptr_t>(indices), 3, 0, 1, 0, 7));
    // Had the indices been scanned again, the end would have been 3; 7 is the caller's value.
    EXPECT_EQ(draw_->range_end, 7u);
}

// There are two kinds of refusal. An index above the largest signed 32-bit value ends the draw
// without a GL error, while a null pointer with no element buffer bound raises one.
TEST_F(GlesVertexHwTest, ClientIndicesThatCannotBeDrawn)
{
    static const uint32_t high[2] = {0x80000000u, 1u};
    EXPECT_FALSE(prepare(0, GLES_INDEX_U32, reinterpret_cast<uintptr_t>(high), 2));
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_FALSE(prepare(0, GLES_INDEX_U16, 0, 3));
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "input buffer pointer is NULL"));
}

TEST_F(GlesVertexHwTest, ElementBufferIndicesFromTheirOffset)
{
    static const uint16_t indices[6] = {4, 2, 9, 7, 7, 7};
    // Comes before new_buffer, because the element buffer binding is stored in the vertex array.
    bind_new_array();
    new_buffer(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices);
    const gles_buffer *element = gles_vertex_array_get_bound(a_)->element_buffer;
    ASSERT_NE(element, nullptr);
    // The offset is in bytes: 2 skips the first 16-bit index, so the three read are 2, 9 and 7,
    // with the range 2 to 9.
    ASSERT_TRUE(prepare(0, GLES_INDEX_U16, 2, 3));
    EXPECT_EQ(draw_->range_start, 2u);
    EXPECT_EQ(draw_->range_end, 9u);
    EXPECT_EQ(hw()->index_address, gles_buffer_get_gpu_address(element) + 2);
    // Everything from the offset to the end of the buffer, 12 - 2 = 10 bytes, and not just the 6
    // bytes of the three indices drawn.
    EXPECT_EQ(hw()->index_size, sizeof(indices) - 2);
    // No attribute is an input here, so the one read recorded is the element buffer.
    EXPECT_EQ(draw_->read_count, 1u);
    // An offset equal to the buffer's size draws nothing, silently, with
    // the range given or not.
    EXPECT_FALSE(prepare(0, GLES_INDEX_U16, sizeof(indices), 3));
    EXPECT_FALSE(prepare(0, GLES_INDEX_U16, sizeof(indices), 3, 0, 1, 0, 2));
    EXPECT_EQ(take_error(a_), kNoError);
}

TEST_F(GlesVertexHwTest, ClientArraysAreCopiedFromTheFirstVertexDrawn)
{
    // The default vertex array reads application memory.
    static const float positions[8] = {0, 1, 10, 11, 20, 21, 30, 31};
    pointer(0, 2, GL_FLOAT, 0, reinterpret_cast<uintptr_t>(positions));
    // Two vertices from vertex 2 on. With a stride argument of 0 the positions are tightly packed,
    // two floats or 8 bytes each.
    ASSERT_TRUE(prepare(0x1, 0, 0, 2, 2));
    gles_vertex_hw_state *state = hw();
    ASSERT_EQ(state->buffer_count, 1u);
    EXPECT_EQ(state->slots[0].stride, 8u);
    // The slot's address counts from vertex 0, so vertex 2 is found at 2 * 8 = 16. The test reads
    // nothing below that, as the copy need only hold the vertices drawn.
    const uint64_t at = state->buffers[0].address + 2 * 8u;
    float copied[4];
    memcpy(copied, reinterpret_cast<const void *>(static_cast<uintptr_t>(at)), sizeof(copied));
    EXPECT_EQ(std::vector<float>(copied, copied + 4), (std::vector<float>{20, 21, 30, 31}));
    // An enabled array of a named vertex array without a buffer reads no
    // client memory, and with no slot at all nothing is drawn.
    bind_new_array();
    gles_enable_vertex_attrib_array(a_, 0);
    EXPECT_FALSE(prepare(0x1, 0, 0, 2, 2));
    EXPECT_EQ(hw()->buffer_count, 0u);
    EXPECT_EQ(take_error(a_), kNoError);
}

TEST_F(GlesVertexHwTest, IdenticalLayoutsAreSwappedInsteadOfEmittedAgain)
{
    // The GL_ARRAY_BUFFER binding is not part of a vertex array, so this one buffer serves all the
    // arrays bound below.
    new_buffer(GL_ARRAY_BUFFER, 128);
    const GLuint first = bind_new_array();
    pointer(0, 4, GL_FLOAT, 16, 0);
    ASSERT_TRUE(prepare(0x1, 0, 0, 3));
    gles_vertex_hw_state *a = hw();
    EXPECT_EQ(a_->vertex_frame.current, a);
    // The layout of the current state marks its changes in the frame's flags. When another state
    // takes over, the old one is pointed back at its own flags, so later changes to it cannot
    // disturb the frame.
    EXPECT_EQ(a->layout.dirty, &a_->vertex_frame.layout_dirty);
    EXPECT_EQ(a_->vertex_frame.layout_dirty & GLES_VERTEX_LAYOUT_DIRTY, GLES_VERTEX_LAYOUT_DIRTY);
    // The back end emitted the layout.
    a_->vertex_frame.layout_dirty = 0;
    bind_new_array();
    pointer(0, 4, GL_FLOAT, 16, 0);
    ASSERT_TRUE(prepare(0x1, 0, 0, 3));
    gles_vertex_hw_state *b = hw();
    ASSERT_NE(a, b);
    EXPECT_EQ(a_->vertex_frame.current, b);
    // Stays clear because the second array's layout equals the one already emitted: the states are
    // swapped without a new layout. The vertex buffers are bound again all the same.
    EXPECT_EQ(a_->vertex_frame.layout_dirty, 0u);
    EXPECT_EQ(b->layout.dirty, &a_->vertex_frame.layout_dirty);
    EXPECT_EQ(a->layout.dirty, &a->own_dirty);
    // Another stride is another layout.
    bind_new_array();
    pointer(0, 4, GL_FLOAT, 32, 0);
    ASSERT_TRUE(prepare(0x1, 0, 0, 3));
    EXPECT_EQ(a_->vertex_frame.layout_dirty & GLES_VERTEX_LAYOUT_DIRTY, GLES_VERTEX_LAYOUT_DIRTY);
    // Each switch bound the vertex buffers.
    EXPECT_EQ(g_bindings.size(), 3u);
    // Back on the first array with nothing changed but the array.
    gles_bind_vertex_array(a_, first);
    ASSERT_TRUE(prepare(0x1, 0, 0, 3));
    // The first array's state is taken up again as it was, which costs one more binding of the
    // vertex buffers.
    EXPECT_EQ(a_->vertex_frame.current, a);
    EXPECT_EQ(g_bindings.size(), 4u);
    // The same array again binds nothing more.
    ASSERT_TRUE(prepare(0x1, 0, 0, 3));
    EXPECT_EQ(g_bindings.size(), 4u);
}

// A failed binding must not be remembered as done. Otherwise the next draw, with nothing changed,
// would skip it and run with vertex buffers that were never bound.
TEST_F(GlesVertexHwTest, AFailedVertexBufferBindingEndsTheDrawAndIsTriedAgain)
{
    bind_new_array();
    new_buffer(GL_ARRAY_BUFFER, 64);
    pointer(0, 4, GL_FLOAT, 16, 0);
    g_bind_status = 2;
    EXPECT_FALSE(prepare(0x1, 0, 0, 3));
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_OUT_OF_MEMORY);
    g_bind_status = 0;
    ASSERT_TRUE(prepare(0x1, 0, 0, 3));
    EXPECT_EQ(take_error(a_), kNoError);
    // One entry for the failed attempt and one for the retry.
    EXPECT_EQ(g_bindings.size(), 2u);
    // An array draw whose last vertex lies beyond the largest signed first.
    ASSERT_TRUE(prepare(0x1, 0, 0, 2, 0x7FFFFFFF));
    // The last vertex is 0x7FFFFFFF + 2 - 1 = 0x80000000, which fits only because the range is
    // unsigned; signed arithmetic would overflow.
    EXPECT_EQ(draw_->range_start, 0x7FFFFFFFu);
    EXPECT_EQ(draw_->range_end, 0x80000000u);
}

// Calls the GLES1 range function directly, without prepare. For arrays the range runs from first
// to first + count - 1, so 3 vertices from 4 give 4 to 6; for indices it is the lowest and highest
// value read.
TEST_F(GlesVertexHwTest, Gles1RangesOfDrawsWithoutAGivenOne)
{
    gles_draw_call_state *draw = gles_draw_get_state(a_);
    ASSERT_NE(draw, nullptr);
    EXPECT_TRUE(gles1_draw_index_range(a_, draw, 0, 0, 3, 1, 4, 0));
    EXPECT_EQ(draw->range_start, 4u);
    EXPECT_EQ(draw->range_end, 6u);
    // The last vertex lies beyond the largest signed first.
    EXPECT_TRUE(gles1_draw_index_range(a_, draw, 0, 0, 2, 1, 0x7FFFFFFF, 0));
    EXPECT_EQ(draw->range_end, 0x80000000u);
    static const uint16_t indices[3] = {5, 2, 9};
    EXPECT_TRUE(gles1_draw_index_range(a_, draw, GLES_INDEX_U16, reinterpret_cast<uintptr_t>(indices), 3, 1, 0, 0));
    EXPECT_EQ(draw->range_start, 2u);
    EXPECT_EQ(draw->range_end, 9u);
    // No pointer: the empty range.
    EXPECT_TRUE(gles1_draw_index_range(a_, draw, GLES_INDEX_U16, 0, 3, 1, 0, 0));
    // A start above the end marks a range without vertices. The call still succeeds and raises no
    // error, unlike the null pointer in the set-up tested above.
    EXPECT_EQ(draw->range_start, 0xFFFFFFFFu);
    EXPECT_EQ(draw->range_end, 0u);
    static const uint32_t high[1] = {0x80000000u};
    // The same limit as for client indices above: 0x80000000 is refused without a GL error.
    EXPECT_FALSE(gles1_draw_index_range(a_, draw, GLES_INDEX_U32, reinterpret_cast<uintptr_t>(high), 1, 1, 0, 0));
    EXPECT_EQ(take_error(a_), kNoError);
}

} // namespace
