#ifndef VEXA_GFX_CMD_NESTED_H
#define VEXA_GFX_CMD_NESTED_H

// Executing recorded secondary command buffers: inside a render pass their
// chains are merged into the pass's chains (draw work to the view chains,
// fragment work to the fragment chain, other work to chains of its own);
// outside one their chains follow the primary's.

#include <stdint.h>

#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

struct gfx_command_buffer;

// Stream of work a secondary list runs apart from the pass's streams, and
// the soft-event waits of its other chains.
#define GFX_STREAM_SECONDARY 0x20u
#define GFX_STREAM_SOFT_WAIT 0x10u
#define GFX_SECONDARY_EXCLUSIVE 0x22u
// First word of a patch record whose rectangle lies outside the pass.
#define GFX_PATCH_OUTSIDE 0x00010001u
// Pending record types.
#define GFX_PENDING_VERTEX 0u
#define GFX_PENDING_FRAGMENT 1u
#define GFX_PENDING_SECONDARY 5u

// Bytes of a job of the kind (GFX_JOB_*), 0 for an unknown kind.
uint32_t gfx_job_kind_size(uint32_t kind);

// A secondary runs any number of times, into one primary or several. The
// first execution after its recording links the secondary's own jobs; each
// later one links copies in the primary's command memory, with the job
// addresses its jobs read of one another re-pointed at the copies (the
// chains' reference notes, which the executing chains take), and copies of
// the draw blocks its jobs read (its own and those of the lists it
// executed): the copied records name the copied jobs, the copied draw-call
// and index-scan jobs read the copied blocks through uniform blocks and
// tables of their own, and the primary resets the copies' ranges before a
// later submission as it does its own blocks'. Either way the
// secondary keeps its chains, query slots, attached objects, patch nodes,
// per-view nodes, draw blocks and nested lists: the primary gets new nodes
// for the query slots and attached objects and an executed-list node,
// through which it resets the secondary's blocks and patch records before a
// later submission and finds a reset of the secondary (the queue refuses
// such a primary with GFX_STATUS_SECONDARY_RESET).

// What merging `secondary` into the pass of `state` writes.
void gfx_secondary_list_mem_requirements(gfx_mem_requirements *accumulator, const gfx_draw_state *state,
                                         const gfx_job_chain_list *secondary);
// Merges the secondary's chains into the pass, clamps its patch records to
// the pass and makes the per-view copies.
void gfx_secondary_list_execute(gfx_draw_state *state, gfx_dispatch_memory *memory, gfx_job_chain_list *list,
                                gfx_job_chain_list *secondary);
// What gfx_secondary_list_splice writes.
void gfx_secondary_list_splice_requirements(gfx_mem_requirements *accumulator, const gfx_job_chain_list *secondary);
// Outside a pass: chain records of the list's own, with the secondary's
// jobs, follow the list's chains.
void gfx_secondary_list_splice(gfx_job_chain_list *list, gfx_cmd_cursor *cursor, gfx_job_chain_list *secondary);

// Each buffer in order; the first failure ends the call and is returned.
// The primary itself, or a secondary executed before (and not reset since)
// whose jobs the GPU also finds through addresses a copy cannot re-point
// (draws with draw-time passes, indirect or several-view draws, indirect
// dispatches, patch records), gives GFX_STATUS_ALREADY_EXECUTED and nothing
// of it is recorded; a secondary to be copied whose executed lists were
// reset since gives GFX_STATUS_SECONDARY_RESET. Plain draws, the address a
// pilot job reads of its dispatch job and the draw-call jobs' blocks are
// re-pointed in every copy, and tile barriers get fresh per-view copies at
// every execution.
uint32_t gfx_cmd_execute_nested(gfx_command_buffer *buffer, uint32_t count, gfx_command_buffer *const *buffers);

#endif
