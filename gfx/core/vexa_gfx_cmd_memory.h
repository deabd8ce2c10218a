#ifndef VEXA_GFX_CMD_MEMORY_H
#define VEXA_GFX_CMD_MEMORY_H

// The memory a command batch records into: a host and a GPU write stream
// over linear allocators, a GPU heap and pool, dedicated pages and a range
// of the backend context's shared arena. Recording adds up its needs in a
// gfx_mem_requirements record, reserves them in one gfx_cmd_memory_alloc
// call, writes through the cursor and commits what it wrote.

#include <stdint.h>
#include <stdlib.h>

#include "base/src/vexa_base.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_mem_requirements.h"
#include "memory/vexa_cmem.h"
#include "memory/vexa_cmem_gpu.h"

// Memory channels of command memory.
#define GFX_CHANNEL_CMD 45u
#define GFX_CHANNEL_CMD_HOST 46u
#define GFX_CHANNEL_CMD_PROTECTED 47u

#define GFX_CMD_STREAM_RING 4u
#define GFX_CMD_HOST_MIN_CHUNK 1024u

// Takes a chunk of at least `size` bytes starting on `alignment` (a power of
// two); 0, or the status of the failure.
typedef uint32_t (*gfx_cmd_chunk_fn)(void *allocator, uint64_t size, uint64_t alignment, uint8_t **chunk);

// A write stream: the caller reserves, writes from `cursor` and commits.
// The starts of the last four chunks and how far each was written let the
// stream be made visible to the GPU chunk by chunk.
struct gfx_cmd_stream {
    uint8_t *cursor;
    uint64_t remaining;
    uint8_t *chunk_start[GFX_CMD_STREAM_RING]; // by chunk number modulo 4
    uint64_t high_water[GFX_CMD_STREAM_RING];  // bytes written from the chunk start
    uint32_t chunk_count;                      // since the last reset
    uint64_t min_chunk;
    void *allocator;
    gfx_cmd_chunk_fn take_chunk;
    uint64_t chunk_alignment;
};

// Dedicated (protected) pages of a command memory, 24 bytes each.
struct gfx_cmd_pages {
    base_mem_handle handle;
    uint64_t page_count;
    gfx_cmd_pages *next;
};

struct gfx_cmd_page_list {
    gfx_backend_context *context;
    gfx_cmd_pages *head;
    gfx_cmd_pages *tail;
};

struct gfx_cmd_memory {
    uint8_t heap_up;
    uint8_t pool_up;
    gfx_cmd_page_list dedicated;
    gfx_shared_arena *arena;
    gfx_arena_range arena_range;
    gfx_cmd_stream host_stream;
    cmem_linear_allocator host_allocator;
    cmem_linear_view *host_view;
    uint8_t host_up;
    gfx_cmd_stream gpu_stream;
    uint8_t sync_all; // make the whole GPU allocator visible on reset
    cmem_gpu_linear gpu_allocator;
    cmem_linear_view *gpu_view;
    uint8_t gpu_up;
    cmem_gpu_heap heap;
    cmem_gpu_buffer_pool pool;
};

// Where emitters write what gfx_cmd_memory_alloc reserved. The caller sets
// `memory` and `context` before the allocation.
struct gfx_cmd_cursor {
    uint8_t *host;
    cmem_linear_view *gpu_view;
    uint8_t *gpu;
    uint64_t heap_address;
    uint64_t dedicated_address;
    void *arena;
    gfx_cmd_memory *memory;
    gfx_backend_context *context;
    // Ends of the GPU and the shared-arena reservations; debug builds stop
    // a bump past them (NULL: unchecked).
    uint8_t *gpu_end;
    uint8_t *arena_end;
};

// Debug builds stop at once when emission ran past what was reserved: an
// overrun would silently corrupt the command memory that follows.
inline void gfx_cmd_cursor_check(const gfx_cmd_cursor *cursor)
{
#ifndef NDEBUG
    if (cursor->gpu_end != nullptr && cursor->gpu > cursor->gpu_end)
        abort();
    if (cursor->arena_end != nullptr && static_cast<uint8_t *>(cursor->arena) > cursor->arena_end)
        abort();
#else
    (void)cursor;
#endif
}

uint32_t gfx_cmd_memory_init(gfx_cmd_memory *memory, gfx_backend_context *context, uint64_t min_gpu_chunk);
// Safe on a zeroed or partly initialised command memory, and twice.
void gfx_cmd_memory_term(gfx_cmd_memory *memory);
// Gives back what the batch used; `full` also empties the GPU pool.
void gfx_cmd_memory_release(gfx_cmd_memory *memory, bool full);
// Makes what was written visible to the GPU and rewinds the streams.
void gfx_cmd_memory_reset(gfx_cmd_memory *memory);
uint32_t gfx_cmd_memory_alloc(gfx_cmd_cursor *cursor, const gfx_mem_requirements *requirements);
uint32_t gfx_cmd_memory_alloc_dedicated(gfx_cmd_page_list *list, uint64_t size);

// `alignment` is rounded up to a power of two (0 counts as 1). On failure
// the stream is as it was.
uint32_t gfx_cmd_stream_reserve(gfx_cmd_stream *stream, uint64_t size, uint64_t alignment);
// `end` is the end of what was written from the cursor; an end outside the
// reservation (NULL included) changes nothing.
void gfx_cmd_stream_commit(gfx_cmd_stream *stream, uint8_t *end);

// Private: the cache maintenance of the reset, so that tests can record it.
struct gfxp_cmd_sync_ops {
    void (*sync_all)(cmem_linear_view *view);
    void (*sync_range)(cmem_linear_view *view, void *cpu, uint64_t size);
};
void gfxp_cmd_memory_reset_with(gfx_cmd_memory *memory, const gfxp_cmd_sync_ops *ops);
// Private: dedicated pages with the given kernel flags.
uint32_t gfxp_cmd_memory_alloc_pages(gfx_cmd_page_list *list, uint64_t size, uint32_t flags);
// Private: a stream over a chunk source of the caller's.
void gfxp_cmd_stream_init(gfx_cmd_stream *stream, void *allocator, gfx_cmd_chunk_fn take_chunk,
                          uint64_t chunk_alignment, uint64_t min_chunk);

#endif
