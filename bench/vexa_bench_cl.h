#ifndef VEXA_BENCH_CL_H
#define VEXA_BENCH_CL_H

// The OpenCL benchmarks' set-up: the first device of the first platform, a
// context and an in-order queue on it, released in reverse.

#include <benchmark/benchmark.h>

#include "cl/src/vexa_vcl_cl.h"

namespace vexa_bench {

class ClQueue {
  public:
    ClQueue() = default;
    ClQueue(const ClQueue &) = delete;
    ClQueue &operator=(const ClQueue &) = delete;
    ~ClQueue()
    {
        if (queue != nullptr)
            clReleaseCommandQueue(queue);
        if (context != nullptr)
            clReleaseContext(context);
    }

    // False, with the benchmark's error set, when any step fails.
    bool open(benchmark::State &state)
    {
        cl_platform_id platform = nullptr;
        if (clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS ||
            clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS) {
            state.SkipWithError("no device");
            return false;
        }
        cl_int error = CL_SUCCESS;
        context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
        if (context != nullptr)
            queue = clCreateCommandQueueWithProperties(context, device, nullptr, &error);
        if (queue == nullptr) {
            state.SkipWithError("no queue");
            return false;
        }
        return true;
    }

    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
};

} // namespace vexa_bench

#endif
