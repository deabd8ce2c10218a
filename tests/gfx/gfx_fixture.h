#ifndef TEST_GFX_FIXTURE_H
#define TEST_GFX_FIXTURE_H

// A whole device context over the kgate stand-in and a backend context in
// it, with the memory channels of the back end checked empty at the end.
// Channels count from what they held before the test's context: the
// OPENGLES module's own backend context keeps its memory there too.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "device/vexa_cctx.h"
#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_device.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace gfx_test {

// What the OPENGLES module passes.
constexpr uint32_t kFlags = 79;

} // namespace gfx_test

class GfxTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        SetUpDevice();
        ctx = cctx_device_context_create(CCTX_API_GLES);
        ASSERT_NE(ctx, nullptr);
        for (uint32_t c = GFX_CHANNEL_UNCACHED; c <= GFX_CHANNEL_INTERNAL_PROTECTED; c++)
            baseline[c] = TotalChannelBytes(c);
        gfx_backend_context_clear(&bc);
    }

    void TearDown() override
    {
        if (ctx != nullptr) {
            gfx_backend_context_term(&bc);
            for (uint32_t c = GFX_CHANNEL_UNCACHED; c <= GFX_CHANNEL_CMD_PROTECTED; c++)
                EXPECT_EQ(ChannelBytes(c), 0u) << "channel " << c << " still holds memory";
            cctx_release(ctx);
        }
        KgateTest::TearDown();
    }

    // Properties of the stand-in GPU, set before the context reads them.
    virtual void SetUpDevice() {}

    uint64_t TotalChannelBytes(uint32_t id) const
    {
        uint64_t sum = 0;
        for (const auto &b : ctx->channels[id]->histogram.buckets)
            sum += b.bytes;
        return sum;
    }

    // What the test's own work keeps on a channel.
    uint64_t ChannelBytes(uint32_t id) const { return TotalChannelBytes(id) - baseline[id]; }

    // The bytes of a GPU allocation, read through a mapping.
    static std::vector<uint8_t> Read(const cmem_gpu_mem &mem, uint64_t size)
    {
        std::vector<uint8_t> out(size);
        cmem_mapping m;
        EXPECT_EQ(cmem_gpu_mem_map_range(&mem, &m, 0, size), 0u);
        if (m.cpu != nullptr)
            memcpy(out.data(), m.cpu, size);
        cmem_mapping_release(&m);
        return out;
    }

    static std::vector<uint32_t> Words(const cmem_gpu_mem &mem, uint32_t count)
    {
        std::vector<uint8_t> bytes = Read(mem, count * 4ull);
        std::vector<uint32_t> words(count);
        memcpy(words.data(), bytes.data(), bytes.size());
        return words;
    }

    cctx_device_context *ctx = nullptr;
    gfx_backend_context bc;
    uint64_t baseline[CCTX_MEM_CHANNEL_COUNT] = {};
};

// The same over a GPU whose first core group has 12 cores and 512 KB of L2
// in one slice, with a thread-storage factor of 1 (16 threads per core).
class GfxBigGpuTest : public GfxTest {
  protected:
    void SetUpDevice() override
    {
        ASSERT_EQ(kgate_device_set_prop(0, 64, 0xfff, 3), 0u);
        ASSERT_EQ(kgate_device_set_prop(0, 14, 19, 0), 0u);
        ASSERT_EQ(kgate_device_set_prop(0, 15, 1, 0), 0u);
        ASSERT_EQ(kgate_device_set_prop(0, 25, kStorageFactor, 3), 0u);
    }

    static constexpr uint64_t kStorageFactor = 1;
};

#endif
