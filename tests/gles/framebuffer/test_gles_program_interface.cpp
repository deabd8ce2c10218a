// The interface queries of linked programs: the combined uniform index
// space (samplers first), the GL types of variables, names found without
// their "[0]", hidden driver names, the resource property table with its
// errors that write nothing, and the queries of unlinked programs.

#include <string.h>

#include <string>

#include "gles/framebuffer/vexa_gles_program_interface.h"
#include "programs/link/vexa_cpom_symbol.h"
#include "tests/gles/framebuffer/vexa_gles_program_fixture.h"

namespace {

// Links one program whose interface is small enough to count by hand, then asks about it by index,
// by name and by property. The fixture does the linking before each of its tests, and those tests
// share the numbering it yields: two samplers, then tint at index 2, six uniforms in all. Outputs
// are preset to values no correct answer has, mostly -7, -1 or '#', so a check can tell a written
// result from an untouched one. The last test needs no program and feeds hand-built symbols
// straight to the type mapping.
const GlesProgramTest::Error kNoError = {GLES_ERROR_NONE, ""};

// The fragment shader does not read v; it is there to be captured by transform feedback. The two
// inputs give the attribute count of 2.
const char kVertex[] = "#version 310 es\n"
                       "//! in vec4 position\n"
                       "//! in vec2 coords\n"
                       "//! out vec4 v[2]\n";
// Six active uniforms: two samplers, tint, rotation, weights counted once, and the block member
// direction. Index 6 is therefore the first invalid one, which the error checks rely on.
const char kFragment[] = "#version 310 es\n"
                         "//! out vec4 colour\n"
                         "//! uniform sampler2D albedo\n"
                         "//! uniform samplerCube sky\n"
                         "//! uniform vec4 tint\n"
                         "//! uniform mat3 rotation\n"
                         "//! uniform float weights[4]\n"
                         "//! block Light vec4 direction\n";

class GlesProgramInterfaceTest : public GlesDeclaredProgramTest {
  protected:
    void SetUp() override
    {
        GlesDeclaredProgramTest::SetUp();
        program_ = gles_program_create(a_);
        const GLchar *varyings[] = {"v[0]"};
        // Varyings to capture take effect at the next link, so they have to be named before
        // gles_program_link. Named later, v[0] would be absent from the linked interface.
        gles_program_transform_feedback_varyings(a_, program_, 1, varyings, GL_INTERLEAVED_ATTRIBS);
        for (auto s : {std::make_pair(GL_VERTEX_SHADER, kVertex), std::make_pair(GL_FRAGMENT_SHADER, kFragment)}) {
            GLuint shader = Shader(a_, s.first, s.second);
            gles_program_attach_shader(a_, program_, shader);
            // GL only marks an attached shader for deletion, so it stays usable for the link and
            // goes away once nothing holds it.
            gles_shader_delete(a_, shader);
        }
        gles_program_link(a_, program_);
        // A fatal failure in SetUp keeps the test body from running, so the tests may take a
        // linked program for granted.
        ASSERT_EQ(ProgramInt(a_, program_, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program_);
        ASSERT_EQ(take_error(a_), kNoError);
    }

    struct Active {
        std::string name;
        GLint size;
        GLenum type;
    };
    // Reads one uniform and checks on the way that the reported length excludes the terminating
    // null. An unwritten length stays -1, which as size_t matches no name, so the check fails
    // instead of passing by accident.
    Active ActiveUniform(GLuint index)
    {
        char name[64] = {};
        GLsizei length = -1;
        Active a{"", -7, 0};
        gles_program_get_active_uniform(a_, program_, index, sizeof name, &length, &a.size, &a.type, name);
        a.name = name;
        EXPECT_EQ(size_t(length), a.name.size());
        return a;
    }

    GLuint program_ = 0;
};

TEST_F(GlesProgramInterfaceTest, UniformsAreNumberedSamplersFirstAndReportTheirGlTypes)
{
    EXPECT_EQ(ProgramInt(a_, program_, GL_ACTIVE_UNIFORMS), 6);
    Active first = ActiveUniform(0), second = ActiveUniform(1);
    EXPECT_EQ(take_error(a_), kNoError);
    // The two samplers, in either order, then the default block.
    EXPECT_NE(first.name, second.name);
    // The order of the two samplers is not fixed, so the expected type is picked by the name that
    // came back. Together with the check that the names differ, this proves both are present.
    for (const Active &sampler : {first, second}) {
        ASSERT_TRUE(sampler.name == "albedo" || sampler.name == "sky") << sampler.name;
        EXPECT_EQ(sampler.type, sampler.name == "albedo" ? GLenum(GL_SAMPLER_2D) : GLenum(GL_SAMPLER_CUBE));
        EXPECT_EQ(sampler.size, 1);
    }
    // The name given here must also come back from the query, so the array is listed as weights[0]
    // and reports its four elements as size. Indices have to be at least 2 because the samplers
    // take 0 and 1.
    struct Case {
        const char *name;
        GLenum type;
        GLint size;
    } cases[] = {
        {"tint", GL_FLOAT_VEC4, 1},
        {"rotation", GL_FLOAT_MAT3, 1},
        {"weights[0]", GL_FLOAT, 4},
        {"direction", GL_FLOAT_VEC4, 1},
    };
    for (const Case &c : cases) {
        GLuint index = gles_program_get_resource_index(a_, program_, GL_UNIFORM, c.name);
        ASSERT_NE(index, GL_INVALID_INDEX) << c.name;
        EXPECT_GE(index, 2u) << c.name;
        Active a = ActiveUniform(index);
        EXPECT_EQ(a.name, c.name);
        EXPECT_EQ(a.type, c.type) << c.name;
        EXPECT_EQ(a.size, c.size) << c.name;
    }
    EXPECT_EQ(gles_program_get_resource_index(a_, program_, GL_UNIFORM, "tint"), 2u) << "first default-block uniform";
    EXPECT_EQ(gles_program_get_resource_index(a_, program_, GL_UNIFORM, "weights"),
              gles_program_get_resource_index(a_, program_, GL_UNIFORM, "weights[0]"));
    EXPECT_EQ(take_error(a_), kNoError);

    // Truncated names report what was copied; an index past the end fails.
    char name[4];
    GLsizei length = -1;
    GLint size = -7;
    GLenum type = 0;
    // Index 2 is tint. Four bytes hold three characters and the null, so the name is cut to "tin"
    // and the length is 3, the characters copied, not the 4 of the full name.
    gles_program_get_active_uniform(a_, program_, 2, sizeof name, &length, &size, &type, name);
    EXPECT_STREQ(name, "tin");
    EXPECT_EQ(length, 3);
    gles_program_get_active_uniform(a_, program_, 6, sizeof name, &length, &size, &type, name);
    EXPECT_EQ(take_error(a_),
              Error(GLES_ERROR_INVALID_VALUE, "<index> is greater than or equal to GL_ACTIVE_UNIFORMS"));
    gles_program_get_active_uniform(a_, program_, 0, 4, &length, &size, &type, nullptr);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "output buffer pointer is NULL"));
    gles_program_get_active_uniform(a_, program_, 0, -1, &length, &size, &type, name);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<bufSize> is less than 0"));
}

TEST_F(GlesProgramInterfaceTest, AttributesAndLocationsByName)
{
    EXPECT_EQ(ProgramInt(a_, program_, GL_ACTIVE_ATTRIBUTES), 2);
    char name[32];
    GLint size = -7;
    GLenum type = 0;
    GLsizei length = -1;
    GLuint coords = gles_program_get_resource_index(a_, program_, GL_PROGRAM_INPUT, "coords");
    // Also catches a name that was not found, since GL_INVALID_INDEX is the largest unsigned
    // value.
    ASSERT_LT(coords, 2u);
    gles_program_get_active_attrib(a_, program_, coords, sizeof name, &length, &size, &type, name);
    EXPECT_STREQ(name, "coords");
    EXPECT_EQ(length, 6);
    EXPECT_EQ(type, GLenum(GL_FLOAT_VEC2));
    EXPECT_EQ(size, 1);
    EXPECT_EQ(take_error(a_), kNoError);
    gles_program_get_active_attrib(a_, program_, 2, sizeof name, &length, &size, &type, name);
    EXPECT_EQ(take_error(a_),
              Error(GLES_ERROR_INVALID_VALUE, "<index> is greater than or equal to GL_ACTIVE_ATTRIBUTES"));

    // The compiler stand-in gives every input binary address 0, so the
    // two inputs cannot be told apart by location here.
    GLint position = gles_program_get_attrib_location(a_, program_, "position");
    EXPECT_GE(position, 0);
    EXPECT_EQ(gles_program_get_resource_location(a_, program_, GL_PROGRAM_INPUT, "position"), position);
    // An unknown name is an ordinary answer of -1. The error check further down confirms that this
    // and the other failed lookups raised nothing.
    EXPECT_EQ(gles_program_get_attrib_location(a_, program_, "missing"), -1);
    EXPECT_EQ(gles_program_get_frag_data_location(a_, program_, "colour"), 0);
    EXPECT_EQ(gles_program_get_frag_data_location(a_, program_, ""), -1);
    GLint tint = gles_program_get_uniform_location(a_, program_, "tint");
    EXPECT_GE(tint, 0);
    EXPECT_EQ(gles_program_get_resource_location(a_, program_, GL_UNIFORM, "tint"), tint);
    EXPECT_EQ(gles_program_get_uniform_location(a_, program_, "direction"), -1) << "block members have none";
    EXPECT_EQ(gles_program_get_resource_location(a_, program_, GL_UNIFORM, "gl_Anything"), -1);
    EXPECT_EQ(take_error(a_), kNoError);
    // Uniform blocks have no locations, so the interface itself is refused with an error, unlike
    // an unknown name in an interface that does have them.
    EXPECT_EQ(gles_program_get_resource_location(a_, program_, GL_UNIFORM_BLOCK, "Light"), -1);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<programInterface> is invalid"));

    GLuint unlinked = gles_program_create(a_);
    EXPECT_EQ(gles_program_get_uniform_location(a_, unlinked, "tint"), -1);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
    EXPECT_EQ(gles_program_get_attrib_location(a_, unlinked, "position"), -1);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
    // An unlinked program has no active attributes, so even index 0 is out of range. That makes
    // this INVALID_VALUE, where the location queries above give INVALID_OPERATION.
    gles_program_get_active_attrib(a_, unlinked, 0, sizeof name, &length, &size, &type, name);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_VALUE);
}

TEST_F(GlesProgramInterfaceTest, ResourceIndicesSkipHiddenNamesAndFindVaryingsWithoutTheirSubscript)
{
    // A hidden driver name gets the same answer as a name that does not exist: GL_INVALID_INDEX
    // and no error.
    EXPECT_EQ(gles_program_get_resource_index(a_, program_, GL_UNIFORM, "gl_vexa_ColorSpaceCoeffFragment"),
              GL_INVALID_INDEX);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(gles_program_get_resource_index(a_, program_, GL_TRANSFORM_FEEDBACK_VARYING, "v"), 0u);
    EXPECT_EQ(gles_program_get_resource_index(a_, program_, GL_TRANSFORM_FEEDBACK_VARYING, "v[0]"), 0u);
    EXPECT_EQ(gles_program_get_resource_index(a_, program_, GL_TRANSFORM_FEEDBACK_VARYING, "w"), GL_INVALID_INDEX);
    EXPECT_EQ(gles_program_get_resource_index(a_, program_, GL_UNIFORM_BLOCK, "Light"), 0u);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(gles_program_get_resource_index(a_, program_, GL_UNIFORM, nullptr), GL_INVALID_INDEX);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "output buffer pointer is NULL"));
    // Atomic counter buffers cannot be looked up by name, so the interface is rejected even though
    // tint is a valid uniform name.
    EXPECT_EQ(gles_program_get_resource_index(a_, program_, GL_ATOMIC_COUNTER_BUFFER, "tint"), GL_INVALID_INDEX);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<programInterface> is invalid"));

    char name[8];
    memset(name, '#', sizeof name);
    GLsizei length = -1;
    gles_program_get_resource_name(a_, program_, GL_TRANSFORM_FEEDBACK_VARYING, 0, sizeof name, &length, name);
    EXPECT_STREQ(name, "v[0]");
    EXPECT_EQ(length, 4);
    // With a bufSize of 0 there is nothing to copy, so a null name is accepted and the length
    // becomes 0. In the uniform query above, a null name with a bufSize of 4 is an error.
    gles_program_get_resource_name(a_, program_, GL_UNIFORM_BLOCK, 0, 0, &length, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(take_error(a_), kNoError);
    gles_program_get_resource_name(a_, program_, GL_TRANSFORM_FEEDBACK_VARYING, 1, sizeof name, &length, name);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE,
                                    "<index> is greater than or equal to GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS"));

    // Transform-feedback varyings by index: bufSize 0 copies nothing.
    memset(name, '#', sizeof name);
    length = -1;
    GLsizei size = -7;
    GLenum type = 0;
    gles_program_get_transform_feedback_varying(a_, program_, 0, 0, &length, &size, &type, name);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(length, 0);
    // Not even a terminating null may be written when bufSize is 0, so the fill character has to
    // survive.
    EXPECT_EQ(name[0], '#');
    gles_program_get_transform_feedback_varying(a_, program_, 0, -1, &length, &size, &type, name);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<bufSize> is less than 0"));
}

TEST_F(GlesProgramInterfaceTest, ResourcePropertiesWriteNothingAfterAnError)
{
    GLuint tint = gles_program_get_resource_index(a_, program_, GL_UNIFORM, "tint");
    GLuint direction = gles_program_get_resource_index(a_, program_, GL_UNIFORM, "direction");
    GLint tint_location = gles_program_get_uniform_location(a_, program_, "tint");
    // Name lengths include the null: tint gives 5, Light 6 and v[0] 5. A uniform outside any block
    // answers -1 for block index, offset and array stride, while direction sits in block 0 at
    // offset 0 but has no location. The block's data size is its single vec4, 4 floats of 4 bytes
    // = 16.
    struct Case {
        GLenum interface;
        GLuint index;
        GLenum prop;
        GLint value;
    } cases[] = {
        {GL_UNIFORM, tint, GL_NAME_LENGTH, 5},
        {GL_UNIFORM, tint, GL_TYPE, GL_FLOAT_VEC4},
        {GL_UNIFORM, tint, GL_BLOCK_INDEX, -1},
        {GL_UNIFORM, tint, GL_OFFSET, -1},
        {GL_UNIFORM, tint, GL_ARRAY_STRIDE, -1},
        {GL_UNIFORM, tint, GL_IS_ROW_MAJOR, 0},
        {GL_UNIFORM, tint, GL_ATOMIC_COUNTER_BUFFER_INDEX, -1},
        {GL_UNIFORM, tint, GL_LOCATION, tint_location},
        {GL_UNIFORM, tint, GL_REFERENCED_BY_FRAGMENT_SHADER, 1},
        {GL_UNIFORM, tint, GL_REFERENCED_BY_VERTEX_SHADER, 0},
        {GL_UNIFORM, direction, GL_BLOCK_INDEX, 0},
        {GL_UNIFORM, direction, GL_OFFSET, 0},
        {GL_UNIFORM, direction, GL_LOCATION, -1},
        {GL_UNIFORM_BLOCK, 0, GL_NAME_LENGTH, 6},
        {GL_UNIFORM_BLOCK, 0, GL_NUM_ACTIVE_VARIABLES, 1},
        {GL_UNIFORM_BLOCK, 0, GL_ACTIVE_VARIABLES, GLint(direction)},
        {GL_UNIFORM_BLOCK, 0, GL_BUFFER_DATA_SIZE, 16},
        {GL_TRANSFORM_FEEDBACK_VARYING, 0, GL_NAME_LENGTH, 5},
    };
    for (const Case &c : cases) {
        GLint value = -7;
        GLsizei length = -1;
        gles_program_get_resource_iv(a_, program_, c.interface, c.index, 1, &c.prop, 1, &length, &value);
        EXPECT_EQ(take_error(a_), kNoError) << c.prop;
        EXPECT_EQ(value, c.value) << c.interface << " " << c.prop;
        EXPECT_EQ(length, 1);
    }

    // bufSize 1 with two properties: one value.
    const GLenum two[] = {GL_TYPE, GL_ARRAY_SIZE};
    GLint values[2] = {-7, -7};
    GLsizei length = -1;
    gles_program_get_resource_iv(a_, program_, GL_UNIFORM, tint, 2, two, 1, &length, values);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(values[0], GL_FLOAT_VEC4);
    // The second property is valid but has no room, so its slot keeps the preset value and no
    // error is raised.
    EXPECT_EQ(values[1], -7);

    // A property of another interface, or no property at all, writes
    // nothing, even after values that were fine.
    struct Bad {
        GLenum second;
        GlesProgramTest::Error error;
    } bad[] = {
        {GL_BUFFER_BINDING, {GLES_ERROR_INVALID_OPERATION, "<pname> is not an accepted value"}},
        {GL_IS_PER_PATCH, {GLES_ERROR_INVALID_OPERATION, "<pname> is not an accepted value"}},
        {GL_TEXTURE_2D, {GLES_ERROR_INVALID_ENUM, "<pname> is not an accepted value"}},
    };
    for (const Bad &b : bad) {
        const GLenum props[] = {GL_TYPE, b.second};
        // The earlier call left a type in values[0]. Without this reset, the check that the valid
        // first property was not written either would have nothing to detect.
        values[0] = values[1] = -7;
        length = -1;
        gles_program_get_resource_iv(a_, program_, GL_UNIFORM, tint, 2, props, 2, &length, values);
        EXPECT_EQ(take_error(a_), b.error) << b.second;
        EXPECT_EQ(values[0], -7);
        EXPECT_EQ(length, -1);
    }
    gles_program_get_resource_iv(a_, program_, GL_UNIFORM, 6, 1, two, 1, &length, values);
    EXPECT_EQ(take_error(a_),
              Error(GLES_ERROR_INVALID_VALUE, "<index> is greater than or equal to GL_ACTIVE_UNIFORMS"));
    gles_program_get_resource_iv(a_, program_, GL_UNIFORM, tint, 0, two, 1, &length, values);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<propCount> is 0 or negative"));
    gles_program_get_resource_iv(a_, program_, GL_UNIFORM, tint, 1, two, -1, &length, values);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "<bufSize> is less than 0"));

    // glGetActiveUniformsiv goes through the same table: all or nothing.
    GLuint indices[2] = {tint, direction};
    GLint offsets[2] = {-7, -7};
    gles_program_get_active_uniforms_iv(a_, program_, 2, indices, GL_UNIFORM_BLOCK_INDEX, offsets);
    EXPECT_EQ(take_error(a_), kNoError);
    EXPECT_EQ(offsets[0], -1);
    EXPECT_EQ(offsets[1], 0);
    // The same property read through gles_program_get_resource_iv is -1 for tint in the table
    // above; this query reports 0.
    gles_program_get_active_uniforms_iv(a_, program_, 2, indices, GL_UNIFORM_ARRAY_STRIDE, offsets);
    EXPECT_EQ(offsets[0], 0) << "plain uniforms have stride 0 here";
    // Puts a bad index after a good one. The type of tint could be answered, yet offsets[0] must
    // keep -7, which shows that nothing is stored unless the whole list is valid.
    indices[1] = 6;
    offsets[0] = offsets[1] = -7;
    gles_program_get_active_uniforms_iv(a_, program_, 2, indices, GL_UNIFORM_TYPE, offsets);
    EXPECT_EQ(take_error(a_),
              Error(GLES_ERROR_INVALID_VALUE, "<index> is greater than or equal to GL_ACTIVE_UNIFORMS"));
    EXPECT_EQ(offsets[0], -7);
    // A count of 1 leaves the bad second index unread, so the error here comes from the property
    // name.
    gles_program_get_active_uniforms_iv(a_, program_, 1, indices, GL_TEXTURE_2D, offsets);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<pname> is not an accepted value"));
    EXPECT_EQ(offsets[0], -7);
}

TEST_F(GlesProgramInterfaceTest, InterfaceCountsAndTheirErrors)
{
    // Maximum name lengths include the null, so weights[0] gives 11 and position gives 9.
    // Interfaces with no resources answer 0 without an error.
    struct Case {
        GLenum interface;
        GLenum pname;
        GLint value;
    } cases[] = {
        {GL_UNIFORM, GL_ACTIVE_RESOURCES, 6},
        {GL_UNIFORM, GL_MAX_NAME_LENGTH, GLint(strlen("weights[0]") + 1)},
        {GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, 1},
        {GL_UNIFORM_BLOCK, GL_MAX_NUM_ACTIVE_VARIABLES, 1},
        {GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, 2},
        {GL_PROGRAM_INPUT, GL_MAX_NAME_LENGTH, GLint(strlen("position") + 1)},
        {GL_PROGRAM_OUTPUT, GL_ACTIVE_RESOURCES, 1},
        {GL_TRANSFORM_FEEDBACK_VARYING, GL_ACTIVE_RESOURCES, 1},
        {GL_TRANSFORM_FEEDBACK_VARYING, GL_MAX_NAME_LENGTH, 5},
        {GL_SHADER_STORAGE_BLOCK, GL_MAX_NAME_LENGTH, 0},
        {GL_ATOMIC_COUNTER_BUFFER, GL_ACTIVE_RESOURCES, 0},
    };
    GLuint unlinked = gles_program_create(a_);
    for (const Case &c : cases) {
        GLint value = -7;
        gles_program_get_interface_iv(a_, program_, c.interface, c.pname, &value);
        EXPECT_EQ(value, c.value) << c.interface << " " << c.pname;
        // The variable still holds the linked program's answer, so in the rows with a nonzero
        // value the 0 proves that this query really wrote it.
        gles_program_get_interface_iv(a_, unlinked, c.interface, c.pname, &value);
        EXPECT_EQ(value, 0) << "unlinked " << c.interface;
    }
    EXPECT_EQ(take_error(a_), kNoError);
    GLint value = -7;
    // These four calls separate two kinds of refusal. A known interface paired with a query it
    // does not support gives INVALID_OPERATION; an unknown interface or an unknown query gives
    // INVALID_ENUM. The -7 is checked once at the end and covers all four.
    gles_program_get_interface_iv(a_, program_, GL_UNIFORM, GL_MAX_NUM_ACTIVE_VARIABLES, &value);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION, "<programInterface> is invalid"));
    gles_program_get_interface_iv(a_, program_, GL_ATOMIC_COUNTER_BUFFER, GL_MAX_NAME_LENGTH, &value);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
    gles_program_get_interface_iv(a_, program_, GL_TEXTURE_2D, GL_ACTIVE_RESOURCES, &value);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<programInterface> is invalid"));
    gles_program_get_interface_iv(a_, program_, GL_UNIFORM, GL_TEXTURE_2D, &value);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_ENUM, "<pname> is not an accepted value"));
    EXPECT_EQ(value, -7);
}

// Runs without the fixture or a context, because the mapping needs nothing but the symbol it is
// given.
TEST(GlesVariableType, ShapesMapToGlTypes)
{
    // A matrix lists columns before rows, so 2 and 3 give GL_FLOAT_MAT2x3, and a single column of
    // three rows counts as a vec3. Sampler kind 8 maps to the same type with or without the 0x80
    // bit. Kind 10 leaves the type untouched, yet the size is still set to 1.
    struct Case {
        uint32_t kind;
        int32_t b;      // vector size or columns
        uint32_t c;     // matrix rows or sampler kind
        uint32_t array; // 0: not an array
        uint32_t type;  // expected, 0 for untouched
        int32_t size;
    } cases[] = {
        {CPOM_KIND_FLOAT, 1, 0, 0, GL_FLOAT, 1},
        {CPOM_KIND_FLOAT, 3, 0, 0, GL_FLOAT_VEC3, 1},
        {CPOM_KIND_INT, 2, 0, 0, GL_INT_VEC2, 1},
        {CPOM_KIND_BOOL, 4, 0, 0, GL_BOOL_VEC4, 1},
        {CPOM_KIND_UINT, 1, 0, 3, GL_UNSIGNED_INT, 3},
        {CPOM_KIND_MATRIX, 1, 3, 0, GL_FLOAT_VEC3, 1},
        {CPOM_KIND_MATRIX, 2, 3, 0, GL_FLOAT_MAT2x3, 1},
        {CPOM_KIND_MATRIX, 4, 3, 0, GL_FLOAT_MAT4x3, 1},
        {CPOM_KIND_MATRIX, 4, 4, 2, GL_FLOAT_MAT4, 2},
        {CPOM_KIND_ATOMIC_COUNTER, 0, 0, 0, GL_UNSIGNED_INT_ATOMIC_COUNTER, 1},
        {CPOM_KIND_SAMPLER, 0, 8, 0, GL_SAMPLER_2D_SHADOW, 1},
        {CPOM_KIND_SAMPLER, 0, 8 | 0x80, 0, GL_SAMPLER_2D_SHADOW, 1},
        {CPOM_KIND_SAMPLER, 0, 60, 0, GL_UNSIGNED_INT_IMAGE_CUBE, 1},
        {CPOM_KIND_SAMPLER, 0, 89, 0, 0x8BE7 /* GL_SAMPLER_EXTERNAL_2D_Y2Y_EXT */, 1},
        {CPOM_KIND_SAMPLER, 0, 10, 0, 0, 1},
    };
    for (const Case &c : cases) {
        cpom_symbol element = {};
        element.kind = c.kind;
        element.b = c.b;
        if (c.kind == CPOM_KIND_MATRIX)
            element.c.rows = c.c;
        element.sampler_type = c.c;
        // An array symbol wraps the element symbol, so the type has to come from the element and
        // the size from the array. The row with CPOM_KIND_UINT and 3 expects GL_UNSIGNED_INT with
        // size 3. For rows with array 0 this symbol is filled in but not passed.
        cpom_symbol array = {};
        array.kind = CPOM_KIND_ARRAY;
        array.a.element = &element;
        array.c.array_size = c.array;
        // Zero marks a type the call did not write, which the last row expects, and -7 does the
        // same for the size.
        uint32_t type = 0;
        int32_t size = -7;
        gles_variable_get_gl_type(c.array != 0 ? &array : &element, &type, &size);
        EXPECT_EQ(type, c.type) << c.kind << " " << c.b << " " << c.c;
        EXPECT_EQ(size, c.size);
    }
}

} // namespace
