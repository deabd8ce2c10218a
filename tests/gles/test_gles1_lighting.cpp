// OpenGL ES 1.1 lights, materials and the light model through the gl*
// entries on a real context: what is stored, what reaches the constant
// block as halves, the eye-space transforms, the lighting mark and the
// errors in their order.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cmath>
#include <functional>
#include <vector>

#include "gles/api/vexa_gles_messages.h"
#include "tests/gles/vexa_gles1_context_fixture.h"

namespace {

// Checks OpenGL ES 1.1 lighting by setting lights, materials and the light model through gl*
// calls, then reading them back through the getters, the fixed-function state and the constant
// block. Some values, such as emission, shininess and the light model ambient, go into the block
// at once, while others only raise the lighting dirty flag. Tests therefore clear that flag before
// a call and look at it afterwards. Refused calls are listed as Rejected entries and run through
// expect_rejected, which compares the state before and after each one.
struct Rejected {
    const char *what;
    std::function<void()> call;
    GLenum error;
    uint32_t message;
};

// Makes the context current for each test and adds helpers for the dirty flag, for runs of halves
// in the constant block and for refused calls.
class Gles1LightingTest : public Gles1ContextTest {
  protected:
    void SetUp() override
    {
        Gles1ContextTest::SetUp();
        make_current();
    }

    bool dirty() const { return (ff_->flags & GLES1_FLAG_LIGHTING_DIRTY) != 0; }
    // Call this before the setter under test: a new context starts dirty, so without it a missing
    // mark would go unnoticed.
    void clean() { ff_->flags &= ~GLES1_FLAG_LIGHTING_DIRTY; }

    // The offset is in bytes and the values are packed halves, so value i is read at offset + 2 x
    // i.
    void expect_halves(uint32_t offset, std::vector<float> values)
    {
        for (size_t i = 0; i < values.size(); i++)
            EXPECT_EQ(half_at(ff_->constants, offset + 2 * static_cast<uint32_t>(i)), half(values[i]))
                << "half " << i << " at " << offset;
    }

    // Each call reports its error and message and changes no lighting state.
    void expect_rejected(const std::vector<Rejected> &cases)
    {
        for (const Rejected &c : cases) {
            SCOPED_TRACE(c.what);
            gles1_fixed_state before = *ff_;
            // A copy is needed because the call under test would write to the live block. The
            // comparison is byte for byte, so even a rewrite to a nearly equal value fails.
            std::vector<uint8_t> constants(ff_->constants, ff_->constants + GLES1_CONSTANT_BLOCK_SIZE);
            c.call();
            expect_error(c.error, c.message);
            EXPECT_EQ(memcmp(&before, ff_, sizeof(before)), 0);
            EXPECT_EQ(memcmp(constants.data(), ff_->constants, constants.size()), 0);
        }
    }
};

TEST_F(Gles1LightingTest, NewContextHasTheDefaultLightsAndMaterial)
{
    GLfloat v[4];
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 1, 1, 1}));
    // Only light 0 starts with a white diffuse colour; light 1 stands for the others, which start
    // black.
    glGetLightfv(GL_LIGHT1, GL_DIFFUSE, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0, 0, 0, 0}));
    // w is 0, so the default light is directional and shines along the z axis.
    glGetLightfv(GL_LIGHT7, GL_POSITION, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0, 0, 1, 0}));
    glGetLightfv(GL_LIGHT3, GL_SPOT_DIRECTION, v);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{0, 0, -1}));
    glGetLightfv(GL_LIGHT3, GL_SPOT_CUTOFF, v);
    EXPECT_EQ(v[0], 180.0f);
    // The cosine of the cutoff is kept beside the angle: cos 180 degrees = -1.
    EXPECT_EQ(ff_->lights[3].spot_cos_cutoff, -1.0f);
    glGetLightfv(GL_LIGHT2, GL_CONSTANT_ATTENUATION, v);
    EXPECT_EQ(v[0], 1.0f);
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0.2f, 0.2f, 0.2f, 1.0f}));
    glGetMaterialfv(GL_BACK, GL_DIFFUSE, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0.8f, 0.8f, 0.8f, 1.0f}));
    EXPECT_EQ(ff_->light_model_ambient[0], 0.2f);
    // Scene colour: emission 0 + 0.2 x 0.2.
    expect_halves(GLES1_CB_SCENE_COLOR, {0.2f * 0.2f, 0.2f * 0.2f, 0.2f * 0.2f});
    expect_halves(GLES1_CB_LIGHT_MODEL_AMBIENT, {0.2f, 0.2f, 0.2f});
    expect_halves(GLES1_CB_MATERIAL_EMISSION, {0, 0, 0});
    // Nothing has been set yet and the flag is already up, so a new context counts its lighting as
    // not yet processed.
    EXPECT_TRUE(dirty());
    expect_no_error();
}

TEST_F(Gles1LightingTest, MaterialColoursStoreAndTheSceneColourFollows)
{
    clean();
    const GLfloat emission[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    EXPECT_FALSE(dirty()) << "emission is read as it stands";
    expect_halves(GLES1_CB_MATERIAL_EMISSION, {0.25f, 0.5f, 0.75f});
    // The scene colour is emission + material ambient x light model ambient. Both ambients still
    // have their default of 0.2, which adds 0.04 to each channel.
    expect_halves(GLES1_CB_SCENE_COLOR, {0.25f + 0.04f, 0.5f + 0.04f, 0.75f + 0.04f});

    const GLfloat ambient[4] = {0.5f, 1.0f, 0.0f, 1.0f};
    // One call writes two colours; the getter below reads the diffuse one and the scene colour
    // shows the ambient one.
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, ambient);
    EXPECT_TRUE(dirty());
    GLfloat v[4];
    glGetMaterialfv(GL_BACK, GL_DIFFUSE, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), std::vector<float>(ambient, ambient + 4));
    // Worked per channel: 0.25 + 0.5 x 0.2 = 0.35, 0.5 + 1 x 0.2 = 0.7 and 0.75 + 0 x 0.2 = 0.75.
    expect_halves(GLES1_CB_SCENE_COLOR, {0.25f + 0.5f * 0.2f, 0.5f + 0.2f, 0.75f});

    clean();
    const GLfloat model[4] = {1.0f, 0.5f, 0.5f, 1.0f};
    // The model ambient feeds two block entries, its own and the scene colour. Both are rewritten
    // within the call, so no mark is needed.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model);
    EXPECT_FALSE(dirty());
    expect_halves(GLES1_CB_LIGHT_MODEL_AMBIENT, {1.0f, 0.5f, 0.5f});
    // The new products are 0.5 x 1.0, 1.0 x 0.5 and 0 x 0.5, added to the unchanged emission.
    expect_halves(GLES1_CB_SCENE_COLOR, {0.25f + 0.5f, 0.5f + 0.5f, 0.75f});

    // Shininess: the bounds are accepted and go to the block at once.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128.0f);
    expect_no_error();
    expect_halves(GLES1_CB_SHININESS, {128.0f});
    const GLfixed fixed_shininess = 10 << 16;
    glMaterialxv(GL_FRONT_AND_BACK, GL_SHININESS, &fixed_shininess);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, v);
    EXPECT_EQ(v[0], 10.0f);
    // Neither shininess call marked anything since the last clean().
    EXPECT_FALSE(dirty());

    // Fixed point both ways.
    const GLfixed specular[4] = {0x8000, 0x10000, 0, 0x4000};
    glMaterialxv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    GLfixed x[4];
    glGetMaterialxv(GL_FRONT, GL_SPECULAR, x);
    EXPECT_EQ(std::vector<GLfixed>(x, x + 4), std::vector<GLfixed>(specular, specular + 4));
}

TEST_F(Gles1LightingTest, ColourMaterialMakesTheGetterReportTheCurrentColour)
{
    const GLfloat ambient[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    // Set directly, without glEnable, so that only the getter's own test of the flag is exercised.
    ff_->flags |= GLES1_FLAG_COLOR_MATERIAL;
    GLfloat v[4];
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, v);
    // The current colour of a new context.
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 1, 1, 1}));
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0, 0, 0, 1})) << "specular is always stored";
    // With the flag down the ambient set earlier shows again: the current colour was reported in
    // its place and never overwrote it.
    ff_->flags &= ~GLES1_FLAG_COLOR_MATERIAL;
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), std::vector<float>(ambient, ambient + 4));
}

TEST_F(Gles1LightingTest, PositionsAndDirectionsAreTakenIntoEyeSpaceWhenSet)
{
    glTranslatef(10, 0, 0);
    // w is 1, so the translation applies and x becomes 1 + 10 = 11.
    const GLfloat position[4] = {1, 2, 3, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    GLfloat v[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{11, 2, 3, 1}));
    // A direction is not translated; it is scaled, and its unit copy kept.
    glLoadIdentity();
    glScalef(2, 2, 2);
    // Scaled by 2 this is (0, 6, 8) with length 10, so the unit copy is (0, 0.6, 0.8).
    const GLfloat direction[3] = {0, 3, 4};
    glLightfv(GL_LIGHT5, GL_SPOT_DIRECTION, direction);
    glGetLightfv(GL_LIGHT5, GL_SPOT_DIRECTION, v);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{0, 6, 8})) << "the getter gives it unscaled";
    EXPECT_FLOAT_EQ(ff_->lights[5].spot_direction_unit[1], 0.6f);
    EXPECT_FLOAT_EQ(ff_->lights[5].spot_direction_unit[2], 0.8f);
    // A zero vector has no length to divide by, and the unit copy must come out as zero rather
    // than NaN.
    const GLfloat zero[3] = {0, 0, 0};
    glLightfv(GL_LIGHT5, GL_SPOT_DIRECTION, zero);
    EXPECT_EQ(ff_->lights[5].spot_direction_unit[2], 0.0f) << "a zero direction has a zero unit vector";
    // Later modelview changes do not move a stored position.
    glTranslatef(5, 5, 5);
    glGetLightfv(GL_LIGHT0, GL_POSITION, v);
    EXPECT_EQ(v[0], 11.0f);
}

TEST_F(Gles1LightingTest, LightScalarsAcceptTheirRanges)
{
    // The message is used only by refused cases, so accepted ones carry 0.
    struct Case {
        GLenum pname;
        float value;
        bool accepted;
        uint32_t message;
    };
    // A cutoff may be 0 to 90 or exactly 180, so 90.5 and 179 both fall in the gap. The exponent
    // runs from 0 to 128, and attenuation has only a lower bound of 0.
    const Case cases[] = {
        {GL_SPOT_CUTOFF, 0.0f, true, 0},
        {GL_SPOT_CUTOFF, 90.0f, true, 0},
        {GL_SPOT_CUTOFF, 180.0f, true, 0},
        {GL_SPOT_CUTOFF, 90.5f, false, GLES_MESSAGE_BAD_CUTOFF},
        {GL_SPOT_CUTOFF, 179.0f, false, GLES_MESSAGE_BAD_CUTOFF},
        {GL_SPOT_CUTOFF, -1.0f, false, GLES_MESSAGE_BAD_CUTOFF},
        {GL_SPOT_EXPONENT, 128.0f, true, 0},
        {GL_SPOT_EXPONENT, 128.5f, false, GLES_MESSAGE_BAD_EXPONENT},
        {GL_SPOT_EXPONENT, -0.5f, false, GLES_MESSAGE_BAD_EXPONENT},
        {GL_CONSTANT_ATTENUATION, 0.0f, true, 0},
        {GL_LINEAR_ATTENUATION, 2.0f, true, 0},
        {GL_QUADRATIC_ATTENUATION, -0.001f, false, GLES_MESSAGE_NEGATIVE_ATTENUATION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pname << std::dec << " " << c.value);
        // Cleared for each case, since an accepted case leaves the flag set and would hide a wrong
        // mark by a refused one.
        clean();
        GLfloat before;
        // Light 2 carries its values from case to case. When 90.5 is refused, for instance, the
        // cutoff to be kept is the 180 accepted just before.
        glGetLightfv(GL_LIGHT2, c.pname, &before);
        glLightf(GL_LIGHT2, c.pname, c.value);
        GLfloat after;
        glGetLightfv(GL_LIGHT2, c.pname, &after);
        if (c.accepted) {
            expect_no_error();
            EXPECT_EQ(after, c.value);
            EXPECT_TRUE(dirty());
        } else {
            expect_error(GL_INVALID_VALUE, c.message);
            EXPECT_EQ(after, before);
            EXPECT_FALSE(dirty());
        }
    }
    glLightf(GL_LIGHT2, GL_SPOT_CUTOFF, 60.0f);
    // cos 60 degrees = 0.5, with a small tolerance for the conversion from degrees.
    EXPECT_NEAR(ff_->lights[2].spot_cos_cutoff, 0.5f, 1e-6f);
    // The vector and fixed forms reach the same checks.
    const GLfloat cutoff = 179.0f;
    glLightfv(GL_LIGHT2, GL_SPOT_CUTOFF, &cutoff);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_CUTOFF);
    glLightx(GL_LIGHT2, GL_SPOT_EXPONENT, 3 << 16);
    GLfixed x;
    glGetLightxv(GL_LIGHT2, GL_SPOT_EXPONENT, &x);
    EXPECT_EQ(x, 3 << 16);
}

TEST_F(Gles1LightingTest, TwoSideMarksOnlyWhenItChanges)
{
    clean();
    // Two-sided lighting is off in a new context, so writing 0 changes nothing and must not mark.
    glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
    EXPECT_FALSE(dirty());
    glLightModelx(GL_LIGHT_MODEL_TWO_SIDE, 0x10000);
    EXPECT_TRUE(dirty());
    EXPECT_NE(ff_->flags & GLES1_FLAG_LIGHT_MODEL_TWO_SIDE, 0u);
    clean();
    // Any nonzero value means on. It already is, so 2.0 is no change either.
    const GLfloat on = 2.0f;
    glLightModelfv(GL_LIGHT_MODEL_TWO_SIDE, &on);
    EXPECT_FALSE(dirty());
    expect_no_error();
}

TEST_F(Gles1LightingTest, ErrorsComeInOrderAndChangeNothing)
{
    const GLfloat v[4] = {1, 1, 1, 1};
    const GLfixed x[4] = {0x10000, 0, 0, 0};
    GLfloat out[4] = {7, 7, 7, 7};
    // Where two arguments are bad the expected error shows the order of checks: a null pointer is
    // reported before a wrong face or light index. The face rules are opposite for the two
    // directions: setters take only GL_FRONT_AND_BACK, while getters refuse it and want a single
    // face.
    expect_rejected({
        {"material on one face", [&] { glMaterialfv(GL_FRONT, GL_AMBIENT, v); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_FACE},
        {"material null before face", [&] { glMaterialfv(GL_FRONT, GL_AMBIENT, nullptr); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NULL_INPUT},
        {"material pname", [&] { glMaterialfv(GL_FRONT_AND_BACK, GL_POSITION, v); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_PNAME},
        {"shininess above 128", [&] { glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128.5f); }, GL_INVALID_VALUE,
         GLES_MESSAGE_BAD_EXPONENT},
        {"scalar material colour", [&] { glMaterialf(GL_FRONT_AND_BACK, GL_AMBIENT, 1.0f); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_PNAME},
        {"fixed material null", [&] { glMaterialxv(GL_FRONT_AND_BACK, GL_AMBIENT, nullptr); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NULL_INPUT},
        {"light 8", [&] { glLightfv(GL_LIGHT0 + 8, GL_AMBIENT, v); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_LIGHT},
        {"light below 0", [&] { glLightf(GL_LIGHT0 - 1, GL_SPOT_EXPONENT, 1.0f); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_LIGHT},
        {"light null before index", [&] { glLightfv(GL_LIGHT0 + 8, GL_AMBIENT, nullptr); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NULL_INPUT},
        {"light pname", [&] { glLightfv(GL_LIGHT0, GL_SHININESS, v); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME},
        {"scalar light colour", [&] { glLightf(GL_LIGHT0, GL_AMBIENT, 1.0f); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_PNAME},
        {"fixed light null", [&] { glLightxv(GL_LIGHT0, GL_AMBIENT, nullptr); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NULL_INPUT},
        {"scalar model ambient", [&] { glLightModelf(GL_LIGHT_MODEL_AMBIENT, 1.0f); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_PNAME},
        {"model pname", [&] { glLightModelxv(GL_FOG_MODE, x); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME},
        {"model null", [&] { glLightModelfv(GL_LIGHT_MODEL_AMBIENT, nullptr); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NULL_INPUT},
        {"get material of both faces", [&] { glGetMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, out); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_FACE},
        {"get material pname", [&] { glGetMaterialfv(GL_FRONT, GL_POSITION, out); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_PNAME},
        {"get material null", [&] { glGetMaterialxv(GL_FRONT, GL_AMBIENT, nullptr); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NULL_OUTPUT},
        {"get light 8", [&] { glGetLightfv(GL_LIGHT0 + 8, GL_AMBIENT, out); }, GL_INVALID_ENUM, GLES_MESSAGE_BAD_LIGHT},
        {"get light pname", [&] { glGetLightfv(GL_LIGHT0, GL_SHININESS, out); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_PNAME},
        {"get light null", [&] { glGetLightxv(GL_LIGHT0, GL_AMBIENT, nullptr); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NULL_OUTPUT},
    });
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{7, 7, 7, 7})) << "refused getters write nothing";
}

TEST_F(Gles1LightingTest, RefusedOnOpenGlEs2)
{
    // The fixture's OpenGL ES 1.1 context is replaced by a version 2 one, which has to be
    // installed as current again because SetUp did that for the old one.
    destroy_context();
    ctx_ = create(2);
    ASSERT_NE(ctx_, nullptr);
    gles_current_context = ctx_;
    const GLfloat v[4] = {1, 0, 0, 1};
    // The arguments are valid for OpenGL ES 1.1, so the API version is the only reason to refuse.
    glLightfv(GL_LIGHT0, GL_AMBIENT, v);
    expect_error(GL_INVALID_OPERATION, GLES_MESSAGE_API_MISMATCH);
}

} // namespace
