// The framebuffer descriptor writer: the template into command memory for
// one view, with the pass's sizes, surfaces, clear colours and CRC fields,
// and the blocks of the template's kind.

#include <string.h>

#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/blit/vexa_blit_fbd_fields.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "memory/vexa_cmem_gpu.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Head fields.
constexpr gfx_desc_field gfxp_sample_positions = {16, 0, 64};
constexpr gfx_desc_field gfxp_pre_frame = {24, 0, 64};
constexpr gfx_desc_field gfxp_width_m1 = {32, 0, 16};
constexpr gfx_desc_field gfxp_height_m1 = {34, 0, 16};
constexpr gfx_desc_field gfxp_parameter_byte = {48, 0, 8};
constexpr gfx_desc_field gfxp_parameter_word = {52, 0, 32};
constexpr gfx_desc_field gfxp_tiler = {56, 0, 64};
// Extension fields.
constexpr gfx_desc_field gfxp_crc_buffer = {0, 0, 64};
constexpr gfx_desc_field gfxp_crc_row_stride = {8, 0, 32};
constexpr gfx_desc_field gfxp_depth_block_format = {12, 4, 4};
constexpr gfx_desc_field gfxp_crc_target = {13, 3, 3};
constexpr gfx_desc_field gfxp_compressed_action = {13, 6, 1};
constexpr gfx_desc_field gfxp_stencil_block_format = {14, 4, 4};
constexpr gfx_desc_field gfxp_depth_address = {16, 0, 64};
constexpr gfx_desc_field gfxp_depth_row_stride = {24, 0, 32};
constexpr gfx_desc_field gfxp_depth_row_pixels = {24, 0, 13};
constexpr gfx_desc_field gfxp_depth_surface_stride = {28, 0, 32};
constexpr gfx_desc_field gfxp_stencil_address = {32, 0, 64};
constexpr gfx_desc_field gfxp_stencil_row_stride = {40, 0, 32};
constexpr gfx_desc_field gfxp_stencil_surface_stride = {44, 0, 32};
constexpr gfx_desc_field gfxp_crc_signature = {48, 0, 64};
// Render-target fields.
constexpr gfx_desc_field gfxp_rt_code = {3, 2, 6};
constexpr gfx_desc_field gfxp_rt_write_back_code = {4, 3, 5};
constexpr gfx_desc_field gfxp_rt_selectors = {6, 0, 12};
constexpr gfx_desc_field gfxp_rt_header = {16, 0, 64};
constexpr gfx_desc_field gfxp_rt_plane1 = {24, 0, 64};
constexpr gfx_desc_field gfxp_rt_row_pixels = {24, 0, 13};
constexpr gfx_desc_field gfxp_rt_compression = {28, 0, 32};
constexpr gfx_desc_field gfxp_rt_address = {32, 0, 64};
constexpr gfx_desc_field gfxp_rt_row_stride = {40, 0, 32};
constexpr gfx_desc_field gfxp_rt_surface_stride = {44, 0, 32};
// Tiler block fields.
constexpr gfx_desc_field gfxp_tiler_levels = {8, 0, 13};
constexpr gfx_desc_field gfxp_tiler_pattern = {8, 13, 3};
constexpr gfx_desc_field gfxp_tiler_width_m1 = {12, 0, 16};
constexpr gfx_desc_field gfxp_tiler_height_m1 = {14, 0, 16};
constexpr gfx_desc_field gfxp_tiler_data = {24, 0, 64};
constexpr uint32_t gfxp_tiler_default_levels = 10;

// Pre-frame draw descriptors and the thread storage each points at.
constexpr uint32_t gfxp_pre_frame_slot = 128;
constexpr uint32_t gfxp_pre_frame_storage = 112;
constexpr uint32_t gfxp_storage_bytes = 48;
constexpr uint32_t gfxp_kind2_block_bytes = 48;
constexpr uint32_t gfxp_tiler_data_bytes = 32;

// Layout options of a surface's flags that its stride in pixels depends on.
constexpr uint32_t gfxp_stride_options = 0x4D56;
constexpr uint16_t gfxp_packed = 155;
constexpr uint16_t gfxp_yuv_packed_format = 234;

uint64_t gfxp_address(const void *p)
{
    return reinterpret_cast<uint64_t>(p);
}

const gfx_fbd_plane &gfxp_plane(const gfx_fbd_surface &s, uint32_t view, uint32_t plane)
{
    static const gfx_fbd_plane none = {};
    return s.planes != nullptr ? s.planes[3 * uint64_t(view) + plane] : none;
}

uint32_t gfxp_stride_in_pixels(uint32_t row_stride, uint16_t format, uint32_t flags)
{
    return cobj_gpu_format_stride_to_blocks(row_stride, &format, flags & gfxp_stride_options);
}

// The write format of a compressed depth surface, by format 150 to 157.
uint32_t gfxp_compressed_depth_format(uint16_t format)
{
    static const uint8_t codes[8] = {1, 4, 14, 0, 0, 5, 5, 14};
    return format >= 150 && format <= 157 ? codes[format - 150] : 0;
}

const gfx_fbd_surface &gfxp_colour_surface(const gfx_fbd_template *fbd, const gfx_framebuffer_desc *desc, uint32_t i)
{
    const uint8_t source = fbd->sources[i];
    if (source != GFX_FBD_NO_INDEX && source < GFX_FBD_TARGETS)
        return desc->alternate[source];
    if (i == 0 && (fbd->flags & GFX_FBD_OVERRIDE) != 0)
        return desc->override_surface;
    return desc->colour[i];
}

uint64_t gfxp_rot(uint64_t x, uint32_t k)
{
    const uint64_t mask = (uint64_t(1) << 63) - 1;
    return ((x << k) | (x >> (63 - k))) & mask;
}

void gfxp_depth_stencil(const gfx_fbd_template *fbd, const gfx_framebuffer_desc *desc, uint8_t *head,
                        uint8_t *extension, uint32_t view, bool *compressed)
{
    const bool alternate = fbd->depth_stencil_source != GFX_FBD_NO_INDEX;
    const gfx_fbd_surface &d = alternate ? desc->alternate_depth : desc->depth;
    const gfx_fbd_surface &s = alternate ? desc->alternate_stencil : desc->stencil;
    const uint16_t format = fbd->depth_stencil_format;
    // A compressed packed surface writes its stencil with the depth.
    if (gfx_desc_get(head, gfxp_fbd_stencil_written) != 0 && s.layout == GFX_FBD_COMPRESSED && format == gfxp_packed) {
        gfx_desc_set(head, gfxp_fbd_depth_written, 1);
        gfx_desc_set(head, gfxp_fbd_stencil_written, 0);
    }
    if (gfx_desc_get(head, gfxp_fbd_depth_written) != 0) {
        const gfx_fbd_plane &p = gfxp_plane(d, view, 0);
        if (d.layout != GFX_FBD_COMPRESSED) {
            gfx_desc_set(extension, gfxp_depth_block_format, d.layout == GFX_FBD_LINEAR ? 2 : 1);
            gfx_desc_set(extension, gfxp_depth_address, p.address);
            gfx_desc_set(extension, gfxp_depth_row_stride, p.row_stride);
            gfx_desc_set(extension, gfxp_depth_surface_stride, p.surface_stride);
        } else {
            gfx_desc_set(extension, gfxp_depth_row_pixels, gfxp_stride_in_pixels(p.row_stride, format, d.flags));
            gfx_desc_set(extension, gfxp_depth_block_format, (d.flags & 0x40u) != 0 ? 13 : 12);
            gfx_desc_set(extension, gfxp_depth_address, p.address);
            gfx_desc_set(extension, gfxp_stencil_address, p.address + p.body_offset);
            gfx_desc_set(extension, gfxp_fbd_depth_write_format, gfxp_compressed_depth_format(format));
            *compressed = true;
        }
    }
    if (gfx_desc_get(head, gfxp_fbd_stencil_written) != 0) {
        if (s.layout != GFX_FBD_COMPRESSED) {
            const gfx_fbd_plane &p = gfxp_plane(s, view, 0);
            gfx_desc_set(extension, gfxp_stencil_block_format, s.layout == GFX_FBD_LINEAR ? 2 : 1);
            gfx_desc_set(extension, gfxp_stencil_address, p.address);
            gfx_desc_set(extension, gfxp_stencil_row_stride, p.row_stride);
            gfx_desc_set(extension, gfxp_stencil_surface_stride, p.surface_stride);
        } else {
            gfx_desc_set(extension, gfxp_stencil_address, 0);
            gfx_desc_set(extension, gfxp_stencil_row_stride, 0);
            gfx_desc_set(extension, gfxp_stencil_surface_stride, 0);
            *compressed = true;
        }
    }
    if (*compressed && (gfxp_fbd_has_action(d.actions, 0x4) || gfxp_fbd_has_action(s.actions, 0x4)))
        gfx_desc_set(extension, gfxp_compressed_action, 1);
}

// A written-back colour target's surface; -> whether it is compressed, and
// its compression bit 2 in `option`.
bool gfxp_colour_target(uint8_t *e, const gfx_fbd_surface &r, uint16_t format, uint32_t view, uint32_t plane,
                        uint32_t *option)
{
    if (r.layout == GFX_FBD_COMPRESSED) {
        const gfx_fbd_plane &p = gfxp_plane(r, view, 0);
        uint32_t word = uint32_t(gfx_desc_get(e, gfxp_rt_compression));
        word = (word & ~(1u << 19 | 1u << 18 | 1u << 17)) | (r.flags >> 2 & 1u) << 19 | (r.flags >> 1 & 1u) << 18 |
               (r.flags >> 4 & 1u) << 17;
        if (gfxp_fbd_has_action(r.actions, 0x4))
            word |= 1u << 20;
        gfx_desc_set(e, gfxp_rt_compression, word);
        gfx_desc_set(e, gfxp_rt_header, p.address);
        gfx_desc_set(e, gfxp_rt_address, p.address + p.body_offset);
        gfx_desc_set(e, gfxp_rt_row_pixels, gfxp_stride_in_pixels(p.row_stride, format, r.flags));
        const uint16_t variant = cobj_gpu_format_get_compressible_variant(format);
        cobj_rt_formats codes;
        cobj_gpu_format_get_rt_formats(variant, &codes);
        if (codes.yuv == 0) {
            gfx_desc_set(e, gfxp_rt_code, codes.tile_class);
            gfx_desc_set(e, gfxp_rt_write_back_code, codes.write_back);
            // Selectors as the render-target packing writes them.
            uint32_t s[4];
            cobj_gpu_format_get_inverse_swizzle(variant, s);
            gfx_desc_set(e, gfxp_rt_selectors, (s[0] & 7) | (s[1] & 7) << 3 | (s[2] & 7) << 6 | (s[3] & 7) << 9);
        }
        gfx_desc_set(e, gfxp_fbd_rt_block_format, (r.flags & 0x40u) != 0 ? 13 : 12);
        *option = r.flags >> 2 & 1u;
        return true;
    }
    const cobj_gpu_format_desc *f = cobj_gpu_format_get_desc(format);
    if (format == gfxp_yuv_packed_format || (f != nullptr && (f->flags & COBJ_GPU_FORMAT_YUV) != 0)) {
        const uint32_t planes = cobj_gpu_format_get_plane_count(format, nullptr);
        for (uint32_t j = 0; j < planes && j < 3; j++) {
            const gfx_fbd_plane &p = gfxp_plane(r, view, j);
            if (j == 0) {
                gfx_desc_set(e, gfxp_rt_header, p.address);
                gfx_desc_set(e, gfxp_rt_row_stride, p.row_stride);
            } else {
                gfx_desc_set(e, j == 1 ? gfxp_rt_plane1 : gfxp_rt_address, p.address);
                gfx_desc_set(e, gfxp_rt_surface_stride, p.row_stride);
            }
        }
    } else {
        const gfx_fbd_plane &p = gfxp_plane(r, view, plane < 3 ? plane : 0);
        gfx_desc_set(e, gfxp_rt_address, p.address);
        gfx_desc_set(e, gfxp_rt_row_stride, p.row_stride);
        gfx_desc_set(e, gfxp_rt_surface_stride, p.surface_stride);
    }
    gfx_desc_set(e, gfxp_fbd_rt_block_format, gfxp_fbd_block_format(r.layout));
    return false;
}

void gfxp_pre_frame_array(uint8_t *descriptor, gfx_cmd_cursor *cursor, gfx_fbd_result *result)
{
    uint8_t *array = gfxp_cursor_take_gpu(cursor, GFX_FBD_PRE_FRAME_BYTES, 128);
    result->pre_frame = gfxp_address(array);
    gfx_desc_set(descriptor, gfxp_pre_frame, result->pre_frame);
    const uint64_t storage = result->storage[(result->flags & GFX_FBD_RESULT_SECOND_STORAGE) != 0 ? 1 : 0];
    for (uint32_t slot = 0; slot < 3; slot++)
        gfx_desc_set(array, {uint16_t(gfxp_pre_frame_slot * slot + gfxp_pre_frame_storage), 0, 64}, storage);
}

} // namespace

void gfx_fbd_planes_from(gfx_fbd_plane out[GFX_PLANES], const gfx_plane planes[GFX_PLANES])
{
    for (uint32_t j = 0; j < GFX_PLANES; j++) {
        const gfx_plane &p = planes[j];
        out[j] = {p.address, p.size, 0, p.row_stride, uint32_t(p.layer_stride)};
    }
}

uint64_t gfxp_fbd_crc_signature(const uint32_t colour[4], uint32_t width, uint32_t height)
{
    const uint64_t signature =
        gfxp_rot(uint64_t(colour[0]) * 0x7FFFFFFFu, 0) ^ gfxp_rot(uint64_t(colour[1]) * 0x7FFFFFEDu, 10) ^
        gfxp_rot(uint64_t(colour[2]) * 0x7FFFFFC3u, 21) ^ gfxp_rot(uint64_t(colour[3]) * 0x7FFFFFBBu, 31) ^
        gfxp_rot(uint64_t(width) * 0x7FFFFFABu, 42) ^ gfxp_rot(uint64_t(height) * 0x7FFFFF9Du, 52);
    // 0 marks a buffer that was never cleared.
    return signature != 0 ? signature : 1;
}

void gfx_fbd_write_view(const gfx_fbd_template *fbd, const gfx_device *device, const gfx_framebuffer_desc *desc,
                        gfx_cmd_cursor *cursor, gfx_fbd_result *result, uint8_t second_storage, uint32_t view,
                        uint32_t plane, int32_t crc)
{
    uint8_t *d = reinterpret_cast<uint8_t *>(result->descriptor);

    // 1. The head.
    memcpy(d, fbd->head, GFX_FBD_HEAD_BYTES);
    if (second_storage)
        result->flags |= GFX_FBD_RESULT_SECOND_STORAGE;

    // 2. Two thread-storage descriptors.
    result->storage[0] = gfxp_address(gfxp_cursor_take_gpu(cursor, gfxp_storage_bytes, 64));
    result->storage[1] = gfxp_address(gfxp_cursor_take_gpu(cursor, gfxp_storage_bytes, 64));

    // 3. The render area; with bound alignment 2 its exclusive end is even.
    memcpy(result->area, desc->area, sizeof result->area);
    if ((fbd->flags & GFX_FBD_NOTHING_KEPT) != 0)
        result->flags |= GFX_FBD_RESULT_NOTHING_KEPT;
    const uint32_t ax = fbd->x_alignment, ay = fbd->y_alignment;
    gfx_desc_set(d, {36, 0, 16}, desc->area[0]);
    gfx_desc_set(d, {38, 0, 16}, desc->area[1]);
    gfx_desc_set(d, {40, 0, 16}, ((desc->area[2] + ax) & ~(ax - 1)) - 1);
    gfx_desc_set(d, {42, 0, 16}, ((desc->area[3] + ay) & ~(ay - 1)) - 1);

    // 4. Sample positions and the description's parameters.
    const uint32_t set = desc->sample_set % GFX_SAMPLE_ORIENTATIONS;
    const uint32_t pattern = uint32_t(gfx_desc_get(d, gfxp_fbd_sample_pattern)) % GFX_SAMPLE_PATTERNS;
    if (device != nullptr)
        gfx_desc_set(d, gfxp_sample_positions, device->sample_positions[set * GFX_SAMPLE_PATTERNS + pattern].address);
    gfx_desc_set(d, gfxp_parameter_word, desc->parameter_word);
    gfx_desc_set(d, gfxp_parameter_byte, desc->parameter_byte);

    // 5. The extension: depth, stencil and CRC.
    const bool extension = gfx_desc_get(fbd->head, gfxp_fbd_extension) != 0;
    uint8_t *targets = d + GFX_FBD_HEAD_BYTES;
    bool compressed = false;
    uint32_t compressed_option = 0;
    if (extension) {
        uint8_t *x = d + GFX_FBD_HEAD_BYTES;
        memcpy(x, fbd->extension, GFX_FBD_EXTENSION_BYTES);
        targets = x + GFX_FBD_EXTENSION_BYTES;
        gfxp_depth_stencil(fbd, desc, d, x, view, &compressed);
    }

    // 6. The render targets.
    const uint32_t n = fbd->count;
    memcpy(targets, fbd->targets, uint64_t(n > 1 ? n : 1) * GFX_FBD_TARGET_BYTES);
    const uint64_t count_bits = n <= 1 ? 0 : uint64_t(n - 1) << 2;

    // 7. Surfaces and clear colours.
    for (uint32_t i = 0; i < n; i++) {
        uint8_t *e = targets + uint64_t(i) * GFX_FBD_TARGET_BYTES;
        if (gfx_desc_get(e, gfxp_fbd_rt_written) != 0) {
            uint32_t option = 0;
            if (gfxp_colour_target(e, gfxp_colour_surface(fbd, desc, i), fbd->formats[i], view, plane, &option)) {
                compressed = true;
                compressed_option = option;
            }
        }
        const uint32_t k =
            fbd->aliases[i] != GFX_FBD_NO_INDEX && fbd->aliases[i] < GFX_FBD_TARGETS ? fbd->aliases[i] : i;
        if (fbd->formats[k] != 0) {
            uint32_t clear[4];
            cobj_gpu_format_pack_clear_colour(fbd->formats[k], &desc->clear, k, clear);
            memcpy(e + 48, clear, sizeof clear);
        }
    }

    // 8. The CRC target, whose fields live in the extension.
    if (crc >= 0 && uint32_t(crc) < n && extension) {
        uint8_t *x = d + GFX_FBD_HEAD_BYTES;
        const gfx_fbd_surface &surface = gfxp_colour_surface(fbd, desc, uint32_t(crc));
        if (surface.crc != nullptr) {
            const gfx_fbd_crc_entry &entry = surface.crc[view];
            result->crc_entry = gfxp_address(&entry);
            gfx_desc_set(x, gfxp_crc_buffer, entry.address + 64);
            gfx_desc_set(x, gfxp_crc_row_stride, entry.row_stride);
        }
        gfx_desc_set(x, gfxp_crc_target, uint32_t(crc) & 7u);
        uint32_t clear[4];
        cobj_gpu_format_pack_clear_colour(fbd->formats[crc], &desc->clear, uint32_t(crc), clear);
        gfx_desc_set(x, gfxp_crc_signature, gfxp_fbd_crc_signature(clear, desc->width, desc->height));
    }

    // 9. The size.
    if (fbd->extent_rounding) {
        gfx_desc_set(d, gfxp_width_m1, ((desc->width + 15) & ~15u) - 1);
        gfx_desc_set(d, gfxp_height_m1, ((desc->height + 15) & ~15u) - 1);
        result->flags |= GFX_FBD_RESULT_ROUNDED;
    } else {
        gfx_desc_set(d, gfxp_width_m1, desc->width - 1);
        gfx_desc_set(d, gfxp_height_m1, desc->height - 1);
    }

    // 10. The address the fragment job takes.
    result->tagged = (result->descriptor & ~uint64_t(63)) | 1u | uint64_t(extension) << 1 | count_bits;

    // 11. Views whose targets are loaded do not keep the tile contents.
    if (fbd->view_mask != 0) {
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t nibble = desc->colour[i].actions >> (4 * (view & 7)) & 0xFu;
            if ((nibble & (0u - nibble)) == 0x4)
                gfx_desc_set(targets + uint64_t(i) * GFX_FBD_TARGET_BYTES, gfxp_fbd_rt_keep, 0);
        }
    }

    // 12. Compressed targets keep their contents, unless only targets
    // without option 2 are compressed and the tiles are large.
    if (compressed && !(compressed_option == 0 && gfx_desc_get(d, gfxp_fbd_tile_code) >= gfxp_fbd_large_tile_code)) {
        for (uint32_t i = 0; i < n; i++)
            gfx_desc_set(targets + uint64_t(i) * GFX_FBD_TARGET_BYTES, gfxp_fbd_rt_keep, 1);
        if (extension)
            gfx_desc_set(d + GFX_FBD_HEAD_BYTES, gfxp_fbd_tile_content, 1);
        result->flags |= GFX_FBD_RESULT_COMPRESSED;
    }
}

void gfx_fbd_write_tiler_blocks(gfx_cmd_cursor *cursor, gfx_fbd_result *result)
{
    uint8_t *descriptor = reinterpret_cast<uint8_t *>(result->descriptor);
    uint8_t *block = gfxp_cursor_take_gpu(cursor, gfxp_kind2_block_bytes, 64);
    result->kind2_block = gfxp_address(block);
    block[32] = 0;
    gfx_desc_set(block, {40, 0, 64}, gfxp_address(cursor->gpu_view));
    block[33] = cursor->gpu_view != nullptr ? uint8_t(cmem_linear_range_needs_kernel_sync(
                                                  cursor->gpu_view, gfxp_address(block), gfxp_kind2_block_bytes))
                                            : 0;
    gfxp_pre_frame_array(descriptor, cursor, result);
    if (result->tiler_block == 0)
        result->tiler_block = gfxp_address(gfxp_cursor_take_gpu(cursor, GFX_FBD_TILER_BLOCK_BYTES, 64));
    uint8_t *tiler = reinterpret_cast<uint8_t *>(result->tiler_block);
    uint8_t *data = gfxp_cursor_take_gpu(cursor, gfxp_tiler_data_bytes, 64);
    result->tiler_data = gfxp_address(data);
    gfx_desc_set(tiler, gfxp_tiler_data, result->tiler_data);
    gfx_desc_set(tiler, gfxp_tiler_width_m1, gfx_desc_get(descriptor, gfxp_width_m1));
    gfx_desc_set(tiler, gfxp_tiler_height_m1, gfx_desc_get(descriptor, gfxp_height_m1));
    gfx_desc_set(tiler, gfxp_tiler_levels, gfxp_tiler_default_levels);
    gfx_desc_set(tiler, gfxp_tiler_pattern, gfx_desc_get(descriptor, gfxp_fbd_sample_pattern));
    gfx_desc_set(descriptor, gfxp_tiler, result->tiler_block);
}

void gfx_fbd_emit(const gfx_fbd_template *fbd, const gfx_device *device, const gfx_framebuffer_desc *desc,
                  gfx_cmd_cursor *cursor, gfx_fbd_result *result, uint8_t second_storage, uint32_t view, uint32_t plane,
                  int32_t crc)
{
    memset(result, 0, sizeof *result);
    result->descriptor = gfxp_address(gfxp_cursor_take_gpu(cursor, GFX_FBD_DESCRIPTOR_BYTES, 64));
    gfx_fbd_write_view(fbd, device, desc, cursor, result, second_storage, view, plane, crc);
    if (fbd->kind == 0)
        gfxp_pre_frame_array(reinterpret_cast<uint8_t *>(result->descriptor), cursor, result);
    else if (fbd->kind == 2)
        gfx_fbd_write_tiler_blocks(cursor, result);
    gfx_cmd_cursor_check(cursor);
}

void gfx_fbd_emit_views(const gfx_fbd_template *fbd, const gfx_device *device, const gfx_framebuffer_desc *desc,
                        gfx_cmd_cursor *cursor, uint8_t second_storage, const uint32_t *planes, const int32_t *crc,
                        gfx_fbd_result *results)
{
    const uint32_t mask = fbd->view_mask & 0xFFu;
    const uint32_t count = mask != 0 ? uint32_t(__builtin_popcount(mask)) : desc->layers;
    const uint64_t base = (gfxp_address(cursor->gpu) + 63) & ~uint64_t(63);
    cursor->gpu =
        reinterpret_cast<uint8_t *>(base + uint64_t(GFX_FBD_DESCRIPTOR_BYTES + GFX_FBD_TILER_BLOCK_BYTES) * count);
    for (uint32_t i = 0; i < count; i++) {
        gfx_fbd_result *result = &results[i];
        memset(result, 0, sizeof *result);
        result->descriptor = base + uint64_t(GFX_FBD_DESCRIPTOR_BYTES) * i;
        const uint64_t tiler =
            base + uint64_t(GFX_FBD_DESCRIPTOR_BYTES) * count + uint64_t(GFX_FBD_TILER_BLOCK_BYTES) * i;
        gfx_fbd_write_view(fbd, device, desc, cursor, result, second_storage, i, planes != nullptr ? planes[i] : 0,
                           i < GFX_FBD_TARGETS ? crc[i] : -1);
        result->tiler_block = tiler;
        if (fbd->kind == 0)
            gfxp_pre_frame_array(reinterpret_cast<uint8_t *>(result->descriptor), cursor, result);
        else if (fbd->kind == 2)
            gfx_fbd_write_tiler_blocks(cursor, result);
        result->view_tiler_block = tiler;
    }
    gfx_cmd_cursor_check(cursor);
}
