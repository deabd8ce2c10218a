#ifndef VEXA_GLES_FRAMEBUFFER_H
#define VEXA_GLES_FRAMEBUFFER_H

// What the GLES context needs of framebuffers, renderbuffers, queries and
// programs: their context modules, the frame state and the framebuffer
// operations behind the hooks EGL calls.

#include <stdint.h>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "gles/api/vexa_gles_namespace.h"
#include "gles/api/vexa_gles_state_blocks.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "memory/vexa_cmem.h"
#include "surfaces/vexa_cobj.h"

struct cctx_device_context;
struct cmar_event;
struct cpom_program_executable;
struct gles_context;
struct cdeps_tracker;
struct cmar_dependency_list;
struct gles_object_instance;
struct gles_surface_buffers;

// What a framebuffer's frame did to its contents: masks of 4 bits per
// colour attachment, 0xFF0000 depth, 0x1000000 stencil.
struct gles_fb_content_state {
    uint32_t written;
    uint32_t must_store;
    uint32_t fully_cleared;
    uint32_t clear_on_load;
    uint32_t undefined_on_load;
    uint32_t discarded;
    uint32_t resolve_on_store;
};

void gles_fb_content_state_discard(gles_fb_content_state *state, uint32_t mask);
void gles_fb_content_state_mark_written(gles_fb_content_state *state, uint32_t a, uint32_t b);
void gles_fb_content_state_set_resolve(gles_fb_content_state *state, uint32_t mask);
void gles_fb_content_state_reset(gles_fb_content_state *state);

// Recording stand-in of the GPU back end's textured-rectangle draw into the
// batch's render pass until the back end records it.
uint32_t gfx_cmd_draw_image_rect(gles_cmd_batch *batch, const gles_image_desc *image, const int32_t source[4],
                                 const float destination[8]);

// What the render state reads of the draw framebuffer. Until the
// framebuffer objects land, tests fill it and bind it through
// gles_fb_standin_set_draw_framebuffer.
#define GLES_FB_HAS_DEPTH 0x01u
#define GLES_FB_HAS_STENCIL 0x02u

struct gles_framebuffer {
    uint32_t status; // GL_FRAMEBUFFER_COMPLETE when complete
    uint32_t attachment_flags;
    // Bits 2 to 5 stand for colour attachments 0 to 3.
    uint32_t drawing_mask;
    uint32_t non_blendable_mask;
    // Four bits per draw buffer: the channels the attachment's format has.
    uint32_t writable_nibbles;
    uint64_t color0_format; // gles_format
    uint32_t samples;
    uint32_t width;
    uint32_t height;
    uint32_t rotation;
    uint8_t y_flip;
    // What the state queries read: the object's name, the bits of red,
    // green, blue, alpha, depth and stencil, and the colour-read type and
    // format (the stand-in reads with the draw framebuffer).
    uint32_t name;
    uint8_t component_bits[6];
    uint32_t color_read_type;
    uint32_t color_read_format;

    // What the GLES side of EGL surfaces reads and writes.
    // Set on a named framebuffer whose work a sync need not flush.
    uint8_t first_flag;
    gles_cmd_batch *render_batch; // the open frame's batch, NULL when closed
    gles_fb_content_state content;
    // Default framebuffers: the EGL surfaces bound, as EGL handed them.
    gles_surface_buffers *surfaces;
    const void *config;
    uint32_t colour_space;
    cobj_instance *colour_instance; // current colour instance, not counted
    uint8_t has_render_target;
    // The render target's current state of colour attachment 0, and the
    // load description the next render pass takes for it.
    uint32_t colour_attachment_state;
    uint32_t colour_load;
    // One bit per 32 x 32 tile of the default framebuffer, or NULL.
    cobj_buffer_template *damage_mask;
    uint32_t damage_row_pitch;
    uint32_t cached_content_flags;
    void *cached_damage_buffer;
};

#define GLES_FRAME_UNIFORM_BUFFERS 216u
#define GLES_FRAME_STORAGE_BUFFERS 70u
#define GLES_FRAME_ATOMIC_BUFFERS 8u
#define GLES_FRAME_DIRTY_UNIFORM_BUFFERS 0x2u
#define GLES_FRAME_DIRTY_STORAGE_BUFFERS 0x4u
#define GLES_FRAME_DIRTY_ATOMIC_BUFFERS 0x8u

struct gles_storage_binding {
    uint64_t address;
    uint64_t size;
};

// The frame state: everything the context's GPU work leaves through. The
// render-state blocks, framebuffer block and buffer bindings stand beside
// the submission members until the render stream lands.
struct gles_frame_state {
    cctx_device_context *device;
    uint32_t mode;
    gles_framebuffer *draw_framebuffer;
    // The consumer's change mask, attached to every block by the clear.
    uint16_t change_mask;
    gles_state_blocks blocks;
    // The current program executable and its framebuffer-read output mask,
    // as a test sets them until program objects land.
    cpom_program_executable *current_program;
    uint32_t current_program_read_mask;

    // The framebuffer block: the default framebuffers, the flag that makes
    // every sync flush them, and whether a default frame was begun since its
    // surfaces were set.
    gles_framebuffer default_draw;
    gles_framebuffer default_read;
    uint8_t sync_flag;
    uint8_t default_frame_begun;

    // Active query slots: occlusion, transform-feedback primitives written,
    // primitives generated, timer (non-zero: a timer query is active).
    gfx_query_pool *active_queries[4];
    gles_cmd_batch *compute_batch;
    gles_cmd_batch *transfer_batch;
    uint32_t hazard_flags;
    // Set at every batch begin so that its first draw emits all state.
    uint8_t state_dirty[2];
    uint32_t state_dirty_mask;
    uint16_t state_dirty_mask16;
    uint8_t compute_state_dirty;
    // The first GPU failure of a batch, as a status (0: none).
    uint32_t pending_gpu_status;      // atomic
    cmar_event *last_submitted_event; // retained
    cmar_event *last_default_event;   // retained
    // Per-context objects whose release waits for the frame's GPU work.
    cmem_array deferred; // gles_object_instance *
    // Buffer bindings of the next draws, with their dirty bits.
    uint64_t uniform_buffers[GLES_FRAME_UNIFORM_BUFFERS];
    gles_storage_binding storage_buffers[GLES_FRAME_STORAGE_BUFFERS];
    uint64_t atomic_buffers[GLES_FRAME_ATOMIC_BUFFERS];
    uint32_t dirty_mask;
    // The GPU address of the device's default buffer (0 until the back end
    // provides one).
    uint64_t default_buffer_address;

    gfx_backend_context *backend;
    gfx_command_buffer primary;
    gfx_command_buffer transfer;
    gfx_command_buffer compute;
    uint8_t buffers_up;
    gfx_queue *queue; // from the backend's host allocator
    gles_cmd_batch_pool pool;
    uint8_t pool_up;
};

// Submission kinds of gles_frame_state_submit_batch.
#define GLES_SUBMIT_RENDER 0u
#define GLES_SUBMIT_TRANSFER 1u
#define GLES_SUBMIT_COMPUTE 2u

typedef void (*gles_cmd_batch_completion_fn)(void *status_record);

uint32_t gles_frame_state_setup(gles_frame_state *state, cctx_device_context *device, uint32_t mode);
void gles_frame_state_term(gles_frame_state *state);
// Opens a render batch on the primary command buffer; 0 or the error, with
// nothing left open on failure.
uint32_t gles_frame_state_begin_render_batch(gles_frame_state *state, gles_cmd_batch **out);
uint32_t gles_frame_state_begin_transfer_batch(gles_frame_state *state);
uint32_t gles_frame_state_submit_batch(gles_frame_state *state, gles_cmd_batch *batch, uint32_t kind,
                                       gles_cmd_batch_completion_fn fn, gles_context *ctx);
uint32_t gles_frame_state_submit_compute_batch(gles_frame_state *state, gles_cmd_batch_completion_fn fn,
                                               gles_context *ctx);
uint32_t gles_frame_state_submit_transfer_batch(gles_frame_state *state, gles_cmd_batch_completion_fn fn,
                                                gles_context *ctx);
uint32_t gles_frame_state_finish(gles_frame_state *state);
uint32_t gles_frame_finish(gles_context *ctx);
// The completion every submission passes: stores the batch's first GPU
// failure on the context.
void gles_frame_batch_status_callback(void *status_record);
// Stores a negative batch status on the context unless one is pending:
// -2 out of GPU memory, -1 out of CPU memory, any other execution failed.
void gles_context_record_gpu_status(gles_context *ctx, int32_t status);
// The pending GPU failure as a status (0 none), cleared.
uint32_t gles_context_take_gpu_status(gles_context *ctx);

// Private: what the frame state asks of the command runtime and the queue,
// so that tests can hold the in-flight count or fail a submission.
struct glesp_frame_seams {
    uint32_t (*in_flight)(cctx_device_context *device);
    void (*sleep)(uint32_t microseconds);
    uint32_t (*submit)(gfx_queue *queue, gfx_job_chain_list *const *lists, uint32_t list_count, uint8_t page_flag,
                       cmar_dependency_list *const *stream_deps, const uint64_t *const *resources,
                       const uint32_t *resource_counts, cmar_event **out_pair, uint32_t output_mask);
};
extern glesp_frame_seams glesp_frame_seams_current;
void glesp_frame_seams_reset();

uint32_t gles_context_programs_init(gles_context *ctx);
void gles_context_programs_term(gles_context *ctx);
uint32_t gles_query_state_init(gles_context *ctx);
void gles_query_state_term(gles_context *ctx);
// The name of the query active on target slot `slot` (0 any samples
// passed, 1 conservative, 2 primitives written, 3 primitives generated,
// 4 time elapsed, 5 timestamp), or 0 when none is.
uint32_t gles_query_get_active_name(gles_context *ctx, uint32_t slot);
uint32_t gles_renderbuffer_context_init(gles_context *ctx);
void gles_renderbuffer_context_term(gles_context *ctx);
uint32_t gles_fb_state_init(gles_context *ctx);
void gles_fb_state_term(gles_context *ctx);

// Mode 0 low, 1 normal, 2 high priority.
gles_frame_state *gles_frame_state_create(cctx_device_context *device, uint32_t mode);
void gles_frame_state_destroy(gles_frame_state *state);
// Presets every block and marks each block's change bit.
void gles_frame_state_clear(gles_frame_state *state);
void gles_fb_standin_set_draw_framebuffer(gles_frame_state *state, gles_framebuffer *fb);
// True, with the sample count, when the draw framebuffer is complete.
bool gles_fb_get_samples(gles_context *ctx, uint32_t *samples);

gles_framebuffer *gles_fb_get_draw_framebuffer(gles_context *ctx);

// What the state queries read of the bound framebuffers, answered 0 while
// none is bound.
void gles_fb_get_red_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_green_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_blue_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_alpha_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_depth_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_stencil_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_sample_buffers(gles_context *ctx, uint32_t *out);
uint32_t gles_fb_get_sample_count(gles_context *ctx);
void gles_fb_get_color_read_type(gles_context *ctx, uint32_t *out);
void gles_fb_get_color_read_format(gles_context *ctx, uint32_t *out);
uint32_t gles_fb_get_draw_framebuffer_name(gles_context *ctx);
uint32_t gles_renderbuffer_get_bound_name(gles_context *ctx);
// The bound read framebuffer's name, its read buffer, and draw buffer i
// (0-3) of the bound draw framebuffer.
uint32_t gles_fb_get_read_framebuffer_name(gles_context *ctx);
uint32_t gles_fb_get_read_buffer(gles_context *ctx);
uint32_t gles_fb_get_draw_buffer(gles_context *ctx, uint32_t index);
// Names of the current program and of the bound program pipeline, 0 for none.
uint32_t gles_program_get_current_name(gles_context *ctx);
uint32_t gles_pipeline_get_bound_name(gles_context *ctx);
// Shader pixel local storage on or off for the draw framebuffer: false after
// reporting when it cannot be turned on.
bool gles_fb_set_pixel_local_storage(gles_context *ctx, uint8_t enable);

// The clear values glClearColor, glClearDepthf and glClearStencil stored.
float gles_get_clear_color(gles_context *ctx, uint32_t component);
float gles_get_clear_depth(gles_context *ctx);
int32_t gles_get_clear_stencil(gles_context *ctx);

// The current program executable (glUseProgram) or NULL, and the mask of the
// colour outputs its fragment shader reads back (0 for NULL).
cpom_program_executable *gles_program_get_current_executable(gles_context *ctx);
uint32_t gles_program_get_fb_read_output_mask(gles_context *ctx, const cpom_program_executable *program);
void gles_program_standin_set_current(gles_frame_state *state, cpom_program_executable *program, uint32_t read_mask);
void gles_fb_end_frame(gles_framebuffer *fb, uint32_t a, uint32_t b, uint32_t final_flag);
uint32_t gles_fb_flush_for_egl(gles_context *ctx, uint8_t acquire, uint8_t force);
uint32_t gles_context_track_gpu_event(gles_context *ctx, cmar_event *event);
// Submits the bound draw framebuffer's frame, and the default one's with
// the flag when the context's next flush is to take it (see
// gles_context_get_sync_flush_all); clears that request. 0 or the first
// failure.
uint32_t gles_fb_flush_bound_framebuffers(gles_context *ctx, uint8_t include_default, uint8_t flags, uint8_t force);
// Whether a new sync has to flush every framebuffer, not only the bound one.
bool gles_fb_sync_needs_flush_all(gles_context *ctx);

// The default framebuffers and their frames.
gles_framebuffer *gles_fb_get_default(gles_context *ctx, uint32_t which);
void gles_fb_configure_default(gles_context *ctx, gles_surface_buffers *read, const void *read_config,
                               uint32_t read_colour_space, gles_surface_buffers *draw, const void *draw_config,
                               uint32_t draw_colour_space, uint8_t flush);
uint32_t gles_fb_update_default_attachments(gles_context *ctx, uint32_t which);
bool gles_fb_prepare_for_write(gles_context *ctx, uint8_t acquire, uint8_t begin_frame);
bool gles_fb_begin_frame(gles_context *ctx, gles_framebuffer *fb);
uint32_t gles_fb_submit_frame(gles_framebuffer *fb);
uint32_t gles_frame_add_read_dependency(gles_context *ctx, cdeps_tracker *tracker, cmar_dependency_list *list,
                                        cmar_event *event, gles_cmd_batch *batch);
uint32_t gles_frame_begin_compute_batch(gles_frame_state *state);
uint32_t gles_frame_submit_compute_batch(gles_context *ctx);
void gles_frame_state_wait_last_batch(gles_frame_state *state);

// The default framebuffers' EGL callbacks; which: 0 draw, 1 read.
void gles_fb_set_default_acquire_callback(gles_context *ctx, uint32_t which, uint32_t (*callback)(void *),
                                          void *surface);
void gles_fb_set_default_flush_callback(gles_context *ctx, uint32_t (*callback)(void *), void *surface);
uint32_t (*gles_fb_take_default_flush_callback(gles_context *ctx, void **surface))(void *);
void gles_fb_set_rotation(gles_context *ctx, uint32_t which, uint32_t index);
void gles_fb_set_y_flip(gles_context *ctx, uint32_t which, uint8_t flag);

// Labels: the object of a name gets its slot handed to the callback.
GLES_DECLARE_LABEL_FUNCTIONS(gles_shader_set_label, gles_shader_get_label);
GLES_DECLARE_LABEL_FUNCTIONS(gles_program_set_label, gles_program_get_label);
GLES_DECLARE_LABEL_FUNCTIONS(gles_query_set_label, gles_query_get_label);
GLES_DECLARE_LABEL_FUNCTIONS(gles_pipeline_set_label, gles_pipeline_get_label);
GLES_DECLARE_LABEL_FUNCTIONS(gles_framebuffer_set_label, gles_framebuffer_get_label);
GLES_DECLARE_LABEL_FUNCTIONS(gles_renderbuffer_set_label, gles_renderbuffer_get_label);

#endif
