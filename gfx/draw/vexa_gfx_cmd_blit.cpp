// Command-buffer blits and mipmap generation.

#include "gfx/draw/vexa_gfx_cmd_blit.h"

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/draw/vexa_gfx_resource_desc.h"

uint32_t gfx_blit_region_passes(const gfx_blit_image_region *region, uint16_t source_format,
                                uint16_t destination_format, uint8_t linear, gfx_blit_pass passes[GFX_BLIT_MAX_PASSES])
{
    gfx_blit_pass pass = {};
    for (uint32_t axis = 0; axis < 3; axis++) {
        int32_t d0 = region->destination[0][axis], d1 = region->destination[1][axis];
        int32_t s0 = region->source[0][axis], s1 = region->source[1][axis];
        // A destination given from its high end down to its low end covers
        // the same pixels in order, read from the source the other way.
        if (int64_t(d1) - 1 < int64_t(d0)) {
            const int32_t d = d0;
            d0 = d1;
            d1 = d;
            const int32_t s = s0;
            s0 = s1;
            s1 = s;
        }
        pass.destination[0][axis] = d0;
        pass.destination[1][axis] = d1;
        pass.source[0][axis] = s0;
        pass.source[1][axis] = s1;
    }
    pass.source_level = region->source_level;
    pass.source_layer = region->source_layer;
    pass.destination_level = region->destination_level;
    pass.destination_layer = region->destination_layer;
    pass.layer_count = region->layer_count;
    pass.linear = linear;

    const uint8_t both = GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL;
    if (region->aspect == both &&
        (gfx_format_is_depth_stencil(source_format) || gfx_format_is_depth_stencil(destination_format))) {
        passes[0] = pass;
        passes[0].aspect = GFX_ASPECT_STENCIL;
        passes[1] = pass;
        passes[1].aspect = GFX_ASPECT_DEPTH;
        return 2;
    }
    passes[0] = pass;
    passes[0].aspect = region->aspect;
    return 1;
}

uint32_t gfx_blit_regions_record(gfx_command_buffer *buffer, gfx_blit_aux_kind kind, const gfx_image_desc *source,
                                 const gfx_image_desc *destination, uint32_t region_count,
                                 const gfx_blit_image_region *regions, uint8_t filter, gfx_blit_pass_fn record,
                                 const void *data)
{
    void *object = nullptr;
    uint32_t status = gfx_cmd_buffer_aux_object(buffer, kind, &object);
    for (uint32_t r = 0; status == 0 && r < region_count; r++) {
        gfx_blit_pass passes[GFX_BLIT_MAX_PASSES];
        const uint32_t count =
            gfx_blit_region_passes(&regions[r], source->format, destination->format, filter == 0, passes);
        for (uint32_t p = 0; status == 0 && p < count; p++)
            status = record(object, buffer, &passes[p], data);
    }
    return status;
}

namespace {

struct gfxp_images {
    const gfx_image_desc *source;
    const gfx_image_desc *destination;
};

uint32_t gfxp_image_pass(void *object, gfx_command_buffer *buffer, const gfx_blit_pass *pass, const void *data)
{
    const auto *images = static_cast<const gfxp_images *>(data);
    return gfx_blit_image_pass(object, buffer, images->source, images->destination, pass);
}

} // namespace

uint32_t gfx_cmd_blit_image(gfx_command_buffer *buffer, const gfx_image_desc *source, const gfx_image_desc *destination,
                            uint32_t region_count, const gfx_blit_image_region *regions, uint8_t filter)
{
    const gfxp_images images = {source, destination};
    return gfx_blit_regions_record(buffer, GFX_BLIT_AUX_IMAGE_BLIT, source, destination, region_count, regions, filter,
                                   gfxp_image_pass, &images);
}

uint32_t gfx_cmd_resolve_image(gfx_command_buffer *buffer, const gfx_image_view *source,
                               const gfx_image_view *destination, int32_t x, int32_t y, uint32_t width, uint32_t height)
{
    void *object = nullptr;
    uint32_t status = gfx_cmd_buffer_aux_object(buffer, GFX_BLIT_AUX_BLIT_RESOLVE, &object);
    const uint32_t layers = source->range.layer_count != 0 ? source->range.layer_count : 1;
    for (uint32_t layer = 0; status == 0 && layer < layers; layer++) {
        const gfx_resolve_pass pass = {source, destination, layer, x, y, width, height};
        status = gfx_blit_resolve_pass(object, buffer, &pass);
    }
    return status;
}

uint32_t gfx_cmd_generate_mipmaps(gfx_command_buffer *buffer, const gfx_image_view *view, uint8_t flag)
{
    if (view->levels <= 1)
        return 0;
    void *object = nullptr;
    const uint32_t status = gfx_cmd_buffer_aux_object(buffer, GFX_BLIT_AUX_MIPMAP, &object);
    return status != 0 ? status : gfx_blit_mipmaps_record(object, buffer, view, flag);
}
