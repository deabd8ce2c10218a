// Which internal format, format and type combinations transfers accept, the
// layout of their client data, and the RGB9_E5 packing.

#include <gtest/gtest.h>

#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_transfer_layout.h"

namespace {

// Runs transfer rules from literal case tables: format lookups, client data checks, transfer
// layouts, compressed sizes and the RGB9_E5 encoder and packer. The lookups read a shared table,
// so it is initialised before each test body. The expected error codes follow one pattern: 0 is
// success, 1 blames the internal format, 2 the format, 3 the type and 4 a combination of values
// that are known on their own.
class GlesFormatRules : public ::testing::Test {
  protected:
    void SetUp() override { gles_format_table_init(); }

    // The parameter order differs from the struct's: the values that most cases vary come first
    // and the skips default to 0. The initialiser is positional, so a field added to or moved in
    // gles_pixel_store has to be matched here.
    static gles_pixel_store store(int32_t row_length, int32_t image_height, uint32_t alignment, int32_t skip_rows = 0,
                                  int32_t skip_pixels = 0, int32_t skip_images = 0)
    {
        return gles_pixel_store{row_length, skip_rows, skip_pixels, image_height, skip_images, alignment};
    }
};

TEST_F(GlesFormatRules, TexImageLookup)
{
    // A row of GLES_SPF_NONE normally comes with a nonzero code. The api_kind 2 case is the
    // exception: it yields no row and still reports 0, so callers can't treat a missing row as an
    // error by itself.
    struct c {
        uint32_t internalformat, format, type, api_kind;
        uint32_t spf, code;
    };
    // Sized and unsized spellings of the same data can land on different rows:
    // GL_UNSIGNED_INT_2_10_10_10_REV gives GLES_SPF_RGB10_A2_US for GL_RGBA but GLES_SPF_RGB10_A2
    // for GL_RGB10_A2. The api_kind matters too, since GL_RGBA with GL_FLOAT is a bad combination
    // (4) for kind 1 and an unknown type (3) for kind 0.
    static const c cases[] = {
        // No unsized float textures; the sized one is row 108.
        {GL_RGBA, GL_RGBA, GL_FLOAT, 1, GLES_SPF_NONE, 4},
        {GL_RGBA32F, GL_RGBA, GL_FLOAT, 1, GLES_SPF_RGBA32F, 0},
        {GL_RGBA16F, GL_RGBA, GL_FLOAT, 1, GLES_SPF_RGBA16F, 0},
        {GL_RGBA8, GL_RGBA, GL_FLOAT, 1, GLES_SPF_NONE, 4},
        // Unsized formats take the rows of their own surfaces.
        {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 1, GLES_SPF_RGBA8, 0},
        {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 1, GLES_SPF_DEPTH_COMPONENT32_US, 0},
        {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 1, GLES_SPF_DEPTH_COMPONENT16_US, 0},
        {GL_DEPTH_STENCIL, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 1, GLES_SPF_DEPTH24_STENCIL8_US, 0},
        {GL_RGBA, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 1, GLES_SPF_RGB10_A2_US, 0},
        {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 1, GLES_SPF_RGB10_A2, 0},
        {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_BYTE, 1, GLES_SPF_NONE, 4},
        {GL_RGBA_INTEGER, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, 1, GLES_SPF_RGB10_A2UI, 0},
        // Wider depth data fills a narrower image, never the other way.
        {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 1, GLES_SPF_DEPTH_COMPONENT16, 0},
        {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 1, GLES_SPF_NONE, 4},
        {GL_DEPTH_COMPONENT32_OES, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 1, GLES_SPF_NONE, 1},
        // Shared-exponent images take RGB float, half-float and their own data.
        {GL_RGB9_E5, GL_RGB, GL_FLOAT, 1, GLES_SPF_RGB9_E5, 0},
        {GL_RGB9_E5, GL_RGB, GL_HALF_FLOAT, 1, GLES_SPF_RGB9_E5, 0},
        {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 1, GLES_SPF_RGB9_E5, 0},
        {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_BYTE, 1, GLES_SPF_NONE, 4},
        {GL_RGB9_E5, GL_RGBA, GL_FLOAT, 1, GLES_SPF_NONE, 4},
        {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 1, GLES_SPF_NONE, 4},
        // sRGB data of either spelling.
        {GL_SRGB_ALPHA_EXT, GL_SRGB_ALPHA_EXT, GL_UNSIGNED_BYTE, 1, GLES_SPF_SRGB8_ALPHA8, 0},
        {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 1, GLES_SPF_SRGB8_ALPHA8, 0},
        {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 1, GLES_SPF_R32UI, 0},
        {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 1, GLES_SPF_NONE, 4},
        // Error classification: type first, then format.
        {GL_RGB, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, 1, GLES_SPF_NONE, 4},
        {GL_RGBA, GL_RGBA, 0x1234, 1, GLES_SPF_NONE, 3},
        {GL_RGBA8, GL_RGBA, 0x1234, 1, GLES_SPF_NONE, 3},
        {GL_RGBA8, 0, GL_UNSIGNED_BYTE, 1, GLES_SPF_NONE, 2},
        {GL_RGBA, 0x1234, GL_UNSIGNED_SHORT_4_4_4_4, 1, GLES_SPF_NONE, 2},
        {GL_RGBA, GL_RGBA, GL_FLOAT, 0, GLES_SPF_NONE, 3},
        {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 0, GLES_SPF_RGBA8, 0},
        {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 2, GLES_SPF_NONE, 0},
        // Compressed and unknown internal formats.
        {0, GL_RGBA, GL_UNSIGNED_BYTE, 1, GLES_SPF_NONE, 1},
        {GL_ETC1_RGB8_OES, GL_RGB, GL_UNSIGNED_BYTE, 1, GLES_SPF_NONE, 1},
        {GL_PALETTE4_RGB8_OES, GL_RGB, GL_UNSIGNED_BYTE, 0, GLES_SPF_NONE, 1},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.internalformat << " " << k.format << " " << k.type << " kind "
                                        << k.api_kind);
        // No case expects 99, so a lookup that leaves the code unwritten fails, on the success
        // path as well.
        uint32_t code = 99;
        EXPECT_EQ(gles_format_lookup_tex_image(k.internalformat, k.format, k.type, k.api_kind, &code), k.spf);
        EXPECT_EQ(code, k.code);
    }
}

TEST_F(GlesFormatRules, ClientDataOfSubImageUpdates)
{
    // With `sized` set, the data is judged as specifying the image rather than updating it, which
    // is stricter: 5_6_5 data may update an RGB8 image (0) but may not specify one (4).
    struct c {
        gles_spf destination;
        uint32_t format, type;
        bool sized;
        uint32_t code;
    };
    static const c cases[] = {
        // Narrower data updates a wider unsigned normalised image, but does
        // not specify one.
        {GLES_SPF_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, 0},
        {GLES_SPF_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true, 4},
        {GLES_SPF_RGBA4, GL_RGBA, GL_UNSIGNED_BYTE, true, 0},
        // 16-bit depth data never goes into 24-bit depth.
        {GLES_SPF_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, 4},
        {GLES_SPF_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, 0},
        {GLES_SPF_RGB565, GL_RGBA, GL_UNSIGNED_BYTE, false, 4},
        {GLES_SPF_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, false, 4},
        {GLES_SPF_RGBA8, GL_RGBA, GL_BYTE, false, 4},
        {GLES_SPF_RGBA8, 0, GL_UNSIGNED_BYTE, false, 2},
        {GLES_SPF_RGBA8, GL_RGBA, 0, false, 3},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(testing::Message() << k.destination << " " << std::hex << k.format << " " << k.type);
        // The destination goes in as a format made from its row, and the api kind stays 1, so
        // these cases say nothing about the other kinds.
        EXPECT_EQ(gles_format_check_client_data(gles_format_from_spf(k.destination), 1, k.format, k.type, k.sized),
                  k.code);
    }
}

TEST_F(GlesFormatRules, ClientRowOfFormatAndType)
{
    struct c {
        uint32_t format, type;
        bool srgb;
        uint32_t api_kind;
        uint32_t spf, code;
    };
    // There is no internal format here, so `srgb` alone picks between a linear and an sRGB row for
    // the same format and type. It needs a row that exists: GL_RGB bytes become GLES_SPF_SRGB8,
    // while 5_6_5 data has no sRGB row and fails with 4.
    static const c cases[] = {
        {GL_RED_INTEGER, GL_SHORT, false, 1, GLES_SPF_R16I, 0},
        {GL_RGB_INTEGER, GL_UNSIGNED_BYTE, false, 1, GLES_SPF_RGB8UI, 0},
        {GL_RGB, GL_UNSIGNED_BYTE, true, 1, GLES_SPF_SRGB8, 0},
        {GL_RG, GL_UNSIGNED_BYTE, true, 1, GLES_SPF_SRG8, 0},
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true, 1, GLES_SPF_NONE, 4},
        {GL_RGBA, GL_FLOAT, false, 0, GLES_SPF_NONE, 3},
        // Format first: both unknown is the format's fault.
        {0x1234, 0x1234, false, 1, GLES_SPF_NONE, 2},
        {GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, false, 1, GLES_SPF_NONE, 4},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.format << " " << k.type);
        uint32_t code = 99;
        EXPECT_EQ(gles_format_from_format_type(k.format, k.type, k.srgb, k.api_kind, &code), k.spf);
        EXPECT_EQ(code, k.code);
    }
    // The code pointer is optional: with null the caller learns of the failure only from
    // GLES_SPF_NONE.
    EXPECT_EQ(gles_format_from_format_type(0, GL_UNSIGNED_BYTE, false, 1, nullptr), GLES_SPF_NONE);
}

TEST_F(GlesFormatRules, TransferLayouts)
{
    // The units differ between fields: `row_bits` is in bits, while `skip`, `total` and
    // `image_stride` are in bytes. For compressed rows `bits` is the size of a block, such as 64
    // for ETC1, not of a pixel.
    struct c {
        gles_spf spf;
        uint32_t width, height, depth;
        gles_pixel_store store;
        uint64_t skip, total;
        uint32_t row_bits, image_stride, bits;
    };
    // In the first case 3 RGB8 texels take 9 bytes, padded to 12 (96 bits), and the total is 12 +
    // 9 = 21. In the third, 5 RGBA8 texels take 20 bytes, padded to 24, and 3 such rows make a
    // 72-byte image. The skip adds one row, two texels and one image, 24 + 8 + 72. The total
    // leaves the skip out and counts one image, one row and a last row of 12 bytes.
    static const c cases[] = {
        // Rows padded to the alignment; the last one is not.
        {GLES_SPF_RGB8, 3, 2, 1, store(3, 2, 4), 0, 21, 96, 24, 24},
        {GLES_SPF_RGB8, 3, 2, 1, store(3, 2, 1), 0, 18, 72, 18, 24},
        {GLES_SPF_RGBA8, 3, 2, 2, store(5, 3, 8, 1, 2, 1), 24 + 8 + 72, 72 + 24 + 12, 192, 72, 32},
        // An empty transfer reads nothing.
        {GLES_SPF_RGBA8, 0, 2, 1, store(0, 2, 4), 0, 0, 0, 0, 32},
        // Compressed data: whole blocks, no skips or padding.
        {GLES_SPF_ETC1_RGB8, 5, 5, 1, store(7, 9, 8, 3, 3, 3), 0, 32, 128, 32, 64},
        {GLES_SPF_RGBA_ASTC_3x3x3_OES, 4, 4, 4, store(4, 4, 4), 0, 128, 256, 64, 128},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(testing::Message() << k.spf << " " << k.width << "x" << k.height << "x" << k.depth);
        gles_transfer_layout l = {};
        ASSERT_EQ(gles_transfer_layout_compute(&l, k.spf, k.width, k.height, k.depth, &k.store), 0u);
        EXPECT_EQ(l.skip_offset, k.skip);
        EXPECT_EQ(l.total_size, k.total);
        EXPECT_EQ(l.row_pitch_bits, k.row_bits);
        EXPECT_EQ(l.image_stride, k.image_stride);
        EXPECT_EQ(l.bits_per_pixel, k.bits);
        // The format is filled in for the empty transfer too, not just when there are bytes to
        // read.
        EXPECT_NE(l.format, 0u);
    }
}

TEST_F(GlesFormatRules, TransferLayoutsBeyond32BitsFailUntouched)
{
    struct c {
        gles_spf spf;
        uint32_t width, height, depth;
        gles_pixel_store store;
    };
    // Strides are checked even when the transfer never steps by them, which is why 1x1x1 cases
    // fail. A row of 2^26 RGBA8 texels is 2^28 bytes or 2^31 bits, and that is already refused
    // although an unsigned 32-bit value could hold it. The skip case multiplies a 64-byte image by
    // 2^28 images, giving 2^34 bytes.
    static const c cases[] = {
        {GLES_SPF_RGBA8, 1, 1, 1, store(1 << 30, 1, 4)},           // row bytes
        {GLES_SPF_RGBA8, 1, 1, 1, store(1 << 26, 1, 4)},           // row bits
        {GLES_SPF_RGBA8, 1, 1, 1, store(1 << 12, 1 << 21, 4)},     // image stride
        {GLES_SPF_RGBA8, 16, 16, 512, store(1 << 12, 1 << 12, 4)}, // total
        {GLES_SPF_RGBA8, 1, 1, 1, store(4, 4, 4, 0, 0, 1 << 28)},  // skip images
        {GLES_SPF_ETC1_RGB8, 1 << 20, 1 << 20, 1, store(0, 0, 4)}, // compressed image
    };
    for (const c &k : cases) {
        SCOPED_TRACE(testing::Message() << k.store.row_length << " " << k.store.image_height);
        gles_transfer_layout l;
        // A nonzero pattern over the whole struct lets the memcmp below notice a write to any
        // field, including one that stores 0. A failed compute must leave the caller's layout as
        // it was.
        memset(&l, 0xAB, sizeof l);
        gles_transfer_layout before = l;
        EXPECT_EQ(gles_transfer_layout_compute(&l, k.spf, k.width, k.height, k.depth, &k.store), 3u);
        EXPECT_EQ(memcmp(&l, &before, sizeof l), 0);
    }
    // Just inside: 2^28 - 1 row bytes.
    gles_pixel_store inside = store((1 << 26) - 1, 1, 4);
    // One texel shorter than the refused 2^26 row, so the two cases pin the limit from both sides:
    // 2^31 - 32 bits pass and 2^31 bits do not.
    gles_transfer_layout l = {};
    EXPECT_EQ(gles_transfer_layout_compute(&l, GLES_SPF_RGBA8, 1, 1, 1, &inside), 0u);
    EXPECT_EQ(l.row_pitch_bits, ((1u << 26) - 1) * 32);
}

TEST_F(GlesFormatRules, CompressedImageSizes)
{
    struct c {
        gles_spf spf;
        uint32_t width, height, depth, bytes;
    };
    // Partial blocks count as whole ones: 13x12 in 12x12 blocks needs two blocks of 16 bytes, 32
    // in all. Depth multiplies the size for 2D blocks (4x4x3 ETC1 is 3 * 8 = 24) and is rounded up
    // to blocks for 3D ones. A result of 0 means the size is too large, as with 2^28 blocks of 8
    // bytes in one row.
    static const c cases[] = {
        {GLES_SPF_ETC1_RGB8, 5, 5, 1, 32},
        {GLES_SPF_ETC1_RGB8, 4, 4, 3, 24},
        {GLES_SPF_RGBA8_ETC2_EAC, 1, 1, 1, 16},
        {GLES_SPF_RGBA_ASTC_12x12_KHR, 13, 12, 1, 32},
        {GLES_SPF_RGBA_ASTC_3x3x3_OES, 4, 4, 4, 128},
        {GLES_SPF_ETC1_RGB8, 1u << 30, 4, 1, 0}, // row of 2^31 bytes
        {GLES_SPF_ETC1_RGB8, 1u << 20, 1u << 20, 1, 0},
        {GLES_SPF_ETC1_RGB8, 1u << 16, 1u << 16, 64, 0},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(testing::Message() << k.spf << " " << k.width << "x" << k.height << "x" << k.depth);
        EXPECT_EQ(gles_compressed_image_size(k.spf, k.width, k.height, k.depth), k.bytes);
    }
}

TEST_F(GlesFormatRules, Rgb9e5Encoding)
{
    // Builds the expected word by hand, with red in the low 9 bits, then green, then blue, and the
    // shared exponent in the top 5.
    auto word = [](uint32_t exponent, uint32_t r, uint32_t g, uint32_t b) {
        return exponent << 27 | b << 18 | g << 9 | r;
    };
    struct c {
        float r, g, b;
        uint32_t expected;
    };
    // A channel is worth mantissa * 2^(exponent - 24), so 1.0 is 256 at exponent 16. The largest
    // value is 511 * 2^7 = 65408, and 70000 and infinity clamp to it. The largest channel sets the
    // exponent for all three: next to 65408, a green of 1.0 is 1/128 of a step and rounds to 0.
    // Below exponent 0 the mantissa shrinks instead, so 2^-20 becomes 16. Negative and NaN
    // channels become 0.
    const c cases[] = {
        {1.0f, 0.0f, 0.0f, word(16, 256, 0, 0)},
        {70000.0f, 0.0f, 0.0f, word(31, 511, 0, 0)},
        {65408.0f, 1.0f, 0.0f, word(31, 511, 0, 0)},
        {INFINITY, 0.0f, 0.0f, word(31, 511, 0, 0)},
        // Rounding to 512 raises the exponent.
        {1.999f, 0.0f, 0.0f, word(17, 256, 0, 0)},
        {1.0f, 0.5f, 0.25f, word(16, 256, 128, 64)},
        {0x1p-20f, 0.0f, 0.0f, word(0, 16, 0, 0)},
        {-1.0f, NAN, 0.0f, 0},
        {0.0f, 0.0f, 0.0f, 0},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(testing::Message() << k.r << " " << k.g << " " << k.b);
        EXPECT_EQ(gles_rgb9e5_encode(k.r, k.g, k.b), k.expected);
    }
}

TEST_F(GlesFormatRules, Rgb9e5PackingWalksRowsAndSlices)
{
    // Two texels per row, two rows, two slices; float, half-float and an
    // unsupported source of the same values.
    const float values[8] = {1.0f, 2.0f, 0.5f, 4.0f, 70000.0f, 0.25f, 8.0f, 1.5f};
    // These are the same numbers as `values` except the fifth: 70000 is beyond the half-float
    // range, so infinity stands in for it. Both clamp to the same packed word, which lets one
    // expectation serve both sources.
    const uint16_t halves[8] = {0x3C00, 0x4000, 0x3800, 0x4400, 0x7C00, 0x3400, 0x4800, 0x3E00};
    std::vector<float> floats(8 * 3, 0.0f);
    std::vector<uint16_t> half_data(8 * 3, 0);
    for (int i = 0; i < 8; ++i) {
        // Only red is set. A packer that stepped through the source by anything but three
        // components would pick up zeros or a neighbour's value.
        floats[3 * i] = values[i];
        half_data[3 * i] = halves[i];
    }
    for (uint32_t bits : {96u, 48u, 32u}) {
        SCOPED_TRACE(bits);
        // Destination rows padded to 3 words, slices to 8.
        std::vector<uint32_t> out(16, 0xDEADBEEF);
        // Texel size and row pitch are given in bits but the slice stride in bytes: 96 bits are 3
        // words and 32 bytes are 8 words.
        cobj_host_image dst = {reinterpret_cast<uint64_t>(out.data()), 32, 96, 32, 0};
        const void *data = bits == 48 ? static_cast<const void *>(half_data.data()) : floats.data();
        // 32-bit texels are no RGB float data: every texel packs to 0.
        int32_t texel = static_cast<int32_t>(bits);
        // The source is tightly packed, two texels per row and four per slice. For floats that is
        // 192 bits per row and 4 * 96 / 8 = 48 bytes per slice.
        cobj_host_image src = {reinterpret_cast<uint64_t>(data), texel, 2 * texel, 4 * texel / 8, 0};
        gles_pack_rgb9e5(2, 2, 2, &dst, &src);
        for (uint32_t z = 0; z < 2; ++z)
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < 2; ++x) {
                    // The source index has no padding and the destination index does: texel 1,1,1
                    // is value 7 (1.5) and lands in word 8 + 3 + 1 = 12.
                    uint32_t i = z * 4 + y * 2 + x;
                    // An unsupported source must still write zeros. Leaving the destination alone
                    // would keep the 0xDEADBEEF fill and fail.
                    uint32_t want = bits == 32 ? 0 : gles_rgb9e5_encode(values[i], 0.0f, 0.0f);
                    EXPECT_EQ(out[z * 8 + y * 3 + x], want) << x << "," << y << "," << z;
                }
        // Padding stays untouched.
        EXPECT_EQ(out[2], 0xDEADBEEFu);
        // Word 2 is the padding after the first row, and word 7 is the last one before the second
        // slice starts at word 8.
        EXPECT_EQ(out[7], 0xDEADBEEFu);
    }
    // The loop takes its expected words from the encoder itself, so an encoder that returned a
    // constant would satisfy it. 4.0 and 8.0 share the mantissa 256 and differ only in the
    // exponent, 18 against 19.
    EXPECT_NE(gles_rgb9e5_encode(4.0f, 0.0f, 0.0f), gles_rgb9e5_encode(8.0f, 0.0f, 0.0f));
}

} // namespace
