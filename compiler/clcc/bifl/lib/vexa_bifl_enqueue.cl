// Device-side enqueue: the ND-range constructors, the default queue and the
// event validity test. Enqueueing, markers, user events, profiling and the
// kernel queries need the runtime's queue and event records and are not
// here yet.

#define __BIFL_OVL __attribute__((overloadable))

// The address of the device's default queue, written by the runtime.
extern __global ulong __bifl_default_cmd_queue;

__BIFL_OVL queue_t get_default_queue(void)
{
    return __builtin_astype((__generic void *)__bifl_default_cmd_queue, queue_t);
}

// The dimensions from dims on are the neutral ones: offset 0, size 1.
static ndrange_t __bifl_ndrange(uint dims, const size_t *offset, const size_t *gsize, const size_t *lsize)
{
    ndrange_t range;
    range.workDimension = dims;
    for (uint i = 0; i < 3; i++) {
        range.globalWorkOffset[i] = i < dims && offset != 0 ? offset[i] : 0;
        range.globalWorkSize[i] = i < dims ? gsize[i] : 1;
        // A local size of 0 lets the runtime choose it.
        range.localWorkSize[i] = i < dims ? (lsize != 0 ? lsize[i] : 0) : 1;
    }
    return range;
}

__BIFL_OVL ndrange_t ndrange_1D(size_t gsize)
{
    return __bifl_ndrange(1, 0, &gsize, 0);
}
__BIFL_OVL ndrange_t ndrange_1D(size_t gsize, size_t lsize)
{
    return __bifl_ndrange(1, 0, &gsize, &lsize);
}
__BIFL_OVL ndrange_t ndrange_1D(size_t offset, size_t gsize, size_t lsize)
{
    return __bifl_ndrange(1, &offset, &gsize, &lsize);
}

#define __BIFL_NDRANGE_N(NAME, N, S)                                                                                    \
    __BIFL_OVL ndrange_t NAME(const S size_t *gsize)                                                                   \
    {                                                                                                                   \
        size_t g[3] = {0, 0, 0};                                                                                        \
        for (uint i = 0; i < N; i++)                                                                                    \
            g[i] = gsize[i];                                                                                           \
        return __bifl_ndrange(N, 0, g, 0);                                                                              \
    }                                                                                                                   \
    __BIFL_OVL ndrange_t NAME(const S size_t *gsize, const S size_t *lsize)                                            \
    {                                                                                                                   \
        size_t g[3] = {0, 0, 0}, l[3] = {0, 0, 0};                                                                      \
        for (uint i = 0; i < N; i++) {                                                                                  \
            g[i] = gsize[i];                                                                                           \
            l[i] = lsize[i];                                                                                            \
        }                                                                                                               \
        return __bifl_ndrange(N, 0, g, l);                                                                              \
    }                                                                                                                   \
    __BIFL_OVL ndrange_t NAME(const S size_t *offset, const S size_t *gsize, const S size_t *lsize)                    \
    {                                                                                                                   \
        size_t o[3] = {0, 0, 0}, g[3] = {0, 0, 0}, l[3] = {0, 0, 0};                                                    \
        for (uint i = 0; i < N; i++) {                                                                                  \
            o[i] = offset[i];                                                                                           \
            g[i] = gsize[i];                                                                                           \
            l[i] = lsize[i];                                                                                            \
        }                                                                                                               \
        return __bifl_ndrange(N, o, g, l);                                                                              \
    }

__BIFL_NDRANGE_N(ndrange_2D, 2, __private)
__BIFL_NDRANGE_N(ndrange_2D, 2, __generic)
__BIFL_NDRANGE_N(ndrange_3D, 3, __private)
__BIFL_NDRANGE_N(ndrange_3D, 3, __generic)

// CLK_NULL_EVENT is the event of all bits set.
__BIFL_OVL bool is_valid_event(clk_event_t event)
{
    return (ulong)__builtin_astype(event, __generic void *) != (ulong)__SIZE_MAX__;
}
