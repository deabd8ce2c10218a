// Texture storage lent by EGL: the levels an EGL image or an eglBindTexImage
// pbuffer gives a texture, the private copies a texture keeps of its
// EGL-shared levels before it is respecified, and texture levels exported
// as EGL images.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_egl_image.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/framebuffer/vexa_gles_fb_attach.h"
#include "gles/objects/vexa_gles_gpu_copy.h"
#include "gles/objects/vexa_gles_mipmap.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_egl.h"
#include "gles/objects/vexa_gles_texture_view.h"

// EGL's image accessors. EGL links above GLES: where it is absent no image
// is valid.
extern "C" __attribute__((weak, visibility("default"))) uint32_t eglp_image_get_num_color_buffers(const void *image);
// Hands out a reference that the caller has to release. Being weak, the symbol has a null address
// without EGL, so it is tested before each call.
extern "C" __attribute__((weak, visibility("default"))) cobj_template *eglp_image_retain_color_buffer(void *image,
                                                                                                      uint32_t plane);
extern "C" __attribute__((weak, visibility("default"))) uint32_t
eglp_image_get_crop(const void *image, int32_t *x, int32_t *y, int32_t *width, int32_t *height, int32_t *source_width,
                    int32_t *source_height);

namespace {

// Largest width and height taken at level 0. A pbuffer bound to a higher level is held to this
// value shifted right by the level.
const uint32_t glesp_max_size = 16383;
const uint32_t glesp_max_bind_level = 14;
const uint32_t glesp_private_usage = 0x11D;
// Results of the export.
const uint32_t glesp_export_bad_parameter = 5;
const uint32_t glesp_export_gl_error = 2;

const uint32_t glesp_message_bad_attribs = 129;

// The number of entries in the per-index tables, and so the bound for an index: a cube map with 2
// levels has 2 x 6 x 1 = 12.
uint32_t glesp_image_count(const gles_texture *texture)
{
    return static_cast<uint32_t>(texture->level_count) * texture->face_count * texture->layer_count;
}

// The image and the level storage record of an index, made when missing.
bool glesp_image_and_storage(gles_texture *texture, uint32_t index, gles_image **image, gles_level_storage **storage)
{
    // The index must lie within the tables, and the shared mutex must be held because the shared
    // record may be created here. When one of the two cannot be made the other stays in place for
    // a later call.
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    *image = texture->images[index] != nullptr ? texture->images[index] : gles_texture_create_image(texture, index);
    *storage = shared->level_storage[index] != nullptr
                   ? shared->level_storage[index]
                   : gles_texture_shared_create_level_storage(shared, index, texture->header.context->share_group);
    return *image != nullptr && *storage != nullptr;
}

// The image follows its record and its template slot is rewritten; true
// when either changed.
bool glesp_refresh_image(gles_texture *texture, uint32_t index, gles_image *image, const gles_level_storage *storage)
{
    const bool image_changed = gles_image_update_and_invalidate(image, storage);
    // The attach call stands left of the || so that it runs even when the image has already
    // changed; swapped, the template slot would keep the old surface.
    return gles_texture_attach_image_surface(texture, index) || image_changed;
}

// Takes a count so that a partly filled array can be released: after a failure at plane 2, only
// planes 0 and 1 hold references.
void glesp_release_planes(cobj_template **planes, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        cobj_template_release(planes[i]);
}

// Whatever GPU work is pending on an image is done before its surface is
// read or let go of.
uint32_t glesp_settle_image(gles_context *ctx, gles_image *image)
{
    // Each step runs only if the one before returned 0, and the first failure is handed back. The
    // tracker is cleared last, once the writes it stands for have been waited for.
    uint32_t status = gles_sync_add_wait_dependency(ctx, image->tracker);
    if (status == 0)
        status = gles_tracker_flush_and_wait_writes(ctx, image->tracker);
    if (status == 0)
        status = cdeps_tracker_isolate_and_clear(image->tracker);
    return status;
}

// A private surface with the contents of an EGL-shared one: 0, 1 when it
// cannot be made, 2 when the copy failed.
uint32_t glesp_private_copy(gles_context *ctx, gles_image *image, cobj_template *shared_surface, cobj_template **out)
{
    // Without the shared surface's contents the texture would keep a
    // surface of undefined texels, so that is a failure like any other.
    cobj_instance *from = cobj_template_get_instance(shared_surface);
    // Nothing has been acquired yet, so there is nothing to undo.
    if (from == nullptr)
        return 2;
    uint32_t size[3] = {};
    cobj_surface_get_dimensions(shared_surface, size);
    cobj_image_surface_template *made =
        cobj_image_surface_create(ctx->device_context, gles_texture_memory_flags(GLES_TEXTURE_MEMORY_FLAGS), size[0],
                                  size[1], 1, cobj_surface_get_format(shared_surface), glesp_private_usage);
    // Status 1 is reported as a lack of GPU memory and 2 as a lack of CPU memory, so the two
    // failures are kept apart.
    if (made == nullptr) {
        cobj_instance_release(from);
        return 1;
    }
    cobj_instance *to = nullptr;
    uint32_t status = gles_tracker_acquire_instance(&image->own_tracker, &made->base, 1, &to) == 0 ? 0 : 2;
    if (status == 0) {
        gles_converter *converter = gles_context_get_converter(ctx);
        if (converter == nullptr || gles_converter_copy(ctx, converter, from, image->tracker, to) != 0)
            status = 2;
        gles_surface_converter_release(converter);
    }
    if (to != nullptr)
        cobj_instance_release(to);
    cobj_instance_release(from);
    // Both instances are released by now on either path. Only the new surface is left: it is
    // dropped after a failure, while on success its reference passes to the caller through *out.
    if (status != 0) {
        cobj_template_release(&made->base);
        return status;
    }
    *out = &made->base;
    return 0;
}

bool glesp_copies(uint32_t mode, uint32_t index, uint32_t i)
{
    // Mode 0 copies every shared level, 1 all but `index`, 2 `index` alone. With index 3, mode 1
    // copies images 0 to 2 and 4 upwards. A shared level that is not copied ends up without a
    // surface.
    return mode == 0 || (mode == 1 && i != index) || (mode == 2 && i == index);
}

// The texture bound to the kind on the active unit.
gles_texture *glesp_bound(gles_context *ctx, uint32_t kind)
{
    return gles_texture_get_bound(ctx, static_cast<gles_texture_kind>(kind), gles_get_active_texture_unit(ctx));
}

// Common body of both image target calls. It retains every plane, checks the image by its first
// plane, and attaches the planes as layers of level 0 of the texture bound on the active unit.
// Errors go to the context, since there is no return value.
void glesp_egl_image_target(gles_context *ctx, GLenum target, GLeglImageOES image, uint8_t immutable)
{
    int32_t kind = -1;
    if (!gles_texture_target_to_kind(ctx, GLES_TEXTURE_MASK_EGL_IMAGE, target, &kind, nullptr)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    // A count of 0 stands both for an image EGL does not accept and for a build without EGL, so
    // both raise the same error.
    const uint32_t count = eglp_image_get_num_color_buffers != nullptr && eglp_image_retain_color_buffer != nullptr
                               ? eglp_image_get_num_color_buffers(image)
                               : 0;
    if (count == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_EGL_IMAGE);
        return;
    }
    auto **planes = static_cast<cobj_template **>(cmem_heap_alloc(ctx->heap, sizeof(cobj_template *) * count));
    if (planes == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        planes[i] = eglp_image_retain_color_buffer(image, i);
        if (planes[i] == nullptr) {
            // Only the first i entries were filled; the rest of the array is uninitialised and
            // must not be released.
            glesp_release_planes(planes, i);
            cmem_heap_free(planes);
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_EGL_IMAGE);
            return;
        }
        // Whoever wrote the image did so outside this context: its contents
        // are all defined from now on.
        cobj_instance *instance = cobj_template_get_instance(planes[i]);
        if (instance != nullptr) {
            cobj_write_info written = {};
            written.written = 0xF;
            written.defined = 0xF;
            cobj_instance_mark_written(instance, &written, nullptr, nullptr);
            cobj_instance_release(instance);
        }
    }
    uint32_t size[3] = {};
    // Plane 0 speaks for the whole image: its size and format are the ones checked and recorded.
    cobj_surface_get_dimensions(planes[0], size);
    const cobj_format word = cobj_surface_get_format(planes[0]);
    const gles_format format = gles_format_from_pixel_format(&word);
    const gles_spf spf = gles_format_spf(format);
    int32_t crop[4] = {};
    int32_t full[2] = {};
    // The crop accessor is weak too and tested on its own; without it the image counts as
    // uncropped.
    const bool cropped = eglp_image_get_crop != nullptr &&
                         eglp_image_get_crop(image, &crop[0], &crop[1], &crop[2], &crop[3], &full[0], &full[1]) != 0;
    // The external kind passes with a format that has no usable spf; the other kinds need one.
    if ((spf == GLES_SPF_NONE || spf >= GLES_SPF_MAX) && kind != GLES_TEXTURE_KIND_EXTERNAL) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_UNSUPPORTED_EGL_IMAGE);
    } else if (size[0] > glesp_max_size || size[1] > glesp_max_size) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
    } else if (cropped && kind != GLES_TEXTURE_KIND_EXTERNAL) {
        // A crop is accepted for the external kind only, so a cropped image is an error for the
        // rest.
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_BAD_EGL_IMAGE);
    } else {
        uint32_t rect[4];
        for (uint32_t i = 0; i < 4; i++)
            rect[i] = static_cast<uint32_t>(crop[i]);
        const uint32_t status = gles_texture_set_external_storage(
            glesp_bound(ctx, static_cast<uint32_t>(kind)), 0, count, planes, format, GLES_EXTERNAL_STORAGE_EGL_IMAGE,
            cropped ? rect : nullptr, static_cast<uint32_t>(full[0]), static_cast<uint32_t>(full[1]), immutable);
        // A nonzero status means that no lock is held, so the error can be raised directly.
        if (status != 0)
            gles_texture_report_update_error(ctx, status);
    }
    // Reached after success and after a failed check alike. The level records hold references of
    // their own, so the loop's references end here.
    glesp_release_planes(planes, count);
    cmem_heap_free(planes);
}

// Export steps 4 to 7 under the update: 0 with the surface, or 5 / the
// export preparation's status.
uint32_t glesp_export_locked(gles_texture *texture, uint32_t kind, uint32_t index, cobj_template **out,
                             uint8_t *changed)
{
    // Runs between begin and end of an update, with the shared mutex held, so the levels cannot
    // change between the checks and the export.
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    // The name may belong to a texture of another kind, for example a cube map where a 2D texture
    // was asked for.
    if (shared->kind != kind)
        return glesp_export_bad_parameter;
    if (gles_texture_check_completeness(texture) != GLES_TEXTURE_MIPMAP_COMPLETE) {
        // Only the base level alone may be exported from an incomplete
        // texture: every face of level 0 and nothing above it.
        const uint32_t faces = texture->face_count;
        const uint32_t count = glesp_image_count(texture);
        if (index >= faces)
            return glesp_export_bad_parameter;
        for (uint32_t i = 0; i < count; i++) {
            const bool present = texture->images[i] != nullptr && texture->images[i]->surface != nullptr;
            // For a cube map, images 0 to 5 must have surfaces and every image from 6 on must have
            // none. One missing face or one stray upper level refuses the export.
            if (present != (i < faces))
                return glesp_export_bad_parameter;
        }
    }
    // A complete texture may still have fewer levels than the one asked for, so the index is
    // checked before the table is read.
    gles_image *image = index < glesp_image_count(texture) ? texture->images[index] : nullptr;
    if (image == nullptr)
        return glesp_export_bad_parameter;
    // The surface is read from the image only after this call has succeeded.
    const uint32_t status = gles_image_share_surface(image);
    if (status != 0)
        return status;
    *out = static_cast<cobj_template *>(image->surface);
    const uint32_t flags = GLES_TEXTURE_FLAG_EGL_SHARED | GLES_TEXTURE_FLAG_EGL_IMAGE;
    // `changed` is raised only when a flag was missing, so exporting the same texture again does
    // not make other contexts resync.
    if ((shared->header.flags & flags) != flags) {
        __atomic_or_fetch(&shared->header.flags, flags, __ATOMIC_ACQ_REL);
        *changed = 1;
    }
    // This context's copy is set by hand: ending the update can move its seen version along, and
    // no resync would then bring the flags over.
    texture->flags |= flags;
    // The framebuffers rendering into the level follow its shared state.
    (void)gles_fb_attachment_list_refresh(&image->fb_attachments);
    return 0;
}

// Looks the texture up, converts its storage, then takes the surface under an update. The lookup's
// reference is held throughout. The steps may raise GL errors, which are turned into the returned
// status.
uint32_t glesp_export(gles_context *ctx, uint32_t name, uint32_t kind, uint32_t face, int32_t level,
                      int32_t level_limit, cobj_template **out)
{
    *out = nullptr;
    // Name 0 is refused, so a default texture is never exported. Levels run from 0 to level_limit
    // - 1.
    if (level < 0 || level >= level_limit || name == 0)
        return glesp_export_bad_parameter;
    gles_texture *texture = gles_texture_lookup(ctx, name);
    if (texture == nullptr)
        return glesp_export_bad_parameter;
    uint32_t saved_error = 0;
    uint32_t saved_message = 0;
    // An error already pending is put aside and the slot cleared, so that whatever is found there
    // afterwards came from the export itself.
    gles_get_pending_error(ctx, &saved_error, &saved_message);
    gles_set_pending_error(ctx, 0, 0);
    // The conversion and the preparation come before the update's lock is taken; a failure in
    // either skips the rest.
    uint32_t status = gles_texture_convert_storage(texture, COBJ_LAYOUT_TILED,
                                                   gles_texture_memory_flags(GLES_TEXTURE_MEMORY_IMAGE_FLAGS), 0);
    if (status == 0 && texture->kind != GLES_TEXTURE_KIND_BUFFER)
        status = gles_texture_prepare_for_image_access(texture, 0);
    if (status == 0)
        status = gles_texture_begin_update(ctx, texture);
    if (status == 0) {
        uint8_t changed = 0;
        // The image index for layer 0: face 2 of level 3 of a cube map is 2 + 6 x 3 = 20, and
        // level 3 of a 2D texture is 3.
        const uint32_t index = face + gles_texture_face_count(kind) * static_cast<uint32_t>(level);
        status = glesp_export_locked(texture, kind, index, out, &changed);
        // Needed after a failed export too, since the begin above left the mutex locked.
        gles_texture_end_update(ctx, texture, changed);
    }
    gles_texture_release(ctx, texture);
    uint32_t raised = 0;
    uint32_t message = 0;
    gles_get_pending_error(ctx, &raised, &message);
    // The export handed out a surface but an error was raised on the way: the surface is given
    // back so that a failure never comes with one.
    if (raised != 0 && status == 0) {
        cobj_template_release(*out);
        *out = nullptr;
        status = glesp_export_gl_error;
    } else if (raised != 0) {
        status = glesp_export_gl_error;
    }
    // The context gets back the error it had before, or none. One raised here shows only in the
    // status.
    if (saved_error != 0 || raised != 0)
        gles_set_pending_error(ctx, saved_error, saved_message);
    return status;
}

} // namespace

// Replaces the texture's storage with EGL's surfaces, one per layer of `level`. `count` must be at
// least 1, since count - 1 is the highest layer the tables have to hold. The records keep
// references of their own to the surfaces.
uint32_t gles_texture_set_external_storage(gles_texture *texture, uint32_t level, uint32_t count,
                                           cobj_template *const *surfaces, gles_format format, uint32_t mode,
                                           const uint32_t *crop, uint32_t region_width, uint32_t region_height,
                                           uint8_t immutable)
{
    gles_context *ctx = texture->header.context;
    uint32_t status = gles_texture_begin_level_update(ctx, texture, level, count - 1);
    if (status != 0)
        return status;
    // From here the old storage is gone and a failure cannot bring it back, which is why the
    // update below always ends as changed.
    gles_texture_release_storage(texture);
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    uint32_t result = 0;
    for (uint32_t i = 0; i < count; i++) {
        // Planes go to consecutive layers, a whole set of levels apart: with 3 levels and 1 face,
        // planes 0 and 1 of level 0 land on indices 0 and 3.
        const uint32_t index = gles_texture_image_index(level, 0, i, texture->level_count, texture->face_count);
        gles_image *image = nullptr;
        gles_level_storage *storage = nullptr;
        if (!glesp_image_and_storage(texture, index, &image, &storage)) {
            // The planes attached so far stay. The flags are still set and the update still ends,
            // and the caller learns of it from status 2.
            result = 2;
            break;
        }
        uint32_t size[3] = {};
        cobj_surface_get_dimensions(surfaces[i], size);
        gles_level_storage_set_event(storage, nullptr);
        storage->format = gles_format_spf(format);
        storage->format_id = static_cast<uint16_t>(gles_format_id(format));
        (void)gles_level_storage_set_surface(storage, surfaces[i]);
        (void)gles_level_storage_set_secondary_surface(storage, nullptr);
        storage->width = size[0];
        storage->height = static_cast<uint16_t>(size[1]);
        // A surface that reports no depth is recorded with a depth of 1.
        storage->depth = static_cast<uint16_t>(size[2] != 0 ? size[2] : 1);
        storage->samples = 0;
        (void)glesp_refresh_image(texture, index, image, storage);
        // What EGL's side wrote is the image's current contents.
        (void)cdeps_tracker_set_state(image->tracker, 2);
    }
    uint32_t flags = GLES_TEXTURE_FLAG_EGL_SHARED;
    if (immutable != 0)
        flags |= GLES_TEXTURE_FLAG_IMMUTABLE;
    flags |= mode == GLES_EXTERNAL_STORAGE_PBUFFER ? GLES_TEXTURE_FLAG_PBUFFER : GLES_TEXTURE_FLAG_EGL_IMAGE;
    if (crop != nullptr) {
        flags |= GLES_TEXTURE_FLAG_EGL_CROP;
        // The rectangle arrives as x, y, width, height and goes to elements 0, 1, 3 and 4, low 16
        // bits each. Elements 2 and 5 are not written here.
        shared->egl_crop[0] = crop[0] & 0xFFFFu;
        shared->egl_crop[1] = crop[1] & 0xFFFFu;
        shared->egl_crop[3] = crop[2] & 0xFFFFu;
        shared->egl_crop[4] = crop[3] & 0xFFFFu;
        shared->egl_region_size[0] = region_width;
        shared->egl_region_size[1] = region_height;
    } else {
        // The OR below can only set bits, so a crop flag from an earlier image has to be cleared
        // explicitly.
        __atomic_and_fetch(&shared->header.flags, ~GLES_TEXTURE_FLAG_EGL_CROP, __ATOMIC_ACQ_REL);
        shared->egl_region_size[0] = 0;
        shared->egl_region_size[1] = 0;
    }
    __atomic_or_fetch(&shared->header.flags, flags, __ATOMIC_ACQ_REL);
    // The first surface's layout stands for all planes.
    shared->external_layout = static_cast<int32_t>(cobj_format_layout(cobj_surface_get_format(surfaces[0])));
    // The resync brings the new shared state into this context's part before the view is built
    // from it. Building the view now turns a lack of memory into a status for the caller.
    if (result == 0 &&
        (gles_texture_resync(texture) == 0 ||
         gles_texture_get_sampling_view(texture, 1, gles_get_active_texture_unit(ctx), nullptr, nullptr) == nullptr))
        result = 2;
    gles_texture_end_update(ctx, texture, 1);
    return result;
}

// Gives the texture private surfaces in place of those shared with EGL. It neither takes the
// shared mutex nor moves the version on, so the caller does both. Other kinds than 2D and cube map
// get 3, with nothing touched.
uint32_t gles_texture_orphan_egl_images(gles_texture *texture, uint32_t index, uint32_t mode)
{
    if (texture->kind != GLES_TEXTURE_KIND_2D && texture->kind != GLES_TEXTURE_KIND_CUBE_MAP)
        return 3;
    gles_context *ctx = texture->header.context;
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    bool changed = false;
    uint32_t status = 0;
    for (uint32_t i = 0; i < glesp_image_count(texture) && status == 0; i++) {
        gles_level_storage *storage = shared->level_storage[i];
        gles_image *image = texture->images[i];
        // Levels that are missing, empty or already private need no work, so a second call finds
        // nothing to do.
        if (storage == nullptr || image == nullptr || storage->surface == nullptr ||
            cobj_template_is_shared(storage->surface) == 0)
            continue;
        // Needed even for a level that is not copied, because its surface is let go of below.
        status = glesp_settle_image(ctx, image);
        if (status != 0)
            break;
        cobj_template *copy = nullptr;
        if (glesp_copies(mode, index, i)) {
            // The copy is made before the record is touched; if it fails, this level keeps its
            // shared surface.
            status = glesp_private_copy(ctx, image, storage->surface, &copy);
            if (status != 0)
                break;
        }
        (void)gles_level_storage_set_surface(storage, copy);
        // The record holds its own reference to the copy, so the one from its creation ends here.
        if (copy != nullptr)
            cobj_template_release(copy);
        (void)glesp_refresh_image(texture, i, image, storage);
        // Noted per level, so that a failure further on still drops the views built over surfaces
        // already replaced.
        changed = true;
    }
    if (changed) {
        gles_texture_release_views(texture, true);
        // Yields the flags as they were before the clearing; the crop test below relies on that
        // earlier value.
        const uint32_t shared_flags = __atomic_fetch_and(
            &shared->header.flags, ~(GLES_TEXTURE_FLAG_EGL_IMAGE | GLES_TEXTURE_FLAG_EGL_SHARED), __ATOMIC_ACQ_REL);
        texture->flags &= ~(GLES_TEXTURE_FLAG_EGL_IMAGE | GLES_TEXTURE_FLAG_EGL_SHARED | GLES_TEXTURE_FLAG_EGL_CROP);
        if ((shared_flags & GLES_TEXTURE_FLAG_EGL_CROP) != 0) {
            __atomic_and_fetch(&shared->header.flags, ~GLES_TEXTURE_FLAG_EGL_CROP, __ATOMIC_ACQ_REL);
            // Comes after the shared crop flag is cleared.
            gles_texture_apply_image_crop(texture);
        }
        ctx->texture_state->dirty = 1;
    }
    return status;
}

// Puts a pbuffer's surface into a level of the 2D texture bound on the active unit, waits for its
// rendering, and generates the mipmaps where asked for. 0 is success.
uint32_t gles_texture_bind_egl_surface(gles_context *ctx, cobj_template *surface, cdeps_tracker *tracker,
                                       uint32_t level, uint8_t mipmap_texture, uint32_t *texture_name)
{
    gles_texture *texture = glesp_bound(ctx, GLES_TEXTURE_KIND_2D);
    *texture_name = gles_texture_get_shared(texture)->header.name;
    uint32_t size[3] = {};
    cobj_surface_get_dimensions(surface, size);
    // Tested before the shift below, which would be undefined for a level of 32 or more.
    if (level > glesp_max_bind_level)
        return 2;
    // The largest size halves with each level: level 3 allows 16383 >> 3 = 2047 texels.
    const uint32_t limit = glesp_max_size >> level;
    if (size[0] > limit || size[1] > limit || (size[2] != 0 && size[2] != 1))
        return 2;
    const cobj_format word = cobj_surface_get_format(surface);
    const gles_format format = gles_format_from_pixel_format(&word);
    if (gles_format_spf(format) >= GLES_SPF_MAX)
        return 2;
    uint32_t status = gles_texture_set_external_storage(texture, level, 1, &surface, format,
                                                        GLES_EXTERNAL_STORAGE_PBUFFER, nullptr, 0, 0, 0);
    if (status != 0)
        return status;
    // What was rendered into the pbuffer is complete before it is sampled.
    if (tracker != nullptr) {
        status = gles_tracker_flush_and_wait_all(ctx, tracker);
        if (status != 0)
            return status;
    }
    // Mipmaps are generated only when all of this holds: level 0 was bound, the pbuffer asks for
    // them, the texture has automatic generation on, and the format supports it. Otherwise the
    // binding is already finished.
    if (level != 0 || mipmap_texture == 0 || (texture->flags & GLES_TEXTURE_FLAG_GENERATE_MIPMAP) == 0 ||
        (gles_format_desc_get(gles_format_spf(format))->flags & GLES_SPF_CAP_MIPMAP_GEN) == 0)
        return 0;
    uint32_t saved_error = 0;
    uint32_t saved_message = 0;
    gles_get_pending_error(ctx, &saved_error, &saved_message);
    // Cleared so that an error from the generation can be told from an earlier one. It becomes
    // status 2, and the earlier error is put back.
    gles_set_pending_error(ctx, 0, 0);
    gles_texture_generate_mipmap(texture);
    uint32_t raised = 0;
    uint32_t message = 0;
    gles_get_pending_error(ctx, &raised, &message);
    if (saved_error != 0 || raised != 0)
        gles_set_pending_error(ctx, saved_error, saved_message);
    return raised != 0 ? 2 : 0;
}

// Ends a pbuffer binding: 0 when one was released, 3 when there was nothing to release or the
// resync failed. It takes the mutex itself, so it must be called without it.
uint32_t gles_texture_release_egl_surface(gles_context *ctx, uint32_t name, uint32_t level)
{
    gles_texture *texture = nullptr;
    if (name == 0) {
        texture = ctx->texture_state->bindings[GLES_TEXTURE_KIND_2D][GLES_TEXTURE_DEFAULT_SLOT];
        // Retained to match the reference the lookup returns, so that the release at the end suits
        // both cases.
        gles_object_instance_retain(&texture->header);
    } else {
        texture = gles_texture_lookup(ctx, name);
    }
    // The name lost its texture (or this context never used it): nothing
    // is bound here to release.
    if (texture == nullptr)
        return 3;
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    uint32_t result = 3;
    pthread_mutex_lock(&shared->header.mutex);
    const uint32_t bound = GLES_TEXTURE_FLAG_PBUFFER | GLES_TEXTURE_FLAG_EGL_SHARED;
    // Both flags must still be set; a texture that has lost either no longer holds the pbuffer.
    // The resync runs under the mutex and makes the level and face counts below current.
    if ((shared->header.flags & bound) == bound && gles_texture_resync(texture) != 0) {
        const uint32_t index = gles_texture_image_index(level, 0, 0, texture->level_count, texture->face_count);
        // The level may lie outside the tables by now. No image is left to detach then, and
        // clearing the flags alone ends the binding.
        if (index < glesp_image_count(texture))
            gles_texture_detach_shared_image(texture, index);
        else
            __atomic_and_fetch(&shared->header.flags, ~bound, __ATOMIC_ACQ_REL);
        gles_texture_release_views(texture, true);
        result = 0;
    }
    if (result == 0) {
        const uint32_t old = shared->header.version;
        const uint32_t version = __atomic_add_fetch(&shared->header.version, 1u, __ATOMIC_RELEASE);
        // The seen version follows only if it was current: with the shared version going from 7 to
        // 8, a seen 7 becomes 8, while a seen 5 stays so that the next comparison still resyncs.
        if (__atomic_load_n(&texture->header.version_seen, __ATOMIC_RELAXED) == old)
            __atomic_store_n(&texture->header.version_seen, version, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&shared->header.mutex);
    // Only after the unlock: this may be the last reference, and the mutex lives in the shared
    // part that the texture leads to.
    gles_texture_release(ctx, texture);
    return result;
}

uint32_t gles_texture_export_egl_image_2d(gles_context *ctx, uint32_t texture, int32_t level, cobj_template **out)
{
    // Levels 0 to 13 may be exported; level 13 is the last at which a size of 16383 still leaves
    // one texel.
    return glesp_export(ctx, texture, GLES_TEXTURE_KIND_2D, 0, level, 14, out);
}

uint32_t gles_texture_export_egl_image_cube(gles_context *ctx, uint32_t texture, uint32_t face, int32_t level,
                                            cobj_template **out)
{
    // Without this test, face 6 of level 0 would give index 6, which is face 0 of level 1.
    if (face > 5)
        return glesp_export_bad_parameter;
    return glesp_export(ctx, texture, GLES_TEXTURE_KIND_CUBE_MAP, face, level, 13, out);
}

void gles_egl_image_target_texture(gles_context *ctx, GLenum target, GLeglImageOES image)
{
    // Left mutable, so the texture can be respecified later.
    glesp_egl_image_target(ctx, target, image, 0);
}

void gles_egl_image_target_tex_storage(gles_context *ctx, GLenum target, GLeglImageOES image, const GLint *attrib_list)
{
    // A null image is an invalid value here, whereas an image without colour buffers is refused
    // further down as an invalid operation.
    if (image == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_FB_MESSAGE_BAD_EGL_IMAGE);
        return;
    }
    // Stays true without a list and for FIXED_RATE_NONE; FIXED_RATE_DEFAULT and an empty list turn
    // the check off.
    bool check_layout = true;
    if (attrib_list != nullptr && attrib_list[0] != 0) {
        if (attrib_list[0] != GL_SURFACE_COMPRESSION_EXT ||
            (attrib_list[1] != GL_SURFACE_COMPRESSION_FIXED_RATE_NONE_EXT &&
             attrib_list[1] != GL_SURFACE_COMPRESSION_FIXED_RATE_DEFAULT_EXT)) {
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_bad_attribs);
            return;
        }
        check_layout = attrib_list[1] == GL_SURFACE_COMPRESSION_FIXED_RATE_NONE_EXT;
    } else if (attrib_list != nullptr) {
        check_layout = false;
    }
    // Without fixed-rate compression asked for, a fixed-rate image is refused.
    cobj_template *plane =
        check_layout && eglp_image_retain_color_buffer != nullptr ? eglp_image_retain_color_buffer(image, 0) : nullptr;
    // No plane means that the check is off, EGL is absent or the image is not valid; the common
    // body refuses the last two.
    if (plane != nullptr) {
        const bool fixed_rate = gles_pixel_format_is_qfrc(cobj_surface_get_format(plane));
        // The answer was taken beforehand, so the reference can go before either way out.
        cobj_template_release(plane);
        if (fixed_rate) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_bad_attribs);
            return;
        }
    }
    // The 1 marks the texture immutable, after which a level update is refused with status 3.
    glesp_egl_image_target(ctx, target, image, 1);
}
