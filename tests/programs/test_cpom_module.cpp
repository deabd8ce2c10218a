/*
 * Brings up a context from a table of module descriptors and checks CPOM's pools in it: what they
 * serve, which API starts them, and what a failed set-up undoes. Memory is judged by the byte
 * counts of the context's channels, read through channel_bytes(). For the step-by-step failure
 * test each pool step is wrapped by one that logs its number in g_steps and can be made to fail
 * through g_fail_at. The last two tests cover cpom_object_release() on records that count their
 * own destruction.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "programs/vexa_cpom.h"
#include "tests/memory/cmem_device.h"

namespace {

// CPOM has to stay last: one test passes this table with a count of 3 to get a context without it.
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
    } pools[] = {{&s->render_state_a, 64}, {&s->render_state_b, 128}};
    for (const auto &p : pools) {
        EXPECT_EQ(p.pool->providers.memory->kind, CMEM_MEM_KIND_KERNEL_MAPPED);
        cmem_gpu_slab_mem x{}, y{};
        ASSERT_EQ(cmem_gpu_slab_alloc(p.pool, &x), 0u);
        ASSERT_EQ(cmem_gpu_slab_alloc(p.pool, &y), 0u);
        EXPECT_EQ(x.address % p.size, 0u);
        // Two allocations in a row lie exactly one object apart, 64 bytes in pool A and 128 in
        // pool B, so no padding is added between slots.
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
    // Three entries, without CPOM: the context can be created, and the test calls cpom_module_init
    // itself to see it fail.
    static const cctxp_creation_ops ops = {table, 3, cmem_device::no_executor_needed, nullptr, nullptr};
    ctx = cctxp_device_context_create_with(CCTX_API_GLES, &ops);
    ASSERT_NE(ctx, nullptr);
    // Taken before the failing init, because the modules already running may have bytes of their
    // own in these channels.
    uint64_t hoard = channel_bytes(ctx, 28);
    uint64_t sub = channel_bytes(ctx, 27);
    EXPECT_FALSE(cpom_module_init(ctx));
    EXPECT_EQ(cpomp_state(ctx)->stage, 0u);
    EXPECT_EQ(cpomp_state(ctx)->host_heap.stage, 0u);
    EXPECT_EQ(cpomp_state(ctx)->host_chunks.stage, 0u);
    EXPECT_EQ(channel_bytes(ctx, 28), hoard) << "providers left behind";
    EXPECT_EQ(channel_bytes(ctx, 27), sub);
}

// CPOM's entry carries the mask 0x1, and creating the context for another API succeeds without
// running its init, which leaves the stage at 0.
TEST_F(CpomModuleTest, OnlyTheGlesMaskRunsIt)
{
    ctx = cctxp_device_context_create_with(CCTX_API_OPENCL, &g_ops);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(cpomp_state(ctx)->stage, 0u);
}

// Records which pool steps ran, so that a failure at each step can be
// checked against what was undone.
std::vector<int> g_steps;
uint32_t g_fail_at = ~0u;

// The step functions get no index, so the template argument carries it. An injected failure
// returns before the step is logged, so the failing step does not appear in g_steps.
template <uint32_t I> uint32_t step_init(cpom_module_state *s, cctx_device_context *c)
{
    if (I == g_fail_at)
        return 2;
    g_steps.push_back(int(I) + 1);
    return cpomp_pool_steps[I].init(s, c);
}
template <uint32_t I> void step_term(cpom_module_state *s)
{
    g_steps.push_back(-int(I) - 1);
    cpomp_pool_steps[I].term(s);
}
const cpomp_pool_step g_counted[CPOMP_POOL_STEPS] = {
    {step_init<0>, step_term<0>}, {step_init<1>, step_term<1>}, {step_init<2>, step_term<2>},
    {step_init<3>, step_term<3>}, {step_init<4>, step_term<4>},
};

TEST_F(CpomModuleTest, AFailureAtEachStepLeavesNoPool)
{
    // The pools of the stand-in context without CPOM: nothing in channels
    // 11, 12 and 14 but what CPOM puts there.
    static const cctxp_creation_ops ops = {g_table, 3, cmem_device::no_executor_needed, nullptr, nullptr};
    ctx = cctxp_device_context_create_with(CCTX_API_GLES, &ops);
    ASSERT_NE(ctx, nullptr);
    // Set-up order: chunk pool, pool A, pool B, host heap, static data.
    ASSERT_TRUE(cpomp_module_init_with(ctx, g_counted));
    EXPECT_EQ(g_steps, (std::vector<int>{1, 2, 3, 4, 5}));
    // The test does not free this block, yet channel 11 must read 0 after the term: the heap gives
    // back its memory with a block still in use.
    EXPECT_NE(cmem_heap_alloc(&cpomp_state(ctx)->host_heap, 10), nullptr);
    g_steps.clear();
    cpomp_module_term_with(ctx, g_counted);
    // A regular term runs the steps forwards, in set-up order, whereas a failed init unwinds them
    // in reverse.
    EXPECT_EQ(g_steps, (std::vector<int>{-1, -2, -3, -4, -5}));
    EXPECT_EQ(channel_bytes(ctx, 11), 0u);
    EXPECT_EQ(channel_bytes(ctx, 12), 0u);

    // Indexed by the failing step. For k = 2, steps 1 and 2 run, the third fails unlogged, and the
    // log reads 1, 2, -2, -1.
    const std::vector<int> undone[CPOMP_POOL_STEPS] = {
        {}, {1, -1}, {1, 2, -2, -1}, {1, 2, 3, -3, -2, -1}, {1, 2, 3, 4, -4, -3, -2, -1}};
    for (uint32_t k = 0; k < CPOMP_POOL_STEPS; k++) {
        g_steps.clear();
        g_fail_at = k;
        EXPECT_FALSE(cpomp_module_init_with(ctx, g_counted)) << k;
        EXPECT_EQ(g_steps, undone[k]) << "failure at step " << k + 1;
        EXPECT_EQ(cpomp_state(ctx)->stage, 0u);
        // A term after the failed init finds nothing to undo.
        g_steps.clear();
        cpomp_module_term_with(ctx, g_counted);
        EXPECT_TRUE(g_steps.empty());
        for (uint32_t channel : {11u, 12u, 14u})
            EXPECT_EQ(channel_bytes(ctx, channel), 0u) << "step " << k + 1 << ", channel " << channel;
    }
    g_fail_at = ~0u;
}

TEST_F(CpomModuleTest, TermOfNoContextDoesNothing)
{
    cpom_module_term(nullptr);
    cpomp_module_term_with(nullptr, g_counted);
    SUCCEED();
}

struct Counted {
    // The header comes first, because cpom_object_release() is given only the record's address.
    cpom_ref_header ref;
    std::atomic<int> *destroyed;
};

// Only counts and frees nothing: the records live on the test's stack and are still read after
// they are destroyed.
void destroy_counted(void *record)
{
    static_cast<Counted *>(record)->destroyed->fetch_add(1);
}

TEST(CpomObjectRelease, DropsOneReferenceAndDestroysOnceAtZero)
{
    cpom_object_release(nullptr);

    std::atomic<int> destroyed{0};
    Counted c{{}, &destroyed};
    cpom_ref_init(&c.ref, destroy_counted);
    cpom_ref_retain(&c.ref);
    EXPECT_EQ(c.ref.count.load(), 2u);
    cpom_object_release(&c);
    EXPECT_EQ(c.ref.count.load(), 1u);
    EXPECT_EQ(destroyed.load(), 0);
    cpom_object_release(&c);
    EXPECT_EQ(destroyed.load(), 1);
    // A release too many is refused rather than destroying again.
    cpom_object_release(&c);
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(c.ref.count.load(), 0u);
}

TEST(CpomObjectRelease, EightThreadsReleasingOneRecordDestroyItOnce)
{
    for (int round = 0; round < 50; round++) {
        std::atomic<int> destroyed{0};
        Counted c{{}, &destroyed};
        cpom_ref_init(&c.ref, destroy_counted);
        // cpom_ref_init() gives the first reference and this loop 127 more, 128 in total, which
        // matches 8 threads releasing 16 each.
        for (int i = 1; i < 8 * 16; i++)
            cpom_ref_retain(&c.ref);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++)
            threads.emplace_back([&] {
                // Holds the threads back until the last one is created, so that their releases
                // overlap as much as possible.
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < 16; i++)
                    cpom_object_release(&c);
            });
        go.store(true);
        for (auto &t : threads)
            t.join();
        ASSERT_EQ(destroyed.load(), 1) << "round " << round;
    }
}

} // namespace
