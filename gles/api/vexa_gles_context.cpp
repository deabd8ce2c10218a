// Creation and destruction of GLES contexts over the context modules, the
// getters EGL reads and the hooks it calls.

#include "gles/api/vexa_gles_context.h"
#include "memory/vexa_cmem.h"

#include <string.h>

#include "cinstr/src/vexa_cinstr.h"
#include "cmar/src/vexa_cmar.h"
#include "device/vexa_cctx.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_entry.h"
#include "gles/api/vexa_gles_modules.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture_egl.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

// Builds a context in one heap block, wires it to a share group and runs the init of each module
// in a table whose API mask matches. Creation acquires in a fixed order: block, frame state, user
// event, share group, modules. A failure at any step gives back what was acquired before it and
// returns null. Destruction ends the open frame first, then runs the module terms in reverse and
// drops the share group before the block. The remaining functions are thin: getters, and hooks
// that pass EGL's calls on to the framebuffer, texture and state code.
constexpr uint32_t glesp_mask_gles1 = 1u << GLES_API_GLES1;
constexpr uint32_t glesp_mask_gles2 = 1u << GLES_API_GLES2;
constexpr uint32_t glesp_mask_both = glesp_mask_gles1 | glesp_mask_gles2;

bool glesp_timeline_enabled(void)
{
    // Any of the low six flag bits turns the timeline calls on; higher bits are ignored here.
    return (cinstr_tl_flags_get() & 0x3fu) != 0;
}

// Terms of modules below `count` that match the context's API, last first.
void glesp_run_terms(gles_context *ctx, uint32_t count)
{
    uint32_t mask = 1u << ctx->api_kind;
    // Testing k before the decrement lets the unsigned counter stop at zero, so a count of 0 runs
    // nothing.
    for (uint32_t k = count; k-- > 0;) {
        if ((gles_context_modules[k].api_mask & mask) != 0)
            gles_context_modules[k].term(ctx);
    }
}

// Runs the matching inits in table order and stops at the first nonzero result. If entry 5 fails,
// the terms of entries 4 down to 0 run, but not that of entry 5: an init that fails has to undo
// its own partial work.
bool glesp_run_inits(gles_context *ctx)
{
    uint32_t mask = 1u << ctx->api_kind;
    for (uint32_t k = 0; k < GLES_CONTEXT_MODULE_COUNT; k++) {
        if ((gles_context_modules[k].api_mask & mask) != 0 && gles_context_modules[k].init(ctx) != 0) {
            glesp_run_terms(ctx, k);
            return false;
        }
    }
    return true;
}

// Device-level set-up of the first context on a device.
bool glesp_device_setup(cctx_device_context *device)
{
    // Runs for every context created, not just the first, so the mutex keeps two threads creating
    // contexts on one device from doing the set-up at once. The format table is initialised only
    // once the placeholders exist.
    gles_device_state *state = gles_device_get_state(device);
    pthread_mutex_lock(&state->mutex);
    uint32_t status = glesp_device_make_placeholders(state, device);
    if (status == 0)
        gles_format_table_init();
    pthread_mutex_unlock(&state->mutex);
    return status == 0;
}

uint32_t glesp_frame_state_mode(uint32_t priority)
{
    // Maps 1 to 2, 2 to 0 and everything else to 1. The queue priority set in gles_context_create
    // uses a different mapping of the same value.
    return priority == 1 ? 2 : priority == 2 ? 0 : 1;
}

// Last step of both destruction and failed creation. The frame state may still be null here, since
// creation can fail before it is made; the cleared record makes that test valid.
void glesp_free_block(gles_context *ctx)
{
    if (ctx->frame_state != nullptr)
        gles_frame_state_destroy(ctx->frame_state);
    if (glesp_timeline_enabled())
        cinstr_tl_del_ctx(ctx);
    cmem_heap_free(ctx);
}

} // namespace

// Order matters: inits run from top to bottom and terms from bottom to top, so a module may rely
// on those above it in both. An OpenGL ES 1.1 context runs 11 of the 15 entries, the other kind
// 14. A new row needs GLES_CONTEXT_MODULE_COUNT raised with it.
const gles_context_module gles_context_modules[GLES_CONTEXT_MODULE_COUNT] = {
    {gles_state_init, gles_state_term, glesp_mask_both},
    {gles_sync_context_init, gles_sync_context_term, glesp_mask_both},
    {gles_context_resources_init, gles_context_resources_term, glesp_mask_both},
    {gles_context_programs_init, gles_context_programs_term, glesp_mask_gles2},
    {gles_query_state_init, gles_query_state_term, glesp_mask_gles2},
    {gles_buffer_context_init, gles_buffer_context_term, glesp_mask_both},
    {gles_renderbuffer_context_init, gles_renderbuffer_context_term, glesp_mask_both},
    {gles_texture_context_init, gles_texture_context_term, glesp_mask_both},
    {gles_sampler_context_init, gles_sampler_context_term, glesp_mask_gles2},
    {gles1_state_init, gles1_state_term, glesp_mask_gles1},
    {gles_vertex_array_context_init, gles_vertex_array_context_term, glesp_mask_both},
    {gles_fb_state_init, gles_fb_state_term, glesp_mask_both},
    {gles_transform_feedback_context_init, gles_transform_feedback_context_term, glesp_mask_gles2},
    {gles_cpu_jobs_init, gles_cpu_jobs_term, glesp_mask_both},
    {gles_api_context_init, gles_api_context_term, glesp_mask_both},
};

gles_context *gles_context_create(cctx_device_context *device, gles_context *share, uint32_t major, uint32_t minor,
                                  uint8_t debug, uint8_t robust_access, uint8_t lose_context_on_reset,
                                  uint32_t priority, uint8_t creator_flag)
{
    // The version is checked first, so a bad one never touches the device. Nothing is allocated
    // for the context yet, hence the plain return.
    if (major < 1 || major > 3 || !glesp_device_setup(device))
        return nullptr;
    cmem_heap *heap = &cmemp_state(device)->default_heap;
    auto *ctx =
        static_cast<gles_context *>(cmem_heap_alloc(heap, sizeof(gles_context) + GLES_CONTEXT_DRAW_SCRATCH_SIZE));
    if (ctx == nullptr)
        return nullptr;
    // The scratch area after the record is the draw paths' alone: not cleared.
    memset(ctx, 0, sizeof(gles_context));
    // Points just past the record, at the 4096 extra bytes requested in the same allocation; it is
    // freed with the block and never on its own.
    ctx->draw_scratch = ctx + 1;
    if (glesp_timeline_enabled()) {
        cinstr_tl_new_ctx(ctx);
        if (glesp_timeline_enabled())
            cinstr_tl_attrib_ctx_api_type(ctx, 1);
    }
    ctx->frame_state = gles_frame_state_create(device, glesp_frame_state_mode(priority));
    if (ctx->frame_state == nullptr) {
        glesp_free_block(ctx);
        return nullptr;
    }
    ctx->heap = heap;
    ctx->debug_context = debug;
    ctx->device_context = device;
    ctx->robust_access = robust_access;
    ctx->lose_context_on_reset = lose_context_on_reset;
    ctx->priority = priority;
    ctx->queue_priority = priority == 1 ? 1 : priority == 2 ? 2 : 0;
    // Majors 2 and 3 share one API kind and one entry table; the requested major itself is not
    // stored.
    ctx->api_kind = major == 1 ? GLES_API_GLES1 : GLES_API_GLES2;
    ctx->ops = major == 1 ? gles_get_ops_table_gles1() : gles_get_ops_table_gles2();
    ctx->minor_version = minor;
    ctx->entry_point_id = 0;

    ctx->user_event = cmar_user_event_create(device);
    if (ctx->user_event == nullptr) {
        glesp_free_block(ctx);
        return nullptr;
    }
    cmar_event_set_status(ctx->user_event, 0);
    // With a share context the new one takes its own reference on the existing group; otherwise it
    // makes a group. A failed creation leaves null here, so that the test below handles it
    // together with a failed module.
    if (share != nullptr) {
        ctx->share_group = share->share_group;
        gles_share_group_retain(ctx->share_group);
    } else if (gles_share_group_create(ctx) != 0) {
        ctx->share_group = nullptr;
    }
    // glesp_run_inits has already run the terms of the modules that started, so only the group,
    // the event and the block remain to be given back.
    if (ctx->share_group == nullptr || !glesp_run_inits(ctx)) {
        gles_share_group_release(ctx->share_group);
        cmar_event_release(ctx->user_event);
        glesp_free_block(ctx);
        return nullptr;
    }
    // Only prepares the trampolines. blob_cache stays null, and the cache unused, until EGL
    // supplies both functions.
    ctx->blob_cache_callbacks = {glesp_blob_cache_set, glesp_blob_cache_get, ctx};
    ctx->creator_flag = creator_flag;
    return ctx;
}

void gles_context_destroy(gles_context *ctx)
{
    // Must come before the terms, which take down the framebuffer state this call works on.
    gles_fb_end_frame(gles_fb_get_draw_framebuffer(ctx), 0, 0, 1);
    cmar_event_release(ctx->user_event);
    // Cleared so that gles_context_get_user_event returns null, not a released event, if it is
    // called during the terms.
    ctx->user_event = nullptr;
    glesp_run_terms(ctx, GLES_CONTEXT_MODULE_COUNT);
    gles_share_group_release(ctx->share_group);
    glesp_free_block(ctx);
}

// Replaces a requested version with that of the share context, which must not be null. A request
// for major 1 is left as it is. A request for 2.0 sharing with a context of minor version 2
// becomes 3.2.
void gles_context_adopt_share_version(uint32_t *major, uint32_t *minor, const gles_context *share)
{
    if (*major == 1)
        return;
    *major = share->api_kind == GLES_API_GLES2 ? 3 : 1;
    *minor = share->minor_version;
}

uint32_t gles_context_get_major_version(const gles_context *ctx)
{
    // A context created with major 2 also reports 3, because only the API kind is kept.
    return ctx->api_kind == GLES_API_GLES2 ? 3 : 1;
}

uint32_t gles_context_get_priority(const gles_context *ctx)
{
    return ctx->priority;
}

gles_share_group *gles_context_get_share_group(const gles_context *ctx)
{
    return ctx->share_group;
}

// Hands the caller a reference of its own, to be released by the caller with cmar_event_release.
cmar_event *gles_context_get_user_event(gles_context *ctx)
{
    if (ctx->user_event != nullptr)
        cmar_event_retain(ctx->user_event);
    return ctx->user_event;
}

void gles_context_set_blob_cache_callbacks(gles_context *ctx, gles_blob_set_fn set, gles_blob_get_fn get)
{
    ctx->blob_cache_set = set;
    ctx->blob_cache_get = get;
    // Both functions are needed: with either one null the cache pointer is null. The pointer leads
    // into the context itself, so it is valid only as long as the context lives.
    ctx->blob_cache = set != nullptr && get != nullptr ? &ctx->blob_cache_callbacks : nullptr;
}

void glesp_blob_cache_set(const void *key, long key_size, const void *value, long value_size, void *user_data)
{
    // Calls the stored function without a null test, relying on blob_cache being set only when
    // both functions are.
    static_cast<gles_context *>(user_data)->blob_cache_set(key, key_size, value, value_size);
}

long glesp_blob_cache_get(const void *key, long key_size, void *value, long value_size, void *user_data)
{
    return static_cast<gles_context *>(user_data)->blob_cache_get(key, key_size, value, value_size);
}

uint32_t gles_context_flush_for_egl(gles_context *ctx, uint8_t acquire_draw_buffer, uint8_t force)
{
    return gles_fb_flush_for_egl(ctx, acquire_draw_buffer, force);
}

void gles_default_framebuffer_set_acquire_callback(gles_context *ctx, uint32_t which, gles_acquire_fn callback,
                                                   void *surface)
{
    gles_fb_set_default_acquire_callback(ctx, which, callback, surface);
}

void gles_default_framebuffer_set_flush_callback(gles_context *ctx, gles_flush_fn callback, void *surface)
{
    gles_fb_set_default_flush_callback(ctx, callback, surface);
}

gles_flush_fn gles_default_framebuffer_take_flush_callback(gles_context *ctx, void **surface)
{
    return gles_fb_take_default_flush_callback(ctx, surface);
}

uint32_t gles_default_framebuffer_set_orientation(gles_context *ctx, uint32_t which, uint32_t rotation,
                                                  uint8_t y_inverted)
{
    // Accepts 0, 90, 180 and 270, stored as quarter turns 0 to 3. 45 fails the first test and 360
    // the second; a rejected call changes neither rotation nor flip.
    if (rotation % 90 != 0 || rotation > 270)
        return 3;
    gles_fb_set_rotation(ctx, which, rotation / 90);
    gles_fb_set_y_flip(ctx, which, y_inverted);
    return 0;
}

void gles_context_init_viewport_scissor(gles_context *ctx, int32_t width, int32_t height)
{
    // Both rectangles start at the origin and cover the full given size.
    gles_viewport(ctx, 0, 0, width, height);
    gles_scissor(ctx, 0, 0, width, height);
}

void gles_context_wait_native(gles_context *ctx, void *display)
{
    (void)display;
    gles_context_wait_native_hook(ctx);
}

uint32_t gles_context_bind_tex_image(gles_context *ctx, void *surface, cdeps_tracker *tracker, uint32_t level,
                                     uint8_t mipmap_texture, uint32_t *texture)
{
    // The untyped surface must point to a cobj_template; the cast does not check it.
    return gles_texture_bind_egl_surface(ctx, static_cast<cobj_template *>(surface), tracker, level, mipmap_texture,
                                         texture);
}

uint32_t gles_context_release_tex_image(gles_context *ctx, uint32_t texture, uint32_t level)
{
    return gles_texture_release_egl_surface(ctx, texture, level);
}

bool gles_surface_format_is_yuv(uint64_t format)
{
    // The test takes a pointer to a cobj_format, so the value is copied into a local first.
    cobj_format word = format;
    return cobj_format_is_yuv(&word) != 0;
}

// Runs when the library is loaded, so the built-in set layouts are initialised before an
// application can create a context.
__attribute__((constructor)) void gles_static_init(void)
{
    gfx_builtin_set_layouts_init();
}
