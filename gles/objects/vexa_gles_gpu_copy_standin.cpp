// Stand-ins of what the texel uploads use of the GPU-copy code not written
// yet: CPU-addressable layouts are written and read on the CPU, compressed
// layouts (which need a staging surface and a GPU copy) are left unwritten,
// and a framebuffer blit gives a fresh destination instance without
// drawing into it.

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_image.h"
#include "gles/objects/vexa_gles_texture_upload.h"
#include "surfaces/vexa_cobj_region.h"

namespace {

// Sorts image instances by layout and lets the CPU work only on those it can address. The write
// and the read entry point use the same check: QFBC and QFRC images are turned away, while other
// layouts are written in place or handed back as they are once pending writes are done. The blit
// entry point obtains an instance of its destination and draws nothing. No state is kept here
// between calls.
bool glesp_compressed_layout(const cobj_instance *instance)
{
    const cobj_format word = reinterpret_cast<const cobj_image_instance *>(instance)->format;
    return gles_pixel_format_is_qfbc(word) || gles_pixel_format_is_qfrc(word);
}

} // namespace

uint32_t gles_image_write_region_versioned(gles_context *ctx, const cobj_host_image *source,
                                           const cobj_region *destination, uint8_t raw_blocks, cmar_event **event)
{
    (void)ctx;
    *event = nullptr;
    cobj_instance *instance = destination->instance;
    // This runs before the layout check, so it happens whichever way the write then goes; the
    // instance's own hook takes precedence over the plain version bump.
    if (instance->ops.mark_written != nullptr)
        instance->ops.mark_written(instance, nullptr, nullptr);
    else
        cobj_instance_bump_version(instance, nullptr, nullptr);
    if (raw_blocks != 0 || glesp_compressed_layout(instance))
        return gles_standin_call("gles_image_write_region_versioned") != 0 ? 1u : 0u;
    return static_cast<uint32_t>(cobj_region_write(destination, source));
}

uint32_t gles_image_get_readable_instance(gles_context *ctx, cobj_instance *instance, cdeps_tracker *tracker,
                                          cobj_instance **out)
{
    // A compressed layout is refused before any wait, and *out stays untouched.
    if (glesp_compressed_layout(instance))
        return 2;
    // Without a tracker there is nothing to wait for, and the instance counts as readable at once.
    const uint32_t status = tracker != nullptr ? gles_tracker_flush_and_wait_writes(ctx, tracker) : 0;
    if (status != 0)
        return status;
    // The caller gets a reference to the same instance, not a copy, and has to release it.
    cobj_instance_retain(instance);
    *out = instance;
    return 0;
}

cobj_instance *gles_blit_from_framebuffer(gles_context *ctx, cobj_instance *source, gles_copy_corners source_rect,
                                          uint32_t source_layer, cdeps_tracker *source_tracker,
                                          cobj_template *destination, gles_copy_corners destination_rect,
                                          uint32_t destination_layer, cdeps_tracker *destination_tracker,
                                          uint32_t rotation, uint8_t y_flip)
{
    (void)ctx;
    (void)source;
    (void)source_rect;
    (void)source_layer;
    (void)source_tracker;
    (void)destination_rect;
    (void)destination_layer;
    (void)rotation;
    (void)y_flip;
    cobj_instance *drawn = nullptr;
    // The acquire runs only when the first call returns 0; its overwrite argument of 1 asks for a
    // fresh instance, so old contents are not preserved.
    if (gles_standin_call("gles_blit_from_framebuffer") != 0 ||
        gles_tracker_acquire_instance(destination_tracker, destination, 1, &drawn) != 0)
        return nullptr;
    return drawn;
}
