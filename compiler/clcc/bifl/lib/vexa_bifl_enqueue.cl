// Device-side enqueue: the ND-range constructors, the default queue, the
// event validity test, and the enqueue of a block, which appends a record
// to the on-device queue's storage for the runtime to start once the
// parent's GPU work is done. The runtime neither orders a child after
// device events nor completes an event for one, so the forms with events
// enqueue only when they are given none and ask for none, and a marker
// can give no event. User events, profiling and the kernel queries are not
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

// The on-device queue's storage: the record area's capacity, the bytes of
// it handed out so far (zero at creation; only grows), then the runtime's
// queue object. Records follow from byte 24 on.
struct __bifl_device_queue {
    uint capacity;
    uint allocated;
    ulong reserved;
    ulong owner;
};

// One enqueue as the runtime reads it (400 bytes).
struct __bifl_enqueue_record {
    uint unused0;
    char kernel_name[128];
    uchar arguments[128];
    uint unused1;
    uint work_dim;
    ulong global_size[3];
    ulong local_size[3];
    ulong global_offset[3];
    ulong queue;
    ulong parent;
    uint local_count;
    ulong local_sizes[4];
};

#define __BIFL_RECORD_SIZE 400u
#define __BIFL_RECORD_AREA 24
#define __BIFL_RECORD_NAME_MAX 128
#define __BIFL_RECORD_ARGUMENTS_MAX 128
#define __BIFL_RECORD_LOCALS_MAX 4

// The head of a block literal: its size in bytes (captures included), its
// alignment and its invoke function.
struct __bifl_block_literal {
    int size;
    int align;
    __generic void *invoke;
};

// The command that enqueues, and the address of its 4-byte counter: the
// end offset, in the record area, of the records it wrote.
extern __global ulong __bifl_owner_payload;
extern __global ulong __bifl_dse_commit_ptr;

// The name of the kernel a block launches: the compiler replaces every
// call by its constant string.
__constant char *__clcc_dse_kernel_name(__generic void *invoke);

// A queue the runtime made: storage with its queue object.
static bool __bifl_queue_valid(queue_t queue)
{
    __global struct __bifl_device_queue *q = __builtin_astype(queue, __global struct __bifl_device_queue *);
    return q != 0 && q->owner != 0;
}

// Takes the next record of the area, or none (-1) when it is full; a full
// area stays full (records are never reused).
static long __bifl_enqueue_take_record(__global struct __bifl_device_queue *q)
{
    volatile __global uint *allocated = &q->allocated;
    uint at = *allocated;
    for (;;) {
        if (at > q->capacity || q->capacity - at < __BIFL_RECORD_SIZE)
            return -1;
        uint found = __sync_val_compare_and_swap(allocated, at, at + __BIFL_RECORD_SIZE);
        if (found == at)
            return at;
        at = found;
    }
}

// The enqueue flags need nothing here: the runtime starts a child only
// after its parent's work is complete, which every flag allows.
static int __bifl_enqueue(queue_t queue, ndrange_t range, __generic void *invoke, __generic void *block,
                          uint local_count, const __private size_t *local_sizes)
{
    if (!__bifl_queue_valid(queue))
        return CLK_INVALID_QUEUE;
    __global struct __bifl_device_queue *q = __builtin_astype(queue, __global struct __bifl_device_queue *);
    if (range.workDimension < 1 || range.workDimension > 3)
        return CLK_INVALID_NDRANGE;
    if (local_count > __BIFL_RECORD_LOCALS_MAX)
        return CLK_INVALID_ARG_SIZE;
    for (uint i = 0; i < local_count; i++)
        if (local_sizes[i] == 0)
            return CLK_INVALID_ARG_SIZE;
    const __generic struct __bifl_block_literal *literal = (const __generic struct __bifl_block_literal *)block;
    if (literal->size < 0 || literal->size > __BIFL_RECORD_ARGUMENTS_MAX)
        return CLK_INVALID_ARG_SIZE;
    __constant char *name = __clcc_dse_kernel_name(invoke);
    uint name_length = 0;
    while (name_length < __BIFL_RECORD_NAME_MAX && name[name_length] != 0)
        name_length++;
    // The name and its terminating zero must fit the record.
    if (name_length == __BIFL_RECORD_NAME_MAX)
        return CLK_ENQUEUE_FAILURE;
    volatile __global uint *counter = (volatile __global uint *)__bifl_dse_commit_ptr;
    if (counter == 0)
        return CLK_ENQUEUE_FAILURE;
    long at = __bifl_enqueue_take_record(q);
    if (at < 0)
        return CLK_DEVICE_QUEUE_FULL;

    __global struct __bifl_enqueue_record *r =
        (__global struct __bifl_enqueue_record *)((__global uchar *)q + __BIFL_RECORD_AREA + at);
    r->unused0 = 0;
    for (uint i = 0; i < __BIFL_RECORD_NAME_MAX; i++)
        r->kernel_name[i] = i < name_length ? name[i] : 0;
    const __generic uchar *arguments = (const __generic uchar *)block;
    for (int i = 0; i < __BIFL_RECORD_ARGUMENTS_MAX; i++)
        r->arguments[i] = i < literal->size ? arguments[i] : 0;
    r->unused1 = 0;
    r->work_dim = range.workDimension;
    for (uint i = 0; i < 3; i++) {
        r->global_size[i] = range.globalWorkSize[i];
        r->local_size[i] = range.localWorkSize[i];
        r->global_offset[i] = range.globalWorkOffset[i];
    }
    r->queue = q->owner;
    r->parent = __bifl_owner_payload;
    r->local_count = local_count;
    for (uint i = 0; i < __BIFL_RECORD_LOCALS_MAX; i++)
        r->local_sizes[i] = i < local_count ? local_sizes[i] : 0;
    // The record is whole before the counter covers it.
    __sync_synchronize();
    __sync_fetch_and_umax(counter, (uint)at + __BIFL_RECORD_SIZE);
    return CLK_SUCCESS;
}

int __enqueue_kernel_basic(queue_t queue, kernel_enqueue_flags_t flags, ndrange_t range, __generic void *invoke,
                           __generic void *block)
{
    return __bifl_enqueue(queue, range, invoke, block, 0, 0);
}

// With the sizes of the block's local-memory arguments.
int __enqueue_kernel_varargs(queue_t queue, kernel_enqueue_flags_t flags, ndrange_t range, __generic void *invoke,
                             __generic void *block, uint count, __private size_t *sizes)
{
    return __bifl_enqueue(queue, range, invoke, block, count, sizes);
}

// An event list is a list exactly when there are events, each a valid
// event.
static bool __bifl_event_list_valid(uint num_events, const __generic clk_event_t *wait_list)
{
    if ((wait_list == 0) != (num_events == 0))
        return false;
    for (uint i = 0; i < num_events; i++)
        if (!is_valid_event(wait_list[i]))
            return false;
    return true;
}

// The events of an enqueue: no event the device holds can be waited for,
// nor one made for the child (see the top).
static int __bifl_enqueue_events(queue_t queue, uint num_events, const __generic clk_event_t *wait_list,
                                 __generic clk_event_t *event_ret)
{
    if (!__bifl_queue_valid(queue))
        return CLK_INVALID_QUEUE;
    if (!__bifl_event_list_valid(num_events, wait_list))
        return CLK_INVALID_EVENT_WAIT_LIST;
    if (num_events != 0)
        return CLK_ENQUEUE_FAILURE;
    return event_ret != 0 ? CLK_EVENT_ALLOCATION_FAILURE : CLK_SUCCESS;
}

int __enqueue_kernel_basic_events(queue_t queue, kernel_enqueue_flags_t flags, ndrange_t range, uint num_events,
                                  const __generic clk_event_t *wait_list, __generic clk_event_t *event_ret,
                                  __generic void *invoke, __generic void *block)
{
    int status = __bifl_enqueue_events(queue, num_events, wait_list, event_ret);
    return status != CLK_SUCCESS ? status : __bifl_enqueue(queue, range, invoke, block, 0, 0);
}

int __enqueue_kernel_events_varargs(queue_t queue, kernel_enqueue_flags_t flags, ndrange_t range, uint num_events,
                                    const __generic clk_event_t *wait_list, __generic clk_event_t *event_ret,
                                    __generic void *invoke, __generic void *block, uint count,
                                    __private size_t *sizes)
{
    int status = __bifl_enqueue_events(queue, num_events, wait_list, event_ret);
    return status != CLK_SUCCESS ? status : __bifl_enqueue(queue, range, invoke, block, count, sizes);
}

// A marker waits for a non-empty list of events; without an event to give
// back it has nothing to do, and none can be made for it.
__BIFL_OVL int enqueue_marker(queue_t queue, uint num_events, const __generic clk_event_t *wait_list,
                              __generic clk_event_t *event_ret)
{
    if (!__bifl_queue_valid(queue))
        return CLK_INVALID_QUEUE;
    if (num_events == 0 || !__bifl_event_list_valid(num_events, wait_list))
        return CLK_INVALID_EVENT_WAIT_LIST;
    return event_ret != 0 ? CLK_EVENT_ALLOCATION_FAILURE : CLK_SUCCESS;
}
