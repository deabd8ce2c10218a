// Command-buffer operations that change the bound state, upload small data
// for the next draw, blit and make mipmaps.

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/draw/vexa_gfx_cmd_blit.h"
#include "gfx/draw/vexa_gfx_cmd_state.h"
#include "gfx/draw/vexa_gfx_cmd_upload.h"
#include "tests/gfx/gfx_fixture.h"

#include <string.h>

#include <vector>

namespace {

// Sets up a command buffer on a real backend context. The buffer holds pointers to bc and its host
// allocator, so it is initialised after the context and ended before the base fixture takes the
// context down.
class GfxCmdStateTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        gfx_cmd_buffer_clear(&cb);
        ASSERT_EQ(gfx_cmd_buffer_init(&cb, &bc, &bc.host_allocator, 0, 0, 0), 0u);
    }

    void TearDown() override
    {
        gfx_cmd_buffer_term(&cb);
        GfxTest::TearDown();
    }

    gfx_command_buffer cb;
};

TEST_F(GfxCmdStateTest, VertexBuffersKeepAlignedStartsOnly)
{
    // Buffer 0 starts at 0x10000 + 64 = 0x10040, leaving 1024 - 64 = 960 bytes. Offset 4 would
    // give a start that is not aligned enough, so buffer 1 keeps its base and full size and
    // carries the 4 in extra_offset.
    const gfx_buffer_range buffers[3] = {{0x10000, 1024}, {0x10000, 1024}, {0x20040, 256}};
    const uint64_t offsets[3] = {64, 4, 0};
    ASSERT_EQ(gfx_cmd_bind_vertex_buffers(&cb, 2, 3, buffers, offsets), 0u);
    // Points into the draw state, so it also shows the result of the second bind below.
    const gfx_vertex_buffer_binding *b = cb.draw_state.vertex.buffers;
    struct Expect {
        uint64_t address;
        uint32_t size, extra;
    } expect[3] = {{0x10040, 960, 0}, {0x10000, 1024, 4}, {0x20040, 256, 0}};
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        // The first binding is 2, so buffer i lands in binding 2 + i.
        EXPECT_EQ(b[2 + i].address, expect[i].address);
        EXPECT_EQ(b[2 + i].size, expect[i].size);
        EXPECT_EQ(b[2 + i].extra_offset, expect[i].extra);
    }
    EXPECT_EQ(b[1].address, 0u) << "bindings before the first are left alone";

    // Bindings past the draw state's last one are left out.
    ASSERT_EQ(gfx_cmd_bind_vertex_buffers(&cb, GFX_VERTEX_BINDINGS - 1, 2, buffers, offsets), 0u);
    // Only the first of the two buffers fits in the last binding, again at 0x10000 + 64. The
    // second would land one past the array.
    EXPECT_EQ(b[GFX_VERTEX_BINDINGS - 1].address, 0x10040u);
}

} // namespace

namespace {

// A GPU stream over one buffer of ours that records what was asked of it.
class GfxCmdUploadTest : public GfxCmdStateTest {
  protected:
    void SetUp() override
    {
        GfxCmdStateTest::SetUp();
        memory = {};
        // The stream calls take whenever it needs a chunk and passes this back as self, which is
        // how the static function reaches the fixture's fields.
        gfxp_cmd_stream_init(&memory.gpu_stream, this, &GfxCmdUploadTest::take, 16, 0);
        // The buffer's own memory pointer is kept so that TearDown can put it back.
        saved = cb.memory;
        cb.memory = &memory;
    }
    void TearDown() override
    {
        // Restored before the base TearDown ends the command buffer, so that the buffer does not
        // end while pointing at this fixture's memory.
        cb.memory = saved;
        GfxCmdStateTest::TearDown();
    }

    // Chunk source of the stream. It notes the size before deciding, so refused requests are
    // counted too. A refusal returns 2 and leaves *chunk alone. Each success hands out the start
    // of the same store, so a second chunk would overlay the first.
    static uint32_t take(void *self, uint64_t size, uint64_t alignment, uint8_t **chunk)
    {
        auto *t = static_cast<GfxCmdUploadTest *>(self);
        t->asked.push_back(size);
        if (t->fail || size > sizeof t->store)
            return 2;
        (void)alignment; // the store is aligned beyond what is asked
        *chunk = t->store;
        return 0;
    }

    // Aligned to 64 bytes, more than the 16 that push data needs, which lets take ignore the
    // alignment it is given.
    alignas(64) uint8_t store[1024];
    std::vector<uint64_t> asked;
    bool fail = false;
    gfx_cmd_memory memory;
    gfx_cmd_memory *saved = nullptr;
};

TEST_F(GfxCmdUploadTest, PushConstantsReserveSlackAndDescribeRows)
{
    uint8_t data[20];
    for (uint32_t i = 0; i < sizeof data; i++)
        data[i] = uint8_t(i + 1);
    ASSERT_EQ(gfx_cmd_push_constants(&cb, 0, sizeof data, data), 0u);
    ASSERT_EQ(asked.size(), 1u);
    // 20 bytes of data plus 16 of slack, so the start can be moved up to a 16-byte boundary and
    // the data still fits.
    EXPECT_EQ(asked[0], 36u);

    const gfx_push_entry &e = cb.draw_state.push[0];
    ASSERT_NE(e.data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e.data) % 16, 0u);
    EXPECT_EQ(memcmp(e.data, data, sizeof data), 0);
    // The low bits hold the number of 16-byte rows minus one: 20 bytes fill two rows, stored as 1.
    EXPECT_EQ(e.descriptor & 0xFFFu, 1u);
    // The address starts at bit 8. Being 16-byte aligned, its four lowest bits are zero, so bits 8
    // to 11 are clear and the 0xFFF mask above sees the row count alone.
    EXPECT_EQ(e.descriptor >> 8, uint64_t(reinterpret_cast<uintptr_t>(e.data)));
    // The cursor stops 20 bytes after the start, so slack that was not needed goes back to the
    // stream.
    EXPECT_EQ(memory.gpu_stream.cursor, static_cast<const uint8_t *>(e.data) + sizeof data)
        << "committed to the end of the data";
}

TEST_F(GfxCmdUploadTest, PushEntryOfEachStage)
{
    const uint32_t value = 7;
    // Without per-stage entries, stages 0 and 4 share entry 0 and stage 5 uses entry 1. With them,
    // each stage listed uses the entry of its own number.
    struct Case {
        uint8_t per_stage;
        uint32_t stage;
        uint32_t entry;
    } cases[] = {{0, 0, 0}, {0, 4, 0}, {0, 5, 1}, {1, 4, 4}, {1, 5, 5}, {1, 2, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "per-stage " << int(c.per_stage) << " stage " << c.stage);
        // Cleared for each case, so a pointer found afterwards can only come from this push.
        memset(cb.draw_state.push, 0, sizeof cb.draw_state.push);
        cb.draw_state.per_stage_push = c.per_stage;
        ASSERT_EQ(gfx_cmd_push_constants(&cb, c.stage, sizeof value, &value), 0u);
        // Looks at every entry, so a push that also wrote a second one would fail here.
        for (uint32_t i = 0; i < GFX_PUSH_ENTRIES; i++)
            EXPECT_EQ(cb.draw_state.push[i].data != nullptr, i == c.entry) << "entry " << i;
    }
}

TEST_F(GfxCmdUploadTest, UniformBlocksShareOneReservation)
{
    uint8_t a[40], b[3], c[64];
    // Each block has its own fill byte, so data copied to the wrong stage would be noticed.
    memset(a, 0xA1, sizeof a);
    memset(b, 0xB2, sizeof b);
    memset(c, 0xC3, sizeof c);
    // Needed to keep the three blocks apart: with shared entries, stages 0 and 4 would both use
    // entry 0.
    cb.draw_state.per_stage_push = 1;
    const uint32_t stages[] = {0, 3, 4};
    const uint32_t sizes[] = {sizeof a, sizeof b, sizeof c};
    const void *data[] = {a, b, c};
    ASSERT_EQ(gfx_cmd_push_uniform_blocks(&cb, stages, sizes, data, 3), 0u);
    ASSERT_EQ(asked.size(), 1u);
    // One request covers all three blocks: 107 bytes of data plus 16 bytes of slack for each, 155
    // in total.
    EXPECT_EQ(asked[0], 40u + 3 + 64 + 3 * 16);

    const uint8_t *prev_end = nullptr;
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const gfx_push_entry &e = cb.draw_state.push[stages[i]];
        const auto *p = static_cast<const uint8_t *>(e.data);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(memcmp(p, data[i], sizes[i]), 0);
        // Rows minus one again: 40 bytes give 2, 3 bytes give 0 and 64 bytes give 3.
        EXPECT_EQ(e.descriptor & 0xFFFu, (sizes[i] + 15) / 16 - 1);
        if (prev_end != nullptr) {
            // Not an exact match, because aligning the next block leaves a gap: the 40-byte block
            // ends 8 bytes short of a 16-byte boundary.
            EXPECT_GE(p, prev_end) << "blocks do not overlap";
        }
        prev_end = p + sizes[i];
    }
    EXPECT_EQ(memory.gpu_stream.cursor, prev_end);
}

TEST_F(GfxCmdUploadTest, FailedReservationChangesNothing)
{
    const uint32_t value = 1;
    fail = true;
    // The 2 is what take returned, passed on unchanged. Without any command memory the status
    // below is 3 instead.
    EXPECT_EQ(gfx_cmd_push_constants(&cb, 0, sizeof value, &value), 2u);
    EXPECT_EQ(cb.draw_state.push[0].data, nullptr);
    // No chunk was taken before this, so the stream still has no cursor.
    EXPECT_EQ(memory.gpu_stream.cursor, nullptr);

    cb.memory = nullptr;
    EXPECT_EQ(gfx_cmd_push_constants(&cb, 0, sizeof value, &value), 3u);
}

} // namespace

namespace {

TEST(GfxBlitRegion, DestinationInOrderMirrorsSource)
{
    // Where a destination axis runs backwards, the ends of that axis are swapped in both boxes,
    // which keeps the mapping. In the first case x = 100 still takes source 0 and x = 10 still
    // takes source 50, but the destination now runs upwards.
    struct Case {
        int32_t src[2][3];
        int32_t dst[2][3];
        int32_t want_src[2][3];
        int32_t want_dst[2][3];
    } cases[] = {
        // x from 100 down to 10: mirrored along x only.
        {{{0, 0, 0}, {50, 40, 1}}, {{100, 0, 0}, {10, 40, 1}}, {{50, 0, 0}, {0, 40, 1}}, {{10, 0, 0}, {100, 40, 1}}},
        // In order: unchanged.
        {{{1, 2, 0}, {9, 8, 1}}, {{3, 4, 0}, {11, 10, 1}}, {{1, 2, 0}, {9, 8, 1}}, {{3, 4, 0}, {11, 10, 1}}},
        // y reversed only.
        {{{0, 0, 0}, {8, 8, 1}}, {{0, 20, 0}, {8, 4, 1}}, {{0, 8, 0}, {8, 0, 1}}, {{0, 4, 0}, {8, 20, 1}}},
        // A destination of one pixel is in order.
        {{{5, 0, 0}, {6, 1, 1}}, {{7, 0, 0}, {8, 1, 1}}, {{5, 0, 0}, {6, 1, 1}}, {{7, 0, 0}, {8, 1, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dst[0][0]);
        gfx_blit_image_region region = {};
        region.aspect = 1;
        memcpy(region.source, c.src, sizeof c.src);
        memcpy(region.destination, c.dst, sizeof c.dst);
        gfx_blit_pass passes[GFX_BLIT_MAX_PASSES];
        ASSERT_EQ(gfx_blit_region_passes(&region, 1, 1, 1, passes), 1u);
        EXPECT_EQ(memcmp(passes[0].source, c.want_src, sizeof c.want_src), 0);
        EXPECT_EQ(memcmp(passes[0].destination, c.want_dst, sizeof c.want_dst), 0);
        EXPECT_EQ(passes[0].aspect, 1u);
    }
}

TEST(GfxBlitRegion, CombinedDepthStencilTakesStencilThenDepth)
{
    // Aspect 6 is 4 and 2 together. It becomes two passes, 4 first, when either format is a
    // combined one, as the second case shows with a plain source. A single aspect, or two plain
    // formats, stays one pass.
    struct Case {
        uint16_t source_format, destination_format;
        uint8_t aspect;
        std::vector<uint8_t> aspects;
    } cases[] = {
        {GFX_FORMAT_D32S8, GFX_FORMAT_D32S8, 6, {4, 2}},
        {1, GFX_FORMAT_D24S8, 6, {4, 2}},
        {GFX_FORMAT_D32S8, GFX_FORMAT_D32S8, 2, {2}},
        {1, 1, 6, {6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_format << " " << c.destination_format << " " << int(c.aspect));
        gfx_blit_image_region region = {};
        region.aspect = c.aspect;
        region.layer_count = 3;
        gfx_blit_pass passes[GFX_BLIT_MAX_PASSES];
        const uint32_t n = gfx_blit_region_passes(&region, c.source_format, c.destination_format, 0, passes);
        // Must stop the test on a mismatch, since n bounds the reads from c.aspects below.
        ASSERT_EQ(n, c.aspects.size());
        for (uint32_t i = 0; i < n; i++) {
            EXPECT_EQ(passes[i].aspect, c.aspects[i]);
            EXPECT_EQ(passes[i].layer_count, 3u);
        }
    }
}

TEST_F(GfxCmdStateTest, MipmapsOfOneLevelMakeNothing)
{
    gfx_image_view view = {};
    view.levels = 1;
    // With one level there is nothing to derive, so the call succeeds before it makes the mipmap
    // object.
    EXPECT_EQ(gfx_cmd_generate_mipmaps(&cb, &view, 0), 0u);
    EXPECT_EQ(cb.aux[GFX_BLIT_AUX_MIPMAP], nullptr);

    view.levels = 3;
    // The zeroed view has no subresources, so the call fails, but only after the mipmap object has
    // been made, as the next check shows.
    EXPECT_EQ(gfx_cmd_generate_mipmaps(&cb, &view, 0), 3u) << "a view without its subresources";
    EXPECT_NE(cb.aux[GFX_BLIT_AUX_MIPMAP], nullptr) << "more levels go to the mipmap object";
}

} // namespace
