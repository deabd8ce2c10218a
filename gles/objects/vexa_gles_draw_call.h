#ifndef VEXA_GLES_DRAW_CALL_H
#define VEXA_GLES_DRAW_CALL_H

// The record of the draw or dispatch being prepared: the resources it reads
// and writes, which the recording of the draw turns into dependencies of
// its batch, the programs it runs and its primitive and views.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_draw_prepare.h"

struct cobj_instance;
struct cdeps_tracker;
struct gles_cmd_batch;
struct gles_link_result;
struct gles_program_instance;
struct gles_program_pipeline;

#define GLES_DRAW_READ_CAPACITY 7275u
#define GLES_DRAW_WRITE_CAPACITY 208u
#define GLES_DRAW_RETAIN_CAPACITY 17u

#define GLES_DRAW_LIST_READ 0u
#define GLES_DRAW_LIST_WRITE 1u

// Access kinds: an ordinary use, or one whose instance the batch retains.
#define GLES_DRAW_ACCESS_BUFFER 1
#define GLES_DRAW_ACCESS_RETAIN 2

struct gles_draw_resource_entry {
    cobj_instance *instance;
    cdeps_tracker *tracker; // NULL: nothing to order against
    int32_t batch_index;    // job chain: 0 first, 1 second
    int32_t access;
};

// The programs of one draw or dispatch (gles/framebuffer/vexa_gles_pipeline.h),
// not retained: the program state or the bound pipeline holds them.
struct gles_draw_stage_set {
    // 0 the program whose link result is `program_result` (the current
    // program, or the pipeline's active program); 1-5 vertex to fragment;
    // 6 compute.
    gles_program_instance *programs[7];
    gles_link_result *program_result;
    gles_link_result *results[7]; // 1-6 as programs; 0 unused
    uint8_t from_current_program;
    uint8_t uses_tess_control;
    uint8_t uses_tess_evaluation;
};

// An object the batch keeps until its work is done, with its reference
// calls.
struct gles_draw_retained {
    void *object;
    void (*retain)(void *object);
    void (*release)(void *object);
};

// Program slots of the resource tables a draw or dispatch binds, and the
// binding kinds whose versions each slot remembers.
#define GLES_DRAW_TABLE_SLOTS 5u
#define GLES_DRAW_TABLE_KINDS 5u

// What the command buffer of one kind (render or compute) holds of the
// draws recorded into it: the batch it belongs to (a new batch starts from
// nothing), the executable whose constants it holds, the constant version
// of each stage, and per program slot the binding versions its tables were
// built from, with the slots that must be rebuilt whatever the versions.
struct gles_draw_bound_state {
    const gles_cmd_batch *batch;
    uint32_t generation;
    const void *executable; // whose constants it holds
    const void *kept;       // the executable the batch retains
    uint32_t constant_versions[6];
    uint32_t table_versions[GLES_DRAW_TABLE_SLOTS][GLES_DRAW_TABLE_KINDS];
    uint8_t force_mask;
    // Per slot, the binding kinds whose frame records were written since.
    uint8_t force_kinds[GLES_DRAW_TABLE_SLOTS];
    // Set once the kind's pipeline state was prepared in the batch.
    uint8_t pipeline_prepared;
};

#define GLES_DRAW_BOUND_RENDER 0u
#define GLES_DRAW_BOUND_COMPUTE 1u

struct gles_draw_call_state {
    // The program side: its stages, whether they were prepared, the
    // pipeline they came from with its change counter then, the GPU program
    // to run, and the storage and counter bindings recorded for this draw.
    gles_draw_stage_set stages;
    uint8_t program_prepared;
    const gles_program_pipeline *pipeline;
    uint32_t pipeline_changes;
    const void *program;
    uint32_t storage_bindings_done[3];
    uint32_t counter_bindings_done;
    // The draw's primitive code, the views it addresses, and whether only
    // GL_PATCHES draws need the stage-mode check (no geometry stage and not
    // both tessellation stages).
    uint32_t primitive;
    uint32_t view_count;
    uint8_t simple_mode;
    // Set when the draw reads what earlier work of its batch wrote: a
    // barrier goes before its command.
    uint8_t barrier;
    // The batch accounting the draw still owes a batch opened after its
    // vertex set-up: its estimated bytes, and whether it is indirect.
    uint8_t account_pending;
    uint8_t account_indirect;
    uint32_t pending_estimate;
    // The vertex range the draw reads, as its vertex set-up found it.
    uint32_t range_start;
    uint32_t range_end;
    uint32_t read_count;
    uint32_t write_count;
    uint32_t retained_count;
    gles_draw_resource_entry reads[GLES_DRAW_READ_CAPACITY];
    gles_draw_resource_entry writes[GLES_DRAW_WRITE_CAPACITY];
    gles_draw_retained retained[GLES_DRAW_RETAIN_CAPACITY];
    // The render and the compute command buffer's side.
    gles_draw_bound_state bound[2];
    // The pipeline states draws and dispatches bind.
    gfx_graphics_pipeline_state graphics_pipeline;
    gfx_compute_pipeline_state compute_pipeline;
    // The vertex state the graphics pipeline state's attribute layout was
    // taken from.
    const void *vertex_input_from;
    // The context's viewport generation when the graphics pipeline, which
    // holds the viewport and scissor box, was last bound.
    uint32_t viewport_generation;
};

// One draw as the recording receives it. An indirect draw carries the GPU
// address of its indirect buffer where other draws have their count.
struct gles_draw_command {
    union {
        uint32_t count;
        uint64_t indirect_address;
    };
    uint32_t instance_count;
    uint32_t first;
    int32_t base_vertex;
    uint64_t indirect_offset;
    uint32_t draw_count;
    uint8_t indexed;
    uint8_t indirect;
    uint8_t reserved;
    uint8_t range_valid;
    uint32_t range_start;
    uint32_t range_end;
};

// Appends an object the batch must keep alive; false when the list is full.
bool gles_draw_retain_object(gles_draw_call_state *state, void *object, void (*retain)(void *object),
                             void (*release)(void *object));
// The command buffer's side for the next draw or dispatch into `batch`:
// when the batch is not the one it last saw, everything is bound anew.
gles_draw_bound_state *gles_draw_bound_for(gles_draw_call_state *state, uint32_t kind, const gles_cmd_batch *batch,
                                           uint32_t generation);

// Empties the lists and presets the per-call fields before a draw or
// dispatch.
void gles_draw_call_reset(gles_draw_call_state *state);

// Appends to the chosen list unless its last entry is the same use. False
// when the list is full (nothing is appended).
bool gles_draw_add_resource(gles_draw_call_state *state, int32_t batch_index, uint32_t list, cobj_instance *instance,
                            int32_t access, cdeps_tracker *tracker);

#endif
