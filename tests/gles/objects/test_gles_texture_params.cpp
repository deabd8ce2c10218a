// Texture parameters through the gl* entries: values as stored and read
// back, the target and value rules of each kind, the filter flags and the
// unit slots they rewrite (seen through the slot writers' test hooks), the
// border colours' tags, the OpenGL ES 1.1 parameters and the protected flag
// across two contexts.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_sampler.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_params.h"
#include "gles/objects/vexa_gles_texture_view.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"

// The OpenGL ES 1.1 parameters (their header cannot come with the others).
#define GL_GENERATE_MIPMAP 0x8191
#define GL_TEXTURE_CROP_RECT_OES 0x8B9D
// Declared by hand with C linkage so that the calls below bind to the plain, unmangled entry
// names.
extern "C" void glTexParameterxv(GLenum target, GLenum pname, const GLfixed *params);
extern "C" void glGetTexParameterxv(GLenum target, GLenum pname, GLfixed *params);

namespace {

// Guards the insertions made by the sampler observer, which runs on whichever thread makes the gl
// call. The test bodies read and clear the set without the lock, so they may do that only while no
// second thread is making calls.
std::mutex g_slots_mutex;
// A set, so a slot rewritten twice by one call appears once: the tests learn which slots were
// rewritten, not how often.
std::set<uint32_t> g_sampler_slots;

// The observers are installed as a pair, so view writes need a callback too; this one ignores
// them, as the tests here judge sampler slots alone.
void record_view(gles_context *, uint32_t, cobj_instance *, uint8_t) {}

void record_sampler(gles_context *, uint32_t slot, gles_sampler_desc *)
{
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    g_sampler_slots.insert(slot);
}

// Works with two contexts, a_ and b_, from the base fixture. Tests bind in b_ a name generated in
// a_, so they depend on the two sharing their texture names while each keeps its own gles_texture
// instance of the shared object.
class GlesTextureParamsTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        // The base set-up comes first because a_ is read on the next line.
        GlesBufferTest::SetUp();
        gles_current_context = a_;
        glesp_set_unit_slot_observers(record_view, record_sampler);
        // The set is a global and would otherwise still hold the slots recorded by an earlier test
        // in the same process.
        g_sampler_slots.clear();
    }

    void TearDown() override
    {
        // One test turns this flag on. It goes back to 0 before the base fixture takes the
        // contexts down, and the observers are removed so that slot writes made during tear-down
        // are no longer recorded.
        a_->creator_flag = 0;
        glesp_set_unit_slot_observers(nullptr, nullptr);
        gles_current_context = nullptr;
        GlesBufferTest::TearDown();
    }

    // A new texture of the target bound on the active unit of the current
    // context.
    static GLuint bind_new(GLenum target)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(target, name);
        return name;
    }

    // Looks at the active unit of the given context, which need not be the current one, so the
    // answer changes with that context's last glActiveTexture.
    static gles_texture *bound(gles_context *ctx, uint32_t kind)
    {
        return gles_texture_get_bound(ctx, kind, gles_get_active_texture_unit(ctx));
    }

    // Starts from -12345, a value none of the expected parameters has, so a query that fails
    // without writing can be told from one that returned something. The buffer texture check below
    // relies on this. It holds one integer, so it must not be used for the border colour or the
    // crop rectangle.
    static GLint get_int(GLenum target, GLenum pname)
    {
        GLint value = -12345;
        glGetTexParameteriv(target, pname, &value);
        return value;
    }

    static GLfloat get_float(GLenum target, GLenum pname)
    {
        GLfloat value = -12345.0f;
        glGetTexParameterfv(target, pname, &value);
        return value;
    }

    // What take_error yields when nothing went wrong. Taking an error also clears it, which is why
    // a valid call right after a refused and taken one compares equal to this.
    static std::pair<uint32_t, std::string> ok() { return {GLES_ERROR_NONE, ""}; }
};

// The tests compare error texts character for character together with the code, so rewording a
// message in the library means changing it here as well.
const std::string kBadParam = "<param> is not an accepted value";
const std::string kBadPname = "<pname> is not an accepted value";
const std::string kBadTarget = "<target> is not an accepted value";

TEST_F(GlesTextureParamsTest, AnisotropyIsClampedAndMustBePositive)
{
    bind_new(GL_TEXTURE_2D);
    // 64 is above the limit and is lowered to 16 without an error, whereas values that are too
    // small are refused. The stored number is the clamped one in both the float and the integer
    // query.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 64);
    EXPECT_EQ(take_error(a_), ok());
    EXPECT_EQ(get_float(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT), 16.0f);
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT), 16);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 0);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_VALUE, kBadParam));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 2.5f);
    EXPECT_EQ(take_error(a_), ok());
    EXPECT_EQ(get_float(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT), 2.5f);
    // 0.5 is above zero and is still refused, so the lower bound is not zero itself. The 2.5
    // stored just before must survive the refusal.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 0.5f);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_VALUE, kBadParam));
    EXPECT_EQ(get_float(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT), 2.5f) << "the failed call changed nothing";
}

TEST_F(GlesTextureParamsTest, TargetAndValueRulesOfEachKind)
{
    // One refused call: the entry to use, its arguments, and the exact code and message expected.
    struct Case {
        const char *what;
        GLenum target;
        GLenum pname;
        GLint value;
        // Picks glTexParameterf over glTexParameteri, so one table drives both entries.
        bool as_float;
        uint32_t error;
        // Points at one of the constants above, which live as long as the program, so the table
        // needs no string copies.
        const std::string *message;
    };
    // The code tells which rule refused the call. A multisample texture has no sampler state, so
    // its LOD and wrap are unknown names, yet its base level is a known name that must be 0, hence
    // INVALID_OPERATION for 1. On a plain 2D texture, base level -1 is an INVALID_VALUE instead.
    const Case cases[] = {
        {"min LOD of a multisample texture", GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_MIN_LOD, 1, true,
         GLES_ERROR_INVALID_ENUM, &kBadPname},
        {"wrap of a multisample array", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT, false,
         GLES_ERROR_INVALID_ENUM, &kBadPname},
        {"multisample base level 1", GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BASE_LEVEL, 1, false,
         GLES_ERROR_INVALID_OPERATION, &kBadParam},
        {"GL_GENERATE_MIPMAP in OpenGL ES 3", GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1, false, GLES_ERROR_INVALID_ENUM,
         &kBadPname},
        {"external repeat", GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_WRAP_S, GL_REPEAT, false, GLES_ERROR_INVALID_ENUM,
         &kBadParam},
        {"external mipmapped minification", GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR,
         false, GLES_ERROR_INVALID_ENUM, &kBadParam},
        {"external base level 1", GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_BASE_LEVEL, 1, false,
         GLES_ERROR_INVALID_OPERATION, &kBadParam},
        {"buffer texture", GL_TEXTURE_BUFFER, GL_TEXTURE_MIN_FILTER, GL_LINEAR, false, GLES_ERROR_INVALID_ENUM,
         &kBadTarget},
        {"cube face", GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_MIN_FILTER, GL_LINEAR, false, GLES_ERROR_INVALID_ENUM,
         &kBadTarget},
        {"base level -1", GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, -1, false, GLES_ERROR_INVALID_VALUE, &kBadParam},
        {"ASTC precision GL_RGB8", GL_TEXTURE_2D, GL_TEXTURE_ASTC_DECODE_PRECISION_EXT, GL_RGB8, false,
         GLES_ERROR_INVALID_ENUM, &kBadParam},
        {"protected 2", GL_TEXTURE_2D, GL_TEXTURE_PROTECTED_EXT, 2, false, GLES_ERROR_INVALID_VALUE, &kBadParam},
        {"unknown pname", GL_TEXTURE_3D, GL_TEXTURE_WIDTH, 1, false, GLES_ERROR_INVALID_ENUM, &kBadPname},
        {"swizzle GL_RED_INTEGER", GL_TEXTURE_2D_ARRAY, GL_TEXTURE_SWIZZLE_G, GL_RED_INTEGER, false,
         GLES_ERROR_INVALID_ENUM, &kBadParam},
    };
    // No texture is bound first, so the calls address the default texture of each target. Taking
    // the error in each round keeps one case from hiding the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.as_float)
            glTexParameterf(c.target, c.pname, static_cast<GLfloat>(c.value));
        else
            glTexParameteri(c.target, c.pname, c.value);
        EXPECT_EQ(take_error(a_), std::make_pair(c.error, *c.message));
    }
    // What the rules let through is stored.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 100);
    // The maximum level 7 lies below the base level 100 stored just before. Both are kept as
    // given: the two levels are not checked against each other when set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 7);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_ASTC_DECODE_PRECISION_EXT, GL_RGBA16F);
    glTexParameteri(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A single check covers the calls since the loop, because an error stays recorded until it is
    // taken.
    EXPECT_EQ(take_error(a_), ok());
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL), 100);
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 7);
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_ASTC_DECODE_PRECISION_EXT), GL_RGBA16F);
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_IMAGE_FORMAT_COMPATIBILITY_TYPE), GL_IMAGE_FORMAT_COMPATIBILITY_BY_SIZE);
    // No immutable storage was ever given to this texture, so it reports zero immutable levels.
    EXPECT_EQ(get_int(GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_IMMUTABLE_LEVELS), 0);
    // The refused query must leave the output alone, so the starting value of get_int comes back.
    EXPECT_EQ(get_int(GL_TEXTURE_BUFFER, GL_TEXTURE_MIN_FILTER), -12345);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_ENUM, kBadTarget));
}

TEST_F(GlesTextureParamsTest, ValuesRoundTripAndNewKindsHaveTheirDefaults)
{
    // A new external texture is sampled clamped and linearly.
    EXPECT_EQ(get_int(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(get_int(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    // The usual default needs mipmaps. An external texture cannot share it, since the rules refuse
    // it mipmapped minification altogether.
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(get_int(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_MAG_FILTER), GL_LINEAR);

    bind_new(GL_TEXTURE_3D);
    struct Case {
        GLenum pname;
        GLint value;
    };
    // None of these is the default that the OpenGL ES specification gives the parameter, so a
    // write that was dropped would show in the read-back.
    const Case cases[] = {
        {GL_TEXTURE_MAG_FILTER, GL_NEAREST},
        {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST},
        {GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT},
        {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
        {GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER},
        {GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE},
        {GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL},
        {GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT},
        {GL_TEXTURE_SWIZZLE_B, GL_ONE},
        {GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX},
        {GL_TEXTURE_MIN_LOD, -3},
        {GL_TEXTURE_MAX_LOD, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pname);
        glTexParameteri(GL_TEXTURE_3D, c.pname, c.value);
        EXPECT_EQ(take_error(a_), ok());
        // The LOD limits are floats; -3 and 9 are whole numbers, so they come back unchanged
        // through the integer query.
        EXPECT_EQ(get_int(GL_TEXTURE_3D, c.pname), c.value);
    }
    // Every other form reaches the same values.
    const GLint filter = GL_NEAREST;
    glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, &filter);
    // The float query converts the enum's number and does not reinterpret its bits: GL_NEAREST is
    // 0x2600, so 9728.0 is read.
    EXPECT_EQ(get_float(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER), static_cast<GLfloat>(GL_NEAREST));
    const GLfloat lod = 1.5f;
    // 1.5 has a fraction, so this shows that the float path does not pass through an integer. It
    // replaces the -3 stored by the table.
    glTexParameterfv(GL_TEXTURE_3D, GL_TEXTURE_MIN_LOD, &lod);
    EXPECT_EQ(get_float(GL_TEXTURE_3D, GL_TEXTURE_MIN_LOD), 1.5f);
    const GLuint wrap = GL_REPEAT;
    glTexParameterIuiv(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, &wrap);
    GLuint read = 0;
    glGetTexParameterIuiv(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, &read);
    EXPECT_EQ(read, static_cast<GLuint>(GL_REPEAT));
    EXPECT_EQ(take_error(a_), ok());

    // The vector forms report a null pointer as INVALID_VALUE in both directions; the wording
    // alone tells whether the input or the output was missing.
    glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, nullptr);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("input buffer pointer is NULL")));
    glGetTexParameterfv(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, nullptr);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("output buffer pointer is NULL")));
}

// Follows one texture bound on units 0 and 3 while its filters change, and checks three places in
// step: the flags of context a's instance, the flags in the shared header, and the sampler slots
// that were rewritten.
TEST_F(GlesTextureParamsTest, FilterFlagsFollowAndEveryBoundUnitIsRewritten)
{
    const GLuint name = bind_new(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, name);
    // Back to unit 0, because both glTexParameteri and bound() act on the active unit.
    glActiveTexture(GL_TEXTURE0);
    gles_texture *t = bound(a_, GLES_TEXTURE_KIND_2D);
    gles_texture_shared *shared = gles_texture_get_shared(t);
    ASSERT_NE(t->flags & GLES_TEXTURE_FLAG_MIPMAPPED_FILTER, 0u) << "GL_NEAREST_MIPMAP_LINEAR";
    ASSERT_NE(t->flags & GLES_TEXTURE_FLAG_NEEDS_FILTERABLE, 0u);
    // The binds above may have written sampler slots themselves. Clearing here leaves only what
    // the parameter change causes.
    g_sampler_slots.clear();

    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    EXPECT_EQ(take_error(a_), ok());
    EXPECT_EQ(t->flags & GLES_TEXTURE_FLAG_MIPMAPPED_FILTER, 0u);
    EXPECT_EQ(shared->header.flags & GLES_TEXTURE_FLAG_MIPMAPPED_FILTER, 0u);
    // The change was made through unit 0, yet the slot of unit 3 must follow since it holds the
    // same texture. Units 1 and 2 do not, so their slots must be missing from the set.
    EXPECT_EQ(g_sampler_slots, (std::set<uint32_t>{GLES_TEXTURE_UNIT_SLOT(GLES_TEXTURE_KIND_2D, 0),
                                                   GLES_TEXTURE_UNIT_SLOT(GLES_TEXTURE_KIND_2D, 3)}));

    // Nearest filters in both directions: nothing needs a filterable format.
    g_sampler_slots.clear();
    // The filterable flag depends on both filters. With LINEAR minification and NEAREST
    // magnification it stays set, and no sampler slot is rewritten for this call; it clears once
    // both are NEAREST, and then the two slots are written again.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    EXPECT_NE(t->flags & GLES_TEXTURE_FLAG_NEEDS_FILTERABLE, 0u) << "minification is still linear";
    EXPECT_TRUE(g_sampler_slots.empty());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    EXPECT_EQ(t->flags & GLES_TEXTURE_FLAG_NEEDS_FILTERABLE, 0u);
    EXPECT_EQ(shared->header.flags & GLES_TEXTURE_FLAG_NEEDS_FILTERABLE, 0u);
    EXPECT_EQ(g_sampler_slots.size(), 2u);

    // The compare mode's flag, in the other context too.
    const uint32_t version = shared->header.version;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    EXPECT_NE(shared->header.flags & GLES_TEXTURE_FLAG_COMPARE, 0u);
    // The version must move with the change, since it is how another context's instance notices
    // that it has to take over the shared state.
    EXPECT_NE(shared->header.version, version);
    gles_current_context = b_;
    glBindTexture(GL_TEXTURE_2D, name);
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE), GL_COMPARE_REF_TO_TEXTURE);
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    // Checks the flag on context b's own instance, which is a different object from the one
    // changed through a.
    EXPECT_NE(bound(b_, GLES_TEXTURE_KIND_2D)->flags & GLES_TEXTURE_FLAG_COMPARE, 0u);
}

// Sends one border colour through the signed, unsigned and float entries in turn. Each call
// replaces the tag and the four values of the last, and each value must come back bit for bit
// through the matching query.
TEST_F(GlesTextureParamsTest, BorderColourFormsCarryTheirTags)
{
    bind_new(GL_TEXTURE_2D);
    gles_texture *t = bound(a_, GLES_TEXTURE_KIND_2D);
    // A reference, so the checks after each call see the current pending parameters without
    // fetching them again. It stays usable as long as the texture keeps this sampler descriptor.
    const gfx_sampler_params &p = t->sampler_desc->object.pending;
    const GLint ints[4] = {1, -2, 3, 4};
    // 0x80000000 does not fit a signed integer, just as -2 above fits no unsigned one, so a
    // conversion between the forms would spoil the comparison.
    const GLuint uints[4] = {5, 6, 7, 0x80000000u};
    const GLfloat floats[4] = {0.25f, 0.5f, 0.75f, 1.0f};

    glTexParameterIiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, ints);
    EXPECT_EQ(p.border_kind, GLES_BORDER_UNSIGNED);
    GLint back[4] = {};
    glGetTexParameterIiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, back);
    EXPECT_EQ(memcmp(back, ints, sizeof(back)), 0);

    glTexParameterIuiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, uints);
    EXPECT_EQ(p.border_kind, GLES_BORDER_SIGNED);
    GLuint uback[4] = {};
    glGetTexParameterIuiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, uback);
    EXPECT_EQ(memcmp(uback, uints, sizeof(uback)), 0);

    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, floats);
    EXPECT_EQ(p.border_kind, GLES_BORDER_FLOAT);
    GLfloat fback[4] = {};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, fback);
    EXPECT_EQ(memcmp(fback, floats, sizeof(fback)), 0);
    // The shared record must hold the same bits as the instance, for other contexts to take over.
    EXPECT_EQ(memcmp(gles_texture_get_shared(t)->border_colour, floats, sizeof(floats)), 0);
    EXPECT_EQ(take_error(a_), ok());

    glTexParameterfv(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BORDER_COLOR, floats);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_ENUM, kBadPname));
    // Setting the border of a multisample texture is refused, but asking for it is allowed, so the
    // setter and the getter do not share one list of accepted names.
    glGetTexParameterIiv(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BORDER_COLOR, back);
    EXPECT_EQ(take_error(a_), ok());
    glTexParameterIiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, nullptr);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("input buffer pointer is NULL")));
}

TEST_F(GlesTextureParamsTest, ProtectedFlagStaysAcrossResyncs)
{
    const GLuint name = bind_new(GL_TEXTURE_2D);
    gles_texture *t = bound(a_, GLES_TEXTURE_KIND_2D);
    // Outside a protected context the parameter does nothing.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_PROTECTED_EXT, 1);
    EXPECT_EQ(take_error(a_), ok());
    EXPECT_EQ(t->flags & GLES_TEXTURE_FLAG_PROTECTED, 0u);
    // The ignored call raised no error, so reading the value back is how an application can tell
    // that it had no effect.
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_PROTECTED_EXT), 0);

    // A context its creator made protected; context b stays unprotected.
    a_->creator_flag = 1;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_PROTECTED_EXT, 1);
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_PROTECTED_EXT), 1);
    // Protection also rules out the compressed framebuffer layouts, so this second flag has to be
    // set along with it.
    EXPECT_NE(t->flags & GLES_TEXTURE_FLAG_NO_COMPRESSED_FB, 0u);
    // Another change makes the instance resync from the shared state.
    gles_current_context = b_;
    glBindTexture(GL_TEXTURE_2D, name);
    // Changing the wrap mode through b makes a's instance out of date. The query below then brings
    // it up to date, and the copied state must not wipe the protected flag that a had set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gles_current_context = a_;
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_PROTECTED_EXT), 1) << "the resync kept it";
    // The value is checked in protected and unprotected contexts alike: the rules table gets the
    // same error for 2 while creator_flag is 0.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_PROTECTED_EXT, 2);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_VALUE, kBadParam));
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_PROTECTED_EXT), 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_PROTECTED_EXT, 0);
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_PROTECTED_EXT), 0);
}

TEST_F(GlesTextureParamsTest, LevelQueriesCheckTargetLevelAndPname)
{
    bind_new(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(take_error(a_), ok());
    GLint value = -1;
    // Level 14 is out of range, while level 13 is accepted in the table below although it has no
    // image.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 14, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(take_error(a_),
              std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("<level> is not an accepted value")));
    // Levels of a cube map are asked for face by face, so the target of the whole cube is refused
    // here.
    glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP, 0, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_ENUM, kBadTarget));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_MIN_FILTER, nullptr);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_ENUM, kBadPname)) << "the pname before the pointer";
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, nullptr);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("output buffer pointer is NULL")));
    // The refused calls that were given this pointer must not have written through it.
    EXPECT_EQ(value, -1);

    struct Case {
        GLint level;
        GLenum pname;
        GLint expected;
    };
    // A 2D image reports depth 1 and a single-sampled one reports 0 samples. A level without an
    // image still answers without an error, with fixed values such as width 0 and format GL_RGBA.
    const Case cases[] = {
        {0, GL_TEXTURE_WIDTH, 8},
        {0, GL_TEXTURE_HEIGHT, 4},
        {0, GL_TEXTURE_DEPTH, 1},
        {0, GL_TEXTURE_INTERNAL_FORMAT, GL_RGBA8},
        {0, GL_TEXTURE_RED_SIZE, 8},
        {0, GL_TEXTURE_ALPHA_SIZE, 8},
        {0, GL_TEXTURE_DEPTH_SIZE, 0},
        {0, GL_TEXTURE_RED_TYPE, GL_UNSIGNED_NORMALIZED},
        {0, GL_TEXTURE_DEPTH_TYPE, GL_NONE},
        {0, GL_TEXTURE_COMPRESSED, 0},
        {0, GL_TEXTURE_SAMPLES, 0},
        // A level without an image.
        {13, GL_TEXTURE_WIDTH, 0},
        {13, GL_TEXTURE_INTERNAL_FORMAT, GL_RGBA},
        {13, GL_TEXTURE_FIXED_SAMPLE_LOCATIONS, 1},
        {13, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pname);
        // Reset in each round so that a query that writes nothing is not mistaken for the previous
        // answer; no case expects -1.
        value = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, c.level, c.pname, &value);
        EXPECT_EQ(value, c.expected);
        GLfloat f = -1.0f;
        glGetTexLevelParameterfv(GL_TEXTURE_2D, c.level, c.pname, &f);
        EXPECT_EQ(f, static_cast<GLfloat>(c.expected));
    }
    EXPECT_EQ(take_error(a_), ok());
}

TEST_F(GlesTextureParamsTest, LevelQueriesOfDepthSharedExponentAndLayeredFormats)
{
    // Reads level 0 and gives -1 when the query writes nothing, which no check below expects.
    auto level_int = [](GLenum target, GLenum pname) {
        GLint value = -1;
        glGetTexLevelParameteriv(target, 0, pname, &value);
        return value;
    };
    bind_new(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, 4, 4, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
    ASSERT_EQ(take_error(a_), ok());
    EXPECT_EQ(level_int(GL_TEXTURE_2D, GL_TEXTURE_STENCIL_SIZE), 8);
    EXPECT_EQ(level_int(GL_TEXTURE_2D, GL_TEXTURE_DEPTH_SIZE), 24);
    EXPECT_EQ(level_int(GL_TEXTURE_2D, GL_TEXTURE_DEPTH_TYPE), 0x8C17);
    EXPECT_EQ(level_int(GL_TEXTURE_2D, GL_TEXTURE_RED_SIZE), 0);
    EXPECT_EQ(level_int(GL_TEXTURE_2D, GL_TEXTURE_RED_TYPE), GL_NONE);

    // Replaces the image of the same level, so the answers must follow the new format and not the
    // one seen first.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH32F_STENCIL8, 4, 4, 0, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
                 nullptr);
    ASSERT_EQ(take_error(a_), ok());
    EXPECT_EQ(level_int(GL_TEXTURE_2D, GL_TEXTURE_DEPTH_TYPE), GL_FLOAT);
    EXPECT_EQ(level_int(GL_TEXTURE_2D, GL_TEXTURE_STENCIL_SIZE), 8);

    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB9_E5, 4, 4, 0, GL_RGB, GL_FLOAT, nullptr);
    ASSERT_EQ(take_error(a_), ok());
    // The three colours share one 5-bit exponent, reported as a size of its own.
    EXPECT_EQ(level_int(GL_TEXTURE_2D, GL_TEXTURE_SHARED_SIZE), 5);
    EXPECT_EQ(level_int(GL_TEXTURE_2D, GL_TEXTURE_RED_TYPE), GL_FLOAT);

    bind_new(GL_TEXTURE_CUBE_MAP);
    // Only one face gets an image. Faces hold their images separately, so the width of another
    // face stays 0.
    glTexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(level_int(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_WIDTH), 2);
    EXPECT_EQ(level_int(GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_WIDTH), 0) << "another face";

    bind_new(GL_TEXTURE_CUBE_MAP_ARRAY);
    glTexImage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 0, GL_RGBA8, 4, 4, 12, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(take_error(a_), ok());
    // Depth counts layer-faces: 12 of them are two cubes of six faces, not 12 cubes.
    EXPECT_EQ(level_int(GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_DEPTH), 12) << "two cubes";

    bind_new(GL_TEXTURE_2D_ARRAY);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 4, 4, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(level_int(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_DEPTH), 3);
    EXPECT_EQ(take_error(a_), ok());
}

TEST_F(GlesTextureParamsTest, AnotherContextsLevelRangeDropsTheViews)
{
    const GLuint name = bind_new(GL_TEXTURE_2D);
    // The three levels halve from 4 to 2 to 1, a full chain, so the texture starts out mipmap
    // complete.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(take_error(a_), ok());
    gles_current_context = b_;
    glBindTexture(GL_TEXTURE_2D, name);
    gles_texture *other = bound(b_, GLES_TEXTURE_KIND_2D);
    // Asking for the view makes b's instance hold one; without it the base_view check at the end
    // would prove nothing.
    ASSERT_NE(gles_texture_get_sampling_view(other, 1, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(gles_texture_check_completeness(other), GLES_TEXTURE_MIPMAP_COMPLETE);
    // With no sampler object on the unit, the texture's own descriptor is the one in use.
    EXPECT_EQ(gles_texture_unit_get_sampler_desc(b_, GLES_TEXTURE_KIND_2D, 0), other->sampler_desc);

    gles_current_context = a_;
    // The images end at level 2, so base level 3 points at nothing and the texture becomes
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 3);
    EXPECT_EQ(take_error(a_), ok());
    EXPECT_EQ(gles_texture_check_completeness(bound(a_, GLES_TEXTURE_KIND_2D)), GLES_TEXTURE_INCOMPLETE);
    // Calls the sync directly; 1 means that new state was taken over. The cached view was made for
    // base level 0, so keeping it would go on showing the wrong levels.
    ASSERT_EQ(gles_texture_sync_shared_state(other), 1u);
    EXPECT_EQ(other->base_level, 3u);
    EXPECT_EQ(other->base_view, nullptr);
    EXPECT_EQ(gles_texture_check_completeness(other), GLES_TEXTURE_INCOMPLETE) << "level 3 has no image";
}

// One thread keeps changing the filter through a while another reads it through b. The reader may
// see an older value, but it must be one that was really set.
TEST_F(GlesTextureParamsTest, TwoThreadsChangeAndReadOneSharedTexture)
{
    const GLuint name = bind_new(GL_TEXTURE_2D);
    // The bind in b is done before the threads start, so the threads run nothing but parameter
    // calls. Each of them then sets its own current context, which the test needs to be separate
    // for each thread.
    gles_current_context = b_;
    glBindTexture(GL_TEXTURE_2D, name);
    gles_current_context = a_;
    const int rounds = 200;
    std::thread writer([&] {
        gles_current_context = a_;
        for (int i = 0; i < rounds; i++)
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (i % 2) == 0 ? GL_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
        // A last value that the loop never sets, so the state after both threads have ended is
        // known whatever their timing.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gles_current_context = nullptr;
    });
    // Written by the reader alone and looked at after join, so it needs no lock.
    int odd = 0;
    std::thread reader([&] {
        gles_current_context = b_;
        for (int i = 0; i < rounds; i++) {
            const GLint filter = get_int(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER);
            // The texture's first value, GL_NEAREST_MIPMAP_LINEAR, is among the accepted ones, so
            // a read before the first write is fine. A failed query would give -12345 and be
            // counted.
            odd += filter != GL_LINEAR && filter != GL_NEAREST_MIPMAP_LINEAR && filter != GL_NEAREST ? 1 : 0;
        }
        gles_current_context = nullptr;
    });
    writer.join();
    reader.join();
    EXPECT_EQ(odd, 0);
    gles_current_context = b_;
    // The reader may have finished before the last write, so this query must still pick it up.
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    gles_texture *other = bound(b_, GLES_TEXTURE_KIND_2D);
    EXPECT_EQ(other->flags & GLES_TEXTURE_FLAG_MIPMAPPED_FILTER, 0u);
    EXPECT_NE(other->flags & GLES_TEXTURE_FLAG_NEEDS_FILTERABLE, 0u) << "magnification stays linear";
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    EXPECT_EQ(take_error(b_).first, GLES_ERROR_NONE);
}

// Adds an OpenGL ES 1.1 context beside a_ and b_ and makes it current, so bind_new and the getters
// act on it.
class GlesTextureParams1Test : public GlesTextureParamsTest {
  protected:
    void SetUp() override
    {
        GlesTextureParamsTest::SetUp();
        es1_ = gles_context_create(device_, nullptr, 1, 0, 0, 0, 0, 0, 0);
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(es1_, nullptr);
        gles_current_context = es1_;
    }

    void TearDown() override
    {
        // The context stops being current before it is destroyed, and it goes before the base
        // tear-down because it was made from the base fixture's device_.
        gles_current_context = nullptr;
        gles_context_destroy(es1_);
        GlesTextureParamsTest::TearDown();
    }

    gles_context *es1_ = nullptr;
};

TEST_F(GlesTextureParams1Test, GenerateMipmapAndCropRectangle)
{
    bind_new(GL_TEXTURE_2D);
    // The third wrap direction is an unknown name in this version, and 3D textures are an unknown
    // target, although the OpenGL ES 3 tests use both.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_REPEAT);
    EXPECT_EQ(take_error(es1_), std::make_pair(GLES_ERROR_INVALID_ENUM, kBadPname));
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    EXPECT_EQ(take_error(es1_), std::make_pair(GLES_ERROR_INVALID_ENUM, kBadTarget));
    glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_GENERATE_MIPMAP, 1);
    EXPECT_EQ(take_error(es1_), std::make_pair(GLES_ERROR_INVALID_ENUM, kBadTarget));
    // The switch accepts 0 and 1 only. 2 is reported as INVALID_ENUM, unlike the protected
    // parameter, where 2 is an INVALID_VALUE.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 2);
    EXPECT_EQ(take_error(es1_), std::make_pair(GLES_ERROR_INVALID_ENUM, kBadParam));

    glTexParameterf(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1.0f);
    EXPECT_EQ(take_error(es1_), ok());
    EXPECT_EQ(get_int(GL_TEXTURE_2D, GL_GENERATE_MIPMAP), 1);
    EXPECT_NE(bound(es1_, GLES_TEXTURE_KIND_2D)->flags & GLES_TEXTURE_FLAG_GENERATE_MIPMAP, 0u);

    const GLint crop[4] = {1, 2, 30, 40};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
    GLint back[4] = {};
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, back);
    EXPECT_EQ(memcmp(back, crop, sizeof(back)), 0);
    GLfloat fback[4] = {};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, fback);
    EXPECT_EQ(fback[3], 40.0f);
    // GLfixed has 16 fraction bits, so these are 1, 2, 3 and 4.5. The checks below compare two of
    // the whole numbers.
    const GLfixed fixed[4] = {0x10000, 0x20000, 0x30000, 0x48000};
    glTexParameterxv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, fixed);
    GLfixed xback[4] = {};
    glGetTexParameterxv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, xback);
    EXPECT_EQ(xback[0], 0x10000);
    EXPECT_EQ(xback[2], 0x30000);
    EXPECT_EQ(take_error(es1_), ok());
    // A crop rectangle on a cube map is refused with the message about the value, not the one
    // about the target.
    glTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CROP_RECT_OES, crop);
    EXPECT_EQ(take_error(es1_), std::make_pair(GLES_ERROR_INVALID_ENUM, kBadParam));
}

TEST_F(GlesTextureParams1Test, CropCoordinatesAreFractionsOfTheImage)
{
    bind_new(GL_TEXTURE_2D);
    // Filled with ones, so the zeros expected for a texture without an image show that the
    // function really wrote all eight.
    float coords[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    gles1_texture_get_crop_coords(es1_, GLES_TEXTURE_KIND_2D, 0, coords);
    EXPECT_EQ(std::vector<float>(coords, coords + 8), std::vector<float>(8, 0.0f)) << "no image";
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const GLint crop[4] = {0, 0, 32, 32};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
    ASSERT_EQ(take_error(es1_), ok());
    gles1_texture_get_crop_coords(es1_, GLES_TEXTURE_KIND_2D, 0, coords);
    // Four corners as pairs, in the order left-start, left-end, right-start, right-end. A 32 x 32
    // crop of a 64 x 64 image ends at 32 / 64 = 0.5 in both directions.
    EXPECT_EQ(std::vector<float>(coords, coords + 8),
              (std::vector<float>{0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.5f}));
    // A negative width mirrors the crop. The corners go from 16 / 64 = 0.25 to (16 - 16) / 64 = 0,
    // and from 48 / 64 = 0.75 to 56 / 64 = 0.875. Fractions of 64 are exact in binary, so the
    // floats can be compared for equality.
    const GLint offset[4] = {16, 48, -16, 8};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, offset);
    gles1_texture_get_crop_coords(es1_, GLES_TEXTURE_KIND_2D, 0, coords);
    EXPECT_EQ(std::vector<float>(coords, coords + 8),
              (std::vector<float>{0.25f, 0.75f, 0.25f, 0.875f, 0.0f, 0.75f, 0.0f, 0.875f}));
}

} // namespace
