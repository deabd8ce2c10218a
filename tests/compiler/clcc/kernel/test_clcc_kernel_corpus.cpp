// Kernels over the built-in library and the back end's selections, each
// built from source to a VBS2 code object: integer min, max and clamp at
// every width, the library's math routed to the back end's expansions, and
// the generic nodes OpenCL C kernels produce.

#include <gtest/gtest.h>

#include <string>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"

namespace {

// The GPU a compile is made for: 0 is the default; the rows of the
// division, exponential and arc-tangent expansions are implemented by the
// m01 core (Gx01).
constexpr uint32_t m01 = 0xc0000;

// One row of a table below. Rows are plain aggregates, so a new kernel is added by writing another
// brace list, with no change to the test body.
struct corpus_case {
    // Becomes the last part of the test's name, so it must be unique within its table and use only
    // letters, digits and underscores, which GoogleTest requires of parameter names.
    const char *name;
    // Must define a kernel called "k", because the test body asks for that name whatever the row
    // is.
    const char *source;
    // Comes last with a default so that a row can leave it out: the "copysign" row gives two
    // values and compiles for 0, while "acos" gives m01 as a third.
    uint32_t gpu_id = 0;
};

// GoogleTest makes a new fixture object for each row, so every kernel gets a compiler of its own
// and no build state passes from one case to the next.
class ClccKernelCorpusTest : public ::testing::TestWithParam<corpus_case> {
  protected:
    // A failed ASSERT returns from the test body at once, so the compiler is released here, where
    // it also happens after a failure, and not at the end of the body.
    void TearDown() override
    {
        if (compiler_ != nullptr)
            clcc::compiler::destroy(compiler_);
    }

    // Owned by the fixture. It starts as null so that TearDown can tell whether there is a
    // compiler to destroy.
    clcc::compiler *compiler_ = nullptr;
};

// Checks that code comes out, not that it computes the right values: nothing is run. Steps that a
// later line depends on use ASSERT, since going on would dereference a null pointer or take the
// front of an empty list; the two closing checks use EXPECT so that both are reported.
TEST_P(ClccKernelCorpusTest, BuildsToACodeObject)
{
    const corpus_case &test = GetParam();
    ASSERT_EQ(clcc::compiler::create({2, 64, test.gpu_id, 0}, &compiler_), 0u);
    ASSERT_EQ(compiler_->build(test.source, "-cl-std=CL1.2"), 0u) << compiler_->get_build_log();
    clcc::kernel *k = nullptr;
    // Asked for separately from the build, and the log is printed here too, because this step can
    // fail after build has returned 0.
    ASSERT_EQ(compiler_->get_kernel("k", &k), 0u) << compiler_->get_build_log();
    ASSERT_NE(k, nullptr);
    // Each row is expected to give exactly one variant, which also makes the front() below valid.
    ASSERT_EQ(k->get_variants().size(), 1u);
    const clcc::variant_code code = k->get_variants().front()->get_code();
    EXPECT_GT(code.size, 0u);
    EXPECT_NE(code.data, nullptr);
}

// Without this generator GoogleTest would number the rows. With it, the first integer row runs as
// Integer/ClccKernelCorpusTest.BuildsToACodeObject/min_int, a name that can be filtered on and
// that survives reordering of the table.
std::string case_name(const ::testing::TestParamInfo<corpus_case> &info)
{
    return info.param.name;
}

// Scalars of each width and signedness, vectors by words and by pieces, a
// scalar bound splat over a vector.
const corpus_case integer_cases[] = {
    {"min_int", "kernel void k(global int *p) { p[0] = min(p[1], p[2]); }\n"},
    {"max_uint", "kernel void k(global uint *p) { p[0] = max(p[1], p[2]); }\n"},
    {"clamp_int", "kernel void k(global int *p) { p[0] = clamp(p[1], p[2], p[3]); }\n"},
    {"min_long", "kernel void k(global long *p) { p[0] = min(p[1], p[2]); }\n"},
    {"max_ulong", "kernel void k(global ulong *p) { p[0] = max(p[1], p[2]); }\n"},
    {"clamp_ulong2", "kernel void k(global ulong2 *p) { p[0] = clamp(p[1], (ulong)1, (ulong)9); }\n"},
    {"min_int4", "kernel void k(global int4 *p) { p[0] = min(p[1], p[2]); }\n"},
    {"max_uint4_scalar", "kernel void k(global uint4 *p, uint s) { p[0] = max(p[1], s); }\n"},
    {"clamp_int2_scalar", "kernel void k(global int2 *p) { p[0] = clamp(p[1], 0, 7); }\n"},
    {"min_char4", "kernel void k(global char4 *p) { p[0] = min(p[1], p[2]); }\n"},
    {"max_short2_scalar", "kernel void k(global short2 *p, short s) { p[0] = max(p[1], s); }\n"},
    {"max_short", "kernel void k(global short *p) { p[0] = max(p[1], p[2]); }\n"},
};
INSTANTIATE_TEST_SUITE_P(Integer, ClccKernelCorpusTest, ::testing::ValuesIn(integer_cases), case_name);

// The rows up to "sinpi" are built for m01 and those from "copysign" on for the default GPU. A new
// row that needs one of the m01 expansions has to name it, or it is compiled for 0.
const corpus_case math_cases[] = {
    {"acos", "kernel void k(global float *p) { p[0] = acos(p[1]); }\n", m01},
    {"atan2", "kernel void k(global float *p) { p[0] = atan2(p[1], p[2]); }\n", m01},
    {"exp", "kernel void k(global float *p) { p[0] = exp(p[1]); }\n", m01},
    {"fdiv", "kernel void k(global float *p) { p[0] = p[1] / p[2]; }\n", m01},
    {"acos4", "kernel void k(global float4 *p) { p[0] = acos(p[1]); }\n", m01},
    {"atan", "kernel void k(global float *p) { p[0] = atan(p[1]); }\n", m01},
    {"cbrt", "kernel void k(global float *p) { p[0] = cbrt(p[1]); }\n", m01},
    {"log", "kernel void k(global float *p) { p[0] = log(p[1]); }\n", m01},
    {"native_exp", "kernel void k(global float *p) { p[0] = native_exp(p[1]); }\n", m01},
    {"pow", "kernel void k(global float *p) { p[0] = pow(p[1], p[2]); }\n", m01},
    {"powr", "kernel void k(global float *p) { p[0] = powr(p[1], p[2]); }\n", m01},
    {"sinpi", "kernel void k(global float *p) { p[0] = sinpi(p[1]); }\n", m01},
    {"copysign", "kernel void k(global float *p) { p[0] = copysign(p[1], p[2]); }\n"},
    {"hadd", "kernel void k(global int *p) { p[0] = hadd(p[1], p[2]); }\n"},
    {"rhadd_uint", "kernel void k(global uint *p) { p[0] = rhadd(p[1], p[2]); }\n"},
    {"add_sat", "kernel void k(global int *p) { p[0] = add_sat(p[1], p[2]); }\n"},
    {"add_sat_uint", "kernel void k(global uint *p) { p[0] = add_sat(p[1], p[2]); }\n"},
    {"sub_sat", "kernel void k(global int *p) { p[0] = sub_sat(p[1], p[2]); }\n"},
    {"sub_sat_uint", "kernel void k(global uint *p) { p[0] = sub_sat(p[1], p[2]); }\n"},
    {"isnan", "kernel void k(global float *p, global int *q) { q[0] = isnan(p[1]); }\n"},
    {"native_divide", "kernel void k(global float *p) { p[0] = native_divide(p[1], p[2]); }\n"},
};
INSTANTIATE_TEST_SUITE_P(Math, ClccKernelCorpusTest, ::testing::ValuesIn(math_cases), case_name);

// Generic nodes of plain kernels: compares with every float condition
// (isordered and isunordered, and the relational built-ins on their
// unordered forms), packed constants stored, bit counts, narrow loads.
const corpus_case selection_cases[] = {
    {"isordered", "kernel void k(global float *p, global int *q) { q[0] = isordered(p[0], p[1]); }\n"},
    {"isunordered", "kernel void k(global float *p, global int *q) { q[0] = isunordered(p[0], p[1]); }\n"},
    {"islessgreater", "kernel void k(global float *p, global int *q) { q[0] = islessgreater(p[0], p[1]); }\n"},
    {"not_less", "kernel void k(global float *p, global int *q) { q[0] = !(p[0] < p[1]); }\n"},
    {"not_greater_equal", "kernel void k(global float *p, global int *q) { q[0] = !(p[0] >= p[1]); }\n"},
    {"unordered_equal", "kernel void k(global float *p, global int *q) { q[0] = !islessgreater(p[0], p[1]); }\n"},
    {"store_char2", "kernel void k(global char2 *p) { p[0] = (char2)(0, 0); }\n"},
    {"store_uchar4", "kernel void k(global uchar4 *p) { p[1] = (uchar4)(1, 2, 3, 250); }\n"},
    {"built_char4",
     "kernel void k(global char4 *p, global int *q) { p[0] = (char4)((char)q[0], 7, (char)q[1], -1); }\n"},
    {"popcount", "kernel void k(global uint *p) { p[0] = popcount(p[1]); }\n"},
    {"popcount_ushort", "kernel void k(global uint *p) { p[0] = popcount((ushort)p[1]); }\n"},
    {"clz", "kernel void k(global uint *p) { p[0] = clz(p[1]); }\n"},
    {"uchar_to_ushort", "kernel void k(global uchar *p, global ushort *q) { q[0] = p[1]; }\n"},
    {"char_to_short", "kernel void k(global char *p, global short *q) { q[0] = p[1]; }\n"},
    {"char_at_int", "kernel void k(global char *p, int i) { p[0] = p[i]; }\n"},
    {"char_at_int_sum", "kernel void k(global char *p, global int *q, int i) { q[i] = p[i] + 1; }\n"},
    {"image_read", "kernel void k(read_only image2d_t img, sampler_t s, global float4 *out) {\n"
                   "  out[0] = read_imagef(img, s, (int2)(1, 2)); }\n"},
    {"image_read_float", "kernel void k(read_only image2d_t img, sampler_t s, global float4 *out) {\n"
                         "  out[0] = read_imagef(img, s, (float2)(0.5f, 0.25f)); }\n"},
};
// The negated compares matter for NaN. With p[0] NaN and p[1] 1.0, p[0] < p[1] is false, so
// "not_less" must store 1, while an ordered p[0] >= p[1] would give 0; the two are not
// interchangeable. In "store_uchar4" the four bytes 1, 2, 3 and 250 can be stored as one
// little-endian word, 0xfa030201.
INSTANTIATE_TEST_SUITE_P(Selection, ClccKernelCorpusTest, ::testing::ValuesIn(selection_cases), case_name);

} // namespace
