#ifndef VEXA_GFX_CMD_QUERY_H
#define VEXA_GFX_CMD_QUERY_H

// Queries recorded by a command buffer: result writes and steps through
// the internal pipeline set's query objects, the active query of the draw
// state and the occlusion query of the draws. A query is named by its pool
// and the byte offset of its slot in the pool's slot array.

#include <stdint.h>

#include "gfx/blit/vexa_blit_query.h"

struct gfx_command_buffer;
struct gfx_draw_query;
struct gfx_query_pool;

#define GFX_OCCLUSION_MODE_COUNT 1u
#define GFX_OCCLUSION_MODE_PRECISE 3u

// The occlusion query draws count into.
struct gfx_occlusion_record {
    gfx_query_slot *slot;
    uint32_t view_count;
    uint8_t mode; // GFX_OCCLUSION_MODE_*
    uint8_t active;
};

// A record whose query target a caller sets and clears.
struct gfx_query_target {
    gfx_query_slot *slot;
};

// The slot at `offset`, NULL unless the offset names a whole slot of the
// pool.
gfx_query_slot *gfx_query_pool_slot_at(const gfx_query_pool *pool, uint64_t offset);
// The active-query record of a slot, made when its query begins.
gfx_draw_query *gfx_query_slot_draw_query(gfx_query_slot *slot);

// The GPU timestamp into the slot at `offset` and, in a multiview pass, the
// slots after it, one per view. `stream`: GFX_QUERY_STREAM_*; `flags` bit
// 0: a render-pass write goes before the pass's other work. -> 0, 3 for an
// offset that names no slot (nothing recorded), or the reservation's
// status.
uint32_t gfx_cmd_write_query(gfx_command_buffer *buffer, uint32_t stream, const gfx_query_pool *pool, uint64_t offset,
                             uint32_t flags);
// Flushes the availability of the current pass's pending queries -> 0, or
// the reservation's status.
uint32_t gfx_cmd_query_step(gfx_command_buffer *buffer);
// The `count` consecutive slots from `first` join the pending set; a set
// that cannot take them is flushed first, and outside a render pass the
// set is flushed at once (unless their type is final without one) -> 0,
// or a flush's status.
uint32_t gfx_cmd_query_pending_add(gfx_command_buffer *buffer, gfx_query_slot *first, uint32_t count);
// Copies the results of `count` queries from `first` on into the buffer at
// `destination` (`size` bytes) on the GPU, `stride` bytes apart from
// `offset`; `flags` GFX_QUERY_COPY_* -> 0 (nothing recorded for a count of
// 0 or queries that hold no value), 3 for a range outside the pool, a
// destination of 0 or a copy that does not fit the buffer, 2 when the
// device has no copy program, or the reservation's status.
uint32_t gfx_cmd_copy_query_results(gfx_command_buffer *buffer, const gfx_query_pool *pool, uint32_t first,
                                    uint32_t count, uint64_t destination, uint64_t size, uint32_t offset,
                                    uint32_t stride, uint32_t flags);
// The slot's query becomes the draw state's active one (begun afresh), or
// stops being active -> as gfx_cmd_write_query.
uint32_t gfx_cmd_begin_query(gfx_command_buffer *buffer, const gfx_query_pool *pool, uint64_t offset);
uint32_t gfx_cmd_end_query(gfx_command_buffer *buffer, const gfx_query_pool *pool, uint64_t offset);
// -> 0, or 3 for an offset that names no slot (nothing changed).
uint32_t gfx_cmd_begin_occlusion_query(gfx_command_buffer *buffer, const gfx_query_pool *pool, uint64_t offset,
                                       uint8_t precise);
// Draws stop counting samples: the record is inactive and names no slot;
// an active query's slots (one per view) join the pending set (see
// gfx_cmd_query_pending_add) -> 0 or that status.
uint32_t gfx_cmd_end_occlusion_query(gfx_command_buffer *buffer);
uint32_t gfx_cmd_set_query_target(gfx_query_target *record, const gfx_query_pool *pool, uint64_t offset);
void gfx_cmd_clear_query_target(gfx_query_target *record);

#endif
