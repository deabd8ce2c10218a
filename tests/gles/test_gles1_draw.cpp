// OpenGL ES 1.1 draw preparation on a real context: the program key words
// packed from the fixed-function state, the shaders and program found in
// the caches (generated once per key), and the matrices uploaded only when
// their change bits say so. The fragment shaders' compiles skip the code
// generator (the generator's own tests compile them whole).

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstring>
#include <vector>

#include "compiler/interface/driver/vexa_ccomp_backend_hook.h"
#include "gles/api/vexa_gles1_draw.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "surfaces/vexa_cobj.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"
#include "tests/gles/vexa_gles1_context_fixture.h"
#include "tests/support/vexa_records_stage_hook.h"

namespace {

// These are the draw record's own primitive numbers, not the GL enums, where GL_POINTS is 0 and
// GL_TRIANGLES is 4.
const uint32_t kPoints = 1;
const uint32_t kTriangles = 5;

// Gives the draw tests a current context, complete textures on demand and a draw that stops after
// its preparation. The tests set state through gl* calls, call draw() and then read the key words,
// the constants and the caches that the preparation left in ff_. The stage hook's scope is a
// member, so it lasts as long as one test.
class Gles1DrawTest : public Gles1ContextTest {
  protected:
    void SetUp() override
    {
        Gles1ContextTest::SetUp();
        make_current();
    }

    // A complete texture of `spf` (GL_ALPHA, GL_RGB or GL_RGBA bytes) on
    // (kind 0 2D or 1 cube map, unit); the active unit stays.
    void bind(uint32_t kind, uint32_t unit, gles_spf spf)
    {
        // The caller's active unit is remembered and put back at the end, so a test can bind on
        // one unit while it works on another.
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE0 + unit);
        GLuint name = 0;
        glGenTextures(1, &name);
        const GLenum format = spf == GLES_SPF_ALPHA8 ? GL_ALPHA : spf == GLES_SPF_RGB8 ? GL_RGB : GL_RGBA;
        const GLenum target = kind == 1 ? GL_TEXTURE_CUBE_MAP_OES : GL_TEXTURE_2D;
        glBindTexture(target, name);
        // A cube map is complete only with all six faces of the same size and format, and the face
        // targets are consecutive enums.
        for (GLenum face = 0; face < (kind == 1 ? 6u : 1u); face++)
            glTexImage2D(kind == 1 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES + face : GL_TEXTURE_2D, 0, format, 4, 4, 0,
                         format, GL_UNSIGNED_BYTE, nullptr);
        // The initial minification filter wants mipmaps. With level 0 alone the texture would stay
        // incomplete and the draw would leave the unit off.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glActiveTexture(static_cast<GLenum>(active));
        expect_no_error();
        // Checks the set-up itself, so a wrong key later cannot be blamed on a texture that was
        // not seen on this unit.
        EXPECT_EQ(gles_format_spf(gles_texture_get_base_format(ctx_, kind, unit)), spf);
    }

    // Prepares a draw and submits nothing. A success must leave exactly the current program
    // retained in the record, a failure nothing at all. The record is released on both paths, and
    // the result goes back to the caller because some tests expect the failure.
    bool draw(uint32_t primitive = kTriangles)
    {
        gles1_draw_record record = {};
        record.primitive = primitive;
        bool ok = gles1_prepare_draw(ctx_, &record);
        EXPECT_EQ(record.retained_count, ok ? 1u : 0u);
        if (ok) {
            EXPECT_EQ(record.retained[0], ff_->current_program);
        }
        gles1_draw_record_release(&record);
        return ok;
    }

    size_t count(const char *function)
    {
        size_t n = 0;
        // The recorder matches by ending, so a longer name with the same tail would slip in;
        // comparing the whole string counts exact names only.
        for (const std::string &c : rec().ending_with(function))
            n += c == function ? 1 : 0;
        return n;
    }

    // From word 2 on, the fragment key holds a pair of words per unit, RGB first and alpha second:
    // unit 2 has words 6 and 7.
    uint32_t rgb(uint32_t unit) const { return ff_->fragment_key[2 + 2 * unit]; }
    uint32_t alpha(uint32_t unit) const { return ff_->fragment_key[3 + 2 * unit]; }
    // Copies both keys into one vector, vertex words first, so a test can compare them with the
    // keys after a later draw.
    std::vector<uint32_t> keys() const
    {
        std::vector<uint32_t> k(ff_->vertex_key, ff_->vertex_key + GLES1_VERTEX_KEY_WORDS);
        k.insert(k.end(), ff_->fragment_key, ff_->fragment_key + GLES1_FRAGMENT_KEY_WORDS);
        return k;
    }

    // Copies the bytes, because reading a float through an integer pointer is undefined in C++.
    static uint32_t float_bits(float f)
    {
        uint32_t u;
        memcpy(&u, &f, sizeof(u));
        return u;
    }

    VexaRecordsStageScope records_stage_;
};

// Fixed environments on unit 0 with a 2D texture; the lookup is projective
// as the coordinates come from four-component current values.
TEST_F(Gles1DrawTest, FixedEnvironmentsGiveTheirCombinerWords)
{
    // The low three bytes are arguments 0 to 2, each a source in the low five bits and an operand
    // above: 0x0B is texture colour, 0x4B texture alpha, 0x1C previous colour, 0x5C previous
    // alpha, 0x01 the constant's colour. Bits 24 up hold the function: 0 replace, 1 modulate, 2
    // add, 4 interpolate. The leading 0x40 is the projective 2D lookup. So 0x444B1C0B mixes
    // texture over previous by texture alpha.
    const struct {
        const char *what;
        GLint mode;
        gles_spf format;
        uint32_t rgb;
        uint32_t alpha;
    } cases[] = {
        // RGB REPLACE of previous; alpha MODULATE of previous and the texture.
        {"modulate alpha", GL_MODULATE, GLES_SPF_ALPHA8, 0x4000001Cu, 0x01004B5Cu},
        {"replace rgba", GL_REPLACE, GLES_SPF_RGBA8, 0x4000000Bu, 0x0000004Bu},
        {"replace alpha", GL_REPLACE, GLES_SPF_ALPHA8, 0x4000001Cu, 0x0000004Bu},
        {"add rgba", GL_ADD, GLES_SPF_RGBA8, 0x42000B1Cu, 0x01004B5Cu},
        {"decal rgba", GL_DECAL, GLES_SPF_RGBA8, 0x444B1C0Bu, 0x0000005Cu},
        {"decal rgb", GL_DECAL, GLES_SPF_RGB8, 0x4000000Bu, 0x0000005Cu},
        {"blend rgb", GL_BLEND, GLES_SPF_RGB8, 0x440B1C01u, 0x0000005Cu},
        {"blend alpha", GL_BLEND, GLES_SPF_ALPHA8, 0x4000001Cu, 0x01004B5Cu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new context, so no texture, environment or cached shader of the row
        // before can influence its words.
        destroy_context();
        make_current();
        bind(0, 0, c.format);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, c.mode);
        ASSERT_TRUE(draw());
        EXPECT_EQ(rgb(0), c.rgb);
        EXPECT_EQ(alpha(0), c.alpha);
        // The fragment key has two bits per unit here, so unit 0 alone gives 3; the vertex key
        // needs one coordinate set, bit 0.
        EXPECT_EQ(ff_->fragment_key[0] & 0xFFFFu, 3u);
        EXPECT_EQ(ff_->vertex_key[1], 1u);
        expect_no_error();
    }
}

TEST_F(Gles1DrawTest, CombineTakesTheSourcesOperandsAndScale)
{
    bind(0, 0, GLES_SPF_RGBA8);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    // INTERPOLATE takes a third argument. Its operand is left at the initial source alpha, which
    // is why argument 2 is expected as an alpha.
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_RGB, GL_TEXTURE2);
    glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, 2);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 4);
    ASSERT_TRUE(draw());
    // (texture, colour), (previous, colour), (texture 2 = 13, alpha).
    EXPECT_EQ((rgb(0) >> 16) & 0x1Fu, 13u);
    // Taken apart: 2 << 29 for projective 2D, 1 << 27 for the scale 2 as a power of two, 4 << 24
    // for INTERPOLATE, then 0x4D, 0x1C and 0x0B. 0x4D is operand 2, alpha, above source 13.
    EXPECT_EQ(rgb(0), 0x4C4D1C0Bu);
    // MODULATE of (texture, alpha) and (constant of unit 0 = 1, alpha), x4.
    EXPECT_EQ(alpha(0), 0x1100414Bu);
    expect_no_error();
}

TEST_F(Gles1DrawTest, SamplerFollowsTheCompleteTargets)
{
    bind(0, 0, GLES_SPF_RGBA8);
    bind(1, 0, GLES_SPF_RGBA8);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_CUBE_MAP_OES);
    // Both targets are enabled and complete on the same unit, so the draw has to choose, and the
    // cube map goes before 2D.
    ASSERT_TRUE(draw());
    EXPECT_EQ(rgb(0) >> 29, 6u); // 110: cube map
    // The back end's slot follows the same choice: 96 while the cube map is taken, 192 once the
    // external texture is.
    EXPECT_EQ(gles1_get_state(ctx_)->backend->slots[0].value, 96u);

    // An external texture on unit 0 whose image is YUV (variant 3, range
    // bit set: mode 2).
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, name);
    gles_texture *external = gles_texture_get_bound(ctx_, GLES_TEXTURE_KIND_EXTERNAL, 0);
    ASSERT_NE(external, nullptr);
    cobj_image_surface_template *surface =
        cobj_image_surface_create(device_, 0xF, 4, 4, 1, 0x23u << 12 | 3u << 5 | 1u << 4, COBJ_USAGE_TEXEL);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(gles_test_specify_image(ctx_, external, 0, 0, 0, &surface->base, 4, GLES_SPF_EXTERNAL), 0u);
    // Drops the reference the test got from creating the surface; from here on it is reached
    // through the texture.
    cobj_template_release(&surface->base);
    // Makes sure that the image counts as YUV with mode 2 before the draw, as the key bit checked
    // below depends on it.
    ASSERT_EQ(gles_texture_external_yuv_mode(ctx_, GLES_TEXTURE_KIND_EXTERNAL, 0), 2u);
    glEnable(GL_TEXTURE_EXTERNAL_OES);
    // The 2D and cube map targets are still enabled, so this also shows that the external target
    // goes before both.
    ASSERT_TRUE(draw());
    EXPECT_EQ(rgb(0) >> 29, 5u); // 101: external, projective
    EXPECT_NE(alpha(0) & (1u << 30), 0u);
    EXPECT_EQ(gles1_get_state(ctx_)->backend->slots[0].value, 192u);
    expect_no_error();
}

TEST_F(Gles1DrawTest, IncompleteTexturesLeaveTheUnitOff)
{
    glEnable(GL_TEXTURE_2D);
    // The target is enabled but the bound texture has no image. The draw still succeeds; the unit
    // simply disappears from both keys.
    ASSERT_TRUE(draw());
    EXPECT_EQ(ff_->fragment_key[0] & 3u, 0u);
    EXPECT_EQ(ff_->vertex_key[1], 0u);
}

TEST_F(Gles1DrawTest, AMovedMatrixOnAHigherUnitCountsTheLowerUnitsIn)
{
    select_unit(2);
    // The matrix calls below act on the active unit, which stays 2 because the helper puts it
    // back.
    bind(0, 2, GLES_SPF_RGB8);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    glTranslatef(0.5f, 0.0f, 0.0f);
    ASSERT_TRUE(draw());
    // The low byte counts units 0 to 2 in, and the second byte repeats them for the matrices: 0x07
    // | 0x07 << 8. The fragment key has unit 2 alone, 3 << 4 = 0x30, since the lower units have no
    // texture.
    EXPECT_EQ(ff_->vertex_key[1], 0x707u); // bits 0, 1, 2, 8, 9, 10
    EXPECT_EQ(ff_->fragment_key[0] & 0xFFFFu, 0x30u);
    // The matrix went to unit 2's place.
    EXPECT_EQ(floats_at(ff_->constants, GLES1_CB_TEXTURE_MATRICES + 128)[12], 0.5f);
    // Bits 0 to 2 are left out of the check; any bit above them would mean that a texture matrix
    // is still waiting for its upload.
    EXPECT_EQ(ctx_->matrix_dirty & ~7u, 0u);

    glEnable(GL_TEXTURE_GEN_STR_OES);
    glTexGeniOES(GL_TEXTURE_GEN_STR_OES, GL_TEXTURE_GEN_MODE_OES, GL_NORMAL_MAP_OES);
    ASSERT_TRUE(draw());
    // Generation adds unit 2's bit in both upper bytes, 1 << 18 and 1 << 26, and leaves the lower
    // half as it was.
    EXPECT_EQ(ff_->vertex_key[1], 0x04040707u);
    EXPECT_NE(ff_->flags & GLES1_FLAG_TEXGEN_IN_USE, 0u);
    expect_no_error();
}

TEST_F(Gles1DrawTest, PointSpritesReplaceCoordinatesWithoutProjection)
{
    bind(0, 0, GLES_SPF_RGBA8);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_POINT_SPRITE_OES);
    glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, GL_TRUE);
    ASSERT_TRUE(draw(kPoints));
    EXPECT_NE(alpha(0) & (1u << 29), 0u);
    EXPECT_EQ(rgb(0) >> 29, 0u);
    // No state has changed, just the primitive. The replacement bit goes and the projective lookup
    // returns, so the key has to be worked out for the primitive of each draw.
    ASSERT_TRUE(draw(kTriangles));
    EXPECT_EQ(alpha(0) & (1u << 29), 0u);
    EXPECT_EQ(rgb(0) >> 29, 2u);
    // Two-component coordinates and an affine matrix: no projection either.
    static const float coords[2] = {0.0f, 0.0f};
    // The call stores the address of the coordinates, which are static for that reason. It does
    // not enable the array, so the mask bit is set separately.
    gles_vertex_attrib_pointer(ctx_, GLES1_SLOT_TEXCOORD0, 2, GL_FLOAT, 0, 0, 0, coords);
    ctx_->bound_vertex_array->enabled_mask |= 1u << GLES1_SLOT_TEXCOORD0;
    ASSERT_TRUE(draw(kTriangles));
    EXPECT_EQ(rgb(0) >> 29, 0u);
    expect_no_error();
}

TEST_F(Gles1DrawTest, PointSizeWordIsClampedOnEveryDraw)
{
    glPointSize(100.0f);
    // The size 100 is above the new maximum, so the key word holds 64. It is kept as float bits
    // and compared as such.
    glPointParameterf(GL_POINT_SIZE_MAX, 64.0f);
    ASSERT_TRUE(draw(kPoints));
    EXPECT_EQ(ff_->fragment_key[18], float_bits(64.0f));
    // Triangles have no point size, yet the word is kept up to date for them too.
    ASSERT_TRUE(draw(kTriangles));
    EXPECT_EQ(ff_->fragment_key[18], float_bits(64.0f));
    glPointParameterf(GL_POINT_SIZE_MIN, 2.0f);
    // Now the lower bound takes effect: size 1 is raised to the minimum 2.
    glPointSize(1.0f);
    ASSERT_TRUE(draw(kTriangles));
    EXPECT_EQ(ff_->fragment_key[18], float_bits(2.0f));
    expect_no_error();
}

TEST_F(Gles1DrawTest, SameStateReusesShadersProgramAndBinding)
{
    ASSERT_TRUE(draw());
    gles1_program *first = ff_->current_program;
    ASSERT_NE(first, nullptr);
    uint32_t hash = 0;
    gles1_shader_entry *first_vertex = gles1_vertex_cache_lookup(ff_, ff_->vertex_key, &hash);
    ASSERT_NE(first_vertex, nullptr);
    gles1_shader_entry *first_fragment = gles1_fragment_cache_lookup(ff_, ff_->fragment_key, &hash);
    ASSERT_NE(first_fragment, nullptr);
    // The binary must exist before its first four bytes are compared, hence the assertion.
    ASSERT_NE(first_fragment->binary, nullptr);
    EXPECT_EQ(memcmp(first_fragment->binary, "VBS2", 4), 0) << "the generated fragment shader";
    EXPECT_TRUE(ff_->backend->program_bound);
    // Cleared by hand so that a needless rebinding in the next draw would set it again and be
    // noticed.
    ff_->backend->program_bound = 0;
    std::vector<uint32_t> before = keys();
    // The colour is a constant the shaders read and not part of a key, so a new colour must not
    // cost a new program.
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    ASSERT_TRUE(draw());
    EXPECT_EQ(keys(), before);
    EXPECT_EQ(ff_->current_program, first);
    EXPECT_EQ(ff_->backend->program_bound, 0u);
    EXPECT_EQ(gles1_vertex_cache_lookup(ff_, ff_->vertex_key, &hash), first_vertex);
    EXPECT_EQ(gles1_fragment_cache_lookup(ff_, ff_->fragment_key, &hash), first_fragment);
    // Two draws so far and one program built: the second draw came from the caches.
    EXPECT_EQ(count("cpom_program_executable_from_binaries"), 1u);

    // New state: new shaders and a new program, bound; going back finds the
    // first program again.
    glEnable(GL_FOG);
    ASSERT_TRUE(draw());
    EXPECT_NE(ff_->current_program, first);
    // The flag was cleared above and is set again here, because a different program had to be
    // bound.
    EXPECT_EQ(ff_->backend->program_bound, 1u);
    EXPECT_NE(ff_->vertex_key[0] & (1u << 2), 0u);
    gles1_shader_entry *fog_vertex = gles1_vertex_cache_lookup(ff_, ff_->vertex_key, &hash);
    EXPECT_NE(fog_vertex, nullptr);
    EXPECT_NE(fog_vertex, first_vertex);
    glDisable(GL_FOG);
    ASSERT_TRUE(draw());
    EXPECT_EQ(ff_->current_program, first);
    EXPECT_EQ(gles1_vertex_cache_lookup(ff_, ff_->vertex_key, &hash), first_vertex) << "found again, not made anew";
    // Three key changes were drawn but only two programs built, as the last draw found the first
    // one again.
    EXPECT_EQ(count("cpom_program_executable_from_binaries"), 2u);
    expect_no_error();
}

TEST_F(Gles1DrawTest, LightingIsPackedOnlyAfterAChange)
{
    // Starts from a value that no pack would write, so the zero below has to come from the block.
    // The local name hides the fixture's count().
    uint16_t count = 0xFFFF;
    glEnable(GL_LIGHTING);
    ASSERT_TRUE(draw());
    EXPECT_EQ(ff_->flags & GLES1_FLAG_LIGHTING_DIRTY, 0u);
    memcpy(&count, ff_->constants + GLES1_CB_LIGHT_COUNT, sizeof(count));
    EXPECT_EQ(count, 0u);
    // Unchanged state is not packed again.
    ff_->constants[GLES1_CB_LIGHT_COUNT] = 9;
    ASSERT_TRUE(draw());
    EXPECT_EQ(ff_->constants[GLES1_CB_LIGHT_COUNT], 9u);
    glEnable(GL_LIGHT1);
    ASSERT_TRUE(draw());
    // Enabling a light sets the mark, so this draw packs again and replaces the planted 9 with the
    // real count 1.
    memcpy(&count, ff_->constants + GLES1_CB_LIGHT_COUNT, sizeof(count));
    EXPECT_EQ(count, 1u);
}

TEST_F(Gles1DrawTest, NormalMatrixWaitsForLightingOrTexgen)
{
    float *normal = reinterpret_cast<float *>(ff_->constants + GLES1_CB_NORMAL_MATRIX);
    ASSERT_TRUE(draw());
    // Fills the matrix with a marker to tell an upload from a skipped one. It is stored as three
    // columns of four floats, so the diagonal is at 0, 5 and 10.
    for (int i = 0; i < 12; i++)
        normal[i] = -9.0f;
    glScalef(2.0f, 2.0f, 2.0f);
    glEnable(GL_RESCALE_NORMAL);
    ASSERT_TRUE(draw());
    EXPECT_EQ(normal[0], -9.0f);
    // The mark has to survive the skipped upload; without it, the draw that first needs the matrix
    // would use an old one.
    EXPECT_NE(ff_->flags & GLES1_FLAG_NORMAL_MATRIX_DIRTY, 0u);

    // Rescaled, the inverse transpose of 2I becomes the identity again.
    glEnable(GL_LIGHTING);
    ASSERT_TRUE(draw());
    EXPECT_EQ(ff_->flags & GLES1_FLAG_NORMAL_MATRIX_DIRTY, 0u);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; i++)
        EXPECT_FLOAT_EQ(normal[i], identity[i]) << i;

    glDisable(GL_RESCALE_NORMAL);
    ASSERT_TRUE(draw());
    // Without rescaling the inverse transpose of 2I stays as it is, 1 / 2 = 0.5 on the diagonal.
    EXPECT_FLOAT_EQ(normal[0], 0.5f);
    EXPECT_FLOAT_EQ(normal[10], 0.5f);

    // A singular upper 3x3 uploads the identity: lighting stays finite.
    glScalef(0.0f, 1.0f, 1.0f);
    ASSERT_TRUE(draw());
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(normal[i], identity[i]) << i;
    expect_no_error();
}

TEST_F(Gles1DrawTest, PaletteUploadsWaitForThePalette)
{
    glMatrixMode(GL_MATRIX_PALETTE_OES);
    glCurrentPaletteMatrixOES(3);
    glTranslatef(7.0f, 0.0f, 0.0f);
    ASSERT_TRUE(draw());
    // The palette is off, so its change bit stays pending and matrix 3 is uploaded later, when the
    // palette is enabled.
    EXPECT_NE(ctx_->matrix_dirty & (1u << 2), 0u);
    // Three matrix indices and three weights per vertex.
    static const uint8_t indices[3] = {0, 1, 2};
    static const float weights[3] = {0.5f, 0.25f, 0.25f};
    gles_vertex_attrib_pointer(ctx_, GLES1_SLOT_MATRIX_INDEX, 3, GL_UNSIGNED_BYTE, 0, 0, 0, indices);
    gles_vertex_attrib_pointer(ctx_, GLES1_SLOT_WEIGHT, 3, GL_FLOAT, 0, 0, 0, weights);
    glEnable(GL_MATRIX_PALETTE_OES);
    ASSERT_TRUE(draw());
    EXPECT_EQ(ctx_->matrix_dirty & (1u << 2), 0u);
    // Palette matrices are 64 bytes each, so matrix 3 begins at 192, and its element 12 is the x
    // translation set before the first draw.
    EXPECT_EQ(floats_at(ff_->constants, GLES1_CB_PALETTE + 64 * 3)[12], 7.0f);
    uint32_t units = 0;
    memcpy(&units, ff_->constants + GLES1_CB_PALETTE_UNITS, sizeof(units));
    EXPECT_EQ(units, 3u);
    expect_no_error();
}

// Stands in for the back end's run and reports a failure with a text, so the fragment generator
// sees a compile that yields no code.
cmpbep_backend_run_action FailTheCompile(const cmpbep_backend_run &, std::string *failure)
{
    *failure = "no code";
    return CMPBEP_BACKEND_RUN_FAIL;
}

TEST_F(Gles1DrawTest, FailuresSkipTheDrawWithOutOfMemory)
{
    // The vertex generator fails only without memory, which its own tests
    // cover; the fragment generator fails when its compile does, here by the
    // back end's hook.
    destroy_context();
    make_current();
    cmpbep_backend_set_run_hook(FailTheCompile);
    EXPECT_FALSE(draw());
    // The usual hook goes back before the checks, as the next successful draw needs a compile that
    // works.
    cmpbep_backend_set_run_hook(vexa_test_write_records_stage);
    expect_error(GL_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    EXPECT_EQ(ff_->current_program, nullptr);
    // The same state now draws, so the failed attempt left no unusable entry behind in the caches.
    EXPECT_TRUE(draw());
    EXPECT_NE(ff_->current_program, nullptr);
    // The program build reports its own error.
    rec().failing.insert("cpom_program_executable_from_binaries");
    // Fog changes the keys and so forces a new program; the cached one would be reused without the
    // build that is meant to fail.
    glEnable(GL_FOG);
    EXPECT_FALSE(draw());
    EXPECT_NE(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The vertex pieces' uniform block after a draw: 4 floats at `offset`.
std::vector<float> block_vec4(const gles1_fixed_state *ff, uint32_t offset)
{
    // The offset counts bytes. Copying avoids any demand on the alignment of the block.
    std::vector<float> v(4);
    memcpy(v.data(), ff->vertex_state + offset, 4 * sizeof(float));
    return v;
}

int32_t block_int(const gles1_fixed_state *ff, uint32_t offset)
{
    int32_t v = 0;
    memcpy(&v, ff->vertex_state + offset, sizeof(v));
    return v;
}

float block_float(const gles1_fixed_state *ff, uint32_t offset)
{
    // Reads four floats and returns the first, so the 16 bytes from the offset on must lie inside
    // the block even for a single value.
    return block_vec4(ff, offset)[0];
}

TEST_F(Gles1DrawTest, VertexBlockPacksTheEnabledLightsAndTheMaterial)
{
    using V = std::vector<float>;
    // The factors are fractions that binary floats hold exactly, so the products below can be
    // compared for equality. The cosine is the exception and gets a tolerance.
    const float position[4] = {1.0f, 2.0f, 3.0f, 1.0f};
    const float ambient[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    const float diffuse[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const float specular[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    const float m_ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const float m_diffuse[4] = {0.25f, 0.5f, 1.0f, 0.75f};
    const float m_specular[4] = {0.5f, 1.0f, 0.5f, 1.0f};
    const float m_emission[4] = {0.125f, 0.25f, 0.0f, 1.0f};
    const float model_ambient[4] = {0.5f, 1.0f, 0.25f, 1.0f};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT2); // light 2 alone takes the first slot
    // GL moves a light position into eye space with the modelview of this moment; that is still
    // the identity, so the position arrives unchanged.
    glLightfv(GL_LIGHT2, GL_POSITION, position);
    glLightfv(GL_LIGHT2, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT2, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT2, GL_SPECULAR, specular);
    glLightf(GL_LIGHT2, GL_CONSTANT_ATTENUATION, 2.0f);
    glLightf(GL_LIGHT2, GL_LINEAR_ATTENUATION, 0.5f);
    glLightf(GL_LIGHT2, GL_SPOT_CUTOFF, 60.0f);
    glLightf(GL_LIGHT2, GL_SPOT_EXPONENT, 4.0f);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m_ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m_diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m_specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, m_emission);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 10.0f);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    expect_no_error();
    ASSERT_TRUE(draw());
    EXPECT_EQ(block_int(ff_, GLES1_VS_STATE_NUM_LIGHTS), 1);
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_LIGHT_POSITION), V({1.0f, 2.0f, 3.0f, 1.0f}));
    // Light colours are stored already multiplied by the material: ambient (0.5, 0.25, 1) × 0.5
    // gives (0.25, 0.125, 0.5). The fourth component is 0 because the material's alpha is carried
    // separately.
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_LIGHT_AMBIENT), V({0.25f, 0.125f, 0.5f, 0.0f}));
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_LIGHT_DIFFUSE), V({0.125f, 0.25f, 0.5f, 0.0f}));
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_LIGHT_SPECULAR), V({0.5f, 0.5f, 0.125f, 0.0f}));
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_LIGHT_ATTENUATION), V({2.0f, 0.5f, 0.0f, 0.0f}));
    // The cutoff is kept as a cosine, and cos 60° is 0.5.
    EXPECT_NEAR(block_float(ff_, GLES1_VS_STATE_LIGHT_SPOT_COS_CUTOFF), 0.5f, 1e-6f);
    EXPECT_EQ(block_float(ff_, GLES1_VS_STATE_LIGHT_SPOT_EXPONENT), 4.0f);
    // Emission + model ambient × material ambient, the diffuse alpha.
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_SCENE_COLOR), V({0.375f, 0.75f, 0.125f, 0.75f}));
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_SCENE_AMBIENT), V({0.5f, 1.0f, 0.25f, 1.0f}));
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_MATERIAL_EMISSIVE), V({0.125f, 0.25f, 0.0f, 1.0f}));
    EXPECT_EQ(block_float(ff_, GLES1_VS_STATE_SPECULAR_EXPONENT), 10.0f);
    EXPECT_EQ(block_float(ff_, GLES1_VS_STATE_DIFFUSE_ALPHA), 0.75f);

    // Light 0 joins in front of light 2; with colour material ambient and
    // diffuse are the light's own, the specular product stays.
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    ASSERT_TRUE(draw());
    EXPECT_EQ(block_int(ff_, GLES1_VS_STATE_NUM_LIGHTS), 2);
    // Slots are filled in the order of the light numbers without gaps, so light 2 moves from the
    // first slot to the second, one stride further on.
    const uint32_t second = GLES1_VS_STATE_STRIDE;
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_LIGHT_POSITION + second), V({1.0f, 2.0f, 3.0f, 1.0f}));
    // The plain light colour: with colour material on, the material factor comes from the vertex
    // colour and cannot be multiplied in beforehand.
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_LIGHT_DIFFUSE + second), V({0.5f, 0.5f, 0.5f, 0.0f}));
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_LIGHT_SPECULAR + second), V({0.5f, 0.5f, 0.125f, 0.0f}));
    // Light 0's default: directional, so never attenuated.
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_LIGHT_POSITION), V({0.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_LIGHT_ATTENUATION), V({1.0f, 0.0f, 0.0f, 0.0f}));
    // The default cutoff of 180° has the cosine -1, which no direction falls below, so the light
    // is no spot.
    EXPECT_EQ(block_float(ff_, GLES1_VS_STATE_LIGHT_SPOT_COS_CUTOFF), -1.0f);
    expect_no_error();
}

TEST_F(Gles1DrawTest, VertexBlockCarriesThePaletteOnlyWhileItIsEnabled)
{
    glMatrixMode(GL_MATRIX_PALETTE_OES);
    glCurrentPaletteMatrixOES(3);
    glTranslatef(7.0f, 0.0f, 0.0f);
    // Three indices but two weights per vertex, so that the two counts differ.
    static const uint8_t indices[3] = {0, 1, 3};
    static const float weights[2] = {0.5f, 0.5f};
    gles_vertex_attrib_pointer(ctx_, GLES1_SLOT_MATRIX_INDEX, 3, GL_UNSIGNED_BYTE, 0, 0, 0, indices);
    gles_vertex_attrib_pointer(ctx_, GLES1_SLOT_WEIGHT, 2, GL_FLOAT, 0, 0, 0, weights);
    ASSERT_TRUE(draw());
    // Off: no unit blends, so every piece takes the modelview.
    EXPECT_EQ(block_int(ff_, GLES1_VS_STATE_NUM_BONES), 0);
    // Matrix 3 starts at 64 * 3 and its translation column 48 bytes later; it is still zero
    // because the palette was not copied.
    EXPECT_EQ(block_float(ff_, GLES1_VS_STATE_SKINNING_MATRICES + 64 * 3 + 48), 0.0f);
    glEnable(GL_MATRIX_PALETTE_OES);
    ASSERT_TRUE(draw());
    // The fewer of the index and weight counts blend.
    EXPECT_EQ(block_int(ff_, GLES1_VS_STATE_NUM_BONES), 2);
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_SKINNING_MATRICES + 64 * 3 + 48),
              std::vector<float>({7.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_SKINNING_MATRICES), std::vector<float>({1.0f, 0.0f, 0.0f, 0.0f}));
    glDisable(GL_MATRIX_PALETTE_OES);
    ASSERT_TRUE(draw());
    // Switching off resets the count, so the matrices left by the draw before cannot blend.
    EXPECT_EQ(block_int(ff_, GLES1_VS_STATE_NUM_BONES), 0);
    expect_no_error();
}

TEST_F(Gles1DrawTest, VertexBlockCarriesMatricesPlaneFogAndPointState)
{
    using V = std::vector<float>;
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1.0f, 2.0f, 3.0f);
    // The plane is taken into eye space at glClipPlanef; its largest
    // component is negative, so the block holds it negated.
    const float plane[4] = {0.0f, -4.0f, 0.0f, 1.0f};
    // Takes back the translation above, so the plane is given under the identity and its eye-space
    // form equals the numbers passed.
    glLoadIdentity();
    glClipPlanef(GL_CLIP_PLANE0, plane);
    // Comes after the plane on purpose: a later modelview change must not move a plane already
    // taken into eye space.
    glTranslatef(1.0f, 2.0f, 3.0f);
    glFogf(GL_FOG_START, 2.0f);
    glFogf(GL_FOG_END, 6.0f);
    glFogf(GL_FOG_DENSITY, 0.5f);
    glPointSize(3.0f);
    glPointParameterf(GL_POINT_SIZE_MIN, 1.0f);
    glPointParameterf(GL_POINT_SIZE_MAX, 5.0f);
    const float coefficients[3] = {1.0f, 0.5f, 0.25f};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, coefficients);
    // Unit 1 with a moved matrix takes slot 1; unit 0 is counted in with
    // its identity in slot 0.
    bind(0, 1, GLES_SPF_RGBA8);
    // The helper has put unit 0 back as the active one, so unit 1 must be selected for the enable
    // and the matrix.
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    glScalef(2.0f, 1.0f, 1.0f);
    expect_no_error();
    ASSERT_TRUE(draw());

    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_CLIP_PLANE), V({0.0f, 4.0f, 0.0f, -1.0f}));
    // Holds the end, 1 / (end - start) = 1 / (6 - 2) = 0.25, and the density, so the shader needs
    // no division for linear fog.
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_FOG_FACTOR), V({6.0f, 0.25f, 0.5f, 0.0f}));
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_POINT_PARAMETERS), V({3.0f, 1.0f, 5.0f, 0.0f}));
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_POINT_ATTENUATION), V({1.0f, 0.5f, 0.25f, 0.0f}));
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_TEXTURE_MATRICES), V({1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_TEXTURE_MATRICES + 64), V({2.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_MODELVIEW + 48), V({1.0f, 2.0f, 3.0f, 1.0f}));
    // The transform the plain transform piece uses is projection × modelview.
    cutils_matrix4 modelview = {};
    // The product is worked out again from the block's own modelview with the library's multiply,
    // so the same inputs give the same bits and memcmp is strict enough.
    memcpy(modelview.m, ff_->vertex_state + GLES1_VS_STATE_MODELVIEW, sizeof modelview.m);
    cutils_matrix4 mvp;
    cutils_matrix4_multiply(&mvp, &ff_->prerotated_projection, &modelview);
    EXPECT_EQ(memcmp(ff_->vertex_state + GLES1_VS_STATE_MVP_VIEWPORT, mvp.m, sizeof mvp.m), 0);
    EXPECT_EQ(memcmp(ff_->vertex_state + GLES1_VS_STATE_PROJ_VIEWPORT, ff_->prerotated_projection.m, sizeof mvp.m), 0);
    // The modelview moves the block at the next draw.
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(draw());
    // The new translation adds to the old one, 1 + 1 = 2 in x, while y and z keep their values.
    EXPECT_EQ(block_vec4(ff_, GLES1_VS_STATE_MODELVIEW + 48), V({2.0f, 2.0f, 3.0f, 1.0f}));
}

} // namespace
