// The shared arena: small segments of same-address GPU memory carved from
// 128 KB blocks, which go back in list order once no range counts them.

#include <string.h>

#include "gfx/core/vexa_gfx_context.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// These flags are only a starting point: gfx_shared_arena_init lets the context adjust a copy
// before the heap sees them.
constexpr uint64_t gfxp_arena_flags = 0xa40000300full;

uint8_t *gfxp_block_data(gfx_arena_block *block)
{
    return reinterpret_cast<uint8_t *>(block) + GFX_ARENA_HEADER_SIZE;
}

uint8_t *gfxp_block_end(gfx_arena_block *block)
{
    return reinterpret_cast<uint8_t *>(block) + GFX_ARENA_BLOCK_SIZE;
}

uint8_t *gfxp_align_up(uint8_t *p, uint64_t alignment)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    // Works only for powers of two: with alignment 64, 0x1041 becomes 0x1080, while 0x1080 stays
    // where it is.
    return reinterpret_cast<uint8_t *>((v + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1));
}

// Appends a block and makes it the one being carved. The caller holds the mutex and must count the
// block in a range, since it starts with no users. On failure the list and the cursor are
// unchanged.
gfx_arena_block *gfxp_block_new(gfx_shared_arena *arena)
{
    cmem_gpu_mem mem = {};
    if (cmem_gpu_heap_alloc(&arena->heap, &mem, GFX_ARENA_BLOCK_SIZE, GFX_ARENA_BLOCK_LOG2) != 0)
        return nullptr;
    cmem_mapping mapping = {};
    if (cmem_gpu_mem_map(&mem, &mapping) != 0) {
        cmem_gpu_mem_free(&mem);
        return nullptr;
    }
    // Same-address memory: the CPU view is the block itself.
    auto *block = static_cast<gfx_arena_block *>(mapping.cpu);
    // Only the header is cleared, which gives null for next and zero for users. The data area is
    // left as it came, so callers must write whatever they expect to read.
    memset(block, 0, GFX_ARENA_HEADER_SIZE);
    block->handle = mem;
    block->mapping = mapping;
    if (arena->tail != nullptr)
        arena->tail->next = block;
    else
        arena->head = block;
    arena->tail = block;
    // There is one cursor, for the tail, so the unused end of the previous block is given up here.
    arena->cursor = gfxp_block_data(block);
    arena->remaining = GFX_ARENA_BLOCK_DATA;
    return block;
}

void gfxp_block_free(gfx_arena_block *block)
{
    // The header lives in the memory it describes: work on copies.
    cmem_gpu_mem handle = block->handle;
    cmem_mapping mapping = block->mapping;
    cmem_mapping_release(&mapping);
    cmem_gpu_mem_free(&handle);
}

// Frees the head while nobody counts it; the current block only rewinds.
void gfxp_release_leading(gfx_shared_arena *arena)
{
    // With user counts 0, 1, 0 from the head, only the first block is freed; the third stays until
    // the second drops to 0.
    while (arena->head != nullptr && arena->head->users == 0) {
        gfx_arena_block *head = arena->head;
        if (head == arena->tail) {
            // The last block is kept for the next allocation. Starting over at its data is
            // possible because no range counts it any more.
            arena->cursor = gfxp_block_data(head);
            arena->remaining = GFX_ARENA_BLOCK_DATA;
            return;
        }
        arena->head = head->next;
        gfxp_block_free(head);
    }
}

} // namespace

// Expects a zeroed arena: the list and the cursor are not set here, and alloc reads a null cursor
// as having no block yet.
uint32_t gfx_shared_arena_init(gfx_shared_arena *arena, gfx_backend_context *context)
{
    if (pthread_mutex_init(&arena->mutex, nullptr) != 0)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    uint64_t flags = gfxp_arena_flags;
    gfx_context_adjust_memory_flags(context, &flags);
    uint32_t status = cmem_gpu_heap_init(&arena->heap, context->ctx, GFX_ARENA_BLOCK_LOG2, flags);
    if (status != 0) {
        pthread_mutex_destroy(&arena->mutex);
        return status;
    }
    // Set last, so that term leaves the heap and the mutex alone after a failed init.
    arena->initialised = 1;
    return 0;
}

// Frees every block whatever its user count and takes no lock, so no range may still be in use and
// no other thread may be allocating.
void gfx_shared_arena_term(gfx_shared_arena *arena)
{
    gfx_arena_block *block = arena->head;
    while (block != nullptr) {
        // The link is read first because freeing the block also gives up the header that holds it.
        gfx_arena_block *next = block->next;
        gfxp_block_free(block);
        block = next;
    }
    arena->head = nullptr;
    arena->tail = nullptr;
    arena->cursor = nullptr;
    arena->remaining = 0;
    if (arena->initialised) {
        cmem_gpu_heap_term(&arena->heap);
        pthread_mutex_destroy(&arena->mutex);
        arena->initialised = 0;
    }
}

void *gfx_shared_arena_alloc(gfx_shared_arena *arena, uint64_t size, uint32_t alignment, gfx_arena_range *range)
{
    uint64_t a = alignment == 0 ? 1 : alignment;
    if ((a & (a - 1)) != 0 || a > GFX_ARENA_BLOCK_SIZE)
        return nullptr;
    // A fresh block's data starts 64 bytes into a block-aligned block: a
    // request that does not fit there with its gap fits nowhere.
    uint64_t fresh_gap = ((GFX_ARENA_HEADER_SIZE + a - 1) & ~(a - 1)) - GFX_ARENA_HEADER_SIZE;
    // With alignment 256, data at offset 64 moves up to 256, a gap of 192, so the largest request
    // is the block data less 192 bytes.
    if (size > GFX_ARENA_BLOCK_DATA - fresh_gap)
        return nullptr;

    osup_mutex_lock(&arena->mutex);
    uint8_t *p = arena->cursor != nullptr ? gfxp_align_up(arena->cursor, a) : nullptr;
    if (p == nullptr || static_cast<uint64_t>(p - arena->cursor) + size > arena->remaining) {
        if (gfxp_block_new(arena) == nullptr) {
            osup_mutex_unlock(&arena->mutex);
            return nullptr;
        }
        // The cursor now points into the new block, so the address is worked out again. The check
        // before the lock guarantees that the request fits.
        p = gfxp_align_up(arena->cursor, a);
    }
    uint64_t skipped = static_cast<uint64_t>(p - arena->cursor);
    arena->cursor = p + size;
    arena->remaining -= size + skipped;

    gfx_arena_block *current = arena->tail;
    if (range->first == nullptr) {
        range->first = current;
        range->last = current;
        range->start = p;
        current->users++;
    } else {
        // A range counts every block from its first to its last, including those that other ranges
        // added in between, because release and sync walk the list links between the two ends.
        // Nothing is counted twice: if the last block is still the tail, the loop does not run.
        for (gfx_arena_block *b = range->last->next; b != nullptr; b = b->next) {
            b->users++;
            range->last = b;
        }
    }
    range->end = arena->cursor;
    osup_mutex_unlock(&arena->mutex);
    return p;
}

void gfx_shared_arena_release(gfx_shared_arena *arena, gfx_arena_range *range)
{
    if (range->first == nullptr)
        return;
    osup_mutex_lock(&arena->mutex);
    for (gfx_arena_block *b = range->first; b != nullptr;) {
        // The walk stops at the range's own last block; later blocks were never counted by it.
        gfx_arena_block *next = b == range->last ? nullptr : b->next;
        b->users--;
        b = next;
    }
    // Blocks go in list order: a block left by its last user waits for the
    // blocks in front of it, and goes with them.
    gfxp_release_leading(arena);
    osup_mutex_unlock(&arena->mutex);
    // An emptied range can be released again without effect, or used for new allocations.
    memset(range, 0, sizeof *range);
}

// Runs without the mutex: the range's counts keep its blocks in the list, and the links before its
// last block no longer change. The status is passed through untouched.
uint32_t gfx_shared_arena_sync(uint32_t status, const gfx_arena_range *range)
{
    gfx_arena_block *first = range->first;
    if (first == nullptr)
        return status;
    gfx_arena_block *last = range->last;
    if (first == last) {
        cmem_mapping_sync_range_to_gpu(&first->mapping, range->start, static_cast<uint64_t>(range->end - range->start));
        return status;
    }
    cmem_mapping_sync_range_to_gpu(&first->mapping, range->start,
                                   static_cast<uint64_t>(gfxp_block_end(first) - range->start));
    // Blocks between the two ends are synced whole, since the range does not record which parts
    // are its own.
    for (gfx_arena_block *b = first->next; b != last; b = b->next)
        cmem_mapping_sync_to_gpu(&b->mapping);
    cmem_mapping_sync_range_to_gpu(&last->mapping, gfxp_block_data(last),
                                   static_cast<uint64_t>(range->end - gfxp_block_data(last)));
    return status;
}
