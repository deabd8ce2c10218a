// glCopyTexSubImage2D/3D on a real context: the clipping of the source
// rectangle, the order of the checks, the read framebuffer's side of a copy
// and the image a copy lands in.

#include "gles/api/vexa_gles_step_hook.h"
#include "gles/framebuffer/vexa_gles_fb_copy_source.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_texture_upload.h"
#include "tests/gles/objects/vexa_gles_blit_capture.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"
#include "tests/support/vexa_gles_recording_backend.h"

namespace {

// Expected message texts. They are compared together with the error code, so they tell apart
// failures that share a code.
const char *const kDims = "invalid dimensions";
const char *const kLevel = "<level> is not an accepted value";
const char *const kTarget = "<target> is not an accepted value";
const char *const kNoImage = "texture image does not exist";
const char *const kInvalidFb = "currently bound framebuffer is not valid for this operation";

TEST(GlesClipCopyRect, CutsWhatLiesOutsideTheFramebuffer)
{
    struct Case {
        // Both arrays are x, y, width, height.
        int32_t in[4];
        int32_t out[4];
    };
    // The framebuffer is 16 x 16. A rectangle at x = -4 with width 16 covers columns -4 to 11, of
    // which 0 to 11 exist, so x becomes 0 and the width 12. At (10, 12) the size is cut to 16 - 10
    // = 6 by 16 - 12 = 4. When nothing is left on one axis its size is 0, while the other axis is
    // still clipped as usual.
    const Case cases[] = {
        {{0, 0, 16, 16}, {0, 0, 16, 16}},        // inside
        {{-4, 0, 16, 16}, {0, 0, 12, 16}},       // left edge
        {{0, -3, 16, 16}, {0, 0, 16, 13}},       // bottom edge
        {{10, 12, 16, 16}, {10, 12, 6, 4}},      // far edges
        {{-4, -4, 24, 24}, {0, 0, 16, 16}},      // larger on every side
        {{-20, 0, 16, 16}, {0, 0, 0, 16}},       // wholly left
        {{20, 0, 4, 4}, {20, 0, 0, 4}},          // wholly right
        {{0, 0, 0, 0}, {0, 0, 0, 0}},            // empty
        {{-2147483647, 0, 5, 1}, {0, 0, 0, 1}},  // no overflow
        {{15, 0, 2147483647, 1}, {15, 0, 1, 1}}, // no overflow
    };
    for (const Case &c : cases) {
        int32_t r[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        // The rectangle is clipped in place, so the test passes a copy and keeps the table row for
        // the failure message.
        gles_clip_copy_rect(&r[0], &r[1], &r[2], &r[3], 16, 16);
        EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(c.out, c.out + 4))
            << c.in[0] << "," << c.in[1] << " " << c.in[2] << "x" << c.in[3];
    }
}

// The image a copy writes to is whatever texture the test has bound. The source is a separate
// texture, attached to fbo_ by read_from, so the two do not get mixed up.
class GlesTexCopy : public GlesTextureCallTest {
  protected:
    void TearDown() override
    {
        // The recorder is one shared object. Resetting it first keeps a failure forced by the test
        // away from the GL calls below and from later tests.
        GlesStepRecorder::get().reset();
        // fbo_ stays 0 in tests that never call read_from, and then there is nothing to delete.
        if (fbo_ != 0) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &fbo_);
            glDeleteTextures(1, &source_);
        }
        GlesTextureCallTest::TearDown();
    }

    // A named read (and draw) framebuffer over a w x h texture of `format`.
    // A plain (not QFBC) source when `plain`, which the CPU reads as it is;
    // `texels` its contents (or none).
    void read_from(GLenum format, GLenum client, GLenum type, GLsizei w, GLsizei h, bool plain = false,
                   const void *texels = nullptr)
    {
        // Setting up the source binds another 2D texture. The previous binding is put back at the
        // end, so an image the caller defined beforehand is still the copy's destination.
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glGenTextures(1, &source_);
        glBindTexture(GL_TEXTURE_2D, source_);
        // The flag goes on the texture before glTexImage2D defines the level, so that it is in
        // effect when the level is made.
        if (plain)
            bound(GLES_TEXTURE_KIND_2D)->flags |= GLES_TEXTURE_FLAG_NO_COMPRESSED_FB;
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, client, type, texels);
        glGenFramebuffers(1, &fbo_);
        // GL_FRAMEBUFFER binds both the read and the draw side.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source_, 0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        ASSERT_EQ(glCheckFramebufferStatus(GL_READ_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }

    // The texels of a one-byte luminance image, once every upload has run.
    std::vector<uint8_t> luminance(uint32_t kind, uint32_t index, uint32_t width, uint32_t height)
    {
        glFinish();
        // The fill value makes texels that the read did not write stand out in a comparison.
        std::vector<uint8_t> out(width * height, 0xCD);
        gles_image *image = bound(kind)->images[index];
        // An empty vector matches no expected image, so a missing surface fails the comparison
        // instead of crashing.
        if (image == nullptr || image->surface == nullptr)
            return {};
        // This takes a reference, which is released below once the texels have been read.
        cobj_instance *instance = cobj_template_get_instance(static_cast<cobj_template *>(image->surface));
        // Describes out as a tightly packed image with 8 bits per texel. An 8 x 4 image has rows
        // of 64 bits and 32 bytes in all.
        const cobj_host_image host = {
            reinterpret_cast<uint64_t>(out.data()), 8, static_cast<int32_t>(width * 8),
            static_cast<int32_t>(width * height),
            gles_format_build_pixel_format(GLES_SPF_LUMINANCE8, width, height, 2, true, false, 0)};
        const cobj_region region = {instance, 0, 0, 0, width, height, 1};
        // An EXPECT, so that the release below runs even when the read fails.
        EXPECT_EQ(cobj_region_read(&host, &region), 0);
        cobj_instance_release(instance);
        return out;
    }

    // The contents of a 4 x 4 face that no copy has touched.
    const std::vector<uint8_t> zero_image_ = std::vector<uint8_t>(16, 0);

    GLuint fbo_ = 0;
    GLuint source_ = 0;
};

TEST_F(GlesTexCopy, SubImage2DChecksComeInOrder)
{
    // Only level 0 is defined, with 8 x 8 texels. The case for an unspecified level relies on
    // level 1 being absent.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // The level limit depends on the target: 13 is already refused for a cube face, 14 for a 2D
    // texture. In the last case x = 4 plus width 5 gives 9, one more than the image's 8 columns.
    run({
        {"target", [] { glCopyTexSubImage2D(GL_TEXTURE_3D, 0, 0, 0, 0, 0, 1, 1); }, GLES_ERROR_INVALID_ENUM, kTarget},
        {"negative level", [] { glCopyTexSubImage2D(GL_TEXTURE_2D, -1, 0, 0, 0, 0, 1, 1); }, GLES_ERROR_INVALID_VALUE,
         kLevel},
        {"level 14", [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 14, 0, 0, 0, 0, 1, 1); }, GLES_ERROR_INVALID_VALUE,
         kLevel},
        {"cube level 13", [] { glCopyTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 13, 0, 0, 0, 0, 1, 1); },
         GLES_ERROR_INVALID_VALUE, kLevel},
        {"negative width", [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, -1, 1); }, GLES_ERROR_INVALID_VALUE,
         "<width> is negative"},
        {"negative height", [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, -1); }, GLES_ERROR_INVALID_VALUE,
         "<height> is negative"},
        {"negative offset", [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, -1, 0, 0, 0, 1, 1); }, GLES_ERROR_INVALID_VALUE,
         kDims},
        {"unspecified level", [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 1, 0, 0, 0, 0, 1, 1); },
         GLES_ERROR_INVALID_OPERATION, kNoImage},
        {"past the image", [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 4, 0, 0, 0, 5, 1); }, GLES_ERROR_INVALID_VALUE,
         kDims},
    });
    // A multiview read framebuffer is refused before the texture is looked at.
    const uint32_t views = a_->fb.read->view_count;
    // Level 1 does not exist, so the call would otherwise fail with the missing image. Getting the
    // framebuffer error instead proves the order. The count is put back before the result is
    // checked.
    a_->fb.read->view_count = 2;
    glCopyTexSubImage2D(GL_TEXTURE_2D, 1, 0, 0, 0, 0, 1, 1);
    a_->fb.read->view_count = views;
    EXPECT_EQ(take_error(a_),
              std::make_pair(GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION,
                             std::string("read from framebuffer when number of views is greater than 1 is invalid")));
    // A failing flush of the draw framebuffer ends the call.
    GlesStepRecorder &rec = GlesStepRecorder::get();
    // Makes the named step report a failure. The copy itself has valid arguments, so the flush is
    // the only reason for the error.
    rec.status = 1;
    rec.failing.insert("gles_fb_flush");
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_OUT_OF_MEMORY);
}

TEST_F(GlesTexCopy, SubImage3DChecksComeInOrder)
{
    // The 3D texture has slices 0 and 1. The cube array has 12 layer-faces, which is two cubes of
    // six faces.
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 0, GL_RGBA8, 4, 4, 12, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // Some calls break two rules to fix the order: GL_TEXTURE_2D with level -1 reports the level,
    // so that check precedes the target's. Past the end, a 3D slice is a bad dimension because a
    // level is one image with a depth. A layer-face of a cube array is an image of its own, so
    // number 12 is reported as missing. The last case has 3 + 2 = 5 columns against 4.
    run({
        {"negative width", [] { glCopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 0, 0, -1, 1); },
         GLES_ERROR_INVALID_VALUE, "<width> is negative"},
        {"negative level first", [] { glCopyTexSubImage3D(GL_TEXTURE_2D, -1, 0, 0, 0, 0, 0, 1, 1); },
         GLES_ERROR_INVALID_VALUE, kLevel},
        {"target", [] { glCopyTexSubImage3D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 0, 1, 1); }, GLES_ERROR_INVALID_ENUM,
         kTarget},
        {"OES takes 3D only", [] { glCopyTexSubImage3DOES(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 0, 0, 1, 1); },
         GLES_ERROR_INVALID_ENUM, kTarget},
        {"3D level 13", [] { glCopyTexSubImage3D(GL_TEXTURE_3D, 13, 0, 0, 0, 0, 0, 1, 1); }, GLES_ERROR_INVALID_VALUE,
         kLevel},
        {"array level 14", [] { glCopyTexSubImage3D(GL_TEXTURE_2D_ARRAY, 14, 0, 0, 0, 0, 0, 1, 1); },
         GLES_ERROR_INVALID_VALUE, kLevel},
        {"3D size at level 1", [] { glCopyTexSubImage3D(GL_TEXTURE_3D, 1, 0, 0, 0, 0, 0, 2049, 1); },
         GLES_ERROR_INVALID_VALUE, kDims},
        {"negative zoffset", [] { glCopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, -1, 0, 0, 1, 1); },
         GLES_ERROR_INVALID_VALUE, kDims},
        {"unspecified level", [] { glCopyTexSubImage3D(GL_TEXTURE_3D, 1, 0, 0, 0, 0, 0, 1, 1); },
         GLES_ERROR_INVALID_OPERATION, kNoImage},
        {"empty array", [] { glCopyTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 0, 0, 1, 1); },
         GLES_ERROR_INVALID_OPERATION, kNoImage},
        {"slice past the depth", [] { glCopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 2, 0, 0, 1, 1); },
         GLES_ERROR_INVALID_VALUE, kDims},
        {"layer-face past the array", [] { glCopyTexSubImage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 0, 0, 0, 12, 0, 0, 1, 1); },
         GLES_ERROR_INVALID_OPERATION, kNoImage},
        {"past the image", [] { glCopyTexSubImage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 0, 3, 0, 7, 0, 0, 2, 1); },
         GLES_ERROR_INVALID_VALUE, kDims},
    });
}

TEST_F(GlesTexCopy, ReadSideIsChecked)
{
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // read_from restores the binding, so the 8 x 8 image stays the destination.
    read_from(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 16, 16);
    // No read attachment.
    glReadBuffer(GL_NONE);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_OPERATION, std::string(kInvalidFb)));
    // The read buffer is selected again, so that the next failure can only come from the formats.
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // An integer source cannot fill a normalised image.
    GLuint integer = 0;
    glGenTextures(1, &integer);
    // From here on the integer texture is the destination; the framebuffer still reads the RGBA8
    // one.
    glBindTexture(GL_TEXTURE_2D, integer);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8UI, 8, 8, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // The read attachment is normalised and the bound image is GL_RGBA8UI. Both exist and the
    // rectangle fits, so the mismatch of the two kinds is what gets refused.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
    glDeleteTextures(1, &integer);
}

// Luminance images are not render targets: the CPU copies into them, so
// the texels that arrive can be read back.
TEST_F(GlesTexCopy, CopyLandsInTheNamedImage)
{
    std::vector<uint8_t> rgba(16 * 16 * 4);
    // All four bytes of a texel get the same value, which identifies its position: (3, 5) is texel
    // 83 and holds 84. The last texel would be 256 and wraps to 0.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i / 4 + 1); // red = 1 + x + 16 y
    // A plain source lets the CPU path read these bytes as they are.
    read_from(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 16, 16, true, rgba.data());
    // Twelve faces of 4 x 4 one-byte texels, all zero, so that any texel written in the wrong
    // place shows.
    const std::vector<uint8_t> zero(4 * 4 * 12, 0);
    glTexImage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 0, GL_LUMINANCE, 4, 4, 12, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, zero.data());
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);

    // zoffset 7: face 1 of layer 1; the 2 x 2 source at (3, 5) goes to (1, 2).
    glCopyTexSubImage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 0, 1, 2, 7, 3, 5, 2, 2);
    ASSERT_EQ(take_error(a_), std::make_pair(GLES_ERROR_NONE, std::string("")));
    gles_texture *t = bound(GLES_TEXTURE_KIND_CUBE_MAP_ARRAY);
    std::vector<uint8_t> expected(16, 0);
    // Rows are 4 wide, so (1, 2) is index 9. A luminance texel takes the source's red, and the
    // four values are 84, 85, 100 and 101.
    expected[2 * 4 + 1] = 1 + 3 + 16 * 5;
    expected[2 * 4 + 2] = 1 + 4 + 16 * 5;
    expected[3 * 4 + 1] = 1 + 3 + 16 * 6;
    expected[3 * 4 + 2] = 1 + 4 + 16 * 6;
    // The arguments select level 0, face 1 and layer 1, which is how layer-face 7 splits: 7 = 1 *
    // 6 + 1.
    EXPECT_EQ(luminance(GLES_TEXTURE_KIND_CUBE_MAP_ARRAY, gles_texture_image_index(0, 1, 1, t->level_count, 6), 4, 4),
              expected);
    // The neighbours must still be zero: the faces on either side in the same layer, and below
    // that the same face in the other layer. This catches an index that is off by one or mixes up
    // face and layer.
    for (uint32_t face : {0u, 2u})
        EXPECT_EQ(
            luminance(GLES_TEXTURE_KIND_CUBE_MAP_ARRAY, gles_texture_image_index(0, face, 1, t->level_count, 6), 4, 4),
            zero_image_);
    EXPECT_EQ(luminance(GLES_TEXTURE_KIND_CUBE_MAP_ARRAY, gles_texture_image_index(0, 1, 0, t->level_count, 6), 4, 4),
              zero_image_);

    // x = -4: the first 4 columns are left as they were.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 8, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 std::vector<uint8_t>(32, 0xEE).data());
    // Source columns -4 to 3 are asked for and only 0 to 3 exist. Clipping moves the destination
    // by the same 4 columns, so they land in columns 4 to 7.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, -4, 0, 8, 4);
    ASSERT_EQ(take_error(a_), std::make_pair(GLES_ERROR_NONE, std::string("")));
    std::vector<uint8_t> shifted(32, 0xEE);
    // For example, column 5 of row 2 receives source texel (1, 2), which is 1 + 1 + 32 = 34.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 4; x < 8; ++x)
            shifted[y * 8 + x] = static_cast<uint8_t>(1 + (x - 4) + 16 * y);
    EXPECT_EQ(luminance(GLES_TEXTURE_KIND_2D, 0, 8, 4), shifted);

    // A rectangle wholly outside the framebuffer copies nothing.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 16, 0, 8, 4);
    // Column 16 is the first one outside, so the clipped width is 0. That is no error, and the
    // image keeps the result of the previous copy.
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    EXPECT_EQ(luminance(GLES_TEXTURE_KIND_2D, 0, 8, 4), shifted);
}

// Render-target images are drawn by the GPU: one blit of the read
// attachment into the image; a copy that cannot be submitted is out of
// memory.
TEST_F(GlesTexCopy, FailedGpuCopyIsOutOfMemory)
{
    // The source is not plain here, and both sides are RGBA8.
    read_from(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 16, 16);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    {
        // The capture lives only in this block, so it is gone before the recording backend is
        // installed below.
        GlesBlitCapture capture;
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 2, 1, 3, 4, 5, 6);
        EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        ASSERT_EQ(capture.blits.size(), 1u);
        const gfx_blit_record &record = capture.blits[0].record;
        // x1 and y1 are exclusive ends. The source starts at (3, 4) and is 5 x 6, so it ends at 8
        // and 10; the destination starts at (2, 1) and ends at 7 and 7.
        EXPECT_EQ(record.region.source.x0, 3);
        EXPECT_EQ(record.region.source.y0, 4);
        EXPECT_EQ(record.region.source.x1, 8);
        EXPECT_EQ(record.region.source.y1, 10);
        EXPECT_EQ(record.region.destination.x0, 2);
        EXPECT_EQ(record.region.destination.y0, 1);
        EXPECT_EQ(record.region.destination.x1, 7);
        EXPECT_EQ(record.region.destination.y1, 7);
        // The blit must write to the instance that the image's surface uses now. The get takes a
        // reference, hence the release after the comparison.
        cobj_instance *current =
            cobj_template_get_instance(static_cast<cobj_template *>(bound(GLES_TEXTURE_KIND_2D)->images[0]->surface));
        EXPECT_EQ(record.destination, current);
        cobj_instance_release(current);
    }
    GlesRecordingBackend &backend = GlesRecordingBackend::get();
    backend.install();
    // A non-zero status makes the submission fail, which the copy has to report as out of memory.
    backend.submit_status = 2;
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 8, 8);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_OUT_OF_MEMORY);
    // Uninstalled before the fixture's tear-down, which makes GL calls of its own. The check above
    // is an EXPECT, so this line is reached even when it fails.
    GlesRecordingBackend::uninstall();
}

TEST_F(GlesTexCopy, ImageChecksComeInOrder)
{
    // No source framebuffer is set up, since each call fails on its arguments. The border case
    // also has a bad target, which shows that the border is checked first. Real formats that
    // cannot be copied to, such as GL_RGB9_E5, give INVALID_OPERATION, while a token that is no
    // format at all gives INVALID_ENUM.
    run({
        {"negative width", [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, -1, 1, 0); },
         GLES_ERROR_INVALID_VALUE, "<width> is negative"},
        {"border", [] { glCopyTexImage2D(GL_TEXTURE_3D, 0, GL_RGBA, 0, 0, 1, 1, 1); }, GLES_ERROR_INVALID_VALUE,
         "<border> is not zero"},
        {"target", [] { glCopyTexImage2D(GL_TEXTURE_3D, 0, GL_RGBA, 0, 0, 1, 1, 0); }, GLES_ERROR_INVALID_ENUM,
         kTarget},
        {"level 14", [] { glCopyTexImage2D(GL_TEXTURE_2D, 14, GL_RGBA, 0, 0, 1, 1, 0); }, GLES_ERROR_INVALID_VALUE,
         kLevel},
        {"size at level 1", [] { glCopyTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 0, 0, 8192, 1, 0); },
         GLES_ERROR_INVALID_VALUE, kDims},
        {"cube face not square", [] { glCopyTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, GL_RGBA, 0, 0, 2, 1, 0); },
         GLES_ERROR_INVALID_VALUE, kDims},
        {"shared exponent", [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB9_E5, 0, 0, 1, 1, 0); },
         GLES_ERROR_INVALID_OPERATION, "<internalformat> is not an accepted value"},
        {"stencil", [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_STENCIL_INDEX8, 0, 0, 1, 1, 0); },
         GLES_ERROR_INVALID_OPERATION, "<internalformat> is not an accepted value"},
        {"unknown", [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_BLEND, 0, 0, 1, 1, 0); }, GLES_ERROR_INVALID_ENUM,
         "<internalformat> is not an accepted value"},
    });
    const uint32_t views = a_->fb.read->view_count;
    a_->fb.read->view_count = 2;
    // GL_BLEND alone would be refused as a format. The framebuffer error shows that the view count
    // is checked before it.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_BLEND, 0, 0, 1, 1, 0);
    a_->fb.read->view_count = views;
    EXPECT_EQ(take_error(a_),
              std::make_pair(GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION,
                             std::string("read from framebuffer when number of views is greater than 1 is invalid")));
}

TEST_F(GlesTexCopy, ImageTakesTheRequestedSize)
{
    std::vector<uint8_t> rgba(16 * 16 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i / 4 + 1); // red = 1 + x + 16 y
    read_from(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 16, 16, true, rgba.data());
    // x = -4: a 16 x 16 image whose columns from 4 on hold the source's
    // columns from 0 on.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, -4, 0, 16, 16, 0);
    ASSERT_EQ(take_error(a_), std::make_pair(GLES_ERROR_NONE, std::string("")));
    gles_image *image = bound(GLES_TEXTURE_KIND_2D)->images[0];
    ASSERT_NE(image, nullptr);
    // The image has the size that was asked for, not the 12 columns left after clipping.
    EXPECT_EQ(image->width, 16u);
    EXPECT_EQ(image->height, 16u);
    const std::vector<uint8_t> got = luminance(GLES_TEXTURE_KIND_2D, 0, 16, 16);
    // Ends the test when the image could not be read, before the loop indexes the vector.
    ASSERT_EQ(got.size(), 256u);
    // Columns 0 to 3 have no source texel and GL leaves their contents undefined, so they are not
    // compared. Column 4 of row 0 must be 1, and column 15 of row 15 must be 1 + 11 + 240 = 252.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 4; x < 16; ++x)
            EXPECT_EQ(got[y * 16 + x], static_cast<uint8_t>(1 + (x - 4) + 16 * y)) << x << "," << y;

    // Wholly outside: the image is made, nothing is read.
    glCopyTexImage2D(GL_TEXTURE_2D, 1, GL_LUMINANCE, 20, 0, 8, 8, 0);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    ASSERT_NE(bound(GLES_TEXTURE_KIND_2D)->images[1], nullptr);
    // The width is the requested 8, although x = 20 lies past the 16 columns and clipping leaves a
    // width of 0.
    EXPECT_EQ(bound(GLES_TEXTURE_KIND_2D)->images[1]->width, 8u);

    // Formats the read attachment cannot fill are refused.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8UI, 0, 0, 4, 4, 0);
    // The read attachment is normalised RGBA8, and GL_RGBA8UI would need an integer source.
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
}

} // namespace
