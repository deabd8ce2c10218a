// The index range cache of a buffer bound as GL_ELEMENT_ARRAY_BUFFER: the
// smallest and largest vertex index of the ranges that indexed draws read,
// kept per buffer and context in a hash map with a recency list, and the
// scan that fills an entry.

#include <string.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_buffer_messages.h"
#include "memory/vexa_cmem.h"

namespace {

// Keys the map never holds (real keys have 32 bits): how it is grown ahead.
constexpr uintptr_t glesp_reserve_key_base = static_cast<uintptr_t>(1) << 32;

// Takes a linked entry out of the recency list. A null neighbour is read as "this was an end", so
// head or tail moves instead. Calling it on an entry outside the list, with both links null, would
// empty head and tail and lose the list.
void glesp_unlink(gles_index_range_cache *cache, gles_index_range_entry *entry)
{
    if (entry->prev != nullptr)
        entry->prev->next = entry->next;
    else
        cache->head = entry->next;
    if (entry->next != nullptr)
        entry->next->prev = entry->prev;
    else
        cache->tail = entry->prev;
    entry->next = nullptr;
    entry->prev = nullptr;
}

// Used entries enter at the front and freed ones at the back. Used entries therefore stay ahead of
// free ones, and the tail is in use only when no entry is free; insertion relies on that by
// looking at the tail alone.
void glesp_push_front(gles_index_range_cache *cache, gles_index_range_entry *entry)
{
    entry->prev = nullptr;
    entry->next = cache->head;
    if (cache->head != nullptr)
        cache->head->prev = entry;
    else
        cache->tail = entry;
    cache->head = entry;
}

// The entry's old links are overwritten, not followed, so resizing can pass copies that still
// carry pointers into the old array.
void glesp_push_back(gles_index_range_cache *cache, gles_index_range_entry *entry)
{
    entry->next = nullptr;
    entry->prev = cache->tail;
    if (cache->tail != nullptr)
        cache->tail->next = entry;
    else
        cache->head = entry;
    cache->tail = entry;
}

// Enters every used key again after emptying the map: removed keys leave
// slots the map counts toward its growth, and this frees them without
// asking for memory.
void glesp_map_rebuild(gles_index_range_cache *cache)
{
    cutils_ptrdict_clear(&cache->map);
    // Walks the array, not the list: entries and capacity must already describe the current array,
    // because the map receives pointers into it.
    for (uint32_t i = 0; i < cache->capacity; ++i) {
        gles_index_range_entry *entry = &cache->entries[i];
        // Key 0 marks a free entry; the key function never returns 0.
        if (entry->key != 0)
            (void)cutils_ptrdict_insert(&cache->map, entry->key, entry);
    }
}

// Grows the map so that `capacity` keys (and the slots of removed ones, up
// to the same number again) fit without it asking for memory.
bool glesp_map_reserve(gles_index_range_cache *cache, uint32_t capacity)
{
    // Counts successful insertions, so the cleanup below removes exactly those keys, also after a
    // failure. For a capacity of 8, 16 keys go in and out again; if the sixth insertion fails, the
    // first five are removed.
    uint32_t entered = 0;
    bool ok = true;
    for (; entered < 2 * capacity; ++entered) {
        if (cutils_ptrdict_insert(&cache->map, glesp_reserve_key_base + entered, nullptr) != 0) {
            ok = false;
            break;
        }
    }
    for (uint32_t i = 0; i < entered; ++i)
        (void)cutils_ptrdict_remove(&cache->map, glesp_reserve_key_base + i, nullptr);
    // The keys are gone, but their slots still count toward growth. Both callers finish a
    // successful reservation with a rebuild, which frees them.
    return ok;
}

// Before an insertion: a map whose removed slots would make it grow is
// rebuilt in place instead.
void glesp_map_make_room(gles_index_range_cache *cache)
{
    const cutils_ptrdict *map = &cache->map;
    // Triggers once the slots in use, plus the new one, reach half the table. With a mask of 63
    // (64 slots), 30 used slots give 62 and pass, while 31 give 64 and cause a rebuild.
    if (map->single == 0 && (static_cast<uint64_t>(map->u.table.used) + 1) * 2 >= map->u.table.mask + 1ull)
        glesp_map_rebuild(cache);
}

// Frees one entry. The map removal reads the key, so it has to come before the key is zeroed;
// moving the entry to the back makes it the next one to be reused.
void glesp_forget(gles_index_range_cache *cache, gles_index_range_entry *entry)
{
    (void)cutils_ptrdict_remove(&cache->map, entry->key, nullptr);
    entry->key = 0;
    glesp_unlink(cache, entry);
    glesp_push_back(cache, entry);
}

// Byte length of `count` indices at `offset`, or 0 (a misaligned offset
// records its error).
uint32_t glesp_index_bytes(gles_context *ctx, uint32_t offset, uint32_t count, uint32_t type)
{
    uint64_t size;
    switch (type) {
    case GLES_INDEX_U8:
    case GLES_INDEX_U8 + GLES_INDEX_RESTART:
        size = 1;
        break;
    case GLES_INDEX_U16:
    case GLES_INDEX_U16 + GLES_INDEX_RESTART:
        size = 2;
        break;
    case GLES_INDEX_U32:
    case GLES_INDEX_U32 + GLES_INDEX_RESTART:
        size = 4;
        break;
    // An unknown type yields 0 without recording an error, unlike a misaligned offset.
    default:
        return 0;
    }
    if (offset % size != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_INPUT_MISALIGNED);
        return 0;
    }
    // Multiplied in 64 bits and clamped: 0x40000000 four-byte indices make 2^32 bytes, which would
    // become 0 if simply cut to 32 bits.
    uint64_t length = size * count;
    return length <= 0xFFFFFFFFu ? static_cast<uint32_t>(length) : 0xFFFFFFFFu;
}

// Returns the byte length if the whole range lies inside the buffer, otherwise 0. A range outside
// the buffer records no error here.
uint32_t glesp_checked_length(gles_context *ctx, gles_buffer *buffer, uint32_t offset, uint32_t count, uint32_t type)
{
    uint32_t length = glesp_index_bytes(ctx, offset, count, type);
    // Testing the offset first keeps the subtraction from going below zero. With a size of 100 and
    // an offset of 96, 4 bytes remain, so a length of 8 is refused.
    if (length == 0 || offset > buffer->size || length > buffer->size - offset)
        return 0;
    return length;
}

// Merges into the caller's values, so the parts of a scan can be chained through the same pair.
template <typename T> void glesp_scan_one(const T *indices, uint32_t count, bool restart, uint32_t *mn, uint32_t *mx)
{
    constexpr T all_ones = static_cast<T>(~static_cast<T>(0));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = indices[i];
        *mn = v < *mn ? v : *mn;
        // A restart index is kept out of the maximum only. It may take part in the minimum,
        // because it is the type's largest value and cannot lower the result while a real index is
        // present.
        if (!(restart && indices[i] == all_ones))
            *mx = v > *mx ? v : *mx;
    }
}

// One by one up to the first 64-byte boundary, the kernel over the
// following multiple of 4, one by one over the rest.
template <typename T>
void glesp_scan(const T *indices, uint32_t count, bool restart, uint32_t *mn, uint32_t *mx,
                void (*kernel)(const T *, uint32_t, uint32_t *, uint32_t *))
{
    auto address = reinterpret_cast<uintptr_t>(indices);
    // An address not aligned to T never reaches a 64-byte boundary in whole elements, so the head
    // stays the full count and the kernel gets nothing.
    uint32_t head = count;
    if (address % sizeof(T) == 0)
        head = static_cast<uint32_t>(((64 - address % 64) % 64) / sizeof(T));
    head = head < count ? head : count;
    glesp_scan_one(indices, head, restart, mn, mx);
    // For 100 16-bit indices starting 6 bytes past a boundary, the head is 58 / 2 = 29, the body
    // 71 rounded down to 68, and the tail 3.
    uint32_t body = (count - head) & ~3u;
    kernel(indices + head, body, mn, mx);
    glesp_scan_one(indices + head + body, count - head - body, restart, mn, mx);
}

} // namespace

// Hashes the range with 32-bit FNV-1a. The top bytes of the base vertex and the length are left
// out, and hashes can collide anyway, so equal keys do not prove equal ranges; the lookup compares
// the fields too.
uint32_t gles_index_range_key(uint32_t type, uint32_t offset, uint32_t length, int32_t base_vertex)
{
    auto base = static_cast<uint32_t>(base_vertex);
    const uint8_t bytes[11] = {0,
                               static_cast<uint8_t>(type),
                               static_cast<uint8_t>(offset),
                               static_cast<uint8_t>(offset >> 8),
                               static_cast<uint8_t>(offset >> 16),
                               static_cast<uint8_t>(offset >> 24),
                               static_cast<uint8_t>(base),
                               static_cast<uint8_t>(base >> 8),
                               static_cast<uint8_t>(base >> 16),
                               static_cast<uint8_t>(length),
                               static_cast<uint8_t>(length >> 8)};
    uint32_t hash = 2166136261u;
    for (uint8_t byte : bytes)
        hash = (hash ^ byte) * 16777619u;
    // The last byte is only mixed in.
    hash ^= static_cast<uint8_t>(length >> 16);
    // 0 is reserved for free entries, so a hash of 0 becomes 1.
    return hash != 0 ? hash : 1;
}

bool gles_index_range_cache_init(gles_context *ctx, gles_buffer *buffer, uint32_t capacity)
{
    gles_index_range_cache *cache = &buffer->range_cache;
    // A cache that already exists is kept as it is, whatever capacity is asked for.
    if (cache->capacity != 0)
        return true;
    auto *entries =
        static_cast<gles_index_range_entry *>(cmem_heap_alloc(buffer->heap, sizeof(gles_index_range_entry) * capacity));
    if (entries == nullptr || !glesp_map_reserve(cache, capacity)) {
        cmem_heap_free(entries);
        gles_set_error_from_status(ctx, 2);
        return false;
    }
    memset(entries, 0, sizeof(gles_index_range_entry) * capacity);
    cache->entries = entries;
    cache->capacity = capacity;
    cache->head = nullptr;
    cache->tail = nullptr;
    for (uint32_t i = 0; i < capacity; ++i)
        glesp_push_back(cache, &entries[i]);
    cache->all_clear = 1;
    // Needs the entries and capacity set above. With no key in use it just empties the map of the
    // slots left by the reservation.
    glesp_map_rebuild(cache);
    return true;
}

bool gles_index_range_cache_resize(gles_context *ctx, gles_buffer *buffer, uint32_t capacity)
{
    gles_index_range_cache *cache = &buffer->range_cache;
    uint32_t old_capacity = cache->capacity;
    if (capacity <= old_capacity)
        return true;
    auto *entries =
        static_cast<gles_index_range_entry *>(cmem_heap_alloc(buffer->heap, sizeof(gles_index_range_entry) * capacity));
    // The map grows first: a failure leaves the old cache as it was.
    if (entries == nullptr || !glesp_map_reserve(cache, capacity)) {
        cmem_heap_free(entries);
        gles_set_error_from_status(ctx, 2);
        return false;
    }
    gles_index_range_entry *old = cache->entries;
    memset(entries, 0, sizeof(gles_index_range_entry) * capacity);
    // The list is walked through the old array's links while the copies are linked anew, so the
    // old array must outlive this loop.
    gles_index_range_entry *it = cache->head;
    cache->head = nullptr;
    cache->tail = nullptr;
    // Same order on the new array, then the fresh entries at the back.
    for (; it != nullptr; it = it->next) {
        // Each entry keeps its index in the new array; only the address changes.
        gles_index_range_entry *copy = &entries[it - old];
        *copy = *it;
        glesp_push_back(cache, copy);
    }
    for (uint32_t i = old_capacity; i < capacity; ++i)
        glesp_push_back(cache, &entries[i]);
    cache->entries = entries;
    cache->capacity = capacity;
    // Until this runs, the map's values still point into the old array, which is freed next.
    glesp_map_rebuild(cache);
    cmem_heap_free(old);
    return true;
}

// Frees every entry at once. The list is left alone, since with all entries free any order is
// valid.
void gles_index_range_cache_clear(gles_buffer *buffer)
{
    gles_index_range_cache *cache = &buffer->range_cache;
    // Skips the walk when nothing was inserted since the last clear. Entries dropped one by one do
    // not set the flag, so the walk may still find them all free.
    if (cache->all_clear != 0)
        return;
    for (uint32_t i = 0; i < cache->capacity; ++i)
        cache->entries[i].key = 0;
    cutils_ptrdict_clear(&cache->map);
    cache->all_clear = 1;
}

void gles_index_range_cache_invalidate_range(gles_buffer *buffer, uint64_t offset, uint64_t length)
{
    gles_index_range_cache *cache = &buffer->range_cache;
    // Compared in 64 bits, the end saturating: a change "to the end" of any
    // length reaches every later entry.
    uint64_t end = length > ~0ull - offset ? ~0ull : offset + length;
    // Goes by array index because forgetting an entry relinks it in the list.
    for (uint32_t i = 0; i < cache->capacity; ++i) {
        gles_index_range_entry *entry = &cache->entries[i];
        if (entry->key == 0)
            continue;
        uint64_t entry_end = static_cast<uint64_t>(entry->offset) + entry->length;
        // Both ranges are half-open. An entry covering bytes 64 to 95 survives a change starting
        // at 96, but one byte changed at 95 drops it.
        if (entry->offset < end && offset < entry_end)
            glesp_forget(cache, entry);
    }
}

void gles_index_range_cache_drop_entry(gles_buffer *buffer, gles_index_range_entry *entry)
{
    glesp_forget(&buffer->range_cache, entry);
}

void gles_index_range_cache_term(gles_buffer *buffer)
{
    gles_index_range_cache *cache = &buffer->range_cache;
    cutils_ptrdict_term(&cache->map);
    cmem_heap_free(cache->entries);
    cache->entries = nullptr;
    // With a capacity of 0 a later lookup returns null before it touches the map or the list.
    cache->capacity = 0;
    cache->head = nullptr;
    cache->tail = nullptr;
}

// Claims an entry for a key that is not in the map and makes it the most recent. The cache must
// have a nonzero capacity. Minimum and maximum are not set here, so the caller has to scan or drop
// the entry.
gles_index_range_entry *gles_index_range_cache_insert(gles_context *ctx, gles_buffer *buffer, uint32_t key,
                                                      uint32_t offset, uint32_t length, int32_t base_vertex,
                                                      uint32_t type)
{
    gles_index_range_cache *cache = &buffer->range_cache;
    // The tail is either free or, when all are in use, the least recently used.
    gles_index_range_entry *entry = cache->tail;
    if (entry->key != 0) {
        uint32_t grown =
            cache->capacity * 2 < GLES_INDEX_RANGE_CACHE_MAX ? cache->capacity * 2 : GLES_INDEX_RANGE_CACHE_MAX;
        // Growing is tried before evicting, doubling up to the maximum. Resizing frees the old
        // array, so the tail must be read again; it is then a fresh entry.
        if (cache->capacity < GLES_INDEX_RANGE_CACHE_MAX && gles_index_range_cache_resize(ctx, buffer, grown)) {
            entry = cache->tail;
        } else {
            // The least recently used range makes way.
            (void)cutils_ptrdict_remove(&cache->map, entry->key, nullptr);
            entry->key = 0;
        }
    }
    entry->base_vertex = base_vertex;
    entry->key = key;
    entry->type = type;
    entry->offset = offset;
    entry->length = length;
    glesp_map_make_room(cache);
    (void)cutils_ptrdict_insert(&cache->map, key, entry);
    glesp_unlink(cache, entry);
    glesp_push_front(cache, entry);
    cache->all_clear = 0;
    return entry;
}

// Finds or claims the entry of a range and makes it the most recent. When needs_scan is set to 1,
// the entry's minimum and maximum do not belong to this range yet. Null means the cache has no
// entries, and needs_scan is then left untouched.
gles_index_range_entry *gles_index_range_cache_lookup(gles_context *ctx, gles_buffer *buffer, uint32_t offset,
                                                      uint32_t length, int32_t base_vertex, uint32_t type,
                                                      uint8_t *needs_scan)
{
    gles_index_range_cache *cache = &buffer->range_cache;
    if (cache->capacity == 0)
        return nullptr;
    uint32_t key = gles_index_range_key(type, offset, length, base_vertex);
    void *found = nullptr;
    if (cutils_ptrdict_get(&cache->map, key, &found) != 0) {
        *needs_scan = 1;
        return gles_index_range_cache_insert(ctx, buffer, key, offset, length, base_vertex, type);
    }
    auto *entry = static_cast<gles_index_range_entry *>(found);
    *needs_scan = 0;
    if (entry->type != type || entry->offset != offset || entry->length != length ||
        entry->base_vertex != base_vertex) {
        // Another range with the same key: the entry is this one's now.
        entry->type = type;
        // The key stays as it is, since both ranges hash to it; the two ranges displace each other
        // when used in turn.
        entry->offset = offset;
        entry->length = length;
        entry->base_vertex = base_vertex;
        *needs_scan = 1;
    }
    if (cache->head != entry) {
        glesp_unlink(cache, entry);
        glesp_push_front(cache, entry);
    }
    return entry;
}

// Maps the range for reading, scans it and fills the entry. The entry must be in the cache,
// because a failure drops it.
const gles_index_range_entry *gles_index_range_compute(gles_context *ctx, gles_buffer *buffer, uint32_t offset,
                                                       uint32_t count, uint32_t type, int32_t base_vertex,
                                                       gles_index_range_entry *entry, uint32_t length)
{
    uint32_t status = gles_buffer_acquire_for_cpu_read(ctx, buffer);
    cobj_mapping mapping = {};
    bool mapped = false;
    if (status == 0) {
        auto *backing = reinterpret_cast<cobj_buffer_instance *>(buffer->backing);
        cobjp_gpu_mem memory = cobjp_gpu_mem_of(&backing->memory);
        status = cobj_map_memory_range(&mapping, &memory, offset, length);
        mapped = status == 0;
    }
    gles_index_range range = {};
    bool scanned = false;
    if (mapped) {
        // Has to come before the scan, so that the CPU reads the buffer's current contents.
        cmem_mapping_sync_to_cpu(&mapping.map);
        scanned = gles_index_scan_min_max(ctx, mapping.map.cpu, count, type, &range, base_vertex);
        cobj_unmap_memory(&mapping);
    }
    if (!scanned) {
        // No entry is left behind: the same draw fails the same way again.
        gles_index_range_cache_drop_entry(buffer, entry);
        // A status of 0 here means the scan itself failed and has recorded its error, so no second
        // one is added.
        if (status != 0 && status != GLES_BUFFER_STATUS_ERROR_RECORDED)
            gles_set_error_from_status(ctx, status);
        return nullptr;
    }
    entry->minimum = range.minimum;
    entry->maximum = range.maximum;
    return entry;
}

// Gives 0 without a backing or when the range does not fit the buffer; a misaligned offset also
// records its error.
uint32_t gles_index_range_byte_length(gles_context *ctx, gles_buffer *buffer, uint32_t offset, uint32_t count,
                                      uint32_t type)
{
    if (buffer->backing == nullptr)
        return 0;
    return glesp_checked_length(ctx, buffer, offset, count, type);
}

// Answers from the cache or scans on a miss. The result points into the cache's array, so a later
// call that grows the cache, or a clear or invalidation, ends its use.
const gles_index_range_entry *gles_index_range_get(gles_context *ctx, gles_buffer *buffer, uint32_t offset,
                                                   uint32_t count, uint32_t type, int32_t base_vertex)
{
    if (buffer->backing == nullptr)
        return nullptr;
    uint32_t length = glesp_checked_length(ctx, buffer, offset, count, type);
    if (length == 0)
        return nullptr;
    uint8_t needs_scan = 0;
    gles_index_range_entry *entry =
        gles_index_range_cache_lookup(ctx, buffer, offset, length, base_vertex, type, &needs_scan);
    // Reached when the cache was never set up or has been torn down.
    if (entry == nullptr) {
        gles_set_error_from_status(ctx, 2);
        return nullptr;
    }
    if (needs_scan != 0)
        return gles_index_range_compute(ctx, buffer, offset, count, type, base_vertex, entry, length);
    return entry;
}

bool gles_index_scan_min_max(gles_context *ctx, const void *data, uint32_t count, uint32_t type, gles_index_range *out,
                             int32_t base_vertex)
{
    // Start values that any index replaces: the largest value for the minimum and 0 for the
    // maximum.
    uint32_t mn = 0xFFFFFFFFu;
    uint32_t mx = 0;
    bool restart = (type & GLES_INDEX_RESTART) != 0;
    uint32_t size = type & ~GLES_INDEX_RESTART;
    if (size == GLES_INDEX_U8)
        glesp_scan_one(static_cast<const uint8_t *>(data), count, restart, &mn, &mx);
    else if (size == GLES_INDEX_U16)
        glesp_scan(static_cast<const uint16_t *>(data), count, restart, &mn, &mx,
                   restart ? gles_index_min_max_u16_restart : gles_index_min_max_u16);
    else
        glesp_scan(static_cast<const uint32_t *>(data), count, restart, &mn, &mx,
                   restart ? gles_index_min_max_u32_restart : gles_index_min_max_u32);
    // Added in 64 bits so that the sign shows: a smallest index of 3 with a base vertex of -5
    // gives -2 and is refused.
    if (static_cast<int64_t>(mn) + base_vertex < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_NEGATIVE_BASE_VERTEX);
        return false;
    }
    // Only 32-bit indices can get here: 65535 plus the largest base vertex still fits in 32 bits.
    if (size == GLES_INDEX_U32 && static_cast<int64_t>(mx) + base_vertex > 0xFFFFFFFFll) {
        // Some indices wrap past 2^32: the range of the wrapped values.
        auto base = static_cast<uint32_t>(base_vertex);
        const auto *indices = static_cast<const uint32_t *>(data);
        mn = 0xFFFFFFFFu;
        mx = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (restart && indices[i] == 0xFFFFFFFFu)
                continue;
            // Wraps by design of unsigned addition: 0xFFFFFFFE with a base of 5 becomes 3.
            // Wrapping breaks the order of the values, so the range cannot be derived from the old
            // minimum and maximum.
            uint32_t v = indices[i] + base;
            mn = v < mn ? v : mn;
            mx = v > mx ? v : mx;
        }
        *out = {mn, mx};
        return true;
    }
    *out = {mn + static_cast<uint32_t>(base_vertex), mx + static_cast<uint32_t>(base_vertex)};
    return true;
}
