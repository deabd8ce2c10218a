// Command batches and their pool. A batch is built once and reused: its
// release rewinds the allocators and empties the lists, so recording a
// frame allocates no batch structures.

#include "gles/framebuffer/vexa_gles_cmd_batch.h"

#include <errno.h>
#include <new>
#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "gfx/core/vexa_gfx_query_pool.h"

// Pools GPU command batches in one row per kind, each row a fixed array of batches plus a stack of
// free indices. Acquire pops an index and blocks while the row is empty; the holder then adds
// resources, memory handles, query pools and callbacks, and release settles events, runs the
// callbacks, empties the lists and pushes the index back. Two semaphores per row share the work:
// `available` counts free batches and `mutex` guards the index stack. A batch must be cleared
// before init, and a pool likewise, because teardown after a failed init relies on the zeroed
// fields.
const uint32_t gles_cmd_batch_row_sizes[GLES_CMD_BATCH_KINDS] = {20, 64, 64};

namespace {

const uint64_t glesp_batch_slab_flags = CMEM_CHANNEL_FLAGS(23);
const uint32_t glesp_timer_query_type = 3;

uint32_t glesp_next_batch_id = 0; // atomic

void glesp_array_init(gles_growable_array *array, const gfx_host_allocator *allocator, uint32_t step)
{
    *array = {allocator, nullptr, 0, 0, step};
}

// Accepts a zeroed array that never went through glesp_array_init, which is the state of a batch
// whose init failed early: both pointers are null and nothing is freed.
void glesp_array_free(gles_growable_array *array)
{
    if (array->elements != nullptr && array->allocator != nullptr)
        gfx_host_free(array->allocator, array->elements);
    array->elements = nullptr;
    array->capacity = 0;
    array->count = 0;
}

// Room for one more element: 0 or 2, the array as it was on failure.
uint32_t glesp_array_reserve(gles_growable_array *array, uint32_t element_size)
{
    if (array->count < array->capacity)
        return 0;
    // A step of 0 counts as 1, which keeps the division below defined.
    uint32_t step = array->step != 0 ? array->step : 1;
    // Rounds up to the next multiple of the step above the count. With step 64 and 64 elements
    // held this gives (64 / 64 + 1) * 64 = 128; with step 1 and 3 elements it gives 4, so such
    // arrays grow on each push until reuse finds the room already there.
    uint32_t capacity = (array->count / step + 1) * step;
    void *grown = gfx_host_alloc(array->allocator, uint64_t(capacity) * element_size, 8);
    if (grown == nullptr)
        return 2;
    if (array->count != 0)
        memcpy(grown, array->elements, uint64_t(array->count) * element_size);
    if (array->elements != nullptr)
        gfx_host_free(array->allocator, array->elements);
    // The new block is installed only after the copy, so a failed allocation above leaves
    // elements, capacity and count untouched.
    array->elements = grown;
    array->capacity = capacity;
    return 0;
}

// T must be the type the array was filled with, since the array itself stores only untyped memory.
// The value is copied bytewise when the array grows, so T has to be trivially copyable.
template <typename T> uint32_t glesp_array_push(gles_growable_array *array, const T &value)
{
    if (glesp_array_reserve(array, sizeof(T)) != 0)
        return 2;
    static_cast<T *>(array->elements)[array->count++] = value;
    return 0;
}

template <typename T> T *glesp_array_data(const gles_growable_array *array)
{
    return static_cast<T *>(array->elements);
}

void glesp_sem_wait(sem_t *semaphore)
{
    // A signal can interrupt sem_wait before a token was taken. Returning then would let the
    // caller go on without owning the batch or the lock, so the wait is repeated.
    while (sem_wait(semaphore) != 0 && errno == EINTR) {
    }
}

void glesp_complete_if_unsubmitted(cmar_event *event)
{
    // Work that never reached the queue must not leave waiters hanging.
    if (event != nullptr && cmar_event_get_status(event) == 3)
        cmar_event_set_status(event, 0);
}

// Clears the pointer along with the reference, so a second release of the same batch finds null
// and drops nothing twice.
void glesp_drop_event(cmar_event **event)
{
    if (*event != nullptr)
        cmar_event_release(*event);
    *event = nullptr;
}

void glesp_row_term(gles_cmd_batch_row *row)
{
    // Takes a token for each batch in the row. The loop can finish only when the batches still in
    // use have been given back, so a batch that is never released blocks here for good.
    for (uint32_t i = 0; i < row->count; i++)
        glesp_sem_wait(&row->available);
    for (uint32_t i = 0; i < row->count; i++)
        gles_cmd_batch_term(&row->batches[i]);
    // A count of 0 means pool init stopped before both semaphores existed, or already destroyed
    // the mutex itself, so there is nothing to destroy.
    if (row->count != 0) {
        sem_destroy(&row->available);
        sem_destroy(&row->mutex);
    }
}

} // namespace

void gles_cmd_batch_clear(gles_cmd_batch *batch)
{
    // Zeroing comes first and the placement new second: the linear allocator is the one member
    // rebuilt by its constructor, and a later memset would wipe what that sets.
    memset(static_cast<void *>(batch), 0, sizeof(*batch));
    new (&batch->linear) gfx_linear_allocator();
}

uint32_t gles_cmd_batch_init(gles_cmd_batch *batch, gfx_backend_context *context, const gfx_host_allocator *allocator,
                             uint32_t kind, uint32_t index, uint32_t chunk_size)
{
    batch->kind = kind;
    batch->index = index;
    batch->pool = nullptr;
    // The linear allocator and the lists are handed the address of this copy, not the caller's
    // allocator. An initialised batch must therefore stay at its address.
    batch->allocator = *allocator;
    uint32_t status = gfx_cmd_memory_init(&batch->memory, context, chunk_size);
    if (status == 0)
        status = gfx_linear_allocator_init(&batch->linear, context, &batch->allocator, &batch->allocator, 0);
    if (status == 0) {
        status = cmem_slab_init(&batch->slab, context->ctx, 16, glesp_batch_slab_flags);
        // Remembers whether the slab exists, because term and release also run on batches whose
        // init stopped before or at this step.
        batch->slab_up = status == 0 ? 1 : 0;
    }
    // On failure `initialised` stays 0. The caller still has to call term, which then skips the
    // release and only tears down the members.
    if (status != 0)
        return status;
    glesp_array_init(&batch->resources, &batch->allocator, 64);
    glesp_array_init(&batch->memory_lists[0], &batch->allocator, 64);
    glesp_array_init(&batch->memory_lists[1], &batch->allocator, 64);
    glesp_array_init(&batch->callbacks, &batch->allocator, 1);
    glesp_array_init(&batch->query_pools, &batch->allocator, 1);
    // Starts at 1 because a stamp with generation 0 is rejected as naming no batch.
    batch->generation = 1;
    // Relaxed order is enough: ids only have to differ between threads, and no other data is
    // published through the counter. The first batch gets id 1.
    batch->id = __atomic_add_fetch(&glesp_next_batch_id, 1, __ATOMIC_RELAXED);
    batch->initialised = 1;
    return 0;
}

void gles_cmd_batch_term(gles_cmd_batch *batch)
{
    // Releasing first runs outstanding callbacks and drops held objects while the lists that name
    // them still exist; the frees below would lose them.
    if (batch->initialised != 0) {
        batch->pool = nullptr; // terminated in place, not given back
        gles_cmd_batch_release(batch);
    }
    gfx_cmd_memory_term(&batch->memory);
    glesp_array_free(&batch->callbacks);
    glesp_array_free(&batch->query_pools);
    glesp_array_free(&batch->memory_lists[0]);
    glesp_array_free(&batch->memory_lists[1]);
    glesp_array_free(&batch->resources);
    if (batch->slab_up != 0)
        cmem_slab_term(&batch->slab);
    batch->slab_up = 0;
    gfx_linear_allocator_term(&batch->linear);
    batch->initialised = 0;
}

void gles_cmd_batch_release(gles_cmd_batch *batch)
{
    glesp_complete_if_unsubmitted(batch->event);
    glesp_complete_if_unsubmitted(batch->event1);
    // Read after the two calls above, so work that was never submitted reports 0, as does a batch
    // without an event. This is the value that callbacks with `with_status` receive.
    int32_t status = batch->event != nullptr ? cmar_event_get_status(batch->event) : 0;

    auto **callbacks = glesp_array_data<gles_cmd_batch_callback *>(&batch->callbacks);
    // Callbacks run in the order they were added, before the events, query pools and resources are
    // dropped, so what the batch holds is still alive while they run.
    for (uint32_t i = 0; i < batch->callbacks.count; i++) {
        gles_cmd_batch_callback *callback = callbacks[i];
        if (callback->with_status != 0) {
            gles_cmd_batch_status record = {status, callback->user_data};
            callback->fn(&record);
        } else {
            callback->fn(callback->user_data);
        }
        gfx_host_free(&batch->allocator, callback);
    }
    // Only the count goes back to 0. The storage and its capacity stay for the next use of the
    // batch.
    batch->callbacks.count = 0;

    glesp_drop_event(&batch->event);
    glesp_drop_event(&batch->event1);
    glesp_drop_event(&batch->submission_event);
    for (cmar_dependency_list *&list : batch->deps) {
        if (list != nullptr)
            cmar_dependency_list_release(list);
        list = nullptr;
    }
    batch->memory_lists[0].count = 0;
    batch->memory_lists[1].count = 0;

    auto **pools = glesp_array_data<gfx_query_pool *>(&batch->query_pools);
    for (uint32_t i = 0; i < batch->query_pools.count; i++) {
        gfx_query_pool_term(pools[i]);
        gfx_host_free(&batch->allocator, pools[i]);
    }
    // The pools themselves are gone by now; resetting the count keeps a later release from freeing
    // them again.
    batch->query_pools.count = 0;

    auto *resources = glesp_array_data<gles_cmd_batch_resource>(&batch->resources);
    for (uint32_t i = 0; i < batch->resources.count; i++)
        resources[i].release(resources[i].object);
    batch->resources.count = 0;

    batch->draw_count = 0;
    batch->estimated_size = 0;
    batch->drawn = 0;
    __atomic_store_n(&batch->has_memory_refs, 0, __ATOMIC_SEQ_CST);
    batch->ctx = nullptr;
    batch->submitted = 0;
    if (batch->slab_up != 0)
        cmem_slab_reset(&batch->slab);
    (void)gfx_linear_allocator_reset(&batch->linear);
    // Ends this use of the batch: stamps taken before this point no longer match it.
    batch->generation++;
    gfx_cmd_memory_release(&batch->memory, false);
    // Must be the last step. Once the index is back on the free stack another thread may acquire
    // the batch and start filling it. The pool is null when term calls this, so the batch then
    // stays out of the stack.
    if (batch->pool != nullptr)
        gles_cmd_batch_pool_give_back(batch->pool, batch->kind, batch->index);
}

// On failure the object is not in the list and the batch will not call `release` for it, so the
// caller keeps its reference.
uint32_t gles_cmd_batch_add_resource(gles_cmd_batch *batch, void *object, void (*release)(void *object))
{
    return glesp_array_push(&batch->resources, gles_cmd_batch_resource{object, release});
}

uint32_t gles_cmd_batch_add_memory_refs(gles_cmd_batch *batch, const uint64_t *handles, uint32_t count, uint32_t list)
{
    // Readers outside the recording thread look at the flag and the list.
    __atomic_store_n(&batch->has_memory_refs, 1, __ATOMIC_SEQ_CST);
    gles_growable_array *array = &batch->memory_lists[list != 0 ? 1 : 0];
    for (uint32_t i = 0; i < count; i++) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        uint32_t known = array->count;
        const uint64_t *elements = glesp_array_data<uint64_t>(array);
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        bool seen = false;
        // Linear search over the handles present so far, including those added by this same call:
        // adding 5, 7, 5 to an empty list leaves 5, 7.
        for (uint32_t k = 0; k < known && !seen; k++)
            seen = elements[k] == handles[i];
        if (seen)
            continue;
        // Handles appended before a failed growth stay in the list.
        if (glesp_array_reserve(array, sizeof(uint64_t)) != 0)
            return 2;
        __atomic_store_n(&array->count, known + 1, __ATOMIC_SEQ_CST);
        glesp_array_data<uint64_t>(array)[known] = handles[i];
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
    }
    return 0;
}

// A list value other than 0 selects the second list. An empty list yields null even if it still
// has storage from an earlier use; the count may be omitted by passing null.
const uint64_t *gles_cmd_batch_get_memory_list(gles_cmd_batch *batch, uint32_t *count, uint32_t list)
{
    gles_growable_array *array = &batch->memory_lists[list != 0 ? 1 : 0];
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (count != nullptr)
        *count = array->count;
    const uint64_t *elements = array->count != 0 ? glesp_array_data<uint64_t>(array) : nullptr;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    return elements;
}

uint32_t gles_cmd_batch_add_query_pool(gles_cmd_batch *batch, gfx_backend_context *context, uint32_t query_count)
{
    auto *pool = static_cast<gfx_query_pool *>(gfx_host_alloc(&batch->allocator, sizeof(gfx_query_pool), 8));
    if (pool == nullptr)
        return 2;
    // Clearing first lets the failure path below terminate the pool whether or not its init got
    // anywhere.
    gfx_query_pool_clear(pool);
    uint32_t status = gfx_query_pool_init(pool, context, glesp_timer_query_type, query_count, &batch->allocator);
    // Clears the mapped slots, query_count * stride bytes, so that results left in the memory are
    // not read as new ones. A pool without a CPU mapping is left as it is.
    if (status == 0 && pool->mapping.cpu != nullptr)
        memset(pool->mapping.cpu, 0, uint64_t(query_count) * pool->stride);
    if (status == 0)
        status = glesp_array_push(&batch->query_pools, pool);
    // Covers both a failed init and a failed push. Only a successful push hands the pool to the
    // batch, whose release then terminates and frees it.
    if (status != 0) {
        gfx_query_pool_term(pool);
        gfx_host_free(&batch->allocator, pool);
    }
    return status;
}

gfx_query_pool *gles_cmd_batch_get_query_pool(gles_cmd_batch *batch, int32_t index)
{
    uint32_t count = batch->query_pools.count;
    // With 3 pools, -1 becomes 2. With none it stays -1 and the range check below turns it into
    // null, as it does other negative indices.
    if (index == -1)
        index = int32_t(count) - 1;
    if (index < 0 || uint32_t(index) >= count)
        return nullptr;
    return glesp_array_data<gfx_query_pool *>(&batch->query_pools)[index];
}

// The record is allocated separately and the list stores its address; release frees it right after
// the call. A failure leaves nothing registered, so fn will not run.
uint32_t gles_cmd_batch_add_completion_callback(gles_cmd_batch *batch, void (*fn)(void *argument), void *user_data,
                                                uint8_t with_status)
{
    auto *record =
        static_cast<gles_cmd_batch_callback *>(gfx_host_alloc(&batch->allocator, sizeof(gles_cmd_batch_callback), 8));
    if (record == nullptr)
        return 2;
    *record = {fn, user_data, with_status};
    if (glesp_array_push(&batch->callbacks, record) != 0) {
        gfx_host_free(&batch->allocator, record);
        return 2;
    }
    return 0;
}

uint64_t gles_cmd_batch_stamp(const gles_cmd_batch *batch)
{
    // Generation in the high half, id in the low: generation 2 of batch 5 is 0x0000000200000005.
    return uint64_t(batch->generation) << 32 | batch->id;
}

bool gles_cmd_batch_stamp_matches(uint64_t stamp, const gles_cmd_batch *batch)
{
    // The generation test makes a zeroed stamp field mean "no batch", whatever batch it is
    // compared with.
    return uint32_t(stamp >> 32) != 0 && stamp == gles_cmd_batch_stamp(batch);
}

void gles_cmd_batch_pool_clear(gles_cmd_batch_pool *pool)
{
    memset(static_cast<void *>(pool), 0, sizeof(*pool));
}

// Works row by row and returns at the first failure, leaving later rows with null batches. The
// caller then runs gles_cmd_batch_pool_term, which takes a non-null `batches` as the sign that a
// row needs teardown.
uint32_t gles_cmd_batch_pool_init(gles_cmd_batch_pool *pool, gfx_backend_context *context,
                                  const gfx_host_allocator *allocator)
{
    pool->context = context;
    pool->allocator = *allocator;
    for (uint32_t kind = 0; kind < GLES_CMD_BATCH_KINDS; kind++) {
        gles_cmd_batch_row *row = &pool->rows[kind];
        uint32_t size = gles_cmd_batch_row_sizes[kind];
        row->batches =
            static_cast<gles_cmd_batch *>(gfx_host_alloc(&pool->allocator, sizeof(gles_cmd_batch) * size, 8));
        if (row->batches == nullptr)
            return 2;
        for (uint32_t k = 0; k < size; k++)
            gles_cmd_batch_clear(&row->batches[k]);
        row->free_indices = static_cast<uint32_t *>(gfx_host_alloc(&pool->allocator, sizeof(uint32_t) * size, 4));
        // Undone here rather than left to the pool's term: with `batches` null again, term skips
        // the row.
        if (row->free_indices == nullptr) {
            for (uint32_t k = 0; k < size; k++)
                gles_cmd_batch_term(&row->batches[k]);
            gfx_host_free(&pool->allocator, row->batches);
            row->batches = nullptr;
            return 2;
        }
        memset(row->free_indices, 0, sizeof(uint32_t) * size);
        if (sem_init(&row->mutex, 0, 1) != 0)
            return 2;
        uint32_t status = 0;
        uint32_t made = 0;
        // `made` is also incremented after a failing init, so that batch is counted: if the one at
        // index 4 fails, made ends at 5 and the row's teardown reaches it.
        for (; made < size && status == 0; made++) {
            row->free_indices[made] = made;
            status = gles_cmd_batch_init(&row->batches[made], context, &pool->allocator, kind, made,
                                         GLES_CMD_BATCH_CHUNK_SIZE);
        }
        // A batch that failed half-way is terminated with the row.
        row->count = made;
        row->free_count = made;
        // The token count must equal free_count: acquire pops without checking the stack, relying
        // on its token to prove an entry is there.
        if (sem_init(&row->available, 0, made) != 0) {
            sem_destroy(&row->mutex);
            for (uint32_t k = 0; k < made; k++)
                gles_cmd_batch_term(&row->batches[k]);
            row->count = 0;
            row->free_count = 0;
            return 2;
        }
        // Returned only now, with count, stack and semaphores in agreement, so that the row's
        // teardown can collect its `made` tokens without blocking.
        if (status != 0)
            return status;
    }
    return 0;
}

void gles_cmd_batch_pool_term(gles_cmd_batch_pool *pool)
{
    for (gles_cmd_batch_row &row : pool->rows) {
        if (row.batches == nullptr)
            continue;
        glesp_row_term(&row);
        gfx_host_free(&pool->allocator, row.batches);
        gfx_host_free(&pool->allocator, row.free_indices);
        // Zeroing the row makes a second term pass over it.
        row = {};
    }
}

// Takes the most recently returned batch; in a fresh render row of 20 the first caller gets index
// 19. `kind` is not checked and must be below GLES_CMD_BATCH_KINDS.
gles_cmd_batch *gles_cmd_batch_pool_acquire(gles_cmd_batch_pool *pool, uint32_t kind)
{
    gles_cmd_batch_row *row = &pool->rows[kind];
    // Waits for a free batch before taking the mutex. Waiting with the mutex held would lock out
    // give_back, which needs it to return one.
    glesp_sem_wait(&row->available);
    glesp_sem_wait(&row->mutex);
    uint32_t index = row->free_indices[--row->free_count];
    gles_cmd_batch *batch = &row->batches[index];
    batch->pool = pool;
    sem_post(&row->mutex);
    return batch;
}

void gles_cmd_batch_pool_give_back(gles_cmd_batch_pool *pool, uint32_t kind, uint32_t index)
{
    gles_cmd_batch_row *row = &pool->rows[kind];
    glesp_sem_wait(&row->mutex);
    // Needs no bounds check as long as each acquired index comes back once, since the stack has
    // one entry per batch of the row.
    row->free_indices[row->free_count++] = index;
    row->batches[index].pool = nullptr;
    sem_post(&row->available);
    sem_post(&row->mutex);
}
