#ifndef TEST_EGL_FIXTURE_H
#define TEST_EGL_FIXTURE_H

// A whole device context over the kgate stand-in and a display that holds
// only it, with the colour buffers' memory channels checked empty at the
// end.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace egl_test {

constexpr uint64_t word(uint32_t hw, uint32_t layout, uint64_t params = 0)
{
    return static_cast<uint64_t>(hw) | static_cast<uint64_t>(layout) << 23 | params << 28;
}

// RGBA 8-bit unsigned normalised (DRM AB24), and its sRGB twin.
constexpr uint64_t kAb24 = word(0xBB000, COBJ_LAYOUT_LINEAR);
constexpr uint64_t kAb24Srgb = word(0x1BB000, COBJ_LAYOUT_LINEAR);

// A configuration with only what colour buffers and the surface-attribute
// checks read.
inline eglp_config config(int32_t samples, int32_t sample_buffers, int32_t renderable_type, int32_t surface_type)
{
    eglp_config c{};
    c.samples = samples;
    c.sample_buffers = sample_buffers;
    c.renderable_type = renderable_type;
    c.surface_type = surface_type;
    return c;
}

} // namespace egl_test

class EglTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        ctx = cctx_device_context_create(CCTX_API_GLES);
        ASSERT_NE(ctx, nullptr);
        display.device_context = ctx;
    }

    void TearDown() override
    {
        if (ctx != nullptr) {
            for (uint32_t c : {EGLP_CHANNEL_COLOR_PLANE, EGLP_CHANNEL_CRC})
                EXPECT_EQ(ChannelBytes(c), 0u) << "channel " << c << " still holds memory";
            cctx_release(ctx);
        }
        KgateTest::TearDown();
    }

    uint64_t ChannelBytes(uint32_t id) const
    {
        uint64_t sum = 0;
        for (const auto &b : ctx->channels[id]->histogram.buckets)
            sum += b.bytes;
        return sum;
    }

    // A dma-buf stand-in of `size` bytes; closed by the caller.
    static int MakeDmaBuf(uint64_t size)
    {
        int fd = memfd_create("egl-test-dmabuf", MFD_CLOEXEC);
        if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    cctx_device_context *ctx = nullptr;
    egl_display display{};
};

#endif
