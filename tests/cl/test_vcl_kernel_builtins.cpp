// Kernels over the built-in library and the back end's selections, built as
// an application builds them: clBuildProgram, then clCreateKernel, whose
// variant compile makes the code object, and the program's binary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cl/vcl_test_programs.h"

namespace {

// Builds small OpenCL C programs from a table and checks that the driver accepts them from source
// to binary. A row's source goes through clBuildProgram, then clCreateKernel, and the program must
// then report a non-empty binary. The kernels are not enqueued, so what they compute is not
// checked here.
struct kernel_case {
    const char *name;
    const char *source;
};

class VclKernelBuiltinsTest : public VclProgramTest, public ::testing::WithParamInterface<kernel_case> {};

TEST_P(VclKernelBuiltinsTest, BuildsAndMakesItsKernel)
{
    cl_program p = from_source(GetParam().source);
    // Nothing after a failed build means anything, so this stops the test, and the build log is
    // put in the failure message.
    ASSERT_EQ(clBuildProgram(p, 0, nullptr, "-cl-std=CL1.2", nullptr, nullptr), CL_SUCCESS)
        << vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG);
    // OpenCL status codes are zero or negative, so a starting value of 1 shows up if the call
    // leaves the status unwritten.
    cl_int error = 1;
    cl_kernel k = clCreateKernel(p, "k", &error);
    EXPECT_EQ(error, CL_SUCCESS) << vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
    EXPECT_FALSE(binary_of(p).empty());
}

// The test asks for the kernel by the name k, so a new row must define one called that.
const kernel_case cases[] = {
    {"min_int", "kernel void k(global int *p) { p[0] = min(p[1], p[2]); }"},
    {"max_ulong", "kernel void k(global ulong *p) { p[0] = max(p[1], p[2]); }"},
    {"clamp_uint4_scalar", "kernel void k(global uint4 *p) { p[0] = clamp(p[1], 2u, 9u); }"},
    {"max_short", "kernel void k(global short *p) { p[0] = max(p[1], p[2]); }"},
    {"isordered", "kernel void k(global float *p, global int *q) { q[0] = isordered(p[0], p[1]); }"},
    {"isunordered", "kernel void k(global float *p, global int *q) { q[0] = isunordered(p[0], p[1]); }"},
    {"isnan", "kernel void k(global float *p, global int *q) { q[0] = isnan(p[1]); }"},
    {"store_char2", "kernel void k(global char2 *p) { p[0] = (char2)(0, 0); }"},
    {"popcount", "kernel void k(global uint *p) { p[0] = popcount(p[1]); }"},
    {"clz", "kernel void k(global uint *p) { p[0] = clz(p[1]); }"},
    {"uchar_to_ushort", "kernel void k(global uchar *p, global ushort *q) { q[0] = p[1]; }"},
    {"native_divide", "kernel void k(global float *p) { p[0] = native_divide(p[1], p[2]); }"},
};
// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores, or gtest rejects them.
INSTANTIATE_TEST_SUITE_P(Kernels, VclKernelBuiltinsTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<kernel_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
