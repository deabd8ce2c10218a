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
#include "gles/framebuffer/vexa_gles_fb_object.h"
#include "gles/framebuffer/vexa_gles_fb_state.h"
#include "gles/framebuffer/vexa_gles_render_stream.h"
#include "gles/objects/vexa_gles_unit_slots.h"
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
struct gles_render_stream;
struct gles_xfb_capture_state;

// Draws the source rectangle {x, y, width, height} of the image instance
// over the destination's four corners (x, y each, in the order (x0, y0),
// (x0, y1), (x1, y0), (x1, y1) of the destination rectangle, far edges
// exclusive) into the open pass on `commands`, through the GPU back end's
// textured rectangle (gfx_cmd_draw_image_rect); the batch keeps the view it
// samples until its work is done. The options' nearest flag picks the
// filter, their orientation and exact flag go to the rectangle pipeline's
// flags; the pass gives the destination's format. Options NULL: an exact
// copy of colour with nearest filtering -> 0, 2 when the view cannot be
// kept, 3 for a source that is no image, or the back end's status.
uint32_t gles_fb_draw_image_rect(gles_cmd_batch *batch, gfx_command_buffer *commands, cobj_instance *source,
                                 const int32_t rect[4], const float destination[8],
                                 const gles_image_rect_options *options);
// The drawn box (inclusive corners x0, y0, x1, y1) around the destination's
// corners, and the image coordinates sampled at the box's corners (x0, y0),
// (x1, y0), (x0, y1), (x1, y1): the options' filter corners when given, else
// the source rectangle mapped straight.
void gles_fb_image_rect_corners(const int32_t source[4], const float destination[8],
                                const gles_image_rect_options *options, int32_t box[4], float corners[8]);

// Message ids of the framebuffer errors.
#define GLES_FB_MESSAGE_INCOMPLETE 95u
#define GLES_FB_MESSAGE_PLS_DELETE_DRAW 178u
#define GLES_FB_MESSAGE_PLS_CHANGE_DRAW 179u
#define GLES_FB_MESSAGE_PLS_MULTIPLE 177u
#define GLES_FB_MESSAGE_PLS_MULTISAMPLED 183u

// Attachment points by mask bit: depth (3 names it too, as depth-stencil),
// stencil, colour attachments 0 to 3.
#define GLES_FB_HAS_DEPTH 0x01u
#define GLES_FB_HAS_STENCIL 0x02u
#define GLES_FB_COLOUR0 0x04u
#define GLES_FB_COLOUR_MASK 0x3Cu
#define GLES_FB_POINT_COUNT 6u
// Point indices: colour 0 to 3, then depth and stencil.
#define GLES_FB_POINT_DEPTH 4u
#define GLES_FB_POINT_STENCIL 5u

// Point kinds and attached object types.
#define GLES_FB_KIND_STENCIL 0u
#define GLES_FB_KIND_DEPTH 1u
#define GLES_FB_KIND_COLOUR 2u
#define GLES_FB_OBJECT_NONE 0u
#define GLES_FB_OBJECT_TEXTURE 1u
#define GLES_FB_OBJECT_RENDERBUFFER 2u
#define GLES_FB_OBJECT_WINDOW 3u

struct gles_fb_attachment {
    uint32_t kind;
    uint32_t colour_index;
    uint32_t object_type;
    gles_fb_object *object; // retained
    uint8_t level;
    uint8_t face;
    uint32_t slice;
    // The cube index of a cube-map array, the base view of a multiview point.
    uint32_t layer;
    uint8_t requested_samples;
    uint32_t image_count;
    uint32_t view_count;
    uint8_t layered;
    uint8_t implicit_resolve;
    uint64_t format; // gles_format, written by the attachment check
    uint32_t status;
};

#define GLES_FB_ATTACH_ONE 0u
#define GLES_FB_ATTACH_ALL_LAYERS 1u
#define GLES_FB_ATTACH_MULTIVIEW 2u

struct gles_fb_attach_request {
    uint32_t mode;
    uint32_t view_count;
    uint32_t face;
    uint32_t slice;
    uint32_t level;
    uint32_t samples;
    uint32_t layer;
    // Set by the OpenGL ES 3.x entries, which take GL_DEPTH_STENCIL_ATTACHMENT.
    uint8_t depth_stencil_accepted;
    // Set for the draw targets: re-attaching what is there changes nothing.
    uint8_t skip_when_unchanged;
};

typedef uint32_t (*gles_fb_callback_fn)(void *argument);

struct gles_framebuffer {
    uint32_t name; // 0 for the default framebuffers
    uint32_t attachment_mask;
    uint32_t view_count;
    uint32_t non_blendable_mask;
    uint8_t needs_validation;
    uint32_t draw_buffer_mask;
    uint32_t colour_write_mask;
    gles_fb_callback_fn acquire_callback;
    void *acquire_argument;
    gles_context *context;
    gles_fb_attachment points[GLES_FB_POINT_COUNT];
    gles_fb_callback_fn flush_callback;
    void *flush_argument;
    uint32_t sample_count;
    uint32_t width;
    uint32_t height;
    uint32_t max_width;
    uint32_t max_height;
    uint32_t layer_count;
    int32_t default_width;
    int32_t default_height;
    int32_t default_layers;
    uint8_t default_samples;
    uint8_t default_samples_effective;
    uint8_t default_fixed_sample_locations;
    uint8_t fixed_sample_locations;
    uint32_t rotation;
    uint8_t colour_format_resolved;
    // 0 GL_NONE, else the mask bit of the colour attachment read.
    uint32_t read_buffer;
    uint8_t read_buffer_follows_surface;
    uint8_t y_flip;
    // Default framebuffers: the EGL surfaces bound, as EGL handed them
    // (NULL while none is).
    gles_surface_buffers *surfaces;
    char *label;

    // The back end's side: the surfaces of each point, the render-target
    // state built from them and the stream the frames record into.
    gles_render_stream *render_stream;
    gles_fb_surface_list lists[GLES_FB_LISTS];
    gles_fb_target_state *target; // retained
    uint8_t attachments_changed;
    // A suspended frame's content words (default framebuffer), and whether
    // its full clear is carried over the suspension.
    gles_fb_content_state *saved_content;
    uint8_t saved_clear_values;
    cobj_template *pls_surface; // retained
    cobj_template *crc_surface;
    // Four bits per draw buffer: the channels the attachment's format has.
    uint32_t writable_nibbles;
    // Set on a named framebuffer whose work a sync need not flush.
    uint8_t first_flag;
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

// The frame state: everything the context's GPU work leaves through: the
// render-state blocks, framebuffer block and buffer bindings beside the
// submission members.
struct gles_frame_state {
    cctx_device_context *device;
    uint32_t mode;
    // The consumer's change mask, attached to every block by the clear.
    uint16_t change_mask;
    gles_state_blocks blocks;
    // The current program executable, bound by the program state.
    cpom_program_executable *current_program;

    // The flag that makes every sync flush the default framebuffers, and
    // whether a default frame was begun since its surfaces were set.
    uint8_t sync_flag;
    uint8_t default_frame_begun;

    // Active query slots: occlusion, transform-feedback primitives written,
    // primitives generated, timer (non-zero: a timer query is active).
    gfx_query_pool *active_queries[4];
    // The capture state of the active transform feedback (held by its
    // object while the slot is set).
    gles_xfb_capture_state *active_xfb;
    gles_cmd_batch *compute_batch;
    gles_cmd_batch *transfer_batch;
    uint32_t hazard_flags;
    // How the last draw sampled its textures (GLES_FRAME_TEXTURES_*).
    uint32_t texture_usage;
    // Set at every batch begin so that its first draw emits all state.
    uint8_t state_dirty[2];
    uint32_t state_dirty_mask;
    uint16_t state_dirty_mask16;
    uint8_t compute_state_dirty;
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

    gles_render_stream stream;
    gles_fb_target_state_pool target_pool;
    uint8_t target_pool_up;
    gles_rp_cache rp_cache;
    // The description of frames the cache does not keep, refilled at every
    // submission.
    gfx_render_pass_desc scratch_pass;
    // The depth-stencil format of the last validated draw framebuffer.
    uint16_t depth_stencil_format;
    // The texture-unit and image-unit descriptors of the next draws.
    gles_frame_unit_slots unit_slots;
};

// Submission kinds of gles_frame_state_submit_batch.
#define GLES_SUBMIT_RENDER 0u
#define GLES_SUBMIT_TRANSFER 1u
#define GLES_SUBMIT_COMPUTE 2u

typedef void (*gles_cmd_batch_completion_fn)(void *status_record);

uint32_t gles_frame_state_setup(gles_frame_state *state, cctx_device_context *device, uint32_t mode);
void gles_frame_state_term(gles_frame_state *state);
// Opens a render batch as the stream's current batch with the pass contents
// of the target begun on the stream's command buffer and the active queries
// resumed; 0 or the error, with the frame abandoned on failure (nothing
// open, contents cleared, the render pass cache emptied).
uint32_t gles_frame_state_begin_render_batch(gles_frame_state *state, gles_fb_target_state *target,
                                             gles_render_stream *stream);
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

// Framebuffer objects. Everything runs on the thread the context is current
// on and takes no lock.
gles_framebuffer *gles_framebuffer_create(gles_context *ctx, uint32_t name);
void gles_framebuffer_destroy(gles_framebuffer *fb);
// The framebuffer of GL_FRAMEBUFFER or GL_DRAW_FRAMEBUFFER (the draw one)
// or GL_READ_FRAMEBUFFER; NULL with GL_INVALID_ENUM for another target.
gles_framebuffer *gles_fb_get_for_target(gles_context *ctx, uint32_t target);
// which: 0 draw, 1 read; fb NULL only while the context is torn down.
void gles_fb_set_binding(gles_context *ctx, uint32_t which, gles_framebuffer *fb);
void gles_fb_mark_draw_state_changed(gles_context *ctx);
// The point a mask names: 1 or 3 depth, 2 stencil, 4, 8, 16, 32 colour 0-3.
gles_fb_attachment *gles_fb_attachment_for_mask(gles_framebuffer *fb, uint32_t mask);
// Attach (object non-NULL) or detach; 0 or the status.
uint32_t gles_fb_attach_texture(gles_framebuffer *fb, uint32_t mask, gles_fb_object *texture,
                                const gles_fb_attach_request *request);
uint32_t gles_fb_attach_renderbuffer(gles_framebuffer *fb, uint32_t mask, gles_fb_object *renderbuffer,
                                     uint8_t skip_when_unchanged);
void gles_fb_attachment_release(gles_framebuffer *fb, gles_fb_attachment *point, uint8_t clear_back_end);
void gles_fb_attachment_reset(gles_framebuffer *fb, gles_fb_attachment *point, uint32_t kind, uint32_t index,
                              uint8_t complete);
void gles_fb_detach_texture(gles_framebuffer *fb, gles_fb_object *texture);
void gles_fb_detach_renderbuffer(gles_framebuffer *fb, gles_fb_object *renderbuffer);
void gles_fb_detach_texture_from_bound(gles_context *ctx, gles_fb_object *texture);
void gles_fb_detach_renderbuffer_from_bound(gles_context *ctx, gles_fb_object *renderbuffer);
bool gles_fb_has_attached_object(const gles_framebuffer *fb, const gles_fb_object *object);
// The lists of framebuffer points every image holds.
uint32_t gles_fb_attachment_list_add(cutils_list *list, gles_framebuffer *fb, gles_fb_attachment *point);
void gles_fb_attachment_list_remove(cutils_list *list, gles_framebuffer *fb, gles_fb_attachment *point);
void gles_fb_attachment_list_invalidate(cutils_list *list);
void gles_fb_attachment_list_mark_changed(cutils_list *list);
uint32_t gles_fb_attachment_list_refresh(cutils_list *list);
void gles_fb_attachment_list_set_implicit_resolve(cutils_list *list, uint8_t value);
bool gles_fb_attachment_list_contains(const cutils_list *list, const gles_framebuffer *fb);
uint32_t gles_fb_attachment_refresh_surfaces(gles_framebuffer *fb, gles_fb_attachment *point);
// The i-th image of a point, NULL when it has none there.
gles_image *gles_fb_attachment_image(const gles_fb_attachment *point, uint32_t i);
void gles_fb_attachment_size(const gles_fb_attachment *point, uint32_t *width, uint32_t *height);
uint64_t gles_fb_attachment_format(const gles_fb_attachment *point);
void gles_fb_sync_attached_objects(gles_framebuffer *fb);
// Before rendering into a named framebuffer: every attached texture image
// re-derives its surface.
void gles_fb_refresh_attachment_images(gles_framebuffer *fb);
// At the submission of a frame: its event on the colour images held in a
// compressed framebuffer layout, which a later change of layout waits for.
// The first failure stops it.
uint32_t gles_fb_set_colour_attachment_events(gles_framebuffer *fb, cmar_event *event);
// The bound draw framebuffer ready for a draw, and the blend and colour-mask
// rules of its formats met; false after reporting.
bool gles_fb_prepare_draw(gles_context *ctx);
bool gles_fb_acquire(gles_context *ctx, gles_framebuffer *fb);
bool gles_fb_validate_read(gles_context *ctx);

// Completeness: a GL status enum, cached in needs-validation.
uint32_t gles_fb_check_completeness(gles_framebuffer *fb);
uint32_t gles_fb_check_attachment(gles_framebuffer *fb, gles_fb_attachment *point);

// The back end of framebuffers: frames over the render stream, surface
// lists, render-target states.
bool gles_fb_is_default_unbacked(const gles_framebuffer *fb);
void gles_fb_set_render_stream(gles_framebuffer *fb);
// The open frame's batch and content state of a framebuffer: those of the
// stream while it is the bound draw framebuffer, else NULL.
gles_cmd_batch *gles_fb_get_render_batch(const gles_framebuffer *fb);
gles_fb_content_state *gles_fb_get_content_state(gles_framebuffer *fb);
bool gles_fb_frame_needs_flush(gles_framebuffer *fb);
// do_flush 0 does nothing; flags bit 0 flushes a framebuffer bound only
// for reading, the low byte hands the default one to its EGL flush.
uint32_t gles_fb_flush(gles_framebuffer *fb, uint8_t do_flush, uint32_t flags);
uint32_t gles_fb_flush_ext(gles_framebuffer *fb, uint8_t allow, uint8_t track, uint8_t force);
uint32_t gles_fb_suspend_frame(gles_framebuffer *fb);
uint32_t gles_fb_resume_frame(gles_framebuffer *fb);
// The bound draw framebuffer's colour write masks: the context's, limited
// to the draw buffers it enables and the channels their formats have.
void gles_fb_apply_draw_masks(gles_context *ctx, gles_framebuffer *fb);
// The channels (bit 0 red to bit 3 alpha) a colour format has.
uint32_t gles_fb_format_channel_nibble(uint64_t format);
void gles_fb_release_back_end(gles_framebuffer *fb);
// Acquire, validation, render-target state and frame of the bound draw
// framebuffer.
bool gles_fb_prepare_bound_draw(gles_context *ctx);
bool gles_fb_prepare_for_read(gles_context *ctx, gles_framebuffer *fb);
bool gles_fb_ensure_frame(gles_context *ctx, gles_framebuffer *fb);
uint32_t gles_fb_build_target_state(gles_framebuffer *fb);
// The surface transform code of a framebuffer's rotation and y-flip.
uint32_t gles_fb_rotation_code(const gles_framebuffer *fb);
// The surfaces of a point (kind, colour index): cobj_template pointers
// with their trackers (cdeps_tracker pointers, NULL allowed) and layer
// indices (NULL: all 0); no surfaces empties the list. 0, 2 or 3.
uint32_t gles_fb_surface_list_set(gles_framebuffer *fb, uint32_t kind, uint32_t index, void *const *surfaces,
                                  void *const *views, const uint32_t *layers, uint32_t count, uint8_t implicit_resolve);
// The second and third surfaces of a list's first entry.
void gles_fb_surface_list_set_companions(gles_framebuffer *fb, uint32_t list, cobj_template *second,
                                         cobj_template *third, cdeps_tracker *third_tracker);
void gles_fb_surface_list_release(gles_framebuffer *fb, gles_fb_surface_list *list, uint8_t second, uint8_t free_array);
void gles_fb_surface_list_release_instances(gles_framebuffer *fb, gles_fb_surface_list *list, uint8_t free_array);
void gles_fb_surface_list_release_all(gles_framebuffer *fb, uint8_t free_arrays);
// Constant contents of the surfaces the frame writes without a clear
// become load clears, undefined contents need no load.
void gles_fb_load_from_constants(gles_framebuffer *fb, uint32_t mask);
// What the frame left in each surface, for the next frame's loads.
void gles_fb_mark_surfaces_after_frame(gles_framebuffer *fb);
uint32_t gles_frame_state_submit_render_batch(gles_frame_state *state, gles_fb_target_state *target,
                                              gles_render_stream *stream, const uint8_t *crc_invalid,
                                              const void *crc_info, uint8_t surface_flag,
                                              gles_cmd_batch_completion_fn fn, gles_context *ctx);
// The values of a clear: per colour attachment four channel words (float
// bits for normalised formats), the depth and the stencil value.
struct gles_clear_values {
    uint32_t colour[4][4];
    float depth;
    uint32_t stencil;
};
// mask: the content layout with each colour attachment's channel write
// mask, the stencil write mask, the depth bit; 0x4000000 skips the
// quantisation of colours. scissor: x0, y0, x1, y1 (exclusive), or NULL.
void gles_fb_clear(gles_framebuffer *fb, uint32_t mask, const gles_clear_values *values, const gfx_rect *scissor);
// Every clear's common path: mask in attachment bits, values with colour
// value 0 filled (copied here to the other draw buffers cleared).
void gles_clear_common(gles_context *ctx, uint32_t mask, gles_clear_values *values);
// The scissor box as window-coordinate edges, the far ones not beyond
// the largest 32-bit value.
gfx_rect gles_fb_scissor_edges(const gles_context *ctx);
// Message ids of the clear, invalidation and blit errors.
#define GLES_FB_MESSAGE_BAD_BUFFER_MASK 33u
#define GLES_FB_MESSAGE_BAD_ATTACHMENT 97u
#define GLES_FB_MESSAGE_NEGATIVE_ATTACHMENT_COUNT 159u
#define GLES_FB_MESSAGE_BAD_DRAW_BUFFER 206u
// attachments: the bits 4, 8, 16, 32 of colours 0-3, 1 depth, 2 stencil.
void gles_fb_discard_attachments(gles_framebuffer *fb, uint32_t attachments);
// glBlitFramebuffer's copy from the read to the draw framebuffer; masks in
// attachment bits, rectangles x0, y0, x1, y1 (exclusive), the source bounds
// in the read surface's orientation and the destination in the draw
// surface's; corners: the source coordinates (x, y pairs) at the
// destination's corners (x0, y0), (x0, y1), (x1, y0), (x1, y1), which
// mirror and turn the copy. False after reporting.
bool gles_fb_blit(gles_context *ctx, uint32_t source_mask, uint32_t destination_mask, const gfx_rect *source,
                  const gfx_rect *destination, const float corners[8], uint8_t nearest);
bool gles_fb_is_combined_depth_stencil(gles_framebuffer *fb);
// The blit's two paths, between the context's read and draw framebuffers.
// By draw: colour into colour 0, a textured rectangle inside the draw
// framebuffer's open frame. By transfer: the read point `source_bit` into
// each point of `destination_mask` on the open transfer batch, resolving a
// multisampled source; the draw framebuffer's next frame loads what was
// written. False after reporting.
bool gles_fb_blit_by_draw(gles_context *ctx, const gfx_rect *source, const gfx_rect *destination,
                          const float corners[8], uint8_t nearest);
bool gles_fb_blit_by_transfer(gles_context *ctx, uint32_t source_bit, uint32_t destination_mask, const gfx_rect *source,
                              const gfx_rect *destination, const float corners[8], uint8_t nearest);
// The surface a blit reads from the attachment (one attachment bit) and its
// description: a single-sample resolve target when the point has one, else
// the main surface, single-sample when resolved implicitly. NULL (the
// description zeroed) when the point holds no surface.
cobj_instance *gles_fb_source_image_desc(gles_framebuffer *fb, uint32_t attachment, gles_image_desc *desc);
// Surface 0 of the attachment joins the batch's resources and is read or
// written after its earlier accesses, on the batch's dependency list
// `list`. False after reporting, or when the point has no surface.
bool gles_fb_record_surface_read(gles_context *ctx, gles_cmd_batch *batch, uint32_t list, gles_framebuffer *fb,
                                 uint32_t attachment);
bool gles_fb_record_surface_write(gles_context *ctx, gles_cmd_batch *batch, uint32_t list, gles_framebuffer *fb,
                                  uint32_t attachment);
// Every surface of the attachment (one attachment bit) holds undefined
// contents in its channels; a stencil kept in the depth surface included.
void gles_fb_mark_attachment_undefined(gles_framebuffer *fb, uint32_t attachment);
// Drops a frame: its batch and contents are lost, the framebuffer stays
// usable.
void gles_fb_abandon_frame(gles_framebuffer *fb);
// The open frame's batch is leaving the stream: its owner's context stops
// allocating from the batch's linear allocator.
void gles_render_stream_end_transient(gles_render_stream *stream);
uint32_t gles_frame_add_write_dependency(gles_context *ctx, cdeps_tracker *tracker, cmar_dependency_list *list,
                                         cmar_event *event, gles_cmd_batch *batch);
// Surface `surface` of a point (kind, colour index): 0 with *out retained
// (NULL when the point has no such surface) and *tracker its tracker, or 3
// for a colour index beyond the points. `writable`: the instance the render
// target writes, else the surface's newest contents.
uint32_t gles_fb_surface_get(gles_framebuffer *fb, uint32_t kind, uint32_t index, uint32_t surface, cobj_instance **out,
                             cdeps_tracker **tracker, uint8_t writable);

// Mode 0 low, 1 normal, 2 high priority.
gles_frame_state *gles_frame_state_create(cctx_device_context *device, uint32_t mode);
void gles_frame_state_destroy(gles_frame_state *state);
// Zeroes every member and presets the render-state groups, the command
// buffers, the batch pool and the scratch render pass description; cannot
// fail.
void gles_frame_state_clear(gles_frame_state *state);
// The render-state groups of the frame's draws back to their defaults, each
// linked to the frame state's dirty word with its bit set.
void gles_frame_gfx_state_reset(gles_frame_state *state);
// True, with the sample count, when the draw framebuffer is complete.
bool gles_fb_get_samples(gles_context *ctx, uint32_t *samples);

gles_framebuffer *gles_fb_get_draw_framebuffer(gles_context *ctx);

// What the state queries read of the bound framebuffers: the bits record
// GL_INVALID_FRAMEBUFFER_OPERATION and answer 0 for an incomplete draw
// framebuffer, the sample count is 0 for one.
void gles_fb_get_red_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_green_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_blue_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_alpha_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_depth_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_stencil_bits(gles_context *ctx, uint32_t *out);
void gles_fb_get_sample_buffers(gles_context *ctx, uint32_t *out);
uint32_t gles_fb_get_sample_count(gles_context *ctx);
// The read framebuffer's GL_IMPLEMENTATION_COLOR_READ_FORMAT and _TYPE and
// the component class of its read attachment; each records
// GL_INVALID_FRAMEBUFFER_OPERATION and answers 0 when the framebuffer is not
// complete.
void gles_fb_read_format_state(gles_context *ctx, uint32_t *out);
void gles_fb_read_type_state(gles_context *ctx, uint32_t *out);
void gles_fb_read_component_class(gles_context *ctx, uint32_t *out);
uint32_t gles_fb_get_draw_framebuffer_name(gles_context *ctx);
uint32_t gles_renderbuffer_get_binding_name(gles_context *ctx);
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
bool gles_fb_set_pls_enabled(gles_context *ctx, uint8_t enable);
// The back end's side of the switch for the bound draw framebuffer.
void gles_fb_set_pls_state(gles_context *ctx, gles_framebuffer *fb, uint8_t enable);

// The clear values glClearColor, glClearDepthf and glClearStencil stored.
float gles_get_clear_colour(gles_context *ctx, uint32_t component);
float gles_get_clear_depth(gles_context *ctx);
int32_t gles_get_clear_stencil(gles_context *ctx);

// The current program executable (glUseProgram) or NULL, and the mask of the
// colour outputs (bit per location) its fragment shader reads back through
// framebuffer fetch, as its fragment stage's link found them (0 for NULL or
// an executable without a fragment stage).
cpom_program_executable *gles_program_get_current_executable(gles_context *ctx);
uint32_t gles_program_get_fb_read_output_mask(gles_context *ctx, const cpom_program_executable *program);
// Ends the framebuffer's frame at context destruction: its recorded work is
// flushed as gles_fb_flush_ext does with the same switches (NULL: nothing).
void gles_fb_end_frame(gles_framebuffer *fb, uint8_t allow, uint8_t track, uint8_t final_flag);
uint32_t gles_fb_flush_for_egl(gles_context *ctx, uint8_t acquire, uint8_t force);
// eglWaitNative's part of the framebuffers, after the window system's
// wait: the recorded GL work stays recorded.
void gles_context_wait_native_hook(gles_context *ctx);
// Counts the event as the context's work in flight until it completes; its
// failure becomes the context's pending GPU error.
uint32_t gles_context_track_gpu_event(gles_context *ctx, cmar_event *event);
// The completion a tracked event registers, run on the completion thread:
// records the event's failure (a fault other than running out of memory
// marks the context lost), ends its count in flight and releases it.
void gles_context_gpu_event_done(void *event, int32_t status, void *context);
// glFinish's wait: every tracked event done and the queue finished; the
// pending GPU error, else a failure of the finish, is reported.
void gles_context_wait_idle(gles_context *ctx);

// A window-space rectangle and its transform to the surface's memory
// orientation: rotation 0-3 (quarter turns), y-flip, surface size.
struct gles_rect {
    int32_t x, y, width, height;
};
gles_rect gles_transform_rect(gles_rect in, uint32_t rotation, uint8_t y_flip, int32_t width, int32_t height);
// Through the orientation of the bound draw (0) or read (1) framebuffer.
gles_rect gles_fb_transform_rect(gles_context *ctx, uint32_t which, gles_rect in);

// Order dependencies and flushes between the context's open batches.
// Hazard bits of the frame state: 1 the render batch needs the compute
// batch's work, 2 the compute batch the render batch's, 4 the transfer
// batch the render batch's.
#define GLES_HAZARD_RENDER_AFTER_COMPUTE 1u
#define GLES_HAZARD_COMPUTE_AFTER_RENDER 2u
#define GLES_HAZARD_TRANSFER_AFTER_RENDER 4u
// kind 0: any access still queued; 1: a write still queued.
uint32_t gles_fb_flush_if_resource_busy(gles_context *ctx, cdeps_tracker *tracker, uint32_t kind);
bool gles_frame_ensure_compute_batch(gles_context *ctx);
bool gles_frame_begin_transfer_batch(gles_context *ctx);
uint32_t gles_frame_submit_transfer_batch(gles_context *ctx);
// Moves the frame's deferred objects into the batch; 0 or 2, the objects
// not taken staying deferred.
uint32_t gles_frame_hand_deferred_to(gles_frame_state *state, gles_cmd_batch *batch);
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
