#ifndef VEXA_GFX_CMD_UPLOAD_H
#define VEXA_GFX_CMD_UPLOAD_H

// Command-buffer operations that copy small data (push constants, uniform
// blocks) into the GPU stream of the attached command memory and point the
// stage's push entry of the draw state at it.

#include <stdint.h>

struct gfx_command_buffer;

// Stage 5 is compute.
#define GFX_PUSH_STAGE_COMPUTE 5u

// -> 0, or the reservation's status with nothing committed or changed (3
// without attached command memory).
uint32_t gfx_cmd_push_constants(gfx_command_buffer *buffer, uint32_t stage, uint32_t size, const void *data);
// One reservation for all `count` blocks, each on its own 16-byte boundary.
uint32_t gfx_cmd_push_uniform_blocks(gfx_command_buffer *buffer, const uint32_t *stages, const uint32_t *sizes,
                                     const void *const *data, uint32_t count);

#endif
