#ifndef VEXA_GLES_DISPATCH_H
#define VEXA_GLES_DISPATCH_H

// Compute dispatches, recorded into the frame state's compute batch with
// the draw call state's resource recording, and the barrier records the
// memory barriers put into the open command buffers.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_barrier.h"

struct gfx_command_buffer;
struct gles_context;
struct gles_draw_call_state;

// Message ids of the dispatch and barrier errors.
#define GLES_MESSAGE_GROUPS_X_LIMIT 262u
#define GLES_MESSAGE_GROUPS_Y_LIMIT 263u
#define GLES_MESSAGE_GROUPS_Z_LIMIT 264u
#define GLES_MESSAGE_NO_COMPUTE_PROGRAM 265u

#define GLES_DISPATCH_MAX_GROUPS 65535u
// Of glDispatchComputeIndirect: three 32-bit group counts.
#define GLES_DISPATCH_INDIRECT_SIZE 12u

// The barrier bits glMemoryBarrier accepts, and those of its classes: the
// shader-side accesses that also order compute work, and the vertex
// fetches that only order draws.
#define GLES_BARRIER_ACCEPTED 0x7FEFu
#define GLES_BARRIER_FLUSHING 0x108u
#define GLES_BARRIER_SHADER_CLASS 0x306Cu
#define GLES_BARRIER_VERTEX_CLASS 0x803u

struct gles_dispatch_indirect {
    uint64_t address; // GPU address of the indirect buffer's backing
    uint64_t offset;
};

// One dispatch as the recording receives it: the group counts, or for an
// indirect dispatch where they are read from.
struct gles_dispatch_command {
    union {
        uint32_t groups[3];
        gles_dispatch_indirect from;
    };
    uint64_t reserved;
    uint8_t indirect;
};

// The barrier records of the render and the compute command buffers.
extern const gfx_barrier_record gles_render_barrier_record;
extern const gfx_barrier_record gles_compute_barrier_record;

// The recording of a dispatch once its resources are the compute batch's
// dependencies: the compute pipeline, constants, program resources and the
// dispatch command. False when the batch must be abandoned (reported); a
// failed dispatch command only reports.
bool gles_dispatch_record(gles_context *ctx, gles_draw_call_state *dispatch, const gles_dispatch_command *command);

// A barrier into `buffer` -> 0 or the status, reported.
uint32_t glesp_dispatch_barrier(gles_context *ctx, gfx_command_buffer *buffer, const gfx_barrier_record *record);
// Private: takes the place of the back end's barrier call, for tests that
// see the records or fail it (NULL: the back end's).
typedef uint32_t (*glesp_barrier_hook_fn)(gfx_command_buffer *buffer, const gfx_barrier_record *record);
void glesp_dispatch_set_barrier_hook(glesp_barrier_hook_fn hook);

#endif
