/*
 * Keeps a growable array of pointers in pool memory. Push and insert secure a free slot first,
 * doubling the storage when it is full, while pop and clear only lower the count. Growth moves the
 * items, so an address into the item array must not be kept across a push or insert.
 */
#include <string.h>

#include "compiler/interface/vexa_ccomp.h"

namespace {

void **cmpbepp_items_new(cmpbep_pool *pool, uint32_t capacity)
{
    return static_cast<void **>(cmpbep_pool_alloc(pool, static_cast<size_t>(capacity) * sizeof(void *)));
}

// Room for one more item; the old item array is abandoned in the pool.
int cmpbepp_reserve_one(cmpbep_ptr_array *array)
{
    if (array->count < array->capacity)
        return 1;
    // Doubling a larger capacity would wrap around in 32 bits.
    if (array->capacity > UINT32_MAX / 2)
        return 0;
    uint32_t capacity = array->capacity * 2;
    void **items = cmpbepp_items_new(array->pool, capacity);
    if (items == nullptr)
        return 0;
    memcpy(items, array->items, static_cast<size_t>(array->count) * sizeof(void *));
    // Replaced only after the copy, so a failed allocation leaves the array intact.
    array->items = items;
    array->capacity = capacity;
    return 1;
}

} // namespace

int cmpbep_ptr_array_init(cmpbep_ptr_array *array, cmpbep_pool *pool, uint32_t capacity)
{
    // Growth doubles the capacity, so it starts at 1 at least.
    if (capacity == 0)
        capacity = 1;
    array->pool = pool;
    array->count = 0;
    array->items = cmpbepp_items_new(pool, capacity);
    // With capacity 0 a later push cannot take the early exit and write through null items.
    array->capacity = array->items != nullptr ? capacity : 0;
    return array->items != nullptr;
}

int cmpbep_ptr_array_push(cmpbep_ptr_array *array, void *item)
{
    if (!cmpbepp_reserve_one(array))
        return 0;
    array->items[array->count++] = item;
    return 1;
}

int cmpbep_ptr_array_insert(cmpbep_ptr_array *array, uint32_t index, void *item)
{
    if (index > array->count || !cmpbepp_reserve_one(array))
        return 0;
    // The ranges overlap, hence memmove: with count 5 and index 2, items 2 to 4 move to 3 to 5. An
    // index equal to count moves nothing and appends.
    memmove(&array->items[index + 1], &array->items[index], static_cast<size_t>(array->count - index) * sizeof(void *));
    array->items[index] = item;
    array->count++;
    return 1;
}

void *cmpbep_ptr_array_pop(cmpbep_ptr_array *array)
{
    return cmpbep_ptr_array_pop_above(array, 0);
}

void *cmpbep_ptr_array_pop_above(cmpbep_ptr_array *array, uint32_t floor)
{
    // With count 3, floor 3 gives NULL and floor 2 gives item 2.
    if (array->count <= floor)
        return nullptr;
    return array->items[--array->count];
}

void cmpbep_ptr_array_clear(cmpbep_ptr_array *array)
{
    array->count = 0;
}
