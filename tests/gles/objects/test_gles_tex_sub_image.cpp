// glTexSubImage* and glCompressedTexSubImage* on a real context, the texel
// writer behind every upload (client memory, unpack buffers and the read
// framebuffer) and paletted images: the order of the checks, and the bytes
// that arrive in the image.

#include "cmar/src/vexa_cmar.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_tex_image.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "gles/objects/vexa_gles_texture_upload.h"
#include "tests/gles/objects/vexa_gles_blit_capture.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"
#include "tests/support/vexa_gles_recording_backend.h"

namespace {

// Texts the tables below expect together with an error code. Some checks share a text, so the code
// tells them apart: kDims comes with INVALID_VALUE for a 2D region past the edge and with
// INVALID_OPERATION for a compressed one.
const char *const kDims = "invalid dimensions";
const char *const kLevel = "<level> is not an accepted value";
const char *const kFormat = "<format> is not an accepted value";
const char *const kNoImage = "texture image does not exist";
const char *const kImageSize = "<image_size> is invalid";

// Adds handling of unpack buffers to the texture call fixture. While such a buffer is bound, the
// pixel pointer of an upload is a byte offset into it, so a test that binds one must unbind it
// before it passes client memory again.
class GlesTexSubImage : public GlesTextureCallTest {
  protected:
    // An unpack buffer holding `bytes`, bound.
    GLuint unpack_buffer(const std::vector<uint8_t> &bytes)
    {
        // The buffer stays bound on return, and the caller hands the name to drop_unpack_buffer
        // when done. The error check here keeps a failed setup from being taken for a failure of
        // the upload under test.
        GLuint name = 0;
        glGenBuffers(1, &name);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STATIC_DRAW);
        EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        return name;
    }

    void drop_unpack_buffer(GLuint name)
    {
        // Unbinding first turns the pixel pointers of later uploads back into client addresses.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glDeleteBuffers(1, &name);
    }
};

// Byte i is step * i + 1 modulo 256, so counting(8, 7) gives 1, 8, 15, 22, 29, 36, 43, 50. With
// step 1 the first 255 bytes are distinct and none is zero, which makes a misplaced texel visible
// and sets written texels apart from a zero-filled image.
std::vector<uint8_t> counting(size_t size, uint8_t step = 1)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(step * i + 1);
    return bytes;
}

// Null pixels are replaced by a static block of filler, so a case that wants to pass a null
// pointer has to call glTexSubImage2D itself. The filler covers 64 x 64 RGBA texels, well above
// the 8 x 8 region that is the largest one used here.
void sub_2d(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format = GL_RGBA,
            GLenum type = GL_UNSIGNED_BYTE, const void *pixels = nullptr)
{
    static const std::vector<uint8_t> data(64 * 64 * 4, 0x5A);
    glTexSubImage2D(target, level, x, y, w, h, format, type, pixels != nullptr ? pixels : data.data());
}

// The 3D form fixes format and type, so its cases can differ just in target, level, offset and
// size. The filler holds 16 x 16 x 16 RGBA texels, enough for the 4 x 4 x 3 regions asked for.
void sub_3d(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d)
{
    static const std::vector<uint8_t> data(16 * 16 * 16 * 4, 0x5A);
    glTexSubImage3D(target, level, x, y, z, w, h, d, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
}

TEST_F(GlesTexSubImage, UncompressedChecksInOrder)
{
    // Level 0 alone is specified on each of the three targets, and no cube face at all. The cases
    // about missing images depend on that.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 4, 4, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // Cases with two faults pin the order of the checks: the bad type is reported before width -1,
    // and z offset -1 before width -1. Bounds are inclusive of the edge, so y 6 with height 2 fits
    // 8 rows while x 7 with width 2 does not. Level limits differ by target: 13 is out of range
    // for a cube face and for 3D, but for a 2D array it passes the range check and fails later
    // because the image does not exist.
    run({
        {"whole region", [] { sub_2d(GL_TEXTURE_2D, 0, 0, 0, 8, 8); }, GLES_ERROR_NONE, ""},
        {"level never specified", [] { sub_2d(GL_TEXTURE_2D, 1, 0, 0, 1, 1); }, GLES_ERROR_INVALID_OPERATION, kNoImage},
        {"cube face never specified", [] { sub_2d(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, 0, 0, 1, 1); },
         GLES_ERROR_INVALID_OPERATION, kNoImage},
        // The format checks come before the size checks.
        {"unknown type, negative width", [] { sub_2d(GL_TEXTURE_2D, 0, 0, 0, -1, 1, GL_RGBA, 0x1234); },
         GLES_ERROR_INVALID_ENUM, "<type> is not an accepted value"},
        {"unknown format", [] { sub_2d(GL_TEXTURE_2D, 0, 0, 0, 1, 1, 0x1234); }, GLES_ERROR_INVALID_ENUM, kFormat},
        {"negative width", [] { sub_2d(GL_TEXTURE_2D, 0, 0, 0, -1, 1); }, GLES_ERROR_INVALID_VALUE,
         "<width> is negative"},
        {"negative height", [] { sub_2d(GL_TEXTURE_2D, 0, 0, 0, 1, -1); }, GLES_ERROR_INVALID_VALUE,
         "<height> is negative"},
        {"negative offset", [] { sub_2d(GL_TEXTURE_2D, 0, -1, 0, 1, 1); }, GLES_ERROR_INVALID_VALUE, kDims},
        {"past the right edge", [] { sub_2d(GL_TEXTURE_2D, 0, 7, 0, 2, 1); }, GLES_ERROR_INVALID_VALUE, kDims},
        {"up to the top edge", [] { sub_2d(GL_TEXTURE_2D, 0, 0, 6, 8, 2); }, GLES_ERROR_NONE, ""},
        {"2D level 14", [] { sub_2d(GL_TEXTURE_2D, 14, 0, 0, 1, 1); }, GLES_ERROR_INVALID_VALUE, kLevel},
        {"cube level 13", [] { sub_2d(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 13, 0, 0, 1, 1); }, GLES_ERROR_INVALID_VALUE,
         kLevel},
        {"negative level", [] { sub_2d(GL_TEXTURE_2D, -1, 0, 0, 1, 1); }, GLES_ERROR_INVALID_VALUE, kLevel},
        {"3D target", [] { sub_2d(GL_TEXTURE_3D, 0, 0, 0, 1, 1); }, GLES_ERROR_INVALID_ENUM,
         "<target> is not an accepted value"},
        {"3D level -1", [] { sub_3d(GL_TEXTURE_3D, -1, 0, 0, 0, 1, 1, 1); }, GLES_ERROR_INVALID_VALUE, kLevel},
        {"3D level 13", [] { sub_3d(GL_TEXTURE_3D, 13, 0, 0, 0, 1, 1, 1); }, GLES_ERROR_INVALID_VALUE, kLevel},
        {"2D array level 13 never specified", [] { sub_3d(GL_TEXTURE_2D_ARRAY, 13, 0, 0, 0, 1, 1, 1); },
         GLES_ERROR_INVALID_OPERATION, kNoImage},
        {"negative z offset first", [] { sub_3d(GL_TEXTURE_3D, 0, 0, 0, -1, -1, 1, 1); }, GLES_ERROR_INVALID_VALUE,
         kDims},
        {"negative depth", [] { sub_3d(GL_TEXTURE_3D, 0, 0, 0, 0, 1, 1, -1); }, GLES_ERROR_INVALID_VALUE,
         "<depth> is negative"},
        {"all layers", [] { sub_3d(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 3); }, GLES_ERROR_NONE, ""},
        {"above the layer count", [] { sub_3d(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 4, 4, 3); }, GLES_ERROR_INVALID_VALUE,
         kDims},
        {"above the 3D depth", [] { sub_3d(GL_TEXTURE_3D, 0, 0, 0, 1, 1, 1, 2); }, GLES_ERROR_INVALID_VALUE, kDims},
        {"OES form takes 3D only",
         [] { glTexSubImage3DOES(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         GLES_ERROR_INVALID_ENUM, "<target> is not an accepted value"},
        {"OES form", [] { glTexSubImage3DOES(GL_TEXTURE_3D, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         GLES_ERROR_NONE, ""},
    });
}

TEST_F(GlesTexSubImage, WritesTheRegionAndLeavesTheRest)
{
    // The image starts as zeros so that a write outside the region would show up as a nonzero
    // byte.
    const std::vector<uint8_t> zero(4 * 4 * 4, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
    const std::vector<uint8_t> region = counting(2 * 3 * 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 2, 3, GL_RGBA, GL_UNSIGNED_BYTE, region.data());
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    std::vector<uint8_t> expected = zero;
    // The region's rows are packed 8 bytes apart, the image's 16 bytes apart. Row y lands at byte
    // ((y + 1) * 4 + 1) * 4: row 0 at 20, row 1 at 36 and row 2 at 52, whose last byte is 59 of 0
    // to 63.
    for (uint32_t y = 0; y < 3; y++)
        memcpy(&expected[((y + 1) * 4 + 1) * 4], &region[y * 2 * 4], 2 * 4);
    EXPECT_EQ(texels(GLES_TEXTURE_KIND_2D, 0, 4, 4), expected);
    // Nothing to read: no error, nothing written.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 4, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
    // A null pointer with no unpack buffer bound means there is no source, which is accepted even
    // for a region of full size. The comparison below shows that the earlier texels survive it.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    EXPECT_EQ(texels(GLES_TEXTURE_KIND_2D, 0, 4, 4), expected);
}

TEST_F(GlesTexSubImage, ZeroSizedUpdatesReadNoUnpackBuffer)
{
    // Both images must exist before the buffer is bound, since these null pointers would otherwise
    // be read as offset 0 of the buffer.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 4, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // A bound unpack buffer without a data store refuses every read.
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    // The last case is the control: one texel from the same buffer is refused, so the zero-sized
    // cases can pass just because they return before the source is looked at.
    run({
        {"zero width", [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         GLES_ERROR_NONE, ""},
        {"zero depth",
         [] { glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         GLES_ERROR_NONE, ""},
        {"one texel", [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         GLES_ERROR_INVALID_OPERATION, "input buffer is too small"},
    });
    // The context's 3D unpack flag has to be clear again after a 3D call, including the one above
    // that had zero depth and nothing to read.
    EXPECT_EQ(a_->unpack_is_3d, 0u);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
}

TEST_F(GlesTexSubImage, RgbRowsWithRowLengthIntoRgba8)
{
    // The writer is called directly because GLES does not accept GL_RGB client data for an RGBA8
    // image through glTexSubImage2D. Calling it here exercises the widening from three to four
    // channels.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // A row of 5 texels takes 15 bytes, which alignment 4 rounds up to 16. The region reads the
    // first 9 bytes of each row, and the remaining 7 must be stepped over.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 5);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Rows of 5 RGB texels padded to 16 bytes; the region is 3 x 2 of them.
    const std::vector<uint8_t> data = counting(16 * 2);
    gles_texture *texture = bound(GLES_TEXTURE_KIND_2D);
    gles_image *image = texture->images[0];
    cmar_event *event = nullptr;
    // The offset is (1, 1, 0) and the size 3 x 2 x 1, reaching the right and last edges of the 4 x
    // 3 image. The returned instance carries a reference that the caller releases. No source
    // tracker is passed for client memory.
    cobj_instance *written =
        gles_texture_write_region(a_, static_cast<cobj_template *>(image->surface), 1, 1, 0, 3, 2, 1, image->tracker,
                                  GLES_SPF_RGB8, data.data(), GLES_SOURCE_CLIENT_MEMORY, nullptr, &event);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(event, nullptr) << "a CPU write is done on return";
    cobj_instance_release(written);
    // Unpack parameters belong to the context and would apply to later uploads, so the row length
    // goes back to its default.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const std::vector<uint8_t> read = texels(GLES_TEXTURE_KIND_2D, 0, 4, 3);
    for (uint32_t y = 0; y < 2; y++) {
        for (uint32_t x = 0; x < 3; x++) {
            SCOPED_TRACE(testing::Message() << "texel " << x << ", " << y);
            // For x 2, y 1 the destination is byte (2 * 4 + 3) * 4 = 44 and the source byte 16 + 6
            // = 22, so the texel must read 23, 24, 25, 0xFF. The alpha that RGB data lacks is
            // filled with full opacity.
            const uint8_t *texel = &read[((y + 1) * 4 + x + 1) * 4];
            const uint8_t *rgb = &data[y * 16 + x * 3];
            EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), (std::vector<uint8_t>{rgb[0], rgb[1], rgb[2], 0xFF}));
        }
    }
}

TEST_F(GlesTexSubImage, EglSharedRgba8TakesRgbaBytes)
{
    // The flag is set by hand below, which gives the shared-storage path without an EGL image
    // behind it. The predicate looks at the texture's flag, the image's format and the client's
    // format and type.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gles_texture *texture = bound(GLES_TEXTURE_KIND_2D);
    gles_image *image = texture->images[0];
    // Only the byte forms of RGBA and BGRA, only into RGBA8 and BGRA8, only
    // for storage shared with EGL.
    EXPECT_FALSE(gles_texture_accepts_egl_rgba_upload(texture, image, GL_RGBA, GL_UNSIGNED_BYTE));
    texture->flags |= GLES_TEXTURE_FLAG_EGL_SHARED;
    EXPECT_TRUE(gles_texture_accepts_egl_rgba_upload(texture, image, GL_RGBA, GL_UNSIGNED_BYTE));
    EXPECT_TRUE(gles_texture_accepts_egl_rgba_upload(texture, image, GL_BGRA_EXT, GL_UNSIGNED_BYTE));
    EXPECT_FALSE(gles_texture_accepts_egl_rgba_upload(texture, image, GL_RGB, GL_UNSIGNED_BYTE));
    EXPECT_FALSE(gles_texture_accepts_egl_rgba_upload(texture, image, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4));
    // Just the format record is swapped; the storage stays RGBA8. It has to be put back before the
    // uploads below, which rely on the record matching the storage.
    const gles_format kept = image->format;
    image->format = gles_format_from_spf(GLES_SPF_RGB8);
    EXPECT_FALSE(gles_texture_accepts_egl_rgba_upload(texture, image, GL_RGBA, GL_UNSIGNED_BYTE));
    image->format = kept;
    // BGRA bytes are refused by the format rules for an RGBA8 image, but go
    // into EGL's.
    ASSERT_NE(gles_format_check_client_data(image->format, a_->api_kind, GL_BGRA_EXT, GL_UNSIGNED_BYTE, false), 0u);
    const std::vector<uint8_t> bgra = counting(16);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bgra.data());
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_NONE, std::string()));
    // With the flag cleared the identical call fails, so its acceptance above rested on the flag
    // alone.
    texture->flags &= ~GLES_TEXTURE_FLAG_EGL_SHARED;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bgra.data());
    EXPECT_NE(take_error(a_).first, GLES_ERROR_NONE);
}

TEST_F(GlesTexSubImage, CompressedChecksInOrder)
{
    // 7 x 8 ETC2: two block columns, the second cut by the edge.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB8_ETC2, 7, 8, 0, 32, nullptr);
    glCompressedTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_COMPRESSED_RGB8_ETC2, 4, 4, 3, 0, 24, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // Static storage lets the two helpers below use the blocks without capturing them. 64 bytes
    // are more than the largest image size a valid case passes, which is 16.
    static const std::vector<uint8_t> blocks(64, 0x11);
    auto c2d = [](GLint x, GLint y, GLsizei w, GLsizei h, GLsizei size, GLenum format = GL_COMPRESSED_RGB8_ETC2) {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, format, size, blocks.data());
    };
    auto c3d = [](GLint z, GLsizei d, GLsizei size) {
        glCompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, z, 4, 4, d, GL_COMPRESSED_RGB8_ETC2, size,
                                  blocks.data());
    };
    // A width that is no multiple of 4 is allowed just where it ends at the image's edge: 4 + 3 =
    // 7 passes, 0 + 3 does not. Cases with several faults fix the order: width -4 is reported
    // ahead of size -1 and format 0, and level -1 ahead of target 0. The layer axis mixes its
    // errors: z 2 with depth 2 exceeds 3 layers and is an operation error, while z -1 is a value
    // error.
    run({
        {"one block", [&] { c2d(0, 4, 4, 4, 8); }, GLES_ERROR_NONE, ""},
        {"x offset 2", [&] { c2d(2, 0, 4, 4, 8); }, GLES_ERROR_INVALID_OPERATION, kDims},
        {"width 3 to the right edge", [&] { c2d(4, 0, 3, 4, 8); }, GLES_ERROR_NONE, ""},
        {"width 3 inside", [&] { c2d(0, 0, 3, 4, 8); }, GLES_ERROR_INVALID_OPERATION, kDims},
        {"past the edge", [&] { c2d(4, 4, 4, 4, 8); }, GLES_ERROR_INVALID_OPERATION, kDims},
        // Negative offsets are an operation error here, a value error for
        // uncompressed data.
        {"negative offset", [&] { c2d(-4, 0, 4, 4, 8); }, GLES_ERROR_INVALID_OPERATION, kDims},
        {"other format", [&] { c2d(0, 0, 4, 4, 16, GL_COMPRESSED_RGBA8_ETC2_EAC); }, GLES_ERROR_INVALID_OPERATION,
         "<format> and <internalformat> mismatch"},
        {"wrong size", [&] { c2d(0, 0, 4, 4, 9); }, GLES_ERROR_INVALID_VALUE, kImageSize},
        {"negative size", [&] { c2d(0, 0, 4, 4, -1); }, GLES_ERROR_INVALID_VALUE, "<size> is less than 0"},
        {"unknown format", [&] { c2d(0, 0, 4, 4, 8, GL_RGBA8); }, GLES_ERROR_INVALID_ENUM, kFormat},
        {"3D-block ASTC", [&] { c2d(0, 0, 3, 3, 16, GL_COMPRESSED_RGBA_ASTC_3x3x3_OES); }, GLES_ERROR_INVALID_OPERATION,
         kFormat},
        {"negative width first", [&] { c2d(0, 0, -4, 4, -1, 0); }, GLES_ERROR_INVALID_VALUE, "<width> is negative"},
        {"level before target", [] { glCompressedTexSubImage2D(0, -1, 0, 0, 4, 4, 0, 8, nullptr); },
         GLES_ERROR_INVALID_VALUE, kLevel},
        {"cube region not square",
         [] {
             glCompressedTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, 0, 0, 8, 4, GL_COMPRESSED_RGB8_ETC2, 16,
                                       nullptr);
         },
         GLES_ERROR_INVALID_VALUE, kDims},
        {"array layers", [&] { c3d(1, 2, 16); }, GLES_ERROR_NONE, ""},
        {"above the layers", [&] { c3d(2, 2, 16); }, GLES_ERROR_INVALID_OPERATION, kDims},
        {"negative z offset",
         [] {
             glCompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, -1, 4, 4, 1, GL_COMPRESSED_RGB8_ETC2, 8, nullptr);
         },
         GLES_ERROR_INVALID_VALUE, kDims},
        {"ETC2 on 3D",
         [] { glCompressedTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 4, 4, 1, GL_COMPRESSED_RGB8_ETC2, 8, nullptr); },
         GLES_ERROR_INVALID_OPERATION, kFormat},
        {"OES form takes 3D only",
         [] {
             glCompressedTexSubImage3DOES(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 1, GL_COMPRESSED_RGB8_ETC2, 8,
                                          nullptr);
         },
         GLES_ERROR_INVALID_ENUM, "<target> is not an accepted value"},
    });
}

TEST_F(GlesTexSubImage, CompressedBlocksArriveInPlace)
{
    // Two blocks side by side, 16 bytes, with no initial data. The update targets x 4, the start
    // of the second block.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB8_ETC2, 8, 4, 0, 16, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    const std::vector<uint8_t> block = counting(8, 7);
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 4, 0, 4, 4, GL_COMPRESSED_RGB8_ETC2, 8, block.data());
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // The read below goes to the surface directly instead of through GL, so the upload has to be
    // finished before it starts.
    glFinish();
    // The second block of the row holds the bytes.
    gles_image *image = bound(GLES_TEXTURE_KIND_2D)->images[0];
    // Getting the instance takes a reference, which is released once the bytes are read.
    cobj_instance *instance = cobj_template_get_instance(static_cast<cobj_template *>(image->surface));
    std::vector<uint8_t> read(8, 0);
    // Pitches are in bits and count blocks for a compressed format: one 8-byte block is 64 bits,
    // and the single row of one block has the same pitch. The last 8 is the size in bytes.
    const cobj_host_image host = {reinterpret_cast<uint64_t>(read.data()), 64, 64, 8,
                                  gles_format_build_pixel_format(GLES_SPF_RGB8_ETC2, 4, 4, 2, true, false, 0)};
    // Unlike the host pitches, the region is given in texels, so x 4 selects the second block.
    const cobj_region region = {instance, 4, 0, 0, 4, 4, 1};
    EXPECT_EQ(cobj_region_read(&host, &region), 0);
    cobj_instance_release(instance);
    EXPECT_EQ(read, block);
}

TEST_F(GlesTexSubImage, UnpackBufferUploadRunsAfterTheBuffersWriter)
{
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, std::vector<uint8_t>(16, 0).data());
    // Eight leading bytes that must be skipped, then the 16 bytes of a 2 x 2 RGBA image. An upload
    // that ignored the offset would deliver 1, 2, 3 and so on instead of starting at 9.
    const std::vector<uint8_t> bytes = counting(8 + 16);
    GLuint buffer = unpack_buffer(bytes);
    // A GPU write of the buffer still pending.
    gles_buffer *object = gles_buffer_get_bound(a_, GL_PIXEL_UNPACK_BUFFER);
    // A user event stands in for GPU work because the test decides when it completes. Status 2
    // means submitted and 0 complete, so anything above 0 is still outstanding.
    cmar_event *writer = cmar_user_event_create(device_);
    ASSERT_NE(writer, nullptr);
    // Submitted, not done.
    ASSERT_EQ(cmar_user_event_set_status(writer, 2), 0u);
    // Registered as a write in the buffer's tracker, the event becomes something that later
    // readers of the buffer have to wait for. The upload below is such a reader.
    ASSERT_EQ(cdeps_tracker_add_write(&object->tracker, writer, nullptr), 0u);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<const void *>(8));
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // The job's event is the image's pending upload, and waits for the
    // writer.
    gles_level_storage *storage = gles_texture_get_shared(bound(GLES_TEXTURE_KIND_2D))->level_storage[0];
    cmar_event *upload = storage->pending_event;
    ASSERT_NE(upload, nullptr);
    // The storage owns the pointer just read. A reference of the test's own keeps the event valid
    // for the wait below, whatever the storage does with it once the job is done.
    cmar_event_retain(upload);
    EXPECT_GT(cmar_event_get_status(upload), 0) << "the job runs after the buffer's writer";
    // The upload depends on this event, so waiting for it or reading the texels any earlier would
    // block with nothing left to complete the writer.
    ASSERT_EQ(cmar_user_event_set_status(writer, 0), 0u);
    EXPECT_EQ(cmar_event_wait(upload), 0);
    cmar_event_release(upload);
    cmar_event_release(writer);
    // The expected texels start at byte 8, the offset passed as the pixel pointer.
    EXPECT_EQ(texels(GLES_TEXTURE_KIND_2D, 0, 2, 2), std::vector<uint8_t>(bytes.begin() + 8, bytes.end()));
    drop_unpack_buffer(buffer);
}

TEST_F(GlesTexSubImage, ArrayLayersStepThroughTheSource)
{
    // The three layers are 2 x 1 texels and start as zeros, so layer 0 can be checked for being
    // left alone.
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 2, 1, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 std::vector<uint8_t>(2 * 3 * 4, 0).data());
    // Layers 1 and 2 from images of two rows (the image height), skipping
    // the first.
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 2);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 1);
    const std::vector<uint8_t> data = counting(3 * 2 * 2 * 4);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 2, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    // Both parameters are context state and are set back so that later uploads step normally.
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    EXPECT_EQ(a_->unpack_is_3d, 0u);
    gles_texture *texture = bound(GLES_TEXTURE_KIND_2D_ARRAY);
    // Layers of an array are separate images in the texture's list, found by an index that depends
    // on the level count. This one, layer 0, lies below the z offset and must still be zero.
    EXPECT_EQ(texels(GLES_TEXTURE_KIND_2D_ARRAY, gles_texture_image_index(0, 0, 0, texture->level_count, 1), 2, 1),
              std::vector<uint8_t>(8, 0));
    for (uint32_t layer = 1; layer < 3; layer++) {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        const uint32_t index = gles_texture_image_index(0, 0, layer, texture->level_count, 1);
        // The skipped source image and the z offset of 1 cancel out, so layer n comes from source
        // image n: layer 1 from byte 16, layer 2 from byte 32.
        const auto first = data.begin() + static_cast<ptrdiff_t>(layer * 16);
        EXPECT_EQ(texels(GLES_TEXTURE_KIND_2D_ARRAY, index, 2, 1), std::vector<uint8_t>(first, first + 8));
    }
}

TEST_F(GlesTexSubImage, ThreeDimensionalRegionTakesItsSlices)
{
    // Unlike an array, a 3D texture keeps its slices in one image, so the checks below use image
    // index 0 throughout and pick the slice by the last argument of texels.
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, std::vector<uint8_t>(12, 0).data());
    const std::vector<uint8_t> data = counting(8);
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 1, 1, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // Slice 0 is below the z offset and stays zero. Slices 1 and 2 take four bytes each, 1 to 4
    // and 5 to 8.
    EXPECT_EQ(texels(GLES_TEXTURE_KIND_3D, 0, 1, 1, 0), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(texels(GLES_TEXTURE_KIND_3D, 0, 1, 1, 1), std::vector<uint8_t>(data.begin(), data.begin() + 4));
    EXPECT_EQ(texels(GLES_TEXTURE_KIND_3D, 0, 1, 1, 2), std::vector<uint8_t>(data.begin() + 4, data.end()));
}

TEST_F(GlesTexSubImage, PalettedSizesAndLevels)
{
    // The static data has room for a 256-entry RGBA palette and 4096 bytes of indices, so the
    // sizes claimed in the cases stay within it.
    auto paletted = [](GLenum target, GLenum format, GLint level, GLsizei w, GLsizei h, GLsizei size) {
        static const std::vector<uint8_t> data(256 * 4 + 4096, 0);
        glCompressedTexImage2D(target, level, format, w, h, 0, size, data.data());
    };
    // A level of -n brings n + 1 levels after one palette. PALETTE4_RGB8 has 16 * 3 = 48 palette
    // bytes, and levels of 4 x 4, 2 x 2 and 1 x 1 add 8 + 2 + 1, giving 59. At level -14 the size
    // 48 + 15 = 63 is right, so the level alone is refused; -13 is the last one allowed in 2D, but
    // too deep for a cube face. Null data is accepted before width and size are looked at, yet
    // after the border check, as the two null cases show.
    run({
        {"PALETTE8_RGBA8 4x4", [&] { paletted(GL_TEXTURE_2D, GL_PALETTE8_RGBA8_OES, 0, 4, 4, 1040); }, GLES_ERROR_NONE,
         ""},
        {"one byte short", [&] { paletted(GL_TEXTURE_2D, GL_PALETTE8_RGBA8_OES, 0, 4, 4, 1039); },
         GLES_ERROR_INVALID_VALUE, kImageSize},
        {"PALETTE4_RGB8 three levels", [&] { paletted(GL_TEXTURE_2D, GL_PALETTE4_RGB8_OES, -2, 4, 4, 59); },
         GLES_ERROR_NONE, ""},
        {"PALETTE4_RGB8 three levels, 60 bytes", [&] { paletted(GL_TEXTURE_2D, GL_PALETTE4_RGB8_OES, -2, 4, 4, 60); },
         GLES_ERROR_INVALID_VALUE, kImageSize},
        {"positive level", [&] { paletted(GL_TEXTURE_2D, GL_PALETTE4_RGB8_OES, 1, 4, 4, 56); },
         GLES_ERROR_INVALID_VALUE, kLevel},
        {"level -14", [&] { paletted(GL_TEXTURE_2D, GL_PALETTE4_RGB8_OES, -14, 1, 1, 63); }, GLES_ERROR_INVALID_VALUE,
         kLevel},
        {"level -13", [&] { paletted(GL_TEXTURE_2D, GL_PALETTE4_RGB8_OES, -13, 1, 1, 62); }, GLES_ERROR_NONE, ""},
        {"cube face level -13", [&] { paletted(GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_PALETTE4_RGB8_OES, -13, 1, 1, 62); },
         GLES_ERROR_INVALID_VALUE, kLevel},
        {"cube face of 5000", [&] { paletted(GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_PALETTE4_RGB8_OES, 0, 5000, 5000, 0); },
         GLES_ERROR_INVALID_VALUE, kDims},
        {"zero width", [&] { paletted(GL_TEXTURE_2D, GL_PALETTE4_RGB8_OES, 0, 0, 4, 48); }, GLES_ERROR_INVALID_VALUE,
         kDims},
        {"no data", [] { glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGB8_OES, 0, 4, 0, 1, nullptr); },
         GLES_ERROR_NONE, ""},
        {"bad target", [&] { paletted(GL_TEXTURE_3D, GL_PALETTE4_RGB8_OES, 0, 4, 4, 56); }, GLES_ERROR_INVALID_ENUM,
         "<target> is not an accepted value"},
        {"border", [] { glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGB8_OES, 4, 4, 1, 56, nullptr); },
         GLES_ERROR_INVALID_VALUE, "<border> is not zero"},
        // Paletted images have no blocks to update.
        {"paletted sub-image",
         [] { glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_PALETTE4_RGB8_OES, 49, nullptr); },
         GLES_ERROR_INVALID_OPERATION, kDims},
    });
    // Sixteen 2-byte entries and four 4-bit indices make 32 + 2 = 34 bytes.
    EXPECT_EQ(gles_paletted_image_size(GLES_SPF_PALETTE4_R5_G6_B5, 2, 2, 1, 1), 16u * 2 + 2);
    // 256 entries of 2 bytes, 3 indices for the 3 x 1 level and 1 for the 1 x 1 level below it
    // make 516 bytes.
    EXPECT_EQ(gles_paletted_image_size(GLES_SPF_PALETTE8_RGB5_A1, 3, 1, 1, 2), 256u * 2 + 3 + 1);
}

TEST_F(GlesTexSubImage, PalettedLevelsShareOneBlock)
{
    // Sixteen RGBA entries, then level 0's 2 x 2 indices and level 1's one.
    std::vector<uint8_t> data(16 * 4 + 2 + 1);
    // Every entry differs from the others in its first three channels, so a wrong index shows. The
    // largest product is 16 * 15 = 240, which still fits a byte.
    for (uint8_t i = 0; i < 16; i++) {
        const uint8_t entry[4] = {i, static_cast<uint8_t>(16 * i), static_cast<uint8_t>(255 - i), 200};
        memcpy(&data[i * 4], entry, 4);
    }
    // Two indices share a byte, the high half first: 0x12 gives entries 1 and 2, and 0x3F gives 3
    // and 15. Level 1 starts on its own byte, 0x70, whose high half is entry 7 and whose low half
    // is unused.
    data[64] = 0x12;
    data[65] = 0x3F;
    data[66] = 0x70;
    // Level -1 announces two levels in one call, 64 + 2 + 1 = 67 bytes. Both are then read back as
    // ordinary RGBA levels 0 and 1.
    glCompressedTexImage2D(GL_TEXTURE_2D, -1, GL_PALETTE4_RGBA8_OES, 2, 2, 0, static_cast<GLsizei>(data.size()),
                           data.data());
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // Palette entries have the same four bytes as the expanded texel, so they can be compared with
    // the readback directly.
    auto entry = [&](uint8_t i) { return std::vector<uint8_t>(&data[i * 4], &data[i * 4] + 4); };
    std::vector<uint8_t> level0;
    for (uint8_t i : {1, 2, 3, 15}) {
        const std::vector<uint8_t> e = entry(i);
        level0.insert(level0.end(), e.begin(), e.end());
    }
    EXPECT_EQ(texels(GLES_TEXTURE_KIND_2D, 0, 2, 2), level0);
    EXPECT_EQ(texels(GLES_TEXTURE_KIND_2D, 1, 1, 1), entry(7));
}

TEST_F(GlesTexSubImage, PalettedDataFromAnUnpackBuffer)
{
    // Four bytes to skip, a palette of 16 RGB entries and one byte holding two indices: 53 bytes
    // in all.
    std::vector<uint8_t> bytes(4 + 16 * 3 + 1, 0);
    for (uint8_t i = 0; i < 16; i++)
        bytes[4 + i * 3] = static_cast<uint8_t>(10 * i);
    // The indices are 9 and 10, and entry i has red 10 * i, so the two texels read back with red
    // 90 and 100. The readback has four bytes to a texel, which puts the second red at index 4.
    bytes[4 + 48] = 0x9A;
    GLuint buffer = unpack_buffer(bytes);
    // The pointer is an offset into the buffer.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGB8_OES, 2, 1, 0, 49, reinterpret_cast<const void *>(4));
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    const std::vector<uint8_t> read = texels(GLES_TEXTURE_KIND_2D, 0, 2, 1);
    EXPECT_EQ(read[0], 90);
    EXPECT_EQ(read[4], 100);
    // From offset 5 the 49 bytes would end at 54, one past the 53 the buffer holds. From offset 4
    // they ended exactly at its end.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGB8_OES, 2, 1, 0, 49, reinterpret_cast<const void *>(5));
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_OPERATION, std::string("input buffer is too small")));
    // The mapped range, bytes 0 to 3, does not overlap the 49 bytes read from offset 4. The upload
    // is refused all the same, so a mapping of any part blocks the whole buffer as a source.
    ASSERT_NE(glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, 4, GL_MAP_WRITE_BIT), nullptr);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGB8_OES, 2, 1, 0, 49, reinterpret_cast<const void *>(4));
    EXPECT_EQ(take_error(a_),
              std::make_pair(GLES_ERROR_INVALID_OPERATION, std::string("the buffer is already mapped")));
    // Unmapped before the buffer is dropped, so the mapping is ended explicitly and its result can
    // be checked.
    EXPECT_EQ(glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER), GL_TRUE);
    drop_unpack_buffer(buffer);
}

TEST_F(GlesTexSubImage, ReadFramebufferCopies)
{
    ASSERT_NE(a_->fb.read, nullptr);
    // A linear 3 x 2 source of a format the GPU cannot render to.
    const cobj_format word = gles_format_build_pixel_format(GLES_SPF_RGBA8_SNORM, 3, 2, 2, false, false, 0);
    cobj_image_surface_template *made = cobj_image_surface_create(device_, 0xF, 3, 2, 1, word, COBJ_USAGE_TEXEL);
    ASSERT_NE(made, nullptr);
    // The template and its instance are held by separate references, and both are released at the
    // end of the test.
    cobj_instance *source = cobj_template_get_instance(&made->base);
    const std::vector<uint8_t> bytes = counting(3 * 2 * 4);
    // Pitches are in bits: 32 for a texel, 96 for a row of three, and 24 bytes in total.
    const cobj_host_image host = {reinterpret_cast<uint64_t>(bytes.data()), 32, 3 * 32, 24, word};
    const cobj_region from = {source, 0, 0, 0, 3, 2, 1};
    ASSERT_EQ(cobj_region_write(&from, &host), 0);
    // The source has a tracker of its own, which the writer receives next to the destination's. It
    // must outlive each copy made from this source.
    cdeps_tracker source_tracker;
    cdeps_tracker_init(&source_tracker, device_);

    // Turned a quarter: the copy is 2 x 3, texel (x, y) from (2 - y, x).
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8_SNORM, 2, 3, 0, GL_RGBA, GL_BYTE, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    gles_image *image = bound(GLES_TEXTURE_KIND_2D)->images[0];
    auto *surface = static_cast<cobj_template *>(image->surface);
    // The writer takes the rotation from the context's read framebuffer, not from an argument. It
    // is set just around the call, so that the copies further down run upright.
    a_->fb.read->rotation = 1;
    cmar_event *event = nullptr;
    // For a read framebuffer source the data argument points to a surface region instead of bytes,
    // and no client format is given. Width and height are those of the turned result, 2 x 3, while
    // the region keeps the source's 3 x 2.
    cobj_instance *written = gles_texture_write_region(a_, surface, 0, 0, 0, 2, 3, 1, image->tracker, GLES_SPF_NONE,
                                                       &from, GLES_SOURCE_READ_FRAMEBUFFER, &source_tracker, &event);
    a_->fb.read->rotation = 0;
    ASSERT_NE(written, nullptr);
    cobj_instance_release(written);
    std::vector<uint8_t> expected;
    for (uint32_t y = 0; y < 3; y++) {
        for (uint32_t x = 0; x < 2; x++) {
            // The source index is row x, column 2 - y, in rows of three. Destination (0, 0) takes
            // source texel 2, the end of the first row, and destination (1, 2) takes texel 3, the
            // start of the second.
            const auto texel = bytes.begin() + static_cast<ptrdiff_t>((x * 3 + 2 - y) * 4);
            expected.insert(expected.end(), texel, texel + 4);
        }
    }
    EXPECT_EQ(texels(GLES_TEXTURE_KIND_2D, 0, 2, 3, 0, GLES_SPF_RGBA8_SNORM), expected);

    // The destination's own instance at the same layer is left as it is.
    cobj_instance *current = cobj_template_get_instance(surface);
    const cobj_region itself = {current, 0, 0, 0, 2, 3, 1};
    GlesStepRecorder &rec = GlesStepRecorder::get();
    // Clears what earlier calls recorded, so the empty list below speaks for the self-copy alone.
    rec.reset();
    written = gles_texture_write_region(a_, surface, 0, 0, 0, 2, 3, 1, image->tracker, GLES_SPF_NONE, &itself,
                                        GLES_SOURCE_READ_FRAMEBUFFER, &source_tracker, &event);
    // The caller receives the current instance with a reference added. Two releases follow, one
    // for this result and one for the instance fetched above.
    EXPECT_EQ(written, current);
    EXPECT_TRUE(rec.calls.empty());
    cobj_instance_release(written);
    cobj_instance_release(current);

    // Render-target formats are drawn by the GPU.
    GlesBlitCapture capture;
    // A new format and size respecify level 0, so the image and surface pointers from before must
    // be fetched again.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 3, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    image = bound(GLES_TEXTURE_KIND_2D)->images[0];
    surface = static_cast<cobj_template *>(image->surface);
    written = gles_texture_write_region(a_, surface, 0, 0, 0, 3, 2, 1, image->tracker, GLES_SPF_NONE, &from,
                                        GLES_SOURCE_READ_FRAMEBUFFER, &source_tracker, &event);
    ASSERT_NE(written, nullptr);
    // One blit from the source into exactly the instance that was returned shows that the GPU path
    // was taken for RGBA8, where the SNORM copy above was made without it.
    ASSERT_EQ(capture.blits.size(), 1u);
    EXPECT_EQ(capture.blits[0].record.source, source);
    EXPECT_EQ(capture.blits[0].record.destination, written);
    cobj_instance_release(written);
    GlesRecordingBackend &backend = GlesRecordingBackend::get();
    backend.install();
    // The backend now reports a nonzero submit status. The writer then returns null, which leaves
    // no reference to release, and records an out-of-memory error on the context.
    backend.submit_status = 2;
    EXPECT_EQ(gles_texture_write_region(a_, surface, 0, 0, 0, 3, 2, 1, image->tracker, GLES_SPF_NONE, &from,
                                        GLES_SOURCE_READ_FRAMEBUFFER, &source_tracker, &event),
              nullptr);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_OUT_OF_MEMORY);
    // The failing backend is taken out before the cleanup, which may no longer run against it.
    GlesRecordingBackend::uninstall();
    rec.reset();
    cdeps_tracker_term(&source_tracker);
    cobj_instance_release(source);
    cobj_template_release(&made->base);
}

// Render-target images are drawn by the GPU blit, which takes no layers and
// no transposition: copies into a slice of a 3D texture and from a surface
// turned a quarter are made by the CPU, so that the texels land where they
// belong.
TEST_F(GlesTexSubImage, ReadFramebufferCopiesTheBlitCannotMake)
{
    ASSERT_NE(a_->fb.read, nullptr);
    // RGBA8 can be rendered to, so nothing in the format keeps these copies from the GPU. The
    // rotation or the slice alone decides.
    const cobj_format word = gles_format_build_pixel_format(GLES_SPF_RGBA8, 3, 2, 2, false, false, 0);
    cobj_image_surface_template *made = cobj_image_surface_create(device_, 0xF, 3, 2, 1, word, COBJ_USAGE_TEXEL);
    ASSERT_NE(made, nullptr);
    cobj_instance *source = cobj_template_get_instance(&made->base);
    const std::vector<uint8_t> bytes = counting(3 * 2 * 4);
    const cobj_host_image host = {reinterpret_cast<uint64_t>(bytes.data()), 32, 3 * 32, 24, word};
    const cobj_region from = {source, 0, 0, 0, 3, 2, 1};
    ASSERT_EQ(cobj_region_write(&from, &host), 0);
    cdeps_tracker source_tracker;
    cdeps_tracker_init(&source_tracker, device_);

    // Texel (x, y) of a quarter-turned copy comes from (2 - y, x).
    std::vector<uint8_t> turned;
    for (uint32_t y = 0; y < 3; y++) {
        for (uint32_t x = 0; x < 2; x++) {
            const auto texel = bytes.begin() + static_cast<ptrdiff_t>((x * 3 + 2 - y) * 4);
            turned.insert(turned.end(), texel, texel + 4);
        }
    }
    // One copy to make: the destination's kind and size, the rotation of the read framebuffer, the
    // slice written and the number of blits expected.
    struct Case {
        const char *name;
        uint32_t kind, rotation, z, width, height;
        size_t blits;
        const std::vector<uint8_t> *expected; // nullptr: drawn by the GPU
    };
    // A half turn keeps 3 x 2 and can be blitted, since it mirrors both axes without exchanging
    // them. A quarter turn exchanges them, hence 2 x 3 and no blit. The upright copy into slice 1
    // also expects none, and its texels equal the source bytes unchanged.
    const Case cases[] = {
        {"upright", GLES_TEXTURE_KIND_2D, 0, 0, 3, 2, 1, nullptr},
        {"half turn", GLES_TEXTURE_KIND_2D, 2, 0, 3, 2, 1, nullptr},
        {"quarter turn", GLES_TEXTURE_KIND_2D, 1, 0, 2, 3, 0, &turned},
        {"slice 1 of a 3D texture", GLES_TEXTURE_KIND_3D, 0, 1, 3, 2, 0, &bytes},
    };
    // Large enough for the two slices of the 3D case, 48 bytes. The 2D cases read the first 24.
    const std::vector<uint8_t> zero(3 * 2 * 2 * 4, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == GLES_TEXTURE_KIND_3D)
            glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 3, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(c.width), static_cast<GLsizei>(c.height), 0,
                         GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
        ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        gles_image *image = bound(c.kind)->images[0];
        auto *surface = static_cast<cobj_template *>(image->surface);
        // A fresh capture in each round starts its count at zero, so blits of an earlier case are
        // not counted again.
        GlesBlitCapture capture;
        a_->fb.read->rotation = static_cast<uint8_t>(c.rotation);
        cmar_event *event = nullptr;
        cobj_instance *written = gles_texture_write_region(a_, surface, 0, 0, static_cast<int32_t>(c.z), c.width,
                                                           c.height, 1, image->tracker, GLES_SPF_NONE, &from,
                                                           GLES_SOURCE_READ_FRAMEBUFFER, &source_tracker, &event);
        // Set back before the checks, so that neither the readback nor the next case sees a turned
        // framebuffer.
        a_->fb.read->rotation = 0;
        // A null result is recorded without leaving the test, so the remaining cases and the
        // releases at the end still run.
        EXPECT_NE(written, nullptr);
        if (written != nullptr)
            cobj_instance_release(written);
        EXPECT_EQ(capture.blits.size(), c.blits);
        // For blitted cases the count is the whole check; the texels are compared where the CPU
        // made the copy.
        if (c.expected == nullptr)
            continue;
        EXPECT_EQ(texels(c.kind, 0, c.width, c.height, c.z), *c.expected);
        // A copy that ignored the slice would land in slice 0, so that one must still hold zeros.
        if (c.z != 0) {
            EXPECT_EQ(texels(c.kind, 0, c.width, c.height, 0), std::vector<uint8_t>(3 * 2 * 4, 0));
        }
    }
    cdeps_tracker_term(&source_tracker);
    cobj_instance_release(source);
    cobj_template_release(&made->base);
}

// Both helpers are plain arithmetic on their arguments, so no context or fixture is needed. The
// corners serve a blit and the turned view a CPU copy, and both must describe the same turn.
TEST(GlesTextureRotation, CornersAndTurnedSourceViews)
{
    // A corner pair in descending order means that axis is read backwards. start_bits is the
    // distance from the source's base to the first texel read, and texel and row are the signed
    // steps to the next texel and the next row of the result.
    struct Case {
        uint32_t rotation;
        uint8_t flip;
        gles_copy_corners corners;
        int64_t start_bits;
        int32_t texel, row;
    };
    // x 10, y 20, 3 x 2 texels of 32 bits in rows of 1000 bits.
    const int32_t p = 32, r = 1000;
    // Rotation 1 without flip starts at the third texel, 2 * 32 = 64 bits in. Its next texel is
    // one row further, +1000, and its next row one texel back, -32, which is the mapping of (x, y)
    // from (2 - y, x). Rotation 2 starts at the far corner, 1064 bits, with both steps negative.
    // Flip swaps the two y corners at each rotation, which reverses the sign of the step that runs
    // along source rows.
    const Case cases[] = {
        {0, 0, {10, 20, 13, 22}, 0, p, r},           {0, 1, {10, 22, 13, 20}, r, p, -r},
        {1, 0, {13, 20, 10, 22}, 2 * p, r, -p},      {1, 1, {13, 22, 10, 20}, 2 * p + r, -r, -p},
        {2, 0, {13, 22, 10, 20}, 2 * p + r, -p, -r}, {2, 1, {13, 20, 10, 22}, 2 * p, -p, r},
        {3, 0, {10, 22, 13, 20}, r, -r, p},          {3, 1, {10, 20, 13, 22}, 0, r, p},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " flip " << int(c.flip));
        const gles_copy_corners got = gles_texture_rotated_corners(10, 20, 3, 2, c.rotation, c.flip);
        EXPECT_EQ(std::vector<int32_t>({got.x0, got.y0, got.x1, got.y1}),
                  std::vector<int32_t>({c.corners.x0, c.corners.y0, c.corners.x1, c.corners.y1}));
        const cobj_host_image source = {4096, p, r, 0, 0};
        // The size passed is that of the unturned source: the start for rotation 1 lies width - 1
        // = 2 texels in, and for rotation 3 height - 1 = 1 row in.
        const cobj_host_image turned = gles_texture_rotated_source(&source, 3, 2, c.rotation, c.flip);
        // The base moves by whole bytes: 8 for 64 bits, 125 for one row and 133 for both together.
        // Negative steps then walk back from there without leaving the source.
        EXPECT_EQ(turned.base, 4096u + static_cast<uint64_t>(c.start_bits / 8));
        EXPECT_EQ(turned.element_pitch, c.texel);
        EXPECT_EQ(turned.row_pitch, c.row);
    }
}

} // namespace
