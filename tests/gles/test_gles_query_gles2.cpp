// State queries only OpenGL ES 2.0-3.2 has: its state and limits table,
// GL_GPU_DISJOINT_EXT over the kernel's counter, the indexed queries,
// glGetInternalformativ and glGetShaderPrecisionFormat.

#include <gtest/gtest.h>

#include <time.h>

#include <cerrno>
#include <cstring>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_query.h"
#include "platform/kgate/vexa_kgate.h"
#include "tests/gles/vexa_gles_device_fixture.h"
#include "tests/gles/vexa_gles_query_rows.h"
#include "tests/gles/vexa_gles_state_fixture.h"

namespace {

// The rows of the second table with the type and count of their answer
// (GL_TIMESTAMP and GL_GPU_DISJOINT_EXT change between reads and are
// tested on their own).
const Row kGles2Rows[] = {
    {GL_READ_BUFFER, N, 1},
    {GL_UNPACK_ROW_LENGTH, N, 1},
    {GL_UNPACK_SKIP_IMAGES, N, 1},
    {GL_PACK_SKIP_PIXELS, N, 1},
    {GL_BLEND_COLOR, U, 4},
    {GL_TEXTURE_BINDING_3D, N, 1},
    {GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY, N, 1},
    {GL_TEXTURE_BINDING_BUFFER, N, 1},
    {GL_GENERATE_MIPMAP_HINT, N, 1},
    {GL_FRAGMENT_SHADER_DERIVATIVE_HINT, N, 1},
    {GL_NUM_EXTENSIONS, N, 1},
    {GL_PROGRAM_PIPELINE_BINDING, N, 1},
    {GL_STENCIL_BACK_FUNC, N, 1},
    {GL_STENCIL_BACK_PASS_DEPTH_PASS, N, 1},
    {GL_STENCIL_BACK_REF, N, 1},
    {GL_STENCIL_BACK_VALUE_MASK, N, 1},
    {GL_STENCIL_BACK_WRITEMASK, N, 1},
    {GL_DRAW_BUFFER0, N, 1},
    {GL_DRAW_BUFFER3, N, 1},
    {GL_PIXEL_PACK_BUFFER_BINDING, N, 1},
    {GL_ATOMIC_COUNTER_BUFFER_BINDING, N, 1},
    {GL_SAMPLER_BINDING, N, 1},
    {GL_CURRENT_PROGRAM, N, 1},
    {GL_SAMPLE_SHADING, B, 1},
    {GL_RASTERIZER_DISCARD, B, 1},
    {GL_PRIMITIVE_RESTART_FIXED_INDEX, B, 1},
    {GL_SAMPLE_MASK, B, 1},
    {GL_FETCH_PER_SAMPLE_QOR, B, 1},
    {GL_BLEND_ADVANCED_COHERENT_KHR, B, 1},
    {GL_MIN_SAMPLE_SHADING_VALUE, F, 1},
    {GL_READ_FRAMEBUFFER_BINDING, N, 1},
    {GL_TRANSFORM_FEEDBACK_PAUSED, B, 1},
    {GL_TRANSFORM_FEEDBACK_ACTIVE, B, 1},
    {GL_TRANSFORM_FEEDBACK_BINDING, N, 1},
    {GL_PATCH_VERTICES, N, 1},
    {GL_PRIMITIVE_BOUNDING_BOX, F, 8},
    {GL_MAX_3D_TEXTURE_SIZE, N, 1},
    {GL_PRIMITIVE_RESTART_FOR_PATCHES_SUPPORTED, B, 1},
    {GL_MAX_TEXTURE_LOD_BIAS, F, 1},
    {GL_NUM_PROGRAM_BINARY_FORMATS, N, 1},
    {GL_PROGRAM_BINARY_FORMATS, N, 1},
    {GL_MIN_PROGRAM_TEXEL_OFFSET, I, 1},
    {GL_MIN_PROGRAM_TEXTURE_GATHER_OFFSET, I, 1},
    {GL_MAX_ELEMENT_INDEX, L, 1},
    {GL_SHADER_BINARY_FORMATS, N, 1},
    {GL_SHADER_COMPILER, B, 1},
    {GL_MIN_FRAGMENT_INTERPOLATION_OFFSET, F, 1},
    {GL_FRAGMENT_SHADER_FRAMEBUFFER_FETCH_MRT_QOR, B, 1},
    {GL_MAX_COLOR_TEXTURE_SAMPLES, N, 1},
    {GL_MAX_SERVER_WAIT_TIMEOUT, L, 1},
    {GL_MAX_FRAMEBUFFER_SAMPLES, N, 1},
    {GL_MULTISAMPLE_LINE_WIDTH_RANGE, F, 2},
    {GL_MULTISAMPLE_LINE_WIDTH_GRANULARITY, F, 1},
    {GL_MAX_VIEWS_OVR, N, 1},
};

// Helpers that read one value through one getter each. They start from a value that the tests here
// do not expect, so a missing write shows up in the comparison, and they also check that the query
// raised no error. That check is an EXPECT, so a failure prints the pname in hex and the test goes
// on.
class GlesQueryGles2Test : public GlesStateTest {
  protected:
    // Calling this also consumes a pending GL error, because glGetError() clears what it returns.
    // An error from earlier setup would therefore be blamed on this pname, which is why the tests
    // assert GL_NO_ERROR after changing state.
    GLint integer(GLenum pname)
    {
        GLint v = -12345;
        glGetIntegerv(pname, &v);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << pname;
        return v;
    }

    GLint64 integer64(GLenum pname)
    {
        GLint64 v = -12345;
        glGetInteger64v(pname, &v);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << pname;
        return v;
    }

    GLfloat real(GLenum pname)
    {
        GLfloat v = -12345.0f;
        glGetFloatv(pname, &v);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << pname;
        return v;
    }

    GLboolean boolean(GLenum pname)
    {
        // 0x5A is neither GL_TRUE nor GL_FALSE, so a missing write matches neither expectation.
        GLboolean v = 0x5A;
        glGetBooleanv(pname, &v);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << pname;
        return v;
    }
};

TEST_F(GlesQueryGles2Test, EveryRowAnswersAllFourGettersWithItsTypeAndCount)
{
    // State away from the defaults where the row reads it.
    glBlendColor(0.5f, -0.25f, 1.5f, 1.0f);
    // Only the back face is changed. A back-face row that read the front-face fields would still
    // find the values there.
    glStencilFuncSeparate(GL_BACK, GL_GREATER, 3, 0x0Fu);
    glStencilMaskSeparate(GL_BACK, 0xF0u);
    glMinSampleShading(0.375f);
    glEnable(GL_RASTERIZER_DISCARD);
    glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
    // Stops here if a setup call was refused, since the sweep would then run on defaults and prove
    // less than it seems to.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (const Row &row : kGles2Rows)
        expect_row_answers(row);
}

// The limits as the application reads them, including the conversions
// of the negative, float and 64-bit ones.
TEST_F(GlesQueryGles2Test, LimitsAndTheirConversions)
{
    // Fractions are rounded to the nearest integer, so the LOD bias 255.99609375 reads as 256, and
    // -0.5 reads as 0. Several rows depend on one another and must change together: 31 varying
    // vectors of 4 components make 124, and the 47 output resources are 35 storage blocks, 8
    // images and 4 draw buffers. The binding limits 216, 70, 8 and 21 also fix the last valid
    // indices 215, 69, 7 and 20 in the indexed test below.
    const struct {
        GLenum pname;
        GLint value;
    } ints[] = {
        {GL_MAX_3D_TEXTURE_SIZE, 4096},
        {GL_MAX_ELEMENTS_INDICES, 16777216},
        {GL_MAJOR_VERSION, 3},
        {GL_MINOR_VERSION, 2},
        {GL_LAYER_PROVOKING_VERTEX, GL_FIRST_VERTEX_CONVENTION},
        {GL_MAX_COMBINED_COMPUTE_UNIFORM_COMPONENTS, 590848},
        {GL_MAX_VERTEX_ATTRIB_RELATIVE_OFFSET, 2047},
        {GL_MAX_VERTEX_ATTRIB_STRIDE, 2048},
        {GL_MAX_TEXTURE_LOD_BIAS, 256},
        {GL_NUM_PROGRAM_BINARY_FORMATS, 1},
        {GL_PROGRAM_BINARY_FORMATS, 0x8F61},
        {GL_MAX_DRAW_BUFFERS, 4},
        {GL_MAX_COLOR_ATTACHMENTS, 4},
        {GL_MAX_ARRAY_TEXTURE_LAYERS, 256},
        {GL_MIN_PROGRAM_TEXEL_OFFSET, -8},
        {GL_MAX_PROGRAM_TEXEL_OFFSET, 7},
        {GL_MIN_PROGRAM_TEXTURE_GATHER_OFFSET, -8},
        {GL_MAX_COMBINED_UNIFORM_BLOCKS, 216},
        {GL_MAX_UNIFORM_BUFFER_BINDINGS, 216},
        {GL_MAX_COMBINED_VERTEX_UNIFORM_COMPONENTS, 606208},
        {GL_MAX_VARYING_COMPONENTS, 124},
        {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 96},
        {GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS, 64},
        {GL_MAX_ELEMENT_INDEX, 2147483647},
        {GL_SHADER_BINARY_FORMATS, 0x8F60},
        {GL_NUM_SHADER_BINARY_FORMATS, 1},
        {GL_MAX_VARYING_VECTORS, 31},
        {GL_MAX_TESS_PATCH_COMPONENTS, 120},
        {GL_MAX_IMAGE_UNITS, 21},
        {GL_MAX_COMBINED_SHADER_OUTPUT_RESOURCES, 47},
        {GL_MAX_VERTEX_IMAGE_UNIFORMS, 0},
        {GL_MAX_COMBINED_IMAGE_UNIFORMS, 8},
        {GL_MAX_TESS_EVALUATION_SHADER_STORAGE_BLOCKS, 0},
        {GL_MAX_COMBINED_SHADER_STORAGE_BLOCKS, 35},
        {GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS, 70},
        {GL_MAX_SHADER_STORAGE_BLOCK_SIZE, 268435456},
        {GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, 384},
        {GL_MAX_INTEGER_SAMPLES, 1},
        {GL_MAX_SERVER_WAIT_TIMEOUT, -1},
        {GL_MAX_FRAGMENT_INPUT_COMPONENTS, 124},
        {GL_TEXTURE_BUFFER_OFFSET_ALIGNMENT, 64},
        {GL_MAX_GEOMETRY_ATOMIC_COUNTER_BUFFERS, 0},
        {GL_MAX_COMBINED_ATOMIC_COUNTERS, 8},
        {GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS, 8},
        {GL_MAX_FRAMEBUFFER_HEIGHT, 16383},
        {GL_MAX_FRAMEBUFFER_LAYERS, 256},
        // The reported sample limit stays 4 beside the framebuffer one.
        {GL_MAX_SAMPLES, 4},
        {GL_MAX_COLOR_TEXTURE_SAMPLES, 4},
        {GL_MAX_DEPTH_TEXTURE_SAMPLES, 4},
        {GL_MAX_FRAMEBUFFER_SAMPLES, 16},
        {GL_MAX_VIEWS_OVR, 4},
        {GL_NUM_EXTENSIONS, 96},
        {GL_MIN_FRAGMENT_INTERPOLATION_OFFSET, 0},
        {GL_FRAGMENT_INTERPOLATION_OFFSET_BITS, 4},
        {GL_SHADER_COMPILER, 1},
        {GL_PRIMITIVE_RESTART_FOR_PATCHES_SUPPORTED, 0},
    };
    // The pname is printed in hex when a row fails, as the loop gives no other hint which one it
    // was.
    for (const auto &c : ints)
        EXPECT_EQ(integer(c.pname), c.value) << std::hex << c.pname;

    // The same limits without integer rounding. The values are sums of powers of two, for example
    // 255.99609375 = 256 - 1/256, so exact comparison works.
    EXPECT_EQ(real(GL_MIN_PROGRAM_TEXEL_OFFSET), -8.0f);
    EXPECT_EQ(real(GL_MAX_TEXTURE_LOD_BIAS), 255.99609375f);
    EXPECT_EQ(real(GL_MIN_FRAGMENT_INTERPOLATION_OFFSET), -0.5f);
    EXPECT_EQ(real(GL_MAX_FRAGMENT_INTERPOLATION_OFFSET), 0.5f);
    EXPECT_EQ(real(GL_MULTISAMPLE_LINE_WIDTH_GRANULARITY), 0.0625f);
    // The timeout is -1 at both widths. Were it widened as an unsigned 32-bit number, the 64-bit
    // query would answer 4294967295.
    EXPECT_EQ(integer64(GL_MAX_SERVER_WAIT_TIMEOUT), -1);
    EXPECT_EQ(integer64(GL_MAX_ELEMENT_INDEX), 2147483647);
    EXPECT_EQ(integer64(GL_MIN_PROGRAM_TEXEL_OFFSET), -8);
    EXPECT_EQ(boolean(GL_SHADER_COMPILER), GL_TRUE);
    EXPECT_EQ(boolean(GL_PRIMITIVE_RESTART_FOR_PATCHES_SUPPORTED), GL_FALSE);
    EXPECT_EQ(boolean(GL_FRAGMENT_SHADER_FRAMEBUFFER_FETCH_MRT_QOR), GL_TRUE);
    // The third element is a guard: the range consists of two values, and the -7 behind them must
    // survive.
    GLfloat range[3] = {0, 0, -7.0f};
    glGetFloatv(GL_MULTISAMPLE_LINE_WIDTH_RANGE, range);
    EXPECT_EQ(range[0], 1.0f);
    EXPECT_EQ(range[1], 4095.9375f);
    EXPECT_EQ(range[2], -7.0f);
}

TEST_F(GlesQueryGles2Test, StateRowsReadTheStateTheySay)
{
    // Defaults of a new context: the default framebuffer with its window
    // buffer, nothing else bound.
    gles_framebuffer window = framebuffer(GLES_FB_COLOUR0);
    // Slot GLES_FB_COLOUR0 is reported as GL_BACK while the default framebuffer is bound. The
    // named framebuffer at the end of this test uses the same slot and must answer
    // GL_COLOR_ATTACHMENT0, so the answer depends on the framebuffer's name and not on the slot
    // alone.
    window.read_buffer = GLES_FB_COLOUR0;
    bind(&window);
    EXPECT_EQ(integer(GL_READ_BUFFER), GL_BACK);
    EXPECT_EQ(integer(GL_DRAW_BUFFER0), GL_BACK);
    EXPECT_EQ(integer(GL_DRAW_BUFFER1), GL_NONE);
    EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(integer(GL_GENERATE_MIPMAP_HINT), GL_DONT_CARE);
    EXPECT_EQ(integer(GL_STENCIL_BACK_FUNC), GL_ALWAYS);
    EXPECT_EQ(integer(GL_STENCIL_BACK_FAIL), GL_KEEP);
    // The initial write mask has all bits set, which is -1 when read as a signed integer.
    EXPECT_EQ(integer(GL_STENCIL_BACK_WRITEMASK), -1);
    EXPECT_EQ(integer(GL_PATCH_VERTICES), 3);
    EXPECT_EQ(boolean(GL_RASTERIZER_DISCARD), GL_FALSE);
    // Eight floats form two corners of four components each, the minimum first; the ninth element
    // shows that the query stops after them.
    GLfloat box[9];
    box[8] = 42.0f;
    glGetFloatv(GL_PRIMITIVE_BOUNDING_BOX, box);
    const GLfloat initial_box[8] = {-1, -1, -1, 1, 1, 1, 1, 1};
    EXPECT_EQ(memcmp(box, initial_box, sizeof(initial_box)), 0);
    EXPECT_EQ(box[8], 42.0f);

    // Components below 0 and above 1 are chosen to show that the colour is stored unclamped and
    // that limits are applied only when it is converted.
    glBlendColor(0.5f, -0.25f, 1.5f, 1.0f);
    glStencilFuncSeparate(GL_BACK, GL_GREATER, 3, 0x0Fu);
    // Three different operations in the order stencil fail, depth fail, depth pass, so that
    // swapped fields would be caught when they are read back below.
    glStencilOpSeparate(GL_BACK, GL_INCR, GL_DECR_WRAP, GL_INVERT);
    glStencilMaskSeparate(GL_BACK, 0xF0u);
    glHint(GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_FASTEST);
    glEnable(GL_SAMPLE_SHADING);
    glMinSampleShading(0.375f);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The blend colour as given; integer queries scale it onto their range
    // and saturate.
    GLfloat colour[4];
    glGetFloatv(GL_BLEND_COLOR, colour);
    const GLfloat given[4] = {0.5f, -0.25f, 1.5f, 1.0f};
    EXPECT_EQ(memcmp(colour, given, sizeof(given)), 0);
    GLint scaled[4];
    glGetIntegerv(GL_BLEND_COLOR, scaled);
    // 0.5 and -0.25 are multiplied by 2147483647 and cut towards zero. 1.5 would land beyond the
    // GLint range, so it stops at 2147483647, the same answer as for 1.0.
    const GLint expected[4] = {1073741823, -536870911, 2147483647, 2147483647};
    EXPECT_EQ(memcmp(scaled, expected, sizeof(expected)), 0);
    EXPECT_EQ(integer(GL_STENCIL_BACK_FUNC), GL_GREATER);
    EXPECT_EQ(integer(GL_STENCIL_BACK_REF), 3);
    EXPECT_EQ(integer(GL_STENCIL_BACK_VALUE_MASK), 0x0F);
    EXPECT_EQ(integer(GL_STENCIL_BACK_FAIL), GL_INCR);
    EXPECT_EQ(integer(GL_STENCIL_BACK_PASS_DEPTH_FAIL), GL_DECR_WRAP);
    EXPECT_EQ(integer(GL_STENCIL_BACK_PASS_DEPTH_PASS), GL_INVERT);
    EXPECT_EQ(integer(GL_STENCIL_BACK_WRITEMASK), 0xF0);
    // The front face kept its own.
    EXPECT_EQ(integer(GL_STENCIL_FUNC), GL_ALWAYS);
    EXPECT_EQ(integer(GL_FRAGMENT_SHADER_DERIVATIVE_HINT), GL_FASTEST);
    EXPECT_EQ(boolean(GL_SAMPLE_SHADING), GL_TRUE);
    EXPECT_EQ(real(GL_MIN_SAMPLE_SHADING_VALUE), 0.375f);

    // A named framebuffer is read from and drawn to its first attachment.
    gles_framebuffer fb = framebuffer(0);
    // A nonzero name is what makes this an application framebuffer for the queries. Binding it
    // must also replace the answers that the window gave above.
    fb.name = 9;
    fb.read_buffer = GLES_FB_COLOUR0;
    bind(&fb);
    EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), 9);
    EXPECT_EQ(integer(GL_READ_BUFFER), GL_COLOR_ATTACHMENT0);
    EXPECT_EQ(integer(GL_DRAW_BUFFER0), GL_COLOR_ATTACHMENT0);
    // Outputs behind the first one have no buffer assigned and answer GL_NONE.
    EXPECT_EQ(integer(GL_DRAW_BUFFER2), GL_NONE);
}

TEST_F(GlesQueryGles2Test, TimestampIsTheRealTimeClockInNanoseconds)
{
    // The exact time cannot be predicted, so the answer is enclosed between two readings of the
    // same clock. The bounds are inclusive, because two readings may return the same instant.
    struct timespec before = {}, after = {};
    clock_gettime(CLOCK_REALTIME, &before);
    GLint64 stamp = integer64(GL_TIMESTAMP_EXT);
    clock_gettime(CLOCK_REALTIME, &after);
    // The seconds are widened before the multiplication, since a count of nanoseconds since 1970
    // does not fit in 32 bits.
    EXPECT_GE(stamp, static_cast<GLint64>(before.tv_sec) * 1000000000 + before.tv_nsec);
    EXPECT_LE(stamp, static_cast<GLint64>(after.tv_sec) * 1000000000 + after.tv_nsec);
}

TEST_F(GlesQueryGles2Test, UnknownPnamesAndNullOutputsWriteNothing)
{
    // Three kinds of unknown name: one that belongs to another API version, the number just below
    // a known pname, and the largest possible value. The casts give all elements the same type,
    // which a braced list in a range-based for needs.
    for (GLenum pname : {GLenum(GL_CURRENT_COLOR), GLenum(GL_GPU_DISJOINT_EXT - 1), GLenum(0xFFFFFFFFu)}) {
        SCOPED_TRACE(pname);
        Out<GLint> i;
        glGetIntegerv(pname, i.v.data());
        EXPECT_EQ(ctx_.error_message, GLES_MESSAGE_BAD_PNAME);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
        EXPECT_EQ(i.written(), 0u);
    }
    // The pname is a valid one from the second table, so the null output is the only thing wrong
    // with the call.
    glGetFloatv(GL_MAX_3D_TEXTURE_SIZE, nullptr);
    EXPECT_EQ(ctx_.error_message, GLES_MESSAGE_NULL_OUTPUT);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

// GL_GPU_DISJOINT_EXT over the kernel's counter of a real device.
class GlesDisjointTest : public GlesDeviceTest {
  protected:
    // Unlike the helpers above this does not look at the GL error, so a test can examine it
    // afterwards. A result of -1 means that the query wrote nothing.
    GLint disjoint()
    {
        GLint v = -1;
        glGetIntegerv(GL_GPU_DISJOINT_EXT, &v);
        return v;
    }
};

TEST_F(GlesDisjointTest, EachQueryReportsTheEventsSinceThePreviousOne)
{
    gles_context *ctx = create(3);
    ASSERT_NE(ctx, nullptr);
    // The gl* functions take no context argument and work on the current one, so the created
    // context has to be made current before the first query.
    gles_current_context = ctx;
    GLboolean b = 0x5A;
    glGetBooleanv(GL_GPU_DISJOINT_EXT, &b);
    // Two quiet queries in a row: a new context starts level with the device counter, so it does
    // not report events from before its creation.
    EXPECT_EQ(b, GL_FALSE);
    b = 0x5A;
    glGetBooleanv(GL_GPU_DISJOINT_EXT, &b);
    EXPECT_EQ(b, GL_FALSE);

    // This sets the device's running total, not a number of new events. The context remembers the
    // total it saw last and reports the difference.
    ASSERT_EQ(kgate_device_set_disjoint(0, 5), 0u);
    glGetBooleanv(GL_GPU_DISJOINT_EXT, &b);
    EXPECT_EQ(b, GL_TRUE);
    glGetBooleanv(GL_GPU_DISJOINT_EXT, &b);
    EXPECT_EQ(b, GL_FALSE) << "the query resets the indication";
    // The total goes from 5 to 7, so an integer query answers 2, the number of events, where a
    // boolean query would say just GL_TRUE.
    ASSERT_EQ(kgate_device_set_disjoint(0, 7), 0u);
    EXPECT_EQ(disjoint(), 2);
    expect_error(ctx, GLES_ERROR_NONE, 0);

    // A counter below the last value has wrapped.
    ctx->disjoint_last = 0xFFFFFFFEu;
    ASSERT_EQ(kgate_device_set_disjoint(0, 3), 0u);
    EXPECT_EQ(disjoint(), 4);
    // The remembered value now equals the device counter. The failed read below has to leave it at
    // 3.
    EXPECT_EQ(ctx->disjoint_last, 3u);

    // A failed read writes nothing and keeps the last value.
    ASSERT_EQ(kgate_device_set_disjoint(0, 9), 0u);
    // Makes the next counter read fail with EIO. The query after that one is expected to work
    // again, so the fault must not last beyond a single read.
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 12, EIO, 0, 1), 0u);
    // The -1 is the helper's starting value, still in place because the failed query wrote
    // nothing.
    EXPECT_EQ(disjoint(), -1);
    expect_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_EXECUTION_FAILED);
    EXPECT_EQ(ctx->disjoint_last, 3u);
    // Counted from the kept 3 to the current 9. Had the failed read moved the remembered value,
    // these six events would have been lost without a report.
    EXPECT_EQ(disjoint(), 6);
}

// The indexed queries: each pname's range and message, the values written
// without conversion rules, and nothing written after an error.
TEST_F(GlesQueryGles2Test, IndexedRangesAndTheirMessages)
{
    // The highest valid index of each pname and the message expected past it. Where the limit can
    // be queried it is one more than this index: 216 uniform buffer bindings end at 215.
    // Per-draw-buffer state ends at 3, for 4 draw buffers.
    const struct {
        GLenum pname;
        GLuint last;
        uint32_t message;
    } cases[] = {
        {GL_COLOR_WRITEMASK, 3, GLES_MESSAGE_INVALID_INDEX},
        {GL_BLEND_EQUATION_ALPHA, 3, GLES_MESSAGE_INVALID_INDEX},
        {GL_BLEND_DST_ALPHA, 3, GLES_MESSAGE_INVALID_INDEX},
        {GL_VERTEX_BINDING_STRIDE, 15, GLES_MESSAGE_BAD_BUFFER_BINDING},
        {GL_VERTEX_BINDING_BUFFER, 15, GLES_MESSAGE_BAD_BUFFER_BINDING},
        {GL_UNIFORM_BUFFER_BINDING, 215, GLES_MESSAGE_BAD_BUFFER_BINDING},
        {GL_UNIFORM_BUFFER_SIZE, 215, GLES_MESSAGE_BAD_BUFFER_BINDING},
        {GL_TRANSFORM_FEEDBACK_BUFFER_START, 3, GLES_MESSAGE_BAD_BUFFER_BINDING},
        {GL_SHADER_STORAGE_BUFFER_BINDING, 69, GLES_MESSAGE_BAD_BUFFER_BINDING},
        {GL_ATOMIC_COUNTER_BUFFER_SIZE, 7, GLES_MESSAGE_BAD_BUFFER_BINDING},
        {GL_SAMPLE_MASK_VALUE, 0, GLES_MESSAGE_INVALID_INDEX},
        {GL_IMAGE_BINDING_FORMAT, 20, GLES_MESSAGE_BAD_IMAGE_BINDING},
        {GL_IMAGE_BINDING_LAYERED, 20, GLES_MESSAGE_BAD_IMAGE_BINDING},
        {GL_MAX_COMPUTE_WORK_GROUP_COUNT, 2, GLES_MESSAGE_BAD_WORK_GROUP_INDEX},
        {GL_MAX_COMPUTE_WORK_GROUP_SIZE, 2, GLES_MESSAGE_BAD_WORK_GROUP_INDEX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pname);
        Out<GLint> i;
        glGetIntegeri_v(c.pname, c.last, i.v.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // A colour mask has four components for one draw buffer; the other pnames in the table
        // give a single value.
        EXPECT_EQ(i.written(), c.pname == GL_COLOR_WRITEMASK ? 4u : 1u);
        // The index is unsigned: every value past the range is refused.
        for (GLuint bad : {c.last + 1, 0xFFFFFFFFu}) {
            Out<GLboolean> b;
            Out<GLint> i2;
            Out<GLint64> l;
            // The three getters must refuse the same indices. The message is compared once, the
            // error code after each call, since glGetError() clears it for the next one.
            glGetBooleani_v(c.pname, bad, b.v.data());
            EXPECT_EQ(ctx_.error_message, c.message);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
            glGetIntegeri_v(c.pname, bad, i2.v.data());
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
            glGetInteger64i_v(c.pname, bad, l.v.data());
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
            // The counts are unsigned and cannot cancel out, so a sum of 0 means that none of the
            // three outputs was touched.
            EXPECT_EQ(b.written() + i2.written() + l.written(), 0u);
        }
    }
    // A NULL output is checked first, then the pname.
    glGetIntegeri_v(GL_VIEWPORT, 0, nullptr);
    EXPECT_EQ(ctx_.error_message, GLES_MESSAGE_NULL_OUTPUT);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    Out<GLint64> l;
    // GL_VIEWPORT is valid for the plain getters but has no indexed form, so here it counts as an
    // unknown pname.
    glGetInteger64i_v(GL_VIEWPORT, 0, l.v.data());
    EXPECT_EQ(ctx_.error_message, GLES_MESSAGE_BAD_PNAME);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(l.written(), 0u);
}

TEST_F(GlesQueryGles2Test, IndexedValuesOfEachDrawBufferAndTheLimits)
{
    // Each call changes a different draw buffer. A getter that ignored its index, or a setter that
    // changed all buffers, would give wrong answers for the neighbours checked below.
    glColorMaski(2, GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glBlendEquationi(1, GL_MAX);
    glBlendFuncSeparatei(3, GL_SRC_COLOR, GL_ONE_MINUS_DST_ALPHA, GL_CONSTANT_COLOR, GL_ZERO);
    glSampleMaski(0, 0xFFFFFFFFu);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // One element more than the mask needs: the last byte must still be 0x5A after the query.
    GLboolean b[5];
    b[4] = 0x5A;
    glGetBooleani_v(GL_COLOR_WRITEMASK, 2, b);
    const GLboolean mask[4] = {GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE};
    EXPECT_EQ(memcmp(b, mask, sizeof(mask)), 0);
    EXPECT_EQ(b[4], 0x5A);
    GLint i[4];
    // Draw buffer 0 was not touched by glColorMaski, so its mask is still all true, and an integer
    // query writes that as 1.
    glGetIntegeri_v(GL_COLOR_WRITEMASK, 0, i);
    for (GLint v : i)
        EXPECT_EQ(v, 1);

    // Set values stand beside untouched neighbours: equation 1 is GL_MAX while equation 0 stays
    // GL_FUNC_ADD, and blend function 3 is changed while 2 keeps GL_ONE. Both equation pnames
    // expect GL_MAX, as glBlendEquationi sets colour and alpha together.
    const struct {
        GLenum pname;
        GLuint index;
        GLint64 value;
    } cases[] = {
        {GL_BLEND_EQUATION_RGB, 1, GL_MAX},
        {GL_BLEND_EQUATION_ALPHA, 1, GL_MAX},
        {GL_BLEND_EQUATION_RGB, 0, GL_FUNC_ADD},
        {GL_BLEND_SRC_RGB, 3, GL_SRC_COLOR},
        {GL_BLEND_DST_RGB, 3, GL_ONE_MINUS_DST_ALPHA},
        {GL_BLEND_SRC_ALPHA, 3, GL_CONSTANT_COLOR},
        {GL_BLEND_DST_ALPHA, 3, GL_ZERO},
        {GL_BLEND_SRC_RGB, 2, GL_ONE},
        {GL_MAX_COMPUTE_WORK_GROUP_COUNT, 1, 65535},
        {GL_MAX_COMPUTE_WORK_GROUP_SIZE, 2, 384},
        {GL_UNIFORM_BUFFER_BINDING, 215, 0},
        {GL_VERTEX_BINDING_DIVISOR, 15, 0},
        // Written as it is, not by the conversion rules.
        {GL_SAMPLE_MASK_VALUE, 0, 0xFFFFFFFFll},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pname << " " << c.index);
        GLint64 l = -7;
        GLint v = -7;
        GLboolean t = 0x5A;
        glGetInteger64i_v(c.pname, c.index, &l);
        glGetIntegeri_v(c.pname, c.index, &v);
        glGetBooleani_v(c.pname, c.index, &t);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(l, c.value);
        // The integer getter keeps the low 32 bits. The sample mask is 4294967295 in the 64-bit
        // answer and -1 here; it is not limited to 2147483647.
        EXPECT_EQ(v, static_cast<GLint>(static_cast<uint32_t>(c.value)));
        EXPECT_EQ(t, c.value != 0 ? GL_TRUE : GL_FALSE);
    }
}

TEST_F(GlesQueryGles2Test, InternalformatChecksInOrder)
{
    // The rows fix the order of the checks: target, negative size, null output, format, pname.
    // Most rows carry later faults as well, so the expected message shows which check came first.
    // The first row, for instance, also has a negative size and a null output, yet must report the
    // target.
    const struct {
        GLenum target;
        GLenum format;
        GLenum pname;
        GLsizei size;
        bool null_params;
        uint32_t error;
        uint32_t message;
    } cases[] = {
        {GL_TEXTURE_2D, GL_RGBA8, GL_SAMPLES, -1, true, GL_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET},
        {GL_RENDERBUFFER, 0, GL_VIEWPORT, -1, true, GL_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_BUF_SIZE},
        {GL_TEXTURE_2D_MULTISAMPLE, 0, GL_VIEWPORT, 4, true, GL_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT},
        {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 0, GL_VIEWPORT, 4, false, GL_INVALID_ENUM, GLES_MESSAGE_BAD_INTERNAL_FORMAT},
        {GL_RENDERBUFFER, GL_ETC1_RGB8_OES, GL_SAMPLES, 4, false, GL_INVALID_ENUM, GLES_MESSAGE_BAD_INTERNAL_FORMAT},
        {GL_RENDERBUFFER, GL_COMPRESSED_RGBA_ASTC_4x4_KHR, GL_SAMPLES, 4, false, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_INTERNAL_FORMAT},
        {GL_RENDERBUFFER, GL_RGBA8, GL_VIEWPORT, 4, false, GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.target << " " << c.format << " " << c.pname);
        Out<GLint> out;
        glGetInternalformativ(c.target, c.format, c.pname, c.size, c.null_params ? nullptr : out.v.data());
        EXPECT_EQ(ctx_.error_message, c.message);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(c.error));
        // For rows that pass a null pointer this holds trivially; for the others it shows that a
        // refused call left the buffer alone.
        EXPECT_EQ(out.written(), 0u);
    }
}

TEST_F(GlesQueryGles2Test, InternalformatSampleCountsOfEachKindOfFormat)
{
    // Sample counts are listed from highest to lowest, and the order matters, because a caller
    // with room for one value receives the first. An empty list means that the query succeeds and
    // writes no counts.
    const struct {
        GLenum format;
        std::vector<GLint> counts;
    } cases[] = {
        {GL_RGBA8, {16, 8, 4}},
        {GL_DEPTH24_STENCIL8, {16, 8, 4}},
        // The 16- and 32-bit float formats and R11F_G11F_B10F stop at 4.
        {GL_RGBA16F, {4}},
        {GL_R32F, {4}},
        {GL_R11F_G11F_B10F, {4}},
        // Integer formats are single-sampled, stencil offers both.
        {GL_RGBA32UI, {1}},
        {GL_RGB10_A2UI, {1}},
        {GL_R8I, {1}},
        {GL_STENCIL_INDEX8, {16, 8, 4, 1}},
        // Renderable but never multisampled.
        {GL_DEPTH_COMPONENT32_OES, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        Out<GLint> all;
        glGetInternalformativ(GL_RENDERBUFFER, c.format, GL_SAMPLES, kRoom, all.v.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // An ASSERT, because the loop below would otherwise compare elements that were never
        // written. A failure ends the whole test, including the formats still to come.
        ASSERT_EQ(all.written(), c.counts.size());
        for (size_t k = 0; k < c.counts.size(); k++)
            EXPECT_EQ(all.v[k], c.counts[k]);
        Out<GLint> num;
        // Asked through a different target than the list above, so both targets must agree on the
        // format. One value is written even when there are no counts, and it is then 0.
        glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, c.format, GL_NUM_SAMPLE_COUNTS, 1, num.v.data());
        EXPECT_EQ(num.written(), 1u);
        EXPECT_EQ(num.v[0], static_cast<GLint>(c.counts.size()));

        // bufSize bounds what GL_SAMPLES writes; 0 writes nothing for
        // either pname and is no error.
        Out<GLint> one;
        glGetInternalformativ(GL_RENDERBUFFER, c.format, GL_SAMPLES, 1, one.v.data());
        EXPECT_EQ(one.written(), c.counts.empty() ? 0u : 1u);
        // The guard is needed because reading the first element of an empty vector is undefined
        // behaviour.
        if (!c.counts.empty()) {
            EXPECT_EQ(one.v[0], c.counts[0]);
        }
        Out<GLint> none;
        // Both calls share one output, so a write by either of them shows in the single check
        // below.
        glGetInternalformativ(GL_RENDERBUFFER, c.format, GL_NUM_SAMPLE_COUNTS, 0, none.v.data());
        glGetInternalformativ(GL_RENDERBUFFER, c.format, GL_SAMPLES, 0, none.v.data());
        EXPECT_EQ(none.written(), 0u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(GlesQueryGles2Test, ShaderPrecisionFormats)
{
    // Ranges and precision are base-2 logarithms. {127, 127} with 23 describes a 32-bit IEEE float
    // and {15, 15} with 10 a 16-bit one. For 16-bit integers the lowest value is -2^15, while the
    // highest is 32767, whose logarithm rounds down to 14; hence {15, 14}, and precision 0 as
    // integers are exact. Low precision answers the same as medium.
    const struct {
        GLenum type;
        GLint range[2];
        GLint precision;
    } cases[] = {
        {GL_LOW_FLOAT, {15, 15}, 10}, {GL_MEDIUM_FLOAT, {15, 15}, 10}, {GL_HIGH_FLOAT, {127, 127}, 23},
        {GL_LOW_INT, {15, 14}, 0},    {GL_MEDIUM_INT, {15, 14}, 0},    {GL_HIGH_INT, {31, 30}, 0},
    };
    // Both stages run through the same table, so their answers must not differ.
    for (GLenum shader : {GLenum(GL_VERTEX_SHADER), GLenum(GL_FRAGMENT_SHADER)}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << shader << " " << c.type);
            // Two range values are expected; the third element is a guard that must keep its -7.
            GLint range[3] = {-1, -1, -7};
            GLint precision = -1;
            glGetShaderPrecisionFormat(shader, c.type, range, &precision);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(range[0], c.range[0]);
            EXPECT_EQ(range[1], c.range[1]);
            EXPECT_EQ(range[2], -7);
            EXPECT_EQ(precision, c.precision);
        }
    }
    // Either output may be absent.
    GLint precision = -1;
    // Each output is left out once while the other is checked, so a null pointer must neither
    // raise an error nor stop the remaining value from being written.
    glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, nullptr, &precision);
    EXPECT_EQ(precision, 23);
    GLint range[2] = {-1, -1};
    glGetShaderPrecisionFormat(GL_VERTEX_SHADER, GL_HIGH_INT, range, nullptr);
    EXPECT_EQ(range[1], 30);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The shader type first: other stages are refused even with a valid
    // precision type.
    const struct {
        GLenum shader;
        GLenum type;
        uint32_t message;
    } errors[] = {
        {GL_COMPUTE_SHADER, GL_HIGH_FLOAT, GLES_MESSAGE_BAD_SHADER_TYPE},
        {GL_GEOMETRY_SHADER, GL_LOW_INT, GLES_MESSAGE_BAD_SHADER_TYPE},
        {GL_COMPUTE_SHADER, 0, GLES_MESSAGE_BAD_SHADER_TYPE},
        {GL_VERTEX_SHADER, GL_LOW_FLOAT - 1, GLES_MESSAGE_BAD_PRECISION_TYPE},
        {GL_FRAGMENT_SHADER, GL_HIGH_INT + 1, GLES_MESSAGE_BAD_PRECISION_TYPE},
    };
    for (const auto &e : errors) {
        SCOPED_TRACE(testing::Message() << std::hex << e.shader << " " << e.type);
        GLint r[2] = {-1, -1};
        GLint p = -1;
        glGetShaderPrecisionFormat(e.shader, e.type, r, &p);
        EXPECT_EQ(ctx_.error_message, e.message);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
        // All three values still hold their starting -1, so a refused call wrote neither the range
        // nor the precision.
        EXPECT_TRUE(r[0] == -1 && r[1] == -1 && p == -1);
    }
}

} // namespace
