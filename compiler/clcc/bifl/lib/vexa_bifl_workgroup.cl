// Work-group collectives over work-group scratch variables named after the
// built-in (".atom", ".result", ".val_array"). OpenCL C has no
// program-scope local variables: the scratch variables are written in the
// global space and the library's build moves them to local memory.
//
// Reductions and scans pass the work-group's values through the scratch
// array a chunk at a time, so any work-group size works; every work-item
// folds the values in local linear id order, so all of them get the same
// result. Each collective starts with a barrier, so a scratch variable is
// free again before the next collective writes it.

#include "vexa_bifl_interface.h"

#define BIFL_CHUNK 256

static size_t __bifl_work_group_items(void)
{
    return get_local_size(0) * get_local_size(1) * get_local_size(2);
}

#define BIFL_ADD(a, b) ((a) + (b))
#define BIFL_MIN(a, b) ((b) < (a) ? (b) : (a))
#define BIFL_MAX(a, b) ((b) > (a) ? (b) : (a))

// `length` and `name` spell the built-in's mangled name without its
// parameter code `code`.
#define BIFL_WG_FOLD(length, name, type, code, op, identity, take)                                                 \
    global type __bifl_##name##_##code[BIFL_CHUNK] __asm("_Z" #length #name #code ".val_array");                  \
    type BIFL_OVERLOAD name(type x)                                                                                \
    {                                                                                                              \
        const size_t items = __bifl_work_group_items();                                                           \
        const size_t self = get_local_linear_id();                                                                 \
        type result = identity;                                                                                    \
        for (size_t base = 0; base < items; base += BIFL_CHUNK) {                                                  \
            __bifl_hw_barrier();                                                                                   \
            if (self >= base && self - base < BIFL_CHUNK)                                                          \
                __bifl_##name##_##code[self - base] = x;                                                           \
            __bifl_hw_barrier();                                                                                   \
            const size_t count = items - base < BIFL_CHUNK ? items - base : BIFL_CHUNK;                            \
            for (size_t i = 0; i < count; i++) {                                                                   \
                const size_t other = base + i;                                                                     \
                if (take)                                                                                          \
                    result = op(result, __bifl_##name##_##code[i]);                                                \
            }                                                                                                      \
        }                                                                                                          \
        return result;                                                                                             \
    }

#define BIFL_WG_BROADCAST(type, code, suffix, parameters, match)                                                   \
    global type __bifl_work_group_broadcast_##code##suffix                                                         \
        __asm("_Z20work_group_broadcast" #code #suffix ".result");                                                 \
    type BIFL_OVERLOAD work_group_broadcast(type a, parameters)                                                    \
    {                                                                                                              \
        __bifl_hw_barrier();                                                                                       \
        if (match)                                                                                                 \
            __bifl_work_group_broadcast_##code##suffix = a;                                                        \
        __bifl_hw_barrier();                                                                                       \
        return __bifl_work_group_broadcast_##code##suffix;                                                         \
    }

#define BIFL_WG_TYPE(type, code, lowest, highest)                                                                  \
    BIFL_WG_FOLD(21, work_group_reduce_add, type, code, BIFL_ADD, (type)0, true)                                   \
    BIFL_WG_FOLD(21, work_group_reduce_min, type, code, BIFL_MIN, highest, true)                                   \
    BIFL_WG_FOLD(21, work_group_reduce_max, type, code, BIFL_MAX, lowest, true)                                    \
    BIFL_WG_FOLD(29, work_group_scan_inclusive_add, type, code, BIFL_ADD, (type)0, other <= self)                  \
    BIFL_WG_FOLD(29, work_group_scan_inclusive_min, type, code, BIFL_MIN, highest, other <= self)                  \
    BIFL_WG_FOLD(29, work_group_scan_inclusive_max, type, code, BIFL_MAX, lowest, other <= self)                   \
    BIFL_WG_FOLD(29, work_group_scan_exclusive_add, type, code, BIFL_ADD, (type)0, other < self)                   \
    BIFL_WG_FOLD(29, work_group_scan_exclusive_min, type, code, BIFL_MIN, highest, other < self)                   \
    BIFL_WG_FOLD(29, work_group_scan_exclusive_max, type, code, BIFL_MAX, lowest, other < self)                    \
    BIFL_WG_BROADCAST(type, code, m, size_t x, get_local_id(0) == x)                                               \
    BIFL_WG_BROADCAST(type, code, mm, size_t x BIFL_COMMA size_t y, get_local_id(0) == x && get_local_id(1) == y)  \
    BIFL_WG_BROADCAST(type, code, mmm, size_t x BIFL_COMMA size_t y BIFL_COMMA size_t z,                           \
                      get_local_id(0) == x && get_local_id(1) == y && get_local_id(2) == z)

#define BIFL_COMMA ,

BIFL_WG_TYPE(int, i, INT_MIN, INT_MAX)
BIFL_WG_TYPE(uint, j, 0u, UINT_MAX)
BIFL_WG_TYPE(long, l, LONG_MIN, LONG_MAX)
BIFL_WG_TYPE(ulong, m, 0ul, ULONG_MAX)
BIFL_WG_TYPE(float, f, -INFINITY, INFINITY)
#ifdef cl_khr_fp64
BIFL_WG_TYPE(double, d, -(double)INFINITY, (double)INFINITY)
#endif
#ifdef cl_khr_fp16
BIFL_WG_TYPE(half, Dh, -(half)INFINITY, (half)INFINITY)
#endif

// Whether any work-item's predicate holds: each one that holds sets the
// flag; all write the same value, so their order does not matter.
global int __bifl_work_group_any_flag __asm("_Z14work_group_anyi.atom");
global int __bifl_work_group_all_flag __asm("_Z14work_group_alli.atom");

static int __bifl_work_group_vote(volatile global int *flag, int set)
{
    __bifl_hw_barrier();
    if (get_local_linear_id() == 0)
        *flag = 0;
    __bifl_hw_barrier();
    if (set)
        *flag = 1;
    __bifl_hw_barrier();
    return *flag;
}

int BIFL_OVERLOAD work_group_any(int predicate)
{
    return __bifl_work_group_vote(&__bifl_work_group_any_flag, predicate != 0);
}

int BIFL_OVERLOAD work_group_all(int predicate)
{
    return __bifl_work_group_vote(&__bifl_work_group_all_flag, predicate == 0) == 0;
}
