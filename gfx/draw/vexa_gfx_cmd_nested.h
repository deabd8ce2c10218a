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

// What merging `secondary` into the pass of `state` writes.
void gfx_secondary_list_mem_requirements(gfx_mem_requirements *accumulator, const gfx_draw_state *state,
                                         const gfx_job_chain_list *secondary);
// Merges the secondary's chains, patch nodes, per-view nodes, draw blocks
// and nested lists into the pass; they leave the secondary.
void gfx_secondary_list_execute(gfx_draw_state *state, gfx_dispatch_memory *memory, gfx_job_chain_list *list,
                                gfx_job_chain_list *secondary);
// Outside a pass: the secondary's chains and nested lists follow the
// list's.
void gfx_secondary_list_splice(gfx_job_chain_list *list, gfx_job_chain_list *secondary);

// Each buffer in order; the first failure ends the call and is returned.
// A buffer executed before (and not reset since), or the primary itself,
// gives GFX_STATUS_ALREADY_EXECUTED and nothing of it is recorded.
uint32_t gfx_cmd_execute_nested(gfx_command_buffer *buffer, uint32_t count, gfx_command_buffer *const *buffers);

#endif
