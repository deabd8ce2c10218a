// The current capture of a command buffer: what begin makes current, the
// resume offsets it keeps and what end hands back.

#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/draw/vexa_gfx_cmd_xfb.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

class GfxCmdXfbTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        // The third buffer is left empty on purpose, so an unused binding between used ones has to
        // keep its place.
        const gfx_buffer_range buffers[GFX_XFB_BUFFERS] = {{0x10000, 256}, {0x20000, 64}, {0, 0}, {0x40000, 16}};
        gfx_xfb_state_init(&state, 0x9000, buffers, 2);
    }
    gfx_xfb_state state = {};
};

TEST_F(GfxCmdXfbTest, StateInitKeepsRecordBuffersAndMode)
{
    EXPECT_EQ(state.record, 0x9000u);
    EXPECT_EQ(state.buffers[0].address, 0x10000u);
    EXPECT_EQ(state.buffers[1].size, 64u);
    EXPECT_EQ(state.buffers[2].address, 0u);
    EXPECT_EQ(state.buffers[3].address, 0x40000u);
    EXPECT_EQ(state.mode, 2u);
}

TEST_F(GfxCmdXfbTest, BeginMakesTheStateCurrentWithZeroOffsetsAsNone)
{
    const uint64_t offsets[GFX_XFB_BUFFERS] = {0, 48, 0, 8};
    gfx_cmd_begin_xfb(&cb, &state, offsets);
    // A reference into the command buffer, so the checks read the stored capture and not the
    // fixture's state.
    const gfx_cmd_capture &capture = cb.draw.capture;
    EXPECT_EQ(capture.active, 1u);
    EXPECT_EQ(capture.state.record, 0x9000u);
    EXPECT_EQ(capture.state.buffers[1].address, 0x20000u);
    EXPECT_EQ(capture.state.mode, 2u);
    // A zero offset means there is nothing to resume from and is stored as the none marker, while
    // 48 and 8 are kept as given.
    EXPECT_EQ(capture.offsets[0], GFX_XFB_OFFSET_NONE);
    EXPECT_EQ(capture.offsets[1], 48u);
    EXPECT_EQ(capture.offsets[2], GFX_XFB_OFFSET_NONE);
    EXPECT_EQ(capture.offsets[3], 8u);

    state.record = 0xA000; // the command buffer keeps its own copy
    EXPECT_EQ(cb.draw.capture.state.record, 0x9000u);

    // Null offsets count as none for each buffer. The capture above is still active, so this begin
    // also replaces it and picks up the new record.
    gfx_cmd_begin_xfb(&cb, &state, nullptr);
    for (uint64_t offset : cb.draw.capture.offsets)
        EXPECT_EQ(offset, GFX_XFB_OFFSET_NONE);
    EXPECT_EQ(cb.draw.capture.state.record, 0xA000u);
}

TEST_F(GfxCmdXfbTest, EndHandsBackTheOffsetsOnlyOfAnActiveCapture)
{
    const uint64_t offsets[GFX_XFB_BUFFERS] = {16, 0, 32, 0};
    gfx_cmd_begin_xfb(&cb, &state, offsets);
    uint64_t out[GFX_XFB_BUFFERS] = {1, 1, 1, 1};
    // Copies the offsets out before clearing the capture. They come back as stored, so the zeros
    // passed to begin return as the none marker.
    gfx_cmd_end_xfb(&cb, out);
    EXPECT_EQ(out[0], 16u);
    EXPECT_EQ(out[1], GFX_XFB_OFFSET_NONE);
    EXPECT_EQ(out[2], 32u);
    EXPECT_EQ(out[3], GFX_XFB_OFFSET_NONE);
    EXPECT_EQ(cb.draw.capture.active, 0u);
    EXPECT_EQ(cb.draw.capture.state.record, 0u) << "no state stays current";

    // Filled with 7 to show that an end without an active capture leaves the caller's array alone.
    uint64_t untouched[GFX_XFB_BUFFERS] = {7, 7, 7, 7};
    gfx_cmd_end_xfb(&cb, untouched);
    for (uint64_t offset : untouched)
        EXPECT_EQ(offset, 7u);
    // A null output is accepted here, where no capture is active.
    gfx_cmd_end_xfb(&cb, nullptr);
    EXPECT_EQ(cb.draw.capture.active, 0u);
}

} // namespace
