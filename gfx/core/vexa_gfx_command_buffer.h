#ifndef VEXA_GFX_COMMAND_BUFFER_H
#define VEXA_GFX_COMMAND_BUFFER_H

// A command buffer records one stream of GPU work into the command memory
// attached to it. Every recording operation adds up what it needs, reserves
// it in one call, emits only when that succeeded and commits what it wrote
// (gfx_cmd_buffer_record). It keeps the state that spans operations: the
// current render pass, the draw state, the job chain list and the blit
// engine's auxiliary objects, made on first use and kept.

#include <stdint.h>

#include "gfx/blit/vexa_blit_chain.h"
#include "gfx/blit/vexa_blit_query_copy.h"
#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/core/vexa_gfx_pipeline_set.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

struct gfx_render_pass_desc;

struct gfx_command_buffer {
    gfx_backend_context *context;
    gfx_host_allocator host_allocator;
    gfx_render_pass_desc *current_pass;
    gfx_cmd_memory *memory;
    uint8_t subpass_index;
    // By gfx_blit_aux_kind: copy-image, blit and resolve, image-blit,
    // mipmap, clear, image-rectangle.
    void *aux[GFX_BLIT_AUX_COUNT];
    gfx_job_chain_list *chains;
    gfx_job_chain_list chain_list;
    gfx_draw_state draw_state;
    gfx_internal_pipeline_set *pipeline_set;
    uint8_t protected_mode;
    gfx_cmd_pipelines pipelines;
    gfx_cmd_draw_context draw;
    gfx_job_sync sync; // the list's writes go to the attached memory
    // The query-results copy, set up with the buffer.
    gfx_query_copy_record query_copy;
    // Emissions that wrote past what they reserved (debug builds stop at
    // the first): each is a sizing fault of its operation.
    uint32_t overruns;
};

void gfx_cmd_buffer_clear(gfx_command_buffer *buffer);
uint32_t gfx_cmd_buffer_init(gfx_command_buffer *buffer, gfx_backend_context *context,
                             const gfx_host_allocator *allocator, uint8_t protected_mode, uint8_t second_flag,
                             uint32_t reserved);
void gfx_cmd_buffer_term(gfx_command_buffer *buffer);
void gfx_cmd_buffer_reset(gfx_command_buffer *buffer, uint8_t flag);
void gfx_cmd_buffer_begin(gfx_command_buffer *buffer, uint32_t flags);
uint32_t gfx_cmd_buffer_end(gfx_command_buffer *buffer);

// Writes the reserved work through the cursor; cannot fail.
typedef void (*gfx_cmd_emit_fn)(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data);
// The recording step: reserves `requirements` in the attached memory, emits
// only on success, commits both streams -> the reservation status (3
// without attached memory).
uint32_t gfx_cmd_buffer_record(gfx_command_buffer *buffer, const gfx_mem_requirements *requirements,
                               gfx_cmd_emit_fn emit, void *data);
// The auxiliary object of `kind`, made on first use -> 0, or 2 when it
// cannot be allocated.
uint32_t gfx_cmd_buffer_aux_object(gfx_command_buffer *buffer, gfx_blit_aux_kind kind, void **object);

#endif
