// DRM fourcc and modifier to surface format words, and the check that a
// surface format can back a configuration.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_config.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

// Taking a reference to a five-char array means the literal must be four characters plus the
// terminator, so a code of the wrong length does not compile. Short codes are padded with spaces,
// as in "R8  ".
constexpr uint32_t Fourcc(const char (&s)[5])
{
    return eglp_fourcc(s[0], s[1], s[2], s[3]);
}

constexpr uint64_t kLinear = 0;
constexpr uint64_t kTile16 = 0x0400000000000002ull;

// A modifier keeps its vendor in the top byte, here 0x08, and its options in the low bits. Bits 52
// to 55 select the compression type and stay 0 here, so the argument must not reach bit 52.
constexpr uint64_t Qfbc(uint64_t bits)
{
    return 0x08ull << 56 | bits;
}

// Same vendor byte as Qfbc, but with type 2 in bits 52 to 55: Qfrc(1) is 0x0820000000000001.
constexpr uint64_t Qfrc(uint64_t bits)
{
    return 0x08ull << 56 | 2ull << 52 | bits;
}

// The uint32_t result is why the tests cast the COBJ_LAYOUT_ values to that type before comparing.
uint32_t Layout(uint64_t word)
{
    return cobj_format_layout(word);
}

uint32_t FormatId(uint64_t word)
{
    return cobj_format_code(word);
}

TEST(EglSurfaceFormat, LinearWordsCarryTheTablesIdAndOrder)
{
    // One word is spelled out in full: order 0 in the low 12 bits, id 0xBB from bit 12, layout
    // from bit 23. The loop below skips zero words, so this check still fails if nothing can be
    // created.
    EXPECT_EQ(egl_cobj_surface_format_create(Fourcc("AB24"), kLinear, 0),
              0xBB000ull | static_cast<uint64_t>(COBJ_LAYOUT_LINEAR) << 23);
    for (const eglp_drm_rgb_format &r : drm_rgb_format_table) {
        uint64_t w = egl_cobj_surface_format_create(r.fourcc, kLinear, 0);
        if (w == 0)
            continue; // not a format this GPU supports
        // The mask keeps bits 0 to 21: the order in the low 12 and the id in the 10 above.
        EXPECT_EQ(w & 0x3FFFFF, r.order | r.format_id << 12) << std::hex << r.fourcc;
        EXPECT_EQ(Layout(w), static_cast<uint32_t>(COBJ_LAYOUT_LINEAR));
    }

    uint64_t nv12 = egl_cobj_surface_format_create(Fourcc("NV12"), kLinear, 0);
    ASSERT_NE(nv12, 0u);
    EXPECT_EQ(Layout(nv12), static_cast<uint32_t>(COBJ_LAYOUT_LINEAR));
    // The predicate takes the word by address, so it needs a variable and not a temporary.
    EXPECT_TRUE(cobj_format_is_yuv(&nv12));
    EXPECT_EQ(FormatId(nv12), 0x26u);
    EXPECT_EQ(nv12 >> 9 & 7, 3u) << "4:2:0 chroma";

    uint64_t nv21 = egl_cobj_surface_format_create(Fourcc("NV21"), kLinear, 0);
    ASSERT_NE(nv21, 0u);
    EXPECT_EQ(nv21 & 7, 1u) << "its own component order";

    // Colour space and range of the YUV information word.
    const struct {
        // Bit 16 of the information word lands in bit 4 of the format. The low values 1, 2 and 3
        // become 3, 4 and 6 from bit 5 up, so 0x10002 gives 0x10 | 0x80 = 0x90.
        uint32_t info;
        uint64_t bits;
    } spaces[] = {{1, 3 << 5}, {0x10002, 0x10 | 4 << 5}, {3, 6 << 5}, {0x10000, 0x10}};
    for (const auto &s : spaces) {
        uint64_t w = egl_cobj_surface_format_create(Fourcc("NV12"), kLinear, s.info);
        if (w == 0)
            continue;
        EXPECT_EQ(w & 0x1F0, s.bits) << std::hex << s.info;
        // nv12 was built with information word 0, so this also requires bits 4 to 8 to be clear in
        // that case.
        EXPECT_EQ(w & ~0x1F0ull, nv12) << "nothing else changes";
    }
    // The loop tolerates a refused information word; this makes sure that at least value 1 is
    // accepted and really compared.
    EXPECT_NE(egl_cobj_surface_format_create(Fourcc("NV12"), kLinear, 1), 0u);
}

TEST(EglSurfaceFormat, ModifierRefusals)
{
    struct Case {
        const char *fourcc;
        uint64_t modifier;
    };
    // Refusal is reported as a zero word, not as an error code. Most rows sit close to a
    // combination accepted elsewhere in these tests, so the row's own flaw is what gets it
    // refused.
    const Case refused[] = {
        {"NV12", Qfbc(0x11)},                     // colour transform is for RGB only
        {"AB24", kTile16},                        // 16x16 tiles are for the YUV 4:2:x formats
        {"AB24", Qfbc(0x80 | 1)},                 // bit 7 is not a QFBC option
        {"AB24", Qfbc(5)},                        // no such block size
        {"AB24", Qfbc(0)},                        //
        {"AB24", Qfbc(0x200 | 1)},                // bit 9 needs bit 8
        {"NV12", Qfbc(0x300 | 1)},                // and RGB
        {"AR24", Qfbc(1)},                        // component order 4 cannot be compressed
        {"NV21", Qfbc(1)},                        // YUV needs order 0
        {"AYUV", Qfbc(1)},                        // not among the compressible YUV formats
        {"AB24", 0x09ull << 56 | 1},              // another vendor
        {"AB24", 0x08ull << 56 | 1ull << 52 | 1}, // an unknown compression type
        {"AB24", Qfrc(4)},                        // no such rate
        {"AB24", Qfrc(1ull << 25 | 1)},           // beyond the fixed-rate bits
        {"NV12", Qfrc(0x01)},                     // YUV needs a chroma rate
        {"RG16", Qfrc(0x1000001)},                // not a fixed-rate format
        {"AB12", Qfrc(0x1000001)},
        {"XXXX", kLinear}, // no such fourcc
        {"AB24", 0x1234},
    };
    for (const Case &c : refused) {
        // The code is split by hand because Fourcc needs an array, and the table holds only a
        // pointer.
        uint32_t f = eglp_fourcc(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3]);
        EXPECT_EQ(egl_cobj_surface_format_create(f, c.modifier, 0), 0u) << c.fourcc << " " << std::hex << c.modifier;
    }
}

TEST(EglSurfaceFormat, CompressedLayouts)
{
    // The options add up to 0x162. Block size 2 is stored as 1 from bit 32, and 0xD in bits 28 to
    // 31 leaves only bit 29 clear, the one for the colour transform that 0x10 would request.
    uint64_t qfbc = egl_cobj_surface_format_create(Fourcc("AB24"), Qfbc(0x100 | 0x40 | 0x20 | 2), 0);
    ASSERT_NE(qfbc, 0u);
    EXPECT_EQ(Layout(qfbc), static_cast<uint32_t>(COBJ_LAYOUT_QFBC));
    EXPECT_EQ(qfbc >> 32 & 3, 1u) << "block size 2";
    EXPECT_EQ(qfbc >> 28 & 0xF, 0xDu) << "tiled, split and sparse; no colour transform";

    uint64_t bg16 = egl_cobj_surface_format_create(Fourcc("BG16"), Qfrc(0x1000001), 0);
    ASSERT_NE(bg16, 0u);
    EXPECT_EQ(FormatId(bg16), 0xB3u) << "BG16 is fixed-rate compressed as 8-8-8";
    // The low hex digit is the first rate and the next one the chroma rate. Rates are stored less
    // one, so chroma rate 1 reads back as 0. Modifier bit 24 is stored inverted in bit 36.
    uint64_t nv12 = egl_cobj_surface_format_create(Fourcc("NV12"), Qfrc(0x11), 0);
    ASSERT_NE(nv12, 0u);
    EXPECT_EQ(nv12 >> 32 & 3, 0u) << "chroma rate 1";
    EXPECT_EQ(nv12 >> 36 & 1, 1u) << "bit 24 clear";

    uint64_t qfrc = egl_cobj_surface_format_create(Fourcc("XB24"), Qfrc(0x1000002), 0);
    ASSERT_NE(qfrc, 0u);
    EXPECT_EQ(Layout(qfrc), static_cast<uint32_t>(COBJ_LAYOUT_QFRC));
    EXPECT_EQ(qfrc >> 28 & 3, 1u) << "rate 2";
    EXPECT_EQ(qfrc >> 36 & 1, 0u) << "bit 24 given";
    uint64_t ra24 = egl_cobj_surface_format_create(Fourcc("RA24"), Qfrc(0x1000001), 0);
    // Stopping here matters: a refused format is 0, which would satisfy the order check below.
    ASSERT_NE(ra24, 0u);
    EXPECT_EQ(ra24 & 0xFFF, 0u) << "RA24 is compressed in order 0";

    // One modifier yields two layouts; the chroma subsampling of the fourcc decides between them.
    uint64_t tiled = egl_cobj_surface_format_create(Fourcc("NV12"), kTile16, 0);
    ASSERT_NE(tiled, 0u);
    EXPECT_EQ(Layout(tiled), static_cast<uint32_t>(COBJ_LAYOUT_TILED_420));
    uint64_t tiled422 = egl_cobj_surface_format_create(Fourcc("NV16"), kTile16, 0);
    ASSERT_NE(tiled422, 0u);
    EXPECT_EQ(Layout(tiled422), static_cast<uint32_t>(COBJ_LAYOUT_TILED_422));
}

TEST(EglSurfaceFormat, YuvFourccs)
{
    for (const eglp_drm_yuv_format &y : drm_yuv_format_table)
        EXPECT_EQ(eglp_fourcc_is_yuv(y.fourcc), 1u);
    for (const eglp_drm_rgb_format &r : drm_rgb_format_table)
        EXPECT_EQ(eglp_fourcc_is_yuv(r.fourcc), 0u);
    // Pins a position in the table, so inserting or removing a row before index 22 fails here.
    EXPECT_EQ(drm_rgb_format_table[22].fourcc, Fourcc("R8  "));
}

// Builds a zeroed configuration with only the colour fields set. The buffer size is the sum of the
// channels, alpha included: 5, 6, 5, 0 gives 16.
eglp_config Rgb(int32_t r, int32_t g, int32_t b, int32_t a)
{
    eglp_config c{};
    c.red_size = r;
    c.green_size = g;
    c.blue_size = b;
    c.alpha_size = a;
    c.buffer_size = r + g + b + a;
    c.color_buffer_type = EGL_RGB_BUFFER;
    return c;
}

TEST(EglSurfaceFormat, ConfigurationCompatibility)
{
    const uint64_t ab24 = egl_cobj_surface_format_create(Fourcc("AB24"), kLinear, 0);
    const uint64_t rg16 = egl_cobj_surface_format_create(Fourcc("RG16"), kLinear, 0);
    const uint64_t qfrc888 = egl_cobj_surface_format_create(Fourcc("XB24"), Qfrc(0x1000001), 0);
    const uint64_t qfrc8888 = egl_cobj_surface_format_create(Fourcc("AB24"), Qfrc(0x1000001), 0);
    const uint64_t nv12 = egl_cobj_surface_format_create(Fourcc("NV12"), kLinear, 0);
    // A zero format is itself a case that expects 0, so a failed creation would let the
    // incompatible rows pass for the wrong reason.
    ASSERT_NE(ab24, 0u);
    ASSERT_NE(rg16, 0u);
    ASSERT_NE(qfrc888, 0u);
    ASSERT_NE(qfrc8888, 0u);
    ASSERT_NE(nv12, 0u);

    // YUV configurations are told apart by buffer size alone; their channel sizes stay 0.
    eglp_config yuv8{};
    yuv8.color_buffer_type = EGL_YUV_BUFFER_EXT;
    yuv8.buffer_size = 8;
    eglp_config yuv10 = yuv8;
    yuv10.buffer_size = 10;

    const struct {
        eglp_config config;
        uint64_t format;
        uint32_t compatible;
    } cases[] = {
        {Rgb(5, 6, 5, 0), qfrc888, 1},  // fixed-rate 8-8-8 serves 5-6-5
        {Rgb(5, 6, 5, 0), qfrc8888, 0}, // but not with alpha
        {Rgb(5, 6, 5, 0), ab24, 0},
        {Rgb(5, 6, 5, 0), rg16, 1},
        {Rgb(8, 8, 8, 8), ab24, 1},
        {Rgb(8, 8, 8, 0), ab24, 1}, // more alpha than asked is fine
        {Rgb(8, 8, 8, 8), qfrc888, 0},
        {Rgb(8, 8, 8, 8), 0, 0}, // not a supported format
        {yuv8, nv12, 1},
        {yuv10, nv12, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.config.red_size << c.config.green_size << c.config.blue_size
                                        << c.config.alpha_size << " " << std::hex << c.format);
        // The null first argument means the answer has to come from the configuration and the
        // format alone.
        EXPECT_EQ(config_compatible_with_format(nullptr, &c.config, c.format), c.compatible);
    }

    // A configuration the display-less back end marked takes any format.
    eglp_config marked = Rgb(5, 6, 5, 0);
    eglp_config_set_any_format(&marked, 1);
    EXPECT_EQ(config_compatible_with_format(nullptr, &marked, ab24), 1u);
    EXPECT_EQ(config_compatible_with_format(nullptr, &marked, 0), 1u);
    // Clearing the mark brings back the ordinary comparison, so ab24 is again refused for 5-6-5 as
    // in the table.
    eglp_config_set_any_format(&marked, 0);
    EXPECT_EQ(config_compatible_with_format(nullptr, &marked, ab24), 0u);
}

} // namespace
