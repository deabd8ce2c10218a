#ifndef VEXA_GFX_JOB_SORTER_H
#define VEXA_GFX_JOB_SORTER_H

// The jobs of a render pass's draws are not linked straight into the pass's
// chain: the job sorter gives each an identifier, files it into one of 27
// ordered lists and concatenates them when the pass ends. Draws whose index
// range is unknown are gathered in blocks of 64 records that one internal
// compute job scans on the GPU. Passes that read the tile buffer get
// preload fragment jobs ahead of their own fragment work.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_dispatch.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

struct gfx_device;

#define GFX_SORTER_LISTS 27u
#define GFX_SORTER_SEQUENCE 11u // lists 4 to 14
#define GFX_SORTER_TRAILING 6u  // lists 17 to 22
#define GFX_SORTER_INTERLEAVE_LEAD 8u
#define GFX_DRAW_BLOCK_RECORDS 64u
#define GFX_DRAW_RECORD_SIZE 160u
#define GFX_DRAW_BLOCK_GPU_AREA 1024u
#define GFX_DRAW_BLOCK_SIZE 11504u
#define GFX_DRAW_RECORD_MIN_INDEX 136u
#define GFX_DRAW_RECORD_MAX_INDEX 140u
#define GFX_DRAW_RECORD_DATA 144u  // data pointer set by gfx_draw_block_set_data
#define GFX_DRAW_RECORD_VALUE 152u // its value
#define GFX_DRAW_RECORD_FLAGS 156u
#define GFX_DRAW_RECORD_HAS_DATA 0x10u
#define GFX_BLOCK_ID_BASE 0x2000u
#define GFX_JOB_ID_BASE 0x4000u
#define GFX_NULL_JOB_INDEX 3u
#define GFX_FINAL_JOB_INDEX 2u

// Built-in programs of block scanning: by variant, and the second stage.
#define GFX_BUILTIN_DRAWCALLS 51u
#define GFX_BUILTIN_DRAWCALLS_INDIRECT 52u
#define GFX_BUILTIN_DRAWCALLS_TESSGEOM 53u
#define GFX_BUILTIN_INDEX_SCAN 86u
#define GFX_BUILTIN_FRAGMENT_PILOTS 59u

// Sorter states.
#define GFX_SORTER_STATE_FIRST 0u
#define GFX_SORTER_STATE_COMPUTE 1u

struct gfx_sorter_list {
    uint8_t *first;
    uint8_t *last;
    uint32_t count;
};

struct gfx_draw_block {
    gfx_draw_block *next; // the list's blocks, in recording order
    uint64_t chunk;
    uint8_t *records; // 64 records of 160 bytes
    uint8_t *gpu_area;
    uint16_t id;
    uint8_t draw_count;
    uint8_t second_stage;
    uint8_t flags; // ORed from the draws
    uint8_t indirect_count;
    uint8_t scan_count; // draws whose index range the index scan finds
    uint32_t max_length;
    uint32_t registers;
    // The block's draw-call job and index scan read the addresses of its
    // records and GPU area: noted, so that copies of the jobs and the block
    // can be re-pointed at each other.
    gfx_job_reference *references;
    // Set when a draw of the block is completed through addresses no note
    // names (its draw-time passes, its indirect parameters, its per-view
    // copies), or a job reading the block could not be noted: the block and
    // its draws cannot be copied.
    uint8_t in_place;
};

// The jobs of one draw; any may be NULL.
struct gfx_draw_jobs {
    uint8_t *leading;
    uint8_t *final;
    uint8_t *single;
    uint8_t *sequence[GFX_SORTER_SEQUENCE];
    uint32_t sequence_count;
    uint8_t *second_single;
    uint8_t *trailing[GFX_SORTER_TRAILING];
    uint32_t trailing_count;
    uint8_t *pair[2];
    uint8_t *second_pair[2];
    uint8_t *record;    // the draw's block record
    uint8_t index_scan; // its index range is unknown: the block's index scan finds it
    // The record's last 16 bytes hold the draw's tessellation and geometry
    // descriptions rather than vertex data: they are not marked.
    uint8_t emulated;
    // The GPU completes some of the draw's work through addresses held apart
    // from the record (see gfx_draw_block::in_place).
    uint8_t in_place;
};

#define GFX_SCAN_VARIANTS 3u

struct gfx_job_sorter {
    gfx_device *device;
    gfx_compute_program scan_programs[GFX_SCAN_VARIANTS + 1]; // 51, 52, 53, then 86
    gfx_aux_job scan[GFX_SCAN_VARIANTS];
    gfx_aux_job two_stage;
    gfx_dispatch_requirements requirements; // of one block and its scans
    gfx_dispatch_requirements scans;        // of the scans alone
    gfx_draw_block *block;
    uint8_t *null_job;
    gfx_sorter_list lists[GFX_SORTER_LISTS];
    uint8_t interleave;
    uint8_t state;        // GFX_SORTER_STATE_*
    uint8_t current_type; // kind of the last final job
    uint8_t type_pending;
    uint16_t block_counter; // 13 bits
    uint16_t job_counter;   // 14 bits
    uint32_t dependent_count;
    // What the draw-call jobs of the blocks are given: their second
    // dispatch dimension (1 unless the command buffer sets it) and the GPU
    // address of the region they allocate from (the open pass's heap
    // record, whose leading 32 bytes are the region's state; 0 outside a
    // pass). Each block's pilot address is its own GPU area.
    uint32_t d2;
    uint64_t jit_region;
};

void gfx_job_sorter_init(gfx_job_sorter *sorter, gfx_device *device);
void gfx_job_sorter_reset(gfx_job_sorter *sorter);
// The next draw record of the current block, opening a block (and the
// pass's null job) when none is open.
uint8_t *gfx_draw_block_alloc(gfx_job_sorter *sorter, gfx_cmd_cursor *cursor, uint32_t draw_flags);
void gfx_draw_block_set_data(gfx_job_sorter *sorter, const void *data, uint32_t length, uint32_t value);
void gfx_job_sorter_add_first(gfx_job_sorter *sorter, uint8_t *job);
void gfx_job_sorter_add(gfx_job_sorter *sorter, uint8_t *job);
void gfx_job_sorter_add_dependent(gfx_job_sorter *sorter, uint8_t *job);
void gfx_job_sorter_add_draw(gfx_job_sorter *sorter, gfx_job_chain_list *list, gfx_dispatch_memory *memory,
                             const gfx_draw_jobs *jobs, bool indirect);
void gfx_draw_block_close(gfx_job_sorter *sorter, gfx_job_chain_list *list, gfx_dispatch_memory *memory);
// The storage buffers of a block's draw-call job (the memory region at
// binding 0, the descriptions at 1) or of its index scan (the descriptions
// at 1 alone).
void gfx_draw_block_bindings(const gfx_job_sorter *sorter, const gfx_draw_block *block, bool index_scan,
                             uint64_t addresses[2], uint32_t sizes[2]);
// The address a block's draw-call job is given as "pilot_pc_pointer": the
// block's 1024-byte GPU area, where its draws' pilot code is gathered.
uint64_t gfx_draw_block_pilot_pointer(const gfx_draw_block *block);
// The block's dispatch: one workgroup per draw and per second dimension.
void gfx_draw_block_groups(const gfx_job_sorter *sorter, const gfx_draw_block *block, uint32_t groups[3]);
// A copy of a closed block (its node, records and a fresh GPU area) from
// the cursor's GPU memory, with no notes, not in any list; and what it takes.
gfx_draw_block *gfx_draw_block_copy(gfx_cmd_cursor *cursor, const gfx_draw_block *block);
void gfx_draw_block_copy_size(gfx_mem_requirements *accumulator);
// Closes an open block and concatenates the lists into the list's current
// chain.
void gfx_job_sorter_finish(gfx_job_sorter *sorter, gfx_job_chain_list *list, gfx_dispatch_memory *memory);
// Adds what closing the open block writes (its scan jobs); nothing while no
// block is open. Every step that finishes the sorter reserves it.
void gfx_job_sorter_finish_requirements(const gfx_job_sorter *sorter, gfx_mem_requirements *accumulator);
void gfx_job_sorter_end_pass(gfx_job_sorter *sorter, gfx_job_chain_list *list, gfx_dispatch_memory *memory);
// Private: the next job identifier.
uint16_t gfxp_job_sorter_next_id(gfx_job_sorter *sorter);

// Preload passes.
#define GFX_PRELOAD_BLOCK_ENTRIES 63u
#define GFX_PRELOAD_TABLE_SIZE 1024u
#define GFX_PRELOAD_ENTRY_SIZE 16u
#define GFX_PRELOAD_DESCRIPTOR_EXTRA 288u
#define GFX_PRELOAD_FRAMEBUFFER_SIZE 192u

// What one preload region runs: its area in pixels and sample pattern.
struct gfx_preload_source {
    uint16_t region[4]; // min x, min y, max x, max y
    uint8_t sample_pattern;
    const uint8_t *render_state; // of the program, 64 bytes
};

struct gfx_preload_block {
    gfx_preload_block *next;
    uint32_t count;
    uint8_t *table; // 63 entries of 16 bytes
};

struct gfx_preload_record {
    gfx_device *device;
    gfx_compute_program program; // built-in program 59
    gfx_mem_requirements requirements;
    gfx_preload_block *first;
    gfx_preload_block *last;
    uint32_t count;
    uint32_t registers; // of the entries: 64 or 32
    uint8_t enabled[2];
    const uint8_t *framebuffer_template; // GFX_PRELOAD_FRAMEBUFFER_SIZE bytes
};

void gfx_preload_init(gfx_preload_record *record, gfx_device *device, uint8_t flag);
void gfx_preload_reset(gfx_preload_record *record);
// -> the entry count.
uint32_t gfx_preload_add(gfx_preload_record *record, const gfx_preload_source *source, uint32_t registers,
                         uint64_t descriptor, gfx_cmd_cursor *cursor);
void gfx_preload_mem_requirements(const gfx_preload_record *record, gfx_mem_requirements *accumulator);
void gfx_preload_flush(gfx_preload_record *record, gfx_job_chain_list *list, gfx_pass_chain_state *pass,
                       gfx_cmd_cursor *cursor);

#endif
