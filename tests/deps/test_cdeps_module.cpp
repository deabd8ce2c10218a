// The CDEPS entry: its terminator waits for copies in flight, a failing
// sub-module unwinds the context's creation, and the entry as the device
// context runs it.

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
    while (__atomic_load_n(&ctx->cdeps.copies_in_flight, __ATOMIC_SEQ_CST) != 1u)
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

TEST(ModuleEntry, TheDefaultEntryTracksButHasNoSurfacesYet)
{
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    cctx_device_context *ctx = cctx_device_context_create(CCTX_API_OPENCL);
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(ctx->cdeps.copy_queue, nullptr);
    EXPECT_NE(ctx->cdeps.copy_executor, nullptr);
    EXPECT_EQ(ctx->cdeps.copies_in_flight, 1u);
    cdeps_tracker t;
    cdeps_tracker_init(&t, ctx);
    std::vector<cmar_event *> es;
    for (int i = 0; i < 40; i++) {
        es.push_back(cmar_user_event_create(ctx));
        ASSERT_EQ(cdeps_tracker_add_write(&t, es.back(), nullptr), 0u);
    }
    EXPECT_EQ(t.own_writes, 40);
    FakeTemplate tmpl;
    cobj_instance *out = nullptr;
    EXPECT_EQ(cdeps_tracker_acquire_instance_fresh(&t, as_cobj(&tmpl), &out), 3u);
    EXPECT_EQ(cdeps_schedule_copy(ctx, nullptr, nullptr, nullptr, &t, nullptr), 3u);
    cdeps_tracker_term(&t);
    for (cmar_event *e : es)
        cmar_event_release(e);
    cctx_release(ctx);
}

} // namespace
} // namespace cdepstest
