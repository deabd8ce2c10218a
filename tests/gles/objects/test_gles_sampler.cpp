// Sampler objects on two contexts of one share group: the parameter values
// and their errors, names and bindings, the border colours and the version
// protocol between contexts.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include <string.h>

#include <thread>

#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_sampler.h"
#include "gles/objects/vexa_gles_texture.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"

namespace {

// Both contexts come from the base fixture. The gl* calls take no context argument and act on the
// one in gles_current_context, so a test switches context by assigning that pointer. Each test
// starts with a_ current and one generated name in name_.
class GlesSamplerTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        // A context has to be current before glGenSamplers runs, so this comes after the base
        // set-up and before the name is made.
        gles_current_context = a_;
        glGenSamplers(1, &name_);
    }

    void TearDown() override
    {
        // Cleared before the base tear-down, so this thread has no context current while that
        // runs.
        gles_current_context = nullptr;
        GlesBufferTest::TearDown();
    }

    static GLint get_int(GLuint s, GLenum pname)
    {
        // A query that fails leaves v alone, and -1 equals none of the enum values the tests
        // expect.
        GLint v = -1;
        glGetSamplerParameteriv(s, pname, &v);
        return v;
    }

    static GLfloat get_float(GLuint s, GLenum pname)
    {
        GLfloat v = -1.0f;
        glGetSamplerParameterfv(s, pname, &v);
        return v;
    }

    // This context's instance of the sampler (made on first use).
    static gles_sampler *instance(gles_context *ctx, GLuint s)
    {
        // The get takes a reference that is dropped at once. The returned pointer is therefore
        // borrowed: it may be used only while something else holds the instance, and the caller
        // must not release it.
        gles_sampler *sampler = gles_sampler_get(ctx, s);
        if (sampler != nullptr)
            gles_sampler_release(sampler);
        return sampler;
    }

    // The record holds the derived values, which can differ from what the queries return. With an
    // anisotropy of 2.5 the query gives 2.5 and the record 3.0. The name must belong to a sampler,
    // since the instance is dereferenced unchecked.
    static const gfx_sampler_params &record(gles_context *ctx, GLuint s)
    {
        return instance(ctx, s)->desc->object.pending;
    }

    // The counter sits in the shared sampler, so going in through either context's instance gives
    // the same number. Tests compare it before and after a call to tell a real change from one
    // that was refused or had no effect.
    static uint32_t version(gles_context *ctx, GLuint s)
    {
        return gles_sampler_get_shared(instance(ctx, s))->header.version;
    }

    GLuint name_ = 0;
};

TEST_F(GlesSamplerTest, NewSamplerHasTheDefaultState)
{
    EXPECT_EQ(get_int(name_, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(get_int(name_, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(get_int(name_, GL_TEXTURE_WRAP_R), GL_REPEAT);
    EXPECT_EQ(get_int(name_, GL_TEXTURE_COMPARE_MODE), GL_NONE);
    EXPECT_EQ(get_int(name_, GL_TEXTURE_COMPARE_FUNC), GL_LEQUAL);
    EXPECT_EQ(get_int(name_, GL_TEXTURE_SRGB_DECODE_EXT), GL_DECODE_EXT);
    EXPECT_EQ(get_float(name_, GL_TEXTURE_MIN_LOD), -1000.0f);
    EXPECT_EQ(get_float(name_, GL_TEXTURE_MAX_LOD), 1000.0f);
    EXPECT_EQ(get_float(name_, GL_TEXTURE_MAX_ANISOTROPY_EXT), 1.0f);
    // The borrowed instance also shows the internal side of the defaults: the initial flags, and
    // no dirty bits left over from setting up the record.
    const gles_sampler *s = instance(a_, name_);
    EXPECT_EQ(s->flags, GLES_SAMPLER_FLAGS_INITIAL);
    EXPECT_EQ(s->desc->object.dirty, 0u) << "the hardware descriptor is built at once";
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

TEST_F(GlesSamplerTest, EnumeratedValuesRoundTrip)
{
    struct Case {
        GLenum pname;
        GLint value;
    };
    // Each named value differs from the default, or from the one set just before it for the same
    // pname, so a setter that did nothing would be caught.
    const Case cases[] = {
        {GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST},
        {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST},
        {GL_TEXTURE_MIN_FILTER, GL_LINEAR},
        {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR},
        {GL_TEXTURE_MAG_FILTER, GL_NEAREST},
        {GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT},
        {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
        {GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER},
        {GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE},
        {GL_TEXTURE_COMPARE_FUNC, GL_GREATER},
        {GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT},
        {0x8F6A, 1},
    };
    for (const Case &c : cases) {
        glSamplerParameteri(name_, c.pname, c.value);
        EXPECT_EQ(get_int(name_, c.pname), c.value) << std::hex << c.pname;
        // Enum values of this size fit a float exactly (GL_CLAMP_TO_BORDER is 33069, far below
        // 2^24), so comparing for equality is sound.
        EXPECT_EQ(get_float(name_, c.pname), static_cast<float>(c.value)) << std::hex << c.pname;
    }
    // The record stores the driver's own wrap constant, not the GL token, so the translation is
    // checked apart from the round trip.
    EXPECT_EQ(record(a_, name_).wrap_r, GLES_SAMPLER_WRAP_CLAMP_TO_BORDER);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

TEST_F(GlesSamplerTest, FloatValuesOfEnumeratedPnamesAreTruncated)
{
    // Moves the filter off its default first. Otherwise the GL_LINEAR read at the end could simply
    // be the initial value.
    glSamplerParameteri(name_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // GL_LINEAR is 9729. Truncating 9729.9 gives exactly that, while rounding to nearest would
    // give 9730, a different token.
    glSamplerParameterf(name_, GL_TEXTURE_MAG_FILTER, 9729.9f);
    EXPECT_EQ(get_int(name_, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

TEST_F(GlesSamplerTest, AnisotropyIsCheckedClampedAndRoundedUpForItsLimit)
{
    // Values below 1 are refused and leave the old value in place; only values above the maximum
    // are clamped.
    glSamplerParameterf(name_, GL_TEXTURE_MAX_ANISOTROPY_EXT, 0.5f);
    EXPECT_EQ(take_error(a_),
              std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("<param> is not an accepted value")));
    EXPECT_EQ(get_float(name_, GL_TEXTURE_MAX_ANISOTROPY_EXT), 1.0f);
    struct Case {
        // value is what the call passes, stored what the query returns, and limit the whole number
        // that ends up in the record.
        float value, stored, limit;
        uint8_t enabled;
    };
    // 20 is clamped to 16 in both places. 2.5 stays 2.5 for the query but becomes 3 in the record.
    // 1 means no anisotropy, so the enable bit is 0.
    for (const Case &c : {Case{20.0f, 16.0f, 16.0f, 1}, Case{2.5f, 2.5f, 3.0f, 1}, Case{1.0f, 1.0f, 1.0f, 0}}) {
        glSamplerParameterf(name_, GL_TEXTURE_MAX_ANISOTROPY_EXT, c.value);
        EXPECT_EQ(get_float(name_, GL_TEXTURE_MAX_ANISOTROPY_EXT), c.stored) << c.value;
        EXPECT_EQ(record(a_, name_).max_anisotropy, c.limit) << c.value;
        EXPECT_EQ(record(a_, name_).anisotropy_enable, c.enabled) << c.value;
    }
    // The integer entry point follows the same rules: 0 is below 1 and refused, 64 is clamped to
    // 16.
    glSamplerParameteri(name_, GL_TEXTURE_MAX_ANISOTROPY_EXT, 0);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_VALUE);
    glSamplerParameteri(name_, GL_TEXTURE_MAX_ANISOTROPY_EXT, 64);
    EXPECT_EQ(get_int(name_, GL_TEXTURE_MAX_ANISOTROPY_EXT), 16);
}

TEST_F(GlesSamplerTest, CrossedLodBoundsMakeBothEffectiveBoundsTheLimit)
{
    // With the maximum still at its default of 1000 the bounds are in order, so the record takes
    // the 5 unchanged.
    glSamplerParameterf(name_, GL_TEXTURE_MIN_LOD, 5.0f);
    EXPECT_EQ(record(a_, name_).min_lod, 5.0f);
    // Now the minimum of 5 lies above the maximum of 3. The record gets 1000 for both bounds, not
    // 5 and 3.
    glSamplerParameteri(name_, GL_TEXTURE_MAX_LOD, 3);
    EXPECT_EQ(record(a_, name_).min_lod, 1000.0f);
    EXPECT_EQ(record(a_, name_).max_lod, 1000.0f);
    // The queries return what the application set. If the effective bounds overwrote these values,
    // a later call that uncrosses them could not restore the record.
    EXPECT_EQ(get_float(name_, GL_TEXTURE_MIN_LOD), 5.0f);
    EXPECT_EQ(get_float(name_, GL_TEXTURE_MAX_LOD), 3.0f);
    EXPECT_EQ(get_int(name_, GL_TEXTURE_MAX_LOD), 3);
    // The other context derives the same record from the shared one.
    EXPECT_EQ(record(b_, name_).min_lod, 1000.0f);
    // desc->max_lod keeps the application's 3 next to the effective 1000 in desc->object.pending.
    EXPECT_EQ(instance(b_, name_)->desc->max_lod, 3.0f);
}

TEST_F(GlesSamplerTest, BadValuesAndPnamesRecordOneErrorAndChangeNothing)
{
    // Taken before the first refused call; the comparison further down shows that none of them
    // touched the shared sampler.
    const uint32_t before = version(a_, name_);
    // The compare functions run from 0x0200 (GL_NEVER) to 0x0207 (GL_ALWAYS). GL_LESS + 8 is
    // 0x0209, just outside that range.
    glSamplerParameteri(name_, GL_TEXTURE_COMPARE_FUNC, GL_LESS + 8);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_ENUM, std::string("<param> is not an accepted value")));
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE) << "one error only";
    EXPECT_EQ(get_int(name_, GL_TEXTURE_COMPARE_FUNC), GL_LEQUAL);
    // A border colour has four components, so the scalar entry points refuse the pname itself, not
    // the value.
    glSamplerParameterf(name_, GL_TEXTURE_BORDER_COLOR, 1.0f);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_ENUM, std::string("<pname> is not an accepted value")));
    // GL_LINEAR is a valid token, but not for a wrap mode: values are checked against the set of
    // their own pname. The same goes for GL_LEQUAL as a compare mode below.
    glSamplerParameteri(name_, GL_TEXTURE_WRAP_S, GL_LINEAR);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_ENUM);
    glSamplerParameteri(name_, GL_TEXTURE_COMPARE_MODE, GL_LEQUAL);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_ENUM);
    // The base level belongs to textures and is no sampler parameter, so both the setter and the
    // getter refuse it.
    glSamplerParameteri(name_, GL_TEXTURE_BASE_LEVEL, 1);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_ENUM, std::string("<pname> is not an accepted value")));
    GLint out[4];
    glGetSamplerParameteriv(name_, GL_TEXTURE_BASE_LEVEL, out);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_ENUM);
    // A null pointer gives INVALID_VALUE even though the pname is good, and the message tells
    // input from output.
    glSamplerParameteriv(name_, GL_TEXTURE_WRAP_S, nullptr);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("input buffer pointer is NULL")));
    glGetSamplerParameterIuiv(name_, GL_TEXTURE_WRAP_S, nullptr);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("output buffer pointer is NULL")));
    EXPECT_EQ(version(a_, name_), before);
    // Unchanged values do not advance the version either.
    glSamplerParameteri(name_, GL_TEXTURE_WRAP_S, GL_REPEAT);
    // -1000 is the default minimum, as GL_REPEAT is the default wrap. Needless version steps would
    // make other contexts derive their copies again for nothing.
    glSamplerParameterf(name_, GL_TEXTURE_MIN_LOD, -1000.0f);
    EXPECT_EQ(version(a_, name_), before);
}

TEST_F(GlesSamplerTest, NamesThatAreNotSamplers)
{
    GLint v = 0;
    glGetSamplerParameteriv(12345, GL_TEXTURE_MAG_FILTER, &v);
    EXPECT_EQ(take_error(a_),
              std::make_pair(GLES_ERROR_INVALID_OPERATION, std::string("<sampler> is not a sampler object")));
    // Zero can be bound, which unbinds the unit, but it names no object whose parameters could be
    // set.
    glSamplerParameteri(0, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
    glBindSampler(0, 12345);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
    // Both arguments are bad here. The message names <n>, so the count is checked before the
    // pointer.
    glGenSamplers(-1, nullptr);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("<n> is negative")));
    glDeleteSamplers(1, nullptr);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_VALUE, std::string("input buffer pointer is NULL")));
}

TEST_F(GlesSamplerTest, IsSamplerOnGeneratedNeverBoundAndDeletedNames)
{
    // Samplers exist from generation on, unlike textures, whose names become objects only at the
    // first bind.
    EXPECT_EQ(glIsSampler(name_), GL_TRUE) << "generated, never bound";
    EXPECT_EQ(glIsSampler(0), GL_FALSE);
    EXPECT_EQ(glIsSampler(name_ + 100), GL_FALSE);
    gles_current_context = b_;
    EXPECT_EQ(glIsSampler(name_), GL_TRUE) << "the other context sees the name";
    gles_current_context = a_;
    // Names belong to the share group, so deleting on a_ makes the name invalid on b_ too.
    glDeleteSamplers(1, &name_);
    EXPECT_EQ(glIsSampler(name_), GL_FALSE);
    gles_current_context = b_;
    EXPECT_EQ(glIsSampler(name_), GL_FALSE);
    gles_current_context = a_;
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    EXPECT_EQ(take_error(b_).first, GLES_ERROR_NONE);
}

TEST_F(GlesSamplerTest, BindingChecksTheUnitAndKeepsOneReferencePerUnit)
{
    // Units count from 0, so GLES_TEXTURE_UNITS is the first index out of range.
    glBindSampler(GLES_TEXTURE_UNITS, name_);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_VALUE,
                                             std::string("texture unit assigned to uniform is outside allowed range")));
    glBindSampler(2, name_);
    gles_sampler *s = a_->sampler_state->units[2];
    ASSERT_NE(s, nullptr);
    // This baseline already includes the reference held by unit 2.
    const uint32_t refs = s->header.refcount;
    // Binding the same sampler to the same unit again must not add a reference, or the single
    // unbind below could not balance it.
    glBindSampler(2, name_);
    EXPECT_EQ(s->header.refcount, refs);
    // A change on another context makes the bind re-derive, still once.
    gles_current_context = b_;
    glSamplerParameteri(name_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gles_current_context = a_;
    glBindSampler(2, name_);
    EXPECT_EQ(s->header.refcount, refs);
    // No parameter was set on a_, so the new wrap mode can only have arrived through the bind.
    EXPECT_EQ(s->desc->object.pending.wrap_s, GLES_SAMPLER_WRAP_CLAMP_TO_EDGE);
    // units is a bit mask of the units the instance is bound to: unit 2 gives 1 << 2, which is 4.
    EXPECT_EQ(s->units[0], 1u << 2);
    // GL_SAMPLER_BINDING reports the active unit only, so unit 2 has to be selected first.
    glActiveTexture(GL_TEXTURE2);
    GLint bound = 0;
    glGetIntegerv(GL_SAMPLER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), name_);
    glBindSampler(2, 0);
    EXPECT_EQ(a_->sampler_state->units[2], nullptr);
    EXPECT_EQ(s->units[0], 0u);
    // Unbinding gives back exactly one reference, whatever the number of binds to that unit before
    // it.
    EXPECT_EQ(s->header.refcount, refs - 1);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

TEST_F(GlesSamplerTest, DeletingEmptiesThisContextsUnitsOnly)
{
    glBindSampler(0, name_);
    glBindSampler(3, name_);
    gles_current_context = b_;
    glBindSampler(0, name_);
    glBindSampler(5, name_);
    gles_current_context = a_;
    // Deletion unbinds the sampler from the current context's units. Bindings on b_ keep its
    // instance alive until b_ lets go.
    glDeleteSamplers(1, &name_);
    EXPECT_EQ(a_->sampler_state->units[0], nullptr);
    EXPECT_EQ(a_->sampler_state->units[3], nullptr);
    gles_sampler *kept = b_->sampler_state->units[0];
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(b_->sampler_state->units[5], kept);
    // Units 0 and 5 give 1 + 32, so b_'s mask still shows both bindings.
    EXPECT_EQ(kept->units[0], (1u << 0) | (1u << 5));
    // The other context still reads its sampler's state.
    gles_current_context = b_;
    GLint bound = -1;
    glGetIntegerv(GL_SAMPLER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), name_);
    glBindSampler(0, 0);
    glBindSampler(5, 0);
    EXPECT_EQ(take_error(b_).first, GLES_ERROR_NONE);
}

TEST_F(GlesSamplerTest, CompareModeReachesTheOtherContextAtItsNextUse)
{
    // b_ needs its instance before the change. Made afterwards, it would start from the new shared
    // state and never be out of date.
    gles_current_context = b_;
    EXPECT_EQ(get_int(name_, GL_TEXTURE_COMPARE_MODE), GL_NONE) << "b has its instance now";
    gles_current_context = a_;
    const uint32_t before = version(a_, name_);
    glSamplerParameteri(name_, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    EXPECT_EQ(version(a_, name_), before + 1) << "the mode alone advances the version";
    // Fetching the instance does not bring it up to date, so this look leaves b_'s old copy as it
    // is.
    EXPECT_NE(instance(b_, name_)->flags & GLES_SAMPLER_FLAG_COMPARE, GLES_SAMPLER_FLAG_COMPARE)
        << "b keeps its copy until it uses the sampler";
    gles_current_context = b_;
    // The query counts as a use: b_ takes over the new mode here, and with it the compare flag
    // checked next.
    EXPECT_EQ(get_int(name_, GL_TEXTURE_COMPARE_MODE), GL_COMPARE_REF_TO_TEXTURE);
    EXPECT_EQ(instance(b_, name_)->flags & GLES_SAMPLER_FLAG_COMPARE, GLES_SAMPLER_FLAG_COMPARE);
    // Setting the same mode again changes nothing.
    glSamplerParameteri(name_, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    EXPECT_EQ(version(b_, name_), before + 1);
}

TEST_F(GlesSamplerTest, FilterFlagsFollowTheFilters)
{
    glSamplerParameteri(name_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    EXPECT_EQ(instance(a_, name_)->flags, GLES_SAMPLER_FLAG_LINEAR | GLES_SAMPLER_FLAG_MIPMAPPED)
        << "NEAREST_MIPMAP_LINEAR is still linear between levels";
    // With both filters at plain nearest there is neither linear filtering nor a mipmap, so no
    // flag is left, on the instance or on the shared sampler.
    glSamplerParameteri(name_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    EXPECT_EQ(instance(a_, name_)->flags, 0u);
    EXPECT_EQ(gles_sampler_get_shared(instance(a_, name_))->flags, 0u);
    glSamplerParameteri(name_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(instance(a_, name_)->flags, GLES_SAMPLER_FLAG_LINEAR | GLES_SAMPLER_FLAG_MIPMAPPED);
    // GL_LINEAR_MIPMAP_NEAREST is linear within a level and nearest between levels. The linear
    // flag comes from the first part, the mipmap mode from the second.
    EXPECT_EQ(record(a_, name_).mipmap_mode, GLES_SAMPLER_MIPMAP_NEAREST);
}

TEST_F(GlesSamplerTest, BorderColoursKeepTheirWordsAndTagTheirKind)
{
    // Read as floats, these words are three denormals and a negative zero, which float arithmetic
    // or comparison could alter or confuse. The checks therefore use memcmp.
    const GLuint words[4] = {1, 2, 3, 0x80000000u};
    struct Case {
        int form; // 0 Iiv, 1 Iuiv, 2 fv
        uint32_t tag;
    };
    uint32_t last = version(a_, name_);
    for (const Case &c : {Case{0, GLES_BORDER_UNSIGNED}, Case{1, GLES_BORDER_SIGNED}, Case{2, GLES_BORDER_FLOAT}}) {
        if (c.form == 0)
            glSamplerParameterIiv(name_, GL_TEXTURE_BORDER_COLOR, reinterpret_cast<const GLint *>(words));
        else if (c.form == 1)
            glSamplerParameterIuiv(name_, GL_TEXTURE_BORDER_COLOR, words);
        else
            glSamplerParameterfv(name_, GL_TEXTURE_BORDER_COLOR, reinterpret_cast<const GLfloat *>(words));
        const gfx_sampler_params &p = record(a_, name_);
        EXPECT_EQ(p.border_kind, c.tag) << c.form;
        EXPECT_EQ(memcmp(p.border, words, sizeof(words)), 0) << c.form;
        // The same words under another kind are a change.
        EXPECT_GT(version(a_, name_), last) << c.form;
        last = version(a_, name_);
        GLuint out[4] = {};
        // The query is the same whichever setter was used, and still returns the raw words.
        glGetSamplerParameterIuiv(name_, GL_TEXTURE_BORDER_COLOR, out);
        EXPECT_EQ(memcmp(out, words, sizeof(words)), 0) << c.form;
    }
    // Plain integers are stored as given and handed over unit-scaled.
    const GLint ints[4] = {0x7FFFFFFF, 0, 0x7FFFFFFF, 0};
    // The largest positive integer maps to 1.0 and zero to 0.0.
    glSamplerParameteriv(name_, GL_TEXTURE_BORDER_COLOR, ints);
    float floats[4];
    memcpy(floats, record(a_, name_).border, sizeof(floats));
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], 0.0f);
    EXPECT_EQ(record(a_, name_).border_kind, GLES_BORDER_FLOAT);
    GLint out[4] = {};
    // A value recomputed from the float could not match: 1.0 scaled back and rounded to float is
    // 2^31, which no GLint holds.
    glGetSamplerParameteriv(name_, GL_TEXTURE_BORDER_COLOR, out);
    EXPECT_EQ(memcmp(out, ints, sizeof(ints)), 0);
    // The other context derives the same record.
    EXPECT_EQ(memcmp(record(b_, name_).border, record(a_, name_).border, 16), 0);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
}

TEST_F(GlesSamplerTest, LabelsGoToTheSharedSampler)
{
    gles_sampler *s = gles_sampler_get(a_, name_);
    ASSERT_NE(s, nullptr);
    gles_sampler_release(s);
    // A length of -1 means that the label ends at its null character.
    glObjectLabel(GL_SAMPLER, name_, -1, "shadow");
    char label[16] = {};
    GLsizei length = 0;
    gles_current_context = b_;
    glGetObjectLabel(GL_SAMPLER, name_, sizeof(label), &length, label);
    EXPECT_STREQ(label, "shadow");
    // The reported length leaves out the terminating null: "shadow" has 6 characters.
    EXPECT_EQ(length, 6);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    EXPECT_EQ(take_error(b_).first, GLES_ERROR_NONE);
}

TEST_F(GlesSamplerTest, TwoThreadsChangeAndReadOneSharedSampler)
{
    // Both contexts get their instance before the threads start, so the threads race only on
    // changing and reading, not on creation.
    gles_current_context = b_;
    EXPECT_EQ(get_int(name_, GL_TEXTURE_WRAP_S), GL_REPEAT) << "b has its instance";
    gles_current_context = a_;
    const uint32_t before = version(a_, name_);
    const int rounds = 200;
    // Each thread makes its own context current before its first GL call and clears it before it
    // ends.
    std::thread writer([&] {
        gles_current_context = a_;
        // The values alternate from the default GL_REPEAT, so each call is a real change. The last
        // round, 199, sets GL_REPEAT, and the mirrored wrap after the loop differs from that too.
        for (int i = 0; i < rounds; i++)
            glSamplerParameteri(name_, GL_TEXTURE_WRAP_S, (i % 2) == 0 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        glSamplerParameteri(name_, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
        gles_current_context = nullptr;
    });
    // Written only by the reader thread and read after the join, so it needs no lock.
    int odd = 0;
    std::thread reader([&] {
        gles_current_context = b_;
        for (int i = 0; i < rounds; i++) {
            const GLint wrap = get_int(name_, GL_TEXTURE_WRAP_S);
            // Counts a value that was never set, such as one read halfway through a change. The
            // three accepted ones are the initial value and those the writer uses.
            odd += wrap != GL_REPEAT && wrap != GL_CLAMP_TO_EDGE && wrap != GL_MIRRORED_REPEAT ? 1 : 0;
        }
        gles_current_context = nullptr;
    });
    // Both joins come before the checks, which read state the threads were using.
    writer.join();
    reader.join();
    EXPECT_EQ(odd, 0);
    // Every call changed the wrap: one version each.
    EXPECT_EQ(version(a_, name_), before + rounds + 1);
    gles_current_context = b_;
    // The reader may have finished before the writer, so b_ queries once more to pick up the final
    // value.
    EXPECT_EQ(get_int(name_, GL_TEXTURE_WRAP_S), GL_MIRRORED_REPEAT);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    EXPECT_EQ(take_error(b_).first, GLES_ERROR_NONE);
}

} // namespace
