// A program from SPIR-V as a new application makes one: clang-14 compiles
// OpenCL C to LLVM IR, the SPIR-V translator writes it as SPIR-V, and the
// program is created and built through the ICD loader alone, which finds
// only this driver's platform through the vexa.icd file OCL_ICD_VENDORS
// names.

#include "cl_icd_program_fixture.h"
#include "tests/compiler/clcc/clcc_test_spirv.h"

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

using ClIcdSpirv = ClIcdProgramTest;

TEST_F(ClIcdSpirv, AModuleTheTranslatorWroteFromClangsOutputBuilds)
{
    const std::vector<unsigned char> spirv = read_file(VEXA_TEST_VADD_SPIRV);
    ASSERT_GE(spirv.size(), 20u) << VEXA_TEST_VADD_SPIRV;
    cl_int error = 1;
    program_ = clCreateProgramWithIL(context_, spirv.data(), spirv.size(), &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clBuildProgram(program_, 1, &device_, nullptr, nullptr, nullptr), CL_SUCCESS)
        << build_text(CL_PROGRAM_BUILD_LOG);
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

TEST_F(ClIcdSpirv, TwoUnoptimisedKernelsOneCallingFmodImportTogether)
{
    const std::vector<unsigned char> spirv = read_file(VEXA_TEST_TWO_KERNELS_SPIRV);
    ASSERT_GE(spirv.size(), 20u) << VEXA_TEST_TWO_KERNELS_SPIRV;
    // What made the module be refused before: the translator writes 1.4
    // for the no-wrap increment (each kernel alone may stay 1.0).
    const uint32_t version = spirv[4] | spirv[5] << 8 | spirv[6] << 16 | static_cast<uint32_t>(spirv[7]) << 24;
    EXPECT_EQ(version, 0x00010400u);
    cl_int error = 1;
    program_ = clCreateProgramWithIL(context_, spirv.data(), spirv.size(), &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clBuildProgram(program_, 1, &device_, nullptr, nullptr, nullptr), CL_SUCCESS)
        << build_text(CL_PROGRAM_BUILD_LOG);
    EXPECT_EQ(build_status(), CL_BUILD_SUCCESS);
    EXPECT_EQ(program_text(CL_PROGRAM_KERNEL_NAMES), "remainders;count");
    // Both kernels compile for the GPU: each is made with its two
    // arguments, and nothing is filed against either in the log.
    for (const char *name : {"remainders", "count"}) {
        SCOPED_TRACE(name);
        error = 1;
        cl_kernel kernel = clCreateKernel(program_, name, &error);
        ASSERT_EQ(error, CL_SUCCESS) << build_text(CL_PROGRAM_BUILD_LOG);
        ASSERT_NE(kernel, nullptr);
        cl_uint arguments = 0;
        EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof arguments, &arguments, nullptr), CL_SUCCESS);
        EXPECT_EQ(arguments, 2u);
        EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    }
    EXPECT_EQ(build_text(CL_PROGRAM_BUILD_LOG).find("cannot be compiled"), std::string::npos);
}

TEST_F(ClIcdSpirv, AModuleOfAVersionBeyondTheReadersIsRefusedWithItsReason)
{
    std::vector<unsigned char> spirv = read_file(VEXA_TEST_VADD_SPIRV);
    ASSERT_GE(spirv.size(), 20u);
    spirv[5] = 6; // SPIR-V 1.6: the minor version is the second byte
    struct Notes {
        std::vector<std::string> texts;
    } notes;
    cl_int error = 1;
    cl_context context = clCreateContext(
        nullptr, 1, &device_,
        [](const char *text, const void *, size_t, void *user) { static_cast<Notes *>(user)->texts.push_back(text); },
        &notes, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clCreateProgramWithIL(context, spirv.data(), spirv.size(), &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    ASSERT_EQ(notes.texts.size(), 1u);
    EXPECT_NE(notes.texts[0].find("version 1.6 is not supported"), std::string::npos) << notes.texts[0];
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

// Through the loader, a translator that ended the process would leave it
// hanging in its exit: such modules are refused when the program is made.
TEST_F(ClIcdSpirv, ModulesTheTranslatorCannotTakeAreRefusedAtCreation)
{
    const std::string refused[] = {
        clcctest::entry_point_module({4, 5, 6}, nullptr, 6, 4),      // reserved schema word 4
        clcctest::entry_point_module({4, 20}, "blur"),               // no Kernel capability
        clcctest::entry_point_module({4, 5, 6, 13}, "blur;"),        // not an identifier
        clcctest::entry_point_module({4, 5, 6, 13}, "blur", 6, 0, 1) // a sampled image
    };
    for (const std::string &words : refused) {
        cl_int error = 1;
        EXPECT_EQ(clCreateProgramWithIL(context_, words.data(), words.size(), &error), nullptr);
        EXPECT_EQ(error, CL_INVALID_VALUE);
    }
    const std::string words = clcctest::entry_point_module({4, 5, 6, 13}, "blur");
    cl_int error = 1;
    program_ = clCreateProgramWithIL(context_, words.data(), words.size(), &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clBuildProgram(program_, 1, &device_, nullptr, nullptr, nullptr), CL_SUCCESS)
        << build_text(CL_PROGRAM_BUILD_LOG);
    EXPECT_EQ(program_text(CL_PROGRAM_KERNEL_NAMES), "blur");
}

} // namespace
