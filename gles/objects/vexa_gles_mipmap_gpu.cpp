// glGenerateMipmap on the GPU: every level after the base is (re)made at
// half the size of the one before and filtered from it on the transfer
// batch, one linear blit per level, face and layer.

#include "deps/vexa_cdeps.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_gpu_copy.h"
#include "gles/objects/vexa_gles_mipmap.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "gles/objects/vexa_gles_texture_view.h"

namespace {

// A texture whose storage a bound pbuffer lends keeps its EGL-shared mark
// off while its levels are made, so that remaking them does not take
// the storage away from the pbuffer.
constexpr uint32_t glesp_lent_storage = GLES_TEXTURE_FLAG_EGL_SHARED | GLES_TEXTURE_FLAG_PBUFFER;

struct glesp_level_pass {
    gles_context *ctx;
    gles_cmd_batch *batch;
    uint8_t slot_changed;
};

// The base level's instance for the chain of one face and layer: read after
// the tracker's writes, kept by the batch. NULL after a failure (*status).
cobj_instance *glesp_base_instance(glesp_level_pass *pass, gles_image *image, uint32_t *status)
{
    cobj_instance *instance = image != nullptr && image->surface != nullptr
                                  ? cobj_template_get_instance(static_cast<cobj_template *>(image->surface))
                                  : nullptr;
    *status = instance != nullptr ? gles_gpu_copy_keep_source(pass->ctx, pass->batch, instance, image->tracker) : 2;
    if (*status != 0 && instance != nullptr) {
        cobj_instance_release(instance);
        instance = nullptr;
    }
    return instance;
}

// A fresh instance of the level's image filtered from `from`: the new
// instance (retained), NULL after a failure (*status).
cobj_instance *glesp_filter_level(glesp_level_pass *pass, gles_texture *texture, uint32_t index, cobj_instance *from,
                                  uint32_t *status)
{
    gles_image *image = texture->images[index];
    if (image == nullptr || image->surface == nullptr) {
        *status = 2;
        return nullptr;
    }
    cobj_instance *made = gles_gpu_copy_acquire_destination(
        pass->ctx, pass->batch, static_cast<cobj_template *>(image->surface), image->tracker, status);
    if (*status == 0) {
        if (gles_texture_attach_image_surface(texture, index))
            pass->slot_changed = 1;
        const auto *source = reinterpret_cast<const cobj_image_instance *>(from);
        const auto *target = reinterpret_cast<const cobj_image_instance *>(made);
        gfx_blit_record record = {};
        record.source = from;
        record.destination = made;
        record.region = {{0, 0, static_cast<int32_t>(source->width), static_cast<int32_t>(source->height)},
                         {0, 0, static_cast<int32_t>(target->width), static_cast<int32_t>(target->height)},
                         gles_gpu_copy_aspects(target->format)};
        record.linear = 1;
        *status = gfx_cmd_blit_image(&pass->ctx->frame_state->transfer, &record);
    }
    if (*status != 0 && made != nullptr) {
        cobj_instance_release(made);
        made = nullptr;
    }
    return made;
}

} // namespace

uint32_t gles_texture_generate_mipmap_back_end(gles_texture *texture, uint8_t *changed)
{
    *changed = 0;
    gles_context *ctx = texture->header.context;
    uint8_t views_released = 0;
    uint32_t size[3] = {};
    uint32_t layers = 0, last = 0;
    if (!gles_texture_prepare_mipmap_chain(texture, &views_released, size, &layers, &last))
        return 0;
    const uint32_t base = texture->base_level;
    if (last <= base)
        return 0;
    const bool lent = (texture->flags & glesp_lent_storage) == glesp_lent_storage;
    if (lent)
        texture->flags &= ~GLES_TEXTURE_FLAG_EGL_SHARED;
    uint32_t status = 0;
    if (!gles_frame_begin_transfer_batch(ctx)) {
        gles_set_error_from_status(ctx, 1);
        status = 1;
    }
    glesp_level_pass pass = {ctx, ctx->frame_state->transfer_batch, 0};
    const gles_level_storage *base_storage =
        gles_texture_get_shared(texture)
            ->level_storage[gles_texture_image_index(base, 0, 0, texture->level_count, texture->face_count)];
    const gles_spf spf = base_storage != nullptr ? base_storage->format : GLES_SPF_NONE;
    const gles_format format = gles_format_from_spf(spf);
    const bool immutable = (texture->flags & GLES_TEXTURE_FLAG_IMMUTABLE) != 0;
    bool specified = true;
    for (uint32_t layer = 0; status == 0 && layer < layers; layer++) {
        for (uint32_t face = 0; status == 0 && face < texture->face_count; face++) {
            cobj_instance *from = glesp_base_instance(
                &pass,
                texture->images[gles_texture_image_index(base, face, layer, texture->level_count, texture->face_count)],
                &status);
            for (uint32_t level = base + 1; status == 0 && level <= last; level++) {
                const uint32_t shift = level - base;
                uint32_t dims[3];
                for (uint32_t i = 0; i < 3; i++)
                    dims[i] = size[i] >> shift != 0 ? size[i] >> shift : 1;
                if (texture->kind != GLES_TEXTURE_KIND_3D)
                    dims[2] = 1;
                const uint32_t index =
                    gles_texture_image_index(level, face, layer, texture->level_count, texture->face_count);
                uint8_t one = 0;
                if (!immutable &&
                    gles_texture_specify_image_3d(texture, index, 0, 0, 0, dims[0], dims[1], dims[2], 0, spf, format,
                                                  nullptr, GLES_SOURCE_CLIENT_MEMORY, nullptr, &one, 0) == 0) {
                    // Making the level recorded its error.
                    specified = false;
                    status = 3;
                    break;
                }
                cobj_instance *made = glesp_filter_level(&pass, texture, index, from, &status);
                cobj_instance_release(from);
                from = made;
            }
            if (from != nullptr)
                cobj_instance_release(from);
        }
    }
    if (pass.batch != nullptr) {
        // A failed submission reports itself; a failed level did when it
        // could not be made.
        bool reported = !specified;
        if (status == 0) {
            status = gles_gpu_copy_submit_transfer(ctx);
            reported = true;
        } else {
            gles_gpu_copy_drop_transfer(ctx);
        }
        if (status != 0) {
            if (!reported)
                gles_set_error_from_status(ctx, status);
            gles_texture_release_views(texture, true);
        } else if (pass.slot_changed != 0) {
            gles_texture_release_views(texture, false);
        }
    }
    if (lent)
        texture->flags |= GLES_TEXTURE_FLAG_EGL_SHARED;
    *changed = status == 0 ? 1 : 0;
    return status;
}
