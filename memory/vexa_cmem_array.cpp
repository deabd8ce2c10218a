// Growable arrays on a CMEM heap.

#include <string.h>

#include "memory/vexa_cmem.h"

// Keeps elements in one heap block and replaces it with a larger one on demand. The element size
// is not stored, so growing must be given the same size as initialisation. Growth fills the new
// block before giving up the old one, which is why pointers into the data do not survive it.
uint32_t cmem_array_init(cmem_array *array, cmem_heap *heap, uint64_t element_size, uint64_t initial_capacity)
{
    array->heap = heap;
    array->data = nullptr;
    array->count = 0;
    array->capacity = 0;
    if (initial_capacity == 0)
        return VEXA_STATUS_SUCCESS;
    uint64_t bytes;
    if (__builtin_mul_overflow(element_size, initial_capacity, &bytes))
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    array->data = cmem_heap_alloc(heap, bytes);
    if (array->data == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    array->capacity = initial_capacity;
    return VEXA_STATUS_SUCCESS;
}

uint32_t cmem_array_grow(cmem_array *array, uint64_t element_size, uint64_t required, uint64_t max_step)
{
    uint64_t old = array->capacity;
    // Growing to what is there would wrap the step below.
    if (required <= old)
        return VEXA_STATUS_SUCCESS;
    // Capacity doubles until the step reaches max_step, unless more is required. From 100 with a
    // max_step of 64, requiring 110 gives 164 and requiring 300 gives exactly 300.
    uint64_t step = old < max_step ? old : max_step;
    uint64_t need = required - old;
    uint64_t capacity, bytes;
    if (__builtin_add_overflow(old, need > step ? need : step, &capacity) ||
        __builtin_mul_overflow(element_size, capacity, &bytes))
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    void *data = cmem_heap_alloc(array->heap, bytes);
    if (data == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    if (array->data != nullptr) {
        // The user maintains the count, so it is capped to what the old block holds.
        uint64_t count = array->count < old ? array->count : old;
        memcpy(data, array->data, count * element_size);
        cmem_heap_free(array->data);
    }
    array->data = data;
    array->capacity = capacity;
    return VEXA_STATUS_SUCCESS;
}

void cmem_array_term(cmem_array *array)
{
    cmem_heap_free(array->data);
    array->data = nullptr;
    array->capacity = 0;
    array->count = 0;
}
