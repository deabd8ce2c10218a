// A program from SPIR-V as a new application makes one: clang-14 compiles
// OpenCL C to LLVM IR, the SPIR-V translator writes it as SPIR-V, and the
// program is created and built through the ICD loader alone, which finds
// only this driver's platform through the vexa.icd file OCL_ICD_VENDORS
// names.

#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> read_file(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ClIcdSpirv : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cl_platform_id platform = nullptr;
        ASSERT_EQ(clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
        ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device_, nullptr), CL_SUCCESS);
        cl_int error = 1;
        context_ = clCreateContext(nullptr, 1, &device_, nullptr, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
    }
    void TearDown() override
    {
        if (program_ != nullptr)
            EXPECT_EQ(clReleaseProgram(program_), CL_SUCCESS);
        if (context_ != nullptr)
            EXPECT_EQ(clReleaseContext(context_), CL_SUCCESS);
    }
    std::string program_text(cl_program_info param)
    {
        size_t size = 0;
        EXPECT_EQ(clGetProgramInfo(program_, param, 0, nullptr, &size), CL_SUCCESS);
        std::vector<char> text(size + 1, '\0');
        EXPECT_EQ(clGetProgramInfo(program_, param, size, text.data(), nullptr), CL_SUCCESS);
        return text.data();
    }
    std::string build_log()
    {
        size_t size = 0;
        EXPECT_EQ(clGetProgramBuildInfo(program_, device_, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size), CL_SUCCESS);
        std::vector<char> text(size + 1, '\0');
        EXPECT_EQ(clGetProgramBuildInfo(program_, device_, CL_PROGRAM_BUILD_LOG, size, text.data(), nullptr),
                  CL_SUCCESS);
        return text.data();
    }

    cl_device_id device_ = nullptr;
    cl_context context_ = nullptr;
    cl_program program_ = nullptr;
};

TEST_F(ClIcdSpirv, AModuleTheTranslatorWroteFromClangsOutputBuilds)
{
    const std::vector<unsigned char> spirv = read_file(VEXA_TEST_VADD_SPIRV);
    ASSERT_GE(spirv.size(), 20u) << VEXA_TEST_VADD_SPIRV;
    cl_int error = 1;
    program_ = clCreateProgramWithIL(context_, spirv.data(), spirv.size(), &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clBuildProgram(program_, 1, &device_, nullptr, nullptr, nullptr), CL_SUCCESS) << build_log();
    cl_build_status status = CL_BUILD_NONE;
    EXPECT_EQ(clGetProgramBuildInfo(program_, device_, CL_PROGRAM_BUILD_STATUS, sizeof status, &status, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(status, CL_BUILD_SUCCESS);
    EXPECT_EQ(program_text(CL_PROGRAM_KERNEL_NAMES), "vadd");
    size_t size = 0;
    EXPECT_EQ(clGetProgramInfo(program_, CL_PROGRAM_IL, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, spirv.size());
}

TEST_F(ClIcdSpirv, BytesThatAreNotAModuleAreRefusedAtCreation)
{
    std::vector<unsigned char> spirv = read_file(VEXA_TEST_VADD_SPIRV);
    ASSERT_GE(spirv.size(), 24u);
    spirv.resize(spirv.size() - 4); // the module's last instruction is gone
    cl_int error = 1;
    EXPECT_EQ(clCreateProgramWithIL(context_, spirv.data(), spirv.size(), &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
}

} // namespace
