#ifndef VEXA_GFX_PASS_VIEWS_H
#define VEXA_GFX_PASS_VIEWS_H

// What the draw state keeps of the open render pass for its begin and end
// jobs: the pass size, the job chains of every view, the framebuffer and
// tiler records the begin wrote, the synchronisation record and the
// attachments still waiting to be loaded.

#include <stdint.h>

#include "gfx/submit/vexa_gfx_job_chain.h"

#define GFX_PASS_MAX_VIEWS 8u

struct gfx_query_slot;

// A 16-byte entry of a write-value job: the address written, and the value
// kept beside it (the job itself writes the immediate of its mode).
struct gfx_write_value_entry {
    uint64_t address;
    uint64_t value;
};

struct gfx_pass_views {
    uint32_t width, height, layers;
    uint8_t transform;
    uint8_t view_mask;
    uint32_t view_count;
    uint32_t samples;
    uint32_t area[4]; // min x, min y, max x, max y
    gfx_job_chain *vertex_chain[GFX_PASS_MAX_VIEWS];
    gfx_job_chain *fragment_chain[GFX_PASS_MAX_VIEWS];
    gfx_job_chain *early_chain; // stream 64, view 0 only
    uint8_t *framebuffer[GFX_PASS_MAX_VIEWS];
    uint8_t *tiler_context[GFX_PASS_MAX_VIEWS];
    uint8_t *local_storage[GFX_PASS_MAX_VIEWS];
    uint8_t alt_storage[GFX_PASS_MAX_VIEWS]; // the view's fragment work takes a second storage
    int32_t preload_target[GFX_PASS_MAX_VIEWS];
    uint8_t *sync_record;
    uint8_t *sync_record_pending;
    uint8_t heap_used; // a draw of the pass allocates from the record's region
    // Pass maxima: per-thread storage, workgroup memory; vertices drawn.
    uint32_t max_tls;
    uint32_t max_wls;
    uint64_t vertex_total;
    uint32_t pass_count;
    uint8_t end_barrier; // the pass's fragment work waits on its own chain
    uint8_t no_preload;
    // Attachments whose loads run later, as write-value entries.
    const gfx_write_value_entry *pending;
    uint32_t pending_count;
    gfx_job_chain *pending_chain;
    // Queries (consecutive slots from the first) whose availability the
    // next flush writes, and the chain flushes inside the pass reuse.
    gfx_query_slot *query_pending;
    uint32_t query_pending_count;
    uint32_t query_pending_word;
    uint8_t query_flushed;
    gfx_job_chain *flush_chain;
};

#endif
