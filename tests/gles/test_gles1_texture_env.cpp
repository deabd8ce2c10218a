// OpenGL ES 1.1 texture environments and coordinate generation through the
// gl* entries on a real context: codes stored per unit, the getters' three
// conversions, the float and fixed forms' value rules and the errors.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <vector>

#include "gles/api/vexa_gles_messages.h"
#include "tests/gles/vexa_gles1_context_fixture.h"

namespace {

// Desktop names OpenGL ES 1.1 does not accept.
const GLenum kCoordS = 0x2000;
const GLenum kSphereMap = 0x2402;

// Each test starts with a current context, so it can call the gl* entries straight away.
class Gles1TextureEnvTest : public Gles1ContextTest {
  protected:
    void SetUp() override
    {
        Gles1ContextTest::SetUp();
        make_current();
    }

    // Clears any scripted failures first. A failed ASSERT leaves this helper but not the test that
    // called it.
    void select_unit(uint32_t unit)
    {
        rec().failing.clear();
        glActiveTexture(GL_TEXTURE0 + unit);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    GLint env_i(GLenum pname, GLenum target = GL_TEXTURE_ENV)
    {
        // No queried value equals this number, so a getter that writes nothing makes the
        // comparison fail.
        GLint v = -12345;
        glGetTexEnviv(target, pname, &v);
        return v;
    }
};

TEST_F(Gles1TextureEnvTest, NewContextHasTheDefaultEnvironmentOnEveryUnit)
{
    // The sources and operands differ by argument: argument 2 takes GL_CONSTANT, and its RGB
    // operand is the alpha and not the colour.
    const struct {
        GLenum pname;
        GLint value;
    } defaults[] = {
        {GL_TEXTURE_ENV_MODE, GL_MODULATE},
        {GL_COMBINE_RGB, GL_MODULATE},
        {GL_COMBINE_ALPHA, GL_MODULATE},
        {GL_SRC0_RGB, GL_TEXTURE},
        {GL_SRC1_RGB, GL_PREVIOUS},
        {GL_SRC2_RGB, GL_CONSTANT},
        {GL_SRC0_ALPHA, GL_TEXTURE},
        {GL_SRC1_ALPHA, GL_PREVIOUS},
        {GL_SRC2_ALPHA, GL_CONSTANT},
        {GL_OPERAND0_RGB, GL_SRC_COLOR},
        {GL_OPERAND1_RGB, GL_SRC_COLOR},
        {GL_OPERAND2_RGB, GL_SRC_ALPHA},
        {GL_OPERAND0_ALPHA, GL_SRC_ALPHA},
        {GL_OPERAND2_ALPHA, GL_SRC_ALPHA},
        {GL_RGB_SCALE, 1},
        {GL_ALPHA_SCALE, 1},
    };
    // The first and the last of the eight units stand for the whole range.
    for (uint32_t unit : {0u, 7u}) {
        select_unit(unit);
        for (const auto &d : defaults)
            EXPECT_EQ(env_i(d.pname), d.value) << "unit " << unit << " pname 0x" << std::hex << d.pname;
        // Coordinate replacement belongs to the point sprite target, so the helper's default
        // target does not fit here.
        EXPECT_EQ(env_i(GL_COORD_REPLACE_OES, GL_POINT_SPRITE_OES), 0);
        GLint mode = 0;
        glGetTexGenivOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, &mode);
        EXPECT_EQ(mode, GL_REFLECTION_MAP_OES);
    }
    // A GL error stays set until it is read, so one check covers the getters called since the last
    // unit was selected.
    expect_no_error();
}

TEST_F(Gles1TextureEnvTest, CombinerValuesRoundTripThroughEveryGetter)
{
    // A source may name the texture of another unit. The unit number is stored with the source,
    // and the getter has to rebuild GL_TEXTURE3 from it.
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_TEXTURE3);
    EXPECT_EQ(env_i(GL_SRC1_RGB), GL_TEXTURE3);
    EXPECT_EQ(ff_->texture_env[0].sources[1].rgb_source_unit, 3);
    // Plain GL_TEXTURE means the unit's own texture and must replace the explicit unit 3, not be
    // reported as GL_TEXTURE0.
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_TEXTURE);
    EXPECT_EQ(env_i(GL_SRC1_RGB), GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_ALPHA, GL_PRIMARY_COLOR);
    EXPECT_EQ(env_i(GL_SRC2_ALPHA), GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGBA);
    EXPECT_EQ(env_i(GL_COMBINE_RGB), GL_DOT3_RGBA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(env_i(GL_OPERAND1_ALPHA), GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    // The record holds a short internal code, 5 for GL_COMBINE, and not the GL enum. The fixed
    // entry also took the enum as it is, without a 16.16 shift.
    EXPECT_EQ(ff_->texture_env[0].env_mode, 5u);

    // Enums: the float getter gives the value in float, the fixed getter
    // the raw enum; numbers convert to each type.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GLfloat f = 0;
    GLfixed x = 0;
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &f);
    glGetTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &x);
    // GL_MODULATE is 0x2100, which is 8448 in both forms; the fixed getter does not multiply it by
    // 65536.
    EXPECT_EQ(f, 8448.0f);
    EXPECT_EQ(x, 8448);
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 2.0f);
    expect_no_error();
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE, &f);
    glGetTexEnvxv(GL_TEXTURE_ENV, GL_RGB_SCALE, &x);
    EXPECT_EQ(f, 2.0f);
    EXPECT_EQ(env_i(GL_RGB_SCALE), 2);
    // A scale is a number, so the fixed getter does convert it: 2 * 65536 = 131072.
    EXPECT_EQ(x, 131072);
    // The low byte of 0x100 is 0, so this nonzero value still means off.
    glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, 0x100);
    EXPECT_EQ(env_i(GL_COORD_REPLACE_OES, GL_POINT_SPRITE_OES), 0) << "only the low 8 bits count";
    glTexEnvf(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, 1.0f);
    glGetTexEnvxv(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, &x);
    EXPECT_EQ(x, 65536);
}

TEST_F(Gles1TextureEnvTest, ColourIsClampedAndStoredAsHalvesOfItsUnit)
{
    // A unit other than 0 is used so that a wrong offset into the draw constants shows up.
    select_unit(3);
    const GLfloat colour[4] = {2.0f, -1.0f, 0.5f, 1.0f};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    GLfloat f[4];
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, f);
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{1, 0, 0.5f, 1}));
    GLfixed x[4];
    glGetTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, x);
    // The clamped values in 16.16: 1.0 is 65536 and 0.5 is 32768.
    EXPECT_EQ(std::vector<GLfixed>(x, x + 4), (std::vector<GLfixed>{65536, 0, 32768, 65536}));
    GLint i[4];
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, i);
    // For colours the integer getter maps 1.0 to the largest 32-bit integer, 2^31 - 1, where a
    // scale would simply be converted to 1.
    EXPECT_EQ(i[0], 2147483647);
    EXPECT_EQ(i[1], 0);
    const float stored[4] = {1, 0, 0.5f, 1};
    // A unit's colour is four two-byte halves, 8 bytes, so unit 3 starts 24 bytes into the block.
    for (uint32_t k = 0; k < 4; k++)
        EXPECT_EQ(half_at(ff_->draw_constants, GLES1_DC_ENV_COLOR + 8 * 3 + 2 * k), half(stored[k]));
    EXPECT_EQ(half_at(ff_->draw_constants, GLES1_DC_ENV_COLOR), 0u) << "unit 0 untouched";

    // The integer form is unit-scaled, the fixed form 16.16.
    const GLint ints[4] = {2147483647, 0, 0, 2147483647};
    glTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, ints);
    EXPECT_EQ(ff_->texture_env[3].env_color[0], 1.0f);
    // 0x4000 is 16384, and 16384 / 65536 = 0.25.
    const GLfixed fixed[4] = {0x4000, 0, 0, 0x10000};
    glTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, fixed);
    EXPECT_EQ(ff_->texture_env[3].env_color[0], 0.25f);
}

TEST_F(Gles1TextureEnvTest, EachUnitKeepsItsOwnEnvironment)
{
    select_unit(1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    // Unit 0 is read after unit 1 was changed, then unit 1 is read again: the change must neither
    // spread nor be lost when the active unit moves.
    select_unit(0);
    EXPECT_EQ(env_i(GL_TEXTURE_ENV_MODE), GL_MODULATE);
    select_unit(1);
    EXPECT_EQ(env_i(GL_TEXTURE_ENV_MODE), GL_DECAL);
    glTexGeniOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, GL_NORMAL_MAP_OES);
    // Generation modes are stored as codes too: 1 for the normal map and 0 for the reflection map,
    // which is also the default.
    EXPECT_EQ(ff_->texture_env[1].texgen_mode, 1u);
    EXPECT_EQ(ff_->texture_env[0].texgen_mode, 0u);
}

TEST_F(Gles1TextureEnvTest, FloatAndFixedValuesFollowTheirOwnRules)
{
    // A fraction is reported but the truncated value is still applied.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 8448.5f);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM);
    EXPECT_EQ(env_i(GL_TEXTURE_ENV_MODE), GL_MODULATE);
    // Scales in 16.16: 2.0 passes, 1.5 is no integer.
    glTexEnvx(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 0x40000);
    expect_no_error();
    EXPECT_EQ(env_i(GL_ALPHA_SCALE), 4);
    // 0x18000 is 1.5. In contrast to the fractional mode above, the refused scale is not applied
    // and stays at 1.
    glTexEnvx(GL_TEXTURE_ENV, GL_RGB_SCALE, 0x18000);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM);
    EXPECT_EQ(env_i(GL_RGB_SCALE), 1);
    // Texgen in float: integral values only, checked before the names.
    glTexGenfOES(kCoordS, GL_TEXTURE_GEN_MODE_OES, 34065.5f);
    // The coordinate name is wrong as well and would give the bad-coordinate message, so this
    // message shows that the value was looked at first.
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM);
    glTexGenfOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, static_cast<float>(GL_NORMAL_MAP_OES));
    expect_no_error();
    GLfloat f = 0;
    glGetTexGenfvOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, &f);
    // GL_NORMAL_MAP_OES is 0x8511, or 34065, which a float holds exactly.
    EXPECT_EQ(f, 34065.0f);
    GLfixed x = 0;
    glGetTexGenxvOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, &x);
    // As with the environment enums, the fixed getter returns the raw name and not a 16.16 value.
    EXPECT_EQ(x, GL_NORMAL_MAP_OES);
    const GLfixed reflection = GL_REFLECTION_MAP_OES;
    glTexGenxvOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, &reflection);
    EXPECT_EQ(ff_->texture_env[0].texgen_mode, 0u);
}

TEST_F(Gles1TextureEnvTest, ErrorsLeaveTheEnvironmentAlone)
{
    struct Case {
        const char *what;
        // The lambdas in the table capture nothing, so they convert to plain function pointers; a
        // call that needs a local variable would not fit.
        void (*call)();
        GLenum error;
        uint32_t message;
    };
    // Every case pairs one bad argument with the GL error and the driver message it must give.
    // Null vectors differ by entry: the environment setters report a null input, while the integer
    // and float generation setters report a bad parameter.
    const Case cases[] = {
        {"scale 3", [] { glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, 3); }, GL_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM},
        {"dot3 for alpha", [] { glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_DOT3_RGB); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_PARAM},
        {"colour operand for alpha", [] { glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_COLOR); },
         GL_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM},
        {"unit 8 source", [] { glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_TEXTURE8); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_PARAM},
        {"bad mode", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_SUBTRACT); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_PARAM},
        {"scalar colour", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 1); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_PNAME},
        {"bad target", [] { glTexEnvi(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, GL_ADD); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_TARGET},
        {"sprite pname", [] { glTexEnvi(GL_POINT_SPRITE_OES, GL_TEXTURE_ENV_MODE, GL_ADD); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_PNAME},
        {"null vector", [] { glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, nullptr); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NULL_INPUT},
        {"null fixed vector", [] { glTexEnvxv(GL_TEXTURE_ENV, GL_RGB_SCALE, nullptr); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NULL_INPUT},
        {"texgen coord", [] { glTexGeniOES(kCoordS, GL_TEXTURE_GEN_MODE_OES, GL_NORMAL_MAP_OES); }, GL_INVALID_ENUM,
         GLES_MESSAGE_BAD_COORD},
        {"texgen pname", [] { glTexGeniOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_ENV_MODE, GL_NORMAL_MAP_OES); },
         GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME},
        {"texgen mode", [] { glTexGenxOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, kSphereMap); },
         GL_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM},
        {"texgen null", [] { glTexGenivOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, nullptr); },
         GL_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM},
        {"texgen float null", [] { glTexGenfvOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, nullptr); },
         GL_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM},
        {"getter null", [] { glGetTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE, nullptr); }, GL_INVALID_VALUE,
         GLES_MESSAGE_NULL_OUTPUT},
        {"texgen getter null", [] { glGetTexGenivOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, nullptr); },
         GL_INVALID_VALUE, GLES_MESSAGE_BAD_PARAM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The snapshot covers all units, not just the active one, and is compared byte by byte, so
        // a stray write to another unit is caught too.
        gles1_texture_env before[GLES1_TEXTURE_UNITS];
        memcpy(before, ff_->texture_env, sizeof(before));
        c.call();
        // The error is read within each round, so it cannot be mistaken for that of the next case.
        expect_error(c.error, c.message);
        EXPECT_EQ(memcmp(before, ff_->texture_env, sizeof(before)), 0);
    }
    // A NULL fixed texgen vector is ignored without an error.
    glTexGenxvOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, nullptr);
    expect_no_error();
}

TEST_F(Gles1TextureEnvTest, RefusedGettersWriteOnlyWhatTheyMust)
{
    // The starting value tells an untouched output from one that was set to 0.
    GLint i = 77;
    // GL_TEXTURE_ENV is a target and not a parameter name, so the name is refused while the target
    // is valid.
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV, &i);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
    EXPECT_EQ(i, 77);
    // Texgen getters: the float and fixed forms write 0 on a bad name.
    GLfloat f = 5.0f;
    // The outputs start at 5 so that the 0 written on refusal can be seen.
    glGetTexGenfvOES(kCoordS, GL_TEXTURE_GEN_MODE_OES, &f);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_COORD);
    EXPECT_EQ(f, 0.0f);
    GLfixed x = 5;
    glGetTexGenxvOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_ENV_MODE, &x);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
    EXPECT_EQ(x, 0);
    // The integer generation getter behaves differently from the other two forms: on a bad name it
    // leaves the caller's value alone.
    i = 5;
    glGetTexGenivOES(kCoordS, GL_TEXTURE_GEN_MODE_OES, &i);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_COORD);
    EXPECT_EQ(i, 5);
}

} // namespace
