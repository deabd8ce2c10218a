// Texel uploads into texture images. Client memory is written by the CPU
// once the destination's GPU work is done; an unpack buffer is read by a
// CPU job ordered after the buffer's writers; the read framebuffer is
// copied by the GPU into render-target formats and by the CPU otherwise.

#include "gles/objects/vexa_gles_texture_upload.h"

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/framebuffer/vexa_gles_fb_copy_source.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_buffer_messages.h"
#include "gles/objects/vexa_gles_image.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_tex_image.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_transfer_layout.h"
#include "memory/vexa_cmem.h"
#include "memory/vexa_cmem_gpu.h"
#include "surfaces/vexa_cobj_region.h"

namespace {

// A format without a descriptor counts as lacking the flag, so callers can pass one unchecked.
// With several bits in `flag`, one match is enough.
bool glesp_has_flag(uint32_t spf, uint32_t flag)
{
    const gles_format_desc *d = gles_format_desc_get(spf);
    return d != nullptr && (d->flags & flag) != 0;
}

// A writer's result as the GL error: 1 is out of CPU memory, anything else
// a conversion the data cannot take.
void glesp_report_write_result(gles_context *ctx, uint32_t result)
{
    // The writers' numbering is not the status numbering: a writer's 1 becomes status 2, the same
    // status this code sends when cmem_heap_alloc fails.
    if (result == 1)
        gles_set_error_from_status(ctx, 2);
    else
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PACKED_TYPE_MISMATCH);
}

// Marks the instance as changed after a CPU copy, through its own hook if it has one and by a
// plain version bump otherwise. glesp_write_from_framebuffer calls it after the copy has
// succeeded, so a failed copy leaves the version alone.
void glesp_advance_version(cobj_instance *instance)
{
    if (instance->ops.mark_written != nullptr)
        instance->ops.mark_written(instance, nullptr, nullptr);
    else
        cobj_instance_bump_version(instance, nullptr, nullptr);
}

// Shared-exponent storage takes float data packed first: 0 or the writer's
// result (1 when the packed copy cannot be had).
uint32_t glesp_write_rgb9e5(gles_context *ctx, const cobj_host_image *host, const cobj_region *destination,
                            cmar_event **event)
{
    // The cast on the first factor makes the whole product 64-bit. At 4 bytes a texel, 16x8x1
    // gives 512 bytes.
    const uint64_t bytes = static_cast<uint64_t>(destination->width) * destination->height * destination->depth * 4;
    void *packed = bytes != 0 ? cmem_heap_alloc(ctx->heap, bytes) : nullptr;
    // An empty region counts as written: it returns 0 with no event. A null pointer for a region
    // that is not empty is a failed allocation, which the caller reports as out of memory.
    if (packed == nullptr)
        return bytes != 0 ? 1 : 0;
    // The packed copy has no padding. The row pitch is in bits but the slice pitch is in bytes, so
    // 16x8 gives 16 * 32 = 512 bits a row and 16 * 8 * 4 = 512 bytes a slice.
    const cobj_host_image image = {
        reinterpret_cast<uint64_t>(packed), 32, static_cast<int32_t>(destination->width * 32),
        static_cast<int32_t>(destination->width * destination->height * 4),
        gles_format_build_pixel_format(GLES_SPF_RGB9_E5, destination->width, destination->height, 2, true, false, 0)};
    gles_pack_rgb9e5(destination->width, destination->height, destination->depth, &image, host);
    const uint32_t result = gles_image_write_region_versioned(ctx, &image, destination, 0, event);
    cmem_heap_free(packed);
    return result;
}

// Client memory and unpack buffers (source kinds 2 and 1).
cobj_instance *glesp_write_from_memory(gles_context *ctx, cobj_template *surface, cobj_region destination, bool whole,
                                       cdeps_tracker *tracker, gles_spf transfer, const void *source,
                                       uint32_t source_kind, cdeps_tracker *unpack_tracker, cmar_event **event)
{
    // From here on this function owns a reference to the destination instance. Failure exits below
    // must release it, and a success hands it to the caller, which releases it after use.
    uint32_t status = gles_tracker_acquire_instance(tracker, surface, whole ? 1 : 0, &destination.instance);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return nullptr;
    }
    cobj_instance *instance = destination.instance;
    // The palette block carries its own layout.
    const bool paletted = glesp_has_flag(transfer, GLES_SPF_CAP_PALETTED);
    // For paletted data this stays zero. The client-memory path does not read it in that case,
    // because the paletted branch returns before the host image is built.
    gles_transfer_layout layout = {};
    if (!paletted) {
        gles_pixel_store store;
        gles_get_unpack_state(ctx, &store, static_cast<int32_t>(destination.width),
                              static_cast<int32_t>(destination.height));
        if (gles_transfer_layout_compute(&layout, transfer, destination.width, destination.height, destination.depth,
                                         &store) != 0) {
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_EXECUTION_FAILED);
            cobj_instance_release(instance);
            return nullptr;
        }
    }
    // This branch returns before the CPU wait further down. The job gets both trackers instead, so
    // the copy is ordered against the buffer's writers and the destination's users without
    // stalling the caller.
    if (source_kind == GLES_SOURCE_UNPACK_BUFFER) {
        const auto *unpack = static_cast<const gles_unpack_source *>(source);
        // The job wants its row pitch in bytes, while the layout keeps it in bits: 64 texels of 32
        // bits are 2048 bits, so 256 bytes.
        const gles_transfer_store host = {layout.format,
                                          static_cast<int32_t>(layout.row_pitch_bits / 8),
                                          static_cast<int32_t>(layout.image_stride),
                                          layout.total_size,
                                          0,
                                          0};
        // The skipped rows and texels go into the buffer offset, not into the store: offset 100
        // with a skip of 64 starts reading at byte 164.
        const gles_buffer_range_ref range = {static_cast<cobj_instance *>(unpack->buffer),
                                             unpack->offset + layout.skip_offset};
        if (!gles_pixel_transfer_job_submit(ctx, range, unpack_tracker, &host, &destination, tracker, 0,
                                            GLES_TRANSFER_UNPACK, event, source_kind)) {
            cobj_instance_release(instance);
            return nullptr;
        }
        return instance;
    }
    // Queued GPU work may still use the destination's texels, so the CPU must not touch them
    // before this wait ends. Waiting here and not deferring the write also fits GL's rule that
    // client memory may be reused once the call returns.
    status = gles_tracker_flush_and_wait_all(ctx, tracker);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        cobj_instance_release(instance);
        return nullptr;
    }
    const cobj_format word = cobj_surface_get_format(surface);
    if (paletted) {
        // Here `source` is not texels but the gles_upload_buffer filled by
        // gles_compressed_paletted_tex_image_2d. That function moves the block's offset from level
        // to level, so the pointer stays the same for the whole mip chain.
        const gles_paletted_source from = {static_cast<gles_upload_buffer *>(const_cast<void *>(source)),
                                           0,
                                           0,
                                           0,
                                           destination.width,
                                           destination.height,
                                           destination.depth};
        if (gles_paletted_upload_schedule(ctx, nullptr, &from, &destination, tracker, transfer, event) == 0) {
            cobj_instance_release(instance);
            return nullptr;
        }
        return instance;
    }
    // The skip is added to the base address, so the writer sees the first wanted texel at the
    // origin. The row pitch stays in bits and the image stride in bytes.
    const cobj_host_image host = {
        reinterpret_cast<uint64_t>(source) + layout.skip_offset, static_cast<int32_t>(layout.bits_per_pixel),
        static_cast<int32_t>(layout.row_pitch_bits), static_cast<int32_t>(layout.image_stride), layout.format};
    cmar_event *written = nullptr;
    uint32_t result;
    // Packing is needed when the storage is shared-exponent and the incoming data is not. Data
    // that already comes as RGB9_E5 takes the ordinary writer and skips the extra allocation.
    if (transfer != GLES_SPF_RGB9_E5 && gles_pixel_format_is_rgb9e5(word))
        result = glesp_write_rgb9e5(ctx, &host, &destination, &written);
    else
        result = gles_image_write_region_versioned(ctx, &host, &destination, 0, &written);
    if (result != 0) {
        glesp_report_write_result(ctx, result);
        cobj_instance_release(instance);
        return nullptr;
    }
    // The writer may succeed without an event. Then nothing is tracked, `*event` stays null, and
    // the caller records no upload event.
    if (written != nullptr) {
        // Adding the event to the destination's tracker as a write lets later users of the surface
        // wait for it. If this or the context tracking fails, both event and instance are released
        // and null is returned. On success the event's reference passes out through `*event`.
        status = cdeps_tracker_add_write(tracker, written, nullptr);
        if (status == 0)
            status = gles_context_track_gpu_event(ctx, written);
        if (status != 0) {
            gles_set_error_from_status(ctx, status);
            cmar_event_release(written);
            cobj_instance_release(instance);
            return nullptr;
        }
        *event = written;
    }
    return instance;
}

// The rotated CPU copy reads a linear source through a turned view: 0, or
// a writer's result.
uint32_t glesp_copy_rotated(const cobj_region *destination, cobj_region from, uint32_t rotation, uint8_t y_flip)
{
    // The layout is checked before mapping, so the refusal has nothing to undo. Its result 3 is
    // not 1, so glesp_report_write_result turns it into an invalid operation, not out of memory.
    const cobj_format word = reinterpret_cast<const cobj_image_instance *>(from.instance)->format;
    // The strides of a tiled plane cannot be turned.
    if (cobj_format_layout(word) != COBJ_LAYOUT_LINEAR)
        return 3;
    // These are the sizes in the source's own orientation, as gles_texture_rotated_source expects.
    // For a quarter turn the destination has them swapped.
    const uint32_t width = from.width, height = from.height;
    cobj_host_image view = {};
    cobj_mapping mapping = {};
    if (cobj_instance_map_region_view(from.instance, 0, &view, &from, &mapping) != 0)
        return 1;
    // The texels may come from the GPU, so the CPU's view of the mapping has to be brought up to
    // date before the first read.
    cmem_mapping_sync_to_cpu(&mapping.map);
    // Moves the base to the region's first texel. Element and row pitches are bits, hence the
    // division by 8, while the slice pitch is already bytes and is added after it. With x 4, y 2,
    // 32-bit texels and rows of 2048 bits, the step is (128 + 4096) / 8 = 528 bytes.
    view.base +=
        (static_cast<int64_t>(from.x) * view.element_pitch + static_cast<int64_t>(from.y) * view.row_pitch) / 8 +
        static_cast<int64_t>(from.z) * view.slice_pitch;
    const cobj_host_image turned = gles_texture_rotated_source(&view, width, height, rotation, y_flip);
    const int result = cobj_region_write(destination, &turned);
    cobj_unmap_memory(&mapping);
    return static_cast<uint32_t>(result);
}

// The read framebuffer (source kind 0): `from` is the read attachment's
// region, `source_tracker` its tracker.
cobj_instance *glesp_write_from_framebuffer(gles_context *ctx, cobj_template *surface, cobj_region destination,
                                            bool whole, cdeps_tracker *tracker, const cobj_region *from,
                                            cdeps_tracker *source_tracker)
{
    // Without a read framebuffer object the copy is taken as neither turned nor flipped.
    const gles_framebuffer *read = ctx->fb.read;
    const uint32_t rotation = read != nullptr ? read->rotation & 3u : 0;
    const uint8_t y_flip = read != nullptr && read->y_flip != 0 ? 1 : 0;
    // The lookup gives a reference that must be passed on or dropped. If source and destination
    // are the same slice of the same instance, it is returned as the result with no copy and no
    // version change. Otherwise it is released, and the path chosen below gets its own.
    cobj_instance *current = cobj_template_get_instance(surface);
    if (current != nullptr && current == from->instance && from->z == destination.z)
        return current;
    cobj_instance_release(current);
    const cobj_format word = cobj_surface_get_format(surface);
    const gles_spf spf = gles_format_spf(gles_format_from_pixel_format(&word));
    // The GPU blit takes neither layers nor a transposition: a copy between
    // slices of 3D surfaces, or from a surface turned a quarter, would land
    // in slice 0 or come out stretched, so the CPU makes those (a compressed
    // layout, which only the GPU writes, has no 3D surfaces).
    const bool turned = (rotation & 1u) != 0 && !gles_pixel_format_is_compressed_layout(word, false);
    const bool blit_fits = from->z == 0 && destination.z == 0 && !turned;
    if (destination.depth == 1 && blit_fits && glesp_has_flag(spf, GLES_SPF_CAP_RENDER_TARGET)) {
        // The source rectangle is given as two corners whose order carries the mirroring. The
        // destination's corners stay in rising order with exclusive ends: x 8 and width 16 give 8
        // and 24.
        const gles_copy_corners corners = gles_texture_rotated_corners(
            static_cast<int32_t>(from->x), static_cast<int32_t>(from->y), static_cast<int32_t>(from->width),
            static_cast<int32_t>(from->height), rotation, y_flip);
        const gles_copy_corners to = {static_cast<int32_t>(destination.x), static_cast<int32_t>(destination.y),
                                      static_cast<int32_t>(destination.x + destination.width),
                                      static_cast<int32_t>(destination.y + destination.height)};
        cobj_instance *drawn = gles_blit_from_framebuffer(ctx, from->instance, corners, from->z, source_tracker,
                                                          surface, to, destination.z, tracker, rotation, y_flip);
        if (drawn == nullptr)
            gles_set_error_from_status(ctx, 2);
        return drawn;
    }
    // Each step runs only while the status is 0, so the single error exit below reports the first
    // failure. Both the wait on the destination and a readable source have to be in place before
    // the CPU copies.
    uint32_t status = gles_tracker_acquire_instance(tracker, surface, whole ? 1 : 0, &destination.instance);
    if (status == 0)
        status = gles_tracker_flush_and_wait_all(ctx, tracker);
    cobj_instance *readable = nullptr;
    if (status == 0)
        status = gles_image_get_readable_instance(ctx, from->instance, source_tracker, &readable);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        // The instance began as null in gles_texture_write_region, so a value here means that the
        // acquire gave a reference which has to go back.
        if (destination.instance != nullptr)
            cobj_instance_release(destination.instance);
        return nullptr;
    }
    // The copy keeps the attachment's offsets and sizes but reads from the readable instance,
    // which may differ from the attachment's own. That instance is a separate reference, dropped
    // right after the copy whatever its result.
    cobj_region source = *from;
    source.instance = readable;
    // An upright source can be copied region to region. A rotation or a flip needs the turned
    // view, which works on linear layouts alone.
    const uint32_t result = rotation == 0 && y_flip == 0
                                ? static_cast<uint32_t>(cobj_region_copy(&destination, &source))
                                : glesp_copy_rotated(&destination, source, rotation, y_flip);
    cobj_instance_release(readable);
    if (result != 0) {
        glesp_report_write_result(ctx, result);
        cobj_instance_release(destination.instance);
        return nullptr;
    }
    // Comes after the result check, so readers of the version see a change only when new texels
    // are in place.
    glesp_advance_version(destination.instance);
    return destination.instance;
}

} // namespace

// Returns the rectangle as start and end corners, where a swapped pair mirrors that axis. For x
// 10, y 20, 30 by 40, the ends are 40 and 60, and rotation 2 gives {40, 60, 10, 20}. Corners
// cannot exchange the axes: rotation 1 and a flipped rotation 2 both give {40, 20, 10, 60}. The
// blit therefore receives the rotation and the flip as well.
gles_copy_corners gles_texture_rotated_corners(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rotation,
                                               uint8_t y_flip)
{
    const int32_t r = x + width, t = y + height;
    switch (rotation & 3u) {
    case 1:
        return y_flip != 0 ? gles_copy_corners{r, t, x, y} : gles_copy_corners{r, y, x, t};
    case 2:
        return y_flip != 0 ? gles_copy_corners{r, y, x, t} : gles_copy_corners{r, t, x, y};
    case 3:
        return y_flip != 0 ? gles_copy_corners{x, y, r, t} : gles_copy_corners{x, t, r, y};
    default:
        return y_flip != 0 ? gles_copy_corners{x, t, r, y} : gles_copy_corners{x, y, r, t};
    }
}

// Turns an image without moving a texel: it picks a new first texel and new steps, so that a
// writer going through the destination row by row reads the source in turned order. Pitches are
// signed bits, and `width` and `height` are the source's sizes. The examples below use 3x2 texels
// of 8 bits with rows of 32 bits.
cobj_host_image gles_texture_rotated_source(const cobj_host_image *source, uint32_t width, uint32_t height,
                                            uint32_t rotation, uint8_t y_flip)
{
    const int64_t p = source->element_pitch, r = source->row_pitch;
    // The offsets of the last column and row from the first texel, in bits: 16 and 32 in the
    // example. A walk that goes backwards along an axis has to start there.
    const int64_t last_column = (static_cast<int64_t>(width) - 1) * p;
    const int64_t last_row = (static_cast<int64_t>(height) - 1) * r;
    const bool f = y_flip != 0;
    int64_t start = 0, texel = p, row = r;
    switch (rotation & 3u) {
    case 1:
        // The axes trade places: a step along the destination's row moves one source row.
        // Unflipped, the example starts at 16 bits, texel (2, 0), then reads (2, 1), and the next
        // destination row begins at (1, 0). The result is 2 wide and 3 high.
        start = last_column + (f ? last_row : 0);
        texel = f ? -r : r;
        row = -p;
        break;
    case 2:
        // Unflipped, the walk starts at the last texel, 16 + 32 = 48 bits or 6 bytes in, and both
        // steps are negative. With the flip the rows run forwards again, leaving a left-right
        // mirror.
        start = last_column + (f ? 0 : last_row);
        texel = -p;
        row = f ? r : -r;
        break;
    case 3:
        // The opposite quarter turn. Unflipped, the example starts 4 bytes in, at texel (0, 1),
        // steps up one source row for each texel and right one column for each destination row.
        start = f ? 0 : last_row;
        texel = f ? r : -r;
        row = p;
        break;
    default:
        // Without the flip the view equals the source. With it, reading starts at the last row and
        // goes upwards.
        start = f ? last_row : 0;
        row = f ? -r : r;
        break;
    }
    // Format and slice pitch carry over unchanged, as the turn happens within a slice. The start
    // offset is in bits and the base in bytes, hence the division.
    cobj_host_image turned = *source;
    turned.base = static_cast<uint64_t>(static_cast<int64_t>(source->base) + start / 8);
    turned.element_pitch = static_cast<int32_t>(texel);
    turned.row_pitch = static_cast<int32_t>(row);
    return turned;
}

// Common entry for the three source kinds. It returns the written instance with a reference the
// caller must release, or null on failure. What `source` points to depends on the kind: texels or
// a palette block, a gles_unpack_source, or a cobj_region of the read attachment.
cobj_instance *gles_texture_write_region(gles_context *ctx, cobj_template *surface, int32_t x, int32_t y, int32_t z,
                                         uint32_t width, uint32_t height, uint32_t depth, cdeps_tracker *tracker,
                                         gles_spf transfer, const void *source, uint32_t source_kind,
                                         cdeps_tracker *unpack_tracker, cmar_event **event)
{
    *event = nullptr;
    // True when the box starts at the origin and has the surface's full size. A 64x64x1 write to a
    // 64x64x1 surface is whole at x 0 but not at x 1. The paths pass this on when they acquire the
    // destination.
    const bool whole = x == 0 && y == 0 && z == 0 && width == cobj_surface_get_width(surface) &&
                       height == cobj_surface_get_height(surface) && depth == cobj_surface_get_depth(surface);
    // `unpack_tracker` belongs to whatever is read: the unpack buffer, or the read attachment in a
    // framebuffer copy. It can be null when nothing but client memory is read. Both dependencies
    // are added before a path starts its work.
    uint32_t status = unpack_tracker != nullptr ? gles_sync_add_wait_dependency(ctx, unpack_tracker) : 0;
    if (status == 0)
        status = gles_sync_add_wait_dependency(ctx, tracker);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return nullptr;
    }
    // The instance stays null until a path acquires one. The offsets become unsigned here, so
    // callers must have ruled out negative ones.
    const cobj_region destination = {
        nullptr, static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z), width, height, depth};
    // This path does not get `event`, which therefore stays null for framebuffer copies.
    if (source_kind == GLES_SOURCE_READ_FRAMEBUFFER)
        return glesp_write_from_framebuffer(ctx, surface, destination, whole, tracker,
                                            static_cast<const cobj_region *>(source), unpack_tracker);
    return glesp_write_from_memory(ctx, surface, destination, whole, tracker, transfer, source, source_kind,
                                   unpack_tracker, event);
}

cobj_instance *gles_texture_sub_image_3d(gles_context *ctx, gles_texture *texture, uint32_t index,
                                         cobj_template *surface, int32_t x, int32_t y, int32_t z, uint32_t width,
                                         uint32_t height, uint32_t depth, cdeps_tracker *tracker, gles_spf transfer,
                                         const void *source, uint32_t source_kind, cdeps_tracker *unpack_tracker)
{
    cmar_event *event = nullptr;
    cobj_instance *written = gles_texture_write_region(ctx, surface, x, y, z, width, height, depth, tracker, transfer,
                                                       source, source_kind, unpack_tracker, &event);
    // The upload event and the frame stamp are updated together, and only for a write that left an
    // event behind. A write that finished without one changes neither.
    if (written != nullptr && event != nullptr) {
        gles_texture_shared_set_upload_event(gles_texture_get_shared(texture), index, event);
        texture->images[index]->frame_stamp = ctx->fb.frame_counter;
    }
    // The local reference is dropped whether or not the write succeeded, once the shared part of
    // the texture has been given the event.
    if (event != nullptr)
        cmar_event_release(event);
    return written;
}

cobj_instance *gles_texture_sub_image_2d(gles_context *ctx, gles_texture *texture, uint32_t index,
                                         cobj_template *surface, int32_t x, int32_t y, uint32_t width, uint32_t height,
                                         cdeps_tracker *tracker, gles_spf transfer, const void *source,
                                         uint32_t source_kind, cdeps_tracker *unpack_tracker)
{
    return gles_texture_sub_image_3d(ctx, texture, index, surface, x, y, 0, width, height, 1, tracker, transfer, source,
                                     source_kind, unpack_tracker);
}

// The return value tells whether the write worked, and `changed` whether attaching the surface
// altered the texture. A return of 1 with `changed` at 0 is an ordinary success.
uint32_t gles_texture_write_image(gles_context *ctx, gles_texture *texture, uint32_t index, const int32_t at[3],
                                  const uint32_t size[3], gles_spf transfer, const void *source, uint32_t source_kind,
                                  cdeps_tracker *unpack_tracker, uint8_t *changed)
{
    *changed = 0;
    gles_image *image = texture->images[index];
    // Depth and stencil may live in two surfaces, and then the same source is read twice. The
    // stencil goes first, under the second tracker and with the format that picks out stencil. If
    // that fails, the depth surface is not touched; if the depth write fails later, the stencil
    // has already been written.
    if (transfer == GLES_SPF_DEPTH32F_STENCIL8 && image->stencil_surface != nullptr) {
        cobj_instance *stencil =
            gles_texture_sub_image_3d(ctx, texture, index, static_cast<cobj_template *>(image->stencil_surface), at[0],
                                      at[1], at[2], size[0], size[1], size[2], image->second_tracker,
                                      GLES_SPF_DEPTH32F_STENCIL8_READ_STENCIL, source, source_kind, unpack_tracker);
        if (stencil == nullptr)
            return 0;
        cobj_instance_release(stencil);
    }
    cobj_instance *written = gles_texture_sub_image_3d(
        ctx, texture, index, static_cast<cobj_template *>(image->surface), at[0], at[1], at[2], size[0], size[1],
        size[2], image->tracker, transfer, source, source_kind, unpack_tracker);
    if (written == nullptr)
        return 0;
    // The instance was needed only as a sign of success. The surface is attached after the last
    // write, so a failure above leaves `changed` at 0.
    cobj_instance_release(written);
    *changed = gles_texture_attach_image_surface(texture, index) ? 1 : 0;
    return 1;
}

// Cuts the rectangle to the framebuffer, one axis at a time, leaving size 0 when nothing remains.
// With a framebuffer width of 10, x -5 and width 20 become x 0 and width 15, then width 10. An x
// of 12 with width 4 keeps its position and gets width 0.
void gles_clip_copy_rect(int32_t *x, int32_t *y, int32_t *width, int32_t *height, int32_t framebuffer_width,
                         int32_t framebuffer_height)
{
    int32_t *const position[2] = {x, y};
    int32_t *const size[2] = {width, height};
    const int32_t limit[2] = {framebuffer_width, framebuffer_height};
    for (uint32_t i = 0; i < 2; i++) {
        if (*position[i] < 0) {
            // The sums are 64-bit because position and size together may exceed the 32-bit range.
            const int64_t kept = static_cast<int64_t>(*size[i]) + *position[i];
            *size[i] = kept > 0 ? static_cast<int32_t>(kept) : 0;
            *position[i] = 0;
        }
        // Must follow the cut at the origin, as it measures from the position that cut has moved
        // to 0.
        if (static_cast<int64_t>(*position[i]) + *size[i] > limit[i]) {
            const int64_t kept = static_cast<int64_t>(limit[i]) - *position[i];
            *size[i] = kept > 0 ? static_cast<int32_t>(kept) : 0;
        }
    }
}

// Copies a framebuffer rectangle into one image slice. The result is a changed flag, not a success
// flag: 0 may mean an error, an empty rectangle or a copy that altered no attachment.
uint8_t gles_texture_copy_from_framebuffer(gles_context *ctx, gles_texture *texture, uint32_t index, int32_t xoffset,
                                           int32_t yoffset, int32_t z, int32_t x, int32_t y, int32_t width,
                                           int32_t height)
{
    gles_framebuffer *read = ctx->fb.read;
    // The mask test comes before the lookup of the attachment, which is used below without a null
    // check.
    if (read == nullptr || (read->attachment_mask & read->read_buffer) == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
        return 0;
    }
    const gles_fb_attachment *point = gles_fb_attachment_for_mask(read, read->read_buffer);
    if (!gles_fb_validate_read(ctx) || gles_format_is_yuv(point->format)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
        return 0;
    }
    gles_rect rect = gles_fb_transform_rect(ctx, 1, {x, y, width, height});
    // What the clip cuts off at the origin is left unwritten in the image.
    const int32_t skipped_x = rect.x < 0 ? -rect.x : 0, skipped_y = rect.y < 0 ? -rect.y : 0;
    // The skipped amounts had to be taken before this call, which sets negative positions to 0. In
    // an unturned framebuffer, x -3 with width 10 leaves 7 columns, written from xoffset + 3.
    gles_clip_copy_rect(&rect.x, &rect.y, &rect.width, &rect.height, static_cast<int32_t>(read->width),
                        static_cast<int32_t>(read->height));
    // A rectangle wholly outside the framebuffer is no error; the image just keeps its texels.
    if (rect.width == 0 || rect.height == 0)
        return 0;
    gles_image *image = texture->images[index];
    auto *surface = static_cast<cobj_template *>(image->surface);
    gles_fb_copy_source source;
    cdeps_tracker *source_tracker = nullptr;
    if (!gles_fb_get_copy_source(ctx, cobj_surface_get_format(surface), false, &source, rect.x, rect.y, rect.width,
                                 rect.height, &source_tracker))
        return 0;
    // A quarter turn exchanges the sides of the area written: 30 by 40 in the framebuffer fills 40
    // by 30 in the texture. The source region keeps its own orientation.
    const uint32_t rotation = read->rotation & 3u;
    const bool turned = rotation == 1 || rotation == 3;
    const auto copy_width = static_cast<uint32_t>(turned ? rect.height : rect.width);
    const auto copy_height = static_cast<uint32_t>(turned ? rect.width : rect.height);
    // No transfer format is needed, since the source describes its own texels. `source.region` is
    // passed by address, so the copy source is released only after this returns, on success and
    // failure alike.
    cobj_instance *written = gles_texture_sub_image_3d(
        ctx, texture, index, surface, xoffset + skipped_x, yoffset + skipped_y, z, copy_width, copy_height, 1,
        image->tracker, GLES_SPF_NONE, &source.region, GLES_SOURCE_READ_FRAMEBUFFER, source_tracker);
    gles_fb_copy_source_release(&source);
    if (written == nullptr)
        return 0;
    cobj_instance_release(written);
    uint8_t changed = 0;
    // Views are dropped when attaching the surface reports a change, as they were made for the
    // earlier state.
    if (gles_texture_attach_image_surface(texture, index)) {
        gles_texture_release_views(texture, false);
        changed = 1;
    }
    // The bitwise OR has no short circuit, so mipmap generation gets its turn even when `changed`
    // is already 1.
    return changed | gles_texture_auto_generate_mipmaps(texture, index);
}

// Prepares a source that gles_layer_source_next can step through layer by layer. For an unpack
// buffer, `data` points at the copy inside `out` itself, so the struct must stay where it is while
// in use; a copied struct would still point into the old one.
void gles_layer_source_init(gles_layer_source *out, gles_context *ctx, gles_spf transfer, uint32_t width,
                            uint32_t height, const void *source, uint32_t source_kind)
{
    *out = {source, {}, source_kind, 0};
    // A null source and the read framebuffer have nothing to step through, so their stride stays 0
    // and the unpack state is not consulted.
    if (source == nullptr || source_kind == GLES_SOURCE_READ_FRAMEBUFFER)
        return;
    gles_pixel_store store;
    gles_get_unpack_state(ctx, &store, static_cast<int32_t>(width), static_cast<int32_t>(height));
    out->stride = gles_transfer_image_stride(ctx, transfer, &store);
    if (source_kind == GLES_SOURCE_UNPACK_BUFFER) {
        // The descriptor is copied because stepping changes its offset, and the caller's own must
        // keep its value.
        out->unpack = *static_cast<const gles_unpack_source *>(source);
        out->data = &out->unpack;
    }
}

// Moves on by one layer. For client memory the pointer itself advances; for an unpack buffer
// `data` stays put and the offset behind it grows. With a stride of 4096, the third layer is read
// 8192 bytes in.
void gles_layer_source_next(gles_layer_source *source)
{
    if (source->data == nullptr)
        return;
    if (source->kind == GLES_SOURCE_CLIENT_MEMORY)
        source->data = static_cast<const uint8_t *>(source->data) + source->stride;
    else if (source->kind == GLES_SOURCE_UNPACK_BUFFER)
        source->unpack.offset += source->stride;
}

// Writes a run of layers, each stored as an image of its own, so each is a depth 1 write at z 0.
// It stops at the first failure; layers already written stay so, and `changed` still covers them.
uint32_t gles_texture_sub_image_layers(gles_context *ctx, gles_texture *texture, uint32_t level, int32_t x, int32_t y,
                                       uint32_t first_layer, uint32_t width, uint32_t height, uint32_t layers,
                                       gles_spf transfer, const void *source, uint32_t source_kind,
                                       cdeps_tracker *unpack_tracker, uint8_t *changed)
{
    *changed = 0;
    gles_layer_source from;
    gles_layer_source_init(&from, ctx, transfer, width, height, source, source_kind);
    const bool cube_array = texture->kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY;
    // Comparing the distance from the first layer avoids forming `first_layer + layers`, which
    // could wrap. With zero layers the body does not run.
    for (uint32_t layer = first_layer; layer - first_layer < layers; layer++) {
        // In a cube map array a layer number counts faces, six to a slice: layer 8 is face 2 of
        // slice 1. Other kinds use face 0 and the layer as the slice.
        const uint32_t face = cube_array ? layer % 6 : 0;
        const uint32_t slice = cube_array ? layer / 6 : layer;
        const uint32_t index = gles_texture_image_index(level, face, slice, texture->level_count, texture->face_count);
        // Level, face and slice are tested before the array is read, so an index computed from
        // values out of range is not used.
        gles_image *image = slice < texture->layer_count && level < texture->level_count && face < texture->face_count
                                ? texture->images[index]
                                : nullptr;
        if (image == nullptr || image->surface == nullptr) {
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
            return 0;
        }
        const int32_t at[3] = {x, y, 0};
        const uint32_t size[3] = {width, height, 1};
        // gles_texture_write_image resets its flag on entry, so each layer gets a fresh one that
        // is then merged into `changed`.
        uint8_t one = 0;
        if (gles_texture_write_image(ctx, texture, index, at, size, transfer, from.data, source_kind, unpack_tracker,
                                     &one) == 0)
            return 0;
        *changed |= one;
        gles_layer_source_next(&from);
    }
    return 1;
}

namespace {

// Bytes of one level's indices: 8 or 4 bits a texel, rows of a slice packed
// together, each slice rounded up to whole bytes.
uint64_t glesp_level_index_bytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t bits)
{
    // Rounding happens once a slice, not once a row. A 5x3 slice at 4 bits is 60 bits, so 8 bytes,
    // where padded rows would take 9; a depth of 2 makes 16.
    return static_cast<uint64_t>(depth) * ((static_cast<uint64_t>(width) * height * bits + 7) / 8);
}

// Stops at 1, as mip sizes do: 5, 2, 1, 1.
uint32_t glesp_halve(uint32_t size)
{
    return size > 1 ? size >> 1 : 1;
}

// The cast relies on `ref` being the first member of gles_upload_buffer.
void glesp_destroy_upload_buffer(gles_ref *ref)
{
    gles_upload_buffer_free(reinterpret_cast<gles_upload_buffer *>(ref));
}

// Paletted data from the bound unpack buffer: `size` bytes at the offset
// the data pointer stands for, read once the buffer's writers are done.
bool glesp_read_unpack_buffer(gles_context *ctx, gles_buffer *buffer, uint64_t offset, uint32_t size, uint8_t *out)
{
    // Comes first because the checks after it read the buffer's backing and size.
    gles_buffer_sync(buffer);
    // The offset is tested before it is subtracted, so the remainder cannot wrap. In a buffer of
    // 100 bytes, offset 90 leaves 10, and a read of 16 is refused.
    if (buffer->backing == nullptr || offset > buffer->size || size > buffer->size - offset) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_INPUT_TOO_SMALL);
        return false;
    }
    if (gles_buffer_is_mapped_exclusively(buffer)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_ALREADY_MAPPED);
        return false;
    }
    // A read has to wait for the buffer's writers alone, so other pending reads need not finish.
    uint32_t status = gles_sync_add_wait_dependency(ctx, &buffer->tracker);
    if (status == 0)
        status = gles_tracker_flush_and_wait_writes(ctx, &buffer->tracker);
    cobj_mapping mapping = {};
    if (status == 0) {
        auto *backing = reinterpret_cast<cobj_buffer_instance *>(buffer->backing);
        const cobjp_gpu_mem memory = cobjp_gpu_mem_of(&backing->memory);
        // Only the requested range is mapped, so the mapping begins at `offset` and the copy below
        // adds nothing to the pointer.
        status = cobj_map_memory_range(&mapping, &memory, offset, size);
    }
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    cmem_mapping_sync_to_cpu(&mapping.map);
    memcpy(out, mapping.map.cpu, size);
    cobj_unmap_memory(&mapping);
    return true;
}

// The first failing check of a paletted image's target, sizes, level and
// border; true when all pass.
bool glesp_check_paletted(gles_context *ctx, GLenum target, GLint level, GLsizei width, GLsizei height, GLsizei depth,
                          GLint border, int32_t *kind, uint32_t *face)
{
    // Message 0 stands for success, and invalid value is the error unless the target is unknown.
    // The order of the tests decides which error is reported when several apply. `kind` is looked
    // at only for a known target.
    uint32_t error = GLES_ERROR_INVALID_VALUE, message = 0;
    const bool known = gles_texture_target_to_kind(ctx, GLES_TEXTURE_MASK_IMAGE_2D, target, kind, face);
    const bool cube = known && *kind == GLES_TEXTURE_KIND_CUBE_MAP;
    if (!known) {
        error = GLES_ERROR_INVALID_ENUM;
        message = GLES_MESSAGE_BAD_TARGET;
    } else if (width < 0) {
        message = GLES_MESSAGE_NEGATIVE_WIDTH;
    } else if (height < 0) {
        message = GLES_MESSAGE_NEGATIVE_HEIGHT;
    } else if (depth < 0) {
        message = GLES_MESSAGE_NEGATIVE_DEPTH;
    } else if (cube ? width != height || width > 4096 : width > 16383 || height > 16383) {
        // Cube faces must be square and at most 4096 wide; other targets may be up to 16383 on
        // either side.
        message = GLES_MESSAGE_BAD_DIMENSIONS;
    } else if (level > 0 || level < (cube ? -12 : -13)) {
        // The level is zero or negative here, and -n announces n + 1 levels. The lower bounds fit
        // the size limits: 4096 halves to 1 in 12 steps, 16383 in 13.
        message = GLES_MESSAGE_BAD_LEVEL;
    } else if (border != 0) {
        message = GLES_MESSAGE_BAD_BORDER;
    }
    if (message != 0)
        gles_set_error(ctx, error, message);
    return message == 0;
}

} // namespace

void gles_upload_buffer_free(gles_upload_buffer *block)
{
    // Header and data share one allocation, so this one call frees both.
    cmem_heap_free(block);
}

// Bytes of the palette plus the indices of `levels` levels, or 0 for a format without a
// descriptor. With 8-bit indices and 24-bit entries the palette takes 256 * 3 = 768 bytes; three
// levels from 4x4 add 16 + 4 + 1, giving 789.
uint64_t gles_paletted_image_size(gles_spf format, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels)
{
    const gles_format_desc *row = gles_format_desc_get(format);
    if (row == nullptr)
        return 0;
    const cobj_format word = gles_format_to_pixel_format(gles_format_from_spf(format));
    uint32_t entry_bits = 0;
    if ((row->flags & GLES_SPF_CAP_HAS_COLOR) != 0) {
        // Counts on red, green and blue being consecutive channel values. Alpha has its own flag
        // and is added separately.
        for (uint32_t c = GLES_CHANNEL_RED; c <= GLES_CHANNEL_BLUE; c++)
            entry_bits += gles_format_get_channel_bits(word, c);
    }
    if ((row->flags & GLES_SPF_CAP_HAS_ALPHA) != 0)
        entry_bits += gles_format_get_channel_bits(word, GLES_CHANNEL_ALPHA);
    const bool eight_bit = (row->flags & GLES_SPF_CAP_PALETTE8) != 0;
    uint64_t size = (eight_bit ? 256u : 16u) * (entry_bits / 8);
    for (uint32_t i = 0; i < levels; i++) {
        // 4-bit levels still round up to whole bytes: 4x4, 2x2 and 1x1 take 8, 2 and 1.
        size += glesp_level_index_bytes(width, height, depth, eight_bit ? 8 : 4);
        width = glesp_halve(width);
        height = glesp_halve(height);
        depth = glesp_halve(depth);
    }
    return size;
}

void gles_compressed_paletted_tex_image_2d(gles_context *ctx, GLenum target, GLint level, GLsizei width, GLsizei height,
                                           GLsizei depth, GLint border, gles_spf format, const void *data,
                                           GLsizei imageSize)
{
    int32_t kind = 0;
    uint32_t face = 0;
    if (!glesp_check_paletted(ctx, target, level, width, height, depth, border, &kind, &face))
        return;
    // With an unpack buffer bound, the pointer is an offset into it (NULL
    // is offset 0).
    gles_buffer *unpack =
        ctx->api_kind == GLES_API_GLES2 ? ctx->buffer_state->generic[GLES_BUFFER_TARGET_PIXEL_UNPACK] : nullptr;
    // Null data with no unpack buffer ends the call without an error, but only after the argument
    // checks have passed. The zero-size check comes later and so does not apply to it.
    if (data == nullptr && unpack == nullptr)
        return;
    if (width == 0 || height == 0 || depth == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        return;
    }
    auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height), d = static_cast<uint32_t>(depth);
    // The checks above keep the level between 0 and -13, so this is 1 to 14; level -2 means three
    // levels.
    const auto levels = static_cast<uint32_t>(1 - level);
    // The size must match exactly. A negative imageSize becomes a huge unsigned value and cannot
    // match, so the narrowing below starts from a value that fits.
    if (gles_paletted_image_size(format, w, h, d, levels) != static_cast<uint64_t>(imageSize)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_IMAGE_SIZE);
        return;
    }
    const auto size = static_cast<uint32_t>(imageSize);
    // One allocation holds the header and, straight after it, a private copy of the palette and
    // indices. The levels can then be uploaded without going back to the application's memory or
    // buffer.
    auto *block = static_cast<gles_upload_buffer *>(cmem_heap_alloc(ctx->heap, sizeof(gles_upload_buffer) + size));
    if (block == nullptr) {
        gles_set_error_from_status(ctx, 2);
        return;
    }
    block->ref.destroy = glesp_destroy_upload_buffer;
    // This reference belongs to this function, and each exit from here on drops it.
    block->ref.refcount = 1;
    block->data = reinterpret_cast<uint8_t *>(block + 1);
    // Counts index bytes of the levels already passed. It starts at 0 although the palette comes
    // first in the data, so the palette's size is not part of it.
    block->offset = 0;
    if (unpack == nullptr) {
        memcpy(block->data, data, size);
    } else if (!glesp_read_unpack_buffer(ctx, unpack, reinterpret_cast<uintptr_t>(data), size, block->data)) {
        gles_release_ref(&block->ref);
        return;
    }
    gles_texture *texture = gles_texture_get_bound(ctx, static_cast<uint32_t>(kind), gles_get_active_texture_unit(ctx));
    // Covers the chain up to its last level. A failure here returns without
    // gles_texture_end_update; once it succeeds, the function runs through to that call.
    const uint32_t status = gles_texture_begin_level_update(ctx, texture, levels - 1, 0);
    if (status != 0) {
        gles_texture_report_update_error(ctx, status);
        gles_release_ref(&block->ref);
        return;
    }
    const gles_format_desc *row = gles_format_desc_get(format);
    const uint32_t bits = (row->flags & GLES_SPF_CAP_PALETTE8) != 0 ? 8 : 4;
    uint8_t changed = 0;
    for (uint32_t i = 0; i < levels; i++) {
        uint8_t one = 0;
        const uint32_t index = gles_texture_image_index(i, face, 0, texture->level_count, texture->face_count);
        // The block goes in as client memory even if the bytes came from an unpack buffer, since
        // they have been copied by now.
        const uint32_t done =
            gles_texture_specify_image_2d(texture, index, 0, 0, w, h, 0, format, gles_format_from_spf(format), block,
                                          GLES_SOURCE_CLIENT_MEMORY, nullptr, &one);
        changed |= one;
        // A failed level ends the loop but not the function: the reference must still be dropped
        // and the update closed with the changes made so far.
        if (done == 0)
            break;
        // Must run before the sizes are halved, as it steps over the level just written. With
        // 4-bit indices from 8x8, the levels start at 0, 32, 40 and 42.
        block->offset += static_cast<uint32_t>(glesp_level_index_bytes(w, h, d, bits));
        w = glesp_halve(w);
        h = glesp_halve(h);
        d = glesp_halve(d);
    }
    gles_release_ref(&block->ref);
    gles_texture_end_update(ctx, texture, changed);
}
