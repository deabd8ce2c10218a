// CPU jobs: run on a utility worker in order with the work they depend on,
// their result on their event.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_cpu_job.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// Runs CPU jobs through create, add dependencies and submit, and checks the status that ends up on
// their event. Each job carries a result to return and a flag to raise, so a test can tell whether
// it ran and with what outcome. Two trackers stand for the memory a job reads and writes, and
// pending work is put on them either through the draw framebuffer's open batch or through a user
// event. Dependencies are added before the submit, and the event is retained first because the
// tests look at it afterwards.
struct TestJob {
    // Must stay the first member: the job is created with the size of the whole struct but handled
    // as a gles_cpu_job pointer, and the casts in both directions need offset zero.
    gles_cpu_job header;
    uint32_t result;
    // Points into the fixture, so a test can read the flag without touching the job after it was
    // submitted.
    std::atomic<bool> *ran;
};

uint32_t run_test_job(gles_cpu_job *job)
{
    auto *self = reinterpret_cast<TestJob *>(job);
    // Raised before the result is returned, so a thread that has waited for the event finds it
    // set.
    self->ran->store(true);
    return self->result;
}

uint32_t collect(cdeps_slot *slot, void *data)
{
    // The pointer is stored without a reference, so the list is only good for comparing with
    // events the test keeps alive.
    static_cast<std::vector<cmar_event *> *>(data)->push_back(slot->event);
    return 0;
}

std::vector<cmar_event *> dependencies(cdeps_tracker *tracker)
{
    std::vector<cmar_event *> out;
    cdeps_tracker_for_each_dependency(tracker, collect, &out);
    return out;
}

bool has(const std::vector<cmar_event *> &events, cmar_event *event)
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

class GlesCpuJobTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        add_device(0);
        GlesStepRecorder::get().install();
        device_ = cctx_device_context_create(3);
        ASSERT_NE(device_, nullptr);
        ctx_ = gles_context_create(device_, nullptr, 3, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(ctx_, nullptr);
        cdeps_tracker_init(&source_, device_);
        cdeps_tracker_init(&destination_, device_);
    }

    void TearDown() override
    {
        // Trackers and context were both set up on device_, so they go before its reference is
        // released.
        cdeps_tracker_term(&source_);
        cdeps_tracker_term(&destination_);
        if (ctx_ != nullptr)
            gles_context_destroy(ctx_);
        if (device_ != nullptr)
            cctx_release(device_);
        gles_step_hook_set(nullptr);
        KgateTest::TearDown();
    }

    TestJob *make(uint32_t result)
    {
        auto *job = reinterpret_cast<TestJob *>(gles_cpu_job_create(ctx_, sizeof(TestJob), run_test_job, 0));
        if (job != nullptr) {
            // Creation knows only the size, so the fields behind the header are filled in here,
            // before the job can be submitted.
            job->result = result;
            job->ran = &ran_;
        }
        return job;
    }

    // Submits the job and waits for it; its final event status.
    int32_t submit_and_wait(TestJob *job)
    {
        cmar_event *event = job->header.event;
        // The job is not read again after the submit; this reference keeps the event usable for
        // the wait.
        cmar_event_retain(event);
        uint8_t submitted = 0;
        EXPECT_EQ(gles_cpu_job_submit(ctx_, &job->header, &submitted), 0u);
        EXPECT_EQ(submitted, 1u);
        int32_t status = cmar_event_wait(event);
        cmar_event_release(event);
        return status;
    }

    // The event of the draw framebuffer's open render batch, recorded as a
    // write of `tracker`; the caller owns one reference.
    cmar_event *QueueWrite(cdeps_tracker *tracker)
    {
        // Opens a frame so that there is a render batch to record into; a failure here or below
        // gives nullptr.
        if (!gles_fb_begin_frame(ctx_, ctx_->fb.draw))
            return nullptr;
        gles_cmd_batch *batch = gles_fb_get_render_batch(ctx_->fb.draw);
        if (batch == nullptr ||
            gles_frame_add_write_dependency(ctx_, tracker, batch->deps[0], batch->event, batch) != 0)
            return nullptr;
        // The batch may be submitted and gone before the test looks at the event, hence a
        // reference of its own.
        cmar_event_retain(batch->event);
        return batch->event;
    }

    cctx_device_context *device_ = nullptr;
    gles_context *ctx_ = nullptr;
    cdeps_tracker source_;
    cdeps_tracker destination_;
    // Written on the worker and read on the test thread, so it has to be atomic.
    std::atomic<bool> ran_{false};
};

TEST_F(GlesCpuJobTest, ResultBecomesTheEventStatus)
{
    struct Case {
        uint32_t result;
        int32_t status;
    };
    // A result of 0 completes the event with 0, 1 becomes -2, and 2 and 3 both become -1.
    for (const Case &c : {Case{0, 0}, Case{1, -2}, Case{2, -1}, Case{3, -1}}) {
        SCOPED_TRACE(c.result);
        // Cleared for each case, or the first run would satisfy the check for the later ones.
        ran_ = false;
        TestJob *job = make(c.result);
        ASSERT_NE(job, nullptr);
        // Without trackers there is nothing to await, and the call must still succeed.
        ASSERT_EQ(gles_cpu_job_add_dependencies(ctx_, nullptr, nullptr, &job->header), 0u);
        EXPECT_EQ(submit_and_wait(job), c.status);
        EXPECT_TRUE(ran_.load());
    }
}

TEST_F(GlesCpuJobTest, QueuedSourceWriteIsFlushedAndAwaitedFirst)
{
    // A write of the draw framebuffer's open batch: only a flush hands it
    // to the GPU, and no other thread will.
    cmar_event *write = QueueWrite(&source_);
    ASSERT_NE(write, nullptr);
    TestJob *job = make(0);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(gles_cpu_job_add_dependencies(ctx_, &source_, &destination_, &job->header), 0u);
    EXPECT_EQ(gles_fb_get_render_batch(ctx_->fb.draw), nullptr) << "the batch was submitted";
    // Read without a wait: the write has to be complete by the time the dependencies are added.
    EXPECT_EQ(cmar_event_get_status(write), 0);
    // The job reads the source and is now the destination's only write.
    EXPECT_TRUE(has(dependencies(&source_), job->header.event));
    // Comparing the whole list also catches a leftover entry, which has() would let through.
    EXPECT_EQ(dependencies(&destination_), std::vector<cmar_event *>{job->header.event});
    EXPECT_EQ(submit_and_wait(job), 0);
    cmar_event_release(write);
}

TEST_F(GlesCpuJobTest, JobWaitsForTheDestinationsReaders)
{
    cmar_event *read = cmar_user_event_create(device_);
    ASSERT_NE(read, nullptr);
    // Already handed over: no flush is needed, only the wait.
    ASSERT_EQ(cmar_user_event_set_status(read, 2), 0u);
    // The job will write the destination, so it has to follow earlier readers as well as writers.
    ASSERT_EQ(cdeps_tracker_add_read(&destination_, read, nullptr), 0u);
    TestJob *job = make(0);
    ASSERT_NE(job, nullptr);
    // Work still open in the draw framebuffer is left alone: nothing of the
    // destination waits in it.
    cmar_event *open = QueueWrite(&source_);
    ASSERT_NE(open, nullptr);
    // The source is passed as null, so the write queued on source_ above is no dependency of this
    // job.
    ASSERT_EQ(gles_cpu_job_add_dependencies(ctx_, nullptr, &destination_, &job->header), 0u);
    EXPECT_NE(gles_fb_get_render_batch(ctx_->fb.draw), nullptr) << "no flush";
    cmar_event *event = job->header.event;
    cmar_event_retain(event);
    uint8_t submitted = 0;
    ASSERT_EQ(gles_cpu_job_submit(ctx_, &job->header, &submitted), 0u);
    EXPECT_FALSE(ran_.load()) << "ran before the reader it must follow";
    // Completing the read is what lets the job run; the wait on its event would not end before
    // this.
    cmar_event_set_status(read, 0);
    EXPECT_EQ(cmar_event_wait(event), 0);
    EXPECT_TRUE(ran_.load());
    cmar_event_release(event);
    cmar_event_release(read);
    // The open batch was left queued on purpose, so it has to be flushed before its event can be
    // waited for.
    EXPECT_EQ(gles_fb_flush_ext(ctx_->fb.draw, 0, 0, 0), 0u);
    EXPECT_EQ(cmar_event_wait(open), 0);
    cmar_event_release(open);
}

TEST_F(GlesCpuJobTest, FailedDependenciesFailTheEvent)
{
    struct Case {
        uint32_t status;
        int32_t event_status;
    };
    for (const Case &c : {Case{1, -2}, Case{2, -1}, Case{3, -1}}) {
        SCOPED_TRACE(c.status);
        // Each case starts from an empty tracker, so the write queued next is its only dependency.
        cdeps_tracker_clear(&source_);
        cmar_event *write = QueueWrite(&source_);
        ASSERT_NE(write, nullptr);
        // The flush that must hand the write over fails.
        GlesStepRecorder &rec = GlesStepRecorder::get();
        rec.reset();
        rec.status = c.status;
        rec.failing.insert("gles_fb_submit_frame");
        TestJob *job = make(0);
        ASSERT_NE(job, nullptr);
        // The caller gets the failing step's status unchanged, while the event gets the translated
        // one: 1 is returned as 1 but reads -2 on the event.
        EXPECT_EQ(gles_cpu_job_add_dependencies(ctx_, &source_, nullptr, &job->header), c.status);
        EXPECT_EQ(cmar_event_get_status(job->header.event), c.event_status);
        EXPECT_EQ(job->header.deps, nullptr);
        // The job was never submitted, so the test destroys it itself, after the last look at its
        // header.
        gles_cpu_job_destroy(&job->header);
        EXPECT_FALSE(ran_.load());
        // Ends the forced failure; otherwise the flush below would fail too.
        rec.reset();
        cdeps_tracker_clear(&source_);
        // Whatever the failed flush left queued still reaches the GPU.
        EXPECT_EQ(gles_fb_flush_ext(ctx_->fb.draw, 0, 0, 0), 0u);
        cmar_event_wait(write);
        cmar_event_release(write);
    }
    // One byte short of the header is refused with nullptr.
    EXPECT_EQ(gles_cpu_job_create(ctx_, sizeof(gles_cpu_job) - 1, run_test_job, 0), nullptr);
}

} // namespace
