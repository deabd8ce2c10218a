// Kernels whose code the machine verifier checks after every machine pass,
// on every GPU model: the 64-bit quotients and remainders (with doubles,
// and the word-by-word division without them), the 64-bit integer to float
// conversions, printf, whose message buffer is a stack object of a called
// function (its address the frame register plus the object's offset), and
// char vectors' elements converted to float (a byte lane of the word in
// the conversion's source). Each builds to one variant with code, and
// nothing reaches the error stream.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "tests/compiler/interface/ccomp_glsl_corpus_list.h"
#include "tests/support/vexa_machine_verifier_finding.h"
#include "tests/support/vexa_machine_verifier_on.h"

namespace {

struct VerifiedKernel {
    const char *name;
    const char *source;
};

const VerifiedKernel verified_kernels[] = {
    {"signed_division", "kernel void k(global long *p) { p[0] = p[1] / p[2]; p[3] = p[4] % p[5]; }\n"},
    {"unsigned_division", "kernel void k(global ulong *p) { p[0] = p[1] / p[2]; p[3] = p[4] % p[5]; }\n"},
    {"long_to_float",
     "kernel void k(global long *p, global ulong *q, global float *f) {\n"
     "  f[0] = (float)p[0]; f[1] = (float)q[0]; f[2] = convert_float_rtz(p[1]); f[3] = convert_float_rtp(q[1]);\n}\n"},
    {"printf", "kernel void k(global int *p) { printf(\"%d %ld %5.2f\\n\", p[0], (long)p[1], (float)p[2]); }\n"},
    {"byte_lanes_to_float",
     "kernel void k(global uchar4 *p, global char4 *q, global float *f) {\n"
     "  f[0] = convert_float(p[0].y); f[1] = convert_float(p[0].z); f[2] = (float)q[0].w; f[3] = (float)q[0].x;\n}\n"},
};

// Builds kernel "k" of the source on the model with the verifier on.
void expect_verified_build(const VerifiedKernel &test, const ccomp_glsl::CorpusGpu &gpu)
{
    SCOPED_TRACE(std::string(test.name) + " on " + gpu.name);
    clcc::compiler *compiler = nullptr;
    ASSERT_EQ(clcc::compiler::create({2, 64, gpu.id, 0}, &compiler), 0u);
    testing::internal::CaptureStderr();
    uint32_t status = compiler->build(test.source, "-cl-std=CL1.2");
    clcc::kernel *k = nullptr;
    if (status == 0)
        status = compiler->get_kernel("k", &k);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0u) << compiler->get_build_log();
    EXPECT_EQ(vexa_test::first_verifier_finding(errors), "");
    EXPECT_EQ(errors, "");
    if (status == 0 && k != nullptr) {
        EXPECT_EQ(k->get_variants().size(), 1u);
        EXPECT_GT(k->get_variants().empty() ? 0u : k->get_variants().front()->get_code().size, 0u);
    }
    clcc::compiler::destroy(compiler);
}

TEST(ClccKernelVerifiedBuilds, WideArithmeticPrintfAndByteLanesPassTheVerifierOnEveryModel)
{
    vexa_test::MachineVerifierOn verifier_on;
    for (const ccomp_glsl::CorpusGpu &gpu : ccomp_glsl::kCorpusGpus)
        for (const VerifiedKernel &test : verified_kernels)
            expect_verified_build(test, gpu);
}

} // namespace
