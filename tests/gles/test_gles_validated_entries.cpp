// Entries that validate in the entry layer, through the gl* entries on a
// hand-built context: vertex-attribute current values, formats, bindings
// and divisors; the pixel store; query-target properties; the by-region
// barrier; the primitive bounding box; the glDrawTex*OES conversions.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "gles/api/vexa_gles_messages.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "tests/gles/vexa_gles_state_fixture.h"

namespace {

// Calls the public gl* entries on the fixture's hand-built context and reads the outcome straight
// from the context's fields. A refused call is judged by its GL error together with the internal
// message code, which shows which check fired and so in what order checks run. Tests set flags
// such as vertex_state_valid by hand before a call, to see whether the call clears them. vao()
// follows the current binding, so its result changes when a test binds another array.
class GlesValidatedEntriesTest : public GlesStateTest {
  protected:
    void expect_error(GLenum error, uint32_t message)
    {
        // The message is compared before glGetError is called, and is then reset by hand, because
        // expect_no_error requires it to be 0 later in the same test.
        EXPECT_EQ(ctx_.error_message, message);
        EXPECT_EQ(glGetError(), error);
        ctx_.error_message = 0;
    }

    void expect_no_error()
    {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(ctx_.error_message, 0u);
    }

    // Copies 16 bytes, four components of 4 bytes, as raw bits with no conversion. The result
    // makes sense only for an attribute whose type code is float.
    std::vector<float> current(uint32_t index) const
    {
        std::vector<float> v(4);
        memcpy(v.data(), ctx_.current_attribs.values[index], 16);
        return v;
    }

    // A named vertex array the separate-format entries accept.
    void bind_named_vertex_array()
    {
        // Gives the array the nonzero name 7. On the default array the separate-format entries
        // would stop at GLES_MESSAGE_DEFAULT_VERTEX_ARRAY before any other check.
        gles_vertex_array_init(&named_, 7);
        ctx_.bound_vertex_array = &named_;
    }

    gles_vertex_array &vao() { return *ctx_.bound_vertex_array; }

    // Kept as a member because the context points at it after bind_named_vertex_array returns.
    gles_vertex_array named_;
};

TEST_F(GlesValidatedEntriesTest, CurrentValuesKeepTheirTypeCodes)
{
    EXPECT_EQ(current(5), (std::vector<float>{0, 0, 0, 1}));
    glVertexAttrib2f(3, 0.5f, -2.0f);
    // Components the call does not give are filled from (0, 0, 0, 1), so two values leave z at 0
    // and w at 1, and three leave only w at 1.
    EXPECT_EQ(current(3), (std::vector<float>{0.5f, -2.0f, 0, 1}));
    EXPECT_EQ(ctx_.current_attribs.types[3], GLES_ATTRIB_TYPE_FLOAT);
    const GLfloat three[3] = {1, 2, 3};
    glVertexAttrib3fv(4, three);
    EXPECT_EQ(current(4), (std::vector<float>{1, 2, 3, 1}));

    // A type change re-derives the vertex state and is counted; the same
    // type again is not.
    vao().vertex_state_valid = 1;
    // Taken as a baseline, so the checks below count only the changes made from here on.
    const uint32_t changes = ctx_.current_attribs.type_changes;
    glVertexAttribI4ui(6, 1, 2, 3, 4);
    EXPECT_EQ(ctx_.current_attribs.types[6], GLES_ATTRIB_TYPE_UINT);
    EXPECT_EQ(ctx_.current_attribs.values[6][3], 4u);
    EXPECT_EQ(vao().vertex_state_valid, 0u);
    glVertexAttrib4f(6, 1, 1, 1, 1);
    // Attribute 6 went from float to unsigned integer and back to float, which is two changes.
    EXPECT_EQ(ctx_.current_attribs.type_changes, changes + 2);
    vao().vertex_state_valid = 1;
    // A nonzero marker, so that clearing the cache can be seen even when the type stays the same.
    ctx_.current_attribs.cache = 99;
    glVertexAttrib4f(6, 2, 2, 2, 2);
    glVertexAttrib1f(6, 3);
    EXPECT_EQ(ctx_.current_attribs.type_changes, changes + 2);
    EXPECT_EQ(vao().vertex_state_valid, 1u);
    EXPECT_EQ(ctx_.current_attribs.cache, 0u) << "every update clears the cache";
    const GLint ints[4] = {-1, -2, -3, -4};
    // 15 is the last valid index; 16 is refused in the next test.
    glVertexAttribI4iv(15, ints);
    EXPECT_EQ(ctx_.current_attribs.types[15], GLES_ATTRIB_TYPE_INT);
    // Integers are stored as raw 32-bit patterns, so -2 is held as 0xFFFFFFFE and comes back when
    // cast to a signed type.
    EXPECT_EQ(static_cast<int32_t>(ctx_.current_attribs.values[15][1]), -2);
    expect_no_error();
}

TEST_F(GlesValidatedEntriesTest, VertexAttributeErrorsChangeNothing)
{
    // Some rows are wrong in two ways on purpose, to fix the order of checks. Index 16 with a null
    // pointer reports the pointer, and index 99 on the default array reports the array and not the
    // index.
    ExpectRejected({
        {"pointer before index", GLES_API_GLES2, [] { glVertexAttrib4fv(16, nullptr); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NULL_INPUT},
        {"index 16", GLES_API_GLES2, [] { glVertexAttrib1f(16, 0); }, GL_INVALID_VALUE, GLES_MESSAGE_INVALID_INDEX},
        {"integer index 16", GLES_API_GLES2, [] { glVertexAttribI4i(16, 0, 0, 0, 0); }, GL_INVALID_VALUE,
         GLES_MESSAGE_INVALID_INDEX},
        {"integer pointer NULL", GLES_API_GLES2, [] { glVertexAttribI4uiv(0, nullptr); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NULL_INPUT},
        {"float integer array", GLES_API_GLES2, [] { glVertexAttribIPointer(0, 4, GL_FLOAT, 0, nullptr); },
         GL_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE},
        {"format on the default array", GLES_API_GLES2, [] { glVertexAttribFormat(99, 4, GL_FLOAT, 0, 0); },
         GL_INVALID_OPERATION, GLES_MESSAGE_DEFAULT_VERTEX_ARRAY},
        {"binding on the default array", GLES_API_GLES2, [] { glVertexAttribBinding(99, 99); }, GL_INVALID_OPERATION,
         GLES_MESSAGE_DEFAULT_VERTEX_ARRAY},
        {"divisor index 16", GLES_API_GLES2, [] { glVertexAttribDivisor(16, 1); }, GL_INVALID_VALUE,
         GLES_MESSAGE_INVALID_INDEX},
        {"texture unit 8", GLES_API_GLES1, [] { glMultiTexCoord4f(GL_TEXTURE0 + 8, 0, 0, 0, 1); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_TEXTURE_UNIT},
    });
}

TEST_F(GlesValidatedEntriesTest, ArraysAndFormatsReachTheVertexArrayModule)
{
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    // Three floats of 4 bytes make 12.
    EXPECT_EQ(vao().attribs[2].element_size, 12u);
    EXPECT_EQ(vao().attribs[2].integer, 0u);
    glVertexAttribIPointer(2, 3, GL_SHORT, 0, nullptr);
    EXPECT_EQ(vao().attribs[2].type, static_cast<uint32_t>(GL_SHORT));
    EXPECT_EQ(vao().attribs[2].integer, 1u);
    // The call gave stride 0, which means tightly packed: three shorts of 2 bytes make 6.
    EXPECT_EQ(vao().bindings[2].stride, 6u) << "stride 0 reads the element size";
    expect_no_error();

    bind_named_vertex_array();
    // The separate-format entry has its own message for index 16, unlike the
    // GLES_MESSAGE_INVALID_INDEX that the current-value entries report.
    glVertexAttribFormat(16, 4, GL_FLOAT, GL_FALSE, 0);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_ATTRIB_INDEX);
    // Half float is a valid type in GL, but not for an integer format.
    glVertexAttribIFormat(3, 4, GL_HALF_FLOAT, 0);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE);
    glVertexAttribIFormat(3, 4, GL_UNSIGNED_BYTE, 8);
    EXPECT_EQ(vao().attribs[3].relative_offset, 8u);
    EXPECT_EQ(vao().attribs[3].integer, 1u);
    // Goes from an integer format to a float one on the same attribute, so the integer flag must
    // be cleared again and not just set when needed.
    glVertexAttribFormat(3, 2, GL_FLOAT, GL_FALSE, 0);
    EXPECT_EQ(vao().attribs[3].components, 2u);
    EXPECT_EQ(vao().attribs[3].integer, 0u);
    expect_no_error();
}

TEST_F(GlesValidatedEntriesTest, BindingsAndDivisorsMoveAttributes)
{
    bind_named_vertex_array();
    // 16 is one past the last binding. The refused call leaves attribute 2 on binding 2, where the
    // next steps expect to find it.
    glVertexAttribBinding(2, 16);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_BINDING_INDEX);
    vao().vertex_state_valid = 1;
    glVertexAttribBinding(2, 5);
    EXPECT_EQ(vao().attribs[2].binding_index, 5u);
    EXPECT_EQ(vao().bindings[2].attrib_mask, 0u);
    // Each attribute starts on the binding of its own number. After the move binding 5 carries its
    // own attribute and attribute 2, mask 0x24, and binding 2 carries none.
    EXPECT_EQ(vao().bindings[5].attrib_mask, (1u << 2) | (1u << 5));
    EXPECT_EQ(vao().vertex_state_valid, 0u);
    vao().vertex_state_valid = 1;
    glVertexAttribBinding(2, 5);
    EXPECT_EQ(vao().vertex_state_valid, 1u) << "the same binding changes nothing";

    // The divisor entry works on the default array too, and moves the
    // attribute back to its own binding.
    ctx_.bound_vertex_array = &ctx_.default_vertex_array;
    // Puts attribute 3 on a foreign binding first, so that its return to binding 3 can only be the
    // divisor entry's doing.
    gles_vertex_array_move_attrib(&vao(), 3, 9);
    glVertexAttribDivisor(3, 2);
    EXPECT_EQ(vao().attribs[3].binding_index, 3u);
    EXPECT_EQ(vao().bindings[3].divisor, 2u);
    // The mask has one bit for each binding with a nonzero divisor, here bit 3, which is 8.
    EXPECT_EQ(vao().divisor_mask, 1u << 3);
    vao().vertex_state_valid = 1;
    glVertexAttribDivisor(3, 2);
    EXPECT_EQ(vao().vertex_state_valid, 1u) << "an unchanged divisor changes nothing";
    // Going back to 0 clears the binding's bit and is a real change, so the vertex state has to be
    // derived again.
    glVertexAttribDivisor(3, 0);
    EXPECT_EQ(vao().divisor_mask, 0u);
    EXPECT_EQ(vao().vertex_state_valid, 0u);
    GLint divisor = -1;
    glGetIntegeri_v(GL_VERTEX_BINDING_DIVISOR, 3, &divisor);
    EXPECT_EQ(divisor, 0);
    expect_no_error();
}

TEST_F(GlesValidatedEntriesTest, FixedFunctionCurrentValues)
{
    use(GLES_API_GLES1);
    // In this generation the fixed-function values live in the generic attribute slots, colour in
    // 3 and normal in 0, with starting values of their own.
    EXPECT_EQ(current(3), (std::vector<float>{1, 1, 1, 1})) << "colour";
    EXPECT_EQ(current(0), (std::vector<float>{0, 0, 1, 0})) << "normal";
    glNormal3f(0.25f, 0.5f, 0.75f);
    // Three components are given and w becomes 1, although the normal started with w at 0.
    EXPECT_EQ(current(0), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    glMultiTexCoord4f(GL_TEXTURE2, 1, 2, 3, 4);
    // Texture unit 2 lands in slot 8.
    EXPECT_EQ(current(8), (std::vector<float>{1, 2, 3, 4}));
    expect_no_error();
}

TEST_F(GlesValidatedEntriesTest, PixelStoreAcceptsWhatEachGenerationHas)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 3);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_ALIGNMENT);
    // The refused 3 changed nothing: the initial alignment of 4 is still there.
    EXPECT_EQ(gles_get_unpack_alignment(&ctx_), 4u);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    EXPECT_EQ(gles_get_unpack_alignment(&ctx_), 8u);
    EXPECT_EQ(gles_get_pack_alignment(&ctx_), 1u);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 4);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 6);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 2);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 5);
    expect_no_error();
    GLint v = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &v);
    EXPECT_EQ(v, 4);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &v);
    EXPECT_EQ(v, 5);

    // A negative value is refused before the name, by the name's message.
    glPixelStorei(0x1234, -1);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
    // With an acceptable value the same unknown name is now what gets refused.
    glPixelStorei(0x1234, 1);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
    // For an alignment the negative value brings the alignment message, where the unknown name
    // above brought the general one.
    glPixelStorei(GL_PACK_ALIGNMENT, -4);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_ALIGNMENT);

    // The records a transfer reads.
    gles_pixel_store s;
    // 16 and 9 are the transfer's width and height, used wherever the stored state does not apply.
    // The row length of 4 was set and wins; the stored image height of 6 and the 2 skipped images
    // count only for 3D uploads.
    gles_get_unpack_state(&ctx_, &s, 16, 9);
    EXPECT_EQ(s.row_length, 4);
    EXPECT_EQ(s.image_height, 9) << "outside a 3D upload";
    EXPECT_EQ(s.skip_images, 0);
    // Marks the upload as 3D by hand, which brings the stored image height and skipped images into
    // effect.
    ctx_.unpack_is_3d = 1;
    gles_get_unpack_state(&ctx_, &s, 16, 9);
    EXPECT_EQ(s.image_height, 6);
    EXPECT_EQ(s.skip_images, 2);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    gles_get_unpack_state(&ctx_, &s, 16, 9);
    EXPECT_EQ(s.image_height, 9) << "0 means the transfer's height";
    gles_get_pack_state(&ctx_, &s, 16, 9);
    // No pack row length was set, so the width of 16 is used. The unpack row length of 4 must not
    // leak into the pack state.
    EXPECT_EQ(s.row_length, 16);
    EXPECT_EQ(s.skip_pixels, 5);
    EXPECT_EQ(s.image_height, 9);

    use(GLES_API_GLES1);
    // This generation has only the two alignments, so the row length is now an unknown name.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 4);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
    glPixelStorei(GL_UNPACK_ALIGNMENT, -1);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_ALIGNMENT);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    EXPECT_EQ(gles_get_pack_alignment(&ctx_), 2u);
}

TEST_F(GlesValidatedEntriesTest, QueryTargetsReportCounterBitsAndTheActiveQuery)
{
    GLint v = 0;
    glGetQueryivEXT(GL_TIMESTAMP_EXT, GL_QUERY_COUNTER_BITS_EXT, &v);
    EXPECT_EQ(v, 64);
    glGetQueryiv(GL_ANY_SAMPLES_PASSED, GL_QUERY_COUNTER_BITS_EXT, &v);
    EXPECT_EQ(v, 32);
    glGetQueryiv(GL_PRIMITIVES_GENERATED, GL_CURRENT_QUERY, &v);
    EXPECT_EQ(v, 0) << "no active query";
    // The active query's name is the query module's (tested with it).
    expect_no_error();
    // Both the target and the pointer are bad; the target is reported, so it is checked first.
    glGetQueryiv(GL_TEXTURE_2D, GL_CURRENT_QUERY, nullptr);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
    // The target is valid this time, which lets the null output be reached and reported.
    glGetQueryiv(GL_TIME_ELAPSED_EXT, GL_CURRENT_QUERY, nullptr);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
    v = 5;
    glGetQueryiv(GL_TIME_ELAPSED_EXT, GL_QUERY_RESULT, &v);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
    // The refused query leaves the caller's variable alone.
    EXPECT_EQ(v, 5);
}

TEST_F(GlesValidatedEntriesTest, RegionBarriersAcceptTheirBitsOnly)
{
    const struct {
        // GL_ALL_BARRIER_BITS is accepted as a value of its own, though it includes bits that are
        // refused by themselves. In the last row the uniform bit is valid by region but the
        // buffer-update bit is not, and one bad bit refuses the whole call.
        GLbitfield bits;
        bool accepted;
    } cases[] = {
        {GL_ALL_BARRIER_BITS, true},
        {GL_FRAMEBUFFER_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT, true},
        {0, false},
        {GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, false},
        {GL_UNIFORM_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        glMemoryBarrierByRegion(c.bits);
        // What an accepted barrier records is the dispatch tests' matter.
        if (c.accepted)
            expect_no_error();
        else
            expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_BARRIER_BITS);
    }
}

TEST_F(GlesValidatedEntriesTest, BoundingBoxIsTakenAsGivenAndMarkedEveryTime)
{
    // The minimum of 5 lies above the maximum of -5. The entry neither refuses nor reorders the
    // corners, so all eight values must come back in the order given.
    glPrimitiveBoundingBox(5, 5, 5, 1, -5, -5, -5, 1);
    expect_no_error();
    GLfloat box[8];
    glGetFloatv(GL_PRIMITIVE_BOUNDING_BOX, box);
    const GLfloat expected[8] = {5, 5, 5, 1, -5, -5, -5, 1};
    EXPECT_EQ(memcmp(box, expected, sizeof(box)), 0);
    const gles_primitive_block &pb = fs_.blocks.primitive_block;
    EXPECT_EQ(memcmp(pb.bounding_box, expected, sizeof(expected)), 0);
    EXPECT_EQ(memcmp(pb.packed_bounding_box, expected, sizeof(expected)), 0);
    EXPECT_NE(fs_.change_mask & GLES_STATE_CHANGE_PRIMITIVE, 0u);
    // Cleared so that the second call's mark can be told from the first one's.
    fs_.change_mask = 0;
    glPrimitiveBoundingBoxOES(5, 5, 5, 1, -5, -5, -5, 1);
    EXPECT_NE(fs_.change_mask & GLES_STATE_CHANGE_PRIMITIVE, 0u) << "unchanged values mark too";
}

// "<width> is less than or equal to 0", and the same of <height>.
const uint32_t kWidth = 125;
// Kept apart from the width's number so that an entry which swapped the two sizes would be caught
// by its message.
const uint32_t kHeight = 126;

TEST_F(GlesValidatedEntriesTest, DrawTextureEntriesConvertTheirArguments)
{
    use(GLES_API_GLES1);
    // The size checks see each entry's width and height where the body
    // expects them (what is drawn is checked on a real context).
    const GLint ints[5] = {-2, 3, 0, 0, 10};
    const GLshort shorts[5] = {-2, 3, 0, 10, 0};
    // 16.16 fixed point: 10 << 16 is 10.0, and a raw -1 is -1/65536, tiny but still below 0 and so
    // refused. The -2 is multiplied because shifting a negative value left is not well defined in
    // older C++.
    const GLfixed fixed[5] = {-2 * 65536, 3 << 16, 0, -1, 10 << 16};
    const GLfloat floats[5] = {-2, 3, 0, 10, -0.5f};
    const std::vector<std::tuple<const char *, std::function<void()>, uint32_t>> calls = {
        {"i", [] { glDrawTexiOES(-2, 3, 0, 0, 10); }, kWidth},
        {"iv", [&] { glDrawTexivOES(ints); }, kWidth},
        {"s", [] { glDrawTexsOES(-2, 3, 0, 10, 0); }, kHeight},
        {"sv", [&] { glDrawTexsvOES(shorts); }, kHeight},
        {"x", [] { glDrawTexxOES(-2 * 65536, 3 << 16, 0, 10 << 16, -1); }, kHeight},
        {"xv", [&] { glDrawTexxvOES(fixed); }, kWidth},
        {"f", [] { glDrawTexfOES(-2, 3, 0, -1, 10); }, kWidth},
        {"fv", [&] { glDrawTexfvOES(floats); }, kHeight},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(std::get<0>(c));
        std::get<1>(c)();
        expect_error(GL_INVALID_VALUE, std::get<2>(c));
    }
    // The unary plus turns each lambda into a plain function pointer, which gives the braced list
    // the single element type it needs.
    for (auto call : {+[] { glDrawTexivOES(nullptr); }, +[] { glDrawTexsvOES(nullptr); },
                      +[] { glDrawTexxvOES(nullptr); }, +[] { glDrawTexfvOES(nullptr); }}) {
        call();
        expect_error(GL_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
    }

    // glTexParameterx passes the value on unconverted: 1 is no base level 0
    // of an external texture, where 1/65536 would have been.
    glTexParameterx(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_BASE_LEVEL, 1);
    expect_error(GL_INVALID_OPERATION, GLES_MESSAGE_BAD_PARAM);
}

} // namespace
