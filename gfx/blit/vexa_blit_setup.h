#ifndef VEXA_BLIT_SETUP_H
#define VEXA_BLIT_SETUP_H

// Operation records the back end fills once when it initialises, and the
// per-view blocks every view of a render pass takes before its framebuffer
// descriptor is written.

#include <stdint.h>

#include "gfx/blit/vexa_blit_renderer_state.h"
#include "gfx/core/vexa_gfx_mem_requirements.h"

struct gfx_cmd_cursor;
struct gfx_device;
struct gfx_fbd_result;
struct gfx_program_variant;

// The write-back draw: DWB_SHADER_DEFAULT with its renderer state, and a
// renderer state of no program; each draw adds the program's descriptors.
struct gfx_dwb_record {
    gfx_device *device;
    uint32_t word; // the fragment stage record's 32-bit word at 24 (0 without one)
    const gfx_program_variant *program;
    gfx_mem_requirements requirement;
    gfx_renderer_state states[2];
};

// Fills a zeroed record from the device's program (none loaded: the fixed
// fields over zeroes) -> the record's word.
uint32_t gfx_dwb_setup(gfx_dwb_record *record, gfx_device *device);

// Per-view blocks: a 192-byte tiler block and a 96-byte block with the two
// thread-storage descriptors at 0 and 64, each on 64 bytes.
#define GFX_PASS_VIEW_TILER_BYTES 192u
#define GFX_PASS_VIEW_STORAGE_BYTES 96u
#define GFX_PASS_VIEW_SECOND_STORAGE 64u
void gfx_pass_view_blocks_size(gfx_mem_requirements *requirement);
// Zeroes the result and places the blocks into it -> the address of the
// second thread-storage descriptor.
uint64_t gfx_pass_view_blocks_place(gfx_cmd_cursor *cursor, uint8_t second_storage, gfx_fbd_result *result);

// What a per-view compute job's builder offers to bind six ranges: its
// resource table (at `memory` + `table_offset`: `entry_count` 64-bit
// entries, then from 8 x count rounded up to 16 as many 32-bit entries),
// the program's interface entries and its interface symbols.
struct gfx_compute_interface_entry {
    uint64_t base;
    uint32_t bias; // 0: the base stands as it is
    uint32_t reserved;
};
#define GFX_COMPUTE_SYMBOL_STRIDE 48u // each symbol's first 32-bit word is its table index
#define GFX_COMPUTE_VIEW_RANGES 6u
struct gfx_compute_resources {
    uint8_t *memory;
    uint32_t table_offset;
    uint32_t entry_count;
    const gfx_compute_interface_entry *interface; // GFX_COMPUTE_VIEW_RANGES entries
    const uint8_t *symbols;                       // GFX_COMPUTE_VIEW_RANGES symbols
};

// Stores A's and B's addresses at 40, 16 and 24 (A before B each time) in
// the table entries the interface symbols name, with the interface's
// 32-bit values beside them; then A takes B's address at 40, and so does
// the 64-bit field at 56 of the record A's field at 8 points to. A symbol
// whose index lies outside the table is not stored.
void gfx_compute_bind_view_ranges(uint8_t *record_a, const uint8_t *record_b, gfx_compute_resources *resources);

// Clears bit 0 of the 16-bit field at 8 of the result's view tiler block
// (the small-geometry mode, which a pass with too much geometry leaves);
// nothing without a view tiler block.
void gfx_fbd_result_clear_tiler_bit0(gfx_fbd_result *result);

// Called per view result when the pass drew few vertices; it changes
// nothing -> `pointer`.
void *gfx_fbd_result_hook(void *pointer, uint32_t value);

#endif
