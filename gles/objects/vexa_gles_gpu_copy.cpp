// GPU copies of whole surface instances on the transfer batch, the
// converter that writes and reads compressed layouts through linear
// surfaces, layout conversion of a level, and the framebuffer blit of the
// copy-from-framebuffer path.

#include "gles/objects/vexa_gles_gpu_copy.h"

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "gfx/core/vexa_gfx_surface_desc.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_image.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "gles/objects/vexa_gles_texture_upload.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_region.h"

namespace {

// Memory the CPU writes and the GPU reads, and the other way round.
constexpr uint64_t glesp_upload_memory = 6;
constexpr uint64_t glesp_readback_memory = 9;
// Layout flags of staging surfaces, of read-back and converted surfaces,
// and of block aliases.
constexpr uint32_t glesp_staging_layout = 0x111;
constexpr uint32_t glesp_readback_layout = 0x109;
constexpr uint32_t glesp_alias_layout = 0x101;
// The layout field of a QFRC word.
constexpr uint32_t glesp_qfrc_layout_shift = 23;
// Covers bits 23 to 26, that is 0x7800000, so a layout code has to fit in four bits; higher bits
// are cut off when the mask is applied.
constexpr uint64_t glesp_qfrc_layout_mask = 0xFull << glesp_qfrc_layout_shift;

// The cast is unchecked: the caller has to know that the instance is an image instance, normally
// by asking glesp_is_image first.
cobj_format glesp_word(const cobj_instance *instance)
{
    return reinterpret_cast<const cobj_image_instance *>(instance)->format;
}

// The kind is recognised by the copy operation in the instance's table, since there is no type tag
// to read here. Null gives false, so callers need no null test of their own.
bool glesp_is_image(const cobj_instance *instance)
{
    return instance != nullptr && instance->ops.copy == cobj_image_copy;
}

bool glesp_compressed_layout(const cobj_instance *instance)
{
    const cobj_format word = glesp_word(instance);
    return gles_pixel_format_is_qfbc(word) || gles_pixel_format_is_qfrc(word);
}

// Adapts the release to the untyped callback that gles_cmd_batch_add_resource takes. The object
// must be the same pointer that was retained for the batch.
void glesp_release_instance(void *object)
{
    cobj_instance_release(static_cast<cobj_instance *>(object));
}

// Runs when the alias surface lets go of its wrapped memory. The data pointer is the aliased
// instance, retained in gles_converter_make_block_alias so that its planes outlive the alias.
void glesp_alias_release(uint32_t plane_count, const cobj_memory_range *planes, const cobj_memory_range *crc,
                         void *data)
{
    (void)plane_count;
    (void)planes;
    (void)crc;
    cobj_instance_release(static_cast<cobj_instance *>(data));
}

// A new surface of the instance's size in another word, and its instance
// (retained). False when either cannot be had.
bool glesp_make_surface(cctx_device_context *device, uint64_t memory_flags, uint32_t width, uint32_t height,
                        uint32_t depth, cobj_format word, uint32_t layout_flags, cobj_template **surface,
                        cobj_instance **instance)
{
    cobj_image_surface_template *made =
        cobj_image_surface_create(device, memory_flags, width, height, depth, word, layout_flags);
    if (made == nullptr)
        return false;
    *instance = cobj_template_get_instance(&made->base);
    // On failure the surface output is not written, so callers set both outputs to null beforehand
    // and can then pass them to glesp_drop_surface at any point.
    if (*instance == nullptr) {
        cobj_template_release(&made->base);
        return false;
    }
    *surface = &made->base;
    // The caller now owns two references, one on the template and one on the instance;
    // glesp_drop_surface gives back both.
    return true;
}

void glesp_drop_surface(cobj_template *surface, cobj_instance *instance)
{
    if (instance != nullptr)
        cobj_instance_release(instance);
    if (surface != nullptr)
        cobj_template_release(surface);
}

// The alias's instance (retained) for a block copy, or NULL.
cobj_instance *glesp_alias_instance(cctx_device_context *device, cobj_instance *instance, cobj_template **alias)
{
    *alias = gles_converter_make_block_alias(device, instance);
    if (*alias == nullptr)
        return nullptr;
    cobj_instance *aliased = cobj_template_get_instance(*alias);
    // A failure leaves both the alias and the returned instance null, so the caller's cleanup has
    // nothing half made to deal with.
    if (aliased == nullptr) {
        cobj_template_release(*alias);
        *alias = nullptr;
    }
    return aliased;
}

} // namespace

// Handed to cobj_instance_mark_written for a destination whose old content does not matter: the
// one taken in gles_gpu_copy_acquire_destination and the new surface in
// gles_level_spec_convert_layout.
const cobj_write_info gles_gpu_copy_written_whole = {2, 0xF, 0xF, 0, {}};

// Copies the whole source, unscaled, to (x, y) of the destination. The order is fixed: begin the
// batch, make it depend on and hold both instances, record the blit, submit. Returns 3 when either
// side is not an image instance and 2 when no batch can be begun. A null tracker adds no
// dependency, which leaves the ordering to the caller.
uint32_t gles_gpu_copy_instance(gles_context *ctx, int32_t x, int32_t y, cobj_instance *source,
                                cdeps_tracker *source_tracker, cobj_instance *destination,
                                cdeps_tracker *destination_tracker, cmar_event **event)
{
    if (event != nullptr)
        *event = nullptr;
    if (!glesp_is_image(source) || !glesp_is_image(destination))
        return 3;
    if (!gles_frame_begin_transfer_batch(ctx))
        return 2;
    gles_frame_state *fs = ctx->frame_state;
    gles_cmd_batch *batch = fs->transfer_batch;
    uint32_t status = gles_gpu_copy_keep_source(ctx, batch, source, source_tracker);
    if (status == 0)
        status = gles_gpu_copy_keep_destination(ctx, batch, destination, destination_tracker);
    if (status != 0) {
        // What the batch already holds still goes to the GPU.
        (void)gles_gpu_copy_submit_transfer(ctx);
        return status;
    }
    const auto *from = reinterpret_cast<const cobj_image_instance *>(source);
    const int32_t width = static_cast<int32_t>(from->width), height = static_cast<int32_t>(from->height);
    gfx_blit_record record = {};
    record.source = source;
    record.destination = destination;
    // The target rectangle has the source's size: a 64 by 32 source copied to (8, 4) fills the
    // corners (8, 4) to (72, 36). The aspects are taken from the destination's format.
    record.region = {
        {0, 0, width, height}, {x, y, x + width, y + height}, gles_gpu_copy_aspects(glesp_word(destination))};
    status = gfx_cmd_blit_image(&fs->transfer, &record);
    if (status != 0) {
        gles_gpu_copy_drop_transfer(ctx);
        return status;
    }
    cmar_event *done = nullptr;
    // The event must be retained before submitting, because a failed submission lets go of the
    // batch that owns it. A batch without an event still copies, so a caller can get status 0
    // together with a null event.
    if (event != nullptr && batch->event != nullptr) {
        done = batch->event;
        cmar_event_retain(done);
    }
    status = gles_gpu_copy_submit_transfer(ctx);
    if (status != 0 && done != nullptr) {
        // The dropped batch completed its event; nothing is left to wait
        // for once it has.
        (void)cmar_wait_for_events(1, &done);
        cmar_event_release(done);
        done = nullptr;
    }
    if (event != nullptr)
        *event = done;
    return status;
}

// Gives up the transfer batch without submitting it. The pointer is cleared so that the frame
// state keeps no reference it has already released; calling this with no batch open does nothing.
void gles_gpu_copy_drop_transfer(gles_context *ctx)
{
    gles_frame_state *fs = ctx->frame_state;
    if (fs->transfer_batch != nullptr) {
        gles_cmd_batch_release(fs->transfer_batch);
        fs->transfer_batch = nullptr;
    }
}

// Makes the batch hold the instance and refer to its memory until the batch is done with its
// resources. The caller's own reference is untouched, so it may release the instance as soon as
// the batch has been submitted.
uint32_t gles_gpu_copy_keep_instance(gles_cmd_batch *batch, cobj_instance *instance)
{
    cobj_instance_retain(instance);
    uint32_t status = gles_cmd_batch_add_resource(batch, instance, glesp_release_instance);
    // The batch did not take the reference, so it is given back here. Once the add has succeeded
    // the reference belongs to the batch, and a later failure in this function must not release it
    // again.
    if (status != 0) {
        cobj_instance_release(instance);
        return status;
    }
    if (cobj_instance_has_memory_flag(instance) == 0)
        return 0;
    // At most four handles are asked for, which is the size of the array; a count of zero adds no
    // memory references and still succeeds.
    uint64_t handles[4] = {};
    const uint64_t count = cobj_instance_get_memory_handles(instance, handles, 4);
    return count != 0 ? gles_cmd_batch_add_memory_refs(batch, handles, static_cast<uint32_t>(count), 0) : 0;
}

// Registers the batch as a reader in the tracker, with its event as the point of completion, and
// only then holds the instance. If the dependency fails, the instance is not retained at all.
uint32_t gles_gpu_copy_keep_source(gles_context *ctx, gles_cmd_batch *batch, cobj_instance *instance,
                                   cdeps_tracker *tracker)
{
    const uint32_t status =
        tracker != nullptr ? gles_frame_add_read_dependency(ctx, tracker, batch->deps[0], batch->event, batch) : 0;
    return status == 0 ? gles_gpu_copy_keep_instance(batch, instance) : status;
}

// The counterpart of gles_gpu_copy_keep_source for the side that is written: the dependency is a
// write, so the tracker afterwards knows the batch's event as something to wait for before the
// content is used.
uint32_t gles_gpu_copy_keep_destination(gles_context *ctx, gles_cmd_batch *batch, cobj_instance *instance,
                                        cdeps_tracker *tracker)
{
    const uint32_t status =
        tracker != nullptr ? gles_frame_add_write_dependency(ctx, tracker, batch->deps[0], batch->event, batch) : 0;
    return status == 0 ? gles_gpu_copy_keep_instance(batch, instance) : status;
}

// Takes an instance of the surface whose old content may be thrown away, and prepares it as the
// batch's target. The result is non-null exactly when the status is 0, and the caller then owns a
// reference separate from the one the batch holds.
cobj_instance *gles_gpu_copy_acquire_destination(gles_context *ctx, gles_cmd_batch *batch, cobj_template *surface,
                                                 cdeps_tracker *tracker, uint32_t *status)
{
    cobj_instance *instance = nullptr;
    uint8_t fresh = 0;
    *status = cdeps_tracker_acquire_instance_discarding(tracker, surface, &instance, &fresh);
    // A successful call that yields no instance is turned into an error, so the code below can
    // rely on status 0 meaning there is an instance.
    if (*status == 0 && instance == nullptr)
        *status = 2;
    if (*status == 0) {
        cobj_instance_mark_written(instance, &gles_gpu_copy_written_whole, nullptr, nullptr);
        *status = gles_gpu_copy_keep_destination(ctx, batch, instance, tracker);
    }
    if (*status != 0 && instance != nullptr) {
        cobj_instance_release(instance);
        instance = nullptr;
    }
    return instance;
}

// Gives the blit's aspect bits: 2 for depth, 4 for stencil, and 1 when the format has neither. A
// combined depth and stencil format gives 6; a format without a description gives 1.
uint8_t gles_gpu_copy_aspects(cobj_format word)
{
    uint8_t kind = 0;
    const cobj_gpu_format_desc *desc = cobj_gpu_format_get_desc(cobj_gpu_format_from_format(word, &kind));
    const uint32_t flags = desc != nullptr ? desc->flags : 0;
    const uint8_t aspects =
        ((flags & COBJ_GPU_FORMAT_DEPTH) != 0 ? 2 : 0) | ((flags & COBJ_GPU_FORMAT_STENCIL) != 0 ? 4 : 0);
    return aspects != 0 ? aspects : 1;
}

// Describes the image instance's planes by address for the GPU. The output is cleared before the
// check, so a status of 3 leaves a blank description, not stale fields.
uint32_t gles_fill_surface_desc(cobj_instance *instance, gfx_surface_desc *out)
{
    gfx_surface_desc_clear(out);
    if (!glesp_is_image(instance))
        return 3;
    const auto *image = reinterpret_cast<const cobj_image_instance *>(instance);
    out->width = image->width;
    out->height = image->height;
    // A depth of 0 is reported as 1, so the description always has at least one slice.
    out->depth = image->depth != 0 ? image->depth : 1;
    out->samples = 1;
    const uint32_t planes = cobj_format_get_plane_count(&image->format);
    // Bounded by both the format's plane count and the room in the description; planes beyond the
    // count stay cleared.
    for (uint32_t i = 0; i < planes && i < GFX_PLANES; i++) {
        const cobj_memory_range &range = image->planes[i];
        gfx_plane &plane = out->colour.planes[i];
        plane.address = range.address + range.offset;
        plane.size = static_cast<uint32_t>(range.size);
        plane.row_stride = static_cast<uint32_t>(range.row_stride);
        plane.layer_stride = range.slice_stride;
    }
    return 0;
}

// Returns the context's converter with a reference added, or null when there is none. Each
// successful call needs a matching gles_surface_converter_release. Relaxed order is enough for the
// increment, because the context's own reference keeps the object alive meanwhile.
gles_converter *gles_context_get_converter(gles_context *ctx)
{
    gles_converter *converter = ctx->surface_converter;
    if (converter != nullptr)
        __atomic_add_fetch(&converter->refcount, 1u, __ATOMIC_RELAXED);
    return converter;
}

// Submits the copy and returns without waiting for it. The completion can only be followed through
// the destination's tracker, so a caller that needs the result must wait on that one.
uint32_t gles_converter_gpu_copy(gles_converter *converter, cobj_instance *source, cdeps_tracker *source_tracker,
                                 cobj_instance *destination, cdeps_tracker *destination_tracker)
{
    return gles_gpu_copy_instance(converter->context, 0, 0, source, source_tracker, destination, destination_tracker,
                                  nullptr);
}

// Copies and returns only when a successful copy is complete. QFBC on either side takes the GPU
// path; otherwise the CPU copies, after the source's pending writes have finished. Every failure
// is reported as 1, whatever the inner status was.
uint32_t gles_converter_copy(gles_context *ctx, gles_converter *converter, cobj_instance *source,
                             cdeps_tracker *source_tracker, cobj_instance *destination)
{
    if (!gles_pixel_format_is_qfbc(glesp_word(source)) && !gles_pixel_format_is_qfbc(glesp_word(destination))) {
        if (source_tracker != nullptr && gles_tracker_flush_and_wait_writes(ctx, source_tracker) != 0)
            return 1;
        cobj_region to, from;
        cobj_region_init(&to, destination);
        cobj_region_init(&from, source);
        return cobj_region_copy(&to, &from) == 0 ? 0 : 1;
    }
    // The caller passes no tracker for the destination, so this local one records the copy's write
    // and gives the function something to wait on.
    cdeps_tracker temporary;
    cdeps_tracker_init(&temporary, converter->device_context);
    uint32_t status = gles_converter_gpu_copy(converter, source, source_tracker, destination, &temporary);
    if (status == 0)
        status = cdeps_tracker_wait_writes(&temporary);
    cdeps_tracker_term(&temporary);
    return status == 0 ? 0 : 1;
}

// Wraps the memory of a linear, block-compressed instance as a surface with one texel per block,
// without copying. Other instances give null. The alias keeps the instance alive through a
// reference that glesp_alias_release drops.
cobj_template *gles_converter_make_block_alias(cctx_device_context *device, cobj_instance *instance)
{
    if (!glesp_is_image(instance))
        return nullptr;
    auto *image = reinterpret_cast<cobj_image_instance *>(instance);
    const cobj_format word = image->format;
    if (cobj_format_layout(word) != COBJ_LAYOUT_LINEAR || cobj_format_is_compressed(&word) == 0)
        return nullptr;
    uint32_t block[3] = {1, 1, 1};
    cobj_format_get_plane_block_size(&word, 0, block);
    const uint32_t bw = block[0] != 0 ? block[0] : 1, bh = block[1] != 0 ? block[1] : 1;
    const uint32_t bits = cobj_format_get_plane_bits_per_block(&word, 0);
    // Sizes are rounded up so that a partial block at the edge gets a texel: with 4 by 4 blocks,
    // 130 by 50 texels become 33 by 13. The divisors were raised from 0 to 1 above, which rules
    // out a division by zero.
    const uint32_t width = (image->width + bw - 1) / bw, height = (image->height + bh - 1) / bh;
    cobj_format alias_word = word;
    // The integer format must be as wide as a block, so that a texel copy moves the bits
    // unchanged: four 16-bit channels for 64 bits, four 32-bit channels for 128.
    if (bits == 64)
        alias_word =
            gles_format_build_pixel_format(GLES_SPF_RGBA16UI, width, height, COBJ_LAYOUT_LINEAR, false, false, 0);
    else if (bits == 128)
        alias_word =
            gles_format_build_pixel_format(GLES_SPF_RGBA32UI, width, height, COBJ_LAYOUT_LINEAR, false, false, 0);
    // Retained before the wrap, because the alias may drop this reference through its callback
    // from then on. If no alias is made, the reference is given back here instead.
    cobj_instance_retain(instance);
    cobj_image_surface_template *alias =
        cobj_image_surface_wrap_memory(device, width, height, 1, alias_word, glesp_alias_layout, 1, image->planes,
                                       nullptr, glesp_alias_release, instance);
    if (alias == nullptr) {
        cobj_instance_release(instance);
        return nullptr;
    }
    return &alias->base;
}

// Writes host pixels into a region. A target in a plain layout is written directly by the CPU; a
// compressed layout, or raw blocks, goes through a linear staging surface and a GPU copy. An event
// is returned only for the GPU copy, and the caller then has to release it.
uint32_t gles_converter_write_region(gles_converter *converter, const cobj_host_image *source,
                                     const cobj_region *destination, uint8_t raw_blocks, cmar_event **event)
{
    if (event != nullptr)
        *event = nullptr;
    cobj_instance *target = destination->instance;
    if (!glesp_is_image(target))
        return 1;
    if (!glesp_compressed_layout(target) && raw_blocks == 0)
        return static_cast<uint32_t>(cobj_region_write(destination, source));

    cctx_device_context *device = converter->device_context;
    const uint64_t flags = gles_texture_memory_flags(glesp_upload_memory);
    cobj_format word = glesp_word(target);
    // Ordinary pixels are staged in the target's format with a linear layout. Raw blocks keep the
    // word as it is; the target must then already be linear and block-compressed, since both sides
    // need a block alias.
    if (raw_blocks == 0)
        gles_pixel_format_set_layout(&word, COBJ_LAYOUT_LINEAR);
    cobj_template *surface = nullptr;
    cobj_instance *staged = nullptr;
    if (!glesp_make_surface(device, flags, destination->width, destination->height, 1, word, glesp_staging_layout,
                            &surface, &staged))
        return 1;
    cobj_region whole;
    cobj_region_init(&whole, staged);
    uint32_t result = static_cast<uint32_t>(cobj_region_write(&whole, source));
    // Raw blocks go as integer texels between the two surfaces' aliases, at
    // the region's position in blocks.
    cobj_template *from_alias = nullptr, *to_alias = nullptr;
    cobj_instance *from = staged, *to = target;
    int32_t x = static_cast<int32_t>(destination->x), y = static_cast<int32_t>(destination->y);
    if (result == 0 && raw_blocks != 0) {
        from = glesp_alias_instance(device, staged, &from_alias);
        // The second alias is tried only if the first was made, so one null test on the target
        // side catches either failure.
        to = from != nullptr ? glesp_alias_instance(device, target, &to_alias) : nullptr;
        if (to == nullptr) {
            result = 1;
        } else {
            uint32_t block[3] = {1, 1, 1};
            cobj_format_get_plane_block_size(&word, 0, block);
            // Texel positions become block positions: with 4 by 4 blocks, (16, 8) becomes (4, 2).
            // The division truncates, so a raw region has to start on a block boundary.
            x /= static_cast<int32_t>(block[0] != 0 ? block[0] : 1);
            y /= static_cast<int32_t>(block[1] != 0 ? block[1] : 1);
        }
    }
    // The staging surface is new and the caller orders the target's work,
    // so neither side needs a tracker.
    if (result == 0 && gles_gpu_copy_instance(converter->context, x, y, from, nullptr, to, nullptr, event) != 0)
        result = 1;
    if (raw_blocks != 0) {
        glesp_drop_surface(from_alias, from != staged ? from : nullptr);
        glesp_drop_surface(to_alias, to != target ? to : nullptr);
    }
    // Dropping the staging surface here is possible although the GPU may still be reading it,
    // because the submitted batch holds its own reference on the instance.
    glesp_drop_surface(surface, staged);
    return result;
}

uint32_t gles_converter_write_region_wait(gles_converter *converter, const cobj_host_image *source,
                                          const cobj_region *destination, uint8_t raw_blocks)
{
    cmar_event *done = nullptr;
    uint32_t result = gles_converter_write_region(converter, source, destination, raw_blocks, &done);
    // A null event means there is nothing to wait for: either the CPU wrote the region directly,
    // or the write failed and the result already says so.
    if (done != nullptr) {
        if (cmar_wait_for_events(1, &done) != 0)
            result = 1;
        cmar_event_release(done);
    }
    return result;
}

// Moves the instance's version on before writing, so that the change can be noticed by holders of
// the older version. The event pointer is required here, unlike in gles_converter_write_region,
// and may come back null on success.
uint32_t gles_image_write_region_versioned(gles_context *ctx, const cobj_host_image *source,
                                           const cobj_region *destination, uint8_t raw_blocks, cmar_event **event)
{
    *event = nullptr;
    cobj_instance *instance = destination->instance;
    if (instance->ops.mark_written != nullptr)
        instance->ops.mark_written(instance, nullptr, nullptr);
    else
        cobj_instance_bump_version(instance, nullptr, nullptr);
    gles_converter *converter = gles_context_get_converter(ctx);
    if (converter == nullptr)
        return 1;
    const uint32_t result = gles_converter_write_region(converter, source, destination, raw_blocks, event);
    gles_surface_converter_release(converter);
    return result;
}

// Yields an instance that can be read without QFBC: the instance itself once its writes are done,
// or a linear copy of it. Either way the caller gets a reference to release, and on failure the
// output is null.
uint32_t gles_image_get_readable_instance(gles_context *ctx, cobj_instance *instance, cdeps_tracker *tracker,
                                          cobj_instance **out)
{
    *out = nullptr;
    if (!glesp_is_image(instance) || !gles_pixel_format_is_qfbc(glesp_word(instance))) {
        const uint32_t status = tracker != nullptr ? gles_tracker_flush_and_wait_writes(ctx, tracker) : 0;
        if (status != 0)
            return status;
        cobj_instance_retain(instance);
        *out = instance;
        return 0;
    }
    const auto *image = reinterpret_cast<const cobj_image_instance *>(instance);
    cobj_format word = image->format;
    gles_pixel_format_set_layout(&word, COBJ_LAYOUT_LINEAR);
    cobj_template *surface = nullptr;
    cobj_instance *linear = nullptr;
    if (!glesp_make_surface(ctx->device_context, gles_texture_memory_flags(glesp_readback_memory), image->width,
                            image->height, 1, word, glesp_readback_layout, &surface, &linear))
        return 2;
    gles_converter *converter = gles_context_get_converter(ctx);
    const uint32_t result = converter != nullptr ? gles_converter_copy(ctx, converter, instance, tracker, linear) : 1;
    gles_surface_converter_release(converter);
    if (result == 0) {
        // This reference is the caller's; the one obtained when the surface was made is given back
        // just below, on success and failure alike.
        cobj_instance_retain(linear);
        *out = linear;
    }
    glesp_drop_surface(surface, linear);
    return result == 0 ? 0 : 2;
}

// Rebuilds the level's surface in another layout: makes a new surface of the same size, copies on
// the GPU, waits, and only then swaps it in, so a failure leaves the level with its old surface.
// Returns 3 when the level has no surface. A format that is neither QFBC nor QFRC keeps its word.
uint32_t gles_level_spec_convert_layout(gles_context *ctx, gles_level_storage *level, uint64_t memory_flags,
                                        uint32_t layout_code, cdeps_tracker *tracker, cmar_event *pending)
{
    cobj_template *old_surface = level->surface;
    if (old_surface == nullptr)
        return 3;
    cobj_format word = cobj_surface_get_format(old_surface);
    if (gles_pixel_format_is_qfbc(word))
        gles_pixel_format_set_layout(&word, layout_code);
    else if (gles_pixel_format_is_qfrc(word))
        word = (word & ~glesp_qfrc_layout_mask) |
               (static_cast<uint64_t>(layout_code) << glesp_qfrc_layout_shift & glesp_qfrc_layout_mask);
    uint32_t dims[3] = {};
    cobj_surface_get_dimensions(old_surface, dims);
    cobj_template *surface = nullptr;
    cobj_instance *made = nullptr;
    if (!glesp_make_surface(ctx->device_context, memory_flags, dims[0], dims[1], dims[2] != 0 ? dims[2] : 1, word,
                            glesp_readback_layout, &surface, &made))
        return 2;
    cdeps_tracker temporary;
    cdeps_tracker_init(&temporary, ctx->device_context);
    (void)cdeps_tracker_set_state(tracker, 2);
    // The pending event is entered as a write of the old surface, so that the read dependency of
    // the copy below makes the copy wait for it.
    uint32_t status = pending != nullptr ? cdeps_tracker_add_write(tracker, pending, nullptr) : 0;
    cobj_instance *old = status == 0 ? cobj_template_get_instance(old_surface) : nullptr;
    if (status == 0 && old == nullptr)
        status = 2;
    if (status == 0) {
        cobj_instance_mark_written(made, &gles_gpu_copy_written_whole, nullptr, nullptr);
        gles_converter *converter = gles_context_get_converter(ctx);
        status = converter != nullptr ? gles_converter_gpu_copy(converter, old, tracker, made, &temporary) : 2;
        gles_surface_converter_release(converter);
        // Waited for even if the copy reported an error, because the temporary tracker and the new
        // surface are torn down below. The copy's own error takes precedence over the wait's.
        const uint32_t waited = cdeps_tracker_wait_writes(&temporary);
        if (status == 0)
            status = waited;
        cdeps_tracker_clear(tracker);
    }
    // The local reference on the new surface is dropped below on success too, so the level has to
    // hold one of its own.
    if (status == 0)
        (void)gles_level_storage_set_surface(level, surface);
    if (old != nullptr)
        cobj_instance_release(old);
    cdeps_tracker_term(&temporary);
    glesp_drop_surface(surface, made);
    return status;
}

// Draws a source rectangle into a newly acquired instance of the destination and returns that
// instance retained, or null on failure. It does not wait for the GPU; later users are ordered
// through the destination's tracker.
cobj_instance *gles_blit_from_framebuffer(gles_context *ctx, cobj_instance *source, gles_copy_corners source_rect,
                                          uint32_t source_layer, cdeps_tracker *source_tracker,
                                          cobj_template *destination, gles_copy_corners destination_rect,
                                          uint32_t destination_layer, cdeps_tracker *destination_tracker,
                                          uint32_t rotation, uint8_t y_flip)
{
    // The corners already carry the read's mirroring; the layers are those
    // of the surfaces' own instances.
    (void)source_layer;
    (void)destination_layer;
    (void)rotation;
    (void)y_flip;
    if (!gles_frame_begin_transfer_batch(ctx))
        return nullptr;
    gles_frame_state *fs = ctx->frame_state;
    gles_cmd_batch *batch = fs->transfer_batch;
    uint32_t status = gles_gpu_copy_keep_source(ctx, batch, source, source_tracker);
    cobj_instance *drawn =
        status == 0 ? gles_gpu_copy_acquire_destination(ctx, batch, destination, destination_tracker, &status)
                    : nullptr;
    if (status == 0) {
        gfx_blit_record record = {};
        record.source = source;
        record.destination = drawn;
        // Both rectangles are passed on as corners, not as origin and size, so they may differ in
        // size or run backwards to mirror the image. Only aspect 1 is copied, so depth and stencil
        // are not handled here.
        record.region = {{source_rect.x0, source_rect.y0, source_rect.x1, source_rect.y1},
                         {destination_rect.x0, destination_rect.y0, destination_rect.x1, destination_rect.y1},
                         1};
        status = gfx_cmd_blit_image(&fs->transfer, &record);
    }
    if (status == 0) {
        // A failed submission has reported itself and let go of the batch.
        status = gles_gpu_copy_submit_transfer(ctx);
    } else {
        // Reached when preparing or recording failed, so nothing was submitted: the error has to
        // be set here and the unfinished batch dropped.
        gles_set_error_from_status(ctx, status);
        gles_gpu_copy_drop_transfer(ctx);
    }
    if (status != 0) {
        if (drawn != nullptr)
            cobj_instance_release(drawn);
        return nullptr;
    }
    return drawn;
}

// Converts a level with a tracker of its own, into which only the pending upload is entered. The
// tracker can live on the stack because the conversion waits for its copy before returning. Note
// that the layout and memory flags come in the opposite order in gles_level_spec_convert_layout.
uint32_t gles_level_storage_convert_layout(gles_context *ctx, gles_level_storage *storage, uint32_t layout,
                                           uint64_t memory_flags)
{
    // Its callers flushed the image's own work; what is left to wait for
    // is the level's last upload.
    cdeps_tracker tracker;
    cdeps_tracker_init(&tracker, ctx->device_context);
    const uint32_t status =
        gles_level_spec_convert_layout(ctx, storage, memory_flags, layout, &tracker, storage->pending_event);
    cdeps_tracker_term(&tracker);
    return status;
}
