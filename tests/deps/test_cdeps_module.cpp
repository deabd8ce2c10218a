// The CDEPS entry: its terminator waits for copies in flight, a failing
// sub-module unwinds the context's creation, and the entry as the device
// context runs it.

#include <cstring>
#include <thread>

#include "tests/deps/cdeps_fakes.h"

namespace cdepstest {
namespace {

using Module = CdepsTest;

TEST_F(Module, TerminatorWaitsForCopiesInFlight)
{
    Gate gate;
    fakes().copy_gate = &gate;
    FakeInstance *src = new_instance(1);
    FakeInstance *dst = new_instance(1);
    cdeps_tracker t;
    cdeps_tracker_init(&t, ctx);
    ASSERT_EQ(cdeps_schedule_copy(ctx, as_cobj(src), as_cobj(dst), nullptr, &t, nullptr), 0u);
    cdeps_tracker_term(&t);
    EXPECT_EQ(src->refs, 2); // the job's

    std::atomic<bool> returned{false};
    std::thread term([&] {
        cdeps_module_term(ctx);
        returned = true;
    });
    // The terminator gave up the module's own count and now waits for the
    // copy; only then is the copy let go.
    while (__atomic_load_n(&cdepsp_get(ctx)->copies_in_flight, __ATOMIC_SEQ_CST) != 1u)
        std::this_thread::yield();
    EXPECT_FALSE(returned);
    gate.post();
    term.join();
    // The completion ran before the terminator returned.
    EXPECT_EQ(src->refs, 1);
    EXPECT_EQ(dst->refs, 1);
    ASSERT_EQ(fakes().copies.size(), 1u);
    fakes().copy_gate = nullptr;
}

TEST_F(Module, ACopyWithoutATrackerWaitsForNothing)
{
    FakeInstance *src = new_instance(1);
    FakeInstance *dst = new_instance(1);
    ASSERT_EQ(cdeps_schedule_copy(ctx, as_cobj(src), as_cobj(dst), cdeps_get_copy_queue_slot(ctx), nullptr, nullptr),
              0u);
    cdeps_module_term(ctx);
    ASSERT_EQ(fakes().copies.size(), 1u);
    EXPECT_EQ(src->refs, 1);
    EXPECT_EQ(dst->refs, 1);
    const cdepsp_module_ops ops = {&kTestQueueOps, &kFakeCobjOps};
    ASSERT_TRUE(cdepsp_module_init_with(ctx, &ops));
}

// A caller's queue slot that holds no queue yet: the copy goes through the
// module's own copy queue instead of failing.
TEST_F(Module, AnEmptyQueueSlotUsesTheCopyQueue)
{
    FakeInstance *src = new_instance(1);
    FakeInstance *dst = new_instance(1);
    cmar_queue *none = nullptr;
    ASSERT_EQ(cdeps_schedule_copy(ctx, as_cobj(src), as_cobj(dst), &none, nullptr, nullptr), 0u);
    EXPECT_EQ(none, nullptr);
    cdeps_module_term(ctx);
    ASSERT_EQ(fakes().copies.size(), 1u);
    EXPECT_EQ(src->refs, 1);
    EXPECT_EQ(dst->refs, 1);
    const cdepsp_module_ops ops = {&kTestQueueOps, &kFakeCobjOps};
    ASSERT_TRUE(cdepsp_module_init_with(ctx, &ops));
}

TEST(ModuleEntry, AFailingCopyQueueFailsTheContext)
{
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    fakes().fail_queue_create = true;
    const cdepsp_module_ops ops = {&kTestQueueOps, &kFakeCobjOps};
    EXPECT_EQ(context_create(&ops), nullptr);
    fakes().fail_queue_create = false;
    cctx_device_context *ctx = context_create(&ops);
    ASSERT_NE(ctx, nullptr);
    cctx_release(ctx);
}

void fill(cobj_instance *instance, uint8_t value)
{
    cobjp_gpu_mem mem = cobjp_gpu_mem_of(&reinterpret_cast<cobj_buffer_instance *>(instance)->memory);
    cobj_mapping m;
    ASSERT_EQ(cobj_map_memory_range(&m, &mem, 0, ~0ull), 0u);
    cobj_mapping_fill(&m, value);
    cobj_unmap_memory(&m);
}

std::vector<uint8_t> read(cobj_instance *instance, uint64_t size)
{
    std::vector<uint8_t> out(size);
    cobjp_gpu_mem mem = cobjp_gpu_mem_of(&reinterpret_cast<cobj_buffer_instance *>(instance)->memory);
    cobj_mapping m;
    EXPECT_EQ(cobj_map_memory_range(&m, &mem, 0, size), 0u);
    if (m.map.cpu != nullptr) {
        cobjp_gpu_sync_to_cpu(&m.map);
        memcpy(out.data(), m.map.cpu, size);
    }
    cobj_unmap_memory(&m);
    return out;
}

// The entry as the device context runs it: CMAR's queue and COBJ's
// buffers. A buffer still read by the GPU is renamed, and the worker
// copies everything but the range the writer keeps for itself.
TEST(ModuleEntry, ThePreservingCopyOfARealBuffer)
{
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    cctx_device_context *ctx = cctx_device_context_create(CCTX_API_OPENCL);
    ASSERT_NE(ctx, nullptr);
    constexpr uint64_t kSize = 4096;
    cobj_buffer_template *buffer = cobj_buffer_template_create(ctx, 0xF, kSize, 6);
    ASSERT_NE(buffer, nullptr);
    cobj_template *tmpl = &buffer->base;
    cobj_instance *old = cobj_template_get_instance(tmpl);
    fill(old, 0x5a);

    cdeps_tracker t;
    cdeps_tracker_init(&t, ctx);
    cmar_event *reader = cmar_user_event_create(ctx);
    ASSERT_EQ(cdeps_tracker_add_read(&t, reader, nullptr), 0u);
    const cobj_kept_range kept = {1000, 100};
    cobj_instance *fresh = nullptr;
    ASSERT_EQ(cdeps_tracker_acquire_instance_preserving(&t, tmpl, &fresh, &kept, 0), 0u);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(tmpl->current, fresh);
    EXPECT_EQ(cdeps_tracker_wait_writes(&t), 0u);
    std::vector<uint8_t> got = read(fresh, kSize);
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < kSize; i++)
        wrong += (i < kept.offset || i >= kept.offset + kept.size) && got[i] != 0x5a;
    EXPECT_EQ(wrong, 0u);

    cmar_event_set_status(reader, 0);
    cmar_event_release(reader);
    cdeps_tracker_term(&t);
    cobj_instance_release(fresh);
    cobj_instance_release(old);
    cobj_template_release(tmpl);
    cctx_release(ctx);
}

} // namespace
} // namespace cdepstest
