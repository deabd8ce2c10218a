// glReadPixels and glReadnPixels over real surfaces whose bytes the test
// wrote: the checks in their order, the format and type rules, the client
// layout under clipping, the pack state and every surface orientation, and
// the size a glReadnPixels buffer must have.

#include <GLES3/gl32.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_fb_read.h"
#include "gles/objects/vexa_gles_format.h"
#include "surfaces/vexa_cobj_region.h"
#include "tests/gles/framebuffer/vexa_gles_render_stream_fixture.h"
#include "tests/gles/objects/vexa_gles_blit_capture.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/support/vexa_gles_fake_image.h"
#include "tests/support/vexa_gles_recording_backend.h"

namespace {

const uint8_t kUntouched = 0xEE;

// The test's pixel at surface (x, y): distinct for every pixel.
uint32_t pattern(uint32_t x, uint32_t y)
{
    return 0xFF000000u | (0x5Au << 16) | (y << 8) | x;
}

class GlesFbReadTest : public GlesRenderStreamTest {
  public:
    void SetUp() override
    {
        GlesRenderStreamTest::SetUp();
        read_ = named(0, 0);
        gles_fb_set_binding(ctx_, 1, read_);
    }

    void TearDown() override
    {
        release_framebuffers();
        fakes_.clear();
        GlesRenderStreamTest::TearDown();
    }

    // Colour 0 of the read framebuffer, complete, its pixels the pattern.
    cobj_instance *attach(gles_spf spf, uint32_t width, uint32_t height, uint32_t samples = 0)
    {
        fakes_.push_back(std::make_unique<GlesFakeAttachable>(GLES_TEXTURE_KIND_2D, gles_format_from_spf(spf), width,
                                                              height, samples));
        GlesFakeAttachable *f = fakes_.back().get();
        f->make_surfaces(device_);
        EXPECT_EQ(gles_fb_attach_renderbuffer(read_, GLES_FB_COLOUR0, f->object(), 1), 0u);
        EXPECT_EQ(gles_fb_check_completeness(read_), static_cast<uint32_t>(GL_FRAMEBUFFER_COMPLETE));
        cobj_instance *instance = f->templates.at(0)->base.current;
        cobj_format word = reinterpret_cast<cobj_image_instance *>(instance)->format;
        if (cobj_format_get_plane_bits_per_block(&word, 0) == 32)
            fill(instance, width, height);
        return instance;
    }

    // Writes the pattern into a 32-bit-per-pixel surface from the CPU.
    static void fill(cobj_instance *instance, uint32_t width, uint32_t height)
    {
        std::vector<uint32_t> pixels(size_t(width) * height);
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++)
                pixels[size_t(y) * width + x] = pattern(x, y);
        }
        auto *image = reinterpret_cast<cobj_image_instance *>(instance);
        const cobj_host_image host = {reinterpret_cast<uint64_t>(pixels.data()), 32, int32_t(width * 32), 0,
                                      image->format};
        const cobj_region region = {instance, 0, 0, 0, width, height, 1};
        ASSERT_EQ(cobj_region_write(&region, &host), 0);
    }

    static uint32_t pixel_at(const std::vector<uint8_t> &out, size_t offset)
    {
        uint32_t v;
        memcpy(&v, &out[offset], 4);
        return v;
    }

    // What client memory must hold after reading (x, y, w, h) with rows of
    // `stride` bytes from `skip`: each pixel inside the GL size gw x gh is
    // the surface pixel `where` maps it to, every other byte untouched.
    template <typename Where>
    static void expect_read(const std::vector<uint8_t> &out, int32_t x, int32_t y, int32_t w, int32_t h, size_t skip,
                            size_t stride, int32_t gw, int32_t gh, Where where)
    {
        std::vector<bool> written(out.size(), false);
        for (int32_t j = 0; j < h; j++) {
            for (int32_t i = 0; i < w; i++) {
                int32_t gx = x + i, gy = y + j;
                if (gx < 0 || gy < 0 || gx >= gw || gy >= gh)
                    continue;
                size_t at = skip + size_t(j) * stride + size_t(i) * 4;
                uint32_t sx, sy;
                where(gx, gy, &sx, &sy);
                EXPECT_EQ(pixel_at(out, at), pattern(sx, sy)) << "client pixel " << i << ", " << j;
                for (size_t k = 0; k < 4; k++)
                    written[at + k] = true;
            }
        }
        for (size_t k = 0; k < out.size(); k++) {
            if (!written[k]) {
                ASSERT_EQ(out[k], kUntouched) << "byte " << k;
            }
        }
    }

    void no_error() { expect_error(ctx_, GLES_ERROR_NONE, 0); }

    // The default framebuffers on an 8 x 4 colour surface (the pattern in
    // it when it is linear), bound.
    void bind_turnable_default(cobj_template *colour = nullptr)
    {
        buffers_ = gles_surface_buffers_create(device_);
        ASSERT_NE(buffers_, nullptr);
        eglp_surface_buffers_desc desc = {};
        bool linear = colour == nullptr;
        if (linear)
            colour = surface(kRgba8, 8, 4);
        desc.slots[GLES_SURFACE_SLOT_COLOUR] = {1, colour, tracker(), 0, 0, nullptr, nullptr, nullptr};
        ASSERT_EQ(gles_surface_buffers_set(buffers_, &desc), 0u);
        ASSERT_EQ(gles_context_bind_egl_surfaces(ctx_, buffers_, nullptr, 0, buffers_, nullptr, 0), 0u);
        gles_fb_set_binding(ctx_, 0, ctx_->fb.default_draw);
        gles_fb_set_binding(ctx_, 1, ctx_->fb.default_read);
        if (linear)
            fill(colour->current, 8, 4);
    }

    std::vector<std::unique_ptr<GlesFakeAttachable>> fakes_;
    gles_framebuffer *read_ = nullptr;
};

TEST_F(GlesFbReadTest, ClippedReadsLeaveWhatLiesOutsideUntouched)
{
    attach(GLES_SPF_RGBA8, 8, 4);
    struct Case {
        int32_t x, y, w, h;
    } cases[] = {
        {-2, 0, 6, 4},  // the first two pixels of every row are outside
        {0, -1, 8, 3},  // the first row is outside
        {5, 2, 6, 5},   // past the right and the top
        {-3, -3, 2, 2}, // wholly outside: nothing is written
        {0, 0, 8, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " " << c.w << " x " << c.h);
        std::vector<uint8_t> out(size_t(c.w) * c.h * 4 + 16, kUntouched);
        gles_fb_read_pixels(ctx_, c.x, c.y, c.w, c.h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        no_error();
        expect_read(out, c.x, c.y, c.w, c.h, 0, size_t(c.w) * 4, 8, 4,
                    [](int32_t gx, int32_t gy, uint32_t *sx, uint32_t *sy) {
                        *sx = uint32_t(gx);
                        *sy = uint32_t(gy);
                    });
    }
    EXPECT_FALSE(GlesStepRecorder::get().called("gles_blit_from_framebuffer")) << "a linear surface is read as is";
}

TEST_F(GlesFbReadTest, PackStateLaysOutTheRows)
{
    attach(GLES_SPF_RGBA8, 8, 4);
    struct Case {
        int32_t row_length, skip_rows, skip_pixels;
        uint32_t alignment;
        int32_t w;
        size_t stride;
    } cases[] = {
        {0, 0, 0, 4, 3, 12},
        {5, 1, 2, 4, 3, 20},
        {0, 2, 1, 8, 3, 16}, // 12 bytes of pixels padded to 16
        {7, 0, 3, 1, 2, 28},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.row_length << " " << c.skip_rows << " " << c.skip_pixels << " "
                                        << c.alignment);
        ctx_->pack_state.row_length = c.row_length;
        ctx_->pack_state.skip_rows = c.skip_rows;
        ctx_->pack_state.skip_pixels = c.skip_pixels;
        ctx_->pack_state.alignment = c.alignment;
        const size_t skip = size_t(c.skip_rows) * c.stride + size_t(c.skip_pixels) * 4;
        std::vector<uint8_t> out(skip + 3 * c.stride + 8, kUntouched);
        gles_fb_read_pixels(ctx_, 1, 1, c.w, 3, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        no_error();
        expect_read(out, 1, 1, c.w, 3, skip, c.stride, 8, 4, [](int32_t gx, int32_t gy, uint32_t *sx, uint32_t *sy) {
            *sx = uint32_t(gx);
            *sy = uint32_t(gy);
        });
    }
}

// Every way a default framebuffer on an 8 x 4 surface is turned and
// flipped, each read one column left of and one row below it: client
// memory always holds the rows in GL orientation. `read` reads (x, y, w, h)
// and hands back the bytes with the skip they start at.
template <typename Read> void expect_turned_reads(gles_context *ctx, Read read)
{
    for (uint32_t rotation = 0; rotation < 4; rotation++) {
        for (uint8_t flip = 0; flip < 2; flip++) {
            SCOPED_TRACE(testing::Message() << "rotation " << rotation << " flip " << int(flip));
            gles_fb_set_rotation(ctx, 1, rotation);
            gles_fb_set_y_flip(ctx, 1, flip);
            const int32_t gw = (rotation & 1u) != 0 ? 4 : 8;
            const int32_t gh = (rotation & 1u) != 0 ? 8 : 4;
            size_t skip = 0;
            std::vector<uint8_t> out = read(-1, -1, gw, gh, &skip);
            GlesFbReadTest::expect_read(out, -1, -1, gw, gh, skip, size_t(gw) * 4, gw, gh,
                                        [&](int32_t gx, int32_t gy, uint32_t *sx, uint32_t *sy) {
                                            gles_rect r = gles_transform_rect({gx, gy, 1, 1}, rotation, flip, 8, 4);
                                            *sx = uint32_t(r.x);
                                            *sy = uint32_t(r.y);
                                        });
        }
    }
}

TEST_F(GlesFbReadTest, TurnedDefaultFramebufferReadsInGlOrientation)
{
    bind_turnable_default();
    expect_turned_reads(ctx_, [&](int32_t x, int32_t y, int32_t w, int32_t h, size_t *skip) {
        std::vector<uint8_t> out(size_t(w) * h * 4, kUntouched);
        gles_fb_read_pixels(ctx_, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        no_error();
        *skip = 0;
        return out;
    });
}

// The same reads into a pixel pack buffer, 8 bytes in: the job lays the
// pixels out as the CPU read does.
TEST_F(GlesFbReadTest, PackBufferReadsFollowTheSameLayout)
{
    bind_turnable_default();
    GLuint name = 0;
    gles_gen_buffers(ctx_, 1, &name);
    gles_bind_buffer(ctx_, GL_PIXEL_PACK_BUFFER, name);
    expect_turned_reads(ctx_, [&](int32_t x, int32_t y, int32_t w, int32_t h, size_t *skip) {
        std::vector<uint8_t> out(8 + size_t(w) * h * 4, kUntouched);
        gles_buffer_data(ctx_, GL_PIXEL_PACK_BUFFER, GLsizeiptr(out.size()), out.data(), GL_STREAM_READ);
        gles_fb_read_pixels(ctx_, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<void *>(uintptr_t(8)));
        no_error();
        gles_finish(ctx_, 1);
        const void *mapped =
            gles_map_buffer_range(ctx_, GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(out.size()), GL_MAP_READ_BIT);
        EXPECT_NE(mapped, nullptr);
        if (mapped != nullptr)
            memcpy(out.data(), mapped, out.size());
        EXPECT_EQ(gles_unmap_buffer(ctx_, GL_PIXEL_PACK_BUFFER), GL_TRUE);
        no_error();
        *skip = 8;
        return out;
    });
    gles_bind_buffer(ctx_, GL_PIXEL_PACK_BUFFER, 0);
    gles_delete_buffers(ctx_, 1, &name);
}

TEST_F(GlesFbReadTest, LayoutOfAQuarterTurnBackStepsAlongTheRows)
{
    // 270 degrees without y-flip: a surface x step moves one row on, a
    // surface y step one pixel back.
    gles_fb_read_layout l;
    gles_fb_read_layout_compute(&l, 4, 5, 4, 0, 0, 0, 0, 5, 3, 8, 8, 3, 0);
    EXPECT_EQ(l.stride, 20u);
    EXPECT_EQ(l.x_pitch, 20);
    EXPECT_EQ(l.y_pitch, -4);
    EXPECT_EQ(l.start, 16u) << "the last pixel of the first row";
    EXPECT_EQ(l.extent, 2u * 20u + 20u);
}

TEST_F(GlesFbReadTest, ReadnPixelsNeedsTheWholeExtent)
{
    attach(GLES_SPF_RGBA8, 8, 4);
    std::vector<uint8_t> out(64, kUntouched);
    // Refused before anything else, an empty read too.
    gles_fb_readn_pixels(ctx_, 0, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0, out.data());
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 171);
    gles_fb_readn_pixels(ctx_, 0, 0, -1, 0, 0x1234, GL_UNSIGNED_BYTE, 0, out.data());
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 171);
    // 3 x 2 with 8-byte alignment: a padded 16-byte row and the last one's
    // 12 bytes padded to 16, from a skip of one row.
    ctx_->pack_state.alignment = 8;
    ctx_->pack_state.skip_rows = 1;
    gles_fb_readn_pixels(ctx_, 0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, 47, out.data());
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 171);
    for (uint8_t byte : out)
        ASSERT_EQ(byte, kUntouched);
    gles_fb_readn_pixels(ctx_, 0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, 48, out.data());
    no_error();
    EXPECT_EQ(pixel_at(out, 16), pattern(0, 0));
    EXPECT_EQ(pixel_at(out, 32 + 8), pattern(2, 1));
    EXPECT_EQ(out[16 + 12], kUntouched) << "row padding";
}

TEST_F(GlesFbReadTest, ExtentIsComparedWithoutWrapping)
{
    attach(GLES_SPF_RGBA8, 8, 4);
    std::vector<uint8_t> out(64, kUntouched);
    // Rows of 2^32 bytes: in 32 bits the extent of two rows would be 4.
    ctx_->pack_state.row_length = 0x40000000;
    gles_fb_readn_pixels(ctx_, 0, 0, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, 64, out.data());
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 171);
    // So would a skip of 2^32 bytes.
    ctx_->pack_state.row_length = 0;
    ctx_->pack_state.skip_pixels = 0x40000000;
    gles_fb_readn_pixels(ctx_, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 64, out.data());
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 171);
    for (uint8_t byte : out)
        ASSERT_EQ(byte, kUntouched);
}

TEST_F(GlesFbReadTest, ChecksComeInOrder)
{
    std::vector<uint8_t> out(64, kUntouched);
    gles_fb_read_pixels(ctx_, 0, 0, -1, -1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    expect_error(ctx_, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_WIDTH);
    gles_fb_read_pixels(ctx_, 0, 0, 1, -1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    expect_error(ctx_, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_HEIGHT);
    gles_fb_read_pixels(ctx_, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    expect_error(ctx_, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
    // Nothing attached: incomplete before anything of the read buffer.
    read_->needs_validation = 1;
    gles_fb_read_pixels(ctx_, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    expect_error(ctx_, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
    attach(GLES_SPF_RGBA8, 8, 4);
    read_->read_buffer = 0;
    gles_fb_read_pixels(ctx_, 0, 0, 1, 1, 0x1234, GL_UNSIGNED_BYTE, out.data());
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, 191);
    read_->read_buffer = GLES_FB_COLOUR0;
    read_->view_count = 2;
    gles_fb_read_pixels(ctx_, 0, 0, 1, 1, 0x1234, GL_UNSIGNED_BYTE, out.data());
    expect_error(ctx_, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, 306);
    read_->view_count = 1;
    for (uint8_t byte : out)
        ASSERT_EQ(byte, kUntouched);
}

TEST_F(GlesFbReadTest, MultisampledReadsAreRefused)
{
    std::vector<uint8_t> out(64, kUntouched);
    attach(GLES_SPF_RGBA8, 8, 4, 4);
    gles_fb_read_pixels(ctx_, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    expect_error(ctx_, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_SAMPLE_COUNT);
}

TEST_F(GlesFbReadTest, FormatAndTypeFollowTheReadAttachment)
{
    struct Case {
        gles_spf attachment;
        GLenum format, type;
        uint32_t error, message;
    } cases[] = {
        {GLES_SPF_RGBA32I, GL_RGBA_INTEGER, GL_INT, GLES_ERROR_NONE, 0},
        {GLES_SPF_RGBA32I, GL_RGBA, GL_UNSIGNED_BYTE, GLES_ERROR_INVALID_OPERATION, 35},
        {GLES_SPF_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, GLES_ERROR_NONE, 0},
        {GLES_SPF_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GLES_ERROR_NONE, 0},
        {GLES_SPF_RGBA8, GL_BGRA_EXT, GL_UNSIGNED_BYTE, GLES_ERROR_NONE, 0},
        {GLES_SPF_RGBA8, GL_RGBA, GL_FLOAT, GLES_ERROR_INVALID_OPERATION, 35},
        {GLES_SPF_RGBA8, GL_RGBA_INTEGER, GL_INT, GLES_ERROR_INVALID_OPERATION, 35},
        {GLES_SPF_RGBA8, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, GLES_ERROR_INVALID_ENUM, 34},
        {GLES_SPF_RGBA8, GL_RGBA, GL_UNSIGNED_INT_24_8, GLES_ERROR_INVALID_ENUM, 29},
        {GLES_SPF_RGBA16F, GL_RGBA, GL_FLOAT, GLES_ERROR_NONE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.attachment << " " << c.format << " " << c.type);
        attach(c.attachment, 4, 4);
        EXPECT_EQ(gles_fb_check_read_format_type(ctx_, c.format, c.type), c.error == GLES_ERROR_NONE);
        expect_error(ctx_, c.error, c.message);
    }
}

// OpenGL ES 1.1 reads nothing without a read buffer, and knows neither
// integer formats nor the wider types.
TEST_F(GlesFbReadTest, OpenGlEs1TakesTheSmallerSets)
{
    attach(GLES_SPF_RGBA8, 8, 4);
    ctx_->api_kind = GLES_API_GLES1;
    std::vector<uint8_t> out(64, kUntouched);
    read_->read_buffer = 0;
    gles_fb_read_pixels(ctx_, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    no_error();
    for (uint8_t byte : out)
        ASSERT_EQ(byte, kUntouched);
    read_->read_buffer = GLES_FB_COLOUR0;
    EXPECT_FALSE(gles_fb_check_read_format_type(ctx_, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE));
    expect_error(ctx_, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FORMAT);
    EXPECT_FALSE(gles_fb_check_read_format_type(ctx_, GL_RGBA, GL_FLOAT));
    expect_error(ctx_, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE);
    gles_fb_read_pixels(ctx_, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    no_error();
    EXPECT_EQ(pixel_at(out, 12), pattern(1, 1));
    ctx_->api_kind = GLES_API_GLES2;
}

TEST_F(GlesFbReadTest, IntegerPixelsReadBackAsWritten)
{
    attach(GLES_SPF_RGBA32I, 2, 2);
    // Four signed words per pixel, negative ones among them.
    cobj_instance *instance = fakes_.back()->templates.at(0)->base.current;
    int32_t pixels[2 * 2 * 4];
    for (int i = 0; i < 16; i++)
        pixels[i] = i % 3 == 0 ? -1000 * i - 7 : 1000 * i + 3;
    auto *image = reinterpret_cast<cobj_image_instance *>(instance);
    const cobj_host_image host = {reinterpret_cast<uint64_t>(pixels), 128, 2 * 128, 0, image->format};
    const cobj_region region = {instance, 0, 0, 0, 2, 2, 1};
    ASSERT_EQ(cobj_region_write(&region, &host), 0);
    int32_t out[2 * 2 * 4];
    memset(out, 0, sizeof(out));
    gles_fb_read_pixels(ctx_, 0, 0, 2, 2, GL_RGBA_INTEGER, GL_INT, out);
    no_error();
    EXPECT_EQ(memcmp(out, pixels, sizeof(out)), 0);
}

// A surface in the compressed framebuffer layout is first copied into a
// linear one on the GPU; a copy that fails reads nothing.
TEST_F(GlesFbReadTest, CompressedSurfacesAreCopiedBeforeTheRead)
{
    cobj_format qfbc = cobj_gpu_format_make_format(kRgba8, COBJ_LAYOUT_KIND_QFBC, 0, nullptr, 0);
    cobj_image_surface_template *t = cobj_image_surface_create(device_, 0xF, 8, 4, 1, qfbc, COBJ_USAGE_TEXEL);
    ASSERT_NE(t, nullptr);
    templates_.push_back(t);
    ASSERT_TRUE(gles_pixel_format_is_qfbc(
        t->base.current != nullptr ? reinterpret_cast<cobj_image_instance *>(t->base.current)->format : 0));
    bind_turnable_default(&t->base);
    GlesRecordingBackend &backend = GlesRecordingBackend::get();
    backend.install();
    backend.submit_status = 2;
    std::vector<uint8_t> out(8 * 4 * 4, kUntouched);
    {
        GlesBlitCapture copies;
        gles_fb_read_pixels(ctx_, 0, 0, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        // The failed submission reports first.
        expect_error(ctx_, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        ASSERT_EQ(copies.blits.size(), 1u);
        EXPECT_TRUE(gles_pixel_format_is_qfbc(copies.blits[0].source_word));
        EXPECT_FALSE(gles_pixel_format_is_qfbc(copies.blits[0].destination_word));
    }
    for (uint8_t byte : out)
        ASSERT_EQ(byte, kUntouched);
    backend.submit_status = 0;
    {
        GlesBlitCapture copies;
        gles_fb_read_pixels(ctx_, 0, 0, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        no_error();
        EXPECT_EQ(copies.blits.size(), 1u);
    }
    GlesRecordingBackend::uninstall();
}

} // namespace
