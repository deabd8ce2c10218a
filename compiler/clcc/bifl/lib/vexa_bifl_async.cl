// Asynchronous copies between global and local memory. The work-items of
// the group share the copy (item l of L copies the elements l, l + L, ...)
// and do it at once, so the copy is complete in each work-item when the
// call returns; wait_group_events is the barrier after which every
// work-item sees the whole copy. The event returned is the one passed.
#include "vexa_bifl_integer.h"

// Per element size n bytes, an element type of that size and alignment.
typedef uchar __bifl_elem_1;
typedef ushort __bifl_elem_2;
typedef uint __bifl_elem_4;
typedef ulong __bifl_elem_8;
typedef ulong2 __bifl_elem_16;
typedef ulong4 __bifl_elem_32;
typedef ulong8 __bifl_elem_64;
typedef ulong16 __bifl_elem_128;

// Element i of the destination is element i * src_stride of the source
// (src_strided), or element i * dst_stride of the destination is element i
// of the source (dst_strided).
#define __BIFL_STRIDED_HELPERS(N)                                                                                       \
    void __bifl_async_work_group_src_strided_copy_##N(__generic void *dst, const __generic void *src, size_t count,     \
                                                      size_t src_stride)                                                \
    {                                                                                                                   \
        __generic __bifl_elem_##N *d = (__generic __bifl_elem_##N *)dst;                                                \
        const __generic __bifl_elem_##N *s = (const __generic __bifl_elem_##N *)src;                                    \
        size_t step = get_local_size(0) * get_local_size(1) * get_local_size(2);                                        \
        for (size_t i = get_local_linear_id(); i < count; i += step)                                                    \
            d[i] = s[i * src_stride];                                                                                   \
    }                                                                                                                   \
    void __bifl_async_work_group_dst_strided_copy_##N(__generic void *dst, const __generic void *src, size_t count,     \
                                                      size_t dst_stride)                                                \
    {                                                                                                                   \
        __generic __bifl_elem_##N *d = (__generic __bifl_elem_##N *)dst;                                                \
        const __generic __bifl_elem_##N *s = (const __generic __bifl_elem_##N *)src;                                    \
        size_t step = get_local_size(0) * get_local_size(1) * get_local_size(2);                                        \
        for (size_t i = get_local_linear_id(); i < count; i += step)                                                    \
            d[i * dst_stride] = s[i];                                                                                   \
    }

__BIFL_STRIDED_HELPERS(1)
__BIFL_STRIDED_HELPERS(2)
__BIFL_STRIDED_HELPERS(4)
__BIFL_STRIDED_HELPERS(8)
__BIFL_STRIDED_HELPERS(16)
__BIFL_STRIDED_HELPERS(32)
__BIFL_STRIDED_HELPERS(64)
__BIFL_STRIDED_HELPERS(128)

// A contiguous copy of count elements of size bytes (a power of two from 1
// to 128; any other size is copied byte by byte).
void __bifl_sub_async_work_group_copy(__generic void *dst, const __generic void *src, size_t count, size_t size)
{
    switch (size) {
    case 1:
        __bifl_async_work_group_src_strided_copy_1(dst, src, count, 1);
        break;
    case 2:
        __bifl_async_work_group_src_strided_copy_2(dst, src, count, 1);
        break;
    case 4:
        __bifl_async_work_group_src_strided_copy_4(dst, src, count, 1);
        break;
    case 8:
        __bifl_async_work_group_src_strided_copy_8(dst, src, count, 1);
        break;
    case 16:
        __bifl_async_work_group_src_strided_copy_16(dst, src, count, 1);
        break;
    case 32:
        __bifl_async_work_group_src_strided_copy_32(dst, src, count, 1);
        break;
    case 64:
        __bifl_async_work_group_src_strided_copy_64(dst, src, count, 1);
        break;
    case 128:
        __bifl_async_work_group_src_strided_copy_128(dst, src, count, 1);
        break;
    default:
        __bifl_async_work_group_src_strided_copy_1(dst, src, count * size, 1);
        break;
    }
}

#define __BIFL_CAT(a, b) a##b
#define __BIFL_XCAT(a, b) __BIFL_CAT(a, b)

// The built-ins for one gentype T of N bytes.
#define __BIFL_ASYNC(T, N)                                                                                              \
    __BIFL_OVL event_t async_work_group_copy(__local T *dst, const __global T *src, size_t count, event_t event)        \
    {                                                                                                                   \
        __bifl_sub_async_work_group_copy(dst, src, count, N);                                                           \
        return event;                                                                                                   \
    }                                                                                                                   \
    __BIFL_OVL event_t async_work_group_copy(__global T *dst, const __local T *src, size_t count, event_t event)        \
    {                                                                                                                   \
        __bifl_sub_async_work_group_copy(dst, src, count, N);                                                           \
        return event;                                                                                                   \
    }                                                                                                                   \
    __BIFL_OVL event_t async_work_group_strided_copy(__local T *dst, const __global T *src, size_t count,               \
                                                     size_t src_stride, event_t event)                                  \
    {                                                                                                                   \
        __BIFL_XCAT(__bifl_async_work_group_src_strided_copy_, N)(dst, src, count, src_stride);                         \
        return event;                                                                                                   \
    }                                                                                                                   \
    __BIFL_OVL event_t async_work_group_strided_copy(__global T *dst, const __local T *src, size_t count,               \
                                                     size_t dst_stride, event_t event)                                  \
    {                                                                                                                   \
        __BIFL_XCAT(__bifl_async_work_group_dst_strided_copy_, N)(dst, src, count, dst_stride);                         \
        return event;                                                                                                   \
    }                                                                                                                   \
    /* A hint only: the memory system needs no preparation. */                                                        \
    __BIFL_OVL void prefetch(const __global T *p, size_t count)                                                         \
    {                                                                                                                   \
    }

// A three-lane vector occupies the memory of four lanes, a five-lane one
// that of eight; the sizes of one, two, four, eight and sixteen lanes are
// given. The 5-lane forms (which the compiler declares too) serve width 5
// only: every other width has its own.
#define __BIFL_ASYNC_TYPE(T, N1, N2, N4, N8, N16)                                                                       \
    __BIFL_ASYNC(T, N1)                                                                                                 \
    __BIFL_ASYNC(T##2, N2)                                                                                              \
    __BIFL_ASYNC(T##3, N4)                                                                                              \
    __BIFL_ASYNC(T##4, N4)                                                                                              \
    __BIFL_ASYNC(T##5, N8)                                                                                              \
    __BIFL_ASYNC(T##8, N8)                                                                                              \
    __BIFL_ASYNC(T##16, N16)

__BIFL_ASYNC_TYPE(char, 1, 2, 4, 8, 16)
__BIFL_ASYNC_TYPE(uchar, 1, 2, 4, 8, 16)
__BIFL_ASYNC_TYPE(short, 2, 4, 8, 16, 32)
__BIFL_ASYNC_TYPE(ushort, 2, 4, 8, 16, 32)
__BIFL_ASYNC_TYPE(half, 2, 4, 8, 16, 32)
__BIFL_ASYNC_TYPE(int, 4, 8, 16, 32, 64)
__BIFL_ASYNC_TYPE(uint, 4, 8, 16, 32, 64)
__BIFL_ASYNC_TYPE(float, 4, 8, 16, 32, 64)
__BIFL_ASYNC_TYPE(long, 8, 16, 32, 64, 128)
__BIFL_ASYNC_TYPE(ulong, 8, 16, 32, 64, 128)
__BIFL_ASYNC_TYPE(double, 8, 16, 32, 64, 128)

// Every work-item's share of every copy is done; the barrier makes the
// shares of the others visible.
__BIFL_OVL void wait_group_events(int num_events, __private event_t *event_list)
{
    barrier(CLK_GLOBAL_MEM_FENCE | CLK_LOCAL_MEM_FENCE);
}
__BIFL_OVL void wait_group_events(int num_events, __generic event_t *event_list)
{
    barrier(CLK_GLOBAL_MEM_FENCE | CLK_LOCAL_MEM_FENCE);
}
