// Command queues: the property rules of the three creation entry points,
// the CMAR queue each gets, on-device queues and the default device queue,
// information, property changes, flush, finish and release.

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_submission_backend_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "tests/cl/vcl_test_util.h"

namespace {

using props = std::vector<cl_queue_properties>;

// Short names for the table rows. The bits depend on one another: `ON_DEVICE` is accepted only
// together with `OOO`, and `DEFAULT` only together with `ON_DEVICE`.
constexpr cl_queue_properties OOO = CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE;
constexpr cl_queue_properties PROFILING = CL_QUEUE_PROFILING_ENABLE;
constexpr cl_queue_properties ON_DEVICE = CL_QUEUE_ON_DEVICE;
constexpr cl_queue_properties DEFAULT = CL_QUEUE_ON_DEVICE_DEFAULT;

// Makes one context per test and keeps the queues to be released at the end. `queues_` holds one
// entry for each reference the test still owns, so the same handle may be in it twice.
class VclQueueTest : public VclContextTest {
  protected:
    void SetUp() override
    {
        VclContextTest::SetUp();
        context_ = make();
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override
    {
        // Queues go before the base teardown. A release that fails is reported here, which also
        // catches a test that gave up a reference without removing its entry.
        for (cl_command_queue q : queues_)
            EXPECT_EQ(clReleaseCommandQueue(q), CL_SUCCESS);
        queues_.clear();
        // Removes the creation hook that some tests install, so it does not reach the next one.
        vclp_sbe_set_queue_create(nullptr);
        VclContextTest::TearDown();
    }
    cl_command_queue with_properties(const props &list, cl_int *error)
    {
        // An empty list is passed as a null pointer, so `{}` exercises the NULL case and not an
        // empty array.
        cl_command_queue q =
            clCreateCommandQueueWithProperties(context_, device_, list.empty() ? nullptr : list.data(), error);
        // Recorded without looking for duplicates: creating a second default on-device queue
        // returns the first handle with one more reference, and that needs a second release.
        if (q != nullptr)
            queues_.push_back(q);
        return q;
    }
    cl_command_queue with_properties(const props &list)
    {
        // Starts at 1, which is not `CL_SUCCESS`, so an error code that was never written fails
        // the check.
        cl_int error = 1;
        cl_command_queue q = with_properties(list, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return q;
    }
    static vcl_command_queue *queue(cl_command_queue q) { return vcl_command_queue::from_handle(q); }
    // Reaches through the back-end queue to the CMAR queue. A property change can replace it, so
    // it is looked up afresh at each use.
    static cmar_queue *cmar(cl_command_queue q) { return queue(q)->sbe_queue->get_cmar_queue(); }

    cl_context context_ = nullptr;
    std::vector<cl_command_queue> queues_;
};

TEST_F(VclQueueTest, PropertyListRules)
{
    vcl_device *device = vcl_device::from_handle(device_);
    // The fields after `error` are compared only for lists that are accepted, so refused rows
    // leave them at their defaults.
    struct Case {
        const char *what;
        props list;
        cl_int error;
        uint64_t flags = 0;
        uint32_t size = 0, priority = 0, job_slot = 0;
        uint8_t batching = 0;
    };
    // Read from the device instead of written as numbers, so the size rows hold for whatever
    // limits it has.
    const uint32_t preferred = device->queue_on_device_preferred_size;
    const uint32_t largest = device->queue_on_device_max_size;
    // Accepted rows give flags, size, priority, job slot and batching. A list that says nothing
    // yields 0, 0, 1, 16, 1. Priorities low, medium and high are recorded as 0, 1 and 2, and an
    // unlisted value such as 7 counts as medium. Any nonzero batching value becomes 1. A name of 0
    // ends the list, so the 77 after it is not read. The name 0x4242 is refused in first place but
    // passes as the fifth pair, because reading stops after four. A size without an on-device
    // queue is refused even when it is 0.
    const Case cases[] = {
        {"NULL list", {}, CL_SUCCESS, 0, 0, 1, 16, 1},
        {"first name 0", {0, 77}, CL_SUCCESS, 0, 0, 1, 16, 1},
        {"properties twice", {CL_QUEUE_PROPERTIES, 0, CL_QUEUE_PROPERTIES, 0, 0}, CL_INVALID_PROPERTY},
        {"size twice",
         {CL_QUEUE_PROPERTIES, OOO | ON_DEVICE, CL_QUEUE_SIZE, 64, CL_QUEUE_SIZE, 64, 0},
         CL_INVALID_PROPERTY},
        {"priority twice takes the last",
         {CL_QUEUE_PRIORITY_KHR, CL_QUEUE_PRIORITY_HIGH_KHR, CL_QUEUE_PRIORITY_KHR, CL_QUEUE_PRIORITY_LOW_KHR, 0},
         CL_SUCCESS,
         0,
         0,
         0,
         16,
         1},
        {"high priority", {CL_QUEUE_PRIORITY_KHR, CL_QUEUE_PRIORITY_HIGH_KHR, 0}, CL_SUCCESS, 0, 0, 2, 16, 1},
        {"medium by name", {CL_QUEUE_PRIORITY_KHR, CL_QUEUE_PRIORITY_MED_KHR, 0}, CL_SUCCESS, 0, 0, 1, 16, 1},
        {"any other priority", {CL_QUEUE_PRIORITY_KHR, 7, 0}, CL_SUCCESS, 0, 0, 1, 16, 1},
        {"job slot 0", {CL_QUEUE_JOB_SLOT_QOR, 0, 0}, CL_INVALID_VALUE},
        {"job slot 3", {CL_QUEUE_JOB_SLOT_QOR, 3, 0}, CL_INVALID_VALUE},
        {"job slot 1", {CL_QUEUE_JOB_SLOT_QOR, 1, 0}, CL_SUCCESS, 0, 0, 1, 1, 1},
        {"job slot 2", {CL_QUEUE_JOB_SLOT_QOR, 2, 0}, CL_SUCCESS, 0, 0, 1, 2, 1},
        {"batching off", {CL_QUEUE_KERNEL_BATCHING_QOR, 0, 0}, CL_SUCCESS, 0, 0, 1, 16, 0},
        {"batching on", {CL_QUEUE_KERNEL_BATCHING_QOR, 9, 0}, CL_SUCCESS, 0, 0, 1, 16, 1},
        {"a fifth pair is ignored",
         {CL_QUEUE_KERNEL_BATCHING_QOR, 0, CL_QUEUE_PRIORITY_KHR, 1, CL_QUEUE_JOB_SLOT_QOR, 2, CL_QUEUE_PROPERTIES,
          PROFILING, 0x4242, 1, 0},
         CL_SUCCESS,
         PROFILING,
         0,
         2,
         2,
         0},
        {"unknown name", {0x4242, 1, 0}, CL_INVALID_QUEUE_PROPERTIES},
        {"bit above 3", {CL_QUEUE_PROPERTIES, 0x10, 0}, CL_INVALID_VALUE},
        {"on device in order", {CL_QUEUE_PROPERTIES, ON_DEVICE, 0}, CL_INVALID_VALUE},
        {"default without on device", {CL_QUEUE_PROPERTIES, OOO | DEFAULT, 0}, CL_INVALID_VALUE},
        {"size without on device", {CL_QUEUE_SIZE, 4096, 0}, CL_INVALID_VALUE},
        {"size 0 without on device", {CL_QUEUE_SIZE, 0, 0}, CL_INVALID_VALUE},
        {"on device takes the preferred size",
         {CL_QUEUE_PROPERTIES, OOO | ON_DEVICE, 0},
         CL_SUCCESS,
         OOO | ON_DEVICE,
         preferred,
         1,
         16,
         1},
        {"the largest size",
         {CL_QUEUE_PROPERTIES, OOO | ON_DEVICE, CL_QUEUE_SIZE, largest, 0},
         CL_SUCCESS,
         OOO | ON_DEVICE,
         largest,
         1,
         16,
         1},
        {"beyond the largest size",
         {CL_QUEUE_PROPERTIES, OOO | ON_DEVICE, CL_QUEUE_SIZE, largest + 1ull, 0},
         CL_INVALID_VALUE},
    };
    for (const Case &c : cases) {
        vcl_queue_properties record;
        // Filled with a pattern, so a field that the parsing leaves unwritten shows up as a
        // mismatch instead of passing as zero.
        memset(&record, 0xA5, sizeof record);
        cl_int error = vcl_queue_properties_from_list(device, c.list.empty() ? nullptr : c.list.data(), &record);
        EXPECT_EQ(error, c.error) << c.what;
        // Skips the record when either side is an error: a refused list promises no contents, and
        // a wrong result has already been reported above.
        if (error != CL_SUCCESS || c.error != CL_SUCCESS)
            continue;
        EXPECT_EQ(record.flags, c.flags) << c.what;
        EXPECT_EQ(record.size, c.size) << c.what;
        EXPECT_EQ(record.priority, c.priority) << c.what;
        EXPECT_EQ(record.job_slot, c.job_slot) << c.what;
        EXPECT_EQ(record.kernel_batching, c.batching) << c.what;
        // The pairs as given, at most four.
        std::vector<uint64_t> expected(VCL_QUEUE_PROPERTY_WORDS, 0);
        // The size test comes before the element is read, which is what lets the empty list
        // through.
        for (size_t i = 0; i < VCL_QUEUE_PROPERTY_PAIRS && 2 * i < c.list.size() && c.list[2 * i] != 0; i++) {
            expected[2 * i] = c.list[2 * i];
            expected[2 * i + 1] = c.list[2 * i + 1];
        }
        EXPECT_EQ(std::vector<uint64_t>(record.property_list, record.property_list + VCL_QUEUE_PROPERTY_WORDS),
                  expected)
            << c.what;
    }

    // The entry points agree, the checks of context and device first.
    cl_int error = 1;
    EXPECT_EQ(with_properties({CL_QUEUE_PROPERTIES, 0, CL_QUEUE_PROPERTIES, 0, 0}, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_PROPERTY);
    // A list that would be refused by itself, so the errors below show that context and device are
    // checked before it.
    const props bad = {CL_QUEUE_JOB_SLOT_QOR, 3, 0};
    // A live object of the wrong kind stands in for the context, so the kind of the handle must be
    // checked, not just null.
    EXPECT_EQ(clCreateCommandQueueWithProperties(reinterpret_cast<cl_context>(device_), device_, bad.data(), &error),
              nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    EXPECT_EQ(
        clCreateCommandQueueWithProperties(context_, reinterpret_cast<cl_device_id>(context_), bad.data(), &error),
        nullptr);
    EXPECT_EQ(error, CL_INVALID_DEVICE);
}

// The older entry point takes only the bits. Beyond accepting or refusing them, the queue must end
// up as if one `CL_QUEUE_PROPERTIES` pair had been given, with the other settings at their
// defaults.
TEST_F(VclQueueTest, BitMaskRules)
{
    struct Case {
        cl_command_queue_properties bits;
        cl_int error;
    };
    const Case cases[] = {
        {0, CL_SUCCESS},
        {OOO | PROFILING, CL_SUCCESS},
        {0x10, CL_INVALID_VALUE},
        {ON_DEVICE, CL_INVALID_VALUE},
        {OOO | DEFAULT, CL_INVALID_VALUE},
        {OOO | ON_DEVICE, CL_SUCCESS},
    };
    for (const Case &c : cases) {
        cl_int error = 1;
        cl_command_queue q = clCreateCommandQueue(context_, device_, c.bits, &error);
        EXPECT_EQ(error, c.error) << c.bits;
        if (q == nullptr)
            continue;
        queues_.push_back(q);
        // Preset to a value that is in no row, so a query that writes nothing cannot pass.
        cl_command_queue_properties read = 99;
        EXPECT_EQ(clGetCommandQueueInfo(q, CL_QUEUE_PROPERTIES, sizeof read, &read, nullptr), CL_SUCCESS);
        EXPECT_EQ(read, c.bits);
        EXPECT_EQ(queue(q)->property_list[0], static_cast<uint64_t>(CL_QUEUE_PROPERTIES));
        EXPECT_EQ(queue(q)->property_list[1], c.bits);
        EXPECT_EQ(queue(q)->priority, VCL_QUEUE_PRIORITY_MEDIUM);
        EXPECT_EQ(queue(q)->job_slot, VCL_QUEUE_NO_JOB_SLOT);
        EXPECT_EQ(queue(q)->kernel_batching, 1);
    }
    // The device does not report on-device bits among its host queue
    // properties, but the bit mask path checks only the host bits.
    vcl_device *device = vcl_device::from_handle(device_);
    // The device record is changed in place, so the old value is kept and put back at the end.
    uint64_t host = device->queue_properties_host;
    // With only this bit left, profiling is a known bit that the device does not support. That
    // gives `CL_INVALID_QUEUE_PROPERTIES`, whereas an unknown bit such as 0x10 gives
    // `CL_INVALID_VALUE`.
    device->queue_properties_host = CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE;
    cl_int error = 1;
    EXPECT_EQ(clCreateCommandQueue(context_, device_, PROFILING, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_QUEUE_PROPERTIES);
    const props list = {CL_QUEUE_PROPERTIES, PROFILING, 0};
    // The list entry point has to reach the same answer as the bit mask.
    EXPECT_EQ(with_properties(list, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_QUEUE_PROPERTIES);
    device->queue_properties_host = host;
}

TEST_F(VclQueueTest, CmarQueueModesAndPriorities)
{
    struct Case {
        props list;
        uint32_t cmar_flags;
        uint8_t cmar_priority;
    };
    // A host queue that is out of order still gets a CMAR queue without the out-of-order flag;
    // only the on-device one has it. CMAR numbers priorities differently from the queue record:
    // medium is 0, high 1 and low 2.
    const Case cases[] = {
        {{CL_QUEUE_PROPERTIES, OOO, 0}, 0, 0},
        {{CL_QUEUE_PROPERTIES, OOO | PROFILING, 0}, CMAR_QUEUE_TIMESTAMPS, 0},
        {{CL_QUEUE_PRIORITY_KHR, CL_QUEUE_PRIORITY_LOW_KHR, 0}, 0, 2},
        {{CL_QUEUE_PRIORITY_KHR, CL_QUEUE_PRIORITY_MED_KHR, 0}, 0, 0},
        {{CL_QUEUE_PRIORITY_KHR, CL_QUEUE_PRIORITY_HIGH_KHR, 0}, 0, 1},
        {{CL_QUEUE_PROPERTIES, OOO | ON_DEVICE, 0}, CMAR_QUEUE_OUT_OF_ORDER, 0},
    };
    for (const Case &c : cases) {
        cl_command_queue q = with_properties(c.list);
        ASSERT_NE(q, nullptr);
        // The value of the first pair labels a failure, as these rows have no text of their own.
        EXPECT_EQ(cmar(q)->flags, c.cmar_flags) << c.list[1];
        EXPECT_EQ(cmar(q)->priority, c.cmar_priority) << c.list[1];
        // The CMAR queue points back at the OpenCL queue it was made for.
        EXPECT_EQ(cmar(q)->owner, queue(q));
        EXPECT_EQ(queue(q)->sbe_queue->is_profiling(), (c.cmar_flags & CMAR_QUEUE_TIMESTAMPS) != 0);
    }
}

TEST_F(VclQueueTest, InformationOfHostAndOnDeviceQueues)
{
    cl_command_queue host = with_properties({CL_QUEUE_PROPERTIES, PROFILING, 0});
    cl_command_queue device_queue = with_properties({CL_QUEUE_PROPERTIES, OOO | ON_DEVICE, CL_QUEUE_SIZE, 4096, 0});
    ASSERT_NE(device_queue, nullptr);
    cl_context c = nullptr;
    cl_device_id d = nullptr;
    cl_uint count = 0, size = 0;
    EXPECT_EQ(clGetCommandQueueInfo(host, CL_QUEUE_CONTEXT, sizeof c, &c, nullptr), CL_SUCCESS);
    EXPECT_EQ(c, context_);
    EXPECT_EQ(clGetCommandQueueInfo(host, CL_QUEUE_DEVICE, sizeof d, &d, nullptr), CL_SUCCESS);
    EXPECT_EQ(d, device_);
    // Raises the count to 2 for the query. The release below evens it out, so the one entry in
    // `queues_` still matches.
    ASSERT_EQ(clRetainCommandQueue(host), CL_SUCCESS);
    EXPECT_EQ(clGetCommandQueueInfo(host, CL_QUEUE_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(clReleaseCommandQueue(host), CL_SUCCESS);
    // A marker value: a refused query must leave the returned size untouched.
    size_t returned = 55;
    EXPECT_EQ(clGetCommandQueueInfo(host, CL_QUEUE_SIZE, sizeof size, &size, &returned), CL_INVALID_VALUE);
    EXPECT_EQ(returned, 55u);
    // The priority can be set at creation but is not among the values that can be queried.
    EXPECT_EQ(clGetCommandQueueInfo(host, CL_QUEUE_PRIORITY_KHR, sizeof size, &size, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetCommandQueueInfo(device_queue, CL_QUEUE_SIZE, sizeof size, &size, nullptr), CL_SUCCESS);
    EXPECT_EQ(size, 4096u);
    // Starts as a real queue, so the null below must have been written. Having no default queue is
    // a successful answer, not an error.
    cl_command_queue found = host;
    EXPECT_EQ(clGetCommandQueueInfo(host, CL_QUEUE_DEVICE_DEFAULT, sizeof found, &found, nullptr), CL_SUCCESS);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(
        clGetCommandQueueInfo(reinterpret_cast<cl_command_queue>(context_), CL_QUEUE_SIZE, sizeof size, &size, nullptr),
        CL_INVALID_COMMAND_QUEUE);

    // The on-device queue's storage: the free bytes after a 24-byte header
    // that names the queue, the rest zeroed.
    vcl_mem_object *storage = queue(device_queue)->device_queue_storage;
    ASSERT_NE(storage, nullptr);
    EXPECT_NE(storage->flags & VCL_MEM_INTERNAL, 0u);
    auto *cpu = static_cast<const unsigned char *>(vcl_mem_object_peek_storage(storage)->cpu_pointer());
    // The header is read field by field: two 32-bit words at 0, a 64-bit position at 8 and the
    // queue pointer at 16, 24 bytes together. For a size of 4096 the first word is 4096 - 24 =
    // 4072.
    uint32_t words[2];
    uint64_t position;
    vcl_command_queue *named;
    memcpy(words, cpu, sizeof words);
    memcpy(&position, cpu + 8, sizeof position);
    memcpy(&named, cpu + 16, sizeof named);
    EXPECT_EQ(words[0], 4096u - 24);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(named, queue(device_queue));
    bool zero = true;
    // Starts right after the header and gathers one result, so a dirty block gives one failure
    // instead of thousands.
    for (uint32_t i = 24; i < 4096; i++)
        zero = zero && cpu[i] == 0;
    EXPECT_TRUE(zero);

    cl_int error = 1;
    // 23 is one byte short of the 24-byte header. The property rules set no such lower limit, so
    // this goes through the whole creation.
    EXPECT_EQ(with_properties({CL_QUEUE_PROPERTIES, OOO | ON_DEVICE, CL_QUEUE_SIZE, 23, 0}, &error), nullptr)
        << "a size that does not hold the header";
    EXPECT_EQ(error, CL_INVALID_VALUE);
}

TEST_F(VclQueueTest, OneDefaultOnDeviceQueue)
{
    const props as_default = {CL_QUEUE_PROPERTIES, OOO | ON_DEVICE | DEFAULT, 0};
    cl_command_queue first = with_properties(as_default);
    ASSERT_NE(first, nullptr);
    // The same handle comes back with a second reference, and `queues_` now holds it twice.
    cl_command_queue second = with_properties(as_default);
    EXPECT_EQ(second, first) << "the second default queue is the first";
    cl_uint count = 0;
    EXPECT_EQ(clGetCommandQueueInfo(first, CL_QUEUE_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    // A host queue is used for the queries, to show that the default belongs to context and device
    // and not to the queue asked.
    cl_command_queue host = with_properties({});
    cl_command_queue found = nullptr;
    EXPECT_EQ(clGetCommandQueueInfo(host, CL_QUEUE_DEVICE_DEFAULT, sizeof found, &found, nullptr), CL_SUCCESS);
    EXPECT_EQ(found, first);

    // Another on-device queue becomes the default; the bit moves with it.
    cl_command_queue other = with_properties({CL_QUEUE_PROPERTIES, OOO | ON_DEVICE, 0});
    EXPECT_EQ(clSetDefaultDeviceCommandQueue(context_, device_, other), CL_SUCCESS);
    EXPECT_EQ(queue(other)->properties.load() & DEFAULT, DEFAULT);
    EXPECT_EQ(queue(first)->properties.load() & DEFAULT, 0u);
    EXPECT_EQ(clGetCommandQueueInfo(host, CL_QUEUE_DEVICE_DEFAULT, sizeof found, &found, nullptr), CL_SUCCESS);
    EXPECT_EQ(found, other);

    // Serves only as a valid context that `other` does not belong to.
    cl_context second_context = make();
    struct Case {
        const char *what;
        cl_context context;
        cl_device_id device;
        cl_command_queue queue;
        cl_int error;
    };
    // The first row has both device and context wrong and expects the device error, which fixes
    // the order of the checks. A queue from another context is a context error, while a host queue
    // is a queue error.
    const Case cases[] = {
        {"device before context", reinterpret_cast<cl_context>(device_), reinterpret_cast<cl_device_id>(context_),
         other, CL_INVALID_DEVICE},
        {"context", reinterpret_cast<cl_context>(device_), device_, other, CL_INVALID_CONTEXT},
        {"queue", context_, device_, reinterpret_cast<cl_command_queue>(context_), CL_INVALID_COMMAND_QUEUE},
        {"queue of another context", second_context, device_, other, CL_INVALID_CONTEXT},
        {"host queue", context_, device_, host, CL_INVALID_COMMAND_QUEUE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clSetDefaultDeviceCommandQueue(c.context, c.device, c.queue), c.error) << c.what;

    // A destroyed default queue leaves the slot.
    queues_.erase(std::find(queues_.begin(), queues_.end(), other));
    EXPECT_EQ(clReleaseCommandQueue(other), CL_SUCCESS);
    // The query gives null because being the default holds no reference, and `first` does not
    // become the default again.
    EXPECT_EQ(clGetCommandQueueInfo(host, CL_QUEUE_DEVICE_DEFAULT, sizeof found, &found, nullptr), CL_SUCCESS);
    EXPECT_EQ(found, nullptr);
}

TEST_F(VclQueueTest, FlushAndFinish)
{
    cl_command_queue host = with_properties({CL_QUEUE_PROPERTIES, OOO | PROFILING, 0});
    cl_command_queue on_device = with_properties({CL_QUEUE_PROPERTIES, OOO | ON_DEVICE, 0});
    EXPECT_EQ(clFlush(host), CL_SUCCESS);
    EXPECT_EQ(clFinish(host), CL_SUCCESS);
    // An on-device queue is a valid object, yet flush and finish refuse it just like null or a
    // handle of another kind.
    for (cl_command_queue q :
         {on_device, static_cast<cl_command_queue>(nullptr), reinterpret_cast<cl_command_queue>(context_)}) {
        EXPECT_EQ(clFlush(q), CL_INVALID_COMMAND_QUEUE);
        EXPECT_EQ(clFinish(q), CL_INVALID_COMMAND_QUEUE);
    }
    EXPECT_EQ(clRetainCommandQueue(nullptr), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clReleaseCommandQueue(reinterpret_cast<cl_command_queue>(device_)), CL_INVALID_COMMAND_QUEUE);

    // Finish waits for what the queue's back end holds.
    vcl_command_queue *q = queue(host);
    // Both events are made directly on the back end, so the marker can be held by a gate that only
    // this test opens.
    vcl_sbe_event_cmar *marker = q->sbe->create_event(object(context_), VCL_COMMAND_MARKER);
    vcl_sbe_event_cmar *gate = q->sbe->create_event(object(context_), VCL_COMMAND_USER);
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(gate, nullptr);
    ASSERT_EQ(q->sbe_queue->enqueue(VCL_COMMAND_MARKER, 0, nullptr, 1, &gate, marker), VCL_STATUS_SUCCESS);
    // Flush returns while the gate is still closed; it submits and does not wait.
    EXPECT_EQ(clFlush(host), CL_SUCCESS);
    // OpenCL's unfinished states are positive, complete is 0 and errors are negative, so a value
    // above 0 means still waiting.
    EXPECT_GT(marker->execution_status(nullptr), 0) << "the marker waits for the gate";
    // Opened before the finish, which would otherwise block this thread on a marker that nothing
    // else can release.
    ASSERT_EQ(gate->set_user_status(0), VCL_STATUS_SUCCESS);
    EXPECT_EQ(clFinish(host), CL_SUCCESS);
    EXPECT_EQ(marker->wait(), 0);
    EXPECT_EQ(marker->execution_status(nullptr), CL_COMPLETE);
    // Gives back the references that creating the two events handed to the test.
    vcl_object_release(marker);
    vcl_object_release(gate);
}

TEST_F(VclQueueTest, PropertyChangesMakeANewCmarQueue)
{
    cl_command_queue q = with_properties({CL_QUEUE_PROPERTIES, PROFILING, 0});
    // Kept only to compare addresses; an unchanged pointer means that the CMAR queue was not
    // replaced.
    vcl_sbe_command_queue_cmar *before = queue(q)->sbe_queue;
    cl_command_queue_properties old = 99;
    EXPECT_EQ(clSetCommandQueueProperty(q, PROFILING, CL_TRUE, &old), CL_SUCCESS);
    EXPECT_EQ(old, PROFILING);
    EXPECT_EQ(queue(q)->sbe_queue, before) << "profiling enabled twice does not drain";
    EXPECT_EQ(clSetCommandQueueProperty(q, OOO, CL_FALSE, nullptr), CL_SUCCESS);
    EXPECT_EQ(queue(q)->sbe_queue, before) << "disabling a clear bit changes nothing";
    // An empty mask is accepted and changes nothing.
    EXPECT_EQ(clSetCommandQueueProperty(q, 0, CL_TRUE, &old), CL_SUCCESS);
    EXPECT_EQ(queue(q)->sbe_queue, before);

    // The first real change. Timestamps are a flag of the CMAR queue, so turning profiling off
    // needs a new one, and `old` receives the bits from before the change.
    EXPECT_EQ(clSetCommandQueueProperty(q, PROFILING, CL_FALSE, &old), CL_SUCCESS);
    EXPECT_EQ(old, PROFILING);
    EXPECT_NE(queue(q)->sbe_queue, before);
    EXPECT_EQ(cmar(q)->flags & CMAR_QUEUE_TIMESTAMPS, 0u);
    EXPECT_EQ(queue(q)->properties.load(), 0u);

    // An unknown bit, a known bit that cannot be changed later and a null queue each give their
    // own error.
    EXPECT_EQ(clSetCommandQueueProperty(q, 0x10, CL_TRUE, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clSetCommandQueueProperty(q, ON_DEVICE, CL_TRUE, nullptr), CL_INVALID_QUEUE_PROPERTIES);
    EXPECT_EQ(clSetCommandQueueProperty(nullptr, PROFILING, CL_TRUE, nullptr), CL_INVALID_COMMAND_QUEUE);

    // A new CMAR queue that cannot be made leaves the queue as it was.
    vclp_sbe_set_queue_create([](cctx_device_context *, uint32_t, void *) -> cmar_queue * { return nullptr; });
    vcl_sbe_command_queue_cmar *kept = queue(q)->sbe_queue;
    // The failure prints a message; capturing it keeps the test output readable, and the matching
    // call below ends the capture.
    testing::internal::CaptureStderr();
    EXPECT_EQ(clSetCommandQueueProperty(q, PROFILING, CL_TRUE, nullptr), CL_OUT_OF_HOST_MEMORY);
    testing::internal::GetCapturedStderr();
    // Requires the new queue to be made before the old one is given up and before the bits change,
    // so a failure leaves both in place.
    EXPECT_EQ(queue(q)->sbe_queue, kept);
    EXPECT_EQ(queue(q)->properties.load(), 0u);
}

// Here the refusal comes during creation, so there is no earlier queue to fall back on and what
// was built so far has to be undone.
TEST_F(VclQueueTest, RefusedCmarQueue)
{
    vclp_sbe_set_queue_create([](cctx_device_context *, uint32_t, void *) -> cmar_queue * { return nullptr; });
    testing::internal::CaptureStderr();
    cl_int error = 1;
    // The list is empty, so the failure can only come from the hook and not from a property rule.
    EXPECT_EQ(with_properties({}, &error), nullptr);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, CL_OUT_OF_HOST_MEMORY);
    EXPECT_NE(printed.find("CMAR queue could not be created"), std::string::npos) << printed;
    // Compared as literal text, so a change to the printed location must be made here as well.
    EXPECT_NE(printed.find("In file: ../cl/src/vexa_vcl_submission_backend_cmar  line: 737"), std::string::npos)
        << printed;
    // Only the fixture's own reference is left. A reference still held for the failed queue would
    // show as 2 and keep the context alive after its release.
    EXPECT_EQ(object(context_)->refcount.load(), 1) << "the queue that was never made let go of its context";
}

} // namespace
