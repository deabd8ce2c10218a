// The generated OpenCL C kernel corpus built as an application builds it,
// on the driver's GPU: clBuildProgram, clCreateKernel and the code object
// of kernel "k" in CL_PROGRAM_BINARIES. The cases that do not build are the
// ones the compiler's corpus test lists for that GPU model
// (clcc_kernel_corpus_failures.txt), each failing with its log and nothing
// on the error stream. Every build runs the machine verifier after every
// machine pass (a build it refuses fails with the findings in its log).

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "tests/cl/vcl_test_programs.h"
#include "tests/compiler/clcc/kernel/clcc_kernel_generator.h"
#include "tests/support/vexa_machine_verifier_on.h"

namespace {

class VclKernelCorpusTest : public VclProgramTest {
  protected:
    // "" when the case builds and makes its kernel with a code object in
    // the program's binary, else why not.
    std::string build(const clcc_corpus::Case &test)
    {
        const char *text = test.source.c_str();
        cl_int error = 1;
        cl_program p = clCreateProgramWithSource(context_, 1, &text, nullptr, &error);
        if (p == nullptr || error != CL_SUCCESS)
            return "no program";
        std::string reason;
        if (clBuildProgram(p, 0, nullptr, test.options.c_str(), nullptr, nullptr) != CL_SUCCESS) {
            reason = clcc_corpus::reason_of(vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG));
        } else {
            cl_kernel k = clCreateKernel(p, "k", &error);
            if (k == nullptr || error != CL_SUCCESS)
                reason = clcc_corpus::reason_of(vcl_test_build_text(p, device_, CL_PROGRAM_BUILD_LOG));
            else if (!clcc_corpus::container_has_code(binary_of(p)))
                reason = "a program binary without the kernel's code object";
            if (k != nullptr) {
                EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
            }
        }
        EXPECT_EQ(clReleaseProgram(p), CL_SUCCESS);
        return reason;
    }
};

TEST_F(VclKernelCorpusTest, KernelsBuildOnTheDriversGpuOrAreListed)
{
    const ccomp_glsl::CorpusGpu *gpu = nullptr;
    for (const ccomp_glsl::CorpusGpu &model : ccomp_glsl::kCorpusGpus)
        if (model.id == HWFEAT_DEFAULT_GPU_ID)
            gpu = &model;
    ASSERT_NE(gpu, nullptr);
    ASSERT_TRUE(std::ifstream(CLCC_KERNEL_CORPUS_FAILURES).good()) << CLCC_KERNEL_CORPUS_FAILURES;
    const ccomp_glsl::Listed listed = ccomp_glsl::read_list(CLCC_KERNEL_CORPUS_FAILURES);
    const std::vector<clcc_corpus::Case> cases = clcc_corpus::generate();
    std::vector<std::string> unlisted, now_building;
    size_t built = 0;
    testing::internal::CaptureStderr();
    for (const clcc_corpus::Case &test : cases) {
        vexa_test::MachineVerifierOn verifier;
        const std::string reason = build(test);
        const std::string key = test.name + " " + gpu->name;
        const bool is_listed = listed.count(key) != 0;
        built += reason.empty();
        if (!reason.empty() && !is_listed)
            unlisted.push_back(key + ": " + reason);
        if (reason.empty() && is_listed)
            now_building.push_back(key);
    }
    const std::string error_stream = testing::internal::GetCapturedStderr();
    std::cout << built << " of " << cases.size() << " kernels build on " << gpu->name << "\n";
    EXPECT_EQ(error_stream.substr(0, 2000), "") << "the builds wrote to the error stream";
    auto some = [](const std::vector<std::string> &list) {
        std::string text;
        for (size_t k = 0; k < list.size() && k < 40; k++)
            text += "\n  " + list[k];
        return text;
    };
    EXPECT_TRUE(unlisted.empty()) << unlisted.size() << " kernels fail to build and are not listed:" << some(unlisted);
    EXPECT_TRUE(now_building.empty()) << now_building.size() << " listed kernels build now:" << some(now_building);
}

} // namespace
