// The format checks that record their own errors on a context: sample
// counts, copies between framebuffer and texture formats, and the image
// stride of a pixel store.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>

#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"

namespace {

using GlesFormatChecks = GlesBufferTest;

// The pair take_error gives when nothing was recorded. Comparing code and message together means a
// right code with a wrong text still fails.
const std::pair<uint32_t, std::string> kNoError = {GLES_ERROR_NONE, ""};

// The count goes in through a pointer and comes back raised to one the format supports: 5 samples
// of RGBA8 become 8, and even 1 becomes 4. A refused count has to come back unchanged.
TEST_F(GlesFormatChecks, SampleCounts)
{
    struct c {
        gles_spf spf;
        int32_t in;
        bool ok;
        int32_t out; // or the error
        uint32_t error;
        const char *message;
    };
    // The error code depends on why a count is refused. For RGBA8, 0 and 17 give INVALID_VALUE,
    // while RGBA8UI with 2 and RGBA16F with 5 give INVALID_OPERATION, although RGBA8 takes both of
    // those counts. A negative count has its own message.
    static const c cases[] = {
        {GLES_SPF_RGBA8, 1, true, 4, 0, ""},
        {GLES_SPF_RGBA8, 2, true, 4, 0, ""},
        {GLES_SPF_RGBA8, 4, true, 4, 0, ""},
        {GLES_SPF_RGBA8, 5, true, 8, 0, ""},
        {GLES_SPF_RGBA8, 16, true, 16, 0, ""},
        {GLES_SPF_RGBA8UI, 1, true, 1, 0, ""},
        {GLES_SPF_RGBA8UI, 2, false, 2, GLES_ERROR_INVALID_OPERATION, "invalid number of samples"},
        {GLES_SPF_RGBA16F, 3, true, 4, 0, ""},
        {GLES_SPF_RGBA16F, 5, false, 5, GLES_ERROR_INVALID_OPERATION, "invalid number of samples"},
        {GLES_SPF_RGBA8, 0, false, 0, GLES_ERROR_INVALID_VALUE, "invalid number of samples"},
        {GLES_SPF_RGBA8, 17, false, 17, GLES_ERROR_INVALID_VALUE, "invalid number of samples"},
        {GLES_SPF_RGBA8, -1, false, -1, GLES_ERROR_INVALID_VALUE, "<samples> is negative"},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(testing::Message() << k.spf << " " << k.in);
        int32_t samples = k.in;
        EXPECT_EQ(gles_validate_sample_count(a_, k.spf, &samples), k.ok);
        EXPECT_EQ(samples, k.out);
        // Reading the error also has to clear it, because the cases share a_: RGBA16F with 3
        // samples expects no error right after a refused RGBA8UI case.
        EXPECT_EQ(take_error(a_), std::make_pair(k.error, std::string(k.message)));
    }
}

TEST_F(GlesFormatChecks, CopyTexFormats)
{
    struct c {
        gles_spf source, destination;
        bool unsized;
        const char *message; // nullptr: accepted
    };
    // The flag lifts the channel size check but not the data type check: RGBA8 to RGBA4 passes
    // only with it set, while R32F to R8 is refused even so.
    static const c cases[] = {
        {GLES_SPF_RGBA8, GLES_SPF_RGBA8, false, nullptr},
        {GLES_SPF_RGBA8, GLES_SPF_LUMINANCE8, false, nullptr},
        {GLES_SPF_RGBA8, GLES_SPF_RGB8, false, nullptr},
        {GLES_SPF_RGB10_A2, GLES_SPF_RGBA8, false,
         "glCopyTex* requires that the data types of the source and destination match"},
        {GLES_SPF_R8, GLES_SPF_RGB8, false, "glCopyTex* cannot copy from a channel that does not exist in the source"},
        {GLES_SPF_RGBA8, GLES_SPF_RGBA4, false,
         "glCopyTex* requires that the channel sizes of the source and destination match"},
        {GLES_SPF_RGBA8, GLES_SPF_RGBA4, true, nullptr},
        {GLES_SPF_R32F, GLES_SPF_R8, true,
         "glCopyTex* requires that the data types of the source and destination match"},
        {GLES_SPF_SRGB8_ALPHA8, GLES_SPF_RGBA8, false,
         "cannot use (src)sRGB->(dst)linear or (src)linear->(dst)RGB for glCopyTex*"},
        {GLES_SPF_SRGB8_ALPHA8, GLES_SPF_SRGB8_ALPHA8, false, nullptr},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(testing::Message() << k.source << " -> " << k.destination);
        cobj_format s = gles_format_to_pixel_format(gles_format_from_spf(k.source));
        cobj_format d = gles_format_to_pixel_format(gles_format_from_spf(k.destination));
        EXPECT_EQ(gles_copy_tex_check_formats(a_, s, d, k.unsized), k.message == nullptr);
        auto want =
            k.message == nullptr ? kNoError : std::make_pair(GLES_ERROR_INVALID_OPERATION, std::string(k.message));
        EXPECT_EQ(take_error(a_), want);
    }
}

TEST_F(GlesFormatChecks, CopyTexChannelSizesDoNotBindOpenGLES11)
{
    gles_context *es1 = gles_context_create(device_, nullptr, 1, 1, 0, 0, 0, 0, 0);
    ASSERT_NE(es1, nullptr);
    cobj_format s = gles_format_to_pixel_format(gles_format_from_spf(GLES_SPF_RGBA8));
    cobj_format d = gles_format_to_pixel_format(gles_format_from_spf(GLES_SPF_RGBA4));
    // The same pair with the same flag is refused on a_ for its channel sizes; here it must pass
    // and record nothing.
    EXPECT_TRUE(gles_copy_tex_check_formats(es1, s, d, false));
    EXPECT_EQ(take_error(es1), kNoError);
    gles_context_destroy(es1);
}

TEST_F(GlesFormatChecks, ImageStrideOfPixelStore)
{
    gles_pixel_store store = {3, 0, 0, 2, 0, 4};
    // Three RGB8 pixels take 9 bytes, which alignment 4 pads to 12, and two rows make 24. With
    // alignment 1 there is no padding, so 2 * 9 = 18.
    EXPECT_EQ(gles_transfer_image_stride(a_, GLES_SPF_RGB8, &store), 24u);
    store.alignment = 1;
    EXPECT_EQ(gles_transfer_image_stride(a_, GLES_SPF_RGB8, &store), 18u);
    // Compressed: whole blocks of the row length and image height.
    store = {5, 0, 0, 5, 0, 8};
    // 5 by 5 texels touch 2 by 2 blocks of 4 by 4 texels, and at 8 bytes a block that is 32.
    EXPECT_EQ(gles_transfer_image_stride(a_, GLES_SPF_ETC1_RGB8, &store), 32u);
    EXPECT_EQ(take_error(a_), kNoError);
    store = {1 << 12, 0, 0, 1 << 21, 0, 4};
    // A row is 4096 * 4 = 2^14 bytes, and 2^21 rows make 2^35, more than 32 bits hold. The result
    // is then 0 with an error, not a wrapped stride.
    EXPECT_EQ(gles_transfer_image_stride(a_, GLES_SPF_RGBA8, &store), 0u);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_OUT_OF_MEMORY, std::string(gles_get_message_text(3))));
    // This out of memory error is an ordinary recorded one and must not mark the context as lost.
    EXPECT_EQ(gles_context_is_lost(a_), 0);
}

} // namespace
