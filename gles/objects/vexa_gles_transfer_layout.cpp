// The layout of a transfer's client data in memory, and the sizes compressed
// uploads must give. Every quantity stays within 32 bits, the row pitch in
// bits within 31, so that the copy jobs can address it.

#include "gles/objects/vexa_gles_transfer_layout.h"

#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_texture_storage.h"

namespace {

// a * b and a + b, or a value above 32 bits once either is.
uint64_t mul(uint64_t a, uint64_t b)
{
    return a > UINT32_MAX || b > UINT32_MAX ? UINT64_MAX : a * b;
}
uint64_t add(uint64_t a, uint64_t b)
{
    return a > UINT32_MAX || b > UINT32_MAX ? UINT64_MAX : a + b;
}

bool fits(uint64_t row, uint64_t image)
{
    return row <= UINT32_MAX && row * 8 <= INT32_MAX && image <= UINT32_MAX;
}

uint64_t blocks(uint32_t extent, uint32_t block)
{
    return (static_cast<uint64_t>(extent) + block - 1) / block;
}

struct strides {
    cobj_format word;
    bool compressed;
    uint64_t pixel; // bytes per pixel or block
    uint32_t block[3];
    uint64_t row;
    uint64_t image;
};

// Row and image strides of `row_length` x `image_height` pixels; rows of
// uncompressed data are padded to the alignment.
strides compute_strides(cobj_format word, uint32_t row_length, uint32_t image_height, uint32_t alignment)
{
    strides s = {};
    s.word = word;
    s.pixel = cobj_format_get_plane_bits_per_block(&s.word, 0) / 8;
    s.compressed = cobj_format_is_compressed(&s.word) != 0;
    s.block[0] = s.block[1] = s.block[2] = 1;
    if (s.compressed) {
        cobj_format_get_plane_block_size(&s.word, 0, s.block);
        s.row = mul(s.pixel, blocks(row_length, s.block[0]));
        s.image = mul(s.row, blocks(image_height, s.block[1]));
    } else {
        uint64_t a = alignment != 0 ? alignment : 1;
        uint64_t unpadded = mul(s.pixel, row_length);
        s.row = unpadded > UINT32_MAX ? unpadded : (unpadded + a - 1) / a * a;
        s.image = mul(image_height, s.row);
    }
    return s;
}

cobj_format client_word(uint32_t spf, uint32_t width, uint32_t height)
{
    return gles_format_build_pixel_format(spf, width, height, 2, true, false, 0);
}

} // namespace

uint32_t gles_transfer_layout_compute(gles_transfer_layout *out, uint32_t spf, uint32_t width, uint32_t height,
                                      uint32_t depth, const gles_pixel_store *store)
{
    gles_transfer_layout layout = {};
    cobj_format word = client_word(spf, width, height);
    strides s;
    uint64_t total;
    if (cobj_format_is_compressed(&word) != 0) {
        s = compute_strides(word, width, height, 1);
        total = mul(s.image, blocks(depth, s.block[2]));
    } else {
        s = compute_strides(word, static_cast<uint32_t>(store->row_length), static_cast<uint32_t>(store->image_height),
                            store->alignment & 0xFF);
        layout.skip_offset = add(add(mul(s.row, static_cast<uint32_t>(store->skip_rows)),
                                     mul(s.pixel, static_cast<uint32_t>(store->skip_pixels))),
                                 mul(s.image, static_cast<uint32_t>(store->skip_images)));
        // The last row is not padded; an empty transfer has no data.
        total = width == 0 || height == 0 || depth == 0
                    ? 0
                    : add(add(mul(s.image, depth - 1), mul(s.row, height - 1)), mul(s.pixel, width));
        if (layout.skip_offset > UINT32_MAX)
            return 3;
    }
    if (!fits(s.row, s.image) || total > UINT32_MAX)
        return 3;
    layout.format = s.word;
    layout.bits_per_pixel = static_cast<uint32_t>(s.pixel * 8);
    layout.row_pitch_bits = static_cast<uint32_t>(s.row * 8);
    layout.image_stride = static_cast<uint32_t>(s.image);
    layout.total_size = total;
    *out = layout;
    return 0;
}

uint32_t gles_compressed_image_size(uint32_t spf, uint32_t width, uint32_t height, uint32_t depth)
{
    strides s = compute_strides(client_word(spf, width, height), width, height, 1);
    uint64_t total = mul(s.image, blocks(depth, s.block[2]));
    return fits(s.row, s.image) && total <= UINT32_MAX ? static_cast<uint32_t>(total) : 0;
}

uint32_t gles_transfer_image_stride(gles_context *ctx, gles_spf format, const gles_pixel_store *store)
{
    uint32_t row_length = static_cast<uint32_t>(store->row_length);
    uint32_t image_height = static_cast<uint32_t>(store->image_height);
    strides s = compute_strides(client_word(format, row_length, image_height), row_length, image_height,
                                store->alignment & 0xFF);
    if (!fits(s.row, s.image)) {
        // The execution-failed error without the status path's context
        // loss: an oversized pixel store is the caller's mistake, not a
        // device reset.
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_EXECUTION_FAILED);
        return 0;
    }
    return static_cast<uint32_t>(s.image);
}

bool gles_image_size_fits_address_range(uint32_t spf, uint32_t width, uint32_t height, uint32_t depth)
{
    // No address-range limit applies on this GPU.
    (void)spf;
    (void)width;
    (void)height;
    (void)depth;
    return true;
}
