// Device-side enqueue: the ND-range constructors, the default queue, the
// device's events, the kernel queries, and the enqueue of a block, which
// appends a record to the on-device queue's storage for the runtime to
// start once the parent's GPU work is done. The runtime starts a child
// after no device event and completes no event for one, so an enqueue
// waits only for events already complete (a user event set, or a marker
// over such events), and only a marker gives an event back.

#define __BIFL_OVL __attribute__((overloadable))

// The address of the device's default queue, written by the runtime.
extern __global ulong __bifl_default_cmd_queue;

__BIFL_OVL queue_t get_default_queue(void)
{
    return __builtin_astype((__generic void *)__bifl_default_cmd_queue, queue_t);
}

// ndrange_t as user code and the compiler's prelude lay it out: Clang's
// own header keeps the offset first. Values of it go through bytes only,
// so that no access of the one struct type is taken for the other's.
struct __bifl_range {
    uint work_dim;
    size_t global_work_size[3];
    size_t local_work_size[3];
    size_t global_work_offset[3];
};

static struct __bifl_range __bifl_range_of(ndrange_t range)
{
    struct __bifl_range r;
    __builtin_memcpy(&r, &range, sizeof r);
    return r;
}

// The dimensions from dims on are the neutral ones: offset 0, size 1.
static ndrange_t __bifl_ndrange(uint dims, const size_t *offset, const size_t *gsize, const size_t *lsize)
{
    struct __bifl_range r;
    r.work_dim = dims;
    for (uint i = 0; i < 3; i++) {
        r.global_work_offset[i] = i < dims && offset != 0 ? offset[i] : 0;
        r.global_work_size[i] = i < dims ? gsize[i] : 1;
        // A local size of 0 lets the runtime choose it.
        r.local_work_size[i] = i < dims ? (lsize != 0 ? lsize[i] : 0) : 1;
    }
    ndrange_t range;
    __builtin_memcpy(&range, &r, sizeof range);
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

// The on-device queue's storage: the record area's capacity, the bytes of
// it handed out so far and the bytes of it known complete (both zero at
// creation; they only grow), then the runtime's queue object. Records
// follow from byte 24 on.
struct __bifl_device_queue {
    uint capacity;
    uint allocated;
    uint committed;
    uint unused;
    ulong owner;
};

// One enqueue (400 bytes): what the runtime reads, and the mark its writer
// sets last, once the rest of the record is written.
struct __bifl_enqueue_record {
    uint status;
    char kernel_name[128];
    uchar arguments[128];
    uint unused;
    uint work_dim;
    ulong global_size[3];
    ulong local_size[3];
    ulong global_offset[3];
    ulong queue;
    ulong parent;
    uint local_count;
    ulong local_sizes[3];
    uint end_mark;
};

#define __BIFL_RECORD_SIZE 400u
#define __BIFL_RECORD_AREA 24
#define __BIFL_RECORD_NAME_MAX 128
#define __BIFL_RECORD_ARGUMENTS_MAX 128
#define __BIFL_RECORD_LOCALS_MAX 3
#define __BIFL_RECORD_END_MARK 0x45444E45u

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
// call by its constant string, once the invoke function is a constant,
// which it is only where the enqueue is inlined into its caller: the
// enqueue and its entry points are always inlined.
__constant char *__clcc_dse_kernel_name(__generic void *invoke);
#define __BIFL_ENQUEUE_INLINE __attribute__((always_inline))

// A queue the runtime made: storage with its queue object.
static bool __bifl_queue_valid(queue_t queue)
{
    __global struct __bifl_device_queue *q = __builtin_astype(queue, __global struct __bifl_device_queue *);
    return q != 0 && q->owner != 0;
}

static __global struct __bifl_enqueue_record *__bifl_queue_record(__global struct __bifl_device_queue *q, uint at)
{
    return (__global struct __bifl_enqueue_record *)((__global uchar *)q + __BIFL_RECORD_AREA + at);
}

// The next record of a valid queue's area, or none (0) when it is full; a
// full area stays full (records are never reused).
__BIFL_OVL __global void *new_queue_entry(queue_t queue)
{
    if (!__bifl_queue_valid(queue))
        return 0;
    __global struct __bifl_device_queue *q = __builtin_astype(queue, __global struct __bifl_device_queue *);
    volatile __global uint *allocated = &q->allocated;
    uint at = *allocated;
    for (;;) {
        if (at > q->capacity || q->capacity - at < __BIFL_RECORD_SIZE)
            return 0;
        uint found = __sync_val_compare_and_swap(allocated, at, at + __BIFL_RECORD_SIZE);
        if (found == at)
            return __bifl_queue_record(q, at);
        at = found;
    }
}

// Publishes a record that new_queue_entry gave and that is now whole: its
// end mark, the queue's complete part advanced over every record whose
// writer has finished (so it never covers one still being written, and
// nobody waits for a slower writer), and the command's counter raised to
// the record's end.
__BIFL_OVL void commit_queue_entry(queue_t queue, __global void *entry)
{
    __global struct __bifl_device_queue *q = __builtin_astype(queue, __global struct __bifl_device_queue *);
    __global struct __bifl_enqueue_record *r = (__global struct __bifl_enqueue_record *)entry;
    uint at = (uint)((__global uchar *)r - ((__global uchar *)q + __BIFL_RECORD_AREA));
    __sync_synchronize();
    ((volatile __global struct __bifl_enqueue_record *)r)->end_mark = __BIFL_RECORD_END_MARK;
    __sync_synchronize();
    // Each writer carries the complete part as far as the whole records
    // reach, past its own: a writer that found an earlier one unfinished
    // left its record for that one to cover.
    volatile __global uint *committed = &q->committed;
    uint done = *committed;
    while (done < *(volatile __global uint *)&q->allocated) {
        volatile __global struct __bifl_enqueue_record *next = __bifl_queue_record(q, done);
        if (next->end_mark != __BIFL_RECORD_END_MARK)
            break;
        uint found = __sync_val_compare_and_swap(committed, done, done + __BIFL_RECORD_SIZE);
        done = found == done ? done + __BIFL_RECORD_SIZE : found;
    }
    volatile __global uint *counter = (volatile __global uint *)__bifl_dse_commit_ptr;
    if (counter != 0)
        __sync_fetch_and_umax(counter, at + __BIFL_RECORD_SIZE);
}

// The enqueue flags need nothing here: the runtime starts a child only
// after its parent's work is complete, which every flag allows.
static __BIFL_ENQUEUE_INLINE int __bifl_enqueue(queue_t queue, ndrange_t ndrange, __generic void *invoke,
                                                __generic void *block, uint local_count,
                                                const __private size_t *local_sizes)
{
    if (!__bifl_queue_valid(queue))
        return CLK_INVALID_QUEUE;
    __global struct __bifl_device_queue *q = __builtin_astype(queue, __global struct __bifl_device_queue *);
    const struct __bifl_range range = __bifl_range_of(ndrange);
    if (range.work_dim < 1 || range.work_dim > 3)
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
    if (__bifl_dse_commit_ptr == 0)
        return CLK_ENQUEUE_FAILURE;
    __global struct __bifl_enqueue_record *r = (__global struct __bifl_enqueue_record *)new_queue_entry(queue);
    if (r == 0)
        return CLK_DEVICE_QUEUE_FULL;

    r->status = 0;
    for (uint i = 0; i < __BIFL_RECORD_NAME_MAX; i++)
        r->kernel_name[i] = i < name_length ? name[i] : 0;
    const __generic uchar *arguments = (const __generic uchar *)block;
    for (int i = 0; i < __BIFL_RECORD_ARGUMENTS_MAX; i++)
        r->arguments[i] = i < literal->size ? arguments[i] : 0;
    r->unused = 0;
    r->work_dim = range.work_dim;
    for (uint i = 0; i < 3; i++) {
        r->global_size[i] = range.global_work_size[i];
        r->local_size[i] = range.local_work_size[i];
        r->global_offset[i] = range.global_work_offset[i];
    }
    r->queue = q->owner;
    r->parent = __bifl_owner_payload;
    r->local_count = local_count;
    for (uint i = 0; i < __BIFL_RECORD_LOCALS_MAX; i++)
        r->local_sizes[i] = i < local_count ? local_sizes[i] : 0;
    commit_queue_entry(queue, r);
    return CLK_SUCCESS;
}

__BIFL_ENQUEUE_INLINE int __enqueue_kernel_basic(queue_t queue, kernel_enqueue_flags_t flags, ndrange_t range,
                                                 __generic void *invoke, __generic void *block)
{
    return __bifl_enqueue(queue, range, invoke, block, 0, 0);
}

// With the sizes of the block's local-memory arguments.
__BIFL_ENQUEUE_INLINE int __enqueue_kernel_varargs(queue_t queue, kernel_enqueue_flags_t flags, ndrange_t range,
                                                   __generic void *invoke, __generic void *block, uint count,
                                                   __private size_t *sizes)
{
    return __bifl_enqueue(queue, range, invoke, block, count, sizes);
}

// The device's events live in the pool the runtime describes at
// `__bifl_event_buffer`: the list of released events (zero when empty),
// the pool's first address and end, and the first address never handed
// out (global addresses). The GPU has atomics on words only, so each
// shared field changes in its low word alone. The list's head packs the
// first released event's place in the pool plus one in the word's low
// half and a count of the head's changes in its high half, so that a
// work-item whose view of the head went stale, however the events were
// taken and given back meanwhile (up to 65535 times), fails its
// compare-and-swap instead of taking an event that is in use; a place
// needs 16 bits, so the pool hands out at most 65535 events. The first
// address never handed out advances in its low word only: the address is
// the first event's plus that word's distance from the first event's low
// word, which holds also where the pool crosses a 4 GiB boundary.
extern __global ulong __bifl_event_buffer;

struct __bifl_event_admin {
    ulong free_list;
    ulong first_event;
    ulong last_event;
    ulong next_unused;
};

#define __BIFL_EVENT_PLACES 0xFFFFu

// An event: its status (CL_SUBMITTED until a user event is set, then
// CL_COMPLETE or an error), its references (0 once released; the event is
// then on the free list, `next` holding the next one's place plus one, or
// 0) and what made it.
struct __bifl_event {
    ulong next;
    int status;
    int references;
    uint kind;
    uint unused[3];
};

enum { __BIFL_EVENT_USER = 1, __BIFL_EVENT_MARKER = 2 };

static __global struct __bifl_event_admin *__bifl_event_pool(void)
{
    return (__global struct __bifl_event_admin *)__bifl_event_buffer;
}

// The low word of a 64-bit field (the target is little-endian).
static volatile __global uint *__bifl_low_word(volatile __global ulong *field)
{
    return (volatile __global uint *)field;
}

// The address whose low word is `low`, at most 4 GiB past the first event.
static ulong __bifl_event_address(__global struct __bifl_event_admin *pool, uint low)
{
    return pool->first_event + (uint)(low - (uint)pool->first_event);
}

// The live event of the pool that `event` is, or none: only addresses the
// pool handed out, on an event's boundary, are followed.
static __global struct __bifl_event *__bifl_event_of(clk_event_t event)
{
    __global struct __bifl_event_admin *pool = __bifl_event_pool();
    if (pool == 0)
        return 0;
    ulong at = (ulong)__builtin_astype(event, __generic void *);
    ulong handed_out = __bifl_event_address(pool, *__bifl_low_word(&pool->next_unused));
    if (at < pool->first_event || at >= handed_out || handed_out > pool->last_event ||
        (at - pool->first_event) % sizeof(struct __bifl_event) != 0)
        return 0;
    __global struct __bifl_event *e = (__global struct __bifl_event *)at;
    return ((volatile __global struct __bifl_event *)e)->references > 0 ? e : 0;
}

#define __BIFL_EVENT_HEAD(changes, place) ((((uint)(changes) & 0xFFFFu) << 16) | ((uint)(place) & 0xFFFFu))

// Gives a released event back to the free list.
static void __bifl_event_push(__global struct __bifl_event_admin *pool, __global struct __bifl_event *e)
{
    uint place = (uint)(((ulong)e - pool->first_event) / sizeof(struct __bifl_event)) + 1;
    volatile __global uint *head = __bifl_low_word(&pool->free_list);
    uint old = *head;
    for (;;) {
        e->next = old & 0xFFFFu;
        uint found = __sync_val_compare_and_swap(head, old, __BIFL_EVENT_HEAD((old >> 16) + 1, place));
        if (found == old)
            return;
        old = found;
    }
}

// Takes the first released event, or none. The event read under a stale
// head may be in use again, with another `next`: the head's change count
// then refuses the swap.
static __global struct __bifl_event *__bifl_event_pop(__global struct __bifl_event_admin *pool)
{
    volatile __global uint *head = __bifl_low_word(&pool->free_list);
    uint old = *head;
    for (;;) {
        uint place = old & 0xFFFFu;
        if (place == 0)
            return 0;
        volatile __global struct __bifl_event *e =
            (volatile __global struct __bifl_event *)(pool->first_event +
                                                      (ulong)(place - 1) * sizeof(struct __bifl_event));
        __sync_synchronize();
        uint next = (uint)e->next;
        uint found = __sync_val_compare_and_swap(head, old, __BIFL_EVENT_HEAD((old >> 16) + 1, next));
        if (found == old)
            return (__global struct __bifl_event *)e;
        old = found;
    }
}

// A new event of the given kind and status with one reference, or none
// when the pool is used up and nothing was released.
static __global struct __bifl_event *__bifl_event_new(uint kind, int status)
{
    __global struct __bifl_event_admin *pool = __bifl_event_pool();
    if (pool == 0)
        return 0;
    __global struct __bifl_event *e = 0;
    volatile __global uint *next = __bifl_low_word(&pool->next_unused);
    uint low = *next;
    while (e == 0) {
        ulong at = __bifl_event_address(pool, low);
        if (at > pool->last_event || pool->last_event - at < sizeof(struct __bifl_event) ||
            (at - pool->first_event) / sizeof(struct __bifl_event) >= __BIFL_EVENT_PLACES)
            break;
        uint found = __sync_val_compare_and_swap(next, low, low + (uint)sizeof(struct __bifl_event));
        if (found == low)
            e = (__global struct __bifl_event *)at;
        low = found;
    }
    if (e == 0)
        e = __bifl_event_pop(pool);
    if (e == 0)
        return 0;
    e->next = 0;
    e->status = status;
    e->kind = kind;
    __sync_synchronize();
    ((volatile __global struct __bifl_event *)e)->references = 1;
    return e;
}

static clk_event_t __bifl_event_handle(__global struct __bifl_event *e)
{
    return __builtin_astype((__generic void *)e, clk_event_t);
}

// CLK_NULL_EVENT, and anything else the pool did not hand out or that was
// released, is no event.
__BIFL_OVL bool is_valid_event(clk_event_t event)
{
    return __bifl_event_of(event) != 0;
}

__BIFL_OVL clk_event_t create_user_event(void)
{
    __global struct __bifl_event *e = __bifl_event_new(__BIFL_EVENT_USER, CL_SUBMITTED);
    if (e == 0)
        return CLK_NULL_EVENT;
    return __bifl_event_handle(e);
}

// Moves a live event's references by `step`, never from 0 (a released
// event takes no further reference); the count it moved from, or 0.
static int __bifl_event_count(clk_event_t event, int step)
{
    __global struct __bifl_event *e = __bifl_event_of(event);
    if (e == 0)
        return 0;
    volatile __global int *references = &e->references;
    int n = *references;
    while (n > 0) {
        int found = __sync_val_compare_and_swap(references, n, n + step);
        if (found == n)
            return n;
        n = found;
    }
    return 0;
}

__BIFL_OVL void retain_event(clk_event_t event)
{
    __bifl_event_count(event, 1);
}

// The last release gives the event back to the pool.
__BIFL_OVL void release_event(clk_event_t event)
{
    if (__bifl_event_count(event, -1) == 1) {
        __global struct __bifl_event *e = (__global struct __bifl_event *)__builtin_astype(event, __generic void *);
        __bifl_event_push(__bifl_event_pool(), e);
    }
}

// A user event is set once, to CL_COMPLETE or an error.
__BIFL_OVL void set_user_event_status(clk_event_t event, int status)
{
    __global struct __bifl_event *e = __bifl_event_of(event);
    if (e == 0 || e->kind != __BIFL_EVENT_USER || status > CL_COMPLETE)
        return;
    __sync_val_compare_and_swap(&e->status, CL_SUBMITTED, status);
}

// A marker runs nothing: its execution takes no time. Other events have
// no profiling information the device could capture.
__BIFL_OVL void capture_event_profiling_info(clk_event_t event, clk_profiling_info name, __global void *value)
{
    __global struct __bifl_event *e = __bifl_event_of(event);
    if (e == 0 || e->kind != __BIFL_EVENT_MARKER || name != CLK_PROFILING_COMMAND_EXEC_TIME || value == 0)
        return;
    __global ulong *times = (__global ulong *)value;
    times[0] = 0;
    times[1] = 0;
}

// A wait list is a list exactly when there are events, each an event of
// the pool (CLK_INVALID_EVENT_WAIT_LIST). With an event not complete, the
// enqueue cannot be ordered after it (CLK_ENQUEUE_FAILURE); an error
// status is not complete.
static int __bifl_wait_list(uint num_events, const __generic clk_event_t *wait_list)
{
    if ((wait_list == 0) != (num_events == 0))
        return CLK_INVALID_EVENT_WAIT_LIST;
    int status = CLK_SUCCESS;
    for (uint i = 0; i < num_events; i++) {
        __global struct __bifl_event *e = __bifl_event_of(wait_list[i]);
        if (e == 0)
            return CLK_INVALID_EVENT_WAIT_LIST;
        if (((volatile __global struct __bifl_event *)e)->status != CL_COMPLETE)
            status = CLK_ENQUEUE_FAILURE;
    }
    return status;
}

// The events of a kernel enqueue: nothing completes an event made for the
// child (see the top), so none is given.
static int __bifl_enqueue_events(queue_t queue, uint num_events, const __generic clk_event_t *wait_list,
                                 __generic clk_event_t *event_ret)
{
    if (!__bifl_queue_valid(queue))
        return CLK_INVALID_QUEUE;
    int status = __bifl_wait_list(num_events, wait_list);
    if (status != CLK_SUCCESS)
        return status;
    return event_ret != 0 ? CLK_EVENT_ALLOCATION_FAILURE : CLK_SUCCESS;
}

__BIFL_ENQUEUE_INLINE int __enqueue_kernel_basic_events(queue_t queue, kernel_enqueue_flags_t flags, ndrange_t range,
                                                        uint num_events, const __generic clk_event_t *wait_list,
                                                        __generic clk_event_t *event_ret, __generic void *invoke,
                                                        __generic void *block)
{
    int status = __bifl_enqueue_events(queue, num_events, wait_list, event_ret);
    return status != CLK_SUCCESS ? status : __bifl_enqueue(queue, range, invoke, block, 0, 0);
}

__BIFL_ENQUEUE_INLINE int __enqueue_kernel_events_varargs(queue_t queue, kernel_enqueue_flags_t flags,
                                                          ndrange_t range, uint num_events,
                                                          const __generic clk_event_t *wait_list,
                                                          __generic clk_event_t *event_ret, __generic void *invoke,
                                                          __generic void *block, uint count, __private size_t *sizes)
{
    int status = __bifl_enqueue_events(queue, num_events, wait_list, event_ret);
    return status != CLK_SUCCESS ? status : __bifl_enqueue(queue, range, invoke, block, count, sizes);
}

// A marker waits for a non-empty list of events. Its event, when asked
// for, is complete: the events it waits for must be.
__BIFL_OVL int enqueue_marker(queue_t queue, uint num_events, const __generic clk_event_t *wait_list,
                              __generic clk_event_t *event_ret)
{
    if (!__bifl_queue_valid(queue))
        return CLK_INVALID_QUEUE;
    if (num_events == 0)
        return CLK_INVALID_EVENT_WAIT_LIST;
    int status = __bifl_wait_list(num_events, wait_list);
    if (status == CLK_INVALID_EVENT_WAIT_LIST || event_ret == 0)
        return status == CLK_INVALID_EVENT_WAIT_LIST ? status : CLK_SUCCESS;
    if (status != CLK_SUCCESS)
        return status;
    __global struct __bifl_event *e = __bifl_event_new(__BIFL_EVENT_MARKER, CL_COMPLETE);
    if (e == 0)
        return CLK_EVENT_ALLOCATION_FAILURE;
    *event_ret = __bifl_event_handle(e);
    return CLK_SUCCESS;
}

// The kernel queries of a block. The maximum work-group size and the
// preferred multiple are the ones every kernel of the device reports: the
// runtime writes the first into the high word of the event pool's first
// field, whose low word is the free list's head; a work-group of the range's local sizes
// is split into sub-groups of the device's sub-group size (the last one
// partial).
uint __get_kernel_work_group_size_impl(__generic void *invoke, __generic void *block)
{
    __global struct __bifl_event_admin *pool = __bifl_event_pool();
    if (pool == 0)
        return 0;
    return ((volatile __global uint *)&pool->free_list)[1];
}

uint __get_kernel_preferred_work_group_size_multiple_impl(__generic void *invoke, __generic void *block)
{
    return 8;
}

uint __get_kernel_max_sub_group_size_for_ndrange_impl(const __private ndrange_t *range, __generic void *invoke,
                                                      __generic void *block)
{
    return get_max_sub_group_size();
}

uint __get_kernel_sub_group_count_for_ndrange_impl(const __private ndrange_t *range, __generic void *invoke,
                                                   __generic void *block)
{
    uint size = get_max_sub_group_size();
    const struct __bifl_range r = __bifl_range_of(*range);
    uint items = 1;
    for (uint i = 0; i < r.work_dim && i < 3; i++)
        items *= (uint)r.local_work_size[i];
    return items / size + (items % size != 0);
}
