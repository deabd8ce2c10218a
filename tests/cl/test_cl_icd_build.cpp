// OpenCL C source built as a new application builds it: linked with the ICD
// loader alone, which finds the driver through the vexa.icd file that
// OCL_ICD_VENDORS names, so only this driver's platform is seen.

#include "cl_icd_program_fixture.h"

#include <string>
#include <vector>

namespace {

class ClIcdBuild : public ClIcdProgramTest {
  protected:
    // Returns the build's result instead of asserting it, so that tests of broken source can go on
    // to read the status and log. Call it once per test: a second call would overwrite program_
    // without releasing the first program.
    cl_int build(const char *source)
    {
        cl_int error = 1;
        // Null lengths mean that the source string ends at its zero byte.
        program_ = clCreateProgramWithSource(context_, 1, &source, nullptr, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return clBuildProgram(program_, 1, &device_, nullptr, nullptr, nullptr);
    }
};

TEST_F(ClIcdBuild, AKernelCallingAWorkItemFunctionBuilds)
{
    ASSERT_EQ(build("kernel void fill(global uint *out)\n"
                    "{\n"
                    "    out[get_global_id(0)] = (uint)get_global_id(0);\n"
                    "}\n"),
              CL_SUCCESS)
        << build_text(CL_PROGRAM_BUILD_LOG);
    EXPECT_EQ(build_status(), CL_BUILD_SUCCESS);
    EXPECT_EQ(program_text(CL_PROGRAM_KERNEL_NAMES), "fill");
    size_t count = 0;
    EXPECT_EQ(clGetProgramInfo(program_, CL_PROGRAM_NUM_KERNELS, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
}

// What CL_PROGRAM_BINARIES hands out makes the same program again.
TEST_F(ClIcdBuild, AVectorAddsBinaryLoadsBackWithItsKernels)
{
    ASSERT_EQ(build("kernel void vector_add(global const float *a, global const float *b, global float *sum)\n"
                    "{\n"
                    "    size_t i = get_global_id(0);\n"
                    "    sum[i] = a[i] + b[i];\n"
                    "}\n"
                    "kernel void vector_scale(global float *v, float by)\n"
                    "{\n"
                    "    v[get_global_id(0)] *= by;\n"
                    "}\n"),
              CL_SUCCESS)
        << build_text(CL_PROGRAM_BUILD_LOG);
    // Taken before the program is replaced, to compare with the names of the reloaded one.
    const std::string names = program_text(CL_PROGRAM_KERNEL_NAMES);
    EXPECT_EQ(names, "vector_add;vector_scale");
    size_t size = 0;
    ASSERT_EQ(clGetProgramInfo(program_, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr), CL_SUCCESS);
    // An empty binary would leave nothing to load, and bytes.data() could be null.
    ASSERT_NE(size, 0u);
    std::vector<unsigned char> bytes(size);
    // CL_PROGRAM_BINARIES fills an array of pointers, one per device, so the size passed is that
    // of the pointer and the memory behind it must already be allocated.
    unsigned char *target = bytes.data();
    ASSERT_EQ(clGetProgramInfo(program_, CL_PROGRAM_BINARIES, sizeof target, &target, nullptr), CL_SUCCESS);

    const unsigned char *binary = bytes.data();
    // status is the result for the one device's binary, error that of the whole call; both start
    // at a value OpenCL does not return.
    cl_int status = 1, error = 1;
    cl_program loaded = clCreateProgramWithBinary(context_, 1, &device_, &size, &binary, &status, &error);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(status, CL_SUCCESS);
    // A program made from a binary still has to be built before its kernels can be queried.
    EXPECT_EQ(clBuildProgram(loaded, 1, &device_, nullptr, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program_), CL_SUCCESS);
    // From here the helpers query the reloaded program, and TearDown releases it. The first
    // program was released just above, so neither leaks.
    program_ = loaded;
    EXPECT_EQ(build_status(), CL_BUILD_SUCCESS);
    EXPECT_EQ(program_text(CL_PROGRAM_KERNEL_NAMES), names);
    cl_program_binary_type type = 0;
    EXPECT_EQ(clGetProgramBuildInfo(program_, device_, CL_PROGRAM_BINARY_TYPE, sizeof type, &type, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(type, static_cast<cl_program_binary_type>(CL_PROGRAM_BINARY_TYPE_EXECUTABLE));
}

TEST_F(ClIcdBuild, ASyntaxErrorGivesTheCompilersLog)
{
    // The third source line has four spaces and then "out[0] = 1", which ends in column 14, so the
    // missing semicolon is reported at column 15.
    EXPECT_EQ(build("kernel void fill(global uint *out)\n"
                    "{\n"
                    "    out[0] = 1\n"
                    "}\n"),
              CL_BUILD_PROGRAM_FAILURE);
    EXPECT_EQ(build_status(), CL_BUILD_ERROR);
    // The log must stay readable after a failed build, since it is where an application finds the
    // reason.
    const std::string log = build_text(CL_PROGRAM_BUILD_LOG);
    EXPECT_NE(log.find("<source>:3:15: error: expected ';'"), std::string::npos) << log;
}

TEST_F(ClIcdBuild, AnUndeclaredNameGivesTheCompilersLog)
{
    // This source parses, so the error comes from name lookup; "missing" starts in column 14 of
    // the third line.
    EXPECT_EQ(build("kernel void fill(global uint *out)\n"
                    "{\n"
                    "    out[0] = missing;\n"
                    "}\n"),
              CL_BUILD_PROGRAM_FAILURE);
    EXPECT_EQ(build_status(), CL_BUILD_ERROR);
    const std::string log = build_text(CL_PROGRAM_BUILD_LOG);
    EXPECT_NE(log.find("<source>:3:14: error: use of undeclared identifier 'missing'"), std::string::npos) << log;
    // Only the start of the closing line is matched, which leaves the error code itself open.
    EXPECT_NE(log.find("error: Compiler frontend failed (error code "), std::string::npos) << log;
}

} // namespace
