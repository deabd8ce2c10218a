#ifndef VEXA_GLES_CONTEXT_H
#define VEXA_GLES_CONTEXT_H

// The GLES context: the rendering context of OpenGL ES 1.1 and 2.0-3.2 that
// EGL creates per EGL context and makes current by writing
// gles_current_context. One block from the device context's general heap.

#include <stddef.h>
#include <stdint.h>

#include "cutils/vexa_cutils_matrix.h"
#include "gles/api/vexa_gles_debug.h"
#include "gles/api/vexa_gles_device.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_resources.h"
#include "gles/framebuffer/vexa_gles_fb_state.h"
#include "gles/objects/vexa_gles_vertex_array.h"

struct cctx_device_context;
struct cmem_heap;
struct cmar_queue;
struct cmar_event;
struct cdeps_tracker;
struct gles_ops_table;
struct gles_share_group;
struct gles_frame_state;
struct gles_texture_state;
struct gles_renderbuffer_state;
struct gles_sampler_state;
struct gles_fence_record;
struct gles_buffer_state;
struct gles_program_state;
struct gles_transform_feedback;
struct gles_transform_feedback_state;
struct gles_draw_call_state;

#define GLES_API_GLES1 0u
#define GLES_API_GLES2 1u

// Bytes after the zeroed part of the block that only the draw paths use.
#define GLES_CONTEXT_DRAW_SCRATCH_SIZE 4096u

// GLDEBUGPROC: source, type, id, severity, length, text, user parameter.
typedef void (*gles_debug_proc)(uint32_t source, uint32_t type, uint32_t id, uint32_t severity, int32_t length,
                                const char *message, const void *user_param);

typedef void (*gles_blob_set_fn)(const void *key, long key_size, const void *value, long value_size);
typedef long (*gles_blob_get_fn)(const void *key, long key_size, void *value, long value_size);

// What the program cache calls: the trampolines with this context as user
// data, so that a cache lookup reaches the functions of its own context.
struct gles_blob_cache_callbacks {
    void (*set)(const void *key, long key_size, const void *value, long value_size, void *user_data);
    long (*get)(const void *key, long key_size, void *value, long value_size, void *user_data);
    void *user_data;
};

// One direction of the pixel store; image_height and skip_images are
// never set for packing. Only the low byte of alignment is written.
struct gles_pixel_store {
    int32_t row_length;
    int32_t skip_rows;
    int32_t skip_pixels;
    int32_t image_height;
    int32_t skip_images;
    uint32_t alignment;
};

struct gles_context {
    cctx_device_context *device_context;
    cmem_heap *heap;
    uint32_t api_kind;
    uint32_t minor_version;
    uint8_t debug_context;
    uint32_t priority;
    uint8_t robust_access;
    uint8_t lose_context_on_reset;
    uint32_t entry_point_id;
    const gles_ops_table *ops;
    gles_share_group *share_group;
    void *gles1_state;
    cmar_queue *cpu_queue;
    uint8_t queue_priority;
    cmar_event *user_event;
    gles_blob_set_fn blob_cache_set;
    gles_blob_get_fn blob_cache_get;
    gles_blob_cache_callbacks blob_cache_callbacks;
    gles_blob_cache_callbacks *blob_cache;
    uint32_t reset_pending; // atomic
    uint32_t reset_count_seen;
    void *draw_scratch;
    // Set by whichever thread sees the GPU work fail and read by every entry
    // on the thread the context is current on: accessed as relaxed atomics.
    uint8_t context_lost;
    uint8_t creator_flag;
    uint32_t error;
    uint32_t error_message;
    // The application's debug callback and its parameter, NULL until set.
    gles_debug_proc debug_callback;
    const void *debug_user_param;
    // Debug output (vexa_gles_debug.h): the group stack with the current
    // group's index, and the message log with its next-write and oldest
    // indices (equal for an empty or a full log, as debug_log_empty says).
    gles_debug_group debug_groups[GLES_DEBUG_GROUP_COUNT];
    uint32_t debug_group_top;
    gles_debug_log_entry debug_log[GLES_DEBUG_LOG_SIZE];
    uint32_t debug_log_write;
    uint32_t debug_log_read;
    uint8_t debug_log_empty;

    // Sync objects (vexa_gles_sync.h): events of submitted work no sync
    // covers yet, the fence record, the queue of merges and server waits,
    // and whether the next flush also takes the default framebuffer.
    cmem_array inflight_events;
    gles_fence_record *fence_record;
    cmar_queue *sync_queue;
    uint8_t sync_flush_all;

    // Module state owned by this layer.
    gles_frame_state *frame_state;
    gles_fb_context_state fb;

    // Buffer bindings and name cache, the bound transform feedback object
    // and the transform feedback names with the default object
    // (gles/objects); the vertex arrays are below.
    gles_buffer_state *buffer_state;
    gles_transform_feedback *transform_feedback;
    gles_transform_feedback_state *transform_feedback_state;
    gles_texture_state *texture_state;
    // The bound renderbuffer and the renderbuffer name cache
    // (gles/framebuffer).
    gles_renderbuffer_state *renderbuffer_state;
    gles_sampler_state *sampler_state;
    // The current program and the program name cache (gles/framebuffer).
    gles_program_state *program_state;

    // The texture and image code's resources, as long as the context lives.
    gles_surface_converter *surface_converter;
    cmem_slab_pool tracker_pool;
    cutils_ptrdict shared_trackers; // key -> gles_shared_tracker
    pthread_mutex_t shared_tracker_mutex;

    // Render state as the application set it, with the summary words the
    // draw path and the framebuffer code read (vexa_gles_state.h).
    uint32_t enable_bits;
    uint32_t draw_flags;
    uint32_t draw_write_mask;
    uint32_t draw_read_mask;
    uint32_t mask_state;
    uint32_t stencil_write_mask_front;
    uint32_t stencil_write_mask_back;
    uint32_t stencil_value_mask_front;
    uint32_t stencil_value_mask_back;
    float sample_coverage_value;
    uint32_t sample_coverage_mask;
    uint32_t sample_mask_word;
    float line_width;
    int32_t line_width_fixed;
    float line_width_effective;
    float min_sample_shading;
    float clear_color[4];
    float clear_depth;
    int32_t clear_stencil;
    int32_t viewport_rect[4];
    int32_t scissor_rect[4];
    float depth_near;
    float depth_far;
    float depth_span;
    uint32_t viewport_generation;
    // Width, height and rotation of the draw framebuffer, then its y-flip.
    uint32_t framebuffer_geometry[3];
    uint8_t framebuffer_y_flip;
    // glHint modes of OpenGL ES 2.0-3.2.
    uint32_t generate_mipmap_hint;
    uint32_t fragment_shader_derivative_hint;
    // glHint modes of OpenGL ES 1.1; generate_mipmap_hint serves both.
    uint32_t perspective_correction_hint;
    uint32_t point_smooth_hint;
    uint32_t line_smooth_hint;
    uint32_t fog_hint;

    // OpenGL ES 1.1 matrix stacks and their selection (vexa_gles1_matrix.cpp),
    // and the alpha test.
    uint32_t matrix_mode;
    uint32_t matrix_dirty;
    cutils_matrix4 *current_matrix;
    uint32_t *current_stack_depth;
    uint32_t current_stack_limit;
    uint32_t current_matrix_bit;
    cutils_matrix4 modelview_stack[32];
    uint32_t modelview_depth;
    cutils_matrix4 projection_stack[32];
    uint32_t projection_depth;
    cutils_matrix4 texture_stacks[8][32];
    uint32_t texture_depths[8];
    cutils_matrix4 palette_matrices[32];
    uint32_t current_palette_matrix;
    // The depth palette mode selects: always 1.
    uint32_t palette_depth;
    uint32_t alpha_test_func;
    float alpha_test_ref;
    // The kernel's disjoint counter as GL_GPU_DISJOINT_EXT last read it.
    uint32_t disjoint_last;

    // Pixel store: GL_PACK_* then GL_UNPACK_* (vexa_gles_pixel_store.cpp);
    // unpack_is_3d is set by the three-dimensional uploads while they run.
    gles_pixel_store pack_state;
    gles_pixel_store unpack_state;
    uint8_t unpack_is_3d;

    // Vertex state: the bound and the default vertex array, the current
    // attribute values and the primitive bounding box (min x, y, z, w, then
    // max x, y, z, w).
    gles_vertex_array *bound_vertex_array;
    gles_vertex_array default_vertex_array;
    gles_current_attribs current_attribs;
    gles_vertex_frame vertex_frame;
    float primitive_bounding_box[8];
    // The context's own vertex array names, glPatchParameteri's count, the
    // OpenGL ES 1.1 client active texture unit and the vertex inputs of the
    // program draws use.
    gles_namespace vertex_array_names;
    uint8_t vertex_array_names_ready;
    uint32_t patch_vertices;
    uint32_t client_active_texture;
    uint16_t program_input_key;
    uint32_t program_input_words[3];
    // The record of the draw being prepared, made on the first draw.
    gles_draw_call_state *draw_state;
};

// The calling thread's current context; EGL writes it, the entries read it.
extern __thread gles_context *gles_current_context __attribute__((tls_model("initial-exec")));

gles_context *gles_context_create(cctx_device_context *device, gles_context *share, uint32_t major, uint32_t minor,
                                  uint8_t debug, uint8_t robust_access, uint8_t lose_context_on_reset,
                                  uint32_t priority, uint8_t creator_flag);
void gles_context_destroy(gles_context *ctx);
void gles_context_adopt_share_version(uint32_t *major, uint32_t *minor, const gles_context *share);
uint32_t gles_context_get_major_version(const gles_context *ctx);
uint32_t gles_context_get_priority(const gles_context *ctx);
gles_share_group *gles_context_get_share_group(const gles_context *ctx);
cmar_event *gles_context_get_user_event(gles_context *ctx);

// Hooks EGL calls on a context.
void gles_context_set_blob_cache_callbacks(gles_context *ctx, gles_blob_set_fn set, gles_blob_get_fn get);
uint32_t gles_context_flush_for_egl(gles_context *ctx, uint8_t acquire_draw_buffer, uint8_t force);
typedef uint32_t (*gles_acquire_fn)(void *surface);
typedef uint32_t (*gles_flush_fn)(void *surface);
void gles_default_framebuffer_set_acquire_callback(gles_context *ctx, uint32_t which, gles_acquire_fn callback,
                                                   void *surface);
void gles_default_framebuffer_set_flush_callback(gles_context *ctx, gles_flush_fn callback, void *surface);
gles_flush_fn gles_default_framebuffer_take_flush_callback(gles_context *ctx, void **surface);
uint32_t gles_default_framebuffer_set_orientation(gles_context *ctx, uint32_t which, uint32_t rotation,
                                                  uint8_t y_inverted);
void gles_context_init_viewport_scissor(gles_context *ctx, int32_t width, int32_t height);
void gles_context_wait_native(gles_context *ctx, void *display);
// eglBindTexImage: the pbuffer's colour surface (its rendering tracked by
// `tracker`, may be NULL) goes to `level` of the texture bound to
// GL_TEXTURE_2D, whose name is written to *texture. 0, 3 immutable, else
// failed.
uint32_t gles_context_bind_tex_image(gles_context *ctx, void *surface, cdeps_tracker *tracker, uint32_t level,
                                     uint8_t mipmap_texture, uint32_t *texture);
// eglReleaseTexImage of the texture name the binding recorded: 0, 3 when
// that texture's storage is not from a bound pbuffer, else failed.
uint32_t gles_context_release_tex_image(gles_context *ctx, uint32_t texture, uint32_t level);
void gles_context_mark_lost(gles_context *ctx);
bool gles_surface_format_is_yuv(uint64_t format);

// The lost marks of the context and of its share group, as every entry reads them.
uint8_t gles_context_is_lost(const gles_context *ctx);

// Capability values the state queries report.
uint32_t gles_get_num_compressed_texture_formats(void);
const uint32_t *gles_get_compressed_texture_formats(void);
uint32_t gles_get_num_extensions(void);
const char *gles_get_extension_string(gles_context *ctx, uint32_t index);
uint32_t gles_get_num_sample_counts(void);
const int32_t *gles_get_sample_counts(void);
uint32_t gles_get_max_samples(void);
uint32_t gles_get_reported_max_samples(void);
const uint32_t *gles_get_shader_binary_formats(void);
uint32_t gles_get_num_shader_binary_formats(void);
const uint32_t *gles_get_program_binary_formats(void);
uint32_t gles_get_num_program_binary_formats(void);
uint32_t gles_get_max_views(void);

// Private: the module table the context is built from, so that tests can
// fail any module.
struct gles_context_module {
    uint32_t (*init)(gles_context *ctx);
    void (*term)(gles_context *ctx);
    uint32_t api_mask;
};
#define GLES_CONTEXT_MODULE_COUNT 15u
extern const gles_context_module gles_context_modules[GLES_CONTEXT_MODULE_COUNT];

// Blob-cache trampolines: the user data names the context.
void glesp_blob_cache_set(const void *key, long key_size, const void *value, long value_size, void *user_data);
long glesp_blob_cache_get(const void *key, long key_size, void *value, long value_size, void *user_data);

#endif
