// Framebuffer objects of a GLES context: creation and destruction, the
// framebuffer block's set-up and tear-down, the draw and read bindings, the
// attachment points and the lists through which an image knows the points
// that name it.

#include "gles/framebuffer/vexa_gles_framebuffer.h"

#include <string.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/objects/vexa_gles_format.h"
#include "memory/vexa_cmem_registry.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

const uint64_t glesp_node_pool_flags = CMEM_CHANNEL_FLAGS(23);

// Depth, stencil, colour 0 to 3: the order every walk over the points takes.
const uint32_t glesp_point_order[GLES_FB_POINT_COUNT] = {GLES_FB_POINT_DEPTH, GLES_FB_POINT_STENCIL, 0, 1, 2, 3};

// The bit follows from the point's position in fb->points, so the pointer must refer into that
// same framebuffer's array and not to a copy of a point.
uint32_t glesp_point_bit(const gles_framebuffer *fb, const gles_fb_attachment *point)
{
    auto index = static_cast<uint32_t>(point - fb->points);
    if (index == GLES_FB_POINT_DEPTH)
        return GLES_FB_HAS_DEPTH;
    if (index == GLES_FB_POINT_STENCIL)
        return GLES_FB_HAS_STENCIL;
    // Colour points sit at index 0 to 3, so point 2 gets GLES_FB_COLOUR0 << 2.
    // gles_fb_attachment_for_mask does the reverse and has to keep the same layout.
    return GLES_FB_COLOUR0 << index;
}

// Kinds whose level can hold several layers, faces or slices. Any other kind stays unlayered in
// gles_fb_attach_texture, whatever mode the request names.
bool glesp_layered_kind(uint32_t kind)
{
    return kind == GLES_TEXTURE_KIND_CUBE_MAP || kind == GLES_TEXTURE_KIND_3D || kind == GLES_TEXTURE_KIND_2D_ARRAY ||
           kind == GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY || kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY;
}

// The comparisons are unsigned and strict, so a texture with a zero count in any dimension has no
// valid position at all.
bool glesp_inside(const gles_fb_object *texture, uint32_t layer, uint32_t face, uint32_t level)
{
    return layer < texture->layers && face < texture->faces && level < texture->levels;
}

// The image of a texture point at (layer, face, level), NULL outside the
// texture's counts.
gles_image *glesp_texture_image(gles_fb_object *texture, uint32_t layer, uint32_t face, uint32_t level)
{
    return glesp_inside(texture, layer, face, level) ? texture->ops->image(texture, layer, face, level) : nullptr;
}

// Turns a status into a context error for callers that carry on regardless or have no return
// value; zero leaves the context's error untouched.
void glesp_report(gles_context *ctx, uint32_t status)
{
    if (status != 0)
        gles_set_error_from_status(ctx, status);
}

// Only the draw binding matters here: a framebuffer bound just for reading leaves
// draw_state_changed alone.
void glesp_mark_if_bound(gles_framebuffer *fb)
{
    if (fb->context != nullptr && fb == fb->context->fb.draw)
        fb->context->fb.draw_state_changed = 1;
}

// Empties the back end's surface list of a point; a packed depth-stencil
// image empties both lists once neither point holds it any more.
uint32_t glesp_clear_back_end(gles_framebuffer *fb, gles_fb_attachment *point)
{
    // The point's kind, index and format are read here, so this has to run before the point is
    // zeroed.
    uint32_t status = gles_fb_surface_list_set(fb, point->kind, point->colour_index, nullptr, nullptr, nullptr, 0, 0);
    if (status != 0 || point->kind == GLES_FB_KIND_COLOUR ||
        gles_format_spf(point->format) != GLES_SPF_DEPTH32F_STENCIL8)
        return status;
    gles_fb_attachment *other =
        &fb->points[point->kind == GLES_FB_KIND_DEPTH ? GLES_FB_POINT_STENCIL : GLES_FB_POINT_DEPTH];
    // The other half still uses the packed image. When one image is detached from both points, the
    // depth pass empties the depth list and stops here; the stencil pass then finds the depth
    // point empty and goes on to empty both lists.
    if (other->object_type != GLES_FB_OBJECT_NONE)
        return 0;
    status = gles_fb_surface_list_set(fb, GLES_FB_KIND_DEPTH, 0, nullptr, nullptr, nullptr, 0, 0);
    if (status == 0)
        status = gles_fb_surface_list_set(fb, GLES_FB_KIND_STENCIL, 0, nullptr, nullptr, nullptr, 0, 0);
    return status;
}

// The image a point's node sits in: the texture's image at the point's
// (layer, face, level), or the renderbuffer's.
gles_image *glesp_listed_image(const gles_fb_attachment *point)
{
    // This must yield the image the node was added to when the point was attached, which is why
    // gles_fb_attach_texture stores the same layer, face and level it passed to glesp_replace. An
    // empty point returns NULL without its object being touched.
    gles_fb_object *object = point->object;
    if (point->object_type == GLES_FB_OBJECT_RENDERBUFFER)
        return object->ops->image(object, 0, 0, 0);
    if (point->object_type == GLES_FB_OBJECT_TEXTURE)
        return glesp_texture_image(object, point->layer, point->face, point->level);
    return nullptr;
}

// Detaching flushes first, then empties every point holding the object.
void glesp_detach(gles_framebuffer *fb, gles_fb_object *object, uint32_t type)
{
    // Looking first spares a framebuffer that doesn't hold the object the flush and the
    // revalidation.
    bool attached = false;
    for (const gles_fb_attachment &point : fb->points)
        attached = attached || (point.object_type == type && point.object == object);
    if (!attached)
        return;
    // A failed flush is recorded on the context, but the detach still goes ahead.
    glesp_report(fb->context, gles_fb_flush(fb, 1, 0));
    // One object can sit at several points, such as depth and stencil together, so the walk
    // doesn't stop at the first match.
    for (uint32_t index : glesp_point_order) {
        gles_fb_attachment *point = &fb->points[index];
        if (point->object_type != type || point->object != object)
            continue;
        gles_fb_attachment_release(fb, point, 1);
        // gles_fb_attachment_release keeps the object in place when the back end fails. The mask
        // bit is dropped only if the point was really emptied, so mask and point stay in
        // agreement.
        if (point->object_type == GLES_FB_OBJECT_NONE)
            fb->attachment_mask &= ~glesp_point_bit(fb, point);
    }
    fb->needs_validation = 1;
    glesp_mark_if_bound(fb);
}

// What every attach does once it changes the point: the frame is flushed
// and the point emptied; with an object, the point is listed in the
// object's image and takes a reference (a failure leaves it empty).
uint32_t glesp_replace(gles_framebuffer *fb, gles_fb_attachment *point, gles_fb_object *object, uint32_t type,
                       uint32_t level, uint32_t face, uint32_t layer)
{
    // Nothing has changed yet at this step, so a failed flush leaves the old attachment fully in
    // place.
    uint32_t status = gles_fb_flush(fb, 1, 0);
    if (status != 0)
        return status;
    // The old reference goes before the new one is taken. When the same object is attached again,
    // the caller must hold a reference of its own across this call. Zero for the last argument
    // leaves the back end's surface list as it is.
    gles_fb_attachment_release(fb, point, 0);
    fb->attachment_mask &= ~glesp_point_bit(fb, point);
    // Set before the new object is tried, so that a later failure still leaves the framebuffer due
    // for validation with its point empty.
    fb->needs_validation = 1;
    glesp_mark_if_bound(fb);
    if (object == nullptr) {
        // With nothing to attach, the reset also empties the surface list of a named framebuffer,
        // which the release above did not do.
        gles_fb_attachment_reset(fb, point, point->kind, point->colour_index, 0);
        return 0;
    }
    gles_image *image = nullptr;
    // The node goes into the image's list before the point names the object. If either call fails,
    // no mask bit, object pointer or reference has to be undone.
    status = object->ops->attachment_image(object, level, face, layer, &image);
    if (status == 0)
        status = gles_fb_attachment_list_add(&image->fb_attachments, fb, point);
    if (status != 0)
        return status;
    fb->attachment_mask |= glesp_point_bit(fb, point);
    point->object_type = type;
    point->object = object;
    object->ops->retain(object);
    return 0;
}

// Callback for the walk over the namespace in gles_fb_state_term. The cast relies on the shared
// object being the head of gles_framebuffer.
void glesp_destroy_entry(gles_shared_object *object, void *data)
{
    (void)data;
    gles_framebuffer_destroy(reinterpret_cast<gles_framebuffer *>(object));
}

} // namespace

// Name 0 marks a default framebuffer; a named one is never unbacked in this sense, even with no
// surfaces.
bool gles_fb_is_default_unbacked(const gles_framebuffer *fb)
{
    return fb->name == 0 && fb->surfaces == nullptr;
}

// Returns NULL when the allocation fails. The context is stored before the points are reset, since
// a reset of a named framebuffer reports its failures through fb->context.
gles_framebuffer *gles_framebuffer_create(gles_context *ctx, uint32_t name)
{
    auto *fb = static_cast<gles_framebuffer *>(cmem_heap_alloc(ctx->heap, sizeof(gles_framebuffer)));
    if (fb == nullptr)
        return nullptr;
    memset(fb, 0, sizeof(*fb));
    fb->name = name;
    fb->context = ctx;
    // The points of a default framebuffer start out complete, while those of a named one start as
    // incomplete attachments until something is attached and validated.
    uint8_t complete = name == 0 ? 1 : 0;
    // A default framebuffer is validated while no surface backs it, so that
    // its check answers GL_FRAMEBUFFER_UNDEFINED rather than a cached
    // complete; binding a surface clears the byte again.
    fb->needs_validation = 1;
    if (name == 0)
        fb->layer_count = 1;
    fb->fixed_sample_locations = 255;
    gles_fb_attachment_reset(fb, &fb->points[GLES_FB_POINT_DEPTH], GLES_FB_KIND_DEPTH, 0, complete);
    gles_fb_attachment_reset(fb, &fb->points[GLES_FB_POINT_STENCIL], GLES_FB_KIND_STENCIL, 0, complete);
    for (uint32_t i = 0; i < 4; i++)
        gles_fb_attachment_reset(fb, &fb->points[i], GLES_FB_KIND_COLOUR, i, complete);
    // The memset left surfaces NULL, so name 0 always fails this test here and starts with no read
    // buffer, no draw buffer and a zero write mask. A named framebuffer starts with colour 0 for
    // both and all four channels writable.
    if (!gles_fb_is_default_unbacked(fb)) {
        fb->read_buffer = GLES_FB_COLOUR0;
        fb->draw_buffer_mask = GLES_FB_COLOUR0;
        fb->colour_write_mask = 0xF;
    }
    fb->read_buffer_follows_surface = 1;
    gles_fb_set_render_stream(fb);
    return fb;
}

// Accepts NULL. The object references go first, through the points whose mask bit is set; the back
// end is then released as a whole, so the single points needn't empty their surface lists.
void gles_framebuffer_destroy(gles_framebuffer *fb)
{
    if (fb == nullptr)
        return;
    for (uint32_t index : glesp_point_order) {
        gles_fb_attachment *point = &fb->points[index];
        if ((fb->attachment_mask & glesp_point_bit(fb, point)) != 0)
            gles_fb_attachment_release(fb, point, 0);
    }
    gles_fb_release_back_end(fb);
    cmem_heap_free(fb->label);
    cmem_heap_free(fb);
}

// Sets up the two default framebuffers, the namespace, the idle semaphore and the node pool, in
// that order. Each failure label undoes the steps before it and falls through to the next, so a
// new step needs its label at the matching place in reverse order.
uint32_t gles_fb_state_init(gles_context *ctx)
{
    gles_fb_context_state *state = &ctx->fb;
    state->frame_counter = GLES_FB_FIRST_FRAME;
    // glGet(GL_DEPTH_CLEAR_VALUE) of a new context reads 1.
    ctx->clear_depth = 1.0f;
    state->default_draw = gles_framebuffer_create(ctx, 0);
    if (state->default_draw == nullptr)
        return 2;
    state->default_read = gles_framebuffer_create(ctx, 0);
    uint32_t status = 2;
    if (state->default_read == nullptr)
        goto fail_read;
    status = gles_namespace_init(ctx, &state->names);
    if (status != 0)
        goto fail_names;
    // The namespace call left zero in status; without this line a failing semaphore or pool would
    // return success after everything had been torn down.
    status = 2;
    __atomic_store_n(&state->in_flight, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&state->pending_gpu_error, 0u, __ATOMIC_RELEASE);
    // A count of one lets the semaphore be taken at once while no work is in flight.
    if (osup_sem_init(&state->idle, 1) != 0)
        goto fail_idle;
    // The bindings are written directly, as there is no outgoing frame yet to flush or suspend as
    // gles_fb_set_binding would.
    state->draw = state->default_draw;
    state->read = state->default_read;
    if (cmem_slab_init(&state->node_pool, ctx->device_context, sizeof(gles_fb_attachment_node),
                       glesp_node_pool_flags) != 0)
        goto fail_pool;
    // Tells gles_fb_state_term whether there is a pool to tear down.
    state->node_pool_created = 1;
    return 0;

// The bindings are cleared before the labels below free the framebuffers they point to.
fail_pool:
    state->draw = nullptr;
    state->read = nullptr;
    (void)osup_sem_term(&state->idle);
fail_idle:
    gles_namespace_term(&state->names);
fail_names:
    gles_framebuffer_destroy(state->default_read);
    state->default_read = nullptr;
fail_read:
    gles_framebuffer_destroy(state->default_draw);
    state->default_draw = nullptr;
    return status;
}

void gles_fb_state_term(gles_context *ctx)
{
    gles_fb_context_state *state = &ctx->fb;
    // Unbinding comes first: it flushes or suspends the drawing frame while its framebuffer still
    // exists, and leaves no binding pointing at one destroyed below.
    gles_fb_set_binding(ctx, 0, nullptr);
    gles_fb_set_binding(ctx, 1, nullptr);
    gles_namespace_for_each_object(&state->names, glesp_destroy_entry, nullptr);
    gles_namespace_term(&state->names);
    gles_framebuffer_destroy(state->default_read);
    gles_framebuffer_destroy(state->default_draw);
    state->default_read = nullptr;
    state->default_draw = nullptr;

    // Every completion has run once the idle semaphore can be taken.
    gles_context_wait_idle(ctx);
    (void)osup_sem_term(&state->idle);

    // What the frame still defers goes before the share group its objects
    // belong to.
    gles_frame_state *frame = ctx->frame_state;
    // Each deferred entry holds a reference that is dropped here. The count is then zeroed, so the
    // same entries can't be released a second time.
    auto *deferred = static_cast<gles_object_instance **>(frame->deferred.data);
    for (uint64_t i = 0; i < frame->deferred.count; i++)
        gles_object_instance_release(deferred[i]);
    frame->deferred.count = 0;
    // The pool goes after all framebuffers, whose attachment nodes are taken from it. Clearing the
    // flag keeps a second call from tearing it down again.
    if (state->node_pool_created != 0)
        cmem_slab_term(&state->node_pool);
    state->node_pool_created = 0;
}

// GL_FRAMEBUFFER means the draw binding in every API, while the separate draw and read targets
// exist only for GLES2 contexts. Any other target records an invalid-enum error and returns NULL,
// so callers needn't report it again.
gles_framebuffer *gles_fb_get_for_target(gles_context *ctx, uint32_t target)
{
    bool gles2 = ctx->api_kind == GLES_API_GLES2;
    if (target == GL_FRAMEBUFFER || (gles2 && target == GL_DRAW_FRAMEBUFFER))
        return ctx->fb.draw;
    if (gles2 && target == GL_READ_FRAMEBUFFER)
        return ctx->fb.read;
    gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
    return nullptr;
}

gles_framebuffer *gles_fb_get_draw_framebuffer(gles_context *ctx)
{
    return ctx->fb.draw;
}

// Zero selects the default draw framebuffer, any other value the default read one.
gles_framebuffer *gles_fb_get_default(gles_context *ctx, uint32_t which)
{
    return which == 0 ? ctx->fb.default_draw : ctx->fb.default_read;
}

void gles_fb_mark_draw_state_changed(gles_context *ctx)
{
    ctx->fb.draw_state_changed = 1;
}

// Zero selects the draw binding, any other value the read binding. The read side is a plain
// pointer swap; the draw side also hands over the frame. No reference is taken on the framebuffer
// in either case.
void gles_fb_set_binding(gles_context *ctx, uint32_t which, gles_framebuffer *fb)
{
    gles_fb_context_state *state = &ctx->fb;
    if (which != 0) {
        state->read = fb;
        return;
    }
    // Binding the same framebuffer again must not break up its running frame.
    if (state->draw == fb)
        return;
    gles_framebuffer *outgoing = state->draw;
    // The outgoing frame is closed while it is still the bound one: flushed if it needs that,
    // otherwise only suspended so it can be resumed later. An error is recorded, but the binding
    // changes all the same.
    if (outgoing != nullptr)
        glesp_report(ctx, gles_fb_frame_needs_flush(outgoing) ? gles_fb_flush(outgoing, 1, 0)
                                                              : gles_fb_suspend_frame(outgoing));
    state->draw = fb;
    if (fb != nullptr) {
        // The masks of the new framebuffer are applied before its frame resumes.
        gles_fb_apply_draw_masks(ctx, fb);
        glesp_report(ctx, gles_fb_resume_frame(fb));
    }
    state->draw_state_changed = 1;
}

// Takes exactly one point's bit, or depth and stencil together; zero and any other combination
// give NULL.
gles_fb_attachment *gles_fb_attachment_for_mask(gles_framebuffer *fb, uint32_t mask)
{
    switch (mask) {
    case GLES_FB_HAS_DEPTH:
    // The combined mask yields the depth point alone, so an attach made with it leaves the stencil
    // point as it was.
    case GLES_FB_HAS_DEPTH | GLES_FB_HAS_STENCIL:
        return &fb->points[GLES_FB_POINT_DEPTH];
    case GLES_FB_HAS_STENCIL:
        return &fb->points[GLES_FB_POINT_STENCIL];
    case GLES_FB_COLOUR0:
    case GLES_FB_COLOUR0 << 1:
    case GLES_FB_COLOUR0 << 2:
    case GLES_FB_COLOUR0 << 3:
        // GLES_FB_COLOUR0 is bit 2, so GLES_FB_COLOUR0 << 3 has five trailing zeros and gives
        // point 3.
        return &fb->points[__builtin_ctz(mask) - 2];
    default:
        return nullptr;
    }
}

// A NULL texture empties the point. Status 3 means the mask names no point and 2 that the texture
// has no image at the level; both return before the current attachment is touched.
uint32_t gles_fb_attach_texture(gles_framebuffer *fb, uint32_t mask, gles_fb_object *texture,
                                const gles_fb_attach_request *request)
{
    gles_fb_attachment *point = gles_fb_attachment_for_mask(fb, mask);
    if (point == nullptr)
        return 3;
    uint32_t image_count = 1;
    if (request->mode == GLES_FB_ATTACH_MULTIVIEW) {
        image_count = request->view_count;
    } else if (request->mode == GLES_FB_ATTACH_ALL_LAYERS && texture != nullptr) {
        gles_image *first = glesp_texture_image(texture, 0, 0, request->level);
        if (first == nullptr)
            return 2;
        // A cube map with one layer and six faces counts 6. A 3D texture with one layer, one face
        // and a depth of 8 counts 8, because its slices all lie in one image and show up only in
        // the depth.
        image_count = texture->layers * texture->faces;
        if (first->depth > image_count)
            image_count = first->depth;
    }
    uint8_t layered = request->mode != GLES_FB_ATTACH_ONE && texture != nullptr && glesp_layered_kind(texture->kind);
    // Only a request that asks for it may skip. A skip leaves out the flush and the revalidation
    // that glesp_replace brings.
    if (texture != nullptr && request->skip_when_unchanged != 0 && point->object_type == GLES_FB_OBJECT_TEXTURE &&
        point->object == texture && point->level == request->level && point->image_count == image_count &&
        point->face == request->face && point->slice == request->slice && point->layer == request->layer &&
        point->requested_samples == request->samples)
        return 0;

    uint32_t status =
        glesp_replace(fb, point, texture, GLES_FB_OBJECT_TEXTURE, request->level, request->face, request->layer);
    if (status != 0 || texture == nullptr)
        return status;
    // These fields are written after glesp_replace, which zeroes the point. Layer, face and level
    // must match what was passed to it, or a later release would look for the node in the wrong
    // image.
    point->face = static_cast<uint8_t>(request->face);
    point->level = static_cast<uint8_t>(request->level);
    point->slice = request->slice;
    point->layer = request->layer;
    point->requested_samples = static_cast<uint8_t>(request->samples);
    point->image_count = image_count;
    point->layered = layered;
    point->implicit_resolve = request->samples != 0 ? 1 : 0;
    // Non-zero only for multiview, where gles_fb_attachment_image adds the base layer to the view
    // number.
    point->view_count = request->mode == GLES_FB_ATTACH_MULTIVIEW ? image_count : 0;
    return 0;
}

// Like a texture attach, but the skip test needs only the object, as a renderbuffer has a single
// image. NULL empties the point.
uint32_t gles_fb_attach_renderbuffer(gles_framebuffer *fb, uint32_t mask, gles_fb_object *renderbuffer,
                                     uint8_t skip_when_unchanged)
{
    gles_fb_attachment *point = gles_fb_attachment_for_mask(fb, mask);
    if (point == nullptr)
        return 3;
    if (renderbuffer != nullptr && skip_when_unchanged != 0 && point->object_type == GLES_FB_OBJECT_RENDERBUFFER &&
        point->object == renderbuffer)
        return 0;
    uint32_t status = glesp_replace(fb, point, renderbuffer, GLES_FB_OBJECT_RENDERBUFFER, 0, 0, 0);
    if (status != 0 || renderbuffer == nullptr)
        return status;
    point->image_count = 1;
    point->implicit_resolve = renderbuffer->render_to_texture & 1u;
    return 0;
}

// Empties a point and gives up its node and its reference. It can return with the point unchanged
// when clear_back_end is set, so such callers must look at object_type afterwards.
void gles_fb_attachment_release(gles_framebuffer *fb, gles_fb_attachment *point, uint8_t clear_back_end)
{
    // The back end lets go first: should it fail, the point keeps its
    // object, its reference and its node rather than naming an object it no
    // longer holds.
    if (clear_back_end != 0 && fb->name != 0) {
        uint32_t status = glesp_clear_back_end(fb, point);
        if (status != 0) {
            gles_set_error_from_status(fb->context, status);
            return;
        }
    }
    gles_fb_object *object = point->object;
    if (object != nullptr) {
        // The image is looked up while the point still holds its position and the object is still
        // referenced; the release below may drop the last reference.
        gles_image *image = glesp_listed_image(point);
        if (image != nullptr)
            gles_fb_attachment_list_remove(&image->fb_attachments, fb, point);
        if (point->object_type == GLES_FB_OBJECT_TEXTURE &&
            glesp_inside(object, point->layer, point->face, point->level))
            object->ops->refresh_image_surface(object, (point->layer * object->levels + point->level) * object->faces +
                                                           point->face);
        object->ops->release(object, fb->context);
    }
    // Kind and colour index belong to the point rather than to its attachment, so they outlive the
    // memset; the back-end calls use them to find the right surface list.
    uint32_t kind = point->kind;
    uint32_t index = point->colour_index;
    memset(point, 0, sizeof(*point));
    point->kind = kind;
    point->colour_index = index;
    point->status = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
}

// Drops no reference and removes no node: a point that still holds an object has to go through
// gles_fb_attachment_release first.
void gles_fb_attachment_reset(gles_framebuffer *fb, gles_fb_attachment *point, uint32_t kind, uint32_t index,
                              uint8_t complete)
{
    if (fb->name != 0) {
        uint32_t status = glesp_clear_back_end(fb, point);
        if (status != 0) {
            gles_set_error_from_status(fb->context, status);
            return;
        }
    }
    memset(point, 0, sizeof(*point));
    point->kind = kind;
    point->colour_index = index;
    point->status = complete != 0 ? GL_FRAMEBUFFER_COMPLETE : GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
}

void gles_fb_detach_texture(gles_framebuffer *fb, gles_fb_object *texture)
{
    glesp_detach(fb, texture, GLES_FB_OBJECT_TEXTURE);
}

void gles_fb_detach_renderbuffer(gles_framebuffer *fb, gles_fb_object *renderbuffer)
{
    glesp_detach(fb, renderbuffer, GLES_FB_OBJECT_RENDERBUFFER);
}

// When one framebuffer is bound for both uses, the second call normally finds nothing attached and
// returns without another flush. Both bindings must be set, as the detach reads the points without
// a NULL check.
void gles_fb_detach_texture_from_bound(gles_context *ctx, gles_fb_object *texture)
{
    gles_fb_detach_texture(ctx->fb.draw, texture);
    gles_fb_detach_texture(ctx->fb.read, texture);
}

void gles_fb_detach_renderbuffer_from_bound(gles_context *ctx, gles_fb_object *renderbuffer)
{
    gles_fb_detach_renderbuffer(ctx->fb.draw, renderbuffer);
    gles_fb_detach_renderbuffer(ctx->fb.read, renderbuffer);
}

bool gles_fb_has_attached_object(const gles_framebuffer *fb, const gles_fb_object *object)
{
    for (const gles_fb_attachment &point : fb->points) {
        // Empty points hold a NULL object; the type test keeps a NULL argument from matching them.
        if (point.object_type != GLES_FB_OBJECT_NONE && point.object == object)
            return true;
    }
    return false;
}

// Gives the i-th image a point covers, or NULL when the point is empty or the position lies
// outside the texture.
gles_image *gles_fb_attachment_image(const gles_fb_attachment *point, uint32_t i)
{
    gles_fb_object *object = point->object;
    if (point->object_type == GLES_FB_OBJECT_RENDERBUFFER)
        return object->ops->image(object, 0, 0, 0);
    if (point->object_type != GLES_FB_OBJECT_TEXTURE)
        return nullptr;
    // A 3D texture keeps its slices in one image, so i plays no part. The test for zero faces
    // guards the divisions below.
    if (point->layered == 0 || object->kind == GLES_TEXTURE_KIND_3D || object->faces == 0)
        return glesp_texture_image(object, point->layer, point->face, point->level);
    // Layers and faces are counted as one run. With 6 faces, i = 8 is layer 1, face 2. With one
    // face and multiview from layer 3, view 1 is layer 4.
    uint32_t number = i + (point->view_count != 0 ? point->layer : 0);
    return glesp_texture_image(object, number / object->faces, number % object->faces, point->level);
}

void gles_fb_attachment_size(const gles_fb_attachment *point, uint32_t *width, uint32_t *height)
{
    const gles_image *image = gles_fb_attachment_image(point, 0);
    *width = image != nullptr ? image->width : 0;
    *height = image != nullptr ? image->height : 0;
}

uint64_t gles_fb_attachment_format(const gles_fb_attachment *point)
{
    return point->format;
}

void gles_fb_sync_attached_objects(gles_framebuffer *fb)
{
    for (uint32_t index : glesp_point_order) {
        gles_fb_attachment *point = &fb->points[index];
        if (point->object_type == GLES_FB_OBJECT_TEXTURE || point->object_type == GLES_FB_OBJECT_RENDERBUFFER)
            point->object->ops->sync(point->object);
    }
}

void gles_fb_refresh_attachment_images(gles_framebuffer *fb)
{
    for (uint32_t index : glesp_point_order) {
        gles_fb_attachment *point = &fb->points[index];
        gles_fb_object *texture = point->object;
        // An empty point is skipped before its texture's levels are read, because the type test
        // comes first.
        if (point->object_type != GLES_FB_OBJECT_TEXTURE || point->level >= texture->levels)
            continue;
        uint32_t first_layer = point->layer;
        uint32_t layer_end = point->layer + 1;
        uint32_t first_face = point->face;
        uint32_t face_end = point->face + 1;
        // A layered point refreshes all layers and faces of its level, even if a multiview
        // attachment uses only some of them.
        if (point->layered != 0) {
            first_layer = first_face = 0;
            layer_end = texture->layers;
            face_end = texture->faces;
        }
        for (uint32_t layer = first_layer; layer < layer_end && layer < texture->layers; layer++) {
            for (uint32_t face = first_face; face < face_end && face < texture->faces; face++)
                texture->ops->refresh_image_surface(texture,
                                                    (layer * texture->levels + point->level) * texture->faces + face);
        }
    }
}

// Records the event on the images behind the colour points; depth and stencil are left out. A NULL
// event does nothing. The first failure ends the walk, and images already handled keep the event.
uint32_t gles_fb_set_colour_attachment_events(gles_framebuffer *fb, cmar_event *event)
{
    if (event == nullptr)
        return 0;
    for (uint32_t index = 0; index < GLES_FB_POINT_DEPTH; index++) {
        const gles_fb_attachment *point = &fb->points[index];
        gles_fb_object *object = point->object;
        uint32_t status = 0;
        if (point->object_type == GLES_FB_OBJECT_RENDERBUFFER) {
            status = object->ops->record_frame_event(object, 0, event);
        } else if (point->object_type == GLES_FB_OBJECT_TEXTURE) {
            // The images gles_fb_attachment_image hands out for the point.
            const bool one = point->layered == 0 || object->kind == GLES_TEXTURE_KIND_3D || object->faces == 0;
            // An image count of zero is treated as one, so an attached texture has at least its
            // own position tried.
            const uint32_t count = one || point->image_count == 0 ? 1 : point->image_count;
            for (uint32_t i = 0; i < count && status == 0; i++) {
                uint32_t layer = point->layer;
                uint32_t face = point->face;
                if (!one) {
                    const uint32_t number = i + (point->view_count != 0 ? point->layer : 0);
                    layer = number / object->faces;
                    face = number % object->faces;
                }
                // Positions beyond the texture's counts are passed over without an error, just as
                // gles_fb_attachment_image returns NULL for them.
                if (glesp_inside(object, layer, face, point->level))
                    status = object->ops->record_frame_event(
                        object, (layer * object->levels + point->level) * object->faces + face, event);
            }
        }
        if (status != 0)
            return status;
    }
    return 0;
}

// The blend check runs only for GLES2 contexts, and only once the bound framebuffer has been
// prepared.
bool gles_fb_prepare_draw(gles_context *ctx)
{
    if (!gles_fb_prepare_bound_draw(ctx))
        return false;
    return ctx->api_kind != GLES_API_GLES2 || gles_validate_blend_for_draw(ctx, ctx->fb.draw);
}

// Runs the framebuffer's acquire callback, if it has one, then fills in the colour format of a
// backed default framebuffer the first time. Returns false with the error recorded on the context.
bool gles_fb_acquire(gles_context *ctx, gles_framebuffer *fb)
{
    ctx->fb.frame_activity = 1;
    if (fb->acquire_callback != nullptr) {
        uint32_t status = fb->acquire_callback(fb->acquire_argument);
        if (status != 0) {
            gles_set_error_from_status(ctx, status);
            return false;
        }
        // The callback may have changed what backs the framebuffer, so a bound one has its draw
        // state marked as changed.
        glesp_mark_if_bound(fb);
    }
    if (fb->name != 0 || fb->colour_format_resolved != 0 || fb->surfaces == nullptr)
        return true;
    cobj_instance *instance = nullptr;
    cdeps_tracker *tracker = nullptr;
    uint32_t status = gles_fb_surface_get(fb, GLES_FB_KIND_COLOUR, 0, 0, &instance, &tracker, 0);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    // Without an instance the format stays unresolved and the next acquire tries again. The
    // instance is released only after its pixel format has been read.
    if (instance != nullptr) {
        auto *surface = reinterpret_cast<cobj_image_instance *>(instance);
        fb->points[0].format = gles_format_from_pixel_format(&surface->format);
        cobj_instance_release(instance);
        fb->colour_format_resolved = 1;
    }
    return true;
}

bool gles_fb_validate_read(gles_context *ctx)
{
    gles_fb_context_state *state = &ctx->fb;
    gles_framebuffer *fb = state->read;
    // Acquiring comes before the completeness check, since the callback and the format lookup can
    // change what the check sees.
    if (!gles_fb_acquire(ctx, fb))
        return false;
    if (gles_fb_check_completeness(fb) != GL_FRAMEBUFFER_COMPLETE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
        return false;
    }
    // Reading a default surface that the default draw framebuffer renders
    // into sees that rendering only once it is submitted.
    if (fb->name == 0 && fb != state->default_draw && fb->attachments_changed != 0 &&
        state->default_has_rendering != 0) {
        uint32_t status = gles_fb_flush(state->default_draw, 1, 0);
        if (status != 0) {
            gles_set_error_from_status(ctx, status);
            return false;
        }
    }
    return true;
}

// The sample count is written only when the draw framebuffer is complete; on false the caller's
// variable keeps its old value and this function records no error itself.
bool gles_fb_get_samples(gles_context *ctx, uint32_t *samples)
{
    gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    if (fb == nullptr || gles_fb_check_completeness(fb) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    *samples = fb->sample_count;
    return true;
}
