// Renderbuffer storage: glRenderbufferStorage and its two multisample
// forms, storage taken from an EGL image, and glGetRenderbufferParameteriv.

#include <string.h>

#include <GLES3/gl32.h>
// Turns GL calls on the bound renderbuffer into storage and answers queries about it. The three
// storage entry points meet in glesp_storage_multisample, which settles format and sample count,
// runs glesp_check_storage and hands a glesp_storage_request to glesp_store. The EGL image path
// makes no surface but adopts the one the image holds. Both paths do what can fail first, then
// write the shared storage under its mutex, refresh this context's image, move the version on and
// invalidate the framebuffer attachments. Queries sync the instance first and then read only its
// image.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_fb_attach.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_renderbuffer.h"
#include "gles/objects/vexa_gles_texture_storage.h"

// EGL's image accessors. EGL links above GLES: where it is absent no
// image is valid.
extern "C" __attribute__((weak, visibility("default"))) uint32_t eglp_image_get_num_color_buffers(const void *image);
// The returned reference belongs to the caller: the EGL image path below releases it once the
// storage has been given the surface, and also when it refuses the format.
extern "C" __attribute__((weak, visibility("default"))) cobj_template *eglp_image_retain_color_buffer(void *image,
                                                                                                      uint32_t plane);

namespace {

// Layout flags of renderbuffer surfaces.
const uint32_t glesp_surface_layout_flags = 0x11D;
// Inclusive limit for both sides: 16383 passes and 16384 is refused. It also keeps a checked
// height within the 16 bits that the storage record has for it.
const uint32_t glesp_max_size = 16383;

// How a storage call lays its surfaces out.
struct glesp_storage_request {
    // The row that the storage records. The surface being made can have another one, which is why
    // glesp_create_surface takes its format as a separate argument.
    gles_spf format;
    uint32_t width;
    uint32_t height;
    // 0 single-sampled; the rounded count otherwise.
    uint32_t samples;
    // Whether the surfaces carry the samples (the EXT form's do not).
    uint8_t multisampled_surfaces;
    // Ends up as the shared render-to-texture flag and as the implicit resolve setting of the
    // attachments.
    uint8_t render_to_texture;
};

// Accepts NULL so that glesp_store can release both of its surfaces without asking which of them
// were made.
void glesp_release_surface(cobj_template *surface)
{
    if (surface != nullptr)
        cobj_template_release(surface);
}

// A renderbuffer surface of a row; NULL after recording the error.
cobj_template *glesp_create_surface(gles_context *ctx, const glesp_storage_request *request, gles_spf format)
{
    // Both conditions matter: glRenderbufferStorage comes here with multisampled_surfaces 1 but
    // samples 0, and still gets a single-sampled surface.
    const bool multisampled = request->multisampled_surfaces != 0 && request->samples != 0;
    // The compressed layout needs a single-sampled surface of at least 16 by 16: 16x16 gets it,
    // 64x15 does not. The EXT form qualifies even with 4 samples, as its surfaces do not carry
    // them.
    const bool qfbc = !multisampled && request->width > 15 && request->height > 15;
    // A multisampled surface gets its format word built with zero sizes; the real size still goes
    // to the create call below.
    const uint32_t word_width = multisampled ? 0 : request->width;
    const uint32_t word_height = multisampled ? 0 : request->height;
    const cobj_format word = gles_format_build_pixel_format(format, word_width, word_height, 1, false, qfbc, 0);
    cobj_image_surface_template *made =
        cobj_image_surface_create(ctx->device_context, gles_texture_memory_flags(0xF), request->width, request->height,
                                  multisampled ? request->samples : 1, word, glesp_surface_layout_flags);
    if (made == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY);
        return nullptr;
    }
    // The surface is not published yet, so on failure the reference held here is the one to drop.
    const uint32_t status = cobj_template_enable_locking(&made->base);
    if (status != 0) {
        cobj_template_release(&made->base);
        gles_set_error_from_status(ctx, status);
        return nullptr;
    }
    return &made->base;
}

// The checks every storage call shares after its format and sample count:
// sizes, the binding, pixel local storage and the flush of a bound draw
// framebuffer using the renderbuffer. The bound renderbuffer or NULL.
gles_renderbuffer *glesp_check_storage(gles_context *ctx, GLsizei width, GLsizei height)
{
    // The signs are tested before the casts to unsigned. Otherwise -1 would become 4294967295 and
    // be reported as too large instead of negative.
    if (width < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_WIDTH);
        return nullptr;
    }
    if (height < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_HEIGHT);
        return nullptr;
    }
    if (static_cast<uint32_t>(width) > glesp_max_size || static_cast<uint32_t>(height) > glesp_max_size) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        return nullptr;
    }
    // The pointer is used without a release here or in the callers; the binding is what holds the
    // renderbuffer.
    gles_renderbuffer *renderbuffer = gles_renderbuffer_get_bound(ctx);
    if (renderbuffer == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_NO_RENDERBUFFER);
        return nullptr;
    }
    if (!gles_fb_check_pls_attachment(ctx, &renderbuffer->fb_object))
        return nullptr;
    // Comes last because it does real work: a call refused by an earlier check causes no flush. It
    // has to precede the change of storage, since pending draws still refer to the old surfaces.
    const uint32_t status = gles_image_flush_if_attached(ctx, &renderbuffer->image);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return nullptr;
    }
    return renderbuffer;
}

// Makes the surfaces and gives the renderbuffer its new storage; a failure
// leaves the old storage in place.
void glesp_store(gles_context *ctx, gles_renderbuffer *renderbuffer, const glesp_storage_request *request)
{
    // Both stay NULL for an empty renderbuffer, and the storage is then given no surface at all.
    cobj_template *primary = nullptr;
    cobj_template *stencil = nullptr;
    // A size such as 0x64 is legal: the surfaces are skipped, but format, size and samples are
    // still recorded below and the version still moves on.
    if (request->width != 0 && request->height != 0) {
        primary = glesp_create_surface(ctx, request, request->format);
        if (primary == nullptr)
            return;
        // This format keeps its stencil in a second surface of the same size and sample count,
        // made with the STENCIL_INDEX8 row. Other formats leave the secondary surface NULL, which
        // also replaces one left from earlier storage.
        if (request->format == GLES_SPF_DEPTH32F_STENCIL8) {
            stencil = glesp_create_surface(ctx, request, GLES_SPF_STENCIL_INDEX8);
            const uint32_t status = stencil != nullptr ? gles_image_create_tracker(&renderbuffer->image) : 0;
            // Two failures meet here. If the stencil surface is missing, glesp_create_surface has
            // recorded the error and status is 0; if the tracker failed, its status still has to
            // be recorded. Either way the primary surface must go too.
            if (stencil == nullptr || status != 0) {
                if (status != 0)
                    gles_set_error_from_status(ctx, status);
                glesp_release_surface(stencil);
                glesp_release_surface(primary);
                return;
            }
        }
    }
    // Taken only after the steps that can end the call early, so other contexts do not see
    // half-made storage and the mutex is not held while memory is allocated.
    gles_renderbuffer_shared *shared = gles_renderbuffer_lock_shared(renderbuffer);
    gles_level_storage *storage = &shared->storage;
    storage->format = request->format;
    storage->format_id = gles_format_id(gles_format_from_spf(request->format));
    (void)gles_level_storage_set_surface(storage, primary);
    (void)gles_level_storage_set_secondary_surface(storage, stencil);
    storage->width = request->width;
    storage->height = static_cast<uint16_t>(request->height);
    storage->depth = 1;
    // Records the rounded count even for the EXT form, whose surfaces are single-sampled: 4
    // samples are stored as 4 here although the surface was created with 1.
    storage->samples = static_cast<uint16_t>(request->samples);
    (void)gles_image_update_from_storage(&renderbuffer->image, storage);
    const uint32_t own = request->render_to_texture != 0 ? GLES_RENDERBUFFER_FLAG_RENDER_TO_TEXTURE : 0;
    // The surfaces are new, so the EGL bit is cleared. For the EXT form the render-to-texture bit
    // is in both masks, so this call relies on `set` winning over `clear`.
    gles_renderbuffer_set_flags(renderbuffer, own,
                                GLES_RENDERBUFFER_FLAG_EGL_SHARED | GLES_RENDERBUFFER_FLAG_RENDER_TO_TEXTURE);
    // Format and size can change without a new surface: the version always
    // moves on.
    gles_renderbuffer_unlock_shared(renderbuffer, 1);
    // The list hangs off this context's own image, not the shared part, and is therefore handled
    // after the unlock. Framebuffers that attach the image must not go on using what they derived
    // from the old storage.
    cutils_list *list = &renderbuffer->image.fb_attachments;
    gles_fb_attachment_list_invalidate(list);
    gles_fb_attachment_list_set_implicit_resolve(list, request->render_to_texture);
    glesp_release_surface(stencil);
    glesp_release_surface(primary);
}

// The row of a storage call's target and format; NONE after recording the
// error.
gles_spf glesp_check_target_and_format(gles_context *ctx, GLenum target, GLenum internalformat)
{
    if (target != GL_RENDERBUFFER) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return GLES_SPF_NONE;
    }
    // The second argument is 1 for a GLES2 context and 0 otherwise, so the same internalformat can
    // be judged differently by the kind of context.
    const gles_spf format = gles_format_lookup_renderbuffer(internalformat, ctx->api_kind == GLES_API_GLES2 ? 1u : 0u);
    if (format == GLES_SPF_NONE)
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FORMAT);
    return format;
}

// Common path of the three entry points. The order of the checks decides which error a call with
// several mistakes reports: target, format, samples, sizes, binding.
void glesp_storage_multisample(gles_context *ctx, GLenum target, GLsizei samples, GLenum internalformat, GLsizei width,
                               GLsizei height, bool render_to_texture)
{
    const gles_spf format = glesp_check_target_and_format(ctx, target, internalformat);
    if (format == GLES_SPF_NONE)
        return;
    // In and out value of the validation, which may replace it with a supported count. Zero skips
    // the validation and means single-sampled.
    int32_t rounded = samples;
    if (samples != 0 && !gles_validate_sample_count(ctx, format, &rounded))
        return;
    gles_renderbuffer *renderbuffer = glesp_check_storage(ctx, width, height);
    if (renderbuffer == nullptr)
        return;
    // Filled by position, and the last two fields are opposites. The EXT form at 64x64 with 4
    // samples gives {format, 64, 64, 4, 0, 1}, the plain multisample form {format, 64, 64, 4, 1,
    // 0}.
    glesp_storage_request request = {format,
                                     static_cast<uint32_t>(width),
                                     static_cast<uint32_t>(height),
                                     static_cast<uint32_t>(rounded),
                                     static_cast<uint8_t>(render_to_texture ? 0 : 1),
                                     static_cast<uint8_t>(render_to_texture ? 1 : 0)};
    glesp_store(ctx, renderbuffer, &request);
}

// Guards the table lookup, as a format read from an image may lie outside the table; callers must
// handle NULL.
const gles_format_desc *glesp_row(uint32_t spf)
{
    return spf < GLES_SPF_MAX ? gles_format_desc_get(spf) : nullptr;
}

} // namespace

void gles_renderbuffer_storage(gles_context *ctx, GLenum target, GLenum internalformat, GLsizei width, GLsizei height)
{
    glesp_storage_multisample(ctx, target, 0, internalformat, width, height, false);
}

void gles_renderbuffer_storage_multisample(gles_context *ctx, GLenum target, GLsizei samples, GLenum internalformat,
                                           GLsizei width, GLsizei height)
{
    // Tested before target and format, so too many samples give INVALID_OPERATION even when the
    // target is wrong too. The EXT form has no such test and leaves the count to the validation in
    // glesp_storage_multisample.
    if (samples > static_cast<GLsizei>(gles_get_max_samples())) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_SAMPLE_COUNT);
        return;
    }
    glesp_storage_multisample(ctx, target, samples, internalformat, width, height, false);
}

void gles_renderbuffer_storage_multisample_ext(gles_context *ctx, GLenum target, GLsizei samples, GLenum internalformat,
                                               GLsizei width, GLsizei height)
{
    glesp_storage_multisample(ctx, target, samples, internalformat, width, height, true);
}

uint32_t gles_renderbuffer_parameter(const gles_image *image, uint32_t pname, int32_t *value)
{
    const uint32_t spf = gles_format_spf(image->format);
    const gles_format_desc *row = glesp_row(spf);
    // Without a row the flags are 0, so depth and stencil answer 0, while the colour and alpha
    // cases test in_table separately.
    const uint32_t flags = row != nullptr ? row->flags : 0;
    const bool in_table = spf < GLES_SPF_MAX;
    const cobj_format word = gles_format_to_pixel_format(image->format);
    uint32_t answer = 0;
    switch (pname) {
    case GL_RENDERBUFFER_WIDTH:
        answer = image->width;
        break;
    case GL_RENDERBUFFER_HEIGHT:
        answer = image->height;
        break;
    case GL_RENDERBUFFER_SAMPLES:
        answer = image->samples;
        break;
    case GL_RENDERBUFFER_INTERNAL_FORMAT:
        // An image without a format answers GL_RGBA4, the initial value GL defines for a
        // renderbuffer. A format outside the table answers 0.
        answer = spf == GLES_SPF_NONE ? GL_RGBA4 : row != nullptr ? row->sized_internal_format : 0;
        break;
    case GL_RENDERBUFFER_RED_SIZE:
    case GL_RENDERBUFFER_GREEN_SIZE:
    case GL_RENDERBUFFER_BLUE_SIZE:
        // A format in the table must declare colour before its bits are counted. One outside the
        // table has no flags to ask, so its pixel format word decides alone.
        if (!in_table || (flags & GLES_SPF_CAP_HAS_COLOR) != 0)
            answer = gles_format_get_channel_bits(word, pname == GL_RENDERBUFFER_RED_SIZE     ? GLES_CHANNEL_RED
                                                        : pname == GL_RENDERBUFFER_GREEN_SIZE ? GLES_CHANNEL_GREEN
                                                                                              : GLES_CHANNEL_BLUE);
        break;
    case GL_RENDERBUFFER_ALPHA_SIZE:
        if (!in_table || (flags & GLES_SPF_CAP_HAS_ALPHA) != 0)
            answer = gles_format_get_channel_bits(word, GLES_CHANNEL_ALPHA);
        break;
    case GL_RENDERBUFFER_DEPTH_SIZE:
        if ((flags & GLES_SPF_CAP_HAS_DEPTH) != 0)
            answer = gles_format_get_channel_bits(word, GLES_CHANNEL_DEPTH);
        break;
    case GL_RENDERBUFFER_STENCIL_SIZE:
        // The size is a fixed 8 and is not read from the word. Both the range and the capability
        // flag must hold, otherwise the answer is 0.
        answer = spf >= GLES_SPF_DEPTH24_STENCIL8 && spf <= GLES_SPF_DEPTH32F_STENCIL8_READ_STENCIL &&
                         (flags & GLES_SPF_CAP_HAS_STENCIL) != 0
                     ? 8u
                     : 0u;
        break;
    default:
        // Leaves *value untouched, so the caller's memory is unchanged when the pname is refused.
        return 0;
    }
    *value = static_cast<int32_t>(answer);
    return 1;
}

void gles_renderbuffer_get_parameteriv(gles_context *ctx, GLenum target, GLenum pname, GLint *params)
{
    if (target != GL_RENDERBUFFER) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    if (params == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    gles_renderbuffer *renderbuffer = gles_renderbuffer_get_bound(ctx);
    if (renderbuffer == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_NO_RENDERBUFFER);
        return;
    }
    // Another context of the share group may have replaced the storage; without this the answers
    // would describe the old one.
    gles_renderbuffer_sync(renderbuffer);
    if (gles_renderbuffer_parameter(&renderbuffer->image, pname, params) == 0)
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
}

void gles_renderbuffer_egl_image_target_storage(gles_context *ctx, GLenum target, GLeglImageOES image)
{
    if (target != GL_RENDERBUFFER) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    gles_renderbuffer *renderbuffer = gles_renderbuffer_get_bound(ctx);
    if (renderbuffer == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_NO_RENDERBUFFER);
        return;
    }
    if (!gles_fb_check_pls_attachment(ctx, &renderbuffer->fb_object))
        return;
    // The weak accessors are compared with NULL before the first call through them. An image must
    // have exactly one colour buffer, so one with several planes is refused, with the same error
    // as when EGL is absent.
    if (eglp_image_get_num_color_buffers == nullptr || eglp_image_retain_color_buffer == nullptr ||
        eglp_image_get_num_color_buffers(image) != 1) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_EGL_IMAGE);
        return;
    }
    cobj_template *buffer = eglp_image_retain_color_buffer(image, 0);
    if (buffer == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_EGL_IMAGE);
        return;
    }
    const cobj_format word = cobj_surface_get_format(buffer);
    const gles_format format = gles_format_from_pixel_format(&word);
    // The storage records a table row, so a surface whose pixel format has none cannot be adopted.
    // The reference taken above is dropped before returning.
    if (gles_format_spf(format) >= GLES_SPF_MAX) {
        cobj_template_release(buffer);
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_UNSUPPORTED_EGL_IMAGE);
        return;
    }
    uint32_t size[3] = {};
    cobj_surface_get_dimensions(buffer, size);
    gles_renderbuffer_shared *shared = gles_renderbuffer_lock_shared(renderbuffer);
    gles_level_storage *storage = &shared->storage;
    // Format and size come from the surface itself, as the call has no arguments for them. The
    // secondary surface is set to NULL so that a stencil surface of earlier storage does not stay
    // behind.
    storage->format = gles_format_spf(format);
    storage->format_id = gles_format_id(format);
    (void)gles_level_storage_set_surface(storage, buffer);
    (void)gles_level_storage_set_secondary_surface(storage, nullptr);
    storage->width = size[0];
    storage->height = static_cast<uint16_t>(size[1]);
    // A surface that reports depth 0 is stored with depth 1, the same value glesp_store writes.
    storage->depth = static_cast<uint16_t>(size[2] != 0 ? size[2] : 1);
    storage->samples = 0;
    (void)gles_image_update_from_storage(&renderbuffer->image, storage);
    gles_renderbuffer_set_flags(renderbuffer, GLES_RENDERBUFFER_FLAG_EGL_SHARED, 0);
    gles_renderbuffer_unlock_shared(renderbuffer, 1);
    gles_fb_attachment_list_invalidate(&renderbuffer->image.fb_attachments);
    cobj_template_release(buffer);
}
