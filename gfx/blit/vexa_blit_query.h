#ifndef VEXA_BLIT_QUERY_H
#define VEXA_BLIT_QUERY_H

// Query slots: the blit engine's 80-byte record of one query of a pool,
// bound to the address the GPU writes the query's result to.

#include <stdint.h>

#include "gfx/core/vexa_gfx_mem_requirements.h"

struct gfx_cmd_cursor;
struct gfx_device;
struct gfx_job_chain_list;

// Query types with two result values.
#define GFX_QUERY_TYPE_TWO_VALUES 6u

struct gfx_query_slot {
    gfx_device *device;
    void *result; // CPU address of the result
    uint32_t type;
    uint32_t state; // 8 in an empty slot
    uint32_t words[2];
    uint8_t engine[48];
};
static_assert(sizeof(gfx_query_slot) == 80, "query slots are 80 bytes");

// The empty state: null words, state 8, the rest zero.
void gfx_query_slot_clear(gfx_query_slot *slot);
// 0 on success.
uint32_t gfx_query_slot_init(gfx_query_slot *slot, gfx_device *device, uint32_t type, void *result);
void gfx_query_slot_destroy(gfx_query_slot *slot);
// 0 once the query's result is final.
uint32_t gfx_query_slot_wait(gfx_query_slot *slot);
// The value, the second value of two-value types (else 0) and whether the
// result is available.
void gfx_query_slot_read(const gfx_query_slot *slot, uint64_t values[2], uint8_t *available);
uint32_t gfx_query_result_alignment(uint32_t type);

// Until the blit engine records queries, the result a test sets stands for
// what the GPU would write, and the status a wait returns can be chosen.
void gfx_query_slot_set_result(gfx_query_slot *slot, uint64_t value, uint64_t second, uint8_t available);
void gfx_query_slot_set_wait_status(gfx_query_slot *slot, uint32_t status);

// The query objects of an internal pipeline set: one writes a query
// slot's result from a stream's work, the other steps the queries on.
enum gfx_blit_query_kind { GFX_BLIT_QUERY_WRITE, GFX_BLIT_QUERY_STEP };
struct gfx_blit_query_object {
    gfx_device *device;
    uint32_t kind; // gfx_blit_query_kind
    gfx_mem_requirements per_view;
};
void gfx_blit_query_object_init(gfx_blit_query_object *object, gfx_device *device, uint32_t kind);
// Stream kinds of a query write.
#define GFX_QUERY_STREAM_RENDER 1u
#define GFX_QUERY_STREAM_RENDER_PASS 2u
#define GFX_QUERY_STREAM_COMPUTE 4u
#define GFX_QUERY_STREAM_TRANSFER 8u
// What a write for `views` views (a step: `views` 1) takes.
gfx_mem_requirements gfx_blit_query_requirements(const gfx_blit_query_object *object, uint32_t views);
// A write records the slot's result for each view into the list's current
// work; a step has no slot (NULL).
void gfx_blit_query_emit(gfx_blit_query_object *object, gfx_cmd_cursor *cursor, gfx_job_chain_list *list,
                         uint32_t stream, gfx_query_slot *slot, uint32_t views, uint32_t flags);

// Test hook: sees every query object emission.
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
