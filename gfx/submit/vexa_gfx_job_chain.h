#ifndef VEXA_GFX_JOB_CHAIN_H
#define VEXA_GFX_JOB_CHAIN_H

// Job chains: the units a command buffer hands to the queue (a chain of GPU
// jobs, or a soft-event command), the ordered list of them a command buffer
// records into, and the rule by which every job writer links a job into a
// chain.

#include <stddef.h>
#include <stdint.h>

#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/submit/vexa_gfx_desc.h"

struct cmar_event;
struct gfx_draw_block;
struct gfx_heap_record;
struct gfx_query_slot_node;

// How writes to command memory are made visible to the GPU. A list carries
// one and hands it to the chains appended to it; without one (uncached or
// test memory) nothing is synced.
struct gfx_job_sync {
    void (*sync_range)(void *target, void *cpu, uint64_t size);
    void *target;
};

// A job of a chain whose address another job of the chain reads from a
// uniform block apart from the chain (a pilot job is given its dispatch
// job's draw descriptor so): a copy of the two jobs re-points a copy of the
// block, of the referrer's uniform-buffer table and the referrer at them.
struct gfx_job_reference {
    gfx_job_reference *next;
    uint8_t *referrer;     // reads the address
    const uint8_t *target; // the address lies in it
    uint8_t *block;        // the uniform block holding the address
    uint32_t block_bytes;
    uint32_t word;        // byte offset of the 64-bit address in the block
    uint64_t *table;      // the referrer's uniform-buffer table
    uint32_t entries;     // of the table
    uint32_t slot;        // the table's entry naming the block
    uint32_t table_field; // byte offset of the table's address in the referrer
};

// A 16-byte node of a chain's attached-object list.
struct gfx_attach_node {
    gfx_attach_node *next;
    void *object;
};

#define GFX_CHAIN_GPU 0u
#define GFX_CHAIN_FRAGMENT 1u
#define GFX_CHAIN_SOFT_SET 2u
#define GFX_CHAIN_SOFT_RESET 3u
#define GFX_CHAIN_SOFT_WAIT 4u

// Stream bits of a chain.
#define GFX_STREAM_VERTEX_TILER 0x01u
#define GFX_STREAM_FRAGMENT 0x02u
// Dispatches: a compute batch's dependencies and output are this stream's.
#define GFX_STREAM_COMPUTE 0x08u

#define GFX_CHAIN_WORK_WORDS 7u

struct gfx_job_chain {
    uint8_t *first_job; // NULL while empty
    uint8_t *last_job;
    const gfx_job_sync *sync;
    uint8_t start_flag;
    uint8_t large_heap;
    uint8_t external_resources; // takes the per-stream resource list
    uint16_t job_counter;       // the index of the last job; starts at 1
    uint8_t compute_capable;    // dispatches may add their jobs
    uint32_t vertex_total;
    gfx_job_chain *prev;
    gfx_job_chain *next;
    uint8_t kind; // GFX_CHAIN_*
    uint8_t stream_mask;
    uint8_t exclusive_mask;
    uint8_t gate_update_mask;
    uint8_t gate_inputs[7];
    int32_t event_index; // -1: none
    uint32_t *wait_slots;
    uint32_t wait_count;
    uint32_t layer_index;
    uint64_t reserved;
    uint64_t work[GFX_CHAIN_WORK_WORDS];
    uint64_t soft_event_address;
    // The word the chain's last job makes its completion known by: its
    // value (-1: none), address and count.
    int32_t completion_value;
    uint64_t completion_address;
    uint32_t completion_count;
    gfx_heap_record *heaps_reserve[2];
    gfx_heap_record *heaps_release[2];
    uint8_t heap_counts[2];
    cmar_event *allocation_event;
    void *patch_allocator;
    void *patch_location;
    gfx_attach_node *attached;
    // Queries the chain's jobs write: they take its completion event.
    gfx_query_slot_node *query_slots;
    // A job of the chain is completed by the GPU where it lies, through no
    // address a copy can re-point (an indirect job writes the dispatch's
    // invocation): a copy of the chain's jobs would never be completed.
    uint8_t patched_jobs;
    // Addresses of the chain's jobs that its other jobs read (newest first).
    gfx_job_reference *references;
};

// A 16-byte patch node of a pass: a 32-byte rectangle record the GPU reads.
struct gfx_patch_node {
    gfx_patch_node *next;
    uint8_t *record;
};

// A secondary list a primary executed: the secondary keeps its draw blocks
// and patch nodes, which the primary resets before each later submission;
// `generation` is the secondary's at the execution, so a secondary reset
// since (its command memory given back) is found before the primary runs.
struct gfx_executed_list {
    gfx_executed_list *next;
    gfx_job_chain_list *list;
    uint32_t generation;
};

#define GFX_PENDING_RECORDS 3u // of types 0, 1 and 5
#define GFX_PENDING_RECORD_SIZE 40u
#define GFX_LIST_VIEWS 8u
#define GFX_VIEW_RECORD_SIZE 104u

struct gfx_job_chain_list {
    gfx_job_chain_list *next; // links nested lists
    void *holder;
    const gfx_job_sync *sync;
    uint32_t event_group_count;
    uint32_t word2;
    uint8_t *framebuffer_block;
    uint8_t flag;
    uint8_t submitted;
    gfx_job_chain *first;
    gfx_job_chain *last;
    gfx_job_chain *current;
    uint32_t count;
    gfx_job_chain_list *first_nested;
    gfx_job_chain_list *last_nested;
    uint8_t is_static; // the patch nodes need no visibility sync
    uint8_t force_large;
    uint8_t *pending[GFX_PENDING_RECORDS];
    uint8_t view_records[GFX_LIST_VIEWS][GFX_VIEW_RECORD_SIZE];
    gfx_patch_node *patch_nodes;
    void *view_aux_nodes;
    uint16_t draw_block_counter;
    uint8_t kinds;
    gfx_draw_block *draw_blocks; // closed blocks of the job sorter
    gfx_draw_block *last_draw_block;
    // Set once a primary has linked this list's own jobs as a secondary's;
    // later executions link copies. Cleared by re-initialising the list.
    uint8_t executed;
    // Raised by every re-initialisation.
    uint32_t generation;
    gfx_executed_list *first_executed;
    gfx_executed_list *last_executed;
};

void gfx_job_chain_list_init(gfx_job_chain_list *list);
void gfx_job_chain_append(gfx_job_chain_list *list, gfx_job_chain *chain);
void gfx_job_chain_list_add_nested(gfx_job_chain_list *list, gfx_job_chain_list *nested, uint8_t kinds);
void gfx_job_chain_list_splice(gfx_job_chain_list *list, gfx_job_chain_list *other);
void gfx_job_chain_list_take_nested(gfx_job_chain_list *list, gfx_job_chain_list *other);
// Notes that `list` executed `secondary` (the node from the list's host
// command memory).
void gfx_job_chain_list_add_executed(gfx_job_chain_list *list, gfx_executed_list *node, gfx_job_chain_list *secondary);
// false when a secondary the list executed, directly or through another
// secondary, has been re-initialised since: the list's chains still point at
// the command memory that secondary gave back.
bool gfx_job_chain_list_current(const gfx_job_chain_list *list);
// First call: marks the list submitted. Later calls reset every job header
// and the list's draw blocks' ranges, make the patch records of its nested
// lists visible again, and do both for the secondaries it executed (their
// own blocks, patch records and nested lists), so that the recorded list
// can be submitted again.
void gfx_job_chain_list_prepare(gfx_job_chain_list *list);
void gfx_job_chain_list_flush_records(gfx_job_chain_list *list);
// `type` 0, 1 or 5; other types are ignored.
void gfx_job_chain_list_set_record(gfx_job_chain_list *list, uint32_t type, uint8_t *record);
void gfx_job_chain_reset_jobs(gfx_job_chain *chain);
// Closed draw blocks: their draws' index ranges are reset whenever the list
// is prepared for another submission.
void gfx_job_chain_list_add_block(gfx_job_chain_list *list, gfx_draw_block *block);
void gfx_draw_block_reset_ranges(gfx_draw_block *block, const gfx_job_sync *sync);
gfx_draw_block *gfx_draw_block_next(const gfx_draw_block *block);

// false when the cursor's host memory is NULL.
bool gfx_job_chain_attach(gfx_job_chain *chain, gfx_cmd_cursor *cursor, void *object);
void gfx_job_chain_attach_list(gfx_job_chain *chain, gfx_attach_node *nodes);
void gfx_job_chain_notify(gfx_job_chain *chain, cmar_event *event);

// A chain record from the cursor's host memory: empty, job counter 1, the
// external resources taken, no event; not appended.
gfx_job_chain *gfx_job_chain_new(gfx_cmd_cursor *cursor, uint8_t kind, uint8_t streams, uint32_t layer);

// Links a written job at the chain's end -> the job's index. Its first
// dependency is 1 in a fragment chain, else the job linked before it.
uint16_t gfx_job_link(gfx_job_chain *chain, uint8_t *job);

// Takes a job of `size` bytes from the cursor's GPU memory: 64-byte aligned
// with its 16-byte prefix {owning chunk, kind} in front.
uint8_t *gfx_job_place(gfx_cmd_cursor *cursor, uint32_t size, uint32_t kind);
// Private: bump the cursor's host memory (8-byte aligned) or GPU memory
// (`alignment` a power of two).
void *gfxp_cursor_take_host(gfx_cmd_cursor *cursor, size_t size);
uint8_t *gfxp_cursor_take_gpu(gfx_cmd_cursor *cursor, size_t size, uintptr_t alignment);
// Adds GPU memory of `size` bytes on `alignment` (a power of two) to the
// requirements, slack included.
void gfx_mem_requirements_add_gpu(gfx_mem_requirements *requirements, uint32_t size, uint32_t alignment);
void gfx_mem_requirements_add_host(gfx_mem_requirements *requirements, uint32_t size, uint32_t alignment);
// Adds `other`: sizes summed, alignments maximised, masks ORed.
void gfx_mem_requirements_merge(gfx_mem_requirements *requirements, const gfx_mem_requirements *other);
// Adds what gfx_job_place takes at most for a job of `size` bytes.
void gfx_job_size_add(gfx_mem_requirements *requirements, uint32_t size);

// Packs the invocation of a compute or vertex job and searches the task
// split (`flag`: at least 3 for the work-group split). false, with the job
// unchanged, when a count is 0 or the counts need more than 32 bits.
bool gfx_job_encode_invocation(uint8_t *job, const uint32_t local_size[3], const uint32_t groups[3], bool flag);

// What gfx_render_pass_chains_begin reads and writes of a pass.
struct gfx_render_pass_desc;
struct gfx_pass_chain_state {
    uint32_t width;
    uint32_t height;
    uint32_t view_count;
    uint32_t layer_count;
    uint8_t secondary_marker;
    uint8_t *framebuffer_block;
    gfx_job_chain *first_chain;
    gfx_job_chain *fragment_chain;
    uint32_t view_chain_count;
};

#define GFX_PASS_FRAMEBUFFER_BLOCK_SIZE 48u
// Memory for gfx_render_pass_chains_begin of `views` views.
void gfx_render_pass_chains_size(gfx_mem_requirements *requirements, uint32_t views);
// 0, or 3 when `views` is 0 or above eight.
uint32_t gfx_render_pass_chains_begin(const gfx_render_pass_desc *pass, gfx_cmd_cursor *cursor,
                                      gfx_pass_chain_state *state, gfx_job_chain_list *list, uint32_t width,
                                      uint32_t height, uint32_t views, uint32_t layers);

// Rectangle given by inclusive corners, in pixels.
struct gfx_rect_source {
    int32_t x0, y0, x1, y1;
};
struct gfx_stage_resources;
// A tiler job drawing the rectangle as a four-vertex strip (not linked).
uint8_t *gfx_tiler_rect_job_write(const gfx_rect_source *rect, const gfx_stage_resources *resources,
                                  gfx_cmd_cursor *cursor);
// `job_only`: without the pipeline descriptors of the rectangle.
void gfx_job_chain_size_rect(gfx_mem_requirements *requirements, bool job_only);
#define GFX_JOB_TEMPLATE_SIZE 256u
// A copy of a 256-byte job template, its kind taken from the type byte.
uint8_t *gfx_job_copy_template(gfx_cmd_cursor *cursor, const uint8_t template_job[GFX_JOB_TEMPLATE_SIZE]);

#endif
