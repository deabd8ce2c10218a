/*
 * Gives each test a context on the first GPU of the first platform, and releases it afterwards
 * together with the program left in program_. A test stores its program there before it calls the
 * text and status helpers, which all query that member.
 */
#ifndef VEXA_TESTS_CL_ICD_PROGRAM_FIXTURE_H
#define VEXA_TESTS_CL_ICD_PROGRAM_FIXTURE_H

// A context on the one GPU the ICD loader finds (this driver's, through the
// vexa.icd file OCL_ICD_VENDORS names), one program at a time, and the
// program's texts as an application reads them.

#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ClIcdProgramTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cl_platform_id platform = nullptr;
        ASSERT_EQ(clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
        ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device_, nullptr), CL_SUCCESS);
        // OpenCL error codes are zero or negative, so a 1 that survives shows the call never
        // stored its result.
        cl_int error = 1;
        context_ = clCreateContext(nullptr, 1, &device_, nullptr, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, so either handle may still be null.
        if (program_ != nullptr)
            EXPECT_EQ(clReleaseProgram(program_), CL_SUCCESS);
        if (context_ != nullptr)
            EXPECT_EQ(clReleaseContext(context_), CL_SUCCESS);
    }
    std::string program_text(cl_program_info param)
    {
        size_t size = 0;
        EXPECT_EQ(clGetProgramInfo(program_, param, 0, nullptr, &size), CL_SUCCESS);
        // The extra zero byte ends the text even if the query fills all size bytes.
        std::vector<char> text(size + 1, '\0');
        EXPECT_EQ(clGetProgramInfo(program_, param, size, text.data(), nullptr), CL_SUCCESS);
        return text.data();
    }
    std::string build_text(cl_program_build_info param)
    {
        size_t size = 0;
        EXPECT_EQ(clGetProgramBuildInfo(program_, device_, param, 0, nullptr, &size), CL_SUCCESS);
        std::vector<char> text(size + 1, '\0');
        EXPECT_EQ(clGetProgramBuildInfo(program_, device_, param, size, text.data(), nullptr), CL_SUCCESS);
        return text.data();
    }
    cl_build_status build_status()
    {
        // Not a build status, so a failed query cannot pass for a real one.
        cl_build_status status = 99;
        EXPECT_EQ(clGetProgramBuildInfo(program_, device_, CL_PROGRAM_BUILD_STATUS, sizeof status, &status, nullptr),
                  CL_SUCCESS);
        return status;
    }

    cl_device_id device_ = nullptr;
    cl_context context_ = nullptr;
    cl_program program_ = nullptr;
};

#endif
