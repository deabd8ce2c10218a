// Sub-group functions on the lane mask and the cross-lane read, and the
// per-width reductions the compiler renames sub_group_reduce_* calls to.
// Lanes are the hardware lanes of the sub-group; an inactive lane takes no
// part in a vote, scan or reduction.

#include "vexa_bifl_subgroup.h"

static uint __bifl_active_lanes(void)
{
    return __drovane_wmask(1, 0);
}

uint BIFL_OVERLOAD get_sub_group_size(void)
{
    return (uint)__builtin_popcount(__bifl_active_lanes());
}

uint BIFL_OVERLOAD get_num_sub_groups(void)
{
    const size_t items = get_local_size(0) * get_local_size(1) * get_local_size(2);
    const size_t lanes = get_max_sub_group_size();
    return (uint)((items + lanes - 1) / lanes);
}

uint BIFL_OVERLOAD get_enqueued_num_sub_groups(void)
{
    const size_t items = get_enqueued_local_size(0) * get_enqueued_local_size(1) * get_enqueued_local_size(2);
    const size_t lanes = get_max_sub_group_size();
    return (uint)((items + lanes - 1) / lanes);
}

uint BIFL_OVERLOAD get_sub_group_id(void)
{
    return (uint)(get_local_linear_id() / get_max_sub_group_size());
}

int BIFL_OVERLOAD sub_group_all(int predicate)
{
    return __drovane_wmask(predicate != 0, 0) == __bifl_active_lanes();
}

int BIFL_OVERLOAD sub_group_any(int predicate)
{
    return __drovane_wmask(predicate != 0, 0) != 0;
}

// The cross-lane read of every type: 32-bit values as they are, 64-bit
// ones in two halves.
static int BIFL_OVERLOAD __bifl_lane_read(int x, uint lane)
{
    return __drovane_clper(x, lane, 0, 0);
}
static uint BIFL_OVERLOAD __bifl_lane_read(uint x, uint lane)
{
    return as_uint(__drovane_clper(as_int(x), lane, 0, 0));
}
static float BIFL_OVERLOAD __bifl_lane_read(float x, uint lane)
{
    return __drovane_clper(x, lane, 0, 0);
}
static long BIFL_OVERLOAD __bifl_lane_read(long x, uint lane)
{
    const int2 halves = as_int2(x);
    return as_long((int2)(__drovane_clper(halves.s0, lane, 0, 0), __drovane_clper(halves.s1, lane, 0, 0)));
}
static ulong BIFL_OVERLOAD __bifl_lane_read(ulong x, uint lane)
{
    return as_ulong(__bifl_lane_read(as_long(x), lane));
}
#ifdef cl_khr_fp64
static double BIFL_OVERLOAD __bifl_lane_read(double x, uint lane)
{
    return as_double(__bifl_lane_read(as_long(x), lane));
}
#endif
#ifdef cl_khr_fp16
static half BIFL_OVERLOAD __bifl_lane_read(half x, uint lane)
{
    return as_half((ushort)__drovane_clper((int)as_ushort(x), lane, 0, 0));
}
#endif

#define BIFL_ADD(a, b) ((a) + (b))
#define BIFL_MIN(a, b) ((b) < (a) ? (b) : (a))
#define BIFL_MAX(a, b) ((b) > (a) ? (b) : (a))

// Over the active lanes of `lanes` hardware lanes: those up to this lane
// (inclusive scan), before it (exclusive scan) or all (reduction).
#define BIFL_LANE_FOLD(name, type, op, identity, lanes, take)                                                      \
    type BIFL_OVERLOAD name(type x)                                                                                \
    {                                                                                                              \
        const uint active = __bifl_active_lanes();                                                                 \
        const uint self = __bifl_hw_lane_id();                                                                     \
        type result = identity;                                                                                    \
        for (uint lane = 0; lane < (lanes); lane++) {                                                              \
            const type value = __bifl_lane_read(x, lane);                                                          \
            if (((active >> lane) & 1u) != 0 && (take))                                                            \
                result = op(result, value);                                                                        \
        }                                                                                                          \
        return result;                                                                                             \
    }

#define BIFL_SUB_GROUP_TYPE(type, lowest, highest)                                                                 \
    type BIFL_OVERLOAD sub_group_broadcast(type x, uint lane)                                                      \
    {                                                                                                              \
        return __bifl_lane_read(x, lane);                                                                          \
    }                                                                                                              \
    BIFL_LANE_FOLD(sub_group_scan_inclusive_add, type, BIFL_ADD, (type)0, get_max_sub_group_size(), lane <= self)  \
    BIFL_LANE_FOLD(sub_group_scan_inclusive_min, type, BIFL_MIN, highest, get_max_sub_group_size(), lane <= self)  \
    BIFL_LANE_FOLD(sub_group_scan_inclusive_max, type, BIFL_MAX, lowest, get_max_sub_group_size(), lane <= self)   \
    BIFL_LANE_FOLD(sub_group_scan_exclusive_add, type, BIFL_ADD, (type)0, get_max_sub_group_size(), lane < self)   \
    BIFL_LANE_FOLD(sub_group_scan_exclusive_min, type, BIFL_MIN, highest, get_max_sub_group_size(), lane < self)   \
    BIFL_LANE_FOLD(sub_group_scan_exclusive_max, type, BIFL_MAX, lowest, get_max_sub_group_size(), lane < self)    \
    BIFL_LANE_FOLD(__drovane_sub_group_reduce_add_8lanes, type, BIFL_ADD, (type)0, 8, true)                        \
    BIFL_LANE_FOLD(__drovane_sub_group_reduce_min_8lanes, type, BIFL_MIN, highest, 8, true)                        \
    BIFL_LANE_FOLD(__drovane_sub_group_reduce_max_8lanes, type, BIFL_MAX, lowest, 8, true)                         \
    BIFL_LANE_FOLD(__drovane_sub_group_reduce_add_16lanes, type, BIFL_ADD, (type)0, 16, true)                      \
    BIFL_LANE_FOLD(__drovane_sub_group_reduce_min_16lanes, type, BIFL_MIN, highest, 16, true)                      \
    BIFL_LANE_FOLD(__drovane_sub_group_reduce_max_16lanes, type, BIFL_MAX, lowest, 16, true)

BIFL_SUB_GROUP_TYPE(int, INT_MIN, INT_MAX)
BIFL_SUB_GROUP_TYPE(uint, 0u, UINT_MAX)
BIFL_SUB_GROUP_TYPE(long, LONG_MIN, LONG_MAX)
BIFL_SUB_GROUP_TYPE(ulong, 0ul, ULONG_MAX)
BIFL_SUB_GROUP_TYPE(float, -INFINITY, INFINITY)
#ifdef cl_khr_fp64
BIFL_SUB_GROUP_TYPE(double, -(double)INFINITY, (double)INFINITY)
#endif
#ifdef cl_khr_fp16
BIFL_SUB_GROUP_TYPE(half, -(half)INFINITY, (half)INFINITY)
#endif
