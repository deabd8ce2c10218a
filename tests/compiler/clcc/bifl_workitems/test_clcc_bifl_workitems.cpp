// The work-item, synchronisation, sub-group and work-group built-ins on the
// host, over the hardware state and interface symbols a test sets.

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "bifl_workitems_shim.h"
#include "vexa_bifl_host.h"

// Tests the work-item, barrier, sub-group and work-group built-ins by calling them through their
// mangled names. Each test first writes the state that stands for the hardware and the dispatch,
// partly in the harness's globals and partly in the shim's bifl_lane_state, then compares the
// answers with values worked out by hand. Only one work-item runs, so the values of other lanes or
// work-items have to be planted in memory before the call. The fixture resets the shared state
// before each test, and its dispatch helper fills in the sizes and ids that belong together.
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_get_work_dim, "_Z12get_work_dimv", void);
// The parameter types must agree with the letters that end the symbol: i is int32_t, j uint32_t, l
// int64_t, m uint64_t and f float. The return type is not part of the symbol, so a wrong one would
// still link.
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_get_global_id, "_Z13get_global_idj", uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_get_local_id, "_Z12get_local_idj", uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_get_group_id, "_Z12get_group_idj", uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_get_global_size, "_Z15get_global_sizej", uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_get_local_size, "_Z14get_local_sizej", uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_get_enqueued_local_size, "_Z23get_enqueued_local_sizej", uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_get_num_groups, "_Z14get_num_groupsj", uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_get_global_offset, "_Z17get_global_offsetj", uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_get_global_linear_id, "_Z20get_global_linear_idv", void);
VEXA_BIFL_HOST_FUNCTION(uint64_t, cl_get_local_linear_id, "_Z19get_local_linear_idv", void);

VEXA_BIFL_HOST_FUNCTION(void, cl_barrier, "_Z7barrierj", uint32_t);
VEXA_BIFL_HOST_FUNCTION(void, cl_work_group_barrier, "_Z18work_group_barrierj", uint32_t);
// The symbol names the enum memory_scope, which is passed here as a plain uint32_t.
VEXA_BIFL_HOST_FUNCTION(void, cl_work_group_barrier_scope, "_Z18work_group_barrierj12memory_scope", uint32_t, uint32_t);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_get_fence, "_Z9get_fencePU3AS4v", void *);

VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_get_sub_group_size, "_Z18get_sub_group_sizev", void);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_get_num_sub_groups, "_Z18get_num_sub_groupsv", void);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_get_enqueued_num_sub_groups, "_Z27get_enqueued_num_sub_groupsv", void);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_get_sub_group_id, "_Z16get_sub_group_idv", void);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_sub_group_all, "_Z13sub_group_alli", int32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_sub_group_any, "_Z13sub_group_anyi", int32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_sub_group_broadcast, "_Z19sub_group_broadcastij", int32_t, uint32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_sub_group_scan_inclusive_add, "_Z28sub_group_scan_inclusive_addi", int32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_sub_group_scan_exclusive_add, "_Z28sub_group_scan_exclusive_addi", int32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_sub_group_scan_inclusive_min, "_Z28sub_group_scan_inclusive_mini", int32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_sub_group_scan_exclusive_max, "_Z28sub_group_scan_exclusive_maxi", int32_t);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_sub_group_scan_exclusive_min_u, "_Z28sub_group_scan_exclusive_minj", uint32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_reduce_add_8, "_Z37__drovane_sub_group_reduce_add_8lanesi", int32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_reduce_add_16, "_Z38__drovane_sub_group_reduce_add_16lanesi", int32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_reduce_max_8, "_Z37__drovane_sub_group_reduce_max_8lanesi", int32_t);
VEXA_BIFL_HOST_FUNCTION(float, cl_reduce_min_16f, "_Z38__drovane_sub_group_reduce_min_16lanesf", float);

VEXA_BIFL_HOST_FUNCTION(int32_t, cl_work_group_reduce_add, "_Z21work_group_reduce_addi", int32_t);
VEXA_BIFL_HOST_FUNCTION(float, cl_work_group_reduce_max_f, "_Z21work_group_reduce_maxf", float);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_work_group_scan_inclusive_add, "_Z29work_group_scan_inclusive_addi", int32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_work_group_scan_exclusive_add, "_Z29work_group_scan_exclusive_addi", int32_t);
VEXA_BIFL_HOST_FUNCTION(uint32_t, cl_work_group_scan_exclusive_min_u, "_Z29work_group_scan_exclusive_minj", uint32_t);
VEXA_BIFL_HOST_FUNCTION(int64_t, cl_work_group_scan_exclusive_max_l, "_Z29work_group_scan_exclusive_maxl", int64_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_work_group_broadcast_1, "_Z20work_group_broadcastim", int32_t, uint64_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_work_group_broadcast_3, "_Z20work_group_broadcastimmm", int32_t, uint64_t, uint64_t,
                        uint64_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_work_group_all, "_Z14work_group_alli", int32_t);
VEXA_BIFL_HOST_FUNCTION(int32_t, cl_work_group_any, "_Z14work_group_anyi", int32_t);

// The work-group scratch array of work_group_reduce_add(int).
extern "C" int32_t bifl_reduce_add_scratch[256] __asm__("_Z21work_group_reduce_addi.val_array");

namespace {

// Gives each test freshly reset state, so that lanes, masks and barrier counts left by one test
// cannot reach the next.
class BiflWorkItems : public ::testing::Test {
  protected:
    void SetUp() override
    {
        vexa_bifl_host_reset();
        memset(&bifl_lane_state, 0, sizeof bifl_lane_state);
        // Has to follow the memset, which would clear it. The sub-group counts below are worked
        // out with this 8.
        bifl_lane_state.max_sub_group_size = 8;
    }
    // A dispatch of `dims` dimensions: this global size, work-group size and
    // offset per dimension, the work-item at these local ids in this group.
    static void dispatch(uint32_t dims, const uint64_t global[3], const uint64_t local[3], const uint64_t offset[3],
                         const uint16_t local_id[3], const uint32_t group[3])
    {
        vexa_bifl_host_work_dim = dims;
        // All three dimensions are filled whatever dims says, so the unused ones need a local size
        // of at least 1 for the division below.
        for (int d = 0; d < 3; d++) {
            vexa_bifl_host_global_size[d] = global[d];
            vexa_bifl_host_local_size[d] = local[d];
            vexa_bifl_host_enqueued_local_size[d] = local[d];
            // Rounds up, so a partial last group counts: 65 work-items in groups of 16 give (65 +
            // 15) / 16 = 5 groups.
            vexa_bifl_host_num_groups[d] = (global[d] + local[d] - 1) / local[d];
            vexa_bifl_host_global_offset[d] = offset[d];
            // Both offset symbols get the same value here. The test of the job offset sets them
            // apart to tell which one is read.
            vexa_bifl_host_global_offset_plus_hdsdv_offset[d] = offset[d];
            vexa_bifl_host_state.local_id[d] = local_id[d];
            vexa_bifl_host_state.group_id[d] = group[d];
            // Stored without the offset: group 2 of size 16 with local id 3 gives 35, and with an
            // offset of 5 get_global_id is expected to answer 40.
            vexa_bifl_host_state.global_id[d] = static_cast<uint32_t>(group[d] * local[d] + local_id[d]);
        }
    }
};

TEST_F(BiflWorkItems, DimensionsPastTheRangeHaveOpenClsValues)
{
    const uint64_t global[3] = {64, 8, 4}, local[3] = {16, 4, 2}, offset[3] = {5, 6, 7};
    const uint16_t local_id[3] = {3, 2, 1};
    const uint32_t group[3] = {2, 1, 1};
    dispatch(3, global, local, offset, local_id, group);
    struct Case {
        const char *name;
        uint64_t (*f)(uint32_t);
        // Sizes and counts answer 1, so a product over dimensions is unchanged by them, while ids
        // and offsets answer 0.
        uint64_t past;
    };
    const Case cases[] = {
        {"get_global_id", cl_get_global_id, 0},   {"get_local_id", cl_get_local_id, 0},
        {"get_group_id", cl_get_group_id, 0},     {"get_global_size", cl_get_global_size, 1},
        {"get_local_size", cl_get_local_size, 1}, {"get_enqueued_local_size", cl_get_enqueued_local_size, 1},
        {"get_num_groups", cl_get_num_groups, 1}, {"get_global_offset", cl_get_global_offset, 0},
    };
    // 3 is the first index out of range. 0xffffffff would be -1 as a signed number and would slip
    // through a signed test for less than 3.
    for (const Case &c : cases)
        for (uint32_t d : {3u, 4u, 0xffffffffu})
            EXPECT_EQ(c.f(d), c.past) << c.name << "(" << d << ")";
}

TEST_F(BiflWorkItems, IdsSizesAndOffsetsPerDimension)
{
    // The values differ between dimensions, so a built-in that reads the wrong dimension gives a
    // wrong answer.
    const uint64_t global[3] = {64, 8, 4}, local[3] = {16, 4, 2}, offset[3] = {5, 6, 7};
    const uint16_t local_id[3] = {3, 2, 1};
    const uint32_t group[3] = {2, 1, 1};
    dispatch(3, global, local, offset, local_id, group);
    // Only dimension 1 gets this offset. Its group id becomes 1 + 10 = 11, while its global id
    // stays 6 + 1 * 4 + 2 = 12, so the offset must not leak into the global id.
    vexa_bifl_host_group_id_hardware_subdivision_offset[1] = 10;
    EXPECT_EQ(cl_get_work_dim(), 3u);
    for (uint32_t d = 0; d < 3; d++) {
        SCOPED_TRACE(d);
        EXPECT_EQ(cl_get_global_id(d), offset[d] + group[d] * local[d] + local_id[d]);
        EXPECT_EQ(cl_get_local_id(d), local_id[d]);
        EXPECT_EQ(cl_get_group_id(d), group[d] + (d == 1 ? 10u : 0u));
        EXPECT_EQ(cl_get_global_size(d), global[d]);
        EXPECT_EQ(cl_get_local_size(d), local[d]);
        EXPECT_EQ(cl_get_enqueued_local_size(d), local[d]);
        EXPECT_EQ(cl_get_num_groups(d), global[d] / local[d]);
        EXPECT_EQ(cl_get_global_offset(d), offset[d]);
    }
    // Linear ids without the offsets, by the work dimension.
    const uint64_t g[3] = {2 * 16 + 3, 1 * 4 + 2, 1 * 2 + 1};
    struct Linear {
        uint32_t dims;
        uint64_t global_linear, local_linear;
    };
    // The ids are 35, 6 and 3, so the global linear ids are 35, 6 * 64 + 35 = 419 and 3 * 512 +
    // 419 = 1955. The local ones are 3, 35 and 99.
    const Linear linear[] = {{1, g[0], 3},
                             {2, g[1] * 64 + g[0], 2 * 16 + 3},
                             {3, g[2] * 8 * 64 + g[1] * 64 + g[0], 1 * 4 * 16 + 2 * 16 + 3}};
    for (const Linear &l : linear) {
        // Only the dimension count changes between the rounds. The ids of the higher dimensions
        // stay nonzero, so a one-dimensional answer that included them would be wrong.
        vexa_bifl_host_work_dim = l.dims;
        EXPECT_EQ(cl_get_global_linear_id(), l.global_linear) << l.dims;
        EXPECT_EQ(cl_get_local_linear_id(), l.local_linear) << l.dims;
    }
}

TEST_F(BiflWorkItems, TheJobOffsetIsAddedOnlyWhenTheHardwareLacksIt)
{
    vexa_bifl_host_state.global_id[0] = 40;
    // 1000 and 7 differ so that the answer shows which of the two offset symbols was read.
    vexa_bifl_host_global_offset_plus_hdsdv_offset[0] = 1000;
    vexa_bifl_host_global_offset[0] = 7;
    vexa_bifl_host_needs_offset = 1;
    EXPECT_EQ(cl_get_global_id(0), 1040u);
    vexa_bifl_host_needs_offset = 0;
    EXPECT_EQ(cl_get_global_id(0), 40u);
    // The offset query reads its own symbol either way.
    EXPECT_EQ(cl_get_global_offset(0), 7u);
}

TEST_F(BiflWorkItems, EveryBarrierFormIsOneHardwareBarrier)
{
    // The flags and the scope vary between the calls, but each must add exactly one to the count.
    cl_barrier(1);
    cl_work_group_barrier(2);
    cl_work_group_barrier_scope(3, 2);
    EXPECT_EQ(vexa_bifl_host_state.barriers, 3u);
}

TEST_F(BiflWorkItems, TheFenceOfAPointerFollowsTheLocalSegment)
{
    // The local segment runs from 0x10000 up to but not including 0x10100, so the cases sit on
    // both sides of each end. The addresses are made up, so the built-in has to decide from the
    // number alone. A null pointer counts as global.
    bifl_lane_state.local_segment_base = 0x10000;
    vexa_bifl_host_local_mem_size = 0x100;
    struct Case {
        uintptr_t address;
        uint32_t fence;
    };
    // CLK_LOCAL_MEM_FENCE 1, CLK_GLOBAL_MEM_FENCE 2.
    const Case cases[] = {{0x10000, 1}, {0x100ff, 1}, {0x10100, 2}, {0xffff, 2}, {0, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(cl_get_fence(reinterpret_cast<void *>(c.address)), c.fence) << std::hex << c.address;
}

TEST_F(BiflWorkItems, SubGroupCountsAndVotes)
{
    // Bits 0, 2, 3 and 5 are set. The sub-group size counts these active lanes and is not the
    // maximum of 8.
    vexa_bifl_host_state.active_mask = 0x2d; // four lanes
    EXPECT_EQ(cl_get_sub_group_size(), 4u);
    const uint64_t global[3] = {20, 3, 1}, local[3] = {10, 3, 1}, offset[3] = {0, 0, 0};
    const uint16_t local_id[3] = {9, 2, 0};
    const uint32_t group[3] = {0, 0, 0};
    dispatch(2, global, local, offset, local_id, group);
    // Must come after dispatch, which sets the enqueued size to the local size of 10. With 16 the
    // two sub-group counts differ: 16 * 3 / 8 = 6 against 30 / 8 rounded up to 4.
    vexa_bifl_host_enqueued_local_size[0] = 16;
    // 30 work-items in sub-groups of 8; 48 enqueued.
    EXPECT_EQ(cl_get_num_sub_groups(), 4u);
    EXPECT_EQ(cl_get_enqueued_num_sub_groups(), 6u);
    // The local linear id is 29, and 29 / 8 = 3 is the last of the four sub-groups.
    EXPECT_EQ(cl_get_sub_group_id(), (2u * 10 + 9) / 8);
    // A vote answers 1 for any nonzero operand, not the operand itself.
    EXPECT_EQ(cl_sub_group_all(5), 1);
    EXPECT_EQ(cl_sub_group_all(0), 0);
    EXPECT_EQ(cl_sub_group_any(-1), 1);
    EXPECT_EQ(cl_sub_group_any(0), 0);
}

TEST_F(BiflWorkItems, SubGroupScansAndReductionsSkipInactiveLanes)
{
    // Lanes 0-15 hold 10 + lane; this work-item is lane 3 and passes 100.
    for (int lane = 0; lane < 16; lane++)
        bifl_lane_state.values[lane] = 10 + lane;
    vexa_bifl_host_state.lane_id = 3;
    vexa_bifl_host_state.active_mask = 0xf0ff; // lanes 0-7 and 12-15
    EXPECT_EQ(cl_sub_group_broadcast(100, 5), 15);
    // The work-item's own lane gives the value passed in, 100, and not the 13 stored for lane 3.
    EXPECT_EQ(cl_sub_group_broadcast(100, 3), 100);
    // Lanes 0 to 3, this one's own value last.
    EXPECT_EQ(cl_sub_group_scan_inclusive_add(100), 10 + 11 + 12 + 100);
    EXPECT_EQ(cl_sub_group_scan_exclusive_add(100), 10 + 11 + 12);
    EXPECT_EQ(cl_sub_group_scan_inclusive_min(100), 10);
    // The exclusive form leaves out this lane's 100, so the largest is lane 2's 12.
    EXPECT_EQ(cl_sub_group_scan_exclusive_max(100), 12);
    vexa_bifl_host_state.lane_id = 0;
    // Nothing before lane 0: the identity.
    EXPECT_EQ(cl_sub_group_scan_exclusive_add(7), 0);
    // The identity of max is the smallest value. Starting from 0 would give a wrong result when
    // the lanes before are all negative.
    EXPECT_EQ(cl_sub_group_scan_exclusive_max(7), INT32_MIN);
    EXPECT_EQ(cl_sub_group_scan_exclusive_min_u(7), UINT32_MAX);
    // Now lane 0 passes 7 and lane 3 is inactive: 8 lanes, then 16.
    vexa_bifl_host_state.active_mask = 0xf0f7;
    // The sum is 92. Lane 3's 13 is missing because its mask bit is clear, and lane 0 contributes
    // the 7 passed in and not the stored 10.
    EXPECT_EQ(cl_reduce_add_8(7), 7 + 11 + 12 + 14 + 15 + 16 + 17);
    // Lanes 12 to 15 hold up to 25, so 17 shows that the 8-lane form stops at lane 7.
    EXPECT_EQ(cl_reduce_max_8(7), 17);
    EXPECT_EQ(cl_reduce_add_16(7), 7 + 11 + 12 + 14 + 15 + 16 + 17 + 22 + 23 + 24 + 25);
    float minus = -2.5f;
    uint32_t bits;
    memcpy(&bits, &minus, 4);
    // Lane 13 is active. The small integers left in the other lanes read as tiny positive floats,
    // so only this lane can give the minimum of -2.5.
    bifl_lane_state.values[13] = bits;
    EXPECT_EQ(cl_reduce_min_16f(1.0f), -2.5f);
}

TEST_F(BiflWorkItems, WorkGroupCollectivesOfOneWorkItem)
{
    // One work-item: every collective is its own value (or the identity
    // before it), each passing the work-group's barriers.
    EXPECT_EQ(cl_work_group_reduce_add(42), 42);
    EXPECT_EQ(cl_work_group_reduce_max_f(-3.0f), -3.0f);
    EXPECT_EQ(cl_work_group_scan_inclusive_add(42), 42);
    EXPECT_EQ(cl_work_group_scan_exclusive_add(42), 0);
    EXPECT_EQ(cl_work_group_scan_exclusive_min_u(42), UINT32_MAX);
    EXPECT_EQ(cl_work_group_scan_exclusive_max_l(42), INT64_MIN);
    EXPECT_EQ(cl_work_group_broadcast_1(9, 0), 9);
    EXPECT_EQ(cl_work_group_broadcast_3(9, 0, 0, 0), 9);
    EXPECT_EQ(cl_work_group_all(3), 1);
    EXPECT_EQ(cl_work_group_all(0), 0);
    EXPECT_EQ(cl_work_group_any(3), 1);
    EXPECT_EQ(cl_work_group_any(0), 0);
    // Twelve calls are made above, and each must pass at least two barriers.
    EXPECT_GE(vexa_bifl_host_state.barriers, 12u * 2);
}

TEST_F(BiflWorkItems, WorkGroupFoldsWalkLargeWorkGroupsInChunks)
{
    // A work-group of 600, more than one chunk of the scratch array. The
    // host runs only the last work-item; the others' values stand in the
    // scratch array already (each 1), as each chunk would hold them.
    const uint64_t global[3] = {600, 1, 1}, local[3] = {600, 1, 1}, offset[3] = {0, 0, 0};
    // The last work-item runs, so its value belongs to the last chunk, which is only partly
    // filled.
    const uint16_t local_id[3] = {599, 0, 0};
    const uint32_t group[3] = {0, 0, 0};
    dispatch(1, global, local, offset, local_id, group);
    // The built-in's own array is filled before the call and serves as every chunk's contents in
    // turn, since no other work-item runs to rewrite it.
    for (int32_t &v : bifl_reduce_add_scratch)
        v = 1;
    const uint32_t before = vexa_bifl_host_state.barriers;
    // The chunks give 256 + 256 + 87 + 5 = 604. The last one covers only 88 places, so the ones
    // left in the rest of the array must not be added.
    EXPECT_EQ(cl_work_group_reduce_add(5), 599 + 5);
    // Three chunks, two barriers each.
    EXPECT_EQ(vexa_bifl_host_state.barriers - before, 6u);
    // This work-item's value lands in its chunk's place.
    EXPECT_EQ(bifl_reduce_add_scratch[599 - 512], 5);
}

} // namespace
