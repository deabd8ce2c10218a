// Chunk engine: bump allocation in chunks that marks release in the order
// the work using them was marked.

#include <string.h>

#include "memory/vexa_cmem_pool_engines.h"
#include "memory/vexa_cmem_registry.h"

namespace {

// Serves allocations by advancing through the newest chunk and recycles chunks when marks are put
// back. Chunks and marks share one record engine, so its object size is this union's, large enough
// for either. New chunks and marks enter at the front of their lists, which leaves the oldest at
// the tail. Chunks leave the current list from that end, going to the free list if CMEM_FLAG_KEEP
// is set and to the provider otherwise. The engine takes no lock itself.
union cmemp_chunk_record {
    cmemp_chunk chunk;
    cmem_chunk_mark mark;
};

bool cmemp_chunk_keep(const cmemp_chunk_engine *e)
{
    return (e->flags & CMEM_FLAG_KEEP) != 0;
}

uint64_t cmemp_chunk_bump(cmemp_chunk *c, uint64_t n, uint64_t align)
{
    return cmemp_bump(c->base, &c->used, c->size, n, align);
}

void cmemp_chunk_give_back(cmemp_chunk_engine *e, cmemp_chunk *c)
{
    cmemp_provider_free_region(e->provider, c->region);
    cmemp_record_free(c);
}

cmemp_chunk *cmemp_chunk_new(cmemp_chunk_engine *e)
{
    uint64_t size = 1ull << e->log2_chunk_size;
    uint64_t committed = size;
    cmem_mem_region *region = cmemp_provider_alloc_region(e->provider, &committed, size);
    if (region == nullptr)
        return nullptr;
    auto *c = static_cast<cmemp_chunk *>(cmemp_record_alloc(&e->records));
    if (c == nullptr) {
        cmemp_provider_free_region(e->provider, region);
        return nullptr;
    }
    memset(c, 0, sizeof *c);
    c->engine = e;
    c->region = region;
    c->base = cmemp_mem_region_address(region);
    // The usable size is the committed amount as the provider call left it, which need not be the
    // size requested.
    c->size = committed;
    cutils_list_push_front(&e->current, &c->link);
    return c;
}

cmemp_chunk *cmemp_chunk_of(cutils_list_node *n)
{
    return CMEMP_CONTAINER_OF(n, cmemp_chunk, link);
}

} // namespace

void cmemp_chunk_engine_init(cmemp_chunk_engine *engine, cmem_provider *bookkeeping, cmem_provider *memory,
                             uint32_t log2_chunk_size, uint64_t flags)
{
    memset(engine, 0, sizeof *engine);
    engine->flags = flags;
    // The cap keeps the later 64-bit shift by this value in range.
    engine->log2_chunk_size = static_cast<uint8_t>(log2_chunk_size < 62 ? log2_chunk_size : 62);
    engine->provider = memory;
    cmemp_record_engine_init(&engine->records, bookkeeping, sizeof(cmemp_chunk_record), flags);
}

uint64_t cmemp_chunk_engine_alloc(cmemp_chunk_engine *e, uint64_t n, uint32_t log2_align)
{
    // These limits keep the sum of size and alignment below 2^62, so it neither wraps nor calls
    // for a chunk exponent above the cap.
    if (log2_align > 48 || n > (1ull << 61))
        return 0;
    uint64_t align = 1ull << log2_align;
    if (e->current.head != nullptr) {
        uint64_t at = cmemp_chunk_bump(cmemp_chunk_of(e->current.head), n, align);
        if (at != 0)
            return at;
    }
    // First fit among the recycled chunks. The one chosen moves to the front and becomes the chunk
    // that later allocations try first.
    for (cutils_list_node *node = e->free_chunks.head; node != nullptr; node = node->next) {
        cmemp_chunk *c = cmemp_chunk_of(node);
        uint64_t at = cmemp_chunk_bump(c, n, align);
        if (at != 0) {
            cutils_list_remove(&e->free_chunks, &c->link);
            cutils_list_push_front(&e->current, &c->link);
            return at;
        }
    }
    // Covers the worst alignment loss. With 4096-byte chunks, 5000 bytes at alignment 8 need 5007,
    // so the exponent rises from 12 to 13; it stays there, and later chunks are 8192 bytes too.
    uint64_t need = n + align - 1;
    if (need > (1ull << e->log2_chunk_size))
        e->log2_chunk_size = static_cast<uint8_t>(cmemp_size_log2_ceil(need));
    cmemp_chunk *c = cmemp_chunk_new(e);
    return c != nullptr ? cmemp_chunk_bump(c, n, align) : 0;
}

cmem_chunk_mark *cmemp_chunk_engine_get_mark(cmemp_chunk_engine *e)
{
    auto *m = static_cast<cmem_chunk_mark *>(cmemp_record_alloc(&e->records));
    if (m == nullptr)
        return nullptr;
    // A mark has to name a chunk, so one is taken from the current list, then the free list, then
    // the provider.
    cmemp_chunk *c = nullptr;
    if (e->current.head != nullptr) {
        c = cmemp_chunk_of(e->current.head);
    } else if (e->free_chunks.head != nullptr) {
        c = cmemp_chunk_of(cutils_list_pop_front(&e->free_chunks));
        cutils_list_push_front(&e->current, &c->link);
    } else if ((c = cmemp_chunk_new(e)) == nullptr) {
        cmemp_record_free(m);
        return nullptr;
    }
    memset(m, 0, sizeof *m);
    m->chunk = c;
    m->offset = c->used;
    cutils_list_push_front(&e->marks, &m->link);
    return m;
}

// Only the oldest mark releases chunks. With chunks A, B, C from oldest to newest and marks on A
// and C, putting the first mark back releases A and B and stops at C. If the mark on C goes first
// it is merely unlinked, and the mark on A later releases all three. Putting back the last
// remaining mark therefore empties the current list, including data allocated after it.
void cmemp_chunk_engine_put_mark(cmem_chunk_mark *m)
{
    cmemp_chunk_engine *e = m->chunk->engine;
    if (m->link.next == nullptr) {
        // The oldest mark: the chunks its work used, up to where the next
        // newer mark's work starts, are done with.
        cmemp_chunk *stop =
            m->link.prev != nullptr ? CMEMP_CONTAINER_OF(m->link.prev, cmem_chunk_mark, link)->chunk : nullptr;
        while (e->current.tail != nullptr) {
            cmemp_chunk *c = cmemp_chunk_of(e->current.tail);
            if (c == stop)
                break;
            cutils_list_remove(&e->current, &c->link);
            if (cmemp_chunk_keep(e)) {
                c->used = 0;
                cutils_list_push_front(&e->free_chunks, &c->link);
            } else {
                cmemp_chunk_give_back(e, c);
            }
        }
    }
    cutils_list_remove(&e->marks, &m->link);
    cmemp_record_free(m);
}

void cmemp_chunk_engine_reset(cmemp_chunk_engine *e)
{
    // Marks still held by callers are freed here and must not be put back later.
    while (e->marks.head != nullptr)
        cmemp_record_free(CMEMP_CONTAINER_OF(cutils_list_pop_front(&e->marks), cmem_chunk_mark, link));
    while (e->current.head != nullptr) {
        cmemp_chunk *c = cmemp_chunk_of(cutils_list_pop_front(&e->current));
        if (cmemp_chunk_keep(e)) {
            c->used = 0;
            cutils_list_push_back(&e->free_chunks, &c->link);
        } else {
            cmemp_chunk_give_back(e, c);
        }
    }
    if (!cmemp_chunk_keep(e))
        while (e->free_chunks.head != nullptr)
            cmemp_chunk_give_back(e, cmemp_chunk_of(cutils_list_pop_front(&e->free_chunks)));
}

void cmemp_chunk_engine_term(cmemp_chunk_engine *e)
{
    // Only regions are returned one by one; the chunk and mark records go together when the record
    // engine ends.
    while (e->current.head != nullptr)
        cmemp_provider_free_region(e->provider, cmemp_chunk_of(cutils_list_pop_front(&e->current))->region);
    while (e->free_chunks.head != nullptr)
        cmemp_provider_free_region(e->provider, cmemp_chunk_of(cutils_list_pop_front(&e->free_chunks))->region);
    e->marks = cutils_list{};
    cmemp_slab_engine_term(&e->records);
}
