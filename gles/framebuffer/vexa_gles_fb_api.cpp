// The framebuffer object entries: glGenFramebuffers, glBindFramebuffer,
// glDeleteFramebuffers, glIsFramebuffer and glCheckFramebufferStatus (and
// their OES twins), with the labels of framebuffer objects.

#include <pthread.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

namespace {

// The framebuffer object of a name, NULL for 0 and names without one. The
// name space is per context; its lock is taken only because its calls
// expect it.
gles_framebuffer *glesp_lookup(gles_context *ctx, uint32_t name)
{
    gles_namespace *ns = &ctx->fb.names;
    pthread_mutex_lock(&ns->mutex);
    auto *fb = static_cast<gles_framebuffer *>(gles_namespace_get_object(ns, name));
    pthread_mutex_unlock(&ns->mutex);
    return fb;
}

bool glesp_pls_enabled(const gles_context *ctx)
{
    return (ctx->enable_bits & GLES_ENABLE_SHADER_PIXEL_LOCAL_STORAGE) != 0;
}

// The framebuffer of a name for glBindFramebuffer, made on first use.
gles_framebuffer *glesp_get_or_create(gles_context *ctx, uint32_t name)
{
    // The lock is dropped between this lookup and the entry below, which holds together only
    // because the name space belongs to one context.
    gles_framebuffer *fb = glesp_lookup(ctx, name);
    if (fb != nullptr)
        return fb;
    fb = gles_framebuffer_create(ctx, name);
    if (fb == nullptr)
        return nullptr;
    gles_namespace *ns = &ctx->fb.names;
    pthread_mutex_lock(&ns->mutex);
    bool entered = gles_namespace_set_object(ns, name, reinterpret_cast<gles_shared_object *>(fb));
    pthread_mutex_unlock(&ns->mutex);
    // Once entered, the name space holds the object and later lookups find it. If the entry fails
    // nothing else refers to the new object, so it is destroyed here and the caller reports out of
    // memory.
    if (entered)
        return fb;
    gles_framebuffer_destroy(fb);
    return nullptr;
}

} // namespace

// Only reserves names. No framebuffer object is made here; that waits for the first
// gles_bind_framebuffer of the name.
void gles_gen_framebuffers(gles_context *ctx, GLsizei n, GLuint *framebuffers)
{
    if (!gles_check_name_array(ctx, n, framebuffers, GLES_MESSAGE_NULL_OUTPUT))
        return;
    gles_namespace *ns = &ctx->fb.names;
    pthread_mutex_lock(&ns->mutex);
    bool made = gles_namespace_gen_names(ns, static_cast<uint32_t>(n), framebuffers);
    pthread_mutex_unlock(&ns->mutex);
    if (!made)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
}

// The answer depends on the object, not the name: a name that was generated but not yet bound has
// no object and gives GL_FALSE, as does 0.
GLboolean gles_is_framebuffer(gles_context *ctx, GLuint framebuffer)
{
    return glesp_lookup(ctx, framebuffer) != nullptr ? GL_TRUE : GL_FALSE;
}

void gles_bind_framebuffer(gles_context *ctx, GLenum target, GLuint framebuffer)
{
    if (gles_fb_get_for_target(ctx, target) == nullptr)
        return;
    gles_fb_context_state *state = &ctx->fb;
    // GL_FRAMEBUFFER differs from both single targets, so it sets draw and read together; each
    // single target clears the other flag.
    bool draw = target != GL_READ_FRAMEBUFFER;
    bool read = target != GL_DRAW_FRAMEBUFFER;
    // Tested before glesp_get_or_create, so a refused bind makes no object. Binding the
    // framebuffer that is already the draw one stays allowed while pixel local storage is enabled.
    if (draw && glesp_pls_enabled(ctx) && framebuffer != state->draw->name) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_PLS_CHANGE_DRAW);
        return;
    }
    // Name 0 selects the context's default framebuffers, which are kept separately for draw and
    // read; any other name uses one object for both.
    gles_framebuffer *draw_fb = state->default_draw;
    gles_framebuffer *read_fb = state->default_read;
    if (framebuffer != 0) {
        draw_fb = read_fb = glesp_get_or_create(ctx, framebuffer);
        if (draw_fb == nullptr) {
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
            return;
        }
    }
    if (draw)
        gles_fb_set_binding(ctx, 0, draw_fb);
    if (read)
        gles_fb_set_binding(ctx, 1, read_fb);
    if (framebuffer != 0)
        gles_fb_sync_attached_objects(draw_fb);
}

// Works in two passes when pixel local storage is enabled: the whole list is checked first, so an
// error leaves every listed framebuffer in place.
void gles_delete_framebuffers(gles_context *ctx, GLsizei n, const GLuint *framebuffers)
{
    if (!gles_check_name_array(ctx, n, framebuffers, GLES_MESSAGE_NULL_INPUT))
        return;
    gles_fb_context_state *state = &ctx->fb;
    if (glesp_pls_enabled(ctx)) {
        for (GLsizei i = 0; i < n; i++) {
            if (framebuffers[i] != 0 && glesp_lookup(ctx, framebuffers[i]) == state->draw) {
                gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_PLS_DELETE_DRAW);
                return;
            }
        }
    }
    gles_namespace *ns = &state->names;
    for (GLsizei i = 0; i < n; i++) {
        uint32_t name = framebuffers[i];
        gles_framebuffer *fb = glesp_lookup(ctx, name);
        if (fb != nullptr) {
            // A bound framebuffer is replaced by the default one before it is destroyed, or the
            // context would keep a pointer to freed state. Both tests are needed, as one object
            // can be bound for draw and read.
            if (fb == state->draw)
                gles_fb_set_binding(ctx, 0, state->default_draw);
            if (fb == state->read)
                gles_fb_set_binding(ctx, 1, state->default_read);
            gles_framebuffer_destroy(fb);
        }
        // Runs for names without an object too, so that a name generated but not bound is given
        // back.
        pthread_mutex_lock(&ns->mutex);
        (void)gles_namespace_delete_name(ns, name);
        pthread_mutex_unlock(&ns->mutex);
    }
}

// A target that gles_fb_get_for_target does not accept gives 0 instead of a status.
GLenum gles_check_framebuffer_status(gles_context *ctx, GLenum target)
{
    gles_framebuffer *fb = gles_fb_get_for_target(ctx, target);
    return fb != nullptr ? gles_fb_check_completeness(fb) : 0;
}

// The setter is called even when the name has no framebuffer, then with a NULL label slot, so the
// handling of an unknown name lies with the setter.
void gles_framebuffer_set_label(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter)
{
    gles_framebuffer *fb = glesp_lookup(ctx, name);
    setter(ctx, fb != nullptr ? &fb->label : nullptr, label);
}

void gles_framebuffer_get_label(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length, char *label,
                                gles_label_get_fn getter)
{
    gles_framebuffer *fb = glesp_lookup(ctx, name);
    getter(ctx, fb != nullptr ? &fb->label : nullptr, buffer_size, length, label);
}
