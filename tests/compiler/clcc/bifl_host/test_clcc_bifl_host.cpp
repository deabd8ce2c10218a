// The host harness of the built-in library: OpenCL C compiled as for the GPU
// runs on the host, its intrinsics answered by the evaluators and the state
// a test sets.

#include "vexa_bifl_host.h"

#include "compiler/lir/sfu/vexa_lir_drovane_eval.h"

#include <gtest/gtest.h>

#include <string.h>

// Calls small OpenCL C drivers, bound here by their plain symbol names, and checks that their
// results follow what the C++ side sets. The hardware state and interface symbols are globals
// shared by the tests, so a test that uses them calls vexa_bifl_host_reset first and writes its
// own values after it. The core id intrinsic is answered by this file for the whole binary, not
// just for the last test.
VEXA_BIFL_HOST_FUNCTION(uint32_t, selftest_global_id, "selftest_global_id", uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint32_t, selftest_group_id, "selftest_group_id", uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint32_t, selftest_local_id, "selftest_local_id", uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint32_t, selftest_active_lanes, "selftest_active_lanes", void);
VEXA_BIFL_HOST_FUNCTION(uint64_t, selftest_global_size, "selftest_global_size", uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint32_t, selftest_work_dim, "selftest_work_dim", void);
VEXA_BIFL_HOST_FUNCTION(int32_t, selftest_needs_offset, "selftest_needs_offset", void);
VEXA_BIFL_HOST_FUNCTION(float, selftest_rsqrt, "selftest_rsqrt", float);
VEXA_BIFL_HOST_FUNCTION(double, selftest_fma_tz, "selftest_fma_tz", double, double, double);
VEXA_BIFL_HOST_FUNCTION(uint32_t, selftest_core_id, "selftest_core_id", void);

// This test's own answer to the core id intrinsic, in place of the shim's.
extern "C" uint32_t test_local_core_id()
{
    // The added constant tells this answer from the shim's, which returns core_id alone.
    return 0xc0deu + vexa_bifl_host_state.core_id;
}
VEXA_BIFL_HOST_INTRINSIC("llvm.drovane.1462", test_local_core_id);

namespace {

uint32_t bitsOf(float f)
{
    // Comparing bits tells -0.0 from 0.0 and lets equal NaNs match, which a float comparison would
    // not.
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

TEST(BiflHost, HardwareIdsComeFromTheState)
{
    vexa_bifl_host_reset();
    // 70000 needs more than 16 bits and 65535 fills all 16, so a wrong truncation or sign
    // extension shows up.
    const uint32_t global[3] = {7, 70000, 5};
    const uint16_t local[3] = {3, 65535, 9};
    const uint32_t group[3] = {1, 2, 3};
    for (int d = 0; d < 3; ++d) {
        vexa_bifl_host_state.global_id[d] = global[d];
        vexa_bifl_host_state.local_id[d] = local[d];
        vexa_bifl_host_state.group_id[d] = group[d];
    }
    for (uint32_t d = 0; d < 3; ++d) {
        EXPECT_EQ(selftest_global_id(d), global[d]) << d;
        EXPECT_EQ(selftest_local_id(d), local[d]) << d;
        EXPECT_EQ(selftest_group_id(d), group[d]) << d;
    }
    EXPECT_EQ(selftest_global_id(3), 0u);
    // Two groups of four set bits, hence 8 lanes.
    vexa_bifl_host_state.active_mask = 0xf0f0u;
    EXPECT_EQ(selftest_active_lanes(), 8u);
    // Counted since the reset, so all the driver calls above together must reach exactly one
    // barrier.
    EXPECT_EQ(vexa_bifl_host_state.barriers, 1u);
}

TEST(BiflHost, InterfaceSymbolsAreTheTestsStorage)
{
    vexa_bifl_host_reset();
    EXPECT_EQ(selftest_global_size(0), 1u);
    EXPECT_EQ(selftest_global_size(3), 1u);
    EXPECT_EQ(selftest_work_dim(), 1u);
    EXPECT_EQ(selftest_needs_offset(), 1);
    // Larger than 2^32, so a read of only 32 bits would fail.
    vexa_bifl_host_global_size[1] = 123456789012ull;
    vexa_bifl_host_work_dim = 3;
    vexa_bifl_host_needs_offset = 0;
    EXPECT_EQ(selftest_global_size(1), 123456789012ull);
    EXPECT_EQ(selftest_work_dim(), 3u);
    EXPECT_EQ(selftest_needs_offset(), 0);
    vexa_bifl_host_reset();
    EXPECT_EQ(selftest_global_size(1), 1u);
}

TEST(BiflHost, FloatingIntrinsicsGiveTheEvaluatorsBits)
{
    // Includes a subnormal (1e-40f), a value near the float maximum, both zeros and a negative
    // input.
    const float samples[] = {1.0f, 2.0f, 0.3f, 1e-40f, 3e38f, 0.0f, -0.0f, -1.0f};
    for (float x : samples) {
        uint32_t expected = drovane_rsqrt_newton(bitsOf(x));
        EXPECT_EQ(bitsOf(selftest_rsqrt(x)), expected) << x;
    }
    // Toward zero: 1 + 2^-60 rounds down to 1, and -(1 + 2^-60) up to -1.
    EXPECT_EQ(selftest_fma_tz(1.0, 1.0, 0x1p-60), 1.0);
    EXPECT_EQ(selftest_fma_tz(-1.0, 1.0, -0x1p-60), -1.0);
    EXPECT_EQ(selftest_fma_tz(3.0, 5.0, 1.0), 16.0);
}

// A test-local definition of an intrinsic replaces the shim's weak one.
TEST(BiflHost, TestLocalIntrinsicReplacesTheShims)
{
    vexa_bifl_host_reset();
    // Must follow the reset, which clears core_id.
    vexa_bifl_host_state.core_id = 5;
    EXPECT_EQ(selftest_core_id(), 0xc0deu + 5);
}

} // namespace
