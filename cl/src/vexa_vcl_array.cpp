// Growable arrays.

#include "cl/src/vexa_vcl_array.h"

#include <string.h>

#include "cl/src/vexa_vcl_module.h"

namespace {

constexpr uint64_t vclp_first_capacity = 8;

// The header sits directly before the first entry, so entries must be a non-null pointer that
// vcl_array_reserve returned.
vcl_array_header *vclp_header(const void *entries)
{
    return reinterpret_cast<vcl_array_header *>(
        const_cast<unsigned char *>(static_cast<const unsigned char *>(entries)) - sizeof(vcl_array_header));
}

} // namespace

// Makes room for one more entry: count is the number in use, and the array doubles when count
// reaches the capacity, from 8 to 16 at count 8. Growing moves the entries and frees the old
// block, so the returned pointer replaces the old one. On null the old array is untouched and
// still the caller's.
void *vcl_array_reserve(cctx_device_context *ctx, void *entries, uint64_t count, size_t entry_size)
{
    uint64_t capacity = entries != nullptr ? vclp_header(entries)->capacity : 0;
    if (count < capacity)
        return entries;
    uint64_t grown = capacity == 0 ? vclp_first_capacity : capacity * 2;
    uint64_t bytes;
    if (__builtin_mul_overflow(grown, entry_size, &bytes) ||
        __builtin_add_overflow(bytes, sizeof(vcl_array_header), &bytes))
        return nullptr;
    auto *header = static_cast<vcl_array_header *>(cmem_heap_alloc(&vclp_state(ctx)->memory.heap, bytes));
    if (header == nullptr)
        return nullptr;
    header->marker = VCL_ARRAY_MARKER;
    header->capacity = grown;
    void *fresh = header + 1;
    if (entries != nullptr) {
        memcpy(fresh, entries, count * entry_size);
        vcl_array_free(entries);
    }
    return fresh;
}

uint64_t vcl_array_capacity(const void *entries)
{
    return entries != nullptr ? vclp_header(entries)->capacity : 0;
}

void vcl_array_free(void *entries)
{
    if (entries != nullptr)
        cmem_heap_free(vclp_header(entries));
}
