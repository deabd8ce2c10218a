#ifndef VEXA_BLIT_QUERY_H
#define VEXA_BLIT_QUERY_H

// Query slots: the blit engine's 80-byte record of one query of a pool,
// bound to the address the GPU writes the query's result to.

#include <stdint.h>

struct gfx_device;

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

#endif
