// Command memory: the write streams, the one-call reservation of what a
// recording step needs, and the reset, release and teardown of a batch.

#include <string.h>

#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_desc.h"

namespace {

constexpr uint64_t gfxp_cmd_gpu_flags = 0xb40000100full;  // channel 45
constexpr uint64_t gfxp_cmd_host_flags = 0xb800000000ull; // channel 46
constexpr uint64_t gfxp_cmd_heap_flags = 0xb40000000full;
constexpr uint64_t gfxp_cmd_pool_flags = 0xb400001007ull;
// Chunk sizes are given as powers of two: 17 is 128 KB, 16 is 64 KB and 12 is 4 KB.
constexpr uint32_t gfxp_cmd_gpu_chunk_log2 = 17;
constexpr uint32_t gfxp_cmd_host_chunk_log2 = 16;
constexpr uint32_t gfxp_cmd_heap_chunk_log2 = 12;
constexpr uint32_t gfxp_cmd_page_flags = 0x1000c;
// These are minimum alignments for the streams' chunks; a reservation that asks for more gets
// more.
constexpr uint64_t gfxp_cmd_gpu_chunk_alignment = 4096;
constexpr uint64_t gfxp_cmd_host_chunk_alignment = 8;

uint32_t gfxp_host_chunk(void *allocator, uint64_t size, uint64_t alignment, uint8_t **chunk)
{
    // The host allocator hands out 8-byte aligned memory; a stricter
    // alignment is met from slack taken with the chunk.
    uint64_t slack = alignment > gfxp_cmd_host_chunk_alignment ? alignment - gfxp_cmd_host_chunk_alignment : 0;
    // Without this test a huge size would wrap to a small one when the slack is added, and the
    // chunk would be far too short.
    if (size > UINT64_MAX - slack)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    // For alignment 64 the slack is 56 bytes, which covers the worst case of an address 8 bytes
    // past a boundary.
    auto *p = static_cast<uint8_t *>(
        cmem_linear_allocator_alloc(static_cast<cmem_linear_allocator *>(allocator), size + slack));
    if (p == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    *chunk = p + (((at + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1)) - at);
    return 0;
}

uint32_t gfxp_gpu_chunk(void *allocator, uint64_t size, uint64_t alignment, uint8_t **chunk)
{
    cmem_gpu_linear_mem mem;
    // The allocator takes the alignment as a logarithm, so 4096 is passed as 12.
    uint32_t status =
        cmem_linear_alloc(static_cast<cmem_gpu_linear *>(allocator), &mem, size, gfxp_ceil_log2(alignment));
    if (status != 0)
        return status;
    *chunk = reinterpret_cast<uint8_t *>(mem.address);
    return 0;
}

// Records how far the newest chunk has been written. The mark only rises, and it counts from the
// chunk start, so alignment gaps are included.
void gfxp_stream_raise(gfx_cmd_stream *stream, const uint8_t *end)
{
    if (stream->chunk_count == 0)
        return;
    // The count has already been advanced past the newest chunk, hence the minus one: with five
    // chunks taken, the newest is in slot 0.
    uint32_t slot = (stream->chunk_count - 1) % GFX_CMD_STREAM_RING;
    uint64_t written = static_cast<uint64_t>(end - stream->chunk_start[slot]);
    if (written > stream->high_water[slot])
        stream->high_water[slot] = written;
}

// Forgets the chunks without giving them back to the allocator. The chunk source and the size
// limits stay, so the next reservation simply takes a new chunk.
void gfxp_stream_rewind(gfx_cmd_stream *stream)
{
    stream->cursor = nullptr;
    stream->remaining = 0;
    stream->chunk_count = 0;
    memset(stream->chunk_start, 0, sizeof stream->chunk_start);
    memset(stream->high_water, 0, sizeof stream->high_water);
}

// Frees the dedicated pages. Pages that cannot be made non-resident stay
// allocated; their record stays too, so that a later release tries again,
// unless this is the last walk.
void gfxp_pages_release(gfx_cmd_page_list *list, bool last_walk)
{
    // The list is rebuilt in place: link is where the next kept record goes. If only B of A, B and
    // C cannot be freed, head and tail both end up at B.
    gfx_cmd_pages **link = &list->head;
    gfx_cmd_pages *tail = nullptr;
    for (gfx_cmd_pages *r = list->head; r != nullptr;) {
        // Read before the record may be freed.
        gfx_cmd_pages *next = r->next;
        bool freed = r->handle == 0 ||
                     gfxp_pages_free(list->context->ctx, r->handle, r->page_count, GFX_CHANNEL_CMD_PROTECTED, 0);
        if (freed || last_walk) {
            gfx_host_free(&list->context->host_allocator, r);
        } else {
            *link = r;
            link = &r->next;
            tail = r;
        }
        r = next;
    }
    *link = nullptr;
    list->tail = tail;
}

void gfxp_sync_range(cmem_linear_view *view, void *cpu, uint64_t size)
{
    cmem_linear_sync_range_to_gpu(view, cpu, size);
}

const gfxp_cmd_sync_ops gfxp_default_sync = {cmem_linear_sync_view_to_gpu, gfxp_sync_range};

} // namespace

void gfxp_cmd_stream_init(gfx_cmd_stream *stream, void *allocator, gfx_cmd_chunk_fn take_chunk,
                          uint64_t chunk_alignment, uint64_t min_chunk)
{
    // The cleared stream has nothing remaining, so no chunk is taken until the first reservation
    // that needs one.
    memset(stream, 0, sizeof *stream);
    stream->allocator = allocator;
    stream->take_chunk = take_chunk;
    stream->chunk_alignment = chunk_alignment;
    stream->min_chunk = min_chunk;
}

// Makes room at the cursor but does not consume it: until a commit moves the cursor, a second
// reservation can return the same bytes. The reserved bytes are contiguous, so a request that does
// not fit in the current chunk starts a new one and the rest of the old chunk is given up.
uint32_t gfx_cmd_stream_reserve(gfx_cmd_stream *stream, uint64_t size, uint64_t alignment)
{
    // Alignments are powers of two; another value counts as the next one.
    alignment = 1ull << gfxp_ceil_log2(alignment);
    if (size <= stream->remaining) {
        uintptr_t at = reinterpret_cast<uintptr_t>(stream->cursor);
        // With the cursor at 0x1010 and alignment 64 the gap is 48, and the reservation starts at
        // 0x1040.
        uint64_t gap = ((at + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1)) - at;
        // Comparing the gap first keeps the subtraction from wrapping below zero.
        if (gap < stream->remaining && size <= stream->remaining - gap) {
            stream->cursor += gap;
            stream->remaining -= gap;
            // The skipped gap counts as written, so the mark reaches the new cursor even if
            // nothing is committed after it.
            gfxp_stream_raise(stream, stream->cursor);
            return 0;
        }
    }
    // Small requests share a chunk of the minimum size, while a larger one gets a chunk of exactly
    // its own size.
    uint64_t chunk_size = size > stream->min_chunk ? size : stream->min_chunk;
    if (chunk_size == 0)
        return 0;
    uint8_t *chunk = nullptr;
    uint32_t status =
        stream->take_chunk(stream->allocator, chunk_size,
                           alignment > stream->chunk_alignment ? alignment : stream->chunk_alignment, &chunk);
    if (status != 0)
        return status;
    // The fifth chunk takes slot 0 again and overwrites the first chunk's record; the reset checks
    // the count for this case.
    uint32_t slot = stream->chunk_count % GFX_CMD_STREAM_RING;
    stream->cursor = chunk;
    stream->remaining = chunk_size;
    stream->chunk_start[slot] = chunk;
    stream->high_water[slot] = 0;
    stream->chunk_count++;
    return 0;
}

void gfx_cmd_stream_commit(gfx_cmd_stream *stream, uint8_t *end)
{
    uintptr_t from = reinterpret_cast<uintptr_t>(stream->cursor);
    uintptr_t to = reinterpret_cast<uintptr_t>(end);
    // The limit is what remains of the chunk. An end equal to the cursor means nothing was written
    // and is ignored too.
    if (end == nullptr || to <= from || to - from > stream->remaining)
        return;
    stream->remaining -= to - from;
    stream->cursor = end;
    gfxp_stream_raise(stream, end);
}

// Brings up the four allocators in turn, each only if the one before succeeded. Each flag is set
// right after its own step, so on failure term undoes just what was built. The memory is cleared
// first, so it must not hold live allocators.
uint32_t gfx_cmd_memory_init(gfx_cmd_memory *memory, gfx_backend_context *context, uint64_t min_gpu_chunk)
{
    memset(memory, 0, sizeof *memory);
    cctx_device_context *ctx = context->ctx;
    memory->dedicated.context = context;
    // The arena belongs to the context and is shared; this memory owns only the range it takes
    // from it.
    memory->arena = &context->arena;

    uint64_t flags = gfx_context_cmd_memory_flags(context) | gfxp_cmd_gpu_flags;
    gfx_context_adjust_memory_flags(context, &flags);
    uint32_t status =
        cmem_gpu_linear_init(&memory->gpu_allocator, ctx, gfxp_cmd_gpu_chunk_log2, flags, &memory->gpu_view);
    if (status == 0) {
        memory->gpu_up = 1;
        gfxp_cmd_stream_init(&memory->gpu_stream, &memory->gpu_allocator, gfxp_gpu_chunk, gfxp_cmd_gpu_chunk_alignment,
                             min_gpu_chunk);
        status = cmem_linear_allocator_init(&memory->host_allocator, ctx, gfxp_cmd_host_chunk_log2, gfxp_cmd_host_flags,
                                            &memory->host_view);
    }
    if (status == 0) {
        memory->host_up = 1;
        gfxp_cmd_stream_init(&memory->host_stream, &memory->host_allocator, gfxp_host_chunk,
                             gfxp_cmd_host_chunk_alignment, GFX_CMD_HOST_MIN_CHUNK);
        status = cmem_gpu_heap_init(&memory->heap, ctx, gfxp_cmd_heap_chunk_log2, gfxp_cmd_heap_flags);
    }
    if (status == 0) {
        memory->heap_up = 1;
        status = cmem_gpu_buffer_pool_init(&memory->pool, ctx, gfxp_cmd_pool_flags);
    }
    if (status != 0) {
        gfx_cmd_memory_term(memory);
        return status;
    }
    // The pool comes last, so its flag is set only once everything has succeeded.
    memory->pool_up = 1;
    return 0;
}

// Each flag is cleared with its allocator, and the arena range and page list are left empty, which
// is why a second call finds nothing to do.
void gfx_cmd_memory_term(gfx_cmd_memory *memory)
{
    if (memory->heap_up) {
        cmem_provider_release_unused(&memory->heap);
        cmem_gpu_heap_term(&memory->heap);
        memory->heap_up = 0;
    }
    if (memory->pool_up) {
        cmem_gpu_buffer_pool_reset(&memory->pool);
        cmem_gpu_buffer_pool_term(&memory->pool);
        memory->pool_up = 0;
    }
    if (memory->gpu_up) {
        // The frame is turned over before the allocator is torn down, and the view is then dropped
        // because it belongs to that allocator.
        cmem_gpu_linear_new_frame(&memory->gpu_allocator, &memory->gpu_view);
        cmem_gpu_linear_term(&memory->gpu_allocator);
        memory->gpu_view = nullptr;
        memory->gpu_up = 0;
    }
    if (memory->host_up) {
        cmem_linear_allocator_new_frame(&memory->host_allocator, &memory->host_view);
        cmem_linear_allocator_term(&memory->host_allocator);
        memory->host_view = nullptr;
        memory->host_up = 0;
    }
    if (memory->arena != nullptr)
        gfx_shared_arena_release(memory->arena, &memory->arena_range);
    // This is the last walk, so records are freed even if their pages could not be; nothing would
    // be left to try again.
    if (memory->dedicated.context != nullptr)
        gfxp_pages_release(&memory->dedicated, true);
    gfxp_stream_rewind(&memory->host_stream);
    gfxp_stream_rewind(&memory->gpu_stream);
}

// Empties the memory but keeps the allocators up for the next batch. Everything the batch was
// given becomes invalid, so the GPU must have finished with it.
void gfx_cmd_memory_release(gfx_cmd_memory *memory, bool full)
{
    if (memory->host_up)
        cmem_linear_allocator_new_frame(&memory->host_allocator, &memory->host_view);
    if (memory->gpu_up)
        cmem_gpu_linear_new_frame(&memory->gpu_allocator, &memory->gpu_view);
    if (memory->heap_up) {
        // The batch's heap blocks are not freed one by one: they all go
        // here, or the heap would only grow from batch to batch.
        cmem_gpu_heap_reset(&memory->heap);
        cmem_provider_release_unused(&memory->heap);
    }
    // The rewind goes with the new frames above: a cursor left in an old chunk would write into
    // memory already given back.
    gfxp_stream_rewind(&memory->host_stream);
    gfxp_stream_rewind(&memory->gpu_stream);
    if (memory->dedicated.context != nullptr)
        gfxp_pages_release(&memory->dedicated, false);
    if (memory->arena != nullptr)
        gfx_shared_arena_release(memory->arena, &memory->arena_range);
    if (full && memory->pool_up)
        cmem_gpu_buffer_pool_reset(&memory->pool);
}

void gfxp_cmd_memory_reset_with(gfx_cmd_memory *memory, const gfxp_cmd_sync_ops *ops)
{
    // Only the GPU stream needs its chunks synced here; the host stream is just rewound.
    gfx_cmd_stream *gpu = &memory->gpu_stream;
    if (memory->gpu_up) {
        // Past four chunks the ring no longer knows them all; one clean of
        // the whole allocator is cheaper than tracking each.
        if (memory->sync_all || gpu->chunk_count > GFX_CMD_STREAM_RING) {
            ops->sync_all(memory->gpu_view);
        } else {
            // With at most four chunks the ring has not wrapped, so chunk number and slot are the
            // same. Each chunk is synced only up to its mark, not over its unused end.
            for (uint32_t i = 0; i < gpu->chunk_count; i++)
                ops->sync_range(memory->gpu_view, gpu->chunk_start[i], gpu->high_water[i]);
        }
    }
    // The range itself is kept, since the GPU may still read it; release gives it back.
    gfx_shared_arena_sync(0, &memory->arena_range);
    // Rewinding comes after the syncs because it clears the chunk starts and marks they use. The
    // allocators are not turned over, so the recorded data stays in place.
    gfxp_stream_rewind(&memory->host_stream);
    gfxp_stream_rewind(gpu);
}

void gfx_cmd_memory_reset(gfx_cmd_memory *memory)
{
    gfxp_cmd_memory_reset_with(memory, &gfxp_default_sync);
}

uint32_t gfx_cmd_memory_alloc_dedicated(gfx_cmd_page_list *list, uint64_t size)
{
    return gfxp_cmd_memory_alloc_pages(list, size, gfxp_cmd_page_flags);
}

uint32_t gfxp_cmd_memory_alloc_pages(gfx_cmd_page_list *list, uint64_t size, uint32_t flags)
{
    // No record is made for an empty request, so the tail stays whatever it was.
    if (size == 0)
        return 0;
    gfx_backend_context *context = list->context;
    // The record is allocated before the pages, so there can never be pages that the list has no
    // room to track.
    auto *record = static_cast<gfx_cmd_pages *>(gfx_host_alloc(&context->host_allocator, sizeof(gfx_cmd_pages), 8));
    if (record == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    // Clears the link as well, as the record becomes the end of the list.
    memset(record, 0, sizeof *record);
    uint32_t status =
        gfxp_pages_alloc(context->ctx, size, flags, GFX_CHANNEL_CMD_PROTECTED, &record->handle, &record->page_count);
    if (status != 0) {
        gfx_host_free(&context->host_allocator, record);
        // Pages that could not be had count as memory that ran out.
        return status == GFX_STATUS_OUT_OF_GPU_MEMORY ? GFX_STATUS_OUT_OF_CPU_MEMORY : status;
    }
    // The record joins the list only once its pages exist, so a failure leaves the list unchanged.
    if (list->tail != nullptr)
        list->tail->next = record;
    else
        list->head = record;
    list->tail = record;
    return 0;
}

// Reserves the parts in a fixed order and stops at the first failure. Parts already taken are not
// undone: stream space is reused because it was never committed, and the rest is returned by the
// next release. Parts of size zero leave their cursor fields as they were.
uint32_t gfx_cmd_memory_alloc(gfx_cmd_cursor *cursor, const gfx_mem_requirements *requirements)
{
    gfx_cmd_memory *memory = cursor->memory;
    const gfx_mem_requirements *r = requirements;
    uint32_t status;
    if (r->host_size != 0) {
        if ((status = gfx_cmd_stream_reserve(&memory->host_stream, r->host_size, r->host_alignment)) != 0)
            return status;
        cursor->host = memory->host_stream.cursor;
    }
    if (r->gpu_size != 0) {
        gfx_cmd_stream *gpu = &memory->gpu_stream;
        if ((status = gfx_cmd_stream_reserve(gpu, r->gpu_size, r->gpu_alignment)) != 0)
            return status;
        // The view travels with the address so that an emitter can make its own later writes
        // visible.
        cursor->gpu_view = memory->gpu_view;
        cursor->gpu = gpu->cursor;
        cursor->gpu_end = gpu->cursor + r->gpu_size;
        // Chunks can hold old data, so the reservation is zeroed and fields an emitter skips read
        // as zero.
        memset(gpu->cursor, 0, r->gpu_size);
        // The zeroes are written, so they are made visible with the rest.
        gfxp_stream_raise(gpu, gpu->cursor + r->gpu_size);
    }
    if (r->thread_storage_mask != 0) {
        // Thread storage belongs to the device, not to this batch, so nothing is recorded for it
        // in the command memory.
        gfx_device *device = cursor->context->device;
        if (device == nullptr)
            return GFX_STATUS_FAILED;
        if ((status = gfx_device_ensure_thread_storage(device, r->thread_storage_mask)) != 0)
            return status;
    }
    if (r->heap_size != 0) {
        // Only the address outlives this block. The handle is dropped because the heap is reset as
        // a whole at release.
        cmem_gpu_mem mem;
        if ((status = cmem_gpu_heap_alloc(&memory->heap, &mem, r->heap_size, gfxp_ceil_log2(r->heap_alignment))) != 0)
            return status;
        cursor->heap_address = mem.address;
    }
    if (r->dedicated_size != 0) {
        if ((status = gfx_cmd_memory_alloc_dedicated(&memory->dedicated, r->dedicated_size)) != 0)
            return status;
        // The pages just allocated are at the tail, so this is their address.
        cursor->dedicated_address =
            memory->dedicated.tail != nullptr ? base_mem_handle_address(memory->dedicated.tail->handle) : 0;
    }
    if (r->arena_size != 0) {
        // The batch uses one range for all its arena requests; it grows with each call and is
        // synced and released as one.
        void *p = gfx_shared_arena_alloc(memory->arena, r->arena_size, r->arena_alignment, &memory->arena_range);
        // Null also covers a request the arena refuses, such as one larger than a block, and is
        // reported with the same status.
        if (p == nullptr)
            return GFX_STATUS_OUT_OF_CPU_MEMORY;
        cursor->arena = p;
        cursor->arena_end = static_cast<uint8_t *>(p) + r->arena_size;
    }
    return 0;
}
