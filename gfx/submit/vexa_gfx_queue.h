#ifndef VEXA_GFX_QUEUE_H
#define VEXA_GFX_QUEUE_H

// The back end's submission queue: over one command-runtime queue it hands
// the GL executor the job chains command buffers recorded, orders them by
// seven hardware streams with as few dependencies as the masks allow,
// reserves and returns the growable heaps of chains, and flushes, finishes
// or exports fences.

#include <semaphore.h>
#include <stdint.h>

#include "base/src/vexa_base.h"
#include "gfx/blit/vexa_blit_sync.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "memory/vexa_cmem_gpu.h"

struct cctx_device_context;
struct cmar_dependency_list;
struct cmar_event;
struct cmar_executor;
struct cmar_metadata_list;
struct cmar_queue;
struct gfx_device;

#define GFX_QUEUE_STREAMS 7u
#define GFX_QUEUE_ALL_STREAMS 0x7fu
#define GFX_QUEUE_INLINE_SLOTS 16u
#define GFX_QUEUE_HEAP_SLOTS 2u
#define GFX_QUEUE_WAIT_SET_MAX 14u
#define GFX_QUEUE_GATE_SET_MAX 16u

// Stream bits the submission reads.
#define GFX_STREAM_BIT_ADVANCE 0x04u  // a kind-0 chain with it starts a new sequence value
#define GFX_STREAM_BIT_SAME_SEQ 0x08u // never advances the sequence value
#define GFX_STREAM_BIT_SERIAL 0x20u   // adds 0x80 to the core requirements

// Core requirements of the work record.
#define GFX_CORE_REQ_FRAGMENT 0x1u
#define GFX_CORE_REQ_COMPUTE 0x4eu
#define GFX_CORE_REQ_CACHE_FLUSH 0x2004eu
#define GFX_CORE_REQ_SERIAL 0x80u

// Priority kinds of gfx_queue_init.
#define GFX_QUEUE_PRIORITY_NORMAL 0u
#define GFX_QUEUE_PRIORITY_LOW 1u
#define GFX_QUEUE_PRIORITY_HIGH 2u

// Page flags of the queue's own page.
#define GFX_QUEUE_PAGE_FLAGS 0x1000cu

// A growable GPU heap of a chain, in GPU-visible memory; the kernel writes
// the reserved region's address into its first word.
struct gfx_heap_record {
    uint64_t region;
    uint32_t size;
    uint32_t word12; // 64
    uint32_t commit_pages;
    uint32_t growth_pages;
    uint64_t status_address;
    uint8_t size_class; // 1: the small commit
    uint8_t needs_sync; // cached memory: made visible after filling
    uint8_t reserved[6];
    void *allocator; // the linear view that holds the record
};
static_assert(sizeof(gfx_heap_record) == 48, "heap records are 48 bytes in GPU memory");

// One allocation entry of a JIT allocation command.
struct gfx_jit_alloc_entry {
    uint64_t heap_record;
    uint64_t pages;
    uint64_t commit_pages;
    uint64_t growth_pages;
    uint8_t id;
    uint8_t bin;
    uint8_t limit;
    uint8_t flags;
    uint16_t reserved;
    uint16_t usage;
    uint64_t reserved2;
};
static_assert(sizeof(gfx_jit_alloc_entry) == 48, "JIT allocation entries are 48 bytes");

// Heap reservation sizes and their JIT parameters.
#define GFX_HEAP_HUGE 0x17000000u
#define GFX_HEAP_LARGE 0x5000000u
#define GFX_HEAP_SMALL 0x800000u

// Per stream: the event all its work so far completes before, and the
// event later chains on it must wait for, with the submission bits each
// is known to cover.
struct gfx_stream_pair {
    cmar_event *completion;
    uint32_t completion_mask;
    uint32_t gate_mask;
    cmar_event *gate;
};

// A list's holder starts with this header: every enqueued chain keeps it
// alive until the chain completes.
struct gfx_holder {
    void (*destroy)(gfx_holder *holder);
    uint32_t count;
};
void gfx_holder_retain(gfx_holder *holder);
void gfx_holder_release(gfx_holder *holder);

using gfx_fence_request = gfx_sync;

struct gfx_queue {
    // Base part, set up by gfx_queue_base_init.
    gfx_device *device;
    uint32_t *status_word;
    cmem_gpu_mem status_word_mem; // released by gfx_queue_base_term
    int32_t stream;
    uint8_t has_stream;
    uint8_t page_wanted;
    uint8_t page_in_resource_lists;
    // Posted by the back end's metadata handler once a fence-trigger
    // command went to the kernel.
    sem_t semaphore;

    gfx_heap_record *heap_slots[GFX_QUEUE_HEAP_SLOTS];
    uint8_t heap_ids[GFX_QUEUE_HEAP_SLOTS];
    uint8_t outstanding[GFX_QUEUE_HEAP_SLOTS];
    uint32_t heap_count;
    cmar_executor *executor;
    cmar_queue *cmar;
    base_mem_handle page;
    cctx_device_context *page_context;
    cmar_metadata_list *metadata;
    uint32_t next_mask_bit;
    uint16_t usage_counter;
    cmar_event *inline_slots[GFX_QUEUE_INLINE_SLOTS];
    uint8_t sequence_advance;
    uint64_t sequence; // atomic
    gfx_stream_pair pairs[GFX_QUEUE_STREAMS];
    // The last event of the last successful submission, retained; a
    // completed event before the first.
    cmar_event *last_event;
    // Set by every command enqueued, cleared once a finish returned: a
    // queue without it has no work that is not complete.
    uint8_t busy;
};

void gfx_queue_clear(gfx_queue *queue);
// 0; 1 or 2 from the base part; 2 when the executor, cmar queue, page or
// metadata list cannot be had.
uint32_t gfx_queue_init(gfx_queue *queue, gfx_device *device, uint32_t priority_kind, uint8_t page_flag);
void gfx_queue_term(gfx_queue *queue);
uint32_t gfx_queue_submit(gfx_queue *queue, gfx_job_chain_list *const *lists, uint32_t list_count, uint8_t page_flag,
                          cmar_dependency_list *const *stream_deps, const uint64_t *const *resources,
                          const uint32_t *resource_counts, cmar_event **out_pair, uint32_t output_mask);
uint32_t gfx_queue_finish(gfx_queue *queue);
uint32_t gfx_queue_flush(gfx_queue *queue, gfx_fence_request *request);
uint32_t gfx_queue_enqueue_marker(gfx_queue *queue, cmar_event **out);
uint32_t gfx_queue_add_host_callback(gfx_queue *queue, void (*fn)(void *data), void *data);
// 0 with the event retained for the caller; 2 without a queue or event.
uint32_t gfx_queue_get_last_event(gfx_queue *queue, cmar_event **out);

// Stream dependency tracking. The event slots of one submitted list: a
// chain stores its event in slot `event_index` and waits for the slots it
// names; indices outside the array are ignored.
struct gfx_event_slots {
    cmar_event **slots;
    uint32_t count;
};
uint32_t gfx_queue_next_mask_bit(gfx_queue *queue);
uint32_t gfx_queue_collect_waits(gfx_queue *queue, const gfx_job_chain *chain, const gfx_event_slots *slots,
                                 cmar_dependency_list **out_list, uint32_t *out_mask,
                                 cmar_dependency_list *const *stream_deps);
// Takes references for what it keeps; the caller keeps its own on `event`.
uint32_t gfx_queue_record_chain(gfx_queue *queue, gfx_job_chain *chain, cmar_event *event, uint32_t mask,
                                gfx_event_slots *slots);
// Consumes the caller's reference on `event`.
uint32_t gfx_queue_add_external_wait(gfx_queue *queue, cmar_event *event, uint32_t stream_mask, uint8_t enforce);

// Fence export.
struct gfx_gather_record {
    gfx_device *device;
    cmar_event *event;
    int fence_fd;
    uint8_t has_fd;
    uint8_t mode;
};
uint32_t gfx_queue_gather_streams(gfx_queue *queue, uint32_t stream_mask, gfx_gather_record *record);
uint32_t gfx_queue_trigger_fence(gfx_queue *queue, base_fence *fence, cmar_dependency_list *deps);

// Heaps of chains.
uint32_t gfx_queue_alloc_heaps(gfx_queue *queue, gfx_job_chain *chain, cmar_dependency_list **deps,
                               uint8_t force_large);
// Consumes `event`.
uint32_t gfx_queue_free_heaps_after(gfx_queue *queue, gfx_job_chain *chain, cmar_event *event);
uint32_t gfx_queue_release_heaps(gfx_queue *queue, bool finish);

// Private: what tests observe of a submission: the resource list a chain
// is enqueued with (NULL: none), as the command runtime gets it.
struct gfxp_queue_seams {
    void (*enqueued)(const gfx_job_chain *chain, const uint64_t *resources);
};
extern gfxp_queue_seams gfxp_queue_seams_current;

// Private: the command-runtime queue for an enqueue, marking the queue busy.
cmar_queue *gfxp_queue_cmar(gfx_queue *queue);
// Private: finishes the command-runtime queue; a queue finished without
// error is idle.
uint32_t gfxp_queue_finish(gfx_queue *queue);

// Private: an event whose status words show it final (0 or below).
bool gfxp_event_final(cmar_event *event);
// Private: the work record of a kind 0 or 1 chain {core requirements, job
// slot}, without the sequence value.
void gfxp_queue_work_class(const gfx_job_chain *chain, uint32_t *core_requirements, uint8_t *job_slot);
// Private: the dependency type of the stream waits on this device.
uint8_t gfxp_queue_wait_type(const gfx_queue *queue);

#endif
