// Kernels enqueued through clEnqueueNDRangeKernel, clEnqueueTask and
// clEnqueueNativeKernel: the check orders, the work-size rules against the
// device kernel, empty ranges as markers, the large-size notice, the
// payload each command carries and its completion. Kernels never run:
// commands wait behind a user event while a test reads their jobs and
// writes the status words the GPU would.

#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/src/vexa_base.h"
#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_device_queue_records.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_mem_backing.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "cl/src/vexa_vcl_mem_storage.h"
#include "cl/src/vexa_vcl_payload_block.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_submission_backend_cmar.h"
#include "memory/vexa_cmem_gpu.h"
#include "platform/kgate/vexa_kgate.h"
#include "programs/cl/vexa_cpom_cl.h"
#include "tests/cl/vcl_test_dispatches.h"
#include "tests/cl/vcl_test_kernels.h"
#include "tests/cl/vcl_test_programs.h"

namespace {

// These tests enqueue kernels and check them at two points: what the enqueue call refuses, and
// what an accepted command holds before it runs. The fixture keeps a host queue and one kernel
// whose internal objects tests alter in place. A typical test makes a gate, enqueues behind it,
// reads the pending command, writes its job results, opens the gate and waits, in that order. The
// second fixture adds a default on-device queue and plays the part of the running kernel: it
// writes child records into the queue's storage and their end into the parent's counter, then
// follows the children as the back end enqueues them.
class VclEnqueueKernelTest : public VclProgramTest {
  protected:
    void SetUp() override
    {
        VclProgramTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so this one has to
        // look for it before it uses context_.
        if (HasFatalFailure())
            return;
        ctx_ = vcl_context::from_handle(context_)->device_context;
        cl_int error = 1;
        queue_ = clCreateCommandQueueWithProperties(context_, device_, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        k_ = kernel(BinaryOptions{});
        ASSERT_NE(k_, nullptr);
        // Tests change flags and sizes through dk_, and enqueues of k_ see the change. Whoever
        // replaces k_ must refresh both pointers, as the derived fixture does.
        object_ = vcl_kernel::from_handle(k_);
        dk_ = object_->device_kernels[0];
        // Every argument needs a value before an enqueue is accepted. With this one set, tests on
        // k_ get past the argument check.
        set_x(1);
    }
    void TearDown() override
    {
        // queue_ stays null when SetUp stopped early. clFinish returns only when all enqueued
        // commands have ended, so a test has to open the gate of each command it left waiting.
        if (queue_ != nullptr) {
            EXPECT_EQ(clFinish(queue_), CL_SUCCESS);
            EXPECT_EQ(clReleaseCommandQueue(queue_), CL_SUCCESS);
        }
        for (cl_event e : events_)
            EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);
        for (cl_kernel k : kernels_)
            EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
        VclProgramTest::TearDown();
    }
    cl_kernel kernel(const BinaryOptions &options)
    {
        // The container holds one binary under the name "k", which is also the name that
        // clCreateKernel and the child records look up.
        cl_program p = from_binary(vcl_test_container({{"k", kernel_binary(options)}}));
        EXPECT_EQ(clBuildProgram(p, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
        cl_int error = 1;
        cl_kernel k = clCreateKernel(p, "k", &error);
        EXPECT_EQ(error, CL_SUCCESS);
        // Kernels are released at TearDown, not by the test. A failed creation adds nothing to the
        // list and the caller gets null.
        if (k != nullptr)
            kernels_.push_back(k);
        return k;
    }
    // clSetKernelArg copies the value, so the local x may go. A failed assertion here leaves only
    // set_x; the calling test goes on.
    void set_x(int32_t x) { ASSERT_EQ(clSetKernelArg(k_, 0, sizeof x, &x), CL_SUCCESS); }
    cl_event keep(cl_event e)
    {
        // Takes over the caller's reference, which TearDown gives back. Null is passed through, so
        // the event of a refused enqueue can be handed in unchecked.
        if (e != nullptr)
            events_.push_back(e);
        return e;
    }
    cl_event gate()
    {
        cl_int error = 1;
        // Commands that wait on this event stay pending until the test sets its status, which is
        // what makes their payload readable.
        return keep(clCreateUserEvent(context_, &error));
    }
    cl_int ndrange(cl_uint dims, std::vector<size_t> global, std::vector<size_t> local, cl_event *out = nullptr,
                   std::vector<cl_event> waits = {}, std::vector<size_t> offset = {})
    {
        // An empty vector becomes a null pointer: no offset, no local size (the implementation
        // chooses one) or no global size. That is how a test reaches the null cases of the API.
        cl_int error =
            clEnqueueNDRangeKernel(queue_, k_, dims, offset.empty() ? nullptr : offset.data(),
                                   global.empty() ? nullptr : global.data(), local.empty() ? nullptr : local.data(),
                                   static_cast<cl_uint>(waits.size()), waits.empty() ? nullptr : waits.data(), out);
        // *out is kept whether or not the enqueue succeeded. It should be null on entry when a
        // refusal is expected; an old handle left in it would be listed, and later released,
        // twice.
        if (out != nullptr)
            keep(*out);
        return error;
    }
    static vcl_dispatch_payload *payload_of(cl_event e)
    {
        // The work pointer is cast without a check, so the event must belong to a kernel dispatch.
        // Null comes back when the submission has no command.
        vcl_command *command = vcl_event::from_handle(e)->submission.command;
        return command != nullptr ? static_cast<vcl_dispatch_payload *>(command->work) : nullptr;
    }
    // What the GPU writes into every job of the chain when it ran it.
    static void complete_jobs(vcl_dispatch_payload *p) { vcl_test_complete_jobs(p); }
    static cl_int status_of(cl_event e)
    {
        // 99 is no execution status (those are 0 to 3, or negative for errors), so a query that
        // writes nothing shows up.
        cl_int status = 99;
        EXPECT_EQ(clGetEventInfo(e, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr), CL_SUCCESS);
        return status;
    }
    static int32_t x_of(vcl_dispatch_payload *p)
    {
        // Argument 0 is read back from the first block, at the offset which the first entry of the
        // shape's table gives for it.
        return vcl_test_get<int32_t>(p->first_block + p->shape->table->entries[0].offsets[0]);
    }
    // Lets the command of `e` (behind `g`) run with its jobs written.
    void run(cl_event g, cl_event e)
    {
        // The status words go in while the gate is still closed. Once it opens, the back end may
        // take the command at any moment and look for results that are not there yet.
        complete_jobs(payload_of(e));
        ASSERT_EQ(clSetUserEventStatus(g, CL_COMPLETE), CL_SUCCESS);
        ASSERT_EQ(clWaitForEvents(1, &e), CL_SUCCESS);
    }

    cctx_device_context *ctx_ = nullptr;
    cl_command_queue queue_ = nullptr;
    cl_kernel k_ = nullptr;
    // Borrowed views into k_, valid as long as the kernel is; they hold no reference of their own.
    vcl_kernel *object_ = nullptr;
    vcl_device_kernel *dk_ = nullptr;
    // These two lists own what the tests make through kernel() and keep(): one release for each
    // entry at TearDown.
    std::vector<cl_kernel> kernels_;
    std::vector<cl_event> events_;
};

TEST_F(VclEnqueueKernelTest, ChecksInTheirOrder)
{
    cl_int error = 1;
    cl_context other = make(nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_event foreign = clCreateUserEvent(other, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_event mine = gate();
    const size_t global[1] = {64};
    struct Case {
        const char *what;
        cl_command_queue queue;
        cl_kernel kernel;
        cl_uint dims;
        cl_uint count;
        const cl_event *list;
        cl_int error;
    };
    // Each row is also wrong for the checks that come after its own, so the error tells which
    // check ran first. The first row has a null queue, a null kernel, 9 dimensions and a count
    // without a list, and must fail for the queue; the second repairs only the queue and must fail
    // for the kernel.
    const Case cases[] = {
        {"queue", nullptr, nullptr, 9, 1, nullptr, CL_INVALID_COMMAND_QUEUE},
        {"kernel", queue_, nullptr, 9, 1, nullptr, CL_INVALID_KERNEL},
        {"dimensions 0", queue_, k_, 0, 1, nullptr, CL_INVALID_WORK_DIMENSION},
        {"dimensions 4", queue_, k_, 4, 1, nullptr, CL_INVALID_WORK_DIMENSION},
        {"list without entries", queue_, k_, 1, 1, nullptr, CL_INVALID_EVENT_WAIT_LIST},
        {"entries without a list", queue_, k_, 1, 0, &mine, CL_INVALID_EVENT_WAIT_LIST},
        {"an event of another context", queue_, k_, 1, 1, &foreign, CL_INVALID_CONTEXT},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clEnqueueNDRangeKernel(c.queue, c.kernel, c.dims, nullptr, global, nullptr, c.count, c.list, nullptr),
                  c.error)
            << c.what;
    // A task has no dimensions or sizes to check, but the kernel and the wait list are judged as
    // for a range.
    EXPECT_EQ(clEnqueueTask(queue_, nullptr, 0, nullptr, nullptr), CL_INVALID_KERNEL);
    EXPECT_EQ(clEnqueueTask(queue_, k_, 1, &foreign, nullptr), CL_INVALID_CONTEXT);
    // A kernel of another context.
    cl_command_queue elsewhere = clCreateCommandQueueWithProperties(other, device_, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    // Here the queue and device are valid and only the contexts differ: k_ belongs to context_,
    // the queue to `other`.
    EXPECT_EQ(clEnqueueNDRangeKernel(elsewhere, k_, 1, nullptr, global, nullptr, 0, nullptr, nullptr),
              CL_INVALID_CONTEXT);
    EXPECT_EQ(clReleaseCommandQueue(elsewhere), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(foreign), CL_SUCCESS);
}

TEST_F(VclEnqueueKernelTest, WorkSizeRules)
{
    struct Case {
        const char *what;
        uint32_t flags;
        std::vector<size_t> global, local, offset;
        cl_int error;
    };
    const uint32_t uniform = VCL_KERNEL_UNIFORM_WORK_GROUPS, required = VCL_KERNEL_REQUIRED_SIZE;
    // Sizes are judged against the flags the loop puts on the device kernel. 10 in groups of 4
    // leaves a group of 2, which is refused only under the uniform flag. In the last row the
    // offset is 2^64 - 9, so adding 16 gives 2^64 + 7, which wraps to 7; a check on the plain sum
    // would miss it.
    const Case cases[] = {
        {"local above global", 0, {8}, {16}, {}, CL_INVALID_WORK_GROUP_SIZE},
        {"local 0", 0, {8}, {0}, {}, CL_INVALID_WORK_GROUP_SIZE},
        {"10 in groups of 4 under uniform work-groups", uniform, {10}, {4}, {}, CL_INVALID_WORK_GROUP_SIZE},
        {"10 in groups of 4", 0, {10}, {4}, {}, CL_SUCCESS},
        {"local (8, 2) against reqd (8, 1, 1)", required, {16, 16}, {8, 2}, {}, CL_INVALID_WORK_GROUP_SIZE},
        {"no local with reqd (8, 1, 1)", required, {16}, {}, {}, CL_INVALID_WORK_GROUP_SIZE},
        {"local (8) meets reqd (8, 1, 1)", required, {16}, {8}, {}, CL_SUCCESS},
        {"group above both maxima", 0, {512}, {512}, {}, CL_INVALID_WORK_GROUP_SIZE},
        {"offset + global past 64 bits", 0, {16}, {}, {~size_t(0) - 8}, CL_INVALID_GLOBAL_OFFSET},
    };
    for (const Case &c : cases) {
        // Both flags are cleared before the row's own are set, so no row inherits from the one
        // before, and the kernel's other flags stay. The size (8, 1, 1) is written for every row
        // but counts only with the required flag: groups of 4 pass without it.
        dk_->flags = (dk_->flags & ~(uniform | required)) | c.flags;
        dk_->required_size[0] = 8;
        dk_->required_size[1] = 1;
        dk_->required_size[2] = 1;
        cl_event g = gate();
        cl_event e = nullptr;
        EXPECT_EQ(ndrange(static_cast<cl_uint>(c.global.size()), c.global, c.local, &e, {g}, c.offset), c.error)
            << c.what;
        // A refused enqueue must not hand out an event, and an accepted one must.
        EXPECT_EQ(e != nullptr, c.error == CL_SUCCESS) << c.what;
        // An accepted row is run to its end before the next row changes the device kernel. After a
        // refusal nothing waits on the gate, and it is simply completed.
        if (e != nullptr)
            run(g, e);
        else
            EXPECT_EQ(clSetUserEventStatus(g, CL_COMPLETE), CL_SUCCESS);
    }
    dk_->flags &= ~(uniform | required);
    // A task is one work-item: only a required size of (1, 1, 1) admits it.
    dk_->flags |= required;
    // The required size is still (8, 1, 1) from the loop, which a single work-item cannot meet.
    // Setting the first entry to 1 makes it (1, 1, 1), and the same call is accepted.
    EXPECT_EQ(clEnqueueTask(queue_, k_, 0, nullptr, nullptr), CL_INVALID_WORK_GROUP_SIZE);
    dk_->required_size[0] = 1;
    cl_event g = gate();
    cl_event task = nullptr;
    ASSERT_EQ(clEnqueueTask(queue_, k_, 1, &g, &task), CL_SUCCESS);
    keep(task);
    cl_command_type type = 0;
    EXPECT_EQ(clGetEventInfo(task, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, static_cast<cl_command_type>(CL_COMMAND_TASK));
    run(g, task);
    dk_->flags &= ~required;

    // 32-bit addresses bound the global size and the range's end.
    vcl_device *device = vcl_device::from_handle(device_);
    // The width is changed on the device object itself, so it has to be put back at the end of the
    // test. None of these calls is accepted, so no gate is needed.
    device->address_bits = 32;
    EXPECT_EQ(ndrange(1, {size_t(1) << 32}, {}), CL_INVALID_GLOBAL_WORK_SIZE);
    // The size alone fits in 32 bits, but the range ends at 0xFFFFFFFF + 2 = 0x100000001. In the
    // next call the offset is 2^64 - 1, and the sum wraps to 1, which would look like a small and
    // valid end.
    EXPECT_EQ(ndrange(1, {2}, {}, nullptr, {}, {0xFFFFFFFFu}), CL_INVALID_GLOBAL_OFFSET);
    EXPECT_EQ(ndrange(1, {2}, {}, nullptr, {}, {~size_t(0)}), CL_INVALID_GLOBAL_OFFSET) << "a sum that wraps";
    device->address_bits = 64;
}

TEST_F(VclEnqueueKernelTest, EmptyRangesAreMarkers)
{
    struct Case {
        std::vector<size_t> global;
        std::vector<size_t> local;
    };
    // One zero size makes the whole range empty, and so does a null global size. Emptiness has to
    // be decided before the local size is judged: local 16 over global 0 would otherwise be a
    // group above its range, and (2, 0) contains a local size of 0.
    const Case cases[] = {{{0}, {16}}, {{0}, {}}, {{4, 0}, {2, 0}}, {{}, {}}};
    for (const Case &c : cases) {
        cl_event e = nullptr;
        ASSERT_EQ(ndrange(c.global.empty() ? 1 : static_cast<cl_uint>(c.global.size()), c.global, c.local, &e),
                  CL_SUCCESS);
        // No job results are written and no gate is used, because a marker carries no dispatch and
        // completes by itself.
        ASSERT_EQ(clWaitForEvents(1, &e), CL_SUCCESS);
        cl_command_type type = 0;
        EXPECT_EQ(clGetEventInfo(e, CL_EVENT_COMMAND_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
        EXPECT_EQ(type, static_cast<cl_command_type>(CL_COMMAND_MARKER));
    }
}

TEST_F(VclEnqueueKernelTest, DispatchesCarryTheirOwnArgumentsAndComplete)
{
    // Both dispatches wait on the same gate, so that both payloads exist side by side and can be
    // compared.
    cl_event g = gate();
    cl_event first = nullptr, second = nullptr;
    // Groups of 4 over 10 work-items need non-uniform work-groups, which the
    // program's OpenCL C 1.2 does not allow.
    EXPECT_NE(dk_->flags & VCL_KERNEL_UNIFORM_WORK_GROUPS, 0u);
    dk_->flags &= ~VCL_KERNEL_UNIFORM_WORK_GROUPS;
    set_x(11);
    ASSERT_EQ(ndrange(1, {10}, {4}, &first, {g}), CL_SUCCESS);
    set_x(22);
    ASSERT_EQ(ndrange(1, {64}, {}, &second, {g}), CL_SUCCESS);
    vcl_dispatch_payload *a = payload_of(first), *b = payload_of(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // The argument was changed to 22 before either dispatch ran. The first still holds 11, so
    // values are taken at enqueue and each dispatch has its own copy.
    EXPECT_EQ(x_of(a), 11);
    EXPECT_EQ(x_of(b), 22);
    // 10 in groups of 4: two sub-ranges, the second of one group of 2.
    EXPECT_EQ(vcl_payload_block_count(a), 2u);
    EXPECT_EQ(vcl_payload_block_count(b), 1u);
    // Steps to the second block of the chain, then to the job inside it; the layout in the shape
    // gives the job's offset in a block.
    const uint8_t *second_job = vcl_payload_block_next(a->first_block) + a->shape->layout.job_offset;
    // The word holds the local size less one, and a single group adds nothing to it: 2 - 1 = 1
    // here, and 64 - 1 = 63 for the other dispatch.
    EXPECT_EQ(vcl_test_get<uint32_t>(second_job + 32), 1u) << "local 2, one group";
    // Without a local size the dispatch takes a chosen one: 64 in one
    // group of 64 (six local bits).
    EXPECT_EQ(vcl_test_get<uint32_t>(b->first_block + b->shape->layout.job_offset + 32), 63u);
    vcl_command *command = vcl_event::from_handle(first)->submission.command;
    EXPECT_EQ(command->kernel, object_);
    // The first slot names the kernel the command was made from. The pending count starts at 1,
    // for the command itself; children would add to it, and the command's own completion takes
    // that 1 away.
    EXPECT_EQ(command->slots[0].object, object_);
    EXPECT_EQ(command->pending_children.load(), 1);
    // The second dispatch hangs on the same gate, and run() writes only the jobs of the event it
    // is given. These must therefore be written before run() opens the gate.
    complete_jobs(b);
    run(g, first);
    ASSERT_EQ(clWaitForEvents(1, &second), CL_SUCCESS);
    EXPECT_EQ(status_of(first), CL_COMPLETE);
    EXPECT_EQ(status_of(second), CL_COMPLETE);
}

TEST_F(VclEnqueueKernelTest, UnsetArgumentsAndMissingQueues)
{
    BinaryOptions pointers;
    // This option gives a kernel of four arguments, set further down: an int, a buffer, local
    // memory and another buffer.
    pointers.pointers = true;
    cl_kernel k = kernel(pointers);
    const int32_t x = 1;
    // Only argument 0 is set at this point; the other three are what the first enqueue is refused
    // for.
    ASSERT_EQ(clSetKernelArg(k, 0, sizeof x, &x), CL_SUCCESS);
    const size_t global[1] = {64};
    EXPECT_EQ(clEnqueueNDRangeKernel(queue_, k, 1, nullptr, global, nullptr, 0, nullptr, nullptr),
              CL_INVALID_KERNEL_ARGS);
    // Every argument set: a sub-buffer whose origin misses the device's
    // base-address alignment, then protected memory on a profiling queue.
    cl_int error = 1;
    cl_mem buffer = clCreateBuffer(context_, CL_MEM_READ_WRITE, 4096, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    const cl_buffer_region region = {128, 256};
    cl_mem sub = clCreateSubBuffer(buffer, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &region, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(k, 1, sizeof sub, &sub), CL_SUCCESS);
    // Local memory is given by its size with a null value; there are no contents to copy.
    ASSERT_EQ(clSetKernelArg(k, 2, 64, nullptr), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(k, 3, sizeof buffer, &buffer), CL_SUCCESS);
    // 128 bytes in is aligned at creation; the device's alignment doubles.
    vcl_device *device = vcl_device::from_handle(device_);
    const uint32_t alignment = device->mem_base_addr_align;
    // The origin is tested again at enqueue against the device's present alignment. Doubling that
    // alignment makes a sub-buffer misaligned although its creation succeeded.
    device->mem_base_addr_align = 2 * alignment;
    EXPECT_EQ(clEnqueueNDRangeKernel(queue_, k, 1, nullptr, global, nullptr, 0, nullptr, nullptr),
              CL_MISALIGNED_SUB_BUFFER_OFFSET);
    device->mem_base_addr_align = alignment;
    // The whole buffer replaces the sub-buffer, so that the next refusal can come only from
    // protected memory on a profiling queue.
    ASSERT_EQ(clSetKernelArg(k, 1, sizeof buffer, &buffer), CL_SUCCESS);
    const cl_queue_properties profiling[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0};
    cl_command_queue profiled = clCreateCommandQueueWithProperties(context_, device_, profiling, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    vcl_mem_object *memory = vcl_mem_object::from_handle(buffer);
    // The flag is set on the object directly, after creation. The buffer is behind arguments 1 and
    // 3, so the enqueue finds it among the kernel's arguments.
    memory->flags |= VCL_MEM_PROTECTED;
    EXPECT_EQ(clEnqueueNDRangeKernel(profiled, k, 1, nullptr, global, nullptr, 0, nullptr, nullptr),
              CL_INVALID_OPERATION);
    // The cast widens the constant before it is inverted. Inverting a 32-bit unsigned value would
    // give zeros in the upper half and clear the object's high flags as well.
    memory->flags &= ~uint64_t(VCL_MEM_PROTECTED);
    EXPECT_EQ(clReleaseCommandQueue(profiled), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    // A kernel on the default on-device queue, without one.
    dk_->flags |= VCL_KERNEL_DEFAULT_QUEUE;
    // The flag alone makes the enqueue look for the context's default on-device queue, and this
    // fixture creates none. The derived fixture does, and gets the flag from its binary options.
    EXPECT_EQ(ndrange(1, {64}, {}), CL_INVALID_DEVICE_QUEUE);
    dk_->flags &= ~VCL_KERNEL_DEFAULT_QUEUE;
}

TEST_F(VclEnqueueKernelTest, ImportedBuffersGoToTheDeviceAsExternalResources)
{
    BinaryOptions pointers;
    pointers.pointers = true;
    cl_kernel k = kernel(pointers);
    const int32_t x = 1;
    ASSERT_EQ(clSetKernelArg(k, 0, sizeof x, &x), CL_SUCCESS);
    // A memfd as the dma_buf, and the application's own pages.
    int fd = memfd_create("vcl-kernel-import", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A new memfd has length 0, so it needs a size before it can be imported as memory.
    ASSERT_EQ(ftruncate(fd, 8192), 0);
    void *pages = aligned_alloc(4096, 4096);
    ASSERT_NE(pages, nullptr);
    const cl_import_properties_qor dma_buf[] = {0x40B2, 0x40B4, 0};
    cl_int error = 1;
    cl_mem shared = clImportMemoryQOR(context_, CL_MEM_READ_WRITE, dma_buf, &fd, SIZE_MAX, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_mem host = clImportMemoryQOR(context_, CL_MEM_READ_ONLY, nullptr, pages, 4096, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(k, 1, sizeof shared, &shared), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(k, 2, 64, nullptr), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(k, 3, sizeof host, &host), CL_SUCCESS);

    cl_event g = gate(), e = nullptr;
    const size_t global[1] = {64};
    ASSERT_EQ(clEnqueueNDRangeKernel(queue_, k, 1, nullptr, global, nullptr, 1, &g, &e), CL_SUCCESS);
    keep(e);
    // The command lists the kernel handle of each import.
    std::vector<uint64_t> expected;
    for (cl_mem m : {shared, host}) {
        const vcl_mem_object *object = vcl_mem_object::from_handle(m);
        // Exactly one handle for each import, and not 0, is what makes the comparison with the
        // command's list below meaningful.
        ASSERT_EQ(object->external_handle_count, 1u);
        ASSERT_NE(object->external_handles[0], 0u);
        expected.push_back(object->external_handles[0]);
    }
    // The list hangs on the command, so it is read while the gate still holds the command back.
    const vcl_command_resources *listed = vcl_event::from_handle(e)->submission.command->resources;
    ASSERT_NE(listed, nullptr);
    std::vector<uint64_t> handles(listed->handles, listed->handles + listed->count);
    // The order in which the command lists its imports is not part of the check, so both sides are
    // sorted. The same is done with what the device received.
    std::sort(handles.begin(), handles.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(handles, expected);
    run(g, e);
    EXPECT_EQ(status_of(e), CL_COMPLETE);

    // The device got them in the atom's external-resource block, each with
    // bit 0 set.
    uint64_t seen[4] = {};
    // The array has room for four handles but two are expected, so a surplus resource would show
    // in the returned count.
    ASSERT_EQ(kgate_file_external_resources_get(basep_ctx(ctx_)->device_fd, seen, 4), 2);
    std::vector<uint64_t> received(seen, seen + 2);
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<uint64_t>{expected[0] | 1, expected[1] | 1}));

    // The import refers to the application's own pages, so the memory objects are released before
    // the pages are freed, and only after the command has completed.
    EXPECT_EQ(clReleaseMemObject(shared), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(host), CL_SUCCESS);
    free(pages);
    close(fd);
}

TEST_F(VclEnqueueKernelTest, VeryLargeRangesAreNoticed)
{
    cl_event g = gate();
    cl_event e = nullptr;
    // Messages from setting up are dropped, so that the count below belongs to this enqueue alone.
    messages_.delivered.clear();
    // The notice depends on the bits of the sizes taken together. 2^20 needs 21 bits, so two of
    // them make 42 and bring the message. Below, 2^17 and 2^18 need 18 and 19 bits, 37 together,
    // and stay quiet.
    ASSERT_EQ(ndrange(2, {size_t(1) << 20, size_t(1) << 20}, {}, &e, {g}), CL_SUCCESS);
    ASSERT_EQ(messages_.delivered.size(), 1u);
    EXPECT_NE(messages_.delivered[0].find("A very large global_work_size was requested"), std::string::npos);
    run(g, e);
    messages_.delivered.clear();
    // A user event takes its final status only once, so the second enqueue needs a gate of its
    // own.
    g = gate();
    ASSERT_EQ(ndrange(2, {size_t(1) << 17, size_t(1) << 18}, {}, &e, {g}), CL_SUCCESS);
    EXPECT_TRUE(messages_.delivered.empty()) << "sizes of 37 bits together are no notice yet";
    run(g, e);
}

TEST_F(VclEnqueueKernelTest, NativeKernelsAreRefused)
{
    auto fn = [](void *) {};
    int block = 0;
    cl_int error = 1;
    cl_mem buffer = clCreateBuffer(context_, CL_MEM_READ_WRITE, 64, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    const void *location = &block;
    cl_mem bad = reinterpret_cast<cl_mem>(queue_); // an object of another kind
    struct Case {
        const char *what;
        void (*fn)(void *);
        void *args;
        size_t size;
        cl_uint count;
        const cl_mem *list;
        const void **locations;
        cl_int error;
    };
    // The arguments are checked in full before the call is refused as unsupported. Malformed calls
    // get CL_INVALID_VALUE or CL_INVALID_MEM_OBJECT, and only the two well-formed rows reach
    // CL_INVALID_OPERATION.
    const Case cases[] = {
        {"no function", nullptr, &block, sizeof block, 0, nullptr, nullptr, CL_INVALID_VALUE},
        {"arguments without size", fn, &block, 0, 0, nullptr, nullptr, CL_INVALID_VALUE},
        {"size without arguments", fn, nullptr, 4, 0, nullptr, nullptr, CL_INVALID_VALUE},
        {"objects without a list", fn, &block, sizeof block, 1, nullptr, &location, CL_INVALID_VALUE},
        {"a list without objects", fn, &block, sizeof block, 0, &buffer, nullptr, CL_INVALID_VALUE},
        {"objects without locations", fn, &block, sizeof block, 1, &buffer, nullptr, CL_INVALID_VALUE},
        {"no memory object", fn, &block, sizeof block, 1, &bad, &location, CL_INVALID_MEM_OBJECT},
        {"valid", fn, &block, sizeof block, 1, &buffer, &location, CL_INVALID_OPERATION},
        {"valid without objects", fn, nullptr, 0, 0, nullptr, nullptr, CL_INVALID_OPERATION},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            clEnqueueNativeKernel(queue_, c.fn, c.args, c.size, c.count, c.list, c.locations, 0, nullptr, nullptr),
            c.error)
            << c.what;
    EXPECT_EQ(clEnqueueNativeKernel(nullptr, fn, nullptr, 0, 0, nullptr, nullptr, 0, nullptr, nullptr),
              CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(block, 0) << "the function never runs";
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

} // namespace

namespace {

// Kernels that enqueue on the default on-device queue: the records they
// would write are written by the test before the parent's job completes.
class VclDeviceEnqueueTest : public VclEnqueueKernelTest {
  protected:
    void SetUp() override
    {
        VclEnqueueKernelTest::SetUp();
        if (HasFatalFailure())
            return;
        // The queue is made the context's default, since that is where a kernel with the
        // default-queue flag looks. Without it each enqueue of k_ would end in
        // CL_INVALID_DEVICE_QUEUE.
        const cl_queue_properties properties[] = {
            CL_QUEUE_PROPERTIES,
            CL_QUEUE_ON_DEVICE | CL_QUEUE_ON_DEVICE_DEFAULT | CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, 0};
        cl_int error = 1;
        device_queue_ = clCreateCommandQueueWithProperties(context_, device_, properties, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        q_ = vcl_command_queue::from_handle(device_queue_);
        BinaryOptions options;
        options.default_queue = true;
        // k_ now names the new kernel, so ndrange() and set_x() use it. The base fixture's kernel
        // stays in kernels_ and is still released.
        k_ = kernel(options);
        ASSERT_NE(k_, nullptr);
        object_ = vcl_kernel::from_handle(k_);
        dk_ = object_->device_kernels[0];
        ASSERT_NE(dk_->flags & VCL_KERNEL_DEFAULT_QUEUE, 0u);
        set_x(1);
    }
    void TearDown() override
    {
        // Opens the gates of the barriers, so that children a failed test left behind them do not
        // keep clFinish waiting. The result is not checked: a gate the test already opened refuses
        // a second status.
        for (cl_event g : gates_)
            clSetUserEventStatus(g, CL_COMPLETE);
        if (queue_ != nullptr) {
            EXPECT_EQ(clFinish(queue_), CL_SUCCESS);
        }
        if (device_queue_ != nullptr) {
            EXPECT_EQ(clReleaseCommandQueue(device_queue_), CL_SUCCESS);
        }
        VclEnqueueKernelTest::TearDown();
    }
    // The back end's thread moves the read offset under the queue's mutex.
    uint32_t read_offset()
    {
        pthread_mutex_lock(&q_->mutex);
        const uint32_t offset = q_->device_enqueue_read_offset;
        pthread_mutex_unlock(&q_->mutex);
        return offset;
    }
    void reset_offsets()
    {
        // Lets the next round write its records from index 0 again. Both offsets change together
        // under the mutex, and the previous round must have drained first, since a pass still
        // running would go on from the old position.
        pthread_mutex_lock(&q_->mutex);
        q_->device_enqueue_read_offset = 0;
        q_->device_enqueue_end_offset = 0;
        pthread_mutex_unlock(&q_->mutex);
    }
    uint8_t *storage()
    {
        // Start of the buffer that holds the records: 24 bytes of header, then records of 400
        // bytes each. Tests write to it directly, before the parent's completion makes the back
        // end read it.
        vcl_mem_backing *b = vcl_mem_object_get_storage(q_->device_queue_storage, q_->device);
        return static_cast<uint8_t *>(b->cpu_pointer());
    }
    static void set_counter(vcl_command *command, uint32_t end)
    {
        // The counter holds the byte offset in the record area at which this command's records
        // end, not their number. After record 0 it is 400; a child that then writes record 1 has
        // 800.
        vcl_mem_backing *b = vcl_mem_object_get_storage(command->enqueue_counter, command->device);
        memcpy(b->cpu_pointer(), &end, sizeof end);
    }
    // Record `index` of the on-device queue naming `parent`.
    void record(uint32_t index, const vcl_command *parent, const char *name = "k", uint32_t dims = 1,
                uint64_t global = 8, uint64_t target = 0, uint32_t locals = 0)
    {
        // Record 0 starts at byte 24 of the storage, record 1 at 424. The zeroing keeps fields not
        // set here from showing what an earlier round wrote.
        uint8_t *r = storage() + 24 + 400 * index;
        memset(r, 0, 400);
        // strncpy fills the rest of the 128-byte name field with zeros. A name that uses all 128
        // bytes would have no end, which one of the bad-record rows builds on purpose.
        strncpy(reinterpret_cast<char *>(r + 4), name, 128);
        memcpy(r + 264, &dims, 4);
        const uint64_t sizes[3] = {global, 1, 1};
        memcpy(r + 272, sizes, sizeof sizes);
        // A target of 0 stands for the fixture's own queue. Queue and parent are stored as pointer
        // values, the form in which the back end compares them with the objects it knows.
        const uint64_t queue = target != 0 ? target : static_cast<uint64_t>(reinterpret_cast<uintptr_t>(q_));
        memcpy(r + 344, &queue, 8);
        const uint64_t owner = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(parent));
        memcpy(r + 352, &owner, 8);
        memcpy(r + 360, &locals, 4);
    }
    // A barrier on the on-device queue behind a fresh user event: children
    // enqueued after it wait there.
    cl_event hold_children()
    {
        cl_event g = gate();
        // Remembered so that TearDown can open the gate if the test stops before it does. The
        // caller gets the gate, not the barrier.
        gates_.push_back(g);
        cl_event barrier = nullptr;
        EXPECT_EQ(vcl_command_queue_enqueue_sync(q_, 1, &g, &barrier, VCL_COMMAND_BARRIER), VCL_STATUS_SUCCESS);
        keep(barrier);
        return g;
    }
    // The commands the on-device queue knows, but `known`.
    std::vector<vcl_command *> users(const std::vector<vcl_command *> &known)
    {
        std::vector<vcl_command *> found;
        // The back end adds and removes commands on its own thread, so the walk holds the queue's
        // mutex. The pointers returned carry no reference; they are good while something holds the
        // command back, such as the barrier of hold_children().
        pthread_mutex_lock(&q_->mutex);
        cutils_ptrdict_iter it;
        cutils_ptrdict_iter_init(&it, &q_->device_users);
        uintptr_t key;
        void *value;
        while (cutils_ptrdict_iter_next(&it, &key, &value) == 0) {
            auto *c = reinterpret_cast<vcl_command *>(key);
            bool old = false;
            for (vcl_command *k : known)
                old = old || k == c;
            if (!old)
                found.push_back(c);
        }
        pthread_mutex_unlock(&q_->mutex);
        return found;
    }
    // One command, enqueued and held back on the on-device queue.
    static bool held(const std::vector<vcl_command *> &found)
    {
        // The backend thread publishes the event while this thread polls,
        // and numbers it under the context's tracker mutex.
        vcl_event *event = found.size() == 1 ? __atomic_load_n(&found[0]->event, __ATOMIC_ACQUIRE) : nullptr;
        // Any number of new commands other than one, or an event not yet published, counts as not
        // held. Callers poll until this turns true.
        if (event == nullptr)
            return false;
        vcl_user_event_tracker *tracker = &found[0]->queue->context->tracker;
        pthread_mutex_lock(&tracker->mutex);
        // A sequence of 0 means the event has not been numbered yet, so the poll goes on.
        const bool numbered = event->sequence != 0;
        pthread_mutex_unlock(&tracker->mutex);
        return numbered;
    }
    // A parent kernel on the host queue behind a gate: its command.
    vcl_command *parent(cl_event *event, cl_event *g)
    {
        *g = gate();
        EXPECT_EQ(ndrange(1, {8}, {}, event, {*g}), CL_SUCCESS);
        // The command is taken while its gate is closed. Callers write the records that name it,
        // set its counter and then open the gate, since its completion starts the reading of the
        // records.
        vcl_command *command = vcl_event::from_handle(*event)->submission.command;
        EXPECT_NE(command, nullptr);
        // The parent's results go in now, so opening the gate is all that is left for it to
        // finish.
        complete_jobs(payload_of(*event));
        // Out of the queue's pending batch: it runs once the gate opens.
        EXPECT_EQ(clFlush(queue_), CL_SUCCESS);
        return command;
    }

    // What waiting on the event sees: the parent with all its children.
    static cl_int app_status(cl_event e)
    {
        // Differs from the event's sbe_event, which reports complete as soon as the parent's own
        // jobs have ended, even while a child still waits.
        return vcl_event::from_handle(e)->effective_sbe_event()->execution_status(nullptr);
    }

    cl_command_queue device_queue_ = nullptr;
    vcl_command_queue *q_ = nullptr;
    // The gates behind hold_children() barriers. The references belong to events_; this list
    // serves only to open them.
    std::vector<cl_event> gates_;
};

TEST_F(VclDeviceEnqueueTest, AKernelWithoutChildrenCompletesLikeAnyOther)
{
    cl_event e = nullptr, g = nullptr;
    vcl_command *command = parent(&e, &g);
    // A kernel that may enqueue gets a counter and a second event whether or not it has children.
    // The on-device queue sits in one of the command's slots.
    ASSERT_NE(command->enqueue_counter, nullptr);
    EXPECT_NE(vcl_event::from_handle(e)->alternate_sbe_event, nullptr);
    bool holds_queue = false;
    for (uint32_t i = 0; i < command->slot_count; i++)
        holds_queue = holds_queue || command->slots[i].object == q_;
    EXPECT_TRUE(holds_queue);
    ASSERT_EQ(clSetUserEventStatus(g, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &e), CL_SUCCESS);
    EXPECT_EQ(status_of(e), CL_COMPLETE);
    // No record was written and the counter was left alone, so the pass over the records has
    // nothing to consume.
    EXPECT_EQ(read_offset(), 0u);
}

TEST_F(VclDeviceEnqueueTest, AGrandchildsCompletionReachesTheParent)
{
    cl_event e = nullptr, g = nullptr;
    vcl_command *p = parent(&e, &g);
    record(0, p);
    set_counter(p, 400);
    cl_event children = hold_children();
    ASSERT_EQ(clSetUserEventStatus(g, CL_COMPLETE), CL_SUCCESS);
    // The child waits behind the barrier; it writes a grandchild's record.
    std::vector<vcl_command *> found;
    // Held, and the parent's own completion counted.
    ASSERT_TRUE(vcl_test_eventually([&] { return held(found = users({p})) && p->pending_children.load() == 1; }));
    ASSERT_EQ(found.size(), 1u);
    vcl_command *child = found[0];
    // The count goes 1 for the parent itself, 2 with the child, and back to 1 when the parent's
    // own work ends. The parent is complete for the application only when the child gives back the
    // last one.
    EXPECT_EQ(child->parent, p);
    EXPECT_EQ(p->pending_children.load(), 1) << "the child's count, the parent's own given back";
    EXPECT_EQ(q_->device_enqueue_count.load(), 1u);
    EXPECT_NE(app_status(e), CL_COMPLETE);
    // The child is still held by the barrier, so its results and the grandchild's record can be
    // written as though the child had run.
    complete_jobs(static_cast<vcl_dispatch_payload *>(child->work));
    record(1, child);
    set_counter(child, 800);
    // This second barrier has to be in place before the child is let go. Otherwise the grandchild
    // would find nothing to wait behind and could finish before the test looks at it.
    cl_event grandchildren = hold_children();
    ASSERT_EQ(clSetUserEventStatus(children, CL_COMPLETE), CL_SUCCESS);
    // The parent and the child may still be listed as users of the queue, so both are left out of
    // the search.
    ASSERT_TRUE(vcl_test_eventually([&] { return held(found = users({p, child})); }));
    vcl_command *grandchild = found[0];
    EXPECT_EQ(grandchild->parent, child);
    EXPECT_NE(app_status(e), CL_COMPLETE);
    // The grandchild completes last; its time becomes the parent's.
    grandchild->event->sbe_event->complete.store(123456789);
    complete_jobs(static_cast<vcl_dispatch_payload *>(grandchild->work));
    ASSERT_EQ(clSetUserEventStatus(grandchildren, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &e), CL_SUCCESS);
    EXPECT_EQ(app_status(e), CL_COMPLETE);
    EXPECT_EQ(vcl_event::from_handle(e)->sbe_event->complete.load(), 123456789u);
    EXPECT_EQ(read_offset(), 800u);
    // The count is given back on the back end's thread and may lag behind the event, hence the
    // polling.
    EXPECT_TRUE(vcl_test_eventually([&] { return q_->device_enqueue_count.load() == 0; }));
}

// The application's view of a parent whose child's GPU work still runs:
// kgate holds the child's atom until the test lets it end, with success or
// a fault.
TEST_F(VclDeviceEnqueueTest, TheParentsStatusAndCallbackFollowItsChild)
{
    struct Case {
        const char *what;
        uint32_t code; // the child's job event
        cl_int status; // the parent's, once the child ended
    };
    const Case cases[] = {
        {"a child that completes", KGATE_EVENT_JOB_DONE, CL_COMPLETE},
        {"a child that faults", 0x43, CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST},
    };
    const int fd = basep_ctx(ctx_)->device_fd;
    for (const Case &c : cases) {
        // Each round writes its record at index 0 again, so the reading has to start there too.
        reset_offsets();
        cl_event e = nullptr, g = nullptr;
        vcl_command *p = parent(&e, &g);
        record(0, p);
        set_counter(p, 400);
        // The callback may run on another thread, so both fields are atomic. The object lives on
        // this round's stack, and the wait for one call at the end of the round keeps it alive
        // until the callback has used it.
        struct Seen {
            std::atomic<int> calls{0};
            std::atomic<cl_int> status{99};
        } seen;
        auto note = [](cl_event, cl_int status, void *user) {
            auto *s = static_cast<Seen *>(user);
            s->status.store(status);
            s->calls.fetch_add(1);
        };
        ASSERT_EQ(clSetEventCallback(e, CL_COMPLETE, note, &seen), CL_SUCCESS) << c.what;
        cl_event children = hold_children();
        ASSERT_EQ(clSetUserEventStatus(g, CL_COMPLETE), CL_SUCCESS);
        std::vector<vcl_command *> found;
        ASSERT_TRUE(vcl_test_eventually([&] { return held(found = users({p})) && p->pending_children.load() == 1; }))
            << c.what;
        vcl_command *child = found[0];
        EXPECT_EQ(vcl_event::from_handle(e)->sbe_event->execution_status(nullptr), CL_COMPLETE)
            << c.what << ": the parent's own work is done";
        // The parent's own event already says complete, yet the application sees only
        // CL_SUBMITTED, because the status combines the parent with its child.
        EXPECT_EQ(status_of(e), CL_SUBMITTED) << c.what << ": its child has not started";
        complete_jobs(static_cast<vcl_dispatch_payload *>(child->work));

        // The child reaches the GPU and stays there.
        ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
        // Completion is switched to manual only after the parent's atom has ended and before the
        // child is let go. Earlier, the parent's atom would have been held as well.
        ASSERT_EQ(clSetUserEventStatus(children, CL_COMPLETE), CL_SUCCESS);
        std::vector<uint8_t> waiting;
        ASSERT_TRUE(vcl_test_eventually([&] {
            waiting.clear();
            // The test does not know which atom number the child was given, so it looks through 1
            // to 255 for one that is waiting.
            for (uint32_t n = 1; n < 256; n++)
                if (kgate_job_state_get(fd, static_cast<uint8_t>(n)) == KGATE_JOB_WAITING)
                    waiting.push_back(static_cast<uint8_t>(n));
            return !waiting.empty();
        })) << c.what;
        ASSERT_EQ(waiting.size(), 1u) << c.what << ": only the child's atom is on the GPU";
        EXPECT_EQ(status_of(e), CL_SUBMITTED) << c.what << ": the child runs";
        EXPECT_EQ(seen.calls.load(), 0) << c.what;

        // The code handed over here becomes the outcome of the child's atom. KGATE_EVENT_JOB_DONE
        // lets the parent complete; the fault reaches the parent as an error in its wait list.
        ASSERT_EQ(kgate_job_release(fd, waiting[0], c.code), 0u) << c.what;
        EXPECT_EQ(clWaitForEvents(1, &e),
                  c.status == CL_COMPLETE ? CL_SUCCESS : CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST)
            << c.what;
        EXPECT_EQ(status_of(e), c.status) << c.what;
        EXPECT_TRUE(vcl_test_eventually([&] { return seen.calls.load() == 1; })) << c.what;
        EXPECT_EQ(seen.status.load(), c.status) << c.what;
        // Immediate completion comes back before the queue is drained, so that later atoms, in
        // this round and the next, are not held on the device.
        ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
        ASSERT_EQ(vcl_command_queue_finish(q_), VCL_STATUS_SUCCESS);
        EXPECT_TRUE(vcl_test_eventually([&] { return q_->device_enqueue_count.load() == 0; })) << c.what;
    }
}

TEST_F(VclDeviceEnqueueTest, TheHundredAndTwentyNinthChildWaits)
{
    cl_event e = nullptr, g = nullptr;
    vcl_command *p = parent(&e, &g);
    for (uint32_t i = 0; i < 129; i++)
        record(i, p);
    set_counter(p, 129 * 400);
    cl_event children = hold_children();
    ASSERT_EQ(clSetUserEventStatus(g, CL_COMPLETE), CL_SUCCESS);
    // Children count from their enqueue until they complete, and 128 is the most the queue takes
    // at once. With all of them behind the barrier the count stays there, and the reading stops at
    // 128 * 400 = 51200 of 51600 bytes.
    ASSERT_TRUE(vcl_test_eventually([&] { return q_->device_enqueue_count.load() == 128; }));
    EXPECT_EQ(read_offset(), 128u * 400);
    // Mind the sense of the result: false is expected while an unread record still names the
    // command.
    EXPECT_FALSE(vcl_device_queue_references(q_, p)) << "the last record still names the parent";
    EXPECT_NE(app_status(e), CL_COMPLETE);
    // Completed children make room, after which the last record is read and its child enqueued.
    // The parent can complete only after that child too.
    ASSERT_EQ(clSetUserEventStatus(children, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &e), CL_SUCCESS);
    EXPECT_EQ(app_status(e), CL_COMPLETE);
    EXPECT_EQ(read_offset(), 129u * 400);
    EXPECT_TRUE(vcl_test_eventually([&] { return q_->device_enqueue_count.load() == 0; }));
}

TEST_F(VclDeviceEnqueueTest, RecordsThatCannotBeRightArePassedOver)
{
    struct Case {
        const char *what;
        uint32_t records; // written, the first possibly bad
        uint32_t end;
        uint32_t read; // the read offset afterwards
        cl_int status;
        void (*spoil)(uint8_t *record);
    };
    auto none = [](uint8_t *) {};
    // Two outcomes are told apart. A record with an impossible field is skipped and the parent
    // completes; one that names no kernel of the program is consumed too, but the parent ends in
    // error. With an end of 500 only record 0 is whole, so reading stops at 400. A read value of 0
    // stands for the whole area, worked out in the loop.
    const Case cases[] = {
        {"a parent that is no command of the queue", 1, 400, 400, CL_COMPLETE,
         [](uint8_t *r) { memset(r + 352, 0x5A, 8); }},
        {"a target that is no on-device queue", 1, 400, 400, CL_COMPLETE, [](uint8_t *r) { memset(r + 344, 0x77, 8); }},
        {"no dimensions", 1, 400, 400, CL_COMPLETE, [](uint8_t *r) { memset(r + 264, 0, 4); }},
        {"four dimensions", 1, 400, 400, CL_COMPLETE, [](uint8_t *r) { r[264] = 4; }},
        {"five local-memory arguments", 1, 400, 400, CL_COMPLETE, [](uint8_t *r) { r[360] = 5; }},
        {"four local-memory arguments: the fourth size would be the end mark", 1, 400, 400, CL_COMPLETE,
         [](uint8_t *r) { r[360] = 4; }},
        {"an end off the step", 2, 500, 400, CL_COMPLETE, none},
        {"an end past the record area: to the area's last whole record", 1, 0xFFFFFF00u, 0, CL_COMPLETE, none},
        {"a name of 128 bytes without its end", 1, 400, 400, CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST,
         [](uint8_t *r) { memset(r + 4, 'k', 128); }},
        {"a kernel the program has not", 1, 400, 400, CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST,
         [](uint8_t *r) { r[4] = 'q'; }},
    };
    for (const Case &c : cases) {
        cl_event e = nullptr, g = nullptr;
        vcl_command *p = parent(&e, &g);
        // The parent is still behind its gate, so nothing reads the storage while offsets and
        // records are replaced.
        reset_offsets();
        memset(storage() + 24, 0, 400 * 3);
        for (uint32_t i = 0; i < c.records; i++)
            record(i, p);
        // Only the first record is spoiled, after it was written correctly, so the field changed
        // is the one thing wrong with it.
        c.spoil(storage() + 24);
        set_counter(p, c.end);
        ASSERT_EQ(clSetUserEventStatus(g, CL_COMPLETE), CL_SUCCESS);
        ASSERT_EQ(clWaitForEvents(1, &e),
                  c.status == CL_COMPLETE ? CL_SUCCESS : CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST)
            << c.what;
        EXPECT_EQ(app_status(e), c.status) << c.what;
        // Bytes after the header, rounded down to whole records: 1000 bytes would give 1000 / 400
        // = 2 records, or 800.
        const uint64_t whole = (q_->device_queue_storage->size - 24) / 400 * 400;
        EXPECT_EQ(read_offset(), c.read != 0 ? c.read : whole) << c.what;
        EXPECT_TRUE(vcl_test_eventually([&] { return q_->device_enqueue_count.load() == 0; })) << c.what;
        ASSERT_EQ(vcl_command_queue_finish(q_), VCL_STATUS_SUCCESS);
    }
}

// Two passes over one on-device queue's records, the second coming while
// the first enqueues its first child: each pass's children are enqueued
// together and in record order. The hook sees each child enqueue and a
// pass that waits for another; the second pass runs on a thread of its
// own, started from inside the first pass's first child enqueue.
struct PassLog {
    // Guards the fields that both passes change; `changed` is notified whenever one of them does.
    std::mutex mutex;
    std::condition_variable changed;
    vcl_command_queue *queue = nullptr;
    std::thread::id first;
    std::function<void()> start_second;
    std::vector<std::pair<int, uint32_t>> children; // pass, record offset
    // The two passes steer each other with these. The first waits for either of the second's
    // flags; the second waits for another child of the first or for first_done, so neither waits
    // for good once the other has moved on.
    int first_children = 0;
    bool second_waiting = false;
    bool second_in_child = false;
    bool first_done = false;
};
// The hook is a plain function without a user argument, so it finds its log here.
PassLog *pass_log = nullptr;

void LogPass(vcl_command_queue *q, uint32_t point, uint32_t offset)
{
    PassLog &log = *pass_log;
    if (q != log.queue)
        return;
    std::unique_lock<std::mutex> lock(log.mutex);
    // Whatever does not run on the test's thread counts as the second pass. That holds because
    // both parents' gates stay closed while the hook is set.
    const bool first = std::this_thread::get_id() == log.first;
    if (point == VCL_DEVICE_QUEUE_HOOK_WAIT) {
        // The second pass has found the first at work and must wait. This is the expected way for
        // the first pass's wait to end.
        log.second_waiting = log.second_waiting || !first;
        log.changed.notify_all();
        return;
    }
    log.children.emplace_back(first ? 1 : 2, offset);
    log.changed.notify_all();
    if (first) {
        if (++log.first_children == 1) {
            // The lock is dropped while the second thread is started, so that its own calls of the
            // hook can get in. The wait that follows makes the overlap certain; without it the
            // first pass could be over before the second began.
            lock.unlock();
            log.start_second();
            lock.lock();
            // The second pass is either shut out or at a child of its own.
            log.changed.wait(lock, [&] { return log.second_waiting || log.second_in_child; });
        }
        return;
    }
    // Reached only if the second pass got in during the first. Its first child then waits until
    // the first pass adds another, so the log would read 1, 2, 1 and count more than one change.
    if (!log.second_in_child) {
        log.second_in_child = true;
        log.changed.notify_all();
        // Where the first pass's next child goes shows the interleaving.
        log.changed.wait(lock, [&] { return log.first_children > 1 || log.first_done; });
    }
}

TEST_F(VclDeviceEnqueueTest, TwoPassesOverTheRecordsDoNotInterleaveTheirChildren)
{
    cl_event e1 = nullptr, g1 = nullptr, e2 = nullptr, g2 = nullptr;
    vcl_command *p1 = parent(&e1, &g1);
    vcl_command *p2 = parent(&e2, &g2);
    for (uint32_t i = 0; i < 6; i++)
        record(i, i < 3 ? p1 : p2);
    // The first parent wrote three records, the second three more.
    set_counter(p1, 3 * 400);
    set_counter(p2, 6 * 400);
    // The children wait behind this barrier, so all six are still counted when the test looks at
    // the count.
    cl_event children = hold_children();
    PassLog log;
    log.queue = q_;
    // The first pass is called directly on this thread, not by a parent's completion, so its
    // thread is known in advance.
    log.first = std::this_thread::get_id();
    std::thread second;
    log.start_second = [&] { second = std::thread([&] { vcl_device_queue_process_records(q_, p2, q_->context); }); };
    pass_log = &log;
    vcl_device_queue_set_hook(LogPass);
    vcl_device_queue_process_records(q_, p1, q_->context);
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        // Set under the mutex, so that a second pass about to wait cannot miss it. It also frees
        // that pass if the first had no further child.
        log.first_done = true;
        log.changed.notify_all();
    }
    // The thread exists only if the first pass reached a child and so ran start_second.
    ASSERT_TRUE(second.joinable());
    second.join();
    // The hook goes only after the join, since the second pass may call it to the end, and before
    // the log on this stack is gone.
    vcl_device_queue_set_hook(nullptr);
    pass_log = nullptr;

    ASSERT_EQ(log.children.size(), 6u);
    int changes = 0;
    for (size_t i = 0; i < log.children.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log.children[i].second, 400u * i) << "records in their order";
        changes += i > 0 && log.children[i].first != log.children[i - 1].first ? 1 : 0;
    }
    // The passes in order read 1, 1, 1, 2, 2, 2: one change. Any interleaving gives at least
    // three.
    EXPECT_EQ(changes, 1) << "each pass's children together";
    EXPECT_EQ(log.children.front().first, 1);
    EXPECT_EQ(read_offset(), 6u * 400);
    EXPECT_EQ(q_->device_enqueue_count.load(), 6u);
    ASSERT_EQ(clSetUserEventStatus(children, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(clSetUserEventStatus(g1, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(clSetUserEventStatus(g2, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &e1), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &e2), CL_SUCCESS);
    EXPECT_TRUE(vcl_test_eventually([&] { return q_->device_enqueue_count.load() == 0; }));
}

TEST_F(VclDeviceEnqueueTest, RandomRecordsNeverRunAway)
{
    // A fixed start gives the same records in every run, so a failure can be repeated. It must not
    // be 0, because shifts and exclusive-ors would then yield 0 for ever.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 16; round++) {
        cl_event e = nullptr, g = nullptr;
        vcl_command *p = parent(&e, &g);
        reset_offsets();
        uint8_t *area = storage() + 24;
        // Fills four records, 1600 bytes in steps of 8.
        for (uint32_t i = 0; i < 4 * 400; i += 8) {
            const uint64_t v = next();
            memcpy(area + i, &v, 8);
        }
        // Some records keep a real parent and queue, so that the checks
        // after them are reached too.
        if (round % 2 == 0) {
            // Even rounds repair only the first record; odd rounds leave every field random, so
            // they test mainly how unknown parents and targets are turned away.
            const uint64_t owner = reinterpret_cast<uintptr_t>(p), queue = reinterpret_cast<uintptr_t>(q_);
            memcpy(area + 352, &owner, 8);
            memcpy(area + 344, &queue, 8);
        }
        // The end is random as well: it may be off the 400-byte step, or far past the area.
        set_counter(p, static_cast<uint32_t>(next()));
        ASSERT_EQ(clSetUserEventStatus(g, CL_COMPLETE), CL_SUCCESS);
        // The result is left unchecked, as the wait may succeed or report the error of a child.
        // What counts is that it returns and that the status below is one of the two allowed.
        clWaitForEvents(1, &e);
        const cl_int status = app_status(e);
        EXPECT_TRUE(status == CL_COMPLETE || status == CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST)
            << round << " " << status;
        // Children must be gone before the next round resets the offsets and overwrites the
        // records.
        ASSERT_EQ(vcl_command_queue_finish(q_), VCL_STATUS_SUCCESS);
        EXPECT_TRUE(vcl_test_eventually([&] { return q_->device_enqueue_count.load() == 0; })) << round;
    }
}

} // namespace
