// glTexImage2D/3D and glCompressedTexImage2D/3D on a real context: the
// order of their checks, the size limits of each kind, the format rules of
// the compressed forms and the choice of the texel source.

#include "gles/objects/vexa_gles_texture_storage.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"

namespace {

// Calls the texture image entries with null texels and compares the error code and message of each
// call with the expected pair. The first three tests hand `run` tables of rows, each holding a
// name, a call, a code and a message. A row with a single fault pins a limit, and a row with
// several faults shows which check comes first. The last two tests need state between calls, such
// as immutable storage or a bound unpack buffer, so they issue their calls one by one and read
// each result with `take_error`.
class GlesTexImage : public GlesTextureCallTest {};

// One text covers several refusals: a size over the limit, a cube face that is not square, and a
// cube array depth that is no multiple of 6. The message alone cannot tell them apart, so each row
// that expects it should break just one of these rules.
const char *const kDims = "invalid dimensions";
const char *const kLevel = "<level> is not an accepted value";
// Comes with two codes. GL_INVALID_ENUM goes with a value that is no format for the call at all,
// and GL_INVALID_OPERATION with a known format that does not suit the target, such as depth data
// on a 3D texture.
const char *const kFormat = "<format> is not an accepted value";

// The order differs from glTexImage2D: the sizes come before the internal format and the border is
// last, so that a row spells out only what it varies. The defaults form a valid combination, which
// keeps the format checks quiet. The null pointer means "no texels" only while no unpack buffer is
// bound; with one bound it is offset 0 into that buffer.
void image_2d(GLenum target, GLint level, GLsizei width, GLsizei height, GLint internalformat = GL_RGBA8,
              GLenum format = GL_RGBA, GLenum type = GL_UNSIGNED_BYTE, GLint border = 0)
{
    glTexImage2D(target, level, internalformat, width, height, border, format, type, nullptr);
}

// Same reordering as `image_2d`, but the border is fixed at 0, so no 3D row can reach a border
// error.
void image_3d(GLenum target, GLint level, GLsizei width, GLsizei height, GLsizei depth, GLint internalformat = GL_RGBA8,
              GLenum format = GL_RGBA, GLenum type = GL_UNSIGNED_BYTE)
{
    glTexImage3D(target, level, internalformat, width, height, depth, 0, format, type, nullptr);
}

std::pair<uint32_t, std::string> kNoErrorPair()
{
    return {GLES_ERROR_NONE, ""};
}

// The order of the checks follows from rows with more than one fault. "negative width" also has a
// bad height and level, yet the width is reported; "negative height" and "border" carry level -1
// and still win over it; "negative level" uses a 3D target and reports the level. So the order is
// width, height, border, level, target. Correcting the extra faults in these rows would lose that
// proof.
TEST_F(GlesTexImage, TwoDimensionalChecksInOrder)
{
    // glTexImage2D takes one face at a time, so the cube rows use a face target;
    // GL_TEXTURE_CUBE_MAP itself is refused in the "whole cube" row.
    const GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_Y;
    // The size limit shrinks with the level. For 2D, 16383 >> 1 = 8191, so 8191 passes at level 1
    // and 8192 does not; 16383 >> 13 = 1, so level 13 still holds a 1x1 image and level 14 is
    // refused. Cube faces stop at 4096, and 4096 >> 12 = 1 makes level 12 their last, which is why
    // level 13 passes for 2D but fails for a face.
    run({
        {"16384 wide", [] { image_2d(GL_TEXTURE_2D, 0, 16384, 1); }, GLES_ERROR_INVALID_VALUE, kDims},
        {"16383 wide", [] { image_2d(GL_TEXTURE_2D, 0, 16383, 1); }, GLES_ERROR_NONE, ""},
        {"level 1 of 8191", [] { image_2d(GL_TEXTURE_2D, 1, 1, 8191); }, GLES_ERROR_NONE, ""},
        {"level 1 of 8192", [] { image_2d(GL_TEXTURE_2D, 1, 1, 8192); }, GLES_ERROR_INVALID_VALUE, kDims},
        {"2D level 13", [] { image_2d(GL_TEXTURE_2D, 13, 1, 1); }, GLES_ERROR_NONE, ""},
        {"2D level 14", [] { image_2d(GL_TEXTURE_2D, 14, 1, 1); }, GLES_ERROR_INVALID_VALUE, kLevel},
        {"cube level 13", [&] { image_2d(face, 13, 1, 1); }, GLES_ERROR_INVALID_VALUE, kLevel},
        {"64x32 cube face", [&] { image_2d(face, 0, 64, 32); }, GLES_ERROR_INVALID_VALUE, kDims},
        {"4097 cube face", [&] { image_2d(face, 0, 4097, 4097); }, GLES_ERROR_INVALID_VALUE, kDims},
        {"cube face", [&] { image_2d(face, 2, 64, 64); }, GLES_ERROR_NONE, ""},
        {"whole cube", [] { image_2d(GL_TEXTURE_CUBE_MAP, 0, 4, 4); }, GLES_ERROR_INVALID_ENUM,
         "<target> is not an accepted value"},
        {"3D target", [] { image_2d(GL_TEXTURE_3D, 0, 4, 4); }, GLES_ERROR_INVALID_ENUM,
         "<target> is not an accepted value"},
        {"negative width", [] { image_2d(GL_TEXTURE_2D, -1, -1, -1); }, GLES_ERROR_INVALID_VALUE,
         "<width> is negative"},
        {"negative height", [] { image_2d(GL_TEXTURE_2D, -1, 1, -1); }, GLES_ERROR_INVALID_VALUE,
         "<height> is negative"},
        {"border", [] { image_2d(GL_TEXTURE_2D, -1, 1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 1); },
         GLES_ERROR_INVALID_VALUE, "<border> is not zero"},
        {"negative level", [] { image_2d(GL_TEXTURE_3D, -1, 1, 1); }, GLES_ERROR_INVALID_VALUE, kLevel},
        // The formats are checked before everything else.
        {"bad combination first", [] { image_2d(GL_TEXTURE_3D, -1, -1, -1, GL_RGBA, GL_RGBA, GL_FLOAT); },
         GLES_ERROR_INVALID_OPERATION, "<format>, <type> and <internalformat> are not a valid combination"},
        {"bad type", [] { image_2d(GL_TEXTURE_2D, 0, 1, 1, GL_RGBA8, GL_RGBA, 0x1234); }, GLES_ERROR_INVALID_ENUM,
         "<type> is not an accepted value"},
        {"bad format", [] { image_2d(GL_TEXTURE_2D, 0, 1, 1, GL_RGBA8, 0, GL_UNSIGNED_BYTE); }, GLES_ERROR_INVALID_ENUM,
         kFormat},
        {"unknown internal format", [] { image_2d(GL_TEXTURE_2D, 0, 1, 1, 0x1234); }, GLES_ERROR_INVALID_VALUE,
         "<internalformat> is not an accepted value"},
        {"paletted internal format", [] { image_2d(GL_TEXTURE_2D, 0, 1, 1, GL_PALETTE4_RGB8_OES, GL_RGB); },
         GLES_ERROR_INVALID_OPERATION,
         "<internalformat> is a compressed texture format which is not valid for this command"},
        // Depth data goes into cube faces on OpenGL ES 2+, never into 3D.
        {"depth cube face",
         [&] { image_2d(face, 0, 4, 4, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT); }, GLES_ERROR_NONE,
         ""},
        {"depth 3D",
         [] { image_3d(GL_TEXTURE_3D, 0, 4, 4, 4, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT); },
         GLES_ERROR_INVALID_OPERATION, kFormat},
        {"depth 2D array",
         [] { image_3d(GL_TEXTURE_2D_ARRAY, 0, 4, 4, 2, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT); },
         GLES_ERROR_NONE, ""},
    });
}

// The depth means different things per target. In a cube array it counts layer-faces, in a 2D
// array layers, and in a 3D texture it is a real dimension that shrinks with the level.
TEST_F(GlesTexImage, ThreeDimensionalLimits)
{
    // 1536 is 256 cubes of 6 faces. 1542 is 257 * 6, still a multiple of 6, so only the upper
    // limit can refuse it, while 7 fails for the multiple alone. For 3D, 4096 >> 2 = 1024, which
    // makes 1025 the first bad depth at level 2. The OES rows call their entry directly because
    // `image_3d` goes through the core one, which does accept a 2D array.
    run({
        {"cube array depth 7", [] { image_3d(GL_TEXTURE_CUBE_MAP_ARRAY, 0, 1, 1, 7); }, GLES_ERROR_INVALID_VALUE,
         kDims},
        {"cube array 1536", [] { image_3d(GL_TEXTURE_CUBE_MAP_ARRAY, 0, 1, 1, 1536); }, GLES_ERROR_NONE, ""},
        {"cube array 1542", [] { image_3d(GL_TEXTURE_CUBE_MAP_ARRAY, 0, 1, 1, 1542); }, GLES_ERROR_INVALID_VALUE,
         kDims},
        {"cube array not square", [] { image_3d(GL_TEXTURE_CUBE_MAP_ARRAY, 0, 2, 1, 6); }, GLES_ERROR_INVALID_VALUE,
         kDims},
        // Level 14 passes the level check, but no size fits it.
        {"cube array level 13", [] { image_3d(GL_TEXTURE_CUBE_MAP_ARRAY, 13, 1, 1, 6); }, GLES_ERROR_NONE, ""},
        {"cube array level 14", [] { image_3d(GL_TEXTURE_CUBE_MAP_ARRAY, 14, 1, 1, 6); }, GLES_ERROR_INVALID_VALUE,
         kDims},
        {"cube array level 15", [] { image_3d(GL_TEXTURE_CUBE_MAP_ARRAY, 15, 1, 1, 6); }, GLES_ERROR_INVALID_VALUE,
         kLevel},
        {"2D array of 257", [] { image_3d(GL_TEXTURE_2D_ARRAY, 0, 1, 1, 257); }, GLES_ERROR_INVALID_VALUE, kDims},
        {"3D level 2 depth 1025", [] { image_3d(GL_TEXTURE_3D, 2, 1, 1, 1025); }, GLES_ERROR_INVALID_VALUE, kDims},
        {"3D level 2 depth 1024", [] { image_3d(GL_TEXTURE_3D, 2, 1, 1, 1024); }, GLES_ERROR_NONE, ""},
        {"3D level 13", [] { image_3d(GL_TEXTURE_3D, 13, 1, 1, 1); }, GLES_ERROR_INVALID_VALUE, kLevel},
        {"negative depth", [] { image_3d(GL_TEXTURE_3D, 0, 1, 1, -1); }, GLES_ERROR_INVALID_VALUE,
         "<depth> is negative"},
        {"2D target", [] { image_3d(GL_TEXTURE_2D, 0, 1, 1, 1); }, GLES_ERROR_INVALID_ENUM,
         "<target> is not an accepted value"},
        {"OES form takes 3D only",
         [] { glTexImage3DOES(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         GLES_ERROR_INVALID_ENUM, "<target> is not an accepted value"},
        {"OES form",
         [] { glTexImage3DOES(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         GLES_ERROR_NONE, ""},
    });
}

// A compressed upload must suit its target and also state the exact byte count of its blocks. The
// rows refused for their format or depth therefore pass a size that matches their blocks, so that
// the size cannot be the cause.
TEST_F(GlesTexImage, CompressedFormatsAndSizes)
{
    // Takes the byte count from the row instead of computing it, since some rows need a wrong or
    // negative one. Level and border stay 0.
    auto c2d = [](GLenum target, GLenum format, GLsizei w, GLsizei h, GLsizei size) {
        glCompressedTexImage2D(target, 0, format, w, h, 0, size, nullptr);
    };
    // Reaches only the core entry; the OES form has its own row below.
    auto c3d = [](GLenum target, GLenum format, GLsizei w, GLsizei h, GLsizei d, GLsizei size) {
        glCompressedTexImage3D(target, 0, format, w, h, d, 0, size, nullptr);
    };
    // Sizes are whole blocks, rounded up per axis. ETC2 RGB8 has 8 bytes per 4x4 block, so 5x5
    // texels take 2 * 2 blocks, 32 bytes, and 31 is refused. ASTC has 16 bytes per block: 4x4x2
    // texels in 4x4 blocks are two slices, 32 bytes, and 4x4x4 texels in 3x3x3 blocks are 2 * 2 *
    // 2 blocks, 128 bytes.
    run({
        {"ETC2 2D", [&] { c2d(GL_TEXTURE_2D, GL_COMPRESSED_RGB8_ETC2, 5, 5, 32); }, GLES_ERROR_NONE, ""},
        {"ETC2 2D wrong size", [&] { c2d(GL_TEXTURE_2D, GL_COMPRESSED_RGB8_ETC2, 5, 5, 31); }, GLES_ERROR_INVALID_VALUE,
         "<image_size> is invalid"},
        {"3D-block ASTC on 2D", [&] { c2d(GL_TEXTURE_2D, GL_COMPRESSED_RGBA_ASTC_3x3x3_OES, 3, 3, 16); },
         GLES_ERROR_INVALID_OPERATION, kFormat},
        {"unknown format", [&] { c2d(GL_TEXTURE_2D, GL_RGBA8, 4, 4, 16); }, GLES_ERROR_INVALID_ENUM, kFormat},
        {"paletted negative size", [&] { c2d(GL_TEXTURE_2D, GL_PALETTE4_RGB8_OES, 4, 4, -1); },
         GLES_ERROR_INVALID_VALUE, "<size> is less than 0"},
        {"negative size before the size checks", [&] { c2d(GL_TEXTURE_2D, GL_COMPRESSED_RGB8_ETC2, -1, 4, -1); },
         GLES_ERROR_INVALID_VALUE, "<size> is less than 0"},
        {"ETC2 on 3D", [&] { c3d(GL_TEXTURE_3D, GL_COMPRESSED_RGB8_ETC2, 4, 4, 1, 8); }, GLES_ERROR_INVALID_OPERATION,
         kFormat},
        {"2D-block ASTC on 3D", [&] { c3d(GL_TEXTURE_3D, GL_COMPRESSED_RGBA_ASTC_4x4_KHR, 4, 4, 2, 32); },
         GLES_ERROR_NONE, ""},
        {"3D-block ASTC on 3D", [&] { c3d(GL_TEXTURE_3D, GL_COMPRESSED_RGBA_ASTC_3x3x3_OES, 4, 4, 4, 128); },
         GLES_ERROR_NONE, ""},
        {"3D-block ASTC on a 2D array",
         [&] { c3d(GL_TEXTURE_2D_ARRAY, GL_COMPRESSED_RGBA_ASTC_3x3x3_OES, 3, 3, 3, 16); },
         GLES_ERROR_INVALID_OPERATION, kFormat},
        {"ETC2 array", [&] { c3d(GL_TEXTURE_2D_ARRAY, GL_COMPRESSED_RGB8_ETC2, 4, 4, 3, 24); }, GLES_ERROR_NONE, ""},
        {"compressed cube array of 7", [&] { c3d(GL_TEXTURE_CUBE_MAP_ARRAY, GL_COMPRESSED_RGB8_ETC2, 4, 4, 7, 56); },
         GLES_ERROR_INVALID_VALUE, kDims},
        {"OES form of ETC2",
         [] { glCompressedTexImage3DOES(GL_TEXTURE_3D, 0, GL_COMPRESSED_RGB8_ETC2, 4, 4, 1, 0, 8, nullptr); },
         GLES_ERROR_INVALID_OPERATION, kFormat},
    });
}

TEST_F(GlesTexImage, ImmutableStorageIsRefusedAfterTheArgumentChecks)
{
    // What glTexStorage2D does once its own checks passed.
    gles_tex_storage(a_, 4, 4, 1, 0, 1, GLES_TEXTURE_KIND_2D, gles_format_from_spf(GLES_SPF_RGBA8), 1, 0);
    // Stops the test here if the setup failed, because the refusals below mean nothing without
    // immutable storage.
    ASSERT_EQ(take_error(a_), kNoErrorPair());
    // Two faults at once, a negative width and an immutable texture. The width is reported, so the
    // immutable check comes later.
    image_2d(GL_TEXTURE_2D, 0, -1, 4);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("<width> is negative")));
    // Same size and format as the storage, and still refused: a matching image is no exception.
    image_2d(GL_TEXTURE_2D, 0, 4, 4);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_OPERATION,
                                             std::string("the buffer/texture bound to <target> is immutable")));
}

// An image with a zero dimension has no texels to read, so the state of the unpack buffer must not
// matter. The same calls with one more column or layer do read, and fail.
TEST_F(GlesTexImage, EmptyImagesCheckNoUnpackBuffer)
{
    // A bound unpack buffer without a data store refuses every read.
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    // From here on the null pointer in the helpers is an offset into this buffer. Without the
    // bind, every call below would succeed and the test would show nothing.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    image_2d(GL_TEXTURE_2D, 0, 0, 4);
    EXPECT_EQ(take_error(a_), kNoErrorPair());
    image_3d(GL_TEXTURE_2D_ARRAY, 0, 4, 4, 0);
    EXPECT_EQ(take_error(a_), kNoErrorPair());
    image_2d(GL_TEXTURE_2D, 0, 1, 4);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
    image_3d(GL_TEXTURE_2D_ARRAY, 0, 4, 4, 1);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
    // The last call was a 3D upload that failed, and the flag must be 0 even so. An early return
    // that left it set would show up here.
    EXPECT_EQ(a_->unpack_is_3d, 0u);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
}

} // namespace
