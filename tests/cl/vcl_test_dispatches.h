#ifndef TEST_VCL_DISPATCHES_H
#define TEST_VCL_DISPATCHES_H

// What tests that dispatch kernels share: the writes a GPU makes into the
// jobs it ran, and a fixture for the runtime's own kernels
// with a queue and a user event that commands wait behind while a test
// reads their payloads. Kernels never run.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "base/src/vexa_base.h"
#include "cl/src/vexa_vcl_command.h"
#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_dispatch_payload.h"
#include "cl/src/vexa_vcl_event.h"
#include "memory/vexa_cmem_gpu.h"
#include "programs/cl/vexa_cpom_cl.h"
#include "tests/cl/vcl_test_programs.h"

template <typename T> T vcl_test_get(const uint8_t *at)
{
    T v;
    memcpy(&v, at, sizeof v);
    return v;
}

// What the GPU writes into every job of the payload's chain when it ran it.
inline void vcl_test_complete_jobs(vcl_dispatch_payload *p)
{
    if (p == nullptr)
        return;
    const uint32_t one = 1;
    uint64_t at = p->first_job();
    for (int n = 0; at != 0 && n < 64; n++) {
        auto *job = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(at));
        memcpy(job, &one, sizeof one);
        if (at == p->last_job_address)
            break;
        at = vcl_test_get<uint64_t>(job + 24);
    }
}

// The runtime's own kernels dispatched on `queue_`; the memory objects and
// events kept are released after the test, each event's jobs written
// complete first.
class VclBuiltinKernelTest : public VclProgramTest {
  protected:
    void SetUp() override
    {
        VclProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        ctx_ = vcl_context::from_handle(context_)->device_context;
        cl_int error = 1;
        queue_ = clCreateCommandQueueWithProperties(context_, device_, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        gate_ = clCreateUserEvent(context_, &error);
        ASSERT_EQ(error, CL_SUCCESS);
    }
    void TearDown() override
    {
        for (cl_event e : events_)
            vcl_test_complete_jobs(payload_of(e));
        if (gate_ != nullptr) {
            EXPECT_EQ(clSetUserEventStatus(gate_, CL_COMPLETE), CL_SUCCESS);
        }
        if (queue_ != nullptr) {
            EXPECT_EQ(clFinish(queue_), CL_SUCCESS);
            EXPECT_EQ(clReleaseCommandQueue(queue_), CL_SUCCESS);
        }
        for (cl_event e : events_)
            EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);
        if (gate_ != nullptr) {
            EXPECT_EQ(clReleaseEvent(gate_), CL_SUCCESS);
        }
        for (cl_mem m : mems_)
            EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
        VclProgramTest::TearDown();
    }
    // The payload of the kernel command behind `e`, or NULL.
    static vcl_dispatch_payload *payload_of(cl_event e)
    {
        vcl_command *command = vcl_event::from_handle(e)->submission.command;
        return command != nullptr ? static_cast<vcl_dispatch_payload *>(command->work) : nullptr;
    }

    cctx_device_context *ctx_ = nullptr;
    cl_command_queue queue_ = nullptr;
    cl_event gate_ = nullptr;
    std::vector<cl_event> events_;
    std::vector<cl_mem> mems_;
};

#endif
