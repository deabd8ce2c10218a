#ifndef VEXA_BLIT_QUERY_H
#define VEXA_BLIT_QUERY_H

// Query slots and query jobs. A query pool keeps one result block per query
// in GPU memory the CPU maps, and one slot per query: the block's address,
// the query's type and the event of the last submitted work that writes
// the block. The query objects record the GPU's writes: a query write stores
// the GPU timestamp into each view's block, an availability flush stores 1
// into the availability word of every pending query of a render pass.

#include <pthread.h>
#include <stdint.h>

#include "gfx/core/vexa_gfx_mem_requirements.h"

struct cmar_event;
struct gfx_cmd_cursor;
struct gfx_device;
struct gfx_job_chain;
struct gfx_job_chain_list;
struct gfx_job_sorter;
struct gfx_pass_views;

// Query types: per-core counters summed (0; 1 reads as always available),
// one 64-bit value that is available once not 0 (3, 4, 7), two values and
// an availability word (6); 2 and 5 hold no value.
#define GFX_QUERY_TYPE_COUNTERS 0u
#define GFX_QUERY_TYPE_COUNTERS_ALWAYS 1u
#define GFX_QUERY_TYPE_TWO_VALUES 6u
// The type of a cleared slot, which no query has.
#define GFX_QUERY_TYPE_NONE 8u
// Counter blocks: a header with the availability word, then the counters.
#define GFX_QUERY_COUNTER_HEADER 64u
#define GFX_QUERY_AVAILABILITY 8u
#define GFX_QUERY_TWO_VALUE_AVAILABILITY 16u

struct gfx_query_slot {
    cmar_event *event; // retained; NULL until work writing the query was submitted
    uint32_t core_count;
    uint8_t type;
    uint64_t counter_address;
    uint64_t block_address; // 0: the slot was never initialised
    pthread_mutex_t mutex;  // guards `event` only
    // The command layer's active-query record of the slot's query.
    alignas(8) uint8_t engine[40];
};

// The empty state: everything zero, type GFX_QUERY_TYPE_NONE.
void gfx_query_slot_clear(gfx_query_slot *slot);
// -> 0, or 2 when the mutex cannot be created (the block address stays 0).
uint32_t gfx_query_slot_init(gfx_query_slot *slot, gfx_device *device, uint8_t type, uint64_t block_address);
// Releases what the slot holds; safe on a cleared slot.
void gfx_query_slot_term(gfx_query_slot *slot);
// Waits for the last submitted work that writes the query -> 0, or 3 when
// that work failed.
uint32_t gfx_query_slot_wait(gfx_query_slot *slot);
// Reads the query's value (and second value) from its result block at
// `block` -> whether the result is available.
uint8_t gfx_query_slot_read(const gfx_query_slot *slot, uint64_t values[2], const void *block);
// The slot's event becomes `event` (retained; NULL allowed); the one it
// replaces is released.
void gfx_query_slot_set_event(gfx_query_slot *slot, cmar_event *event);
// Bytes of one result block of the type, and the alignment of a pool's
// blocks.
uint64_t gfx_query_result_stride(const gfx_device *device, uint8_t type);
uint64_t gfx_query_result_alignment(uint8_t type);

// A 16-byte node of a chain's query-slot list.
struct gfx_query_slot_node {
    gfx_query_slot_node *next;
    gfx_query_slot *slot;
};
// Takes the node from the cursor's GPU memory and pushes it.
void gfx_job_chain_add_query_slot(gfx_job_chain *chain, gfx_cmd_cursor *cursor, gfx_query_slot *slot);
// Every slot on the chain's list takes the chain's completion event.
void gfx_job_chain_signal_query_slots(gfx_job_chain *chain, cmar_event *event);
// Moves `from`'s query slots onto `to` when work changes chains.
void gfx_job_chain_take_query_slots(gfx_job_chain *to, gfx_job_chain *from);
// Puts new nodes (from the cursor's GPU memory) for `from`'s query slots in
// front of `to`'s, in `from`'s order, when a secondary's work is executed:
// `from` keeps its own for the next execution.
void gfx_job_chain_copy_query_slots(gfx_job_chain *to, const gfx_job_chain *from, gfx_cmd_cursor *cursor);
// GPU bytes gfx_job_chain_copy_query_slots takes for `from`.
uint32_t gfx_job_chain_query_slots_size(const gfx_job_chain *from);

// The requirement templates of an internal pipeline set: one for query
// writes (timestamps) from a stream's work, one for the availability flush
// of a render pass's pending queries.
enum gfx_blit_query_kind { GFX_BLIT_QUERY_WRITE, GFX_BLIT_QUERY_STEP };
struct gfx_blit_query_object {
    uint32_t kind; // gfx_blit_query_kind
    gfx_mem_requirements fixed;
    gfx_mem_requirements per_view; // per view of a write, per pending query of a flush
};
void gfx_query_write_setup(gfx_blit_query_object *object);
void gfx_query_availability_setup(gfx_blit_query_object *object);
// Stream kinds of a query write.
#define GFX_QUERY_STREAM_RENDER 1u
#define GFX_QUERY_STREAM_RENDER_PASS 2u
#define GFX_QUERY_STREAM_COMPUTE 4u
#define GFX_QUERY_STREAM_TRANSFER 8u
// What a write for `count` views, or a flush of `count` pending queries,
// takes: the fixed part and `count` times the per-view part.
gfx_mem_requirements gfx_query_write_requirement(const gfx_blit_query_object *object, uint32_t count);

// What the query recorders read and change of the render pass: its chains
// per view and before the draws, its job list and its pending queries.
struct gfx_query_pass {
    gfx_pass_views *views;
    gfx_job_sorter *job_list;
};
// One timestamp job per view into the slots from `first` on; with
// `at_start` a render-pass write goes before the pass's other work.
void gfx_query_write_emit(gfx_blit_query_object *object, gfx_cmd_cursor *cursor, const gfx_query_pass *pass,
                          gfx_job_chain_list *stream, uint32_t kind, gfx_query_slot *first, uint32_t views,
                          uint8_t at_start);
// Stores 1 into the availability word of every pending query of the pass
// and empties the pending set -> 1.
uint32_t gfx_query_availability_flush(gfx_cmd_cursor *cursor, const gfx_query_pass *pass, gfx_job_chain_list *stream);
// The most queries a pending set holds: the room a flush reserves.
#define GFX_QUERY_PENDING_MAX 8u
// The `count` consecutive slots from `first` join the pending set of the
// pass -> false, with the set unchanged, when they do not follow its last
// slot or the set would hold more than GFX_QUERY_PENDING_MAX.
bool gfx_query_pending_add(gfx_pass_views *views, gfx_query_slot *first, uint32_t count);

// Test hook: sees every query object emission before it is recorded.
struct gfx_blit_query_call {
    uint32_t kind;
    uint32_t stream;
    gfx_query_slot *slot;
    uint32_t views;
    uint32_t flags;
};
typedef void (*gfx_blit_query_hook)(const gfx_blit_query_call *call, void *data);
void gfxp_blit_set_query_hook(gfx_blit_query_hook hook, void *data);

#endif
