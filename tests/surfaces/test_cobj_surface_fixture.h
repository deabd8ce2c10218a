#ifndef TEST_COBJ_SURFACE_FIXTURE_H
#define TEST_COBJ_SURFACE_FIXTURE_H

// A device context over the kgate stand-in with only what COBJ surfaces
// stand on (CDBG, BASE, CMEM) and COBJ itself, and helpers that read the
// memory channels COBJ accounts to.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "surfaces/vexa_cobj.h"
#include "tests/memory/cmem_device.h"

namespace cobj_test {

inline const cctx_module_desc table[] = {
    {cdbg_module_init, [](cctx_device_context *) {}, "CDBG", 0x7fffffff},
    {cmem_device::base_and_exec, base_context_term, "BASE", 0x7fffffff},
    {base_cmem_module_init, cmem_module_term, "CMEM", 0x7fffffff},
    {cobj_module_init, cobj_module_term, "COBJ", 0x3},
};

inline const cctxp_creation_ops ops = {table, 4, cmem_device::no_executor_needed, nullptr, nullptr};

constexpr cobj_format word(uint32_t code, uint32_t layout)
{
    return (cobj_format)code << 12 | (cobj_format)layout << 23;
}

// 32-bit RGBA, 16 x 16 tiles of 1024 bytes.
constexpr cobj_format kRgba8Tiled = word(0xBB, COBJ_LAYOUT_TILED);
constexpr cobj_format kRgba8Linear = word(0xBB, COBJ_LAYOUT_LINEAR);

// Memory flags of surfaces in these tests: kernel memory mapped at the same
// address, CPU readable and writable.
constexpr uint64_t kFlags = 0xF;

} // namespace cobj_test

class CobjSurfaceTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        ctx = cctxp_device_context_create_with(CCTX_API_OPENCL, &cobj_test::ops);
        ASSERT_NE(ctx, nullptr);
    }

    void TearDown() override
    {
        if (ctx != nullptr) {
            for (uint32_t c : {7u, 8u, 9u, 10u})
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

    // Fills [offset, offset + size) of a range's memory object with `value`.
    static void Fill(const cobj_memory_range &r, uint64_t offset, uint64_t size, uint8_t value)
    {
        cobjp_gpu_mem mem = cobjp_gpu_mem_of(&r);
        cobj_mapping m;
        ASSERT_EQ(cobj_map_memory_range(&m, &mem, offset, size), 0u);
        cobj_mapping_fill(&m, value);
        cobj_unmap_memory(&m);
    }

    static std::vector<uint8_t> Read(const cobj_memory_range &r, uint64_t offset, uint64_t size)
    {
        std::vector<uint8_t> out(size);
        cobjp_gpu_mem mem = cobjp_gpu_mem_of(&r);
        cobj_mapping m;
        EXPECT_EQ(cobj_map_memory_range(&m, &mem, offset, size), 0u);
        if (m.map.cpu != nullptr) {
            cobjp_gpu_sync_to_cpu(&m.map);
            memcpy(out.data(), m.map.cpu, size);
        }
        cobj_unmap_memory(&m);
        return out;
    }

    static uint32_t Refs(const cobj_instance *i) { return __atomic_load_n(&i->refcount, __ATOMIC_ACQUIRE); }

    cctx_device_context *ctx = nullptr;
};

// Image view and surface templates made by a test and released at its end.
class CobjViewTest : public CobjSurfaceTest {
  protected:
    cobj_image_view_template *ViewOf(uint32_t flags, uint32_t levels, uint32_t layers, cobj_format f, uint32_t w,
                                     uint32_t h)
    {
        const uint32_t size[3] = {w, h, 1};
        cobj_image_view_template *v = nullptr;
        EXPECT_EQ(cobj_image_template_create(&v, ctx, flags, size, f, levels, layers), 0u);
        if (v != nullptr)
            views.push_back(v);
        return v;
    }

    cobj_image_surface_template *Surface(uint32_t w, uint32_t h, cobj_format f = cobj_test::kRgba8Tiled)
    {
        cobj_image_surface_template *s =
            cobj_image_surface_create(ctx, cobj_test::kFlags, w, h, 1, f, COBJ_USAGE_TEXEL);
        EXPECT_NE(s, nullptr);
        if (s != nullptr)
            surfaces.push_back(s);
        return s;
    }

    void TearDown() override
    {
        for (auto *v : views)
            cobj_template_release(&v->base);
        for (auto *s : surfaces)
            cobj_template_release(&s->base);
        CobjSurfaceTest::TearDown();
    }

    std::vector<cobj_image_view_template *> views;
    std::vector<cobj_image_surface_template *> surfaces;
};

#endif
