// Block-heap engine: carving, growth, merging and reset.

#include <string.h>

#include "cdbg/src/vexa_cdbg.h"
#include "cutils/vexa_cutils_math.h"
#include "memory/vexa_cmem_heap_engine.h"
#include "memory/vexa_cmem_registry.h"

namespace {

// Sizes from API input must fail cleanly instead of wrapping the arithmetic.
constexpr uint64_t cmemp_heap_max_request = 1ull << 62;
constexpr uint32_t cmemp_heap_max_log2_align = 48;

union cmemp_heap_record {
    cmemp_heap_block block;
    cmemp_heap_chunk chunk;
};

uint64_t cmemp_round_down(uint64_t v, uint64_t a)
{
    return v & ~(a - 1);
}

// The smallest x >= start with x + offset a multiple of `align`.
uint64_t cmemp_heap_align(uint64_t start, uint64_t offset, uint64_t align)
{
    return cutils_align_up(start + offset, align) - offset;
}

bool cmemp_heap_keep(const cmemp_heap_engine *e)
{
    return (e->flags & CMEM_FLAG_KEEP) != 0;
}

void cmemp_heap_file(cmemp_heap_engine *e, cmemp_heap_block *b)
{
    uint32_t c = cmemp_heap_size_class(b->size);
    b->free_list = &e->free_lists[c];
    cutils_list_push_front(b->free_list, &b->free_link);
    e->nonempty[c >> 6] |= 1ull << (c & 63);
}

void cmemp_heap_unfile(cmemp_heap_engine *e, cmemp_heap_block *b)
{
    if (b->free_list != nullptr) {
        cutils_list_remove(b->free_list, &b->free_link);
        if (b->free_list->head == nullptr) {
            uint32_t c = static_cast<uint32_t>(b->free_list - e->free_lists);
            e->nonempty[c >> 6] &= ~(1ull << (c & 63));
        }
        b->free_list = nullptr;
    }
}

void cmemp_heap_clear_lists(cmemp_heap_engine *e)
{
    for (uint32_t c = 0; c < CMEMP_HEAP_CLASS_COUNT; c++)
        e->free_lists[c] = cutils_list{};
    e->nonempty[0] = 0;
    e->nonempty[1] = 0;
}

// The first class at or above `from` with a free block, or the class count.
uint32_t cmemp_heap_next_class(const cmemp_heap_engine *e, uint32_t from)
{
    for (uint32_t w = from >> 6; w < 2; w++) {
        uint64_t bits = e->nonempty[w];
        if (w == from >> 6)
            bits &= ~0ull << (from & 63);
        if (bits != 0)
            return (w << 6) + static_cast<uint32_t>(__builtin_ctzll(bits));
    }
    return CMEMP_HEAP_CLASS_COUNT;
}

cmemp_heap_block *cmemp_heap_block_new(cmemp_heap_engine *e, cmemp_heap_chunk *chunk, uint64_t start, uint64_t size)
{
    auto *b = static_cast<cmemp_heap_block *>(cmemp_record_alloc(&e->records));
    if (b == nullptr)
        return nullptr;
    memset(b, 0, sizeof *b);
    b->chunk = chunk;
    b->start = start;
    b->size = size;
    return b;
}

void cmemp_heap_chunk_release(cmemp_heap_engine *e, cmemp_heap_chunk *chunk)
{
    while (chunk->blocks.head != nullptr) {
        auto *b = CMEMP_CONTAINER_OF(cutils_list_pop_front(&chunk->blocks), cmemp_heap_block, chunk_link);
        cmemp_heap_unfile(e, b);
        cmemp_record_free(b);
    }
    cutils_list_remove(&e->chunks, &chunk->link);
    cmemp_provider_free_region(e->provider, chunk->region);
    cmemp_record_free(chunk);
}

// The first chunk of at least `needed` usable bytes, halving the chunk size
// while the provider refuses.
cmemp_heap_chunk *cmemp_heap_engine_grow(cmemp_heap_engine *e, uint64_t needed)
{
    uint64_t r = needed > e->granule ? needed : e->granule;
    uint64_t c = 1ull << e->log2_chunk_size;
    if (r > c)
        c = cutils_align_up(r, e->granule);
    bool growable = (e->flags & CMEM_FLAG_GROWABLE) != 0;

    cmem_mem_region *region = nullptr;
    uint64_t committed = 0;
    for (;;) {
        committed = growable ? 0 : c;
        region = cmemp_provider_alloc_region(e->provider, &committed, c);
        if (region != nullptr)
            break;
        c >>= 1;
        if (c < r)
            return nullptr;
    }

    uint64_t base = cmemp_mem_region_address(region);
    uint64_t start = cutils_align_up(base, e->granule);
    uint64_t avail = growable ? region->size : committed;
    uint64_t lost = start - base;
    uint64_t usable = avail > lost ? cmemp_round_down(avail - lost, e->granule) : 0;

    auto *chunk = static_cast<cmemp_heap_chunk *>(cmemp_record_alloc(&e->records));
    cmemp_heap_block *b = nullptr;
    if (chunk != nullptr) {
        memset(chunk, 0, sizeof *chunk);
        b = cmemp_heap_block_new(e, chunk, start, usable);
    }
    if (b == nullptr) {
        cmemp_record_free(chunk);
        cmemp_provider_free_region(e->provider, region);
        return nullptr;
    }
    chunk->start = start;
    chunk->size = usable;
    chunk->engine = e;
    chunk->region = region;
    cutils_list_push_back(&chunk->blocks, &b->chunk_link);
    cutils_list_push_front(&e->chunks, &chunk->link);
    cmemp_heap_file(e, b);
    return chunk;
}

// The usual carve from the front of the block at the head of its list,
// whose rest stays in the same class: the rest keeps the record and its place
// at the head of the list, and the allocation takes a new record before it.
// The blocks, lists and records are those of the general split.
cmemp_heap_block *cmemp_heap_engine_split_front(cmemp_heap_engine *e, cmemp_heap_block *b, uint64_t tail,
                                                uint64_t tail_part)
{
    uint64_t used = b->size - tail_part;
    cmemp_heap_block *a = cmemp_heap_block_new(e, b->chunk, b->start, used);
    if (a == nullptr)
        return nullptr;
    a->tail_slack = tail - tail_part;
    cutils_list_insert_before(&b->chunk->blocks, &a->chunk_link, &b->chunk_link);
    b->start += used;
    b->size = tail_part;
    b->chunk->in_use++;
    return a;
}

// Cuts [x, x + n) out of a free block, splitting off the lead and tail when
// they reach `min_rest`; the rest stays with the block as slack. The block in
// use, or NULL with nothing changed.
cmemp_heap_block *cmemp_heap_engine_split(cmemp_heap_engine *e, cmemp_heap_block *b, uint64_t x, uint64_t n,
                                          uint64_t min_rest)
{
    uint64_t lead = x - b->start;
    uint64_t lead_part = cmemp_round_down(lead, e->granule);
    uint64_t tail = b->size - n - lead;
    uint64_t tail_part = cmemp_round_down(tail, e->granule);
    cmemp_heap_chunk *chunk = b->chunk;
    if (lead == 0 && tail_part >= min_rest && tail_part != 0 && b->free_list != nullptr &&
        b->free_list->head == &b->free_link && &e->free_lists[cmemp_heap_size_class(tail_part)] == b->free_list)
        return cmemp_heap_engine_split_front(e, b, tail, tail_part);

    cmemp_heap_block *front = nullptr;
    cmemp_heap_block *back = nullptr;
    if (lead_part >= min_rest && (front = cmemp_heap_block_new(e, chunk, b->start, lead_part)) == nullptr)
        return nullptr;
    if (tail_part >= min_rest &&
        (back = cmemp_heap_block_new(e, chunk, b->start + b->size - tail_part, tail_part)) == nullptr) {
        cmemp_record_free(front);
        return nullptr;
    }

    cmemp_heap_unfile(e, b);
    if (front != nullptr) {
        cutils_list_insert_before(&chunk->blocks, &front->chunk_link, &b->chunk_link);
        b->start += lead_part;
        b->size -= lead_part;
        b->head_slack = lead - lead_part;
        cmemp_heap_file(e, front);
    } else {
        b->head_slack = lead;
    }
    if (back != nullptr) {
        cutils_list_insert_after(&chunk->blocks, &back->chunk_link, &b->chunk_link);
        b->size -= tail_part;
        b->tail_slack = tail - tail_part;
        cmemp_heap_file(e, back);
    } else {
        b->tail_slack = tail;
    }
    chunk->in_use++;
    return b;
}

bool cmemp_heap_fits(const cmemp_heap_block *b, uint64_t x, uint64_t n)
{
    uint64_t lead = x - b->start;
    return lead <= b->size && n <= b->size - lead;
}

} // namespace

uint32_t cmemp_heap_size_class(uint64_t size)
{
    if (size < 8)
        return 0;
    if (size <= 511)
        return static_cast<uint32_t>(size >> 3) - 1;
    if (size >> 32 != 0)
        return CMEMP_HEAP_CLASS_COUNT - 1;
    return 117u - static_cast<uint32_t>(__builtin_clzll(size));
}

void cmemp_heap_engine_init(cmemp_heap_engine *engine, cmem_provider *bookkeeping, cmem_provider *memory,
                            uint64_t flags, uint32_t log2_chunk_size)
{
    memset(engine, 0, sizeof *engine);
    cmemp_record_engine_init(&engine->records, bookkeeping, sizeof(cmemp_heap_record), flags);
    engine->flags = flags;
    engine->log2_chunk_size = log2_chunk_size < 63 ? log2_chunk_size : 62;
    uint64_t g = 1ull << memory->log2_granule;
    engine->granule = g > 8 ? g : 8;
    engine->provider = memory;
}

cmemp_heap_block *cmemp_heap_engine_alloc(cmemp_heap_engine *e, uint64_t n, uint32_t log2_align, uint64_t offset,
                                          uint64_t *start)
{
    uint32_t b = log2_align > e->provider->log2_granule ? log2_align : e->provider->log2_granule;
    if (n > cmemp_heap_max_request || b > cmemp_heap_max_log2_align)
        return nullptr;
    uint64_t a = 1ull << b;
    uint64_t o = offset & (a - 1);

    uint64_t g;
    if (e->granule >= a)
        g = cutils_align_up(o + n, e->granule);
    else if (n >= 512)
        g = cutils_align_up(o + n, a);
    else
        g = cmemp_round_down(o + n + 2 * a - e->granule - 1, a);

    uint32_t first = g <= 1 ? 0 : cmemp_heap_size_class(1ull << cmemp_size_log2_ceil(g));
    for (uint32_t c = cmemp_heap_next_class(e, first); c < CMEMP_HEAP_CLASS_COUNT;
         c = cmemp_heap_next_class(e, c + 1)) {
        auto *blk = CMEMP_CONTAINER_OF(e->free_lists[c].head, cmemp_heap_block, free_link);
        uint64_t x = cmemp_heap_align(blk->start, o, a);
        cmemp_heap_block *got;
        if (cmemp_heap_fits(blk, x, n) && (got = cmemp_heap_engine_split(e, blk, x, n, 8)) != nullptr) {
            *start = x;
            return got;
        }
    }

    cmemp_heap_chunk *chunk = cmemp_heap_engine_grow(e, a + n - 1);
    if (chunk == nullptr)
        return nullptr;
    auto *blk = CMEMP_CONTAINER_OF(chunk->blocks.head, cmemp_heap_block, chunk_link);
    uint64_t x = cmemp_heap_align(blk->start, o, a);
    cmemp_heap_block *got = cmemp_heap_fits(blk, x, n) ? cmemp_heap_engine_split(e, blk, x, n, 8) : nullptr;
    if (got == nullptr) {
        cmemp_heap_chunk_release(e, chunk);
        return nullptr;
    }
    *start = x;
    return got;
}

cmemp_heap_block *cmemp_heap_engine_alloc_at(cmemp_heap_engine *e, uint64_t offset, uint64_t size, uint64_t *start)
{
    uint64_t end;
    if (__builtin_add_overflow(offset, size, &end) || size == 0)
        return nullptr;
    cmemp_heap_chunk *chunk = nullptr;
    if (e->chunks.head != nullptr)
        chunk = CMEMP_CONTAINER_OF(e->chunks.head, cmemp_heap_chunk, link);
    else if ((chunk = cmemp_heap_engine_grow(e, end)) == nullptr)
        return nullptr;
    if (end > chunk->size)
        return nullptr;
    uint64_t x = chunk->start + offset;
    for (cutils_list_node *n = chunk->blocks.head; n != nullptr; n = n->next) {
        auto *blk = CMEMP_CONTAINER_OF(n, cmemp_heap_block, chunk_link);
        if (blk->start > x)
            break;
        if (blk->free_list != nullptr && cmemp_heap_fits(blk, x, size)) {
            cmemp_heap_block *got = cmemp_heap_engine_split(e, blk, x, size, 1);
            if (got == nullptr)
                return nullptr;
            *start = x;
            return got;
        }
    }
    return nullptr;
}

void cmemp_heap_block_info(const cmemp_heap_block *block, cmemp_heap_engine **engine, cmem_mem_region **region,
                           uint64_t *start, uint64_t *size)
{
    if (engine != nullptr)
        *engine = block->chunk->engine;
    if (region != nullptr)
        *region = block->chunk->region;
    if (start != nullptr)
        *start = block->start + block->head_slack;
    if (size != nullptr)
        *size = block->size - block->head_slack - block->tail_slack;
}

void cmemp_heap_engine_free(cmemp_heap_block *block)
{
    cmemp_heap_chunk *chunk = block->chunk;
    cmemp_heap_engine *e = chunk->engine;
    if (block->free_list != nullptr || chunk->in_use == 0)
        CDBG_FATAL("CMEM", "heap block %p freed while free", static_cast<void *>(block));

    if (chunk->in_use == 1 && !cmemp_heap_keep(e)) {
        cmemp_heap_chunk_release(e, chunk);
        return;
    }
    chunk->in_use--;
    block->head_slack = 0;
    block->tail_slack = 0;
    cmemp_heap_block *prev = nullptr, *next = nullptr;
    if (block->chunk_link.prev != nullptr) {
        prev = CMEMP_CONTAINER_OF(block->chunk_link.prev, cmemp_heap_block, chunk_link);
        prev = prev->free_list != nullptr ? prev : nullptr;
    }
    if (block->chunk_link.next != nullptr) {
        next = CMEMP_CONTAINER_OF(block->chunk_link.next, cmemp_heap_block, chunk_link);
        next = next->free_list != nullptr ? next : nullptr;
    }
    // The usual free before the rest of a chunk: when the free block after it
    // leads its list and the merged block stays in that class, that block
    // takes the merged range in place. The blocks and lists are those of the
    // general merge below.
    if (next != nullptr && next->free_list->head == &next->free_link) {
        uint64_t start = prev != nullptr ? prev->start : block->start;
        uint64_t size = next->start + next->size - start;
        if (&e->free_lists[cmemp_heap_size_class(size)] == next->free_list) {
            if (prev != nullptr) {
                cmemp_heap_unfile(e, prev);
                cutils_list_remove(&chunk->blocks, &prev->chunk_link);
                cmemp_record_free(prev);
            }
            cutils_list_remove(&chunk->blocks, &block->chunk_link);
            cmemp_record_free(block);
            next->start = start;
            next->size = size;
            return;
        }
    }
    if (prev != nullptr) {
        cmemp_heap_unfile(e, prev);
        block->start = prev->start;
        block->size += prev->size;
        cutils_list_remove(&chunk->blocks, &prev->chunk_link);
        cmemp_record_free(prev);
    }
    if (next != nullptr) {
        cmemp_heap_unfile(e, next);
        block->size += next->size;
        cutils_list_remove(&chunk->blocks, &next->chunk_link);
        cmemp_record_free(next);
    }
    cmemp_heap_file(e, block);
}

void cmemp_heap_engine_reset(cmemp_heap_engine *e)
{
    if (!cmemp_heap_keep(e)) {
        while (e->chunks.head != nullptr)
            cmemp_heap_chunk_release(e, CMEMP_CONTAINER_OF(e->chunks.head, cmemp_heap_chunk, link));
        return;
    }
    cmemp_heap_clear_lists(e);
    for (cutils_list_node *n = e->chunks.head; n != nullptr; n = n->next) {
        auto *chunk = CMEMP_CONTAINER_OF(n, cmemp_heap_chunk, link);
        auto *keep = CMEMP_CONTAINER_OF(cutils_list_pop_front(&chunk->blocks), cmemp_heap_block, chunk_link);
        while (chunk->blocks.head != nullptr)
            cmemp_record_free(CMEMP_CONTAINER_OF(cutils_list_pop_front(&chunk->blocks), cmemp_heap_block, chunk_link));
        memset(keep, 0, sizeof *keep);
        keep->chunk = chunk;
        keep->start = chunk->start;
        keep->size = chunk->size;
        cutils_list_push_back(&chunk->blocks, &keep->chunk_link);
        chunk->in_use = 0;
        cmemp_heap_file(e, keep);
    }
}

void cmemp_heap_engine_term(cmemp_heap_engine *e)
{
    while (e->chunks.head != nullptr) {
        auto *chunk = CMEMP_CONTAINER_OF(cutils_list_pop_front(&e->chunks), cmemp_heap_chunk, link);
        cmemp_provider_free_region(e->provider, chunk->region);
    }
    cmemp_heap_clear_lists(e);
    // Every block and chunk record goes with its slab.
    cmemp_slab_engine_term(&e->records);
}

void cmemp_heap_engine_release_unused(cmemp_heap_engine *e)
{
    cutils_list_node *n = e->chunks.head;
    while (n != nullptr) {
        auto *chunk = CMEMP_CONTAINER_OF(n, cmemp_heap_chunk, link);
        n = n->next;
        if (chunk->in_use == 0)
            cmemp_heap_chunk_release(e, chunk);
    }
}
