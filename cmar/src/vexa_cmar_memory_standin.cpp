// Memory of CMAR from the C heap until CMEM's heaps, slab pools and arrays
// land; the interface is the one those calls will sit behind.

#include <cstdlib>
#include <cstring>

#include "cmar/src/vexa_cmar_memory.h"

bool (*cmarp_mem_fault_hook)(void);

namespace {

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
    if (grown == nullptr)
        return 2;
    array->data = grown;
    array->capacity += step;
    return 0;
}

void *cmarp_array_at(const cmarp_array *array, uint32_t index)
{
    return static_cast<char *>(array->data) + static_cast<size_t>(index) * array->element_size;
}
