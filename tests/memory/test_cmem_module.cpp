/*
 * Tests the CMEM module's start and end on a device context. One test checks an ordinary context.
 * Two others hand the init function a replaced operations table, so that it fails either at thread
 * creation or later, at the program heap; they then expect stages back at 0 and thread counts
 * equal to a value read before the failing call. The last test repeats create, allocate, free and
 * release a hundred times and expects no growth in threads, file descriptors or kgate counters.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <string.h>

#include <chrono>

#include "tests/memory/cmem_device.h"

namespace {

// The thread names itself as it starts; wait for that, not for a time.
bool thread_takes_name(pthread_t thread, const char *want)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Linux limits a thread name to 16 bytes with its terminator, so this buffer holds any name;
    // the 14 characters of vexa-mem-purge fit.
    char name[16] = {};
    while (std::chrono::steady_clock::now() < until) {
        if (pthread_getname_np(thread, name, sizeof name) == 0 && strcmp(name, want) == 0)
            return true;
        sched_yield();
    }
    return false;
}

using CmemModuleTest = CmemDeviceTest;

TEST_F(CmemModuleTest, BringsUpRegistryHeapsAndPurgeThread)
{
    cmem_state *s = cmemp_state(ctx);
    EXPECT_EQ(s->initialised, 1u);
    EXPECT_EQ(s->registry.purge_running, 1u);
    EXPECT_TRUE(thread_takes_name(s->registry.purge_thread, "vexa-mem-purge"));

    void *p = cmem_heap_alloc(&s->default_heap, 100);
    ASSERT_NE(p, nullptr);
    memset(p, 0x5a, 100);
    cmem_heap_free(p);

    // Programs are mapped when needed, not for life.
    EXPECT_EQ(s->program_heap.providers.memory->kind, CMEM_MEM_KIND_KERNEL);
    // The last argument is a log2 alignment: 6 asks for 64 bytes, which the address check below
    // confirms.
    cmem_gpu_mem code{};
    ASSERT_EQ(cmem_gpu_heap_alloc(&s->program_heap, &code, 256, 6), 0u);
    EXPECT_NE(code.address, 0u);
    EXPECT_EQ(code.address % 64, 0u);
    cmem_mapping m{};
    ASSERT_EQ(cmem_gpu_mem_map(&code, &m), 0u);
    memset(m.cpu, 0xc3, 256);
    cmem_mapping_release(&m);
    cmem_gpu_mem_free(&code);
}

// Stands in for thread creation. The non-zero result means failure, and the pthread_t is left
// unwritten, so the init must not join it.
int refuse_thread(pthread_t *, osup_thread_start_fn, void *)
{
    return 1;
}

TEST_F(CmemModuleTest, FailedThreadCreationUnwindsHeapAndRegistry)
{
    // A second context whose CMEM cannot start its thread.
    static const cmemp_module_ops refusing = {refuse_thread, nullptr};
    // Takes the first two modules from the ordinary table and replaces the third. The lambda
    // captures nothing, since refusing is static, and so converts to the plain function pointer
    // the table needs.
    static const cctx_module_desc table[] = {
        cmem_device::table[0],
        cmem_device::table[1],
        {[](cctx_device_context *c) { return cmemp_module_init_with(c, &refusing); }, cmem_module_term, "CMEM",
         0x7fffffff},
    };
    static const cctxp_creation_ops ops = {table, 3, cmem_device::no_executor_needed, nullptr, nullptr};
    uint32_t threads = cmem_device::thread_count();
    uint32_t opens = kgate_open_count();
    uint64_t allocs = kgate_alloc_count();
    EXPECT_EQ(cctxp_device_context_create_with(CCTX_API_OPENCL, &ops), nullptr);
    EXPECT_EQ(cmem_device::thread_count_settled(threads), threads);
    EXPECT_EQ(kgate_open_count(), opens);
    EXPECT_EQ(kgate_alloc_count(), allocs);

    // The same on a bare context: every stage is undone.
    auto *bare = static_cast<cctx_device_context *>(calloc(1, sizeof(cctx_device_context)));
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(cmemp_module_init_with(bare, &refusing));
    EXPECT_EQ(cmemp_state(bare)->initialised, 0u);
    EXPECT_EQ(cmemp_state(bare)->stage, 0u);
    EXPECT_EQ(cmemp_state(bare)->registry.stage, 0u);
    EXPECT_EQ(cmemp_state(bare)->default_heap.stage, 0u);
    cmem_module_term(bare); // not initialised: nothing to undo
    free(bare);
}

TEST_F(CmemModuleTest, FailedProgramHeapStopsTheThreadAgain)
{
    // No on-demand kind: the GPU program heap finds no family.
    static const cmem_mem_ops *const no_kernel[CMEM_MEM_KIND_COUNT] = {
        base_mem_ops_for_kind(0), base_mem_ops_for_kind(1), nullptr, nullptr, nullptr};
    // Thread creation is the real one here, so the purge thread is already running when the
    // program heap fails; the unwinding has to stop and join it as well.
    static const cmemp_module_ops ops = {osup_thread_create, no_kernel};
    uint32_t threads = cmem_device::thread_count();
    auto *bare = static_cast<cctx_device_context *>(calloc(1, sizeof(cctx_device_context)));
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(cmemp_module_init_with(bare, &ops));
    EXPECT_EQ(cmemp_state(bare)->stage, 0u);
    EXPECT_EQ(cmemp_state(bare)->registry.purge_running, 0u);
    EXPECT_EQ(cmemp_state(bare)->registry.stage, 0u);
    EXPECT_EQ(cmem_device::thread_count_settled(threads), threads) << "the purge thread was joined";
    free(bare);
}

TEST(CmemModuleLoop, HundredContextsLeaveNothingBehind)
{
    // The final 0 keeps a value that the environment already sets.
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    kgate_reset();
    // One context first, so that what lives once per process exists.
    cctx_device_context *first = cmem_device::create();
    ASSERT_NE(first, nullptr);
    cctx_release(first);
    uint32_t threads = cmem_device::thread_count();
    uint32_t fds = cmem_device::fd_count();
    for (int i = 0; i < 100; i++) {
        cctx_device_context *ctx = cmem_device::create();
        ASSERT_NE(ctx, nullptr) << "iteration " << i;
        void *p = cmem_heap_alloc(&cmemp_state(ctx)->default_heap, 64);
        ASSERT_NE(p, nullptr);
        cmem_heap_free(p);
        cctx_release(ctx);
    }
    EXPECT_EQ(cmem_device::thread_count_settled(threads), threads);
    EXPECT_EQ(cmem_device::fd_count(), fds);
    EXPECT_EQ(kgate_open_count(), 0u);
    EXPECT_EQ(kgate_alloc_count(), 0u);
    kgate_reset();
}

} // namespace
