// Texture image storage: the surfaces behind a texture's images, kept when
// a new glTexImage* call asks for what they already are, one memory layout for
// all of a texture's levels, and the conversions between layouts.

#include "gles/objects/vexa_gles_texture_storage.h"

#include "cmar/src/vexa_cmar.h"
#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_upload.h"

namespace {

// The channel whose memory group texture memory goes to.
const uint32_t glesp_texture_channel = 8;

// Usage words for the surfaces created here: the first for an image's main surface, the second for
// the separate stencil surface. They differ only in bit 0x40.
const uint32_t glesp_primary_usage = 0x15D;
const uint32_t glesp_stencil_usage = 0x11D;
// An image whose frame stamp is fewer than this many frames old counts as busy in
// gles_texture_decompress_if_busy.
const uint32_t glesp_busy_frames = 10;

bool glesp_is_float_row(gles_spf spf)
{
    // A range test, so it relies on the float formats standing next to each other in gles_spf. A
    // value inserted between these two is treated as a float row and loses image-capable memory.
    return spf >= GLES_SPF_R16F && spf <= GLES_SPF_R11F_G11F_B10F;
}

// Image-capable memory needs an uncompressed word of a format other than
// the float rows.
bool glesp_image_capable(cobj_format word, gles_spf spf)
{
    return cobj_format_is_compressed(&word) == 0 && !glesp_is_float_row(spf);
}

uint32_t glesp_image_count(const gles_texture *texture)
{
    // Number of image slots, which bounds every walk over images and level_storage in this code. A
    // cube map with 3 levels, 6 faces and 1 layer has 18. A slot may still be NULL.
    return static_cast<uint32_t>(texture->level_count) * texture->face_count * texture->layer_count;
}

uint32_t glesp_level_of(const gles_texture *texture, uint32_t index)
{
    // In an index the face runs fastest, then the level, then the layer. Dividing by the faces
    // drops the face and the remainder drops the layer: with 6 faces and 4 levels, index 32 gives
    // 32 / 6 = 5 and 5 % 4 = 1, so level 1.
    return (index / texture->face_count) % texture->level_count;
}

// Sets the flag in the shared object, where other contexts see it, and in this context's instance,
// whose copy most tests here read. The shared word is changed atomically, the instance's by a
// plain write.
void glesp_set_flag(gles_texture *texture, uint32_t flag)
{
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    __atomic_or_fetch(&shared->header.flags, flag, __ATOMIC_ACQ_REL);
    texture->flags |= flag;
}

void glesp_clear_flag(gles_texture *texture, uint32_t flag)
{
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    __atomic_and_fetch(&shared->header.flags, ~flag, __ATOMIC_ACQ_REL);
    texture->flags &= ~flag;
}

// A missing storage record counts as one without a surface, so callers can pass any slot directly.
cobj_template *glesp_surface_of(const gles_level_storage *storage)
{
    return storage != nullptr ? storage->surface : nullptr;
}

uint32_t glesp_layout_of(cobj_template *surface)
{
    return cobj_format_layout(cobj_surface_get_format(surface));
}

// The caller owns one reference to the result and drops it on the success and failure paths alike.
// NULL means that the creation failed; no GL error is recorded here.
cobj_template *glesp_create_surface(gles_context *ctx, uint64_t flags, uint32_t width, uint32_t height, uint32_t depth,
                                    cobj_format word, uint32_t usage)
{
    cobj_image_surface_template *surface =
        cobj_image_surface_create(ctx->device_context, flags, width, height, depth, word, usage);
    return surface != nullptr ? &surface->base : nullptr;
}

// The image and the storage record of an index, made when missing; false
// (with nothing recorded) when either cannot be had.
bool glesp_image_and_storage(gles_texture *texture, uint32_t index, gles_image **image, gles_level_storage **storage,
                             uint8_t *changed)
{
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    *image = texture->images[index] != nullptr ? texture->images[index] : gles_texture_create_image(texture, index);
    *storage = shared->level_storage[index];
    // The shared record may be missing although this context has the image, and the other way
    // round, so each is checked on its own. A new record counts as a change of the texture; a new
    // image alone does not.
    if (*storage == nullptr) {
        *storage = gles_texture_shared_create_level_storage(shared, index, texture->header.context->share_group);
        if (*storage != nullptr)
            *changed = 1;
    }
    return *image != nullptr && *storage != nullptr;
}

// An image that shares its storage with EGL images lets go of it first:
// exported levels keep their own copies, or the pbuffer binding ends.
bool glesp_leave_egl_storage(gles_texture *texture, uint32_t index, uint8_t *changed)
{
    if ((texture->flags & GLES_TEXTURE_FLAG_EGL_SHARED) == 0)
        return true;
    // Both kinds of sharing carry EGL_SHARED, and EGL_IMAGE tells them apart. With it the exported
    // level is orphaned, which can fail and then records the error; without it the binding is
    // released, which cannot fail.
    if ((texture->flags & GLES_TEXTURE_FLAG_EGL_IMAGE) != 0) {
        const uint32_t status = gles_texture_orphan_egl_images(texture, index, 1);
        if (status != 0) {
            gles_set_error_from_status(texture->header.context, status);
            return false;
        }
        return true;
    }
    gles_texture_release_egl_binding(texture);
    *changed = 1;
    return true;
}

// The image follows its storage record and its template slot is rewritten.
void glesp_refresh_image(gles_texture *texture, uint32_t index, gles_image *image, const gles_level_storage *storage,
                         uint8_t *changed)
{
    // The image takes over the record before its template slot is written. The changed value is
    // only ever raised here, so a caller can pass the same variable for several images and learn
    // whether one of them changed.
    const bool image_changed = gles_image_update_and_invalidate(image, storage);
    if (gles_texture_attach_image_surface(texture, index)) {
        gles_texture_release_views(texture, image_changed);
        *changed = 1;
    } else if (image_changed) {
        *changed = 1;
    }
}

// Layout selector and QFBC permission of a new surface: the first other
// image with a surface decides, so that all levels share one layout.
void glesp_choose_layout(const gles_texture *texture, uint32_t index, uint32_t *selector, bool *qfbc)
{
    const gles_texture_shared *shared = gles_texture_get_shared(texture);
    const uint32_t count = glesp_image_count(texture);
    *selector = COBJ_LAYOUT_TILED;
    // The image being specified is skipped, since its own surface may be about to be replaced.
    // With a linear level 0, a new level 1 becomes linear without QFBC; with a QFBC level 0 the
    // selector stays tiled and the caller's permission stands.
    for (uint32_t i = 0; i < count; i++) {
        cobj_template *surface = i != index ? glesp_surface_of(shared->level_storage[i]) : nullptr;
        if (surface == nullptr)
            continue;
        const uint32_t layout = glesp_layout_of(surface);
        if (layout != COBJ_LAYOUT_QFBC) {
            *selector = layout;
            *qfbc = false;
        }
        // One surface is enough to decide, because the rule of a shared layout already holds among
        // the existing ones.
        return;
    }
}

bool glesp_qfbc_allowed(const gles_texture *texture)
{
    // NO_COMPRESSED_FB is set for small textures and after a storage conversion. From then on new
    // images get no QFBC, so they do not bring back the layout that was given up.
    if ((texture->flags & (GLES_TEXTURE_FLAG_PBUFFER | GLES_TEXTURE_FLAG_NO_COMPRESSED_FB)) != 0)
        return false;
    switch (texture->kind) {
    case GLES_TEXTURE_KIND_EXTERNAL:
    case GLES_TEXTURE_KIND_3D:
    case GLES_TEXTURE_KIND_2D_MULTISAMPLE:
    case GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY:
    case GLES_TEXTURE_KIND_BUFFER:
        return false;
    default:
        return true;
    }
}

// The surface already holding what is asked for is kept.
bool glesp_can_keep(const gles_image *image, uint32_t width, uint32_t height, uint32_t depth, cobj_format word,
                    uint32_t samples, gles_format format)
{
    auto *surface = static_cast<cobj_template *>(image->surface);
    if (surface == nullptr)
        return false;
    const cobj_format current = cobj_surface_get_format(surface);
    // The format words are compared whole, so a different layout or compression also leads to a
    // new surface. The depth is the surface's, which for a multisampled image is its sample count.
    return cobj_surface_get_width(surface) == width && cobj_surface_get_height(surface) == height &&
           cobj_surface_get_depth(surface) == depth && cobj_format_equal(&current, &word) != 0 &&
           image->samples == samples && gles_format_equal(image->format, format);
}

// Writes source data into one surface; false when the write failed (its
// error is recorded).
bool glesp_write(gles_texture *texture, uint32_t index, cobj_template *surface, const int32_t at[3],
                 const uint32_t size[3], cdeps_tracker *tracker, gles_spf transfer, const void *source,
                 uint32_t source_kind, cdeps_tracker *unpack_tracker)
{
    // The upload hands back the instance it wrote to. Only the success matters here, so the
    // reference is dropped at once.
    cobj_instance *written =
        gles_texture_sub_image_3d(texture->header.context, texture, index, surface, at[0], at[1], at[2], size[0],
                                  size[1], size[2], tracker, transfer, source, source_kind, unpack_tracker);
    if (written == nullptr)
        return false;
    cobj_instance_release(written);
    return true;
}

// The region a source provides: the whole image, or the read attachment's
// region as the read framebuffer is turned. False for an empty region.
bool glesp_source_size(gles_context *ctx, const void *source, uint32_t source_kind, const uint32_t image[3],
                       uint32_t size[3])
{
    size[0] = image[0];
    size[1] = image[1];
    size[2] = image[2];
    if (source_kind != GLES_SOURCE_READ_FRAMEBUFFER)
        return true;
    const auto *region = static_cast<const cobj_region *>(source);
    size[0] = region->width;
    size[1] = region->height;
    size[2] = region->depth;
    // An odd rotation value is a quarter turn, which swaps the sides: a region of 640 by 480 then
    // provides 480 by 640. The depth is not affected.
    const gles_framebuffer *read = ctx->fb.read;
    if (read != nullptr && (read->rotation & 1u) != 0) {
        size[0] = region->height;
        size[1] = region->width;
    }
    return size[0] != 0 && size[1] != 0 && size[2] != 0;
}

void glesp_release_surface(cobj_template *surface)
{
    if (surface != nullptr)
        cobj_template_release(surface);
}

// Empties one image: no surfaces, the format kept, every size 0.
bool glesp_empty_image(gles_texture *texture, uint32_t index, gles_format format, uint8_t *changed)
{
    gles_image *image = nullptr;
    gles_level_storage *storage = nullptr;
    // The record is made when missing, so that an emptied image still carries its format. Failure
    // here is the CPU memory error, unlike a failed surface, which is reported as GPU memory.
    if (!glesp_image_and_storage(texture, index, &image, &storage, changed)) {
        gles_set_error(texture->header.context, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return false;
    }
    gles_level_storage_set_event(storage, nullptr);
    // EGL sharing has to end before the surfaces are taken out of the record, or the exported
    // levels would lose their contents instead of keeping a copy.
    if (!glesp_leave_egl_storage(texture, index, changed))
        return false;
    storage->format = gles_format_spf(format);
    storage->format_id = static_cast<uint16_t>(gles_format_id(format));
    (void)gles_level_storage_set_surface(storage, nullptr);
    (void)gles_level_storage_set_secondary_surface(storage, nullptr);
    storage->width = 0;
    storage->height = 0;
    storage->depth = 0;
    storage->samples = 0;
    glesp_refresh_image(texture, index, image, storage, changed);
    return true;
}

// Every image refreshed from its storage record, for after the records
// changed under the lock.
void glesp_refresh_all(gles_texture *texture)
{
    const gles_texture_shared *shared = gles_texture_get_shared(texture);
    uint8_t unused = 0;
    // Slots without an image in this context or without a shared record are skipped. The change
    // result is dropped because the caller, gles_texture_release_storage, releases the views in
    // any case.
    for (uint32_t i = 0; i < glesp_image_count(texture); i++) {
        if (texture->images[i] != nullptr && shared->level_storage[i] != nullptr)
            glesp_refresh_image(texture, i, texture->images[i], shared->level_storage[i], &unused);
    }
    texture->header.context->texture_state->dirty = 1;
}

// The draw framebuffer is flushed when the texture is attached to it, and
// the shared mutex is taken with the instance in sync.
uint32_t glesp_begin(gles_texture *texture)
{
    return gles_texture_begin_update(texture->header.context, texture);
}

} // namespace

uint64_t gles_texture_memory_flags(uint64_t flags)
{
    const uint64_t group = cctx_get_mem_group_id(glesp_texture_channel);
    // The group number goes into the bits from 22 upward and has room for 0 to 15. Group 3 adds
    // 0xC00000; a number above 15 leaves the flags as they were, without a group.
    return group <= 15 ? flags | (group << 22) : flags;
}

// The shared mutex must be held, as gles_texture_set_level_event does around this call.
void gles_texture_shared_set_upload_event(gles_texture_shared *shared, uint32_t index, cmar_event *event)
{
    gles_level_storage_set_event(shared->level_storage[index], event);
}

// Decides once, before a texture has its first surface, that it is too small for compressed
// layouts. Empty images, images with a depth other than 1 and the kinds not listed below leave the
// flag alone.
void gles_texture_check_small_layout(gles_texture *texture, uint32_t index, uint32_t width, uint32_t height,
                                     uint32_t depth)
{
    if (depth != 1 || width == 0 || height == 0 ||
        (texture->flags & (GLES_TEXTURE_FLAG_PBUFFER | GLES_TEXTURE_FLAG_NO_COMPRESSED_FB)) != 0)
        return;
    switch (texture->kind) {
    case GLES_TEXTURE_KIND_2D:
    case GLES_TEXTURE_KIND_CUBE_MAP:
    case GLES_TEXTURE_KIND_2D_ARRAY:
    case GLES_TEXTURE_KIND_CUBE_MAP_ARRAY:
        break;
    default:
        return;
    }
    const uint32_t level = glesp_level_of(texture, index);
    // Estimates the shorter side at level 0 from the level being specified. A 4 by 4 image at
    // level 1 gives 8 and sets the flag; at level 2 it gives 16 and does not. The 64-bit type
    // keeps bits that the shift would push out of 32.
    const uint64_t side = static_cast<uint64_t>(width < height ? width : height) << level;
    if (side > 15)
        return;
    const gles_texture_shared *shared = gles_texture_get_shared(texture);
    // As soon as one surface exists the layout of the texture is settled, and changing the rule
    // now would give its levels different layouts.
    for (uint32_t i = 0; i < glesp_image_count(texture); i++) {
        if (glesp_surface_of(shared->level_storage[i]) != nullptr)
            return;
    }
    glesp_set_flag(texture, GLES_TEXTURE_FLAG_NO_COMPRESSED_FB);
}

// Gives one image its size, format, surfaces and optionally its data; 1 on success, 0 on failure.
// It must run between the start and end of a texture update, as in
// gles_texture_get_attachment_image, because it changes records other contexts share. The
// coordinates say where the source lands within the image.
uint32_t gles_texture_specify_image_3d(gles_texture *texture, uint32_t index, int32_t x, int32_t y, int32_t z,
                                       uint32_t width, uint32_t height, uint32_t depth, uint32_t samples,
                                       gles_spf transfer, gles_format format, const void *source, uint32_t source_kind,
                                       cdeps_tracker *unpack_tracker, uint8_t *changed, uint32_t qfrc_rate)
{
    gles_context *ctx = texture->header.context;
    *changed = 0;
    gles_image *image = nullptr;
    gles_level_storage *storage = nullptr;
    // Clearing the out value first matters to callers that walk several images: they need a
    // variable of their own for each call and combine the results afterwards, as
    // gles_texture_specify_layers does.
    if (!glesp_image_and_storage(texture, index, &image, &storage, changed)) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return 0;
    }
    gles_level_storage_set_event(storage, nullptr);
    if (!glesp_leave_egl_storage(texture, index, changed))
        return 0;
    // Has to come before the layout is chosen, since it may set the flag that glesp_qfbc_allowed
    // reads below.
    gles_texture_check_small_layout(texture, index, width, height, depth);
    const gles_spf spf = gles_format_spf(format);
    cobj_template *surface = nullptr;
    cobj_template *secondary = nullptr;
    bool written = false;
    // A size of zero in any direction is valid: no surface is made, the source is ignored, and the
    // record receives the given sizes with both surfaces NULL.
    if (width != 0 && height != 0 && depth != 0) {
        bool qfbc = glesp_qfbc_allowed(texture);
        uint32_t selector = COBJ_LAYOUT_TILED;
        glesp_choose_layout(texture, index, &selector, &qfbc);
        const cobj_format word = gles_format_build_pixel_format(spf, width, height, selector, false, qfbc, qfrc_rate);
        // Samples are stored as slices of the surface: an image with 4 samples gets a surface of
        // depth 4, while the record keeps the image's own depth and sample count apart.
        const uint32_t surface_depth = samples != 0 ? samples : depth;
        if (glesp_can_keep(image, width, height, surface_depth, word, samples, format)) {
            surface = static_cast<cobj_template *>(image->surface);
            // Takes a reference so that a kept surface and a new one are owned alike; the releases
            // below then fit both cases.
            cobj_template_retain(surface);
        } else {
            // Image-capable memory is chosen up front only for immutable textures.
            // gles_tex_storage therefore sets IMMUTABLE in the instance before it allocates the
            // levels.
            const bool image_memory =
                (texture->flags & GLES_TEXTURE_FLAG_IMMUTABLE) != 0 && glesp_image_capable(word, spf);
            surface = glesp_create_surface(
                ctx,
                gles_texture_memory_flags(image_memory ? GLES_TEXTURE_MEMORY_IMAGE_FLAGS : GLES_TEXTURE_MEMORY_FLAGS),
                width, height, surface_depth, word, glesp_primary_usage);
            if (surface == nullptr) {
                gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY);
                return 0;
            }
        }
        // Depth and stencil of this format live in two surfaces. The stencil surface is always
        // tiled and is made anew even when the depth surface is kept, and it needs its own tracker
        // in the image.
        if (spf == GLES_SPF_DEPTH32F_STENCIL8) {
            const cobj_format stencil = gles_format_build_pixel_format(GLES_SPF_STENCIL_INDEX8, width, height,
                                                                       COBJ_LAYOUT_TILED, false, qfbc, 0);
            secondary = glesp_create_surface(ctx, gles_texture_memory_flags(GLES_TEXTURE_MEMORY_FLAGS), width, height,
                                             surface_depth, stencil, glesp_stencil_usage);
            // A missing stencil surface becomes status 1, so that it and a failed tracker share
            // one path for the error and the releases.
            uint32_t status = secondary != nullptr ? gles_image_create_tracker(image) : 1;
            if (status != 0) {
                gles_set_error_from_status(ctx, status);
                glesp_release_surface(secondary);
                glesp_release_surface(surface);
                return 0;
            }
        }
        if (source == nullptr) {
            // Nothing to keep: the next user starts from a fresh instance.
            (void)cdeps_tracker_set_state(&texture->tracker, 2);
        } else {
            const uint32_t whole[3] = {width, height, depth};
            uint32_t size[3];
            const int32_t at[3] = {x, y, z};
            // The size must be known before the write, so the order of the two calls matters. For
            // a read framebuffer the size is the region's rather than the image's, and an empty
            // region ends the call with 0.
            bool ok = glesp_source_size(ctx, source, source_kind, whole, size) &&
                      glesp_write(texture, index, surface, at, size, image->tracker, transfer, source, source_kind,
                                  unpack_tracker);
            // The same source is read a second time, now for its stencil part, into the second
            // surface and under the second tracker. If this pass fails, the whole call fails.
            if (ok && secondary != nullptr)
                ok = glesp_write(texture, index, secondary, at, size, image->second_tracker,
                                 GLES_SPF_DEPTH32F_STENCIL8_READ_STENCIL, source, source_kind, unpack_tracker);
            if (!ok) {
                glesp_release_surface(secondary);
                glesp_release_surface(surface);
                return 0;
            }
            written = true;
        }
    }
    // No step below returns failure. Size, format and surfaces reach the record only after every
    // allocation and write has succeeded, so an earlier return does not leave a new size beside an
    // old surface.
    storage->format = spf;
    storage->format_id = static_cast<uint16_t>(gles_format_id(format));
    (void)gles_level_storage_set_surface(storage, surface);
    storage->width = width;
    storage->height = static_cast<uint16_t>(height);
    storage->depth = static_cast<uint16_t>(depth);
    storage->samples = static_cast<uint16_t>(samples);
    (void)gles_level_storage_set_secondary_surface(storage, secondary);
    glesp_refresh_image(texture, index, image, storage, changed);
    // Mipmaps are generated from the new contents, so this has to wait until the record and the
    // image refer to the new surface. Without source data there is nothing to generate from.
    if (written)
        *changed |= gles_texture_auto_generate_mipmaps(texture, index);
    glesp_release_surface(secondary);
    glesp_release_surface(surface);
    return 1;
}

uint32_t gles_texture_specify_image_2d(gles_texture *texture, uint32_t index, int32_t x, int32_t y, uint32_t width,
                                       uint32_t height, uint32_t samples, gles_spf transfer, gles_format format,
                                       const void *source, uint32_t source_kind, cdeps_tracker *unpack_tracker,
                                       uint8_t *changed)
{
    // A 2D image is a 3D one at z 0 with depth 1 and a QFRC rate of 0.
    return gles_texture_specify_image_3d(texture, index, x, y, 0, width, height, 1, samples, transfer, format, source,
                                         source_kind, unpack_tracker, changed, 0);
}

// Specifies one level of an array texture, in which every layer and face is an image of its own. A
// failure returns 0 at once: images already done keep their new contents, and the changed value
// covers those.
uint32_t gles_texture_specify_layers(gles_texture *texture, uint32_t level, uint32_t width, uint32_t height,
                                     uint32_t layers, uint32_t samples, gles_spf transfer, gles_format format,
                                     const void *source, uint32_t source_kind, cdeps_tracker *unpack_tracker,
                                     uint8_t *changed)
{
    gles_context *ctx = texture->header.context;
    *changed = 0;
    gles_layer_source from;
    gles_layer_source_init(&from, ctx, transfer, width, height, source, source_kind);
    const bool cube_array = texture->kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY;
    const uint32_t faces = texture->face_count;
    const uint32_t levels = texture->level_count;
    // For cube map arrays the layer argument counts faces: 12 layers are 2 cubes of 6 faces each.
    // For the other kinds it is the number of layers itself.
    const uint32_t count = cube_array ? layers / 6 : layers;
    for (uint32_t layer = 0; layer < count; layer++) {
        for (uint32_t face = 0; face < faces; face++) {
            uint8_t one = 0;
            const uint32_t index = gles_texture_image_index(level, face, layer, levels, faces);
            if (gles_texture_specify_image_2d(texture, index, 0, 0, width, height, samples, transfer, format, from.data,
                                              source_kind, unpack_tracker, &one) == 0)
                return 0;
            *changed |= one;
            // The source moves on by one image after each face, so the data is read layer by layer
            // with the faces of a layer in sequence. Swapping the two loops would give faces the
            // wrong data.
            gles_layer_source_next(&from);
        }
    }
    // Layers left over from a larger former size are emptied at this level. If the texture has 8
    // layers and 5 are specified, layers 5 to 7 lose their surfaces but take the new format.
    for (uint32_t layer = count; layer < texture->layer_count; layer++) {
        for (uint32_t face = 0; face < faces; face++) {
            if (!glesp_empty_image(texture, gles_texture_image_index(level, face, layer, levels, faces), format,
                                   changed))
                return 0;
        }
    }
    return 1;
}

bool gles_texture_used_by_pixel_local_storage(gles_context *ctx, gles_texture *texture)
{
    gles_framebuffer *draw = gles_fb_get_draw_framebuffer(ctx);
    // Pixel local storage must be active and the texture attached to the draw framebuffer. The
    // error is recorded here, so a caller only has to return on true.
    if ((ctx->draw_flags & GLES_DRAW_PLS_ACTIVE) == 0 || draw == nullptr ||
        !gles_fb_has_attached_object(draw, &texture->fb_object))
        return false;
    gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_TEXTURE_MESSAGE_PLS_ATTACHMENT);
    return true;
}

void gles_tex_storage(gles_context *ctx, uint32_t width, uint32_t height, uint32_t depth, uint32_t samples,
                      uint32_t levels, uint32_t kind, gles_format format, uint8_t fixed_sample_locations,
                      uint32_t qfrc_rate)
{
    gles_texture *texture = gles_texture_get_bound(ctx, kind, gles_get_active_texture_unit(ctx));
    // Name 0 is the default texture, which cannot be given immutable storage.
    if (texture->header.shared->name == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_TEXTURE_MESSAGE_DEFAULT_FROM_EGL_IMAGE);
        return;
    }
    if (gles_texture_used_by_pixel_local_storage(ctx, texture))
        return;
    const bool layered = kind == GLES_TEXTURE_KIND_2D_ARRAY || kind == GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY ||
                         kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY;
    // The index of the last layer, to which the image tables must grow: an array of depth 6 needs
    // layer 5. For cube arrays depth counts faces, so 12 gives 11. Depth and levels must be at
    // least 1, or the subtractions wrap.
    const uint32_t layer = layered ? depth - 1 : 0;
    const uint32_t status = gles_texture_begin_level_update(ctx, texture, levels - 1, layer);
    if (status != 0) {
        gles_texture_report_update_error(ctx, status);
        return;
    }
    // The old surfaces go first. Left in place, they would decide the layout of the new levels in
    // glesp_choose_layout.
    gles_texture_release_storage(texture);
    // Set in this context's instance ahead of the allocation, because the choice of image-capable
    // memory tests it there. The shared word gets the flag after the whole chain exists.
    texture->flags |= GLES_TEXTURE_FLAG_IMMUTABLE;
    uint8_t changed = 1;
    if (gles_texture_allocate_level_chain(texture, width, height, depth, samples, levels, format, qfrc_rate,
                                          &changed) != 0) {
        glesp_set_flag(texture, GLES_TEXTURE_FLAG_IMMUTABLE);
        const gles_level_storage *first = gles_texture_get_shared(texture)->level_storage[0];
        cobj_template *surface = glesp_surface_of(first);
        // Level 0 speaks for the chain: when its word and format qualify, the texture is marked as
        // living in image memory, and gles_texture_prepare_for_image_access need not copy it.
        if (surface != nullptr && glesp_image_capable(cobj_surface_get_format(surface), gles_format_spf(format)))
            glesp_set_flag(texture, GLES_TEXTURE_FLAG_IMAGE_MEMORY);
        if (fixed_sample_locations != 0)
            glesp_set_flag(texture, GLES_TEXTURE_FLAG_FIXED_SAMPLES);
        else
            glesp_clear_flag(texture, GLES_TEXTURE_FLAG_FIXED_SAMPLES);
    }
    gles_texture_end_update(ctx, texture, changed);
}

void gles_texture_release_storage(gles_texture *texture)
{
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    // A pbuffer binding is ended through its own function, which also notes the name for the later
    // release. For EGL images it is enough to drop the flags, since the surfaces are taken out of
    // the records below.
    if ((shared->header.flags & GLES_TEXTURE_FLAG_EGL_SHARED) != 0) {
        if ((shared->header.flags & GLES_TEXTURE_FLAG_EGL_IMAGE) == 0) {
            gles_texture_release_egl_binding(texture);
        } else {
            glesp_clear_flag(texture, GLES_TEXTURE_FLAG_EGL_IMAGE | GLES_TEXTURE_FLAG_EGL_SHARED);
            texture->flags &= ~GLES_TEXTURE_FLAG_EGL_CROP;
            // The crop is reapplied only when the shared word still had the flag, and after it is
            // cleared, so that the texture goes back to being uncropped.
            if ((shared->header.flags & GLES_TEXTURE_FLAG_EGL_CROP) != 0) {
                __atomic_and_fetch(&shared->header.flags, ~GLES_TEXTURE_FLAG_EGL_CROP, __ATOMIC_ACQ_REL);
                gles_texture_apply_image_crop(texture);
            }
        }
    }
    const uint32_t count = glesp_image_count(texture);
    for (uint32_t i = 0; i < count; i++) {
        if (shared->level_storage[i] != nullptr)
            (void)gles_level_storage_set_surface(shared->level_storage[i], nullptr);
    }
    // All records are emptied before the first image is refreshed. The views go last, once no
    // image refers to the old surfaces.
    glesp_refresh_all(texture);
    gles_texture_release_views(texture, true);
    cdeps_tracker_clear(&texture->tracker);
    shared->has_buffer_storage = 0;
}

void gles_texture_detach_shared_image(gles_texture *texture, uint32_t index)
{
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    gles_level_storage *storage = shared->level_storage[index];
    if (storage != nullptr) {
        // The level holds nothing once the lent surface is gone.
        (void)gles_level_storage_set_surface(storage, nullptr);
        storage->width = 0;
        storage->height = 0;
        storage->depth = 0;
        uint8_t unused = 0;
        // This context may have no image for the slot; the shared record is emptied all the same,
        // and the flags below are cleared in both cases.
        if (texture->images[index] != nullptr)
            glesp_refresh_image(texture, index, texture->images[index], storage, &unused);
    }
    texture->header.context->texture_state->dirty = 1;
    glesp_clear_flag(texture, GLES_TEXTURE_FLAG_PBUFFER | GLES_TEXTURE_FLAG_EGL_SHARED);
}

void gles_texture_release_egl_binding(gles_texture *texture)
{
    const gles_texture_shared *shared = gles_texture_get_shared(texture);
    // Finds the lent surface by its shared mark, as the binding does not say which image holds it.
    // The walk stops at the first one.
    for (uint32_t i = 0; i < glesp_image_count(texture); i++) {
        cobj_template *surface = glesp_surface_of(shared->level_storage[i]);
        if (surface != nullptr && cobj_template_is_shared(surface) != 0) {
            gles_texture_detach_shared_image(texture, i);
            break;
        }
    }
    // Ended also when no lent surface was found.
    glesp_clear_flag(texture, GLES_TEXTURE_FLAG_PBUFFER | GLES_TEXTURE_FLAG_EGL_SHARED);
    texture->header.context->texture_state->pending_release_name = shared->header.name;
}

// Finds the image to attach and makes an empty one when it is missing. The result can be 0 with a
// NULL image: an immutable texture cannot grow, so a caller must check the image as well as the
// status.
uint32_t gles_texture_get_attachment_image(gles_image **out, gles_texture *texture, uint32_t level, uint32_t face,
                                           uint32_t layer)
{
    *out = nullptr;
    gles_context *ctx = texture->header.context;
    // The first round looks the image up and, if it is missing, creates it; the second looks it up
    // again, because growing may have changed the counts that the index depends on.
    for (uint32_t attempt = 0; attempt < 2; attempt++) {
        if (level < texture->level_count && face < texture->face_count && layer < texture->layer_count) {
            const uint32_t index =
                gles_texture_image_index(level, face, layer, texture->level_count, texture->face_count);
            gles_image *image = texture->images[index];
            if (image != nullptr) {
                // Another context may render into it from now on.
                auto *surface = static_cast<cobj_template *>(image->surface);
                if (surface != nullptr) {
                    gles_texture_shared *shared = gles_texture_get_shared(texture);
                    pthread_mutex_lock(&shared->header.mutex);
                    // Locking is switched on under the shared mutex, before the image is handed
                    // out. If that fails, the image stays NULL in the result.
                    const uint32_t status = cobj_template_enable_locking(surface);
                    pthread_mutex_unlock(&shared->header.mutex);
                    if (status != 0)
                        return status;
                }
                *out = image;
                return 0;
            }
        }
        if (attempt != 0)
            break;
        // The update wants the last layer counted in faces for cube arrays: layer 1 becomes (1 +
        // 1) * 6 - 1 = 11. Other kinds pass the layer unchanged.
        const uint32_t grow = texture->kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY ? (layer + 1) * 6 - 1 : layer;
        const uint32_t status = gles_texture_begin_level_update(ctx, texture, level, grow);
        if (status == GLES_TEXTURE_STATUS_IMMUTABLE)
            return 0;
        if (status != 0)
            return status;
        uint8_t changed = 0;
        const uint32_t index = gles_texture_image_index(level, face, layer, texture->level_count, texture->face_count);
        const gles_format none = gles_format_from_spf(GLES_SPF_NONE);
        // Size 0 and no format give a slot with a record and an image but no surface, which is
        // enough to be attached. The update is ended before the result is looked at, so the lock
        // is not left held on failure.
        const uint32_t done = gles_texture_specify_image_2d(texture, index, 0, 0, 0, 0, 0, GLES_SPF_NONE, none, nullptr,
                                                            0, nullptr, &changed);
        gles_texture_end_update(ctx, texture, changed);
        if (done == 0)
            return 2;
    }
    return 2;
}

void gles_texture_refresh_image_surface(gles_texture *texture, uint32_t index)
{
    gles_context *ctx = texture->header.context;
    // Nothing is announced unless the template slot really changed. The state is marked dirty
    // below in every case.
    if (texture->base_level < texture->level_count && texture->images[index] != nullptr &&
        gles_texture_attach_image_surface(texture, index)) {
        gles_texture_shared *shared = gles_texture_get_shared(texture);
        pthread_mutex_lock(&shared->header.mutex);
        // Other contexts re-derive; this one already holds the change. An
        // instance behind the shared texture re-derives itself anyway.
        if (__atomic_load_n(&texture->header.version_seen, __ATOMIC_RELAXED) == shared->header.version) {
            // Raising the shared version makes other contexts derive their state again. If this
            // instance and the shared object both stand at 7, both go to 8, and an instance still
            // at 7 notices the difference.
            const uint32_t version = __atomic_add_fetch(&shared->header.version, 1u, __ATOMIC_RELEASE);
            __atomic_store_n(&texture->header.version_seen, version, __ATOMIC_RELEASE);
        }
        pthread_mutex_unlock(&shared->header.mutex);
        gles_texture_release_views(texture, false);
    }
    ctx->texture_state->dirty = 1;
}

void gles_texture_get_crop_size(gles_texture *texture, uint32_t *width, uint32_t *height)
{
    // Starts as zeros, so a texture without an image template reports a crop of 0 by 0.
    cobj_crop_rect crop = {};
    if (texture->image_template != nullptr)
        (void)cobj_image_template_get_crop(texture->image_template, &crop);
    *width = crop.width;
    *height = crop.height;
}

uint32_t gles_texture_all_images_compressed(gles_texture *texture)
{
    for (uint32_t i = 0; i < glesp_image_count(texture); i++) {
        const gles_image *image = texture->images[i];
        // Missing images do not count against the texture, so one without any image yields 1. An
        // image without a surface, or with a lent one, yields 0.
        if (image == nullptr)
            continue;
        auto *surface = static_cast<cobj_template *>(image->surface);
        if (surface == nullptr || cobj_template_is_shared(surface) != 0)
            return 0;
        const uint32_t layout = glesp_layout_of(surface);
        if (layout != COBJ_LAYOUT_QFBC && layout != COBJ_LAYOUT_QFRC)
            return 0;
    }
    return 1;
}

uint32_t gles_texture_convert_storage(gles_texture *texture, uint32_t layout, uint64_t memory_flags, uint8_t clear)
{
    // A cheap test without the lock that spares ordinary textures the update. It is repeated under
    // the lock, because another context may have converted the storage in between.
    if (gles_texture_all_images_compressed(texture) == 0)
        return 0;
    gles_context *ctx = texture->header.context;
    uint32_t status = glesp_begin(texture);
    if (status != 0)
        return status;
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    uint8_t changed = 0;
    bool refresh_lists = false;
    uint32_t result = 0;
    if (gles_texture_all_images_compressed(texture) != 0) {
        for (uint32_t i = 0; i < glesp_image_count(texture) && result == 0; i++) {
            gles_level_storage *storage = shared->level_storage[i];
            gles_image *image = texture->images[i];
            if (storage == nullptr || image == nullptr || storage->surface == nullptr) {
                refresh_lists = true;
                continue;
            }
            // Images are converted one after the other and the first failure stops the loop. Those
            // already converted stay so, which is why the update is ended as changed even then.
            result = gles_level_storage_convert_layout(ctx, storage, layout, memory_flags);
            if (result != 0)
                break;
            glesp_refresh_image(texture, i, image, storage, &changed);
            gles_level_storage_set_event(storage, nullptr);
            refresh_lists = true;
        }
        if ((memory_flags & GLES_TEXTURE_MEMORY_COHERENT) != 0) {
            // The cached value belongs to the old contents; image access
            // cannot rely on it.
            if (clear != 0) {
                for (uint32_t i = 0; i < glesp_image_count(texture); i++) {
                    cobj_template *surface = glesp_surface_of(shared->level_storage[i]);
                    cobj_instance *instance = surface != nullptr ? cobj_template_get_instance(surface) : nullptr;
                    if (instance == nullptr)
                        continue;
                    auto *image_instance = reinterpret_cast<cobj_image_instance *>(instance);
                    pthread_mutex_lock(&image_instance->mutex);
                    // The contents word belongs to the instance and is changed under the
                    // instance's mutex; the texture's update lock does not cover it. Only the low
                    // four bits are cleared.
                    image_instance->contents &= ~0xFu;
                    pthread_mutex_unlock(&image_instance->mutex);
                    cobj_instance_release(instance);
                }
            }
            glesp_set_flag(texture, GLES_TEXTURE_FLAG_IMAGE_MEMORY);
        }
        // Keeps later images of this texture from being created with QFBC again, which would mix
        // layouts among its levels.
        glesp_set_flag(texture, GLES_TEXTURE_FLAG_NO_COMPRESSED_FB);
        changed = 1;
    }
    gles_texture_end_update(ctx, texture, changed);
    if (refresh_lists) {
        for (uint32_t i = 0; i < glesp_image_count(texture); i++) {
            gles_image *image = texture->images[i];
            // Framebuffers that have these images attached must pick up the new surfaces. Every
            // list is refreshed even after an error, and the first failure is the one returned.
            const uint32_t refreshed = image != nullptr ? gles_fb_attachment_list_refresh(&image->fb_attachments) : 0;
            if (result == 0)
                result = refreshed;
        }
        gles_texture_release_views(texture, true);
    }
    return result;
}

uint32_t gles_texture_prepare_for_image_access(gles_texture *texture, uint8_t clear)
{
    const uint64_t flags = gles_texture_memory_flags(GLES_TEXTURE_MEMORY_IMAGE_FLAGS);
    // Compressed textures are handled by this conversion alone when it marks the texture as image
    // memory. Otherwise the surfaces are copied one by one below, keeping their format words.
    uint32_t status = gles_texture_convert_storage(texture, COBJ_LAYOUT_TILED, flags, clear);
    if (status != 0 || (texture->flags & GLES_TEXTURE_FLAG_IMAGE_MEMORY) != 0)
        return status;
    gles_context *ctx = texture->header.context;
    status = glesp_begin(texture);
    if (status != 0)
        return status;
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    // Another context may have finished the move before the lock was taken. Nothing has changed
    // then, so the lock is dropped without announcing an update.
    if ((shared->header.flags & GLES_TEXTURE_FLAG_IMAGE_MEMORY) != 0) {
        gles_texture_unlock(texture);
        return 0;
    }
    uint8_t changed = 0;
    for (uint32_t i = 0; i < glesp_image_count(texture) && status == 0; i++) {
        gles_level_storage *storage = shared->level_storage[i];
        gles_image *image = texture->images[i];
        if (storage == nullptr || storage->surface == nullptr || image == nullptr)
            continue;
        // Outstanding work on the image must be finished before its surface is copied: first the
        // wait dependency, then the flush and the wait for writes, and last the tracker is
        // emptied. Copying earlier could miss a pending write.
        status = gles_sync_add_wait_dependency(ctx, image->tracker);
        if (status == 0)
            status = gles_tracker_flush_and_wait_writes(ctx, image->tracker);
        if (status == 0)
            status = cdeps_tracker_isolate_and_clear(image->tracker);
        if (status != 0)
            break;
        (void)cdeps_tracker_set_state(image->tracker, 2);
        cobj_template *old = storage->surface;
        // A lent surface has users outside this texture, so it stays where it is.
        if (cobj_template_is_shared(old) != 0)
            continue;
        const cobj_format word = cobj_surface_get_format(old);
        cobj_template *replacement =
            glesp_create_surface(ctx, flags, cobj_surface_get_width(old), cobj_surface_get_height(old),
                                 cobj_surface_get_depth(old), word, glesp_primary_usage);
        if (replacement == nullptr) {
            status = 1;
            break;
        }
        cobj_instance *from = cobj_template_get_instance(old);
        cobj_instance *to = cobj_template_get_instance(replacement);
        // If either instance is missing there is nothing to copy and the status stays 0, so the
        // replacement is still put into the record.
        status = from != nullptr && to != nullptr ? cobj_instance_copy_to(from, to, nullptr) : 0;
        cobj_instance_release(from);
        cobj_instance_release(to);
        if (status == 0) {
            (void)gles_level_storage_set_surface(storage, replacement);
            glesp_refresh_image(texture, i, image, storage, &changed);
        }
        cobj_template_release(replacement);
    }
    // The mark is set only when no image failed; after a failure the next call goes through the
    // images again.
    if (status == 0)
        glesp_set_flag(texture, GLES_TEXTURE_FLAG_IMAGE_MEMORY);
    gles_texture_end_update(ctx, texture, 1);
    return status;
}

uint32_t gles_texture_decompress_if_busy(gles_texture *texture, uint32_t index)
{
    // An index beyond the current images is allowed and means that there is nothing to do.
    const gles_image *image = index < glesp_image_count(texture) ? texture->images[index] : nullptr;
    auto *surface = image != nullptr ? static_cast<cobj_template *>(image->surface) : nullptr;
    if (surface == nullptr || glesp_layout_of(surface) != COBJ_LAYOUT_QFBC)
        return 0;
    const uint32_t now = texture->header.context->fb.frame_counter;
    // A stamp ahead of the counter is recent too: the counter wrapped.
    const bool busy = image->frame_stamp > now || now - image->frame_stamp < glesp_busy_frames;
    if (!busy)
        return 0;
    // Converts the whole texture to linear, not just this image, so that its levels keep one
    // layout. If one of its images is uncompressed, the conversion does nothing and returns 0.
    return gles_texture_convert_storage(texture, COBJ_LAYOUT_LINEAR,
                                        gles_texture_memory_flags(GLES_TEXTURE_MEMORY_FLAGS), 0);
}

uint32_t gles_texture_set_level_event(gles_texture *texture, uint32_t index, cmar_event *event)
{
    const gles_image *image = texture->images[index];
    auto *surface = image != nullptr ? static_cast<cobj_template *>(image->surface) : nullptr;
    if (surface == nullptr || cobj_template_is_shared(surface) != 0)
        return 0;
    const uint32_t layout = glesp_layout_of(surface);
    // The event is kept for compressed layouts only; for other images the call succeeds without
    // storing it. This test runs before the lock, so ordinary textures do not pay for it.
    if (layout != COBJ_LAYOUT_QFBC && layout != COBJ_LAYOUT_QFRC)
        return 0;
    if (gles_texture_lock_and_sync(texture) != 0)
        return 2;
    gles_texture_shared_set_upload_event(gles_texture_get_shared(texture), index, event);
    gles_texture_unlock(texture);
    return 0;
}

// Returns one more than the highest layer that has a surface in the given levels, on any face.
// Surfaces only in layers 0 and 3 give 4, as gaps below are not looked at. Without any surface the
// result is 1, never 0.
uint32_t gles_texture_count_used_layers(gles_texture *texture, uint32_t first_level, uint32_t last_level)
{
    const gles_texture_shared *shared = gles_texture_get_shared(texture);
    if (last_level >= texture->level_count)
        last_level = texture->level_count - 1u;
    // Counts down so that the first hit is the answer; the decrement within the test lets the body
    // see layer 0 and ends the loop before the unsigned value wraps.
    for (uint32_t layer = texture->layer_count; layer-- > 0;) {
        for (uint32_t level = first_level; level <= last_level; level++) {
            for (uint32_t face = 0; face < texture->face_count; face++) {
                const uint32_t index =
                    gles_texture_image_index(level, face, layer, texture->level_count, texture->face_count);
                if (glesp_surface_of(shared->level_storage[index]) != nullptr)
                    return layer + 1;
            }
        }
    }
    return 1;
}
