// GPU commands: batches on batching queues (sharing, closing, fault
// attribution, timestamps), the direct path without batching, and the
// printf ring drained when a GPU command goes.

#include <mutex>
#include <string>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device_context_data.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_printf_buffer.h"
#include "platform/kgate/vexa_kgate.h"
#include "tests/cl/vcl_test_commands.h"

namespace {

// Enqueues GPU commands whose payloads are test dispatches and watches how a queue gathers them.
// Commands collect in the queue's pending batch, are chained job to job when that batch is
// submitted, and get their statuses and timestamps from it. With batching off, each goes in alone
// within its enqueue. The tests see this through `pending_batch`, the `next()` link of a dispatch
// and the public event calls. The printf tests at the end use the same path but write the ring by
// hand, since the drain that follows a command's destruction reports through a callback into a
// global record.
class VclBatchTest : public VclCommandTest {};

TEST_F(VclBatchTest, BackToBackKernelsShareABatchUntilAWaitOnAnotherQueue)
{
    vcl_command_queue *q = queue({CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE});
    vcl_command_queue *other = queue();
    vcl_test_dispatch *elsewhere = dispatch(0);
    cl_event foreign = nullptr;
    ASSERT_EQ(gpu_command(other, elsewhere, {}, &foreign), VCL_STATUS_SUCCESS);
    // Finished before its event is used, so the batch further down closes because the event
    // belongs to another queue, not because it is still pending.
    ASSERT_EQ(clFinish(other->handle()), CL_SUCCESS);

    vcl_test_dispatch *a = dispatch(1), *b = dispatch(2), *c = dispatch(3);
    // Distinct counter values per job, so the profiling checks can tell times taken per job from
    // times shared by the batch.
    a->start_ = 100, a->end_ = 200;
    b->start_ = 300, b->end_ = 400;
    cl_event ea = nullptr, eb = nullptr, ec = nullptr;
    ASSERT_EQ(gpu_command(q, a, {}, &ea), VCL_STATUS_SUCCESS);
    vcl_command_batch *open = q->pending_batch;
    ASSERT_NE(open, nullptr) << "a GPU command opens a batch";
    ASSERT_EQ(gpu_command(q, b, {ea}, &eb), VCL_STATUS_SUCCESS);
    EXPECT_EQ(q->pending_batch, open) << "a wait on the same queue joins";
    EXPECT_EQ(a->next(), 0u) << "not linked before submission";
    // The wait on `foreign` submits the batch of `a` and `b` first, and `c` then opens a batch of
    // its own.
    ASSERT_EQ(gpu_command(q, c, {foreign}, &ec), VCL_STATUS_SUCCESS);
    EXPECT_NE(q->pending_batch, nullptr) << "the third command opened the next batch";
    EXPECT_EQ(a->next(), b->first_job()) << "the first batch went in as one chain";
    // A zero link ends the chain, so the third command is not hung onto the submitted batch.
    EXPECT_EQ(b->next(), 0u);
    // The third command is counted although its batch is still open: the count goes up at the
    // enqueue, not at the submission.
    EXPECT_EQ(q->gpu_command_count.load(), 3u);

    const cl_event all[] = {ea, eb, ec};
    // The batch holding `c` is still open here, so the wait itself has to submit it; otherwise
    // `ec` would never complete.
    ASSERT_EQ(clWaitForEvents(3, all), CL_SUCCESS);
    EXPECT_EQ(q->pending_batch, nullptr);
    cl_ulong t[3][5];
    // The five profiling names have consecutive values, so column 0 is queued, 1 submit, 2 start,
    // 3 end and 4 complete.
    for (int e = 0; e < 3; e++)
        for (cl_uint i = 0; i < 5; i++)
            ASSERT_EQ(
                clGetEventProfilingInfo(all[e], CL_PROFILING_COMMAND_QUEUED + i, sizeof(cl_ulong), &t[e][i], nullptr),
                CL_SUCCESS);
    EXPECT_EQ(t[0][0], t[1][0]) << "queued together";
    EXPECT_EQ(t[0][1], t[1][1]) << "submitted together";
    EXPECT_NE(t[0][2], t[1][2]) << "started from their own jobs' counters";
    EXPECT_NE(t[0][3], t[1][3]);
    EXPECT_EQ(t[0][3], t[0][4]);
    EXPECT_LT(t[1][0], t[2][0]) << "the third went in later";
    for (vcl_test_dispatch *d : {a, b, c})
        EXPECT_EQ(d->released_.load(), 1) << "the payload went with its command";
}

TEST_F(VclBatchTest, FaultOfTheSecondOfThreeCommands)
{
    vcl_command_queue *q = queue();
    vcl_test_dispatch *jobs[3] = {dispatch(0), dispatch(1), dispatch(2)};
    // The batch goes in through the first job of its chain, so the result of the whole batch is
    // set on that job, although the second command is the one to take the fault.
    ASSERT_EQ(kgate_device_set_job_result(0, jobs[0]->first_job(), 0x43), 0u);
    // Marking dispatches 0 and 2 but not 1 is what points at the second command: it is the one
    // whose job never completed.
    jobs[0]->complete();
    jobs[2]->complete(); // the GPU went on after the fault of the second
    cl_event events[3];
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(gpu_command(q, jobs[i], {}, &events[i]), VCL_STATUS_SUCCESS);
    EXPECT_EQ(clWaitForEvents(3, events), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(status_of(events[0]), CL_COMPLETE);
    // As an unsigned number this is 0x80000043: the 0x43 set on the first job, with the top bit
    // added to make the status negative.
    EXPECT_EQ(status_of(events[1]), -2147483581) << "the batch's status";
    // The third job completed, yet its event fails, because it comes after the faulted command in
    // the batch.
    EXPECT_EQ(status_of(events[2]), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(vcl_event_wait(events[0]), VCL_STATUS_SUCCESS);
    // The internal wait returns the general wait-list failure; the specific status is read from
    // the event alone.
    EXPECT_EQ(vcl_event_wait(events[1]), VCL_STATUS_EVENTS_IN_WAIT_LIST_FAILED);
}

TEST_F(VclBatchTest, BatchThatCannotBeSubmittedFailsItsCommands)
{
    vcl_command_queue *q = queue();
    vcl_test_dispatch *a = dispatch(0), *b = dispatch(1);
    // Set on the second payload only, to show that one payload that cannot be flushed takes the
    // whole batch down, including `a`, which had no failure of its own.
    b->flush_status_ = VCL_STATUS_OUT_OF_HOST_MEMORY;
    cl_event ea = nullptr, eb = nullptr;
    ASSERT_EQ(gpu_command(q, a, {}, &ea), VCL_STATUS_SUCCESS);
    ASSERT_EQ(gpu_command(q, b, {}, &eb), VCL_STATUS_SUCCESS);
    // Both enqueues succeeded, since payloads are flushed at submission; the flush is therefore
    // the first call that can return the error.
    EXPECT_EQ(clFlush(q->handle()), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(q->pending_batch, nullptr);
    // Completed at once: no job ran, so the first takes the failure.
    EXPECT_LT(status_of(ea), 0);
    EXPECT_EQ(status_of(eb), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(a->released_.load() + b->released_.load(), 2) << "both commands went";
    // The queue goes on.
    vcl_test_dispatch *c = dispatch(2);
    cl_event ec = nullptr;
    ASSERT_EQ(gpu_command(q, c, {}, &ec), VCL_STATUS_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &ec), CL_SUCCESS);
}

// With batching off the submission happens inside the enqueue, so the same flush failure comes
// back from `gpu_command` itself and no event is handed out.
TEST_F(VclBatchTest, FailedDirectEnqueueLeavesNoEventAndUndoesTheCommand)
{
    vcl_command_queue *q = queue({CL_QUEUE_KERNEL_BATCHING_QOR, 0});
    vcl_test_dispatch *a = dispatch(0);
    a->flush_status_ = VCL_STATUS_OUT_OF_HOST_MEMORY;
    // Starts as a non-null value, so a null afterwards proves that the failed enqueue wrote it.
    cl_event out = reinterpret_cast<cl_event>(1);
    EXPECT_EQ(gpu_command(q, a, {}, &out), VCL_STATUS_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(a->released_.load(), 1) << "the caller's destroy undid the command";
    // A command that failed to go in does not stay in the count, and the finish below has nothing
    // to wait for.
    EXPECT_EQ(q->gpu_command_count.load(), 0u);
    EXPECT_EQ(clFinish(q->handle()), CL_SUCCESS);
}

TEST_F(VclBatchTest, NoBatchWithoutBatchingOrAcrossSyncPoints)
{
    vcl_command_queue *direct = queue({CL_QUEUE_KERNEL_BATCHING_QOR, 0});
    vcl_test_dispatch *a = dispatch(0), *b = dispatch(1);
    cl_event ea = nullptr, eb = nullptr;
    ASSERT_EQ(gpu_command(direct, a, {}, &ea), VCL_STATUS_SUCCESS);
    EXPECT_EQ(direct->pending_batch, nullptr);
    // No link from `a` to `b` may appear even though both run on the same queue with nothing
    // between them.
    ASSERT_EQ(gpu_command(direct, b, {}, &eb), VCL_STATUS_SUCCESS);
    EXPECT_EQ(direct->pending_batch, nullptr);
    EXPECT_EQ(a->next(), 0u) << "submitted one by one";

    vcl_command_queue *q = queue();
    vcl_test_dispatch *c = dispatch(2), *d = dispatch(3);
    cl_event ec = nullptr, marker = nullptr, ed = nullptr;
    ASSERT_EQ(gpu_command(q, c, {}, &ec), VCL_STATUS_SUCCESS);
    ASSERT_EQ(clEnqueueMarker(q->handle(), &marker), CL_SUCCESS);
    keep(marker);
    EXPECT_EQ(q->pending_batch, nullptr) << "a marker submits the open batch";
    // A user event that completed does not close a batch; one still
    // pending does.
    cl_event done = user_event(), pending = user_event();
    ASSERT_EQ(clSetUserEventStatus(done, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(gpu_command(q, d, {}, &ed), VCL_STATUS_SUCCESS);
    vcl_command_batch *open = q->pending_batch;
    vcl_test_dispatch *e = dispatch(4), *f = dispatch(5);
    cl_event ee = nullptr, ef = nullptr;
    // `e` joins the batch that `d` opened, because its only dependency has already completed.
    ASSERT_EQ(gpu_command(q, e, {done}, &ee), VCL_STATUS_SUCCESS);
    EXPECT_EQ(q->pending_batch, open);
    // `pending` has no status yet, so `d` and `e` go in without `f`, which would otherwise hold
    // them back until the user event is set.
    ASSERT_EQ(gpu_command(q, f, {pending}, &ef), VCL_STATUS_SUCCESS);
    EXPECT_EQ(d->next(), e->first_job()) << "the batch of d and e went in";
    // Has to come before the wait: `f` depends on this event, and nothing else in the test would
    // complete it.
    ASSERT_EQ(clSetUserEventStatus(pending, CL_COMPLETE), CL_SUCCESS);
    const cl_event all[] = {ea, eb, ec, marker, ed, ee, ef};
    EXPECT_EQ(clWaitForEvents(7, all), CL_SUCCESS);
}

// `count` handles of the OpenCL heap, as imports give a memory object.
void give_handles(vcl_mem_object *object, std::vector<uint64_t> handles)
{
    // Taken from the heap of the object's own context, eight bytes per handle. A failed assertion
    // below leaves only this helper, and the calling test goes on.
    auto *block = static_cast<uint64_t *>(
        cmem_heap_alloc(&vclp_state(object->device_context)->memory.heap, handles.size() * sizeof(uint64_t)));
    ASSERT_NE(block, nullptr);
    memcpy(block, handles.data(), handles.size() * sizeof(uint64_t));
    object->external_handles = block;
    // Count and capacity are equal, so the block has no spare room.
    object->external_handle_count = object->external_handle_capacity = handles.size();
}

TEST_F(VclBatchTest, ExternalHandlesOfTheMemoryACommandUses)
{
    vcl_command_queue *q = queue();
    vcl_command_queue *device_queue =
        queue({CL_QUEUE_PROPERTIES, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_ON_DEVICE});
    uint32_t status;
    vcl_mem_object *root =
        vcl_mem_object_create(object(context_), VCL_MEM_KIND_BUFFER, 256, CL_MEM_READ_WRITE, nullptr, &status);
    ASSERT_NE(root, nullptr);
    give_handles(root, {0x100, 0x200});
    // The sub-buffer gets no handles of its own, so those collected for it must come from `root`.
    vcl_mem_object *sub = vcl_sub_buffer_create(root, CL_MEM_READ_WRITE, 0, 128, &status);
    ASSERT_NE(sub, nullptr);
    vcl_mem_object *interop =
        vcl_mem_object_create(object(context_), VCL_MEM_KIND_BUFFER, 64, CL_MEM_READ_WRITE, nullptr, &status);
    ASSERT_NE(interop, nullptr);
    give_handles(interop, {0x300});
    int source = 0;
    // A non-null source is what marks the object as interop here. It points at a local, and is
    // cleared again before the object is released.
    interop->interop_source = &source;

    vcl_command *parent = vcl_command_create(q, vcl_device_, 0, false);
    ASSERT_NE(parent, nullptr);
    // A handle that only the parent carries, to show that the parent's are taken over and come
    // first.
    ASSERT_EQ(vcl_command_resources_append(parent->resources, 0x10), VCL_STATUS_SUCCESS);
    vcl_command *command = vcl_command_create(q, vcl_device_, 3, false);
    ASSERT_NE(command, nullptr);
    vcl_test_dispatch *payload = dispatch(0);
    command->work = payload;
    command->slots[0].object = sub;
    command->slots[1].object = interop;
    command->slots[2].object = device_queue;
    command->slot_count = 3;
    // Each slot holds a reference to its object, which the command's destruction gives back.
    for (uint32_t i = 0; i < 3; i++)
        vcl_command_resource_retain(&command->slots[i]);
    EXPECT_TRUE(vcl_command_resource_is(&command->slots[0], VCL_TAG_MEM_OBJECT));
    EXPECT_FALSE(vcl_command_resource_is(&command->slots[2], VCL_TAG_MEM_OBJECT));
    EXPECT_EQ(vcl_command_resource_memory(&command->slots[0]), sub);
    // A slot that holds an on-device queue stands for that queue's storage object.
    EXPECT_EQ(vcl_command_resource_memory(&command->slots[2]), device_queue->device_queue_storage);
    EXPECT_NE(device_queue->device_queue_storage, nullptr);

    ASSERT_EQ(vcl_command_collect_external_handles(command, parent), VCL_STATUS_SUCCESS);
    const vcl_command_resources *r = command->resources;
    EXPECT_EQ(std::vector<uint64_t>(r->handles, r->handles + r->count), (std::vector<uint64_t>{0x10, 0x100, 0x200}))
        << "the parent's, then the root owner's; none of an interop object";
    EXPECT_EQ(payload->storage_asked_, 0);

    // Protected memory brings the dispatch's storage blocks.
    sub->flags |= VCL_MEM_PROTECTED;
    // Emptied so that the second collection starts afresh; with no parent given, 0x10 must not
    // come back.
    command->resources->count = 0;
    ASSERT_EQ(vcl_command_collect_external_handles(command, nullptr), VCL_STATUS_SUCCESS);
    EXPECT_EQ(std::vector<uint64_t>(r->handles, r->handles + r->count), (std::vector<uint64_t>{0x100, 0x200, 0x5000}));
    EXPECT_EQ(payload->storage_asked_, 1);
    sub->flags &= ~VCL_MEM_PROTECTED;

    // Never submitted: undone with its slots and payload.
    int32_t before = sub->refcount.load();
    // Drops the reference taken by slot 0, hence `before - 1`, and releases the payload although
    // it never ran.
    vcl_command_destroy(command);
    EXPECT_EQ(sub->refcount.load(), before - 1);
    EXPECT_EQ(payload->released_.load(), 1);
    vcl_command_destroy(parent);
    interop->interop_source = nullptr;
    for (vcl_mem_object *m : {sub, interop, root})
        vcl_object_release(m);
}

// What the printf callback of the context received.
struct PrintfSeen {
    // Held by `record_printf` while it appends and by `run_command` while it takes the list, so
    // neither meets a half-made change.
    std::mutex mutex;
    // The text of a call and its `final` argument, in the order of the calls.
    std::vector<std::pair<std::string, size_t>> calls;
    void *user_data = nullptr;
};
// The callback's `user_data` is the context's own callback data, so the record has to be reached
// through a global.
PrintfSeen *printf_seen = nullptr;

// Copies exactly `length` bytes, so it needs no terminator and the text outlives later writes to
// the ring.
void record_printf(const char *buffer, size_t length, size_t final, void *user_data)
{
    std::lock_guard<std::mutex> lock(printf_seen->mutex);
    printf_seen->calls.emplace_back(std::string(buffer, length), final);
    printf_seen->user_data = user_data;
}

// Gives the context a printf callback and a ring of 1024 bytes. `q_`, `ring_` and `slot_` stay
// null until the test body sets them, so the helpers below may be called only after that.
class VclPrintfTest : public VclBatchTest {
  protected:
    void SetUp() override
    {
        // The record and the properties are set before the base `SetUp`, which makes the context.
        printf_seen = &seen_;
        properties_ = {CL_PRINTF_CALLBACK_QOR, reinterpret_cast<cl_context_properties>(record_printf),
                       CL_PRINTF_BUFFERSIZE_QOR, 1024, 0};
        VclBatchTest::SetUp();
    }
    void TearDown() override
    {
        VclBatchTest::TearDown();
        // Cleared only after the base teardown, because `record_printf` uses the pointer without
        // checking it.
        printf_seen = nullptr;
    }
    // The kernels wrote `text` from the write position on.
    void write(const std::string &text)
    {
        // The text area starts after two 32-bit words, the size and the write position. The
        // position keeps counting past the end and only the index wraps: position 1024 goes to
        // byte 8 again. The mask works because 1024 is a power of two.
        for (char ch : text)
            ring_[8 + (position() & 1023)] = ch, set_position(position() + 1);
    }
    uint32_t position() const
    {
        uint32_t w;
        memcpy(&w, ring_ + 4, sizeof w);
        return w;
    }
    void set_position(uint32_t w) { memcpy(ring_ + 4, &w, sizeof w); }
    // One GPU command finished; the calls of the drain it caused. The
    // drain runs with the command's destruction, a completion callback of
    // its event, which runs before the event's waiters wake.
    std::vector<std::pair<std::string, size_t>> run_command()
    {
        cl_event e = nullptr;
        EXPECT_EQ(gpu_command(q_, dispatch(next_job_++), {}, &e), VCL_STATUS_SUCCESS);
        EXPECT_EQ(clWaitForEvents(1, &e), CL_SUCCESS);
        std::lock_guard<std::mutex> lock(seen_.mutex);
        // Copied and then cleared, so a call returns only the output drained since the previous
        // one.
        auto calls = seen_.calls;
        seen_.calls.clear();
        return calls;
    }
    uint32_t read_position() const { return __atomic_load_n(&slot_->printf_read_position, __ATOMIC_RELAXED); }

    PrintfSeen seen_;
    vcl_command_queue *q_ = nullptr;
    unsigned char *ring_ = nullptr;
    vcl_device_context_data *slot_ = nullptr;
    uint32_t next_job_ = 0;
};

TEST_F(VclPrintfTest, OutputIsForwardedAfterEachGpuCommand)
{
    vcl_context *c = object(context_);
    slot_ = c->device_data[vcl_device_->device_index];
    vcl_mem_object *buffer = vcl_context_get_printf_buffer(c, slot_);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(vcl_context_get_printf_buffer(c, slot_), buffer) << "made once";
    // The ring's 1024 bytes plus the 8-byte header.
    EXPECT_EQ(buffer->size, 1024u + 8);
    vcl_mem_backing *backing = vcl_mem_object_get_storage(buffer, vcl_device_);
    ASSERT_NE(backing, nullptr);
    ring_ = static_cast<unsigned char *>(backing->cpu_pointer());
    uint32_t size;
    memcpy(&size, ring_, sizeof size);
    EXPECT_EQ(size, 1024u);
    EXPECT_EQ(position(), 0u);
    q_ = queue();

    write("0123456789");
    auto calls = run_command();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(std::string("0123456789"), size_t{1}));
    EXPECT_EQ(seen_.user_data, &messages_) << "the context's callback data";

    // Past the end of the ring: its end first, not final; then its start.
    std::string long_text(1014, 'x');
    // The ring already stands at 10, so 1014 characters fill it to exactly 1024 and these six land
    // at its start, which leaves the position at 1030.
    long_text += "ABCDEF";
    write(long_text);
    calls = run_command();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, std::string(1014, 'x'));
    EXPECT_EQ(calls[0].second, 0u);
    EXPECT_EQ(calls[1].first, "ABCDEF");
    EXPECT_EQ(calls[1].second, 1u);
    EXPECT_EQ(read_position(), 1030u);

    // A write position behind the read position is no output.
    set_position(1025);
    calls = run_command();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(read_position(), 1025u);
    // Goes to positions 1025 and 1026. A read position left at 1030 would have hidden these two
    // characters.
    write("ok");
    calls = run_command();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(std::string("ok"), size_t{1})) << "from the new read position";
}

} // namespace
