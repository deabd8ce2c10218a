// Storage-image descriptors of image views and buffer views: a buffer
// descriptor with its three-dimensional continuation, an attribute
// descriptor and the size record shaders read.

#include <string.h>

#include "gfx/draw/vexa_gfx_resource_desc.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// The format of unbound image units.
constexpr uint16_t kNullFormat = 216;

// Only the interleaved layout is told apart; any other layout value, block-compressed included, is
// described as a linear buffer.
uint32_t gfxp_buffer_type(uint8_t layout)
{
    return layout == GFX_LAYOUT_INTERLEAVED ? GFX_BUFFER_3D_INTERLEAVED : GFX_BUFFER_3D_LINEAR;
}

// The parts every image buffer shares: type, 64-byte aligned address,
// element size, size word, continuation and attribute.
struct gfxp_image_buffer {
    uint8_t layout;
    uint64_t address;
    uint32_t element_size;
    uint32_t size;
    uint32_t extent[3];
    uint32_t row_stride;
    uint32_t slice_stride;
    uint32_t hw_format;
    uint32_t offset; // of the first element from the aligned address
};

void gfxp_image_buffer_write(gfx_storage_image_record *record, const gfxp_image_buffer *b)
{
    uint8_t *desc = record->buffer;
    // Clearing the whole record first means that bits no later field covers read as zero, even
    // when the record described another image before.
    memset(desc, 0, GFX_IMAGE_BUFFER_BYTES);
    gfx_desc_set(desc, GFX_BUFFER_TYPE, gfxp_buffer_type(b->layout));
    // The descriptor keeps the address in 64-byte units, so the low six bits are lost here: 0x10A4
    // is stored as 0x42, which stands for 0x1080. The remaining 0x24 can reach the shader only
    // through the offset in the attribute.
    gfx_desc_set(desc, GFX_BUFFER_ADDRESS, b->address >> 6);
    gfx_desc_set(desc, GFX_BUFFER_STRIDE, b->element_size);
    gfx_desc_set(desc, GFX_BUFFER_SIZE, b->size);
    gfx_buffer_desc_write_continuation(desc + GFX_BUFFER_DESC_SIZE, b->extent, b->row_stride, b->slice_stride);
    record->attribute = gfx_attribute_desc_word(0, false, b->hw_format, b->offset);
}

} // namespace

void gfx_storage_image_desc_build(gfx_storage_image_record *record, const gfx_image_view_desc *view,
                                  const void *reserved, bool offset_override, uint32_t offset)
{
    (void)reserved;
    if (view->surfaces == nullptr || view->surfaces[0] == nullptr) {
        // Nothing to point at: an unbound unit rather than a wild address.
        gfx_buffer_desc_init_null(record, nullptr);
        // gfx_buffer_desc_init_null leaves size_m1 alone, so it is cleared here; otherwise the
        // record would keep the sizes of the image it described before.
        memset(record->size_m1, 0, sizeof record->size_m1);
        return;
    }
    uint32_t plane_index = cobj_aspect_to_plane_index(view->aspect);
    const gfx_plane &plane = view->surfaces[0]->planes[view->per_plane ? plane_index : 0];
    const gfx_plane &first = view->surfaces[0]->planes[0];
    uint32_t aspect_offset = 0;
    // The lookup yields both the format and the aspect's offset inside an element. An override
    // from the caller replaces only the offset.
    uint32_t hw = cobj_gpu_format_get_hw_format_for_aspect(view->format, view->aspect, &aspect_offset);
    if (offset_override)
        aspect_offset = offset;

    // The cast makes the product 64 bits wide before it is added, so a high first layer with a
    // large stride is not cut to 32 bits.
    uint64_t address = plane.address + static_cast<int64_t>(view->first_layer) * plane.layer_stride;
    uint32_t samples = view->samples != 0 ? view->samples : 1;
    gfxp_image_buffer b = {};
    b.layout = view->layout;
    b.address = address;
    b.element_size = cobj_gpu_format_get_plane_bytes_per_block(view->format, plane_index);
    b.offset = static_cast<uint32_t>(address & 63) + aspect_offset;
    // The size counts from the aligned-down address, so the leading offset is part of it: offset
    // 36, plane size 4096 and 2 layers give 8228.
    b.size = b.offset + plane.size * view->layers;
    b.extent[0] = view->width;
    b.extent[1] = view->height;
    b.row_stride = plane.row_stride;
    switch (view->view_type) {
    case GFX_VIEW_3D:
        b.extent[2] = view->depth;
        b.slice_stride = static_cast<uint32_t>(first.layer_stride);
        break;
    case GFX_VIEW_CUBE:
        // A cube view counts whole cubes in layers while the descriptor counts faces: 2 layers
        // give 12 slices, each plane.size apart.
        b.extent[2] = 6 * view->layers;
        b.slice_stride = plane.size;
        b.size = 6 * view->layers * plane.size;
        break;
    default:
        // Samples are addressed as extra slices: 2 layers of 4 samples give an extent of 8. With
        // several samples the slices step by the layer stride, otherwise by the plane size.
        b.extent[2] = view->layers * samples;
        b.slice_stride = samples > 1 ? static_cast<uint32_t>(first.layer_stride) : plane.size;
        break;
    }
    b.hw_format = hw;
    gfxp_image_buffer_write(record, &b);

    record->size_m1[0] = gfxp_minus_one(view->width);
    switch (view->view_type) {
    case GFX_VIEW_1D:
        // A 1D view has no height, so its layer count moves up into the second component; 2D and
        // cube views keep theirs in the third.
        record->size_m1[1] = gfxp_minus_one(view->layers);
        record->size_m1[2] = 0;
        break;
    case GFX_VIEW_3D:
        record->size_m1[1] = gfxp_minus_one(view->height);
        record->size_m1[2] = gfxp_minus_one(view->depth);
        break;
    default:
        record->size_m1[1] = gfxp_minus_one(view->height);
        record->size_m1[2] = gfxp_minus_one(view->layers);
        break;
    }
}

void gfx_texel_buffer_desc_build(gfx_storage_image_record *record, const gfx_buffer_view_desc *view)
{
    uint32_t aspect_offset = 0;
    gfxp_image_buffer b = {};
    b.layout = view->layout;
    b.address = view->address;
    b.element_size = cobj_gpu_format_get_plane_bytes_per_block(view->element_format, 0);
    b.hw_format = cobj_gpu_format_get_hw_format_for_aspect(view->format, GFX_ASPECT_COLOUR, &aspect_offset);
    b.offset = aspect_offset;
    b.size = view->size;
    b.extent[0] = view->width;
    b.extent[1] = view->height;
    b.extent[2] = view->depth;
    b.row_stride = view->row_stride;
    b.slice_stride = view->slice_stride;
    gfxp_image_buffer_write(record, &b);

    uint32_t third = view->depth;
    // For a cube view, depth counts faces while the size record counts cubes: a depth of 12 gives
    // 2, stored as 1. The buffer's own extent keeps all 12.
    if (view->view_type == GFX_VIEW_CUBE && view->depth > 1)
        third = view->depth / 6;
    record->size_m1[0] = gfxp_minus_one(view->width);
    record->size_m1[1] = gfxp_minus_one(view->height);
    record->size_m1[2] = gfxp_minus_one(third);
}

// Leaves a zero address and size with a valid attribute format, so the unit holds a well-formed
// attribute. Only the buffer and attribute are written; a caller that also needs the size record
// cleared does that itself.
void gfx_buffer_desc_init_null(gfx_storage_image_record *record, const gfx_device *device)
{
    (void)device;
    memset(record->buffer, 0, GFX_IMAGE_BUFFER_BYTES);
    record->attribute = gfx_attribute_desc_word(0, false, cobj_gpu_format_get_hw_format(kNullFormat), 0);
}
