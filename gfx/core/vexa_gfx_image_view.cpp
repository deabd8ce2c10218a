// Image views: the surface descriptions a view covers and its descriptors.

#include <string.h>

#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// The builders' view type of each view type: array views share the
// dimension of their element type.
constexpr uint8_t kDescViewType[7] = {GFX_VIEW_1D, GFX_VIEW_2D, GFX_VIEW_3D,  GFX_VIEW_CUBE,
                                      GFX_VIEW_1D, GFX_VIEW_2D, GFX_VIEW_CUBE};

uint32_t gfxp_format_flags(uint16_t format)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(format);
    return d != nullptr ? d->flags : 0;
}

uint32_t gfxp_div_up(uint32_t v, uint32_t d)
{
    return d > 1 ? (v + d - 1) / d : v;
}

// The payload: the sized the image asks for, grown to what the builder
// writes so that an image with fewer descriptor entries than samples
// cannot make it write past its memory.
void gfxp_payload_layout(const gfx_image_view *view, const gfx_image_view_desc *desc, uint64_t *size,
                         uint32_t *alignment)
{
    if (gfxp_format_flags(view->format) & COBJ_GPU_FORMAT_YUV) {
        *size = GFX_TEXTURE_PAYLOAD_PLANES;
        *alignment = 32;
        return;
    }
    uint64_t asked = static_cast<uint64_t>(view->surface_count) * view->image->descriptor_count * 16;
    uint64_t needed = gfx_texture_payload_size(desc);
    *size = asked > needed ? asked : needed;
    *alignment = 16;
}

uint32_t gfxp_texture_build(gfx_image_view *view, gfx_backend_context *context, const gfx_image_view_desc *desc,
                            bool with_payload)
{
    uint64_t size = 0;
    uint32_t alignment = 16;
    if (with_payload)
        gfxp_payload_layout(view, desc, &size, &alignment);
    if (size == 0) {
        gfx_texture_desc_build(&view->texture, desc, nullptr);
        return GFX_STATUS_OK;
    }
    uint32_t status = gfx_context_alloc_internal_memory(context, size, alignment, &view->texture_memory);
    if (status != GFX_STATUS_OK)
        return status;
    cmem_mapping mapping;
    status = gfx_memory_map(&view->texture_memory, 0, size, &mapping);
    if (status != GFX_STATUS_OK)
        return status;
    gfx_texture_payload payload = {static_cast<uint8_t *>(mapping.cpu), view->texture_memory.address, size};
    gfx_texture_desc_build(&view->texture, desc, &payload);
    cmem_mapping_sync_to_gpu(&mapping);
    cmem_mapping_release(&mapping);
    return GFX_STATUS_OK;
}

} // namespace

void gfx_image_view_clear(gfx_image_view *view)
{
    memset(view, 0, sizeof *view);
}

void gfx_image_view_release(gfx_image_view *view)
{
    if (view->surface_count != 0 && view->surfaces != nullptr)
        gfx_host_free(&view->allocator, view->surfaces);
    view->surfaces = nullptr;
    view->surface_count = 0;
    gfx_memory_free(&view->texture_memory);
    gfx_memory_free(&view->storage_memory);
}

uint32_t gfx_image_view_create(gfx_image_view *view, gfx_backend_context *context, const gfx_image_desc *image,
                               uint16_t view_format, uint16_t image_format, const gfx_subresource_range *range,
                               const uint32_t *size, gfx_surface_desc *surfaces, uint8_t view_type,
                               const gfx_host_allocator *allocator, const gfx_host_allocator *temp_allocator,
                               uint16_t *out_format, uint8_t storage)
{
    gfx_image_view_clear(view);
    if (view_type > GFX_IMAGE_VIEW_CUBE_ARRAY || allocator == nullptr || surfaces == nullptr)
        return GFX_STATUS_FAILED;

    uint16_t format =
        gfx_format_desc_is_valid(&image->drm_format) ? gfx_format_desc_get_format(&image->drm_format) : image_format;
    bool stencil_planes = gfx_format_is_depth_stencil(format) && range->aspect == GFX_ASPECT_STENCIL;
    view->type = view_type;
    view->format = gfx_format_aspect(view_format, range->aspect);
    view->image = image;
    view->range = *range;
    view->allocator = *allocator;
    bool storage_view = (image->flags & GFX_IMAGE_FLAG_STORAGE) != 0;
    view->levels = storage_view ? 1 : range->level_count;

    // Cube views count their layers in faces; only whole cubes are views.
    bool cube = view_type == GFX_IMAGE_VIEW_CUBE || view_type == GFX_IMAGE_VIEW_CUBE_ARRAY;
    uint32_t cubes = range->layer_count / 6;
    uint32_t layers = cube ? cubes * 6 : range->layer_count;
    uint64_t entries = static_cast<uint64_t>(layers) * view->levels;
    if (entries == 0 || entries > 0xffffffffu)
        return GFX_STATUS_FAILED;

    view->surfaces = static_cast<gfx_surface_desc **>(gfx_host_alloc(allocator, entries * sizeof(void *), 8));
    if (view->surfaces == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    view->surface_count = static_cast<uint32_t>(entries);

    const gfx_plane_set *inline_sets[GFX_IMAGE_VIEW_INLINE_ENTRIES];
    const gfx_plane_set **sets = inline_sets;
    if (entries > GFX_IMAGE_VIEW_INLINE_ENTRIES) {
        if (temp_allocator == nullptr)
            return GFX_STATUS_FAILED;
        sets = static_cast<const gfx_plane_set **>(gfx_host_alloc(temp_allocator, entries * sizeof(void *), 8));
        if (sets == nullptr)
            return GFX_STATUS_OUT_OF_CPU_MEMORY;
    }

    // A three-dimensional image seen as two-dimensional layers keeps its
    // slices in the surfaces of layer 0.
    bool slices =
        image->kind == GFX_IMAGE_KIND_3D && (view_type == GFX_IMAGE_VIEW_2D || view_type == GFX_IMAGE_VIEW_2D_ARRAY);
    uint64_t per_layer = image->descriptions_per_layer;
    for (uint32_t i = 0; i < layers; i++) {
        for (uint32_t j = 0; j < view->levels; j++) {
            uint64_t index = range->first_level + j + (slices ? 0 : per_layer * (range->first_layer + i));
            gfx_surface_desc *s = &surfaces[index];
            uint64_t e = static_cast<uint64_t>(i) * view->levels + j;
            view->surfaces[e] = s;
            sets[e] = stencil_planes ? &s->stencil : &s->colour;
        }
    }

    const gfx_surface_desc *first = view->surfaces[0];
    view->width = size != nullptr ? size[0] : first->width;
    view->height = size != nullptr ? size[1] : first->height;
    if ((gfxp_format_flags(format) & COBJ_GPU_FORMAT_BLOCK_COMPRESSED) &&
        !(gfxp_format_flags(view->format) & COBJ_GPU_FORMAT_BLOCK_COMPRESSED)) {
        uint64_t block = cobj_gpu_format_get_block_size(&format, 0);
        view->width = gfxp_div_up(view->width, static_cast<uint32_t>(block));
        view->height = gfxp_div_up(view->height, static_cast<uint32_t>(block >> 32));
    }

    gfx_image_view_desc desc = {};
    desc.view_type = kDescViewType[view_type];
    desc.aspect = range->aspect;
    desc.layout = static_cast<uint8_t>(image->layout);
    desc.format = view->format;
    desc.width = view->width;
    desc.height = view->height;
    // Chroma planes are subsampled.
    if (cobj_aspect_to_plane_index(range->aspect) != 0) {
        uint32_t flags = gfxp_format_flags(format);
        if (flags & COBJ_GPU_FORMAT_CHROMA_H)
            desc.width = gfxp_div_up(desc.width, 2);
        if (flags & COBJ_GPU_FORMAT_CHROMA_V)
            desc.height = gfxp_div_up(desc.height, 2);
    }
    desc.depth = view_type == GFX_IMAGE_VIEW_3D && first->depth != 0 ? first->depth : 1;
    desc.layers = cube ? cubes : layers;
    desc.levels = view->levels;
    desc.samples = image->samples != 0 ? image->samples : 1;
    desc.surfaces_per_level = layers;
    desc.surfaces = sets;
    desc.per_plane = 1;
    for (uint8_t c = 0; c < 4; c++)
        desc.swizzle[c] = c;

    bool texture = storage_view || (image->format_flags & GFX_IMAGE_USE_TEXTURE) != 0;
    uint32_t status = gfxp_texture_build(view, context, &desc, texture);
    if (status == GFX_STATUS_OK && (storage_view || storage || (image->format_flags & GFX_IMAGE_USE_STORAGE)))
        gfx_storage_image_desc_build(&view->storage, &desc, nullptr, false, 0);
    if (out_format != nullptr)
        *out_format = view->format;
    if (sets != inline_sets)
        gfx_host_free(temp_allocator, sets);
    return status;
}

bool gfx_format_is_depth_stencil(uint16_t format)
{
    return format == GFX_FORMAT_D24S8 || format == GFX_FORMAT_D32S8;
}

// A combined depth/stencil format is seen through one of its aspects.
uint16_t gfx_format_aspect(uint16_t format, uint32_t aspect)
{
    if (!gfx_format_is_depth_stencil(format))
        return format;
    if (aspect == GFX_ASPECT_STENCIL)
        return GFX_FORMAT_S8_ASPECT;
    return format == GFX_FORMAT_D32S8 ? GFX_FORMAT_D32_ASPECT : GFX_FORMAT_D24_ASPECT;
}
