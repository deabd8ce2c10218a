// The submission back end on CMAR: markers and their profiling times, host
// commands on the utility workers, GPU commands through CMAR's GPU
// executor on the kgate stand-in, failed dependencies and interop objects
// not acquired, the execution status with its error report, the region
// synchronisation of slots and the thread-limit hint.

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_submission_backend_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "tests/cl/vcl_test_util.h"

namespace {

// A command of the test: the record, and the host work after it.
struct TestCommand {
    // Both members are value-initialised, so a field the helpers below leave alone starts from its
    // default. The two records point at each other after host_command, so a TestCommand must stay
    // where it is from then until its event has ended.
    vcl_command command{};
    vcl_host_work work{};
};

// The counter is atomic because a worker thread raises it while the test thread may be reading it.
// The result is a plain field and has to be set before the command is submitted.
struct HostRun {
    std::atomic<int> runs{0};
    uint32_t result = 0;
};

// Finds its HostRun through the pointer whose bytes host_command stored in the arguments, so the
// HostRun must outlive the command. The returned status decides how the command ends: 0 lets it
// complete, and the failing status in the host command test ends it with -1.
uint32_t count_run(vcl_host_work *work)
{
    HostRun *run;
    memcpy(&run, work->arguments, sizeof run);
    run->runs.fetch_add(1);
    return run->result;
}

// A payload of a GPU command: one job at a fixed address, the calls the
// back end makes and the two counter values of its job.
class fake_payload final : public vcl_dispatch_payload {
  public:
    explicit fake_payload(uint64_t job) : first_(job) {}
    // The address is read from the field at each call, so a caller sees the moved value once
    // bracket() has run.
    uint64_t first_job() override { return first_; }
    void link_next(uint64_t next) override { next_ = next; }
    // Moves the first job by 0x100, which lets a test see in the record's job_chain whether the
    // bracket came before the address was read: a payload at jobs.address must then show up as
    // jobs.address + 0x100.
    void bracket() override
    {
        bracketed_++;
        first_ += 0x100; // the bracket job comes first
    }
    // Counts the call even when it is set to fail. A status other than 0 is what the submission is
    // expected to return.
    uint32_t flush() override
    {
        flushed_++;
        return flush_status_;
    }
    // Both values stay 0 unless a test changes them, so the expected start of a profiled command
    // is the conversion of counter 0.
    void counters(uint64_t *start, uint64_t *end) override
    {
        *start = counter_start_;
        *end = counter_end_;
    }
    bool is_complete() override { return true; }
    // The payloads are locals of the tests, so there is nothing to free here.
    void release() override {}
    uint32_t add_storage_resources(vcl_command_resources *) override { return 0; }
    uint64_t first_;
    uint64_t next_ = 0;
    int bracketed_ = 0;
    int flushed_ = 0;
    uint32_t flush_status_ = 0;
    uint64_t counter_start_ = 0;
    uint64_t counter_end_ = 0;
};

// Keeps the queues and events that a test makes through its helpers and gives them back in
// TearDown, so the test bodies need no cleanup of their own for them, even when an ASSERT leaves
// the body early.
class VclBackEndTest : public VclContextTest {
  protected:
    // The base goes first, then the context every helper relies on. A failed ASSERT here makes
    // googletest skip the test body, so no test runs with a null context_.
    void SetUp() override
    {
        VclContextTest::SetUp();
        context_ = make();
        ASSERT_NE(context_, nullptr);
    }
    // Drops the fixture's references to the events, then to the queues, and leaves the base
    // teardown for last, while the objects made on top of the base's state are already gone.
    void TearDown() override
    {
        for (vcl_sbe_event_cmar *e : events_)
            vcl_object_release(e);
        events_.clear();
        for (cl_command_queue q : queues_)
            EXPECT_EQ(clReleaseCommandQueue(q), CL_SUCCESS);
        queues_.clear();
        VclContextTest::TearDown();
    }
    // A list that is not empty is handed over as it is, so the caller must end it with 0 as OpenCL
    // requires. An empty one becomes a null pointer. The handle is recorded before it is
    // converted, which leaves its release to TearDown.
    vcl_command_queue *queue(const std::vector<cl_queue_properties> &list = {})
    {
        cl_int error = 1;
        cl_command_queue q =
            clCreateCommandQueueWithProperties(context_, device_, list.empty() ? nullptr : list.data(), &error);
        EXPECT_EQ(error, CL_SUCCESS);
        queues_.push_back(q);
        return vcl_command_queue::from_handle(q);
    }
    // The reference that comes with the new event belongs to events_, so a test must not release
    // it. This is the one reference that remains when the submission of an event fails.
    vcl_sbe_event_cmar *event(vcl_command_queue *q, uint32_t type)
    {
        vcl_sbe_event_cmar *e = q->sbe->create_event(object(context_), type);
        EXPECT_NE(e, nullptr);
        events_.push_back(e);
        return e;
    }
    // Ties the command and its host work together in both directions and must run before submit.
    // The same event has to be passed here and as the signal of submit, as the tests do.
    void host_command(TestCommand *c, vcl_command_queue *q, vcl_sbe_event_cmar *signal, HostRun *run)
    {
        c->command.state = VCL_COMMAND_ALIVE;
        c->command.context = object(context_);
        c->command.queue = q;
        c->command.signal_event = signal;
        c->command.work = &c->work;
        c->work.command = &c->command;
        // The marker changes as the work ends: the tests find 0 after a success and 0xFFFFFFFF
        // after a failure.
        c->work.marker = VCL_HOST_WORK_MARKER;
        c->work.context = object(context_);
        c->work.run = count_run;
        // Copies the pointer and not the HostRun behind it, so the worker counts in the object
        // that the test reads afterwards.
        memcpy(c->work.arguments, &run, sizeof run);
    }
    // Here work points at a payload and not at a vcl_host_work, so the command must be submitted
    // with a kernel type such as VCL_COMMAND_NDRANGE_KERNEL. Unlike a host command it also names
    // its device.
    void gpu_command(TestCommand *c, vcl_command_queue *q, vcl_sbe_event_cmar *signal, fake_payload *payload)
    {
        c->command.state = VCL_COMMAND_ALIVE;
        c->command.context = object(context_);
        c->command.queue = q;
        c->command.signal_event = signal;
        c->command.device = vcl_device::from_handle(device_);
        c->command.work = payload;
    }
    // Enqueues and flushes only when the enqueue succeeded, so the status returned is that of the
    // first step that failed. It does not wait: the caller waits on the signal event. The two
    // arrays are parameters by value and end with this call, while the commands and events they
    // point to must live on.
    static uint32_t submit(vcl_command_queue *q, uint32_t type, std::vector<vcl_command *> commands,
                           std::vector<vcl_sbe_event_cmar *> waits, vcl_sbe_event_cmar *signal)
    {
        uint32_t status = q->sbe_queue->enqueue(type, static_cast<uint32_t>(commands.size()), commands.data(),
                                                static_cast<uint32_t>(waits.size()), waits.data(), signal);
        if (status == VCL_STATUS_SUCCESS)
            status = q->sbe_queue->flush();
        return status;
    }

    cl_context context_ = nullptr;
    std::vector<cl_command_queue> queues_;
    // One reference is held for each entry, dropped in TearDown.
    std::vector<vcl_sbe_event_cmar *> events_;
};

TEST_F(VclBackEndTest, MarkerOfAProfilingQueueIsTimedAtItsCompletion)
{
    vcl_command_queue *q = queue({CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0});
    for (uint32_t type : {VCL_COMMAND_MARKER, VCL_COMMAND_BARRIER}) {
        vcl_sbe_event_cmar *e = event(q, type);
        // Taken before the submission, as the other reading is taken after the wait, so the submit
        // time must lie between the two.
        uint64_t before = vcl_sbe_now_ns();
        ASSERT_EQ(submit(q, type, {}, {}, e), VCL_STATUS_SUCCESS);
        EXPECT_EQ(e->wait(), 0);
        uint64_t after = vcl_sbe_now_ns();
        uint64_t t = e->submit.load();
        EXPECT_GE(t, before) << type;
        EXPECT_LE(t, after) << type;
        // A marker has no work to time, so its later times are derived from the submit time: with
        // a submit of 5000 the start is 5001 and both end and complete are 5002. The times thus
        // stay in order even though nothing ran.
        EXPECT_EQ(e->start.load(), t + 1) << type;
        EXPECT_EQ(e->end.load(), t + 2) << type;
        EXPECT_EQ(e->complete.load(), t + 2) << type;
        EXPECT_EQ(e->execution_status(nullptr), CL_COMPLETE);
        EXPECT_NE(e->command_event, nullptr);
        EXPECT_EQ(e->effective_cmar_event(), e->command_event);
        EXPECT_EQ(e->timeline_command_id(), type == VCL_COMMAND_MARKER ? 26u : 27u);
    }
}

TEST_F(VclBackEndTest, MarkersWaitForTheirEventsAndPassFailuresOn)
{
    vcl_command_queue *q = queue();
    // A user event ends only through set_user_status, so it holds the marker back until the test
    // lets go.
    vcl_sbe_event_cmar *gate = event(q, VCL_COMMAND_USER);
    vcl_sbe_event_cmar *marker = event(q, VCL_COMMAND_MARKER);
    ASSERT_EQ(submit(q, VCL_COMMAND_MARKER, {}, {gate}, marker), VCL_STATUS_SUCCESS);
    // Final statuses are 0 or negative, so a value above 0 proves that the marker is still
    // pending.
    EXPECT_GT(marker->execution_status(nullptr), 0);
    ASSERT_EQ(gate->set_user_status(-77), VCL_STATUS_SUCCESS);
    EXPECT_LT(marker->wait(), 0) << "a marker after a failed event fails";
    // The first final status, -77, cannot be replaced, not even by a success.
    EXPECT_EQ(gate->set_user_status(0), VCL_STATUS_UNREPRESENTABLE) << "a final status stays";
}

TEST_F(VclBackEndTest, HostCommandsRunOnTheWorkersInOrder)
{
    vcl_command_queue *q = queue({CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0});
    HostRun ok, failing;
    // Set before the submission, since the worker reads it when it runs the work.
    failing.result = VCL_STATUS_OUT_OF_HOST_MEMORY;
    TestCommand a, b;
    vcl_sbe_event_cmar *ea = event(q, VCL_COMMAND_WRITE_BUFFER);
    vcl_sbe_event_cmar *eb = event(q, VCL_COMMAND_READ_BUFFER);
    host_command(&a, q, ea, &ok);
    host_command(&b, q, eb, &failing);
    ASSERT_EQ(submit(q, VCL_COMMAND_WRITE_BUFFER, {&a.command}, {}, ea), VCL_STATUS_SUCCESS);
    // The second command waits for the event of the first, which completes normally, so its own
    // failure is the only one in play.
    ASSERT_EQ(submit(q, VCL_COMMAND_READ_BUFFER, {&b.command}, {ea}, eb), VCL_STATUS_SUCCESS);
    // Waiting for eb first is enough for both: it depends on ea, so ea has ended by the time eb
    // has, and the counters and markers below can be read without a race.
    EXPECT_EQ(eb->wait(), -1) << "a failed host work ends its command with -1";
    EXPECT_EQ(ea->wait(), 0);
    EXPECT_EQ(ok.runs.load(), 1);
    EXPECT_EQ(failing.runs.load(), 1);
    EXPECT_EQ(a.work.marker, 0u);
    EXPECT_EQ(b.work.marker, 0xFFFFFFFFu);
    EXPECT_EQ(a.command.worker, nullptr) << "the worker went back";
    // Submitted by the process function, started and ended by the work.
    EXPECT_NE(ea->submit.load(), 0u);
    // The chain of comparisons checks the whole life of both commands: submit, start and end of
    // the first, its completion equal to its end, and only then the start of the second.
    EXPECT_LE(ea->submit.load(), ea->start.load());
    EXPECT_LE(ea->start.load(), ea->end.load());
    EXPECT_EQ(ea->end.load(), ea->complete.load());
    EXPECT_LE(ea->complete.load(), eb->start.load()) << "in order";
    EXPECT_EQ(eb->execution_status(nullptr), -1);
}

TEST_F(VclBackEndTest, OutOfOrderHostQueueRunsInOrderOnCmar)
{
    vcl_command_queue *q = queue({CL_QUEUE_PROPERTIES, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, 0});
    // The OpenCL property does not reach the CMAR queue, whose out-of-order flag stays clear. The
    // rest of the test shows the effect of that.
    EXPECT_EQ(q->sbe_queue->get_cmar_queue()->flags & CMAR_QUEUE_OUT_OF_ORDER, 0u);
    constexpr int count = 6;
    TestCommand commands[count];
    // The commands and counters are arrays outside the loop because all six commands are still
    // pending when the loop ends.
    HostRun runs[count];
    vcl_sbe_event_cmar *gate = event(q, VCL_COMMAND_USER);
    vcl_sbe_event_cmar *last = nullptr;
    for (int i = 0; i < count; i++) {
        last = event(q, VCL_COMMAND_WRITE_BUFFER);
        host_command(&commands[i], q, last, &runs[i]);
        std::vector<vcl_sbe_event_cmar *> waits;
        // Only the first command waits for the gate. The other five pass an empty wait list, so
        // nothing but the order of the queue can hold them back.
        if (i == 0)
            waits.push_back(gate);
        ASSERT_EQ(submit(q, VCL_COMMAND_WRITE_BUFFER, {&commands[i].command}, waits, last), VCL_STATUS_SUCCESS);
    }
    // Nothing runs past the first command's wait.
    EXPECT_GT(last->execution_status(nullptr), 0);
    for (HostRun &r : runs)
        EXPECT_EQ(r.runs.load(), 0);
    ASSERT_EQ(gate->set_user_status(0), VCL_STATUS_SUCCESS);
    // The last of six commands on an in-order queue completes after the others, so this one wait
    // covers all the counters read next.
    EXPECT_EQ(last->wait(), 0);
    for (HostRun &r : runs)
        EXPECT_EQ(r.runs.load(), 1);
}

TEST_F(VclBackEndTest, FailedDependencyEndsTheCommandUnrun)
{
    vcl_command_queue *q = queue();
    vcl_sbe_event_cmar *gate = event(q, VCL_COMMAND_USER);
    vcl_sbe_event_cmar *e = event(q, VCL_COMMAND_WRITE_BUFFER);
    HostRun run;
    TestCommand c;
    host_command(&c, q, e, &run);
    ASSERT_EQ(submit(q, VCL_COMMAND_WRITE_BUFFER, {&c.command}, {gate}, e), VCL_STATUS_SUCCESS);
    ASSERT_EQ(gate->set_user_status(-5), VCL_STATUS_SUCCESS);
    // The command ends with -14 and not with the -5 of its gate, so a failed dependency can be
    // told from a failure of the command itself. The host work never starts, as the counter shows.
    EXPECT_EQ(e->wait(), -14);
    EXPECT_EQ(run.runs.load(), 0);
    EXPECT_EQ(e->execution_status(nullptr), -14);
}

TEST_F(VclBackEndTest, InteropObjectNotAcquiredEndsTheCommand)
{
    uint32_t status;
    vcl_mem_object *image =
        vcl_mem_object_create(object(context_), VCL_MEM_KIND_IMAGE2D, 64, CL_MEM_READ_WRITE, nullptr, &status);
    ASSERT_NE(image, nullptr);
    int source = 0;
    // With interop_source set and VCL_MEM_ACQUIRED missing from its flags, the image makes a
    // command that uses it fail. Any address does for this test, so a local int serves.
    image->interop_source = &source;
    // A queue each: a command that failed fails those after it on its
    // in-order CMAR queue.
    for (bool acquired : {false, true}) {
        // The pass without the flag has to come first, since the flag set in the second pass is
        // not cleared again.
        vcl_command_queue *q = queue();
        if (acquired)
            image->flags |= VCL_MEM_ACQUIRED;
        // The image and the message store are shared by both passes, so the report of the first
        // would otherwise be found by the second, which expects none.
        messages_.held_back.clear();
        // The slot, the run and the command are locals of one pass. Both branches below wait for
        // the event, so the command has ended before they go out of scope.
        vcl_command_resource slot{};
        slot.object = image;
        HostRun run;
        TestCommand c;
        vcl_sbe_event_cmar *e = event(q, VCL_COMMAND_WRITE_BUFFER);
        host_command(&c, q, e, &run);
        c.command.slots = &slot;
        c.command.slot_count = 1;
        c.command.slot_capacity = 1;
        ASSERT_EQ(submit(q, VCL_COMMAND_WRITE_BUFFER, {&c.command}, {}, e), VCL_STATUS_SUCCESS);
        if (acquired) {
            EXPECT_EQ(e->wait(), 0);
            EXPECT_EQ(run.runs.load(), 1);
            EXPECT_TRUE(messages_.held_back.empty());
            continue;
        }
        // wait() gives the internal code, while execution_status() turns it into the code an
        // OpenCL caller sees: -5 becomes CL_EGL_RESOURCE_NOT_ACQUIRED_KHR.
        EXPECT_EQ(e->wait(), -5);
        EXPECT_EQ(run.runs.load(), 0);
        EXPECT_EQ(e->execution_status(nullptr), CL_EGL_RESOURCE_NOT_ACQUIRED_KHR);
        EXPECT_EQ(messages_.held_back,
                  std::vector<std::string>{
                      "Info::The interop memory object is no longer acquired or has never been acquired"})
            << "below the context's level";
    }
    // The pointer leads to a local int, so it is cleared before the image is released.
    image->interop_source = nullptr;
    vcl_object_release(image);
}

TEST_F(VclBackEndTest, GpuCommandsGoThroughCmarsGpuExecutor)
{
    cctx_device_context *ctx = object(context_)->device_context;
    cmem_gpu_heap heap;
    ASSERT_EQ(cmem_gpu_heap_init(&heap, ctx, 12, 0x200F | CCTX_MEM_CHANNEL_FLAGS(30)), 0u);
    cmem_gpu_mem jobs{};
    // One block of 4096 bytes supplies every job address of this test: offsets 0, 0x400, 0x800 and
    // 0xC00 all lie within its 0x1000 bytes.
    ASSERT_EQ(cmem_gpu_heap_alloc(&heap, &jobs, 4096, 12), 0u);

    vcl_command_queue *q = queue({CL_QUEUE_JOB_SLOT_QOR, 2, 0});
    fake_payload first(jobs.address), second(jobs.address + 0x400);
    TestCommand a, b;
    vcl_sbe_event_cmar *e = event(q, VCL_COMMAND_NDRANGE_KERNEL);
    // The first command has no signal event. Only the last one of the batch carries it, so its
    // completion stands for the whole chain.
    gpu_command(&a, q, nullptr, &first);
    gpu_command(&b, q, e, &second);
    ASSERT_EQ(submit(q, VCL_COMMAND_NDRANGE_KERNEL, {&a.command, &b.command}, {}, e), VCL_STATUS_SUCCESS);
    EXPECT_EQ(e->wait(), 0);
    // The first payload must be given jobs.address + 0x400, the start of the second, and the
    // second keeps 0 as the end of the chain.
    EXPECT_EQ(first.next_, second.first_job()) << "the chains are linked in order";
    EXPECT_EQ(second.next_, 0u);
    EXPECT_EQ(first.flushed_ + second.flushed_, 2);
    EXPECT_EQ(first.bracketed_ + second.bracketed_, 0) << "no profiling";
    // The record is read after the wait, so it is still attached to the finished command. It
    // describes the batch as one chain that starts at the first payload's job.
    auto *record = static_cast<const cmar_gl_work_record *>(b.command.worker);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->job_chain, jobs.address);
    EXPECT_EQ(record->core_requirements, 0xC00u | 0x20000u) << "with the requested job slot";
    EXPECT_EQ(record->job_slot, 2);
    EXPECT_EQ(a.command.worker, nullptr) << "only the last command carries the record";

    // A job that faults on the GPU ends with the fault's code.
    ASSERT_EQ(kgate_device_set_job_result(0, jobs.address + 0x800, 0x43), 0u);
    fake_payload faulting(jobs.address + 0x800);
    TestCommand c;
    vcl_sbe_event_cmar *fault = event(q, VCL_COMMAND_NDRANGE_KERNEL);
    gpu_command(&c, q, fault, &faulting);
    ASSERT_EQ(submit(q, VCL_COMMAND_NDRANGE_KERNEL, {&c.command}, {}, fault), VCL_STATUS_SUCCESS);
    // The job result 0x43 comes back as 0x80000043. Read as a signed 32-bit number that is
    // 2147483715 - 4294967296 = -2147483581, the value both calls return.
    EXPECT_EQ(fault->wait(), static_cast<int32_t>(0x80000043u));
    EXPECT_EQ(fault->execution_status(nullptr), -2147483581);

    // A payload that cannot be flushed is not submitted.
    fake_payload unflushable(jobs.address + 0xC00);
    unflushable.flush_status_ = VCL_STATUS_OUT_OF_HOST_MEMORY;
    TestCommand d;
    vcl_sbe_event_cmar *never = event(q, VCL_COMMAND_NDRANGE_KERNEL);
    gpu_command(&d, q, never, &unflushable);
    EXPECT_EQ(submit(q, VCL_COMMAND_NDRANGE_KERNEL, {&d.command}, {}, never), VCL_STATUS_OUT_OF_HOST_MEMORY);
    // With no submission there is no CMAR event either, so the signal must not be waited for here.
    EXPECT_EQ(never->command_event, nullptr);
    EXPECT_EQ(never->refcount.load(), 1) << "the reference of the status callbacks went back";

    // The queue is drained before the memory goes, because the job addresses lie in this heap. The
    // block is then freed before its heap is ended.
    EXPECT_EQ(clFinish(q->handle()), CL_SUCCESS);
    cmem_gpu_mem_free(&jobs);
    cmem_gpu_heap_term(&heap);
}

TEST_F(VclBackEndTest, ProfiledGpuCommandIsCalibratedFromItsTimestamps)
{
    cctx_device_context *ctx = object(context_)->device_context;
    cmem_gpu_heap heap;
    ASSERT_EQ(cmem_gpu_heap_init(&heap, ctx, 12, 0x200F | CCTX_MEM_CHANNEL_FLAGS(30)), 0u);
    cmem_gpu_mem jobs{};
    ASSERT_EQ(cmem_gpu_heap_alloc(&heap, &jobs, 4096, 12), 0u);

    vcl_command_queue *q = queue({CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0});
    // Its counters stay at 0, which makes the expected start below easy to compute.
    fake_payload payload(jobs.address);
    TestCommand c;
    vcl_sbe_event_cmar *e = event(q, VCL_COMMAND_NDRANGE_KERNEL);
    gpu_command(&c, q, e, &payload);
    uint64_t before = vcl_sbe_now_ns();
    ASSERT_EQ(submit(q, VCL_COMMAND_NDRANGE_KERNEL, {&c.command}, {}, e), VCL_STATUS_SUCCESS);
    EXPECT_EQ(e->wait(), 0);
    EXPECT_EQ(payload.bracketed_, 1);
    auto *record = static_cast<const cmar_gl_work_record *>(c.command.worker);
    // The unprofiled record in the test above is compared exactly with 0xC00 | 0x20000, which
    // lacks this bit, so it is profiling that sets it.
    EXPECT_EQ(record->core_requirements & 0x80u, 0x80u);
    EXPECT_EQ(record->job_chain, jobs.address + 0x100) << "the bracket job first";
    // Read only after the wait, since the calibration comes from timestamps that the job itself
    // writes. A null pointer would mean that the counters cannot be converted.
    const vcl_sbe_calibration *calibration = e->calibration.load();
    ASSERT_NE(calibration, nullptr) << "the job wrote its two timestamps";
    EXPECT_NE(e->submit.load(), 0u);
    EXPECT_GE(e->submit.load(), before);
    // The counters of the payload (0, 0 here) convert with the calibration.
    EXPECT_EQ(e->start.load(), vcl_sbe_calibration_to_ns(calibration, 0));
    EXPECT_EQ(e->complete.load(), e->end.load());
    EXPECT_EQ(clFinish(q->handle()), CL_SUCCESS);
    cmem_gpu_mem_free(&jobs);
    cmem_gpu_heap_term(&heap);
}

TEST(VclCalibration, CountersToNanoseconds)
{
    struct Case {
        vcl_sbe_calibration c;
        uint64_t counter;
        uint64_t ns;
    };
    // The expected value is the first field plus the ticks since the second field, divided by the
    // rate in the third. For {7, 10, 3} and counter 17 that is 7 ticks at 3 per second: 2 seconds
    // and a third, cut to 333333333, plus 7. A rate of 0 gives 0 instead of a division, and the
    // first field is then ignored.
    const Case cases[] = {
        {{1000, 500, 1000000000, 0}, 500, 1000},
        {{1000, 500, 1000000000, 0}, 1500, 2000},
        {{0, 0, 3, 0}, 1, 333333333},
        {{7, 10, 3, 0}, 17, 7ull + 2000000000 + 333333333},
        {{1000, 0, 0, 0}, 99, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vcl_sbe_calibration_to_ns(&c.c, c.counter), c.ns) << c.counter;
}

TEST_F(VclBackEndTest, ExecutionStatusAndItsErrorReport)
{
    vcl_command_queue *q = queue();
    struct Case {
        // The internal code given to the event, which wait() returns unchanged when it is final.
        // The next field holds what execution_status() makes of it.
        int32_t set;
        int32_t reads;
        std::string report;
    };
    // Most codes pass through unchanged, but 0x80004004 and -5 are translated for the caller,
    // while the report keeps the internal number: 0x80004004 prints as -2147467260. A code with no
    // text of its own, such as -77, gets the general wording. The values 1 and 2 are not final and
    // both read as CL_SUBMITTED.
    const Case cases[] = {
        {static_cast<int32_t>(0x80000043u), -2147483581,
         "Error::Event terminated with internal error code -2147483581 ('EVENT_JOB_WRITE_FAULT')"},
        {static_cast<int32_t>(0x80004004u), CL_DEVICE_NOT_AVAILABLE,
         "Error::Event terminated with internal error code -2147467260 ('The power policy has prevented the "
         "requested device from being powered on')"},
        {-5, -1092, "Error::Event terminated with internal error code -5 ('EVENT_MEMORY_NOT_ACQUIRED')"},
        {-1, -1, "Error::Event terminated with internal error code -1 ('EVENT_OUT_OF_MEMORY')"},
        {-77, -77, "Error::Event terminated with internal error code -77 ('Unspecified internal error')"},
        {0, CL_COMPLETE, ""},
        {1, CL_SUBMITTED, ""},
        {2, CL_SUBMITTED, ""},
    };
    for (const Case &c : cases) {
        // Each case needs a new event because a final status cannot be set again.
        vcl_sbe_event_cmar *e = event(q, VCL_COMMAND_USER);
        EXPECT_EQ(e->execution_status(object(context_)), CL_QUEUED);
        ASSERT_EQ(e->set_user_status(c.set), VCL_STATUS_SUCCESS) << c.set;
        // Only 0 and negative values end the event. A wait after 1 or 2 would not return.
        if (c.set <= 0) {
            EXPECT_EQ(e->wait(), c.set);
        }
        // The second read must bring the same report again, so the report belongs to each read and
        // not to the first one alone.
        for (int read = 0; read < 2; read++) {
            messages_.delivered.clear();
            EXPECT_EQ(e->execution_status(object(context_)), c.reads) << c.set;
            std::vector<std::string> expected;
            if (!c.report.empty())
                expected.push_back(c.report);
            EXPECT_EQ(messages_.delivered, expected) << c.set << " read " << read;
        }
        messages_.delivered.clear();
        EXPECT_EQ(e->execution_status(nullptr), c.reads);
        EXPECT_TRUE(messages_.delivered.empty()) << "no context, no report";
    }
}

TEST(VclErrorTable, FortyOneCodesWithTheirNames)
{
    struct Case {
        uint32_t code;
        const char *name;
    };
    // The codes are unsigned here, so 0xFFFFFFFB is the -5 of the status test and bears the same
    // name. The last two rows have no entry and must yield a null pointer, which a caller has to
    // handle before printing.
    const Case cases[] = {
        {0xFFFFFFFC, "EVENT_UNKNOWN_COMMAND"},
        {0xFFFFFFFB, "EVENT_MEMORY_NOT_ACQUIRED"},
        {0x80000004, "EVENT_TERMINATED"},
        {0x80000060, "EVENT_OUT_OF_MEMORY"},
        {0x800000D8, "EVENT_ACCESS_FLAG"},
        {0x80004803, "EVENT_BAG_INVALID"},
        {0x80000059, "EVENT_TILE_RANGE_FAULT"},
        {0x800000C4, "EVENT_TRANSLATION_FAULT_LEVEL4"},
        {0x80000057, nullptr},
        {0, nullptr},
    };
    for (const Case &c : cases) {
        const char *name = vcl_sbe_error_name(c.code);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << std::hex << c.code;
        } else {
            EXPECT_STREQ(name, c.name) << std::hex << c.code;
        }
    }
}

// A backing that records the ranges it is asked to synchronise.
class recording_backing final : public vcl_mem_backing {
  public:
    // There is no memory behind this backing. The synchronisation is judged by the ranges in the
    // log alone.
    void *cpu_pointer() override { return nullptr; }
    void destroy() override {}
    void sync_to_gpu(uint64_t offset, uint64_t size) override { log.push_back({'g', offset, size}); }
    void sync_to_cpu(uint64_t offset, uint64_t size) override { log.push_back({'c', offset, size}); }
    struct range {
        char to;
        uint64_t offset, size;
        // Needed to compare whole logs, so the order of the ranges counts as well as their values.
        bool operator==(const range &o) const { return to == o.to && offset == o.offset && size == o.size; }
    };
    std::vector<range> log;
};

TEST(VclResourceSync, BlocksByLayout)
{
    recording_backing backing;
    vcl_mem_alloc_record record{};
    record.backing = &backing;
    using R = recording_backing::range;
    struct Case {
        uint8_t layout;
        uint8_t direction;
        std::vector<R> expected;
    };
    // The region is 4 bytes by 3 rows by 2 slices at offset 16, with pitches of 8 and 100.
    // Contiguous data is one range of 24 bytes and contiguous rows give 12 bytes per slice, at 16
    // and 116. The strided layout gives 4 bytes per row, at 16, 24, 32, 116, 124 and 132. Without
    // a direction nothing is logged.
    const Case cases[] = {
        {VCL_RESOURCE_CONTIGUOUS, VCL_SYNC_TO_GPU, {{'g', 16, 4 * 3 * 2}}},
        {VCL_RESOURCE_ROWS_CONTIGUOUS, VCL_SYNC_TO_CPU, {{'c', 16, 12}, {'c', 16 + 100, 12}}},
        {VCL_RESOURCE_STRIDED,
         VCL_SYNC_TO_GPU,
         {{'g', 16, 4}, {'g', 16 + 8, 4}, {'g', 16 + 16, 4}, {'g', 116, 4}, {'g', 116 + 8, 4}, {'g', 116 + 16, 4}}},
        {VCL_RESOURCE_CONTIGUOUS, VCL_SYNC_NONE, {}},
    };
    for (const Case &c : cases) {
        backing.log.clear();
        vcl_command_resource slot{};
        slot.region[0] = 4;
        slot.region[1] = 3;
        slot.region[2] = 2;
        slot.row_pitch = 8;
        slot.slice_pitch = 100;
        slot.offset = 16;
        slot.storage = &record;
        slot.layout = c.layout;
        vcl_resource_sync(&slot, c.direction);
        EXPECT_EQ(backing.log, c.expected) << int(c.layout) << " " << int(c.direction);
    }
    vcl_command_resource none{};
    vcl_resource_sync(&none, VCL_SYNC_TO_GPU); // no storage: nothing
}

// Job descriptors of the thread-limit hint: the workgroup split in bits
// 26-31 of the word at byte 40, the task split in bits 12-15 of the
// half-word at byte 38.
struct Job {
    unsigned char bytes[64] = {};
    Job(uint32_t workgroup_split, uint16_t task_split)
    {
        // The low bits carry a fixed pattern so that a write that spills out of the split field is
        // noticed. A split of 6 gives 0x18000155, and a task split of 2 gives 0x2007 in the
        // half-word.
        uint32_t word = workgroup_split << 26 | 0x155;
        uint16_t half = static_cast<uint16_t>(task_split << 12 | 0x7);
        memcpy(bytes + 40, &word, sizeof word);
        memcpy(bytes + 38, &half, sizeof half);
    }
    // Checks the neighbouring bits each time the split is read. The EXPECT is not fatal, so the
    // split is returned and compared in any case.
    uint32_t workgroup_split() const
    {
        uint32_t word;
        memcpy(&word, bytes + 40, sizeof word);
        EXPECT_EQ(word & 0x03FFFFFFu, 0x155u) << "the other bits stay";
        return word >> 26;
    }
};

TEST_F(VclBackEndTest, ThreadLimitHint)
{
    vcl_context *context = object(context_);
    struct Case {
        uint32_t requested, work_group, max;
        std::vector<std::pair<uint32_t, uint16_t>> jobs; // workgroup split, task split
        std::vector<uint32_t> splits;                    // after
        // Set when the limit reached differs from the request, and then it is the value that the
        // warning must name.
        uint32_t actual;                                 // 0: no message
    };
    // Each step down in the workgroup split halves the limit, so from 256 a split of 6 becomes 5
    // at 128 and 4 at 64. For a request of 100 the halving stops at 128, which is 28 away, while
    // 64 would be 36 away. A request outside the range from work-group size to maximum leaves the
    // split alone and reports the maximum.
    const Case cases[] = {
        {256, 64, 256, {{6, 2}}, {6}, 0},           // the maximum: nothing
        {32, 64, 256, {{6, 2}}, {6}, 256},          // below the work-group size
        {300, 64, 256, {{6, 2}}, {6}, 256},         // above the maximum
        {64, 64, 256, {{6, 2}}, {4}, 0},            // 256 -> 128 -> 64
        {100, 64, 256, {{6, 2}}, {5}, 128},         // 128 is nearer 100 than 256, 64 is not
        {64, 64, 256, {{6, 5}}, {5}, 128},          // the task split bounds the halving
        {64, 64, 256, {{6, 5}, {6, 2}}, {5, 5}, 0}, // d carries over to the next job
        {64, 32, 256, {{3, 0}}, {1}, 0},            // halved to the request
        {65, 64, 256, {{6, 0}}, {4}, 64},           // stops at the work-group size
    };
    for (const Case &c : cases) {
        std::vector<Job> jobs;
        for (auto &j : c.jobs)
            jobs.emplace_back(j.first, j.second);
        // The pointers are collected in a second loop, after the vector has its final size:
        // emplace_back may move the jobs, and pointers taken earlier would dangle.
        std::vector<unsigned char *> pointers;
        for (Job &j : jobs)
            pointers.push_back(j.bytes);
        messages_.delivered.clear();
        vcl_sbe_apply_thread_limit_hint(context, c.requested, c.work_group, c.max, pointers.data(),
                                        static_cast<uint32_t>(pointers.size()));
        std::vector<uint32_t> splits;
        for (const Job &j : jobs)
            splits.push_back(j.workgroup_split());
        EXPECT_EQ(splits, c.splits) << c.requested;
        // The lower bound named in the message is the work-group size, and an exact hit leaves the
        // expected list empty.
        std::vector<std::string> expected;
        if (c.actual != 0)
            expected.push_back(
                "Warning:qor-thread-limit-hint:cl_qor_thread_limit_hint requested: " + std::to_string(c.requested) +
                ", actual: " + std::to_string(c.actual) + ", min value: " + std::to_string(c.work_group) +
                ", max value: " + std::to_string(c.max) +
                ", any value chosen between the min and max values may be rounded to the nearest "
                "available limit");
        EXPECT_EQ(messages_.delivered, expected) << c.requested;
    }
}

} // namespace
