// Kernel objects through the entry points, on programs of kernel binaries:
// creation by name and for every kernel of a program, the building
// warning, retain and release with the program kept alive, and the kernel
// and work-group queries.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_device_kernel.h"
#include "cl/src/vexa_vcl_kernel.h"
#include "cl/src/vexa_vcl_status.h"
#include "memory/vexa_cmem_gpu.h"
#include "programs/cl/vexa_cpom_cl.h"
#include "tests/cl/vcl_test_kernels.h"
#include "tests/cl/vcl_test_programs.h"

namespace {

class VclKernelTest : public VclProgramTest {
  protected:
    void SetUp() override
    {
        VclProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        ctx_ = vcl_context::from_handle(context_)->device_context;
        memory_ = cpom_cl_memory_of(ctx_);
        saved_ = memory_->code_heap;
        const uint64_t flags = CMEM_CHANNEL_FLAGS(CCTX_CHANNEL_GPU_PROGRAM) | CMEM_FLAG_CPU_READ | CMEM_FLAG_CPU_WRITE |
                               CMEM_FLAG_GPU_READ | CMEM_FLAG_GPU_EXECUTE;
        ASSERT_EQ(cmem_gpu_heap_init(&code_heap_, ctx_, 12, flags), 0u);
        heap_made_ = true;
        memory_->code_heap = &code_heap_;
    }
    void TearDown() override
    {
        for (cl_kernel k : kernels_)
            EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
        kernels_.clear();
        // The kernels' code was the heap's last use: the programs here make
        // no variants.
        if (heap_made_) {
            memory_->code_heap = saved_;
            cmem_gpu_heap_term(&code_heap_);
        }
        VclProgramTest::TearDown();
    }
    // A built program of kernels named `names`, each with one int argument
    // and what `options` adds.
    cl_program program(const std::vector<std::string> &names, const BinaryOptions &options = {})
    {
        std::vector<VclTestKernel> kernels;
        for (const std::string &n : names)
            kernels.push_back({n, kernel_binary(options)});
        cl_program p = from_binary(vcl_test_container(kernels));
        EXPECT_EQ(clBuildProgram(p, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
        return p;
    }
    cl_kernel kernel(cl_program p, const char *name)
    {
        cl_int error = 1;
        cl_kernel k = clCreateKernel(p, name, &error);
        EXPECT_EQ(error, CL_SUCCESS) << name;
        if (k != nullptr)
            kernels_.push_back(k);
        return k;
    }
    template <typename T> T info(cl_kernel k, cl_kernel_info name)
    {
        T value{};
        size_t size = 0;
        EXPECT_EQ(clGetKernelInfo(k, name, sizeof value, &value, &size), CL_SUCCESS);
        EXPECT_EQ(size, sizeof value);
        return value;
    }

    cctx_device_context *ctx_ = nullptr;
    cpom_cl_memory *memory_ = nullptr;
    cmem_gpu_heap *saved_ = nullptr;
    cmem_gpu_heap code_heap_;
    bool heap_made_ = false;
    std::vector<cl_kernel> kernels_;
};

TEST_F(VclKernelTest, CreationAndItsFailures)
{
    cl_program p = program({"alpha", "beta"});
    cl_kernel k = kernel(p, "alpha");
    ASSERT_NE(k, nullptr);
    vcl_kernel *object = vcl_kernel::from_handle(k);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->device_count, 1u);
    EXPECT_EQ(object->arg_count, 1u);
    EXPECT_EQ(object->args[0].kind, static_cast<int32_t>(VCL_ARG_VALUE));
    EXPECT_EQ(object->args[0].size, 4u);
    EXPECT_EQ(object->args[0].is_set, 0u);
    EXPECT_EQ(object->resource_arg_count, 0);
    vcl_device_kernel *dk = object->device_kernels[0];
    ASSERT_NE(dk, nullptr);
    EXPECT_STREQ(dk->creation.name, "alpha");
    EXPECT_TRUE(dk->pool.initialised);
    EXPECT_EQ(vcl_program::from_handle(p)->attached_kernel_count.load(), 1);

    struct Case {
        cl_program program;
        const char *name;
        cl_int error;
    };
    const Case cases[] = {
        {nullptr, "alpha", CL_INVALID_PROGRAM},
        {reinterpret_cast<cl_program>(context_), "alpha", CL_INVALID_PROGRAM},
        {p, nullptr, CL_INVALID_VALUE},
        {p, "gamma", CL_INVALID_KERNEL_NAME},
        {from_binary(vcl_test_container({{"alpha", kernel_binary({})}})), "alpha", CL_INVALID_PROGRAM_EXECUTABLE},
    };
    for (const Case &c : cases) {
        cl_int error = 1;
        EXPECT_EQ(clCreateKernel(c.program, c.name, &error), nullptr) << (c.name != nullptr ? c.name : "NULL");
        EXPECT_EQ(error, c.error) << (c.name != nullptr ? c.name : "NULL");
    }
    EXPECT_EQ(clCreateKernel(p, "gamma", nullptr), nullptr);
    // Failed creations leave the attached count as it was.
    EXPECT_EQ(vcl_program::from_handle(p)->attached_kernel_count.load(), 1);
    // A program with an attached kernel does not build again.
    EXPECT_EQ(clBuildProgram(p, 0, nullptr, nullptr, nullptr, nullptr), CL_INVALID_OPERATION);
}

TEST_F(VclKernelTest, KernelsKeepTheirProgram)
{
    cl_program p = program({"alpha"});
    cl_int error = 1;
    cl_kernel k = clCreateKernel(p, "alpha", &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clRetainKernel(k), CL_SUCCESS);
    EXPECT_EQ(info<cl_uint>(k, CL_KERNEL_REFERENCE_COUNT), 2u);
    EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
    EXPECT_EQ(clRetainKernel(nullptr), CL_INVALID_KERNEL);
    EXPECT_EQ(clReleaseKernel(reinterpret_cast<cl_kernel>(p)), CL_INVALID_KERNEL);
    // The application lets go of the program; the kernel still holds it.
    vcl_program *object = vcl_program::from_handle(p);
    cl_uint count = 0;
    EXPECT_EQ(clGetProgramInfo(p, CL_PROGRAM_REFERENCE_COUNT, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(info<cl_program>(k, CL_KERNEL_PROGRAM), p);
    EXPECT_EQ(object->attached_kernel_count.load(), 1);
    EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
    EXPECT_EQ(object->attached_kernel_count.load(), 0);
    // With the kernel gone the program builds again.
    EXPECT_EQ(clBuildProgram(p, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
}

TEST_F(VclKernelTest, EveryKernelOfAProgram)
{
    cl_program p = program({"alpha", "beta"});
    cl_uint count = 0;
    EXPECT_EQ(clCreateKernelsInProgram(p, 0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    // Room for one of two: no kernels.
    cl_kernel one[1] = {};
    count = 9;
    EXPECT_EQ(clCreateKernelsInProgram(p, 1, one, &count), CL_INVALID_VALUE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(one[0], nullptr);
    EXPECT_EQ(vcl_program::from_handle(p)->attached_kernel_count.load(), 0);
    EXPECT_EQ(clCreateKernelsInProgram(p, 0, one, &count), CL_INVALID_VALUE);
    cl_kernel two[3] = {};
    EXPECT_EQ(clCreateKernelsInProgram(p, 3, two, &count), CL_SUCCESS);
    ASSERT_EQ(count, 2u);
    for (int i = 0; i < 2; i++)
        kernels_.push_back(two[i]);
    char name[16] = {};
    EXPECT_EQ(clGetKernelInfo(two[0], CL_KERNEL_FUNCTION_NAME, sizeof name, name, nullptr), CL_SUCCESS);
    EXPECT_STREQ(name, "alpha");
    EXPECT_EQ(clGetKernelInfo(two[1], CL_KERNEL_FUNCTION_NAME, sizeof name, name, nullptr), CL_SUCCESS);
    EXPECT_STREQ(name, "beta");
    EXPECT_EQ(clCreateKernelsInProgram(nullptr, 3, two, &count), CL_INVALID_PROGRAM);
    cl_program unbuilt = from_binary(vcl_test_container({{"alpha", kernel_binary({})}}));
    EXPECT_EQ(clCreateKernelsInProgram(unbuilt, 0, nullptr, &count), CL_INVALID_PROGRAM_EXECUTABLE);
}

TEST_F(VclKernelTest, KernelInformation)
{
    cl_program p = program({"alpha"});
    cl_kernel k = kernel(p, "alpha");
    ASSERT_NE(k, nullptr);
    size_t size = 0;
    EXPECT_EQ(clGetKernelInfo(k, CL_KERNEL_FUNCTION_NAME, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, 6u);
    char small[3];
    EXPECT_EQ(clGetKernelInfo(k, CL_KERNEL_FUNCTION_NAME, sizeof small, small, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(info<cl_uint>(k, CL_KERNEL_NUM_ARGS), 1u);
    EXPECT_EQ(info<cl_context>(k, CL_KERNEL_CONTEXT), context_);
    EXPECT_EQ(clGetKernelInfo(k, CL_KERNEL_ATTRIBUTES, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(clGetKernelInfo(k, CL_KERNEL_ATTRIBUTES + 1, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(clGetKernelInfo(nullptr, CL_KERNEL_NUM_ARGS, 0, nullptr, &size), CL_INVALID_KERNEL);
}

TEST_F(VclKernelTest, WorkGroupInformation)
{
    BinaryOptions options;
    options.required_size = true;
    options.tls_size = 40;
    options.local_size = 200;
    cl_program p = program({"alpha"}, options);
    cl_kernel k = kernel(p, "alpha");
    ASSERT_NE(k, nullptr);
    const vcl_device_kernel *dk = vcl_kernel::from_handle(k)->device_kernels[0];
    size_t group = 0;
    for (cl_device_id device : {device_, static_cast<cl_device_id>(nullptr)}) {
        EXPECT_EQ(clGetKernelWorkGroupInfo(k, device, CL_KERNEL_WORK_GROUP_SIZE, sizeof group, &group, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(group, dk->max_work_group_size);
    }
    size_t required[3] = {};
    EXPECT_EQ(
        clGetKernelWorkGroupInfo(k, device_, CL_KERNEL_COMPILE_WORK_GROUP_SIZE, sizeof required, required, nullptr),
        CL_SUCCESS);
    EXPECT_EQ(required[0], 4u);
    EXPECT_EQ(required[1], 2u);
    EXPECT_EQ(required[2], 1u);
    cl_ulong local = 0, private_size = 0;
    EXPECT_EQ(clGetKernelWorkGroupInfo(k, device_, CL_KERNEL_LOCAL_MEM_SIZE, sizeof local, &local, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(local, 256u);
    EXPECT_EQ(
        clGetKernelWorkGroupInfo(k, device_, CL_KERNEL_PRIVATE_MEM_SIZE, sizeof private_size, &private_size, nullptr),
        CL_SUCCESS);
    EXPECT_EQ(private_size, 3u); // 16-byte units, unscaled
    size_t multiple = 0;
    EXPECT_EQ(clGetKernelWorkGroupInfo(k, device_, CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, sizeof multiple,
                                       &multiple, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(multiple, 8u);
    EXPECT_EQ(clGetKernelWorkGroupInfo(k, device_, CL_KERNEL_PRIVATE_MEM_SIZE + 1, sizeof local, &local, nullptr),
              CL_INVALID_VALUE);
    EXPECT_EQ(clGetKernelWorkGroupInfo(k, reinterpret_cast<cl_device_id>(context_), CL_KERNEL_WORK_GROUP_SIZE,
                                       sizeof group, &group, nullptr),
              CL_INVALID_DEVICE);
    EXPECT_EQ(clGetKernelWorkGroupInfo(nullptr, device_, CL_KERNEL_WORK_GROUP_SIZE, sizeof group, &group, nullptr),
              CL_INVALID_KERNEL);
}

} // namespace
