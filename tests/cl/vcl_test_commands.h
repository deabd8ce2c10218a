/*
 * Builds commands by hand and passes them straight to the queue's enqueue function, so a test
 * picks the wait list and watches the work itself. A CPU command carries a pointer to the caller's
 * counter in its argument bytes; a GPU command carries a payload that reads and writes one slot of
 * a CPU-mapped heap, made on first use. The fixture records the queues, events and payloads it
 * hands out, and TearDown lets go of them in dependency order. A counter must outlive the commands
 * that point at it.
 */
#ifndef TEST_VCL_COMMANDS_H
#define TEST_VCL_COMMANDS_H

// What the tests of commands and events share: queues of one context, CPU
// commands whose host work counts its runs, and GPU commands carrying a
// test dispatch of one 192-byte compute job in GPU memory. kgate completes
// jobs without executing them, so a test writes a job's status word as the
// GPU would.

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <vector>

#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_command_queue.h"
#include "cl/src/vexa_vcl_event.h"
#include "cl/src/vexa_vcl_status.h"
#include "cl/src/vexa_vcl_submission_backend_cmar.h"
#include "memory/vexa_cmem_gpu.h"
#include "tests/cl/vcl_test_util.h"

#define VCL_TEST_JOB_SIZE 192u
// Job n starts at byte n * 256, so 64 bytes stay unused after each job and the whole block is 64 *
// 256 = 16384 bytes.
#define VCL_TEST_JOB_STRIDE 256u
#define VCL_TEST_JOBS 64u

// Sees one job through two addresses, `cpu_` for access and `gpu_` for links, and owns neither.
// The code touches the status word at byte 0, the type at byte 16 and the next job's address at
// byte 24.
class vcl_test_dispatch final : public vcl_dispatch_payload {
  public:
    vcl_test_dispatch(unsigned char *cpu, uint64_t gpu) : cpu_(cpu), gpu_(gpu)
    {
        // Clears the status and the link too, so a second dispatch made for the same index wipes
        // the state of the first.
        memset(cpu_, 0, VCL_TEST_JOB_SIZE);
        cpu_[16] = 9; // compute
    }
    uint64_t first_job() override { return gpu_; }
    void link_next(uint64_t next) override { memcpy(cpu_ + 24, &next, sizeof next); }
    void bracket() override {}
    // A test sets `flush_status_` to make this step report a failure.
    uint32_t flush() override { return flush_status_; }
    void counters(uint64_t *start, uint64_t *end) override
    {
        *start = start_;
        *end = end_;
    }
    bool is_complete() override
    {
        uint32_t word;
        memcpy(&word, cpu_, sizeof word);
        return word == 1;
    }
    // Only counts: the fixture's `dispatches_` owns the object, so a test can still inspect it
    // after the release.
    void release() override { released_.fetch_add(1); }
    uint32_t add_storage_resources(vcl_command_resources *resources) override
    {
        // Counted before the append, so a request whose append fails is counted as well.
        storage_asked_++;
        return vcl_command_resources_append(resources, storage_handle_);
    }
    // What the GPU writes when it completed the job.
    void complete()
    {
        const uint32_t one = 1;
        memcpy(cpu_, &one, sizeof one);
    }
    uint64_t next() const
    {
        uint64_t value;
        memcpy(&value, cpu_ + 24, sizeof value);
        return value;
    }

    unsigned char *cpu_;
    uint64_t gpu_;
    uint64_t start_ = 0, end_ = 0;
    uint32_t flush_status_ = VCL_STATUS_SUCCESS;
    uint64_t storage_handle_ = 0x5000;
    int storage_asked_ = 0;
    std::atomic<int> released_{0};
};

struct VclHostCount {
    std::atomic<int> runs{0};
};

// The argument bytes hold the counter's address, not the counter, matching the copy made in
// `cpu_command`.
inline uint32_t vcl_test_count_run(vcl_host_work *work)
{
    VclHostCount *count;
    memcpy(&count, work->arguments, sizeof count);
    count->runs.fetch_add(1);
    return VCL_STATUS_SUCCESS;
}

class VclCommandTest : public VclContextTest {
  protected:
    void SetUp() override
    {
        VclContextTest::SetUp();
        // `properties_` is passed as it stands, so it must carry its own terminating 0, unlike the
        // list given to `queue`.
        if (context_ == nullptr)
            context_ = make(properties_.empty() ? nullptr : properties_.data());
        ASSERT_NE(context_, nullptr);
        vcl_device_ = vcl_device::from_handle(device_);
    }
    void TearDown() override
    {
        // Drops just the test's reference; a command still in flight goes on and is waited for by
        // the clFinish below.
        for (cl_event e : events_)
            EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);
        events_.clear();
        for (cl_command_queue q : queues_) {
            // clFinish accepts host queues only, so an on-device queue is released without it.
            if (!vcl_command_queue::from_handle(q)->on_device()) {
                EXPECT_EQ(clFinish(q), CL_SUCCESS);
            }
            EXPECT_EQ(clReleaseCommandQueue(q), CL_SUCCESS);
        }
        queues_.clear();
        // Commands hold plain pointers to these payloads, so they go after the queues, and before
        // the memory that they point into.
        dispatches_.clear();
        if (jobs_heap_made_) {
            cmem_mapping_release(&jobs_mapping_);
            cmem_gpu_mem_free(&jobs_);
            cmem_gpu_heap_term(&jobs_heap_);
        }
        VclContextTest::TearDown();
    }
    vcl_command_queue *queue(const std::vector<cl_queue_properties> &list = {}, cl_context context = nullptr)
    {
        std::vector<cl_queue_properties> terminated = list;
        // {CL_QUEUE_PROPERTIES, x} becomes {CL_QUEUE_PROPERTIES, x, 0}, while an empty list stays
        // empty and is passed as null.
        if (!terminated.empty())
            terminated.push_back(0);
        // OpenCL error codes are zero or negative, so a 1 left here shows that the call never
        // wrote its result.
        cl_int error = 1;
        cl_command_queue q = clCreateCommandQueueWithProperties(
            context != nullptr ? context : context_, device_, terminated.empty() ? nullptr : terminated.data(), &error);
        EXPECT_EQ(error, CL_SUCCESS);
        queues_.push_back(q);
        return vcl_command_queue::from_handle(q);
    }
    // Released after the test.
    cl_event keep(cl_event e)
    {
        if (e != nullptr)
            events_.push_back(e);
        return e;
    }
    cl_event user_event()
    {
        cl_int error = 1;
        cl_event e = clCreateUserEvent(context_, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return keep(e);
    }
    // A CPU command counting into `count`: the enqueue's status.
    uint32_t cpu_command(vcl_command_queue *q, VclHostCount *count, std::vector<cl_event> waits = {},
                         cl_event *out = nullptr)
    {
        vcl_command *command = vcl_command_create(q, nullptr, 0, false);
        EXPECT_NE(command, nullptr);
        vcl_host_work *work = vcl_host_work_create(command, vcl_test_count_run);
        EXPECT_NE(work, nullptr);
        memcpy(work->arguments, &count, sizeof count);
        uint32_t status =
            vcl_command_queue_enqueue(q, nullptr, VCL_COMMAND_WRITE_BUFFER, command,
                                      static_cast<uint32_t>(waits.size()), waits.empty() ? nullptr : waits.data(), out);
        // A failed enqueue leaves the command with the caller, which destroys it; after a success
        // it must not be touched here.
        if (status != VCL_STATUS_SUCCESS)
            vcl_command_destroy(command);
        else if (out != nullptr)
            keep(*out);
        return status;
    }
    // The test dispatch of the `index`th job of the test's GPU memory.
    vcl_test_dispatch *dispatch(uint32_t index)
    {
        if (!jobs_heap_made_) {
            cctx_device_context *ctx = object(context_)->device_context;
            EXPECT_EQ(cmem_gpu_heap_init(&jobs_heap_, ctx, 12, 0x200F | CCTX_MEM_CHANNEL_FLAGS(30)), 0u);
            EXPECT_EQ(cmem_gpu_heap_alloc(&jobs_heap_, &jobs_, VCL_TEST_JOBS * VCL_TEST_JOB_STRIDE, 12), 0u);
            EXPECT_EQ(cmem_gpu_mem_map(&jobs_, &jobs_mapping_), 0u);
            jobs_heap_made_ = true;
        }
        // Index 1 gives byte 256 in both the mapping and the GPU address. The index must stay
        // below VCL_TEST_JOBS, which nothing here checks.
        auto *cpu = static_cast<unsigned char *>(jobs_mapping_.cpu) + index * VCL_TEST_JOB_STRIDE;
        dispatches_.emplace_back(new vcl_test_dispatch(cpu, jobs_.address + index * VCL_TEST_JOB_STRIDE));
        return dispatches_.back().get();
    }
    // A kernel command on `q` carrying `payload`: the enqueue's status.
    uint32_t gpu_command(vcl_command_queue *q, vcl_test_dispatch *payload, std::vector<cl_event> waits = {},
                         cl_event *out = nullptr)
    {
        vcl_command *command = vcl_command_create(q, vcl_device_, 0, false);
        EXPECT_NE(command, nullptr);
        command->work = payload;
        command->pending_children.store(1); // as a kernel command is built
        uint32_t status =
            vcl_command_queue_enqueue(q, vcl_device_, VCL_COMMAND_NDRANGE_KERNEL, command,
                                      static_cast<uint32_t>(waits.size()), waits.empty() ? nullptr : waits.data(), out);
        if (status != VCL_STATUS_SUCCESS)
            vcl_command_destroy(command);
        else if (out != nullptr)
            keep(*out);
        return status;
    }
    static cl_int status_of(cl_event e)
    {
        // Execution statuses run from CL_COMPLETE (0) to CL_QUEUED (3) or are negative errors, so
        // 99 can't be mistaken for one if the query fails.
        cl_int status = 99;
        EXPECT_EQ(clGetEventInfo(e, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status, nullptr), CL_SUCCESS);
        return status;
    }
    static vcl_event *event(cl_event e) { return vcl_event::from_handle(e); }

    std::vector<cl_context_properties> properties_; // set before SetUp
    cl_context context_ = nullptr;
    vcl_device *vcl_device_ = nullptr;
    std::vector<cl_command_queue> queues_;
    std::vector<cl_event> events_;
    std::vector<std::unique_ptr<vcl_test_dispatch>> dispatches_;
    cmem_gpu_heap jobs_heap_{};
    cmem_gpu_mem jobs_{};
    cmem_mapping jobs_mapping_{};
    bool jobs_heap_made_ = false;
};

#endif
