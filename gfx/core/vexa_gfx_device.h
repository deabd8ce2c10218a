#ifndef VEXA_GFX_DEVICE_H
#define VEXA_GFX_DEVICE_H

// The GFX device: what the back end keeps once per device context and
// shares between command buffers and queues. GPU sizes from the kernel's
// properties, the built-in program table, internal heaps, thread and local
// storage, sample-position tables, default samplers, constant tables, the
// JIT identifier slots and the submission semaphore.

#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>

#include "base/src/vexa_base.h"
#include "gfx/core/vexa_gfx_pipeline_set.h"
#include "gfx/submit/vexa_gfx_tess.h"
#include "memory/vexa_cmem.h"

struct cctx_device_context;
struct cmar_event;
struct gfx_internal_program_cache;
struct gfx_program_variant;

#define GFX_BUILTIN_PROGRAM_COUNT 133u
#define GFX_THREAD_STORAGE_CLASSES 16u
#define GFX_SAMPLE_PATTERNS 5u
#define GFX_SAMPLE_ORIENTATIONS 8u
#define GFX_SAMPLE_TABLE_WORDS 33u
#define GFX_DEFAULT_SAMPLERS 32u
#define GFX_JIT_NORMAL_SLOTS 12u
#define GFX_JIT_SECOND_SLOTS 32u
#define GFX_JIT_SLOTS (GFX_JIT_NORMAL_SLOTS + GFX_JIT_SECOND_SLOTS)
#define GFX_DEVICE_SUBMISSIONS 6u
#define GFX_BUILTIN_QUERY 88u
#define GFX_BUILTIN_QUERY_PREPARE 89u

// State bits of the device.
#define GFX_DEVICE_HEAP 0x01u
#define GFX_DEVICE_SECOND_HEAP 0x02u
#define GFX_DEVICE_SLAB_POOL 0x04u
#define GFX_DEVICE_SEMAPHORE 0x08u
#define GFX_DEVICE_STORAGE_MUTEX 0x10u
#define GFX_DEVICE_STATE_MASK 0x1fu

struct gfx_jit_slot {
    cmar_event *event; // the last user's event, for the next user
    uint8_t in_use;
};

// A mutex that the descriptor builders create on first use.
struct gfx_lazy_mutex {
    pthread_mutex_t mutex;
    uint8_t created;
};

struct gfx_const_table {
    cmem_gpu_mem mem;
    uint32_t count; // values - 1
};

struct gfx_device {
    sem_t semaphore;
    uint8_t state;
    uint16_t core_slots;
    uint32_t flags;
    cctx_device_context *ctx;
    // The compiler's id of the GPU model whose built-in programs' code the
    // device loads; 0 for the driver's default model.
    uint32_t gpu_id;
    gfx_internal_program_cache *program_cache;
    gfx_program_variant *builtin_programs[GFX_BUILTIN_PROGRAM_COUNT];
    cmem_gpu_heap heap;
    cmem_gpu_heap second_heap;
    cmem_gpu_slab_pool slab_pool;
    pthread_mutex_t storage_mutex;
    cmem_gpu_mem thread_storage[GFX_THREAD_STORAGE_CLASSES];
    cmem_gpu_mem local_storage;
    base_mem_handle protected_pages;
    uint32_t local_storage_size_code[2]; // mantissa, exponent
    uint32_t local_storage_instances;
    uint64_t protected_page_count;
    uint32_t cache_share;
    cmem_gpu_mem all_ones;
    cmem_gpu_mem small_buffer;
    cmem_gpu_mem zero_buffer;
    cmem_gpu_mem pass_attributes; // the emulation chains' attribute descriptors
    cmem_gpu_mem sample_positions[GFX_SAMPLE_ORIENTATIONS * GFX_SAMPLE_PATTERNS];
    cmem_gpu_mem default_samplers;
    gfx_lazy_mutex lazy_mutex;
    pthread_mutex_t slot_mutex;
    uint8_t slots_initialised;
    uint8_t last_id;
    uint8_t cursors[2];
    gfx_jit_slot slots[GFX_JIT_SLOTS];
    gfx_desc_requirement requirements[2];
    gfx_builtin_pipeline query_prepare;
    gfx_builtin_pipeline query;
    gfx_const_table const_tables[3];
    gfx_tess_tables tess; // built on first use by a tessellation program
};

uint32_t gfx_device_init(gfx_device *device, gfx_internal_program_cache *cache, cctx_device_context *ctx,
                         uint32_t flags);
void gfx_device_term(gfx_device *device);
uint32_t gfx_device_ensure_thread_storage(gfx_device *device, uint32_t mask);
// 0 when every slot of the kind is in use.
uint8_t gfx_device_acquire_jit_id(gfx_device *device, void *queue, cmar_event **previous, uint8_t kind);
void gfx_device_release_jit_id(gfx_device *device, uint8_t id, cmar_event *event);
// Four bytes (4-byte aligned) of the second internal heap, or NULL. `mem`
// receives the heap handle: the caller frees the word with cmem_gpu_mem_free
// once the GPU is done with it, or it stays allocated until the device ends.
void *gfx_device_alloc_gpu_word(gfx_device *device, cmem_gpu_mem *mem);
void gfx_device_post_semaphore(void *semaphore);
// Builds every built-in program through the device's internal program cache
// into its slot; 0, or the first failure's status (the slots below it stay
// filled, the rest untouched).
uint32_t gfx_device_load_builtin_programs(gfx_device *device);
uint32_t gfx_device_build_sample_positions(gfx_device *device);
// The lazily created mutex of the descriptor builders.
pthread_mutex_t *gfx_device_lazy_mutex(gfx_device *device);

// Private: `size` bytes from `heap` at 2^log2_align, filled with `data` (or
// left as the heap gives it when NULL) and made visible to the GPU.
uint32_t gfxp_device_upload(gfx_device *device, cmem_gpu_heap *heap, cmem_gpu_mem *mem, const void *data, uint64_t size,
                            uint32_t log2_align);
// Private: the 33 words of a sample-position table.
void gfxp_sample_table_words(uint32_t orientation, uint32_t pattern, uint32_t words[GFX_SAMPLE_TABLE_WORDS]);
// Private: the 32 default sampler descriptors.
void gfxp_default_samplers(uint8_t out[GFX_DEFAULT_SAMPLERS * 32]);
// Private: the constant float tables.
uint32_t gfxp_device_const_tables(gfx_device *device);

#endif
