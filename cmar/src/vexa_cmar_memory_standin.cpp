// Memory of CMAR from the C heap until CMEM's heaps, slab pools and arrays
// land; the interface is the one those calls will sit behind.

#include <cstdlib>
#include <cstring>

#include "cmar/src/vexa_cmar_memory.h"

// Heaps, slabs, arrays, chunk pools and GPU chunks are all served here by the C allocator. Heap,
// slab and pool objects merely record their settings and a live flag, so ending one frees none of
// the blocks handed out from it; callers return those themselves. Arrays and CPU chunks own their
// storage: an array one growing block, a chunk a chain behind its first link. The hook below is
// asked before allocations and initialisations, and when it returns true the call fails with its
// usual error, which lets a test drive the failure paths.
bool (*cmarp_mem_fault_hook)(void);

namespace {

// The hook is loaded once into a local, so the null test and the call see the same pointer even if
// another thread swaps it in between.
bool cmarpp_fault(void)
{
    bool (*hook)(void) = __atomic_load_n(&cmarp_mem_fault_hook, __ATOMIC_ACQUIRE);
    return hook != nullptr && hook();
}

} // namespace

uint32_t cmarp_heap_init(cmarp_heap *heap, uint32_t min_chunk_log2, uint64_t flags)
{
    if (cmarpp_fault())
        return 2;
    heap->flags = flags;
    heap->min_chunk_log2 = min_chunk_log2;
    heap->live = 1;
    return 0;
}

void cmarp_heap_term(cmarp_heap *heap)
{
    heap->live = 0;
}

void *cmarp_heap_alloc(cmarp_heap *heap, size_t size)
{
    (void)heap;
    if (cmarpp_fault())
        return nullptr;
    // malloc(0) may return null, which a caller would take for a failure; one byte avoids that.
    return malloc(size == 0 ? 1 : size);
}

void cmarp_heap_free(void *block)
{
    free(block);
}

uint32_t cmarp_slab_init(cmarp_slab *slab, uint32_t object_size, uint64_t flags)
{
    if (cmarpp_fault())
        return 2;
    slab->flags = flags;
    slab->object_size = object_size;
    slab->live = 1;
    return 0;
}

void cmarp_slab_term(cmarp_slab *slab)
{
    slab->live = 0;
}

void *cmarp_slab_alloc(cmarp_slab *slab)
{
    if (cmarpp_fault())
        return nullptr;
    return malloc(slab->object_size);
}

void cmarp_slab_free(cmarp_slab *slab, void *object)
{
    (void)slab;
    free(object);
}

uint32_t cmarp_array_init(cmarp_array *array, uint32_t element_size, uint32_t capacity)
{
    // The fields are set before anything can fail, so after a return of 2 the array is empty and
    // cmarp_array_term can still take it.
    array->element_size = element_size;
    array->count = 0;
    array->capacity = 0;
    array->data = nullptr;
    if (cmarpp_fault())
        return 2;
    array->data = calloc(capacity, element_size);
    if (array->data == nullptr)
        return 2;
    array->capacity = capacity;
    return 0;
}

void cmarp_array_term(cmarp_array *array)
{
    free(array->data);
    array->data = nullptr;
    array->count = 0;
    array->capacity = 0;
}

// Makes room for one more element but leaves count to the caller. Capacity doubles until the step
// reaches max_step, then grows linearly: with max_step 8 it goes 0, 1, 2, 4, 8, 16, 24. Growth may
// move the block, so pointers from cmarp_array_at do not survive it, and the added bytes are not
// zeroed as the initial ones are.
uint32_t cmarp_array_reserve_one(cmarp_array *array, uint32_t max_step)
{
    if (array->count < array->capacity)
        return 0;
    uint32_t step = array->capacity == 0 ? 1 : array->capacity;
    if (step > max_step)
        step = max_step;
    if (cmarpp_fault())
        return 2;
    size_t bytes = static_cast<size_t>(array->capacity + step) * array->element_size;
    void *grown = realloc(array->data, bytes);
    // A failed realloc leaves the old block in place, so data and capacity stay as they were and
    // the elements survive.
    if (grown == nullptr)
        return 2;
    array->data = grown;
    array->capacity += step;
    return 0;
}

// Does no bounds check; the index must lie below capacity. Widening it first makes the
// multiplication 64 bits wide.
void *cmarp_array_at(const cmarp_array *array, uint32_t index)
{
    return static_cast<char *>(array->data) + static_cast<size_t>(index) * array->element_size;
}

uint32_t cmarp_chunk_pool_init(cmarp_chunk_pool *pool, uint32_t chunk_log2, uint64_t flags)
{
    if (cmarpp_fault())
        return 2;
    pool->flags = flags;
    pool->chunk_log2 = chunk_log2;
    pool->live = 1;
    return 0;
}

void cmarp_chunk_pool_term(cmarp_chunk_pool *pool)
{
    pool->live = 0;
}

namespace {

// The header size is rounded up to a multiple of 8 so that the payload behind it starts aligned:
// 20 bytes would become 24.
constexpr uint64_t cmarpp_chunk_header = (sizeof(cmarp_chunk) + 7u) & ~7ull;

cmarp_chunk *cmarpp_chunk_new(uint64_t size)
{
    if (cmarpp_fault())
        return nullptr;
    auto *chunk = static_cast<cmarp_chunk *>(malloc(cmarpp_chunk_header + size));
    if (chunk == nullptr)
        return nullptr;
    chunk->next = nullptr;
    chunk->used = 0;
    chunk->size = size;
    return chunk;
}

} // namespace

cmarp_chunk *cmarp_chunk_pool_get_chunk(cmarp_chunk_pool *pool)
{
    return cmarpp_chunk_new(1ull << pool->chunk_log2);
}

void *cmarp_chunk_pool_alloc(cmarp_chunk_pool *pool, cmarp_chunk *chunk, uint64_t size)
{
    // The limit also keeps the rounding below from wrapping; a size near the 64-bit maximum would
    // otherwise round to almost nothing and appear to fit.
    if (chunk == nullptr || size > (1ull << 40))
        return nullptr;
    uint64_t rounded = (size + 7u) & ~7ull;
    // The newest chained chunk sits right behind the first.
    cmarp_chunk *tail = chunk->next != nullptr ? chunk->next : chunk;
    // With 4096-byte chunks and 4000 bytes used, a request for 100 rounds to 104, exceeds the 96
    // left and opens a new chunk. The leftover is not used again. A request above the standard
    // size gets a chunk of exactly its rounded size.
    if (tail->size - tail->used < rounded) {
        uint64_t standard = 1ull << pool->chunk_log2;
        cmarp_chunk *more = cmarpp_chunk_new(rounded > standard ? rounded : standard);
        if (more == nullptr)
            return nullptr;
        // The first chunk stays the head, so the pointer the caller holds still reaches the whole
        // chain for cmarp_chunk_pool_put_chunk.
        more->next = chunk->next;
        chunk->next = more;
        tail = more;
    }
    void *memory = reinterpret_cast<char *>(tail) + cmarpp_chunk_header + tail->used;
    tail->used += rounded;
    return memory;
}

void cmarp_chunk_pool_put_chunk(cmarp_chunk_pool *pool, cmarp_chunk *chunk)
{
    (void)pool;
    while (chunk != nullptr) {
        cmarp_chunk *next = chunk->next;
        free(chunk);
        chunk = next;
    }
}

uint32_t cmarp_gpu_chunk_pool_init(cmarp_gpu_chunk_pool *pool, uint32_t chunk_log2, uint64_t flags)
{
    if (cmarpp_fault())
        return 2;
    pool->flags = flags;
    pool->chunk_log2 = chunk_log2;
    pool->live = 1;
    return 0;
}

void cmarp_gpu_chunk_pool_term(cmarp_gpu_chunk_pool *pool)
{
    pool->live = 0;
}

uint32_t cmarp_gpu_chunk_pool_alloc(cmarp_gpu_chunk_pool *pool, uint64_t size, uint64_t align, uint64_t *gpu,
                                    void **cpu, cmarp_gpu_chunk_mark **before, cmarp_gpu_chunk_mark **after)
{
    (void)pool;
    *before = nullptr;
    *after = nullptr;
    if (cmarpp_fault())
        return 1;
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become 128.
    // The division requires a nonzero align.
    uint64_t rounded = (size + align - 1) / align * align;
    void *memory = aligned_alloc(align, rounded);
    if (memory == nullptr)
        return 1;
    memset(memory, 0, rounded);
    *cpu = memory;
    *gpu = reinterpret_cast<uint64_t>(memory);
    // Each record is its own chunk here: the first mark owns it.
    *before = static_cast<cmarp_gpu_chunk_mark *>(memory);
    return 0;
}

void cmarp_gpu_chunk_release(cmarp_gpu_chunk_mark *mark)
{
    free(mark);
}

void cmarp_gpu_chunk_sync_to_cpu(cmarp_gpu_chunk_mark *before, cmarp_gpu_chunk_mark *after)
{
    (void)before;
    (void)after;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
