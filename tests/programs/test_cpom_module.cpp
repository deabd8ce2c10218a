#include <gtest/gtest.h>

#include <string.h>

#include "programs/vexa_cpom.h"
#include "tests/memory/cmem_device.h"

namespace {

const cctx_module_desc g_table[] = {
    cmem_device::table[0],
    cmem_device::table[1],
    cmem_device::table[2],
    {cpom_module_init, cpom_module_term, "CPOM", 0x1},
};
const cctxp_creation_ops g_ops = {g_table, 4, cmem_device::no_executor_needed, nullptr, nullptr};

uint64_t channel_bytes(cctx_device_context *ctx, uint32_t id)
{
    uint64_t sum = 0;
    for (const auto &b : ctx->channels[id]->histogram.buckets)
        sum += b.bytes;
    return sum;
}

class CpomModuleTest : public KgateTest {
  protected:
    void TearDown() override
    {
        cctx_release(ctx);
        KgateTest::TearDown();
    }
    cctx_device_context *ctx = nullptr;
};

TEST_F(CpomModuleTest, PoolsAndHeapsServeTheirChannels)
{
    ctx = cctxp_device_context_create_with(CCTX_API_GLES, &g_ops);
    ASSERT_NE(ctx, nullptr);
    cpom_state *s = cpomp_state(ctx);
    EXPECT_EQ(s->stage, 5u);

    void *a = cmem_chunk_pool_alloc(&s->host_chunks, 100);
    void *b = cmem_heap_alloc(&s->host_heap, 2000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    memset(a, 1, 100);
    memset(b, 2, 2000);
    EXPECT_GE(channel_bytes(ctx, 11), 1024u + 2008u);

    // Render state: GPU-visible objects with a permanent CPU mapping, each
    // on a slot of its own size.
    const struct {
        cmem_gpu_slab_pool *pool;
        uint64_t size;
    } pools[] = {{&s->render_state_small, 64}, {&s->render_state_large, 128}};
    for (const auto &p : pools) {
        EXPECT_EQ(p.pool->providers.memory->kind, CMEM_MEM_KIND_KERNEL_MAPPED);
        cmem_gpu_slab_mem x{}, y{};
        ASSERT_EQ(cmem_gpu_slab_alloc(p.pool, &x), 0u);
        ASSERT_EQ(cmem_gpu_slab_alloc(p.pool, &y), 0u);
        EXPECT_EQ(x.address % p.size, 0u);
        EXPECT_EQ(y.address - x.address, p.size);
        memset(reinterpret_cast<void *>(x.address), 0xab, p.size);
        EXPECT_GE(channel_bytes(ctx, 12), 64 * p.size);
        cmem_gpu_slab_free(&x);
        cmem_gpu_slab_free(&y);
        EXPECT_EQ(x.slab, nullptr);
    }

    cmem_gpu_mem d{};
    ASSERT_EQ(cmem_gpu_heap_alloc(&s->static_data, &d, 5000, 4), 0u);
    EXPECT_GE(channel_bytes(ctx, 14), 5000u);
    EXPECT_EQ(s->static_data.providers.memory->kind, CMEM_MEM_KIND_KERNEL_MAPPED);
    memset(reinterpret_cast<void *>(d.address), 0x3c, 5000);
    cmem_gpu_mem_free(&d);
    cmem_heap_free(b);
}

TEST_F(CpomModuleTest, FailingGpuPoolUndoesTheHostMemory)
{
    // CMEM without the permanently mapped kind: the render-state pools
    // cannot find their family.
    static const cmem_mem_ops *const no_mapped[CMEM_MEM_KIND_COUNT] = {
        base_mem_ops_for_kind(0), nullptr, base_mem_ops_for_kind(2), nullptr, base_mem_ops_for_kind(4)};
    static const cmemp_module_ops cmem_ops = {osup_thread_create, no_mapped};
    static const cctx_module_desc table[] = {
        cmem_device::table[0],
        cmem_device::table[1],
        {[](cctx_device_context *c) { return cmemp_module_init_with(c, &cmem_ops); }, cmem_module_term, "CMEM",
         0x7fffffff},
    };
    static const cctxp_creation_ops ops = {table, 3, cmem_device::no_executor_needed, nullptr, nullptr};
    ctx = cctxp_device_context_create_with(CCTX_API_GLES, &ops);
    ASSERT_NE(ctx, nullptr);
    uint64_t hoard = channel_bytes(ctx, 28);
    uint64_t sub = channel_bytes(ctx, 27);
    EXPECT_FALSE(cpom_module_init(ctx));
    EXPECT_EQ(cpomp_state(ctx)->stage, 0u);
    EXPECT_EQ(cpomp_state(ctx)->host_heap.stage, 0u);
    EXPECT_EQ(cpomp_state(ctx)->host_chunks.stage, 0u);
    EXPECT_EQ(channel_bytes(ctx, 28), hoard) << "providers left behind";
    EXPECT_EQ(channel_bytes(ctx, 27), sub);
}

TEST_F(CpomModuleTest, OnlyTheGlesMaskRunsIt)
{
    ctx = cctxp_device_context_create_with(CCTX_API_OPENCL, &g_ops);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(cpomp_state(ctx)->stage, 0u);
}

} // namespace
