// Stand-ins of what the storage code uses of the GPU-copy code not written
// yet: a layout conversion copies only planes laid out alike (on the CPU),
// and the converter copies on the CPU only, refusing compressed layouts.

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_tex_image.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_egl.h"

uint32_t gles_converter_copy(gles_context *ctx, gles_surface_converter *converter, cobj_instance *source,
                             cdeps_tracker *source_tracker, cobj_instance *destination)
{
    (void)converter;
    const cobj_format from = reinterpret_cast<const cobj_image_instance *>(source)->format;
    const cobj_format to = reinterpret_cast<const cobj_image_instance *>(destination)->format;
    if (gles_pixel_format_is_qfbc(from) || gles_pixel_format_is_qfbc(to) ||
        gles_standin_call("gles_converter_copy") != 0)
        return 1;
    if (source_tracker != nullptr && gles_tracker_flush_and_wait_writes(ctx, source_tracker) != 0)
        return 1;
    return cobj_instance_copy_to(source, destination, nullptr) != 0 ? 1 : 0;
}

uint32_t gles_level_storage_convert_layout(gles_context *ctx, gles_level_storage *storage, uint32_t layout,
                                           uint64_t memory_flags)
{
    cobj_template *old = storage->surface;
    cobj_format word = cobj_surface_get_format(old);
    gles_pixel_format_set_layout(&word, layout);
    cobj_image_surface_template *made =
        cobj_image_surface_create(ctx->device_context, memory_flags, cobj_surface_get_width(old),
                                  cobj_surface_get_height(old), cobj_surface_get_depth(old), word, 0x15D);
    if (made == nullptr)
        return 1;
    // Planes laid out alike are copied; a compressed layout's header planes
    // need the GPU copy, so those contents start undefined.
    const cobj_format old_word = cobj_surface_get_format(old);
    const bool alike = cobj_format_get_plane_count(&old_word) == cobj_format_get_plane_count(&word);
    cobj_instance *from = cobj_template_get_instance(old);
    cobj_instance *to = cobj_template_get_instance(&made->base);
    uint32_t status = alike && from != nullptr && to != nullptr ? cobj_instance_copy_to(from, to, nullptr) : 0;
    cobj_instance_release(from);
    cobj_instance_release(to);
    if (status == 0)
        (void)gles_level_storage_set_surface(storage, &made->base);
    cobj_template_release(&made->base);
    return status;
}
