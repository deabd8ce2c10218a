// The generated OpenCL C kernel corpus (clcc_kernel_generator.h) built on
// every GPU model, each model in a test of its own: a case builds when its
// program builds, kernel "k" gets its variant's code and the program's
// binary holds that code object. Those that do not build are listed, with
// the first line of their log that says why, in
// clcc_kernel_corpus_failures.txt: the test fails when a listed case builds
// (take it off the list) or an unlisted one does not, and when a build
// writes to the error stream. It prints the counts by family and by cause.
//
// Settings (environment):
//   VEXA_CL_CORPUS_WRITE=1   rewrites the list's entries of the models this
//                            run built for, from this run, instead of
//                            comparing with it (one model at a time).
//   VEXA_CL_CORPUS_ONLY=<text>  builds only the cases whose name holds the
//                            text, with the extra build options of
//                            VEXA_CL_CORPUS_OPTIONS, and prints their logs
//                            instead of comparing with the list.
//   VEXA_CL_CORPUS_VERIFY=0  builds without the machine verifier, which
//                            otherwise checks every build after every
//                            machine pass: a build it refuses fails, listed
//                            with the verifier's first finding.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "tests/compiler/clcc/kernel/clcc_kernel_generator.h"
#include "tests/support/vexa_machine_verifier_finding.h"
#include "tests/support/vexa_machine_verifier_on.h"

namespace {

using ccomp_glsl::kCorpusGpuCount;
using ccomp_glsl::kCorpusGpus;
using ccomp_glsl::Listed;

struct Outcome {
    bool built = false;
    std::string reason;
};

Outcome build_case(const clcc_corpus::Case &test, uint32_t gpu_id, std::string *log = nullptr)
{
    Outcome outcome;
    clcc::compiler *compiler = nullptr;
    if (clcc::compiler::create({2, 64, gpu_id, 0}, &compiler) != 0) {
        outcome.reason = "no compiler for the GPU";
        return outcome;
    }
    clcc::kernel *k = nullptr;
    clcc::binary_data binary{};
    const char *extra = getenv("VEXA_CL_CORPUS_OPTIONS");
    const std::string options = test.options + (extra != nullptr ? std::string(" ") + extra : "");
    const bool failed = compiler->build(test.source.c_str(), options.c_str()) != 0 ||
                        compiler->get_kernel("k", &k) != 0 || k == nullptr;
    if (log != nullptr)
        *log = compiler->get_build_log();
    if (failed) {
        outcome.reason = clcc_corpus::reason_of(compiler->get_build_log());
    } else if (k->get_variants().size() != 1 || k->get_variants().front()->get_code().size == 0) {
        outcome.reason = "a kernel without code";
    } else if (compiler->write_binary(&binary) != 0 ||
               !clcc_corpus::container_has_code(std::vector<uint8_t>(binary.pointer, binary.pointer + binary.size))) {
        outcome.reason = "a program binary without the kernel's code object";
    } else {
        outcome.built = true;
    }
    clcc::compiler::destroy(compiler);
    return outcome;
}

std::string some(const std::vector<std::string> &list)
{
    std::string text;
    for (size_t k = 0; k < list.size() && k < 40; k++)
        text += "\n  " + list[k];
    return list.size() > 40 ? text + "\n  ... " + std::to_string(list.size() - 40) + " more" : text;
}

class ClccKernelGeneratedCorpus : public ::testing::TestWithParam<size_t> {};

TEST_P(ClccKernelGeneratedCorpus, KernelsBuildOrAreListed)
{
    const ccomp_glsl::CorpusGpu &gpu = kCorpusGpus[GetParam()];
    const std::vector<clcc_corpus::Case> cases = clcc_corpus::generate();
    const char *verify_setting = getenv("VEXA_CL_CORPUS_VERIFY");
    std::unique_ptr<vexa_test::MachineVerifierOn> verifier_on;
    if (verify_setting == nullptr || std::string(verify_setting) != "0")
        verifier_on = std::make_unique<vexa_test::MachineVerifierOn>();
    if (const char *only = getenv("VEXA_CL_CORPUS_ONLY")) {
        for (const clcc_corpus::Case &test : cases)
            if (test.name.find(only) != std::string::npos) {
                std::string log;
                const Outcome outcome = build_case(test, gpu.id, &log);
                std::cout << test.name << " " << gpu.name << ": " << (outcome.built ? "builds" : outcome.reason) << "\n"
                          << log << "\n";
            }
        return;
    }
    const bool write = getenv("VEXA_CL_CORPUS_WRITE") != nullptr;
    ASSERT_TRUE(write || std::ifstream(CLCC_KERNEL_CORPUS_FAILURES).good()) << CLCC_KERNEL_CORPUS_FAILURES;
    const Listed listed = ccomp_glsl::read_list(CLCC_KERNEL_CORPUS_FAILURES);
    Listed fails = listed;
    std::vector<std::string> unlisted, now_building;
    std::map<std::string, std::pair<size_t, size_t>> by_family;
    std::map<std::string, size_t> by_cause;
    size_t built = 0;
    // Each build's error stream is read on its own: a verifier report
    // refuses the build (its first finding is the reason), anything else is
    // a build writing there.
    std::string error_stream;
    for (const clcc_corpus::Case &test : cases) {
        testing::internal::CaptureStderr();
        Outcome outcome = build_case(test, gpu.id);
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string build = test.name + " " + gpu.name;
        const std::string finding = vexa_test::first_verifier_finding(errors);
        if (!finding.empty()) {
            EXPECT_FALSE(outcome.built) << build << " builds past the verifier's finding " << finding;
            outcome = {false, "machine verifier " + finding};
        } else if (error_stream.size() < 2000) {
            error_stream += errors;
        }
        fails.erase(build);
        built += outcome.built;
        by_family[test.family].first++;
        by_family[test.family].second += outcome.built;
        const bool is_listed = listed.count(build) != 0;
        if (!outcome.built) {
            fails[build] = outcome.reason;
            by_cause[outcome.reason]++;
            if (!is_listed)
                unlisted.push_back(build + ": " + outcome.reason);
        } else if (is_listed) {
            now_building.push_back(build);
        }
    }

    std::cout << built << " of " << cases.size() << " kernels build on " << gpu.name << "\n  by family:\n";
    for (const auto &f : by_family)
        std::cout << "    " << f.first << ": " << f.second.second << " of " << f.second.first << "\n";
    std::vector<std::pair<size_t, std::string>> causes;
    for (const auto &c : by_cause)
        causes.emplace_back(c.second, c.first);
    std::sort(causes.rbegin(), causes.rend());
    std::cout << "  failures by cause:\n";
    for (const auto &c : causes)
        std::cout << "    " << c.first << "  " << c.second << "\n";

    EXPECT_EQ(error_stream.substr(0, 2000), "") << "the builds wrote to the error stream";
    if (write) {
        ccomp_glsl::write_list(
            CLCC_KERNEL_CORPUS_FAILURES,
            "# Cases of the generated OpenCL C kernel corpus that do not build, \"<case> <gpus>: <reason>\",\n"
            "# in the corpus's order. Written by VEXA_CL_CORPUS_WRITE=1 test_clcc_kernel_generated_corpus.\n",
            cases, fails);
        std::cout << "wrote " << CLCC_KERNEL_CORPUS_FAILURES << "\n";
        return;
    }
    EXPECT_TRUE(unlisted.empty()) << unlisted.size() << " kernels fail to build and are not listed:" << some(unlisted);
    EXPECT_TRUE(now_building.empty()) << now_building.size() << " listed kernels build now; take them off the list"
                                      << " (VEXA_CL_CORPUS_WRITE=1 rewrites it):" << some(now_building);
}

INSTANTIATE_TEST_SUITE_P(Gpus, ClccKernelGeneratedCorpus, ::testing::Range(size_t(0), kCorpusGpuCount),
                         [](const ::testing::TestParamInfo<size_t> &info) { return kCorpusGpus[info.param].name; });

// The generator's own promises: unique, blank-free names (the list is split
// at the last blank), every family, and a list that names only its cases
// and models.
TEST(ClccKernelGenerator, TheGeneratorCoversTheFamilies)
{
    const std::vector<clcc_corpus::Case> cases = clcc_corpus::generate();
    std::set<std::string> names, families;
    for (const clcc_corpus::Case &test : cases) {
        EXPECT_TRUE(names.insert(test.name).second) << test.name;
        EXPECT_EQ(test.name.find(' '), std::string::npos) << test.name;
        EXPECT_NE(test.source.find("kernel void k("), std::string::npos) << test.name;
        families.insert(test.family);
    }
    for (const char *family :
         {"math",       "half_math",     "native_math", "integer",   "common",    "geometric", "relational",
          "vload",      "vstore",        "conversion",  "as_type",   "sync",      "atomic",    "atomic64",
          "c11_atomic", "c11_atomic64",  "work_group",  "sub_group", "work_item", "image",     "async_copy",
          "printf",     "address_space", "enqueue",     "pipe",      "pattern"})
        EXPECT_EQ(families.count(family), 1u) << family;
    for (const char *name :
         {"math/sin(float4)", "half_math/half_sqrt(float)", "conversion/convert_int_sat(float)", "pattern/char_at_int",
          "pattern/store_char2_zero", "pattern/float_division", "pattern/float3_global", "pattern/vload3_vstore3",
          "pipe/write_pipe", "enqueue/enqueue_kernel(ndrange_1D)", "printf/printf(int)"})
        EXPECT_EQ(names.count(name), 1u) << name;
    std::set<std::string> gpus;
    for (const ccomp_glsl::CorpusGpu &gpu : kCorpusGpus)
        gpus.insert(gpu.name);
    std::vector<std::string> stale;
    for (const auto &entry : ccomp_glsl::read_list(CLCC_KERNEL_CORPUS_FAILURES)) {
        const size_t space = entry.first.rfind(' ');
        if (names.count(entry.first.substr(0, space)) == 0 || gpus.count(entry.first.substr(space + 1)) == 0)
            stale.push_back(entry.first);
    }
    EXPECT_TRUE(stale.empty()) << "listed cases the corpus does not have:" << some(stale);
}

} // namespace
