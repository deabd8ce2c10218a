#ifndef VEXA_GFX_CONTEXT_H
#define VEXA_GFX_CONTEXT_H

// The GPU back end's root object for one device context: its CPU and GPU
// heaps, the host allocators every other object of the back end allocates
// through, the shared arena of CPU-mapped GPU memory and the long-lived
// sub-objects (GFX device, internal program cache, shader-code store,
// internal pipeline sets, shared pointer dictionary).

#include <pthread.h>
#include <stdint.h>

#include "base/src/vexa_base.h"
#include "cutils/vexa_cutils_dict.h"
#include "gfx/core/vexa_gfx_pipeline_set.h"
#include "memory/vexa_cmem.h"
#include "memory/vexa_cmem_transient.h"

struct cctx_device_context;
struct gfx_device;
struct gfx_internal_program_cache;

// Status codes of the back end.
#define GFX_STATUS_OK 0u
#define GFX_STATUS_OUT_OF_GPU_MEMORY 1u
#define GFX_STATUS_OUT_OF_CPU_MEMORY 2u
#define GFX_STATUS_FAILED 3u
// A secondary command list that cannot run again before it is reset and
// recorded again: its jobs are completed by the GPU through addresses it
// holds (draws, indirect and pilot dispatches), so a copy of them would
// never be completed; also a primary given itself.
#define GFX_STATUS_ALREADY_EXECUTED 4u
// A list submitted after a secondary it executed was reset.
#define GFX_STATUS_SECONDARY_RESET 5u

// Memory channels of the back end (bits 34 to 39 of memory flags).
#define GFX_CHANNEL_UNCACHED 35u
#define GFX_CHANNEL_CACHED 36u
#define GFX_CHANNEL_TRANSIENT 37u
#define GFX_CHANNEL_PROTECTED 38u
#define GFX_CHANNEL_EXTERNAL 39u
#define GFX_CHANNEL_INTERNAL 41u
#define GFX_CHANNEL_INTERNAL_HOST 42u
#define GFX_CHANNEL_INTERNAL_PROTECTED 43u

// Initialisation flags.
#define GFX_INIT_METADATA_HANDLER 0x20u
#define GFX_INIT_PROTECTED 0x80u

// Every CPU allocation of the back end goes through one of these. The
// callbacks must be callable from any thread.
typedef void *(*gfx_host_alloc_fn)(void *user_data, uint64_t size, uint64_t alignment, uint32_t scope);
typedef void (*gfx_host_free_fn)(void *user_data, void *pointer);

struct gfx_host_allocator {
    gfx_host_alloc_fn alloc;
    gfx_host_free_fn free;
    void *user_data;
    uint32_t scope;
};

void *gfx_host_alloc(const gfx_host_allocator *allocator, uint64_t size, uint64_t alignment);
void gfx_host_free(const gfx_host_allocator *allocator, void *pointer);

// Record kinds of gfx_memory.
#define GFX_MEMORY_HEAP 0u
#define GFX_MEMORY_TRANSIENT 1u
#define GFX_MEMORY_DEDICATED 2u
#define GFX_MEMORY_IMPORTED 3u

// One GPU allocation of the back end.
struct gfx_memory {
    uint64_t address; // GPU address; the page address for dedicated pages
    uint64_t size;    // as requested
    uint8_t kind;
    cmem_gpu_mem handle;                       // heap, transient and imported kinds
    cctx_device_context *ctx;                  // dedicated and imported kinds
    base_mem_handle mem_handle;                // dedicated or imported pages, 0 for none
    uint64_t page_count;                       // 4096-byte pages of mem_handle
    cmem_gpu_heap *region_heap;                // imported: the heap over the region, or NULL
    gfx_host_allocator *region_heap_allocator; // imported: frees the region heap's record
};

// Kinds of gfx_context_alloc_memory.
#define GFX_ALLOC_UNCACHED 0u
#define GFX_ALLOC_CACHED 1u
#define GFX_ALLOC_TRANSIENT 2u
#define GFX_ALLOC_DEDICATED 3u

// The shared arena: 128 KB blocks of same-address GPU memory that the
// command memories of the context take small segments from. A block starts
// with this header; the data follows it.
#define GFX_ARENA_BLOCK_LOG2 17u
#define GFX_ARENA_BLOCK_SIZE (1ull << GFX_ARENA_BLOCK_LOG2)
#define GFX_ARENA_HEADER_SIZE 64u
#define GFX_ARENA_BLOCK_DATA (GFX_ARENA_BLOCK_SIZE - GFX_ARENA_HEADER_SIZE)

struct gfx_arena_block {
    cmem_gpu_mem handle;
    gfx_arena_block *next;
    uint32_t users;
    cmem_mapping mapping;
};
static_assert(sizeof(gfx_arena_block) <= GFX_ARENA_HEADER_SIZE, "the header fits in front of the block's data");

struct gfx_shared_arena {
    pthread_mutex_t mutex;
    cmem_gpu_heap heap;
    uint8_t initialised;
    gfx_arena_block *head;
    gfx_arena_block *tail;
    uint8_t *cursor;
    uint64_t remaining;
};

// What one user of the arena took.
struct gfx_arena_range {
    gfx_arena_block *first;
    gfx_arena_block *last;
    uint8_t *start;
    uint8_t *end;
};

// String-keyed store of uploaded program code with its mutex.
struct gfx_code_store {
    cctx_device_context *ctx;
    const gfx_host_allocator *allocator;
    pthread_mutex_t mutex;
    cutils_strdict dict;
    uint8_t initialised;
};

// Pointer-keyed dictionary with its mutex, shared by the context's users;
// bit 0 of `flags`: dictionary up, bit 1: mutex up.
struct gfx_shared_ptrdict {
    struct gfx_backend_context *context;
    cutils_ptrdict dict;
    pthread_mutex_t mutex;
    uint8_t flags;
};
static_assert(sizeof(gfx_shared_ptrdict) <= 128, "the dictionary object is 128 bytes");

struct gfx_backend_context {
    cctx_device_context *ctx;
    cmem_heap host_heap;
    cmem_gpu_heap uncached_heap;
    cmem_gpu_heap cached_heap;
    cmem_transient_heap transient_heap;
    cmem_gpu_heap internal_heap;
    cmem_gpu_heap large_internal_heap;
    uint8_t init_stage; // 1 constructed, 2 to 7 as the heaps come up
    gfx_host_allocator host_allocator;
    gfx_host_allocator second_host_allocator;
    gfx_host_allocator internal_host_allocator;
    gfx_shared_arena arena;
    gfx_internal_program_cache *program_cache;
    gfx_device *device;
    gfx_code_store *code_store;
    uint8_t protected_mode;
    uint8_t option;
    gfx_internal_pipeline_set pipeline_sets[2]; // normal, protected
    gfx_shared_ptrdict *ptrdict;
};

void gfx_backend_context_clear(gfx_backend_context *context);
// `settings`: NULL, or two host allocator records in a row.
uint32_t gfx_backend_context_init(gfx_backend_context *context, const gfx_host_allocator *settings,
                                  cctx_device_context *ctx, uint32_t flags, uint8_t option);
// Undoes what the stage and the member pointers say was done.
void gfx_backend_context_term(gfx_backend_context *context);

uint32_t gfx_context_alloc_memory(gfx_backend_context *context, uint8_t kind, uint64_t size, uint32_t alignment,
                                  gfx_memory *memory);
uint32_t gfx_context_alloc_internal_memory(gfx_backend_context *context, uint64_t size, uint32_t alignment,
                                           gfx_memory *memory);
uint32_t gfx_memory_alloc_dedicated(gfx_backend_context *context, uint64_t size, gfx_memory *memory);
void gfx_memory_free(gfx_memory *memory);
uint32_t gfx_memory_map(gfx_memory *memory, uint64_t offset, uint64_t size, cmem_mapping *mapping);
uint64_t gfx_context_cmd_memory_flags(gfx_backend_context *context);
void gfx_context_adjust_memory_flags(gfx_backend_context *context, uint64_t *flags);
// The GPU's coherency mode: 0 IO coherency, 1 full coherency, other values
// none.
uint32_t gfx_context_coherency_mode(cctx_device_context *ctx);

uint32_t gfx_shared_arena_init(gfx_shared_arena *arena, gfx_backend_context *context);
void gfx_shared_arena_term(gfx_shared_arena *arena);
void *gfx_shared_arena_alloc(gfx_shared_arena *arena, uint64_t size, uint32_t alignment, gfx_arena_range *range);
void gfx_shared_arena_release(gfx_shared_arena *arena, gfx_arena_range *range);
uint32_t gfx_shared_arena_sync(uint32_t status, const gfx_arena_range *range);

void gfx_code_store_clear(gfx_code_store *store);
uint32_t gfx_code_store_init(gfx_code_store *store, cctx_device_context *ctx, const gfx_host_allocator *allocator);
void gfx_code_store_term(gfx_code_store *store);

// Allocation with an 8-byte header naming the context whose host allocator
// frees it; the dictionaries of the context allocate through these.
void *gfx_host_alloc_with_owner(void *context, size_t size);
void gfx_host_free_with_owner(void *pointer);
uint32_t gfx_shared_ptrdict_init(gfx_shared_ptrdict *dict, gfx_backend_context *context);
void gfx_shared_ptrdict_term(gfx_shared_ptrdict *dict);

// Private: the initialisation with its transient-heap set-up chosen, so that
// tests can fail that stage.
struct gfxp_context_ops {
    uint32_t (*transient_heap_init)(cmem_transient_heap *heap, cctx_device_context *ctx, uint64_t flags);
};
uint32_t gfxp_backend_context_init_with(gfx_backend_context *context, const gfx_host_allocator *settings,
                                        cctx_device_context *ctx, uint32_t flags, uint8_t option,
                                        const gfxp_context_ops *ops);
// Private: log2 of the alignment rounded up to a power of two (0 for 0 and 1).
uint32_t gfxp_alignment_log2(uint32_t alignment);
// Private: pages of `size` bytes with kernel flags `flags`, accounted to
// `channel` and made resident. Pages that cannot be made resident are freed
// again.
uint32_t gfxp_pages_alloc(cctx_device_context *ctx, uint64_t size, uint32_t flags, uint32_t channel,
                          base_mem_handle *handle, uint64_t *pages);
// Makes the pages non-resident and frees them; false, with the pages kept
// and accounted, when they cannot be made non-resident.
bool gfxp_pages_free(cctx_device_context *ctx, base_mem_handle handle, uint64_t pages, uint32_t channel,
                     uint64_t attributes);
// Private: dedicated pages with the given kernel flags.
uint32_t gfxp_memory_alloc_pages(gfx_backend_context *context, uint64_t size, uint32_t flags, gfx_memory *memory);

#endif
