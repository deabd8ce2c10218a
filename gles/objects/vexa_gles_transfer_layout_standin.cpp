// Stand-in until the pixel-transfer rules land: the layout of client data
// in memory, which the unpack-buffer check needs. The rules module replaces
// this file with the same function.

#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_transfer_layout.h"

// Turns a format, a size and the pixel store into byte strides, a skip offset and a total.
// Compressed data is counted in whole blocks and ignores the store, so its skip offset stays 0.
// When a quantity is too large the result is 3, with pitch, stride and total left at 0.
uint32_t gles_transfer_layout_compute(gles_transfer_layout *out, uint32_t spf, uint32_t width, uint32_t height,
                                      uint32_t depth, const gles_pixel_store *store)
{
    *out = {};
    out->format = gles_format_build_pixel_format(spf, width, height, 2, true, false, 0);
    uint64_t bits = cobj_format_get_plane_bits_per_block(&out->format, 0);
    out->bits_per_pixel = static_cast<uint32_t>(bits);
    uint64_t row, image, total;
    if (cobj_format_is_compressed(&out->format) != 0) {
        uint32_t block[3] = {1, 1, 1};
        cobj_format_get_plane_block_size(&out->format, 0, block);
        // A partial block counts as a whole one: width 5 with 4-wide blocks takes 2.
        row = bits / 8 * ((width + block[0] - 1) / block[0]);
        image = row * ((height + block[1] - 1) / block[1]);
        total = image * ((depth + block[2] - 1) / block[2]);
    } else {
        uint64_t pixel = bits / 8;
        uint64_t alignment = store->alignment != 0 ? store->alignment : 1;
        // Three-byte pixels, row length 5 and alignment 4 give 15 bytes, padded to 16. Row length
        // is used as it stands, with no fallback to width.
        row = (pixel * static_cast<uint32_t>(store->row_length) + alignment - 1) / alignment * alignment;
        image = static_cast<uint32_t>(store->image_height) * row;
        out->skip_offset = row * static_cast<uint32_t>(store->skip_rows) +
                           pixel * static_cast<uint32_t>(store->skip_pixels) +
                           image * static_cast<uint32_t>(store->skip_images);
        total = width == 0 || height == 0 || depth == 0
                    ? 0
                    : image * (depth - 1) + row * (height - 1) + pixel * width; // the last row is not padded
    }
    // The pitch is kept in bits, so a row may have at most 268435455 bytes.
    if (row * 8 > INT32_MAX || image > UINT32_MAX || total > UINT32_MAX)
        return 3;
    out->row_pitch_bits = static_cast<uint32_t>(row * 8);
    out->image_stride = static_cast<uint32_t>(image);
    out->total_size = total;
    return 0;
}
