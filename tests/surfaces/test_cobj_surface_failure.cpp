// COBJ surfaces when GPU memory runs out: nothing is half made, nothing is
// counted that was not had, and the template keeps what it had.

#include "tests/surfaces/test_cobj_surface_fixture.h"

namespace {

using cobj_test::kFlags;
using cobj_test::kRgba8Tiled;

constexpr uint64_t MiB = 1024 * 1024;

class OutOfMemoryTest : public CobjSurfaceTest {
  protected:
    // 4 MiB in all: less than any request below on its own, and less than
    // what a surface made before the budget drops already holds.
    void Starve() { ASSERT_EQ(kgate_device_set_page_budget(0, 1024), 0u); }
    // The budget belongs to the device, not to a surface, so each test calls this before it
    // expects an allocation to succeed again.
    void Feed() { ASSERT_EQ(kgate_device_set_page_budget(0, KGATE_DEFAULT_PAGE_BUDGET), 0u); }
};

TEST_F(OutOfMemoryTest, CreationFailsWholeAndCountsNothing)
{
    Starve();
    EXPECT_EQ(cobj_buffer_template_create(ctx, kFlags, 64 * MiB, 12), nullptr);
    // 4096 x 4096 texels of 4 bytes are 64 MiB, as much as the buffer above.
    EXPECT_EQ(cobj_image_surface_create(ctx, kFlags, 4096, 4096, 1, kRgba8Tiled, COBJ_USAGE_TEXEL), nullptr);
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_BUFFER), 0u);
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_TEXTURE), 0u);
    Feed();
    cobj_buffer_template *b = cobj_buffer_template_create(ctx, kFlags, 64 * MiB, 12);
    ASSERT_NE(b, nullptr) << "the same request succeeds once there is memory";
    cobj_template_release(&b->base);
}

TEST_F(OutOfMemoryTest, FailedRenamingKeepsTheCurrentInstance)
{
    cobj_buffer_template *b = cobj_buffer_template_create(ctx, kFlags, 64 * MiB, 12);
    ASSERT_NE(b, nullptr);
    // Kept to show that the failed renaming leaves the very same instance in place and still
    // marked current.
    cobj_instance *before = b->base.current;
    Starve();
    cobj_instance *out = reinterpret_cast<cobj_instance *>(1);
    // Status 2 stands for failed memory here, unlike the 3 that wrapped buffers give when renaming
    // is refused.
    EXPECT_EQ(cobj_template_new_instance(&b->base, &out), 2u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(b->base.current, before);
    EXPECT_EQ(before->current, 1u);
    EXPECT_EQ(b->base.generation, 2u) << "the generation stays advanced";
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_BUFFER), 64 * MiB);
    Feed();
    ASSERT_EQ(cobj_template_new_instance(&b->base, &out), 0u);
    // Generation 2 was used up by the failed attempt, so the next instance gets 3.
    EXPECT_EQ(out->generation, 3u);
    cobj_instance_release(out);
    cobj_template_release(&b->base);
}

TEST_F(OutOfMemoryTest, FailedCrcBufferLeavesTheInstanceWithout)
{
    cobj_image_surface_template *t =
        cobj_image_surface_create(ctx, kFlags, 8192, 8192, 1, kRgba8Tiled, COBJ_USAGE_TEXEL);
    ASSERT_NE(t, nullptr);
    auto *im = reinterpret_cast<cobj_image_instance *>(t->base.current);
    Starve();
    // A non-null marker, so the null below shows that the failing call cleared it.
    const cobj_memory_range *crc = reinterpret_cast<const cobj_memory_range *>(1);
    EXPECT_NE(cobj_instance_get_crc_buffer(&im->base, &crc), 0u);
    EXPECT_EQ(crc, nullptr);
    // Staying at none is what lets the later call try the allocation again.
    EXPECT_EQ(im->crc_state, (uint32_t)COBJ_CRC_NONE);
    EXPECT_EQ(im->crc.address, 0u);
    EXPECT_EQ(ChannelBytes(COBJ_CHANNEL_CRC), 0u);
    Feed();
    ASSERT_EQ(cobj_instance_get_crc_buffer(&im->base, &crc), 0u);
    // One 8-byte entry per 16 x 16 block: 512 * 512 * 8 is 2 MiB. That would fit the small budget
    // by itself, but the surface already holds 256 MiB.
    EXPECT_EQ(crc->size, 8192u / 16 * 8192 / 16 * 8);
    EXPECT_EQ(im->crc_state, (uint32_t)COBJ_CRC_STALE);
    cobj_template_release(&t->base);
}

} // namespace
