// Command-buffer operations that only change the bound state.

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/draw/vexa_gfx_cmd_state.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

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
    const gfx_buffer_range buffers[3] = {{0x10000, 1024}, {0x10000, 1024}, {0x20040, 256}};
    const uint64_t offsets[3] = {64, 4, 0};
    ASSERT_EQ(gfx_cmd_bind_vertex_buffers(&cb, 2, 3, buffers, offsets), 0u);
    const gfx_vertex_buffer_binding *b = cb.draw_state.vertex.buffers;
    struct Expect {
        uint64_t address;
        uint32_t size, extra;
    } expect[3] = {{0x10040, 960, 0}, {0x10000, 1024, 4}, {0x20040, 256, 0}};
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b[2 + i].address, expect[i].address);
        EXPECT_EQ(b[2 + i].size, expect[i].size);
        EXPECT_EQ(b[2 + i].extra_offset, expect[i].extra);
    }
    EXPECT_EQ(b[1].address, 0u) << "bindings before the first are left alone";

    // Bindings past the draw state's last one are left out.
    ASSERT_EQ(gfx_cmd_bind_vertex_buffers(&cb, GFX_VERTEX_BINDINGS - 1, 2, buffers, offsets), 0u);
    EXPECT_EQ(b[GFX_VERTEX_BINDINGS - 1].address, 0x10040u);
}

} // namespace
