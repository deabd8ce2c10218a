// Texture descriptors of image views and their surface payload.

#include <string.h>

#include "gfx/draw/vexa_gfx_resource_desc.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Some of these fields share their place: kWidth32 starts where kWidth does, kLayers is the same
// field as kCropX, and kDepth the same as kCropWidth. A descriptor therefore holds either layers
// and depth or a crop window, and gfx_texture_desc_build must write only one of the two sets.
constexpr gfx_desc_field kWidth32 = {4, 0, 32};
constexpr gfx_desc_field kWidth = {4, 0, 16};
constexpr gfx_desc_field kHeight = {6, 0, 16};
constexpr gfx_desc_field kMaxLevel = {14, 8, 5};
constexpr gfx_desc_field kLayers = {24, 0, 16};
constexpr gfx_desc_field kCropX = {24, 0, 16};
constexpr gfx_desc_field kCropY = {26, 0, 16};
constexpr gfx_desc_field kDepth = {28, 0, 16};
constexpr gfx_desc_field kCropWidth = {28, 0, 16};
constexpr gfx_desc_field kCropHeight = {30, 0, 16};

bool gfxp_multi_plane(uint16_t format)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(format);
    // A format without a description counts as single-plane.
    return d != nullptr && (d->flags & COBJ_GPU_FORMAT_YUV) != 0;
}

uint32_t gfxp_dimension(uint8_t view_type)
{
    switch (view_type) {
    case GFX_VIEW_1D:
        return GFX_TEXTURE_DIM_1D;
    case GFX_VIEW_3D:
        return GFX_TEXTURE_DIM_3D;
    case GFX_VIEW_CUBE:
        return GFX_TEXTURE_DIM_CUBE;
    default:
        return GFX_TEXTURE_DIM_2D;
    }
}

const gfx_plane &gfxp_plane_of(const gfx_image_view_desc *view, const gfx_plane_set *set)
{
    return set->planes[view->per_plane ? cobj_aspect_to_plane_index(view->aspect) : 0];
}

uint32_t gfxp_sample_count(const gfx_image_view_desc *view)
{
    // An unset sample count means one sample; taking the 0 literally would make the payload size
    // zero and the texture would lose its payload.
    return view->samples != 0 ? view->samples : 1;
}

// Bits 1, 2, 6 and 4 of a block-compressed surface's flags become address
// bits 1, 2, 3 and 0.
uint32_t gfxp_compressed_options(uint32_t flags)
{
    // For example, flags 0x52 have bits 1, 4 and 6 set, which become 2, 1 and 8, so the result is
    // 0xB.
    return (flags >> 1 & 1u) << 1 | (flags >> 2 & 1u) << 2 | (flags >> 6 & 1u) << 3 | (flags >> 4 & 1u);
}

void gfxp_payload_write(const gfx_image_view_desc *view, bool multi_plane, uint8_t *out)
{
    if (multi_plane) {
        const gfx_plane_set *set = view->surfaces[0];
        uint32_t count = cobj_gpu_format_get_plane_count(view->format, nullptr);
        // All planes go into a single payload entry taken from the first surface. Planes the
        // format lacks get address 0, so a two-plane format leaves the third one empty.
        uint64_t planes[3] = {set->planes[0].address, count >= 2 ? set->planes[1].address : 0,
                              count >= 3 ? set->planes[2].address : 0};
        gfx_texture_payload_write_planes(out, planes, set->planes[0].row_stride, count >= 2 ? set->planes[0].size : 0);
        return;
    }
    uint32_t samples = gfxp_sample_count(view);
    uint64_t surfaces = static_cast<uint64_t>(view->levels) * view->surfaces_per_level;
    bool compressed = view->layout == GFX_LAYOUT_BLOCK_COMPRESSED;
    // Entries are written surface by surface, with the samples of a surface next to each other.
    // The number of entries must equal the product in gfx_texture_payload_size, because that is
    // what the caller's block is checked against.
    for (uint64_t s = 0; s < surfaces; s++) {
        const gfx_plane &plane = gfxp_plane_of(view, view->surfaces[s]);
        for (uint32_t k = 0; k < samples; k++, out += GFX_TEXTURE_PAYLOAD_ENTRY) {
            // Samples are stored as consecutive layers: with first layer 2 and 4 samples, the
            // entries point at layers 2 to 5.
            uint64_t address = plane.address + static_cast<int64_t>(view->first_layer + k) * plane.layer_stride;
            if (compressed)
                gfx_texture_payload_write(
                    out, gfx_texture_compressed_address(address, gfxp_compressed_options(plane.flags)), 0, plane.size);
            else
                gfx_texture_payload_write(out, address, plane.row_stride, static_cast<uint32_t>(plane.layer_stride));
        }
    }
}

} // namespace

// Hardware fields hold sizes less one. Zero stays zero instead of wrapping to 0xFFFFFFFF, so sizes
// 0 and 1 encode alike.
uint32_t gfxp_minus_one(uint32_t v)
{
    return v != 0 ? v - 1 : 0;
}

uint64_t gfx_texture_payload_size(const gfx_image_view_desc *view)
{
    if (gfxp_multi_plane(view->format))
        return GFX_TEXTURE_PAYLOAD_PLANES;
    // With 5 levels, 6 surfaces per level and one sample this is 30 entries. The cast makes the
    // whole product 64 bits wide.
    return static_cast<uint64_t>(view->levels) * view->surfaces_per_level * gfxp_sample_count(view) *
           GFX_TEXTURE_PAYLOAD_ENTRY;
}

void gfx_texture_desc_build(gfx_texture_desc_record *record, const gfx_image_view_desc *view,
                            const gfx_texture_payload *payload)
{
    memset(record, 0, sizeof *record);
    bool multi_plane = gfxp_multi_plane(view->format);
    uint16_t format = view->format;
    if (view->layout == GFX_LAYOUT_BLOCK_COMPRESSED && !multi_plane)
        format = cobj_gpu_format_get_compressible_variant(format);

    uint64_t size = gfx_texture_payload_size(view);
    // A missing or too small payload block is not reported: the descriptor is still built, with
    // payload address 0 and nothing written to the block.
    bool has_payload = payload != nullptr && payload->cpu != nullptr && payload->size >= size && size != 0 &&
                       view->surfaces != nullptr;
    if (has_payload) {
        memset(payload->cpu, 0, size);
        gfxp_payload_write(view, multi_plane, payload->cpu);
    }

    uint32_t selectors[4];
    // The lookup gives the format word and fills the selectors, and a colour conversion is handed
    // both to adjust. They may go into the descriptor only after that.
    uint32_t word = cobj_gpu_format_get_view_swizzle(format, view->aspect, view->swizzle, selectors);
    if (multi_plane && view->conversion != nullptr)
        cobj_hw_pixel_format_with_siting(&word, view->conversion, selectors);

    uint8_t *d = record->hw.bytes;
    bool cropped = multi_plane && view->view_type == GFX_VIEW_2D && view->crop_enabled;
    gfx_desc_set(d, GFX_TEXTURE_TYPE, GFX_TEXTURE_DESCRIPTOR_TYPE);
    gfx_desc_set(d, GFX_TEXTURE_DIMENSION,
                 cropped ? static_cast<uint32_t>(GFX_TEXTURE_DIM_2D_WINDOW) : gfxp_dimension(view->view_type));
    gfx_desc_set(d, GFX_TEXTURE_FORMAT, word);
    if (view->view_type == GFX_VIEW_1D) {
        gfx_desc_set(d, kWidth32, gfxp_minus_one(view->width));
    } else if (view->view_type == GFX_VIEW_CUBE) {
        gfx_desc_set(d, kWidth, gfxp_minus_one(view->width));
        // Cube faces are square, so the height field repeats the width and view->height is not
        // read.
        gfx_desc_set(d, kHeight, gfxp_minus_one(view->width));
    } else {
        // A cropped view swaps the roles: the main size fields hold the window and the crop size
        // fields hold the full image. A 1280x720 window in a 1920x1080 image stores 1279 and 719
        // here, and 1919 and 1079 below.
        gfx_desc_set(d, kWidth, gfxp_minus_one(cropped ? view->crop_width : view->width));
        gfx_desc_set(d, kHeight, gfxp_minus_one(cropped ? view->crop_height : view->height));
    }
    uint32_t swizzle = 0;
    // Four selectors of three bits each, the first lowest: 2, 3, 4, 5 pack to 0xB1A.
    for (uint32_t i = 0; i < 4; i++)
        swizzle |= (selectors[i] & 7u) << (3 * i);
    gfx_desc_set(d, GFX_TEXTURE_SWIZZLE, swizzle);
    gfx_desc_set(d, GFX_TEXTURE_LAYOUT, view->layout);
    gfx_desc_set(d, GFX_TEXTURE_LEVELS, gfxp_minus_one(view->levels));
    gfx_desc_set(d, GFX_TEXTURE_SAMPLE_PATTERN, cobj_sample_count_to_pattern(view->samples));
    gfx_desc_set(d, kMaxLevel, gfxp_minus_one(view->levels));
    gfx_desc_set(d, GFX_TEXTURE_PAYLOAD, has_payload ? payload->gpu_address : 0);
    if (cropped) {
        gfx_desc_set(d, kCropX, view->crop_x);
        gfx_desc_set(d, kCropY, view->crop_y);
        gfx_desc_set(d, kCropWidth, gfxp_minus_one(view->width));
        gfx_desc_set(d, kCropHeight, gfxp_minus_one(view->height));
    } else {
        gfx_desc_set(d, kLayers, gfxp_minus_one(view->layers));
        if (view->view_type == GFX_VIEW_3D)
            gfx_desc_set(d, kDepth, gfxp_minus_one(view->depth));
    }

    bool three_d = view->view_type == GFX_VIEW_3D;
    // The record keeps the full view size even when the descriptor is cropped. The third extent is
    // the depth for 3D views and the layer count otherwise.
    record->extent_m1[0] = static_cast<uint16_t>(gfxp_minus_one(view->width));
    record->extent_m1[1] = static_cast<uint16_t>(gfxp_minus_one(view->view_type == GFX_VIEW_1D ? 1 : view->height));
    record->extent_m1[2] = static_cast<uint16_t>(gfxp_minus_one(three_d ? view->depth : view->layers));
    record->levels = static_cast<uint16_t>(view->levels);
    record->samples = static_cast<uint16_t>(gfxp_sample_count(view));
}
