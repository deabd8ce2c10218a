// Events and the entry points around them: the wait-list checks of every
// enqueue, user events and their status, callbacks, information and
// profiling, markers, barriers and waits, and CPU commands with the chunks
// their records live in.

#include <pthread.h>

#include "cl/src/vexa_vcl_context.h"
#include "memory/vexa_cmem_pool_engines.h"
#include "tests/cl/vcl_test_commands.h"

namespace {

class VclEventTest : public VclCommandTest {};

TEST_F(VclEventTest, WaitListChecksComeFirstAndInOrder)
{
    // Each row of `cases` goes through vcl_wait_list_check and through
    // clEnqueueMarkerWithWaitList, so the internal check and the entry point built on it must give
    // the same error.
    vcl_command_queue *q = queue();
    cl_context other = make();
    cl_int error = 1;
    cl_event foreign = clCreateUserEvent(other, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_event mine = user_event();
    // A non-null address that is no event, so its refusal cannot come from a null test alone.
    cl_event garbage = reinterpret_cast<cl_event>(reinterpret_cast<uintptr_t>(vclp_dispatch_offset));
    const cl_event mixed[] = {mine, foreign};
    const cl_event invalid[] = {mine, garbage};
    struct Case {
        cl_uint count;
        const cl_event *list;
        cl_int error;
    };
    // A count of zero must go with a null list, and a null list with a count of zero. The garbage
    // handle is second in its list, so a check that looked at the first entry only would miss it.
    // `mixed` holds two real events and fails only because their contexts differ.
    const Case cases[] = {
        {0, mixed, CL_INVALID_EVENT_WAIT_LIST},
        {1, nullptr, CL_INVALID_EVENT_WAIT_LIST},
        {2, invalid, CL_INVALID_EVENT_WAIT_LIST},
        {2, mixed, CL_INVALID_CONTEXT},
    };
    vcl_command_queue *checked = nullptr;
    for (const Case &c : cases) {
        EXPECT_EQ(vcl_wait_list_check(q->handle(), c.count, c.list, &checked), c.error) << c.count;
        cl_event out = nullptr;
        EXPECT_EQ(clEnqueueMarkerWithWaitList(q->handle(), c.count, c.list, &out), c.error) << c.count;
        EXPECT_EQ(out, nullptr) << "no event before the checks pass";
    }
    EXPECT_EQ(q->gpu_command_count.load(), 0u) << "nothing was enqueued";
    // `mixed` would fail with CL_INVALID_CONTEXT on a usable queue, so CL_INVALID_COMMAND_QUEUE
    // shows which check ran first.
    EXPECT_EQ(clEnqueueBarrierWithWaitList(nullptr, 2, mixed, nullptr), CL_INVALID_COMMAND_QUEUE)
        << "the queue goes first";
    // OpenCL allows CL_QUEUE_ON_DEVICE only together with out-of-order execution, so both bits are
    // needed to get the queue at all.
    cl_command_queue on_device =
        queue({CL_QUEUE_PROPERTIES, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_ON_DEVICE})->handle();
    EXPECT_EQ(clEnqueueBarrier(on_device), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clEnqueueMarker(q->handle(), nullptr), CL_INVALID_VALUE);
    // The older entry point reports a mismatch of count and list as CL_INVALID_VALUE, where the
    // wait-list forms above give CL_INVALID_EVENT_WAIT_LIST.
    EXPECT_EQ(clEnqueueWaitForEvents(q->handle(), 0, mixed), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueWaitForEvents(q->handle(), 1, nullptr), CL_INVALID_VALUE);
    // Both user events are complete from here on, so the refusals of clWaitForEvents below come
    // from its checks and not from an event that is still open.
    ASSERT_EQ(clSetUserEventStatus(mine, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(clSetUserEventStatus(foreign, CL_COMPLETE), CL_SUCCESS);

    // clWaitForEvents checks before it flushes anything: a GPU command
    // stays in the queue's open batch until a flush.
    cl_event kernel = nullptr;
    ASSERT_EQ(gpu_command(q, dispatch(0), {}, &kernel), VCL_STATUS_SUCCESS);
    ASSERT_NE(q->pending_batch, nullptr);
    const cl_event two_contexts[] = {kernel, foreign};
    EXPECT_EQ(clWaitForEvents(2, two_contexts), CL_INVALID_CONTEXT);
    EXPECT_NE(q->pending_batch, nullptr) << "not flushed";
    EXPECT_EQ(clWaitForEvents(0, two_contexts), CL_INVALID_VALUE);
    EXPECT_EQ(clWaitForEvents(1, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clWaitForEvents(2, invalid), CL_INVALID_EVENT_WAIT_LIST);
    // Nothing else flushes the queue here: the wait has to submit the open batch itself, or the
    // kernel's event would never complete.
    EXPECT_EQ(clWaitForEvents(1, &kernel), CL_SUCCESS);
    EXPECT_EQ(q->pending_batch, nullptr);
    EXPECT_EQ(status_of(kernel), CL_COMPLETE);
    // `foreign` came straight from clCreateUserEvent and not from user_event(), so the test
    // releases it itself.
    EXPECT_EQ(clReleaseEvent(foreign), CL_SUCCESS);
}

TEST_F(VclEventTest, UserEventTakesOneFinalStatus)
{
    cl_event e = user_event();
    EXPECT_EQ(status_of(e), CL_SUBMITTED);
    // Only CL_COMPLETE or a negative error may be set. The two refused calls must not use up the
    // one change the event is allowed, as the next call still succeeds.
    EXPECT_EQ(clSetUserEventStatus(e, CL_RUNNING), CL_INVALID_VALUE);
    EXPECT_EQ(clSetUserEventStatus(e, CL_SUBMITTED), CL_INVALID_VALUE);
    EXPECT_EQ(clSetUserEventStatus(e, CL_COMPLETE), CL_SUCCESS);
    // The second change is refused whatever its value: the same status again or an error such as
    // -3, and the first one stays.
    EXPECT_EQ(clSetUserEventStatus(e, CL_COMPLETE), CL_INVALID_OPERATION);
    EXPECT_EQ(clSetUserEventStatus(e, -3), CL_INVALID_OPERATION);
    EXPECT_EQ(status_of(e), CL_COMPLETE);

    cl_event marker = nullptr;
    vcl_command_queue *q = queue();
    ASSERT_EQ(clEnqueueMarker(q->handle(), &marker), CL_SUCCESS);
    keep(marker);
    EXPECT_EQ(clSetUserEventStatus(marker, CL_COMPLETE), CL_INVALID_EVENT) << "not a user event";
    EXPECT_EQ(clSetUserEventStatus(nullptr, CL_COMPLETE), CL_INVALID_EVENT);
    cl_int error = 1;
    EXPECT_EQ(clCreateUserEvent(nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
}

// Passed as user_data, so it must outlive each callback registered with it. The mutex is there
// because a callback may run on another thread than the test's.
struct CallbackSeen {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::vector<std::pair<cl_event, cl_int>> calls;
};

void CL_CALLBACK record_callback(cl_event e, cl_int status, void *user_data)
{
    auto *seen = static_cast<CallbackSeen *>(user_data);
    pthread_mutex_lock(&seen->mutex);
    seen->calls.emplace_back(e, status);
    pthread_mutex_unlock(&seen->mutex);
}

TEST_F(VclEventTest, CallbacksSeeSubmittedForRunningAndHoldTheEvent)
{
    cl_event e = user_event();
    CallbackSeen seen;
    // The accepted callback types are submitted, running and complete; 3 lies above CL_SUBMITTED,
    // the highest of them.
    EXPECT_EQ(clSetEventCallback(e, 3, record_callback, &seen), CL_INVALID_VALUE);
    EXPECT_EQ(clSetEventCallback(e, CL_COMPLETE, nullptr, &seen), CL_INVALID_VALUE);
    EXPECT_EQ(clSetEventCallback(nullptr, CL_COMPLETE, record_callback, &seen), CL_INVALID_EVENT);
    // Submitted was reached at creation: that one runs at once.
    ASSERT_EQ(clSetEventCallback(e, CL_SUBMITTED, record_callback, &seen), CL_SUCCESS);
    ASSERT_EQ(seen.calls.size(), 1u);
    EXPECT_EQ(seen.calls[0], std::make_pair(e, CL_SUBMITTED));
    ASSERT_EQ(clSetEventCallback(e, CL_RUNNING, record_callback, &seen), CL_SUCCESS);
    ASSERT_EQ(clSetEventCallback(e, CL_COMPLETE, record_callback, &seen), CL_SUCCESS);
    cl_uint count = 0;
    ASSERT_EQ(clGetEventInfo(e, CL_EVENT_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    // One reference is the test's own, and the pending CL_RUNNING and CL_COMPLETE callbacks add
    // one each. The CL_SUBMITTED callback has already run and holds none.
    EXPECT_EQ(count, 3u) << "each registered callback holds the event";
    ASSERT_EQ(clSetUserEventStatus(e, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &e), CL_SUCCESS);
    // A completion callback runs before waiters are woken.
    pthread_mutex_lock(&seen.mutex);
    // Copied under the lock, so the checks below work on a list that no callback can change.
    std::vector<std::pair<cl_event, cl_int>> calls = seen.calls;
    pthread_mutex_unlock(&seen.mutex);
    ASSERT_EQ(calls.size(), 3u);
    // The event went from submitted straight to complete, and still the CL_RUNNING callback is
    // called, ahead of the CL_COMPLETE one.
    EXPECT_EQ(calls[1], std::make_pair(e, CL_SUBMITTED)) << "CL_RUNNING is reported as submitted";
    EXPECT_EQ(calls[2], std::make_pair(e, CL_COMPLETE));
    ASSERT_EQ(clGetEventInfo(e, CL_EVENT_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    // Both callbacks have run and given up their references by the time the wait returns.
    EXPECT_EQ(count, 1u);
}

TEST_F(VclEventTest, InformationOfEvents)
{
    vcl_command_queue *q = queue();
    cl_event barrier = nullptr, user = user_event();
    ASSERT_EQ(clEnqueueBarrierWithWaitList(q->handle(), 0, nullptr, &barrier), CL_SUCCESS);
    keep(barrier);
    struct Case {
        cl_event e;
        cl_command_queue queue;
        cl_uint type;
    };
    // Built directly, without an enqueue, to check that the internal command type is reported as
    // the public CL_COMMAND_ACQUIRE_EGL_OBJECTS_KHR. The test owns the reference and drops it
    // after the loop.
    vcl_event *acquire = vcl_event_create(object(context_), VCL_COMMAND_ACQUIRE_EGL_OBJECTS, q);
    ASSERT_NE(acquire, nullptr);
    const Case cases[] = {
        {barrier, q->handle(), CL_COMMAND_BARRIER},
        {user, nullptr, CL_COMMAND_USER},
        {acquire->handle(), q->handle(), CL_COMMAND_ACQUIRE_EGL_OBJECTS_KHR},
    };
    for (const Case &c : cases) {
        // Starts as a value that is neither null nor a real queue, so the null expected for the
        // user event must have been written by the call.
        cl_command_queue found = reinterpret_cast<cl_command_queue>(1);
        cl_uint type = 0;
        cl_context context = nullptr;
        EXPECT_EQ(clGetEventInfo(c.e, CL_EVENT_COMMAND_QUEUE, sizeof found, &found, nullptr), CL_SUCCESS);
        EXPECT_EQ(found, c.queue);
        EXPECT_EQ(clGetEventInfo(c.e, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(clGetEventInfo(c.e, CL_EVENT_CONTEXT, sizeof context, &context, nullptr), CL_SUCCESS);
        EXPECT_EQ(context, context_);
    }
    vcl_object_release(acquire);
    size_t size = 0;
    cl_uint small = 0;
    // A cl_uint is too small for a cl_context, so the call fails; a null pointer with size 0 asks
    // only for the size needed.
    EXPECT_EQ(clGetEventInfo(barrier, CL_EVENT_CONTEXT, sizeof small, &small, &size), CL_INVALID_VALUE);
    EXPECT_EQ(clGetEventInfo(barrier, CL_EVENT_CONTEXT, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, sizeof(cl_context));
    EXPECT_EQ(clGetEventInfo(barrier, 0x11D5, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(clGetEventInfo(nullptr, CL_EVENT_CONTEXT, 0, nullptr, &size), CL_INVALID_EVENT);
    EXPECT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_SUCCESS);
}

TEST_F(VclEventTest, ProfilingInformationOnlyOfCompletedEventsOfProfilingQueues)
{
    vcl_command_queue *plain = queue();
    vcl_command_queue *profiled = queue({CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE});
    // A command that failed fails what follows it on its queue: a queue of
    // its own.
    vcl_command_queue *failing = queue({CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE});
    cl_event unprofiled = nullptr, marker = nullptr, failed = nullptr;
    ASSERT_EQ(clEnqueueMarker(plain->handle(), &unprofiled), CL_SUCCESS);
    keep(unprofiled);
    cl_event gate = user_event();
    VclHostCount count;
    // The command waits for `gate`, and the gate's status of -5 fails it before it runs: `count`
    // stays 0 and waiting for its event reports an error.
    ASSERT_EQ(cpu_command(failing, &count, {gate}, &failed), VCL_STATUS_SUCCESS);
    ASSERT_EQ(clSetUserEventStatus(gate, -5), CL_SUCCESS);
    // Read just before the enqueue, as a lower bound for the marker's queued time.
    uint64_t before = vcl_sbe_now_ns();
    ASSERT_EQ(clEnqueueMarker(profiled->handle(), &marker), CL_SUCCESS);
    keep(marker);
    EXPECT_EQ(clWaitForEvents(1, &marker), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &failed), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(clWaitForEvents(1, &unprofiled), CL_SUCCESS);
    EXPECT_EQ(count.runs.load(), 0);
    cl_ulong t = 0;
    // Each has its own reason: `unprofiled` is on a queue without profiling, `failed` ended in an
    // error although its queue profiles, and `gate` is a user event with no queue.
    for (cl_event e : {unprofiled, failed, gate})
        EXPECT_EQ(clGetEventProfilingInfo(e, CL_PROFILING_COMMAND_QUEUED, sizeof t, &t, nullptr),
                  CL_PROFILING_INFO_NOT_AVAILABLE);
    EXPECT_EQ(clGetEventProfilingInfo(marker, CL_PROFILING_COMMAND_COMPLETE + 1, sizeof t, &t, nullptr),
              CL_INVALID_VALUE);
    EXPECT_EQ(clGetEventProfilingInfo(marker, CL_PROFILING_COMMAND_QUEUED, 4, &t, nullptr), CL_INVALID_VALUE);
    cl_ulong times[5];
    // The five names from CL_PROFILING_COMMAND_QUEUED to CL_PROFILING_COMMAND_COMPLETE are
    // consecutive, so `i` walks through queued, submit, start, end and complete. The times must
    // not decrease in that order, though neighbours may be equal.
    for (cl_uint i = 0; i < 5; i++) {
        size_t size = 0;
        ASSERT_EQ(clGetEventProfilingInfo(marker, CL_PROFILING_COMMAND_QUEUED + i, sizeof times[i], &times[i], &size),
                  CL_SUCCESS);
        EXPECT_EQ(size, 8u);
    }
    EXPECT_GE(times[0], before);
    for (int i = 1; i < 5; i++)
        EXPECT_LE(times[i - 1], times[i]) << i;
}

TEST_F(VclEventTest, BarrierOrdersLaterCommandsAndReportsFailures)
{
    vcl_command_queue *q = queue();
    cl_event gate = user_event();
    VclHostCount after;
    ASSERT_EQ(clEnqueueWaitForEvents(q->handle(), 1, &gate), CL_SUCCESS);
    cl_event later = nullptr;
    // The command has no wait list of its own, so only the barrier in front of it can hold it
    // back.
    ASSERT_EQ(cpu_command(q, &after, {}, &later), VCL_STATUS_SUCCESS);
    ASSERT_EQ(clFlush(q->handle()), CL_SUCCESS);
    // Execution statuses count down to CL_COMPLETE, which is 0, and errors are negative: a greater
    // value means neither finished nor failed. The flush comes first, so the command is not late
    // merely for want of submission.
    EXPECT_GT(status_of(later), CL_COMPLETE) << "behind the barrier";
    EXPECT_EQ(after.runs.load(), 0);
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &later), CL_SUCCESS);
    EXPECT_EQ(after.runs.load(), 1);
    EXPECT_EQ(vcl_event_wait(later), VCL_STATUS_SUCCESS);
}

// Counts the chunks the command chunk pool holds.
uint64_t command_chunks(cctx_device_context *ctx)
{
    cmem_chunk_pool *pool = &vclp_state(ctx)->chunk_pool_256;
    uint64_t n = 0;
    pthread_mutex_lock(&pool->mutex);
    // Counts the current and the free chunks under the pool's mutex, as other threads may move
    // chunks while commands run.
    for (cutils_list *list : {&pool->engine.current, &pool->engine.free_chunks})
        for (cutils_list_node *node = list->head; node != nullptr; node = node->next)
            n++;
    pthread_mutex_unlock(&pool->mutex);
    return n;
}

TEST_F(VclEventTest, CpuCommandsGiveTheirChunksBack)
{
    vcl_command_queue *q = queue();
    cctx_device_context *ctx = object(context_)->device_context;
    VclHostCount count;
    // A warm-up, so that the chunks the pool needs in normal use exist before the baseline is
    // taken. clFinish comes before each count, as unfinished commands may still occupy chunks.
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(cpu_command(q, &count), VCL_STATUS_SUCCESS);
    ASSERT_EQ(clFinish(q->handle()), CL_SUCCESS);
    const uint64_t settled = command_chunks(ctx);
    constexpr int commands = 100000;
    for (int i = 0; i < commands; i++)
        ASSERT_EQ(cpu_command(q, &count), VCL_STATUS_SUCCESS);
    ASSERT_EQ(clFinish(q->handle()), CL_SUCCESS);
    EXPECT_EQ(count.runs.load(), commands + 64);
    // One chunk more than the baseline is tolerated; a chunk kept back per command, or per few
    // hundred, would go far beyond that over 100000 commands.
    EXPECT_LE(command_chunks(ctx), settled + 1) << "the pool stays flat";
}

} // namespace
