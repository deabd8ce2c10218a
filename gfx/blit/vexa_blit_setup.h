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

// Called per view result when the pass drew few vertices; it changes
// nothing -> `pointer`.
void *gfx_fbd_result_hook(void *pointer, uint32_t value);

#endif
