#include <string.h>

#include "compiler/interface/vexa_ccomp.h"

namespace {

constexpr uint64_t CMPBEPP_HEADER = sizeof(cmpbep_pool_chunk);

// The callback takes a 32-bit count: a chunk whose count would be cut is
// refused, as a cut count would hand back a block smaller than its capacity.
cmpbep_pool_chunk *cmpbepp_chunk_new(cmpbep_allocator *allocator, uint64_t capacity)
{
    void *block = nullptr;
    if (capacity <= UINT32_MAX - CMPBEPP_HEADER)
        block = allocator->alloc(static_cast<uint32_t>(capacity + CMPBEPP_HEADER));
    if (block == nullptr) {
        allocator->out_of_memory = 1;
        return nullptr;
    }
    cmpbep_pool_chunk *chunk = static_cast<cmpbep_pool_chunk *>(block);
    chunk->next = nullptr;
    chunk->capacity = capacity;
    chunk->used = 0;
    chunk->data = reinterpret_cast<uint8_t *>(chunk + 1);
    return chunk;
}

// The chunk list backwards, so the head chunks go oldest first: newest first,
// each would border the top of a brk heap and make malloc shrink the heap
// once per chunk.
void cmpbepp_free_chunks(cmpbep_pool *pool)
{
    cmpbep_pool_chunk *chunk = nullptr;
    while (pool->head != nullptr) {
        cmpbep_pool_chunk *next = pool->head->next;
        pool->head->next = chunk;
        chunk = pool->head;
        pool->head = next;
    }
    while (chunk != nullptr) {
        cmpbep_pool_chunk *next = chunk->next;
        pool->allocator->free(chunk);
        chunk = next;
    }
}

uint64_t cmpbepp_round8(uint64_t size)
{
    return (size + 7) & ~static_cast<uint64_t>(7);
}

// A request the head cannot take: a new chunk, or NULL.
__attribute__((noinline)) void *cmpbepp_alloc_chunk(cmpbep_pool *pool, size_t size)
{
    cmpbep_pool_chunk *head = pool->head;
    if (pool->allocator->out_of_memory || head == nullptr)
        return nullptr;
    if (size > UINT32_MAX - CMPBEPP_HEADER) {
        pool->allocator->out_of_memory = 1;
        return nullptr;
    }
    // A request larger than the chunk size or than what the head already
    // holds gets a chunk of its own behind the head, so the rest of the head
    // is not wasted.
    bool dedicated = size > pool->chunk_size || size > head->used;
    cmpbep_pool_chunk *chunk = cmpbepp_chunk_new(pool->allocator, dedicated ? size : pool->chunk_size);
    if (chunk == nullptr)
        return nullptr;
    if (dedicated) {
        chunk->next = head->next;
        head->next = chunk;
    } else {
        chunk->next = head;
        pool->head = chunk;
    }
    chunk->used = cmpbepp_round8(size);
    return memset(chunk->data, 0, size);
}

} // namespace

void cmpbep_allocator_init(cmpbep_allocator *allocator, cmpbep_alloc_fn alloc, cmpbep_free_fn free)
{
    allocator->alloc = alloc;
    allocator->free = free;
    allocator->out_of_memory = 0;
}

int cmpbep_pool_init(cmpbep_pool *pool, uint64_t chunk_size, cmpbep_allocator *allocator)
{
    pool->chunk_size = chunk_size != 0 ? chunk_size : CMPBEP_POOL_DEFAULT_CHUNK_SIZE;
    pool->allocator = allocator;
    pool->head = cmpbepp_chunk_new(allocator, pool->chunk_size);
    return pool->head != nullptr;
}

void cmpbep_pool_destroy(cmpbep_pool *pool)
{
    if (pool != nullptr)
        cmpbepp_free_chunks(pool);
}

int cmpbep_pool_reset(cmpbep_pool *pool)
{
    cmpbepp_free_chunks(pool);
    if (pool->chunk_size == 0)
        pool->chunk_size = CMPBEP_POOL_DEFAULT_CHUNK_SIZE;
    pool->head = cmpbepp_chunk_new(pool->allocator, pool->chunk_size);
    return pool->head != nullptr;
}

void *cmpbep_pool_alloc(cmpbep_pool *pool, size_t size)
{
    // The bump of the head chunk, kept apart from the chunk handling so that
    // it stays a handful of instructions. A head never holds 4 GiB, so the
    // second test keeps the sum from wrapping.
    cmpbep_pool_chunk *head = pool->head;
    if (head != nullptr && !pool->allocator->out_of_memory && size <= head->capacity &&
        head->used + size <= head->capacity) {
        uint8_t *result = head->data + head->used;
        head->used += cmpbepp_round8(size);
        // Most records are a few words: a clear of a known length is a store
        // or two, where one of any length is a call.
        switch (size) {
        case 4:
            return memset(result, 0, 4);
        case 8:
            return memset(result, 0, 8);
        case 16:
            return memset(result, 0, 16);
        default:
            return memset(result, 0, size);
        }
    }
    return cmpbepp_alloc_chunk(pool, size);
}

cmpbep_allocator *cmpbep_pool_get_allocator(cmpbep_pool *pool)
{
    return pool->allocator;
}
