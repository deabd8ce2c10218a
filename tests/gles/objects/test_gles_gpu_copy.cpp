// GPU copies on a real context: what the transfer batch records for writes
// into compressed layouts, raw-block writes, QFBC reads and layout
// conversion, and what a failing submission leaves behind.

#include "gles/objects/vexa_gles_gpu_copy.h"
#include "gles/objects/vexa_gles_image.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "gles/objects/vexa_gles_texture_upload.h"
#include "tests/gles/objects/vexa_gles_blit_capture.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"
#include "tests/support/vexa_gles_recording_backend.h"

namespace {

// A plain copy of a rectangle's corners. gtest needs an equality test and a stream operator to
// compare and print it; the operator below sits in the same namespace so that gtest finds it. x1
// and y1 lie one past the last texel: a 4 x 4 region at (4, 8) is (4,8)-(8,12).
struct Box {
    int32_t x0, y0, x1, y1;
    bool operator==(const Box &o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

Box box(const gfx_rect &r)
{
    return {r.x0, r.y0, r.x1, r.y1};
}

std::ostream &operator<<(std::ostream &os, const Box &b)
{
    return os << "(" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1 << ")";
}

// The bytes of a linear instance as `client` texels of `bytes` bytes.
std::vector<uint8_t> read_linear(cobj_instance *instance, gles_spf client, uint32_t bytes)
{
    const auto *image = reinterpret_cast<const cobj_image_instance *>(instance);
    // The fill value makes a byte that the read leaves unwritten stand out. The patterns compared
    // with it run from 1 to 64 or from 0x40 to at most 0x5F, so they never contain 0xCD.
    std::vector<uint8_t> out(image->width * image->height * bytes, 0xCD);
    const cobj_host_image host = {
        reinterpret_cast<uint64_t>(out.data()), static_cast<int32_t>(bytes * 8),
        static_cast<int32_t>(image->width * bytes * 8), static_cast<int32_t>(out.size()),
        gles_format_build_pixel_format(client, image->width, image->height, 2, true, false, 0)};
    cobj_region whole;
    cobj_region_init(&whole, instance);
    EXPECT_EQ(cobj_region_read(&host, &whole), 0);
    return out;
}

// Gives consecutive byte values, so swapped or shifted texels change the result. Values wrap after
// 255; the longest run used here is 64 bytes, which stays free of repeats.
std::vector<uint8_t> counting(size_t n, uint8_t from = 1)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(from + i);
    return v;
}

class GlesGpuCopy : public GlesTextureCallTest {
  protected:
    // The recording backend goes first, because a test may end with it still installed and set to
    // fail submissions, and the base class would otherwise tear down on top of it. This also
    // covers tests that stop early at a failed ASSERT.
    void TearDown() override
    {
        GlesRecordingBackend::uninstall();
        GlesTextureCallTest::TearDown();
    }

    // A surface of `spf` in layout `layout` made for the test, and its
    // instance.
    cobj_template *surface_of(gles_spf spf, uint32_t w, uint32_t h, uint32_t layout, bool qfbc = false)
    {
        const cobj_format word = gles_format_build_pixel_format(spf, w, h, layout, false, qfbc, 0);
        cobj_image_surface_template *made =
            cobj_image_surface_create(a_->device_context, gles_texture_memory_flags(6), w, h, 1, word, 0x101);
        EXPECT_NE(made, nullptr);
        return made != nullptr ? &made->base : nullptr;
    }

    // Image 0 of the bound 2D texture after a glTexImage2D of w x h RGBA8.
    cobj_template *rgba8_image(uint32_t w, uint32_t h)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        gles_image *image = bound(GLES_TEXTURE_KIND_2D)->images[0];
        return image != nullptr ? static_cast<cobj_template *>(image->surface) : nullptr;
    }
};

// A write into a QFBC texture is staged in a linear surface of the
// region's size, which the GPU copies to the region's origin.
TEST_F(GlesGpuCopy, QfbcWriteGoesThroughALinearStagingSurface)
{
    cobj_template *surface = rgba8_image(16, 16);
    ASSERT_NE(surface, nullptr);
    // A precondition for the rest of the test: the staged path under test applies to a QFBC
    // destination, so another layout here would make the later checks meaningless.
    ASSERT_TRUE(gles_pixel_format_is_qfbc(cobj_surface_get_format(surface)));
    // 4 x 4 texels of 4 bytes are 64 bytes, exactly the upload below.
    const std::vector<uint8_t> data = counting(64);
    std::vector<GlesBlitSeen> seen;
    {
        GlesBlitCapture capture;
        // The entry for the blit being recorded is already the last one in capture.blits when this
        // runs, so the bytes can be stored in it. They are read here because the test holds no
        // reference that would keep the staging surface for later.
        capture.on_blit = [&](const gfx_blit_record *record) {
            // The staging surface holds the data when the copy is recorded.
            capture.blits.back().source_bytes = read_linear(
                const_cast<cobj_instance *>(static_cast<const cobj_instance *>(record->source)), GLES_SPF_RGBA8, 4);
        };
        glTexSubImage2D(GL_TEXTURE_2D, 0, 4, 8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        // Finishing inside the block completes the upload while the capture is still alive, and
        // the results are copied out before it ends.
        glFinish();
        seen = capture.blits;
    }
    ASSERT_EQ(seen.size(), 1u);
    const GlesBlitSeen &blit = seen[0];
    EXPECT_EQ(cobj_format_layout(blit.source_word), 2u);
    EXPECT_EQ(blit.source_size[0], 4u);
    EXPECT_EQ(blit.source_size[1], 4u);
    // The source box starts at the origin because the staging surface covers just the region. The
    // destination is offset 4, 8 plus size 4 x 4, which ends at 8, 12.
    EXPECT_EQ(box(blit.record.region.source), (Box{0, 0, 4, 4}));
    EXPECT_EQ(box(blit.record.region.destination), (Box{4, 8, 8, 12}));
    EXPECT_EQ(blit.record.region.aspects, 1u);
    EXPECT_EQ(blit.source_bytes, data);
    // Getting the instance takes a reference, which is released after the comparison. The blit
    // must have written the instance the texture uses now, not one that was replaced.
    cobj_instance *current = cobj_template_get_instance(surface);
    EXPECT_EQ(blit.record.destination, current);
    cobj_instance_release(current);
}

// Raw compressed blocks move as integer texels between aliases of both
// surfaces' memory, at the region's position counted in blocks.
TEST_F(GlesGpuCopy, RawBlocksGoThroughIntegerAliases)
{
    // block_bytes is both the size of one 4 x 4 block and the size of one alias texel: four 16-bit
    // channels make 8 bytes, four 32-bit channels make 16. One block therefore maps to one integer
    // texel.
    struct Case {
        gles_spf format;
        gles_spf alias;
        uint32_t block_bytes;
    };
    const Case cases[] = {
        {GLES_SPF_RGB8_ETC2, GLES_SPF_RGBA16UI, 8},
        {GLES_SPF_RGBA_ASTC_4x4_KHR, GLES_SPF_RGBA32UI, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        // 16 x 8 texels are 4 x 2 blocks, the size expected of the destination alias further down.
        cobj_template *surface = surface_of(c.format, 16, 8, 2);
        ASSERT_NE(surface, nullptr);
        cobj_instance *target = cobj_template_get_instance(surface);
        const uint64_t target_address = reinterpret_cast<cobj_image_instance *>(target)->planes[0].address +
                                        reinterpret_cast<cobj_image_instance *>(target)->planes[0].offset;
        // Two blocks side by side: an 8 x 4 region at texel (8, 4).
        const std::vector<uint8_t> blocks = counting(2 * c.block_bytes, 0x40);
        const cobj_format word = cobj_surface_get_format(surface);
        // The host image is described in blocks, not texels: for the 8-byte format an element is
        // 64 bits, the row of two blocks 128 bits and the whole 16 bytes. The format word is still
        // that of the compressed surface.
        const cobj_host_image host = {
            reinterpret_cast<uint64_t>(blocks.data()), static_cast<int32_t>(c.block_bytes * 8),
            static_cast<int32_t>(2 * c.block_bytes * 8), static_cast<int32_t>(blocks.size()), word};
        // The region is in texels: origin (8, 4, 0), then size 8 x 4 x 1. Origin and size are
        // multiples of the 4 x 4 block, so it covers whole blocks.
        const cobj_region region = {target, 8, 4, 0, 8, 4, 1};
        std::vector<uint8_t> staged;
        gles_converter *converter = gles_context_get_converter(a_);
        ASSERT_NE(converter, nullptr);
        std::vector<GlesBlitSeen> seen;
        {
            GlesBlitCapture capture;
            // The staged blocks are read while the blit is being recorded, through the alias
            // format, so that they come back as the raw bytes and are not decoded.
            capture.on_blit = [&](const gfx_blit_record *record) {
                staged = read_linear(const_cast<cobj_instance *>(static_cast<const cobj_instance *>(record->source)),
                                     c.alias, c.block_bytes);
            };
            EXPECT_EQ(gles_converter_write_region_wait(converter, &host, &region, 1), 0u);
            seen = capture.blits;
        }
        gles_surface_converter_release(converter);
        ASSERT_EQ(seen.size(), 1u);
        const GlesBlitSeen &blit = seen[0];
        // The expected word is built for a 1 x 1 image but compared with aliases of 2 x 1 and 4 x
        // 2 texels, so the check relies on a linear word not varying with these sizes.
        const cobj_format alias = gles_format_build_pixel_format(c.alias, 1, 1, 2, false, false, 0);
        EXPECT_EQ(blit.source_word, alias);
        EXPECT_EQ(blit.destination_word, alias);
        EXPECT_EQ(blit.source_size[0], 2u);
        EXPECT_EQ(blit.source_size[1], 1u);
        EXPECT_EQ(blit.destination_size[0], 4u);
        EXPECT_EQ(blit.destination_size[1], 2u);
        // Texel coordinates divided by the block size of 4: x runs from 8 / 4 = 2 to 16 / 4 = 4, y
        // from 4 / 4 = 1 to 8 / 4 = 2.
        EXPECT_EQ(box(blit.record.region.destination), (Box{2, 1, 4, 2}));
        // The destination alias is the texture's own memory; the staged
        // blocks are the caller's bytes.
        EXPECT_EQ(blit.destination_address, target_address);
        EXPECT_EQ(staged, blocks);
        cobj_instance_release(target);
        cobj_template_release(surface);
    }
    // Only linear block-compressed instances have aliases.
    cobj_template *plain = surface_of(GLES_SPF_RGBA8, 4, 4, 2);
    cobj_instance *instance = cobj_template_get_instance(plain);
    EXPECT_EQ(gles_converter_make_block_alias(a_->device_context, instance), nullptr);
    cobj_instance_release(instance);
    cobj_template_release(plain);
}

// A QFBC surface is read through a fresh linear copy; any other gives its
// own instance back.
TEST_F(GlesGpuCopy, QfbcReadGivesAFreshLinearInstance)
{
    cobj_template *qfbc = rgba8_image(32, 16);
    ASSERT_NE(qfbc, nullptr);
    ASSERT_TRUE(gles_pixel_format_is_qfbc(cobj_surface_get_format(qfbc)));
    gles_image *image = bound(GLES_TEXTURE_KIND_2D)->images[0];
    // Held until the end of the QFBC half, so the pointer comparisons are made against a live
    // instance.
    cobj_instance *source = cobj_template_get_instance(qfbc);
    cobj_instance *readable = nullptr;
    std::vector<GlesBlitSeen> seen;
    {
        GlesBlitCapture capture;
        // The result carries a reference of its own, which the caller must release whether it is a
        // new copy or the source itself.
        ASSERT_EQ(gles_image_get_readable_instance(a_, source, image->tracker, &readable), 0u);
        seen = capture.blits;
    }
    ASSERT_NE(readable, nullptr);
    EXPECT_NE(readable, source);
    const auto *linear = reinterpret_cast<const cobj_image_instance *>(readable);
    EXPECT_EQ(cobj_format_layout(linear->format), 2u);
    EXPECT_EQ(linear->width, 32u);
    EXPECT_EQ(linear->height, 16u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].record.source, source);
    EXPECT_EQ(seen[0].record.destination, readable);
    EXPECT_EQ(box(seen[0].record.region.destination), (Box{0, 0, 32, 16}));
    cobj_instance_release(readable);
    cobj_instance_release(source);

    // Layout 1 without QFBC. It is not linear either, which shows that a copy is made for QFBC and
    // not for every layout other than linear.
    cobj_template *plain = surface_of(GLES_SPF_RGBA8, 4, 4, 1);
    source = cobj_template_get_instance(plain);
    {
        GlesBlitCapture capture;
        ASSERT_EQ(gles_image_get_readable_instance(a_, source, nullptr, &readable), 0u);
        EXPECT_TRUE(capture.blits.empty());
    }
    EXPECT_EQ(readable, source);
    // readable and source are the same instance here, yet both are released: one reference came
    // from the template, the other from the call.
    cobj_instance_release(readable);
    cobj_instance_release(source);
    cobj_template_release(plain);
}

// A level moves from QFBC to tiled through a GPU copy into a new surface,
// which the level takes only when the copy was submitted.
TEST_F(GlesGpuCopy, LayoutConversionReplacesTheSurfaceOnlyOnSuccess)
{
    cobj_template *qfbc = rgba8_image(16, 16);
    ASSERT_NE(qfbc, nullptr);
    ASSERT_TRUE(gles_pixel_format_is_qfbc(cobj_surface_get_format(qfbc)));
    gles_level_storage *level = gles_texture_get_shared(bound(GLES_TEXTURE_KIND_2D))->level_storage[0];
    ASSERT_EQ(level->surface, qfbc);
    gles_image *image = bound(GLES_TEXTURE_KIND_2D)->images[0];
    // Keeping this reference across both conversions stops the old instance from being freed, so
    // its address cannot turn up again as a new instance and confuse the comparisons below.
    cobj_instance *old = cobj_template_get_instance(qfbc);

    GlesRecordingBackend &backend = GlesRecordingBackend::get();
    backend.install();
    // A nonzero status makes submissions fail. The backend is installed only now, after the
    // texture has been made.
    backend.submit_status = 2;
    {
        GlesBlitCapture capture;
        EXPECT_NE(gles_level_spec_convert_layout(a_, level, gles_texture_memory_flags(6), 1, image->tracker, nullptr),
                  0u);
        // The copy is recorded before the submission fails, so one blit is seen even though the
        // conversion reports an error and the level keeps its surface.
        EXPECT_EQ(capture.blits.size(), 1u);
    }
    EXPECT_EQ(level->surface, qfbc);
    (void)take_error(a_);

    // The second attempt starts from the same unconverted level, so it also shows that the failure
    // left the level usable.
    backend.submit_status = 0;
    std::vector<GlesBlitSeen> seen;
    {
        GlesBlitCapture capture;
        EXPECT_EQ(gles_level_spec_convert_layout(a_, level, gles_texture_memory_flags(6), 1, image->tracker, nullptr),
                  0u);
        seen = capture.blits;
    }
    ASSERT_NE(level->surface, qfbc);
    const cobj_format word = cobj_surface_get_format(level->surface);
    EXPECT_EQ(cobj_format_layout(word), 1u);
    // The expected word is the old one with its layout set to 1, so a conversion that altered the
    // pixel format on the way would fail here.
    cobj_format relaid = cobj_surface_get_format(qfbc);
    gles_pixel_format_set_layout(&relaid, 1);
    EXPECT_EQ(word, relaid);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].record.source, old);
    cobj_instance *made = cobj_template_get_instance(level->surface);
    EXPECT_EQ(seen[0].record.destination, made);
    EXPECT_EQ(box(seen[0].record.region.destination), (Box{0, 0, 16, 16}));
    cobj_instance_release(made);
    cobj_instance_release(old);
}

// Each level is made at half the size of the one before and filtered from
// it: one linear blit per level and face, from the instance the previous
// blit wrote.
TEST_F(GlesGpuCopy, MipmapsFilterEachLevelFromTheOneBefore)
{
    struct Case {
        GLenum target;
        uint32_t kind;
        uint32_t faces;
        bool immutable;
    };
    const Case cases[] = {
        {GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, 1, false},
        {GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, 1, true},
        {GL_TEXTURE_CUBE_MAP, GLES_TEXTURE_KIND_CUBE_MAP, 6, false},
    };
    for (const Case &c : cases) {
        // The trace number tells the cases apart in a failure message: 10 is the mutable 2D
        // texture, 11 the immutable one and 60 the cube map.
        SCOPED_TRACE(c.faces * 10 + (c.immutable ? 1 : 0));
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(c.target, name);
        // The immutable chain has three levels; the other one four.
        if (c.immutable) {
            glTexStorage2D(c.target, 3, GL_RGBA8, 8, 8);
        } else {
            // All six cube faces need a matching base level, because glGenerateMipmap refuses a
            // cube map that is not cube complete. The face targets are consecutive enum values, so
            // adding f walks through them.
            for (uint32_t f = 0; f < c.faces; f++)
                glTexImage2D(c.faces == 1 ? c.target : GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, 8, 8, 0,
                             GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        std::vector<GlesBlitSeen> seen;
        {
            GlesBlitCapture capture;
            // The engine fields of the captured blits are checked in this test alone, and it is
            // also the one that gives the capture the frame's transfer state.
            capture.transfer = &a_->frame_state->transfer;
            glGenerateMipmap(c.target);
            ASSERT_EQ(take_error(a_), std::make_pair(GLES_ERROR_NONE, std::string()));
            seen = capture.blits;
        }
        // Level 0 is the source and gets no blit. An 8 x 8 mutable texture gains 4, 2 and 1; the
        // immutable one stops at 2, its last allocated level. The totals are 3, 2 and 18 blits.
        const uint32_t levels = c.immutable ? 2 : 3;
        ASSERT_EQ(seen.size(), c.faces * levels);
        gles_texture *t = bound(c.kind);
        for (uint32_t f = 0; f < c.faces; f++) {
            for (uint32_t l = 1; l <= levels; l++) {
                // Blits are ordered by face, then by level. For the cube map, face 2 at level 3 is
                // entry 2 * 3 + 3 - 1 = 8.
                const GlesBlitSeen &b = seen[f * levels + l - 1];
                const int32_t side = 8 >> l;
                EXPECT_EQ(box(b.record.region.source), (Box{0, 0, side * 2, side * 2})) << f << " " << l;
                EXPECT_EQ(box(b.record.region.destination), (Box{0, 0, side, side})) << f << " " << l;
                EXPECT_EQ(b.record.linear, 1u);
                // The blit engine's job for the level, its framebuffer written.
                EXPECT_GE(b.engine.fragment_jobs, 1u) << f << " " << l;
                EXPECT_TRUE(b.engine.descriptor_written) << f << " " << l;
                // Level 1 is left out because it reads the base level, which no blit wrote; for a
                // later face the preceding entry would belong to another face.
                if (l > 1) {
                    EXPECT_EQ(b.record.source, seen[f * levels + l - 2].record.destination);
                }
                const uint32_t index = gles_texture_image_index(l, f, 0, t->level_count, t->face_count);
                ASSERT_NE(t->images[index], nullptr);
                cobj_instance *current =
                    cobj_template_get_instance(static_cast<cobj_template *>(t->images[index]->surface));
                EXPECT_EQ(b.record.destination, current) << f << " " << l;
                cobj_instance_release(current);
            }
        }
        glDeleteTextures(1, &name);
    }
}

// A generation that cannot be submitted is out of memory and leaves the
// texture's views to be built again.
TEST_F(GlesGpuCopy, FailedMipmapSubmissionIsReported)
{
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    GlesRecordingBackend &backend = GlesRecordingBackend::get();
    // Installed after glTexImage2D so that only the generation meets the failing status. The test
    // leaves it in place, and TearDown removes it.
    backend.install();
    backend.submit_status = 2;
    GlesBlitCapture capture;
    glGenerateMipmap(GL_TEXTURE_2D);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_OUT_OF_MEMORY);
    // A 4 x 4 base has two smaller levels, 2 and 1. Both blits are recorded although the
    // submission then fails.
    EXPECT_EQ(capture.blits.size(), 2u);
    EXPECT_EQ(bound(GLES_TEXTURE_KIND_2D)->base_view, nullptr);
}

} // namespace
