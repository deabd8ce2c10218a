#ifndef VEXA_GFX_BARRIER_H
#define VEXA_GFX_BARRIER_H

// Pipeline barriers: work that must wait for other streams goes to a new
// job chain whose gate inputs name them, or, inside a render pass asked
// per region, a cache flush or a tile barrier joins the current chains.
// Also the completion callbacks the submission path attaches to events.

#include <stdint.h>

#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/draw/vexa_gfx_barrier_object.h"
#include "gfx/draw/vexa_gfx_pass_views.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

struct gfx_device;

#define GFX_BARRIER_STREAMS 7u
#define GFX_BARRIER_RECT_JOB_KIND 50u
#define GFX_BARRIER_TILE_RECORD_SIZE 80u
#define GFX_BARRIER_FLAG_CACHE 0x04u // bit 2 of the flag byte: the cache flush's flag

static_assert(GFX_BARRIER_RECT_JOB_SIZE == GFX_JOB_TEMPLATE_SIZE, "the rectangle job is a job template");
static_assert(GFX_BARRIER_TILE_STATE_SIZE == GFX_RENDER_STATE_SIZE, "the tile state is a render state");

struct gfx_barrier_record {
    const gfx_write_value_entry *entries;
    uint32_t count;
    uint8_t source;
    uint8_t destination;
    uint8_t flags;
    uint8_t by_region;
    uint8_t view_mask;
};

void gfx_barrier_object_init(gfx_barrier_object *barrier, gfx_device *device);
gfx_mem_requirements gfx_barrier_mem_requirements(const gfx_barrier_object *barrier, const gfx_job_chain_list *list,
                                                  const gfx_draw_state *state, const gfx_barrier_record *record);
// -> 1 when a barrier was recorded, 0 when there was nothing to do.
uint32_t gfx_barrier_emit(gfx_barrier_object *barrier, gfx_cmd_cursor *cursor, gfx_job_chain_list *list,
                          gfx_draw_state *state, const gfx_barrier_record *record);
void gfx_barrier_tile_emit(gfx_barrier_object *barrier, gfx_cmd_cursor *cursor, gfx_job_chain_list *list,
                           gfx_draw_state *state, const gfx_barrier_record *record);
void gfx_barrier_flush_emit(gfx_cmd_cursor *cursor, gfx_job_chain_list *list, gfx_draw_state *state,
                            const gfx_barrier_record *record);

// Completion callbacks: (event, status, user data); each acts only once the
// event completed or failed (status 0 or negative).
void gfx_cb_signal_event(void *event, int32_t status, void *data);
// `data`: {function, argument}, freed with cmem_heap_free.
void gfx_cb_run_and_free(void *event, int32_t status, void *data);
// `data`: a base_fence, freed with cmem_heap_free.
void gfx_cb_close_fence_and_free(void *event, int32_t status, void *data);
// `data`: {destroy function, 32-bit reference count}.
void gfx_cb_release(void *event, int32_t status, void *data);
struct gfx_cb_counted {
    void (*destroy)(void *object);
    uint32_t count;
};
struct gfx_cb_call {
    void (*fn)(void *argument);
    void *argument;
};
uint64_t gfx_page_base(uint64_t address);

#endif
