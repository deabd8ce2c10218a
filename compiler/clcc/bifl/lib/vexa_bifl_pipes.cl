// Pipe built-ins (the functions the front end calls for read_pipe,
// write_pipe, the reservations and the queries) on the runtime's pipe
// storage: a 44-byte header whose first words are the maximum packet count
// and the packet size, the packets, then 12 bytes of state per packet.
//
// Every operation holds the pipe's lock word while it changes the pipe's
// state, so each is atomic towards the others. Each slot's state word says
// whether it is free, reserved for writing, holds a committed packet, or is
// reserved for reading; writes take free slots and reads committed ones, in
// ring order from the write and read positions, so a slot is reused only
// once it is free. A reservation id is (first slot << 32) | packets, never 0
// (0 is CLK_NULL_RESERVE_ID).

struct __bifl_pipe {
    uint max_packets;
    uint packet_size;
    uint lock;
    uint read_position;  // slot of the next packet to read
    uint write_position; // next slot to write
    uint readable;       // packets committed and not yet reserved for reading
    uint unused[5];
};

enum { __BIFL_SLOT_FREE = 0, __BIFL_SLOT_WRITING = 1, __BIFL_SLOT_FULL = 2, __BIFL_SLOT_READING = 3 };

// Set by the runtime for its diagnostics; the pipe functions keep it.
__global int *__global __pipe_log_buffer = 0;

void __set_pipe_log_buffer(__global int *buffer)
{
    __pipe_log_buffer = buffer;
}

// A spin lock on a word: 0 free, 1 held.
void __lock(volatile __generic uint *lock)
{
    while (__sync_val_compare_and_swap(lock, 0u, 1u) != 0u)
        ;
}

void __unlock(volatile __generic uint *lock)
{
    __sync_synchronize();
    __sync_lock_release(lock);
}

#define __BIFL_PIPE(p) __builtin_astype((p), __global struct __bifl_pipe *)

static __global uchar *__bifl_pipe_packet(__global struct __bifl_pipe *q, uint position)
{
    return (__global uchar *)(q + 1) + (size_t)(position % q->max_packets) * q->packet_size;
}

static volatile __global uint *__bifl_pipe_state(__global struct __bifl_pipe *q, uint position)
{
    __global uchar *states = (__global uchar *)(q + 1) + (size_t)q->max_packets * q->packet_size;
    return (volatile __global uint *)(states + (size_t)(position % q->max_packets) * 12);
}

// Positions stay below the slot count, so they never wrap unevenly. The
// sum is kept in 32 bits: past the slot count it wraps once at most.
static uint __bifl_pipe_advance(__global struct __bifl_pipe *q, uint position, uint count)
{
    const uint step = count % q->max_packets;
    const uint room = q->max_packets - position;
    return step >= room ? step - room : position + step;
}

static void __bifl_pipe_copy(__generic uchar *dst, const __generic uchar *src, uint size)
{
    for (uint i = 0; i < size; i++)
        dst[i] = src[i];
}

static ulong __bifl_pipe_id_bits(reserve_id_t id)
{
    return (ulong)__builtin_astype(id, __generic void *);
}

static reserve_id_t __bifl_pipe_id(uint first, uint count)
{
    ulong bits = count == 0 ? 0 : ((ulong)first << 32) | count;
    return __builtin_astype((__generic void *)bits, reserve_id_t);
}

// Whether the count slots from position on (count at most the slot count)
// are all in the given state.
static bool __bifl_pipe_slots_are(__global struct __bifl_pipe *q, uint position, uint count, uint state)
{
    if (count == 0 || count > q->max_packets)
        return false;
    for (uint i = 0; i < count; i++)
        if (*__bifl_pipe_state(q, position + i) != state)
            return false;
    return true;
}

static void __bifl_pipe_mark(__global struct __bifl_pipe *q, uint position, uint count, uint state)
{
    for (uint i = 0; i < count; i++)
        *__bifl_pipe_state(q, position + i) = state;
}

// Read or write one packet outside a reservation: 0, or -1 when the pipe
// is empty or full.
int __read_pipe_2(read_only pipe int p, __generic void *ptr, uint size, uint align)
{
    __global struct __bifl_pipe *q = __BIFL_PIPE(p);
    int result = -1;
    __lock(&q->lock);
    uint position = q->read_position;
    if (__bifl_pipe_slots_are(q, position, 1, __BIFL_SLOT_FULL)) {
        __bifl_pipe_copy((__generic uchar *)ptr, __bifl_pipe_packet(q, position), q->packet_size);
        __bifl_pipe_mark(q, position, 1, __BIFL_SLOT_FREE);
        q->read_position = __bifl_pipe_advance(q, position, 1);
        q->readable--;
        result = 0;
    }
    __unlock(&q->lock);
    return result;
}

int __write_pipe_2(write_only pipe int p, const __generic void *ptr, uint size, uint align)
{
    __global struct __bifl_pipe *q = __BIFL_PIPE(p);
    int result = -1;
    __lock(&q->lock);
    uint position = q->write_position;
    if (__bifl_pipe_slots_are(q, position, 1, __BIFL_SLOT_FREE)) {
        __bifl_pipe_copy(__bifl_pipe_packet(q, position), (const __generic uchar *)ptr, q->packet_size);
        __bifl_pipe_mark(q, position, 1, __BIFL_SLOT_FULL);
        q->write_position = __bifl_pipe_advance(q, position, 1);
        q->readable++;
        result = 0;
    }
    __unlock(&q->lock);
    return result;
}

// Packet index of a reservation: 0, or -1 for an invalid id or an index
// beyond it.
int __read_pipe_4(read_only pipe int p, reserve_id_t id, uint index, __generic void *ptr, uint size, uint align)
{
    __global struct __bifl_pipe *q = __BIFL_PIPE(p);
    ulong bits = __bifl_pipe_id_bits(id);
    if (bits == 0 || index >= (uint)bits)
        return -1;
    __bifl_pipe_copy((__generic uchar *)ptr, __bifl_pipe_packet(q, (uint)(bits >> 32) + index), q->packet_size);
    return 0;
}

int __write_pipe_4(write_only pipe int p, reserve_id_t id, uint index, const __generic void *ptr, uint size,
                   uint align)
{
    __global struct __bifl_pipe *q = __BIFL_PIPE(p);
    ulong bits = __bifl_pipe_id_bits(id);
    if (bits == 0 || index >= (uint)bits)
        return -1;
    __bifl_pipe_copy(__bifl_pipe_packet(q, (uint)(bits >> 32) + index), (const __generic uchar *)ptr,
                     q->packet_size);
    return 0;
}

// Under the lock: the count slots from *position on, when all are in state
// want, become state mark and *position moves past them.
static bool __bifl_pipe_take(__global struct __bifl_pipe *q, __global uint *position, uint count, uint want,
                             uint mark, __private uint *first)
{
    if (!__bifl_pipe_slots_are(q, *position, count, want))
        return false;
    *first = *position;
    __bifl_pipe_mark(q, *first, count, mark);
    *position = __bifl_pipe_advance(q, *first, count);
    return true;
}

reserve_id_t __reserve_read_pipe(read_only pipe int p, uint count, uint size, uint align)
{
    __global struct __bifl_pipe *q = __BIFL_PIPE(p);
    uint first = 0, got = 0;
    __lock(&q->lock);
    if (__bifl_pipe_take(q, &q->read_position, count, __BIFL_SLOT_FULL, __BIFL_SLOT_READING, &first)) {
        q->readable -= count;
        got = count;
    }
    __unlock(&q->lock);
    return __bifl_pipe_id(first, got);
}

reserve_id_t __reserve_write_pipe(write_only pipe int p, uint count, uint size, uint align)
{
    __global struct __bifl_pipe *q = __BIFL_PIPE(p);
    uint first = 0;
    __lock(&q->lock);
    bool taken = __bifl_pipe_take(q, &q->write_position, count, __BIFL_SLOT_FREE, __BIFL_SLOT_WRITING, &first);
    __unlock(&q->lock);
    return __bifl_pipe_id(first, taken ? count : 0);
}

// Commits: the read slots become free, the written packets readable. An
// invalid id commits nothing.
static void __bifl_pipe_commit(__global struct __bifl_pipe *q, reserve_id_t id, uint state)
{
    ulong bits = __bifl_pipe_id_bits(id);
    if (bits == 0)
        return;
    __lock(&q->lock);
    __bifl_pipe_mark(q, (uint)(bits >> 32), (uint)bits, state);
    if (state == __BIFL_SLOT_FULL)
        q->readable += (uint)bits;
    __unlock(&q->lock);
}

void __commit_read_pipe(read_only pipe int p, reserve_id_t id, uint size, uint align)
{
    __bifl_pipe_commit(__BIFL_PIPE(p), id, __BIFL_SLOT_FREE);
}

void __commit_write_pipe(write_only pipe int p, reserve_id_t id, uint size, uint align)
{
    __bifl_pipe_commit(__BIFL_PIPE(p), id, __BIFL_SLOT_FULL);
}

// Work-group forms: the first work-item reserves or commits for all; the
// reservation reaches the others through a reduction in which only it
// contributes, the commit waits for every work-item's packets.
reserve_id_t __work_group_reserve_read_pipe(read_only pipe int p, uint count, uint size, uint align)
{
    ulong mine = get_local_linear_id() == 0 ? __bifl_pipe_id_bits(__reserve_read_pipe(p, count, size, align)) : 0;
    return __builtin_astype((__generic void *)work_group_reduce_add(mine), reserve_id_t);
}

reserve_id_t __work_group_reserve_write_pipe(write_only pipe int p, uint count, uint size, uint align)
{
    ulong mine = get_local_linear_id() == 0 ? __bifl_pipe_id_bits(__reserve_write_pipe(p, count, size, align)) : 0;
    return __builtin_astype((__generic void *)work_group_reduce_add(mine), reserve_id_t);
}

void __work_group_commit_read_pipe(read_only pipe int p, reserve_id_t id, uint size, uint align)
{
    barrier(CLK_GLOBAL_MEM_FENCE);
    if (get_local_linear_id() == 0)
        __commit_read_pipe(p, id, size, align);
}

void __work_group_commit_write_pipe(write_only pipe int p, reserve_id_t id, uint size, uint align)
{
    barrier(CLK_GLOBAL_MEM_FENCE);
    if (get_local_linear_id() == 0)
        __commit_write_pipe(p, id, size, align);
}

// Sub-group forms: lane 0 of the sub-group acts, the id is broadcast from
// it; the lanes run together, so their packets precede the commit.
uint __bifl_pipe_lane_id(void) __asm("llvm.drovane.1470");

reserve_id_t __sub_group_reserve_read_pipe(read_only pipe int p, uint count, uint size, uint align)
{
    ulong mine = __bifl_pipe_lane_id() == 0 ? __bifl_pipe_id_bits(__reserve_read_pipe(p, count, size, align)) : 0;
    return __builtin_astype((__generic void *)sub_group_broadcast(mine, 0u), reserve_id_t);
}

reserve_id_t __sub_group_reserve_write_pipe(write_only pipe int p, uint count, uint size, uint align)
{
    ulong mine = __bifl_pipe_lane_id() == 0 ? __bifl_pipe_id_bits(__reserve_write_pipe(p, count, size, align)) : 0;
    return __builtin_astype((__generic void *)sub_group_broadcast(mine, 0u), reserve_id_t);
}

void __sub_group_commit_read_pipe(read_only pipe int p, reserve_id_t id, uint size, uint align)
{
    __sync_synchronize();
    if (__bifl_pipe_lane_id() == 0)
        __commit_read_pipe(p, id, size, align);
}

void __sub_group_commit_write_pipe(write_only pipe int p, reserve_id_t id, uint size, uint align)
{
    __sync_synchronize();
    if (__bifl_pipe_lane_id() == 0)
        __commit_write_pipe(p, id, size, align);
}

// The packets committed for reading, and the capacity.
uint __get_pipe_num_packets_ro(read_only pipe int p, uint size, uint align)
{
    return __sync_fetch_and_add(&__BIFL_PIPE(p)->readable, 0u);
}

uint __get_pipe_num_packets_wo(write_only pipe int p, uint size, uint align)
{
    return __sync_fetch_and_add(&__BIFL_PIPE(p)->readable, 0u);
}

uint __get_pipe_max_packets_ro(read_only pipe int p, uint size, uint align)
{
    return __BIFL_PIPE(p)->max_packets;
}

uint __get_pipe_max_packets_wo(write_only pipe int p, uint size, uint align)
{
    return __BIFL_PIPE(p)->max_packets;
}

__attribute__((overloadable)) bool is_valid_reserve_id(reserve_id_t id)
{
    return __bifl_pipe_id_bits(id) != 0;
}
